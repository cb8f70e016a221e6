// Cumulative walks: the values of a run of series in one group with their running total, turned into
// positions or angles, read through the accessor or from a caller's table; and group and series sums.
#include "data_private.h"

#include <algorithm>

namespace {

// Value of series s in the walked group: the table's (s x visible groups + group) or the accessor's slot 0.
double readValue(Access *a, const StdcWalk *w, int16_t s, const double *values) {
    double v = 0.0;
    if (values) {
        // The table's stride is the visible group count. Without an accessor it is 1, so group 2
        // of series 3 is entry 5.
        int32_t groups = a ? AccGroupsCount(a) : 1;
        v = values[int32_t(s) * groups + w->group];
    } else if (a && AccSetCurSeries(a, s) == 0 && AccSetCurGroups(a, w->group) == 0) {
        if (AccQDItemAsReal(a, &v, 0)) v = 0.0;
    }
    return v;
}

}  // namespace

extern "C" {

// Runs over the series once to get the total and the scales before any step. Negative values count
// as 0. Data limits of 0 and 0 mean none were given, so they are taken from the values. The table
// is not kept in the walk, so each later step needs the same one passed again.
int16_t StdcInit(Access *a, StdcWalk *w, int16_t cumulative, int16_t group, int16_t firstSeries, int16_t endSeries,
                 double dataLow, double dataHigh, double posLow, double posHigh, const double *values) {
    if (!w) return HBW_NOOBJECT;
    *w = StdcWalk{};
    w->access = a;
    w->group = group;
    w->cumulative = cumulative;
    w->firstSeries = firstSeries;
    w->endSeries = endSeries;
    w->curSeries = firstSeries;
    bool given = dataLow != 0.0 || dataHigh != 0.0;
    if (given) w->dataLow = dataLow, w->dataHigh = dataHigh;
    if (a && !values) AccSetCurGroups(a, group);
    for (int16_t s = firstSeries; s < endSeries; ++s) {
        double v = std::max(readValue(a, w, s, values), 0.0);
        w->total += v;
        if (!given) {
            if (v < w->dataLow) w->dataLow = v;
            if (v > w->dataHigh) w->dataHigh = v;
        }
    }
    // Here the total stands for the full span: values 1 and 3 over positions 0 to 360 give a scale
    // of 90, placing 3 at 270.
    if (!cumulative) w->dataHigh = w->total;
    // With no positions given the data limits serve, which makes the scale 1.
    if (posLow == 0.0 && posHigh == 0.0) posLow = w->dataLow, posHigh = w->dataHigh;
    w->posLow = posLow;
    w->posHigh = posHigh;
    double range = w->dataHigh - w->dataLow;
    w->scale = range != 0.0 ? (posHigh - posLow) / range : 1.0;
    w->sumScale = w->total != 0.0 ? (posHigh - posLow) / w->total : 0.0;
    return 0;
}

// Rewinds the steps but keeps total, limits and scales, so a second pass needs no StdcInit.
int16_t StdcReset(StdcWalk *w) {
    if (!w) return HBW_NOOBJECT;
    w->current = w->sum = 0.0;
    w->curSeries = w->firstSeries;
    return 0;
}

// A cumulative walk yields the share of the total reached so far, not a position: values 1 and 3
// give 0.25, then 1. The caller counts the steps, as endSeries is not tested here.
int16_t StdcGetNext(Access *a, StdcWalk *w, double *out, const double *values) {
    if (!w) return 0;
    double v = std::max(readValue(a, w, w->curSeries, values), 0.0);
    w->current = v;
    double o;
    if (w->cumulative) {
        w->sum += v;
        // A group whose values add up to nothing has nothing to place: its positions are 0.
        o = w->total != 0.0 ? w->sum / w->total : 0.0;
    } else {
        o = (v - w->dataLow) * w->scale + w->posLow;
    }
    if (out) *out = o;
    ++w->curSeries;
    return 1;
}

// Yields the running total in data units, whatever the walk's cumulative switch says.
int16_t StdcGetNextInput(Access *a, StdcWalk *w, double *out, const double *values) {
    if (!w) return 0;
    double v = std::max(readValue(a, w, w->curSeries, values), 0.0);
    w->current = v;
    w->sum += v;
    if (out) *out = w->sum;
    ++w->curSeries;
    return 1;
}

int16_t StdcSkip(Access *a, StdcWalk *w, int16_t count, const double *values) {
    if (!w) return 0;
    for (int16_t k = 0; k < count; ++k) {
        double v = readValue(a, w, w->curSeries, values);
        w->current = v;
        // Skipped values still count in the sum, so the next cumulative step starts after them.
        if (w->cumulative) w->sum += v;
        ++w->curSeries;
    }
    return count;
}

double StdcGetTotal(StdcWalk *w) { return w ? w->total : 0.0; }
double StdcGetCurrent(StdcWalk *w) { return w ? w->current : 0.0; }
// Places the value last stepped over, not the running sum; the cumulative argument picks the
// scale, independently of the walk's own switch.
double StdcGetCurrentPos(StdcWalk *w, int16_t cumulative) {
    if (!w) return 0.0;
    return cumulative ? w->posLow + w->current * w->sumScale : (w->current - w->dataLow) * w->scale + w->posLow;
}

double GetSums(Access *a, int16_t groupCount, double *sums, const double *values) {
    if (!a || !sums) return 0.0;
    double best = 0.0;
    int16_t S = AccSeriesCount(a), G = AccGroupsCount(a);
    for (int16_t g = 0; g < groupCount; ++g) {
        double sum = 0.0;
        for (int16_t s = 0; s < S; ++s) {
            double v = 0.0;
            if (values) v = values[int32_t(s) * G + g];
            else if (AccSetCurNode(a, s, g) != 0 || AccQDItemAsReal(a, &v, 0) != 0) v = 0.0;
            sum += v;
        }
        // The clip applies to the whole sum, so negative values still reduce it: 5 and -2 give 3,
        // 2 and -5 give 0.
        sums[g] = sum < 0 ? 0.0 : sum;
        best = std::max(best, sums[g]);
    }
    return best;
}

double GetSumSeries(Access *a, int16_t firstGroup, int16_t lastGroup, int16_t series, const double *values) {
    if (!values || lastGroup < firstGroup) return 0.0;
    // Without an accessor the table is taken to be lastGroup + 1 wide: with lastGroup 3, group 1
    // of series 2 is entry 9.
    int16_t G = a ? AccGroupsCount(a) : int16_t(lastGroup + 1);
    double sum = 0.0;
    for (int16_t g = firstGroup; g <= lastGroup; ++g) sum += values[int32_t(series) * G + g];
    return sum;
}

void InsetBoxByFraction(int16_t *left, int16_t *top, int16_t *right, int16_t *bottom, double fraction) {
    if (!left || !top || !right || !bottom) return;
    // The inset takes the sign of the extent, so a box with bottom below top in value shrinks too.
    // From 100 to 300, a fraction of 0.25 gives 150 to 250.
    int16_t d = hbw::toInt<int16_t>((*bottom - *top) * fraction);
    *top = int16_t(*top + d);
    *bottom = int16_t(*bottom - d);
    int16_t e = hbw::toInt<int16_t>((*right - *left) * fraction);
    *left = int16_t(*left + e);
    *right = int16_t(*right - e);
}

}  // extern "C"
