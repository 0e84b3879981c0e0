// Text rules of the console's commands: stored values "[name]cmd", the stored form, "#B", keys.
#include "console/ModuleSCPICommand.h"

#include "transport/ModuleCommandBytes.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

namespace ModuleSCPICommand {

namespace {

// Converts a console command between its forms: the text of the input field, the value stored in
// the INI file, and the text to send with its "#B" codes resolved. StoredForm and FieldText
// translate between field and stored form, while FormatStoredValue and GetSCPICommandName write
// and read the optional name in brackets. FindFreeKey supplies keys for new rows and leaves the
// test for use to its caller.
const QString csBinaryPrefix = QStringLiteral("#B");
constexpr char32_t ciCodeLast = 0x10FFFF;
constexpr char32_t ciReplacement = 0xFFFD;

// The leading decimal number of part; 0 when it has none. Too many digits give ciCodeLast + 1.
char32_t LeadingCode(const QString& part) {
    char32_t code = 0;
    for (const QChar character : part) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9')) {
            break;
        }
        code = code * 10 + static_cast<char32_t>(character.unicode() - '0');
        // Leaving at the first value past the limit keeps code from overflowing: the largest value
        // carried on is 1114111, and ten times that plus 9 still fits 32 bits.
        if (code > ciCodeLast) {
            return ciCodeLast + 1;
        }
    }
    return code;
}

QString CodeText(char32_t code) {
    if (code <= 0xFF) {
        return ModuleCommandBytes::RawByteText(QByteArray(1, static_cast<char>(code)));
    }
    // Surrogate halves are no characters of their own, so they get the replacement character like
    // numbers past the last code point.
    if (code > ciCodeLast || (code >= 0xD800 && code <= 0xDFFF)) {
        code = ciReplacement;
    }
    return QString::fromUcs4(&code, 1);
}

} // namespace

bool GetSCPICommandName(QString& value, QString& name) {
    if (value.startsWith(QLatin1Char('['))) {
        const qsizetype close = value.indexOf(QLatin1Char(']'));
        if (close < 0) {
            return false;
        }
        name = value.mid(1, close - 1).trimmed();
        value = value.mid(close + 1).trimmed();
        return true;
    }
    value = value.trimmed();
    return false;
}

EnumStoredValue FormatStoredValue(const QString& name, const QString& command, QString& value) {
    if (name.compare(command, Qt::CaseInsensitive) == 0) {
        // A bare "[a]b" would be read back as name a with command b, so such a command needs a
        // name of its own.
        if (command.startsWith(QLatin1Char('[')) && command.contains(QLatin1Char(']'))) {
            return EnumStoredValue::CommandLooksNamed;
        }
        value = command;
        return EnumStoredValue::Valid;
    }
    if (name.contains(QLatin1Char(']'))) {
        return EnumStoredValue::NameHoldsBracket;
    }
    value = QLatin1Char('[') + name + QLatin1Char(']') + command;
    return EnumStoredValue::Valid;
}

QString StoredForm(const QString& text) {
    // CR LF stands first in the pattern so that it yields one ";" and not two.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QString stored = text.trimmed();
    stored.replace(lineEnd, QStringLiteral(";"));
    if (stored.endsWith(QLatin1Char(';'))) {
        stored.chop(1);
    }
    return stored;
}

QString FieldText(const QString& stored) {
    QString text = stored;
    text.replace(QLatin1Char(';'), QLatin1Char('\n'));
    return text;
}

bool IsBinaryDataCommand(const QString& command) {
    return command.size() >= 3 && command.startsWith(csBinaryPrefix, Qt::CaseInsensitive);
}

QString CheckBinaryDataCommand(const QString& command) {
    if (!IsBinaryDataCommand(command)) {
        return command;
    }
    const QString rest = command.mid(csBinaryPrefix.size());
    const qsizetype backslash = rest.indexOf(QLatin1Char('\\'));
    if (backslash < 0) {
        return rest;
    }
    QString text = rest.left(backslash);
    // "#BX\65\66" keeps X and adds the codes 65 and 66, giving the bytes XAB; an empty part
    // between two backslashes adds code 0.
    const QStringList parts = rest.mid(backslash + 1).split(QLatin1Char('\\'));
    for (const QString& part : parts) {
        text += CodeText(LeadingCode(part));
    }
    return text;
}

QString KeyOf(quint32 number) {
    return csKeyPrefix + QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
}

QString FindFreeKey(QRandomGenerator& random, const std::function<bool(const QString&)>& isUsed) {
    for (qint32 draw = 0; draw < ciKeyDraws; draw++) {
        const QString key = KeyOf(random.bounded(ciKeyNumberLow, ciKeyNumberHigh + 1));
        if (!isUsed(key)) {
            return key;
        }
    }
    const quint32 count = ciKeyNumberHigh - ciKeyNumberLow + 1;
    const quint32 start = random.bounded(count);
    for (quint32 step = 0; step < count; step++) {
        // The modulo wraps the search: from start 899999 the first key number is 999999 and the
        // next 100000, so each number is tried once.
        const QString key = KeyOf(ciKeyNumberLow + (start + step) % count);
        if (!isUsed(key)) {
            return key;
        }
    }
    return QString();
}

} // namespace ModuleSCPICommand
