// Tests of the console's text rules: stored values, the stored form, "#B", key allocation, and the
// answer's size line, dumps, byte label and time line.
#include "console/ModuleSCPICommand.h"
#include "console/ModuleSCPIAnswer.h"

#include "TestSupport.h"
#include "foundation/ModuleMemory.h"
#include "transport/ModuleCommandBytes.h"

#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using ModuleSCPICommand::EnumStoredValue;
using TestSupport::Hex;

// The function works in place: the value is trimmed and cut down to the command, and the name is
// written only when true comes back. The first "]" ends the name, so "[x]y]z" gives "x" and leaves
// "y]z". Empty brackets count as named with an empty name, while an opening bracket without its
// partner belongs to the command.
TEST(ModuleSCPICommandTest, GetSCPICommandNameSplitsStoredValues) {
    struct Case {
        QString psValue;
        bool fNamed;
        QString psName; // "?" when the name stays untouched
        QString psCommand;
    };
    const Case cases[] = {
        {"[Identify]*IDN?", true, "Identify", "*IDN?"},
        {"[ Two steps ] *RST;*CLS ", true, "Two steps", "*RST;*CLS"},
        {"[Scope]", true, "Scope", ""},
        {"[]:DISP:DATA?", true, "", ":DISP:DATA?"},
        {"[x]y]z", true, "x", "y]z"},
        {"[no bracket", false, "?", "[no bracket"},
        {"  :DISP:DATA?  ", false, "?", ":DISP:DATA?"},
        {"", false, "?", ""},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.psValue.toStdString());
        QString value = item.psValue;
        // The marker tells an untouched name from the empty one that "[]:DISP:DATA?" sets;
        // starting with an empty string would make the two look alike.
        QString name = QStringLiteral("?");
        EXPECT_EQ(ModuleSCPICommand::GetSCPICommandName(value, name), item.fNamed);
        EXPECT_EQ(name, item.psName);
        EXPECT_EQ(value, item.psCommand);
    }
}

// A name equal to its command, ignoring case, is not stored, so the value is the bare command.
// Otherwise the name goes in brackets and must not hold "]", because reading stops at the first
// one: "a]b" would come back as "a". A bare "[x]cmd" is refused too, since it would be read as
// command "cmd" named "x".
TEST(ModuleSCPICommandTest, FormatStoredValueReadsBackAsTheSameRowOrRefuses) {
    struct Case {
        QString psName;
        QString psCommand;
        EnumStoredValue eResult;
        QString psValue;
    };
    const Case cases[] = {
        {"Identify", "*IDN?", EnumStoredValue::Valid, "[Identify]*IDN?"},
        {":disp:data?", ":DISP:DATA?", EnumStoredValue::Valid, ":DISP:DATA?"},
        {"Scope", "", EnumStoredValue::Valid, "[Scope]"},
        {"Mode", "[x]cmd", EnumStoredValue::Valid, "[Mode][x]cmd"},
        {"a]b", "*RST", EnumStoredValue::NameHoldsBracket, ""},
        {"[x]cmd", "[x]cmd", EnumStoredValue::CommandLooksNamed, ""},
        {"[x", "[x", EnumStoredValue::Valid, "[x"},
        {"a]", "a]", EnumStoredValue::Valid, "a]"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.psName.toStdString());
        QString value;
        EXPECT_EQ(ModuleSCPICommand::FormatStoredValue(item.psName, item.psCommand, value),
                  item.eResult);
        EXPECT_EQ(value, item.psValue);
        // A refused row leaves the value empty, so there is nothing to read back.
        if (item.eResult == EnumStoredValue::Valid) {
            QString name = item.psCommand; // a lone value names its row after itself
            QString command = value;
            ModuleSCPICommand::GetSCPICommandName(command, name);
            // Case is ignored because a bare value carries the command's spelling: the name
            // ":disp:data?" returns as ":DISP:DATA?".
            EXPECT_EQ(name.compare(item.psName, Qt::CaseInsensitive), 0);
            EXPECT_EQ(command, item.psCommand);
        }
    }
}

