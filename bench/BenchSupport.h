// Shared by the benchmark areas: the plain memcpy baseline every measurement is compared with.
#pragma once

#include <benchmark/benchmark.h>

#include <QtGlobal>

namespace BenchSupport {

// Seconds one memcpy of bytes takes here (between two warm buffers), measured once per size.
double MemcpySeconds(qint64 bytes);

// Name of the counter that carries the memcpy time of an iteration's bytes, in nanoseconds.
inline constexpr const char* ksMemcpyCounter = "memcpy_ns";
// Name of the counter that carries the time of an iteration as a multiple of that memcpy time
// (CPU time, or real time for a benchmark that uses real time).
inline constexpr const char* ksRatioCounter = "x_memcpy";

// Whether an iteration moves its bytes (reads or writes them all) or only compares with them.
enum class EnumBytes { Moved, NotMoved };

// Adds the memcpy time of bytes and the ratio to it to state, and for bytes that are moved the
// bytes per second. Call it after the timing loop; every output format carries the counters.
void ReportAgainstMemcpy(benchmark::State& state, qint64 bytes, EnumBytes moved = EnumBytes::Moved);

} // namespace BenchSupport
