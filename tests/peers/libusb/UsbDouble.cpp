// libusb test double: the libusb-1.0 functions of the binding over emulated USBTMC instruments.
#include "UsbDouble.h"

#include "ModuleScreenPicture.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#define USBDOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

// libusb.h only declares this type and the two below, so the double is free to define their
// contents. The context carries nothing, as the whole state sits in State.
struct libusb_context {
    int piUnused;
};

// Embedded in Device; the address of that member is what callers get as their device pointer.
// piIndex is the position in paDevices and appears in the call log as the device number.
struct libusb_device {
    int piIndex;
};

// piNumber counts opens from 1 after each reset, so log lines can tell handles apart; 0 stands for
// null or a failed open. Closing clears pfOpen and the claims but keeps the object.
struct libusb_device_handle {
    int piNumber;
    libusb_device* poDevice;
    bool pfOpen;
    std::set<int> paiClaimed;
};

namespace {

constexpr uint8_t kiUSBTMCClass = 0xFE;
constexpr uint8_t kiUSBTMCSubClass = 0x03;
constexpr uint8_t kiUSB488Protocol = 0x01;
constexpr uint8_t kiEndpointBulkOut = 0x02;
constexpr uint8_t kiEndpointBulkIn = 0x81;
constexpr uint8_t kiEndpointInterruptIn = 0x83;
// Caps the answer bytes per IN transfer unless a test sets another limit. The 800 x 480 screen
// answer holds more than 1152000 bytes of pixels and so takes 5 transfers.
constexpr int kiDefaultTransferLimit = 262144;
constexpr int kiHeaderSize = 12;

// One alternate setting of an interface with its endpoints.
struct Setting {
    libusb_interface_descriptor puDescriptor;
    std::vector<libusb_endpoint_descriptor> pauEndpoints;
};

// An emulated device: its descriptors, strings and USBTMC instrument state.
struct Device {
    libusb_device puDevice{};
    libusb_device_descriptor puDescriptor{};
    uint8_t piBus = 1;
    uint8_t piPort = 1;
    std::vector<std::vector<Setting>> paInterfaces; // interface -> alternate settings
    int piUSBTMCInterface = 0;
    std::map<uint8_t, std::string> pasStrings;
    std::set<uint8_t> paiUnreadable;
    std::map<std::string, std::string> pasAnswers; // upper-case command -> answer bytes
    std::string psCapabilities;
    // Largest part of an answer per request, 0 for no limit. piReadLimit instead caps the bytes
    // that one bulk read returns, so a single transfer can arrive in several reads.
    int piTransferLimit = kiDefaultTransferLimit;
    int piReadLimit = 0;
    int piInDelayMs = 0;
    // USBTMC state.
    std::string psCommand;  // data of the message being received
    std::string psAnswer;   // answer not yet put into transfers
    std::string psTransfer; // bytes of the current IN transfer not yet read
    // Needed next to psAnswer because a stored answer may be empty: it is then still delivered, as
    // one transfer with a header and no data.
    bool pfAnswerPending = false;
};

// Counts the calls of one kind. With piAfter 2 and piTimes 1 the first two calls pass, the third
// is hit and later ones pass again; with piTimes 0 each call from the third on is hit.
struct Fault {
    bool pfOn = false;
    int piValue = 0;
    int piAfter = 0;
    int piTimes = 0;
    int piSeen = 0;
    int piHits = 0;
};

struct Call {
    std::string psLine;
    std::string psData;
};

// The state shared by the libusb functions and the control functions. Each exported function takes
// mutex first. The helpers in the unnamed namespace take no lock and count on the caller holding
// it; locking again inside them would deadlock, as the mutex is not recursive.
struct State {
    std::mutex mutex;
    std::vector<std::unique_ptr<Device>> paDevices;
    // Handles stay allocated for the whole run, so a stale one is never freed memory.
    std::vector<std::unique_ptr<libusb_device_handle>> paHandles;
    int piHandleCounter = 0;
    // Lists and configs handed out and not yet freed. A pointer is freed only if it is found here,
    // so an unknown or repeated free is merely logged, and usbdouble_outstanding counts what is
    // left.
    std::set<libusb_device**> paLists;
    std::set<libusb_config_descriptor*> paConfigs;
    Fault pauFaults[USBDOUBLE_FAULT_COUNT];
    std::vector<Call> pauCalls;
    std::vector<std::string> pasOutMessages;
    std::string psCommands;
    // The texts last handed out by usbdouble_calls and usbdouble_commands.
    std::string psCallsText;
    std::string psCommandsText;
    libusb_context puOwnContext{};
    std::string psRC;
    std::unique_ptr<libusb_version> puVersion;
    int piSerial = 0;
    // Screen answers by width and height, kept over resets.
    std::map<std::pair<int, int>, std::string> pasScreenBlocks;
};

// A function-local static is built on first use, so the load-time constructor at the end can rely
// on it whatever the order in which static objects are initialised.
State& S() {
    static State state;
    return state;
}

using Lock = std::lock_guard<std::mutex>;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // Longer text is cut at 511 characters. Format serves short lines; data of free length goes to
    // Record as a separate string.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

void Record(const std::string& line, const std::string& data = std::string()) {
    S().pauCalls.push_back({line, data});
}

// True when the fault hits this call of its kind.
bool Hits(int fault, int* value) {
    Fault& f = S().pauFaults[fault];
    if (!f.pfOn) {
        return false;
    }
    // The first piAfter calls pass. Only calls that get as far as this check use up that
    // allowance: one refused earlier, for a bad argument say, is not counted.
    if (f.piSeen++ < f.piAfter) {
        return false;
    }
    if (f.piTimes > 0 && f.piHits >= f.piTimes) {
        return false;
    }
    f.piHits++;
    // value is left alone on a miss, so callers can preset it with the result of the normal case,
    // as the libusb functions do with LIBUSB_SUCCESS.
    if (value != nullptr) {
        *value = f.piValue;
    }
    return true;
}

Device* DeviceOf(int index) {
    State& s = S();
    if (index < 0 || index >= static_cast<int>(s.paDevices.size())) {
        return nullptr;
    }
    return s.paDevices[static_cast<size_t>(index)].get();
}

// The device behind a pointer the double handed out; a stale pointer is never read.
Device* DeviceOf(libusb_device* device) {
    for (const std::unique_ptr<Device>& d : S().paDevices) {
        if (&d->puDevice == device) {
            return d.get();
        }
    }
    return nullptr;
}

int IndexOf(libusb_device* device) {
    const Device* d = DeviceOf(device);
    return d != nullptr ? d->puDevice.piIndex : -1;
}

int HandleNumber(libusb_device_handle* handle) {
    return handle != nullptr ? handle->piNumber : 0;
}

// Commands are stored and looked up in this form, so matching ignores case. The lambda takes an
// unsigned char because toupper is undefined for other negative values than EOF.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

void PutLE32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Reads the lowest byte first, whatever the byte order of the host. Each byte is widened before
// its shift, as a top byte of 128 or more would otherwise not fit a signed int.
uint32_t GetLE32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

libusb_endpoint_descriptor Endpoint(uint8_t address, uint8_t type, uint16_t packet,
                                    uint8_t interval) {
    libusb_endpoint_descriptor e{};
    e.bLength = LIBUSB_DT_ENDPOINT_SIZE;
    e.bDescriptorType = LIBUSB_DT_ENDPOINT;
    e.bEndpointAddress = address;
    e.bmAttributes = type;
    e.wMaxPacketSize = packet;
    e.bInterval = interval;
    return e;
}

Setting MakeSetting(uint8_t number, uint8_t alternate, uint8_t cls, uint8_t sub, uint8_t protocol,
                    std::vector<libusb_endpoint_descriptor> endpoints) {
    Setting setting{};
    libusb_interface_descriptor& d = setting.puDescriptor;
    d.bLength = LIBUSB_DT_INTERFACE_SIZE;
    d.bDescriptorType = LIBUSB_DT_INTERFACE;
    d.bInterfaceNumber = number;
    d.bAlternateSetting = alternate;
    d.bNumEndpoints = static_cast<uint8_t>(endpoints.size());
    d.bInterfaceClass = cls;
    d.bInterfaceSubClass = sub;
    d.bInterfaceProtocol = protocol;
    setting.pauEndpoints = std::move(endpoints);
    return setting;
}

// One bulk endpoint each way and an interrupt IN endpoint. libusb_bulk_transfer compares addresses
// with the same constants, not with these descriptors, so the two must agree.
Setting USBTMCSetting(uint8_t number) {
    return MakeSetting(number, 0, kiUSBTMCClass, kiUSBTMCSubClass, kiUSB488Protocol,
                       {Endpoint(kiEndpointBulkOut, LIBUSB_TRANSFER_TYPE_BULK, 512, 0),
                        Endpoint(kiEndpointBulkIn, LIBUSB_TRANSFER_TYPE_BULK, 512, 0),
                        Endpoint(kiEndpointInterruptIn, LIBUSB_TRANSFER_TYPE_INTERRUPT, 8, 1)});
}

// The display picture of width x height as a 24-bit Windows bitmap in an IEEE 488.2 block, LF.
// Drawn once per size: every reset needs the default one again.
const std::string& ScreenBlock(int width, int height) {
    // The lookup adds an empty entry for a new size, and emptiness is the sign that it has still
    // to be drawn. The reference stays valid as further sizes are added, as std::map does not move
    // its entries.
    std::string& block = S().pasScreenBlocks[{width, height}];
    if (block.empty()) {
        const QByteArray bitmap = ModuleScreenPicture::DisplayBitmap(width, height);
        // The prefix gives the number of length digits, then the length. A bitmap of 1000 bytes
        // would get #41000 in front. The LF at the end is not part of the length.
        const std::string digits = std::to_string(bitmap.size());
        block = "#" + std::to_string(digits.size()) + digits + bitmap.toStdString() + "\n";
    }
    return block;
}

// Adds what the emulated devices share: descriptor, strings, default answers and capabilities.
// There are no interfaces yet; the callers add them, or tests do so through usbdouble_add_setting.
// The reference returned stays valid as paDevices grows, since the vector holds pointers.
Device& AddDevice() {
    State& s = S();
    auto device = std::make_unique<Device>();
    device->puDevice.piIndex = static_cast<int>(s.paDevices.size());
    device->piPort = static_cast<uint8_t>(1 + s.paDevices.size());
    libusb_device_descriptor& d = device->puDescriptor;
    d.bLength = LIBUSB_DT_DEVICE_SIZE;
    d.bDescriptorType = LIBUSB_DT_DEVICE;
    d.bcdUSB = 0x0200;
    d.bMaxPacketSize0 = 64;
    d.idVendor = USBDOUBLE_VENDOR_ID;
    d.idProduct = 0x2102;
    d.bcdDevice = 0x0104;
    d.iManufacturer = 1;
    d.iProduct = 2;
    d.iSerialNumber = 3;
    d.bNumConfigurations = 1;
    // The counter restarts with Reset, so the same sequence of additions yields the same serials,
    // with ZD2X000001 first. It runs on over usbdouble_clear_devices, so a device added after that
    // gets a new serial.
    const std::string serial = Format("ZD2X%06d", ++s.piSerial);
    device->pasStrings = {{1, "ZELVO"}, {2, "ZDS2102X"}, {3, serial}};
    device->pasAnswers["*IDN?"] = "ZELVO,ZDS2102X," + serial + ",1.04.2\n";
    device->pasAnswers[":DISP:DATA?"] = ScreenBlock(800, 480);
    const unsigned char capabilities[24] = {1, 0, 0, 1,  4, 1, 0, 0, 0, 0, 0, 0,
                                            0, 1, 7, 15, 0, 0, 0, 0, 0, 0, 0, 0};
    device->psCapabilities.assign(reinterpret_cast<const char*>(capabilities), 24);
    s.paDevices.push_back(std::move(device));
    return *s.paDevices.back();
}

int AddInstrument() {
    Device& device = AddDevice();
    device.paInterfaces = {{USBTMCSetting(0)}};
    device.piUSBTMCInterface = 0;
    return device.puDevice.piIndex;
}

// The USBTMC interface is not the first one here, so a binding has to search the interfaces and
// their alternate settings to find it.
int AddComposite() {
    Device& device = AddDevice();
    device.puDescriptor.bDeviceClass = LIBUSB_CLASS_MISCELLANEOUS;
    device.puDescriptor.bDeviceSubClass = 0x02;
    device.puDescriptor.bDeviceProtocol = 0x01;
    device.puDescriptor.idProduct = 0x3300;
    device.pasStrings[2] = "ZDC3300";
    // Interface 0: vendor specific, alternate setting 1 with bulk endpoints of its own.
    device.paInterfaces = {{MakeSetting(0, 0, LIBUSB_CLASS_VENDOR_SPEC, 0, 0, {}),
                            MakeSetting(0, 1, LIBUSB_CLASS_VENDOR_SPEC, 0, 0,
                                        {Endpoint(0x05, LIBUSB_TRANSFER_TYPE_BULK, 512, 0),
                                         Endpoint(0x84, LIBUSB_TRANSFER_TYPE_BULK, 512, 0)})},
                           {USBTMCSetting(1)}};
    device.piUSBTMCInterface = 1;
    return device.puDevice.piIndex;
}

// Only marks them closed. The objects remain in paHandles, so a transfer or claim through an old
// handle finds pfOpen false and gets LIBUSB_ERROR_NO_DEVICE.
void CloseHandles() {
    for (const std::unique_ptr<libusb_device_handle>& handle : S().paHandles) {
        handle->pfOpen = false;
        handle->paiClaimed.clear();
    }
}

// The texts behind usbdouble_calls and usbdouble_commands are separate copies and are not touched,
// so a pointer that a test still holds remains readable.
void ClearCalls() {
    State& s = S();
    s.pauCalls.clear();
    s.pasOutMessages.clear();
    s.psCommands.clear();
}

// Brings back the start state: nothing outstanding, no faults, an empty log and one instrument.
// Lists and configs that the caller never freed are released here, from the inner arrays outwards.
// Handle objects and drawn screens are kept.
void Reset() {
    State& s = S();
    for (libusb_device** list : s.paLists) {
        delete[] list;
    }
    s.paLists.clear();
    for (libusb_config_descriptor* config : s.paConfigs) {
        for (uint8_t i = 0; i < config->bNumInterfaces; ++i) {
            const libusb_interface& in = config->interface[i];
            for (int j = 0; j < in.num_altsetting; ++j) {
                delete[] in.altsetting[j].endpoint;
            }
            delete[] in.altsetting;
        }
        delete[] config->interface;
        delete config;
    }
    s.paConfigs.clear();
    CloseHandles();
    s.piHandleCounter = 0;
    s.paDevices.clear();
    for (Fault& fault : s.pauFaults) {
        fault = Fault();
    }
    ClearCalls();
    s.piSerial = 0;
    s.psRC.clear();
    s.puVersion.reset(new libusb_version{1, 0, 26, 11724, "", "https://libusb.info"});
    AddInstrument();
}

// Finds the answer to a command: exact, else by its part before the first ";".
const std::string* AnswerTo(const Device& device, const std::string& command) {
    const std::string key = Upper(command);
    auto at = device.pasAnswers.find(key);
    // A command such as :disp:data?;*wai has no entry of its own and falls back to :DISP:DATA?.
    // Without a semicolon find gives npos, substr returns the whole key, and the second lookup
    // fails like the first.
    if (at == device.pasAnswers.end()) {
        at = device.pasAnswers.find(key.substr(0, key.find(';')));
    }
    return at != device.pasAnswers.end() ? &at->second : nullptr;
}

// A completed command message: log it and queue its answer, if it has one.
void CommandReceived(Device& device, uint8_t msgID) {
    // psCommand is emptied at once because the next message appends to it. One line feed at the
    // end is dropped, so it counts neither for the log nor for the lookup.
    std::string command = device.psCommand;
    device.psCommand.clear();
    if (!command.empty() && command.back() == '\n') {
        command.pop_back();
    }
    S().psCommands += std::to_string(msgID) + " " + command + "\n";
    if (const std::string* answer = AnswerTo(device, command)) {
        // A new answer replaces what was left of an earlier one: the part not yet requested and,
        // below, the transfer not yet read.
        device.psAnswer = *answer;
        device.pfAnswerPending = true;
        device.psTransfer.clear();
    }
}

// A REQUEST_DEV_DEP_MSG_IN: puts the next part of the answer into one IN transfer.
void RequestReceived(Device& device, const unsigned char* header) {
    // With nothing to send, the request is accepted and ignored; a read that then finds psTransfer
    // empty ends in a timeout.
    if (!device.pfAnswerPending) {
        return;
    }
    // The part sent is the smallest of what remains, what the host asked for in bytes 4 to 7 of
    // the header, and the device limit. With 1000 bytes left, a request for 4096 and a limit of
    // 600, it sends 600 now and 400 on the next request.
    size_t size = std::min<size_t>(device.psAnswer.size(), GetLE32(header + 4));
    if (device.piTransferLimit > 0) {
        size = std::min<size_t>(size, static_cast<size_t>(device.piTransferLimit));
    }
    const bool last = size == device.psAnswer.size();
    const std::string data = device.psAnswer.substr(0, size);
    device.psAnswer.erase(0, size);
    device.pfAnswerPending = !last;
    // This fault sends the bare data with neither header nor padding. The part has already left
    // psAnswer, as in a normal transfer.
    if (Hits(USBDOUBLE_FAULT_RAW_ANSWER, nullptr)) {
        device.psTransfer = data;
        return;
    }
    int announced = static_cast<int>(size);
    // announced starts as the true size and the fault overwrites it, so the header can disagree
    // with the data that follows.
    Hits(USBDOUBLE_FAULT_TRANSFER_SIZE, &announced);
    std::string transfer(kiHeaderSize, '\0');
    // Message ID, tag, inverted tag and the reserved byte are echoed from the request, which is
    // how the host matches the answer to it.
    std::memcpy(&transfer[0], header, 4);
    PutLE32(transfer, 4, static_cast<uint32_t>(announced));
    int tag = header[1];
    if (Hits(USBDOUBLE_FAULT_HEADER_TAG, &tag)) {
        // The inverted tag changes along with the tag, so the header stays consistent in itself
        // and only the match with the request is broken.
        transfer[1] = static_cast<char>(tag);
        transfer[2] = static_cast<char>(~tag);
    }
    // Bit 0 is the end-of-message mark; while it is clear, the host has to request more.
    transfer[8] = last ? 1 : 0;
    transfer += data;
    // Pads to a multiple of 4, and the outer modulo turns a full 4 into 0: 5 data bytes get 3
    // zeros, 8 get none. The size in the header does not count them.
    transfer.append((4 - data.size() % 4) % 4, '\0');
    device.psTransfer = transfer;
}

// A bulk OUT message to the USBTMC interface; returns the libusb code.
int BulkOut(Device& device, const unsigned char* data, int length) {
    if (length < kiHeaderSize) {
        return LIBUSB_SUCCESS;
    }
    const uint8_t msgID = data[0];
    // The tag may not be 0, byte 2 must be its complement and byte 3 must be 0. For tag 5 byte 2
    // is 250, and 5 ^ 250 gives 255.
    if (data[1] == 0 || static_cast<uint8_t>(data[1] ^ data[2]) != 0xFF || data[3] != 0) {
        return LIBUSB_ERROR_PIPE;
    }
    // IDs 1 and 126 carry data to the device, the latter in the vendor-specific form; 2 and 127
    // are the matching requests for an answer.
    if (msgID == 1 || msgID == 126) {
        const uint32_t size = GetLE32(data + 4);
        // The announced size may be smaller than what was sent, since padding is part of the
        // transfer, but a larger one would make the append read past the buffer.
        if (size > static_cast<uint32_t>(length - kiHeaderSize)) {
            return LIBUSB_ERROR_PIPE;
        }
        device.psCommand.append(reinterpret_cast<const char*>(data + kiHeaderSize), size);
        // Without the end-of-message bit the data stays in psCommand and the next message
        // continues it.
        if (data[8] & 1) {
            CommandReceived(device, msgID);
        }
        return LIBUSB_SUCCESS;
    }
    if (msgID == 2 || msgID == 127) {
        RequestReceived(device, data);
        return LIBUSB_SUCCESS;
    }
    return LIBUSB_ERROR_PIPE;
}

// A bulk IN read; returns the libusb code and the bytes moved.
int BulkIn(Device& device, unsigned char* data, int length, int* moved) {
    int value = 0;
    // An injected code replaces the read and leaves psTransfer untouched, so a repeated read still
    // gets the bytes. The same holds for the zero-length fault below, which reports success with
    // nothing moved.
    if (Hits(USBDOUBLE_FAULT_BULK_IN, &value)) {
        return value;
    }
    if (Hits(USBDOUBLE_FAULT_ZERO_LENGTH_IN, nullptr)) {
        return LIBUSB_SUCCESS;
    }
    // value is here the number of bytes that still arrive before the timeout: with 10 set and 100
    // waiting, 10 are delivered along with LIBUSB_ERROR_TIMEOUT and 90 stay for the next read.
    const bool timeout = Hits(USBDOUBLE_FAULT_TIMEOUT_IN, &value);
    size_t count = std::min(device.psTransfer.size(), static_cast<size_t>(std::max(length, 0)));
    if (device.piReadLimit > 0) {
        count = std::min(count, static_cast<size_t>(device.piReadLimit));
    }
    if (timeout) {
        count = std::min(count, static_cast<size_t>(std::max(value, 0)));
    }
    std::memcpy(data, device.psTransfer.data(), count);
    // Only delivered bytes leave the queue, so a transfer longer than the buffer goes on with the
    // next read.
    device.psTransfer.erase(0, count);
    *moved = static_cast<int>(count);
    // Nothing waits here: an empty queue gives the timeout code at once, whatever timeout the
    // caller passed.
    if (timeout || count == 0) {
        return LIBUSB_ERROR_TIMEOUT;
    }
    return LIBUSB_SUCCESS;
}

struct ErrorText {
    int piCode;
    const char* psName;
    const char* psDescription;
};

constexpr ErrorText kErrors[] = {
    {LIBUSB_SUCCESS, "LIBUSB_SUCCESS", "Success"},
    {LIBUSB_ERROR_IO, "LIBUSB_ERROR_IO", "Input/Output Error"},
    {LIBUSB_ERROR_INVALID_PARAM, "LIBUSB_ERROR_INVALID_PARAM", "Invalid parameter"},
    {LIBUSB_ERROR_ACCESS, "LIBUSB_ERROR_ACCESS", "Access denied (insufficient permissions)"},
    {LIBUSB_ERROR_NO_DEVICE, "LIBUSB_ERROR_NO_DEVICE",
     "No such device (it may have been disconnected)"},
    {LIBUSB_ERROR_NOT_FOUND, "LIBUSB_ERROR_NOT_FOUND", "Entity not found"},
    {LIBUSB_ERROR_BUSY, "LIBUSB_ERROR_BUSY", "Resource busy"},
    {LIBUSB_ERROR_TIMEOUT, "LIBUSB_ERROR_TIMEOUT", "Operation timed out"},
    {LIBUSB_ERROR_OVERFLOW, "LIBUSB_ERROR_OVERFLOW", "Overflow"},
    {LIBUSB_ERROR_PIPE, "LIBUSB_ERROR_PIPE", "Pipe error"},
    {LIBUSB_ERROR_INTERRUPTED, "LIBUSB_ERROR_INTERRUPTED", "System call interrupted"},
    {LIBUSB_ERROR_NO_MEM, "LIBUSB_ERROR_NO_MEM", "Insufficient memory"},
    {LIBUSB_ERROR_NOT_SUPPORTED, "LIBUSB_ERROR_NOT_SUPPORTED", "Operation not supported"},
    {LIBUSB_ERROR_OTHER, "LIBUSB_ERROR_OTHER", "Other error"},
};

const ErrorText* ErrorOf(int code) {
    for (const ErrorText& e : kErrors) {
        if (e.piCode == code) {
            return &e;
        }
    }
    return nullptr;
}

// An open handle of a present device, or null.
Device* OpenDeviceOf(libusb_device_handle* handle) {
    // A closed handle, or one whose device is no longer in the list, gives null, which the libusb
    // functions report as LIBUSB_ERROR_NO_DEVICE.
    return handle != nullptr && handle->pfOpen ? DeviceOf(handle->poDevice) : nullptr;
}

} // namespace

