// RAM files: growable in-memory files that stand wherever a file name is expected. A RAM
// file is named "**RAM**" and a number; the number is looked up in a table of live RAM files,
// so a name read from a file or given by a host can never become a raw address.
#include "chartengine/hbwcore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

struct RamFile {
    uint32_t bufSize;
    uint32_t length;
    MEMHDL bufHandle;
    uint8_t *buffer;
    uint8_t *position;
    long id;
};

namespace {
const char kPrefix[] = "**RAM**";
std::map<long, RamFile *> &registry() {
    static std::map<long, RamFile *> r;
    return r;
}
long g_nextId = 1;
char g_nameBuf[32];

uint32_t offsetOf(RamFile *rf) { return uint32_t(rf->position - rf->buffer); }

bool growBy(RamFile *rf, uint64_t extra) {
    uint64_t want = uint64_t(rf->bufSize) + extra;
    if (want > 0x7FFFFFF0ull) return false;
    uint32_t off = offsetOf(rf);
    MEMHDL h = rf->bufHandle;
    if (!ReAllocHandleClear(&h, MEMSIZE(want))) return false;
    rf->bufHandle = h;
    rf->buffer = static_cast<uint8_t *>(h);
    rf->position = rf->buffer + off;
    rf->bufSize = uint32_t(want);
    return true;
}
}  // namespace

extern "C" {

RamFile *AllocRamFile(uint32_t initialSize) {
    uint64_t size = initialSize == 0 ? 8192 : (uint64_t(initialSize) + 2047) / 2048 * 2048 + 2048;
    if (size > 0x7FFFFFF0ull) return nullptr;
    auto *rf = static_cast<RamFile *>(_AllocPtrClear(sizeof(RamFile), __FILE__, __LINE__));
    if (!rf) return nullptr;
    rf->bufHandle = _AllocHandleClear(MEMSIZE(size), __FILE__, __LINE__);
    if (!rf->bufHandle) {
        _FreePtr(rf, __FILE__, __LINE__);
        return nullptr;
    }
    rf->bufSize = uint32_t(size);
    rf->buffer = static_cast<uint8_t *>(rf->bufHandle);
    rf->position = rf->buffer;
    rf->id = g_nextId++;
    registry()[rf->id] = rf;
    return rf;
}

void FreeRamFile(RamFile *rf) {
    if (!rf) return;
    registry().erase(rf->id);
    _FreeHandle(rf->bufHandle, __FILE__, __LINE__);
    _FreePtr(rf, __FILE__, __LINE__);
}

const char *GetRamFileName(RamFile *rf) {
    if (!rf) return nullptr;
    std::snprintf(g_nameBuf, sizeof g_nameBuf, "%s%ld", kPrefix, rf->id);
    return g_nameBuf;
}

RamFile *XlateRamFileName(const char *name) {
    if (!name || std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return nullptr;
    const char *digits = name + sizeof kPrefix - 1;
    if (*digits < '0' || *digits > '9') return nullptr;
    char *end = nullptr;
    long id = std::strtol(digits, &end, 10);
    if (*end != '\0') return nullptr;
    auto it = registry().find(id);
    return it == registry().end() ? nullptr : it->second;
}

uint8_t *GetRamFileBuffer(RamFile *rf) { return rf ? rf->buffer : nullptr; }
uint32_t GetRamFileSize(RamFile *rf) { return rf ? rf->length : 0; }
uint32_t GetRamFileBufSize(RamFile *rf) { return rf ? rf->bufSize : 0; }

int16_t SetRamFileSize(RamFile *rf, uint32_t n) {
    if (!rf) return HBW_NOOBJECT;
    if (n > rf->bufSize) return HBW_BADARG;
    rf->length = n;
    return 0;
}

void RFrewind(RamFile *rf) {
    if (rf) rf->position = rf->buffer;
}

int32_t RFseek(RamFile *rf, int32_t offset, int16_t origin) {
    if (!rf) return -1;
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = offsetOf(rf); break;
    case 2: base = rf->length; break;
    default: return -1;
    }
    int64_t pos = base + offset;
    // The position stays inside the buffer: at most its end, where the next write grows it.
    if (pos < 0 || pos > int64_t(rf->bufSize)) return -1;
    rf->position = rf->buffer + pos;
    return int32_t(pos);
}

int32_t RFtell(RamFile *rf) { return rf ? int32_t(offsetOf(rf)) : -1; }

int16_t RFgetc(RamFile *rf) {
    if (!rf || offsetOf(rf) >= rf->length) return -1;
    return *rf->position++;
}

int32_t RFread(RamFile *rf, void *dst, uint32_t n) {
    if (!rf || !dst) return -1;
    uint32_t off = offsetOf(rf);
    uint32_t avail = off < rf->length ? rf->length - off : 0;
    if (n > avail) n = avail;
    std::memcpy(dst, rf->position, n);
    rf->position += n;
    return int32_t(n);
}

int16_t RFwrite(RamFile *rf, const void *src, uint32_t n) {
    if (!rf || (!src && n)) return -1;
    uint64_t end = uint64_t(offsetOf(rf)) + n;
    if (end > rf->bufSize) {
        // Grow in 2,048-byte steps by the size of the write, and further when a forward seek
        // left the position beyond the old data: the write must land inside the buffer.
        uint64_t step = (uint64_t(n) / 2048 + 1) * 2048;
        uint64_t missing = end - rf->bufSize;
        if (step < missing) step = (missing + 2047) / 2048 * 2048;
        if (!growBy(rf, step)) return -1;
    }
    if (n) std::memcpy(rf->position, src, n);
    rf->position += n;
    // The length is the end of the data, not a count of every byte ever written.
    if (offsetOf(rf) > rf->length) rf->length = offsetOf(rf);
    return 0;
}

}  // extern "C"
