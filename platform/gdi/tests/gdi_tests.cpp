// Tests of the drawing layer, by counting and probing pixels of memory bitmaps, window surfaces, PNG
// files read back and PDF pages rendered by pdftoppm.
#include "gdi/gdi.h"

#include "files/size_limit.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace gdi;
namespace fs = std::filesystem;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kRed = RGB(255, 0, 0),
                   kBlue = RGB(0, 0, 255), kGreen = RGB(0, 255, 0);

// Output pictures stay in the build tree for a look by eye.
fs::path outDir() {
  fs::path d = fs::current_path() / "gdi_pictures";
  fs::create_directories(d);
  return d;
}

// A memory context holding a white 32-bit bitmap.
struct Canvas {
  explicit Canvas(int w = 64, int h = 64) : w(w), h(h) {
    dc = CreateCompatibleDC(nullptr);
    bm = CreateBitmap(w, h, 1, 32, nullptr);
    old = SelectObject(dc, bm);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
  int count(COLORREF c, RECT r) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += at(x, y) == c;
    return n;
  }
  int count(COLORREF c) const { return count(c, RECT{0, 0, w, h}); }
  // Bounding box of every pixel that is not white; empty when there is none.
  RECT ink() const {
    RECT r{w, h, 0, 0};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (at(x, y) != kWhite)
          r = RECT{std::min<LONG>(r.left, x), std::min<LONG>(r.top, y), std::max<LONG>(r.right, x + 1),
                   std::max<LONG>(r.bottom, y + 1)};
    return r;
  }
  std::vector<COLORREF> snapshot() const {
    std::vector<COLORREF> v;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.push_back(at(x, y));
    return v;
  }
  int w, h;
  HDC dc;
  HBITMAP bm;
  HGDIOBJ old;
};

// Selects a new object for the life of the scope and deletes it afterwards.
struct Use {
  Use(HDC dc, HGDIOBJ obj) : dc(dc), obj(obj), old(SelectObject(dc, obj)) {}
  ~Use() {
    SelectObject(dc, old);
    DeleteObject(obj);
  }
  HDC dc;
  HGDIOBJ obj, old;
};

HGDIOBJ stock(int i) { return GetStockObject(i); }

LOGFONT logFont(const char* face, LONG height) {
  LOGFONT lf{};
  lf.lfHeight = height;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

std::vector<uint32_t> loadPng(const fs::path& p, int& w, int& h) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(p.c_str());
  std::vector<uint32_t> px;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
  }
  cairo_surface_destroy(s);
  return px;
}

}  // namespace

// ---- shapes: inside, outside and the left-out right and bottom edges ----

struct ShapeCase {
  const char* name;
  bool pen;  // a one-pixel red pen, else NULL_PEN
  void (*draw)(HDC);
  std::vector<std::pair<POINT, COLORREF>> probes;
};

