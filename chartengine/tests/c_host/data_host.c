/* A host written in C hands a graph a 12 x 4 data set three ways (the data procedures pulled into
 * cells, the cell setters, the procedures read on demand) and reads every value, label, title and
 * summary back through the data accessor, comparing each with one table of what it gave. */
#include "chartengine/hbwanno.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwsfx.h"

#include <stdio.h>
#include <string.h>

#define SERIES 12
#define GROUPS 4

#include "host_check.h"

/* The table: value of series s, group g; labels and titles by code. */
static double value(int s, int g) { return (s + 1) * 100.0 + g * 2.5 - (s == 7 ? 1000.0 : 0.0); }
/* Labels count from one while indices count from zero, so series 0 is "Region 1" and series 11 is
   "Region 12". */
static void seriesLabel(int s, char *b) { sprintf(b, "Region %d", s + 1); }
static void groupLabel(int g, char *b) { sprintf(b, "Q%d", g + 1); }
/* Indexed by title code 0 to 7. Slot 5 is empty because stringProc refuses that code, and code 8
   has no slot, so it must be handled before indexing. */
static const char *const kTitles[8] = {"Sales", "by region", "source: ledger", "Regions", "Quarters", "", "Revenue", "Margin"};

/* Answers 1 with *v filled, or 0 with *v untouched when either index lies outside the table. */
static int16_t valueProc(int16_t s, int16_t g, double *v, intptr_t user) {
    (void)user;
    if (s < 0 || s >= SERIES || g < 0 || g >= GROUPS) return 0;
    *v = value(s, g);
    return 1;
}
static int16_t labelProc(int16_t g, int16_t s, char *b, int16_t size, intptr_t user) {
    char t[64];
    (void)user;
    /* An index of -1 marks the axis that is not being asked about: g -1 with s 2 gives "Region 3",
       s -1 with g 1 gives "Q2". Any other pairing, including two real indices or two -1s, answers
       0 and leaves b alone. */
    if (g == -1 && s >= 0 && s < SERIES) seriesLabel(s, t);
    else if (s == -1 && g >= 0 && g < GROUPS) groupLabel(g, t);
    else return 0;
    /* The text is built in t first so that the copy can be cut to the caller's size. */
    snprintf(b, (size_t)size, "%s", t);
    return 1;
}
static int16_t stringProc(int16_t code, char *b, int16_t size, intptr_t user) {
    (void)user;
    if (code < 0 || code > 7 || code == 5) return 0;
    snprintf(b, (size_t)size, "%s", kTitles[code]);
    return 1;
}
/* The angle brackets set this text apart from plain number formatting: 102.5 becomes "<102.5>". */
static int16_t formatProc(double v, char *b, int16_t size, int16_t f, int16_t o, int16_t r, int16_t c, intptr_t u) {
    (void)f, (void)o, (void)r, (void)c, (void)u;
    snprintf(b, (size_t)size, "<%g>", v);
    return 1;
}
static int16_t pageProc(int16_t page, intptr_t user) {
    (void)user;
    /* Page 0 is the sole page accepted, in step with the pageCount of 1 in dataInfo. */
    return page == 0;
}

static DataInfo dataInfo(int16_t cellMode) {
    DataInfo d;
    /* Zeroing first leaves any field not assigned below as 0 or NULL instead of stack garbage. */
    memset(&d, 0, sizeof d);
    d.valueProc = valueProc;
    d.labelProc = labelProc;
    d.stringProc = stringProc;
    d.formatProc = formatProc;
    d.pageProc = pageProc;
    d.pageCount = 1;
    d.seriesCount = SERIES;
    d.groupCount = GROUPS;
    d.cellMode = cellMode;
    d.user = 42;
    return d;
}

