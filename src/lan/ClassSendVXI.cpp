// The VXI-11 control-command sender: device_local or device_clear in a link of its own.
#include "lan/ClassSendVXI.h"

#include "foundation/ClassDebug.h"
#include "lan/ClassVXILink.h"

#include <QCoreApplication>
#include <QTimer>

// Runs one VXI-11 control call per exchange, in the caller's thread through SendSync or on a
// worker after a delay through Send. Both claim poJob before they touch the exchange's state, run
// SendVXICommand, which leaves its result in pfSendOk, and release poJob afterwards. Only the
// delayed way raises poSendComplete. The target and the event binding can change only while poJob
// is free, so a running exchange sees one fixed target.
ClassSendVXI::ClassSendVXI()
    : piInstanceID(++pcInstanceCounterMax), poJob(QStringLiteral("ClassSendVXI"), piInstanceID) {
    pcInstanceCounter++;
    InstanceCounterDebugOut();
}

ClassSendVXI::~ClassSendVXI() {
    pcInstanceCounter--;
}

void ClassSendVXI::SetDevice(const std::optional<StructNetworkInterface>& networkInterface,
                             const QString& ip, qint32 port, qint32 timeoutMs) {
    if (poJob.RefuseDeviceChange("SetDevice")) {
        return;
    }
    pnetiInterface = networkInterface;
    psIPAddress = ip;
    piPort = port;
    piTimeOutMilliseconds = timeoutMs;
}

void ClassSendVXI::Send(EnumVXICommand command, qint32 periodMs) {
    const std::shared_ptr<ClassSendVXI> self = weak_from_this().lock();
    if (!self) {
        ClassDebug::DebugOut(QStringLiteral("ClassSendVXI.Send: Das Objekt wird nicht gemeinsam "
                                            "gehalten (make_shared), der Befehl wurde "
                                            "abgewiesen."),
                             EnumDebug::Err, piInstanceID);
        return;
    }
    if (!poJob.Take("Send")) {
        return;
    }
    peVXICommand = command;
    pfSendOk = false;
    // The application object as context brings the callback to its thread, whichever thread called
    // Send. The lambda's copy of self keeps the sender alive through the delay; a negative period
    // counts as 0.
    QTimer::singleShot(periodMs > 0 ? periodMs : 0, QCoreApplication::instance(),
                       [self] { self->TimerThreadAction(self); });
}

void ClassSendVXI::SendSync(EnumVXICommand command, bool& ok) {
    if (!poJob.Take("SendSync")) {
        ok = false;
        return;
    }
    SendVXICommand(command);
    // Read before the release: once the job is free, another Send may reset pfSendOk.
    ok = pfSendOk;
    poJob.Release();
}

bool ClassSendVXI::BindSendComplete(QObject* receiver, EventSendComplete handler) {
    if (poJob.RefuseBinding("BindSendComplete")) {
        return false;
    }
    poSendComplete.Bind(receiver, std::move(handler));
    return true;
}

void ClassSendVXI::TimerThreadAction(const std::shared_ptr<ClassSendVXI>& self) {
    // The worker uses the sender through a plain pointer: the completion holds it alive.
    ClassSendVXI* sender = self.get();
    poJob.Start(
        "TimerThreadAction", [sender] { sender->SendVXICommand(sender->peVXICommand); },
        [self] { self->TimerCompleteAction(); });
}

void ClassSendVXI::TimerCompleteAction() {
    // Released before the event is raised, so that a handler can start the next exchange on this
    // sender.
    poJob.Release();
    poSendComplete.Raise(*this, pfSendOk);
}

void ClassSendVXI::SendVXICommand(EnumVXICommand command) {
    pfSendOk = false;
    poSend =
        std::make_unique<ClassVXILink>(QStringLiteral("ClassSendVXI"), piInstanceID, pnetiInterface,
                                       psIPAddress, piPort, piTimeOutMilliseconds);
    quint32 lid = 0;
    quint32 abortPort = 0;
    quint32 maxRecvSize = 0;
    const bool created = poSend->SendVXICreateLink(lid, abortPort, maxRecvSize);
    if (created) {
        switch (command) {
        case EnumVXICommand::DeviceClear:
            pfSendOk = poSend->SendVXIDeviceClear(lid);
            break;
        case EnumVXICommand::DeviceLocal:
            pfSendOk = poSend->SendVXIDeviceLocal(lid);
            break;
        }
        // A link whose connection was closed after a failure has ended with it.
        if (poSend->IsConnected()) {
            // The result is ignored: the outcome of the exchange is that of the control call
            // alone.
            poSend->SendVXIDestroyLink(lid);
        }
    }
    poSend.reset();
}
