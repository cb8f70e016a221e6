// Lines, outlined and filled shapes, pixels and block transfers. Each call builds the masks of its
// outline and its fill once and paints them once through the clip region, so every pixel is touched at
// most once per call (what makes XOR drawing undo itself).
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace gdi::detail {

namespace {


int sum(int a, int b) { return int(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX)); }
LONG pixelOf(double v) { return LONG(std::clamp(std::floor(v + 0.5), -2147483648.0, 2147483647.0)); }

Mask maskFor(Dc& dc, int x0, int y0, int x1, int y1) { return dc.visibleMask(x0, y0, x1, y1); }

void figureBounds(const std::vector<Ring>& fill, const std::vector<Path>& paths, int& x0, int& y0, int& x1,
                  int& y1) {
  boundsOf(fill, x0, y0, x1, y1);
  for (auto& p : paths) {
    int a0, b0, a1, b1;
    boundsOf(&p.pts, 1, a0, b0, a1, b1);
    if (fill.empty() && &p == &paths.front())
      x0 = a0, y0 = b0, x1 = a1, y1 = b1;
    else
      x0 = std::min(x0, a0), y0 = std::min(y0, b0), x1 = std::max(x1, a1), y1 = std::max(y1, b1);
  }
}

// Fills `fill` with the selected brush and strokes `paths` with the selected pen. `lastPoint` draws the
// final point of open one-pixel paths (LineTo and Polyline leave it out).
BOOL rasterFigure(Dc& dc, const std::vector<Ring>& fill, const std::vector<Path>& paths, bool lastPoint) {
  auto sf = dc.device->surface();
  if (!sf) return FALSE;
  const Pen& pen = *dc.s.pen;
  bool penOn = pen.style != PS_NULL && !paths.empty();
  int x0, y0, x1, y1;
  figureBounds(fill, paths, x0, y0, x1, y1);
  int grow = pen.width / 2 + 2;
  bool styled = pen.width == 1 && pen.style >= PS_DASH && pen.style <= PS_DASHDOTDOT;
  bool filled = !fill.empty() && dc.s.brush->style != BS_NULL;
  // When the raster operation does not read the destination, the fill goes straight to the surface span
  // by span and the outline is painted over it: the same pixels as leaving the outline out of the fill,
  // without a mask of the whole figure. Styled pens keep the fill out of their gaps, so they take the
  // mask road.
  bool direct = ropIgnoresDestination(dc.s.rop) && !(penOn && styled);
  // The part of the figure's box that can be painted: the bounds of every mask below.
  int box[4];
  dc.visibleBox(box[0], box[1], box[2], box[3]);
  box[0] = std::max(box[0], x0 - grow), box[1] = std::max(box[1], y0 - grow);
  box[2] = std::min(box[2], x1 + grow), box[3] = std::min(box[3], y1 + grow);
  if ((penOn || !direct) && (box[2] <= box[0] || box[3] <= box[1])) return TRUE;
  if (filled && direct) {
    int vx0, vy0, vx1, vy1;
    dc.visibleBox(vx0, vy0, vx1, vy1);
    const Brush& brush = *dc.s.brush;
    scanRings(fill, dc.s.fillMode == WINDING, std::max(y0, vy0), std::min(y1, vy1), [&](int y, int a, int b) {
      dc.clipSpans(*sf, y, a, b, [&](int l, int r) { dc.brushRun(*sf, brush, dc.s.rop, y, l, r); });
    });
  }
  // The box lies within the surface and the clip's extents, which a clip of one rectangle (a drawing's
  // usual clip) is: only a clip of more rectangles has an outline's pixels and spans looked up in it.
  bool regionTest = false;
  if (dc.s.clip) {
    int n = 0;
    pixman_region32_rectangles(const_cast<pixman_region32_t*>(&dc.s.clip->r), &n);
    regionTest = n > 1;
  }
  // A solid one-pixel outline painted over a direct fill needs no mask either: its pixels go straight
  // to the surface where they are visible.
  if (penOn && direct && pen.width <= 1) {
    uint32_t value = sf->store(rop2(dc.s.rop, sf->store(resolveColor(pen.color)), 0));
    struct Plot {
      Dc& dc;
      Surface& sf;
      const int* box;
      uint32_t value;
      bool regionTest;
      bool painted;
    } plot{dc, *sf, box, value, regionTest, false};
    for (auto& p : paths) {
      std::vector<POINT> ip;
      ip.reserve(p.pts.size());
      for (auto& q : p.pts) ip.push_back(POINT{pixelOf(q.x), pixelOf(q.y)});
      strokeThinSolid(ip, p.closed, lastPoint, box, [](void* c, int x, int y) {
        auto& pl = *static_cast<Plot*>(c);
        if (x < pl.box[0] || y < pl.box[1] || x >= pl.box[2] || y >= pl.box[3]) return;
        if (pl.regionTest &&
            !pixman_region32_contains_point(const_cast<pixman_region32_t*>(&pl.dc.s.clip->r), x, y, nullptr))
          return;
        pl.sf.at(x, y) = pl.value;
        pl.painted = true;
      }, &plot);
    }
    if (plot.painted && sf->dirty) *sf->dirty = true;
    return TRUE;
  }
  // A wide solid outline over a direct fill likewise: its spans, each row's gathered once, go straight to
  // the surface, so that its cost is that of its outline's fill, not of a mask of its whole box.
  if (penOn && direct) {
    uint32_t value = sf->store(rop2(dc.s.rop, sf->store(resolveColor(pen.color)), 0));
    bool painted = false;
    for (auto& p : paths)
      strokeWideSpans(p.pts, p.closed, pen.width, box, [&](int y, int a, int b) {
        if (regionTest)
          return dc.clipSpans(*sf, y, a, b, [&](int l, int r) {
            std::fill(sf->row(y) + l, sf->row(y) + r, value);
            painted = true;
          });
        std::fill(sf->row(y) + a, sf->row(y) + b, value);  // spans lie within the box
        painted = true;
      });
    if (painted && sf->dirty) *sf->dirty = true;
    return TRUE;
  }
  Mask on(box[0], box[1], box[2], box[3]);
  Mask gaps = styled && penOn ? on : Mask(), body = filled && !direct ? on : Mask();
  if (penOn) {
    if (pen.width <= 1) {
      int counter = 0;
      for (auto& p : paths) {
        std::vector<POINT> ip;
        ip.reserve(p.pts.size());
        for (auto& q : p.pts) ip.push_back(POINT{pixelOf(q.x), pixelOf(q.y)});
        strokeThin(on, ip, p.closed, lastPoint, pen.style, styled ? &gaps : nullptr, &counter);
      }
    } else {
      for (auto& p : paths) strokeWide(on, p.pts, p.closed, pen.width);
    }
  }
  if (filled && !direct) {
    fillRings(body, fill, dc.s.fillMode == WINDING);
    if (penOn) body.subtract(on);
    if (penOn && styled) body.subtract(gaps);
    dc.paintBrush(body, *dc.s.brush, dc.s.rop);
  }
  if (penOn) {
    if (styled && dc.s.bkMode == OPAQUE) dc.paintSolid(gaps, resolveColor(dc.s.bkColor), dc.s.rop);
    dc.paintSolid(on, resolveColor(pen.color), dc.s.rop);
  }
  return TRUE;
}

// The figure on the surface and, where drawing is also written as vectors, as a path there; drawing
// with another raster operation than the copy pen goes there as the pixels it left.
BOOL drawFigure(Dc& dc, const std::vector<Ring>& fill, const std::vector<Path>& paths, bool lastPoint,
               const Curve* curve = nullptr) {
  BOOL done = rasterFigure(dc, fill, paths, lastPoint);
  Vectors* v = dc.device->vectors();
  if (!v || !done) return done;
  if (dc.s.rop == R2_COPYPEN) {
    v->figure(dc, fill, paths, curve);
    return done;
  }
  int x0, y0, x1, y1, grow = dc.s.pen->width / 2 + 2;
  figureBounds(fill, paths, x0, y0, x1, y1);
  v->patch(dc, x0 - grow, y0 - grow, x1 + grow, y1 + grow);
  return done;
}

std::vector<PointD> toDevice(const Dc& dc, const POINT* pts, int n) {
  std::vector<PointD> out;
  out.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    POINT d = dc.toDevice(pts[i].x, pts[i].y);
    out.push_back({double(d.x), double(d.y)});
  }
  return out;
}

