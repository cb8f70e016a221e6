// The mutex's contended take and release, and the event and thread of the services library.
#include "talsp/sync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the kernel waits on the lock word itself");

// The word is marked as waited for before the thread sleeps, so the holder's release always wakes one
// sleeper; a woken thread marks it again when it takes it, since others may still sleep.
void TFMutex::lockContended() {
    uint32_t seen = word_.exchange(kWaitedFor, std::memory_order_acquire);
    while (seen != kFree) {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAIT_PRIVATE, kWaitedFor, nullptr, nullptr, 0);
        seen = word_.exchange(kWaitedFor, std::memory_order_acquire);
    }
}

void TFMutex::wakeOne() {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void TFEvent::signal() {
    {
        std::lock_guard<std::mutex> g(m_);
        signalled_ = true;
    }
    cv_.notify_all();
}

void TFEvent::reset() {
    std::lock_guard<std::mutex> g(m_);
    signalled_ = false;
}

void TFEvent::wait() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return signalled_; });
    if (!manual_) signalled_ = false;
}

bool TFEvent::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(m_);
    if (!cv_.wait_for(l, timeout, [this] { return signalled_; })) return false;
    if (!manual_) signalled_ = false;
    return true;
}

bool TFEvent::isSignalled() {
    std::lock_guard<std::mutex> g(m_);
    return signalled_;
}

TFThread::~TFThread() { join(); }

void TFThread::start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { routine(); });
}

void TFThread::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}
