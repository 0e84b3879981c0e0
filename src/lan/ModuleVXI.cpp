// VXI-11 core channel messages: call records of the core procedures and the parsers of their
// replies.
#include "lan/ModuleVXI.h"

#include "foundation/ClassDebug.h"
#include "foundation/ModuleNumber.h"
#include "lan/ModuleRPC.h"

#include <QRandomGenerator>

namespace ModuleVXI {

namespace {

// Builds VXI-11 calls as byte records and takes their replies apart. A call goes through three
// layers: a parameter builder fills a wire structure and adds any variable bytes with their fill,
// CallRecord puts the RPC header and record mark in front, and the caller gets the record together
// with its XID. Replies go the other way: the error word is checked first, then the size, and
// after that the fields are read. Failures found here are logged through this helper and reported
// as false. No state is kept between calls, so the caller holds the link ID and the XID.
void DebugErr(const QString& text) {
    ClassDebug::DebugOut(text, EnumDebug::Err, 0);
}

// A byte field: its length word is in the structure; the bytes follow with their fill.
QByteArray ByteField(const QByteArray& bytes) {
    return bytes + FillBytesVXI(bytes.size());
}

// The call record: record mark, call header with a new XID, then the parameters.
QByteArray CallRecord(quint32& xid, quint32 proc, const QByteArray& parms) {
    // The XID goes back to the caller as well as into the header, because the reply repeats it and
    // can be matched to this call by it.
    xid = ModuleRPC::CreateRPC_XID();
    ModuleRPC::StructRPCMessageCall call;
    call.xid = xid;
    call.msgType = static_cast<quint32>(ModuleRPC::EnumRPCType::Call);
    call.rpcVers = ModuleRPC::kRPCVersion;
    call.prog = ModuleRPC::kRPCProgramVXICore;
    call.vers = ModuleRPC::kRPCVersionVXICore;
    call.proc = proc;
    call.credFlavor = ModuleRPC::kRPCAuthNone;
    call.verfFlavor = ModuleRPC::kRPCAuthNone;
    // The parameters are joined to the header first, because the record mark in front has to cover
    // the length of both.
    return ModuleRPC::CreateDataRPC_RecordMark(call.StringValue(false) + parms, true);
}

// The size line of a parser whose reply must have exactly one size.
bool CheckExactSize(const QByteArray& reply, qint64 expected, const QString& routine) {
    // The reply is taken by reference, so callers run CheckDataVXI_ErrorCode on the shared pointer
    // before they dereference it for this call.
    if (reply.size() == expected) {
        return true;
    }
    DebugErr(routine +
             QStringLiteral(": Die Größe der empfangenen VXI-Daten stimmt nicht - VXI: ") +
             QString::number(reply.size()) + QStringLiteral(" - erwartet: ") +
             QString::number(expected));
    return false;
}

} // namespace

// Keeps a client ID given by the caller; 0 stands for "choose one" and gives a random ID from 1 to
// kRPCRandomMax. The result is therefore not 0.
quint32 CreateVXI_ClientID(quint32 clientId) {
    if (clientId != 0) {
        return clientId;
    }
    // The upper end of bounded() is exclusive, hence the + 1; it is added in 64 bits so that it
    // cannot wrap.
    return static_cast<quint32>(QRandomGenerator::global()->bounded(
        qint64{1}, static_cast<qint64>(ModuleRPC::kRPCRandomMax) + 1));
}

qint32 FillBytesVXICount(qint64 length) {
    // XDR fills variable data up to a multiple of four: 5 bytes need 3 fill bytes, 8 bytes need
    // none.
    return static_cast<qint32>(ModuleNumber::PaddingTo4(length));
}

QByteArray FillBytesVXI(qint64 length) {
    return QByteArray(FillBytesVXICount(length), '\0');
}

QByteArray CreateDataVXI_CreateLink(quint32 clientId, bool lockDevice, quint32 lockTimeout,
                                    const QString& device) {
    // The length word counts UTF-8 bytes, not characters, so the name is encoded before its size
    // is taken; an umlaut counts as two.
    const QByteArray name = device.toUtf8();
    StructVXICreateLinkParms parms;
    parms.clientId = CreateVXI_ClientID(clientId);
    // XDR sends a bool as a full word holding 0 or 1.
    parms.lockDevice = lockDevice ? 1 : 0;
    parms.lockTimeout = lockTimeout;
    parms.deviceLength = static_cast<quint32>(name.size());
    return parms.StringValue(false) + ByteField(name);
}

QByteArray CreateDataVXI_DeviceWrite(quint32 lid, const QByteArray& data, quint32 flags,
                                     quint32 lockTimeout, quint32 ioTimeout) {
    // The wire order comes from the structure's declaration, not from the order of these
    // assignments or of the arguments. All words have the same type, so swapped arguments would
    // compile without a warning.
    StructVXIDeviceWriteParms parms;
    parms.lid = lid;
    parms.ioTimeout = ioTimeout;
    parms.lockTimeout = lockTimeout;
    parms.flags = flags;
    // The length leaves out the fill: 5 data bytes give dataLength 5, yet 8 bytes follow the
    // 20-byte structure, 28 in all.
    parms.dataLength = static_cast<quint32>(data.size());
    return parms.StringValue(false) + ByteField(data);
}

QByteArray CreateDataVXI_DeviceRead(quint32 lid, quint32 requestSize, quint32 flags,
                                    quint32 termChar, quint32 lockTimeout, quint32 ioTimeout) {
    StructVXIDeviceReadParms parms;
    parms.lid = lid;
    parms.requestSize = requestSize;
    parms.ioTimeout = ioTimeout;
    parms.lockTimeout = lockTimeout;
    parms.flags = flags;
    parms.termChar = termChar;
    return parms.StringValue(false);
}

QByteArray CreateDataVXI_DeviceGeneric(quint32 lid, quint32 flags, quint32 lockTimeout,
                                       quint32 ioTimeout) {
    // device_clear and device_local take the same four words, so both record builders share this
    // one.
    StructVXIDeviceGenericParms parms;
    parms.lid = lid;
    parms.flags = flags;
    parms.lockTimeout = lockTimeout;
    parms.ioTimeout = ioTimeout;
    return parms.StringValue(false);
}

QByteArray CreateDataVXI_DeviceLock(quint32 lid, quint32 flags, quint32 lockTimeout) {
    StructVXIDeviceLockParms parms;
    parms.lid = lid;
    parms.flags = flags;
    parms.lockTimeout = lockTimeout;
    return parms.StringValue(false);
}

QByteArray CreateDataVXI_DeviceUnlock(quint32 lid) {
    StructVXIDeviceUnlockParms parms;
    parms.lid = lid;
    return parms.StringValue(false);
}

QByteArray CreateDataVXI_DestroyLink(quint32 lid) {
    StructVXIDestroyLinkParms parms;
    parms.lid = lid;
    return parms.StringValue(false);
}

QByteArray CreateDataRPC_VXICreateLink(quint32& xid, quint32 clientId, bool lockDevice,
                                       quint32 lockTimeout, const QString& device) {
    // With clientId 0 each call gets its own random client ID, which is not handed back to the
    // caller.
    return CallRecord(xid, kVXIProcCreateLink,
                      CreateDataVXI_CreateLink(clientId, lockDevice, lockTimeout, device));
}

QByteArray CreateDataRPC_VXIDeviceWrite(quint32& xid, quint32 lid, const QByteArray& data,
                                        quint32 flags, quint32 lockTimeout, quint32 ioTimeout) {
    return CallRecord(xid, kVXIProcDeviceWrite,
                      CreateDataVXI_DeviceWrite(lid, data, flags, lockTimeout, ioTimeout));
}

QByteArray CreateDataRPC_VXIDeviceRead(quint32& xid, quint32 lid, quint32 requestSize,
                                       quint32 flags, quint32 termChar, quint32 lockTimeout,
                                       quint32 ioTimeout) {
    // The record builders pass flags first and the I/O time-out last, while the wire structure for
    // reading puts the time-outs before the flags; the parameter builder does the reordering.
    return CallRecord(
        xid, kVXIProcDeviceRead,
        CreateDataVXI_DeviceRead(lid, requestSize, flags, termChar, lockTimeout, ioTimeout));
}

QByteArray CreateDataRPC_VXIDeviceClear(quint32& xid, quint32 lid, quint32 flags,
                                        quint32 lockTimeout, quint32 ioTimeout) {
    return CallRecord(xid, kVXIProcDeviceClear,
                      CreateDataVXI_DeviceGeneric(lid, flags, lockTimeout, ioTimeout));
}

QByteArray CreateDataRPC_VXIDeviceLocal(quint32& xid, quint32 lid, quint32 flags,
                                        quint32 lockTimeout, quint32 ioTimeout) {
    return CallRecord(xid, kVXIProcDeviceLocal,
                      CreateDataVXI_DeviceGeneric(lid, flags, lockTimeout, ioTimeout));
}

QByteArray CreateDataRPC_VXIDeviceLock(quint32& xid, quint32 lid, quint32 flags,
                                       quint32 lockTimeout) {
    return CallRecord(xid, kVXIProcDeviceLock, CreateDataVXI_DeviceLock(lid, flags, lockTimeout));
}

QByteArray CreateDataRPC_VXIDeviceUnlock(quint32& xid, quint32 lid) {
    return CallRecord(xid, kVXIProcDeviceUnlock, CreateDataVXI_DeviceUnlock(lid));
}

QByteArray CreateDataRPC_VXIDestroyLink(quint32& xid, quint32 lid) {
    return CallRecord(xid, kVXIProcDestroyLink, CreateDataVXI_DestroyLink(lid));
}

bool CheckDataVXI_ErrorCode(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error) {
    // Just the leading error word is needed here, so the check asks for that size; parsers of
    // longer results check the rest themselves. When it fails, error keeps the value the caller
    // gave it.
    if (!ModuleRPC::CheckDataSize(reply, sizeof(StructVXIDeviceError))) {
        return false;
    }
    const qint32 code = StructVXIDeviceError::FromStringValue(*reply, 0).error;
    // The enumeration has qint32 as its base, so a code without a name survives the cast and can
    // still be reported by its number.
    error = static_cast<EnumVXIErrorCode>(code);
    if (code == 0) {
        return true;
    }
    // Code 15 is logged as "IO Time Out (15) 0xF". The cast to quint32 prints a negative code as
    // its 32-bit pattern, so -1 shows as FFFFFFFF.
    DebugErr(QStringLiteral("ModuleVXI.CheckDataVXI_ErrorCode: Ein VXI-Fehler ist aufgetreten: ") +
             GetDescriptionVXI_ErrorCode(error) + QStringLiteral(" 0x") +
             QString::number(static_cast<quint32>(code), 16).toUpper());
    return false;
}

bool GetDataVXI_CreateLink(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error,
                           quint32& lid, quint32& abortPort, quint32& maxRecvSize) {
    // The error check comes first, so a refusal by the device is logged as such and not as a wrong
    // size. The output values are written after both checks and stay untouched on failure.
    if (!CheckDataVXI_ErrorCode(reply, error) ||
        !CheckExactSize(*reply, sizeof(StructVXICreateLinkResp),
                        QStringLiteral("ModuleVXI.GetDataVXI_CreateLink"))) {
        return false;
    }
    const auto resp = StructVXICreateLinkResp::FromStringValue(*reply, 0);
    lid = resp.lid;
    abortPort = resp.abortPort;
    maxRecvSize = resp.maxRecvSize;
    return true;
}

bool GetDataVXI_DeviceWrite(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error,
                            quint32& size) {
    if (!CheckDataVXI_ErrorCode(reply, error) ||
        !CheckExactSize(*reply, sizeof(StructVXIDeviceWriteResp),
                        QStringLiteral("ModuleVXI.GetDataVXI_DeviceWrite"))) {
        return false;
    }
    // This is the number of bytes the device reports as taken; it is not compared here with the
    // amount that was sent.
    size = StructVXIDeviceWriteResp::FromStringValue(*reply, 0).size;
    return true;
}

bool GetDataVXI_DeviceRead(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error,
                           std::shared_ptr<QByteArray>& data, quint32& reason, qint32& length) {
    // The size can be checked just roughly at first, because the full size depends on dataLength
    // inside the reply.
    if (!CheckDataVXI_ErrorCode(reply, error) ||
        !ModuleRPC::CheckDataSize(reply, sizeof(StructVXIDeviceReadResp))) {
        return false;
    }
    const auto resp = StructVXIDeviceReadResp::FromStringValue(*reply, 0);
    // reason and length are handed out before the length is judged, so they may be set although
    // the result is false; data is set on success alone.
    reason = resp.reason;
    length = resp.dataLength;
    // The length word is read as signed, so a value from 0x80000000 up turns negative and is
    // refused here along with 0.
    if (length < 1) {
        DebugErr(QStringLiteral(
            "ModuleVXI.GetDataVXI_DeviceRead: Die Größe der empfangenen VXI-Daten ist 0."));
        return false;
    }
    if (length > kVXIReadLengthMax) {
        DebugErr(QStringLiteral(
                     "ModuleVXI.GetDataVXI_DeviceRead: Die Größe der empfangenen VXI-Daten ist zu "
                     "groß: ") +
                 QString::number(length) + QStringLiteral(" - erlaubt sind höchstens: ") +
                 QString::number(kVXIReadLengthMax));
        return false;
    }
    // Summed in 64 bits: 12 bytes of structure, 5 of data and 3 of fill make 20 expected bytes.
    const qint64 expected =
        static_cast<qint64>(sizeof(StructVXIDeviceReadResp)) + length + FillBytesVXICount(length);
    if (!CheckExactSize(*reply, expected, QStringLiteral("ModuleVXI.GetDataVXI_DeviceRead"))) {
        return false;
    }
    // The slice ends at the declared length, so the fill bytes do not reach the caller.
    data = ModuleRPC::ShareSlice(reply, sizeof(StructVXIDeviceReadResp), length);
    return true;
}

bool GetDataVXI_DeviceClear(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error) {
    // The result of this procedure is the error word alone, so checking it is the whole parse; the
    // same holds for the four parsers that follow.
    return CheckDataVXI_ErrorCode(reply, error);
}

bool GetDataVXI_DeviceLocal(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error) {
    return CheckDataVXI_ErrorCode(reply, error);
}

bool GetDataVXI_DeviceLock(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error) {
    return CheckDataVXI_ErrorCode(reply, error);
}

bool GetDataVXI_DeviceUnlock(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error) {
    return CheckDataVXI_ErrorCode(reply, error);
}

bool GetDataVXI_DestroyLink(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error) {
    return CheckDataVXI_ErrorCode(reply, error);
}

QString GetDescriptionVXI_ErrorCode(EnumVXIErrorCode code) {
    QString word;
    switch (code) {
    case EnumVXIErrorCode::NoError:
        word = QStringLiteral("No Error");
        break;
    case EnumVXIErrorCode::SyntaxError:
        word = QStringLiteral("Syntax Error");
        break;
    case EnumVXIErrorCode::DeviceNotAccessible:
        word = QStringLiteral("Device Not Accessible");
        break;
    case EnumVXIErrorCode::InvalidLinkIdentifier:
        word = QStringLiteral("Invalid Link Identifier");
        break;
    case EnumVXIErrorCode::ParameterError:
        word = QStringLiteral("Parameter Error");
        break;
    case EnumVXIErrorCode::ChannelNotEstablished:
        word = QStringLiteral("Channel Not Established");
        break;
    case EnumVXIErrorCode::OperationNotSupported:
        word = QStringLiteral("Operation Not Supported");
        break;
    case EnumVXIErrorCode::OutOfResources:
        word = QStringLiteral("Out Of Resources");
        break;
    case EnumVXIErrorCode::DeviceLockedByAnotherLink:
        word = QStringLiteral("Device Locked By Another Link");
        break;
    case EnumVXIErrorCode::NoLockHeldByThisLink:
        word = QStringLiteral("No Lock Held By This Link");
        break;
    case EnumVXIErrorCode::IOTimeOut:
        word = QStringLiteral("IO Time Out");
        break;
    case EnumVXIErrorCode::IOError:
        word = QStringLiteral("IO Error");
        break;
    case EnumVXIErrorCode::InvalidAddress:
        word = QStringLiteral("Invalid Address");
        break;
    case EnumVXIErrorCode::Abort:
        word = QStringLiteral("Abort");
        break;
    case EnumVXIErrorCode::ChannelAlreadyEstablished:
        word = QStringLiteral("Channel Already Established");
        break;
    // Codes come straight from the reply and may be outside the enumeration.
    default:
        word = QStringLiteral("(Unknown)");
        break;
    }
    // The number is kept beside the name, so an unlisted code stays recognisable: 2 gives
    // "(Unknown) (2)".
    return word + QStringLiteral(" (") + QString::number(static_cast<qint32>(code)) +
           QStringLiteral(")");
}

} // namespace ModuleVXI
