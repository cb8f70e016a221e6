// Writing the TIFF container: data blocks from the header on, each on an even offset, entries
// kept in memory and written as one directory, sorted by tag, after the last block. Always in
// little-endian order, whatever the machine.
#include "chartengine/hbwfiles.h"

#include <algorithm>
#include <cstring>

namespace {

// Shifts, not a memory copy, set the byte order, so 0x1234 goes out as 34 12 on any machine.
void putU16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void putU32(uint8_t *p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}

bool seekTo(IOStream *s, int32_t pos) { return pos >= 0 && IOseek(s, pos, 0) == pos; }

// Zero bytes count as success without touching the stream. The range test comes before the cast
// because IOwrite takes a signed 32-bit length.
bool writeAll(IOStream *s, const void *p, uint32_t n) {
    return n == 0 || (n <= 0x7FFFFFFFu && IOwrite(s, p, int32_t(n)) == int32_t(n));
}

}  // namespace

extern "C" {

// The file may begin at the stream's current position rather than at 0. Eight bytes are left there
// for the header, which Tiff_WriteDir fills in once the directory's place is known.
TiffWriter *Tiff_AllocOutputInfo(IOStream *stream) {
    if (!stream) return nullptr;
    int32_t pos = IOseek(stream, 0, 1);
    if (pos < 0) return nullptr;
    auto *w = static_cast<TiffWriter *>(_AllocPtrClear(sizeof(TiffWriter), __FILE__, __LINE__));
    if (!w) return nullptr;
    w->entries = xVTAB_AllocTable(sizeof(TiffEntry), 32, 16, __FILE__, __LINE__);
    if (!w->entries) {
        _FreePtr(w, __FILE__, __LINE__);
        return nullptr;
    }
    w->stream = stream;
    w->headerPos = pos;
    w->nextData = pos + 8;
    w->byteOrder = Tiff_GetByteOrder();
    w->magic = 42;
    w->firstIFD = -1;
    return w;
}

// Frees the entry table and the writer but leaves the stream open for the caller. Nothing is
// flushed here, so Tiff_WriteDir must have run before.
void Tiff_FreeOutputInfo(TiffWriter *w) {
    if (!w) return;
    VTAB_FreeTable(&w->entries);
    _FreePtr(w, __FILE__, __LINE__);
}

int16_t Tiff_WriteData(TiffWriter *w, const void *data, uint32_t n, uint32_t *offset) {
    if (!w || (!data && n)) return HBW_BADARG;
    // The extra 1 leaves room for the pad byte, so positions stay within a signed 32-bit offset.
    if (int64_t(w->nextData) + n + 1 > 0x7FFFFFFF) return 1;
    if (!seekTo(w->stream, w->nextData)) return TIFF_BADSEEK;
    if (!writeAll(w->stream, data, n)) return 1;
    if (n % 2) {
        uint8_t zero = 0;
        if (!writeAll(w->stream, &zero, 1)) return 1;
    }
    if (offset) *offset = uint32_t(w->nextData);
    // Moves on only after everything is written: after a failure the next block starts at the same
    // place and overwrites the partial one.
    w->nextData = IOtell(w->stream);
    return 0;
}

int16_t Tiff_WriteEntry(TiffWriter *w, uint16_t tag, int16_t type, uint32_t count, const void *data) {
    if (!w) return HBW_BADARG;
    int16_t size = Tiff_TypeSize(type);
    if (!size) return TIFF_BADTYPE;
    // Multiplied in 64 bits: 0x20000000 values of 8 bytes would wrap to 0 in 32 bits and pass the
    // limit below.
    uint64_t n = uint64_t(count) * uint64_t(size);
    if (n > 0x7FFFFFF0u || (!data && n)) return HBW_BADARG;
    if (VTAB_GetEntryCount(w->entries) >= 0xFFFF) return HBW_BADARG;  // one directory holds 65,535
    TiffEntry e{};
    e.tag = tag;
    e.type = uint16_t(type);
    e.count = count;
    // Two shorts take 4 bytes and stay in the entry; three take 6, go out as a block, and the
    // entry keeps their offset.
    if (n > 4) {
        uint32_t offset = 0;
        if (int16_t st = Tiff_WriteData(w, data, uint32_t(n), &offset)) return st;
        std::memcpy(e.value, &offset, 4);
    } else if (n) {
        std::memcpy(e.value, data, size_t(n));
    }
    // Appended last, so a failed data write leaves no entry pointing at missing data.
    auto *slot = static_cast<TiffEntry *>(VTAB_AppendEntries(&w->entries, 1));
    if (!slot) return HBW_NOMEMORY;
    *slot = e;
    return 0;
}

int16_t Tiff_WriteImageData(TiffWriter *w, const void *pixels, uint32_t rowBytes, uint32_t rows) {
    if (!w) return HBW_BADARG;
    uint64_t n = uint64_t(rowBytes) * rows;
    if (n > 0x7FFFFFF0u) return HBW_BADARG;
    uint32_t offset = 0;
    if (int16_t st = Tiff_WriteData(w, pixels, uint32_t(n), &offset)) return st;
    // The pixels form a single strip, and its offset, one long of 4 bytes, fits in the entry
    // itself.
    return Tiff_WriteEntry(w, 273, 4, 1, &offset);
}

int16_t Tiff_WriteDir(TiffWriter *w) {
    if (!w) return HBW_BADARG;
    uint32_t count = VTAB_GetEntryCount(w->entries);
    auto *first = static_cast<TiffEntry *>(VTAB_GetEntryPtr(w->entries, 0));
    if (first) std::sort(first, first + count, [](const TiffEntry &a, const TiffEntry &b) { return a.tag < b.tag; });
    // The directory goes after the last block, so the header can be written only now.
    w->firstIFD = w->nextData;
    uint8_t header[8];
    putU16(header, w->byteOrder);
    putU16(header + 2, w->magic);
    putU32(header + 4, uint32_t(w->firstIFD));
    if (!seekTo(w->stream, w->headerPos)) return TIFF_BADSEEK;
    if (!writeAll(w->stream, header, 8)) return 1;
    if (!seekTo(w->stream, w->firstIFD)) return TIFF_BADSEEK;
    uint8_t word[2];
    putU16(word, uint16_t(count));
    if (!writeAll(w->stream, word, 2)) return 1;
    for (uint32_t i = 0; i < count; ++i) {
        const TiffEntry &e = first[i];
        uint8_t rec[12];
        putU16(rec, e.tag);
        putU16(rec + 2, e.type);
        putU32(rec + 4, e.count);
        // Inline values were copied in the writer's own order; an offset is one long.
        std::memcpy(rec + 8, e.value, 4);
        // Must match the size test in Tiff_WriteEntry, which decided whether the value holds data
        // or an offset.
        if (uint64_t(e.count) * uint64_t(Tiff_TypeSize(int16_t(e.type))) > 4) {
            uint32_t off;
            std::memcpy(&off, e.value, 4);
            putU32(rec + 8, off);
        }
        if (!writeAll(w->stream, rec, 12)) return 1;
    }
    // A next offset of zero ends the chain for readDirectories.
    uint8_t next[4] = {0, 0, 0, 0};
    if (!writeAll(w->stream, next, 4)) return 1;
    w->nextData = IOtell(w->stream);
    return 0;
}

}  // extern "C"
