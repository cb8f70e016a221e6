// Data limits: the lowest and highest value each numeric axis must show, found by one finder per kind
// of chart, widened by user lines and fitted curves, and the group sums and totals that stacked and
// percent charts draw from.
#include "data_private.h"

#include "chartengine/hbwchart.h"

#include <algorithm>
#include <cfloat>
#include <vector>

namespace {
using hbw::ScaleRequest;

// Fills the raw minimum and maximum of the axis requests in g->dlook.requests, and the per-group
// tables in g->groupSums, whose first index is one of these constants. FindLimits picks a finder
// by chart class, type and subtype, or keeps limits that are still valid, and then lets user lines
// and curves widen the result. The finders share one pattern: they set the current series, then
// the current group, on the Access and read items of that position, skipping what answers with a
// nonzero status. This position is state in the Access, so the series must be set before its items
// are read. GetGroupTable lends out the tables, which the next stacked or percent run replaces and
// DestroyLimits frees.
enum { T_SUMS = 0, T_NEGSUMS, T_TOTALS, T_NEGTOTALS };

ScaleRequest *req(Graph *g, int r) { return &g->dlook.requests[r]; }

void resetReq(ScaleRequest *r) { SetBounds(&r->fRawMin, &r->fRawMax, 0); }

void update(ScaleRequest *r, double v) {
    // A number that differs from itself is NaN, so a limit that is NaN gives way to the value. A
    // NaN value fails the plain comparison and leaves a proper limit unchanged.
    if (v < r->fRawMin || !(r->fRawMin == r->fRawMin)) r->fRawMin = v;
    if (v > r->fRawMax || !(r->fRawMax == r->fRawMax)) r->fRawMax = v;
}

// Gives the highest value axis in use, 0 for Y1 alone or 1 with Y2, as the upper bound of the axis
// loops.
int16_t lastValueAxis(Access *a) {
    int16_t dual = 0;
    AccSummaryItemAsInt(a, &dual, 9);
    return dual ? 1 : 0;
}

// The request a value of this item belongs to: numeric axis 1 X, 2 Y1 or Y2 by the series, 3 Z.
ScaleRequest *requestOf(Graph *g, Access *a, int16_t slot) {
    // Stays 0 if the accessor gives no axis; the result is then null and the caller skips the
    // item.
    int16_t axis = 0;
    AccQDItemAsNumAxis(a, &axis, slot);
    if (axis == 1) return req(g, hbw::REQ_X);
    if (axis == 3) return req(g, hbw::REQ_Z);
    if (axis == 2) {
        int16_t onY2 = 0;
        // Asks about the current series, so this must run after AccSetCurSeries.
        AccSeriesItemAsInt(a, &onY2, 1);
        return req(g, onY2 ? hbw::REQ_Y2 : hbw::REQ_Y1);
    }
    return nullptr;
}

// The 3-D suppression of a riser: whether the value is left out of the limits.
bool suppressed(Graph *g, Access *a, int16_t s, int16_t gr, int16_t keepAbove) {
    if (g->look.engineClass != 3) return false;
    int16_t on = 0;
    // A value counts as suppressed only when both attribute calls answer 1; in other cases it
    // stays in the limits.
    if (Get3DAttr(g, -3, -3, 9999, 339, &on) != 1 || !on) return false;
    // The request record answers with its percentage in word 3.
    int16_t rec[9] = {};
    if (Get3DAttr(g, AccSeriesCon2Abs(a, s), AccGroupsCon2Abs(a, gr), 9999, 340, rec) != 1) return false;
    // With keepAbove at 99, a percentage of 99 or less drops the value and 100 keeps it.
    return rec[3] <= keepAbove;
}

// Frees all four kinds of table for one axis. The handles are cleared so that GetGroupTable
// reports them as absent and a second call has nothing to free.
void freeTables(Graph *g, int axis) {
    for (auto &kind : g->groupSums) {
        if (kind[axis]) _FreeHandle(kind[axis], __FILE__, __LINE__);
        kind[axis] = nullptr;
    }
}

double *allocTable(MEMHDL &h, int16_t n) {
    if (h) _FreeHandle(h, __FILE__, __LINE__);
    // At least one entry is allocated, so that a null result means failure even for a chart
    // without groups. The table must start at zero because the finders add into it.
    h = _AllocHandleClear(MEMSIZE(std::max<int16_t>(n, 1)) * 8, __FILE__, __LINE__);
    return static_cast<double *>(h);
}

// Reads up to five items of each series and group and sends each to the request of its own axis.
// In layered mode the limits follow the running height of the stacked layers instead of the single
// values.
int16_t walkScat(Graph *g, Access *a, bool layered) {
    for (int r = 0; r < 4; ++r) resetReq(req(g, r));
    // A layer count of 0 is taken as 1, so the data is still read once.
    int16_t layers = layered ? std::max<int16_t>(g->layerCount, 1) : 1;
    for (int16_t s = 0; s < AccSeriesCount(a); ++s) {
        if (AccSetCurSeries(a, s)) continue;
        for (int16_t gr = 0; gr < AccGroupsCount(a); ++gr) {
            if (AccSetCurGroups(a, gr)) continue;
            if (suppressed(g, a, s, gr, layered ? 99 : 99)) continue;
            for (int16_t k = 0; k < 5; ++k) {
                int16_t avail = 0;
                AccQDItemAsAvailable(a, &avail, k);
                ScaleRequest *r = avail ? requestOf(g, a, k) : nullptr;
                if (!r) continue;
                double sum = 0.0;
                for (int16_t layer = 0; layer < layers; ++layer) {
                    if (layered) {
                        a->layer = layer;
                        // The riser matrix reads the layers as the host's pages: the limits read the same.
                        if (AccSetCurPage(a, layer)) continue;
                    }
                    double v;
                    if (AccQDItemAsReal(a, &v, k)) continue;
                    if (layered) {
                        // Negative layers add no height: layers of 3, -2 and 4 update the limits
                        // with 3, 3 and 7. The sum starts again for each item.
                        if (v > 0) sum += v;
                        update(r, sum);
                    } else {
                        update(r, v);
                    }
                }
                // The page stays set in the accessor, so it goes back to the first one before the
                // next item or group is looked up.
                if (layered) AccSetCurPage(a, 0), a->curEntry = 0, a->layer = 0;
            }
        }
    }
    return 0;
}

}  // namespace

