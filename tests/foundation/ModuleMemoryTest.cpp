// Tests of the hex dump: exact rows, end bound, start offset, fillers, text column, row widths.
#include "foundation/ModuleMemory.h"

#include "TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

using ModuleMemory::FormatMemoryBlock;

// Each byte holds the low eight bits of its own index, so index 0x3E0 holds E0. A row's first hex
// pair therefore equals the last two digits of its label, and a wrong offset shows at once.
QByteArray Counting(qint32 size) {
    QByteArray bytes(size, '\0');
    for (qint32 i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i);
    }
    return bytes;
}

// The line end stands between rows and not after the last, so the parts are exactly the rows. An
// empty dump would still give one empty part.
QStringList Rows(const QString& dump) {
    return dump.split(ModuleMemory::csLineEnd);
}

QString Blanks(qint32 count) {
    return QString(count, QLatin1Char(' '));
}

// A full row has 5 label digits, 2 for "| ", 16 * 3 for the hex pairs, a bar, 16 text characters
// and a bar: 73. The second row holds 4 bytes, so 12 are missing, which makes 12 * 3 = 36 blanks
// in the hex part and 12 in the text part.
TEST(ModuleMemoryTest, LettersAToTWithTextByteForByte) {
    const QString dump = FormatMemoryBlock("ABCDEFGHIJKLMNOPQRST", 0, 16, 0, true);
    const QString expected =
        "00000| 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 |ABCDEFGHIJKLMNOP|\n"
        "00010| 51 52 53 54 " +
        Blanks(36) + "|QRST" + Blanks(12) + "|";
    EXPECT_EQ(dump, expected);
    EXPECT_EQ(Rows(dump)[0].size(), 73);
    EXPECT_EQ(Rows(dump)[1].size(), 73);
}

// Without text the row ends at the bar after the hex part: 5 + 2 + 48 + 1 = 56.
TEST(ModuleMemoryTest, WithoutTextColumn) {
    const QString dump = FormatMemoryBlock("ABCDEFGHIJKLMNOPQRST", 0, 16, 0, false);
    EXPECT_EQ(dump, "00000| 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 |\n"
                    "00010| 51 52 53 54 " +
                        Blanks(36) + "|");
    EXPECT_EQ(Rows(dump)[0].size(), 56);
}

// No data means no row at all, not even a label, whatever end bound or start offset is passed.
TEST(ModuleMemoryTest, NothingToShowIsEmpty) {
    EXPECT_EQ(FormatMemoryBlock(QByteArray(), 0, 16, 0, true), "");
    EXPECT_EQ(FormatMemoryBlock(QByteArray(""), 5, 16, 0, true), "");
    EXPECT_EQ(FormatMemoryBlock(QByteArray(), 5, 16, 3, false), "");
}

// The line feed appears as a dot in the text column, so data cannot break a row in two.
TEST(ModuleMemoryTest, SingleLineFeedByte) {
    EXPECT_EQ(FormatMemoryBlock(TestSupport::Hex("0a"), 0, 16, 0, true),
              "00000| 0A " + Blanks(45) + "|." + Blanks(15) + "|");
}

TEST(ModuleMemoryTest, RowBreaksAtWidth) {
    const QStringList sixteen = Rows(FormatMemoryBlock(Counting(16), 0, 16, 0, true));
    ASSERT_EQ(sixteen.size(), 1);
    EXPECT_EQ(sixteen[0].size(), 73);

    const QStringList seventeen = Rows(FormatMemoryBlock(Counting(17), 0, 16, 0, true));
    ASSERT_EQ(seventeen.size(), 2);
    EXPECT_EQ(seventeen[1], "00010| 10 " + Blanks(45) + "|." + Blanks(15) + "|");
}

TEST(ModuleMemoryTest, EndBoundAndStartOffset) {
    const QByteArray thousand = Counting(1000);
    // The count is an exclusive end bound, not a length from the start. Zero, negative or too
    // large means the end of the data: 1000 bytes are 62 full rows plus 8 bytes, so the 63rd
    // starts at 992 = 0x3E0. From start 3 there are 997 bytes, and the last row starts at 995 =
    // 0x3E3 with 5. A negative start, or one at 20 behind an end of 10, falls back to 0.
    const struct {
        qint32 count;
        qint32 start;
        qint32 rows;
        const char* firstLabel;
        const char* lastRowStart;
        qint32 lastRowBytes;
    } cases[] = {
        {256, 0, 16, "00000", "000F0| F0 ", 16}, {5000, 0, 63, "00000", "003E0| E0 ", 8},
        {0, 0, 63, "00000", "003E0| E0 ", 8},    {-4, 0, 63, "00000", "003E0| E0 ", 8},
        {0, 984, 1, "003D8", "003D8| D8 ", 16},  {10, 20, 1, "00000", "00000| 00 ", 10},
        {0, -1, 63, "00000", "003E0| E0 ", 8},   {1000, 999, 1, "003E7", "003E7| E7 ", 1},
        {0, 3, 63, "00003", "003E3| E3 ", 5},
    };
    for (const auto& c : cases) {
        const QStringList rows = Rows(FormatMemoryBlock(thousand, c.count, 16, c.start, true));
        ASSERT_EQ(rows.size(), c.rows) << c.count << " from " << c.start;
        EXPECT_TRUE(rows.first().startsWith(c.firstLabel)) << rows.first().toStdString();
        EXPECT_TRUE(rows.last().startsWith(c.lastRowStart)) << rows.last().toStdString();
        // Skips the 7 characters of label and "| " and takes the 16 * 3 of the hex part; once the
        // filler is trimmed, one piece is left for each byte.
        EXPECT_EQ(rows.last().mid(7, 48).trimmed().split(' ').size(), c.lastRowBytes);
        for (const QString& row : rows) {
            EXPECT_EQ(row.size(), 73) << row.toStdString();
        }
    }
}