TEST(Shapes, FillsLeaveOutRightAndBottomEdges) {
  const COLORREF B = kBlue, R = kRed, W = kWhite;
  const std::vector<ShapeCase> cases = {
      {"FillRect", false,
       [](HDC dc) {
         RECT r{10, 10, 20, 20};
         FillRect(dc, &r, static_cast<HBRUSH>(GetCurrentObject(dc, OBJ_BRUSH)));
       },
       {{{10, 10}, B}, {{19, 19}, B}, {{20, 19}, W}, {{19, 20}, W}, {{9, 10}, W}}},
      {"Rectangle no pen", false, [](HDC dc) { Rectangle(dc, 10, 10, 20, 20); },
       {{{10, 10}, B}, {{18, 18}, B}, {{19, 15}, W}, {{15, 19}, W}, {{9, 15}, W}}},
      {"Rectangle with pen", true, [](HDC dc) { Rectangle(dc, 10, 10, 20, 20); },
       {{{10, 10}, R}, {{19, 19}, R}, {{19, 12}, R}, {{11, 11}, B}, {{18, 18}, B}, {{20, 20}, W}}},
      {"Ellipse no pen", false, [](HDC dc) { Ellipse(dc, 10, 10, 30, 30); },
       {{{19, 19}, B}, {{10, 19}, B}, {{19, 10}, B}, {{29, 19}, W}, {{19, 29}, W}, {{11, 11}, W}}},
      {"Ellipse with pen", true, [](HDC dc) { Ellipse(dc, 10, 10, 30, 30); },
       {{{19, 19}, B}, {{10, 19}, R}, {{29, 19}, R}, {{19, 29}, R}, {{30, 19}, W}, {{11, 11}, W}}},
      {"RoundRect no pen", false, [](HDC dc) { RoundRect(dc, 10, 10, 40, 30, 10, 10); },
       {{{20, 20}, B}, {{10, 20}, B}, {{38, 20}, B}, {{39, 20}, W}, {{20, 29}, W}, {{10, 10}, W}}},
      {"Polygon no pen", false,
       [](HDC dc) {
         POINT p[] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
         Polygon(dc, p, 4);
       },
       {{{10, 10}, B}, {{29, 29}, B}, {{30, 20}, W}, {{20, 30}, W}}},
      {"Pie no pen", false, [](HDC dc) { Pie(dc, 10, 10, 50, 50, 50, 29, 29, 10); },  // the upper right quarter
       {{{38, 22}, B}, {{22, 22}, W}, {{38, 38}, W}, {{22, 38}, W}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas cv;
    Use brush(cv.dc, CreateSolidBrush(B));
    HGDIOBJ pen = c.pen ? CreatePen(PS_SOLID, 1, R) : stock(NULL_PEN);
    HGDIOBJ oldPen = SelectObject(cv.dc, pen);
    c.draw(cv.dc);
    SelectObject(cv.dc, oldPen);
    DeleteObject(pen);
    for (auto& [pt, want] : c.probes) EXPECT_EQ(cv.at(pt.x, pt.y), want) << "at " << pt.x << "," << pt.y;
  }
}

TEST(Shapes, RectangleFillSizesMatchTheOutline) {
  // With a pen the outline is 10 x 10; without one the fill is one pixel less each way.
  Canvas cv;
  Use brush(cv.dc, CreateSolidBrush(kBlue));
  SelectObject(cv.dc, stock(NULL_PEN));
  Rectangle(cv.dc, 0, 0, 10, 10);
  EXPECT_EQ(cv.count(kBlue), 81);
  SelectObject(cv.dc, stock(BLACK_PEN));
  Rectangle(cv.dc, 20, 20, 30, 30);
  EXPECT_EQ(cv.count(kBlack), 36);
  EXPECT_EQ(cv.count(kBlue), 81 + 64);
}

TEST(Shapes, OnePixelPenDrawsSinglePixelsAndLeavesOutTheEndPoint) {
  Canvas cv;
  MoveToEx(cv.dc, 5, 5, nullptr);
  LineTo(cv.dc, 15, 5);
  EXPECT_EQ(cv.count(kBlack, RECT{0, 0, 64, 10}), 10);
  EXPECT_EQ(cv.at(15, 5), kWhite);
  MoveToEx(cv.dc, 20, 20, nullptr);
  LineTo(cv.dc, 40, 30);  // one pixel per column along the major axis
  EXPECT_EQ(cv.count(kBlack, RECT{0, 15, 64, 64}), 20);
  POINT cur;
  GetCurrentPositionEx(cv.dc, &cur);
  EXPECT_EQ(cur, (POINT{40, 30}));
  // A line far longer than the surface is cut to it rather than stepped pixel by pixel.
  MoveToEx(cv.dc, -2000000000, 50, nullptr);
  LineTo(cv.dc, 2000000000, 50);
  EXPECT_EQ(cv.count(kBlack, RECT{0, 50, 64, 51}), 64);
}

TEST(Shapes, WidePenCoversItsWidthAndInsideFrameStaysInTheBox) {
  Canvas cv;
  {
    Use pen(cv.dc, CreatePen(PS_SOLID, 3, kBlack));
    MoveToEx(cv.dc, 10, 10, nullptr);
    LineTo(cv.dc, 40, 10);
    for (int y : {9, 10, 11}) EXPECT_EQ(cv.at(25, y), kBlack) << y;
    EXPECT_EQ(cv.at(25, 8), kWhite);
    EXPECT_EQ(cv.at(25, 12), kWhite);
  }
  Canvas box;
  {
    Use pen(box.dc, CreatePen(PS_INSIDEFRAME, 5, kBlack));
    SelectObject(box.dc, stock(NULL_BRUSH));
    Ellipse(box.dc, 10, 10, 50, 50);
    Rectangle(box.dc, 5, 52, 60, 62);
  }
  RECT ink = box.ink();
  EXPECT_GE(ink.left, 5);
  EXPECT_LE(ink.right, 60);
  EXPECT_GE(ink.top, 10);
  EXPECT_LE(ink.bottom, 62);
}

// A pen of 2 to 10 pixels is as many pixels thick across a line along a row as across one down a column,
// and so are the four sides of a rectangle it outlines: the bottom side is no thicker than the top.
TEST(Shapes, WidePenIsAsThickAlongARowAsDownAColumn) {
  for (int width = 2; width <= 10; ++width) {
    SCOPED_TRACE(width);
    Canvas cv, box;
    {
      Use pen(cv.dc, CreatePen(PS_SOLID, width, kBlack));
      MoveToEx(cv.dc, 8, 20, nullptr);
      LineTo(cv.dc, 30, 20);
      MoveToEx(cv.dc, 45, 34, nullptr);
      LineTo(cv.dc, 45, 60);
    }
    EXPECT_EQ(cv.count(kBlack, RECT{19, 0, 20, 34}), width) << "across the line along a row";
    EXPECT_EQ(cv.count(kBlack, RECT{34, 47, 64, 48}), width) << "across the line down a column";
    {
      Use pen(box.dc, CreatePen(PS_SOLID, width, kBlack));
      SelectObject(box.dc, stock(NULL_BRUSH));
      Rectangle(box.dc, 12, 12, 52, 52);
    }
    EXPECT_EQ(box.count(kBlack, RECT{32, 0, 33, 32}), width) << "the top side";
    EXPECT_EQ(box.count(kBlack, RECT{32, 32, 33, 64}), width) << "the bottom side";
    EXPECT_EQ(box.count(kBlack, RECT{0, 32, 32, 33}), width) << "the left side";
    EXPECT_EQ(box.count(kBlack, RECT{32, 32, 64, 33}), width) << "the right side";
  }
}

// A wide pen paints every pixel within half its width of the line, round at the ends and the corners, and
// none further out: a zigzag with sharp turns and segments shorter than the pen, a circle of thousands of
// points under a pen wider than the surface, and a closed outline of one point (a ring smaller than a pixel).
// Pixels within half a pixel of the edge may go either way.
TEST(Shapes, WidePenPaintsWhatLiesWithinHalfItsWidthOfTheLine) {
  struct Case {
    const char* name;
    int width;
    std::vector<POINT> pts;
    bool closed = false;
  };
  std::vector<POINT> circle;
  for (int i = 0; i <= 1000; ++i) {
    double t = 2 * 3.14159265358979323846 * i / 1000;
    circle.push_back(POINT{LONG(std::lround(50 + 30 * std::cos(t))), LONG(std::lround(50 + 30 * std::sin(t)))});
  }
  const Case cases[] = {
      {"zigzag", 13, {{10, 10}, {30, 75}, {32, 15}, {33, 16}, {60, 90}, {90, 10}, {91, 11}}},
      {"circle", 13, circle},
      {"circle-wider-than-the-surface", 250, circle},
      {"closed-point", 13, {{50, 50}, {50, 50}, {50, 50}, {50, 50}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas cv(100, 100);
    {
      Use pen(cv.dc, CreatePen(PS_SOLID, c.width, kBlack));
      SelectObject(cv.dc, stock(NULL_BRUSH));
      if (c.closed) Polygon(cv.dc, c.pts.data(), int(c.pts.size()));
      else Polyline(cv.dc, c.pts.data(), int(c.pts.size()));
    }
    SaveBitmapPng(cv.bm, (outDir() / (std::string("wide-pen-") + c.name + ".png")).c_str());
    double h = c.width / 2.0;
    int wrong = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        double d = 1e300;
        for (size_t i = 0; i + 1 < c.pts.size(); ++i) {
          double ax = c.pts[i].x, ay = c.pts[i].y, dx = c.pts[i + 1].x - ax, dy = c.pts[i + 1].y - ay;
          double l2 = dx * dx + dy * dy, t = l2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0, 1.0) : 0;
          d = std::min(d, std::hypot(x - ax - t * dx, y - ay - t * dy));
        }
        if (d < h - 0.5 && cv.at(x, y) != kBlack) ++wrong;
        if (d > h + 0.5 && cv.at(x, y) != kWhite) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Pens of 1 to 10 pixels draw the pixels they drew before wide strokes were gathered as spans straight
// onto the surface: every figure kind (lines, zigzags with sharp and shallow turns, a circle of a thousand
// points, filled polygons in both fill modes, rectangles, ellipses, rounded rectangles, arcs, pies and
// chords, inside-frame pens) on copy, XOR and merge raster operations, inside a clip of two rectangles and
// on a monochrome bitmap, each sheet compared with a fingerprint of the pixels the earlier code made (kept
// here). A sheet that differs is kept as a PNG beside the others for a look.
TEST(Shapes, OrdinaryPensDrawThePixelsTheyDrewBefore) {
  // Points of a seeded walk, the same on every machine.
  uint32_t seed = 12345;
  auto next = [&](int range) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % uint32_t(range));
  };
  std::vector<POINT> walk, circle;
  for (int i = 0; i < 40; ++i) walk.push_back(POINT{LONG(4 + next(112)), LONG(4 + next(112))});
  for (int i = 0; i <= 1000; ++i) {
    double t = 2 * 3.14159265358979323846 * i / 1000;
    circle.push_back(POINT{LONG(std::lround(60 + 41.5 * std::cos(t))), LONG(std::lround(60 + 37.25 * std::sin(t)))});
  }
  const POINT zigzag[] = {{5, 5}, {30, 110}, {33, 8}, {34, 9}, {60, 112}, {62, 20}, {90, 30}, {92, 100}, {115, 6}};
  const POINT star[] = {{60, 4}, {95, 112}, {6, 44}, {114, 44}, {24, 112}};
  struct Sheet {
    const char* name;
    uint64_t before;  // the fingerprint of the pixels the earlier code made
    void (*draw)(HDC, const std::vector<POINT>&, const std::vector<POINT>&, const POINT*, const POINT*);
  };
  const Sheet sheets[] = {
      {"lines", 0xb205d9f04bd8080eull,
       [](HDC dc, const std::vector<POINT>&, const std::vector<POINT>&, const POINT*, const POINT*) {
         MoveToEx(dc, 3, 3, nullptr);
         LineTo(dc, 117, 19);
         LineTo(dc, 8, 117);
         LineTo(dc, 8, 40);
         MoveToEx(dc, 100, 60, nullptr);
         LineTo(dc, 100, 60);
         LineTo(dc, 101, 61);
       }},
      {"zigzag", 0x33c0c80c7e6fec20ull,
       [](HDC dc, const std::vector<POINT>&, const std::vector<POINT>&, const POINT* z, const POINT*) {
         Polyline(dc, z, 9);
       }},
      {"walk", 0x8b43e094aa774821ull,
       [](HDC dc, const std::vector<POINT>& w, const std::vector<POINT>&, const POINT*, const POINT*) {
         Polyline(dc, w.data(), int(w.size()));
       }},
      {"circle", 0xd79147ed01cbeabbull,
       [](HDC dc, const std::vector<POINT>&, const std::vector<POINT>& c, const POINT*, const POINT*) {
         Polyline(dc, c.data(), int(c.size()));
       }},
      {"polygons", 0x1d780cf1ad26dc2full,
       [](HDC dc, const std::vector<POINT>& w, const std::vector<POINT>&, const POINT*, const POINT* st) {
         SetPolyFillMode(dc, ALTERNATE);
         Polygon(dc, st, 5);
         SetPolyFillMode(dc, WINDING);
         Polygon(dc, w.data(), 9);
       }},
      {"boxes", 0x0eb7bc6d33f98171ull,
       [](HDC dc, const std::vector<POINT>&, const std::vector<POINT>&, const POINT*, const POINT*) {
         Rectangle(dc, 10, 12, 70, 50);
         RoundRect(dc, 40, 40, 112, 110, 30, 20);
         Ellipse(dc, 5, 60, 60, 118);
         Ellipse(dc, 70, 5, 73, 9);
       }},
      {"arcs", 0x6ada41ec8c5e78d2ull,
       [](HDC dc, const std::vector<POINT>&, const std::vector<POINT>&, const POINT*, const POINT*) {
         Arc(dc, 5, 5, 115, 115, 110, 60, 60, 2);
         Pie(dc, 20, 20, 100, 90, 100, 20, 20, 90);
         Chord(dc, 30, 70, 110, 118, 30, 70, 110, 100);
       }},
  };
  struct Look {
    const char* name;
    int rop;
    bool clip, mono;
    int style;
  } looks[] = {{"copy", R2_COPYPEN, false, false, PS_SOLID},  {"xor", R2_XORPEN, false, false, PS_SOLID},
               {"merge", R2_MERGEPEN, false, false, PS_SOLID}, {"clip", R2_COPYPEN, true, false, PS_SOLID},
               {"mono", R2_COPYPEN, false, true, PS_SOLID},   {"frame", R2_COPYPEN, false, false, PS_INSIDEFRAME}};
  for (const Sheet& sheet : sheets) {
    // One picture of every look and width: a row of 120 x 120 cells per look, a column per width.
    const int cell = 120, W = cell * 10;
    uint64_t hash = 1469598103934665603ull;
    HDC dc = CreateCompatibleDC(nullptr);
    for (size_t l = 0; l < std::size(looks); ++l) {
      const Look& look = looks[l];
      HBITMAP bm = CreateBitmap(W, cell, 1, look.mono ? 1 : 32, nullptr);
      HGDIOBJ old = SelectObject(dc, bm);
      RECT all{0, 0, W, cell};
      FillRect(dc, &all, static_cast<HBRUSH>(stock(look.mono ? WHITE_BRUSH : LTGRAY_BRUSH)));
      SetROP2(dc, look.rop);
      for (int width = 1; width <= 10; ++width) {
        SetViewportOrgEx(dc, (width - 1) * cell, 0, nullptr);
        HRGN clip = look.clip ? CreateRectRgn((width - 1) * cell + 20, 10, (width - 1) * cell + 70, 100) : nullptr;
        if (clip) {
          HRGN second = CreateRectRgn((width - 1) * cell + 60, 60, width * cell - 5, 115);
          CombineRgn(clip, clip, second, RGN_OR);
          DeleteObject(second);
          SelectClipRgn(dc, clip);
        }
        Use pen(dc, CreatePen(look.style, width, RGB(200, 30, 40 + width * 20)));
        Use brush(dc, CreateSolidBrush(RGB(20, 120 + width * 10, 90)));
        sheet.draw(dc, walk, circle, zigzag, star);
        SelectClipRgn(dc, nullptr);
        if (clip) DeleteObject(clip);
      }
      SetViewportOrgEx(dc, 0, 0, nullptr);
      SetROP2(dc, R2_COPYPEN);
      for (int y = 0; y < cell; ++y)
        for (int x = 0; x < W; ++x) {
          hash ^= GetPixel(dc, x, y);
          hash *= 1099511628211ull;
        }
      SaveBitmapPng(bm, (outDir() / (std::string("ordinary-pens-") + sheet.name + "-" + look.name + ".png")).c_str());
      SelectObject(dc, old);
      DeleteObject(bm);
    }
    DeleteDC(dc);
    EXPECT_EQ(hash, sheet.before) << sheet.name << std::hex << " now 0x" << hash;
  }
}

TEST(Shapes, StyledPenPaintsGapsOnlyWhenOpaque) {
  for (int mode : {OPAQUE, TRANSPARENT}) {
    Canvas cv(128, 8);
    Use pen(cv.dc, CreatePen(PS_DASH, 1, kBlack));
    SetBkColor(cv.dc, kRed);
    SetBkMode(cv.dc, mode);
    MoveToEx(cv.dc, 0, 4, nullptr);
    LineTo(cv.dc, 100, 4);
    int black = cv.count(kBlack), red = cv.count(kRed);
    EXPECT_GT(black, 50);
    EXPECT_LT(black, 100);
    EXPECT_EQ(red, mode == OPAQUE ? 100 - black : 0);
  }
}

TEST(Shapes, PolygonsFillEvenOddUnlessWinding) {
  // A five-pointed star drawn in one stroke: its centre is inside twice.
  POINT star[] = {{32, 2}, {50, 60}, {2, 24}, {62, 24}, {14, 60}};
  for (int mode : {ALTERNATE, WINDING}) {
    Canvas cv;
    Use brush(cv.dc, CreateSolidBrush(kBlue));
    SelectObject(cv.dc, stock(NULL_PEN));
    SetPolyFillMode(cv.dc, mode);
    Polygon(cv.dc, star, 5);
    EXPECT_EQ(cv.at(32, 34), mode == ALTERNATE ? kWhite : kBlue);
    EXPECT_EQ(cv.at(32, 10), kBlue);  // a point of the star
  }
}

// Rectangles take a short road through the scan converter; the pixels are those of the general walk over
// the same outline, which an extra point on one side sends the same figure through. Corners in every
// order, off the surface, empty and one pixel wide, under a mapping that puts them between pixels.
TEST(Shapes, RectanglesFillAsTheGeneralOutlineWalkDoes) {
  struct Box {
    int l, t, r, b;
  } boxes[] = {{3, 4, 20, 30}, {20, 30, 3, 4}, {40, 5, 41, 60}, {-10, -10, 8, 9}, {50, 50, 90, 90}, {7, 7, 7, 20},
               {12, 12, 30, 12}, {60, 2, 63, 3}};
  for (int scaled : {0, 1}) {
    Canvas fast, general;
    for (Canvas *cv : {&fast, &general}) {
      SelectObject(cv->dc, stock(NULL_PEN));
      if (scaled) {
        SetMapMode(cv->dc, MM_ANISOTROPIC);
        SetWindowExtEx(cv->dc, 3, 3, nullptr);
        SetViewportExtEx(cv->dc, 2, 2, nullptr);
      }
    }
    for (const Box &b : boxes) {
      Use one(fast.dc, CreateSolidBrush(kBlue)), two(general.dc, CreateSolidBrush(kBlue));
      POINT corners[4] = {{b.l, b.t}, {b.r, b.t}, {b.r, b.b}, {b.l, b.b}};
      POINT withMidpoint[5] = {{b.l, b.t}, {(b.l + b.r) / 2, b.t}, {b.r, b.t}, {b.r, b.b}, {b.l, b.b}};
      Polygon(fast.dc, corners, 4);
      Polygon(general.dc, withMidpoint, 5);
    }
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(fast.at(x, y), general.at(x, y)) << x << ", " << y << " scaled " << scaled;
    EXPECT_GT(fast.count(kBlue), 400);
  }
}

TEST(Shapes, HatchAndPatternBrushes) {
  for (int mode : {OPAQUE, TRANSPARENT}) {
    Canvas cv;
    Use brush(cv.dc, CreateHatchBrush(HS_CROSS, kBlue));
    SelectObject(cv.dc, stock(NULL_PEN));
    SetBkMode(cv.dc, mode);
    SetBkColor(cv.dc, kRed);
    Rectangle(cv.dc, 0, 0, 33, 33);  // 32 x 32 filled: 4 x 4 cells of 8 x 8 with 15 hatch pixels each
    EXPECT_EQ(cv.count(kBlue), 16 * 15);
    EXPECT_EQ(cv.count(kRed), mode == OPAQUE ? 32 * 32 - 16 * 15 : 0);
  }
  // A monochrome pattern paints its 0 bits in the text colour and its 1 bits in the background colour.
  const uint16_t rows[8] = {0xAA00, 0x5500, 0xAA00, 0x5500, 0xAA00, 0x5500, 0xAA00, 0x5500};
  uint8_t bits[16];
  for (int i = 0; i < 8; ++i) bits[2 * i] = uint8_t(rows[i] >> 8), bits[2 * i + 1] = 0;
  HBITMAP pat = CreateBitmap(8, 8, 1, 1, bits);
  Canvas cv;
  Use brush(cv.dc, CreatePatternBrush(pat));
  DeleteObject(pat);  // the brush keeps its own copy
  SetTextColor(cv.dc, kGreen);
  SetBkColor(cv.dc, kRed);
  RECT r{0, 0, 16, 16};
  FillRect(cv.dc, &r, static_cast<HBRUSH>(GetCurrentObject(cv.dc, OBJ_BRUSH)));
  EXPECT_EQ(cv.count(kGreen), 128);
  EXPECT_EQ(cv.count(kRed), 128);
  EXPECT_NE(cv.at(0, 0), cv.at(1, 0));
}

TEST(Shapes, XorDrawingTwiceRestoresThePixels) {
  Canvas cv;
  {
    Use brush(cv.dc, CreateHatchBrush(HS_DIAGCROSS, kBlue));
    Rectangle(cv.dc, 0, 0, 64, 64);
  }
  auto before = cv.snapshot();
  SelectObject(cv.dc, stock(NULL_BRUSH));
  SetROP2(cv.dc, R2_XORPEN);
  POINT tri[] = {{5, 5}, {60, 12}, {20, 58}};
  auto outline = [&] {
    Rectangle(cv.dc, 3, 3, 40, 30);
    Ellipse(cv.dc, 10, 10, 60, 50);
    Pie(cv.dc, 0, 0, 64, 64, 64, 32, 32, 0);
    Polygon(cv.dc, tri, 3);
    MoveToEx(cv.dc, 0, 63, nullptr);
    LineTo(cv.dc, 63, 0);
    // Small figures again at other places: a wide pen's stroke of the same figure is kept and moved.
    Ellipse(cv.dc, 30, 20, 41, 31);
    Ellipse(cv.dc, 33, 26, 44, 37);
  };
  // A pen of one pixel, and pens wide enough to take the strokes kept.
  for (int width : {1, 12, 40}) {
    SCOPED_TRACE(width);
    Use pen(cv.dc, CreatePen(PS_SOLID, width, kWhite));
    outline();
    EXPECT_NE(cv.snapshot(), before);
    outline();
    EXPECT_EQ(cv.snapshot(), before);
  }
}

TEST(Shapes, TranslucentPolygonBlendsThroughTheClip) {
  Canvas cv;
  RECT all{0, 0, 64, 64};
  Use green(cv.dc, CreateSolidBrush(RGB(0, 200, 0)));
  FillRect(cv.dc, &all, static_cast<HBRUSH>(green.obj));
  HRGN clip = CreateRectRgn(0, 0, 32, 64);
  POINT square[4] = {{10, 10}, {50, 10}, {50, 30}, {10, 30}};
  struct Case {
    int level;
    COLORREF inside;
  } cases[] = {{0, RGB(255, 0, 0)},        // the colour itself
               {-7, RGB(255, 0, 0)},       // below the range: as 0
               {128, RGB(127, 100, 0)},    // (old x 128 + new x 127) / 255 by byte
               {255, RGB(0, 200, 0)},      // the pixels as they were
               {300, RGB(0, 200, 0)}};
  for (const Case& c : cases) {
    FillRect(cv.dc, &all, static_cast<HBRUSH>(green.obj));
    SelectClipRgn(cv.dc, clip);
    ASSERT_TRUE(TranslucentPolygon(cv.dc, square, 4, RGB(255, 0, 0), c.level));
    SelectClipRgn(cv.dc, nullptr);
    EXPECT_EQ(cv.at(20, 20), c.inside) << c.level;
    EXPECT_EQ(cv.at(10, 10), c.inside) << c.level;    // left and top edges belong to the fill
    EXPECT_EQ(cv.at(20, 30), RGB(0, 200, 0)) << c.level;  // the bottom edge does not
    EXPECT_EQ(cv.at(40, 20), RGB(0, 200, 0)) << c.level;  // outside the clip
  }
  DeleteObject(clip);
  EXPECT_FALSE(TranslucentPolygon(cv.dc, square, 2, RGB(255, 0, 0), 0));
  EXPECT_FALSE(TranslucentPolygon(nullptr, square, 4, RGB(255, 0, 0), 0));
}

TEST(Shapes, ExtremeCoordinatesAreCutToTheSurface) {
  const int lo = INT32_MIN, hi = INT32_MAX;
  Canvas cv;
  Use brush(cv.dc, CreateSolidBrush(kBlue));
  EXPECT_EQ(Rectangle(cv.dc, lo, lo, hi, hi), TRUE);
  EXPECT_EQ(cv.count(kBlack) + cv.count(kBlue), 64 * 64);
  POINT tri[] = {{lo, lo}, {hi, 0}, {0, hi}};
  EXPECT_EQ(Polygon(cv.dc, tri, 3), TRUE);
  EXPECT_EQ(Ellipse(cv.dc, lo, lo, hi, hi), TRUE);
  EXPECT_EQ(RoundRect(cv.dc, lo, lo, hi, hi, hi, hi), TRUE);
  EXPECT_EQ(Pie(cv.dc, lo, lo, hi, hi, hi, 0, 0, lo), TRUE);
  EXPECT_EQ(TextOut(cv.dc, hi, lo, "far", 3), TRUE);
  RECT r{lo, lo, hi, hi};
  EXPECT_GT(DrawText(cv.dc, "far away", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
  EXPECT_EQ(SetPixel(cv.dc, hi, hi, kRed), CLR_INVALID);
}

TEST(Shapes, ArcRunsCounterClockwiseFromStartToEnd) {
  Canvas cv;
  // From the top radial to the left radial: the upper-left quarter only.
  Arc(cv.dc, 10, 10, 50, 50, 30, 0, 0, 30);
  EXPECT_GT(cv.count(kBlack, RECT{0, 0, 30, 30}), 10);
  EXPECT_EQ(cv.count(kBlack, RECT{32, 0, 64, 64}), 0);
  EXPECT_EQ(cv.count(kBlack, RECT{0, 32, 64, 64}), 0);
}

// ---- block transfers, pixels and objects ----

TEST(Blt, CopyInvertAndMonochromeSources) {
  Canvas src(16, 16), dst(16, 16);
  SetPixel(src.dc, 3, 4, kRed);
  EXPECT_EQ(BitBlt(dst.dc, 0, 0, 16, 16, src.dc, 0, 0, SRCCOPY), TRUE);
  EXPECT_EQ(dst.at(3, 4), kRed);
  auto copy = dst.snapshot();
  BitBlt(dst.dc, 0, 0, 16, 16, src.dc, 0, 0, SRCINVERT);
  EXPECT_EQ(dst.at(3, 4), kBlack);
  BitBlt(dst.dc, 0, 0, 16, 16, src.dc, 0, 0, SRCINVERT);
  EXPECT_EQ(dst.snapshot(), copy);
  EXPECT_EQ(StretchBlt(dst.dc, 0, 0, 16, 16, src.dc, 15, 0, -16, 16, SRCCOPY), TRUE);  // mirrored
  EXPECT_EQ(dst.at(12, 4), kRed);

  HDC mono = CreateCompatibleDC(nullptr);  // starts with a 1 x 1 monochrome bitmap
  HBITMAP mbm = CreateCompatibleBitmap(mono, 4, 4);
  BITMAP info;
  ASSERT_EQ(GetObject(mbm, sizeof info, &info), int(sizeof info));
  EXPECT_EQ(info.bmBitsPixel, 1);
  HGDIOBJ old = SelectObject(mono, mbm);
  SetPixel(mono, 1, 1, kRed);  // dark: stored black
  EXPECT_EQ(GetPixel(mono, 1, 1), kBlack);
  SetTextColor(dst.dc, kGreen);
  SetBkColor(dst.dc, kBlue);
  BitBlt(dst.dc, 0, 0, 4, 4, mono, 0, 0, SRCCOPY);
  EXPECT_EQ(dst.at(1, 1), kGreen);
  EXPECT_EQ(dst.at(0, 0), kBlue);
  EXPECT_EQ(PatBlt(dst.dc, 0, 0, 2, 2, WHITENESS), TRUE);
  EXPECT_EQ(dst.at(1, 1), kWhite);
  EXPECT_EQ(PatBlt(dst.dc, 0, 0, 2, 2, SRCCOPY), FALSE);  // needs a source
  EXPECT_EQ(PatBlt(dst.dc, INT32_MIN, 0, INT32_MAX, 2, BLACKNESS), FALSE);  // beyond any surface
  SelectObject(mono, old);
  DeleteObject(mbm);
  DeleteDC(mono);
}

TEST(Objects, HandlesAreCheckedAndSelectedObjectsOutliveDeletion) {
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  EXPECT_EQ(GetObjectType(pen), OBJ_PEN);
  EXPECT_EQ(DeleteObject(pen), TRUE);
  EXPECT_EQ(DeleteObject(pen), FALSE);
  EXPECT_EQ(GetObjectType(pen), 0u);
  EXPECT_EQ(DeleteObject(stock(BLACK_PEN)), TRUE);  // a no-op on stock objects
  EXPECT_EQ(GetObjectType(stock(BLACK_PEN)), OBJ_PEN);

  Canvas cv;
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  HGDIOBJ prev = SelectObject(cv.dc, red);
  EXPECT_EQ(prev, stock(BLACK_PEN));
  DeleteObject(red);
  MoveToEx(cv.dc, 0, 0, nullptr);
  LineTo(cv.dc, 5, 0);
  EXPECT_EQ(cv.at(2, 0), kRed);
  EXPECT_EQ(SelectObject(cv.dc, red), nullptr);  // the handle is dead
  EXPECT_EQ(SelectObject(cv.dc, prev), red);
  EXPECT_EQ(SelectObject(nullptr, prev), nullptr);

  // A bitmap lives in one memory context at a time.
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, cv.bm), nullptr);
  DeleteDC(other);
}

TEST(Objects, PalettesAreDataWithNearestEntries) {
  HPALETTE def = static_cast<HPALETTE>(stock(DEFAULT_PALETTE));
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(GetObjectType(def), OBJ_PAL);
  EXPECT_EQ(GetPaletteEntries(def, 0, 0, nullptr), 20u);
  PALETTEENTRY e[20];
  ASSERT_EQ(GetPaletteEntries(def, 18, 5, e), 2u);  // cut at the end
  EXPECT_EQ(e[1].peRed + e[1].peGreen + e[1].peBlue, 3 * 255);
  struct Case {
    COLORREF colour;
    UINT index;
  } cases[] = {{RGB(0, 0, 0), 0}, {RGB(250, 5, 5), 13}, {RGB(130, 126, 129), 12}, {RGB(255, 255, 255), 19}};
  for (const Case& c : cases) EXPECT_EQ(GetNearestPaletteIndex(def, c.colour), c.index) << c.colour;
  EXPECT_EQ(SetPaletteEntries(def, 0, 1, e), 0u);  // the stock palette stays as it is

  // A logical palette of three entries: selected, realised (nothing to map in true colour), changed.
  alignas(LOGPALETTE) unsigned char block[sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY)];
  auto* lp = reinterpret_cast<LOGPALETTE*>(block);
  lp->palVersion = 0x300;
  lp->palNumEntries = 3;
  lp->palPalEntry[0] = {10, 20, 30, 0};
  (&lp->palPalEntry[0])[1] = {200, 0, 0, 0};
  (&lp->palPalEntry[0])[2] = {0, 0, 200, PC_RESERVED};
  HPALETTE pal = CreatePalette(lp);
  ASSERT_NE(pal, nullptr);
  WORD count = 0;
  EXPECT_EQ(GetObject(pal, sizeof count, &count), int(sizeof count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(180, 30, 10)), 1u);
  PALETTEENTRY green = {0, 255, 0, 0};
  EXPECT_EQ(SetPaletteEntries(pal, 2, 4, &green), 1u);
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(0, 250, 0)), 2u);
  Canvas cv;
  EXPECT_EQ(SelectPalette(cv.dc, pal, FALSE), def);
  EXPECT_EQ(RealizePalette(cv.dc), 0u);
  EXPECT_EQ(SelectPalette(cv.dc, def, FALSE), pal);
  EXPECT_EQ(DeleteObject(pal), TRUE);
  EXPECT_EQ(GetNearestPaletteIndex(pal, 0), CLR_INVALID);
  lp->palNumEntries = 0;
  EXPECT_EQ(CreatePalette(lp), nullptr);
  lp->palNumEntries = 3;
  lp->palVersion = 0x200;
  EXPECT_EQ(CreatePalette(lp), nullptr);
}

