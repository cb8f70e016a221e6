// Where a riser stands along its value axis: one data item read through the accessor and mapped by
// the value axis of an axis space, as an absolute value, on a running stack or as a share of a
// percent stack; the stack sums the walks carry; and the position, value, error-bar and data-label
// procedures the chart frame hands to its clients.
#include "data_private.h"

#include "chart2d_private.h"
#include "chartengine/hbw2d.h"

#include <algorithm>

#include <cstdio>

namespace {
using hbw::AxisRecord;
using hbw::kTiny;
using hbw::ScaleRequest;

// The record is used without a null test, so callers check pValueAxis first.
AxisRecord &valueAxis(AxisSpace *s) { return *static_cast<AxisRecord *>(s->pValueAxis); }
// A null request counts as linear, as in the scatter charts.
bool logAxis(const AxisSpace *s) {
    auto *rq = static_cast<const ScaleRequest *>(s->pValueRequest);
    return rq && rq->bLog;
}
// Gives an offset along the axis, not a plot coordinate; callers add the edge of rcPlot. On a
// logarithmic axis the value must already be a logarithm.
int16_t posOf(AxisSpace *s, double v, int16_t *loc) { return AxisPosition(s->pValueAxis, v, s->nValueLength, loc); }

// Reads the item of the current series at a group; a missing item reads 0.
bool readItem(Access *a, int16_t group, int16_t item, double *v) {
    // Sets the group alone, so the walk must have made its series current beforehand.
    double x = 0.0;
    bool ok = AccSetCurGroups(a, group) == 0 && AccQDItemAsReal(a, &x, item) == 0;
    *v = ok ? x : 0.0;
    return ok;
}

// The result is a fraction, not a percentage: 25 of a total of 200 gives 0.125. A missing or zero
// total gives 0 instead of a division by zero.
double share(double v, const double *totals, int16_t group) {
    double t = totals ? totals[group] : 0.0;
    return t == 0.0 ? 0.0 : v / t;
}

// Two axis spaces are in use when summary item 9 is set, otherwise one. This is how many entries
// the `spaces` arrays below must have.
int16_t splitCount(Access *a) {
    int16_t split = 0;
    AccSummaryItemAsInt(a, &split, 9);
    return split ? 2 : 1;
}

// Reads from the current series, so the answer depends on which one the caller has selected.
int16_t emphasisOf(Access *a) {
    int16_t e = 0;
    AccSeriesItemAsInt(a, &e, 2);
    return e;
}

// The value written by a locating step, formatted after whatever prefix the text holds already.
void appendValue(Access *a, double value, int16_t format, char *text) {
    hbw::appendFormattedValue(a, value, format, int16_t(a->curRow + a->slotRow[0]), int16_t(a->curCol + a->slotCol[0]),
                              text);
}

int16_t dtxtPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format, int16_t *box, char *text,
                int16_t flags, int16_t slotSeries, bool vertical) {
    int32_t bits = 0;
    AccGraphInfoBits(a->typeIndex, &bits);
    // An emphasised series is located by its own value even in a stacked chart, so it neither uses
    // nor changes the running sums.
    int16_t emphasis = emphasisOf(a);
    int16_t loc[2] = {0, 0};
    double value = 0.0;
    int16_t valid;
    if (emphasis) valid = GetAbsBothLoc(a, s, series, group, 0, loc, &value, flags);
    else {
        auto both = reinterpret_cast<StackLocProc>(s->pfnBothLoc);
        // The bound procedure may be a stacking one, which advances the sums at each call. Labels
        // must then be asked for once per riser, in stack order, after InitSums.
        valid = both ? both(a, s, series, group, 0, loc, &value, flags) : GetAbsBothLoc(a, s, series, group, 0, loc, &value, flags);
    }
    int16_t left = s->rcPlot[0], bottom = s->rcPlot[3];
    if (box) {
        // Bit 0x20 marks a chart type whose points are markers, and emphasis reverses the choice:
        // an emphasised series gets a bar box in such a type and a marker box in the others.
        bool marker = ((bits & 0x20) != 0) != (emphasis != 0);
        if (marker) {
            int16_t h = int16_t(GetQDRMarkerSize(a) / 2), centre = 0;
            NumWhereOrd(&s->ordSpacing, -1, group, &centre);
            int32_t x = vertical ? centre + left : loc[0] + left, y = vertical ? loc[0] + bottom : centre + bottom;
            box[0] = hbw::clampI16(x - h), box[1] = hbw::clampI16(y + h);
            box[2] = hbw::clampI16(x + h), box[3] = hbw::clampI16(y - h);
        } else {
            double lo = 0, hi = 0;
            // The bar's two sides come from the ordinal spacing, while its ends come from `loc`:
            // the far end in loc[0] and the base in loc[1].
            NumWhereOrdBar(&s->ordSpacing, slotSeries, group, s->bBarOffset, &lo, &hi);
            if (vertical) {
                int16_t top = hbw::clampI16(loc[0] + bottom), bot = hbw::clampI16(loc[1] + bottom);
                // A value below the base puts the far end under it. With the far end at 100 and
                // the base at 300 the two are exchanged, so the box keeps its top above its
                // bottom.
                if (top < bot) std::swap(top, bot);
                box[0] = hbw::clampI16(std::trunc(lo) + left), box[2] = hbw::clampI16(std::trunc(hi) + left);
                box[1] = top, box[3] = bot;
            } else {
                int16_t right = hbw::clampI16(loc[0] + left), l = hbw::clampI16(loc[1] + left);
                if (right < l) std::swap(right, l);
                box[0] = l, box[2] = right;
                box[3] = hbw::clampI16(std::trunc(lo) + bottom), box[1] = hbw::clampI16(std::trunc(hi) + bottom);
            }
        }
    }
    // The text is written even for a missing item; the returned flag is what tells the caller that
    // the riser has no valid place.
    appendValue(a, value, format, text);
    return valid;
}

