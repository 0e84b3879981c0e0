// Hex dump of a byte range: offset label, hex column and an optional text column per row.
#pragma once

#include <QByteArray>
#include <QString>

namespace ModuleMemory {

// Row width used when a caller passes a negative row width.
inline constexpr qint32 ciDefaultBytesPerRow = 16;
// Widest row; a wider request is cut to it, which bounds the fillers of a short row.
inline constexpr qint32 ciMaxBytesPerRow = 65536;
// Between two rows; the last row has none.
inline const QString csLineEnd = QStringLiteral("\n");

// The rows of buffer from startOffset up to the end bound count (bytes counted from offset 0;
// 0 or less: the whole buffer), bytesPerRow bytes to the row (0: the whole range in one row
// without fillers), with the text column when withText.
// A start offset below 0 or beyond the end starts at 0. Rows are labelled with the offset of
// their first byte ("00000| 41 42 |AB|"). An empty buffer gives "".
QString FormatMemoryBlock(const QByteArray& buffer, qint32 count, qint32 bytesPerRow,
                          qint32 startOffset, bool withText);

} // namespace ModuleMemory
