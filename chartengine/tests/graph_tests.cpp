// The Graph's default look and release, graph types and presets, the font master, the
// selection and update lists, and a table of bad calls that must answer their status.
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwgraph.h"
#include "chartengine/hbwdata.h"
#include "data_private.h"
#include "chart_data.h"

#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Everything up to PostInitLook is read from a Graph that nothing has touched since allocation, so
// a changed default in the allocator shows up here. The null check is an ASSERT because every
// later line uses the Graph.
TEST(GraphRecord, NewGraphHasTheDefaultLook) {
    Graph *g = AllocGraphPtr();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GetGraphTypeIndex(g), 18);
    EXPECT_STREQ(GetGraphTypeName(g), "Bars");
    EXPECT_EQ(GetGraphOrientation(g), 1);
    // The null third argument means no object is named, so the class comes from the Graph's own
    // type; bars answer 1.
    EXPECT_EQ(GetGraphEngineClass(g, 1, nullptr), 1);
    double w, h;
    GetGraphDocSize(g, &w, &h);
    EXPECT_EQ(w, 10160.0);
    EXPECT_EQ(h, 7620.0);
    EXPECT_EQ(GetRiserDetNodeLimit(g), 512);
    // All 32 bits are set, so a new Graph starts with every update flag raised.
    EXPECT_EQ(GetUpdateFlags(g), 0xFFFFFFFFu);
    Box frame;
    GetGraphFrameRect(g, &frame);
    // Top is greater than bottom, so y grows upwards in this frame. It is 15583 + 15483 = 31066
    // wide and 15583 + 15383 = 30966 high. The four edges share one expectation, so a failure does
    // not say which edge moved.
    EXPECT_TRUE(frame.left == -15483 && frame.top == 15583 && frame.right == 15583 && frame.bottom == -15383);
    // Legend, titles and look words.
    EXPECT_EQ(GetGraphLookWord(g, 201, 1), 1);    // showLegend
    EXPECT_EQ(GetGraphLookWord(g, 201, 12), -16283);  // legendPos left
    EXPECT_EQ(GetGraphLookWord(g, 201, 17), 2);   // attr455
    EXPECT_EQ(GetGraphLookWord(g, 201, 18), 1);   // colorBySeries
    EXPECT_EQ(GetGraphLookWord(g, 44, 13), 10383);
    EXPECT_EQ(GetGraphLookWord(g, 44, 29), 1);
    EXPECT_EQ(GetGraphLookWord(g, 44, 38), 100);
    EXPECT_EQ(GetGraphLookWord(g, 44, 44), 25);
    EXPECT_EQ(GetGraphLookWord(g, 204, 2), 2000);  // shadow offset
    EXPECT_EQ(GetGraphLookWord(g, 208, 2), 10);    // colorRampCount
    EXPECT_EQ(GetGraphLookWord(g, 208, 10), 25);   // errorBarCap
    // Each pair is a word index and its expected value; the index is printed on failure because
    // the loop hides which pair was read.
    const int16_t section1Spot[][2] = {{4, 1}, {5, 12}, {24, 1}, {25, 1}, {26, 2}, {40, 9}, {61, 72}, {71, 2}};
    for (auto &s : section1Spot) EXPECT_EQ(GetGraphSection1Word(g, s[0]), s[1]) << s[0];
    // Fonts: title 360, subtitle 24, the rest 120; the axis-title fonts stay cleared.
    EXPECT_EQ(GetGraphFontInst(g, 0)->size, 360);
    EXPECT_EQ(GetGraphFontInst(g, 1)->size, 24);
    EXPECT_EQ(GetGraphFontInst(g, 12)->size, 120);
    EXPECT_EQ(GetGraphFontInst(g, 12)->color.paletteIndex, 16);
    EXPECT_EQ(GetGraphFontInst(g, 7)->size, 0);
    // Pie defaults.
    int16_t pie[36];
    // The call is given a bare array without a length, so the buffer must be large enough for
    // every word it writes.
    GetGraphPieSettings(g, pie);
    EXPECT_EQ(pie[0], 1);
    EXPECT_EQ(pie[1], 200);
    EXPECT_EQ(pie[4], 25);
    EXPECT_EQ(pie[5], 35);
    EXPECT_EQ(pie[6], 80);
    // Axis records after completion.
    ASSERT_EQ(PostInitLook(g), 0);
    struct Axis {
        int16_t axis, obj, label, line, desc, ord;
    } axes[] = {{0, 295, 296, 31, 0, 0}, {1, 301, 302, 32, 1, 0}, {2, 289, 290, 30, 0, 0}, {3, 271, 272, 30, 0, 1},
                {4, 277, 278, 33, 0, 1}};
    for (const auto &a : axes) {
        int16_t obj, label, line, show, desc, ord;
        // The outputs are not initialised, so a failed call has to end the test before they are
        // read.
        ASSERT_EQ(GetGraphAxisInfo(g, a.axis, &obj, &label, &line, &show, &desc, &ord), 0);
        EXPECT_EQ(obj, a.obj);
        EXPECT_EQ(label, a.label);
        EXPECT_EQ(line, a.line);
        EXPECT_EQ(show, 1);
        EXPECT_EQ(desc, a.desc);
        EXPECT_EQ(ord, a.ord);
    }
    FreeGraphPtr(g);
}

