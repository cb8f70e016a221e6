// The chart frame of the rectangular charts: splits the plot into one or two axis spaces (a second
// value axis beside the first, or a bipolar plot cut in two halves), computes the scales, draws the
// value and ordinal axes, runs the riser passes of a chart's procedure table (by emphasis type, with
// shadows first), then the curves read back from the riser buffers, the data labels and the legend.
#include "data_private.h"

#include "chart2d_private.h"

#include <algorithm>

namespace {
using hbw::AxisRecord;
using hbw::ScaleRequest;

// The curve family answers "not supported" until it is built: for the frame that means nothing to draw.
int16_t optional(int16_t st) { return st == HBW_NOTSUPPORTED ? int16_t(0) : st; }

int16_t splitCount(Access *a) {
    int16_t split = 0;
    AccSummaryItemAsInt(a, &split, 9);
    return split ? 2 : 1;
}

AxisSpace *spaceOfSeries(Access *a, AxisSpace **spaces) {
    int16_t onY2 = 0;
    AccSeriesItemAsInt(a, &onY2, 1);
    return spaces[onY2 && spaces[1] ? 1 : 0];
}

bool shadows(Graph *g) { return g->look.group204[0] && !g->look.depthMode; }

int16_t doPass(DrawEnvironment *e, Graph *g, AxisSpace **spaces, Access *a, int16_t orientation,
               const RiserProcSet &set, int16_t filter, bool stacked) {
    if (stacked) InitSums(a, spaces);
    RiserWork work{};
    int16_t st = 0, S = AccSeriesCount(a), G = AccGroupsCount(a), Sabs = AccSeriesCountAbs(a);
    for (int16_t i = 0; i < splitCount(a) && st == 0; ++i)
        if (set.spaceInit) st = set.spaceInit(g, e, &work, spaces[i], orientation, Sabs, G);
    AxisSpace *last = nullptr;
    int16_t ordinal = 0, s = 0;
    for (; s < S && st == 0; ++s) {
        AccSetCurSeries(a, s);
        work.absSeries = AccSeriesCon2Abs(a, s);
        if (!SeriesInPass(a, filter)) continue;
        AxisSpace *space = spaceOfSeries(a, spaces);
        last = space;
        auto far = reinterpret_cast<StackLocProc>(space->pfnFarLoc);
        // The depth boxes are placed by the series' slot among those drawn in this pass.
        bool bySlot = !stacked && (set.riser == GetDepthQDRPosVert || set.riser == GetDepthQDRPosHorz);
        for (int16_t gr = 0; gr < G && st == 0; ++gr) {
            double value = 0.0;
            work.valid = far ? far(a, space, s, gr, 0, work.loc, &value, hbw::dataLabelFlags(g)) : 0;
            if (set.riser) st = set.riser(g, e, &work, space, orientation, bySlot ? ordinal : s, gr);
        }
        if (set.seriesDone) st = set.seriesDone(g, e, &work, a, space, orientation, s, G, stacked ? s : ordinal);
        ++ordinal;
    }
    if (set.passDone)
        st = set.passDone(g, e, &work, a, last ? last : spaces[0], orientation, S, G, stacked ? s : ordinal);
    return st;
}

// The emphasis passes: shadows of a kind first, areas, bars and lines in the table's order.
int16_t runPasses(DrawEnvironment *e, Graph *g, AxisSpace **spaces, Access *a, const RiserProcTable *t,
                  int16_t orientation, bool stacked) {
    int16_t st = 0;
    if (hbw::anyEmphasis(g)) {
        for (int j = 0; j < 3 && st == 0; ++j) {
            int16_t k = t->passOrder[j];
            if (k < 0 || k > 2) continue;
            if (shadows(g)) st = doPass(e, g, spaces, a, orientation, t->sets[k + 3], k, stacked);
            if (st == 0) st = doPass(e, g, spaces, a, orientation, t->sets[k], k, stacked);
        }
        return st;
    }
    if (shadows(g)) st = doPass(e, g, spaces, a, orientation, t->sets[3], -1, stacked);
    if (st == 0) st = doPass(e, g, spaces, a, orientation, t->sets[0], -1, stacked);
    return st;
}

// Reads the stacked risers back into the buffers the curve family draws from.
int16_t stackedCurves(Graph *g, Access *a, AxisSpace **spaces) {
    InitSums(a, spaces);
    int16_t S = AccSeriesCount(a), G = AccGroupsCount(a);
    for (int16_t s = 0; s < S; ++s) {
        AccSetCurSeries(a, s);
        AxisSpace *space = spaceOfSeries(a, spaces);
        if (!space->pSerQDR) continue;
        int16_t e = 0;
        AccSeriesItemAsInt(a, &e, 2);
        auto *locs = static_cast<int16_t *>(space->pSerQDR);
        auto *values = reinterpret_cast<uint8_t *>(locs + G);
        auto far = e ? GetAbsLoc : reinterpret_cast<StackLocProc>(space->pfnFarLoc);
        for (int16_t gr = 0; gr < G; ++gr) {
            int16_t loc[2] = {locs[gr], 0};
            double v = 0.0;
            if (far) far(a, space, s, gr, 0, loc, &v, hbw::dataLabelFlags(g));
            locs[gr] = loc[0];
            std::memcpy(values + size_t(gr) * 8, &v, 8);
        }
        // The curves of a stacked series (mean, deviation, fits) come with the curve family.
    }
    return 0;
}

int16_t drawStackedRisers(DrawEnvironment *e, Graph *g, AxisSpace **spaces, Access *a, const RiserProcTable *t,
                          int16_t orientation) {
    int16_t st = runPasses(e, g, spaces, a, t, orientation, true);
    // Labels are drawn even after a failed pass: they show what the data is.
    if (hbw::dataLabelFlags(g) & 64) DoGroupDataLabels(g, e, a, t->dtxtPosProc, spaces, 1);
    InitSums(a, spaces);
    DoDataLabels(g, e, a, t->dtxtPosProc, spaces, 1);
    InitSums(a, spaces);
    if (st) return st;
    st = stackedCurves(g, a, spaces);
    if (st == 0) st = optional(DoUserLines(g, e, a, spaces, orientation));
    return st;
}

int16_t drawPlainRisers(DrawEnvironment *e, Graph *g, AxisSpace **spaces, Access *a, const RiserProcTable *t,
                        int16_t orientation) {
    int16_t st = runPasses(e, g, spaces, a, t, orientation, false);
    if (st == 0)
        st = optional(DoSeriesLines(g, e, a, reinterpret_cast<void *>(orientation == 1 ? GetQDRPosVert : GetQDRPosHorz),
                                    spaces, orientation));
    if (st == 0) st = optional(DoLinRLines(g, e, a, reinterpret_cast<void *>(GetQDRValueVert), spaces, orientation));
    if (st == 0) st = DoDataLabels(g, e, a, t->dtxtPosProc, spaces, 1);
    if (hbw::dataLabelFlags(g) & 64) {
        if (st) return st;
        st = DoGroupDataLabels(g, e, a, t->dtxtPosProc, spaces, 1);
    }
    if (st) return st;
    return optional(DoUserLines(g, e, a, spaces, orientation));
}

}  // namespace

