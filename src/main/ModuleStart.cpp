// The main window's decisions without widgets: command choice, follow-ups, progress, time-out,
// in-use key, options, decoding, titles and zoom sizes.
#include "main/ModuleStart.h"

#include "config/ClassIniFile.h"
#include "config/ModuleDSA.h"
#include "foundation/ClassJobQueue.h"
#include "foundation/ModuleNumber.h"
#include "foundation/ModuleString.h"

#include <QLocale>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace ModuleStart {

namespace {

// Makes the main window's decisions as plain functions, so that they work on values instead of
// widgets. The device model selects a screencopy command from the configuration, and that command
// then drives the query, the stop before it and the follow-ups after it. The received block is
// checked, recoloured if asked and turned into a picture, with errors returned as text for the
// caller to show. Other functions derive keys, titles, sizes and numbers from text or device data.
// Menu texts and states are returned as lists that the window applies. The one lasting state is
// the release queue and the menu text list, both created on first use.
const QString ksSectionScreencopy = QStringLiteral("SCPI_Screencopy");
const QString ksSectionSCPI = QStringLiteral("SCPI");

QString ResourceValue(ClassIniFile* resources, const QString& section, const QString& key,
                      const QString& defaultValue) {
    // Without a configuration the defaults apply, so callers need no null check of their own.
    return resources == nullptr ? defaultValue : resources->GetValue(section, key, defaultValue);
}

bool BeginsWith(const QString& text, const QString& prefix) {
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace

// Takes a short path for the common bitmap and leaves the rest to ModuleWork::BitmapPicture. The
// short path is used when the header fields prove that all rows lie inside the data; otherwise
// nothing has been copied yet and the general decoder starts afresh.
QImage BitmapPicture(const QByteArray& bitmap) {
    // 14 bytes of file header and 40 of info header. A bitmap longer than this holds all the
    // fields read below, the last of which ends at byte 34.
    constexpr qint64 headers = 54;
    if (bitmap.size() > headers && bitmap.startsWith("BM")) {
        const uchar* data = reinterpret_cast<const uchar*>(bitmap.constData());
        // The fields are widened to 64 bits, so the negation and the products below cannot
        // overflow, whatever the header claims.
        const qint64 offset = qFromLittleEndian<qint32>(data + 10);
        const qint64 width = qFromLittleEndian<qint32>(data + 18);
        const qint64 height = qFromLittleEndian<qint32>(data + 22);
        const qint32 bits = qFromLittleEndian<qint16>(data + 28);
        const quint32 compression = qFromLittleEndian<quint32>(data + 30);
        // A negative height marks a bitmap stored from the top row down; its amount is the number
        // of rows.
        const qint64 rows = height < 0 ? -height : height;
        // Bitmap rows are filled to a multiple of four bytes: a width of 5 gives 15 bytes of
        // pixels and a stride of 16.
        const qint64 stride = (width * 3 + 3) / 4 * 4;
        // Uncompressed 24-bit rows are copied as they are; every other form goes to the decoder.
        if (bits == 24 && compression == 0 && width > 0 && width <= 32768 && rows > 0 &&
            rows <= 32768 && offset >= headers && offset <= bitmap.size() &&
            stride * rows <= bitmap.size() - offset) {
            // BGR888 has the byte order of a 24-bit bitmap, so rows can be copied without
            // exchanging colours.
            QImage picture(static_cast<int>(width), static_cast<int>(rows), QImage::Format_BGR888);
            for (qint64 row = 0; row < rows; row++) {
                const qint64 line = height < 0 ? row : rows - 1 - row;
                // Copied row by row and without the fill, because QImage lays out its lines with a
                // pitch of its own.
                std::memcpy(picture.scanLine(static_cast<int>(line)), data + offset + row * stride,
                            static_cast<size_t>(width * 3));
            }
            return picture;
        }
    }
    return ModuleWork::BitmapPicture(bitmap);
}

QString ModelText(const StructDevice& device) {
    // The model comes from the USB product text or from the LAN device's identification, depending
    // on the connection.
    return ModuleString::UTF((device.fUSB ? device.sUSBProduct() : device.sIDNModel()).trimmed(),
                             false);
}

// Looks for a configuration key that the model begins with and takes its value as the query, else
// the entry for unknown devices. The device family is derived from the model alone, so it is set
// even when no key matched.
StructScreencopyCommand ChooseScreencopyCommand(ClassIniFile* resources, const QString& model) {
    StructScreencopyCommand command;
    if (!model.isEmpty() && resources != nullptr) {
        QString key;
        bool continueWalk = false;
        // The first matching key wins, so the order of the keys counts: for the model DS1054Z a
        // key DS1 delivered before DS1054 hides the longer one.
        while (resources->GetNextKey(ksSectionScreencopy, key, continueWalk)) {
            // False starts the walk at the first key, true continues it; without this the loop
            // would begin again each time.
            continueWalk = true;
            // An empty key has to be left out, as every model begins with the empty text.
            if (!key.isEmpty() && BeginsWith(model, key)) {
                command.psQuery = resources->GetValue(ksSectionScreencopy, key, QString());
                break;
            }
        }
    }
    // A key that matches but has an empty value counts as no match, and the fallback query is
    // used.
    command.pfMatched = !command.psQuery.isEmpty();
    if (!command.pfMatched) {
        command.psQuery =
            ResourceValue(resources, ksSectionScreencopy, csUnknownKey, csUnknownQuery);
    }
    command.pfIsDSA = BeginsWith(model, QStringLiteral("DSA"));
    command.pfIsDP = BeginsWith(model, QStringLiteral("DP"));
    // A DSA model also begins with DS, so it must be excluded here: DSA815 is a DSA and not a DSO,
    // while DS1054Z and MSO models are a DSO.
    command.pfIsDSO =
        !command.pfIsDSA && !command.pfIsDP &&
        (BeginsWith(model, QStringLiteral("DS")) || BeginsWith(model, QStringLiteral("MSO")));
    // Both stay empty when the configuration lacks them; SendStopFirst and FollowUpCommands leave
    // out empty commands.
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
        // Logged for every DSO, whether or not the option is switched on, as the options are not
        // known here.
        lines.append(QStringLiteral("SCPI-Befehl für die Bildschirmkopie mit Auto Stop/Run >") +
                     command.psStop + u';' + command.psQuery + u';' + command.psRun + u'<');
    }
    return lines;
}

QString ScreencopyQuery(const StructScreencopyCommand& command, bool singleSweep) {
    if (command.pfIsDSA && singleSweep) {
        // The sweep command travels in the same message as the query, separated by a semicolon,
        // and follows it.
        return command.psQuery + u';' + csSingleSweepOn;
    }
    return command.psQuery;
}

bool SendStopFirst(const StructScreencopyCommand& command, bool autoStopRun) {
    // An empty stop command would send an empty message, so it counts as nothing to send.
    return command.pfIsDSO && autoStopRun && !command.psStop.isEmpty();
}

// Lists what is sent after the screencopy, in order: first the device's running state is restored,
// then the remote lock is released. A DSO has no unlock command, and a model of no known family
// gets an empty list.
QStringList FollowUpCommands(const StructScreencopyCommand& command, bool singleSweep,
                             bool autoStopRun, bool unlockDevice) {
    QStringList commands;
    // Counterpart of ScreencopyQuery: what it switched on for a DSA is switched off again under
    // the same condition.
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
    // Drops commands that are empty, such as a run command missing from the configuration; a null
    // QString equals an empty one in this comparison.
    commands.removeAll(QString());
    return commands;
}

qint32 ProgressValue(qint64 bytes) {
    // A negative byte count is treated as 0.
    const double steps = static_cast<double>(std::max<qint64>(bytes, 0)) / cdProgressBytesPerStep;
    // Limited while still a double, because a very large count would not fit into qint32 after
    // rounding.
    return static_cast<qint32>(
        std::lround(std::min(steps, static_cast<double>(ciProgressMaximum))));
}

qint32 TimeOutFromText(const QString& text) {
    // Any text gives a usable time-out, since the parsed number is brought into the permitted
    // range.
    return ModuleNumber::TimeOutInRange(ModuleString::ValueFromText(text));
}

// Forms the text that identifies a device as in use. The serial number is preferred, as it stays
// the same when the device is plugged in elsewhere; without one the key falls back to the
// connection. The prefixes USB: and LAN: keep the two fallbacks apart.
QString DeviceIsUsedKey(const StructDevice& device) {
    if (device.fUSB) {
        const QString serial = ModuleString::UTF(device.sUSBSerialNumber().trimmed(), false);
        if (!serial.isEmpty()) {
            return serial;
        }
        // Bus and port are part of the key, so two devices of the same type without serial numbers
        // stay distinct.
        return QStringLiteral("USB:%1:%2:%3:%4")
            .arg(device.iUSBBus)
            .arg(device.iUSBPort)
            .arg(ModuleString::StringHex(static_cast<quint16>(device.iUSBVendorID), false, false),
                 ModuleString::StringHex(static_cast<quint16>(device.iUSBProductID), false, false));
    }
    const QString serial = ModuleString::UTF(device.sIDNSerial().trimmed(), false);
    // A serial number from an identification that is not valid is ignored, and address and port
    // are used.
    if (device.fIDNValid && !serial.isEmpty()) {
        return serial;
    }
    return QStringLiteral("LAN:%1:%2")
        .arg(ModuleString::UTF(device.sIP().trimmed(), false))
        .arg(device.iPort);
}

// Reads an optional sign and the digits after it, and stops at the first other character: "12 s"
// gives 12, "-7x" gives -7, and "abc" or an empty text gives 0.
qint32 LeadingNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype index = 0;
    const bool negative = trimmed.startsWith(u'-');
    if (negative || trimmed.startsWith(u'+')) {
        index++;
    }
    qint64 value = 0;
    for (; index < trimmed.size() && trimmed[index] >= u'0' && trimmed[index] <= u'9'; index++) {
        // Limited after every digit, so the next multiplication by 10 stays far inside 64 bits:
        // "99999999999" ends at 2147483647, with a minus sign at -2147483647.
        value = std::min<qint64>(value * 10 + (trimmed[index].unicode() - u'0'),
                                 std::numeric_limits<qint32>::max());
    }
    return static_cast<qint32>(negative ? -value : value);
}

