// Worker threads of the transports: run a job off the UI thread, hand its end to the UI thread.
#include "transport/ModuleWorker.h"

#include "foundation/ModuleNumber.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <list>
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

// Every worker thread until it is joined; ended ones are joined at the next Start, the rest by
// WaitForWorkers and, at the latest, when the program exits, so no thread outlives the program's
// teardown.
struct StructWorkerThread {
    std::thread poThread;
    bool fEnded = false;
};

class ClassWorkerThreads {
public:
    // The lock is made first, so that it is destroyed after this list.
    ClassWorkerThreads() { WorkerMutex(); }
    ~ClassWorkerThreads() { JoinAll(); }

    // Adds a slot for a new thread; the caller fills it under the lock.
    std::list<StructWorkerThread>::iterator Add() { return paoThreads.emplace(paoThreads.end()); }
    void Remove(std::list<StructWorkerThread>::iterator slot) { paoThreads.erase(slot); }

    // Takes the ended threads (or all of them) out of the list, to be joined outside the lock.
    std::list<StructWorkerThread> Take(bool all) {
        std::list<StructWorkerThread> taken;
        for (auto it = paoThreads.begin(); it != paoThreads.end();) {
            auto next = std::next(it);
            if (all || it->fEnded) {
                taken.splice(taken.end(), paoThreads, it);
            }
            it = next;
        }
        return taken;
    }

    void JoinAll() {
        std::list<StructWorkerThread> taken;
        {
            std::lock_guard<std::mutex> lock(WorkerMutex());
            taken = Take(true);
        }
        Join(taken);
    }

    static void Join(std::list<StructWorkerThread>& threads) {
        for (StructWorkerThread& worker : threads) {
            if (worker.poThread.joinable() &&
                worker.poThread.get_id() != std::this_thread::get_id()) {
                worker.poThread.join();
            } else if (worker.poThread.joinable()) {
                worker.poThread.detach();
            }
        }
    }

private:
    std::list<StructWorkerThread> paoThreads;
};

ClassWorkerThreads& WorkerThreads() {
    static ClassWorkerThreads threads;
    return threads;
}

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

void WorkerEnded(StructWorkerThread* worker) {
    std::lock_guard<std::mutex> lock(WorkerMutex());
    piRunning--;
    worker->fEnded = true;
    RunningChanged().notify_all();
}

} // namespace

bool Start(std::function<void()> run, std::function<void()> complete) {
    ClassWorkerThreads& threads = WorkerThreads();
    std::list<StructWorkerThread> ended;
    std::unique_lock<std::mutex> lock(WorkerMutex());
    ended = threads.Take(false);
    piRunning++;
    const auto slot = threads.Add();
    StructWorkerThread* worker = &*slot;
    try {
        // The thread waits for the lock until its slot is filled.
        slot->poThread =
            std::thread([worker, run = std::move(run), complete = std::move(complete)]() mutable {
                run();
                run = nullptr;
                if (QCoreApplication* application = QCoreApplication::instance()) {
                    // The queued call is made under the lock too: its event, made here and
                    // deleted on the UI thread after RunCompletions has taken the lock, is then
                    // ordered as well.
                    std::lock_guard<std::mutex> lock(WorkerMutex());
                    padelCompletions.push_back(std::move(complete));
                    QMetaObject::invokeMethod(
                        application, [] { RunCompletions(); }, Qt::QueuedConnection);
                } else {
                    complete();
                    complete = nullptr;
                }
                WorkerEnded(worker);
            });
    } catch (const std::system_error&) {
        piRunning--;
        threads.Remove(slot);
        lock.unlock();
        ClassWorkerThreads::Join(ended);
        return false;
    }
    lock.unlock();
    ClassWorkerThreads::Join(ended);
    return true;
}

qint32 Running() {
    std::lock_guard<std::mutex> lock(WorkerMutex());
    return piRunning;
}

bool WaitForWorkers(qint32 timeoutMs) {
    std::list<StructWorkerThread> ended;
    bool idle = false;
    {
        std::unique_lock<std::mutex> lock(WorkerMutex());
        idle = RunningChanged().wait_for(lock,
                                         std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                                         [] { return piRunning == 0; });
        ended = WorkerThreads().Take(false);
    }
    ClassWorkerThreads::Join(ended);
    return idle;
}

bool WaitForTransfers(qint32 transferTimeoutMs, qint32 marginMs) {
    const qint64 bound =
        qint64(ModuleNumber::TimeOutInRange(transferTimeoutMs)) + std::max<qint64>(marginMs, 0);
    return WaitForWorkers(
        static_cast<qint32>(std::min<qint64>(bound, std::numeric_limits<qint32>::max())));
}

} // namespace ModuleWorker
