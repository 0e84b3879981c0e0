// Display of the benchmark results in the format the command line asks for, with the ratio to
// memcpy shown as a plain number.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

class ClassMemcpyRatioReporter : public benchmark::BenchmarkReporter {
public:
    // Hands every call to Google Benchmark's display reporter of --benchmark_format (console,
    // json or csv).
    ClassMemcpyRatioReporter();

    bool ReportContext(const Context& context) override;
    // The ratio counter is computed as an inverted rate; the console would print it as seconds.
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    benchmark::BenchmarkReporter* const poDisplay;
};
