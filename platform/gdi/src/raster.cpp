// Rasterising outlines into pixel masks: scanline fill with the left/top rule, one-pixel lines with pen
// styles, wide strokes, and the flattened curves of ellipses, arcs and rounded rectangles. Also the raster
// operations on pixel values. Kept apart from the device context so that regions, shapes and text share
// one rasteriser and therefore the same pixel rules.
#include "internal.h"

#include <algorithm>
#include <bit>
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
template <class Corner, class Rows, class F>
bool convexSpans(size_t n, Corner&& corner, int top, int bottom, Rows&& rowFrom, F&& span);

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
  // So is a ring with one falling and one climbing chain (an ellipse, a marker's outline): each row crosses
  // one edge of each, and walking the two down together finds the crossings the list below would.
  if (rings.size() == 1 &&
      convexSpans(rings[0].size(), [&](size_t k) { return rings[0][k]; }, top, bottom, [](int y) { return y; }, span))
    return;
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  // The lists are the thread's, kept from one figure to the next (a chart fills thousands of small ones),
  // but not those of a figure of thousands of edges; a figure filled from within a span handed on takes
  // lists of its own.
  struct Lists {
    std::vector<Edge> edges;
    std::vector<const Edge*> active;
    std::vector<std::pair<double, int>> xs;
  };
  thread_local Lists kept;
  thread_local bool busy = false;
  Lists own;
  Lists& lists = busy ? own : kept;
  struct Hold {
    bool& busy;
    bool was;
    Lists& lists;
    ~Hold() {
      busy = was;
      if (lists.edges.capacity() > 4096) lists = Lists{};
    }
  } hold{busy, busy, lists};
  busy = true;
  std::vector<Edge>& edges = lists.edges;
  edges.clear();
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
  std::vector<const Edge*>& active = lists.active;
  std::vector<std::pair<double, int>>& xs = lists.xs;
  active.clear();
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

