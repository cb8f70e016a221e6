// Reading the TIFF container of the graph files: the header, the chain of directories gathered
// into one table sorted by tag, and tag values in either byte order. Files come from outside:
// a directory chain that comes back on itself, a type the container does not know or data
// beyond the end of the file is refused before anything is allocated for it.
#include "chartengine/hbwfiles.h"
#include "engine_private.h"
#include "files/claim.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr uint16_t kII = 0x4949, kMM = 0x4D4D;

TiffEntry *entryAt(VTAB *t, uint32_t i) { return static_cast<TiffEntry *>(VTAB_GetEntryPtr(t, i)); }

// Bytes of the stream from position 0 to its end: what any offset or data length must stay within.
int64_t streamSize(IOStream *s) {
    if (s->isRam) return GetRamFileSize(static_cast<RamFile *>(s->cursor));
    struct stat st;
    return s->handle >= 0 && fstat(s->handle, &st) == 0 ? int64_t(st.st_size) : 0;
}

bool seekTo(IOStream *s, uint32_t offset) {
    if (offset > 0x7FFFFFFFu) return false;
    return IOseek(s, int32_t(offset), 0) == int32_t(offset);
}

void swapUnits(void *target, const void *source, uint32_t n, unsigned unit) {
    n -= n % unit;
    auto *t = static_cast<uint8_t *>(target);
    auto *s = static_cast<const uint8_t *>(source);
    uint8_t tmp[8];
    auto one = [&](uint32_t off) {
        for (unsigned k = 0; k < unit; ++k) tmp[k] = s[off + unit - 1 - k];
        std::memcpy(t + off, tmp, unit);
    };
    // Overlapping areas: copying from the end when the target lies above the source.
    if (t > s) {
        for (uint32_t off = n; off >= unit; off -= unit) one(off - unit);
    } else {
        for (uint32_t off = 0; off < n; off += unit) one(off);
    }
}

void swapByType(TiffReader *r, int16_t type, void *buf, uint32_t n) {
    if (!r->swapBytes) return;
    if (type == 3) Tiff_SwapBytes(buf, buf, n);
    else if (type == 4) Tiff_SwapWords(buf, buf, n);
    else if (type == 5) Tiff_SwapDoubles(buf, buf, n);
}

int16_t readU16(TiffReader *r, uint16_t *v) {
    if (IOread(r->stream, v, 2) != 2) return HBW_SHORTIO;
    if (r->swapBytes) Tiff_SwapBytes(v, v, 2);
    return 0;
}

int16_t readU32(TiffReader *r, uint32_t *v) {
    if (IOread(r->stream, v, 4) != 4) return HBW_SHORTIO;
    if (r->swapBytes) Tiff_SwapWords(v, v, 4);
    return 0;
}

int16_t readDirectories(TiffReader *r) {
    IOStream *s = r->stream;
    if (IOread(s, &r->byteOrder, 2) != 2) return HBW_SHORTIO;
    r->swapBytes = r->byteOrder != Tiff_GetByteOrder();
    if (int16_t st = readU16(r, &r->magic)) return st;
    if ((r->byteOrder != kII && r->byteOrder != kMM) || r->magic != 42) return TIFF_NOTHEADER;
    if (int16_t st = readU32(r, &r->firstIFD)) return st;
    VTAB_ReAllocTable(&r->entries, 0);
    int64_t size = streamSize(s);
    std::vector<uint32_t> visited;
    for (uint32_t ifd = r->firstIFD;;) {
        // A directory met again would be read for ever: the chain loops, so the file is refused.
        if (std::find(visited.begin(), visited.end(), ifd) != visited.end()) return TIFF_NOTHEADER;
        visited.push_back(ifd);
        if (!seekTo(s, ifd)) return TIFF_BADSEEK;
        uint16_t count;
        if (int16_t st = readU16(r, &count)) return st;
        if (!files::claimFits(uint64_t(ifd) + 2, 12 * uint64_t(count) + 4, uint64_t(size), 12 * 0xFFFFu + 4))
            return HBW_SHORTIO;
        for (uint16_t k = 0; k < count; ++k) {
            auto *e = static_cast<TiffEntry *>(VTAB_AppendEntries(&r->entries, 1));
            if (!e) return HBW_NOMEMORY;
            if (int16_t st = Tiff_ReadDirEntry(r, e)) {
                VTAB_ReAllocTable(&r->entries, VTAB_GetEntryCount(r->entries) - 1);
                return st;
            }
        }
        uint32_t next;
        if (int16_t st = readU32(r, &next)) return st;
        if (next == 0) break;
        ifd = next;
    }
    auto *first = entryAt(r->entries, 0);
    uint32_t n = VTAB_GetEntryCount(r->entries);
    if (first) std::sort(first, first + n, [](const TiffEntry &a, const TiffEntry &b) { return a.tag < b.tag; });
    return 0;
}

