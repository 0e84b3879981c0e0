// Fuzz target: the bitmap check, every colour mode on the checked bytes (compared with a plain
// pixel-by-pixel conversion), and decoding the result into a picture as the screen copy does.
#include "FuzzSupport.h"

#include "config/ModuleWork.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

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

// The colour mode applied pixel by pixel to the rows of a checked bitmap, the row padding skipped;
// Invert turns every byte from the first row to the last pixel byte, the padding between rows
// included.
QByteArray Reference(const QByteArray& data, EnumColorMode mode, bool is24Bit) {
    QByteArray bitmap = data;
    uchar* const bytes = reinterpret_cast<uchar*>(bitmap.data());
    const qint64 pixelOffset = qFromLittleEndian<qint32>(bytes + 10);
    const qint64 width = qFromLittleEndian<qint32>(bytes + 18);
    const qint64 height = qFromLittleEndian<qint32>(bytes + 22);
    const qint64 bitsPerPixel = qFromLittleEndian<qint16>(bytes + 28);
    const qint64 rows = height < 0 ? -height : height;
    const qint64 stride = (width * bitsPerPixel + 31) / 32 * 4;
    const qint64 count = rows > 0 ? stride * (rows - 1) + (width * bitsPerPixel + 7) / 8 : 0;
    if (mode == EnumColorMode::Invert) {
        for (qint64 i = pixelOffset; i < pixelOffset + count; ++i) {
            bytes[i] = static_cast<uchar>(255 - bytes[i]);
        }
        return bitmap;
    }
    // Without pixel bytes nothing changes, however many rows there are.
    if (!is24Bit || stride == 0) {
        return bitmap;
    }
    for (qint64 row = 0; row < rows; ++row) {
        for (qint64 x = 0; x < width; ++x) {
            uchar* const pixel = bytes + pixelOffset + row * stride + 3 * x;
            const qint32 grey = pixel[2] * 3 / 10 + pixel[1] * 584 / 1000 + pixel[0] * 114 / 1000;
            for (qint32 i = 0; i < 3; ++i) {
                switch (mode) {
                case EnumColorMode::BlackWhite:
                    pixel[i] = grey > 250 ? 90 : (grey < 30 ? 255 : 0);
                    break;
                case EnumColorMode::Gray:
                    pixel[i] = static_cast<uchar>(grey);
                    break;
                case EnumColorMode::GrayInvert:
                    pixel[i] = static_cast<uchar>(255 - grey);
                    break;
                case EnumColorMode::Brighten:
                    if (grey > 250) {
                        pixel[i] = 0;
                    } else if (grey < 30) {
                        pixel[i] = static_cast<uchar>(255 - pixel[i]);
                    }
                    break;
                default:
                    break;
                }
            }
        }
    }
    return bitmap;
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
    ModuleWork::BitmapPicture(data);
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
        if (bitmap != Reference(data, mode, is24Bit)) {
            std::abort();
        }
        if (mode != EnumColorMode::Normal && bitmap != data) {
            ModuleWork::BitmapPicture(bitmap);
        }
    }
}

} // namespace FuzzSupport
