// The resource cache's indexed record file: opening with its lock, the slot walk that rebuilds the index,
// space allocation with reuse of freed slots, and the checked record reader.
#include "PDFSrvResourceCacheFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "PDFSrvResourceCache.h"
#include "files/claim.h"
#include "pdfservices/crc.h"

namespace {
constexpr char kMagic[8] = {'T', 'V', 'X', 'R', 'C', 'A', 'C', 'H'};
constexpr uint32_t kUsed = 0x43455252u;  // "RREC"
constexpr uint32_t kFree = 0x45455246u;  // "FREE"
constexpr uint32_t kSmallestSplit = 64;

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t evenUp(uint64_t n) { return static_cast<uint32_t>(n + (n & 1)); }
}  // namespace

namespace {
// Opens the cache file as ours alone: never through a symbolic link, only a plain file of this user with
// no other name, locked. Its records go into the files we write, so a file another user could have placed
// or can reach is refused; the cache then works in memory. -1 with the reason otherwise.
int openOwn(const std::string& path, int extraFlags, std::string& reason) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | extraFlags, 0600);
    if (fd < 0) {
        reason = errno == ELOOP ? "the cache file " + path + " is a symbolic link and is not used"
                                : "cannot open the cache file " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "the cache file " + path + " is not a plain file and is not used";
    } else if (st.st_uid != geteuid()) {
        reason = "the cache file " + path + " belongs to another user and is not used";
    } else if (st.st_nlink != 1) {
        reason = "the cache file " + path + " has other names (hard links) and is not used";
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // One process owns the cache file at a time; a second server works with the memory tier only.
        reason = "the cache file " + path + " is in use by another process";
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}
}  // namespace

