// The LAN SCPI transport: one SCPI command and its answer as one VXI-11 exchange.
#include "lan/ClassSendSCPI.h"

#include "config/ModuleWork.h"
#include "foundation/ClassDebug.h"
#include "foundation/ModuleLog.h"
#include "lan/ClassVXILink.h"
#include "lan/ModuleRPC.h"
#include "lan/ModuleRPCRecord.h"
#include "lan/ModuleVXI.h"
#include "transport/ModuleCommandBytes.h"

#include <algorithm>
#include <chrono>
#include <thread>

using ModuleVXI::EnumVXIErrorCode;

namespace {

// Carries out one SCPI exchange over a fresh VXI-11 link: SendExchange creates the link, locks the
// device if asked, writes the command in chunks, reads the answer piece by piece, then unlocks and
// destroys the link. SetDevice and SetAnswerSizeMax prepare the values it uses and are refused
// during a running command. The outcome is left in members: pfSendOk, pfReceivedOk,
// pfAnswerTooLarge and the answer in pmbDataReply. The quit and cancel flags are looked at during
// the pause before reading and between read calls.
bool TransferStopped() {
    return ModuleWork::pfCloseApp || ModuleWork::pfCancelTransfer;
}

// Sleeps ms in slices of the record transport's poll, ending early on cancel or quit.
void PauseUnlessStopped(qint32 ms) {
    // The steady clock keeps the pause right when the system time is changed. The last slice is
    // not shortened, so the pause can run over by about one slice.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!TransferStopped() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ClassSyncTCPDataRPC::ciPollSliceMs));
    }
}

} // namespace

ClassSendSCPI::ClassSendSCPI(SendReceivedComplete complete)
    : ClassSendSCPIWorker(QStringLiteral("ClassSendSCPI"), CountInstance(), std::move(complete)) {
    InstanceCounterDebugOut();
}

ClassSendSCPI::~ClassSendSCPI() {
    pcInstanceCounter--;
}

qint32 ClassSendSCPI::CountInstance() {
    // Called while the base class's constructor arguments are evaluated, before the members of
    // this object exist, so it may touch nothing but the shared counters. The second counter only
    // grows, so an ID is not given again after an object is destroyed.
    pcInstanceCounter++;
    return ++pcInstanceCounterMax;
}

void ClassSendSCPI::SetDevice(const std::optional<StructNetworkInterface>& networkInterface,
                              const QString& ip, qint32 port, qint32 timeoutMs) {
    // A refused call leaves all four values as they were; they are never changed in part. Accepted
    // values take effect with the next SendExchange, which builds its link from them.
    if (RefuseDeviceChange()) {
        return;
    }
    pnetiInterface = networkInterface;
    psIPAddress = ip;
    piPort = port;
    piTimeOutMilliseconds = timeoutMs;
}

void ClassSendSCPI::SetAnswerSizeMax(qint64 answerSizeMax) {
    // A running exchange has derived its record bound from this value and compares each piece with
    // it, so both must stay the same until it ends.
    if (IsBusy()) {
        ClassDebug::DebugOut(psClassName + QStringLiteral(".SetAnswerSizeMax: Während ein Befehl "
                                                          "läuft, wird die Grenze nicht "
                                                          "geändert."),
                             EnumDebug::Err, piInstanceID);
        return;
    }
    // Zero and negative values become 1, and values above ciAnswerSizeMax are cut to it.
    piAnswerSizeMax = std::clamp<qint64>(answerSizeMax, 1, ciAnswerSizeMax);
}

