// What the test instrument answers: the screen-copy bitmap, its IEEE 488.2 block, SCPI parsing.
#include "ModuleVXI11Answer.h"

#include <QImage>

#include <array>

namespace ModuleVXI11Answer {

namespace {

// Supplies the content of the instrument's answers through functions that share no state.
// CreateBitmap asks PatternColor for every pixel and encodes the finished image, whose bytes can
// then serve as the payload of CreateBlock. SplitMessage and CommandHeader work on the incoming
// side, cutting a program message into commands and reducing each to a form that compares equal
// whatever its case or leading colon.
constexpr std::array<quint32, 8> cauBarColors = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                                 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};

} // namespace

quint32 PatternColor(qint32 x, qint32 y, qint32 width, qint32 height) {
    // The ramp has height / 4 rows, rounded down: height 10 gives rows 8 and 9, and a height below
    // 4 has no ramp.
    if (y >= height - height / 4) {
        // A width of 1 would divide by zero, so it gets black.
        const quint32 grey = width > 1 ? static_cast<quint32>(x) * 255 / (width - 1) : 0;
        return grey << 16 | grey << 8 | grey;
    }
    // With x in 0..width-1 the index stays in 0..7; at width 640, x = 80 gives 1, yellow.
    return cauBarColors[static_cast<size_t>(static_cast<qint64>(x) * 8 / width)];
}

QByteArray CreateBitmap(qint32 width, qint32 height) {
    if (width < 1 || height < 1 || width > ciMaxBitmapSide || height > ciMaxBitmapSide) {
        return {};
    }
    QImage image(width, height, QImage::Format_RGB32);
    for (qint32 y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (qint32 x = 0; x < width; ++x) {
            line[x] = 0xFF000000 | PatternColor(x, y, width, height);
        }
    }
    return ModuleScreenPicture::EncodeBitmap(image);
}

QByteArray CreateBlock(const QByteArray& payload) {
    const QByteArray length = QByteArray::number(payload.size());
    // A payload of 1234 bytes starts with "#41234", an empty one gives "#10".
    return "#" + QByteArray::number(length.size()) + length + payload;
}

QList<QByteArray> SplitMessage(const QByteArray& message) {
    QList<QByteArray> commands;
    for (const QByteArray& part : message.split(';')) {
        const QByteArray command = part.trimmed();
        if (!command.isEmpty()) {
            commands.append(command);
        }
    }
    return commands;
}

QByteArray CommandHeader(const QByteArray& command) {
    QByteArray header = command.trimmed();
    const qsizetype blank = header.indexOf(' ');
    if (blank >= 0) {
        header.truncate(blank);
    }
    while (header.startsWith(':')) {
        header.remove(0, 1);
    }
    return header.toUpper();
}

} // namespace ModuleVXI11Answer
