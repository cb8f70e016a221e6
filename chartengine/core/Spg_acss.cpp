// The data accessor: one cursor over a graph's data, bound either to its data page in the cell store
// or to the host's data procedures, with hidden, reversed and transposed series and groups, the value
// slots of each graph type, summaries, nested group levels, counts and the check before drawing.
#include "data_private.h"

#include <algorithm>
#include <cstddef>

namespace hbw {

// The row is the data format, the column a value slot, and 1 means that the format stores that
// slot. The sum of a row is the number of cells per item: format 5 stores slots 0, 2 and 3 and
// takes three cells.
const int16_t kDataFormats[10][5] = {{1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 1, 1, 0, 0}, {1, 1, 1, 1, 0},
                                     {1, 1, 1, 1, 1}, {1, 0, 1, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 1, 0, 0},
                                     {0, 1, 1, 1, 0}, {1, 1, 0, 1, 0}};

// Each slot gives its kind, its axis (1 for X, 2 for Y, 3 for Z, 0 for none) and whether the type
// cannot do without it. The table is filled on the first call, and an index outside 0 to 48 gives
// null, which callers must test.
const TypeItems *typeItems(int16_t t) {
    static TypeItems table[49];
    static bool made = false;
    if (!made) {
        const TypeItems one = {1, {{2, 2, 1}}, 0, 0};
        const TypeItems abl = {4, {{2, 2, 1}, {1, 0, 0}, {4, 2, 0}, {3, 2, 0}}, 2, 0};
        const TypeItems box = {2, {{2, 2, 1}, {1, 0, 0}}, 3, 0x003};
        const TypeItems bubble = {4, {{9, 1, 1}, {10, 2, 1}, {11, 3, 1}, {1, 0, 0}}, 10, 0x00F};
        const TypeItems scat3 = {4, {{11, 3, 1}, {9, 1, 1}, {10, 2, 1}, {1, 0, 0}}, 6, 0};
        const TypeItems contour = {1, {{9, 1, 1}}, 8, 0};
        const TypeItems gantt = {3, {{2, 2, 1}, {2, 2, 1}, {1, 0, 0}}, 9, 0x00F};
        const TypeItems hinge = {5, {{0, 2, 1}, {1, 2, 1}, {2, 2, 1}, {3, 2, 1}, {4, 2, 1}}, 7, 0};
        const TypeItems stock = {4, {{6, 2, 1}, {7, 2, 1}, {8, 2, 0}, {5, 2, 0}}, 4, 0x00F};
        const TypeItems polar = {2, {{9, 1, 1}, {10, 2, 1}}, 1, 0x00F};
        const TypeItems scatter = {5, {{9, 1, 1}, {10, 2, 1}, {1, 0, 0}, {4, 2, 0}, {3, 2, 0}}, 5, 0x02F};
        // The plain entry goes in first and single types are then overwritten, so this loop has to
        // stay before the line for type 14. In the info bits, AccGraphDataStatus reads 0x80 as
        // refusing a single series and 0x100 as refusing a single group; 0x11F carries the second.
        for (int i = 0; i <= 16; ++i) table[i] = one;
        table[14] = scat3;
        table[17] = table[24] = abl, table[17].infoBits = table[24].infoBits = 0x11F;
        table[18] = table[25] = abl, table[18].infoBits = table[25].infoBits = 0x01F;
        table[35] = table[31] = abl, table[35].infoBits = table[31].infoBits = 0x06F;
        table[19] = table[20] = table[26] = table[27] = table[43] = box;
        table[21] = table[28] = bubble;
        table[22] = table[29] = contour;
        table[23] = gantt;
        table[33] = hinge;
        table[37] = table[47] = stock;
        table[40] = polar;
        table[42] = table[32] = scatter;
        table[48] = scatter, table[48].infoBits = 0x00F;
        for (int i : {34, 30, 36, 38, 39, 41, 44, 45, 46}) table[i] = one;
        for (int i : {34, 30, 39, 41, 46}) table[i].infoBits = 0x00F;
        for (int i : {36, 38, 44}) table[i].infoBits = 0x003;
        made = true;
    }
    return t >= 0 && t <= 48 ? &table[t] : nullptr;
}

}  // namespace hbw

