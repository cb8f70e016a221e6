// Loggers and the error protocol.
#include "talsp/log.h"

#include "files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <vector>
#include <cstring>
#include <stdexcept>
#include <thread>

std::string efLoggedText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
        } else if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            // U+0080 to U+009F (U+009B starts a terminal's commands as ESC [ does): one blank for the
            // character, not one for each of its two bytes.
            out += ' ';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {
// How often a line tries the log's lock, a millisecond apart, before it goes without a rotation; and then as
// often the mark of a line in flight.
constexpr int kLockTries = 4;
// How often a line that went with neither the lock nor a mark tries for a mark, while a rotation holds them all,
// before it is looked for: a rotation holds the marks from its last look at the log's size to the emptying, a
// moment unless it is held up there, and the line must not be looked for before that emptying, which would take
// it after the look found it in place.
constexpr int kLookTries = 1000;
// How often a rotation looks for a free name for its copy where the one it found was taken meanwhile.
constexpr int kCopyTries = 4;
// Where the marks of lines in flight lie: bytes far past any size a log reaches, from kInFlightAt on. The log's
// own lock covers everything before them. A line in flight locks one of kInFlightMarks bytes, chosen at random
// (a log open for appending only takes no shared lock, and two lines in flight must not keep each other out);
// a rotation locks them all at once.
constexpr off_t kInFlightAt = off_t(1) << 62;
constexpr off_t kInFlightMarks = 4096;

struct flock lockRange(short type, off_t start, off_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return range;
}

// A line in flight's mark: the next byte of the marks' range to try.
struct flock inFlightMark() {
    thread_local std::minstd_rand pick(
        static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()) ^ size_t(::getpid()) ^
                              size_t(std::chrono::steady_clock::now().time_since_epoch().count())));
    return lockRange(F_WRLCK, kInFlightAt + off_t(pick() % kInFlightMarks), 1);
}

