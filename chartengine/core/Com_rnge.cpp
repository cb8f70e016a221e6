// The range rules: from the raw limits and the scale request of a numeric axis to its scale
// (minimum, maximum, major step, divisions, minor ticks) and its position procedure, and the same
// rules offered to the host for a scale of its own.
#include "data_private.h"

#include "chartengine/hbwchart.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace {
using hbw::AxisRecord;
using hbw::ScaleRequest;
using hbw::kTiny;

bool whole(double x) { return std::fabs(hbw::roundAway(x) - x) <= kTiny; }

// The unit of a range: r / unit lies in (10, 100].
double unitOf(double r) {
    double e = std::log10(r);
    return whole(e) ? std::pow(10.0, hbw::roundAway(e) - 2) : std::pow(10.0, std::floor(e) - 1);
}

int multiplier(double n, bool includeHundred) {
    if (n >= 9 && n <= 16) return 2;
    if (n >= 17 && n <= 29) return 4;
    if (n >= 30 && n <= 44) return 5;
    if (n >= 45 && n <= 79) return 10;
    if (n >= 80 && (n <= 99 || (includeHundred && n <= 100))) return 20;
    return 1;
}

void fitNiceRange(AxisRecord &ax, double min, double max, bool doubleStep, int mode, bool extra) {
    double r = max - min, unit = unitOf(r);
    double n = std::trunc(r / unit) - 1;
    double step = multiplier(n, false) * unit * (doubleStep ? 2 : 1);
    double low = min;
    if (mode == 0 || mode == 3) {
        low = std::floor(min / step) * step;
        while (low - min > kTiny) low -= step;
    }
    int count = 0;
    double w = low;
    while (w - max < -kTiny && count < 100000) {
        ++count;
        w = low + count * step;
        if (std::fabs(w) <= kTiny) w = 0.0;
    }
    if (extra && std::fabs(w - max) <= kTiny) {
        ++count;
        w = low + count * step;
    }
    ax.fMin = low;
    ax.fMax = mode == 3 ? max : w;
    ax.nDivs = int16_t(count - 1);
    ax.fStep = step;
    ax.bOdd = mode == 3 && !whole((max - min) / step) ? 1 : 0;
    ax.fFirst = ax.fLast = 0.0;
}

void fitStepToRange(AxisRecord &ax, double min, double max, bool doubleStep, bool extra) {
    double r = max - min, unit = unitOf(r);
    double n = hbw::roundAway(r / unit);
    int m = 0;
    if (std::fabs(unit * n - r) <= kTiny) {
        for (int d : {1, 10, 2, 5, 3, 4, 20, 25, 50, 100}) {
            double q = hbw::roundAway(n / d);
            if (std::fmod(n, d) == 0 && q >= 3 && q <= 10) {
                m = d;
                break;
            }
        }
    }
    if (m == 0) m = multiplier(n, true) * (doubleStep ? 2 : 1);
    double step = m * unit, k = r / step;
    if (extra && ax.nAxisObject == 289) {
        k = hbw::roundAway(k);
        if (k < 1) k = 1;
        step = r / k;
    }
    ax.fMin = min;
    ax.fMax = max;
    ax.fStep = step;
    if (whole(k)) {
        ax.fFirst = ax.fLast = step;
        ax.nDivs = hbw::toInt<int16_t>(hbw::roundAway(k) - 1);
        ax.bOdd = 0;
        return;
    }
    ax.bOdd = 1;
    double B = std::ceil(min / step) * step, F = std::floor(max / step) * step;
    double Ep = (B - min) / step, Gp = (max - F) / step;
    auto small = [](double x) { return x > kTiny && x < 0.25 - kTiny; };
    if (small(Ep) || small(Gp)) {
        double H = Ep + Gp > 0.25 ? step / 4 : step / 2;
        if (B + H - min - step > kTiny) {
            B -= H;
            F = max + H - F - step > kTiny ? F + step - H : F - H;
        } else {
            B += H;
            F = F + H - max >= -kTiny ? F - (step - H) : F + H;
        }
    }
    int counted = 0;
    ax.fFirst = B - min;
    if (std::fabs(ax.fFirst) <= kTiny) ax.fFirst = 0.0;
    else ++counted;
    ax.fLast = max - F;
    if (std::fabs(ax.fLast) <= kTiny) ax.fLast = 0.0;
    else ++counted;
    ax.nDivs = hbw::toInt<int16_t>(counted + hbw::roundAway((r - ax.fFirst - ax.fLast) / step) - 1);
}

