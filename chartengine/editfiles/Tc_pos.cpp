// Where a Graph's titles, headers and data range sit in its data page, one named pair of calls
// per place over the data look's table of places, and the index tests of the text-chart tables.
#include "engine_private.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwfiles.h"

namespace {

int16_t getPos(Graph *g, int16_t kind, int16_t *first, int16_t *second) {
    int16_t row = 0, col = 0;
    if (DLGetPlacePos(g, kind, &row, &col) != 0) return 0;
    if (first) *first = row;
    if (second) *second = col;
    return col;
}

Graph *setPos(Graph *g, int16_t kind, int16_t row, int16_t col) {
    DLSetPlacePos(g, kind, row, col);
    return g;
}

}  // namespace

extern "C" {

#define HBW_POSITION_PAIR(NAME, KIND)                                                                           \
    int16_t DLGet##NAME(Graph *g, int16_t *row, int16_t *col) { return getPos(g, KIND, row, col); }             \
    Graph *DLSet##NAME(Graph *g, int16_t row, int16_t col) { return setPos(g, KIND, row, col); }
HBW_POSITION_PAIR(TitlePos, hbw::LOC_TITLE)
HBW_POSITION_PAIR(SubTitlePos, hbw::LOC_SUBTITLE)
HBW_POSITION_PAIR(FootNotePos, hbw::LOC_FOOTNOTE)
HBW_POSITION_PAIR(SeriesTitlePos, hbw::LOC_SERIESTITLE)
HBW_POSITION_PAIR(GroupsTitlePos, hbw::LOC_GROUPSTITLE)
HBW_POSITION_PAIR(Y1TitlePos, hbw::LOC_Y1TITLE)
HBW_POSITION_PAIR(Y2TitlePos, hbw::LOC_Y2TITLE)
HBW_POSITION_PAIR(SeriesHeaderPos, hbw::LOC_SERIESLABELS)
HBW_POSITION_PAIR(GroupsHeaderPos, hbw::LOC_GROUPLABELS)
#undef HBW_POSITION_PAIR

Graph *DLSetStacksHeaderPos(Graph *g, int16_t row, int16_t col) {
    if (hbw::live(g)) {
        g->dlook.stacksHeaderRow = row;
        g->dlook.stacksHeaderCol = col;
    }
    return g;
}

int16_t DLGetDataRange(Graph *g, int16_t *firstCol, int16_t *firstRow, int16_t *lastCol, int16_t *lastRow) {
    int16_t fr = 0, fc = 0, lr = 0, lc = 0;
    if (GetDataRange(g, &fr, &fc, &lr, &lc) != 0) return 0;
    if (firstCol) *firstCol = fc;
    if (firstRow) *firstRow = fr;
    if (lastCol) *lastCol = lc;
    if (lastRow) *lastRow = lr;
    return lr;
}

Graph *DLSetDataRange(Graph *g, int16_t firstCol, int16_t firstRow, int16_t lastCol, int16_t lastRow) {
    SetDataRange(g, &firstRow, &firstCol, &lastRow, &lastCol);
    return g;
}

int16_t IsBoxInRange(Graph *g, int16_t index) { return hbw::live(g) && index >= 0 && index < g->tcBoxCount ? 1 : 0; }

// Index 0 passes even when the table is empty, as callers asking for "the first text" expect.
int16_t IsValidTCTextIndex(Graph *g, int16_t index) {
    return hbw::live(g) && index >= 0 && (index < g->tcTextCount || index == 0) ? 1 : 0;
}

}  // extern "C"