// The box of a bounded shape in device pixels with both ends inclusive (the outline's own pixels), moved
// inward for an inside-frame pen so that the pen stays within the box.
struct Box {
  double l, t, r, b;
};
Box shapeBox(const Dc& dc, int l, int t, int r, int b) {
  RECT d = dc.rectToDevice(l, t, r, b);
  Box box{double(d.left), double(d.top), double(d.right) - 1, double(d.bottom) - 1};
  const Pen& pen = *dc.s.pen;
  if (pen.style == PS_INSIDEFRAME && pen.width > 1) {
    double in = pen.width / 2;
    box = Box{box.l + in, box.t + in, std::max(box.l + in, box.r - in), std::max(box.t + in, box.b - in)};
  }
  return box;
}

// The outline of a curve runs through the outermost pixels of its box. Without a pen the fill is laid
// half a pixel up and left of it, so that, as for rectangles, it stops one short of the right and bottom.
Box fillBox(const Dc& dc, Box b) {
  if (dc.s.pen->style != PS_NULL) return b;
  return Box{b.l - 0.5, b.t - 0.5, b.r - 0.5, b.b - 0.5};
}

// The curve of a figure whose fill was made from the box `fill` and outline from `outline`.
Curve curveOf(Curve::Kind kind, const Box& fill, const Box& outline) {
  Curve c;
  c.kind = kind;
  const double f[4] = {fill.l, fill.t, fill.r, fill.b}, o[4] = {outline.l, outline.t, outline.r, outline.b};
  std::copy(f, f + 4, c.fill);
  std::copy(o, o + 4, c.outline);
  return c;
}

}  // namespace
}  // namespace gdi::detail