// The libusb functions.

USBDOUBLE_EXPORT int libusb_init(libusb_context** context) {
    Lock lock(S().mutex);
    int code = LIBUSB_SUCCESS;
    Hits(USBDOUBLE_FAULT_INIT, &code);
    if (code == LIBUSB_SUCCESS && context != nullptr) {
        *context = &S().puOwnContext;
    }
    Record(Format("libusb_init(context=%s) = %d", context ? "slot" : "null", code));
    return code;
}

USBDOUBLE_EXPORT void libusb_exit(libusb_context* context) {
    Lock lock(S().mutex);
    Record(Format("libusb_exit(context=%s)", context ? "own" : "null"));
}

USBDOUBLE_EXPORT ssize_t libusb_get_device_list(libusb_context* context, libusb_device*** list) {
    Lock lock(S().mutex);
    State& s = S();
    int code = 0;
    if (list == nullptr) {
        code = LIBUSB_ERROR_INVALID_PARAM;
    } else if (!Hits(USBDOUBLE_FAULT_DEVICE_LIST, &code)) {
        auto* array = new libusb_device*[s.paDevices.size() + 1];
        for (size_t i = 0; i < s.paDevices.size(); ++i) {
            // The entries point into the devices themselves and carry no reference count, which is
            // why libusb_free_device_list only logs its unref argument.
            array[i] = &s.paDevices[i]->puDevice;
        }
        array[s.paDevices.size()] = nullptr;
        s.paLists.insert(array);
        *list = array;
        code = static_cast<int>(s.paDevices.size());
    }
    Record(Format("libusb_get_device_list(context=%s) = %d", context ? "own" : "null", code));
    return code;
}

