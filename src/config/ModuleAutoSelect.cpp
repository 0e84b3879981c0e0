// The stored device of the automatic selection at start-up: its keys in the user settings, the
// texts they hold, the identity match and the rule that keeps a device the user chose.
#include "config/ModuleAutoSelect.h"

#include "config/ClassIniFile.h"
#include "config/ModuleWork.h"
#include "foundation/ModuleLog.h"
#include "foundation/ModuleNumber.h"
#include "foundation/ModuleString.h"

#include <QList>

namespace ModuleAutoSelect {

namespace {

// Letter case is ignored for the flag, the interface name and the identity alike, so a settings
// file edited by hand in other case still works.
bool SameText(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// Creates the section or key when missing. Only the lines in memory change; writing them to disk
// is left to the caller.
void Set(ClassIniFile& user, const QString& key, const QString& value) {
    user.SetValue(csSection, key, value, true);
}

QString Get(const ClassIniFile& user, const QString& key) {
    return user.GetValue(csSection, key, QString());
}

} // namespace

// WriteDeviceAutoSelect stores texts in this form and IdentityMatches converts the live fields the
// same way, so both sides stay comparable. Changing it can stop identities already stored from
// matching.
QString StoredText(const QByteArray& field) {
    QString text = ModuleString::UTF(field.trimmed(), false);
    for (QChar& character : text) {
        if (character.category() == QChar::Other_Control) {
            character = QLatin1Char(' ');
        }
    }
    // The second trim is needed because a control character at either end has just become a blank.
    return text.trimmed();
}

void WriteDeviceAutoSelect(ClassIniFile& user, bool autoSelect, const StructDevice* device) {
    Set(user, csKeyAutoSelect, autoSelect ? QStringLiteral("1") : QStringLiteral("0"));
    // Switching the selection off, or passing no device, changes the flag alone; the device stored
    // earlier stays in the settings.
    if (!autoSelect || device == nullptr) {
        return;
    }
    if (device->fUSB) {
        Set(user, csKeyInterface, csInterfaceUSB);
        Set(user, csKeyVID, ModuleString::StringHex(device->iUSBVendorID, true, false));
        Set(user, csKeyPID, ModuleString::StringHex(device->iUSBProductID, true, false));
        Set(user, csKeyProduct, StoredText(device->sUSBProduct()));
        Set(user, csKeyManufactur, StoredText(device->sUSBManufactur()));
        Set(user, csKeySerialNumber, StoredText(device->sUSBSerialNumber()));
        return;
    }
    // The product, manufacturer and serial number keys are shared with USB and overwritten here,
    // while the USB-only keys keep their old values. The interface key therefore decides which set
    // counts.
    Set(user, csKeyInterface, csInterfaceLAN);
    Set(user, csKeyDeviceIP, StoredText(device->sIP()));
    Set(user, csKeyDevicePort, QString::number(device->iPort));
    Set(user, csKeyLocalIP, StoredText(device->sLocalIP()));
    Set(user, csKeyProduct, StoredText(device->sIDNModel()));
    Set(user, csKeyManufactur, StoredText(device->sIDNCompany()));
    Set(user, csKeySerialNumber, StoredText(device->sIDNSerial()));
}

bool DeviceAutoSelectAllowed() {
    return !ModuleWork::pfSelectedDevice;
}

// A missing flag reads as "0". An interface name that is missing or unknown gives None even when
// the flag is "1".
EnumAutoSelect DeviceAutoSelect(const ClassIniFile& user) {
    if (!SameText(user.GetValue(csSection, csKeyAutoSelect, QStringLiteral("0")),
                  QStringLiteral("1")) ||
        !DeviceAutoSelectAllowed()) {
        return EnumAutoSelect::None;
    }
    const QString interfaceName = Get(user, csKeyInterface);
    if (SameText(interfaceName, csInterfaceLAN)) {
        return EnumAutoSelect::LAN;
    }
    if (SameText(interfaceName, csInterfaceUSB)) {
        return EnumAutoSelect::USB;
    }
    return EnumAutoSelect::None;
}

StructDevice DeviceAutoSelectLANRecord(const ClassIniFile& user) {
    StructDevice device;
    device.sIP(Get(user, csKeyDeviceIP));
    // The fallback 0 lies outside the range from 1 to ciPortMax, so it cannot be confused with a
    // usable stored port.
    device.iPort = ModuleNumber::InRangeOr(ModuleString::ValueFromText(Get(user, csKeyDevicePort)),
                                           1, ModuleNumber::ciPortMax, 0);
    device.sLocalIP(Get(user, csKeyLocalIP));
    return device;
}

StructStoredIdentity StoredIdentity(const ClassIniFile& user) {
    return {Get(user, csKeyManufactur), Get(user, csKeyProduct), Get(user, csKeySerialNumber)};
}

bool IdentityMatches(const StructStoredIdentity& stored, const QByteArray& manufactur,
                     const QByteArray& product, const QByteArray& serialNumber) {
    // An incomplete stored identity matches nothing; without this test, an empty stored field
    // would equal an empty field of any device.
    if (stored.psManufactur.isEmpty() || stored.psProduct.isEmpty() ||
        stored.psSerialNumber.isEmpty()) {
        return false;
    }
    return SameText(stored.psManufactur, StoredText(manufactur)) &&
           SameText(stored.psProduct, StoredText(product)) &&
           SameText(stored.psSerialNumber, StoredText(serialNumber));
}

// Needs exactly four comma-separated parts: "A,B,123,1.0" gives company A, model B, serial 123 and
// firmware 1.0. With "A,B,123" there are three, so fIDNValid is false and all four fields are
// cleared, leaving nothing from an earlier answer.
void SplitIDN(StructDevice& device) {
    const QList<QByteArray> parts = device.sIDN().trimmed().split(',');
    device.fIDNValid = parts.size() == 4;
    device.sIDNCompany(device.fIDNValid ? parts[0].trimmed() : QByteArray());
    device.sIDNModel(device.fIDNValid ? parts[1].trimmed() : QByteArray());
    device.sIDNSerial(device.fIDNValid ? parts[2].trimmed() : QByteArray());
    device.sIDNFirmware(device.fIDNValid ? parts[3].trimmed() : QByteArray());
}

// Works on its own copy of the device, so the split identity fields reach activate but not the
// caller's record. Gives true only when activate was called.
bool DeviceAutoSelectLANComplete(const ClassIniFile& user, StructDevice device,
                                 const ModuleWork::NewDeviceSelected& activate) {
    const QByteArray identity = device.sIDN().trimmed();
    bool activated = false;
    if (!identity.isEmpty()) {
        SplitIDN(device);
        // DeviceAutoSelectAllowed is asked again here because a device may have been selected
        // since DeviceAutoSelect made its choice; that selection then stays.
        if (IdentityMatches(StoredIdentity(user), device.sIDNCompany(), device.sIDNModel(),
                            device.sIDNSerial()) &&
            DeviceAutoSelectAllowed() && activate) {
            activate(device, true);
            activated = true;
        }
    }
    // Without an identity the check has already said what happened.
    if (!identity.isEmpty()) {
        // Logged for a device that did not match too, and after activate has run, so lines written
        // by activate come first.
        ModuleLog::Write(QStringLiteral("IDN-Antwort von Gerät ") +
                         ModuleString::UTF(device.sIP().trimmed(), false) + QLatin1Char(':') +
                         QString::number(device.iPort) + QStringLiteral(" erhalten - IDN >") +
                         ModuleString::UTF(identity, false) + QLatin1Char('<'));
    }
    return activated;
}

} // namespace ModuleAutoSelect