// Live block counts are compared before and after instead of against zero, so blocks held
// elsewhere in the process do not matter. A font face and an update rectangle are added first, so
// the release is also tested on a Graph whose lists have been used, not only on a fresh one.
TEST(GraphRecord, FreeReleasesEveryBlockItMade) {
    int32_t h0, p0, h1, p1;
    GetLiveBlockCounts(&h0, &p0);
    Graph *g = AllocGraphPtr();
    FontNameInfo face{};
    std::strcpy(face.faceName, "Liberation Sans");
    AddFontToFontMaster(GetGraphFontMaster(g), &face);
    int32_t box[4] = {1, 2, 3, 4};
    Update_AddRect2List(g, 10, 0, 0, box);
    FreeGraphPtr(g);
    GetLiveBlockCounts(&h1, &p1);
    EXPECT_EQ(h1, h0);
    EXPECT_EQ(p1, p0);
}

// Type names are matched by case: "Bars" is a type but "bars" answers -1. The 49 type indexes, 0
// to 48, are a different numbering from the 90 rows counted by GetNbGraphTypeIndexes, which are
// what ChangeGraphType takes.
TEST(GraphTypes, NamesIndexesAndFamilies) {
    EXPECT_EQ(GetGraphTypeIndexFromName("bars"), -1);
    EXPECT_EQ(GetGraphTypeIndexFromName("Hinge"), 33);
    EXPECT_EQ(GetGraphTypeIndexFromName("3D.Bars"), 0);
    EXPECT_EQ(GetGraphTypeIndexFromName("VStemLeaf"), 48);
    // The round trip also proves the names distinct: if two types shared a name, one of them would
    // come back with the other's index.
    for (int16_t i = 0; i < 49; ++i) EXPECT_EQ(GetGraphTypeIndexFromName(GetGraphTypeNameFromIndex(i)), i);
    // An index off either end answers a fixed string, not null, so the result can still be
    // compared as text.
    EXPECT_STREQ(GetGraphTypeNameFromIndex(49), "UnknownGraphType");
    EXPECT_STREQ(GetGraphTypeNameFromIndex(-1), "UnknownGraphType");
    EXPECT_TRUE(Is2DLineGraph(41) && Is2DScatterGraph(40) && Is2DBubbleGraph(28) && Is2DAreaGraph(46));
    EXPECT_TRUE(Is2DBarGraph(25) && Is2DHistogram(30) && Is2DPie(39));
    EXPECT_FALSE(Is2DBarGraph(17) || Is2DPie(40));
    EXPECT_EQ(GetNbGraphTypeIndexes(), 90);
    EXPECT_TRUE(IsObjectATextBox(770));
    EXPECT_FALSE(IsObjectATextBox(6));
}

// Orientation follows the type: a new Graph answers 1 and HBars turns it to 0. The engine class
// depends on the type, on the object passed in and on the second argument, so the calls below vary
// them in turn.
TEST(GraphTypes, SetTypeEngineClassAndOrientation) {
    Graph *g = AllocGraphPtr();
    EXPECT_EQ(SetGraphType(g, 25, "HBars"), 0);
    EXPECT_EQ(GetGraphOrientation(g), 0);
    EXPECT_EQ(SetGraphType(g, 1, "ABCDEFGHIJKLMNOP"), HBW_BADARG);  // 16 characters: refused
    // A refused name is neither cut short nor partly stored; the earlier name is still there.
    EXPECT_STREQ(GetGraphTypeName(g), "HBars");
    int16_t textBox = 770;
    // The named object outweighs the type: 770 counts as a text box, so it answers class 5
    // although the Graph is still a bar chart.
    EXPECT_EQ(GetGraphEngineClass(g, 1, &textBox), 5);
    EXPECT_EQ(GetGraphEngineClass(g, 0, nullptr), 4);
    SetGraphType(g, 38, "Pie");
    EXPECT_EQ(GetGraphEngineClass(g, 1, nullptr), 2);
    SetGraphType(g, 45, "Text");
    EXPECT_EQ(IsGraphATextChart(g), 1);
    EXPECT_EQ(GetGraphEngineClass(g, 1, nullptr), 5);
    FreeGraphPtr(g);
}

