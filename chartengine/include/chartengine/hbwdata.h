/* The data model of the chart engine: the cell store with its pages and format runs, the host's
 * data record and the cell setters, the data accessor that every drawer reads through, cumulative
 * walks, the binding of per-series looks to the data, number and date formatting, data limits and
 * axis ranges, and scale labels. */
#ifndef CHARTENGINE_HBWDATA_H
#define CHARTENGINE_HBWDATA_H

#include "chartengine/hbwcore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- cells ---- */
enum { CELL_EMPTY = 0, CELL_LONG = 1, CELL_REAL = 2, CELL_STRING = 3, CELL_COLDATA = 5, CELL_FORMULA = 6 };

/* One cell as callers copy it in and out. A string or formula text is owned by the stored cell. */
typedef struct CellRecord {
    uint8_t kind;
    uint8_t format;     /* 255: the graph's format runs give it */
    uint8_t align;      /* 0 left, 1 centre, 2 right, 3 general; 255: the alignment runs give it */
    uint8_t spare;
    union {
        int32_t l;
        double r;
        char *s;
        int16_t colData;
    } data;
} CellRecord;

typedef int16_t (*CellProc)(int16_t row, int16_t col, CellRecord *cell);

/* A rectangle of cells with one format or alignment value; newest run wins. */
typedef struct FormatRun {
    struct FormatRun *next;  /* the list's link */
    int16_t value;
    int32_t firstCol, firstRow, lastCol, lastRow;
} FormatRun;

/* ---- the host's data record ---- */
typedef int16_t (*HBWValueProc)(int16_t series, int16_t group, double *value, intptr_t user);
typedef int16_t (*HBWLabelProc)(int16_t group, int16_t series, char *buffer, int16_t size, intptr_t user);
typedef int16_t (*HBWStringProc)(int16_t code, char *buffer, int16_t size, intptr_t user);
typedef int16_t (*HBWFormatProc)(double value, char *buffer, int16_t size, int16_t format, int16_t object,
                                 int16_t row, int16_t col, intptr_t user);
typedef int16_t (*HBWPageProc)(int16_t page, intptr_t user);
typedef int16_t (*HBWRawLimitsProc)(int16_t axis, double *low, double *high, intptr_t user);
typedef int16_t (*HBWPictureProc)(intptr_t user, const char *name, void **metafile, int16_t *placeable,
                                  Rect *bounds);
typedef int16_t (*HBWMDLabelProc)(const int16_t *path, int16_t level, char *buffer, int16_t size, intptr_t user);
typedef int16_t (*HBWMDInfoProc)(int16_t group, void *record, intptr_t user);
/* The record the multidimensional info procedure fills for one group: level 0 is the group itself
 * (its text at byte 4), levels 1 .. levelCount - 1 the outer levels it belongs to, innermost first;
 * a level's member number tells one member from the next (a header spans the groups that share it). */
typedef struct HBWMDLevel {
    char text[256];
    int16_t member;
} HBWMDLevel;
typedef struct HBWMDDescription {
    int16_t levelCount;
    int16_t reserved;
    HBWMDLevel levels[32];
} HBWMDDescription;

#define HBW_MAXLEVELS 32
#define HBW_LABELSIZE 256

typedef struct DataInfo {
    HBWValueProc valueProc;
    HBWLabelProc labelProc;
    HBWStringProc stringProc;
    HBWFormatProc formatProc;
    HBWPageProc pageProc;
    HBWRawLimitsProc rawLimitsProc;
    HBWPictureProc pictureProc;
    int16_t pageCount;
    int16_t groupCount;
    int16_t seriesCount;
    intptr_t user;
    int16_t cellMode;       /* > 0: pulled into cells; <= 0: read through the procedures */
    int16_t levelCount;     /* multidimensional group levels, 0..32 */
    int16_t *memberCounts;  /* 32 words each, or null */
    int16_t *firstMembers;
    int16_t *shownCounts;
    HBWMDLabelProc mdLabelProc;
    int16_t storedWord;
    HBWMDInfoProc mdInfoProc;
} DataInfo;

/* The data storage of a Graph: its page numbers (the first is its main data page) and its data record. */
typedef struct Storage {
    int16_t pageCount;
    int16_t capacity;
    int16_t *pages;
    DataInfo info;
    int16_t ownTables;      /* bit k: the engine made table k (0 members, 1 first, 2 shown) and frees it */
} Storage;

/* ---- the data accessor ---- */
typedef struct { int16_t entry, row, col; } AccLocator;
typedef struct Access Access;
typedef int16_t (*AccConvProc)(Access *access, int16_t index);

