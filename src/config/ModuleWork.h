// State shared by the windows and the transports: the device registries and the stop flags.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

namespace ModuleWork {

// Set by the user's stop; every transfer read loop polls it and ends early.
inline std::atomic<bool> pfCancelTransfer{false};
// Set when the program shuts down and never cleared; read loops poll it and end early.
inline std::atomic<bool> pfCloseApp{false};

// Keys of the instruments with a transfer in progress (UI thread only).
inline QStringList pasDeviceIsUsed;
// Keys (USB serial numbers) of the USB instruments a main window holds open (UI thread only).
inline QStringList pasDeviceIsSelected;

// True when the in-use registry holds key, ignoring letter case.
bool DeviceIsUsed(const QString& key);
// value True marks key (once), value False releases it.
void DeviceIsUsed(const QString& key, bool value);

// The same two operations on the registry of USB instruments held open.
bool DeviceIsSelectedUSB(const QString& key);
void DeviceIsSelectedUSB(const QString& key, bool value);

} // namespace ModuleWork