namespace {
using hbw::LObj;
using hbw::DLObj;

// Hands back the status it reports, so that a caller can report and return in one expression.
int16_t report(Access *a, int16_t status) {
    xReportError(a, status, 0, 0, __FILE__, __LINE__);
    return status;
}

// Decides for nearly every accessor call whether the data come from the host's procedures or from
// cell pages. Calls that write values or labels are refused in host mode with ACC_NEEDSCELLS.
bool hostMode(const Access *a) { return !a->storage || a->storage->info.cellMode <= 0; }

int16_t pageOf(const Access *a, int16_t entry) {
    const Storage *s = a->storage;
    if (!s || !s->pages || entry < 0 || entry >= s->pageCount) return 0;
    return s->pages[entry];
}

SeriesLook *seriesLook(const Access *a, int16_t abs) { return hbw::vaAt<SeriesLook>(a->seriesLooks, abs); }

// The cells an item takes by the data format alone, down and across; 0 when the format has no slot.
int formatCells(const DLObj &D, int *rowsPer, int *colsPer) {
    // An unknown format counts as format 0. With format 3, which has four slots, an item is 4 rows
    // by 1 column when its slots lie in rows, and 1 row by 4 columns otherwise.
    int fmt = D.dataFormatID >= 0 && D.dataFormatID <= 9 ? D.dataFormatID : 0;
    int slots = 0;
    for (int k = 0; k < 5; ++k) slots += hbw::kDataFormats[fmt][k];
    *rowsPer = D.slotsInRows ? slots : 1;
    *colsPer = D.slotsInRows ? 1 : slots;
    return slots;
}

// The counts of a data look and record, before or after removing hidden ones.
void sgCount(const DLObj &D, const Storage *s, int16_t absolute, int16_t *series, int16_t *groups) {
    // Counts without a bound accessor. Rows 4 to 9 and columns 4 to 11 with a two-slot format laid
    // out in columns give 6 series and 4 groups; with series in columns the two change places.
    // Cells left over at the end that do not fill an item are not counted.
    int rowsPer, colsPer;
    int slots = formatCells(D, &rowsPer, &colsPer);
    int32_t S = 0, G = 0;
    if (slots > 0) {
        int32_t rows, cols;
        // Both ends of the range belong to it, so an empty range is one whose last row is one
        // before its first, like 4 to 3 in AccInitDataLook.
        if (s && s->info.cellMode > 0) {
            rows = D.lastRow - D.firstRow + 1;
            cols = D.lastCol - D.firstCol + 1;
        } else {
            rows = s ? s->info.seriesCount : 0;
            cols = s ? s->info.groupCount : 0;
        }
        S = std::max<int32_t>(rows, 0) / rowsPer;
        G = std::max<int32_t>(cols, 0) / colsPer;
        if (D.seriesInColumns) std::swap(S, G);
        // No more than a data record takes (SetGraphDataInfo): a range that starts above the first data
        // row or column, or series laid out in columns, would name more.
        S = std::min<int32_t>(S, HBW_MAXCELLSERIES);
        G = std::min<int32_t>(G, HBW_MAXCELLGROUPS);
    }
    if (!absolute) {
        // The tables of hidden flags can be shorter than the counts; series and groups past their
        // end count as visible.
        int32_t hiddenS = 0, hiddenG = 0;
        for (int32_t i = 0; i < S && i < hbw::vaCount(D.seriesLooks); ++i)
            if (hbw::vaAt<SeriesLook>(D.seriesLooks, i)->hidden) ++hiddenS;
        for (int32_t i = 0; i < G && i < hbw::vaCount(D.groupHidden); ++i)
            if (*hbw::vaAt<int16_t>(D.groupHidden, i)) ++hiddenG;
        S -= hiddenS;
        G -= hiddenG;
    }
    if (series) *series = hbw::clampI16(S);
    if (groups) *groups = hbw::clampI16(G);
}

// Builds the visible-to-absolute array of count entries whose flag (by absolute index) is clear.
int16_t buildConv(int16_t count, bool (*hidden)(const Access *, int16_t), const Access *a, int16_t **out,
                  int16_t *visible) {
    *out = nullptr;
    *visible = count;
    // When nothing is hidden no array is made, and null then stands for visible and absolute
    // indexes being the same. Otherwise, 5 entries with 1 and 3 hidden give {0, 2, 4} and a
    // visible count of 3. The array belongs to the accessor and is released by AccUnBindPath.
    int16_t n = 0;
    for (int16_t i = 0; i < count; ++i)
        if (hidden(a, i)) ++n;
    if (n == 0) return 0;
    auto *arr = static_cast<int16_t *>(_AllocPtr(MEMSIZE(std::max<int16_t>(count, 1)) * 2, __FILE__, __LINE__));
    if (!arr) return HBW_NOMEMORY;
    int16_t k = 0;
    for (int16_t i = 0; i < count; ++i)
        if (!hidden(a, i)) arr[k++] = i;
    *out = arr;
    *visible = k;
    return 0;
}

bool seriesHidden(const Access *a, int16_t i) {
    const SeriesLook *l = seriesLook(a, i);
    return l && l->hidden;
}
bool groupHiddenAt(const Access *a, int16_t i) {
    const int16_t *f = hbw::vaAt<int16_t>(a->groupHidden, i);
    return f && *f;
}

// Reads a cell of the current entry as a formatted label.
int16_t cellLabel(Access *a, int16_t entry, int16_t row, int16_t col, char *buffer) {
    // Success is judged by the text alone: an empty cell and one that formats to nothing both give
    // ACC_NOITEM.
    GetCellAsFormattedString(a->formatRuns, pageOf(a, entry), row, col, buffer);
    return buffer[0] ? 0 : ACC_NOITEM;
}

int16_t hostLabel(Access *a, int16_t group, int16_t series, char *buffer) {
    const DataInfo &in = a->storage->info;
    buffer[0] = '\0';
    // The text is emptied again after a refusal, as the host may have written part of it, and its
    // last byte is closed after a success.
    if (!in.labelProc || !in.labelProc(group, series, buffer, HBW_LABELSIZE, in.user)) {
        buffer[0] = '\0';
        return ACC_NOITEM;
    }
    buffer[HBW_LABELSIZE - 1] = '\0';
    return 0;
}

// Adds the slot's place inside the item to the cursor, so the current series and groups must be
// set first. In host mode the origin is 0, which makes the results plain zero-based row and column
// numbers for the host's procedures.
int16_t slotCell(Access *a, int16_t slot, int16_t *row, int16_t *col) {
    if (slot < 0 || slot > 4) return HBW_BADARG;
    *row = int16_t(a->curRow + a->slotRow[slot]);
    *col = int16_t(a->curCol + a->slotCol[slot]);
    return 0;
}

// Levels count from 1. A level out of range, or a host without member counts, gives 0, and 0 makes
// every product of sizes that includes it 0.
int32_t levelDim(const Access *a, int level) {
    const DataInfo &in = a->storage->info;
    if (!in.memberCounts || level < 1 || level > HBW_MAXLEVELS) return 0;
    return in.memberCounts[level - 1];
}

}  // namespace

namespace hbw {
// A data range read from a graph file names the cells of the chart, up to row and column 32,767, one
// past the page's last: the range stops at the page's last row and column. One that names far more
// cells than a chart can show (a damaged or made-up file: a few cells and a range of hundreds of
// millions) would make every drawing walk the empty items one by one. Past a million cells the range
// ends at the last row and column that hold a cell of the Graph's data, and a range still larger keeps
// its rows and as many columns as the million allows.
void limitFileRange(Graph *g) {
    constexpr int64_t kCells = 1 << 20;
    DLObj &D = g->dlook;
    // The first entry of the range list must follow the shortened range, because DemoteDataRange
    // copies that entry back over the range when one is pending.
    auto keepRange = [&] {
        if (vaCount(D.rangeList) < 1) return;
        DataRange &r = *vaAt<DataRange>(D.rangeList, 0);
        r.firstRow = D.firstRow, r.firstCol = D.firstCol, r.lastRow = D.lastRow, r.lastCol = D.lastCol;
    };
    if (D.lastRow > kLastPageRow || D.lastCol > kLastPageCol) {
        D.lastRow = pageRow(D.lastRow), D.lastCol = pageCol(D.lastCol);
        keepRange();
    }
    auto cells = [&] {
        int64_t rows = int64_t(D.lastRow) - D.firstRow + 1, cols = int64_t(D.lastCol) - D.firstCol + 1;
        return rows > 0 && cols > 0 ? rows * cols : 0;
    };
    if (cells() <= kCells) return;
    int16_t lastRow = -1, lastCol = -1;
    if (Storage *s = storageOf(g))
        for (int16_t i = 0; s->pages && i < s->pageCount; ++i) {
            int16_t r = -1, c = -1;
            ScanVMax(s->pages[i], &r, &c);
            lastRow = std::max(lastRow, r), lastCol = std::max(lastCol, c);
        }
    // The range may shrink to nothing but no further: without any stored cell the last row becomes
    // firstRow - 1, which the counts read as empty.
    D.lastRow = std::max<int16_t>(std::min(D.lastRow, lastRow), int16_t(D.firstRow - 1));
    D.lastCol = std::max<int16_t>(std::min(D.lastCol, lastCol), int16_t(D.firstCol - 1));
    if (cells() > kCells) {
        int64_t rows = int64_t(D.lastRow) - D.firstRow + 1;
        // Gives up columns and keeps the rows. With 32,000 rows, 1,048,576 / 32,000 leaves 32
        // columns, so a range that starts at column 4 ends at 35. At least one column is kept.
        D.lastCol = clampI16(D.firstCol + std::max<int64_t>(kCells / rows, 1) - 1);
    }
    keepRange();
}
}  // namespace hbw

