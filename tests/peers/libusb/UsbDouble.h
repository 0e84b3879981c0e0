/* Control functions of the libusb test double, and a loader that binds them in a test. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The emulated instruments. Each has vendor USBDOUBLE_VENDOR_ID, device class 0/0, strings
   1 "ZELVO", 2 the product, 3 a serial "ZD2X000001", "ZD2X000002", ... in order of creation,
   configuration 1, and a USBTMC/USB488 interface (0xFE/0x03/0x01) with bulk OUT 0x02, bulk IN
   0x81 and interrupt IN 0x83. Bulk transfers need that interface claimed on an open handle
   (else LIBUSB_ERROR_NOT_FOUND). A DEV_DEP_MSG_OUT (1) or VENDOR_SPECIFIC_OUT (126) with EOM
   completes a command; a known command queues its answer ("*IDN?": "ZELVO,ZDS2102X,<serial>,
   1.04.2\n"; ":DISP:DATA?": the screen block). Each REQUEST (2 or 127) puts the next part of the
   answer into one transfer: bytes 0 to 3 of the request, TransferSize, EOM on the last part,
   the data and alignment. A bulk IN read takes the transfer's next bytes; with nothing to read
   it times out at once (LIBUSB_ERROR_TIMEOUT). A message with a bad tag or size stalls
   (LIBUSB_ERROR_PIPE). GET_CAPABILITIES (0xA1, 7, wIndex = the USBTMC interface) is answered;
   every other control request stalls. */
#define USBDOUBLE_VENDOR_ID 0x5A45

/* Faults on demand. "value" is given per fault; codes are libusb error codes (negative). */
enum usbdouble_fault {
    USBDOUBLE_FAULT_INIT = 0,          /* libusb_init returns value */
    USBDOUBLE_FAULT_DEVICE_LIST,       /* libusb_get_device_list returns value */
    USBDOUBLE_FAULT_DEVICE_DESCRIPTOR, /* libusb_get_device_descriptor returns value */
    USBDOUBLE_FAULT_CONFIG_DESCRIPTOR, /* libusb_get_active_config_descriptor returns value */
    USBDOUBLE_FAULT_OPEN,              /* libusb_open returns value */
    USBDOUBLE_FAULT_SET_CONFIGURATION, /* libusb_set_configuration returns value */
    USBDOUBLE_FAULT_CLAIM,             /* libusb_claim_interface returns value */
    USBDOUBLE_FAULT_RELEASE,           /* libusb_release_interface returns value */
    USBDOUBLE_FAULT_STRING,            /* string descriptors unreadable: returns value */
    USBDOUBLE_FAULT_CONTROL,           /* libusb_control_transfer returns value */
    USBDOUBLE_FAULT_BULK_OUT,          /* a bulk OUT transfer returns value, nothing moved */
    USBDOUBLE_FAULT_BULK_IN,           /* a bulk IN transfer returns value, nothing moved */
    USBDOUBLE_FAULT_SHORT_OUT,         /* a bulk OUT moves only value bytes, returns 0; dropped */
    USBDOUBLE_FAULT_TIMEOUT_IN,        /* a bulk IN moves up to value bytes, then times out */
    USBDOUBLE_FAULT_ZERO_LENGTH_IN,    /* a bulk IN returns a zero-length packet; data stays */
    USBDOUBLE_FAULT_RAW_ANSWER,        /* an answer transfer is sent without USBTMC header */
    USBDOUBLE_FAULT_TRANSFER_SIZE,     /* an answer header announces value as TransferSize */
    USBDOUBLE_FAULT_HEADER_TAG,        /* an answer header carries value as bTag (and inverse) */
    USBDOUBLE_FAULT_COUNT
};

/* One USBTMC/USB488 instrument (index 0), no faults, empty call log. */
void usbdouble_reset(void);

/* Sets a fault: the first "after" calls of its kind pass, then it hits "times" calls
   (0: every later call). Bulk faults count IN or OUT transfers, the three answer faults
   count the answer transfers that requests start. */
void usbdouble_set_fault(int fault, int value, int after, int times);
void usbdouble_clear_faults(void);

/* Devices on the bus. Each add returns the new device's index. */
void usbdouble_clear_devices(void);
int usbdouble_add_instrument(void); /* interface 0 USBTMC: bulk OUT 0x02, IN 0x81, INT 0x83 */
int usbdouble_add_composite(void);  /* interface 0 vendor (two alt settings), 1 USBTMC */
int usbdouble_add_device(void);     /* the instrument's descriptor and strings, no interface */
/* Appends an alternate setting without endpoints to interface interfaceNumber (interfaces up to
   it are created empty); a setting of class 0xFE/0x03 makes it the USBTMC interface. */
void usbdouble_add_setting(int index, uint8_t interfaceNumber, uint8_t alternate,
                           uint8_t interfaceClass, uint8_t interfaceSubClass, uint8_t protocol);
/* Appends an endpoint (address, transfer type 0 to 3) to the last setting of interfaceNumber. */
void usbdouble_add_endpoint(int index, uint8_t interfaceNumber, uint8_t address, uint8_t type);
int usbdouble_device_count(void);
void* usbdouble_device(int index); /* the libusb_device* of the device */
void usbdouble_set_ids(int index, uint16_t idVendor, uint16_t idProduct, uint8_t deviceClass,
                       uint8_t deviceSubClass);
