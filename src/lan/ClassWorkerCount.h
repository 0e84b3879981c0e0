// The count of running LAN worker threads, which shut-down waits for before the log window goes.
#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

// A worker of the LAN search or the device check holds a token from the moment it is started until
// it no longer touches the log window or any other global. Shut-down calls WaitIdle before it
// destroys those globals.
class ClassWorkerCount {
public:
    // Counts one running worker for as long as it lives; a moved-from token counts nothing.
    class Token {
    public:
        Token();
        ~Token();
        Token(Token&& other) noexcept;
        Token& operator=(Token&& other) = delete;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;

    private:
        bool pfCounted = true;
    };

    ClassWorkerCount() = delete;

    // Workers running now.
    static qint32 Running();
    // Blocks until no worker runs or timeoutMs have passed; True when none runs.
    static bool WaitIdle(qint32 timeoutMs);

private:
    static inline std::mutex pmtxRunning;
    static inline std::condition_variable pcvRunning;
    static inline qint32 piRunning = 0;
};
