// Number helpers: the tick counter, milliseconds to ticks of 1/60 s, the ranges of a time-out and
// of number settings, the greatest common divisor, padding to 4 bytes.
#include "foundation/ModuleNumber.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace ModuleNumber {

qint64 CurrentTicks() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<qint64>(now.tv_sec) * ciTicksPerSecond +
           static_cast<qint64>(now.tv_nsec) * ciTicksPerSecond / 1000000000;
}

qint32 ConvertMillisecondsToTicks(qint32 ms) {
    // Divide first, in double precision: the rounding of ms / 1000 can add a tick (4150 ms give
    // 250), and every wait of the program counts on exactly these values.
    return static_cast<qint32>(std::ceil((ms / 1000.0) * ciTicksPerSecond));
}

qint32 TimeOutInRange(qint32 ms) {
    return ms < 1 ? ciTimeOutDefault : std::min(ms, ciTimeOutMax);
}

qint32 InRangeOr(qint32 value, qint32 low, qint32 high, qint32 fallback) {
    return value < low || value > high ? fallback : value;
}

qint32 GreatestCommonDivisor(qint32 a, qint32 b) {
    if (a < 1 || b < 1) {
        return 0;
    }
    // Euclid by remainders: the same result as repeated subtraction, in logarithmic steps.
    while (b != 0) {
        const qint32 rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

qint64 PaddingTo4(qint64 n) {
    return n < 1 ? 0 : (4 - n % 4) % 4;
}

qint64 PadTo4(qint64 n) {
    return n < 1 ? 0 : n + PaddingTo4(n);
}

} // namespace ModuleNumber
