// Discovery of a USB instrument's USBTMC interface and endpoints, shared by the windows.
#pragma once

#include "config/StructDevice.h"

namespace ModuleUSBEndpoint {

// Walks the active configuration of device.ptrUSBDevice (open or not) for the USBTMC interface:
// class and subclass of [USB] InterfaceClass / InterfaceSubClass (defaults 254 and 3) of the
// resource file. Only alternate setting 0 of each interface is looked at, the one the device uses
// after a claim, since the program never selects another. The first interface whose setting has
// a bulk-IN and a bulk-OUT endpoint is taken: iInterfaceNumber, fUSB488 (protocol [USB]
// InterfaceProtocol, default 1) and the four endpoint addresses (0 for a kind the setting lacks)
// all come from that setting. Returns whether one was found; otherwise the record is unchanged
// and the log says why.
bool GetUSBDeviceEndpoint(StructDevice& device);

} // namespace ModuleUSBEndpoint
