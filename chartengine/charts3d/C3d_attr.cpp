// The 3-D look of a Graph and its attribute handlers: the Graph-wide settings of a 3-D chart, the
// properties of the 3-D object a selection names (text records, per-series words, riser types), the
// riser effect list (glow, transparency, suppression of risers, series or groups) and the tables that
// give each 3-D object its area and line looks.
#include "c3d_private.h"

#include "chartengine/hbwattr.h"
#include "data_private.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Code 339 reads and writes this without regard to the Graph, so RestoreVisualizeGraph on one
// Graph resets it for all.
int16_t g_attr339 = 0;  // process-wide, as hosts expect

// The scale requests and axis records of the x, value and z axes of a 3-D chart.
const int kReq3D[3] = {hbw::REQ_X, hbw::REQ_Y1, hbw::REQ_Z};
// Runs parallel to kReq3D. The index is the offset within the code triples 262-264, 302-304 and
// 305-307, so both arrays must keep the order x, value, z.
const int kAxis3D[3] = {hbw::AXIS_X, hbw::AXIS_Y1, hbw::AXIS_Z};

// An entry of -1 means the object has no such look; GetObjAreaAttr and GetObjLineAttr hand it on
// as it is.
struct ObjAttr {
    int16_t area, line;
};
// Area and line instance numbers of the 3-D objects 512-567.
const ObjAttr kObjAttr[56] = {
    {-1, -1}, {-1, -1}, {18, 15}, {-1, -1}, {-1, -1}, {19, 15}, {-1, -1}, {30, 15},  // 512-519
    {-1, 16}, {9, 29},   {10, 29}, {11, 29}, {-1, 22}, {-1, 5},  {-1, 24}, {-1, 17},  // 520-527
    {12, 29}, {13, 29},  {14, 29}, {-1, -1}, {-1, -1}, {20, 15}, {-1, -1}, {-1, -1},  // 528-535
    {21, 15}, {15, 29},  {16, 29}, {17, 29}, {-1, 17}, {-1, 17}, {-1, 17}, {-1, 17},  // 536-543
    {-1, 17}, {-1, 17},  {-1, 17}, {-1, 17}, {-1, 17}, {-1, 18}, {-1, 19}, {-1, 20},  // 544-551
    {-1, -1}, {-1, -1},  {24, 15}, {-1, -1}, {-1, -1}, {25, 15}, {-1, -1}, {-1, -1},  // 552-559
    {26, 15}, {-1, -1},  {-1, -1}, {27, 15}, {-1, 34}, {-1, 36}, {-1, 37}, {-1, 38},  // 560-567
};

// Codes whose field the 2-D handler keeps under its own number.
int16_t sharedWith2D(int16_t code) {
    // No 2-D number here is 0, so 0 is free to mean that the code is not shared.
    switch (code) {
    case 257: return 2;
    case 258: return 3;
    case 266: return 16;
    case 273: return 33;
    case 274: return 34;
    case 275: return 36;
    case 282: return 46;
    case 283: return 47;
    case 292: return 61;
    case 295: return 73;
    case 296: return 74;
    case 297: return 75;
    case 299: return 89;
    case 300: return 90;
    case 320: return 113;
    case 328: return 116;
    case 331: return 141;
    case 335: return 149;
    default: return 0;
    }
}

// Codes that are a single word of the 3-D look, stored at the place c3d::word gives them, with no
// check of the value.
bool plainWord(int16_t code) {
    switch (code) {
    case 256: case 260: case 261: case 291: case 293: case 298: case 301:
    case 308: case 309: case 310: case 311: case 313: case 314: case 315: case 316: case 327:
    case 329: case 330: case 334:
        return true;
    default: return false;
    }
}

// A code's place in the array is the index of the text record it shows or hides, the same index
// TextRecordOf gives for an object. Code 321 is third and so belongs to record 2; reordering the
// array would switch the wrong texts.
int shownRecord(int16_t code) {
    const int16_t codes[8] = {325, 318, 321, 323, 326, 319, 322, 324};
    for (int i = 0; i < 8; ++i)
        if (codes[i] == code) return i;
    return -1;
}

// The table is made when the first entry is needed, so a Graph without effects has none. Null
// means the allocation failed.
VTAB *list(Graph *g) {
    if (!g->visualize) g->visualize = xVTAB_AllocTable(sizeof(VisualizeRec), 8, 8, __FILE__, __LINE__);
    return g->visualize;
}

