// Graph files whose settings a damaged or hand-made file sets to their extremes: a polynomial trend of
// degree 32,767 over 800 points, polar and radar charts whose every line is 32,767 units wide, and pie
// slices pushed out by billions of per cent. Each file is read as a host reads it, drawn, and kept as a
// seed of the graph-file harnesses, whose replay draws every seed within a second.
#include "crafted_files.h"
#include "graph_compare.h"
#include "chartengine/hbw2d.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwcurve.h"
#include "chartengine/hbwgraph.h"
#include "engine_private.h"
#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <filesystem>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace hbwtest;
namespace fs = std::filesystem;

namespace {

// A Graph with the known face, white backgrounds and cells of `groups` columns per series.
void chart(Graph *g, int16_t family, int16_t variant, int16_t series, int16_t groups,
           double (*value)(int16_t s, int16_t column)) {
    ASSERT_EQ(makeChart(g, family, variant, series, groups, value), 1);
}

// The per-series tables exist once a drawing has bound the data.
SeriesLook *boundLook(Graph *g, int16_t series) {
    std::vector<uint32_t> px = drawnPixels(g, nullptr, [](DrawEnvironment *e, Graph *gr) { DryRunTheGraph(e, gr, 1, 0, 0); });
    return GetGraphSeriesLook(g, series);
}

// The file read back into a Graph with a data matrix, as the harnesses and a host read it.
struct Loaded {
    GraphHolder h;
    explicit Loaded(const std::vector<uint8_t> &bytes) {
        giveData(h.g, 1, 1);
        EXPECT_EQ(pksLoad(bytes, h.g), 0);
    }
};

// One drawing of the whole Graph at w x h with hit-test nodes, kept as a PNG.
void drawWhole(Graph *g, const std::string &name, int w, int h) {
    drawnPixels(g, name.c_str(), [&](DrawEnvironment *e, Graph *gr) {
        DEForceDetNodes(e, 1);
        EXPECT_EQ(DrawTheGraph(e, gr, 1, 1, 0), 0);
    }, w, h);
}

int nodesOf(Graph *g, int16_t object, int16_t series = -3) {
    int n = 0;
    DetNodeRef ref;
    for (int16_t ok = GetDetNode(g, object, series, -3, 0, &ref); ok; ok = GetNextDetNode(g, object, series, -3, 0, &ref))
        if (ref.listIndex == 1) ++n;
    return n;
}

}  // namespace

// A scatter chart of 800 points along a wave, x from 0 to 1, whose file asks for a polynomial trend of
// degree 32,767: the curve is drawn at the highest degree a double-precision fit can still take, and the
// file's degree stays as it was read.
TEST(FileExtremes, APolynomialDegreeFromAFileIsBoundedBeforeTheFit) {
    GraphHolder src;
    chart(src.g, 5, 3, 1, 1600, [](int16_t, int16_t c) {
        double x = (c / 2) / 799.0;
        return c % 2 == 0 ? x : 50 + 40 * std::sin(6 * x) + (c / 2 % 7) * 0.5;
    });
    SeriesLook *l = boundLook(src.g, 0);
    ASSERT_NE(l, nullptr);
    l->serAttr107 = 1;
    l->serAttr108 = 32767;
    std::vector<uint8_t> bytes = pksSave(src.g, 255);
    keepSeed("pks_graph", "polynomial-degree-32767.pks", bytes);
    Loaded in(bytes);
    SetRiserDetNodeLimit(in.h.g, 32000);  // the curve's node under its own object, among 800 points
    drawWhole(in.h.g, "file-polynomial-degree.png", 640, 480);
    EXPECT_EQ(nodesOf(in.h.g, 267, 0), 1) << "the trend curve";
    int16_t degree = 0;
    ASSERT_EQ(GetBarAttr(in.h.g, 0, -3, 9999, 108, &degree), 1);
    EXPECT_EQ(degree, 32767);
    // The same values fitted directly: 21 coefficients, and the curve follows the wave.
    std::vector<double> x, y;
    for (int16_t c = 0; c < 1600; c += 2) {
        double v;
        GetGraphRowColData(in.h.g, 0, c, &v), x.push_back(v);
        GetGraphRowColData(in.h.g, 0, int16_t(c + 1), &v), y.push_back(v);
    }
    std::vector<double> a(32768);
    int16_t count = 0;
    double r = 0;
    ASSERT_EQ(FitSeriesValues(FIT_POLYNOMIAL, x.data(), y.data(), int16_t(x.size()), 32767, a.data(), &count, &r), 0);
    EXPECT_EQ(count, 21);
    double off = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        double f = 0;
        for (int16_t k = count - 1; k >= 0; --k) f = f * x[i] + a[size_t(k)];
        off += std::fabs(f - y[i]);
    }
    EXPECT_LT(off / double(x.size()), 2.0) << "the mean distance of the points from the curve";
}

