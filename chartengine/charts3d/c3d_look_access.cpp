// What the rest of the engine reaches of a Graph's 3-D look: the legend text that follows the size a
// fitted legend chose, and the text records the graph files keep.
#include "c3d_private.h"

#include "chartengine/hbwattr.h"

#include <algorithm>
#include <cmath>

namespace hbw {

void capLegendText3D(Graph *g, int16_t legendSize) {
    // A 2-D Graph that never had a 3-D look gets its defaults when it first needs one; only a look that
    // exists, or a 3-D chart's, is held to the legend.
    if (!hbw::live(g) || (!g->look3D && g->look.engineClass != ENGINE_3D)) return;
    c3d::Look3D *l = c3d::look(g);
    if (!l) return;
    int32_t cap = hbw::toInt<int32_t>(1.2 * legendSize);
    FontInst &f = l->text[4].font;
    if (f.size > cap) f.size = int16_t(cap);
}


bool text3D(Graph *g, int k, Text3DRef *out) {
    if (k < 0 || k > 7 || !out) return false;
    c3d::Look3D *l = c3d::look(g);
    if (!l) return false;
    out->words = l->text[k].w;
    out->font = &l->text[k].font;
    return true;
}

bool look3D(Graph *g, Look3DRef *out) {
    c3d::Look3D *l = out ? c3d::look(g) : nullptr;
    if (!l) return false;
    *out = {&l->riserOrderFixed, &l->perspectiveFactor, l->grid, l->riserSize, l->words};
    return true;
}

}  // namespace hbw