TEST(Objects, InformationContextMeasuresButDoesNotDraw) {
  HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(ic, nullptr);
  EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSY), 96);
  SIZE s;
  EXPECT_EQ(GetTextExtentPoint32(ic, "Sales", 5, &s), TRUE);
  EXPECT_GT(s.cx, 0);
  EXPECT_EQ(Rectangle(ic, 0, 0, 10, 10), FALSE);
  EXPECT_EQ(TextOut(ic, 0, 0, "x", 1), FALSE);
  EXPECT_EQ(GetPixel(ic, 0, 0), CLR_INVALID);
  DeleteDC(ic);
  EXPECT_EQ(CreateDC("DISPLAY", nullptr, nullptr, nullptr), nullptr);
}

// ---- mapping ----

TEST(Mapping, ModesOriginsExtentsAndRoundTrips) {
  struct Case {
    const char* name;
    int mode;
    POINT wOrg, vOrg;
    SIZE wExt, vExt;
    POINT logical, device;
  };
  const Case cases[] = {
      {"text", MM_TEXT, {0, 0}, {0, 0}, {1, 1}, {1, 1}, {7, 9}, {7, 9}},
      {"text with origins", MM_TEXT, {10, 20}, {100, 200}, {1, 1}, {1, 1}, {15, 25}, {105, 205}},
      {"lometric at 96 dpi", MM_LOMETRIC, {0, 0}, {0, 0}, {1, 1}, {1, 1}, {254, -508}, {96, 192}},
      {"twips", MM_TWIPS, {0, 0}, {0, 0}, {1, 1}, {1, 1}, {1440, 720}, {96, -48}},
      {"anisotropic", MM_ANISOTROPIC, {-16383, 16383}, {0, 0}, {32766, -32766}, {640, 480}, {0, 0}, {320, 240}},
      {"anisotropic scaled", MM_ANISOTROPIC, {0, 0}, {10, 10}, {100, 100}, {50, 200}, {30, 30}, {25, 70}},
  };
  Canvas cv;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetMapMode(cv.dc, MM_TEXT);
    SetMapMode(cv.dc, c.mode);
    SetWindowOrgEx(cv.dc, c.wOrg.x, c.wOrg.y, nullptr);
    SetViewportOrgEx(cv.dc, c.vOrg.x, c.vOrg.y, nullptr);
    if (c.mode == MM_ANISOTROPIC) {
      SetWindowExtEx(cv.dc, c.wExt.cx, c.wExt.cy, nullptr);
      SetViewportExtEx(cv.dc, c.vExt.cx, c.vExt.cy, nullptr);
    }
    POINT p = c.logical;
    ASSERT_EQ(LPtoDP(cv.dc, &p, 1), TRUE);
    EXPECT_EQ(p, c.device);
    ASSERT_EQ(DPtoLP(cv.dc, &p, 1), TRUE);
    EXPECT_EQ(p, c.logical);
  }
  SetWindowOrgEx(cv.dc, 0, 0, nullptr);
  SetViewportOrgEx(cv.dc, 0, 0, nullptr);
  EXPECT_EQ(SetMapMode(cv.dc, MM_ISOTROPIC), MM_ANISOTROPIC);
  SetWindowExtEx(cv.dc, 100, 100, nullptr);
  SetViewportExtEx(cv.dc, 400, 200, nullptr);  // kept square: the larger extent shrinks
  SIZE v;
  GetViewportExtEx(cv.dc, &v);
  EXPECT_EQ(v, (SIZE{200, 200}));
  // Extreme origins and extents saturate instead of wrapping.
  SetMapMode(cv.dc, MM_ANISOTROPIC);
  SetWindowExtEx(cv.dc, 1, 1, nullptr);
  SetViewportExtEx(cv.dc, INT32_MAX, INT32_MAX, nullptr);
  SetWindowOrgEx(cv.dc, INT32_MIN, 0, nullptr);
  POINT far{INT32_MAX, -5};
  LPtoDP(cv.dc, &far, 1);
  EXPECT_EQ(far.x, INT32_MAX);
  EXPECT_EQ(far.y, INT32_MIN);
  SetWindowOrgEx(cv.dc, 0, 0, nullptr);
  SetMapMode(cv.dc, MM_TEXT);
  EXPECT_EQ(SetWindowExtEx(cv.dc, 5, 5, nullptr), TRUE);  // ignored in a fixed-scale mode
  SIZE we;
  GetWindowExtEx(cv.dc, &we);
  EXPECT_EQ(we, (SIZE{1, 1}));
}

