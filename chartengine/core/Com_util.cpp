// Graph types: the sorted catalogue of 49 names, the family tests, engine class and
// orientation, the eight preset families and the 90 graph-type indexes hosts choose from.
#include "data_private.h"
#include "chartengine/hbwattr.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {
// Turns a chart kind into the look fields that describe it, and back again. A kind can be a
// catalogue name, the name's position in the catalogue, a preset given as family and variant, or
// one of 90 host indexes. ChangeGraphType looks a host index up in typeRows and sends preset, data
// format and orientation through the attribute calls; GetGraphTypeIndex2 reads the same three and
// searches the rows. The catalogue must stay in strcmp order, because names are found by binary
// search and the numeric literals in the family tests are positions in it: 18 is Bars, 45 is Text.
const char *const kTypes[49] = {
    "3D.Bars", "3D.ColArea", "3D.ColLine", "3D.ColStep", "3D.Cube", "3D.CutCorner", "3D.Diamond", "3D.Honeycomb",
    "3D.Model", "3D.Octagon", "3D.Pyramid", "3D.RowArea", "3D.RowLine", "3D.RowStep", "3D.Scatter", "3D.Square",
    "3D.Surface", "Area", "Bars", "BoxPlot", "BoxPlotTC", "Bubble", "ContourPlot", "Gantt", "HArea", "HBars",
    "HBoxPlot", "HBoxPlotTC", "HBubble", "HContourPlot", "HHistogram", "HLines", "HScatter", "Hinge", "Histogram",
    "Lines", "MultPie", "OHLClose", "Pie", "PieBar", "Polar", "Radar", "Scatter", "SpecMapCell", "Table", "Text",
    "URadarArea", "VJapaneseStock", "VStemLeaf"};

// A preset is identified by all four fields together, since one name serves several variants. The
// name must fit the 16 bytes of graphTypeName, terminator included.
struct Variant {
    const char *name;
    int16_t subType, dual, bipolar;
};
// Only the first count entries of v are filled; the rest are zero with a null name, so loops and
// range checks must stop at count. The largest family sets the size of 23.
struct Family {
    int16_t engine;
    int16_t count;
    Variant v[23];
};

// The first twelve variants run through three subtypes, each with the four mixes of dual and
// bipolar. Variant 7, for example, gives subtype 7 / 4 = 1, dual 7 % 2 = 1 and bipolar (7 / 2) % 2
// = 1. Variant 12 stands alone as subtype 3.
Family rule13(const char *name) {
    Family f{2, 13, {}};
    for (int k = 0; k < 12; ++k) f.v[k] = {name, int16_t(k / 4), int16_t(k % 2), int16_t((k / 2) % 2)};
    f.v[12] = {name, 3, 0, 0};
    return f;
}

