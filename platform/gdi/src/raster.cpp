// Rasterising outlines into pixel masks: scanline fill with the left/top rule, one-pixel lines with pen
// styles, wide strokes, and the flattened curves of ellipses, arcs and rounded rectangles. Also the raster
// operations on pixel values. Kept apart from the device context so that regions, shapes and text share
// one rasteriser and therefore the same pixel rules.
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gdi::detail {

namespace {
// The static colours of the default palette, for PALETTEINDEX colours.
constexpr uint32_t kDefaultPalette[20] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0,
    0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
}  // namespace

uint32_t resolveColor(COLORREF c) {
  if ((c >> 24) == 0x01) {
    unsigned i = c & 0xFFFF;
    return kDefaultPalette[i < 20 ? i : 0];
  }
  return toPixel(c & 0xFFFFFF);
}

uint32_t rop2(int rop, uint32_t p, uint32_t d) {
  unsigned idx = unsigned(rop - 1) & 15;  // truth table: bit (P<<1 | D)
  uint32_t r = 0;
  if (idx & 1) r |= ~p & ~d;
  if (idx & 2) r |= ~p & d;
  if (idx & 4) r |= p & ~d;
  if (idx & 8) r |= p & d;
  return r & 0xFFFFFF;
}

uint32_t rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (unsigned i = 0; i < 8; ++i) {  // truth table: bit (P<<2 | S<<1 | D)
    if (!(code & (1u << i))) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r & 0xFFFFFF;
}

Mask::Mask(int x0, int y0, int x1, int y1) : x0_(x0), y0_(y0), w_(x1 - x0), h_(y1 - y0) {
  if (w_ <= 0 || h_ <= 0) {
    w_ = h_ = 0;
    return;
  }
  bits_.assign(size_t(w_) * size_t(h_), 0);
}

void Mask::span(int y, int xa, int xb) {
  if (y < y0_ || y >= y0_ + h_) return;
  xa = std::max(xa, x0_);
  xb = std::min(xb, x0_ + w_);
  if (xa >= xb) return;
  std::fill_n(bits_.begin() + ptrdiff_t(size_t(y - y0_) * w_ + (xa - x0_)), xb - xa, uint8_t(1));
}

void Mask::subtract(const Mask& o) {
  for (int y = y0_; y < y0_ + h_; ++y)
    for (int x = x0_; x < x0_ + w_; ++x)
      if (o.get(x, y)) bits_[size_t(y - y0_) * w_ + (x - x0_)] = 0;
}

void Mask::intersectRect(int x0, int y0, int x1, int y1) {
  for (int y = y0_; y < y0_ + h_; ++y)
    for (int x = x0_; x < x0_ + w_; ++x)
      if (x < x0 || x >= x1 || y < y0 || y >= y1) bits_[size_t(y - y0_) * w_ + (x - x0_)] = 0;
}

bool Mask::any() const { return std::find(bits_.begin(), bits_.end(), 1) != bits_.end(); }

void boundsOf(const std::vector<Ring>& rings, int& x0, int& y0, int& x1, int& y1) {
  boundsOf(rings.data(), rings.size(), x0, y0, x1, y1);
}

void boundsOf(const Ring* rings, size_t count, int& x0, int& y0, int& x1, int& y1) {
  double ax = 1e300, ay = 1e300, bx = -1e300, by = -1e300;
  for (size_t i = 0; i < count; ++i)
    for (auto& p : rings[i]) {
      ax = std::min(ax, p.x), ay = std::min(ay, p.y), bx = std::max(bx, p.x), by = std::max(by, p.y);
    }
  if (ax > bx) {
    x0 = y0 = x1 = y1 = 0;
    return;
  }
  auto clampi = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
  x0 = clampi(std::floor(ax)) - 1, y0 = clampi(std::floor(ay)) - 1;
  x1 = clampi(std::ceil(bx)) + 2, y1 = clampi(std::ceil(by)) + 2;
}

void fillRings(Mask& m, const std::vector<Ring>& rings, bool winding) {
  if (m.empty()) return;
  scanRings(rings, winding, m.top(), m.bottom(), [&](int y, int a, int b) { m.span(y, a, b); });
}

namespace {
// A ring of four corners whose sides run along the axes (a fifth point may close it): its box.
bool axisBox(const std::vector<Ring>& rings, double& l, double& t, double& r, double& b) {
  if (rings.size() != 1) return false;
  const Ring& q = rings[0];
  size_t n = q.size();
  if (n == 5 && q[4].x == q[0].x && q[4].y == q[0].y) n = 4;
  if (n != 4) return false;
  bool upright = q[0].x == q[1].x && q[1].y == q[2].y && q[2].x == q[3].x && q[3].y == q[0].y;
  bool across = q[0].y == q[1].y && q[1].x == q[2].x && q[2].y == q[3].y && q[3].x == q[0].x;
  if (!upright && !across) return false;
  l = std::min(q[0].x, q[2].x), r = std::max(q[0].x, q[2].x);
  t = std::min(q[0].y, q[2].y), b = std::max(q[0].y, q[2].y);
  return true;
}
}  // namespace

void scanRings(const std::vector<Ring>& rings, bool winding, int top, int bottom,
               const std::function<void(int, int, int)>& span) {
  // A rectangle, the most common figure by far, has the same span on every row: the same rows and
  // columns as the edge walk below gives it, without walking.
  double bl, bt, br, bb;
  if (axisBox(rings, bl, bt, br, bb)) {
    if (bt == bb) return;
    double ca = std::ceil(std::clamp(bl, -1e9, 1e9)), cb = std::ceil(std::clamp(br, -1e9, 1e9));
    if (ca >= cb) return;
    int rowFirst = std::max(top, int(std::ceil(std::max(bt, -1e9))));
    int rowLast = std::min(bottom - 1, int(std::ceil(std::min(bb, 1e9))) - 1);
    for (int y = rowFirst; y <= rowLast; ++y) span(y, int(ca), int(cb));
    return;
  }
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  double ymin = 1e300, ymax = -1e300;
  for (auto& ring : rings) {
    size_t n = ring.size();
    if (n < 2) continue;
    for (size_t i = 0; i < n; ++i) {
      const PointD& a = ring[i];
      const PointD& b = ring[(i + 1) % n];
      if (a.y == b.y) continue;
      if (a.y < b.y)
        edges.push_back({a.x, a.y, b.x, b.y, 1});
      else
        edges.push_back({b.x, b.y, a.x, a.y, -1});
      ymin = std::min(ymin, std::min(a.y, b.y));
      ymax = std::max(ymax, std::max(a.y, b.y));
    }
  }
  if (edges.empty()) return;
  int rowFirst = std::max(top, int(std::ceil(std::max(ymin, -1e9))));
  int rowLast = std::min(bottom - 1, int(std::ceil(std::min(ymax, 1e9))) - 1);
  // Edges enter the active list at their first row and leave after their last one.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  size_t next = 0;
  std::vector<const Edge*> active;
  std::vector<std::pair<double, int>> xs;
  for (int y = rowFirst; y <= rowLast; ++y) {
    while (next < edges.size() && edges[next].y0 <= y) active.push_back(&edges[next++]);
    std::erase_if(active, [y](const Edge* e) { return e->y1 <= y; });
    xs.clear();
    for (const Edge* e : active) {
      if (y < e->y0) continue;  // rows on [top, bottom): the bottom row stays out
      double x = e->x0 + (y - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0);
      xs.emplace_back(x, e->dir);
    }
    std::sort(xs.begin(), xs.end());
    auto spanOf = [&](double a, double b) {
      double ca = std::ceil(std::clamp(a, -1e9, 1e9)), cb = std::ceil(std::clamp(b, -1e9, 1e9));
      if (ca < cb) span(y, int(ca), int(cb));
    };
    if (!winding) {
      for (size_t i = 0; i + 1 < xs.size(); i += 2) spanOf(xs[i].first, xs[i + 1].first);
    } else {
      int w = 0;
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        w += xs[i].second;
        if (w != 0) spanOf(xs[i].first, xs[i + 1].first);
      }
    }
  }
}

