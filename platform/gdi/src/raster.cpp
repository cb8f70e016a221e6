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

// The pen's disc about the origin, as an outline of as many corners as its size wants (one size serves a
// whole stroke, and mostly the strokes after it, so its corners are worked out once: a chart's thousands of
// markers share one pen).
const Ring& discCorners(double r) {
  thread_local double radius = -1;
  thread_local Ring corners;
  if (r == radius) return corners;
  int n = pointCount(r * 8 + 8, 12, 256);
  corners.clear();
  corners.reserve(n);
  for (int i = 0; i < n; ++i) {
    double t = 2 * std::numbers::pi * i / n;
    corners.push_back({r * std::cos(t), r * std::sin(t)});
  }
  radius = r;
  return corners;
}

// The spans scanRings gives a ring of `n` corners (`corner(i)`) that falls from its top to its bottom along
// one chain of edges and climbs back along the other (a convex outline: the pen's disc, a segment's band),
// found by walking the two chains down together instead of sorting the edges and keeping a list of those a
// row crosses: the same edges, crossings and rule, so the same pixels. Only the rows `rowFrom` answers are
// visited: it gives the first row from a given one on that is still wanted. False, with nothing done, for
// any other ring.
template <class Corner, class Rows, class F>
bool convexSpans(size_t n, Corner&& corner, int top, int bottom, Rows&& rowFrom, F&& span) {
  struct Edge {
    double x0, y0, x1, y1;  // y0 < y1
  };
  struct Vertex {  // left unset until written: a call takes a few of the room's 256
    double x, y;
  };
  constexpr size_t kMost = 256;
  if (n < 2 || n > kMost) return false;
  // Edge i runs from corner i to the next: +1 falling (downward on the surface), -1 climbing, 0 along a
  // row, where it crosses none and is left out, as there.
  Vertex at[kMost];
  int8_t dir[kMost];
  for (size_t i = 0; i < n; ++i) {
    PointD p = corner(i);
    at[i] = {p.x, p.y};
    if (!std::isfinite(at[i].x) || !std::isfinite(at[i].y)) return false;
  }
  for (size_t i = 0; i < n; ++i) {
    double y0 = at[i].y, y1 = at[i + 1 == n ? 0 : i + 1].y;
    dir[i] = int8_t(y0 < y1 ? 1 : y0 > y1 ? -1 : 0);
  }
  // The falling chain begins at the first falling edge after a climbing one.
  size_t first = n;
  int8_t last = 0;
  for (size_t k = 0; k < 2 * n && first == n; ++k) {
    size_t i = k < n ? k : k - n;
    if (dir[i] == 1 && last == -1) first = i;
    if (dir[i]) last = dir[i];
  }
  if (first == n) return last == 0;  // a ring all along one row crosses none
  Edge down[kMost], up[kMost];
  size_t nd = 0, nu = 0;
  for (size_t k = 0; k < n; ++k) {
    size_t i = first + k < n ? first + k : first + k - n;
    const Vertex &a = at[i], &b = at[i + 1 == n ? 0 : i + 1];
    if (dir[i] == 1) {
      if (nu) return false;  // a third chain
      down[nd++] = {a.x, a.y, b.x, b.y};
    } else if (dir[i] == -1) {
      up[nu++] = {b.x, b.y, a.x, a.y};
    }
  }
  std::reverse(up, up + nu);
  double ymin = down[0].y0, ymax = down[nd - 1].y1;
  int rowFirst = std::max(top, int(std::ceil(std::max(ymin, -1e9))));
  int rowLast = std::min(bottom - 1, int(std::ceil(std::min(ymax, 1e9))) - 1);
  size_t i = 0, j = 0;
  for (int y = rowFrom(rowFirst); y <= rowLast; y = rowFrom(y + 1)) {
    while (i < nd && down[i].y1 <= y) ++i;
    while (j < nu && up[j].y1 <= y) ++j;
    if (i == nd || j == nu) break;
    const Edge &d = down[i], &u = up[j];
    if (y < d.y0 || y < u.y0) continue;
    double xd = d.x0 + (y - d.y0) * (d.x1 - d.x0) / (d.y1 - d.y0);
    double xu = u.x0 + (y - u.y0) * (u.x1 - u.x0) / (u.y1 - u.y0);
    double ca = std::ceil(std::clamp(std::min(xd, xu), -1e9, 1e9)), cb = std::ceil(std::clamp(std::max(xd, xu), -1e9, 1e9));
    if (ca < cb) span(y, int(ca), int(cb));
  }
  return true;
}

