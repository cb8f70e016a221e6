// Tests of the stroke rasteriser against the plain way of drawing a stroke: a wide pen's stroke is the
// union of the pen's disc at every point and the band of its width along every segment, each filled on
// its own; a one-pixel solid line is every segment stepped in order. Dense lines and repeated figures take
// shorter roads (pieces left out, runs merged, strokes kept and moved); these must give the same pixels.
#include "../src/internal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace gdi;
using namespace gdi::detail;

namespace {

// The straightforward stroke of a wide pen: each piece of the path (the points and segments the pen
// keeps) filled alone by the general outline fill, the discs as a stroke of that one point, and their
// pixels put together.
Mask piecewise(const std::vector<PointD>& path, bool closed, double width, const int box[4]) {
  Mask m(box[0], box[1], box[2], box[3]);
  StrokePieces all = strokePieces(path, closed, width);
  auto put = [&](int y, int a, int b) { m.span(y, a, b); };
  for (PointD c : all.discs) strokePiecesSpans(StrokePieces{{c}, {}}, width, box, put);
  double h = width / 2;
  for (auto [a, b] : all.bands) {
    double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    double nx = -dy / len * h, ny = dx / len * h;
    Ring band{{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
    fillRings(m, {band}, true);
  }
  return m;
}

Mask wide(const std::vector<PointD>& path, bool closed, double width, const int box[4]) {
  Mask m(box[0], box[1], box[2], box[3]);
  strokeWideSpans(path, closed, width, box, [&](int y, int a, int b) { m.span(y, a, b); });
  return m;
}

std::vector<POINT> whole(const std::vector<PointD>& path) {
  std::vector<POINT> out;
  for (PointD p : path) out.push_back(POINT{LONG(std::lround(p.x)), LONG(std::lround(p.y))});
  return out;
}

// A one-pixel line stepped segment by segment into a mask, and the same line's pixels as the solid road
// hands them on.
Mask stepped(const std::vector<PointD>& path, bool closed, const int box[4]) {
  Mask m(box[0], box[1], box[2], box[3]);
  strokeThin(m, whole(path), closed, false, PS_SOLID, nullptr, nullptr);
  return m;
}

Mask solid(const std::vector<PointD>& path, bool closed, const int box[4]) {
  Mask m(box[0], box[1], box[2], box[3]);
  strokeThinSolid(whole(path), closed, false, box, [](void* c, int x, int y) { static_cast<Mask*>(c)->set(x, y); },
                  &m);
  return m;
}

// The pixels that differ between two masks over the same box, and how many are set in the first.
int differing(const Mask& a, const Mask& b, int& set) {
  int n = 0;
  set = 0;
  for (int y = a.top(); y < a.bottom(); ++y)
    for (int x = a.left(); x < a.right(); ++x) {
      set += a.get(x, y);
      n += a.get(x, y) != b.get(x, y);
    }
  return n;
}

std::vector<PointD> transposed(std::vector<PointD> path) {
  for (PointD& p : path) std::swap(p.x, p.y);
  return path;
}

std::vector<PointD> shifted(std::vector<PointD> path, double dx, double dy) {
  for (PointD& p : path) p.x += dx, p.y += dy;
  return path;
}

}  // namespace

// Pens of 1 to 60 pixels over paths a chart draws: sharp joins, a dense zigzag that runs up and down the
// same columns hundreds of times (with a pixel of jitter at its ends), segments that go back over each
// other along a column, a row and a slope, a marker's closed rectangle and diamond, a flattened ellipse of
// fractional points, and lines from far outside cut by a small box. Each is drawn where it lies and moved
// by a few pixels after the first drawing has been kept, which the second drawing of the same figure reuses.
TEST(Strokes, DenseAndRepeatedPathsDrawThePixelsOfTheirPieces) {
  std::vector<PointD> zigzag, ellipse, gapped;
  // Up and down each column in runs a pixel and six pixels apart, each run reached and left by slopes from
  // far off that keep clear of the gaps; four times over, as long as a chart's dense line.
  for (int again = 0; again < 4; ++again)
    for (int x = 10; x <= 40; ++x)
      for (PointD p : {PointD{x + 30.0, -20}, {x + 0.0, 30}, {x + 0.0, 5}, {x + 30.0, -20}, {x + 30.0, 95},
                       {x + 0.0, 32}, {x + 0.0, 50}, {x + 30.0, 95}, {x + 0.0, 57}, {x + 0.0, 75}, {x + 30.0, 95}})
        gapped.push_back(p);
  for (int i = 0; i < 1200; ++i) zigzag.push_back({double(6 + i * 60 / 1200), i % 2 ? 8.0 + i % 3 : 70.0 - i % 2});
  for (int i = 0; i < 300; ++i) {
    double t = 2 * 3.14159265358979323846 * i / 300;
    ellipse.push_back({40 + 28.5 * std::cos(t), 40 + 17.25 * std::sin(t)});
  }
  struct Case {
    const char* name;
    std::vector<PointD> path;
    bool closed;
    int box[4];
  };
  const Case cases[] = {
      {"joins", {{10, 10}, {60, 14}, {15, 48}, {66, 55}, {64, 20}}, false, {-40, -40, 120, 120}},
      {"dense zigzag", zigzag, false, {-40, -40, 120, 120}},
      {"dense zigzag clipped", zigzag, false, {20, 30, 50, 50}},
      {"gapped columns", gapped, false, {-40, -40, 120, 120}},
      {"gapped rows", transposed(gapped), false, {-40, -40, 120, 120}},
      {"just outside", {{26, 15}, {26, 60}, {33, 60}, {50, 40}, {35, 74}, {9000, 74}}, false, {30, 10, 70, 70}},
      {"back over itself",
       {{20, 5}, {20, 50}, {20, 10}, {20, 60}, {21, 30}, {21, 5}, {45, 30}, {21, 5}, {45, 30}, {5, 40},
        {30, 40}, {12, 40}, {60, 40}, {60, 40}, {61, 40}},
       false,
       {-40, -40, 120, 120}},
      {"rectangle", {{20, 20}, {41, 20}, {41, 36}, {20, 36}}, true, {-40, -40, 120, 120}},
      {"rectangle at the edge", {{20, 20}, {41, 20}, {41, 36}, {20, 36}}, true, {28, 25, 90, 90}},
      {"diamond", {{30, 18}, {18, 30}, {30, 42}, {42, 30}}, true, {-40, -40, 120, 120}},
      {"ellipse", ellipse, true, {-40, -40, 120, 120}},
      {"from far outside", {{-5000, 30}, {5000, 32}, {30, -7000}, {30, 9000}, {-3000, 45}}, false, {10, 10, 70, 70}},
  };
  for (const Case& c : cases) {
    for (int width : {1, 2, 3, 10, 11, 60}) {
      SCOPED_TRACE(std::string(c.name) + ", pen " + std::to_string(width));
      for (int move : {0, 1}) {
        std::vector<PointD> path = move ? shifted(c.path, 7, -3) : c.path;
        int set = 0;
        if (width == 1) {
          EXPECT_EQ(differing(stepped(path, c.closed, c.box), solid(path, c.closed, c.box), set), 0) << move;
        } else {
          Mask plain = piecewise(path, c.closed, width, c.box);
          EXPECT_EQ(differing(plain, wide(path, c.closed, width, c.box), set), 0) << move;
          EXPECT_EQ(differing(plain, wide(path, c.closed, width, c.box), set), 0) << "again " << move;
        }
        EXPECT_GT(set, 0) << "the case draws something";
      }
    }
  }
}

// A chart's markers: an ellipse's outline as an ellipse of that box is flattened, a circle, a diamond and
// a triangle, each drawn with pens of 10 to 90 pixels at places across the surface and beyond it, also
// where the figure straddles a power of two (where an ellipse's points round otherwise). Each drawing is
// the one of every piece filled on its own at that place and, moved back, the first drawing: a figure
// moved by whole pixels has its pixels moved with it, drawn anew or taken from the ones kept.
TEST(Strokes, MarkersMovedByWholePixelsMoveTheirPixels) {
  struct Marker {
    const char* name;
    std::vector<PointD> (*at)(double x, double y);
  };
  const Marker markers[] = {
      {"ellipse", [](double x, double y) { return ellipseRing(x, y, x + 21, y + 21); }},
      {"flat ellipse", [](double x, double y) { return ellipseRing(x, y, x + 26, y + 13); }},
      {"half-pixel ellipse", [](double x, double y) { return ellipseRing(x - 0.5, y - 0.5, x + 16.5, y + 9.5); }},
      {"diamond", [](double x, double y) { return std::vector<PointD>{{x + 11, y}, {x, y + 11}, {x + 11, y + 22}, {x + 22, y + 11}}; }},
      {"triangle", [](double x, double y) { return std::vector<PointD>{{x, y + 20}, {x + 10, y}, {x + 21, y + 20}}; }},
  };
  const int places[][2] = {{0, 0}, {7, -3}, {1013, 1017}, {2040, 500}, {-530, -1030}, {1 << 20, 3}};
  for (const Marker& marker : markers)
    for (int width : {10, 11, 60, 90}) {
      SCOPED_TRACE(std::string(marker.name) + ", pen " + std::to_string(width));
      Mask first(0, 0, 0, 0);
      for (auto [x, y] : places) {
        std::vector<PointD> path = marker.at(x, y);
        const int box[4] = {x - 60, y - 60, x + 90, y + 90};
        int set = 0;
        Mask drawn = wide(path, true, width, box);
        EXPECT_EQ(differing(piecewise(path, true, width, box), drawn, set), 0) << x << ", " << y;
        EXPECT_GT(set, 0);
        if (x == 0 && y == 0) {
          first = drawn;
          continue;
        }
        int moved = 0;
        for (int v = -60; v < 90; ++v)
          for (int u = -60; u < 90; ++u) moved += first.get(u, v) != drawn.get(x + u, y + v);
        EXPECT_EQ(moved, 0) << x << ", " << y;
      }
    }
}

// An outline with one falling and one climbing chain (an ellipse, small or of a thousand corners, a
// marker's polygon) is filled by walking its two chains down together; the spans must be those the general walk over sorted edges gives (which
// a second, empty ring makes it take), in both fill modes, for outlines at fractional and whole places,
// with edges along rows and corners met twice, and for one that is not of two chains.
TEST(Strokes, TwoChainOutlinesFillAsTheGeneralWalkDoes) {
  uint32_t seed = 77;
  auto next = [&](int range) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % uint32_t(range));
  };
  std::vector<Ring> rings = {
      ellipseRing(3.25, 4.5, 40.75, 23.125),
      ellipseRing(1013, 1017, 1034, 1038),
      ellipseRing(0.5, 1.25, 300.75, 200.5),  // a thousand corners
      {{10, 0}, {0, 10}, {10, 20}, {20, 10}},
      {{0, 0}, {30, 0}, {30, 0}, {15, 25}},                  // an edge along a row and a corner met twice
      {{5, 5}, {25, 2}, {20, 30}, {2, 28}, {5, 5}},          // closed by its first corner again
      {{0, 10}, {10, 0}, {8, 9}, {20, 10}, {10, 20}},        // a dent on one side, still two chains
      {{0, 0}, {10, 20}, {20, 0}, {30, 20}, {40, 0}, {20, 40}},  // three chains: the general walk
  };
  const size_t named = rings.size();
  for (int k = 0; k < 40; ++k) {  // triangles and quadrilaterals at fractional places
    Ring r;
    for (int i = 0, n = 3 + k % 2; i < n; ++i) r.push_back({next(400) / 8.0, next(400) / 8.0});
    rings.push_back(r);
  }
  for (size_t i = 0; i < rings.size(); ++i)
    for (bool winding : {false, true}) {
      SCOPED_TRACE(std::to_string(i) + (winding ? " winding" : " alternate"));
      std::vector<std::array<int, 3>> walked, general;
      scanRings({rings[i]}, winding, -2000, 2000, [&](int y, int a, int b) { walked.push_back({y, a, b}); });
      scanRings({rings[i], {}}, winding, -2000, 2000, [&](int y, int a, int b) { general.push_back({y, a, b}); });
      EXPECT_EQ(walked, general);
      if (i < named) {
        EXPECT_FALSE(general.empty());
      }
    }
}