// A solid path paints a set of pixels, whatever the order it steps them in. A dense line (a chart's tens of
// thousands of points on a picture a few thousand pixels wide) runs up and down the same columns again and
// again: the pixels its segments along a column (or a row) step are gathered as runs on that column, the
// runs that overlap or meet made one, and each pixel of them stepped once. The other segments are stepped
// as always.
void strokeThinSolid(const std::vector<POINT>& pts, bool closed, bool lastPoint, const int box[4],
                     void (*plot)(void*, int, int), void* context) {
  size_t n = pts.size();
  if (n < 1024) {  // a figure's sides (a marker's ellipse has a hundred), stepped as they come
    walkThin(pts, closed, lastPoint, box, [&](int x, int y) { plot(context, x, y); });
    return;
  }
  struct Run {
    long at, from, to;  // the column (or row), and the first and last pixel along it
  };
  std::vector<Run> upright, level;
  std::vector<POINT> other;  // the other segments, as pairs of ends
  size_t segs = closed ? n : n - 1;
  for (size_t i = 0; i < segs; ++i) {
    POINT a = pts[i], b = pts[(i + 1) % n];
    bool isLast = !closed && i + 1 == segs && lastPoint;
    // The steps from a towards b, b itself only when it is the path's last point.
    long ax = a.x, ay = a.y, bx = b.x, by = b.y;
    if (ax == bx && ay == by) {
      if (isLast) upright.push_back({ax, ay, ay});
    } else if (ax == bx) {
      long end = isLast ? by : by + (by > ay ? -1 : 1);
      upright.push_back({ax, std::min(ay, end), std::max(ay, end)});
    } else if (ay == by) {
      long end = isLast ? bx : bx + (bx > ax ? -1 : 1);
      level.push_back({ay, std::min(ax, end), std::max(ax, end)});
    } else {
      other.push_back(a), other.push_back(b);
      if (isLast) upright.push_back({bx, by, by});
    }
  }
  // Only what lies near the box can be seen: runs on other lines are passed over, the others cut.
  auto walkRuns = [&](std::vector<Run>& runs, bool across, long lo, long hi, long first, long last) {
    std::sort(runs.begin(), runs.end(),
              [](const Run& p, const Run& q) { return p.at < q.at || (p.at == q.at && p.from < q.from); });
    for (size_t i = 0; i < runs.size();) {
      Run r = runs[i++];
      while (i < runs.size() && runs[i].at == r.at && runs[i].from <= r.to + 1) r.to = std::max(r.to, runs[i++].to);
      if (r.at < first || r.at > last) continue;
      for (long k = std::max(r.from, lo); k <= std::min(r.to, hi); ++k)
        across ? plot(context, int(k), int(r.at)) : plot(context, int(r.at), int(k));
    }
  };
  long left = long(box[0]) - 2, top = long(box[1]) - 2, right = long(box[2]) + 2, bottom = long(box[3]) + 2;
  walkRuns(upright, false, top, bottom, left, right);
  walkRuns(level, true, left, right, top, bottom);
  std::vector<POINT> pair(2);
  for (size_t i = 0; i < other.size(); i += 2) {
    pair[0] = other[i], pair[1] = other[i + 1];
    walkThin(pair, false, false, box, [&](int x, int y) { plot(context, x, y); });
  }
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
  struct Vertex {  // left unset until written: a call takes a few of the room's corners
    double x, y;
  };
  // Up to 256 corners (a disc, a band, a marker) on the stack; an ellipse's outline of up to 4,096 in the
  // thread's room for it, kept (a ring walked from within a span handed on takes room of its own).
  constexpr size_t kMost = 256, kLargest = 4096;
  if (n < 2 || n > kLargest) return false;
  struct Room {
    Vertex at[kMost];
    int8_t dir[kMost];
    Edge down[kMost], up[kMost];
  };
  struct LargeRoom {
    Vertex at[kLargest];
    int8_t dir[kLargest];
    Edge down[kLargest], up[kLargest];
  };
  Room small;
  thread_local std::unique_ptr<LargeRoom> keptRoom;
  thread_local bool roomBusy = false;
  std::unique_ptr<LargeRoom> ownRoom;
  LargeRoom* large = nullptr;
  if (n > kMost) {
    if (roomBusy) {
      ownRoom.reset(new LargeRoom);
      large = ownRoom.get();
    } else {
      if (!keptRoom) keptRoom.reset(new LargeRoom);
      large = keptRoom.get();
    }
  }
  struct Hold {
    bool& busy;
    bool was;
    ~Hold() { busy = was; }
  } hold{roomBusy, roomBusy};
  if (large && large == keptRoom.get()) roomBusy = true;
  Vertex* at = large ? large->at : small.at;
  int8_t* dir = large ? large->dir : small.dir;
  Edge* down = large ? large->down : small.down;
  Edge* up = large ? large->up : small.up;
  // Edge i runs from corner i to the next: +1 falling (downward on the surface), -1 climbing, 0 along a
  // row, where it crosses none and is left out, as there.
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

// The pixels a stroke covers on a band of rows of a box, a bit each, and which rows it has covered from side
// to side: those take nothing more, and a walk down the rows passes over them at once (each full row points
// on to the next row that may not be, as a list with its links shortened on the way). A stroke over a box
// taller than the band takes the box a band at a time. The bits are the thread's, kept from one stroke to
// the next: a chart strokes thousands of small figures one after the other.
class Coverage {
 public:
  // Room for the bits of a band: 512 KiB, a picture of 1920 x 2184 pixels at once.
  static constexpr size_t kBits = size_t(1) << 22;

  Coverage(int left, int right)
      : left_(left), right_(right), words_((size_t(right - left) + 63) / 64),
        lastWord_(~uint64_t(0) >> (63 - (size_t(right - left) - 1) % 64)), bits_(pool()), counts_(countPool()),
        on_(links()) {}
  Coverage(const Coverage&) = delete;
  Coverage& operator=(const Coverage&) = delete;
  // A stroke across a surface of many thousand columns does not leave its room held for the next.
  ~Coverage() {
    if (bits_.capacity() > (size_t(1) << 16)) std::vector<uint64_t>().swap(bits_);
    if (counts_.capacity() > (size_t(1) << 14)) std::vector<int64_t>().swap(counts_), std::vector<uint32_t>().swap(on_);
  }
  // How many rows a band holds.
  int bandRows() const { return int(std::clamp<size_t>(kBits / (words_ * 64), 1, size_t(1) << 20)); }
  // Starts the band of rows [top, bottom), nothing covered.
  void start(int top, int bottom) {
    top_ = top, count_ = size_t(bottom - top), fullRows_ = 0;
    bits_.assign(count_ * words_, 0);
    counts_.assign(count_, 0);
    on_.resize(count_ + 1);
    for (size_t i = 0; i <= count_; ++i) on_[i] = uint32_t(i);
  }
  bool full() const { return fullRows_ == count_; }
  // The first row from y on that is not covered yet; one below the band when there is none.
  int from(int y) {
    size_t i = size_t(std::clamp<int64_t>(int64_t(y) - top_, 0, int64_t(count_)));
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
    size_t lo = size_t(from - left_), hi = size_t(to - left_) - 1;  // the first and last bit
    uint64_t* row = bits_.data() + i * words_;
    size_t wl = lo / 64, wh = hi / 64;
    // A word counts once, when the last of its bits on the box is set.
    int64_t done = 0;
    auto put = [&](size_t w, uint64_t m) {
      uint64_t was = row[w], all = w + 1 == words_ ? lastWord_ : ~uint64_t(0);
      row[w] = was | m;
      done += was != all && row[w] == all;
    };
    uint64_t first = ~uint64_t(0) << (lo % 64), last = ~uint64_t(0) >> (63 - hi % 64);
    if (wl == wh) {
      put(wl, first & last);
    } else {
      put(wl, first);
      for (size_t w = wl + 1; w < wh; ++w) put(w, ~uint64_t(0));
      put(wh, last);
    }
    if (done && (counts_[i] += done) == int64_t(words_)) on_[i] = uint32_t(i + 1), ++fullRows_;
  }
  // Each row's runs of covered pixels, in row order.
  template <class F>
  void emit(F&& span) {
    for (size_t i = 0; i < count_; ++i) {
      int y = top_ + int(i);
      if (on_[i] != i) {
        span(y, left_, right_);
        continue;
      }
      const uint64_t* row = bits_.data() + i * words_;
      size_t x = 0, end = size_t(right_ - left_);
      while (x < end) {
        // The next set bit from x, then the next clear one after it.
        auto next = [&](size_t at, bool set) {
          size_t w = at / 64;
          uint64_t v = (set ? row[w] : ~row[w]) & (~uint64_t(0) << (at % 64));
          while (v == 0 && ++w < words_) v = set ? row[w] : ~row[w];
          return w < words_ ? std::min(end, w * 64 + size_t(std::countr_zero(v))) : end;
        };
        size_t a = next(x, true);
        if (a >= end) break;
        size_t b = next(a, false);
        span(y, left_ + int(a), left_ + int(b));
        x = b;
      }
    }
  }

 private:
  static std::vector<uint64_t>& pool() {
    thread_local std::vector<uint64_t> bits;
    return bits;
  }
  static std::vector<int64_t>& countPool() {
    thread_local std::vector<int64_t> counts;
    return counts;
  }
  static std::vector<uint32_t>& links() {
    thread_local std::vector<uint32_t> on;
    return on;
  }
  int left_, right_;
  size_t words_;
  uint64_t lastWord_;  // the bits of the last word that lie on the box
  int top_ = 0;
  size_t count_ = 0;
  std::vector<uint64_t>& bits_;
  std::vector<int64_t>& counts_;  // words covered whole, per row
  std::vector<uint32_t>& on_;     // a row's own index while it is not covered, else one further on
  size_t fullRows_ = 0;
};
}  // namespace

