// What may stand at a name a reader is given instead of the file it expects, for tests of readers of named
// files: a pipe (an open waits for a writer), a device that never ends, a socket, a folder, a file far larger
// than anything the reader may take (sparse: it costs no disk), and a link another account made in a folder
// everyone may write. A reader must refuse each at once; runBounded shows one that waits instead of failing
// the whole test program by hanging. Only tests use it.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace files {

// Runs what in a child and answers its exit status, or -1 when it is still running after 30 seconds (it
// waits on something: a refusal takes a moment, however loaded the machine), -2 when it ended by a signal.
inline int runBounded(const std::function<int()>& what) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(what());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// A folder holding each odd kind under a name with the reader's suffix, made afresh and removed with the object.
class OddFiles {
public:
    // huge: the size of the large file; private: what this user's private file (the link's target) holds.
    OddFiles(std::filesystem::path dir, const std::string& suffix, uintmax_t huge, const std::string& privateBytes)
        : dir_(std::move(dir)) {
        namespace fs = std::filesystem;
        fs::remove_all(dir_);
        fs::create_directories(dir_ / ("folder" + suffix));
        ::mkfifo((dir_ / ("pipe" + suffix)).c_str(), 0666);
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (dir_ / ("socket" + suffix)).c_str());
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) error_ = "no socket";
        { std::ofstream(dir_ / ("huge" + suffix), std::ios::binary); }
        fs::resize_file(dir_ / ("huge" + suffix), huge);
        { std::ofstream(dir_ / ("private" + suffix), std::ios::binary) << privateBytes; }
        ::chmod((dir_ / ("private" + suffix)).c_str(), 0600);
        // Another account's link (possible only as root) in a sticky folder everyone may write.
        fs::create_directories(dir_ / "shared");
        ::chmod((dir_ / "shared").c_str(), 01777);
        fs::create_symlink(dir_ / ("private" + suffix), planted_ = dir_ / "shared" / ("planted" + suffix));
        if (::geteuid() == 0 && ::lchown(planted_.c_str(), 46104, 46104) != 0) error_ = "no other account's link";
        kinds_ = {(dir_ / ("pipe" + suffix)).string(), "/dev/zero", (dir_ / ("socket" + suffix)).string(),
                  (dir_ / ("folder" + suffix)).string()};
        huge_ = (dir_ / ("huge" + suffix)).string();
    }
    ~OddFiles() {
        ::close(socket_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    OddFiles(const OddFiles&) = delete;
    OddFiles& operator=(const OddFiles&) = delete;

    // What could not be laid out (empty when all is there).
    const std::string& error() const { return error_; }
    // The names that lead to no regular file: a pipe, a device, a socket, a folder.
    const std::vector<std::string>& notFiles() const { return kinds_; }
    const std::string& huge() const { return huge_; }
    std::string privateFile(const std::string& suffix) const { return (dir_ / ("private" + suffix)).string(); }
    // The link to the private file, another account's where this test runs as root (else the user's own).
    std::string planted() const { return planted_.string(); }
    static bool otherAccount() { return ::geteuid() == 0; }

private:
    std::filesystem::path dir_, planted_;
    int socket_ = -1;
    std::string error_, huge_;
    std::vector<std::string> kinds_;
};

}  // namespace files
