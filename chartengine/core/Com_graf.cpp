// Look accessors of a Graph, its document geometry, the searches over its three hit-test lists
// and the process-wide clipboard-format record.
#include "engine_private.h"
#include "chartengine/hbwdata.h"

#include <cstring>
#include <map>
#include <string>

namespace {
// Search position of FindNextDetNode: process-wide by design. It names the Graph, list and node
// offset rather than the node's address, which moves when the list grows.
struct {
    // Only compared with the Graph passed in, not followed, so a Graph that has since gone away
    // does no harm here.
    const Graph *graph = nullptr;
    // 0 to 2 name a hit-test list; 3 means the search is finished and cannot be continued.
    int16_t list = 0;
    // Kept to notice that a list was replaced between two calls, in which case the offset no
    // longer means anything.
    DetListHandle handle = nullptr;
    int32_t offset = 0;
} g_findPos;

// Built on the first GetVeskWorld call and kept until ReleaseVeskWorld hands it over.
void *g_veskWorld = nullptr;

// Gives each name one number for the life of the process, counting up from 0xC000, where Windows'
// range of registered formats begins. GetVeskWorld asks in a fixed order, so "Native" gets 0xC000
// and "Link" 0xC003.
uint32_t registerClipboardFormat(const char *name) {
    static std::map<std::string, uint32_t> formats;
    static uint32_t next = 0xC000;
    auto it = formats.find(name);
    if (it != formats.end()) return it->second;
    return formats[name] = next++;
}

// Turns a node address into a reference that survives growth of the list. A null node leaves the
// reference untouched.
bool fillRef(Graph *g, int16_t list, DetNode *n, DetNodeRef *ref) {
    if (!n) return false;
    ref->listIndex = list;
    ref->listHandle = g->detList[list].handle;
    ref->nodeOffset = MakeDetNodeOffset(g->detList[list].handle, n);
    return true;
}
}  // namespace

extern "C" {

// The return value only tells whether the Graph is live; the recorded error comes back through the
// pointers and is not cleared by reading it.
int16_t GetGraphErrorInfo(Graph *g, int16_t *c, int16_t *i) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (c) *c = g->nErrorClass;
    if (i) *i = g->nErrorID;
    return 0;
}

// This and the getters below answer 0 or null for a Graph that is not live, so a 0 alone does not
// prove that the setting is off.
int16_t GetGraphSubType(Graph *g) { return hbw::live(g) ? g->look.subType : 0; }
int16_t IsDualYAxes(Graph *g) { return hbw::live(g) ? g->look.dualYAxes : 0; }
int16_t IsBipolar(Graph *g) { return hbw::live(g) ? g->look.bipolar : 0; }
int16_t GetDataFormatID(Graph *g) { return hbw::live(g) ? g->dlook.dataFormatID : 0; }
int16_t *GetGraphWashBandTbl(Graph *g) { return hbw::live(g) ? g->washBands : nullptr; }
// Reports the first page of the attached storage, or 0 when there is no storage or it has no
// pages.
int16_t GetGraphPage(Graph *g) {
    auto *s = hbw::live(g) ? static_cast<Storage *>(g->pStorage) : nullptr;
    return s && s->pageCount > 0 && s->pages ? s->pages[0] : 0;
}

// Copies the limits of the X, Y1 and Z axes as they stand in the look. Any pointer may be null to
// skip that value.
int16_t GetScaleBoundaries(Graph *g, double *xLo, double *xHi, double *y1Lo, double *y1Hi, double *zLo, double *zHi) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    const auto &A = g->look.axes;
    if (xLo) *xLo = A[hbw::AXIS_X].fMin;
    if (xHi) *xHi = A[hbw::AXIS_X].fMax;
    if (y1Lo) *y1Lo = A[hbw::AXIS_Y1].fMin;
    if (y1Hi) *y1Hi = A[hbw::AXIS_Y1].fMax;
    if (zLo) *zLo = A[hbw::AXIS_Z].fMin;
    if (zHi) *zHi = A[hbw::AXIS_Z].fMax;
    return 0;
}