// Takes a lock on an open file without waiting for it, a few tries a millisecond apart (each on the range next
// gives): one who keeps it is not waited on for long.
bool lockForAFewTries(int fd, const std::function<struct flock()>& next) {
    for (int tries = 0; tries < kLockTries; ++tries) {
        struct flock range = next();
        if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return true;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
        if (tries + 1 < kLockTries) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
// Takes a mark of a line in flight once no rotation holds them all (a second of tries at the most); a lock of
// anyone else's on the marks is not waited for: while it is held, no rotation holds the marks, nor empties. A
// rotation takes the marks through the open file that holds the log's lock, and the system keeps the two as one
// lock: from the log's start to the marks' end.
void markOnceNoRotationHoldsThem(int fd) {
    for (int tries = 0; tries < kLookTries; ++tries) {
        struct flock mark = inFlightMark();
        if (::fcntl(fd, F_OFD_SETLK, &mark) == 0) return;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return;
        struct flock holder = inFlightMark();
        holder.l_start = mark.l_start;
        if (::fcntl(fd, F_OFD_GETLK, &holder) != 0) return;
        const bool rotation = holder.l_type == F_WRLCK && holder.l_start == 0 && holder.l_len == kInFlightAt + kInFlightMarks;
        if (holder.l_type != F_UNLCK && !rotation) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
} // namespace

namespace {
// Whether the log still holds the line that ended at end there. It is read through the log's own open file
// (the name is never looked up again); a log the writer may not read is asked only for its size.
bool lineStandsAt(int fd, const std::string& line, off_t end) {
    const off_t at = end - static_cast<off_t>(line.size());
    const int in = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        struct stat now {};
        return ::fstat(fd, &now) != 0 || now.st_size >= end;
    }
    std::string there(line.size(), '\0');
    size_t got = 0;
    while (got < there.size()) {
        const ssize_t n = ::pread(in, there.data() + got, there.size() - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(in);
    return got == there.size() && there == line;
}

std::mutex g_stepsMutex;
EFLogStepObserver g_stepObserver;

void observeStep(const char* step) {
    EFLogStepObserver observer;
    {
        std::lock_guard<std::mutex> g(g_stepsMutex);
        observer = g_stepObserver;
    }
    if (observer) observer(step);
}

} // namespace

void efObserveLogSteps(EFLogStepObserver observer) {
    std::lock_guard<std::mutex> g(g_stepsMutex);
    g_stepObserver = std::move(observer);
}

EFFileLog::EFFileLog(const std::string& folder, const std::string& file, int32_t maxKb, int32_t, bool)
    : maxKb_(maxKb) {
    path_ = folder;
    if (!path_.empty() && path_.back() != '/' && path_.back() != '\\') path_ += "/";
    for (auto& c : path_)
        if (c == '\\') c = '/';
    path_ += file;
}

void EFFileLog::write(int16_t type, const std::string& source, const std::string& text) {
    if (!(getTypeMask() & type)) return;
    std::lock_guard<std::mutex> g(m_);
    // The log may lie in a folder others write too: a link planted under its name is not followed, and a
    // log that cannot be opened loses the line, as a full disk would.
    int fd = -1;
    try {
        fd = files::openForAppend(path_);
    } catch (const std::system_error&) {
        return;
    }
    // Appends and rotations of every process take turns on the log's write lock (a lock on the open file,
    // which only an account that may write the log can take): a rotation empties the log only while no line is
    // being added, so a line is never emptied away before it reaches the copy. A line or a rotation holds it
    // for a moment; a lock that is still held after a few tries (one who may write the log keeps it, or a
    // rotation copies a large log) does not hold the line up, nor every thread that logs through this one: the
    // line goes without a rotation, under a mark of lines in flight instead (a lock on a byte of its own, which
    // a rotation must take with all the others to empty the log: see rotateFull). A rotation holds the marks
    // only from its last look at the log's size to the emptying; where a mark is still kept from the line after
    // a few tries, the line goes all the same (one who keeps the marks keeps every rotation from emptying), and
    // is looked after below.
    const bool locked = lockForAFewTries(fd, [] { return lockRange(F_WRLCK, 0, kInFlightAt); });
    const bool marked = locked || lockForAFewTries(fd, inFlightMark);
    if (locked && maxKb_ > 0) rotateFull(fd);
    std::time_t now = std::time(nullptr);
    char stamp[32];
    std::tm tmv{};
    localtime_r(&now, &tmv);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tmv);
    const std::string line = std::string(stamp) + " [" + std::to_string(type) + "] " + efLoggedText(getName()) +
                             " " + efLoggedText(source) + ": " + efLoggedText(text) + "\n";
    // A line goes in one write where the system takes it whole, as it does for a regular file, so that lines
    // of several threads and processes do not interleave.
    auto add = [&] {
        for (size_t done = 0; done < line.size();) {
            const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
    };
    add();
    // A line that went with neither the lock nor a mark may have come between a rotation's last look at the
    // log's size and its emptying (a rotation kept from running there, holding the marks): once a mark can be
    // had (the rotation done, or a second of tries given), the line is looked for where it ended; where it is not
    // there, the log was emptied since (and may have filled again), and the line goes again: doubled, where
    // the copy has it too, rather than lost.
    if (!marked) {
        observeStep("unmarked");
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end > 0) {
            markOnceNoRotationHoldsThem(fd);
            if (!lineStandsAt(fd, line, end)) add();
        }
    }
    ::close(fd);
}

// A log past its size is kept as file + ".old" and starts again. Both steps act on what the log's own
// descriptor reaches (the file openForAppend checked), never on its name looked up again: the copy is written
// by the file services' writer (by their rule for links; only a regular file is replaced, whole or not at
// all), and the log is emptied through its descriptor once the copy is in place. The copy gives no right the
// log does not give (a private log's copy is private, whatever stood at its name before). The copy takes the
// first name of "<log>.old", "<log>.old1" ... that is free or holds the user's own earlier copy (one regular
// file of this user's), so that the user keeps one copy however many names others took: another account's
// entries (a pipe, a link, a file, in a folder others write) are passed over, never written through, and never
// run the names out. Where no copy can be made (a name taken each time meanwhile, a folder this user may not
// write, the disk), the log is kept whole and the next line tries again: no line goes without a copy. It runs
// under the log's write lock (see write): rotations of several processes are one at a time, and no locked line
// is added between the copy and the emptying; a line that went without the lock is either in the copy, or
// keeps the log from being emptied (the log's size changed since the copy, or the line's mark is held). A
// rotation killed between the copy and the emptying leaves the lines in both files: a line is doubled rather
// than lost.
void EFFileLog::rotateFull(int fd) {
    struct stat st {};
    const auto limit = static_cast<off_t>(maxKb_) * 1024;
    if (::fstat(fd, &st) != 0 || st.st_size <= limit) return;
    // A log this process left whole past its limit (uncopied, or copied but not emptied) is tried again once it
    // has grown by another limit; one smaller than it was then has been emptied since (by another process's
    // rotation) and is tried as any other.
    const off_t leftWholeAt = std::max(uncopiedAt_, unemptiedAt_);
    if (leftWholeAt >= 0 && st.st_size >= leftWholeAt && st.st_size - leftWholeAt < std::max<off_t>(limit, 1024))
        return;
    int in = -1;
    bool kept = false;
    std::string refusal;
    try {
        // The log is open for appending only: it is read through a descriptor of its own, which must reach
        // the same file.
        in = files::openExisting(path_, O_RDONLY);
        struct stat same {};
        if (::fstat(in, &same) != 0 || same.st_dev != st.st_dev || same.st_ino != st.st_ino)
            throw std::system_error(EAGAIN, std::generic_category(), path_ + " was replaced meanwhile");
        // The folder that holds the log's name (not the one a link there leads to): its copies lie beside it.
        const files::WalkedFolder folder = files::walkToFolder(path_, false);
        auto copyName = [&](int n) { return folder.name + ".old" + (n ? std::to_string(n) : ""); };
        std::set<int> refused;
        for (int tries = 0; tries < kCopyTries && !kept; ++tries) {
            int n = 0;
            try {
                n = files::firstFreeNumber(
                    folder.fd, [&](int n) { return std::vector<std::string>{copyName(n)}; },
                    [&](int n) {
                        struct stat at {};
                        return !refused.count(n) &&
                               ::fstatat(folder.fd, copyName(n).c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 &&
                               S_ISREG(at.st_mode) && at.st_uid == ::geteuid() && at.st_nlink == 1;
                    });
            } catch (const std::system_error&) {
                // A folder this user may write but not list (a drop folder): the names are tried in turn, each
                // refused one passed over, and the writer's own checks decide each.
                while (refused.count(n)) ++n;
            }
            try {
                files::ReplacingWriter old(path_ + ".old" + (n ? std::to_string(n) : ""), files::Holds::Secret);
                old.giveNoMoreThan(fd);
                char piece[65536];
                for (off_t at = 0; at < st.st_size;) {
                    const ssize_t got = ::pread(in, piece, sizeof piece, at);
                    if (got < 0 && errno == EINTR) continue;
                    if (got <= 0)
                        throw std::runtime_error("cannot read " + path_ + ": " + std::strerror(got < 0 ? errno : EIO));
                    old.write(piece, size_t(got));
                    at += got;
                }
                old.commit();
                kept = true;
            } catch (const std::system_error& e) {
                // A name the writer refuses (an entry that came meanwhile, a link not followed, another save's
                // file put there meanwhile) is passed over; anything else (the disk) ends the rotation.
                if (!dynamic_cast<const files::Refused*>(&e) && e.code().value() != EACCES && e.code().value() != EPERM &&
                    e.code().value() != EEXIST)
                    throw;
                if (refusal.empty()) refusal = e.what();
                refused.insert(n);
            }
        }
        if (!kept) {
            // Kept whole rather than emptied unkept: said once, in the log itself, until a copy is made again.
            if (uncopiedAt_ < 0) {
                const std::string line = "This log is past its limit of " + std::to_string(maxKb_) +
                                         " KB and is kept whole: no copy of it could be written beside it (" +
                                         efLoggedText(refusal) + ")\n";
                if (::write(fd, line.data(), line.size()) < 0) {
                    // The log goes on without the note, as a full disk would have it.
                }
            }
            uncopiedAt_ = st.st_size;
        } else {
            uncopiedAt_ = -1;
        }
        // Lines that went without the log's lock: one added since the copy changed the log's size, and one
        // being added holds the mark, which the emptying then cannot take. Either way the log is kept whole,
        // every line still in it, and copied again once it has grown by another limit (copied at every line
        // instead, a log that others keep adding to while it is copied would be copied ever larger and never
        // emptied).
        struct flock inFlight = lockRange(F_WRLCK, kInFlightAt, kInFlightMarks);
        bool emptied = false;
        if (kept && ::fcntl(fd, F_OFD_SETLK, &inFlight) == 0) {
            if (::fstat(fd, &same) == 0 && same.st_size == st.st_size) {
                observeStep("emptying");
                // A failed emptying leaves the log whole, as a full disk would.
                emptied = ::ftruncate(fd, 0) == 0;
            }
            inFlight.l_type = F_UNLCK;
            ::fcntl(fd, F_OFD_SETLK, &inFlight);
        }
        if (kept) unemptiedAt_ = emptied ? -1 : st.st_size;
    } catch (const std::exception&) {
    }
    if (in >= 0) ::close(in);
}

EFEventLog::EFEventLog(bool) {}

void EFEventLog::write(int16_t type, const std::string& source, const std::string& text) {
    if (!(getTypeMask() & type)) return;
    int prio = type == 1 ? LOG_ERR : type == 2 ? LOG_WARNING : LOG_INFO;
    syslog(LOG_USER | prio, "%s %s: %s", efLoggedText(getName()).c_str(), efLoggedText(source).c_str(),
           efLoggedText(text).c_str());
}

namespace {
std::mutex g_protocolMutex;
EFErrorProtocol* g_protocol = nullptr;
EFErrorHandler* g_handler = nullptr;
}  // namespace

EFErrorProtocol* EFErrorProtocol::instance() {
    std::lock_guard<std::mutex> g(g_protocolMutex);
    if (!g_protocol) g_protocol = new EFErrorProtocol();
    return g_protocol;
}

void EFErrorProtocol::destroyInstance() {
    std::lock_guard<std::mutex> g(g_protocolMutex);
    delete g_protocol;
    g_protocol = nullptr;
}

void EFErrorProtocol::insertLogger(EFLogger* logger) {
    if (!logger) return;
    std::lock_guard<std::mutex> g(m_);
    loggers_.emplace_back(logger);
}

void EFErrorProtocol::write(int16_t type, const std::string& source, const std::string& text) {
    std::lock_guard<std::mutex> g(m_);
    for (auto& l : loggers_) l->write(type, source, text);
}

size_t EFErrorProtocol::loggerCount() {
    std::lock_guard<std::mutex> g(m_);
    return loggers_.size();
}

EFErrorHandler* EFErrorHandler::instance() {
    std::lock_guard<std::mutex> g(g_protocolMutex);
    if (!g_handler) g_handler = new EFErrorHandler();
    return g_handler;
}

void EFErrorHandler::destroyInstance() {
    std::lock_guard<std::mutex> g(g_protocolMutex);
    delete g_handler;
    g_handler = nullptr;
}

void EFErrorHandler::writeLogProtocol(const std::string& text, const std::string& source, int16_t type,
                                      EFErrorProtocol* protocol, const char*, const char*) {
    (protocol ? protocol : EFErrorProtocol::instance())->write(type, source, text);
}
