// Growable tables of fixed-size entries; entries past the count are always zero so a table
// can be grown or shrunk without the owner clearing anything.
#include "chartengine/hbwcore.h"

#include <cstring>

namespace {
// Keeps each table in a single block, a VTAB header followed directly by its entries. Growing
// moves the table to a new block, so the calls that can grow it take the address of the caller's
// pointer, and entry pointers obtained earlier are then no longer valid.
uint8_t *entries(VTAB *t) { return reinterpret_cast<uint8_t *>(t + 1); }

VTAB *allocBlock(uint32_t entrySize, uint32_t capacity) {
    // Computed in 64 bits so that a large entry size times capacity is caught by the limit instead
    // of wrapping round.
    uint64_t bytes = uint64_t(entrySize) * capacity + sizeof(VTAB) + 2;
    if (bytes > 0x7FFFFFF0ull) return nullptr;
    return static_cast<VTAB *>(_AllocPtrClear(MEMSIZE(bytes), __FILE__, __LINE__));
}
}  // namespace

extern "C" {

VTAB *xVTAB_AllocTable(uint32_t entrySize, uint32_t initial, uint32_t growth, const char *, int32_t) {
    if (entrySize == 0) return nullptr;
    VTAB *t = allocBlock(entrySize, initial);
    if (!t) return nullptr;
    t->entrySize = entrySize;
    t->growth = growth ? growth : 1;
    t->capacity = initial;
    t->count = 0;
    return t;
}

int16_t VTAB_ReAllocTable(VTAB **pt, uint32_t newCount) {
    if (!pt || !*pt) return HBW_NOOBJECT;
    VTAB *t = *pt;
    if (newCount > t->capacity) {
        // Rounds up to a multiple of growth: 17 entries with a growth of 8 give 8 * ((17 + 7) / 8)
        // = 24.
        uint64_t cap = uint64_t(t->growth) * ((uint64_t(newCount) + t->growth - 1) / t->growth);
        if (cap > 0xFFFFFFFFull) return HBW_NOMEMORY;
        VTAB *n = allocBlock(t->entrySize, uint32_t(cap));
        if (!n) return HBW_NOMEMORY;
        *n = *t;
        // Only the used entries are copied; the rest of the new block is already cleared.
        std::memcpy(entries(n), entries(t), size_t(t->count) * t->entrySize);
        n->capacity = uint32_t(cap);
        n->count = newCount;
        _FreePtr(t, __FILE__, __LINE__);
        *pt = n;
        return 0;
    }
    if (newCount < t->count)
        std::memset(entries(t) + size_t(newCount) * t->entrySize, 0, size_t(t->count - newCount) * t->entrySize);
    t->count = newCount;
    return 0;
}

// Returns the first of the n new entries, which are zero.
void *VTAB_AppendEntries(VTAB **pt, uint32_t n) {
    if (!pt || !*pt) return nullptr;
    uint32_t old = (*pt)->count;
    if (uint64_t(old) + n > 0xFFFFFFFFull) return nullptr;
    if (VTAB_ReAllocTable(pt, old + n) != 0) return nullptr;
    return entries(*pt) + size_t(old) * (*pt)->entrySize;
}

void *VTAB_GetEntryPtr(VTAB *t, uint32_t index) {
    if (!t || index >= t->count) return nullptr;
    return entries(t) + size_t(index) * t->entrySize;
}

uint32_t VTAB_GetEntryCount(VTAB *t) { return t ? t->count : 0; }
uint32_t VTAB_GetEntrySize(VTAB *t) { return t ? t->entrySize : 0; }

int16_t VTAB_DeleteEntry(VTAB **pt, uint32_t first, uint32_t n) {
    if (!pt || !*pt) return HBW_NOOBJECT;
    VTAB *t = *pt;
    if (n == 0 || uint64_t(first) + n > t->count) return HBW_BADARG;
    size_t es = t->entrySize;
    // Deleting 2 entries from index 1 of 5 moves entries 3 and 4 down to 1 and 2, then clears the
    // last two places.
    std::memmove(entries(t) + first * es, entries(t) + (first + n) * es, (t->count - first - n) * es);
    std::memset(entries(t) + (t->count - n) * es, 0, n * es);
    t->count -= n;
    return 0;
}

void VTAB_FreeTable(VTAB **pt) {
    if (!pt || !*pt) return;
    _FreePtr(*pt, __FILE__, __LINE__);
    *pt = nullptr;
}

}  // extern "C"
