// Number and date formats with the regional settings, data limits and the range rules, scale labels and
// the mapping of values and groups to axis positions.
#include "chartengine/hbwattr.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwdata.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The text comes back as a string copy, so nothing refers to the local buffer once the call ends;
// HBW_LABELSIZE is the room StdFormat is given.
std::string fmt(double v, uint16_t f) {
    char b[HBW_LABELSIZE];
    StdFormat(v, f, b);
    return b;
}

// The system settings file's "intl" section, in a Windows folder of the test's own.
struct Regional {
    fs::path dir;
    explicit Regional(const std::string &intl) {
        // The process id keeps test processes running at the same time apart, because an unseeded
        // rand() gives the same sequence in each of them; rand() separates the folders made within
        // one process.
        dir = fs::temp_directory_path() / ("hbwintl." + std::to_string(::getpid()) + "." + std::to_string(rand()));
        fs::create_directories(dir);
        // The stream is a temporary that dies at the end of this statement, so the file is flushed
        // and closed before the formats are refreshed below.
        std::ofstream(dir / "win.ini") << "[intl]\n" << intl;
        ::setenv("SUITE_WINDOWS_DIR", dir.c_str(), 1);
        UpdatesInternationalFormats();
    }
    // Points the variable back at the folder that does not exist, as the fixture does, and
    // refreshes the formats, so the settings end with the object's scope and do not reach later
    // checks.
    ~Regional() {
        fs::remove_all(dir);
        ::setenv("SUITE_WINDOWS_DIR", "/nonexistent-windows-folder", 1);
        UpdatesInternationalFormats();
    }
};

// Fixes the environment before InitHBWLIB, so the machine's own locale and settings file do not
// decide the expected texts. Each test gets its own pair of InitHBWLIB and FiniHBWLIB.
struct Scales : ::testing::Test {
    void SetUp() override {
        ::setenv("SUITE_WINDOWS_DIR", "/nonexistent-windows-folder", 1);
        ::unsetenv("LC_ALL");
        ::setenv("LANG", "C", 1);
        ASSERT_EQ(InitHBWLIB(), 0);
    }
    void TearDown() override { FiniHBWLIB(); }
};

}  // namespace

TEST_F(Scales, StandardNumberFormatsWithTheRegionalSettings) {
    struct Case {
        const char *intl;
        double value;
        uint16_t format;
        const char *want;
    } cases[] = {
        {"", 1234.5, 6, "1,234.50"},
        {"", -1234.5, 6, "(1,234.50)"},
        {"", -1234.5, 1, "-1234.5"},
        {"", 0.256, 12, "25.6%"},
        {"", 1.5e6, 36, "1.50M"},
        {"", 2600, 23, "3K"},
        {"", 12345, 17, "1.2E+4"},
        {"", 12345, 17 | 0x1000, "12.3E+3"},
        {"", 0, 2, "0"},
        {"", 3.14159, 0x8203, "3.14"},
        {"", 1234567.891, 10, "$1,234,567.89"},
        {"", 0.001234, 1, "0.001234"},
        {"", 1e300, 1, "1.000000E+300"},
        {"", 5, 300, "5"},  // beyond the table: General
        {"iCurrency=3\nsCurrency=kr\n", 5, 8, "5.00 kr"},
        {"iCurrency=2\nsCurrency=EUR\n", 5, 7, "EUR 5"},
        {"sDecimal=,\nsThousand=.\n", 1234.5, 6, "1.234,50"},
        {"sDecimal=,\n", 2.5, 1, "2,5"},
        {"iNegCurr=1\n", -2, 2, "-2"},
    };
    for (const Case &c : cases) {
        // Must exist before fmt is called and is destroyed at the end of each pass, so one case's
        // currency or separators do not carry over into the next.
        Regional r(c.intl);
        EXPECT_EQ(fmt(c.value, c.format), c.want) << c.intl << " " << c.value << " format " << c.format;
    }
}

