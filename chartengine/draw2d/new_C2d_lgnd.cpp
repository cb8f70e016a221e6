// The legend: one cell per series (or per group) with a marker in the riser's look, the series' data
// line where the chart draws one, and the label; cells measured, arranged in rows and columns inside
// the legend box, the box placed beside or below the chart frame by default, and drawn with its title.
#include "data_private.h"

#include "chart2d_private.h"

#include <algorithm>

#include <string>
#include <vector>

namespace {

// One legend cell. Kind 1 means no data line is drawn and kind 2 means no marker; other values
// draw both, the line only where one was found. Only the label is held by the item itself; the
// look pointers are never freed here. An id of -3 in series or group marks the one that doesn't
// apply.
struct Item {
    int16_t shape, kind;
    AreaInst *area;
    LineInst *border, *line;
    int16_t series, group;
    std::string label;
};

// Filled by build and then passed through measuring, layout and drawing. The marker size follows
// the font size, so code that changes the font afterwards must recompute both marker fields.
struct Legend {
    std::vector<Item> items;
    FontInst *font = nullptr;
    int16_t markerHeight = 0, markerWidth = 0;
    double aspect = 1.0;
    bool pie = false;
};

// Slots 11 to 14 hold the box as left, top, right, bottom, directly before the column count in
// slot 15. Coordinates grow upward, so top is the larger of the two vertical values.
int16_t *legendPos(Graph *g) { return &g->look.group201[11]; }
int16_t &legendColumns(Graph *g) { return g->look.group201[15]; }
int16_t attr455(Graph *g) { return g->look.group201[16]; }
int16_t &showLegendTitle(Graph *g) { return g->look.group44[34]; }

// Whether the legend shows the series without a line, by the chart kind and the series' riser kind.
bool withoutLine(Graph *g, int16_t k) {
    int16_t t = g->look.graphTypeIndex, sub = g->look.subType;
    bool stacked = sub == 1 || sub == 3;
    // For these two types emphasis 1 and 2 are settled here; other values go on to the information
    // bits below.
    if (t == 18 || t == 25) {
        if (k == 2) return true;
        if (k == 1) return false;
    }
    if (t == 17 || t == 24) return k != 1;
    int32_t bits = 0;
    AccGraphInfoBits(t, &bits);
    bool b20 = bits & 0x20, b10 = bits & 0x10, b40 = bits & 0x40;
    if (!b20 && !b10) return true;
    // Here only an emphasized series of an unstacked chart has a line; in the next case it is the
    // reverse, and only emphasis 0 keeps one.
    if (!b20 && b10) return !(k != 0 && !stacked);
    if (b20 && b40 && !stacked) return k != 0;
    return false;
}

// Tells build whether the cell takes the series' own marker shape. Emphasis reverses the answer by
// chart kind: a line chart uses the shape at emphasis 0, a bar or area chart at emphasis 1.
// Otherwise the cell falls back to shape 1.
bool drawsMarker(Graph *g, int16_t k) {
    int16_t t = g->look.graphTypeIndex;
    if (Is2DScatterGraph(t) || Is2DBubbleGraph(t)) return true;
    if (Is2DLineGraph(t)) return k == 0;
    if (Is2DBarGraph(t) || Is2DAreaGraph(t)) return k == 1;
    return false;
}

// Collects the items from the chart's ordinal labels and sets font, aspect and marker size. A
// return of 0 with no items is a valid result, so callers check for an empty list separately from
// the status.
int16_t build(DrawEnvironment *e, Graph *g, Access *a, Legend &lg, int16_t spacing) {
    lg = Legend{};
    bool bySeries = hbw::colorBySeries(g) != 0;
    ScaleLabels *labels = IsStacked3DGraph(g) ? BuildOrdScaleLabelsExactFromStacks(g, a)
                                              : BuildOrdScaleLabelsExact(a, 0, 100, bySeries ? 1 : 0, 0, 0,
                                                                         int16_t(std::max(spacing - 1, 1)), 0, 1);
    // Missing labels count as an out-of-memory error only if there are series or groups to label;
    // a chart without them gives an empty legend.
    if (!labels) return (bySeries ? AccSeriesCount(a) : AccGroupsCount(a)) > 0 ? int16_t(HBW_NOMEMORY) : int16_t(0);
    lg.font = &g->look.fontInst[5];
    lg.aspect = e ? GetDeviceAspect(e) : 1.0;
    lg.pie = attr455(g) >= 3 && g->look.graphTypeIndex == 38;
    // The record counts one entry more than the texts used here; InitLegendClass allocates count +
    // 1 for the same reason.
    int16_t count = int16_t(labels->nCount - 1);
    bool multi = hbw::multiColor3D(g) == 1;
    for (int16_t i = 0; i < count; ++i) {
        Item it{};
        // With several colors each cell stands for a series, whose index is turned into an
        // absolute one. Otherwise the cells stand for groups, and all of them take shape, border
        // and line from series 0 while the fill still varies with i.
        int16_t e2 = multi ? AccSeriesCon2Abs(a, i) : 0;
        SeriesLook *sl = hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, e2);
        int16_t k = sl ? sl->emphasis : 0;
        it.shape = drawsMarker(g, k) ? GetQDRShape(g, e2) : 1;
        it.area = multi ? GetGraphRiserColor(g, e2) : GetGraphRiserColor(g, i);
        it.border = GetQDRBorder(g, e2);
        it.series = multi ? e2 : -3;
        it.group = multi ? -3 : i;
        SerDepLook *d = hbw::vaAt<SerDepLook>(g->look.handles[hbw::H_SERDEPLOOKS], e2);
        // A chart kind without lines overrides the series' own setting; a series without a record
        // gets 0, marker and line.
        it.kind = withoutLine(g, k) ? 1 : d ? d->serDepAttr96 : 0;
        if (it.kind != 1) it.line = GetDataSerLine(g, AccSeriesCountAbs(a), e2);
        // The text is copied because the label record is destroyed right after the loop.
        it.label = labels->apszText[i] ? labels->apszText[i] : "";
        lg.items.push_back(std::move(it));
    }
    DestroyScaleLabels(labels);
    // The marker is 95% of the font size but at most 950: size 1200 gives 1140, held to 950. The
    // width is scaled by the device aspect so that the marker keeps its proportions on the device.
    lg.markerHeight = int16_t(std::min(hbw::toInt<int32_t>(0.95 * lg.font->size), 950));
    lg.markerWidth = hbw::toInt<int16_t>(lg.aspect * lg.markerHeight);
    return 0;
}

