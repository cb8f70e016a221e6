// A 640 x 480 memory bitmap with a Graph drawn through DrawTheGraph, for the curve, pie, radar and
// polar pictures: known series colours, hit-test nodes forced, pictures kept under gallery/.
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

namespace curvetest {
namespace fs = std::filesystem;
constexpr int W = 640, H = 480;
constexpr double kMissing = 1e300;  // a cell left empty
const int kRgb[4][3] = {{220, 0, 0}, {0, 0, 220}, {0, 170, 0}, {240, 140, 0}};

// Widens an 8-bit channel to 16 bits by repeating the byte, so 0 stays 0 and 255 sets all the
// bits. For example 220 (0xDC) becomes 0xDCDC, stored as -8996 in the signed word.
inline int16_t c16(int c) { return int16_t((c << 8) | c); }

struct NodeInfo {
    int16_t object, series, group;
    Rect r;
};

struct Picture : ::testing::Test {
    gdi::HDC dc = nullptr;
    gdi::HBITMAP bmp = nullptr;
    Graph *g = nullptr;
    DrawEnvironment *e = nullptr;
    // A deque because node() hands out pointers to its elements: appending at the end never moves
    // the earlier ones, as a vector could. draw() empties it, so such a pointer must not be used
    // after the next picture.
    std::deque<NodeInfo> found;

    void SetUp() override {
        ASSERT_EQ(InitHBWLIB(), 0);
        fs::create_directories(fs::path(CHARTENGINE_TEST_OUT) / "gallery");
        dc = gdi::CreateCompatibleDC(nullptr);
        bmp = gdi::CreateBitmap(W, H, 1, 32, nullptr);
        gdi::SelectObject(dc, bmp);
        g = AllocGraphPtr();
        FontNameInfo face{};
        std::strcpy(face.faceName, "Liberation Sans");
        face.pitchAndFamily = 0x22;
        AddFontToFontMaster(GetGraphFontMaster(g), &face);
        PostInitLook(g);
        for (int16_t f = 0; f < 13; ++f) GetGraphFontInst(g, f)->size = 700;
        int16_t off = 0;
        for (int16_t code : {495, 496, 497}) SetGraphAttr(g, 1, 5, -3, -3, code, &off);
        Box frame = {-13000, 14000, 9000, -13000};
        SetGraphAttr(g, 1, 2, -3, -3, 492, &frame);
        // As a 16-bit pattern -1 is 0xFFFF, the highest value of a colour channel.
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
        // The context goes before the bitmap because the bitmap is still selected into it, and GDI
        // does not delete a selected bitmap.
        gdi::DeleteDC(dc);
        gdi::DeleteObject(bmp);
        FiniHBWLIB();
    }
    // The first row sets the group count, so later rows must be at least that long. A cell exactly
    // equal to kMissing is written as an empty string instead of a number. Colours are set last,
    // for whichever count is larger, series or groups.
    void data(const std::vector<std::vector<double>> &rows) {
        DataInfo d{};
        d.cellMode = 1;
        d.seriesCount = int16_t(rows.size());
        d.groupCount = int16_t(rows.empty() ? 0 : rows[0].size());
        SetGraphDataInfo(g, &d);
        for (int16_t s = 0; s < d.seriesCount; ++s) {
            SetGraphSeriesLabel(g, s, ("Series " + std::to_string(s + 1)).c_str());
            for (int16_t gr = 0; gr < d.groupCount; ++gr)
                if (rows[size_t(s)][size_t(gr)] != kMissing) SetGraphRowColData(g, s, gr, rows[size_t(s)][size_t(gr)]);
                else SetGraphRowColString(g, s, gr, "");
        }
        for (int16_t gr = 0; gr < d.groupCount; ++gr) SetGraphGroupsLabel(g, gr, ("Q" + std::to_string(gr + 1)).c_str());
        colours(std::max<int16_t>(d.seriesCount, d.groupCount));
    }
    // Binds at least four entries and repeats the four known colours, so entry 4 is red again like
    // entry 0. Tables are bound before their entries are fetched, and an entry that comes back
    // null is skipped.
    void colours(int16_t n) {
        n = std::max<int16_t>(n, 4);
        BindColors(g, n);
        for (int16_t i = 0; i < n; ++i)
            if (AreaInst *a = GetGraphRiserColor(g, i)) {
                const int *c = kRgb[i % 4];
                a->color.colorIndex = 1;
                a->color.paletteIndex = -1;
                a->color.red = c16(c[0]), a->color.green = c16(c[1]), a->color.blue = c16(c[2]);
                a->pattern = 0;
            }
        BindBorders(g, int16_t(2 * n));
        for (int16_t i = 0; i < 2 * n; ++i)
            if (LineInst *l = GetQDRBorder(g, i)) l->color = {0, nullptr, -1, 1, 0, 0, 0};
    }
    void preset(int16_t family, int16_t variant) { ASSERT_EQ(SetGraphPresetType(g, family, variant), 1); }
    // Packs nine 16-bit words: a leading 1, then the upper limit in words 1 to 4 and the lower in
    // words 5 to 8. The doubles start at an odd word, so they are copied bytewise rather than
    // stored through a double pointer.
    void scale(double lo, double hi, int16_t code = 93) {
        int16_t w[9] = {1};
        std::memcpy(w + 1, &hi, 8);
        std::memcpy(w + 5, &lo, 8);
        SetBarAttr(g, -3, -3, 9999, code, w);
    }
    // A per-series word, once a dry run has bound the per-series tables.
    void seriesWord(int16_t code, int16_t series, int16_t v) {
        DryRunTheGraph(e, g, 1, 0, 0);
        ASSERT_EQ(SetBarAttr(g, series, -3, 9999, code, &v), 1) << code;
    }
    // Returns the status of DrawTheGraph unchecked, so a test can also expect a refusal; the PNG
    // is written either way. The bitmap is whitened first so that no pixels of an earlier picture
    // remain to be counted.
    int16_t draw(const std::string &name) {
        found.clear();
        gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
        EXPECT_EQ(DrawBegin(e), 0);
        int16_t st = DrawTheGraph(e, g, 1, 1, 0);
        EXPECT_EQ(DrawEnd(e), 0);
        EXPECT_TRUE(gdi::SaveBitmapPng(bmp, (fs::path(CHARTENGINE_TEST_OUT) / "gallery" / (name + ".png")).c_str()));
        return st;
    }
    // Walks the engine's nodes from the last drawing and copies out those with list index 1. The
    // cap of 10000 counts kept nodes only.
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
    // Gives the first match in walk order, or null if there is none. The match is copied into
    // found because the vector being searched dies with the loop.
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
    // Only x of the converted point is used; the 0 passed for y is a placeholder.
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

// The tolerance is inclusive, and a NaN on either side gives false.
inline bool near(double a, double b, double tol) { return std::fabs(a - b) <= tol; }
}  // namespace curvetest
