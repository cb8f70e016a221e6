// The worker pool over one queue.
#include "pdfservices/SvsThreadPool.h"

void SvsWorkerThread::routine() {
    void* job = nullptr;
    while (pool_->take(job)) processJob(0, 0, job);
}

SvsThreadPool::SvsThreadPool(int32_t count, int32_t) : count_(count) {}

SvsThreadPool::~SvsThreadPool() { stop(); }

void SvsThreadPool::start() {
    std::lock_guard<std::mutex> g(m_);
    if (running_) return;
    int32_t n = count_;
    if (n <= 0) {
        n = static_cast<int32_t>(std::thread::hardware_concurrency());
        if (n < 2) n = 2;
    }
    stopping_ = false;
    running_ = true;
    for (int32_t i = 0; i < n; ++i) {
        workers_.emplace_back(createWorkerThread());
        SvsWorkerThread* w = workers_.back().get();
        threads_.emplace_back([w] { w->routine(); });
    }
}

void SvsThreadPool::stop() {
    std::deque<void*> left;
    {
        std::lock_guard<std::mutex> g(m_);
        if (!running_) return;
        stopping_ = true;
        left.swap(queue_);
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

bool SvsThreadPool::postQueuedCompletionStatus(void* job, uint32_t) {
    bool wake;
    {
        std::lock_guard<std::mutex> g(m_);
        if (!running_) return false;
        queue_.push_back(job);
        // The poster wakes a worker only when every worker sleeps. Otherwise an awake worker takes the job,
        // and one taking a job wakes the next sleeper while the queue holds more than the awake workers
        // take: the wake-ups (a system call and a processor switch each) are paid by the workers, not by
        // the host thread that commits the pages, and while one worker keeps up the others sleep on.
        wake = sleeping_ > 0 && sleeping_ == workers_.size();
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
    size_t othersAwake = workers_.size() - sleeping_ - 1;
    bool wake = sleeping_ > 0 && queue_.size() > othersAwake;
    l.unlock();
    if (wake) cv_.notify_one();
    return true;
}
