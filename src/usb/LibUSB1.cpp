// Run-time binding of libusb-1.0: entry routines looked up by name, Boolean wrappers, error texts.
#include "usb/LibUSB1.h"

#include "foundation/ClassDebug.h"

#include <dlfcn.h>
#include <libusb-1.0/libusb.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace LibUSB1 {

namespace {

const QString ksNullDevice = QStringLiteral("Der übergebene Zeiger zum Gerät ist Nil.");
const QString ksNullHandle = QStringLiteral("Das übergebene Handle zum Gerät ist Nil.");
const QString ksNullList = QStringLiteral("Der übergebene Zeiger zur Geräteliste ist Nil.");
const QString ksNullBuffer = QStringLiteral("Der übergebene Datenpuffer ist Nil.");

// Size of the buffer a string descriptor is read into.
constexpr qint32 kiStringBufferSize = 256;
// Longest text taken from the library (error names, descriptions, release-candidate text).
constexpr qsizetype kiMaxLibraryText = 1024;

// The loaded library, opened on first use and kept until it is unloaded.
struct StructLibrary {
    std::mutex mutex;
    QString psFile = QString::fromLatin1(ksLibraryFileDefault);
    void* phHandle = nullptr;
};

StructLibrary& Library() {
    static StructLibrary library;
    return library;
}

// Address of function in the library, or null after writing the debug line of routine.
void* Lookup(const char* routine, const char* function) {
    StructLibrary& library = Library();
    void* symbol = nullptr;
    QString file;
    {
        std::lock_guard<std::mutex> lock(library.mutex);
        file = library.psFile;
        if (library.phHandle == nullptr) {
            library.phHandle = dlopen(file.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        }
        if (library.phHandle != nullptr) {
            symbol = dlsym(library.phHandle, function);
        }
    }
    if (symbol == nullptr) {
        ClassDebug::DebugOut(QStringLiteral("LibUSB1.") + QLatin1String(routine) +
                                 QStringLiteral(": Die Funktion >") + QLatin1String(function) +
                                 QStringLiteral("< in >") + file +
                                 QStringLiteral("< ist nicht vorhanden."),
                             EnumDebug::Err, 0);
    }
    return symbol;
}

template <typename Function> Function* Find(const char* routine, const char* function) {
    return reinterpret_cast<Function*>(Lookup(routine, function));
}

// A zero-terminated library text, read no further than kiMaxLibraryText bytes.
QByteArray LibraryText(const char* text) {
    if (text == nullptr) {
        return QByteArray();
    }
    return QByteArray(text, static_cast<qsizetype>(qstrnlen(text, kiMaxLibraryText)));
}

bool Fail(qint32 code, QString& error) {
    error = ErrorDescription(code);
    return false;
}

// True for a result of 0; else the code's description in error.
bool Succeeded(qint32 code, QString& error) {
    return code == 0 || Fail(code, error);
}

// A refused argument: the reason in error, no library call.
bool Refuse(const QString& reason, QString& error) {
    error = reason;
    return false;
}

} // namespace

QString LibraryFile() {
    std::lock_guard<std::mutex> lock(Library().mutex);
    return Library().psFile;
}

void UnloadLibrary() {
    StructLibrary& library = Library();
    std::lock_guard<std::mutex> lock(library.mutex);
    if (library.phHandle != nullptr) {
        dlclose(library.phHandle);
        library.phHandle = nullptr;
    }
}

void SetLibraryFileForTests(const QString& file) {
    UnloadLibrary();
    std::lock_guard<std::mutex> lock(Library().mutex);
    Library().psFile = file;
}

// Entry routines. Each function is called through a pointer of its own libusb type.

qint32 LibUsbInit(void** context) {
    auto* function = Find<decltype(libusb_init)>("LibUsbInit", "libusb_init");
    return function != nullptr ? function(reinterpret_cast<libusb_context**>(context))
                               : LIBRARY_CALL;
}

qint32 LibUsbExit(void* context) {
    auto* function = Find<decltype(libusb_exit)>("LibUsbExit", "libusb_exit");
    if (function == nullptr) {
        return LIBRARY_CALL;
    }
    function(static_cast<libusb_context*>(context));
    return 0;
}

qint32 LibUsbGetDeviceList(void* context, void*** list) {
    auto* function =
        Find<decltype(libusb_get_device_list)>("LibUsbGetDeviceList", "libusb_get_device_list");
    return function != nullptr
               ? static_cast<qint32>(function(static_cast<libusb_context*>(context),
                                              reinterpret_cast<libusb_device***>(list)))
               : LIBRARY_CALL;
}

qint32 LibUsbFreeDeviceList(void** list, qint32 unrefDevices) {
    auto* function =
        Find<decltype(libusb_free_device_list)>("LibUsbFreeDeviceList", "libusb_free_device_list");
    if (function == nullptr) {
        return LIBRARY_CALL;
    }
    function(reinterpret_cast<libusb_device**>(list), unrefDevices);
    return 0;
}

qint32 LibUsbGetDeviceDescriptor(void* device, void* buffer) {
    auto* function = Find<decltype(libusb_get_device_descriptor)>("LibUsbGetDeviceDescriptor",
                                                                  "libusb_get_device_descriptor");
    return function != nullptr ? function(static_cast<libusb_device*>(device),
                                          static_cast<libusb_device_descriptor*>(buffer))
                               : LIBRARY_CALL;
}

qint32 LibUsbGetActiveConfigDescriptor(void* device, void** descriptor) {
    auto* function = Find<decltype(libusb_get_active_config_descriptor)>(
        "LibUsbGetActiveConfigDescriptor", "libusb_get_active_config_descriptor");
    return function != nullptr ? function(static_cast<libusb_device*>(device),
                                          reinterpret_cast<libusb_config_descriptor**>(descriptor))
                               : LIBRARY_CALL;
}

qint32 LibUsbFreeConfigDescriptor(void* descriptor) {
    auto* function = Find<decltype(libusb_free_config_descriptor)>("LibUsbFreeConfigDescriptor",
                                                                   "libusb_free_config_descriptor");
    if (function == nullptr) {
        return LIBRARY_CALL;
    }
    function(static_cast<libusb_config_descriptor*>(descriptor));
    return 0;
}

quint8 LibUsbGetBusNumber(void* device) {
    auto* function =
        Find<decltype(libusb_get_bus_number)>("LibUsbGetBusNumber", "libusb_get_bus_number");
    return function != nullptr ? function(static_cast<libusb_device*>(device)) : 0;
}

quint8 LibUsbGetPortNumber(void* device) {
    auto* function =
        Find<decltype(libusb_get_port_number)>("LibUsbGetPortNumber", "libusb_get_port_number");
    return function != nullptr ? function(static_cast<libusb_device*>(device)) : 0;
}

qint32 LibUsbOpen(void* device, void** handle) {
    auto* function = Find<decltype(libusb_open)>("LibUsbOpen", "libusb_open");
    return function != nullptr ? function(static_cast<libusb_device*>(device),
                                          reinterpret_cast<libusb_device_handle**>(handle))
                               : LIBRARY_CALL;
}

qint32 LibUsbClose(void* handle) {
    auto* function = Find<decltype(libusb_close)>("LibUsbClose", "libusb_close");
    if (function == nullptr) {
        return LIBRARY_CALL;
    }
    function(static_cast<libusb_device_handle*>(handle));
    return 0;
}

qint32 LibUsbSetConfiguration(void* handle, qint32 configuration) {
    auto* function = Find<decltype(libusb_set_configuration)>("LibUsbSetConfiguration",
                                                              "libusb_set_configuration");
    return function != nullptr ? function(static_cast<libusb_device_handle*>(handle), configuration)
                               : LIBRARY_CALL;
}

qint32 LibUsbClaimInterface(void* handle, qint32 interfaceNumber) {
    auto* function =
        Find<decltype(libusb_claim_interface)>("LibUsbClaimInterface", "libusb_claim_interface");
    return function != nullptr
               ? function(static_cast<libusb_device_handle*>(handle), interfaceNumber)
               : LIBRARY_CALL;
}

qint32 LibUsbReleaseInterface(void* handle, qint32 interfaceNumber) {
    auto* function = Find<decltype(libusb_release_interface)>("LibUsbReleaseInterface",
                                                              "libusb_release_interface");
    return function != nullptr
               ? function(static_cast<libusb_device_handle*>(handle), interfaceNumber)
               : LIBRARY_CALL;
}

qint32 LibUsbGetStringDescriptorAscii(void* handle, quint8 index, unsigned char* buffer,
                                      qint32 length) {
    auto* function = Find<decltype(libusb_get_string_descriptor_ascii)>(
        "LibUsbGetStringDescriptorAscii", "libusb_get_string_descriptor_ascii");
    return function != nullptr
               ? function(static_cast<libusb_device_handle*>(handle), index, buffer, length)
               : LIBRARY_CALL;
}

qint32 LibUsbControlTransfer(void* handle, quint8 requestType, quint8 request, quint16 value,
                             quint16 index, unsigned char* buffer, quint16 length,
                             quint32 timeoutMs) {
    auto* function =
        Find<decltype(libusb_control_transfer)>("LibUsbControlTransfer", "libusb_control_transfer");
    return function != nullptr ? function(static_cast<libusb_device_handle*>(handle), requestType,
                                          request, value, index, buffer, length, timeoutMs)
                               : LIBRARY_CALL;
}

qint32 LibUsbBulkTransfer(void* handle, quint8 endpoint, unsigned char* buffer, qint32 length,
                          qint32* transferred, quint32 timeoutMs) {
    auto* function =
        Find<decltype(libusb_bulk_transfer)>("LibUsbBulkTransfer", "libusb_bulk_transfer");
    return function != nullptr ? function(static_cast<libusb_device_handle*>(handle), endpoint,
                                          buffer, length, transferred, timeoutMs)
                               : LIBRARY_CALL;
}

const StructVersion* LibUsbGetVersion() {
    auto* function = Find<decltype(libusb_get_version)>("LibUsbGetVersion", "libusb_get_version");
    return function != nullptr ? reinterpret_cast<const StructVersion*>(function()) : nullptr;
}

QByteArray LibUsbErrorName(qint32 code) {
    auto* function = Find<decltype(libusb_error_name)>("LibUsbErrorName", "libusb_error_name");
    return function != nullptr ? LibraryText(function(code))
                               : ErrorDescription(LIBRARY_CALL).toUtf8();
}

QByteArray LibUsbStrError(qint32 code) {
    auto* function = Find<decltype(libusb_strerror)>("LibUsbStrError", "libusb_strerror");
    return function != nullptr ? LibraryText(function(code))
                               : ErrorDescription(LIBRARY_CALL).toUtf8();
}

// Wrappers.

bool InitLib(void*& context, bool ownContext, QString& error) {
    void* slot = nullptr;
    const qint32 code = LibUsbInit(ownContext ? &slot : nullptr);
    if (code != 0) {
        return Fail(code, error);
    }
    if (ownContext) {
        context = slot;
    }
    return true;
}

bool ExitLib(void* context, QString& error) {
    return Succeeded(LibUsbExit(context), error);
}

bool GetVersion(QString& version, QString& error) {
    const StructVersion* record = LibUsbGetVersion();
    if (record == nullptr) {
        version.clear();
        return Fail(LIBRARY_CALL, error);
    }
    version = QStringLiteral("%1.%2.%3.%4")
                  .arg(record->major)
                  .arg(record->minor)
                  .arg(record->micro)
                  .arg(record->nano) +
              QString::fromLatin1(LibraryText(record->rc)).trimmed();
    return true;
}

bool OpenDevice(void* device, void*& handle, QString& error) {
    if (device == nullptr) {
        handle = nullptr;
        return Refuse(ksNullDevice, error);
    }
    void* slot = nullptr;
    const qint32 code = LibUsbOpen(device, &slot);
    if (code != 0) {
        handle = nullptr;
        return Fail(code, error);
    }
    handle = slot;
    return true;
}

bool CloseDevice(void* handle, QString& error) {
    return Succeeded(LibUsbClose(handle), error);
}

bool SetConfiguration(void* handle, qint32 configuration, QString& error) {
    return handle == nullptr ? Refuse(ksNullHandle, error)
                             : Succeeded(LibUsbSetConfiguration(handle, configuration), error);
}

bool ClaimInterface(void* handle, qint32 interfaceNumber, QString& error) {
    return handle == nullptr ? Refuse(ksNullHandle, error)
                             : Succeeded(LibUsbClaimInterface(handle, interfaceNumber), error);
}

bool ReleaseInterface(void* handle, qint32 interfaceNumber, QString& error) {
    return handle == nullptr ? Refuse(ksNullHandle, error)
                             : Succeeded(LibUsbReleaseInterface(handle, interfaceNumber), error);
}

bool GetStringDescriptorAscii(void* handle, qint32 index, QString& text, QString& error) {
    if (handle == nullptr) {
        return Refuse(ksNullHandle, error);
    }
    unsigned char buffer[kiStringBufferSize] = {};
    const qint32 result = LibUsbGetStringDescriptorAscii(handle, static_cast<quint8>(index & 0xFF),
                                                         buffer, kiStringBufferSize);
    if (result < 0) {
        return Fail(result, error);
    }
    // The text ends at its terminator, at the reported length or at the buffer's end.
    const char* chars = reinterpret_cast<const char*>(buffer);
    const qint32 bound = std::min(result, kiStringBufferSize);
    text = QString::fromLatin1(chars, static_cast<qsizetype>(qstrnlen(chars, bound)));
    return true;
}

bool ControlTransfer(void* handle, qint32 requestType, qint32 request, qint32 value, qint32 index,
                     QByteArray& data, qint32 timeoutMs, qint32& transferred, QString& error) {
    if (handle == nullptr) {
        return Refuse(ksNullHandle, error);
    }
    if (data.isNull()) {
        transferred = 0;
        return Refuse(ksNullBuffer, error);
    }
    const quint16 length = static_cast<quint16>(data.size() & 0xFFFF);
    const qint32 result = LibUsbControlTransfer(
        handle, static_cast<quint8>(requestType & 0xFF), static_cast<quint8>(request & 0xFF),
        static_cast<quint16>(value & 0xFFFF), static_cast<quint16>(index & 0xFFFF),
        reinterpret_cast<unsigned char*>(data.data()), length, static_cast<quint32>(timeoutMs));
    if (result < 0) {
        transferred = 0;
        return Fail(result, error);
    }
    transferred = std::min<qint32>(result, length);
    return true;
}

bool BulkTransfer(void* handle, qint32 endpoint, QByteArray& data, qint32& transferred,
                  qint32 timeoutMs, QString& error) {
    if (handle == nullptr) {
        return Refuse(ksNullHandle, error);
    }
    if (data.isNull()) {
        transferred = 0;
        return Refuse(ksNullBuffer, error);
    }
    const qint32 length = static_cast<qint32>(data.size());
    qint32 moved = 0;
    const qint32 code = LibUsbBulkTransfer(handle, static_cast<quint8>(endpoint & 0xFF),
                                           reinterpret_cast<unsigned char*>(data.data()), length,
                                           &moved, static_cast<quint32>(timeoutMs));
    // The count comes from the library; it never names more bytes than the buffer holds.
    transferred = std::clamp(moved, 0, length);
    return Succeeded(code, error);
}

// Device list and descriptors.

bool GetDeviceList(void* context, qint32& count, QVector<void*>& devices, void*& list,
                   QString& error) {
    void** raw = nullptr;
    const qint32 n = LibUsbGetDeviceList(context, &raw);
    if (n < 1) {
        if (n == 0 && raw != nullptr) {
            LibUsbFreeDeviceList(raw, 1);
        }
        count = 0;
        list = nullptr;
        return Fail(n, error);
    }
    count = n;
    list = raw;
    devices.resize(n);
    for (qint32 i = 0; i < n; ++i) {
        devices[i] = raw[i];
    }
    return true;
}

bool FreeDeviceList(void* list, bool unrefDevices, QString& error) {
    if (list == nullptr) {
        return Refuse(ksNullList, error);
    }
    return Succeeded(LibUsbFreeDeviceList(static_cast<void**>(list), unrefDevices ? 1 : 0), error);
}

bool GetDeviceDescriptor(void* device, StructDeviceDescriptor& record, void*& buffer,
                         QString& error) {
    if (device == nullptr) {
        return Refuse(ksNullDevice, error);
    }
    StructDeviceDescriptor read;
    const qint32 code = LibUsbGetDeviceDescriptor(device, &read);
    if (code != 0) {
        buffer = nullptr;
        return Fail(code, error);
    }
    record = read;
    // The descriptor now lives in the caller's record; no address of a temporary is handed out.
    buffer = &record;
    return true;
}

bool GetActiveConfigDescriptor(void* device, StructConfigDescriptor& record, void*& descriptor,
                               bool freeAtOnce, QString& error) {
    if (device == nullptr) {
        descriptor = nullptr;
        return Refuse(ksNullDevice, error);
    }
    void* slot = nullptr;
    const qint32 code = LibUsbGetActiveConfigDescriptor(device, &slot);
    if (code != 0) {
        descriptor = nullptr;
        return Fail(code, error);
    }
    descriptor = slot;
    std::memcpy(static_cast<void*>(&record), slot, sizeof(StructConfigDescriptor));
    if (freeAtOnce) {
        QString freeError;
        if (FreeConfigDescriptor(slot, freeError)) {
            // Released: only the numbers stay valid, so no address into freed memory remains.
            descriptor = nullptr;
            record.interface = nullptr;
            record.extra = nullptr;
        } else {
            error = QStringLiteral("FreeConfigDescriptor: ") + freeError;
        }
    }
    return true;
}

bool FreeConfigDescriptor(void* descriptor, QString& error) {
    if (descriptor == nullptr) {
        return false;
    }
    return Succeeded(LibUsbFreeConfigDescriptor(descriptor), error);
}

bool GetStructInterfaceFromPtr(const void* address, StructInterface& record) {
    if (address == nullptr) {
        return false;
    }
    std::memcpy(static_cast<void*>(&record), address, sizeof(StructInterface));
    return true;
}

bool GetStructInterfaceDescriptorFromPtr(const void* address, StructInterfaceDescriptor& record) {
    if (address == nullptr) {
        return false;
    }
    std::memcpy(static_cast<void*>(&record), address, sizeof(StructInterfaceDescriptor));
    return true;
}

bool GetStructEndpointDescriptorFromPtr(const void* address, StructEndpointDescriptor& record) {
    if (address == nullptr) {
        return false;
    }
    std::memcpy(static_cast<void*>(&record), address, sizeof(StructEndpointDescriptor));
    return true;
}

qint32 GetBusNumber(void* device) {
    return device != nullptr ? LibUsbGetBusNumber(device) : 0;
}

qint32 GetPortNumber(void* device) {
    return device != nullptr ? LibUsbGetPortNumber(device) : 0;
}

namespace {

// Address of element index of an array of count records of size bytes, null outside it.
const void* Element(const void* array, qint32 count, qint32 index, size_t size) {
    if (array == nullptr || index < 0 || index >= count) {
        return nullptr;
    }
    return static_cast<const char*>(array) + static_cast<size_t>(index) * size;
}

} // namespace

const void* InterfaceAt(const StructConfigDescriptor& config, qint32 index) {
    return Element(config.interface, config.bNumInterfaces, index, sizeof(StructInterface));
}

const void* AltSettingAt(const StructInterface& interfaceRecord, qint32 index) {
    return Element(interfaceRecord.altsetting, interfaceRecord.num_altsetting, index,
                   sizeof(StructInterfaceDescriptor));
}

const void* EndpointAt(const StructInterfaceDescriptor& setting, qint32 index) {
    return Element(setting.endpoint, setting.bNumEndpoints, index,
                   sizeof(StructEndpointDescriptor));
}

// Error texts.

QString ErrorName(qint32 code) {
    if (code == LIBRARY_CALL) {
        return QStringLiteral("LIBRARY_CALL");
    }
    return QString::fromUtf8(LibUsbErrorName(code));
}

QString ErrorDescription(qint32 code) {
    const QString description =
        code == LIBRARY_CALL
            ? QStringLiteral("Function call not implemented or LibUSB-1.0 Library '") +
                  LibraryFile() + QStringLiteral("' not found.")
            : QString::fromUtf8(LibUsbStrError(code));
    return QStringLiteral("(") + QString::number(code) + QStringLiteral(") ") + ErrorName(code) +
           QStringLiteral(" - ") + description;
}

} // namespace LibUSB1
