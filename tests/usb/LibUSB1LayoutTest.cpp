// Compile-time check that the binding's records lie in memory as libusb's own structures.
#include "usb/LibUSB1.h"

#include <libusb-1.0/libusb.h>

#include <cstddef>

namespace {

// Compares the binding's records with libusb's structures field by field while compiling, so a
// mismatch stops the build and nothing has to run. The match matters because a library pointer may
// be read as the binding's own record, as the descriptor tests do with a cast. SAME_FIELD checks
// offset and width, and the separate sizeof checks cover the whole structure. Types and signedness
// are not compared. A failure names the field, for example "StructVersion.rc" for the offset and
// "StructVersion.rc width" for the size.
#define SAME_FIELD(ours, theirs, field)                                                            \
    static_assert(offsetof(ours, field) == offsetof(theirs, field), #ours "." #field);             \
    static_assert(sizeof(ours::field) == sizeof(theirs::field), #ours "." #field " width")

using LibUSB1::StructConfigDescriptor;
using LibUSB1::StructDeviceDescriptor;
using LibUSB1::StructEndpointDescriptor;
using LibUSB1::StructInterface;
using LibUSB1::StructInterfaceDescriptor;
using LibUSB1::StructVersion;

// The size check adds what the field checks cannot see, such as a field added at the end of one
// side only.
static_assert(sizeof(StructDeviceDescriptor) == sizeof(libusb_device_descriptor));
SAME_FIELD(StructDeviceDescriptor, libusb_device_descriptor, bLength);
SAME_FIELD(StructDeviceDescriptor, libusb_device_descriptor, bDescriptorType);
// A two-byte field after two single bytes sits at offset 2 without padding. The whole record packs
// this way, which gives 18 bytes, the same as its bLength on the bus.
SAME_FIELD(StructDeviceDescriptor, libusb_device_descriptor, bcdUSB);
SAME_FIELD(StructDeviceDescriptor, libusb_device_descriptor, bDeviceClass);
SAME_FIELD(StructDeviceDescriptor, libusb_device_descriptor, bDeviceSubClass);
SAME_FIELD(StructDeviceDescriptor, libusb_device_descriptor, bDeviceProtocol);
SAME_FIELD(StructDeviceDescriptor, libusb_device_descriptor, bMaxPacketSize0);
SAME_FIELD(StructDeviceDescriptor, libusb_device_descriptor, idVendor);
SAME_FIELD(StructDeviceDescriptor, libusb_device_descriptor, idProduct);
SAME_FIELD(StructDeviceDescriptor, libusb_device_descriptor, bcdDevice);
SAME_FIELD(StructDeviceDescriptor, libusb_device_descriptor, iManufacturer);
SAME_FIELD(StructDeviceDescriptor, libusb_device_descriptor, iProduct);
SAME_FIELD(StructDeviceDescriptor, libusb_device_descriptor, iSerialNumber);
SAME_FIELD(StructDeviceDescriptor, libusb_device_descriptor, bNumConfigurations);

static_assert(sizeof(StructConfigDescriptor) == sizeof(libusb_config_descriptor));
SAME_FIELD(StructConfigDescriptor, libusb_config_descriptor, bLength);
SAME_FIELD(StructConfigDescriptor, libusb_config_descriptor, bDescriptorType);
SAME_FIELD(StructConfigDescriptor, libusb_config_descriptor, wTotalLength);
SAME_FIELD(StructConfigDescriptor, libusb_config_descriptor, bNumInterfaces);
SAME_FIELD(StructConfigDescriptor, libusb_config_descriptor, bConfigurationValue);
SAME_FIELD(StructConfigDescriptor, libusb_config_descriptor, iConfiguration);
SAME_FIELD(StructConfigDescriptor, libusb_config_descriptor, bmAttributes);
SAME_FIELD(StructConfigDescriptor, libusb_config_descriptor, MaxPower);
// From this pointer on the structure is libusb's in-memory form, not the 9 bytes sent by the
// device. The compiler pads up to the pointer's alignment, so the offset differs between 32-bit
// and 64-bit builds and is compared, not written as a number.
SAME_FIELD(StructConfigDescriptor, libusb_config_descriptor, interface);
SAME_FIELD(StructConfigDescriptor, libusb_config_descriptor, extra);
// On a typical 64-bit build this int starts at 32 and the structure is padded to 40. Widening it
// to 8 bytes would leave the size at 40, so only the width check would catch that.
SAME_FIELD(StructConfigDescriptor, libusb_config_descriptor, extra_length);

// Interfaces lie side by side in an array, so the size is also the distance between elements; a
// wrong one would misplace each element after the first.
static_assert(sizeof(StructInterface) == sizeof(libusb_interface));
SAME_FIELD(StructInterface, libusb_interface, altsetting);
// The count is a signed int in libusb, and the macro would not notice a change to unsigned.
SAME_FIELD(StructInterface, libusb_interface, num_altsetting);

static_assert(sizeof(StructInterfaceDescriptor) == sizeof(libusb_interface_descriptor));
SAME_FIELD(StructInterfaceDescriptor, libusb_interface_descriptor, bLength);
SAME_FIELD(StructInterfaceDescriptor, libusb_interface_descriptor, bDescriptorType);
SAME_FIELD(StructInterfaceDescriptor, libusb_interface_descriptor, bInterfaceNumber);
SAME_FIELD(StructInterfaceDescriptor, libusb_interface_descriptor, bAlternateSetting);
SAME_FIELD(StructInterfaceDescriptor, libusb_interface_descriptor, bNumEndpoints);
SAME_FIELD(StructInterfaceDescriptor, libusb_interface_descriptor, bInterfaceClass);
SAME_FIELD(StructInterfaceDescriptor, libusb_interface_descriptor, bInterfaceSubClass);
SAME_FIELD(StructInterfaceDescriptor, libusb_interface_descriptor, bInterfaceProtocol);
SAME_FIELD(StructInterfaceDescriptor, libusb_interface_descriptor, iInterface);
// Nine single-byte fields come before this pointer, so padding precedes it here too.
SAME_FIELD(StructInterfaceDescriptor, libusb_interface_descriptor, endpoint);
SAME_FIELD(StructInterfaceDescriptor, libusb_interface_descriptor, extra);
SAME_FIELD(StructInterfaceDescriptor, libusb_interface_descriptor, extra_length);

// This is larger than the 7 bytes an ordinary endpoint takes on the bus, so bLength must not be
// used to step through the array in memory.
static_assert(sizeof(StructEndpointDescriptor) == sizeof(libusb_endpoint_descriptor));
SAME_FIELD(StructEndpointDescriptor, libusb_endpoint_descriptor, bLength);
SAME_FIELD(StructEndpointDescriptor, libusb_endpoint_descriptor, bDescriptorType);
SAME_FIELD(StructEndpointDescriptor, libusb_endpoint_descriptor, bEndpointAddress);
SAME_FIELD(StructEndpointDescriptor, libusb_endpoint_descriptor, bmAttributes);
SAME_FIELD(StructEndpointDescriptor, libusb_endpoint_descriptor, wMaxPacketSize);
SAME_FIELD(StructEndpointDescriptor, libusb_endpoint_descriptor, bInterval);
// bRefresh and bSynchAddress are used by audio devices only, but they take up space in each
// record, and dropping them could shift what follows.
SAME_FIELD(StructEndpointDescriptor, libusb_endpoint_descriptor, bRefresh);
SAME_FIELD(StructEndpointDescriptor, libusb_endpoint_descriptor, bSynchAddress);
SAME_FIELD(StructEndpointDescriptor, libusb_endpoint_descriptor, extra);
SAME_FIELD(StructEndpointDescriptor, libusb_endpoint_descriptor, extra_length);

static_assert(sizeof(StructVersion) == sizeof(libusb_version));
SAME_FIELD(StructVersion, libusb_version, major);
SAME_FIELD(StructVersion, libusb_version, minor);
SAME_FIELD(StructVersion, libusb_version, micro);
SAME_FIELD(StructVersion, libusb_version, nano);
// The four 16-bit numbers above fill 8 bytes, so this pointer follows them directly.
SAME_FIELD(StructVersion, libusb_version, rc);
SAME_FIELD(StructVersion, libusb_version, describe);

// The binding's own code stays clear of every libusb code.
static_assert(static_cast<int>(LibUSB1::LIBRARY_CALL) < static_cast<int>(LIBUSB_ERROR_OTHER));

} // namespace