qint32 OptionInRange(const QString& text, qint32 low, qint32 high, qint32 fallback) {
    // Text without leading digits reaches the range check as 0, so it is treated like that number
    // and not as a missing value.
    return ModuleNumber::InRangeOr(LeadingNumber(text), low, high, fallback);
}

// Turns a received SCPI data block into a picture. Three outcomes end in failure: no block, a size
// that does not fit the data, and a bitmap that gives no picture. Each leaves pfOk unset and adds
// texts for the user to pasErrors; the caller keeps ownership of the block.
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
    // Fills headerLen and dataLen, which the message below also uses on failure to show the
    // announced size beside the received one.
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
    // In normal mode bitmap merely refers to the block's memory, so it must not outlive this call
    // or the block. The picture made from it has to hold its own pixels, as BitmapPicture's row
    // copy provides.
    if (ModuleWork::ScreencopyColorMode(&bitmap, decoded.peMode, decoded.pfRGB)) {
        decoded.pimgPicture = BitmapPicture(bitmap);
    }
    // A null picture covers both cases: the colour step refused the data, or no decoder could read
    // it.
    decoded.pfOk = !decoded.pimgPicture.isNull();
    if (!decoded.pfOk) {
        // The colour step is given these two fields themselves, so on failure they are set back to
        // what the caller asked for.
        decoded.peMode = mode;
        decoded.pfRGB = rgb;
        decoded.pasErrors.append(QStringLiteral("The received data is not a valid bitmap format."));
        decoded.psDebug = QStringLiteral("WindowStart.GetScreencopyFromData: Die empfangenen "
                                         "Daten sind kein gültiges Bitmap-Format.");
    }
    return decoded;
}