TEST(Mapping, ShapesAreDrawnThroughTheMapping) {
  Canvas cv;
  SetMapMode(cv.dc, MM_ANISOTROPIC);
  SetWindowExtEx(cv.dc, 1000, 1000, nullptr);
  SetViewportExtEx(cv.dc, 64, -64, nullptr);
  SetViewportOrgEx(cv.dc, 0, 64, nullptr);  // y grows upward
  Use brush(cv.dc, CreateSolidBrush(kBlue));
  SelectObject(cv.dc, stock(NULL_PEN));
  Rectangle(cv.dc, 0, 1000, 500, 500);  // the upper-left quarter
  SetMapMode(cv.dc, MM_TEXT);            // probe in pixels
  SetViewportOrgEx(cv.dc, 0, 0, nullptr);
  EXPECT_EQ(cv.at(5, 5), kBlue);
  EXPECT_EQ(cv.at(5, 40), kWhite);
  EXPECT_EQ(cv.at(40, 5), kWhite);
}

TEST(Mapping, SaveAndRestoreBringBackState) {
  Canvas cv;
  int level = SaveDC(cv.dc);
  EXPECT_EQ(level, 1);
  SetMapMode(cv.dc, MM_LOMETRIC);
  SetTextColor(cv.dc, kRed);
  SetROP2(cv.dc, R2_XORPEN);
  HRGN clip = CreateRectRgn(0, 0, 5, 5);
  SelectClipRgn(cv.dc, clip);
  DeleteObject(clip);
  EXPECT_EQ(SaveDC(cv.dc), 2);
  SetTextColor(cv.dc, kBlue);
  EXPECT_EQ(RestoreDC(cv.dc, -1), TRUE);
  EXPECT_EQ(GetTextColor(cv.dc), kRed);
  EXPECT_EQ(RestoreDC(cv.dc, level), TRUE);
  EXPECT_EQ(GetMapMode(cv.dc), MM_TEXT);
  EXPECT_EQ(GetTextColor(cv.dc), kBlack);
  EXPECT_EQ(GetROP2(cv.dc), R2_COPYPEN);
  HRGN probe = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetClipRgn(cv.dc, probe), 0);
  DeleteObject(probe);
  EXPECT_EQ(RestoreDC(cv.dc, 1), FALSE);  // nothing saved any more
}

