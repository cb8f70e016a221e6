// The cell store (pages, chunks paged through the private temporary file, cells, rows and columns,
// display strings, format runs), the data interface's cell layout, the data accessor, cumulative walks
// and the binding of per-series looks.
#include "chartengine/hbwattr.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwdata.h"
#include "chart_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Engine : ::testing::Test {
    void SetUp() override { ASSERT_EQ(InitHBWLIB(), 0); }
    void TearDown() override { FiniHBWLIB(); }
};

std::string text(int16_t page, int16_t r, int16_t c) {
    CellRecord cell;
    GetCellRecord(page, r, c, &cell);
    char buf[HBW_LABELSIZE];
    GetCellAsString(&cell, buf);
    return buf;
}

// The cell store's temporary file, found among the process's open files.
int vdmFd() {
    DIR *d = opendir("/proc/self/fd");
    int found = -1;
    while (dirent *ent = d ? readdir(d) : nullptr) {
        char link[512] = {}, path[300];
        std::snprintf(path, sizeof path, "/proc/self/fd/%s", ent->d_name);
        ssize_t n = readlink(path, link, sizeof link - 1);
        if (n > 0 && std::strstr(link, "/vdm") && std::strstr(link, "(deleted)")) found = std::atoi(ent->d_name);
    }
    if (d) closedir(d);
    return found;
}

std::vector<std::pair<int16_t, int16_t>> g_reports;
int32_t onError(void *, int16_t c, int16_t i, int32_t, const char *, int32_t) {
    g_reports.push_back({c, i});
    return 0;
}

}  // namespace

TEST_F(Engine, CellsReadBackAndEmptyCellsNeedNoChunk) {
    int16_t page = NewPage(nullptr);
    ASSERT_GT(page, 0);
    CellRecord c;
    for (auto rc : {std::pair<int16_t, int16_t>{5, 5}, {-1, 3}, {3, -1}}) {
        GetCellRecord(page, rc.first, rc.second, &c);
        EXPECT_EQ(c.kind, CELL_EMPTY);
        EXPECT_EQ(c.format, 255);
        EXPECT_EQ(c.align, 255);
    }
    VDMStats before, after;
    VDM_GetStats(&before);
    CellRecord empty{};
    EXPECT_EQ(PutCell(page, 200, 200, &empty), 1);
    VDM_GetStats(&after);
    EXPECT_EQ(after.chunks, before.chunks);  // an empty cell in a missing chunk makes no chunk
    EXPECT_EQ(AssignReal(page, 40, 5, 2.5, 3, 2), 1);
    int16_t rows, cols;
    EXPECT_EQ(GetVMax(page, &rows, &cols), 1);
    EXPECT_EQ(rows, 41);
    EXPECT_EQ(cols, 6);
    EXPECT_EQ(AssignString(page, 1, 1, "title", 255, 255), 1);
    EXPECT_EQ(AssignLong(page, 2, 1, -7, 1, 0), 1);
    EXPECT_EQ(AssignFormula(page, 3, 1, "=A1"), 1);
    EXPECT_EQ(AssignColData(page, 4, 9), 1);
    EXPECT_EQ(text(page, 1, 1), "title");
    EXPECT_EQ(text(page, 2, 1), "-7");
    EXPECT_EQ(text(page, 3, 1), "");  // a formula is stored, never evaluated
    EXPECT_EQ(text(page, 40, 5), "2.5");  // format word 3: "0.0"
    char buf[HBW_LABELSIZE];
    GetCellAsFormattedString(nullptr, page, 2, 1, buf);
    EXPECT_STREQ(buf, "");  // long cells have no formatted form
    int16_t maxRow, maxCol;
    EXPECT_EQ(ScanVMax(page, &maxRow, &maxCol), 1);
    EXPECT_EQ(maxRow, 40);
    EXPECT_EQ(maxCol, 5);
    // A text replaced or emptied is released (the leak checker sees the rest).
    EXPECT_EQ(AssignString(page, 1, 1, "other", 0, 0), 1);
    EXPECT_EQ(InitCell(page, 1, 1), 1);
    EXPECT_EQ(CopyCell(page, 3, 1, page, 6, 6), 0);  // formulas are not copied
    GetCellRecord(page, 6, 6, &c);
    EXPECT_EQ(c.kind, CELL_EMPTY);
    DisposePage(page);
}

