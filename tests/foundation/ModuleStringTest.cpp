// Tests of the text helpers: repetition, stage words, reverse search, first replacement, filled
// placeholders, UTF-8 decoding, instrument texts, hex digits.
#include "foundation/ModuleString.h"

#include "BuildInfo.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Runs the text helpers over tables of inputs and expected results, with umlauts in several tests
// to show that they count characters and not bytes. The first tests cover building and searching
// text. Next come the two ways to fill placeholders: ReplaceFirst changes its argument in place,
// one placeholder at a time, while FillPlaceholders returns a new text from a whole list. The last
// ones cover text received from instruments, its decoding and the replacing of unwanted
// characters, and the writing of hex numbers.
TEST(ModuleStringTest, RepeatCountsAndEmptyText) {
    EXPECT_EQ(ModuleString::Repeat("abc", 0), "");
    EXPECT_EQ(ModuleString::Repeat("abc", -3), "");
    EXPECT_EQ(ModuleString::Repeat("", 5), "");
    EXPECT_EQ(ModuleString::Repeat("abc", 1), "abc");
    EXPECT_EQ(ModuleString::Repeat("abc", 4), "abcabcabcabc");
    EXPECT_EQ(ModuleString::Repeat(QString::fromUtf8("äß"), 3), QString::fromUtf8("äßäßäß"));
}

// Three characters times 2147483647 are more than 6 billion, so the call has to give up and return
// empty text. It reports this on the standard error stream, captured here to compare the line
// exactly, with its line feed.
TEST(ModuleStringTest, RepeatBeyondBoundIsEmptyWithSystemLogLine) {
    testing::internal::CaptureStderr();
    const QString result = ModuleString::Repeat("abc", std::numeric_limits<qint32>::max());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, "");
    EXPECT_EQ(err, "ModuleString.Repeat: Nicht genuegend Speicher vorhanden.\n");
}

TEST(ModuleStringTest, StageWords) {
    const struct {
        qint32 stage;
        const char* word;
    } cases[] = {{0, "Development"}, {1, "Alpha"},     {2, "Beta"},
                 {3, "Final"},       {7, "Unbekannt"}, {-1, "Unbekannt"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ModuleString::StageCode(c.stage), c.word) << c.stage;
    }
    // Without an argument the stage of the build is used. The second check fails if that stage has
    // no word of its own, that is, lies outside 0 to 3.
    EXPECT_EQ(ModuleString::StageCode(), ModuleString::StageCode(BuildInfo::ciReleaseStage));
    EXPECT_NE(ModuleString::StageCode(), "Unbekannt");
}

// Positions count from 1, and 0 means not found. The start is the last position where a match may
// begin: the dots stand at 4, 8 and 10, so start 9 finds 8 and start 7 finds 4. A start of zero,
// below zero or past the end searches from the end. Upper and lower case are treated as equal.
TEST(ModuleStringTest, InStrRevPositions) {
    const struct {
        const char* text;
        const char* find;
        qint32 start;
        qint32 expected;
    } cases[] = {
        {"192.168.1.10", ".", 0, 10},  {"192.168.1.10", ".", 9, 8},
        {"192.168.1.10", ".", 8, 8},   {"192.168.1.10", ".", 7, 4},
        {"192.168.1.10", ".", 3, 0},   {"192.168.1.10", ".", -5, 10},
        {"192.168.1.10", ".", 99, 10}, {"192.168.1.10", "x", 0, 0},
        {"192.168.1.10", "", 0, 0},    {"", ".", 0, 0},
        {"xabc", "ABC", 0, 2},         {"ab", "abc", 0, 0},
        {"abcabc", "BC", 6, 5},        {"abcabc", "bc", 4, 2},
        {"abcabc", "bc", 5, 5}, // the match may reach past start
        {"aaa", "aa", 0, 2},           {"aaa", "aa", 3, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModuleString::InStrRev(c.text, c.find, c.start), c.expected)
            << c.text << " / " << c.find << " @" << c.start;
    }
}

// The dot is the fourth character but the seventh byte in UTF-8. Ignoring case must work for
// umlauts as well.
TEST(ModuleStringTest, InStrRevCountsCharactersNotBytes) {
    EXPECT_EQ(ModuleString::InStrRev(QString::fromUtf8("äöü.x"), ".", 0), 4);
    EXPECT_EQ(ModuleString::InStrRev(QString::fromUtf8("xÄÖy"), QString::fromUtf8("äö"), 0), 2);
}

// Case matters here, unlike in InStrRev. The closing percent sign belongs to the placeholder, so
// %M% does not match the start of %MN%.
TEST(ModuleStringTest, ReplaceFirstTakesOnlyTheFirstOccurrenceWithItsCase) {
    const struct {
        const char* text;
        const char* placeholder;
        const char* value;
        const char* expected;
    } cases[] = {
        {"%Y%-%Y%", "%Y%", "2017", "2017-%Y%"},
        {"a%M%b", "%M%", "02", "a02b"},
        {"%m%", "%M%", "02", "%m%"},
        {"none", "%D%", "09", "none"},
        {"", "%D%", "09", ""},
        {"%MN%", "%M%", "02", "%MN%"},
    };
    for (const auto& c : cases) {
        QString text = QString::fromUtf8(c.text);
        ModuleString::ReplaceFirst(text, QString::fromUtf8(c.placeholder),
                                   QString::fromUtf8(c.value));
        EXPECT_EQ(text, QString::fromUtf8(c.expected)) << c.text;
    }
}

