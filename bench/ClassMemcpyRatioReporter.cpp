// Display of the benchmark results in the format the command line asks for, with the ratio to
// memcpy shown as a plain number.
#include "ClassMemcpyRatioReporter.h"

#include "BenchSupport.h"

ClassMemcpyRatioReporter::ClassMemcpyRatioReporter()
    : poDisplay(benchmark::CreateDefaultDisplayReporter()) {}

bool ClassMemcpyRatioReporter::ReportContext(const Context& context) {
    return poDisplay->ReportContext(context);
}

void ClassMemcpyRatioReporter::ReportRuns(const std::vector<Run>& runs) {
    std::vector<Run> shown = runs;
    for (Run& run : shown) {
        const auto ratio = run.counters.find(BenchSupport::ksRatioCounter);
        if (ratio != run.counters.end()) {
            ratio->second.flags = benchmark::Counter::kDefaults;
        }
    }
    poDisplay->ReportRuns(shown);
}

void ClassMemcpyRatioReporter::Finalize() {
    poDisplay->Finalize();
}