USBDOUBLE_EXPORT void libusb_free_device_list(libusb_device** list, int unrefDevices) {
    Lock lock(S().mutex);
    const bool known = S().paLists.erase(list) == 1;
    if (known) {
        delete[] list;
    }
    Record(Format("libusb_free_device_list(list=%s, unref=%d)", known ? "known" : "unknown",
                  unrefDevices));
}

USBDOUBLE_EXPORT int libusb_get_device_descriptor(libusb_device* device,
                                                  libusb_device_descriptor* descriptor) {
    Lock lock(S().mutex);
    Device* d = DeviceOf(device);
    int code = LIBUSB_SUCCESS;
    if (d == nullptr || descriptor == nullptr) {
        code = LIBUSB_ERROR_INVALID_PARAM;
    } else if (!Hits(USBDOUBLE_FAULT_DEVICE_DESCRIPTOR, &code)) {
        *descriptor = d->puDescriptor;
    }
    Record(Format("libusb_get_device_descriptor(device=%d) = %d", IndexOf(device), code));
    return code;
}

USBDOUBLE_EXPORT int libusb_get_active_config_descriptor(libusb_device* device,
                                                         libusb_config_descriptor** config) {
    Lock lock(S().mutex);
    Device* d = DeviceOf(device);
    int code = LIBUSB_SUCCESS;
    if (d == nullptr || config == nullptr) {
        code = LIBUSB_ERROR_INVALID_PARAM;
    } else if (!Hits(USBDOUBLE_FAULT_CONFIG_DESCRIPTOR, &code)) {
        // Builds a deep copy of the stored settings, so the caller's copy does not change while a
        // test adds settings or endpoints. It lives until libusb_free_config_descriptor or a
        // reset.
        auto* c = new libusb_config_descriptor{};
        c->bLength = LIBUSB_DT_CONFIG_SIZE;
        c->bDescriptorType = LIBUSB_DT_CONFIG;
        c->bNumInterfaces = static_cast<uint8_t>(d->paInterfaces.size());
        c->bConfigurationValue = 1;
        c->bmAttributes = 0x80;
        c->MaxPower = 50;
        uint16_t total = LIBUSB_DT_CONFIG_SIZE;
        auto* interfaces = new libusb_interface[d->paInterfaces.size()];
        for (size_t i = 0; i < d->paInterfaces.size(); ++i) {
            const std::vector<Setting>& settings = d->paInterfaces[i];
            auto* alternates = new libusb_interface_descriptor[settings.size()];
            for (size_t j = 0; j < settings.size(); ++j) {
                alternates[j] = settings[j].puDescriptor;
                auto* endpoints = new libusb_endpoint_descriptor[settings[j].pauEndpoints.size()];
                std::copy(settings[j].pauEndpoints.begin(), settings[j].pauEndpoints.end(),
                          endpoints);
                alternates[j].endpoint = endpoints;
                // Adds 9 bytes per setting and 7 per endpoint to the 9 of the config itself. The
                // default instrument comes to 9 + 9 + 3 * 7 = 39.
                total += static_cast<uint16_t>(LIBUSB_DT_INTERFACE_SIZE +
                                               LIBUSB_DT_ENDPOINT_SIZE *
                                                   settings[j].pauEndpoints.size());
            }
            interfaces[i].altsetting = alternates;
            interfaces[i].num_altsetting = static_cast<int>(settings.size());
        }
        c->interface = interfaces;
        c->wTotalLength = total;
        S().paConfigs.insert(c);
        *config = c;
    }
    Record(Format("libusb_get_active_config_descriptor(device=%d) = %d", IndexOf(device), code));
    return code;
}

