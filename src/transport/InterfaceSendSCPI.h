// The contract of the SCPI transports (LAN and USB): one command, its answer, progress and result.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// One transport object carries one command at a time. The caller creates it with
// std::make_shared (Send needs shared ownership), binds the events it needs, sets the device with
// the class's own SetDevice, then calls Send or SendSync; it may drop its reference right after
// Send, and the transport lives on until its completion has run. Events and the callback are bound
// and raised as follows:
// - SendComplete (after a Send without answer) and ReceivedComplete (after a Send with answer)
//   run on the UI thread, exactly once per Send. A receiver given with the handler guards it: once
//   the receiver is destroyed, the handler is skipped.
// - ReceivedStatus runs on the thread of the exchange (the worker for Send, the caller for
//   SendSync); its handler may only store the count, e.g. in an atomic, for a UI timer to show.
// - A completion callback given to the constructor takes the place of both completion events.
// Handlers are bound before Send; binding while an exchange runs is refused.
class InterfaceSendSCPI {
public:
    // A new USB answer buffer starts with this capacity and grows as the answer arrives (the LAN
    // transport's buffer grows with the answer from the first piece).
    static constexpr qint32 ciAnswerBufferStep = 34000000;
    // Largest answer accepted; a longer one fails the read with an error line.
    static constexpr qint64 ciAnswerSizeMax = 4LL * ciAnswerBufferStep;

    // Completion callback: the answer buffer (the handler may replace it), receive, sendOk,
    // receivedOk.
    using SendReceivedComplete = std::function<void(std::shared_ptr<QByteArray>& data, bool receive,
                                                    bool sendOk, bool receivedOk)>;
    using EventSendComplete = std::function<void(InterfaceSendSCPI& sender, bool sendOk)>;
    using EventReceivedComplete =
        std::function<void(InterfaceSendSCPI& sender, std::shared_ptr<QByteArray>& data,
                           bool sendOk, bool receivedOk)>;
    using EventReceivedStatus = std::function<void(InterfaceSendSCPI& sender, qint32 bytes)>;

    virtual ~InterfaceSendSCPI() = default;

    // Runs the exchange of command on a worker thread after delayMs (none below 1) and returns at
    // once; the result comes with the completion. data is the caller's buffer: the completion
    // hands it back when no answer was read, else the new answer buffer. reportStatus raises
    // ReceivedStatus while the answer arrives. A Send while an exchange of this object runs is
    // refused with a debug line and brings no completion. The command goes out as the bytes that
    // ModuleCommandBytes::CommandBytes gives for it.
    virtual void Send(const QString& command, const std::shared_ptr<QByteArray>& data, bool receive,
                      bool reportStatus, bool deviceLock, qint32 delayMs) = 0;
    // Runs the exchange in the calling thread and returns its results; raises no completion.
    // ReceivedStatus follows the reportStatus of the last Send. Refused like Send while an
    // exchange runs: then sendOk and receivedOk are false and data stays as it is.
    virtual void SendSync(const QString& command, std::shared_ptr<QByteArray>& data, bool receive,
                          bool& sendOk, bool& receivedOk, bool deviceLock) = 0;

    // Bind (or, with an empty handler, unbind) the events; false when refused.
    virtual bool BindSendComplete(QObject* receiver, EventSendComplete handler) = 0;
    virtual bool BindReceivedComplete(QObject* receiver, EventReceivedComplete handler) = 0;
    virtual bool BindReceivedStatus(EventReceivedStatus handler) = 0;

    // True from a Send until its completion has run, and during a SendSync.
    virtual bool IsBusy() const = 0;
};