void usbdouble_set_location(int index, uint8_t bus, uint8_t port);
/* text NULL: that string descriptor cannot be read (LIBUSB_ERROR_PIPE). */
void usbdouble_set_string(int index, uint8_t stringIndex, const char* text);

/* Instrument behaviour. Commands are compared ignoring case; a command is also matched by its
   part before the first ";". */
void usbdouble_set_answer(int index, const char* command, const void* data, int length);
/* Answer to command: an IEEE 488.2 block "#<n><length>" holding a 24-bit Windows bitmap of
   the test peers' display picture in width x height, then LF. Default: ":DISP:DATA?" with
   800 x 480 (1,152,054 payload bytes). */
void usbdouble_set_screen(int index, const char* command, int width, int height);
/* Copies the answer to command; returns its full length, -1 when there is none. */
int usbdouble_answer(int index, const char* command, void* buffer, int capacity);
/* Most data bytes one answer transfer carries (default 262144; 0: the request's size). */
void usbdouble_set_transfer_limit(int index, int bytes);
/* Most bytes one bulk IN read delivers (default 0: the reader's buffer size). */
void usbdouble_set_read_limit(int index, int bytes);
/* Pause before each bulk IN read, in milliseconds. */
void usbdouble_set_in_delay(int index, int ms);
/* Answer of GET_CAPABILITIES (default 24 bytes: USBTMC 1.00, USB488 1.00). */
void usbdouble_set_capabilities(int index, const void* data, int length);

/* libusb_get_version's record. */
void usbdouble_set_version(uint16_t major, uint16_t minor, uint16_t micro, uint16_t nano,
                           const char* rc);

/* What happened. usbdouble_calls: every call since the reset, one line each, e.g.
   "libusb_bulk_transfer(handle=1, endpoint=0x81, length=1200012, timeout=5000) = 0 moved=36".
   The text stays valid in the calling thread until its next usbdouble_calls. */
const char* usbdouble_calls(void);
/* Calls of function (NULL: all calls). */
int usbdouble_call_count(const char* function);
/* Bytes moved by call number call (0-based line of usbdouble_calls); returns the full count. */
int usbdouble_call_data(int call, void* buffer, int capacity);
/* Bytes of the n-th bulk OUT transfer (0-based) as the host wrote them; returns the count,
   -1 when there is none. */
int usbdouble_out_message(int n, void* buffer, int capacity);
/* Commands the instruments received, one line each: MsgID, a blank, the command text. */
const char* usbdouble_commands(void);
/* Device lists, configuration descriptors and handles not yet freed or closed. */
int usbdouble_outstanding(void);
/* Forgets the calls, bulk OUT messages and commands recorded so far; devices and handles stay. */
void usbdouble_clear_calls(void);

#ifdef __cplusplus
} /* extern "C" */

#include <dlfcn.h>

/* Every control function, for the loader below. */
#define USBDOUBLE_CONTROL_FUNCTIONS(X)                                                             \
    X(usbdouble_reset)                                                                             \
    X(usbdouble_set_fault)                                                                         \
    X(usbdouble_clear_faults)                                                                      \
    X(usbdouble_clear_devices)                                                                     \
    X(usbdouble_add_instrument)                                                                    \
    X(usbdouble_add_composite)                                                                     \
    X(usbdouble_add_device)                                                                        \
    X(usbdouble_add_setting)                                                                       \
    X(usbdouble_add_endpoint)                                                                      \
    X(usbdouble_device_count)                                                                      \
    X(usbdouble_device)                                                                            \
    X(usbdouble_set_ids)                                                                           \
    X(usbdouble_set_location)                                                                      \
    X(usbdouble_set_string)                                                                        \
    X(usbdouble_set_answer)                                                                        \
    X(usbdouble_set_screen)                                                                        \
    X(usbdouble_answer)                                                                            \
    X(usbdouble_set_transfer_limit)                                                                \
    X(usbdouble_set_read_limit)                                                                    \
    X(usbdouble_set_in_delay)                                                                      \
    X(usbdouble_set_capabilities)                                                                  \
    X(usbdouble_set_version)                                                                       \
    X(usbdouble_calls)                                                                             \
    X(usbdouble_call_count)                                                                        \
    X(usbdouble_call_data)                                                                         \
    X(usbdouble_out_message)                                                                       \
    X(usbdouble_commands)                                                                          \
    X(usbdouble_outstanding)                                                                       \
    X(usbdouble_clear_calls)

/* Test side: loads the double (or one of its variants) by path and binds the control functions. */
struct UsbDoubleApi {
    void* handle = nullptr;
#define USBDOUBLE_MEMBER(name) decltype(&::name) name = nullptr;
    USBDOUBLE_CONTROL_FUNCTIONS(USBDOUBLE_MEMBER)
#undef USBDOUBLE_MEMBER

    /* True when the library was loaded and every control function was found. */
    bool Load(const char* path) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return false;
        }
        bool complete = true;
#define USBDOUBLE_BIND(name)                                                                       \
    name = reinterpret_cast<decltype(name)>(dlsym(handle, #name));                                 \
    complete = complete && name != nullptr;
        USBDOUBLE_CONTROL_FUNCTIONS(USBDOUBLE_BIND)
#undef USBDOUBLE_BIND
        return complete;
    }
};
#endif