TEST_F(Scales, FormatTableAndDates) {
    EXPECT_EQ(GetSFTableSize(), 55);
    char b[HBW_LABELSIZE];
    // The table's indices run from 0 to 54: entry 55 is refused with 0 below, while entry 54
    // serves as a format in the cases.
    ASSERT_EQ(GetSFTableEntry(50, b), 1);
    EXPECT_STREQ(b, "dddd  MMMM dd  yyyy");  // the default long date, its commas quoted out
    EXPECT_EQ(GetSFTableEntry(55, b), 0);
    EXPECT_EQ(PackDate(1, 1, 2000, 0, 0, 0), 36525.0);
    // The whole part of a date is the day and the fraction the time: 36526 shows as January 1
    // 2000, one more than PackDate's number for that day above, and .75 is 18 of 24 hours. The
    // fraction .5208333333 is 12.5 hours, hence 12:30 PM.
    struct Case {
        double date;
        int16_t index;
        const char *want;
    } cases[] = {
        {36526.75, 54, "Jan 01 00 06:00 PM"},
        {36526.75, 48, "18:00"},
        {36526.5208333333, 46, "12:30 PM"},  // noon and after is the afternoon
        {36526.0, 46, "12:00 AM"},
        {36526.0, 49, "1/1/00"},
        {36526.0, 50, "Saturday  January 01  2000"},
        {36526.0, 51, "Jan 00"},
        {2.5, 47, "12:00:00 PM"},
        {36526.0, 3, ""},  // not a date format
    };
    for (const Case &c : cases) {
        // The buffer still holds the previous case's text, so the empty result expected for entry
        // 3 shows that FormatDateTime clears it for an entry that is no date format.
        FormatDateTime(c.date, c.index, b);
        EXPECT_STREQ(b, c.want) << c.date << " with entry " << c.index;
    }
    // Stays in force to the end of the test. Entry 49 now follows sShortDate instead of giving
    // 1/1/00, and entry 52 puts the day before the month.
    Regional r("iDate=1\nsShortDate=dd.MM.yyyy\n");
    FormatDateTime(36526.0, 49, b);
    EXPECT_STREQ(b, "01.01.2000");
    FormatDateTime(36526.0, 52, b);
    EXPECT_STREQ(b, "01 Jan 00");
    EXPECT_EQ(SetUserDefineFmt("0.0 units"), 10);
    EXPECT_EQ(GetUserDefineFmt(b), 10);
    EXPECT_STREQ(b, "0.0 units");
}

namespace {
// Settings of the Y1 scale request through the two-dimensional codes.
void setRange(Graph *g, int16_t mode, double max, double min) {
    int16_t v[9] = {mode};
    std::memcpy(v + 1, &max, 8);
    std::memcpy(v + 5, &min, 8);
    SetBarAttr(g, -3, -3, 9999, 93, v);
}
// Only the first, second and sixth of the seven words vary here; the others keep fixed values. The
// order of the words is what code 40 is given, so it must not be rearranged.
void setDivs(Graph *g, int16_t log, int16_t fixedDivs, int16_t divs) {
    int16_t v[7] = {log, fixedDivs, 0, 1, 0, divs, 0};
    SetBarAttr(g, -3, -3, 9999, 40, v);
}
}  // namespace

