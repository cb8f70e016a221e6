// Regions and clipping. A region is an exact set of device pixels (a pixman rectangle list), made from
// rectangles or from outlines rasterised by the same rules as the shapes, so point tests answer exactly
// what a fill of the same outline paints. A context's clip region is a private copy.
#include "internal.h"

#include <algorithm>

namespace gdi::detail {
namespace {

// Takes the data by move and registers it under a new handle, which is what the other functions
// later hand to find<Region>.
HRGN newRegion(RegionData data) {
  auto r = std::make_shared<Region>();
  r->data = std::move(data);
  return reinterpret_cast<HRGN>(registerObject(r));
}

// Regions are rasterised row by row into rectangles, so their size costs no pixel memory; an outline
// taller than any device (2^20 rows) is refused.
HRGN regionOfRings(const std::vector<Ring>& rings, bool winding) {
  int x0, y0, x1, y1;
  boundsOf(rings, x0, y0, x1, y1);
  // The subtraction is done in 64 bits because far-apart int bounds could overflow it. Exactly
  // 2^20 rows still pass.
  if (int64_t(y1) - y0 > (int64_t(1) << 20)) return nullptr;
  std::vector<pixman_box32_t> boxes;
  // Each span is half-open and becomes a box one row high: y = 5, a = 2, b = 7 gives {2, 5, 7, 6},
  // five pixels.
  scanRings(rings, winding, y0, y1, [&](int y, int a, int b) { boxes.push_back({a, y, b, y + 1}); });
  RegionData d;
  // init_rects overwrites the structure without releasing what it held, so the region that
  // RegionData set up is finished first.
  pixman_region32_fini(&d.r);
  pixman_region32_init_rects(&d.r, boxes.data(), int(boxes.size()));
  return newRegion(std::move(d));
}

// The pixels of a region that a context can paint.
Mask maskOfRegion(Dc& dc, const RegionData& d) {
  auto* r = const_cast<pixman_region32_t*>(&d.r);
  auto* e = pixman_region32_extents(r);
  // The mask may be smaller than the region's extents, hence the clamping of each box's rows
  // below.
  Mask m = dc.visibleMask(e->x1, e->y1, e->x2, e->y2);
  int n = 0;
  auto* boxes = pixman_region32_rectangles(r, &n);
  for (int i = 0; i < n; ++i)
    for (int y = std::max(boxes[i].y1, m.top()); y < std::min(boxes[i].y2, m.bottom()); ++y)
      m.span(y, boxes[i].x1, boxes[i].x2);
  return m;
}

// The result is built in `out` and assigned at the end, so `dst` may be the same object as `a` or
// `b`, which FrameRgn and GetClipBox rely on, and stays unchanged on ERROR. Only RGN_COPY accepts
// a null `b`.
int combine(RegionData& dst, const RegionData& a, const RegionData* b, int mode) {
  RegionData out;
  auto* pa = const_cast<pixman_region32_t*>(&a.r);
  auto* pb = b ? const_cast<pixman_region32_t*>(&b->r) : nullptr;
  bool ok = true;
  switch (mode) {
    case RGN_COPY: ok = pixman_region32_copy(&out.r, pa); break;
    case RGN_AND: ok = pb && pixman_region32_intersect(&out.r, pa, pb); break;
    case RGN_OR: ok = pb && pixman_region32_union(&out.r, pa, pb); break;
    case RGN_DIFF: ok = pb && pixman_region32_subtract(&out.r, pa, pb); break;
    // Built as (a - b) joined with (b - a): columns 0 to 10 and 5 to 15 leave 0 to 5 and 10 to 15.
    case RGN_XOR: {
      RegionData ab, ba;
      ok = pb && pixman_region32_subtract(&ab.r, pa, pb) && pixman_region32_subtract(&ba.r, pb, pa) &&
           pixman_region32_union(&out.r, &ab.r, &ba.r);
      break;
    }
    default: ok = false;
  }
  if (!ok) return ERROR;
  dst = out;
  return dst.kind();
}

RegionData surfaceRegion(Dc& dc) {
  RegionData d;
  d.setRect(0, 0, dc.device->width(), dc.device->height());
  return d;
}

int setClip(Dc& dc, const RegionData& r) {
  // A new object replaces the old one instead of being edited in place, so anything still sharing
  // the previous pointer keeps the previous clip.
  dc.s.clip = std::make_shared<const RegionData>(r);
  return r.kind();
}

// Combines the context's clip (the whole surface when it has none) with `r`.
int combineClip(Dc& dc, const RegionData& r, int mode) {
  // Starting from the whole surface gives RGN_DIFF something to cut from when no clip was set. If
  // the combination fails, the current clip stays.
  RegionData cur = dc.s.clip ? *dc.s.clip : surfaceRegion(dc);
  RegionData out;
  if (combine(out, cur, &r, mode) == ERROR) return ERROR;
  return setClip(dc, out);
}

}  // namespace
}  // namespace gdi::detail

