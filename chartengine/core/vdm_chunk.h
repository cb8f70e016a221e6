// The stored form of one chunk of the cell store: 256 cells of 12 bytes, written field by field in
// little-endian order. A text travels as the number of its entry in the process's text table, never
// as an address. Kept apart so that the fuzz harness can drive the reader alone.
#pragma once

#include "chartengine/hbwdata.h"

#include <cstddef>
#include <cstdint>

namespace hbw::vdm {

constexpr int kSide = 16;
constexpr int kChunkCells = kSide * kSide;
constexpr int kCellBytes = 12;
constexpr int kChunkBytes = kChunkCells * kCellBytes;  // 3,072

// The text number of a stored text; 0 for none.
using TextIdProc = uint32_t (*)(const char *text, void *ctx);
// The live text of a number for the cell at position cell of the chunk; null when the number names
// no text owned by that cell.
using TextOfProc = char *(*)(uint32_t id, int cell, void *ctx);

void encodeChunk(const CellRecord *cells, uint8_t *out, TextIdProc idOf, void *ctx);
// Fills the 256 cells from len bytes. Returns the number of cells rejected (an unknown kind, or a text
// number that names no text of that cell; such a cell reads as empty), or -1 when len is not one chunk
// (every cell is then the empty template).
int decodeChunk(const uint8_t *in, std::size_t len, CellRecord *cells, TextOfProc textOf, void *ctx);

inline CellRecord emptyCell() {
    CellRecord c{};
    c.kind = CELL_EMPTY;
    c.format = 255;
    c.align = 255;
    return c;
}

}  // namespace hbw::vdm
