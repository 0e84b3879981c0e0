// The device-selection dialog's decisions that need no widgets.
#include "select/ModuleSelectDevice.h"

#include "foundation/ModuleNumber.h"
#include "foundation/ModuleString.h"

#include <QStringList>

#include <limits>

namespace ModuleSelectDevice {

bool IsMakerIdentity(const QString& identity, bool anyMaker) {
    return anyMaker || identity.contains(csMakerWord, Qt::CaseInsensitive);
}

bool ParseIPv4(const QString& text, QString& address) {
    quint32 value = 0;
    // The parsed value passes through a number and back to text, so address gets one spelling per
    // address. On failure address keeps what the caller had in it.
    if (!ModuleString::ParseIPv4(text.trimmed(), value)) {
        return false;
    }
    address = ModuleString::IPv4Text(value);
    return true;
}

bool ParsePort(const QString& text, qint32& port) {
    const QString trimmed = text.trimmed();
    qint32 value = 0;
    // An empty text reads as 0, below the range.
    if (!ModuleString::DigitsToInt32(trimmed, value) || value < 1 ||
        value > ModuleNumber::ciPortMax) {
        return false;
    }
    port = value;
    return true;
}

qint32 LeadingNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && trimmed.at(end) >= u'0' && trimmed.at(end) <= u'9') {
        ++end;
    }
    // Ten digits always fit the qint64 below, so toLongLong cannot overflow. Leading zeros count
    // too: "00000000111" has eleven digits and gives 0.
    if (end == 0 || end > 10) {
        return 0;
    }
    const qint64 value = trimmed.left(end).toLongLong();
    // "4294967296" has ten digits and gets this far, but exceeds 2147483647 and so gives 0 instead
    // of a wrapped value.
    return value > std::numeric_limits<qint32>::max() ? 0 : static_cast<qint32>(value);
}

StructDevice LANRecordFromRow(const QString& ip, const QString& port, const QString& localIP,
                              const QString& identity) {
    StructDevice device;
    device.sIP(ip);
    device.sIDN(identity);
    device.iPort = LeadingNumber(port);
    device.sLocalIP(localIP);
    const QStringList fields = identity.split(QLatin1Char(','));
    // Three or five fields leave the parts unset; the whole identity stays in the record either
    // way.
    device.fIDNValid = fields.size() == 4;
    if (device.fIDNValid) {
        device.sIDNCompany(fields[0].trimmed());
        device.sIDNModel(fields[1].trimmed());
        device.sIDNSerial(fields[2].trimmed());
        device.sIDNFirmware(fields[3].trimmed());
    }
    return device;
}

QString AddressPrefix(const QString& localIP) {
    const qint32 dot = ModuleString::InStrRev(localIP, QStringLiteral("."), 0);
    return dot > 0 ? localIP.left(dot) : QString();
}

QString PrefillAddress(const QString& localIP, const QString& fieldText, QString& lastPrefix) {
    const QString prefix = AddressPrefix(localIP);
    if (prefix.compare(lastPrefix, Qt::CaseInsensitive) != 0) {
        lastPrefix = prefix;
        return prefix;
    }
    return fieldText.isEmpty() ? prefix : fieldText;
}

QList<qint32> ColumnWidths(const QString& widths, qint32 total) {
    const QStringList parts = widths.split(QLatin1Char(','));
    QList<qint32> result;
    qint32 used = 0;
    qsizetype star = -1;
    for (const QString& part : parts) {
        if (part.trimmed() == QStringLiteral("*")) {
            // Only the position is kept, as the rest is known after the last part. With several
            // "*" the last one gets the rest and the others stay 0.
            star = result.size();
            result << 0;
        } else {
            const qint32 width = LeadingNumber(part);
            used += width;
            result << width;
        }
    }
    if (star >= 0) {
        // "130,60,*,0" in 600 pixels uses 190 and leaves 410 for the "*".
        result[star] = qMax(0, total - used);
    }
    return result;
}

qint32 ElapsedTicks(qint64 elapsedMs) {
    // Multiplying first keeps the fraction until the end: 5000 ms give 300 ticks, 17 ms give 1 and
    // 16 ms give 0.
    return static_cast<qint32>(elapsedMs * 60 / 1000);
}

} // namespace ModuleSelectDevice