TEST(GraphTypes, PresetsAndTypeIndexes) {
    Graph *g = AllocGraphPtr();
    // Success is 1 here, not 0 as with SetGraphType; 0 means the family or variant is out of
    // range.
    EXPECT_EQ(SetGraphPresetType(g, 2, 12), 1);
    EXPECT_STREQ(GetGraphTypeName(g), "Bars");
    // Variant 12 gives 12 / 4 = 3 for the sub-type, with both the bipolar and the dual bit clear.
    EXPECT_EQ(GetGraphSubType(g), 3);
    int16_t fam, var;
    EXPECT_EQ(GetGraphPresetType(g, &fam, &var), 1);
    EXPECT_EQ(fam, 2);
    EXPECT_EQ(var, 12);
    // Families 1 to 3: variant k has sub-type k / 4, bipolar (k / 2) mod 2, dual k mod 2.
    EXPECT_EQ(SetGraphPresetType(g, 3, 7), 1);
    EXPECT_STREQ(GetGraphTypeName(g), "Lines");
    // Variant 7 sets everything: 7 / 4 = 1, then 7 / 2 = 3, which is odd, so bipolar, and 7 itself
    // is odd, so dual.
    EXPECT_EQ(GetGraphSubType(g), 1);
    EXPECT_EQ(IsBipolar(g), 1);
    EXPECT_EQ(IsDualYAxes(g), 1);
    EXPECT_EQ(SetGraphPresetType(g, 0, 16), 1);
    EXPECT_STREQ(GetGraphTypeName(g), "3D.Scatter");
    EXPECT_EQ(GetGraphEngineClass(g, 1, nullptr), 3);
    // Out of range: nothing changes.
    EXPECT_EQ(SetGraphPresetType(g, 8, 0), 0);
    EXPECT_EQ(SetGraphPresetType(g, 6, 1), 0);
    EXPECT_STREQ(GetGraphTypeName(g), "3D.Scatter");
    // There are 90 rows, so 89 is the last valid one and 90 is the first past the end.
    EXPECT_EQ(ChangeGraphType(g, 90), 0);
    EXPECT_EQ(ChangeGraphType(g, -1), 0);
    // Vertical rows round-trip through the index table.
    for (int16_t row : {0, 3, 14, 20, 28, 42, 49, 50, 62, 69, 70, 72, 73, 88, 89}) {
        EXPECT_EQ(ChangeGraphType(g, row), 1) << row;
        EXPECT_EQ(GetGraphTypeIndex2(g), row) << row;
    }
    // A horizontal row writes the "H" form of the name.
    EXPECT_EQ(ChangeGraphType(g, 21), 1);
    EXPECT_STREQ(GetGraphTypeName(g), "HBars");
    // Row and type index differ: row 21 of the index table is type 25, the same HBars that
    // SetGraphType takes as 25.
    EXPECT_EQ(GetGraphTypeIndex(g), 25);
    EXPECT_EQ(GetDataFormatID(g), 0);
    FreeGraphPtr(g);
}

