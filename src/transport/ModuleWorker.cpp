// Worker threads of the transports: run a job off the UI thread, hand its end to the UI thread.
#include "transport/ModuleWorker.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace ModuleWorker {

namespace {

// Guards the count of running workers and the completions waiting for the UI thread. Handing a
// completion over under this lock (and not inside the queued call itself) also makes the order of
// the worker's writes and the UI thread's reads plain to the thread sanitizer.
std::mutex& WorkerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& RunningChanged() {
    static std::condition_variable changed;
    return changed;
}

qint32 piRunning = 0;
std::deque<std::function<void()>> padelCompletions;

// On the UI thread: runs every completion handed over so far, in order.
void RunCompletions() {
    for (;;) {
        std::function<void()> complete;
        {
            std::lock_guard<std::mutex> lock(WorkerMutex());
            if (padelCompletions.empty()) {
                return;
            }
            complete = std::move(padelCompletions.front());
            padelCompletions.pop_front();
        }
        complete();
    }
}

void WorkerEnded() {
    std::lock_guard<std::mutex> lock(WorkerMutex());
    piRunning--;
    RunningChanged().notify_all();
}

} // namespace

bool Start(std::function<void()> run, std::function<void()> complete) {
    {
        std::lock_guard<std::mutex> lock(WorkerMutex());
        piRunning++;
    }
    try {
        std::thread([run = std::move(run), complete = std::move(complete)]() mutable {
            run();
            run = nullptr;
            if (QCoreApplication* application = QCoreApplication::instance()) {
                // The queued call is made under the lock too: its event, made here and deleted on
                // the UI thread after RunCompletions has taken the lock, is then ordered as well.
                std::lock_guard<std::mutex> lock(WorkerMutex());
                padelCompletions.push_back(std::move(complete));
                QMetaObject::invokeMethod(
                    application, [] { RunCompletions(); }, Qt::QueuedConnection);
            } else {
                complete();
                complete = nullptr;
            }
            WorkerEnded();
        }).detach();
    } catch (const std::system_error&) {
        WorkerEnded();
        return false;
    }
    return true;
}

qint32 Running() {
    std::lock_guard<std::mutex> lock(WorkerMutex());
    return piRunning;
}

bool WaitForWorkers(qint32 timeoutMs) {
    std::unique_lock<std::mutex> lock(WorkerMutex());
    return RunningChanged().wait_for(lock, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                                     [] { return piRunning == 0; });
}

} // namespace ModuleWorker
