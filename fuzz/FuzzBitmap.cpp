// Fuzz target: the bitmap check, every colour mode on the checked bytes, and decoding the result
// into a picture as the screen copy does.
#include "FuzzSupport.h"

#include "config/ModuleWork.h"

#include <QBuffer>
#include <QImage>

#include <cstdlib>

using ModuleWork::EnumColorMode;

namespace {

QByteArray Bitmap(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

QImage Filled(qint32 width, qint32 height, QImage::Format format) {
    QImage image(width, height, format);
    if (format == QImage::Format_Indexed8) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(200, 30, 30)});
        image.fill(2);
    } else {
        image.fill(Qt::darkCyan);
    }
    return image;
}

} // namespace

namespace FuzzSupport {

QList<QByteArray> Seeds() {
    QList<QByteArray> seeds;
    // Widths 1 to 4 give every row padding of a 24-bit bitmap.
    for (qint32 width = 1; width <= 4; ++width) {
        seeds << Bitmap(Filled(width, 2, QImage::Format_RGB32));
    }
    seeds << Bitmap(Filled(3, 3, QImage::Format_Indexed8))
          << Bitmap(Filled(9, 2, QImage::Format_Mono))
          << Bitmap(Filled(2, 2, QImage::Format_ARGB32));
    return seeds;
}

void Run(const QByteArray& data) {
    const bool valid = ModuleWork::CheckBitmapData(&data);
    if (valid) {
        QImage::fromData(data, "BMP");
    }
    // Modes 0 and 7 lie outside the enumeration and must leave the pixels alone.
    for (qint32 value = 0; value <= 7; ++value) {
        QByteArray bitmap = data;
        EnumColorMode mode = static_cast<EnumColorMode>(value);
        bool is24Bit = value % 2 == 0;
        const bool converted = ModuleWork::ScreencopyColorMode(&bitmap, mode, is24Bit);
        if (converted != valid) {
            std::abort();
        }
        if (!converted) {
            // A failed check changes nothing.
            if (bitmap != data || mode != static_cast<EnumColorMode>(value) ||
                is24Bit != (value % 2 == 0)) {
                std::abort();
            }
            continue;
        }
        if (bitmap.size() != data.size()) {
            std::abort();
        }
        if (!is24Bit && mode != EnumColorMode::Normal && mode != EnumColorMode::Invert) {
            std::abort();
        }
        if (mode != EnumColorMode::Normal && bitmap != data) {
            QImage::fromData(bitmap, "BMP");
        }
    }
}

} // namespace FuzzSupport