std::unique_ptr<PDFSrvCacheFile> PDFSrvCacheFile::open(const std::string& path, std::string& reason) {
    int fd = openOwn(path, 0, reason);
    if (fd < 0) return nullptr;
    std::unique_ptr<PDFSrvCacheFile> f(new PDFSrvCacheFile(fd, path));
    switch (f->initialise()) {
        case Head::ours: return f;
        case Head::failed:
            reason = "cannot initialise the cache file " + path + ": " + std::strerror(errno);
            return nullptr;
        case Head::foreign: break;
    }
    // Bytes that are not a cache file of this version are never written over: the name gets a new file
    // (made afresh, so no link can be slipped in between) and the old one goes.
    f.reset();
    if (::unlink(path.c_str()) != 0) {
        reason = "cannot replace the damaged cache file " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    fd = openOwn(path, O_EXCL, reason);
    if (fd < 0) return nullptr;
    f.reset(new PDFSrvCacheFile(fd, path));
    if (f->initialise() != Head::ours) {
        reason = "cannot initialise the cache file " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return f;
}

PDFSrvCacheFile::~PDFSrvCacheFile() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

namespace {
// Moves all n bytes at offset with one positional call after another; false on an error or an early end.
template <class Io>
bool transferAll(Io io, char* p, size_t n, uint64_t offset) {
    while (n > 0) {
        ssize_t r = io(p, n, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
        offset += static_cast<uint64_t>(r);
    }
    return true;
}
}  // namespace

bool PDFSrvCacheFile::preadAll(void* data, size_t n, uint64_t offset) const {
    return transferAll([this](char* p, size_t k, off_t o) { return ::pread(fd_, p, k, o); },
                       static_cast<char*>(data), n, offset);
}

bool PDFSrvCacheFile::written(uint64_t offset, uint64_t length) const {
    // The first hole at or after the offset; a file system that keeps no holes says the file's end.
    const off_t hole = ::lseek(fd_, static_cast<off_t>(offset), SEEK_HOLE);
    if (hole < 0) return errno != ENXIO;  // ENXIO: past the end; else the system cannot tell (taken as written)
    return uint64_t(hole) >= offset + length;
}

bool PDFSrvCacheFile::pwriteAll(const void* data, size_t n, uint64_t offset) {
    return transferAll([this](char* p, size_t k, off_t o) { return ::pwrite(fd_, p, k, o); },
                       const_cast<char*>(static_cast<const char*>(data)), n, offset);
}

PDFSrvCacheFile::Head PDFSrvCacheFile::initialise() {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return Head::failed;
    fileSize_ = static_cast<uint64_t>(st.st_size);
    unsigned char head[kHeadSize] = {};
    if (fileSize_ == 0) {
        // A file just made: it gets its head.
        std::memcpy(head, kMagic, 8);
        std::string v;
        put32(v, kVersion);
        put32(v, kHeadSize);
        std::memcpy(head + 8, v.data(), 8);
        if (!pwriteAll(head, kHeadSize, 0)) return Head::failed;
        fileSize_ = kHeadSize;
        return Head::ours;
    }
    bool valid = fileSize_ >= kHeadSize && preadAll(head, kHeadSize, 0) && std::memcmp(head, kMagic, 8) == 0 &&
                 get32(head + 8) == kVersion;
    if (!valid) return Head::foreign;
    scan();
    return Head::ours;
}

void PDFSrvCacheFile::scan() {
    uint64_t at = kHeadSize;
    while (at < fileSize_) {
        unsigned char h[kSlotHeader + kFixedPayload] = {};
        size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof h, fileSize_ - at));
        if (want < kSlotHeader || !preadAll(h, want, at)) break;
        uint32_t magic = get32(h), length = get32(h + 4);
        if ((magic != kUsed && magic != kFree) || length < kSlotHeader || (length & 1) ||
            length > fileSize_ - at)
            break;  // the slot chain is broken here: what follows cannot be found again
        if (magic == kFree) {
            free_[at] = length;
            at += length;
            continue;
        }
        uint32_t key = get32(h + 8), payload = get32(h + 12);
        const unsigned char* p = h + kSlotHeader;
        bool ok = want == sizeof h && payload >= kFixedPayload && payload <= length - kSlotHeader && p[0] == ':' &&
                  get32(p + 5) == key && pdfResourceTypeKnown(static_cast<int16_t>(get16(p + 13))) &&
                  !index_.count(key);
        if (!ok) {
            ++damaged_;
            markFree(at, length);
        } else {
            PDFSrvCacheRecordInfo info;
            info.offset = at;
            info.slotLength = length;
            info.crc = key;
            info.lastUse = get32(h + 20);
            info.size = get32(p + 1);
            info.nextCrc = get32(p + 9);
            info.type = static_cast<int16_t>(get16(p + 13));
            info.flags = get32(p + 15);
            index_[key] = info;
            total_ += info.size;
        }
        at += length;
    }
    if (at < fileSize_) {
        // Drop the unreadable tail; its records are misses from now on.
        if (ftruncate(fd_, static_cast<off_t>(at)) == 0) fileSize_ = at;
        ++damaged_;
    }
}

const PDFSrvCacheRecordInfo* PDFSrvCacheFile::info(uint32_t crc) const {
    auto it = index_.find(crc);
    return it == index_.end() ? nullptr : &it->second;
}

std::vector<PDFSrvCacheRecordInfo> PDFSrvCacheFile::records() const {
    std::vector<PDFSrvCacheRecordInfo> out;
    out.reserve(index_.size());
    for (auto& [crc, info] : index_) out.push_back(info);
    return out;
}

void PDFSrvCacheFile::markFree(uint64_t offset, uint32_t length) {
    // Merge with free neighbours so that space does not splinter.
    auto next = free_.find(offset + length);
    if (next != free_.end() && uint64_t(length) + next->second <= UINT32_MAX) {
        length += next->second;
        free_.erase(next);
    }
    auto prev = free_.lower_bound(offset);
    if (prev != free_.begin()) {
        --prev;
        if (prev->first + prev->second == offset && uint64_t(prev->second) + length <= UINT32_MAX) {
            offset = prev->first;
            length += prev->second;
            free_.erase(prev);
        }
    }
    if (offset + length >= fileSize_) {
        // Free space at the end gives the bytes back.
        if (ftruncate(fd_, static_cast<off_t>(offset)) == 0) {
            fileSize_ = offset;
            return;
        }
    }
    std::string h;
    put32(h, kFree);
    put32(h, length);
    if (pwriteAll(h.data(), h.size(), offset)) free_[offset] = length;
}

uint64_t PDFSrvCacheFile::allocate(uint32_t length, uint32_t& granted) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->second < length) continue;
        uint64_t at = it->first;
        uint32_t have = it->second;
        free_.erase(it);
        if (have - length >= kSmallestSplit) {
            granted = length;
            std::string h;
            put32(h, kFree);
            put32(h, have - length);
            if (pwriteAll(h.data(), h.size(), at + length)) free_[at + length] = have - length;
        } else {
            granted = have;
        }
        return at;
    }
    granted = length;
    return fileSize_;
}