struct Access {
    int16_t nErrorClass, nErrorID;
    int16_t originRow, originCol;
    int16_t curEntry, curRow, curCol;
    int16_t curAbsSeries, curAbsGroup;
    AccLocator summary[9];
    int16_t seriesStride, groupStride;
    int16_t entryCount;
    int16_t seriesCount, seriesCountAbs;
    AccLocator seriesLabel;
    int16_t groupsCount;
    AccLocator groupLabel;
    Storage *storage;
    MEMHDL seriesLooks;     /* VARARRAY of SeriesLook */
    MEMHDL serDepLooks;     /* VARARRAY of SerDepLook */
    MEMHDL groupHidden;     /* VARARRAY of int16_t */
    int16_t valuesPerItem;
    int16_t typeIndex;
    int16_t seriesInColumns, reverseSeries, reverseGroups;
    int16_t dualY;
    int16_t slotRow[5], slotCol[5], slotPresent[5];
    int16_t markerSize;
    int16_t kind1Flag, kind3Flag;
    int16_t *seriesConv;
    AccConvProc seriesConvProc;
    int16_t groupsCountAbs;
    int16_t *groupConv;
    AccConvProc groupConvProc;
    void *formatRuns;       /* LL_List of FormatRun */
    int16_t curLevel;
    int16_t labelWidth;     /* label width limit the axis drawers leave for the data labels */
    int16_t labelCounter;   /* running label index of the nested label builder */
    int16_t layer;          /* layer (stack) read by the limit finders of layered charts */
    int16_t lastLabelSize;  /* look size and outer edge of the last nested level drawn */
    int16_t lastLabelEdge;
    int16_t boundSeriesAbs; /* the absolute counts when bound: unbinding moves the data range's end */
    int16_t boundGroupsAbs; /* by the series and groups added or deleted since */
};

/* Per-series data-look record (128 bytes, written whole to graph files). */
typedef struct SeriesLook {
    int16_t serAttr99, serAttr100, serAttr110, serAttr98, serAttr109, serAttr111;
    int16_t emphasis;
    uint8_t reserved14[4];
    int16_t seriesGraphType;
    int16_t onY2;
    int16_t firstLineWidth;
    uint8_t reserved24[2];
    int16_t serAttr246, serAttr106, serAttr105, serAttr102, serAttr107, serAttr108;
    int16_t hidden;
    int16_t serAttr68to72[5];
    int32_t serPair53[2];
    int16_t serAttr32, serAttr250, serAttr101, serAttr103;
    int16_t seriesOption457;
    int16_t pie204, pie203, pieData;
    int32_t pie195, pie194, pie193, pie208;
    uint8_t reserved90[2];
    int16_t copiedWord92;
    uint8_t firstLineStyle;
    uint8_t firstLineColor[3];
    struct { int16_t width, style, red, green, blue; } lines[3];  /* objects 269, 288, 266 */
    uint8_t tail[2];
} SeriesLook;

/* Series-dependent look: the series' line and text looks and seven words. */
typedef struct SerDepLook {
    LineInst *line;
    FontInst *font;
    int16_t serDepAttr228;
    int16_t words[4];
    int16_t serDepAttr115;
    int16_t serDepAttr96;
} SerDepLook;

/* Accessor statuses. */
enum {
    ACC_BADSERIES = 1537, ACC_BADGROUP = 1538, ACC_BADENTRY = 1539, ACC_BADTYPE = 1541, ACC_NOITEM = 1542,
    ACC_NOTSTORED = 1544, ACC_NOTHINGTODELETE = 1545, ACC_NEEDSCELLS = 1546, ACC_BADCODE = 1547,
    ACC_NOHEADER = 1548, ACC_NORANGE = 1549, ACC_NOCOMPLETE = 1550, ACC_ONESERIES = 1551, ACC_ONEGROUP = 1552,
    ACC_LOGNEGATIVE = 1553, ACC_LOGZERO = 1554, ACC_PAGEREFUSED = 1555
};

/* ---- cumulative walk ---- */
typedef struct StdcWalk {
    Access *access;
    int16_t group, cumulative, firstSeries, endSeries, curSeries;
    double current, sum, dataLow, dataHigh, posLow, posHigh, total, scale, sumScale;
} StdcWalk;

/* ---- scale labels ---- */
typedef struct ScaleLabels {
    char *pTextBlock;
    int16_t nCount;
    char **apszText;
    int16_t *anPos;
    int16_t *anTick;
    int16_t **apnMDIndex;
    int16_t *anHalfSpan;
} ScaleLabels;

/* Scale of the host's own (DetermineScale). */
typedef struct ScaleRecord {
    double min, max;
    int16_t log, fixedDivs, divs, mode;
    int16_t outDivs;
    double outMin, outMax;
} ScaleRecord;

