// Text helpers: repetition, release stage, search and replace, UTF-8, instrument texts, hex
// digits and input checks.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace ModuleString {

// Longest result Repeat builds, in characters; a longer one counts as out of memory.
inline constexpr qint64 ciRepeatMaxLength = qint64(1) << 28;

// count copies of text joined; "" for count <= 0, an empty text or a result beyond
// ciRepeatMaxLength (then a line goes to the system debug log).
QString Repeat(const QString& text, qint32 count);

// The word for the build's release stage ("Development", "Alpha", "Beta", "Final").
QString StageCode();
// The word for a release stage; "Unbekannt" for an unknown one.
QString StageCode(qint32 stage);

// 1-based position of the last occurrence of find in text that begins at or before start
// (start < 1 or beyond the end: search from the end), ignoring letter case; 0 when none.
qint32 InStrRev(const QString& text, const QString& find, qint32 start);

// Replaces the first occurrence of placeholder in text (letter case counts); later ones stay.
void ReplaceFirst(QString& text, const QString& placeholder, const QString& value);

// A placeholder and the value that takes its place.
using Placeholder = std::pair<QString, QString>;
// text with the first occurrence of each placeholder replaced by its value, in one pass over text
// (letter case counts): an inserted value is never searched for placeholders, and later
// occurrences stay. Where two placeholders start at one position, the earlier in the list wins.
QString FillPlaceholders(const QString& text, const QList<Placeholder>& placeholders);

// Device bytes as text. convert false: the bytes are read as UTF-8. convert true: bytes of no
// declared encoding are read as UTF-8 when they are valid UTF-8, else as Latin-1.
QString UTF(const QByteArray& text, bool convert);

// A text of an instrument (an identity answer, a USB string) as the program takes it in: every
// control character (C0, DEL, C1), line and paragraph separator and bidirectional formatting
// character replaced by "_", so that no log line, title or file name shows, reorders or runs what
// the instrument sent.
QString SafeDeviceText(const QString& text);

// value in upper-case hex, zero-filled to 8, 4 or 2 digits; with prefix, "0x" (C style) or "&h".
QString StringHex(qint32 value, bool prefix, bool cStyle);
QString StringHex(quint16 value, bool prefix, bool cStyle);
QString StringHex(quint8 value, bool prefix, bool cStyle);

// The value of a text of decimal digits ("010" is 10; an empty text is 0). False, leaving value
// as it was, when the text has another character or its value does not fit in qint32.
bool DigitsToInt32(const QString& digits, qint32& value);
// The number at the start of a setting's text: after leading blanks, "&h" (any case) and hex
// digits (the low 32 bits, so "&hFFFFFFFF" is -1), or an optional sign and decimal digits
// (limited to the qint32 range). Reading stops at the first other character; no digit gives 0.
qint32 ValueFromText(const QString& text);

// True when every character of text is a digit or "."; an empty text gives true.
bool CheckIPAddressChars(const QString& text);

// True when every character of text is a digit; an empty text gives true.
bool CheckIPPortChars(const QString& text);
bool CheckOnlyNumbers(const QString& text);

// A dotted IPv4 address of four non-empty decimal parts in 0..255 as a host-order number (the
// first part in the top byte); no name lookup, and leading zeros count for nothing (never octal).
// False, leaving address as it was, for any other text.
bool ParseIPv4(const QString& text, quint32& address);

// A host-order IPv4 address as dotted text ("192.168.1.10").
QString IPv4Text(quint32 address);

// A dotted IPv4 address as ParseIPv4 reads it, with its parts in 1..255, 0..255, 0..255 and
// 1..254.
bool CheckIPAddressValid(const QString& text);

// Digits only (an empty text counts as 0) with min <= value <= max.
bool CheckIPPortValid(const QString& text, qint32 min, qint32 max);

} // namespace ModuleString