// A riser's point: its value location along the value axis, its ordinal position across.
int16_t qdrPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y, bool vertical) {
    if (!a || !s) return 0;
    int16_t loc[2] = {0, 0}, ord = 0;
    double v;
    // The position is that of the item's own value, without any stack. If the item is missing,
    // loc[0] is 0, so the point lands on the plot's edge and the answer is 0.
    int16_t valid = GetAbsLoc(a, s, series, group, 0, loc, &v, 0);
    NumWhereOrd(&s->ordSpacing, series, group, &ord);
    // In a vertical chart the value is measured from the bottom edge and the ordinal position from
    // the left edge; a horizontal chart swaps the two edges.
    int16_t value = hbw::clampI16(loc[0] + (vertical ? s->rcPlot[3] : s->rcPlot[0]));
    int16_t across = hbw::clampI16(ord + (vertical ? s->rcPlot[0] : s->rcPlot[3]));
    if (x) *x = vertical ? across : value;
    if (y) *y = vertical ? value : across;
    return valid;
}

// An error bar's two ends (items 2 and 3) along the value axis at the riser's ordinal position.
int16_t errbPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x1, int16_t *y1, int16_t *x2,
                int16_t *y2, bool vertical) {
    if (!a || !s) return 0;
    int16_t lo[2] = {0, 0}, hi[2] = {0, 0}, ord = 0;
    double v;
    // Both ends are looked up before either answer is tested. A missing end sits at the plot's
    // edge in the outputs, and the result is 1 just when both are valid.
    int16_t okLow = GetAbsLoc(a, s, series, group, 2, lo, &v, 0), okHigh = GetAbsLoc(a, s, series, group, 3, hi, &v, 0);
    NumWhereOrd(&s->ordSpacing, series, group, &ord);
    int16_t valueEdge = vertical ? s->rcPlot[3] : s->rcPlot[0], ordEdge = vertical ? s->rcPlot[0] : s->rcPlot[3];
    int16_t low = hbw::clampI16(lo[0] + valueEdge), high = hbw::clampI16(hi[0] + valueEdge),
            across = hbw::clampI16(ord + ordEdge);
    if (x1) *x1 = vertical ? across : low;
    if (x2) *x2 = vertical ? across : high;
    if (y1) *y1 = vertical ? low : across;
    if (y2) *y2 = vertical ? high : across;
    return okLow && okHigh ? 1 : 0;
}

}  // namespace