void ClassSendSCPI::SendExchange() {
    pfAnswerTooLarge = false;
    poSend = std::make_unique<ClassVXILink>(psClassName, piInstanceID, pnetiInterface, psIPAddress,
                                            piPort, piTimeOutMilliseconds);
    // The record bound is the answer bound plus room for the reply's headers, so an answer of
    // exactly piAnswerSizeMax bytes is not refused for its headers.
    poSend->SetReplyRecordMax(piAnswerSizeMax + ClassSyncTCPDataRPC::ciReplyOverheadMax);
    quint32 lid = 0;
    quint32 abortPort = 0;
    quint32 maxRecvSize = 0;
    // The reply supplies lid, which names the link in all later calls, and maxRecvSize, which sets
    // the chunk size of the write.
    const bool linked = poSend->SendVXICreateLink(lid, abortPort, maxRecvSize);
    bool locked = false;
    if (linked && pfDeviceLock) {
        // Remembered apart from pfDeviceLock, so that an unlock is sent only for a lock that was
        // obtained.
        locked = poSend->SendVXIDeviceLock(lid);
    }
    if (linked) {
        pfSendOk = SendVXIDeviceWrite(lid, maxRecvSize);
    }
    if (pfSendOk && pfReceive) {
        PauseUnlessStopped(ciReadPauseMs);
        pfReceivedOk = SendVXIDeviceRead(lid, ciRequestSize);
    }
    // A link whose connection was closed after a failure has ended with it.
    if (locked && pfDeviceLock && poSend->IsConnected()) {
        // Comes before the link is destroyed, because the unlock call needs a valid lid.
        poSend->SendVXIDeviceUnlock(lid);
    }
    if (linked && poSend->IsConnected()) {
        poSend->SendVXIDestroyLink(lid);
    }
    poSend.reset();
}

bool ClassSendSCPI::SendVXIDeviceWrite(quint32 lid, quint32 chunkSize) {
    if (chunkSize == 0) {
        ClassDebug::DebugOut(QStringLiteral("ClassSendSCPI.SendVXIDeviceWrite: Das Gerät nennt "
                                            "maxRecvSize 0, gesendet wird in Blöcken von %1 "
                                            "Bytes.")
                                 .arg(ciMaxRecvSizeMin),
                             EnumDebug::Err, piInstanceID);
        chunkSize = ciMaxRecvSizeMin;
    }
    // The LF ends the message; a chunk never exceeds chunkSize, so it may travel alone.
    const QByteArray message = ModuleCommandBytes::CommandBytes(psSCPICommand) + '\n';
    const qint64 size = message.size();
    // The message holds at least the LF, so at least one call is made. With 10 bytes and a
    // chunkSize of 4 the chunks start at 0, 4 and 8 with 4, 4 and 2 bytes; at 8 the sum 12 reaches
    // the size, so only that chunk carries the end flag.
    for (qint64 position = 0; position < size; position += chunkSize) {
        const QByteArray chunk = message.mid(position, chunkSize);
        const bool last = position + chunkSize >= size;
        quint32 xid = 0;
        const QByteArray request = ModuleVXI::CreateDataRPC_VXIDeviceWrite(
            xid, lid, chunk, last ? ModuleVXI::kVXIFlagEnd : 0, ClassVXILink::ciLockTimeout,
            ClassVXILink::ciIOTimeout);
        std::shared_ptr<QByteArray> data;
        if (!poSend->Call(request, xid, data)) {
            return false;
        }
        EnumVXIErrorCode error = EnumVXIErrorCode::NoError;
        quint32 taken = 0;
        if (!ModuleVXI::GetDataVXI_DeviceWrite(data, error, taken)) {
            poSend->ReportError(QStringLiteral("SendVXIDeviceWrite"),
                                QStringLiteral("Fehler beim Senden der VXI-Daten von "), error);
            return false;
        }
        // A count above the chunk's size is only noted and the write goes on; a lower one ends it.
        if (taken != static_cast<quint32>(chunk.size())) {
            ClassDebug::DebugOut(QStringLiteral("ClassSendSCPI.SendVXIDeviceWrite: Das Gerät hat "
                                                "eine andere Größe der Daten  empfangen: %1 - "
                                                "gesendet: %2")
                                     .arg(taken)
                                     .arg(chunk.size()),
                                 EnumDebug::Err, piInstanceID);
            // The instrument did not take the whole chunk: the command did not arrive.
            if (taken < static_cast<quint32>(chunk.size())) {
                return false;
            }
        }
    }
    return true;
}

