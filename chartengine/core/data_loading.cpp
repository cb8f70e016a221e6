// The host's door for chart data: the data record with its procedures, pulling everything into the
// standard cell layout of the graph's data page, and the setters and getters of single titles,
// labels, values and nested group labels.
#include "data_private.h"

#include <algorithm>

namespace hbw {
// Standard cells of the titles and labels, in the order of the data location.
const CellPos kStandardLoc[9] = {{1, 1}, {2, 1}, {3, 1}, {5, 1}, {4, 2}, {2, 2}, {3, 2}, {36, 2}, {35, 3}};
}  // namespace hbw

namespace {
using hbw::DataRange;
using hbw::kStandardLoc;

// These values index both kStandardLoc and the Graph's dlook.loc, so the two arrays must keep the
// same order.
enum { T_TITLE = hbw::LOC_TITLE, T_SUB = hbw::LOC_SUBTITLE, T_FOOT = hbw::LOC_FOOTNOTE,
       T_SERIES = hbw::LOC_SERIESTITLE, T_GROUPS = hbw::LOC_GROUPSTITLE, T_Y1 = hbw::LOC_Y1TITLE,
       T_Y2 = hbw::LOC_Y2TITLE };

// Null while the range list is empty or could not be allocated, hence the test at each use.
DataRange *firstRange(Graph *g) { return hbw::vaAt<DataRange>(g->dlook.rangeList, 0); }

// Derives the range from the record's counts: 4 series and 6 groups give rows 36 to 39 and columns
// 3 to 8. A count of 0 puts the last row or column one before the first, an empty range. The
// Graph's storage must exist.
void setStandardRange(Graph *g, int16_t page) {
    Storage *s = hbw::storageOf(g);
    hbw::DLObj &D = g->dlook;
    D.firstRow = hbw::kFirstDataRow;
    D.firstCol = hbw::kFirstDataCol;
    // Counts a file's range gave the record may reach past the page; the range stops at its last row and column.
    D.lastRow = int16_t(hbw::kFirstDataRow - 1 + std::clamp<int16_t>(s->info.seriesCount, 0, HBW_MAXCELLSERIES));
    D.lastCol = int16_t(hbw::kFirstDataCol - 1 + std::clamp<int16_t>(s->info.groupCount, 0, HBW_MAXCELLGROUPS));
    if (!D.rangeList) hbw::vaResize(&D.rangeList, sizeof(DataRange), 1);
    if (hbw::vaCount(D.rangeList) < 1) hbw::vaResize(&D.rangeList, sizeof(DataRange), 1);
    // The entry lists column before row, the reverse of the order used for cells elsewhere.
    if (DataRange *r = firstRange(g)) *r = {page, D.firstCol, D.firstRow, D.lastCol, D.lastRow};
}

// The data page, made with the standard range when the labels or values are written first.
int16_t standardPage(Graph *g) {
    int16_t page = hbw::mainPage(g);
    // A range that already starts at the standard cell is left alone, so writing one label or
    // value does not reset limits set through SetDataRange.
    if (!page || g->dlook.firstRow != hbw::kFirstDataRow || g->dlook.firstCol != hbw::kFirstDataCol)
        page = InitSendData(g);
    return page;
}

// Stores or empties a text keeping the cell's format and alignment.
int16_t storeText(int16_t page, int16_t row, int16_t col, const char *text) {
    if (!page) return 0;
    // Null empties the cell, while an empty string is still stored as a text.
    if (!text) return InitCell(page, row, col);
    CellRecord old;
    // The old record is read first because AssignString takes the format and alignment along with
    // the text.
    GetCellRecord(page, row, col, &old);
    return AssignString(page, row, col, text, old.format, old.align);
}

// Needs an existing main page and does not make one, unlike InitSendData. The place record is
// moved to the standard cell along with the text, so the two agree.
int16_t setTitle(Graph *g, int kind, const char *text) {
    if (!hbw::live(g)) return 0;
    int16_t page = hbw::mainPage(g);
    if (!page) return 0;
    const hbw::CellPos p = kStandardLoc[kind];
    g->dlook.loc[kind] = p;
    return storeText(page, p.row, p.col, text);
}

// Reads from the standard cell, not from the place recorded in dlook.loc. With recordLocation set,
// the read also resets that record to the standard cell. The buffer is emptied first, so a failed
// call leaves an empty string.
int16_t getTitle(Graph *g, int kind, char *buffer, bool recordLocation) {
    if (buffer) buffer[0] = '\0';
    if (!hbw::live(g)) return 0;
    int16_t page = hbw::mainPage(g);
    if (!page) return 0;
    if (recordLocation) g->dlook.loc[kind] = kStandardLoc[kind];
    const hbw::CellPos p = kStandardLoc[kind];
    CellRecord c;
    GetCellRecord(page, p.row, p.col, &c);
    GetCellAsString(&c, buffer);
    return 1;
}

// The cell store's rows and columns end at 32,766.
static_assert(HBW_MAXCELLSERIES == hbw::kLastPageRow - hbw::kFirstDataRow + 1 &&
              HBW_MAXCELLGROUPS == hbw::kLastPageCol - hbw::kFirstDataCol + 1);
// Indices are 0-based. The highest series index, 32,730, lands on row 36 + 32,730 = 32,766, and
// the highest group index, 32,763, on column 32,766.
bool seriesOk(int16_t s) { return s >= 0 && s < HBW_MAXCELLSERIES; }
bool groupOk(int16_t gr) { return gr >= 0 && gr < HBW_MAXCELLGROUPS; }

// Called by the writers of data cells, numbers and strings alike, but not by those of titles and
// labels.
void clearY1Raw(Graph *g) {
    g->dlook.requests[hbw::REQ_Y1].fRawMin = 0.0;
    g->dlook.requests[hbw::REQ_Y1].fRawMax = 0.0;
}

// Copies all HBW_MAXLEVELS words whatever the level count, so the source must be that long.
// Returns null when there is no source or no memory.
int16_t *copyTable(const int16_t *src) {
    if (!src) return nullptr;
    auto *t = static_cast<int16_t *>(_AllocPtr(HBW_MAXLEVELS * 2, __FILE__, __LINE__));
    if (t) std::memcpy(t, src, HBW_MAXLEVELS * 2);
    return t;
}

// Bit k of ownTables marks tables[k] as a copy made here; tables still belonging to the host are
// left alone. A value of 5 frees memberCounts and shownCounts. The order of this array must match
// the one in SetGraphDataInfo.
void releaseOwnTables(Storage *s) {
    int16_t **tables[3] = {&s->info.memberCounts, &s->info.firstMembers, &s->info.shownCounts};
    for (int k = 0; k < 3; ++k)
        if ((s->ownTables & (1 << k)) && *tables[k]) {
            _FreePtr(*tables[k], __FILE__, __LINE__);
            *tables[k] = nullptr;
        }
    s->ownTables = 0;
}

// Member count n(k) of level k (1-based); a missing table counts one member.
int32_t members(const DataInfo &info, int level) {
    if (!info.memberCounts || level < 1 || level > HBW_MAXLEVELS) return 1;
    return info.memberCounts[level - 1];
}

// Finds the cell of a nested group label. Level 1 is on row 35 and each further level one row
// higher. Path entries are 1-based, and the path must reach up to the record's level count, not
// just to the level asked for, because the outer levels shift the column.
int16_t locate(const DataInfo &info, int16_t level, const int16_t *path, int16_t *row, int16_t *col) {
    if (level > HBW_MAXLEVELS || level < 1 || !path) return 0;
    int L = std::clamp<int>(info.levelCount, 0, HBW_MAXLEVELS);
    if (level > L) L = level;
    int64_t c = 2 + path[level - 1];
    int64_t product = 1;
    for (int m = level + 1; m <= L; ++m) {
        // The product is the number of labels of this level under one member of level m. With 3
        // members per outer group, level 1 and path 2, 2 start at column 4 and add (2 - 1) * 3,
        // giving column 7.
        product *= members(info, m - 1);
        c += int64_t(path[m - 1] - 1) * product;
        // Once the column has left the page, the remaining outer levels are not added.
        if (c > 32766 || c < -32767) break;
    }
    if (row) *row = int16_t(36 - level);
    if (col) *col = hbw::clampI16(double(c));
    return 1;
}

}  // namespace