// Any effect other than 4 and 2 counts as transparency, bit 1.
uint8_t bitOf(int16_t effect) { return effect == 4 ? 4 : effect == 2 ? 2 : 1; }

// Adds, changes or removes one effect of a riser, series or group. One entry holds all three
// effects as bits. Every path answers -1, so the answer does not tell whether something changed.
int16_t setEffect(Graph *g, VisualizeRequest *r, uint8_t bit) {
    if (!hbw::live(g) || !r) return -1;
    if (r->type < 0 || r->type > 3) return -1;  // not a kind of entry: nothing changes
    VisualizeRec *e = GetRiserVisualizeData(g, r->series, r->group, r->type);
    if (e) {
        if (r->remove) {
            // An entry goes only with its last effect. Bits 5 without 4 leave 1, and the entry
            // stays; taking 1 away as well gives 0 and deletes it. The entry pointer must not be
            // used after that.
            e->bits = uint8_t(e->bits & ~bit);
            if (!e->bits) KillRiserVisualizeData(g, e);
            return -1;
        }
        e->bits = uint8_t(e->bits | bit);
    } else {
        // Nothing applies, so there is nothing to remove, and no entry is made for a removal.
        if (r->remove) return -1;
        VTAB *t = list(g);
        if (!t) return -1;
        e = static_cast<VisualizeRec *>(VTAB_AppendEntries(&g->visualize, 1));
        if (!e) return -1;
        *e = {-1, 0, -1, 0, 0, 0, 100, 100, 0, {0, 0, 0, -1, 0}, 65535, 65535, 65535};
        e->series = r->series;
        e->group = r->group;
        // "Whatever applies" finds nothing here: the request then names the one riser, so that
        // the entry made is one a later lookup can find and remove.
        e->wholeSeries = r->type == 1;
        e->wholeGroup = r->type == 2;
        e->bits = bit;
    }
    // Only the values of the requested effect are written; those of the entry's other effects stay
    // as they are.
    if (bit == 1) e->transPercent = r->percent;
    else if (bit == 2) e->suppressPercent = r->percent;
    else {
        e->glowPercent = r->percent;
        e->glowRed = r->red, e->glowGreen = r->green, e->glowBlue = r->blue;
    }
    return -1;
}

int16_t &recordWord(c3d::Look3D *l, int k, int w) { return l->text[k].w[w]; }