TEST_F(Scales, RangeRulesOfNumericAxes) {
    // The expected nDivs counts the ticks between the two ends: 0 to 100 by 20 has 20, 40, 60 and
    // 80, so 4. For 0 to 7.3 by 1 the ticks 1 to 7 give 7, and odd is 1 because the last division
    // is only 0.3 long. A rawMax of DBL_MIN is a tiny positive number, not the lowest double. On
    // the log axis min and max are exponents: 3 to 4500 needs 10^0 to 10^4.
    struct Case {
        const char *what;
        int16_t mode, log, freeOrigin, fixedDivs, divs;
        double givenMin, givenMax, rawMin, rawMax;
        int16_t status;
        double min, max, step;
        int16_t nDivs, odd;
    } cases[] = {
        {"automatic 0..100", 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 100, 20, 4, 0},
        {"all positive starts at 0", 0, 0, 0, 0, 0, 0, 0, 12, 87, 0, 0, 100, 20, 4, 0},
        {"free origin starts near the data", 0, 0, 1, 0, 0, 0, 0, 12, 87, 0, 10, 90, 10, 7, 0},
        {"all negative ends at 0", 0, 0, 0, 0, 0, 0, 0, -87, DBL_MIN, 0, -100, 0, 20, 4, 0},
        {"one value 7", 0, 0, 0, 0, 0, 0, 0, 7, 7, 0, 0, 7, 1, 6, 0},
        {"one value 7, free origin", 0, 0, 1, 0, 0, 0, 0, 7, 7, 0, 3, 11, 1, 7, 0},
        {"one value 0", 0, 0, 0, 0, 0, 0, 0, 0, DBL_MIN, 0, -6, 6, 2, 5, 0},
        {"negative range", 0, 0, 0, 0, 0, 0, 0, -250, -40, 0, -280, -40, 40, 5, 0},
        {"both given 0..7.3", 1, 0, 0, 0, 0, 0, 7.3, 1, 2, 0, 0, 7.3, 1, 7, 1},
        {"fixed divisions", 0, 0, 0, 1, 4, 0, 0, 0, 93, 0, 0, 100, 20, 4, 0},
        {"log", 0, 1, 0, 0, 0, 0, 0, 3, 4500, 0, 0, 4, 1, 3, 0},
        {"log with zero", 0, 1, 0, 0, 0, 0, 0, 0, 10, 518, 0, 0, 0, 0, 0},
        {"log with negative", 0, 1, 0, 0, 0, 0, 0, -1, 10, 517, 0, 0, 0, 0, 0},
        {"nothing found", 0, 0, 1, 0, 0, 0, 0, DBL_MAX, DBL_MIN, 16, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        Graph *g = AllocGraphPtr();
        // The request's settings and the raw limits go in first; SetRawRange then prepares the
        // range and InitNumAxis works out the scale. Changing a setting after these two calls
        // would not be seen in the values read back below.
        setRange(g, c.mode, c.givenMax, c.givenMin);
        setDivs(g, c.log, c.fixedDivs, c.divs);
        int16_t fo = c.freeOrigin;
        SetBarAttr(g, -3, -3, 9999, 26, &fo);
        SetRawLimits(g, 0, c.rawMin, c.rawMax);
        void *ax = GetGraphAxis(g, 0), *rq = GetGraphScaleRequest(g, 1);
        SetRawRange(ax, rq, 0);
        EXPECT_EQ(InitNumAxis(ax, rq, 0, 0, 0), c.status) << c.what;
        // A refused range, such as a log axis with zero or negative data, is checked by its status
        // only; its expected scale numbers are placeholders.
        if (c.status == 0) {
            double min, max, step;
            int16_t divs, odd;
            GetAxisScale(ax, &min, &max, &step, &divs, &odd);
            EXPECT_NEAR(min, c.min, 1e-9) << c.what;
            EXPECT_NEAR(max, c.max, 1e-9) << c.what;
            EXPECT_NEAR(step, c.step, 1e-9) << c.what;
            EXPECT_EQ(divs, c.nDivs) << c.what;
            EXPECT_EQ(odd, c.odd) << c.what;
            // Starts outside the expected result, so an output left unwritten fails the check. The
            // axis maximum must land on the full length of 1000.
            int16_t pos = -1;
            AxisPosition(ax, c.max, 1000, &pos);
            EXPECT_EQ(pos, c.odd ? 1000 : 1000) << c.what;
        }
        FreeGraphPtr(g);
    }
    // The same rules without a Graph: data up to 93 gives 0 to 100 with 4 inner ticks, as in the
    // fixed divisions case. The second record differs only in its fourth and fifth fields, and
    // that is enough for HBW_BADARG.
    ScaleRecord host{0, 93, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(DetermineScale(&host), 0);
    EXPECT_EQ(host.outDivs, 4);
    EXPECT_EQ(host.outMax, 100);
    ScaleRecord bad{0, 93, 0, 1, -2, 0, 0, 0, 0};
    EXPECT_EQ(DetermineScale(&bad), HBW_BADARG);
}

TEST_F(Scales, LimitsOfStackedPercentAndUserLines) {
    Graph *g = AllocGraphPtr();
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = 2;
    d.groupCount = 2;
    SetGraphDataInfo(g, &d);
    const double v[2][2] = {{5, -3}, {7, -4}};
    for (int16_t s = 0; s < 2; ++s)
        for (int16_t gr = 0; gr < 2; ++gr) SetGraphRowColData(g, s, gr, v[s][gr]);
    // Group 0 holds 5 and 7, group 1 holds -3 and -4. Layout 0 takes the single values, -4 to 7;
    // layout 1 takes the group sums, 5 + 7 = 12 and -3 - 4 = -7; layout 3 takes shares of the
    // group's total, so a full group reaches 1 or -1.
    struct Case {
        int16_t subType;
        double lo, hi;
    } cases[] = {{0, -4, 7}, {1, -7, 12}, {3, -1, 1}};
    for (const Case &c : cases) {
        SetGraphPresetType(g, 2, int16_t(c.subType * 4));
        Access a;
        ASSERT_EQ(AccBindGraph(g, &a), 0);
        ASSERT_EQ(FindLimits(g, &a), 0);
        double lo, hi;
        GetRawLimits(g, 0, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << "layout " << c.subType;
        EXPECT_EQ(hi, c.hi) << "layout " << c.subType;
        int32_t n = 0;
        // The group tables are there between FindLimits and DestroyLimits; afterwards
        // GetGroupTable answers null, so this pointer must not be used past that call. Table 0
        // holds the positive sums, table 1 the negative ones.
        const double *sums = GetGroupTable(g, 0, 0, &n);
        if (c.subType == 1) {
            ASSERT_NE(sums, nullptr);
            EXPECT_EQ(n, 2);
            EXPECT_EQ(sums[0], 12);
            EXPECT_EQ(GetGroupTable(g, 1, 0, nullptr)[1], -7);
        }
        if (c.subType == 3) {
            EXPECT_EQ(GetGroupTable(g, 2, 0, nullptr)[0], 12);
        }
        DestroyLimits(g, &a);
        EXPECT_EQ(GetGroupTable(g, 0, 0, nullptr), nullptr);
        AccUnBindGraph(g, &a);
    }
    // A shown user line on Y1 widens its limits.
    SetGraphPresetType(g, 2, 0);
    // The data alone would end at 7, so a limit of 150 can come only from the line. The settings
    // must be made before FindLimits runs.
    int16_t show = 1, axis = 0;
    double at = 150;
    SetBarAttr(g, -3, -3, 398, 247, &show);
    SetBarAttr(g, -3, -3, 398, 248, &at);
    SetBarAttr(g, -3, -3, 398, 249, &axis);
    Access a;
    AccBindGraph(g, &a);
    FindLimits(g, &a);
    double lo, hi;
    GetRawLimits(g, 0, &lo, &hi);
    EXPECT_EQ(hi, 150);
    DestroyLimits(g, &a);
    AccUnBindGraph(g, &a);
    FreeGraphPtr(g);
}

TEST_F(Scales, NumericLabelsAndTheirMap) {
    Graph *g = AllocGraphPtr();
    SetRawLimits(g, 0, 0, 100);
    void *ax = GetGraphAxis(g, 0), *rq = GetGraphScaleRequest(g, 1);
    int16_t zero = 0;
    SetBarAttr(g, -3, -3, 9999, 26, &zero);
    SetRawRange(ax, rq, 0);
    ASSERT_EQ(InitNumAxis(ax, rq, 0, 0, 0), 0);
    ScaleLabels *l = BuildNumScaleLabels(g, nullptr, ax, 1000, 0, 2);
    ASSERT_NE(l, nullptr);
    // The 4 inner ticks and 2 ends make 6 labels, 0 to 100, and the count is one more than that.
    // The far label is therefore at nCount - 2, which the range cases further down rely on.
    ASSERT_EQ(l->nCount, 7);
    EXPECT_STREQ(l->apszText[0], "0");
    EXPECT_EQ(l->anPos[0], 0);
    EXPECT_STREQ(l->apszText[1], "20");
    EXPECT_EQ(l->anPos[1], 200);
    EXPECT_STREQ(l->apszText[5], "100");
    EXPECT_EQ(l->anPos[5], 1000);
    EXPECT_EQ(l->anTick[5], 1000);
    DestroyScaleLabels(l);
    int16_t one = 1;
    SetBarAttr(g, -3, -3, 9999, 90, &one);  // label every second tick
    uint8_t flags[8];
    int16_t k;
    // With the ticks numbered 0 to 5, every second one is 0, 2 and 4, so three labels remain and
    // the far end at 5 loses its own.
    BuildLabelMap(ax, flags, &k);
    EXPECT_EQ(k, 3);
    EXPECT_TRUE(flags[0] && flags[2] && flags[4] && !flags[5]);
    int16_t skip0 = 0, endMode = 1, descending = 1;
    SetBarAttr(g, -3, -3, 9999, 90, &skip0);
    SetBarAttr(g, -3, -3, 9999, 75, &endMode);
    SetBarAttr(g, -3, -3, 9999, 23, &descending);
    BuildLabelMap(ax, flags, &k);
    EXPECT_FALSE(flags[0]);  // end mode 1 on a descending axis: the far end shows, the origin end not
    EXPECT_TRUE(flags[5]);
    // Format 1 chooses by range.
    struct Case {
        double max;
        const char *far;
    } cases[] = {{20000, "20K"}, {5e7, "50M"}};
    // The settings stay on the Graph, so the end mode and direction from the check above are
    // replaced before the far label is read again.
    endMode = 4;
    descending = 0;
    SetBarAttr(g, -3, -3, 9999, 75, &endMode);
    SetBarAttr(g, -3, -3, 9999, 23, &descending);
    for (const Case &c : cases) {
        SetRawLimits(g, 0, 0, c.max);
        SetRawRange(ax, rq, 0);
        InitNumAxis(ax, rq, 0, 0, 0);
        ScaleLabels *m = BuildNumScaleLabels(g, nullptr, ax, 1000, 0, 1);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->apszText[m->nCount - 2], c.far);
        DestroyScaleLabels(m);
    }
    // A logarithmic axis shows the powers of ten.
    SetRawLimits(g, 0, 1, 1000);
    // The switch to a log scale has to come before SetRawRange and InitNumAxis. The limits 1 to
    // 1000 then span three decades, whose four labels and one further entry make a count of 5.
    setDivs(g, 1, 0, 0);
    SetRawRange(ax, rq, 0);
    ASSERT_EQ(InitNumAxis(ax, rq, 0, 0, 0), 0);
    ScaleLabels *lg = BuildNumScaleLabels(g, nullptr, ax, 300, 1, 2);
    ASSERT_NE(lg, nullptr);
    ASSERT_EQ(lg->nCount, 5);
    EXPECT_STREQ(lg->apszText[0], "1");
    EXPECT_STREQ(lg->apszText[1], "10");
    EXPECT_STREQ(lg->apszText[3], "1000");
    DestroyScaleLabels(lg);
    FreeGraphPtr(g);
}

TEST_F(Scales, OrdinalLabelsTheirPositionsAndWrapping) {
    Graph *g = AllocGraphPtr();
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = 1;
    d.groupCount = 4;
    SetGraphDataInfo(g, &d);
    const char *names[4] = {"North Eastern Region", "South", "", "West"};
    for (int16_t gr = 0; gr < 4; ++gr) {
        SetGraphRowColData(g, 0, gr, gr);
        SetGraphGroupsLabel(g, gr, names[gr]);
    }
    Access a;
    AccBindGraph(g, &a);
    ScaleLabels *l = BuildOrdScaleLabels(&a, 0, 400, 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->nCount, 4);  // the group without text takes no entry
    // Three entries share the length of 400, so each has 133.3 and the first centre is at 66.7,
    // cut to 66.
    EXPECT_EQ(l->anPos[0], 66);
    DestroyScaleLabels(l);
    l = BuildOrdScaleLabelsExact(&a, 0, 400, 0, 0, 0, 1, 0, 1);
    ASSERT_NE(l, nullptr);
    // Here the group without text keeps its place: four groups at a pitch of 400 / 4 = 100, with
    // centres from 50. The fifth position lies one pitch past the last group, beyond the axis
    // length.
    const int16_t want[5] = {50, 150, 250, 350, 450};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(l->anPos[i], want[i]);
    DestroyScaleLabels(l);
    // With room for two lines a long name takes two neighbouring entries, one per line, and both
    // carry the same position because they belong to one group.
    l = BuildOrdScaleLabelsExact(&a, 0, 400, 0, 0, 0, 1, 1, 2);
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->apszText[0], "North Eastern");
    EXPECT_STREQ(l->apszText[1], "Region");
    EXPECT_EQ(l->anPos[0], l->anPos[1]);
    DestroyScaleLabels(l);
    // Takes every second group starting from index 1, so South and West. The positions fit a pitch
    // of 300 / 3 = 100, with group 0 at the origin and group 3 at the far end.
    l = BuildOrdScaleLabelsExact(&a, 1, 300, 0, 1, 0, 2, 0, 1);
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->apszText[0], "South");
    EXPECT_STREQ(l->apszText[1], "West");
    EXPECT_EQ(l->anPos[0], 100);
    EXPECT_EQ(l->anPos[1], 300);
    DestroyScaleLabels(l);
    AccUnBindGraph(g, &a);
    FreeGraphPtr(g);
}