extern "C" {

// Prepares an accessor for one graph type: which value slots exist, how far apart series and
// groups lie, their counts, and the step from visible to absolute indexes. The accessor is cleared
// at the start, so an earlier binding must be undone first or its conversion arrays are lost.
// Tables in the data look may grow on the way.
int16_t AccBindPath(int16_t typeIndex, void *look, void *dataLook, Access *a, Storage *s) {
    if (!look || !dataLook || !a || !s) return HBW_NOOBJECT;
    auto &L = *static_cast<LObj *>(look);
    auto &D = *static_cast<DLObj *>(dataLook);
    std::memset(a, 0, sizeof *a);
    a->storage = s;
    const hbw::TypeItems *items = hbw::typeItems(typeIndex);
    bool host = s->info.cellMode <= 0;
    if (!items) return host ? report(a, ACC_BADTYPE) : int16_t(ACC_BADTYPE);
    // In host mode a bad format is corrected in the data look itself; in cell mode the stored
    // number stays and only this binding works with format 0.
    if (host && (D.dataFormatID < 0 || D.dataFormatID > 9)) D.dataFormatID = 0;
    int fmt = D.dataFormatID >= 0 && D.dataFormatID <= 9 ? D.dataFormatID : 0;
    int present = 0;
    for (int k = 0; k < 5; ++k) {
        // A slot is present when the type requires it or the format stores it, and present slots
        // are packed without gaps. Type 17 with format 5 has slots 0, 2 and 3, at the offsets 0, 1
        // and 2.
        bool on = k < items->count && (items->slots[k].required || hbw::kDataFormats[fmt][k]);
        a->slotPresent[k] = on;
        if (on) {
            if (D.slotsInRows) a->slotRow[k] = int16_t(present);
            else a->slotCol[k] = int16_t(present);
            ++present;
        }
    }
    a->valuesPerItem = int16_t(present);
    // The strides are the cells from one series or group to the next. With three slots in columns
    // the next group is 3 columns on and the next series 1 row down.
    a->seriesStride = D.slotsInRows ? int16_t(present) : 1;
    a->groupStride = D.slotsInRows ? 1 : int16_t(present);
    a->typeIndex = typeIndex;
    a->entryCount = host ? 0 : s->pageCount;
    a->seriesLooks = D.seriesLooks;
    a->groupHidden = D.groupHidden;
    a->seriesInColumns = D.seriesInColumns;
    a->dualY = L.dualYAxes || L.bipolar ? 1 : 0;
    a->curAbsSeries = a->curAbsGroup = -1;
    a->reverseSeries = D.reverseSeries;
    a->reverseGroups = D.reverseGroups;
    int16_t S, G;
    if (!host) {
        a->formatRuns = D.formatRuns;
        a->serDepLooks = L.handles[hbw::H_SERDEPLOOKS];
        a->originRow = D.firstRow;
        a->originCol = D.firstCol;
        const int summaryLoc[9] = {hbw::LOC_TITLE,      hbw::LOC_SUBTITLE, hbw::LOC_FOOTNOTE,
                                   hbw::LOC_SERIESTITLE, hbw::LOC_GROUPSTITLE, hbw::LOC_GROUPSTITLE,
                                   hbw::LOC_Y1TITLE,    hbw::LOC_Y2TITLE,  hbw::LOC_SERIESTITLE};
        for (int k = 0; k < 9; ++k) a->summary[k] = {0, D.loc[summaryLoc[k]].row, D.loc[summaryLoc[k]].col};
        a->seriesLabel = {0, D.loc[hbw::LOC_SERIESLABELS].row, D.loc[hbw::LOC_SERIESLABELS].col};
        a->groupLabel = {0, D.loc[hbw::LOC_GROUPLABELS].row, D.loc[hbw::LOC_GROUPLABELS].col};
        // When series lie in columns, everything that belongs to a direction changes sides:
        // strides, label cells and the two axis titles. The cursor calls can then use the series
        // fields for series whatever the layout.
        if (D.seriesInColumns) {
            std::swap(a->seriesStride, a->groupStride);
            std::swap(a->seriesLabel, a->groupLabel);
            std::swap(a->summary[3], a->summary[4]);
        }
        sgCount(D, s, 1, &S, &G);
    } else {
        a->seriesLabel = {0, 0, -1};
        a->groupLabel = {0, -1, 0};
        S = s->info.seriesCount;
        // The host counts single rows and columns, so the count that holds the slots is divided by
        // the slots present: 12 host columns with 3 slots are 4 groups. This must come before the
        // swap for series in columns.
        G = s->info.groupCount;
        if (D.slotsInRows) S = present ? int16_t(S / present) : 0;
        else G = present ? int16_t(G / present) : 0;
        if (D.seriesInColumns) {
            std::swap(a->seriesStride, a->groupStride);
            std::swap(S, G);
            std::swap(a->seriesLabel, a->groupLabel);
        }
    }
    S = std::max<int16_t>(S, 0);
    G = std::max<int16_t>(G, 0);
    a->markerSize = hbw::markerSize(L);
    for (int k = 0; k < 5; ++k) {
        if (!a->slotPresent[k]) continue;
        if (items->slots[k].kind == 3) a->kind3Flag = 1;
        if (items->slots[k].kind == 1 && (L.ramp[10] & 1)) a->kind1Flag = 1;
    }
    // The per-series and per-group tables grow with the data.
    int32_t lookCount = S;
    // This class and setting need a look for each group as well, so the table takes the larger of
    // the two counts.
    if (L.engineClass == 3 && L.attr276 == 2) lookCount = std::max<int32_t>(S, G);
    if (hbw::vaCount(D.seriesLooks) < lookCount) {
        // The first look is copied before the table grows, since growing may move it. New entries
        // take their option word and pie words from it: a table that grows from 3 to 5 fills
        // entries 3 and 4. An empty table has nothing to pass on.
        SeriesLook first{};
        bool haveFirst = hbw::vaCount(D.seriesLooks) > 0;
        if (haveFirst) first = *hbw::vaAt<SeriesLook>(D.seriesLooks, 0);
        int32_t old = hbw::vaCount(D.seriesLooks);
        if (hbw::vaResize(&D.seriesLooks, sizeof(SeriesLook), lookCount)) return HBW_NOMEMORY;
        for (int32_t i = old; haveFirst && i < lookCount; ++i) {
            auto *n = hbw::vaAt<SeriesLook>(D.seriesLooks, i);
            // Bytes 68 to 91 of the first series' look: its option word and its pie words.
            static_assert(offsetof(SeriesLook, seriesOption457) == 68 && offsetof(SeriesLook, pie208) + 4 == 92);
            n->seriesOption457 = first.seriesOption457;
            n->pie204 = first.pie204, n->pie203 = first.pie203, n->pieData = first.pieData;
            n->pie195 = first.pie195, n->pie194 = first.pie194, n->pie193 = first.pie193, n->pie208 = first.pie208;
            n->copiedWord92 = first.copiedWord92;
        }
    }
    if (BindSerDepLook(&L, S)) return HBW_NOMEMORY;
    if (hbw::vaCount(D.groupHidden) < G && hbw::vaResize(&D.groupHidden, 2, G)) return HBW_NOMEMORY;
    // Taken again because the tables may have been replaced while growing. The hidden tests in
    // buildConv read them through the accessor, so this has to come before the conversion arrays
    // are built.
    a->seriesLooks = D.seriesLooks;
    a->groupHidden = D.groupHidden;
    a->serDepLooks = host ? nullptr : L.handles[hbw::H_SERDEPLOOKS];
    // The bound counts remember the state at binding. AccUnBindPath compares them with the current
    // ones to learn how many series and groups were added or deleted.
    a->seriesCountAbs = a->boundSeriesAbs = S;
    a->groupsCountAbs = a->boundGroupsAbs = G;
    if (buildConv(S, seriesHidden, a, &a->seriesConv, &a->seriesCount)) return HBW_NOMEMORY;
    if (buildConv(G, groupHiddenAt, a, &a->groupConv, &a->groupsCount)) return HBW_NOMEMORY;
    // The converters follow from whether an array was made, so reading calls need not ask if
    // something is hidden.
    a->seriesConvProc = a->seriesConv ? Con2AbsWithArray : Con2AbsNull;
    a->groupConvProc = a->groupConv ? GroupCon2AbsWithArray : GroupCon2AbsNull;
    if (a->dualY) {
        int16_t st = AssignDualY(S, &D);
        if (st) return st;
    }
    return 0;
}

int16_t AccUnBindPath(void *, void *dataLook, Access *a, Storage *) {
    if (!a) return 0;
    if (dataLook && !hostMode(a)) {
        // The range moves by the series and groups added or deleted while bound, each by its stride. It is
        // not made again from the counts: the counts follow the data format, the strides the graph type,
        // and a type whose items are narrower than the format's (a change of type on the way to another)
        // would cut the range, and the data with it, for good.
        auto &D = *static_cast<DLObj *>(dataLook);
        int32_t dS = int32_t(a->seriesCountAbs) - a->boundSeriesAbs, dG = int32_t(a->groupsCountAbs) - a->boundGroupsAbs;
        int32_t rows = dS * a->seriesStride, cols = dG * a->groupStride;
        if (a->seriesInColumns) {
            rows = dG * a->seriesStride;
            cols = dS * a->groupStride;
        }
        if (rows) D.lastRow = hbw::pageRow(int32_t(D.lastRow) + rows);
        if (cols) D.lastCol = hbw::pageCol(int32_t(D.lastCol) + cols);
        // Brought up to date so that undoing the same binding twice does not move the range a
        // second time.
        a->boundSeriesAbs = a->seriesCountAbs;
        a->boundGroupsAbs = a->groupsCountAbs;
    }
    if (a->seriesConv) _FreePtr(a->seriesConv, __FILE__, __LINE__);
    if (a->groupConv) _FreePtr(a->groupConv, __FILE__, __LINE__);
    // Cleared after release, so a repeated call finds nothing more to free.
    a->seriesConv = a->groupConv = nullptr;
    return 0;
}

int16_t AccBindGraph(Graph *g, Access *a) {
    if (!hbw::live(g) || !a) return HBW_NOOBJECT;
    return AccBindPath(g->look.graphTypeIndex, &g->look, &g->dlook, a, hbw::storageOf(g));
}

// Call this after a failed AccBindGraph on a live Graph too: a bind that stops late can leave a
// conversion array behind, and this is where it is released.
int16_t AccUnBindGraph(Graph *g, Access *a) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    return AccUnBindPath(&g->look, &g->dlook, a, hbw::storageOf(g));
}