// The table is filled on the first call and reused afterwards. The position of a family and of a
// variant within it is the pair that hosts pass in attribute 484, so reordering entries changes
// what stored numbers mean.
const Family *families() {
    static Family fams[8];
    static bool made = false;
    if (made) return fams;
    const char *f0[17] = {"3D.Bars", "3D.Cube", "3D.CutCorner", "3D.Diamond", "3D.Octagon", "3D.Pyramid",
                          "3D.Square", "3D.RowArea", "3D.RowLine", "3D.RowStep", "3D.ColArea", "3D.ColLine",
                          "3D.ColStep", "3D.Honeycomb", "3D.Model", "3D.Surface", "3D.Scatter"};
    fams[0] = {3, 17, {}};
    for (int i = 0; i < 17; ++i) fams[0].v[i] = {f0[i], 0, 0, 0};
    fams[1] = rule13("Area");
    fams[2] = rule13("Bars");
    fams[3] = rule13("Lines");
    fams[4] = {2, 8, {{"Pie", 0, 0, 0}, {"Pie", 6, 0, 0}, {"MultPie", 0, 0, 0}, {"MultPie", 5, 0, 0},
                      {"MultPie", 6, 0, 0}, {"MultPie", 7, 0, 0}, {"PieBar", 0, 0, 0}, {"PieBar", 6, 0, 0}}};
    // Variants 11 and 16 are the same Polar entry. GetGraphPresetType takes the first match, so a
    // chart set to 16 reads back as 11.
    fams[5] = {2, 23, {{"Histogram", 0, 0, 0}, {"SpecMapCell", 0, 0, 0}, {"Polar", 0, 0, 0}, {"Scatter", 0, 0, 0},
                       {"Scatter", 0, 1, 0}, {"OHLClose", 0, 0, 0}, {"OHLClose", 0, 1, 0}, {"ContourPlot", 2, 0, 0},
                       {"BoxPlot", 2, 0, 0}, {"BoxPlotTC", 0, 0, 0}, {"BoxPlot", 2, 1, 0}, {"Polar", 0, 1, 0},
                       {"Radar", 0, 0, 0}, {"Radar", 1, 0, 0}, {"Radar", 0, 1, 0}, {"Radar", 1, 1, 0},
                       {"Polar", 0, 1, 0}, {"Bubble", 0, 0, 0}, {"Bubble", 0, 1, 0}, {"Gantt", 2, 0, 0},
                       {"URadarArea", 0, 0, 0}, {"VJapaneseStock", 0, 0, 0}, {"VStemLeaf", 0, 0, 0}}};
    fams[6] = {2, 1, {{"Table", 0, 0, 0}}};
    // The four Text variants are identical, so each of them reads back as variant 0.
    fams[7] = {2, 4, {{"Text", 0, 0, 0}, {"Text", 0, 0, 0}, {"Text", 0, 0, 0}, {"Text", 0, 0, 0}}};
    made = true;
    return fams;
}

// An orient of -1 means the row says nothing about orientation: ChangeGraphType leaves it alone
// and GetGraphTypeIndex2 accepts either value.
struct Row {
    int16_t family, variant, format, orient;
};
const Row *typeRows() {
    static Row rows[90];
    static bool made = false;
    if (made) return rows;
    // These are rule13 variant numbers in the order of the host indexes. Bars use their own list,
    // which brings in subtype 2 through variants 8, 9 and 11.
    const int16_t v1[7] = {0, 4, 3, 7, 1, 5, 12}, v2[7] = {8, 4, 9, 5, 11, 7, 12};
    // Rows 0 to 41 are six blocks of seven: each of families 1, 2 and 3 with orientation 1, then
    // with 0. Index 17 is 14 + 3, so it takes v2[3] = 5, which is Bars with subtype 1 and two
    // value axes.
    for (int i = 0; i < 7; ++i) {
        rows[i] = {1, v1[i], 0, 1};
        rows[7 + i] = {1, v1[i], 0, 0};
        rows[14 + i] = {2, v2[i], 0, 1};
        rows[21 + i] = {2, v2[i], 0, 0};
        rows[28 + i] = {3, v1[i], 0, 1};
        rows[35 + i] = {3, v1[i], 0, 0};
    }
    // Variants 3 and 4 change places here, so host index 45 selects variant 4 and index 46 variant
    // 3.
    const int16_t pie[8] = {0, 1, 2, 4, 3, 5, 6, 7};
    for (int i = 0; i < 8; ++i) rows[42 + i] = {4, pie[i], 0, -1};
    const Row rest[40] = {{5, 3, 1, -1},  {5, 4, 1, -1},  {5, 3, 2, -1},  {5, 4, 2, -1},  {5, 2, 1, -1},
                          {5, 11, 1, -1}, {5, 12, 0, -1}, {5, 13, 0, -1}, {5, 14, 0, -1}, {5, 15, 0, -1},
                          {5, 17, 2, -1}, {5, 18, 2, -1}, {5, 19, 1, -1}, {5, 5, 1, -1},  {5, 6, 1, -1},
                          {5, 5, 2, -1},  {5, 6, 2, -1},  {5, 5, 3, -1},  {5, 6, 3, -1},  {5, 1, 0, -1},
                          {5, 0, 0, 1},   {5, 0, 0, 0},   {6, 0, 0, -1},  {0, 0, 0, -1},  {0, 5, 0, -1},
                          {0, 4, 0, -1},  {0, 2, 0, -1},  {0, 1, 0, -1},  {0, 3, 0, -1},  {0, 10, 0, -1},
                          {0, 11, 0, -1}, {0, 12, 0, -1}, {0, 7, 0, -1},  {0, 8, 0, -1},  {0, 9, 0, -1},
                          {0, 15, 0, -1}, {0, 14, 0, -1}, {0, 13, 0, -1}, {0, 16, 2, -1}, {0, 16, 3, -1}};
    // The 42 rows above, the 8 pie rows and these 40 make 90. That number is repeated in
    // GetNbGraphTypeIndexes, in the range check of ChangeGraphType and in the search loop of
    // GetGraphTypeIndex2, so they change together.
    for (int i = 0; i < 40; ++i) rows[50 + i] = rest[i];
    made = true;
    return rows;
}