// Object-dependent codes. Answers 0 when the code is not one of them.
int16_t objectAttr(Graph *g, c3d::Look3D *l, int16_t series, int16_t group, int16_t object, int16_t code, void *value,
                   bool set) {
    // Answering 0 passes the code on to graphAttr, where it may still be known.
    if (object < 0) return 0;  // asked without a selection
    auto *w = static_cast<int16_t *>(value);
    int k = TextRecordOf(object);
    // Reads or writes one word of the object's text record. An object without a record leaves the
    // value untouched and still answers nonzero, so the code is not offered to graphAttr.
    auto textWord = [&](int word) -> int16_t {
        if (k < 0) return code == 259 ? int16_t(-1) : int16_t(1);
        if (set) {
            recordWord(l, k, word) = *w;
            AddUpdate(g);
        } else {
            *w = recordWord(l, k, word);
        }
        return 1;
    };
    // The host passes a double, but the record keeps a 16-bit word, so reading back gives a whole
    // number. Infinity and NaN are stored as 0. The bytes are copied because the host's pointer
    // need not be aligned for a double.
    auto textDouble = [&](int word) -> int16_t {
        if (k < 0) return 1;
        double d;
        if (set) {
            std::memcpy(&d, value, 8);
            recordWord(l, k, word) = hbw::toInt<int16_t>(std::isfinite(d) ? d : 0.0);
            AddUpdate(g);
        } else {
            d = recordWord(l, k, word);
            std::memcpy(value, &d, 8);
        }
        return 1;
    };
    switch (code) {
    case 259: return textWord(c3d::TR_AUTOSIZE);
    case 267: return textWord(c3d::TR_UNIFORM);
    case 268: return textWord(c3d::TR_W9);
    case 269: return textDouble(c3d::TR_PCT2);
    case 270: return textWord(c3d::TR_GAP);
    case 271: return textWord(c3d::TR_PCT0);
    case 272: return textDouble(c3d::TR_PCT1);
    case 284:
        if (k < 0) return 1;
        if (set) l->text[k].font.justify = *w, AddUpdate(g);
        else *w = l->text[k].font.justify;
        return 1;
    // Read only: an attempt to set it answers 1 and changes nothing.
    case 333:
        if (k >= 0 && !set) *w = recordWord(l, k, c3d::TR_W11);
        return 1;
    // The first word names the series and the second carries the value. When setting, -11 means
    // all series; -10 means the selected one. An index out of range or a series without a look
    // answers 17.
    case 281: {
        int16_t s = w[0];
        int32_t n = GetGraphTableCount(g, 5);
        auto at = [&](int16_t i) -> int16_t * {
            SeriesLook *sl = GetGraphSeriesLook(g, i);
            // The field is reached by position, 19 words or 38 bytes into the series look, so
            // changing that structure's layout means changing this offset.
            return sl ? reinterpret_cast<int16_t *>(sl) + 19 : nullptr;
        };
        if (s == -11 && set) {
            for (int16_t i = 0; i < n; ++i)
                if (int16_t *p = at(i)) *p = w[1];
            return 1;
        }
        if (s == -10) s = series;
        if (s < 0 || s >= n) return 17;
        int16_t *p = at(s);
        if (!p) return 17;
        if (set) *p = w[1];
        else w[1] = *p;
        return 1;
    }
    case 312: {
        int16_t mode = g->look.attr276;
        // In mode 2, set by code 276, the graph type goes with the group, otherwise with the
        // series.
        int16_t i = mode == 2 ? group : series;
        // Refused only when the index is past both last values, or while lastSeries is still -1.
        // Index 5 passes with last series 3 and last group 7.
        if (i < 0 || (i > l->lastSeries && i > l->lastGroups) || l->lastSeries < 0) return 0;
        SeriesLook *sl = GetGraphSeriesLook(g, i);
        if (!sl) return 0;
        if (set) {
            if (w[1] < 0 || w[1] > 16) return HBW_BADARG;
            sl->seriesGraphType = w[1];
        } else {
            w[1] = sl->seriesGraphType;
        }
        return 1;
    }
    case 290:
    case 332:
        // Without a selected series there is nothing to ask the 2-D handler; the code counts as
        // handled and the value stays untouched.
        if (series < 0) return 1;
        return set ? SetBarAttr(g, series, group, 9999, code == 290 ? 60 : 147, value)
                   : GetBarAttr(g, series, group, 9999, code == 290 ? 60 : 147, value);
    case 474: {
        if (object != 520 && object != 8) return 0;
        // The series' own colour is used only when the colour mode is on and a series is selected;
        // otherwise the colour of series 0 is read or changed.
        AreaInst *a = GetGraphRiserColor(g, c3d::colourMode(g) != 0 && series >= 0 ? series : 0);
        if (!a) return 0;
        if (set) {
            a->color.red = w[0], a->color.green = w[1], a->color.blue = w[2];
            a->color.colorIndex = 1, a->color.paletteIndex = -1;
        } else {
            w[0] = a->color.red, w[1] = a->color.green, w[2] = a->color.blue;
        }
        return 1;
    }
    default: return 0;
    }
}