/* Diagnostics of the cell store. */
typedef struct VDMStats {
    int32_t chunks;          /* chunks in the table */
    int32_t freeSlots;       /* file slots of released chunks, reused first */
    int32_t residentBuffers; /* cache buffers holding a chunk */
    int32_t cacheBytes;      /* memory of the cache buffers */
    int64_t fileBytes;       /* size of the temporary file */
    int64_t pageIns, pageOuts;
    int32_t pagesInUse;
    int16_t fileOpen;
} VDMStats;

/* ---- cell store ---- */
HBW_EXPORT int16_t InitVirtual(void);
HBW_EXPORT int16_t CloseVirtual(void);
HBW_EXPORT int16_t VDM_GetStats(VDMStats *stats);
HBW_EXPORT int16_t NewPage(Graph *owner);
HBW_EXPORT int16_t DisposePage(int16_t page);
HBW_EXPORT int16_t CleanPage(int16_t page);
HBW_EXPORT int16_t AddPage2Storage(Storage *storage);
HBW_EXPORT int16_t FreeStoragePages(Storage *storage);
HBW_EXPORT int16_t InitStorage(Storage *storage);
HBW_EXPORT int16_t GetVMax(int16_t page, int16_t *rows, int16_t *cols);
HBW_EXPORT int16_t ScanVMax(int16_t page, int16_t *maxRow, int16_t *maxCol);
HBW_EXPORT int16_t GetCellRecord(int16_t page, int16_t row, int16_t col, CellRecord *cell);
HBW_EXPORT int16_t PutCell(int16_t page, int16_t row, int16_t col, const CellRecord *cell);
HBW_EXPORT int16_t GetCellPtr(int16_t page, int16_t row, int16_t col, CellRecord **ptr);
HBW_EXPORT int16_t FreeCellStorage(CellRecord *cell);
HBW_EXPORT int16_t InitCell(int16_t page, int16_t row, int16_t col);
HBW_EXPORT int16_t AssignLong(int16_t page, int16_t row, int16_t col, int32_t value, uint8_t format, uint8_t align);
HBW_EXPORT int16_t AssignReal(int16_t page, int16_t row, int16_t col, double value, uint8_t format, uint8_t align);
HBW_EXPORT int16_t AssignString(int16_t page, int16_t row, int16_t col, const char *text, uint8_t format,
                                uint8_t align);
HBW_EXPORT int16_t AssignFormula(int16_t page, int16_t row, int16_t col, const char *text);
HBW_EXPORT int16_t AssignColData(int16_t page, int16_t col, int16_t value);
HBW_EXPORT int16_t CopyCell(int16_t fromPage, int16_t fromRow, int16_t fromCol, int16_t toPage, int16_t toRow,
                            int16_t toCol);
HBW_EXPORT int16_t GetCellJust(const CellRecord *cell, int16_t *align, int16_t *flag);
HBW_EXPORT int16_t DoEachCell(int16_t page, int16_t firstR, int16_t firstC, int16_t lastR, int16_t lastC,
                              CellProc proc);
HBW_EXPORT int16_t InsertRow(int16_t page, int16_t row);
HBW_EXPORT int16_t InsertCol(int16_t page, int16_t col);
HBW_EXPORT int16_t DelRow(int16_t page, int16_t row);
HBW_EXPORT int16_t DelCol(int16_t page, int16_t col);
HBW_EXPORT int16_t ExchangeRows(int16_t pageA, int16_t rowA, int16_t pageB, int16_t rowB);
HBW_EXPORT int16_t ExchangeColumns(int16_t pageA, int16_t colA, int16_t pageB, int16_t colB);
/* Display strings go into a buffer of HBW_LABELSIZE bytes. */
HBW_EXPORT int16_t GetCellAsString(const CellRecord *cell, char *buffer);
HBW_EXPORT int16_t GetCellAsFormattedString(void *formatRuns, int16_t page, int16_t row, int16_t col,
                                            char *buffer);
