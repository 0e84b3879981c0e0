// A few threads that run queued jobs off the UI thread.
#include "foundation/ClassJobQueue.h"

ClassJobQueue::ClassJobQueue(int threads) : piThreads(threads < 1 ? 1 : threads) {}

ClassJobQueue::~ClassJobQueue() {
    {
        const std::lock_guard<std::mutex> lock(pMutex);
        pfStop = true;
    }
    pcvJob.notify_all();
    for (std::thread& thread : paoThreads) {
        thread.join();
    }
}

void ClassJobQueue::Run(std::function<void()> job) {
    {
        const std::lock_guard<std::mutex> lock(pMutex);
        padelJobs.push_back(std::move(job));
        // A new thread only while every running one is busy.
        if (static_cast<int>(paoThreads.size()) < piThreads &&
            piBusy + static_cast<int>(padelJobs.size()) > static_cast<int>(paoThreads.size())) {
            paoThreads.emplace_back([this] { Loop(); });
        }
    }
    pcvJob.notify_one();
}

void ClassJobQueue::Wait() {
    std::unique_lock<std::mutex> lock(pMutex);
    pcvIdle.wait(lock, [this] { return padelJobs.empty() && piBusy == 0; });
}

void ClassJobQueue::Loop() {
    std::unique_lock<std::mutex> lock(pMutex);
    for (;;) {
        pcvJob.wait(lock, [this] { return pfStop || !padelJobs.empty(); });
        if (padelJobs.empty()) {
            return; // stopping with nothing left to run
        }
        std::function<void()> job = std::move(padelJobs.front());
        padelJobs.pop_front();
        piBusy++;
        lock.unlock();
        job();
        // The job's captures go with it, off the caller's thread.
        job = nullptr;
        lock.lock();
        piBusy--;
        if (padelJobs.empty() && piBusy == 0) {
            pcvIdle.notify_all();
        }
    }
}
