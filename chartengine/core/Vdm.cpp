// The cell store: process-wide numbered pages of cells held in 16-by-16 chunks, four of them in
// memory and the rest in one private temporary file, with row and column edits, display strings and
// each graph's format and alignment runs.
//
// The chunk table grows as chunks are made (up to kMaxChunks) and a disposed page gives its chunks'
// file slots back, so a long-lived host does not run out of chunks. Texts stay in memory; a chunk in
// the file names them by number in the text table, checked against the cell that owns them when the
// chunk comes back.
#include "data_private.h"
#include "vdm_chunk.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"

namespace {
using hbw::vdm::kChunkBytes;
using hbw::vdm::kChunkCells;
using hbw::vdm::kSide;

constexpr int kMaxPages = 512;
constexpr int kBuffers = 4;
constexpr int32_t kMaxChunks = 65536;  // 16.7 million cells, a 192 MiB file at most
// The extents in PageInfo are counts, one more than the highest index, so index 32766 gives a
// count of 32767, the largest an int16_t can hold.
constexpr int16_t kMaxIndex = 32766;   // rows and columns used stay countable in 16 bits

// The chunk table is kept sorted by (page, row, col), where row and col are the chunk's first row
// and column. An insertion or erasure shifts the indices after it, so an index found earlier has
// to be looked up again with findChunk.
struct ChunkEntry {
    int16_t page, row, col;
    // Position in the temporary file, counted in units of kChunkBytes. It stays the same for the
    // life of the chunk and also serves as the owner's identity in the text table.
    int32_t slot;
    int16_t buffer;  // -1: not in memory
};

struct CacheBuffer {
    int16_t inUse = 0, dirty = 0;
    // Value of useCounter at the last use; getBuffer evicts the buffer with the lowest one.
    int64_t stamp = 0;
    int32_t slot = -1;
    int16_t page = 0, row = 0, col = 0;  // key of the chunk held
    CellRecord cells[kChunkCells];
};

// rows and cols count from index 0 up to the highest cell stored, so 0 means that nothing has been
// stored yet. Emptying a single cell does not lower them.
struct PageInfo {
    int16_t rows, cols;
    Graph *owner;
};

// The cell that owns the text, named by its chunk's file slot and its index in the chunk rather
// than by page and row. A released entry has a null text and -1 in the other two.
struct TextEntry {
    char *text;
    int32_t slot;
    int16_t cell;
};

struct Store {
    bool ready = false;
    std::vector<ChunkEntry> chunks;
    std::vector<int32_t> freeSlots;
    // Number of slots handed out so far, which is also the bound for a slot that readSlot accepts.
    // Slots given back go to freeSlots and do not lower it.
    int32_t slotCount = 0;
    // The last chunk found by findChunk and its index, so that runs of accesses within one chunk
    // skip the search. It is valid only until the table changes, and an index of -1 switches it
    // off.
    int32_t memoPage = 0, memoRow = 0, memoCol = 0, memoIndex = -1;
    CacheBuffer *buffers = nullptr;
    int freeBuffers = 0;
    int64_t useCounter = 0;
    std::array<PageInfo *, kMaxPages + 1> pages{};
    int freePages = kMaxPages;
    int fd = -1;
    // Entry 0 is a placeholder, because the number 0 stands for "no text" in textId and textOf.
    std::vector<TextEntry> texts{TextEntry{nullptr, -1, -1}};
    std::vector<uint32_t> freeTextIds;
    // Keyed by the address of the text, not by its characters: two equal strings at different
    // addresses are two texts.
    std::unordered_map<const char *, uint32_t> textIds;
    int64_t pageIns = 0, pageOuts = 0;
};
Store g_vdm;

// ---- texts ----

uint32_t textId(const char *t, void *) {
    // Called back by encodeChunk in writeSlot to turn a pointer into the number that goes into the
    // file. A pointer that the store does not own becomes 0.
    auto it = g_vdm.textIds.find(t);
    return it == g_vdm.textIds.end() ? 0 : it->second;
}

char *textOf(uint32_t id, int cell, void *ctx) {
    // The context is the slot being read. Together with the cell index it must match the recorded
    // owner, so a number whose text was released, or whose entry now belongs to another cell,
    // yields null instead of someone else's text.
    int32_t slot = *static_cast<int32_t *>(ctx);
    if (id == 0 || id >= g_vdm.texts.size()) return nullptr;
    const TextEntry &e = g_vdm.texts[id];
    if (!e.text || e.slot != slot || e.cell != cell) return nullptr;
    return e.text;
}

// Records that the cell at (slot, cell) owns t; a text already owned by another cell is copied first,
// so that no two cells ever release one text.
char *adoptText(char *t, int32_t slot, int16_t cell) {
    auto it = g_vdm.textIds.find(t);
    if (it != g_vdm.textIds.end()) {
        TextEntry &e = g_vdm.texts[it->second];
        // Storing a cell back over itself with its own text keeps the pointer, with no copy and no
        // second entry.
        if (e.slot == slot && e.cell == cell) return t;
        char *copy = AllocCloneStr(t);
        if (!copy) return nullptr;
        t = copy;
    }
    uint32_t id;
    // Released numbers are used again before the table grows.
    if (!g_vdm.freeTextIds.empty()) {
        id = g_vdm.freeTextIds.back();
        g_vdm.freeTextIds.pop_back();
        g_vdm.texts[id] = {t, slot, cell};
    } else {
        id = uint32_t(g_vdm.texts.size());
        g_vdm.texts.push_back({t, slot, cell});
    }
    g_vdm.textIds[t] = id;
    return t;
}

void releaseText(char *t) {
    if (!t) return;
    auto it = g_vdm.textIds.find(t);
    if (it != g_vdm.textIds.end()) {
        // The entry and the address must leave the tables before the memory is freed. The
        // allocator may hand the same address out again, and adoptText would then take the new
        // text for one that already has an owner.
        g_vdm.texts[it->second] = {nullptr, -1, -1};
        g_vdm.freeTextIds.push_back(it->second);
        g_vdm.textIds.erase(it);
    }
    _FreePtr(t, __FILE__, __LINE__);
}

// Only string and formula cells keep a pointer in data; for the other kinds the same bytes hold a
// number and must not be read as a text.
bool ownsText(const CellRecord &c) { return (c.kind == CELL_STRING || c.kind == CELL_FORMULA) && c.data.s; }

// ---- chunks, cache and file ----

int16_t chunkBase(int16_t v) { return int16_t(v & ~(kSide - 1)); }

// The order of the chunk table: page, then row, then column. The search in findChunk, the
// insertion in createChunk and the page ranges in chunkRange all depend on this one order.
bool keyLess(int16_t p1, int16_t r1, int16_t c1, int16_t p2, int16_t r2, int16_t c2) {
    if (p1 != p2) return p1 < p2;
    if (r1 != r2) return r1 < r2;
    return c1 < c2;
}

void clearMemo() { g_vdm.memoIndex = -1; }

// Returns the index of the chunk that covers the cell, or -1. A hit is remembered under the
// chunk's base row and column, so any other cell of the same chunk is then answered without a
// search. A miss leaves the memo as it was.
int32_t findChunk(int16_t page, int16_t row, int16_t col) {
    if (g_vdm.chunks.empty()) {
        clearMemo();
        return -1;
    }
    int16_t r = chunkBase(row), c = chunkBase(col);
    if (g_vdm.memoIndex >= 0 && g_vdm.memoPage == page && g_vdm.memoRow == r && g_vdm.memoCol == c)
        return g_vdm.memoIndex;
    int32_t lo = 0, hi = int32_t(g_vdm.chunks.size()) - 1;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        const ChunkEntry &e = g_vdm.chunks[size_t(mid)];
        if (keyLess(page, r, c, e.page, e.row, e.col)) hi = mid - 1;
        else if (keyLess(e.page, e.row, e.col, page, r, c)) lo = mid + 1;
        else {
            g_vdm.memoPage = page;
            g_vdm.memoRow = r;
            g_vdm.memoCol = c;
            g_vdm.memoIndex = mid;
            return mid;
        }
    }
    return -1;
}

