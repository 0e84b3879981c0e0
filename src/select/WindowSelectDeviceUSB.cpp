// The device-selection dialog's USB page: the USB search and list, and the USB hand-over.
#include "select/WindowSelectDevice.h"

#include "config/ModuleConfig.h"
#include "config/ModuleWork.h"
#include "foundation/ClassMD5.h"
#include "foundation/ModuleLanguage.h"
#include "foundation/ModuleLog.h"
#include "foundation/ModuleString.h"
#include "select/ModuleSelectDevice.h"
#include "usb/LibUSB1.h"
#include "usb/ModuleUSBEndpoint.h"

#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

namespace {

constexpr qint32 kiUSBColumnIDs = 0;
constexpr qint32 kiUSBColumnProduct = 1;
constexpr qint32 kiUSBColumnManufactur = 2;
constexpr qint32 kiUSBColumnSerialNumber = 3;

// Logs a caller's sentence and the binding's error text as two error lines.
void LogError(const QString& sentence, const QString& error) {
    ModuleLog::Error(sentence);
    ModuleLog::Error(error);
}

// A record's USB string, converted to UTF-8 and trimmed, for the list.
QString Shown(const QByteArray& bytes) {
    return ModuleString::UTF(bytes, true).trimmed();
}

QString ResourceUSB(const char* key, const QString& defaultValue) {
    return ModuleLanguage::ResourceValue(QStringLiteral("USB"), QLatin1String(key), defaultValue);
}

} // namespace

void WindowSelectDevice::btnUSBSearch_Action() {
    btnUSBSearch()->setEnabled(false);
    SearchUSBDevices();
}

void WindowSelectDevice::SearchUSBDevices() {
    lstUSBDevices()->clear();
    ModuleLog::Line();
    ModuleLog::Write(QStringLiteral("Die Suche nach USB-Geräten wurde gestartet."));
    if (!pfIsLibUSBInit) {
        pfIsLibUSBInit = SearchUSBDevicesInit();
    }
    if (pfIsLibUSBInit) {
        SearchUSBDevicesVersion();
        pauUSBDevice.clear();
        if (pptrFreeDeviceList != nullptr) {
            SearchUSBDevicesFreeDeviceList(pptrFreeDeviceList);
            pptrFreeDeviceList = nullptr;
        }
        pfIsUSBDeviceFound = SearchUSBDevicesList(pauUSBDevice, pptrFreeDeviceList);
    }
    if (pfIsUSBDeviceFound) {
        SearchUSBDevicesInfo(pauUSBDevice);
        SearchUSBDevicesAddMD5(pauUSBDevice);
        FillListUSBDevices(pauUSBDevice, true);
    }
    ModuleLog::Write(QStringLiteral("Die Suche nach USB-Geräten wurde beendet."));
    lblUSBDevices()->setText(
        Text(QStringLiteral("lblDevices"), QStringLiteral("Gefundene &Geräte:")) +
        QStringLiteral(" ") + QString::number(lstUSBDevices()->topLevelItemCount()));
    btnUSBSearch()->setEnabled(true);
}

bool WindowSelectDevice::SearchUSBDevicesInit() {
    void* context = nullptr;
    QString error;
    if (!LibUSB1::InitLib(context, false, error)) {
        LogError(QStringLiteral("Die LibUSB1 konnte nicht initialisiert werden."), error);
        return false;
    }
    return true;
}

bool WindowSelectDevice::SearchUSBDevicesVersion() {
    const QString caption =
        Text(QStringLiteral("lblLibUsbVersion"), QStringLiteral("LibUsb-Version:"));
    QString version;
    QString error;
    if (LibUSB1::GetVersion(version, error)) {
        lblLibUsbVersion()->setText(caption + QStringLiteral(" ") + version);
        return true;
    }
    lblLibUsbVersion()->setText(caption + QStringLiteral(" -"));
    LogError(QStringLiteral("Die Version der LibUSB1 konnte nicht ermittelt werden."), error);
    return false;
}

