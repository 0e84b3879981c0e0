// ONC RPC records of the test instrument: decoding calls and encoding replies with XDR.
#include "ModuleVXI11Wire.h"

#include "vxi11instrument.h"

#include <QtEndian>

#include <cstring>
#include <mutex>

namespace ModuleVXI11Wire {

namespace {

// Room for the reply header (with an empty verifier) in front of a result.
constexpr qint64 ciReplyHeaderRoom = 64;

// libtirpc decodes the fill bytes of opaque fields into one static scratch buffer, so the
// connection threads decode one call at a time.
std::mutex mtxDecode;

// There is no bounds check here. DecodeCall asks only for offsets 0, 4 and 8, after making sure
// that the message has at least 12 bytes.
quint32 Word(const QByteArray& message, qint64 offset) {
    return qFromBigEndian<quint32>(message.constData() + offset);
}

void PutWord(QByteArray& bytes, quint32 value) {
    char word[4];
    qToBigEndian(value, word);
    bytes.append(word, 4);
}

// Encodes into a zeroed buffer of ciReplyHeaderRoom + resultRoom bytes and cuts it to the position
// XDR reached. A reply that does not fit makes xdr_replymsg fail and comes back as an empty array,
// so resultRoom has to cover the encoded result, fill bytes included.
QByteArray Encode(struct rpc_msg& reply, qint64 resultRoom) {
    QByteArray buffer(ciReplyHeaderRoom + resultRoom, '\0');
    XDR xdr;
    xdrmem_create(&xdr, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    const bool ok = xdr_replymsg(&xdr, &reply);
    const u_int size = xdr_getpos(&xdr);
    xdr_destroy(&xdr);
    if (!ok) {
        return {};
    }
    buffer.truncate(size);
    return buffer;
}

// Zeroing first gives a defined value to the fields that only some callers set, such as the result
// pointer and its encoder or the version range.
struct rpc_msg AcceptedHeader(quint32 xid, enum accept_stat stat) {
    struct rpc_msg reply;
    std::memset(&reply, 0, sizeof reply);
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_ACCEPTED;
    reply.acpted_rply.ar_verf = _null_auth;
    reply.acpted_rply.ar_stat = stat;
    return reply;
}

// xdr_replymsg runs proc on result right after the header. The pointer is only borrowed, so result
// must live until Encode returns; the callers pass local variables.
QByteArray Success(quint32 xid, xdrproc_t proc, void* result, qint64 resultRoom) {
    struct rpc_msg reply = AcceptedHeader(xid, SUCCESS);
    reply.acpted_rply.ar_results.where = static_cast<caddr_t>(result);
    reply.acpted_rply.ar_results.proc = proc;
    return Encode(reply, resultRoom);
}

// Decodes the arguments with an rpcgen routine, hands them to take and frees what XDR allocated.
template <typename T, typename Take>
bool DecodeArguments(XDR* xdr, bool_t (*routine)(XDR*, T*), Take take) {
    T arguments;
    // Null pointers tell XDR to allocate strings and byte arrays itself, and let xdr_free skip
    // whatever was not reached when decoding stops halfway.
    std::memset(&arguments, 0, sizeof arguments);
    const bool ok = routine(xdr, &arguments);
    if (ok) {
        // take has to copy what it keeps, because the strings and arrays in arguments are released
        // a few lines below.
        take(arguments);
    }
    // This also runs after a failed decode, since earlier fields may already have been allocated
    // by then.
    xdr_free(reinterpret_cast<xdrproc_t>(routine), reinterpret_cast<char*>(&arguments));
    return ok;
}

bool DecodeCoreArguments(XDR* xdr, ClassVXI11Instrument::StructCall& call) {
    switch (call.uProcedure) {
    case VXI_NULL:
        return true;
    case VXI_CREATE_LINK:
        return DecodeArguments(xdr, xdr_VXICreateLinkParms, [&](const VXICreateLinkParms& a) {
            call.uClientID = a.clientId;
            call.fLockDevice = a.lockDevice != 0;
            call.uLockTimeout = a.lock_timeout;
            call.sDevice = QString::fromUtf8(a.device);
        });
    case VXI_DEVICE_WRITE:
        return DecodeArguments(xdr, xdr_VXIDeviceWriteParms, [&](const VXIDeviceWriteParms& a) {
            call.uLid = a.lid;
            call.uIOTimeout = a.io_timeout;
            call.uLockTimeout = a.lock_timeout;
            call.uFlags = a.flags;
            // The explicit length keeps zero bytes inside the data, and the copy outlives the XDR
            // buffer.
            call.baData = QByteArray(a.data.data_val, static_cast<qsizetype>(a.data.data_len));
        });
    case VXI_DEVICE_READ:
        return DecodeArguments(xdr, xdr_VXIDeviceReadParms, [&](const VXIDeviceReadParms& a) {
            call.uLid = a.lid;
            call.uRequestSize = a.requestSize;
            call.uIOTimeout = a.io_timeout;
            call.uLockTimeout = a.lock_timeout;
            call.uFlags = a.flags;
            call.uTermChar = a.termChar;
        });
    case VXI_DEVICE_CLEAR:
    case VXI_DEVICE_LOCAL:
        return DecodeArguments(xdr, xdr_VXIDeviceGenericParms, [&](const VXIDeviceGenericParms& a) {
            call.uLid = a.lid;
            call.uFlags = a.flags;
            call.uLockTimeout = a.lock_timeout;
            call.uIOTimeout = a.io_timeout;
        });
    case VXI_DEVICE_LOCK:
        return DecodeArguments(xdr, xdr_VXIDeviceLockParms, [&](const VXIDeviceLockParms& a) {
            call.uLid = a.lid;
            call.uFlags = a.flags;
            call.uLockTimeout = a.lock_timeout;
        });
    // The argument of both procedures is a bare link number, so the plain integer routine decodes
    // it without a struct.
    case VXI_DEVICE_UNLOCK:
    case VXI_DESTROY_LINK:
        return DecodeArguments(xdr, xdr_u_int, [&](const u_int& lid) { call.uLid = lid; });
    // DecodeCall filters with KnownProcedure before it comes here. Both lists must stay in step: a
    // procedure added there but not here would be reported as GarbageArguments.
    default:
        return false;
    }
}

bool DecodePortmapArguments(XDR* xdr, ClassVXI11Instrument::StructCall& call) {
    if (call.uProcedure == VXI_PMAP_NULL) {
        return true;
    }
    // GETPORT is the only other procedure that KnownProcedure lets through for the port mapper.
    return DecodeArguments(xdr, xdr_VXIPortMapping, [&](const VXIPortMapping& a) {
        call.uMapProgram = a.prog;
        call.uMapVersion = a.vers;
        call.uMapProtocol = a.prot;
        call.uMapPort = a.port;
    });
}

bool KnownProcedure(quint32 program, quint32 procedure) {
    if (program == VXI_PORTMAPPER) {
        return procedure == VXI_PMAP_NULL || procedure == VXI_PMAP_GETPORT;
    }
    switch (procedure) {
    case VXI_NULL:
    case VXI_CREATE_LINK:
    case VXI_DEVICE_WRITE:
    case VXI_DEVICE_READ:
    case VXI_DEVICE_CLEAR:
    case VXI_DEVICE_LOCAL:
    case VXI_DEVICE_LOCK:
    case VXI_DEVICE_UNLOCK:
    case VXI_DESTROY_LINK:
        return true;
    default:
        return false;
    }
}

} // namespace

quint32 ProgramVersion(quint32 program) {
    return program == VXI_PORTMAPPER ? VXI_PORTMAPPER_VERSION : VXI_CORE_VERSION;
}

// Checks from the outside in: raw words, RPC header, program, version, procedure, arguments. The
// first check that fails sets the result. Fields are stored as soon as they are known, so a
// rejected call still holds its XID and, once the header has decoded, its program, version and
// procedure numbers.
EnumDecode DecodeCall(const QByteArray& message, quint32 program,
                      ClassVXI11Instrument::StructCall& call) {
    // Three words are read by hand: XID, message type and RPC version.
    if (message.size() < 12) {
        return EnumDecode::NotACall;
    }
    call.uXID = Word(message, 0);
    if (Word(message, 4) != CALL) {
        return EnumDecode::NotACall;
    }
    // This must come before xdr_callmsg, which refuses any other RPC version. The call would then
    // count as NotACall and be dropped instead of getting a mismatch answer.
    if (Word(message, 8) != RPC_MSG_VERSION) {
        return EnumDecode::RPCMismatch;
    }
    char credentials[MAX_AUTH_BYTES];
    char verifier[MAX_AUTH_BYTES];
    struct rpc_msg header;
    std::memset(&header, 0, sizeof header);
    // With buffers supplied, XDR allocates nothing for the credentials and verifier, so the header
    // needs no xdr_free. MAX_AUTH_BYTES is also the longest body XDR accepts for either.
    header.rm_call.cb_cred.oa_base = credentials;
    header.rm_call.cb_verf.oa_base = verifier;
    // Held until the return, because both the header and the arguments can contain opaque fields
    // with fill bytes.
    std::lock_guard<std::mutex> lock(mtxDecode);
    XDR xdr;
    // Decoding only reads the buffer, so casting away const does not change message.
    xdrmem_create(&xdr, const_cast<char*>(message.constData()), static_cast<u_int>(message.size()),
                  XDR_DECODE);
    EnumDecode result = EnumDecode::Ok;
    if (!xdr_callmsg(&xdr, &header)) {
        result = EnumDecode::NotACall;
    } else {
        call.uProgram = static_cast<quint32>(header.rm_call.cb_prog);
        call.uVersion = static_cast<quint32>(header.rm_call.cb_vers);
        call.uProcedure = static_cast<quint32>(header.rm_call.cb_proc);
        if (call.uProgram != program) {
            result = EnumDecode::ProgramUnavailable;
        } else if (call.uVersion != ProgramVersion(program)) {
            result = EnumDecode::VersionMismatch;
        } else if (!KnownProcedure(program, call.uProcedure)) {
            result = EnumDecode::ProcedureUnavailable;
        } else {
            // The stream now stands just behind the header, where the arguments begin. Bytes left
            // over after them are not checked.
            call.fArgumentsValid = program == VXI_PORTMAPPER ? DecodePortmapArguments(&xdr, call)
                                                             : DecodeCoreArguments(&xdr, call);
            if (!call.fArgumentsValid) {
                result = EnumDecode::GarbageArguments;
            }
        }
    }
    xdr_destroy(&xdr);
    return result;
}

QByteArray ReplyVoid(quint32 xid) {
    // A void result adds no bytes: the reply is the bare header of six words, 24 bytes.
    return Success(xid, reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)),
                   nullptr, 0);
}

