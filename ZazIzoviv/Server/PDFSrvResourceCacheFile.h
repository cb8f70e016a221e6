// The resource cache's file: an indexed record file of our own. A 32-byte head (magic, version 15) is
// followed by slots; each slot is a used record or free space, so the file is walked slot by slot on
// opening to rebuild the index in memory. The file is read as untrusted input: every slot's length, type
// and identity is checked, and a record that fails a check is a miss, never a crash or foreign bytes.
//
// Slot (integers little-endian):
//   0  u32 magic "RREC" (used) or "FREE"      4  u32 slot length (even, >= 24, header included)
//   8  u32 CRC identity (the key)             12 u32 payload length
//   16 u32 CRC-32 of the payload              20 u32 last use (days since 1970; rewritten in place)
//   24 payload: ':' u32 size, u32 crc, u32 nextCrc, i16 type, u32 flags, u8 part1Compressed,
//      u8 part2Compressed, u32 part1 length, part1, u32 part2 length, part2
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PDFSrvCacheResource;

struct PDFSrvCacheRecordInfo {
    uint64_t offset = 0;
    uint32_t slotLength = 0;
    uint32_t crc = 0, size = 0, nextCrc = 0, flags = 0, lastUse = 0;
    int16_t type = 0;
};

class PDFSrvCacheFile {
public:
    static constexpr uint32_t kVersion = 15;
    static constexpr size_t kHeadSize = 32;
    static constexpr size_t kSlotHeader = 24;
    static constexpr size_t kFixedPayload = 29;
    // The largest slot the cache writes, and so the largest a record read from the file may claim to be.
    static constexpr uint64_t kLargestSlot = UINT32_MAX / 2;

    // Opens (or creates) the file and takes its lock. Null with a reason when another process holds the
    // lock, the file cannot be made, or it is a symbolic link, not a plain file, another user's or has
    // other names; a file whose head is not ours or of another version is replaced by a new empty one.
    static std::unique_ptr<PDFSrvCacheFile> open(const std::string& path, std::string& reason);
    ~PDFSrvCacheFile();
    PDFSrvCacheFile(const PDFSrvCacheFile&) = delete;
    PDFSrvCacheFile& operator=(const PDFSrvCacheFile&) = delete;

    bool contains(uint32_t crc) const { return index_.count(crc) != 0; }
    const PDFSrvCacheRecordInfo* info(uint32_t crc) const;
    // Writes a record; false (and nothing indexed) when the write fails.
    bool write(const PDFSrvCacheResource& r);
    // The same with part2 given apart from the resource (which need not hold it).
    bool write(const PDFSrvCacheResource& r, std::string_view part2);
    // Reads and checks a record; a bad one is dropped from the file and null returned.
    std::unique_ptr<PDFSrvCacheResource> read(uint32_t crc);
    // The same into r, with part2 read straight into the given string (whose room is used again).
    bool read(uint32_t crc, PDFSrvCacheResource& r, std::string& part2);
    void redate(uint32_t crc, uint32_t day);
    bool remove(uint32_t crc);
    uint64_t total() const { return total_; }
    std::vector<PDFSrvCacheRecordInfo> records() const;
    const std::string& path() const { return path_; }
    // Records dropped as damaged since opening (for the log and the tests).
    size_t damagedRecords() const { return damaged_; }

private:
    PDFSrvCacheFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    enum class Head { ours, foreign, failed };
    // Gives a new (empty) file its head, or reads the head and the slots of an existing one.
    Head initialise();
    void scan();
    void markFree(uint64_t offset, uint32_t length);
    uint64_t allocate(uint32_t length, uint32_t& granted);
    bool pwriteAll(const void* data, size_t n, uint64_t offset);
    bool preadAll(void* data, size_t n, uint64_t offset) const;
    // Whether the bytes are written in the file, no part of them a hole.
    bool written(uint64_t offset, uint64_t length) const;

    int fd_;
    std::string path_;
    uint64_t fileSize_ = 0;
    uint64_t total_ = 0;
    size_t damaged_ = 0;
    std::map<uint32_t, PDFSrvCacheRecordInfo> index_;
    std::map<uint64_t, uint32_t> free_;  // offset -> length
};
