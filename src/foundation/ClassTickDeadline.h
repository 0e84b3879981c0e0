// One wait of the program: its time-out as a limit in ticks of 1/60 s, counted from its start.
#pragma once

#include "foundation/ModuleNumber.h"

#include <cstdlib>

class ClassTickDeadline {
public:
    explicit ClassTickDeadline(qint32 timeoutMs)
        : piLimit(ModuleNumber::ConvertMillisecondsToTicks(timeoutMs)),
          piStart(ModuleNumber::CurrentTicks()) {}

    // True once more ticks than the limit have gone by.
    bool Passed() const { return std::llabs(ModuleNumber::CurrentTicks() - piStart) > piLimit; }
    // The time-out in whole seconds.
    qint32 Seconds() const { return piLimit / ModuleNumber::ciTicksPerSecond; }

private:
    const qint32 piLimit;
    const qint64 piStart;
};
