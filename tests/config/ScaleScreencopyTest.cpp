// Tests of the screen-copy scaling into the canvas area and of the repeat intervals.
#include "config/ModuleWork.h"

#include "DebugCapture.h"
#include "TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

using ModuleWork::EnumScale;

namespace {

// No placement expected below is negative, so finding this value after a call shows that the call
// left its output alone.
constexpr qint32 kUnset = -9;

// A picture whose every pixel has its own colour, so positions can be told apart.
QImage Pattern(qint32 width, qint32 height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (qint32 y = 0; y < height; y++) {
        for (qint32 x = 0; x < width; x++) {
            // Red and green hold the low bytes of x and y, blue the next four bits of each, so
            // colours stay unique up to 4096 x 4096. Pixel (799, 479) gets red 31, green 223 and
            // blue 0x31.
            image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8)));
        }
    }
    return image;
}

struct StructScaled {
    QImage oCanvas;
    qint32 iLeft = kUnset;
    qint32 iTop = kUnset;
};

StructScaled Scale(const QImage* picture, qint32 width, qint32 height, EnumScale scale) {
    StructScaled r;
    r.oCanvas = ModuleWork::ScaleScreencopy(picture, r.iLeft, r.iTop, width, height, scale);
    return r;
}

TEST(ScaleScreencopyTest, FitSizesAndPlacement) {
    struct Case {
        const char* name;
        qint32 pictureWidth, pictureHeight;
        qint32 areaWidth, areaHeight;
        EnumScale scale;
        qint32 canvasWidth, canvasHeight;
        qint32 left, top;
    };
    // The expected sizes go in whole units of the reduced side ratio. 800 x 480 is 5:3, so a
    // height of 500 gives 500 / 3 = 166 and a width of 166 * 5 = 830, not 833; left is then (1000
    // - 830) / 2 = 85. Original is centred by the picture's own size, (960 - 800) / 2 = 80 and
    // (600 - 480) / 2 = 60, not by the canvas size.
    const Case cases[] = {
        {"height limits", 800, 480, 1000, 500, EnumScale::Fit, 830, 500, 85, 0},
        {"width limits, 3 pixels wider", 800, 480, 1003, 700, EnumScale::Fit, 1003, 600, 0, 50},
        {"original centred", 800, 480, 960, 600, EnumScale::Original, 960, 576, 80, 60},
        {"scale 2 cut off", 800, 480, 960, 600, EnumScale::Scale2, 960, 576, 0, 0},
        {"scale 3", 800, 480, 960, 600, EnumScale::Scale3, 960, 576, 0, 0},
        {"scale 4", 800, 480, 960, 600, EnumScale::Scale4, 960, 576, 0, 0},
        {"scale 0 acts as fit", 800, 480, 1003, 700, EnumScale(0), 1003, 600, 0, 50},
        {"scale 6 acts as fit", 800, 480, 1003, 700, EnumScale(6), 1003, 600, 0, 50},
        {"scale 7 acts as fit", 800, 480, 1003, 700, EnumScale(7), 1003, 600, 0, 50},
        {"full HD in the canvas", 1920, 1080, 960, 550, EnumScale::Fit, 960, 540, 0, 5},
        {"coprime sides", 7, 5, 100, 100, EnumScale::Fit, 100, 70, 0, 15},
        {"negative area is 1 x 1", 800, 480, -5, -5, EnumScale::Original, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = Pattern(c.pictureWidth, c.pictureHeight);
        const StructScaled r = Scale(&picture, c.areaWidth, c.areaHeight, c.scale);
        EXPECT_EQ(r.oCanvas.width(), c.canvasWidth);
        EXPECT_EQ(r.oCanvas.height(), c.canvasHeight);
        EXPECT_EQ(r.iLeft, c.left);
        EXPECT_EQ(r.iTop, c.top);
    }
}

TEST(ScaleScreencopyTest, DrawnPixels) {
    const QImage picture = Pattern(800, 480);

    // Scale2: the top-left 480 x 288 of the picture, each pixel doubled.
    const StructScaled doubled = Scale(&picture, 960, 600, EnumScale::Scale2);
    ASSERT_EQ(doubled.oCanvas.size(), QSize(960, 576));
    // Odd steps reach even and odd coordinates, hence both halves of a doubled pixel: (5, 7) must
    // show picture pixel (2, 3).
    for (qint32 y = 0; y < 576; y += 7) {
        for (qint32 x = 0; x < 960; x += 5) {
            ASSERT_EQ(doubled.oCanvas.pixel(x, y), picture.pixel(x / 2, y / 2)) << x << "," << y;
        }
    }

    // Original: drawn 1:1 at the top-left corner, the rest of the canvas black.
    const StructScaled original = Scale(&picture, 960, 600, EnumScale::Original);
    EXPECT_EQ(original.oCanvas.pixel(0, 0), picture.pixel(0, 0));
    EXPECT_EQ(original.oCanvas.pixel(799, 479), picture.pixel(799, 479));
    // The black points lie just right of the picture, at the far canvas corner and just below the
    // picture. The placement of 80, 60 is not drawn into the canvas.
    EXPECT_EQ(original.oCanvas.pixel(800, 0), qRgb(0, 0, 0));
    EXPECT_EQ(original.oCanvas.pixel(959, 575), qRgb(0, 0, 0));
    EXPECT_EQ(original.oCanvas.pixel(0, 480), qRgb(0, 0, 0));

    // Fit: the whole picture stretched over the whole canvas.
    const StructScaled fit = Scale(&picture, 400, 240, EnumScale::Fit);
    ASSERT_EQ(fit.oCanvas.size(), QSize(400, 240));
    EXPECT_EQ(fit.oCanvas.pixel(0, 0), picture.pixel(0, 0));
    // Halving takes one source pixel without blending: 399 * 2 = 798 and 239 * 2 = 478.
    EXPECT_EQ(fit.oCanvas.pixel(399, 239), picture.pixel(798, 478));
}

TEST(ScaleScreencopyTest, SameSizeAbsentAndEmptyPictures) {
    const QImage picture = Pattern(800, 480);
    const StructScaled same = Scale(&picture, 800, 480, EnumScale::Scale3);
    // An area of the picture's own size hands the picture back even for Scale3. Equal cache keys
    // show that no new image was drawn, and the placement stays unwritten.
    EXPECT_EQ(same.oCanvas.cacheKey(), picture.cacheKey());
    EXPECT_EQ(same.iLeft, kUnset);
    EXPECT_EQ(same.iTop, kUnset);

    const StructScaled absent = Scale(nullptr, 800, 480, EnumScale::Fit);
    EXPECT_TRUE(absent.oCanvas.isNull());
    EXPECT_EQ(absent.iLeft, kUnset);
    EXPECT_EQ(absent.iTop, kUnset);

    const QImage empty;
    // An empty picture, unlike an absent one, gives a black canvas of the full area. It is placed
    // like a 0 x 0 picture in the middle, at 1000 / 2 and 600 / 2, even for Scale2.
    const StructScaled black = Scale(&empty, 1000, 600, EnumScale::Scale2);
    ASSERT_EQ(black.oCanvas.size(), QSize(1000, 600));
    EXPECT_EQ(black.iLeft, 500);
    EXPECT_EQ(black.iTop, 300);
    for (qint32 y = 0; y < 600; y += 50) {
        for (qint32 x = 0; x < 1000; x += 50) {
            ASSERT_EQ(black.oCanvas.pixel(x, y), qRgb(0, 0, 0));
        }
    }

    // Without width there is no canvas, yet the placement is written: 0 / 2 and 300 / 2.
    const StructScaled zeroArea = Scale(&picture, 0, 300, EnumScale::Fit);
    EXPECT_TRUE(zeroArea.oCanvas.isNull());
    EXPECT_EQ(zeroArea.iLeft, 0);
    EXPECT_EQ(zeroArea.iTop, 150);
}

TEST(ScaleScreencopyTest, AutoTimeTable) {
    const qint32 expected[] = {0, 1000, 2000, 5000, 10000, 15000, 20000, 30000, 45000, 60000};
    for (qint32 i = 0; i < 10; i++) {
        EXPECT_EQ(ModuleWork::GetScreencopyAutoTime(ModuleWork::EnumTime(i)), expected[i]);
    }
    // 10 is the first value behind the table and -1 the one before it; both must give 0 and a
    // single line of debug text that names the value.
    for (const qint32 bad : {10, -1}) {
        const QString debug = TestSupport::DebugText(
            [&] { EXPECT_EQ(ModuleWork::GetScreencopyAutoTime(ModuleWork::EnumTime(bad)), 0); });
        EXPECT_EQ(debug.count(QLatin1Char('\n')), 1);
        EXPECT_TRUE(debug.contains(
            QStringLiteral(
                "Err: ModuleWork.GetScreencopyAutoTime: Die Zeitvorgabe %1 ist nicht vorhanden!")
                .arg(bad)))
            << debug.toStdString();
    }
}

} // namespace
