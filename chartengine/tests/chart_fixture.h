// The chart pictures of the 2-D, curve, circular and 3-D tests: a 640 x 480 memory bitmap (white at
// first) with a Graph drawn through DrawTheGraph, a known face at a fixed size, no title, subtitle or
// footnote, a frame that leaves room on the right for the legend, white backgrounds under the chart,
// hit-test nodes forced, and every picture kept as a PNG under the fixture's folder of the build tree.
// Each test file adds what its charts need beside this (its data labels, colours and presets).
#pragma once

#include "chartengine/hbw2d.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwcurve.h"

#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace charttest {
namespace fs = std::filesystem;
constexpr int W = 640, H = 480;
const fs::path kOut = CHARTENGINE_TEST_OUT;
constexpr double kMissing = 1e300;  // a cell left empty
// The riser colours the pictures are checked by: red, blue, green, orange.
const int kRgb[4][3] = {{220, 0, 0}, {0, 0, 220}, {0, 170, 0}, {240, 140, 0}};

inline int16_t c16(int c) { return int16_t((c << 8) | c); }
inline bool near(double a, double b, double tol) { return std::fabs(a - b) <= tol; }

struct NodeInfo {
    int16_t object, series, group;
    Rect r;
};

struct ChartPicture : ::testing::Test {
    gdi::HDC dc = nullptr;
    gdi::HBITMAP bmp = nullptr;
    Graph *g = nullptr;
    DrawEnvironment *e = nullptr;
    // Nodes handed out by node(), kept so that several can be held at once.
    std::deque<NodeInfo> found;
    const char *gallery;
    int16_t fontSize;

    explicit ChartPicture(const char *galleryFolder = "gallery", int16_t size = 700)
        : gallery(galleryFolder), fontSize(size) {}

    void SetUp() override {
        ASSERT_EQ(InitHBWLIB(), 0);
        fs::create_directories(kOut / gallery);
        dc = gdi::CreateCompatibleDC(nullptr);
        bmp = gdi::CreateBitmap(W, H, 1, 32, nullptr);
        gdi::SelectObject(dc, bmp);
        gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
        g = AllocGraphPtr();
        FontNameInfo face{};
        std::strcpy(face.faceName, "Liberation Sans");
        face.pitchAndFamily = 0x22;
        AddFontToFontMaster(GetGraphFontMaster(g), &face);
        PostInitLook(g);
        for (int16_t f = 0; f < 13; ++f) GetGraphFontInst(g, f)->size = fontSize;
        int16_t off = 0;
        for (int16_t code : {495, 496, 497}) SetGraphAttr(g, 1, 5, -3, -3, code, &off);
        Box frame = {-13000, 14000, 9000, -13000};
        SetGraphAttr(g, 1, 2, -3, -3, 492, &frame);
        int16_t white[3] = {-1, -1, -1};
        for (int16_t object : {1, 2, 6}) SetGraphAttr(g, 1, object, -3, -3, 464, white);
        e = AllocDrawEnvPtr(dc, PORT_MEMORY);
        Rect dest = {0, 0, W, H};
        DESetDestRect(e, &dest);
        DESetFontMaster(e, GetGraphFontMaster(g));
        DEForceDetNodes(e, 1);
    }
    void TearDown() override {
        FreeDrawEnvPtr(e);
        FreeGraphPtr(g);
        gdi::DeleteDC(dc);
        gdi::DeleteObject(bmp);
        FiniHBWLIB();
    }

