// The USB SCPI transport: SCPI commands and their answers as USBTMC bulk messages through libusb.
#include "usb/ClassUSBTMC.h"

#include "config/ModuleWork.h"
#include "foundation/ClassDebug.h"
#include "foundation/ModuleLog.h"
#include "foundation/ModuleNumber.h"
#include "transport/ModuleCommandBytes.h"
#include "usb/ClassUSBTMCCapabilities.h"
#include "usb/LibUSB1.h"
#include "usb/ModuleUSBTMC.h"

#include <QThread>

namespace {

// Sends one SCPI command as a USBTMC bulk message and, when an answer is wanted, collects it
// packet by packet in a new buffer. SetDevice has to come first, since the transfers take their
// handle, endpoints and time-out from what it stored. CommandStored strips and remembers the
// vendor prefix before SendExchange runs the write and, if that succeeded, the read. Message
// layout and the judging of packets are left to ModuleUSBTMC, while this code does the transfers,
// stores the bytes and logs failures. GetCapabilities stands apart as a single control transfer.
const QString ksClass = QStringLiteral("ClassUSBTMC");
const QString ksWriteFailed =
    QStringLiteral("Der USB Write-Bulk-Transfer konnte nicht durchgeführt werden.");
const QString ksRequestFailed =
    QStringLiteral("Der USB Request-Bulk-Transfer konnte nicht durchgeführt werden.");
const QString ksReadFailed =
    QStringLiteral("Der USB Read-Bulk-Transfer konnte nicht durchgeführt werden.");
const QString ksRawPackets = QStringLiteral("Es werden Raw Bulk-Transfer Pakete empfangen.");
const QString ksCapabilitiesFailed = QStringLiteral(
    "Der USB Control-Transfer für GET_CAPABILITIES konnte nicht durchgeführt werden.");
const QString ksEndpointsInvalid = QStringLiteral(
    "Die Bulk-Endpunkte des Geräts sind ungültig (OUT 0x%1, IN 0x%2), es wird nichts übertragen.");
// Second line of a short write, which libusb does not report.
const QString ksShortWrite = QStringLiteral("Es wurden nur %1 von %2 Bytes übertragen.");

// One bulk transfer of the whole of data that must move every byte: a short write fails too.
bool BulkWrite(void* handle, qint32 endpoint, QByteArray& data, qint32 timeoutMs, QString& error) {
    qint32 transferred = 0;
    if (!LibUSB1::BulkTransfer(handle, endpoint, data, transferred, timeoutMs, error)) {
        return false;
    }
    // If 10 of 12 bytes went out, the call above has succeeded without an error text, so the text
    // is made here; the callers log error whenever they get false.
    if (transferred != data.size()) {
        error = ksShortWrite.arg(transferred).arg(data.size());
        return false;
    }
    return true;
}

} // namespace

// CountInstance runs while the base class is being built, before this class's own members exist;
// it can, because it is static and touches only static counters.
ClassUSBTMC::ClassUSBTMC(SendReceivedComplete complete)
    : ClassSendSCPIWorker(ksClass, CountInstance(), std::move(complete)) {
    InstanceCounterDebugOut();
}

ClassUSBTMC::~ClassUSBTMC() {
    pcInstanceCounter--;
}

// pcInstanceCounter follows the living objects and falls again in the destructor.
// pcInstanceCounterMax only rises, so its new value serves as an ID that a later object does not
// get again.
qint32 ClassUSBTMC::CountInstance() {
    pcInstanceCounter++;
    return ++pcInstanceCounterMax;
}

void ClassUSBTMC::SetDevice(const StructDevice& device, qint32 timeoutMs) {
    // The exchange reads puDevice and the time-out without a lock, so they may change only while
    // none runs.
    if (RefuseDeviceChange()) {
        return;
    }
    puDevice = device;
    piTimeOutMilliseconds = timeoutMs;
}

