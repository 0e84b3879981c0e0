// USBTMC bulk messages: the Bulk-OUT command message, the Bulk-IN request and the answer header.
#include "usb/ModuleUSBTMC.h"

#include <QtEndian>

namespace ModuleUSBTMC {

namespace {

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
    if (n < 1 || n % 4 == 0) {
        return 0;
    }
    return 4 - n % 4;
}

QByteArray FillBytes(qint32 n) {
    return QByteArray(FillBytesCount(n), '\0');
}

quint16 NextHeaderTag(quint8& lastTag) {
    lastTag = static_cast<quint8>(lastTag + 1);
    if (lastTag == 0) {
        lastTag = 1;
    }
    return static_cast<quint16>(lastTag | (255 - lastTag) << 8);
}

void PutHeaderTag(QByteArray& message, quint16 headerTag) {
    qToLittleEndian<quint16>(headerTag, message.data() + 1);
}

QByteArray CommandMessage(const QByteArray& command, quint16 headerTag, bool vendorSpecific) {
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
    if (got < ciHeaderSize || got > packet.size() || request.size() < 4 ||
        packet.left(4) != request.left(4)) {
        return false;
    }
    header.piTransferSize = qFromLittleEndian<qint32>(packet.constData() + 4);
    header.pfEOM = (static_cast<quint8>(packet[8]) & ciAttributeEOM) != 0;
    return true;
}

} // namespace ModuleUSBTMC