    // Rows are series, columns groups; kMissing leaves a cell without a number. Series are labelled
    // with the prefix and their number, groups "Q1", "Q2" ...
    void cells(const std::vector<std::vector<double>> &rows, const std::string &seriesPrefix) {
        DataInfo d{};
        d.cellMode = 1;
        d.seriesCount = int16_t(rows.size());
        d.groupCount = int16_t(rows.empty() ? 0 : rows[0].size());
        SetGraphDataInfo(g, &d);
        for (int16_t s = 0; s < d.seriesCount; ++s) {
            SetGraphSeriesLabel(g, s, (seriesPrefix + std::to_string(s + 1)).c_str());
            for (int16_t gr = 0; gr < d.groupCount; ++gr)
                if (rows[size_t(s)][size_t(gr)] != kMissing) SetGraphRowColData(g, s, gr, rows[size_t(s)][size_t(gr)]);
                else SetGraphRowColString(g, s, gr, "");
        }
        for (int16_t gr = 0; gr < d.groupCount; ++gr) SetGraphGroupsLabel(g, gr, ("Q" + std::to_string(gr + 1)).c_str());
    }
    // A riser-colour table of `bound` entries whose first `painted` take the known colours in turn.
    void riserColours(int16_t bound, int16_t painted) {
        BindColors(g, bound);
        for (int16_t i = 0; i < painted; ++i)
            if (AreaInst *a = GetGraphRiserColor(g, i)) {
                const int *c = kRgb[i % 4];
                a->color.colorIndex = 1;
                a->color.paletteIndex = -1;
                a->color.red = c16(c[0]), a->color.green = c16(c[1]), a->color.blue = c16(c[2]);
                a->pattern = 0;
            }
    }
    // Black riser borders, so that outlines (hollow candles, wicks) show on white.
    void blackBorders(int16_t n) {
        BindBorders(g, n);
        for (int16_t i = 0; i < n; ++i)
            if (LineInst *l = GetQDRBorder(g, i)) l->color = {0, nullptr, -1, 1, 0, 0, 0};
    }
    // Y1 scale from lo to hi (both ends given).
    void scale(double lo, double hi, int16_t code = 93) {
        int16_t w[9] = {1};
        std::memcpy(w + 1, &hi, 8);
        std::memcpy(w + 5, &lo, 8);
        SetBarAttr(g, -3, -3, 9999, code, w);
    }
    // Depth on, at the angle (degrees) and size (percent) given.
    void depth(int16_t angle, int16_t size) {
        int16_t on = 1;
        ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 21, &on), 1);
        ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 18, &angle), 1);
        ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 20, &size), 1);
    }
    // A per-series word: the per-series tables exist once the data has been bound by a drawing.
    void seriesWord(int16_t code, int16_t series, int16_t v) {
        DryRunTheGraph(e, g, 1, 0, 0);
        int16_t indexed[2] = {series, v};
        ASSERT_EQ(SetBarAttr(g, series, -3, 9999, code, code == 96 ? indexed : &v), 1) << code;
    }
    // What a fixture does between DrawBegin and DrawTheGraph (the 2-D charts place their legend).
    virtual void beforeDrawing() {}
    int16_t draw(const std::string &name) {
        gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
        EXPECT_EQ(DrawBegin(e), 0);
        beforeDrawing();
        int16_t st = DrawTheGraph(e, g, 1, 1, 0);
        EXPECT_EQ(DrawEnd(e), 0);
        EXPECT_TRUE(gdi::SaveBitmapPng(bmp, (kOut / gallery / (name + ".png")).c_str()));
        return st;
    }
    // The graph layer's nodes of one object, in drawing order.
    std::vector<NodeInfo> nodes(int16_t object) const {
        std::vector<NodeInfo> out;
        DetNodeRef ref;
        for (int16_t ok = GetDetNode(g, object, -3, -3, 0, &ref); ok && out.size() < 10000;
             ok = GetNextDetNode(g, object, -3, -3, 0, &ref)) {
            if (ref.listIndex != 1) continue;
            NodeInfo i{};
            int16_t kind;
            GetDetNodeInfo(LockDetNodeRef(&ref), &kind, &i.object, &i.series, &i.group, &i.r);
            out.push_back(i);
        }
        return out;
    }
    // The node of one riser or label.
    const NodeInfo *node(int16_t object, int16_t series, int16_t group) {
        for (const NodeInfo &n : nodes(object))
            if (n.series == series && n.group == group) return &found.emplace_back(n);
        return nullptr;
    }
    Box frame() const {
        Box b;
        GetGraphFrameRect(g, &b);
        return b;
    }
    int devX(int v) const {
        Point p = {v, 0};
        vdPoint(e, &p);
        return p.x;
    }
    int devY(int v) const {
        Point p = {0, v};
        vdPoint(e, &p);
        return p.y;
    }
    gdi::COLORREF pixel(int vx, int vy) const { return gdi::GetPixel(dc, devX(vx), devY(vy)); }
    // Pixels of one colour in a device box around a virtual point.
    int colourNear(int vx, int vy, gdi::COLORREF c, int radius = 3) const {
        int n = 0, cx = devX(vx), cy = devY(vy);
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x)
                if (x >= 0 && y >= 0 && x < W && y < H && gdi::GetPixel(dc, x, y) == c) ++n;
        return n;
    }
};

// The curve, pie, radar and polar pictures: series labelled "Series n", as many known colours as
// series or groups, and the nodes handed out forgotten at every drawing.
struct Picture : ChartPicture {
    void data(const std::vector<std::vector<double>> &rows) {
        cells(rows, "Series ");
        int16_t groups = int16_t(rows.empty() ? 0 : rows[0].size());
        colours(std::max<int16_t>(int16_t(rows.size()), groups));
    }
    void colours(int16_t n) {
        n = std::max<int16_t>(n, 4);
        riserColours(n, n);
        blackBorders(int16_t(2 * n));
    }
    void preset(int16_t family, int16_t variant) { ASSERT_EQ(SetGraphPresetType(g, family, variant), 1); }
    int16_t draw(const std::string &name) {
        found.clear();
        return ChartPicture::draw(name);
    }
    // The pre-calculated record of a series of eight groups on the line y = 2x + 1 (3, 5, ..., 17, x the
    // group's place): its count, mean and sample deviation, and the linear fit's slope and intercept.
    void expectEightOnTheLine(int16_t record) {
        double mean, sd, ln[3], lin[3];
        int16_t count;
        ASSERT_EQ(GetPreCalcRecord(g, record, &mean, &sd, &count, ln, lin), 0);
        EXPECT_EQ(count, 8);
        EXPECT_NEAR(mean, 10, 1e-12);
        EXPECT_NEAR(sd, std::sqrt(168.0 / 7.0), 1e-12);
        EXPECT_NEAR(lin[0], 2, 1e-9);
        EXPECT_NEAR(lin[1], 1, 1e-9);
    }
};
}  // namespace charttest
