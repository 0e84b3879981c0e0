// The USBTMC capabilities of an instrument, decoded from the answer of GET_CAPABILITIES.
#include "usb/ClassUSBTMCCapabilities.h"

#include <QtEndian>

// Turns the raw answer of GET_CAPABILITIES into plain fields. ResponseData checks the size once
// and calls the decoders only for a full answer, so they index data without checks of their own
// and must not be called before it.
ClassUSBTMCCapabilities::ClassUSBTMCCapabilities() {
    pcInstanceCounter++;
    piInstanceID = ++pcInstanceCounterMax;
    InstanceCounterDebugOut();
}

ClassUSBTMCCapabilities::~ClassUSBTMCCapabilities() {
    pcInstanceCounter--;
}

void ClassUSBTMCCapabilities::ResponseData(const QByteArray* data, qint32 length) {
    // length is what arrived, data->size() what can be indexed; both must fit. The null test
    // stands first because the last test dereferences data.
    pfValid = data != nullptr && length == ciResponseSize && data->size() == ciResponseSize;
    if (!pfValid) {
        return;
    }
    ResponseDataStatus(*data);
    ResponseDataBCDVersion(*data);
    ResponseDataIndicatorPulse(*data);
    ResponseDataInterface(*data);
    ResponseDataTermChar(*data);
}

void ClassUSBTMCCapabilities::ResponseDataStatus(const QByteArray& data) {
    peStatus = static_cast<ClassUSBTMC::EnumRequestStatus>(static_cast<quint8>(data[0]));
}

void ClassUSBTMCCapabilities::ResponseDataBCDVersion(const QByteArray& data) {
    // Low byte first: the bytes 0x00 0x01 give 0x0100.
    piBCDVersionNumber = qFromLittleEndian<quint16>(data.constData() + 2);
}

void ClassUSBTMCCapabilities::ResponseDataInterface(const QByteArray& data) {
    // Byte 4 holds three flags: 0x05 sets listen-only here and the indicator pulse below, but not
    // talk-only.
    pfInterfaceListenOnly = (static_cast<quint8>(data[4]) & 0x01) != 0;
    pfInterfaceTalkOnly = (static_cast<quint8>(data[4]) & 0x02) != 0;
}

void ClassUSBTMCCapabilities::ResponseDataIndicatorPulse(const QByteArray& data) {
    pfIndicatorPulse = (static_cast<quint8>(data[4]) & 0x04) != 0;
}

void ClassUSBTMCCapabilities::ResponseDataTermChar(const QByteArray& data) {
    pfTermChar = (static_cast<quint8>(data[5]) & 0x01) != 0;
}
