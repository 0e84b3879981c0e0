// Fuzz target: the ONC RPC reply checks over a received record, and every VXI-11 reply parser over
// the result body they give (and over the raw bytes).
#include "FuzzSupport.h"

#include "lan/ModuleRPC.h"
#include "lan/ModuleVXI.h"

#include <QtEndian>

#include <cstdlib>

using namespace ModuleRPC;
using namespace ModuleVXI;

namespace {

// Put into each seed that has an XID. Run reads the expected XID out of the input itself, so this
// value need not be known there.
constexpr quint32 kXid = 0x1234ABCDu;

// Serialises an accepted reply header, cuts off its last four bytes and writes them anew behind
// the verifier. An 8-byte verifier thus moves the accept state from byte 24 of the marked record
// to byte 32. The verifier goes in without fill bytes, so its size must be a multiple of 4 to keep
// the later words aligned.
QByteArray Accepted(const QByteArray& result, quint32 acceptState = 0,
                    const QByteArray& verifier = QByteArray()) {
    StructRPCStubMessageReplyAccepted reply;
    reply.xid = kXid;
    reply.msgType = static_cast<quint32>(EnumRPCType::Reply);
    reply.replyStat = static_cast<quint32>(EnumRPCReplyState::Accepted);
    reply.verfLength = static_cast<quint32>(verifier.size());
    const QByteArray head = reply.StringValue(false);
    // Borrowed here as a writer for a single 32-bit word, the accept state.
    StructVXIDeviceError state;
    state.error = static_cast<qint32>(acceptState);
    // The verifier body lies between its length word and accept_stat.
    return CreateDataRPC_RecordMark(
        head.left(head.size() - 4) + verifier + state.StringValue(false) + result, true);
}

// dataLength counts the text alone, not the fill. The 33-byte identification text of the seeds
// needs 3 fill bytes to reach a multiple of 4, the 8-byte block needs none.
QByteArray ReadReply(const QByteArray& data, quint32 reason) {
    StructVXIDeviceReadResp resp;
    resp.reason = reason;
    resp.dataLength = static_cast<qint32>(data.size());
    return resp.StringValue(false) + data + FillBytesVXI(data.size());
}

// The word at offset of data, 0 when it is not all there.
quint32 Word(const QByteArray& data, qsizetype offset) {
    // Compares what is left rather than offset + 4, so a large offset cannot overflow. With 6
    // bytes and offset 4 only 2 are left, and the result is 0.
    if (offset < 0 || data.size() - offset < 4) {
        return 0;
    }
    return qFromBigEndian<quint32>(data.constData() + offset);
}

// The bytes do not tell which call they answer, so each parser gets the same body whatever the one
// before it returned. reply must not be null, as its size is read below.
void ParseVXI(const std::shared_ptr<QByteArray>& reply) {
    EnumVXIErrorCode error = EnumVXIErrorCode::NoError;
    CheckDataVXI_ErrorCode(reply, error);
    GetDescriptionVXI_ErrorCode(error);
    quint32 lid = 0;
    quint32 abortPort = 0;
    quint32 maxRecvSize = 0;
    GetDataVXI_CreateLink(reply, error, lid, abortPort, maxRecvSize);
    quint32 size = 0;
    GetDataVXI_DeviceWrite(reply, error, size);
    std::shared_ptr<QByteArray> data;
    quint32 reason = 0;
    qint32 length = 0;
    // Refusing the input is a valid outcome; only an accepted answer is held to the checks below.
    if (GetDataVXI_DeviceRead(reply, error, data, reason, length)) {
        // The data handed out is exactly the announced length, taken from inside the reply.
        if (!data || length < 1 || length > kVXIReadLengthMax || data->size() != length ||
            data->size() > reply->size()) {
            // The abort makes libFuzzer report the input as a crash and keep it.
            std::abort();
        }
    }
    GetDataVXI_DeviceClear(reply, error);
    GetDataVXI_DeviceLocal(reply, error);
    GetDataVXI_DeviceLock(reply, error);
    GetDataVXI_DeviceUnlock(reply, error);
    GetDataVXI_DestroyLink(reply, error);
}

} // namespace

