// One VXI-11 link on its own RPC record connection: the calls of the core channel and their lines.
#pragma once

#include "foundation/StructNetworkInterface.h"
#include "lan/ClassSyncTCPDataRPC.h"
#include "lan/ModuleVXI.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// The exchanges of ClassSendSCPI and ClassSendVXI make their calls through one object of this
// class each: one connection (made at the first call), one link, then the object is dropped. A step
// whose reply the VXI-11 parser rejects writes two lines, headed by the owner's class name and the
// step's name: the short text and the error's description to the log window, the long text with
// the instrument's address and port to the debug channel. Network and RPC failures leave only the
// debug lines of the record transport and the RPC check.
class ClassVXILink {
public:
    // Device name, lock and I/O time-outs of every call of the exchanges.
    static inline const QString csDeviceName = QStringLiteral("inst0");
    static constexpr quint32 ciLockTimeout = 0;
    static constexpr quint32 ciIOTimeout = 6000;

    // className and instanceID are those of the owner and head its lines.
    ClassVXILink(const QString& className, qint32 instanceID,
                 const std::optional<StructNetworkInterface>& networkInterface, const QString& ip,
                 qint32 port, qint32 timeoutMs);
    ~ClassVXILink();
    ClassVXILink(const ClassVXILink&) = delete;
    ClassVXILink& operator=(const ClassVXILink&) = delete;

    // One RPC call: request out, its reply checked against xid; data receives the result body. A
    // reply that does not answer the call closes the connection, so that no later call reads the
    // replies out of step.
    bool Call(const QByteArray& request, quint32 xid, std::shared_ptr<QByteArray>& data);
    // The two lines of a rejected reply of step (e.g. "SendVXIDeviceWrite"); longText is the
    // step's debug text up to the address.
    void ReportError(const QString& step, const QString& longText,
                     ModuleVXI::EnumVXIErrorCode error) const;

    // Lowers the largest reply record of the link's calls (ClassSyncTCPDataRPC::SetReplyRecordMax).
    void SetReplyRecordMax(qint64 recordMax) { poSend.SetReplyRecordMax(recordMax); }

    // The connection still stands. A failed transfer closes it, and the link ends with it.
    bool IsConnected() const { return poSend.IsConnected(); }
    // The last call failed on a reply record beyond the largest one accepted.
    bool ReplyTooLarge() const { return poSend.ReplyTooLarge(); }

    // create_link to "inst0" with a random client id, no lock.
    bool SendVXICreateLink(quint32& lid, quint32& abortPort, quint32& maxRecvSize);
    bool SendVXIDeviceLock(quint32 lid);
    bool SendVXIDeviceUnlock(quint32 lid);
    bool SendVXIDestroyLink(quint32 lid);
    bool SendVXIDeviceClear(quint32 lid);
    bool SendVXIDeviceLocal(quint32 lid);

private:
    void InstanceCounterDebugOut() {}
    // A call whose reply is a bare Device_Error, parsed by parse.
    bool SendGeneric(const QByteArray& request, quint32 xid, const QString& step,
                     const QString& longText,
                     bool (*parse)(const std::shared_ptr<QByteArray>&,
                                   ModuleVXI::EnumVXIErrorCode&));

    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};
    qint32 piLinkInstanceID = 0;
    const QString psClassName;
    const qint32 piInstanceID;
    const QString psIPAddress;
    const qint32 piPort;
    const qint32 piTimeOutMilliseconds;
    ClassSyncTCPDataRPC poSend;
};
