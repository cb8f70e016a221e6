// Drawing a whole Graph: the background layer, the graph layer (data binding, limits, look binding, the
// frame, the drawer of the graph type, axis titles and titles) and the annotation layer, each recording
// its hit-test nodes in its own list of the Graph, and the dry run that records without drawing.
#include "data_private.h"

#include "chartengine/hbw2d.h"

#include <algorithm>
#include <functional>

namespace {

// Draws a chart in up to three layers, background, graph and annotations, each going on only while
// the status is 0. DrawTheGraph first hands the environment its font master and Graph, because the
// layer code and the drawers reach them through it. The graph layer binds the data, finds the
// limits, prepares the look tables and then picks a drawer, by type number or from this table, and
// it releases what it took on the way out. A dry run takes the same path in another procedure
// mode. The frame bounds are computed afterwards from the recorded nodes, so they need a drawing
// or a dry run first.
HBWChartDrawer g_drawers[49] = {};
// The rectangular drawers built into the engine; a host may replace any of them.
// The stock drawers have no orientation of their own.
int16_t stockDrawer(DrawEnvironment *e, Graph *g, Access *a, int16_t l, int16_t t, int16_t r, int16_t b, int16_t) {
    return StockMkt(e, g, a, l, t, r, b);
}
int16_t candleDrawer(DrawEnvironment *e, Graph *g, Access *a, int16_t l, int16_t t, int16_t r, int16_t b, int16_t) {
    return JapaneseStockMkt(e, g, a, l, t, r, b);
}
int16_t ganttDrawer(DrawEnvironment *e, Graph *g, Access *a, int16_t l, int16_t t, int16_t r, int16_t b, int16_t) {
    return Gantt2D(e, g, a, l, t, r, b);
}
// The constructor fills the table while the program's static objects are set up. A slot it leaves
// null makes DrawGraphLayer answer HBW_NODRAWER, unless the type has its own case in the switch
// there.
struct BuiltInDrawers {
    BuiltInDrawers() {
        // In each pair sharing one drawer, exactly one type is on DrawGraphLayer's horizontal
        // list: 24, 25, 31, 32 and 28. Area2D thus gets 1 as its last argument for type 17 and 0
        // for type 24.
        g_drawers[17] = g_drawers[24] = Area2D;
        g_drawers[18] = g_drawers[25] = Bars2D;
        g_drawers[31] = g_drawers[35] = Lines2D;
        g_drawers[32] = g_drawers[42] = Scatter2D;
        g_drawers[21] = g_drawers[28] = Bubble2D;
        g_drawers[37] = stockDrawer;
        g_drawers[47] = candleDrawer;
        g_drawers[23] = ganttDrawer;
    }
} g_builtInDrawers;
int16_t g_flag4D = 0;

// Empties one of the Graph's three lists and points the environment at it, so the nodes recorded
// next land there: 0 is annotations, 1 the graph, 2 the background. Mode 2 returns at once and
// leaves the lists of the last drawing as they were.
void makeCurrent(DrawEnvironment *e, Graph *g, int list) {
    if (e->nDrawProcsMode == 2) return;
    // A drawing that reaches a window or a memory picture with the screen procedures is the screen a printed
    // page reproduces. A dry run (hit testing, a default placement, the fitting of the frame) draws nothing,
    // whatever size it lays the chart out at, and pictures made for a file or a page (mode 2, the printer)
    // are no screen either.
    const Rect &d = e->destRect;
    // The test for a non-empty rectangle keeps a drawing without area from overwriting the last
    // good screen size.
    if (e->nDrawProcsMode == 0 && (e->nPortKind == PORT_WINDOW || e->nPortKind == PORT_MEMORY) &&
        d.right != d.left && d.bottom != d.top)
        g->screenDrawn = {0, 0, hbw::absSpan(d.left, d.right), hbw::absSpan(d.top, d.bottom)};
    FreeDetListHandle(&g->detList[list].handle);
    DESetDetList(e, &g->detList[list].handle);
}

// One title: measured and centred on the frame when asked, then drawn as a label.
int16_t axisTitle(DrawEnvironment *e, Graph *g, Access *a, int16_t code, int16_t show, int16_t *box, int16_t font,
                  int16_t object, bool vertical) {
    if (!show) return 0;
    char text[HBW_LABELSIZE];
    if (AccSummaryItemAsString(a, text, code) != 0 && vertical) return 0;
    FontInst *f = GetGraphFontInst(g, font);
    Box b = {box[0], box[1], box[2], box[3]};
    if (vertical && e->bAutofit) {
        int16_t w = 16000, h = 16000;
        Get1LabelDimensions(e, text, f, &w, &h);
        const Box &frame = g->look.frameRect;
        // The title is centred by its measured height, with y growing upwards. For a frame from
        // 8000 down to -8000 and a height of 2000, top is 8000 - (16000 - 2000) / 2 = 1000 and
        // bottom becomes -1000. Other nonzero values of show keep the stored top.
        if (show == 2) b.top = int16_t(frame.top - (frame.top - frame.bottom - h) / 2);
        b.right = int16_t(b.left + w);
        b.bottom = int16_t(b.top - h);
    }
    return DrawLabel(e, f, &b, text, object, -3, -3, nullptr, 0);
}

int16_t title(DrawEnvironment *e, Graph *g, Access *a, int16_t code, const Box &box, int16_t font, int16_t object) {
    char text[HBW_LABELSIZE];
    AccSummaryItemAsString(a, text, code);
    FontInst *f = GetGraphFontInst(g, font);
    // A metafile gets the text as one label; the other ports have it laid out as a paragraph in
    // the same box.
    if (e->nPortKind == PORT_METAFILE) return DrawLabel(e, f, &box, text, object, -3, -3, nullptr, 0);
    return DrawPara(e, f, nullptr, nullptr, &box, text, object, -3, -3, nullptr, 0);
}

// These types get no axis titles in DrawGraphLayer.
bool isPieType(int16_t t) { return t == 36 || t == 38 || t == 39; }

}  // namespace