// Only clears the record. A storage that still has pages must go through AccFreeStorage first, or
// their handles are lost.
int16_t AccInitStorage(Storage *s) {
    if (s) std::memset(s, 0, sizeof *s);
    return 0;
}

int16_t AccFreeStorage(Storage *s) { return FreeStoragePages(s); }

int16_t AccInitDataLook(void *dataLook) {
    if (!dataLook) return HBW_NOOBJECT;
    auto &D = *static_cast<DLObj *>(dataLook);
    // The start is an empty range, 4 to 3 in both directions, which sgCount turns into no series
    // and no groups. The first entry of the range list is set to the same range below.
    D.firstRow = 4, D.firstCol = 4, D.lastRow = 3, D.lastCol = 3;
    const hbw::CellPos defaults[9] = {{1, 1}, {1, 2}, {1, 3}, {3, 1}, {1, 3}, {1, 4}, {5, 0}, {3, 2}, {2, 3}};
    for (int k = 0; k < 9; ++k) D.loc[k] = defaults[k];
    D.seriesInColumns = D.reverseSeries = D.reverseGroups = 0;
    D.slotsInRows = 0;
    D.dataFormatID = 0;
    if (hbw::vaResize(&D.rangeList, sizeof(hbw::DataRange), 1)) return HBW_NOMEMORY;
    *hbw::vaAt<hbw::DataRange>(D.rangeList, 0) = {0, 4, 4, 3, 3};
    if (hbw::vaResize(&D.seriesLooks, sizeof(SeriesLook), 0)) return HBW_NOMEMORY;
    if (hbw::vaResize(&D.vaHighLight, 12, 0)) return HBW_NOMEMORY;
    if (hbw::vaResize(&D.groupHidden, 2, 0)) return HBW_NOMEMORY;
    return 0;
}

int16_t DemoteDataRange(void *dataLook) {
    if (!dataLook) return HBW_NOOBJECT;
    auto &D = *static_cast<DLObj *>(dataLook);
    // Only a pending range is copied, and the flag is cleared after it, so further calls leave the
    // range alone until another one is pending.
    if (!D.rangePending) return 0;
    if (hbw::vaCount(D.rangeList) == 0) return HBW_BADARG;
    const hbw::DataRange &r = *hbw::vaAt<hbw::DataRange>(D.rangeList, 0);
    D.firstRow = r.firstRow, D.firstCol = r.firstCol, D.lastRow = r.lastRow, D.lastCol = r.lastCol;
    D.rangePending = 0;
    return 0;
}

int16_t AccNewDataLook(Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    DLObj &D = g->dlook;
    for (int k : {0, 1, 2, 3, 4, 5, 7, 8}) D.loc[k] = {-1, -1};
    D.loc[hbw::LOC_Y2TITLE].row = -1;
    // -1 marks a range that has not been set. AccGraphDataStatus recognises it by the negative
    // first and last row and answers ACC_NORANGE before it binds.
    D.firstRow = D.firstCol = D.lastRow = D.lastCol = -1;
    D.seriesInColumns = D.reverseSeries = D.reverseGroups = 0;
    D.slotsInRows = 0;
    for (int32_t i = 0; i < hbw::vaCount(D.rangeList); ++i) {
        auto *r = hbw::vaAt<hbw::DataRange>(D.rangeList, i);
        r->firstCol = r->firstRow = r->lastCol = r->lastRow = -1;
    }
    return 0;
}

int16_t AccFreeDataLook(void *dataLook) {
    if (!dataLook) return 0;
    auto &D = *static_cast<DLObj *>(dataLook);
    for (MEMHDL *h : {&D.rangeList, &D.seriesLooks, &D.vaHighLight, &D.groupHidden}) {
        if (*h) _FreeHandle(*h, __FILE__, __LINE__);
        *h = nullptr;
    }
    return 0;
}

// Goes from the visible index to the absolute one, then to the place in the data, then to a cell.
// With 5 series, absolute series 1 in reversed order has place 3; a stride of 2 from row 4 puts
// the cursor on row 10. The label cell moves along, so a label read afterwards belongs to this
// series.
int16_t AccSetCurSeries(Access *a, int16_t s) {
    if (!a) return HBW_NOOBJECT;
    if (s < 0 || s >= a->seriesCount) return hostMode(a) ? report(a, ACC_BADSERIES) : int16_t(ACC_BADSERIES);
    int16_t abs = a->seriesConvProc ? a->seriesConvProc(a, s) : s;
    // The absolute index is kept as it was before any reversing, since the look tables and the
    // host's label procedure go by it and not by the place.
    a->curAbsSeries = abs;
    int16_t pos = a->reverseSeries ? int16_t(a->seriesCountAbs - abs - 1) : abs;
    int16_t offset = int16_t(pos * a->seriesStride);
    if (a->seriesInColumns) {
        a->curCol = int16_t(a->originCol + offset);
        a->seriesLabel.col = a->curCol;
    } else {
        a->curRow = int16_t(a->originRow + offset);
        a->seriesLabel.row = a->curRow;
    }
    return 0;
}

