// Binding looks to data: the per-series and per-group tables of a graph grow with its data (new entries
// take defaults or copies of the first ones, so colours repeat) and are trimmed before a graph file is
// written; the graph-type information bits, type families, value-slot formats and the assignment of
// series to two Y axes.
#include "data_private.h"

#include "chartengine/hbwattr.h"
#include "chartengine/hbwsfx.h"

#include <algorithm>

namespace {
using hbw::LObj;
using hbw::DLObj;

// The count in TrimVARARRAYS is clamped to this value, so a count equal to 64 there stands for 64
// or more.
constexpr int32_t kFileLimit = 64;

// Returned by reference because vaResize takes the address of the handle and must work on the
// look's own slot.
MEMHDL &table(Graph *g, int h) { return g->look.handles[h]; }

// A record with sfxOwned other than 1 is merely forgotten, since something else releases it. Both
// fields are cleared so that a second call on the same entry does nothing.
void releaseArea(AreaInst &a) {
    // Disposed, not only freed: a picture layer's loaded picture goes with the record.
    if (a.color.hSFX && a.color.sfxOwned == 1) DisposeSFXHandle(static_cast<SFXHandle *>(a.color.hSFX));
    a.color.hSFX = nullptr;
    a.color.sfxOwned = 0;
}

// A copy of an area look with its own copy of the effect record; false when that copy fails.
bool copyArea(AreaInst &dst, const AreaInst &src) {
    // The assignment also copies the effect pointer, so until it is replaced both looks point at
    // one record. If the allocation fails the pointer must be cleared, or releasing dst could
    // dispose the effect src still uses.
    dst = src;
    if (!src.color.hSFX) return true;
    MEMSIZE n = SizeOfPtr(src.color.hSFX);
    void *fx = _AllocPtr(n, __FILE__, __LINE__);
    if (!fx) {
        dst.color.hSFX = nullptr;
        return false;
    }
    std::memcpy(fx, src.color.hSFX, n);
    dst.color.hSFX = fx;
    dst.color.sfxOwned = 1;
    return true;
}

// Either pointer may be null, which lets BindSerDepLook pass a half-built entry here. Both are
// nulled afterwards so that a repeated release is harmless.
void releaseSerDep(SerDepLook &d) {
    if (d.line) FreeLineInst(d.line);
    if (d.font) FreeFontInst(d.font);
    d.line = nullptr;
    d.font = nullptr;
}

// Grows without ever shrinking: existing entries keep their values and the new tail takes the
// given one. With 3 entries and n = 5, entries 3 and 4 are set. A table that is already long
// enough counts as success.
int16_t grow16(MEMHDL &h, int32_t n, int16_t value) {
    int32_t old = hbw::vaCount(h);
    if (old >= n) return 0;
    if (hbw::vaResize(&h, 2, n)) return HBW_NOMEMORY;
    for (int32_t i = old; i < n; ++i) *hbw::vaAt<int16_t>(h, i) = value;
    return 0;
}

// Cuts storage and nothing else. A caller whose entries own effects, lines or fonts must release
// the tail first, because the pointers are gone afterwards.
int16_t shrink(MEMHDL &h, int32_t entrySize, int32_t n) {
    if (hbw::vaCount(h) <= n) return 0;
    return hbw::vaResize(&h, entrySize, n) ? int16_t(HBW_NOMEMORY) : int16_t(0);
}

}  // namespace

