// Discovery of a USB instrument's USBTMC interface and endpoints, shared by the windows.
#include "usb/ModuleUSBEndpoint.h"

#include "foundation/ModuleLanguage.h"
#include "foundation/ModuleLog.h"
#include "usb/LibUSB1.h"

#include <QThread>

namespace {

constexpr quint8 kuTransferTypeMask = 3;
constexpr quint8 kuTransferBulk = 2;
constexpr quint8 kuTransferInterrupt = 3;
constexpr quint8 kuDirectionIn = 0x80;

// A [USB] setting of the resource file as a byte (its low 8 bits).
quint8 SettingByte(const char* key, const char* defaultValue) {
    return static_cast<quint8>(ModuleLanguage::ResourceValue(QStringLiteral("USB"),
                                                             QLatin1String(key),
                                                             QLatin1String(defaultValue))
                                   .trimmed()
                                   .toInt());
}

// The endpoints of one alternate setting.
struct StructEndpoints {
    qint32 iInterruptIn = 0;
    qint32 iInterruptOut = 0;
    qint32 iBulkIn = 0;
    qint32 iBulkOut = 0;
};

StructEndpoints ReadEndpoints(const LibUSB1::StructInterfaceDescriptor& setting) {
    StructEndpoints endpoints;
    for (qint32 e = 0; e < setting.bNumEndpoints; e++) {
        LibUSB1::StructEndpointDescriptor endpoint;
        if (!LibUSB1::GetStructEndpointDescriptorFromPtr(LibUSB1::EndpointAt(setting, e),
                                                         endpoint)) {
            ModuleLog::Error(
                QStringLiteral("Der Descriptor zum Endpoint konnte nicht ermittelt werden."));
            continue;
        }
        const bool in = (endpoint.bEndpointAddress & kuDirectionIn) != 0;
        const quint8 type = endpoint.bmAttributes & kuTransferTypeMask;
        if (type == kuTransferInterrupt) {
            (in ? endpoints.iInterruptIn : endpoints.iInterruptOut) = endpoint.bEndpointAddress;
        } else if (type == kuTransferBulk) {
            (in ? endpoints.iBulkIn : endpoints.iBulkOut) = endpoint.bEndpointAddress;
        }
        QThread::yieldCurrentThread();
    }
    return endpoints;
}

} // namespace

namespace ModuleUSBEndpoint {

bool GetUSBDeviceEndpoint(StructDevice& device) {
    const quint8 interfaceClass = SettingByte("InterfaceClass", "254");
    const quint8 interfaceSubClass = SettingByte("InterfaceSubClass", "3");
    const quint8 interfaceProtocol = SettingByte("InterfaceProtocol", "1");
    if (device.ptrUSBDevice == nullptr) {
        ModuleLog::Error(QStringLiteral("Der Zeiger zum Gerät ist Nil."));
        return false;
    }
    LibUSB1::StructConfigDescriptor config;
    void* descriptor = nullptr;
    QString error;
    if (!LibUSB1::GetActiveConfigDescriptor(device.ptrUSBDevice, config, descriptor, false,
                                            error)) {
        ModuleLog::Error(QStringLiteral(
            "Der Descriptor zur aktiven Konfiguration des Geräts konnte nicht ermittelt werden."));
        ModuleLog::Error(error);
        return false;
    }
    bool found = false;
    if (config.interface == nullptr) {
        ModuleLog::Error(
            QStringLiteral("Der Zeiger auf die Interfaces der aktuellen Konfiguration ist Nil."));
    }
    for (qint32 i = 0; config.interface != nullptr && !found && i < config.bNumInterfaces; i++) {
        LibUSB1::StructInterface interfaceRecord;
        if (!LibUSB1::GetStructInterfaceFromPtr(LibUSB1::InterfaceAt(config, i), interfaceRecord)) {
            ModuleLog::Error(QStringLiteral("Der Zeiger auf das Interface ist Nil."));
            continue;
        }
        for (qint32 a = 0; !found && a < interfaceRecord.num_altsetting; a++) {
            LibUSB1::StructInterfaceDescriptor setting;
            if (!LibUSB1::GetStructInterfaceDescriptorFromPtr(
                    LibUSB1::AltSettingAt(interfaceRecord, a), setting)) {
                ModuleLog::Error(
                    QStringLiteral("Der Zeiger auf den Interface Descriptor ist Nil."));
                continue;
            }
            if (setting.bAlternateSetting != 0) {
                continue;
            }
            if (setting.bInterfaceClass != interfaceClass) {
                ModuleLog::Error(
                    QStringLiteral("Das USB-Gerät gehört nicht zur Klasse 'Application'."));
                continue;
            }
            if (setting.bInterfaceSubClass != interfaceSubClass) {
                ModuleLog::Error(
                    QStringLiteral("Das USB-Gerät gehört nicht zur Sub-Klasse 'USBTMC'."));
                continue;
            }
            const StructEndpoints endpoints = ReadEndpoints(setting);
            if (endpoints.iBulkIn == 0 || endpoints.iBulkOut == 0) {
                continue;
            }
            found = true;
            device.iInterfaceNumber = setting.bInterfaceNumber;
            device.fUSB488 = setting.bInterfaceProtocol == interfaceProtocol;
            if (!device.fUSB488) {
                ModuleLog::Write(
                    QStringLiteral("Das USB-Gerät unterstützt nicht das Protokoll 'USB488'."));
            }
            device.iEndpointInterruptIn = endpoints.iInterruptIn;
            device.iEndpointInterruptOut = endpoints.iInterruptOut;
            device.iEndpointBulkIn = endpoints.iBulkIn;
            device.iEndpointBulkOut = endpoints.iBulkOut;
        }
        QThread::yieldCurrentThread();
    }
    error.clear();
    if (!LibUSB1::FreeConfigDescriptor(descriptor, error)) {
        ModuleLog::Error(QStringLiteral("Der Descriptor zur aktiven Konfiguration des Geräts "
                                        "konnte nicht freigegeben werden."));
        ModuleLog::Error(error);
    }
    if (!found) {
        ModuleLog::Error(QStringLiteral("Das USB-Gerät hat kein USBTMC-Interface mit einem "
                                        "Bulk-IN- und einem Bulk-OUT-Endpoint."));
    }
    return found;
}

} // namespace ModuleUSBEndpoint
