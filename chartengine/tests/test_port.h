// A memory bitmap (white at first) with a Graph and a draw environment over it that records
// hit-test nodes into the Graph's graph layer: the port the procedure tests draw on.
#pragma once

#include "chartengine/hbwcore.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwgraph.h"

#include "gdi/gdi.h"

#include <cstring>

namespace {
[[maybe_unused]] ColorInst black() { return {0, nullptr, -1, 1, 0, 0, 0}; }

struct Port {
    int w, h;
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HBITMAP bmp;
    Graph *g = AllocGraphPtr();
    DrawEnvironment *e;
    explicit Port(int16_t kind = PORT_MEMORY, int width = 200, int height = 100)
        : w(width), h(height), bmp(gdi::CreateBitmap(width, height, 1, 32, nullptr)) {
        gdi::SelectObject(dc, bmp);
        clear();
        FontNameInfo face{};
        std::strcpy(face.faceName, "Liberation Sans");
        AddFontToFontMaster(GetGraphFontMaster(g), &face);
        e = AllocDrawEnvPtr(dc, kind);
        Rect dest = {0, 0, w, h};
        DESetDestRect(e, &dest);
        DESetDetList(e, GetGraphDetListSlot(g, 1));
        DESetFontMaster(e, GetGraphFontMaster(g));
    }
    ~Port() {
        FreeDrawEnvPtr(e);
        FreeGraphPtr(g);
        gdi::DeleteDC(dc);
        gdi::DeleteObject(bmp);
    }
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;
    void clear() { gdi::PatBlt(dc, 0, 0, w, h, gdi::WHITENESS); }
    // Pixels that are not white in the box (the whole bitmap without one).
    int ink(int l, int t, int r, int b) const {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                if (gdi::GetPixel(dc, x, y) != gdi::RGB(255, 255, 255)) ++n;
        return n;
    }
    int ink() const { return ink(0, 0, w, h); }
    DetListHandle list() const { return *GetGraphDetListSlot(g, 1); }
    DetNode *node(int16_t obj) const { return MatchDetNode(list(), obj, -3, -3, 0); }
};
}  // namespace