extern "C" {

void SetBounds(double *min, double *max, int16_t zero) {
    if (min) *min = zero ? 0.0 : DBL_MAX;
    if (max) *max = zero ? 0.0 : DBL_MIN;
}

int16_t DataLimScat(Graph *g, Access *a) { return hbw::live(g) && a ? walkScat(g, a, false) : int16_t(HBW_NOOBJECT); }
int16_t DataLimScat4D(Graph *g, Access *a) { return hbw::live(g) && a ? walkScat(g, a, true) : int16_t(HBW_NOOBJECT); }

// Item 0 is the start of a bar and item 1 its duration. Both are needed, so a group that lacks
// either is left out.
int16_t DataLimGantt(Graph *g, Access *a) {
    if (!hbw::live(g) || !a) return HBW_NOOBJECT;
    for (int r = 0; r < 4; ++r) resetReq(req(g, r));
    for (int16_t s = 0; s < AccSeriesCount(a); ++s) {
        if (AccSetCurSeries(a, s)) continue;
        int16_t onY2 = 0;
        AccSeriesItemAsInt(a, &onY2, 1);
        ScaleRequest *r = req(g, onY2 ? hbw::REQ_Y2 : hbw::REQ_Y1);
        for (int16_t gr = 0; gr < AccGroupsCount(a); ++gr) {
            double start, dur;
            if (AccSetCurGroups(a, gr) || AccQDItemAsReal(a, &start, 0) || AccQDItemAsReal(a, &dur, 1)) continue;
            if (start < r->fRawMin || !(r->fRawMin == r->fRawMin)) r->fRawMin = start;
            // The far end of the bar sets the maximum: start 10 with duration 5 reaches 15, while
            // the minimum is 10.
            if (start + dur > r->fRawMax || !(r->fRawMax == r->fRawMax)) r->fRawMax = start + dur;
        }
    }
    return 0;
}

// Takes item 0 of each readable position as it stands, without stacking. Only the Y1 and Y2
// requests are reset; X and Z keep their values.
int16_t DataLimAbsoluteY(Graph *g, Access *a) {
    if (!hbw::live(g) || !a) return HBW_NOOBJECT;
    resetReq(req(g, hbw::REQ_Y1));
    resetReq(req(g, hbw::REQ_Y2));
    for (int16_t s = 0; s < AccSeriesCount(a); ++s) {
        if (AccSetCurSeries(a, s)) continue;
        int16_t onY2 = 0;
        AccSeriesItemAsInt(a, &onY2, 1);
        for (int16_t gr = 0; gr < AccGroupsCount(a); ++gr) {
            double v;
            if (AccSetCurGroups(a, gr) || AccQDItemAsReal(a, &v, 0)) continue;
            update(req(g, onY2 ? hbw::REQ_Y2 : hbw::REQ_Y1), v);
        }
    }
    return 0;
}

// Positive and negative values stack apart, and so do the three emphasis groups, giving up to six
// sums per group on each axis. Only the sums for emphasis 0 go to the graph's tables; the others
// serve the limits alone and end with the call.
int16_t DataLimStackedY(Graph *g, Access *a, int16_t recompute) {
    if (!hbw::live(g) || !a) return HBW_NOOBJECT;
    int16_t last = lastValueAxis(a), G = AccGroupsCount(a);
    std::vector<double> work[2][4];  // emphasis sums and negative sums, other-emphasis sums and negative sums
    for (int axis = 0; axis <= last; ++axis) {
        if (!allocTable(g->groupSums[T_SUMS][axis], G) || !allocTable(g->groupSums[T_NEGSUMS][axis], G)) {
            freeTables(g, axis);
            return HBW_NOMEMORY;
        }
        for (auto &w : work[axis]) w.assign(size_t(std::max<int16_t>(G, 1)), 0.0);
    }
    g->groupTableCount = G;
    if (!recompute) return 0;
    resetReq(req(g, hbw::REQ_Y1));
    resetReq(req(g, hbw::REQ_Y2));
    for (int16_t s = 0; s < AccSeriesCount(a); ++s) {
        if (AccSetCurSeries(a, s)) continue;
        int16_t onY2 = 0, emphasis = 0;
        AccSeriesItemAsInt(a, &onY2, 1);
        AccSeriesItemAsInt(a, &emphasis, 2);
        // A series marked for Y2 is counted on Y1 when the chart has no second value axis, because
        // no Y2 table exists then.
        int axis = onY2 && last >= 1 ? 1 : 0;
        auto *sums = static_cast<double *>(g->groupSums[T_SUMS][axis]);
        auto *neg = static_cast<double *>(g->groupSums[T_NEGSUMS][axis]);
        for (int16_t gr = 0; gr < G; ++gr) {
            double v;
            if (AccSetCurGroups(a, gr) || AccQDItemAsReal(a, &v, 0)) continue;
            bool positive = v >= 0;
            // Values 5, -2 and 3 in one group give a positive sum of 8 and a negative sum of -2,
            // not a net 6.
            if (emphasis == 0) (positive ? sums : neg)[gr] += v;
            else if (emphasis == 1) work[axis][positive ? 2 : 3][size_t(gr)] += v;
            else work[axis][positive ? 0 : 1][size_t(gr)] += v;
        }
    }
    for (int axis = 0; axis <= last; ++axis) {
        ScaleRequest *r = req(g, axis ? hbw::REQ_Y2 : hbw::REQ_Y1);
        auto *sums = static_cast<double *>(g->groupSums[T_SUMS][axis]);
        auto *neg = static_cast<double *>(g->groupSums[T_NEGSUMS][axis]);
        for (int16_t gr = 0; gr < G; ++gr) {
            // The tallest of the three stacks sets the top: sums of 8, 3 and 5 give 8.
            double hi = std::max({sums[gr], work[axis][0][size_t(gr)], work[axis][2][size_t(gr)]});
            // The negative sums start at zero, so this is at most 0 and the minimum of a chart
            // with groups cannot lie above zero.
            double lo = std::min({neg[gr], work[axis][1][size_t(gr)], work[axis][3][size_t(gr)]});
            if (hi > r->fRawMax) r->fRawMax = hi;
            if (lo < r->fRawMin) r->fRawMin = lo;
        }
    }
    return 0;
}

// Adds up each group's positive and negative totals, the base for percentages. The limits are
// fractions, with 1.0 as the whole.
int16_t DataLimPercentY(Graph *g, Access *a, int16_t recompute) {
    if (!hbw::live(g) || !a) return HBW_NOOBJECT;
    int16_t last = lastValueAxis(a), G = AccGroupsCount(a);
    for (int axis = 0; axis <= last; ++axis)
        for (int kind = 0; kind < 4; ++kind)
            if (!allocTable(g->groupSums[kind][axis], G)) {
                freeTables(g, axis);
                return HBW_NOMEMORY;
            }
    g->groupTableCount = G;
    bool negative = false;
    for (int16_t s = 0; s < AccSeriesCount(a); ++s) {
        if (AccSetCurSeries(a, s)) continue;
        int16_t onY2 = 0;
        AccSeriesItemAsInt(a, &onY2, 1);
        int axis = onY2 && last >= 1 ? 1 : 0;
        auto *tot = static_cast<double *>(g->groupSums[T_TOTALS][axis]);
        auto *neg = static_cast<double *>(g->groupSums[T_NEGTOTALS][axis]);
        for (int16_t gr = 0; gr < G; ++gr) {
            double v;
            if (AccSetCurGroups(a, gr) || AccQDItemAsReal(a, &v, 0)) continue;
            // Values 30, 10 and -20 give totals of 40 and -20; the negative total keeps its sign.
            if (v >= 0) tot[gr] += v;
            else neg[gr] += v, negative = true;
        }
    }
    // Only the limits depend on recompute. The totals above are added up on every call, since the
    // tables have just been replaced by zeroed ones.
    if (recompute)
        for (int r : {hbw::REQ_Y1, hbw::REQ_Y2}) {
            // One negative value on either axis opens the range to -1 for both, so Y1 and Y2 keep
            // the same scale.
            req(g, r)->fRawMin = negative ? -1.0 : 0.0;
            req(g, r)->fRawMax = 1.0;
        }
    return 0;
}

// Returns the status of the finder. User lines and curves are applied after it in every case, also
// when the limits were still valid; as they only widen, applying them again changes nothing.
int16_t FindLimits(Graph *g, Access *a) {
    if (!hbw::live(g) || !a) return HBW_NOOBJECT;
    const hbw::LObj &L = g->look;
    int16_t t = L.graphTypeIndex;
    bool stackable = t == 17 || t == 18 || t == 24 || t == 25 || t == 31 || t == 35 || t == 41 || t == 46;
    int16_t st = 0;
    // Valid limits are kept, and just the group tables of stackable charts are set up anew.
    if (RawLimitsValid(g, a)) {
        if (L.engineClass == 2 && stackable) {
            if (L.subType == 3) st = DataLimPercentY(g, a, 0);
            else if (L.subType == 1) st = DataLimStackedY(g, a, 0);
        }
    } else {
        // Requests that the chosen finder does not touch, and chart types without a finder, end up
        // with 0 to 0.
        for (auto &r : g->dlook.requests) r.fRawMin = r.fRawMax = 0.0;
        if (L.engineClass == 2) {
            if (stackable && L.subType == 1) st = DataLimStackedY(g, a, 1);
            else if (stackable && L.subType == 3) st = DataLimPercentY(g, a, 1);
            else if (t == 23) st = DataLimGantt(g, a);
            else if (t != 36 && t != 38 && t != 39 && t != 44) st = DataLimScat(g, a);
        } else if (L.engineClass == 3) {
            // With more than one layer the limits have to cover the summed layers, not just single
            // values.
            st = g->layerCount > 1 ? DataLimScat4D(g, a) : DataLimScat(g, a);
        }
    }
    // User lines and fitted curves widen the limits.
    const int lineReq[4] = {hbw::REQ_Y1, hbw::REQ_Y2, hbw::REQ_X, hbw::REQ_Z};
    for (auto &line : g->userLines) {
        double v;
        int16_t show, axis;
        // The line record is read as raw bytes; memcpy avoids any demand on the alignment of the
        // double.
        std::memcpy(&v, line + 24, 8);
        std::memcpy(&show, line + 32, 2);
        std::memcpy(&axis, line + 34, 2);
        // The axis is checked before it is used as an index into lineReq. A hidden line has no
        // influence on the limits.
        if (!show || axis < 0 || axis > 3) continue;
        ScaleRequest *r = req(g, lineReq[axis]);
        // A line can widen the range but not narrow it: limits of 0 to 50 with a line at 60 become
        // 0 to 60.
        if (v < r->fRawMin) r->fRawMin = v;
        if (v > r->fRawMax) r->fRawMax = v;
    }
    if (g->preCalcCurves) {
        // Fitted curves affect the Y1 limits only.
        ScaleRequest *r = req(g, hbw::REQ_Y1);
        if (g->curveLow < r->fRawMin) r->fRawMin = g->curveLow;
        if (g->curveHigh > r->fRawMax) r->fRawMax = g->curveHigh;
    }
    return st;
}

// Frees the group tables of both axes, whether one or two were in use. The limits in the requests
// stay as they are.
int16_t DestroyLimits(Graph *g, Access *) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    for (int axis = 0; axis < 2; ++axis) freeTables(g, axis);
    g->groupTableCount = 0;
    return 0;
}

// Kind follows the order of the table constants, and axis is 0 for Y1 or 1 for Y2. The caller must
// not free the table.
const double *GetGroupTable(Graph *g, int16_t kind, int16_t axis, int32_t *count) {
    // Set first, so that each null result comes with a count of 0.
    if (count) *count = 0;
    if (!hbw::live(g) || kind < 0 || kind > 3 || axis < 0 || axis > 1 || !g->groupSums[kind][axis]) return nullptr;
    if (count) *count = g->groupTableCount;
    return static_cast<const double *>(g->groupSums[kind][axis]);
}

}  // extern "C"
