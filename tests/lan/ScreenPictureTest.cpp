// Tests of the display picture that the test peers serve, and of the test instrument serving it.
#include "ClassVXI11Instrument.h"
#include "ModuleScreenPicture.h"
#include "ModuleVXI11Answer.h"

#include <QMap>

#include <gtest/gtest.h>

namespace {

// Pixels of the picture whose colour passes the test.
qint64 CountPixels(const QImage& image, const std::function<bool(QRgb)>& test) {
    // An image without pixels leaves the count at 0, since neither loop runs.
    qint64 count = 0;
    for (qint32 y = 0; y < image.height(); ++y) {
        for (qint32 x = 0; x < image.width(); ++x) {
            count += test(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

TEST(ScreenPictureTest, DisplayHasTheLooksOfAnOscilloscope) {
    const QImage image = ModuleScreenPicture::DrawDisplay(800, 480);
    ASSERT_EQ(image.size(), QSize(800, 480));
    // Number of pixels for each exact colour, so blended shades would show up as extra keys.
    QMap<QRgb, qint64> colors;
    for (qint32 y = 0; y < 480; ++y) {
        for (qint32 x = 0; x < 800; ++x) {
            colors[image.pixel(x, y)]++;
        }
    }
    // A dark screen with a handful of colours, as an instrument draws it (no antialiasing).
    const QRgb background = image.pixel(200, 200);
    EXPECT_LT(qGray(background), 32);
    // More than 192000 of the 384000 pixels must share this colour, which also confirms that the
    // sampled point hit the background and not a trace or grid line.
    EXPECT_GT(colors.value(background), 800 * 480 / 2);
    EXPECT_LE(colors.size(), 16);
    // Yellow and cyan traces, grey grid and text, each in a good number of pixels.
    const auto yellow = [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 180 && qBlue(c) < 60; };
    const auto cyan = [](QRgb c) { return qRed(c) < 60 && qGreen(c) > 150 && qBlue(c) > 200; };
    // Grey is judged by close red and blue values; green counts only through the brightness.
    const auto grey = [](QRgb c) {
        return qAbs(qRed(c) - qBlue(c)) < 24 && qGray(c) > 60 && qGray(c) < 160;
    };
    const auto light = [](QRgb c) { return qGray(c) > 200 && qAbs(qRed(c) - qBlue(c)) < 24; };
    EXPECT_GT(CountPixels(image, yellow), 3000);
    EXPECT_GT(CountPixels(image, cyan), 3000);
    EXPECT_GT(CountPixels(image, grey), 2000);
    EXPECT_GT(CountPixels(image, light), 1000);
    // The title bar is lighter than the plot area and spans the width.
    EXPECT_GT(qGray(image.pixel(399, 1)), qGray(background));
    EXPECT_EQ(image.pixel(1, 1), image.pixel(798, 20));
}

TEST(ScreenPictureTest, BitmapDecodesToTheDrawingAndRepeatsItself) {
    // The sizes cover rows with and without padding, a single pixel and the largest allowed width.
    for (const auto& [width, height] :
         {std::pair{800, 480}, {1920, 1080}, {37, 21}, {3, 2}, {1, 1}, {4096, 1}}) {
        const QImage drawn = ModuleScreenPicture::DrawDisplay(width, height);
        ASSERT_EQ(drawn.size(), QSize(width, height));
        const QByteArray bitmap = ModuleScreenPicture::DisplayBitmap(width, height);
        EXPECT_EQ(bitmap, ModuleScreenPicture::EncodeBitmap(drawn));
        EXPECT_EQ(bitmap, ModuleScreenPicture::DisplayBitmap(width, height));
        // A header of 54 bytes precedes rows of 3 bytes per pixel, each padded to a multiple of 4.
        // At 37 x 21 a row of 111 bytes grows to 112, which gives 54 + 112 * 21 = 2406.
        EXPECT_EQ(bitmap.size(), 54 + (width * 3 + 3) / 4 * 4 * height);
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(bitmap, "BMP")) << width << "x" << height;
        // Both images are brought to one format first, because QImage also compares the format and
        // the decoder may choose another.
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32),
                  drawn.convertToFormat(QImage::Format_RGB32))
            << width << "x" << height;
    }
}

TEST(ScreenPictureTest, SidesAreBounded) {
    // Each side must lie between 1 and 4096; every pair breaks the rule with one side only, so
    // both sides are checked separately.
    for (const auto& [width, height] : {std::pair{0, 10}, {10, 0}, {-1, 5}, {4097, 1}, {1, 4097}}) {
        EXPECT_TRUE(ModuleScreenPicture::DrawDisplay(width, height).isNull());
        EXPECT_TRUE(ModuleScreenPicture::DisplayBitmap(width, height).isEmpty());
    }
    // The encoder takes any image, so it has to refuse null and oversized ones itself, again with
    // an empty result.
    EXPECT_TRUE(ModuleScreenPicture::EncodeBitmap(QImage()).isEmpty());
    EXPECT_TRUE(ModuleScreenPicture::EncodeBitmap(QImage(4097, 1, QImage::Format_RGB32)).isEmpty());
}

TEST(ScreenPictureTest, InstrumentServesAGivenBitmapUntilTheSizeChanges) {
    ClassVXI11Instrument instrument;
    const QByteArray display = ModuleScreenPicture::DisplayBitmap(800, 480);
    instrument.SetScreenCopyBitmap(display);
    EXPECT_EQ(instrument.ScreenCopyBlock(), ModuleVXI11Answer::CreateBlock(display));
    // Setting a size discards the given bitmap, and the instrument goes back to the generated
    // picture of that size.
    ASSERT_TRUE(instrument.SetScreenCopySize(8, 4));
    EXPECT_EQ(instrument.ScreenCopyBlock(),
              ModuleVXI11Answer::CreateBlock(ModuleVXI11Answer::CreateBitmap(8, 4)));
}

} // namespace