namespace hbw {
// Pages and tables go before the storage block, since they are reached through it. Clearing
// pStorage makes storageOf return null from then on. The run lists hang on the Graph itself, so
// they are freed even when there is no storage; g must not be null.
void freeDataStorage(Graph *g) {
    Storage *s = storageOf(g);
    if (s) {
        FreeStoragePages(s);
        releaseOwnTables(s);
        _FreePtr(s, __FILE__, __LINE__);
        g->pStorage = nullptr;
    }
    if (g->dlook.formatRuns) LL_FreeList(static_cast<LL_List *>(g->dlook.formatRuns));
    if (g->dlook.alignRuns) LL_FreeList(static_cast<LL_List *>(g->dlook.alignRuns));
    g->dlook.formatRuns = g->dlook.alignRuns = nullptr;
}
}  // namespace hbw

extern "C" {

// Takes over the host's data record. A return of 0 can mean that nothing was stored, or that the
// record was stored but lacks one of the five procedures; HBW_BADARG means a refused count, with
// the old record intact.
int16_t SetGraphDataInfo(Graph *g, const DataInfo *info) {
    Storage *s = hbw::storageOf(g);
    if (!s || !info) return 0;
    // Counts the Graph cannot hold are refused before anything changes: in cells, the data range's last
    // row and column (16-bit) would wrap past 32,767 and the range would name no series or groups at all.
    struct Count {
        int16_t value, most, error;
    } counts[2] = {{info->seriesCount, HBW_MAXCELLSERIES, 215}, {info->groupCount, HBW_MAXCELLGROUPS, 209}};
    // Negative counts are refused in each mode, counts above the page's size just in cell mode.
    // The limit reported is the bound that was crossed: 0 or the largest count.
    for (const Count &c : counts)
        if (c.value < 0 || (info->cellMode > 0 && c.value > c.most)) {
            xReportError(g, HBW_BADARG, c.error, c.value < 0 ? 0 : c.most, __FILE__, __LINE__);
            return HBW_BADARG;
        }
    // The old copies must go before the record is overwritten, as their pointers are held nowhere
    // else.
    releaseOwnTables(s);
    s->info = *info;
    // A level count outside 0..32 would reach past the 32-word tables.
    s->info.levelCount = int16_t(std::clamp<int>(info->levelCount, 0, HBW_MAXLEVELS));
    // Comes after the record is stored, because InitSendData builds the range from the counts in
    // it. Existing run lists are kept.
    if (s->info.cellMode > 0) {
        InitVirtual();
        if (!g->dlook.formatRuns) VDM_FormatClear(&g->dlook.formatRuns);
        if (!g->dlook.alignRuns) VDM_AlignClear(&g->dlook.alignRuns);
        InitSendData(g);
    }
    if (info->formatProc) hbw::recordHostFormats();
    // Each page of the host's data is a layer of every riser: 3-D bars stack them and the limits cover their
    // sums. A host that names no pages has one.
    g->layerCount = std::max<int16_t>(info->pageCount, 1);
    // Until here the record holds the host's own pointers; after the copy the host may change or
    // free its tables. With no levels the host's pointers stay in the record and no bit is set, so
    // they are not freed here.
    if (s->info.levelCount > 0) {
        int16_t **tables[3] = {&s->info.memberCounts, &s->info.firstMembers, &s->info.shownCounts};
        for (int k = 0; k < 3; ++k) {
            if (!*tables[k]) continue;
            *tables[k] = copyTable(*tables[k]);
            // The bit is set just for a successful copy. After a failed one the pointer is null,
            // and for memberCounts each level then counts one member.
            if (*tables[k]) s->ownTables = int16_t(s->ownTables | (1 << k));
        }
    }
    return info->valueProc && info->labelProc && info->stringProc && info->formatProc && info->pageProc ? 1 : 0;
}

// The table pointers in the copy are those held by the Graph, not new tables. The caller must not
// free them, and copies owned by the Graph last until the next SetGraphDataInfo or
// freeDataStorage.
int16_t GetGraphDataInfo(Graph *g, DataInfo *info) {
    Storage *s = hbw::storageOf(g);
    if (!s || !info) return 0;
    *info = s->info;
    return 1;
}

// Makes the main page if there is none and sets the range back to the standard one. An existing
// page keeps its cells, so repeated calls are harmless to the data. Returns the page, or 0 if it
// cannot be made.
int16_t InitSendData(Graph *g) {
    Storage *s = hbw::storageOf(g);
    if (!s) return 0;
    int16_t page = hbw::mainPage(g);
    if (!page) {
        page = AddPage2Storage(s);
        if (!page) return 0;
        hbw::setPageOwner(page, g);
    }
    setStandardRange(g, page);
    return page;
}

// Pulls titles, labels and values from the host in one go. The page must exist first, since the
// setters refuse to write without one, and an old page is emptied so that cells of a larger
// earlier set do not linger. The result is the page even if some procedure is absent or a write
// failed.
int16_t InitCB2VDM(Graph *g) {
    int16_t page = hbw::mainPage(g);
    if (page) CleanPage(page);
    else page = InitSendData(g);
    if (!page) return 0;
    SetGraphStrings(g);
    SetGraphLabels(g);
    SetGraphData(g);
    return page;
}

int16_t SetGraphStrings(Graph *g) {
    Storage *s = hbw::storageOf(g);
    if (!s || !s->info.stringProc) return 0;
    // Pairs the codes the host's string procedure is asked for with the setter of each title; the
    // codes are the host's numbering and jump from 4 to 6.
    struct { int16_t code; int16_t (*set)(Graph *, const char *); } steps[7] = {
        {0, SetGraphTitle}, {1, SetGraphSubTitle}, {2, SetGraphFootNote}, {3, SetGraphSeriesTitle},
        {4, SetGraphGroupsTitle}, {6, SetGraphY1AxisTitle}, {7, SetGraphY2AxisTitle}};
    int16_t all = 1;
    for (auto &st : steps) {
        char buf[HBW_LABELSIZE] = "";
        // A refused string is stored as an empty text, replacing what the cell held before.
        if (!s->info.stringProc(st.code, buf, HBW_LABELSIZE, s->info.user)) buf[0] = '\0';
        // The host may fill the whole buffer, so its last byte is forced to end the string.
        buf[HBW_LABELSIZE - 1] = '\0';
        if (!st.set(g, buf)) all = 0;
    }
    return all;
}

int16_t SetGraphLabels(Graph *g) {
    Storage *s = hbw::storageOf(g);
    if (!s || !s->info.labelProc) return 0;
    int16_t all = 1;
    char buf[HBW_LABELSIZE];
    for (int16_t i = 0; i < s->info.seriesCount; ++i) {
        buf[0] = '\0';
        // The index pair tells the host which label is wanted: -1 with a series index asks for a
        // series label, a group index with -1 for a group label.
        if (!s->info.labelProc(-1, i, buf, HBW_LABELSIZE, s->info.user)) buf[0] = '\0';
        buf[HBW_LABELSIZE - 1] = '\0';
        if (!SetGraphSeriesLabel(g, i, buf)) all = 0;
    }
    for (int16_t i = 0; i < s->info.groupCount; ++i) {
        buf[0] = '\0';
        if (!s->info.labelProc(i, -1, buf, HBW_LABELSIZE, s->info.user)) buf[0] = '\0';
        buf[HBW_LABELSIZE - 1] = '\0';
        if (!SetGraphGroupsLabel(g, i, buf)) all = 0;
    }
    // The series and groups titles are put at their standard places even if no text was ever set
    // for them.
    g->dlook.loc[T_SERIES] = kStandardLoc[T_SERIES];
    g->dlook.loc[T_GROUPS] = kStandardLoc[T_GROUPS];
    return all;
}

// Asks the host for each cell in turn, one series after another. The main page must already exist,
// or each write fails and the result is 0.
int16_t SetGraphData(Graph *g) {
    Storage *s = hbw::storageOf(g);
    if (!s || !s->info.valueProc) return 0;
    int16_t all = 1;
    for (int16_t i = 0; i < s->info.seriesCount; ++i)
        for (int16_t j = 0; j < s->info.groupCount; ++j) {
            double v = 0.0;
            // A value the host does not supply becomes 0, not an empty cell.
            if (!s->info.valueProc(i, j, &v, s->info.user)) v = 0.0;
            if (!_SetGraphRowColData(g, i, j, &v)) all = 0;
        }
    // Single writes do not widen a range that already starts at the standard cell, so the range is
    // fitted to the counts at the end.
    InitSendData(g);
    return all;
}

int16_t SetGraphTitle(Graph *g, const char *t) { return setTitle(g, T_TITLE, t); }
int16_t SetGraphSubTitle(Graph *g, const char *t) { return setTitle(g, T_SUB, t); }
int16_t SetGraphFootNote(Graph *g, const char *t) { return setTitle(g, T_FOOT, t); }
int16_t SetGraphSeriesTitle(Graph *g, const char *t) { return setTitle(g, T_SERIES, t); }
int16_t SetGraphGroupsTitle(Graph *g, const char *t) { return setTitle(g, T_GROUPS, t); }
int16_t SetGraphY1AxisTitle(Graph *g, const char *t) { return setTitle(g, T_Y1, t); }
int16_t SetGraphY2AxisTitle(Graph *g, const char *t) { return setTitle(g, T_Y2, t); }
int16_t GetGraphTitle(Graph *g, char *b) { return getTitle(g, T_TITLE, b, false); }
int16_t GetGraphSubTitle(Graph *g, char *b) { return getTitle(g, T_SUB, b, true); }
int16_t GetGraphFootNote(Graph *g, char *b) { return getTitle(g, T_FOOT, b, true); }
int16_t GetGraphSeriesTitle(Graph *g, char *b) { return getTitle(g, T_SERIES, b, false); }
int16_t GetGraphGroupsTitle(Graph *g, char *b) { return getTitle(g, T_GROUPS, b, false); }
int16_t GetGraphY1AxisTitle(Graph *g, char *b) { return getTitle(g, T_Y1, b, false); }
int16_t GetGraphY2AxisTitle(Graph *g, char *b) { return getTitle(g, T_Y2, b, false); }

// Series 0 goes to row 36, column 2. If the range does not start at the standard cell,
// standardPage resets it first, so label and data rows line up.
int16_t SetGraphSeriesLabel(Graph *g, int16_t series, const char *text) {
    if (!hbw::live(g) || !hbw::mainPage(g) || !seriesOk(series)) return 0;
    int16_t page = standardPage(g);
    g->dlook.loc[hbw::LOC_SERIESLABELS] = kStandardLoc[hbw::LOC_SERIESLABELS];
    return storeText(page, int16_t(hbw::kFirstDataRow + series), hbw::kSeriesLabelCol, text);
}

int16_t SetGraphGroupsLabel(Graph *g, int16_t group, const char *text) {
    if (!hbw::live(g) || !hbw::mainPage(g) || !groupOk(group)) return 0;
    int16_t page = standardPage(g);
    g->dlook.loc[hbw::LOC_GROUPLABELS] = kStandardLoc[hbw::LOC_GROUPLABELS];
    return storeText(page, hbw::kGroupLabelRow, int16_t(hbw::kFirstDataCol + group), text);
}

static int16_t readString(Graph *g, int16_t row, int16_t col, char *buffer) {
    if (buffer) buffer[0] = '\0';
    int16_t page = hbw::mainPage(g);
    if (!page) return 0;
    CellRecord c;
    GetCellRecord(page, row, col, &c);
    GetCellAsString(&c, buffer);
    // The buffer is filled from a cell of another kind as well; the result just tells whether the
    // cell holds a string.
    return c.kind == CELL_STRING ? 1 : 0;
}

int16_t GetGraphSeriesLabel(Graph *g, int16_t series, char *buffer) {
    if (!hbw::live(g) || !seriesOk(series)) return buffer ? (buffer[0] = '\0', 0) : 0;
    readString(g, int16_t(hbw::kFirstDataRow + series), hbw::kSeriesLabelCol, buffer);
    // Success here means that a page exists, not that the cell holds a string, so the result of
    // readString is dropped.
    return hbw::mainPage(g) ? 1 : 0;
}

int16_t GetGraphGroupsLabel(Graph *g, int16_t group, char *buffer) {
    if (!hbw::live(g) || !groupOk(group)) return buffer ? (buffer[0] = '\0', 0) : 0;
    readString(g, hbw::kGroupLabelRow, int16_t(hbw::kFirstDataCol + group), buffer);
    return hbw::mainPage(g) ? 1 : 0;
}

// Writes one number: series 2, group 4 goes to row 38, column 7. A null value empties the cell.
// Both ways clear the raw Y1 limits.
int16_t _SetGraphRowColData(Graph *g, int16_t series, int16_t group, const double *value) {
    if (!hbw::live(g) || !hbw::mainPage(g) || !seriesOk(series) || !groupOk(group)) return 0;
    int16_t page = standardPage(g);
    clearY1Raw(g);
    int16_t row = int16_t(hbw::kFirstDataRow + series), col = int16_t(hbw::kFirstDataCol + group);
    if (!value) return InitCell(page, row, col);
    CellRecord old;
    GetCellRecord(page, row, col, &old);
    return AssignReal(page, row, col, *value, old.format, old.align);
}

int16_t SetGraphRowColData(Graph *g, int16_t series, int16_t group, double value) {
    return _SetGraphRowColData(g, series, group, &value);
}

int16_t GetGraphRowColData(Graph *g, int16_t series, int16_t group, double *value) {
    // Reading leaves the raw limits alone: a read must not change what the next drawing shows.
    int16_t page = hbw::mainPage(g);
    if (!page || !seriesOk(series) || !groupOk(group)) return 0;
    CellRecord c;
    GetCellRecord(page, int16_t(hbw::kFirstDataRow + series), int16_t(hbw::kFirstDataCol + group), &c);
    // An empty or text cell is reported as 0 and leaves the caller's value untouched.
    if (c.kind != CELL_REAL) return 0;
    if (value) *value = c.data.r;
    return 1;
}

// Unlike the number setter, this leaves a range that starts elsewhere as it is; the text still
// goes to the standard cell.
int16_t SetGraphRowColString(Graph *g, int16_t series, int16_t group, const char *text) {
    int16_t page = hbw::mainPage(g);
    if (!page || !seriesOk(series) || !groupOk(group)) return 0;
    clearY1Raw(g);
    return storeText(page, int16_t(hbw::kFirstDataRow + series), int16_t(hbw::kFirstDataCol + group), text);
}

int16_t GetGraphRowColString(Graph *g, int16_t series, int16_t group, char *buffer) {
    if (buffer) buffer[0] = '\0';
    if (!seriesOk(series) || !groupOk(group)) return 0;
    return readString(g, int16_t(hbw::kFirstDataRow + series), int16_t(hbw::kFirstDataCol + group), buffer);
}

// Returns 0 for a number, 1 for a string and 2 for the rest, which includes indices out of range
// and a Graph without a page.
int16_t GetCellType(Graph *g, int16_t series, int16_t group) {
    int16_t page = hbw::mainPage(g);
    if (!page || !seriesOk(series) || !groupOk(group)) return 2;
    CellRecord c;
    GetCellRecord(page, int16_t(hbw::kFirstDataRow + series), int16_t(hbw::kFirstDataCol + group), &c);
    return c.kind == CELL_REAL ? 0 : c.kind == CELL_STRING ? 1 : 2;
}

int16_t GetDataRange(Graph *g, int16_t *fr, int16_t *fc, int16_t *lr, int16_t *lc) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (fr) *fr = g->dlook.firstRow;
    if (fc) *fc = g->dlook.firstCol;
    if (lr) *lr = g->dlook.lastRow;
    if (lc) *lc = g->dlook.lastCol;
    return 0;
}

