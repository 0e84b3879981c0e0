// Interpretation of instrument answers: the IEEE 488.2 definite-length block and the "*IDN?" text.
#include "config/ModuleDSA.h"

#include "foundation/ClassDebug.h"
#include "foundation/ModuleString.h"

#include <QRegularExpression>

#include <limits>

namespace {

const QString ksBlockAbsent =
    QStringLiteral("ModuleDSA.CheckSCPIDataBlockSize: Die SCPI-Daten sind ungültig (Nil).");
const QString ksBlockNoSize = QStringLiteral(
    "ModuleDSA.CheckSCPIDataBlockSize: Die SCPI-Daten enthalten keine Blockgrößenangabe.");
const QString ksBlockSizeInvalid = QStringLiteral(
    "ModuleDSA.CheckSCPIDataBlockSize: Die Blockgrößenangabe in den SCPI-Daten ist ungültig.");
const QString ksBlockSizeMismatch =
    QStringLiteral("ModuleDSA.CheckSCPIDataBlockSize: Die Blockgrößenangabe in den SCPI-Daten "
                   "stimmt nicht mit den empfangenen Blockdaten überein.");

void DebugErr(const QString& text) {
    ClassDebug::DebugOut(text, EnumDebug::Err, 0);
}

// Reads the length digits as a general decimal number conversion does: leading blanks, a sign,
// digits, a fraction and an exponent, up to the first character that cannot continue the number;
// text without a number gives 0. False when the value is negative or exceeds an Int32.
bool ParseBlockLength(const QByteArray& digits, qint32& length) {
    // Each part of the pattern is optional, so it matches any text, if need be with an empty
    // match. Group 2 holds the digits before the point, group 3 those after it.
    static const QRegularExpression kNumber(
        QStringLiteral("^[ \\t]*([+-]?([0-9]*)(?:\\.([0-9]*))?(?:[eE][+-]?[0-9]+)?)"));
    const QRegularExpressionMatch match = kNumber.match(QString::fromLatin1(digits));
    if (match.capturedLength(2) == 0 && match.capturedLength(3) == 0) {
        length = 0;
        return true;
    }
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    // The range is tested on the double, since casting a value outside Int32 is undefined. Nine
    // plain digits always fit, but an exponent can exceed the range: "9e9" is refused, while "1e3"
    // gives 1000.
    if (!ok || value < 0 || value > std::numeric_limits<qint32>::max()) {
        return false;
    }
    // The cast drops a fraction: "2.9" gives 2.
    length = static_cast<qint32>(value);
    return true;
}

} // namespace

namespace ModuleDSA {

// Example: "#210" followed by ten bytes gives n = 2, headerLen 4 and dataLen 10, which needs 14
// bytes. Further bytes after the payload, such as a line end, are accepted.
bool CheckSCPIDataBlockSize(const QByteArray* data, qint32& headerLen, qint32& dataLen) {
    if (data == nullptr) {
        DebugErr(ksBlockAbsent);
        return false;
    }
    const qint64 size = data->size();
    if (size < 2 || data->at(0) != '#') {
        DebugErr(ksBlockNoSize);
        return false;
    }
    const char digitCount = data->at(1);
    // A "0" or a character that is no digit gives n = 0: the length text is then empty and reads
    // as 0, so the check succeeds with headerLen 2 and dataLen 0.
    const qint32 n = (digitCount >= '0' && digitCount <= '9') ? digitCount - '0' : 0;
    if (size < n + 2) {
        DebugErr(ksBlockSizeInvalid);
        return false;
    }
    headerLen = n + 2;
    qint32 length = 0;
    if (!ParseBlockLength(data->mid(2, n), length)) {
        DebugErr(ksBlockSizeInvalid);
        return false;
    }
    // Set before the size test, so after a mismatch the caller's variable holds the announced
    // length, not the received one.
    dataLen = length;
    // Added in 64 bits, because a dataLen near the Int32 limit plus the header would overflow.
    if (static_cast<qint64>(headerLen) + dataLen > size) {
        DebugErr(ksBlockSizeMismatch);
        return false;
    }
    return true;
}

QString GetFormattedIDN(StructDevice& device, bool parse) {
    if (parse) {
        const QList<QByteArray> fields = device.sIDN().split(',');
        // split keeps empty parts, so "A,,1,2" still counts as four fields.
        device.fIDNValid = fields.size() == 4;
        if (device.fIDNValid) {
            device.sIDNCompany(fields[0]);
            device.sIDNModel(fields[1]);
            device.sIDNSerial(fields[2]);
            device.sIDNFirmware(fields[3]);
        }
    }
    // With parse false this relies on the flag from an earlier split.
    if (!device.fIDNValid) {
        return ModuleString::UTF(device.sIDN().trimmed(), false);
    }
    const QByteArray separator = " - ";
    // Trimming happens only in the text shown: "A, M1 ,7,1.0" gives "A - M1 - 7 - 1.0" while the
    // record keeps " M1 ". An empty field still gets its separators.
    return ModuleString::UTF(
        device.sIDNCompany().trimmed() + separator + device.sIDNModel().trimmed() + separator +
            device.sIDNSerial().trimmed() + separator + device.sIDNFirmware().trimmed(),
        false);
}

} // namespace ModuleDSA
