// Text helpers: repetition, release stage, search and replace, UTF-8, instrument texts, hex
// digits and input checks.
#include "foundation/ModuleString.h"

#include "BuildInfo.h"
#include "foundation/ClassDebug.h"

#include <QStringDecoder>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <limits>
#include <new>

namespace ModuleString {

namespace {

// Turns texts and numbers into one another and checks them, with functions that keep no state
// between calls. Input checks build on each other: CheckIPAddressValid reads its text through
// ParseIPv4, which hands each part to DigitsToInt32, which in turn relies on CheckOnlyNumbers. The
// character checks accept an empty text, so a caller that needs a digit must test for that itself.
// Failures come back as a return value: an empty text, 0 or false.
const QString ksRepeatOutOfMemory =
    QStringLiteral("ModuleString.Repeat: Nicht genuegend Speicher vorhanden.");

// Padding only fills up and never cuts: 0x1F with width 4 gives "001F". The prefix is added after
// the upper-casing and the padding, so it stays in lower case and does not count towards width.
QString HexDigits(quint32 value, qint32 width, bool prefix, bool cStyle) {
    const QString digits =
        QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
    if (!prefix) {
        return digits;
    }
    return (cStyle ? QStringLiteral("0x") : QStringLiteral("&h")) + digits;
}

} // namespace

QString Repeat(const QString& text, qint32 count) {
    if (count <= 0 || text.isEmpty()) {
        return QString();
    }
    if (count == 1) {
        return text;
    }
    // The product is taken in 64 bits, as 70000 copies of 70000 characters are 4900000000, more
    // than 32 bits hold. A result of exactly ciRepeatMaxLength still passes.
    if (qint64(count) * text.size() > ciRepeatMaxLength) {
        ClassDebug::WriteSystemDebugLog(ksRepeatOutOfMemory);
        return QString();
    }
    // Memory can run out below the limit too; the caller then gets the same empty text and log
    // line.
    try {
        return text.repeated(count);
    } catch (const std::bad_alloc&) {
        ClassDebug::WriteSystemDebugLog(ksRepeatOutOfMemory);
        return QString();
    }
}

QString StageCode() {
    return StageCode(BuildInfo::ciReleaseStage);
}

QString StageCode(qint32 stage) {
    switch (stage) {
    case 0:
        return QStringLiteral("Development");
    case 1:
        return QStringLiteral("Alpha");
    case 2:
        return QStringLiteral("Beta");
    case 3:
        return QStringLiteral("Final");
    default:
        return QStringLiteral("Unbekannt");
    }
}

qint32 InStrRev(const QString& text, const QString& find, qint32 start) {
    const qsizetype textLength = text.size();
    const qsizetype findLength = find.size();
    // With these cases gone, the last possible position is at least 1 and each comparison covers a
    // non-empty piece.
    if (textLength == 0 || findLength == 0 || findLength > textLength) {
        return 0;
    }
    // Positions are 1-based. For "abcabc" and "BC", start 0 begins at 6 - 2 + 1 = 5 and returns 5
    // at once; start 4 tries 4 and 3 and returns 2.
    qsizetype position = (start >= 1 && start <= textLength) ? start : textLength - findLength + 1;
    // A match must fit inside the text.
    position = std::min(position, textLength - findLength + 1);
    const QStringView view(text);
    for (; position >= 1; --position) {
        if (view.mid(position - 1, findLength).compare(find, Qt::CaseInsensitive) == 0) {
            return static_cast<qint32>(position);
        }
    }
    return 0;
}

void ReplaceFirst(QString& text, const QString& placeholder, const QString& value) {
    // An empty placeholder is found at 0, which puts value in front of the text.
    const qsizetype at = text.indexOf(placeholder);
    if (at >= 0) {
        text.replace(at, placeholder.size(), value);
    }
}

// With "%1" standing for "%2" and "%2" for "x", the text "%1 %2 %1" becomes "%2 x %1": the
// inserted "%2" goes straight to the result, and the last "%1" is copied character by character
// because its entry is used up.
QString FillPlaceholders(const QString& text, const QList<Placeholder>& placeholders) {
    QString filled;
    filled.reserve(text.size());
    QList<bool> used(placeholders.size(), false);
    const QStringView view(text);
    qsizetype position = 0;
    while (position < view.size()) {
        qsizetype found = -1;
        for (qsizetype i = 0; i < placeholders.size() && found < 0; ++i) {
            const QString& name = placeholders[i].first;
            // Used entries are passed over, so a later entry that also matches here can still get
            // its turn. An empty name would match at any position and is left out.
            if (!used[i] && !name.isEmpty() && view.mid(position).startsWith(name)) {
                found = i;
            }
        }
        if (found < 0) {
            filled.append(view.at(position));
            ++position;
            continue;
        }
        used[found] = true;
        filled.append(placeholders[found].second);
        // Moves past the placeholder in the source text, not past the value, whose length may
        // differ.
        position += placeholders[found].first.size();
    }
    return filled;
}

QString SafeDeviceText(const QString& text) {
    // The characters of the bidirectional algorithm that change the order of what follows them.
    const auto bidiControl = [](char16_t c) {
        return c == u'\u061C' || c == u'\u200E' || c == u'\u200F' ||
               (c >= u'\u202A' && c <= u'\u202E') || (c >= u'\u2066' && c <= u'\u2069');
    };
    QString safe = text;
    // One character is swapped for one, so the length stays the same. Surrogates have a category
    // of their own, so characters stored as a pair come through unchanged.
    for (QChar& c : safe) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph || bidiControl(c.unicode())) {
            c = QLatin1Char('_');
        }
    }
    return safe;
}

