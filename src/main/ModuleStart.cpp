// The main window's decisions without widgets: command choice, follow-ups, progress, time-out,
// in-use key, options, decoding, titles and zoom sizes.
#include "main/ModuleStart.h"

#include "config/ClassIniFile.h"
#include "config/ModuleDSA.h"
#include "foundation/ClassJobQueue.h"
#include "foundation/ModuleString.h"

#include <QLocale>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ModuleStart {

namespace {

const QString ksSectionScreencopy = QStringLiteral("SCPI_Screencopy");
const QString ksSectionSCPI = QStringLiteral("SCPI");

QString ResourceValue(ClassIniFile* resources, const QString& section, const QString& key,
                      const QString& defaultValue) {
    return resources == nullptr ? defaultValue : resources->GetValue(section, key, defaultValue);
}

bool BeginsWith(const QString& text, const QString& prefix) {
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

// The value of a digit character in base, -1 when it is none.
int DigitValue(QChar c, int base) {
    const char16_t code = c.unicode();
    int value = -1;
    if (code >= u'0' && code <= u'9') {
        value = code - u'0';
    } else if (code >= u'a' && code <= u'f') {
        value = code - u'a' + 10;
    } else if (code >= u'A' && code <= u'F') {
        value = code - u'A' + 10;
    }
    return value < base ? value : -1;
}

// The value of the leading digits of text from index on in base (capped far above Int32), and
// whether there were any.
qint64 LeadingDigits(const QString& text, qsizetype index, int base, bool& any) {
    constexpr qint64 cap = qint64{1} << 40;
    qint64 value = 0;
    any = false;
    for (; index < text.size(); index++) {
        const int digit = DigitValue(text[index], base);
        if (digit < 0) {
            break;
        }
        any = true;
        value = std::min(value * base + digit, cap);
    }
    return value;
}

} // namespace

QImage BitmapPicture(const QByteArray& bitmap) {
    constexpr qint64 headers = 54;
    if (bitmap.size() > headers && bitmap.startsWith("BM")) {
        const uchar* data = reinterpret_cast<const uchar*>(bitmap.constData());
        const qint64 offset = qFromLittleEndian<qint32>(data + 10);
        const qint64 width = qFromLittleEndian<qint32>(data + 18);
        const qint64 height = qFromLittleEndian<qint32>(data + 22);
        const qint32 bits = qFromLittleEndian<qint16>(data + 28);
        const quint32 compression = qFromLittleEndian<quint32>(data + 30);
        const qint64 rows = height < 0 ? -height : height;
        const qint64 stride = (width * 3 + 3) / 4 * 4;
        // Uncompressed 24-bit rows are copied as they are; every other form goes to the decoder.
        if (bits == 24 && compression == 0 && width > 0 && width <= 32768 && rows > 0 &&
            rows <= 32768 && offset >= headers && offset <= bitmap.size() &&
            stride * rows <= bitmap.size() - offset) {
            QImage picture(static_cast<int>(width), static_cast<int>(rows), QImage::Format_BGR888);
            for (qint64 row = 0; row < rows; row++) {
                const qint64 line = height < 0 ? row : rows - 1 - row;
                std::memcpy(picture.scanLine(static_cast<int>(line)), data + offset + row * stride,
                            static_cast<size_t>(width * 3));
            }
            return picture;
        }
    }
    return QImage::fromData(bitmap, "BMP");
}

QString ModelText(const StructDevice& device) {
    return ModuleString::UTF((device.fUSB ? device.sUSBProduct() : device.sIDNModel()).trimmed(),
                             false);
}

StructScreencopyCommand ChooseScreencopyCommand(ClassIniFile* resources, const QString& model) {
    StructScreencopyCommand command;
    if (!model.isEmpty() && resources != nullptr) {
        QString key;
        bool continueWalk = false;
        while (resources->GetNextKey(ksSectionScreencopy, key, continueWalk)) {
            continueWalk = true;
            if (!key.isEmpty() && BeginsWith(model, key)) {
                command.psQuery = resources->GetValue(ksSectionScreencopy, key, QString());
                break;
            }
        }
    }
    command.pfMatched = !command.psQuery.isEmpty();
    if (!command.pfMatched) {
        command.psQuery =
            ResourceValue(resources, ksSectionScreencopy, csUnknownKey, csUnknownQuery);
    }
    command.pfIsDSA = BeginsWith(model, QStringLiteral("DSA"));
    command.pfIsDP = BeginsWith(model, QStringLiteral("DP"));
    command.pfIsDSO =
        !command.pfIsDSA && !command.pfIsDP &&
        (BeginsWith(model, QStringLiteral("DS")) || BeginsWith(model, QStringLiteral("MSO")));
    command.psStop = ResourceValue(resources, ksSectionSCPI, QStringLiteral("STOP"), QString());
    command.psRun = ResourceValue(resources, ksSectionSCPI, QStringLiteral("RUN"), QString());
    return command;
}

QStringList ScreencopyCommandLog(const StructScreencopyCommand& command) {
    QStringList lines;
    const QString chosen =
        QStringLiteral("SCPI-Befehl für die Bildschirmkopie >") + command.psQuery + u'<';
    if (!command.pfMatched) {
        lines.append(
            QStringLiteral("Es wurde kein passendes Gerät in der Konfigurationsdatei gefunden."));
    }
    lines.append(chosen);
    if (command.pfIsDSO) {
        lines.append(QStringLiteral("SCPI-Befehl für die Bildschirmkopie mit Auto Stop/Run >") +
                     command.psStop + u';' + command.psQuery + u';' + command.psRun + u'<');
    }
    return lines;
}

QString ScreencopyQuery(const StructScreencopyCommand& command, bool singleSweep) {
    if (command.pfIsDSA && singleSweep) {
        return command.psQuery + u';' + csSingleSweepOn;
    }
    return command.psQuery;
}

bool SendStopFirst(const StructScreencopyCommand& command, bool autoStopRun) {
    return command.pfIsDSO && autoStopRun && !command.psStop.isEmpty();
}

QStringList FollowUpCommands(const StructScreencopyCommand& command, bool singleSweep,
                             bool autoStopRun, bool unlockDevice) {
    QStringList commands;
    if (command.pfIsDSA && singleSweep) {
        commands.append(csSingleSweepOff);
    } else if (command.pfIsDSO && autoStopRun) {
        commands.append(command.psRun);
    }
    if (unlockDevice) {
        if (command.pfIsDSA) {
            commands.append(csUnlockDSA);
        } else if (command.pfIsDP) {
            commands.append(csUnlockDP);
        }
    }
    commands.removeAll(QString());
    return commands;
}

qint32 ProgressValue(qint64 bytes) {
    const double steps = static_cast<double>(std::max<qint64>(bytes, 0)) / cdProgressBytesPerStep;
    return static_cast<qint32>(
        std::lround(std::min(steps, static_cast<double>(ciProgressMaximum))));
}

qint32 TimeOutFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    bool any = false;
    qint64 value = 0;
    if (trimmed.startsWith(QStringLiteral("&h"), Qt::CaseInsensitive)) {
        value = LeadingDigits(trimmed, 2, 16, any);
    } else {
        value = LeadingNumber(trimmed);
        any = value != 0;
    }
    if (!any || value <= 0) {
        return ciTimeOutDefault;
    }
    return static_cast<qint32>(std::min<qint64>(value, std::numeric_limits<qint32>::max()));
}

