// Gradient washes: a wash layer fills its rectangle with bands of solid colour between two colours,
// straight (horizontal, vertical, diagonal), as concentric ellipses or as concentric rectangles. The clip
// region gives the shape: pushed on the context by the dispatch, or intersected here with each band on
// metafile and printer ports.
#include <algorithm>
#include <cmath>
#include <vector>

#include "chartengine/hbwcore.h"
#include "sfx_private.h"

namespace {
using gdi::HDC;
using gdi::POINT;
using gdi::RECT;

constexpr int kMaxBands = 128;
constexpr double kDegree = 0.017453292519943295;

// The text kind of the last wash: labels and paragraphs get finer diagonal strips than shapes.
int16_t g_textKind = 0;

void divideByZero(int line) { hbw_dprintf("Divide by zero caught! File:%s Line:%d\n", __FILE__, line); }

// A colour carried on the 0..65535 scale while the bands advance.
struct Shade {
    double r, g, b;
    static Shade of(const SFXColor &c) { return {double(c.red), double(c.green), double(c.blue)}; }
    Shade step(const Shade &to, double divisor) const {
        return {(to.r - r) / divisor, (to.g - g) / divisor, (to.b - b) / divisor};
    }
    void add(const Shade &d) { r += d.r, g += d.g, b += d.b; }
    void negate() { r = -r, g = -g, b = -b; }
    void clamp(double lo, double hi) {
        r = std::clamp(r, lo, hi), g = std::clamp(g, lo, hi), b = std::clamp(b, lo, hi);
    }
    static uint8_t byte(double v) {
        if (v >= 65535.0) return 255;
        if (v <= 0) return 0;
        return uint8_t(hbw::toInt<int32_t>(std::floor(v + 0.5)) >> 8);
    }
    gdi::COLORREF rgb() const { return gdi::RGB(byte(r), byte(g), byte(b)); }
};

struct Wash {
    DrawEnvironment *e;
    HDC dc;
    gdi::HRGN clip;  // logical units; only used where the port keeps no clip stack
    bool byHand;

    // One band on a port that keeps no clip stack: its area intersected with the clip region, painted
    // with a solid brush. Answers false when a drawing object cannot be made.
    bool paintRegion(gdi::COLORREF c, gdi::HRGN area) {
        if (!area) return false;
        gdi::HBRUSH brush = gdi::CreateSolidBrush(c);
        if (!brush) {
            gdi::DeleteObject(area);
            return false;
        }
        gdi::HGDIOBJ old = gdi::SelectObject(dc, brush);
        int kind = clip ? gdi::CombineRgn(area, area, clip, gdi::RGN_AND) : gdi::SIMPLEREGION;
        if (kind != gdi::NULLREGION && kind != gdi::ERROR) gdi::PaintRgn(dc, area);
        gdi::SelectObject(dc, e->nPortKind == PORT_METAFILE ? gdi::GetStockObject(gdi::WHITE_BRUSH) : old);
        gdi::DeleteObject(area);
        gdi::DeleteObject(brush);
        return true;
    }
    // A band on the context; `growX` and `growY` take it one pixel further right and down, where a pen-less
    // figure would stop short of the band's far edge.
    bool rect(gdi::COLORREF c, RECT r, bool growX = true, bool growY = true) {
        if (byHand) return paintRegion(c, gdi::CreateRectRgn(r.left, r.top, r.right, r.bottom));
        gdi::HBRUSH brush = gdi::CreateSolidBrush(c);
        if (!brush) return false;
        // Drawn, not filled, so that the exclusive-or pass mixes it.
        gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_PEN));
        gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, brush);
        gdi::Rectangle(dc, r.left, r.top, hbw::addSat(r.right, growX), hbw::addSat(r.bottom, growY));
        gdi::SelectObject(dc, oldBrush);
        gdi::SelectObject(dc, oldPen);
        gdi::DeleteObject(brush);
        return true;
    }
};

