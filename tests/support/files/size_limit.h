// A scoped limit on the size of every file this process writes, for tests of what a write does when the
// disk fills: a write past the limit fails (EFBIG) as it would for want of room, in every thread, with no
// mount or privilege needed. Only tests use it; the limit ends with the object.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace files {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Without this the kernel ends the process at the limit instead of failing the write.
        savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*savedSignal_)(int) = SIG_DFL;
};

} // namespace files