namespace {
// Prints the Graph on the PDF printer into the build tree.
void print(Graph *g, const std::string &name) {
    fs::path dir = CHARTENGINE_TEST_OUT, pdf = dir / (name + ".pdf");
    fs::remove(pdf);
    fs::path kept = fs::current_path();
    fs::current_path(dir);
    SetCurrPrinter(("Chart Printer,pdf," + name + ".pdf").c_str());
    EXPECT_EQ(PrintGraph(nullptr, g, 1, 1, 0), 1);
    SetCurrPrinter("");
    fs::current_path(kept);
    EXPECT_TRUE(fs::exists(pdf));
}

// The width of the pen selected into a picture once a line look of `width` units was applied.
int selectedPen(DrawEnvironment *e, gdi::HDC dc, int16_t width) {
    LineInst l{};
    l.color = {0, nullptr, -1, 1, 0, 0, 0};
    l.width = width;
    SDM_SetLineColors(e, &l);
    gdi::LOGPEN pen{};
    gdi::GetObject(gdi::GetCurrentObject(dc, gdi::OBJ_PEN), sizeof pen, &pen);
    return int(pen.lopnWidth.x);
}
}  // namespace

// Polar and radar charts whose file makes every line 32,767 units wide (the picture's width), drawn at
// 1280 x 960 and printed, as the other kinds with the same pens are: the rings, spokes and series lines are
// drawn with them (the graph-file bench measures the time, at 1920 x 1440 too). A pen is never wider than a sixteenth
// of the picture's shorter side, whatever virtual space a host draws in.
TEST(FileExtremes, PolarAndRadarChartsDrawWithPensAsWideAsThePicture) {
    struct Kind {
        const char *name;
        int16_t variant, type;
    } kinds[] = {{"polar", 2, 40}, {"radar", 12, 41}};
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.name);
        GraphHolder src;
        chart(src.g, 5, k.variant, 2, 8, [](int16_t s, int16_t c) { return c % 2 == 0 ? c * 22.5 : 3.0 + s * 2 + c % 3; });
        everyLine(src.g, 32767);  // as wide as the whole picture
        std::vector<uint8_t> bytes = pksSave(src.g, 255);
        keepSeed("pks_graph", (std::string(k.name) + "-wide-pens.pks").c_str(), bytes);
        Loaded in(bytes);
        ASSERT_EQ(GetGraphTypeIndex(in.h.g), k.type);
        EXPECT_EQ(GetGraphLineInst(in.h.g, 21)->width, 32767);
        drawWhole(in.h.g, std::string("file-") + k.name + "-wide-pens.png", 1280, 960);
        print(in.h.g, std::string("file-") + k.name + "-wide-pens-printed");
    }
    std::vector<uint32_t> px = drawnPixels(nullptr, nullptr, [](DrawEnvironment *e, Graph *) {
        void *port = nullptr;
        int16_t kind = 0;
        DEGetPortInfo(e, &port, &kind);
        gdi::HDC dc = static_cast<gdi::HDC>(port);
        EXPECT_EQ(selectedPen(e, dc, 400), 6);  // 400 of 32,767 units across 480 pixels
        Rect small = {0, 1000, 1000, 0};  // a host's space: 32,767 units are 15,700 pixels
        ASSERT_EQ(DESetVirtRect(e, &small), 0);
        EXPECT_EQ(selectedPen(e, dc, 20), 10);
        EXPECT_EQ(selectedPen(e, dc, 32767), 22);  // a sixteenth of 360
        EXPECT_EQ(selectedPen(e, dc, 40), 19);     // 19.2 pixels: below the bound, as scaled
        EXPECT_EQ(selectedPen(e, dc, 60), 22);     // 28.8 pixels
        // The bound by the picture's shorter side, down to a pen of one pixel on a picture of 15 (the widths
        // take turns, since a look like the one selected keeps its pen).
        struct Size {
            int32_t w, h;
            int pen;
        } sizes[] = {{15, 600, 1}, {600, 16, 1}, {600, 31, 1}, {600, 32, 2}, {160, 120, 7}, {200, 160, 10}, {16000, 12000, 750}};
        int16_t turn = 0;
        for (const Size &z : sizes) {
            Rect dest = {0, 0, z.w, z.h};
            ASSERT_EQ(DESetDestRect(e, &dest), 0);
            EXPECT_EQ(selectedPen(e, dc, int16_t(32767 - turn)), z.pen) << z.w << " x " << z.h;
            turn = int16_t(1 - turn);
        }
    });
}

