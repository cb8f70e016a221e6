// Axis position mapping: values to device positions along numeric axes (the position procedures an
// axis record carries), groups and series along ordinal axes, values back to groups, the riser base
// line and the polar conversion. Positions are measured from the origin end of the axis.
#include "data_private.h"

#include "chartengine/hbwchart.h"

#include <algorithm>

namespace {
using hbw::AxisRecord;
using hbw::kTiny;

// Truncates toward zero rather than rounding, so 7.9 gives 7 and -7.9 gives -7, and limits the
// result before it is narrowed to 16 bits.
int16_t at(double v) { return hbw::clampI16(std::trunc(v)); }

// The sign of `d` alone decides the direction, because the span's sign is dropped: d 25, span -100
// and length 200 give 50. A zero span answers 0 instead of dividing.
int16_t place(double d, double span, double length) { return span == 0.0 ? 0 : at(d * length / std::fabs(span)); }
}  // namespace

extern "C" {

// Does no range check: on 0..100 with length 200, the value 150 gives 300, still with code 0.
int16_t NumAxisPosAutoAsc(double value, double start, double end, double length, int16_t *pos) {
    if (pos) *pos = place(value - start, end - start, length);
    return 0;
}
// Here `start` is the larger end, so the distance is taken as start - value: on 100..0 with length
// 200, the value 75 gives 50.
int16_t NumAxisPosAutoDes(double value, double start, double end, double length, int16_t *pos) {
    if (pos) *pos = place(start - value, end - start, length);
    return 0;
}
// Pins a value outside the axis to the nearer end and tells which by the code: 1 before the start,
// 2 past the end, 0 inside. A value within kTiny of an end counts as inside, so rounding noise
// raises no code. The code is answered even when `pos` is null.
int16_t NumAxisPosManAsc(double value, double start, double end, double length, int16_t *pos) {
    int16_t p, code = 0;
    if (value - start < -kTiny) p = 0, code = 1;
    else if (value - end > kTiny) p = at(length), code = 2;
    else p = place(value - start, end - start, length);
    if (pos) *pos = p;
    return code;
}
int16_t NumAxisPosManDes(double value, double start, double end, double length, int16_t *pos) {
    int16_t p, code = 0;
    if (value - start > kTiny) p = 0, code = 1;
    else if (value - end < -kTiny) p = at(length), code = 2;
    else p = place(start - value, end - start, length);
    if (pos) *pos = p;
    return code;
}
// Same pinned position as NumAxisPosManAsc, but its code is dropped, so the caller cannot tell
// that the value lay outside.
int16_t NumAxisPosManOSAsc(double value, double start, double end, double length, int16_t *pos) {
    NumAxisPosManAsc(value, start, end, length, pos);
    return 0;
}
int16_t NumAxisPosManOSDes(double value, double start, double end, double length, int16_t *pos) {
    NumAxisPosManDes(value, start, end, length, pos);
    return 0;
}
// Neither pins to the axis ends nor reports a value outside them: the position runs on past the
// axis, and the limit of 32766 either way keeps it within 16 bits.
int16_t NumAxisPosManCSAsc(double value, double start, double end, double length, int16_t *pos) {
    double span = std::fabs(end - start);
    double p = span == 0.0 ? 0.0 : std::trunc((value - start) * length / span);
    if (pos) *pos = hbw::toInt<int16_t>(std::clamp(p, -32766.0, 32766.0));
    return 0;
}
int16_t NumAxisPosManCSDes(double value, double start, double end, double length, int16_t *pos) {
    double span = std::fabs(end - start);
    double p = span == 0.0 ? 0.0 : std::trunc((start - value) * length / span);
    if (pos) *pos = hbw::toInt<int16_t>(std::clamp(p, -32766.0, 32766.0));
    return 0;
}
// Wraps the value by whole spans: on 0..360 with length 720, 450 lands where 90 does, at 180. A
// value equal to `end` lands at 0, not at `length`.
int16_t NumAxisPosCyclicAsc(double value, double start, double end, double length, int16_t *pos) {
    double span = end - start;
    if (pos) *pos = span == 0.0 ? 0 : at(std::fmod(value - start, span) * length / span);
    return 0;
}
int16_t NumAxisPosCyclicDes(double value, double start, double end, double length, int16_t *pos) {
    double span = start - end;
    if (pos) *pos = span == 0.0 ? 0 : at(std::fmod(start - value, span) * length / span);
    return 0;
}

// Finds the axis direction itself by comparing the ends, and lets positions run past them.
int16_t NumWhere(double value, double start, double end, double length, int16_t *pos) {
    double d = start > end ? start - value : value - start;
    double span = std::fabs(end - start);
    if (pos) *pos = span == 0.0 ? 0 : at(length / span * d);
    return 0;
}

// Pins and answers codes as the NumAxisPosMan procedures do, but compares exactly, without the
// kTiny tolerance, and serves either axis direction.
int16_t NumWhereBounds(double value, double start, double end, double length, int16_t *pos) {
    int16_t p, code = 0;
    if (start <= end) {
        if (value < start) p = 0, code = 1;
        else if (value > end) p = at(length), code = 2;
        else p = place(value - start, end - start, length);
    } else {
        if (value > start) p = 0, code = 1;
        else if (value < end) p = at(length), code = 2;
        else p = place(start - value, end - start, length);
    }
    if (pos) *pos = p;
    return code;
}

// Without `fill` the scale reaches half a group beyond the first and last: 4 groups span 0.5..4.5,
// so group 1 lies an eighth of the way along. With `fill` it spans 1..4 and the outer groups sit
// on the axis ends.
int16_t InitOrdAxis(void *axis, int16_t fill, int16_t groups, int32_t descending) {
    if (!axis) return HBW_NOOBJECT;
    auto &ax = *static_cast<AxisRecord *>(axis);
    ax.fMin = fill ? 1.0 : 0.5;
    ax.fMax = fill ? double(groups) : groups + 0.5;
    ax.fFirst = ax.fLast = 0.0;
    ax.bOdd = 0;
    ax.fStep = 1.0;
    ax.nDivs = groups;
    ax.nFill = fill;
    bool des = descending == 1;
    ax.fStart = des ? ax.fMax : ax.fMin;
    ax.fEnd = des ? ax.fMin : ax.fMax;
    // AxisPosition casts this pointer back to NumAxisPosProc, so whatever is stored here must have
    // that signature.
    ax.pfnPos = reinterpret_cast<void *>(des ? NumAxisPosAutoDes : NumAxisPosAutoAsc);
    return 0;
}

// Side by side (subType 2), L 400, N 4, S 2, a gap of 0.5 and a spacing of 0.2 give width 25, 10
// between risers, series pitch 35, gap 40 and group pitch 100, which is L / N.
void SetOrdSpacing(Graph *g, OrdSpacing *sp, int16_t S, int16_t N, int16_t L, int32_t reversed) {
    if (!hbw::live(g) || !sp) return;
    if (N < 1) N = 1;
    if (S < 1) S = 1;
    double gap = hbw::riserGap(g) / 100.0;
    double spacing = hbw::seriesSpacing(g) / 100.0;
    if (g->look.subType == 2) {
        double width = double(L) / (N * S) * (1 - gap), w = 0.0;
        if (S > 1) {
            double A = spacing;
            // A negative gap makes risers wider than their share, so they must overlap for the
            // group to fit. With gap -0.2 and S 2 the cap is -1/3: risers of 60 overlap by 20 and
            // fill exactly 100, leaving fGap 0.
            if (1 - gap > 1) A = std::min(A, S * gap / ((S - 1) * (1 - gap)));
            w = A >= 0 ? A * (L - N * S * width) / (N * (S - 1)) : A * width;
        }
        sp->fWidth = width;
        sp->fSeriesPitch = width + w;
        sp->fGap = (L - w * N * (S - 1) - N * S * width) / N;
        sp->fGroupPitch = (S - 1) * w + S * width + sp->fGap;
    } else {
        // The series share one place per group (series pitch 0), or two adjacent places that
        // NumWhereOrdBar picks between with `second`.
        int slots = g->look.dualYAxes && !g->look.group44[42] ? 2 : 1;
        double f = double(L) / N / slots;
        sp->fWidth = (1 - gap) * f;
        sp->fGap = (f - sp->fWidth) * slots;
        sp->fGroupPitch = slots * sp->fWidth + sp->fGap;
        sp->fSeriesPitch = 0.0;
    }
    // Half the gap goes before the first group, which leaves the other half after the last.
    sp->fOffset = sp->fGap / 2;
    sp->nKind = 0;
    sp->nLength = L;
    sp->bReversed = reversed;
}

void SetMarkerOrdSpacing(int16_t, OrdSpacing *sp, int16_t S, int16_t N, int16_t percent, int16_t L, int32_t reversed) {
    if (!sp) return;
    if (N < 1) N = 1;
    sp->fWidth = 0.0;
    // The divisions are whole-number ones: L 400, N 4, S 2 and 50 percent give 25. Testing S first
    // also keeps a zero S out of the divisor.
    double l = S > 1 ? double((L / N / S) * percent) / 100.0 : 0.0;
    sp->fSeriesPitch = l;
    sp->fGap = (L - l * N * (S - 1)) / N;
    sp->fGroupPitch = L / N;
    sp->fOffset = sp->fGap / 2;
    sp->nKind = 0;
    sp->nLength = L;
    sp->bReversed = reversed;
}

void SetAreaOrdSpacing(int16_t, OrdSpacing *sp, int16_t, int16_t N, int16_t, int16_t L, int32_t reversed) {
    if (!sp) return;
    // One group has no pitch: its single point sits at the origin.
    sp->fGroupPitch = sp->fGap = N > 1 ? L / (N - 1) : 0;
    sp->fOffset = sp->fSeriesPitch = 0.0;
    sp->nKind = 1;
    sp->nLength = L;
    sp->bReversed = reversed;
}

// Series -1 asks for the middle of the group: with pitch 100, group 2 gives 250. Otherwise the
// answer is the middle of the series' riser. The return value is the reversed flag, not a status.
int32_t NumWhereOrd(const OrdSpacing *sp, int16_t series, int16_t group, int16_t *pos) {
    if (!sp) return 0;
    double p = series == -1 && sp->fGroupPitch != 0.0
                   ? sp->fGroupPitch * 0.5 + group * sp->fGroupPitch
                   : sp->fOffset + group * sp->fGroupPitch + series * sp->fSeriesPitch + sp->fWidth / 2;
    int16_t v = at(p);
    if (sp->bReversed == 1) v = int16_t(sp->nLength - v);
    if (pos) *pos = v;
    return sp->bReversed;
}

void NumWhereOrdBar(const OrdSpacing *sp, int16_t series, int16_t group, int16_t second, double *low, double *high) {
    if (!sp) return;
    double c = sp->fOffset + group * sp->fGroupPitch + series * sp->fSeriesPitch + (second ? sp->fWidth : 0.0);
    double lo = c, hi = c + sp->fWidth;
    // Mirroring swaps the edges: offset 20 and width 25 on length 400 become 355..380, so `low` is
    // still the edge nearer the origin.
    if (sp->bReversed) {
        hi = sp->nLength - c;
        lo = hi - sp->fWidth;
    }
    if (low) *low = lo;
    if (high) *high = hi;
}

// Groups count from 0, and values outside go to the first or last group with code 1 or 2. On
// 0..100 with 4 groups, 60 gives group 2. Equal ends never reach the division, since one of the
// two tests before it takes the value.
int16_t AssignToGroup(double value, double start, double end, int16_t groups, int16_t *group) {
    int16_t gr, code = 0;
    if (start <= end) {
        if (value < start) gr = 0, code = 1;
        else if (value >= end) gr = int16_t(groups - 1), code = 2;
        else gr = hbw::toInt<int16_t>(std::floor(groups * (value - start) / (end - start)));
    } else {
        // `start` itself must be caught here, as the formula below would give -1 for it. On 100..0
        // with 4 groups, 60 gives 4 - 2 - 1 = 1.
        if (value >= start) gr = 0, code = 1;
        else if (value < end) gr = int16_t(groups - 1), code = 2;
        else gr = hbw::toInt<int16_t>(groups - std::floor(groups * (value - end) / (start - end)) - 1);
    }
    if (group) *group = gr;
    return code;
}

int16_t GetBaseLoc(const AxisSpace *space, int16_t *pos) {
    if (!space || !space->pValueAxis) return HBW_NOOBJECT;
    const auto &ax = *static_cast<const AxisRecord *>(space->pValueAxis);
    const auto *rq = static_cast<const hbw::ScaleRequest *>(space->pValueRequest);
    bool log = rq && rq->bLog;
    // Risers stand on zero only if the scale is not logarithmic, contains zero and nBaseMode is
    // not 1; otherwise they stand on the scale's minimum. On -50..150 with length 200 the base is
    // at 50.
    double base = !log && space->nBaseMode != 1 && !(ax.fMin > 0) && !(ax.fMax < 0) ? 0.0 : ax.fMin;
    return NumWhere(base, ax.fStart, ax.fEnd, space->nValueLength, pos);
}

// Works in place: `radius` receives x and `angle`, given in radians, receives y. Both are copied
// first because each result needs both inputs.
void Polar2Cartesian(double *radius, double *angle) {
    if (!radius || !angle) return;
    double r = *radius, a = *angle;
    *radius = r * std::cos(a);
    *angle = r * std::sin(a);
}

int16_t AxisPosition(void *axis, double value, double length, int16_t *pos) {
    if (!axis) return HBW_NOOBJECT;
    auto &ax = *static_cast<AxisRecord *>(axis);
    auto p = reinterpret_cast<NumAxisPosProc>(ax.pfnPos);
    if (!p) return NumWhereBounds(value, ax.fStart, ax.fEnd, length, pos);
    return p(value, ax.fStart, ax.fEnd, length, pos);
}

}  // extern "C"