TEST_F(Engine, ChunksPageThroughAPrivateUnlinkedFile) {
    int16_t page = NewPage(nullptr);
    // Five chunks, created out of order: the table stays sorted, the fifth evicts the least recent.
    const int16_t rows[5] = {32, 0, 16, 48, 64};
    for (int k = 0; k < 5; ++k) ASSERT_EQ(AssignReal(page, rows[k], 1, k + 0.5, 0, 0), 1);
    VDMStats s;
    VDM_GetStats(&s);
    EXPECT_EQ(s.residentBuffers, 4);
    EXPECT_EQ(s.pageOuts, 1);
    EXPECT_EQ(s.fileBytes, 3072);  // the first chunk (slot 0) written at 0 * 3072
    for (int k = 0; k < 5; ++k) {
        CellRecord c;
        GetCellRecord(page, rows[k], 1, &c);
        EXPECT_EQ(c.kind, CELL_REAL);
        EXPECT_EQ(c.data.r, k + 0.5);
    }
    VDM_GetStats(&s);
    EXPECT_GE(s.pageIns, 1);
    int fd = vdmFd();
    ASSERT_GE(fd, 0) << "the temporary file is open and already unlinked";
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    DisposePage(page);
}

TEST_F(Engine, DamagedChunksReadAsEmptyAndAreReported) {
    g_reports.clear();
    SetErrorCallBack(onError);
    auto noBox = [](const char *, const char *, uint32_t) -> int32_t { return 1; };
    HBWMessageBoxProc oldBox = SetMessageBoxProc(noBox);
    int16_t page = NewPage(nullptr);
    ASSERT_EQ(AssignString(page, 0, 0, "kept", 0, 0), 1);
    ASSERT_EQ(AssignReal(page, 0, 1, 1.5, 0, 0), 1);
    for (int16_t k = 1; k <= 4; ++k) AssignReal(page, int16_t(k * 16), 0, k, 0, 0);  // evicts the first chunk
    int fd = vdmFd();
    ASSERT_GE(fd, 0);
    // A forged text number and an unknown kind in the first chunk's stored cells.
    uint8_t bad[12] = {CELL_STRING, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x00};
    ASSERT_EQ(pwrite(fd, bad, sizeof bad, 0), 12);
    uint8_t unknown[12] = {4, 0, 0, 0};
    ASSERT_EQ(pwrite(fd, unknown, sizeof unknown, 12), 12);
    CellRecord c;
    GetCellRecord(page, 0, 0, &c);
    EXPECT_EQ(c.kind, CELL_EMPTY);
    GetCellRecord(page, 0, 1, &c);
    EXPECT_EQ(c.kind, CELL_EMPTY);
    // A file cut short: the chunk reads as empty and the failure is reported, not trusted.
    for (int16_t k = 5; k <= 8; ++k) AssignReal(page, int16_t(k * 16), 0, k, 0, 0);
    ASSERT_EQ(ftruncate(fd, 3072), 0);
    GetCellRecord(page, 16, 0, &c);
    EXPECT_EQ(c.kind, CELL_EMPTY);
    DisposePage(page);
    SetMessageBoxProc(oldBox);
    SetErrorCallBack(nullptr);
}

TEST_F(Engine, PagesStorageAndTheChunkLimit) {
    int16_t pages[5];
    for (auto &p : pages) p = NewPage(nullptr);
    EXPECT_EQ(pages[4], pages[0] + 4);
    AssignReal(pages[2], 1, 1, 9.0, 7, 1);
    DisposePage(pages[2]);
    EXPECT_EQ(NewPage(nullptr), pages[2]);  // the lowest free number comes back, its cells empty
    CellRecord c;
    GetCellRecord(pages[2], 1, 1, &c);
    EXPECT_EQ(c.kind, CELL_EMPTY);
    for (auto p : pages) DisposePage(p);

    Storage s{};
    InitStorage(&s);
    EXPECT_GT(AddPage2Storage(&s), 0);
    EXPECT_EQ(s.capacity, 4);
    for (int k = 0; k < 3; ++k) AddPage2Storage(&s);
    EXPECT_EQ(s.capacity, 8);
    EXPECT_EQ(s.pageCount, 4);
    FreeStoragePages(&s);
    EXPECT_EQ(s.pageCount, 0);

    // A disposed page gives its chunks back: creating and freeing graphs never exhausts the table.
    VDMStats before, after;
    VDM_GetStats(&before);
    for (int round = 0; round < 3; ++round) {
        int16_t p = NewPage(nullptr);
        for (int16_t r = 0; r < 40 * 16; r += 16) AssignReal(p, r, 0, r, 0, 0);
        DisposePage(p);
    }
    VDM_GetStats(&after);
    EXPECT_EQ(after.chunks, before.chunks);
}

