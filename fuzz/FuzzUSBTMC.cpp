// Fuzz target: the USBTMC Bulk-IN answer loop of the USB transport, fed by the libusb test double
// that sends the input as the instrument's raw answer transfers.
#include "FuzzSupport.h"
#include "FuzzUsbDouble.h"

#include "config/ModuleDSA.h"
#include "usb/ClassUSBTMC.h"
#include "usb/ModuleUSBTMC.h"

#include <QtEndian>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

// The input: four control bytes, then the bytes the instrument sends.
//   0: bytes per answer transfer / 4 (0: all at once)
//   1: most bytes per bulk IN read (0: the reader's buffer)
//   2: the bulk IN read (counted from 1) that comes back empty instead (0: none)
//   3: bit 0 set: the command is vendor-specific
namespace {

constexpr qsizetype kControlBytes = 4;
const char* const kCommand = ":DISP:DATA?";
const char* const kVendorCommand = "#V:DISP:DATA?";

// The read loop pauses between its passes; the double answers at once, so the pauses of the
// exchange are skipped on its thread.
thread_local bool tfSkipSleep = false;

// An answer transfer as the instrument sends it for the request with tag: header, data, alignment.
QByteArray Transfer(const QByteArray& data, quint8 tag, bool eom, bool vendorSpecific) {
    QByteArray header = ModuleUSBTMC::RequestMessage(vendorSpecific);
    quint8 last = static_cast<quint8>(tag - 1);
    ModuleUSBTMC::PutHeaderTag(header, ModuleUSBTMC::NextHeaderTag(last));
    qToLittleEndian<qint32>(static_cast<qint32>(data.size()), header.data() + 4);
    header[8] = eom ? static_cast<char>(ModuleUSBTMC::ciAttributeEOM) : '\0';
    return header + data + ModuleUSBTMC::FillBytes(static_cast<qint32>(data.size()));
}

QByteArray Control(quint8 transferQuarters, quint8 readLimit, quint8 emptyRead, bool vendor) {
    return QByteArray(1, static_cast<char>(transferQuarters)) +
           QByteArray(1, static_cast<char>(readLimit)) +
           QByteArray(1, static_cast<char>(emptyRead)) + QByteArray(1, vendor ? '\1' : '\0');
}

} // namespace

extern "C" int nanosleep(const timespec* request, timespec* remaining) {
    if (tfSkipSleep) {
        return 0;
    }
    return static_cast<int>(syscall(SYS_nanosleep, request, remaining));
}

namespace FuzzSupport {

QList<QByteArray> Seeds() {
    const QByteArray idn("ZELVO,DSA1204,ZV1234567,01.02.03\n");
    const QByteArray block("#15ABCDE\n");
    // The write takes tag 1, so the first request carries tag 2.
    return {Control(0, 0, 0, false) + Transfer(idn, 2, true, false),
            Control(0, 0, 0, true) + Transfer(idn, 2, true, true),
            // Two transfers of 12 + 12 bytes each, the first without EOM.
            Control(6, 0, 0, false) +
                Transfer(block.left(12).leftJustified(12, '.'), 2, false, false) +
                Transfer("0123456789AB", 3, true, false),
            // One transfer read in packets of 16 bytes.
            Control(0, 16, 0, false) + Transfer(idn + idn, 2, true, false),
            Control(0, 0, 2, false) + Transfer(block, 2, false, false)};
}

void Run(const QByteArray& data) {
    if (data.size() < kControlBytes) {
        return;
    }
    UsbDoubleApi& api = FuzzUsbDouble::Api();
    const StructDevice& device = FuzzUsbDouble::Instrument();
    const QByteArray answer = data.mid(kControlBytes);
    api.usbdouble_set_answer(0, kCommand, answer.constData(), static_cast<int>(answer.size()));
    api.usbdouble_set_fault(USBDOUBLE_FAULT_RAW_ANSWER, 0, 0, 0);
    api.usbdouble_set_transfer_limit(0, 4 * static_cast<quint8>(data.at(0)));
    api.usbdouble_set_read_limit(0, static_cast<quint8>(data.at(1)));
    if (const quint8 emptyRead = static_cast<quint8>(data.at(2)); emptyRead > 0) {
        api.usbdouble_set_fault(USBDOUBLE_FAULT_ZERO_LENGTH_IN, 0, emptyRead - 1, 1);
    }
    const bool vendor = (static_cast<quint8>(data.at(3)) & 1) != 0;

    auto transport = std::make_shared<ClassUSBTMC>();
    transport->SetDevice(device, 1000);
    auto reply = std::make_shared<QByteArray>();
    bool sendOk = false;
    bool receivedOk = false;
    tfSkipSleep = true;
    transport->SendSync(QString::fromLatin1(vendor ? kVendorCommand : kCommand), reply, true,
                        sendOk, receivedOk, false);
    tfSkipSleep = false;
    if (!receivedOk) {
        return;
    }
    // The answer holds only bytes the instrument sent, at least one, and keeps no spare capacity.
    if (!reply || reply->isEmpty() || reply->size() > answer.size() ||
        reply->capacity() != reply->size()) {
        std::abort();
    }
    qint32 headerLen = 0;
    qint32 dataLen = 0;
    ModuleDSA::CheckSCPIDataBlockSize(reply.get(), headerLen, dataLen);
}

} // namespace FuzzSupport
