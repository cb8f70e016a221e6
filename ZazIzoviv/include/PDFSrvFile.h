// The server's files: the page spool, and the output PDF written beside the file it replaces. Every failed
// call raises the file error; a read or write that moves fewer bytes than asked is an error too, never
// stale bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "talsp/sync.h"

namespace files {
class ReplacingWriter;
class FileLock;
}

// The page spool: one file of the server's own, for reading and writing.
class PDFSrvFile {
public:
    // Creates the file, or empties it when it exists, for reading and writing.
    explicit PDFSrvFile(const std::string& name);
    ~PDFSrvFile();
    PDFSrvFile(const PDFSrvFile&) = delete;
    PDFSrvFile& operator=(const PDFSrvFile&) = delete;

    // Reads exactly count bytes.
    void read(void* buffer, size_t count);
    // Reads up to count bytes at offset, without moving the position; fewer only at the file's end.
    size_t readAt(void* buffer, size_t count, uint64_t offset);
    // Writes all count bytes at offset, without moving the position.
    void writeAt(const void* buffer, size_t count, uint64_t offset);
    // Reads up to count bytes; returns how many (0 at the end).
    size_t readSome(void* buffer, size_t count);
    void write(const void* buffer, size_t count);
    // method 0 from the start, 1 from the current position, 2 from the end; the new position.
    uint64_t seek(int64_t distance, int method);
    uint64_t tell() { return seek(0, 1); }
    void appendFrom(PDFSrvFile& other);
    // Cuts or extends the file to length bytes.
    void setLength(uint64_t length);
    // Closes the file now; failures raise the file error.
    void close();
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    TFMutex& mutex() { return mutex_; }
    const std::string& name() const { return name_; }
    static void remove(const std::string& name);

private:
    [[noreturn]] void fail(int line);
    // Writes all count bytes at offset, or at the position when offset is negative.
    void writeAll(const void* buffer, size_t count, int64_t offset);
    int fd_ = -1;
    std::string name_;
    TFMutex mutex_;
};

// The output PDF: written into a file of its own in the folder of the name it is saved under, which has no
// name until commit (flushed to disk, then put in place of the earlier file by a rename; the earlier file's
// mode, owner and group are kept, as files::ReplacingWriter says). Until then, and whenever anything fails (a
// full disk, a killed process), a file saved under that name before stays whole, and nothing that looks like a
// document is left at the name or beside it. Refused at once with the file error, changing nothing:
// - a name that is no regular file (/dev/stdout, a pipe, a device, a folder): a document is saved to a regular
//   file, or to a new one, only, since its writer fills in placeholders once what follows them is known;
// - a file the user may not write ("... is read-only"), or whose folder does not let the user replace it;
// - a name in a folder that is not there (no folder is made for it);
// - a symbolic link another user planted in a folder others may write (a shared folder).
// While a save runs it holds an exclusive lock on a companion file beside the file the name leads to
// ("<name>.lock", removed when the save ends), so that a second save to it, of this process or another, is
// refused with the file error "... is in use", as a file opened without sharing is.
class PDFSrvOutputFile {
public:
    explicit PDFSrvOutputFile(const std::string& name);
    ~PDFSrvOutputFile();
    PDFSrvOutputFile(const PDFSrvOutputFile&) = delete;
    PDFSrvOutputFile& operator=(const PDFSrvOutputFile&) = delete;

    // Adds count bytes at the end.
    void append(const void* buffer, size_t count);
    // Writes over bytes already written (a placeholder the writer fills in); never past the end.
    void patch(const void* buffer, size_t count, uint64_t offset);
    uint64_t size() const { return size_; }
    void commit();
    const std::string& name() const { return name_; }

private:
    // Raise the file error for errno (why leads its text, or is the whole text withReason), or for a
    // failure the replacing writer reported; the work file is removed and the lock let go first.
    [[noreturn]] void fail(int line, const std::string& why, bool withReason = false);
    [[noreturn]] void fail(int line, const std::system_error& e);
    std::string name_;
    std::unique_ptr<files::ReplacingWriter> writer_;
    std::unique_ptr<files::FileLock> lock_;
    uint64_t size_ = 0;
};