bool ClassUSBTMC::GetCapabilities(std::shared_ptr<ClassUSBTMCCapabilities>& caps) {
    QByteArray data(ClassUSBTMCCapabilities::ciResponseSize, '\0');
    qint32 transferred = 0;
    QString error;
    if (!LibUSB1::ControlTransfer(puDevice.ptrUSBHandle,
                                  ModuleUSBTMC::ciRequestTypeClassInterfaceIn,
                                  ModuleUSBTMC::ciRequestGetCapabilities, 0,
                                  puDevice.iInterfaceNumber, data, TimeOut(), transferred, error)) {
        ModuleLog::Error(ksCapabilitiesFailed);
        ModuleLog::Error(error);
        ClassDebug::DebugOut(ksClass + QStringLiteral(".GetCapabilities: ") + ksCapabilitiesFailed,
                             EnumDebug::Err, 0);
        ClassDebug::DebugOut(ksClass + QStringLiteral(".GetCapabilities: ") + error, EnumDebug::Err,
                             0);
        return false;
    }
    // Made only after the transfer succeeded, so a null caps stays null on failure; an object
    // passed in is reused.
    if (!caps) {
        caps = std::make_shared<ClassUSBTMCCapabilities>();
    }
    // A transfer that succeeds with 20 of the 24 bytes still returns true, but leaves pfValid
    // false.
    caps->ResponseData(&data, transferred);
    return true;
}

void ClassUSBTMC::CommandStored() {
    CheckVendorSpecificCommand();
}

void ClassUSBTMC::CheckVendorSpecificCommand() {
    // Cleared first, because the object can carry several commands and the mark of the last one
    // would otherwise stick.
    pfVendorSpecific = false;
    // "#vABC" becomes "ABC" with the mark set, while "#V" alone has only two characters and goes
    // out unchanged as a normal command.
    if (psSCPICommand.size() >= 3 &&
        psSCPICommand.left(2).compare(QStringLiteral("#V"), Qt::CaseInsensitive) == 0) {
        pfVendorSpecific = true;
        psSCPICommand.remove(0, 2);
    }
}

void ClassUSBTMC::SendExchange() {
    // Checked before the write, so a bad record costs no transfer. The log shows each address with
    // at least two hex digits, so 2 appears as 02.
    if (!ModuleUSBTMC::BulkEndpointsValid(puDevice.iEndpointBulkOut, puDevice.iEndpointBulkIn)) {
        ModuleLog::Error(ksEndpointsInvalid.arg(puDevice.iEndpointBulkOut, 2, 16, QChar('0'))
                             .arg(puDevice.iEndpointBulkIn, 2, 16, QChar('0')));
        return;
    }
    pfSendOk = SendUSBTMCWrite();
    if (pfSendOk && pfReceive) {
        pfReceivedOk = SendUSBTMCRead();
    }
}

// The command and each answer request take their tags from this one counter, so consecutive
// messages share a single sequence.
quint16 ClassUSBTMC::HeaderTag() {
    return ModuleUSBTMC::NextHeaderTag(piHeaderTag);
}

qint32 ClassUSBTMC::TimeOut() const {
    return ModuleNumber::TimeOutInRange(piTimeOutMilliseconds);
}

bool ClassUSBTMC::SendUSBTMCWrite() {
    // CommandBytes comes first, so the message is built round bytes and not characters: U+F780
    // goes in as the single byte 0x80, where plain UTF-8 would give three bytes.
    QByteArray message = ModuleUSBTMC::CommandMessage(
        ModuleCommandBytes::CommandBytes(psSCPICommand), HeaderTag(), pfVendorSpecific);
    QString error;
    if (!BulkWrite(puDevice.ptrUSBHandle, puDevice.iEndpointBulkOut, message, TimeOut(), error)) {
        ModuleLog::Error(ksWriteFailed);
        ModuleLog::Error(error);
        return false;
    }
    return true;
}

bool ClassUSBTMC::SendUSBTMCRead() {
    // The answer keeps its capacity step by step, so it is not moved while it arrives; its size
    // is always the number of bytes stored. Afterwards it gives back what it does not use.
    auto answer = std::make_shared<QByteArray>();
    answer->reserve(ciAnswerBufferStep);
    // Shares the buffer before the first read, so what arrived before a failure or a cancel stays
    // in pmbDataReply.
    pmbDataReply = answer;
    const bool result = ReadAnswer(*answer);
    answer->squeeze();
    return result;
}

