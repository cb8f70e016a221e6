// The worker pool: one queue, any number of workers, each posted job reaches exactly one worker. Workers
// start as work queues up, and the one woken for a job is the one that fell asleep last. stop() waits for
// the running jobs; jobs still queued are handed to discardJob so their owner can fail them.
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
    friend class SvsThreadPool;
    SvsThreadPool* pool_;
    size_t slot_ = 0;  // the worker's place in its pool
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
    // Workers whose thread was started (or asked for) so far: the first starts with the pool, the others
    // as jobs queue up that the running ones are not free to take.
    size_t startedWorkers();
    bool isRunning();

protected:
    virtual SvsWorkerThread* createWorkerThread() = 0;
    virtual void discardJob(void*) {}

private:
    friend class SvsWorkerThread;
    bool post(void* job, bool eager);
    // Blocks worker slot for the next job; false when the pool stops.
    bool take(size_t slot, void*& job);
    // Wakes the worker that fell asleep last, if any sleeps; under m_. The one to notify, or npos.
    size_t wakeLast();
    void notify(size_t slot);
    // Under m_: the slot of the next worker to start when more jobs are queued than deeperThan, no worker
    // sleeps or is starting and not all have started (it then counts as pending); else npos.
    size_t reserveWorker(size_t deeperThan);
    // Starts worker i's thread (npos: none).
    void launch(size_t i);
    // The number of workers, fixed when the pool is made: the sleepers are made for that many, and a count
    // asked of the system again at a start could differ (processors taken on or off line).
    const size_t size_;
    std::mutex m_;
    // Each worker sleeps on a signal of its own, and the one woken is the one that fell asleep last: with
    // little to do one worker takes the jobs while it is still warm (its stack, its caches, its allocator's
    // arena and deflate state), and the others sleep on without being woken in turn.
    struct Sleeper {
        std::condition_variable cv;
        bool woken = false;
    };
    std::unique_ptr<Sleeper[]> sleepers_;
    // The sleeping workers not yet woken, the last to fall asleep at the end (its size is their number).
    std::vector<size_t> idle_;
    std::condition_variable created_;
    std::deque<void*> queue_;
    size_t alive_ = 0;     // workers whose thread has started
    size_t launched_ = 0;  // workers whose thread was asked for: the first launched_ slots
    size_t pending_ = 0;   // workers whose thread is being created
    bool running_ = false;
    bool stopping_ = false;
    std::vector<std::unique_ptr<SvsWorkerThread>> workers_;
    std::vector<std::thread> threads_;
};
