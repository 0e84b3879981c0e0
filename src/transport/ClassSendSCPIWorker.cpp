// The threading core of the SCPI transports: the road of Send and SendSync around an exchange.
#include "transport/ClassSendSCPIWorker.h"

#include "foundation/ClassDebug.h"
#include "transport/ModuleWorker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

ClassSendSCPIWorker::ClassSendSCPIWorker(const QString& className, qint32 instanceID,
                                         SendReceivedComplete complete)
    : psClassName(className), piInstanceID(instanceID),
      pdelSendReceivedComplete(std::move(complete)) {}

void ClassSendSCPIWorker::Send(const QString& command, const std::shared_ptr<QByteArray>& data,
                               bool receive, bool reportStatus, bool deviceLock, qint32 delayMs) {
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
    if (!TakeExchange("Send")) {
        return;
    }
    psSCPICommand = command;
    pmbDataReply = data;
    pfReceive = receive;
    pfReceivedStatus = reportStatus;
    pfDeviceLock = deviceLock;
    CommandStored();
    if (delayMs >= 1) {
        QTimer::singleShot(delayMs, QCoreApplication::instance(),
                           [self] { self->StartThreadSend(self); });
    } else {
        StartThreadSend(self);
    }
}

void ClassSendSCPIWorker::SendSync(const QString& command, std::shared_ptr<QByteArray>& data,
                                   bool receive, bool& sendOk, bool& receivedOk, bool deviceLock) {
    if (!TakeExchange("SendSync")) {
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
    data = pmbDataReply;
    sendOk = pfSendOk;
    receivedOk = pfReceivedOk;
    pfBusy = false;
}

bool ClassSendSCPIWorker::BindSendComplete(QObject* receiver, EventSendComplete handler) {
    if (RefuseBinding("BindSendComplete")) {
        return false;
    }
    pdelSendComplete = std::move(handler);
    poSendCompleteReceiver = receiver;
    pfSendCompleteGuarded = receiver != nullptr;
    return true;
}

bool ClassSendSCPIWorker::BindReceivedComplete(QObject* receiver, EventReceivedComplete handler) {
    if (RefuseBinding("BindReceivedComplete")) {
        return false;
    }
    pdelReceivedComplete = std::move(handler);
    poReceivedCompleteReceiver = receiver;
    pfReceivedCompleteGuarded = receiver != nullptr;
    return true;
}

bool ClassSendSCPIWorker::BindReceivedStatus(EventReceivedStatus handler) {
    if (RefuseBinding("BindReceivedStatus")) {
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

bool ClassSendSCPIWorker::TakeExchange(const char* method) {
    bool idle = false;
    if (pfBusy.compare_exchange_strong(idle, true)) {
        return true;
    }
    ClassDebug::DebugOut(psClassName + QLatin1Char('.') + QLatin1String(method) +
                             QStringLiteral(": Der vorige Befehl läuft noch, der neue Befehl "
                                            "wurde abgewiesen."),
                         EnumDebug::Err, piInstanceID);
    return false;
}

bool ClassSendSCPIWorker::RefuseBinding(const char* method) const {
    if (!pfBusy) {
        return false;
    }
    ClassDebug::DebugOut(psClassName + QLatin1Char('.') + QLatin1String(method) +
                             QStringLiteral(": Während ein Befehl läuft, wird kein Ereignis "
                                            "gebunden."),
                         EnumDebug::Err, piInstanceID);
    return true;
}

void ClassSendSCPIWorker::StartThreadSend(const std::shared_ptr<ClassSendSCPIWorker>& self) {
    // The worker uses the object through a plain pointer: the completion holds it alive.
    ClassSendSCPIWorker* transport = self.get();
    const auto complete = [self] { self->TimerCompleteAction(); };
    if (!ModuleWorker::Start([transport] { transport->RunExchange(); }, complete)) {
        ClassDebug::DebugOut(psClassName + QStringLiteral(".StartThreadSend: Der Thread für den "
                                                          "Befehl konnte nicht gestartet werden."),
                             EnumDebug::Err, piInstanceID);
        pfSendOk = false;
        pfReceivedOk = false;
        QMetaObject::invokeMethod(QCoreApplication::instance(), complete, Qt::QueuedConnection);
    }
}

void ClassSendSCPIWorker::RunExchange() {
    pfSendOk = false;
    pfReceivedOk = false;
    SendExchange();
}

void ClassSendSCPIWorker::TimerCompleteAction() {
    // Free first: the handler may send a follow-up command through this transport.
    pfBusy = false;
    // The handler sees a buffer of its own; one that it assigns becomes the transport's buffer
    // unless the handler has started a new exchange meanwhile.
    std::shared_ptr<QByteArray> data = pmbDataReply;
    if (pdelSendReceivedComplete) {
        pdelSendReceivedComplete(data, pfReceive, pfSendOk, pfReceivedOk);
    } else if (pfReceive) {
        if (pdelReceivedComplete && (!pfReceivedCompleteGuarded || poReceivedCompleteReceiver)) {
            pdelReceivedComplete(*this, data, pfSendOk, pfReceivedOk);
        }
    } else if (pdelSendComplete && (!pfSendCompleteGuarded || poSendCompleteReceiver)) {
        pdelSendComplete(*this, pfSendOk);
    }
    if (!pfBusy) {
        pmbDataReply = data;
    }
}