extern "C" {

// Returns the previous drawer so that a host can put it back. Null is the answer both for an index
// outside 0 to 48 and for an empty slot. Setting a drawer for 36, 38, 40, 41 or 46 changes nothing
// in DrawGraphLayer, whose switch takes these types before it looks at the table.
HBWChartDrawer SetChartDrawer(int16_t typeIndex, HBWChartDrawer drawer) {
    if (typeIndex < 0 || typeIndex > 48) return nullptr;
    HBWChartDrawer old = g_drawers[typeIndex];
    g_drawers[typeIndex] = drawer;
    return old;
}

int16_t IsGraphBackgroundVisible(Graph *g) {
    if (!hbw::live(g)) return 0;
    const AreaInst &a = g->look.areaInst[1];
    // Having no colour is not enough to be invisible: an owned sfx still makes the background
    // count as visible.
    return a.color.colorIndex == HBW_NOCOLOR && a.color.sfxOwned == 0 ? 0 : 1;
}

int16_t DrawBackgroundLayer(DrawEnvironment *e, Graph *g) {
    if (!hbw::live(e) || !hbw::live(g)) return HBW_NOOBJECT;
    makeCurrent(e, g, 2);
    // The corners are the ends of the chart's virtual coordinates, so the rectangle covers the
    // whole destination whatever its size in pixels.
    return DrawRect(e, &g->look.areaInst[1], &g->look.lineInst[0], -16383, 16383, 16383, -16383, 1, -3, -3, nullptr, 0);
}

int16_t DrawAnnotationLayer(DrawEnvironment *e, Graph *g) {
    if (!hbw::live(e) || !hbw::live(g)) return HBW_NOOBJECT;
    makeCurrent(e, g, 0);
    return 1;
}

// The order matters: the limits need the bound accessor, the drawers need limits and look tables,
// and the titles read their text through the accessor, which therefore stays bound to the very
// end.
int16_t DrawGraphLayer(DrawEnvironment *e, Graph *g) {
    if (!hbw::live(e) || !hbw::live(g)) return HBW_NOOBJECT;
    hbw::LObj &L = g->look;
    // Both switches may be overridden below for a single series; these copies let finish put the
    // host's settings back.
    int16_t keptBySeries = hbw::colorBySeries(g), keptMulti = hbw::multiColor3D(g);
    makeCurrent(e, g, 1);
    Access a;
    int16_t st = AccBindGraph(g, &a);
    // Every way out below unbinds the accessor and gives the colour switches back.
    auto finish = [&](int16_t status) {
        hbw::colorBySeries(g) = keptBySeries;
        hbw::multiColor3D(g) = keptMulti;
        AccUnBindGraph(g, &a);
        return status;
    };
    if (st) return finish(st);
    int16_t S = AccSeriesCount(&a), Sabs = AccSeriesCountAbs(&a), G = AccGroupsCount(&a);
    // No series or no groups is reported as HBW_NODATA, whereas a chart in cell mode without
    // entries ends below with 0, as a blank but successful drawing.
    if (S == 0 || G == 0) return finish(HBW_NODATA);
    Storage *storage = hbw::storageOf(g);
    if (storage && storage->info.cellMode > 0 && AccEntryCount(&a) == 0) return finish(0);
    st = FindLimits(g, &a);
    // Up to here there are no limits to release. Once FindLimits has succeeded, each later way out
    // has to call DestroyLimits before finish.
    if (st) return finish(st);
    // A single series is coloured by group here. With one series and five groups, a type 18 chart
    // then asks for five colours below instead of one.
    if (S == 1 && g->attr499 && (L.graphTypeIndex == 18 || L.engineClass == 3)) {
        hbw::colorBySeries(g) = 0;
        hbw::multiColor3D(g) = 2;
    }
    int16_t colours = L.engineClass == 3 ? std::max({Sabs, G, hbw::colorRampCount(g)}) : hbw::colorBySeries(g) ? Sabs : G;
    int32_t bits = 0;
    if (!st) st = AccGraphInfoBits(L.graphTypeIndex, &bits);
    if (!st) st = hbw::bindLookTables(g, colours, Sabs, G);
    if (!st) st = BindSerDepLook(&L, Sabs);
    if (st) {
        DestroyLimits(g, &a);
        return finish(st);
    }
    // A host filter turns the flag off whatever the size. Otherwise it is set when groups times
    // series exceeds the limit: 200 groups of 5 series make 1000, which is over a limit of 500.
    g->dataLabelNoSelect = e->detNodeFilterProc ? 0 : int32_t(G) * S > g->riserDetNodeLimit ? 1 : 0;
    int16_t levels = AccGetMDLevelCount(&a);
    // Several label levels need room beside the frame, so its edge is moved inwards. With three
    // levels and orientation 1, bottom rises to at least 3 * 3600 - 16383 = -5583. The cap at top
    // - 1800 keeps the frame from collapsing or turning over. The change is made in the Graph's
    // own look and stays after the drawing.
    if (levels > 1) {
        Box &f = L.frameRect;
        if (GetGraphOrientation(g) == 1) {
            if (f.bottom + 16383 < levels * 3600) f.bottom = int16_t(std::min(levels * 3600 - 16383, f.top - 1800));
        } else if (f.left + 16383 < levels * 3400) {
            f.left = int16_t(std::min(levels * 3400 - 16383, f.right - 1800));
        }
    }
    int16_t t = L.graphTypeIndex;
    if (L.engineClass == 3) {
        st = Draw3DGraph(e, g, &a, 1, 1);
    } else if (L.engineClass == 2) {
        const Box f = L.frameRect;
        Box plot = f;
        bool circular = t == 40 || t == 41 || t == 46;
        // With depth on, these types get no flat frame rectangle from this function.
        bool depthFrame = L.depthMode && (t == 17 || t == 18 || t == 24 || t == 25 || t == 30 || t == 31 || t == 34 || t == 35);
        if (circular) {
            AreaInst &fa = L.areaInst[3];
            LineInst &fl = L.lineInst[21];
            int16_t ka = fa.color.colorIndex, kl = fl.color.colorIndex;
            // The rectangle goes through DrawRect without colours, so only the ellipse below shows
            // as the frame. The colours are put back before the status is looked at, so a failed
            // call cannot leave the look colourless.
            fa.color.colorIndex = fl.color.colorIndex = HBW_NOCOLOR;
            st = DrawRect(e, &fa, &fl, f.left, f.top, f.right, f.bottom, 2, -3, -3, nullptr, 0);
            fa.color.colorIndex = ka;
            fl.color.colorIndex = kl;
            Box square = {f.left, f.top, f.right, f.bottom};
            // From here the circular drawers work in the fitted circle's box instead of the whole
            // frame.
            plot = PerfectCircle(e, &square);
            if (!st) st = DrawEllipse(e, &fa, &fl, plot.left, plot.top, plot.right, plot.bottom, 9999, -3, -3, nullptr, 0);
        } else if (t != 44 && t != 45 && t != 38 && !depthFrame) {
            st = DrawRect(e, &L.areaInst[3], &L.lineInst[21], f.left, f.top, f.right, f.bottom, 2, -3, -3, nullptr, 0);
        }
        if (!st) {
            // The circular drawers' statuses reach the host like every other drawer's: a pie that ran out
            // of memory half-way is not reported as drawn.
            switch (t) {
            case 36: st = MPieDraw(e, g, &a, plot.left, plot.top, plot.right, plot.bottom); break;
            case 38: st = PieDraw(e, g, &a, plot.left, plot.top, plot.right, plot.bottom); break;
            case 40: st = Polar2D(e, g, &a, &plot); break;
            case 41: st = Radar2D(e, g, &a, &plot, 0); break;
            case 46: st = Radar2D(e, g, &a, &plot, 1); break;
            default: {
                // The type number comes from the look, so it is checked against the table before
                // it is used as an index.
                HBWChartDrawer d = t >= 0 && t <= 48 ? g_drawers[t] : nullptr;
                bool vertical = !(t == 24 || t == 25 || t == 28 || t == 31 || t == 32);
                st = d ? d(e, g, &a, plot.left, plot.top, plot.right, plot.bottom, vertical ? 1 : 0) : int16_t(HBW_NODRAWER);
                break;
            }
            }
        }
    }
    // The limits go as soon as the drawer is done, whatever its status; the titles below need only
    // the accessor.
    DestroyLimits(g, &a);
    if (L.engineClass == 2 && !isPieType(t)) {
        if (!st) st = axisTitle(e, g, &a, 5, hbw::showX1Title(g), hbw::x1TitlePos(g), 6, 293, false);
        if (!st) st = axisTitle(e, g, &a, 6, hbw::showY1Title(g), hbw::y1TitlePos(g), 7, 299, true);
        if (!st) st = axisTitle(e, g, &a, 7, hbw::showY2Title(g), hbw::y2TitlePos(g), 8, 305, true);
    }
    // Unlike the axis titles, these three are drawn for pies and 3D charts too, as long as nothing
    // before them failed.
    if (!st && hbw::showTitle(g)) st = title(e, g, &a, 0, L.titlePos, 0, 5);
    if (!st && hbw::showSubtitle(g)) st = title(e, g, &a, 1, L.subtitlePos, 1, 4);
    if (!st && hbw::showFootnote(g)) st = title(e, g, &a, 2, L.footnotePos, 12, 3);
    return finish(st);
}

int16_t DrawTheGraph(DrawEnvironment *e, Graph *g, int16_t drawGraph, int16_t drawBackground, int16_t drawAnnotations) {
    if (!hbw::live(e) || !hbw::live(g)) return HBW_NOOBJECT;
    // The node counters start again with each drawing or dry run, so they describe the latest one
    // only.
    GloResetDetNodeStats();
    DESetFontMaster(e, &g->fontMaster);
    e->pGraph = g;
    int16_t st = 0;
    if (drawBackground) st = DrawBackgroundLayer(e, g);
    if (drawGraph && st == 0) st = DrawGraphLayer(e, g);
    if (drawAnnotations && st == 0) st = DrawAnnotationLayer(e, g);
    std::memset(g->drawingState, 0, 4);
    return st;
}

// Runs the normal drawing in mode 1, which refills the lists and leaves the recorded screen size
// alone, because makeCurrent stores that in mode 0 only. The previous mode is restored whatever
// the status.
int16_t DryRunTheGraph(DrawEnvironment *e, Graph *g, int16_t drawGraph, int16_t drawBackground, int16_t drawAnnotations) {
    if (!hbw::live(e) || !hbw::live(g)) return HBW_NOOBJECT;
    int16_t kept = e->nDrawProcsMode;
    if (e->nPortKind != PORT_METAFILE && e->hOutDC) e->hRefDC = static_cast<gdi::HDC>(e->hOutDC);
    DESetDrawProcs(e, 1);
    int16_t st = DrawTheGraph(e, g, drawGraph, drawBackground, drawAnnotations);
    DESetDrawProcs(e, kept);
    return st;
}

// Nothing is freed here: the caller takes over the old list and gives up the new one. An index of
// -1 becomes (-1 + 3) % 3 = 2, the background list.
DetListHandle SwapDetListHandle(Graph *g, int16_t index, DetListHandle handle) {
    if (!hbw::live(g)) return nullptr;
    int slot = ((index % 3) + 3) % 3;  // a negative index names a slot too, never one before the table
    DetListHandle old = g->detList[slot].handle;
    g->detList[slot].handle = handle;
    return old;
}

int16_t Toggle4DFlag(void) { return g_flag4D = int16_t(!g_flag4D); }

}  // extern "C"