// Writes one whole chunk at its slot and reports any failure before returning false. The cells in
// memory are not changed, so the caller can keep the chunk after a failure.
bool writeSlot(int32_t slot, const CellRecord *cells) {
    uint8_t bytes[kChunkBytes];
    hbw::vdm::encodeChunk(cells, bytes, textId, nullptr);
    if (g_vdm.fd < 0) {
        _FailErrno(EBADF, "the cell store has no temporary file", __FILE__, __LINE__);
        return false;
    }
    off_t at = off_t(slot) * kChunkBytes;
    size_t done = 0;
    while (done < sizeof bytes) {
        // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // interrupted call is repeated, and a result of 0 is reported as a full disk because going
        // on would loop without progress.
        ssize_t n = ::pwrite(g_vdm.fd, bytes + done, sizeof bytes - done, at + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            _FailErrno(n < 0 ? errno : ENOSPC, "writing the cell store's temporary file", __FILE__, __LINE__);
            return false;
        }
        done += size_t(n);
    }
    ++g_vdm.pageOuts;
    return true;
}

bool readSlot(int32_t slot, CellRecord *cells) {
    uint8_t bytes[kChunkBytes];
    size_t done = 0;
    int err = 0;
    if (g_vdm.fd < 0 || slot < 0 || slot >= g_vdm.slotCount) {
        err = g_vdm.fd < 0 ? EBADF : EINVAL;
    } else {
        off_t at = off_t(slot) * kChunkBytes;
        while (done < sizeof bytes) {
            ssize_t n = ::pread(g_vdm.fd, bytes + done, sizeof bytes - done, at + off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                err = n < 0 ? errno : EIO;  // a chunk shorter than its slot
                break;
            }
            done += size_t(n);
        }
    }
    if (err) _FailErrno(err, "reading the cell store's temporary file", __FILE__, __LINE__);
    // textOf compares this slot with each text's recorded owner while the chunk is decoded.
    int32_t ctx = slot;
    // After a failed read decodeChunk gets a null pointer and length 0, so that a partly filled
    // byte buffer is not taken for cells.
    int rejected = hbw::vdm::decodeChunk(err ? nullptr : bytes, err ? 0 : done, cells, textOf, &ctx);
    if (rejected > 0) _FailErrno(EILSEQ, "damaged cells in the cell store's temporary file", __FILE__, __LINE__);
    ++g_vdm.pageIns;
    return err == 0;
}

// A buffer for a chunk: a free one, else the least recently used one, written out first when dirty.
// -1 when the dirty chunk cannot be written: it then stays in memory and nothing is lost.
int getBuffer() {
    if (g_vdm.freeBuffers > 0) {
        for (int i = 0; i < kBuffers; ++i) {
            if (g_vdm.buffers[i].inUse) continue;
            g_vdm.buffers[i].inUse = 1;
            --g_vdm.freeBuffers;
            return i;
        }
    }
    // No buffer is free, so all of them hold chunks; the one with the oldest stamp is given up.
    int lru = 0;
    for (int i = 1; i < kBuffers; ++i)
        if (g_vdm.buffers[i].stamp < g_vdm.buffers[lru].stamp) lru = i;
    CacheBuffer &b = g_vdm.buffers[lru];
    if (b.dirty) {
        // The write comes before the buffer is detached from its chunk. If it fails, the chunk is
        // still marked as resident and dirty.
        if (!writeSlot(b.slot, b.cells)) return -1;
        b.dirty = 0;
    }
    // The buffer remembers its chunk by key and not by table index, since indices move as chunks
    // are inserted. The old chunk has to be told that it is no longer in memory, or it would go on
    // using a buffer filled with another chunk's cells.
    int32_t idx = findChunk(b.page, b.row, b.col);
    if (idx >= 0) g_vdm.chunks[size_t(idx)].buffer = -1;
    b.slot = -1;
    return lru;
}

void stamp(CacheBuffer &b) { b.stamp = g_vdm.useCounter++; }

// The cells of chunk idx, brought into memory; null when no buffer can be had.
CellRecord *resident(int32_t idx) {
    ChunkEntry &e = g_vdm.chunks[size_t(idx)];
    if (e.buffer < 0) {
        int b = getBuffer();
        if (b < 0) return nullptr;
        ChunkEntry &e2 = g_vdm.chunks[size_t(idx)];
        CacheBuffer &buf = g_vdm.buffers[b];
        buf.slot = e2.slot;
        buf.page = e2.page;
        buf.row = e2.row;
        buf.col = e2.col;
        buf.dirty = 0;
        readSlot(e2.slot, buf.cells);
        e2.buffer = int16_t(b);
    }
    CacheBuffer &buf = g_vdm.buffers[g_vdm.chunks[size_t(idx)].buffer];
    stamp(buf);
    return buf.cells;
}

// The chunk must be in memory, with resident or cellAt called just before, because the buffer
// number is used as an array index without a check for -1. Without the mark, a change is lost when
// the buffer is reused.
void markDirty(int32_t idx) { g_vdm.buffers[g_vdm.chunks[size_t(idx)].buffer].dirty = 1; }

// Makes an empty chunk and returns its index, or -1 when the store cannot start, the table is full
// or no buffer can be had. Call it only after findChunk has returned -1, since it does not look
// for a chunk with the same key.
int32_t createChunk(int16_t page, int16_t row, int16_t col) {
    if (!g_vdm.ready && !InitVirtual()) return -1;
    if (int32_t(g_vdm.chunks.size()) >= kMaxChunks) return -1;
    // The buffer is taken before the file slot, so that a failure here leaves the slot lists as
    // they were.
    int b = getBuffer();
    if (b < 0) return -1;
    ChunkEntry e{page, chunkBase(row), chunkBase(col), 0, int16_t(b)};
    if (!g_vdm.freeSlots.empty()) {
        e.slot = g_vdm.freeSlots.back();
        g_vdm.freeSlots.pop_back();
    } else {
        e.slot = g_vdm.slotCount++;
    }
    CacheBuffer &buf = g_vdm.buffers[b];
    buf.inUse = 1;
    // A new chunk starts dirty because its slot in the file holds nothing yet, or the bytes of a
    // disposed chunk. It must be written before it can be read back.
    buf.dirty = 1;
    buf.slot = e.slot;
    buf.page = e.page;
    buf.row = e.row;
    buf.col = e.col;
    stamp(buf);
    for (auto &c : buf.cells) c = hbw::vdm::emptyCell();
    auto pos = std::upper_bound(g_vdm.chunks.begin(), g_vdm.chunks.end(), e, [](const ChunkEntry &a, const ChunkEntry &x) {
        return keyLess(a.page, a.row, a.col, x.page, x.row, x.col);
    });
    auto at = g_vdm.chunks.insert(pos, e);
    // The insertion moved the later chunks up by one, so a remembered index could now name the
    // wrong chunk.
    clearMemo();
    return int32_t(at - g_vdm.chunks.begin());
}