TEST(ModuleStringTest, FillPlaceholdersNeverLooksIntoAnInsertedValue) {
    // The first value looks like the second placeholder, so filling one after the other would turn
    // it into 2017. The entry with empty text must be passed over, since an empty text would match
    // everywhere.
    const QList<ModuleString::Placeholder> placeholders = {
        {"%IDNModel%", "%Y%"}, {"%Y%", "2017"}, {"%M%", "02"}, {"%MN%", "13"}, {"", "empty"}};
    // The text is read once from left to right, and each placeholder is filled only at its first
    // occurrence, so a second %Y% stays. In %%Y%% the first percent sign starts no match and is
    // copied, which gives %2017%.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"%IDNModel%_%Y%", "%Y%_2017"},
        {"%Y%_%IDNModel%", "2017_%Y%"},
        {"%Y%-%Y%", "2017-%Y%"},
        {"%M%%MN%", "0213"},
        {"%MN%%M%", "1302"},
        {"%m%", "%m%"},
        {"%%Y%%", "%2017%"},
        {"none", "none"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModuleString::FillPlaceholders(QString::fromUtf8(c.text), placeholders),
                  QString::fromUtf8(c.expected))
            << c.text;
    }
}

// The hostile texts an instrument can send: nothing that moves, hides or runs survives.
TEST(ModuleStringTest, SafeDeviceTextReplacesControlAndBidirectionalCharacters) {
    // Each unwanted character becomes one underscore, so the length stays the same and the
    // harmless rest of an escape sequence remains readable. Path parts such as ../ and placeholder
    // texts pass unchanged, so a caller that builds file names from the result has to deal with
    // those itself.
    const struct {
        const char* name;
        QString text;
        QString expected;
    } cases[] = {
        {"plain", "ZELVO,ZDS2102X", "ZELVO,ZDS2102X"},
        {"umlaut and dots stay", QString::fromUtf8("Zelvö ../a/b ."),
         QString::fromUtf8("Zelvö ../a/b .")},
        {"ESC sequence", "\x1b[31mZDS\x1b[0m", "_[31mZDS_[0m"},
        {"OSC title sequence", "\x1b]0;pwned\x07X", "_]0;pwned_X"},
        {"C0 controls",
         QString::fromLatin1("a\tb\nc\rd\x01"
                             "e"),
         "a_b_c_d_e"},
        {"NUL", QString::fromLatin1("a\0b", 3), "a_b"},
        {"DEL and C1", QString::fromUtf8("a\x7f\u0085\u009bb"), "a___b"},
        {"right-to-left override", QString::fromUtf8("abc\u202Egnp.exe"), "abc_gnp.exe"},
        {"embeddings and pop", QString::fromUtf8("\u202A\u202B\u202C\u202Dx"), "____x"},
        {"isolates", QString::fromUtf8("\u2066\u2067\u2068\u2069x"), "____x"},
        {"marks", QString::fromUtf8("\u200E\u200F\u061Cx"), "___x"},
        {"line and paragraph separators", QString::fromUtf8("a\u2028b\u2029c"), "a_b_c"},
        {"placeholder text stays", "%Y%", "%Y%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModuleString::SafeDeviceText(c.text), c.expected) << c.name;
    }
}

// The second argument allows a fallback to Latin-1, used only when the bytes are not valid UTF-8:
// C3 A4 gives the same letter either way. A lone E4 becomes ä with the fallback and the
// replacement character U+FFFD without it.
TEST(ModuleStringTest, UtfDecodesDeviceBytes) {
    const QByteArray utf8 = QByteArray("Zelvo \xc3\xa4");
    const QByteArray latin1 = QByteArray("Zelvo \xe4");
    EXPECT_EQ(ModuleString::UTF(utf8, false), QString::fromUtf8("Zelvo ä"));
    EXPECT_EQ(ModuleString::UTF(utf8, true), QString::fromUtf8("Zelvo ä"));
    EXPECT_EQ(ModuleString::UTF(latin1, true), QString::fromUtf8("Zelvo ä"));
    EXPECT_EQ(ModuleString::UTF(QByteArray("\xe4 Zelvo"), true), QString::fromUtf8("ä Zelvo"));
    EXPECT_EQ(ModuleString::UTF(latin1, false), QString::fromUtf8("Zelvo \xef\xbf\xbd"));
    EXPECT_EQ(ModuleString::UTF(QByteArray(), true), "");
    // The length is given because the text contains a zero byte, which must not end it.
    EXPECT_EQ(ModuleString::UTF(QByteArray("a\0b", 3), false), QStringView(u"a\0b", 3).toString());
}

// The argument's type sets the width: 8, 4 or 2 digits for 32, 16 or 8 bits, hence the casts. The
// first flag asks for a prefix and the second chooses 0x over &h, which has no effect without a
// prefix. Negative numbers show their two's complement bits, so -1 is FFFFFFFF.
TEST(ModuleStringTest, StringHexWidthsAndPrefixes) {
    EXPECT_EQ(ModuleString::StringHex(qint32(255), true, false), "&h000000FF");
    EXPECT_EQ(ModuleString::StringHex(qint32(4660), false, false), "00001234");
    EXPECT_EQ(ModuleString::StringHex(qint32(-1), false, true), "FFFFFFFF");
    EXPECT_EQ(ModuleString::StringHex(std::numeric_limits<qint32>::min(), true, true),
              "0x80000000");
    EXPECT_EQ(ModuleString::StringHex(quint16(4660), false, false), "1234");
    EXPECT_EQ(ModuleString::StringHex(quint16(0), false, true), "0000");
    EXPECT_EQ(ModuleString::StringHex(quint16(0xabcd), true, true), "0xABCD");
    EXPECT_EQ(ModuleString::StringHex(quint8(255), true, true), "0xFF");
    EXPECT_EQ(ModuleString::StringHex(quint8(5), false, false), "05");
    EXPECT_EQ(ModuleString::StringHex(quint8(10), true, false), "&h0A");
}

} // namespace
