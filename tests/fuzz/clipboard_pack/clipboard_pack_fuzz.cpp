// Any bytes as an annotation clipboard pack pasted into a Graph: the reader stays within the pack
// and its counts, a refused pack adds nothing, and whatever it accepts is drawn, packed again,
// pasted again whole and removed.
#include "chartengine/hbwantools.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwcore.h"

#include "gdi/gdi.h"

#include <cstdlib>
#include <cstring>

namespace {
struct Port {
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HBITMAP bmp = gdi::CreateBitmap(120, 90, 1, 32, nullptr);
    Graph *g;
    DrawEnvironment *e;
    SelList *l = Select_AllocList();
    Port() {
        InitHBWLIB();
        gdi::SelectObject(dc, bmp);
        g = AllocGraphPtr();
        FontNameInfo face{};
        std::strcpy(face.faceName, "Liberation Sans");
        AddFontToFontMaster(GetGraphFontMaster(g), &face);
        PostInitLook(g);
        e = AllocDrawEnvPtr(dc, PORT_MEMORY);
        Rect dest = {0, 0, 120, 90};
        DESetDestRect(e, &dest);
        DESetFontMaster(e, GetGraphFontMaster(g));
    }
};

int16_t count(Graph *g) {
    int16_t n = 0;
    for (Anode *a = NextAnnotation(g, nullptr); a; a = NextAnnotation(g, a)) ++n;
    return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Port p;
    if (size < 1) return 0;
    // The first byte chooses the placement; the rest is the pack.
    int16_t placement = int16_t(data[0] % 3);
    int16_t st = UnpackAnodesFromBytes(p.e, p.g, p.l, data + 1, uint32_t(size - 1), placement);
    if (st != 0) {
        if (count(p.g) != 0) std::abort();  // a refused pack adds nothing
        return 0;
    }
    int16_t made = count(p.g);
    if (made == 0 || made != Select_GetListInfo(p.l, 0)) std::abort();
    if (DrawBegin(p.e) == 0) {
        DrawTheGraph(p.e, p.g, 0, 0, 1);
        DrawAllAnodes(p.e, p.g);
        DrawEnd(p.e);
    }
    // What the engine packs it always takes back, whole.
    void *again = PackSelectedAnodes(p.g, p.l, 0);
    if (!again) std::abort();
    if (UnpackAndSelectAnodes(p.e, p.g, p.l, again, 0) != 1 || count(p.g) != 2 * made) std::abort();
    _FreePtr(again, __FILE__, __LINE__);
    Select_ClearList(p.l);
    Remove(p.g, nullptr, 1);
    return 0;
}
