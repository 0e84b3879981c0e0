// The console's answer texts: the size line with the bounded hex dump, the byte label, the time.
#pragma once

#include <QByteArray>
#include <QString>

namespace ModuleSCPIAnswer {

// The dump shows the first ciFirstBytes and, for a longer answer, the last ciLastBytes.
inline constexpr qint32 ciFirstBytes = 256;
inline constexpr qint32 ciLastBytes = 16;
inline constexpr qint32 ciBytesPerRow = 16;
// Units of the byte label.
inline constexpr qint32 ciKByte = 1024;
inline constexpr qint32 ciMByte = 1048576;
// The placeholder of the message texts; only its first occurrence is replaced.
inline const QString csPlaceholder = QStringLiteral("%1%");

// The translated texts of the answer.
struct StructAnswerTexts {
    QString psReceivedBytes;      // "Länge der Daten: %1% Bytes"
    QString psReceivedFirstBytes; // "Die ersten %1% Bytes:"
    QString psReceivedLastBytes;  // "Die letzten %1% Bytes:"
};

// The translated units of the byte label and the number mask of its MByte value.
struct StructByteLabelTexts {
    QString psByte;
    QString psKByte;
    QString psMByte;
    QString psFormat; // e.g. "#,##0.0"
};

// text with its first csPlaceholder replaced by value.
QString ReplaceFirst(const QString& text, const QString& value);

// What the answer area gets after a received answer: the size line, for more than ciFirstBytes
// the heading of the first dump, the dump of the first ciFirstBytes bytes, and for more than
// ciFirstBytes a blank line, the heading of the last dump and the dump of the last ciLastBytes
// bytes; each part ends with a line end.
QString FormatAnswer(const QByteArray& data, const StructAnswerTexts& texts);

// value formatted by a number mask such as "#,##0.0": the digits after "." give the decimals, a
// "," groups thousands; the decimal point is ".".
QString FormatMask(double value, const QString& mask);

// The byte label for count bytes; empty for a count below 1 (the label keeps its text).
QString ReceivedBytesLabel(qint32 count, const StructByteLabelTexts& texts);

// The log line of a received answer from the elapsed ticks (1/60 s) and microseconds.
QString ReceivedTimeLine(qint64 ticks, qint64 microseconds);

} // namespace ModuleSCPIAnswer
