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

// The output PDF: written into a file of its own beside the name it is saved under, and put in place by
// commit (flushed to disk, then renamed over the earlier file, whose mode and owner it keeps). Until then,
// and whenever anything fails (a full disk), a file saved under that name before stays whole; an output
// file destroyed without commit removes what it wrote. The file at the name (made empty when there is none,
// and removed again when the save fails) is held under an exclusive lock until then, so that a second save
// to it, of this process or another, is refused with the file error "... is in use", as a file opened
// without sharing is.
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
    // failure the replacing writer reported; the work file is removed first.
    [[noreturn]] void fail(int line, const std::string& why, bool withReason = false);
    [[noreturn]] void fail(int line, const std::system_error& e);
    // Takes the lock on the file at the name, making it when there is none; lets it go (the file made for
    // it removed again unless the save put its own in place).
    void hold();
    void letGo(bool saved);
    std::string name_;
    std::filesystem::path target_;  // the file the name leads to
    int lockFd_ = -1;
    bool madeTarget_ = false;
    std::unique_ptr<files::ReplacingWriter> writer_;
    uint64_t size_ = 0;
};