// A pie whose file pushes slices and labels out by billions of per cent, one way and the other (a damaged
// byte in a slice's detach, feeler start, feeler length or label pull): each reads as the nearest distance
// the pie takes (0 or 32,767 per cent) and draws there; the slices left in place stand where they stand
// without the damage.
TEST(FileExtremes, PieSliceDistancesFromAFileAreBounded) {
    GraphHolder plain, src;
    for (Graph *g : {plain.g, src.g}) {
        chart(g, 4, 0, 4, 1, [](int16_t s, int16_t) { return 10.0 + 10 * s; });
        ASSERT_NE(boundLook(g, 3), nullptr);
        int16_t labels[4] = {-11, 1, 0, 0};
        ASSERT_EQ(SetPieAttr(g, -3, -3, 204, labels), 1);  // labels with the value
    }
    struct Damage {
        int16_t slice;
        int32_t SeriesLook::*field;
        int32_t value, reads;
    } damage[] = {{0, &SeriesLook::pie208, -2000000000, 0},   {1, &SeriesLook::pie208, 2000000000, 32767},
                  {2, &SeriesLook::pie193, INT32_MAX, 32767}, {2, &SeriesLook::pie195, INT32_MIN, 0},
                  {3, &SeriesLook::pie194, 1 << 30, 32767}};
    for (const Damage &d : damage) GetGraphSeriesLook(src.g, d.slice)->*d.field = d.value;
    std::vector<uint8_t> bytes = pksSave(src.g, 255);
    keepSeed("pks_graph", "pie-slices-pushed-out.pks", bytes);
    Loaded in(bytes);
    drawWhole(plain.g, "file-pie-plain.png", 640, 480);
    drawWhole(in.h.g, "file-pie-pushed-out.png", 640, 480);
    for (const Damage &d : damage) {
        int16_t code = d.field == &SeriesLook::pie208 ? 208 : d.field == &SeriesLook::pie193 ? 193
                       : d.field == &SeriesLook::pie195 ? 195 : 194;
        int16_t got[4] = {d.slice, 0, 0, 0};
        ASSERT_EQ(GetPieAttr(in.h.g, d.slice, -3, code, got), 1) << code;
        EXPECT_EQ(got[1], d.reads) << "slice " << d.slice << " code " << code;
    }
    // Slice 0 (detach below 0: in place) and slice 3 (a label pulled out: the slice in place) stand where
    // the undamaged pie has them; slice 1 is pushed out of the picture.
    auto box = [](Graph *g, int16_t series) {
        DetNodeRef ref;
        Rect r{};
        for (int16_t ok = GetDetNode(g, 341, series, -3, 0, &ref); ok; ok = GetNextDetNode(g, 341, series, -3, 0, &ref))
            if (ref.listIndex == 1) GetDetNodeInfo(LockDetNodeRef(&ref), nullptr, nullptr, nullptr, nullptr, &r);
        return r;
    };
    for (int16_t s : {0, 3}) {
        Rect a = box(plain.g, s), b = box(in.h.g, s);
        EXPECT_TRUE(a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom) << s;
    }
    Rect out = box(in.h.g, 1);
    EXPECT_TRUE(std::abs(out.left) >= 32000 || std::abs(out.right) >= 32000 || std::abs(out.top) >= 32000 ||
                std::abs(out.bottom) >= 32000);
    EXPECT_EQ(nodesOf(in.h.g, 338), 4) << "every slice's label";
}