// Null pointers keep the present limits. The range is held twice, in dlook and in the first entry
// of the range list, and both are updated together; the entry's page is not touched.
int16_t SetDataRange(Graph *g, const int16_t *fr, const int16_t *fc, const int16_t *lr, const int16_t *lc) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    hbw::DLObj &D = g->dlook;
    if (fr) D.firstRow = *fr;
    if (fc) D.firstCol = *fc;
    if (lr) D.lastRow = hbw::pageRow(*lr);
    if (lc) D.lastCol = hbw::pageCol(*lc);
    if (hbw::vaCount(D.rangeList) < 1) hbw::vaResize(&D.rangeList, sizeof(DataRange), 1);
    if (DataRange *r = firstRange(g)) {
        r->firstRow = D.firstRow;
        r->firstCol = D.firstCol;
        r->lastRow = D.lastRow;
        r->lastCol = D.lastCol;
    }
    return 0;
}

int16_t LocateVDMCellFromMDData(Graph *g, int16_t level, const int16_t *path, int16_t *row, int16_t *col) {
    Storage *s = hbw::storageOf(g);
    if (!s) return 0;
    return locate(s->info, level, path, row, col);
}

int16_t AccLocateVDMCellFromMDData(Access *a, int16_t level, const int16_t *path, int16_t *row, int16_t *col) {
    if (!a || !a->storage) return 0;
    return locate(a->storage->info, level, path, row, col);
}