// ---- regions and clipping ----

TEST(Regions, PointTestsAreExact) {
  HRGN rect = CreateRectRgn(10, 10, 20, 20);
  EXPECT_TRUE(PtInRegion(rect, 10, 10));
  EXPECT_TRUE(PtInRegion(rect, 19, 19));
  EXPECT_FALSE(PtInRegion(rect, 20, 19));
  EXPECT_FALSE(PtInRegion(rect, 19, 20));

  HRGN ell = CreateEllipticRgn(0, 0, 40, 20);
  EXPECT_TRUE(PtInRegion(ell, 20, 10));
  EXPECT_TRUE(PtInRegion(ell, 0, 10));
  EXPECT_TRUE(PtInRegion(ell, 39, 10));
  EXPECT_FALSE(PtInRegion(ell, 40, 10));
  EXPECT_FALSE(PtInRegion(ell, 1, 1));
  RECT box;
  EXPECT_EQ(GetRgnBox(ell, &box), COMPLEXREGION);
  EXPECT_EQ(box, (RECT{0, 0, 40, 20}));

  POINT ring[] = {{0, 0}, {30, 0}, {30, 30}, {0, 30}, {0, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
  HRGN poly = CreatePolygonRgn(ring, 10, ALTERNATE);
  EXPECT_TRUE(PtInRegion(poly, 5, 5));
  EXPECT_FALSE(PtInRegion(poly, 15, 15));  // the hole of an even-odd fill
  EXPECT_FALSE(PtInRegion(poly, 30, 5));

  HRGN rr = CreateRoundRectRgn(0, 0, 40, 40, 20, 20);
  EXPECT_TRUE(PtInRegion(rr, 20, 1));
  EXPECT_FALSE(PtInRegion(rr, 1, 1));

  // Far larger than any surface: still exact, and it costs no pixel buffer.
  HRGN big = CreateEllipticRgn(-200000, -100000, 200000, 100000);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(PtInRegion(big, 199999, 0));
  EXPECT_FALSE(PtInRegion(big, 200000, 0));
  EXPECT_FALSE(PtInRegion(big, 190000, 90000));
  EXPECT_EQ(CreatePolygonRgn(ring, 2, ALTERNATE), nullptr);
  for (HRGN r : {rect, ell, poly, rr, big}) DeleteObject(r);
}

TEST(Regions, CombineAndOffset) {
  struct Case {
    int mode;
    int kind;
    bool at5, at15, at25;  // points (x, 5) for x = 5, 15, 25
  };
  const Case cases[] = {
      {RGN_AND, SIMPLEREGION, false, true, false},
      {RGN_OR, SIMPLEREGION, true, true, true},
      {RGN_XOR, COMPLEXREGION, true, false, true},
      {RGN_DIFF, SIMPLEREGION, true, false, false},
      {RGN_COPY, SIMPLEREGION, true, true, false},
  };
  HRGN a = CreateRectRgn(0, 0, 20, 10), b = CreateRectRgn(10, 0, 30, 10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.kind);
    EXPECT_EQ(bool(PtInRegion(out, 5, 5)), c.at5);
    EXPECT_EQ(bool(PtInRegion(out, 15, 5)), c.at15);
    EXPECT_EQ(bool(PtInRegion(out, 25, 5)), c.at25);
    DeleteObject(out);
  }
  HRGN disjoint = CreateRectRgn(50, 50, 60, 60);
  EXPECT_EQ(CombineRgn(disjoint, disjoint, a, RGN_AND), NULLREGION);
  EXPECT_EQ(CombineRgn(a, a, b, RGN_OR), SIMPLEREGION);  // the destination may be a source
  EXPECT_EQ(OffsetRgn(a, 100, 100), SIMPLEREGION);
  EXPECT_TRUE(PtInRegion(a, 129, 109));
  EXPECT_FALSE(PtInRegion(a, 5, 5));
  EXPECT_EQ(CombineRgn(nullptr, a, b, RGN_AND), ERROR);
  DeleteObject(b);
  EXPECT_EQ(CombineRgn(disjoint, a, b, RGN_AND), ERROR);  // a deleted source
  for (HRGN r : {a, disjoint}) DeleteObject(r);
}

TEST(Clipping, SelectedRegionIsCopiedAndLimitsDrawing) {
  Canvas cv;
  HDC dc = cv.dc;
  HRGN probe = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetClipRgn(dc, probe), 0);
  HRGN clip = CreateEllipticRgn(0, 0, 32, 32);
  EXPECT_EQ(SelectClipRgn(dc, clip), COMPLEXREGION);
  OffsetRgn(clip, 32, 32);  // the context keeps its own copy
  DeleteObject(clip);
  EXPECT_EQ(GetClipRgn(dc, probe), 1);
  EXPECT_TRUE(PtInRegion(probe, 16, 16));
  EXPECT_FALSE(PtInRegion(probe, 48, 48));

  RECT all{0, 0, 64, 64};
  FillRect(dc, &all, static_cast<HBRUSH>(stock(BLACK_BRUSH)));
  EXPECT_EQ(cv.at(16, 16), kBlack);
  EXPECT_EQ(cv.at(40, 40), CLR_INVALID);  // outside the clip
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
  EXPECT_EQ(box, (RECT{0, 0, 32, 32}));
  RECT inside{10, 10, 20, 20}, outside{40, 40, 50, 50}, flat{10, 10, 20, 10};
  EXPECT_TRUE(RectVisible(dc, &inside));
  EXPECT_FALSE(RectVisible(dc, &outside));
  EXPECT_FALSE(RectVisible(dc, &flat));

  EXPECT_EQ(IntersectClipRect(dc, 0, 0, 16, 64), COMPLEXREGION);
  EXPECT_FALSE(PtVisible(dc, 20, 16));
  EXPECT_EQ(SelectClipRgn(dc, nullptr), SIMPLEREGION);
  EXPECT_EQ(GetClipRgn(dc, probe), 0);
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box, (RECT{0, 0, 64, 64}));
  EXPECT_EQ(cv.at(1, 1), kWhite);
  EXPECT_EQ(cv.at(40, 40), kWhite);
  DeleteObject(probe);
}

TEST(Clipping, PaintAndFrameRegions) {
  Canvas cv;
  HRGN r = CreateRectRgn(10, 10, 20, 20);
  FillRgn(cv.dc, r, static_cast<HBRUSH>(stock(BLACK_BRUSH)));
  EXPECT_EQ(cv.count(kBlack), 100);
  Use red(cv.dc, CreateSolidBrush(kRed));
  FrameRgn(cv.dc, r, static_cast<HBRUSH>(red.obj), 1, 1);
  EXPECT_EQ(cv.count(kRed), 36);
  SetROP2(cv.dc, R2_NOT);
  PaintRgn(cv.dc, r);
  EXPECT_EQ(cv.count(kWhite, RECT{11, 11, 19, 19}), 64);
  DeleteObject(r);
  // A region as large as the coordinates allow paints what the surface has, nothing more.
  HRGN huge = CreateRectRgn(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  EXPECT_TRUE(PtInRegion(huge, 1 << 29, -(1 << 29)));  // kept within +-2^30
  EXPECT_EQ(FillRgn(cv.dc, huge, static_cast<HBRUSH>(stock(BLACK_BRUSH))), TRUE);
  EXPECT_EQ(cv.count(kBlack), 64 * 64);
  DeleteObject(huge);
}

// ---- text ----

TEST(Text, FacesAreMatchedAndMeasured) {
  HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  struct Case {
    const char* face;
    const char* family;
  };
  for (auto c : {Case{"Arial", "Liberation Sans"}, Case{"Times New Roman", "Liberation Serif"},
                 Case{"Courier New", "Liberation Mono"}}) {
    LOGFONT lf{};
    lf.lfHeight = -20;
    std::strcpy(lf.lfFaceName, c.face);
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(ic, f);
    char face[LF_FACESIZE];
    EXPECT_GT(GetTextFace(ic, sizeof face, face), 0);
    EXPECT_STREQ(face, c.family);
    TEXTMETRIC tm;
    ASSERT_EQ(GetTextMetrics(ic, &tm), TRUE);
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20) << c.face;  // negative height = character height
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    SIZE one, two;
    GetTextExtentPoint32(ic, "Sales", -1, &one);
    GetTextExtentPoint32(ic, "SalesSales", -1, &two);
    EXPECT_EQ(two.cx, 2 * one.cx);  // whole-pixel advances add up
    EXPECT_EQ(one.cy, tm.tmHeight);
    SIZE narrow, wide;
    GetTextExtentPoint32(ic, "iiii", 4, &narrow);
    GetTextExtentPoint32(ic, "WWWW", 4, &wide);
    if (std::strcmp(c.face, "Courier New") == 0)
      EXPECT_EQ(narrow.cx, wide.cx);
    else
      EXPECT_LT(narrow.cx, wide.cx);
    SelectObject(ic, old);
    DeleteObject(f);
  }
  LOGFONT cell{};
  cell.lfHeight = 30;  // positive: the cell height
  std::strcpy(cell.lfFaceName, "Arial");
  Use f(ic, CreateFontIndirect(&cell));
  TEXTMETRIC tm;
  GetTextMetrics(ic, &tm);
  EXPECT_NEAR(tm.tmHeight, 30, 1);
  SIZE s;
  EXPECT_EQ(GetTextExtentPoint32(ic, "", 0, &s), TRUE);
  EXPECT_EQ(s.cx, 0);
  DeleteDC(ic);
}

// The width up to each character's end, from one layout, is what measuring that beginning gives: for plain
// and accented letters and a three-byte sign, on a device unit and on a mapped one.
TEST(Text, CharacterEndsAreTheWidthsOfTheBeginnings) {
  HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  LOGFONT lf{};
  lf.lfHeight = -23;
  std::strcpy(lf.lfFaceName, "Arial");
  Use f(ic, CreateFontIndirect(&lf));
  for (int mapped = 0; mapped < 2; ++mapped) {
    if (mapped) SetMapMode(ic, MM_LOMETRIC);
    for (const std::string text : {"Sales rose in every region", "Umsatz \xc3\xbc" "ber Vorjahr \xe2\x82\xac 12 WAVE"}) {
      SCOPED_TRACE(text);
      std::vector<int> expected;
      for (size_t b = 1; b <= text.size(); ++b) {
        if (b < text.size() && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) continue;
        SIZE sz{};
        GetTextExtentPoint32(ic, text.c_str(), int(b), &sz);
        expected.push_back(sz.cx);
      }
      EXPECT_EQ(CharacterEnds(ic, text.c_str(), -1), expected);
    }
  }
  EXPECT_TRUE(CharacterEnds(ic, "", 0).empty());
  DeleteDC(ic);
}

