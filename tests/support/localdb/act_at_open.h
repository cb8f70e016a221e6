// Acts just before SQLite's unix files open a name, as another account acting between an engine's look at a
// name and SQLite's open of it would: for tests of what the engine lets SQLite open where others may change
// the folder. Only tests use it; install it in a process of the test's own (a child), which it changes for
// good.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace localdb {

// The nth open SQLite makes of a name ending in suffix runs act first (and every open then goes on as it
// would have). Installed over whatever opens SQLite's unix files now, an engine's own check included, which
// then sees what act left at the name.
struct ActAtOpen {
    static inline std::string suffix;
    static inline int nth = 0;
    static inline int seen = 0;  // opens of such a name so far
    static inline std::function<void()> act;
    static inline sqlite3_syscall_ptr previous = nullptr;

    static int open(const char* path, int flags, int mode) {
        if (std::string_view(path).ends_with(suffix) && ++seen == nth) act();
        return reinterpret_cast<int (*)(const char*, int, int)>(previous)(path, flags, mode);
    }
    static bool install(const std::string& atSuffix, int atNth, std::function<void()> what) {
        suffix = atSuffix;
        nth = atNth;
        seen = 0;
        act = std::move(what);
        sqlite3_vfs* unix = sqlite3_vfs_find("unix");
        if (!unix || unix->iVersion < 3) return false;
        previous = unix->xGetSystemCall(unix, "open");
        return previous && unix->xSetSystemCall(unix, "open", reinterpret_cast<sqlite3_syscall_ptr>(&ActAtOpen::open)) ==
                               SQLITE_OK;
    }
};

} // namespace localdb
