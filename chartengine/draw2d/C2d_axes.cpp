// Axes of the rectangular charts: axis lines, major and minor ticks or gridlines, zero lines and scale
// labels of numeric axes, category ticks and labels of ordinal axes, nested labels of multidimensional
// groups, and the elliptic grid of polar charts. Every piece is drawn through the environment's procedures
// and leaves its hit-test node.
#include "data_private.h"

#include "chart2d_private.h"

#include "chartengine/hbw2d.h"
#include "chartengine/hbwchart.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {
using hbw::AxisRecord;
using hbw::AxisTick;
using hbw::ScaleRequest;

LineInst *lineOf(Graph *g, int16_t index) { return GetGraphLineInst(g, index); }

// The listed rotation codes count as rotated, and a missing font counts as unrotated. axisText
// asks this before it staggers labels or stacks them in lines.
bool rotated(const FontInst *f) {
    int16_t r = f ? f->rotation : 0;
    return r == 2 || r == 8 || r == 16 || r == 32 || r == 64 || r == 128;
}

// The minor ticks of one major division of `gap` virtual units that can be told apart (shownMinors).
int32_t visibleMinors(DrawEnvironment *e, int16_t orientation, double gap, int32_t minors) {
    return hbw::shownMinors(hbw::devicePixels(e, gap, orientation == 1), minors);
}

// The segments of one tick across the plot (a near edge, b far edge) by its style and the axis placement.
int16_t drawTick(DrawEnvironment *e, Graph *g, const AxisTick &t, int16_t placement, int16_t at, int16_t a,
                 int16_t b, int16_t orientation, int16_t series, int16_t group) {
    // Returns the first nonzero status of a segment, or 0 when the tick is hidden or its style
    // draws nothing.
    if (!t.show) return 0;
    int16_t len = t.objectId == 292 || t.objectId == 298 || t.objectId == 304 ? 200 : 300;
    LineInst *l = lineOf(g, t.lineIndex);
    // Placement 0 is the near edge, 1 the far edge and 2 both. With another placement neither side
    // is set, so style 2 shrinks to the plain line from a to b, and styles 3 to 5 draw nothing.
    bool nearSide = placement == 0 || placement == 2, farSide = placement == 1 || placement == 2;
    struct Seg {
        int32_t from, to;
    };
    std::vector<Seg> segs;
    // Style 1 crosses the plot, 2 crosses it and sticks out, 3 points inwards, 4 outwards, and 5
    // straddles the edge. Near-side ticks of styles 3 and 5 are shifted inwards by 60: with a =
    // 1000 and len = 300, style 5 runs from 760 to 1360.
    switch (t.style) {
    case 1: segs.push_back({a, b}); break;
    case 2: segs.push_back({nearSide ? a - len : a, farSide ? b + len : b}); break;
    case 3:
        if (nearSide) segs.push_back({a + 60, a + 60 + len});
        if (farSide) segs.push_back({b - len, b});
        break;
    case 4:
        if (nearSide) segs.push_back({a - len, a});
        if (farSide) segs.push_back({b, b + len});
        break;
    case 5:
        if (nearSide) segs.push_back({a - len + 60, a + len + 60});
        if (farSide) segs.push_back({b - len, b + len});
        break;
    default: break;
    }
    // Segment ends are computed in 32 bits and clamped here, so a tick sticking out near the limit
    // of the coordinate range is cut short instead of wrapping round.
    for (const Seg &s : segs) {
        int16_t st = ImageFrameLine(e, l, at, hbw::clampI16(s.from), hbw::clampI16(s.to), orientation, t.objectId,
                                    series, group);
        if (st) return st;
    }
    return 0;
}

// Axis lines at the near and/or far edge of the box.
int16_t drawAxisLines(DrawEnvironment *e, Graph *g, const AxisRecord &ax, const int16_t *box, int16_t orientation) {
    int16_t nearEdge = orientation == 1 ? box[0] : box[1], farEdge = orientation == 1 ? box[2] : box[3];
    int16_t from = orientation == 1 ? box[1] : box[0], to = orientation == 1 ? box[3] : box[2];
    // ImageFrameLine's orientation is that of the line's position, not of the axis: 1 draws a
    // horizontal line. A vertical axis therefore passes 0, a horizontal one 1.
    int16_t lineOrientation = orientation == 1 ? 0 : 1;
    LineInst *l = lineOf(g, ax.nLineIndex);
    if (ax.nPlacement == 0 || ax.nPlacement == 2) {
        int16_t st = ImageFrameLine(e, l, nearEdge, from, to, lineOrientation, ax.nAxisObject, -3, -3);
        if (st) return st;
    }
    if (ax.nPlacement == 1 || ax.nPlacement == 2)
        return ImageFrameLine(e, l, farEdge, from, to, lineOrientation, ax.nAxisObject, -3, -3);
    return 0;
}

// Lowers the label width kept in the Access to 90% of one interval. A width already set can shrink
// but not grow, and where none is set the limit is 750. A length of 20000 with 4 divisions gives
// 3600 per label, so an unset width becomes 750 and an earlier 500 stays 500.
void limitLabelWidth(Access *a, double length, int32_t divs) {
    if (!a) return;
    // A scale without divisions (none could be made) leaves the labels the whole length.
    int32_t w = hbw::toInt<int32_t>(std::floor(0.9 * std::fabs(length) / std::max(divs + 1, 1)));
    if (a->labelWidth != 0) w = std::min<int32_t>(w, a->labelWidth);
    else w = std::min(w, 750);
    a->labelWidth = hbw::clampI16(w);
}

// Collects the texts as a null-terminated list for the measuring functions. Null texts are left
// out, so an index in this list need not match the label's index. The pointers still belong to the
// ScaleLabels, so the list must not be used after DestroyScaleLabels. nCount is one more than the
// number of labels.
std::vector<const char *> textsOf(const ScaleLabels *l) {
    std::vector<const char *> t;
    for (int16_t i = 0; i + 1 < l->nCount; ++i)
        if (l->apszText[i]) t.push_back(l->apszText[i]);
    t.push_back(nullptr);
    return t;
}