// Changing the kind reaches the series: each series' own type follows, and the line mode of the series
// looks turns to markers only for a scatter chart and back to lines and markers for a line chart.
TEST(GraphTypes, PresetsReachTheSeries) {
    Graph *g = AllocGraphPtr();
    // Three series of two groups are filled in before the looks are bound, so the Graph has real
    // series for the type change to reach.
    hbwtest::fillCells(g, 3, 2, [](int16_t s, int16_t gr) { return 1 + s + gr; });
    ASSERT_EQ(BindSerDepLook(&g->look, 3), 0);
    ASSERT_NE(GetGraphSeriesLook(g, 2), nullptr);
    // Gives one digit per series, so "222" means all three looks hold 2. The looks are fetched
    // through the handle on each call, so no pointer is kept across a type change.
    auto lineModes = [&] {
        std::string out;
        for (int32_t i = 0; i < 3; ++i)
            out += std::to_string(hbw::vaAt<SerDepLook>(g->look.handles[hbw::H_SERDEPLOOKS], i)->serDepAttr96);
        return out;
    };
    // 2 is neither of the values a type change writes here, 0 or 1, so any rewrite can be seen.
    for (int32_t i = 0; i < 3; ++i) hbw::vaAt<SerDepLook>(g->look.handles[hbw::H_SERDEPLOOKS], i)->serDepAttr96 = 2;
    // The steps run in order on one Graph and each starts from what the last one left. Area
    // expects "000" only because the scatter step before it left "111", so the rows cannot be
    // reordered freely.
    struct Step {
        int16_t family, variant;
        const char *type, *modes;
    } steps[] = {
        {2, 0, "Bars", "222"},      // not a line or scatter kind: left as the host set it
        {3, 0, "Lines", "000"},     // into lines: lines and markers
        {5, 3, "Scatter", "111"},   // into a scatter chart: markers only
        {1, 0, "Area", "000"},      // out of it again
    };
    for (const Step &st : steps) {
        ASSERT_EQ(SetGraphPresetType(g, st.family, st.variant), 1) << st.type;
        ASSERT_STREQ(GetGraphTypeName(g), st.type);
        EXPECT_EQ(lineModes(), st.modes) << st.type;
        for (int16_t s = 0; s < 3; ++s) EXPECT_EQ(GetGraphSeriesLook(g, s)->seriesGraphType, GetGraphTypeIndex(g));
    }
    // Two value axes over three series put the later half on the second axis.
    ASSERT_EQ(ChangeGraphType(g, 4), 1);  // bars on two axes
    EXPECT_EQ(IsDualYAxes(g), 1);
    // With three series the split is uneven: one stays on the first axis and two go to the second.
    // The sum checks how many moved, not which ones.
    EXPECT_EQ(GetGraphSeriesLook(g, 0)->onY2 + GetGraphSeriesLook(g, 1)->onY2 + GetGraphSeriesLook(g, 2)->onY2, 2);
    FreeGraphPtr(g);
    // Over one series they are refused through the index table as through the preset, and the chart
    // keeps its kind.
    g = AllocGraphPtr();
    // A single series cannot be shared between two value axes, which is the case both calls below
    // must refuse.
    hbwtest::fillCells(g, 1, 2, [](int16_t, int16_t gr) { return 1 + gr; });
    EXPECT_EQ(SetGraphPresetType(g, 2, 1), HBW_DUALY);
    // The refusal is -1, distinct from the 0 that ChangeGraphType answers for a row outside the
    // table.
    EXPECT_EQ(ChangeGraphType(g, 4), -1);
    EXPECT_EQ(IsDualYAxes(g), 0);
    // Row 0 is the upright bar chart a new Graph starts with, so neither refused call has left a
    // partial change.
    EXPECT_EQ(GetGraphTypeIndex2(g), 0);
    FreeGraphPtr(g);
}

// A data look from an older file names its range only in the range list; completing the Graph makes
// the first range the data range, once.
TEST(GraphRecord, PendingDataRangeIsTakenFromTheRangeList) {
    Graph *g = AllocGraphPtr();
    *hbw::vaAt<hbw::DataRange>(g->dlook.rangeList, 0) = {0, 2, 5, 7, 9};
    g->dlook.rangePending = 1;
    ASSERT_EQ(PostInitLook(g), 0);
    // The list entry holds column before row: of {0, 2, 5, 7, 9}, 2 and 5 are the first column and
    // row, 7 and 9 the last. The four checks would catch a swapped pair.
    EXPECT_EQ(g->dlook.firstRow, 5);
    EXPECT_EQ(g->dlook.firstCol, 2);
    EXPECT_EQ(g->dlook.lastRow, 9);
    EXPECT_EQ(g->dlook.lastCol, 7);
    EXPECT_EQ(g->dlook.rangePending, 0);
    // The list still says row 5, so a second copy would overwrite this 1 and be noticed.
    g->dlook.firstRow = 1;
    EXPECT_EQ(DemoteDataRange(&g->dlook), 0);  // nothing pending: the range stays
    EXPECT_EQ(g->dlook.firstRow, 1);
    // An empty list leaves the flag for later and says so.
    hbw::DLObj empty{};
    empty.rangePending = 1;
    EXPECT_EQ(DemoteDataRange(&empty), HBW_BADARG);
    EXPECT_EQ(empty.rangePending, 1);
    EXPECT_EQ(DemoteDataRange(nullptr), HBW_NOOBJECT);
    FreeGraphPtr(g);
}