extern "C" {

int16_t SeriesInPass(Access *a, int16_t filter) {
    if (filter == -1) return 1;
    int16_t e = 0;
    AccSeriesItemAsInt(a, &e, 2);
    return e == filter ? 1 : 0;
}

int16_t DrawSplitFrame(DrawEnvironment *e, Graph *g, AxisSpace *tmpl, Access *a, RiserProcTable *table,
                       int16_t orientation) {
    if (!hbw::live(g) || !hbw::live(e) || !tmpl || !a || !table) return HBW_NOOBJECT;
    hbw::LObj &L = g->look;
    ScaleRequest *rq1 = &g->dlook.requests[hbw::REQ_Y1], *rq2 = &g->dlook.requests[hbw::REQ_Y2];
    if (L.subType == 3 && rq1->bLog) return 516;
    AxisSpace A = *tmpl, B = *tmpl;
    AxisSpace *spaces[2] = {&A, &B};
    int16_t S = AccSeriesCount(a), G = AccGroupsCount(a);
    int16_t v = orientation == 1 ? 1 : 0, r = int16_t(1 - v);
    AxisRecord *Y1 = &L.axes[hbw::AXIS_Y1], *Y2 = &L.axes[hbw::AXIS_Y2], *O = &L.axes[hbw::AXIS_O];
    const int16_t *plot = tmpl->rcPlot;
    int16_t ordLength;
    if (v) {
        ordLength = int16_t(plot[2] - plot[0]);
        if (L.bipolar) {
            int16_t middle = int16_t((plot[1] + plot[3]) / 2);
            A.rcPlot[3] = middle;
            B.rcPlot[1] = middle;
        }
        A.nValueLength = int16_t(A.rcPlot[1] - A.rcPlot[3]);
        B.nValueLength = int16_t(B.rcPlot[1] - B.rcPlot[3]);
        BindDTXTPlace(Y1, O, &A);
        BindDTXTPlace(Y2, O, &B);
    } else {
        ordLength = int16_t(plot[1] - plot[3]);
        if (L.bipolar) {
            int16_t middle = int16_t((plot[0] + plot[2]) / 2);
            A.rcPlot[0] = middle;
            B.rcPlot[2] = middle;
        }
        A.nValueLength = int16_t(A.rcPlot[2] - A.rcPlot[0]);
        B.nValueLength = int16_t(B.rcPlot[2] - B.rcPlot[0]);
        BindDTXTPlace(O, Y1, &A);
        BindDTXTPlace(O, Y2, &B);
    }
    A.nSecondLength = B.nSecondLength = ordLength;
    int16_t stacked = L.subType == 1 || L.subType == 3;
    if (UseAreaSpacing(a)) {
        SetAreaOrdSpacing(0, &A.ordSpacing, S, G, 0, ordLength, r);
    } else {
        int16_t plain = S;
        for (int16_t i = 0; i < S; ++i)
            if (SeriesLook *l = hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, i); l && l->emphasis) --plain;
        SetOrdSpacing(g, &A.ordSpacing, plain > 0 ? plain : 1, G, ordLength, r);
    }
    B.ordSpacing = A.ordSpacing;
    int16_t st = 0;
    // The divider between the halves of a bipolar chart; the frame with depth draws its own.
    if (L.bipolar && g->plain2D[114] && !L.depthMode) {
        if (v) ImageFrameLine(e, &L.lineInst[2], A.rcPlot[3], plot[0], plot[2], v, 261, 0, 0);
        else ImageFrameLine(e, &L.lineInst[2], A.rcPlot[0], plot[3], plot[1], v, 261, 0, 0);
    }
    // The axis family takes its boxes low end first: left, bottom, right, top.
    auto lowFirst = [](const int16_t *r, int16_t *out) {
        out[0] = r[0], out[1] = r[3], out[2] = r[2], out[3] = r[1];
        return out;
    };
    // With the depth look the frame with depth draws every axis once the scales are made.
    bool depth = L.depthMode != 0;
    auto numAxis = [&](AxisRecord *axis, ScaleRequest *rq, AxisSpace &space) -> int16_t {
        int16_t box[4];
        return depth ? 0 : DoNumAxis(a, e, g, axis, rq, lowFirst(space.rcPlot, box), 0, v);
    };
    if (L.dualYAxes && L.bipolar) {
        B.pValueAxis = Y2, B.pValueRequest = rq2;
        BindSpaceToLoc(g, &A), BindSpaceToLoc(g, &B);
        SetRawRange(Y1, rq1, stacked), SetRawRange(Y2, rq2, stacked);
        st = InitOrdAxis(O, A.ordSpacing.nKind, G, r);
        if (!st) st = InitNumAxis(Y1, rq1, stacked, 1, 0);
        if (!st) st = InitNumAxis(Y2, rq2, stacked, 1, 0);
        if (!st) st = numAxis(Y1, rq1, A);
        if (!st) st = numAxis(Y2, rq2, B);
    } else if (L.dualYAxes) {
        if (L.subType == 1) B.bBarOffset = 1;  // the second axis's stacks stand in the second slot
        B.pValueAxis = Y2, B.pValueRequest = rq2;
        BindSpaceToLoc(g, &A), BindSpaceToLoc(g, &B);
        SetRawRange(Y1, rq1, stacked), SetRawRange(Y2, rq2, stacked);
        st = InitOrdAxis(O, A.ordSpacing.nKind, G, r);
        if (!st) st = InitNumAxis(Y1, rq1, stacked, 0, 0);
        if (!st) st = InitNumAxis(Y2, rq2, stacked, 0, 0);
        if (!st) st = numAxis(Y1, rq1, A);
        if (!st) st = numAxis(Y2, rq2, A);
    } else if (L.bipolar) {
        // Both halves share one scale, made from the first request's settings over both ranges.
        B.pValueAxis = Y2, B.pValueRequest = rq1;
        SetRawRangeSplit(Y1, rq1, rq2, stacked), SetRawRangeSplit(Y2, rq1, rq2, stacked);
        st = InitOrdAxis(O, A.ordSpacing.nKind, G, r);
        if (!st) st = InitNumAxis(Y1, rq1, stacked, 1, 0);
        if (!st) st = InitNumAxis(Y2, rq1, stacked, 1, 0);
        if (!st) st = numAxis(Y1, rq1, A);
        if (!st) st = numAxis(Y2, rq2, B);
        BindSpaceToLoc(g, &A), BindSpaceToLoc(g, &B);
    } else {
        BindSpaceToLoc(g, &A);
        SetRawRange(Y1, rq1, stacked);
        st = InitOrdAxis(O, A.ordSpacing.nKind, G, r);
        if (!st) st = InitNumAxis(Y1, rq1, stacked, 0, 0);
        if (!st) st = numAxis(Y1, rq1, A);
    }
    if (st) return st;
    int16_t ordBox[4];
    st = depth ? ImageFrameCube(g, e, a, spaces, orientation) : DoOrdAxis(e, g, a, O, lowFirst(plot, ordBox), 0, r, 0);
    if (st) return st;
    LockSums(a, spaces, g->groupSums[2], g->groupSums[3], g->groupSums[0], g->groupSums[1], g->riserBuffers);
    st = stacked ? drawStackedRisers(e, g, spaces, a, table, orientation)
                 : drawPlainRisers(e, g, spaces, a, table, orientation);
    UnlockSums(a, g->groupSums[2], g->groupSums[3], g->groupSums[0], g->groupSums[1], g->riserBuffers);
    return st ? st : DoColorLegend(e, g, a, 1);
}

void InitSpaceTemplate(Graph *g, AxisSpace *s, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (!hbw::live(g) || !s) return;
    std::memset(s, 0, sizeof *s);
    s->nBaseMode = hbw::baseAtMinimum(g);
    s->nSubType = g->look.subType;
    s->rcPlot[0] = x1, s->rcPlot[1] = y1, s->rcPlot[2] = x2, s->rcPlot[3] = y2;
    s->pValueAxis = &g->look.axes[hbw::AXIS_Y1];
    s->pValueRequest = &g->dlook.requests[hbw::REQ_Y1];
    s->pSecondAxis = &g->look.axes[hbw::AXIS_O];
}

}  // extern "C"

namespace hbw {
bool anyEmphasis(Graph *g) {
    for (int32_t i = 0; i < GetGraphTableCount(g, 5); ++i)
        if (SeriesLook *l = hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, i); l && l->emphasis) return true;
    return false;
}
}  // namespace hbw
