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

#include <exception>
#include <functional>
#include <string>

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

} // namespace files