namespace hbw {
// Releases what the entries own. The colour and border tables keep their length with cleared
// effect pointers, while the per-series line and font table is also emptied.
void freeLookTables(Graph *g) {
    LObj &L = g->look;
    for (int32_t i = 0; i < vaCount(L.handles[H_RISERCOLORS]); ++i) releaseArea(*vaAt<AreaInst>(L.handles[H_RISERCOLORS], i));
    for (int32_t i = 0; i < vaCount(L.handles[H_SERIESBORDERS]); ++i) {
        LineInst *l = vaAt<LineInst>(L.handles[H_SERIESBORDERS], i);
        if (l->color.hSFX && l->color.sfxOwned == 1) DisposeSFXHandle(static_cast<SFXHandle *>(l->color.hSFX));
        l->color.hSFX = nullptr;
    }
    for (int32_t i = 0; i < vaCount(L.handles[H_SERDEPLOOKS]); ++i) releaseSerDep(*vaAt<SerDepLook>(L.handles[H_SERDEPLOOKS], i));
    if (L.handles[H_SERDEPLOOKS]) vaResize(&L.handles[H_SERDEPLOOKS], sizeof(SerDepLook), 0);
}
}  // namespace hbw

extern "C" {

// New entries repeat the ones present before the call: with 6 colours, entry 7 copies entry 1 and
// entry 13 copies entry 1 again. An empty table has nothing to repeat, so its entries come from
// AllocAreaInst. A smaller n leaves the table alone.
int16_t BindColors(Graph *g, int16_t n) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    MEMHDL &h = table(g, hbw::H_RISERCOLORS);
    int32_t old = hbw::vaCount(h);
    if (old >= n) return 0;
    // Copies of existing entries are made before the table grows, so a failure leaves it as it was.
    if (hbw::vaResize(&h, sizeof(AreaInst), n)) return HBW_NOMEMORY;
    for (int32_t i = old; i < n; ++i) {
        AreaInst *dst = hbw::vaAt<AreaInst>(h, i);
        bool ok;
        if (old > 0) {
            AreaInst src = *hbw::vaAt<AreaInst>(h, i % old);
            ok = copyArea(*dst, src);
        } else {
            AreaInst *fresh = AllocAreaInst();
            ok = fresh != nullptr;
            if (fresh) {
                *dst = *fresh;
                FreeAreaInst(fresh);
            }
        }
        // The table is cut back to the entries already completed, so no half-made entry stays in
        // it. Those before i keep their new looks, and a later call can go on from there.
        if (!ok) {
            hbw::vaResize(&h, sizeof(AreaInst), i);
            return HBW_NOMEMORY;
        }
    }
    return 0;
}

int16_t BindBorders(Graph *g, int16_t n) { return hbw::live(g) ? hbw::bindBorders(g, n) : int16_t(HBW_NOOBJECT); }

int16_t BindShapes(Graph *g, int16_t n) { return hbw::live(g) ? grow16(table(g, hbw::H_RISERSHAPES), n, 1) : int16_t(HBW_NOOBJECT); }
int16_t BindMarkerSymbols(Graph *g, int16_t n) {
    return hbw::live(g) ? grow16(table(g, hbw::H_MARKERSYMBOLS), n, 65) : int16_t(HBW_NOOBJECT);
}
}  // extern "C"

namespace hbw {

// Unlike colours, new borders do not repeat earlier ones: each is a copy of one fresh default
// line. The graph is not checked here, so callers must have done that.
int16_t bindBorders(Graph *g, int32_t n) {
    MEMHDL &h = table(g, hbw::H_SERIESBORDERS);
    int32_t old = hbw::vaCount(h);
    if (old >= n) return 0;
    if (hbw::vaResize(&h, sizeof(LineInst), n)) return HBW_NOMEMORY;
    LineInst *fresh = AllocLineInst();
    // The table has already grown at this point, so it goes back to its old length rather than
    // keep entries that were not filled.
    if (!fresh) {
        hbw::vaResize(&h, sizeof(LineInst), old);
        return HBW_NOMEMORY;
    }
    for (int32_t i = old; i < n; ++i) *hbw::vaAt<LineInst>(h, i) = *fresh;
    FreeLineInst(fresh);
    return 0;
}

// Stops at the first failure and leaves the tables grown so far as they are; repeating the call is
// cheap because tables that are long enough return at once. Borders take two entries per series
// and markers one more than the groups: 5 series and 4 groups need 10 borders and 5 markers.
int16_t bindLookTables(Graph *g, int16_t colours, int16_t seriesAbs, int16_t groups) {
    int16_t st = BindColors(g, colours);
    if (!st) st = bindBorders(g, 2 * int32_t(seriesAbs));
    if (!st) st = BindShapes(g, seriesAbs);
    if (!st) st = grow16(table(g, hbw::H_MARKERSYMBOLS), int32_t(groups) + 1, 65);
    return st;
}

}  // namespace hbw

