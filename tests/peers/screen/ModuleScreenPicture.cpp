// The picture the test peers serve as a screen copy: an instrument's display and its bitmap.
#include "ModuleScreenPicture.h"

#include <QPainter>
#include <QPolygon>
#include <QtEndian>

#include <cmath>

namespace ModuleScreenPicture {

namespace {

// Glyphs of the pixel font: 5 columns by 7 rows, row by row, '#' for a lit pixel.
struct StructGlyph {
    char cCharacter;
    // The rows follow one another without separators, so index i means column i % 5 and row i / 5:
    // index 17 is column 2 of row 3. DrawText reads indexes 0 to 34 without testing for the end of
    // the string.
    const char* sRows;
};

// Searched from front to back by exact character. Lowercase has its own entries, limited to the
// letters that the units and values in DrawDisplay use, so a new text may need new glyphs here.
constexpr StructGlyph cauGlyphs[] = {
    {'A', ".###.#...##...#######...##...##...#"}, {'B', "####.#...##...#####.#...##...#####."},
    {'C', ".###.#...##....#....#....#...#.###."}, {'D', "###..#..#.#...##...##...##..#.###.."},
    {'E', "######....#....####.#....#....#####"}, {'F', "######....#....####.#....#....#...."},
    {'G', ".###.#...##....#.####...##...#.####"}, {'H', "#...##...##...#######...##...##...#"},
    {'I', ".###...#....#....#....#....#...###."}, {'J', "..###...#....#....#....##..#..##..."},
    {'K', "#...##..#.#.#..##...#.#..#..#.#...#"}, {'L', "#....#....#....#....#....#....#####"},
    {'M', "#...###.###.#.##.#.##...##...##...#"}, {'N', "#...##...###..##.#.##..###...##...#"},
    {'O', ".###.#...##...##...##...##...#.###."}, {'P', "####.#...##...#####.#....#....#...."},
    {'Q', ".###.#...##...##...##.#.##..#..##.#"}, {'R', "####.#...##...#####.#.#..#..#.#...#"},
    {'S', ".#####....#.....###.....#....#####."}, {'T', "#####..#....#....#....#....#....#.."},
    {'U', "#...##...##...##...##...##...#.###."}, {'V', "#...##...##...##...##...#.#.#...#.."},
    {'W', "#...##...##...##.#.##.#.##.#..#.#.."}, {'X', "#...##...#.#.#...#...#.#.#...##...#"},
    {'Y', "#...##...#.#.#...#....#....#....#.."}, {'Z', "#####....#...#...#...#...#....#####"},
    {'0', ".###.#...##..###.#.###..##...#.###."}, {'1', "..#...##....#....#....#....#...###."},
    {'2', ".###.#...#....#...#...#...#...#####"}, {'3', "#####...#...#.....#....##...#.###."},
    {'4', "...#...##..#.#.#..#.#####...#....#."}, {'5', "######....####.....#....##...#.###."},
    {'6', "..##..#...#....####.#...##...#.###."}, {'7', "#####....#...#...#...#....#....#..."},
    {'8', ".###.#...##...#.###.#...##...#.###."}, {'9', ".###.#...##...#.####....#...#..##.."},
    {'m', "..........##.#.#.#.##.#.##...##...#"}, {'s', "...........####.....###.....#####."},
    {'u', "..........#...##...##...##..##.##.#"}, {'k', "#....#....#..#.#.#..##...#.#..#..#."},
    {'z', "..........#####...#...#...#...#####"}, {'.', ".........................##...##..."},
    {':', "......##...##........##...##......."}, {'/', ".........#...#...#...#...#........."},
    {'-', "...............#####..............."}, {'=', "..........#####.....#####.........."},
};
constexpr qint32 ciGlyphColumns = 5;
constexpr qint32 ciGlyphRows = 7;

// A linear search; nullptr means there is no glyph, which DrawText turns into a blank cell. The
// space takes this path too.
const char* GlyphRows(QChar character) {
    for (const StructGlyph& glyph : cauGlyphs) {
        if (QLatin1Char(glyph.cCharacter) == character) {
            return glyph.sRows;
        }
    }
    return nullptr;
}

// Width of text in the pixel font at scale: one blank column between the glyphs.
qint32 TextWidth(const QString& text, qint32 scale) {
    // The blank column after the last glyph is counted as well: "RUN" at scale 2 gives 3 * 6 * 2 =
    // 36 pixels, the last 2 of them empty. Callers that align text to the right have to allow for
    // that.
    return static_cast<qint32>(text.size()) * (ciGlyphColumns + 1) * scale;
}

// Draws text with its top left corner at (x, y); characters without a glyph stay blank.
void DrawText(QPainter& painter, qint32 x, qint32 y, const QString& text, const QColor& color,
              qint32 scale) {
    for (const QChar character : text) {
        if (const char* rows = GlyphRows(character)) {
            // Every lit font pixel becomes a square of scale x scale picture pixels, so the text
            // has hard edges at any scale.
            for (qint32 i = 0; i < ciGlyphColumns * ciGlyphRows; ++i) {
                if (rows[i] == '#') {
                    painter.fillRect(x + i % ciGlyphColumns * scale, y + i / ciGlyphColumns * scale,
                                     scale, scale, color);
                }
            }
        }
        // Advances for characters without a glyph too, which keeps the result in step with
        // TextWidth.
        x += (ciGlyphColumns + 1) * scale;
    }
}

const QColor ccBackground(8, 10, 18);
const QColor ccBar(36, 40, 52);
const QColor ccText(220, 220, 220);
const QColor ccGrid(72, 76, 88);
const QColor ccAxis(128, 132, 144);
const QColor ccTrace1(255, 214, 0);
const QColor ccTrace2(0, 200, 255);
const QColor ccTrigger(255, 128, 0);
const QColor ccRun(40, 200, 70);

constexpr qint32 ciDivisionsX = 10;
constexpr qint32 ciDivisionsY = 8;

// The grid: dotted division lines, the two centre axes solid with ticks of a fifth division.
void DrawGrid(QPainter& painter, const QRect& plot) {
    for (qint32 i = 0; i <= ciDivisionsX; ++i) {
        const qint32 x = plot.left() + plot.width() * i / ciDivisionsX;
        for (qint32 y = plot.top(); y <= plot.bottom(); y += 4) {
            painter.fillRect(x, y, 1, 1, ccGrid);
        }
    }
    for (qint32 i = 0; i <= ciDivisionsY; ++i) {
        const qint32 y = plot.top() + plot.height() * i / ciDivisionsY;
        for (qint32 x = plot.left(); x <= plot.right(); x += 4) {
            painter.fillRect(x, y, 1, 1, ccGrid);
        }
    }
    const QPoint centre = plot.center();
    painter.fillRect(plot.left(), centre.y(), plot.width(), 1, ccAxis);
    painter.fillRect(centre.x(), plot.top(), 1, plot.height(), ccAxis);
    for (qint32 i = 0; i <= ciDivisionsX * 5; ++i) {
        painter.fillRect(plot.left() + plot.width() * i / (ciDivisionsX * 5), centre.y() - 2, 1, 5,
                         ccAxis);
    }
    for (qint32 i = 0; i <= ciDivisionsY * 5; ++i) {
        painter.fillRect(centre.x() - 2, plot.top() + plot.height() * i / (ciDivisionsY * 5), 5, 1,
                         ccAxis);
    }
    // Drawn last and without a brush, so the grid stays visible inside. A one-pixel outline from
    // drawRect has its right and bottom edges at left + width and top + height, exactly where the
    // outermost division lines lie.
    painter.setPen(ccAxis);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);
}

// Channel 1 a sine of 2.5 periods, channel 2 a square wave, both in the plot's integer pixels.
void DrawTraces(QPainter& painter, const QRect& plot, qint32 lineWidth) {
    const double division = plot.height() / static_cast<double>(ciDivisionsY);
    QPolygon sine;
    QPolygon square;
    for (qint32 x = 0; x < plot.width(); ++x) {
        // Runs from 0 at the first column to 5 pi at the last; qMax avoids a division by zero when
        // the plot is one column wide. With a width of zero or less the loop appends no points.
        const double phase = 2.5 * 2 * M_PI * x / qMax(1, plot.width() - 1);
        const qint32 y1 =
            static_cast<qint32>(std::lround(-1.5 * division - 2 * division * std::sin(phase)));
        // Twice the sine's phase gives five periods across the plot, and 0.6 shifts the edges away
        // from the sine's zero crossings. Neighbouring columns on different levels are joined by
        // the polyline, which draws the steep edges.
        const qint32 y2 = static_cast<qint32>(
            std::lround((std::sin(phase * 2 + 0.6) >= 0 ? 1.0 : 3.0) * division));
        sine.append(QPoint(plot.left() + x, plot.center().y() + y1));
        square.append(QPoint(plot.left() + x, plot.center().y() + y2));
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ccTrace2, lineWidth));
    painter.drawPolyline(square);
    painter.setPen(QPen(ccTrace1, lineWidth));
    painter.drawPolyline(sine);
    // The trigger level of channel 1 on the left edge.
    const qint32 level = plot.center().y() - static_cast<qint32>(std::lround(1.5 * division));
    const qint32 size = qMax(2, lineWidth * 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ccTrigger);
    painter.drawPolygon(
        QPolygon({QPoint(plot.left() - size - 1, level - size), QPoint(plot.left() - 1, level),
                  QPoint(plot.left() - size - 1, level + size)}));
}

