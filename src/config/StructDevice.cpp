// The device record's byte image: field offsets, little-endian numbers and the pointer tags.
#include "config/StructDevice.h"

#include <QtEndian>

#include <cstring>

namespace {

// 4-byte image value of a native pointer: 0 for none, otherwise all its bits folded, never 0.
quint32 PointerTag(const void* pointer) {
    // Folds the upper half into the lower by XOR: 0x00007F1234560000 gives 0x34560000 ^ 0x00007F12
    // = 0x34567F12. A 32-bit pointer has an upper half of 0 and is its own tag.
    const quint64 value = reinterpret_cast<quintptr>(pointer);
    const quint32 tag = static_cast<quint32>(value) ^ static_cast<quint32>(value >> 32);
    // Two equal halves cancel out to 0, as in 0x0000000100000001; the tag 1 keeps such a pointer
    // apart from nullptr.
    return (tag == 0 && value != 0) ? 1 : tag;
}

// Fills an image from a record.
class ImageWriter {
public:
    explicit ImageWriter(QByteArray& image) : pmbImage(image) {}
    // N comes from the field's own type, so the whole array is copied, including the bytes behind
    // a terminator.
    template <std::size_t N> void Text(qint32 offset, const std::array<char, N>& field) {
        std::memcpy(pmbImage.data() + offset, field.data(), N);
    }
    void Int(qint32 offset, const qint32& value) {
        // Offsets such as 430 are not multiples of 4; the Qt call writes to unaligned memory,
        // which a cast to qint32* would not allow.
        qToLittleEndian(value, pmbImage.data() + offset);
    }
    void Flag(qint32 offset, const bool& value) { pmbImage[offset] = value ? 1 : 0; }
    void Pointer(qint32 offset, void* const& pointer) {
        qToLittleEndian(PointerTag(pointer), pmbImage.data() + offset);
    }

private:
    QByteArray& pmbImage;
};

// Fills a record from an image of full size.
class ImageReader {
public:
    explicit ImageReader(const QByteArray& image) : pmbImage(image) {}
    template <std::size_t N> void Text(qint32 offset, std::array<char, N>& field) {
        std::memcpy(field.data(), pmbImage.constData() + offset, N);
    }
    void Int(qint32 offset, qint32& value) {
        value = qFromLittleEndian<qint32>(pmbImage.constData() + offset);
    }
    void Flag(qint32 offset, bool& value) { value = pmbImage.at(offset) != 0; }
    // A pointer cannot be rebuilt from its 4-byte tag. The record keeps the pointer it already
    // holds when the tags agree and loses it otherwise, so reading into a record without pointers
    // leaves them null.
    void Pointer(qint32 offset, void*& pointer) {
        if (qFromLittleEndian<quint32>(pmbImage.constData() + offset) != PointerTag(pointer)) {
            pointer = nullptr;
        }
    }

private:
    const QByteArray& pmbImage;
};

// Reverses the bytes of every 4-byte field of an image.
class ImageSwapper {
public:
    explicit ImageSwapper(QByteArray& image) : pmbImage(image) {}
    // Text and flags consist of single bytes and have no byte order, so only Int and Pointer do
    // any work.
    template <std::size_t N> void Text(qint32, const std::array<char, N>&) {}
    void Int(qint32 offset, const qint32&) { Swap(offset); }
    void Flag(qint32, const bool&) {}
    // The tag is stored as a 4-byte number and has to be turned round with the others, or the
    // reader's comparison would fail.
    void Pointer(qint32 offset, void* const&) { Swap(offset); }

private:
    void Swap(qint32 offset) {
        char* word = pmbImage.data() + offset;
        std::reverse(word, word + 4);
    }
    QByteArray& pmbImage;
};

// Reverses the bytes of the record's 4-byte numbers.
class RecordSwapper {
public:
    template <std::size_t N> void Text(qint32, std::array<char, N>&) {}
    void Int(qint32, qint32& value) { value = qbswap(value); }
    void Flag(qint32, bool&) {}
    // Left alone: these are live native pointers, and swapped bytes would make them unusable.
    void Pointer(qint32, void*&) {}
};

} // namespace

