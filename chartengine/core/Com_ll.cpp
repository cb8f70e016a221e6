// Singly linked lists of fixed-size items (newest first) and the fixed sine table; the lists
// carry optional accept and release procedures so owners can veto or clean up items.
#include "chartengine/hbwcore.h"

#include <cmath>
#include <cstring>

namespace {
void *nextOf(void *item) {
    void *n;
    std::memcpy(&n, item, sizeof n);
    return n;
}
void setNext(void *item, void *n) { std::memcpy(item, &n, sizeof n); }

struct SinTable {
    int32_t v[360];
    SinTable() {
        for (int d = 0; d < 360; ++d) v[d] = int32_t(std::trunc(std::sin(d * 0.017453292519943295) * 65536.0));
        v[30] = 32768;
        v[330] = -32767;
    }
};
const SinTable g_sin;
}  // namespace

extern "C" {

LL_List *LL_AllocList(LL_AcceptProc accept, LL_ReleaseProc release, uint16_t listSize) {
    if (listSize < sizeof(LL_List)) listSize = sizeof(LL_List);
    auto *l = static_cast<LL_List *>(_AllocPtrClear(listSize, __FILE__, __LINE__));
    if (!l) return nullptr;
    l->accept = accept;
    l->release = release;
    l->listSize = listSize;
    return l;
}

void *LL_AllocItem(LL_List *list, uint16_t itemSize) {
    if (!list) return nullptr;
    if (itemSize < sizeof(void *)) itemSize = sizeof(void *);
    void *item = _AllocPtrClear(itemSize, __FILE__, __LINE__);
    if (!item) return nullptr;
    if (list->accept && !list->accept(list, item)) {
        _FreePtr(item, __FILE__, __LINE__);
        return nullptr;
    }
    setNext(item, list->head);
    list->head = item;
    ++list->uItemCount;
    return item;
}

void *LL_FreeItem(LL_List *list, void *item) {
    if (!list || !item) return nullptr;
    void *prev = nullptr;
    for (void *cur = list->head; cur; prev = cur, cur = nextOf(cur)) {
        if (cur != item) continue;
        // Only an item of this list is released: another list's item keeps what it owns.
        if (list->release) list->release(list, item);
        if (prev) setNext(prev, nextOf(cur));
        else list->head = nextOf(cur);
        _FreePtr(cur, __FILE__, __LINE__);
        --list->uItemCount;
        return list;
    }
    return nullptr;  // not ours: never free what another list owns
}

void LL_FreeList(LL_List *list) {
    if (!list) return;
    void *cur = list->head;
    while (cur) {
        void *next = nextOf(cur);
        if (list->release) list->release(list, cur);
        _FreePtr(cur, __FILE__, __LINE__);
        --list->uItemCount;
        cur = next;
    }
    _FreePtr(list, __FILE__, __LINE__);
}

int32_t FixedSin(int16_t degrees) {
    int d = degrees % 360;
    if (d < 0) d += 360;
    return g_sin.v[d];
}

}  // extern "C"