TEST_F(Engine, RowsAndColumnsMoveWithTheirCells) {
    int16_t p = NewPage(nullptr);
    for (int16_t r = 1; r <= 3; ++r)
        for (int16_t c = 1; c <= 3; ++c) AssignReal(p, r, c, r * 10 + c, 0, 0);
    EXPECT_EQ(DelRow(p, 4), -1);  // at or beyond rows used: nothing changes
    EXPECT_EQ(InsertRow(p, 2), 0);
    EXPECT_EQ(text(p, 3, 1), "21");
    EXPECT_EQ(text(p, 2, 1), "");
    EXPECT_EQ(DelRow(p, 2), 0);
    EXPECT_EQ(text(p, 2, 1), "21");
    EXPECT_EQ(DelCol(p, 1), 0);
    EXPECT_EQ(text(p, 1, 1), "12");
    AssignString(p, 1, 2, "b", 0, 0);
    EXPECT_EQ(ExchangeRows(p, 1, p, 3), 1);
    EXPECT_EQ(text(p, 3, 2), "b");
    EXPECT_EQ(text(p, 1, 1), "32");
    EXPECT_EQ(ExchangeColumns(p, 1, p, 2), 1);
    EXPECT_EQ(text(p, 3, 1), "b");
    int16_t rows, cols;
    GetVMax(p, &rows, &cols);
    int16_t last = int16_t(rows - 1);
    EXPECT_EQ(DelRow(p, last), 0);
    GetVMax(p, &rows, &cols);
    EXPECT_EQ(rows, last);
    DisposePage(p);
}

TEST_F(Engine, FormatAndAlignmentRuns) {
    Graph *g = AllocGraphPtr();
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = 2;
    d.groupCount = 2;
    SetGraphDataInfo(g, &d);
    SetGraphSeriesLabel(g, 0, "east");
    SetGraphRowColData(g, 0, 0, 1234.5);
    int16_t align, just, format;
    VDM_Cell_GetCellAlign(g, 36, 2, &align, &just);
    EXPECT_EQ(align, 3);
    EXPECT_EQ(just, 32);
    VDM_Cell_GetCellAlign(g, 36, 3, &align, &just);
    EXPECT_EQ(align, 3);
    EXPECT_EQ(just, 34);
    const int32_t money[4] = {3, 36, 4, 37};
    EXPECT_EQ(VDM_FormatAdd(GetGraphFormatRuns(g), 9, money), 1);
    VDM_Cell_GetCellFormat(g, 36, 3, &format);
    EXPECT_EQ(format, 9);
    char buf[HBW_LABELSIZE];
    GetCellAsFormattedString(GetGraphFormatRuns(g), GetGraphPage(g), 36, 3, buf);
    EXPECT_STREQ(buf, "$1,235");
    const int32_t all[4] = {1, 1, 16000, 16000};
    VDM_FormatAdd(GetGraphFormatRuns(g), 3, all);  // covers every older run, the default too
    EXPECT_EQ(GetListFormat(36, 3, GetGraphFormatRuns(g)), 3);
    EXPECT_EQ(static_cast<LL_List *>(GetGraphFormatRuns(g))->uItemCount, 1);
    VDM_Cell_FormatCellAssign(g, 36, 3, 36, 3);
    CellRecord c;
    GetCellRecord(GetGraphPage(g), 36, 3, &c);
    EXPECT_EQ(c.format, 3);
    VDM_Cell_FormatCellClear(g, 36, 3, 36, 3);
    GetCellRecord(GetGraphPage(g), 36, 3, &c);
    EXPECT_EQ(c.format, 255);
    // Deleting a row moves the cells below and the runs after it up.
    const int32_t below[4] = {3, 38, 6, 40};
    VDM_FormatAdd(GetGraphFormatRuns(g), 5, below);
    SetGraphRowColData(g, 1, 0, 7.0);
    VDM_Cell_Delete_Rows(g, 36, 36);
    EXPECT_EQ(text(GetGraphPage(g), 36, 3), "7");
    EXPECT_EQ(GetListFormat(37, 3, GetGraphFormatRuns(g)), 5);
    FreeGraphPtr(g);
}