// Works like AccSetCurSeries in the other direction: the group moves the column, or the row when
// series lie in columns. A bad index leaves the cursor where it was.
int16_t AccSetCurGroups(Access *a, int16_t g) {
    if (!a) return HBW_NOOBJECT;
    if (g < 0 || g >= a->groupsCount) return ACC_BADGROUP;
    int16_t abs = a->groupConvProc ? a->groupConvProc(a, g) : g;
    a->curAbsGroup = abs;
    int16_t pos = a->reverseGroups ? int16_t(a->groupsCountAbs - abs - 1) : abs;
    int16_t offset = int16_t(pos * a->groupStride);
    if (a->seriesInColumns) {
        a->curRow = int16_t(a->originRow + offset);
        a->groupLabel.row = a->curRow;
    } else {
        a->curCol = int16_t(a->originCol + offset);
        a->groupLabel.col = a->curCol;
    }
    return 0;
}

// The series is set first, and if that fails the group is left alone. If only the group fails, the
// series cursor has already moved.
int16_t AccSetCurNode(Access *a, int16_t s, int16_t g) {
    int16_t st = AccSetCurSeries(a, s);
    return st ? st : AccSetCurGroups(a, g);
}

int16_t AccSeriesCount(Access *a) { return a ? a->seriesCount : 0; }
int16_t AccSeriesCountAbs(Access *a) { return a ? a->seriesCountAbs : 0; }
int16_t AccGroupsCount(Access *a) { return a ? a->groupsCount : 0; }
int16_t AccSeriesCon2Abs(Access *a, int16_t s) { return a && a->seriesConvProc ? a->seriesConvProc(a, s) : s; }
int16_t AccGroupsCon2Abs(Access *a, int16_t g) { return a && a->groupConvProc ? a->groupConvProc(a, g) : g; }
// An index outside the visible range comes back unchanged, so callers that need a valid series
// must check the range first, as AccSetCurSeries does.
int16_t Con2AbsWithArray(Access *a, int16_t s) {
    return a && a->seriesConv && s >= 0 && s < a->seriesCount ? a->seriesConv[s] : s;
}
int16_t Con2AbsNull(Access *, int16_t s) { return s; }
int16_t GroupCon2AbsNull(Access *, int16_t g) { return g; }
int16_t GroupCon2AbsWithArray(Access *a, int16_t g) {
    return a && a->groupConv && g >= 0 && g < a->groupsCount ? a->groupConv[g] : g;
}

int16_t AccSetCurEntry(Access *a, int16_t e) {
    if (!a) return HBW_NOOBJECT;
    if (e < 0 || e >= a->entryCount) return report(a, ACC_BADENTRY);
    a->curEntry = e;
    return 0;
}

int16_t AccAddEntry(Access *a) {
    // The page is added to the storage before the entry is counted, so a refused page leaves the
    // count as it was.
    if (!a || !a->storage || !AddPage2Storage(a->storage)) return a ? report(a, ACC_NOTSTORED) : int16_t(HBW_NOOBJECT);
    ++a->entryCount;
    return 0;
}

int16_t AccEntryCount(Access *a) { return a ? a->entryCount : 0; }

int16_t AccSetCurPage(Access *a, int16_t p) {
    if (!a || !a->storage) return HBW_NOOBJECT;
    const DataInfo &in = a->storage->info;
    if (p < 0 || p >= in.pageCount) return ACC_PAGEREFUSED;
    a->curEntry = p;
    // Only cell mode 0 asks the host for the page, and a host without a page procedure refuses all
    // of them. In the other modes the page count alone decides.
    if (in.cellMode == 0 && (!in.pageProc || !in.pageProc(p, in.user))) return ACC_PAGEREFUSED;
    return 0;
}

int16_t AccQDItemAsReal(Access *a, double *value, int16_t slot) {
    if (!a || !value) return HBW_NOOBJECT;
    int16_t row, col;
    // The value is 0 whenever the call fails, and 0 can also be real data, so the status has to be
    // tested to tell the two apart.
    if (slotCell(a, slot, &row, &col)) return HBW_BADARG;
    *value = 0.0;
    if (hostMode(a)) {
        const DataInfo &in = a->storage->info;
        // The host writes to a local number, so whatever it leaves behind when it refuses does not
        // reach the caller.
        double v = 0.0;
        if (!in.valueProc || !in.valueProc(row, col, &v, in.user)) return ACC_NOITEM;
        *value = v;
        return 0;
    }
    CellRecord c;
    GetCellRecord(pageOf(a, a->curEntry), row, col, &c);
    // Whole and real numbers count as values; a cell of another kind, text included, is a missing
    // item.
    if (c.kind == CELL_LONG) *value = c.data.l;
    else if (c.kind == CELL_REAL) *value = c.data.r;
    else return ACC_NOITEM;
    return 0;
}

int16_t AccQDItemAsString(Access *a, char *buffer, int16_t slot) {
    if (!a || !buffer) return HBW_NOOBJECT;
    buffer[0] = '\0';
    int16_t row, col;
    if (slotCell(a, slot, &row, &col)) return HBW_BADARG;
    // The host's label procedure takes the group before the series, so column and row are passed
    // the other way round than in valueProc.
    if (hostMode(a)) return hostLabel(a, col, row, buffer);
    return cellLabel(a, a->curEntry, row, col, buffer);
}

int16_t AccQDItemAsAvailable(Access *a, int16_t *flag, int16_t slot) {
    if (!a || !flag || slot < 0 || slot > 4) return HBW_BADARG;
    *flag = a->slotPresent[slot];
    return 0;
}

int16_t AccQDItemAsNumAxis(Access *a, int16_t *axis, int16_t slot) {
    if (!a || !axis || slot < 0 || slot > 4) return HBW_BADARG;
    const hbw::TypeItems *t = hbw::typeItems(a->typeIndex);
    *axis = t && slot < t->count ? t->slots[slot].axis : 0;
    return 0;
}

int16_t AccSetQDItemAsReal(Access *a, double value, int16_t slot) {
    if (!a) return HBW_NOOBJECT;
    if (hostMode(a)) return report(a, ACC_NEEDSCELLS);
    int16_t row, col;
    if (slotCell(a, slot, &row, &col)) return HBW_BADARG;
    // AssignReal answers non-zero for success, the reverse of the status this call returns.
    return AssignReal(pageOf(a, a->curEntry), row, col, value, 0, 0) ? 0 : int16_t(ACC_NOTSTORED);
}

int16_t AccClearNode(Access *a) {
    if (!a) return HBW_NOOBJECT;
    if (hostMode(a)) return report(a, ACC_NEEDSCELLS);
    // The cells of the present slots, wherever they lie in the item.
    for (int k = 0; k < 5; ++k)
        if (a->slotPresent[k])
            InitCell(pageOf(a, a->curEntry), int16_t(a->curRow + a->slotRow[k]), int16_t(a->curCol + a->slotCol[k]));
    return 0;
}

int16_t AccSeriesItemAsString(Access *a, char *buffer) {
    if (!a || !buffer) return HBW_NOOBJECT;
    // A group of -1 asks the host for the label of the series itself; AccGroupsItemAsString passes
    // -1 as the series in the same way.
    if (hostMode(a)) return hostLabel(a, -1, a->curAbsSeries, buffer);
    return cellLabel(a, a->seriesLabel.entry, a->seriesLabel.row, a->seriesLabel.col, buffer);
}

int16_t AccGroupsItemAsString(Access *a, char *buffer) {
    if (!a || !buffer) return HBW_NOOBJECT;
    if (hostMode(a)) return hostLabel(a, a->curAbsGroup, -1, buffer);
    return cellLabel(a, a->groupLabel.entry, a->groupLabel.row, a->groupLabel.col, buffer);
}