HBW_EXPORT int16_t VDM_FormatInitialize(void *list);
HBW_EXPORT int16_t VDM_AlignInitialize(void *list);
HBW_EXPORT int16_t VDM_FormatClear(void **list);
HBW_EXPORT int16_t VDM_AlignClear(void **list);
HBW_EXPORT int16_t VDM_FormatAdd(void *list, int16_t value, const int32_t *rect4);
HBW_EXPORT int16_t VDM_AlignAdd(void *list, int16_t value, const int32_t *rect4);
HBW_EXPORT const int32_t *VDM_FormatAppend(void *list, int16_t value, const int32_t *rect4);
HBW_EXPORT const int32_t *VDM_AlignAppend(void *list, int16_t value, const int32_t *rect4);
HBW_EXPORT int16_t GetListFormat(int32_t row, int32_t col, void *list);
HBW_EXPORT int16_t GetListAlign(int32_t row, int32_t col, void *list);
HBW_EXPORT int16_t VDM_Cell_GetCellFormat(Graph *g, int16_t row, int16_t col, int16_t *format);
HBW_EXPORT int16_t VDM_Cell_GetCellAlign(Graph *g, int16_t row, int16_t col, int16_t *align, int16_t *just);
HBW_EXPORT int16_t VDM_Cell_FormatCellAssign(Graph *g, int16_t row1, int16_t col1, int16_t row2, int16_t col2);
HBW_EXPORT int16_t VDM_Cell_AlignCellAssign(Graph *g, int16_t row1, int16_t col1, int16_t row2, int16_t col2);
HBW_EXPORT int16_t VDM_Cell_FormatCellClear(Graph *g, int16_t row1, int16_t col1, int16_t row2, int16_t col2);
HBW_EXPORT int16_t VDM_Cell_AlignCellClear(Graph *g, int16_t row1, int16_t col1, int16_t row2, int16_t col2);
HBW_EXPORT int16_t VDM_Cell_Delete_Rows(Graph *g, int16_t first, int16_t last);
HBW_EXPORT int16_t VDM_Cell_Delete_Columns(Graph *g, int16_t first, int16_t last);
/* The format and alignment run lists of a Graph (null until it is given cell data). */
HBW_EXPORT void *GetGraphFormatRuns(Graph *g);
HBW_EXPORT void *GetGraphAlignRuns(Graph *g);
HBW_EXPORT Storage *GetGraphStorage(Graph *g);

/* ---- data loading ---- */
/* The most series and groups a Graph holds in cells (cell mode above 0): its data page keeps series in rows
 * 36 to 32,766 and groups in columns 3 to 32,766. */
#define HBW_MAXCELLSERIES 32731
#define HBW_MAXCELLGROUPS 32764
/* Installs the host's data record: 1 when the value, label, string, format and page procedures are all
 * present, else 0. A record it cannot hold is refused with 10 (HBW_BADARG) and the Graph keeps the record it
 * had: a negative series or group count, or in cell mode more series or groups than the page holds; the
 * host's error procedure then hears class 10 with HBWERR_BadSeries (215) or HBWERR_BadGroup (209) and the
 * limit as its extra value (0 for a negative count). */
HBW_EXPORT int16_t SetGraphDataInfo(Graph *g, const DataInfo *info);
HBW_EXPORT int16_t GetGraphDataInfo(Graph *g, DataInfo *info);
HBW_EXPORT int16_t InitSendData(Graph *g);
HBW_EXPORT int16_t InitCB2VDM(Graph *g);
HBW_EXPORT int16_t SetGraphStrings(Graph *g);
HBW_EXPORT int16_t SetGraphLabels(Graph *g);
HBW_EXPORT int16_t SetGraphData(Graph *g);
HBW_EXPORT int16_t SetGraphTitle(Graph *g, const char *text);
HBW_EXPORT int16_t SetGraphSubTitle(Graph *g, const char *text);
HBW_EXPORT int16_t SetGraphFootNote(Graph *g, const char *text);
HBW_EXPORT int16_t SetGraphSeriesTitle(Graph *g, const char *text);
HBW_EXPORT int16_t SetGraphGroupsTitle(Graph *g, const char *text);
HBW_EXPORT int16_t SetGraphY1AxisTitle(Graph *g, const char *text);
HBW_EXPORT int16_t SetGraphY2AxisTitle(Graph *g, const char *text);
/* Getters write a display string into a buffer of HBW_LABELSIZE bytes. */
HBW_EXPORT int16_t GetGraphTitle(Graph *g, char *buffer);
HBW_EXPORT int16_t GetGraphSubTitle(Graph *g, char *buffer);
HBW_EXPORT int16_t GetGraphFootNote(Graph *g, char *buffer);
HBW_EXPORT int16_t GetGraphSeriesTitle(Graph *g, char *buffer);
HBW_EXPORT int16_t GetGraphGroupsTitle(Graph *g, char *buffer);
HBW_EXPORT int16_t GetGraphY1AxisTitle(Graph *g, char *buffer);
HBW_EXPORT int16_t GetGraphY2AxisTitle(Graph *g, char *buffer);
HBW_EXPORT int16_t SetGraphSeriesLabel(Graph *g, int16_t series, const char *text);
HBW_EXPORT int16_t SetGraphGroupsLabel(Graph *g, int16_t group, const char *text);
HBW_EXPORT int16_t GetGraphSeriesLabel(Graph *g, int16_t series, char *buffer);
HBW_EXPORT int16_t GetGraphGroupsLabel(Graph *g, int16_t group, char *buffer);
HBW_EXPORT int16_t _SetGraphRowColData(Graph *g, int16_t series, int16_t group, const double *value);
HBW_EXPORT int16_t SetGraphRowColData(Graph *g, int16_t series, int16_t group, double value);
HBW_EXPORT int16_t GetGraphRowColData(Graph *g, int16_t series, int16_t group, double *value);
HBW_EXPORT int16_t SetGraphRowColString(Graph *g, int16_t series, int16_t group, const char *text);
HBW_EXPORT int16_t GetGraphRowColString(Graph *g, int16_t series, int16_t group, char *buffer);
HBW_EXPORT int16_t GetCellType(Graph *g, int16_t series, int16_t group);
HBW_EXPORT int16_t GetDataRange(Graph *g, int16_t *firstRow, int16_t *firstCol, int16_t *lastRow, int16_t *lastCol);
HBW_EXPORT int16_t SetDataRange(Graph *g, const int16_t *firstRow, const int16_t *firstCol, const int16_t *lastRow,
                                const int16_t *lastCol);