TEST_F(Engine, DataLayoutOfTheCellInterface) {
    Graph *g = AllocGraphPtr();
    DataInfo d{};
    d.seriesCount = 3;
    d.groupCount = 4;
    d.cellMode = 0;
    EXPECT_EQ(SetGraphDataInfo(g, &d), 0);
    EXPECT_EQ(GetGraphPage(g), 0);  // host data: no page
    d.cellMode = 1;
    SetGraphDataInfo(g, &d);
    int16_t fr, fc, lr, lc;
    GetDataRange(g, &fr, &fc, &lr, &lc);
    EXPECT_EQ(fr, 36);
    EXPECT_EQ(fc, 3);
    EXPECT_EQ(lr, 38);
    EXPECT_EQ(lc, 6);
    SetGraphSeriesLabel(g, 2, "s2");
    SetGraphGroupsLabel(g, 0, "g0");
    SetGraphRowColData(g, 1, 3, 4.25);
    int16_t page = GetGraphPage(g);
    EXPECT_EQ(text(page, 38, 2), "s2");
    EXPECT_EQ(text(page, 35, 3), "g0");
    CellRecord c;
    GetCellRecord(page, 37, 6, &c);
    EXPECT_EQ(c.data.r, 4.25);
    SetGraphY1AxisTitle(g, "y1");
    SetGraphSubTitle(g, nullptr);
    EXPECT_EQ(text(page, 2, 2), "y1");
    SetGraphRowColString(g, 0, 0, "n/a");
    double v = 99;
    EXPECT_EQ(GetGraphRowColData(g, 0, 0, &v), 0);
    EXPECT_EQ(v, 99);
    EXPECT_EQ(GetCellType(g, 0, 0), 1);
    EXPECT_EQ(GoodDLObj(g), 0);  // footnote and the others not written yet
    // Nested group labels: two levels of 3 and 2 members.
    int16_t counts[32] = {3, 2};
    d.levelCount = 2;
    d.memberCounts = counts;
    SetGraphDataInfo(g, &d);
    counts[0] = 99;  // the graph keeps its own copy
    int16_t row, col;
    const int16_t path[2] = {2, 2};
    EXPECT_EQ(LocateVDMCellFromMDData(g, 1, path, &row, &col), 1);
    EXPECT_EQ(row, 35);
    EXPECT_EQ(col, 7);
    EXPECT_EQ(LocateVDMCellFromMDData(g, 2, path, &row, &col), 1);
    EXPECT_EQ(row, 34);
    EXPECT_EQ(col, 4);
    EXPECT_EQ(LocateVDMCellFromMDData(g, 33, path, &row, &col), 0);
    EXPECT_EQ(LocateVDMCellFromMDData(g, 0, path, &row, &col), 0);
    EXPECT_EQ(SetGraphMDGroupsLabel(g, 2, path, "2024"), 1);
    char buf[HBW_LABELSIZE];
    GetGraphMDGroupsLabel(g, 2, path, buf);
    EXPECT_STREQ(buf, "2024");
    FreeGraphPtr(g);
}

// Series and group counts a Graph cannot hold in cells are refused with 10, the host's error procedure
// hearing the limit, and the Graph keeps the data it had; at the limits every series and group holds its
// values, and a record read through the procedures takes any count. (Past the limit the data range's 16-bit
// last row wrapped: the call answered as if accepted and the Graph then held no series.)
TEST_F(Engine, DataCountsPastThePageAreRefusedNamingTheLimit) {
    struct Report {
        int16_t errClass, id;
        int32_t extra;
    };
    static std::vector<Report> reports;
    reports.clear();
    SetErrorCallBack([](void *, int16_t c, int16_t i, int32_t extra, const char *, int32_t) -> int32_t {
        reports.push_back({c, i, extra});
        return 0;
    });
    Graph *g = AllocGraphPtr();
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = 3;
    d.groupCount = 2;
    ASSERT_EQ(SetGraphDataInfo(g, &d), 0);  // accepted; no procedures
    ASSERT_EQ(SetGraphRowColData(g, 2, 1, 7.5), 1);
    struct Case {
        int16_t series, groups, error;
        int32_t limit;
    } cases[] = {{32732, 2, 215, 32731}, {32733, 2, 215, 32731}, {32767, 2, 215, 32731}, {-1, 2, 215, 0},
                 {3, 32765, 209, 32764}, {3, 32767, 209, 32764}, {3, -5, 209, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.series) + " x " + std::to_string(c.groups));
        DataInfo bad = d;
        bad.seriesCount = c.series, bad.groupCount = c.groups;
        reports.clear();
        EXPECT_EQ(SetGraphDataInfo(g, &bad), HBW_BADARG);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].errClass, HBW_BADARG);
        EXPECT_EQ(reports[0].id, c.error);
        EXPECT_EQ(reports[0].extra, c.limit);
        DataInfo kept{};
        GetGraphDataInfo(g, &kept);
        EXPECT_EQ(kept.seriesCount, 3);
        EXPECT_EQ(kept.groupCount, 2);
        int16_t series = 0, groups = 0;
        GetSGCount(g, 1, &series, &groups);
        EXPECT_EQ(series, 3);
        EXPECT_EQ(groups, 2);
        double v = 0;
        EXPECT_EQ(GetGraphRowColData(g, 2, 1, &v), 1);
        EXPECT_EQ(v, 7.5);
    }
    // At the limits: the last series and the last group hold their values.
    struct Edge {
        int16_t series, groups;
    } edges[] = {{HBW_MAXCELLSERIES, 1}, {1, HBW_MAXCELLGROUPS}};
    for (const Edge &c : edges) {
        DataInfo most = d;
        most.seriesCount = c.series, most.groupCount = c.groups;
        EXPECT_EQ(SetGraphDataInfo(g, &most), 0);
        ASSERT_EQ(SetGraphRowColData(g, int16_t(c.series - 1), int16_t(c.groups - 1), 1.25), 1);
        double v = 0;
        EXPECT_EQ(GetGraphRowColData(g, int16_t(c.series - 1), int16_t(c.groups - 1), &v), 1);
        EXPECT_EQ(v, 1.25);
        int16_t series = 0, groups = 0;
        GetSGCount(g, 1, &series, &groups);
        EXPECT_EQ(series, c.series);
        EXPECT_EQ(groups, c.groups);
    }
    // Read through the procedures, nothing is kept in cells: any count is taken.
    DataInfo host = d;
    host.cellMode = 0, host.seriesCount = 32767, host.groupCount = 32767;
    EXPECT_EQ(SetGraphDataInfo(g, &host), 0);
    DataInfo kept{};
    GetGraphDataInfo(g, &kept);
    EXPECT_EQ(kept.seriesCount, 32767);
    SetErrorCallBack(nullptr);
    FreeGraphPtr(g);
}