// A box of 65,536 columns takes its rows 64 at a time in the room a stroke keeps for them: a stroke across
// such a box, with points on and beside the rows where one band of rows ends and the next begins, draws
// what each piece filled on its own draws, and on its first 4,096 columns what it draws over a box of
// those columns alone (whose rows all fit at once), with no seam at the bands' edges.
TEST(Strokes, AStrokeOverMoreRowsThanItsRoomHoldsHasNoSeams) {
  const int box[4] = {0, 0, 1 << 16, 200};
  const std::vector<PointD> path = {{100, 5},  {60000, 190}, {30000, 64}, {200, 63.5}, {200, 128},
                                    {65000, 127}, {64000, 192}, {40, 192}, {40, 70}};
  for (int width : {3, 11, 60}) {
    SCOPED_TRACE("pen " + std::to_string(width));
    int set = 0;
    Mask drawn = wide(path, false, width, box);
    EXPECT_EQ(differing(piecewise(path, false, width, box), drawn, set), 0);
    EXPECT_GT(set, 0);
    const int narrow[4] = {0, 0, 4096, 200};
    Mask alone = wide(path, false, width, narrow);
    int seams = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 4096; ++x) seams += alone.get(x, y) != drawn.get(x, y);
    EXPECT_EQ(seams, 0);
  }
}