// Only records the size; nothing is laid out or redrawn here.
int16_t SetGraphDocSize(Graph *g, double w, double h) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    g->docWidth = w;
    g->docHeight = h;
    return 0;
}
int16_t GetGraphDocSize(Graph *g, double *w, double *h) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (w) *w = g->docWidth;
    if (h) *h = g->docHeight;
    return 0;
}
int16_t SetGraphDocPos(Graph *g, double x, double y) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    g->docX = x;
    g->docY = y;
    return 0;
}
int16_t GetGraphDocPos(Graph *g, double *x, double *y) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (x) *x = g->docX;
    if (y) *y = g->docY;
    return 0;
}
int16_t GetRiserDetNodeLimit(Graph *g) { return hbw::live(g) ? g->riserDetNodeLimit : 0; }
int16_t SetRiserDetNodeLimit(Graph *g, int16_t limit) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    g->riserDetNodeLimit = limit;
    return 0;
}
// The address lies inside the Graph, so the caller must not free it or keep it longer than the
// Graph.
FontMaster *GetGraphFontMaster(Graph *g) { return hbw::live(g) ? &g->fontMaster : nullptr; }
// Returns the address of the slot rather than the handle, so a caller can put another list in its
// place. Layers run from 0 to 2.
DetListHandle *GetGraphDetListSlot(Graph *g, int16_t layer) {
    return hbw::live(g) && layer >= 0 && layer <= 2 ? &g->detList[layer].handle : nullptr;
}

// This and the next two return pointers into the look itself, so writing through them changes the
// Graph. An index outside the array gives null.
AreaInst *GetGraphAreaInst(Graph *g, int16_t i) { return hbw::live(g) && i >= 0 && i < 44 ? &g->look.areaInst[i] : nullptr; }
LineInst *GetGraphLineInst(Graph *g, int16_t i) { return hbw::live(g) && i >= 0 && i < 44 ? &g->look.lineInst[i] : nullptr; }
FontInst *GetGraphFontInst(Graph *g, int16_t i) { return hbw::live(g) && i >= 0 && i < 13 ? &g->look.fontInst[i] : nullptr; }

// Words are numbered from 1 within a group, so group 204, word 13 reads group204[12]. An unknown
// group or word gives 0.
int16_t GetGraphLookWord(Graph *g, int16_t group, int16_t word) {
    if (!hbw::live(g)) return 0;
    if (group == 201 && word >= 1 && word <= 18) return g->look.group201[word - 1];
    if (group == 44 && word >= 1 && word <= 44) return g->look.group44[word - 1];
    if (group == 204 && word >= 1 && word <= 13) return g->look.group204[word - 1];
    if (group == 208 && word >= 1 && word <= 12) return g->look.ramp[word - 1];
    return 0;
}

// Numbered from 1 as well, up to 71.
int16_t GetGraphSection1Word(Graph *g, int16_t word) {
    return hbw::live(g) && word >= 1 && word <= 71 ? g->section1[word - 1] : 0;
}

int16_t GetGraphFrameRect(Graph *g, Box *b) {
    if (!hbw::live(g) || !b) return HBW_NOOBJECT;
    *b = g->look.frameRect;
    return 0;
}

int16_t GetGraphAxisInfo(Graph *g, int16_t axis, int16_t *axisObject, int16_t *labelObject, int16_t *lineIndex,
                         int16_t *show, int16_t *descending, int16_t *ordinal) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    // A bad axis number has its own error code, so callers can tell it from a dead Graph. Valid
    // axes are 0 to 5.
    if (axis < 0 || axis > 5) return HBW_BADARG;
    const hbw::AxisRecord &a = g->look.axes[axis];
    if (axisObject) *axisObject = a.nAxisObject;
    if (labelObject) *labelObject = a.nLabelObject;
    if (lineIndex) *lineIndex = a.nLineIndex;
    if (show) *show = a.nShow;
    if (descending) *descending = a.bDescending;
    if (ordinal) *ordinal = a.bOrdinal;
    return 0;
}

// A raw copy of the pie block, so the caller's buffer must hold all of it and the word order
// follows the structure's layout.
int16_t GetGraphPieSettings(Graph *g, int16_t *words36) {
    if (!hbw::live(g) || !words36) return HBW_NOOBJECT;
    std::memcpy(words36, &g->look.pie, sizeof g->look.pie);
    return 0;
}

int16_t FindDetNode(Graph *g, const Point *pt, DetNodeRef *ref) {
    return FindNextDetNode(g, pt, ref, 0);
}

// Searches lists 0, 1 and 2 in turn for a node at the point. With cont set it resumes behind the
// last hit. The position is shared by the whole process, so a hit in Graph B between two calls for
// Graph A makes the continued search of A return 0.
int16_t FindNextDetNode(Graph *g, const Point *pt, DetNodeRef *ref, int16_t cont) {
    if (!ref) return 0;
    *ref = {0, nullptr, 0};
    if (!hbw::live(g) || !pt) return 0;
    int16_t list = 0;
    DetNode *after = nullptr;
    if (cont) {
        // A search of another Graph, or of a list redrawn or a node freed since, has no place to
        // go on from.
        list = g_findPos.list;
        // Setting list to 3 skips the loop below, so a position that cannot be resumed ends in
        // "not found" instead of starting over.
        if (list <= 2) {
            if (g_findPos.graph != g || g_findPos.handle != g->detList[list].handle) list = 3;
            else if (!(after = MakeDetNodePtr(g_findPos.handle, g_findPos.offset))) list = 3;
        }
    }
    // The resume node belongs to the first list only; it is cleared on advancing so that later
    // lists are scanned from their start.
    for (; list <= 2; ++list, after = nullptr) {
        DetListHandle h = g->detList[list].handle;
        if (!h) continue;
        DetNode *n = after ? ScanNextDetList(h, pt, after) : ScanDetList(h, pt);
        if (n) {
            fillRef(g, list, n, ref);
            // Must follow fillRef, which supplies the handle and offset stored here.
            g_findPos = {g, list, ref->listHandle, ref->nodeOffset};
            return 1;
        }
    }
    // Marks the search as finished, so another continued call also returns 0.
    g_findPos = {nullptr, 3, nullptr, 0};
    return 0;
}

