// zelvo-picture-check: the expected picture of a screen copy and a pixel-by-pixel comparison, for
// the real-window test.
#include "config/ModuleWork.h"

#include <QFile>
#include <QImage>

#include <cstdio>

namespace {

// Builds the picture expected from a bitmap under a colour mode, or compares two pictures pixel by
// pixel, as a command-line tool. The main function picks the command by name and argument count
// and returns the result of Expect or Compare as the exit status. Status 0 means success or equal
// pictures, 1 means the pictures differ, and 2 means wrong usage or a file that cannot be
// processed, so a script can tell a difference from a failure.
const char* const ksUsage =
    "usage: zelvo-picture-check expect <bitmap.bmp> <colour mode 1..6> <picture.png>\n"
    "       zelvo-picture-check compare <picture> <picture>\n"
    "expect: the bitmap with the program's colour mode applied, as PNG.\n"
    "compare: exit status 0 when both pictures have the same size and pixels, 1 otherwise.\n";

int Expect(const QString& bitmapFile, const QString& modeText, const QString& pictureFile) {
    QFile file(bitmapFile);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(bitmapFile));
        return 2;
    }
    QByteArray bitmap = file.readAll();
    bool ok = false;
    const qint32 number = modeText.toInt(&ok);
    // The range is checked before the cast, so only numbers from Normal to GrayInvert become a
    // mode; text that is no number fails through ok.
    if (!ok || number < static_cast<qint32>(ModuleWork::EnumColorMode::Normal) ||
        number > static_cast<qint32>(ModuleWork::EnumColorMode::GrayInvert)) {
        std::fprintf(stderr, "colour mode %s is not 1 to 6\n", qPrintable(modeText));
        return 2;
    }
    auto mode = static_cast<ModuleWork::EnumColorMode>(number);
    bool is24Bit = false;
    QImage picture;
    // The order matters: the colour mode changes the bytes in place, and only then are they
    // decoded and saved. The first step that fails skips the rest.
    if (!ModuleWork::ScreencopyColorMode(&bitmap, mode, is24Bit) ||
        !picture.loadFromData(bitmap, "BMP") || !picture.save(pictureFile, "PNG")) {
        std::fprintf(stderr, "cannot turn %s into %s\n", qPrintable(bitmapFile),
                     qPrintable(pictureFile));
        return 2;
    }
    return 0;
}

int Compare(const QString& first, const QString& second) {
    QImage a;
    QImage b;
    if (!a.load(first) || !b.load(second)) {
        std::fprintf(stderr, "cannot read %s or %s\n", qPrintable(first), qPrintable(second));
        return 2;
    }
    // Must come before the loop, which uses the bounds of the first picture to read both.
    if (a.size() != b.size()) {
        std::printf("sizes differ: %dx%d and %dx%d\n", a.width(), a.height(), b.width(),
                    b.height());
        return 1;
    }
    // One common format lets a palette picture equal a true-colour one with the same colours;
    // transparency does not count.
    a = a.convertToFormat(QImage::Format_RGB32);
    b = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    QPoint firstAt;
    for (qint32 y = 0; y < a.height(); ++y) {
        for (qint32 x = 0; x < a.width(); ++x) {
            // The counter is raised only when the pixels differ, and it is 0 only at the first of
            // them, so firstAt keeps the topmost, then leftmost, difference.
            if (a.pixel(x, y) != b.pixel(x, y) && differing++ == 0) {
                firstAt = QPoint(x, y);
            }
        }
    }
    if (differing == 0) {
        std::printf("same %dx%d pixels\n", a.width(), a.height());
        return 0;
    }
    std::printf("%lld pixels differ, the first at %d,%d: #%06x and #%06x\n",
                static_cast<long long>(differing), firstAt.x(), firstAt.y(),
                a.pixel(firstAt) & 0xFFFFFF, b.pixel(firstAt) & 0xFFFFFF);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray command = argc > 1 ? argv[1] : "";
    // Five arguments are the program name, the command and its three values.
    if (command == "expect" && argc == 5) {
        return Expect(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                      QString::fromLocal8Bit(argv[4]));
    }
    if (command == "compare" && argc == 4) {
        return Compare(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    std::fputs(ksUsage, stderr);
    return 2;
}
