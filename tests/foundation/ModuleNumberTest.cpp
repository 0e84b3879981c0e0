// Tests of the number helpers: the tick conversion table and the greatest common divisor.
#include "foundation/ModuleNumber.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Checks the tick conversion, the greatest common divisor and the padding to four bytes, each as a
// table of inputs with expected results. The functions keep no state, so the rows are independent,
// and the tables include the limits of the integer types.
TEST(ModuleNumberTest, MillisecondsToTicksTable) {
    // Sixty ticks make a second and a started tick counts: 17 ms are 1.02 ticks and give 2. Below
    // zero, -17 ms gives -1.
    const struct {
        qint32 ms;
        qint32 ticks;
    } cases[] = {
        {1, 1},
        {16, 1},
        {17, 2},
        {100, 6},
        {999, 60},
        {1000, 60},
        {1001, 61},
        {4150, 250},
        {0, 0},
        {-17, -1},
        {-1000, -60},
        {5000, 300},
        {std::numeric_limits<qint32>::max(), 128849019},
        {std::numeric_limits<qint32>::min(), -128849018},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModuleNumber::ConvertMillisecondsToTicks(c.ms), c.ticks) << c.ms << " ms";
    }
}

// Zero or negative input gives 0 instead of a divisor, so a caller must check the result before
// dividing by it.
TEST(ModuleNumberTest, GreatestCommonDivisor) {
    const struct {
        qint32 a;
        qint32 b;
        qint32 gcd;
    } cases[] = {
        {800, 480, 160},
        {480, 800, 160},
        {0, 5, 0},
        {5, 0, 0},
        {-4, 8, 0},
        {7, 7, 7},
        {1, 1, 1},
        {17, 5, 1},
        {1920, 1080, 120},
        {640, 480, 160},
        {std::numeric_limits<qint32>::max(), 1, 1},
        {std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::max(),
         std::numeric_limits<qint32>::max()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModuleNumber::GreatestCommonDivisor(c.a, c.b), c.gcd) << c.a << ", " << c.b;
    }
}

TEST(ModuleNumberTest, PaddingToFourBytes) {
    struct Case {
        qint64 n, padding, padded;
    };
    // Values up to zero give 0 for both functions. Above that, 5 needs 3 more bytes to reach 8.
    // The last row is the largest multiple of four a qint64 can hold.
    const Case cases[] = {
        {std::numeric_limits<qint64>::min(), 0, 0},
        {-5, 0, 0},
        {0, 0, 0},
        {1, 3, 4},
        {2, 2, 4},
        {3, 1, 4},
        {4, 0, 4},
        {5, 3, 8},
        {0xFFFFFFFF, 1, 0x100000000},
        {std::numeric_limits<qint64>::max() - 3, 0, std::numeric_limits<qint64>::max() - 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModuleNumber::PaddingTo4(c.n), c.padding) << c.n;
        EXPECT_EQ(ModuleNumber::PadTo4(c.n), c.padded) << c.n;
    }
}

} // namespace