QByteArray ReplyGetPort(quint32 xid, quint32 port) {
    u_int result = port;
    return Success(xid, reinterpret_cast<xdrproc_t>(xdr_u_int), &result, 4);
}

QByteArray ReplyCreateLink(quint32 xid, qint32 error, quint32 lid, quint32 abortPort,
                           quint32 maxRecvSize) {
    VXICreateLinkResp result{error, lid, abortPort, maxRecvSize};
    return Success(xid, reinterpret_cast<xdrproc_t>(xdr_VXICreateLinkResp), &result, sizeof result);
}

QByteArray ReplyDeviceWrite(quint32 xid, qint32 error, quint32 size) {
    VXIDeviceWriteResp result{error, size};
    return Success(xid, reinterpret_cast<xdrproc_t>(xdr_VXIDeviceWriteResp), &result,
                   sizeof result);
}

QByteArray ReplyDeviceRead(quint32 xid, qint32 error, quint32 reason, const QByteArray& data) {
    VXIDeviceReadResp result;
    result.error = error;
    result.reason = reason;
    result.data.data_len = static_cast<u_int>(data.size());
    result.data.data_val = const_cast<char*>(data.constData());
    // Error, reason and data length take 12 bytes, and XDR pads the data to a multiple of 4 with
    // at most 3 more. For 5 data bytes that is 12 + 5 + 3 = 20, within the 21 reserved.
    return Success(xid, reinterpret_cast<xdrproc_t>(xdr_VXIDeviceReadResp), &result,
                   16 + data.size());
}

