// Data labels at the risers (a prefix, the series name or the point's own label, and the value),
// placed on the riser's anchor box by the place codes of the axes; the stacked totals beyond each
// stack; the group totals the host formats; error bars; and labels drawn in a highlighted look.
#include "data_private.h"

#include "chart2d_private.h"

#include <algorithm>

#include <array>
#include <string>
#include <cstdio>
#include <vector>

namespace {
using hbw::AxisRecord;

// The current series decides the axis space, so callers set it on the accessor first. The flag
// starts at 0 and the second entry is checked, so a series marked for the second axis still gets
// spaces[0] when spaces[1] is null.
AxisSpace *spaceOf(Access *a, AxisSpace **spaces) {
    int16_t onY2 = 0;
    AccSeriesItemAsInt(a, &onY2, 1);
    return spaces[onY2 && spaces[1] ? 1 : 0];
}

// Measures one label through the environment only when that has autofit on; otherwise, or with no
// environment, the size is estimated from the font. Both outputs are set to 16000 before either
// call reads or replaces them.
void measure(DrawEnvironment *e, const char *text, FontInst *f, int16_t *w, int16_t *h) {
    *w = 16000, *h = 16000;
    if (e && e->bAutofit) Get1LabelDimensions(e, text, f, w, h);
    else Fast1DimEstimate(text, f, w, h);
}

// The prefix of the current riser's label: the series name, or the point's own label.
void compose(Access *a, int16_t flags, int16_t pointLabels, char *text) {
    text[0] = '\0';
    bool prefix = false;
    if (flags & 2) {
        // The series name is used when both strides are 1 or when kind1Flag is clear; only the
        // remaining case asks for the point's own label. Either accessor reports success as 0, and
        // a failure empties the text again so that no partial prefix is left.
        if ((a->seriesStride == 1 && a->groupStride == 1) || !a->kind1Flag) prefix = AccSeriesItemAsString(a, text) == 0;
        else prefix = AccQDItemAsString(a, text, pointLabels) == 0;
        if (!prefix) text[0] = '\0';
    }
    // The separating space is added only when the value (flag 1) will follow a prefix that isn't
    // empty. The strncat bound keeps one byte for the terminator, so a prefix that already fills
    // the buffer gets no space.
    if (prefix && text[0] && (flags & 1)) std::strncat(text, " ", HBW_LABELSIZE - std::strlen(text) - 1);
}

// The format comes from the value axis's request in this space, so series on different axes can
// show different formats; without a request it is format 0.
int16_t valueFormat(AxisSpace *s) {
    auto *rq = static_cast<hbw::ScaleRequest *>(s->pValueRequest);
    return rq ? rq->nValueFormat : 0;
}

// Turns an anchor (left, high, right, low) into the label's box. The sides are put in ascending
// order first because PlaceDTXTInterval works from a low and a high end. For example, anchor {100,
// 500, 300, 0} with a 100 by 60 label, centred across and at vertical place 4, gives left 150, top
// 560, right 250, bottom 500.
Box placed(const AxisSpace *s, const int16_t *anchor, int16_t w, int16_t h) {
    int16_t left = anchor[0], right = anchor[2], low = anchor[3], high = anchor[1];
    if (left > right) std::swap(left, right);
    if (low > high) std::swap(low, high);
    PlaceDTXTInterval(s->nHorzPlace, w, &left, &right);
    PlaceDTXTInterval(s->nVertPlace, h, &low, &high);
    return {left, high, right, low};
}

// The highlighted look of one label, put on the shared font for the label's drawing only.
void applyHighLight(FontInst &f, const hbw::HighLight &hl) {
    // A highlight size of 0 keeps the font's present size; any other is stored negated. Style,
    // face and colour are replaced in every case, so callers that pass the shared font must save
    // it beforehand.
    if (hl.size) f.size = int16_t(-hl.size);
    f.style = hl.style;
    f.faceIndex = hl.faceIndex;
    f.color.red = hl.red, f.color.green = hl.green, f.color.blue = hl.blue;
    f.color.colorIndex = 1, f.color.paletteIndex = -1;
}

}  // namespace