// Row-major position inside a chunk: row 37, column 18 gives 5 * 16 + 2 = 82. Row and column must
// not be negative; validCell sees to that in cellAt and storeCell.
int cellIndex(int16_t row, int16_t col) { return (row % kSide) * kSide + (col % kSide); }

// Page numbers start at 1, and 0 is what NewPage returns on failure. Out-of-range numbers and
// pages not in use both give null.
PageInfo *pageInfo(int16_t page) { return page >= 1 && page <= kMaxPages ? g_vdm.pages[size_t(page)] : nullptr; }

// Extents only grow here: storing at row 4 makes rows at least 5.
void raiseExtent(int16_t page, int16_t row, int16_t col) {
    PageInfo *p = pageInfo(page);
    if (!p) return;
    if (p->rows < row + 1) p->rows = int16_t(row + 1);
    if (p->cols < col + 1) p->cols = int16_t(col + 1);
}

// First and one past the last index of a page's chunks.
std::pair<size_t, size_t> chunkRange(int16_t page) {
    auto lo = std::lower_bound(g_vdm.chunks.begin(), g_vdm.chunks.end(), page,
                               [](const ChunkEntry &a, int16_t p) { return a.page < p; });
    auto hi = std::upper_bound(lo, g_vdm.chunks.end(), page, [](int16_t p, const ChunkEntry &a) { return p < a.page; });
    return {size_t(lo - g_vdm.chunks.begin()), size_t(hi - g_vdm.chunks.begin())};
}

bool validCell(int16_t page, int16_t row, int16_t col) {
    return page >= 1 && page <= kMaxPages && row >= 0 && col >= 0 && row <= kMaxIndex && col <= kMaxIndex;
}

// The stored cell, or null (a missing chunk, or no buffer).
CellRecord *cellAt(int16_t page, int16_t row, int16_t col) {
    if (!validCell(page, row, col)) return nullptr;
    int32_t idx = findChunk(page, row, col);
    if (idx < 0) return nullptr;
    CellRecord *cells = resident(idx);
    return cells ? cells + cellIndex(row, col) : nullptr;
}

// Stores a cell whose text (if any) the store now owns; 0 when a chunk or buffer could not be had.
int16_t storeCell(int16_t page, int16_t row, int16_t col, CellRecord c) {
    if (!validCell(page, row, col)) return 0;
    int32_t idx = findChunk(page, row, col);
    if (idx < 0) {
        // Storing an empty cell where no chunk exists succeeds without making one, and the format
        // and alignment passed in are not kept.
        if (c.kind == CELL_EMPTY) return 1;
        idx = createChunk(page, row, col);
        if (idx < 0) return 0;
    }
    CellRecord *cells = resident(idx);
    if (!cells) return 0;
    int ci = cellIndex(row, col);
    if (ownsText(c)) {
        // The text is registered under the chunk's slot and the cell index, the pair that textOf
        // checks after a read from the file. The result may be a copy, so the cell must take the
        // returned pointer and not the one passed in.
        char *t = adoptText(c.data.s, g_vdm.chunks[size_t(idx)].slot, int16_t(ci));
        if (!t) return 0;
        c.data.s = t;
    }
    cells[ci] = c;
    markDirty(idx);
    // Empty cells do not raise the extent, even when they carry a format or alignment.
    if (c.kind != CELL_EMPTY) raiseExtent(page, row, col);
    return 1;
}

// Releases what the stored cell owns and leaves it empty with its format and alignment.
void emptyStored(CellRecord *c) {
    if (ownsText(*c)) releaseText(c->data.s);
    c->kind = CELL_EMPTY;
    c->data.r = 0.0;
}

// Replaces a cell and releases its old text. It takes over the text in c in all cases: on success
// the store owns it, on failure it is freed here, so callers must pass a text of their own and not
// touch it afterwards. With keepLook the format and alignment already in the cell win over those
// in c.
int16_t assign(int16_t page, int16_t row, int16_t col, CellRecord c, bool keepLook) {
    if (!validCell(page, row, col)) {
        if (ownsText(c)) _FreePtr(c.data.s, __FILE__, __LINE__);
        return 0;
    }
    int32_t idx = findChunk(page, row, col);
    if (idx >= 0) {
        CellRecord *cells = resident(idx);
        if (cells) {
            CellRecord &old = cells[cellIndex(row, col)];
            if (keepLook) {
                c.format = old.format;
                c.align = old.align;
            }
            if (ownsText(old)) {
                emptyStored(&old);
                // The old text is gone even if storing the new cell fails below, so the emptied
                // cell has to reach the file too.
                markDirty(idx);
            }
        }
    } else if (keepLook) {
        // There is no old cell to take the look from; 255 means that the cell has none of its own
        // and the graph's runs decide.
        c.format = 255;
        c.align = 255;
    }
    int16_t st = storeCell(page, row, col, c);
    if (!st && ownsText(c)) _FreePtr(c.data.s, __FILE__, __LINE__);
    return st;
}

char *cloneText(const char *t) { return t ? AllocCloneStr(t) : nullptr; }

// ---- format runs ----

FormatRun *runs(void *list) { return list ? static_cast<FormatRun *>(static_cast<LL_List *>(list)->head) : nullptr; }

// Both ends are inclusive. A run whose last row or column lies before its first matches nothing,
// which is how shiftRuns leaves a run that was deleted entirely.
bool runContains(const FormatRun *r, int32_t row, int32_t col) {
    return col >= r->firstCol && col <= r->lastCol && row >= r->firstRow && row <= r->lastRow;
}

// The first match from the head of the list wins, so a newer run hides the older ones behind it
// and the whole-sheet default at the end applies last.
const FormatRun *findRun(void *list, int32_t row, int32_t col) {
    for (FormatRun *r = runs(list); r; r = r->next)
        if (runContains(r, row, col)) return r;
    return nullptr;
}

// The rectangle is given column first: firstCol, firstRow, lastCol, lastRow. Cell functions take
// the row first, so take care when passing values on.
FormatRun *pushRun(void *list, int16_t value, const int32_t *rect4) {
    if (!list || !rect4) return nullptr;
    auto *r = static_cast<FormatRun *>(LL_AllocItem(static_cast<LL_List *>(list), sizeof(FormatRun)));
    if (!r) return nullptr;
    r->value = value;
    r->firstCol = rect4[0];
    r->firstRow = rect4[1];
    r->lastCol = rect4[2];
    r->lastRow = rect4[3];
    return r;
}

// Adds a run and drops the older ones that lie entirely inside its rectangle, since findRun would
// reach the new run first and never return them. Runs that stick out on any side stay.
int16_t runAdd(void *list, int16_t value, const int32_t *rect4) {
    FormatRun *r = pushRun(list, value, rect4);
    if (!r) return 0;
    auto *l = static_cast<LL_List *>(list);
    if (l->uItemCount <= 1) return 1;
    for (FormatRun *o = r->next; o;) {
        // Read before the item may be freed.
        FormatRun *next = o->next;
        if (o->firstCol >= r->firstCol && o->lastCol <= r->lastCol && o->firstRow >= r->firstRow &&
            o->lastRow <= r->lastRow)
            LL_FreeItem(l, o);
        o = next;
    }
    return 1;
}

const int32_t kWholeSheet[4] = {1, 1, 16000, 16000};