TEST_F(Engine, DataLoadedAtAnotherPlaceMovesToTheStandardCells) {
    Graph *g = AllocGraphPtr();
    Storage *s = GetGraphStorage(g);
    s->info.cellMode = 1;
    int16_t page = AddPage2Storage(s);
    for (int16_t r = 0; r < 2; ++r) {
        AssignString(page, int16_t(4 + r), 3, r ? "b" : "a", 0, 0);
        for (int16_t c = 0; c < 2; ++c) AssignReal(page, int16_t(4 + r), int16_t(4 + c), r * 10 + c, 0, 0);
    }
    AssignString(page, 3, 4, "q1", 0, 0);
    int16_t fr = 4, fc = 4, lr = 5, lc = 5;
    SetDataRange(g, &fr, &fc, &lr, &lc);
    AccNewDataLook(g);
    SetDataRange(g, &fr, &fc, &lr, &lc);
    // Locations as a file of another layout gives them: labels in column 3 and row 3.
    for (int k = 0; k < 9; ++k) {
        int16_t r = k == 7 ? 4 : k == 8 ? 3 : int16_t(1 + k), c = k == 7 ? 3 : k == 8 ? 4 : 20;
        DLSetPlacePos(g, int16_t(k), r, c);
    }
    EXPECT_EQ(CorrectDataLocation(g), 0);
    page = GetGraphPage(g);
    EXPECT_EQ(text(page, 36, 3), "0");
    EXPECT_EQ(text(page, 37, 4), "11");
    EXPECT_EQ(text(page, 36, 2), "a");
    EXPECT_EQ(text(page, 37, 2), "b");
    EXPECT_EQ(text(page, 35, 3), "q1");
    EXPECT_EQ(GoodDLObj(g), 1);
    EXPECT_EQ(CorrectDataLocation(g), 0);
    EXPECT_EQ(text(page, 37, 4), "11");
    FreeGraphPtr(g);
}

TEST_F(Engine, AMillionCellsPageThroughTheFileWithinTheCache) {
    int16_t p = NewPage(nullptr);
    constexpr int16_t N = 1000;
    auto value = [](int r, int c) { return r * 1000.0 + c + 0.25; };
    for (int16_t r0 = 0; r0 < N; r0 += 16)  // block by block, as a loader fills a sheet
        for (int16_t c = 0; c < N; ++c)
            for (int16_t r = r0; r < r0 + 16 && r < N; ++r) ASSERT_EQ(AssignReal(p, r, c, value(r, c), 0, 0), 1);
    VDMStats written;
    VDM_GetStats(&written);
    EXPECT_EQ(written.chunks, 63 * 63);
    EXPECT_GE(written.fileBytes, int64_t(62 * 63) * 3072);
    int32_t handles0, ptrs0, handles1, ptrs1;
    GetLiveBlockCounts(&handles0, &ptrs0);
    size_t mismatches = 0;
    for (int16_t r = 0; r < N; ++r)
        for (int16_t c = 0; c < N; ++c) {
            CellRecord cell;
            GetCellRecord(p, r, c, &cell);
            if (cell.kind != CELL_REAL || cell.data.r != value(r, c)) ++mismatches;
        }
    EXPECT_EQ(mismatches, 0u);
    GetLiveBlockCounts(&handles1, &ptrs1);
    VDMStats read;
    VDM_GetStats(&read);
    // Reading a million cells allocates nothing: the cells stay in the file and four buffers.
    EXPECT_EQ(handles1, handles0);
    EXPECT_EQ(ptrs1, ptrs0);
    EXPECT_EQ(read.cacheBytes, written.cacheBytes);
    EXPECT_LE(read.residentBuffers, 4);
    EXPECT_GT(read.pageIns, written.pageIns);
    DisposePage(p);
}

namespace {
// A 3 x 4 bars graph in cells: value of series s, group g is 10 s + g.
void fillBars(Graph *g, int16_t series, int16_t groups) {
    hbwtest::fillCells(g, series, groups, [](int16_t s, int16_t gr) { return 10.0 * s + gr; });
    for (int16_t s = 0; s < series; ++s) SetGraphSeriesLabel(g, s, ("s" + std::to_string(s)).c_str());
    for (int16_t gr = 0; gr < groups; ++gr) SetGraphGroupsLabel(g, gr, ("g" + std::to_string(gr)).c_str());
}
Graph *barsGraph(int16_t series = 3, int16_t groups = 4) {
    Graph *g = AllocGraphPtr();
    fillBars(g, series, groups);
    return g;
}
double valueAt(Access &a, int16_t s, int16_t gr) {
    double v = -1;
    EXPECT_EQ(AccSetCurNode(&a, s, gr), 0);
    EXPECT_EQ(AccQDItemAsReal(&a, &v, 0), 0);
    return v;
}
}  // namespace