TEST_F(Scales, PositionsAlongNumericAndOrdinalAxes) {
    // Code 0 means placed, 1 before the start of the axis and 2 past its end, with the position
    // held at that end. On a descending axis start is the larger value, so 101 on 100..0 gives 1.
    // The cyclic case turns 370 into 10, and 10 / 360 * 1000 = 27.8 is cut to 27; -10 is cut
    // towards zero to -27. The CS variant runs past the axis but stops at 32766 either way.
    struct Case {
        NumAxisPosProc proc;
        double value, start, end;
        int16_t pos, code;
    } cases[] = {
        {NumAxisPosManAsc, 50, 0, 100, 500, 0},
        {NumAxisPosManAsc, -1, 0, 100, 0, 1},
        {NumAxisPosManAsc, 100.0, 0, 100, 1000, 0},
        {NumAxisPosManAsc, 101, 0, 100, 1000, 2},
        {NumAxisPosManOSAsc, 101, 0, 100, 1000, 0},
        {NumAxisPosAutoDes, 25, 100, 0, 750, 0},
        {NumAxisPosManDes, 101, 100, 0, 0, 1},
        {NumAxisPosCyclicAsc, 370, 0, 360, 27, 0},
        {NumAxisPosCyclicAsc, -10, 0, 360, -27, 0},
        {NumAxisPosManCSAsc, 1e9, 0, 100, 32766, 0},
        {NumAxisPosManCSAsc, -1e9, 0, 100, -32766, 0},
        {NumWhereBounds, 50, 100, 0, 500, 0},
        {NumWhereBounds, -5, 100, 0, 1000, 2},
        {NumAxisPosAutoAsc, 5, 5, 5, 0, 0},  // a range of zero width maps to the origin
    };
    for (const Case &c : cases) {
        int16_t pos = -99;
        EXPECT_EQ(c.proc(c.value, c.start, c.end, 1000, &pos), c.code) << c.value << " on " << c.start << ".." << c.end;
        EXPECT_EQ(pos, c.pos) << c.value << " on " << c.start << ".." << c.end;
    }
    Graph *g = AllocGraphPtr();
    int16_t gap = 20;
    SetBarAttr(g, -3, -3, 9999, 10, &gap);
    OrdSpacing sp{};
    SetOrdSpacing(g, &sp, 1, 4, 1000, 0);
    // Four groups on 1000 give a pitch of 250; 20 percent of it is the gap of 50, leaving a width
    // of 200, and half the gap is the offset before the first group.
    EXPECT_DOUBLE_EQ(sp.fWidth, 200);
    EXPECT_DOUBLE_EQ(sp.fGap, 50);
    EXPECT_DOUBLE_EQ(sp.fOffset, 25);
    EXPECT_DOUBLE_EQ(sp.fGroupPitch, 250);
    int16_t pos;
    // Group 1 starts at 250; the offset of 25 and half the width, 100, lead to its centre at 375.
    // Reversed, the position is measured from the other end: 1000 - 375 = 625.
    NumWhereOrd(&sp, 0, 1, &pos);
    EXPECT_EQ(pos, 375);
    NumWhereOrd(&sp, -1, 1, &pos);
    EXPECT_EQ(pos, 375);
    sp.bReversed = 1;
    NumWhereOrd(&sp, 0, 1, &pos);
    EXPECT_EQ(pos, 625);
    FreeGraphPtr(g);
    int16_t group;
    // Five groups over 0 to 10 are 2 wide, so 4.9 falls in group 2. The upper bound itself gives
    // code 2 and a value below the range code 1, yet both still store the nearest group, 4 and 0.
    EXPECT_EQ(AssignToGroup(4.9, 0, 10, 5, &group), 0);
    EXPECT_EQ(group, 2);
    EXPECT_EQ(AssignToGroup(10, 0, 10, 5, &group), 2);
    EXPECT_EQ(group, 4);
    EXPECT_EQ(AssignToGroup(-1, 0, 10, 5, &group), 1);
    EXPECT_EQ(group, 0);
    uint8_t ordinal[300] = {};
    void *axis = ordinal;
    Graph *h = AllocGraphPtr();
    axis = GetGraphAxis(h, 3);
    // With 0 as the second argument the range reaches half a group past both ends, 0.5 to 5.5, so
    // whole numbers fall on group centres. With 1 it runs from the first group to the last, 1 to
    // 5.
    InitOrdAxis(axis, 0, 5, 0);
    double min, max, step;
    int16_t divs, odd;
    GetAxisScale(axis, &min, &max, &step, &divs, &odd);
    EXPECT_EQ(min, 0.5);
    EXPECT_EQ(max, 5.5);
    EXPECT_EQ(divs, 5);
    InitOrdAxis(axis, 1, 5, 1);
    GetAxisScale(axis, &min, &max, &step, &divs, &odd);
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, 5);
    AxisPosition(axis, 5, 1000, &pos);
    EXPECT_EQ(pos, 0);  // descending: the last group at the origin end
    FreeGraphPtr(h);
}
