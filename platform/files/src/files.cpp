// File services shared by the stand-ins: atomic replacement, cross-process locks, private temporary files.
#include "files/files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace files {

namespace {
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& p) {
    throw std::system_error(errno, std::generic_category(), what + " " + p.string());
}

bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

std::string randomPart() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(10, 'x');
    for (auto& c : s) c = digits[rng() % 36];
    return s;
}
} // namespace

std::optional<std::string> readFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        fail("cannot open", path);
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            errno = e;
            fail("cannot read", path);
        }
        if (r == 0) break;
        out.append(buf, static_cast<size_t>(r));
    }
    ::close(fd);
    return out;
}

void replaceFile(const std::filesystem::path& path, std::string_view content, mode_t mode) {
    auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    auto tmp = dir / ("." + path.filename().string() + "." + randomPart() + ".new");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) fail("cannot create", tmp);
    if (!writeAll(fd, content.data(), content.size()) || ::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        errno = e;
        fail("cannot write", tmp);
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
        fail("cannot replace", path);
    }
    // The rename itself must reach the disk for the new file to survive a crash.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

FileLock::FileLock(const std::filesystem::path& lockedFile, bool exclusive) {
    auto lockPath = lockedFile;
    lockPath += ".lock";
    std::error_code ec;
    if (!lockPath.parent_path().empty()) std::filesystem::create_directories(lockPath.parent_path(), ec);
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) fail("cannot open lock", lockPath);
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno == EINTR) continue;
        int e = errno;
        ::close(fd_);
        errno = e;
        fail("cannot lock", lockPath);
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_); // closing releases the lock
}

std::filesystem::path tempDirectory() {
    const char* t = std::getenv("TMPDIR");
    if (t && *t) return t;
    return "/tmp";
}

std::filesystem::path makePrivateTempFile(const std::filesystem::path& dir, std::string_view prefix,
                                          std::string_view suffix) {
    auto base = dir.empty() ? tempDirectory() : dir;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto p = base / (std::string(prefix) + randomPart() + std::string(suffix));
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return p;
        }
        if (errno != EEXIST) fail("cannot create temporary file in", base);
    }
    errno = EEXIST;
    fail("cannot create temporary file in", base);
}

std::filesystem::path userDataDirectory() {
    const char* x = std::getenv("XDG_DATA_HOME");
    if (x && *x) return std::filesystem::path(x) / "talvex";
    const char* h = std::getenv("HOME");
    return std::filesystem::path(h && *h ? h : "/tmp") / ".local/share/talvex";
}

} // namespace files