// Turns a horizontal distance into the matching vertical one: with an aspect of 2, a margin of 200
// becomes 100.
int16_t byAspect(Legend &lg, int32_t v) { return hbw::toInt<int16_t>(v / lg.aspect); }

// Cell size for labels wrapped at a width limit (32,000: no limit). Each label is measured in the look it is
// drawn in: a highlighted one in its own, often larger, look, so that its cell holds it.
void cells(DrawEnvironment *e, Graph *g, Legend &lg, int16_t placement, int32_t limit, int16_t *cw, int16_t *ch) {
    int32_t mw = lg.markerWidth, mh = lg.markerHeight;
    // The limit is for the whole cell, so the marker's share comes off first. With the marker
    // beside the label that is 8/3 of its width: limit 8400 and marker width 600 leave 6800 for
    // text. Other placements lose only a 2% margin.
    if (limit < 32000) limit = placement <= 1 ? limit - 8 * mw / 3 : limit - hbw::toInt<int32_t>(0.02 * limit);
    int32_t w = 0, h = 0;
    for (auto &it : lg.items) {
        FontInst scratch;
        auto *font = const_cast<FontInst *>(hbw::labelLook(g, lg.font, 9, it.series, it.group, &scratch));
        int16_t lw = 16000, lh = 16000;
        if (e) Get1LabelDimensions(e, it.label.c_str(), font, &lw, &lh);
        else Fast1DimEstimate(it.label.c_str(), font, &lw, &lh);
        // Labels of a pie legend are never wrapped. For others a label over the limit takes the
        // limit as its width and grows in height: 9000 x 500 wrapped into 2 lines at 6800 becomes
        // 6800 x 1000.
        if (!lg.pie && lw > limit && limit > 0) {
            int16_t lines = 1;
            CalcMultiLineLabelInfo(e, font, it.label.c_str(), hbw::clampI16(limit), 8, &lines, nullptr);
            lw = hbw::clampI16(limit), lh = hbw::clampI16(int32_t(lh) * lines);
        }
        w = std::max<int32_t>(w, lw), h = std::max<int32_t>(h, lh);
    }
    w = std::max(w, 1000), h = std::max<int32_t>(h, lg.font->size);
    // Adds the room that drawCells later takes away again. The factor 1.0204 is 1 / 0.98, since
    // the label is drawn between 1% and 99% of the cell, and 8/3 of the marker width or 5/3 of its
    // height covers the marker with its gaps. Change these together with the spans in drawCells.
    switch (placement) {
    case 0: case 1: w += 8 * mw / 3, h = hbw::toInt<int32_t>(h * 1.0204081632653061); break;
    case 2: w = hbw::toInt<int32_t>(w * 1.0204081632653061), h = hbw::toInt<int32_t>(h * 1.0204081632653061); break;
    case 3: case 4: w = hbw::toInt<int32_t>(w * 1.0204081632653061), h = 5 * mh / 3 + hbw::toInt<int32_t>(h * 1.0101010101010102); break;
    default: break;
    }
    *cw = hbw::clampI16(std::max(w, 1)), *ch = hbw::clampI16(std::max(h, 1));
}