TEST_F(Engine, AccessorHidesReversesAndTransposes) {
    Graph *g = barsGraph();
    Access a;
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    EXPECT_EQ(a.seriesStride, 1);
    EXPECT_EQ(a.groupStride, 1);
    EXPECT_EQ(valueAt(a, 1, 2), 12.0);
    EXPECT_EQ(a.curRow, 37);
    EXPECT_EQ(a.curCol, 5);
    EXPECT_EQ(AccSetCurGroups(&a, 4), ACC_BADGROUP);
    EXPECT_EQ(AccSetCurSeries(&a, 3), ACC_BADSERIES);
    AccUnBindGraph(g, &a);

    GetGraphSeriesLook(g, 1)->hidden = 1;
    int16_t yes = 1;
    SetDataLookSwitches(g, 0, yes, 0, 0);
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    EXPECT_EQ(AccSeriesCount(&a), 2);
    EXPECT_EQ(AccSeriesCountAbs(&a), 3);
    EXPECT_EQ(AccSeriesCon2Abs(&a, 1), 2);
    EXPECT_EQ(valueAt(a, 1, 0), 0.0);  // absolute series 2, reversed: the first row, origin + (3 - 2 - 1)
    EXPECT_EQ(a.curAbsSeries, 2);
    EXPECT_EQ(a.curRow, 36);
    AccUnBindGraph(g, &a);

    GetGraphSeriesLook(g, 1)->hidden = 0;
    SetDataLookSwitches(g, 1, 0, 1, 0);  // series in columns, groups reversed
    SetGroupHidden(g, 0, 0);
    int16_t fr = 36, fc = 3, lr = 39, lc = 5;  // 4 rows of groups by 3 columns of series
    SetDataRange(g, &fr, &fc, &lr, &lc);
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    EXPECT_EQ(AccSeriesCount(&a), 3);
    EXPECT_EQ(AccGroupsCount(&a), 4);
    AccSetCurNode(&a, 2, 0);
    EXPECT_EQ(a.curCol, 5);
    EXPECT_EQ(a.curRow, 39);
    AccUnBindGraph(g, &a);

    // Two of six groups hidden: the range written back keeps all six.
    SetDataLookSwitches(g, 0, 0, 0, 0);
    fr = 36, fc = 3, lr = 38, lc = 8;
    SetDataRange(g, &fr, &fc, &lr, &lc);
    SetGroupHidden(g, 1, 1);
    SetGroupHidden(g, 4, 1);
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    EXPECT_EQ(AccGroupsCount(&a), 4);
    AccUnBindGraph(g, &a);
    GetDataRange(g, &fr, &fc, &lr, &lc);
    EXPECT_EQ(lc, 8);
    FreeGraphPtr(g);
}

TEST_F(Engine, AccessorSlotsFollowTheGraphTypeAndDataFormat) {
    Graph *g = barsGraph(3, 8);
    SetGraphType(g, GetGraphTypeIndexFromName("Scatter"), "Scatter");
    struct Case {
        int16_t format, slotsInRows, series, groups, seriesStride, groupStride, perItem;
    } cases[] = {{1, 0, 3, 4, 1, 2, 2}, {0, 0, 3, 8, 1, 2, 2}, {1, 1, 1, 8, 2, 1, 2}};
    for (const Case &c : cases) {
        SetDataFormatID(g, c.format);
        SetDataLookSwitches(g, 0, 0, 0, c.slotsInRows);
        int16_t fr = 36, fc = 3, lr = 38, lc = 10;
        SetDataRange(g, &fr, &fc, &lr, &lc);
        Access a;
        ASSERT_EQ(AccBindGraph(g, &a), 0);
        EXPECT_EQ(AccSeriesCount(&a), c.series) << c.format << "/" << c.slotsInRows;
        EXPECT_EQ(AccGroupsCount(&a), c.groups) << c.format << "/" << c.slotsInRows;
        EXPECT_EQ(a.seriesStride, c.seriesStride);
        EXPECT_EQ(a.groupStride, c.groupStride);
        EXPECT_EQ(a.valuesPerItem, c.perItem);
        AccUnBindGraph(g, &a);
        // The range written back holds what was read: binding again (every drawing does) finds the same
        // data, also where the type reads more values an item than the data format names.
        int16_t r0, c0, r1, c1;
        GetDataRange(g, &r0, &c0, &r1, &c1);
        EXPECT_LE(r1, lr) << c.format << "/" << c.slotsInRows;
        EXPECT_LE(c1, lc) << c.format << "/" << c.slotsInRows;
        ASSERT_EQ(AccBindGraph(g, &a), 0);
        EXPECT_EQ(AccSeriesCount(&a), c.series) << c.format << "/" << c.slotsInRows;
        EXPECT_EQ(AccGroupsCount(&a), c.groups) << c.format << "/" << c.slotsInRows;
        AccUnBindGraph(g, &a);
    }
    SetGraphType(g, 18, "Bars");
    SetDataFormatID(g, 0);
    EXPECT_EQ(GetDataPointFormat(g, 0), 2);
    EXPECT_EQ(GetDataPointFormat(g, 1), 0);
    SetDataFormatID(g, 1);
    EXPECT_EQ(GetDataPointFormat(g, 1), 1);
    FreeGraphPtr(g);
}