HBW_EXPORT int16_t LocateVDMCellFromMDData(Graph *g, int16_t level, const int16_t *path, int16_t *row, int16_t *col);
HBW_EXPORT int16_t AccLocateVDMCellFromMDData(Access *a, int16_t level, const int16_t *path, int16_t *row,
                                              int16_t *col);
HBW_EXPORT int16_t SetGraphMDGroupsLabel(Graph *g, int16_t level, const int16_t *path, const char *text);
HBW_EXPORT int16_t GetGraphMDGroupsLabel(Graph *g, int16_t level, const int16_t *path, char *buffer);
HBW_EXPORT int16_t GoodDLObj(Graph *g);
HBW_EXPORT int16_t CorrectDataLocation(Graph *g);
/* Data location of a Graph by kind: 0 title, 1 subtitle, 2 footnote, 3 series title, 4 groups title,
 * 5 Y1 title, 6 Y2 title, 7 series labels, 8 group labels (the named pairs DLGetTitlePos ... of
 * hbwfiles.h give one place each). */
HBW_EXPORT int16_t DLGetPlacePos(Graph *g, int16_t kind, int16_t *row, int16_t *col);
HBW_EXPORT int16_t DLSetPlacePos(Graph *g, int16_t kind, int16_t row, int16_t col);
HBW_EXPORT int16_t GetDataLookSwitches(Graph *g, int16_t *seriesInColumns, int16_t *reverseSeries,
                                       int16_t *reverseGroups, int16_t *slotsInRows);
HBW_EXPORT int16_t SetDataLookSwitches(Graph *g, int16_t seriesInColumns, int16_t reverseSeries,
                                       int16_t reverseGroups, int16_t slotsInRows);
HBW_EXPORT int16_t SetDataFormatID(Graph *g, int16_t id);

/* ---- the data accessor ---- */
HBW_EXPORT int16_t AccBindPath(int16_t typeIndex, void *look, void *dataLook, Access *a, Storage *s);
HBW_EXPORT int16_t AccUnBindPath(void *look, void *dataLook, Access *a, Storage *s);
/* The same for a Graph's own look, data look and storage. */
HBW_EXPORT int16_t AccBindGraph(Graph *g, Access *a);
HBW_EXPORT int16_t AccUnBindGraph(Graph *g, Access *a);
HBW_EXPORT int16_t AccInitStorage(Storage *s);
HBW_EXPORT int16_t AccFreeStorage(Storage *s);
HBW_EXPORT int16_t AccInitDataLook(void *dataLook);
/* A data look read from an older file keeps its data range only in its range list: the first range
 * becomes the data range. 10 when the list is empty. */