bool findDivisionStart(double x, double a, double s, double *v) {
    if (std::fabs(x - a) <= kTiny) {
        if (!whole(x / s)) return false;
        *v = x;
        return true;
    }
    double mid = (x + a) / 2;
    double g = std::floor((mid + s) / s) * s;
    if (g <= a) {
        *v = g;
        return true;
    }
    double h = std::floor(mid / s) * s;
    if (h >= x) {
        *v = h;
        return true;
    }
    return false;
}

bool fitRangeToDivisions(AxisRecord &ax, double min, double max, int E, int mode, bool extra) {
    double r = max - min, unit = unitOf(r);
    double n = std::trunc(r / unit) - 1;
    const int table[] = {1, 2, 4, 5, 10, 20, 25, 50, 100};
    size_t first = 0;
    while (first < 8 && n / E > table[first]) ++first;
    for (size_t i = first; i < 9; ++i) {
        double s = table[i] * unit, span = E * s, v;
        if (!findDivisionStart(min - (span - r), min, s, &v)) continue;
        if (extra && std::fabs(min + span - max) <= kTiny) continue;
        if (v < -kTiny && std::fabs(min) <= kTiny) v = 0.0;
        ax.nDivs = int16_t(E - 1);
        ax.bOdd = 0;
        ax.fFirst = ax.fLast = 0.0;
        // With one division the step is the whole span.
        int parts = E - 1 > 0 ? E - 1 : 1;
        if (mode == 2) {
            ax.fMin = min;
            ax.fMax = v + span;
            ax.fStep = (ax.fMax - ax.fMin) / parts;
            ax.bOdd = 1;
        } else if (mode == 3) {
            ax.fMin = v;
            ax.fMax = max;
            ax.fStep = (max - v) / parts;
        } else {
            ax.fMin = v;
            ax.fMax = v + span;
            ax.fStep = s;
        }
        return true;
    }
    return false;
}

// The widest span a linear scale is made over. A nice scale widens its range by less than two steps of at
// most half the span each (twice that with the doubled step), and a scale of the host's divisions by the
// divisions it asks for; past a span of a quarter of the largest double the widened range, its span or its
// steps would be no numbers, and every position, division and label made from them with it. Cells near
// the ends of the double range (1e308 and -1e308 side by side) are drawn on a scale that stops there, their
// risers clamped at the frame's edge.
constexpr double kMostSpan = DBL_MAX / 4;
void holdSpan(double &min, double &max) {
    if (max - min <= kMostSpan) return;  // an infinite difference is no more than that either
    const double half = kMostSpan / 2;
    if (min >= -half) max = min + kMostSpan;       // above: the low end holds
    else if (max <= half) min = max - kMostSpan;   // below: the high end holds
    else min = std::max(min, -half), max = std::min(max, half);
}

// A scale whose numbers a drawing can use: finite ends, span and step, and whole divisions a 16-bit count
// holds. A scale of the host's divisions over a span near the limit can still reach past it.
bool usable(const AxisRecord &ax) {
    return std::isfinite(ax.fMin) && std::isfinite(ax.fMax) && std::isfinite(ax.fMax - ax.fMin) &&
           std::isfinite(ax.fStep) && ax.fStep > 0 && ax.nDivs >= 0;
}

void initLogRange(AxisRecord &ax, double min, double max) {
    ax.fStep = 1.0;
    ax.bOdd = 0;
    ax.fMin = std::floor(std::log10(min));
    ax.fMax = std::ceil(std::log10(max));
    ax.nDivs = hbw::toInt<int16_t>(ax.fMax - ax.fMin - 1);
    ax.fFirst = ax.fLast = 0.0;
}

}  // namespace