// A missing access or a failed lookup gives an empty string, which the callers treat as no title.
std::string titleText(Access *a) {
    char buf[HBW_LABELSIZE] = "";
    if (!a || AccSummaryItemAsString(a, buf, 3) != 0) return {};
    return buf;
}

// Gives the title's size, wrapped when it is wider than a positive width. An empty title measures
// 0 x 0 and so takes no room from the cells.
void measureTitle(DrawEnvironment *e, Legend &lg, const std::string &t, int32_t width, int16_t *w, int16_t *h) {
    *w = *h = 0;
    if (t.empty()) return;
    int16_t tw = 16000, th = 16000;
    if (e) Get1LabelDimensions(e, t.c_str(), lg.font, &tw, &th);
    else Fast1DimEstimate(t.c_str(), lg.font, &tw, &th);
    int16_t lines = 1;
    if (width > 0 && tw > width) {
        CalcMultiLineLabelInfo(e, lg.font, t.c_str(), hbw::clampI16(width), 8, &lines, nullptr);
        tw = hbw::clampI16(width);
    }
    *w = tw, *h = hbw::clampI16(int32_t(th) * lines);
}

// The grid and the outer size of a box that holds it, margins and title included.
struct Size {
    int16_t columns, rows, width, height;
};

// Works out a box size from the cells, the opposite of layout, which fits cells into a given box.
// W and H are wishes rather than hard limits: the result may exceed H to keep all items.
Size rowsColumns(DrawEnvironment *e, Graph *g, Access *a, Legend &lg, int16_t cw, int16_t ch, int32_t W, int32_t H,
                 int16_t reqColumns, int16_t reqRows) {
    int32_t count = int32_t(lg.items.size());
    int32_t availW = W - 200, availH = H - byAspect(lg, 200);
    if (lg.pie) reqColumns = 1;
    // A requested column count ignores W and is held only to the item count and a total of 30,000;
    // without a request, as many columns are taken as fit W.
    int32_t cols = reqColumns ? std::min<int32_t>(std::min<int32_t>(count, reqColumns), 30000 / cw)
                              : std::min<int32_t>(count, std::min(availW, 30000) / cw);
    cols = std::max(cols, 1);
    int16_t titleW = 0, titleH = 0;
    if (showLegendTitle(g)) measureTitle(e, lg, titleText(a), cols * cw, &titleW, &titleH);
    availH -= titleH;
    // Rounded up, so 7 items in 3 columns need 3 rows.
    int32_t need = (count + cols - 1) / cols;
    int32_t rows = reqRows ? std::min<int32_t>(std::min<int32_t>(reqRows, need), 30000 / ch)
                           : std::min<int32_t>(need, std::min(availH, 30000) / ch);
    rows = std::max(rows, 1);
    // If the grid is too small, rows grow past H first, then columns. With 10 items in 1 column
    // and cells 4000 high, rows stop at 30000 / 4000 = 7, so the columns rise to 2.
    if (cols * rows < count) {
        rows = std::min<int32_t>(30000 / ch, need);
        if (cols * rows < count) cols = std::min<int32_t>((count + rows - 1) / rows, 30000 / cw);
    }
    Size s;
    s.columns = int16_t(std::max(cols, 1)), s.rows = int16_t(std::max(rows, 1));
    // One column of 5000 with a narrower title gives 5000 + 200 + 85 + 75 = 5360.
    s.width = hbw::clampI16(std::max<int32_t>(s.columns * cw, titleW) + 200 + 85 * s.columns + 75);
    s.height = hbw::clampI16(int32_t(s.rows) * ch + titleH + byAspect(lg, 200) + 30 * s.rows + 100);
    return s;
}

