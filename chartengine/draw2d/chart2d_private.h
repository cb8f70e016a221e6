// Helpers the two-dimensional drawers share and do not export.
#pragma once

#include "chartengine/hbw2d.h"
#include "engine_private.h"

#include <vector>

namespace hbw {
// Gives the Graph one riser buffer per split axis for one frame call, runs the frame, and frees them.
int16_t drawWithRiserBuffers(DrawEnvironment *e, Graph *g, Access *a, AxisSpace *tmpl, RiserProcTable *t,
                             int16_t orientation);
// Appends a value to a label text: a standard format below 60, else the host's format procedure (for the
// data-label object at the given cell); the text stays within a label's size.
void appendFormattedValue(Access *a, double value, int16_t format, int16_t row, int16_t col, char *text);
// The positions of one series' values that lie on the chart, in group order, with the absolute group of
// each; room is kept for `extra` more points. HBW_NOMEMORY when the lists cannot be made.
int16_t seriesPoints(Access *a, QDRPosProc pos, AxisSpace *s, int16_t series, std::vector<Point2D> &pts,
                     std::vector<int16_t> &groups, size_t extra = 0);
// Makes a filled riser show however thin it is on the device (a bar among hundreds of groups, a stock stem
// or tick): the box is made at least one device pixel across and up, and the answer is the border look to
// draw it with: none where the border lines on its edges would cover all of its fill, so that it shows in
// its own colour; the given border otherwise.
LineInst *showRiser(DrawEnvironment *e, const AreaInst *area, LineInst *border, Box &b);
// The look a label is drawn in: a copy of the font look made as its highlight asks (size, style, face,
// colour) when the label (object, series, group) is highlighted, the font look itself otherwise.
const FontInst *labelLook(Graph *g, const FontInst *font, int16_t object, int16_t series, int16_t group,
                          FontInst *scratch);
// While it lives, the second value axis of a chart whose two value axes share the plot (two value axes,
// not split) stands at the side the first leaves free when both would stand at the same side: drawn
// there, their labels and lines would lie over each other. The axis record is left as it was.
class SecondAxisSide {
public:
    SecondAxisSide(Graph *g, void *axis);
    ~SecondAxisSide();
    SecondAxisSide(const SecondAxisSide &) = delete;
    SecondAxisSide &operator=(const SecondAxisSide &) = delete;

private:
    int16_t *placement = nullptr;
    int16_t kept = 0;
};
// The scale labels of a value axis as it is drawn (the odd or the whole-step builder, as its scale is).
// On an axis drawn with fewer divisions than its scale has (ShownDivisions), the labels are also no
// closer than their own size: a larger label skip is taken for them, and the axis keeps its own.
ScaleLabels *shownNumLabels(DrawEnvironment *e, Graph *g, Access *a, AxisRecord &ax, const ScaleRequest &rq,
                            double length, int16_t orientation, const ShownDivisions &shown);
// The ordinal labels of an axis (BuildOrdScaleLabelsExact) on the lines its wrap asks for: no more lines
// than the wordiest label has words (a label breaks at blanks only), and one line where the categories are
// too many to be labelled (over 127) and their lines would not fit the record; `lines` tells the lines used.
ScaleLabels *ordAxisLabels(Access *a, const AxisRecord &ax, double length, int16_t kind, int16_t first,
                           int16_t endOffset, int16_t step, bool vertical, int16_t &lines);
// Whether any series of the Graph is drawn as another riser kind (the chart then draws in emphasis passes).
bool anyEmphasis(Graph *g);

// The figures of a chart with depth, recorded by its riser procedures and drawn when a pass is done:
// per absolute series one box per group (front corners 0-3, back corners 4-7) and one area outline of
// 2n points.
struct DepthBox {
    Point2D c[8];
};
struct DepthLists {
    std::vector<std::vector<DepthBox>> boxes;
    std::vector<std::vector<Point2D>> outlines;
};
// Sizes the lists for a chart's series and groups; false when memory runs out.
bool allocDepthLists(DepthLists &d, int16_t seriesAbs, int16_t groups);
// The riser kind a chart draws in a figure kind: boxes are the bars of a bar chart, the first emphasis
// of a line chart and the second of an area chart; areas those of an area chart and the second
// emphasis of a bar or line chart.
int16_t depthBarKind(int16_t type);
int16_t depthAreaKind(int16_t type);
}  // namespace hbw
