// What the annotation files share among themselves: the live-node registry, the instance copies
// every creator and paste makes, and small geometry rules.
#pragma once

#include "chartengine/hbwanno.h"
#include "chartengine/hbwattr.h"
#include "engine_private.h"

#include <cmath>

namespace hbw::anno {

// Halves go away from zero, as every shape rule of the annotations rounds.
inline int32_t nearest(double v) { return int32_t(std::lround(v)); }
inline int16_t clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

bool isTextKind(int16_t kind);
bool isPointKind(int16_t kind);
bool hasLinePoints(int16_t kind);
// The detective-node object id of a kind's drawn shape, 0 for kinds that draw nothing.
int16_t objectOfKind(int16_t kind);

// Registry of every node made and not yet freed: pointers handed back by hosts or read from
// detective nodes are taken only when they are one of these.
bool known(const Anode *n);
void enroll(const Anode *n);
void dismiss(const Anode *n);
// A private copy of a text handle, always NUL-terminated within its block; null for none, and
// failed set when memory runs out.
MEMHDL copyText(MEMHDL src, bool &failed);
// Releases a node that is on no list: what it owns, its registration and its block.
void dispose(Anode *n);

// Private copies of look instances (each copy owns its own effect record); null when memory runs out.
AreaInst *copyArea(const AreaInst &src);
LineInst *copyLine(const LineInst &src);
FontInst *copyFont(const FontInst &src);
// The Graph's defaults as a new node takes them: line copies get style 0.
AreaInst *defaultArea(Graph *g);
LineInst *defaultLine(Graph *g);
FontInst *defaultFont(Graph *g);

// The height in device units of a paragraph drawn into the rectangle from L to R below T (virtual),
// measured with the font on the environment's port; 0 without a port, a font or a text.
int16_t paragraphHeight(DrawEnvironment *e, FontInst *f, int32_t L, int32_t T, int32_t R, const char *text);

}  // namespace hbw::anno
