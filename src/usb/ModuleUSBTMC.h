// USBTMC bulk messages: the Bulk-OUT command message, the Bulk-IN request and the answer header.
#pragma once

#include <QByteArray>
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

} // namespace ModuleUSBTMC
