// The worker pool over one queue.
#include "pdfservices/SvsThreadPool.h"

#include <cstdint>

void SvsWorkerThread::routine() {
    void* job = nullptr;
    while (pool_->take(slot_, job)) processJob(0, 0, job);
}

namespace {
size_t workersFor(int32_t count) {
    if (count <= 0) {
        count = static_cast<int32_t>(std::thread::hardware_concurrency());
        if (count < 2) count = 2;
    }
    return static_cast<size_t>(count);
}
}  // namespace

// The sleepers live as long as the pool: a poster may still signal one after a stop.
SvsThreadPool::SvsThreadPool(int32_t count, int32_t) : size_(workersFor(count)), sleepers_(new Sleeper[size_]) {}

SvsThreadPool::~SvsThreadPool() { stop(); }

void SvsThreadPool::start() {
    {
        std::lock_guard<std::mutex> g(m_);
        if (running_) return;
        const size_t n = size_;
        stopping_ = false;
        for (size_t i = 0; i < n; ++i) {
            workers_.emplace_back(createWorkerThread());
            workers_.back()->slot_ = i;
            sleepers_[i].woken = false;
        }
        idle_.clear();
        idle_.reserve(n);
        threads_.resize(n);
        alive_ = 0;
        launched_ = 1;
        pending_ = 1;
        running_ = true;
    }
    // The caller, the thread that lays out the pages, starts the first worker only. The others start when
    // jobs queue up that the running ones are not free to take, each started by a worker, so that no start
    // costs the caller's time: a thread costs its start, its stack, its first touches of memory and its
    // join, and a host whose pages one worker keeps up with would pay that for workers that never run a job.
    try {
        launch(0);
    } catch (...) {
        {
            std::lock_guard<std::mutex> g(m_);
            running_ = false;
            workers_.clear();
            threads_.clear();
            launched_ = 0;
            pending_ = 0;
        }
        created_.notify_all();
        throw;
    }
}

size_t SvsThreadPool::reserveWorker(size_t deeperThan) {
    // One worker starts at a time: until it runs it is the one to take what is queued, and a short burst
    // of jobs (a host's first pages, while the first worker warms up) is gone before a second would run.
    if (stopping_ || !idle_.empty() || launched_ >= threads_.size() || alive_ < launched_ ||
        queue_.size() <= deeperThan)
        return SIZE_MAX;
    ++pending_;
    return launched_++;
}

void SvsThreadPool::launch(size_t i) {
    if (i == SIZE_MAX) return;
    std::thread t;
    try {
        t = std::thread([this, i] {
            {
                std::lock_guard<std::mutex> g(m_);
                ++alive_;
            }
            workers_[i]->routine();
        });
    } catch (...) {
        // The pool works on with the workers it has and asks for none again (the first worker's failure
        // is the caller's).
        {
            std::lock_guard<std::mutex> g(m_);
            launched_ = threads_.size();
            --pending_;
        }
        created_.notify_all();
        if (i == 0) throw;
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_);
        threads_[i] = std::move(t);
        --pending_;
    }
    created_.notify_all();
}

void SvsThreadPool::stop() {
    std::deque<void*> left;
    {
        std::unique_lock<std::mutex> l(m_);
        if (!running_) return;
        stopping_ = true;
        left.swap(queue_);
        // A thread being created is in threads_ before any is joined; none starts once stopping_ is set.
        created_.wait(l, [this] { return pending_ == 0; });
        if (!running_) return;  // a start that failed on another thread has cleared the pool already
        for (size_t i = 0; i < threads_.size(); ++i) sleepers_[i].woken = true;
        idle_.clear();
    }
    for (size_t i = 0; i < threads_.size(); ++i) sleepers_[i].cv.notify_one();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
    workers_.clear();
    {
        std::lock_guard<std::mutex> g(m_);
        // Jobs a stopping worker re-posted are collected too.
        for (void* j : queue_) left.push_back(j);
        queue_.clear();
        running_ = false;
    }
    for (void* j : left) discardJob(j);
}

bool SvsThreadPool::postQueuedCompletionStatus(void* job, uint32_t) { return post(job, false); }

bool SvsThreadPool::postAndWake(void* job) { return post(job, true); }

size_t SvsThreadPool::wakeLast() {
    if (idle_.empty()) return SIZE_MAX;
    size_t slot = idle_.back();
    idle_.pop_back();
    sleepers_[slot].woken = true;
    return slot;
}

void SvsThreadPool::notify(size_t slot) {
    if (slot != SIZE_MAX) sleepers_[slot].cv.notify_one();
}

bool SvsThreadPool::post(void* job, bool eager) {
    size_t wake = SIZE_MAX, more = SIZE_MAX;
    {
        std::lock_guard<std::mutex> g(m_);
        if (!running_) return false;
        queue_.push_back(job);
        // The poster wakes a worker only when every worker sleeps. Otherwise an awake worker takes the job,
        // and one taking a job wakes the next sleeper (or starts the next worker) while the queue holds more
        // than the awake workers take: the wake-ups and starts (a system call and a processor switch each)
        // are paid by the workers, not by the host thread that commits the pages, and while one worker
        // keeps up the others sleep on.
        if (!idle_.empty() && (eager || idle_.size() == alive_)) wake = wakeLast();
        // Help its poster waits on now gets a worker at once, started if none sleeps.
        else if (eager) more = reserveWorker(0);
    }
    notify(wake);
    launch(more);
    return true;
}

size_t SvsThreadPool::startedWorkers() {
    std::lock_guard<std::mutex> g(m_);
    return launched_;
}

bool SvsThreadPool::isRunning() {
    std::lock_guard<std::mutex> g(m_);
    return running_ && !stopping_;
}

bool SvsThreadPool::take(size_t slot, void*& job) {
    std::unique_lock<std::mutex> l(m_);
    // A woken worker can find the queue empty again (an awake one took the job first): it sleeps again.
    while (!stopping_ && queue_.empty()) {
        Sleeper& me = sleepers_[slot];
        me.woken = false;
        idle_.push_back(slot);
        // A wake-up takes the slot off the idle list; a stop wakes every sleeper and clears the list.
        me.cv.wait(l, [&] { return me.woken || stopping_; });
    }
    if (stopping_) return false;
    job = queue_.front();
    queue_.pop_front();
    size_t othersAwake = alive_ - idle_.size() - 1;
    size_t wake = SIZE_MAX, more = SIZE_MAX;
    // A sleeper is woken for a queue deeper than the other awake workers take next; a new worker starts
    // for any job left queued while none sleeps: the others may be busy with long jobs.
    if (!idle_.empty()) {
        if (queue_.size() > othersAwake) wake = wakeLast();
    } else {
        more = reserveWorker(0);
    }
    l.unlock();
    notify(wake);
    launch(more);
    return true;
}
