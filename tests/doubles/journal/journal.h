// The journal every double of an outside program keeps: one line per call it receives, appended to the
// file named by DOUBLES_JOURNAL (nothing is kept when the variable is not set), so a test reads back
// exactly which members were called, in which order, with which arguments. Each line is written with one
// append, so doubles in several processes can share the file. Also how a test steers a double: settings
// read from the environment.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace doubles {

inline void journal(const std::string& line) {
    const char* path = std::getenv("DOUBLES_JOURNAL");
    if (!path || !*path) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

// The setting a double reads from its environment (how a test tells it to behave), or the fallback.
inline std::string setting(const char* name, const std::string& fallback = {}) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : fallback;
}

// True when the test asked the double to fail this member (a list of names separated by blanks).
inline bool failing(const char* variable, const std::string& member) {
    std::istringstream names(setting(variable));
    std::string name;
    while (names >> name)
        if (name == member) return true;
    return false;
}

} // namespace doubles