// Hands the large buffers to a queue, so that freeing them does not hold up the calling thread.
// The memory is freed there if these are the last references; a caller that keeps a copy of the
// pointer or the picture frees it itself later, so both should be moved in.
void ReleaseOffThread(std::shared_ptr<QByteArray> answer, QImage picture) {
    // Created at the first call and kept until the program ends, so later calls share the same
    // queue.
    static ClassJobQueue releaser(1);
    // The lambda must be mutable, because it clears its own captures; the moves leave no second
    // reference behind in this function.
    releaser.Run([answer = std::move(answer), picture = std::move(picture)]() mutable {
        answer.reset();
        picture = QImage();
    });
}

QString ElapsedText(qint64 ticks) {
    // 60 ticks make one second: 90 ticks give 1.5. The sign is dropped, so the order in which the
    // caller subtracted does not matter.
    const double seconds = std::abs(static_cast<double>(ticks)) / 60.0;
    // QLocale writes the decimal sign of the user's region, a comma in German.
    return QStringLiteral("Die Bildschirmkopie wurde in ") + QLocale().toString(seconds, 'f', 1) +
           QStringLiteral(" Sekunden empfangen.");
}

void DeviceTitle(const StructDevice& device, QString& title, QString& suffix) {
    // A LAN device without a valid identification has no model to show, so the plain title stays;
    // a USB device is named in any case.
    if (!device.fUSB && !device.fIDNValid) {
        title = csTitle;
        suffix.clear();
        return;
    }
    const QString model = ModelText(device);
    const QString kind = device.fUSB ? QStringLiteral(" (USB)") : QStringLiteral(" (LAN)");
    // DS1054Z on USB gives " - DS1054Z (USB)"; without a model the suffix is just " (USB)".
    suffix = model.isEmpty() ? kind : QStringLiteral(" - ") + model + kind;
    title = csTitle + suffix;
}

