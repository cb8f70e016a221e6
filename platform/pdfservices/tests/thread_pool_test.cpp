// The worker pool: every posted job runs exactly once, also when workers post the next steps of their own
// jobs and sleeping workers are woken only for a queue deeper than the awake ones take; a deep queue
// still spreads over several workers; work one worker keeps up with starts no other and stays on the
// worker that slept last; stop hands back what was left.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "pdfservices/SvsThreadPool.h"

namespace {
struct Step {
    int left;  // further steps of this chain, each posted by the worker that ran the one before; below
               // zero: a job that waits for as many jobs to run at once
};

class CountingPool : public SvsThreadPool {
public:
    explicit CountingPool(int workers) : SvsThreadPool(workers, 0) {}
    ~CountingPool() override { stop(); }
    std::atomic<int> ran{0}, running{0}, mostAtOnce{0}, discarded{0};
    std::atomic<bool> met{false};  // a meeting of jobs took place
    std::mutex m;
    std::condition_variable done;
    std::set<std::thread::id> ranOn;  // the threads jobs ran on, under m

    // Whether every other thread of the process (the pool's workers: the test starts none of its own)
    // sleeps now, as the system says of each, twice over: one taking the pool's lock on its way to sleep
    // sleeps only for that moment.
    static bool othersAsleep() {
        const std::string self = std::to_string(::gettid());
        for (int look = 0; look < 2; ++look) {
            for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
                if (task.path().filename() == self) continue;
                std::ifstream stat(task.path() / "stat");
                std::string line;
                std::getline(stat, line);
                const auto close = line.rfind(')');
                if (!stat || close == std::string::npos || close + 2 >= line.size()) continue;  // ended meanwhile
                if (line[close + 2] != 'S') return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

protected:
    class Worker : public SvsWorkerThread {
    public:
        explicit Worker(CountingPool* p) : SvsWorkerThread(p), owner_(p) {}
        void processJob(uint32_t, uint32_t, void* job) override {
            int now = ++owner_->running;
            for (int seen = owner_->mostAtOnce; now > seen && !owner_->mostAtOnce.compare_exchange_weak(seen, now);) {
            }
            auto* step = static_cast<Step*>(job);
            if (step->left < 0) {
                // A meeting: the job holds its worker until -left jobs run at once (or a while has passed).
                for (int i = 0; i < 20000 && !owner_->met; ++i) {
                    if (owner_->running >= -step->left) owner_->met = true;
                    else std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
                step->left = 0;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            --owner_->running;
            if (step->left-- > 0) {
                owner_->postQueuedCompletionStatus(step, 0);
            } else {
                delete step;
            }
            std::lock_guard<std::mutex> g(owner_->m);
            owner_->ranOn.insert(std::this_thread::get_id());
            ++owner_->ran;
            owner_->done.notify_all();
        }

    private:
        CountingPool* owner_;
    };
    SvsWorkerThread* createWorkerThread() override { return new Worker(this); }
    void discardJob(void* job) override {
        ++discarded;
        delete static_cast<Step*>(job);
    }
};
}  // namespace

TEST(SvsThreadPool, EveryJobAndEveryStepRunsOnceAndADeepQueueSpreads) {
    CountingPool pool(4);
    pool.start();
    const int chains = 30, steps = 10, singles = 200;
    for (int i = 0; i < chains; ++i) ASSERT_TRUE(pool.postQueuedCompletionStatus(new Step{steps - 1}, 0));
    for (int i = 0; i < singles; ++i) ASSERT_TRUE(pool.postQueuedCompletionStatus(new Step{0}, 0));
    const int expected = chains * steps + singles;
    {
        std::unique_lock<std::mutex> l(pool.m);
        ASSERT_TRUE(pool.done.wait_for(l, std::chrono::seconds(30), [&] { return pool.ran == expected; }))
            << pool.ran << " of " << expected << " steps ran: a job was left waiting";
    }
    EXPECT_GE(pool.mostAtOnce.load(), 2) << "a deep queue is worked on by more than one worker";

    // One job at a time: each runs, on whichever worker is awake.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(pool.postQueuedCompletionStatus(new Step{0}, 0));
        std::unique_lock<std::mutex> l(pool.m);
        ASSERT_TRUE(pool.done.wait_for(l, std::chrono::seconds(10), [&] { return pool.ran == expected + i + 1; }));
    }
}

TEST(SvsThreadPool, WorkOneWorkerKeepsUpWithStaysOnOneThread) {
    // A host that hands over one job at a time and waits for it, as a page at a time that one worker keeps
    // up with: no second worker starts, and every job runs on the same thread.
    CountingPool pool(8);
    pool.start();
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(pool.postQueuedCompletionStatus(new Step{0}, 0));
        std::unique_lock<std::mutex> l(pool.m);
        ASSERT_TRUE(pool.done.wait_for(l, std::chrono::seconds(10), [&] { return pool.ran == i + 1; }));
    }
    EXPECT_EQ(pool.startedWorkers(), 1u);
    {
        std::lock_guard<std::mutex> g(pool.m);
        EXPECT_EQ(pool.ranOn.size(), 1u);
    }
    // A deep queue starts the others; afterwards single jobs go to one warm worker again, not round the pool.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(pool.postQueuedCompletionStatus(new Step{0}, 0));
    {
        std::unique_lock<std::mutex> l(pool.m);
        ASSERT_TRUE(pool.done.wait_for(l, std::chrono::seconds(30), [&] { return pool.ran == 70; }));
    }
    EXPECT_GT(pool.startedWorkers(), 1u);
    // The workers of the deep queue go back to sleep first: one still on its way there would take a job as
    // an awake worker, which a loaded machine can make happen more than once. Decided by each thread's
    // state, however long a loaded machine takes; the bound is a safety net.
    for (int i = 0; i < 10000 && !CountingPool::othersAsleep(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(CountingPool::othersAsleep()) << "the workers of the deep queue never went to sleep";
    {
        std::lock_guard<std::mutex> g(pool.m);
        pool.ranOn.clear();
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(pool.postQueuedCompletionStatus(new Step{0}, 0));
        std::unique_lock<std::mutex> l(pool.m);
        ASSERT_TRUE(pool.done.wait_for(l, std::chrono::seconds(10), [&] { return pool.ran == 71 + i; }));
    }
    std::lock_guard<std::mutex> g(pool.m);
    EXPECT_LE(pool.ranOn.size(), 2u) << "single jobs were spread over the sleeping workers";
}

TEST(SvsThreadPool, StopHandsBackWhatWasStillQueued) {
    CountingPool pool(1);
    pool.start();
    for (int i = 0; i < 50; ++i) pool.postQueuedCompletionStatus(new Step{0}, 0);
    pool.stop();
    EXPECT_EQ(pool.ran + pool.discarded, 50);
    Step* late = new Step{0};
    EXPECT_FALSE(pool.postQueuedCompletionStatus(late, 0));
    delete late;
}

TEST(SvsThreadPool, JobsPostedWhileThePoolStopsEachRunOrComeBackOnce) {
    // Hosts that post, waking workers or not, while the pool stops and its workers are being started: each
    // job runs or is handed back once, and a post after the stop is refused.
    for (int round = 0; round < 20; ++round) {
        CountingPool pool(1 + round % 4);
        pool.start();
        std::atomic<int> posted{0}, refused{0};
        std::vector<std::thread> hosts;
        for (int t = 0; t < 2; ++t)
            hosts.emplace_back([&, t] {
                for (int i = 0; i < 100; ++i) {
                    Step* s = new Step{0};
                    ++posted;
                    if (!((i + t) % 2 ? pool.postAndWake(s) : pool.postQueuedCompletionStatus(s, 0))) {
                        ++refused;
                        delete s;
                    }
                }
            });
        std::this_thread::sleep_for(std::chrono::microseconds(100 * round));
        pool.stop();
        for (std::thread& h : hosts) h.join();
        EXPECT_EQ(pool.ran + pool.discarded + refused, posted) << "round " << round;
    }
}

TEST(SvsThreadPool, EveryWorkerStartsAndAStopDuringTheStartReturns) {
    // Workers start one another as jobs queue up: a stop at once after the start waits for those being
    // started and returns.
    for (int round = 0; round < 20; ++round) {
        CountingPool pool(8);
        pool.start();
        pool.postQueuedCompletionStatus(new Step{0}, 0);
        pool.stop();
        EXPECT_EQ(pool.ran + pool.discarded, 1);
    }
    // Eight jobs that each wait for eight at once all end only when every worker has a thread.
    CountingPool pool(8);
    pool.start();
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(pool.postQueuedCompletionStatus(new Step{-8}, 0));
    {
        std::unique_lock<std::mutex> l(pool.m);
        ASSERT_TRUE(pool.done.wait_for(l, std::chrono::seconds(30), [&] { return pool.ran == 8; }));
    }
    EXPECT_EQ(pool.mostAtOnce.load(), 8);
    // Stopped and started again, it works as before.
    pool.stop();
    pool.start();
    ASSERT_TRUE(pool.postQueuedCompletionStatus(new Step{2}, 0));
    std::unique_lock<std::mutex> l(pool.m);
    ASSERT_TRUE(pool.done.wait_for(l, std::chrono::seconds(10), [&] { return pool.ran == 11; }));
}