StrokePieces strokePieces(const std::vector<PointD>& path, bool closed, double width) {
  StrokePieces out;
  // A pen of more than 10 pixels passes over the points that lie within a quarter pixel of the chord over
  // them (a flattened curve has thousands): its stroke then moves by no more than that, and each row is
  // crossed by a few discs, not by one per point. Narrower pens, whose discs are a few rows each, keep
  // every point and draw what they always drew.
  out.discs = width > 10 ? chords(path, closed, 0.25) : path;
  const std::vector<PointD>& pts = out.discs;
  size_t n = pts.size(), segs = n < 2 ? 0 : (closed ? n : n - 1);
  out.bands.reserve(segs);
  for (size_t i = 0; i < segs; ++i) {
    PointD a = pts[i], b = pts[(i + 1) % n];
    if (a.x != b.x || a.y != b.y) out.bands.push_back({a, b});
  }
  return out;
}

namespace {
bool before(PointD a, PointD b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }
bool same(PointD a, PointD b) { return a.x == b.x && a.y == b.y; }
}  // namespace

// A dense line (a chart's tens of thousands of points on a picture a few thousand pixels wide) comes back
// to the same points and runs along the same columns again and again; each such piece is drawn once:
// - a disc at a point that has one already adds nothing;
// - a band along the same segment as another, either way round, has the same corners, so the same pixels;
// - a band along a column is the box from its top to its bottom and the pen's width across (its sides are
//   exact: the crossing of an upright side is its x on every row), so bands on one column whose runs overlap
//   or meet cover what one band from the first top to the last bottom covers; likewise along a row;
// - a piece farther than its pen's reach outside the box leaves nothing on it.
// The pieces are sorted by where they lie, so that neighbouring ones come one after the other. A path with
// a point that is no number is left as it is (no order holds for it).
void reducePieces(StrokePieces& pieces, double width, const int box[4]) {
  for (PointD p : pieces.discs)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  double reach = width / 2 + 2;
  auto outside = [&](double x0, double y0, double x1, double y1) {
    return x1 + reach < box[0] || x0 - reach > box[2] || y1 + reach < box[1] || y0 - reach > box[3];
  };
  auto& discs = pieces.discs;
  std::erase_if(discs, [&](PointD c) { return outside(c.x, c.y, c.x, c.y); });
  std::sort(discs.begin(), discs.end(), before);
  discs.erase(std::unique(discs.begin(), discs.end(), same), discs.end());
  // Upright and level bands as runs (the line they lie on, where they begin and end); the others with their
  // ends in one order.
  struct Run {
    double at, from, to;
  };
  std::vector<Run> upright, level;
  auto& bands = pieces.bands;
  size_t kept = 0;
  for (auto [a, b] : bands) {
    if (outside(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y))) continue;
    if (a.x == b.x) upright.push_back({a.x, std::min(a.y, b.y), std::max(a.y, b.y)});
    else if (a.y == b.y) level.push_back({a.y, std::min(a.x, b.x), std::max(a.x, b.x)});
    else bands[kept++] = before(a, b) ? std::array<PointD, 2>{a, b} : std::array<PointD, 2>{b, a};
  }
  bands.resize(kept);
  std::sort(bands.begin(), bands.end(), [](const std::array<PointD, 2>& p, const std::array<PointD, 2>& q) {
    return before(p[0], q[0]) || (same(p[0], q[0]) && before(p[1], q[1]));
  });
  bands.erase(std::unique(bands.begin(), bands.end(),
                          [](const std::array<PointD, 2>& p, const std::array<PointD, 2>& q) {
                            return same(p[0], q[0]) && same(p[1], q[1]);
                          }),
              bands.end());
  auto join = [&](std::vector<Run>& runs, bool across) {
    std::sort(runs.begin(), runs.end(),
              [](const Run& p, const Run& q) { return p.at < q.at || (p.at == q.at && p.from < q.from); });
    for (size_t i = 0; i < runs.size();) {
      Run r = runs[i++];
      while (i < runs.size() && runs[i].at == r.at && runs[i].from <= r.to) r.to = std::max(r.to, runs[i++].to);
      if (across) bands.push_back({PointD{r.from, r.at}, PointD{r.to, r.at}});
      else bands.push_back({PointD{r.at, r.from}, PointD{r.at, r.to}});
    }
  };
  join(upright, false);
  join(level, true);
}