RECT ordered(RECT r) {
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

// Horizontal bands from the left edge to the right (vertical: from the top down), in device units.
void straightWash(Wash &w, const SFXColor &from, const SFXColor &to, bool mirrored, RECT lr, bool vertical) {
    RECT r = ordered(lr);
    POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
    gdi::LPtoDP(w.dc, p, 2);
    RECT d = ordered({p[0].x, p[0].y, p[1].x, p[1].y});
    int32_t lo = vertical ? d.top : d.left, hi = vertical ? d.bottom : d.right;
    int32_t extent = hi - lo;
    if ((extent & 0xFFFF) == 0) return;
    gdi::HGDIOBJ oldPen = gdi::SelectObject(w.dc, gdi::GetStockObject(gdi::NULL_PEN));
    int32_t n = std::min(extent, kMaxBands);
    double step = double(extent) / n;
    bool pending = false;
    if (mirrored) n /= 2, pending = true;
    int32_t divisor = n - 1;
    if (divisor <= 0) {
        divisor = 1;
        divideByZero(__LINE__);
    }
    Shade c = Shade::of(from), dc = c.step(Shade::of(to), divisor);
    double x = lo;
    int32_t start = lo;
    for (int32_t i = 0; x <= hi; ++i) {
        int32_t end = i + 1 == n ? hi : hbw::roundToInt<int32_t>(x + step + 1);
        RECT band = vertical ? RECT{d.left, start, d.right, end} : RECT{start, d.top, end, d.bottom};
        POINT q[2] = {{band.left, band.top}, {band.right, band.bottom}};
        gdi::DPtoLP(w.dc, q, 2);
        if (pending) {
            int32_t at = hbw::roundToInt<int32_t>(x);
            if (at - lo > hi - at) dc.negate(), pending = false;
        }
        // Bands meet edge to edge (each starts on the last pixel its pen-less predecessor left out); the
        // one that reaches the far edge covers it.
        bool far = end >= hi;
        if (!w.rect(c.rgb(), ordered({q[0].x, q[0].y, q[1].x, q[1].y}), vertical || far, !vertical || far)) break;
        c.add(dc);
        c.clamp(0, 1e300);
        start = end - 1;
        x += step;
    }
    gdi::SelectObject(w.dc, w.e->nPortKind == PORT_METAFILE ? gdi::GetStockObject(gdi::BLACK_PEN) : oldPen);
}

// Strips across the rectangle from one corner, at right angles to `angle` degrees.
void diagonalWash(Wash &w, const SFXColor &from, const SFXColor &to, bool mirrored, const RECT &r, int angle) {
    int32_t o = g_textKind <= 0 ? 10 : 1;
    int u = ((360 - angle) % 360 + 360) % 360;
    int32_t width = r.right - r.left, height = r.bottom - r.top;
    if (width == 0 || height == 0) return;
    double cu = std::cos(u * kDegree), su = std::sin(u * kDegree);
    if (cu == 0) cu = 1.0, divideByZero(__LINE__);
    if (su == 0) su = 1.0, divideByZero(__LINE__);
    double sweep = std::floor(std::fabs(width / su) + std::fabs(height / cu) + 0.5);
    int32_t n = hbw::toInt<int32_t>(sweep / o) + 1;
    if (n > kMaxBands) n = kMaxBands, o = 1 + hbw::toInt<int32_t>(sweep / kMaxBands);
    if (mirrored) n /= 2;
    if (n == 0) n = 1, divideByZero(__LINE__);
    Shade c = Shade::of(from), d = c.step(Shade::of(to), n);
    auto rnd = [](double v) { return hbw::toInt<int32_t>(std::floor(v + 0.5)); };
    int32_t v1 = rnd(cu * o), j1 = rnd(su * o);
    int32_t x0, y0;
    if (u < 90) x0 = r.left, y0 = r.bottom;
    else if (u < 180) x0 = r.right, y0 = r.bottom;
    else if (u < 315) x0 = r.right, y0 = r.top;
    else x0 = r.left, y0 = r.top;
    if (!w.byHand) {
        // A line's wide pen is centred on it: half a strip further out, so the corner is covered.
        if (u >= 90 && u < 180) x0 = r.right + (v1 + 1) / 2, y0 = r.bottom - (j1 + 1) / 2;
        else if (u >= 315) x0 = r.left - (v1 + 1) / 2, y0 = r.top + (j1 + 1) / 2;
    }
    double s = 0;
    int32_t pv = 0, pj = 0, v = v1, j = j1;
    bool turned = false;
    while (s < sweep) {
        gdi::COLORREF colour = c.rgb();
        if (w.byHand) {
            POINT quad[4] = {{x0 + pv, y0}, {x0 + v, y0}, {x0, y0 - j}, {x0, y0 - pj}};
            if (!w.paintRegion(colour, gdi::CreatePolygonRgn(quad, 4, gdi::ALTERNATE))) return;
        } else {
            gdi::HPEN pen = gdi::CreatePen(gdi::PS_INSIDEFRAME, g_textKind <= 0 ? 2 * o : 2, colour);
            if (!pen) return;
            gdi::HGDIOBJ old = gdi::SelectObject(w.dc, pen);
            gdi::MoveToEx(w.dc, x0, y0 - j, nullptr);
            gdi::LineTo(w.dc, x0 + v, y0);
            gdi::SelectObject(w.dc, old);
            gdi::DeleteObject(pen);
        }
        s += o;
        pv = v, pj = j;
        v = rnd(cu * s), j = rnd(su * s);
        c.add(d);
        // The strips stop short of full intensity, as they always have.
        c.clamp(0, 64000);
        if (mirrored && !turned && s > sweep / 2) d.negate(), turned = true;
    }
}

struct Rings {
    double left, top, right, bottom;  // top is not less than bottom
};

Rings ringBox(const RECT &r) {
    return {double(std::min(r.left, r.right)), double(std::max(r.top, r.bottom)), double(std::max(r.left, r.right)),
            double(std::min(r.top, r.bottom))};
}

// Concentric ellipses from the first colour outside to the second in the centre, over a box a quarter
// larger on each side so that the outer rings reach the corners.
void ellipticalWash(Wash &w, const SFXColor &from, const SFXColor &to, bool mirrored, const RECT &r) {
    Rings b = ringBox(r);
    int16_t width = hbw::toInt<int16_t>(b.right - b.left), height = hbw::toInt<int16_t>(b.top - b.bottom);
    if (width == 0 || height == 0) return;
    b.left -= width / 4, b.right += width / 4, b.top += height / 4, b.bottom -= height / 4;
    double W = b.right - b.left, H = b.top - b.bottom;
    int32_t m = hbw::toInt<int32_t>(std::min(W, H));
    int32_t n = m / 12, band = 12;
    if (m / 12 > kMaxBands) n = kMaxBands, band = m / kMaxBands;
    if (n == 0) n = 1, divideByZero(__LINE__);
    double shrinkX = W * 0.5 / n, shrinkY = H * 0.5 / n;
    int32_t divisor = mirrored ? n / 2 : n;
    if (divisor == 0) divisor = 1, divideByZero(__LINE__);
    Shade c = Shade::of(from), d = c.step(Shade::of(to), divisor);
    gdi::HGDIOBJ oldBrush = w.byHand ? nullptr : gdi::SelectObject(w.dc, gdi::GetStockObject(gdi::NULL_BRUSH));
    gdi::HGDIOBJ oldPen = nullptr;
    for (int32_t i = 0; i <= n; ++i) {
        if (mirrored && i == n / 2) d.negate();
        int32_t l = hbw::toInt<int32_t>(b.left), t = hbw::toInt<int32_t>(b.top), rr = hbw::toInt<int32_t>(b.right), bt = hbw::toInt<int32_t>(b.bottom);
        if (w.byHand) {
            if (!w.paintRegion(c.rgb(), gdi::CreateEllipticRgn(l, bt, rr, t))) break;
        } else {
            // The pen stays within its box: a ring narrower than the pen is filled whole.
            int32_t fits = std::max<int32_t>(1, std::min(rr - l, t - bt));
            gdi::HPEN pen = gdi::CreatePen(gdi::PS_INSIDEFRAME, std::min(2 * band, fits), c.rgb());
            if (!pen) break;
            gdi::HGDIOBJ was = gdi::SelectObject(w.dc, pen);
            if (!oldPen) oldPen = was;
            gdi::Ellipse(w.dc, l, bt, rr, t);
            gdi::SelectObject(w.dc, oldPen);
            gdi::DeleteObject(pen);
        }
        c.add(d);
        b.left += shrinkX, b.right -= shrinkX, b.top -= shrinkY, b.bottom += shrinkY;
    }
    if (oldBrush) gdi::SelectObject(w.dc, oldBrush);
}

// Concentric rectangles from the first colour outside to the second in the centre.
void rectangularWash(Wash &w, const SFXColor &from, const SFXColor &to, bool mirrored, const RECT &r) {
    Rings b = ringBox(r);
    int16_t width = hbw::toInt<int16_t>(b.right - b.left), height = hbw::toInt<int16_t>(b.top - b.bottom);
    int32_t m = std::min<int32_t>(width, height);
    int32_t n = m <= 50 ? m / 3 : m / 5;
    if (n <= 0) return;
    double shrinkX = width * 0.5 / n, shrinkY = height * 0.5 / n;
    int32_t divisor = mirrored ? n / 2 : n;
    if (divisor == 0) divisor = 1, divideByZero(__LINE__);
    Shade c = Shade::of(from), d = c.step(Shade::of(to), divisor);
    for (int32_t i = 0; i <= n; ++i) {
        if (mirrored && i == n / 2) d.negate();
        int32_t l = hbw::toInt<int32_t>(b.left), t = hbw::toInt<int32_t>(b.top), rr = hbw::toInt<int32_t>(b.right), bt = hbw::toInt<int32_t>(b.bottom);
        if (w.byHand) {
            POINT quad[4] = {{l, t}, {rr, t}, {rr, bt}, {l, bt}};
            if (!w.paintRegion(c.rgb(), gdi::CreatePolygonRgn(quad, 4, gdi::ALTERNATE))) break;
        } else if (!w.rect(c.rgb(), ordered({l, bt, rr, t}))) {
            break;
        }
        c.add(d);
        b.left += shrinkX, b.right -= shrinkX, b.top -= shrinkY, b.bottom += shrinkY;
    }
}

}  // namespace