HBW_EXPORT int16_t DemoteDataRange(void *dataLook);
HBW_EXPORT int16_t AccNewDataLook(Graph *g);
HBW_EXPORT int16_t AccFreeDataLook(void *dataLook);
HBW_EXPORT int16_t AccSetCurSeries(Access *a, int16_t s);
HBW_EXPORT int16_t AccSetCurGroups(Access *a, int16_t g);
HBW_EXPORT int16_t AccSetCurNode(Access *a, int16_t s, int16_t g);
HBW_EXPORT int16_t AccSeriesCount(Access *a);
HBW_EXPORT int16_t AccSeriesCountAbs(Access *a);
HBW_EXPORT int16_t AccGroupsCount(Access *a);
HBW_EXPORT int16_t AccSeriesCon2Abs(Access *a, int16_t s);
HBW_EXPORT int16_t AccGroupsCon2Abs(Access *a, int16_t g);
HBW_EXPORT int16_t Con2AbsWithArray(Access *a, int16_t s);
HBW_EXPORT int16_t Con2AbsNull(Access *a, int16_t s);
HBW_EXPORT int16_t GroupCon2AbsNull(Access *a, int16_t g);
HBW_EXPORT int16_t GroupCon2AbsWithArray(Access *a, int16_t g);
HBW_EXPORT int16_t AccSetCurEntry(Access *a, int16_t e);
HBW_EXPORT int16_t AccAddEntry(Access *a);
HBW_EXPORT int16_t AccEntryCount(Access *a);
HBW_EXPORT int16_t AccSetCurPage(Access *a, int16_t p);
HBW_EXPORT int16_t AccQDItemAsReal(Access *a, double *value, int16_t slot);
HBW_EXPORT int16_t AccQDItemAsString(Access *a, char *buffer, int16_t slot);
HBW_EXPORT int16_t AccQDItemAsAvailable(Access *a, int16_t *flag, int16_t slot);
HBW_EXPORT int16_t AccQDItemAsNumAxis(Access *a, int16_t *axis, int16_t slot);
HBW_EXPORT int16_t AccSetQDItemAsReal(Access *a, double value, int16_t slot);
HBW_EXPORT int16_t AccClearNode(Access *a);
HBW_EXPORT int16_t AccSeriesItemAsString(Access *a, char *buffer);
HBW_EXPORT int16_t AccGroupsItemAsString(Access *a, char *buffer);
HBW_EXPORT int16_t AccSetSeriesItemAsString(Access *a, const char *text);
HBW_EXPORT int16_t AccSetGroupsItemAsString(Access *a, const char *text);
HBW_EXPORT int16_t AccSummaryItemAsString(Access *a, char *buffer, int16_t code);
HBW_EXPORT int16_t AccQDItemAsJust(Access *a, int16_t slot);
HBW_EXPORT int16_t AccSeriesItemAsJust(Access *a);
HBW_EXPORT int16_t AccGroupsItemAsJust(Access *a);
HBW_EXPORT int16_t AccSummaryItemAsJust(Access *a, int16_t code);
HBW_EXPORT int16_t AccSummaryItemAsInt(Access *a, int16_t *value, int16_t code);
HBW_EXPORT int16_t AccSeriesItemAsInt(Access *a, int16_t *value, int16_t code);
HBW_EXPORT int16_t AccGroupsItemAsInt(Access *a, int16_t *value, int16_t code);
HBW_EXPORT int16_t AccAddSeries(Access *a);
HBW_EXPORT int16_t AccAddGroups(Access *a);
HBW_EXPORT int16_t AccDeleteSeries(Access *a);
HBW_EXPORT int16_t AccDeleteGroups(Access *a);
HBW_EXPORT int16_t AccHasMDData(Access *a);
HBW_EXPORT int16_t AccGetMDLevelCount(Access *a);
HBW_EXPORT int16_t AccSetMDLevel(Access *a, int16_t level);
HBW_EXPORT int16_t AccGetMDLevel(Access *a);
HBW_EXPORT int16_t AccMDLevelDim(Access *a, int16_t level);
HBW_EXPORT int16_t AccMDLevelSize(Access *a);
HBW_EXPORT int32_t SumDims(Access *a, int16_t from, int16_t to);
HBW_EXPORT int32_t AccMDLevelLabelCount(Access *a);
HBW_EXPORT int32_t AccMDFirstLabel(Access *a);
HBW_EXPORT int32_t AccMDShownLabelCount(Access *a);
HBW_EXPORT int16_t AccMDPathLabel(Access *a, const int16_t *path, char *buffer);
HBW_EXPORT int16_t AccMDGroupsItemAsString(Access *a, char *buffer);
HBW_EXPORT int16_t AccTalvexMDInfo(Access *a, void *record);
HBW_EXPORT int16_t AccTalvexMDBaseGroupsItemAsString(Access *a, char *buffer);
HBW_EXPORT int16_t GetSGCount(Graph *g, int16_t absolute, int16_t *series, int16_t *groups);
HBW_EXPORT int16_t SGCheck(int16_t object, int16_t *bySeries, int16_t *byGroup);
HBW_EXPORT int16_t GetSeriesHeaderPos(Graph *g, int16_t series, int16_t *row, int16_t *col);
HBW_EXPORT int16_t GetGroupHeaderPos(Graph *g, int16_t group, int16_t *row, int16_t *col);
HBW_EXPORT int16_t GetSeriesHeaderString(Graph *g, int16_t series, char *buffer);
HBW_EXPORT int16_t GetGroupHeaderString(Graph *g, int16_t group, char *buffer);
HBW_EXPORT int16_t AccGraphDataStatus(Graph *g);
HBW_EXPORT int16_t RawLimitsValid(Graph *g, Access *a);
HBW_EXPORT int16_t GetRawLimits(Graph *g, int16_t code, double *low, double *high);