namespace gdi {
using namespace detail;

BOOL MoveToEx(HDC h, int x, int y, POINT* old) {
  Dc* dc = findDc(h);
  if (!dc) return FALSE;
  meta::record(h, 0x0214, {y, x});
  if (old) *old = dc->s.cur;
  dc->s.cur = POINT{x, y};
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC h, POINT* pos) {
  Dc* dc = findDc(h);
  if (!dc || !pos) return FALSE;
  *pos = dc->s.cur;
  return TRUE;
}

BOOL LineTo(HDC h, int x, int y) {
  Dc* dc = findDc(h);
  if (!dc) return FALSE;
  POINT pts[2] = {dc->s.cur, POINT{x, y}};
  dc->s.cur = pts[1];
  if (meta::recording(h)) return meta::record(h, 0x0213, {y, x});
  return drawFigure(*dc, {}, {Path{toDevice(*dc, pts, 2), false}}, false);
}

BOOL Polyline(HDC h, const POINT* pts, int n) {
  Dc* dc = findDc(h);
  if (!dc || !pts || n < 2) return FALSE;
  if (meta::recording(h)) return meta::recordPoints(h, 0x0325, pts, n);
  return drawFigure(*dc, {}, {Path{toDevice(*dc, pts, n), false}}, false);
}

BOOL Polygon(HDC h, const POINT* pts, int n) {
  Dc* dc = findDc(h);
  if (!dc || !pts || n < 2) return FALSE;
  if (meta::recording(h)) return meta::recordPoints(h, 0x0324, pts, n);
  auto ring = toDevice(*dc, pts, n);
  return drawFigure(*dc, {ring}, {Path{ring, true}}, true);
}

BOOL PolyPolygon(HDC h, const POINT* pts, const int* counts, int polygons) {
  Dc* dc = findDc(h);
  if (!dc || !pts || !counts || polygons <= 0) return FALSE;
  if (meta::recording(h)) return meta::recordPolyPolygon(h, pts, counts, polygons);
  std::vector<Ring> rings;
  std::vector<Path> paths;
  for (int i = 0; i < polygons; ++i) {
    if (counts[i] < 2) return FALSE;
    rings.push_back(toDevice(*dc, pts, counts[i]));
    paths.push_back(Path{rings.back(), true});
    pts += counts[i];
  }
  return drawFigure(*dc, rings, paths, true);
}

BOOL Rectangle(HDC h, int l, int t, int r, int b) {
  Dc* dc = findDc(h);
  if (!dc) return FALSE;
  if (meta::recording(h)) return meta::record(h, 0x041B, {b, r, t, l});
  Box x = shapeBox(*dc, l, t, r, b);
  Ring ring{{x.l, x.t}, {x.r, x.t}, {x.r, x.b}, {x.l, x.b}};
  return drawFigure(*dc, {ring}, {Path{ring, true}}, true);
}

BOOL RoundRect(HDC h, int l, int t, int r, int b, int cw, int ch) {
  Dc* dc = findDc(h);
  if (!dc) return FALSE;
  if (meta::recording(h)) return meta::record(h, 0x061C, {ch, cw, b, r, t, l});
  Box x = shapeBox(*dc, l, t, r, b);
  double cornerWidth = std::fabs(cw * dc->scaleX()), cornerHeight = std::fabs(ch * dc->scaleY());
  Ring ring = roundRectRing(x.l, x.t, x.r, x.b, cornerWidth, cornerHeight);
  Curve curve = curveOf(Curve::Kind::RoundRect, x, x);
  curve.cornerWidth = cornerWidth, curve.cornerHeight = cornerHeight;
  return drawFigure(*dc, {ring}, {Path{ring, true}}, true, &curve);
}

BOOL Ellipse(HDC h, int l, int t, int r, int b) {
  Dc* dc = findDc(h);
  if (!dc) return FALSE;
  if (meta::recording(h)) return meta::record(h, 0x0418, {b, r, t, l});
  Box x = shapeBox(*dc, l, t, r, b), f = fillBox(*dc, x);
  Curve curve = curveOf(Curve::Kind::Ellipse, f, x);
  // The flattening of a ring is thousands of points: a fill nothing paints needs none (its outline gives the
  // figure's bounds alone), and a fill in the outline's box shares the outline's.
  Path outline{ellipseRing(x.l, x.t, x.r, x.b), true};
  std::vector<Ring> fill;
  if (dc->s.brush->style != BS_NULL)
    fill.push_back(f.l == x.l && f.t == x.t && f.r == x.r && f.b == x.b ? outline.pts : ellipseRing(f.l, f.t, f.r, f.b));
  return drawFigure(*dc, fill, {std::move(outline)}, true, &curve);
}

namespace {
enum class ArcKind { Arc, Pie, Chord };
BOOL arcFigure(HDC h, ArcKind kind, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  Dc* dc = findDc(h);
  if (!dc) return FALSE;
  if (meta::recording(h))
    return meta::record(h, kind == ArcKind::Arc ? 0x0817 : kind == ArcKind::Pie ? 0x081A : 0x0830,
                        {ye, xe, ys, xs, b, r, t, l});
  Box x = shapeBox(*dc, l, t, r, b), f = fillBox(*dc, x);
  POINT s = dc->toDevice(xs, ys), e = dc->toDevice(xe, ye);
  auto figure = [&](const Box& bx) {
    Ring arc = arcPoints(bx.l, bx.t, bx.r, bx.b, PointD{double(s.x), double(s.y)},
                         PointD{double(e.x), double(e.y)}, dc->s.arcDir == AD_CLOCKWISE);
    if (kind == ArcKind::Pie) arc.insert(arc.begin(), PointD{(bx.l + bx.r) / 2, (bx.t + bx.b) / 2});
    return arc;
  };
  Curve curve = curveOf(kind == ArcKind::Arc ? Curve::Kind::Arc : kind == ArcKind::Pie ? Curve::Kind::Pie : Curve::Kind::Chord, f, x);
  curve.start = PointD{double(s.x), double(s.y)}, curve.end = PointD{double(e.x), double(e.y)};
  curve.clockwise = dc->s.arcDir == AD_CLOCKWISE;
  if (kind == ArcKind::Arc) return drawFigure(*dc, {}, {Path{figure(x), false}}, true, &curve);
  return drawFigure(*dc, {figure(f)}, {Path{figure(x), true}}, true, &curve);
}
}  // namespace

BOOL Arc(HDC h, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  return arcFigure(h, ArcKind::Arc, l, t, r, b, xs, ys, xe, ye);
}
BOOL Pie(HDC h, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  return arcFigure(h, ArcKind::Pie, l, t, r, b, xs, ys, xe, ye);
}
BOOL Chord(HDC h, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  return arcFigure(h, ArcKind::Chord, l, t, r, b, xs, ys, xe, ye);
}

BOOL TranslucentPolygon(HDC h, const POINT* pts, int n, COLORREF color, int level) {
  Dc* dc = findDc(h);
  if (!dc || !pts || n < 3) return FALSE;
  auto sf = dc->device->surface();
  if (!sf) return FALSE;
  int keep = std::clamp(level, 0, 255), put = 255 - keep;
  Ring ring = toDevice(*dc, pts, n);
  int x0, y0, x1, y1, vx0, vy0, vx1, vy1;
  boundsOf({ring}, x0, y0, x1, y1);
  dc->visibleBox(vx0, vy0, vx1, vy1);
  const uint32_t fill[3] = {GetRValue(color) * uint32_t(put), GetGValue(color) * uint32_t(put),
                            GetBValue(color) * uint32_t(put)};
  bool painted = false;
  scanRings({ring}, false, std::max(y0, vy0), std::min(y1, vy1), [&](int y, int a, int b) {
    dc->clipSpans(*sf, y, a, b, [&](int l, int r) {
      uint32_t* px = sf->row(y);
      for (int x = l; x < r; ++x) {
        uint32_t o = px[x];
        uint32_t red = (((o >> 16) & 0xFF) * keep + fill[0]) / 255, green = (((o >> 8) & 0xFF) * keep + fill[1]) / 255,
                 blue = ((o & 0xFF) * keep + fill[2]) / 255;
        px[x] = sf->store((red << 16) | (green << 8) | blue);
      }
      painted = true;
    });
  });
  if (painted && sf->dirty) *sf->dirty = true;
  if (Vectors* v = dc->device->vectors()) v->blend(*dc, ring, color, level);
  return TRUE;
}

int FillRect(HDC h, const RECT* rect, HBRUSH brush) {
  Dc* dc = findDc(h);
  auto b = find<Brush>(brush, Kind::Brush);
  if (dc && rect && b && meta::recording(h)) {
    // A metafile holds the fill as the brush selected for a pattern block.
    HGDIOBJ old = SelectObject(h, brush);
    PatBlt(h, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, PATCOPY);
    SelectObject(h, old);
    return 1;
  }
  if (!dc || !rect || !b || !dc->drawable()) return 0;
  RECT d = dc->rectToDevice(rect->left, rect->top, rect->right, rect->bottom);
  Mask m = maskFor(*dc, d.left, d.top, d.right, d.bottom);
  for (int y = m.top(); y < m.bottom(); ++y) m.span(y, m.left(), m.right());
  dc->paintBrush(m, *b, R2_COPYPEN);
  if (Vectors* v = dc->device->vectors()) v->fillRect(*dc, d, *b);
  return 1;
}

int FrameRect(HDC h, const RECT* rect, HBRUSH brush) {
  Dc* dc = findDc(h);
  auto b = find<Brush>(brush, Kind::Brush);
  if (!dc || !rect || !b || !dc->drawable()) return 0;
  RECT d = dc->rectToDevice(rect->left, rect->top, rect->right, rect->bottom);
  if (d.right <= d.left || d.bottom <= d.top) return 1;
  Mask m = maskFor(*dc, d.left, d.top, d.right, d.bottom);
  m.span(d.top, d.left, d.right);
  m.span(d.bottom - 1, d.left, d.right);
  for (int y = d.top; y < d.bottom; ++y) m.set(d.left, y), m.set(d.right - 1, y);
  dc->paintBrush(m, *b, R2_COPYPEN);
  if (Vectors* v = dc->device->vectors()) v->patch(*dc, d.left, d.top, d.right, d.bottom);
  return 1;
}

BOOL InvertRect(HDC h, const RECT* rect) {
  Dc* dc = findDc(h);
  if (!dc || !rect || !dc->drawable()) return FALSE;
  RECT d = dc->rectToDevice(rect->left, rect->top, rect->right, rect->bottom);
  Mask m = maskFor(*dc, d.left, d.top, d.right, d.bottom);
  for (int y = m.top(); y < m.bottom(); ++y) m.span(y, m.left(), m.right());
  dc->paintSolid(m, 0, R2_NOT);
  if (Vectors* v = dc->device->vectors()) v->patch(*dc, d.left, d.top, d.right, d.bottom);
  return TRUE;
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF color) {
  Dc* dc = findDc(h);
  if (!dc) return CLR_INVALID;
  if (meta::recording(h)) {
    meta::words(h, 0x041F, {uint16_t(color), uint16_t((color >> 16) & 0xFF), meta::c16(y), meta::c16(x)});
    return color & 0xFFFFFF;
  }
  auto sf = dc->device->surface();
  POINT d = dc->toDevice(x, y);
  Mask m = maskFor(*dc, d.x, d.y, sum(d.x, 1), sum(d.y, 1));
  m.set(d.x, d.y);
  if (!sf || !m.any() || !PtVisible(h, x, y)) return CLR_INVALID;
  uint32_t p = sf->store(resolveColor(color));
  dc->paintSolid(m, p, R2_COPYPEN);
  if (Vectors* v = dc->device->vectors()) v->patch(*dc, d.x, d.y, d.x + 1, d.y + 1);
  return toColor(p);
}

COLORREF GetPixel(HDC h, int x, int y) {
  Dc* dc = findDc(h);
  if (!dc) return CLR_INVALID;
  auto sf = dc->device->surface();
  POINT d = dc->toDevice(x, y);
  if (!sf || d.x < 0 || d.y < 0 || d.x >= sf->width || d.y >= sf->height || !PtVisible(h, x, y))
    return CLR_INVALID;
  return toColor(sf->at(d.x, d.y));
}

// ---- block transfers ----

namespace {
// The pixels from corner a towards corner b; a negative extent runs back from a, a included.
RECT spanOf(POINT a, POINT b) {
  auto range = [](LONG from, LONG to, LONG& lo, LONG& hi) {
    if (to >= from) lo = from, hi = to;
    else lo = to + 1, hi = LONG(std::min<int64_t>(int64_t(from) + 1, INT32_MAX));
  };
  RECT r;
  range(a.x, b.x, r.left, r.right);
  range(a.y, b.y, r.top, r.bottom);
  return r;
}

// Transfers are limited to 2^24 pixels each way, which keeps their arithmetic in range.
bool sane(const RECT& r) {
  return int64_t(r.right) - r.left <= (1 << 24) && int64_t(r.bottom) - r.top <= (1 << 24);
}

bool usesSource(uint8_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }
bool usesPattern(uint8_t code) { return ((code >> 4) & 0x0F) != (code & 0x0F); }

BOOL rasterBlt(HDC hdst, int x, int y, int w, int hgt, HDC hsrc, int xs, int ys, int sw, int sh, DWORD rop) {
  Dc* dst = findDc(hdst);
  if (!dst || !dst->drawable()) return FALSE;
  auto code = uint8_t((rop >> 16) & 0xFF);
  Dc* src = usesSource(code) ? findDc(hsrc) : nullptr;
  if (usesSource(code) && (!src || !src->drawable())) return FALSE;

  POINT d0 = dst->toDevice(x, y), d1 = dst->toDevice(sum(x, w), sum(y, hgt));
  bool mirrorX = (d1.x < d0.x), mirrorY = (d1.y < d0.y);
  RECT dr = spanOf(d0, d1);
  if (!sane(dr)) return FALSE;
  if (dr.right == dr.left || dr.bottom == dr.top) return TRUE;

  // The source pixels are copied first, so a transfer within one surface reads what was there before.
  std::vector<uint32_t> srcPix;
  RECT sr{};
  bool srcMono = false;
  uint32_t srcBk = 0;
  if (src) {
    POINT s0 = src->toDevice(xs, ys), s1 = src->toDevice(sum(xs, sw), sum(ys, sh));
    if (s1.x < s0.x) mirrorX = !mirrorX;
    if (s1.y < s0.y) mirrorY = !mirrorY;
    sr = spanOf(s0, s1);
    if (!sane(sr)) return FALSE;
    if (sr.right == sr.left || sr.bottom == sr.top) return TRUE;
    auto ss = *src->device->surface();
    srcMono = ss.mono;
    srcBk = ss.store(resolveColor(src->s.bkColor)) & 0xFFFFFF;
    int64_t area = int64_t(sr.right - sr.left) * (sr.bottom - sr.top);
    if (area > (int64_t(1) << 28)) return FALSE;
    srcPix.assign(size_t(area), 0xFFFFFFFFu);  // outside the source surface: left alone
    for (int yy = sr.top; yy < sr.bottom; ++yy)
      for (int xx = sr.left; xx < sr.right; ++xx)
        if (xx >= 0 && yy >= 0 && xx < ss.width && yy < ss.height)
          srcPix[size_t(yy - sr.top) * (sr.right - sr.left) + (xx - sr.left)] = ss.read(xx, yy);
  }
  auto ds = *dst->device->surface();
  // Without a source, with a solid brush or none, and not reading the destination, every pixel gets
  // the same value.
  bool solid = !usesPattern(code) || dst->s.brush->style == BS_SOLID;
  if (!src && solid && ((code >> 1) & 0x55) == (code & 0x55)) {
    uint32_t p = usesPattern(code) ? ds.store(resolveColor(dst->s.brush->color)) : 0;
    uint32_t value = ds.store(rop3(code, p, 0, 0));
    bool painted = false;
    for (int yy = std::max<LONG>(dr.top, 0); yy < std::min<LONG>(dr.bottom, ds.height); ++yy)
      dst->clipSpans(ds, yy, dr.left, dr.right, [&](int a, int b) {
        std::fill(ds.row(yy) + a, ds.row(yy) + b, value);
        painted = true;
      });
    if (painted && ds.dirty) *ds.dirty = true;
    return TRUE;
  }
  Mask m = maskFor(*dst, dr.left, dr.top, dr.right, dr.bottom);
  for (int yy = m.top(); yy < m.bottom(); ++yy) m.span(yy, m.left(), m.right());
  uint32_t textPix = resolveColor(dst->s.textColor), bkPix = resolveColor(dst->s.bkColor);
  int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  dst->forEachVisible(m, ds, [&](int px, int py, uint32_t& d) {
    uint32_t s = 0;
    if (src) {
      int fx = px - dr.left, fy = py - dr.top;
      if (mirrorX) fx = dw - 1 - fx;
      if (mirrorY) fy = dh - 1 - fy;
      int sx = int(int64_t(fx) * (sr.right - sr.left) / dw), sy = int(int64_t(fy) * (sr.bottom - sr.top) / dh);
      s = srcPix[size_t(sy) * (sr.right - sr.left) + sx];
      if (s == 0xFFFFFFFFu) return;
      if (srcMono && !ds.mono) s = s ? bkPix : textPix;
      else if (!srcMono && ds.mono) s = (s == srcBk) ? 0xFFFFFF : 0;
    }
    uint32_t p = 0;
    if (usesPattern(code)) {
      auto c = brushAt(*dst, *dst->s.brush, px, py);
      p = c ? ds.store(*c) : 0;
    }
    d = ds.store(rop3(code, p, s, d));
  });
  return TRUE;
}

// A block transfer reaches a page's vectors as the pixels it left.
BOOL blt(HDC hdst, int x, int y, int w, int hgt, HDC hsrc, int xs, int ys, int sw, int sh, DWORD rop) {
  BOOL done = rasterBlt(hdst, x, y, w, hgt, hsrc, xs, ys, sw, sh, rop);
  Dc* dst = findDc(hdst);
  if (Vectors* v = done && dst ? dst->device->vectors() : nullptr) {
    RECT dr = spanOf(dst->toDevice(x, y), dst->toDevice(sum(x, w), sum(y, hgt)));
    v->patch(*dst, dr.left, dr.top, dr.right, dr.bottom);
  }
  return done;
}
}  // namespace

BOOL PatBlt(HDC h, int x, int y, int w, int hgt, DWORD rop) {
  if (usesSource(uint8_t((rop >> 16) & 0xFF))) return FALSE;
  if (meta::recording(h))
    return meta::words(h, 0x061D, {uint16_t(rop), uint16_t(rop >> 16), meta::c16(hgt), meta::c16(w), meta::c16(y),
                                   meta::c16(x)});
  return blt(h, x, y, w, hgt, nullptr, 0, 0, 0, 0, rop);
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, DWORD rop) {
  if (meta::recording(dst)) return meta::recordBlt(dst, x, y, w, h, src, xs, ys, w, h, rop);
  return blt(dst, x, y, w, h, src, xs, ys, w, h, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int sw, int sh, DWORD rop) {
  if (meta::recording(dst)) return meta::recordBlt(dst, x, y, w, h, src, xs, ys, sw, sh, rop);
  return blt(dst, x, y, w, h, src, xs, ys, sw, sh, rop);
}

}  // namespace gdi