int16_t SetGraphMDGroupsLabel(Graph *g, int16_t level, const int16_t *path, const char *text) {
    int16_t page = hbw::mainPage(g);
    int16_t row, col;
    if (!page || !LocateVDMCellFromMDData(g, level, path, &row, &col)) return 0;
    g->dlook.loc[hbw::LOC_GROUPLABELS] = kStandardLoc[hbw::LOC_GROUPLABELS];
    return storeText(page, row, col, text);
}

int16_t GetGraphMDGroupsLabel(Graph *g, int16_t level, const int16_t *path, char *buffer) {
    if (buffer) buffer[0] = '\0';
    int16_t row, col;
    if (!hbw::mainPage(g) || !LocateVDMCellFromMDData(g, level, path, &row, &col)) return 0;
    readString(g, row, col, buffer);
    // Returns 1 once the label's cell is located, even if it holds no string.
    return 1;
}

// True when the data start and all nine places are standard. The last row and column are not
// compared, as they vary with the data.
int16_t GoodDLObj(Graph *g) {
    if (!hbw::live(g)) return 0;
    const hbw::DLObj &D = g->dlook;
    if (D.firstRow != hbw::kFirstDataRow || D.firstCol != hbw::kFirstDataCol) return 0;
    for (int k = 0; k < 9; ++k)
        if (D.loc[k].row != kStandardLoc[k].row || D.loc[k].col != kStandardLoc[k].col) return 0;
    return 1;
}

