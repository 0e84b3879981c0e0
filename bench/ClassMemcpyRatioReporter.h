// Console report of the benchmarks with each run's time as a multiple of a memcpy of its bytes.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

class ClassMemcpyRatioReporter : public benchmark::ConsoleReporter {
public:
    // Tabular, in colour when standard output is a terminal.
    ClassMemcpyRatioReporter();

    // Adds the counter "x_memcpy" (CPU time per iteration, or real time for a run that uses real
    // time, / memcpy time of the same bytes) to every run that reports a memcpy time, then prints
    // as the console reporter does.
    void ReportRuns(const std::vector<Run>& runs) override;
};