QString DeviceIsUsedKey(const StructDevice& device) {
    if (device.fUSB) {
        const QString serial = ModuleString::UTF(device.sUSBSerialNumber().trimmed(), false);
        if (!serial.isEmpty()) {
            return serial;
        }
        return QStringLiteral("USB:%1:%2:%3:%4")
            .arg(device.iUSBBus)
            .arg(device.iUSBPort)
            .arg(ModuleString::StringHex(static_cast<quint16>(device.iUSBVendorID), false, false),
                 ModuleString::StringHex(static_cast<quint16>(device.iUSBProductID), false, false));
    }
    const QString serial = ModuleString::UTF(device.sIDNSerial().trimmed(), false);
    if (device.fIDNValid && !serial.isEmpty()) {
        return serial;
    }
    return QStringLiteral("LAN:%1:%2")
        .arg(ModuleString::UTF(device.sIP().trimmed(), false))
        .arg(device.iPort);
}

qint32 LeadingNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype index = 0;
    bool negative = false;
    if (index < trimmed.size() && (trimmed[index] == u'-' || trimmed[index] == u'+')) {
        negative = trimmed[index] == u'-';
        index++;
    }
    bool any = false;
    const qint64 value = LeadingDigits(trimmed, index, 10, any);
    const qint64 limited = std::min<qint64>(value, std::numeric_limits<qint32>::max());
    return static_cast<qint32>(negative ? -limited : limited);
}

