// Any bytes as a 3-D view record a host hands over, followed by view-editor steps: a record the engine
// accepts reads back byte for byte, and a 3-D chart drawn in it, after each edit, stays within the
// arithmetic and the picture (the sanitizers watch every step).
#include "chartengine/hbw2d.h"
#include "chartengine/hbw3d.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwcore.h"

#include "gdi/gdi.h"

#include <cstdlib>
#include <cstring>

namespace {
struct Scene {
    gdi::HDC dc = nullptr;
    gdi::HBITMAP bmp = nullptr;
    Graph *g = nullptr;
    DrawEnvironment *e = nullptr;
    Scene() {
        if (InitHBWLIB()) std::abort();
        dc = gdi::CreateCompatibleDC(nullptr);
        bmp = gdi::CreateBitmap(64, 48, 1, 32, nullptr);
        gdi::SelectObject(dc, bmp);
        g = AllocGraphPtr();
        SetGraphPresetType(g, 0, 0);
        DataInfo d{};
        d.cellMode = 1;
        d.seriesCount = 2;
        d.groupCount = 2;
        SetGraphDataInfo(g, &d);
        const double v[2][2] = {{3, -2}, {5, 1}};
        for (int16_t s = 0; s < 2; ++s)
            for (int16_t gr = 0; gr < 2; ++gr) SetGraphRowColData(g, s, gr, v[s][gr]);
        e = AllocDrawEnvPtr(dc, PORT_MEMORY);
        Rect dest = {0, 0, 64, 48};
        DESetDestRect(e, &dest);
    }
    ~Scene() {
        FreeDrawEnvPtr(e);
        FreeGraphPtr(g);
        gdi::DeleteDC(dc);
        gdi::DeleteObject(bmp);
        FiniHBWLIB();
    }
    void draw() {
        DrawBegin(e);
        DrawTheGraph(e, g, 1, 0, 0);
        DrawEnd(e);
        Rect r;
        GetWireFrameBounds(g, &r);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < sizeof(View3DRecord)) return 0;
    Scene s;
    View3DRecord r;
    std::memcpy(r.bytes, data, sizeof r.bytes);
    if (RestoreMatrix(s.g, &r) == 0) {
        View3DRecord back;
        SaveMatrix(s.g, &back);
        if (std::memcmp(back.bytes, r.bytes, sizeof r.bytes) != 0) std::abort();
        if (!CheckWireframe(s.g)) std::abort();
    }
    int16_t fit = data[0] & 1;
    Set3DAttr(s.g, -3, -3, 9999, 256, &fit);
    s.draw();
    // The rest: view-editor steps {operation, amount} on the accepted (or the default) view.
    for (size_t i = sizeof r.bytes; i + 3 <= size && i < sizeof r.bytes + 3 * 16; i += 3) {
        int16_t amount = int16_t(data[i + 1] | data[i + 2] << 8);
        if (Customize3DView(s.g, int16_t(data[i] % 40), amount) && !CheckWireframe(s.g)) std::abort();
        s.draw();
    }
    return 0;
}
