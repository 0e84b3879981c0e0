// Number helpers: the tick counter, milliseconds to ticks of 1/60 s, the greatest common divisor,
// padding to 4 bytes.
#pragma once

#include <QtGlobal>

namespace ModuleNumber {

// Ticks per second of the tick counter that every wait counts with.
inline constexpr qint32 ciTicksPerSecond = 60;

// The tick counter: ticks of 1/60 s of the monotonic clock.
qint64 CurrentTicks();

// ms as ticks of 1/60 s, rounded up: ceil((ms / 1000) * 60) in double precision.
qint32 ConvertMillisecondsToTicks(qint32 ms);

// The greatest common divisor of a and b; 0 when either is below 1.
qint32 GreatestCommonDivisor(qint32 a, qint32 b);

// The fill bytes (0 to 3) that pad n bytes to a multiple of 4; 0 for n below 1.
qint64 PaddingTo4(qint64 n);

// n bytes with their padding to a multiple of 4; n below 1 gives 0.
qint64 PadTo4(qint64 n);

} // namespace ModuleNumber
