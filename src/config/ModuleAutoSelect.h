// The stored device of the automatic selection at start-up: its keys in the user settings, the
// texts they hold, the identity match and the rule that keeps a device the user chose.
#pragma once

#include "config/ModuleWorkWindows.h"
#include "config/StructDevice.h"

#include <QByteArray>
#include <QString>

class ClassIniFile;

namespace ModuleAutoSelect {

// Section and keys of the user settings.
inline const QString csSection = QStringLiteral("AutoSelect");
inline const QString csKeyAutoSelect = QStringLiteral("AutoSelect");
inline const QString csKeyInterface = QStringLiteral("Interface");
inline const QString csKeyDeviceIP = QStringLiteral("DeviceIP");
inline const QString csKeyDevicePort = QStringLiteral("DevicePort");
inline const QString csKeyLocalIP = QStringLiteral("LocalIP");
inline const QString csKeyProduct = QStringLiteral("Product");
inline const QString csKeyManufactur = QStringLiteral("Manufactur");
inline const QString csKeySerialNumber = QStringLiteral("SerialNumber");
inline const QString csKeyVID = QStringLiteral("VID");
inline const QString csKeyPID = QStringLiteral("PID");
inline const QString csInterfaceLAN = QStringLiteral("LAN");
inline const QString csInterfaceUSB = QStringLiteral("USB");

// Delay of the main window's one-shot start-up timer, and the time-out of the LAN check.
inline constexpr qint32 ciDeviceAutoSelectDelay = 1000;
inline constexpr qint32 ciCheckTimeOut = 2000;

// The branch the start-up selection runs.
enum class EnumAutoSelect { None, LAN, USB };

// The maker, model and serial number the settings name.
struct StructStoredIdentity {
    QString psManufactur;
    QString psProduct;
    QString psSerialNumber;
};

// A device text as it is stored and compared: trimmed, read as UTF-8, control characters (line
// breaks among them) replaced by blanks, trimmed again. The settings file replaces them the same
// way, so a stored text and the device's text compare alike.
QString StoredText(const QByteArray& field);

// Called by WindowStart::_mniDeviceAutoSelect_Action after it toggled its flag: writes
// AutoSelect "1" or "0" and, when switched on with device (nullptr: none selected), the device's
// keys in the order Interface, VID, PID (USB) or DeviceIP, DevicePort, LocalIP (LAN), then
// Product, Manufactur, SerialNumber. Keys of the other interface stay; nothing is saved to disk.
void WriteDeviceAutoSelect(ClassIniFile& user, bool autoSelect, const StructDevice* device);

// True while an automatic selection may still activate its device: no device has been selected
// since start-up, so a device the user chose meanwhile is never replaced. Checked by the
// dispatcher and again when a pending LAN check completes.
bool DeviceAutoSelectAllowed();

// Called by WindowStart::DeviceAutoSelect (the one-shot timer's action): the branch to run. None
// unless AutoSelect is "1", Interface is "LAN" or "USB" (letter case ignored) and no device is
// selected yet. Writes no log line.
EnumAutoSelect DeviceAutoSelect(const ClassIniFile& user);

// Called by WindowStart::DeviceAutoSelectLAN: the record for ClassCheckDevice::CheckIDN (with
// ciCheckTimeOut): a fresh record with the stored DeviceIP, DevicePort and LocalIP; a port outside
// 1..65535 reads as 0 (none).
StructDevice DeviceAutoSelectLANRecord(const ClassIniFile& user);

// The stored Manufactur, Product and SerialNumber.
StructStoredIdentity StoredIdentity(const ClassIniFile& user);

// True when none of the stored texts is empty and each equals the device's text (StoredText of
// it), ignoring letter case. An empty stored identity, or an empty part of it, never matches.
bool IdentityMatches(const StructStoredIdentity& stored, const QByteArray& manufactur,
                     const QByteArray& product, const QByteArray& serialNumber);

// Splits the trimmed answer in sIDN at ",": with exactly four parts fIDNValid and the four
// trimmed fields, otherwise fIDNValid false and the four fields empty.
void SplitIDN(StructDevice& device);

// Called by WindowStart::DeviceAutoSelectLANComplete (after it detached itself from the check)
// with the checked record: splits its answer, activates it through activate with the flag true
// when the stored identity matches and DeviceAutoSelectAllowed() still holds, then logs
// "IDN-Antwort von Gerät <ip>:<port> erhalten - IDN ><answer><" unless the answer is empty (the
// check has logged why). True when it activated.
bool DeviceAutoSelectLANComplete(const ClassIniFile& user, StructDevice device,
                                 const ModuleWork::NewDeviceSelected& activate);

} // namespace ModuleAutoSelect