TEST(Text, RotatedTextLandsWhereTheAlignmentFlagsPutIt) {
  struct Case {
    int escapement;
    UINT align;
    // Where the ink must lie, relative to the reference point, in units of the text's width w and
    // height h: {left, top, right, bottom} as multiples of (w or h) per the rotation.
    const char* name;
    int l, t, r, b;  // code: 0 = ref, +W/-W = ref +/- width, +H/-H = ref +/- height
  };
  enum { REF = 0, PW = 1, MW = 2, PH = 3, MH = 4 };
  const Case cases[] = {
      {0, TA_LEFT | TA_TOP, "0 left top", REF, REF, PW, PH},
      {0, TA_RIGHT | TA_BOTTOM, "0 right bottom", MW, MH, REF, REF},
      {900, TA_LEFT | TA_TOP, "90 left top", REF, MW, PH, REF},
      {900, TA_RIGHT | TA_BOTTOM, "90 right bottom", MH, REF, REF, PW},
      {1800, TA_LEFT | TA_TOP, "180 left top", MW, MH, REF, REF},
      {2700, TA_LEFT | TA_TOP, "270 left top", MH, REF, REF, PW},
      {2700, TA_LEFT | TA_BOTTOM, "270 left bottom", REF, REF, PH, PW},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas cv(300, 300);
    LOGFONT lf{};
    lf.lfHeight = -24;
    lf.lfEscapement = c.escapement;
    std::strcpy(lf.lfFaceName, "Arial");
    Use font(cv.dc, CreateFontIndirect(&lf));
    SetBkMode(cv.dc, TRANSPARENT);
    SetTextAlign(cv.dc, c.align);
    SIZE ext;
    GetTextExtentPoint32(cv.dc, "HHHHHH", 6, &ext);
    const int x = 150, y = 150, w = ext.cx, h = ext.cy;
    ASSERT_EQ(TextOut(cv.dc, x, y, "HHHHHH", 6), TRUE);
    auto pos = [&](int code, int ref) {
      switch (code) {
        case PW: return ref + w;
        case MW: return ref - w;
        case PH: return ref + h;
        case MH: return ref - h;
        default: return ref;
      }
    };
    RECT want{pos(c.l, x), pos(c.t, y), pos(c.r, x), pos(c.b, y)};
    RECT ink = cv.ink();
    const int tol = 2;
    EXPECT_GE(ink.left, want.left - tol);
    EXPECT_GE(ink.top, want.top - tol);
    EXPECT_LE(ink.right, want.right + tol);
    EXPECT_LE(ink.bottom, want.bottom + tol);
    // The ink spans most of the text's length along its direction.
    int along = (c.escapement % 1800 == 0) ? ink.right - ink.left : ink.bottom - ink.top;
    EXPECT_GT(along, w * 8 / 10);
  }
}

TEST(Text, MappedHeightsAndTheCurrentPosition) {
  // In a metric mode the height is logical: 254 tenths of a millimetre are one inch, 96 pixels here.
  Canvas cv(300, 200);
  SetMapMode(cv.dc, MM_LOMETRIC);
  LOGFONT lf = logFont("Arial", -254);
  {
    Use font(cv.dc, CreateFontIndirect(&lf));
    TEXTMETRIC tm;
    ASSERT_EQ(GetTextMetrics(cv.dc, &tm), TRUE);
    EXPECT_NEAR(tm.tmHeight - tm.tmInternalLeading, 254, 3);
    SIZE logical;
    GetTextExtentPoint32(cv.dc, "Wide", 4, &logical);
    SetMapMode(cv.dc, MM_TEXT);
    SIZE pixels;
    GetTextExtentPoint32(cv.dc, "Wide", 4, &pixels);  // the same font, now 254 pixels high
    // Both are widths of a 254-unit font in its own units: equal but for hinting at two sizes.
    EXPECT_NEAR(double(pixels.cx) / logical.cx, 1.0, 0.05);
  }
  // With TA_UPDATECP text starts at the current position and moves it on by the text's width.
  lf = logFont("Arial", -16);
  Use font(cv.dc, CreateFontIndirect(&lf));
  SetTextAlign(cv.dc, TA_UPDATECP);
  MoveToEx(cv.dc, 10, 100, nullptr);
  SIZE ab;
  GetTextExtentPoint32(cv.dc, "ab", 2, &ab);
  TextOut(cv.dc, 0, 0, "ab", 2);
  POINT cp;
  GetCurrentPositionEx(cv.dc, &cp);
  EXPECT_EQ(cp, (POINT{10 + ab.cx, 100}));
  EXPECT_GE(cv.ink().left, 10);
  EXPECT_GE(cv.ink().top, 100);
}

TEST(Text, ClippedOpaqueAndUnderlinedText) {
  Canvas cv(200, 60);
  LOGFONT lf = logFont("Arial", -20);
  Use font(cv.dc, CreateFontIndirect(&lf));
  SetBkColor(cv.dc, kRed);
  SetBkMode(cv.dc, OPAQUE);
  TextOut(cv.dc, 0, 0, "Total", 5);
  EXPECT_GT(cv.count(kRed), 50);  // the cell behind the glyphs
  EXPECT_GT(cv.count(kBlack), 20);

  Canvas clip(200, 60);
  Use font2(clip.dc, CreateFontIndirect(&lf));
  SetBkMode(clip.dc, TRANSPARENT);
  RECT r{0, 0, 20, 60};
  ExtTextOut(clip.dc, 0, 0, ETO_CLIPPED, &r, "WWWWWWWW", 8, nullptr);
  EXPECT_LE(clip.ink().right, 20);
  EXPECT_GT(clip.count(kBlack), 10);

  lf.lfUnderline = 1;
  Canvas ul(200, 60);
  Use font3(ul.dc, CreateFontIndirect(&lf));
  SetBkMode(ul.dc, TRANSPARENT);
  SetTextAlign(ul.dc, TA_BASELINE);
  TextOut(ul.dc, 10, 30, "----", 4);
  SIZE ext;
  GetTextExtentPoint32(ul.dc, "----", 4, &ext);
  EXPECT_GE(ul.count(kBlack, RECT{0, 31, 200, 60}), ext.cx - 2);  // a bar below the baseline

  // Spacing array: each character placed at the given advance.
  lf.lfUnderline = 0;
  Canvas sp(300, 40);
  Use font4(sp.dc, CreateFontIndirect(&lf));
  SetBkMode(sp.dc, TRANSPARENT);
  const int dx[] = {100, 100};
  ExtTextOut(sp.dc, 0, 0, 0, nullptr, "ii", 2, dx);
  EXPECT_GT(sp.count(kBlack, RECT{100, 0, 120, 40}), 5);
  EXPECT_EQ(sp.count(kBlack, RECT{30, 0, 95, 40}), 0);
}

TEST(Text, DrawTextWrapsAlignsAndHandlesPrefixes) {
  Canvas cv(200, 200);
  LOGFONT lf = logFont("Arial", -16);
  Use font(cv.dc, CreateFontIndirect(&lf));
  SetBkMode(cv.dc, TRANSPARENT);
  TEXTMETRIC tm;
  GetTextMetrics(cv.dc, &tm);
  SIZE word{0, 0};
  for (const char* w : {"alpha", "beta", "gamma"}) {  // the widest word sets the width
    SIZE s;
    GetTextExtentPoint32(cv.dc, w, -1, &s);
    word.cx = std::max(word.cx, s.cx);
  }

  RECT calc{0, 0, word.cx + 5, 0};
  int h = DrawText(cv.dc, "alpha beta gamma", -1, &calc, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
  EXPECT_EQ(h, 3 * tm.tmHeight);
  EXPECT_EQ(calc.bottom, 3 * tm.tmHeight);
  EXPECT_LE(calc.right, word.cx + 5);
  EXPECT_EQ(cv.count(kBlack), 0);  // measuring only

  RECT box{10, 10, 10 + word.cx + 5, 200};
  EXPECT_EQ(DrawText(cv.dc, "alpha beta gamma", -1, &box, DT_WORDBREAK | DT_NOPREFIX), 3 * tm.tmHeight);
  RECT ink = cv.ink();
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.right, box.right);
  EXPECT_GT(ink.bottom, 10 + 2 * tm.tmHeight);

  Canvas mid(200, 100);
  Use font2(mid.dc, CreateFontIndirect(&lf));
  SetBkMode(mid.dc, TRANSPARENT);
  RECT cell{0, 0, 200, 100};
  DrawText(mid.dc, "Mid", 3, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RECT m = mid.ink();
  EXPECT_NEAR((m.left + m.right) / 2, 100, 3);
  EXPECT_NEAR((m.top + m.bottom) / 2, 50, tm.tmHeight / 2);

  // "&&" is one "&"; a single "&" is dropped and its character underlined.
  HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  Use f3(ic, CreateFontIndirect(&lf));
  RECT a{0, 0, 500, 0}, b{0, 0, 500, 0}, c{0, 0, 500, 0};
  DrawText(ic, "A&&B", -1, &a, DT_CALCRECT);
  DrawText(ic, "A&B", -1, &b, DT_CALCRECT | DT_NOPREFIX);
  DrawText(ic, "A&B", -1, &c, DT_CALCRECT);
  EXPECT_EQ(a.right, b.right);
  EXPECT_LT(c.right, b.right);
  DeleteDC(ic);
}

// ---- pictures: PNG and PDF ----

TEST(Pictures, PngOfBitmapAndWindowLoadsBack) {
  Canvas cv(40, 30);
  {
    Use brush(cv.dc, CreateSolidBrush(kRed));
    Ellipse(cv.dc, 5, 5, 35, 25);
  }
  fs::path p = outDir() / "bitmap.png";
  ASSERT_EQ(SaveBitmapPng(cv.bm, p.c_str()), TRUE);
  int w = 0, h = 0;
  auto px = loadPng(p, w, h);
  ASSERT_EQ(w, 40);
  ASSERT_EQ(h, 30);
  EXPECT_EQ(px[15 * 40 + 20], 0xFF0000u);  // red in the middle
  EXPECT_EQ(px[0], 0xFFFFFFu);

  HWND wnd = CreateSurfaceWindow(50, 20);
  HDC dc = GetDC(wnd);
  RECT client;
  GetClientRect(wnd, &client);
  EXPECT_EQ(client, (RECT{0, 0, 50, 20}));
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 50);
  FillRect(dc, &client, static_cast<HBRUSH>(stock(GRAY_BRUSH)));
  ReleaseDC(wnd, dc);
  HDC again = GetDC(wnd);  // the pixels belong to the window, not to the context
  EXPECT_EQ(GetPixel(again, 3, 3), RGB(128, 128, 128));
  ReleaseDC(wnd, again);
  fs::path wp = outDir() / "window.png";
  ASSERT_EQ(SaveWindowPng(wnd, wp.c_str()), TRUE);
  px = loadPng(wp, w, h);
  ASSERT_EQ(px.size(), 1000u);
  EXPECT_EQ(px[10 * 50 + 25], 0x808080u);
  DestroySurfaceWindow(wnd);
  EXPECT_EQ(GetDC(wnd), nullptr);
  EXPECT_EQ(SaveBitmapPng(cv.bm, (outDir() / "missing" / "x.png").c_str()), FALSE);
}

