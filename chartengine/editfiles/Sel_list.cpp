// Selection lists and the update list of a Graph, and the other editing services the core calls
// before the editing family itself is in place.
#include "select_private.h"
#include "../annotations/anno_private.h"

#include <cstring>

namespace {
// Set by Select_GetFirstItem and reset by Select_FreeList when that same list is freed, so the
// pointer never outlives its list.
SelList *g_currentList = nullptr;
}  // namespace

// Walking the address of each link makes an empty list no special case. The item's own next is not
// reset here, so it must already be null: Select_AddItem gets that from a cleared allocation,
// Select_DuplicateList sets it by hand.
void hbw::appendSelItem(SelList *l, SelectItem *item) {
    SelectItem **tail = &l->first;
    while (*tail) tail = &(*tail)->next;
    *tail = item;
    ++l->nItemCount;
}

// Neither unlinks the item nor lowers the list's count; callers do both and must have read next
// beforehand. Only a kind 2 item owns its geode, so for any other kind that pointer is left alone.
void hbw::freeSelItem(SelectItem *item) {
    if (!item) return;
    if (item->kind == 2 && item->geode) FreeGeode(item->geode);
    _FreePtr(item, __FILE__, __LINE__);
}

extern "C" {

void AddUpdate(Graph *g) {
    if (hbw::live(g)) g->updateFlags = 0xFFFFFFFFu;
}
uint32_t GetUpdateFlags(Graph *g) { return hbw::live(g) ? g->updateFlags : 0; }

void ClearUndo(Graph *) {}

// Either output may be null. The column is also the return value, and a Graph that is not live
// leaves both outputs unwritten.
int16_t DLGetStacksHeaderPos(Graph *g, int16_t *row, int16_t *col) {
    if (!hbw::live(g)) return 0;
    if (row) *row = g->dlook.stacksHeaderRow;
    if (col) *col = g->dlook.stacksHeaderCol;
    return g->dlook.stacksHeaderCol;
}

SelList *Select_AllocList(void) {
    auto *l = static_cast<SelList *>(_AllocPtrClear(sizeof(SelList), __FILE__, __LINE__));
    // A list that cannot be enlisted is released at once, so the caller gets either an enlisted
    // list or null.
    if (l && !hbw::enlist(l)) {
        _FreePtr(l, __FILE__, __LINE__);
        return nullptr;
    }
    return l;
}

int16_t Select_FreeList(SelList *l) {
    if (!l) return 1;
    if (!hbw::live(l)) return HBW_NOOBJECT;
    // Kind 2 items free their geometry; an annotation item's node is the Graph's.
    Select_ClearList(l);
    if (g_currentList == l) g_currentList = nullptr;
    // Delisting has to follow Select_ClearList, which refuses a list that is not live and would
    // leave the items allocated.
    hbw::delist(l);
    _FreePtr(l, __FILE__, __LINE__);
    return 1;
}

// Adds without looking for duplicates; SelectDetNode searches the list first when that matters.
// Null means a list that is not live, a reference without a readable node, or no memory.
SelectItem *Select_AddItem(Graph *g, SelList *l, const DetNodeRef *ref) {
    if (!hbw::live(l) || !ref) return nullptr;
    DetNode *n = LockDetNodeRef(ref);
    if (!n) return nullptr;
    auto *item = static_cast<SelectItem *>(_AllocPtrClear(sizeof(SelectItem), __FILE__, __LINE__));
    if (!item) return nullptr;
    item->owner = l;
    item->layer = ref->listIndex;
    int16_t kind;
    GetDetNodeInfo(n, &kind, &item->object, &item->series, &item->group, &item->bounds);
    item->ref = *ref;
    // An annotation picked on the screen becomes an annotation item, so that its attributes, the
    // moves and the alignments reach the node behind it; whichever of its shapes was picked (a
    // text box draws a box and a text), the item names the annotation by its kind's object id.
    if (ref->listIndex == 0 && (item->geode = DetNode2Anode(n)) != nullptr) {
        item->kind = 1;
        item->object = hbw::anno::objectOfKind(static_cast<Anode *>(item->geode)->type);
        hbw::fillAnodeItem(item);
    } else {
        // Without a live Graph or a geometry record the item becomes kind 0 with no handles, and
        // Select_DrawXorItem then inverts the node itself instead of handle squares.
        if (hbw::live(g)) item->geode = GetGeodeHdlFromDetNodeRef(g, ref);
        item->kind = item->geode ? 2 : 0;
        item->handleCount = item->geode ? 8 : 0;
    }
    item->prevBounds = item->bounds;
    hbw::appendSelItem(l, item);
    return item;
}

namespace {
// Whether a graph-layer node is related to the given one by the relation (Select_AddRelatedItems).
bool related(DetNode *base, DetNode *n, int16_t relation, int16_t filter) {
    int16_t bo, bs, bg, o, s, gr;
    GetDetNodeInfo(base, nullptr, &bo, &bs, &bg, nullptr);
    GetDetNodeInfo(n, nullptr, &o, &s, &gr, nullptr);
    AreaInst *ba, *a;
    LineInst *bl, *ln;
    FontInst *bf, *f;
    GetDetNodeLooks(base, &ba, &bl, &bf);
    GetDetNodeLooks(n, &a, &ln, &f);
    bool filterOk = filter < 0 || o == filter;
    switch (relation) {
    case 0: return bo != -1 && o == bo;
    case 1: return bs != -1 && s == bs && filterOk;
    case 2: return bg != -1 && gr == bg && filterOk;
    case 3: return ba && a == ba && filterOk;
    case 4: return bl && ln == bl && filterOk;
    case 5: return bf && f == bf && filterOk;
    case 6: {
        // At least one of the two ids must be set, otherwise a base with series -1 and group -1
        // would match every node lacking both. The object must then be in the table or in the
        // closing range: 545 passes, 549 does not.
        if (!(s == bs && gr == bg && (bs >= 0 || bg >= 0) && filterOk)) return false;
        static const int16_t kinds[] = {256, 258, 259, 286, 341, 342, 343, 344, 396, 397, 520, 527};
        for (int16_t k : kinds)
            if (o == k) return true;
        return o >= 540 && o <= 548;
    }
    default: return false;
    }
}
}  // namespace

// Returns how many items were added, counting the base node when addNode is set, or -1 when an
// argument, the base node or the graph layer cannot be used. The base may lie in another layer,
// but the search covers layer 1 only.
int16_t Select_AddRelatedItems(Graph *g, SelList *l, const DetNodeRef *ref, int16_t relation, int16_t addNode,
                               int16_t filter) {
    if (!hbw::live(g) || !hbw::live(l) || !ref) return -1;
    DetNode *base = LockDetNodeRef(ref);
    DetListHandle list = g->detList[1].handle;
    DetNode *n = list ? MatchDetNode(list, -3, -3, -3, 0) : nullptr;
    if (!base || !n) return -1;
    int16_t added = 0;
    if (addNode) {
        if (!Select_AddItem(g, l, ref)) return added;
        ++added;
    }
    while (n) {
        int32_t off = MakeDetNodeOffset(list, n);
        // The base node is related to itself, so it is recognised by layer and offset and skipped;
        // otherwise addNode would put it in the list twice.
        if (!(ref->listIndex == 1 && off == ref->nodeOffset) && related(base, n, relation, filter)) {
            DetNodeRef r = {1, list, off};
            if (!Select_AddItem(g, l, &r)) break;
            ++added;
        }
        int32_t next = 0;
        // A node begins with the four-byte offset of its successor, not a pointer, so it is turned
        // into an address through the list handle. Offset 0 ends the chain.
        std::memcpy(&next, n, 4);
        n = next ? MakeDetNodePtr(list, next) : nullptr;
    }
    return added;
}

SelectItem *Select_GetFirstItem(SelList *l, void *) {
    if (!hbw::live(l)) return nullptr;
    g_currentList = l;
    return l->nItemCount ? l->first : nullptr;
}

SelectItem *Select_GetNextItem(SelectItem *item) { return item ? item->next : nullptr; }

void Item2DetRef(SelectItem *item, DetNodeRef *ref) {
    if (!ref) return;
    // With a null item only the offset is cleared; the other fields of the reference keep what the
    // caller had in them.
    ref->nodeOffset = 0;
    if (item) *ref = item->ref;
}

// Grouping is the host's: group items and chains come from outside the engine.
int16_t Select_Group(DrawEnvironment *) { return 0; }
int16_t Select_UnGroup(DrawEnvironment *) { return 0; }

// Areas are appended, so the host reads them in the order they were recorded. The box holds left,
// top, right and bottom, the order in which Update_GetInvalRect unpacks it.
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
        // The link is read before its item is freed, and the head moves along with it, so the
        // Graph ends with a null list.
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
