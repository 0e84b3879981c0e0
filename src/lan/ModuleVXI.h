// VXI-11 core channel messages: call records of the core procedures and the parsers of their
// replies.
#pragma once

#include "lan/StructWire.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace ModuleVXI {

// Defines the words of the VXI-11 core channel and the functions that encode calls and decode
// replies. Each procedure has a number, a builder for its parameters and a builder for the
// complete record, which wraps those parameters; clear and local share one parameter layout. The
// structures mirror the wire word for word through StructWire, so the order of their fields is
// part of the protocol. A link starts with create_link, whose reply delivers the lid that all
// later calls carry, and ends with destroy_link.
enum class EnumVXIErrorCode : qint32 {
    NoError = 0,
    SyntaxError = 1,
    // The values are those of the protocol and have gaps; a code in a gap, such as 2, is described
    // as unknown.
    DeviceNotAccessible = 3,
    InvalidLinkIdentifier = 4,
    ParameterError = 5,
    ChannelNotEstablished = 6,
    OperationNotSupported = 8,
    OutOfResources = 9,
    DeviceLockedByAnotherLink = 11,
    NoLockHeldByThisLink = 12,
    IOTimeOut = 15,
    IOError = 17,
    InvalidAddress = 21,
    Abort = 23,
    ChannelAlreadyEstablished = 29,
};

// Procedure numbers of the core channel.
inline constexpr quint32 kVXIProcCreateLink = 10;
inline constexpr quint32 kVXIProcDeviceWrite = 11;
inline constexpr quint32 kVXIProcDeviceRead = 12;
// The numbers skipped here belong to core procedures for which no builder is declared.
inline constexpr quint32 kVXIProcDeviceClear = 15;
inline constexpr quint32 kVXIProcDeviceLocal = 17;
inline constexpr quint32 kVXIProcDeviceLock = 18;
inline constexpr quint32 kVXIProcDeviceUnlock = 19;
inline constexpr quint32 kVXIProcDestroyLink = 23;

// Bits of the flags word of a call and of the reason word of a device_read reply.
inline constexpr quint32 kVXIFlagEnd = 8;
// Reason bits can come together: 5 means that the requested count was reached and that the END
// indicator arrived.
inline constexpr quint32 kVXIReasonReqCnt = 1;
inline constexpr quint32 kVXIReasonChr = 2;
// END is 4 in a reason word but 8 in a flags word, so the two constants must not be exchanged.
inline constexpr quint32 kVXIReasonEnd = 4;

// Largest data length of one device_read reply that is accepted.
inline constexpr qint32 kVXIReadLengthMax = 34000000;

// Four words, 16 bytes, followed by the device name and its fill.
struct StructVXICreateLinkParms : StructWire<StructVXICreateLinkParms> {
    quint32 clientId = 0;
    quint32 lockDevice = 0;
    quint32 lockTimeout = 0;
    // Counts the name's bytes without the fill.
    quint32 deviceLength = 0;
};

// Every reply structure begins with the error word, which lets CheckDataVXI_ErrorCode read any of
// them as StructVXIDeviceError.
struct StructVXICreateLinkResp : StructWire<StructVXICreateLinkResp> {
    qint32 error = 0;
    quint32 lid = 0;
    // A port needs 16 bits, but XDR sends it as a full word.
    quint32 abortPort = 0;
    // The most data bytes the device accepts in one device_write; longer data has to be split by
    // the caller.
    quint32 maxRecvSize = 0;
};

// The I/O time-out stands before the lock time-out here, the reverse of the builder's arguments.
struct StructVXIDeviceWriteParms : StructWire<StructVXIDeviceWriteParms> {
    quint32 lid = 0;
    quint32 ioTimeout = 0;
    quint32 lockTimeout = 0;
    quint32 flags = 0;
    quint32 dataLength = 0;
};

struct StructVXIDeviceWriteResp : StructWire<StructVXIDeviceWriteResp> {
    qint32 error = 0;
    quint32 size = 0;
};

struct StructVXIDeviceReadParms : StructWire<StructVXIDeviceReadParms> {
    quint32 lid = 0;
    quint32 requestSize = 0;
    quint32 ioTimeout = 0;
    quint32 lockTimeout = 0;
    quint32 flags = 0;
    // One character in a full word; the device regards it when the flags ask for a termination
    // character.
    quint32 termChar = 0;
};

// The 12 fixed bytes of the reply; dataLength bytes of data and their fill follow.
struct StructVXIDeviceReadResp : StructWire<StructVXIDeviceReadResp> {
    qint32 error = 0;
    quint32 reason = 0;
    // Signed, so that an overlong count shows up as negative and fails the lower limit in
    // GetDataVXI_DeviceRead.
    qint32 dataLength = 0;
};

