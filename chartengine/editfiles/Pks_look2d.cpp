// The two-dimensional look in the typed-stream graph file: the words between the axis records and
// the look's tables (pie, pictograph, depth, bubble, stock and the host's own values), moved between
// the Graph and the look section's image. A word the engine does not name stays in the image as it
// was read. A value read is taken as its attribute code would take it: one the code refuses becomes
// the default, one the code reduces is reduced.
#include "pks_records.h"
#include "pks_tables.h"
#include "data_private.h"

#include <cstddef>
#include <cstring>

namespace {

using hbw::get;
using hbw::put;

// Where the 2-D look lies in the look section, after the axis records (check point 202) up to check
// point 204's last group. Code numbers are those of the 2-D attributes (the pie codes 191-212 too).
//   L38[0-9]   the ten host values 152-155 and 158-163, in code order; L38[10] (kept as read)
//   L39-L41    (kept as read)
//   L42[0-24]  the pie: title fit (191), depth x10 (192), label and total formats (196, 197), hole
//              (198), title box (199), frame margins (200), columns (201), rotation (202), title and
//              total shown (205, 206), tilt (210), kept round (211), clockwise (212), the layout flag
//              and margin box of the defaults; L42[25-30] (kept as read)
//   L43        the bar extents of a draw (never stored)
//   L44        the pie-bar mode, its colour offset and one word (never stored)
//   L45        pictographBars (150)
//   L46        the two Gantt settings, which the Gantt drawer takes from the label and value items
//              (225, 226; written here, read from L63), depthMode (21)
//   L47        the depth offsets (never stored; worked out from 18 and 20 when drawn)
//   L48[0-2]   depth angle (18), depth size (20), divider line of bipolar charts shown (114);
//              L48[3] (kept as read), L48[4] a 3-D word (see the 3-D look's table)
//   L49        (kept as read)
//   L50        bubbles: a spare word, minimum size, maximum size, quadrants shown
//   L51        the bubble quadrants: row count (240), column count (241), row and column position in
//              percent (242, 243)
//   L60, L61   (kept as read)
//   L62, L63   the stock settings 220-226: stem width, tick thickness, tick length, open shown, close
//              shown, label item, value item
//   L64        (kept as read)
//   L116[11]   the data labels' autofit (2, also 257 of the 3-D look): the colour-ramp group's last word,
//              which travels with its group
constexpr int16_t kHostCodes[10] = {152, 153, 154, 155, 158, 159, 160, 161, 162, 163};
constexpr int kPieWords = 25;
static_assert(offsetof(hbw::PieSettings, spare) == kPieWords * sizeof(int16_t), "the pie's named words come first");

// Items present only from a control version on.
constexpr uint32_t kFromV5 = 5, kFromV7 = 7;

uint8_t *item(uint8_t *img, int n) { return hbw::pksLookItem(img, n); }
int16_t word(uint8_t *img, int n, int k) { return get<int16_t>(item(img, n) + 2 * k); }
void setWord(uint8_t *img, int n, int k, int16_t v) { put<int16_t>(item(img, n) + 2 * k, v); }

// The depth group of L48, in the order it lies.
int16_t *depthWords(Graph *g, int k) {
    int16_t *w[3] = {&hbw::depthAngle(g), &hbw::depthPercent(g), &g->plain2D[114]};
    return w[k];
}

// The pie settings as the pie codes would have stored them.
void checkPie(hbw::PieSettings &p) {
    // 192 keeps ten times a size from 0 to 3276; 198 and 201 refuse what is negative; 210 refuses a
    // tilt outside 0-89; 202 brings an angle into 0-359.
    if (p.depth < 0 || p.depth > 32760) p.depth = 200;
    if (p.holeSize < 0) p.holeSize = 25;
    if (p.columns < 0) p.columns = 0;
    if (p.tilt < 0 || p.tilt > 89) p.tilt = 0;
    p.rotation = int16_t(((p.rotation % 360) + 360) % 360);
}

// 240 and 241 keep only counts above 0, 242 and 243 only percentages up to 100.
int16_t quadrantWord(int k, int16_t v) {
    bool ok = k < 2 ? v > 0 : v >= 0 && v <= 100;
    return ok ? v : 0;
}

}  // namespace

namespace hbw {

void look2DOut(Graph *g, uint8_t *img) {
    LObj &L = g->look;
    for (int k = 0; k < 10; ++k) setWord(img, 38, k, g->plain2D[kHostCodes[k]]);
    std::memcpy(item(img, 42), &L.pie, kPieWords * sizeof(int16_t));
    setWord(img, 45, 0, L.pictographBars);
    setWord(img, 46, 0, L.stock[5]);
    setWord(img, 46, 1, L.stock[6]);
    setWord(img, 46, 2, L.depthMode);
    for (int k = 0; k < 3; ++k) setWord(img, 48, k, *depthWords(g, k));
    std::memcpy(item(img, 50), L.bubble, sizeof L.bubble);
    for (int k = 0; k < 4; ++k) setWord(img, 51, k, g->plain2D[240 + k]);
    std::memcpy(item(img, 62), L.stock, 5 * sizeof(int16_t));
    std::memcpy(item(img, 63), L.stock + 5, 2 * sizeof(int16_t));
}

void look2DIn(Graph *g, uint8_t *img, uint32_t version) {
    LObj &L = g->look;
    for (int k = 0; k < 10; ++k) g->plain2D[kHostCodes[k]] = word(img, 38, k);
    std::memcpy(&L.pie, item(img, 42), kPieWords * sizeof(int16_t));
    checkPie(L.pie);
    L.pictographBars = word(img, 45, 0);
    std::memcpy(L.stock, item(img, 62), 5 * sizeof(int16_t));
    std::memcpy(L.stock + 5, item(img, 63), 2 * sizeof(int16_t));
    // A file older than an item leaves the Graph's own value, as the stream leaves the field.
    if (version >= kFromV5) {
        L.depthMode = word(img, 46, 2);
        for (int k = 0; k < 3; ++k) *depthWords(g, k) = word(img, 48, k);
        std::memcpy(L.bubble, item(img, 50), sizeof L.bubble);
    }
    if (version >= kFromV7)
        for (int k = 0; k < 4; ++k) g->plain2D[240 + k] = quadrantWord(k, word(img, 51, k));
}

}  // namespace hbw