// Strokes of small figures are kept, 128 at the most and a few MiB all together: more distinct figures than
// that (ellipses of 150 sizes, and dense zigzags whose spans alone fill about a MiB each) drawn twice over
// draw, the second time, what each piece filled on its own draws, whichever strokes were let go meanwhile.
TEST(Strokes, SmallFiguresBeyondTheKeptOnesDrawTheirOwnPixels) {
  std::vector<std::vector<PointD>> figures;
  for (int k = 0; k < 150; ++k) figures.push_back(ellipseRing(0, 0, 8 + k % 50, 6 + k / 50 * 3));
  for (int k = 0; k < 6; ++k) {  // columns three pixels apart: 160 spans a row
    std::vector<PointD> zigzag;
    for (int i = 0; i < 320; ++i) zigzag.push_back({double(3 * (i / 2)), (i + i / 2) % 2 ? double(k) : 450.0 - k});
    figures.push_back(zigzag);
  }
  const int box[4] = {-20, -20, 520, 480};
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < figures.size(); ++i) {
      int width = i < 150 ? 11 : 2;
      Mask drawn = wide(figures[i], i < 150, width, box);
      if (round == 0 && i % 16 != 0 && i < 150) continue;  // the first round mostly fills the kept strokes
      int set = 0;
      EXPECT_EQ(differing(piecewise(figures[i], i < 150, width, box), drawn, set), 0) << round << ", " << i;
      EXPECT_GT(set, 0);
    }
}

// Two hosts may draw at once on threads of their own: the strokes, lists and rooms kept between figures are
// each thread's, so four threads stroking figures of their own, sizes apart, over and over, each draw what
// the figures drew alone.
TEST(Strokes, ThreadsDrawingAtOnceDrawWhatEachDrawsAlone) {
  auto figure = [](int t, int k) { return ellipseRing(3 * t, k % 7, 10 + 4 * t + k % 5, 12 + 3 * t + k % 3); };
  const int box[4] = {-40, -40, 90, 90};
  std::vector<std::vector<Mask>> alone(4);
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 40; ++k) alone[size_t(t)].push_back(wide(figure(t, k), true, 11 + t * 13, box));
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int again = 0; again < 10; ++again)
        for (int k = 0; k < 40; ++k) {
          int set = 0;
          wrong[size_t(t)] += differing(alone[size_t(t)][size_t(k)], wide(figure(t, k), true, 11 + t * 13, box), set);
        }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}