bool in(int16_t t, std::initializer_list<int16_t> set) {
    for (int16_t v : set)
        if (v == t) return true;
    return false;
}

// Graph attribute 62: the orientation rewrites the type name. A name without the other form
// is refused and the type stays as it was.
}  // namespace

extern "C" {

// Binary search over the catalogue, with upper and lower case kept apart. A null or unknown name
// gives -1.
int16_t GetGraphTypeIndexFromName(const char *name) {
    if (!name) return -1;
    int lo = 0, hi = 48;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(name, kTypes[mid]);
        if (c == 0) return int16_t(mid);
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return -1;
}

// The fallback text has 16 characters, one more than SetGraphType accepts, so it cannot be stored
// as a type by passing it back.
const char *GetGraphTypeNameFromIndex(int16_t index) {
    return index >= 0 && index < 49 ? kTypes[index] : "UnknownGraphType";
}

// Either output may be null and is then skipped. A name buffer must hold 16 bytes, because the
// whole field is copied whatever the length of the name.
int16_t GetGraphType(Graph *g, int16_t *index, char *name) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (index) *index = g->look.graphTypeIndex;
    if (name) std::memcpy(name, g->look.graphTypeName, 16);
    return 0;
}
int16_t GetGraphTypeIndex(Graph *g) { return hbw::live(g) ? g->look.graphTypeIndex : -1; }
// The pointer leads into the graph's own look, so its text changes with the next change of type.
const char *GetGraphTypeName(Graph *g) { return hbw::live(g) ? g->look.graphTypeName : nullptr; }

// Stores the two values as given, without checking that they belong together and without touching
// engine class, subtype or series looks. SetGraphPresetType is the call that keeps all of these in
// step.
int16_t SetGraphType(Graph *g, int16_t index, const char *name) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    // Fifteen characters and the terminator fill the 16-byte field exactly.
    if (!name || std::strlen(name) > 15) return HBW_BADARG;
    g->look.graphTypeIndex = index;
    std::memset(g->look.graphTypeName, 0, 16);
    std::strcpy(g->look.graphTypeName, name);
    return 0;
}

int16_t IsObjectATextBox(int16_t o) { return (o >= 3 && o <= 5) || (o >= 768 && o <= 779); }

// The order of the tests matters: a text box object answers 5 even when graphObject is 0, and the
// type index is looked at only for engine class 2.
int16_t GetGraphEngineClass(Graph *g, int16_t graphObject, const int16_t *object) {
    if (!hbw::live(g)) return 0;
    if (object && IsObjectATextBox(*object)) return 5;
    if (graphObject == 0) return 4;
    if (g->look.engineClass != 2) return 3;
    int16_t t = g->look.graphTypeIndex;
    // Catalogue positions of MultPie, Pie and PieBar.
    if (t == 36 || t == 38 || t == 39) return 2;
    if (t == 45) return 5;
    return 1;
}