// The cell's own format or alignment wins; only 255 sends the question to the runs. When no run
// covers the cell either, the value stays 255.
int16_t cellLookResolved(Graph *g, int16_t row, int16_t col, bool format, int16_t *value, uint8_t *kind) {
    int16_t page = hbw::mainPage(g);
    CellRecord c;
    GetCellRecord(page, row, col, &c);
    uint8_t v = format ? c.format : c.align;
    int16_t out = v;
    if (v == 255) {
        const FormatRun *r = findRun(format ? g->dlook.formatRuns : g->dlook.alignRuns, row, col);
        if (r) out = r->value;
    }
    if (value) *value = out;
    if (kind) *kind = c.kind;
    return 1;
}

// Visits every cell of a rectangle (corners in any order) cut at the main page's extent.
template <class F> int16_t eachCellOfRect(Graph *g, int16_t r1, int16_t c1, int16_t r2, int16_t c2, F f) {
    int16_t page = hbw::mainPage(g);
    PageInfo *p = pageInfo(page);
    if (!p) return 0;
    if (r1 > r2) std::swap(r1, r2);
    if (c1 > c2) std::swap(c1, c2);
    if (r1 >= p->rows || c1 >= p->cols) return 0;
    // The upper bounds end at 32766 at most, so the 16-bit loop counters can step past them
    // without overflowing.
    r2 = std::min<int16_t>(r2, int16_t(p->rows - 1));
    c2 = std::min<int16_t>(c2, int16_t(p->cols - 1));
    for (int16_t r = std::max<int16_t>(r1, 0); r <= r2; ++r)
        for (int16_t c = std::max<int16_t>(c1, 0); c <= c2; ++c) {
            CellRecord *cell = cellAt(page, r, c);
            if (!cell) continue;
            // cellAt does not change the chunk table, so this lookup finds the same chunk,
            // normally straight from the memo.
            int32_t idx = findChunk(page, r, c);
            if (f(*cell, r, c)) markDirty(idx);
        }
    return 1;
}

void shiftRuns(void *list, int32_t first, int32_t last, int32_t n, bool rows) {
    if (!list) return;
    for (FormatRun *r = runs(list); r; r = r->next) {
        if (!r->next) break;  // the default run, last of the list, stays
        int32_t &f = rows ? r->firstRow : r->firstCol;
        int32_t &l = rows ? r->lastRow : r->lastCol;
        // The run ends before the deleted block, so nothing in it moves.
        if (l < first) continue;
        // The rows of the block are gone and the rows after it moved up by n.
        if (f >= first) f = f > last ? f - n : first;
        // In the same deletion, a run ending at 12 now ends at 7 and one ending at 6 is cut to 3.
        // A run of rows 5 to 6 becomes 4 to 3, which matches no cell.
        l = l >= last ? l - n : first - 1;
    }
}

// Deletes rows or columns first to last, both included, by pulling the later ones forward, then
// moves the graph's alignment and format runs to match. With rows false, r in the loops counts
// columns and c counts rows.
int16_t deleteBlock(Graph *g, int16_t first, int16_t last, bool rows) {
    int16_t page = hbw::mainPage(g);
    PageInfo *p = pageInfo(page);
    if (!p || first < 0 || last < first) return 0;
    int16_t used = rows ? p->rows : p->cols;
    int16_t other = rows ? p->cols : p->rows;
    if (first > used) return 0;
    int16_t n = int16_t(last - first + 1);
    // With 10 rows used and rows 3 to 5 deleted, row 3 is filled from row 6 and so on up to row 7,
    // while rows 8 to 10 have no source and are only emptied. The counters are 32 bits wide
    // because an extent of 32767 could not be passed by a 16-bit one.
    for (int32_t r = first; r <= used; ++r)
        for (int32_t c = 0; c <= other; ++c) {
            int16_t row = int16_t(rows ? r : c), col = int16_t(rows ? c : r);
            InitCell(page, row, col);
            if (r + n <= used) {
                int16_t fr = int16_t(rows ? r + n : c), fc = int16_t(rows ? c : r + n);
                CopyCell(page, fr, fc, page, row, col);
            }
        }
    // In that example, 10 - 3 = 7 rows remain. A block reaching beyond the extent leaves first
    // rows.
    int16_t newUsed = last <= used ? int16_t(used - n) : first;
    (rows ? p->rows : p->cols) = newUsed;
    shiftRuns(g->dlook.alignRuns, first, last, n, rows);
    shiftRuns(g->dlook.formatRuns, first, last, n, rows);
    return 1;
}

}  // namespace

namespace hbw {

// Resizes a block made of a head of kVaHead bytes, whose first four bytes hold the entry count,
// followed by the entries. A null handle gets a new block. On failure the stored count is not
// touched.
int16_t vaResize(MEMHDL *h, int32_t entrySize, int32_t n) {
    // The size is computed in 64 bits, because the product of two 32-bit values could overflow
    // before it was compared with the limit.
    if (!h || n < 0 || entrySize < 0 || int64_t(n) * entrySize > 0x7FFFFFF0 - 8) return HBW_NOMEMORY;
    MEMSIZE bytes = MEMSIZE(n) * MEMSIZE(entrySize) + kVaHead;
    int32_t old = vaCount(*h);
    if (!*h) {
        *h = _AllocHandleClear(bytes, __FILE__, __LINE__);
        if (!*h) return HBW_NOMEMORY;
    } else if (!ReAllocHandle(h, bytes)) {
        return HBW_NOMEMORY;
    }
    // Only the added entries are cleared: growing from 3 to 5 entries of 12 bytes clears 24 bytes,
    // starting 36 bytes after the head.
    if (n > old) std::memset(static_cast<uint8_t *>(*h) + kVaHead + size_t(old) * size_t(entrySize), 0,
                             size_t(n - old) * size_t(entrySize));
    std::memcpy(*h, &n, 4);
    return 0;
}

}  // namespace hbw