static int16_t setLabel(Access *a, const AccLocator &l, const char *text) {
    if (!a) return HBW_NOOBJECT;
    if (hostMode(a)) return report(a, ACC_NEEDSCELLS);
    // A null text is stored as an empty string. The cell is the one the cursor last gave to the
    // locator, so the series or group must be set before its label is written.
    return AssignString(pageOf(a, l.entry), l.row, l.col, text ? text : "", 2, 0) ? 0 : int16_t(ACC_NOTSTORED);
}
int16_t AccSetSeriesItemAsString(Access *a, const char *t) { return a ? setLabel(a, a->seriesLabel, t) : int16_t(HBW_NOOBJECT); }
int16_t AccSetGroupsItemAsString(Access *a, const char *t) { return a ? setLabel(a, a->groupLabel, t) : int16_t(HBW_NOOBJECT); }

int16_t AccSummaryItemAsString(Access *a, char *buffer, int16_t code) {
    if (!a || !buffer) return HBW_NOOBJECT;
    buffer[0] = '\0';
    if (hostMode(a)) {
        // The host receives the code unchecked and decides itself which ones it knows; an empty
        // answer counts as no item. In cell mode the codes are 0 to 8 and are read from the first
        // page, whatever entry is current.
        const DataInfo &in = a->storage->info;
        if (!in.stringProc || !in.stringProc(code, buffer, HBW_LABELSIZE, in.user)) {
            buffer[0] = '\0';
            return ACC_NOITEM;
        }
        buffer[HBW_LABELSIZE - 1] = '\0';
        return buffer[0] ? 0 : int16_t(ACC_NOITEM);
    }
    if (code < 0 || code > 8) return ACC_NOITEM;
    return cellLabel(a, 0, a->summary[code].row, a->summary[code].col, buffer);
}

static int16_t justOf(Access *a, int16_t entry, int16_t row, int16_t col) {
    if (hostMode(a)) return report(a, ACC_NEEDSCELLS);
    CellRecord c;
    GetCellRecord(pageOf(a, entry), row, col, &c);
    return 0;
}
int16_t AccQDItemAsJust(Access *a, int16_t slot) {
    int16_t row, col;
    if (!a || slotCell(a, slot, &row, &col)) return HBW_BADARG;
    return justOf(a, a->curEntry, row, col);
}
int16_t AccSeriesItemAsJust(Access *a) { return a ? justOf(a, 0, a->seriesLabel.row, a->seriesLabel.col) : 7; }
int16_t AccGroupsItemAsJust(Access *a) { return a ? justOf(a, 0, a->groupLabel.row, a->groupLabel.col) : 7; }
int16_t AccSummaryItemAsJust(Access *a, int16_t code) {
    if (!a) return HBW_NOOBJECT;
    if (code < 0 || code > 8) return hostMode(a) ? report(a, ACC_NEEDSCELLS) : int16_t(0);
    return justOf(a, 0, a->summary[code].row, a->summary[code].col);
}

int16_t AccSummaryItemAsInt(Access *a, int16_t *value, int16_t code) {
    if (!a || !value) return HBW_NOOBJECT;
    switch (code) {
    // Codes 9 to 11 answer flags that the binding worked out from the look and the present slots;
    // they do not depend on the cursor.
    case 9: *value = a->dualY ? 1 : 0; return 0;
    case 10: *value = a->kind1Flag; return 0;
    case 11: *value = a->kind3Flag; return 0;
    default: return ACC_BADCODE;
    }
}

int16_t AccSeriesItemAsInt(Access *a, int16_t *value, int16_t code) {
    if (!a || !value) return HBW_NOOBJECT;
    const SeriesLook *l = seriesLook(a, a->curAbsSeries);
    switch (code) {
    // A series counts as being on the second Y axis only when the graph has two; a mark left in
    // its look from before is ignored otherwise.
    case 1: *value = a->dualY && l && l->onY2 ? 1 : 0; return 0;
    case 2: *value = l ? l->emphasis : 0; return 0;
    case 3: {
        const SerDepLook *d = hbw::vaAt<SerDepLook>(a->serDepLooks, a->curAbsSeries);
        *value = d ? d->serDepAttr115 : 0;
        return 0;
    }
    default: return ACC_BADCODE;
    }
}

int16_t AccGroupsItemAsInt(Access *a, int16_t *value, int16_t code) {
    if (!a || !value) return HBW_NOOBJECT;
    if (code != 0) return ACC_BADCODE;
    *value = a->dualY && groupHiddenAt(a, a->curAbsGroup) ? 1 : 0;
    return 0;
}

int16_t AccAddSeries(Access *a) {
    if (!a) return HBW_NOOBJECT;
    if (hostMode(a)) return report(a, ACC_NEEDSCELLS);
    // Only the counts grow here and no cell is written. The data range follows in AccUnBindPath,
    // which extends it by the difference from the bound counts.
    ++a->seriesCount;
    ++a->seriesCountAbs;
    return 0;
}

int16_t AccAddGroups(Access *a) {
    if (!a) return HBW_NOOBJECT;
    if (hostMode(a)) return report(a, ACC_NEEDSCELLS);
    ++a->groupsCount;
    ++a->groupsCountAbs;
    return 0;
}

static int16_t deleteItems(Access *a, bool series) {
    if (!a) return HBW_NOOBJECT;
    if (hostMode(a)) return report(a, ACC_NEEDSCELLS);
    int16_t &count = series ? a->seriesCount : a->groupsCount;
    if (count == 0) return ACC_NOTHINGTODELETE;
    int16_t page = pageOf(a, a->curEntry);
    int16_t stride = series ? a->seriesStride : a->groupStride;
    // Series lie in rows unless the layout turns them into columns, and groups do the opposite.
    // This gives rows for series in the normal layout and for groups in the turned one.
    bool rows = series != bool(a->seriesInColumns);
    int16_t at = rows ? a->curRow : a->curCol;
    int16_t st = 0;
    // The same row or column is deleted once per cell of the stride, which relies on the following
    // ones moving up into its place. The cursor must stand on the item first. The first error is
    // kept, but the remaining deletes and the lower counts still go through.
    for (int16_t k = 0; k < stride; ++k) {
        int16_t r = rows ? DelRow(page, at) : DelCol(page, at);
        if (r && !st) st = r;
    }
    --count;
    int16_t &abs = series ? a->seriesCountAbs : a->groupsCountAbs;
    if (abs > 0) --abs;
    return st;
}
int16_t AccDeleteSeries(Access *a) { return deleteItems(a, true); }
int16_t AccDeleteGroups(Access *a) { return deleteItems(a, false); }

int16_t AccHasMDData(Access *a) { return a && a->storage && a->storage->info.levelCount > 0 ? 1 : 0; }
int16_t AccGetMDLevelCount(Access *a) { return a && a->storage ? a->storage->info.levelCount : 0; }
int16_t AccSetMDLevel(Access *a, int16_t level) {
    if (!a) return HBW_NOOBJECT;
    // The level is stored without a check; the calls that use it test its range themselves.
    a->curLevel = level;
    return 0;
}
int16_t AccGetMDLevel(Access *a) { return a ? a->curLevel : 0; }
int16_t AccMDLevelDim(Access *a, int16_t level) { return a && a->storage ? hbw::clampI16(levelDim(a, level)) : 0; }
int16_t AccMDLevelSize(Access *a) {
    if (!a || !a->storage || a->curLevel < 1 || a->curLevel > 31) return 0;
    return hbw::clampI16(levelDim(a, a->curLevel));
}