int16_t ensureHeader(TiffReader *r) {
    return r->headerRead ? 0 : Tiff_ReadHeader(r);
}

}  // namespace

extern "C" {

uint16_t Tiff_GetByteOrder(void) { return kII; }

int16_t Tiff_TypeSize(int16_t type) {
    static const int16_t sizes[] = {0, 1, 1, 2, 4, 8};
    return type >= 1 && type <= 5 ? sizes[type] : 0;
}

void Tiff_SwapBytes(void *target, const void *source, uint32_t n) { swapUnits(target, source, n, 2); }
void Tiff_SwapWords(void *target, const void *source, uint32_t n) { swapUnits(target, source, n, 4); }
void Tiff_SwapDoubles(void *target, const void *source, uint32_t n) { swapUnits(target, source, n, 8); }

TiffReader *Tiff_AllocInputInfo(IOStream *stream) {
    if (!stream) return nullptr;
    auto *r = static_cast<TiffReader *>(_AllocPtrClear(sizeof(TiffReader), __FILE__, __LINE__));
    if (!r) return nullptr;
    r->stream = stream;
    r->entries = xVTAB_AllocTable(sizeof(TiffEntry), 32, 16, __FILE__, __LINE__);
    if (!r->entries) {
        _FreePtr(r, __FILE__, __LINE__);
        return nullptr;
    }
    return r;
}

void Tiff_FreeInputInfo(TiffReader *r) {
    if (!r) return;
    VTAB_FreeTable(&r->entries);
    _FreePtr(r, __FILE__, __LINE__);
}

int16_t Tiff_ReadHeader(TiffReader *r) {
    if (!r || !r->stream) return HBW_BADARG;
    int16_t st = readDirectories(r);
    if (st) VTAB_ReAllocTable(&r->entries, 0);
    r->headerRead = st == 0;
    return st;
}

int16_t Tiff_ReadDirEntry(TiffReader *r, TiffEntry *e) {
    if (!r || !e) return HBW_BADARG;
    uint16_t tag, type;
    uint32_t count;
    if (int16_t st = readU16(r, &tag)) return st;
    if (int16_t st = readU16(r, &type)) return st;
    if (int16_t st = readU32(r, &count)) return st;
    if (Tiff_TypeSize(int16_t(type)) == 0) {
        IOseek(r->stream, 4, 1);
        return TIFF_BADTYPE;
    }
    e->tag = tag;
    e->type = type;
    e->count = count;
    if (IOread(r->stream, e->value, 4) != 4) return HBW_SHORTIO;
    // Inline values are kept in native order, element by element; an offset as one long.
    if (type == 3 && count <= 2) {
        if (r->swapBytes) Tiff_SwapBytes(e->value, e->value, 4);
    } else if (type >= 3 || count > 4) {
        if (r->swapBytes) Tiff_SwapWords(e->value, e->value, 4);
    }
    return 0;
}

TiffEntry *Tiff_FindEntry(TiffReader *r, uint16_t tag) {
    if (!r || !r->entries) return nullptr;
    uint32_t lo = 0, hi = VTAB_GetEntryCount(r->entries);
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        TiffEntry *e = entryAt(r->entries, mid);
        if (e->tag == tag) return e;
        if (e->tag < tag) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

int16_t Tiff_ReadScalarTag(TiffReader *r, uint16_t tag, uint32_t *value) {
    if (!r || !value) return HBW_BADARG;
    if (int16_t st = ensureHeader(r)) return st;
    TiffEntry *e = Tiff_FindEntry(r, tag);
    if (!e) return TIFF_NOTAG;
    if (e->type == 3) {
        uint16_t v;
        std::memcpy(&v, e->value, 2);
        *value = v;
    } else {
        std::memcpy(value, e->value, 4);
    }
    return 0;
}

int16_t Tiff_ReadData(TiffReader *r, int16_t type, int16_t count, void *buffer) {
    if (!r || !buffer) return HBW_BADARG;
    int16_t size = Tiff_TypeSize(type);
    if (!size) return TIFF_BADTYPE;
    int32_t n = int32_t(uint16_t(count)) * size;
    if (IOread(r->stream, buffer, n) != n) return HBW_SHORTIO;
    swapByType(r, type, buffer, uint32_t(n));
    return 0;
}

int16_t Tiff_ReadHugeData(TiffReader *r, int16_t type, uint32_t count, void *buffer) {
    int16_t size = Tiff_TypeSize(type);
    if (!r || !buffer) return HBW_BADARG;
    if (!size) return TIFF_BADTYPE;
    uint32_t piece = 32768u / uint32_t(size);
    auto *p = static_cast<uint8_t *>(buffer);
    while (count > 0) {
        // The count goes on as 16 bits: a whole piece of 32,768 single bytes is read as 32,768.
        uint32_t n = std::min(count, piece);
        if (int16_t st = Tiff_ReadData(r, type, int16_t(n), p)) return st;
        p += size_t(n) * size;
        count -= n;
    }
    return 0;
}

int16_t Tiff_ReadArrayTag(TiffReader *r, uint16_t tag, void **buffer, uint32_t *length) {
    if (!r || !buffer || !length) return HBW_BADARG;
    if (int16_t st = ensureHeader(r)) return st;
    TiffEntry *e = Tiff_FindEntry(r, tag);
    if (!e) return TIFF_NOTAG;
    uint32_t size = uint32_t(Tiff_TypeSize(int16_t(e->type)));
    uint64_t n = uint64_t(e->count) * size;
    bool inlineValues = n <= 4;
    uint32_t offset;
    std::memcpy(&offset, e->value, 4);
    // Data that would lie beyond the end of the file, or be more than a graph file's parts may take, is
    // refused before a block is made for it or any of it read.
    if (!inlineValues && !files::claimFits(offset, n, uint64_t(streamSize(r->stream)), hbw::kMaxGraphBytes))
        return HBW_SHORTIO;
    uint32_t want = uint32_t(n);
    bool allocated = false;
    if (*buffer) {
        if (*length < want) want = *length / size * size;
    } else {
        *buffer = _AllocPtr(want ? want : 1, __FILE__, __LINE__);
        if (!*buffer) return HBW_NOMEMORY;
        *length = want;
        allocated = true;
    }
    int16_t st = 0;
    if (inlineValues) {
        std::memcpy(*buffer, e->value, want);
    } else if (!seekTo(r->stream, offset)) {
        st = TIFF_BADSEEK;
    } else {
        st = Tiff_ReadHugeData(r, int16_t(e->type), want / size, *buffer);
    }
    if (st && allocated) {
        _FreePtr(*buffer, __FILE__, __LINE__);
        *buffer = nullptr;
        *length = 0;
    }
    return st;
}

}  // extern "C"
