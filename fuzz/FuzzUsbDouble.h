// The libusb test double for the USB fuzz targets: loaded once, with its instrument opened and
// claimed through the binding.
#pragma once

#include "UsbDouble.h"

#include "config/StructDevice.h"
#include "usb/LibUSB1.h"

#include <QString>

#include <cstdlib>

namespace FuzzUsbDouble {

// The double's instrument: interface 0, bulk OUT 0x02, bulk IN 0x81.
inline constexpr qint32 ciEndpointBulkOut = 0x02;
inline constexpr qint32 ciEndpointBulkIn = 0x81;

// The control functions of the double; the binding loads the same library.
inline UsbDoubleApi& Api() {
    static UsbDoubleApi api;
    if (api.handle == nullptr) {
        if (!api.Load(ZELVO_USBDOUBLE)) {
            std::abort();
        }
        LibUSB1::SetLibraryFileForTests(QStringLiteral(ZELVO_USBDOUBLE));
    }
    return api;
}

// Inputs between two resets of the double: a reset builds its default screen answer and clears
// its call log, which grows with every call.
inline constexpr qint32 ciInputsPerReset = 256;

// The double's instrument, opened and claimed, with no faults set. The double is reset (and the
// instrument opened again) on the first call and then every ciInputsPerReset calls; in between,
// each command written clears what an earlier input left pending.
inline const StructDevice& Instrument() {
    static StructDevice device;
    static qint32 inputs = 0;
    if (inputs++ % ciInputsPerReset == 0) {
        Api().usbdouble_reset();
        device = StructDevice();
        device.fUSB = true;
        void* handle = nullptr;
        QString error;
        if (!LibUSB1::OpenDevice(Api().usbdouble_device(0), handle, error) ||
            !LibUSB1::ClaimInterface(handle, 0, error)) {
            std::abort();
        }
        device.ptrUSBHandle = handle;
        device.iEndpointBulkOut = ciEndpointBulkOut;
        device.iEndpointBulkIn = ciEndpointBulkIn;
        device.iInterfaceNumber = 0;
    }
    Api().usbdouble_clear_faults();
    return device;
}

} // namespace FuzzUsbDouble