bool WindowSelectDevice::SearchUSBDevicesList(QList<StructDevice>& devices, void*& list) {
    qint32 count = 0;
    QVector<void*> pointers;
    QString error;
    if (!LibUSB1::GetDeviceList(nullptr, count, pointers, list, error)) {
        LogError(QStringLiteral("Fehler beim Ermitteln der Geräteliste."), error);
        count = 0;
        list = nullptr;
    }
    devices = QList<StructDevice>(count);
    for (qint32 i = 0; i < count; i++) {
        StructDevice& device = devices[i];
        device.ptrUSBDevice = pointers[i];
        device.fUSB = true;
        device.iUSBBus = LibUSB1::GetBusNumber(device.ptrUSBDevice);
        device.iUSBPort = LibUSB1::GetPortNumber(device.ptrUSBDevice);
        QThread::yieldCurrentThread();
    }
    for (StructDevice& device : devices) {
        LibUSB1::StructDeviceDescriptor descriptor;
        void* buffer = nullptr;
        error.clear();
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
            LogError(QStringLiteral("Der Device Descriptor konnte nicht ermittelt werden."), error);
        }
        QThread::yieldCurrentThread();
    }
    const qint32 vendor =
        ModuleSelectDevice::SettingNumber(ResourceUSB("VendorID", ModuleConfig::csDefaultVendorID));
    const qint32 deviceClass =
        ModuleSelectDevice::SettingNumber(ResourceUSB("DeviceClass", QStringLiteral("0")));
    const qint32 deviceSubClass =
        ModuleSelectDevice::SettingNumber(ResourceUSB("DeviceSubClass", QStringLiteral("0")));
    qint32 passed = 0;
    for (StructDevice& device : devices) {
        device.fFilterMatch = device.iUSBVendorID == vendor &&
                              device.iUSBDeviceClass == deviceClass &&
                              device.iUSBDeviceSubClass == deviceSubClass;
        passed += device.fFilterMatch ? 1 : 0;
        QThread::yieldCurrentThread();
    }
    for (qsizetype i = devices.size() - 1; i >= 0; i--) {
        if (!devices[i].fFilterMatch) {
            devices.removeAt(i);
        }
        QThread::yieldCurrentThread();
    }
    if (list != nullptr && passed == 0) {
        error.clear();
        if (!LibUSB1::FreeDeviceList(list, true, error)) {
            LogError(QStringLiteral("Fehler beim Freigeben der Geräteliste."), error);
        }
        list = nullptr;
    }
    return passed > 0;
}

bool WindowSelectDevice::IsHeldUSBDevice(const StructDevice& device, bool serialRead) {
    if (serialRead &&
        ModuleWork::DeviceIsSelectedUSB(ModuleString::UTF(device.sUSBSerialNumber(), false))) {
        return true;
    }
    // Also without a readable serial: the main window's own open device is held.
    const StructDevice& current = ModuleWork::puSelectedDevice;
    return current.fUSB && current.fUSBOpen &&
           (current.ptrUSBDevice == device.ptrUSBDevice ||
            (current.iUSBBus == device.iUSBBus && current.iUSBPort == device.iUSBPort &&
             current.iUSBVendorID == device.iUSBVendorID &&
             current.iUSBProductID == device.iUSBProductID));
}

void WindowSelectDevice::SearchUSBDevicesInfo(QList<StructDevice>& devices) {
    for (StructDevice& device : devices) {
        void* handle = nullptr;
        bool opened = false;
        QString error;
        if (device.ptrUSBDevice == nullptr) {
            ModuleLog::Error(
                QStringLiteral("Der Zeiger zum Gerät, welches geöffnet werden sollte, ist Nil."));
        } else if (LibUSB1::OpenDevice(device.ptrUSBDevice, handle, error)) {
            opened = true;
        } else {
            LogError(QStringLiteral("Das Gerät konnte nicht geöffnet werden."), error);
        }
        device.fRemoveFromArray = !opened;
        if (opened) {
            QString text;
            error.clear();
            if (LibUSB1::GetStringDescriptorAscii(handle, device.iUSBIndexManufactur, text,
                                                  error)) {
                device.sUSBManufactur(text);
            } else {
                LogError(
                    QStringLiteral(
                        "Der String-Descriptor zu 'Manufactur' konnte nicht ermittelt werden."),
                    error);
            }
            text.clear();
            error.clear();
            if (LibUSB1::GetStringDescriptorAscii(handle, device.iUSBIndexProduct, text, error)) {
                device.sUSBProduct(text);
            } else {
                LogError(QStringLiteral(
                             "Der String-Descriptor zu 'Product' konnte nicht ermittelt werden."),
                         error);
            }
            text.clear();
            error.clear();
            const bool serialRead = LibUSB1::GetStringDescriptorAscii(
                handle, device.iUSBIndexSerialNumber, text, error);
            if (serialRead) {
                device.sUSBSerialNumber(text);
            } else {
                LogError(
                    QStringLiteral(
                        "Der String-Descriptor zu 'SerialNumber' konnte nicht ermittelt werden."),
                    error);
            }
            device.fRemoveFromArray = IsHeldUSBDevice(device, serialRead);
            error.clear();
            if (!LibUSB1::CloseDevice(handle, error)) {
                LogError(QStringLiteral("Das Gerät konnte nicht geschlossen werden."), error);
            }
        }
        QThread::yieldCurrentThread();
    }
    RemoveDeviceFromArray(devices);
}

void WindowSelectDevice::RemoveDeviceFromArray(QList<StructDevice>& devices) {
    for (qsizetype i = devices.size() - 1; i >= 0; i--) {
        if (devices[i].fRemoveFromArray) {
            devices.removeAt(i);
        }
        QThread::yieldCurrentThread();
    }
}

void WindowSelectDevice::SearchUSBDevicesAddMD5(QList<StructDevice>& devices) {
    for (StructDevice& device : devices) {
        device.sUSBHashMD5(ClassMD5::Calc(device.StringValue(true), false));
        QThread::yieldCurrentThread();
    }
}

