// Tests of the number helpers: the tick conversion table and the greatest common divisor.
#include "foundation/ModuleNumber.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(ModuleNumberTest, MillisecondsToTicksTable) {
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

} // namespace