// The headers of the outer levels of the host's multidimensional groups: one per run of groups that
// share a level's member, centred over the run, a row per level beyond the group labels; bracket lines
// along each run when the Graph asks for them.
int16_t outerLevelHeaders(DrawEnvironment *e, Graph *g, Access *a, AxisRecord &ax, const int16_t *box,
                          const ScaleLabels *labels, int16_t orientation, int16_t groups) {
    static HBWMDDescription record;
    bool vertical = orientation == 1;
    int16_t axisStart = vertical ? box[1] : box[0], nearEdge = vertical ? box[0] : box[1];
    // The pitch of the groups, with its sign: the callers mirror the positions of a vertical axis,
    // so it is negative there. A single group has no neighbour to measure against and takes the
    // whole axis.
    double spacing = groups > 1 ? double(labels->anPos[1] - labels->anPos[0]) : double(vertical ? box[3] - box[1] : box[2] - box[0]);
    struct Run {
        int16_t member, start;
        std::string text;
        bool open = false;
    };
    std::vector<Run> runs(HBW_MAXLEVELS);
    int16_t levels = 0;
    // axisText stores the outer edge of the group labels in lastLabelEdge, so it has to run before
    // this function. A stored 0 is taken as no edge, and the rows then start 1500 outside the
    // plot.
    int32_t rowEdge = a->lastLabelEdge ? a->lastLabelEdge : nearEdge - 1500;
    FontInst *base = ax.pLabelFont ? ax.pLabelFont : GetGraphFontInst(g, 3);
    bool highlights = hbw::vaCount(g->dlook.vaHighLight) > 0;
    // The look of a level: its own with the per-object fonts on, grown from the one inside it when fitted.
    std::vector<FontInst *> looks(HBW_MAXLEVELS, base);
    // Entry level - 1 of perObjectFonts belongs to this level. Under autofit its size follows the
    // level inside it, by recursion: a horizontal axis turns 200 into 220 and then 242. The size
    // is written into the font record itself, and looks keeps the resolved font for later calls.
    std::function<FontInst *(int16_t)> lookOf = [&](int16_t level) -> FontInst * {
        if (level < HBW_MAXLEVELS && looks[level] != base) return looks[level];
        FontInst *f = base;
        if ((g->perObjectFontsOn & 1))
            if (auto *own = hbw::vaAt<FontInst>(g->perObjectFonts, level - 1)) {
                f = own;
                FontInst *inner = level > 1 ? lookOf(int16_t(level - 1)) : base;
                if (e && e->bAutofit && ax.bLabelAutofit && inner)
                    f->size = hbw::clampI16(std::trunc(inner->size * (vertical ? 1.15 : 1.1)));
            }
        if (level < HBW_MAXLEVELS) looks[level] = f;
        return f;
    };
    // Where each level's row lies: outwards from the group labels, one header height and a gap per level.
    std::vector<int32_t> rowNear(HBW_MAXLEVELS + 1, rowEdge), rowFar(HBW_MAXLEVELS + 1, rowEdge);
    // Fills rowNear and rowFar for levels 1 to upTo. Level 0 has no row, as axisText has already
    // drawn it as the group labels. From a rowEdge of -9000 and a height of 300, row 1 spans -9000
    // to -9300 and row 2 starts at -9450.
    auto rows = [&](int16_t upTo) {
        int32_t edge = rowEdge;
        for (int16_t k = 1; k <= upTo && k < HBW_MAXLEVELS; ++k) {
            // The probe's tall and descending letters give a row depth that does not depend on the
            // header texts, so the rows can be placed before the runs are known.
            const char *probe[2] = {"Wy", nullptr};
            int16_t w = 16000, h = 16000;
            FontInst *f = lookOf(k);
            if (e && e->hRefDC) GetLabelDimensions(e, probe, f, &w, &h);
            else FastDimEstimate(probe, f, &w, &h);
            int32_t depth = vertical ? w * 4 : h;  // beside a vertical axis a header takes a few characters' width
            rowNear[k] = edge, rowFar[k] = edge - depth;
            edge = edge - depth - 150;
        }
    };
    int16_t st = 0;
    int16_t serial = 0;
    // Ends the open run of a level at group `last` and draws its header and bracket. A level with
    // no open run returns 0, which lets the main loop call this for the first group too. The run
    // is marked closed before drawing, so it is not drawn twice.
    auto close = [&](int16_t level, int16_t last) -> int16_t {
        Run &r = runs[level];
        if (!r.open) return 0;
        r.open = false;
        // A run reaches half a pitch beyond its first and last group centres. With groups at 1000,
        // 3000 and 5000, a run over the first two covers 0 to 4000. Taking the minimum and maximum
        // afterwards copes with the negative pitch of a vertical axis.
        double from = labels->anPos[r.start] - spacing / 2, to = labels->anPos[last] + spacing / 2;
        int32_t lo = axisStart + hbw::toInt<int32_t>(std::min(from, to)), hi = axisStart + hbw::toInt<int32_t>(std::max(from, to));
        FontInst *f = lookOf(level);
        // The font may be shared with other labels, so its centring is set for this one header and
        // put back right after the drawing call, before the status is looked at.
        int16_t keptJustify = f->justify, keptV = f->vJustify;
        f->justify = 1, f->vJustify = 1;
        Box b = vertical ? Box{hbw::clampI16(rowFar[level]), hbw::clampI16(hi), hbw::clampI16(rowNear[level]), hbw::clampI16(lo)}
                         : Box{hbw::clampI16(lo), hbw::clampI16(rowNear[level]), hbw::clampI16(hi), hbw::clampI16(rowFar[level])};
        // The header's hit-test node carries the absolute number of the run's first group.
        int16_t group = AccGroupsCon2Abs(a, r.start);
        int32_t object = 364 + level;
        // A run with an empty text gets no header, but its place in the row stays and its bracket
        // can still be drawn.
        int16_t s = r.text.empty() ? int16_t(0)
                    : highlights ? DrawHighLightedLabel(e, g, f, &b, r.text.c_str(), object, -3, group, nullptr, 0)
                                 : DrawLabel(e, f, &b, r.text.c_str(), object, -3, group, nullptr, 0);
        f->justify = keptJustify, f->vJustify = keptV;
        // Bit 1 of perObjectFontsOn switches the levels' own fonts on, and bit 2 the brackets.
        if (s || !(g->perObjectFontsOn & 2)) return s;
        // The bracket: along the run at the row's inner edge, turned in at both ends.
        LineInst *l = lineOf(g, ax.tickMajor.lineIndex);
        int32_t at = rowNear[level] - 40, tip = rowNear[level] + 60;
        // Each end gives up 40 units, so the brackets of neighbouring runs stay 80 apart and do
        // not join into one line.
        lo += 40, hi -= 40;
        ++serial;
        if (vertical) {
            s = DrawLine(e, l, hbw::clampI16(at), hbw::clampI16(lo), hbw::clampI16(at), hbw::clampI16(hi), ax.tickMajor.objectId, -1000 - level, group, nullptr, 0);
            if (!s) s = DrawLine(e, l, hbw::clampI16(at), hbw::clampI16(lo), hbw::clampI16(tip), hbw::clampI16(lo), ax.tickMajor.objectId, -1000 - level, group, nullptr, 0);
            if (!s) s = DrawLine(e, l, hbw::clampI16(at), hbw::clampI16(hi), hbw::clampI16(tip), hbw::clampI16(hi), ax.tickMajor.objectId, -1000 - level, group, nullptr, 0);
        } else {
            s = DrawLine(e, l, hbw::clampI16(lo), hbw::clampI16(at), hbw::clampI16(hi), hbw::clampI16(at), ax.tickMajor.objectId, -1000 - level, group, nullptr, 0);
            if (!s) s = DrawLine(e, l, hbw::clampI16(lo), hbw::clampI16(at), hbw::clampI16(lo), hbw::clampI16(tip), ax.tickMajor.objectId, -1000 - level, group, nullptr, 0);
            if (!s) s = DrawLine(e, l, hbw::clampI16(hi), hbw::clampI16(at), hbw::clampI16(hi), hbw::clampI16(tip), ax.tickMajor.objectId, -1000 - level, group, nullptr, 0);
        }
        return s;
    };
    for (int16_t i = 0; i < groups && st == 0; ++i) {
        // The one record is reused for each group, so it is cleared first: values of the previous
        // group must not show through where the query leaves a field unset.
        std::memset(&record, 0, sizeof record);
        // A group that cannot be selected or described is passed over without closing anything, so
        // a run that is open before it continues across it.
        if (AccSetCurGroups(a, i) || AccTalvexMDInfo(a, &record)) continue;
        int16_t count = std::clamp<int16_t>(record.levelCount, 0, HBW_MAXLEVELS);
        // The rows are laid out again when a group with more levels than seen so far turns up.
        // This has to come before any close call for the new levels, because close reads their
        // rowNear and rowFar.
        if (count > levels) levels = count, rows(int16_t(levels - 1));
        // An outer level that changes closes the runs inside it as well.
        int16_t changed = 0;
        // Finds the outermost level whose member or text differs from the open run, or that has no
        // open run. Both are compared, so the same member number under another text starts a new
        // run. Level 0 is left out.
        for (int16_t k = int16_t(count - 1); k >= 1; --k) {
            HBWMDLevel &lv = record.levels[k];
            lv.text[sizeof lv.text - 1] = '\0';
            if (!runs[k].open || runs[k].member != lv.member || runs[k].text != lv.text) changed = std::max(changed, k);
        }
        // Works from the outermost changed level inwards. If level 2 changes from one year to the
        // next, level 1 is also closed at group i - 1 and reopened at i, even when its own member
        // is the same, so a header does not span two parents.
        for (int16_t k = changed; k >= 1 && st == 0; --k) {
            st = close(k, int16_t(i - 1));
            runs[k].open = true, runs[k].member = record.levels[k].member, runs[k].start = i;
            runs[k].text = record.levels[k].text;
        }
    }
    // The runs still open after the last group have no following change to close them, so they are
    // closed here at the last group.
    for (int16_t k = int16_t(levels - 1); k >= 1 && st == 0; --k) st = close(k, int16_t(groups - 1));
    return st;
}

}  // namespace