// The stroke of a wide pen with round ends and joins: the pen's disc at every point and the band of the
// pen's width along every segment, each filled by the rule of every other outline. Their spans are
// gathered row by row, merged and handed on once: painting each disc instead cost a disc's area per point,
// and a flattened ellipse of thousands of points under a pen as wide as the surface set every pixel
// thousands of times. Rows already covered from side to side are passed over, so that a pen wider than the
// box costs the rows it has yet to cover, not the rows of every segment.
void strokePiecesSpans(const StrokePieces& pieces, double width, const int box[4],
                       const std::function<void(int, int, int)>& span) {
  int left = box[0], top = box[1], right = box[2], bottom = box[3];
  if ((pieces.discs.empty() && pieces.bands.empty()) || right <= left || bottom <= top) return;
  double h = width / 2;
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
  // The rows a piece may cover: what lies farther than its reach from them is passed over in each band.
  double margin = h + 2;
  Coverage rows(left, right);
  int step = rows.bandRows();
  for (int64_t first = top; first < bottom; first += step) {
    int bandTop = int(first), bandBottom = int(std::min<int64_t>(bottom, first + step));
    rows.start(bandTop, bandBottom);
    auto from = [&](int y) { return rows.from(y); };
    auto take = [&](int y, int a, int b) { rows.take(y, a, b); };
    auto apart = [&](double y0, double y1) { return y1 + margin < bandTop || y0 - margin > bandBottom; };
    // Each outline by the walk of its two chains; scanRings itself for one the walk does not take.
    auto fill = [&](size_t corners, auto&& corner) {
      if (rows.full() || convexSpans(corners, corner, bandTop, bandBottom, from, take)) return;
      Ring ring;
      for (size_t i = 0; i < corners; ++i) ring.push_back(corner(i));
      scanRings({ring}, true, bandTop, bandBottom, take);
    };
    for (PointD c : pieces.discs) {
      if (rows.full()) break;
      if (apart(c.y, c.y)) continue;
      if (stamped && c.x == std::floor(c.x) && c.y == std::floor(c.y) && std::fabs(c.x) < 1e9 && std::fabs(c.y) < 1e9) {
        int64_t cx = int64_t(c.x), cy = int64_t(c.y);
        int64_t low = std::max<int64_t>(cy - reach, bandTop), high = std::min<int64_t>(cy + reach, bandBottom - 1);
        for (int64_t y = rows.from(int(low)); y <= high; y = rows.from(int(y) + 1)) {
          auto [a, b] = stamp[size_t(y - cy + reach)];
          if (a < b) rows.take(int(y), int(std::clamp<int64_t>(cx + a, INT32_MIN, INT32_MAX)),
                               int(std::clamp<int64_t>(cx + b, INT32_MIN, INT32_MAX)));
        }
        continue;
      }
      fill(disc.size(), [&](size_t k) { return PointD{c.x + disc[k].x, c.y + disc[k].y}; });
    }
    for (auto [a, b] : pieces.bands) {
      if (rows.full()) break;
      if (apart(std::min(a.y, b.y), std::max(a.y, b.y))) continue;
      double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
      if (len == 0) continue;
      // A band along a column or a row is a box whose sides cross every row at their own x: the same
      // spans as the walk of its chains finds, without the walk.
      if ((dx == 0 || dy == 0) && std::isfinite(len) && std::isfinite(h)) {
        double l = dx == 0 ? a.x - h : std::min(a.x, b.x), r = dx == 0 ? a.x + h : std::max(a.x, b.x);
        double t = dx == 0 ? std::min(a.y, b.y) : a.y - h, u = dx == 0 ? std::max(a.y, b.y) : a.y + h;
        double ca = std::ceil(std::clamp(l, -1e9, 1e9)), cb = std::ceil(std::clamp(r, -1e9, 1e9));
        int rowFirst = std::max(bandTop, int(std::ceil(std::max(t, -1e9))));
        int rowLast = std::min(bandBottom - 1, int(std::ceil(std::min(u, 1e9))) - 1);
        if (ca < cb)
          for (int y = rows.from(rowFirst); y <= rowLast; y = rows.from(y + 1)) rows.take(y, int(ca), int(cb));
        continue;
      }
      double nx = -dy / len * h, ny = dx / len * h;
      const PointD band[4] = {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
      fill(4, [&](size_t k) { return band[k]; });
    }
    rows.emit(span);
  }
}

namespace {
// The spans of a small stroke drawn lately, for the same figure drawn again: a chart draws a marker at each
// of its points, tens of thousands of the same figure at a few thousand places. A small figure is stroked
// about its own origin (the whole pixel at or above and left of its top-left corner) and its spans moved
// from there, wherever it lies, so that a figure moved by whole pixels has its pixels moved with it and
// nothing else: the same outline about its origin is the same stroke, kept or made anew.
struct StrokeMemo {
  std::vector<PointD> path;  // about the origin
  uint64_t hash = 0;         // of the path, the pen and whether it is closed
  bool closed = false;
  double width = -1;
  uint64_t used = 0;  // when it last served
  std::vector<std::array<int, 3>> spans;  // row, from, to: about the origin
};

// An outline about its origin differs with the sizes a marker takes as it moves (an ellipse's box, a
// polygon's corners each rounded to the pixel on its own): a chart's markers of one shape are a few dozen
// strokes. Up to 128 are kept, those that served last, in at most 4 MiB all together.
constexpr size_t kStrokeMemos = 128, kMemoBytes = size_t(4) << 20;

size_t memoBytes(const StrokeMemo& m) {
  return m.path.capacity() * sizeof(PointD) + m.spans.capacity() * sizeof(std::array<int, 3>);
}

void forget(StrokeMemo& m) {
  m.width = -1;
  std::vector<PointD>().swap(m.path);
  std::vector<std::array<int, 3>>().swap(m.spans);
}

uint64_t pathHash(const std::vector<PointD>& path, bool closed, double width) {
  uint64_t h = 0xcbf29ce484222325ull ^ std::bit_cast<uint64_t>(width) ^ (closed ? 1 : 0);
  for (PointD p : path) {
    h = (h ^ std::bit_cast<uint64_t>(p.x)) * 0x100000001b3ull;
    h = (h ^ std::bit_cast<uint64_t>(p.y)) * 0x100000001b3ull;
  }
  return h;
}
}  // namespace

void strokeWideSpans(const std::vector<PointD>& path, bool closed, double width, const int box[4],
                     const std::function<void(int, int, int)>& span) {
  if (path.empty() || box[2] <= box[0] || box[3] <= box[1]) return;
  auto stroke = [&](const std::vector<PointD>& along, const int* within, const std::function<void(int, int, int)>& to) {
    StrokePieces pieces = strokePieces(along, closed, width);
    reducePieces(pieces, width, within);
    strokePiecesSpans(pieces, width, within, to);
  };
  // A small figure's stroke is worked out over all of its own box, kept, and cut to the box asked for.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (PointD p : path) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  double reach = width / 2 + 3;
  bool small = path.size() <= 4096 && std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1) &&
               std::fabs(x0) < 1e9 && std::fabs(y0) < 1e9 && std::fabs(x1) < 1e9 && std::fabs(y1) < 1e9 &&
               (x1 - x0 + 2 * reach) * (y1 - y0 + 2 * reach) <= double(1 << 18);
  if (!small) return stroke(path, box, span);
  // The outline about its origin: exact for whole-pixel points and for an ellipse's (see ellipseRing).
  double ox = std::floor(x0), oy = std::floor(y0);
  int dx = int(ox), dy = int(oy);
  thread_local std::vector<PointD> local;
  local.resize(path.size());
  for (size_t i = 0; i < path.size(); ++i) local[i] = {path[i].x - ox, path[i].y - oy};
  thread_local std::array<StrokeMemo, kStrokeMemos> memos;
  thread_local uint64_t clock = 0;
  thread_local size_t held = 0;  // the bytes the strokes kept hold
  uint64_t hash = pathHash(local, closed, width);
  thread_local StrokeMemo* last = &memos[0];  // the one that served last, most often the one wanted
  auto fits = [&](const StrokeMemo& m) {
    return m.hash == hash && m.width == width && m.closed == closed && m.path.size() == local.size() &&
           std::equal(local.begin(), local.end(), m.path.begin(), [](PointD a, PointD b) { return a.x == b.x && a.y == b.y; });
  };
  StrokeMemo* memo = fits(*last) ? last : nullptr;
  for (size_t i = 0; i < memos.size() && !memo; ++i)
    if (fits(memos[i])) memo = &memos[i];
  if (!memo) {
    memo = &*std::min_element(memos.begin(), memos.end(),
                              [](const StrokeMemo& a, const StrokeMemo& b) { return a.used < b.used; });
    held -= memoBytes(*memo);
    forget(*memo);  // not a stroke until it is made whole
    const int own[4] = {int(std::floor(x0 - ox - reach)), int(std::floor(y0 - oy - reach)),
                        int(std::ceil(x1 - ox + reach)) + 1, int(std::ceil(y1 - oy + reach)) + 1};
    stroke(local, own, [&](int y, int a, int b) { memo->spans.push_back({y, a, b}); });
    memo->path = local;
    memo->hash = hash, memo->closed = closed, memo->width = width;
    held += memoBytes(*memo);
  }
  memo->used = ++clock;
  last = memo;
  for (auto [y, a, b] : memo->spans) {
    y += dy, a = std::max(a + dx, box[0]), b = std::min(b + dx, box[2]);
    if (y >= box[1] && y < box[3] && a < b) span(y, a, b);
  }
  // Over the bound, the strokes that served longest ago are let go, this one last.
  while (held > kMemoBytes) {
    StrokeMemo* least = nullptr;
    for (StrokeMemo& m : memos)
      if (m.width >= 0 && (!least || m.used < least->used)) least = &m;
    if (!least) break;
    held -= memoBytes(*least);
    forget(*least);
  }
}