QSize ScaleClientSize(const QSize& picture, qint32 factor, const QPoint& canvasOffset,
                      const QSize& minimum) {
    // The offset is the part of the window beside the canvas and is not scaled: a picture of 800 x
    // 480 at factor 2 with offset (10, 60) needs 1610 x 1020. Each direction is raised to the
    // minimum separately.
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
        // 0 tells the caller that the scale has no fixed factor; it must not be used as a real
        // size.
        return 0;
    }
}

const QList<StructMenuText>& MenuTexts() {
    // Built once at the first call, so the returned reference stays valid and the texts are not
    // assembled again.
    static const QList<StructMenuText> texts = [] {
        const QString file = QStringLiteral("mnuFile");
        const QString edit = QStringLiteral("mnuEdit");
        const QString copy = QStringLiteral("mnuScreencopy");
        const QString view = QStringLiteral("mnuView");
        const QString device = QStringLiteral("mnuDevice");
        const QString language = QStringLiteral("mnuLanguage");
        const QString help = QStringLiteral("mnuHelp");
        // An entry with an empty first field is a menu itself; the others name the menu they
        // belong to, which stands before them. The & marks the access key, so a changed text needs
        // a letter that is still free in its menu.
        return QList<StructMenuText>{
            {{}, file, QStringLiteral("&Datei")},
            {file, QStringLiteral("mniFileSave"), QStringLiteral("&Speichern")},
            {file, QStringLiteral("mniFileSaveSettings"),
             QStringLiteral("&Einstellungen speichern")},
            {file, QStringLiteral("mniExit"), QStringLiteral("Be&enden")},
            {{}, edit, QStringLiteral("&Bearbeiten")},
            {edit, QStringLiteral("mniUndo"), QStringLiteral("&Zurück")},
            {edit, QStringLiteral("mniCut"), QStringLiteral("&Ausschneiden")},
            {edit, QStringLiteral("mniCopy"), QStringLiteral("&Kopieren")},
            {edit, QStringLiteral("mniPaste"), QStringLiteral("&Einfügen")},
            {edit, QStringLiteral("mniClear"), QStringLiteral("&Löschen")},
            {edit, QStringLiteral("mniSelectAll"), QStringLiteral("&Alles auswählen")},
            {{}, copy, QStringLiteral("Bildschirm&kopie")},
            {copy, QStringLiteral("mniScreencopyCopy"), QStringLiteral("&Kopie")},
            {copy, QStringLiteral("mniScreencopySingleSweep"), QStringLiteral("&Single Sweep")},
            {copy, QStringLiteral("mniScreencopyAutoStopRun"), QStringLiteral("Auto Stop/&Run")},
            {copy, QStringLiteral("mniScreencopyUnlockDevice"),
             QStringLiteral("&Remote-Sperre aufheben")},
            {copy, QStringLiteral("mniScreencopyClipboard"),
             QStringLiteral("in &Zwischenablage kopieren")},
            {copy, QStringLiteral("mniScreencopyAuto"), QStringLiteral("&Automatisch")},
            {copy, QStringLiteral("mniScreencopySave"),
             QStringLiteral("Speichern in &Verzeichnis")},
            {copy, QStringLiteral("mniScreencopyTime0"), QStringLiteral("S&o schnell wie möglich")},
            {copy, QStringLiteral("mniScreencopyTime1"), QStringLiteral("&1 Sekunde")},
            {copy, QStringLiteral("mniScreencopyTime2"), QStringLiteral("&2 Sekunden")},
            {copy, QStringLiteral("mniScreencopyTime5"), QStringLiteral("&5 Sekunden")},
            {copy, QStringLiteral("mniScreencopyTime10"), QStringLiteral("10 S&ekunden")},
            {copy, QStringLiteral("mniScreencopyTime15"), QStringLiteral("15 Sek&unden")},
            {copy, QStringLiteral("mniScreencopyTime20"), QStringLiteral("20 Seku&nden")},
            {copy, QStringLiteral("mniScreencopyTime30"), QStringLiteral("&30 Sekunden")},
            {copy, QStringLiteral("mniScreencopyTime45"), QStringLiteral("&45 Sekunden")},
            {copy, QStringLiteral("mniScreencopyTime60"), QStringLiteral("1 &Minute")},
            {{}, view, QStringLiteral("&Ansicht")},
            {view, QStringLiteral("mniViewScale"), QStringLiteral("&Originalgröße")},
            {view, QStringLiteral("mniViewScale2"), QStringLiteral("x &2")},
            {view, QStringLiteral("mniViewScale3"), QStringLiteral("x &3")},
            {view, QStringLiteral("mniViewScale4"), QStringLiteral("x &4")},
            {view, QStringLiteral("mniViewColorNormal"), QStringLiteral("&Normal")},
            {view, QStringLiteral("mniViewColorBlackWhite"), QStringLiteral("Schwarz-&Weiß")},
            {view, QStringLiteral("mniViewColorGray"), QStringLiteral("&Graustufen")},
            {view, QStringLiteral("mniViewColorInvert"), QStringLiteral("&Invertiert")},
            {view, QStringLiteral("mniViewColorBrighten"), QStringLiteral("&Aufhellen")},
            {view, QStringLiteral("mniViewColorGrayInvert"),
             QStringLiteral("G&raustufen-Invertiert")},
            {{}, device, QStringLiteral("&Gerät")},
            {device, QStringLiteral("mniDeviceSelect"), QStringLiteral("Aus&wählen...")},
            {device, QStringLiteral("mniDeviceAutoSelect"),
             QStringLiteral("&Automatisch auswählen")},
            {device, QStringLiteral("mniDeviceSCPICommand"), QStringLiteral("S&CPI-Kommando...")},
            {device, QStringLiteral("mniDeviceDateTime"), QStringLiteral("&Datum/Uhrzeit...")},
            {device, QStringLiteral("mniDeviceGroup"), QStringLiteral("&Information ausblenden")},
            {{}, language, QStringLiteral("&Sprache")},
            {language, QStringLiteral("mniLanguageDE"), QStringLiteral("&Deutsch")},
            {language, QStringLiteral("mniLanguageEN"), QStringLiteral("&Englisch")},
            {language, QStringLiteral("mniLanguageFR"), QStringLiteral("&Französisch")},
            {{}, help, QStringLiteral("&?")},
            {help, QStringLiteral("mniHelpLog"), QStringLiteral("&Log...")},
            {help, QStringLiteral("mniHelpInfo"), QStringLiteral("&Info")},
        };
    }();
    return texts;
}