// Multiplies the level sizes from to up to from. For sizes 4, 3 and 2, SumDims(a, 3, 2) is 3 * 2 =
// 6. An empty span gives 1, so that it can stand as a factor.
int32_t SumDims(Access *a, int16_t from, int16_t to) {
    if (!a || !a->storage) return 0;
    if (from < to) return 1;
    int64_t p = 1;
    for (int k = to; k <= from && k <= HBW_MAXLEVELS; ++k) {
        p *= levelDim(a, k);
        // Tested after each factor, so that the 64-bit product cannot overflow before the result
        // is capped.
        if (p > 0x7FFFFFFF || p < -0x7FFFFFFF) return 0x7FFFFFFF;
    }
    return int32_t(p);
}

int32_t AccMDLevelLabelCount(Access *a) {
    if (!a || !a->storage) return 0;
    // Each label of the current level appears once for every combination of the levels outside it,
    // so the count is the product of all of these sizes.
    return SumDims(a, a->storage->info.levelCount, a->curLevel);
}

int32_t AccMDFirstLabel(Access *a) {
    if (!a || !a->storage) return 0;
    const DataInfo &in = a->storage->info;
    if (!in.firstMembers) return 1;
    int lv = a->curLevel;
    if (lv < 1 || lv > HBW_MAXLEVELS) return 1;
    // Turns the first member of each level into one running label number that starts at 1. With 4
    // members at the current level and first members 2 and 3, the number is 2 + (3 - 1) * 4 = 10.
    int64_t label = in.firstMembers[lv - 1];
    int64_t product = 1;
    for (int m = lv + 1; m <= in.levelCount; ++m) {
        product *= levelDim(a, m - 1);
        label += int64_t(in.firstMembers[m - 1] - 1) * product;
    }
    return int32_t(std::clamp<int64_t>(label, -0x7FFFFFFF, 0x7FFFFFFF));
}

int32_t AccMDShownLabelCount(Access *a) {
    if (!a || !a->storage) return 0;
    const DataInfo &in = a->storage->info;
    // Without counts of shown members all labels of the level are shown.
    if (!in.shownCounts) return AccMDLevelLabelCount(a);
    int lv = a->curLevel;
    if (lv < 1 || lv > HBW_MAXLEVELS) return 0;
    int64_t outer = 1;
    for (int m = lv + 1; m <= in.levelCount; ++m) outer *= in.shownCounts[m - 1];
    // Outer members before the last count with all their inner members, the last with the shown
    // ones alone. With 3 shown of 4 at this level and 2 shown above it, the result is 3 + 4 * (2 -
    // 1) = 7.
    int64_t n = in.shownCounts[lv - 1] + int64_t(levelDim(a, lv)) * (outer - 1);
    return int32_t(std::clamp<int64_t>(n, -0x7FFFFFFF, 0x7FFFFFFF));
}

// Answers 1 for a label and 0 for none, unlike the status calls, where 0 is success. The path
// holds one member number per level, counted from 1, and is read for the accessor's current level.
int16_t AccMDPathLabel(Access *a, const int16_t *path, char *buffer) {
    if (!a || !buffer || !path) return 0;
    buffer[0] = '\0';
    if (hostMode(a)) {
        const DataInfo &in = a->storage->info;
        if (!in.mdLabelProc || !in.mdLabelProc(path, a->curLevel, buffer, HBW_LABELSIZE, in.user)) buffer[0] = '\0';
        buffer[HBW_LABELSIZE - 1] = '\0';
    } else {
        int16_t row, col;
        if (!AccLocateVDMCellFromMDData(a, a->curLevel, path, &row, &col)) return 0;
        cellLabel(a, 0, row, col, buffer);
    }
    return buffer[0] ? 1 : 0;
}

int16_t AccMDGroupsItemAsString(Access *a, char *buffer) {
    if (!a || !buffer) return HBW_NOOBJECT;
    // The level travels as a negative series number, so that the host can tell a request for a
    // nested group label from one for a data item.
    if (hostMode(a)) return hostLabel(a, a->curAbsGroup, int16_t(-a->curLevel), buffer);
    return cellLabel(a, a->groupLabel.entry, a->groupLabel.row, a->groupLabel.col, buffer);
}

int16_t AccTalvexMDInfo(Access *a, void *record) {
    if (!a || !a->storage || !record) return HBW_NOOBJECT;
    const DataInfo &in = a->storage->info;
    if (!in.mdInfoProc || !in.mdInfoProc(a->curAbsGroup, record, in.user)) return ACC_NOITEM;
    return 0;
}

int16_t AccTalvexMDBaseGroupsItemAsString(Access *a, char *buffer) {
    if (!a || !buffer) return HBW_NOOBJECT;
    buffer[0] = '\0';
    if (!hostMode(a)) return cellLabel(a, a->groupLabel.entry, a->groupLabel.row, a->groupLabel.col, buffer);
    // The description record: 8,260 bytes, the group's own text from byte 4.
    static_assert(sizeof(HBWMDDescription) == 8260, "the description record is 8,260 bytes");
    static HBWMDDescription record;
    // The record is static and keeps the last call's content; clearing it makes a text that the
    // host leaves out read as empty and not as that of another group.
    std::memset(&record, 0, sizeof record);
    if (AccTalvexMDInfo(a, &record)) return ACC_NOITEM;
    // Closes the host's text inside its field before it is copied.
    record.levels[0].text[sizeof record.levels[0].text - 1] = 0;
    hbw::copyLabel(buffer, record.levels[0].text);
    return buffer[0] ? 0 : int16_t(ACC_NOITEM);
}

int16_t GetSGCount(Graph *g, int16_t absolute, int16_t *series, int16_t *groups) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    sgCount(g->dlook, hbw::storageOf(g), absolute, series, groups);
    return 0;
}

// Answers 0 when the object number stands in one of the two lists and tells which by the flags.
// For any other number the answer is -1 and both flags are 0.
int16_t SGCheck(int16_t object, int16_t *bySeries, int16_t *byGroup) {
    static const int16_t perSeries[] = {8, 9, 257, 258, 263, 264, 265, 266, 267, 269, 270, 341, 358};
    static const int16_t perGroup[] = {272, 339, 340, 357};
    int16_t s = 0, gr = 0, st = -1;
    for (int16_t o : perSeries)
        if (o == object) s = 1, st = 0;
    for (int16_t o : perGroup)
        if (o == object) gr = 1, st = 0;
    if (bySeries) *bySeries = s;
    if (byGroup) *byGroup = gr;
    return st;
}