// A sheet of shapes and turned labels, kept for a look by eye.
TEST(Pictures, SheetOfShapesAndLabels) {
  Canvas cv(400, 300);
  {
    Use brush(cv.dc, CreateHatchBrush(HS_BDIAGONAL, kBlue));
    Use pen(cv.dc, CreatePen(PS_SOLID, 3, kRed));
    RoundRect(cv.dc, 10, 10, 150, 90, 30, 20);
    Pie(cv.dc, 160, 10, 260, 110, 260, 60, 210, 10);
    Chord(cv.dc, 270, 10, 390, 110, 390, 60, 270, 60);
  }
  LOGFONT lf = logFont("Arial", -14);
  SetBkMode(cv.dc, TRANSPARENT);
  for (int esc : {0, 450, 900, 1800, 2700, 3150}) {
    lf.lfEscapement = esc;
    Use font(cv.dc, CreateFontIndirect(&lf));
    SetTextAlign(cv.dc, TA_LEFT | TA_BASELINE);
    TextOut(cv.dc, 200, 200, "  Label", 7);
  }
  SetPixel(cv.dc, 200, 200, kRed);
  fs::path p = outDir() / "sheet.png";
  ASSERT_EQ(SaveBitmapPng(cv.bm, p.c_str()), TRUE);
  int w = 0, h = 0;
  EXPECT_EQ(loadPng(p, w, h).size(), 400u * 300u);
}

namespace {
int runTool(const std::string& cmd) { return std::system(cmd.c_str()); }

// What pdfinfo (poppler-utils) tells of a file; empty when it could not be run.
std::string pdfInfo(const fs::path& pdf) {
  fs::path info = fs::path(pdf).replace_extension(".txt");
  if (runTool("pdfinfo '" + pdf.string() + "' > '" + info.string() + "'") != 0) return "";
  std::ifstream in(info);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The pixels of the patch (x, y, w, h) of a page of `pdf` rendered by pdftoppm at 300 pixels an inch, the
// printer's own resolution, kept as `name`.png beside the tests' pictures; empty when it could not be.
std::vector<uint32_t> renderedPatch(const fs::path& pdf, int page, int x, int y, int w, int h, const std::string& name) {
  fs::path stem = outDir() / name;
  std::string range = " -f " + std::to_string(page) + " -l " + std::to_string(page), patch = " -x " + std::to_string(x) +
      " -y " + std::to_string(y) + " -W " + std::to_string(w) + " -H " + std::to_string(h);
  if (runTool("pdftoppm -png -r 300 -singlefile" + range + patch + " '" + pdf.string() + "' '" + stem.string() + "'") != 0)
    return {};
  int pw = 0, ph = 0;
  auto px = loadPng(stem.string() + ".png", pw, ph);
  return pw == w && ph == h ? px : std::vector<uint32_t>{};
}

// A printer context writing `pdf` (made anew) with its document and first page begun; null when either
// could not be.
HDC printedPage(const fs::path& pdf) {
  fs::remove(pdf);
  HDC dc = CreateDC("PDF", "Chart printer", pdf.c_str(), nullptr);
  if (dc && StartDoc(dc, nullptr) > 0 && StartPage(dc) > 0) return dc;
  if (dc) DeleteDC(dc);
  return nullptr;
}
}  // namespace

TEST(Printing, PrinterWritesOnePdfPagePerFrame) {
  fs::path pdf = outDir() / "printed.pdf";
  fs::remove(pdf);
  HDC dc = CreateDC("PDF", "Chart printer", pdf.c_str(), nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
  int W = GetDeviceCaps(dc, HORZRES), H = GetDeviceCaps(dc, VERTRES);
  DOCINFO di;
  di.lpszDocName = "DOCNAME";
  ASSERT_GT(StartDoc(dc, &di), 0);
  ASSERT_GT(StartPage(dc), 0);
  RECT left{0, 0, W / 2, H};
  FillRect(dc, &left, static_cast<HBRUSH>(stock(BLACK_BRUSH)));
  EXPECT_FALSE(fs::exists(pdf));  // written aside until the document ends
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  LOGFONT lf = logFont("Times New Roman", -100);
  Use font(dc, CreateFontIndirect(&lf));
  TextOut(dc, 300, 300, "Page two", 8);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  ASSERT_TRUE(fs::exists(pdf));

  std::string all = pdfInfo(pdf);
  EXPECT_NE(all.find("Pages:           2"), std::string::npos) << all;

  fs::path stem = outDir() / "printed-page";
  ASSERT_EQ(runTool("pdftoppm -png -r 20 -f 1 -l 1 -singlefile '" + pdf.string() + "' '" + stem.string() + "'"), 0);
  int w = 0, h = 0;
  auto px = loadPng(stem.string() + ".png", w, h);
  ASSERT_GT(w, 50);
  EXPECT_LT(px[size_t(h / 2) * w + w / 4] & 0xFF, 40u);   // left half black
  EXPECT_GT(px[size_t(h / 2) * w + 3 * w / 4] & 0xFF, 215u);  // right half white
}

// Copy-pen drawing reaches the PDF page as vectors and text; drawing with another raster operation
// as a picture of just the area it changed, placed above what was drawn before.
TEST(Printing, CopyPenDrawingIsVectorsOtherOperationsArePixels) {
  fs::path pdf = outDir() / "vectors.pdf";
  HDC dc = printedPage(pdf);
  ASSERT_NE(dc, nullptr);
  Use blue(dc, CreateSolidBrush(kBlue));
  RECT band{0, 0, 2480, 1000};
  FillRect(dc, &band, static_cast<HBRUSH>(blue.obj));
  Use hatch(dc, CreateHatchBrush(HS_CROSS, kRed));
  Ellipse(dc, 200, 1200, 1200, 1800);
  LOGFONT lf = logFont("Arial", -120);
  Use font(dc, CreateFontIndirect(&lf));
  SetBkMode(dc, TRANSPARENT);
  TextOut(dc, 300, 2000, "Vector text", 11);
  SetBkColor(dc, kRed);
  RECT boxed{300, 2600, 1300, 2800};
  ExtTextOut(dc, 320, 2620, ETO_OPAQUE, &boxed, "Boxed", 5, nullptr);
  POINT tri[3] = {{1500, 1200}, {2200, 1200}, {1850, 1800}};
  TranslucentPolygon(dc, tri, 3, kGreen, 128);
  RECT inverted{1000, 400, 1100, 460};  // white on blue: inverted to yellow
  InvertRect(dc, &inverted);
  SetROP2(dc, R2_XORPEN);
  Use pen(dc, CreatePen(PS_SOLID, 1, kWhite));
  MoveToEx(dc, 100, 2500, nullptr);
  LineTo(dc, 700, 2500);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);

  std::string file = "'" + pdf.string() + "'", list = (outDir() / "vectors.txt").string();
  ASSERT_EQ(runTool("pdfimages -list " + file + " > '" + list + "'"), 0);
  std::ifstream in(list);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 4u);  // a header of two lines and two pictures: the inverted box, the XOR line
  auto size = [](const std::string& l) {
    int page, num, w, h;
    char type[16];
    return std::sscanf(l.c_str(), "%d %d %15s %d %d", &page, &num, type, &w, &h) == 5 ? std::pair(w, h)
                                                                                     : std::pair(0, 0);
  };
  EXPECT_EQ(size(lines[2]), std::pair(100, 60));
  auto line = size(lines[3]);  // the line's box, with a few pixels to spare
  EXPECT_GE(line.first, 600);
  EXPECT_LE(line.first, 610);
  EXPECT_LE(line.second, 8);
  ASSERT_EQ(runTool("pdftotext " + file + " '" + list + "'"), 0);
  std::ifstream txt(list);
  std::string text((std::istreambuf_iterator<char>(txt)), {});
  EXPECT_NE(text.find("Vector text"), std::string::npos) << text;
  EXPECT_NE(text.find("Boxed"), std::string::npos) << text;

  fs::path stem = outDir() / "vectors-page";
  ASSERT_EQ(runTool("pdftoppm -png -singlefile -scale-to-x 248 -scale-to-y -1 " + file + " '" + stem.string() + "'"), 0);
  int w = 0, h = 0;
  auto px = loadPng(stem.string() + ".png", w, h);
  ASSERT_EQ(w, 248);
  auto at = [&](int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF; };
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 4) return false;
    return true;
  };
  EXPECT_PRED2(near, at(50, 50), 0x0000FFu);   // the band (pixels as 0x00rrggbb)
  EXPECT_PRED2(near, at(105, 43), 0xFFFF00u);  // the inverted box over it
  EXPECT_PRED2(near, at(120, 275), 0xFF0000u);  // an opaque text box's background
  uint32_t mix = at(185, 135);          // green at level 128 over white
  EXPECT_NEAR(int((mix >> 16) & 0xFF), 128, 4);
  EXPECT_EQ((mix >> 8) & 0xFF, 255u);
}