extern "C" {

// Works on a look rather than a graph, so it can serve a look by itself. Each entry owns its line
// and font, which are allocated separately and need TrimSerDepLook or freeLookTables to release
// them.
int16_t BindSerDepLook(void *look, int16_t n) {
    if (!look) return HBW_NOOBJECT;
    MEMHDL &h = static_cast<LObj *>(look)->handles[hbw::H_SERDEPLOOKS];
    int32_t old = hbw::vaCount(h);
    if (old >= n) return 0;
    if (hbw::vaResize(&h, sizeof(SerDepLook), n)) return HBW_NOMEMORY;
    for (int32_t i = old; i < n; ++i) {
        SerDepLook *d = hbw::vaAt<SerDepLook>(h, i);
        // Fetched after the resize and again for each entry, as a pointer taken before it might no
        // longer be valid. The modulus uses the old length, so just the original entries are
        // repeated.
        const SerDepLook *src = old > 0 ? hbw::vaAt<SerDepLook>(h, i % old) : nullptr;
        d->line = AllocLineInst();
        d->font = AllocFontInst();
        // One of the two allocations may have succeeded, so the entry is released before it is cut
        // off; shrinking alone would lose that line or font.
        if (!d->line || !d->font) {
            releaseSerDep(*d);
            hbw::vaResize(&h, sizeof(SerDepLook), i);
            return HBW_NOMEMORY;
        }
        if (src && src->line) {
            *d->line = *src->line;
            // The struct copy brought the source's effect pointer along. It is dropped so that two
            // lines never release the same effect; the copy simply has none.
            d->line->color.hSFX = nullptr;
            d->line->color.sfxOwned = 0;
        }
        if (src && src->font) {
            *d->font = *src->font;
            d->font->color.hSFX = nullptr;
            d->font->color.sfxOwned = 0;
        }
        // These fields are reset even when the line and font were copied from an earlier entry.
        d->serDepAttr228 = 1;
        for (auto &w : d->words) w = 12;
        d->serDepAttr115 = 0;
        d->serDepAttr96 = 0;
    }
    return 0;
}

// The loop runs before the cut, while the tail entries can still be reached.
int16_t TrimSerDepLook(void *look, int16_t n) {
    if (!look) return HBW_NOOBJECT;
    MEMHDL &h = static_cast<LObj *>(look)->handles[hbw::H_SERDEPLOOKS];
    for (int32_t i = n; i < hbw::vaCount(h); ++i) releaseSerDep(*hbw::vaAt<SerDepLook>(h, i));
    return shrink(h, sizeof(SerDepLook), n);
}

int16_t PerformBind(Graph *g, Access *a) {
    if (!hbw::live(g) || !a) return HBW_NOOBJECT;
    int16_t s = a->seriesCountAbs, gr = a->groupsCount;
    // Engine class 3 takes the largest of the three counts, so 4 series, 7 groups and a ramp of 16
    // give 16 colours. Other classes need one colour per series or per group, depending on how the
    // chart is coloured.
    int16_t n = g->look.engineClass == 3 ? std::max({s, gr, hbw::colorRampCount(g)})
                                         : hbw::colorBySeries(g) ? s : gr;
    int16_t st = hbw::bindLookTables(g, n, s, gr);
    if (st) return st;
    int16_t levels = a->storage ? a->storage->info.levelCount : 0;
    if (levels >= 2) {
        // One font fewer than there are levels, at most 31: 5 levels want 4 fonts and 40 want 31.
        // The cap matches objectStep, which maps objects 365 to 395 to entries 0 to 30.
        int32_t want = std::min(levels - 1, 31), old = hbw::vaCount(g->perObjectFonts);
        if (old < want && !hbw::vaResize(&g->perObjectFonts, sizeof(FontInst), want))
            for (int32_t i = old; i < want; ++i) {
                // A copy shares the look font's effect; only the look releases it.
                FontInst *f = hbw::vaAt<FontInst>(g->perObjectFonts, i);
                *f = g->look.fontInst[3];
                f->color.sfxOwned = 0;
            }
    }
    if (hbw::vaCount(g->curveStats) < s) hbw::vaResize(&g->curveStats, 66, s);
    return 0;
}

// Sizes the tables for n series and n groups without changing the graph's data. The counts are
// altered in a local copy of the storage, which is bound to a temporary access record for
// PerformBind. A graph without storage is left alone and also answers 0.
int16_t CreateRisers(Graph *g, int16_t n) {
    Storage *real = hbw::storageOf(g);
    if (!real) return 0;
    Storage copy = *real;
    copy.info.seriesCount = n;
    copy.info.groupCount = n;
    Access a;
    if (AccBindPath(g->look.graphTypeIndex, &g->look, &g->dlook, &a, &copy) == 0) PerformBind(g, &a);
    // PerformBind does not touch the per-series data looks, so they are grown separately.
    if (hbw::vaCount(g->dlook.seriesLooks) < n) hbw::vaResize(&g->dlook.seriesLooks, sizeof(SeriesLook), n);
    AccUnBindPath(&g->look, nullptr, &a, &copy);
    return 0;
}

int16_t TrimDLObjSerDepLook(void *dataLook, int16_t n) {
    if (!dataLook) return HBW_NOOBJECT;
    return shrink(static_cast<DLObj *>(dataLook)->seriesLooks, sizeof(SeriesLook), n);
}

int16_t TrimBorders(void *look, int16_t n) {
    if (!look) return HBW_NOOBJECT;
    MEMHDL &h = static_cast<LObj *>(look)->handles[hbw::H_SERIESBORDERS];
    // Effects the tail entries own go before the storage does; borrowed ones are just dropped.
    for (int32_t i = n; i < hbw::vaCount(h); ++i) {
        LineInst *l = hbw::vaAt<LineInst>(h, i);
        if (l->color.hSFX && l->color.sfxOwned == 1) DisposeSFXHandle(static_cast<SFXHandle *>(l->color.hSFX));
        l->color.hSFX = nullptr;
    }
    return shrink(h, sizeof(LineInst), n);
}

int16_t TrimRiserShapes(void *look, int16_t n) {
    if (!look) return HBW_NOOBJECT;
    auto &L = *static_cast<LObj *>(look);
    // With a single shape for the chart, entry 0 is enough and n is ignored.
    return shrink(L.handles[hbw::H_RISERSHAPES], 2, L.singleShape ? 1 : n);
}

int16_t TrimMarkerSymbols(void *look, int16_t n) {
    if (!look) return HBW_NOOBJECT;
    return shrink(static_cast<LObj *>(look)->handles[hbw::H_MARKERSYMBOLS], 2, n);
}

// Works out how many looks the chart uses, then cuts the tables that exceed the file limit. The
// count is at least 1 for types other than 43, so an empty chart still keeps a first entry. Type
// 39 adds both counts: 5 series and 3 groups give 8.
int16_t TrimVARARRAYS(Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    LObj &L = g->look;
    int16_t type = L.graphTypeIndex;
    int16_t S = 0, G = 0;
    int32_t k;
    if (type == 43) {
        k = hbw::colorRampCount(g);
    } else {
        GetSGCount(g, 1, &S, &G);
        k = type == 39 ? std::max(S + G, 1) : std::max<int32_t>(hbw::colorBySeries(g) ? S : G, 1);
    }
    k = std::min(k, kFileLimit);
    int16_t st = 0;
    // Remembers the first failure and lets the remaining trims run.
    auto keep = [&](int16_t r) {
        if (!st) st = r;
    };
    if (k == kFileLimit) keep(TrimSerDepLook(&L, kFileLimit));
    int32_t looks = L.engineClass == 3 && L.attr276 == 2 ? std::max(S, G) : k;
    // The per-series data looks keep every series the data has, so no series loses its settings.
    looks = std::max<int32_t>(looks, std::min<int32_t>(S, kFileLimit));
    // With 10 colours and 30 series this keeps 30 looks, with 100 series 64. The outer limit is
    // needed because the larger of S and G may exceed 64.
    keep(TrimDLObjSerDepLook(&g->dlook, int16_t(std::min(looks, kFileLimit))));
    if (k == kFileLimit) {
        int32_t bits = 0;
        AccGraphInfoBits(type, &bits);
        // Either of the two bits in 0x14 is enough. Such types keep 128 borders, two for each of
        // 64 series, in line with the doubling in bindLookTables.
        bool two = bits & 0x14;
        keep(TrimBorders(&L, int16_t(L.singleBorder ? (two ? 65 : 1) : (two ? 128 : 64))));
        keep(TrimRiserShapes(&L, kFileLimit));
    }
    // Types other than 44 keep just the first marker symbol; the next bind fills the table up
    // again with the default.
    if (type != 44) keep(TrimMarkerSymbols(&L, 1));
    if (type != 43 && G >= kFileLimit) keep(shrink(g->dlook.groupHidden, 2, kFileLimit));
    if (k >= kFileLimit) {
        MEMHDL &h = table(g, hbw::H_RISERCOLORS);
        // Effects must be released first, since shrink knows nothing of what an entry owns.
        for (int32_t i = kFileLimit; i < hbw::vaCount(h); ++i) releaseArea(*hbw::vaAt<AreaInst>(h, i));
        keep(shrink(h, sizeof(AreaInst), kFileLimit));
    }
    return st;
}

// An unknown type yields zero bits as well as the error, so a caller that ignores the status, as
// TrimVARARRAYS does, sees no bit set. A null pointer for the bits just asks whether the type
// exists.
int16_t AccGraphInfoBits(int16_t typeIndex, int32_t *bits) {
    const hbw::TypeItems *t = hbw::typeItems(typeIndex);
    if (bits) *bits = t ? t->infoBits : 0;
    return t ? 0 : HBW_BADTYPEINDEX;
}

// 0 means both types belong to one family. An unknown index on either side gives 1, the same
// answer as two different families.
int16_t CheckGraphTrans(int16_t a, int16_t b) {
    const hbw::TypeItems *ta = hbw::typeItems(a), *tb = hbw::typeItems(b);
    return ta && tb && ta->family == tb->family ? 0 : 1;
}

int16_t GetNbDataPointFormat(Graph *g) {
    const hbw::TypeItems *t = g ? hbw::typeItems(g->look.graphTypeIndex) : nullptr;
    return t ? t->count : 0;
}

int16_t GetDataPointFormat(Graph *g, int16_t slot) {
    const hbw::TypeItems *t = g ? hbw::typeItems(g->look.graphTypeIndex) : nullptr;
    if (!t || slot < 0 || slot >= t->count) return 0;
    // A format number outside 0 to 9 falls back to row 0, which keeps the table index in range.
    int fmt = g->dlook.dataFormatID >= 0 && g->dlook.dataFormatID <= 9 ? g->dlook.dataFormatID : 0;
    // A slot the type requires is present whatever the chosen format says; other slots depend on
    // the format's row.
    bool present = t->slots[slot].required || hbw::kDataFormats[fmt][slot];
    return present ? int16_t(t->slots[slot].kind) : 0;
}

// Splits the series over both axes only if they all sit on one; an existing split is kept. With 5
// series, 5 / 2 = 2, so series 0 and 1 get onY2 = 0 and series 2 to 4 get 1. Fewer than two series
// or series looks cannot be split and give HBW_DUALY.
int16_t AssignDualY(int16_t n, void *dataLook) {
    if (!dataLook) return HBW_NOOBJECT;
    auto &D = *static_cast<DLObj *>(dataLook);
    int32_t m = std::min<int32_t>(n, hbw::vaCount(D.seriesLooks));
    if (m < 2) return HBW_DUALY;
    SeriesLook *first = hbw::vaAt<SeriesLook>(D.seriesLooks, 0);
    for (int32_t i = 1; i < m; ++i)
        if (hbw::vaAt<SeriesLook>(D.seriesLooks, i)->onY2 != first->onY2) return 0;
    for (int32_t i = 0; i < m; ++i) hbw::vaAt<SeriesLook>(D.seriesLooks, i)->onY2 = i < m / 2 ? 0 : 1;
    return 0;
}

// Can change the chart despite its name: AssignDualY at the end moves half of the series when they
// share one axis.
int16_t CheckDualYStatus(Graph *g) {
    int16_t S, G;
    int16_t st = GetSGCount(g, 1, &S, &G);
    if (st) return st;
    // The per-series looks follow the data only once it has been bound; a chart whose data was set
    // but not drawn yet has its series counted all the same.
    Access a;
    if (AccBindGraph(g, &a) == 0) AccUnBindGraph(g, &a);
    return AssignDualY(S, &g->dlook);
}

// A dead graph and an unknown table number both give 0, which callers cannot tell from an empty
// table.
int32_t GetGraphTableCount(Graph *g, int16_t t) {
    if (!hbw::live(g)) return 0;
    switch (t) {
    case 0: return hbw::vaCount(table(g, hbw::H_RISERCOLORS));
    case 1: return hbw::vaCount(table(g, hbw::H_SERIESBORDERS));
    case 2: return hbw::vaCount(table(g, hbw::H_RISERSHAPES));
    case 3: return hbw::vaCount(table(g, hbw::H_MARKERSYMBOLS));
    case 4: return hbw::vaCount(table(g, hbw::H_SERDEPLOOKS));
    case 5: return hbw::vaCount(g->dlook.seriesLooks);
    case 6: return hbw::vaCount(g->dlook.groupHidden);
    case 7: return hbw::vaCount(g->perObjectFonts);
    case 8: return hbw::vaCount(g->curveStats);
    default: return 0;
    }
}

// Asking for a series past the end grows the table: series 6 in a table of 4 makes it 7 long. The
// pointer leads into the table, so do not hold it across a call that may resize it.
SeriesLook *GetGraphSeriesLook(Graph *g, int16_t series) {
    if (!hbw::live(g) || series < 0) return nullptr;
    if (hbw::vaCount(g->dlook.seriesLooks) <= series &&
        hbw::vaResize(&g->dlook.seriesLooks, sizeof(SeriesLook), series + 1))
        return nullptr;
    return hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, series);
}

AreaInst *GetGraphRiserColor(Graph *g, int16_t index) {
    return hbw::live(g) ? hbw::vaAt<AreaInst>(table(g, hbw::H_RISERCOLORS), index) : nullptr;
}

// Hiding group 5 in an empty table makes it 6 entries long. The flag is stored as given, not
// reduced to 0 or 1.
int16_t SetGroupHidden(Graph *g, int16_t group, int16_t hidden) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (group < 0) return HBW_BADARG;
    if (hbw::vaCount(g->dlook.groupHidden) <= group && hbw::vaResize(&g->dlook.groupHidden, 2, group + 1))
        return HBW_NOMEMORY;
    *hbw::vaAt<int16_t>(g->dlook.groupHidden, group) = hidden;
    return 0;
}

}  // extern "C"
