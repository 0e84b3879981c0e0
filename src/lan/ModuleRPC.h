// ONC RPC version 2 messages: call header, portmapper GETPORT, XIDs, reply checks, record marks.
#pragma once

#include "lan/StructWire.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace ModuleRPC {

enum class EnumRPCType : qint32 {
    Call = 0,
    Reply = 1,
};

enum class EnumRPCReplyState : qint32 {
    Accepted = 0,
    Denied = 1,
};

enum class EnumRPCAcceptState : qint32 {
    Success = 0,
    ProgUnavail = 1,
    ProgMismatch = 2,
    ProcUnavail = 3,
    GarbageArgs = 4,
    SystemErr = 5,
};

enum class EnumRPCRejectState : qint32 {
    RPCMismatch = 0,
    AuthError = 1,
};

enum class EnumRPCAuthError : qint32 {
    Ok = 0,
    BadCred = 1,
    RejectedCred = 2,
    BadVerf = 3,
    RejectedVerf = 4,
    TooWeak = 5,
    InvalidResp = 6,
    Failed = 7,
    KerbGeneric = 8,
    TimeExpire = 9,
    TicketFile = 10,
    Decode = 11,
    NetAddress = 12,
    RPCSecGSSCredProblem = 13,
    RPCsecGSSContextProblem = 14,
};

// Bit 31 of a record mark: the last fragment of the record.
inline constexpr quint32 kRPCLastFragment = 0x80000000u;
inline constexpr quint32 kRPCVersion = 2;
inline constexpr quint32 kRPCAuthNone = 0;
// Largest opaque_auth body that a peer may send (RFC 5531).
inline constexpr quint32 kRPCAuthBodyMax = 400;
// Largest XID and VXI-11 client ID drawn; the smallest is 1.
inline constexpr quint32 kRPCRandomMax = 2147483647u;

inline constexpr quint32 kRPCProgramPortmap = 100000;
inline constexpr quint32 kRPCVersionPortmap = 2;
inline constexpr quint32 kRPCProcGetPort = 3;
inline constexpr quint32 kRPCProtocolTCP = 6;
// The VXI-11 core channel, whose port GETPORT asks for.
inline constexpr quint32 kRPCProgramVXICore = 395183;
inline constexpr quint32 kRPCVersionVXICore = 1;

struct StructRPCMessageCall : StructWire<StructRPCMessageCall> {
    quint32 xid = 0;
    quint32 msgType = 0;
    quint32 rpcVers = 0;
    quint32 prog = 0;
    quint32 vers = 0;
    quint32 proc = 0;
    quint32 credFlavor = 0;
    quint32 credLength = 0;
    quint32 verfFlavor = 0;
    quint32 verfLength = 0;
};

struct StructRPCPortmap : StructWire<StructRPCPortmap> {
    quint32 prog = 0;
    quint32 vers = 0;
    quint32 prot = 0;
    quint32 port = 0;
};

struct StructRPCMessageReplyGetPort : StructWire<StructRPCMessageReplyGetPort> {
    quint32 xid = 0;
    quint32 msgType = 0;
    quint32 replyStat = 0;
    quint32 verfFlavor = 0;
    quint32 verfLength = 0;
    quint32 acceptStat = 0;
    quint32 port = 0;
};

struct StructRPCStubMessageReply : StructWire<StructRPCStubMessageReply> {
    quint32 xid = 0;
    quint32 msgType = 0;
    quint32 replyStat = 0;
};

struct StructRPCStubMessageReplyAccepted : StructWire<StructRPCStubMessageReplyAccepted> {
    quint32 xid = 0;
    quint32 msgType = 0;
    quint32 replyStat = 0;
    quint32 verfFlavor = 0;
    quint32 verfLength = 0;
    quint32 acceptStat = 0;
};

struct StructRPCStubMessageReplyRejected : StructWire<StructRPCStubMessageReplyRejected> {
    quint32 xid = 0;
    quint32 msgType = 0;
    quint32 replyStat = 0;
    quint32 rejectStat = 0;
};