extern "C" {

void SetRawRange(void *axis, void *request, int16_t) {
    if (!axis || !request) return;
    auto *ax = static_cast<AxisRecord *>(axis);
    auto *rq = static_cast<ScaleRequest *>(request);
    ax->fMin = rq->fRawMin;
    ax->fMax = rq->fRawMax;
}

void SetRawRangeSplit(void *axis, void *requestA, void *requestB, int16_t) {
    if (!axis || !requestA || !requestB) return;
    auto *ax = static_cast<AxisRecord *>(axis);
    auto *a = static_cast<ScaleRequest *>(requestA);
    auto *b = static_cast<ScaleRequest *>(requestB);
    ax->fMin = a->fRawMin < b->fRawMin ? a->fRawMin : b->fRawMin;
    ax->fMax = a->fRawMax > b->fRawMax ? a->fRawMax : b->fRawMax;
}

int16_t CheckRange(double min, double max, int16_t logarithmic, int16_t) {
    int16_t st = min > max ? HBW_NODATA : 0;
    if (logarithmic) {
        if (min < -kTiny || max < -kTiny) st = 517;
        if (std::fabs(min) <= kTiny || std::fabs(max) <= kTiny) st = 518;
    }
    return st;
}

int16_t InitNumAxis(void *axis, void *request, int16_t, int16_t doubleStep, int16_t extraDiv) {
    if (!axis || !request) return HBW_NOOBJECT;
    auto &ax = *static_cast<AxisRecord *>(axis);
    auto &rq = *static_cast<ScaleRequest *>(request);
    // A mode the rules do not know counts as automatic.
    int mode = rq.nMode >= 0 && rq.nMode <= 3 ? rq.nMode : 0;
    double min = ax.fMin, max = ax.fMax;
    if (mode == 1 || mode == 2) min = rq.fMin;
    if (mode == 1 || mode == 3) max = rq.fMax;
    if ((mode == 0 || mode == 3) && !rq.bLog && !rq.bFreeOrigin && min > 0.0) min = 0.0;
    // Sums past the largest double (a stack of cells near it) reach as far as a double does; a limit that is
    // no number leaves nothing to scale.
    if (min != min || max != max) return HBW_NODATA;
    min = std::clamp(min, -DBL_MAX, DBL_MAX), max = std::clamp(max, -DBL_MAX, DBL_MAX);
    int16_t st = CheckRange(min, max, rq.bLog, 0);
    if (st) return st;
    if (!rq.bLog) holdSpan(min, max);
    if (std::fabs(min - max) <= 1e-5) {
        if (std::fabs(min) > kTiny) {
            double h = std::fabs(max) / 2;
            min -= h;
            max += h;
        } else {
            min = -5.0;
            max = 5.0;
        }
    }
    if (rq.bFixedDivs && rq.nDivs < 0) return HBW_BADARG;
    int E = rq.nDivs + 1;
    if (rq.nDivs == 0) E = min < 0 && max > 0 ? 2 : 1;
    if (rq.bLog) {
        initLogRange(ax, min, max);
    } else if (!rq.bFixedDivs) {
        if (mode == 1) fitStepToRange(ax, min, max, doubleStep, extraDiv);
        else fitNiceRange(ax, min, max, doubleStep, mode, extraDiv);
    } else if (mode == 1) {
        ax.fMin = min;
        ax.fMax = max;
        ax.fStep = (max - min) / E;
        ax.nDivs = rq.nDivs;
        ax.bOdd = 0;
        ax.fFirst = ax.fLast = 0.0;
    } else if (!fitRangeToDivisions(ax, min, max, E, mode, extraDiv)) {
        // No start fits the asked divisions: the automatic scale is the sound answer.
        fitNiceRange(ax, min, max, doubleStep, mode, extraDiv);
    }
    if (!rq.bLog && !usable(ax)) fitNiceRange(ax, min, max, doubleStep, mode, extraDiv);
    ax.nMinor = rq.bFixedMinor ? rq.nMinor : 0;
    if (!rq.bFixedDivs) rq.nDivs = ax.nDivs;
    if (mode == 0 || mode == 3) rq.fMin = ax.fMin;
    if (mode == 0 || mode == 2) rq.fMax = ax.fMax;
    if (!rq.bFixedMinor) rq.nMinor = ax.nMinor;
    ax.fStart = ax.bDescending ? ax.fMax : ax.fMin;
    ax.fEnd = ax.bDescending ? ax.fMin : ax.fMax;
    SetAxisPosCallBack(&ax, &rq);
    return 0;
}

void SetAxisPosCallBack(void *axis, void *request) {
    if (!axis || !request) return;
    auto &ax = *static_cast<AxisRecord *>(axis);
    auto &rq = *static_cast<ScaleRequest *>(request);
    bool des = ax.bDescending;
    NumAxisPosProc p;
    if (rq.nMode == 0 && !rq.bFreeOrigin) p = des ? NumAxisPosAutoDes : NumAxisPosAutoAsc;
    else if (rq.nStartMode == 1) p = des ? NumAxisPosManOSDes : NumAxisPosManOSAsc;
    else if (rq.nStartMode == 2) p = des ? NumAxisPosManCSDes : NumAxisPosManCSAsc;
    else p = des ? NumAxisPosManDes : NumAxisPosManAsc;
    ax.pfnPos = reinterpret_cast<void *>(p);
}

void SetAxisPosCBCyclic(void *axis, void *request) {
    if (!axis || !request) return;
    auto &ax = *static_cast<AxisRecord *>(axis);
    auto &rq = *static_cast<ScaleRequest *>(request);
    bool des = ax.bDescending;
    NumAxisPosProc p;
    if (rq.nMode == 0 && !rq.bFreeOrigin) p = des ? NumAxisPosAutoDes : NumAxisPosAutoAsc;
    else if (rq.nStartMode) p = des ? NumAxisPosCyclicDes : NumAxisPosCyclicAsc;
    else p = des ? NumAxisPosManDes : NumAxisPosManAsc;
    ax.pfnPos = reinterpret_cast<void *>(p);
}

int16_t DetermineScale(ScaleRecord *rec) {
    if (!rec) return HBW_NOOBJECT;
    if (rec->divs < 0) return HBW_BADARG;
    ScaleRequest rq{};
    rq.nMode = rec->mode;
    rq.fMin = rec->min;
    rq.fMax = rec->max;
    rq.bLog = rec->log;
    rq.bFixedDivs = rec->fixedDivs;
    rq.nDivs = rec->divs;
    AxisRecord ax{};
    ax.fMin = rec->min;
    ax.fMax = rec->max;
    int16_t st = InitNumAxis(&ax, &rq, 0, 0, 0);
    if (st == 0) {
        rec->outDivs = ax.nDivs;
        rec->outMin = ax.fMin;
        rec->outMax = ax.fMax;
    }
    return st;
}

int16_t GetAxisScale(void *axis, double *min, double *max, double *step, int16_t *divs, int16_t *odd) {
    if (!axis) return HBW_NOOBJECT;
    auto &ax = *static_cast<AxisRecord *>(axis);
    if (min) *min = ax.fMin;
    if (max) *max = ax.fMax;
    if (step) *step = ax.fStep;
    if (divs) *divs = ax.nDivs;
    if (odd) *odd = ax.bOdd;
    return 0;
}

int16_t SetRawLimits(Graph *g, int16_t code, double low, double high) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (code < 0 || code > 3) return HBW_BADARG;
    const int req[4] = {hbw::REQ_Y1, hbw::REQ_Y2, hbw::REQ_X, hbw::REQ_Z};
    g->dlook.requests[req[code]].fRawMin = low;
    g->dlook.requests[req[code]].fRawMax = high;
    return 0;
}