namespace gdi {
using namespace detail;

HRGN CreateRectRgn(int l, int t, int r, int b) {
  RegionData d;
  d.setRect(l, t, r, b);
  return newRegion(std::move(d));
}
HRGN CreateRectRgnIndirect(const RECT* r) {
  return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}
HRGN CreateEllipticRgn(int l, int t, int r, int b) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  // The half-pixel shift puts the outline around pixel positions: 0 to 10 becomes -0.5 to 9.5,
  // which encloses 0 to 9 and leaves out the right and bottom edges.
  return regionOfRings({ellipseRing(l - 0.5, t - 0.5, r - 0.5, b - 0.5)}, false);
}
HRGN CreateEllipticRgnIndirect(const RECT* r) {
  return r ? CreateEllipticRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}
HRGN CreateRoundRectRgn(int l, int t, int r, int b, int cw, int ch) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  return regionOfRings({roundRectRing(l, t, r, b, cw, ch)}, false);
}
HRGN CreatePolygonRgn(const POINT* pts, int n, int mode) {
  if (!pts || n < 3 || (mode != ALTERNATE && mode != WINDING)) return nullptr;
  Ring ring;
  // Points are taken as device pixels, since no context is involved to map them.
  for (int i = 0; i < n; ++i) ring.push_back({double(pts[i].x), double(pts[i].y)});
  return regionOfRings({ring}, mode == WINDING);
}

// `dst` must already be a region; its contents are replaced and its handle stays valid. It may
// also be one of the sources.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  auto d = find<Region>(dst, Kind::Region);
  auto ra = find<Region>(a, Kind::Region);
  auto rb = find<Region>(b, Kind::Region);
  if (!d || !ra || (mode != RGN_COPY && !rb)) return ERROR;
  return combine(d->data, ra->data, rb ? &rb->data : nullptr, mode);
}

// Moves the region in place. A clip selected from it earlier does not move, because setClip stored
// a copy.
int OffsetRgn(HRGN h, int dx, int dy) {
  auto r = find<Region>(h, Kind::Region);
  if (!r) return ERROR;
  pixman_region32_translate(&r->data.r, dx, dy);
  return r->data.kind();
}

BOOL SetRectRgn(HRGN h, int l, int t, int r, int b) {
  auto rg = find<Region>(h, Kind::Region);
  if (!rg) return FALSE;
  rg->data.setRect(l, t, r, b);
  return TRUE;
}

BOOL PtInRegion(HRGN h, int x, int y) {
  auto r = find<Region>(h, Kind::Region);
  return r && pixman_region32_contains_point(&r->data.r, x, y, nullptr) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN h, const RECT* rc) {
  auto r = find<Region>(h, Kind::Region);
  if (!r || !rc) return FALSE;
  // Corners may come in either order: left 10 and right 0 give l = 0 and w = 10.
  int l = std::min(rc->left, rc->right), t = std::min(rc->top, rc->bottom);
  int w = std::abs(rc->right - rc->left), hh = std::abs(rc->bottom - rc->top);
  if (w == 0 || hh == 0) return FALSE;
  pixman_box32_t box{l, t, l + w, t + hh};
  // Partial overlap counts as well as full containment; only PIXMAN_REGION_OUT yields FALSE.
  return pixman_region32_contains_rectangle(&r->data.r, &box) != PIXMAN_REGION_OUT ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto ra = find<Region>(a, Kind::Region);
  auto rb = find<Region>(b, Kind::Region);
  return ra && rb && pixman_region32_equal(&ra->data.r, &rb->data.r) ? TRUE : FALSE;
}