bool ClassSendSCPI::SendVXIDeviceRead(quint32 lid, quint32 requestSize) {
    auto answer = std::make_shared<QByteArray>();
    // Shares the buffer with the loop, so the pieces read so far stay in pmbDataReply even when
    // the read fails. pfReceivedOk tells whether the answer is complete.
    pmbDataReply = answer;
    qint32 goodReads = 0;
    bool result = false;
    while (!TransferStopped()) {
        // Reset in each pass, so a failure after good pieces returns false and a partial answer is
        // not taken for a whole one.
        result = false;
        quint32 xid = 0;
        const QByteArray request = ModuleVXI::CreateDataRPC_VXIDeviceRead(
            xid, lid, requestSize, 0, ciTermChar, ClassVXILink::ciLockTimeout,
            ClassVXILink::ciIOTimeout);
        std::shared_ptr<QByteArray> data;
        if (!poSend->Call(request, xid, data)) {
            // Under a lowered bound the reply record is bounded by the answer's own bound.
            if (poSend->ReplyTooLarge() && piAnswerSizeMax < ModuleVXI::kVXIReadLengthMax) {
                ReportAnswerTooLarge();
            }
            break;
        }
        EnumVXIErrorCode error = EnumVXIErrorCode::NoError;
        std::shared_ptr<QByteArray> piece;
        quint32 reason = 0;
        qint32 length = 0;
        if (!ModuleVXI::GetDataVXI_DeviceRead(data, error, piece, reason, length)) {
            poSend->ReportError(QStringLiteral("SendVXIDeviceRead"),
                                QStringLiteral("Fehler beim Einlesen der VXI-Daten von "), error);
            break;
        }
        const qint64 needed = answer->size() + piece->size();
        // Checked before the piece is added, so the answer never exceeds the bound. With a bound
        // of 4096 and 4000 bytes held, a piece of 96 is taken and one of 97 ends the read.
        if (needed > piAnswerSizeMax) {
            ReportAnswerTooLarge();
            break;
        }
        // The piece is a view of the reply record: this is its one copy. The buffer doubles as
        // the answer grows, so it never holds much more room than the answer needs.
        answer->reserve(ModuleRPC::GrownCapacity(answer->capacity(), needed, answer->capacity(),
                                                 piAnswerSizeMax));
        answer->append(QByteArrayView(*piece));
        goodReads++;
        // Progress is raised from the second piece on, with the total so far; an answer that fits
        // in one read raises none.
        if (goodReads >= 2) {
            RaiseReceivedStatus(static_cast<qint32>(answer->size()));
        }
        result = true;
        // Either reason ends the answer. A piece that ended for another reason, such as a reached
        // requestSize, is followed by the next read.
        if (ModuleRPC::CheckFlag(reason, ModuleVXI::kVXIReasonEnd) ||
            ModuleRPC::CheckFlag(reason, ModuleVXI::kVXIReasonChr)) {
            break;
        }
    }
    // Asked again after the loop, so a cancel or quit that comes during the last read also turns a
    // complete answer into a failure. The log line is written for a cancel alone, not when the
    // application is closing.
    if (TransferStopped()) {
        result = false;
        if (ModuleWork::pfCancelTransfer && !ModuleWork::pfCloseApp) {
            ModuleLog::Write(QStringLiteral("ClassSendSCPI.SendVXIDeviceRead: Das Einlesen der "
                                            "Daten wurde vom Benutzer abgebrochen."));
        }
    }
    return result;
}

void ClassSendSCPI::ReportAnswerTooLarge() {
    // Lets this case be told from other read failures, which also end with a false result.
    // SendExchange clears it at the start of each exchange.
    pfAnswerTooLarge = true;
    const QString text = QStringLiteral("ClassSendSCPI.SendVXIDeviceRead: Die Antwort von "
                                        "%1:%2 ist größer als %3 Bytes, das Einlesen "
                                        "wurde abgebrochen.")
                             .arg(psIPAddress)
                             .arg(piPort)
                             .arg(piAnswerSizeMax);
    ModuleLog::Error(text);
    ClassDebug::DebugOut(text, EnumDebug::Err, piInstanceID);
}
