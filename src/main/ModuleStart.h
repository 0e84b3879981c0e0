// The main window's decisions without widgets: the screen-copy command of a model, the follow-up
// commands, the progress value, the time-out and in-use key of a device, option values, decoding
// an answer into a picture, titles, row texts and the window size of a zoom.
#pragma once

#include "config/ModuleWork.h"
#include "config/StructDevice.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class ClassIniFile;

namespace ModuleStart {

// The window class name: text section suffix and the title of a window without a device.
inline const QString csWindowClass = QStringLiteral("WindowStart");
inline const QString csTitle = QStringLiteral("Zelvo Bildschirmkopie");

// Bytes per step of the progress bar: the double nearest 1152079 / 65535.
inline constexpr double cdProgressBytesPerStep = 17.57959868772412;
inline constexpr qint32 ciProgressMaximum = 65535;

// Query of a model that no key of the table matches.
inline const QString csUnknownKey = QStringLiteral("UNKNOWN");
inline const QString csUnknownQuery = QStringLiteral(":DISP:DATA?");
// Fixed follow-up commands.
inline const QString csSingleSweepOn = QStringLiteral(":INIT:CONT 0;");
inline const QString csSingleSweepOff = QStringLiteral(":INIT:CONT 1;");
inline const QString csUnlockDSA = QStringLiteral(":KEYB:KEYV ESC");
inline const QString csUnlockDP = QStringLiteral(":SYSTem:LOCal");

// The screen-copy command of an activated device and its model family.
struct StructScreencopyCommand {
    QString psQuery;
    QString psStop;
    QString psRun;
    bool pfMatched = false; // a key of the table matched with a value
    bool pfIsDSA = false;
    bool pfIsDP = false;
    bool pfIsDSO = false;
};

// The model text of a device: the USB product string or the IDN model, trimmed.
QString ModelText(const StructDevice& device);

// Walks the keys of [SCPI_Screencopy] in file order; the first key that begins model (ignoring
// case) gives the query, an empty value counts as no match and ends the walk. Without a match the
// query is UNKNOWN's value (default ":DISP:DATA?"). STOP and RUN come from [SCPI]. resources may
// be nullptr: then every value is its default.
StructScreencopyCommand ChooseScreencopyCommand(ClassIniFile* resources, const QString& model);

// The log lines of the choice, in order (separator lines excluded).
QStringList ScreencopyCommandLog(const StructScreencopyCommand& command);

// The query sent: with Single Sweep on a spectrum analyser the sweep stop is appended.
QString ScreencopyQuery(const StructScreencopyCommand& command, bool singleSweep);

// True when the stop command goes out before the query: an oscilloscope with Auto Stop/Run and a
// STOP command that is not empty.
bool SendStopFirst(const StructScreencopyCommand& command, bool autoStopRun);

// The follow-up commands after a copy, in the order they are sent; empty commands are left out.
QStringList FollowUpCommands(const StructScreencopyCommand& command, bool singleSweep,
                             bool autoStopRun, bool unlockDevice);

// The progress bar's value for bytes received, within 0 .. 65535.
qint32 ProgressValue(qint64 bytes);

// The time-out of a [LAN|USB] Timeout text read by ModuleString::ValueFromText (decimal digits, or
// hexadecimal after "&h") and ranged by ModuleNumber::TimeOutInRange: no digits, 0 or a negative
// value give 5000 ms, a larger value than ModuleNumber::ciTimeOutMax gives that.
qint32 TimeOutFromText(const QString& text);

// The in-use key of a device: the USB serial number, or the LAN identity's serial when the
// identity has four fields; otherwise a key made of the USB bus, port and ids, or of the LAN
// address and port, so that unrelated instruments never share the empty key.
QString DeviceIsUsedKey(const StructDevice& device);

// The leading decimal number of an option text (sign allowed), 0 when there is none.
qint32 LeadingNumber(const QString& text);

// A number option limited to low .. high, fallback outside.
qint32 OptionInRange(const QString& text, qint32 low, qint32 high, qint32 fallback);

// The outcome of decoding one answer block.
struct StructDecoded {
    bool pfOk = false;
    QImage pimgPicture;
    ModuleWork::EnumColorMode peMode = ModuleWork::EnumColorMode::Normal;
    bool pfRGB = false;
    QStringList pasErrors; // the log's error lines, in order
    QString psDebug;       // the debug line, empty when none
};

// The picture of a Windows bitmap: uncompressed 24-bit rows are copied straight into it, any other
// form is decoded by ModuleWork::BitmapPicture. A null image when it cannot be decoded.
QImage BitmapPicture(const QByteArray& bitmap);

// Checks the IEEE 488.2 block, strips it, applies mode to the bitmap and decodes the picture.
// block may be nullptr. Nothing of the caller's state is changed, block included.
StructDecoded DecodeScreencopy(const QByteArray* block, ModuleWork::EnumColorMode mode, bool rgb);

// Frees the answer and the picture that a new screen copy replaces on a pool thread: giving back
// their pages would stall the UI thread for a millisecond or more.
void ReleaseOffThread(std::shared_ptr<QByteArray> answer, QImage picture);

// "Die Bildschirmkopie wurde in 2.0 Sekunden empfangen." for ticks of 1/60 s.
QString ElapsedText(qint64 ticks);

// The window title and the title suffix of the other windows for a selected device.
void DeviceTitle(const StructDevice& device, QString& title, QString& suffix);

// The window's client size that shows picture at factor with the canvas at offset, at least
// minimum.
QSize ScaleClientSize(const QSize& picture, qint32 factor, const QPoint& canvasOffset,
                      const QSize& minimum);

// The zoom factor of a scale: Original 1, Scale2..4 their number, 0 for any other.
qint32 ScaleFactor(ModuleWork::EnumScale scale);

// Text section suffix of the main window's menus, and the box of a menu or item name that the bar
// lacks, followed by the operation's name.
inline const QString csMenuClass = QStringLiteral("WindowStartMenu");
inline const QString csMenuItemNameMessage =
    QStringLiteral("Ein MenuItem-Name stimmt wahrscheinlich nicht! - Siehe: ");

// One entry of the menu translation: a menu (psMenu empty) or an item of psMenu, with its German
// text.
struct StructMenuText {
    QString psMenu;
    QString psName;
    QString psGerman;
};

// The 53 menus and items in the order of their translation.
const QList<StructMenuText>& MenuTexts();

// What the menu states depend on.
struct StructMenuState {
    bool pfScreencopyReceived = false;
    bool pfScreencopyAuto = false;
    bool pfSelectedDevice = false;
    bool pfProgressScreencopy = false;
    bool pfIsDSA = false;
    bool pfIsDSO = false;
    bool pfIsDP = false;
    bool pfScreencopySingleSweep = false;
    bool pfScreencopyAutoStopRun = false;
    bool pfScreencopyUnlockDevice = false;
    bool pfScreencopyClipboard = false;
    bool pfScreencopySaveToFolder = false;
    bool pfScreencopyRGB = false;
    bool pfOpenWindowForSelectDevice = false; // a console or date and time window is open
    bool pfOpenWindowSelectDevice = false;    // the selection dialog is open and visible
    bool pfDeviceAutoSelect = false;
    bool pfScreencopyDeviceGroup = false;
    ModuleWork::EnumTime peTime = ModuleWork::EnumTime::Time0;
    qint32 piColorMode = 0;
    qint32 piScale = 0;
};

// One write of the menu update: the item's enabled state or its check mark.
struct StructMenuWrite {
    QString psMenu;
    QString psItem;
    bool pfCheck = false; // false: enabled is written
    bool pfValue = false;
};

// The writes of the menu update, in the order they are made.
QList<StructMenuWrite> MenuStates(const StructMenuState& state);

} // namespace ModuleStart
