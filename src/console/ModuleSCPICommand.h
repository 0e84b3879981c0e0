// Text rules of the console's commands: stored values "[name]cmd", the stored form, "#B", keys.
#pragma once

#include <QString>

#include <functional>

class QRandomGenerator;

namespace ModuleSCPICommand {

// The user INI section of the stored commands and the prefix of its keys.
inline const QString csSection = QStringLiteral("SCPI_Command");
inline const QString csKeyPrefix = QStringLiteral("SCPI");
// Key numbers are drawn from this range, both ends included.
inline constexpr quint32 ciKeyNumberLow = 100000;
inline constexpr quint32 ciKeyNumberHigh = 999999;
// Draws of one row before the range is searched in order.
inline constexpr qint32 ciKeyDraws = 100;

// Splits a stored value. A value "[" name "]" command gives the trimmed name and command (value)
// and true; a value that starts with "[" without a "]" stays as it is; any other value is trimmed.
bool GetSCPICommandName(QString& value, QString& name);

// Whether a row can be stored so that it reads back as the same row.
enum class EnumStoredValue : qint32 {
    Valid,
    NameHoldsBracket,  // a bracketed name holding "]" would end early
    CommandLooksNamed, // a command stored alone that starts with "[" and holds "]"
};

// The stored value of a row: the command alone when name equals it (letter case ignored), else
// "[" name "]" command. value is set only when the result is Valid.
EnumStoredValue FormatStoredValue(const QString& name, const QString& command, QString& value);

// The stored form of the command field: trimmed, each line end (CR LF, CR, LF) becomes ";", one
// trailing ";" is dropped.
QString StoredForm(const QString& text);

// The command field's text for a stored command: every ";" becomes a line end.
QString FieldText(const QString& stored);

// True for a command in the "#B" notation: at least 3 characters that begin "#B" (any case).
bool IsBinaryDataCommand(const QString& command);

// Resolves the "#B" notation: the prefix goes, the text up to the first backslash stays, and each
// further backslash-separated part adds the code of its leading decimal number (0 when none).
// Codes 0 to 255 become those raw bytes (ModuleCommandBytes); higher codes up to U+10FFFF give
// that character, others U+FFFD. Any other command is returned unchanged.
QString CheckBinaryDataCommand(const QString& command);

// "SCPI" + the six digits of number.
QString KeyOf(quint32 number);

// A key for a new row that isUsed does not know: up to ciKeyDraws random draws, then the first
// free one of the range in order from a random start. Empty when every key is used.
QString FindFreeKey(QRandomGenerator& random, const std::function<bool(const QString&)>& isUsed);

} // namespace ModuleSCPICommand
