// Which preset kinds the engine draws itself and which it leaves to the host. The README's list of kinds
// that answer a status instead of a chart is this table: a kind that gains a drawer, or loses one, shows
// here first.
#include "chart_fixture.h"

#include <map>
#include <string>

namespace {
using namespace charttest;

struct Kinds : ChartPicture {
    Kinds() : ChartPicture("kinds") {}
};

TEST_F(Kinds, EveryPresetEitherDrawsOrAnswersItsStatus) {
    // Type name -> what the graph layer answers for it with ordinary data; every other kind draws (0).
    const std::map<std::string, int16_t> leftToTheHost = {
        {"Histogram", HBW_NODRAWER},  {"BoxPlot", HBW_NODRAWER},
        {"BoxPlotTC", HBW_NODRAWER},  {"ContourPlot", HBW_NODRAWER}, {"VStemLeaf", HBW_NODRAWER},
        {"Table", HBW_NODRAWER},      {"PieBar", HBW_NODRAWER},
        // Spectral maps and text charts are drawn by the host's own call (SpecMap2D into the frame, the
        // annotation layer for the text chart's items) after this answer.
        {"SpecMapCell", HBW_NODRAWER}, {"Text", HBW_NODRAWER},
        // A 3-D kind whose cells have no riser shape.
        {"3D.Scatter", 792}};
    std::map<std::string, int> seen;
    for (int16_t family = 0; family < 8; ++family)
        for (int16_t variant = 0; variant < 23; ++variant) {
            if (SetGraphPresetType(g, family, variant) != 1) continue;
            cells({{12, 15, 9, 14}, {8, 11, 13, 10}, {5, 7, 6, 9}}, "Region ");
            const std::string type = GetGraphTypeName(g);
            const int16_t st = draw("preset-" + std::to_string(family) + "-" + std::to_string(variant));
            auto it = leftToTheHost.find(type);
            EXPECT_EQ(st, it == leftToTheHost.end() ? 0 : it->second) << "family " << family << " variant " << variant
                                                                         << " (" << type << ")";
            ++seen[type];
        }
    // The table names kinds the presets really reach.
    for (const auto &[type, status] : leftToTheHost) EXPECT_GT(seen[type], 0) << type;
}

// Kinds reached only by name, without a preset, answer the same way.
TEST_F(Kinds, KindsWithoutAPresetAreLeftToTheHostToo) {
    for (const char *type : {"Hinge", "HHistogram", "HBoxPlot", "HBoxPlotTC", "HContourPlot"}) {
        ASSERT_EQ(SetGraphPresetType(g, 2, 0), 1);
        cells({{12, 15, 9, 14}, {8, 11, 13, 10}}, "Region ");
        ASSERT_EQ(SetGraphType(g, GetGraphTypeIndexFromName(type), type), 0) << type;
        EXPECT_EQ(draw(std::string("named-") + type), HBW_NODRAWER) << type;
    }
}

}  // namespace
