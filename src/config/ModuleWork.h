// State shared by the windows and the transports (the device registries, the stop flags and the
// selected device) and the screen-copy processing: bitmap check, colour modes, display scaling,
// repeat interval, saving and the clipboard.
#pragma once

#include "config/StructDevice.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>

namespace ModuleWork {

// Set by the user's stop; every transfer read loop polls it and ends early.
inline std::atomic<bool> pfCancelTransfer{false};
// Set when the program shuts down and never cleared; read loops poll it and end early.
inline std::atomic<bool> pfCloseApp{false};

// Keys of the instruments with a transfer in progress. This and all below: UI thread only.
inline QStringList pasDeviceIsUsed;
// Keys (USB serial numbers) of the USB instruments a main window holds open (UI thread only).
inline QStringList pasDeviceIsSelected;

// The device activated in the main window; once True, pfSelectedDevice stays True.
inline StructDevice puSelectedDevice;
inline bool pfSelectedDevice = false;
// The device text the console and the date and time dialog append to their titles.
inline QString psDeviceTitle;
// The automatic repeated screen copy is on.
inline bool pfScreencopyAuto = false;

// True when the in-use registry holds key, ignoring letter case.
bool DeviceIsUsed(const QString& key);
// value True marks key (once), value False releases it.
void DeviceIsUsed(const QString& key, bool value);

// The same two operations on the registry of USB instruments held open.
bool DeviceIsSelectedUSB(const QString& key);
void DeviceIsSelectedUSB(const QString& key, bool value);

// Colour mode applied to the bitmap bytes of a screen copy.
enum class EnumColorMode : qint32 {
    Normal = 1,
    BlackWhite = 2,
    Gray = 3,
    Invert = 4,
    Brighten = 5,
    GrayInvert = 6,
};

// View scale of the screen copy on the canvas; any other value acts as Fit.
enum class EnumScale : qint32 {
    Fit = 1,
    Scale2 = 2,
    Scale3 = 3,
    Scale4 = 4,
    Original = 5,
};

// Interval of the automatic screen copy.
enum class EnumTime : qint32 {
    Time0 = 0,
    Time1 = 1,
    Time2 = 2,
    Time5 = 3,
    Time10 = 4,
    Time15 = 5,
    Time20 = 6,
    Time30 = 7,
    Time45 = 8,
    Time60 = 9,
};

// True when data (may be nullptr) holds a "BM" bitmap whose headers are sane and whose pixel
// rows, each padded to 4 bytes, lie wholly inside data behind the headers; the last row may lack
// its padding.
bool CheckBitmapData(const QByteArray* data);

// The picture of the bitmap in data; a null picture when CheckBitmapData refuses it. A last row
// without its padding is decoded like a complete one.
QImage BitmapPicture(const QByteArray& data);

// Checks data like CheckBitmapData, then applies mode to the pixel bytes in place (Invert also to
// the padding between rows, never to the padding after the last row). is24Bit tells
// whether the bitmap has 24 bits per pixel; on any other depth only Normal and Invert are possible
// and mode falls back to Normal. A failed check leaves data, mode and is24Bit untouched; Normal
// never writes (nor detaches) data.
bool ScreencopyColorMode(QByteArray* data, EnumColorMode& mode, bool& is24Bit);

// The picture to paint into an area of width x height for scale: a black canvas of the picture's
// aspect ratio fitted to the area with the picture drawn at its top-left corner, or picture itself
// when it has the area's size. left and top receive the centring offsets of the drawn picture.
// picture may be nullptr; then the result is a null image and left and top are not written.
QImage ScaleScreencopy(const QImage* picture, qint32& left, qint32& top, qint32 width,
                       qint32 height, EnumScale scale);

// Milliseconds of the repeat interval; 0 and a debug line for an unknown interval.
qint32 GetScreencopyAutoTime(EnumTime interval);

// Default of the file-name templates "DefaultFileName" and "AutoSaveFileName" of [Screencopy].
inline const QString csScreencopyFileName = QStringLiteral("%IDNModel%_%Y%%M%%D%-%H%%MN%%S%");

// The name and running number of the previous automatic save (UI thread only).
inline QString psAutoSaveLastName;
inline qint32 piAutoSaveCounter = 0;

// text made safe as an instrument's text (ModuleString::SafeDeviceText), with path separators and
// ".." replaced by "_", so that it cannot lead a file name out of its folder.
QString SafeFileNameText(const QString& text);

// Asks for a PNG file through the save dialog, proposing the "DefaultFileName" template filled
// with the device's model and date (a null date: now), and writes picture to it. Cancelling
// leaves no trace; a missing picture shows no dialog.
void SaveScreencopy(StructDevice device, const QDateTime& date, const QImage& picture);

// Writes picture without asking into folder as the "AutoSaveFileName" template + "-" + running
// number + ".png". The number counts saves under the same name and moves on past existing files
// and files still being written, so nothing is overwritten. Without a picture (null) or a folder
// name nothing is written, but the number still counts; a folder that does not exist fails the
// save with its log line. The PNG is encoded and written atomically by a worker thread; its log
// line (success or failure) is written on the UI thread afterwards, in the order of the saves. UI
// thread only.
void SaveScreencopyToFolder(StructDevice device, const QDateTime& date, const QImage& picture,
                            const QString& folder);

// Threads that encode and write the automatic saves.
inline constexpr qint32 ciAutoSaveThreads = 4;

// Waits until every automatic save has been written and writes their log lines (UI thread).
void WaitScreencopySaves();

// Lets the user choose the folder of the automatic saves; folder receives the answer (empty when
// cancelled). True when a folder was chosen and exists.
bool SelectSaveToFolder(QString& folder);

// Puts picture on the clipboard; nothing happens without a picture (null).
void CopyScreencopy(const QImage& picture);

} // namespace ModuleWork