extern "C" {

// Returns 1 when the temporary file is open. createChunk calls it on first use, and NewPage does
// too, so a call from outside is not required.
int16_t InitVirtual(void) {
    g_vdm.useCounter = 0;
    if (g_vdm.ready) return g_vdm.fd >= 0 ? 1 : 0;
    g_vdm.chunks.clear();
    g_vdm.chunks.reserve(512);
    g_vdm.freeSlots.clear();
    g_vdm.slotCount = 0;
    clearMemo();
    g_vdm.buffers = new (std::nothrow) CacheBuffer[kBuffers];
    if (!g_vdm.buffers) return 0;
    g_vdm.freeBuffers = kBuffers;
    g_vdm.pages.fill(nullptr);
    g_vdm.freePages = kMaxPages;
    // Set before the file is opened: without a file the store still works as long as its chunks
    // fit in the buffers, and evicting a dirty one then fails in writeSlot. Later calls return 0
    // and do not try to open the file again.
    g_vdm.ready = true;
    // The user's temporary folder; the file is made private and unlinked at once, so it goes away
    // however the process ends.
    const char *dir = std::getenv("TMPDIR");
    // A TMPDIR that is unset or not an absolute path is ignored in favour of /tmp.
    std::string base = dir && dir[0] == '/' ? dir : "/tmp";
    std::string path = base + "/vdmXXXXXX";
    g_vdm.fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (g_vdm.fd < 0 && base != "/tmp") {
        // mkostemp writes the chosen name into the string, so the second try starts from a fresh
        // template.
        path = "/tmp/vdmXXXXXX";
        g_vdm.fd = ::mkostemp(path.data(), O_CLOEXEC);
    }
    std::error_code notRemoved; // a scratch file the walk refuses stays, private and empty
    if (g_vdm.fd >= 0) files::removeFile(path, notRemoved);
    return g_vdm.fd >= 0 ? 1 : 0;
}

// Frees the texts through the text table and not through the cells, so chunks that are only in the
// file need not be read back. Record pointers and texts obtained earlier are invalid afterwards.
// The store is left as at program start and can be initialised again.
int16_t CloseVirtual(void) {
    if (!g_vdm.ready) return 0;
    for (int p = 1; p <= kMaxPages; ++p) {
        delete g_vdm.pages[size_t(p)];
        g_vdm.pages[size_t(p)] = nullptr;
    }
    for (auto &t : g_vdm.texts)
        if (t.text) _FreePtr(t.text, __FILE__, __LINE__);
    if (g_vdm.fd >= 0) ::close(g_vdm.fd);
    delete[] g_vdm.buffers;
    g_vdm = Store{};
    return 0;
}

// Also works before InitVirtual, when it reports zeros and a closed file. fileBytes does not fall
// when pages are disposed, because freed slots are reused and the file is not cut.
int16_t VDM_GetStats(VDMStats *s) {
    if (!s) return HBW_BADARG;
    *s = VDMStats{};
    s->chunks = int32_t(g_vdm.chunks.size());
    s->freeSlots = int32_t(g_vdm.freeSlots.size());
    for (int i = 0; g_vdm.buffers && i < kBuffers; ++i)
        if (g_vdm.buffers[i].inUse && g_vdm.buffers[i].slot >= 0) ++s->residentBuffers;
    s->cacheBytes = g_vdm.buffers ? int32_t(sizeof(CacheBuffer) * kBuffers) : 0;
    struct stat st;
    if (g_vdm.fd >= 0 && ::fstat(g_vdm.fd, &st) == 0) s->fileBytes = st.st_size;
    s->pageIns = g_vdm.pageIns;
    s->pageOuts = g_vdm.pageOuts;
    s->pagesInUse = kMaxPages - g_vdm.freePages;
    s->fileOpen = g_vdm.fd >= 0;
    return 0;
}

// Hands out the lowest free number, so the number of a disposed page comes back soon; a caller
// must forget a page number once it has disposed of it. Returns 0 when all pages are taken or
// memory runs out.
int16_t NewPage(Graph *owner) {
    if (!g_vdm.ready) InitVirtual();
    for (int p = 1; p <= kMaxPages; ++p) {
        if (g_vdm.pages[size_t(p)]) continue;
        auto *info = new (std::nothrow) PageInfo{0, 0, owner};
        if (!info) return 0;
        g_vdm.pages[size_t(p)] = info;
        --g_vdm.freePages;
        return int16_t(p);
    }
    return 0;
}

// Empties the page's cells and sets its extent to zero, but keeps its chunks, their file slots,
// and the cells' formats and alignments. Chunks have to be brought into memory, since their cells
// lead to the texts to release.
int16_t CleanPage(int16_t page) {
    PageInfo *p = pageInfo(page);
    if (!p || p->rows == 0 || p->cols == 0) return 0;
    auto range = chunkRange(page);
    for (size_t i = range.first; i < range.second; ++i) {
        CellRecord *cells = resident(int32_t(i));
        if (!cells) continue;
        for (int k = 0; k < kChunkCells; ++k)
            if (cells[k].kind != CELL_EMPTY) emptyStored(&cells[k]);
        markDirty(int32_t(i));
    }
    p->rows = 0;
    p->cols = 0;
    return 0;
}

// CleanPage must come first, while the chunks are still in the table, as it releases the texts
// through them.
int16_t DisposePage(int16_t page) {
    PageInfo *p = pageInfo(page);
    if (!p) return HBW_BADARG;
    p->rows = p->rows ? p->rows : 1;  // empty every cell, also of a page whose extent was never raised
    p->cols = p->cols ? p->cols : 1;
    CleanPage(page);
    // The page's chunks leave the table and give their file slots back.
    auto range = chunkRange(page);
    for (size_t i = range.first; i < range.second; ++i) {
        ChunkEntry &e = g_vdm.chunks[i];
        if (e.buffer >= 0) {
            CacheBuffer &b = g_vdm.buffers[e.buffer];
            // The buffer is given up without being written, since nobody will read this chunk
            // again. freeBuffers must go up along with it, because getBuffer looks for a free
            // buffer only when that count is above zero.
            b.inUse = 0;
            b.dirty = 0;
            b.slot = -1;
            ++g_vdm.freeBuffers;
        }
        g_vdm.freeSlots.push_back(e.slot);
    }
    g_vdm.chunks.erase(g_vdm.chunks.begin() + long(range.first), g_vdm.chunks.begin() + long(range.second));
    // The erased chunks shifted the indices after them, as in createChunk.
    clearMemo();
    delete p;
    g_vdm.pages[size_t(page)] = nullptr;
    ++g_vdm.freePages;
    return 0;
}

int16_t AddPage2Storage(Storage *s) {
    if (!s) return 0;
    // Grows by four while one entry is still spare: a capacity of 0 becomes 4 for the first page,
    // and with three pages in a list of 4 the next call makes it 8.
    if (s->pageCount + 1 >= s->capacity) {
        int16_t cap = int16_t(s->capacity + 4);
        auto *pages = static_cast<int16_t *>(_AllocPtrClear(MEMSIZE(cap) * 2, __FILE__, __LINE__));
        if (!pages) {
            _FailNIL(nullptr, "growing the page list of a storage", __FILE__, __LINE__);
            return 0;
        }
        if (s->pages) {
            std::memcpy(pages, s->pages, size_t(s->pageCount) * 2);
            _FreePtr(s->pages, __FILE__, __LINE__);
        }
        s->pages = pages;
        s->capacity = cap;
    }
    // If no page is available, the larger list stays and pageCount is unchanged, so the storage
    // remains consistent.
    int16_t page = NewPage(nullptr);
    if (!page) return 0;
    s->pages[s->pageCount++] = page;
    return page;
}

// The list and the counts are reset, so a second call finds nothing to do.
int16_t FreeStoragePages(Storage *s) {
    if (!s) return 0;
    for (int16_t i = 0; i < s->pageCount; ++i)
        if (s->pages) DisposePage(s->pages[i]);
    if (s->pages) _FreePtr(s->pages, __FILE__, __LINE__);
    s->pages = nullptr;
    s->pageCount = 0;
    s->capacity = 0;
    return 0;
}

// Sets the fields without freeing anything. Use it on a new storage, and call FreeStoragePages
// first for one that has pages.
int16_t InitStorage(Storage *s) {
    if (!s) return 0;
    s->pageCount = 0;
    s->capacity = 0;
    s->pages = nullptr;
    s->info.pageCount = 0;
    s->info.groupCount = 0;
    s->info.seriesCount = 0;
    s->info.user = 0;
    return 0;
}

// Gives the extents as counts, unlike ScanVMax, which gives the highest indices. Returns 1 only
// when both are above zero.
int16_t GetVMax(int16_t page, int16_t *rows, int16_t *cols) {
    PageInfo *p = pageInfo(page);
    int16_t r = p ? p->rows : 0, c = p ? p->cols : 0;
    if (rows) *rows = r;
    if (cols) *cols = c;
    return r && c ? 1 : 0;
}

// Finds the highest row and column in use by looking at the cells instead of the recorded extent,
// which may be too large after cells were emptied. Column-data cells do not count.
int16_t ScanVMax(int16_t page, int16_t *maxRow, int16_t *maxCol) {
    int32_t bestRow = -1, bestCol = -1;
    if (pageInfo(page)) {
        auto range = chunkRange(page);
        // Goes from the last chunk back, so high rows are met first and lower chunks that can
        // improve neither result are skipped without being read from the file.
        for (size_t i = range.second; i-- > range.first;) {
            ChunkEntry e = g_vdm.chunks[i];
            bool rows = e.row + kSide > bestRow, cols = e.col + kSide > bestCol;
            if (!rows && !cols) continue;
            CellRecord *cells = resident(int32_t(i));
            if (!cells) continue;
            auto counts = [](const CellRecord &c) { return c.kind != CELL_EMPTY && c.kind != CELL_COLDATA; };
            if (rows)
                for (int r = kSide - 1; r >= 0; --r) {
                    bool hit = false;
                    for (int c = 0; c < kSide && !hit; ++c) hit = counts(cells[r * kSide + c]);
                    if (hit) {
                        bestRow = std::max<int32_t>(bestRow, e.row + r);
                        break;
                    }
                }
            if (cols)
                for (int c = kSide - 1; c >= 0; --c) {
                    bool hit = false;
                    for (int r = 0; r < kSide && !hit; ++r)
                        if (e.row + r != 0) hit = counts(cells[r * kSide + c]);
                    if (hit) {
                        bestCol = std::max<int32_t>(bestCol, e.col + c);
                        break;
                    }
                }
        }
    }
    bool found = bestRow >= 0 && bestCol >= 0;
    if (maxRow) *maxRow = found ? int16_t(bestRow) : 0;
    if (maxCol) *maxCol = found ? int16_t(bestCol) : 0;
    return found ? 1 : 0;
}

// The record is a copy, but its text pointer is still the store's: do not free it, and clone it if
// it must outlive the cell. Without a stored chunk the caller gets an empty record and 0.
int16_t GetCellRecord(int16_t page, int16_t row, int16_t col, CellRecord *cell) {
    if (!cell) return 0;
    CellRecord *c = cellAt(page, row, col);
    *cell = c ? *c : hbw::vdm::emptyCell();
    return c ? 1 : 0;
}

// On success the store owns the record's text. If that text already belongs to another cell, the
// store keeps a copy of it instead.
int16_t PutCell(int16_t page, int16_t row, int16_t col, const CellRecord *cell) {
    if (!cell) return 0;
    return storeCell(page, row, col, *cell);
}

// The pointer leads into a cache buffer and is good only until other cell accesses cause that
// buffer to be reused.
int16_t GetCellPtr(int16_t page, int16_t row, int16_t col, CellRecord **ptr) {
    if (!ptr) return 0;
    CellRecord *c = cellAt(page, row, col);
    if (!c) return 0;
    // The caller may change the cell in place: its chunk is written back when it leaves memory.
    markDirty(findChunk(page, row, col));
    *ptr = c;
    return 1;
}

int16_t FreeCellStorage(CellRecord *cell) {
    if (!cell) return 0;
    if (ownsText(*cell)) releaseText(cell->data.s);
    cell->data.s = nullptr;
    cell->kind = CELL_EMPTY;
    return 1;
}

// Leaves the cell's format and alignment and the page's extent alone. A cell that is not stored
// counts as empty, so the result is 1 for it too.
int16_t InitCell(int16_t page, int16_t row, int16_t col) {
    CellRecord *c = cellAt(page, row, col);
    if (!c || c->kind == CELL_EMPTY) return 1;
    emptyStored(c);
    markDirty(findChunk(page, row, col));
    return 1;
}

int16_t AssignLong(int16_t page, int16_t row, int16_t col, int32_t value, uint8_t format, uint8_t align) {
    CellRecord c{CELL_LONG, format, align, 0, {}};
    c.data.l = value;
    return assign(page, row, col, c, false);
}

int16_t AssignReal(int16_t page, int16_t row, int16_t col, double value, uint8_t format, uint8_t align) {
    CellRecord c{CELL_REAL, format, align, 0, {}};
    c.data.r = value;
    return assign(page, row, col, c, false);
}

int16_t AssignString(int16_t page, int16_t row, int16_t col, const char *text, uint8_t format, uint8_t align) {
    CellRecord c{CELL_STRING, format, align, 0, {}};
    c.data.s = cloneText(text ? text : "");
    if (!c.data.s) {
        // If the text cannot be copied, the cell is emptied rather than left with its old value.
        // AssignFormula does the same.
        InitCell(page, row, col);
        return 0;
    }
    return assign(page, row, col, c, false);
}

// The two 255 values are only placeholders: keepLook makes assign take over the format and
// alignment the cell already has.
int16_t AssignFormula(int16_t page, int16_t row, int16_t col, const char *text) {
    CellRecord c{CELL_FORMULA, 255, 255, 0, {}};
    c.data.s = cloneText(text ? text : "");
    if (!c.data.s) {
        InitCell(page, row, col);
        return 0;
    }
    return assign(page, row, col, c, true);
}

// Column data lives in row 0 of its column, which DoEachCell does not visit and ScanVMax does not
// count.
int16_t AssignColData(int16_t page, int16_t col, int16_t value) {
    CellRecord c{CELL_COLDATA, 255, 255, 0, {}};
    c.data.colData = value;
    return assign(page, 0, col, c, true);
}

// Copies the value together with its format and alignment; a string is cloned, so that each cell
// owns its own text. Returns 0 for a formula, which the row and column functions below pass on as
// -1 while still finishing their work.
int16_t CopyCell(int16_t fromPage, int16_t fromRow, int16_t fromCol, int16_t toPage, int16_t toRow, int16_t toCol) {
    CellRecord src;
    GetCellRecord(fromPage, fromRow, fromCol, &src);
    // Emptying the destination may push the source's chunk out of memory. The record copied above
    // stays usable, since texts are not moved to the file with their chunks.
    InitCell(toPage, toRow, toCol);
    if (src.kind == CELL_FORMULA) return 0;  // formulas are not copied; the destination stays empty
    CellRecord c = src;
    if (src.kind == CELL_STRING) {
        c.data.s = src.data.s ? cloneText(src.data.s) : nullptr;
        if (src.data.s && !c.data.s) return 0;
    } else if (src.kind != CELL_LONG && src.kind != CELL_REAL && src.kind != CELL_COLDATA) {
        c.kind = CELL_EMPTY;
    }
    return assign(toPage, toRow, toCol, c, false);
}

int16_t GetCellJust(const CellRecord *cell, int16_t *align, int16_t *flag) {
    if (align) *align = cell ? cell->align : 0;
    if (flag) *flag = 1;
    return 0;
}

// Visits the stored cells of a rectangle chunk by chunk; row 0 and column 0 are refused. The
// procedure gets positions within the chunk, 0 to 15, and not page coordinates: row 37 arrives as
// 5.
int16_t DoEachCell(int16_t page, int16_t firstR, int16_t firstC, int16_t lastR, int16_t lastC, CellProc proc) {
    if (!proc || firstR < 1 || firstC < 1 || firstR > lastR || firstC > lastC) return HBW_BADARG;
    // Setting the low four bits and adding 1 gives the start of the next chunk: from row 5 the
    // first band ends at 15 and the next starts at 16. The counters are 32 bits wide so that
    // stepping past 32767 cannot overflow.
    for (int32_t r0 = firstR; r0 <= lastR; r0 = (r0 | (kSide - 1)) + 1) {
        int32_t r1 = std::min<int32_t>(lastR, r0 | (kSide - 1));
        for (int32_t c0 = firstC; c0 <= lastC; c0 = (c0 | (kSide - 1)) + 1) {
            int32_t c1 = std::min<int32_t>(lastC, c0 | (kSide - 1));
            int32_t idx = findChunk(page, int16_t(r0), int16_t(c0));
            if (idx < 0) continue;
            for (int32_t r = r0; r <= r1; ++r)
                for (int32_t c = c0; c <= c1; ++c) {
                    CellRecord *cells = resident(idx);  // the procedure may have touched other chunks
                    if (!cells) return HBW_NOMEMORY;
                    // Marked before the call, because the procedure may change the cell and then
                    // cause this very chunk to be written out.
                    markDirty(idx);
                    proc(int16_t(r & (kSide - 1)), int16_t(c & (kSide - 1)), &cells[cellIndex(int16_t(r), int16_t(c))]);
                    // Looked up again because the procedure may have added chunks, which moves the
                    // indices.
                    idx = findChunk(page, int16_t(r0), int16_t(c0));
                    if (idx < 0) break;
                }
        }
    }
    return 0;
}

int16_t InsertRow(int16_t page, int16_t row) {
    PageInfo *p = pageInfo(page);
    if (!p || row < 0) return -1;
    int16_t rows = p->rows, cols = p->cols;
    // A page with 32767 rows has no index left for another one.
    if (rows > kMaxIndex) return -1;
    int16_t st = 0;
    // Starts at the last row so that each row is copied before it is overwritten. Inserting at row
    // 1 of 3 copies row 2 to 3, then row 1 to 2, and then empties row 1.
    for (int32_t r = rows - 1; r >= row; --r)
        for (int16_t c = 0; c < cols; ++c)
            if (!CopyCell(page, int16_t(r), c, page, int16_t(r + 1), c)) st = -1;
    for (int16_t c = 0; c < cols; ++c) InitCell(page, row, c);
    p = pageInfo(page);
    // Set explicitly, because copying a last row that is entirely empty does not raise the extent.
    p->rows = row > rows ? row : int16_t(rows + 1);
    return st;
}

int16_t InsertCol(int16_t page, int16_t col) {
    PageInfo *p = pageInfo(page);
    if (!p || col < 0) return -1;
    int16_t rows = p->rows, cols = p->cols;
    if (cols > kMaxIndex) return -1;
    int16_t st = 0;
    // The same scheme as InsertRow, from the last column backwards.
    for (int32_t c = cols - 1; c >= col; --c)
        for (int16_t r = 0; r < rows; ++r)
            if (!CopyCell(page, r, int16_t(c), page, r, int16_t(c + 1))) st = -1;
    for (int16_t r = 0; r < rows; ++r) InitCell(page, r, col);
    p = pageInfo(page);
    p->cols = col > cols ? col : int16_t(cols + 1);
    return st;
}

int16_t DelRow(int16_t page, int16_t row) {
    PageInfo *p = pageInfo(page);
    if (!p || row < 0 || row >= p->rows) return -1;
    int16_t rows = p->rows, cols = p->cols, st = 0;
    // Goes forward here, so each row is overwritten only after it has been copied up. The last row
    // then exists twice and is emptied below.
    for (int32_t r = row; r < rows - 1; ++r)
        for (int16_t c = 0; c < cols; ++c)
            if (!CopyCell(page, int16_t(r + 1), c, page, int16_t(r), c)) st = -1;
    for (int16_t c = 0; c < cols; ++c) InitCell(page, int16_t(rows - 1), c);
    pageInfo(page)->rows = int16_t(rows - 1);
    return st;
}

int16_t DelCol(int16_t page, int16_t col) {
    PageInfo *p = pageInfo(page);
    if (!p || col < 0 || col >= p->cols) return -1;
    int16_t rows = p->rows, cols = p->cols, st = 0;
    for (int32_t c = col; c < cols - 1; ++c)
        for (int16_t r = 0; r < rows; ++r)
            if (!CopyCell(page, r, int16_t(c + 1), page, r, int16_t(c))) st = -1;
    for (int16_t r = 0; r < rows; ++r) InitCell(page, r, int16_t(cols - 1));
    pageInfo(page)->cols = int16_t(cols - 1);
    return st;
}

// Swaps two rows or two columns, also between pages, in three moves through a scratch line.
static int16_t exchange(int16_t pageA, int16_t a, int16_t pageB, int16_t b, bool rows) {
    PageInfo *pa = pageInfo(pageA), *pb = pageInfo(pageB);
    if (!pa || !pb || a < 0 || b < 0) return 0;
    auto extent = [&](PageInfo *p) { return rows ? p->rows : p->cols; };
    auto across = [&](PageInfo *p) { return rows ? p->cols : p->rows; };
    int16_t scratchPage, scratch;
    bool fresh = false;
    // The extent is a count, so used as an index it names the first line after the used ones,
    // which serves as scratch space. Only when both pages are nearly full is a temporary page
    // taken.
    if (extent(pa) < 16000) scratchPage = pageA, scratch = extent(pa);
    else if (extent(pb) < 16000) scratchPage = pageB, scratch = extent(pb);
    else {
        scratchPage = NewPage(nullptr);
        if (!scratchPage) return 0;
        scratch = 1;
        fresh = true;
    }
    auto move = [&](int16_t fp, int16_t f, int16_t tp, int16_t t, int16_t count) {
        // Runs one past the count, so the line just behind the extent is moved along.
        for (int16_t k = 0; k <= count; ++k) {
            int16_t fr = rows ? f : k, fc = rows ? k : f, tr = rows ? t : k, tc = rows ? k : t;
            CopyCell(fp, fr, fc, tp, tr, tc);
            InitCell(fp, fr, fc);
        }
    };
    // Read before the moves, as these can raise the extents. The line from page A needs its own
    // width again on the way back out of the scratch line.
    int16_t aCount = across(pa), bCount = across(pb);
    move(pageA, a, scratchPage, scratch, aCount);
    move(pageB, b, pageA, a, bCount);
    move(scratchPage, scratch, pageB, b, aCount);
    if (fresh) {
        CleanPage(scratchPage);
        DisposePage(scratchPage);
    }
    return 1;
}

int16_t ExchangeRows(int16_t pageA, int16_t rowA, int16_t pageB, int16_t rowB) {
    return exchange(pageA, rowA, pageB, rowB, true);
}
int16_t ExchangeColumns(int16_t pageA, int16_t colA, int16_t pageB, int16_t colB) {
    return exchange(pageA, colA, pageB, colB, false);
}

// Passes the cell's format on as it is, even 255, since no runs are at hand here. Kinds other than
// numbers and strings give an empty string and still return 1.
int16_t GetCellAsString(const CellRecord *cell, char *buffer) {
    if (!buffer) return 0;
    buffer[0] = '\0';
    if (!cell) return 0;
    switch (cell->kind) {
    case CELL_LONG: StdFormat(double(cell->data.l), cell->format, buffer); break;
    case CELL_REAL: StdFormat(cell->data.r, cell->format, buffer); break;
    case CELL_STRING: hbw::copyLabel(buffer, cell->data.s); break;
    default: break;
    }
    return 1;
}

// Like GetCellAsString, but a real number whose format is 255 takes the format of the run that
// covers it; 255 goes to StdFormat only if there is none.
int16_t GetCellAsFormattedString(void *formatRuns, int16_t page, int16_t row, int16_t col, char *buffer) {
    if (!buffer) return 0;
    buffer[0] = '\0';
    CellRecord c;
    GetCellRecord(page, row, col, &c);
    if (c.kind == CELL_REAL) {
        uint16_t format = c.format;
        if (format == 255) {
            const FormatRun *r = findRun(formatRuns, row, col);
            format = r ? uint16_t(r->value) : 255;
        }
        StdFormat(c.data.r, format, buffer);
    } else if (c.kind == CELL_STRING) {
        hbw::copyLabel(buffer, c.data.s);
    }
    return 1;
}

// The whole-sheet run is the fallback that findRun reaches last, so it has to go into a list
// before other runs. It covers indices 1 to 16000, which leaves out row 0 and column 0.
int16_t VDM_FormatInitialize(void *list) { return pushRun(list, 0, kWholeSheet) ? 1 : 0; }
int16_t VDM_AlignInitialize(void *list) { return pushRun(list, 3, kWholeSheet) ? 1 : 0; }

static int16_t runClear(void **list, int16_t value) {
    if (!list) return 0;
    if (*list) LL_FreeList(static_cast<LL_List *>(*list));
    *list = LL_AllocList(nullptr, nullptr, sizeof(LL_List));
    if (!*list) return 0;
    return pushRun(*list, value, kWholeSheet) ? 1 : 0;
}
int16_t VDM_FormatClear(void **list) { return runClear(list, 0); }
int16_t VDM_AlignClear(void **list) { return runClear(list, 3); }
int16_t VDM_FormatAdd(void *list, int16_t value, const int32_t *rect4) { return runAdd(list, value, rect4); }
int16_t VDM_AlignAdd(void *list, int16_t value, const int32_t *rect4) { return runAdd(list, value, rect4); }
// Unlike VDM_FormatAdd, this keeps older runs that the new one covers. The result points into the
// run itself and is good only while that run stays in the list.
const int32_t *VDM_FormatAppend(void *list, int16_t value, const int32_t *rect4) {
    FormatRun *r = pushRun(list, value, rect4);
    return r ? &r->firstCol : nullptr;
}
const int32_t *VDM_AlignAppend(void *list, int16_t value, const int32_t *rect4) {
    return VDM_FormatAppend(list, value, rect4);
}
int16_t GetListFormat(int32_t row, int32_t col, void *list) {
    const FormatRun *r = findRun(list, row, col);
    return r ? r->value : 0;
}
int16_t GetListAlign(int32_t row, int32_t col, void *list) { return GetListFormat(row, col, list); }

int16_t VDM_Cell_GetCellFormat(Graph *g, int16_t row, int16_t col, int16_t *format) {
    if (!hbw::live(g)) return 0;
    return cellLookResolved(g, row, col, true, format, nullptr);
}

int16_t VDM_Cell_GetCellAlign(Graph *g, int16_t row, int16_t col, int16_t *align, int16_t *just) {
    if (!hbw::live(g)) return 0;
    int16_t a = 255;
    uint8_t kind = CELL_EMPTY;
    cellLookResolved(g, row, col, false, &a, &kind);
    if (align) *align = a;
    if (just) {
        // Numbers and texts differ in what an unlisted value means: with the default alignment 3,
        // a number gives 34 and a text gives 32. For empty and column-data cells just is left
        // untouched.
        if (kind == CELL_LONG || kind == CELL_REAL) *just = a == 0 ? 32 : a == 1 ? 33 : 34;
        else if (kind == CELL_STRING || kind == CELL_FORMULA) *just = a == 1 ? 33 : a == 2 ? 34 : 32;
    }
    return 1;
}

// Writes the value of the covering run into each cell that still has 255, so later changes to the
// runs no longer affect those cells. Cells with a value of their own keep it.
static int16_t lookAssign(Graph *g, int16_t r1, int16_t c1, int16_t r2, int16_t c2, bool format) {
    if (!hbw::live(g)) return 0;
    void *list = format ? g->dlook.formatRuns : g->dlook.alignRuns;
    return eachCellOfRect(g, r1, c1, r2, c2, [&](CellRecord &c, int16_t r, int16_t col) {
        uint8_t &b = format ? c.format : c.align;
        if (b != 255) return false;
        const FormatRun *run = findRun(list, r, col);
        if (!run) return false;
        b = uint8_t(run->value);
        return true;
    });
}
// The reverse of lookAssign: the cells go back to 255 and follow the runs again.
static int16_t lookClear(Graph *g, int16_t r1, int16_t c1, int16_t r2, int16_t c2, bool format) {
    if (!hbw::live(g)) return 0;
    return eachCellOfRect(g, r1, c1, r2, c2, [&](CellRecord &c, int16_t, int16_t) {
        uint8_t &b = format ? c.format : c.align;
        if (b == 255) return false;
        b = 255;
        return true;
    });
}
int16_t VDM_Cell_FormatCellAssign(Graph *g, int16_t r1, int16_t c1, int16_t r2, int16_t c2) {
    return lookAssign(g, r1, c1, r2, c2, true);
}
int16_t VDM_Cell_AlignCellAssign(Graph *g, int16_t r1, int16_t c1, int16_t r2, int16_t c2) {
    return lookAssign(g, r1, c1, r2, c2, false);
}
int16_t VDM_Cell_FormatCellClear(Graph *g, int16_t r1, int16_t c1, int16_t r2, int16_t c2) {
    return lookClear(g, r1, c1, r2, c2, true);
}
int16_t VDM_Cell_AlignCellClear(Graph *g, int16_t r1, int16_t c1, int16_t r2, int16_t c2) {
    return lookClear(g, r1, c1, r2, c2, false);
}
int16_t VDM_Cell_Delete_Rows(Graph *g, int16_t first, int16_t last) { return hbw::live(g) ? deleteBlock(g, first, last, true) : 0; }
int16_t VDM_Cell_Delete_Columns(Graph *g, int16_t first, int16_t last) {
    return hbw::live(g) ? deleteBlock(g, first, last, false) : 0;
}

void *GetGraphFormatRuns(Graph *g) { return hbw::live(g) ? g->dlook.formatRuns : nullptr; }
void *GetGraphAlignRuns(Graph *g) { return hbw::live(g) ? g->dlook.alignRuns : nullptr; }
Storage *GetGraphStorage(Graph *g) { return hbw::storageOf(g); }

}  // extern "C"

namespace hbw {
void setPageOwner(int16_t page, Graph *owner) {
    if (PageInfo *p = pageInfo(page)) p->owner = owner;
}

// Lists the first row and column of each chunk of the page, such as (0, 0) and (16, 32). A chunk
// is listed as long as it exists, even when all its cells have been emptied, so the caller still
// has to look at the cells.
std::vector<std::pair<int16_t, int16_t>> storedBlocks(int16_t page) {
    std::vector<std::pair<int16_t, int16_t>> out;
    if (!pageInfo(page)) return out;
    auto range = chunkRange(page);
    out.reserve(range.second - range.first);
    // The chunk table is kept in (page, row, column) order.
    for (size_t i = range.first; i < range.second; ++i) out.emplace_back(g_vdm.chunks[i].row, g_vdm.chunks[i].col);
    return out;
}
}  // namespace hbw