qint32 OptionInRange(const QString& text, qint32 low, qint32 high, qint32 fallback) {
    const qint32 value = LeadingNumber(text);
    return value < low || value > high ? fallback : value;
}

StructDecoded DecodeScreencopy(const QByteArray* block, ModuleWork::EnumColorMode mode, bool rgb) {
    StructDecoded decoded;
    decoded.peMode = mode;
    decoded.pfRGB = rgb;
    if (block == nullptr) {
        decoded.pasErrors.append(QStringLiteral("Die empfangenen Daten sind ungültig (Nil)."));
        decoded.psDebug =
            QStringLiteral("WindowStart.GetScreencopyFromData: Die empfangenen Daten sind Nil.");
        return decoded;
    }
    qint32 headerLen = 0;
    qint32 dataLen = 0;
    if (!ModuleDSA::CheckSCPIDataBlockSize(block, headerLen, dataLen)) {
        decoded.pasErrors.append(QStringLiteral("Die Größenangabe in den SCPI-Daten stimmt nicht "
                                                "mit empfangenen Daten überein."));
        decoded.pasErrors.append(QStringLiteral("Größenangabe: %1 Bytes - Daten: %2 Bytes")
                                     .arg(dataLen)
                                     .arg(block->size() - headerLen));
        return decoded;
    }
    // Normal mode leaves the bytes alone: the picture is made straight from the block. Only a
    // colour mode that changes bytes works on a copy of the bitmap.
    QByteArray bitmap = decoded.peMode == ModuleWork::EnumColorMode::Normal
                            ? QByteArray::fromRawData(block->constData() + headerLen, dataLen)
                            : block->mid(headerLen, dataLen);
    if (ModuleWork::ScreencopyColorMode(&bitmap, decoded.peMode, decoded.pfRGB)) {
        decoded.pimgPicture = BitmapPicture(bitmap);
    }
    decoded.pfOk = !decoded.pimgPicture.isNull();
    if (!decoded.pfOk) {
        decoded.peMode = mode;
        decoded.pfRGB = rgb;
        decoded.pasErrors.append(QStringLiteral("The received data is not a valid bitmap format."));
        decoded.psDebug = QStringLiteral("WindowStart.GetScreencopyFromData: Die empfangenen "
                                         "Daten sind kein gültiges Bitmap-Format.");
    }
    return decoded;
}

void ReleaseOffThread(std::shared_ptr<QByteArray> answer, QImage picture) {
    static ClassJobQueue releaser(1);
    releaser.Run([answer = std::move(answer), picture = std::move(picture)]() mutable {
        answer.reset();
        picture = QImage();
    });
}

QString ElapsedText(qint64 ticks) {
    const double seconds = std::abs(static_cast<double>(ticks)) / 60.0;
    return QStringLiteral("Die Bildschirmkopie wurde in ") + QLocale().toString(seconds, 'f', 1) +
           QStringLiteral(" Sekunden empfangen.");
}

void DeviceTitle(const StructDevice& device, QString& title, QString& suffix) {
    if (!device.fUSB && !device.fIDNValid) {
        title = csTitle;
        suffix.clear();
        return;
    }
    const QString model = ModelText(device);
    const QString kind = device.fUSB ? QStringLiteral(" (USB)") : QStringLiteral(" (LAN)");
    suffix = model.isEmpty() ? kind : QStringLiteral(" - ") + model + kind;
    title = csTitle + suffix;
}

QSize ScaleClientSize(const QSize& picture, qint32 factor, const QPoint& canvasOffset,
                      const QSize& minimum) {
    return QSize(std::max(picture.width() * factor + canvasOffset.x(), minimum.width()),
                 std::max(picture.height() * factor + canvasOffset.y(), minimum.height()));
}

qint32 ScaleFactor(ModuleWork::EnumScale scale) {
    switch (scale) {
    case ModuleWork::EnumScale::Original:
        return 1;
    case ModuleWork::EnumScale::Scale2:
        return 2;
    case ModuleWork::EnumScale::Scale3:
        return 3;
    case ModuleWork::EnumScale::Scale4:
        return 4;
    default:
        return 0;
    }
}

} // namespace ModuleStart
