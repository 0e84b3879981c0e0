// Hex dump of a byte range: offset label, hex column and an optional text column per row.
#include "foundation/ModuleMemory.h"

#include "foundation/ModuleString.h"

#include <algorithm>

namespace ModuleMemory {

namespace {

// A minimum, not a limit: offsets from 0x100000 on get longer labels, and their rows shift right.
constexpr qint32 kLabelDigits = 5;

// Each missing byte takes three blanks in the hex column, as wide as "41 ", and one in the text
// column, so the bars of a short last row line up with those above.
QString Row(qint64 rowStart, const QString& hex, const QString& text, qint32 missing,
            bool withText) {
    QString row = QString::number(rowStart, 16).toUpper().rightJustified(kLabelDigits, '0') +
                  QStringLiteral("| ") + hex +
                  ModuleString::Repeat(QStringLiteral(" "), 3 * missing) + QLatin1Char('|');
    if (withText) {
        row += text + ModuleString::Repeat(QStringLiteral(" "), missing) + QLatin1Char('|');
    }
    return row;
}

} // namespace

QString FormatMemoryBlock(const QByteArray& buffer, qint32 count, qint32 bytesPerRow,
                          qint32 startOffset, bool withText) {
    const qint64 size = buffer.size();
    if (size < 1) {
        return QString();
    }
    // Width 0 never breaks a row: the whole range is one row without fillers.
    const qint32 width =
        bytesPerRow < 0 ? ciDefaultBytesPerRow : std::min(bytesPerRow, ciMaxBytesPerRow);
    // last is inclusive, and count is an end bound, not a length: count 10 with startOffset 4
    // dumps the six bytes 4 to 9.
    const qint64 last = count >= 1 ? std::min<qint64>(count, size) - 1 : size - 1;
    const qint64 start = (startOffset < 0 || startOffset > last) ? 0 : startOffset;

    QString result;
    QString hex;
    QString text;
    qint64 rowStart = start;
    qint64 collected = 0;
    for (qint64 offset = start; offset <= last; ++offset) {
        // A full row is written only when a further byte follows, so the row left for after the
        // loop is never empty. Eight bytes at width 4 write one row here and one at the end.
        if (width > 0 && collected > 0 && collected % width == 0) {
            result += Row(rowStart, hex, text, 0, withText) + csLineEnd;
            hex.clear();
            text.clear();
            rowStart = offset;
        }
        // char may be signed; without the cast, byte 0xFF would become -1 and print as a long run
        // of F.
        const uchar byte = static_cast<uchar>(buffer.at(offset));
        hex += QString::number(byte, 16).toUpper().rightJustified(2, '0') + QLatin1Char(' ');
        if (withText) {
            // Control codes below 32 become dots, so a line break in the data cannot split a row.
            text += (byte >= 32 && byte <= 127) ? QChar(byte) : QLatin1Char('.');
        }
        ++collected;
    }
    // Counted from the start offset, not from 0: ten bytes at width 4 leave two in the last row,
    // so two are missing.
    const qint32 missing =
        (width == 0 || collected % width == 0) ? 0 : width - static_cast<qint32>(collected % width);
    return result + Row(rowStart, hex, text, missing, withText);
}

} // namespace ModuleMemory