namespace {
int16_t hostLabel(int16_t g, int16_t s, char *b, int16_t n, intptr_t user) {
    auto *calls = reinterpret_cast<std::vector<std::pair<int16_t, int16_t>> *>(user);
    calls->push_back({g, s});
    std::snprintf(b, size_t(n), "L%d.%d", g, s);
    return 1;
}
int16_t hostValue(int16_t s, int16_t g, double *v, intptr_t) {
    *v = g == 1 && s == 0 ? 0.0 : 1.0 + s;
    return 1;
}
}  // namespace

TEST_F(Engine, AccessorInHostModeAndTheDataStatus) {
    std::vector<std::pair<int16_t, int16_t>> calls;
    Graph *g = AllocGraphPtr();
    DataInfo d{};
    d.labelProc = hostLabel;
    d.valueProc = hostValue;
    d.seriesCount = 2;
    d.groupCount = 3;
    d.user = reinterpret_cast<intptr_t>(&calls);
    SetGraphDataInfo(g, &d);
    Access a;
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    AccSetCurNode(&a, 1, 2);
    char buf[HBW_LABELSIZE];
    EXPECT_EQ(AccSeriesItemAsString(&a, buf), 0);
    EXPECT_EQ(calls.back(), std::make_pair(int16_t(-1), int16_t(1)));
    AccGroupsItemAsString(&a, buf);
    EXPECT_EQ(calls.back(), std::make_pair(int16_t(2), int16_t(-1)));
    EXPECT_EQ(AccSummaryItemAsString(&a, buf, 9), ACC_NOITEM);
    EXPECT_EQ(AccSetQDItemAsReal(&a, 1.0, 0), ACC_NEEDSCELLS);
    AccUnBindGraph(g, &a);
    EXPECT_EQ(AccGraphDataStatus(g), 0);
    int16_t on = 1;
    EXPECT_EQ(SetBarAttr(g, -3, -3, 9999, 58, &on), 1);  // logarithmic Y1 with a value of 0
    EXPECT_EQ(AccGraphDataStatus(g), ACC_LOGZERO);
    FreeGraphPtr(g);

    // Two Y axes want two series; an area chart two groups.
    // Bars on two Y axes are refused over one series and taken on a chart without data yet, whose
    // single series then gives the status when it is bound.
    Graph *one = barsGraph(1, 4);
    EXPECT_EQ(SetGraphPresetType(one, 2, 1), HBW_DUALY);
    EXPECT_EQ(IsDualYAxes(one), 0);
    FreeGraphPtr(one);
    one = AllocGraphPtr();
    ASSERT_EQ(SetGraphPresetType(one, 2, 1), 1);
    fillBars(one, 1, 4);
    Access b;
    EXPECT_EQ(AccBindGraph(one, &b), HBW_DUALY);
    AccUnBindGraph(one, &b);
    EXPECT_EQ(AccGraphDataStatus(one), HBW_DUALY);
    FreeGraphPtr(one);
    Graph *two = barsGraph(2, 4);
    SetGraphPresetType(two, 2, 1);
    GetGraphSeriesLook(two, 1)->hidden = 1;
    EXPECT_EQ(AccGraphDataStatus(two), ACC_ONESERIES);
    FreeGraphPtr(two);
    Graph *area = barsGraph(2, 1);
    SetGraphType(area, 17, "Area");
    EXPECT_EQ(AccGraphDataStatus(area), ACC_ONEGROUP);
    FreeGraphPtr(area);
}

TEST_F(Engine, DualYAssignmentKeepsTheHostsChoice) {
    Graph *g = barsGraph(5, 2);
    SetGraphPresetType(g, 2, 1);
    Access a;
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    AccUnBindGraph(g, &a);
    const int16_t want[5] = {0, 0, 1, 1, 1};
    for (int16_t s = 0; s < 5; ++s) EXPECT_EQ(GetGraphSeriesLook(g, s)->onY2, want[s]);
    for (int16_t s = 0; s < 5; ++s) GetGraphSeriesLook(g, s)->onY2 = s == 3;
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    AccUnBindGraph(g, &a);
    for (int16_t s = 0; s < 5; ++s) EXPECT_EQ(GetGraphSeriesLook(g, s)->onY2, s == 3 ? 1 : 0);
    FreeGraphPtr(g);
}