// Builds the labels of a numeric scale and thins them when the divisions themselves had to be
// thinned. The caller owns the result and must destroy it, and a null result means that building
// failed.
ScaleLabels *hbw::shownNumLabels(DrawEnvironment *e, Graph *g, Access *a, AxisRecord &ax, const ScaleRequest &rq,
                                 double length, int16_t orientation, const ShownDivisions &shown) {
    // The lambda reads ax when it is called, so the second build works with the nSkip set just
    // before it.
    auto build = [&] {
        return ax.bOdd ? BuildOddNumScaleLabels(a, &ax, length, rq.bLog, rq.nLabelFormat)
                       : BuildNumScaleLabels(g, a, &ax, length, rq.bLog, rq.nLabelFormat);
    };
    ScaleLabels *labels = build();
    if (!labels || shown.stride() <= 1) return labels;
    int16_t from = 0, to = 0, every = 1;
    // GetSkip needs finished texts to measure, which is why a full set is built first and then
    // possibly thrown away.
    GetSkip(e, &ax, hbw::clampI16(std::trunc(length)), labels, orientation, &from, &to, &every, 1);
    int16_t kept = ax.nSkip;
    // nSkip counts the labels left out between two shown ones, while GetSkip returns the step: a
    // step of 5 means nSkip 4. The axis's own setting stands if it already leaves out as many or
    // more.
    if (every - 1 <= kept) return labels;
    DestroyScaleLabels(labels);
    ax.nSkip = int16_t(every - 1);
    labels = build();
    // The raised skip is meant for this one build, so the axis gets its own value back even if the
    // build returned null.
    ax.nSkip = kept;
    return labels;
}

// Builds the category labels and reports in `lines` how many text pieces each category has in the
// result. Callers must use that value, not nLines, to step through the labels, since it may have
// been lowered. A vertical axis or one without wrapping gets 1.
ScaleLabels *hbw::ordAxisLabels(Access *a, const AxisRecord &ax, double length, int16_t kind, int16_t first,
                                int16_t endOffset, int16_t step, bool vertical, int16_t &lines) {
    lines = ax.bWrap && !vertical ? std::max<int16_t>(ax.nLines, 1) : 1;
    if (lines > 1) {
        // A label breaks at its blanks only: it has no more lines than words, and lines that no label can
        // fill would only shrink the labels to make room for them.
        int32_t words = 1;
        int16_t n = kind == 1 ? AccSeriesCount(a) : AccGroupsCount(a);
        char text[HBW_LABELSIZE];
        // Looks for the label with the most words and stops once one has enough for the requested
        // lines. With nLines 3 and the labels "North America" and "Asia" the most is 2, so two
        // lines are built. An item that cannot be selected counts as empty.
        for (int16_t i = 0; i < n && words < lines; ++i) {
            text[0] = '\0';
            if (kind == 1 ? AccSetCurSeries(a, i) == 0 : AccSetCurGroups(a, i) == 0)
                kind == 1 ? AccSeriesItemAsString(a, text) : AccGroupsItemAsString(a, text);
            int32_t count = 0;
            // A word starts at a non-blank that is first in the text or follows a blank, so
            // repeated or leading blanks add no words.
            for (const char *c = text; *c; ++c) count += *c != ' ' && (c == text || c[-1] == ' ');
            words = std::max(words, count);
        }
        lines = int16_t(std::min<int32_t>(lines, words));
    }
    ScaleLabels *labels = BuildOrdScaleLabelsExact(a, ax.nFill, length, kind, first, endOffset, step, ax.bWrap, lines);
    // If the build with several lines fails, it is tried once more with a single line. Null is
    // returned when that fails too, or when one line was already the request.
    if (labels || lines == 1) return labels;
    lines = 1;
    return BuildOrdScaleLabelsExact(a, ax.nFill, length, kind, first, endOffset, step, ax.bWrap, lines);
}

// While this object lives, a second Y axis that shares side 0 or 1 with the first is moved to the
// other side, so the two do not overprint. The axis is recognised by address, so it must be the
// Graph's own record and not a copy. Placement 2, bipolar charts and charts without dual axes are
// left as they are.
hbw::SecondAxisSide::SecondAxisSide(Graph *g, void *axis) {
    if (!hbw::live(g) || axis != &g->look.axes[hbw::AXIS_Y2] || !g->look.dualYAxes || g->look.bipolar) return;
    int16_t &second = g->look.axes[hbw::AXIS_Y2].nPlacement, first = g->look.axes[hbw::AXIS_Y1].nPlacement;
    if ((second != 0 && second != 1) || second != first) return;
    placement = &second, kept = second;
    second = int16_t(1 - second);
}

hbw::SecondAxisSide::~SecondAxisSide() {
    // Undoes the move on every way out of the caller. If the constructor changed nothing, there is
    // nothing to put back.
    if (placement) *placement = kept;
}

extern "C" {

int16_t ImageFrameLine(DrawEnvironment *e, LineInst *l, int16_t at, int16_t from, int16_t to, int16_t orientation,
                       int16_t object, int16_t series, int16_t group) {
    // Maps the caller's series to the number stored in the hit-test node: 0 becomes -3, 1 becomes
    // -4, and the -3 passed for axis lines becomes 0.
    int32_t s = -int32_t(series) - 3;
    if (orientation == 1) return DrawLine(e, l, from, at, to, at, object, s, group, nullptr, 0);
    return DrawLine(e, l, at, from, at, to, object, s, group, nullptr, 0);
}

// Returns the digits that get a minor tick within each logarithmic interval, fewer as the range
// grows. The range is truncated first, so 2.7 counts as 2 and keeps all digits from 2 to 9, 3
// gives the even ones, 4 and 5 give "25", and larger ranges just "3".
const char *GetMinorLogStr(void *axis) {
    if (!axis) return "";
    auto &ax = *static_cast<AxisRecord *>(axis);
    double d = std::trunc(ax.fMax - ax.fMin);
    if (d <= 2) return "23456789";
    if (d == 3) return "2468";
    if (d <= 5) return "25";
    return "3";
}

// Works out the step at which labels can be shown without touching. The outputs are set to no
// skipping before the checks, so they are usable even when the axis or the labels are missing.
// Start and end offset stay 0 here.
void GetSkip(DrawEnvironment *e, void *axis, int16_t length, ScaleLabels *labels, int16_t orientation,
             int16_t *start, int16_t *endOffset, int16_t *skip, int16_t lines) {
    if (start) *start = 0;
    if (endOffset) *endOffset = 0;
    if (skip) *skip = 1;
    if (!axis || !labels) return;
    auto &ax = *static_cast<AxisRecord *>(axis);
    double f = std::fabs(double(length));
    // Staggered labels alternate between two rows, so twice the length is available to them.
    if (ax.bStagger) f *= 2;
    if (lines > 1) f *= lines;
    auto texts = textsOf(labels);
    int16_t w = 16000, h = 16000;
    if (e && e->bAutofit) GetLabelDimensions(e, texts.data(), ax.pLabelFont, &w, &h);
    else FastDimEstimate(texts.data(), ax.pLabelFont, &w, &h);
    // Along a vertical axis the labels take up their height, along a horizontal one their width.
    double size = orientation == 1 ? h : w;
    // n is how many labels fit with 5% of air between them, and m below is how many there are.
    // With a length of 10000 and a width of 950, n is 10; for 24 labels the step is 2.4 rounded
    // up, so every third one is shown.
    int32_t n = size > 0 && lines > 0 ? hbw::toInt<int32_t>(f / lines / (size * 1.05)) : 0;
    int32_t m = (labels->nCount - 1) / std::max<int16_t>(lines, 1);
    int32_t s = 1;
    // When fewer than two labels fit, the step becomes m, which leaves just the first.
    if (n < m) s = n < 2 ? m : hbw::toInt<int32_t>(std::ceil(double(m) / n));
    if (s > m) s = m - 1;
    // Without labels m is 0 and the line above yields -1. The step is raised to 1 so that callers
    // can divide by it.
    if (s <= 0) s = 1;
    if (skip) *skip = int16_t(s);
}

}  // extern "C"

