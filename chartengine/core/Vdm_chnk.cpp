// Reading and writing the stored form of a chunk of the cell store (see vdm_chunk.h).
#include "vdm_chunk.h"

#include <cstring>

namespace hbw::vdm {
namespace {
// Turns a fixed block of kChunkCells cell records into kChunkBytes stored bytes and back. A cell's
// slot starts with its kind, format, alignment and a zero byte; its value follows from offset 4,
// lowest byte first whatever the host's byte order, so 0x01020304 is stored as 04 03 02 01. Text
// is stored as a number: encodeChunk gets it from idOf, and decodeChunk turns it back into a
// pointer through textOf.
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t *p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}
void put64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint64_t get64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}
}  // namespace

// The output must have room for kChunkBytes. It is cleared first, so value bytes that a kind
// leaves unused are stored as zero.
void encodeChunk(const CellRecord *cells, uint8_t *out, TextIdProc idOf, void *ctx) {
    std::memset(out, 0, kChunkBytes);
    for (int i = 0; i < kChunkCells; ++i) {
        const CellRecord &c = cells[i];
        uint8_t *p = out + i * kCellBytes;
        p[0] = c.kind;
        p[1] = c.format;
        p[2] = c.align;
        p[3] = 0;
        switch (c.kind) {
        case CELL_LONG: put32(p + 4, uint32_t(c.data.l)); break;
        case CELL_REAL: {
            uint64_t bits;
            std::memcpy(&bits, &c.data.r, 8);
            put64(p + 4, bits);
            break;
        }
        case CELL_STRING:
        // Id 0 stands for a null text; a real text given id 0 would come back as null.
        case CELL_FORMULA: put32(p + 4, c.data.s ? idOf(c.data.s, ctx) : 0); break;
        case CELL_COLDATA: p[4] = uint8_t(c.data.colData), p[5] = uint8_t(uint16_t(c.data.colData) >> 8); break;
        default: break;  // an empty cell keeps only its format and alignment
        }
    }
}

// Returns -1 with every cell emptied when the input is null or of the wrong length, otherwise the
// number of cells that had to be emptied.
int decodeChunk(const uint8_t *in, std::size_t len, CellRecord *cells, TextOfProc textOf, void *ctx) {
    if (!in || len != std::size_t(kChunkBytes)) {
        for (int i = 0; i < kChunkCells; ++i) cells[i] = emptyCell();
        return -1;
    }
    int rejected = 0;
    for (int i = 0; i < kChunkCells; ++i) {
        const uint8_t *p = in + i * kCellBytes;
        CellRecord c{};
        c.kind = p[0];
        c.format = p[1];
        c.align = p[2];
        switch (c.kind) {
        case CELL_EMPTY: break;
        case CELL_LONG: c.data.l = int32_t(get32(p + 4)); break;
        case CELL_REAL: {
            uint64_t bits = get64(p + 4);
            std::memcpy(&c.data.r, &bits, 8);
            break;
        }
        case CELL_STRING:
        case CELL_FORMULA: {
            uint32_t id = get32(p + 4);
            c.data.s = nullptr;
            if (id != 0) {
                char *t = textOf ? textOf(id, i, ctx) : nullptr;
                if (!t) {
                    // Only the value is lost: the cell keeps its format and alignment.
                    c.kind = CELL_EMPTY;
                    ++rejected;
                } else {
                    c.data.s = t;
                }
            }
            break;
        }
        case CELL_COLDATA: c.data.colData = int16_t(uint16_t(p[4] | (p[5] << 8))); break;
        default:
            c.kind = CELL_EMPTY;
            ++rejected;
            break;
        }
        cells[i] = c;
    }
    return rejected;
}

}  // namespace hbw::vdm