namespace hbw {

void washLayer(DrawEnvironment *e, const SFXLayer &layer, const gdi::RECT &r, gdi::HRGN region, SFXDrawState *state) {
    g_textKind = state ? state->nTextKind : 0;
    bool xorPass = state && state->bXorPass;
    Wash w{e, outDC(e), clipsByHand(e) ? region : nullptr, clipsByHand(e)};
    int oldRop = xorPass ? gdi::SetROP2(w.dc, gdi::R2_XORPEN) : 0;
    const SFXWashBytes &k = layer.u.wash;
    const SFXColor &c1 = k.washColor1, &c2 = k.washColor2;
    bool mirrored = k.nWashStyle == SFX_WASH_MIRRORED;
    // Types 2 and 4 are 7 and 5 the other way round, except mirrored.
    const SFXColor &a = mirrored ? c1 : c2, &b = mirrored ? c2 : c1;
    switch (k.nWashType) {
    case 1: diagonalWash(w, c1, c2, mirrored, r, 225); break;
    case 2: straightWash(w, a, b, mirrored, r, true); break;
    case 3: diagonalWash(w, c1, c2, mirrored, r, -45); break;
    case 4: straightWash(w, a, b, mirrored, r, false); break;
    case 5: straightWash(w, c1, c2, mirrored, r, false); break;
    case 6: diagonalWash(w, c1, c2, mirrored, r, 135); break;
    case 7: straightWash(w, c1, c2, mirrored, r, true); break;
    case 8: diagonalWash(w, c1, c2, mirrored, r, 45); break;
    case 9: ellipticalWash(w, c1, c2, mirrored, r); break;
    case 10: rectangularWash(w, c1, c2, mirrored, r); break;
    default: break;
    }
    if (xorPass && oldRop) gdi::SetROP2(w.dc, oldRop);
}

}  // namespace hbw

