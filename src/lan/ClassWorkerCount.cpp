// The count of running LAN worker threads, which shut-down waits for before the log window goes.
#include "lan/ClassWorkerCount.h"

#include <chrono>

// Keeps one count of live tokens under a mutex: construction adds one, and destroying a token that
// still owns its count takes one off, waking WaitIdle at zero. A move hands the count over without
// touching it, so the moved-from destructor does nothing.
ClassWorkerCount::Token::Token() {
    std::lock_guard<std::mutex> lock(pmtxRunning);
    ++piRunning;
}

ClassWorkerCount::Token::~Token() {
    if (!pfCounted) {
        return;
    }
    std::lock_guard<std::mutex> lock(pmtxRunning);
    if (--piRunning == 0) {
        pcvRunning.notify_all();
    }
}

ClassWorkerCount::Token::Token(Token&& other) noexcept : pfCounted(other.pfCounted) {
    other.pfCounted = false;
}

qint32 ClassWorkerCount::Running() {
    std::lock_guard<std::mutex> lock(pmtxRunning);
    return piRunning;
}

bool ClassWorkerCount::WaitIdle(qint32 timeoutMs) {
    std::unique_lock<std::mutex> lock(pmtxRunning);
    return pcvRunning.wait_for(lock, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                               [] { return piRunning == 0; });
}