void strokeWide(Mask& m, const std::vector<PointD>& path, bool closed, double width) {
  if (m.empty()) return;
  const int box[4] = {m.left(), m.top(), m.right(), m.bottom()};
  strokeWideSpans(path, closed, width, box, [&](int y, int a, int b) { m.span(y, a, b); });
}

Ring ellipseRing(double l, double t, double r, double b) {
  double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  int n = pointCount(4 * (std::fabs(rx) + std::fabs(ry)) + 16, 16, 4096);
  // The points' offsets from the centre are whole multiples of 2^-20 pixels, so that a centre on a whole or
  // half pixel (anywhere on a surface) takes them without rounding: an ellipse moved by whole pixels has
  // its outline moved by exactly as much, and a stroke or fill worked out about its own corner serves it
  // wherever it lies. They serve every ellipse of the same radii (a chart's markers are thousands of one
  // size, or the two or three sizes its box takes as it moves), worked out once.
  struct Kept {
    double rx = std::nan(""), ry = std::nan("");
    std::vector<PointD> offsets;
  };
  thread_local std::array<Kept, 4> kept;
  thread_local size_t next = 0;
  Kept* k = nullptr;
  for (Kept& c : kept)
    if (c.rx == rx && c.ry == ry && c.offsets.size() == size_t(n)) k = &c;
  if (!k) {
    k = &kept[next++ % kept.size()];
    constexpr double kGrid = 1 << 20;
    k->offsets.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      double a = 2 * std::numbers::pi * i / n;
      k->offsets[size_t(i)] = {std::round(rx * std::cos(a) * kGrid) / kGrid, std::round(ry * std::sin(a) * kGrid) / kGrid};
    }
    k->rx = rx, k->ry = ry;
  }
  Ring ring(static_cast<size_t>(n));
  for (size_t i = 0; i < size_t(n); ++i) ring[i] = {cx + k->offsets[i].x, cy - k->offsets[i].y};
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
