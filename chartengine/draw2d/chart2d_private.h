// Helpers the two-dimensional drawers share and do not export.
#pragma once

#include "chartengine/hbw2d.h"

namespace hbw {
// Gives the Graph one riser buffer per split axis for one frame call, runs the frame, and frees them.
int16_t drawWithRiserBuffers(DrawEnvironment *e, Graph *g, Access *a, AxisSpace *tmpl, RiserProcTable *t,
                             int16_t orientation);
// Whether any series of the Graph is drawn as another riser kind (the chart then draws in emphasis passes).
bool anyEmphasis(Graph *g);
}  // namespace hbw
