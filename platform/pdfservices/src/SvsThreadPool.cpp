// The worker pool over one queue.
#include "pdfservices/SvsThreadPool.h"

#include <algorithm>

void SvsWorkerThread::routine() {
    void* job = nullptr;
    while (pool_->take(job)) processJob(0, 0, job);
}

SvsThreadPool::SvsThreadPool(int32_t count, int32_t) : count_(count) {}

SvsThreadPool::~SvsThreadPool() { stop(); }

void SvsThreadPool::start() {
    size_t n;
    {
        std::lock_guard<std::mutex> g(m_);
        if (running_) return;
        int32_t count = count_;
        if (count <= 0) {
            count = static_cast<int32_t>(std::thread::hardware_concurrency());
            if (count < 2) count = 2;
        }
        n = static_cast<size_t>(count);
        stopping_ = false;
        for (size_t i = 0; i < n; ++i) workers_.emplace_back(createWorkerThread());
        threads_.resize(n);
        alive_ = 0;
        pending_ = n;
        running_ = true;
    }
    // Starting a thread costs a fraction of a millisecond, and the caller is the thread that lays out the
    // pages: it starts the first worker only, and the workers start the others, two each, before they take
    // jobs. Until all run, the jobs go to those that do.
    try {
        launch(0);
    } catch (...) {
        {
            std::lock_guard<std::mutex> g(m_);
            running_ = false;
            workers_.clear();
            threads_.clear();
            pending_ = 0;
        }
        throw;
    }
}

void SvsThreadPool::launch(size_t i) {
    const size_t n = threads_.size();
    std::thread t;
    try {
        t = std::thread([this, i, n] {
            for (size_t child : {2 * i + 1, 2 * i + 2})
                if (child < n) launch(child);
            {
                std::lock_guard<std::mutex> g(m_);
                ++alive_;
            }
            workers_[i]->routine();
        });
    } catch (...) {
        // Its workers, and those it would have started, run without a thread: the pool works on with
        // the others (the first worker's failure is the caller's).
        size_t given = 0;
        for (size_t first = i, count = 1; first < n; first = 2 * first + 1, count *= 2)
            given += std::min(count, n - first);
        {
            std::lock_guard<std::mutex> g(m_);
            pending_ -= given;
        }
        launched_.notify_all();
        if (i == 0) throw;
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_);
        threads_[i] = std::move(t);
        --pending_;
    }
    launched_.notify_all();
}

void SvsThreadPool::stop() {
    std::deque<void*> left;
    {
        std::unique_lock<std::mutex> l(m_);
        if (!running_) return;
        stopping_ = true;
        left.swap(queue_);
        // Every thread is started (or given up) before any is joined: a starting worker starts others.
        launched_.wait(l, [this] { return pending_ == 0; });
        if (!running_) return;  // a start that failed on another thread has cleared the pool already
    }
    cv_.notify_all();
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

bool SvsThreadPool::post(void* job, bool eager) {
    bool wake;
    {
        std::lock_guard<std::mutex> g(m_);
        if (!running_) return false;
        queue_.push_back(job);
        // The poster wakes a worker only when every worker sleeps. Otherwise an awake worker takes the job,
        // and one taking a job wakes the next sleeper while the queue holds more than the awake workers
        // take: the wake-ups (a system call and a processor switch each) are paid by the workers, not by
        // the host thread that commits the pages, and while one worker keeps up the others sleep on.
        wake = sleeping_ > 0 && (eager || sleeping_ == alive_);
    }
    if (wake) cv_.notify_one();
    return true;
}

bool SvsThreadPool::isRunning() {
    std::lock_guard<std::mutex> g(m_);
    return running_ && !stopping_;
}

bool SvsThreadPool::take(void*& job) {
    std::unique_lock<std::mutex> l(m_);
    if (!stopping_ && queue_.empty()) {
        ++sleeping_;
        cv_.wait(l, [this] { return stopping_ || !queue_.empty(); });
        --sleeping_;
    }
    if (stopping_) return false;
    job = queue_.front();
    queue_.pop_front();
    size_t othersAwake = alive_ - sleeping_ - 1;
    bool wake = sleeping_ > 0 && queue_.size() > othersAwake;
    l.unlock();
    if (wake) cv_.notify_one();
    return true;
}
