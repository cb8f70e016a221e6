// Runs a piece of a test in a child process as another account, for tests of what a write does where other
// users write too (a shared folder, a colleague's file, a link another account planted). Only root may
// change its account: run as anyone else, the child keeps this process's, and tests that need a second
// account skip. Only tests use it.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <new>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace files {

// Runs what in a child process (a fork of this one), for what another process sees of the files (what was
// committed, what a lock lets through), after become() has made the child what the test needs (answering false
// when it cannot). Answers the text what returned ("child failed: ..." when it threw), "killed" when the child
// ended by a signal, or notStarted when it could not start or become what it should.
inline std::string runInChild(const std::function<std::string()>& what, const std::function<bool()>& become = {},
                              const std::string& notStarted = "the child could not start") {
    int out[2];
    if (::pipe(out) != 0) return notStarted + ": no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return notStarted + ": no process";
    if (pid == 0) {
        ::close(out[0]);
        if (become && !become()) _exit(3);
        std::string said;
        try {
            said = what();
        } catch (const std::exception& e) {
            said = std::string("child failed: ") + e.what();
        }
        if (::write(out[1], said.data(), said.size()) < 0) _exit(4);
        _exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return "killed";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return notStarted;
    return said;
}

// Runs what in a child process as the account uid (its group of the same number, and extraGroup besides).
// Answers as runInChild does.
inline std::string runAsAccount(uid_t uid, gid_t extraGroup, const std::function<std::string()>& what) {
    return runInChild(
        what,
        [&] {
            if (::geteuid() != 0 || uid == 0) return true;
            const gid_t groups[] = {extraGroup};
            return ::setgroups(1, groups) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
        },
        "the child could not start as account " + std::to_string(uid));
}

// Runs what as the account (as runAsAccount does) and answers what the file services said: "" when it did not
// throw, their message when it did, "killed" when the child was killed.
inline std::string saidAsAccount(uid_t uid, gid_t extraGroup, const std::function<void()>& what) {
    return runAsAccount(uid, extraGroup, [&]() -> std::string {
        try {
            what();
        } catch (const std::system_error& e) {
            return e.what();
        }
        return "";
    });
}

// A process of its own that exchanges two names (renameat2, RENAME_EXCHANGE) again and again, as another
// process acting between a look and an act would: as the account uid (and extraGroup) where one is given and
// this process may change its account, else as this process's. It runs until exchanges() is called (or, where
// a deadline is given, until then too), so that a test decides by how often both sides acted rather than by how
// long: made() tells, in this process and in its children, how many exchanges it has made so far. It is
// started first, by itself (a fork while another thread runs can inherit a lock held in that thread);
// exchanges() stops it, waits for it and answers how many exchanges it made (0 when they failed).
class NameExchanger {
public:
    NameExchanger(const std::filesystem::path& a, const std::filesystem::path& b, uid_t uid = 0, gid_t extraGroup = 0)
        : NameExchanger(a, b, std::chrono::steady_clock::time_point::max(), uid, extraGroup) {}
    NameExchanger(const std::filesystem::path& a, const std::filesystem::path& b,
                  std::chrono::steady_clock::time_point until, uid_t uid = 0, gid_t extraGroup = 0) {
        void* shared = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) return;
        shared_ = new (shared) Shared;
        pid_ = ::fork();
        if (pid_ != 0) return;
        if (uid != 0 && ::geteuid() == 0) {
            const gid_t groups[] = {extraGroup};
            if (::setgroups(1, groups) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) _exit(3);
        }
        while (!shared_->stop.load() && std::chrono::steady_clock::now() < until) {
            if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
                shared_->failed.store(true);
                _exit(4);
            }
            shared_->made.fetch_add(1);
        }
        _exit(0);
    }
    ~NameExchanger() {
        exchanges();
        if (shared_) ::munmap(shared_, sizeof(Shared));
    }
    NameExchanger(const NameExchanger&) = delete;
    NameExchanger& operator=(const NameExchanger&) = delete;

    // How many exchanges it has made so far (it goes on); -1 once one failed.
    long made() const {
        if (!shared_) return -1;
        return shared_->failed.load() ? -1 : shared_->made.load();
    }

    long exchanges() {
        if (pid_ > 0) {
            shared_->stop.store(true);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            made_ = shared_->failed.load() ? 0 : shared_->made.load();
        }
        return made_;
    }

private:
    // Lock-free atomics in memory both processes map: the count and the stop are seen across the fork.
    struct Shared {
        std::atomic<long> made{0};
        std::atomic<bool> stop{false};
        std::atomic<bool> failed{false};
    };
    static_assert(std::atomic<long>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
    Shared* shared_ = nullptr;
    pid_t pid_ = -1;
    long made_ = 0;
};

// Runs round again and again until enough() says both sides have acted often enough, or a generous number of
// rounds has gone by (a safety net for a machine that never schedules one side: the test's counts then tell).
inline void untilEnough(const std::function<void()>& round, const std::function<bool()>& enough,
                        long mostRounds = 2'000'000) {
    for (long i = 0; i < mostRounds && !enough(); ++i) round();
}

} // namespace files
