// Look instances: allocation with their defaults, clones with their own effect records, colours of
// hit-test nodes, highlighted labels, the riser colour and border lookups, and the visitors that walk
// every instance of a Graph.
#include "data_private.h"

#include "chartengine/hbwattr.h"

namespace {

// Creates, copies and frees the look records of a Graph, keeps its list of highlighted risers, and
// finds the colour or border a riser is drawn with. GetQDRColor asks riserOverride for a highlight
// first and falls back to the shared riser colours, while AddHighLight starts a new entry from
// what GetQDRColor answers. Highlights live in one resizable array, so a pointer obtained from a
// lookup must not be kept across AddHighLight or DeleteHighLight. The seed here is shared by all
// default area colours, so those depend on the order of allocation.
uint32_t g_seed = 1;

// The run-time library's generator: 15-bit values, so that new colours repeat from run to run.
int32_t nextRandom() {
    // The unsigned state wraps at 32 bits, which the sequence relies on. From seed 1 the state
    // becomes 2745024, and its upper half gives 41.
    g_seed = g_seed * 214013u + 2531011u;
    return int32_t((g_seed >> 16) & 0x7FFF);
}

using hbw::HighLight;

// Returns the first entry that fits. Object -3 accepts any object of the series and group; index
// is written only when an entry is found.
HighLight *findHighLight(Graph *g, int16_t s, int16_t gr, int16_t object, int32_t *index = nullptr) {
    MEMHDL h = g->dlook.vaHighLight;
    for (int32_t i = 0; i < hbw::vaCount(h); ++i) {
        HighLight *e = hbw::vaAt<HighLight>(h, i);
        if (e->series == s && e->group == gr && (object == -3 || e->object == object)) {
            if (index) *index = i;
            return e;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" {

void SeedLookRandom(uint32_t seed) { g_seed = seed; }

// A successful call draws four numbers: index, red, blue, green. Changing their number or order
// would change the default colours of this and later instances.
AreaInst *AllocAreaInst(void) {
    auto *a = static_cast<AreaInst *>(_AllocPtrClear(sizeof(AreaInst), __FILE__, __LINE__));
    if (!a) return nullptr;
    a->color.paletteIndex = -1;
    // The largest draw, 32767, divided by 235 keeps the index within 0 to 139.
    a->color.colorIndex = int16_t(nextRandom() / 235);
    // Clearing the low six bits leaves multiples of 64, from 0 to 32704.
    a->color.red = int16_t(nextRandom() & ~0x3F);
    a->color.blue = int16_t(nextRandom() & ~0x3F);
    a->color.green = int16_t(nextRandom() & ~0x3F);
    a->backRed = a->backGreen = a->backBlue = -1;
    return a;
}

LineInst *AllocLineInst(void) {
    auto *l = static_cast<LineInst *>(_AllocPtrClear(sizeof(LineInst), __FILE__, __LINE__));
    if (!l) return nullptr;
    l->color = {0, nullptr, -1, 0, -1, -1, -1};
    l->width = 1;
    l->style = 0;
    return l;
}

FontInst *AllocFontInst(void) {
    auto *f = static_cast<FontInst *>(_AllocPtrClear(sizeof(FontInst), __FILE__, __LINE__));
    if (!f) return nullptr;
    f->color.paletteIndex = -1;
    f->color.colorIndex = 255;
    f->sizeMode = 3;
    f->size = 240;
    f->justify = 1;
    f->vJustify = 1;
    f->field20 = 20;
    f->fontChanged = 1;
    f->rotation = 1;
    return f;
}

// The clone gets its own copy of the effect record, so it and the source can be freed in either
// order. The result is null when either allocation fails.
AreaInst *AllocCloneAreaInst(const AreaInst *src) {
    if (!src) return nullptr;
    auto *a = static_cast<AreaInst *>(_AllocPtr(sizeof(AreaInst), __FILE__, __LINE__));
    if (!a) return nullptr;
    *a = *src;
    if (src->color.hSFX) {
        MEMSIZE n = SizeOfPtr(src->color.hSFX);
        void *fx = _AllocPtr(n, __FILE__, __LINE__);
        if (!fx) {
            // At this point the clone still holds the source's effect handle, so only its own
            // block is released; FreeAreaInst could free the effect that the source still uses.
            _FreePtr(a, __FILE__, __LINE__);
            return nullptr;
        }
        std::memcpy(fx, src->color.hSFX, n);
        a->color.hSFX = fx;
        // The copy belongs to the clone even when the source was only borrowing its effect.
        a->color.sfxOwned = 1;
    }
    return a;
}

// An instance frees only the effect it owns: a shared effect belongs to its owner.
void FreeAreaInst(AreaInst *a) {
    if (!a) return;
    // The effect goes first, because its handle is stored in the block freed next.
    FreeColorInstSFX(&a->color);
    _FreePtr(a, __FILE__, __LINE__);
}
void FreeLineInst(LineInst *l) {
    if (!l) return;
    FreeColorInstSFX(&l->color);
    _FreePtr(l, __FILE__, __LINE__);
}
void FreeFontInst(FontInst *f) {
    if (!f) return;
    FreeColorInstSFX(&f->color);
    _FreePtr(f, __FILE__, __LINE__);
}

void FreeVisualizeInstSFX(void *inst) {
    if (!inst) return;
    // A visualize instance begins with its effect flag and effect handle.
    auto *flag = static_cast<int16_t *>(inst);
    // The handle sits one pointer size from the start, after the 2-byte flag and its padding:
    // offset 8 where pointers have 8 bytes.
    void **handle = reinterpret_cast<void **>(static_cast<uint8_t *>(inst) + sizeof(void *));
    // Flag and handle are both cleared after the release, so a second call does nothing. A handle
    // with a zero flag is left alone.
    if (*flag && *handle) {
        _FreePtr(*handle, __FILE__, __LINE__);
        *handle = nullptr;
        *flag = 0;
    }
}

void GetDNColor(int16_t *rgb, const ColorInst *c) {
    if (!rgb || !c) return;
    rgb[0] = c->red;
    rgb[1] = c->green;
    rgb[2] = c->blue;
}

int16_t SetDNColor(ColorInst *c, const int16_t *rgb) {
    if (!c || !rgb) return 1;
    // A record with any other flag value is refused before its effect is touched.
    if (c->sfxOwned != 0 && c->sfxOwned != 1) return 1;
    // A plain colour replaces the effect, which therefore has to go before the new values are set.
    FreeColorInstSFX(c);
    c->red = rgb[0];
    c->green = rgb[1];
    c->blue = rgb[2];
    return 0;
}

// The node leads to its font look, whose face index selects the name in the graph's font master. A
// failure at any of these steps gives HBW_NOOBJECT and leaves out unchanged.
int16_t GetDNFont(FontNameInfo *out, Graph *g, DetNode *n) {
    FontInst *f = nullptr;
    GetDetNodeLooks(n, nullptr, nullptr, &f);
    FontNameInfo *info = f && g ? GetFontInfoFromIndex(&g->fontMaster, f->faceIndex) : nullptr;
    if (!out || !info) return HBW_NOOBJECT;
    *out = *info;
    return 0;
}

// Returns 0 even when the node has no font, and then leaves out as it was; the caller should set
// it beforehand.
int16_t GetDNJustify(int16_t *out, int16_t, DetNode *n) {
    FontInst *f = nullptr;
    GetDetNodeLooks(n, nullptr, nullptr, &f);
    if (out && f) *out = f->justify;
    return 0;
}

// Adding an entry that exists already succeeds without a change, so the list gains no duplicate.
int16_t AddHighLight(Graph *g, int16_t s, int16_t gr, int16_t object) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (findHighLight(g, s, gr, object)) return 0;
    AreaInst area{};
    area.color.colorIndex = HBW_NOCOLOR;
    // The colour is copied by value before the resize below, because the pointer may lead into the
    // highlight array itself. Without a riser colour the entry keeps HBW_NOCOLOR.
    if (AreaInst *riser = GetQDRColor(g, s, gr)) area = *riser;
    // The effect still belongs to the riser it came from; keeping the handle here would give it
    // two holders.
    area.color.sfxOwned = 0, area.color.hSFX = nullptr;
    int32_t n = hbw::vaCount(g->dlook.vaHighLight);
    if (hbw::vaResize(&g->dlook.vaHighLight, sizeof(HighLight), n + 1)) return HBW_NOMEMORY;
    *hbw::vaAt<HighLight>(g->dlook.vaHighLight, n) = {s, gr, object, 1, 0, 0, 0, 0, 0, 0, area};
    return 0;
}

// Deleting an entry that does not exist counts as success.
int16_t DeleteHighLight(Graph *g, int16_t s, int16_t gr, int16_t object) {
    int32_t i;
    if (!hbw::live(g) || !findHighLight(g, s, gr, object, &i)) return 0;
    int32_t n = hbw::vaCount(g->dlook.vaHighLight);
    HighLight *e = hbw::vaEntries<HighLight>(g->dlook.vaHighLight);
    // Closes the gap while keeping the order: with 5 entries and i = 1, three entries move down.
    // The ranges overlap, hence memmove.
    std::memmove(e + i, e + i + 1, size_t(n - i - 1) * sizeof(HighLight));
    hbw::vaResize(&g->dlook.vaHighLight, sizeof(HighLight), n - 1);
    return 0;
}

int16_t HighLightExists(Graph *g, int16_t s, int16_t gr, int16_t object) {
    return hbw::live(g) && findHighLight(g, s, gr, object) ? 1 : 0;
}

int16_t GetHighLight(Graph *g, int16_t s, int16_t gr) { return hbw::live(g) && findHighLight(g, s, gr, -3) ? 1 : 0; }

// A series is legal when it has an entry in the series-dependent looks.
int16_t IsSeriesLegal(Graph *g, int16_t s) {
    return hbw::live(g) && s >= 0 && s < hbw::vaCount(g->look.handles[hbw::H_SERDEPLOOKS]) ? 1 : 0;
}

AreaInst *GetHighLightLook(Graph *g, int16_t s, int16_t gr, int16_t object) {
    HighLight *e = hbw::live(g) ? findHighLight(g, s, gr, object) : nullptr;
    return e ? &e->area : nullptr;
}

AreaInst *GetQDRColor(Graph *g, int16_t s, int16_t gr) {
    if (!hbw::live(g)) return nullptr;
    if (AreaInst *own = hbw::riserOverride(g, s, gr)) return own;
    MEMHDL h = g->look.handles[hbw::H_RISERCOLORS];
    int32_t n = hbw::vaCount(h);
    // Also keeps the remainder below from dividing by zero.
    if (n == 0) return nullptr;
    // A 3-D chart without per-series colours draws every riser in the first colour.
    int32_t i = g->look.engineClass == 3 && hbw::multiColor3D(g) == 0 ? 0 : hbw::colorBySeries(g) ? s : gr;
    // A negative series or group uses the first colour, since a negative remainder would point
    // before the table. Larger numbers wrap round: index 10 of 8 colours gives colour 2.
    if (i < 0) i = 0;
    return hbw::vaAt<AreaInst>(h, i % n);
}

// With singleBorder set, all series share the first border; otherwise the series number wraps
// round the table as in GetQDRColor.
LineInst *GetQDRBorder(Graph *g, int16_t s) {
    if (!hbw::live(g)) return nullptr;
    MEMHDL h = g->look.handles[hbw::H_SERIESBORDERS];
    int32_t n = hbw::vaCount(h);
    if (n == 0) return nullptr;
    int32_t i = g->look.singleBorder ? 0 : s < 0 ? 0 : s;
    return hbw::vaAt<LineInst>(h, i % n);
}

// The index given to the visitor runs on across all groups of fonts, so the order of the loops
// fixes which number a font gets. The walk returns the visitor's last result.
int32_t WalkFonts(Graph *g, LookVisitor visit, void *data) {
    if (!hbw::live(g) || !visit) return 0;
    int32_t index = 0, last = 1;
    auto step = [&](void *inst) {
        last = visit(g, inst, data, index++);
        // Only the low 16 bits decide whether to go on: 0x10000 stops the walk although it is not
        // zero.
        return (last & 0xFFFF) != 0;
    };
    MEMHDL boxLooks = g->look.handles[hbw::H_TCBOXLOOKS];
    for (int32_t i = 0; i < hbw::vaCount(boxLooks); ++i)
        if (!step(hbw::vaAt<FontInst>(boxLooks, i))) return last;
    MEMHDL dep = g->look.handles[hbw::H_SERDEPLOOKS];
    for (int32_t i = 0; i < hbw::vaCount(dep); ++i)
        if (!step(hbw::vaAt<SerDepLook>(dep, i)->font)) return last;
    if (!step(&g->look.lookFontA)) return last;
    for (auto &f : g->look.fontInst)
        if (!step(&f)) return last;
    for (int32_t i = 0; i < hbw::vaCount(g->perObjectFonts); ++i)
        if (!step(hbw::vaAt<FontInst>(g->perObjectFonts, i))) return last;
    step(&g->defaultFont);
    return last;
}

// Visits the fixed areas, then the shared riser colours, then the default area. The areas of
// highlights are not visited.
int32_t WalkAreas(Graph *g, LookVisitor visit, void *data) {
    if (!hbw::live(g) || !visit) return 0;
    int32_t index = 0, last = 1;
    auto step = [&](void *inst) {
        last = visit(g, inst, data, index++);
        return (last & 0xFFFF) != 0;
    };
    for (auto &a : g->look.areaInst)
        if (!step(&a)) return last;
    MEMHDL colors = g->look.handles[hbw::H_RISERCOLORS];
    for (int32_t i = 0; i < hbw::vaCount(colors); ++i)
        if (!step(hbw::vaAt<AreaInst>(colors, i))) return last;
    step(&g->defaultArea);
    return last;
}

// Here the series lines come before the fixed ones, followed by the series borders and the default
// line; the running index follows that order.
int32_t WalkLines(Graph *g, LookVisitor visit, void *data) {
    if (!hbw::live(g) || !visit) return 0;
    int32_t index = 0, last = 1;
    auto step = [&](void *inst) {
        last = visit(g, inst, data, index++);
        return (last & 0xFFFF) != 0;
    };
    MEMHDL dep = g->look.handles[hbw::H_SERDEPLOOKS];
    for (int32_t i = 0; i < hbw::vaCount(dep); ++i)
        if (!step(hbw::vaAt<SerDepLook>(dep, i)->line)) return last;
    for (auto &l : g->look.lineInst)
        if (!step(&l)) return last;
    MEMHDL borders = g->look.handles[hbw::H_SERIESBORDERS];
    for (int32_t i = 0; i < hbw::vaCount(borders); ++i)
        if (!step(hbw::vaAt<LineInst>(borders, i))) return last;
    step(&g->defaultLine);
    return last;
}

}  // extern "C"

namespace hbw {
// The highlight entry of a request, for the font codes that address it instead of the shared look.
HighLight *highLightOf(Graph *g, int16_t s, int16_t gr, int16_t object) { return findHighLight(g, s, gr, object); }
}  // namespace hbw

namespace hbw {

// A highlight whose size word is not negative gives its riser a colour of its own; the hint makes the
// usual walk (the next riser of the same series) find the following entry first.
AreaInst *riserOverride(Graph *g, int16_t s, int16_t gr) {
    int32_t count = hbw::vaCount(g->dlook.vaHighLight);
    if (!count) return nullptr;
    // A reference, so that changes to the hint stay in the graph for the next call.
    int16_t &hint = g->look.riserColorHint;
    auto matches = [&](const HighLight *e) { return e->series == s && e->group == gr && e->size >= 0; };
    // The list may have shrunk or shifted since the hint was set, so both its range and the entry
    // it points to are checked.
    if (hint >= 0 && hint < count) {
        HighLight *e = hbw::vaAt<HighLight>(g->dlook.vaHighLight, hint);
        if (matches(e)) {
            // With groups 0, 1 and 2 of a series at entries 0, 1 and 2, a hit on entry 0 leaves
            // the hint at 1, where the request for group 1 is answered without a search.
            ++hint;
            return &e->area;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        HighLight *e = hbw::vaAt<HighLight>(g->dlook.vaHighLight, i);
        if (matches(e)) {
            hint = int16_t(i);
            return &e->area;
        }
    }
    return nullptr;
}

}  // namespace hbw
