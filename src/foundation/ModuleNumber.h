// Number helpers: the tick counter, milliseconds to ticks of 1/60 s, the ranges of a time-out and
// of number settings, the greatest common divisor, padding to 4 bytes.
#pragma once

#include <QtGlobal>

namespace ModuleNumber {

// Ticks per second of the tick counter that every wait counts with.
inline constexpr qint32 ciTicksPerSecond = 60;

// The tick counter: ticks of 1/60 s of the monotonic clock.
qint64 CurrentTicks();

// ms as ticks of 1/60 s, rounded up: ceil((ms / 1000) * 60) in double precision.
qint32 ConvertMillisecondsToTicks(qint32 ms);

// Time-out of a transfer when a setting gives none that is positive.
inline constexpr qint32 ciTimeOutDefault = 5000;
// Longest time-out of a transfer step: a wait, and the close that joins it, stays bounded however
// large a setting is.
inline constexpr qint32 ciTimeOutMax = 60000;

// A transfer time-out as used: ciTimeOutDefault for 0 or less (never "wait forever"), at most
// ciTimeOutMax.
qint32 TimeOutInRange(qint32 ms);

// Highest TCP or UDP port number.
inline constexpr qint32 ciPortMax = 65535;

// value when low <= value <= high, else fallback: a number setting outside its range counts as
// missing.
qint32 InRangeOr(qint32 value, qint32 low, qint32 high, qint32 fallback);

// The greatest common divisor of a and b; 0 when either is below 1.
qint32 GreatestCommonDivisor(qint32 a, qint32 b);

// The fill bytes (0 to 3) that pad n bytes to a multiple of 4; 0 for n below 1.
qint64 PaddingTo4(qint64 n);

// n bytes with their padding to a multiple of 4; n below 1 gives 0.
qint64 PadTo4(qint64 n);

} // namespace ModuleNumber