// The square of the distance of p from the segment a-b.
double segmentDistance2(PointD p, PointD a, PointD b) {
  double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
  return ex * ex + ey * ey;
}

// The points of a path that its chords keep: from each kept point, the chord runs to the farthest point
// (at most 64 on) whose points in between all lie within `tolerance` of it. The ends of an open path stay.
std::vector<PointD> chords(const std::vector<PointD>& pts, bool closed, double tolerance) {
  size_t n = pts.size();
  std::vector<PointD> out;
  if (n < 3) return pts;
  size_t last = closed ? n : n - 1;  // index of the path's end (the first point again when closed)
  auto at = [&](size_t i) { return pts[i % n]; };
  double within = tolerance * tolerance;
  out.push_back(pts[0]);
  for (size_t i = 0; i < last;) {
    size_t j = i + 1;
    while (j < last && j - i < 64) {
      bool fits = true;
      for (size_t q = i + 1; q <= j && fits; ++q) fits = segmentDistance2(at(q), at(i), at(j + 1)) <= within;
      if (!fits) break;
      ++j;
    }
    if (j < last || !closed) out.push_back(at(j));
    i = j;
  }
  return out;
}

// The spans [from, to) of a row in order, those that overlap or meet made one.
void merge(std::vector<std::pair<int, int>>& row) {
  std::sort(row.begin(), row.end());
  size_t out = 0;
  for (size_t k = 0; k < row.size(); ++k) {
    if (out > 0 && row[k].first <= row[out - 1].second)
      row[out - 1].second = std::max(row[out - 1].second, row[k].second);
    else
      row[out++] = row[k];
  }
  row.resize(out);
}

// The spans a stroke gathers on each row of a box, and which rows it has covered from side to side: those
// take nothing more, and a walk down the rows passes over them at once (each full row points on to the next
// row that may not be, as a list with its links shortened on the way).
// The rows' lists are the thread's, kept from one stroke to the next with the room they grew: a chart strokes
// thousands of small figures one after the other, which would otherwise each ask for a list per row.
class StrokeRows {
 public:
  StrokeRows(int left, int top, int right, int bottom)
      : left_(left), top_(top), right_(right), count_(size_t(std::max(bottom - top, 0))), rows_(pool()), on_(links()) {
    if (rows_.size() < count_) rows_.resize(count_);
    for (size_t i = 0; i < count_; ++i) rows_[i].clear();
    on_.resize(count_ + 1);
    for (size_t i = 0; i <= count_; ++i) on_[i] = uint32_t(i);
  }
  // A stroke down a surface of many thousand rows does not leave them all held for the next.
  ~StrokeRows() {
    constexpr size_t kKept = size_t(1) << 16;
    if (rows_.size() > kKept) {
      rows_.resize(kKept);
      rows_.shrink_to_fit();
      on_.resize(kKept);
      on_.shrink_to_fit();
    }
    for (size_t i = 0; i < std::min(count_, rows_.size()); ++i)
      if (rows_[i].capacity() > 64) std::vector<std::pair<int, int>>().swap(rows_[i]);
  }
  StrokeRows(const StrokeRows&) = delete;
  StrokeRows& operator=(const StrokeRows&) = delete;
  bool full() const { return fullRows_ == count_; }
  // The first row from y on that is not covered yet; one below the box when there is none.
  int from(int y) {
    size_t i = size_t(std::clamp(y - top_, 0, int(count_)));
    while (on_[i] != i) {
      on_[i] = on_[on_[i]];
      i = on_[i];
    }
    return top_ + int(i);
  }
  void take(int y, int from, int to) {
    size_t i = size_t(y - top_);
    from = std::max(from, left_), to = std::min(to, right_);
    if (from >= to || on_[i] != i) return;
    // Neighbouring discs and bands mostly cover overlapping spans: those join the row's last span at once.
    // A row that gathers many others is merged whenever their count doubles, so it holds no more spans than
    // the row has room for apart.
    auto& row = rows_[i];
    if (!row.empty() && from <= row.back().second && to >= row.back().first)
      row.back() = {std::min(row.back().first, from), std::max(row.back().second, to)};
    else
      row.emplace_back(from, to);
    if (row.size() >= 64 && (row.size() & (row.size() - 1)) == 0) merge(row);
    if (row.size() == 1 && row[0].first <= left_ && row[0].second >= right_) on_[i] = uint32_t(i + 1), ++fullRows_;
  }
  // Each row's spans, merged, in row order.
  template <class F>
  void emit(F&& span) {
    for (size_t i = 0; i < count_; ++i) {
      merge(rows_[i]);
      for (auto [from, to] : rows_[i]) span(top_ + int(i), from, to);
    }
  }