// Moves data laid out elsewhere on the page into the standard layout. The result is 0 whether the
// move was done, was not needed or could not start.
int16_t CorrectDataLocation(Graph *g) {
    Storage *s = hbw::storageOf(g);
    if (!s || s->pageCount < 1 || !s->pages || GoodDLObj(g)) return 0;
    // Old and new areas may overlap on one page, so the cells are gathered on a scratch page first
    // and copied back afterwards.
    int16_t scratch = NewPage(nullptr);
    if (!scratch) return 0;
    // The last page becomes the main page and is the one rearranged; with a single page the swap
    // changes nothing.
    std::swap(s->pages[0], s->pages[s->pageCount - 1]);
    int16_t page = s->pages[0];
    hbw::setPageOwner(page, g);
    hbw::DLObj &D = g->dlook;
    for (int k = 0; k < 7; ++k)
        CopyCell(page, D.loc[k].row, D.loc[k].col, scratch, kStandardLoc[k].row, kStandardLoc[k].col);
    // The label runs have no length of their own: each goes from its recorded first cell to the
    // last row or column of the data.
    const hbw::CellPos sl = D.loc[hbw::LOC_SERIESLABELS], gl = D.loc[hbw::LOC_GROUPLABELS];
    // The counters are 32-bit so that a range ending near the 16-bit limit cannot wrap; rows that
    // would land past 32,766 are dropped.
    for (int32_t r = sl.row, i = 0; r <= D.lastRow && hbw::kFirstDataRow + i <= 32766; ++r, ++i)
        CopyCell(page, int16_t(r), sl.col, scratch, int16_t(hbw::kFirstDataRow + i), hbw::kSeriesLabelCol);
    for (int32_t c = gl.col, j = 0; c <= D.lastCol && hbw::kFirstDataCol + j <= 32766; ++c, ++j)
        CopyCell(page, gl.row, int16_t(c), scratch, hbw::kGroupLabelRow, int16_t(hbw::kFirstDataCol + j));
    for (int32_t r = D.firstRow, i = 0; r <= D.lastRow && hbw::kFirstDataRow + i <= 32766; ++r, ++i)
        for (int32_t c = D.firstCol, j = 0; c <= D.lastCol && hbw::kFirstDataCol + j <= 32766; ++c, ++j)
            CopyCell(page, int16_t(r), int16_t(c), scratch, int16_t(hbw::kFirstDataRow + i),
                     int16_t(hbw::kFirstDataCol + j));
    // Must be taken before firstRow and firstCol are overwritten. A range of rows 5 to 9 has a
    // shift of 31 and becomes rows 36 to 40.
    int32_t dr = hbw::kFirstDataRow - D.firstRow, dc = hbw::kFirstDataCol - D.firstCol;
    D.firstRow = hbw::kFirstDataRow;
    D.firstCol = hbw::kFirstDataCol;
    D.lastRow = hbw::pageRow(D.lastRow + dr);
    D.lastCol = hbw::pageCol(D.lastCol + dc);
    // The copies above read the old places, so the records change after them.
    for (int k = 0; k < 9; ++k) D.loc[k] = kStandardLoc[k];
    if (hbw::vaCount(D.rangeList) < 1) hbw::vaResize(&D.rangeList, sizeof(DataRange), 1);
    if (DataRange *r = firstRange(g)) *r = {page, D.firstCol, D.firstRow, D.lastCol, D.lastRow};
    // By now each wanted cell is on the scratch page; cells outside the titles, labels and data
    // range are dropped here.
    CleanPage(page);
    int16_t rows, cols;
    GetVMax(scratch, &rows, &cols);
    for (int16_t r = 0; r < rows; ++r)
        for (int16_t c = 0; c < cols; ++c) {
            CellRecord cell;
            GetCellRecord(scratch, r, c, &cell);
            // Empty cells are skipped, as the page has just been cleaned.
            if (cell.kind != CELL_EMPTY) CopyCell(scratch, r, c, page, r, c);
        }
    DisposePage(scratch);
    return 0;
}

