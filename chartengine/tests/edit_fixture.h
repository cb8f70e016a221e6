// A bar chart (two series of three groups, titled) drawn into a 400 x 300 memory bitmap with its
// hit-test lists, annotations included: what the selection, layout and annotation-tool tests edit.
#pragma once

#include "chartengine/hbwantools.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwselect.h"

#include "chart_data.h"
#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace hbwtest {

inline bool operator==(const Rect &a, const Rect &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// One chart on its own bitmap.
struct ChartPort {
    gdi::HDC dc = nullptr;
    gdi::HBITMAP bmp = nullptr;
    Graph *g = nullptr;
    DrawEnvironment *e = nullptr;

    void open(int16_t series) {
        dc = gdi::CreateCompatibleDC(nullptr);
        bmp = gdi::CreateBitmap(400, 300, 1, 32, nullptr);
        gdi::SelectObject(dc, bmp);
        g = AllocGraphPtr();
        FontNameInfo face{};
        std::strcpy(face.faceName, "Liberation Sans");
        AddFontToFontMaster(GetGraphFontMaster(g), &face);
        PostInitLook(g);
        SetGraphTitle(g, "Title");
        fillCells(g, series, 3, [](int16_t s, int16_t gr) { return 1 + s + gr; });
        e = AllocDrawEnvPtr(dc, PORT_MEMORY);
        Rect dest = {0, 0, 400, 300};
        DESetDestRect(e, &dest);
        DESetFontMaster(e, GetGraphFontMaster(g));
        DEForceDetNodes(e, 1);
    }
    void close() {
        FreeDrawEnvPtr(e);
        FreeGraphPtr(g);
        gdi::DeleteDC(dc);
        gdi::DeleteObject(bmp);
    }
    // The chart, then its annotations from the back to the front, each recording its hit-test nodes.
    void redraw() {
        gdi::PatBlt(dc, 0, 0, 400, 300, gdi::WHITENESS);
        ASSERT_EQ(DrawBegin(e), 0);
        DrawTheGraph(e, g, 1, 1, 1);
        ASSERT_EQ(DrawAllAnodes(e, g), 0);
        ASSERT_EQ(DrawEnd(e), 0);
    }
    std::vector<uint32_t> pixels() const {
        std::vector<uint32_t> px;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) px.push_back(gdi::GetPixel(dc, x, y));
        return px;
    }
};

struct EditChart : ::testing::Test, ChartPort {
    void SetUp() override {
        ASSERT_EQ(InitHBWLIB(), 0);
        open(2);
        redraw();
    }
    void TearDown() override {
        close();
        FiniHBWLIB();
    }
    DetNodeRef ref(int16_t object, int16_t series = -3, int16_t group = -3) {
        DetNodeRef r{};
        EXPECT_EQ(GetDetNode(g, object, series, group, 0, &r), 1) << "object " << object;
        return r;
    }
    Rect nodeBounds(const DetNodeRef &r) {
        Rect b{};
        GetDetNodeInfo(LockDetNodeRef(&r), nullptr, nullptr, nullptr, nullptr, &b);
        return b;
    }
};

}  // namespace hbwtest