namespace {

// The scale labels of an axis. The base labels of the host's multidimensional groups (mdBase) get boxes of
// their own: held to 2,500 across the axis, and wrapped over the axis's lines once autofit has shrunk them
// to the smallest size.
int16_t axisText(DrawEnvironment *e, Graph *g, FontInst *look, void *axis, const int16_t *box, int16_t room,
                 ScaleLabels *labels, int16_t orientation, int16_t lines, Access *a, int16_t absoluteGroups,
                 int16_t level, bool mdBase) {
    if (!axis || !box || !g) return HBW_NOOBJECT;
    auto &ax = *static_cast<AxisRecord *>(axis);
    if (ax.bLabelsHidden || !labels || labels->nCount <= 1) return 0;
    if (!look) look = ax.pLabelFont ? ax.pLabelFont : GetGraphFontInst(g, 11);
    if (lines < 1) lines = 1;
    bool vertical = orientation == 1;
    int16_t axisStart = vertical ? box[1] : box[0], axisEnd = vertical ? box[3] : box[2];
    int16_t nearEdge = vertical ? box[0] : box[1], farEdge = vertical ? box[2] : box[3];
    // With these legend placements the labels stop 1000 units short of the coordinate limit.
    int16_t outer = g->legendPlacement == 2 || g->legendPlacement == 8 || g->legendPlacement == 32 ? -15383 : -16383;
    // nCount - 1 counts text pieces, not categories. With several lines this is therefore the
    // pitch divided by lines, and perWidth is multiplied by lines below to get the category's
    // width back.
    double spacing = double(axisEnd - axisStart) / (labels->nCount - 1);
    // A caller that gives no room gets the space between the plot and the edge of the coordinate
    // range. Labels on both sides share one size, so the smaller of the two spaces counts.
    if (room <= 0) {
        int32_t nearRoom = nearEdge - outer, farRoom = 16383 - farEdge;
        room = hbw::clampI16(ax.nPlacement == 1 ? farRoom : ax.nPlacement == 2 ? std::min(nearRoom, farRoom) : nearRoom);
    }
    bool stagger = ax.bStagger;
    if (rotated(look)) stagger = false, lines = 1;
    double perWidth = std::fabs(spacing);
    double roomD = room;
    // Two staggered rows share the depth, but each label may spread over two pitches. Stacked
    // lines divide the depth in the same way.
    if (stagger) roomD /= 2, perWidth *= 2;
    if (lines > 1) roomD /= lines, perWidth *= lines;
    bool turned = look->rotation == 8 || look->rotation == 32;
    int32_t maxW, maxH;
    if (vertical) {
        // The 400 taken off is the gap between plot and label that R puts in again when the boxes
        // are placed. The factors leave some air: a pitch of 1000 allows a width of 900 on a
        // horizontal axis and a height of 780 on a vertical one.
        maxW = hbw::toInt<int32_t>((roomD - 400) * 0.94);
        maxH = hbw::toInt<int32_t>(turned ? perWidth : perWidth * 0.78);
    } else {
        maxW = hbw::toInt<int32_t>(perWidth * 0.9);
        maxH = hbw::toInt<int32_t>(turned ? std::trunc((roomD - 400) * 0.975) : roomD - 400);
    }
    if (mdBase) {
        int32_t across = std::min<int32_t>(hbw::toInt<int32_t>((roomD - 400) * 0.94), 2500);
        if (vertical) maxH = hbw::toInt<int32_t>(std::fabs(spacing) * 0.95), maxW = across;
        else maxW = hbw::toInt<int32_t>(std::fabs(spacing) * 0.74), maxH = across;
    }
    // With a room below 400 the limits would turn negative, so at least one unit is kept for the
    // fitting that follows.
    maxW = std::max(maxW, 1);
    maxH = std::max(maxH, 1);
    auto texts = textsOf(labels);
    // w and h go in as the limits and come back as the size of the largest label, which then sizes
    // all the boxes.
    int16_t w = hbw::clampI16(maxW), h = hbw::clampI16(maxH);
    if (e && e->bAutofit && ax.bLabelAutofit)
        FindLabelBestFit(e, texts.data(), look, &w, &h, int16_t(GloGetMinAutofitSize()), int16_t(GloGetMaxAutofitSize()));
    else if (e && e->hRefDC)
        GetLabelDimensions(e, texts.data(), look, &w, &h);
    else
        FastDimEstimate(texts.data(), look, &w, &h);
    w = std::max<int16_t>(w, 1);
    h = std::max<int16_t>(h, 1);
    // The depth of one row of labels, by which every second label is moved outwards when they are
    // staggered.
    int32_t E = vertical ? int32_t(lines) * h : lines == 1 ? h : hbw::toInt<int32_t>(h * lines * 1.2);
    // Base labels that autofit could not fit even at a small size break over the lines the axis allows.
    int16_t wrapLines = mdBase && !vertical && ax.bWrap && ax.nLines > 1 && !stagger && lines == 1 &&
                                look->size <= 160
                            ? ax.nLines
                            : 0;
    int32_t wrapWidth = hbw::toInt<int32_t>(std::fabs(spacing) * 0.95);
    bool highlights = hbw::vaCount(g->dlook.vaHighLight) > 0;
    int16_t oldV = look->vJustify;
    // The font record is changed in place: centred for a vertical axis and 2 for a horizontal one
    // during the loop. The function leaves it at 1, whatever it was on entry, so callers must not
    // count on their own value afterwards.
    look->vJustify = vertical ? 1 : 2;
    int16_t st = 0;
    int32_t lastEdge = nearEdge;
    // k walks the text pieces and label the categories: with two lines, label 3 consists of pieces
    // 6 and 7.
    for (int32_t k = 0; k + 1 < labels->nCount && st == 0; k += lines) {
        int32_t label = k / lines;
        int32_t groupCode;
        // Finds the group for the hit-test node. Thinned labels are converted back to their
        // category: with nSkip 3 and nSkipStart 1, label 2 stands for group 7. A multidimensional
        // level takes the index stored with the label, and the other cases use the label's own
        // number or its absolute group.
        if (ax.nOrdLabelMode == 2 || ax.nOrdLabelMode == 3)
            groupCode = ax.nSkip >= 1 ? label * ax.nSkip + ax.nSkipStart : label + ax.nSkipStart;
        else if (level > 0 && labels->apnMDIndex[k])
            groupCode = labels->apnMDIndex[k][level - 1];
        else
            groupCode = absoluteGroups && a ? AccGroupsCon2Abs(a, int16_t(label)) : label;
        // Label codes start at -4 and fall, so they stay apart from the series numbers from 0
        // upwards and from the -3 used elsewhere.
        int32_t seriesCode = -4 - label * lines;
        int32_t R = 400 + (stagger && (label % 2) == 1 ? E : 0);
        std::string text;
        for (int j = 0; j < lines; ++j) {
            // A null piece still gets its line break, so a paragraph has the same number of lines
            // for all categories.
            const char *t = labels->apszText[k + j];
            if (j) text += "\n";
            text += t ? t : "";
        }
        int32_t pos = axisStart + labels->anPos[k];
        auto drawAt = [&](bool farSide) -> int16_t {
            Box b;
            if (vertical) {
                // Text turned with code 64 on the near side, or 128 on the far side, is moved 380
                // units towards the plot.
                int32_t r = R - (look->rotation == (farSide ? 128 : 64) ? 380 : 0);
                // With depth the far side's labels stand beside the back wall.
                int32_t sx = farSide && g->look.depthMode ? hbw::depthX(g) : 0;
                int32_t sy = farSide && g->look.depthMode ? hbw::depthY(g) : 0;
                if (farSide) b = {hbw::clampI16(farEdge + r + sx), hbw::clampI16(pos + h / 2 + sy),
                                  hbw::clampI16(farEdge + r + w + sx), hbw::clampI16(pos - h / 2 + sy)};
                else b = {hbw::clampI16(nearEdge - r - w), hbw::clampI16(pos + h / 2), hbw::clampI16(nearEdge - r),
                          hbw::clampI16(pos - h / 2)};
                lastEdge = farSide ? lastEdge : nearEdge - r - w;
            } else if (wrapLines && !farSide) {
                int16_t used = 1;
                // Counts the lines this label will really need. With a size of 150 and two lines,
                // lineH is 240: the rectangle starts 640 below the plot edge and ends at 880, and
                // DrawMultiLineLabel raises the top by one line to 400.
                CalcMultiLineLabelInfo(e, look, text.c_str(), hbw::clampI16(wrapWidth), wrapLines, &used, nullptr);
                used = std::clamp<int16_t>(used, 1, wrapLines);
                // The paragraph's top rises by a line height per added line: it starts that far down so that
                // it ends at the axis's label offset.
                double lineH = 1.6 * look->size;
                Rect r = {hbw::clampI16(pos - wrapWidth / 2), hbw::clampI16(nearEdge - R - (used - 1) * lineH),
                          hbw::clampI16(pos + wrapWidth / 2), hbw::clampI16(nearEdge - R - used * lineH)};
                // The labels may wrap to different depths, so the deepest one decides where the
                // outer header rows begin.
                lastEdge = std::min<int32_t>(lastEdge, r.bottom);
                return DrawMultiLineLabel(e, look, &r, text.c_str(), ax.nLabelObject, seriesCode, groupCode,
                                          wrapLines, nullptr);
            } else {
                int32_t depth = turned ? h : lines == 1 ? h : hbw::toInt<int32_t>(h * lines * 1.2);
                if (farSide) b = {hbw::clampI16(pos - w / 2), hbw::clampI16(farEdge + R + depth),
                                  hbw::clampI16(pos + w / 2), hbw::clampI16(farEdge + R)};
                else b = {hbw::clampI16(pos - w / 2), hbw::clampI16(nearEdge - R), hbw::clampI16(pos + w / 2),
                          hbw::clampI16(nearEdge - R - depth)};
                if (!farSide) lastEdge = nearEdge - R - depth;
            }
            if (lines > 1) {
                // A port that keeps no paragraphs gets the lines one by one.
                if (e && e->nPortKind == PORT_METAFILE)
                    return DrawHLMetaPara(e, g, look, &b, text.c_str(), ax.nLabelObject, int16_t(label), groupCode,
                                          lines);
                if (highlights)
                    return DrawHLPara(e, g, look, nullptr, nullptr, &b, text.c_str(), ax.nLabelObject, -label - 4,
                                      groupCode, nullptr, 0);
                return DrawPara(e, look, nullptr, nullptr, &b, text.c_str(), ax.nLabelObject, -label - 4, groupCode,
                                nullptr, 0);
            }
            if (highlights)
                return DrawHighLightedLabel(e, g, look, &b, text.c_str(), ax.nLabelObject, seriesCode, groupCode,
                                            nullptr, 0);
            return DrawLabel(e, look, &b, text.c_str(), ax.nLabelObject, seriesCode, groupCode, nullptr, 0);
        };
        if (ax.nPlacement == 0 || ax.nPlacement == 2) st = drawAt(false);
        // Placement 2 draws the label twice, and the far copy is skipped when the near one fails.
        if (!st && (ax.nPlacement == 1 || ax.nPlacement == 2)) st = drawAt(true);
    }
    // Leaves the final size and the outer edge, with a gap of 150, for later steps;
    // outerLevelHeaders starts its rows there. Far-side labels do not move this edge.
    if (a) {
        a->lastLabelSize = look->size;
        a->lastLabelEdge = hbw::clampI16(lastEdge - 150);
    }
    (void)oldV;
    look->vJustify = 1;
    return st;
}

}  // namespace