// Returns the first match, with list 0 taking precedence over 1 and 2. The reference is cleared up
// front, so a failed search does not leave an old node in it. GetNextDetNode continues from the
// result.
int16_t GetDetNode(Graph *g, int16_t object, int16_t series, int16_t group, int16_t ignored, DetNodeRef *ref) {
    if (!ref) return 0;
    *ref = {0, nullptr, 0};
    if (!hbw::live(g)) return 0;
    for (int16_t list = 0; list <= 2; ++list) {
        DetListHandle h = g->detList[list].handle;
        if (!h) continue;
        if (DetNode *n = MatchDetNode(h, object, series, group, ignored)) return fillRef(g, list, n, ref);
    }
    return 0;
}

int16_t GetNextDetNode(Graph *g, int16_t object, int16_t series, int16_t group, int16_t ignored, DetNodeRef *ref) {
    // The reference holds the node found last; the walk continues after it, so repeated
    // calls visit every matching node once.
    // A reference to a list this Graph no longer holds, or an offset that is not one of its
    // nodes, ends the walk.
    if (!hbw::live(g) || !ref || ref->nodeOffset == 0 || ref->listIndex < 0 || ref->listIndex > 2) return 0;
    int16_t list = ref->listIndex;
    // The handle is compared first, so the reference is not resolved against a list that has been
    // replaced.
    DetNode *cur = ref->listHandle == g->detList[list].handle ? LockDetNodeRef(ref) : nullptr;
    if (!cur) {
        *ref = {0, nullptr, 0};
        return 0;
    }
    int32_t nextOffset = 0;
    // The first four bytes of a node hold the offset of the next one, with 0 at the end of the
    // list.
    std::memcpy(&nextOffset, cur, 4);
    // Three cases meet here: a positive offset goes on within the current list, 0 means that list
    // is used up, and -1, set on each advance, searches the following list from its head.
    for (; list <= 2; ++list, nextOffset = -1) {
        DetListHandle h = g->detList[list].handle;
        if (!h) continue;
        DetNode *n = nextOffset == -1 ? MatchDetNode(h, object, series, group, ignored)
                     : nextOffset ? MatchNextDetNode(h, nextOffset, object, series, group, ignored)
                                  : nullptr;
        if (n) return fillRef(g, list, n, ref);
    }
    *ref = {0, nullptr, 0};
    return 0;
}

// Passes the address of each slot, not just the handle. References handed out earlier must not be
// used to reach nodes afterwards.
int16_t FreeAllDetNodes(Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    for (auto &slot : g->detList) FreeDetListHandle(&slot.handle);
    return 0;
}

// Builds the record once and returns the same block on later calls. If the allocation fails
// nothing is remembered, so the next call tries again.
void *GetVeskWorld(void) {
    if (g_veskWorld) return g_veskWorld;
    auto *rec = static_cast<uint8_t *>(_AllocPtrClear(416, __FILE__, __LINE__));
    if (!rec) return nullptr;
    int32_t one = 1, minus = -1;
    // Six 32-bit ones fill bytes 0 to 23, and the -1 follows at 24.
    for (int i = 0; i < 6; ++i) std::memcpy(rec + 4 * i, &one, 4);
    std::memcpy(rec + 24, &minus, 4);
    const char *names[4] = {"Native", "OwnerLink", "ObjectLink", "Link"};
    for (int i = 0; i < 4; ++i) {
        uint32_t f = registerClipboardFormat(names[i]);
        // The four format numbers occupy the last 16 bytes: offsets 400, 404, 408 and 412.
        std::memcpy(rec + 416 - 16 + 4 * i, &f, 4);
    }
    g_veskWorld = rec;
    return rec;
}

// Ownership passes to the caller, who gets null if no record was built. A later GetVeskWorld makes
// a new one with the same format numbers, since those are kept separately.
void *ReleaseVeskWorld(void) {
    void *r = g_veskWorld;
    g_veskWorld = nullptr;
    return r;
}

}  // extern "C"
