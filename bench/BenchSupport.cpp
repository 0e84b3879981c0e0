// Shared by the benchmark areas: the plain memcpy baseline every measurement is compared with.
#include "BenchSupport.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

namespace {

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

namespace BenchSupport {

double MemcpySeconds(qint64 bytes) {
    static std::map<qint64, double> measured;
    const auto found = measured.find(bytes);
    if (found != measured.end()) {
        return found->second;
    }
    std::vector<char> source(static_cast<size_t>(bytes), '\x5a');
    std::vector<char> target(static_cast<size_t>(bytes), '\0');
    double best = 0;
    // The best of several batches of at least 20 ms of CPU time each: the steady-state copy speed
    // of this thread, as the benchmarks measure theirs.
    for (qint32 batch = 0; batch < 5; batch++) {
        qint64 copies = 0;
        const double start = ThreadCpuSeconds();
        double elapsed = 0;
        do {
            std::memcpy(target.data(), source.data(), source.size());
            benchmark::ClobberMemory();
            copies++;
            elapsed = ThreadCpuSeconds() - start;
        } while (elapsed < 0.02);
        const double perCopy = elapsed / static_cast<double>(copies);
        best = batch == 0 ? perCopy : std::min(best, perCopy);
    }
    measured[bytes] = best;
    return best;
}

void ReportAgainstMemcpy(benchmark::State& state, qint64 bytes, EnumBytes moved) {
    if (moved == EnumBytes::Moved) {
        state.SetBytesProcessed(state.iterations() * bytes);
    }
    const double memcpySeconds = MemcpySeconds(bytes);
    state.counters[ksMemcpyCounter] = memcpySeconds * 1e9;
    // Inverted rate of memcpy seconds per iteration: the iteration's time / the memcpy time.
    state.counters[ksRatioCounter] = benchmark::Counter(
        memcpySeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace BenchSupport
