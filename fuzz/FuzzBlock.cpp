// Fuzz target: the IEEE 488.2 definite-length block check and the "*IDN?" split over any answer
// bytes.
#include "FuzzSupport.h"

#include "config/ModuleDSA.h"
#include "config/StructDevice.h"

#include <QBuffer>
#include <QImage>

#include <cstdlib>

namespace {

// An answer block "#<n><length><payload>" with exactly digits length digits (zero-padded).
QByteArray Block(const QByteArray& payload, qint32 digits) {
    const QByteArray length = QByteArray::number(payload.size()).rightJustified(digits, '0');
    return '#' + QByteArray::number(length.size()) + length + payload;
}

QByteArray Bitmap(qint32 width, qint32 height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// Splits the answer as an identity: the flag tells exactly four fields, a failed split keeps the
// fields, and the text shown afterwards from the record is the same.
void SplitIdentity(const QByteArray& data) {
    StructDevice device;
    const QByteArray kept("kept");
    device.sIDNCompany(kept);
    device.sIDNModel(kept);
    device.sIDNSerial(kept);
    device.sIDNFirmware(kept);
    device.sIDN(data);
    const QString shown = ModuleDSA::GetFormattedIDN(device, true);
    if (device.fIDNValid != (device.sIDN().count(',') == 3)) {
        std::abort();
    }
    if (!device.fIDNValid && (device.sIDNCompany() != kept || device.sIDNModel() != kept ||
                              device.sIDNSerial() != kept || device.sIDNFirmware() != kept)) {
        std::abort();
    }
    if (ModuleDSA::GetFormattedIDN(device, false) != shown) {
        std::abort();
    }
}

} // namespace

namespace FuzzSupport {

QList<QByteArray> Seeds() {
    const QByteArray idn("ZELVO,DSA1204,ZV1234567,01.02.03\n");
    return {Block(Bitmap(3, 2), 3) + '\n',
            Block(Bitmap(5, 1), 9),
            Block(idn, 2),
            Block("", 1),
            "#0" + idn,
            "#",
            idn,
            " ZELVO , DSA1204 ,ZV1234567,01.02.03 ",
            QByteArray(60, 'M') + ",model,serial,firmware,extra"};
}

void Run(const QByteArray& data) {
    SplitIdentity(data);
    const qint32 unset = -7;
    qint32 headerLen = unset;
    qint32 dataLen = unset;
    if (!ModuleDSA::CheckSCPIDataBlockSize(&data, headerLen, dataLen)) {
        return;
    }
    // A passed check names a payload wholly inside the answer.
    if (headerLen < 2 || dataLen < 0 || qint64{headerLen} + dataLen > data.size()) {
        std::abort();
    }
    const QByteArray payload = data.mid(headerLen, dataLen);
    if (payload.size() != dataLen) {
        std::abort();
    }
}

} // namespace FuzzSupport