extern "C" {

int16_t Interpolate(DrawEnvironment *e, int16_t first, int16_t count, int16_t from, int16_t to) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    auto palette = static_cast<gdi::HPALETTE>(GetDefaultPalette());
    int32_t size = int32_t(gdi::GetPaletteEntries(palette, 0, 0, nullptr));
    // Entries read or written beyond the palette are refused, not taken from past its end.
    if (from < 0 || from >= size || to < 0 || to >= size) {
        xReportError(e, 2054, 1, 0, __FILE__, __LINE__);
        return HBW_BADARG;
    }
    if (count < 1 || first < 0 || int32_t(first) + count > size) return HBW_BADARG;
    gdi::PALETTEENTRY ends[2];
    gdi::GetPaletteEntries(palette, gdi::UINT(from), 1, &ends[0]);
    gdi::GetPaletteEntries(palette, gdi::UINT(to), 1, &ends[1]);
    // 16.16 steps from one colour to the other over the run; a run of one entry takes the first colour.
    auto component = [&](uint8_t a, uint8_t b, int32_t k) {
        int64_t start = int64_t(a) * 256 << 16, end = int64_t(b) * 256 << 16;
        int64_t step = count > 1 ? (end - start) / (count - 1) : 0;
        return uint8_t(std::clamp<int64_t>((start + k * step + 0x8000) >> 24, 0, 255));
    };
    std::vector<gdi::PALETTEENTRY> run(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
        run[size_t(k)] = {component(ends[0].peRed, ends[1].peRed, k), component(ends[0].peGreen, ends[1].peGreen, k),
                          component(ends[0].peBlue, ends[1].peBlue, k), gdi::PC_RESERVED};
    // The stock palette takes no entries: nothing can be animated in it.
    if (gdi::SetPaletteEntries(palette, gdi::UINT(first), gdi::UINT(count), run.data()) != gdi::UINT(count))
        return HBW_NOTSUPPORTED;
    gdi::HDC dc = hbw::outDC(e);
    gdi::HPALETTE old = gdi::SelectPalette(dc, palette, 0);
    gdi::RealizePalette(dc);
    if (old) gdi::SelectPalette(dc, old, 0);
    return 0;
}

}  // extern "C"
