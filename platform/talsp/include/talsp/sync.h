// Mutex, guard, event and thread of the services library. The mutex is recursive for its owning thread
// because the builder's lists are walked while the walk's own callbacks lock them again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// The owner and its depth are kept beside a plain mutex: the builder takes these locks several times for
// every line of text, and a nested take by the owner then costs no atomic operation at all. Only the owner
// ever finds its own id in owner_, so a relaxed read of it is enough to tell a nested take.
class TFMutex {
public:
    explicit TFMutex(bool = false) {}
    void lock() {
        const std::thread::id me = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;
            return;
        }
        m_.lock();
        owner_.store(me, std::memory_order_relaxed);
        depth_ = 1;
    }
    void unlock() {
        if (--depth_ != 0) return;
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        m_.unlock();
    }
    bool try_lock() {
        const std::thread::id me = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;
            return true;
        }
        if (!m_.try_lock()) return false;
        owner_.store(me, std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }

private:
    std::mutex m_;
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0;
};

class TFGuard {
public:
    explicit TFGuard(TFMutex& m) : m_(m) { m_.lock(); }
    ~TFGuard() { m_.unlock(); }
    TFGuard(const TFGuard&) = delete;
    TFGuard& operator=(const TFGuard&) = delete;

private:
    TFMutex& m_;
};

// An event as the builder uses it: manual reset stays signalled until reset; auto reset releases one wait.
class TFEvent {
public:
    TFEvent(bool manualReset = true, bool initial = false) : manual_(manualReset), signalled_(initial) {}
    void signal();
    void reset();
    void wait();
    // False when the time ran out first.
    bool waitFor(std::chrono::milliseconds timeout);
    bool isSignalled();

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool manual_;
    bool signalled_;
};

// A thread object whose routine is a virtual member; join happens in stop() or the destructor.
class TFThread {
public:
    virtual ~TFThread();
    void start();
    void join();
    bool isRunning() const { return thread_.joinable(); }

protected:
    virtual void routine() = 0;

private:
    std::thread thread_;
};
