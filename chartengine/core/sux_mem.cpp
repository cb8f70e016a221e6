// Memory blocks of the engine: every block carries an 8-byte header with its rounded size, so
// that a handle or pointer alone tells how large its block is. Handles never move on lock.
// The engine also keeps a table of the blocks it has handed out and not yet freed: a block a host
// hands back is looked up there before its header is read, so a host's own memory, a block freed
// already or an address inside a block is refused (no size, not freed) instead of read before its start.
#include "chartengine/hbwcore.h"
#include "engine_private.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>

namespace {
int32_t g_liveHandles = 0;
int32_t g_livePtrs = 0;

// The table of live blocks, by the address handed out. Made on first use and never destroyed, so
// blocks freed from a host's static destructors still find it. Hosts may use separate Graphs on
// separate threads; the table is the one structure they then share, so it takes a lock.
struct BlockTable {
    std::mutex lock;
    std::unordered_set<const void *> blocks;
};
BlockTable &table() {
    static auto *t = new BlockTable;
    return *t;
}
bool enlistBlock(const void *p) {
    BlockTable &t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    try {
        t.blocks.insert(p);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}
bool delistBlock(const void *p) {
    BlockTable &t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.blocks.erase(p) != 0;
}
bool isBlock(const void *p) {
    if (!p) return false;
    BlockTable &t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.blocks.count(p) != 0;
}

MEMSIZE roundedSize(MEMSIZE n) { return (n + 11u) & ~7u; }

// Sizes arrive in 64 bits, so a size worked out from a file's claims that does not fit a block is refused
// here as it stands: it never reaches the block's 32-bit size narrowed, where it would wrap to a small one.
void *rawAlloc(uint64_t wide, bool clear) {
    if (wide > hbw::kMaxBlockBytes) return nullptr;
    const auto n = MEMSIZE(wide);
    MEMSIZE r = roundedSize(n);
    auto *base = static_cast<uint8_t *>(clear ? std::calloc(1, size_t(r) + 8) : std::malloc(size_t(r) + 8));
    if (!base) return nullptr;
    std::memcpy(base, &r, 4);
    std::memset(base + 4, 0, 4);
    // The block's size tells its rounded size, and writers of stored files copy a block whole: the
    // bytes past those asked for are zero, so no earlier contents of the heap reach a file.
    if (!clear) std::memset(base + 8 + n, 0, r - n);
    if (!enlistBlock(base + 8)) {
        std::free(base);
        return nullptr;
    }
    return base + 8;
}

uint8_t *header(void *p) { return static_cast<uint8_t *>(p) - 8; }

MEMSIZE storedSize(void *p) {
    MEMSIZE r;
    std::memcpy(&r, header(p), 4);
    return r;
}

void *rawRealloc(void *p, uint64_t wide, bool clear) {
    if (!p || wide > hbw::kMaxBlockBytes || !isBlock(p)) return nullptr;
    const auto n = MEMSIZE(wide);
    MEMSIZE oldR = storedSize(p);
    MEMSIZE r = roundedSize(n);
    auto *base = static_cast<uint8_t *>(std::realloc(header(p), size_t(r) + 8));
    if (!base) return nullptr;
    if (base + 8 != p) {
        // The block's entry is taken out and put back under its new address: the entry moves whole, so
        // nothing is allocated once the block has moved and the table cannot lose it.
        BlockTable &t = table();
        std::lock_guard<std::mutex> hold(t.lock);
        if (auto entry = t.blocks.extract(p)) {
            entry.value() = base + 8;
            t.blocks.insert(std::move(entry));
        }
    }
    std::memcpy(base, &r, 4);
    if (clear && r > oldR) std::memset(base + 8 + oldR, 0, r - oldR);
    // As in a new block, the rounding past the size asked for is zero (what was there is no longer
    // the block's, or never was).
    std::memset(base + 8 + n, 0, r - n);
    return base + 8;
}
}  // namespace

extern "C" {

MEMHDL _AllocHandle(MEMSIZE n, const char *, int32_t) { return hbw::allocHandleOf(n, false); }

MEMHDL _AllocHandleClear(MEMSIZE n, const char *, int32_t) { return hbw::allocHandleOf(n, true); }

MEMHDL ReAllocHandle(MEMHDL *h, MEMSIZE n) { return hbw::reallocHandleTo(h, n, false); }

MEMHDL ReAllocHandleClear(MEMHDL *h, MEMSIZE n) { return hbw::reallocHandleTo(h, n, true); }

void *LockHandle(MEMHDL h) { return h; }
void UnlockHandle(MEMHDL) {}

void _FreeHandle(MEMHDL h, const char *, int32_t) {
    if (!h || !delistBlock(h)) return;
    --g_liveHandles;
    std::free(header(h));
}

MEMSIZE SizeOfHandle(MEMHDL h) { return isBlock(h) ? storedSize(h) - 4 : 0; }

void *_AllocPtr(MEMSIZE n, const char *, int32_t) { return hbw::allocPtrOf(n, false); }

void *_AllocPtrClear(MEMSIZE n, const char *, int32_t) { return hbw::allocPtrOf(n, true); }

void _FreePtr(void *p, const char *, int32_t) {
    if (!p || !delistBlock(p)) return;
    --g_livePtrs;
    std::free(header(p));
}

MEMSIZE SizeOfPtr(void *p) { return isBlock(p) ? storedSize(p) : 0; }

int16_t Ptr2XHandle(const void *src, MEMHDL *h, MEMSIZE n) {
    if (!h || !*h) return 0;
    if (!ReAllocHandle(h, n)) return 0;
    if (n && src) std::memcpy(*h, src, n);
    return 1;
}

int16_t Ptr2Handle(const void *src, MEMHDL *h, MEMSIZE n) {
    if (!h) return 0;
    MEMHDL nh = _AllocHandle(n, __FILE__, __LINE__);
    if (!nh) return 0;
    if (n && src) std::memcpy(nh, src, n);
    *h = nh;
    return 1;
}

int16_t CloneHandle(MEMHDL *h) {
    if (!h || !isBlock(*h)) return 0;
    MEMSIZE n = SizeOfHandle(*h);
    return Ptr2Handle(*h, h, n);
}

int16_t ClonePtr(void **p) {
    if (!p || !isBlock(*p)) return 0;
    MEMSIZE n = SizeOfPtr(*p);
    void *np = _AllocPtr(n, __FILE__, __LINE__);
    if (!np) return 0;
    std::memcpy(np, *p, n);
    *p = np;
    return 1;
}

int16_t SetvarHdlSize(MEMHDL *h, void **elems, int16_t elemSize, int16_t count) {
    if (!h || elemSize < 0 || count < 0) return HBW_BADARG;
    MEMSIZE n = MEMSIZE(count) * MEMSIZE(elemSize) + 4;
    if (!*h) {
        *h = _AllocHandleClear(n, __FILE__, __LINE__);
        if (!*h) return HBW_NOMEMORY;
    } else if (!isBlock(*h)) {
        return HBW_BADARG;
    } else if (!ReAllocHandleClear(h, n)) {
        return HBW_NOMEMORY;
    }
    int32_t c = count;
    std::memcpy(*h, &c, 4);
    if (elems) *elems = static_cast<uint8_t *>(*h) + 4;
    return 0;
}

void GetLiveBlockCounts(int32_t *handles, int32_t *pointers) {
    if (handles) *handles = g_liveHandles;
    if (pointers) *pointers = g_livePtrs;
}

}  // extern "C"

namespace hbw {
MEMHDL allocHandleOf(uint64_t n, bool clear) {
    void *p = rawAlloc(n, clear);
    if (p) ++g_liveHandles;
    return p;
}

void *allocPtrOf(uint64_t n, bool clear) {
    void *p = rawAlloc(n, clear);
    if (p) ++g_livePtrs;
    return p;
}

MEMHDL reallocHandleTo(MEMHDL *h, uint64_t n, bool clear) {
    if (!h || !*h) return nullptr;
    void *p = rawRealloc(*h, n, clear);
    if (p) *h = p;
    return p;
}

MEMSIZE blockBytes(const void *p) { return isBlock(p) ? storedSize(const_cast<void *>(p)) : 0; }
}  // namespace hbw