void WindowSelectDevice::FillListUSBDevices(const QList<StructDevice>& devices, bool select) {
    QTreeWidget* list = lstUSBDevices();
    qint32 rowToSelect = 0;
    for (const StructDevice& device : devices) {
        const QByteArray hash = device.sUSBHashMD5();
        qint32 equal = -1;
        for (qint32 row = 0; row < list->topLevelItemCount() && equal < 0; row++) {
            // The identity is bytes and is compared as bytes.
            if (list->topLevelItem(row)->data(kiUSBColumnProduct, Qt::UserRole).toByteArray() ==
                hash) {
                equal = row;
            }
            QThread::yieldCurrentThread();
        }
        if (equal >= 0) {
            rowToSelect = equal;
        } else {
            auto* item = new QTreeWidgetItem();
            item->setText(
                kiUSBColumnIDs,
                ModuleString::StringHex(static_cast<quint16>(device.iUSBVendorID), false, false) +
                    QStringLiteral("/") +
                    ModuleString::StringHex(static_cast<quint16>(device.iUSBProductID), false,
                                            false));
            item->setData(kiUSBColumnProduct, Qt::UserRole, hash);
            item->setText(kiUSBColumnProduct, Shown(device.sUSBProduct()));
            item->setText(kiUSBColumnManufactur, Shown(device.sUSBManufactur()));
            item->setText(kiUSBColumnSerialNumber, Shown(device.sUSBSerialNumber()));
            list->addTopLevelItem(item);
            rowToSelect = list->topLevelItemCount() - 1;
        }
        QThread::yieldCurrentThread();
    }
    if (list->topLevelItemCount() > 0) {
        list->setCurrentItem(list->topLevelItem(select ? rowToSelect : 0));
    }
}

void WindowSelectDevice::SearchUSBDevicesFreeDeviceList(void* list) {
    QString error;
    if (!LibUSB1::FreeDeviceList(list, true, error)) {
        LogError(QStringLiteral("Die Geräteliste konnte nicht freigegeben werden."), error);
    }
}

bool WindowSelectDevice::SearchUSBDevicesExit() {
    QString error;
    if (!LibUSB1::ExitLib(nullptr, error)) {
        LogError(QStringLiteral("Die LibUSB1 konnte nicht geschlossen werden."), error);
        return false;
    }
    return true;
}

void WindowSelectDevice::ReleaseUSBSearch() {
    if (pfIsUSBDeviceFound && pptrFreeDeviceList != nullptr) {
        SearchUSBDevicesFreeDeviceList(pptrFreeDeviceList);
        pptrFreeDeviceList = nullptr;
    }
    pauUSBDevice.clear();
    if (pfIsLibUSBInit) {
        SearchUSBDevicesExit();
        pfIsLibUSBInit = false;
    }
}

void WindowSelectDevice::lstUSBDevices_DoubleClick() {
    SelectUSBDevice();
}

bool WindowSelectDevice::lstUSBDevices_KeyDown(const QString& key) {
    if (IsEnterKey(key) && SelectedRow(lstUSBDevices()) >= 0) {
        SelectUSBDevice();
        return true;
    }
    return false;
}

void WindowSelectDevice::SelectUSBDevice() {
    const qint32 row = SelectedRow(lstUSBDevices());
    if (row < 0) {
        return;
    }
    const QByteArray hash =
        lstUSBDevices()->topLevelItem(row)->data(kiUSBColumnProduct, Qt::UserRole).toByteArray();
    qsizetype index = -1;
    for (qsizetype i = 0; i < pauUSBDevice.size() && index < 0; i++) {
        if (pauUSBDevice[i].sUSBHashMD5() == hash) {
            index = i;
        }
    }
    // Nothing is opened for a dialog without a callback.
    if (index < 0 || !pdelNewDeviceSelected) {
        return;
    }
    // A device without a usable USBTMC interface is never claimed nor handed over; the
    // discovery needs only the device, so nothing has been released or opened yet.
    StructDevice device = pauUSBDevice[index];
    if (!ModuleUSBEndpoint::GetUSBDeviceEndpoint(device)) {
        return;
    }
    if (!CloseSelectedUSBDevice()) {
        return;
    }
    void* handle = nullptr;
    QString error;
    if (LibUSB1::OpenDevice(device.ptrUSBDevice, handle, error)) {
        device.ptrUSBHandle = handle;
        device.fUSBOpen = true;
        error.clear();
        if (!LibUSB1::ClaimInterface(handle, device.iInterfaceNumber, error)) {
            LogError(QStringLiteral("Das USB-Interface konnte nicht reserviert werden."), error);
            // An unclaimed device is of no use: its handle is closed again.
            error.clear();
            if (!LibUSB1::CloseDevice(handle, error)) {
                LogError(QStringLiteral("Das Gerät konnte nicht geschlossen werden."), error);
            }
            device.ptrUSBHandle = nullptr;
            device.fUSBOpen = false;
        }
    } else {
        LogError(QStringLiteral("Das Gerät konnte nicht geöffnet werden."), error);
        device.ptrUSBHandle = nullptr;
        device.fUSBOpen = false;
    }
    pauUSBDevice[index].ptrUSBHandle = device.ptrUSBHandle;
    pauUSBDevice[index].fUSBOpen = device.fUSBOpen;
    HandOver(device);
}