// Rounds down for negative values too: -3 gives -2, where plain division would give -1.
int32_t floorHalf(int32_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The gaps are per side: each cell has hgap left and right and vgap above and below, so neighbors
// lie twice that apart.
struct Layout {
    int16_t cw, ch, columns, rows, hgap, vgap, titleH;
};

// Lays the cells out in the legend box, growing the box where not even one cell fits.
Layout layout(DrawEnvironment *e, Graph *g, Access *a, Legend &lg, Box &box, bool laidOut, bool store) {
    int16_t placement = g->legendPlacement;
    int32_t count = int32_t(lg.items.size());
    Layout L{};
    int32_t boxW = box.right - box.left, boxH = box.top - box.bottom;
    // First layout: the grid is derived from the box. Once a grid is stored, the second half keeps
    // it and adapts gaps or box instead.
    if (!laidOut) {
        int32_t usableW = boxW - 75, usableH = boxH + 125 + hbw::toInt<int32_t>(-200 / lg.aspect);
        cells(e, g, lg, placement, 32000, &L.cw, &L.ch);
        int32_t cols = std::min<int32_t>(count, usableW / L.cw);
        // A stored column count wins over what fits, and the cells are measured again with labels
        // wrapped to an equal share of the width.
        if (legendColumns(g) > 0) {
            cells(e, g, lg, placement, usableW / legendColumns(g), &L.cw, &L.ch);
            cols = std::min<int32_t>(count, legendColumns(g));
        }
        if (lg.pie) cols = 1;
        if (cols < 1) {
            cols = 1;
            // The box grows to the right, or is moved left if it would pass the page edge: left
            // 12000 with a cell of 5000 would end at 17200, so the box becomes 10800 to 16000.
            if (box.left + L.cw + 200 > 16000) box.right = 16000, box.left = hbw::clampI16(15800 - L.cw);
            else box.right = hbw::clampI16(box.left + L.cw + 200);
            usableW = box.right - box.left - 75;
        }
        int16_t titleW = 0, titleH = 0;
        if (showLegendTitle(g))
            measureTitle(e, lg, titleText(a), std::max<int32_t>(cols * L.cw, usableW - 100), &titleW, &titleH);
        // Limited by the height as well as by need, so items beyond columns times rows get no cell
        // in this box.
        int32_t rows = std::min<int32_t>((usableH - titleH) / L.ch, (count + cols - 1) / cols);
        if (rows < 1) {
            rows = 1;
            int32_t h = L.ch + titleH + byAspect(lg, 200);
            if (box.top - h < -16000) box.bottom = -16000, box.top = hbw::clampI16(h - 16000);
            else box.bottom = hbw::clampI16(box.top - h);
            usableH = box.top - box.bottom + 125 + hbw::toInt<int32_t>(-200 / lg.aspect);
        }
        L.columns = int16_t(cols), L.rows = int16_t(rows);
        // Spare width is shared by both sides of each column: 10000 with 2 columns of 4000 gives
        // 500 per side. The floor of 0 covers columns that are wider than the box together.
        L.hgap = int16_t(std::max<int32_t>((usableW - cols * L.cw) / (2 * cols), 0));
        L.vgap = int16_t(std::max<int32_t>((usableH - titleH - rows * L.ch) / (2 * rows), 0));
        L.titleH = titleH;
        // Storing the grid makes later calls take the second half below; a mere query passes false
        // and leaves the graph's grid alone.
        if (store) {
            legendColumns(g) = L.columns;
            g->legendRows = L.rows;
            g->legendLaidOut = 1;
        }
        return L;
    }
    cells(e, g, lg, placement, 32000, &L.cw, &L.ch);
    int16_t titleW = 0, titleH = 0;
    if (showLegendTitle(g)) measureTitle(e, lg, titleText(a), boxW - 200, &titleW, &titleH);
    L.titleH = titleH;
    int32_t usableW = boxW - 200, usableH = boxH - byAspect(lg, 200) - titleH;
    int32_t req = legendColumns(g) > 0 ? legendColumns(g) : count;
    int32_t cols = std::max<int32_t>(std::min<int32_t>(std::min<int32_t>(count, req), 30000 / L.cw), 1);
    int32_t need = (count + cols - 1) / cols;
    // Stored rows are cut to the number needed, so a legend that lost items doesn't keep empty
    // rows.
    int32_t rows = std::max<int32_t>(std::min<int32_t>(std::min<int32_t>(g->legendRows > 0 ? g->legendRows : need, need), 30000 / L.ch), 1);
    L.columns = int16_t(cols), L.rows = int16_t(rows);
    // A grid that fits gets the spare room as gaps; one that doesn't keeps gaps of 0 and widens
    // the box, moving it left at the page edge. The height below is treated the same way, growing
    // downward.
    if (cols * L.cw <= usableW) L.hgap = int16_t((usableW - cols * L.cw) / (2 * cols));
    else {
        int32_t w = std::max<int32_t>(titleW, cols * L.cw) + 200;
        if (box.left + w > 16000) box.right = 16000, box.left = hbw::clampI16(16000 - w);
        else box.right = hbw::clampI16(box.left + w);
    }
    if (rows * L.ch <= usableH) L.vgap = int16_t((usableH - rows * L.ch) / (2 * rows));
    else {
        int32_t h = rows * L.ch + titleH + byAspect(lg, 200);
        if (box.top - h < -16000) box.bottom = -16000, box.top = hbw::clampI16(h - 16000);
        else box.bottom = hbw::clampI16(box.top - h);
    }
    return L;
}

int16_t drawCells(DrawEnvironment *e, Graph *g, Legend &lg, const Layout &L, const Box &inset) {
    int16_t placement = g->legendPlacement;
    if (placement < 0 || placement > 4) return 0;
    int32_t cw = L.cw, ch = L.ch, mw = lg.markerWidth, mh = lg.markerHeight;
    int32_t m = (hbw::toInt<int32_t>(0.99 * ch) + hbw::toInt<int32_t>(0.01 * ch)) / 2;
    // Shifts the first column within its slot: cells stand at the left of their slot for placement
    // 0, at the right for 1 and in the middle otherwise.
    int32_t start = placement == 0 ? 0 : placement == 1 ? 2 * L.hgap : L.hgap;
    // Offsets from the cell's left and bottom edges, a being the smaller: mx and my place the
    // marker, tx and ty the label.
    struct Span {
        int32_t a, b;
    } mx, my, tx, ty;
    switch (placement) {
    case 0:
        // Marker left of the label. With mw 600 and cw 5000 the marker spans 200 to 800 and the
        // text 1200 to 4750.
        mx = {mw / 3, mw + mw / 3}, my = {m - mh / 2, m + mh / 2};
        tx = {mw + mw / 3 + 2 * mw / 3, cw + mw / 4 - 2 * mw / 3}, ty = {hbw::toInt<int32_t>(0.01 * ch), hbw::toInt<int32_t>(0.99 * ch)};
        break;
    case 1:
        // Marker right of the label: with the same sizes the text spans 250 to 3800 and the marker
        // 4200 to 4800.
        mx = {cw - mw / 3 - mw, cw - mw / 3}, my = {m - mh / 2, m + mh / 2};
        tx = {2 * mw / 3 - mw / 4, cw - mw / 3 - mw - 2 * mw / 3}, ty = {hbw::toInt<int32_t>(0.01 * ch), hbw::toInt<int32_t>(0.99 * ch)};
        break;
    case 2:
        // Marker and label share the cell's center; the label is drawn later and so lies on top.
        mx = {cw / 2 - mw / 2, cw / 2 + mw / 2}, my = {ch / 2 - mh / 2, ch / 2 + mh / 2};
        tx = {hbw::toInt<int32_t>(0.01 * cw), hbw::toInt<int32_t>(0.99 * cw)}, ty = {hbw::toInt<int32_t>(0.01 * ch), hbw::toInt<int32_t>(0.99 * ch)};
        break;
    case 3:
        // Marker at the top with the label under it; the default case is the reverse, marker at
        // the bottom and label above.
        mx = {cw / 2 - mw / 2, cw / 2 + mw / 2}, my = {ch - mh / 3 - mh, ch - mh / 3};
        tx = {hbw::toInt<int32_t>(0.01 * cw), hbw::toInt<int32_t>(0.99 * cw)}, ty = {hbw::toInt<int32_t>(0.04 * ch), ch - mh - 2 * (mh / 3)};
        break;
    default:
        mx = {cw / 2 - mw / 2, cw / 2 + mw / 2}, my = {mh / 3, mh + mh / 3};
        tx = {hbw::toInt<int32_t>(0.01 * cw), hbw::toInt<int32_t>(0.99 * cw)}, ty = {mh + 2 * (mh / 3), hbw::toInt<int32_t>(0.99 * ch)};
        break;
    }
    int16_t vj = placement == 3 ? 0 : placement == 4 ? 2 : 1;
    size_t next = 0;
    int16_t st = 0;
    // Fills row by row from the top and stops at the first failing draw, whose status is returned.
    for (int32_t r = 0; r < L.rows && next < lg.items.size() && st == 0; ++r) {
        for (int32_t c = 0; c < L.columns && next < lg.items.size() && st == 0; ++c, ++next) {
            Item &it = lg.items[next];
            int32_t left = inset.left + start + c * (cw + 2 * L.hgap);
            // Vertical values grow upward, so rows are subtracted from the top: top 5000, ch 1000
            // and vgap 100 put the bottom of row 1 at 5000 - 1200 - 1000 - 100 = 2700.
            int32_t bottom = inset.top - r * (ch + 2 * L.vgap) - ch - L.vgap;
            Box mk = {hbw::clampI16(left + mx.a), hbw::clampI16(bottom + my.b), hbw::clampI16(left + mx.b),
                      hbw::clampI16(bottom + my.a)};
            int16_t serId = hbw::colorBySeries(g) ? it.series : -3;
            // Drawn before the marker so that the marker covers its middle; the line sticks out
            // 200 on both sides.
            if (it.kind != 1 && it.line) {
                int16_t y = int16_t((mk.top + mk.bottom) / 2);
                st = DrawLine(e, it.line, hbw::clampI16(mk.left - 200), y, hbw::clampI16(mk.right + 200), y, 7, serId,
                              hbw::colorBySeries(g) ? -3 : it.group, nullptr, 0);
            }
            if (!st && it.kind != 2) {
                // Without a line the marker is the cell's only sign of the series, so shape 0 is
                // replaced by 1.
                int16_t shape = it.kind == 1 && it.shape == 0 ? 1 : it.shape;
                st = DrawMarker(e, g, shape, it.area, it.border, &mk, 8, it.series, it.group, nullptr, 0);
            }
            if (!st) {
                Box tb = {hbw::clampI16(left + tx.a), hbw::clampI16(bottom + ty.b), hbw::clampI16(left + tx.b),
                          hbw::clampI16(bottom + ty.a)};
                // The alignment holds for this label only; the node keeps the legend's own font look.
                int16_t kept = lg.font->vJustify;
                lg.font->vJustify = vj;
                st = DrawHighLightedLabel(e, g, lg.font, &tb, it.label.c_str(), 9, it.series, it.group, nullptr, 0);
                lg.font->vJustify = kept;
            }
        }
    }
    return st;
}

}  // namespace

