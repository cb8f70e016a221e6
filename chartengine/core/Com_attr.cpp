// The attribute dispatch: a request (object, series, group, code, value) reaches the look instances of
// its object, then the handler of the code's engine class, then the common handler; the same chain
// serves selection lists, single items and graph-level calls.
#include "data_private.h"

#include "chartengine/hbwattr.h"

#include <initializer_list>

namespace {

using GetSetProc = int16_t (*)(Graph *, SelectItem *, int16_t, void *);
using FuncProc = int16_t (*)(intptr_t, Graph *, SelectItem *, int16_t, intptr_t);
using MobilityProc = int16_t (*)(Graph *, int16_t);
using BoundsProc = int16_t (*)(Graph *, int16_t, const void *);

// Every set-bounds slot takes the moved box as four 16-bit edges; the common one widens them for
// SetBoundsCommon, whose callers hand it 32-bit edges.
int16_t boundsCommon(Graph *g, int16_t code, const void *value) {
    // A null value answers 0, which the callers read as not handled. Otherwise exactly 8 bytes are
    // read, through memcpy because the untyped pointer promises no alignment.
    if (!value) return 0;
    int16_t b[4];
    std::memcpy(b, value, sizeof b);
    const int32_t wide[4] = {b[0], b[1], b[2], b[3]};
    return SetBoundsCommon(g, code, wide);
}

// The handlers of one engine class. A null slot means the class has no such handler, so code that
// calls through the table has to test the slot first.
struct EngineRow {
    MobilityProc mobility;
    GetSetProc get, set;
    FuncProc function;
    BoundsProc bounds;
};

// Indexed by the results of AttrCode2EngineClass and Object2EngineClass, so the row order must
// follow the ENGINE_ values, and a negative class must be turned away before indexing. The pie row
// borrows mobility and bounds from 2D. The two empty rows leave their attribute codes to the
// common handler that itemChain calls last.
const EngineRow kEngineClassTable[6] = {
    {GetObjectMobilityCommon, GetAttrCommon, SetAttrCommon, nullptr, boundsCommon},
    {GetObjectMobility2D, GetAttr2D, SetAttr2D, Function2D, SetBounds2D},
    {GetObjectMobility2D, GetAttrPie, SetAttrPie, FunctionPie, SetBounds2D},
    {GetObjectMobility3D, GetAttr3D, SetAttr3D, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// These three tests decide which kind of look objectStep offers a code to. Their ranges do not
// overlap, so at most one of its area, line and font steps runs for a given code; a new code
// should keep it that way.
bool areaCode(int16_t c) { return c >= 461 && c <= 468; }
bool lineCode(int16_t c) { return c >= 485 && c <= 490; }
bool fontCode(int16_t c) { return c == 44 || (c >= 470 && c <= 483) || c == 498; }

// Meant for an empty list, since it overwrites the first item and sets the count to 1. The cleared
// allocation leaves the item without a node handle, which is how itemChain later recognises an
// item that names an object but has no recorded node.
SelectItem *freshItem(SelList *l, int16_t layer, int16_t object, int16_t series, int16_t group) {
    auto *item = static_cast<SelectItem *>(_AllocPtrClear(sizeof(SelectItem), __FILE__, __LINE__));
    if (!item) return nullptr;
    item->owner = l;
    item->layer = layer;
    item->object = object;
    item->series = series;
    item->group = group;
    l->first = item;
    l->nItemCount = 1;
    return item;
}

// The selection list of a graph-level call: the node of (object, series, group) when one was
// recorded, else a fresh item carrying the three values.
SelList *listFor(Graph *g, int16_t layer, int16_t object, int16_t series, int16_t group, bool fresh) {
    // The caller owns the returned list and must free it with Select_FreeList. On failure the list
    // is freed here and null comes back.
    SelList *l = Select_AllocList();
    if (!l) return nullptr;
    DetNodeRef ref;
    if (GetDetNode(g, object, series, group, 0, &ref) && ref.nodeOffset) {
        if (!Select_AddItem(g, l, &ref)) {
            Select_FreeList(l);
            return nullptr;
        }
    } else if (fresh && !freshItem(l, layer, object, series, group)) {
        Select_FreeList(l);
        return nullptr;
    }
    return l;
}

// Null when the series has no entry in the table yet; objectStep then skips its line step.
LineInst *seriesLine(Graph *g, int16_t series) {
    SerDepLook *d = hbw::vaAt<SerDepLook>(g->look.handles[hbw::H_SERDEPLOOKS], series);
    return d ? d->line : nullptr;
}

AreaInst *riserEntry(Graph *g, int16_t series) {
    return hbw::vaAt<AreaInst>(g->look.handles[hbw::H_RISERCOLORS], series);
}

// Codes 486 and 487 of the series objects act on the series' riser colour and let the chain go on.
void seriesColour(Graph *g, int16_t series, int16_t code, void *value, bool set) {
    AreaInst *e = riserEntry(g, series);
    if (!e) return;
    auto *w = static_cast<int16_t *>(value);
    // Code 486 is a no-colour switch: a non-zero value stores HBW_NOCOLOR, zero stores colour
    // index 0, and reading gives 1 or 0. An index held before switching it on is not restored by
    // switching it off.
    if (code == 486) {
        if (set) e->color.colorIndex = w[0] ? HBW_NOCOLOR : 0;
        else w[0] = e->color.colorIndex == HBW_NOCOLOR;
    } else if (set) {
        e->color.red = w[0], e->color.green = w[1], e->color.blue = w[2];
    } else {
        GetDNColor(w, &e->color);
    }
}

// Codes 487, 488 and 490 of the four per-series line looks kept in the series' data-look record.
int16_t seriesLook(Graph *g, int16_t object, int16_t series, int16_t code, void *value, bool set) {
    // Answers 0 even after a successful get or set, so itemChain carries on to the class handler
    // and the common handler.
    SeriesLook *l = hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, series);
    if (!l) return 0;
    auto *w = static_cast<int16_t *>(value);
    int k = object == 269 ? 0 : object == 288 ? 1 : object == 266 ? 2 : -1;
    if (k < 0) {  // object 264: the first line, its style and colour in bytes
        if (code == 490) set ? void(l->firstLineWidth = w[0]) : void(w[0] = l->firstLineWidth);
        else if (code == 488) set ? void(l->firstLineStyle = uint8_t(w[0])) : void(w[0] = l->firstLineStyle);
        else
            for (int c = 0; c < 3; ++c) {
                // Only the high byte of each 16-bit channel is kept, so 0x12FF is stored as 0x12
                // and reads back as 0x1200. A get may therefore differ from the value that was
                // set.
                if (set) l->firstLineColor[c] = uint8_t(uint16_t(w[c]) >> 8);
                else w[c] = int16_t(l->firstLineColor[c] * 256);
            }
        return 0;
    }
    auto &line = l->lines[k];
    if (code == 490) set ? void(line.width = w[0]) : void(w[0] = line.width);
    else if (code == 488) set ? void(line.style = w[0]) : void(w[0] = line.style);
    else if (set) line.red = w[0], line.green = w[1], line.blue = w[2];
    else w[0] = line.red, w[1] = line.green, w[2] = line.blue;
    return 0;
}

// Index into the look's line table for objects that have a line and no area or font, or -1 for
// others. Some objects share an entry, such as 271 and 289 with 30, so a line change on one shows
// on the other.
int16_t lineOnly(int16_t object) {
    switch (object) {
    case 261: return 2;
    case 262: return 1;
    case 271: case 289: return 30;
    case 273: return 25;
    case 274: case 337: return 27;
    case 275: case 565: return 36;
    case 291: return 9;
    case 292: return 10;
    case 294: return 13;
    case 295: return 31;
    case 297: case 525: return 5;
    case 298: return 6;
    case 300: return 11;
    case 301: return 32;
    case 303: return 26;
    case 304: return 28;
    case 306: return 12;
    case 524: return 22;
    case 526: return 24;
    case 549: return 18;
    case 550: return 19;
    case 551: return 20;
    case 564: return 34;
    case 566: return 37;
    case 567: return 38;
    default: return -1;
    }
}

// Works in two halves: the first finds the looks that belong to the object and the class handlers
// worth asking, the second offers them the code in turn. 0 means nobody took the request, and
// itemChain then goes on; any other answer ends the search.
int16_t objectStep(Graph *g, int16_t object, int16_t series, int16_t group, int16_t code, void *value, bool set) {
    hbw::LObj &L = g->look;
    AreaInst *area = nullptr;
    LineInst *line = nullptr;
    FontInst *font = nullptr;
    bool bar = false, pie = false, threeD = false, threeDThen2D = false;
    auto isRiser = [&] {
        // These objects are treated as risers: their area comes from GetQDRColor, their line from
        // GetQDRBorder, and the bar, pie and 3D handlers are all candidates.
        for (int16_t o : {8, 256, 259, 286, 341, 342, 343, 344, 350, 396, 397, 520})
            if (o == object) return true;
        return false;
    };
    if (object == 1) area = &L.areaInst[1], line = &L.lineInst[0];
    else if (object == 2 || object == 363) area = &L.areaInst[3], line = &L.lineInst[21];
    else if (object == 3) font = &L.fontInst[12];
    else if (object == 4) font = &L.fontInst[1];
    else if (object == 5) font = &L.fontInst[0];
    else if (object == 6) area = &L.areaInst[2], line = &L.lineInst[35];
    else if (object == 7 || object == 258 || object == 263 || object == 265 || object == 267) {
        // These looks are kept per series, so a request without a series cannot be answered here.
        if (series < 0) return 0;
        if (code == 486 || code == 487) {
            seriesColour(g, series, code, value, set);
            // A set ends with the riser colour. A get for 263, 265 or 267 goes on, so the series'
            // own line and the bar handler are asked too.
            if (set || object == 7 || object == 258) return 0;
        }
        line = seriesLine(g, series);
        bar = object != 7 && object != 258;
    } else if (isRiser()) {
        // Reset before GetQDRColor, for gets as well as sets, so even reading an attribute writes
        // to the look.
        L.riserColorHint = 0;
        // For object 286 in type 39 the colour entry is picked by group, not by series.
        area = object == 286 && L.graphTypeIndex == 39 ? riserEntry(g, group) : GetQDRColor(g, series, group);
        line = GetQDRBorder(g, series);
        bar = pie = threeD = true;
    } else if (object == 9) font = &L.fontInst[5];
    else if (object == 260 || object == 334 || object == 338 || object == 518) font = &L.fontInst[9];
    else if (object == 264 || object == 266 || object == 269 || object == 288) {
        if (series < 0) return 0;
        // Setting 486 changes the riser colour and stops. Reading it is not caught here and falls
        // through to the series' line below.
        if (code == 486 && set) {
            seriesColour(g, series, code, value, set);
            return 0;
        }
        if (code == 487 || code == 488 || code == 490) return seriesLook(g, object, series, code, value, set);
        line = seriesLine(g, series);
        bar = true;
    } else if (object == 268) {
        SerDepLook *d = hbw::vaAt<SerDepLook>(L.handles[hbw::H_SERDEPLOOKS], series);
        font = d ? d->font : nullptr;
    } else if (object == 272 || object == 347 || (object >= 364 && object <= 395)) {
        font = &L.fontInst[3];
        // Object 365 uses font 0 and 395 font 30, if separate fonts are switched on and the entry
        // exists. Otherwise these objects keep the shared font, so setting one of them changes
        // them all.
        if (object >= 365 && g->perObjectFontsOn)
            if (FontInst *f = hbw::vaAt<FontInst>(g->perObjectFonts, object - 365)) font = f;
    } else if (object == 276 || object == 281 || object == 293) font = &L.fontInst[6];
    else if (object == 278 || object == 302) font = &L.fontInst[4];
    else if (object == 287) area = &L.areaInst[0], line = &L.lineInst[0];
    else if (object == 290) font = L.axes[hbw::AXIS_X].pLabelFont;
    else if (object == 296 || object == 340) font = &L.fontInst[11];
    else if (object == 299) font = &L.fontInst[7];
    else if (object == 305) font = &L.fontInst[8];
    else if (object == 333 || object == 339) font = &L.fontInst[2];
    else if (object == 359) font = &L.fontInst[10];
    else if (object >= 398 && object <= 401) bar = true;
    else if (object >= 512 && object <= 567) {
        // The position in this list selects the area: 528 is at index 3 and uses area 12. With
        // singleWallLook all nine share area 28. Reordering the list would hand the walls each
        // other's looks.
        static const int16_t walls[9] = {521, 522, 523, 528, 529, 530, 537, 538, 539};
        for (int i = 0; i < 9; ++i)
            if (object == walls[i]) area = &L.areaInst[L.singleWallLook ? 28 : 9 + i], line = &L.lineInst[29];
        if (object == 527 || (object >= 540 && object <= 548)) {
            // Code 464 is refused before the riser colour is looked up, although areaCode would
            // accept it.
            if (code == 464) return 0;
            threeDThen2D = true;
            area = GetQDRColor(g, series, group);
            line = &L.lineInst[17];
        }
        // No object listed in lineOnly is a wall or one of 527 and 540 to 548, so this does not
        // replace a line chosen above.
        int16_t idx = lineOnly(object);
        if (idx >= 0) line = &L.lineInst[idx];
        threeD = true;
    } else {
        int16_t idx = lineOnly(object);
        if (idx < 0) return 0;
        line = &L.lineInst[idx];
    }
    int16_t st = 0;
    // From here each step runs only while the status is still 0, so the first look or handler that
    // answers, with success or an error, keeps later ones from acting on the same request.
    if (area && areaCode(code)) st = set ? SetAreaAttribute(g, area, code, value) : GetAreaAttribute(g, area, code, value);
    if (!st && line && lineCode(code))
        st = set ? SetLineAttribute(g, line, code, value) : GetLineAttribute(g, line, code, value);
    // Must come before SetFontAttribute, because it is given the font as it was before the change.
    if (!st && font && fontCode(code) && set) hbw::swapTitleBox(g, object, code, value, font);
    if (!st && font && fontCode(code))
        st = set ? SetFontAttribute(g, font, code, value, series, group, object)
                 : GetFontAttribute(g, font, code, value, series, group, object);
    if (!st && bar) st = set ? SetBarAttr(g, series, group, object, code, value) : GetBarAttr(g, series, group, object, code, value);
    // The pie handler is limited to types 36, 38 and 39 of engine class 2, though every riser
    // object sets the flag.
    if (!st && pie && L.engineClass == 2 && (L.graphTypeIndex == 36 || L.graphTypeIndex == 38 || L.graphTypeIndex == 39))
        st = set ? SetPieAttr(g, series, group, code, value) : GetPieAttr(g, series, group, code, value);
    if (!st && threeD && L.engineClass == 3) {
        st = set ? Set3DAttr(g, series, group, object, code, value) : Get3DAttr(g, series, group, object, code, value);
        // For 527 and 540 to 548, code 44 is also passed to the bar handler when the 3D one
        // answers 0. The ordinary bar step did not run for them, so this is their one chance at
        // it.
        if (!st && set && code == 44 && threeDThen2D) st = SetBarAttr(g, series, group, object, code, value);
    }
    return st;
}

// The chained answer of one item: its object's looks, its class handler, the common handler.
int16_t itemChain(Graph *g, SelectItem *item, int16_t code, void *value, bool set) {
    // A code outside the known ranges is an error, -1, and not the 0 of an attribute that nobody
    // handled.
    int16_t cls = AttrCode2EngineClass(code);
    if (cls < 0) return -1;
    // Items made by freshItem have no node, so the handlers get null for them. Their object,
    // series and group still count, since the object step below reads them from the item itself.
    SelectItem *withNode = item && item->ref.listHandle ? item : nullptr;
    int16_t st = 0;
    if (item) st = set ? SetObjectAttr(g, item->object, item->series, item->group, code, value)
                       : GetObjectAttr(g, item->object, item->series, item->group, code, value);
    if (st) return st;
    GetSetProc p = set ? kEngineClassTable[cls].set : kEngineClassTable[cls].get;
    if (p) st = p(g, withNode, code, value);
    if (st) return st;
    return set ? SetAttrCommon(g, withNode, code, value) : GetAttrCommon(g, withNode, code, value);
}

// Sums up the answers of several items: 1 is applied, 0 not handled, -1 an error, and other values
// are not counted. One success outweighs the errors, so 0, -1 and 1 give 1, while 0 and -1 give
// -1.
struct Counts {
    int applied = 0, notMine = 0, errors = 0;
    void count(int16_t answer) {
        if (answer == 1) ++applied;
        else if (answer == 0) ++notMine;
        else if (answer == -1) ++errors;
    }
    int16_t result() const { return applied ? 1 : errors ? -1 : 0; }
};

// Reads a node's (series, group, object), or the any-values when it cannot be locked.
void nodeKeys(SelectItem *item, int16_t &s, int16_t &gr, int16_t &o) {
    s = -3, gr = -3, o = 9999;
    if (!item) return;
    DetNodeRef ref;
    Item2DetRef(item, &ref);
    DetNode *n = LockDetNodeRef(&ref);
    if (!n) return;
    int16_t kind;
    // The keys are copied out while the node is locked; n must not be used after the unlock that
    // follows.
    GetDetNodeInfo(n, &kind, &o, &s, &gr, nullptr);
    UnlockDetNodeRef(&ref);
}

}  // namespace

// A riser's own attribute where the item selects one (its series, group and object keys), else the
// Graph-wide one; a setter first goes through the keys of whatever the item names.
template <class Fn>
static int16_t getForItem(SelectItem *item, Fn fn) {
    // Two rounds: the item's own keys first, then the any-values. Items with object 403 or above,
    // or without a node, go straight to the second round.
    int16_t st = 0;
    if (item && item->ref.listHandle && item->object < 403) {
        int16_t s, gr, o;
        nodeKeys(item, s, gr, o);
        st = fn(s, gr, o);
    }
    return st ? st : fn(int16_t(-3), int16_t(-3), int16_t(9999));
}

template <class Fn>
static int16_t setForItem(SelectItem *item, Fn fn) {
    // Has no object limit, unlike the getter. Without a node the keys already are the any-values,
    // so fn may be called twice with the same arguments and must tolerate that.
    int16_t s, gr, o;
    nodeKeys(item && item->ref.listHandle ? item : nullptr, s, gr, o);
    int16_t st = fn(s, gr, o);
    return st ? st : fn(int16_t(-3), int16_t(-3), int16_t(9999));
}

extern "C" {

int16_t AttrCode2EngineClass(int16_t c) {
    if (c >= 448 && c <= 512) return ENGINE_COMMON;
    // Has to precede the 2D test, whose range 1 to 255 includes it: 200 is a pie code, 213 a 2D
    // one. Codes outside the listed ranges, such as 0 or 513, give ENGINE_NONE, which callers
    // recognise as negative.
    if (c >= 191 && c <= 212) return ENGINE_PIE;
    if (c >= 1 && c <= 255) return ENGINE_2D;
    if (c >= 256 && c <= 351) return ENGINE_3D;
    if (c >= 352 && c <= 415) return ENGINE_ANA;
    if (c >= 416 && c <= 447) return ENGINE_TC;
    return ENGINE_NONE;
}

int16_t Object2EngineClass(int16_t o) {
    if (o >= 1 && o <= 255) return ENGINE_COMMON;
    // Tested before the wider 2D range that contains it, so 340 is a pie object and 346 a 2D one.
    if (o >= 337 && o <= 345) return ENGINE_PIE;
    if (o >= 256 && o <= 511) return ENGINE_2D;
    if (o >= 512 && o <= 767) return ENGINE_3D;
    if (o >= 1024 && o <= 1279) return ENGINE_ANA;
    if (o >= 768 && o <= 1023) return ENGINE_TC;
    return ENGINE_NONE;
}

// Reaches the object's own looks without the fallback to the class and common handlers. A dead
// graph or a null value gives 0, the same as an attribute the object does not have.
int16_t SetObjectAttr(Graph *g, int16_t object, int16_t series, int16_t group, int16_t code, void *value) {
    return hbw::live(g) && value ? objectStep(g, object, series, group, code, value, true) : 0;
}
int16_t GetObjectAttr(Graph *g, int16_t object, int16_t series, int16_t group, int16_t code, void *value) {
    return hbw::live(g) && value ? objectStep(g, object, series, group, code, value, false) : 0;
}

int16_t SetItemAttr(Graph *g, int16_t, SelectItem *item, int16_t code, void *value) {
    if (!hbw::live(g) || !value) return 0;
    int16_t st = itemChain(g, item, code, value, true);
    // An answer of 3 becomes an error here because Counts would otherwise ignore it. GetItemAttr
    // passes it on unchanged.
    return st == 3 ? int16_t(-1) : st;
}

int16_t GetItemAttr(Graph *g, int16_t, SelectItem *item, int16_t code, void *value) {
    if (!hbw::live(g) || !value) return 0;
    return itemChain(g, item, code, value, false);
}

int16_t SetGraphAttrSL(Graph *g, SelList *list, int16_t code, void *value) {
    Counts c;
    if (!list) {
        c.count(SetItemAttr(g, 1, nullptr, code, value));
        return c.result();
    }
    // Each selected item is tried, even after an earlier one succeeded or failed, so one request
    // can change several objects.
    for (SelectItem *it = Select_GetFirstItem(list, nullptr); it; it = Select_GetNextItem(it))
        c.count(SetItemAttr(g, it->layer, it, code, value));
    // The graph-wide try happens only if no item applied the value or failed, which includes an
    // empty list. It stops at the first non-zero answer, so a successful set is not repeated.
    if (!c.applied && !c.errors)
        for (int16_t layer = 0; layer <= 1; ++layer) {
            int16_t st = SetItemAttr(g, layer, nullptr, code, value);
            c.count(st);
            if (st) break;
        }
    return c.result();
}

int16_t SetGraphAttrSI(Graph *g, SelectItem *item, int16_t code, void *value) {
    Counts c;
    c.count(SetItemAttr(g, item ? item->layer : 1, item, code, value));
    if (!c.applied && !c.errors)
        for (int16_t layer = 0; layer <= 1; ++layer) {
            int16_t st = SetItemAttr(g, layer, nullptr, code, value);
            c.count(st);
            if (st) break;
        }
    return c.result();
}

// Any non-zero answer ends the search, errors included, so a failed item is not covered up by a
// graph-wide value.
int16_t GetGraphAttrSI(Graph *g, SelectItem *item, int16_t code, void *value) {
    int16_t st = GetItemAttr(g, item ? item->layer : 1, item, code, value);
    for (int16_t layer = 0; st == 0 && layer <= 2; ++layer) st = GetItemAttr(g, layer, nullptr, code, value);
    return st;
}

// Reads from the first selected item only; when the items differ, the others have no say.
int16_t GetGraphAttrSL(Graph *g, SelList *list, int16_t code, void *value) {
    return GetGraphAttrSI(g, list ? Select_GetFirstItem(list, nullptr) : nullptr, code, value);
}

int16_t SetGraphAttr(Graph *g, int16_t layer, int16_t object, int16_t series, int16_t group, int16_t code,
                     void *value) {
    if (!hbw::live(g) || !value) return 0;
    // An item is made up if no node was recorded for these keys, so attributes can be set on an
    // object that has no node. The list lives for this one call and is freed below.
    SelList *l = listFor(g, layer, object, series, group, true);
    if (!l) return 0;
    int16_t st = SetGraphAttrSL(g, l, code, value);
    Select_FreeList(l);
    return st;
}

int16_t GetGraphAttr(Graph *g, int16_t layer, int16_t object, int16_t series, int16_t group, int16_t code,
                     void *value) {
    if (!hbw::live(g) || !value) return 0;
    SelList *l = listFor(g, layer, object, series, group, true);
    if (!l) return 0;
    int16_t st = GetGraphAttrSL(g, l, code, value);
    Select_FreeList(l);
    return st;
}

int16_t ExecGraphFuncSL(intptr_t host, Graph *g, SelList *list, int16_t code, intptr_t argument) {
    if (!hbw::live(g)) return 0;
    int16_t cls = AttrCode2EngineClass(code);
    // The class is checked before indexing because an unknown code gives a negative one. A class
    // without a function handler leaves f null, which counts as not handled.
    FuncProc f = cls >= 0 ? kEngineClassTable[cls].function : nullptr;
    auto call = [&](SelectItem *it) -> int16_t {
        if (cls < 0) return -1;
        int16_t st = f ? f(host, g, it, code, argument) : 0;
        return st == 3 ? int16_t(-1) : st;
    };
    Counts c;
    if (list)
        for (SelectItem *it = Select_GetFirstItem(list, nullptr); it; it = Select_GetNextItem(it)) c.count(call(it));
    if (!c.applied && !c.errors) {
        c.count(call(nullptr));
        c.count(call(nullptr));
    }
    return c.result();
}

int16_t ExecGraphFunc(intptr_t host, Graph *g, int16_t layer, int16_t object, int16_t series, int16_t group,
                      int16_t code, intptr_t argument) {
    if (!hbw::live(g)) return 0;
    // Passing false makes up no item, so for an object without a recorded node the handler is
    // called with null and cannot tell which object was named.
    SelList *l = listFor(g, layer, object, series, group, false);
    if (!l) return 0;
    int16_t st = ExecGraphFuncSL(host, g, l, code, argument);
    Select_FreeList(l);
    return st;
}

}  // extern "C"

namespace hbw {
// The flag separates a class without a bounds handler from a handler that answered 0, as both
// return 0. The box must hold four 16-bit edges, since the handlers copy 8 bytes from it.
int16_t setBoundsOfClass(Graph *g, int16_t code, const int16_t box[4], bool *hasProc) {
    int16_t cls = AttrCode2EngineClass(code);
    BoundsProc p = cls >= 0 ? kEngineClassTable[cls].bounds : nullptr;
    if (hasProc) *hasProc = p != nullptr;
    return p ? p(g, code, box) : 0;
}
}  // namespace hbw

extern "C" {

// Chosen by the object's number, not by an attribute code. 0 is also the answer for objects whose
// class has no mobility handler.
int16_t GetObjectMobility(Graph *g, int16_t object) {
    int16_t cls = Object2EngineClass(object);
    if (cls < 0 || !kEngineClassTable[cls].mobility) return 0;
    return kEngineClassTable[cls].mobility(g, object);
}

// The size in bytes of a code's value: 487 takes 6 for three 16-bit channels, and 52, 54, 55 and
// 56 take 8 for a box. The results -1 and -2 are markers and not sizes, so test the sign before
// using one as a length. Unlisted codes, unknown ones included, give 2.
int16_t GetAttrSize(int16_t c) {
    switch (c) {
    case 45: case 115: case 140: case 156: case 193: case 194: case 195: case 203: case 204: case 207: case 208:
    case 262: case 263: case 264: case 265: case 277: case 278: case 279: case 280: case 312: case 457: case 484:
        return 4;
    case 294: case 452: case 453: case 461: case 464: case 474: case 487: return 6;
    case 46: case 47: case 52: case 54: case 55: case 56: case 112: case 199: case 200: case 282: case 283: case 285:
    case 286: case 287: case 288: case 289: case 354: case 418: case 421: case 429: case 436: case 450: case 456:
    case 491: case 492: case 493: case 494:
        return 8;
    case 37: case 38: case 233: return 10;
    case 39: case 40: case 41: return 14;
    case 361: case 371: case 385: return 16;
    case 92: case 93: case 94: case 302: case 303: case 304: case 338: case 340: case 341: return 18;
    case 476: return 36;
    case 337: return 136;
    case 467: return 144;
    case 432: return -1;
    case 352: case 353: case 362: case 363: case 364: case 365: case 366: case 367: case 375: case 376: case 377:
    case 378: case 379: case 380: case 383:
        return -2;
    default: return 2;
    }
}

int16_t GetAttr2D(Graph *g, SelectItem *item, int16_t code, void *value) {
    return getForItem(item, [&](int16_t s, int16_t gr, int16_t o) { return GetBarAttr(g, s, gr, o, code, value); });
}

int16_t SetAttr2D(Graph *g, SelectItem *item, int16_t code, void *value) {
    return setForItem(item, [&](int16_t s, int16_t gr, int16_t o) { return SetBarAttr(g, s, gr, o, code, value); });
}

int16_t GetAttrPie(Graph *g, SelectItem *item, int16_t code, void *value) {
    int16_t s, gr, o;
    // There is no second round with the any-values as in getForItem. The bar handler is the
    // fallback instead and is asked with the same keys.
    nodeKeys(item && item->ref.listHandle ? item : nullptr, s, gr, o);
    int16_t st = GetPieAttr(g, s, gr, code, value);
    return st ? st : GetBarAttr(g, s, gr, o, code, value);
}

int16_t SetAttrPie(Graph *g, SelectItem *item, int16_t code, void *value) {
    int16_t s, gr, o;
    nodeKeys(item && item->ref.listHandle ? item : nullptr, s, gr, o);
    // Bar attributes get their turn only when the pie handler answers 0, so a pie error is
    // returned as it is.
    int16_t st = SetPieAttr(g, s, gr, code, value);
    return st ? st : SetBarAttr(g, s, gr, o, code, value);
}

int16_t GetAttr3D(Graph *g, SelectItem *item, int16_t code, void *value) {
    // Without a selection there is no object to ask: only the Graph-wide settings answer.
    if (!item) return Get3DAttr(g, -3, -3, -1, code, value);
    return getForItem(item, [&](int16_t s, int16_t gr, int16_t o) { return Get3DAttr(g, s, gr, o, code, value); });
}

int16_t SetAttr3D(Graph *g, SelectItem *item, int16_t code, void *value) {
    // Unlike the getter, a set without an item still goes through setForItem and so passes object
    // 9999, not -1.
    return setForItem(item, [&](int16_t s, int16_t gr, int16_t o) { return Set3DAttr(g, s, gr, o, code, value); });
}

// Answering 0 makes ExecGraphFuncSL count the request as not handled.
int16_t Function2D(intptr_t, Graph *, SelectItem *, int16_t, intptr_t) { return 0; }
int16_t FunctionPie(intptr_t, Graph *, SelectItem *, int16_t, intptr_t) { return 0; }

int16_t SetBounds2D(Graph *g, int16_t code, const void *value) {
    if (!hbw::live(g) || !value) return 0;
    // Code 52 overwrites the four entries from index 11 to 14 of group201; 54, 55 and 56 use the
    // boxes of the axis titles. Other codes leave box null and answer 0, so nothing is written.
    int16_t *box = code == 52 ? &g->look.group201[11] : code == 54 ? hbw::x1TitlePos(g)
                 : code == 55 ? hbw::y1TitlePos(g) : code == 56 ? hbw::y2TitlePos(g) : nullptr;
    if (!box) return 0;
    std::memcpy(box, value, 8);
    return 1;
}

}  // extern "C"