// The right and bottom of the box are exclusive, as in pixman's extents.
int GetRgnBox(HRGN h, RECT* box) {
  auto r = find<Region>(h, Kind::Region);
  if (!r || !box) return ERROR;
  auto* e = pixman_region32_extents(&r->data.r);
  *box = RECT{e->x1, e->y1, e->x2, e->y2};
  return r->data.kind();
}

// The region is used in device pixels without mapping, and the brush is laid with R2_COPYPEN
// whatever raster operation the context has selected.
BOOL FillRgn(HDC h, HRGN rgn, HBRUSH brush) {
  Dc* dc = findDc(h);
  auto r = find<Region>(rgn, Kind::Region);
  auto b = find<Brush>(brush, Kind::Brush);
  if (!dc || !r || !b || !dc->drawable()) return FALSE;
  dc->paintBrush(maskOfRegion(*dc, r->data), *b, R2_COPYPEN);
  if (Vectors* v = dc->device->vectors()) v->fillRegion(*dc, r->data, *b);
  return TRUE;
}

BOOL PaintRgn(HDC h, HRGN rgn) {
  Dc* dc = findDc(h);
  auto r = find<Region>(rgn, Kind::Region);
  if (!dc || !r || !dc->drawable()) return FALSE;
  Mask m = maskOfRegion(*dc, r->data);
  dc->paintBrush(m, *dc->s.brush, dc->s.rop);
  if (Vectors* v = dc->device->vectors()) {
    // A copy can be repeated as a vector fill. Other operations depend on what lay beneath, so the
    // painted box is handed over as pixels, which requires the painting above to come first.
    if (dc->s.rop == R2_COPYPEN) v->fillRegion(*dc, r->data, *dc->s.brush);
    else v->patch(*dc, m.left(), m.top(), m.right(), m.bottom());
  }
  return TRUE;
}

BOOL FrameRgn(HDC h, HRGN rgn, HBRUSH brush, int w, int hgt) {
  Dc* dc = findDc(h);
  auto r = find<Region>(rgn, Kind::Region);
  auto b = find<Brush>(brush, Kind::Brush);
  if (!dc || !r || !b || w <= 0 || hgt <= 0 || !dc->drawable()) return FALSE;
  // The frame is the region less the region shrunk by the frame's width and height.
  RegionData inner = r->data;
  // A pixel stays in `inner` only if the pixels `w` to its left and right and `hgt` above and
  // below are also in the region. For a 10 by 10 square with w = 2 and hgt = 1, `inner` spans
  // columns 2 to 8 and rows 1 to 9.
  const int shifts[4][2] = {{w, 0}, {-w, 0}, {0, hgt}, {0, -hgt}};
  for (auto& s : shifts) {
    // Each shift starts from the original region, not from `inner`, so the four shifts do not add
    // up.
    RegionData moved = r->data;
    pixman_region32_translate(&moved.r, s[0], s[1]);
    combine(inner, inner, &moved, RGN_AND);
  }
  RegionData frame;
  combine(frame, r->data, &inner, RGN_DIFF);
  dc->paintBrush(maskOfRegion(*dc, frame), *b, R2_COPYPEN);
  if (Vectors* v = dc->device->vectors()) v->fillRegion(*dc, frame, *b);
  return TRUE;
}

int SelectClipRgn(HDC h, HRGN rgn) {
  Dc* dc = findDc(h);
  if (!dc) return ERROR;
  // A null handle removes the clip, whereas a handle that is not a region fails below and leaves
  // the clip alone.
  if (!rgn) {
    dc->s.clip.reset();
    return SIMPLEREGION;
  }
  auto r = find<Region>(rgn, Kind::Region);
  if (!r) return ERROR;
  return setClip(*dc, r->data);
}

int ExtSelectClipRgn(HDC h, HRGN rgn, int mode) {
  Dc* dc = findDc(h);
  if (!dc) return ERROR;
  // Copying goes through SelectClipRgn so that a null region clears the clip in this mode too.
  if (mode == RGN_COPY) return SelectClipRgn(h, rgn);
  auto r = find<Region>(rgn, Kind::Region);
  if (!r) return ERROR;
  return combineClip(*dc, r->data, mode);
}

