// State shared by the windows and the transports (the device registries, the stop flags and the
// selected device) and the screen-copy processing: bitmap check, colour modes, display scaling
// and repeat interval.
#pragma once

#include "config/StructDevice.h"

#include <QByteArray>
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
// rows, each padded to 4 bytes, lie wholly inside data behind the headers.
bool CheckBitmapData(const QByteArray* data);

// Checks data like CheckBitmapData, then applies mode to the pixel bytes in place. is24Bit tells
// whether the bitmap has 24 bits per pixel; on any other depth only Normal and Invert are possible
// and mode falls back to Normal. A failed check leaves data, mode and is24Bit untouched.
bool ScreencopyColorMode(QByteArray* data, EnumColorMode& mode, bool& is24Bit);

// The picture to paint into an area of width x height for scale: a black canvas of the picture's
// aspect ratio fitted to the area with the picture drawn at its top-left corner, or picture itself
// when it has the area's size. left and top receive the centring offsets of the drawn picture.
// picture may be nullptr; then the result is a null image and left and top are not written.
QImage ScaleScreencopy(const QImage* picture, qint32& left, qint32& top, qint32 width,
                       qint32 height, EnumScale scale);

// Milliseconds of the repeat interval; 0 and a debug line for an unknown interval.
qint32 GetScreencopyAutoTime(EnumTime interval);

} // namespace ModuleWork