namespace {
// Writes every byte of the pieces at offset, one positional call after another; false on an error or an
// early end.
bool pwritevAll(int fd, std::vector<iovec> pieces, uint64_t offset) {
    size_t i = 0;
    while (i < pieces.size()) {
        int count = static_cast<int>(std::min<size_t>(pieces.size() - i, IOV_MAX));
        ssize_t r = ::pwritev(fd, pieces.data() + i, count, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        offset += static_cast<uint64_t>(r);
        size_t done = static_cast<size_t>(r);
        while (i < pieces.size() && done >= pieces[i].iov_len) done -= pieces[i++].iov_len;
        if (done) {
            pieces[i].iov_base = static_cast<char*>(pieces[i].iov_base) + done;
            pieces[i].iov_len -= done;
        }
    }
    return true;
}

iovec piece(std::string_view s) { return {const_cast<char*>(s.data()), s.size()}; }
}  // namespace

bool PDFSrvCacheFile::write(const PDFSrvCacheResource& r) { return write(r, r.part2); }

bool PDFSrvCacheFile::write(const PDFSrvCacheResource& r, std::string_view part2) {
    if (index_.count(r.crc)) return true;
    // The payload goes out in pieces from where its parts lie: a large part is never copied to be stored.
    std::string head;
    head += ':';
    put32(head, r.size);
    put32(head, r.crc);
    put32(head, r.nextCrc);
    put16(head, static_cast<uint16_t>(r.type));
    put32(head, r.flags);
    head += static_cast<char>(r.part1Compressed);
    head += static_cast<char>(r.part2Compressed);
    put32(head, static_cast<uint32_t>(r.part1.size()));
    std::string middle;
    put32(middle, static_cast<uint32_t>(part2.size()));
    uint64_t payload = head.size() + r.part1.size() + middle.size() + part2.size();
    uint64_t need = evenUp(kSlotHeader + payload);
    if (need > kLargestSlot) return false;
    uint32_t check = pdfCrc32(0, head.data(), head.size());
    check = pdfCrc32(check, r.part1.data(), r.part1.size());
    check = pdfCrc32(check, middle.data(), middle.size());
    check = pdfCrc32(check, part2.data(), part2.size());
    uint32_t granted = 0;
    uint64_t at = allocate(static_cast<uint32_t>(need), granted);
    std::string slot;
    put32(slot, kUsed);
    put32(slot, granted);
    put32(slot, r.crc);
    put32(slot, static_cast<uint32_t>(payload));
    put32(slot, check);
    put32(slot, r.lastUse);
    // A slot at the end of the file is written whole, its rounding byte included.
    std::string pad(at + granted > fileSize_ ? granted - (kSlotHeader + payload) : 0, '\0');
    if (!pwritevAll(fd_, {piece(slot), piece(head), piece(r.part1), piece(middle), piece(part2), piece(pad)}, at)) {
        if (at < fileSize_) markFree(at, granted);
        return false;
    }
    if (at + granted > fileSize_) fileSize_ = at + granted;
    PDFSrvCacheRecordInfo info;
    info.offset = at;
    info.slotLength = granted;
    info.crc = r.crc;
    info.size = r.size;
    info.nextCrc = r.nextCrc;
    info.flags = r.flags;
    info.lastUse = r.lastUse;
    info.type = r.type;
    index_[r.crc] = info;
    total_ += r.size;
    return true;
}

std::unique_ptr<PDFSrvCacheResource> PDFSrvCacheFile::read(uint32_t crc) {
    auto r = std::make_unique<PDFSrvCacheResource>();
    if (!read(crc, *r, r->part2)) return nullptr;
    return r;
}

bool PDFSrvCacheFile::read(uint32_t crc, PDFSrvCacheResource& r, std::string& part2) {
    auto it = index_.find(crc);
    if (it == index_.end()) return false;
    const PDFSrvCacheRecordInfo info = it->second;
    auto bad = [&] {
        ++damaged_;
        remove(crc);
        return false;
    };
    // The slot's header and the payload's fixed fields, then part1 with part2's length, then part2 itself
    // straight where it is wanted.
    constexpr size_t kHead = kSlotHeader + kFixedPayload - 4;
    unsigned char h[kHead];
    if (info.slotLength < kHead || !preadAll(h, kHead, info.offset)) return bad();
    uint32_t payload = get32(h + 12);
    if (get32(h) != kUsed || get32(h + 4) != info.slotLength || get32(h + 8) != crc || payload < kFixedPayload ||
        payload > info.slotLength - kSlotHeader)
        return bad();
    // The slot's bytes must be there before room is made for them: no larger than the cache writes a slot, and
    // written, not a hole (a file cut or grown sparse says it holds what it never held).
    if (!files::claimFits(info.offset, info.slotLength, fileSize_, kLargestSlot) || !written(info.offset, info.slotLength))
        return bad();
    const unsigned char* p = h + kSlotHeader;
    uint32_t len1 = get32(p + 21);
    if (len1 > payload - kFixedPayload) return bad();
    std::string middle(size_t(len1) + 4, '\0');
    if (!preadAll(middle.data(), middle.size(), info.offset + kHead)) return bad();
    uint32_t len2 = get32(reinterpret_cast<const unsigned char*>(middle.data()) + len1);
    if (uint64_t(len1) + len2 + kFixedPayload != payload) return bad();
    part2.resize(len2);
    if (!preadAll(part2.data(), len2, info.offset + kHead + middle.size())) return bad();
    uint32_t check = pdfCrc32(0, p, kFixedPayload - 4);
    check = pdfCrc32(check, middle.data(), middle.size());
    if (pdfCrc32(check, part2.data(), part2.size()) != get32(h + 16)) return bad();
    r.size = get32(p + 1);
    r.crc = get32(p + 5);
    r.nextCrc = get32(p + 9);
    r.type = static_cast<int16_t>(get16(p + 13));
    r.flags = get32(p + 15);
    r.part1Compressed = p[19] != 0;
    r.part2Compressed = p[20] != 0;
    r.part1.assign(middle.data(), len1);
    r.lastUse = get32(h + 20);
    if (r.crc != crc || !pdfResourceTypeKnown(r.type) || r.size != evenUp(uint64_t(len1) + len2 + 36) || p[19] > 1 ||
        p[20] > 1)
        return bad();
    return true;
}

void PDFSrvCacheFile::redate(uint32_t crc, uint32_t day) {
    auto it = index_.find(crc);
    if (it == index_.end()) return;
    std::string d;
    put32(d, day);
    if (pwriteAll(d.data(), d.size(), it->second.offset + 20)) it->second.lastUse = day;
}

bool PDFSrvCacheFile::remove(uint32_t crc) {
    auto it = index_.find(crc);
    if (it == index_.end()) return false;
    PDFSrvCacheRecordInfo info = it->second;
    index_.erase(it);
    total_ -= std::min<uint64_t>(total_, info.size);
    markFree(info.offset, info.slotLength);
    return true;
}