USBDOUBLE_EXPORT void libusb_free_config_descriptor(libusb_config_descriptor* config) {
    Lock lock(S().mutex);
    // erase tells whether this pointer was handed out and not yet freed, and only then is it read.
    // Null and unknown pointers are just logged.
    const bool known = S().paConfigs.erase(config) == 1;
    if (known) {
        for (uint8_t i = 0; i < config->bNumInterfaces; ++i) {
            const libusb_interface& in = config->interface[i];
            for (int j = 0; j < in.num_altsetting; ++j) {
                delete[] in.altsetting[j].endpoint;
            }
            delete[] in.altsetting;
        }
        delete[] config->interface;
        delete config;
    }
    Record(Format("libusb_free_config_descriptor(config=%s)",
                  known ? "known" : (config ? "unknown" : "null")));
}

USBDOUBLE_EXPORT uint8_t libusb_get_bus_number(libusb_device* device) {
    Lock lock(S().mutex);
    Device* d = DeviceOf(device);
    const uint8_t bus = d != nullptr ? d->piBus : 0;
    Record(Format("libusb_get_bus_number(device=%d) = %d", IndexOf(device), bus));
    return bus;
}

USBDOUBLE_EXPORT uint8_t libusb_get_port_number(libusb_device* device) {
    Lock lock(S().mutex);
    Device* d = DeviceOf(device);
    const uint8_t port = d != nullptr ? d->piPort : 0;
    Record(Format("libusb_get_port_number(device=%d) = %d", IndexOf(device), port));
    return port;
}

