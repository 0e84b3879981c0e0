// USBTMC bulk messages: the Bulk-OUT command message, the Bulk-IN request, the answer header and
// the read's decisions over the answer packets.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace ModuleUSBTMC {

// Message IDs.
inline constexpr quint8 ciMsgIDDevDepMsgOut = 1;
inline constexpr quint8 ciMsgIDRequestDevDepMsgIn = 2;
inline constexpr quint8 ciMsgIDVendorSpecificOut = 126;
inline constexpr quint8 ciMsgIDRequestVendorSpecificIn = 127;

// Size of every message header.
inline constexpr qint32 ciHeaderSize = 12;
// Bit 0 of bmTransferAttributes: end of message.
inline constexpr quint8 ciAttributeEOM = 1;
// Most data bytes a request lets the instrument send in one transfer.
inline constexpr qint32 ciRequestTransferSize = 1200000;
// Size of the buffer of every Bulk-IN read: one whole transfer with its header.
inline constexpr qint32 ciInBufferSize = ciHeaderSize + ciRequestTransferSize;
// Received bytes between two progress events.
inline constexpr qint64 ciReceivedStatusStep = 102400;
// Passes in a row that store nothing (empty transfers without EOM, packets that do not match)
// after which the read fails.
inline constexpr qint32 ciPassesWithoutDataMax = 100;

// Bit 7 of an endpoint address: the IN direction.
inline constexpr qint32 ciEndpointDirectionIn = 0x80;

// The class request GET_CAPABILITIES: device-to-host, class request, recipient interface.
inline constexpr quint8 ciRequestTypeClassInterfaceIn = 0xA1;
inline constexpr quint8 ciRequestGetCapabilities = 7;

// Number of zero bytes that align n data bytes to a multiple of 4 (0 for n < 1).
qint32 FillBytesCount(qint32 n);
// That many zero bytes.
QByteArray FillBytes(qint32 n);

// Gives out the tag after lastTag (1 to 255, never 0) and stores it in lastTag. The result holds
// the tag in its low byte and the inverse in its high byte, the order of bytes 1 and 2 of a header.
quint16 NextHeaderTag(quint8& lastTag);
// Writes the tag and its inverse of headerTag into bytes 1 and 2 of message (12 bytes or more).
void PutHeaderTag(QByteArray& message, quint16 headerTag);

// The Bulk-OUT message of command: the header (DEV_DEP_MSG_OUT or VENDOR_SPECIFIC_OUT, EOM), the
// command bytes and one LF, zero bytes to a multiple of 4.
QByteArray CommandMessage(const QByteArray& command, quint16 headerTag, bool vendorSpecific);
// The 12-byte Bulk-IN request (REQUEST_DEV_DEP_MSG_IN or REQUEST_VENDOR_SPECIFIC_IN) for
// ciRequestTransferSize bytes, with tag bytes 0; PutHeaderTag gives it its tag.
QByteArray RequestMessage(bool vendorSpecific);

// The header of the first packet of an answer transfer.
struct StructInHeader {
    qint32 piTransferSize = 0; // data bytes the transfer announces, read as signed
    bool pfEOM = false;        // the last transfer of the answer
};

// True when the first got bytes of packet hold a whole header whose bytes 0 to 3 equal those of
// request; then header holds its TransferSize and EOM flag. A packet shorter than the header (or
// got beyond the packet's size) never matches.
bool ParseInHeader(const QByteArray& packet, qint32 got, const QByteArray& request,
                   StructInHeader& header);

// True when out is a bulk-OUT endpoint address (1 to 15, bit 7 clear) and in a bulk-IN one (1 to
// 15 with bit 7 set).
bool BulkEndpointsValid(qint32 out, qint32 in);

// Where one read stands between its passes. A new read starts from the defaults.
struct StructReadState {
    qint64 piReceived = 0;     // data bytes of every packet, before the surplus is dropped
    qint64 piLastReported = 0; // piReceived at the last progress event
    qint64 piStored = 0;       // bytes of the answer
    qint64 piAnnounced = 0;    // TransferSize of the current transfer
    qint64 piRemaining = 0;    // bytes of the current transfer still due; below 0 after surplus
    qint32 piPassesWithoutData = 0;
    bool pfEOM = false;        // the current transfer is the last of the answer
    bool pfRequest = true;     // the next pass sends a request; else it reads a raw packet
    bool pfRawNoticed = false; // the first raw packet of the read was announced
};

// How a pass leaves the read.
enum class EnumReadPass { Continue, Complete, Failed };

// What the read does with the packet of one pass.
struct StructPacketStep {
    EnumReadPass peResult = EnumReadPass::Continue;
    qint32 piOffset = 0;      // first byte to store in the packet
    qint32 piLength = 0;      // bytes to store from there, appended to the answer
    bool pfSpareRead = false; // one more Bulk-IN read follows, its bytes dropped
    QString psError;          // why the read failed
};

// True once per read, for the first pass that reads a raw packet (a pass without request).
bool TakeRawNotice(StructReadState& state);

// The decisions over the first got bytes of packet (never more than it holds), the Bulk-IN read of
// a pass that sent request when state.pfRequest is set, or a raw packet otherwise. Updates state
// for the next pass:
// - a header matching request announces a transfer of TransferSize bytes (0 to answerSizeMax);
//   data the first packet lacks come as raw packets, and bytes beyond TransferSize are dropped;
// - a packet that does not match stores nothing, and the next transfer is requested after one
//   spare read;
// - the end of a transfer with EOM completes the read; without EOM the next one is requested;
// - a zero-length packet ends the read without a spare read: complete when it follows a request
//   and bytes were stored, failed inside a transfer;
// - a read without any byte stored, more than answerSizeMax bytes received, or
//   ciPassesWithoutDataMax passes in a row that store nothing fail.
StructPacketStep TakePacket(StructReadState& state, const QByteArray& packet, qint32 got,
                            const QByteArray& request, qint64 answerSizeMax);

// True when piReceived has grown by ciReceivedStatusStep since the last event, which it then
// marks as reported.
bool TakeProgress(StructReadState& state);

// Capacity of an answer that must hold needed bytes: capacity, grown by whole steps (step > 0) as
// needed.
qint64 AnswerCapacity(qint64 capacity, qint64 needed, qint64 step);

} // namespace ModuleUSBTMC
