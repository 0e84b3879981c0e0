// The instrument's date and time: the six field values, their ranges and texts, the change command
// built from its templates, and the log texts of its outcome.
#include "datetime/ModuleDateTime.h"

#include "foundation/ModuleString.h"

#include <QDate>

namespace ModuleDateTime {

namespace {

// A year of 366 days, for the days of a month whose year is not known.
constexpr qint32 kiLeapYear = 2000;

// Pads to at least two characters with a leading zero, so 7 becomes "07"; a longer number is not
// cut.
QString TwoDigits(qint32 value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Takes the template by value, so the caller's text stays unchanged. The i-th placeholder gets the
// field first + i, which relies on the three fields being neighbours in EnumField.
QString FilledTemplate(QString text, const FieldTexts& texts, EnumField first,
                       const std::array<QString, 3>& placeholders) {
    for (qint32 i = 0; i < 3; ++i) {
        ModuleString::ReplaceFirst(text, placeholders[i], texts[first + i]);
    }
    return text;
}

} // namespace

// The initializer order must match EnumField, because the other functions index the result by it.
// Fractions of a second are dropped.
FieldValues Values(const QDateTime& dateTime) {
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

FieldTexts Texts(const FieldValues& values) {
    FieldTexts texts;
    texts[Year] = QString::number(values[Year]);
    // The year is left out of the padding, so the loop starts at Month.
    for (qint32 i = Month; i < ciFieldCount; ++i) {
        texts[i] = TwoDigits(values[i]);
    }
    return texts;
}

qint32 DayHigh(std::optional<qint32> year, std::optional<qint32> month) {
    // Without a usable month the general limit for days applies. The check also keeps an invalid
    // month away from QDate, whose daysInMonth() would then return 0.
    if (!month || *month < cauRanges[Month].iLow || *month > cauRanges[Month].iHigh) {
        return cauRanges[Day].iHigh;
    }
    // With an unknown year February allows 29 days; with 2023 it allows 28.
    return QDate(year.value_or(kiLeapYear), *month, 1).daysInMonth();
}

// Surrounding blanks are ignored and both ends of the range are allowed. Empty text, text that
// doesn't convert and values outside the range all give nullopt.
std::optional<qint32> FieldValue(const QString& text, StructRange range) {
    const QString digits = text.trimmed();
    qint32 value = 0;
    if (digits.isEmpty() || !ModuleString::DigitsToInt32(digits, value) || value < range.iLow ||
        value > range.iHigh) {
        return std::nullopt;
    }
    return value;
}

// All or nothing: the first field that fails ends the conversion.
std::optional<FieldValues> Values(const FieldTexts& texts) {
    FieldValues values{};
    for (qint32 i = 0; i < ciFieldCount; ++i) {
        StructRange range = cauRanges[i];
        if (i == Day) {
            // Year and month must come before the day in EnumField, since their checked values are
            // read here. "2023", "02", "29" fails because the limit is 28.
            range.iHigh = DayHigh(values[Year], values[Month]);
        }
        const std::optional<qint32> value = FieldValue(texts[i], range);
        if (!value) {
            return std::nullopt;
        }
        values[i] = *value;
    }
    return values;
}

// The template "%Y%-%M%-%D%" with 2024, 3 and 7 gives "2024-03-07".
QString DateText(const QString& dateTemplate, const FieldValues& values) {
    return FilledTemplate(dateTemplate, Texts(values), Year,
                          {QStringLiteral("%Y%"), QStringLiteral("%M%"), QStringLiteral("%D%")});
}

// Minutes use %MN%, distinct from the month's %M% in the date template.
QString TimeText(const QString& timeTemplate, const FieldValues& values) {
    return FilledTemplate(timeTemplate, Texts(values), Hour,
                          {QStringLiteral("%H%"), QStringLiteral("%MN%"), QStringLiteral("%S%")});
}

// The semicolon separates two SCPI commands in one message, the date first.
QString Command(const QString& dateText, const QString& timeText) {
    return dateText + QLatin1Char(';') + timeText;
}

QString DeviceName(const StructDevice& device) {
    if (device.fUSB) {
        return ModuleString::UTF(device.sUSBProduct().trimmed(), false);
    }
    return ModuleString::UTF(device.sIP(), false) + QLatin1Char(':') +
           QString::number(device.iPort);
}

// The > and < marks make blanks at either end of the command visible in the log.
QString DateLogText(const QString& dateText) {
    return QStringLiteral("SCPI-Befehl für das Datum >") + dateText + QLatin1Char('<');
}

QString TimeLogText(const QString& timeText) {
    return QStringLiteral("SCPI-Befehl für die Uhrzeit >") + timeText + QLatin1Char('<');
}

QString ChangedText(const QString& deviceName) {
    return QStringLiteral("Datum und Uhrzeit wurden am Gerät ") + deviceName +
           QStringLiteral(" geändert.");
}

QString NotChangedText(const QString& deviceName) {
    return QStringLiteral("Datum und Uhrzeit konnten nicht am Gerät ") + deviceName +
           QStringLiteral(" geändert werden.");
}

} // namespace ModuleDateTime
