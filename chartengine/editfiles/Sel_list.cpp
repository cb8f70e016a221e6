// Selection lists and the update list of a Graph, and the other editing services the core calls
// before the editing family itself is in place.
#include "engine_private.h"

#include <cstring>

namespace {
SelList *g_currentList = nullptr;

void appendItem(SelList *l, SelectItem *item) {
    SelectItem **tail = &l->first;
    while (*tail) tail = &(*tail)->next;
    *tail = item;
    ++l->nItemCount;
}
}  // namespace

extern "C" {

void AddUpdate(Graph *g) {
    if (hbw::live(g)) g->updateFlags = 0xFFFFFFFFu;
}
uint32_t GetUpdateFlags(Graph *g) { return hbw::live(g) ? g->updateFlags : 0; }

void ClearUndo(Graph *) {}

int16_t DLGetStacksHeaderPos(Graph *g, int16_t *row, int16_t *col) {
    if (!hbw::live(g)) return 0;
    if (row) *row = g->dlook.stacksHeaderRow;
    if (col) *col = g->dlook.stacksHeaderCol;
    return g->dlook.stacksHeaderCol;
}

SelList *Select_AllocList(void) {
    return static_cast<SelList *>(_AllocPtrClear(sizeof(SelList), __FILE__, __LINE__));
}

int16_t Select_FreeList(SelList *l) {
    if (!l) return 1;
    SelectItem *it = l->first;
    while (it) {
        SelectItem *next = it->next;
        // An annotation item's object handle is its node, which the Graph owns.
        if (it->geode && it->kind != 1) FreeGeode(it->geode);
        _FreePtr(it, __FILE__, __LINE__);
        it = next;
    }
    if (g_currentList == l) g_currentList = nullptr;
    _FreePtr(l, __FILE__, __LINE__);
    return 1;
}

SelectItem *Select_AddItem(Graph *g, SelList *l, const DetNodeRef *ref) {
    if (!l || !ref) return nullptr;
    DetNode *n = LockDetNodeRef(ref);
    if (!n) return nullptr;
    auto *item = static_cast<SelectItem *>(_AllocPtrClear(sizeof(SelectItem), __FILE__, __LINE__));
    if (!item) return nullptr;
    item->owner = l;
    item->layer = ref->listIndex;
    int16_t kind;
    GetDetNodeInfo(n, &kind, &item->object, &item->series, &item->group, &item->bounds);
    item->ref = *ref;
    if (hbw::live(g)) item->geode = GetGeodeHdlFromDetNodeRef(g, ref);
    item->kind = item->geode ? 2 : 0;
    appendItem(l, item);
    return item;
}

int16_t Select_AddRelatedItems(Graph *g, SelList *l, const DetNodeRef *ref, int16_t relation, int16_t addNode,
                               int16_t) {
    if (!hbw::live(g) || !l || !ref) return HBW_NOOBJECT;
    DetNode *base = LockDetNodeRef(ref);
    if (!base) return HBW_NODETNODE;
    if (addNode && !Select_AddItem(g, l, ref)) return HBW_NOMEMORY;
    if (relation != 0) return 0;
    // Relation 0 relates the nodes of one object: every label of one axis, every entry of the legend.
    int16_t baseObject = -1;
    GetDetNodeInfo(base, nullptr, &baseObject, nullptr, nullptr, nullptr);
    if (baseObject == -1) return 0;
    DetListHandle list = g->detList[1].handle;
    if (!list) return 0;
    for (DetNode *n = MatchDetNode(list, -3, -3, -3, 0); n;) {
        int32_t off = MakeDetNodeOffset(list, n);
        int16_t object = -1;
        GetDetNodeInfo(n, nullptr, &object, nullptr, nullptr, nullptr);
        if (object == baseObject && !(ref->listIndex == 1 && off == ref->nodeOffset)) {
            DetNodeRef r = {1, list, off};
            if (!Select_AddItem(g, l, &r)) return HBW_NOMEMORY;
        }
        int32_t next = 0;
        std::memcpy(&next, n, 4);
        n = next ? MatchNextDetNode(list, next, -3, -3, -3, 0) : nullptr;
    }
    return 0;
}

SelectItem *Select_GetFirstItem(SelList *l, void *) {
    g_currentList = l;
    return l && l->nItemCount ? l->first : nullptr;
}

SelectItem *Select_GetNextItem(SelectItem *item) { return item ? item->next : nullptr; }

void Item2DetRef(SelectItem *item, DetNodeRef *ref) {
    if (!ref) return;
    ref->nodeOffset = 0;
    if (item) *ref = item->ref;
}

int16_t Select_Group(DrawEnvironment *) { return HBW_NOTSUPPORTED; }
int16_t Select_UnGroup(DrawEnvironment *) { return HBW_NOTSUPPORTED; }

void Update_AddRect2List(Graph *g, int16_t object, int16_t series, int16_t group, const int32_t *box4) {
    if (!hbw::live(g) || !box4) return;
    auto *item = static_cast<hbw::UpdateItem *>(_AllocPtrClear(sizeof(hbw::UpdateItem), __FILE__, __LINE__));
    if (!item) return;
    item->object = object;
    item->series = series;
    item->group = group;
    std::memcpy(item->box, box4, sizeof item->box);
    hbw::UpdateItem **tail = &g->updateList;
    while (*tail) tail = &(*tail)->next;
    *tail = item;
}

int16_t Update_ClearList(Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    while (g->updateList) {
        hbw::UpdateItem *next = g->updateList->next;
        _FreePtr(g->updateList, __FILE__, __LINE__);
        g->updateList = next;
    }
    return 0;
}

int16_t Update_GetCount(Graph *g) {
    int16_t n = 0;
    for (hbw::UpdateItem *it = hbw::live(g) ? g->updateList : nullptr; it; it = it->next) ++n;
    return n;
}

}  // extern "C"