// Proportional pies whose cells in the file sum past the largest double: the shares of that total are no
// numbers, and the pies are sized without them (the file is a seed of the harness, whose checked build stops
// on a conversion of a value out of its integer's range).
TEST(FileExtremes, ProportionalPiesOfATotalPastTheLargestDouble) {
    GraphHolder src;
    chart(src.g, 4, 3, 2, 3, [](int16_t, int16_t c) { return c == 0 ? 1e308 : 5.0 * c; });
    std::vector<uint8_t> bytes = pksSave(src.g, 255);
    keepSeed("pks_graph", "pies-total-past-the-largest-double.pks", bytes);
    Loaded in(bytes);
    ASSERT_EQ(GetGraphTypeIndex(in.h.g), 36);
    drawWhole(in.h.g, "file-pies-total-past-the-largest-double.png", 640, 480);
}

// A graph file whose data range starts above the page's first data row (row 4 to the last row) names more
// series than the page holds in cells: the Graph it is read into keeps a data record that SetGraphDataInfo
// takes back, so that its clones, which hand that record over before they read the cells, keep the data.
TEST(FileExtremes, ARangeFromAFileKeepsARecordThatClonesTakeAgain) {
    GraphHolder src;
    chart(src.g, 1, 0, 3, 2, [](int16_t s, int16_t c) { return 10.0 + 10 * s + c; });
    src.g->dlook.firstRow = 4, src.g->dlook.lastRow = 32766;
    if (auto *r = hbw::vaAt<hbw::DataRange>(src.g->dlook.rangeList, 0)) r->firstRow = 4, r->lastRow = 32766;
    Loaded in(pksSave(src.g, 255));
    DataInfo info{};
    ASSERT_EQ(GetGraphDataInfo(in.h.g, &info), 1);
    EXPECT_EQ(info.seriesCount, HBW_MAXCELLSERIES);
    DataInfo again = info;
    EXPECT_EQ(SetGraphDataInfo(in.h.g, &again), 0);
    for (Graph *clone : {PKSCloneGraph(in.h.g), Clone_TIFFGraph(in.h.g)}) {
        ASSERT_NE(clone, nullptr);
        double v = 0;
        EXPECT_EQ(GetGraphRowColData(clone, 0, 1, &v), 1) << "the first series' second group";
        EXPECT_EQ(v, 11.0);
        drawWhole(clone, "file-range-from-row-4-clone.png", 640, 480);
        FreeGraphPtr(clone);
    }
}

