// File services shared by the stand-ins: atomic replacement, cross-process locks, private temporary files.
#include "files/files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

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

std::filesystem::path linkTarget(const std::filesystem::path& path) {
    std::filesystem::path p = path;
    // The kernel's own limit on links followed in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n < 0) fail("cannot read the link", p);
        target.resize(static_cast<size_t>(n));
        std::filesystem::path t(target);
        p = t.is_absolute() ? t : p.parent_path() / t;
    }
    errno = ELOOP;
    fail("too many symbolic links at", path);
}

ReplacingWriter::ReplacingWriter(const std::filesystem::path& path, Holds holds) : file_(linkTarget(path)) {
    dir_ = file_.parent_path().empty() ? std::filesystem::path(".") : file_.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    struct stat old {};
    exists_ = ::stat(file_.c_str(), &old) == 0;
    if (exists_ && !S_ISREG(old.st_mode)) {
        errno = EISDIR;
        fail("not a plain file:", file_);
    }
    uid_ = old.st_uid;
    gid_ = old.st_gid;
    // A new file gets its mode at creation (the umask applies); the copy that replaces an existing
    // file stays private until it has the old file's mode, just before the rename.
    const mode_t newMode = exists_ || holds == Holds::Secret ? 0600 : 0644;
    finalMode_ = old.st_mode & 07777;
    if (holds == Holds::Secret) finalMode_ &= ~static_cast<mode_t>(S_IRWXO);
    tmp_ = dir_ / ("." + file_.filename().string() + "." + randomPart() + ".new");
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newMode);
    if (fd_ < 0) fail("cannot create", tmp_);
    // The owner first: changing it clears set-id bits, which the mode then puts back at commit.
    if (exists_ && (uid_ != ::geteuid() || gid_ != ::getegid()) && ::fchown(fd_, uid_, gid_) != 0) {
        // Replacing the file would hand it to this user; the file is left to its owner instead.
        abandon("cannot keep the owner and group of", file_);
    }
}

ReplacingWriter::~ReplacingWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(tmp_.c_str());
    }
}

void ReplacingWriter::abandon(const char* what, const std::filesystem::path& about) {
    int e = errno;
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(tmp_.c_str());
        fd_ = -1;
    }
    errno = e;
    fail(what, about);
}

void ReplacingWriter::write(const void* data, size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        fail("cannot write, the replacement has already ended:", file_);
    }
    if (!writeAll(fd_, static_cast<const char*>(data), size)) abandon("cannot write", tmp_);
}

void ReplacingWriter::writeAt(uint64_t offset, const void* data, size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        fail("cannot write, the replacement has already ended:", file_);
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t w = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            abandon("cannot write", tmp_);
        }
        p += w;
        size -= static_cast<size_t>(w);
        offset += static_cast<uint64_t>(w);
    }
}

void ReplacingWriter::commit() {
    if (fd_ < 0) {
        errno = EBADF;
        fail("cannot replace, the replacement has already ended:", file_);
    }
    if (exists_ && ::fchmod(fd_, finalMode_) != 0) abandon("cannot set the mode of", tmp_);
    // Data that never reached the disk would leave an empty or short file in place after a crash.
    if (::fsync(fd_) != 0) abandon("cannot write", tmp_);
    if (::close(fd_) != 0) {
        fd_ = -1;
        int e = errno;
        ::unlink(tmp_.c_str());
        errno = e;
        fail("cannot write", tmp_);
    }
    fd_ = -1;
    if (::rename(tmp_.c_str(), file_.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp_.c_str());
        errno = e;
        fail("cannot replace", file_);
    }
    // The rename itself must reach the disk for the new file to survive a crash.
    int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void replaceFile(const std::filesystem::path& path, std::string_view content, Holds holds) {
    ReplacingWriter writer(path, holds);
    writer.write(content);
    writer.commit();
}

FileLock::FileLock(const std::filesystem::path& lockedFile, bool exclusive) {
    auto lockPath = linkTarget(lockedFile);
    lockPath += ".lock";
    std::error_code ec;
    if (!lockPath.parent_path().empty()) std::filesystem::create_directories(lockPath.parent_path(), ec);
    // Never through a link: a lock file planted as a link would otherwise create files elsewhere.
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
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

std::filesystem::path userHomeDirectory() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    for (;;) {
        passwd entry {};
        passwd* found = nullptr;
        const int e = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (e == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (e == 0 && found && found->pw_dir && found->pw_dir[0] == '/') return found->pw_dir;
        throw std::system_error(e ? e : ENOENT, std::generic_category(),
                                "HOME is not set and the password database gives no home folder for user " +
                                    std::to_string(::getuid()));
    }
}

std::filesystem::path userDataDirectory() {
    // A relative XDG_DATA_HOME is no folder at all (it would move with the current folder): it is passed over.
    const char* x = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path base =
        x && *x == '/' ? std::filesystem::path(x) : userHomeDirectory() / ".local" / "share";
    const std::filesystem::path dir = base / "talvex";
    // The stores below it are the user's own: made private, so that no other user reads them whatever the
    // folders above allow. One the user made otherwise is left as it is.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno == ENOENT) {
        std::error_code ec;
        std::filesystem::create_directories(base, ec);
        ::mkdir(dir.c_str(), 0700);
    }
    return dir;
}

} // namespace files
