// The instrument's date and time: the six field values, their ranges and texts, the change command
// built from its templates, and the log texts of its outcome.
#pragma once

#include "config/StructDevice.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

namespace ModuleDateTime {

// The fields in the order they are read.
enum EnumField : qint32 { Year = 0, Month, Day, Hour, Minute, Second };
inline constexpr qint32 ciFieldCount = 6;

using FieldValues = std::array<qint32, ciFieldCount>;
using FieldTexts = std::array<QString, ciFieldCount>;

struct StructRange {
    qint32 iLow = 0;
    qint32 iHigh = 0;
};

// The accepted values of each field, both ends included. The day's high end follows the month
// and year (DayHigh).
inline constexpr std::array<StructRange, ciFieldCount> cauRanges{
    {{2000, 2099}, {1, 12}, {1, 31}, {0, 23}, {0, 59}, {0, 59}}};

// The time-out of the change command, whatever the device's own.
inline constexpr qint32 ciTimeOutMilliseconds = 2000;

// The command templates in the resource INI.
inline const QString csTemplateSection = QStringLiteral("SCPI");
inline const QString csDateKey = QStringLiteral("SystemDate");
inline const QString csDateDefault = QStringLiteral(":SYST:DATE %Y%,%M%,%D%");
inline const QString csTimeKey = QStringLiteral("SystemTime");
inline const QString csTimeDefault = QStringLiteral(":SYST:TIME %H%,%MN%,%S%");

// The six values of a date and time.
FieldValues Values(const QDateTime& dateTime);

// The texts of the values as the fields show them and the command sends them: the year in plain
// digits, the others with at least two digits ("07").
FieldTexts Texts(const FieldValues& values);

// The last day of month in year: 31 without a month, that of a leap year without a year.
qint32 DayHigh(std::optional<qint32> year, std::optional<qint32> month);

// The value of a field text: digits only (blanks around them ignored), within range.
std::optional<qint32> FieldValue(const QString& text, StructRange range);

// The values of the six texts, when each lies in its range and the date exists.
std::optional<FieldValues> Values(const FieldTexts& texts);

// The date template with its first "%Y%", then first "%M%", then first "%D%" replaced; the time
// template likewise with "%H%", "%MN%" and "%S%". A second occurrence stays as it is.
QString DateText(const QString& dateTemplate, const FieldValues& values);
QString TimeText(const QString& timeTemplate, const FieldValues& values);

// The one command string that sets both.
QString Command(const QString& dateText, const QString& timeText);

// The device as the log names it: the USB product name trimmed, else the IP address text as
// stored, ":" and the port.
QString DeviceName(const StructDevice& device);

// The log lines of the change: the two commands before the send, the outcome after it.
QString DateLogText(const QString& dateText);
QString TimeLogText(const QString& timeText);
QString ChangedText(const QString& deviceName);
QString NotChangedText(const QString& deviceName);

} // namespace ModuleDateTime
