// The libusb test double's instruments opened and claimed through the binding: one helper for the
// tests, the fuzz targets and the benchmarks.
#pragma once

#include "UsbDouble.h"

#include "config/StructDevice.h"
#include "usb/LibUSB1.h"

#include <QString>

#include <map>
#include <string>

namespace UsbDoubleInstrument {

// The double's default instrument: interface 0, bulk OUT 0x02, bulk IN 0x81.
inline constexpr qint32 ciInterface = 0;
inline constexpr qint32 ciEndpointBulkOut = 0x02;
inline constexpr qint32 ciEndpointBulkIn = 0x81;

// The control functions of the double (or a variant) at path, loaded once per path; nullptr when
// it cannot be loaded (dlerror() tells why).
inline UsbDoubleApi* Load(const char* path = ZELVO_USBDOUBLE) {
    static std::map<std::string, UsbDoubleApi> loaded;
    UsbDoubleApi& api = loaded[path];
    return api.handle != nullptr || api.Load(path) ? &api : nullptr;
}

// Opens the double's device index and claims interfaceNumber; handle is the open handle (or
// nullptr). False with error when either step fails.
inline bool OpenClaimed(UsbDoubleApi& api, int index, qint32 interfaceNumber, void*& handle,
                        QString& error) {
    handle = nullptr;
    return LibUSB1::OpenDevice(api.usbdouble_device(index), handle, error) &&
           LibUSB1::ClaimInterface(handle, interfaceNumber, error);
}

// The default instrument (device 0) opened and claimed, written into device as the USB record a
// transport takes. False with error when it cannot be opened or claimed.
inline bool Open(UsbDoubleApi& api, StructDevice& device, QString& error) {
    void* handle = nullptr;
    if (!OpenClaimed(api, 0, ciInterface, handle, error)) {
        return false;
    }
    device.fUSB = true;
    device.ptrUSBHandle = handle;
    device.iEndpointBulkOut = ciEndpointBulkOut;
    device.iEndpointBulkIn = ciEndpointBulkIn;
    device.iInterfaceNumber = ciInterface;
    return true;
}

} // namespace UsbDoubleInstrument