/* Reads everything back through a bound accessor and compares it with the table. */
static void readBack(Graph *g, const char *how, int cellMode) {
    Access a;
    char buf[HBW_LABELSIZE], want[64];
    int16_t st = AccBindGraph(g, &a);
    CHECK(st == 0, "%s: binding answers %d", how, st);
    CHECK(AccSeriesCount(&a) == SERIES && AccGroupsCount(&a) == GROUPS, "%s: counts %d x %d", how,
          AccSeriesCount(&a), AccGroupsCount(&a));
    for (int s = 0; s < SERIES; ++s) {
        /* The accessor reads at a current position, so the series is set here and stays put while
           the inner loop moves the group. */
        CHECK(AccSetCurSeries(&a, (int16_t)s) == 0, "%s: series %d", how, s);
        seriesLabel(s, want);
        CHECK(AccSeriesItemAsString(&a, buf) == 0 && strcmp(buf, want) == 0, "%s: series label %d is '%s'", how, s, buf);
        for (int gr = 0; gr < GROUPS; ++gr) {
            /* Starts at a number the table never holds, so a read that leaves v unwritten fails
               the comparison. */
            double v = -1;
            CHECK(AccSetCurGroups(&a, (int16_t)gr) == 0, "%s: group %d", how, gr);
            /* Exact equality is fair here because every table value is a multiple of 0.5, which a
               double holds without rounding. */
            CHECK(AccQDItemAsReal(&a, &v, 0) == 0 && v == value(s, gr), "%s: value %d,%d is %g", how, s, gr, v);
        }
    }
    for (int gr = 0; gr < GROUPS; ++gr) {
        AccSetCurGroups(&a, (int16_t)gr);
        groupLabel(gr, want);
        CHECK(AccGroupsItemAsString(&a, buf) == 0 && strcmp(buf, want) == 0, "%s: group label %d is '%s'", how, gr, buf);
    }
    /* Summaries: titles by code; in cell mode code 5 reads the groups title and code 8 the series title. */
    for (int code = 0; code <= 8; ++code) {
        /* Codes 5 and 8 are picked out before the table lookup; kTitles ends at index 7, so code 8
           must not reach it. */
        const char *expect = code == 5 ? (cellMode ? kTitles[4] : "") : code == 8 ? (cellMode ? kTitles[3] : "")
                                                                                  : kTitles[code];
        int16_t r = AccSummaryItemAsString(&a, buf, (int16_t)code);
        /* The return must agree with the text: 0 exactly when a non-empty title is expected,
           non-zero when the expected text is empty. */
        CHECK(strcmp(buf, expect) == 0 && (r == 0) == (expect[0] != 0), "%s: summary %d is '%s' (%d)", how, code, buf,
              r);
    }
    AccUnBindGraph(g, &a);
}

