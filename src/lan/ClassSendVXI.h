// The VXI-11 control-command sender: device_local or device_clear in a link of its own.
#pragma once

#include "foundation/StructNetworkInterface.h"
#include "transport/ClassGuardedHandler.h"
#include "transport/ClassWorkerJob.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ClassVXILink;

// One exchange: one connection, create_link, the control call, destroy_link. Send runs it on a
// worker thread after a delay and raises SendComplete on the UI thread; SendSync runs it in the
// caller's thread. Create with std::make_shared: the delay timer and the worker hold the sender
// until SendComplete has run, so the creator may drop it right after Send. One exchange at a
// time: a Send or SendSync while one runs is refused with a debug line.
class ClassSendVXI : public std::enable_shared_from_this<ClassSendVXI> {
public:
    enum class EnumVXICommand : qint32 {
        DeviceLocal = 0,
        DeviceClear = 1,
    };

    // Raised on the UI thread; ok is true when create_link and the control call succeeded.
    using EventSendComplete = std::function<void(ClassSendVXI& sender, bool ok)>;

    ClassSendVXI();
    ~ClassSendVXI();
    ClassSendVXI(const ClassSendVXI&) = delete;
    ClassSendVXI& operator=(const ClassSendVXI&) = delete;

    // The target of the next exchanges; checked when connecting. Refused with a debug line while
    // an exchange runs.
    void SetDevice(const std::optional<StructNetworkInterface>& networkInterface, const QString& ip,
                   qint32 port, qint32 timeoutMs);
    // Starts the exchange of command after periodMs (none below 1) and returns at once.
    void Send(EnumVXICommand command, qint32 periodMs);
    // Runs the exchange of command in the calling thread; no event.
    void SendSync(EnumVXICommand command, bool& ok);
    // Binds (an empty handler unbinds) SendComplete; a destroyed receiver skips it. Refused while
    // an exchange runs.
    bool BindSendComplete(QObject* receiver, EventSendComplete handler);
    bool IsBusy() const { return poJob.IsBusy(); }

private:
    void InstanceCounterDebugOut() {}
    void TimerThreadAction(const std::shared_ptr<ClassSendVXI>& self);
    void TimerCompleteAction();
    void SendVXICommand(EnumVXICommand command);

    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};
    qint32 piInstanceID = 0;
    qint32 piTimeOutMilliseconds = 0;
    QString psIPAddress;
    std::optional<StructNetworkInterface> pnetiInterface;
    qint32 piPort = 0;
    bool pfSendOk = false;
    // The link of the running exchange; empty outside one.
    std::unique_ptr<ClassVXILink> poSend;
    EnumVXICommand peVXICommand = EnumVXICommand::DeviceLocal;
    ClassWorkerJob poJob;
    ClassGuardedHandler<void(ClassSendVXI&, bool)> poSendComplete;
};