// Graph-wide codes. Answers 0 when the code is not one of them.
int16_t graphAttr(Graph *g, c3d::Look3D *l, int16_t series, int16_t group, int16_t code, void *value, bool set) {
    auto *w = static_cast<int16_t *>(value);
    // The code lists are tried in turn: those shared with the 2-D handler, plain words, the shown
    // switches, then the switch below. A code belongs to one of them, so a new one should be added
    // in one place only.
    if (int16_t twoD = sharedWith2D(code)) {
        int16_t st = set ? SetBarAttr(g, -3, -3, 9999, twoD, value) : GetBarAttr(g, -3, -3, 9999, twoD, value);
        // Any nonzero answer of the 2-D handler is final, errors included. On 0 the field is kept
        // in the 3-D look instead.
        if (st) return st;
        // The 2-D handler does not keep this field: it stays with the 3-D look.
        if (code == 282 || code == 283) {
            int16_t *b = l->shared[code - 282];
            // The middle two words trade places between the host's order and the stored one: 1, 2,
            // 3, 4 is stored as 1, 3, 2, 4, and reading swaps them back.
            if (set) b[0] = w[0], b[2] = w[1], b[1] = w[2], b[3] = w[3];
            else w[0] = b[0], w[1] = b[2], w[2] = b[1], w[3] = b[3];
            return 1;
        }
        if (set) c3d::word(l, code) = *w;
        else *w = c3d::word(l, code);
        return 1;
    }
    if (plainWord(code)) {
        if (set) c3d::word(l, code) = *w;
        else *w = c3d::word(l, code);
        return 1;
    }
    int sr = shownRecord(code);
    if (sr >= 0) {
        if (set) l->text[sr].w[c3d::TR_SHOWN] = *w;
        else *w = l->text[sr].w[c3d::TR_SHOWN];
        return 1;
    }
    switch (code) {
    // The value also decides whether code 312 looks up a graph type by group or by series.
    case 276:
        if (set) g->look.attr276 = *w;
        else *w = g->look.attr276;
        return 1;
    case 262: case 263: case 264: {
        // The step mode is the scale request's fixed-divisions switch; the count is the request's and
        // the axis record's division count, the two places the 2-D scale codes keep them.
        int i = code - 262;
        hbw::ScaleRequest &q = g->dlook.requests[kReq3D[i]];
        if (set) {
            q.bFixedDivs = w[0];
            // The count is taken only when fixed divisions are switched on; switching them off
            // leaves the earlier count in both places.
            if (w[0] != 0) q.nDivs = g->look.axes[kAxis3D[i]].nDivs = w[1];
        } else {
            w[0] = q.bFixedDivs, w[1] = q.nDivs;
        }
        return 1;
    }
    case 305: case 306: case 307: {
        int16_t &f = g->dlook.requests[kReq3D[code - 305]].bLog;
        if (set) f = *w;
        else *w = f;
        return 1;
    }
    // An action with nothing to read back, so a read answers 0 like an unknown code.
    case 265:
        if (!set) return 0;
        Customize3DView(g, w[0], w[1]);
        return 1;
    case 277: case 278: case 279: case 280: {
        int wall = code - 277;
        // Only the three axes have a gridline style; another index changes nothing.
        if (w[0] < 0 || w[0] > 2) return 1;
        // The first word is the axis and the second the gridline style of that axis on the wall
        // the code picks.
        if (set) l->grid[wall][w[0]] = w[1];
        else w[1] = l->grid[wall][w[0]];
        return 1;
    }
    case 285: case 286: case 287: case 288: case 289: {
        int16_t *b = c3d::box3D(g, code);
        // Four words are copied straight into the Graph's look, where the drawers read them, so no
        // second copy can fall out of step.
        if (set) std::memcpy(b, value, 8), AddUpdate(g);
        else std::memcpy(value, b, 8);
        return 1;
    }
    case 294:
        if (set) std::memcpy(l->riserSize, value, 6);
        else std::memcpy(value, l->riserSize, 6);
        return 1;
    case 302: case 303: case 304: {
        // The range is the scale request's, its direction the axis record's, as for the 2-D range codes.
        int i = code - 302;
        hbw::ScaleRequest &q = g->dlook.requests[kReq3D[i]];
        double a, b;
        if (set) {
            // The host's block is packed: the mode word, then two doubles at bytes 2 and 10. They
            // are not aligned, hence the copies.
            std::memcpy(&a, w + 1, 8);
            std::memcpy(&b, w + 5, 8);
            // Both ends are checked before anything is written, so a refused range leaves the old
            // one whole.
            if (!std::isfinite(a) || !std::isfinite(b)) return HBW_BADARG;
            q.nMode = w[0], q.fMin = std::min(a, b), q.fMax = std::max(a, b);
            // The ends are stored sorted and their order becomes the direction: 100 then 0 gives 0
            // to 100 ascending, while 0 then 100 gives the same range descending.
            g->look.axes[kAxis3D[i]].bDescending = b > a;
        } else {
            a = std::max(q.fMin, q.fMax), b = std::min(q.fMin, q.fMax);
            w[0] = q.nMode;
            std::memcpy(w + 1, &a, 8);
            std::memcpy(w + 5, &b, 8);
        }
        return 1;
    }
    // Switches all text records at once; a read answers 0, since the records may differ.
    case 317:
        if (!set) return 0;
        for (auto &t : l->text) t.w[c3d::TR_SHOWN] = *w;
        return 1;
    case 336:
        if (set) {
            // Hosts count the standard views from 1 to 16, the view functions from 0, hence the
            // shift by one here and when reading.
            if (*w < 1 || *w > 16) return HBW_BADARG;
            c3d::resetView(l, *w - 1);
            AddUpdate(g);
        } else {
            *w = int16_t(MatchXPan(l->origin[0]) + 1);
        }
        return 1;
    case 337:
        if (set) {
            if (RestoreMatrix(g, static_cast<View3DRecord *>(value))) return HBW_BADARG;
            AddUpdate(g);
        } else {
            SaveMatrix(g, static_cast<View3DRecord *>(value));
        }
        return 1;
    case 338: case 340: case 341: {
        auto *r = static_cast<VisualizeRequest *>(value);
        int effect = code == 338 ? 4 : code == 340 ? 2 : 1;
        if (set) {
            // Setting uses the series, group and type inside the request; the selection passed to
            // the handler matters only for reading.
            if (code == 338) SetGlowRiser(g, r);
            else if (code == 340) SetSuppressRiser(g, r);
            else SetTransRiser(g, r);
            AddUpdate(g);
            return 1;
        }
        // A selected riser is asked about as drawing asks: whatever entry applies to it.
        if (series >= 0 && group >= 0) r->series = series, r->group = group, r->type = 3;
        // The effect is filled in from the code, so whatever the host left in that field does not
        // count.
        r->effect = int16_t(effect);
        GetVisualizeRiser(g, r);
        return 1;
    }
    case 339:
        if (set) g_attr339 = *w;
        else *w = g_attr339;
        return 1;
    default: return 0;
    }
}