QByteArray ReplyDeviceError(quint32 xid, qint32 error) {
    VXIDeviceError result{error};
    return Success(xid, reinterpret_cast<xdrproc_t>(xdr_VXIDeviceError), &result, sizeof result);
}

QByteArray ReplyAcceptError(quint32 xid, quint32 acceptStat, quint32 low, quint32 high) {
    // low and high are set for every value in this range, but XDR writes them only for
    // PROG_MISMATCH.
    if (acceptStat >= PROG_UNAVAIL && acceptStat <= SYSTEM_ERR) {
        struct rpc_msg reply = AcceptedHeader(xid, static_cast<enum accept_stat>(acceptStat));
        reply.acpted_rply.ar_vers.low = low;
        reply.acpted_rply.ar_vers.high = high;
        return Encode(reply, 0);
    }
    // A value that libtirpc does not know: the same header, word by word.
    QByteArray reply;
    // The two zeros are the flavour and length of the empty verifier. The record ends after
    // accept_stat, without low and high. The value 0 comes this way too and gives a success header
    // with no result behind it.
    for (quint32 word : {xid, quint32{REPLY}, quint32{MSG_ACCEPTED}, 0u, 0u, acceptStat}) {
        PutWord(reply, word);
    }
    return reply;
}

// A denied reply has no verifier: the reject reason follows MSG_DENIED directly, then low and
// high, six words in all.
QByteArray ReplyDeniedMismatch(quint32 xid, quint32 low, quint32 high) {
    struct rpc_msg reply;
    std::memset(&reply, 0, sizeof reply);
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_DENIED;
    reply.rjcted_rply.rj_stat = RPC_MISMATCH;
    reply.rjcted_rply.rj_vers.low = low;
    reply.rjcted_rply.rj_vers.high = high;
    return Encode(reply, 0);
}