namespace FuzzSupport {

QList<QByteArray> Seeds() {
    QList<QByteArray> seeds;
    StructRPCMessageReplyGetPort getPort;
    getPort.xid = kXid;
    getPort.msgType = static_cast<quint32>(EnumRPCType::Reply);
    getPort.port = 1024;
    // Once with a record mark and once without, matching the two ways Run parses a port reply.
    seeds << CreateDataRPC_RecordMark(getPort.StringValue(false), true)
          << getPort.StringValue(false);

    StructVXICreateLinkResp link;
    link.lid = 7;
    link.abortPort = 1025;
    link.maxRecvSize = 0x10000;
    StructVXIDeviceWriteResp write;
    write.size = 6;
    // The RPC layer accepts this call, while the VXI-11 result inside it reports an error.
    StructVXIDeviceError failed;
    failed.error = static_cast<qint32>(EnumVXIErrorCode::IOTimeOut);
    seeds << Accepted(link.StringValue(false)) << Accepted(write.StringValue(false))
          << Accepted(ReadReply("ZELVO,DSA1204,ZV1234567,01.02.03\n", kVXIReasonEnd))
          << Accepted(ReadReply("#15ABCDE", kVXIReasonReqCnt))
          << Accepted(StructVXIDeviceError().StringValue(false))
          << Accepted(failed.StringValue(false))
          << Accepted(QByteArray(), static_cast<quint32>(EnumRPCAcceptState::ProgMismatch))
          << Accepted(write.StringValue(false), 0, QByteArray(8, '\x11'));

    StructRPCMessageReplyRejectedAuthError auth;
    auth.xid = kXid;
    auth.msgType = static_cast<quint32>(EnumRPCType::Reply);
    auth.replyStat = static_cast<quint32>(EnumRPCReplyState::Denied);
    auth.rejectStat = static_cast<quint32>(EnumRPCRejectState::AuthError);
    auth.authStat = static_cast<quint32>(EnumRPCAuthError::TooWeak);
    StructRPCMessageReplyRejectedRPCMismatch mismatch;
    mismatch.xid = kXid;
    mismatch.msgType = static_cast<quint32>(EnumRPCType::Reply);
    mismatch.replyStat = static_cast<quint32>(EnumRPCReplyState::Denied);
    mismatch.low = 2;
    mismatch.high = 2;
    // The second record is marked as not being the last fragment, so the seeds hold both states of
    // that bit.
    seeds << CreateDataRPC_RecordMark(auth.StringValue(false), true)
          << CreateDataRPC_RecordMark(mismatch.StringValue(false), false);
    return seeds;
}

void Run(const QByteArray& data) {
    // Copying a QByteArray made by fromRawData copies no bytes, so the parsers still read the
    // fuzzer's own buffer.
    const auto received = std::make_shared<QByteArray>(data);
    // The expected XIDs are the ones the record carries, so the checks behind them are reached.
    qint32 port = 0;
    // With a record mark in front, the XID is the second word, at byte 4; without one it is at
    // byte 0.
    GetDataRPC_ReplyGetPort(received, Word(data, 4), port, true);
    GetDataRPC_ReplyGetPort(received, Word(data, 0), port, false);

    std::shared_ptr<QByteArray> replyData;
    bool lastFragment = false;
    QString errorText;
    if (GetDataRPC_ReplyData(received, Word(data, 4), replyData, lastFragment, errorText)) {
        // The result body is a part of the record, so it can never be longer than the input.
        if (!replyData || replyData->size() > data.size()) {
            std::abort();
        }
        ParseVXI(replyData);
    }
    // Also run when the reply checks refused the record, so the parsers see input without a valid
    // RPC header.
    ParseVXI(received);

    // A marked reply holds the mark at byte 0, the XID at 4, the type at 8 and the reply state at
    // 12. An accepted one goes on with the verifier at 16 and 20 and, if that is empty, the accept
    // state at 24. A rejected one has its reject state at 16 and the authentication error at 20.
    // All five lookups run for either layout, and a word cut short counts as 0.
    GetDescriptionRPC_Type(static_cast<qint32>(Word(data, 8)));
    GetDescriptionRPC_ReplyState(static_cast<qint32>(Word(data, 12)));
    GetDescriptionRPC_AcceptState(static_cast<qint32>(Word(data, 24)));
    GetDescriptionRPC_RejectState(static_cast<qint32>(Word(data, 16)));
    GetDescriptionRPC_AuthError(static_cast<qint32>(Word(data, 20)));
}

} // namespace FuzzSupport