// The layout of the image: every field at its offset, in order and without gaps.
template <typename Record, typename Visitor>
void StructDevice::VisitFields(Record& record, Visitor& visitor) {
    // Writer, reader and both swappers all run through this one list, so a changed offset applies
    // to all of them at once. Each offset is the previous one plus that field's width: the number
    // at 216 ends at 220, the flags at 428 and 429 take one byte each, and the last flag ends the
    // layout at 714.
    visitor.Text(0, record.pabIP.pab);
    visitor.Text(16, record.pabIDN.pab);
    visitor.Int(216, record.iPort);
    visitor.Text(220, record.pabLocalIP.pab);
    visitor.Text(236, record.pabIDNCompany.pab);
    visitor.Text(284, record.pabIDNModel.pab);
    visitor.Text(332, record.pabIDNSerial.pab);
    visitor.Text(380, record.pabIDNFirmware.pab);
    visitor.Flag(428, record.fIDNValid);
    visitor.Flag(429, record.fUSB);
    visitor.Int(430, record.iUSBVendorID);
    visitor.Int(434, record.iUSBProductID);
    visitor.Int(438, record.iUSBBus);
    visitor.Int(442, record.iUSBPort);
    visitor.Pointer(446, record.ptrUSBDevice);
    visitor.Pointer(450, record.ptrUSBHandle);
    visitor.Int(454, record.iUSBReleaseNumber);
    visitor.Int(458, record.iUSBDeviceClass);
    visitor.Int(462, record.iUSBDeviceSubClass);
    visitor.Flag(466, record.fFilterMatch);
    visitor.Int(467, record.iUSBIndexManufactur);
    visitor.Int(471, record.iUSBIndexProduct);
    visitor.Int(475, record.iUSBIndexSerialNumber);
    visitor.Text(479, record.pabUSBManufactur.pab);
    visitor.Text(527, record.pabUSBProduct.pab);
    visitor.Text(575, record.pabUSBSerialNumber.pab);
    visitor.Text(623, record.pabUSBHashMD5);
    visitor.Flag(639, record.fUSBOpen);
    visitor.Int(640, record.iEndpointInterruptIn);
    visitor.Int(644, record.iEndpointInterruptOut);
    visitor.Int(648, record.iEndpointBulkIn);
    visitor.Int(652, record.iEndpointBulkOut);
    visitor.Int(656, record.iInterfaceNumber);
    visitor.Flag(660, record.fUSB488);
    visitor.Int(661, record.iTimeOutMilliseconds);
    visitor.Text(665, record.pabDeviceIsUsedID.pab);
    visitor.Flag(713, record.fRemoveFromArray);
}

QByteArray StructDevice::sUSBHashMD5() const {
    // All bytes zero stands for "no digest" and is returned as an empty array; otherwise the full
    // field comes back, even if a shorter digest was stored.
    const bool isSet = std::any_of(pabUSBHashMD5.begin(), pabUSBHashMD5.end(),
                                   [](char byte) { return byte != 0; });
    return isSet ? QByteArray(pabUSBHashMD5.data(), pabUSBHashMD5.size()) : QByteArray();
}

void StructDevice::sUSBHashMD5(const QByteArray& digest) {
    const qsizetype length = std::min<qsizetype>(digest.size(), pabUSBHashMD5.size());
    // Cleared first so that a shorter digest leaves no bytes of the previous one behind; an empty
    // digest therefore resets the field. A longer one is cut to the field's size.
    pabUSBHashMD5.fill(0);
    std::copy(digest.constData(), digest.constData() + length, pabUSBHashMD5.begin());
}

QByteArray StructDevice::StringValue(bool littleEndian) const {
    QByteArray image(ciImageSize, '\0');
    ImageWriter writer(image);
    VisitFields(*this, writer);
    if (!littleEndian) {
        // The writer produces little-endian only; big-endian is made by a second pass. The record
        // passed here just drives the field list, its values are not used.
        ImageSwapper swapper(image);
        VisitFields(*this, swapper);
    }
    return image;
}

void StructDevice::StringValue(bool littleEndian, const QByteArray& image) {
    // Brings the image to exactly ciImageSize: surplus bytes are dropped, missing ones become
    // zero. An image of 430 bytes thus fills the fields up to fUSB and sets the rest to 0, False
    // or nullptr.
    QByteArray full = image.left(ciImageSize);
    full.append(ciImageSize - full.size(), '\0');
    if (!littleEndian) {
        // Must happen before reading, since ImageReader expects little-endian. It works on the
        // local copy, so the caller's image is unchanged.
        ImageSwapper swapper(full);
        VisitFields(*this, swapper);
    }
    ImageReader reader(full);
    VisitFields(*this, reader);
}

void StructDevice::EndianSwap() {
    // Calling this twice restores the record.
    RecordSwapper swapper;
    VisitFields(*this, swapper);
}

qint32 StructDevice::CutLength(const QByteArray& bytes, qint32 width) {
    if (bytes.size() <= width) {
        return static_cast<qint32>(bytes.size());
    }
    // Without this, start would begin below 0 and at() would be called with an invalid index.
    if (width <= 0) {
        return 0;
    }
    // Find the start of the last sequence before the cut (at most three continuation bytes).
    qint32 start = width - 1;
    // Steps back over bytes of the form 10xxxxxx. With "abc€" (61 62 63 E2 82 AC) and width 5,
    // start moves from 4 (82) to 3 (E2).
    while (start > 0 && width - 1 - start < 3 &&
           (static_cast<quint8>(bytes.at(start)) & 0xC0) == 0x80) {
        --start;
    }
    const quint8 lead = static_cast<quint8>(bytes.at(start));
    // The lead byte's high bits give the sequence length. ASCII and bytes that are no valid lead
    // count as 1, which makes the cut fall at width.
    qint32 sequence = 1;
    if ((lead & 0xE0) == 0xC0) {
        sequence = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        sequence = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        sequence = 4;
    }
    // In the example 3 + 3 > 5, so the cut moves to 3 and the split character is dropped. "abcäx"
    // with width 5 gives 3 + 2 = 5, and the complete "ä" stays.
    return start + sequence > width ? start : width;
}
