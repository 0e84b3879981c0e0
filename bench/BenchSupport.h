// Shared by the benchmark areas: the plain memcpy baseline every measurement is compared with.
#pragma once

#include <benchmark/benchmark.h>

#include <QtGlobal>

namespace BenchSupport {

// Seconds one memcpy of bytes takes here (between two warm buffers), measured once per size.
double MemcpySeconds(qint64 bytes);

// Name of the counter that carries the memcpy time of an iteration's bytes, in nanoseconds.
inline constexpr const char* ksMemcpyCounter = "memcpy_ns";

// Adds the bytes processed and the memcpy time of bytes to state; ClassMemcpyRatioReporter turns
// the latter into the ratio. Call it after the timing loop.
void ReportAgainstMemcpy(benchmark::State& state, qint64 bytes);

} // namespace BenchSupport