// The font starts as a plain copy of the Graph's. Its effect pointer is cleared because the record
// belongs to the Graph's font, and the colour is set to black.
FontInst defaultFont(Graph *g) {
    FontInst f = g->defaultFont;
    f.color.sfxOwned = 0;
    f.color.hSFX = nullptr;
    f.color.colorIndex = 1, f.color.paletteIndex = -1;
    f.color.red = f.color.green = f.color.blue = 0;
    f.size = 500;
    f.justify = 1;
    f.vJustify = 1;
    f.rotation = 0;
    return f;
}

}  // namespace

namespace c3d {

// Codes are held to 256-351, so a code outside lands on the first or last of the 96 words and not
// beside the array: 400 gives word 95.
int16_t &word(Look3D *l, int code) { return l->words[std::clamp(code, 256, 351) - 256]; }

// The legend's box (attribute 286, and the bounds code 52 of a moved legend) is the one the legend
// drawer reads, the look's legend position. The four title boxes follow the 2-D axis-title boxes in
// the look's title-box words, where the look's defaults put them: the z title's lower right, the x
// title's lower left, the value title's upper left and the second value title's upper right.
int16_t *box3D(Graph *g, int code) {
    if (code == 286) return &g->look.group201[11];
    // Any code not named takes the last box, so callers must first check for 285-289, as graphAttr
    // and SetBounds3D do. Code 287 gives k 2 and the four words from group44[20].
    int k = code == 285 ? 0 : code == 288 ? 1 : code == 287 ? 2 : 3;
    return &g->look.group44[12 + 4 * k];
}

// Gives the Graph's 3-D look and makes it with its defaults on the first call, so even reading an
// attribute creates it. Null means a Graph that is not live or no memory. The Graph owns the look
// until freeLook3D.
Look3D *look(Graph *g) {
    if (!hbw::live(g)) return nullptr;
    if (g->look3D) return static_cast<Look3D *>(g->look3D);
    auto *l = static_cast<Look3D *>(_AllocPtrClear(sizeof(Look3D), __FILE__, __LINE__));
    if (!l) return nullptr;
    // Index 0 is the same view a host gets by setting code 336 to 1.
    resetView(l, 0);
    word(l, 256) = 1;                                      // auto-fit
    word(l, 260) = word(l, 261) = 1;                        // shading of walls and risers
    word(l, 327) = word(l, 329) = word(l, 330) = 1;         // floor and walls shown
    l->grid[0][0] = l->grid[0][2] = 1;                      // floor: lines along both ordinal axes
    l->grid[1][1] = 1;                                      // left wall: value lines
    l->grid[3][1] = 1;                                      // back wall: value lines
    for (auto &t : l->text) {
        t.w[TR_SHOWN] = 1;
        t.w[TR_GAP] = 2;
        t.font = defaultFont(g);
    }
    // While lastSeries is -1, code 312 finds no series and answers 0.
    l->lastSeries = l->lastGroups = -1;
    l->fit.xScale = l->fit.yScale = 1.0;
    g->look3D = l;
    return l;
}

// Asks only the latest entry that applies to the riser. If that entry lacks the effect the answer
// is 100, and the colour words are left as the caller had them.
int16_t effectPercent(Graph *g, int16_t s, int16_t gr, int effect, uint16_t *rgb) {
    VisualizeRec *e = GetRiserVisualizeData(g, s, gr, 3);
    uint8_t bit = bitOf(int16_t(effect));
    if (!e || !(e->bits & bit)) return 100;
    int16_t p = bit == 1 ? e->transPercent : bit == 2 ? e->suppressPercent : e->glowPercent;
    if (rgb) rgb[0] = e->glowRed, rgb[1] = e->glowGreen, rgb[2] = e->glowBlue;
    // A percentage the host stored outside 0..100 is taken at the nearer end.
    return std::clamp<int16_t>(p, 0, 100);
}

}  // namespace c3d

