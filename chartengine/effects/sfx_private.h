// What the effect files share inside the engine: the wash entry of a layer and the colour helpers.
#pragma once

#include "chartengine/hbwsfx.h"
#include "engine_private.h"
#include "gdi/gdi.h"

namespace hbw {

// Paints a wash layer into the rectangle (logical units). The clip region confines it: pushed on the
// output context by the dispatch, or, on metafile and printer ports (which keep no clip stack), handed
// here in logical units and intersected with each band.
void washLayer(DrawEnvironment *e, const SFXLayer &layer, const gdi::RECT &r, gdi::HRGN region,
               SFXDrawState *state);

// The effect of a slice's crust (outer) or ring (inner side) of a pie with depth.
int16_t sfxCrustOrRing(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s, const Point *t,
                       int16_t depth, int16_t ring, bool outer, int16_t bXorPass);

// An effect colour's 8-bit components are the high bytes.
inline gdi::COLORREF sfxRGB(const SFXColor &c) { return gdi::RGB(c.red >> 8, c.green >> 8, c.blue >> 8); }

// True on the ports that keep no clip stack, where effects clip by hand.
inline bool clipsByHand(const DrawEnvironment *e) {
    return e->nPortKind == PORT_METAFILE || e->nPortKind == PORT_PRINTER;
}

}  // namespace hbw
