// Counts the system calls a part of a test makes, for tests of what a path costs that decide by counts (which
// the machine's load does not change), never by time. The test program runs itself again under strace, with
// only the current test; in that run (underCount()) the test makes its fixture, then its counted part between
// countFrom() and countTo(), and ends. Only tests use it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace files {

// Whether this run is the one under strace.
inline bool underCount() { return std::getenv("SUITE_COUNTED_RUN") != nullptr; }

// The marks strace shows around the counted part: looks at names no other code looks at.
inline void countFrom() { (void)::access("/.suite-counted-from", F_OK); }
inline void countTo() { (void)::access("/.suite-counted-to", F_OK); }

// Runs the current test again under strace, tracing the calls trace names (strace's -e trace= classes and
// names), and answers how many of each the counted part made (by name; "total" for all), or nullopt when
// strace cannot run here.
inline std::optional<std::map<std::string, long>> countedCalls(const std::string& trace = "%file,%desc") {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char out[] = "/tmp/suite-counted-XXXXXX";
    const int fd = ::mkstemp(out);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    // The leak check at the end stops the process with ptrace, which strace holds: it is left out there.
    const std::string command = "SUITE_COUNTED_RUN=1 ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=" + trace +
                                " -o " + out + " /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=" + test->test_suite_name() + "." + test->name() +
                                " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::map<std::string, long> calls;
    std::ifstream in(out);
    bool counting = false, marked = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("/.suite-counted-from") != std::string::npos) {
            counting = marked = true;
            continue;
        }
        if (line.find("/.suite-counted-to") != std::string::npos) {
            counting = false;
            continue;
        }
        if (!counting || line.find("resumed>") != std::string::npos || line.find("+++") != std::string::npos ||
            line.find("---") != std::string::npos)
            continue;
        // "<pid> name(arguments..." under -f.
        size_t at = line.find(' ');
        at = at == std::string::npos ? 0 : line.find_first_not_of(' ', at);
        const size_t open = line.find('(', at);
        if (open == std::string::npos) continue;
        ++calls[line.substr(at, open - at)];
        ++calls["total"];
    }
    std::remove(out);
    if (status != 0 || !marked) return std::nullopt;
    return calls;
}

// The calls in a count, for a failure's message.
inline std::string shown(const std::map<std::string, long>& calls) {
    std::string out;
    for (const auto& [name, n] : calls) out += " " + name + "=" + std::to_string(n);
    return out;
}

} // namespace files
