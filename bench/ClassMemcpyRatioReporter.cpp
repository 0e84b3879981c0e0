// Console report of the benchmarks with each run's time as a multiple of a memcpy of its bytes.
#include "ClassMemcpyRatioReporter.h"

#include "BenchSupport.h"

#include <unistd.h>

ClassMemcpyRatioReporter::ClassMemcpyRatioReporter()
    : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

void ClassMemcpyRatioReporter::ReportRuns(const std::vector<Run>& runs) {
    std::vector<Run> withRatio = runs;
    for (Run& run : withRatio) {
        const auto memcpy = run.counters.find(BenchSupport::ksMemcpyCounter);
        if (memcpy == run.counters.end() || memcpy->second.value <= 0) {
            continue;
        }
        // A run that measures real time (work on other threads, waits) is compared by that.
        const double time =
            run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
        const double ns = time / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        run.counters["x_memcpy"] = benchmark::Counter(ns / memcpy->second.value);
    }
    benchmark::ConsoleReporter::ReportRuns(withRatio);
}
