#include "ScheduleBlocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ENGINE_BLOCKS_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE_BLOCKS_POISON 1
#endif
#endif
#ifdef ENGINE_BLOCKS_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace taskhost::engine::blocks {

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kPage = 4096;
constexpr std::size_t kLargePage = std::size_t{2} << 20;
// A block made without a reservation: a few pages, so that a handful of schedules costs little.
constexpr std::size_t kSmallBlock = std::size_t{64} << 10;
// The most one reservation takes at once (a million schedules' worth is far beyond any real list).
constexpr std::size_t kMostReserved = std::size_t{1} << 20;

struct Free {
    Free* next;
};

struct Blocks {
    std::mutex m;
    std::size_t size = 0;  // the slots' size, fixed by the first one asked for
    Free* free = nullptr;
    char* next = nullptr;  // the unused end of the newest block
    char* end = nullptr;
    std::size_t reserved = 0;
    Held held;
#ifdef ENGINE_BLOCKS_POISON
    std::vector<void*> made;  // the leak checker looks through the blocks from here
#endif

    // A new block for the reserved slots, or a small one. Large pages are asked for where the block
    // spans them whole (it starts on one); the advice may be refused, and then the block is as any other.
    void grow() {
        const std::size_t want = std::max(std::min(reserved, kMostReserved) * size, kSmallBlock);
        reserved = 0;
#ifdef ENGINE_BLOCKS_POISON
        // From the general allocator, whose memory the leak checker reads for the schedules' own.
        made.reserve(made.size() + 1);
        char* start = static_cast<char*>(::operator new(want, std::align_val_t{kAlign}));
        made.push_back(start);
        const std::size_t bytes = want;
#else
        const bool large = want >= kLargePage;
        const std::size_t bytes = (want + kPage - 1) / kPage * kPage;
        const std::size_t mapped = large ? bytes + kLargePage : bytes;
        void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) throw std::bad_alloc();
        char* start = static_cast<char*>(at);
        if (large) {
            // Aligned to a large page; the unaligned ends go back.
            const auto a = reinterpret_cast<std::uintptr_t>(start);
            char* aligned = start + ((kLargePage - a % kLargePage) % kLargePage);
            if (aligned > start) ::munmap(start, static_cast<std::size_t>(aligned - start));
            const std::size_t tail = mapped - static_cast<std::size_t>(aligned - start) - bytes;
            if (tail) ::munmap(aligned + bytes, tail);
            start = aligned;
            // Only whole large pages: the rest is used as small ones, so that no more is touched than used.
            ::madvise(start, bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
        }
#endif
        next = start;
        end = start + bytes;
    }
};

Blocks& blocks() {
    static Blocks* b = new Blocks;  // never destroyed: schedules may be freed as the process ends
    return *b;
}

std::size_t rounded(std::size_t size) { return (size + kAlign - 1) / kAlign * kAlign; }

} // namespace

void* take(std::size_t size) {
    Blocks& b = blocks();
    {
        std::lock_guard lock(b.m);
        if (b.size == 0) b.size = rounded(size);
        if (rounded(size) == b.size) {
            ++b.held.used;
            if (Free* f = b.free) {
#ifdef ENGINE_BLOCKS_POISON
                ASAN_UNPOISON_MEMORY_REGION(f, b.size);
#endif
                b.free = f->next;
                return f;
            }
            try {
                if (static_cast<std::size_t>(b.end - b.next) < b.size) b.grow();
            } catch (...) {
                --b.held.used;
                throw;
            }
            void* slot = b.next;
            b.next += b.size;
            ++b.held.slots;
            return slot;
        }
    }
    return ::operator new(size);
}

void give(void* slot, std::size_t size) noexcept {
    Blocks& b = blocks();
    {
        std::lock_guard lock(b.m);
        if (rounded(size) == b.size) {
            b.free = new (slot) Free{b.free};
            --b.held.used;
#ifdef ENGINE_BLOCKS_POISON
            // A freed schedule is still seen when used.
            ASAN_POISON_MEMORY_REGION(slot, b.size);
#endif
            return;
        }
    }
    ::operator delete(slot);
}

void reserve(std::size_t count) {
    Blocks& b = blocks();
    std::lock_guard lock(b.m);
    // Room already there (freed slots, the rest of the newest block) is used first; the next block,
    // made when it is used up, holds the rest.
    const std::size_t room =
        (b.size ? static_cast<std::size_t>(b.end - b.next) / b.size : 0) + (b.held.slots - b.held.used);
    b.reserved = count > room ? count - room : 0;
}

Held held() {
    Blocks& b = blocks();
    std::lock_guard lock(b.m);
    return b.held;
}

} // namespace taskhost::engine::blocks
