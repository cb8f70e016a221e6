// The server's files over POSIX calls. The spool is held with an exclusive lock while open, so a second holder
// (another document or another server process) is refused; programs that ignore locks are not stopped. The
// output file goes through the tree's replacing writer, under a lock on its companion file.
#include "PDFSrvFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "PDFErrors.h"
#include "files/files.h"

namespace {
constexpr const char* kSource = "ZazIzoviv/Server/PDFSrvFile";

// The file error for errno, its text led by extra; a text that gives the reason already (a failure the
// replacing writer reported) is taken as it stands.
[[noreturn]] void fileError(int line, const std::string& extra, bool withReason = false) {
    auto* e = new ExFile(0, 0);
    std::string text = e->getText();
    if (withReason) text = extra;
    else if (!extra.empty()) text = extra + ": " + text;
    e->setText(text);
    e->insertBacktrace(kSource, line, text);
    ExManager::instance()->addException(e);
    throw e;
}
}  // namespace

PDFSrvFile::PDFSrvFile(const std::string& name) : name_(name) {
    // Opened without sharing: a file another holder has open is refused before anything in it changes,
    // so the lock is taken first and the file emptied only then. The spool lies in a temporary folder
    // others may write too: only a plain file of this user with no other name is the one made for it, never
    // a link, a pipe or a file another account put under its name.
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) fileError(51, name);
    auto refuse = [this, &name](const std::string& why) {
        int err = errno;
        ::close(fd_);
        fd_ = -1;
        errno = err;
        fileError(51, why.empty() ? name : name + why);
    };
    // An empty file is left as it is: cutting a file to nothing makes the file system write all of it out
    // at its close, and the spool, which is made new and empty for each document and removed at its end,
    // then cost its whole size in writes and block frees (milliseconds at every document's end).
    struct stat st {};
    if (::fstat(fd_, &st) != 0) refuse("");
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        errno = EPERM;
        refuse(" is not a plain file of this user");
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) refuse(" is in use");
    if (st.st_size != 0 && ::ftruncate(fd_, 0) != 0) refuse("");
}

PDFSrvFile::~PDFSrvFile() {
    if (fd_ >= 0) ::close(fd_);
}

void PDFSrvFile::fail(int line) { fileError(line, name_); }

void PDFSrvFile::setLength(uint64_t length) {
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) fail(96);
}

void PDFSrvFile::close() {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(65);
}

size_t PDFSrvFile::readSome(void* buffer, size_t count) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer, count);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) fail(81);
    }
}

void PDFSrvFile::read(void* buffer, size_t count) {
    char* p = static_cast<char*>(buffer);
    while (count > 0) {
        size_t n = readSome(p, count);
        if (n == 0) {
            errno = EIO;
            fileError(81, name_ + ": file ends before the record does");
        }
        p += n;
        count -= n;
    }
}

size_t PDFSrvFile::readAt(void* buffer, size_t count, uint64_t offset) {
    char* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd_, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(81);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

void PDFSrvFile::writeAt(const void* buffer, size_t count, uint64_t offset) {
    writeAll(buffer, count, static_cast<int64_t>(offset));
}

void PDFSrvFile::write(const void* buffer, size_t count) { writeAll(buffer, count, -1); }

void PDFSrvFile::writeAll(const void* buffer, size_t count, int64_t offset) {
    const char* p = static_cast<const char*>(buffer);
    while (count > 0) {
        ssize_t n = offset < 0 ? ::write(fd_, p, count) : ::pwrite(fd_, p, count, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(96);
        }
        if (n == 0) {
            errno = EIO;
            fail(96);
        }
        p += n;
        count -= static_cast<size_t>(n);
        if (offset >= 0) offset += n;
    }
}

uint64_t PDFSrvFile::seek(int64_t distance, int method) {
    int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, static_cast<off_t>(distance), whence);
    if (r < 0) fail(111);
    return static_cast<uint64_t>(r);
}

void PDFSrvFile::appendFrom(PDFSrvFile& other) {
    char piece[256];
    for (;;) {
        size_t n = other.readSome(piece, sizeof piece);
        if (n == 0) break;
        write(piece, n);
    }
}

void PDFSrvFile::remove(const std::string& name) {
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) fileError(139, name);
}

// ---- the output file ----

PDFSrvOutputFile::PDFSrvOutputFile(const std::string& name) : name_(name) {
    try {
        // The lock first, then the writer's walk: what the writer decides on (the file it may replace, or that
        // there is none) is what stands at the name while this save holds the lock, not what stood there before
        // another save committed. The lock's walk refuses a planted link as the writer's does, and a companion
        // it made is removed again when the writer then refuses the name.
        lock_ = std::make_unique<files::FileLock>(
            name, files::FileLock::Options{.exclusive = true, .wait = false, .removeWhenDone = true,
                                           .folders = files::Folders::MustExist});
        writer_ = std::make_unique<files::ReplacingWriter>(name);
    } catch (const std::system_error& e) {
        // A folder this user may not write refuses the lock's companion before the writer is asked: the save
        // says what the writer says of it (it names the folder), not what the companion met on the way.
        const int why = e.code().value();
        if (!lock_ && (why == EACCES || why == EPERM || why == EROFS)) {
            try {
                files::ReplacingWriter asked(name);
            } catch (const std::system_error& refused) {
                fail(__LINE__, refused);
            }
        }
        fail(__LINE__, e);
    }
}

PDFSrvOutputFile::~PDFSrvOutputFile() {
    // The writer, destroyed without its commit, removes the work file: the earlier file stays.
    writer_.reset();
    lock_.reset();
}

void PDFSrvOutputFile::fail(int line, const std::string& why, bool withReason) {
    int err = errno;
    // Nothing more is written: the work file goes, the file saved before stays as it was.
    writer_.reset();
    lock_.reset();
    errno = err;
    fileError(line, why.find(name_) == std::string::npos ? name_ + ": " + why : why, withReason);
}

void PDFSrvOutputFile::fail(int line, const std::system_error& e) {
    errno = e.code().value();
    fail(line, e.what(), true);
}

void PDFSrvOutputFile::append(const void* buffer, size_t count) {
    if (!writer_) fail(__LINE__, "the output file is closed");
    try {
        writer_->write(buffer, count);
    } catch (const std::system_error& e) {
        fail(__LINE__, e);
    }
    size_ += count;
}

void PDFSrvOutputFile::patch(const void* buffer, size_t count, uint64_t offset) {
    if (!writer_) fail(__LINE__, "the output file is closed");
    if (offset > size_ || count > size_ - offset) {
        errno = EINVAL;
        fail(__LINE__, "a placeholder outside the written file");
    }
    // Through the work file's own descriptor: no second way to the file by its name.
    try {
        writer_->writeAt(offset, buffer, count);
    } catch (const std::system_error& e) {
        fail(__LINE__, e);
    }
}

void PDFSrvOutputFile::commit() {
    if (!writer_) fail(__LINE__, "the output file is closed");
    try {
        writer_->commit();
    } catch (const std::system_error& e) {
        fail(__LINE__, e);
    }
    writer_.reset();
    // Released once the new file is in place: a save that opens the name now finds the new file.
    lock_.reset();
}