 private:
  static std::vector<std::vector<std::pair<int, int>>>& pool() {
    thread_local std::vector<std::vector<std::pair<int, int>>> rows;
    return rows;
  }
  static std::vector<uint32_t>& links() {
    thread_local std::vector<uint32_t> on;
    return on;
  }
  int left_, top_, right_;
  size_t count_;
  std::vector<std::vector<std::pair<int, int>>>& rows_;  // the first count_ are this stroke's
  std::vector<uint32_t>& on_;  // a row's own index while it is not covered, else one further on
  size_t fullRows_ = 0;
};
}  // namespace

// The stroke of a wide pen with round ends and joins: the pen's disc at every point and the band of the
// pen's width along every segment, each filled by the rule of every other outline. Their spans are
// gathered row by row, merged and handed on once: painting each disc instead cost a disc's area per point,
// and a flattened ellipse of thousands of points under a pen as wide as the surface set every pixel
// thousands of times. Rows already covered from side to side are passed over, so that a pen wider than the
// box costs the rows it has yet to cover, not the rows of every segment.
void strokeWideSpans(const std::vector<PointD>& path, bool closed, double width, const int box[4],
                     const std::function<void(int, int, int)>& span) {
  int left = box[0], top = box[1], right = box[2], bottom = box[3];
  if (path.empty() || right <= left || bottom <= top) return;
  // A pen of more than 10 pixels passes over the points that lie within a quarter pixel of the chord over
  // them (a flattened curve has thousands): its stroke then moves by no more than that, and each row is
  // crossed by a few discs, not by one per point. Narrower pens, whose discs are a few rows each, keep
  // every point and draw what they always drew.
  std::vector<PointD> kept;
  if (width > 10) kept = chords(path, closed, 0.25);
  const std::vector<PointD>& pts = width > 10 ? kept : path;
  size_t n = pts.size();
  double h = width / 2;
  StrokeRows rows(left, top, right, bottom);
  auto from = [&](int y) { return rows.from(y); };
  auto take = [&](int y, int a, int b) { rows.take(y, a, b); };
  // Each outline by the walk of its two chains; scanRings itself for one the walk does not take.
  auto fill = [&](size_t corners, auto&& corner) {
    if (rows.full() || convexSpans(corners, corner, top, bottom, from, take)) return;
    Ring ring;
    for (size_t i = 0; i < corners; ++i) ring.push_back(corner(i));
    scanRings({ring}, true, top, bottom, take);
  };
  const Ring& disc = discCorners(h);
  // A pen wider than ordinary has its disc's spans worked out once about a centre on a whole pixel and
  // moved to each point (the points of a figure lie on whole pixels; their discs then differ from one made
  // in place by no more than the rounding of a sum, where an ordinary pen keeps the pixels it always had).
  // The spans serve the strokes after it with the same pen. A disc taller than a picture is made in place,
  // where only its rows on the box are walked.
  thread_local double stampRadius = -1;
  thread_local std::vector<std::pair<int, int>> stamp;  // the spans of rows -reach .. reach about the centre
  bool stamped = width > 10 && h <= 2048;
  int reach = stamped ? int(std::ceil(h)) + 2 : 0;
  if (stamped && h != stampRadius) {
    stamp.assign(size_t(2 * reach + 1), {0, 0});
    auto all = [](int y) { return y; };
    convexSpans(disc.size(), [&](size_t k) { return disc[k]; }, -reach, reach + 1, all,
                [&](int y, int a, int b) { stamp[size_t(y + reach)] = {a, b}; });
    stampRadius = h;
  }
  for (size_t i = 0; i < n; ++i) {
    // A point again where the last one was has its disc already.
    if (i > 0 && pts[i].x == pts[i - 1].x && pts[i].y == pts[i - 1].y) continue;
    PointD c = pts[i];
    if (stamped && c.x == std::floor(c.x) && c.y == std::floor(c.y) && std::fabs(c.x) < 1e9 && std::fabs(c.y) < 1e9) {
      int64_t cx = int64_t(c.x), cy = int64_t(c.y);
      int64_t first = std::max<int64_t>(cy - reach, top), last = std::min<int64_t>(cy + reach, bottom - 1);
      for (int64_t y = rows.from(int(first)); y <= last; y = rows.from(int(y) + 1)) {
        auto [a, b] = stamp[size_t(y - cy + reach)];
        if (a < b) rows.take(int(y), int(std::clamp<int64_t>(cx + a, INT32_MIN, INT32_MAX)),
                             int(std::clamp<int64_t>(cx + b, INT32_MIN, INT32_MAX)));
      }
      continue;
    }
    fill(disc.size(), [&](size_t k) { return PointD{c.x + disc[k].x, c.y + disc[k].y}; });
  }
  size_t segs = n < 2 ? 0 : (closed ? n : n - 1);
  for (size_t i = 0; i < segs; ++i) {
    PointD a = pts[i], b = pts[(i + 1) % n];
    double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    if (len == 0) continue;
    double nx = -dy / len * h, ny = dx / len * h;
    const PointD band[4] = {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
    fill(4, [&](size_t k) { return band[k]; });
  }
  rows.emit(span);
}

void strokeWide(Mask& m, const std::vector<PointD>& path, bool closed, double width) {
  if (m.empty()) return;
  const int box[4] = {m.left(), m.top(), m.right(), m.bottom()};
  strokeWideSpans(path, closed, width, box, [&](int y, int a, int b) { m.span(y, a, b); });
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

void arcAngles(double l, double t, double r, double b, PointD start, PointD end, bool clockwise, double& from,
               double& sweep) {
  double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  auto param = [&](PointD p) {
    double th = std::atan2(-(p.y - cy), p.x - cx);  // screen y grows downward
    return std::atan2(rx * std::sin(th), ry * std::cos(th));
  };
  double ts = param(start), te = param(end);
  sweep = te - ts;
  if (!clockwise) {
    while (sweep <= 0) sweep += 2 * std::numbers::pi;
  } else {
    while (sweep >= 0) sweep -= 2 * std::numbers::pi;
  }
  from = ts;
}

Ring arcPoints(double l, double t, double r, double b, PointD start, PointD end, bool clockwise) {
  double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  double ts, sweep;
  arcAngles(l, t, r, b, start, end, clockwise, ts, sweep);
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