QByteArray ReplyDeniedAuth(quint32 xid, quint32 authStat) {
    struct rpc_msg reply;
    std::memset(&reply, 0, sizeof reply);
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_DENIED;
    reply.rjcted_rply.rj_stat = AUTH_ERROR;
    // Unlike accept_stat, this value is passed on without a range check.
    reply.rjcted_rply.rj_why = static_cast<enum auth_stat>(authStat);
    return Encode(reply, 0);
}

// A 10-byte message with fragmentSize 4 becomes fragments of 4, 4 and 2 bytes with the marks
// 0x00000004, 0x00000004 and 0x80000002, 22 bytes in all.
QByteArray FrameRecord(const QByteArray& message, qint64 fragmentSize, bool splitMarks,
                       bool emptyLastFragment, QList<qint64>& pauses) {
    const qint64 size = message.size();
    // At least 1 even for an empty message, since step is a divisor below.
    const qint64 step = fragmentSize < 1 ? qMax<qint64>(size, 1) : fragmentSize;
    QByteArray record;
    // Room for the marks, rounded up: 10 / 4 + 2 = 4 covers three fragments and a possible empty
    // one.
    record.reserve(size + (size / step + 2) * 4);
    auto mark = [&](quint32 value) {
        PutWord(record, value);
        if (splitMarks) {
            // The mark is already appended, so its middle lies two bytes before the end: 2 for the
            // first mark, 10 for the second when the first fragment has 4 bytes.
            pauses.append(record.size() - 2);
        }
    };
    qint64 offset = 0;
    // The body runs once even for an empty message, which still needs a mark to exist as a record:
    // 0x80000000.
    do {
        const qint64 length = qMin(step, size - offset);
        // When an empty fragment is to close the record, the last piece of data must not carry the
        // end bit, or the reader would stop one mark too early.
        const bool last = offset + length == size && !emptyLastFragment;
        mark(static_cast<quint32>(length) | (last ? cuLastFragment : 0));
        record.append(message.constData() + offset, length);
        offset += length;
    } while (offset < size);
    if (emptyLastFragment) {
        mark(cuLastFragment);
    }
    return record;
}

} // namespace ModuleVXI11Wire
