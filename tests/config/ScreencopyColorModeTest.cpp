// Tests of the bitmap check and the colour modes on raw bitmap bytes.
#include "config/ModuleWork.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <array>
#include <functional>

using ModuleWork::EnumColorMode;

namespace {

// The 14 bytes of the file header plus the 40 bytes of the info header. MakeBitmap puts the pixel
// bytes straight behind them, without a colour table even for 8 bits.
constexpr qint32 kHeaders = 54;

// Rounds the bits of a row up to whole 32-bit words and returns bytes: 5 pixels of 24 bits are 120
// bits, (120 + 31) / 32 = 4 words, so 16 bytes. Width 0 gives 0.
qint32 RowStride(qint32 width, qint32 bitsPerPixel) {
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// A bitmap with the two standard headers, rows padded to 4 bytes; pixel bytes from byteAt
// (row, byte index within the row), padding bytes 0xEE.
QByteArray MakeBitmap(qint32 width, qint32 height, qint16 bitsPerPixel,
                      const std::function<uchar(qint32, qint32)>& byteAt) {
    // A negative height marks a bitmap stored from the top row down. The buffer needs the plain
    // row count, while the header field below keeps the sign.
    const qint32 rows = height < 0 ? -height : height;
    const qint32 stride = RowStride(width, bitsPerPixel);
    const qint32 rowBytes = (width * bitsPerPixel + 7) / 8;
    // Starting from zeros leaves every header field that is not written below at 0, among them the
    // compression at offset 30, where 0 means plain pixel bytes.
    QByteArray data(kHeaders + stride * rows, '\0');
    uchar* d = reinterpret_cast<uchar*>(data.data());
    d[0] = 'B';
    d[1] = 'M';
    qToLittleEndian<qint32>(data.size(), d + 2);
    qToLittleEndian<qint32>(kHeaders, d + 10);
    qToLittleEndian<qint32>(40, d + 14);
    qToLittleEndian<qint32>(width, d + 18);
    qToLittleEndian<qint32>(height, d + 22);
    qToLittleEndian<qint16>(1, d + 26);
    qToLittleEndian<qint16>(bitsPerPixel, d + 28);
    qToLittleEndian<qint32>(stride * rows, d + 34);
    for (qint32 row = 0; row < rows; row++) {
        for (qint32 i = 0; i < stride; i++) {
            // byteAt is asked for pixel bytes only. With width 0 or height 0 it is never called,
            // so an empty function will do there. The 0xEE filler lets the tests see whether a
            // conversion touched the padding.
            d[kHeaders + row * stride + i] = i < rowBytes ? byteAt(row, i) : 0xEE;
        }
    }
    return data;
}

// Every pixel gets the same colour, stored in the file order blue, green, red: (5, 3, 1, 2, 3)
// gives rows of 01 02 03 repeated five times and one padding byte.
QByteArray Bitmap24(qint32 width, qint32 height, uchar b, uchar g, uchar r) {
    return MakeBitmap(width, height, 24,
                      [=](qint32, qint32 i) { return i % 3 == 0 ? b : (i % 3 == 1 ? g : r); });
}

// Overwrites one little-endian header field in place. A size of 2 writes two bytes, every other
// size four, and the caller has to keep offset plus size inside the data.
void SetField(QByteArray& data, qint32 offset, qint32 size, qint32 value) {
    if (size == 2) {
        qToLittleEndian<qint16>(static_cast<qint16>(value), data.data() + offset);
    } else {
        qToLittleEndian<qint32>(value, data.data() + offset);
    }
}

// What a conversion leaves in its arguments: the result, the mode it settled on and the depth
// flag.
struct StructRun {
    bool fResult;
    EnumColorMode eMode;
    bool fIs24Bit;
};

StructRun Convert(QByteArray& data, EnumColorMode mode, bool is24Bit = false) {
    // The call changes data in place and may also change mode and is24Bit. Both are copies here,
    // so the caller's values stay as they were and the final ones travel back in the result.
    const bool result = ModuleWork::ScreencopyColorMode(&data, mode, is24Bit);
    return {result, mode, is24Bit};
}

// This is the first pixel in storage order, which for a positive height is the bottom left one.
// Taking three bytes fits 24-bit data only.
QByteArray FirstPixel(const QByteArray& data) {
    return data.mid(kHeaders, 3);
}

TEST(ScreencopyColorModeTest, CheckBitmapDataSizesAndSignature) {
    EXPECT_FALSE(ModuleWork::CheckBitmapData(nullptr));

    // No pixel is ever asked for at 0 x 0, so the null function is never called. Headers alone are
    // refused; a single byte behind them is enough for a bitmap without pixels to pass.
    QByteArray exactly54 = MakeBitmap(0, 0, 24, nullptr);
    ASSERT_EQ(exactly54.size(), 54);
    EXPECT_FALSE(ModuleWork::CheckBitmapData(&exactly54));

    QByteArray empty55 = exactly54 + '\x7f';
    EXPECT_TRUE(ModuleWork::CheckBitmapData(&empty55));
    const QByteArray before = empty55;
    // With no pixels to turn, Invert succeeds and must leave even the extra byte 0x7f as it is.
    EXPECT_TRUE(Convert(empty55, EnumColorMode::Invert).fResult);
    EXPECT_EQ(empty55, before);

    QByteArray badSignature = Bitmap24(4, 2, 1, 2, 3);
    badSignature[0] = 'b';
    EXPECT_FALSE(ModuleWork::CheckBitmapData(&badSignature));

    const QByteArray whole = Bitmap24(5, 3, 1, 2, 3); // stride 16, 48 pixel bytes
    ASSERT_EQ(whole.size(), kHeaders + 48);
    // Each row has 5 * 3 = 15 pixel bytes and 1 padding byte. Cutting one byte from the end loses
    // padding only, cutting two loses the last red byte. Extra bytes behind the bitmap do no harm.
    const QByteArray noLastPadding = whole.left(whole.size() - 1); // the last row's padding
    const QByteArray shortPixel = whole.left(whole.size() - 2);    // the last pixel byte
    const QByteArray longer = whole + "trailing";
    EXPECT_TRUE(ModuleWork::CheckBitmapData(&whole));
    EXPECT_TRUE(ModuleWork::CheckBitmapData(&noLastPadding));
    EXPECT_FALSE(ModuleWork::CheckBitmapData(&shortPixel));
    EXPECT_TRUE(ModuleWork::CheckBitmapData(&longer));
}

// A bitmap whose last row ends with its last pixel byte passes and converts like the complete
// one; the bytes come in a buffer of their own size, so any read behind them shows up.
TEST(ScreencopyColorModeTest, LastRowWithoutPaddingConvertsLikeTheWholeBitmap) {
    for (const qint16 bits : {qint16(24), qint16(8)}) {
        // These widths leave padding at both depths: 1, 2, 3 and 1 bytes at 24 bits, and 3, 2, 1
        // and 3 bytes at 8 bits. A width of 4 would leave none, and the check on padding below
        // would end the test.
        for (const qint32 width : {1, 2, 3, 5}) {
            for (const qint32 height : {1, 3, -3}) {
                SCOPED_TRACE(testing::Message() << bits << " bits " << width << " x " << height);
                const QByteArray whole = MakeBitmap(width, height, bits, [](qint32 row, qint32 i) {
                    return uchar((row * 71 + i * 29 + 5) & 0xff);
                });
                const qint32 padding = RowStride(width, bits) - (width * bits + 7) / 8;
                ASSERT_GT(padding, 0);
                const QByteArray bare(whole.constData(), whole.size() - padding);
                const QByteArray tooShort(whole.constData(), bare.size() - 1);
                EXPECT_TRUE(ModuleWork::CheckBitmapData(&bare));
                EXPECT_FALSE(ModuleWork::CheckBitmapData(&tooShort));
                // The 8-bit bitmaps made here have no colour table, so only the 24-bit ones are
                // compared as pictures.
                if (bits == 24) { // the same picture as the whole bitmap
                    const QImage picture = ModuleWork::BitmapPicture(bare);
                    EXPECT_FALSE(picture.isNull());
                    EXPECT_EQ(picture, QImage::fromData(whole, "BMP"));
                    EXPECT_EQ(ModuleWork::BitmapPicture(whole), picture);
                    EXPECT_TRUE(ModuleWork::BitmapPicture(tooShort).isNull());
                }
                for (qint32 value = 1; value <= 6; value++) {
                    const EnumColorMode mode = static_cast<EnumColorMode>(value);
                    QByteArray wholeConverted = whole;
                    QByteArray bareConverted = bare;
                    ASSERT_TRUE(Convert(wholeConverted, mode).fResult);
                    ASSERT_TRUE(Convert(bareConverted, mode).fResult);
                    // The shortened bitmap has to match the complete one byte for byte up to its
                    // own end. The next check holds the padding behind the last row unchanged in
                    // every mode, Invert included.
                    EXPECT_EQ(bareConverted, wholeConverted.left(bare.size())) << value;
                    EXPECT_EQ(wholeConverted.right(padding), whole.right(padding)) << value;
                }
            }
        }
    }
}

TEST(ScreencopyColorModeTest, HostileHeaderFieldsFail) {
    struct Case {
        const char* name;
        qint32 offset;
        qint32 size;
        qint32 value;
    };
    // Each case spoils one field of a sound 5 x 3 bitmap. An info header of 108 bytes would end at
    // 14 + 108 = 122, behind the pixel offset 54. The largest width and height overflow 32 bits
    // once multiplied by the pixel or row size, and the smallest height has no positive
    // counterpart in 32 bits. 0x7fff bits per pixel would need rows of 20480 bytes where 48 bytes
    // are present in all.
    const Case cases[] = {
        {"negative pixel offset", 10, 4, -4},
        {"pixel offset inside the headers", 10, 4, 53},
        {"pixel offset zero", 10, 4, 0},
        {"pixel offset behind the data", 10, 4, 1 << 30},
        {"pixel offset inside a larger info header", 14, 4, 108},
        {"negative width", 18, 4, -5},
        {"width overflowing the row size", 18, 4, 0x7fffffff},
        {"height overflowing the size", 22, 4, 0x7fffffff},
        {"smallest height", 22, 4, static_cast<qint32>(0x80000000)},
        {"negative bits per pixel", 28, 2, -24},
        {"huge bits per pixel", 28, 2, 0x7fff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray data = Bitmap24(5, 3, 1, 2, 3);
        SetField(data, c.offset, c.size, c.value);
        const QByteArray before = data;
        bool is24Bit = false;
        // A refused bitmap must leave all three arguments alone. The flag starts as false, so a
        // call that set it for 24 bits before finishing its checks would be noticed.
        EnumColorMode mode = EnumColorMode::Invert;
        EXPECT_FALSE(ModuleWork::CheckBitmapData(&data));
        EXPECT_FALSE(ModuleWork::ScreencopyColorMode(&data, mode, is24Bit));
        EXPECT_EQ(data, before);
        EXPECT_EQ(mode, EnumColorMode::Invert);
        EXPECT_FALSE(is24Bit);
    }
}

TEST(ScreencopyColorModeTest, PixelVectors24Bit) {
    struct Case {
        const char* name;
        EnumColorMode mode;
        QByteArray in;  // B G R
        QByteArray out; // B G R
    };
    // Grey is r * 3 / 10 + g * 584 / 1000 + b * 114 / 1000, each part cut to a whole number. White
    // gives 76 + 148 + 29 = 253, which is above 250, so BlackWhite turns it into 90 (0x5a) and
    // GrayInvert into 255 - 253 = 2. Pure blue gives 29, which is below 30, so Brighten inverts
    // it.
    const Case cases[] = {
        {"black-white: white", EnumColorMode::BlackWhite, TestSupport::Hex("ff ff ff"),
         TestSupport::Hex("5a 5a 5a")},
        {"black-white: black", EnumColorMode::BlackWhite, TestSupport::Hex("00 00 00"),
         TestSupport::Hex("ff ff ff")},
        {"black-white: red (grey 76)", EnumColorMode::BlackWhite, TestSupport::Hex("00 00 ff"),
         TestSupport::Hex("00 00 00")},
        {"gray: white is 253", EnumColorMode::Gray, TestSupport::Hex("ff ff ff"),
         TestSupport::Hex("fd fd fd")},
        {"gray: blue 29", EnumColorMode::Gray, TestSupport::Hex("ff 00 00"),
         TestSupport::Hex("1d 1d 1d")},
        {"gray: green 148", EnumColorMode::Gray, TestSupport::Hex("00 ff 00"),
         TestSupport::Hex("94 94 94")},
        {"gray: mixed 100,50,200", EnumColorMode::Gray, TestSupport::Hex("64 32 c8"),
         // 200*0.3=60, 50*0.584=29, 100*0.114=11
         TestSupport::Hex("64 64 64")},
        {"invert", EnumColorMode::Invert, TestSupport::Hex("01 80 fe"),
         TestSupport::Hex("fe 7f 01")},
        {"brighten: grey 29 inverted", EnumColorMode::Brighten, TestSupport::Hex("ff 00 00"),
         TestSupport::Hex("00 ff ff")},
        {"brighten: grey 30 stays", EnumColorMode::Brighten, TestSupport::Hex("00 00 64"),
         TestSupport::Hex("00 00 64")},
        {"brighten: grey 251 black", EnumColorMode::Brighten, TestSupport::Hex("ed ff ff"),
         TestSupport::Hex("00 00 00")},
        {"gray-invert: white", EnumColorMode::GrayInvert, TestSupport::Hex("ff ff ff"),
         TestSupport::Hex("02 02 02")},
        {"gray-invert: black", EnumColorMode::GrayInvert, TestSupport::Hex("00 00 00"),
         TestSupport::Hex("ff ff ff")},
        {"normal", EnumColorMode::Normal, TestSupport::Hex("12 34 56"),
         TestSupport::Hex("12 34 56")},
        {"mode 0", static_cast<EnumColorMode>(0), TestSupport::Hex("12 34 56"),
         TestSupport::Hex("12 34 56")},
        {"mode 7", static_cast<EnumColorMode>(7), TestSupport::Hex("12 34 56"),
         TestSupport::Hex("12 34 56")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four pixels take 12 bytes, so the rows have no padding and the loop below can step
        // through the data in threes.
        QByteArray data = Bitmap24(4, 2, c.in[0], c.in[1], c.in[2]);
        const QByteArray headers = data.left(kHeaders);
        const StructRun r = Convert(data, c.mode);
        EXPECT_TRUE(r.fResult);
        EXPECT_TRUE(r.fIs24Bit);
        // Even the values 0 and 7 come back unchanged at 24 bits; they act like Normal but are not
        // replaced by it.
        EXPECT_EQ(r.eMode, c.mode);
        EXPECT_EQ(data.left(kHeaders), headers);
        for (qint32 p = kHeaders; p < data.size(); p += 3) {
            ASSERT_EQ(data.mid(p, 3), c.out) << "at byte " << p;
        }
    }
}

// The band limits of BlackWhite and Brighten, with pixels of the exact grey levels 29, 30, 250
// and 251.
TEST(ScreencopyColorModeTest, GreyBandBounds) {
    struct Case {
        EnumColorMode mode;
        QByteArray in;
        QByteArray out;
    };
    // Red alone sets the lower limit: 0x61 is 97 and gives 97 * 3 / 10 = 29, 0x64 is 100 and gives
    // 30. Blue sets the upper one on top of 76 + 148 = 224: 0xe5 is 229 and adds 26 for 250, 0xed
    // is 237 and adds 27 for 251. Both 30 and 250 belong to the middle band.
    const Case cases[] = {
        {EnumColorMode::BlackWhite, TestSupport::Hex("00 00 61"), TestSupport::Hex("ff ff ff")},
        {EnumColorMode::BlackWhite, TestSupport::Hex("00 00 64"), TestSupport::Hex("00 00 00")},
        {EnumColorMode::BlackWhite, TestSupport::Hex("e5 ff ff"), TestSupport::Hex("00 00 00")},
        {EnumColorMode::BlackWhite, TestSupport::Hex("ed ff ff"), TestSupport::Hex("5a 5a 5a")},
        {EnumColorMode::Brighten, TestSupport::Hex("00 00 61"), TestSupport::Hex("ff ff 9e")},
        {EnumColorMode::Brighten, TestSupport::Hex("00 00 64"), TestSupport::Hex("00 00 64")},
        {EnumColorMode::Brighten, TestSupport::Hex("e5 ff ff"), TestSupport::Hex("e5 ff ff")},
        {EnumColorMode::Brighten, TestSupport::Hex("ed ff ff"), TestSupport::Hex("00 00 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toHex().toStdString());
        QByteArray data = Bitmap24(1, 1, c.in[0], c.in[1], c.in[2]);
        EXPECT_TRUE(Convert(data, c.mode).fResult);
        EXPECT_EQ(FirstPixel(data), c.out);
    }
}

TEST(ScreencopyColorModeTest, OtherDepthsFallBackToNormalOrInvert) {
    for (const qint16 bits : {qint16(8), qint16(32)}) {
        SCOPED_TRACE(bits);
        const QByteArray original =
            MakeBitmap(3, 2, bits, [](qint32 row, qint32 i) { return uchar(row * 50 + i * 7); });
        for (const EnumColorMode mode :
             {EnumColorMode::BlackWhite, EnumColorMode::Gray, EnumColorMode::Brighten,
              EnumColorMode::GrayInvert, EnumColorMode::Normal}) {
            QByteArray data = original;
            // The flag goes in as true so that the call has to clear it. The grey modes come back
            // as Normal, which tells the caller that they were not applied.
            const StructRun r = Convert(data, mode, true);
            EXPECT_TRUE(r.fResult);
            EXPECT_EQ(r.eMode, EnumColorMode::Normal);
            EXPECT_FALSE(r.fIs24Bit);
            EXPECT_EQ(data, original);
        }
        QByteArray data = original;
        const StructRun r = Convert(data, EnumColorMode::Invert, true);
        EXPECT_TRUE(r.fResult);
        EXPECT_EQ(r.eMode, EnumColorMode::Invert);
        EXPECT_FALSE(r.fIs24Bit);
        EXPECT_EQ(data.left(kHeaders), original.left(kHeaders));
        // Every byte up to the last pixel byte turns, the padding between the rows too; the
        // padding behind the last row stays.
        const qint32 end = data.size() - (RowStride(3, bits) - 3 * bits / 8);
        // At 8 bits a row is 3 pixel bytes and 1 padding byte, so of the bytes 54 to 61 only 61
        // stays, while the padding at 57 turns from 0xEE into 0x11. At 32 bits the rows have no
        // padding and every byte turns.
        for (qint32 i = kHeaders; i < data.size(); i++) {
            const uchar want = i < end ? uchar(255 - uchar(original[i])) : uchar(original[i]);
            ASSERT_EQ(uchar(data[i]), want) << "at byte " << i;
        }
    }
}

// Rows are walked with their padding: every pixel of every row converts, whatever the width, and
// the result decodes to the grey picture of the original. Qt's own BMP reader is the referee.
TEST(ScreencopyColorModeTest, PaddedRowsConvertEveryPixel) {
    // The widths cover every possible padding: 3, 0, 1, 2 and again 1 bytes.
    for (const qint32 width : {799, 800, 801, 802, 1}) {
        for (const qint32 height : {3, -3}) {
            SCOPED_TRACE(testing::Message() << width << " x " << height);
            const QByteArray original = MakeBitmap(width, height, 24, [](qint32 row, qint32 i) {
                return uchar((row * 31 + i * 13) & 0xff);
            });
            QByteArray data = original;
            ASSERT_TRUE(Convert(data, EnumColorMode::Gray).fResult);

            // Decoding both bitmaps lets pixels be compared by picture position, whichever way
            // round the rows are stored.
            const QImage before = QImage::fromData(original, "BMP");
            const QImage after = QImage::fromData(data, "BMP");
            ASSERT_FALSE(before.isNull());
            ASSERT_EQ(after.size(), before.size());
            for (qint32 y = 0; y < before.height(); y++) {
                for (qint32 x = 0; x < before.width(); x++) {
                    const QRgb c = before.pixel(x, y);
                    const qint32 grey =
                        qRed(c) * 3 / 10 + qGreen(c) * 584 / 1000 + qBlue(c) * 114 / 1000;
                    ASSERT_EQ(after.pixel(x, y), qRgb(grey, grey, grey)) << x << "," << y;
                }
            }
            const qint32 stride = RowStride(width, 24);
            for (qint32 row = 0; row < 3; row++) {
                // In the grey modes the padding stays in every row, unlike Invert at other depths,
                // which also turns the padding between the rows.
                for (qint32 i = width * 3; i < stride; i++) {
                    ASSERT_EQ(uchar(data[kHeaders + row * stride + i]), 0xEE) << "padding";
                }
            }
        }
    }
}

// The expected B, G, R of one pixel after mode, straight from the definition of the modes.
std::array<uchar, 3> Expected(EnumColorMode mode, uchar b, uchar g, uchar r) {
    // Each part is cut before adding. Cutting only the sum would give 254 for white instead of 253
    // and could move pixels across a band limit.
    const qint32 grey = r * 3 / 10 + g * 584 / 1000 + b * 114 / 1000;
    const auto same = [](qint32 v) { return std::array<uchar, 3>{uchar(v), uchar(v), uchar(v)}; };
    switch (mode) {
    case EnumColorMode::BlackWhite:
        // Bright pixels become the dark grey 90, dark ones white, and everything from 30 to 250
        // black.
        return same(grey > 250 ? 90 : (grey < 30 ? 255 : 0));
    case EnumColorMode::Gray:
        return same(grey);
    case EnumColorMode::GrayInvert:
        return same(255 - grey);
    case EnumColorMode::Brighten:
        if (grey > 250) {
            return same(0);
        }
        if (grey < 30) {
            return {uchar(255 - b), uchar(255 - g), uchar(255 - r)};
        }
        return {b, g, r};
    // The tests pass in only the four grey-based modes. Every other mode is taken as unchanged
    // here, so Invert would need a case of its own before being checked this way.
    default:
        return {b, g, r};
    }
}

// Rows made of runs of equal pixels of every length from 1 to 20, in colours from all three grey
// bands, so that runs end at every position relative to the row end and to 8-byte words.
TEST(ScreencopyColorModeTest, RunsOfEqualPixelsMatchThePixelRule) {
    // Neighbouring colours share their first one or two bytes, so a run's end is found inside a
    // pixel as well as at its start.
    const std::array<uchar, 3> colours[] = {{0, 0, 0},          {0, 0, 0x61},
                                            {0xed, 0xff, 0xff}, {0xed, 0xff, 0x00},
                                            {0xff, 0xff, 0xff}, {0xff, 0x80, 0xc0}};
    // The colours cover the dark band with greys 0 and 29, the bright band with 251 and 253, and
    // the middle with 175 and 160.
    for (const qint32 width : {1, 2, 3, 5, 8, 11, 17, 799, 801}) {
        const qint32 stride = RowStride(width, 24);
        const QByteArray original = MakeBitmap(width, 7, 24, [&](qint32 row, qint32 i) {
            // Pixel x belongs to run k of length (k + row) % 20 + 1; runs take turns in colour.
            qint32 x = i / 3;
            // Takes whole runs off x until it falls inside one. In row 0 the runs are 1, 2, 3 and
            // so on pixels long: pixel 4 less 1 less 2 leaves 1, which lies in run 2 of length 3.
            // Each further row starts one length and one colour later.
            qint32 k = 0;
            while (x >= (k + row) % 20 + 1) {
                x -= (k + row) % 20 + 1;
                k++;
            }
            return colours[(k + row) % 6][i % 3];
        });
        for (const EnumColorMode mode : {EnumColorMode::BlackWhite, EnumColorMode::Gray,
                                         EnumColorMode::Brighten, EnumColorMode::GrayInvert}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " mode " << qint32(mode));
            QByteArray data = original;
            ASSERT_TRUE(Convert(data, mode).fResult);
            for (qint32 row = 0; row < 7; row++) {
                for (qint32 x = 0; x < width; x++) {
                    const qint32 p = kHeaders + row * stride + x * 3;
                    // The expected value comes from the original bytes, since data already holds
                    // the converted ones.
                    const std::array<uchar, 3> want =
                        Expected(mode, original[p], original[p + 1], original[p + 2]);
                    ASSERT_EQ(uchar(data[p]), want[0]) << "row " << row << " x " << x;
                    ASSERT_EQ(uchar(data[p + 1]), want[1]) << "row " << row << " x " << x;
                    ASSERT_EQ(uchar(data[p + 2]), want[2]) << "row " << row << " x " << x;
                }
                for (qint32 i = width * 3; i < stride; i++) {
                    ASSERT_EQ(uchar(data[kHeaders + row * stride + i]), 0xEE) << "padding";
                }
            }
        }
    }
}

// Every pixel of a converted bitmap against the pixel rule; the row padding stays.
void ExpectPixelRule(const QByteArray& original, qint32 width, qint32 rows) {
    // The bitmap must come from MakeBitmap with 24 bits, as its padding is expected to be 0xEE,
    // and rows must be the positive row count. A failed ASSERT leaves this helper only, so the
    // calling test goes on with its next bitmap.
    const qint32 stride = RowStride(width, 24);
    for (const EnumColorMode mode : {EnumColorMode::BlackWhite, EnumColorMode::Gray,
                                     EnumColorMode::Brighten, EnumColorMode::GrayInvert}) {
        SCOPED_TRACE(testing::Message() << "width " << width << " mode " << qint32(mode));
        QByteArray data = original;
        ASSERT_TRUE(Convert(data, mode).fResult);
        for (qint32 row = 0; row < rows; row++) {
            for (qint32 x = 0; x < width; x++) {
                const qint32 p = kHeaders + row * stride + x * 3;
                const std::array<uchar, 3> want =
                    Expected(mode, original[p], original[p + 1], original[p + 2]);
                // Comparing the three bytes as one array reports the whole pixel on a mismatch.
                const std::array<uchar, 3> got = {uchar(data[p]), uchar(data[p + 1]),
                                                  uchar(data[p + 2])};
                ASSERT_EQ(got, want) << "row " << row << " x " << x;
            }
        }
        for (qint32 row = 0; row < rows; row++) {
            for (qint32 i = width * 3; i < stride; i++) {
                ASSERT_EQ(uchar(data[kHeaders + row * stride + i]), 0xEE) << "padding";
            }
        }
    }
}

// Every pair of green and red values, with blue 0, 255 or running along: all grey levels 0 to
// 253, so both edges of both bands, in every lane position of wide rows.
TEST(ScreencopyColorModeTest, EveryGreyLevelMatchesThePixelRule) {
    const std::function<uchar(qint32, qint32)> blues[] = {
        [](qint32, qint32) { return uchar(0); },
        [](qint32, qint32) { return uchar(255); },
        [](qint32 row, qint32 x) { return uchar((row * 7 + x * 13) & 0xff); },
    };
    std::array<bool, 256> seen{};
    for (const auto& blue : blues) {
        for (qint32 row = 0; row < 256; row++) {
            for (qint32 x = 0; x < 256; x++) {
                // Row stands for red and x for green, with the same cut parts as in Expected.
                // Since seen is filled by calculation, it proves what the input covers, not what
                // the conversion does.
                seen[row * 3 / 10 + x * 584 / 1000 + blue(row, x) * 114 / 1000] = true;
            }
        }
        // 256 pixels fill 768 bytes without padding. 259 pixels take 777 bytes and 3 of padding;
        // their last three pixels start again at green 0.
        for (const qint32 width : {256, 259}) {
            const QByteArray original = MakeBitmap(width, 256, 24, [&](qint32 row, qint32 i) {
                const qint32 x = (i / 3) % 256;
                return uchar(i % 3 == 0 ? blue(row, x) : (i % 3 == 1 ? x : row));
            });
            ExpectPixelRule(original, width, 256);
        }
    }
    // 253 is the grey of white and thus the highest level there is. A gap here would mean that the
    // patterns above no longer cover both bands in full.
    for (qint32 grey = 0; grey <= 253; grey++) {
        EXPECT_TRUE(seen[grey]) << grey;
    }
}

// Noise, rows of widths that end in every position of a 16-pixel group.
TEST(ScreencopyColorModeTest, NoiseMatchesThePixelRule) {
    // The fixed start value makes the noise the same in every run, so a failure can be repeated.
    quint32 state = 20170209;
    const auto next = [&]() {
        // The product wraps at 32 bits, which unsigned arithmetic allows. The top byte is taken
        // because the low bits of such a sequence repeat after short periods.
        state = state * 1664525u + 1013904223u;
        return uchar(state >> 24);
    };
    for (qint32 width = 1; width <= 40; width++) {
        ExpectPixelRule(MakeBitmap(width, 3, 24, [&](qint32, qint32) { return next(); }), width, 3);
    }
    // One larger bitmap follows, with 3000 bytes per row and no padding, drawing on from the same
    // noise sequence.
    ExpectPixelRule(MakeBitmap(1000, 200, 24, [&](qint32, qint32) { return next(); }), 1000, 200);
}

TEST(ScreencopyColorModeTest, SharedBufferIsDetachedNotChanged) {
    const QByteArray raw = Bitmap24(2, 2, 0, 0, 0);
    // Both arrays share one buffer until one of them is written to. The conversion writes through
    // copy, so it has to detach first, or raw would turn white as well.
    QByteArray copy = raw;
    ASSERT_TRUE(Convert(copy, EnumColorMode::Invert).fResult);
    EXPECT_EQ(FirstPixel(raw), TestSupport::Hex("00 00 00"));
    EXPECT_EQ(FirstPixel(copy), TestSupport::Hex("ff ff ff"));
}

TEST(ScreencopyColorModeTest, ZeroWidthWithHugeHeightConvertsNothingAtOnce) {
    // Found by fuzz_bitmap: width 0 with 1,879,049,218 rows of 24 bits; the grey modes walked
    // every empty row.
    const QByteArray input = TestSupport::Hex("42 4d 4e 00 00 00 00 00 00 00 36 00 00 00 28 00 "
                                              "00 00 00 00 00 00 02 04 00 70 6e 67 18 00 00 00 "
                                              "00 00 18 00 00 00 c4 0e 00 00 c4 0e 00 00 00 00 "
                                              "00 00 00 00 00 00 80 80 00 80 80 00 80 80 00 c4 "
                                              "0e 00 01 00 00 00 01 42 4d 4e 00 00 00 00 00 00 "
                                              "e7 36 00 00 00 28 00 00 00 04 00 00 00 02 00 18 "
                                              "00 00 00 00 00 00 00 00 01 00 1a 00 00 00 ");
    for (const EnumColorMode mode :
         {EnumColorMode::BlackWhite, EnumColorMode::Gray, EnumColorMode::Brighten,
          EnumColorMode::GrayInvert, EnumColorMode::Invert}) {
        QByteArray data = input;
        // Zero bytes per row times any height is still zero, so the size check lets this header
        // pass and the conversion itself has to skip the empty rows. The limit of one second is
        // far more than a conversion without pixels needs.
        QElapsedTimer timer;
        timer.start();
        const StructRun run = Convert(data, mode);
        EXPECT_LT(timer.elapsed(), 1000);
        EXPECT_TRUE(run.fResult);
        // The depth is still reported as 24 bits although there is no pixel to convert.
        EXPECT_TRUE(run.fIs24Bit);
        EXPECT_EQ(data, input);
    }
}

} // namespace