USBDOUBLE_EXPORT int libusb_open(libusb_device* device, libusb_device_handle** handle) {
    Lock lock(S().mutex);
    State& s = S();
    int code = LIBUSB_SUCCESS;
    int number = 0;
    if (DeviceOf(device) == nullptr || handle == nullptr) {
        code = LIBUSB_ERROR_INVALID_PARAM;
    } else if (!Hits(USBDOUBLE_FAULT_OPEN, &code)) {
        // Numbers count successful opens only; a failed open logs handle=0 and leaves the caller's
        // variable as it was. A device may be opened more than once, each handle with its own
        // claims.
        number = ++s.piHandleCounter;
        s.paHandles.push_back(std::unique_ptr<libusb_device_handle>(
            new libusb_device_handle{number, device, true, {}}));
        *handle = s.paHandles.back().get();
    }
    Record(Format("libusb_open(device=%d) = %d handle=%d", IndexOf(device), code, number));
    return code;
}

// Claims end with the handle, without a libusb_release_interface line in the log. Closing null is
// logged as handle 0, and closing twice changes nothing.
USBDOUBLE_EXPORT void libusb_close(libusb_device_handle* handle) {
    Lock lock(S().mutex);
    if (handle != nullptr) {
        handle->pfOpen = false;
        handle->paiClaimed.clear();
    }
    Record(Format("libusb_close(handle=%d)", HandleNumber(handle)));
}