// The master starts empty and its table is made as faces are added. It belongs to no Graph here,
// so the test has to free the table itself.
TEST(FontMaster, FacesAreUniqueByNamePitchAndCharset) {
    FontMaster fm = {0, nullptr};
    FontNameInfo arial{};
    std::strcpy(arial.faceName, "Arial");
    arial.pitchAndFamily = 34;
    EXPECT_EQ(AddFontToFontMaster(&fm, &arial), 0);
    // Adding the same face again answers the index of the entry already there.
    EXPECT_EQ(AddFontToFontMaster(&fm, &arial), 0);
    // Only the character set changes, yet that makes a second entry under the same name. Looking
    // up "Arial" by name below still answers 0, the first of the two.
    arial.charSet = 2;
    EXPECT_EQ(AddFontToFontMaster(&fm, &arial), 1);
    EXPECT_EQ(GetFontMasterCount(&fm), 2);
    EXPECT_EQ(GetIndexFromFontName(&fm, "arial"), -1);
    EXPECT_EQ(GetIndexFromFontName(&fm, "Arial"), 0);
    // Two entries have indexes 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(GetFontInfoFromIndex(&fm, 2), nullptr);
    EXPECT_EQ(GetFontNameFromIndex(&fm, -1), nullptr);  // indexes from files are checked
    EXPECT_EQ(AddFontToFontMaster(nullptr, &arial), -1);
    _FreePtr(fm.fontInfoTbl, __FILE__, __LINE__);

    OldFontMaster om{};
    // Unlike GetIndexFromFontName, the old lookup adds a name it does not find, so an empty table
    // answers 0 and not -1.
    EXPECT_EQ(GetOldIndexFromFontName(&om, "Arial"), 0);
    // Names are packed into one buffer and the first starts at offset 1, so offset 0 is not the
    // start of a name.
    EXPECT_EQ(om.fontNameInfoTbl[0].oName, 1);
    EXPECT_EQ(GetOldIndexFromFontName(&om, "ARIAL"), 0);  // old names ignore case
    EXPECT_EQ(GetOldIndexFromFontName(&om, "Courier New"), 1);
    // An entry keeps an offset, not a pointer, so it is only usable added to the current nameBuf;
    // it stays right even if that buffer is moved.
    EXPECT_STREQ(om.nameBuf + om.fontNameInfoTbl[1].oName, "Courier New");
    _FreePtr(om.nameBuf, __FILE__, __LINE__);
    _FreePtr(om.fontNameInfoTbl, __FILE__, __LINE__);

    int16_t w, h;
    FontInst f{};
    f.size = 240;
    const char *labels[] = {"abc", "abcdefg", nullptr};
    // The label list ends with a null pointer. The longest label sets the width: 7 characters at
    // 240 / 3 = 80 each make 560, and the height is the font size.
    FastDimEstimate(labels, &f, &w, &h);
    EXPECT_EQ(w, 560);
    EXPECT_EQ(h, 240);
}

