// ONC RPC records of the test instrument: decoding calls and encoding replies with XDR.
#pragma once

#include "ClassVXI11Instrument.h"

#include <QByteArray>
#include <QList>

namespace ModuleVXI11Wire {

// Largest call record the instrument reads; a longer one closes the connection.
inline constexpr qint64 ciMaxCallRecord = 16 * 1024 * 1024 + 4096;
inline constexpr quint32 cuLastFragment = 0x80000000;
// accept_stat values of the replies the instrument gives without a fault.
inline constexpr quint32 cuProgramUnavailable = 1;
inline constexpr quint32 cuProgramMismatch = 2;
inline constexpr quint32 cuProcedureUnavailable = 3;
inline constexpr quint32 cuGarbageArguments = 4;

enum class EnumDecode : qint32 {
    Ok,
    NotACall,             // not a decodable call message: dropped without an answer
    RPCMismatch,          // rpcvers is not 2
    ProgramUnavailable,   // not the program served on this port
    VersionMismatch,      // the program in another version
    ProcedureUnavailable, // a procedure the program does not have
    GarbageArguments,     // the arguments do not decode
};

// Decodes the call in message (without record mark) into call; program is the one served.
EnumDecode DecodeCall(const QByteArray& message, quint32 program,
                      ClassVXI11Instrument::StructCall& call);

// Versions of program that a version mismatch names (low = high).
quint32 ProgramVersion(quint32 program);

// Accepted, successful replies with the result of each procedure.
QByteArray ReplyVoid(quint32 xid);
QByteArray ReplyGetPort(quint32 xid, quint32 port);
QByteArray ReplyCreateLink(quint32 xid, qint32 error, quint32 lid, quint32 abortPort,
                           quint32 maxRecvSize);
QByteArray ReplyDeviceWrite(quint32 xid, qint32 error, quint32 size);
QByteArray ReplyDeviceRead(quint32 xid, qint32 error, quint32 reason, const QByteArray& data);
QByteArray ReplyDeviceError(quint32 xid, qint32 error);

// Accepted replies whose accept_stat is not SUCCESS; a PROG_MISMATCH carries low and high.
QByteArray ReplyAcceptError(quint32 xid, quint32 acceptStat, quint32 low, quint32 high);
// Denied replies.
QByteArray ReplyDeniedMismatch(quint32 xid, quint32 low, quint32 high);
QByteArray ReplyDeniedAuth(quint32 xid, quint32 authStat);

// The record of message in fragments of fragmentSize bytes (< 1: one fragment). pauses gets the
// offsets at which the writer pauses: the middle of each record mark when splitMarks is set.
QByteArray FrameRecord(const QByteArray& message, qint64 fragmentSize, bool splitMarks,
                       bool emptyLastFragment, QList<qint64>& pauses);

} // namespace ModuleVXI11Wire