// The emulated devices have the single configuration 1. The fault is asked first, so an injected
// code is not replaced by the check of the number.
USBDOUBLE_EXPORT int libusb_set_configuration(libusb_device_handle* handle, int configuration) {
    Lock lock(S().mutex);
    int code = LIBUSB_SUCCESS;
    if (OpenDeviceOf(handle) == nullptr) {
        code = LIBUSB_ERROR_NO_DEVICE;
    } else if (!Hits(USBDOUBLE_FAULT_SET_CONFIGURATION, &code) && configuration != 1) {
        code = LIBUSB_ERROR_NOT_FOUND;
    }
    Record(Format("libusb_set_configuration(handle=%d, configuration=%d) = %d",
                  HandleNumber(handle), configuration, code));
    return code;
}

USBDOUBLE_EXPORT int libusb_claim_interface(libusb_device_handle* handle, int interfaceNumber) {
    Lock lock(S().mutex);
    Device* d = OpenDeviceOf(handle);
    int code = LIBUSB_SUCCESS;
    if (d == nullptr) {
        code = LIBUSB_ERROR_NO_DEVICE;
    } else if (!Hits(USBDOUBLE_FAULT_CLAIM, &code)) {
        if (interfaceNumber < 0 || interfaceNumber >= static_cast<int>(d->paInterfaces.size())) {
            code = LIBUSB_ERROR_NOT_FOUND;
        } else {
            // Claiming twice is no error, as the set holds the number once. Claims of other
            // handles are not looked at, so two handles can hold the same interface.
            handle->paiClaimed.insert(interfaceNumber);
        }
    }
    Record(Format("libusb_claim_interface(handle=%d, interface=%d) = %d", HandleNumber(handle),
                  interfaceNumber, code));
    return code;
}

USBDOUBLE_EXPORT int libusb_release_interface(libusb_device_handle* handle, int interfaceNumber) {
    Lock lock(S().mutex);
    int code = LIBUSB_SUCCESS;
    if (OpenDeviceOf(handle) == nullptr) {
        code = LIBUSB_ERROR_NO_DEVICE;
    } else if (!Hits(USBDOUBLE_FAULT_RELEASE, &code) &&
               handle->paiClaimed.erase(interfaceNumber) == 0) {
        code = LIBUSB_ERROR_NOT_FOUND;
    }
    Record(Format("libusb_release_interface(handle=%d, interface=%d) = %d", HandleNumber(handle),
                  interfaceNumber, code));
    return code;
}

USBDOUBLE_EXPORT int libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index,
                                                        unsigned char* data, int length) {
    Lock lock(S().mutex);
    Device* d = OpenDeviceOf(handle);
    int code = 0;
    std::string text;
    if (d == nullptr) {
        code = LIBUSB_ERROR_NO_DEVICE;
    } else if (index == 0 || data == nullptr || length < 1) {
        code = LIBUSB_ERROR_INVALID_PARAM;
    } else if (!Hits(USBDOUBLE_FAULT_STRING, &code)) {
        const auto at = d->pasStrings.find(index);
        if (at == d->pasStrings.end() || d->paiUnreadable.count(index) == 1) {
            code = LIBUSB_ERROR_PIPE;
        } else {
            // Leaves one byte for the terminating zero: with length 4, ZELVO becomes ZEL and the
            // code is 3. The zero is copied but not counted.
            text = at->second.substr(0, static_cast<size_t>(length - 1));
            std::memcpy(data, text.c_str(), text.size() + 1);
            code = static_cast<int>(text.size());
        }
    }
    Record(Format("libusb_get_string_descriptor_ascii(handle=%d, index=%d, length=%d) = %d",
                  HandleNumber(handle), index, length, code),
           text);
    return code;
}

USBDOUBLE_EXPORT int libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType,
                                             uint8_t request, uint16_t value, uint16_t index,
                                             unsigned char* data, uint16_t length,
                                             unsigned int timeout) {
    Lock lock(S().mutex);
    Device* d = OpenDeviceOf(handle);
    int code = 0;
    std::string moved;
    if (d == nullptr) {
        code = LIBUSB_ERROR_NO_DEVICE;
    } else if (data == nullptr && length > 0) {
        code = LIBUSB_ERROR_INVALID_PARAM;
    } else if (!Hits(USBDOUBLE_FAULT_CONTROL, &code)) {
        // GET_CAPABILITIES of the USBTMC interface; every other request stalls.
        if (requestType == 0xA1 && request == 7 && value == 0 && index == d->piUSBTMCInterface) {
            moved = d->psCapabilities.substr(0, length);
            std::memcpy(data, moved.data(), moved.size());
            code = static_cast<int>(moved.size());
        } else {
            code = LIBUSB_ERROR_PIPE;
        }
    }
    Record(Format("libusb_control_transfer(handle=%d, type=0x%02X, request=%d, value=%d, "
                  "index=%d, length=%d, timeout=%u) = %d",
                  HandleNumber(handle), requestType, request, value, index, length, timeout, code),
           moved);
    return code;
}

USBDOUBLE_EXPORT int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                          unsigned char* data, int length, int* transferred,
                                          unsigned int timeout) {
    int delayMs = 0;
    {
        // Takes the lock just to read the delay, so the sleep below does not hold the mutex and
        // other threads can go on, for example to close the handle.
        Lock lock(S().mutex);
        Device* d = OpenDeviceOf(handle);
        if (d != nullptr && (endpoint & LIBUSB_ENDPOINT_IN) != 0) {
            delayMs = d->piInDelayMs;
        }
    }
    if (delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    // Everything is looked up afresh, since the device may have gone or the handle been closed
    // during the sleep.
    Lock lock(S().mutex);
    State& s = S();
    Device* d = OpenDeviceOf(handle);
    int code = LIBUSB_SUCCESS;
    int moved = 0;
    int value = 0;
    std::string bytes;
    if (d == nullptr) {
        code = LIBUSB_ERROR_NO_DEVICE;
    } else if (data == nullptr || length < 0) {
        code = LIBUSB_ERROR_INVALID_PARAM;
    } else if (handle->paiClaimed.count(d->piUSBTMCInterface) == 0) {
        code = LIBUSB_ERROR_NOT_FOUND;
    } else if (endpoint == kiEndpointBulkOut) {
        if (Hits(USBDOUBLE_FAULT_BULK_OUT, &value)) {
            code = value;
        } else if (Hits(USBDOUBLE_FAULT_SHORT_OUT, &value)) {
            // A short write: the host gets success with fewer bytes moved, and the message does
            // not reach the instrument.
            moved = std::clamp(value, 0, length);
        } else {
            moved = length;
            code = BulkOut(*d, data, length);
        }
        // The full message is kept, also when a fault refused or shortened it, so
        // usbdouble_out_message shows what the host tried to send.
        bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        s.pasOutMessages.push_back(bytes);
    } else if (endpoint == kiEndpointBulkIn) {
        code = BulkIn(*d, data, length, &moved);
        bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(moved));
    } else if (endpoint == kiEndpointInterruptIn) {
        code = LIBUSB_ERROR_TIMEOUT;
    } else {
        code = LIBUSB_ERROR_PIPE;
    }
    if (transferred != nullptr) {
        *transferred = moved;
    }
    Record(Format("libusb_bulk_transfer(handle=%d, endpoint=0x%02X, length=%d, timeout=%u) = %d "
                  "moved=%d",
                  HandleNumber(handle), endpoint, length, timeout, code, moved),
           bytes);
    return code;
}

