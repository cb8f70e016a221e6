// The worker pool: one queue, any number of workers, each posted job reaches exactly one worker. stop()
// waits for the running jobs; jobs still queued are handed to discardJob so their owner can fail them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SvsThreadPool;

class SvsWorkerThread {
public:
    explicit SvsWorkerThread(SvsThreadPool* pool) : pool_(pool) {}
    virtual ~SvsWorkerThread() = default;
    // The loop: takes values from the pool's queue until the pool stops.
    virtual void routine();
    virtual void processJob(uint32_t bytes, uint32_t key, void* job) = 0;
    SvsThreadPool* pool() const { return pool_; }

private:
    SvsThreadPool* pool_;
};

class SvsThreadPool {
public:
    // count 0: one worker per processor, at least two.
    SvsThreadPool(int32_t count, int32_t);
    virtual ~SvsThreadPool();
    void start();
    void stop();
    // False when the pool is not running (the job was not queued).
    bool postQueuedCompletionStatus(void* job, uint32_t bytes);
    // As postQueuedCompletionStatus, but wakes a sleeping worker whenever there is one: for a job the
    // poster is waiting on now (help with its own work), which the usual wake-up, passed on by awake
    // workers as they take jobs, would leave queued while the poster is the only worker awake.
    bool postAndWake(void* job);
    size_t workerCount() const { return workers_.size(); }
    bool isRunning();

protected:
    virtual SvsWorkerThread* createWorkerThread() = 0;
    virtual void discardJob(void*) {}

private:
    friend class SvsWorkerThread;
    bool post(void* job, bool eager);
    // Blocks for the next job; false when the pool stops.
    bool take(void*& job);
    // Starts worker i's thread, which starts those of workers 2i+1 and 2i+2 before it takes jobs.
    void launch(size_t i);
    int32_t count_;
    std::mutex m_;
    std::condition_variable cv_;
    std::condition_variable launched_;
    std::deque<void*> queue_;
    size_t sleeping_ = 0;  // workers waiting for a job
    size_t alive_ = 0;     // workers whose thread has started
    size_t pending_ = 0;   // workers whose thread is neither started nor given up
    bool running_ = false;
    bool stopping_ = false;
    std::vector<std::unique_ptr<SvsWorkerThread>> workers_;
    std::vector<std::thread> threads_;
};
