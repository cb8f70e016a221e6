// Mutex, guard, event and thread of the services library. The mutex is recursive for its owning thread
// because the builder's lists are walked while the walk's own callbacks lock them again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <thread>

// The owner and its depth are kept beside the lock word: the builder takes these locks several times for
// every line of text, and a nested take by the owner then costs no atomic operation at all. Only the owner
// ever finds its own id in owner_, so a relaxed read of it is enough to tell a nested take.
// The lock itself is one word taken with one compare-and-swap and given back with one exchange; only a
// thread that finds it taken goes to the kernel (it sleeps on the word until the holder's release wakes
// it). The C library's mutex call cost more than the rest of a take together, for a lock that is almost
// never contended. The word stands where that mutex stood, in the class's unchanged size.
class TFMutex {
public:
    explicit TFMutex(bool = false) {}
    void lock() {
        const uintptr_t me = self();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;
            return;
        }
        uint32_t free = kFree;
        if (!word_.compare_exchange_strong(free, kTaken, std::memory_order_acquire, std::memory_order_relaxed))
            lockContended();
        owner_.store(me, std::memory_order_relaxed);
        depth_ = 1;
    }
    void unlock() {
        if (--depth_ != 0) return;
        owner_.store(kNoOwner, std::memory_order_relaxed);
        if (word_.exchange(kFree, std::memory_order_release) == kWaitedFor) wakeOne();
    }
    bool try_lock() {
        const uintptr_t me = self();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;
            return true;
        }
        uint32_t free = kFree;
        if (!word_.compare_exchange_strong(free, kTaken, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        owner_.store(me, std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }

private:
    static constexpr uint32_t kFree = 0, kTaken = 1, kWaitedFor = 2;
    static constexpr uintptr_t kNoOwner = 0;
    // The calling thread's identity, a value no other live thread has and never 0: the thread pointer,
    // read in one instruction where the compiler can, else the thread handle from the C library (a call).
    static uintptr_t self() noexcept {
#if defined(__x86_64__) && defined(__linux__)
        return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
        return static_cast<uintptr_t>(pthread_self());
#endif
    }
    void lockContended();
    void wakeOne();
    std::atomic<uint32_t> word_{kFree};
    unsigned char spare_[sizeof(std::mutex) - sizeof(std::atomic<uint32_t>)] = {};
    std::atomic<uintptr_t> owner_{kNoOwner};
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