const std::vector<int>& styleRuns(int style) {
  static const std::vector<int> dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3},
      solid{};
  switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    default: return solid;
  }
}

namespace {

bool styleOn(int style, int counter) {
  const auto& runs = styleRuns(style);
  if (runs.empty()) return true;
  int period = 0;
  for (int r : runs) period += r;
  int pos = counter % period;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (pos < runs[i]) return i % 2 == 0;
    pos -= runs[i];
  }
  return true;
}

// Cuts segment a-b to the box (Liang-Barsky); false when nothing of it lies inside.
bool clipSegment(POINT& a, POINT& b, double x0, double y0, double x1, double y1) {
  double t0 = 0, t1 = 1, dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  const double p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double r = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
  }
  if (t0 > t1) return false;
  POINT na{LONG(std::lround(a.x + t0 * dx)), LONG(std::lround(a.y + t0 * dy))};
  POINT nb{LONG(std::lround(a.x + t1 * dx)), LONG(std::lround(a.y + t1 * dy))};
  a = na, b = nb;
  return true;
}

template <class F>
void bresenham(int x0, int y0, int x1, int y1, bool last, F&& plot) {
  long dx = std::labs(long(x1) - x0), dy = -std::labs(long(y1) - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  long err = dx + dy;
  long x = x0, y = y0;
  while (true) {
    if (x == x1 && y == y1) {
      if (last) plot(int(x), int(y));
      break;
    }
    plot(int(x), int(y));
    long e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}
}  // namespace

namespace {
// Steps a one-pixel path; `box` (left, top, right, bottom) is what a segment far longer than any surface
// is first cut to, so that stepping along it stays bounded. Shorter segments are stepped whole so their
// pixels do not depend on what is visible.
template <class F>
void walkThin(const std::vector<POINT>& pts, bool closed, bool lastPoint, const int box[4], F&& plot) {
  size_t n = pts.size();
  if (n == 0) return;
  if (n == 1) {
    if (lastPoint || closed) plot(pts[0].x, pts[0].y);
    return;
  }
  size_t segs = closed ? n : n - 1;
  for (size_t i = 0; i < segs; ++i) {
    POINT a = pts[i];
    POINT b = pts[(i + 1) % n];
    bool isLast = !closed && i + 1 == segs && lastPoint;
    if (std::max(std::labs(long(b.x) - a.x), std::labs(long(b.y) - a.y)) > (1L << 16) &&
        !clipSegment(a, b, box[0] - 2, box[1] - 2, box[2] + 2, box[3] + 2))
      continue;
    bresenham(a.x, a.y, b.x, b.y, isLast, plot);
  }
}
}  // namespace

void strokeThin(Mask& m, const std::vector<POINT>& pts, bool closed, bool lastPoint, int style, Mask* gaps,
                int* counter) {
  int local = 0;
  int& c = counter ? *counter : local;
  const int box[4] = {m.left(), m.top(), m.right(), m.bottom()};
  walkThin(pts, closed, lastPoint, box, [&](int x, int y) {
    if (styleOn(style, c++))
      m.set(x, y);
    else if (gaps)
      gaps->set(x, y);
  });
  if (gaps) gaps->subtract(m);
}

void strokeThinSolid(const std::vector<POINT>& pts, bool closed, bool lastPoint, const int box[4],
                     void (*plot)(void*, int, int), void* context) {
  walkThin(pts, closed, lastPoint, box, [&](int x, int y) { plot(context, x, y); });
}

namespace {
// How many points flatten a curve: enough for its size, within bounds.
int pointCount(double wanted, int lo, int hi) { return int(std::clamp(wanted, double(lo), double(hi))); }

// The stroke of one segment a-b under a pen reaching h either side of it: the segment widened, with round
// ends. It is convex, so a row crosses it in one run: the hull of the runs of the two end discs and of the
// widened segment.
struct Capsule {
  PointD a, b;
  double h, len, tx = 0, ty = 0;
  Capsule(PointD from, PointD to, double reach) : a(from), b(to), h(reach), len(std::hypot(to.x - from.x, to.y - from.y)) {
    if (len > 0) tx = (b.x - a.x) / len, ty = (b.y - a.y) / len;
  }
  // The run [first, last] of row y; first > last when the row misses.
  void run(double y, double& first, double& last) const {
    first = 1e300, last = -1e300;
    auto take = [&](double lo, double hi) {
      if (lo <= hi) first = std::min(first, lo), last = std::max(last, hi);
    };
    for (const PointD& c : {a, b}) {
      double dy = y - c.y;
      if (std::fabs(dy) <= h) {
        double dx = std::sqrt(h * h - dy * dy);
        take(c.x - dx, c.x + dx);
      }
    }
    if (len <= 0) return;
    double lo = -1e300, hi = 1e300;
    narrow(lo, hi, tx, (y - a.y) * ty - a.x * tx, 0, len);  // along the segment
    narrow(lo, hi, -ty, (y - a.y) * tx + a.x * ty, -h, h);  // across it
    take(lo, hi);
  }
  // Narrows [lo, hi] to the x where k * x + d lies in [from, to].
  static void narrow(double& lo, double& hi, double k, double d, double from, double to) {
    if (std::fabs(k) < 1e-12) {
      if (d < from || d > to) lo = 1, hi = 0;
      return;
    }
    double p = (from - d) / k, q = (to - d) / k;
    lo = std::max(lo, std::min(p, q)), hi = std::min(hi, std::max(p, q));
  }
};

// Distance of p from the segment a-b.
double segmentDistance(PointD p, PointD a, PointD b) {
  double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The points of a path that its chords keep: from each kept point, the chord runs to the farthest point
// (at most 64 on) whose points in between all lie within `tolerance` of it. The ends of an open path stay.
std::vector<PointD> chords(const std::vector<PointD>& pts, bool closed, double tolerance) {
  size_t n = pts.size();
  std::vector<PointD> out;
  if (n < 3) return pts;
  size_t last = closed ? n : n - 1;  // index of the path's end (the first point again when closed)
  auto at = [&](size_t i) { return pts[i % n]; };
  out.push_back(pts[0]);
  for (size_t i = 0; i < last;) {
    size_t j = i + 1;
    while (j < last && j - i < 64) {
      bool fits = true;
      for (size_t q = i + 1; q <= j && fits; ++q) fits = segmentDistance(at(q), at(i), at(j + 1)) <= tolerance;
      if (!fits) break;
      ++j;
    }
    if (j < last || !closed) out.push_back(at(j));
    i = j;
  }
  return out;
}
}  // namespace

// The stroke of a wide pen with round ends and joins: the union of its segments' strokes, set row by row
// from the run each segment's stroke covers on a row, the runs of a row merged first. (A disc painted at
// every point instead cost a disc's area per point: a flattened ellipse of thousands of points under a
// pen as wide as the surface set every pixel thousands of times.)
void strokeWide(Mask& m, const std::vector<PointD>& pts, bool closed, double width) {
  size_t n = pts.size();
  if (m.empty() || n == 0) return;
  double h = width / 2;
  int top = m.top(), bottom = m.bottom();
  double left = m.left() - 1.0, right = m.right() + 1.0;
  std::vector<std::vector<std::pair<int, int>>> rows(size_t(bottom - top));
  // Rows already covered from side to side take nothing more; once all are, nothing more is done.
  std::vector<char> full(rows.size(), 0);
  size_t fullRows = 0;
  auto segment = [&](PointD a, PointD b) {
    if (fullRows == rows.size()) return;
    Capsule c(a, b, h);
    double y0 = std::max(std::min(a.y, b.y) - h, double(top)), y1 = std::min(std::max(a.y, b.y) + h, bottom - 1.0);
    for (int y = int(std::ceil(y0)); y <= int(std::floor(y1)); ++y) {
      size_t i = size_t(y - top);
      if (full[i]) continue;
      double first, last;
      c.run(y, first, last);
      int from = int(std::ceil(std::clamp(first, left, right))), to = int(std::ceil(std::clamp(last, left, right)));
      if (from >= to) continue;
      // Neighbouring segments mostly cover overlapping runs: those join the row's last run at once.
      auto& row = rows[i];
      if (!row.empty() && from <= row.back().second && to >= row.back().first)
        row.back() = {std::min(row.back().first, from), std::max(row.back().second, to)};
      else
        row.emplace_back(from, to);
      if (row.size() == 1 && row[0].first <= m.left() && row[0].second >= m.right()) full[i] = 1, ++fullRows;
    }
  };
  // Points that lie within a quarter pixel of the chord over them are passed over (a flattened curve has
  // thousands): the stroke then moves by no more than that, and each row is visited a few times, not
  // once per point. A path that keeps one point (a curve smaller than that) is the pen's disc there.
  std::vector<PointD> kept = chords(pts, closed, 0.25);
  size_t k = kept.size(), segs = k < 2 ? 0 : (closed ? k : k - 1);
  if (k == 1) segment(kept[0], kept[0]);
  for (size_t i = 0; i < segs; ++i) segment(kept[i], kept[(i + 1) % k]);
  for (size_t i = 0; i < rows.size(); ++i) {
    auto& row = rows[i];
    std::sort(row.begin(), row.end());
    int y = top + int(i);
    for (size_t k = 0; k < row.size();) {
      int from = row[k].first, to = row[k].second;
      for (++k; k < row.size() && row[k].first <= to; ++k) to = std::max(to, row[k].second);
      m.span(y, from, to);
    }
  }
}

Ring ellipseRing(double l, double t, double r, double b) {
  double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  int n = pointCount(4 * (std::fabs(rx) + std::fabs(ry)) + 16, 16, 4096);
  Ring ring;
  ring.reserve(n);
  for (int i = 0; i < n; ++i) {
    double a = 2 * std::numbers::pi * i / n;
    ring.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
  }
  return ring;
}

Ring arcPoints(double l, double t, double r, double b, PointD start, PointD end, bool clockwise) {
  double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  auto param = [&](PointD p) {
    double th = std::atan2(-(p.y - cy), p.x - cx);  // screen y grows downward
    return std::atan2(rx * std::sin(th), ry * std::cos(th));
  };
  double ts = param(start), te = param(end);
  double sweep = te - ts;
  if (!clockwise) {
    while (sweep <= 0) sweep += 2 * std::numbers::pi;
  } else {
    while (sweep >= 0) sweep -= 2 * std::numbers::pi;
  }
  int n = pointCount(std::fabs(sweep) * (std::fabs(rx) + std::fabs(ry)) + 4, 4, 4096);
  Ring ring;
  ring.reserve(n + 1);
  for (int i = 0; i <= n; ++i) {
    double a = ts + sweep * i / n;
    ring.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
  }
  return ring;
}

Ring roundRectRing(double l, double t, double r, double b, double cw, double ch) {
  double rx = std::min(std::fabs(cw) / 2, (r - l) / 2), ry = std::min(std::fabs(ch) / 2, (b - t) / 2);
  if (rx <= 0 || ry <= 0) return {{l, t}, {r, t}, {r, b}, {l, b}};
  Ring ring;
  struct Corner {
    double cx, cy, a0;
  } corners[4] = {{r - rx, t + ry, 0}, {l + rx, t + ry, 90}, {l + rx, b - ry, 180}, {r - rx, b - ry, 270}};
  int n = pointCount(rx + ry + 4, 4, 1024);
  for (auto& c : corners)
    for (int i = 0; i <= n; ++i) {
      double a = (c.a0 + 90.0 * i / n) * std::numbers::pi / 180;
      ring.push_back({c.cx + rx * std::cos(a), c.cy - ry * std::sin(a)});
    }
  return ring;
}

}  // namespace gdi::detail
