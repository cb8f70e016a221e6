// The server's file: one open file for the page spool or the output PDF. Every failed call raises the
// file error; a read or write that moves fewer bytes than asked is an error too, never stale bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "talsp/sync.h"

class PDFSrvFile {
public:
    // Creates the file, or truncates it when it exists, for reading and writing. A file opened to be
    // written whole (overwrite) keeps its old bytes until setLength: the writer writes over them and then
    // sets the length it wrote. Emptying a large file first costs the writer the release of every block
    // and, on some file systems, a flush of the whole new file when it is closed.
    explicit PDFSrvFile(const std::string& name, bool overwrite = false);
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