int16_t IsGraphATextChart(Graph *g) { return hbw::live(g) && g->look.engineClass == 2 && g->look.graphTypeIndex == 45; }

// Orientation is worked out from the stored name: 0 for the names listed here, compared without
// regard to case, and 1 for everything else, including a graph that is not live.
int16_t GetGraphOrientation(Graph *g) {
    if (!hbw::live(g)) return 1;
    static const char *const h[] = {"HArea", "HBars", "HBoxPlot", "HContourPlot", "HScatter", "HHistogram",
                                    "HBubble", "HLines"};
    for (const char *n : h)
        if (strcmpi(g->look.graphTypeName, n) == 0) return 0;
    return 1;
}

// Besides Lines and HLines, Radar (41) counts as a line chart, which matters for the line mode in
// SetGraphPresetType.
int16_t Is2DLineGraph(int16_t t) { return in(t, {31, 35, 41}); }
// Polar (40) is grouped with Scatter and HScatter.
int16_t Is2DScatterGraph(int16_t t) { return in(t, {32, 40, 42}); }
int16_t Is2DBubbleGraph(int16_t t) { return in(t, {21, 28}); }
// URadarArea (46) is grouped with Area and HArea.
int16_t Is2DAreaGraph(int16_t t) { return in(t, {17, 24, 46}); }
int16_t Is2DBarGraph(int16_t t) { return in(t, {18, 25}); }
int16_t Is2DHistogram(int16_t t) { return in(t, {30, 34}); }
int16_t Is2DPie(int16_t t) { return in(t, {36, 38, 39}); }
int16_t GraphCanDoFake3D(Graph *g) { return hbw::live(g) && in(g->look.graphTypeIndex, {17, 18, 24, 25, 30, 31, 34, 35}); }

// Answers 1 when the preset was applied, 0 for a bad graph, family or variant, and otherwise the
// status from CheckDualYStatus. All refusals come before the first write, so a refused preset
// leaves the look as it was.
int16_t SetGraphPresetType(Graph *g, int16_t family, int16_t variant) {
    if (!hbw::live(g) || family < 0 || family > 7) return 0;
    const Family &f = families()[family];
    if (variant < 0 || variant >= f.count) return 0;
    const Variant &v = f.v[variant];
    // Two value axes need two series, half of them on the second axis. A chart that has no data yet
    // takes the kind (hosts commonly choose it first); its drawing reports a single series later.
    if (v.dual) {
        int16_t S = 0, G = 0;
        GetSGCount(g, 1, &S, &G);
        if (S > 0) {
            if (int16_t st = CheckDualYStatus(g)) return st;
        }
    }
    // Must be read before the index is overwritten below; the choice of line mode compares old and
    // new kind.
    int16_t oldIndex = g->look.graphTypeIndex;
    g->look.engineClass = f.engine;
    std::memset(g->look.graphTypeName, 0, 16);
    std::strcpy(g->look.graphTypeName, v.name);
    g->look.subType = v.subType;
    g->look.dualYAxes = v.dual;
    g->look.bipolar = v.bipolar;
    int16_t index = GetGraphTypeIndexFromName(v.name);
    g->look.graphTypeIndex = index;
    // Each series is put on the new kind, which replaces any kind a series had of its own.
    for (int32_t i = 0; i < hbw::vaCount(g->dlook.seriesLooks); ++i)
        hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, i)->seriesGraphType = index;
    g->look.attr276 = 0;
    // The series' line mode follows the kind: a line chart shows lines and markers, a scatter chart
    // markers only, and leaving a scatter chart brings the lines back.
    int16_t lineMode = -1;
    // Only a move between groups sets a mode. Bars (18) to Scatter (42) gives 1, Scatter back to
    // Bars gives 0, and Radar to Lines stays at -1 because both are line charts, so the loop below
    // is skipped.
    if (Is2DLineGraph(index) && !Is2DLineGraph(oldIndex)) lineMode = 0;
    else if (Is2DScatterGraph(index) && !Is2DScatterGraph(oldIndex)) lineMode = 1;
    else if (Is2DScatterGraph(oldIndex) && !Is2DScatterGraph(index)) lineMode = 0;
    if (lineMode >= 0) {
        MEMHDL dep = g->look.handles[hbw::H_SERDEPLOOKS];
        for (int32_t i = 0; i < hbw::vaCount(dep); ++i) hbw::vaAt<SerDepLook>(dep, i)->serDepAttr96 = lineMode;
    }
    return 1;
}

