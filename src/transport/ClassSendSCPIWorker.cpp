// The threading core of the SCPI transports: the road of Send and SendSync around an exchange.
#include "transport/ClassSendSCPIWorker.h"

#include "foundation/ClassDebug.h"

#include <QCoreApplication>
#include <QTimer>

// Carries one SCPI exchange at a time from the stored arguments through SendExchange to the
// completion. Send and SendSync both take poJob first, store the arguments and call CommandStored;
// Send then goes through StartThreadSend and returns, while SendSync runs the exchange in its
// caller and copies the results out. After a Send, TimerCompleteAction releases the job and
// reports to the constructor's callback or to a bound handler.
ClassSendSCPIWorker::ClassSendSCPIWorker(const QString& className, qint32 instanceID,
                                         SendReceivedComplete complete)
    : psClassName(className), piInstanceID(instanceID), poJob(className, instanceID),
      pdelSendReceivedComplete(std::move(complete)) {}

void ClassSendSCPIWorker::Send(const QString& command, const std::shared_ptr<QByteArray>& data,
                               bool receive, bool reportStatus, bool deviceLock, qint32 delayMs) {
    // The lock yields null when no shared_ptr owns the object; without such an owner nothing could
    // keep it alive until the completion.
    const std::shared_ptr<ClassSendSCPIWorker> self = weak_from_this().lock();
    if (!self) {
        ClassDebug::DebugOut(psClassName +
                                 QStringLiteral(".Send: Das Objekt wird nicht gemeinsam "
                                                "gehalten (make_shared), der Befehl "
                                                "wurde abgewiesen: ") +
                                 command,
                             EnumDebug::Err, piInstanceID);
        return;
    }
    // The job is taken before any field is written, so a refused call leaves the arguments of the
    // running exchange untouched.
    if (!poJob.Take("Send")) {
        return;
    }
    psSCPICommand = command;
    pmbDataReply = data;
    pfReceive = receive;
    pfReceivedStatus = reportStatus;
    pfDeviceLock = deviceLock;
    CommandStored();
    // Zero or a negative delay starts at once. During a delay the job is already taken, so a
    // second Send is refused, and the captured self keeps the object alive until the timer fires.
    if (delayMs >= 1) {
        QTimer::singleShot(delayMs, QCoreApplication::instance(),
                           [self] { self->StartThreadSend(self); });
    } else {
        StartThreadSend(self);
    }
}

void ClassSendSCPIWorker::SendSync(const QString& command, std::shared_ptr<QByteArray>& data,
                                   bool receive, bool& sendOk, bool& receivedOk, bool deviceLock) {
    if (!poJob.Take("SendSync")) {
        sendOk = false;
        receivedOk = false;
        return;
    }
    psSCPICommand = command;
    pmbDataReply = data;
    pfReceive = receive;
    pfDeviceLock = deviceLock;
    CommandStored();
    RunExchange();
    // The exchange may have put another buffer into pmbDataReply, so the caller's pointer is set
    // again. Results are copied out before Release, since the next exchange overwrites them.
    data = pmbDataReply;
    sendOk = pfSendOk;
    receivedOk = pfReceivedOk;
    poJob.Release();
}

bool ClassSendSCPIWorker::BindSendComplete(QObject* receiver, EventSendComplete handler) {
    if (poJob.RefuseBinding("BindSendComplete")) {
        return false;
    }
    poSendComplete.Bind(receiver, std::move(handler));
    return true;
}

bool ClassSendSCPIWorker::BindReceivedComplete(QObject* receiver, EventReceivedComplete handler) {
    if (poJob.RefuseBinding("BindReceivedComplete")) {
        return false;
    }
    poReceivedComplete.Bind(receiver, std::move(handler));
    return true;
}

bool ClassSendSCPIWorker::BindReceivedStatus(EventReceivedStatus handler) {
    // The status handler is called from the thread that runs the exchange, without a lock;
    // replacing it meanwhile would be a data race.
    if (poJob.RefuseBinding("BindReceivedStatus")) {
        return false;
    }
    pdelReceivedStatus = std::move(handler);
    return true;
}

void ClassSendSCPIWorker::RaiseReceivedStatus(qint32 bytes) {
    if (pfReceivedStatus && pdelReceivedStatus) {
        pdelReceivedStatus(*this, bytes);
    }
}

void ClassSendSCPIWorker::StartThreadSend(const std::shared_ptr<ClassSendSCPIWorker>& self) {
    // The worker uses the object through a plain pointer: the completion holds it alive.
    ClassSendSCPIWorker* transport = self.get();
    pfSendOk = false;
    pfReceivedOk = false;
    poJob.Start(
        "StartThreadSend", [transport] { transport->RunExchange(); },
        [self] { self->TimerCompleteAction(); });
}

void ClassSendSCPIWorker::RunExchange() {
    // Clearing both results first makes an exchange that ends early count as failed instead of
    // repeating the previous outcome.
    pfSendOk = false;
    pfReceivedOk = false;
    SendExchange();
}

void ClassSendSCPIWorker::TimerCompleteAction() {
    // Free first: the handler may send a follow-up command through this transport.
    poJob.Release();
    // The handler sees a buffer of its own; one that it assigns becomes the transport's buffer
    // unless the handler has started a new exchange meanwhile.
    std::shared_ptr<QByteArray> data = pmbDataReply;
    // The constructor's callback takes precedence: when it is set, the bound handlers are not
    // called. Otherwise pfReceive picks one, so a Send with receive false raises only
    // poSendComplete.
    if (pdelSendReceivedComplete) {
        pdelSendReceivedComplete(data, pfReceive, pfSendOk, pfReceivedOk);
    } else if (pfReceive) {
        poReceivedComplete.Raise(*this, data, pfSendOk, pfReceivedOk);
    } else {
        poSendComplete.Raise(*this, pfSendOk);
    }
    // A busy job means the handler's follow-up Send has stored its own buffer, which must not be
    // replaced under its worker.
    if (!poJob.IsBusy()) {
        pmbDataReply = data;
    }
}