// Graph files (typed-stream and TIFFGRAPH) whose data range reaches row or column 32,767, one past the data
// page, or starts above the first data row: the range read stops at the page's last row and column, and the
// series and group counts are never more than a data record takes, also with series in columns; a host's own
// range past the page stops there too.
TEST(FileExtremes, ARangeToRowOrColumn32767StopsAtThePage) {
    struct Case {
        const char *name;
        int16_t firstRow, lastRow, firstCol, lastCol, inColumns;
        int16_t series, groups;
    } cases[] = {
        {"rows to 32767", 36, 32767, 3, 4, 0, HBW_MAXCELLSERIES, 2},
        {"columns to 32767", 36, 37, 3, 32767, 0, 2, HBW_MAXCELLGROUPS},
        {"rows from 4 to 32767", 4, 32767, 3, 4, 0, HBW_MAXCELLSERIES, 2},
        {"series in columns to 32767", 36, 37, 3, 32767, 1, HBW_MAXCELLSERIES, 2},
    };
    for (const Case &c : cases) {
        for (bool tiff : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (tiff ? " (TIFFGRAPH)" : " (typed stream)"));
            GraphHolder src;
            chart(src.g, 1, 0, 2, 2, [](int16_t s, int16_t gr) { return 10.0 + 10 * s + gr; });
            hbw::DLObj &D = src.g->dlook;
            D.firstRow = c.firstRow, D.lastRow = c.lastRow, D.firstCol = c.firstCol, D.lastCol = c.lastCol;
            D.seriesInColumns = c.inColumns;
            if (auto *r = hbw::vaAt<hbw::DataRange>(D.rangeList, 0))
                r->firstRow = c.firstRow, r->lastRow = c.lastRow, r->firstCol = c.firstCol, r->lastCol = c.lastCol;
            GraphHolder in;
            giveData(in.g, 1, 1);
            if (tiff) {
                Ram file;
                ASSERT_EQ(Save_TIFFGraphPath(&file.s, src.g, 255, 1, 1), 0);
                Ram back(file.bytes());
                ASSERT_EQ(Load_TIFFGraphPath(&back.s, in.g, 255), 0);
            } else {
                std::vector<uint8_t> bytes = pksSave(src.g, 255);
                if (c.lastRow == 32767 && c.firstRow == 36) keepSeed("pks_graph", "range-to-row-32767.pks", bytes);
                ASSERT_EQ(pksLoad(bytes, in.g), 0);
            }
            int16_t fr, fc, lr, lc;
            ASSERT_EQ(GetDataRange(in.g, &fr, &fc, &lr, &lc), 0);
            EXPECT_EQ(lr, std::min<int16_t>(c.lastRow, 32766));
            EXPECT_EQ(lc, std::min<int16_t>(c.lastCol, 32766));
            int16_t S = 0, G = 0;
            ASSERT_EQ(GetSGCount(in.g, 1, &S, &G), 0);
            EXPECT_EQ(S, c.series);
            EXPECT_EQ(G, c.groups);
            DataInfo info{};
            ASSERT_EQ(GetGraphDataInfo(in.g, &info), 1);
            info.seriesCount = S, info.groupCount = G;
            EXPECT_EQ(SetGraphDataInfo(in.g, &info), 0) << "the counts are a record the Graph takes";
        }
    }
    GraphHolder host;
    giveData(host.g, 2, 2);
    const int16_t far = 32767;
    ASSERT_EQ(SetDataRange(host.g, nullptr, nullptr, &far, &far), 0);
    int16_t lr = 0, lc = 0;
    GetDataRange(host.g, nullptr, nullptr, &lr, &lc);
    EXPECT_EQ(lr, 32766);
    EXPECT_EQ(lc, 32766);
    int16_t S = 0, G = 0;
    GetSGCount(host.g, 1, &S, &G);
    EXPECT_EQ(S, HBW_MAXCELLSERIES);
    EXPECT_EQ(G, HBW_MAXCELLGROUPS);
}