extern "C" {

// Lays out, stores and draws the legend: frame, then title, then cells. A legend that is switched
// off returns 0 without drawing.
int16_t DoColorLegend(DrawEnvironment *e, Graph *g, Access *a, int16_t spacing) {
    if (!hbw::live(g) || !a) return HBW_NOOBJECT;
    if (!(hbw::showLegend(g) & 1)) return 0;
    Legend lg;
    int16_t st = build(e, g, a, lg, spacing);
    if (st) return st;
    int16_t *p = legendPos(g);
    Box box = {p[0], p[1], p[2], p[3]};
    // An empty legend skips the layout and still gets its frame and title.
    Layout L = lg.items.empty() ? Layout{1000, 1000, 0, 0, 0, 0, 0} : layout(e, g, a, lg, box, g->legendLaidOut != 0, true);
    // The layout may have grown or moved the box, so the drawn position is written back.
    p[0] = box.left, p[1] = box.top, p[2] = box.right, p[3] = box.bottom;
    st = DrawRect(e, &g->look.areaInst[2], &g->look.lineInst[35], box.left, box.top, box.right, box.bottom, 6, -3, -3,
                  nullptr, 0);
    if (st) return st;
    Box inset = {hbw::clampI16(box.left + 99), hbw::clampI16(box.top - byAspect(lg, 99)), hbw::clampI16(box.right - 99),
                 hbw::clampI16(box.bottom + byAspect(lg, 99))};
    std::string title = titleText(a);
    if (showLegendTitle(g) && !title.empty()) {
        int16_t tw, th;
        measureTitle(e, lg, title, inset.right - inset.left, &tw, &th);
        // A title too tall for the box is left out, and the cells then keep the full height.
        if (inset.top - th >= inset.bottom) {
            Box tb = {inset.left, inset.top, inset.right, hbw::clampI16(inset.top - th)};
            int16_t kept = lg.font->justify;
            lg.font->justify = 1;
            st = DrawPara(e, lg.font, nullptr, nullptr, &tb, title.c_str(), 402, -3, -3, nullptr, 0);
            // Restored before the status is tested, so a failed draw doesn't leave the graph's
            // font centered.
            lg.font->justify = kept;
            if (st) return st;
            inset.top = hbw::clampI16(inset.top - th);
        }
    }
    return lg.items.empty() ? int16_t(0) : drawCells(e, g, lg, L, inset);
}

// Sizes the legend from its content and puts it at the right (0), left (1) or bottom (2) of the
// page. For the two sides it may also change the legend font's size for good.
int16_t PlaceDefaultLegend(DrawEnvironment *e, Graph *g, Access *a, int16_t position) {
    if (!hbw::live(g) || !a) return HBW_NOOBJECT;
    Legend lg;
    int16_t st = build(e, g, a, lg, 1);
    if (st) return st;
    if (lg.pie) g->legendPlacement = 0;
    int16_t count = int16_t(lg.items.size());
    FontInst &font = g->look.fontInst[5];
    const Box &frame = g->look.frameRect;
    if ((position == 0 || position == 1) && count > 0) {
        // Many items shrink the font: 40 allow 500, while 80 would allow 250 and are held at the
        // minimum of 350.
        font.size = int16_t(std::max<int32_t>(350, std::min<int32_t>(font.size, 20000 / count)));
        lg.markerHeight = int16_t(std::min(hbw::toInt<int32_t>(0.95 * font.size), 950));
        lg.markerWidth = hbw::toInt<int16_t>(lg.aspect * lg.markerHeight);
        int16_t cw0 = 0, ch0 = 0;
        cells(e, g, lg, position, 8400, &cw0, &ch0);
        if (cw0 > 8000 && hbw::live(e)) {
            // Labels too wide for a legend beside the frame: the font shrinks until they fit 8,000 x 2,000.
            std::vector<const char *> texts;
            for (const Item &it : lg.items) texts.push_back(it.label.c_str());
            texts.push_back(nullptr);
            int16_t kept = font.size, w = 8000, h = 2000;
            FindLabelBestFit(e, texts.data(), &font, &w, &h, 300, 2500);
            // The fit may only shrink the font, never enlarge it.
            font.size = std::min(kept, font.size);
            lg.markerHeight = int16_t(std::min(hbw::toInt<int32_t>(0.95 * font.size), 950));
            lg.markerWidth = hbw::toInt<int16_t>(lg.aspect * lg.markerHeight);
        }
        hbw::capLegendText3D(g, font.size);
    }
    int16_t *p = legendPos(g), cw = 1000, ch = 1000;
    Size s{};
    // Centers the legend on the frame's height: a frame from 8000 to -8000 and a legend 6000 high
    // give a top of 3000. A legend taller than the frame reaches above it, up to the page edge.
    auto topBeside = [&](int16_t height) {
        int32_t t = frame.top - floorHalf((frame.top - frame.bottom) - height);
        return int16_t(std::min<int32_t>(t, 16000));
    };
    switch (position) {
    case 0:
        legendColumns(g) = 1, g->legendRows = 0, g->legendPlacement = 0, font.justify = 0;
        cells(e, g, lg, 0, 8400, &cw, &ch);
        s = rowsColumns(e, g, a, lg, cw, ch, 8500, 20000, 1, 0);
        // The right edge is fixed and the width extends left; position 1 mirrors this from the
        // left edge.
        p[2] = 16000;
        p[1] = topBeside(s.height);
        p[0] = hbw::clampI16(std::max<int32_t>(p[2] - s.width, -16000));
        p[3] = hbw::clampI16(std::max<int32_t>(p[1] - s.height, -16000));
        break;
    case 1:
        legendColumns(g) = 1, g->legendRows = 0, g->legendPlacement = 1, font.justify = 2;
        cells(e, g, lg, 1, 8400, &cw, &ch);
        s = rowsColumns(e, g, a, lg, cw, ch, 7500, 20000, 1, 0);
        p[0] = -16000;
        p[1] = topBeside(s.height);
        p[2] = hbw::clampI16(std::min<int32_t>(16000, p[0] + s.width));
        p[3] = hbw::clampI16(std::max<int32_t>(p[1] - s.height, -16000));
        break;
    case 2:
        // Position 2 uses placement 3 and asks for one row. If that is too wide, rowsColumns adds
        // rows: 10 cells of 4000 become 7 columns and 2 rows.
        legendColumns(g) = std::max<int16_t>(count, 1), g->legendRows = 0, g->legendPlacement = 3, font.justify = 1;
        cells(e, g, lg, 3, 32000, &cw, &ch);
        s = rowsColumns(e, g, a, lg, cw, ch, 31000, 8000, legendColumns(g), 0);
        p[3] = -16000;
        p[0] = hbw::clampI16(std::max<int32_t>(frame.left + floorHalf((frame.right - frame.left) - s.width), -16000));
        p[2] = hbw::clampI16(std::min<int32_t>(16000, p[0] + s.width));
        p[1] = hbw::clampI16(std::min<int32_t>(16000, p[3] + s.height));
        break;
    default: return 0;
    }
    legendColumns(g) = s.columns;
    g->legendRows = s.rows;
    // Makes the next DoColorLegend keep this grid instead of deriving one from the box.
    g->legendLaidOut = 1;
    return 0;
}

// Answers for a box the caller proposes: the layout works on a copy and stores nothing. Cell sizes
// include the gaps on both sides, and the origin lies below the title. The two spare outputs are
// cleared even on failure.
int16_t GetLegendLayoutInformation(DrawEnvironment *e, Graph *g, const Box *box, int16_t *cellWidth,
                                   int16_t *cellHeight, int16_t *spare1, int16_t *spare2, Point *origin) {
    if (spare1) *spare1 = 0;
    if (spare2) *spare2 = 0;
    if (!hbw::live(g) || !box) return HBW_NOOBJECT;
    Access a;
    int16_t st = AccBindGraph(g, &a);
    if (st) return st;
    Legend lg;
    st = build(e, g, &a, lg, 1);
    if (!st) {
        Box b = *box;
        Layout L = lg.items.empty() ? Layout{1000, 1000, 0, 0, 0, 0, 0} : layout(e, g, &a, lg, b, false, false);
        if (cellWidth) *cellWidth = hbw::clampI16(L.cw + 2 * L.hgap);
        if (cellHeight) *cellHeight = hbw::clampI16(L.ch + 2 * L.vgap);
        if (origin) *origin = {b.left + 100, b.top - byAspect(lg, 100) - L.titleH};
    }
    AccUnBindGraph(g, &a);
    return st;
}

// Resizes the stored legend to its present content while keeping its top left corner, unless the
// new size would cross the right or bottom page edge; then the box is pushed back inside.
int16_t RecalcLegend(DrawEnvironment *e, Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    Access a;
    int16_t st = AccBindGraph(g, &a);
    if (st) return st;
    Legend lg;
    st = build(e, g, &a, lg, 1);
    if (!st) {
        int16_t *p = legendPos(g), cw, ch;
        cells(e, g, lg, g->legendPlacement, 32000, &cw, &ch);
        // The width may exceed the present one by 500, and the height may use everything from the
        // top down to the page bottom.
        Size s = rowsColumns(e, g, &a, lg, cw, ch, p[2] - p[0] + 500, p[1] + 16000, legendColumns(g), g->legendRows);
        if (p[0] + s.width > 16000) p[2] = 16000, p[0] = hbw::clampI16(16000 - s.width);
        else p[2] = hbw::clampI16(p[0] + s.width);
        if (p[1] - s.height < -16000) p[3] = -16000, p[1] = hbw::clampI16(s.height - 16000);
        else p[3] = hbw::clampI16(p[1] - s.height);
        legendColumns(g) = s.columns;
        g->legendRows = s.rows;
        g->legendLaidOut = 1;
    }
    AccUnBindGraph(g, &a);
    return st;
}

// The legend's items handed to a host: the same items the legend is laid out and drawn from, their texts
// kept in a scale-label record that lives as long as the record.
int16_t InitLegendClass(Graph *g, Access *a, LegendClass *out, int16_t spacing) {
    if (!out) return HBW_BADARG;
    *out = LegendClass{};
    if (!hbw::live(g) || !a) return HBW_NOOBJECT;
    Legend lg;
    // No drawing environment is passed, so the aspect is 1.0 and the marker comes out as wide as
    // it is high.
    int16_t st = build(nullptr, g, a, lg, spacing);
    if (st || lg.items.empty()) return st;
    int16_t count = int16_t(lg.items.size());
    ScaleLabels *labels = CreateScaleLabels(int16_t(count + 1));
    auto *items = static_cast<LegendItem *>(_AllocPtrClear(MEMSIZE(count) * sizeof(LegendItem), __FILE__, __LINE__));
    bool ok = labels && items;
    for (int16_t i = 0; ok && i < count; ++i) {
        const Item &it = lg.items[size_t(i)];
        ok = (labels->apszText[i] = AllocCloneStr(it.label.c_str())) != nullptr;
        // Group items carry series -3 and take the font of series 0.
        SerDepLook *d = hbw::vaAt<SerDepLook>(g->look.handles[hbw::H_SERDEPLOOKS], it.series >= 0 ? it.series : 0);
        items[i] = {it.shape, it.kind, it.area, d ? d->font : nullptr, it.border, it.line, it.series, it.group};
    }
    // Any failed allocation ends here: labels and items are released together and the caller's
    // record stays empty.
    if (!ok) {
        DestroyScaleLabels(labels);
        if (items) _FreePtr(items, __FILE__, __LINE__);
        return HBW_NOMEMORY;
    }
    // The looks, fonts and items' look pointers belong to the graph, so the record must not be
    // used after the graph is gone. Only the item array and the scale labels are its own.
    out->look = &g->look;
    out->labels = labels->apszText;
    out->count = count;
    out->font = lg.font;
    out->columns = legendColumns(g), out->option = attr455(g);
    out->dataLook = &g->dlook;
    out->seriesLooks = g->look.handles[hbw::H_SERDEPLOOKS];
    out->items = items;
    out->markerHeight = lg.markerHeight, out->markerWidth = lg.markerWidth;
    out->scaleLabels = labels;
    return 0;
}

// Releases the two owned parts only. The labels field points into scaleLabels and must not be
// freed separately; clearing the record drops all remaining pointers.
void FreeLegendClass(Graph *, LegendClass *lc) {
    if (!lc) return;
    DestroyScaleLabels(lc->scaleLabels);
    if (lc->items) _FreePtr(lc->items, __FILE__, __LINE__);
    *lc = LegendClass{};
}

}  // extern "C"