namespace hbw {
void freeLook3D(Graph *g) {
    if (!g || !g->look3D) return;
    auto *l = static_cast<c3d::Look3D *>(g->look3D);
    // The labels hang on the look's work area, so they must go before the block that holds it.
    c3d::destroyLabels(l->work);
    _FreePtr(l, __FILE__, __LINE__);
    g->look3D = nullptr;
}
}  // namespace hbw

extern "C" {

// Objects come before the Graph: any nonzero answer of objectAttr stands, and only 0 lets
// graphAttr try. A final 0 means that neither handled the code; a handled one normally answers 1.
int16_t Get3DAttr(Graph *g, int16_t series, int16_t group, int16_t object, int16_t code, void *value) {
    c3d::Look3D *l = c3d::look(g);
    if (!l || !value) return HBW_NOOBJECT;
    int16_t st = objectAttr(g, l, series, group, object, code, value, false);
    return st ? st : graphAttr(g, l, series, group, code, value, false);
}

int16_t Set3DAttr(Graph *g, int16_t series, int16_t group, int16_t object, int16_t code, void *value) {
    c3d::Look3D *l = c3d::look(g);
    if (!l || !value) return HBW_NOOBJECT;
    int16_t st = objectAttr(g, l, series, group, object, code, value, true);
    return st ? st : graphAttr(g, l, series, group, code, value, true);
}

// Writes four words into a legend or title box. Code 52 is taken as the legend's box, 286; codes
// other than that and 285-289 answer 0 and change nothing. Unlike setting these codes through
// Set3DAttr, this does not call AddUpdate.
int16_t SetBounds3D(Graph *g, int16_t code, const void *value) {
    if (!c3d::look(g) || !value) return 0;
    int16_t *b = code == 52 ? c3d::box3D(g, 286) : code >= 285 && code <= 289 ? c3d::box3D(g, code) : nullptr;
    if (!b) return 0;
    std::memcpy(b, value, 8);
    return 1;
}

int16_t SetGlowRiser(Graph *g, VisualizeRequest *r) { return setEffect(g, r, 4); }
int16_t SetTransRiser(Graph *g, VisualizeRequest *r) { return setEffect(g, r, 1); }
int16_t SetSuppressRiser(Graph *g, VisualizeRequest *r) { return setEffect(g, r, 2); }

// Fills in the percentage as it was stored, without the limits effectPercent applies. If the
// effect is absent it gives 100 and leaves the request's colours alone. The answer is -1 either
// way.
int16_t GetVisualizeRiser(Graph *g, VisualizeRequest *r) {
    if (!hbw::live(g) || !r) return -1;
    uint8_t bit = bitOf(r->effect);
    VisualizeRec *e = GetRiserVisualizeData(g, r->series, r->group, r->type);
    if (e && (e->bits & bit)) {
        r->percent = bit == 1 ? e->transPercent : bit == 2 ? e->suppressPercent : e->glowPercent;
        r->red = e->glowRed, r->green = e->glowGreen, r->blue = e->glowBlue;
    } else {
        r->percent = 100;
    }
    return -1;
}

// Finds the entry for a riser (type 0), a series (1), a group (2) or whatever applies (3). With
// series 2 entered first and riser 2,5 after it, type 3 finds the riser's entry for 2,5 and the
// series' entry for 2,4.
VisualizeRec *GetRiserVisualizeData(Graph *g, int16_t series, int16_t group, int16_t type) {
    if (!hbw::live(g) || !g->visualize) return nullptr;
    uint32_t n = VTAB_GetEntryCount(g->visualize);
    // Runs from the newest entry to the oldest, so a later one wins over an earlier one. The
    // unsigned index is tested before it is lowered and so does not wrap at 0.
    for (uint32_t i = n; i-- > 0;) {
        auto *e = static_cast<VisualizeRec *>(VTAB_GetEntryPtr(g->visualize, i));
        if (!e) continue;
        // An entry marked for both series and group fits none of the three cases and is never
        // found.
        bool one = !e->wholeSeries && !e->wholeGroup, bySeries = e->wholeSeries && !e->wholeGroup,
             byGroup = !e->wholeSeries && e->wholeGroup;
        if (one && (type == 0 || type == 3) && e->series == series && e->group == group) return e;
        if (bySeries && (type == 1 || type == 3) && e->series == series) return e;
        if (byGroup && (type == 2 || type == 3) && e->group == group) return e;
    }
    return nullptr;
}

// Finds the entry by its address, so the pointer must come from the table as it is now. Answers 1
// only when the entry was deleted.
int16_t KillRiserVisualizeData(Graph *g, VisualizeRec *entry) {
    if (!hbw::live(g) || !g->visualize || !entry) return 0;
    uint32_t n = VTAB_GetEntryCount(g->visualize);
    for (uint32_t i = 0; i < n; ++i)
        if (VTAB_GetEntryPtr(g->visualize, i) == entry) return VTAB_DeleteEntry(&g->visualize, i, 1) == 0 ? 1 : 0;
    return 0;
}

void RestoreVisualizeGraph(Graph *g) {
    if (!hbw::live(g)) return;
    int16_t off = 0;
    // The selection values match no object attribute, so the code goes through to graphAttr.
    Set3DAttr(g, -3, -3, 9999, 339, &off);
    if (g->visualize) {
        uint32_t n = VTAB_GetEntryCount(g->visualize);
        // Only the entries go; the table itself stays with the Graph for the next effect.
        if (n) VTAB_DeleteEntry(&g->visualize, 0, n);
    }
}

// Fills five words, so the request needs room for them. The last word is 0 for a single riser and
// 1 when SpecifySeries fills it.
void SpecifyRiser(const int16_t *riser, int16_t *req) {
    if (!riser || !req) return;
    req[0] = riser[0], req[1] = riser[1], req[2] = 0, req[3] = 0, req[4] = 0;
}

// The group word is set to 0, as the request covers the whole series.
void SpecifySeries(const int16_t *riser, int16_t *req) {
    if (!riser || !req) return;
    req[0] = riser[0], req[1] = 0, req[2] = 0, req[3] = 0, req[4] = 1;
}

// Ids outside 512-567 answer -1, just like objects in the table that have no area look.
int16_t GetObjAreaAttr(int16_t id) { return id >= 512 && id <= 567 ? kObjAttr[id - 512].area : -1; }
int16_t GetObjLineAttr(int16_t id) { return id >= 512 && id <= 567 ? kObjAttr[id - 512].line : -1; }

// Each record serves three neighbouring object ids. Id 532 gives record 2, whose shown switch is
// code 321. The order must stay in step with shownRecord; -1 means the object has no text record.
int16_t TextRecordOf(int16_t id) {
    if (id >= 552 && id <= 554) return 0;
    if (id >= 512 && id <= 514) return 1;
    if (id >= 531 && id <= 533) return 2;
    if (id >= 558 && id <= 560) return 3;
    if (id >= 555 && id <= 557) return 4;
    if (id >= 515 && id <= 517) return 5;
    if (id >= 534 && id <= 536) return 6;
    if (id >= 561 && id <= 563) return 7;
    return -1;
}

int16_t IsScatterGraph(Graph *g) { return hbw::live(g) && g->look.graphTypeIndex == 14 ? 1 : 0; }

// The classes follow the look table: class 1 objects have an area and line look 29, class 2
// objects have line look 17 and no area. Everything else is 0.
int16_t Categorize3DObject(int16_t id) {
    if ((id >= 521 && id <= 523) || (id >= 528 && id <= 530) || (id >= 537 && id <= 539)) return 1;
    if (id == 527 || (id >= 540 && id <= 548)) return 2;
    return 0;
}

void SetUpdate(Graph *g) { AddUpdate(g); }

}  // extern "C"