void *GetGraphAxis(Graph *g, int16_t axis) { return hbw::live(g) && axis >= 0 && axis < 6 ? &g->look.axes[axis] : nullptr; }
void *GetGraphScaleRequest(Graph *g, int16_t r) { return hbw::live(g) && r >= 0 && r < 4 ? &g->dlook.requests[r] : nullptr; }

}  // extern "C"

namespace hbw {

double devicePixels(const DrawEnvironment *e, double virtualLength, bool vertical) {
    double length = std::fabs(virtualLength);
    if (!live(e)) return length;
    const Rect &d = e->destRect, &v = e->virtRect;
    double dev = vertical ? std::fabs(double(d.top) - d.bottom) : std::fabs(double(d.right) - d.left);
    double virt = vertical ? std::fabs(double(v.top) - v.bottom) : std::fabs(double(v.right) - v.left);
    return dev > 0 && virt > 0 ? length * dev / virt : length;
}

int penPixels(DrawEnvironment *e, int16_t width) {
    if (!live(e)) return 1;
    // The width scaled as vdScaleWidth scales it, kept whole past 16 bits: a width scaled past 32,767 pixels
    // (a host's small virtual space on a large picture) wrapped round to a pen of any width.
    int64_t product = int64_t(width) * std::llabs(int64_t(e->vdFactorX));
    int64_t scaled = product >= 0 ? (product + 32768) >> 16 : -((-product + 32768) >> 16);
    int64_t w = std::clamp<int64_t>(scaled, 1, INT32_MAX);
    const Rect &d = e->destRect;
    // Compared as doubles: the side of a destination billions of pixels across has no int. A destination of
    // no size bounds nothing.
    double shorter = std::min(std::fabs(double(d.right) - d.left), std::fabs(double(d.bottom) - d.top));
    double most = std::max(1.0, std::floor(shorter / kPenShare));
    return shorter >= 1 && most < double(w) ? int(most) : int(w);
}

// Lengths that are no number (a step of infinity over a span of infinity) leave room for one division and
// for no minor tick.
int32_t shownStride(double pixels, int32_t count, double pitch) {
    double room = std::floor(std::fabs(pixels) / std::max(pitch, 1.0));
    int32_t most = room >= 1 ? hbw::toInt<int32_t>(std::min(room, 32767.0)) : 1;
    return count <= most ? 1 : (count + most - 1) / most;
}

int32_t shownMinors(double pixels, int32_t minors, double pitch) {
    double room = std::floor(std::fabs(pixels) / std::max(pitch, 1.0)) - 1;
    return minors > 0 && room > 0 ? hbw::toInt<int32_t>(std::min<double>(room, minors)) : 0;
}

ShownDivisions::ShownDivisions(AxisRecord &axis, double pixels, double pitch) {
    int32_t intervals = int32_t(axis.nDivs) + 1;
    int32_t stride = shownStride(pixels, intervals, pitch);
    if (axis.nDivs < 1 || stride <= 1 || !(axis.fStep > 0)) return;
    ax = &axis;
    k = stride;
    divs = axis.nDivs, step = axis.fStep, first = axis.fFirst, last = axis.fLast;
    if (!axis.bOdd) {
        // Every k-th whole step from the origin end; the far end closes the last, shorter interval.
        shown = int16_t(divs / k);
    } else {
        // The partial first interval stays; every k-th tick after it.
        shown = int16_t((divs - 1) / k + 1);
        double lead = axis.bDescending ? (std::fabs(last) > kTiny ? last : step) : (std::fabs(first) > kTiny ? first : step);
        double tail = (axis.fMax - axis.fMin) - lead - (shown - 1) * k * step;
        if (axis.bDescending) axis.fLast = lead, axis.fFirst = tail;
        else axis.fFirst = lead, axis.fLast = tail;
    }
    axis.nDivs = shown;
    axis.fStep = k * step;
}

ShownDivisions::~ShownDivisions() {
    if (!ax) return;
    int32_t lowered = shown - ax->nDivs;
    ax->nDivs = int16_t(divs - lowered);
    ax->fStep = step, ax->fFirst = first, ax->fLast = last;
}

}  // namespace hbw
