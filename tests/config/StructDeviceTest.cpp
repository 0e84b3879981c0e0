// Tests of the device record: field offsets of the image, text cuts, byte order, image writes.
#include "config/StructDevice.h"
#include "foundation/ClassMD5.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using TestSupport::Hex;

namespace {

// Checks how a device record is turned into a packed 714-byte image and read back from one. A
// hand-written table gives the fields with their offsets, bytes, setters and checks; one helper
// runs the setters on a fresh record and another joins the bytes, so the two results can be
// compared. The tests that compare against the joined image rely on the table having no gaps,
// which the first test proves. Later tests build small records for text cuts, pointer tags and
// identities. The pointers in them are invented integers that are compared and folded but not
// dereferenced, and their upper halves need a 64-bit quintptr.
void* FakePointer(quint64 value) {
    return reinterpret_cast<void*>(static_cast<quintptr>(value));
}

// One field of the image: its offset, the bytes a known value gives there, how to set the value
// and how to see it again in a record.
struct Field {
    // Used as the failure message, so a failing loop names the field at fault.
    const char* name;
    // Counted in bytes from the start of the image. It must equal the offset plus the width of the
    // entry before it, e.g. 216 + 4 = 220 for sLocalIP.
    qint32 offset;
    // The little-endian form. Its size also serves as the width of the field, so a value must fill
    // its field completely.
    QByteArray bytes;
    // Goes through the public setter or member, so the table knows nothing of how the record
    // stores the value.
    std::function<void(StructDevice&)> set;
    // Compares with the same constant that set uses, and asks the record itself instead of its
    // image. A field that is written and read at the same wrong place is therefore left to the
    // image tests.
    std::function<bool(const StructDevice&)> holds;
};

// The known record, field by field, with its image written out by hand. Every byte of the image
// is non-zero, so a field at a wrong offset or of a wrong width shows.
std::vector<Field> KnownFields() {
    // A different letter for each text field makes two swapped neighbours visible, and filling the
    // full width leaves no zero padding in the image.
    const QByteArray a16(16, 'a');
    const QByteArray b200(200, 'b');
    const QByteArray c16(16, 'c');
    const QByteArray d48(48, 'd');
    const QByteArray e48(48, 'e');
    const QByteArray f48(48, 'f');
    const QByteArray g48(48, 'g');
    const QByteArray h48(48, 'h');
    const QByteArray i48(48, 'i');
    const QByteArray j48(48, 'j');
    const QByteArray k48(48, 'k');
    // Sixteen different non-zero bytes, so a digest that is reversed or shifted does not compare
    // equal.
    const QByteArray md5 = Hex("01 23 45 67 89 ab cd ef fe dc ba 98 76 54 32 10");
    // 0x00007f1234567890 folds to 0x34567890 ^ 0x00007f12 = 0x34560782.
    void* device = FakePointer(0x00007f1234567890ULL);
    // 0x00005555aaaa0001 folds to 0xaaaa0001 ^ 0x00005555 = 0xaaaa5554.
    void* handle = FakePointer(0x00005555aaaa0001ULL);
    // The entries must stand in offset order because KnownImage simply joins their bytes. The
    // lambdas that need the local arrays or pointers capture them by value, since the table
    // outlives this function. The flags take one byte, so later numbers are not aligned: 428 + 1 +
    // 1 puts iUSBVendorID at 430. The four bytes of a number all differ, e.g. 0x11121314 gives 14
    // 13 12 11, so a wrong byte order shows as well.
    return {
        {"sIP", 0, a16, [=](StructDevice& r) { r.sIP(a16); },
         [=](const StructDevice& r) { return r.sIP() == a16; }},
        {"sIDN", 16, b200, [=](StructDevice& r) { r.sIDN(b200); },
         [=](const StructDevice& r) { return r.sIDN() == b200; }},
        {"iPort", 216, Hex("14 13 12 11"), [](StructDevice& r) { r.iPort = 0x11121314; },
         [](const StructDevice& r) { return r.iPort == 0x11121314; }},
        {"sLocalIP", 220, c16, [=](StructDevice& r) { r.sLocalIP(c16); },
         [=](const StructDevice& r) { return r.sLocalIP() == c16; }},
        {"sIDNCompany", 236, d48, [=](StructDevice& r) { r.sIDNCompany(d48); },
         [=](const StructDevice& r) { return r.sIDNCompany() == d48; }},
        {"sIDNModel", 284, e48, [=](StructDevice& r) { r.sIDNModel(e48); },
         [=](const StructDevice& r) { return r.sIDNModel() == e48; }},
        {"sIDNSerial", 332, f48, [=](StructDevice& r) { r.sIDNSerial(f48); },
         [=](const StructDevice& r) { return r.sIDNSerial() == f48; }},
        {"sIDNFirmware", 380, g48, [=](StructDevice& r) { r.sIDNFirmware(g48); },
         [=](const StructDevice& r) { return r.sIDNFirmware() == g48; }},
        {"fIDNValid", 428, Hex("01"), [](StructDevice& r) { r.fIDNValid = true; },
         [](const StructDevice& r) { return r.fIDNValid; }},
        {"fUSB", 429, Hex("01"), [](StructDevice& r) { r.fUSB = true; },
         [](const StructDevice& r) { return r.fUSB; }},
        {"iUSBVendorID", 430, Hex("24 23 22 21"),
         [](StructDevice& r) { r.iUSBVendorID = 0x21222324; },
         [](const StructDevice& r) { return r.iUSBVendorID == 0x21222324; }},
        {"iUSBProductID", 434, Hex("34 33 32 31"),
         [](StructDevice& r) { r.iUSBProductID = 0x31323334; },
         [](const StructDevice& r) { return r.iUSBProductID == 0x31323334; }},
        {"iUSBBus", 438, Hex("44 43 42 41"), [](StructDevice& r) { r.iUSBBus = 0x41424344; },
         [](const StructDevice& r) { return r.iUSBBus == 0x41424344; }},
        {"iUSBPort", 442, Hex("54 53 52 51"), [](StructDevice& r) { r.iUSBPort = 0x51525354; },
         [](const StructDevice& r) { return r.iUSBPort == 0x51525354; }},
        {"ptrUSBDevice", 446, Hex("82 07 56 34"), [=](StructDevice& r) { r.ptrUSBDevice = device; },
         [=](const StructDevice& r) { return r.ptrUSBDevice == device; }},
        {"ptrUSBHandle", 450, Hex("54 55 aa aa"), [=](StructDevice& r) { r.ptrUSBHandle = handle; },
         [=](const StructDevice& r) { return r.ptrUSBHandle == handle; }},
        {"iUSBReleaseNumber", 454, Hex("64 63 62 61"),
         [](StructDevice& r) { r.iUSBReleaseNumber = 0x61626364; },
         [](const StructDevice& r) { return r.iUSBReleaseNumber == 0x61626364; }},
        {"iUSBDeviceClass", 458, Hex("74 73 72 71"),
         [](StructDevice& r) { r.iUSBDeviceClass = 0x71727374; },
         [](const StructDevice& r) { return r.iUSBDeviceClass == 0x71727374; }},
        {"iUSBDeviceSubClass", 462, Hex("84 83 82 81"),
         [](StructDevice& r) { r.iUSBDeviceSubClass = qint32(0x81828384u); },
         [](const StructDevice& r) { return r.iUSBDeviceSubClass == qint32(0x81828384u); }},
        {"fFilterMatch", 466, Hex("01"), [](StructDevice& r) { r.fFilterMatch = true; },
         [](const StructDevice& r) { return r.fFilterMatch; }},
        {"iUSBIndexManufactur", 467, Hex("94 93 92 91"),
         [](StructDevice& r) { r.iUSBIndexManufactur = qint32(0x91929394u); },
         [](const StructDevice& r) { return r.iUSBIndexManufactur == qint32(0x91929394u); }},
        {"iUSBIndexProduct", 471, Hex("a4 a3 a2 a1"),
         [](StructDevice& r) { r.iUSBIndexProduct = qint32(0xa1a2a3a4u); },
         [](const StructDevice& r) { return r.iUSBIndexProduct == qint32(0xa1a2a3a4u); }},
        {"iUSBIndexSerialNumber", 475, Hex("b4 b3 b2 b1"),
         [](StructDevice& r) { r.iUSBIndexSerialNumber = qint32(0xb1b2b3b4u); },
         [](const StructDevice& r) { return r.iUSBIndexSerialNumber == qint32(0xb1b2b3b4u); }},
        {"sUSBManufactur", 479, h48, [=](StructDevice& r) { r.sUSBManufactur(h48); },
         [=](const StructDevice& r) { return r.sUSBManufactur() == h48; }},
        {"sUSBProduct", 527, i48, [=](StructDevice& r) { r.sUSBProduct(i48); },
         [=](const StructDevice& r) { return r.sUSBProduct() == i48; }},
        {"sUSBSerialNumber", 575, j48, [=](StructDevice& r) { r.sUSBSerialNumber(j48); },
         [=](const StructDevice& r) { return r.sUSBSerialNumber() == j48; }},
        {"sUSBHashMD5", 623, md5, [=](StructDevice& r) { r.sUSBHashMD5(md5); },
         [=](const StructDevice& r) { return r.sUSBHashMD5() == md5; }},
        {"fUSBOpen", 639, Hex("01"), [](StructDevice& r) { r.fUSBOpen = true; },
         [](const StructDevice& r) { return r.fUSBOpen; }},
        {"iEndpointInterruptIn", 640, Hex("c4 c3 c2 c1"),
         [](StructDevice& r) { r.iEndpointInterruptIn = qint32(0xc1c2c3c4u); },
         [](const StructDevice& r) { return r.iEndpointInterruptIn == qint32(0xc1c2c3c4u); }},
        {"iEndpointInterruptOut", 644, Hex("d4 d3 d2 d1"),
         [](StructDevice& r) { r.iEndpointInterruptOut = qint32(0xd1d2d3d4u); },
         [](const StructDevice& r) { return r.iEndpointInterruptOut == qint32(0xd1d2d3d4u); }},
        {"iEndpointBulkIn", 648, Hex("e4 e3 e2 e1"),
         [](StructDevice& r) { r.iEndpointBulkIn = qint32(0xe1e2e3e4u); },
         [](const StructDevice& r) { return r.iEndpointBulkIn == qint32(0xe1e2e3e4u); }},
        {"iEndpointBulkOut", 652, Hex("f4 f3 f2 f1"),
         [](StructDevice& r) { r.iEndpointBulkOut = qint32(0xf1f2f3f4u); },
         [](const StructDevice& r) { return r.iEndpointBulkOut == qint32(0xf1f2f3f4u); }},
        {"iInterfaceNumber", 656, Hex("08 07 06 05"),
         [](StructDevice& r) { r.iInterfaceNumber = 0x05060708; },
         [](const StructDevice& r) { return r.iInterfaceNumber == 0x05060708; }},
        {"fUSB488", 660, Hex("01"), [](StructDevice& r) { r.fUSB488 = true; },
         [](const StructDevice& r) { return r.fUSB488; }},
        {"iTimeOutMilliseconds", 661, Hex("0c 0b 0a 09"),
         [](StructDevice& r) { r.iTimeOutMilliseconds = 0x090a0b0c; },
         [](const StructDevice& r) { return r.iTimeOutMilliseconds == 0x090a0b0c; }},
        {"sDeviceIsUsedID", 665, k48, [=](StructDevice& r) { r.sDeviceIsUsedID(k48); },
         [=](const StructDevice& r) { return r.sDeviceIsUsedID() == k48; }},
        {"fRemoveFromArray", 713, Hex("01"), [](StructDevice& r) { r.fRemoveFromArray = true; },
         [](const StructDevice& r) { return r.fRemoveFromArray; }},
    };
}

// Offsets of the 4-byte fields, numbers and pointer tags alike.
const qint32 cWordOffsets[] = {216, 430, 434, 438, 442, 446, 450, 454, 458, 462,
                               467, 471, 475, 640, 644, 648, 652, 656, 661};

// Starts from a fresh record and runs the setters in table order. A setter that spilled into a
// field set before it would spoil the result, which is why the fields are also tested one at a
// time.
StructDevice KnownRecord() {
    StructDevice record;
    for (const Field& field : KnownFields()) {
        field.set(record);
    }
    return record;
}

// Builds the image from the table alone, without calling the record, so it is an independent
// expectation. No offset is used here: the result is right because the entries are contiguous and
// in order.
QByteArray KnownImage() {
    QByteArray image;
    for (const Field& field : KnownFields()) {
        image += field.bytes;
    }
    return image;
}

// Guards the table itself. A missing entry or a mistyped width would otherwise look like an error
// of the record in the other tests.
TEST(StructDeviceTest, FixtureFieldsFollowEachOtherWithoutGaps) {
    qint32 next = 0;
    for (const Field& field : KnownFields()) {
        EXPECT_EQ(field.offset, next) << field.name;
        // Continues from the offset of this entry and not from the running sum, so one wrong
        // offset is reported at its own place and at the next entry instead of down the whole
        // table. Example: 0 + 16 = 16 for sIDN, then 16 + 200 = 216 for iPort.
        next = field.offset + static_cast<qint32>(field.bytes.size());
    }
    // The last field starts at 713 and is one byte wide, so the sum ends at 714.
    EXPECT_EQ(next, StructDevice::ciImageSize);
    // The literal pins the size. Changing the constant and the table together would still fail
    // here.
    EXPECT_EQ(StructDevice::ciImageSize, 714);
}

// With just one field set, the other bytes must stay zero. This finds a write that runs into a
// neighbour, which a fully filled record could hide when the neighbour is written afterwards.
TEST(StructDeviceTest, EachFieldAloneLandsAtItsOffset) {
    for (const Field& field : KnownFields()) {
        // A new record for each turn, or the fields of earlier turns would still be in the image.
        StructDevice record;
        field.set(record);
        QByteArray expected(StructDevice::ciImageSize, '\0');
        // Replaces as many bytes as it inserts, so the expected image keeps its 714 bytes.
        expected.replace(field.offset, field.bytes.size(), field.bytes);
        EXPECT_EQ(record.StringValue(true), expected) << field.name;
    }
}

TEST(StructDeviceTest, KnownRecordGivesTheHandWrittenImage) {
    const QByteArray image = KnownImage();
    // Stops here on a wrong size, because a comparison of shifted images would say little.
    ASSERT_EQ(image.size(), 714);
    // Keeps the table honest when it is edited: a zero byte in it could not be told from a byte
    // the record failed to write.
    ASSERT_FALSE(image.contains('\0'));
    EXPECT_EQ(KnownRecord().StringValue(true), image);
}

TEST(StructDeviceTest, FreshRecordIsAllZero) {
    const StructDevice record;
    EXPECT_EQ(record.StringValue(true), QByteArray(714, '\0'));
    // A zeroed field reads as an empty array, not as sixteen zero bytes. The digest follows the
    // same rule although it is otherwise returned at full width.
    EXPECT_EQ(record.sIP(), QByteArray());
    EXPECT_EQ(record.sIDN(), QByteArray());
    EXPECT_EQ(record.sUSBHashMD5(), QByteArray());
    EXPECT_FALSE(record.fUSB);
    EXPECT_EQ(record.iPort, 0);
    EXPECT_EQ(record.ptrUSBHandle, nullptr);
}

// Goes the opposite way to the tests above: the two-argument StringValue takes the hand-written
// image apart, and the table's checks look at the members.
TEST(StructDeviceTest, ImageWrittenOverAFreshRecordRestoresEveryField) {
    const StructDevice known = KnownRecord();
    StructDevice copy;
    // The pointers cannot come from an image; the copy holds the same ones already.
    copy.ptrUSBDevice = known.ptrUSBDevice;
    // The image holds a four-byte tag of the pointer, from which the pointer cannot be rebuilt. A
    // record keeps its pointer when the tag matches, so without these two assignments the pointer
    // checks below would fail.
    copy.ptrUSBHandle = known.ptrUSBHandle;
    copy.StringValue(true, KnownImage());
    for (const Field& field : KnownFields()) {
        EXPECT_TRUE(field.holds(copy)) << field.name;
    }
    // Closes the circle: reading the image back out must give the same bytes.
    EXPECT_EQ(copy.StringValue(true), known.StringValue(true));
}

// The nineteen words are seventeen numbers and the two pointer tags at 446 and 450. Texts, flags
// and the digest have no byte order and must come out unchanged.
TEST(StructDeviceTest, BigEndianImageReversesExactlyTheNineteenWords) {
    StructDevice record = KnownRecord();
    const QByteArray little = record.StringValue(true);
    // Starting from the little-endian image means that a byte outside the listed words is expected
    // to stay as it is.
    QByteArray expected = little;
    for (qint32 offset : cWordOffsets) {
        for (qint32 i = 0; i < 4; ++i) {
            // Reads from little and not from expected, since half of the word would already be
            // overwritten there. At offset 216 the bytes 14 13 12 11 become 11 12 13 14.
            expected[offset + i] = little.at(offset + 3 - i);
        }
    }
    EXPECT_EQ(record.StringValue(false), expected);
    // The record itself is unchanged.
    EXPECT_EQ(record.StringValue(true), little);

    StructDevice port;
    // 111 is 0x6f, so a single non-zero byte moves from the first to the last place of the word.
    port.iPort = 111;
    EXPECT_EQ(port.StringValue(true).mid(216, 4), Hex("6f 00 00 00"));
    EXPECT_EQ(port.StringValue(false).mid(216, 4), Hex("00 00 00 6f"));
    EXPECT_EQ(port.iPort, 111);
}

// Unlike StringValue(false), which works on the output, EndianSwap changes the members of the
// record in place.
TEST(StructDeviceTest, EndianSwapReversesNumbersAndKeepsPointersAndTexts) {
    StructDevice record = KnownRecord();
    void* const device = record.ptrUSBDevice;
    record.EndianSwap();
    // 0x11121314 with its four bytes reversed.
    EXPECT_EQ(record.iPort, 0x14131211);
    EXPECT_EQ(record.iUSBVendorID, 0x24232221);
    EXPECT_EQ(record.iTimeOutMilliseconds, 0x0c0b0a09);
    EXPECT_EQ(record.iEndpointBulkOut, qint32(0xf4f3f2f1u));
    // The pointer stays usable after the swap; its bytes are reversed only as a tag in a
    // big-endian image.
    EXPECT_EQ(record.ptrUSBDevice, device);
    EXPECT_EQ(record.sIDN(), QByteArray(200, 'b'));
    EXPECT_TRUE(record.fUSB488);
    // Swapping twice must give back the start, so a member left out of one direction would show
    // here.
    record.EndianSwap();
    EXPECT_EQ(record.StringValue(true), KnownImage());
}

// Writer and reader must be given the same byte-order flag, because the image carries no mark of
// its own order.
TEST(StructDeviceTest, BigEndianImageWrittenBackGivesTheRecord) {
    const StructDevice known = KnownRecord();
    StructDevice copy;
    // The tags arrive reversed in this image, so keeping these pointers also proves that the tags
    // are turned back before they are compared.
    copy.ptrUSBDevice = known.ptrUSBDevice;
    copy.ptrUSBHandle = known.ptrUSBHandle;
    copy.StringValue(false, known.StringValue(false));
    EXPECT_EQ(copy.StringValue(true), known.StringValue(true));
    // Checks the number itself, since two records that are wrong in the same way would still have
    // equal images.
    EXPECT_EQ(copy.iPort, 0x11121314);
}

TEST(StructDeviceTest, ImageOfAnotherRecordMakesBothEqual) {
    StructDevice source;
    source.sIP(QStringLiteral("192.168.1.20"));
    source.iPort = 111;
    source.fIDNValid = true;
    StructDevice target = KnownRecord();
    // The source has null pointers, whose tags are zero. Clearing the target's pointers first
    // keeps this test about the plain fields; dropping a pointer that does not match is tested
    // separately.
    target.ptrUSBDevice = nullptr;
    target.ptrUSBHandle = nullptr;
    target.StringValue(true, source.StringValue(true));
    EXPECT_EQ(target.StringValue(true), source.StringValue(true));
    // Zero bytes of an image count as content: they erase the 200 bytes that the target held
    // before.
    EXPECT_EQ(target.sIDN(), QByteArray());
}

TEST(StructDeviceTest, ShortImageIsZeroFilledAndLongImageCut) {
    StructDevice record = KnownRecord();
    // Just 8 of the 714 bytes are given. The missing ones count as zero and do not leave the old
    // values of the record standing.
    record.StringValue(true, QByteArray("10.0.0.1"));
    EXPECT_EQ(record.sIP(), QByteArray("10.0.0.1"));
    EXPECT_EQ(record.sIDN(), QByteArray());
    EXPECT_EQ(record.iPort, 0);
    // The zero-filled tag does not match the pointer the record held, so the pointer is dropped.
    EXPECT_EQ(record.ptrUSBDevice, nullptr);

    // 814 bytes, of which the last 100 must be ignored.
    QByteArray longImage = KnownImage() + QByteArray(100, 'z');
    longImage[713] = 2; // any non-zero byte is True
    StructDevice other;
    other.StringValue(true, longImage);
    EXPECT_TRUE(other.fRemoveFromArray);
    EXPECT_EQ(other.StringValue(true).size(), 714);
    // The flag was read from the byte 2 but is written as 1, so an image taken in and given out
    // again need not be identical byte for byte.
    EXPECT_EQ(other.StringValue(true).at(713), 1);
}

TEST(StructDeviceTest, PointersAreKeptWholeAndOnlyAMatchingImageKeepsThem) {
    // Two devices whose pointers differ only above the low 32 bits get different images.
    StructDevice first;
    StructDevice second;
    // Folding XORs the upper half into the lower: 0x00001000 ^ 0x00000001 = 0x00001001 here and
    // 0x00001002 for the second. Using the low half alone would give both the same tag.
    first.ptrUSBDevice = FakePointer(0x0000000100001000ULL);
    second.ptrUSBDevice = FakePointer(0x0000000200001000ULL);
    EXPECT_NE(first.StringValue(true), second.StringValue(true));
    // A pointer whose halves cancel still gives a non-zero tag.
    StructDevice folded;
    // 0x00001234 ^ 0x00001234 is 0, the tag of a null pointer. The tag becomes 1 instead, so a set
    // pointer can still be told from none.
    folded.ptrUSBHandle = FakePointer(0x0000123400001234ULL);
    EXPECT_EQ(folded.StringValue(true).mid(450, 4), Hex("01 00 00 00"));

    // The image of the record's own pointers keeps them; another pointer's image clears them.
    StructDevice record = first;
    record.StringValue(true, first.StringValue(true));
    EXPECT_EQ(record.ptrUSBDevice, first.ptrUSBDevice);
    // The tag 0x00001002 does not match 0x00001001 of the pointer held. Keeping the pointer would
    // leave the record pointing at a device the image does not describe.
    record.StringValue(true, second.StringValue(true));
    EXPECT_EQ(record.ptrUSBDevice, nullptr);
    EXPECT_EQ(record.StringValue(true).mid(446, 4), Hex("00 00 00 00"));
}

// The MD5 of the image serves as the identity of a device, so a difference in bus, port or pointer
// has to reach the image.
TEST(StructDeviceTest, IdentitiesOfLikeUSBDevicesDiffer) {
    // The identity is taken while the digest field is still empty.
    const auto identity = [](const StructDevice& record) {
        return ClassMD5::Calc(record.StringValue(true), false);
    };
    StructDevice base;
    base.fUSB = true;
    base.iUSBVendorID = 0x5a45;
    base.iUSBProductID = 0x0001;
    base.iUSBBus = 1;
    base.iUSBPort = 3;
    base.sUSBSerialNumber(QStringLiteral("SN0001"));
    base.ptrUSBDevice = FakePointer(0x00007f0000001000ULL);
    // The variants are copies of base with one changed value, so a differing identity can be
    // traced to that value.
    StructDevice otherBus = base;
    otherBus.iUSBBus = 2;
    StructDevice otherPort = base;
    otherPort.iUSBPort = 4;
    StructDevice otherHighBits = base;
    // Differs from base only above the low 32 bits. The tags are 0x00001000 ^ 0x00007f00 =
    // 0x00006f00 for base and 0x00006f01 here.
    otherHighBits.ptrUSBDevice = FakePointer(0x00007f0100001000ULL);
    const QByteArray own = identity(base);
    ASSERT_EQ(own.size(), 16);
    // An unchanged copy must give the same identity, so nothing that varies between two objects
    // may enter the image.
    EXPECT_EQ(identity(StructDevice(base)), own);
    for (const StructDevice* other : {&otherBus, &otherPort, &otherHighBits}) {
        EXPECT_NE(identity(*other), own);
    }
    // Stored last because the digest field is part of the image: an identity calculated after this
    // would cover the digest too and could not be compared with the earlier ones.
    base.sUSBHashMD5(own);
    EXPECT_EQ(base.sUSBHashMD5(), own);
}

// Changes one text and one number in the copy, because a text buffer shared between records would
// show up in the text alone.
TEST(StructDeviceTest, CopiesAreIndependent) {
    StructDevice original;
    original.sIDNSerial(QStringLiteral("SN0001"));
    StructDevice copy = original;
    copy.sIDNSerial(QStringLiteral("SN0002"));
    copy.iPort = 5;
    EXPECT_EQ(original.sIDNSerial(), QByteArray("SN0001"));
    EXPECT_EQ(original.iPort, 0);
}

// Text cuts: the byte form and the text form of a setter store the same bytes.
struct Cut {
    // Shown when the case fails.
    const char* name;
    // UTF-8 bytes as handed to the setter; one case is deliberately not valid UTF-8.
    QByteArray text;
    // What the 16-byte field sIP must give back.
    QByteArray expected;
};

TEST(StructDeviceTest, TextsAreCutToTheFieldWidthNeverInsideASequence) {
    const QByteArray euro = "\xe2\x82\xac";      // three bytes
    const QByteArray umlaut = "\xc3\xa4";        // two bytes
    const QByteArray smile = "\xf0\x9f\x98\x80"; // four bytes
    // The width is 16. Fourteen x and the three-byte sign make 17 bytes, so the cut would fall
    // inside the sign and the text ends at 14; with thirteen x the sign ends exactly at 16 and
    // stays. Stray continuation bytes belong to no lead byte, so there is no sequence to protect
    // and the plain cut at 16 applies.
    const Cut cuts[] = {
        {"20 bytes keep 16", "192.168.100.200:1", "192.168.100.200:"},
        {"exact width whole", "0123456789abcdef", "0123456789abcdef"},
        {"blanks kept", " 10.0.0.1 ", " 10.0.0.1 "},
        {"3-byte at cut dropped", QByteArray(14, 'x') + euro, QByteArray(14, 'x')},
        {"3-byte ending at width kept", QByteArray(13, 'x') + euro + "y",
         QByteArray(13, 'x') + euro},
        {"2-byte at cut dropped", QByteArray(15, 'x') + umlaut, QByteArray(15, 'x')},
        {"2-byte ending at width kept", QByteArray(14, 'x') + umlaut + "y",
         QByteArray(14, 'x') + umlaut},
        {"4-byte at cut dropped", QByteArray(13, 'x') + smile, QByteArray(13, 'x')},
        {"4-byte one byte in dropped", QByteArray(15, 'x') + smile, QByteArray(15, 'x')},
        {"4-byte ending at width kept", QByteArray(12, 'x') + smile + "y",
         QByteArray(12, 'x') + smile},
        {"stray continuation bytes cut at width", QByteArray(20, '\x80'), QByteArray(16, '\x80')},
    };
    for (const Cut& cut : cuts) {
        StructDevice bytes;
        bytes.sIP(cut.text);
        EXPECT_EQ(bytes.sIP(), cut.expected) << cut.name;
        // The text form can be compared only if decoding and encoding give the same bytes back.
        // The stray continuation bytes do not, so they are skipped here and tested after the loop.
        if (QString::fromUtf8(cut.text).toUtf8() == cut.text) {
            StructDevice text;
            text.sIP(QString::fromUtf8(cut.text));
            EXPECT_EQ(text.sIP(), cut.expected) << cut.name;
        }
    }
    // Undecodable bytes become whole replacement characters; the sixth would cross the cut.
    StructDevice text;
    // Each of the 20 bytes decodes to one replacement character of three UTF-8 bytes. Five of them
    // take 15 bytes and the sixth would end at 18, past the width of 16.
    text.sIP(QString::fromUtf8(QByteArray(20, '\x80')));
    EXPECT_EQ(text.sIP(), QString(5, QChar::ReplacementCharacter).toUtf8());
}

TEST(StructDeviceTest, LongTextsKeepTheirStartInEveryWidth) {
    QByteArray answer;
    // Ten pieces of 9 bytes and twenty of 10 make 290 bytes, more than the widest field of 200.
    // The running number makes the pieces differ, so text kept from the wrong place is noticed.
    for (qint32 i = 0; i < 30; ++i) {
        answer += "ZELVO,MX";
        answer += QByteArray::number(i);
    }
    answer = answer.left(300);
    StructDevice record;
    record.sIDN(answer);
    record.sIDNModel(answer);
    // The digest field cuts its input at 16 bytes as well, instead of refusing it.
    record.sUSBHashMD5(answer);
    EXPECT_EQ(record.sIDN(), answer.left(200));
    EXPECT_EQ(record.sIDNModel(), answer.left(48));
    EXPECT_EQ(record.sUSBHashMD5(), answer.left(16));
    // The neighbours of a cut field stay zero.
    EXPECT_EQ(record.StringValue(true).mid(216, 4), Hex("00 00 00 00"));
    // 623 + 16 = 639 is the first byte after the digest.
    EXPECT_EQ(record.StringValue(true).at(639), 0);
}

TEST(StructDeviceTest, ShorterTextClearsTheRestOfTheField) {
    StructDevice record;
    // Fills the field to its last byte, so that leftovers of the old text have somewhere to show.
    record.sIDN(QByteArray(200, 'q'));
    record.sIDN(QStringLiteral("ZELVO,MX100,SN1,1.0"));
    EXPECT_EQ(record.sIDN(), QByteArray("ZELVO,MX100,SN1,1.0"));
    // The new text has 19 bytes, so 200 - 19 = 181 bytes from offset 35 must be zero. Leftovers
    // there would change the image and with it an identity calculated from it.
    EXPECT_EQ(record.StringValue(true).mid(16 + 19, 181), QByteArray(181, '\0'));
}

TEST(StructDeviceTest, DigestIsRawBytesIncludingZeroBytes) {
    // Zero bytes at both ends: a getter that stopped at the first zero or trimmed the last one, as
    // for a text, would lose part of the digest.
    const QByteArray digest = Hex("00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee 00");
    StructDevice record;
    record.sUSBHashMD5(digest);
    EXPECT_EQ(record.sUSBHashMD5(), digest);
    record.sUSBHashMD5(Hex("ff"));
    // A digest that is too short is filled with zeros and comes back at the full 16 bytes.
    EXPECT_EQ(record.sUSBHashMD5(), Hex("ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    record.sUSBHashMD5(QByteArray());
    // Setting an empty digest clears the field, and a field of zeros reads as no digest at all.
    EXPECT_EQ(record.sUSBHashMD5(), QByteArray());
}

} // namespace