int16_t DLGetPlacePos(Graph *g, int16_t kind, int16_t *row, int16_t *col) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (kind < 0 || kind > 8) return HBW_BADARG;
    if (row) *row = g->dlook.loc[kind].row;
    if (col) *col = g->dlook.loc[kind].col;
    return 0;
}

// Records the place without moving any cell; CorrectDataLocation uses these records to find the
// cells it moves.
int16_t DLSetPlacePos(Graph *g, int16_t kind, int16_t row, int16_t col) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (kind < 0 || kind > 8) return HBW_BADARG;
    g->dlook.loc[kind] = {row, col};
    return 0;
}

int16_t GetDataLookSwitches(Graph *g, int16_t *sic, int16_t *rs, int16_t *rg, int16_t *sir) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (sic) *sic = g->dlook.seriesInColumns;
    if (rs) *rs = g->dlook.reverseSeries;
    if (rg) *rg = g->dlook.reverseGroups;
    if (sir) *sir = g->dlook.slotsInRows;
    return 0;
}

int16_t SetDataLookSwitches(Graph *g, int16_t sic, int16_t rs, int16_t rg, int16_t sir) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    g->dlook.seriesInColumns = sic;
    g->dlook.reverseSeries = rs;
    g->dlook.reverseGroups = rg;
    g->dlook.slotsInRows = sir;
    return 0;
}

int16_t SetDataFormatID(Graph *g, int16_t id) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    // Ten ids are accepted, as many as kDataFormats has rows.
    if (id < 0 || id > 9) return HBW_BADARG;
    g->dlook.dataFormatID = id;
    return 0;
}

}  // extern "C"
