// A locale whose decimal mark is a comma, for the numbers of a process that takes its locale from the
// environment (as a program of windows does): German, made by the system's localedef into a folder of
// the test's own. Shared by the driver's and the gateway's tests.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace commalocale {

// A folder of the process's own (made afresh, so no one else's).
inline const std::filesystem::path& folder() {
    static const std::filesystem::path made = [] {
        std::string name = (std::filesystem::temp_directory_path() / "comma-locale-XXXXXX").string();
        return std::filesystem::path(mkdtemp(name.data()) ? name : std::string());
    }();
    return made;
}

// Puts LC_NUMERIC of the process into the German locale; false (and the locale left as it is) where
// the system cannot make it. The locale is made once a process, and goes when the process ends.
inline bool enter() {
    static const bool made = [] {
        if (folder().empty()) return false;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        const std::string target = (folder() / "de_DE.UTF-8").string();
        const pid_t child = fork();
        if (child == 0) {
            if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0) {
                dup2(quiet, 1);
                dup2(quiet, 2);
            }
            execlp("localedef", "localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    if (!made) return false;
    setenv("LOCPATH", folder().c_str(), 1);
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

// Back to the C locale's numbers.
inline void leave() {
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
}

}  // namespace commalocale