// Flags come before the time-outs here, unlike in the read and write parameters, so the layouts
// cannot be merged.
struct StructVXIDeviceGenericParms : StructWire<StructVXIDeviceGenericParms> {
    quint32 lid = 0;
    quint32 flags = 0;
    quint32 lockTimeout = 0;
    quint32 ioTimeout = 0;
};

// Locking has no I/O time-out; lockTimeout is the wait for a lock held by another link.
struct StructVXIDeviceLockParms : StructWire<StructVXIDeviceLockParms> {
    quint32 lid = 0;
    quint32 flags = 0;
    quint32 lockTimeout = 0;
};

struct StructVXIDeviceUnlockParms : StructWire<StructVXIDeviceUnlockParms> {
    quint32 lid = 0;
};

struct StructVXIDestroyLinkParms : StructWire<StructVXIDestroyLinkParms> {
    quint32 lid = 0;
};

struct StructVXIDeviceError : StructWire<StructVXIDeviceError> {
    qint32 error = 0;
};

// Auxiliary functions.
quint32 CreateVXI_ClientID(quint32 clientId);
// The result lies between 0 and 3.
qint32 FillBytesVXICount(qint64 length);
QByteArray FillBytesVXI(qint64 length);

// Parameter builders: the XDR-encoded arguments of a procedure.
QByteArray CreateDataVXI_CreateLink(quint32 clientId, bool lockDevice, quint32 lockTimeout,
                                    const QString& device);
QByteArray CreateDataVXI_DeviceWrite(quint32 lid, const QByteArray& data, quint32 flags,
                                     quint32 lockTimeout, quint32 ioTimeout);
QByteArray CreateDataVXI_DeviceRead(quint32 lid, quint32 requestSize, quint32 flags,
                                    quint32 termChar, quint32 lockTimeout, quint32 ioTimeout);
QByteArray CreateDataVXI_DeviceGeneric(quint32 lid, quint32 flags, quint32 lockTimeout,
                                       quint32 ioTimeout);
QByteArray CreateDataVXI_DeviceLock(quint32 lid, quint32 flags, quint32 lockTimeout);
QByteArray CreateDataVXI_DeviceUnlock(quint32 lid);
QByteArray CreateDataVXI_DestroyLink(quint32 lid);

// Record builders: the complete call record for TCP; xid receives the call's new XID.
QByteArray CreateDataRPC_VXICreateLink(quint32& xid, quint32 clientId, bool lockDevice,
                                       quint32 lockTimeout, const QString& device);
QByteArray CreateDataRPC_VXIDeviceWrite(quint32& xid, quint32 lid, const QByteArray& data,
                                        quint32 flags, quint32 lockTimeout, quint32 ioTimeout);
QByteArray CreateDataRPC_VXIDeviceRead(quint32& xid, quint32 lid, quint32 requestSize,
                                       quint32 flags, quint32 termChar, quint32 lockTimeout,
                                       quint32 ioTimeout);
QByteArray CreateDataRPC_VXIDeviceClear(quint32& xid, quint32 lid, quint32 flags,
                                        quint32 lockTimeout, quint32 ioTimeout);
QByteArray CreateDataRPC_VXIDeviceLocal(quint32& xid, quint32 lid, quint32 flags,
                                        quint32 lockTimeout, quint32 ioTimeout);
QByteArray CreateDataRPC_VXIDeviceLock(quint32& xid, quint32 lid, quint32 flags,
                                       quint32 lockTimeout);
QByteArray CreateDataRPC_VXIDeviceUnlock(quint32& xid, quint32 lid);
QByteArray CreateDataRPC_VXIDestroyLink(quint32& xid, quint32 lid);

// Reply parsers over the result body of an accepted reply (it may be absent). True when the
// reply is well-formed and carries error 0.
bool CheckDataVXI_ErrorCode(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error);
bool GetDataVXI_CreateLink(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error,
                           quint32& lid, quint32& abortPort, quint32& maxRecvSize);
bool GetDataVXI_DeviceWrite(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error,
                            quint32& size);
// On success data holds the payload without fill. A reply without data counts as a failure, even
// with error 0.
bool GetDataVXI_DeviceRead(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error,
                           std::shared_ptr<QByteArray>& data, quint32& reason, qint32& length);
bool GetDataVXI_DeviceClear(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error);
bool GetDataVXI_DeviceLocal(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error);
bool GetDataVXI_DeviceLock(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error);
bool GetDataVXI_DeviceUnlock(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error);
bool GetDataVXI_DestroyLink(const std::shared_ptr<QByteArray>& reply, EnumVXIErrorCode& error);

QString GetDescriptionVXI_ErrorCode(EnumVXIErrorCode code);

} // namespace ModuleVXI