extern "C" {

// Locates one item by its own value. The series parameter is unnamed because the accessor's
// current series is what gets read, and the callers must have set it.
int16_t GetAbsLoc(Access *a, AxisSpace *s, int16_t, int16_t group, int16_t item, int16_t *loc, double *value,
                  int16_t) {
    if (!a || !s || !loc || !s->pValueAxis) return 0;
    double v;
    bool exists = readItem(a, group, item, &v);
    // The caller gets the value as stored, before any logarithm, or 0 for a missing item.
    if (value) *value = v;
    loc[0] = 0;
    if (!exists) return 0;
    if (logAxis(s)) v = std::log10(v);
    return posOf(s, v, &loc[0]) == 0 ? 1 : 0;
}

int16_t GetAbsBothLoc(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t item, int16_t *loc,
                      double *value, int16_t flags) {
    int16_t valid = GetAbsLoc(a, s, series, group, item, loc, value, flags);
    // The base goes into the second element, so `loc` needs room for two. It is filled even when
    // the item is missing, which is why the pointers are tested again here.
    if (s && loc && s->pValueAxis) GetBaseLoc(s, &loc[1]);
    return valid;
}

// Adds the item to its group's running sum and locates the new top. Each call moves the stack on,
// so a walk must start from InitSums and visit each series once, in order. From a sum of 30, a
// value of 20 is placed at 50.
int16_t GetStackFarLoc(Access *a, AxisSpace *s, int16_t, int16_t group, int16_t item, int16_t *loc, double *value,
                       int16_t flags) {
    if (!a || !s || !loc || !s->pValueAxis || !s->pfSums) return 0;
    double v;
    bool exists = readItem(a, group, item, &v);
    double before = s->pfSums[group], cum = before + v;
    // With flag 4 the caller gets this item's own part, 20 in that case, otherwise the sum so far,
    // 50.
    if (value) *value = (flags & 4) ? cum - before : cum;
    s->pfSums[group] = cum;
    if (!exists) return 0;
    // The logarithm is taken of the finished sum; the sums themselves stay in plain units.
    double at = logAxis(s) ? std::log10(cum) : cum;
    return posOf(s, at, &loc[0]) == 0 ? 1 : 0;
}

int16_t GetStackBothLoc(Access *a, AxisSpace *s, int16_t, int16_t group, int16_t item, int16_t *loc, double *value,
                        int16_t flags) {
    if (!a || !s || !loc || !s->pValueAxis || !s->pfSums) return 0;
    double v;
    bool exists = readItem(a, group, item, &v);
    // The tolerance keeps a rounding error just below zero on the positive stack.
    bool positive = v >= -kTiny;
    // Without a table of negative sums the negative values lower the one stack.
    double *sum = positive || !s->pfNegSums ? &s->pfSums[group] : &s->pfNegSums[group];
    // Flag 128 leaves the stack where it stands for a positive value, so the base and the far end
    // coincide. Negative values are still added.
    double base = *sum, cum = positive && (flags & 128) ? base : base + v;
    if (value) *value = (flags & 4) ? cum - base : cum;
    *sum = cum;
    if (!exists) return 0;
    if (logAxis(s)) {
        // A sum of about zero has no usable logarithm, so the base is put at the axis minimum,
        // which is already in decades.
        base = std::fabs(base) > kTiny ? std::log10(base) : valueAxis(s).fMin;
        cum = std::log10(cum);
    }
    // The base's own status is not looked at; the answer depends on the far end alone.
    posOf(s, base, &loc[1]);
    return posOf(s, cum, &loc[0]) == 0 ? 1 : 0;
}

int16_t GetStackPerFarLoc(Access *a, AxisSpace *s, int16_t, int16_t group, int16_t item, int16_t *loc,
                          double *value, int16_t flags) {
    if (!a || !s || !loc || !s->pValueAxis || !s->pfSums) return 0;
    double v;
    bool exists = readItem(a, group, item, &v);
    // The sums hold shares here: values of 50 and 150 with a total of 200 bring the stack to 0.25
    // and then to 1.
    double part = share(v, s->pfTotals, group), cum = s->pfSums[group] + part;
    if (value) *value = (flags & 4) ? part : cum;
    // The location is worked out even for a missing item, which adds 0 and so gets the present top
    // of the stack, though the answer is 0.
    int16_t code = posOf(s, cum, &loc[0]);
    s->pfSums[group] = cum;
    return exists && code == 0 ? 1 : 0;
}

int16_t GetStackPerBothLoc(Access *a, AxisSpace *s, int16_t, int16_t group, int16_t item, int16_t *loc,
                           double *value, int16_t flags) {
    if (!a || !s || !loc || !s->pValueAxis || !s->pfSums) return 0;
    double v;
    bool exists = readItem(a, group, item, &v);
    double part, *sum;
    if (v >= -kTiny || !s->pfNegSums) {
        part = share(v, s->pfTotals, group);
        sum = &s->pfSums[group];
    } else {
        // The division cancels the signs of a negative value and a negative total, and the minus
        // restores the direction: -20 of -80 gives -0.25. The negative totals must therefore be
        // kept as negative numbers.
        part = -share(v, s->pfNegTotals, group);
        sum = &s->pfNegSums[group];
    }
    double base = *sum, cum = base + part;
    *sum = cum;
    if (value) *value = (flags & 4) ? cum - base : cum;
    posOf(s, base, &loc[1]);
    int16_t code = posOf(s, cum, &loc[0]);
    return exists && code == 0 ? 1 : 0;
}

// Puts every running sum back to its starting point and must run before each walk that stacks. The
// arrays need an entry for each group; arrays a space does not have are passed over.
int16_t InitSums(Access *a, AxisSpace **spaces) {
    if (!a || !spaces) return HBW_NOOBJECT;
    int16_t groups = AccGroupsCount(a);
    for (int16_t i = 0; i < splitCount(a); ++i) {
        AxisSpace *s = spaces[i];
        if (!s || !s->pValueAxis) continue;
        double fMin = valueAxis(s).fMin;
        // Outside base mode 1 a linear stack starts at 0. A logarithmic one starts at 10 to the
        // power of fMin, such as 100 for an fMin of 2, so that taking the logarithm later leads
        // back to the axis minimum.
        double start = s->nBaseMode == 1 ? fMin : logAxis(s) ? std::pow(10.0, fMin) : 0.0;
        for (int16_t g = 0; g < groups; ++g) {
            if (s->pfSums) s->pfSums[g] = start;
            if (s->pfNegSums) s->pfNegSums[g] = start;
        }
    }
    return 0;
}

int16_t LockSums(Access *a, AxisSpace **spaces, MEMHDL *totals, MEMHDL *negTotals, MEMHDL *sums, MEMHDL *negSums,
                 MEMHDL *riserBuffers) {
    if (!a || !spaces) return HBW_NOOBJECT;
    // Handles are plain blocks here: locking is taking their address.
    for (int16_t i = 0; i < splitCount(a); ++i) {
        AxisSpace *s = spaces[i];
        if (!s) continue;
        // A null handle leaves the pointer in the space as it was. The spaces just borrow the
        // blocks, so these must outlive the walks that use them, and this has to run before
        // InitSums.
        if (totals && totals[i]) s->pfTotals = static_cast<double *>(totals[i]);
        if (negTotals && negTotals[i]) s->pfNegTotals = static_cast<double *>(negTotals[i]);
        if (sums && sums[i]) s->pfSums = static_cast<double *>(sums[i]);
        if (negSums && negSums[i]) s->pfNegSums = static_cast<double *>(negSums[i]);
        if (riserBuffers && riserBuffers[i]) s->pSerQDR = riserBuffers[i];
    }
    return 0;
}

// There is nothing to release, and the pointers set by LockSums stay in the spaces.
int16_t UnlockSums(Access *a, MEMHDL *, MEMHDL *, MEMHDL *, MEMHDL *, MEMHDL *) { return a ? 0 : HBW_NOOBJECT; }

// Tells whether a stacked or percent chart has negative values, judged by the raw minimum in the
// requests, which must be filled in beforehand. The second value axis counts when dual axes are
// on.
int16_t IsNegStacked(Graph *g) {
    if (!hbw::live(g)) return 0;
    const hbw::LObj &L = g->look;
    if (L.subType != 1 && L.subType != 3) return 0;
    if (g->dlook.requests[hbw::REQ_Y1].fRawMin < -kTiny) return 1;
    return L.dualYAxes && g->dlook.requests[hbw::REQ_Y2].fRawMin < -kTiny ? 1 : 0;
}

AxisSpace *BindSpaceToLoc(Graph *g, AxisSpace *s) {
    if (!hbw::live(g) || !s) return s;
    bool neg = IsNegStacked(g), depth = g->look.depthMode != 0;
    StackLocProc far, both;
    switch (g->look.subType) {
    // The far-end procedures keep one sum per group, so they serve stacks without negative values.
    // With negatives, or with depth, the version that handles both ends and both signs takes over.
    case 1: far = neg || depth ? GetStackBothLoc : GetStackFarLoc, both = GetStackBothLoc; break;
    case 3: far = neg || depth ? GetStackPerBothLoc : GetStackPerFarLoc, both = GetStackPerBothLoc; break;
    default: far = depth ? GetAbsBothLoc : GetAbsLoc, both = GetAbsBothLoc; break;
    }
    // The procedures are stored untyped; whoever calls one must cast it back to StackLocProc, as
    // dtxtPos does.
    s->pfnFarLoc = reinterpret_cast<void *>(far);
    s->pfnBothLoc = reinterpret_cast<void *>(both);
    return s;
}

int16_t GetQDRPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y) {
    return qdrPos(a, s, series, group, x, y, true);
}

