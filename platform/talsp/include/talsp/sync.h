// Mutex, guard, event and thread of the services library. The mutex is recursive for its owning thread
// because the builder's lists are walked while the walk's own callbacks lock them again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class TFMutex {
public:
    explicit TFMutex(bool = false) {}
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool try_lock() { return m_.try_lock(); }

private:
    std::recursive_mutex m_;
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