// Searches for the first preset with the same engine class, name, subtype, dual and bipolar
// values. Without a match both outputs stay at -1 and the answer is 0, unless the pie-bar mode
// below applies.
int16_t GetGraphPresetType(Graph *g, int16_t *family, int16_t *variant) {
    if (family) *family = -1;
    if (variant) *variant = -1;
    if (!hbw::live(g)) return 0;
    const Family *fams = families();
    for (int16_t fi = 0; fi < 8; ++fi) {
        if (fams[fi].engine != g->look.engineClass) continue;
        for (int16_t vi = 0; vi < fams[fi].count; ++vi) {
            const Variant &v = fams[fi].v[vi];
            if (std::strcmp(v.name, g->look.graphTypeName) == 0 && v.subType == g->look.subType &&
                v.dual == g->look.dualYAxes && v.bipolar == g->look.bipolar) {
                if (family) *family = fi;
                if (variant) *variant = vi;
                return 1;
            }
        }
    }
    // Family 4, variant 6 is the plain PieBar entry of the preset table.
    if (g->look.pieBarMode) {
        if (family) *family = 4;
        if (variant) *variant = 6;
        return 1;
    }
    return 0;
}

int16_t GetNbGraphTypeIndexes(void) { return 90; }

// A chart kind chosen by one number goes through the attributes of preset, data format and
// orientation, as a host setting them one by one would.
int16_t ChangeGraphType(Graph *g, int16_t index) {
    if (!hbw::live(g) || index < 0 || index > 89) return 0;
    const Row &r = typeRows()[index];
    int16_t pair[2] = {r.family, r.variant};
    // The preset goes first and anything but 1 stops the sequence, so format and orientation are
    // not applied to a refused kind. Index 14, for example, sends {2, 8}, then format 0, then
    // orientation 1.
    int16_t answer = SetGraphAttrSL(g, nullptr, 484, pair);
    if (answer != 1) return answer;
    int16_t format = r.format;
    answer = SetGraphAttrSL(g, nullptr, 16, &format);
    if (answer != 1 || r.orient == -1) return answer;
    int16_t orient = r.orient;
    return SetGraphAttrSL(g, nullptr, 62, &orient);
}

// The first fitting row wins. An answer of 0 is both the first row and the result when the graph
// is not live, an attribute cannot be read or no row fits.
int16_t GetGraphTypeIndex2(Graph *g) {
    if (!hbw::live(g)) return 0;
    int16_t pair[2] = {-1, -1}, format = 0, orient = 0;
    if (GetGraphAttrSL(g, nullptr, 484, pair) != 1 || GetGraphAttrSL(g, nullptr, 16, &format) != 1 ||
        GetGraphAttrSL(g, nullptr, 62, &orient) != 1)
        return 0;
    const Row *rows = typeRows();
    for (int16_t i = 0; i < 90; ++i)
        if (rows[i].family == pair[0] && rows[i].variant == pair[1] && rows[i].format == format &&
            (rows[i].orient == -1 || rows[i].orient == orient))
            return i;
    return 0;
}

}  // extern "C"