/* ---- cumulative walks ---- */
HBW_EXPORT int16_t StdcInit(Access *a, StdcWalk *w, int16_t cumulative, int16_t group, int16_t firstSeries,
                            int16_t endSeries, double dataLow, double dataHigh, double posLow, double posHigh,
                            const double *values);
HBW_EXPORT int16_t StdcReset(StdcWalk *w);
HBW_EXPORT int16_t StdcGetNext(Access *a, StdcWalk *w, double *out, const double *values);
HBW_EXPORT int16_t StdcGetNextInput(Access *a, StdcWalk *w, double *out, const double *values);
HBW_EXPORT int16_t StdcSkip(Access *a, StdcWalk *w, int16_t count, const double *values);
HBW_EXPORT double StdcGetTotal(StdcWalk *w);
HBW_EXPORT double StdcGetCurrent(StdcWalk *w);
HBW_EXPORT double StdcGetCurrentPos(StdcWalk *w, int16_t cumulative);
HBW_EXPORT double GetSums(Access *a, int16_t groupCount, double *sums, const double *values);
HBW_EXPORT double GetSumSeries(Access *a, int16_t firstGroup, int16_t lastGroup, int16_t series,
                               const double *values);
HBW_EXPORT void InsetBoxByFraction(int16_t *left, int16_t *top, int16_t *right, int16_t *bottom, double fraction);

/* ---- binding looks to data ---- */
HBW_EXPORT int16_t BindColors(Graph *g, int16_t n);
HBW_EXPORT int16_t BindBorders(Graph *g, int16_t n);
HBW_EXPORT int16_t BindShapes(Graph *g, int16_t n);
HBW_EXPORT int16_t BindMarkerSymbols(Graph *g, int16_t n);
HBW_EXPORT int16_t BindSerDepLook(void *look, int16_t n);
HBW_EXPORT int16_t TrimSerDepLook(void *look, int16_t n);
HBW_EXPORT int16_t PerformBind(Graph *g, Access *a);
HBW_EXPORT int16_t CreateRisers(Graph *g, int16_t n);
HBW_EXPORT int16_t TrimVARARRAYS(Graph *g);
HBW_EXPORT int16_t TrimDLObjSerDepLook(void *dataLook, int16_t n);
HBW_EXPORT int16_t TrimBorders(void *look, int16_t n);
HBW_EXPORT int16_t TrimRiserShapes(void *look, int16_t n);
HBW_EXPORT int16_t TrimMarkerSymbols(void *look, int16_t n);
HBW_EXPORT int16_t AccGraphInfoBits(int16_t typeIndex, int32_t *bits);
HBW_EXPORT int16_t CheckGraphTrans(int16_t typeA, int16_t typeB);
HBW_EXPORT int16_t GetNbDataPointFormat(Graph *g);
HBW_EXPORT int16_t GetDataPointFormat(Graph *g, int16_t slot);
HBW_EXPORT int16_t AssignDualY(int16_t n, void *dataLook);
HBW_EXPORT int16_t CheckDualYStatus(Graph *g);
/* Entry counts of the per-series tables: 0 riser colours, 1 series borders, 2 riser shapes, 3 marker
 * symbols, 4 series-dependent looks, 5 per-series data looks, 6 group flags, 7 level fonts, 8 curve records. */
HBW_EXPORT int32_t GetGraphTableCount(Graph *g, int16_t table);
HBW_EXPORT SeriesLook *GetGraphSeriesLook(Graph *g, int16_t series);
HBW_EXPORT AreaInst *GetGraphRiserColor(Graph *g, int16_t index);
HBW_EXPORT int16_t SetGroupHidden(Graph *g, int16_t group, int16_t hidden);

/* ---- number and date formatting ---- */
HBW_EXPORT int16_t ReadInternationalFormats(void);
HBW_EXPORT int16_t InitInternationalStrings(void);
HBW_EXPORT int16_t FreeInternationalFormatStrings(void);
HBW_EXPORT int16_t UpdatesInternationalFormats(void);
HBW_EXPORT int16_t StdFormat(double value, uint16_t format, char *buffer);
HBW_EXPORT int16_t GetSFTableSize(void);
HBW_EXPORT int16_t GetSFTableEntry(int16_t index, char *buffer);
HBW_EXPORT int16_t FormatDateTime(double date, int16_t index, char *buffer);
HBW_EXPORT double PackDate(int16_t day, int16_t month, int16_t year, int16_t a, int16_t b, int16_t c);
HBW_EXPORT int16_t DatesLoadResources(void *module, int32_t firstId1, int32_t firstId2, int32_t firstId3,
                                      int32_t firstId4);