namespace hbw {
// Calls visit for each item related to the frame's label objects and tells whether a node was
// found for one of them. Object 338 is visited for 2D pies but does not count towards the answer.
// The bounds belong to a list freed right after the visits, so a visitor must copy what it keeps.
bool forEachFrameLabel(Graph *g, const std::function<void(int16_t object, const Rect &bounds)> &visit) {
    bool found = false;
    const int16_t objects[7] = {296, 302, 272, 278, 290, 260, 338};
    bool pie = Is2DPie(g->look.graphTypeIndex) != 0;
    for (int16_t o : objects) {
        if (o == 338 && !pie) continue;
        DetNodeRef ref;
        if (!GetDetNode(g, o, -3, -3, 0, &ref) || !ref.nodeOffset) continue;
        SelList *l = Select_AllocList();
        if (!l) continue;
        Select_AddRelatedItems(g, l, &ref, 0, 1, o);
        for (SelectItem *it = Select_GetFirstItem(l, nullptr); it; it = Select_GetNextItem(it)) visit(o, it->bounds);
        Select_FreeList(l);
        if (o != 338) found = true;
    }
    return found;
}
}  // namespace hbw

extern "C" {

// Starts from the frame and grows it over the visited labels. The return value only tells whether
// labels were found; with a live Graph and a non-null out, the rectangle is filled in either way.
int16_t GetSuperFrameBounds(Graph *g, DrawEnvironment *, Rect *out) {
    if (!hbw::live(g) || !out) return 0;
    const Box &f = g->look.frameRect;
    Rect r = {f.left, f.top, f.right, f.bottom};
    Rect pieBounds{};
    bool pieFound = false;
    int16_t found = hbw::forEachFrameLabel(g, [&](int16_t o, const Rect &b) {
        Rect item = b;
        if (o == 338) {
            // The first item seeds the union. Starting from the zero rectangle would pull in the
            // origin: an item from 2000 to 5000 would give 0 to 5000.
            pieBounds = pieFound ? pieBounds : item;
            xSumOfRects(&pieBounds, &pieBounds, &item);
            pieFound = true;
        } else {
            xSumOfRects(&r, &r, &item);
        }
    }) ? 1 : 0;
    // For a pie the items of object 338 replace the frame and the other labels altogether.
    if (pieFound) r = pieBounds;
    // A frame with depth reaches up and across by its depth offsets.
    if (g->look.depthMode == 1 && GraphCanDoFake3D(g)) {
        if (hbw::depthX(g) == 0) SetIMShear(g, nullptr);
        // The offset is added to the frame, not to the grown rectangle. With the frame's right
        // edge at 10000, a depth of 800 and a label reaching 10500, the result is 10800.
        r.right = std::max<int32_t>(r.right, f.right + hbw::depthX(g));
        r.top = std::max<int32_t>(r.top, f.top + hbw::depthY(g));
    }
    *out = r;
    return found;
}

}  // extern "C"