int16_t GetQDRPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y) {
    return qdrPos(a, s, series, group, x, y, false);
}

// Takes the location from the riser buffer instead of adding up again, so it can be asked
// repeatedly without disturbing the sums. The buffer must hold the series in question, and `group`
// must be one of its groups.
int16_t GetStackQDRPosVert(Access *, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y) {
    if (!s || !s->pSerQDR) return 0;
    int16_t ord = 0;
    NumWhereOrd(&s->ordSpacing, series, group, &ord);
    if (y) *y = hbw::clampI16(static_cast<int16_t *>(s->pSerQDR)[group] + s->rcPlot[3]);
    if (x) *x = hbw::clampI16(ord + s->rcPlot[0]);
    return 1;
}

int16_t GetStackQDRPosHorz(Access *, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y) {
    if (!s || !s->pSerQDR) return 0;
    int16_t ord = 0;
    NumWhereOrd(&s->ordSpacing, series, group, &ord);
    if (x) *x = hbw::clampI16(static_cast<int16_t *>(s->pSerQDR)[group] + s->rcPlot[0]);
    if (y) *y = hbw::clampI16(ord + s->rcPlot[3]);
    return 1;
}

int16_t GetQDRValueVert(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x, double *y) {
    if (!a || !s) return 0;
    int16_t loc[2] = {0, 0}, ord = 0;
    double v = 0.0;
    int16_t valid = GetAbsLoc(a, s, series, group, 0, loc, &v, 0);
    if (y) *y = v;
    NumWhereOrd(&s->ordSpacing, series, group, &ord);
    if (x) {
        // Turns the ordinal offset into units of the second axis: 300 of a length of 1200 on an
        // axis from 0 to 8 gives 2. A zero length gives the axis start, and without a second axis
        // the result is 0.
        auto *second = static_cast<AxisRecord *>(s->pSecondAxis);
        double start = second ? second->fStart : 0.0, end = second ? second->fEnd : 0.0;
        *x = s->nSecondLength ? start + double(ord) / s->nSecondLength * (end - start) : start;
    }
    return valid;
}

