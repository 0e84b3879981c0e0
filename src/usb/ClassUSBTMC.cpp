// The USB SCPI transport: SCPI commands and their answers as USBTMC bulk messages through libusb.
#include "usb/ClassUSBTMC.h"

#include "config/ModuleWork.h"
#include "foundation/ClassDebug.h"
#include "foundation/ModuleApp.h"
#include "foundation/WindowLog.h"
#include "transport/ModuleCommandBytes.h"
#include "usb/ClassUSBTMCCapabilities.h"
#include "usb/LibUSB1.h"
#include "usb/ModuleUSBTMC.h"

#include <QThread>

namespace {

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
// Second lines of the failures that libusb does not report.
const QString ksShortWrite = QStringLiteral("Es wurden nur %1 von %2 Bytes übertragen.");
const QString ksEndedEarly =
    QStringLiteral("Ein leeres Paket kam nach %1 von %2 angekündigten Bytes der Übertragung.");
const QString ksTransferSizeInvalid =
    QStringLiteral("Die angekündigte TransferSize %1 liegt außerhalb von 0 bis %2 Bytes.");
const QString ksAnswerTooLarge =
    QStringLiteral("Die Antwort ist größer als die erlaubten %1 Bytes.");
const QString ksNoData =
    QStringLiteral("Nach %1 Durchläufen ohne Daten wird nicht weiter gelesen.");

void LogError(const QString& text) {
    if (WindowLog* log = ModuleApp::pwndLog.load()) {
        log->Error(text);
    }
}

void LogWrite(const QString& text) {
    if (WindowLog* log = ModuleApp::pwndLog.load()) {
        log->Write(text);
    }
}

// One bulk transfer of the whole of data that must move every byte: a short write fails too.
bool BulkWrite(void* handle, qint32 endpoint, QByteArray& data, qint32 timeoutMs, QString& error) {
    qint32 transferred = 0;
    if (!LibUSB1::BulkTransfer(handle, endpoint, data, transferred, timeoutMs, error)) {
        return false;
    }
    if (transferred != data.size()) {
        error = ksShortWrite.arg(transferred).arg(data.size());
        return false;
    }
    return true;
}

} // namespace

ClassUSBTMC::ClassUSBTMC(SendReceivedComplete complete)
    : ClassSendSCPIWorker(ksClass, CountInstance(), std::move(complete)) {
    InstanceCounterDebugOut();
}

ClassUSBTMC::~ClassUSBTMC() {
    pcInstanceCounter--;
}

qint32 ClassUSBTMC::CountInstance() {
    pcInstanceCounter++;
    return ++pcInstanceCounterMax;
}

void ClassUSBTMC::SetDevice(const StructDevice& device, qint32 timeoutMs) {
    if (IsBusy()) {
        ClassDebug::DebugOut(ksClass + QStringLiteral(".SetDevice: Während ein Befehl läuft, wird "
                                                      "das Gerät nicht gewechselt."),
                             EnumDebug::Err, piInstanceID);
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
        LogError(ksCapabilitiesFailed);
        LogError(error);
        ClassDebug::DebugOut(ksClass + QStringLiteral(".GetCapabilities: ") + ksCapabilitiesFailed,
                             EnumDebug::Err, 0);
        ClassDebug::DebugOut(ksClass + QStringLiteral(".GetCapabilities: ") + error, EnumDebug::Err,
                             0);
        return false;
    }
    if (!caps) {
        caps = std::make_shared<ClassUSBTMCCapabilities>();
    }
    caps->ResponseData(&data, transferred);
    return true;
}

void ClassUSBTMC::CommandStored() {
    CheckVendorSpecificCommand();
}

void ClassUSBTMC::CheckVendorSpecificCommand() {
    pfVendorSpecific = false;
    if (psSCPICommand.size() >= 3 &&
        psSCPICommand.left(2).compare(QStringLiteral("#V"), Qt::CaseInsensitive) == 0) {
        pfVendorSpecific = true;
        psSCPICommand.remove(0, 2);
    }
}

void ClassUSBTMC::SendExchange() {
    pfSendOk = SendUSBTMCWrite();
    if (pfSendOk && pfReceive) {
        pfReceivedOk = SendUSBTMCRead();
    }
}

quint16 ClassUSBTMC::HeaderTag() {
    return ModuleUSBTMC::NextHeaderTag(piHeaderTag);
}

qint32 ClassUSBTMC::TimeOut() const {
    return piTimeOutMilliseconds >= 1 ? piTimeOutMilliseconds : ciTimeOutDefault;
}

bool ClassUSBTMC::SendUSBTMCWrite() {
    QByteArray message = ModuleUSBTMC::CommandMessage(
        ModuleCommandBytes::CommandBytes(psSCPICommand), HeaderTag(), pfVendorSpecific);
    QString error;
    if (!BulkWrite(puDevice.ptrUSBHandle, puDevice.iEndpointBulkOut, message, TimeOut(), error)) {
        LogError(ksWriteFailed);
        LogError(error);
        return false;
    }
    return true;
}

