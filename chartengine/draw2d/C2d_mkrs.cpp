// The looks a riser is drawn in (shape, border, data line, marker size) from the Graph's per-series
// tables, and the markers: thirty figures drawn inside a box as rectangles, ellipses, polygons or a
// character.
#include "data_private.h"

#include "chartengine/hbw2d.h"

#include <algorithm>
#include <string>
#include <vector>

#include <cmath>

namespace {

// Takes a riser's colour into a line look: the line keeps its own effect record, the colour is the riser's.
void takeColour(ColorInst &to, const ColorInst &from) {
    to.paletteIndex = from.paletteIndex;
    to.colorIndex = from.colorIndex;
    to.red = from.red;
    to.green = from.green;
    to.blue = from.blue;
}

// Falls back from the riser colour to the general colour lookup, with the series also passed as
// the group, and then to a colour marked HBW_NOCOLOR. Callers get a copy and need no null check.
ColorInst riserColourOf(Graph *g, int16_t series) {
    AreaInst *a = GetGraphRiserColor(g, series);
    if (!a) a = GetQDRColor(g, series, series);
    return a ? a->color : ColorInst{0, nullptr, -1, HBW_NOCOLOR, 0, 0, 0};
}

}  // namespace

extern "C" {

// With a single shared shape, or a negative series, entry 0 is used. A graph that is not live or a
// missing entry gives 1, which DrawMarker draws as a plain rectangle.
int16_t GetQDRShape(Graph *g, int16_t series) {
    if (!hbw::live(g)) return 1;
    MEMHDL h = g->look.handles[hbw::H_RISERSHAPES];
    int32_t i = g->look.singleShape || series < 0 ? 0 : series;
    const int16_t *s = hbw::vaAt<int16_t>(h, i);
    return s ? *s : 1;
}

LineInst *GetDataSerLine(Graph *g, int16_t seriesCount, int16_t series) {
    if (!hbw::live(g) || series < 0) return nullptr;
    MEMHDL h = g->look.handles[hbw::H_SERIESBORDERS];
    // Data lines follow the borders in the same table. With 4 series, series 2 has its line at
    // entry 6; when one border is shared, only entry 0 precedes the lines and it is at 3.
    LineInst *l = hbw::vaAt<LineInst>(h, series + (g->look.singleBorder ? 1 : seriesCount));
    if (!l) return GetQDRBorder(g, series);
    // This writes into the Graph's own record, so the line follows the riser colour on each call.
    // The fallback border above is returned with its colour untouched.
    takeColour(l->color, riserColourOf(g, series));
    return l;
}

// Returns null when the series has no line of its own, so callers must check. The stored colour is
// overwritten only when lines are set to follow their risers.
LineInst *GetAugSerLine(Graph *g, int16_t series) {
    if (!hbw::live(g)) return nullptr;
    SerDepLook *d = hbw::vaAt<SerDepLook>(g->look.handles[hbw::H_SERDEPLOOKS], series);
    if (!d || !d->line) return nullptr;
    if (hbw::lineColorsByRiser(g)) takeColour(d->line->color, riserColourOf(g, series));
    return d->line;
}

// The result is half the marker's width, to be laid off on either side of a centre: the default 25
// gives 25 * 20 / 2 = 250. Large sizes are clamped to the 16-bit range.
int16_t GetQDRMarkerSize(Access *a) {
    // The look counts the marker size in steps of 20 virtual units: the default 25 makes a marker 500
    // units (about a sixtieth of the page) wide; taken as plain units it would not show.
    return a ? hbw::clampI16(a->markerSize * 20.0 / 2) : 0;
}

// Afterwards left is not above right and top is not below bottom, as y grows upward. If any
// pointer is null, nothing is changed.
void OrderCorners(int16_t *l, int16_t *t, int16_t *r, int16_t *b) {
    if (!l || !t || !r || !b) return;
    if (*l > *r) std::swap(*l, *r);
    if (*t < *b) std::swap(*t, *b);
}

// Writes the outline of a polygon marker and returns its point count. The longest figure, shape
// 15, has 21 points, and out must have room for them as no size is passed. Some outlines repeat
// their first point and others leave the closing side to the polygon call.
int16_t GetMarkerVertices(int16_t shape, const Box *box, Point2D *out) {
    if (!box || !out) return 0;
    // The sums are taken in 32 bits, so L + R cannot overflow, and p clamps each point back to 16.
    const int32_t L = box->left, T = box->top, R = box->right, B = box->bottom;
    const int32_t hw = (R - L) / 2, hh = (T - B) / 2, cx = (L + R) / 2, cy = (B + T) / 2;
    // Fractions of the half width: for a box 600 wide, hw is 300, hw4 75, hw2 150, hw3 100 and
    // hw23 200. The heights below work alike.
    const int32_t hw4 = hw / 4, hw2 = (2 * hw) / 4, hw3 = ((2 * hw) / 3) / 2, hw23 = (2 * hw) / 3;
    const int32_t hh4 = hh / 4, hh2 = (2 * hh) / 4, hh3 = ((2 * hh) / 3) / 2, hh23 = (2 * hh) / 3;
    int16_t n = 0;
    auto p = [&](int32_t x, int32_t y) { out[n++] = {hbw::clampI16(x), hbw::clampI16(y)}; };
    // Places k points around the centre, with angle 0 at the top and growing clockwise. The points
    // numbered leftK and rightK are moved onto the box edges; -1 moves none.
    auto ring = [&](int k, double step, double phase, bool pentagon, int16_t leftK, int16_t rightK) {
        for (int i = 0; i < k; ++i) {
            double a = phase + i * step;
            int32_t x = cx + hbw::toInt<int32_t>(hw * std::sin(a)), y = cy + hbw::toInt<int32_t>(hh * std::cos(a));
            if (i == leftK) x = L;
            if (i == rightK) x = R;
            // Points below the centre are pulled down to the bottom edge, and for the hexagon
            // those above it go up to the top, so the figure fills the box height. The five-point
            // figures skip the upper pull, which would lift their side points level with the tip.
            if (y < cy) y = B;
            else if (!pentagon && y > cy) y = T;
            p(x, y);
        }
    };
    switch (shape) {
    case 2: p(L, T), p(cx, T - hh2), p(R, T), p(R - hw2, cy), p(R, B), p(cx, B + hh2), p(L, B), p(L + hw2, cy), p(L, T); break;
    case 5: p(cx, B), p(L, cy), p(cx, T), p(R, cy); break;
    case 6:
        p(L + hw2, T), p(cx, cy + hh4), p(R - hw2, T), p(R - hw2, T - hh2), p(R, T - hh2), p(cx + hw4, cy),
            p(R, B + hh2), p(R - hw2, B + hh2), p(R - hw2, B), p(cx, cy - hh4), p(L + hw2, B), p(L + hw2, B + hh2),
            p(L, B + hh2), p(cx - hw4, cy), p(L, T - hh2), p(L + hw2, T - hh2), p(L + hw2, T);
        break;
    case 7:
        p(L + hw4, T), p(cx, cy + hh4), p(R - hw4, T), p(R, T - hh4), p(cx + hw4, cy), p(R, B + hh4), p(R - hw4, B),
            p(cx, cy - hh4), p(L + hw4, B), p(L, B + hh4), p(cx - hw4, cy), p(L, T - hh4), p(L + hw4, T);
        break;
    case 8: p(L, B), p(cx, T), p(R, B); break;
    case 9:
        p(L, T), p(cx + hw3, T - hh2), p(R, T), p(R - hw2, cy - hh3), p(R, B), p(cx - hw3, B + hh2), p(L, B),
            p(L + hw2, cy + hh3), p(L, T);
        break;
    // The same cross as the default figure but thicker: its arms are half the box wide, where the
    // default ones take a third.
    case 10:
        p(cx - hw2, T), p(cx + hw2, T), p(cx + hw2, cy + hh2), p(R, cy + hh2), p(R, cy - hh2), p(cx + hw2, cy - hh2),
            p(cx + hw2, B), p(cx - hw2, B), p(cx - hw2, cy - hh2), p(L, cy - hh2), p(L, cy + hh2), p(cx - hw2, cy + hh2),
            p(cx - hw2, T);
        break;
    case 11:
        p(L + hw23, T - hh23), p(cx, T), p(R - hw23, T - hh23), p(R, cy), p(R - hw23, B + hh23), p(cx, B),
            p(L + hw23, B + hh23), p(L, cy), p(L + hw23, T - hh23);
        break;
    case 12:
        p(L + hw2, T), p(cx, T - hh4), p(R - hw2, T), p(R, T - hh2), p(R - hw4, cy), p(R, B + hh2), p(R - hw2, B),
            p(cx, B + hh4), p(L + hw2, B), p(L, B + hh2), p(L + hw4, cy), p(L, T - hh2), p(L + hw2, T);
        break;
    case 13:
        p(cx - hw23, T), p(cx + hw23, T), p(cx + hw3, cy + hh3), p(R, cy + hh23), p(R, cy - hh23), p(cx + hw3, cy - hh3),
            p(cx + hw23, B), p(cx - hw23, B), p(cx - hw3, cy - hh3), p(L, cy - hh23), p(L, cy + hh23),
            p(cx - hw3, cy + hh3), p(cx - hw23, T);
        break;
    case 14:
        p(L + hw2, T), p(cx, T - hh2), p(R - hw2, T), p(R, T - hh2), p(R - hw2, cy), p(R, B + hh2), p(R - hw2, B),
            p(cx, B + hh2), p(L + hw2, B), p(L, B + hh2), p(L + hw2, cy), p(L, T - hh2), p(L + hw2, T);
        break;
    case 15:
        p(L, T), p(L + hw2, T), p(L + hw2, T - hh4), p(R - hw2, T - hh4), p(R - hw2, T), p(R, T), p(R, T - hh2),
            p(R - hw4, T - hh2), p(R - hw4, B + hh2), p(R, B + hh2), p(R, B), p(R - hw2, B), p(R - hw2, B + hh4),
            p(L + hw2, B + hh4), p(L + hw2, B), p(L, B), p(L, B + hh2), p(L + hw4, B + hh2), p(L + hw4, T - hh2),
            p(L, T - hh2), p(L, T);
        break;
    case 16: p(L, T), p(cx, B), p(R, T); break;
    case 17: p(L, T), p(R, cy), p(L, B); break;
    case 18: p(R, T), p(L, cy), p(R, B); break;
    case 19: p(L, T), p(L, B), p(R, B); break;
    case 20: p(R, T), p(R, B), p(L, B); break;
    case 21: p(L, B), p(L, T), p(R, T); break;
    case 22: p(L, T), p(R, T), p(R, B); break;
    case 25: ring(6, 1.0471975511965976, 1.5707963267948966, false, -1, -1); break;
    // Steps of 72 degrees put point 1 on the right and point 4 on the left. Their sine is only
    // about 0.95, so without the move they would stop short of the box edges.
    case 26: ring(5, 1.2566370614359172, 0.0, true, 4, 1); break;
    case 27: p(L, B), p(L, cy), p(cx, T), p(R, cy), p(R, B); break;
    // Steps of 144 degrees visit every second corner, which draws a five-pointed star. The left
    // corner is now point 2 and the right one point 3.
    case 28: ring(5, 2.5132741228718345, 0.0, true, 2, 3); break;
    // These have no polygon and give a count of 0; DrawMarker handles them before it asks for
    // vertices.
    case 0: case 1: case 4: case 23: case 24: case 29: break;
    default:  // the plus sign, also for shapes beyond the table
        p(cx - hw3, T), p(cx + hw3, T), p(cx + hw3, cy + hh3), p(R, cy + hh3), p(R, cy - hh3), p(cx + hw3, cy - hh3),
            p(cx + hw3, B), p(cx - hw3, B), p(cx - hw3, cy - hh3), p(L, cy - hh3), p(L, cy + hh3), p(cx - hw3, cy + hh3),
            p(cx - hw3, T);
        break;
    }
    return n;
}

int16_t DrawMarker(DrawEnvironment *e, Graph *g, int16_t shape, AreaInst *a, LineInst *l, const Box *box,
                   int32_t object, int32_t series, int32_t group, const void *extra, int16_t extraLen) {
    if (!box) return HBW_BADARG;
    const int16_t L = box->left, T = box->top, R = box->right, B = box->bottom;
    const int16_t hw = int16_t((R - L) / 2), hh = int16_t((T - B) / 2), cx = int16_t((L + R) / 2),
                  cy = int16_t((B + T) / 2);
    switch (shape) {
    case 0: return 0;
    case 1: return DrawRect(e, a, l, L, T, R, B, object, series, group, extra, extraLen);
    // Rebuilt from the centre and the halved sizes, so an odd size loses a unit: a box from 0 to 5
    // is drawn from 0 to 4, while shape 1 keeps the full 5. Shapes 4 and 23 differ in the same
    // way.
    case 24:
        return DrawRect(e, a, l, int16_t(cx - hw), int16_t(cy + hh), int16_t(cx + hw), int16_t(cy - hh), object, series,
                        group, extra, extraLen);
    case 4:
        return DrawEllipse(e, a, l, int16_t(cx - hw), int16_t(cy + hh), int16_t(cx + hw), int16_t(cy - hh), object,
                           series, group, extra, extraLen);
    case 23: return DrawEllipse(e, a, l, L, T, R, B, object, series, group, extra, extraLen);
    case 29: {
        if (!hbw::live(g)) return HBW_NOOBJECT;
        // A negative series uses entry 0, and a missing entry gives an asterisk.
        const int16_t *sym = hbw::vaAt<int16_t>(g->look.handles[hbw::H_MARKERSYMBOLS], int16_t(std::max<int32_t>(series, 0)));
        char text[2] = {char(sym ? (*sym & 0xFF) : '*'), 0};
        SerDepLook *d = hbw::vaAt<SerDepLook>(g->look.handles[hbw::H_SERDEPLOOKS], int16_t(std::max<int32_t>(series, 0)));
        FontInst *f = d && d->font ? d->font : GetGraphFontInst(g, 9);
        // The font record itself is recoloured, even when it is the fallback font, so the colour
        // stays in it after the call.
        takeColour(f->color, riserColourOf(g, int16_t(series)));
        int16_t w = 16000, h = 16000;
        if (e && e->bAutofit) Get1LabelDimensions(e, text, f, &w, &h);
        else Fast1DimEstimate(text, f, &w, &h);
        // The label box starts at the marker's top left corner but takes its size from the text,
        // not from the marker. The character therefore matches the marker only if its font was
        // sized beforehand, as SizeSymbolFont does.
        Box b = {L, T, hbw::clampI16(L + w), hbw::clampI16(T - h)};
        return DrawLabel(e, f, &b, text, object, series, group, extra, extraLen);
    }
    default: {
        // Must hold at least the 21 points of the longest outline.
        Point2D pts[24];
        int16_t n = GetMarkerVertices(shape, box, pts);
        return DrawPolygon(e, a, l, nullptr, n, pts, object, series, group, extra, extraLen, 100);
    }
    }
}

// Works on a copy of the box, so the caller's is unchanged. The inverse of the device aspect is
// passed to make the marker look square on the device; without an environment, or with an aspect
// of 0, the ratio is 1.
int16_t DrawMarkerSquare(DrawEnvironment *e, Graph *g, int16_t shape, AreaInst *a, LineInst *l, const Box *box,
                         int32_t object, int32_t series, int32_t group, const void *extra, int16_t extraLen) {
    if (!box) return HBW_BADARG;
    Box b = *box;
    double aspect = e ? GetDeviceAspect(e) : 1.0;
    Margins none{};
    ConstrainBoxAspect(&b, &none, aspect != 0.0 ? 1.0 / aspect : 1.0);
    return DrawMarker(e, g, shape, a, l, &b, object, series, group, extra, extraLen);
}

// Returns 0 both when the font was fitted and when there was nothing to do: fitting switched off
// by fit[0], no autofit, or a missing object.
int16_t SizeSymbolFont(DrawEnvironment *e, Graph *g, FontInst *f, const int16_t *fit, int16_t size) {
    if (!hbw::live(g) || !f || !fit || !fit[0] || !hbw::live(e) || !e->bAutofit) return 0;
    // Every character marker in use, one string each, must fit a marker box less its margins.
    MEMHDL h = g->look.handles[hbw::H_MARKERSYMBOLS];
    std::vector<std::string> chars;
    std::vector<const char *> list;
    try {
        for (int32_t i = 0; i < hbw::vaCount(h); ++i) {
            char c = char(*hbw::vaAt<int16_t>(h, i) & 0xFF);
            chars.push_back(c ? std::string(1, c) : std::string());
        }
        // Pointers are taken only once chars is complete, since growing that vector could move the
        // strings and leave earlier pointers dangling. The null added afterwards ends the list.
        for (const std::string &c : chars) list.push_back(c.c_str());
        list.push_back(nullptr);
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    // Entries 3 and 4 are the width margins and 1 and 2 the height margins, in percent. A size of
    // 500 with 10 on each side leaves 400.
    int16_t w = hbw::clampI16(size - int32_t(size) * (fit[3] + fit[4]) / 100);
    int16_t hgt = hbw::clampI16(size - int32_t(size) * (fit[1] + fit[2]) / 100);
    FindLabelBestFit(e, list.data(), f, &w, &hgt, 0, 16000);
    f->justify = 1, f->vJustify = 1;
    return 0;
}

}  // extern "C"