TEST(ModuleSCPICommandTest, StoredFormAndFieldText) {
    // CR LF, a lone CR and a lone LF each become one semicolon, and the outer white space is
    // trimmed, so the final line feed leaves no semicolon behind.
    EXPECT_EQ(ModuleSCPICommand::StoredForm(" *RST\r\n*CLS\r:A?\n"), "*RST;*CLS;:A?");
    // A trailing semicolon may stay; of the two here, one remains.
    EXPECT_EQ(ModuleSCPICommand::StoredForm("*RST;;"), "*RST;");
    EXPECT_EQ(ModuleSCPICommand::StoredForm("  \n "), "");
    EXPECT_EQ(ModuleSCPICommand::FieldText("*RST;*CLS;:A?"), "*RST\n*CLS\n:A?");
}

// After the marker, a backslash with digits stands for one character code: "\65" is "A". Reading
// "\1a" gives 1 and drops the "a", and "\b" without digits gives 0. Codes up to 255 become single
// bytes in their row, whereas 256 and 8364 come out as UTF-8. The surrogate 55296 and the
// overflowing number each become the replacement character, ef bf bd.
TEST(ModuleSCPICommandTest, BinaryDataNotationGivesTheBytes) {
    struct Case {
        QString psCommand;
        QByteArray pbBytes;
    };
    const Case cases[] = {
        {"#BAB\\65\\66", "ABAB"},
        {"#B\\27\\69", Hex("1b 45")},
        {"#B:DISP:DATA?", ":DISP:DATA?"},
        {"#Bx\\1a\\b", Hex("78 01 00")},
        {"#b\\65", "A"},
        {"#B", "#B"},
        {"*IDN?", "*IDN?"},
        {"#B\\0\\127\\128\\255", Hex("00 7f 80 ff")},
        {"#B\\256\\8364", Hex("c4 80 e2 82 ac")},
        {"#B\\55296\\99999999999", Hex("ef bf bd ef bf bd")},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.psCommand.toStdString());
        // A bare "#B" has no data after the marker, so it counts as an ordinary command and is
        // sent as it stands.
        EXPECT_EQ(ModuleSCPICommand::IsBinaryDataCommand(item.psCommand),
                  item.psCommand.size() >= 3 &&
                      item.psCommand.startsWith("#b", Qt::CaseInsensitive));
        EXPECT_EQ(ModuleCommandBytes::CommandBytes(
                      ModuleSCPICommand::CheckBinaryDataCommand(item.psCommand)),
                  item.pbBytes);
    }
}

TEST(ModuleSCPICommandTest, FindFreeKeyNeverTakesAUsedKey) {
    // A fixed seed makes the draws the same in each run.
    QRandomGenerator random(7);
    const QString key =
        ModuleSCPICommand::FindFreeKey(random, [](const QString&) { return false; });
    EXPECT_TRUE(key.startsWith("SCPI"));
    EXPECT_EQ(key.size(), 10);
    // Text that is no number converts to 0 and so fails the lower bound.
    const quint32 number = key.mid(4).toUInt();
    EXPECT_GE(number, 100000u);
    EXPECT_LE(number, 999999u);
    // Small numbers are padded to six digits, which keeps the key ten characters long.
    EXPECT_EQ(ModuleSCPICommand::KeyOf(123), "SCPI000123");

    // Every key but one is used: the draws run out and the one free key is found.
    const QString free = ModuleSCPICommand::KeyOf(555555);
    qint32 asked = 0;
    EXPECT_EQ(ModuleSCPICommand::FindFreeKey(random,
                                             [&](const QString& candidate) {
                                                 asked++;
                                                 return candidate != free;
                                             }),
              free);
    // More questions than random draws show that the key came from the search after them, not from
    // a lucky draw.
    EXPECT_GT(asked, ModuleSCPICommand::ciKeyDraws);
    // With every key taken the result is empty, so a caller has to check for that.
    EXPECT_EQ(ModuleSCPICommand::FindFreeKey(random, [](const QString&) { return true; }),
              QString());
}