bool ClassUSBTMC::SendUSBTMCRead() {
    using namespace ModuleUSBTMC;
    // The answer keeps its capacity step by step, so it is not moved while it arrives; its size
    // is always the number of bytes stored.
    auto answer = std::make_shared<QByteArray>();
    answer->reserve(ciAnswerBufferStep);
    pmbDataReply = answer;

    QByteArray request = RequestMessage(pfVendorSpecific);
    QByteArray in(ciHeaderSize + ciRequestTransferSize, '\0');
    QByteArray spare(in.size(), '\0');
    // Counts of one read: received counts every data byte before the surplus is dropped (for the
    // progress event and the size bound), remaining the bytes still due of the current transfer.
    qint64 received = 0;
    qint64 lastReported = 0;
    qint64 remaining = 0;
    qint64 announced = 0;
    qint32 passesWithoutData = 0;
    bool eom = false;
    bool requestNext = true;
    bool nextRequest = false;
    bool rawNoticed = false;
    bool result = false;
    bool done = false;
    const qint32 timeout = TimeOut();
    void* const handle = puDevice.ptrUSBHandle;

    while (!done) {
        if (ModuleWork::pfCloseApp.load() || ModuleWork::pfCancelTransfer.load()) {
            return false;
        }
        const bool requested = requestNext;
        QString error;
        bool ok = true;
        if (requested) {
            PutHeaderTag(request, HeaderTag());
            ok = BulkWrite(handle, puDevice.iEndpointBulkOut, request, timeout, error);
            if (!ok) {
                LogError(ksRequestFailed);
                LogError(error);
                ClassDebug::DebugOut(ksClass + QStringLiteral(".SendUSBTMCRead: ") +
                                         ksRequestFailed.chopped(1) + QStringLiteral(": ") + error,
                                     EnumDebug::Err, 0);
            }
        } else if (!rawNoticed) {
            rawNoticed = true;
            LogWrite(ksRawPackets);
        }
        qint32 got = 0;
        if (ok) {
            ok = LibUSB1::BulkTransfer(handle, puDevice.iEndpointBulkIn, in, got, timeout, error);
            if (!ok) {
                LogError(ksReadFailed);
                LogError(error);
            }
        }
        if (!ok) {
            done = true;
        } else {
            // Classify the packet.
            StructInHeader header;
            bool valid = false;
            if (got > 0 && requestNext) {
                valid = ParseInHeader(in, got, request, header);
                requestNext = valid;
            } else if (got <= 0) {
                // A transfer whose announced bytes have not all come is no complete answer.
                if (!requested && remaining > 0) {
                    LogError(ksReadFailed);
                    LogError(ksEndedEarly.arg(announced - remaining).arg(announced));
                    break;
                }
                requestNext = false;
                result = true;
                done = true;
            }
            if (valid && (header.piTransferSize < 0 || header.piTransferSize > ciAnswerSizeMax)) {
                LogError(ksReadFailed);
                LogError(ksTransferSizeInvalid.arg(header.piTransferSize).arg(ciAnswerSizeMax));
                break;
            }
            // The data length of this packet.
            qint64 length = got;
            if (valid) {
                announced = header.piTransferSize;
                remaining = announced;
                eom = header.pfEOM;
                length = remaining;
                if (got - ciHeaderSize < remaining) {
                    length = got - ciHeaderSize;
                    requestNext = false;
                }
            }
            received += length;
            remaining -= length;
            if (received > ciAnswerSizeMax) {
                LogError(ksReadFailed);
                LogError(ksAnswerTooLarge.arg(ciAnswerSizeMax));
                break;
            }
            // Drop the surplus beyond the announced size: alignment, or a packet that did not
            // match.
            if (remaining <= 0) {
                length += remaining;
                if (eom) {
                    result = true;
                    done = true;
                } else {
                    if (!requestNext) {
                        qint32 discarded = 0;
                        QString ignored;
                        LibUSB1::BulkTransfer(handle, puDevice.iEndpointBulkIn, spare, discarded,
                                              timeout, ignored);
                    }
                    nextRequest = true;
                }
            }
            if (length > 0) {
                if (answer->size() + length > answer->capacity()) {
                    answer->reserve(answer->capacity() + ciAnswerBufferStep);
                }
                answer->append(in.constData() + (valid ? ciHeaderSize : 0), length);
                passesWithoutData = 0;
            } else if (!done && ++passesWithoutData >= ciPassesWithoutDataMax) {
                // Empty transfers without EOM or packets that never match would go on forever.
                LogError(ksReadFailed);
                LogError(ksNoData.arg(ciPassesWithoutDataMax));
                break;
            }
            if (pfReceivedStatus && received - lastReported >= ciReceivedStatusStep) {
                lastReported = received;
                RaiseReceivedStatus(static_cast<qint32>(received));
                QThread::yieldCurrentThread();
            }
            if (nextRequest) {
                nextRequest = false;
                requestNext = true;
            }
        }
        QThread::msleep(ciReadPassPauseMs);
    }
    return result;
}
