// Run-time binding of libusb-1.0: entry routines looked up by name, Boolean wrappers, error texts.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstddef>

namespace LibUSB1 {

// libusb's error codes pass through unnamed; the binding adds one code of its own.
enum EnumError : qint32 {
    LIBRARY_CALL = -100, // the library file or the function cannot be loaded
};

// The library file that is loaded: the system's libusb-1.0 by its soname.
inline constexpr const char* ksLibraryFileDefault = "libusb-1.0.so.0";

// libusb's version record.
struct StructVersion {
    quint16 major;
    quint16 minor;
    quint16 micro;
    quint16 nano;
    const char* rc;
    const char* describe;
};

// Copies of libusb's descriptor structures, field for field.
struct StructDeviceDescriptor {
    quint8 bLength = 0;
    quint8 bDescriptorType = 0;
    quint16 bcdUSB = 0;
    quint8 bDeviceClass = 0;
    quint8 bDeviceSubClass = 0;
    quint8 bDeviceProtocol = 0;
    quint8 bMaxPacketSize0 = 0;
    quint16 idVendor = 0;
    quint16 idProduct = 0;
    quint16 bcdDevice = 0;
    quint8 iManufacturer = 0;
    quint8 iProduct = 0;
    quint8 iSerialNumber = 0;
    quint8 bNumConfigurations = 0;
};

struct StructConfigDescriptor {
    quint8 bLength = 0;
    quint8 bDescriptorType = 0;
    quint16 wTotalLength = 0;
    quint8 bNumInterfaces = 0;
    quint8 bConfigurationValue = 0;
    quint8 iConfiguration = 0;
    quint8 bmAttributes = 0;
    quint8 MaxPower = 0;
    const void* interface = nullptr; // bNumInterfaces records of the StructInterface form
    const void* extra = nullptr;
    qint32 extra_length = 0;
};

struct StructInterface {
    const void* altsetting =
        nullptr; // num_altsetting records of the StructInterfaceDescriptor form
    qint32 num_altsetting = 0;
};

struct StructInterfaceDescriptor {
    quint8 bLength = 0;
    quint8 bDescriptorType = 0;
    quint8 bInterfaceNumber = 0;
    quint8 bAlternateSetting = 0;
    quint8 bNumEndpoints = 0;
    quint8 bInterfaceClass = 0;
    quint8 bInterfaceSubClass = 0;
    quint8 bInterfaceProtocol = 0;
    quint8 iInterface = 0;
    const void* endpoint = nullptr; // bNumEndpoints records of the StructEndpointDescriptor form
    const void* extra = nullptr;
    qint32 extra_length = 0;
};

struct StructEndpointDescriptor {
    quint8 bLength = 0;
    quint8 bDescriptorType = 0;
    quint8 bEndpointAddress = 0;
    quint8 bmAttributes = 0;
    quint16 wMaxPacketSize = 0;
    quint8 bInterval = 0;
    quint8 bRefresh = 0;
    quint8 bSynchAddress = 0;
    const void* extra = nullptr;
    qint32 extra_length = 0;
};

// The library file currently in use, and its unloading at shut-down (when no thread uses it).
QString LibraryFile();
void UnloadLibrary();
// Test-only: unloads the library and uses another file from now on.
void SetLibraryFileForTests(const QString& file);

// Entry routines: each looks its function up by name and calls it, or writes a debug line and
// returns its fallback value when the library or the function is missing.
qint32 LibUsbInit(void** context);
qint32 LibUsbExit(void* context);
qint32 LibUsbGetDeviceList(void* context, void*** list);
qint32 LibUsbFreeDeviceList(void** list, qint32 unrefDevices);
qint32 LibUsbGetDeviceDescriptor(void* device, void* buffer);
qint32 LibUsbGetActiveConfigDescriptor(void* device, void** descriptor);
qint32 LibUsbFreeConfigDescriptor(void* descriptor);
quint8 LibUsbGetBusNumber(void* device);
quint8 LibUsbGetPortNumber(void* device);
qint32 LibUsbOpen(void* device, void** handle);
qint32 LibUsbClose(void* handle);
qint32 LibUsbSetConfiguration(void* handle, qint32 configuration);
qint32 LibUsbClaimInterface(void* handle, qint32 interfaceNumber);
qint32 LibUsbReleaseInterface(void* handle, qint32 interfaceNumber);
qint32 LibUsbGetStringDescriptorAscii(void* handle, quint8 index, unsigned char* buffer,
                                      qint32 length);
qint32 LibUsbControlTransfer(void* handle, quint8 requestType, quint8 request, quint16 value,
                             quint16 index, unsigned char* buffer, quint16 length,
                             quint32 timeoutMs);
qint32 LibUsbBulkTransfer(void* handle, quint8 endpoint, unsigned char* buffer, qint32 length,
                          qint32* transferred, quint32 timeoutMs);
const StructVersion* LibUsbGetVersion();
QByteArray LibUsbErrorName(qint32 code);
QByteArray LibUsbStrError(qint32 code);

// Wrappers: True on success; on failure False and the error text.
bool InitLib(void*& context, bool ownContext, QString& error);
bool ExitLib(void* context, QString& error);
bool GetVersion(QString& version, QString& error);
bool OpenDevice(void* device, void*& handle, QString& error);
bool CloseDevice(void* handle, QString& error);
bool SetConfiguration(void* handle, qint32 configuration, QString& error);
bool ClaimInterface(void* handle, qint32 interfaceNumber, QString& error);
bool ReleaseInterface(void* handle, qint32 interfaceNumber, QString& error);
bool GetStringDescriptorAscii(void* handle, qint32 index, QString& text, QString& error);
bool ControlTransfer(void* handle, qint32 requestType, qint32 request, qint32 value, qint32 index,
                     QByteArray& data, qint32 timeoutMs, qint32& transferred, QString& error);
bool BulkTransfer(void* handle, qint32 endpoint, QByteArray& data, qint32& transferred,
                  qint32 timeoutMs, QString& error);

// Device list and descriptors.
bool GetDeviceList(void* context, qint32& count, QVector<void*>& devices, void*& list,
                   QString& error);
bool FreeDeviceList(void* list, bool unrefDevices, QString& error);
bool GetDeviceDescriptor(void* device, StructDeviceDescriptor& record, void*& buffer,
                         QString& error);
bool GetActiveConfigDescriptor(void* device, StructConfigDescriptor& record, void*& descriptor,
                               bool freeAtOnce, QString& error);
bool FreeConfigDescriptor(void* descriptor, QString& error);
bool GetStructInterfaceFromPtr(const void* address, StructInterface& record);
bool GetStructInterfaceDescriptorFromPtr(const void* address, StructInterfaceDescriptor& record);
bool GetStructEndpointDescriptorFromPtr(const void* address, StructEndpointDescriptor& record);
qint32 GetBusNumber(void* device);
qint32 GetPortNumber(void* device);

// Element addresses inside a configuration, null for an index outside the record's count.
const void* InterfaceAt(const StructConfigDescriptor& config, qint32 index);
const void* AltSettingAt(const StructInterface& interfaceRecord, qint32 index);
const void* EndpointAt(const StructInterfaceDescriptor& setting, qint32 index);

// Error texts.
QString ErrorName(qint32 code);
QString ErrorDescription(qint32 code);

} // namespace LibUSB1