bool ClassUSBTMC::ReadAnswer(QByteArray& answer) {
    using namespace ModuleUSBTMC;
    QByteArray request = RequestMessage(pfVendorSpecific);
    QByteArray in(ciInBufferSize, Qt::Uninitialized);
    QByteArray spare;
    StructReadState state;
    const qint32 timeout = TimeOut();
    void* const handle = puDevice.ptrUSBHandle;

    for (;;) {
        // Looked at only between passes: a transfer already under way first ends or times out.
        // Leaving here writes no log line.
        if (ModuleWork::pfCloseApp.load() || ModuleWork::pfCancelTransfer.load()) {
            return false;
        }
        QString error;
        if (state.pfRequest) {
            // The same request message is used for the whole answer; only its tag is renewed
            // before each write, and TakePacket gets the message as it was last sent.
            PutHeaderTag(request, HeaderTag());
            if (!BulkWrite(handle, puDevice.iEndpointBulkOut, request, timeout, error)) {
                ModuleLog::Error(ksRequestFailed);
                ModuleLog::Error(error);
                // chopped(1) drops the full stop, so that the colon and the error text can follow
                // the sentence.
                ClassDebug::DebugOut(ksClass + QStringLiteral(".SendUSBTMCRead: ") +
                                         ksRequestFailed.chopped(1) + QStringLiteral(": ") + error,
                                     EnumDebug::Err, 0);
                return false;
            }
        } else if (TakeRawNotice(state)) {
            ModuleLog::Write(ksRawPackets);
        }
        qint32 got = 0;
        if (!LibUSB1::BulkTransfer(handle, puDevice.iEndpointBulkIn, in, got, timeout, error)) {
            ModuleLog::Error(ksReadFailed);
            ModuleLog::Error(error);
            return false;
        }
        // in is reused and starts uninitialised, so got has to go along to tell how many of its
        // bytes are from this read.
        const StructPacketStep step = TakePacket(state, in, got, request, ciAnswerSizeMax);
        if (step.peResult == EnumReadPass::Failed) {
            ModuleLog::Error(ksReadFailed);
            ModuleLog::Error(step.psError);
            return false;
        }
        if (step.piLength > 0) {
            const qint64 needed = answer.size() + step.piLength;
            // Growth is decided here and not left to append: with 33999900 bytes stored and a
            // capacity of 34000000, a piece of 512 needs 34000412 and asks AnswerCapacity first.
            if (needed > answer.capacity()) {
                answer.reserve(AnswerCapacity(answer.capacity(), needed, ciAnswerBufferStep));
            }
            answer.append(in.constData() + step.piOffset, step.piLength);
        }
        // One extra read whose bytes and result are both dropped. Its failure does not fail the
        // answer, but it can hold the loop until the time-out. The buffer is made at the first
        // such read and then kept.
        if (step.pfSpareRead) {
            if (spare.isEmpty()) {
                spare = QByteArray(ciInBufferSize, Qt::Uninitialized);
            }
            qint32 discarded = 0;
            QString ignored;
            LibUSB1::BulkTransfer(handle, puDevice.iEndpointBulkIn, spare, discarded, timeout,
                                  ignored);
        }
        // The order matters: TakeProgress is asked only when the status is wanted. The cast below
        // loses nothing up to ciAnswerSizeMax, 136000000, which is well within qint32.
        if (pfReceivedStatus && TakeProgress(state)) {
            RaiseReceivedStatus(static_cast<qint32>(state.piReceived));
            QThread::yieldCurrentThread();
        }
        // Tested after the append, so the data of the last packet is stored before the loop ends,
        // and no pause follows it.
        if (step.peResult == EnumReadPass::Complete) {
            return true;
        }
        // Every further pass pays this pause, so 100 of them add at least a second to the answer.
        QThread::msleep(ciReadPassPauseMs);
    }
}