TEST(FontMaster, SpectrumIndexIsTheNearestDefaultPaletteEntry) {
    // Only the high byte of each component counts.
    struct Case {
        // Components are written as int because values such as 0xFF00 do not fit a signed 16-bit
        // word; the cast in the loop keeps their bits. In the second case the high bytes are F0,
        // 10 and 08, which still lie nearest to entry 13.
        int r, g, b;
        int16_t index;
    } cases[] = {{0xFF00, 0, 0, 13}, {0xF0FF, 0x10FF, 0x0800, 13}, {0x8000, 0x8000, 0x8000, 12},
                 {0xC000, 0xC100, 0xC000, 7}, {0xFFFF, 0xFFFF, 0xFFFF, 19}, {0, 0, 0x7000, 4}};
    for (const auto &c : cases) {
        int16_t rgb[3] = {int16_t(c.r), int16_t(c.g), int16_t(c.b)};
        EXPECT_EQ(GetSpectrumIndex(rgb), c.index) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(Palette, DefaultPaletteAndItsBrushesAreRealObjects) {
    auto pal = static_cast<gdi::HPALETTE>(GetDefaultPalette());
    EXPECT_EQ(gdi::GetObjectType(pal), gdi::OBJ_PAL);
    EXPECT_EQ(GetDefaultPalette(), pal);  // cached
    // GetObject returns the number of bytes written, so a full LOGBRUSH size also shows that the
    // handle is a real brush.
    auto colourOf = [](void *brush) {
        gdi::LOGBRUSH lb{};
        EXPECT_EQ(gdi::GetObject(brush, sizeof lb, &lb), int(sizeof lb));
        return lb.lbColor;
    };
    // Indexes outside the palette, on either side, share the brush of entry 255. The handles
    // themselves are compared, so no extra brush is made for them.
    EXPECT_EQ(GetPalHBrush(300), GetPalHBrush(-1));
    EXPECT_EQ(GetPalHBrush(-1), GetPalHBrush(255));
    EXPECT_EQ(colourOf(GetPalHBrush(255)), gdi::RGB(255, 255, 255));
    EXPECT_EQ(colourOf(GetPalHBrush(1)), gdi::RGB(128, 0, 0));
    EXPECT_EQ(colourOf(GetPalHBrush(249)), gdi::RGB(255, 0, 0));
    EXPECT_EQ(colourOf(GetPalHBrush(100)), gdi::RGB(0, 0, 0));
    // The call answers the palette it lets go, or null when none is held, as the check after
    // FiniDraw shows.
    EXPECT_EQ(FreeDefaultPalette(), pal);
    EXPECT_EQ(gdi::GetObjectType(pal), gdi::OBJ_PAL);  // the stock palette is never deleted
    // The drawing layer's shutdown lets the palette go too, and a later draw takes it afresh.
    EXPECT_EQ(GetDefaultPalette(), pal);
    EXPECT_EQ(FiniDraw(), 0);
    EXPECT_EQ(FreeDefaultPalette(), nullptr);
    EXPECT_EQ(GetDefaultPalette(), pal);
}

TEST(FontMaster, CheckAndConversionsThroughTheOldTable) {
    Graph *g = AllocGraphPtr();
    // 7 is beyond the faces in the master, as is the 9 given to the series font below;
    // CheckFontMaster must bring both back to 0.
    GetGraphFontInst(g, 3)->faceIndex = 7;
    // Font instances beyond the look's own: a series look's font is checked as well.
    ASSERT_EQ(BindSerDepLook(&g->look, 2), 0);
    SerDepLook *series = hbw::vaAt<SerDepLook>(g->look.handles[hbw::H_SERDEPLOOKS], 1);
    series->font->faceIndex = 9;
    CheckFontMaster(g);
    ASSERT_EQ(GetFontMasterCount(GetGraphFontMaster(g)), 1);
    EXPECT_STREQ(GetFontInfoFromIndex(GetGraphFontMaster(g), 0)->faceName, "Arial");
    EXPECT_EQ(GetGraphFontInst(g, 3)->faceIndex, 0);
    EXPECT_EQ(series->font->faceIndex, 0);
    FontNameInfo times{};
    std::strcpy(times.faceName, "Times New Roman");
    AddFontToFontMaster(GetGraphFontMaster(g), &times);
    // The face was added with zero pitch and character set. This instance gets other values, so
    // finding them in the rebuilt master proves they came from the instance.
    FontInst *f = GetGraphFontInst(g, 3);
    f->faceIndex = 1;
    f->pitchAndFamily = 0x12;
    f->charSet = 2;
    // The old table has to be filled first, because CopyToNewFontMaster rebuilds the master from
    // it.
    ASSERT_EQ(CopyFontMasterToOld(g), 0);
    ASSERT_EQ(CopyToNewFontMaster(g), 0);
    ASSERT_EQ(GetFontMasterCount(GetGraphFontMaster(g)), 2);
    const FontNameInfo *times2 = GetFontInfoFromIndex(GetGraphFontMaster(g), 1);
    EXPECT_STREQ(times2->faceName, "Times New Roman");
    EXPECT_EQ(times2->pitchAndFamily, 0x12);  // taken from the instance that uses the face
    EXPECT_EQ(times2->charSet, 2);
    // The face's bytes come from whichever instance uses it, a series look's included.
    f->faceIndex = 0;
    // With the first instance moved to face 0, the series font is the one set to face 1, and 0x31
    // differs from the earlier 0x12, so a stale value would show.
    series->font->faceIndex = 1;
    series->font->pitchAndFamily = 0x31;
    ASSERT_EQ(CopyToNewFontMaster(g), 0);
    EXPECT_EQ(GetFontInfoFromIndex(GetGraphFontMaster(g), 1)->pitchAndFamily, 0x31);
    // The visitor checks below need this instance back on face 1.
    f->faceIndex = 1;

    // The visitors one by one.
    FontPitchSetInfo info = {1, 0, 0};
    // Visitors answer 1 to go on and 0 to stop. The record asks for face 1, which this instance
    // uses, so its bytes are copied and the walk ends.
    EXPECT_EQ(GetFontInstPitchAndSetInfo(g, f, &info), 0);  // found: the walk stops
    EXPECT_EQ(info.pitchAndFamily, 0x12);
    // The instance uses face 1, so asking for face 0 finds no match and the walk goes on.
    info.index = 0;
    EXPECT_EQ(GetFontInstPitchAndSetInfo(g, f, &info), 1);
    int16_t used[2] = {0, 0};
    EXPECT_EQ(CheckFontInst(g, f, used), 1);
    EXPECT_EQ(used[1], 1);
    // The map is indexed by the old face and holds the new one: map[1] is 0, so face 1 becomes
    // face 0.
    int16_t map[2] = {1, 0};
    EXPECT_EQ(RemapFontIndex(g, f, map), 1);
    EXPECT_EQ(f->faceIndex, 0);
    // The arrays carry no length and have two elements, so the visitors must check the index
    // against the master before using it.
    f->faceIndex = 40;  // beyond the master: neither array is touched
    EXPECT_EQ(CheckFontInst(g, f, used), 1);
    EXPECT_EQ(RemapFontIndex(g, f, map), 1);
    EXPECT_EQ(f->faceIndex, 40);
    // The argument is the number of valid faces. 40 is not below 2, so the instance falls back to
    // face 0.
    int16_t count = 2;
    EXPECT_EQ(RemapInvalidFontIndex(g, f, &count), 1);
    EXPECT_EQ(f->faceIndex, 0);
    EXPECT_EQ(Font_Truetype(4), 1);  // outline fonts are recognised on a current system
    EXPECT_EQ(Font_Truetype(2), 0);
    FreeGraphPtr(g);
}

// Each call is made while the table is being built, in row order and on the shared objects above,
// and the results are compared afterwards. A row that changes the environment or the Graph
// therefore affects the rows after it.
TEST(BadCalls, DocumentedStatusesAndNoCrash) {
    Rect r = {0, 0, 10, 10};
    Box b = {0, 10, 10, 0};
    DetNodeRef empty = {0, nullptr, 0};
    FontMaster fm = {0, nullptr};
    // The first word is the size the record claims; 6 is the one DESetGlobalFontInfo must refuse.
    int16_t rec[4] = {6, 0, 0, 0};
    // The environment is made with a null port, which is what the DrawBegin row depends on.
    DrawEnvironment *e = AllocDrawEnvPtr(nullptr, PORT_DC);
    Graph *g = AllocGraphPtr();
    DetListHandle list = AllocDetListHandle();
    struct Case {
        const char *what;
        int16_t got, want;
    } cases[] = {
        {"FreeDrawEnvPtr(null)", FreeDrawEnvPtr(nullptr), HBW_NOOBJECT},
        {"FreeGraphPtr(null)", FreeGraphPtr(nullptr), HBW_NOOBJECT},
        {"DESetPortInfo kind 6", DESetPortInfo(e, nullptr, 6), HBW_BADARG},
        {"DESetPortInfo kind -1", DESetPortInfo(e, nullptr, -1), HBW_BADARG},
        {"DESetDrawProcs(3)", DESetDrawProcs(e, 3), HBW_BADARG},
        {"DESetPenMode(2)", DESetPenMode(e, 2), HBW_BADARG},
        {"DESetDetList(null)", DESetDetList(e, nullptr), HBW_NOOBJECT},
        {"DESetFontMaster(null)", DESetFontMaster(e, nullptr), HBW_NOOBJECT},
        {"DEGetPalette", DEGetPalette(e), HBW_NOTSUPPORTED},
        {"DESetActionProcs null", DESetActionProcs(nullptr), HBW_NOOBJECT},
        {"Select_Group", Select_Group(e), 0},
        {"Select_UnGroup", Select_UnGroup(e), 0},
        {"DEUpdateWashBands", DEUpdateWashBands(e), HBW_NOTSUPPORTED},
        {"DESetGlobalFontInfo size 6", DESetGlobalFontInfo(e, rec), HBW_BADFONTINFO},
        {"DrawRect null env", DrawRect(nullptr, nullptr, nullptr, 0, 0, 1, 1, 1, 0, 0, nullptr, 0), HBW_NOOBJECT},
        {"DrawLine no look", DrawLine(e, nullptr, 0, 0, 1, 1, 1, 0, 0, nullptr, 0), HBW_NOOBJECT},
        {"DrawLabel no look", SDM_DrawLabel(e, nullptr, &b, "x", 1, 0, 0, nullptr, 0), HBW_NOOBJECT},
        {"DrawBegin without port", DrawBegin(e), HBW_NOOBJECT},
        {"UnlockDetNodeRef empty", UnlockDetNodeRef(&empty), HBW_NODETNODE},
        {"XorDetNodeRef empty", XorDetNodeRef(e, &empty), HBW_NODETNODE},
        {"XorDetNode null", XorDetNode(e, nullptr), HBW_NODETNODEDRAW},
        {"Update_ClearList null", Update_ClearList(nullptr), HBW_NOOBJECT},
        {"DeleteTCBox null", DeleteTCBox(nullptr, 0), HBW_NOOBJECT},
        {"SetGraphPresetType null", SetGraphPresetType(nullptr, 1, 1), 0},
        {"ChangeGraphType null", ChangeGraphType(nullptr, 1), 0},
        {"GetGraphAxisInfo axis 6", GetGraphAxisInfo(g, 6, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), HBW_BADARG},
        {"GetDetNode null", GetDetNode(nullptr, 1, -3, -3, 0, &empty), 0},
        {"FindDetNode null", FindDetNode(nullptr, nullptr, &empty), 0},
        {"SetRamFileSize null", SetRamFileSize(nullptr, 1), HBW_NOOBJECT},
        {"RFseek null", int16_t(RFseek(nullptr, 0, 0)), -1},
        {"RFgetc null", RFgetc(nullptr), -1},
        {"VTAB_DeleteEntry null", VTAB_DeleteEntry(nullptr, 0, 1), HBW_NOOBJECT},
        {"GetIndexFromFontInfo null", GetIndexFromFontInfo(&fm, nullptr), -1},
        {"InsertDetNode null env", InsertDetNode(nullptr, 7, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, &r), HBW_NOOBJECT},
        {"InsertDetNode negative extra", InsertDetNode(e, 7, 1, 0, 0, -4, nullptr, nullptr, nullptr, nullptr, &r), HBW_BADARG},
        {"Draw3DGraph without a graph", Draw3DGraph(e, nullptr, nullptr, 1, 1), HBW_NOOBJECT},
        {"PieDraw without a graph", PieDraw(e, nullptr, nullptr, 0, 0, 0, 0), HBW_NOOBJECT},
        {"PrintGraph without a graph", PrintGraph(nullptr, nullptr, 1, 1, 0), HBW_NOOBJECT},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // This drawing procedure fails the test if it is ever called, so the status below is shown to
    // come back before any drawing. The previous procedure is kept and put back afterwards,
    // because the setting outlives this test.
    HBWDrawGraphProc before = SetPrintDrawProc([](DrawEnvironment *, Graph *, int16_t, int16_t, int16_t) -> int16_t {
        ADD_FAILURE() << "nothing is drawn without a Graph";
        return 0;
    });
    EXPECT_EQ(PrintGraph(nullptr, nullptr, 1, 1, 0), HBW_NOOBJECT);
    SetPrintDrawProc(before);
    EXPECT_EQ(AllocDrawEnvPtr(nullptr, 9), nullptr);
    EXPECT_EQ(XlateRamFileName("**RAM**12345"), nullptr);
    EXPECT_EQ(MakeDetNodePtr(list, 999999), nullptr);  // offsets past the list are refused
    EXPECT_EQ(MatchNextDetNode(list, -8, -3, -3, -3, 0), nullptr);
    // The handle is passed by address so that the call can clear it, leaving no stale handle
    // behind.
    FreeDetListHandle(&list);
    EXPECT_EQ(list, nullptr);
    FreeGraphPtr(g);
    FreeDrawEnvPtr(e);
}

TEST(SelectionLists, ItemsUpdateListAndStacksHeader) {
    SelList *l = Select_AllocList();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(Select_GetFirstItem(l, nullptr), nullptr);
    DetNodeRef empty = {0, nullptr, 0};
    // A reference without a node adds nothing and answers null, so the list is still empty when it
    // is freed.
    EXPECT_EQ(Select_AddItem(nullptr, l, &empty), nullptr);
    DetNodeRef ref;
    // The reference is not initialised, so the call has to write it even when there is no item.
    Item2DetRef(nullptr, &ref);
    EXPECT_EQ(ref.nodeOffset, 0);
    // Success is 1 here, not the 0 of the status calls.
    EXPECT_EQ(Select_FreeList(l), 1);
    Graph *g = AllocGraphPtr();
    int32_t box[4] = {1, 2, 3, 4};
    Update_AddRect2List(g, 10, 1, 2, box);
    // The rectangle is the same and only the object number differs, yet it is kept as a separate
    // entry.
    Update_AddRect2List(g, 11, 1, 2, box);
    EXPECT_EQ(Update_GetCount(g), 2);
    EXPECT_EQ(Update_ClearList(g), 0);
    EXPECT_EQ(Update_GetCount(g), 0);
    // Both start at -1 so that the zeros below can only have been written by the call.
    int16_t row = -1, col = -1;
    DLGetStacksHeaderPos(g, &row, &col);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 0);
    FreeGraphPtr(g);
}