HBW_EXPORT int16_t FreeDateStrings(void);
HBW_EXPORT int16_t SetUserDefineFmt(const char *text);
HBW_EXPORT int16_t GetUserDefineFmt(char *buffer);
/* The date names as the host's string table would give them: 12, 12, 7 and 7 texts in that order. */
HBW_EXPORT int16_t DatesSetNames(const char *const *names38);
/* Whether a host number-format procedure has been recorded for the process. */
HBW_EXPORT int16_t HasHostFormatProc(void);

/* ---- data limits and axis ranges ---- */
HBW_EXPORT int16_t FindLimits(Graph *g, Access *a);
HBW_EXPORT int16_t DestroyLimits(Graph *g, Access *a);
HBW_EXPORT int16_t DataLimScat(Graph *g, Access *a);
HBW_EXPORT int16_t DataLimScat4D(Graph *g, Access *a);
HBW_EXPORT int16_t DataLimGantt(Graph *g, Access *a);
HBW_EXPORT int16_t DataLimAbsoluteY(Graph *g, Access *a);
HBW_EXPORT int16_t DataLimStackedY(Graph *g, Access *a, int16_t recompute);
HBW_EXPORT int16_t DataLimPercentY(Graph *g, Access *a, int16_t recompute);
HBW_EXPORT void SetBounds(double *min, double *max, int16_t zero);
HBW_EXPORT void SetRawRange(void *axis, void *request, int16_t flag);
HBW_EXPORT void SetRawRangeSplit(void *axis, void *requestA, void *requestB, int16_t flag);
HBW_EXPORT int16_t CheckRange(double min, double max, int16_t logarithmic, int16_t flag);
HBW_EXPORT int16_t InitNumAxis(void *axis, void *request, int16_t flag, int16_t doubleStep, int16_t extraDiv);
HBW_EXPORT void SetAxisPosCallBack(void *axis, void *request);
HBW_EXPORT void SetAxisPosCBCyclic(void *axis, void *request);
HBW_EXPORT int16_t DetermineScale(ScaleRecord *record);
/* The Graph's axis records (0 Y1, 1 Y2, 2 X, 3 O, 4 S, 5 Z) and scale requests (0 X, 1 Y1, 2 Y2, 3 Z). */
HBW_EXPORT void *GetGraphAxis(Graph *g, int16_t axis);
HBW_EXPORT void *GetGraphScaleRequest(Graph *g, int16_t request);
/* The scale an axis record holds (exponents on a logarithmic axis), and raw limits set by the host
 * (codes as GetRawLimits: 0 Y1, 1 Y2, 2 X, 3 Z). */
HBW_EXPORT int16_t GetAxisScale(void *axis, double *min, double *max, double *step, int16_t *divs, int16_t *odd);
HBW_EXPORT int16_t SetRawLimits(Graph *g, int16_t code, double low, double high);
/* Group table of the last FindLimits: kind 0 sums, 1 negative sums, 2 totals, 3 negative totals. */
HBW_EXPORT const double *GetGroupTable(Graph *g, int16_t kind, int16_t axis, int32_t *count);

/* ---- scale labels ---- */
HBW_EXPORT ScaleLabels *CreateScaleLabels(int16_t count);
HBW_EXPORT void DestroyScaleLabels(ScaleLabels *labels);
HBW_EXPORT ScaleLabels *BuildNumScaleLabels(Graph *g, Access *a, void *axis, double length, int16_t logarithmic,
                                            int16_t format);
HBW_EXPORT ScaleLabels *BuildOddNumScaleLabels(Access *a, void *axis, double length, int16_t logarithmic,
                                               int16_t format);
HBW_EXPORT ScaleLabels *BuildOrdScaleLabels(Access *a, int16_t fill, double length, int16_t kind);
HBW_EXPORT ScaleLabels *BuildOrdScaleLabelsExact(Access *a, int16_t fill, double length, int16_t kind, int16_t first,
                                                 int16_t endOffset, int16_t step, int16_t wrap, int16_t lines);
HBW_EXPORT ScaleLabels *BuildOrdGeneral(DrawEnvironment *e, void *axis, Access *a, double length, int16_t kind);
HBW_EXPORT ScaleLabels *BuildMDOrdScaleLabelsExact(Access *a, int16_t fill, double length, int16_t w1, int16_t w2,
                                                   int16_t w3, int16_t w4, int16_t w5, int16_t lines,
                                                   ScaleLabels *inner);
HBW_EXPORT ScaleLabels *BuildTalvexMDOrdScaleLabelsExact(Access *a, int16_t fill, double length, int16_t kind);
HBW_EXPORT ScaleLabels *BuildOrdScaleLabelsExactFromStacks(Graph *g, Access *a);
HBW_EXPORT int16_t BuildLabelMap(void *axis, uint8_t *flags, int16_t *count);

#ifdef __cplusplus
}
#endif

#endif