int16_t GetStackQDRValueVert(Access *a, AxisSpace *s, int16_t, int16_t group, double *x, double *y) {
    if (!s || !s->pSerQDR || !a) return 0;
    // The buffer holds the visible groups' locations first, then their values.
    const auto *values = reinterpret_cast<const double *>(static_cast<int16_t *>(s->pSerQDR) + AccGroupsCount(a));
    double v;
    // The values start right after the 16-bit locations, at byte 6 with three groups, which need
    // not suit a double. Copying the bytes avoids reading one from an unaligned address.
    std::memcpy(&v, values + group, sizeof v);
    if (y) *y = v;
    // The x value is the group's number counted from 1.
    if (x) *x = group + 1;
    return 1;
}

int16_t RADAR_GetStackQDRValue(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x, double *y) {
    return GetStackQDRValueVert(a, s, series, group, x, y);
}

int16_t GetERRBPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x1, int16_t *y1, int16_t *x2,
                       int16_t *y2) {
    return errbPos(a, s, series, group, x1, y1, x2, y2, true);
}

int16_t GetERRBPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x1, int16_t *y1, int16_t *x2,
                       int16_t *y2) {
    return errbPos(a, s, series, group, x1, y1, x2, y2, false);
}

int16_t GetDTXTPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format, int16_t *box,
                       char *text, int16_t flags, int16_t slotSeries) {
    // dtxtPos uses the accessor and the space without testing them, so this check has to come
    // first.
    return a && s && s->pValueAxis ? dtxtPos(a, s, series, group, format, box, text, flags, slotSeries, true) : int16_t(0);
}

int16_t GetDTXTPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format, int16_t *box,
                       char *text, int16_t flags, int16_t slotSeries) {
    return a && s && s->pValueAxis ? dtxtPos(a, s, series, group, format, box, text, flags, slotSeries, false) : int16_t(0);
}

// Answers 1 for chart types 17 and 24 as long as no series is emphasised. A single emphasised look
// is enough for 0, and an empty list of looks gives 1.
int16_t UseAreaSpacing(Access *a) {
    if (!a || (a->typeIndex != 17 && a->typeIndex != 24)) return 0;
    for (int32_t i = 0; i < hbw::vaCount(a->seriesLooks); ++i)
        if (hbw::vaAt<SeriesLook>(a->seriesLooks, i)->emphasis) return 0;
    return 1;
}

}  // extern "C"
