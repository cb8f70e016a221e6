// Loggers and the error protocol.
#include "talsp/log.h"

#include "files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <chrono>
#include <ctime>
#include <filesystem>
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
    // being added, so a line is never emptied away before it reaches the copy. A lock held longer than any
    // line or rotation takes (by one who may write the log anyway) does not hold the line up: it goes
    // without a rotation.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    bool locked = false;
    for (int tries = 0; tries < 2000; ++tries) {
        if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) {
            locked = true;
            break;
        }
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
}

// A log past its size is kept as file + ".old" and starts again. Both steps act on what the log's own
// descriptor reaches (the file openForAppend checked), never on its name looked up again: the copy is written
// by the file services' writer (by their rule for links; only a regular file is replaced, whole or not at
// all), and the log is emptied through its descriptor once the copy is in place. A rotation that cannot be
// made leaves the log as it was, and it grows on. It runs under the log's write lock (see write): rotations
// of several processes are one at a time, and no line is added between the copy and the emptying. A
// rotation killed between the copy and the emptying leaves the lines in both files: a line is doubled rather
// than lost.
void EFFileLog::rotateFull(int fd) {
    struct stat st {};
    const auto limit = static_cast<off_t>(maxKb_) * 1024;
    if (::fstat(fd, &st) != 0 || st.st_size <= limit) return;
    int in = -1;
    try {
        // The log is open for appending only: it is read through a descriptor of its own, which must reach
        // the same file.
        in = files::openExisting(path_, O_RDONLY);
        struct stat same {};
        if (::fstat(in, &same) != 0 || same.st_dev != st.st_dev || same.st_ino != st.st_ino)
            throw std::system_error(EAGAIN, std::generic_category(), path_ + " was replaced meanwhile");
        // The copy holds what the log holds: of a log others may not read, others may not read the copy
        // either (made 0600, or an earlier copy's rights of others taken away).
        files::ReplacingWriter old(path_ + ".old", st.st_mode & 0007 ? files::Holds::Plain : files::Holds::Secret);
        char piece[65536];
        for (off_t at = 0; at < st.st_size;) {
            const ssize_t n = ::pread(in, piece, sizeof piece, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::system_error(n < 0 ? errno : EIO, std::generic_category(), "reading " + path_);
            old.write(piece, size_t(n));
            at += n;
        }
        old.commit();
        // A writer that does not take the lock (an older program) may still have added lines: then the log is
        // kept, and the next line tries again.
        if (::fstat(fd, &same) == 0 && same.st_size == st.st_size && ::ftruncate(fd, 0) != 0) {
            // The copy is in place and the log keeps its lines as well: the next line tries again.
        }
    } catch (const std::system_error&) {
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
