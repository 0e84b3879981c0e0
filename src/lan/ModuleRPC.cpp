// ONC RPC version 2 messages: call header, portmapper GETPORT, XIDs, reply checks, record marks.
#include "lan/ModuleRPC.h"

#include "foundation/ClassDebug.h"
#include "foundation/ModuleNumber.h"

#include <QRandomGenerator>

#include <iterator>

namespace ModuleRPC {

namespace {

// Builds the portmapper GETPORT call and takes replies apart from the outside in: record mark,
// XID, message type, reply state, accept state, results. GetDataRPC_ReplyGetPort and
// GetDataRPC_ReplyData run these steps in that order and stop at the first that fails. The steps
// from the XID on expect the message with its record mark already removed. They test the size they
// need before reading, write a debug line on failure and keep no state between calls. A denied
// reply takes a side path that logs the reason and still ends in failure.
void DebugErr(const QString& text) {
    ClassDebug::DebugOut(text, EnumDebug::Err, 0);
}

QString Hex(quint32 value) {
    return QString::number(value, 16).toUpper();
}

// A value outside the table keeps its number: 7 among the six accept states gives "(Unknown) (7)".
// A wire word above 2147483647 arrives here as a negative value and is unknown too.
QString Describe(const char* const* words, size_t count, qint32 value) {
    const QString word = value >= 0 && static_cast<size_t>(value) < count
                             ? QString::fromLatin1(words[value])
                             : QStringLiteral("(Unknown)");
    return word + QStringLiteral(" (") + QString::number(value) + QStringLiteral(")");
}

// Offset of accept_stat in an accepted reply: it follows the verifier, whose body length the
// reply gives. minSize is what the caller needs with an empty verifier; a body adds to it.
bool ReplyAcceptStateOffset(const std::shared_ptr<QByteArray>& data, qint64 minSize,
                            const QString& routine, qint64& offset) {
    if (!CheckDataSize(data, minSize)) {
        return false;
    }
    const auto reply = StructRPCStubMessageReplyAccepted::FromStringValue(*data, 0);
    // The length comes from the peer, so it is limited to 400 before it enters the padding and the
    // offset sums below.
    if (reply.verfLength > kRPCAuthBodyMax) {
        DebugErr(routine + QStringLiteral(": Der Verifier der Antwort ist zu lang: ") +
                 QString::number(reply.verfLength) +
                 QStringLiteral(" Bytes - erlaubt sind höchstens: ") +
                 QString::number(kRPCAuthBodyMax));
        return false;
    }
    const qint64 body = ModuleNumber::PadTo4(reply.verfLength); // opaque body with its XDR fill
    // accept_stat is the last word of the 24-byte struct, so an empty verifier puts it at offset
    // 20. A 5-byte verifier body is padded to 8 and moves it to 28.
    offset = static_cast<qint64>(sizeof(StructRPCStubMessageReplyAccepted)) - 4 + body;
    // The first size check covered an empty verifier only. With a padded body of 8, a GETPORT
    // reply needs 28 + 8 = 36 bytes, and without this second check WordAt could read past the end.
    return CheckDataSize(data, minSize + body);
}

// Does no bounds check of its own: a caller must have made sure that four bytes exist at offset.
// The offset needs no alignment, which matters for slices that begin inside another block.
quint32 WordAt(const QByteArray& data, qint64 offset) {
    return qFromBigEndian<quint32>(data.constData() + offset);
}

// The accept-state check; on success resultOffset is where the procedure's results begin.
bool ReplyAcceptState(const std::shared_ptr<QByteArray>& data, qint64& resultOffset) {
    qint64 offset = 0;
    if (!ReplyAcceptStateOffset(data, sizeof(StructRPCStubMessageReplyAccepted),
                                QStringLiteral("ModuleRPC.CheckDataRPC_ReplyAcceptState"),
                                offset)) {
        return false;
    }
    const quint32 acceptState = WordAt(*data, offset);
    if (acceptState != static_cast<quint32>(EnumRPCAcceptState::Success)) {
        DebugErr(QStringLiteral("ModuleRPC.CheckDataRPC_ReplyAcceptState: Die Anfrage wurde nicht "
                                "ausgeführt: ") +
                 GetDescriptionRPC_AcceptState(static_cast<qint32>(acceptState)));
        return false;
    }
    // Results start right after accept_stat, at 24 with an empty verifier. For a procedure without
    // results this equals the message size, so it is a valid slice start but not necessarily a
    // readable word.
    resultOffset = offset + 4;
    return true;
}

} // namespace

// The upper bound of bounded is exclusive, hence the + 1, and the sum needs 64 bits because
// 2147483648 does not fit a qint32. Zero is never drawn, which matters because
// CheckDataRPC_ReplyXID takes an expected XID of zero as "accept any".
quint32 CreateRPC_XID() {
    return static_cast<quint32>(
        QRandomGenerator::global()->bounded(qint64{1}, static_cast<qint64>(kRPCRandomMax) + 1));
}

QByteArray CreateDataRPC_RecordMark(const QByteArray& message, bool lastFragment) {
    // The mark counts the message without its own four bytes. A message of 56 bytes sent as the
    // last fragment gets 0x80000038.
    quint32 mark = static_cast<quint32>(message.size());
    if (lastFragment) {
        mark = SetFlag(mark, kRPCLastFragment);
    }
    QByteArray record(4, '\0');
    qToBigEndian(mark, record.data());
    return record + message;
}

// Hands the drawn XID back through xid, so that the caller can pass it to GetDataRPC_ReplyGetPort
// to match the reply. lastFragment has no effect without a record mark.
QByteArray CreateDataRPC_GetPort(quint32& xid, bool withRecordMark, bool lastFragment) {
    xid = CreateRPC_XID();
    StructRPCMessageCall call;
    call.xid = xid;
    call.msgType = static_cast<quint32>(EnumRPCType::Call);
    call.rpcVers = kRPCVersion;
    call.prog = kRPCProgramPortmap;
    call.vers = kRPCVersionPortmap;
    call.proc = kRPCProcGetPort;
    // AUTH_NONE carries no body, so credLength and verfLength keep their initial zero, as does the
    // port field of the GETPORT arguments below.
    call.credFlavor = kRPCAuthNone;
    call.verfFlavor = kRPCAuthNone;
    StructRPCPortmap portmap;
    portmap.prog = kRPCProgramVXICore;
    portmap.vers = kRPCVersionVXICore;
    portmap.prot = kRPCProtocolTCP;
    const QByteArray message = call.StringValue(false) + portmap.StringValue(false);
    return withRecordMark ? CreateDataRPC_RecordMark(message, lastFragment) : message;
}

// A null pointer fails whatever minSize is. A minSize below 1 accepts any block that exists, even
// an empty one.
bool CheckDataSize(const std::shared_ptr<QByteArray>& data, qint64 minSize) {
    if (!data) {
        DebugErr(QStringLiteral("ModuleRPC.CheckDataSize: Der übergebene MemoryBlock ist Nil."));
        return false;
    }
    if (minSize < 1 || data->size() >= minSize) {
        return true;
    }
    DebugErr(QStringLiteral("ModuleRPC.CheckDataSize: Der übergebene MemoryBlock ist zu klein: ") +
             QString::number(data->size()) +
             QStringLiteral(" Bytes - erwartet wurde mindestens: ") + QString::number(minSize));
    return false;
}

bool CheckDataSizeRPC_GetPort(const std::shared_ptr<QByteArray>& data, bool tcp) {
    if (!CheckDataSize(data, 4)) {
        return false;
    }
    // A datagram has no record mark to compare with, so four bytes are enough here; the later
    // steps test the sizes they need themselves.
    if (!tcp) {
        return true;
    }
    // The reply is parsed from one fragment and nothing here joins several, so a mark without the
    // last-fragment bit is refused.
    if (!CheckFlag(WordAt(*data, 0), kRPCLastFragment)) {
        DebugErr(QStringLiteral(
            "ModuleRPC.CheckDataSizeRPC_GetPort: Das RPC-Fragment ist nicht das Letzte."));
        return false;
    }
    return CheckDataSizeTCP_RPCData(data);
}

bool CheckDataSizeTCP_RPCData(const std::shared_ptr<QByteArray>& data) {
    if (!CheckDataSize(data, 4)) {
        return false;
    }
    const qint64 length = ClearFlag(WordAt(*data, 0), kRPCLastFragment);
    const qint64 present = data->size() - 4;
    // The match must be exact: missing bytes and surplus bytes both fail. A mark of 0x8000001C
    // announces 28 bytes, so the block must hold 32 with the mark.
    if (length == present) {
        return true;
    }
    DebugErr(QStringLiteral(
                 "ModuleRPC.CheckDataSizeTCP_RPCData: Die Größe des RPC-Fragments stimmt nicht - "
                 "Angabe: ") +
             QString::number(length) + QStringLiteral(" - vorhanden: ") + QString::number(present));
    return false;
}

std::shared_ptr<QByteArray> ShareSlice(const std::shared_ptr<QByteArray>& owner, qint64 offset,
                                       qint64 length) {
    // Ties the view to the block it points into. QByteArray::fromRawData copies nothing and owns
    // nothing, so the view would dangle once the last other reference to owner went.
    struct StructSlice {
        std::shared_ptr<QByteArray> pOwner;
        QByteArray baView;
    };
    auto slice = std::make_shared<StructSlice>();
    slice->pOwner = owner;
    slice->baView = QByteArray::fromRawData(owner->constData() + offset, length);
    // The aliasing constructor returns a pointer to the view but counts references on the whole
    // struct, and so on owner. Slices can therefore be nested, as GetDataRPC_ReplyData does: the
    // innermost one keeps the received block alive.
    return std::shared_ptr<QByteArray>(slice, &slice->baView);
}

bool DeleteDataRPC_RecordMarkingHeader(std::shared_ptr<QByteArray>& data, quint32& mark) {
    if (!CheckDataSize(data, 4)) {
        return false;
    }
    mark = WordAt(*data, 0);
    // The new slice holds the old block before data is overwritten, so the bytes survive even if
    // data was their last owner. The caller's pointer now means the message without its mark, so a
    // second call would cut off the XID.
    data = ShareSlice(data, 4, data->size() - 4);
    return true;
}

bool CheckDataRPC_ReplyXID(const std::shared_ptr<QByteArray>& data, quint32 expectedXid,
                           quint32& xid) {
    if (!CheckDataSize(data, sizeof(StructRPCStubMessageReply))) {
        return false;
    }
    // xid is set on a mismatch as well; it stays untouched only when the message is too short.
    xid = StructRPCStubMessageReply::FromStringValue(*data, 0).xid;
    if (expectedXid == 0 || xid == expectedXid) {
        return true;
    }
    DebugErr(QStringLiteral("ModuleRPC.CheckDataRPC_ReplyXID: Die XID stimmt nicht überein: 0x") +
             Hex(xid) + QStringLiteral(" - erwartet: 0x") + Hex(expectedXid));
    return false;
}

bool CheckDataRPC_ReplyType(const std::shared_ptr<QByteArray>& data, quint32& type) {
    if (!CheckDataSize(data, sizeof(StructRPCStubMessageReply))) {
        return false;
    }
    type = StructRPCStubMessageReply::FromStringValue(*data, 0).msgType;
    if (type == static_cast<quint32>(EnumRPCType::Reply)) {
        return true;
    }
    DebugErr(QStringLiteral(
                 "ModuleRPC.CheckDataRPC_ReplyType: Die empfangenen Daten sind keine Antwort: ") +
             GetDescriptionRPC_Type(static_cast<qint32>(type)));
    return false;
}

// replyState is also filled in when the request was not accepted, because the whole-reply
// functions then pass it to CheckDataRPC_ReplyRejected to find the reason.
bool CheckDataRPC_ReplyAccepted(const std::shared_ptr<QByteArray>& data, quint32& replyState) {
    if (!CheckDataSize(data, sizeof(StructRPCStubMessageReply))) {
        return false;
    }
    replyState = StructRPCStubMessageReply::FromStringValue(*data, 0).replyStat;
    if (replyState == static_cast<quint32>(EnumRPCReplyState::Accepted)) {
        return true;
    }
    DebugErr(
        QStringLiteral("ModuleRPC.CheckDataRPC_ReplyAccepted: Die Anfrage wurde abgewiesen: ") +
        GetDescriptionRPC_ReplyState(static_cast<qint32>(replyState)));
    return false;
}

bool CheckDataRPC_ReplyAcceptState(const std::shared_ptr<QByteArray>& data) {
    qint64 resultOffset = 0;
    return ReplyAcceptState(data, resultOffset);
}

// Does not look at accept_stat itself, so CheckDataRPC_ReplyAcceptState has to succeed first;
// otherwise the word read here need not be a port.
bool CheckDataRPC_ReplyGetPort(const std::shared_ptr<QByteArray>& data, qint32& port) {
    qint64 offset = 0;
    if (!ReplyAcceptStateOffset(data, sizeof(StructRPCMessageReplyGetPort),
                                QStringLiteral("ModuleRPC.CheckDataRPC_ReplyGetPort"), offset)) {
        return false;
    }
    // The port is the word after accept_stat, at offset 24 when the verifier is empty.
    const quint32 word = WordAt(*data, offset + 4);
    port = static_cast<qint32>(word);
    // Zero fails here; it is the portmapper's answer for a program that is not registered. Words
    // above 2147483647 turn negative and fail as well, which is why the debug line also gives the
    // raw hex word. port holds the refused value after a failure.
    if (port >= 1 && port <= ModuleNumber::ciPortMax) {
        return true;
    }
    DebugErr(QStringLiteral(
                 "ModuleRPC.CheckDataRPC_ReplyGetPort: Der zugewiesene Port ist nicht gültig: ") +
             QString::number(port) + QStringLiteral(" (0x") + Hex(word) + QStringLiteral(")"));
    return false;
}

// Reads the word after reply_stat without testing that the reply was denied or that the value is a
// known one. CheckDataRPC_ReplyRejected does the first before its call and copes with unknown
// values after it.
bool CheckDataRPC_ReplyRejectState(const std::shared_ptr<QByteArray>& data,
                                   EnumRPCRejectState& rejectState) {
    if (!CheckDataSize(data, sizeof(StructRPCStubMessageReplyRejected))) {
        return false;
    }
    rejectState = static_cast<EnumRPCRejectState>(
        StructRPCStubMessageReplyRejected::FromStringValue(*data, 0).rejectStat);
    return true;
}

bool CheckDataRPC_ReplyAuthError(const std::shared_ptr<QByteArray>& data,
                                 EnumRPCAuthError& authError) {
    if (!CheckDataSize(data, sizeof(StructRPCMessageReplyRejectedAuthError))) {
        return false;
    }
    authError = static_cast<EnumRPCAuthError>(
        StructRPCMessageReplyRejectedAuthError::FromStringValue(*data, 0).authStat);
    return true;
}

bool CheckDataRPC_ReplyRPCMismatch(const std::shared_ptr<QByteArray>& data, quint32& low,
                                   quint32& high) {
    if (!CheckDataSize(data, sizeof(StructRPCMessageReplyRejectedRPCMismatch))) {
        return false;
    }
    const auto reply = StructRPCMessageReplyRejectedRPCMismatch::FromStringValue(*data, 0);
    low = reply.low;
    high = reply.high;
    return true;
}

// Logs why a request was refused. True means that the denial could be read, not that the reply is
// usable, so both callers ignore the result and report failure.
bool CheckDataRPC_ReplyRejected(const std::shared_ptr<QByteArray>& data, quint32 replyState) {
    const QString routine = QStringLiteral("ModuleRPC.CheckDataRPC_ReplyRejected: ");
    // Reached with a state that is not Accepted, so anything but Denied is a value the protocol
    // does not define, and the words that follow cannot be interpreted.
    if (replyState != static_cast<quint32>(EnumRPCReplyState::Denied)) {
        DebugErr(routine + QStringLiteral("Fehlerhafte Antwort, der ReplyState ist unbekannt: 0x") +
                 Hex(replyState));
        return false;
    }
    EnumRPCRejectState rejectState = EnumRPCRejectState::RPCMismatch;
    if (!CheckDataRPC_ReplyRejectState(data, rejectState)) {
        DebugErr(
            routine +
            QStringLiteral("Fehlerhafte Antwort, der RejectState konnte nicht ermittelt werden."));
        return false;
    }
    DebugErr(routine + QStringLiteral("Die Anfrage wurde abgewiesen, RejectState: ") +
             GetDescriptionRPC_RejectState(static_cast<qint32>(rejectState)));
    // What follows reject_stat depends on its value: one word with the authentication error, or
    // two with the lowest and highest RPC version the server supports. Any other value has no
    // known body; the line above has logged it as unknown and the result is still true.
    if (rejectState == EnumRPCRejectState::AuthError) {
        EnumRPCAuthError authError = EnumRPCAuthError::Ok;
        if (!CheckDataRPC_ReplyAuthError(data, authError)) {
            DebugErr(routine + QStringLiteral("Fehlerhafte Antwort, der AuthError konnte nicht "
                                              "ermittelt werden."));
            return false;
        }
        DebugErr(routine + QStringLiteral("Die Anfrage wurde abgewiesen, AuthError: ") +
                 GetDescriptionRPC_AuthError(static_cast<qint32>(authError)));
    } else if (rejectState == EnumRPCRejectState::RPCMismatch) {
        quint32 low = 0;
        quint32 high = 0;
        if (!CheckDataRPC_ReplyRPCMismatch(data, low, high)) {
            DebugErr(routine + QStringLiteral("Fehlerhafte Antwort, die Versionsnummern konnten "
                                              "nicht ermittelt werden."));
            return false;
        }
        DebugErr(
            routine + QStringLiteral("Die Anfrage wurde abgewiesen, RPCMismatch - VersionsLow: ") +
            QString::number(low) + QStringLiteral(" - VersionsHigh: ") + QString::number(high));
    }
    return true;
}

// port is meaningful only when this returns true, since a port out of range is stored before it is
// refused.
bool GetDataRPC_ReplyGetPort(const std::shared_ptr<QByteArray>& data, quint32 xid, qint32& port,
                             bool tcp) {
    // Has to run while the record mark is still in place, because it compares the mark's length
    // with the block size.
    if (!CheckDataSizeRPC_GetPort(data, tcp)) {
        return false;
    }
    // A second pointer to the same block, so that cutting off the mark leaves the caller's data as
    // it was.
    std::shared_ptr<QByteArray> message = data;
    quint32 mark = 0;
    if (tcp && !DeleteDataRPC_RecordMarkingHeader(message, mark)) {
        return false;
    }
    quint32 replyXid = 0;
    quint32 type = 0;
    quint32 replyState = 0;
    if (!CheckDataRPC_ReplyXID(message, xid, replyXid) || !CheckDataRPC_ReplyType(message, type)) {
        return false;
    }
    if (!CheckDataRPC_ReplyAccepted(message, replyState)) {
        CheckDataRPC_ReplyRejected(message, replyState);
        return false;
    }
    // The order matters: a reply that is accepted but not executed carries no port, so the accept
    // state is tested before the port is read.
    return CheckDataRPC_ReplyAcceptState(message) && CheckDataRPC_ReplyGetPort(message, port);
}

// Takes one record with its mark and returns the procedure's results as a slice of it, without a
// copy. errorText is written only on failure and gives the caller a short reason, while the
// failing step writes the detail to the debug channel.
bool GetDataRPC_ReplyData(const std::shared_ptr<QByteArray>& data, quint32 xid,
                          std::shared_ptr<QByteArray>& replyData, bool& lastFragment,
                          QString& errorText) {
    std::shared_ptr<QByteArray> message = data;
    quint32 mark = 0;
    if (!DeleteDataRPC_RecordMarkingHeader(message, mark)) {
        errorText = QStringLiteral("Der Record Marking-Header konnte nicht von den RPC-Daten "
                                   "entfernt werden. Die Daten sind 'Nil' oder zu wenig.");
        return false;
    }
    quint32 replyXid = 0;
    if (!CheckDataRPC_ReplyXID(message, xid, replyXid)) {
        errorText = QStringLiteral(
            "Die empfangene XID der RPC-Daten stimmt nicht mit der gesendeten XID überein.");
        return false;
    }
    quint32 type = 0;
    if (!CheckDataRPC_ReplyType(message, type)) {
        errorText = QStringLiteral(
            "Die empfangenen RPC-Daten sind nicht vom Type 'Reply' wie erwartet wurde.");
        return false;
    }
    quint32 replyState = 0;
    if (!CheckDataRPC_ReplyAccepted(message, replyState)) {
        errorText = QStringLiteral("Die RPC-Anfrage wurde vom RPC-Server nicht akzeptiert.");
        CheckDataRPC_ReplyRejected(message, replyState);
        return false;
    }
    qint64 resultOffset = 0;
    if (!ReplyAcceptState(message, resultOffset)) {
        errorText = QStringLiteral("Die RPC-Anfrage wurde vom RPC-Server nicht ausgeführt.");
        return false;
    }
    // Only reported, not required: the caller learns whether the record goes on in another
    // fragment. The size check below covers this fragment alone.
    lastFragment = CheckFlag(mark, kRPCLastFragment);
    // The mark counts from the XID on, so the RPC header has to come off. A mark of 0x8000002C
    // announces 44 bytes; with an empty verifier the header takes 24 and 20 bytes of results
    // remain. The signed 64-bit type lets a mark shorter than the header give a negative value,
    // which no slice size can match.
    const qint64 expected = static_cast<qint64>(ClearFlag(mark, kRPCLastFragment)) - resultOffset;
    // Set before the sizes are compared, so after a mismatch replyData and lastFragment hold
    // values although the function returns false. A procedure without results gives an empty
    // slice, not a null pointer.
    replyData = ShareSlice(message, resultOffset, message->size() - resultOffset);
    if (replyData->size() != expected) {
        errorText = QStringLiteral(
            "Die Größe der empfangenen Daten stimmt nicht mit der angegebenen Größe überein.");
        DebugErr(QStringLiteral("ModuleRPC.GetDataRPC_ReplyData: Die Größe der empfangenen Daten "
                                "stimmt nicht: ") +
                 QString::number(replyData->size()) + QStringLiteral(" - erwartet: ") +
                 QString::number(expected));
        return false;
    }
    return true;
}

// The position in the table is the wire value, here and in the functions below, so the words must
// stay in the order of the matching enum: 1 gives "Reply (1)".
QString GetDescriptionRPC_Type(qint32 value) {
    static const char* const words[] = {"Call", "Reply"};
    return Describe(words, std::size(words), value);
}

QString GetDescriptionRPC_ReplyState(qint32 value) {
    static const char* const words[] = {"Accepted", "Denied"};
    return Describe(words, std::size(words), value);
}

QString GetDescriptionRPC_AcceptState(qint32 value) {
    static const char* const words[] = {"Success",     "ProgUnavail", "ProgMismatch",
                                        "ProcUnavail", "GarbageArgs", "SystemErr"};
    return Describe(words, std::size(words), value);
}

QString GetDescriptionRPC_RejectState(qint32 value) {
    static const char* const words[] = {"RPCMismatch", "AuthError"};
    return Describe(words, std::size(words), value);
}

// Covers the values 0 to 14 without gaps. A new EnumRPCAuthError value needs its word at the same
// index, or it is shown as unknown or under another name.
QString GetDescriptionRPC_AuthError(qint32 value) {
    static const char* const words[] = {"Ok",
                                        "BadCred",
                                        "RejectedCred",
                                        "BadVerf",
                                        "RejectedVerf",
                                        "TooWeak",
                                        "InvalidResp",
                                        "Failed",
                                        "KerbGeneric",
                                        "TimeExpire",
                                        "TicketFile",
                                        "Decode",
                                        "NetAddress",
                                        "RPCSecGSSCredProblem",
                                        "RPCsecGSSContextProblem"};
    return Describe(words, std::size(words), value);
}

} // namespace ModuleRPC