// One reading of the panel: a caption in its colour and the value below it.
void DrawReading(QPainter& painter, const QRect& box, const QString& caption, const QString& value,
                 const QColor& color, qint32 scale) {
    painter.setPen(color);
    painter.setBrush(ccBar);
    // The outline adds a pixel to the right and at the bottom; shrinking the rectangle by one
    // keeps it inside box.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    const qint32 line = (ciGlyphRows + 3) * scale;
    DrawText(painter, box.left() + 2 * scale, box.top() + 2 * scale, caption, color, scale);
    DrawText(painter, box.left() + 2 * scale, box.top() + 2 * scale + line, value, ccText, scale);
}

// qToLittleEndian writes byte by byte to any address, so unaligned header offsets such as 2 and 10
// are fine, whatever the host's byte order.
void PutU16(char* at, quint16 value) {
    qToLittleEndian(value, at);
}
void PutU32(char* at, quint32 value) {
    qToLittleEndian(value, at);
}

} // namespace

// Returns a null image for a side below 1 or above ciMaxSide. All positions derive from the size
// and scale with integer arithmetic, without antialiasing, so equal sizes give equal pictures.
QImage DrawDisplay(qint32 width, qint32 height) {
    if (width < 1 || height < 1 || width > ciMaxSide || height > ciMaxSide) {
        return {};
    }
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so the fill has to come before any drawing.
    image.fill(ccBackground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The tighter side decides: 800 x 480 gives min(2, 2) = 2, 1920 x 480 gives min(4, 2) = 2.
    // Below 400 x 240 the quotient is 0 and qMax raises it to 1.
    const qint32 scale = qMax(1, qMin(width / 400, height / 240));
    const qint32 bar = (ciGlyphRows + 6) * scale;
    const qint32 margin = 4 * scale;

    painter.fillRect(0, 0, width, bar, ccBar);
    DrawText(painter, margin, 3 * scale, QStringLiteral("ZELVO ZDS2102X"), ccText, scale);
    const QString run = QStringLiteral("RUN");
    // The badge starts two font pixels before the text and ends one after its width. As that width
    // includes a blank column, the lit pixels have two on either side.
    painter.fillRect(width - margin - TextWidth(run, scale) - 2 * scale, scale,
                     TextWidth(run, scale) + 3 * scale, bar - 2 * scale, ccRun);
    DrawText(painter, width - margin - TextWidth(run, scale), 3 * scale, run, ccBackground, scale);

    const qint32 panel = width / 5;
    // The extra 4 * scale on the left makes room for the trigger marker, which DrawTraces draws
    // outside the plot. At 800 x 480 the plot starts at (16, 34) and measures 608 x 412.
    const QRect plot(margin + 4 * scale, bar + margin, width - panel - 3 * margin - 4 * scale,
                     height - 2 * bar - 2 * margin);
    DrawGrid(painter, plot);
    DrawTraces(painter, plot, scale);

    struct StructReading {
        QString sCaption;
        QString sValue;
        QColor cColor;
    };
    const StructReading readings[] = {
        {QStringLiteral("CH1"), QStringLiteral("500mV/"), ccTrace1},
        {QStringLiteral("CH2"), QStringLiteral("1.00V/"), ccTrace2},
        {QStringLiteral("TIME"), QStringLiteral("200us/"), ccText},
        {QStringLiteral("FREQ"), QStringLiteral("1.000kHz"), ccTrace1},
        {QStringLiteral("VPP"), QStringLiteral("2.04V"), ccTrace1},
        {QStringLiteral("TRIG"), QStringLiteral("CH1 0.00V"), ccTrigger},
    };
    // In font pixels: 2 above the caption, 7 for it, 3 between, 7 for the value and 2 below, 21 in
    // all. This must match the offsets in DrawReading.
    const qint32 boxHeight = (2 * ciGlyphRows + 7) * scale;
    qint32 top = bar + margin;
    for (const StructReading& reading : readings) {
        DrawReading(painter, QRect(width - panel - margin, top, panel, boxHeight), reading.sCaption,
                    reading.sValue, reading.cColor, scale);
        top += boxHeight + margin;
    }

    // Painted after the panel, so in a low picture the bar covers reading boxes that reach this
    // far down.
    painter.fillRect(0, height - bar, width, bar, ccBar);
    DrawText(painter, margin, height - bar + 3 * scale, QStringLiteral("CH1 500mV"), ccTrace1,
             scale);
    // The two trailing blanks in the measured text set the gap between the channels.
    DrawText(painter, margin + TextWidth(QStringLiteral("CH1 500mV  "), scale),
             height - bar + 3 * scale, QStringLiteral("CH2 1.00V"), ccTrace2, scale);
    DrawText(painter, width / 2, height - bar + 3 * scale, QStringLiteral("TRIG CH1 AUTO"),
             ccTrigger, scale);
    // Ends painting on image before it is returned.
    painter.end();
    return image;
}

// Gives an uncompressed 24-bit bitmap, or an empty array for a null or oversized image.
QByteArray EncodeBitmap(const QImage& image) {
    const qint32 width = image.width();
    const qint32 height = image.height();
    if (image.isNull() || width > ciMaxSide || height > ciMaxSide) {
        return {};
    }
    // Bitmap rows are padded to a multiple of 4 bytes: width 5 needs 15 and takes 16, width 800
    // takes exactly 2400.
    const qint32 rowSize = (width * 3 + 3) / 4 * 4;
    const qint32 imageSize = rowSize * height;
    // The zero fill supplies the row padding and the header fields not written below.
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
    // A positive height declares the rows as stored bottom up, which the copy loop relies on.
    PutU32(p + 22, static_cast<quint32>(height));
    PutU16(p + 26, 1);
    PutU16(p + 28, 24);
    PutU32(p + 30, 0);
    PutU32(p + 34, static_cast<quint32>(imageSize));
    // Resolution in pixels per metre, about 72 dpi.
    PutU32(p + 38, 2835);
    PutU32(p + 42, 2835);
    // Guarantees 32-bit pixels, so that the scan lines can be read as QRgb whatever format the
    // caller passed.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (qint32 row = 0; row < height; ++row) {
        // The first row in the file is the bottom row of the picture.
        char* pixel = p + ciBitmapHeaderSize + static_cast<qint64>(row) * rowSize;
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(height - 1 - row));
        for (qint32 x = 0; x < width; ++x) {
            *pixel++ = static_cast<char>(qBlue(line[x]));
            *pixel++ = static_cast<char>(qGreen(line[x]));
            *pixel++ = static_cast<char>(qRed(line[x]));
        }
    }
    return bitmap;
}

// A size that DrawDisplay rejects passes through as a null image and comes out as an empty array.
QByteArray DisplayBitmap(qint32 width, qint32 height) {
    return EncodeBitmap(DrawDisplay(width, height));
}

} // namespace ModuleScreenPicture