// Translates the window's state into a list of single writes, each either an enable or a check
// mark. Nothing is compared with the present menu, so the full list can be applied again after any
// change of state.
QList<StructMenuWrite> MenuStates(const StructMenuState& state) {
    using ModuleWork::EnumTime;
    QList<StructMenuWrite> writes;
    const auto enable = [&writes](const QString& menu, const QString& item, bool value) {
        // The third field tells the kinds apart: false sets whether the item is enabled, true sets
        // its check mark.
        writes.append({menu, item, false, value});
    };
    const auto check = [&writes](const QString& menu, const QString& item, bool value) {
        writes.append({menu, item, true, value});
    };
    const QString file = QStringLiteral("mnuFile");
    const QString copy = QStringLiteral("mnuScreencopy");
    const QString view = QStringLiteral("mnuView");
    const QString device = QStringLiteral("mnuDevice");
    const bool selected = state.pfSelectedDevice;
    // Saving by hand needs a received picture and is blocked while the automatic copy runs, which
    // may replace it.
    enable(file, QStringLiteral("mniFileSave"),
           state.pfScreencopyReceived && !state.pfScreencopyAuto);
    enable(file, QStringLiteral("mniExit"), true);
    enable(QStringLiteral("mnuEdit"), QStringLiteral("mniCopy"), state.pfScreencopyReceived);
    // A running copy blocks a second one, while the automatic mode below can still be switched off
    // during it.
    enable(copy, QStringLiteral("mniScreencopyCopy"), selected && !state.pfProgressScreencopy);
    enable(copy, QStringLiteral("mniScreencopyAuto"), selected);
    check(copy, QStringLiteral("mniScreencopyAuto"), state.pfScreencopyAuto);
    enable(copy, QStringLiteral("mniScreencopySingleSweep"), state.pfIsDSA);
    // Check marks show the stored option even when the item is disabled, so the choice remains
    // visible for a device that cannot use it.
    check(copy, QStringLiteral("mniScreencopySingleSweep"), state.pfScreencopySingleSweep);
    enable(copy, QStringLiteral("mniScreencopyAutoStopRun"), selected && state.pfIsDSO);
    check(copy, QStringLiteral("mniScreencopyAutoStopRun"), state.pfScreencopyAutoStopRun);
    enable(copy, QStringLiteral("mniScreencopyUnlockDevice"), state.pfIsDSA || state.pfIsDP);
    check(copy, QStringLiteral("mniScreencopyUnlockDevice"), state.pfScreencopyUnlockDevice);
    check(copy, QStringLiteral("mniScreencopyClipboard"), state.pfScreencopyClipboard);
    check(copy, QStringLiteral("mniScreencopySave"), state.pfScreencopySaveToFolder);
    const QList<std::pair<QString, EnumTime>> times = {
        {QStringLiteral("mniScreencopyTime0"), EnumTime::Time0},
        {QStringLiteral("mniScreencopyTime1"), EnumTime::Time1},
        {QStringLiteral("mniScreencopyTime2"), EnumTime::Time2},
        {QStringLiteral("mniScreencopyTime5"), EnumTime::Time5},
        {QStringLiteral("mniScreencopyTime10"), EnumTime::Time10},
        {QStringLiteral("mniScreencopyTime15"), EnumTime::Time15},
        {QStringLiteral("mniScreencopyTime20"), EnumTime::Time20},
        {QStringLiteral("mniScreencopyTime30"), EnumTime::Time30},
        {QStringLiteral("mniScreencopyTime45"), EnumTime::Time45},
        {QStringLiteral("mniScreencopyTime60"), EnumTime::Time60},
    };
    // All times are written, so the mark of the earlier choice is removed along with setting the
    // new one.
    for (const auto& [item, time] : times) {
        check(copy, item, state.peTime == time);
    }
    // The six colour check marks come before the four colour enables.
    const QList<std::pair<QString, qint32>> colours = {
        {QStringLiteral("mniViewColorNormal"), 1},   {QStringLiteral("mniViewColorInvert"), 4},
        {QStringLiteral("mniViewColorBrighten"), 5}, {QStringLiteral("mniViewColorBlackWhite"), 2},
        {QStringLiteral("mniViewColorGray"), 3},     {QStringLiteral("mniViewColorGrayInvert"), 6},
    };
    for (const auto& [item, mode] : colours) {
        check(view, item, state.piColorMode == mode);
    }
    // Starts at index 2: Normal and Invert are left out and do not depend on RGB data, while the
    // four modes after them do. The order of the list therefore matters.
    for (qsizetype i = 2; i < colours.size(); i++) {
        enable(view, colours[i].first, state.pfScreencopyRGB);
    }
    // The four scale enables come before the four scale check marks.
    const QList<std::pair<QString, qint32>> scales = {
        {QStringLiteral("mniViewScale"), 5},
        {QStringLiteral("mniViewScale2"), 2},
        {QStringLiteral("mniViewScale3"), 3},
        {QStringLiteral("mniViewScale4"), 4},
    };
    for (const auto& scale : scales) {
        enable(view, scale.first, state.pfScreencopyReceived);
    }
    // The original size has the number 5 in piScale, although its factor in ScaleFactor is 1; the
    // others use their factor as number.
    for (const auto& [item, scale] : scales) {
        check(view, item, state.piScale == scale);
    }
    // Choosing another device is blocked during the automatic copy, which works with the present
    // one.
    enable(device, QStringLiteral("mniDeviceSelect"),
           !(state.pfOpenWindowForSelectDevice || state.pfScreencopyAuto));
    enable(device, QStringLiteral("mniDeviceAutoSelect"), selected);
    check(device, QStringLiteral("mniDeviceAutoSelect"), state.pfDeviceAutoSelect);
    enable(device, QStringLiteral("mniDeviceSCPICommand"),
           selected && !state.pfOpenWindowSelectDevice);
    enable(device, QStringLiteral("mniDeviceDateTime"),
           selected && !state.pfOpenWindowSelectDevice);
    // Inverted, because the item's text offers to hide the information: it is checked while the
    // device group is not shown.
    check(device, QStringLiteral("mniDeviceGroup"), !state.pfScreencopyDeviceGroup);
    enable(QStringLiteral("mnuHelp"), QStringLiteral("mniHelpLog"), true);
    return writes;
}

} // namespace ModuleStart