QString UTF(const QByteArray& text, bool convert) {
    if (!convert) {
        return QString::fromUtf8(text);
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding runs when the result is stored in the QString, so hasError may only be asked after
    // this line. A lone byte E4 is an error here and becomes "ä" through Latin-1.
    const QString decoded = decoder.decode(text);
    return decoder.hasError() ? QString::fromLatin1(text) : decoded;
}

QString StringHex(qint32 value, bool prefix, bool cStyle) {
    // The cast keeps the bit pattern, so -1 gives "FFFFFFFF" and no minus sign.
    return HexDigits(static_cast<quint32>(value), 8, prefix, cStyle);
}

QString StringHex(quint16 value, bool prefix, bool cStyle) {
    return HexDigits(value, 4, prefix, cStyle);
}

QString StringHex(quint8 value, bool prefix, bool cStyle) {
    return HexDigits(value, 2, prefix, cStyle);
}

namespace {

bool OnlyCharsOf(const QString& text, QStringView allowed) {
    return std::all_of(text.cbegin(), text.cend(),
                       [allowed](QChar c) { return allowed.contains(c); });
}

const QString ksDigits = QStringLiteral("0123456789");
const QString ksAddressChars = QStringLiteral("0123456789.");
const QString ksHexDigits = QStringLiteral("0123456789ABCDEF");

} // namespace

bool DigitsToInt32(const QString& digits, qint32& value) {
    if (!CheckOnlyNumbers(digits)) {
        return false;
    }
    qint64 result = 0;
    for (const QChar c : digits) {
        result = result * 10 + (c.unicode() - u'0');
        // Tested after each digit, so result is at most 2147483647 before the next step and the
        // 64-bit product cannot overflow. "2147483648" fails at its last digit.
        if (result > std::numeric_limits<qint32>::max()) {
            return false;
        }
    }
    value = static_cast<qint32>(result);
    return true;
}

qint32 ValueFromText(const QString& text) {
    const QString value = text.trimmed();
    if (value.startsWith(QStringLiteral("&h"), Qt::CaseInsensitive)) {
        quint32 result = 0;
        for (qsizetype i = 2; i < value.size(); ++i) {
            const qint32 digit = ksHexDigits.indexOf(value.at(i).toUpper());
            if (digit < 0) {
                break;
            }
            // Each digit pushes the older ones up by four bits and the top ones fall out: "&h1F"
            // gives 31, and "&h1FFFFFFFF" gives -1 just as "&hFFFFFFFF" does.
            result = (result << 4) | static_cast<quint32>(digit);
        }
        return static_cast<qint32>(result);
    }
    qsizetype i = 0;
    const bool negative = value.startsWith(QLatin1Char('-'));
    if (negative || value.startsWith(QLatin1Char('+'))) {
        i = 1;
    }
    qint64 result = 0;
    for (; i < value.size() && value.at(i) >= u'0' && value.at(i) <= u'9'; ++i) {
        // The cap is 2147483648, one above the largest qint32, so that "-2147483648" can still be
        // reached; it also keeps a long row of digits from overflowing.
        result = std::min<qint64>(result * 10 + (value.at(i).unicode() - u'0'),
                                  qint64(std::numeric_limits<qint32>::max()) + 1);
    }
    // A positive number loses the extra one here: "2147483648" gives 2147483647.
    result = negative ? -result : std::min<qint64>(result, std::numeric_limits<qint32>::max());
    return static_cast<qint32>(result);
}

bool CheckIPAddressChars(const QString& text) {
    return OnlyCharsOf(text, ksAddressChars);
}

bool CheckIPPortChars(const QString& text) {
    return OnlyCharsOf(text, ksDigits);
}

bool CheckOnlyNumbers(const QString& text) {
    return OnlyCharsOf(text, ksDigits);
}

bool ParseIPv4(const QString& text, quint32& address) {
    if (!CheckIPAddressChars(text)) {
        return false;
    }
    // split keeps empty parts, so "1..2.3" also yields four.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return false;
    }
    quint32 result = 0;
    for (const QString& part : parts) {
        qint32 value = 0;
        // The empty test is needed because DigitsToInt32 reads an empty text as 0.
        if (part.isEmpty() || !DigitsToInt32(part, value) || value > 255) {
            return false;
        }
        result = result << 8 | static_cast<quint32>(value);
    }
    address = result;
    return true;
}

QString IPv4Text(quint32 address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg(address >> 16 & 0xFF)
        .arg(address >> 8 & 0xFF)
        .arg(address & 0xFF);
}

bool CheckIPAddressValid(const QString& text) {
    quint32 address = 0;
    if (!ParseIPv4(text, address)) {
        return false;
    }
    constexpr quint32 kMin[4] = {1, 0, 0, 1};
    constexpr quint32 kMax[4] = {255, 255, 255, 254};
    for (qint32 i = 0; i < 4; ++i) {
        const quint32 part = address >> (24 - 8 * i) & 0xFF;
        if (part < kMin[i] || part > kMax[i]) {
            return false;
        }
    }
    return true;
}

bool CheckIPPortValid(const QString& text, qint32 min, qint32 max) {
    qint32 value = 0;
    // An empty text passes only when the range includes 0.
    return DigitsToInt32(text, value) && min <= value && value <= max;
}

} // namespace ModuleString
