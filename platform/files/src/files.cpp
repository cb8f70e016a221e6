// File services shared by the stand-ins: atomic replacement, cross-process locks, private temporary files.
#include "files/files.h"
#include "files/access_list.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <deque>
#include <unordered_set>
#include <map>
#include <memory>
#include <mutex>
#include <dirent.h>
#include <utility>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

namespace detail {

// A descriptor closed at the end of its scope.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& o) noexcept {
        if (this != &o) reset(std::exchange(o.fd_, -1));
        return *this;
    }
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Where a walk ended: the folder the last name lies in, and that name.
struct Place {
    Descriptor dir;             // the folder (opened for reaching only); none when a folder on the way is missing
    Descriptor entry;           // what lies at the name (opened for reaching only, never a link), when something does
    std::string name;           // the last name
    std::filesystem::path path; // the folders walked, then the name
    bool exists = false;
    struct stat st {};          // what lies at the name, as its descriptor says
    int links = 0;              // the links the walk followed on its way
};

} // namespace detail

namespace {

using detail::Descriptor;
using detail::Place;

// The system's limit on one name in a folder.
constexpr size_t kNameMax = 255;
// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

[[noreturn]] void failWith(int error, const std::string& text) { throw Refused(error, std::generic_category(), text); }

// What a walk does at a folder missing on the way.
enum class Missing {
    Fail,  // an output's folder must be there
    Make,  // a store's folders are made
    Named, // the rest is taken as named (no link can lie below a missing folder)
};

// The names of a path, in order; "a/b/" ends with "." (it names the folder itself).
std::deque<std::string> namesOf(const std::string& text) {
    std::deque<std::string> names;
    size_t at = 0;
    while (at < text.size()) {
        size_t slash = text.find('/', at);
        if (slash == std::string::npos) slash = text.size();
        if (slash > at) names.push_back(text.substr(at, slash - at));
        at = slash + 1;
    }
    if (!text.empty() && text.back() == '/') names.push_back(".");
    return names;
}

Descriptor reachFolder(int at, const char* name, const std::filesystem::path& shown) {
    const int fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail("cannot reach the folder", shown);
    return Descriptor(fd);
}

// What a link says, read from the link's own descriptor: the link whose owner was checked is the one read.
std::string readLink(int link, off_t size, const std::filesystem::path& shown) {
    // The system's own links (a process's descriptors) say they are empty.
    std::string text(static_cast<size_t>(size > 0 ? size : 255) + 1, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(link, "", text.data(), text.size());
        if (n < 0) fail("cannot read the link", shown);
        if (static_cast<size_t>(n) < text.size()) {
            text.resize(static_cast<size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// Whether others may put, rename or remove entries in a folder: its group or everyone may write it.
bool othersMayWrite(const struct stat& folder) { return folder.st_mode & (S_IWGRP | S_IWOTH); }

// The rule for links (files.h): followed only where no one but this user or the administrator can put
// another link in its place. A folder's owner may rename its entries at will (a folder put where a team's
// folder was is its maker's), and where others may write and the folder is not sticky, so may they; in a
// sticky folder the system lets only an entry's owner and the folder's rename it.
void mayFollow(int dir, const struct stat& link, const std::filesystem::path& shown) {
    struct stat folder {};
    if (::fstat(dir, &folder) != 0) fail("cannot read the folder of", shown);
    const uid_t me = ::geteuid();
    const auto refuse = [&](const std::string& why) { failWith(EACCES, "refusing to follow " + shown.string() + ": " + why); };
    if (folder.st_uid != me && folder.st_uid != 0)
        refuse("a symbolic link in a folder another user (" + std::to_string(folder.st_uid) +
               ") owns, who may put any link in its place");
    if (!othersMayWrite(folder)) return;
    if (!(folder.st_mode & S_ISVTX))
        refuse("a symbolic link in a folder where others may rename entries (its group or everyone may write it, "
               "and it is not sticky)");
    if (link.st_uid == me || link.st_uid == folder.st_uid) return;
    refuse("a symbolic link another user (" + std::to_string(link.st_uid) + ") made in a folder others may write");
}

std::filesystem::path parentOf(const std::filesystem::path& walked) {
    if (walked.empty() || walked.filename() == "..") return walked / "..";
    return walked == "/" ? walked : walked.parent_path();
}

// Walks a path name by name from the root or the current folder, following links by the rule, up to the
// folder its last name lies in. Each name is opened once, without following it, and everything about it (a
// link's owner and what it says, a folder to enter) is taken from that descriptor; each folder is reached
// from the one before it. A name exchanged meanwhile cannot lead the walk anywhere that was not checked.
Place walkNames(const std::filesystem::path& given, Missing missing, bool followLast) {
    const std::string text = given.string();
    if (text.empty()) failWith(ENOENT, "no file name given");
    // The system reads a name only up to a NUL: one holding it would open another file than the one named.
    if (text.find('\0') != std::string::npos)
        failWith(EINVAL, "cannot reach " + text.substr(0, text.find('\0')) + "...: a file name holds no NUL character");
    std::deque<std::string> pending = namesOf(text);
    const bool absolute = text.front() == '/';
    Place at;
    at.dir = reachFolder(AT_FDCWD, absolute ? "/" : ".", absolute ? "/" : ".");
    std::filesystem::path walked = absolute ? "/" : "";
    int& links = at.links;
    int made = 0;
    // The folders the walk went down from, in order (device and inode): ".." must lead back to the one it came
    // from. A folder another account may move (one of his, or one in a folder others may write) can be moved
    // elsewhere while it is walked, and its ".." would then lead where that account chose.
    std::vector<std::pair<dev_t, ino_t>> above;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        const bool last = pending.empty();
        const std::filesystem::path here = walked / part;
        if (part == "." || part == "..") {
            if (last) failWith(EISDIR, (part == "." ? walked : parentOf(walked)).string() + " is a folder");
            if (part == "..") {
                at.dir = reachFolder(at.dir.get(), "..", here);
                walked = parentOf(walked);
                if (!above.empty()) {
                    struct stat up {};
                    if (::fstat(at.dir.get(), &up) != 0) fail("cannot reach", here);
                    if (std::pair{up.st_dev, up.st_ino} != above.back())
                        failWith(EAGAIN, "cannot walk " + text + ": a folder on the way was moved while it was "
                                                                 "walked, and \"..\" no longer leads back");
                    above.pop_back();
                }
            }
            continue;
        }
        Descriptor entry(::openat(at.dir.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.get() < 0) {
            if (errno != ENOENT) fail("cannot reach", here);
            if (last) {
                at.name = part;
                at.path = here;
                return at;
            }
            if (missing == Missing::Named) {
                std::filesystem::path rest = here;
                for (const auto& p : pending) rest /= p;
                at.dir.reset();
                at.name = rest.filename().string();
                at.path = rest;
                return at;
            }
            if (missing == Missing::Fail) failWith(ENOENT, "there is no folder " + here.string());
            if ((::mkdirat(at.dir.get(), part.c_str(), 0777) != 0 && errno != EEXIST) || ++made > 1000)
                fail("cannot make the folder", here);
            pending.push_front(part); // reached again, now that it is there
            continue;
        }
        struct stat st {};
        if (::fstat(entry.get(), &st) != 0) fail("cannot reach", here);
        if (S_ISLNK(st.st_mode) && (followLast || !last)) {
            if (++links > kMaxLinks) failWith(ELOOP, "too many symbolic links at " + text);
            mayFollow(at.dir.get(), st, here);
            const std::string target = readLink(entry.get(), st.st_size, here);
            if (target.empty()) failWith(ENOENT, "the symbolic link " + here.string() + " is empty");
            const std::deque<std::string> names = namesOf(target);
            pending.insert(pending.begin(), names.begin(), names.end());
            if (target.front() == '/') {
                at.dir = reachFolder(AT_FDCWD, "/", "/");
                walked = "/";
                above.clear();
            }
            continue;
        }
        if (last) {
            at.entry = std::move(entry);
            at.name = part;
            at.path = here;
            at.exists = true;
            at.st = st;
            return at;
        }
        if (!S_ISDIR(st.st_mode)) failWith(ENOTDIR, here.string() + " is not a folder");
        struct stat from {};
        if (::fstat(at.dir.get(), &from) != 0) fail("cannot reach", walked);
        above.emplace_back(from.st_dev, from.st_ino);
        at.dir = std::move(entry);
        walked = here;
    }
    failWith(EISDIR, text + " is a folder");
}

// The stop a test armed (pauseForTestsAt): which one (kNoPause when none), and at which path (under the mutex).
// Checked on every walk, so only the flag is read there until a test arms it.
constexpr int kNoPause = -1;
std::atomic<int> pauseArmed{kNoPause};
std::mutex pauseMutex;
std::filesystem::path pausePath;

// Stops this process (files.h) where a test armed a stop at the path, once.
void pauseForTests(TestPause where, const std::filesystem::path& path) {
    if (pauseArmed.load(std::memory_order_acquire) != static_cast<int>(where)) return;
    {
        std::lock_guard<std::mutex> guard(pauseMutex);
        if (pauseArmed.load(std::memory_order_relaxed) != static_cast<int>(where) || path != pausePath) return;
        pauseArmed.store(kNoPause, std::memory_order_relaxed);
    }
    ::raise(SIGSTOP);
}

Place walk(const std::filesystem::path& given, Missing missing, bool followLast = true) {
    Place place = walkNames(given, missing, followLast);
    pauseForTests(TestPause::AfterWalk, place.path);
    return place;
}

// The first bytes of a name, at most room of them, cut between characters.
std::string nameStart(const std::string& name, size_t room) {
    if (name.size() <= room) return name;
    size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

// FNV-1a of a name: the same in every process, so that every writer of one file finds the same names.
uint64_t nameSum(const std::string& name) {
    uint64_t sum = 14695981039346656037ull;
    for (unsigned char c : name) sum = (sum ^ c) * 1099511628211ull;
    return sum;
}

// A work file's name beside the target, within the system's limit whatever the target's length: the
// name's start, then ten characters, a random tag or the name's own settled one.
std::string workName(const std::string& name, const std::string& tag) {
    // "." + start + "." + ten characters + ".new"
    return "." + nameStart(name, kNameMax - 16) + "." + tag + ".new";
}

// The ten characters a work file of this name tries first: a save killed after its work file got a name
// leaves it under this one, where the next save of the name finds it (removeLeftover) without a search of
// the folder.
std::string settledTag(const std::string& name) {
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t sum = nameSum(name);
    std::string s(10, 'x');
    for (auto& c : s) {
        c = digits[sum % 36];
        sum /= 36;
    }
    return s;
}

// Removes what a killed save of this user left at a work file's name: a regular file of this user's with
// that one name, which no live writer holds (every writer holds a lock on its work file until it is renamed
// into place). Anything else there (another user's file, a link, a pipe, a second name of a file, a save
// still running) is left as it is, and the caller takes another name.
bool removeLeftover(int dir, const std::string& name) {
    Descriptor fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {}, there {};
    if (fd.get() < 0 || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid() ||
        held.st_nlink != 1 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    if (::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || there.st_dev != held.st_dev ||
        there.st_ino != held.st_ino)
        return false;
    return ::unlinkat(dir, name.c_str(), 0) == 0;
}

// The lock's companion of a name: "<name>.lock", or, where that would pass the limit, the name's start and a
// checksum of the whole name (the same in every process, so that every writer of the file meets one lock).
std::string companionName(const std::string& name) {
    if (name.size() + 5 <= kNameMax) return name + ".lock";
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(nameSum(name)));
    return nameStart(name, kNameMax - 5 - 17) + "." + hex + ".lock";
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

[[noreturn]] void notRegular(const std::filesystem::path& path, mode_t mode) {
    failWith(S_ISDIR(mode) ? EISDIR : EINVAL, "cannot save to " + path.string() +
                                                  ": the name must be that of a regular file (or of a new one), and "
                                                  "this is " + kindOf(mode));
}

// A name the walk finds no file at, which the system reaches all the same, is refused: a link of the system's
// own, such as a process's descriptor (/dev/stdout), that names no file of any folder.
void refuseUnnamed(const std::filesystem::path& path) {
    struct stat reached {};
    if (::stat(path.c_str(), &reached) != 0) return;
    if (!S_ISREG(reached.st_mode)) notRegular(path, reached.st_mode);
    failWith(EINVAL, "cannot save to " + path.string() + ": it leads to a file that no folder names");
}

// Whether a file without a name can be given one: through this process's descriptor names, which a process
// that changed its user may no longer reach.
bool descriptorsReachable() { return ::access("/proc/self/fd", X_OK) == 0; }

// The name through which a descriptor (one opened for reaching only, too) reaches its file.
std::string descriptorName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Opens, without waiting, the regular file a descriptor opened for reaching only stands for, through the
// descriptor's name: whatever is put at the file's name meanwhile (a pipe, which an open would answer, waking
// its writer) is never opened. Where the descriptor names cannot be reached (a process that changed its user),
// it is opened by its name in the folder, and byName says so: the caller then looks at what was opened.
int reopenReached(int entry, int dir, const char* name, int access, bool& byName) {
    char through[32];
    std::snprintf(through, sizeof through, "/proc/self/fd/%d", entry);
    byName = false;
    const int fd = ::open(through, access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return fd;
    byName = true;
    return ::openat(dir, name, access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Gives a file without a name the name, in the folder: false (errno EEXIST) when something is there already.
// Through this process's descriptor name, or, where that cannot be reached, by the descriptor itself (which
// needs more rights).
bool nameFile(int fd, int dir, const std::string& name) {
    if (::linkat(AT_FDCWD, descriptorName(fd).c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    return false;
}

// The mode of a lock's companion, whatever the umask of its maker: every user who may write the locked file
// must be able to open it for reading (all a lock needs), also after its maker was killed and left it behind.
// It holds nothing.
constexpr mode_t kCompanionMode = 0644;

// Makes a new companion at the name with its mode (kCompanionMode) before it has the name, so that no one
// finds it with the umask's; -1 with errno EEXIST when something is there already.
int makeCompanion(int dir, const std::string& name) {
    if (descriptorsReachable()) {
        Descriptor fd(::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kCompanionMode));
        if (fd.get() >= 0) {
            if (::fchmod(fd.get(), kCompanionMode) != 0) return -1;
            if (nameFile(fd.get(), dir, name)) return fd.release();
            return -1;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    }
    // A file system that cannot make a file without a name: made at its name, its mode given at once.
    Descriptor fd(::openat(dir, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCompanionMode));
    if (fd.get() < 0 || ::fchmod(fd.get(), kCompanionMode) != 0) return -1;
    return fd.release();
}

// The extended attributes a replaced file keeps: its access list and the user's own attributes. Others (a
// security label, a program's capabilities, the administrator's trusted ones) are the system's to give.
constexpr const char* kAccessList = "system.posix_acl_access";
bool kept(const std::string& attribute) { return attribute == kAccessList || attribute.rfind("user.", 0) == 0; }

// An access list as the system stores it: a version (2), then entries of a kind, rights and an id, each of
// 8 bytes, in the machine's byte order.
constexpr uint32_t kAccessListVersion = 2;
constexpr uint16_t kOwningGroupEntry = 0x04, kNamedGroupEntry = 0x08, kOthersEntry = 0x20;

} // namespace

bool detail::narrowOwningGroup(std::string& list) {
    const auto at = [&](size_t offset, auto& value) { std::memcpy(&value, list.data() + offset, sizeof value); };
    uint32_t version = 0;
    if (list.size() < 4 || (list.size() - 4) % 8 != 0) return false;
    at(0, version);
    if (version != kAccessListVersion) return false;
    uint16_t allowed = 07;
    bool others = false;
    size_t owning = 0;
    for (size_t e = 4; e < list.size(); e += 8) {
        uint16_t kind = 0, rights = 0;
        at(e, kind);
        at(e + 2, rights);
        if (kind == kOthersEntry || kind == kNamedGroupEntry) allowed &= rights;
        if (kind == kOthersEntry) others = true;
        if (kind == kOwningGroupEntry) owning = e;
    }
    if (!others || owning == 0) return false;
    uint16_t rights = 0;
    at(owning + 2, rights);
    rights &= allowed;
    std::memcpy(list.data() + owning + 2, &rights, sizeof rights);
    return true;
}

namespace {

// The system's bound on an attribute list and on one value: no more can be read in one call, so a larger
// size a file system claims is refused (E2BIG) before room is made for it.
constexpr ssize_t kAttributeMax = 64 * 1024;

// Reads a list or a value whose size is asked first (size 0), asking again while it grows meanwhile.
template <typename Read>
ssize_t readGrowing(std::string& into, Read read) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size <= 0) {
            into.clear();
            return size;
        }
        if (size > kAttributeMax) {
            errno = E2BIG;
            return -1;
        }
        into.resize(static_cast<size_t>(size));
        const ssize_t n = read(into.data(), into.size());
        if (n >= 0) {
            into.resize(static_cast<size_t>(n));
            return n;
        }
        if (errno != ERANGE) return -1;
    }
    errno = ERANGE;
    return -1;
}

} // namespace

std::string reasonOf(const std::system_error& e) {
    return dynamic_cast<const Refused*>(&e) ? std::string(e.what()) : e.code().message();
}

void pauseForTestsAt(TestPause where, const std::filesystem::path& path) {
    std::lock_guard<std::mutex> guard(pauseMutex);
    pausePath = path;
    pauseArmed.store(static_cast<int>(where), std::memory_order_release);
}

std::filesystem::path linkTarget(const std::filesystem::path& path) { return walk(path, Missing::Named).path; }

namespace {

// Opens for reading the regular file a walk found at its name, and only that one: nothing when the name now
// holds another (a name exchanged after the walk), which the caller walks again.
Descriptor openFound(const Place& place) {
    Descriptor fd(::openat(place.dir.get(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ELOOP || errno == ENOENT) return {};
        fail("cannot open", place.path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail("cannot read", place.path);
    if (st.st_dev != place.st.st_dev || st.st_ino != place.st.st_ino) return {};
    return fd;
}

std::string readFound(const Descriptor& fd, const std::filesystem::path& shown) { return readOpened(fd.get(), shown); }

[[noreturn]] void noRegularFile(const std::filesystem::path& path, mode_t mode) {
    throw Refused(S_ISDIR(mode) ? EISDIR : EINVAL, std::generic_category(),
                  "cannot read " + path.string() + ": it is no regular file");
}

} // namespace

std::string readOpened(int fd, const std::filesystem::path& shown) {
    const auto tooLarge = [&](uint64_t size) {
        failWith(EFBIG, "cannot read " + shown.string() + ": it holds " + std::to_string(size) +
                            " bytes or more, and a file read whole may hold at most " +
                            std::to_string(kLargestWholeFile));
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail("cannot read", shown);
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kLargestWholeFile)
        tooLarge(static_cast<uint64_t>(st.st_size));
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", shown);
        }
        if (r == 0) return out;
        if (out.size() + static_cast<size_t>(r) > kLargestWholeFile) tooLarge(out.size() + static_cast<size_t>(r));
        out.append(buf, static_cast<size_t>(r));
    }
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    Stamp unused;
    return readFile(path, unused);
}

int openExisting(const std::filesystem::path& path, int access) {
    if (access != O_RDONLY && access != O_RDWR) failWith(EINVAL, "cannot open " + path.string() + ": unknown access");
    Place place = walk(path, Missing::Fail);
    const std::string shown = place.path.string();
    if (!place.exists) failWith(ENOENT, "cannot open " + shown + ": there is no such file");
    if (!S_ISREG(place.st.st_mode))
        failWith(S_ISDIR(place.st.st_mode) ? EISDIR : EINVAL, "cannot open " + shown + ": it is " +
                                                                  kindOf(place.st.st_mode) + ", not a regular file");
    bool byName = false;
    Descriptor fd(reopenReached(place.entry.get(), place.dir.get(), place.name.c_str(), access, byName));
    if (fd.get() < 0) fail("cannot open", place.path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail("cannot open", place.path);
    if (st.st_dev != place.st.st_dev || st.st_ino != place.st.st_ino)
        failWith(EAGAIN, "cannot open " + shown + ": its name was given to another file meanwhile");
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd.release();
}

ReplacingWriter::ReplacingWriter(const std::filesystem::path& path, Holds holds, Folders folders)
    : ReplacingWriter(walk(path, folders == Folders::Made ? Missing::Make : Missing::Fail), path, holds) {}

ReplacingWriter::ReplacingWriter(Place&& place, const std::filesystem::path& path, Holds holds) {
    file_ = place.path;
    name_ = place.name;
    dir_ = file_.parent_path().empty() ? std::filesystem::path(".") : file_.parent_path();
    exists_ = place.exists;
    const struct stat& old = place.st;
    const int dir = place.dir.get();
    if (!exists_) {
        refuseUnnamed(path);
    } else {
        if (!S_ISREG(old.st_mode)) notRegular(path, old.st_mode);
        // Refused as the shell refuses to write over it; asked of the file the walk found.
        if (::faccessat(place.entry.get(), "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0) {
            if (errno == EACCES) failWith(EACCES, file_.string() + " is read-only");
            fail("cannot write", file_);
        }
        if (::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0)
            failWith(errno, "cannot replace " + file_.string() + ": its folder does not let this user replace files");
        struct stat folder {};
        if (::fstat(dir, &folder) != 0) fail("cannot read the folder of", file_);
        const uid_t me = ::geteuid();
        if ((folder.st_mode & S_ISVTX) && me != 0 && old.st_uid != me && folder.st_uid != me)
            failWith(EPERM, "cannot replace " + file_.string() +
                                ": it is another user's, in a folder where only a file's owner may replace it");
    }
    uid_ = old.st_uid;
    gid_ = old.st_gid;
    // A new file gets its mode at creation (the umask applies); the copy that replaces an existing
    // file stays private until it has the old file's mode, just before the rename.
    const mode_t newMode = exists_ || holds == Holds::Secret ? 0600 : 0644;
    finalMode_ = old.st_mode & 07777;
    if (holds == Holds::Secret) finalMode_ &= ~static_cast<mode_t>(S_IRWXO);
    // Without a name until it is whole: a writer killed on the way leaves nothing in the folder.
    if (descriptorsReachable()) {
        fd_ = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, newMode);
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            fail("cannot write into the folder of", file_);
    }
    if (fd_ >= 0) {
        tmp_ = descriptorName(fd_);
    } else {
        // A file system that cannot make a file without a name: a hidden one beside the target, under the
        // name's settled work name first, where a killed writer's file is taken away.
        bool cleared = false;
        for (int attempt = 0; fd_ < 0; ++attempt) {
            workName_ = workName(name_, attempt == 0 ? settledTag(name_) : randomPart());
            fd_ = ::openat(dir, workName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newMode);
            if (fd_ >= 0) break;
            if (errno == EEXIST && attempt == 0 && !cleared && removeLeftover(dir, workName_)) {
                cleared = true;
                --attempt;
                continue;
            }
            if (errno != EEXIST || attempt == 100) {
                workName_.clear();
                fail("cannot write into the folder of", file_);
            }
        }
        tmp_ = dir_ / workName_;
    }
    // Held until the work file is in place: a later save finds a named work file that no one holds, and only
    // such a one, left by a writer killed on the way, and removes it.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    dirFd_ = place.dir.release();
    oldFd_ = place.entry.release();
    pauseForTests(TestPause::AfterDeciding, file_);
}

ReplacingWriter::~ReplacingWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!workName_.empty()) ::unlinkat(dirFd_, workName_.c_str(), 0);
    if (dirFd_ >= 0) ::close(dirFd_);
    if (oldFd_ >= 0) ::close(oldFd_);
}

void ReplacingWriter::abandon(const std::string& what) {
    const int e = errno;
    giveUp();
    throw std::system_error(e, std::generic_category(), what + " " + file_.string());
}

void ReplacingWriter::inUse() {
    giveUp();
    failWith(EBUSY, "cannot save " + file_.string() + ": it is in use: another save " +
                        (exists_ ? "replaced" : "made") + " it since this one began, and this one leaves it as it is");
}

void ReplacingWriter::giveUp() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!workName_.empty()) {
        ::unlinkat(dirFd_, workName_.c_str(), 0);
        workName_.clear();
    }
}

void ReplacingWriter::write(const void* data, size_t size) {
    if (fd_ < 0) failWith(EBADF, "cannot write, the replacement has already ended: " + file_.string());
    if (!writeAll(fd_, static_cast<const char*>(data), size)) abandon("cannot write");
}

bool ReplacingWriter::tryWrite(const void* data, size_t size) noexcept {
    try {
        write(data, size);
        return true;
    } catch (const std::exception& e) {
        // The reason as a number too, for a callback that can pass on only errno: the writer's clean-up after
        // the failure may have left another value there.
        const auto* failed = dynamic_cast<const std::system_error*>(&e);
        const int reason = failed && failed->code().value() ? failed->code().value() : EIO;
        try {
            if (failure_.empty()) failure_ = e.what();
        } catch (...) {
        }
        errno = reason;
    }
    return false;
}

void ReplacingWriter::writeAt(uint64_t offset, const void* data, size_t size) {
    if (fd_ < 0) failWith(EBADF, "cannot write, the replacement has already ended: " + file_.string());
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t w = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            abandon("cannot write");
        }
        p += w;
        size -= static_cast<size_t>(w);
        offset += static_cast<uint64_t>(w);
    }
}

void ReplacingWriter::keepAttributes() {
    // Read from the file the walk found, through its descriptor; where descriptor names cannot be reached,
    // opened again from its folder, and taken only when it is still that file.
    std::string from;
    Descriptor opened;
    if (descriptorsReachable()) {
        from = descriptorName(oldFd_);
    } else {
        struct stat found {}, now {};
        opened.reset(::openat(dirFd_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (opened.get() < 0 || ::fstat(oldFd_, &found) != 0 || ::fstat(opened.get(), &now) != 0 ||
            found.st_dev != now.st_dev || found.st_ino != now.st_ino)
            abandon("cannot read the access list and attributes of");
    }
    const auto list = [&](char* into, size_t size) {
        return opened.get() >= 0 ? ::flistxattr(opened.get(), into, size) : ::listxattr(from.c_str(), into, size);
    };
    std::string names;
    if (readGrowing(names, list) < 0) {
        // A file system without extended attributes: the file has none to keep.
        if (errno == ENOTSUP) return;
        abandon("cannot read the access list and attributes of");
    }
    bool accessList = false;
    std::string value;
    for (size_t at = 0; at < names.size(); at += std::char_traits<char>::length(names.c_str() + at) + 1) {
        const std::string attribute = names.c_str() + at;
        if (!kept(attribute)) continue;
        const auto get = [&](char* into, size_t size) {
            return opened.get() >= 0 ? ::fgetxattr(opened.get(), attribute.c_str(), into, size)
                                     : ::getxattr(from.c_str(), attribute.c_str(), into, size);
        };
        const bool list = attribute == kAccessList;
        const std::string what = list ? "its access list" : "its attribute " + attribute;
        if (readGrowing(value, get) < 0) {
            if (errno == ENODATA) continue; // removed meanwhile
            refuse(errno, "cannot read " + what);
        }
        if (::fsetxattr(fd_, attribute.c_str(), value.data(), value.size(), 0) != 0)
            refuse(errno, "cannot keep " + what);
        if (list) accessList_ = value;
        accessList = accessList || list;
    }
    // A work file takes the folder's default access list, which the earlier file did not have.
    if (!accessList && ::fremovexattr(fd_, kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP)
        refuse(errno, "cannot keep its lack of an access list");
}

void ReplacingWriter::refuse(int error, const std::string& what) {
    giveUp();
    failWith(error, "cannot save " + file_.string() + ": " + what + " on the saved file (" +
                        std::generic_category().message(error) + "), so the earlier file stays as it was");
}

void ReplacingWriter::prepare() {
    if (fd_ < 0) failWith(EBADF, "cannot replace, the replacement has already ended: " + file_.string());
    if (prepared_) return;
    if (exists_) {
        // The attributes first: the mode then decides the access list's mask, as a change of mode would.
        keepAttributes();
        // The owner next: changing it clears set-id bits, which the mode then puts back.
        struct stat mine {};
        if (::fstat(fd_, &mine) != 0) abandon("cannot replace");
        if ((mine.st_uid != uid_ || mine.st_gid != gid_) && ::fchown(fd_, uid_, gid_) != 0) {
            // A colleague's file: this user may not give it to them, and it becomes this user's, as a file written
            // anew in that folder would; its group stays where this user belongs to it.
            // (Where it does not, the file keeps the group it was made with.)
            if (mine.st_gid != gid_) (void)::fchown(fd_, static_cast<uid_t>(-1), gid_);
        }
        if (::fstat(fd_, &mine) != 0) abandon("cannot replace");
        mode_t mode = finalMode_;
        if (mine.st_uid != uid_) mode &= ~static_cast<mode_t>(S_ISUID);
        // A group the file did not have (the one a new file gets there, the folder's in a set-group-ID folder)
        // gains nothing by the save: its members had the rights of others, and get no more.
        const bool newGroup = mine.st_gid != gid_;
        if (newGroup) {
            mode &= ~static_cast<mode_t>(S_ISGID);
            // With an access list the group's rights of the mode are its mask, which stays: the named entries
            // keep what they had. The owning group's own entry is narrowed below instead.
            if (accessList_.empty()) mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | (mode & (mode << 3) & S_IRWXG);
        }
        if (::fchmod(fd_, mode) != 0) abandon("cannot set the mode of the new");
        if (newGroup && !accessList_.empty()) {
            std::string narrowed = accessList_;
            if (!detail::narrowOwningGroup(narrowed))
                refuse(EINVAL, "cannot narrow its access list for the group " + std::to_string(mine.st_gid) +
                                   " it gets here (a form of list this system does not know)");
            if (::fsetxattr(fd_, kAccessList, narrowed.data(), narrowed.size(), 0) != 0)
                refuse(errno, "cannot narrow its access list for the group " + std::to_string(mine.st_gid) +
                                  " it gets here");
        }
    }
    if (like_) narrowToLike();
    // Data that never reached the disk would leave an empty or short file in place after a crash.
    if (::fsync(fd_) != 0) abandon("cannot write");
    prepared_ = true;
}

void ReplacingWriter::linkWorkFile() {
    // A new file takes its name at once, which it only gets while nothing else took it meanwhile.
    if (!exists_) {
        if (nameFile(fd_, dirFd_, name_)) return;
        // Another save put a file at the name since the walk found none: not this save's to replace.
        if (errno == EEXIST) inUse();
        abandon("cannot write");
    }
    // Else a work name, the name's settled one first: a killed save's file there is taken away.
    bool cleared = false;
    for (int attempt = 0;; ++attempt) {
        const std::string candidate = workName(name_, attempt == 0 ? settledTag(name_) : randomPart());
        if (nameFile(fd_, dirFd_, candidate)) {
            workName_ = candidate;
            return;
        }
        if (errno != EEXIST) abandon("cannot write");
        if (attempt == 0 && !cleared && removeLeftover(dirFd_, candidate)) {
            cleared = true;
            --attempt;
            continue;
        }
        if (attempt == 100) abandon("cannot write");
    }
}

namespace {

// The suite's saves of one file take turns at their last steps (the look at the name, the exchange, its check and
// the swap-back): one save's exchange never lands between another's look and exchange, nor between its exchange
// and swap-back, which would leave the name holding a refused save's file and an "ok" save's file hidden. Two
// turns, neither of which any other account can keep a save waiting on for long, nor make it refuse:
// - the user's own: a lock in a private file of his (one byte of it for each file saved, by its device and
//   inode), which no other account can open; the user's processes take turns there in any folder, one they may
//   write but not list too. Only the user's own saves hold it, each for a moment: it is waited for a while (a save
//   stopped while holding it, as by a debugger, is not waited on for good);
// - the folder's: a lock of the folder's own (a description of its own), which the saves of every account that
//   may read the folder take; any such account may hold it too, so it is tried a few times only.
// Where neither can be had, the save goes on without, its exchange's outcome checked and a file it took out by
// mistake given back.
constexpr int kOwnTurnTries = 10000;   // 50 microseconds apart: half a second of pauses at least
constexpr int kFolderTurnTries = 10;   // 200 microseconds apart: two milliseconds

// The user's own turns file. One place for every process and thread of the user, whatever its environment (a
// scheduled run has no XDG_RUNTIME_DIR where a desktop's program has one, and HOME or XDG_DATA_HOME may differ
// between them): saves that took their turns in two places would not take turns at all. His data folder below the
// home the password database gives him (his HOME where it knows no such account), a folder of his that no one else
// may change, and in it only a file of his with one name; where that cannot be had, a folder of his own in the
// shared temporary folder, which is sticky (no other account can move or remove it there), holding the file.
// Each save opens the file that stands at the name as it saves (one the user removed, or one his home had no room
// for when the program started, is the next save's to make or take), through a description of its own: locks of
// one open description never keep the threads of one process from each other.
constexpr const char* kOwnTurnsName = ".talvex-save-turns";
std::optional<std::filesystem::path> passwordHome(uid_t uid);
std::filesystem::path dataFolderIn(const std::filesystem::path& base);

// The home the turns file lies below, looked up once for each account a process runs as.
std::optional<std::filesystem::path> turnsHome() {
    static std::mutex lock;
    static std::optional<uid_t> lookedUpFor;
    static std::optional<std::filesystem::path> home;
    std::lock_guard<std::mutex> guard(lock);
    if (lookedUpFor != ::geteuid()) {
        home = passwordHome(::geteuid());
        if (const char* h = std::getenv("HOME"); !home && h && *h == '/') home = h;
        lookedUpFor = ::geteuid();
    }
    return home;
}

// The turns file in a folder of the user's that no one else may change, opened anew, or -1. What stands at the name
// is looked at first through a descriptor whose close drops no lock of this process, and opened only when it is a
// file of the user's with one name (another file of his there, one this process holds locks on, would lose them
// as the save lets its turn go); nothing there, it is made, exclusively.
int turnsFileIn(int folder) {
    for (int tries = 0; tries < 4; ++tries) {
        Descriptor look(::openat(folder, kOwnTurnsName, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        Descriptor file;
        if (look.get() < 0) {
            if (errno != ENOENT) return -1;
            file.reset(::openat(folder, kOwnTurnsName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                0600));
            if (file.get() < 0) {
                if (errno == EEXIST) continue;  // made meanwhile, by another save of the user's: looked at in turn
                return -1;
            }
        } else {
            struct stat at {};
            if (::fstat(look.get(), &at) != 0 || !S_ISREG(at.st_mode) || at.st_uid != ::geteuid() || at.st_nlink != 1)
                return -1;
            file.reset(::open(descriptorName(look.get()).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
            // Without the system's folder of descriptors (a container without /proc), by its name, in this folder
            // that no one but the user may change: only the very file looked at is kept.
            if (file.get() < 0 && !descriptorsReachable()) {
                file.reset(::openat(folder, kOwnTurnsName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                struct stat opened {};
                if (file.get() >= 0 && (::fstat(file.get(), &opened) != 0 || opened.st_dev != at.st_dev ||
                                        opened.st_ino != at.st_ino))
                    file.reset();
            }
        }
        struct stat st {};
        if (file.get() >= 0 && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            st.st_nlink == 1)
            return file.release();
        return -1;
    }
    return -1;
}

// The user's turns file, opened anew for one save, or -1 where there is none.
Descriptor openOwnTurns() {
    Descriptor turns;
    if (const std::optional<std::filesystem::path> home = turnsHome()) {
        const std::filesystem::path data = dataFolderIn(*home / ".local" / "share");
        Descriptor folder(::open(data.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (folder.get() >= 0 && ::fstat(folder.get(), &st) == 0 && st.st_uid == ::geteuid() && !(st.st_mode & 022))
            turns.reset(turnsFileIn(folder.get()));
    }
    if (turns.get() < 0) {
        Descriptor shared(::open("/tmp", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (shared.get() >= 0 && ::fstat(shared.get(), &st) == 0 && st.st_uid == 0 && (st.st_mode & S_ISVTX)) {
            const std::string own = std::string(kOwnTurnsName) + "-" + std::to_string(::geteuid()) + ".d";
            ::mkdirat(shared.get(), own.c_str(), 0700);
            Descriptor folder(::openat(shared.get(), own.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (folder.get() >= 0 && ::fstat(folder.get(), &st) == 0 && st.st_uid == ::geteuid() && !(st.st_mode & 022))
                turns.reset(turnsFileIn(folder.get()));
        }
    }
    return turns;
}

// A save's turns, let go when it ends.
struct CommitTurns {
    Descriptor own;
    struct flock ownRange {};
    Descriptor folder;
    CommitTurns() = default;
    CommitTurns(const CommitTurns&) = delete;
    CommitTurns& operator=(const CommitTurns&) = delete;
    ~CommitTurns() {
        if (own.get() < 0) return;
        ownRange.l_type = F_UNLCK;
        ::fcntl(own.get(), F_OFD_SETLK, &ownRange);
    }
};

void pauseAMillisecond() {
    const timespec pause {0, 1000000};
    ::nanosleep(&pause, nullptr);
}

// (The folder's first, tried a moment only, then the user's own, which only his saves hold for a moment each.)
// False where the user's own turn stayed another save's for all its tries (a busy machine): a save that went on
// without it could replace the file another save of his had just put there, which would go unseen.
bool takeCommitTurns(int dir, const struct stat& found, CommitTurns& turns) {
    Descriptor folder(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int attempt = 0; folder.get() >= 0 && attempt < kFolderTurnTries; ++attempt) {
        if (::flock(folder.get(), LOCK_EX | LOCK_NB) == 0) {
            turns.folder = std::move(folder);
            break;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        const timespec pause {0, 200000};
        ::nanosleep(&pause, nullptr);
    }
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>((std::hash<uint64_t>{}(uint64_t(found.st_dev)) * 31 +
                                        std::hash<uint64_t>{}(uint64_t(found.st_ino))) % (uint64_t(1) << 30));
    range.l_len = 1;
    Descriptor own = openOwnTurns();
    if (own.get() < 0) return true;
    for (int attempt = 0; attempt < kOwnTurnTries; ++attempt) {
        if (::fcntl(own.get(), F_OFD_SETLK, &range) == 0) {
            turns.own = std::move(own);
            turns.ownRange = range;
            return true;
        }
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return true;
        const timespec pause {0, 50000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

} // namespace

void ReplacingWriter::commit() {
    prepare();
    if (workName_.empty()) linkWorkFile();
    // The work file's lock stays until the rename: until then its name is never taken for a killed save's.
    Descriptor held(::dup(fd_));
    if (::close(fd_) != 0) {
        fd_ = -1;
        const int e = errno;
        // A new file that took its name at once goes again.
        if (workName_.empty()) ::unlinkat(dirFd_, name_.c_str(), 0);
        errno = e;
        abandon("cannot write");
    }
    fd_ = -1;
    if (!workName_.empty()) {
        // Only over the file the walk found: one another save put at the name meanwhile was decided on by no one.
        const auto holds = [&](const std::string& name, const struct stat& file) {
            struct stat there {};
            return ::fstatat(dirFd_, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == file.st_dev &&
                   there.st_ino == file.st_ino;
        };
        CommitTurns turns;
        if (exists_) {
            struct stat found {}, mine {};
            if (::fstat(oldFd_, &found) != 0 || ::fstat(held.get(), &mine) != 0) abandon("cannot replace");
            if (!takeCommitTurns(dirFd_, found, turns)) {
                giveUp();
                failWith(EBUSY, "cannot save " + file_.string() + ": it is in use: another save of it by this user "
                                "has held its turn for a while, and this one leaves it as it is");
            }
            // Off the name's settled work name first: what the exchange takes out lies at the work name until it
            // goes (or goes back), and a file there that no save holds is taken for a killed save's and removed.
            if (workName_ == workName(name_, settledTag(name_))) {
                for (int attempt = 0; attempt < 100; ++attempt) {
                    const std::string candidate = workName(name_, randomPart());
                    if (::renameat2(dirFd_, workName_.c_str(), dirFd_, candidate.c_str(), RENAME_NOREPLACE) == 0) {
                        workName_ = candidate;
                        break;
                    }
                    if (errno != EEXIST) break;
                }
            }
            // Exchanged with what is at the name, so that what this save replaces is the very file that comes out
            // (looked at first: another save's file is seldom taken out of its name at all).
            if (!holds(name_, found)) inUse();
            pauseForTests(TestPause::BeforeExchanging, file_);
            if (::renameat2(dirFd_, workName_.c_str(), dirFd_, name_.c_str(), RENAME_EXCHANGE) == 0) {
                if (!holds(workName_, found)) {
                    // Another save's file came out: it goes back to its name, and this save's own file goes. What
                    // is at the work name is removed only when it is this save's own. A save that went without a
                    // turn may have taken this one's file out in turn: it gives it back, and this one waits a while
                    // for that, so that each file goes back where it came from.
                    for (int tries = 0; tries < 50 && !holds(name_, mine); ++tries) pauseAMillisecond();
                    const bool back = holds(name_, mine) &&
                                      ::renameat2(dirFd_, workName_.c_str(), dirFd_, name_.c_str(), RENAME_EXCHANGE) == 0;
                    if (back && holds(workName_, mine)) inUse();
                    // A program that does not take turns changed the name meanwhile: what came out is kept
                    // where it lies, and said so, for no one's file to go unseen.
                    const std::string kept = workName_;
                    workName_.clear();
                    giveUp();
                    failWith(EBUSY, "cannot save " + file_.string() + ": it is in use: another program changed it "
                                    "while this save put its file there, and the file it took out is kept as " +
                                    (dir_ / kept).string());
                }
                // The file found leaves with its name, as a rename over it would have taken it.
                ::unlinkat(dirFd_, workName_.c_str(), 0);
                workName_.clear();
            } else if (errno == ENOENT) {
                inUse(); // the name was taken away meanwhile
            } else if (errno != EINVAL && errno != ENOSYS) {
                abandon("cannot replace");
            }
            // (A file system that cannot exchange two names: renamed over below, after the look above.)
        } else {
            struct stat there {};
            if (::fstatat(dirFd_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) inUse();
            // A new file's name is taken only while it is free, where the file system can say so.
            if (::renameat2(dirFd_, workName_.c_str(), dirFd_, name_.c_str(), RENAME_NOREPLACE) == 0) {
                workName_.clear();
            } else if (errno == EEXIST) {
                inUse();
            } else if (errno != EINVAL && errno != ENOSYS) {
                abandon("cannot replace");
            }
        }
        if (!workName_.empty() && ::renameat(dirFd_, workName_.c_str(), dirFd_, name_.c_str()) != 0)
            abandon("cannot replace");
        workName_.clear();
    }
    held.reset();
    // The rename itself must reach the disk for the new file to survive a crash.
    const int dfd = ::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void replaceFile(const std::filesystem::path& path, std::string_view content, Holds holds, Folders folders) {
    ReplacingWriter writer(path, holds, folders);
    writer.write(content);
    writer.commit();
}

FileLock::FileLock(const std::filesystem::path& lockedFile, bool exclusive)
    : FileLock(lockedFile, Options{.exclusive = exclusive}) {}

FileLock::FileLock(const std::filesystem::path& lockedFile, const Options& options) {
    Place place = walk(lockedFile, options.folders == Folders::Made ? Missing::Make : Missing::Fail);
    // No companion beside what no folder names.
    if (!place.exists) refuseUnnamed(lockedFile);
    take(place.dir.release(), place.name, place.path, options);
}

FileLock::FileLock(int dir, const std::string& lockedName, const std::filesystem::path& lockedFile,
                   const Options& options) {
    take(dir, lockedName, lockedFile, options);
}

namespace {

// An account as a message names it: its login and number, or its number alone where the system knows no login.
std::string accountName(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return std::string(found->pw_name) + " (" + std::to_string(uid) + ")";
    return "user " + std::to_string(uid);
}

// A lock's companion this user may not open: another account's file that keeps every save of the name out
// until it goes (in a sticky folder only its owner, the folder's or the administrator may remove it).
[[noreturn]] void lockKeptOut(int dir, const std::string& name, const std::filesystem::path& lockedFile,
                              const std::filesystem::path& shown) {
    const int e = errno;
    struct stat lock {};
    if (e != EACCES || ::fstatat(dir, name.c_str(), &lock, AT_SYMLINK_NOFOLLOW) != 0 || lock.st_uid == ::geteuid()) {
        errno = e;
        fail("cannot open lock", shown);
    }
    const std::string owner = accountName(lock.st_uid);
    failWith(EACCES, "cannot lock " + lockedFile.string() + ": its lock " + shown.string() + " is a file of " +
                         owner + " that this user may not open (" + std::generic_category().message(e) +
                         "), and it keeps every save of that name out until it is removed: ask " + owner +
                         " or an administrator to remove it, or save under another name");
}

} // namespace

void FileLock::take(int folder, const std::string& lockedName, const std::filesystem::path& lockedFile,
                    const Options& options) {
    Descriptor kept(folder); // closed here when taking the lock fails, else with the lock
    name_ = companionName(lockedName);
    const std::filesystem::path shown = lockedFile.parent_path() / name_;
    const int dir = kept.get();
    const int how = (options.exclusive ? LOCK_EX : LOCK_SH) | (options.wait ? 0 : LOCK_NB);
    for (int attempt = 0; fd_ < 0; ++attempt) {
        if (attempt == 1000) failWith(EAGAIN, "cannot lock " + shown.string());
        // Never through a link (a lock file planted as a link would otherwise create files elsewhere), and
        // without waiting: a pipe another account made under the name has no writer to wait for.
        bool made = false;
        Descriptor fd(::openat(dir, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0 && errno == ENOENT) {
            fd.reset(makeCompanion(dir, name_));
            if (fd.get() < 0 && errno == EEXIST) continue;
            made = fd.get() >= 0;
        }
        if (fd.get() < 0) {
            if (errno == ELOOP)
                failWith(ELOOP, "cannot lock " + lockedFile.string() + ": its lock " + shown.string() +
                                    " is a symbolic link, which a lock is never taken through");
            lockKeptOut(dir, name_, lockedFile, shown);
        }
        struct stat held {};
        if (::fstat(fd.get(), &held) != 0) fail("cannot open lock", shown);
        if (!S_ISREG(held.st_mode))
            failWith(S_ISDIR(held.st_mode) ? EISDIR : EINVAL, "cannot lock " + lockedFile.string() + ": its lock " +
                                                                  shown.string() + " is " + kindOf(held.st_mode) +
                                                                  ", not a regular file");
        int r;
        if (options.wait && options.waitAtMost.count() > 0) {
            // A holder that never lets go (another account may take a team file's lock and keep it) keeps this
            // one out only so long: then the file is in use, as for a lock not waited for.
            const auto until = std::chrono::steady_clock::now() + options.waitAtMost;
            while ((r = ::flock(fd.get(), how | LOCK_NB)) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
                if (std::chrono::steady_clock::now() >= until) {
                    errno = EWOULDBLOCK;
                    break;
                }
                ::usleep(5000);
            }
        } else {
            while ((r = ::flock(fd.get(), how)) != 0 && errno == EINTR) {
            }
        }
        if (r != 0) {
            const int e = errno;
            if (e == EWOULDBLOCK) failWith(e, lockedFile.string() + " is in use");
            failWith(e, "cannot lock " + shown.string());
        }
        // A companion its holder removed on letting go locks nothing any more: the lock is taken again, on the
        // one at the name.
        struct stat there {};
        if (::fstatat(dir, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == there.st_dev &&
            held.st_ino == there.st_ino) {
            fd_ = fd.release();
            made_ = made;
        }
    }
    remove_ = options.removeWhenDone && options.exclusive;
    dirFd_ = kept.release();
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        // Removed while still held (whoever opened it meanwhile finds it gone once they hold it, and takes the
        // next), and only the companion this lock made, still at its name and still empty: a file that was
        // there before (a leftover of a killed save, or a file of the user's that only shares the name) is
        // nobody's to remove.
        struct stat held {}, there {};
        if (remove_ && made_ && ::fstat(fd_, &held) == 0 && held.st_size == 0 &&
            ::fstatat(dirFd_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == there.st_dev &&
            held.st_ino == there.st_ino)
            ::unlinkat(dirFd_, name_.c_str(), 0);
        ::close(fd_); // closing releases the lock
    }
    if (dirFd_ >= 0) ::close(dirFd_);
}

// How long a rewrite waits for another writer of the file: each holds it for one read and one write.
constexpr std::chrono::milliseconds kRewriteWait{10000};

bool rewriteFile(const std::filesystem::path& path, const Rewrite& change, const RewriteOptions& options) {
    const Missing missing = options.folders == Folders::Made ? Missing::Make : Missing::Fail;
    const FileLock::Options locking{.exclusive = true, .wait = true, .removeWhenDone = options.removeLockWhenDone,
                                    .folders = options.folders, .waitAtMost = kRewriteWait};
    // A name that became a link, or gave way to another file, between the walk and the read is walked again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        Place place = walk(path, missing);
        const int dir = ::fcntl(place.dir.get(), F_DUPFD_CLOEXEC, 0);
        if (dir < 0) fail("cannot lock", place.path);
        FileLock lock(dir, place.name, place.path, locking);
        // Looked at again under the lock: what another writer put at the name before it let go is what this
        // one reads and replaces.
        Descriptor now(::openat(place.dir.get(), place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (now.get() < 0) {
            if (errno != ENOENT) fail("cannot reach", place.path);
            place.entry.reset();
            place.exists = false;
        } else {
            if (::fstat(now.get(), &place.st) != 0) fail("cannot reach", place.path);
            if (S_ISLNK(place.st.st_mode)) continue;
            place.entry = std::move(now);
            place.exists = true;
        }
        pauseForTests(TestPause::AfterLooking, place.path);
        std::optional<std::string> before;
        if (place.exists) {
            if (!S_ISREG(place.st.st_mode)) notRegular(place.path, place.st.st_mode);
            const Descriptor fd = openFound(place);
            if (fd.get() < 0) continue;
            before = readFound(fd, place.path);
        }
        const std::optional<std::string> after = change(before);
        if (!after) return false;
        ReplacingWriter writer(std::move(place), path, options.holds);
        writer.write(*after);
        writer.commit();
        return true;
    }
    failWith(EAGAIN, "cannot rewrite " + path.string() + ": its name keeps changing");
}

void makeLink(const std::string& text, const std::filesystem::path& path) {
    if (text.empty()) failWith(EINVAL, "cannot make the link " + path.string() + ": it would say nothing");
    // The last name is not followed: a link there is what is replaced.
    Place place = walk(path, Missing::Fail, false);
    const int dir = place.dir.get();
    const std::string shown = place.path.string();
    if (place.exists && !S_ISLNK(place.st.st_mode))
        failWith(EEXIST, "refusing to make the link " + shown + ": " +
                             (S_ISREG(place.st.st_mode) ? std::string("a regular file") : kindOf(place.st.st_mode)) +
                             " is there, and a link replaces only a link");
    if (!place.exists) {
        if (::symlinkat(text.c_str(), dir, place.name.c_str()) == 0) return;
        if (errno == EEXIST)
            failWith(EBUSY, "cannot make the link " + shown + ": it is in use (something was put there meanwhile)");
        fail("cannot make the link", place.path);
    }
    // A link at the name's settled work name is taken for one a killed maker left only by a maker that holds
    // the name's lock (an output's, not waited for), which every maker that uses that work name holds: a maker
    // that cannot take it (another maker holds it; another account put a pipe or a file of his at the lock's
    // name) makes its link under a new name only, as before.
    std::unique_ptr<FileLock> lock;
    if (const int locked = ::fcntl(dir, F_DUPFD_CLOEXEC, 0); locked >= 0) {
        try {
            lock.reset(new FileLock(locked, place.name, place.path,
                                    {.exclusive = true, .wait = false, .removeWhenDone = true,
                                     .folders = Folders::MustExist}));
        } catch (const std::system_error&) {
        }
    }
    // Beside the link it replaces, under the name's settled work name first where the lock is held (a killed
    // maker's link there, this user's, taken away), then renamed onto it in the folder the walk reached.
    std::string fresh;
    bool cleared = false;
    for (int attempt = 0;; ++attempt) {
        const bool settled = attempt == 0 && lock;
        fresh = workName(place.name, settled ? settledTag(place.name) : randomPart());
        if (::symlinkat(text.c_str(), dir, fresh.c_str()) == 0) break;
        if (errno != EEXIST || attempt == 100) fail("cannot make the link", place.path);
        struct stat left {};
        if (settled && !cleared && ::fstatat(dir, fresh.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(left.st_mode) && left.st_uid == ::geteuid() && ::unlinkat(dir, fresh.c_str(), 0) == 0) {
            cleared = true;
            --attempt;
        }
    }
    struct stat there {};
    if (::fstatat(dir, place.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || there.st_dev != place.st.st_dev ||
        there.st_ino != place.st.st_ino) {
        ::unlinkat(dir, fresh.c_str(), 0);
        failWith(EBUSY, "cannot make the link " + shown + ": it is in use (something else was put there meanwhile)");
    }
    if (::renameat(dir, fresh.c_str(), dir, place.name.c_str()) != 0) {
        const int e = errno;
        ::unlinkat(dir, fresh.c_str(), 0);
        errno = e;
        fail("cannot replace the link", place.path);
    }
}

bool removeFile(const std::filesystem::path& path, Removes what) {
    Place place = walk(path, Missing::Named, what == Removes::File);
    if (place.dir.get() < 0 || !place.exists) return false;
    const std::string shown = place.path.string();
    if (what == Removes::Entry ? S_ISDIR(place.st.st_mode) : !S_ISREG(place.st.st_mode))
        failWith(S_ISDIR(place.st.st_mode) ? EISDIR : EINVAL,
                 "cannot remove " + shown + ": it is " + kindOf(place.st.st_mode) + ", not a regular file");
    // Only the file the walk found, in the folder the walk reached: another name put in its place meanwhile is
    // left as it is.
    struct stat there {};
    if (::fstatat(place.dir.get(), place.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        fail("cannot remove", place.path);
    }
    if (there.st_dev != place.st.st_dev || there.st_ino != place.st.st_ino)
        failWith(EBUSY, "cannot remove " + shown + ": it is in use (another file was put at its name meanwhile)");
    if (::unlinkat(place.dir.get(), place.name.c_str(), 0) != 0) {
        if (errno == ENOENT) return false;
        fail("cannot remove", place.path);
    }
    return true;
}

bool removeFile(const std::filesystem::path& path, std::error_code& ec, Removes what) noexcept {
    ec.clear();
    try {
        return removeFile(path, what);
    } catch (const std::system_error& e) {
        ec = e.code();
    } catch (...) {
        ec = std::make_error_code(std::errc::not_enough_memory);
    }
    return false;
}

int openForAppend(const std::filesystem::path& path, mode_t mode) { return openForAppend(path, mode, Log::Shared); }

int openForAppend(const std::filesystem::path& path, mode_t mode, Log log) {
    // A name the walk left as a plain file but that became a link before the open is walked again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        Place place = walk(path, Missing::Fail, log == Log::Shared);
        const std::string shown = place.path.string();
        const auto throughALink = [&] {
            failWith(ELOOP, "cannot append to " + shown + ": it is a symbolic link, which a private log is never "
                                                          "written through");
        };
        // Only a private log's walk stops at a link.
        if (place.exists && S_ISLNK(place.st.st_mode)) throughALink();
        if (place.exists && !S_ISREG(place.st.st_mode))
            failWith(EINVAL, "cannot append to " + shown + ": it is not a regular file");
        Descriptor fd(::openat(place.dir.get(), place.name.c_str(),
                               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
        if (fd.get() < 0 && errno == ELOOP) {
            if (log == Log::Private) throughALink();
            continue;
        }
        if (fd.get() < 0) fail("cannot open the log", place.path);
        // Decided on what was opened: a name exchanged after the walk changes nothing here.
        struct stat st {}, folder {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            failWith(EINVAL, "cannot append to " + shown + ": it is not a regular file");
        if (::fstat(place.dir.get(), &folder) != 0) fail("cannot read the folder of", place.path);
        // Where others may write (or for a private log anywhere), only a file of this user's with no other
        // name: another account's file, or a second name it made for one of this user's files, would take the
        // lines elsewhere. A folder another account owns is one he may change at will (also one he put where a
        // team's folder was), whoever else may write it.
        const bool othersChange = othersMayWrite(folder) || (folder.st_uid != ::geteuid() && folder.st_uid != 0);
        if (log == Log::Private || othersChange) {
            const std::string where = log == Log::Private ? "a private log" : "in a folder others may change, a log";
            if (st.st_uid != ::geteuid())
                failWith(EACCES, "cannot append to " + shown + ": " + where + " must be a file of this user's, and "
                                 "this one is user " + std::to_string(st.st_uid) + "'s");
            if (st.st_nlink != 1)
                failWith(EACCES, "cannot append to " + shown + ": " + where + " must have no other name, and this "
                                 "file has " + std::to_string(st.st_nlink) + " (a hard link)");
        }
        // Writes wait for room as those of any file do; only the open must not wait on a pipe's reader.
        ::fcntl(fd.get(), F_SETFL, O_APPEND);
        return fd.release();
    }
    failWith(ELOOP, "cannot open the log " + path.string() + ": its name keeps changing into a link");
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

namespace {

// Marks the data folder as narrowed (narrowUserDataDirectory): an empty file of the user's alone.
constexpr const char* kNarrowedMark = ".narrowed";

void markNarrowed(const std::filesystem::path& dir) {
    const int fd = ::open((dir / kNarrowedMark).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

// Takes the group's and others' rights from every file and folder of this user's below the folder, without
// following links.
void narrowBelow(int folder, const std::filesystem::path& shown, std::vector<std::filesystem::path>& narrowed,
                 int depth) {
    if (depth > 64) return;
    const int listed = ::dup(folder);
    if (listed < 0) return;
    DIR* entries = ::fdopendir(listed);
    if (!entries) {
        ::close(listed);
        return;
    }
    const uid_t me = ::geteuid();
    while (const dirent* e = ::readdir(entries)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Decided on the entry's own descriptor, and changed through it.
        Descriptor entry(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (entry.get() < 0 || ::fstat(entry.get(), &st) != 0 || st.st_uid != me) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        // A file with another name elsewhere (a hard link to a file outside the folder) is not the suite's alone.
        if (S_ISREG(st.st_mode) && st.st_nlink > 1) continue;
        if ((st.st_mode & 077) && ::chmod(descriptorName(entry.get()).c_str(), st.st_mode & 07700) == 0)
            narrowed.push_back(shown / name);
        if (S_ISDIR(st.st_mode)) {
            Descriptor below(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat reached {};
            if (below.get() >= 0 && ::fstat(below.get(), &reached) == 0 && reached.st_dev == st.st_dev &&
                reached.st_ino == st.st_ino)
                narrowBelow(below.get(), shown / name, narrowed, depth + 1);
        }
    }
    ::closedir(entries);
}

} // namespace

namespace {

std::optional<std::filesystem::path> passwordHome(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    for (;;) {
        passwd entry {};
        passwd* found = nullptr;
        const int e = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (e == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (e == 0 && found && found->pw_dir && found->pw_dir[0] == '/') return std::filesystem::path(found->pw_dir);
        errno = e ? e : ENOENT;
        return std::nullopt;
    }
}

std::filesystem::path dataFolderIn(const std::filesystem::path& base) {
    const std::filesystem::path dir = base / "talvex";
    // The stores below it are the user's own: made private, so that no other user reads them whatever the
    // folders above allow. One the user made otherwise is left as it is.
    bool made = ::mkdir(dir.c_str(), 0700) == 0;
    if (!made && errno == ENOENT) {
        std::error_code ec;
        std::filesystem::create_directories(base, ec);
        made = ::mkdir(dir.c_str(), 0700) == 0;
    }
    // Made private by this version: there is nothing an earlier one left to narrow.
    if (made) markNarrowed(dir);
    return dir;
}

} // namespace

std::filesystem::path userHomeDirectory() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (std::optional<std::filesystem::path> home = passwordHome(::getuid())) return *home;
    const int e = errno;  // (passwordHome's why, before anything below may change it)
    throw std::system_error(e, std::generic_category(),
                            "HOME is not set and the password database gives no home folder for user " +
                                std::to_string(::getuid()));
}

std::filesystem::path userDataDirectory() {
    // A relative XDG_DATA_HOME is no folder at all (it would move with the current folder): it is passed over.
    const char* x = std::getenv("XDG_DATA_HOME");
    return dataFolderIn(x && *x == '/' ? std::filesystem::path(x) : userHomeDirectory() / ".local" / "share");
}

std::vector<std::filesystem::path> narrowUserDataDirectory() {
    std::vector<std::filesystem::path> narrowed;
    const std::filesystem::path dir = userDataDirectory();
    Descriptor top(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (top.get() < 0 || ::fstat(top.get(), &st) != 0 || st.st_uid != ::geteuid()) return narrowed;
    if (::faccessat(top.get(), kNarrowedMark, F_OK, AT_EACCESS) == 0) return narrowed;
    if ((st.st_mode & 077) && ::fchmod(top.get(), st.st_mode & 07700) == 0) narrowed.push_back(dir);
    narrowBelow(top.get(), dir, narrowed, 0);
    markNarrowed(dir);
    return narrowed;
}

namespace {

// The folders openExistingForReading keeps, by the name they were reached by, each with its device and inode:
// a few only (a document's pictures lie in a few folders), all let go when more are asked for.
// Each name on the way to a kept folder, as it was when the folder was walked: what lies there (a folder or a
// link, not followed), its owner and its mode. A link put in a folder's place, or a folder others may now write
// (where the rule for links would refuse a link the walk followed), is a change that is walked again.
struct Step {
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    bool operator==(const Step&) const = default;
};
struct KeptFolder {
    Descriptor dir;
    dev_t dev = 0;
    ino_t ino = 0;
    int links = 0; // the links the walk that reached it followed
    std::vector<Step> steps;
};

// Whether the names on the way show every folder the walk asked the rule for links about: each link it followed
// is one of them, lying in the folder named just before it (the first in the current folder or the root). A
// link a link leads through lies in a folder no name on the way shows, whose change would go unseen.
bool stepsShowEveryLink(const std::vector<Step>& steps, int walked) {
    int links = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (!S_ISLNK(steps[i].mode)) continue;
        if (i > 0 && !S_ISDIR(steps[i - 1].mode)) return false;
        ++links;
    }
    return links == walked;
}

// The names on the way to a folder, each looked at without following it, into `steps`; false where one cannot be
// looked at (or the name is too long to be one). Each prefix is looked up in one copy of the name on the stack,
// cut short in place, so that a document's many pictures make no text of their own for it.
bool stepsTo(std::string_view folder, std::vector<Step>& steps) {
    char name[PATH_MAX];
    if (folder.empty() || folder.size() >= sizeof name) return false;
    auto look = [&] {
        struct stat st {};
        if (::lstat(name, &st) != 0) return false;
        steps.push_back({st.st_dev, st.st_ino, st.st_mode, st.st_uid});
        return true;
    };
    std::memcpy(name, folder.data(), folder.size());
    name[folder.size()] = '\0';
    for (size_t at = folder.find('/', 1); at != std::string_view::npos; at = folder.find('/', at + 1)) {
        if (folder[at - 1] == '/') continue;
        name[at] = '\0';
        const bool seen = look();
        name[at] = '/';
        if (!seen) return false;
    }
    if (!look()) return false;
    // A relative name whose first name is a link: the link lies in the current folder, which the rule for links
    // asks about as it asks about every folder holding one. It comes first, before the link.
    if (folder[0] != '/' && S_ISLNK(steps.front().mode) && !folder.starts_with("./")) {
        struct stat here {};
        if (::lstat(".", &here) != 0) return false;
        steps.insert(steps.begin(), {here.st_dev, here.st_ino, here.st_mode, here.st_uid});
    }
    return true;
}
constexpr size_t kKeptFolders = 16;
std::mutex keptMutex;
std::map<std::string, std::shared_ptr<const KeptFolder>, std::less<>> keptFolders;

// The folder a name leads to by the rule for links, reached for keeping; null where it is not there as a folder.
std::shared_ptr<KeptFolder> reachToKeep(const std::string& folder) {
    auto kept = std::make_shared<KeptFolder>();
    if (folder == "." || folder == "/") {
        kept->dir.reset(::openat(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    } else {
        Place place = walk(folder, Missing::Fail);
        if (place.exists && S_ISDIR(place.st.st_mode)) kept->dir = std::move(place.entry);
        kept->links = place.links;
    }
    struct stat st {};
    if (kept->dir.get() < 0 || ::fstat(kept->dir.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    kept->dev = st.st_dev;
    kept->ino = st.st_ino;
    return kept;
}

} // namespace

namespace {
// Clears O_NONBLOCK, the one status flag a kept folder's open sets that can be set again.
int blocking(int fd) {
    ::fcntl(fd, F_SETFL, 0);
    return fd;
}
} // namespace

int openExistingForReading(const std::filesystem::path& path) {
    struct stat opened {};
    return blocking(openRegularAtOnce(std::string_view(path.native()), opened));
}

int openExistingForReading(const std::filesystem::path& path, struct stat& opened) {
    return blocking(openRegularAtOnce(std::string_view(path.native()), opened));
}

int openRegularAtOnce(std::string_view text, struct stat& opened) {
    // A descriptor the walk opened is looked at once more, for the caller; one opened in a kept folder was
    // looked at on the way.
    auto walked = [&] {
        const std::filesystem::path path(text);
        Descriptor fd(openExisting(path, O_RDONLY));
        if (::fstat(fd.get(), &opened) != 0) fail("cannot open", path);
        return fd.release();
    };
    const size_t slash = text.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || text.find('\0') != std::string_view::npos) return walked();
    // The folder's name must lead where it led when the folder was walked: looked up now, by the system.
    // So must every name on the way, each as it was: no link put where a folder was, no folder others may now
    // write where the walk followed a link. Where the folder's own name is a folder, not a link, looking it up
    // is what the last step did.
    std::vector<Step> steps;
    steps.reserve(8);
    struct stat named {};
    if (!stepsTo(folder, steps)) return walked();
    if (S_ISDIR(steps.back().mode)) {
        named.st_dev = steps.back().dev;
        named.st_ino = steps.back().ino;
    } else if (::stat(std::string(folder).c_str(), &named) != 0 || !S_ISDIR(named.st_mode)) {
        return walked();
    }
    std::shared_ptr<const KeptFolder> kept;
    {
        std::lock_guard<std::mutex> guard(keptMutex);
        auto it = keptFolders.find(folder);
        if (it != keptFolders.end() && it->second->dev == named.st_dev && it->second->ino == named.st_ino &&
            it->second->steps == steps)
            kept = it->second;
    }
    if (!kept) {
        // Walked once by the rule for links; kept only where that walk ends in the folder the name leads to.
        const int fd = walked();
        std::shared_ptr<KeptFolder> reached;
        try {
            reached = reachToKeep(std::string(folder));
        } catch (const std::system_error&) {
        }
        if (reached && reached->dev == named.st_dev && reached->ino == named.st_ino &&
            stepsShowEveryLink(steps, reached->links)) {
            reached->steps = std::move(steps);
            std::lock_guard<std::mutex> guard(keptMutex);
            if (keptFolders.size() >= kKeptFolders) keptFolders.clear();
            keptFolders[std::string(folder)] = std::move(reached);
        }
        return fd;
    }
    // In the kept folder: only a regular file is opened, and only the one looked at. A link at the name, or
    // anything else, is left to the walk, which follows or refuses it as it does for every name.
    const std::string file(name);
    Descriptor entry(::openat(kept->dir.get(), file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.get() < 0 || ::fstat(entry.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return walked();
    bool byName = false;
    Descriptor fd(reopenReached(entry.get(), kept->dir.get(), file.c_str(), O_RDONLY, byName));
    struct stat st {};
    if (fd.get() < 0 || (byName && (::fstat(fd.get(), &st) != 0 || st.st_dev != opened.st_dev ||
                                    st.st_ino != opened.st_ino)))
        return walked();
    return fd.release();
}

// ---- a folder reached by the walk, for a library that opens its files by name ----

WalkedFolder walkToFolder(const std::filesystem::path& path) { return walkToFolder(path, true); }

WalkedFolder walkToFolder(const std::filesystem::path& path, bool followLast) {
    Place place = walk(path, Missing::Fail, followLast);
    WalkedFolder found;
    found.fd = place.dir.release();
    found.name = place.name;
    found.path = place.path;
    return found;
}

std::string WalkedFolder::nameThrough(const std::string& entry) const { return descriptorName(fd) + "/" + entry; }

WalkedFolder::~WalkedFolder() {
    if (fd >= 0) ::close(fd);
}

void ReplacingWriter::giveNoMoreThan(int like) {
    struct stat st {};
    if (exists_) {
        // Another account's file at the copy's name is his, whatever rights it gives: the copy takes another name.
        if (::fstat(oldFd_, &st) != 0) abandon("cannot read");
        if (st.st_uid != ::geteuid()) {
            giveUp();
            failWith(EEXIST, "cannot keep a copy at " + file_.string() + ": user " + std::to_string(st.st_uid) +
                                 "'s file stands there, which is not this user's to replace");
        }
    }
    if (::fstat(like, &st) != 0) abandon("cannot read the rights of the file copied to");
    like_ = st;
    likeHasList_ = ::fgetxattr(like, kAccessList, nullptr, 0) > 0;
}

void ReplacingWriter::narrowToLike() {
    // No access list: neither one kept from the file replaced nor the folder's default one.
    if (::fremovexattr(fd_, kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP)
        refuse(errno, "cannot take away its access list");
    // Like's owner and group: the owner of the file replaced (another account's, which the administrator could
    // give it back) never holds the copy of what is not his. Where this user may not give like's owner, the
    // copy is this user's, and like's group where this user may give that.
    if (::fchown(fd_, like_->st_uid, like_->st_gid) != 0 && ::fchown(fd_, ::geteuid(), like_->st_gid) != 0)
        (void)::fchown(fd_, ::geteuid(), static_cast<gid_t>(-1));
    struct stat mine {};
    if (::fstat(fd_, &mine) != 0) abandon("cannot replace");
    if (mine.st_uid != like_->st_uid && mine.st_uid != ::geteuid())
        refuse(EPERM, "cannot take it from the owner of the file it replaces");
    // The copy holds what like holds: its rights are like's, whatever the file it replaces had.
    mode_t mode = like_->st_mode & 0777;
    if (likeHasList_) mode &= ~static_cast<mode_t>(S_IRWXG);
    else if (mine.st_gid != like_->st_gid) mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | (mode & (mode << 3) & S_IRWXG);
    if (::fchmod(fd_, mode) != 0) abandon("cannot set the mode of the new");
}

namespace {

void stampOf(const struct stat& st, Stamp& stamp) {
    stamp = Stamp{stamp.taken, true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool sameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool sameStamp(const Stamp& a, const Stamp& b) {
    if (!a.exists || !b.exists) return a.exists == b.exists;
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && sameTime(a.mtime, b.mtime) &&
           sameTime(a.ctime, b.ctime);
}

} // namespace

std::optional<std::string> readFile(const std::filesystem::path& path, Stamp& stamp) {
    stamp = Stamp{};
    // A name the walk found a file at that holds another when it is opened is walked again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        Place place = walk(path, Missing::Named);
        if (!place.exists) {
            // A link of the system's own that names no file of any folder (a process's pipe, /dev/stdin).
            struct stat reached {};
            if (place.dir.get() >= 0 && ::stat(path.c_str(), &reached) == 0) noRegularFile(path, reached.st_mode);
            stamp.taken = true;
            return std::nullopt;
        }
        // Not opened at all, so not waited on: a pipe left under a stored file's name has no writer to wait for.
        if (!S_ISREG(place.st.st_mode)) noRegularFile(path, place.st.st_mode);
        const Descriptor fd = openFound(place);
        if (fd.get() < 0) continue;
        struct stat before {}, after {};
        if (::fstat(fd.get(), &before) != 0) fail("cannot read", place.path);
        std::string text = readFound(fd, place.path);
        // A file changed while it was read gets no stamp: what was read may be part old, part new.
        Stamp read, now;
        stampOf(before, read);
        if (::fstat(fd.get(), &after) == 0) stampOf(after, now);
        if (sameStamp(read, now) && static_cast<off_t>(text.size()) == before.st_size) {
            stamp = read;
            stamp.taken = true;
        }
        return text;
    }
    failWith(EAGAIN, "cannot read " + path.string() + ": its name keeps changing");
}

bool unchangedSince(const std::filesystem::path& path, const Stamp& stamp) {
    if (!stamp.taken) return false;
    Stamp now;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) stampOf(st, now);
    else if (errno != ENOENT) return false;
    return sameStamp(stamp, now);
}

int firstFreeNumber(int dirFd, const std::function<std::vector<std::string>(int n)>& names,
                    const std::function<bool(int n)>& accept) {
    // The listing's own descriptor: readdir moves its position, and a descriptor for reaching only cannot be
    // listed.
    const int listed = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) throw std::system_error(errno, std::generic_category(), "cannot list the folder");
    DIR* entries = ::fdopendir(listed);
    if (!entries) {
        const int e = errno;
        ::close(listed);
        throw std::system_error(e, std::generic_category(), "cannot list the folder");
    }
    // Only entries that begin as the sequence's names do are kept: a folder another account fills holds this
    // listing to those.
    std::string stem;
    {
        const auto first = names(0), second = names(1);
        if (!first.empty()) stem = first.front();
        for (const auto* some : {&first, &second})
            for (const std::string& name : *some)
                stem.resize(size_t(std::mismatch(stem.begin(), stem.end(), name.begin(), name.end()).first - stem.begin()));
    }
    std::unordered_set<std::string> there;
    errno = 0;
    while (const dirent* e = ::readdir(entries))
        if (std::string_view(e->d_name).substr(0, stem.size()) == stem) there.insert(e->d_name);
    const int failed = errno;
    ::closedir(entries);
    if (failed) throw std::system_error(failed, std::generic_category(), "cannot list the folder");
    // Every number passed over stands for an entry of its own: by the number of entries listed, none is left
    // to pass over.
    for (int n = 0;; ++n) {
        const auto own = names(n);
        const bool taken = std::any_of(own.begin(), own.end(), [&](const std::string& name) { return there.count(name) > 0; });
        if (!taken || accept(n)) return n;
    }
}

} // namespace files
