// A few threads that run queued jobs off the UI thread: large writes and frees that would stall it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ClassJobQueue {
public:
    // threads run the jobs; they start with the first job.
    explicit ClassJobQueue(int threads);
    // Runs the jobs still queued, then joins the threads.
    ~ClassJobQueue();
    ClassJobQueue(const ClassJobQueue&) = delete;
    ClassJobQueue& operator=(const ClassJobQueue&) = delete;

    // Queues job; it runs on one of the threads, jobs start in the order queued.
    void Run(std::function<void()> job);
    // Waits until every job queued so far has ended.
    void Wait();

private:
    void Loop();

    const int piThreads;
    std::mutex pMutex;
    std::condition_variable pcvJob;
    std::condition_variable pcvIdle;
    std::deque<std::function<void()>> padelJobs;
    int piBusy = 0;
    bool pfStop = false;
    std::vector<std::thread> paoThreads;
};