namespace {
int combineClipRect(HDC h, int l, int t, int r, int b, int mode) {
  Dc* dc = findDc(h);
  if (!dc) return ERROR;
  // The rectangle is in logical coordinates and must be mapped first, unlike regions, which are
  // already in device pixels.
  RECT d = dc->rectToDevice(l, t, r, b);
  RegionData rd;
  rd.setRect(d.left, d.top, d.right, d.bottom);
  return combineClip(*dc, rd, mode);
}
}  // namespace

int IntersectClipRect(HDC h, int l, int t, int r, int b) {
  // The parameters are recorded in reverse order. Recording does not end the call: the context's
  // own clip is updated as well.
  meta::record(h, 0x0416, {b, r, t, l});
  return combineClipRect(h, l, t, r, b, RGN_AND);
}
int ExcludeClipRect(HDC h, int l, int t, int r, int b) {
  meta::record(h, 0x0415, {b, r, t, l});
  return combineClipRect(h, l, t, r, b, RGN_DIFF);
}

// Returns -1 on failure, 0 when there is no clip, leaving `rgn` untouched, and 1 after copying the
// clip into the existing region.
int GetClipRgn(HDC h, HRGN rgn) {
  Dc* dc = findDc(h);
  auto r = find<Region>(rgn, Kind::Region);
  if (!dc || !r) return -1;
  if (!dc->s.clip) return 0;
  r->data = *dc->s.clip;
  return 1;
}

int GetClipBox(HDC h, RECT* rect) {
  Dc* dc = findDc(h);
  if (!dc || !rect) return ERROR;
  int x0, y0, x1, y1;
  dc->visibleBox(x0, y0, x1, y1);
  int kind = SIMPLEREGION;
  if (x1 <= x0 || y1 <= y0) {
    // Collapsing the box to one corner keeps a negative extent from being turned into a real
    // rectangle by the min and max below.
    x1 = x0, y1 = y0;
    kind = NULLREGION;
  } else if (dc->s.clip) {
    // The kind is that of the clip cut to the surface: a clip of two rectangles with one wholly
    // outside counts as simple.
    RegionData within = surfaceRegion(*dc);
    kind = combine(within, within, dc->s.clip.get(), RGN_AND);
  }
  // Mapping back to logical units can reverse an axis, so the corners are sorted again.
  POINT a = dc->toLogical(x0, y0), b = dc->toLogical(x1, y1);
  *rect = RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  return kind;
}

BOOL RectVisible(HDC h, const RECT* rect) {
  Dc* dc = findDc(h);
  if (!dc || !rect) return FALSE;
  RECT d = dc->rectToDevice(rect->left, rect->top, rect->right, rect->bottom);
  int x0, y0, x1, y1;
  dc->visibleBox(x0, y0, x1, y1);
  d = RECT{std::max(d.left, x0), std::max(d.top, y0), std::min(d.right, x1), std::min(d.bottom, y1)};
  if (d.right <= d.left || d.bottom <= d.top) return FALSE;
  if (!dc->s.clip) return TRUE;
  // Overlapping the visible box is not enough: a rectangle in the notch of an L-shaped clip lies
  // within its extents yet touches none of its pixels.
  pixman_box32_t box{d.left, d.top, d.right, d.bottom};
  return pixman_region32_contains_rectangle(const_cast<pixman_region32_t*>(&dc->s.clip->r), &box) !=
                 PIXMAN_REGION_OUT
             ? TRUE
             : FALSE;
}

BOOL PtVisible(HDC h, int x, int y) {
  Dc* dc = findDc(h);
  if (!dc) return FALSE;
  POINT d = dc->toDevice(x, y);
  // The surface is tested separately because a selected clip is stored as given and may reach
  // beyond it.
  if (d.x < 0 || d.y < 0 || d.x >= dc->device->width() || d.y >= dc->device->height()) return FALSE;
  if (!dc->s.clip) return TRUE;
  return pixman_region32_contains_point(const_cast<pixman_region32_t*>(&dc->s.clip->r), d.x, d.y, nullptr)
             ? TRUE
             : FALSE;
}

}  // namespace gdi
