// Blocking TCP client that carries one ONC RPC record per call, with record marking.
#pragma once

#include "foundation/StructNetworkInterface.h"
#include "lan/ModuleVXI.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// One object per exchange, used by one thread at a time. SetSocket names the target; the first
// Send connects from the interface's address; every Send writes one call record (framed by the
// caller) and reads exactly one reply record, joining its fragments. Every wait sleeps in poll()
// for at most ciPollSliceMs, so the cancel and quit flags are seen at once while a reply is awaited
// and a silent peer costs no CPU. Waits are counted in ticks of 1/60 s. A failed write or read
// closes the connection, so a reply that comes late is never taken for the answer to a later
// call; the next Send connects again. Destroying the object closes the connection.
class ClassSyncTCPDataRPC {
public:
    static constexpr qint32 ciDefaultPort = 111;
    // Longest sleep of one pass of a wait.
    static constexpr qint32 ciPollSliceMs = 10;
    // Least growth of a reply buffer, which grows as the data arrive (doubling once it is larger).
    static constexpr qint32 ciReplyBufferStep = 120000;
    // Room in a reply record beyond its result data: the marks, the RPC and VXI-11 headers.
    static constexpr qint64 ciReplyOverheadMax = 1024;
    // Largest reply record accepted, counting the mark of every fragment: the largest device_read
    // answer that the VXI-11 parser takes, with room for the headers.
    static constexpr qint64 ciReplyRecordMax = ModuleVXI::kVXIReadLengthMax + ciReplyOverheadMax;

    ClassSyncTCPDataRPC();
    ~ClassSyncTCPDataRPC();
    ClassSyncTCPDataRPC(const ClassSyncTCPDataRPC&) = delete;
    ClassSyncTCPDataRPC& operator=(const ClassSyncTCPDataRPC&) = delete;

    // The instrument's address, stored trimmed; checked when connecting.
    void SetIPAddress(const QString& ip);
    // The instrument's port; its range is checked when connecting.
    void SetPort(qint32 port);
    // The local interface to connect from; an absent one makes the connection fail.
    void SetInterface(const std::optional<StructNetworkInterface>& networkInterface);
    void SetSocket(const std::optional<StructNetworkInterface>& networkInterface, const QString& ip,
                   qint32 port);
    // Lowers the largest reply record accepted (marks included) below ciReplyRecordMax, for a
    // caller whose answers are small; the reply buffer never grows beyond it.
    void SetReplyRecordMax(qint64 recordMax);

    // Connects when not connected, writes request, reads one reply record into a new buffer in
    // reply: a 4-byte big-endian mark ((size - 4) with bit 31 set), then the data of all fragments.
    // False on every failure, with a debug line; a cancel or quit raised while the reply is awaited
    // fails without one. The time-out bounds the whole reply record, not each fragment. A failure
    // before the read leaves reply untouched.
    bool Send(const QByteArray& request, std::shared_ptr<QByteArray>& reply, qint32 timeoutMs);

    // True while a connection made by Send is open.
    bool IsConnected() const { return pfIsConnected; }
    // True when the last Send failed on a reply record beyond the largest one accepted.
    bool ReplyTooLarge() const { return pfReplyTooLarge; }
    // Closes the connection, e.g. when a reply did not answer its call; the next Send connects.
    void Close();

private:
    void InstanceCounterDebugOut() {}
    bool SocketConnect(qint32 timeoutMs);
    bool SocketWrite(const QByteArray& request, qint32 timeoutMs);
    bool SocketRead(std::shared_ptr<QByteArray>& reply, qint32 timeoutMs);
    // Sleeps until the socket is ready for events, the slice has passed or an error is pending.
    void PollSocket(short events) const;
    qint32 LocalPort() const;
    QString ConnectionTail() const;
    QString WriteTail() const;

    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};
    qint32 piInstanceID = 0;
    int piSocket = -1;
    // The error code of the socket's last failure (an errno value); 0 while there is none.
    int piSocketError = 0;
    QString psIPAddress;
    qint32 piPort = ciDefaultPort;
    std::optional<StructNetworkInterface> pnetiInterface;
    bool pfIsConnected = false;
    bool pfReplyTooLarge = false;
    qint64 piReplyRecordMax = ciReplyRecordMax;
};