int main(void) {
    char buf[HBW_LABELSIZE];
    InitHBWLIB();

    /* 1. Pulled from the procedures into cells. */
    Graph *pulled = AllocGraphPtr();
    DataInfo d = dataInfo(1);
    CHECK(SetGraphDataInfo(pulled, &d) == 1, "all five procedures given");
    CHECK(InitCB2VDM(pulled) != 0, "the graph has a data page");
    readBack(pulled, "procedures into cells", 1);
    {
        int16_t fr, fc, lr, lc;
        GetDataRange(pulled, &fr, &fc, &lr, &lc);
        /* The data block starts at row 36, column 3, with both ends inclusive, so 12 series and 4
           groups end at row 47, column 6. */
        CHECK(fr == 36 && fc == 3 && lr == 36 + SERIES - 1 && lc == 3 + GROUPS - 1, "range %d,%d..%d,%d", fr, fc, lr, lc);
        CHECK(GetGraphTitle(pulled, buf) == 1 && strcmp(buf, "Sales") == 0, "title '%s'", buf);
        CHECK(GetGraphY2AxisTitle(pulled, buf) == 1 && strcmp(buf, "Margin") == 0, "Y2 title '%s'", buf);
    }

    /* 2. Given cell by cell. */
    Graph *set = AllocGraphPtr();
    DataInfo e = dataInfo(1);
    /* With these three procedures cleared, values, labels and titles can come from the setters
       alone. The format and page procedures stay, and the call below is expected to answer 0 for
       the incomplete set. */
    e.valueProc = NULL;
    e.labelProc = NULL;
    e.stringProc = NULL;
    CHECK(SetGraphDataInfo(set, &e) == 0, "not every procedure given");
    for (int s = 0; s < SERIES; ++s) {
        char t[64];
        seriesLabel(s, t);
        CHECK(SetGraphSeriesLabel(set, (int16_t)s, t) == 1, "series label %d stored", s);
        for (int gr = 0; gr < GROUPS; ++gr) CHECK(SetGraphRowColData(set, (int16_t)s, (int16_t)gr, value(s, gr)) == 1, "value stored");
    }
    for (int gr = 0; gr < GROUPS; ++gr) {
        char t[64];
        groupLabel(gr, t);
        CHECK(SetGraphGroupsLabel(set, (int16_t)gr, t) == 1, "group label %d stored", gr);
    }
    /* Each setter takes the kTitles entry whose code readBack later asks for; the groups title
       must also come back under code 5 and the series title under code 8. */
    SetGraphTitle(set, kTitles[0]);
    SetGraphSubTitle(set, kTitles[1]);
    SetGraphFootNote(set, kTitles[2]);
    SetGraphSeriesTitle(set, kTitles[3]);
    SetGraphGroupsTitle(set, kTitles[4]);
    SetGraphY1AxisTitle(set, kTitles[6]);
    SetGraphY2AxisTitle(set, kTitles[7]);
    readBack(set, "cell setters", 1);
    {
        double v = 0;
        CHECK(GetGraphRowColData(set, 7, 2, &v) == 1 && v == value(7, 2), "direct read %g", v);
        /* Series 7, group 2 holds a number and reports type 0; series 99 is beyond the 12 given
           and reports 2. */
        CHECK(GetCellType(set, 7, 2) == 0 && GetCellType(set, 99, 0) == 2, "cell types");
    }

    /* 3. Read through the procedures whenever the accessor needs them. */
    Graph *host = AllocGraphPtr();
    DataInfo h = dataInfo(0);
    CHECK(SetGraphDataInfo(host, &h) == 1, "host mode accepted");
    /* Without a data page the title setter answers 0, and the "x" must leave no trace: readBack
       still expects "Sales" from stringProc. */
    CHECK(GetGraphPage(host) == 0 && SetGraphTitle(host, "x") == 0, "host mode makes no data page");
    readBack(host, "procedures on demand", 0);

    /* The three graphs limit and scale alike; one value is negative, so the automatic scale crosses 0. */
    Graph *graphs[3] = {pulled, set, host};
    for (int k = 0; k < 3; ++k) {
        Access a;
        AccBindGraph(graphs[k], &a);
        /* Limits are found while the accessor is bound and before they are read, then destroyed
           before it is unbound. */
        CHECK(FindLimits(graphs[k], &a) == 0, "limits");
        double lo = 0, hi = 0;
        GetRawLimits(graphs[k], 0, &lo, &hi);
        /* The low end is 800 - 1000 = -200 from series 7, group 0; the high end is 1200 + 7.5 =
           1207.5 from the last series and group. */
        CHECK(lo == value(7, 0) && hi == value(11, 3), "graph %d raw Y1 %g..%g", k, lo, hi);
        DestroyLimits(graphs[k], &a);
        AccUnBindGraph(graphs[k], &a);
    }

    /* The graphs stay alive until all three have been compared, and are freed before the library
       is shut down. */
    FreeGraphPtr(pulled);
    FreeGraphPtr(set);
    FreeGraphPtr(host);
    FiniHBWLIB();
    printf("%d passed, %d failed\n", g_checks - g_failures, g_failures);
    /* The exit status is 1 if any check failed, so a test runner need not parse the printed line. */
    return g_failures ? 1 : 0;
}