struct StructRPCMessageReplyRejectedAuthError : StructWire<StructRPCMessageReplyRejectedAuthError> {
    quint32 xid = 0;
    quint32 msgType = 0;
    quint32 replyStat = 0;
    quint32 rejectStat = 0;
    quint32 authStat = 0;
};

struct StructRPCMessageReplyRejectedRPCMismatch
    : StructWire<StructRPCMessageReplyRejectedRPCMismatch> {
    quint32 xid = 0;
    quint32 msgType = 0;
    quint32 replyStat = 0;
    quint32 rejectStat = 0;
    quint32 low = 0;
    quint32 high = 0;
};

// Building. A call record over TCP is the record mark followed by the message.
quint32 CreateRPC_XID();
QByteArray CreateDataRPC_GetPort(quint32& xid, bool withRecordMark, bool lastFragment);
// message with a record mark in front: one fragment, flagged as the last when lastFragment.
QByteArray CreateDataRPC_RecordMark(const QByteArray& message, bool lastFragment);

// Whole reply checks. data is a received message; it may be absent.
bool GetDataRPC_ReplyGetPort(const std::shared_ptr<QByteArray>& data, quint32 xid, qint32& port,
                             bool tcp);
bool GetDataRPC_ReplyData(const std::shared_ptr<QByteArray>& data, quint32 xid,
                          std::shared_ptr<QByteArray>& replyData, bool& lastFragment,
                          QString& errorText);

// length bytes of owner from offset, without a copy: the slice keeps owner alive, and owner's bytes
// must not change while it lives. offset and length lie inside owner.
std::shared_ptr<QByteArray> ShareSlice(const std::shared_ptr<QByteArray>& owner, qint64 offset,
                                       qint64 length);

// The single steps of the reply checks.
bool CheckDataSize(const std::shared_ptr<QByteArray>& data, qint64 minSize);
bool CheckDataSizeRPC_GetPort(const std::shared_ptr<QByteArray>& data, bool tcp);
bool CheckDataSizeTCP_RPCData(const std::shared_ptr<QByteArray>& data);
bool DeleteDataRPC_RecordMarkingHeader(std::shared_ptr<QByteArray>& data, quint32& mark);
bool CheckDataRPC_ReplyXID(const std::shared_ptr<QByteArray>& data, quint32 expectedXid,
                           quint32& xid);
bool CheckDataRPC_ReplyType(const std::shared_ptr<QByteArray>& data, quint32& type);
bool CheckDataRPC_ReplyAccepted(const std::shared_ptr<QByteArray>& data, quint32& replyState);
bool CheckDataRPC_ReplyAcceptState(const std::shared_ptr<QByteArray>& data);
bool CheckDataRPC_ReplyGetPort(const std::shared_ptr<QByteArray>& data, qint32& port);
bool CheckDataRPC_ReplyRejected(const std::shared_ptr<QByteArray>& data, quint32 replyState);
bool CheckDataRPC_ReplyRejectState(const std::shared_ptr<QByteArray>& data,
                                   EnumRPCRejectState& rejectState);
bool CheckDataRPC_ReplyAuthError(const std::shared_ptr<QByteArray>& data,
                                 EnumRPCAuthError& authError);
bool CheckDataRPC_ReplyRPCMismatch(const std::shared_ptr<QByteArray>& data, quint32& low,
                                   quint32& high);

QString GetDescriptionRPC_Type(qint32 value);
QString GetDescriptionRPC_ReplyState(qint32 value);
QString GetDescriptionRPC_AcceptState(qint32 value);
QString GetDescriptionRPC_RejectState(qint32 value);
QString GetDescriptionRPC_AuthError(qint32 value);

// Bit flags on record marks and VXI-11 flag and reason words.
constexpr quint32 SetFlag(quint32 value, quint32 flag) {
    return value | flag;
}
constexpr bool CheckFlag(quint32 value, quint32 flag) {
    return (value & flag) == flag;
}
constexpr quint32 ClearFlag(quint32 value, quint32 flag) {
    return value & ~flag;
}

} // namespace ModuleRPC
