// A sync that fails on demand, for tests of what a write does when its data cannot reach the disk: a
// delayed-allocation or network file system reports a full disk or an I/O error only then, after every write
// succeeded. Include it in exactly one source file of a test program: it defines the program's fsync, which
// every fsync of the program (its libraries' too) then calls, and which goes on to the system's unless a
// FailingSync picks the descriptor. Only tests use it.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace files {

class FailingSync {
public:
    // While the object lives, an fsync of a descriptor that `fails` picks fails with `error`.
    explicit FailingSync(std::function<bool(int fd)> fails, int error = EIO) : fails_(std::move(fails)), error_(error) {
        current() = this;
    }
    ~FailingSync() { current() = nullptr; }
    FailingSync(const FailingSync&) = delete;
    FailingSync& operator=(const FailingSync&) = delete;

    // The name a descriptor's file has ("<folder>/#<number> (deleted)" for a file that has none yet).
    static std::string nameOf(int fd) {
        char name[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name);
        return n > 0 ? std::string(name, static_cast<size_t>(n)) : std::string();
    }
    // How many syncs it failed.
    int failed() const { return failed_; }

    static int sync(int fd) {
        if (FailingSync* f = current(); f && f->fails_(fd)) {
            ++f->failed_;
            errno = f->error_;
            return -1;
        }
        using Fsync = int (*)(int);
        static const auto system = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
        return system(fd);
    }

private:
    static FailingSync*& current() {
        static FailingSync* armed = nullptr;
        return armed;
    }
    std::function<bool(int)> fails_;
    int error_;
    int failed_ = 0;
};

} // namespace files

extern "C" int fsync(int fd) { return files::FailingSync::sync(fd); }
