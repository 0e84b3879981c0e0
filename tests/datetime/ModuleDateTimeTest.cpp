// Tests of the date and time rules without widgets: field values and texts, the ranges with the
// days of each month, the command from its templates and the device's name in the log.
#include "datetime/ModuleDateTime.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using ModuleDateTime::FieldTexts;
using ModuleDateTime::FieldValues;

// The order of year, month, day, hour, minute and second is the same as in FieldValues, and the
// code under test goes by position. Swapping two arguments would still compile.
FieldTexts Texts(const char* year, const char* month, const char* day, const char* hour,
                 const char* minute, const char* second) {
    return {QString::fromUtf8(year), QString::fromUtf8(month),  QString::fromUtf8(day),
            QString::fromUtf8(hour), QString::fromUtf8(minute), QString::fromUtf8(second)};
}

} // namespace

// The texts have at least two digits, so 3 becomes "03". Formatting does not check ranges: the
// year 2100 is written out here, although reading it back from texts is refused further down.
TEST(ModuleDateTimeTest, ValuesAndTextsOfAClockReading) {
    const QDateTime at(QDate(2024, 3, 5), QTime(8, 7, 9));
    const FieldValues values = ModuleDateTime::Values(at);
    // The extra parentheses keep the macro from taking the commas inside the braces as separators
    // between its arguments.
    EXPECT_EQ(values, (FieldValues{2024, 3, 5, 8, 7, 9}));
    EXPECT_EQ(ModuleDateTime::Texts(values), Texts("2024", "03", "05", "08", "07", "09"));
    EXPECT_EQ(ModuleDateTime::Texts({1999, 12, 31, 23, 59, 59}),
              Texts("1999", "12", "31", "23", "59", "59"));
    EXPECT_EQ(ModuleDateTime::Texts({2100, 1, 1, 0, 0, 0}),
              Texts("2100", "01", "01", "00", "00", "00"));
}

// A missing part gives the widest answer that is still possible: February without a year allows
// 29, and a month that is missing or outside 1 to 12 allows 31. A day is thus not refused before
// the other fields are filled in. The year 2000 has its leap day because it divides by 400.
TEST(ModuleDateTimeTest, DayHighFollowsMonthAndLeapYear) {
    const struct {
        std::optional<qint32> year;
        std::optional<qint32> month;
        qint32 high;
    } cases[] = {
        {2023, 1, 31},  {2023, 2, 28},  {2024, 2, 29},  {2000, 2, 29},  {2023, 4, 30},
        {2023, 6, 30},  {2023, 9, 30},  {2023, 11, 30}, {2023, 12, 31}, {{}, 2, 29},
        {2023, {}, 31}, {2023, 13, 31}, {2023, 0, 31},  {{}, {}, 31},
    };
    for (const auto& c : cases) {
        // The -1 stands for a missing part in the failure message and plays no role in the check.
        EXPECT_EQ(ModuleDateTime::DayHigh(c.year, c.month), c.high)
            << c.year.value_or(-1) << "-" << c.month.value_or(-1);
    }
}

// Blanks around the number and leading zeros are accepted, so " 7 " is 7 and "005" is 5. Signs are
// refused even where the number would fit, as in "+5". A number too large for the type gives no
// value, just like 60, which lies one above the range.
TEST(ModuleDateTimeTest, FieldValueTakesDigitsInRangeOnly) {
    const ModuleDateTime::StructRange minute{0, 59};
    const struct {
        const char* text;
        std::optional<qint32> value;
    } cases[] = {
        {"5", 5}, {"005", 5}, {"05", 5},  {" 7 ", 7}, {"0", 0},   {"59", 59},          {"60", {}},
        {"", {}}, {"  ", {}}, {"-1", {}}, {"1a", {}}, {"+5", {}}, {"99999999999", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModuleDateTime::FieldValue(QString::fromUtf8(c.text), minute), c.value) << c.text;
    }
}

// One bad field makes the whole result empty; there is no partly filled value. The year runs from
// 2000 to 2099, as the refused neighbours 1999 and 2100 show. The day is checked against its own
// month and year, so 29 February passes in 2024 and fails in 2023. Texts of unusual length are
// read by value: "02000" is the year 2000.
TEST(ModuleDateTimeTest, ValuesRefuseAnyFieldOutOfRangeAndDatesThatDoNotExist) {
    const struct {
        FieldTexts texts;
        std::optional<FieldValues> values;
    } cases[] = {
        {Texts("2017", "02", "09", "17", "13", "05"), FieldValues{2017, 2, 9, 17, 13, 5}},
        {Texts("2024", "02", "29", "00", "00", "00"), FieldValues{2024, 2, 29, 0, 0, 0}},
        {Texts("2023", "02", "28", "23", "59", "59"), FieldValues{2023, 2, 28, 23, 59, 59}},
        {Texts("02000", "1", "001", "0", "005", "7"), FieldValues{2000, 1, 1, 0, 5, 7}},
        {Texts("2099", "12", "31", "23", "59", "59"), FieldValues{2099, 12, 31, 23, 59, 59}},
        {Texts("2023", "02", "31", "12", "00", "00"), std::nullopt},
        {Texts("2023", "02", "29", "12", "00", "00"), std::nullopt},
        {Texts("2100", "02", "29", "12", "00", "00"), std::nullopt},
        {Texts("2023", "04", "31", "12", "00", "00"), std::nullopt},
        {Texts("1999", "01", "01", "12", "00", "00"), std::nullopt},
        {Texts("2100", "01", "01", "12", "00", "00"), std::nullopt},
        {Texts("2023", "13", "01", "12", "00", "00"), std::nullopt},
        {Texts("2023", "00", "01", "12", "00", "00"), std::nullopt},
        {Texts("2023", "01", "00", "12", "00", "00"), std::nullopt},
        {Texts("2023", "01", "01", "24", "00", "00"), std::nullopt},
        {Texts("2023", "01", "01", "12", "60", "00"), std::nullopt},
        {Texts("2023", "01", "01", "12", "00", "60"), std::nullopt},
        {Texts("", "01", "01", "12", "00", "00"), std::nullopt},
        {Texts("2023", "01", "01", "12", "00", ""), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModuleDateTime::Values(c.texts), c.values)
            << c.texts[0].toStdString() << "-" << c.texts[1].toStdString() << "-"
            << c.texts[2].toStdString();
    }
}

