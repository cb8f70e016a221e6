// The ending signals (SIGTERM, SIGINT, SIGHUP) as events of the program's loop: read from a signalfd
// when they arrive, so a stop takes effect at once, also while a task's program runs and its wait lets
// the loop's events through. Its own file because it is the one place of the foundation that works
// with the loop's objects.
#include "foundation/modMain.h"

#include <csignal>

#include <sys/signalfd.h>
#include <unistd.h>

#include <QtCore/QObject>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

namespace taskhost::modMain {

namespace {

// The signals the live watch reads (none while no watch lives).
sigset_t gWatched;
int gWatches = 0;

class EndingSignalWatch {
 public:
  EndingSignalWatch(const sigset_t& ending, std::function<bool()> close) : close_(std::move(close)) {
    if (gWatches++ == 0) gWatched = ending;
    fd_ = ::signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ >= 0) {
      notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Arrived(); });
    }
    // Inside a tick the request waits for the tick's end; it is asked again shortly.
    again_.setSingleShot(true);
    again_.setInterval(50);
    QObject::connect(&again_, &QTimer::timeout, [this] { Consider(false); });
  }
  ~EndingSignalWatch() {
    if (--gWatches == 0) sigemptyset(&gWatched);
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  void Arrived() {
    signalfd_siginfo info;
    bool any = false;
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) any = true;
    if (any) Consider(true);
  }
  void Consider(bool signalled) {
    if (!TakeStopRequest(signalled)) {
      if (StopRequested) again_.start();
      return;
    }
    // A close the user declined (a request-server conversation runs and they wait for it) drops it.
    if (!close_()) StopRequested = false;
  }

  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer again_;
  std::function<bool()> close_;
};

}  // namespace

bool EndingAsked() {
  if (StopRequested) return true;
  if (gWatches == 0) return false;
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (int s = 1; s < NSIG; ++s)
    if (::sigismember(&gWatched, s) == 1 && ::sigismember(&pending, s) == 1) return true;
  return false;
}

std::shared_ptr<void> WatchEndingSignals(const sigset_t& ending, std::function<bool()> close) {
  return std::make_shared<EndingSignalWatch>(ending, std::move(close));
}

}  // namespace taskhost::modMain