const ModuleSCPIAnswer::StructAnswerTexts kTexts{"Länge der Daten: %1% Bytes",
                                                 "Die ersten %1% Bytes:", "Die letzten %1% Bytes:"};

// Byte i holds i modulo 256, so a wrong offset shows in the dump; byte 256 is 0 again.
QByteArray Counting(qint32 size) {
    QByteArray bytes(size, '\0');
    for (qint32 i = 0; i < size; i++) {
        bytes[i] = static_cast<char>(i);
    }
    return bytes;
}

// Up to 256 bytes are dumped whole. From 257 on, the first 256 and the last 16 appear under their
// own headings, even where the two parts overlap.
TEST(ModuleSCPIAnswerTest, FormatAnswerShowsTheBoundedDump) {
    const QByteArray small = Counting(256);
    EXPECT_EQ(ModuleSCPIAnswer::FormatAnswer(small, kTexts),
              "Länge der Daten: 256 Bytes\n" +
                  ModuleMemory::FormatMemoryBlock(small, 256, 16, 0, true) + "\n");

    const QByteArray large = Counting(257);
    // The last part starts at 257 - 16 = 241, so bytes 241 to 255 are shown twice.
    EXPECT_EQ(ModuleSCPIAnswer::FormatAnswer(large, kTexts),
              "Länge der Daten: 257 Bytes\nDie ersten 256 Bytes:\n" +
                  ModuleMemory::FormatMemoryBlock(large, 256, 16, 0, true) +
                  "\n\nDie letzten 16 Bytes:\n" +
                  ModuleMemory::FormatMemoryBlock(large, 0, 16, 241, true) + "\n");
    EXPECT_EQ(ModuleSCPIAnswer::FormatAnswer(QByteArray(), kTexts), "Länge der Daten: 0 Bytes\n\n");
    EXPECT_EQ(ModuleSCPIAnswer::ReplaceFirst("%1% and %1%", "x"), "x and %1%");
}

// Bytes and kBytes are whole numbers cut off, not rounded: 2047 / 1024 gives 1. From 1048576 the
// mask formats the MByte value, so 1258291 / 1048576 = 1.19999 becomes "1.2". Zero and negative
// counts give no label.
TEST(ModuleSCPIAnswerTest, ReceivedBytesLabel) {
    const ModuleSCPIAnswer::StructByteLabelTexts texts{"Byte", "kByte", "MByte", "#,##0.0"};
    struct Case {
        qint32 iCount;
        QString psLabel;
    };
    const Case cases[] = {
        {0, ""},
        {-5, ""},
        {1, "1 Byte"},
        {1023, "1023 Byte"},
        {1024, "1 kByte"},
        {2047, "1 kByte"},
        {1048575, "1023 kByte"},
        {1048576, "1.0 MByte"},
        {1258291, "1.2 MByte"},
        {2147483647, "2,048.0 MByte"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(ModuleSCPIAnswer::ReceivedBytesLabel(item.iCount, texts), item.psLabel)
            << item.iCount;
    }
    EXPECT_EQ(ModuleSCPIAnswer::FormatMask(1234.56, "0.00"), "1234.56");
}

// The first argument counts sixtieths of a second and the second one microseconds: 90 / 60 = 1.5 s
// and 1512345 / 1000 = 1512.345, rounded to 1512.35 ms. Signs are dropped, so -3 gives 0.05 s,
// shown as 0.1.
TEST(ModuleSCPIAnswerTest, ReceivedTimeLine) {
    EXPECT_EQ(ModuleSCPIAnswer::ReceivedTimeLine(90, 1512345),
              "Die Daten wurden in 1.5 Sekunden empfangen (1512.35 ms).");
    EXPECT_EQ(ModuleSCPIAnswer::ReceivedTimeLine(-3, -20),
              "Die Daten wurden in 0.1 Sekunden empfangen (0.02 ms).");
}

} // namespace
