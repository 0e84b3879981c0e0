// What the test instrument answers: the screen-copy bitmap, its IEEE 488.2 block, SCPI parsing.
#include "ModuleVXI11Answer.h"

#include <QtEndian>

#include <array>

namespace ModuleVXI11Answer {

namespace {

constexpr std::array<quint32, 8> cauBarColors = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                                 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};

void PutU16(char* at, quint16 value) {
    qToLittleEndian(value, at);
}
void PutU32(char* at, quint32 value) {
    qToLittleEndian(value, at);
}

} // namespace

quint32 PatternColor(qint32 x, qint32 y, qint32 width, qint32 height) {
    if (y >= height - height / 4) {
        const quint32 grey = width > 1 ? static_cast<quint32>(x) * 255 / (width - 1) : 0;
        return grey << 16 | grey << 8 | grey;
    }
    return cauBarColors[static_cast<size_t>(static_cast<qint64>(x) * 8 / width)];
}

QByteArray CreateBitmap(qint32 width, qint32 height) {
    if (width < 1 || height < 1 || width > ciMaxBitmapSide || height > ciMaxBitmapSide) {
        return {};
    }
    const qint32 rowSize = (width * 3 + 3) / 4 * 4;
    const qint32 imageSize = rowSize * height;
    QByteArray bitmap(ciBitmapHeaderSize + imageSize, '\0');
    char* p = bitmap.data();
    // BITMAPFILEHEADER
    p[0] = 'B';
    p[1] = 'M';
    PutU32(p + 2, static_cast<quint32>(bitmap.size()));
    PutU32(p + 10, ciBitmapHeaderSize);
    // BITMAPINFOHEADER
    PutU32(p + 14, 40);
    PutU32(p + 18, static_cast<quint32>(width));
    PutU32(p + 22, static_cast<quint32>(height));
    PutU16(p + 26, 1);
    PutU16(p + 28, 24);
    PutU32(p + 30, 0);
    PutU32(p + 34, static_cast<quint32>(imageSize));
    PutU32(p + 38, 2835);
    PutU32(p + 42, 2835);
    for (qint32 row = 0; row < height; ++row) {
        // The first row in the file is the bottom row of the picture.
        char* pixel = p + ciBitmapHeaderSize + static_cast<qint64>(row) * rowSize;
        const qint32 y = height - 1 - row;
        for (qint32 x = 0; x < width; ++x) {
            const quint32 color = PatternColor(x, y, width, height);
            *pixel++ = static_cast<char>(color & 0xFF);
            *pixel++ = static_cast<char>(color >> 8 & 0xFF);
            *pixel++ = static_cast<char>(color >> 16 & 0xFF);
        }
    }
    return bitmap;
}

QByteArray CreateBlock(const QByteArray& payload) {
    const QByteArray length = QByteArray::number(payload.size());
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