TEST_F(Engine, CumulativeWalksAndSums) {
    Graph *g = barsGraph(3, 1);
    Access a;
    AccBindGraph(g, &a);
    // Values 0, 10, 20 in group 0; a table overrides them.
    const double table[3] = {1, 2, 1};
    StdcWalk w;
    StdcInit(&a, &w, 1, 0, 0, 3, 0, 0, 0, 0, table);
    double out[3];
    for (double &o : out) StdcGetNext(&a, &w, &o, table);
    EXPECT_DOUBLE_EQ(out[0], 0.25);
    EXPECT_DOUBLE_EQ(out[1], 0.75);
    EXPECT_DOUBLE_EQ(out[2], 1.0);
    EXPECT_EQ(StdcGetTotal(&w), 4.0);
    const double signs[3] = {3, -2, 5};
    StdcInit(&a, &w, 0, 0, 0, 3, 0, 0, 0, 100, signs);
    EXPECT_DOUBLE_EQ(w.scale, 12.5);
    for (double &o : out) StdcGetNext(&a, &w, &o, signs);
    EXPECT_DOUBLE_EQ(out[0], 37.5);
    EXPECT_DOUBLE_EQ(out[1], 0.0);
    EXPECT_DOUBLE_EQ(out[2], 62.5);
    const double zeros[3] = {0, 0, 0};
    StdcInit(&a, &w, 1, 0, 0, 3, 0, 0, 5, 9, zeros);
    EXPECT_EQ(w.scale, 1.0);
    EXPECT_EQ(w.sumScale, 0.0);
    EXPECT_EQ(StdcGetCurrentPos(&w, 1), 5.0);
    StdcGetNext(&a, &w, &out[0], zeros);
    EXPECT_EQ(out[0], 0.0);  // an empty group has nothing to place
    StdcInit(&a, &w, 1, 0, 0, 3, 0, 0, 0, 0, nullptr);  // through the accessor
    EXPECT_EQ(StdcGetTotal(&w), 30.0);
    double sums[1];
    EXPECT_EQ(GetSums(&a, 1, sums, nullptr), 30.0);
    const double negative[3] = {-1, -1, -1};
    GetSums(&a, 1, sums, negative);
    EXPECT_EQ(sums[0], 0.0);
    AccUnBindGraph(g, &a);
    int16_t l = 0, t = 0, r = 100, b = 50;
    InsetBoxByFraction(&l, &t, &r, &b, 0.1);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(t, 5);
    EXPECT_EQ(r, 90);
    EXPECT_EQ(b, 45);
    FreeGraphPtr(g);
}

TEST_F(Engine, LookTablesGrowWithTheDataAndTrimForFiles) {
    Graph *g = barsGraph(3, 4);
    BindColors(g, 2);
    GetGraphRiserColor(g, 0)->color.red = 111;
    Access a;
    AccBindGraph(g, &a);
    EXPECT_EQ(PerformBind(g, &a), 0);
    EXPECT_EQ(GetGraphRiserColor(g, 2)->color.red, 111);  // entry 2 copies entry 0
    EXPECT_EQ(GetGraphTableCount(g, 1), 6);               // two borders per series
    EXPECT_EQ(GetGraphTableCount(g, 3), 5);               // one marker more than groups
    AccUnBindGraph(g, &a);
    EXPECT_EQ(CheckGraphTrans(18, 35), 0);
    EXPECT_EQ(CheckGraphTrans(18, 38), 1);
    EXPECT_EQ(CheckGraphTrans(49, 18), 1);
    int32_t bits;
    EXPECT_EQ(AccGraphInfoBits(18, &bits), 0);
    EXPECT_EQ(bits, 0x1F);
    EXPECT_EQ(AccGraphInfoBits(49, &bits), HBW_BADTYPEINDEX);
    FreeGraphPtr(g);

    Graph *big = barsGraph(80, 2);
    AccBindGraph(big, &a);
    PerformBind(big, &a);
    AccUnBindGraph(big, &a);
    EXPECT_EQ(TrimVARARRAYS(big), 0);
    EXPECT_EQ(GetGraphTableCount(big, 0), 64);
    EXPECT_EQ(GetGraphTableCount(big, 1), 128);
    EXPECT_EQ(GetGraphTableCount(big, 2), 64);
    EXPECT_EQ(GetGraphTableCount(big, 3), 1);
    FreeGraphPtr(big);

    // Colours by group: every series keeps its own settings all the same.
    Graph *ten = barsGraph(10, 4);
    int16_t off = 0;
    SetBarAttr(ten, -3, -3, 9999, 12, &off);
    AccBindGraph(ten, &a);
    AccUnBindGraph(ten, &a);
    TrimVARARRAYS(ten);
    EXPECT_EQ(GetGraphTableCount(ten, 5), 10);
    FreeGraphPtr(ten);
}