// The first occurrence of a placeholder is replaced and a second one stays as text, so "%Y%,%Y%"
// becomes "2017,%Y%". The order within a template is free. "%M%" does not match inside "%MN%",
// because the closing percent sign is missing there, so month and minute cannot be mixed up.
TEST(ModuleDateTimeTest, TemplatesGetTheFirstOfEachPlaceholder) {
    const FieldValues values{2017, 2, 9, 17, 13, 5};
    const struct {
        const char* dateTemplate;
        const char* timeTemplate;
        const char* command;
    } cases[] = {
        {":SYST:DATE %Y%,%M%,%D%", ":SYST:TIME %H%,%MN%,%S%",
         ":SYST:DATE 2017,02,09;:SYST:TIME 17,13,05"},
        {":SYST:DATE %Y%,%Y%,%M%,%D%", ":SYST:TIME %H%,%H%,%MN%,%S%",
         ":SYST:DATE 2017,%Y%,02,09;:SYST:TIME 17,%H%,13,05"},
        {"DATE %D%.%M%.%Y%", "TIME %S%:%MN%:%H%", "DATE 09.02.2017;TIME 05:13:17"},
        // Neither template takes the other's placeholders.
        {"D %H% %MN% %S%", "T %Y% %M% %D%", "D %H% %MN% %S%;T %Y% %M% %D%"},
        {"", "", ";"},
        {"NODATE", "NOTIME", "NODATE;NOTIME"},
    };
    for (const auto& c : cases) {
        const QString date = ModuleDateTime::DateText(QString::fromUtf8(c.dateTemplate), values);
        const QString time = ModuleDateTime::TimeText(QString::fromUtf8(c.timeTemplate), values);
        // The semicolon is put between the two texts whatever they hold; two empty templates still
        // give ";".
        EXPECT_EQ(ModuleDateTime::Command(date, time), QString::fromUtf8(c.command))
            << c.dateTemplate;
    }
}

// Comparing bytes pins down the default templates together with the separator, 3b. The command has
// no line end at this point; the line feed appears in the data that the instrument receives in the
// send tests.
TEST(ModuleDateTimeTest, CommandBytesOfTheDefaultTemplates) {
    const FieldValues values{2017, 2, 9, 17, 13, 5};
    const QString command =
        ModuleDateTime::Command(ModuleDateTime::DateText(ModuleDateTime::csDateDefault, values),
                                ModuleDateTime::TimeText(ModuleDateTime::csTimeDefault, values));
    EXPECT_EQ(command.toUtf8(), TestSupport::Hex("3a 53 59 53 54 3a 44 41 54 45 20 32 30 31 37 2c "
                                                 "30 32 2c 30 39 3b 3a 53 59 53 54 3a 54 49 4d 45 "
                                                 "20 31 37 2c 31 33 2c 30 35"));
}

TEST(ModuleDateTimeTest, DeviceNameAndLogTexts) {
    StructDevice lan;
    lan.sIP(QByteArray("192.168.1.5 "));
    lan.iPort = 1024;
    lan.sUSBProduct(QByteArray("ignored"));
    EXPECT_EQ(ModuleDateTime::DeviceName(lan), QStringLiteral("192.168.1.5 :1024"));
    StructDevice usb;
    usb.fUSB = true;
    usb.sIP(QByteArray("10.0.0.1"));
    usb.sUSBProduct(QByteArray("  ZDS2102X \t"));
    EXPECT_EQ(ModuleDateTime::DeviceName(usb), QStringLiteral("ZDS2102X"));

    // The signs > and < enclose the command, so blanks at its ends can be seen in the log.
    EXPECT_EQ(ModuleDateTime::DateLogText(QStringLiteral(":SYST:DATE 2017,02,09")),
              QString::fromUtf8("SCPI-Befehl für das Datum >:SYST:DATE 2017,02,09<"));
    EXPECT_EQ(ModuleDateTime::TimeLogText(QStringLiteral(":SYST:TIME 17,13,05")),
              QString::fromUtf8("SCPI-Befehl für die Uhrzeit >:SYST:TIME 17,13,05<"));
    // The send tests compare the log with these same sentences, so a new wording has to be changed
    // there as well.
    EXPECT_EQ(ModuleDateTime::ChangedText(QStringLiteral("ZDS2102X")),
              QString::fromUtf8("Datum und Uhrzeit wurden am Gerät ZDS2102X geändert."));
    EXPECT_EQ(ModuleDateTime::NotChangedText(QStringLiteral("10.0.0.1:111")),
              QString::fromUtf8("Datum und Uhrzeit konnten nicht am Gerät 10.0.0.1:111 "
                                "geändert werden."));
}