// Rows count from the start offset and are not aligned to multiples of 16. From offset 3, 37 bytes
// remain: 16, 16 and 5, the last row padded by 11 * 3 = 33 blanks.
TEST(ModuleMemoryTest, RowsFromStartOffsetAreLabelledByTheirFirstByte) {
    const QStringList rows = Rows(FormatMemoryBlock(Counting(40), 0, 16, 3, false));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].startsWith("00003| 03 04 "));
    EXPECT_TRUE(rows[1].startsWith("00013| 13 "));
    EXPECT_EQ(rows[2], "00023| 23 24 25 26 27 " + Blanks(33) + "|");
}

// 1F and 80 lie just outside the shown range and become dots, while 20 and 7F at its edges are
// copied as they are.
TEST(ModuleMemoryTest, TextColumnShowsCodes32To127) {
    EXPECT_EQ(FormatMemoryBlock(TestSupport::Hex("1f 20 7f 80 ff 00"), 0, 6, 0, true),
              "00000| 1F 20 7F 80 FF 00 |. \x7f...|");
}

// Five digits are a minimum, not a fixed width. The second row starts at 0xFFFF0 + 16 = 0x100000,
// whose sixth digit makes the row 57 characters long instead of 56.
TEST(ModuleMemoryTest, LabelsGrowPastFiveDigits) {
    const QByteArray big = Counting(0x100010);
    const QStringList rows = Rows(FormatMemoryBlock(big, 0, 16, 0xFFFF0, false));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith("FFFF0| F0 "));
    EXPECT_TRUE(rows[1].startsWith("100000| 00 01 "));
    EXPECT_EQ(rows[1].size(), 57);
}

TEST(ModuleMemoryTest, NegativeRowWidthIsTheDefaultWidth) {
    const QByteArray bytes = Counting(40);
    const QString standard = FormatMemoryBlock(bytes, 0, 16, 0, true);
    EXPECT_EQ(FormatMemoryBlock(bytes, 0, -1, 0, true), standard);
    EXPECT_EQ(FormatMemoryBlock(bytes, 0, -7, 0, true), standard);
}

// Zero puts all bytes in one row as wide as the data, so there is nothing to pad; 40 bytes give
// 169 characters.
TEST(ModuleMemoryTest, RowWidthZeroIsOneRowWithoutFiller) {
    EXPECT_EQ(FormatMemoryBlock("ABCDE", 0, 0, 0, true), "00000| 41 42 43 44 45 |ABCDE|");
    EXPECT_EQ(FormatMemoryBlock("ABCDE", 0, 0, 3, false), "00003| 44 45 |");
    EXPECT_EQ(FormatMemoryBlock("A", 0, 0, 0, true), "00000| 41 |A|");
    const QString whole = FormatMemoryBlock(Counting(40), 0, 0, 0, true);
    EXPECT_FALSE(whole.contains(ModuleMemory::csLineEnd));
    EXPECT_EQ(whole.size(), 5 + 2 + 3 * 40 + 1 + 40 + 1);
}

// The fifth byte stands alone in a row of two, so the hex part gets 3 blanks and the text part
// one.
TEST(ModuleMemoryTest, OtherRowWidths) {
    EXPECT_EQ(FormatMemoryBlock("ABCDE", 0, 2, 0, true),
              "00000| 41 42 |AB|\n00002| 43 44 |CD|\n00004| 45    |E |");
    EXPECT_EQ(FormatMemoryBlock("ABC", 0, 1, 0, false), "00000| 41 |\n00001| 42 |\n00002| 43 |");
}

// Three characters for each of 2147483647 bytes would not fit a qint32, so the width is limited
// before the filler is made. The short row is still padded, now to the limit.
TEST(ModuleMemoryTest, HugeRowWidthIsCutToTheWidest) {
    const QString dump = FormatMemoryBlock("AB", 0, 2147483647, 0, true);
    const qint32 width = ModuleMemory::ciMaxBytesPerRow;
    EXPECT_EQ(dump, "00000| 41 42 " + Blanks(3 * (width - 2)) + "|AB" + Blanks(width - 2) + "|");
}

} // namespace
