// Event and thread of the services library.
#include "talsp/sync.h"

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