USBDOUBLE_EXPORT const libusb_version* libusb_get_version(void) {
    Lock lock(S().mutex);
    Record("libusb_get_version()");
    return S().puVersion.get();
}

USBDOUBLE_EXPORT const char* libusb_error_name(int code) {
    Lock lock(S().mutex);
    Record(Format("libusb_error_name(%d)", code));
    const ErrorText* e = ErrorOf(code);
    return e != nullptr ? e->psName : "**UNKNOWN**";
}

USBDOUBLE_EXPORT const char* libusb_strerror(int code) {
    Lock lock(S().mutex);
    Record(Format("libusb_strerror(%d)", code));
    const ErrorText* e = ErrorOf(code);
    return e != nullptr ? e->psDescription : "Unknown error";
}

// The control functions.

USBDOUBLE_EXPORT void usbdouble_reset(void) {
    Lock lock(S().mutex);
    Reset();
}

// An unknown fault number is ignored. Setting a fault again starts its counts afresh, so after and
// times refer to the calls from here on.
USBDOUBLE_EXPORT void usbdouble_set_fault(int fault, int value, int after, int times) {
    Lock lock(S().mutex);
    if (fault >= 0 && fault < USBDOUBLE_FAULT_COUNT) {
        Fault& f = S().pauFaults[fault];
        f = Fault();
        f.pfOn = true;
        f.piValue = value;
        f.piAfter = after;
        f.piTimes = times;
    }
}

USBDOUBLE_EXPORT void usbdouble_clear_faults(void) {
    Lock lock(S().mutex);
    for (Fault& fault : S().pauFaults) {
        fault = Fault();
    }
}

// Acts like pulling out the cable: open handles fail from here on with LIBUSB_ERROR_NO_DEVICE.
// Lists handed out earlier now hold pointers to devices that are gone, but still have to be freed.
USBDOUBLE_EXPORT void usbdouble_clear_devices(void) {
    Lock lock(S().mutex);
    CloseHandles();
    S().paDevices.clear();
}

USBDOUBLE_EXPORT int usbdouble_add_instrument(void) {
    Lock lock(S().mutex);
    return AddInstrument();
}

USBDOUBLE_EXPORT int usbdouble_add_composite(void) {
    Lock lock(S().mutex);
    return AddComposite();
}

USBDOUBLE_EXPORT int usbdouble_add_device(void) {
    Lock lock(S().mutex);
    return AddDevice().puDevice.piIndex;
}

USBDOUBLE_EXPORT void usbdouble_add_setting(int index, uint8_t interfaceNumber, uint8_t alternate,
                                            uint8_t interfaceClass, uint8_t interfaceSubClass,
                                            uint8_t protocol) {
    Lock lock(S().mutex);
    if (Device* d = DeviceOf(index)) {
        // Grows the list up to the number, and skipped numbers become interfaces without settings.
        // Adding interface 2 to a device with none makes three, of which 0 and 1 are empty.
        if (d->paInterfaces.size() <= interfaceNumber) {
            d->paInterfaces.resize(static_cast<size_t>(interfaceNumber) + 1);
        }
        d->paInterfaces[interfaceNumber].push_back(MakeSetting(
            interfaceNumber, alternate, interfaceClass, interfaceSubClass, protocol, {}));
        // The USBTMC setting added last decides which interface has to be claimed for bulk
        // transfers.
        if (interfaceClass == kiUSBTMCClass && interfaceSubClass == kiUSBTMCSubClass) {
            d->piUSBTMCInterface = interfaceNumber;
        }
    }
}

USBDOUBLE_EXPORT void usbdouble_add_endpoint(int index, uint8_t interfaceNumber, uint8_t address,
                                             uint8_t type) {
    Lock lock(S().mutex);
    Device* d = DeviceOf(index);
    if (d != nullptr && interfaceNumber < d->paInterfaces.size() &&
        !d->paInterfaces[interfaceNumber].empty()) {
        // Endpoints go to the setting added last, so a setting needs its endpoints before the next
        // one of the same interface is added.
        Setting& setting = d->paInterfaces[interfaceNumber].back();
        setting.pauEndpoints.push_back(Endpoint(address, type, 512, 0));
        setting.puDescriptor.bNumEndpoints = static_cast<uint8_t>(setting.pauEndpoints.size());
    }
}

USBDOUBLE_EXPORT int usbdouble_device_count(void) {
    Lock lock(S().mutex);
    return static_cast<int>(S().paDevices.size());
}

USBDOUBLE_EXPORT void* usbdouble_device(int index) {
    Lock lock(S().mutex);
    Device* d = DeviceOf(index);
    return d != nullptr ? &d->puDevice : nullptr;
}

USBDOUBLE_EXPORT void usbdouble_set_ids(int index, uint16_t idVendor, uint16_t idProduct,
                                        uint8_t deviceClass, uint8_t deviceSubClass) {
    Lock lock(S().mutex);
    if (Device* d = DeviceOf(index)) {
        d->puDescriptor.idVendor = idVendor;
        d->puDescriptor.idProduct = idProduct;
        d->puDescriptor.bDeviceClass = deviceClass;
        d->puDescriptor.bDeviceSubClass = deviceSubClass;
    }
}

USBDOUBLE_EXPORT void usbdouble_set_location(int index, uint8_t bus, uint8_t port) {
    Lock lock(S().mutex);
    if (Device* d = DeviceOf(index)) {
        d->piBus = bus;
        d->piPort = port;
    }
}

USBDOUBLE_EXPORT void usbdouble_set_string(int index, uint8_t stringIndex, const char* text) {
    Lock lock(S().mutex);
    if (Device* d = DeviceOf(index)) {
        if (text == nullptr) {
            d->paiUnreadable.insert(stringIndex);
        } else {
            d->paiUnreadable.erase(stringIndex);
            d->pasStrings[stringIndex] = text;
        }
    }
}

