// USBTMC bulk messages: the Bulk-OUT command message, the Bulk-IN request, the answer header and
// the read's decisions over the answer packets.
#include "usb/ModuleUSBTMC.h"

#include "foundation/ModuleNumber.h"

#include <QtEndian>

namespace ModuleUSBTMC {

namespace {

// Second lines of the read failures that libusb does not report.
const QString ksEndedEarly =
    QStringLiteral("Ein leeres Paket kam nach %1 von %2 angekündigten Bytes der Übertragung.");
const QString ksNoAnswer = QStringLiteral("Es wurde keine Antwort empfangen.");
const QString ksTransferSizeInvalid =
    QStringLiteral("Die angekündigte TransferSize %1 liegt außerhalb von 0 bis %2 Bytes.");
const QString ksAnswerTooLarge =
    QStringLiteral("Die Antwort ist größer als die erlaubten %1 Bytes.");
const QString ksNoData =
    QStringLiteral("Nach %1 Durchläufen ohne Daten wird nicht weiter gelesen.");

// Endpoint numbers of bulk endpoints; 0 is the control endpoint.
constexpr qint32 kiEndpointNumberMin = 1;
constexpr qint32 kiEndpointNumberMax = 15;

bool EndpointNumberValid(qint32 number) {
    return number >= kiEndpointNumberMin && number <= kiEndpointNumberMax;
}

// The step starts from its defaults, so a failed pass has offset and length 0 and nothing of its
// packet is stored.
StructPacketStep Failed(const QString& error) {
    StructPacketStep step;
    step.peResult = EnumReadPass::Failed;
    step.psError = error;
    return step;
}

// The end of a read: an answer without any byte is none.
StructPacketStep Completed(const StructReadState& state, StructPacketStep step) {
    // TakePacket adds the bytes of the current packet to piStored before it calls this, so an
    // answer that fits into one packet counts as stored.
    if (state.piStored == 0) {
        return Failed(ksNoAnswer);
    }
    step.peResult = EnumReadPass::Complete;
    return step;
}

// The header of a message with msgID, announcing transferSize bytes with the attributes.
QByteArray Header(quint8 msgID, quint16 headerTag, quint32 transferSize, quint8 attributes) {
    QByteArray header(ciHeaderSize, '\0');
    header[0] = static_cast<char>(msgID);
    PutHeaderTag(header, headerTag);
    qToLittleEndian<quint32>(transferSize, header.data() + 4);
    header[8] = static_cast<char>(attributes);
    return header;
}

} // namespace

qint32 FillBytesCount(qint32 n) {
    return static_cast<qint32>(ModuleNumber::PaddingTo4(n));
}

QByteArray FillBytes(qint32 n) {
    return QByteArray(FillBytesCount(n), '\0');
}

quint16 NextHeaderTag(quint8& lastTag) {
    // The counter wraps in eight bits: after 255 comes 0, which is replaced by 1.
    lastTag = static_cast<quint8>(lastTag + 1);
    if (lastTag == 0) {
        lastTag = 1;
    }
    // 255 minus the tag flips all its bits. Tag 1 gives 0xFE01, tag 255 gives 0x00FF.
    return static_cast<quint16>(lastTag | (255 - lastTag) << 8);
}

void PutHeaderTag(QByteArray& message, quint16 headerTag) {
    // Little-endian order puts the low byte, the tag, at byte 1 and its inverse at byte 2.
    qToLittleEndian<quint16>(headerTag, message.data() + 1);
}

QByteArray CommandMessage(const QByteArray& command, quint16 headerTag, bool vendorSpecific) {
    // The LF counts towards the announced size, the fill bytes do not. A command of 5 bytes
    // announces 6 and is followed by 2 zero bytes, so the message has 12 + 6 + 2 = 20 bytes.
    const QByteArray data = command + '\n';
    const qint32 n = static_cast<qint32>(data.size());
    return Header(vendorSpecific ? ciMsgIDVendorSpecificOut : ciMsgIDDevDepMsgOut, headerTag,
                  static_cast<quint32>(n), ciAttributeEOM) +
           data + FillBytes(n);
}

QByteArray RequestMessage(bool vendorSpecific) {
    return Header(vendorSpecific ? ciMsgIDRequestVendorSpecificIn : ciMsgIDRequestDevDepMsgIn, 0,
                  ciRequestTransferSize, 0);
}

bool ParseInHeader(const QByteArray& packet, qint32 got, const QByteArray& request,
                   StructInHeader& header) {
    // The size checks come first, as bytes 4 to 8 are read below. The four compared bytes include
    // the tag, so request must already carry the tag it was sent with.
    if (got < ciHeaderSize || got > packet.size() || request.size() < 4 ||
        packet.left(4) != request.left(4)) {
        return false;
    }
    header.piTransferSize = qFromLittleEndian<qint32>(packet.constData() + 4);
    header.pfEOM = (static_cast<quint8>(packet[8]) & ciAttributeEOM) != 0;
    return true;
}

bool BulkEndpointsValid(qint32 out, qint32 in) {
    // An IN address of 0x81 leaves endpoint number 1. The lower bound keeps plain numbers such as
    // 1 from passing as IN.
    return EndpointNumberValid(out) && in >= ciEndpointDirectionIn &&
           EndpointNumberValid(in - ciEndpointDirectionIn);
}

bool TakeRawNotice(StructReadState& state) {
    if (state.pfRequest || state.pfRawNoticed) {
        return false;
    }
    state.pfRawNoticed = true;
    return true;
}

StructPacketStep TakePacket(StructReadState& state, const QByteArray& packet, qint32 got,
                            const QByteArray& request, qint64 answerSizeMax) {
    StructPacketStep step;
    got = qMin(got, static_cast<qint32>(packet.size()));
    if (got <= 0) {
        // Nothing follows a zero-length packet, so no read waits for a time-out after it.
        if (!state.pfRequest && state.piRemaining > 0) {
            return Failed(
                ksEndedEarly.arg(state.piAnnounced - state.piRemaining).arg(state.piAnnounced));
        }
        return Completed(state, step);
    }
    StructInHeader header;
    // Only the packet after a request is parsed. A raw packet is all data, even if it happens to
    // begin like a header.
    const bool valid = state.pfRequest && ParseInHeader(packet, got, request, header);
    state.pfRequest = valid;
    qint64 length = got;
    if (valid) {
        // A size above 2147483647 was read as a negative number and is refused here.
        if (header.piTransferSize < 0 || header.piTransferSize > answerSizeMax) {
            return Failed(ksTransferSizeInvalid.arg(header.piTransferSize).arg(answerSizeMax));
        }
        state.piAnnounced = header.piTransferSize;
        state.piRemaining = header.piTransferSize;
        state.pfEOM = header.pfEOM;
        step.piOffset = ciHeaderSize;
        // With TransferSize 5 and 20 bytes received, 8 follow the header and length becomes 5, so
        // the 3 alignment bytes are not counted.
        length = qMin<qint64>(state.piRemaining, got - ciHeaderSize);
        // The rest of the transfer comes as raw packets.
        state.pfRequest = length == state.piRemaining;
    }
    state.piReceived += length;
    state.piRemaining -= length;
    if (state.piReceived > answerSizeMax) {
        return Failed(ksAnswerTooLarge.arg(answerSizeMax));
    }
    bool transferDone = false;
    if (state.piRemaining <= 0) {
        // Drop the surplus beyond the announced size: alignment, or a packet that did not match.
        length += state.piRemaining;
        transferDone = true;
    }
    if (length > 0) {
        step.piLength = static_cast<qint32>(length);
        state.piStored += length;
        state.piPassesWithoutData = 0;
    }
    if (transferDone && state.pfEOM) {
        return Completed(state, step);
    }
    // The counter rises only when length is 0 or less, because the right side is not evaluated
    // otherwise.
    if (length <= 0 && ++state.piPassesWithoutData >= ciPassesWithoutDataMax) {
        return Failed(ksNoData.arg(ciPassesWithoutDataMax));
    }
    if (transferDone) {
        // Must be read before pfRequest is set again: it is still false after a raw packet or one
        // that did not match.
        step.pfSpareRead = !state.pfRequest;
        state.pfRequest = true;
    }
    return step;
}

bool TakeProgress(StructReadState& state) {
    // A large packet gives one event, not several: after a jump from 0 to 250000 the next is due
    // at 352400.
    if (state.piReceived - state.piLastReported < ciReceivedStatusStep) {
        return false;
    }
    state.piLastReported = state.piReceived;
    return true;
}

qint64 AnswerCapacity(qint64 capacity, qint64 needed, qint64 step) {
    if (needed <= capacity) {
        return capacity;
    }
    // Rounds the shortfall up to whole steps: capacity 100, needed 250 and step 100 give 100 + 2 *
    // 100 = 300.
    return capacity + (needed - capacity + step - 1) / step * step;
}

} // namespace ModuleUSBTMC
