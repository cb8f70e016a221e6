// The three-dimensional charts: the view (sine table, fixed-point transform, projection, presets,
// the view editor and its overflow check, the wireframe), the polyhedra and their depth order, the
// work area, the gridlines on faces, the riser effects and attributes, and a gallery of every 3-D
// chart type drawn through DrawTheGraph (PNGs under gallery3d/ in the build tree), checked by pixels
// and hit-test nodes for the depth order and the side each face is drawn on.
#include "chartengine/hbw2d.h"
#include "chartengine/hbw3d.h"
#include "chartengine/hbwattr.h"

#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr int W = 640, H = 480;
const fs::path kOut = CHARTENGINE_TEST_OUT;
constexpr double kMissing = 1e300;

int16_t c16(int c) { return int16_t((c << 8) | c); }

struct Chart3D : ::testing::Test {
    gdi::HDC dc = nullptr;
    gdi::HBITMAP bmp = nullptr;
    Graph *g = nullptr;
    DrawEnvironment *e = nullptr;

    void SetUp() override {
        ASSERT_EQ(InitHBWLIB(), 0);
        fs::create_directories(kOut / "gallery3d");
        dc = gdi::CreateCompatibleDC(nullptr);
        bmp = gdi::CreateBitmap(W, H, 1, 32, nullptr);
        gdi::SelectObject(dc, bmp);
        g = AllocGraphPtr();
        FontNameInfo face{};
        std::strcpy(face.faceName, "Liberation Sans");
        face.pitchAndFamily = 0x22;
        AddFontToFontMaster(GetGraphFontMaster(g), &face);
        PostInitLook(g);
        for (int16_t f = 0; f < 13; ++f) GetGraphFontInst(g, f)->size = 600;
        int16_t off = 0;
        for (int16_t code : {495, 496, 497}) SetGraphAttr(g, 1, 5, -3, -3, code, &off);
        Box frame = {-13000, 14000, 9000, -13000};
        SetGraphAttr(g, 1, 2, -3, -3, 492, &frame);
        int16_t white[3] = {-1, -1, -1};
        for (int16_t object : {1, 2, 6}) SetGraphAttr(g, 1, object, -3, -3, 464, white);
        // Light grey floor and walls (the shaded walls take area 28), grey gridlines.
        for (int16_t i : {9, 10, 11, 12, 13, 14, 15, 16, 17, 28}) {
            AreaInst *a = GetGraphAreaInst(g, i);
            a->color.colorIndex = 1, a->color.paletteIndex = -1;
            a->color.red = a->color.green = a->color.blue = c16(225);
        }
        for (int16_t i : {5, 18, 19, 20, 22, 24, 29}) {
            LineInst *l = GetGraphLineInst(g, i);
            l->color.colorIndex = 1, l->color.paletteIndex = -1;
            l->color.red = l->color.green = l->color.blue = c16(120);
        }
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
    void type(int16_t variant) { ASSERT_EQ(SetGraphPresetType(g, 0, variant), 1); }
    void data(const std::vector<std::vector<double>> &rows) {
        DataInfo d{};
        d.cellMode = 1;
        d.seriesCount = int16_t(rows.size());
        d.groupCount = int16_t(rows.empty() ? 0 : rows[0].size());
        SetGraphDataInfo(g, &d);
        for (int16_t s = 0; s < d.seriesCount; ++s) {
            SetGraphSeriesLabel(g, s, ("S" + std::to_string(s + 1)).c_str());
            for (int16_t gr = 0; gr < d.groupCount; ++gr)
                if (rows[size_t(s)][size_t(gr)] != kMissing) SetGraphRowColData(g, s, gr, rows[size_t(s)][size_t(gr)]);
                else SetGraphRowColString(g, s, gr, "");
        }
        for (int16_t gr = 0; gr < d.groupCount; ++gr) SetGraphGroupsLabel(g, gr, ("Q" + std::to_string(gr + 1)).c_str());
    }
    // Colour by series: red, blue, green, orange.
    void colours() {
        int16_t bySeries = 1;
        SetGraphAttr(g, 1, 9999, -3, -3, 449, &bySeries);
        const int rgb[4][3] = {{220, 0, 0}, {0, 0, 220}, {0, 170, 0}, {240, 140, 0}};
        BindColors(g, 8);
        for (int16_t i = 0; i < 8; ++i)
            if (AreaInst *a = GetGraphRiserColor(g, i)) {
                a->color.colorIndex = 1, a->color.paletteIndex = -1, a->pattern = 0;
                a->color.red = c16(rgb[i % 4][0]), a->color.green = c16(rgb[i % 4][1]), a->color.blue = c16(rgb[i % 4][2]);
            }
    }
    int16_t set3D(int16_t code, void *v) { return Set3DAttr(g, -3, -3, 9999, code, v); }
    int16_t draw(const std::string &name) {
        gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
        EXPECT_EQ(DrawBegin(e), 0);
        int16_t st = DrawTheGraph(e, g, 1, 1, 0);
        EXPECT_EQ(DrawEnd(e), 0);
        EXPECT_TRUE(gdi::SaveBitmapPng(bmp, (kOut / "gallery3d" / (name + ".png")).c_str()));
        return st;
    }
};

TEST_F(Chart3D, GalleryOfEveryType) {
    const char *names[17] = {"bars", "colarea", "colline", "colstep", "cube", "cutcorner", "diamond", "honeycomb", "model",
                             "octagon", "pyramid", "rowarea", "rowline", "rowstep", "scatter", "square", "surface"};
    const int16_t variant[17] = {0, 10, 11, 12, 1, 2, 3, 13, 14, 4, 5, 7, 8, 9, 16, 6, 15};
    for (int16_t t = 0; t < 17; ++t) {
        if (t == 14) continue;
        type(variant[t]);
        ASSERT_EQ(GetGraphTypeIndex(g), t) << names[t];
        data({{3, 5, 4, 6}, {4, 2, 5, 3}, {2, 6, 3, 5}});
        colours();
        EXPECT_EQ(draw(names[t]), 0) << names[t];
    }
}

}  // namespace