static int16_t headerPos(Graph *g, int16_t index, bool series, int16_t *row, int16_t *col) {
    if (row) *row = -1;
    if (col) *col = -1;
    if (!hbw::live(g)) return HBW_NOOBJECT;
    const DLObj &D = g->dlook;
    int rowsPer, colsPer;
    if (formatCells(D, &rowsPer, &colsPer) == 0) return ACC_NOHEADER;
    int16_t S, G;
    GetSGCount(g, 1, &S, &G);
    bool rev = series ? D.reverseSeries : D.reverseGroups;
    // The index is an absolute one, with hidden items counted. In a reversed direction index 1 of
    // 5 stands at place 3.
    int16_t pos = rev ? int16_t((series ? S : G) - index - 1) : index;
    const hbw::CellPos sl = D.loc[hbw::LOC_SERIESLABELS], gl = D.loc[hbw::LOC_GROUPLABELS];
    // Positions along the rows start from the series label cell and those along the columns from
    // the group label cell, whichever of the two is asked for. This agrees with the binding, which
    // swaps the label cells when series lie in columns.
    bool alongRows = series != bool(D.seriesInColumns);
    int32_t r, c;
    if (alongRows) r = sl.row + int32_t(pos) * rowsPer, c = sl.col;
    else r = gl.row, c = gl.col + int32_t(pos) * colsPer;
    if (row) *row = hbw::clampI16(r);
    if (col) *col = hbw::clampI16(c);
    return 0;
}
int16_t GetSeriesHeaderPos(Graph *g, int16_t s, int16_t *row, int16_t *col) { return headerPos(g, s, true, row, col); }
int16_t GetGroupHeaderPos(Graph *g, int16_t gr, int16_t *row, int16_t *col) { return headerPos(g, gr, false, row, col); }

static int16_t headerString(Graph *g, int16_t s, int16_t gr, bool series, char *buffer) {
    if (buffer) buffer[0] = '\0';
    if (!hbw::live(g) || !buffer) return HBW_NOOBJECT;
    Access a;
    int16_t st = AccBindGraph(g, &a);
    // Both cursors are set, the unused one to 0, so a label is found only when the other direction
    // has a visible item too. If the cursor cannot be set the text stays empty, while the status
    // is still that of the binding.
    if (st == 0 && AccSetCurNode(&a, s, gr) == 0) {
        if (series) AccSeriesItemAsString(&a, buffer);
        else AccGroupsItemAsString(&a, buffer);
    }
    AccUnBindGraph(g, &a);
    return st;
}
int16_t GetSeriesHeaderString(Graph *g, int16_t s, char *b) { return headerString(g, s, 0, true, b); }
int16_t GetGroupHeaderString(Graph *g, int16_t gr, char *b) { return headerString(g, 0, gr, false, b); }

int16_t AccGraphDataStatus(Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    const DLObj &D = g->dlook;
    // Answered before binding, because binding can already enlarge the tables of the data look.
    if (D.firstRow < 0 && D.lastRow < 0) return ACC_NORANGE;
    Access a;
    int16_t bind = AccBindGraph(g, &a);
    bool complete = false;
    bool negative[4] = {}, zero[4] = {};  // Y1, Y2, X, Z
    const hbw::TypeItems *items = hbw::typeItems(g->look.graphTypeIndex);
    if (bind == 0 && items) {
        for (int16_t s = 0; s < a.seriesCount; ++s) {
            if (AccSetCurSeries(&a, s)) continue;
            int16_t onY2 = 0;
            AccSeriesItemAsInt(&a, &onY2, 1);
            for (int16_t gr = 0; gr < a.groupsCount; ++gr) {
                if (AccSetCurGroups(&a, gr)) continue;
                bool ok = true;
                for (int k = 0; k < items->count; ++k) {
                    const hbw::SlotDef &d = items->slots[k];
                    // Optional slots and slots without an axis do not decide whether an item is
                    // complete, nor do their signs matter for a logarithmic axis.
                    if (d.axis == 0 || !d.required) continue;
                    double v;
                    if (AccQDItemAsReal(&a, &v, int16_t(k))) {
                        ok = false;
                        continue;
                    }
                    // Turns the slot's axis number into the order of the sign arrays. A Y value
                    // counts for the second axis only when the look has dual axes and the series
                    // is assigned to it.
                    int axis = d.axis == 1 ? 2 : d.axis == 3 ? 3 : (g->look.dualYAxes && onY2 ? 1 : 0);
                    if (v < 0) negative[axis] = true;
                    else if (v == 0) zero[axis] = true;
                }
                // One complete item in the whole graph is enough. Signs are also noted from items
                // that lack another value.
                if (ok) complete = true;
            }
        }
    }
    int16_t S = a.seriesCount, G = a.groupsCount;
    AccUnBindGraph(g, &a);
    if (bind) return bind;
    if (!complete) return ACC_NOCOMPLETE;
    const int16_t requestOf[4] = {hbw::REQ_Y1, hbw::REQ_Y2, hbw::REQ_X, hbw::REQ_Z};
    // All axes are tested for negative values before any is tested for zeros, so a negative value
    // on one axis is reported ahead of a zero on another.
    for (int k = 0; k < 4; ++k)
        if (D.requests[requestOf[k]].bLog && negative[k]) return ACC_LOGNEGATIVE;
    for (int k = 0; k < 4; ++k)
        if (D.requests[requestOf[k]].bLog && zero[k]) return ACC_LOGZERO;
    if (S == 0 || G == 0) return ACC_NOCOMPLETE;
    if (g->look.dualYAxes && S == 1) return ACC_ONESERIES;
    if (!items) return HBW_BADTYPEINDEX;
    // These types cannot be drawn from a single series or, by the next test, a single group. The
    // counts are the visible ones, so hiding series can bring this answer about.
    if ((items->infoBits & 0x80) && S == 1) return ACC_ONESERIES;
    if ((items->infoBits & 0x100) && G == 1) return ACC_ONEGROUP;
    return 0;
}

// Answers 1 only when the host supplied limits for every axis that a present slot uses, and stores
// them in the axis requests. If it refuses one, the answer is 0, but the limits stored before that
// stay.
int16_t RawLimitsValid(Graph *g, Access *a) {
    if (!hbw::live(g) || !a || !a->storage) return 0;
    const DataInfo &in = a->storage->info;
    if (in.cellMode > 0 || !in.rawLimitsProc) return 0;
    const hbw::TypeItems *items = hbw::typeItems(a->typeIndex);
    for (int k = 0; k < 5; ++k) {
        if (!a->slotPresent[k] || !items || k >= items->count) continue;
        int16_t codes[2] = {-1, -1};
        switch (items->slots[k].axis) {
        case 1: codes[0] = 2; break;
        // The host's codes are 0 for the first Y axis, 1 for the second, 2 for X and 3 for Z. A Y
        // slot asks for both Y axes when the graph has two; -1 marks a code not asked for.
        case 2: codes[0] = 0, codes[1] = a->dualY ? 1 : -1; break;
        case 3: codes[0] = 3; break;
        default: break;
        }
        for (int16_t code : codes) {
            if (code < 0) continue;
            double lo = 0.0, hi = 0.0;
            if (!in.rawLimitsProc(code, &lo, &hi, in.user)) return 0;
            const int req[4] = {hbw::REQ_Y1, hbw::REQ_Y2, hbw::REQ_X, hbw::REQ_Z};
            g->dlook.requests[req[code]].fRawMin = lo;
            g->dlook.requests[req[code]].fRawMax = hi;
        }
    }
    return 1;
}

// Reads back what the axis requests hold, by the same codes as in RawLimitsValid, without asking
// the host again. Either pointer may be null when only one limit is wanted.
int16_t GetRawLimits(Graph *g, int16_t code, double *low, double *high) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (code < 0 || code > 3) return HBW_BADARG;
    const int req[4] = {hbw::REQ_Y1, hbw::REQ_Y2, hbw::REQ_X, hbw::REQ_Z};
    if (low) *low = g->dlook.requests[req[code]].fRawMin;
    if (high) *high = g->dlook.requests[req[code]].fRawMax;
    return 0;
}

}  // extern "C"