// A line chart of three series of 32,764 groups zigzagging from near the bottom of the frame to near its
// top at every point (a 1.8 MB file), its lines and markers 60 pixels wide at 1920 x 1440: drawn whole, the
// zigzags cover the frame's middle column between the rows of markers at their ends without a gap. With
// ellipse or diamond markers each at its own place (23 heights a column a series, the series apart), the
// markers (white, as the series' borders are) cover each end of the zigzags, a third of the picture's height
// in the middle column. The graph-file bench measures the draws.
TEST(FileExtremes, ADenseLineChartWithWideLinesDrawsItsZigzagsWhole) {
    const int w = 1920, h = 1440;
    struct Case {
        const char *picture;
        int16_t marker;  // 0: the looks' own
        bool spread;
    };
    for (Case c : {Case{"file-line-zigzag-60-pixel-lines.png", 0, false},
                   Case{"file-line-zigzag-60-pixel-ellipses-apart.png", 23, true},
                   Case{"file-line-zigzag-60-pixel-diamonds-apart.png", 5, true}}) {
        SCOPED_TRACE(c.picture);
        Loaded in(lineZigzagFile(1020, false, c.marker, c.spread));
        std::vector<uint32_t> px = drawnPixels(in.h.g, c.picture, [](DrawEnvironment *e, Graph *g) {
            DEForceDetNodes(e, 1);
            EXPECT_EQ(DrawTheGraph(e, g, 1, 1, 0), 0);
        }, w, h);
        // The zigzags are not white; markers spread out are.
        int longest = 0, run = 0;
        for (int y = 0; y < h; ++y) {
            run = (px[size_t(y) * w + w / 2] == gdi::RGB(255, 255, 255)) == c.spread ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_GT(longest, h / 3);
    }
}

// Cells at the ends of the double range (and cells that are no number) on every chart kind, given by call and
// read from a graph file, with value labels on every riser; on a linear and a logarithmic value scale, with
// trend lines: the limits, scales, axis labels, risers, stacks, data labels, trend lines and 3-D risers they
// reach are bounded before they become integers (the checked build stops on a conversion or a sum out of its
// integer's range), and the charts draw, dry-run and place themselves with what the picture can show, the
// risers past the scale's end clamped there. The files are seeds of the graph-file harness.
TEST(FileExtremes, CellsAtTheEndsOfTheDoubleRangeDrawOnEveryKind) {
    struct Cells {
        const char *name;
        double (*value)(int16_t s, int16_t c);
        const char *seedLook;  // the look whose files become seeds, if any
    } sets[] = {
        {"near-the-largest", [](int16_t s, int16_t c) { return (s + c) % 2 ? 1e308 : -1e308; }, "linear"},
        {"largest-beside-small", [](int16_t s, int16_t c) { return c == 1 ? (s ? -DBL_MAX : DBL_MAX) : 2.0 + s + c; }, "linear"},
        {"all-largest", [](int16_t, int16_t) { return DBL_MAX; }, nullptr},
        {"smallest-and-largest", [](int16_t s, int16_t c) { return (s + c) % 2 ? DBL_MAX : DBL_TRUE_MIN; }, nullptr},
        {"one-and-largest", [](int16_t s, int16_t c) { return (s + c) % 2 ? DBL_MAX : 1.0 + c; }, "log-trends"},
        {"not-finite", [](int16_t s, int16_t c) {
             const double v[4] = {NAN, HUGE_VAL, -HUGE_VAL, 3.0};
             return v[(s + c) % 4];
         }, nullptr},
    };
    struct Look {
        const char *name;
        bool log, trends;
    } looks[] = {{"linear", false, false}, {"log-trends", true, true}};
    // Kinds whose files become seeds: bars, lines, stacked areas, scatter and 3-D risers.
    auto seed = [](int16_t family, int16_t variant) {
        return (family == 0 && variant == 0) || (family == 2 && variant == 8) || (family == 3 && variant == 0) ||
               (family == 1 && variant == 4) || (family == 5 && variant == 3);
    };
    for (int16_t family = 0; family <= 7; ++family) {
        for (int16_t variant = 0;; ++variant) {
            {
                GraphHolder probe;
                if (SetGraphPresetType(probe.g, family, variant) != 1) break;
            }
            for (const Cells &c : sets) {
                for (const Look &k : looks) {
                    // Every kind for the cells near the ends of the range; the rest on the seed kinds.
                    bool everyKind = &c == &sets[0] || &c == &sets[1];
                    if ((k.log || !everyKind) && !seed(family, variant)) continue;
                    std::string name = "cells-" + std::string(c.name) + "-" + k.name + "-" + std::to_string(family) +
                                       "-" + std::to_string(variant);
                    SCOPED_TRACE(name);
                    GraphHolder src;
                    chart(src.g, family, variant, 3, 6, c.value);
                    int16_t values = 1;
                    SetBarAttr(src.g, -3, -3, 9999, 113, &values);  // every riser's value as a data label
                    src.g->dlook.requests[hbw::REQ_Y1].bLog = k.log ? 1 : 0;
                    if (k.trends)
                        for (int16_t s = 0; s < 3; ++s)
                            if (SeriesLook *l = boundLook(src.g, s)) {
                                l->serAttr100 = l->serAttr106 = l->serAttr107 = l->serAttr109 = l->serAttr110 = 1;
                                l->serAttr108 = 3;
                            }
                    std::vector<uint8_t> bytes = pksSave(src.g, 255);
                    if (seed(family, variant) && c.seedLook && std::strcmp(c.seedLook, k.name) == 0)
                        keepSeed("pks_graph", (name + ".pks").c_str(), bytes);
                    Loaded in(bytes);
                    for (Graph *g : {src.g, in.h.g}) {
                        drawnPixels(g, g == src.g ? (name + ".png").c_str() : nullptr, [](DrawEnvironment *e, Graph *gr) {
                            DEForceDetNodes(e, 1);
                            DrawTheGraph(e, gr, 1, 1, 1);
                            DryRunTheGraph(e, gr, 1, 1, 1);
                        });
                        HS_PlaceDefaultElements(g, 0x3F7F, 0, 320, 240);
                    }
                }
            }
        }
    }
    // A bar chart of such cells printed: the page lays it out from the same scale.
    GraphHolder bars;
    chart(bars.g, 2, 8, 3, 6, sets[0].value);
    drawWhole(bars.g, "cells-near-the-largest-printed-screen.png", 640, 480);
    print(bars.g, "cells-near-the-largest-printed");
}
