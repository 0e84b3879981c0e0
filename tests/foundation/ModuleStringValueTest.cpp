// Tests of reading a setting's number: "&h" hex, decimal with sign, and text without digits.
#include "foundation/ModuleString.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(ModuleStringValueTest, ReadsTheNumberAtTheStart) {
    struct Case {
        const char* psText;
        qint32 piValue;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"&h", 0},
        {"0", 0},
        {"254", 254},
        {"  42  ", 42},
        {"12ab", 12},
        {"-7", -7},
        {"+9", 9},
        {"&h00005A45", 0x5A45},
        {"&H5a45", 0x5A45},
        {"&h00001234", 4660},
        {"&hFFFFFFFF", -1},
        {"&h1FFFFFFFF", -1}, // the low 32 bits
        {"&h12xyz", 0x12},
        {"&hxyz", 0},
        {"2147483647", 2147483647},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"0x10", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModuleString::ValueFromText(QString::fromUtf8(c.psText)), c.piValue) << c.psText;
    }
}

} // namespace
