// Memory for the schedules of the process, taken from the system in large blocks. A start makes one
// schedule for every stored task, tens of thousands of them, one after the other: from the general
// allocator each new page of them is first touched one at a time, and on a virtual machine every such
// touch costs more than making the schedule. A block asked for at once for what a load will need is
// backed by large pages where the system has them, so the pages come in a few steps.
//
// Only the memory is shared: each schedule is made and destroyed on its own, as with make_shared, and
// its slot is reused by a later one. Blocks stay with the process. Under the address sanitizer a freed
// slot is poisoned until it is used again, so that a use of a freed schedule is still seen.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace taskhost::engine::blocks {

// A slot of `size` bytes, aligned for any type. The blocks hold slots of one size, that of the first
// slot asked for; another size comes from the general allocator.
void* take(std::size_t size);
void give(void* slot, std::size_t size) noexcept;
// The next block made holds room for `count` slots (a load about to make that many schedules, one per
// row already stored), within a bound; beyond it the rest come as they are needed.
void reserve(std::size_t count);
// Slots held in blocks, in use or free, and those in use.
struct Held {
    std::size_t slots = 0, used = 0;
};
Held held();

template <class T>
struct Allocator {
    using value_type = T;
    Allocator() noexcept = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n != 1) return std::allocator<T>().allocate(n);
        return static_cast<T*>(take(sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n != 1) return std::allocator<T>().deallocate(p, n);
        give(p, sizeof(T));
    }
    template <class U>
    bool operator==(const Allocator<U>&) const noexcept { return true; }
};

} // namespace taskhost::engine::blocks
