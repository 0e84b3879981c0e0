// Tests of the job queue: order, waiting, parallel threads and the end of the queue.
#include "foundation/ClassJobQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// Queues small jobs and checks what they leave behind in captured locals. The jobs run on the
// queue's threads, so the tests read those locals after Wait, or after the block that ends the
// queue. Captured locals must therefore outlive the jobs, and short sleeps keep jobs pending while
// the test thread goes on.
TEST(ClassJobQueueThreadedTest, OneThreadRunsTheJobsInOrderAndWaitSeesThemAll) {
    ClassJobQueue queue(1);
    std::vector<int> order; // written by the one thread only, read after Wait
    for (int i = 0; i < 50; i++) {
        // i is captured by value, since the loop changes it while jobs are still queued.
        queue.Run([&order, i] {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            order.push_back(i);
        });
    }
    queue.Wait();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; i++) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
}

TEST(ClassJobQueueThreadedTest, SeveralThreadsRunAtOnce) {
    ClassJobQueue queue(3);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    for (int i = 0; i < 3; i++) {
        queue.Run([&] {
            const int now = ++running;
            int seen = most.load();
            // Raises most to now unless another job has already stored as much; a failed exchange
            // reloads seen. With now 2 and a 3 stored meanwhile, seen becomes 3 and the loop ends.
            while (seen < now && !most.compare_exchange_weak(seen, now)) {
            }
            // Each job waits (up to 5 s) until all three run.
            for (int wait = 0; wait < 5000 && most.load() < 3; wait++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            --running;
        });
    }
    queue.Wait();
    EXPECT_EQ(most.load(), 3);
}

TEST(ClassJobQueueThreadedTest, TheEndRunsTheQueuedJobsAndFreesTheirCapturesOnTheThreads) {
    std::atomic<int> ran{0};
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> watch = token;
    std::thread::id freedOn;
    {
        ClassJobQueue queue(1);
        for (int i = 0; i < 10; i++) {
            queue.Run([&ran] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ran++;
            });
        }
        struct StructProbe {
            std::shared_ptr<int> pToken;
            std::thread::id* pFreedOn;
            ~StructProbe() {
                if (pToken) {
                    *pFreedOn = std::this_thread::get_id();
                }
            }
        };
        auto probe = std::make_shared<StructProbe>(StructProbe{std::move(token), &freedOn});
        // The test keeps no strong reference of its own, so the token lives as long as the queued
        // job's capture.
        queue.Run([probe = std::move(probe)] {});
    }
    EXPECT_EQ(ran.load(), 10);
    EXPECT_TRUE(watch.expired());
    EXPECT_NE(freedOn, std::this_thread::get_id());
}

TEST(ClassJobQueueThreadedTest, WaitWithoutJobsReturnsAtOnce) {
    ClassJobQueue queue(2);
    queue.Wait();
    SUCCEED();
}