// The data may hold zero bytes, as its length is given. A length of 0 stores an empty answer,
// which is not the same as no answer. An answer already queued in psAnswer does not change.
USBDOUBLE_EXPORT void usbdouble_set_answer(int index, const char* command, const void* data,
                                           int length) {
    Lock lock(S().mutex);
    Device* d = DeviceOf(index);
    if (d != nullptr && command != nullptr && (data != nullptr || length == 0) && length >= 0) {
        d->pasAnswers[Upper(command)].assign(static_cast<const char*>(data),
                                             static_cast<size_t>(length));
    }
}

USBDOUBLE_EXPORT void usbdouble_set_screen(int index, const char* command, int width, int height) {
    Lock lock(S().mutex);
    Device* d = DeviceOf(index);
    if (d != nullptr && command != nullptr && width > 0 && height > 0) {
        d->pasAnswers[Upper(command)] = ScreenBlock(width, height);
    }
}

// Returns the full size even if capacity is smaller, so a caller can ask with a null buffer first
// and then with one of that size. The command must match in full apart from case; the cut at the
// semicolon in AnswerTo does not apply here.
USBDOUBLE_EXPORT int usbdouble_answer(int index, const char* command, void* buffer, int capacity) {
    Lock lock(S().mutex);
    Device* d = DeviceOf(index);
    if (d == nullptr || command == nullptr) {
        return -1;
    }
    const auto at = d->pasAnswers.find(Upper(command));
    if (at == d->pasAnswers.end()) {
        return -1;
    }
    if (buffer != nullptr && capacity > 0) {
        std::memcpy(buffer, at->second.data(),
                    std::min(at->second.size(), static_cast<size_t>(capacity)));
    }
    return static_cast<int>(at->second.size());
}

USBDOUBLE_EXPORT void usbdouble_set_transfer_limit(int index, int bytes) {
    Lock lock(S().mutex);
    if (Device* d = DeviceOf(index)) {
        d->piTransferLimit = std::max(bytes, 0);
    }
}

USBDOUBLE_EXPORT void usbdouble_set_read_limit(int index, int bytes) {
    Lock lock(S().mutex);
    if (Device* d = DeviceOf(index)) {
        d->piReadLimit = std::max(bytes, 0);
    }
}

USBDOUBLE_EXPORT void usbdouble_set_in_delay(int index, int ms) {
    Lock lock(S().mutex);
    if (Device* d = DeviceOf(index)) {
        d->piInDelayMs = std::max(ms, 0);
    }
}

USBDOUBLE_EXPORT void usbdouble_set_capabilities(int index, const void* data, int length) {
    Lock lock(S().mutex);
    Device* d = DeviceOf(index);
    if (d != nullptr && (data != nullptr || length == 0) && length >= 0) {
        d->psCapabilities.assign(static_cast<const char*>(data), static_cast<size_t>(length));
    }
}

USBDOUBLE_EXPORT void usbdouble_set_version(uint16_t major, uint16_t minor, uint16_t micro,
                                            uint16_t nano, const char* rc) {
    Lock lock(S().mutex);
    State& s = S();
    // psRC is set first because the new version keeps a pointer into it. The object that
    // libusb_get_version returned earlier is deleted by the reset below, so callers have to fetch
    // it again.
    s.psRC = rc != nullptr ? rc : "";
    s.puVersion.reset(new libusb_version{major, minor, micro, nano, s.psRC.c_str(), ""});
}

USBDOUBLE_EXPORT const char* usbdouble_calls(void) {
    Lock lock(S().mutex);
    // Built in a buffer of its own, so the pointer stays valid until the next usbdouble_calls,
    // even while new calls are logged.
    std::string& text = S().psCallsText;
    text.clear();
    for (const Call& call : S().pauCalls) {
        text += call.psLine + "\n";
    }
    return text.c_str();
}

USBDOUBLE_EXPORT int usbdouble_call_count(const char* function) {
    Lock lock(S().mutex);
    if (function == nullptr) {
        return static_cast<int>(S().pauCalls.size());
    }
    // The bracket keeps a name from matching longer ones that begin with it: libusb_get_device
    // would otherwise also count libusb_get_device_list.
    const std::string prefix = std::string(function) + "(";
    return static_cast<int>(
        std::count_if(S().pauCalls.begin(), S().pauCalls.end(), [&](const Call& call) {
            return call.psLine.compare(0, prefix.size(), prefix) == 0;
        }));
}

USBDOUBLE_EXPORT int usbdouble_call_data(int call, void* buffer, int capacity) {
    Lock lock(S().mutex);
    const std::vector<Call>& calls = S().pauCalls;
    if (call < 0 || call >= static_cast<int>(calls.size())) {
        return -1;
    }
    const std::string& data = calls[static_cast<size_t>(call)].psData;
    if (buffer != nullptr && capacity > 0) {
        std::memcpy(buffer, data.data(), std::min(data.size(), static_cast<size_t>(capacity)));
    }
    return static_cast<int>(data.size());
}

// n counts, from 0 since the last clear, the bulk OUT transfers that got as far as the endpoint.
// Those refused for a missing claim or a bad argument are not among them.
USBDOUBLE_EXPORT int usbdouble_out_message(int n, void* buffer, int capacity) {
    Lock lock(S().mutex);
    const std::vector<std::string>& messages = S().pasOutMessages;
    if (n < 0 || n >= static_cast<int>(messages.size())) {
        return -1;
    }
    const std::string& data = messages[static_cast<size_t>(n)];
    if (buffer != nullptr && capacity > 0) {
        std::memcpy(buffer, data.data(), std::min(data.size(), static_cast<size_t>(capacity)));
    }
    return static_cast<int>(data.size());
}

USBDOUBLE_EXPORT const char* usbdouble_commands(void) {
    Lock lock(S().mutex);
    S().psCommandsText = S().psCommands;
    return S().psCommandsText.c_str();
}

// Lets a test check for leaks: 0 means that no list, config or handle is still held. Handles
// closed by usbdouble_clear_devices do not count.
USBDOUBLE_EXPORT int usbdouble_outstanding(void) {
    Lock lock(S().mutex);
    State& s = S();
    const auto open = std::count_if(s.paHandles.begin(), s.paHandles.end(),
                                    [](const auto& handle) { return handle->pfOpen; });
    return static_cast<int>(s.paLists.size() + s.paConfigs.size()) + static_cast<int>(open);
}

USBDOUBLE_EXPORT void usbdouble_clear_calls(void) {
    Lock lock(S().mutex);
    ClearCalls();
}

// The double starts with its default instrument.
__attribute__((constructor)) static void UsbDoubleStart() {
    // Runs when the library is loaded, so a program that never calls usbdouble_reset still finds
    // one instrument.
    Lock lock(S().mutex);
    Reset();
}