extern "C" {

int16_t DoAxisText(DrawEnvironment *e, Graph *g, FontInst *look, void *axis, const int16_t *box, int16_t room,
                   ScaleLabels *labels, int16_t orientation, int16_t lines, Access *a, int16_t absoluteGroups,
                   int16_t level) {
    return axisText(e, g, look, axis, box, room, labels, orientation, lines, a, absoluteGroups, level, false);
}

int16_t DoNumAxis(Access *a, DrawEnvironment *e, Graph *g, void *axis, void *request, const int16_t *box, int16_t room,
                  int16_t orientation) {
    if (!axis || !request || !box || !g) return HBW_NOOBJECT;
    // Has to be in place before the first use of nPlacement and stay alive until the last, since
    // ticks, labels and axis lines all read it.
    hbw::SecondAxisSide side(g, axis);
    auto &ax = *static_cast<AxisRecord *>(axis);
    auto &rq = *static_cast<ScaleRequest *>(request);
    if (ax.nShow == 0) return 0;
    bool vertical = orientation == 1;
    int16_t start = vertical ? box[1] : box[0], end = vertical ? box[3] : box[2];
    int16_t nearEdge = vertical ? box[0] : box[1], farEdge = vertical ? box[2] : box[3];
    double length = end - start;
    // Decides from the device pixels how many divisions can be told apart. It must exist before
    // the labels, which ask it for the stride, and the logarithmic minor ticks ask it again.
    hbw::ShownDivisions shown(ax, hbw::devicePixels(e, length, vertical));
    ScaleLabels *labels = hbw::shownNumLabels(e, g, a, ax, rq, length, orientation, shown);
    if (!labels) return HBW_NOMEMORY;
    int16_t st = 0;
    // The count the labels were built with is kept in divs, because the next line may lower nDivs.
    // Indexes into anTick are bounded by divs + 1, so there are divs + 1 intervals.
    int32_t divs = ax.nDivs;
    if (ax.nEndMode == 1 || ax.nEndMode == 3) --ax.nDivs;
    if (ax.tickMajor.show) {
        LineInst *frame = lineOf(g, 21);
        // A visible frame already draws the lines at both ends of the scale, so the first and last
        // ticks are left out. With 4 divisions, ticks 0 to 5 are drawn without a frame and 1 to 4
        // with one.
        bool frameShown = frame && (frame->color.colorIndex != HBW_NOCOLOR || frame->color.sfxOwned != 0);
        int32_t first = frameShown ? 1 : 0, last = frameShown ? ax.nDivs : ax.nDivs + 1;
        for (int32_t i = first; i <= last && i <= divs + 1 && st == 0; ++i)
            st = drawTick(e, g, ax.tickMajor, ax.nPlacement, hbw::clampI16(start + labels->anTick[i]), nearEdge,
                          farEdge, orientation, int16_t(i), int16_t(i));
    }
    if (!st && ax.tickMinor.show) {
        double span = ax.fMax - ax.fMin;
        for (int32_t i = 0; i <= divs && st == 0; ++i) {
            double a0 = labels->anTick[i], a1 = labels->anTick[i + 1];
            double lo = std::min(a0, a1), hi = std::max(a0, a1);
            std::vector<double> at;
            if (rq.bLog) {
                // The places of 2, 3 ... within a decade: an interval of several decades has none.
                if (shown.stride() > 1) break;
                for (const char *d = GetMinorLogStr(&ax); *d; ++d) {
                    double frac = std::log10(double(*d - '0'));
                    // The digit 2 lies at 0.301 of the interval: in one from 0 to 5000 at 1505, or
                    // at 3495 on a descending axis.
                    at.push_back(ax.bDescending ? hi - frac * (hi - lo) : lo + frac * (hi - lo));
                }
            } else if (span != 0.0) {
                // The gap comes from the step, not from the distance of two ticks, because the
                // first or last interval may be cut short. A step of 10 over a span of 50 on a
                // length of 20000 gives 4000, and three minors then stand 1000 apart.
                double gap = std::fabs(ax.fStep / span * length);
                int32_t minors = visibleMinors(e, orientation, gap, ax.nMinor);
                double m = gap / (minors + 1);
                if (minors > 0 && m > 0.5)
                    for (double p = (i == 0 ? hi - m : lo + m); p > lo + m / 4 && p < hi - m / 4; p += (i == 0 ? -m : m))
                        at.push_back(p);
            }
            int16_t k = 0;
            for (double p : at) {
                // The tick's code joins interval and place: the fourth minor of interval 2 gets 2
                // * 128 + 3 = 259.
                st = drawTick(e, g, ax.tickMinor, ax.nPlacement, hbw::clampI16(start + std::trunc(p)), nearEdge, farEdge,
                              orientation, int16_t(i * 128 + k), int16_t(i * 128 + k));
                ++k;
                if (st) break;
            }
        }
    }
    // nShow 2 means an axis without labels. The labels must be drawn before they are destroyed on
    // the next line, and the axis lines follow so that they lie over the tick ends.
    if (!st && ax.nShow != 2) st = DoAxisText(e, g, ax.pLabelFont, &ax, box, room, labels, orientation, 1, a, 0, 0);
    DestroyScaleLabels(labels);
    if (!st) st = drawAxisLines(e, g, ax, box, orientation);
    if (!st && ax.tickZero.show) {
        int16_t pos;
        // A nonzero result means there is no position for zero on this scale, so no zero line is
        // drawn. It comes last to lie on top of the grid.
        if (NumWhereBounds(0.0, ax.fStart, ax.fEnd, length, &pos) == 0)
            st = drawTick(e, g, ax.tickZero, ax.nPlacement, hbw::clampI16(start + pos), nearEdge, farEdge, orientation, 0,
                          0);
    }
    limitLabelWidth(a, length, ax.nDivs);
    return st;
}

// Draws the ticks or gridlines between or on the categories. It steps through the categories
// themselves, not the labels, and derives their pitch from the label positions, so nSkip and
// nSkipStart must already match the labels passed in. One category alone gets no ticks.
int16_t DoOrdGridLines(DrawEnvironment *e, Graph *g, Access *a, void *axis, ScaleLabels *labels, int16_t kind,
                       int16_t orientation, int16_t lines, int16_t nearEdge, int16_t farEdge, int16_t axisStart,
                       int16_t axisEnd) {
    if (!axis || !labels || !g || !a) return HBW_NOOBJECT;
    auto &ax = *static_cast<AxisRecord *>(axis);
    int32_t n = kind == 1 ? AccSeriesCount(a) : AccGroupsCount(a);
    if (lines < 1) lines = 1;
    if (n < 2 || labels->nCount <= lines) return 0;
    int32_t h = std::max<int16_t>(ax.nSkip, 1), start = std::max<int16_t>(ax.nSkipStart, 0);
    bool skipping = ax.nOrdLabelMode == 2 || ax.nOrdLabelMode == 3;
    int32_t r = skipping ? h : 1;
    // Neighbouring labels are r categories apart, so the distance is divided by r: labels 3000
    // apart with nSkip 3 give a pitch of 1000. The index is `lines` because each category has that
    // many entries. On a vertical axis the pitch is negative.
    double u = double(labels->anPos[lines] - labels->anPos[0]) / r;
    // The first category boundary: half a category before a centred label.
    double D = labels->anPos[0] - (ax.nFill == 0 ? u / 2 : 0.0);
    // The first label belongs to category `start`, so the boundary is moved back by that many
    // categories to reach category 0, unless that would fall before the axis start.
    if (skipping && D - start * u >= 0) D -= start * u;
    // Thinned labels force the ticks onto the category boundaries, whatever the axis asks for.
    int16_t place = h > 1 ? 1 : ax.nMajorPlace;
    std::vector<double> majors;
    int16_t st = 0, drawn = 0;
    (void)axisEnd;
    for (int32_t i = 0; i < n && st == 0; ++i, D += u) {
        double p;
        bool draw = true;
        if (place == 2) {
            p = D + u / 2;
            if (h > 1) draw = (i + 1) % h == 0;
            // Place 2 puts ticks half a pitch past D, and the last category gets none.
            if (i == n - 1) draw = false;
        } else {
            p = D;
            // Keeps the ticks in step with the labels shown: with nSkip 3 and start 1, categories
            // 1, 4 and 7 get one.
            if (place == 1 && h > 1) draw = (i + h - start) % h == 0;
        }
        if (draw && ax.nDivs >= 1 && ax.nDivs <= 127) {
            // The second look is used for one tick after each nMajorEvery ordinary ones: with 3,
            // the ticks counted 3, 7 and 11 from 0. Ticks left out by the skipping do not count.
            bool second = ax.tickMajor2.show && ax.nMajorEvery >= 1 && drawn % (ax.nMajorEvery + 1) == ax.nMajorEvery;
            st = drawTick(e, g, second ? ax.tickMajor2 : ax.tickMajor, ax.nPlacement, hbw::clampI16(axisStart + p),
                          nearEdge, farEdge, orientation, int16_t(i), int16_t(i));
            majors.push_back(p);
            ++drawn;
        }
        if (!st && ax.nMinor > 0 && ax.tickMinor.show && (ax.nMinorPlace == 1 || ax.nMinorPlace == 2)) {
            // Minor place 1 is the category boundary and 2 half a pitch beyond it. The 1001 added
            // to the code keeps minors apart from the majors, whose codes start at 0.
            if (ax.nMinorPlace == 1) st = drawTick(e, g, ax.tickMinor, ax.nPlacement, hbw::clampI16(axisStart + D),
                                                   nearEdge, farEdge, orientation, int16_t(i + 1001), int16_t(i));
            else if (i != n - 1)
                st = drawTick(e, g, ax.tickMinor, ax.nPlacement, hbw::clampI16(axisStart + D + u / 2), nearEdge, farEdge,
                              orientation, int16_t(i + 1001), int16_t(i));
        }
    }
    // The even spread of place 0 takes its distance from the first two majors drawn, so it needs
    // at least two of them.
    int32_t minors = majors.size() >= 2 ? visibleMinors(e, orientation, majors[1] - majors[0], ax.nMinor) : 0;
    if (!st && ax.nMinorPlace == 0 && minors > 0 && ax.tickMinor.show) {
        double F = majors[1] - majors[0], step = F / (minors + 1);
        double length = double(labels->anPos[labels->nCount - 1]);
        int16_t k = 0;
        // The minors are stepped off across the whole axis, majors included, so positions within a
        // quarter step of a major are left out.
        auto onMajor = [&](double p) {
            for (double m : majors)
                if (std::fabs(m - p) < std::fabs(step) / 4) return true;
            return false;
        };
        // First from the first major back to the axis start, then onwards to the last label
        // position. Majors at 2000 and 6000 with three minors give a step of 1000: one at 1000
        // going back, then 3000, 4000 and 5000, with 6000 passed over.
        for (double p = majors[0] - step; (step > 0 ? p > 0 : p < 0) && st == 0; p -= step)
            if (!onMajor(p))
                st = drawTick(e, g, ax.tickMinor, ax.nPlacement, hbw::clampI16(axisStart + p), nearEdge, farEdge,
                              orientation, int16_t(k + 1001), 0), ++k;
        for (double p = majors[0] + step; (step > 0 ? p < length : p > length) && st == 0; p += step)
            if (!onMajor(p))
                st = drawTick(e, g, ax.tickMinor, ax.nPlacement, hbw::clampI16(axisStart + p), nearEdge, farEdge,
                              orientation, int16_t(k + 1001), 0), ++k;
    }
    return st;
}

// Draws an ordinal axis: the labels are built first, since ticks and texts both take their
// positions from them, then come ticks, texts and axis lines. Data with multidimensional groups
// goes to DoTalvexMDOrdAxis instead.
int16_t DoOrdAxis(DrawEnvironment *e, Graph *g, Access *a, void *axis, const int16_t *box, int16_t room,
                  int16_t orientation, int16_t kind) {
    if (!axis || !box || !g || !a) return HBW_NOOBJECT;
    auto &ax = *static_cast<AxisRecord *>(axis);
    if (ax.nShow == 0) return 0;
    if (AccHasMDData(a)) return DoTalvexMDOrdAxis(e, g, a, axis, box, room, orientation, kind);
    bool vertical = orientation == 1;
    int16_t lines = 1;
    int16_t start = vertical ? box[1] : box[0], end = vertical ? box[3] : box[2];
    int16_t nearEdge = vertical ? box[0] : box[1], farEdge = vertical ? box[2] : box[3];
    double length = end - start;
    int16_t first = 0, endOffset = 0, step = 1;
    if (ax.nOrdLabelMode == 2) {
        first = ax.nSkipStart;
        endOffset = ax.nSkipEnd;
        step = ax.nSkip;
    } else if (ax.nOrdLabelMode == 3) {
        // Automatic skipping builds the complete labels once, to measure them. The step found is
        // stored in the axis because DoOrdGridLines and axisText read it there, and the start is
        // reset to 0 to match.
        ScaleLabels *all = hbw::ordAxisLabels(a, ax, length, kind, 0, 0, 1, vertical, lines);
        if (!all) return HBW_NOMEMORY;
        GetSkip(e, axis, hbw::clampI16(length), all, orientation, &first, &endOffset, &step, lines);
        DestroyScaleLabels(all);
        ax.nSkip = step;
        ax.nSkipStart = 0;
        first = 0;
    }
    ScaleLabels *labels = hbw::ordAxisLabels(a, ax, length, kind, first, endOffset, step, vertical, lines);
    if (!labels) return HBW_NOMEMORY;
    // nCount - 1 text pieces make one division per `lines` of them: 24 pieces in two lines are 12
    // divisions.
    ax.nDivs = int16_t((labels->nCount - 1) / lines);
    // Positions count from the lower end of a vertical axis, so they are mirrored to put the first
    // category at the top.
    if (vertical)
        for (int16_t i = 0; i < labels->nCount; ++i) labels->anPos[i] = hbw::clampI16(length - labels->anPos[i]);
    int16_t st = 0;
    // Outside 1 to 127 divisions, ticks and labels are both left out, and the axis lines are still
    // drawn.
    if (ax.nDivs >= 1 && ax.nDivs <= 127) {
        st = DoOrdGridLines(e, g, a, axis, labels, kind, orientation, lines, nearEdge, farEdge, start, end);
        if (!st && ax.nShow != 2) st = DoAxisText(e, g, ax.pLabelFont, axis, box, room, labels, orientation, lines, a, 1, 0);
    }
    DestroyScaleLabels(labels);
    if (!st) st = drawAxisLines(e, g, ax, box, orientation);
    limitLabelWidth(a, length, ax.nDivs);
    return st;
}

// Draws the labels level by level, from the one next to the plot outwards. The copy b of the box
// moves with each level, while ticks and axis lines keep the caller's box.
int16_t DoMDOrdAxis(DrawEnvironment *e, Graph *g, Access *a, void *axis, const int16_t *box, int16_t room,
                    int16_t orientation, int16_t kind) {
    if (!axis || !box || !g || !a) return HBW_NOOBJECT;
    auto &ax = *static_cast<AxisRecord *>(axis);
    if (ax.nShow == 0) return 0;
    bool vertical = orientation == 1;
    int16_t b[4] = {box[0], box[1], box[2], box[3]};
    double length = vertical ? box[3] - box[1] : box[2] - box[0];
    int16_t levels = AccGetMDLevelCount(a), keptObject = ax.nLabelObject, st = 0;
    ScaleLabels *prev = nullptr;
    for (int16_t level = 1; level <= levels && st == 0; ++level) {
        AccSetMDLevel(a, level);
        // The labels of the previous level are handed to the builder, and prev is cleared at once,
        // so this function does not free them a second time. After the loop it destroys just the
        // set of the last level built.
        ScaleLabels *labels = BuildMDOrdScaleLabelsExact(a, ax.nFill, length, 0, 0, 0, 0, 0, 1, prev);
        prev = nullptr;
        if (!labels) {
            st = HBW_NOMEMORY;
            break;
        }
        if (vertical)
            for (int16_t i = 0; i < labels->nCount; ++i) labels->anPos[i] = hbw::clampI16(length - labels->anPos[i]);
        // Each level gets a hit-test object of its own, 364 for the first. The axis's object is
        // put back after the loop, which an error also reaches.
        ax.nLabelObject = int16_t(363 + level);
        FontInst *look = ax.pLabelFont;
        if ((g->perObjectFontsOn & 1) && level > 1)
            if (auto *f = hbw::vaAt<FontInst>(g->perObjectFonts, level - 2)) look = f;
        // The grid follows the first level alone, as the outer levels would repeat lines at
        // coarser places. With depth, neither it nor the axis lines are drawn here.
        if (level == 1 && !g->look.depthMode) {
            ax.nDivs = int16_t(labels->nCount - 1);
            if (labels->nCount >= 2 && labels->nCount <= 128)
                st = DoOrdGridLines(e, g, a, axis, labels, kind, orientation, 1, vertical ? box[0] : box[1],
                                    vertical ? box[2] : box[3], vertical ? box[1] : box[0], vertical ? box[3] : box[2]);
        }
        if (!st && ax.nShow != 2) st = DoAxisText(e, g, look, axis, b, room, labels, orientation, 1, a, 0, level);
        // The next level's labels stand further out.
        int16_t grow = int16_t(8 * level + (look ? look->size : 0) + 142);
        if (vertical) b[0] = hbw::clampI16(b[0] - grow);
        else b[1] = hbw::clampI16(b[1] - grow);
        prev = labels;
    }
    DestroyScaleLabels(prev);
    ax.nLabelObject = keptObject;
    if (!st && !g->look.depthMode) st = drawAxisLines(e, g, ax, box, orientation);
    return st;
}

// Draws the groups' own labels as ordinary axis text and the outer levels as headers over runs of
// groups. Ticks are limited to 127 groups and to charts without depth, but the labels and headers
// are not.
int16_t DoTalvexMDOrdAxis(DrawEnvironment *e, Graph *g, Access *a, void *axis, const int16_t *box, int16_t room,
                          int16_t orientation, int16_t kind) {
    if (!axis || !box || !g || !a) return HBW_NOOBJECT;
    auto &ax = *static_cast<AxisRecord *>(axis);
    if (ax.nShow == 0) return 0;
    bool vertical = orientation == 1;
    double length = vertical ? box[3] - box[1] : box[2] - box[0];
    ScaleLabels *labels = BuildTalvexMDOrdScaleLabelsExact(a, ax.nFill, length, kind);
    if (!labels) return HBW_NOMEMORY;
    if (vertical)
        for (int16_t i = 0; i < labels->nCount; ++i) labels->anPos[i] = hbw::clampI16(length - labels->anPos[i]);
    int16_t st = 0, n = int16_t(labels->nCount - 1);
    if (n >= 1 && n <= 127 && !g->look.depthMode) {
        ax.nDivs = n;
        st = DoOrdGridLines(e, g, a, axis, labels, kind, orientation, 1, vertical ? box[0] : box[1],
                            vertical ? box[2] : box[3], vertical ? box[1] : box[0], vertical ? box[3] : box[2]);
    }
    if (!st && ax.nShow != 2) st = axisText(e, g, ax.pLabelFont, axis, box, room, labels, orientation, 1, a, 1, 0, true);
    // Must follow axisText, which leaves the edge of the group labels in the Access for the header
    // rows to start from.
    if (!st && ax.nShow != 2 && n >= 1) st = outerLevelHeaders(e, g, a, ax, box, labels, orientation, n);
    DestroyScaleLabels(labels);
    if (!st && !g->look.depthMode) st = drawAxisLines(e, g, ax, box, orientation);
    return st;
}

// Counts the lines a text takes at a given width, up to maxLines, without drawing it. A text that
// fits reports one line and its natural width, and one that must break reports the full width
// given. DrawMultiLineLabel breaks the text in much the same way.
int16_t CalcMultiLineLabelInfo(DrawEnvironment *e, FontInst *look, const char *text, int16_t width, int16_t maxLines,
                               int16_t *lines, int16_t *outWidth) {
    if (lines) *lines = 1;
    if (outWidth) *outWidth = width;
    if (!text) return 0;
    auto fits = [&](const std::string &s) {
        int16_t w = 16000, h = 16000;
        if (e) Get1LabelDimensions(e, s.c_str(), look, &w, &h);
        else Fast1DimEstimate(s.c_str(), look, &w, &h);
        return w <= width;
    };
    std::string all = text;
    if (fits(all)) {
        int16_t w = 16000, h = 16000;
        if (e) Get1LabelDimensions(e, text, look, &w, &h);
        else Fast1DimEstimate(text, look, &w, &h);
        if (outWidth) *outWidth = w;
        return 0;
    }
    int16_t count = 0;
    size_t pos = 0;
    while (pos < all.size() && count < maxLines) {
        // Each line takes at least one character, even if that is wider than the line, so the loop
        // always moves on.
        size_t end = pos + 1;
        while (end < all.size() && fits(all.substr(pos, end + 1 - pos))) ++end;
        if (end < all.size()) {
            // Goes back to the last blank so that words stay whole. If eight characters of "North
            // America" fit, the break moves from 8 back to 5 and the second line starts at 6. A
            // single word that is too long is cut where it stops fitting.
            size_t blank = all.rfind(' ', end);
            if (blank != std::string::npos && blank > pos) end = blank;
        }
        ++count;
        pos = all.find_first_not_of(' ', end);
        if (pos == std::string::npos) break;
    }
    if (lines) *lines = std::max<int16_t>(count, 1);
    return 0;
}

// Breaks the text into lines that fit the rectangle's width and draws them as one centred
// paragraph. The rectangle's top must be that of the last line, because the box grows upwards from
// it by the number of lines actually used.
int16_t DrawMultiLineLabel(DrawEnvironment *e, FontInst *look, const Rect *r, const char *text, int16_t object,
                           int16_t series, int16_t group, int16_t maxLines, int16_t *linesUsed) {
    if (!r || !text) return HBW_BADARG;
    int16_t width = hbw::clampI16(r->right - r->left);
    auto fits = [&](const std::string &s) {
        int16_t w = 16000, h = 16000;
        if (e && e->hRefDC) Get1LabelDimensions(e, s.c_str(), look, &w, &h);
        else Fast1DimEstimate(s.c_str(), look, &w, &h);
        return w <= width;
    };
    std::string all = text, out;
    int16_t count = 0;
    size_t pos = 0;
    while (pos < all.size() && count < std::max<int16_t>(maxLines, 1)) {
        size_t end = pos + 1;
        while (end < all.size() && fits(all.substr(pos, end + 1 - pos))) ++end;
        if (end < all.size()) {
            size_t blank = all.rfind(' ', end);
            if (blank != std::string::npos && blank > pos && fits(all.substr(pos, blank - pos))) end = blank;
        }
        if (count) out += "\n";
        out += all.substr(pos, end - pos);
        ++count;
        pos = all.find_first_not_of(' ', end);
        if (pos == std::string::npos) break;
    }
    // Text left over after the last permitted line is marked by dots in place of the last three
    // characters: eleven characters keep eight. Very short results are left alone, as little would
    // remain of them.
    if (pos != std::string::npos && pos < all.size() && out.size() > 8) out.replace(out.size() - 3, 3, "...");
    if (linesUsed) *linesUsed = std::max<int16_t>(count, 1);
    // Raises the top by 1.6 font sizes per added line, the same line height that axisText used to
    // lower it.
    Box b = {hbw::clampI16(r->left), hbw::clampI16(r->top + (count - 1) * 1.6 * (look ? look->size : 0)),
             hbw::clampI16(r->right), hbw::clampI16(r->bottom)};
    return DrawPara(e, look, nullptr, nullptr, &b, out.c_str(), object, series, group, nullptr, 0);
}

int16_t DoPolarAxis(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (!hbw::live(g) || !e) return HBW_NOOBJECT;
    // The grid keeps a margin of 1500 all round for the angle labels.
    double left = double(std::min(x1, x2)) + 1500, right = double(std::max(x1, x2)) - 1500;
    double bottom = double(std::min(y1, y2)) + 1500, top = double(std::max(y1, y2)) - 1500;
    // A plot that has no space left inside the margins draws nothing and counts as success.
    if (right <= left || top <= bottom) return 0;
    double width = right - left, height = top - bottom;
    double cx = (left + right) / 2, cy = (top + bottom) / 2;
    const AxisRecord &y1Axis = g->look.axes[hbw::AXIS_Y1];
    LineInst *ring = lineOf(g, y1Axis.tickMajor.lineIndex);
    int16_t st = 0;
    int16_t rings = hbw::polarRings(g);
    // Rings a free pixel apart at most, where a count of thousands would draw them onto each other.
    double radius = std::min(hbw::devicePixels(e, width / 2, false), hbw::devicePixels(e, height / 2, true));
    int32_t ringStep = hbw::shownStride(radius, rings);
    // Ring 0 is the outermost and is kept whatever the step. With a width of 20000 and 4 rings the
    // insets are 0, 2500, 5000 and 7500, so no ring shrinks to the centre point.
    for (int32_t i = 0; i < rings && st == 0; i += ringStep) {
        double dx = i * width / (2.0 * rings), dy = i * height / (2.0 * rings);
        st = DrawEllipse(e, nullptr, ring, hbw::clampI16(left + dx), hbw::clampI16(top - dy), hbw::clampI16(right - dx),
                         hbw::clampI16(bottom + dy), 346, -3, i, nullptr, 0);
    }
    // An angle step of 0 means a grid of rings without spokes. A negative step is used by its
    // size, as the loop would not end otherwise.
    int32_t step = std::abs(int32_t(hbw::polarAngleStep(g)));
    if (step == 0 || st) return st;
    FontInst *look = GetGraphFontInst(g, 3);
    int16_t format = g->dlook.requests[hbw::REQ_Y1].nValueFormat;
    int16_t keptJustify = look ? look->justify : 0, keptV = look ? look->vJustify : 1;
    double ha = width / 2, hb = height / 2;
    int16_t spoke = 0;
    // Each line runs through the centre to both sides, so half a turn covers all the spokes.
    for (int32_t angle = 0; angle < 180 && st == 0; angle += step, ++spoke) {
        double t = angle * 0.017453292520882225, c = std::cos(t), s = std::sin(t);
        // The distance from the centre to the ellipse at this angle, so that spokes end on the
        // outer ring. With half axes of 10000 and 5000 it is 10000 at 0 degrees and 5000 at 90.
        double r = std::sqrt(ha * ha * hb * hb / (ha * ha * s * s + hb * hb * c * c));
        double ex = r * c, ey = r * s;
        st = DrawLine(e, ring, hbw::clampI16(cx - ex), hbw::clampI16(cy - ey), hbw::clampI16(cx + ex),
                      hbw::clampI16(cy + ey), 349, -3, spoke, nullptr, 0);
        // The angle at the spoke's far end, the opposite angle at its near end.
        for (int end = 0; end < 2 && st == 0 && look; ++end) {
            double sign = end == 0 ? 1.0 : -1.0, px = cx + sign * ex, py = cy + sign * ey;
            double dc = sign * c, ds = sign * s;
            char text[HBW_LABELSIZE] = "";
            double value = angle + (end ? 180.0 : 0.0);
            // Formats below 60 are handled by StdFormat and the others by the host's procedure.
            // Without such a procedure the text stays empty.
            if (format < 60) StdFormat(value, uint16_t(format), text);
            else if (a && a->storage && a->storage->info.formatProc)
                a->storage->info.formatProc(value, text, HBW_LABELSIZE, format, 347, -3, -3, a->storage->info.user);
            text[HBW_LABELSIZE - 1] = '\0';
            // Outwards by quadrant: beside the end on the left or right, above or below it near the poles.
            const double nearPart = 1e-9;
            double bl, br, bb, bt;
            if (dc > nearPart) bl = px + 400, br = px + 1900, look->justify = 0;
            else if (dc < -nearPart) bl = px - 1900, br = px - 400, look->justify = 2;
            else bl = px - 750, br = px + 750, look->justify = 1;
            if (ds > nearPart) bb = py + 400, bt = py + 1900, look->vJustify = 0;
            else if (ds < -nearPart) bb = py - 1900, bt = py - 400, look->vJustify = 2;
            else bb = py - 750, bt = py + 750, look->vJustify = 1;
            Box b = {hbw::clampI16(bl), hbw::clampI16(bt), hbw::clampI16(br), hbw::clampI16(bb)};
            // Both ends of a spoke get a number of their own: spoke 3 has 6 at its far end and 7
            // at the opposite one.
            st = DrawLabel(e, look, &b, text, 347, -3, int16_t(2 * spoke + end), nullptr, 0);
        }
    }
    // The loop changed the justification of a font that belongs to the Graph, so it is put back
    // here, after an error as well.
    if (look) look->justify = keptJustify, look->vJustify = keptV;
    return st;
}

}  // extern "C"
