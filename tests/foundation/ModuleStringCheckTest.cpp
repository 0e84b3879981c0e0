// Tests of the checks behind the validated text fields: characters, addresses, ports, digits.
#include "foundation/ModuleString.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Checks two levels of rules for typed text. The character checks only ask whether each character
// is allowed, so unfinished input passes, while the address and port checks judge the finished
// value. ParseIPv4 and DigitsToInt32 also deliver the number, and their tests make sure a failure
// leaves the caller's variable alone. Leading zeros and values that would wrap in 32 bits run
// through the tables, because both can quietly turn one address or port into another.
TEST(ModuleStringCheckTest, CharacterRules) {
    struct Case {
        const char* text;
        bool address;
        bool digits;
    };
    const Case cases[] = {
        {"", true, true},           {"0123456789", true, true}, {"1.2.3.4", true, false},
        {"...", true, false},       {"1 2", false, false},      {"12a", false, false},
        {"-1", false, false},       {"+1", false, false},       {"1,2", false, false},
        {"\xd9\xa3", false, false}, // ARABIC-INDIC DIGIT THREE is no digit here
    };
    for (const Case& c : cases) {
        // Decoding matters for the last row: its two bytes become one character that
        // QChar::isDigit accepts, so a check built on that function would fail here.
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ModuleString::CheckIPAddressChars(text), c.address) << c.text;
        EXPECT_EQ(ModuleString::CheckIPPortChars(text), c.digits) << c.text;
        EXPECT_EQ(ModuleString::CheckOnlyNumbers(text), c.digits) << c.text;
    }
}

TEST(ModuleStringCheckTest, AddressRule) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Exactly four parts are needed. The middle ones may be 0 to 255; the first may not be 0, and
    // the last may be neither 0 nor 255. Leading zeros do not count against the length, however
    // many there are.
    const Case cases[] = {
        {"192.168.1.1", true},
        {"1.0.0.1", true},
        {"255.255.255.254", true},
        {"001.002.003.004", true},
        {"010.0.0.010", true}, // decimal, never octal
        {"0000000000000000000001.0.0.1", true},
        {"0.1.2.3", false},
        {"1.2.3.0", false},
        {"1.2.3.255", false},
        {"1.2.3.256", false},
        {"256.1.1.1", false},
        {"1.256.1.1", false},
        {"1.1.256.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1..2.3", false},
        {"1.2.3.4.", false},
        {".1.2.3", false},
        {"", false},
        {"1.2.3.a", false},
        {" 1.2.3.4", false},
        {"1.99999999999.1.1", false}, // overflow is invalid, never 0
        {"1.4294967296.1.1", false},  // 2^32 would wrap to 0
        {"1.1.1.4294967297", false},  // would wrap to 1
        {"4294967297.1.1.1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModuleString::CheckIPAddressValid(QString::fromUtf8(c.text)), c.valid) << c.text;
    }
}

TEST(ModuleStringCheckTest, ParseIPv4ReadsDottedDecimalOnly) {
    struct Case {
        const char* text;
        bool valid;
        quint32 address;
    };
    // The first part becomes the highest byte: 192, 168, 1, 10 are C0, A8, 01, 0A. Here each part
    // may be 0 to 255, so this accepts addresses that the rule for text fields refuses.
    const Case cases[] = {
        {"192.168.1.10", true, 0xC0A8010A},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"010.0.0.010", true, 0x0A00000A}, // decimal, never octal
        {"0127.000.000.001", true, 0x7F000001},
        {"256.0.0.1", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1..2.3", false, 0},
        {"", false, 0},
        {"localhost", false, 0},
        {"0x7f.0.0.1", false, 0},
        {"2130706433", false, 0}, // one number is no dotted address
        {" 1.2.3.4", false, 0},
        {"1.4294967297.1.1", false, 0},
    };
    for (const Case& c : cases) {
        // A marker that no valid row yields; after a failed parse it must still be there, so a
        // caller's old address is not overwritten.
        quint32 address = 0x5A5A5A5A;
        EXPECT_EQ(ModuleString::ParseIPv4(QString::fromUtf8(c.text), address), c.valid) << c.text;
        EXPECT_EQ(address, c.valid ? c.address : 0x5A5A5A5A) << c.text;
        if (c.valid) {
            quint32 again = 0;
            EXPECT_TRUE(ModuleString::ParseIPv4(ModuleString::IPv4Text(address), again));
            EXPECT_EQ(again, address);
        }
    }
    EXPECT_EQ(ModuleString::IPv4Text(0xC0A8010A), QStringLiteral("192.168.1.10"));
    EXPECT_EQ(ModuleString::IPv4Text(0), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(ModuleString::IPv4Text(0xFFFFFFFF), QStringLiteral("255.255.255.255"));
}

TEST(ModuleStringCheckTest, PortRuleAndDigitValues) {
    struct Case {
        const char* text;
        qint32 min;
        qint32 max;
        bool valid;
    };
    // Empty text counts as 0, so it passes only where the range includes 0. The row with -1 fails
    // although -1 lies within -5 to 5, since a sign is not a digit.
    const Case cases[] = {
        {"1", 1, 65535, true},
        {"65535", 1, 65535, true},
        {"00080", 1, 65535, true},
        {"0", 1, 65535, false},
        {"65536", 1, 65535, false},
        {"", 1, 65535, false},
        {"", 0, 65535, true},
        {"8a0", 1, 65535, false},
        {"-1", -5, 5, false},
        {"4294967297", 1, 65535, false}, // would wrap to 1
        {"2147483647", 0, 2147483647, true},
        {"2147483648", 0, 2147483647, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModuleString::CheckIPPortValid(QString::fromUtf8(c.text), c.min, c.max), c.valid)
            << c.text << " " << c.min << ".." << c.max;
    }

    // Starts at a value other than 0, to show that empty text succeeds and really writes 0.
    qint32 value = -7;
    EXPECT_TRUE(ModuleString::DigitsToInt32("", value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(ModuleString::DigitsToInt32("010", value));
    EXPECT_EQ(value, 10);
    // The limit applies to the value and not to the number of digits: leading zeros are skipped
    // before the largest qint32.
    EXPECT_TRUE(ModuleString::DigitsToInt32("00000000000000000000002147483647", value));
    EXPECT_EQ(value, 2147483647);
    // Both failures, overflow and a trailing blank, must leave this 5 in place.
    value = 5;
    EXPECT_FALSE(ModuleString::DigitsToInt32("99999999999999999999999", value));
    EXPECT_FALSE(ModuleString::DigitsToInt32("1 ", value));
    EXPECT_EQ(value, 5);
}

} // namespace
