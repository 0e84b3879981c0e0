// The libusb test double for the USB fuzz targets: loaded once, with its instrument opened and
// claimed through the binding.
#pragma once

#include "UsbDouble.h"
#include "UsbDoubleInstrument.h"

#include "config/StructDevice.h"
#include "usb/LibUSB1.h"

#include <QString>

#include <cstdlib>

namespace FuzzUsbDouble {

// The control functions of the double; the binding loads the same library.
inline UsbDoubleApi& Api() {
    static UsbDoubleApi* const api = [] {
        UsbDoubleApi* loaded = UsbDoubleInstrument::Load();
        if (loaded == nullptr) {
            std::abort();
        }
        LibUSB1::SetLibraryFileForTests(QStringLiteral(ZELVO_USBDOUBLE));
        return loaded;
    }();
    return *api;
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
        QString error;
        if (!UsbDoubleInstrument::Open(Api(), device, error)) {
            std::abort();
        }
    }
    Api().usbdouble_clear_faults();
    return device;
}

} // namespace FuzzUsbDouble
