// USB instruments for the windows that select them: the selection dialog's device list, the
// USBTMC interface and endpoint discovery, the dialog's open and claim at the hand-over, and the
// main window's automatic selection of the stored USB instrument.
#include "usb/ModuleUSBSelect.h"

#include "config/ClassIniFile.h"
#include "config/ModuleAppConfig.h"
#include "config/ModuleAutoSelect.h"
#include "config/ModuleConfig.h"
#include "config/ModuleWork.h"
#include "foundation/ClassDebug.h"
#include "foundation/ClassMD5.h"
#include "foundation/ModuleLog.h"
#include "foundation/ModuleNumber.h"
#include "foundation/ModuleString.h"
#include "usb/LibUSB1.h"
#include "usb/ModuleUSBTMC.h"

#include <QThread>

namespace ModuleUSBSelect {

namespace {

const QString ksDeviceNil =
    QStringLiteral("Der Zeiger zum Gerät, welches geöffnet werden sollte, ist Nil.");
const QString ksOpenFailed = QStringLiteral("Das Gerät konnte nicht geöffnet werden.");
const QString ksCloseFailed = QStringLiteral("Das Gerät konnte nicht geschlossen werden.");
const QString ksClaimFailed = QStringLiteral("Das USB-Interface konnte nicht reserviert werden.");
const QString ksListFailed = QStringLiteral("Fehler beim Ermitteln der Geräteliste.");
const QString ksListFreeFailed = QStringLiteral("Fehler beim Freigeben der Geräteliste.");
const QString ksNoUSBTMC = QStringLiteral(
    "Das USB-Gerät hat kein USBTMC-Interface mit Bulk-IN- und Bulk-OUT-Endpoint und wird nicht "
    "ausgewählt.");
// The placeholder %1 takes the first text of USBDeviceRowTexts, the vendor and product ID pair,
// since a rejected device has no row in the list that could identify it.
const QString ksNotListed = QStringLiteral(
    "Das USB-Gerät %1 hat kein USBTMC-Interface mit Bulk-IN- und Bulk-OUT-Endpoint und wird nicht "
    "aufgeführt.");

// A failed libusb call: the caller's sentence, then the binding's text.
void ErrorPair(const QString& sentence, const QString& error) {
    ModuleLog::Error(sentence);
    ModuleLog::Error(error);
}

// Called after the elements of the loops below. It offers the processor to other threads but
// handles no Qt events, so no UI handler of this thread can run in the middle of a loop and change
// the records.
void YieldElement() {
    QThread::yieldCurrentThread();
}

QString ResourceValue(const QString& key, const QString& defaultValue) {
    // The local shared_ptr keeps the resource file alive for the whole lookup. Without a loaded
    // file the code default is used, so callers need no check of their own.
    const std::shared_ptr<ClassIniFile> resources = ModuleApp::poConfigResources;
    return resources ? resources->GetValue(csSectionUSB, key, defaultValue) : defaultValue;
}

// A number of the [USB] section within 0..high; a value outside it counts as missing, so that no
// other value stands in for it.
qint32 ResourceNumber(const QString& key, const QString& defaultValue, qint32 high) {
    return ModuleNumber::InRangeOr(ModuleString::ValueFromText(ResourceValue(key, defaultValue)), 0,
                                   high, ModuleString::ValueFromText(defaultValue));
}

quint8 ResourceByte(const QString& key, const QString& defaultValue) {
    // The cast loses nothing because the range was checked first. An InterfaceClass of 259, for
    // example, gives the default 254, whereas a bare cast would turn it into 259 - 256 = 3.
    return static_cast<quint8>(ResourceNumber(key, defaultValue, 0xFF));
}

// Closes handle, logging a failure.
void Close(void* handle) {
    QString error;
    if (!LibUSB1::CloseDevice(handle, error)) {
        ErrorPair(ksCloseFailed, error);
    }
}

// The enumeration shared by both list steps: fresh records for every device of libusb's list
// with bus, port and descriptor values, kept where passes says so. The list stays in list while
// a record passed, and is freed at once otherwise.
bool ListDevices(QVector<StructDevice>& devices, void*& list,
                 const std::function<bool(const StructDevice&)>& passes) {
    qint32 count = 0;
    QVector<void*> pointers;
    QString error;
    devices.clear();
    if (!LibUSB1::GetDeviceList(nullptr, count, pointers, list, error)) {
        ErrorPair(ksListFailed, error);
        // After a failed enumeration there is nothing to free, and the null pointer makes a later
        // SearchUSBDevicesFreeDeviceList do nothing.
        list = nullptr;
        return false;
    }
    // Record i belongs to pointers[i]. The pairing holds only within this loop; afterwards each
    // record carries its own device pointer, so records can be removed freely.
    devices.resize(count);
    for (qint32 i = 0; i < count; ++i) {
        StructDevice& device = devices[i];
        device.ptrUSBDevice = pointers[i];
        device.fUSB = true;
        device.iUSBBus = LibUSB1::GetBusNumber(device.ptrUSBDevice);
        device.iUSBPort = LibUSB1::GetPortNumber(device.ptrUSBDevice);
        YieldElement();
    }
    for (StructDevice& device : devices) {
        LibUSB1::StructDeviceDescriptor descriptor;
        void* buffer = nullptr;
        // A device whose descriptor cannot be read is logged but not dropped here. It keeps the
        // IDs of a fresh record and is still put to passes below, which decides about it like any
        // other.
        if (LibUSB1::GetDeviceDescriptor(device.ptrUSBDevice, descriptor, buffer, error)) {
            device.iUSBVendorID = descriptor.idVendor;
            device.iUSBProductID = descriptor.idProduct;
            device.iUSBReleaseNumber = descriptor.bcdDevice;
            device.iUSBDeviceClass = descriptor.bDeviceClass;
            device.iUSBDeviceSubClass = descriptor.bDeviceSubClass;
            device.iUSBIndexManufactur = descriptor.iManufacturer;
            device.iUSBIndexProduct = descriptor.iProduct;
            device.iUSBIndexSerialNumber = descriptor.iSerialNumber;
        } else {
            ErrorPair(QStringLiteral("Der Device Descriptor konnte nicht ermittelt werden."),
                      error);
        }
        YieldElement();
    }
    for (StructDevice& device : devices) {
        device.fFilterMatch = passes(device);
        // RemoveDeviceFromArray looks only at fRemoveFromArray, so the filter result has to be
        // carried over to that mark before the call.
        device.fRemoveFromArray = !device.fFilterMatch;
        YieldElement();
    }
    RemoveDeviceFromArray(devices);
    if (devices.isEmpty()) {
        // The records hold device pointers without a reference of their own, so the list may be
        // freed here only because no record is left. While one remains, the caller owns the list
        // and has to free it.
        if (!LibUSB1::FreeDeviceList(list, true, error)) {
            ErrorPair(ksListFreeFailed, error);
        }
        list = nullptr;
    }
    // False stands both for a failed enumeration and for a bus without a matching device; only the
    // error lines in the log tell the two apart. In both cases list is nullptr.
    return !devices.isEmpty();
}

// Opens device's libusb device into handle, logging a failure.
bool Open(const StructDevice& device, void*& handle) {
    if (device.ptrUSBDevice == nullptr) {
        ModuleLog::Error(ksDeviceNil);
        return false;
    }
    QString error;
    if (!LibUSB1::OpenDevice(device.ptrUSBDevice, handle, error)) {
        ErrorPair(ksOpenFailed, error);
        return false;
    }
    return true;
}

// Opens device once, reads its three strings and closes it. True when it was opened.
bool ReadDeviceStrings(StructDevice& device) {
    void* handle = nullptr;
    if (!Open(device, handle)) {
        return false;
    }
    // Ties each string index of the device descriptor to the setter that stores its text. The name
    // serves only the error line, so a further string needs just one more row in the table.
    struct StructString {
        qint32 piIndex;
        void (StructDevice::*pfSet)(const QString&);
        const char* psName;
    };
    const StructString strings[] = {
        {device.iUSBIndexManufactur, &StructDevice::sUSBManufactur, "Manufactur"},
        {device.iUSBIndexProduct, &StructDevice::sUSBProduct, "Product"},
        {device.iUSBIndexSerialNumber, &StructDevice::sUSBSerialNumber, "SerialNumber"},
    };
    QString error;
    for (const StructString& string : strings) {
        QString text;
        // Each string stands alone: when one cannot be read, its field stays as it was, the error
        // is logged and the loop goes on. A device without a serial number therefore still counts
        // as readable.
        if (LibUSB1::GetStringDescriptorAscii(handle, string.piIndex, text, error)) {
            (device.*string.pfSet)(ModuleString::SafeDeviceText(text));
        } else {
            ErrorPair(QStringLiteral("Der String-Descriptor zu '%1' konnte nicht ermittelt werden.")
                          .arg(QLatin1String(string.psName)),
                      error);
        }
    }
    // This handle serves only to read the strings. Keeping it would leave every listed device
    // open; the chosen one is opened anew by OpenForUse.
    Close(handle);
    return true;
}

// Opens device for use: device gets the handle and fUSBOpen, or no handle after a failure.
bool OpenForUse(StructDevice& device) {
    // Both fields are reset before the attempt, so a failure cannot leave an old handle behind. An
    // earlier handle is overwritten without being closed, so the caller must not pass a record
    // that still owns one.
    device.ptrUSBHandle = nullptr;
    device.fUSBOpen = false;
    void* handle = nullptr;
    if (!Open(device, handle)) {
        return false;
    }
    device.ptrUSBHandle = handle;
    device.fUSBOpen = true;
    return true;
}

// Claims device's interface on its open handle; a failed claim closes the handle again.
bool ClaimForUse(StructDevice& device) {
    QString error;
    // Needs an open handle and the iInterfaceNumber found by the discovery, so both OpenForUse and
    // the discovery must have succeeded before this call.
    if (LibUSB1::ClaimInterface(device.ptrUSBHandle, device.iInterfaceNumber, error)) {
        return true;
    }
    ErrorPair(ksClaimFailed, error);
    Close(device.ptrUSBHandle);
    // The handle is invalid once closed. Clearing both fields keeps later code from using it or
    // closing it a second time.
    device.ptrUSBHandle = nullptr;
    device.fUSBOpen = false;
    return false;
}

// The endpoints of one alternate setting.
struct StructEndpoints {
    // In all four fields 0 means that the setting has no such endpoint. The value is free for this
    // because address 0 belongs to the control endpoint, which has no descriptor in an interface.
    qint32 piInterruptIn = 0;
    qint32 piInterruptOut = 0;
    qint32 piBulkIn = 0;
    qint32 piBulkOut = 0;
};

// Sorts the endpoints of a setting by transfer type and direction. An endpoint with address 0x81
// and attributes 2 is bulk with the direction bit set and gives piBulkIn = 0x81; address 0x02 with
// the same attributes gives piBulkOut = 0x02. The config descriptor that setting was read from
// must still be allocated, since the endpoint records are read through it.
StructEndpoints SettingEndpoints(const LibUSB1::StructInterfaceDescriptor& setting, bool log) {
    constexpr qint32 kTransferTypeMask = 3;
    constexpr qint32 kTransferBulk = 2;
    constexpr qint32 kTransferInterrupt = 3;
    StructEndpoints endpoints;
    for (qint32 k = 0; k < setting.bNumEndpoints; ++k) {
        LibUSB1::StructEndpointDescriptor endpoint;
        if (!LibUSB1::GetStructEndpointDescriptorFromPtr(LibUSB1::EndpointAt(setting, k),
                                                         endpoint)) {
            if (log) {
                ModuleLog::Error(
                    QStringLiteral("Der Descriptor zum Endpoint konnte nicht ermittelt werden."));
            }
            // An unreadable endpoint is only skipped. If it was a needed bulk endpoint, its field
            // stays 0 and the validity check in Discover decides about the setting.
            continue;
        }
        const qint32 address = endpoint.bEndpointAddress;
        const bool in = (address & ModuleUSBTMC::ciEndpointDirectionIn) != 0;
        // Only the two lowest attribute bits hold the transfer type; without the mask, other bits
        // set in the same byte would make the comparison miss.
        switch (endpoint.bmAttributes & kTransferTypeMask) {
        case kTransferInterrupt:
            (in ? endpoints.piInterruptIn : endpoints.piInterruptOut) = address;
            break;
        case kTransferBulk:
            (in ? endpoints.piBulkIn : endpoints.piBulkOut) = address;
            break;
        // Control and isochronous endpoints, types 0 and 1, have no field in the record and are
        // passed over.
        default:
            break;
        }
        YieldElement();
    }
    return endpoints;
}

// The discovery of GetUSBDeviceEndpoint; without log it writes no line.
bool Discover(StructDevice& device, bool log) {
    // All error lines of the discovery go through this lambda, so one flag silences them.
    // SearchUSBDevicesInfo uses that to probe each candidate and write a single line of its own
    // instead.
    const auto error = [log](const QString& text) {
        if (log) {
            ModuleLog::Error(text);
        }
    };
    const quint8 interfaceClass = ResourceByte(csKeyInterfaceClass, csDefaultInterfaceClass);
    const quint8 interfaceSubClass =
        ResourceByte(csKeyInterfaceSubClass, csDefaultInterfaceSubClass);
    const quint8 interfaceProtocol =
        ResourceByte(csKeyInterfaceProtocol, csDefaultInterfaceProtocol);
    if (device.ptrUSBDevice == nullptr) {
        error(QStringLiteral("Der Zeiger zum Gerät ist Nil."));
        return false;
    }
    LibUSB1::StructConfigDescriptor config;
    void* descriptor = nullptr;
    QString reason;
    if (!LibUSB1::GetActiveConfigDescriptor(device.ptrUSBDevice, config, descriptor, false,
                                            reason)) {
        error(QStringLiteral("Der Descriptor zur aktiven Konfiguration des Geräts konnte nicht "
                             "ermittelt werden."));
        error(reason);
        error(ksNoUSBTMC);
        // Leaving here skips the release below, as no descriptor was obtained.
        return false;
    }
    bool found = false;
    LibUSB1::StructInterfaceDescriptor chosen;
    StructEndpoints chosenEndpoints;
    // A missing interface array is not a separate exit: the loop condition fails at once, the
    // descriptor is still freed, and the function ends as not found.
    if (config.interface == nullptr) {
        error(QStringLiteral("Der Zeiger auf die Interfaces der aktuellen Konfiguration ist Nil."));
    }
    // Both loops also test found, so the first fitting interface in descriptor order wins and
    // later ones are not examined.
    for (qint32 i = 0; config.interface != nullptr && !found && i < config.bNumInterfaces; ++i) {
        LibUSB1::StructInterface interfaceRecord;
        if (!LibUSB1::GetStructInterfaceFromPtr(LibUSB1::InterfaceAt(config, i), interfaceRecord)) {
            error(QStringLiteral("Der Zeiger auf das Interface ist Nil."));
            continue;
        }
        for (qint32 j = 0; !found && j < interfaceRecord.num_altsetting; ++j) {
            LibUSB1::StructInterfaceDescriptor setting;
            if (!LibUSB1::GetStructInterfaceDescriptorFromPtr(
                    LibUSB1::AltSettingAt(interfaceRecord, j), setting)) {
                error(QStringLiteral("Der Zeiger auf den Interface Descriptor ist Nil."));
                continue;
            }
            YieldElement();
            if (setting.bAlternateSetting != 0) {
                continue; // never selected: a claim uses alternate setting 0
            }
            if (setting.bInterfaceClass != interfaceClass) {
                // This line and the subclass line below concern one interface, not the whole
                // device. A device with several interfaces can log them and still be accepted
                // through a later interface.
                error(QStringLiteral("Das USB-Gerät gehört nicht zur Klasse 'Application'."));
                continue;
            }
            if (setting.bInterfaceSubClass != interfaceSubClass) {
                error(QStringLiteral("Das USB-Gerät gehört nicht zur Sub-Klasse 'USBTMC'."));
                continue;
            }
            const StructEndpoints endpoints = SettingEndpoints(setting, log);
            // A matching class and subclass alone are not enough. When the bulk pair is
            // incomplete, found stays false and the search goes on with the next interface.
            if (ModuleUSBTMC::BulkEndpointsValid(endpoints.piBulkOut, endpoints.piBulkIn)) {
                found = true;
                // Setting and endpoints are copied together, so number, protocol and addresses
                // cannot come from different interfaces. The code after the release uses only
                // plain numbers from these copies.
                chosen = setting;
                chosenEndpoints = endpoints;
            }
        }
    }
    // Freed before the result is judged, so that the found and the not-found path both release it.
    // A failed release is logged but does not change the outcome.
    if (descriptor != nullptr && !LibUSB1::FreeConfigDescriptor(descriptor, reason)) {
        error(QStringLiteral("Der Descriptor zur aktiven Konfiguration des Geräts konnte nicht "
                             "freigegeben werden."));
        error(reason);
    }
    if (!found) {
        error(ksNoUSBTMC);
        return false;
    }
    // The first write to device in this function. All failure exits lie above it, which is what
    // leaves the record unchanged when nothing is found.
    device.iInterfaceNumber = chosen.bInterfaceNumber;
    // A different protocol does not reject the device; it is accepted with fUSB488 false.
    device.fUSB488 = chosen.bInterfaceProtocol == interfaceProtocol;
    if (!device.fUSB488 && log) {
        ModuleLog::Write(QStringLiteral("Das USB-Gerät unterstützt nicht das Protokoll 'USB488'."));
    }
    device.iEndpointInterruptIn = chosenEndpoints.piInterruptIn;
    device.iEndpointInterruptOut = chosenEndpoints.piInterruptOut;
    device.iEndpointBulkIn = chosenEndpoints.piBulkIn;
    device.iEndpointBulkOut = chosenEndpoints.piBulkOut;
    return true;
}

} // namespace

bool SearchUSBDevicesInit() {
    // The context is not kept, because the later calls work on libusb's default context and pass
    // nullptr for it. libusb counts the initialisations of that context, so each success here
    // needs one SearchUSBDevicesExit.
    void* context = nullptr;
    QString error;
    if (LibUSB1::InitLib(context, false, error)) {
        return true;
    }
    ErrorPair(QStringLiteral("Die LibUSB1 konnte nicht initialisiert werden."), error);
    return false;
}

bool SearchUSBDevicesVersion(QString& version) {
    QString error;
    if (LibUSB1::GetVersion(version, error)) {
        return true;
    }
    ErrorPair(QStringLiteral("Die Version der LibUSB1 konnte nicht ermittelt werden."), error);
    return false;
}

bool SearchUSBDevicesExit() {
    QString error;
    if (LibUSB1::ExitLib(nullptr, error)) {
        return true;
    }
    ErrorPair(QStringLiteral("Die LibUSB1 konnte nicht geschlossen werden."), error);
    return false;
}

void SearchUSBDevicesFreeDeviceList(void*& list) {
    if (list == nullptr) {
        return;
    }
    QString error;
    // Drops the list's reference to each device. A device with an open handle survives this, as
    // the handle holds its own reference; device pointers in other records must not be used
    // afterwards.
    if (!LibUSB1::FreeDeviceList(list, true, error)) {
        ErrorPair(QStringLiteral("Die Geräteliste konnte nicht freigegeben werden."), error);
    }
    // Cleared even when the release failed, so that the next search or the closing of the dialog
    // does not free the same list again.
    list = nullptr;
}

bool SearchUSBDevicesRecords(QVector<StructDevice>& devices, void*& list) {
    // Must come before the new enumeration, which overwrites list and would lose the old one.
    // Records of the previous search hold pointers into that list and are cleared by the
    // enumeration.
    SearchUSBDevicesFreeDeviceList(list);
    if (!SearchUSBDevicesList(devices, list)) {
        return false;
    }
    SearchUSBDevicesInfo(devices);
    // Hashing comes last, when the strings have been read and the rejected records are gone.
    SearchUSBDevicesAddMD5(devices);
    return true;
}

bool SearchUSBDevicesList(QVector<StructDevice>& devices, void*& list) {
    // Vendor IDs have 16 bits, hence the limit 0xFFFF, while class and subclass are single bytes.
    // Device class 0 means in USB that the class is given by the interfaces, which is why the
    // USBTMC check has to follow in Discover.
    const qint32 vendorID = ResourceNumber(csKeyVendorID, ModuleConfig::csDefaultVendorID, 0xFFFF);
    const qint32 deviceClass = ResourceByte(csKeyDeviceClass, csDefaultDeviceClass);
    const qint32 deviceSubClass = ResourceByte(csKeyDeviceSubClass, csDefaultDeviceSubClass);
    // Capturing by reference is sound because ListDevices calls the filter only before it returns
    // and does not store it.
    return ListDevices(devices, list, [&](const StructDevice& device) {
        return device.iUSBVendorID == vendorID && device.iUSBDeviceClass == deviceClass &&
               device.iUSBDeviceSubClass == deviceSubClass;
    });
}

void SearchUSBDevicesInfo(QVector<StructDevice>& devices) {
    for (StructDevice& device : devices) {
        // The order of the two operands matters: DeviceIsHeld looks up the serial number that
        // ReadDeviceStrings has just stored. A device that could not be opened is marked without
        // that check.
        device.fRemoveFromArray = !ReadDeviceStrings(device) || DeviceIsHeld(device);
        // The probe works on a copy, so the listed record does not take over interface and
        // endpoint values. SelectUSBDevice determines them again when the row is chosen.
        StructDevice discovered = device;
        if (!device.fRemoveFromArray && !Discover(discovered, false)) {
            ModuleLog::Write(ksNotListed.arg(USBDeviceRowTexts(device).constFirst()));
            device.fRemoveFromArray = true;
        }
        YieldElement();
    }
    RemoveDeviceFromArray(devices);
}

void RemoveDeviceFromArray(QVector<StructDevice>& devices) {
    // Runs backwards because removeAt shifts only the elements behind i, which have already been
    // visited. With records 1 and 2 of three marked, it removes 2, then 1, and keeps 0; a forward
    // loop would remove 1 and then step over the record that moved into its place.
    for (qint32 i = devices.size() - 1; i >= 0; --i) {
        if (devices[i].fRemoveFromArray) {
            devices.removeAt(i);
        }
        YieldElement();
    }
}

void SearchUSBDevicesAddMD5(QVector<StructDevice>& devices) {
    for (StructDevice& device : devices) {
        // Emptied first so that an identity from an earlier run cannot enter the image from which
        // the new one is calculated.
        device.sUSBHashMD5(QByteArray());
        device.sUSBHashMD5(ClassMD5::Calc(device.StringValue(true), false));
        YieldElement();
    }
}

bool DeviceIsHeld(const StructDevice& device) {
    const QString serial = ModuleString::UTF(device.sUSBSerialNumber().trimmed(), false);
    // An empty serial number is not looked up, since it identifies no particular device. Such a
    // device is left to the comparison with the selected device below.
    if (!serial.isEmpty() && ModuleWork::DeviceIsSelectedUSB(serial)) {
        return true;
    }
    const StructDevice& held = ModuleWork::puSelectedDevice;
    // A record that is not open holds no device, so its old pointer and bus values must not hide a
    // device from the list.
    if (!held.fUSB || !held.fUSBOpen) {
        return false;
    }
    // The null test keeps two records without a device pointer from counting as equal. In the
    // second comparison bus and port separate instruments of the same model: one at bus 1, port 2
    // does not hide another at bus 1, port 3.
    return (held.ptrUSBDevice != nullptr && held.ptrUSBDevice == device.ptrUSBDevice) ||
           (held.iUSBBus == device.iUSBBus && held.iUSBPort == device.iUSBPort &&
            held.iUSBVendorID == device.iUSBVendorID && held.iUSBProductID == device.iUSBProductID);
}

QStringList USBDeviceRowTexts(const StructDevice& device) {
    const auto text = [](const QByteArray& field) {
        return ModuleString::UTF(field.trimmed(), false);
    };
    // The order of the texts is fixed by the columns, and SearchUSBDevicesInfo also relies on the
    // ID pair being first.
    return {ModuleString::StringHex(static_cast<quint16>(device.iUSBVendorID), false, false) +
                QLatin1Char('/') +
                ModuleString::StringHex(static_cast<quint16>(device.iUSBProductID), false, false),
            text(device.sUSBProduct()), text(device.sUSBManufactur()),
            text(device.sUSBSerialNumber())};
}

qint32 FindUSBDeviceByHash(const QVector<StructDevice>& devices, const QByteArray& hash) {
    // Without this test an empty hash would match the first record that has not been given an
    // identity yet.
    if (hash.isEmpty()) {
        return -1;
    }
    for (qint32 i = 0; i < devices.size(); ++i) {
        if (devices[i].sUSBHashMD5() == hash) {
            return i;
        }
    }
    return -1;
}

bool SelectUSBDevice(StructDevice& listRecord, bool callbackSet,
                     const std::function<bool()>& closeSelectedUSBDevice, StructDevice& handOver) {
    if (!callbackSet) {
        ClassDebug::DebugOut(QStringLiteral("ModuleUSBSelect.SelectUSBDevice: Der Dialog hat "
                                            "keinen Empfänger mehr; es wird nichts geöffnet."),
                             EnumDebug::Inf, 0);
        return false;
    }
    StructDevice discovered = listRecord;
    // Done before the held device is released, so choosing an unsuitable instrument does not cost
    // the main window its current one. The discovery needs no open handle.
    if (!GetUSBDeviceEndpoint(discovered)) {
        return false;
    }
    // An empty function means that there is nothing to release, and the selection goes on.
    if (closeSelectedUSBDevice && !closeSelectedUSBDevice()) {
        return false;
    }
    if (!OpenForUse(listRecord)) {
        // The previous device has already been released at this point. The record handed over has
        // no handle and none of the discovered values, so the receiver has to check fUSBOpen.
        handOver = listRecord;
        return true;
    }
    handOver = discovered;
    // The discovered copy was made before the opening and therefore lacks the handle. From here on
    // listRecord and handOver share one handle, which may be closed only once.
    handOver.ptrUSBHandle = listRecord.ptrUSBHandle;
    handOver.fUSBOpen = true;
    if (!ClaimForUse(handOver)) {
        // ClaimForUse closed the shared handle but cleared it only in handOver, so the copy in
        // listRecord has to be cleared here as well.
        listRecord.ptrUSBHandle = nullptr;
        listRecord.fUSBOpen = false;
    }
    return true;
}

bool GetUSBDeviceEndpoint(StructDevice& device) {
    return Discover(device, true);
}

bool DeviceAutoSelectUSB(bool libUsbInit, const ClassIniFile& user,
                         const ModuleWork::NewDeviceSelected& activate) {
    const auto stored = [&](const QString& key) {
        return user.GetValue(ModuleAutoSelect::csSection, key, QString());
    };
    const ModuleAutoSelect::StructStoredIdentity identity = ModuleAutoSelect::StoredIdentity(user);
    ModuleLog::Line();
    ModuleLog::Write(QStringLiteral("Die Suche nachdem USB-Geräte wurde gestartet."));
    bool activated = false;
    QVector<StructDevice> devices;
    void* list = nullptr;
    // Without an initialised libusb the bus is not touched. When the search returns false it has
    // already released its list, so only the successful branch has to free it.
    if (libUsbInit &&
        DeviceAutoSelectUSBSearchList(devices, list, stored(ModuleAutoSelect::csKeyVID),
                                      stored(ModuleAutoSelect::csKeyPID))) {
        DeviceAutoSelectUSBSearchInfo(devices);
        qint32 chosen = -1;
        // Several devices may carry the stored IDs and strings; the first match in list order is
        // taken and ends the loop.
        for (qint32 i = 0; i < devices.size() && chosen < 0; ++i) {
            if (ModuleAutoSelect::IdentityMatches(identity, devices[i].sUSBManufactur(),
                                                  devices[i].sUSBProduct(),
                                                  devices[i].sUSBSerialNumber())) {
                chosen = i;
            }
            YieldElement();
        }
        StructDevice device;
        bool selected = false;
        // Without a receiver the device is not even opened, because nobody would take over the
        // handle and close it.
        if (chosen >= 0 && activate) {
            // Works on a copy. After the list is freed only this record may still be used, and
            // only if its open handle keeps the device alive.
            device = devices[chosen];
            selected = DeviceAutoSelectUSBSelect(device);
        }
        // An open handle keeps its device; the list is no longer needed on any path.
        SearchUSBDevicesFreeDeviceList(list);
        if (selected) {
            activate(device, true);
            activated = true;
        }
    }
    ModuleLog::Write(QStringLiteral("Die Suche nach dem USB-Geräte wurde beendet."));
    return activated;
}

bool DeviceAutoSelectUSBSearchList(QVector<StructDevice>& devices, void*& list,
                                   const QString& storedVID, const QString& storedPID) {
    const qint32 vendorID = ModuleString::ValueFromText(storedVID);
    const qint32 productID = ModuleString::ValueFromText(storedPID);
    const qint32 deviceClass = ResourceByte(csKeyDeviceClass, csDefaultDeviceClass);
    const qint32 deviceSubClass = ResourceByte(csKeyDeviceSubClass, csDefaultDeviceSubClass);
    // Unlike the dialog's filter this one also compares the product ID. Devices of the same model
    // still pass together and are told apart later by their strings.
    return ListDevices(devices, list, [&](const StructDevice& device) {
        return device.iUSBVendorID == vendorID && device.iUSBProductID == productID &&
               device.iUSBDeviceClass == deviceClass && device.iUSBDeviceSubClass == deviceSubClass;
    });
}

void DeviceAutoSelectUSBSearchInfo(QVector<StructDevice>& devices) {
    for (StructDevice& device : devices) {
        // The result is deliberately not needed: a record that could not be opened has empty
        // strings, which match no stored identity.
        ReadDeviceStrings(device);
        YieldElement();
    }
}

bool DeviceAutoSelectUSBSelect(StructDevice& device) {
    if (!OpenForUse(device)) {
        return false;
    }
    QString error;
    // Has to come after the opening and before discovery and claim: the discovery reads the active
    // configuration, and libusb refuses to change the configuration while an interface is claimed.
    if (!LibUSB1::SetConfiguration(device.ptrUSBHandle, ciConfiguration, error)) {
        ErrorPair(QStringLiteral("Die Konfiguration 1 konnte nicht gesetzt werden."), error);
    }
    if (!GetUSBDeviceEndpoint(device)) {
        // Here the device is already open during the discovery, unlike in SelectUSBDevice, so a
        // failure has to close it.
        Close(device.ptrUSBHandle);
        device.ptrUSBHandle = nullptr;
        device.fUSBOpen = false;
        return false;
    }
    // A failed claim needs no cleanup here, because ClaimForUse closes the handle and clears the
    // record itself.
    return ClaimForUse(device);
}

} // namespace ModuleUSBSelect
