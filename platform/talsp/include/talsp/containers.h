// Thread-safe list and map of the document model: a standard container with its own recursive mutex, held
// by the caller (lock()/TFGuard on mutex()) for each whole operation or walk.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <new>

#include "talsp/sync.h"

#if defined(__SANITIZE_ADDRESS__)
#define TALSP_POISON_NODES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALSP_POISON_NODES 1
#endif
#endif
#ifdef TALSP_POISON_NODES
#include <sanitizer/asan_interface.h>
#endif

// Nodes of the model's lists come from a store of freed nodes kept by each thread: a page of text adds a
// node to its list for every line and drops them all at its commit, and the general allocator cost more
// than the rest of adding an element. A node freed on another thread joins that thread's store. The
// store keeps a bounded number; under the address sanitizer a stored node is poisoned, so every use of a
// freed node is still seen.
template <class T>
class TFNodeAllocator {
public:
    using value_type = T;
    TFNodeAllocator() noexcept = default;
    template <class U>
    TFNodeAllocator(const TFNodeAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n == 1) {
            Store& s = store();
            if (Free* f = s.head) {
                unpoison(f);
                s.head = f->next;
                --s.count;
                return reinterpret_cast<T*>(f);
            }
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        static_assert(sizeof(T) >= sizeof(void*), "a stored node holds the store's link");
        if (n == 1) {
            Store& s = store();
            if (!s.gone && s.count < kKept) {
                if (s.count == 0) arm();
                s.head = ::new (static_cast<void*>(p)) Free{s.head};
                ++s.count;
                poison(p);
                return;
            }
        }
        ::operator delete(p);
    }
    template <class U>
    bool operator==(const TFNodeAllocator<U>&) const noexcept {
        return true;
    }

private:
    static constexpr std::size_t kKept = 4096;
    static void poison([[maybe_unused]] void* p) {
#ifdef TALSP_POISON_NODES
        ASAN_POISON_MEMORY_REGION(p, sizeof(T));
#endif
    }
    static void unpoison([[maybe_unused]] void* p) {
#ifdef TALSP_POISON_NODES
        ASAN_UNPOISON_MEMORY_REGION(p, sizeof(T));
#endif
    }
    struct Free {
        Free* next;
    };
    // Trivially destroyed, so it can still be asked after the thread's end has emptied it.
    struct Store {
        Free* head;
        std::size_t count;
        bool gone;
    };
    static Store& store() {
        thread_local Store s{nullptr, 0, false};
        return s;
    }
    // Empties the store when its thread ends; lists that live on (objects destroyed later at exit) free
    // their nodes plainly from then on.
    struct Reaper {
        ~Reaper() {
            Store& s = store();
            s.gone = true;
            while (Free* f = s.head) {
                unpoison(f);
                s.head = f->next;
                ::operator delete(static_cast<void*>(f));
            }
            s.count = 0;
        }
    };
    static void arm() {
        thread_local Reaper r;
        (void)r;
    }
};

template <class T>
class TSTValDlist {
public:
    using List = std::list<T, TFNodeAllocator<T>>;
    TFMutex& mutex() { return mutex_; }
    List& items() { return items_; }
    const List& items() const { return items_; }
    void append(const T& v) {
        TFGuard g(mutex_);
        items_.push_back(v);
    }
    size_t entries() {
        TFGuard g(mutex_);
        return items_.size();
    }

private:
    TFMutex mutex_;
    List items_;
};

template <class K, class V>
class TSTValMap {
public:
    TFMutex& mutex() { return mutex_; }
    std::map<K, V>& items() { return items_; }

private:
    TFMutex mutex_;
    std::map<K, V> items_;
};