// Answers the font to use without changing the shared one. When there is no highlight the given
// pointer itself comes back, null included; otherwise the result points to scratch, which must be
// supplied and must outlive the use of the result.
const FontInst *hbw::labelLook(Graph *g, const FontInst *font, int16_t object, int16_t series, int16_t group,
                               FontInst *scratch) {
    hbw::HighLight *hl = font && hbw::live(g) ? hbw::highLightOf(g, series, group, object) : nullptr;
    if (!hl || !hl->on) return font;
    *scratch = *font;
    applyHighLight(*scratch, *hl);
    return scratch;
}

extern "C" {

// Stores the place codes that placed() reads later. On a descending axis codes 1 to 4 are mirrored
// as 5 - p, so 1 becomes 4 and 2 becomes 3, which keeps a label on the same side of its riser's
// end when the scale runs the other way. A missing axis, or another code on a descending axis,
// gives 0, the centred place.
void BindDTXTPlace(void *vertAxis, void *horzAxis, AxisSpace *space) {
    if (!space) return;
    auto code = [](void *axis) -> int16_t {
        if (!axis) return 0;
        auto &ax = *static_cast<AxisRecord *>(axis);
        int16_t p = ax.nDataLabelPlace;
        if (ax.bDescending) return p >= 1 && p <= 4 ? int16_t(5 - p) : int16_t(0);
        return p;
    };
    space->nVertPlace = code(vertAxis);
    space->nHorzPlace = code(horzAxis);
}

// Accepts the five codes that PlaceDTXTInterval tells apart: 0 for centred and 1 to 4 for the
// places at the two ends.
int16_t CheckDTXTValue(int16_t value) { return value >= 0 && value <= 4 ? 0 : HBW_BADARG; }

// Replaces the interval [low, high] by one of length n placed against it. With 100 to 500 and n =
// 200: code 1 gives -100 to 100 (before the low end), 2 gives 100 to 300, 3 gives 300 to 500 (both
// inside), 4 gives 500 to 700 (beyond the high end), and any other code centres it at 200 to 400.
// The sums are made in 32 bits and clamped at the end, so extreme coordinates can't wrap.
void PlaceDTXTInterval(int16_t code, int16_t n, int16_t *low, int16_t *high) {
    if (!low || !high) return;
    int32_t lo = *low, hi = *high;
    switch (code) {
    case 1: hi = lo, lo = lo - n; break;
    case 2: hi = lo + n; break;
    case 3: lo = hi - n; break;
    case 4: lo = hi, hi = hi + n; break;
    default: {
        int32_t mid = (lo + hi) / 2;
        // Halving truncates, so an odd n gives an interval one unit shorter than n.
        lo = mid - n / 2, hi = mid + n / 2;
        break;
    }
    }
    *low = hbw::clampI16(lo), *high = hbw::clampI16(hi);
}

// A negative auxStyle is a ceiling on the size, stored negated: with -300, a size of 400 becomes
// 300 and the answer is 1, while 250 stays and the answer is 0. Zero or a positive auxStyle sets
// no limit.
int16_t DoFontSizeLimit(int16_t *size, FontInst *f) {
    if (!size || !f || f->auxStyle >= 0) return 0;
    if (-f->auxStyle < *size) {
        *size = int16_t(-f->auxStyle);
        return 1;
    }
    return 0;
}

// Hands the font back as it came. The highlighted drawing functions here restore the shared font
// themselves, so nothing is left to undo.
FontInst *FixupIfLabelWasHilited(Graph *, int16_t, int16_t, int16_t, FontInst *f) { return f; }

int16_t DrawHighLightedLabel(DrawEnvironment *e, Graph *g, FontInst *f, const Box *box, const char *text,
                             int32_t object, int32_t series, int32_t group, const void *extra, int16_t extraLen) {
    hbw::HighLight *hl = hbw::live(g) ? hbw::highLightOf(g, int16_t(series), int16_t(group), int16_t(object)) : nullptr;
    if (!hl || !hl->on || !f) return DrawLabel(e, f, box, text, object, series, group, extra, extraLen);
    // The highlighted look is put on the shared font for this label only: the label's hit-test node
    // keeps the shared look, never a copy that is gone once the label is drawn.
    FontInst kept = *f;
    applyHighLight(*f, *hl);
    int16_t st = DrawLabel(e, f, box, text, object, series, group, extra, extraLen);
    *f = kept;
    // The status is returned only after the font is restored, so a failed draw doesn't leave the
    // highlighted look on the labels that follow.
    return st;
}

// Without a lit highlight, or with a font, box or text missing, the call goes on unchanged to
// DrawPara. Otherwise the box is refitted to the text, since the highlighted font may need more or
// less room than the box was made for.
int16_t DrawHLPara(DrawEnvironment *e, Graph *g, FontInst *f, AreaInst *area, LineInst *line, const Box *box,
                   const char *text, int32_t object, int32_t series, int32_t group, const void *extra,
                   int16_t extraLen) {
    hbw::HighLight *hl = hbw::live(g) ? hbw::highLightOf(g, int16_t(series), int16_t(group), int16_t(object)) : nullptr;
    if (!hl || !hl->on || !f || !box || !text)
        return DrawPara(e, f, area, line, box, text, object, series, group, extra, extraLen);
    FontInst kept = *f;
    applyHighLight(*f, *hl);
    // The paragraph's box fits its lines in the highlighted look, kept at the given box's top and aligned
    // inside it as the look justifies.
    int32_t widest = 0, lines = 0, lineHeight = 0;
    std::string all = text;
    for (size_t start = 0;;) {
        // The text is cut at each newline, and empty pieces count as lines: "a\n" has two. The
        // loop ends after the piece that has no newline behind it, so even an empty text is
        // measured once.
        size_t end = all.find('\n', start);
        std::string one = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        int16_t w = 16000, h = 16000;
        if (e && e->hRefDC) Get1LabelDimensions(e, one.c_str(), f, &w, &h);
        else Fast1DimEstimate(one.c_str(), f, &w, &h);
        widest = std::max<int32_t>(widest, w), lineHeight = std::max<int32_t>(lineHeight, h), ++lines;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    int16_t st = 0;
    // A paragraph whose widest line measures 0 draws nothing and reports success; the font is
    // still restored below.
    if (widest > 0) {
        int32_t left = box->left, right = box->right;
        // In a box from 0 to 1000 with a widest line of 400, room is 600: justify 1 puts the box
        // at 300 to 700, justify 2 at 600 to 1000, and other values leave it at 0 to 400. When the
        // text is wider than the box, room is negative and the fitted box reaches past the given
        // one.
        int32_t room = right - left - widest;
        if (f->justify == 1) left += room / 2;
        else if (f->justify == 2) left += room;
        // Coordinates grow upwards, so the bottom is found by subtracting: three lines of 200
        // under a top of 5000 end at 4400. The tallest line's height is used for all of them.
        Box fitted = {hbw::clampI16(left), box->top, hbw::clampI16(left + widest),
                      hbw::clampI16(box->top - lines * lineHeight)};
        st = DrawPara(e, f, area, line, &fitted, text, object, series, group, extra, extraLen);
    }
    *f = kept;
    return st;
}

int16_t DrawHLMetaPara(DrawEnvironment *e, Graph *g, FontInst *f, const Box *box, const char *text, int32_t object,
                       int16_t firstLine, int32_t group, int16_t lineCount) {
    if (!f || !box || !text) return HBW_BADARG;
    hbw::HighLight *hl = hbw::live(g) ? hbw::highLightOf(g, int16_t(-firstLine - 4), int16_t(group), int16_t(object))
                                      : nullptr;
    bool lit = hl && hl->on;
    FontInst kept = *f;
    if (lit) applyHighLight(*f, *hl);
    std::vector<std::string> parts;
    std::string all = text;
    for (size_t start = 0;;) {
        size_t end = all.find('\n', start);
        parts.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // A positive lineCount overrides the number of pieces found, so the box can be shared out for
    // more lines than this text has. The lower limit of 1 keeps the division below valid.
    int32_t count = std::max<int32_t>(lineCount > 0 ? lineCount : int32_t(parts.size()), 1);
    int32_t share = (box->top - box->bottom) / count;
    int16_t st = 0;
    for (size_t l = 0; l < parts.size() && st == 0; ++l) {
        // An empty line draws nothing but still takes up its place, because the offsets below use
        // the line's index.
        if (parts[l].empty()) continue;
        Box b = *box;
        if (lit) {
            int16_t w = 16000, h = 16000;
            if (e && e->hRefDC) Get1LabelDimensions(e, parts[l].c_str(), f, &w, &h);
            else Fast1DimEstimate(parts[l].c_str(), f, &w, &h);
            // A highlighted line takes its own measured height instead of an equal share of the
            // box, so the lines may run past the box's bottom; the width is cut at the box's right
            // side.
            b.top = hbw::clampI16(box->top - int32_t(l) * h), b.bottom = hbw::clampI16(b.top - h);
            b.right = hbw::clampI16(std::min<int32_t>(box->right, b.left + w));
        } else {
            // Shares are whole units: a box 1000 high with three lines gives 333 each and leaves
            // one unit unused at the bottom.
            b.top = hbw::clampI16(box->top - int32_t(l) * share), b.bottom = hbw::clampI16(b.top - share);
        }
        st = DrawLabel(e, f, &b, parts[l].c_str(), 9999, -firstLine - 4, group, nullptr, 0);
    }
    *f = kept;
    return st;
}

// Draws at most one label per series, taken at group 0 and placed like an ordinary data label. The
// position procedure supplies both the anchor and the complete text; a series it refuses, or gives
// no text for, is passed over without ending the loop.
int16_t DoDataLabelsSpecial(Graph *g, DrawEnvironment *e, Access *a, DTXTPosProc pos, AxisSpace **spaces, int16_t,
                            int16_t seriesCount) {
    if (!hbw::live(g) || !a || !pos || !spaces || !spaces[0]) return HBW_NOOBJECT;
    int16_t flags = hbw::dataLabelFlags(g), st = 0;
    FontInst *font = &g->look.fontInst[9];
    for (int16_t s = 0; s < seriesCount && st == 0; ++s) {
        if (AccSetCurNode(a, s, 0)) continue;
        AxisSpace *space = spaceOf(a, spaces);
        char text[HBW_LABELSIZE] = "";
        int16_t anchor[4] = {0, 0, 0, 0};
        if (!pos(a, space, s, 0, valueFormat(space), anchor, text, flags, s) || !text[0]) continue;
        int16_t w, h;
        measure(e, text, font, &w, &h);
        Box b = placed(space, anchor, w, h);
        st = DrawLabel(e, font, &b, text, 260, s, 0, nullptr, 0);
    }
    return st;
}

// Works in up to three steps: an optional pass that measures the labels to fit the shared font,
// the drawing of each series' labels, and the totals after the last series. The position procedure
// gives each riser's anchor and appends the value to the prefix that compose() made. The first
// failing draw ends the loops and its status is returned.
int16_t DoDataLabels(Graph *g, DrawEnvironment *e, Access *a, DTXTPosProc pos, AxisSpace **spaces,
                     int16_t pointLabels) {
    if (!hbw::live(g) || !a || !pos || !spaces) return HBW_NOOBJECT;
    int16_t flags = hbw::dataLabelFlags(g);
    if (flags == 0 || flags == 64) return 0;
    hbw::LObj &L = g->look;
    FontInst *font = &L.fontInst[9];
    int32_t object = g->dataLabelNoSelect ? 9999 : 260;
    int16_t S = AccSeriesCount(a), G = AccGroupsCount(a), st = 0;
    bool stacked = L.subType == 1 || L.subType == 3;
    // Totals need flags 1, 4 and 8 together (13) as well as a stacked subtype; with one of the
    // three missing none are drawn.
    bool totals = (flags & 13) == 13 && stacked;
    bool highlights = hbw::vaCount(g->dlook.vaHighLight) > 0;
    char text[HBW_LABELSIZE];
    // The anchor each group's last stacked label answered, for placing the total beyond it.
    std::vector<std::array<int16_t, 4>> lastAnchor(size_t(std::max<int16_t>(G, 1)), {-16383, -16383, -16383, -16383});
    if (hbw::dataLabelAutofit(g) && e && e->bAutofit) {
        // Autofit: the font is fitted so that the widest label fits the widest anchor (at least 1,000 wide).
        std::string widest;
        int16_t widestW = -1, anchorW = 1000;
        for (int16_t s = 0; s < S; ++s) {
            AccSetCurSeries(a, s);
            AxisSpace *space = spaceOf(a, spaces);
            for (int16_t gr = 0; gr < G; ++gr) {
                AccSetCurGroups(a, gr);
                compose(a, flags, pointLabels, text);
                int16_t anchor[4] = {0, 0, 0, 0};
                // Text is passed only when the value is wanted (flag 1); with null the procedure
                // still answers the anchor, and the label is the prefix alone.
                if (!pos(a, space, s, gr, valueFormat(space), anchor, (flags & 1) ? text : nullptr, flags, 0)) continue;
                int16_t w = 16000, h = 16000;
                Get1LabelDimensions(e, text, font, &w, &h);
                // The widest text and the widest anchor are sought independently and may come from
                // different risers, so one font size serves all the labels.
                if (w > widestW) widestW = w, widest = text;
                anchorW = std::max<int16_t>(anchorW, int16_t(std::abs(anchor[2] - anchor[0])));
            }
        }
        if (!widest.empty()) {
            int16_t w = anchorW, h = 5000;
            Find1LabelBestFit(e, widest.c_str(), font, &w, &h);
            // The best fit may exceed the font's own ceiling, so the limit is applied after it.
            DoFontSizeLimit(&font->size, font);
        }
        // The measuring pass has already taken the position procedure through the whole stack, so
        // the sums are set up again before the drawing pass goes through it a second time.
        if (stacked) InitSums(a, spaces);
    }
    int16_t native = 0;
    for (int16_t s = 0; s < S && st == 0; ++s) {
        AccSetCurSeries(a, s);
        int16_t abs = AccSeriesCon2Abs(a, s);
        SeriesLook *look = hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, abs);
        int16_t kind = look ? look->emphasis : 0;
        AxisSpace *space = spaceOf(a, spaces);
        // Flag 256 limits the labels to series whose look has serAttr246 set; a series without a
        // look then gets none. The counting and the totals below still run for a skipped series.
        if (!(flags & 256) || (look && look->serAttr246)) {
            for (int16_t gr = 0; gr < G && st == 0; ++gr) {
                AccSetCurGroups(a, gr);
                int16_t absGroup = AccGroupsCon2Abs(a, gr);
                compose(a, flags, pointLabels, text);
                int16_t anchor[4] = {0, 0, 0, 0};
                if (!pos(a, space, s, gr, valueFormat(space), anchor, (flags & 1) ? text : nullptr, flags, native))
                    continue;
                // The raw anchor is kept before the label is placed, and even when its text is
                // empty. Later series overwrite earlier ones, while a refused riser leaves the
                // last good anchor in place.
                std::memcpy(lastAnchor[size_t(gr)].data(), anchor, sizeof anchor);
                if (!text[0]) continue;
                int16_t w, h;
                measure(e, text, font, &w, &h);
                Box b = placed(space, anchor, w, h);
                bool depth = L.depthMode != 0;
                int32_t ddx = depth ? hbw::depthX(g) : 0, ddy = depth ? hbw::depthY(g) : 0;
                // A vertically centred label that touches or crosses the frame's bottom is lifted
                // to stand on it, plus the depth offset. With the frame at 1000, a label from 900
                // to 1100 and a depth of 50, it moves up 150 to 1050 to 1250.
                if (space->nVertPlace == 0 && L.frameRect.bottom >= b.bottom) {
                    int32_t up = L.frameRect.bottom - b.bottom + ddy;
                    b.bottom = hbw::clampI16(b.bottom + up), b.top = hbw::clampI16(b.top + up);
                }
                // With depth a label beyond its riser stands beyond the riser's receding top or end.
                int32_t sx = 0, sy = 0;
                if (depth && space->nVertPlace == 4) sx = ddx, sy = ddy;
                else if (depth && space->nHorzPlace == 4) sx = ddx + 100, sy = ddy - 50;
                b = {hbw::clampI16(b.left + sx), hbw::clampI16(b.top + sy), hbw::clampI16(b.right + sx),
                     hbw::clampI16(b.bottom + sy)};
                // In this mode the group number is passed where the series number otherwise goes
                // and the other way round, and highlights aren't looked up.
                if (L.pieBarMode) st = DrawLabel(e, font, &b, text, object, absGroup, abs, nullptr, 0);
                else if (highlights) st = DrawHighLightedLabel(e, g, font, &b, text, object, abs, absGroup, nullptr, 0);
                else st = DrawLabel(e, font, &b, text, object, abs, absGroup, nullptr, 0);
            }
        }
        // Counts the series so far whose emphasis is 0, and the position procedure receives that
        // count: emphases 0, 1, 0 pass 0, 1, 1. It must advance after the series' own labels are
        // drawn, and also when flag 256 skipped them.
        if (kind == 0) ++native;
        if (!totals || s != S - 1) continue;
        // The stack's total, beyond the higher of its own anchor and the last series' label.
        for (int16_t gr = 0; gr < G && st == 0; ++gr) {
            AccSetCurGroups(a, gr);
            int16_t absGroup = AccGroupsCon2Abs(a, gr);
            // Flag 128 is put on the graph itself as well as in the arguments while the total is
            // composed and positioned. It is taken off before the first possible continue, so it
            // can't stay behind on the graph.
            hbw::dataLabelFlags(g) = int16_t(flags | 128);
            compose(a, int16_t(flags | 128), pointLabels, text);
            int16_t anchor[4] = {0, 0, 0, 0};
            int16_t ok = pos(a, space, s, gr, valueFormat(space), anchor, text, int16_t((flags | 128) & ~4), native);
            hbw::dataLabelFlags(g) = flags;
            if (!ok || !text[0]) continue;
            int16_t w = 16000, h = 16000;
            Get1LabelDimensions(e, text, font, &w, &h);
            const auto &P = lastAnchor[size_t(gr)];
            int16_t l = anchor[0], r = anchor[2], lo = anchor[3], hi = anchor[1];
            if (GetGraphOrientation(g) == 1) {
                // The total starts 70 above the highest edge of the two anchors. With that edge at
                // 2000 and a height of 300 it stands at 2070 to 2370, and place 4 moves it up by
                // its own height to 2370 to 2670. The -16383 start values lose every such
                // comparison against a real anchor.
                int16_t t = std::max(std::max(anchor[1], anchor[3]), std::max(P[1], P[3]));
                lo = hbw::clampI16(t + 70), hi = hbw::clampI16(t + 70 + h);
                PlaceDTXTInterval(space->nVertPlace == 4 ? int16_t(4) : int16_t(0), h, &lo, &hi);
                PlaceDTXTInterval(space->nHorzPlace, w, &l, &r);
            } else {
                // For the other orientation the total starts 200 beyond the rightmost edge
                // instead, and keeps the anchor's own vertical extent.
                int16_t rr = std::max(std::max(anchor[0], anchor[2]), std::max(P[0], P[2]));
                l = hbw::clampI16(rr + 200), r = hbw::clampI16(rr + 200 + w);
                PlaceDTXTInterval(space->nHorzPlace == 4 ? int16_t(4) : int16_t(0), w, &l, &r);
            }
            Box b = {l, hi, r, lo};
            // The total is numbered as series abs + 1, which keeps it apart from the last series'
            // own labels.
            st = DrawLabel(e, font, &b, text, object, abs + 1, absGroup, nullptr, 0);
        }
    }
    return st;
}

// Draws one label per group whose text comes wholly from the host, so without a format procedure
// there is nothing to do and the answer is 0. The anchors of the group's risers are merged into
// one box and the label is set beyond it.
int16_t DoGroupDataLabels(Graph *g, DrawEnvironment *e, Access *a, DTXTPosProc pos, AxisSpace **spaces, int16_t) {
    if (!hbw::live(g) || !a || !pos || !spaces) return HBW_NOOBJECT;
    Storage *storage = hbw::storageOf(g);
    if (!storage || !storage->info.formatProc) return 0;
    hbw::LObj &L = g->look;
    if (L.subType == 1 || L.subType == 3) InitSums(a, spaces);
    FontInst *font = &L.fontInst[9];
    bool vertical = GetGraphOrientation(g) == 1;
    int16_t S = AccSeriesCount(a), G = AccGroupsCount(a), st = 0;
    for (int16_t gr = 0; gr < G && st == 0; ++gr) {
        int16_t box[4] = {-16383, -16383, -16383, -16383}, ok = 0;
        for (int16_t s = 0; s < S; ++s) {
            AccSetCurSeries(a, s);
            AxisSpace *space = spaceOf(a, spaces);
            int16_t b[4] = {0, 0, 0, 0};
            ok = pos(a, space, s, gr, valueFormat(space), b, nullptr, hbw::dataLabelFlags(g), s);
            if (!ok) continue;
            if (vertical) {
                // -16383 marks a side not yet taken. The left side comes from the first riser that
                // answers and the right from the last, while the top is the highest top and the
                // low edge the highest of the lower edges. Risers at 0 to 100 and 100 to 200, both
                // standing on 0 and 300 and 500 high, give a box from 0 to 200 with its top at
                // 500.
                if (box[0] == -16383) box[0] = b[0];
                box[2] = b[2];
                box[1] = std::max(box[1], std::max(b[1], b[3]));
                box[3] = std::max(box[3], std::min(b[1], b[3]));
            } else {
                if (box[1] == -16383) box[1] = b[1];
                box[3] = b[3];
                box[2] = std::max(box[2], std::max(b[0], b[2]));
                box[0] = std::max(box[0], std::min(b[0], b[2]));
            }
        }
        if (!ok || box[0] < -16382) continue;
        int16_t absGroup = AccGroupsCon2Abs(a, gr);
        char text[HBW_LABELSIZE] = "";
        // The label belongs to no single value, so the host receives 0.0 with series -3 and the
        // absolute group number. The terminator is forced afterwards in case the host fills the
        // whole buffer.
        storage->info.formatProc(0.0, text, HBW_LABELSIZE, 60, 260, -3, absGroup, storage->info.user);
        text[HBW_LABELSIZE - 1] = '\0';
        int16_t w, h;
        measure(e, text, font, &w, &h);
        int16_t l = box[0], r = box[2], lo = box[3], hi = box[1];
        if (vertical) {
            PlaceDTXTInterval(0, w, &l, &r);
            PlaceDTXTInterval(4, h, &lo, &hi);
            // Place 4 sets the label directly on the box and this lifts it by one more label
            // height: above a top of 500, a height of 200 goes from 500 to 700 to 700 to 900. The
            // sideways case uses a fixed gap of 1000 instead.
            lo = hbw::clampI16(lo + h), hi = hbw::clampI16(hi + h);
        } else {
            PlaceDTXTInterval(4, w, &l, &r);
            PlaceDTXTInterval(0, h, &lo, &hi);
            l = hbw::clampI16(l + 1000), r = hbw::clampI16(r + 1000);
        }
        Box b = {l, hi, r, lo};
        st = DrawLabel(e, font, &b, text, 260, -3, absGroup, nullptr, 0);
    }
    return st;
}

// Draws each error bar as three lines, the bar and a cap at either end, all with the same object,
// series and group numbers. Series whose item 3 is off are skipped, and a bar procedure that
// answers nonzero must have filled all four coordinates, which have no start values.
int16_t DoErrorBars(Graph *g, DrawEnvironment *e, Access *a, ERRBPosProc bar, AxisSpace **spaces,
                    int16_t orientation) {
    if (!hbw::live(g) || !a || !bar || !spaces) return HBW_NOOBJECT;
    if (!a->kind3Flag) return 0;
    // Half the length of a cap, taken from the graph's look: with c = 40, a vertical bar at x =
    // 500 gets caps from 460 to 540.
    int16_t c = int16_t(2 * g->look.ramp[9]);
    LineInst *l = &g->look.lineInst[1];
    int16_t S = AccSeriesCount(a), G = AccGroupsCount(a), st = 0;
    for (int16_t s = 0; s < S && st == 0; ++s) {
        AccSetCurSeries(a, s);
        int16_t on = 0;
        AccSeriesItemAsInt(a, &on, 3);
        if (!on) continue;
        AxisSpace *space = spaceOf(a, spaces);
        int16_t abs = AccSeriesCon2Abs(a, s);
        for (int16_t gr = 0; gr < G && st == 0; ++gr) {
            int16_t x1, y1, x2, y2;
            if (!bar(a, space, s, gr, &x1, &y1, &x2, &y2)) continue;
            int16_t ag = AccGroupsCon2Abs(a, gr);
            st = DrawLine(e, l, x1, y1, x2, y2, 262, abs, ag, nullptr, 0);
            if (orientation == 1) {
                if (!st) st = DrawLine(e, l, int16_t(x1 - c), y1, int16_t(x2 + c), y1, 262, abs, ag, nullptr, 0);
                if (!st) st = DrawLine(e, l, int16_t(x1 - c), y2, int16_t(x2 + c), y2, 262, abs, ag, nullptr, 0);
            } else {
                // Both caps are centred on y1, which takes the bar to be level; y2 is used only
                // for the bar itself.
                if (!st) st = DrawLine(e, l, x1, int16_t(y1 + c), x1, int16_t(y1 - c), 262, abs, ag, nullptr, 0);
                if (!st) st = DrawLine(e, l, x2, int16_t(y1 + c), x2, int16_t(y1 - c), 262, abs, ag, nullptr, 0);
            }
        }
    }
    return st;
}

}  // extern "C"

namespace hbw {
// Appends the value to a text that must already be terminated and sit in a buffer of HBW_LABELSIZE
// bytes. Formats below 60 go to StdFormat and the others to the host; without a host procedure
// nothing is appended.
void appendFormattedValue(Access *a, double value, int16_t format, int16_t row, int16_t col, char *text) {
    if (!text) return;
    char buf[HBW_LABELSIZE] = "";
    if (format < 60) StdFormat(value, uint16_t(format), buf);
    else if (a && a->storage && a->storage->info.formatProc)
        a->storage->info.formatProc(value, buf, HBW_LABELSIZE, format, 260, row, col, a->storage->info.user);
    buf[HBW_LABELSIZE - 1] = '\0';
    std::size_t used = std::strlen(text);
    // The copy is cut to the room left behind the prefix and stays terminated. Going through "%s"
    // keeps a percent sign in the formatted value from being read as a format.
    std::snprintf(text + used, HBW_LABELSIZE - used, "%s", buf);
}
}  // namespace hbw
