// The threading core of the SCPI transports: the road of Send and SendSync around an exchange.
#pragma once

#include "transport/ClassGuardedHandler.h"
#include "transport/ClassWorkerJob.h"
#include "transport/InterfaceSendSCPI.h"

// A transport derives from this class and implements SendExchange, the exchange itself. The
// core stores the arguments, keeps one exchange at a time per object, runs the exchange of a Send
// on a worker thread (after the delay, on a single-shot UI timer) and delivers its completion on
// the UI thread through a queued call. The worker and the timer hold the object through shared
// ownership until the completion has run, so a caller may drop it right after Send, and a
// transport is destroyed on the UI thread or by its last holder, never under a running worker.
//
// Threads: Send, the Bind functions and the completion run on the UI thread; the exchange runs on
// the worker (or in the caller of SendSync). The worker reads the fields that Send stored before
// it started and writes the results before its completion is queued, and the UI thread reads them
// only in the completion: no field needs a lock. The job's busy flag is the only field both touch
// at once.
class ClassSendSCPIWorker : public InterfaceSendSCPI,
                            public std::enable_shared_from_this<ClassSendSCPIWorker> {
public:
    ~ClassSendSCPIWorker() override = default;
    ClassSendSCPIWorker(const ClassSendSCPIWorker&) = delete;
    ClassSendSCPIWorker& operator=(const ClassSendSCPIWorker&) = delete;

    void Send(const QString& command, const std::shared_ptr<QByteArray>& data, bool receive,
              bool reportStatus, bool deviceLock, qint32 delayMs) final;
    void SendSync(const QString& command, std::shared_ptr<QByteArray>& data, bool receive,
                  bool& sendOk, bool& receivedOk, bool deviceLock) final;
    bool BindSendComplete(QObject* receiver, EventSendComplete handler) final;
    bool BindReceivedComplete(QObject* receiver, EventReceivedComplete handler) final;
    bool BindReceivedStatus(EventReceivedStatus handler) final;
    bool IsBusy() const final { return poJob.IsBusy(); }

protected:
    // className and instanceID head the core's debug lines; complete may be empty.
    ClassSendSCPIWorker(const QString& className, qint32 instanceID, SendReceivedComplete complete);

    // The exchange, on the worker or in the caller of SendSync. It starts with pfSendOk and
    // pfReceivedOk false, sets them, and sets pmbDataReply to the answer buffer when it reads one.
    virtual void SendExchange() = 0;
    // Runs when Send or SendSync has stored its arguments, before the delay or the exchange; a
    // transport that rewrites the command (the USB transport's vendor-specific prefix) does it
    // here.
    virtual void CommandStored() {}

    // True, with a debug line, while an exchange runs: SetDevice then keeps the device.
    bool RefuseDeviceChange() const { return poJob.RefuseDeviceChange("SetDevice"); }

    // Raises ReceivedStatus with bytes in the running thread, when pfReceivedStatus is set.
    void RaiseReceivedStatus(qint32 bytes);

    const QString psClassName;
    const qint32 piInstanceID;

    // The current exchange; written by Send and SendSync, read by the exchange.
    QString psSCPICommand;
    std::shared_ptr<QByteArray> pmbDataReply;
    bool pfReceive = false;
    bool pfReceivedStatus = false;
    bool pfDeviceLock = false;
    // Results of the last exchange.
    bool pfSendOk = false;
    bool pfReceivedOk = false;

private:
    void StartThreadSend(const std::shared_ptr<ClassSendSCPIWorker>& self);
    void RunExchange();
    void TimerCompleteAction();

    ClassWorkerJob poJob;
    SendReceivedComplete pdelSendReceivedComplete;
    ClassGuardedHandler<void(InterfaceSendSCPI&, bool)> poSendComplete;
    ClassGuardedHandler<void(InterfaceSendSCPI&, std::shared_ptr<QByteArray>&, bool, bool)>
        poReceivedComplete;
    EventReceivedStatus pdelReceivedStatus;
};