// Ellipses, arcs, pies, chords and rounded rectangles reach the page as curves, a few segments each, where
// the page's pixels walk thousands of points of their flattening (a ring of a dense polar chart was
// written as 4,096 line segments): the rendered page covers the pixels the page has, to within the pixel
// its edges smooth, with pens of one and of 25 pixels, filled and not, with the arcs running either way.
TEST(Printing, CurvesAreWrittenAsCurvesOverThePixelsThePageHas) {
  fs::path pdf = outDir() / "curves.pdf";
  HDC dc = printedPage(pdf);
  ASSERT_NE(dc, nullptr);
  const RECT area{100, 100, 1300, 1300};
  auto shapes = [&](int dx, int dy) {
    Ellipse(dc, dx + 10, dy + 10, dx + 280, dy + 180);
    // One pixel across between the pen's edges (filled alone, a sliver the file's smoothing shows fainter).
    if (GetCurrentObject(dc, OBJ_PEN) != stock(NULL_PEN)) Ellipse(dc, dx + 300, dy + 10, dx + 303, dy + 180);
    Arc(dc, dx + 10, dy + 200, dx + 280, dy + 400, dx + 280, dy + 220, dx + 10, dy + 380);
    SetArcDirection(dc, AD_CLOCKWISE);
    Arc(dc, dx + 300, dy + 200, dx + 560, dy + 400, dx + 560, dy + 220, dx + 300, dy + 380);
    Pie(dc, dx + 10, dy + 420, dx + 280, dy + 580, dx + 280, dy + 420, dx + 10, dy + 420);
    SetArcDirection(dc, AD_COUNTERCLOCKWISE);
    Chord(dc, dx + 300, dy + 420, dx + 560, dy + 580, dx + 560, dy + 500, dx + 300, dy + 440);
    RoundRect(dc, dx + 300, dy + 10, dx + 560, dy + 180, 90, 60);
  };
  {
    Use pen(dc, CreatePen(PS_SOLID, 1, kBlack));
    Use brush(dc, CreateSolidBrush(kBlue));
    shapes(area.left, area.top);
  }
  {
    Use pen(dc, CreatePen(PS_SOLID, 25, kBlack));
    SelectObject(dc, stock(NULL_BRUSH));
    shapes(area.left + 600, area.top);
  }
  {
    SelectObject(dc, stock(NULL_PEN));
    Use brush(dc, CreateSolidBrush(kRed));
    shapes(area.left, area.top + 620);
  }
  std::vector<COLORREF> page;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) page.push_back(GetPixel(dc, x, y));
  // A second page begins white under the first page's blue ellipse (an inverted box there turns black, not
  // yellow), and a page of a wide stroke alone, whose spans go straight onto it, is a page of the file.
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  RECT box{area.left + 100, area.top + 60, area.left + 200, area.top + 120};
  InvertRect(dc, &box);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  {
    Use pen(dc, CreatePen(PS_SOLID, 25, kBlack));
    MoveToEx(dc, 200, 2000, nullptr);
    LineTo(dc, 2000, 2100);
  }
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  std::string described = pdfInfo(pdf);
  EXPECT_NE(described.find("Pages:           3"), std::string::npos) << described;
  auto inverted = renderedPatch(pdf, 2, 250, 210, 1, 1, "curves-second-page");
  ASSERT_EQ(inverted.size(), 1u);
  EXPECT_EQ(inverted[0], 0x000000u);

  // The page's drawing as the file holds it: curves, and no more line segments than the figures' straight
  // sides.
  fs::path plain = outDir() / "curves-uncompressed.pdf";
  ASSERT_EQ(runTool("qpdf --qdf --object-streams=disable '" + pdf.string() + "' '" + plain.string() + "'"), 0);
  std::ifstream in(plain, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  size_t curves = 0, lines = 0;
  std::istringstream words(all);
  for (std::string word; words >> word;) curves += word == "c", lines += word == "l";
  EXPECT_GT(curves, 40u);
  EXPECT_LT(lines, 200u);

  auto px = renderedPatch(pdf, 1, 100, 100, 1200, 1200, "curves-page");
  ASSERT_EQ(px.size(), 1200u * 1200u);
  // A pixel the two disagree on (inked on one, white on the other) has a neighbour they agree on.
  auto inkedPage = [&](int x, int y) { return page[size_t(y) * 1200 + size_t(x)] != kWhite; };
  auto inkedFile = [&](int x, int y) {
    uint32_t p = px[size_t(y) * 1200 + size_t(x)];
    return int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF) < 3 * 160;
  };
  int inked = 0, off = 0;
  for (int y = 1; y + 1 < 1200; ++y)
    for (int x = 1; x + 1 < 1200; ++x) {
      inked += inkedPage(x, y);
      bool a = inkedPage(x, y), b = inkedFile(x, y);
      if (a == b) continue;
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx) edge = inkedPage(x + dx, y + dy) == b;
      if (!edge && off++ < 20) ADD_FAILURE() << "at " << x + 100 << ", " << y + 100 << " the page " << (a ? "has" : "lacks") << " ink";
    }
  EXPECT_GT(inked, 100000);
  EXPECT_EQ(off, 0);
}

namespace {
std::string contentsOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// One printed page with a frame and a line of text; EndDoc's answer.
int printTo(const fs::path& pdf) {
  HDC dc = CreateDC("PDF", "Chart printer", pdf.c_str(), nullptr);
  if (!dc) return SP_ERROR;
  int r = StartDoc(dc, nullptr);
  if (r > 0) r = StartPage(dc);
  if (r > 0) {
    Rectangle(dc, 200, 200, 1200, 900);
    LOGFONT lf = logFont("Arial", -80);
    Use font(dc, CreateFontIndirect(&lf));
    TextOut(dc, 260, 400, "Printed", 7);
    r = EndDoc(dc);
  }
  DeleteDC(dc);
  return r;
}
}  // namespace

// A print or a picture that cannot be written whole answers failure and keeps the file saved there before,
// wherever the disk fills: early, half way, or in the document's last flush (one byte short). Nothing is
// left beside the file, and a print writes nothing under a name of its own there.
TEST(Printing, AFailedPrintOrPictureKeepsTheEarlierFile) {
  fs::path dir = outDir() / "full-disk";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path pdf = dir / "kept.pdf", png = dir / "kept.png";
  ASSERT_GT(printTo(pdf), 0);
  const auto printed = fs::file_size(pdf);
  Canvas cv(300, 200);
  {
    Use brush(cv.dc, CreateSolidBrush(kBlue));
    Ellipse(cv.dc, 20, 20, 280, 180);
  }
  ASSERT_EQ(SaveBitmapPng(cv.bm, png.c_str()), TRUE);
  const auto pictured = fs::file_size(png);
  writeText(pdf, "the earlier print");
  writeText(png, "the earlier picture");
  for (rlim_t room : {rlim_t(0), rlim_t(100), rlim_t(printed / 2), rlim_t(printed - 1)}) {
    files::FileSizeLimit full(room);
    EXPECT_LE(printTo(pdf), 0) << room;
  }
  for (rlim_t room : {rlim_t(0), rlim_t(pictured / 2), rlim_t(pictured - 1)}) {
    files::FileSizeLimit full(room);
    EXPECT_EQ(SaveBitmapPng(cv.bm, png.c_str()), FALSE) << room;
  }
  EXPECT_EQ(contentsOf(pdf), "the earlier print");
  EXPECT_EQ(contentsOf(png), "the earlier picture");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kept.pdf", "kept.png"}));

  // With room again the same calls replace both files whole.
  ASSERT_GT(printTo(pdf), 0);
  EXPECT_EQ(fs::file_size(pdf), printed);
  ASSERT_EQ(SaveBitmapPng(cv.bm, png.c_str()), TRUE);
  EXPECT_EQ(contentsOf(png).substr(1, 3), "PNG");
}

// A link of the user's own, in a folder no one else may write, is written through: its target gets the
// print or the picture and the link stays a link.
TEST(Printing, PrintsAndPicturesWriteThroughTheUsersOwnLink) {
  fs::path dir = outDir() / "own-links";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  writeText(dir / "report.pdf", "old");
  writeText(dir / "picture.png", "old");
  fs::create_symlink("report.pdf", dir / "printed.pdf");
  fs::create_symlink("picture.png", dir / "saved.png");
  ASSERT_GT(printTo(dir / "printed.pdf"), 0);
  Canvas cv(20, 20);
  ASSERT_EQ(SaveBitmapPng(cv.bm, (dir / "saved.png").c_str()), TRUE);
  EXPECT_TRUE(fs::is_symlink(dir / "printed.pdf"));
  EXPECT_TRUE(fs::is_symlink(dir / "saved.png"));
  EXPECT_EQ(contentsOf(dir / "report.pdf").substr(0, 5), "%PDF-");
  EXPECT_EQ(contentsOf(dir / "picture.png").substr(1, 3), "PNG");
}

TEST(Printing, EscapesAbortAndFailures) {
  fs::path pdf = outDir() / "escaped.pdf";
  fs::remove(pdf);
  HDC dc = CreateDC("PDF", "Chart printer", pdf.c_str(), nullptr);
  EXPECT_GT(Escape(dc, STARTDOC, 7, "DOCNAME", nullptr), 0);
  Rectangle(dc, 100, 100, 400, 400);
  EXPECT_GT(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 0);
  EXPECT_GT(Escape(dc, ENDDOC, 0, nullptr, nullptr), 0);  // the empty frame after NEWFRAME is no page
  DeleteDC(dc);
  ASSERT_TRUE(fs::exists(pdf));
  std::string all = pdfInfo(pdf);
  EXPECT_NE(all.find("Pages:           1"), std::string::npos) << all;

  // An abort procedure that answers 0 ends the job; nothing is left under the file's name.
  fs::path aborted = outDir() / "aborted.pdf";
  fs::remove(aborted);
  dc = CreateDC("PDF", "Chart printer", aborted.c_str(), nullptr);
  EXPECT_GT(Escape(dc, SETABORTPROC, 0, reinterpret_cast<const void*>(+[](HDC, int) -> BOOL { return 0; }),
                   nullptr),
            0);
  EXPECT_GT(Escape(dc, STARTDOC, 7, "DOCNAME", nullptr), 0);
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), SP_APPABORT);
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_ERROR);
  DeleteDC(dc);
  EXPECT_FALSE(fs::exists(aborted));

  // An output folder that does not exist: a failure, not a success.
  dc = CreateDC("PDF", "Chart printer", (outDir() / "no-such-dir" / "x.pdf").c_str(), nullptr);
  EXPECT_LT(StartDoc(dc, nullptr), 0);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  DeleteDC(dc);
  EXPECT_EQ(CreateDC("PDF", "Chart printer", nullptr, nullptr), nullptr);
  Canvas cv;
  EXPECT_EQ(StartDoc(cv.dc, nullptr), SP_ERROR);  // not a printer
}

// Solid outlines over a clip of one rectangle, of one pixel and wide, on a dense line (a thousand points up
// and down the canvas), a marker's ellipse and a rectangle larger than the canvas: inside the clip they
// paint, outside it nothing changes.
TEST(Shapes, SolidOutlinesStayWithinAClipOfOneRectangle) {
  std::vector<POINT> dense;
  for (int i = 0; i < 1200; ++i) dense.push_back(POINT{i % 64, i % 2 ? -10 : 80});
  for (int width : {1, 3, 12, 40}) {
    SCOPED_TRACE("pen " + std::to_string(width));
    Canvas cv;
    HRGN clip = CreateRectRgn(16, 20, 40, 44);
    SelectClipRgn(cv.dc, clip);
    Use pen(cv.dc, CreatePen(PS_SOLID, width, kBlue));
    SelectObject(cv.dc, GetStockObject(NULL_BRUSH));
    EXPECT_TRUE(Polyline(cv.dc, dense.data(), int(dense.size())));
    EXPECT_TRUE(Ellipse(cv.dc, 8, 12, 30, 34));
    EXPECT_TRUE(Rectangle(cv.dc, -30, -30, 200, 200));
    SelectClipRgn(cv.dc, nullptr);
    DeleteObject(clip);
    EXPECT_GT(cv.count(kBlue, RECT{16, 20, 40, 44}), 0);
    EXPECT_EQ(cv.count(kBlue), cv.count(kBlue, RECT{16, 20, 40, 44}));
  }
}
