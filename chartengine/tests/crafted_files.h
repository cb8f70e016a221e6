// Charts the graph-file tests and the graph-file bench make as a hand-made or damaged file could make them,
// and the files they are saved as: a polar chart with two radial axes whose angle axis and both radial
// axes ask for a thousand divisions, and radar charts of thousands of groups whose two series zigzag
// between near the centre and the rim; each with every line of one width (a pixel, or 32,767 units: as wide
// as the picture); and a line chart of three series of as many groups as a data page holds, zigzagging
// from the bottom of the frame to its top at every point.
#pragma once

#include "file_fixtures.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwgraph.h"

#include <cstring>
#include <string>
#include <vector>

namespace hbwtest {

// A Graph with the Liberation Sans face, white backgrounds, fonts of 700 units, the preset (family,
// variant) and cells of `groups` columns per series holding `value`(series, column). Answers the preset's
// answer (1 when the Graph took it).
inline int16_t makeChart(Graph *g, int16_t family, int16_t variant, int16_t series, int16_t groups,
                         double (*value)(int16_t series, int16_t column)) {
    FontNameInfo face{};
    std::strncpy(face.faceName, "Liberation Sans", sizeof face.faceName - 1);
    face.pitchAndFamily = 0x22;
    AddFontToFontMaster(GetGraphFontMaster(g), &face);
    PostInitLook(g);
    int16_t preset = SetGraphPresetType(g, family, variant);
    int16_t white[3] = {-1, -1, -1};
    for (int16_t object : {1, 2, 6}) SetGraphAttr(g, 1, object, -3, -3, 464, white);
    for (int16_t f = 0; f < 13; ++f) GetGraphFontInst(g, f)->size = 700;
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = series;
    d.groupCount = groups;
    SetGraphDataInfo(g, &d);
    for (int16_t s = 0; s < series; ++s) {
        SetGraphSeriesLabel(g, s, ("Series " + std::to_string(s + 1)).c_str());
        for (int16_t c = 0; c < groups; ++c) SetGraphRowColData(g, s, c, value(s, c));
    }
    return preset;
}

// Every line look of the Graph (frame, axes, gridlines, circles, series lines and borders) `width` units
// wide.
inline void everyLine(Graph *g, int16_t width) {
    for (int16_t i = 0; i < 44; ++i) GetGraphLineInst(g, i)->width = width;
    BindBorders(g, 8);
    for (int16_t i = 0; i < 8; ++i)
        if (LineInst *b = GetQDRBorder(g, i)) b->width = width;
}

// A thousand fixed divisions on the angle axis and on both radial axes.
inline void thousandDivisions(Graph *g) {
    int16_t w[7] = {0, 1, 0, 1, 0, 1000, 0};
    for (int16_t code : {39, 40, 41}) SetBarAttr(g, -3, -3, 9999, code, w);
}

inline std::vector<uint8_t> savedFile(Graph *g) {
    Ram ram;
    PKSWritePath(&ram.s, g, 255);
    return ram.bytes();
}

// The polar chart with two radial axes (four series of eight points), a thousand divisions on its three
// axes and every line `width` units wide: 7 KB.
inline std::vector<uint8_t> polarDualThousandDivisionsFile(int16_t width) {
    Graph *g = AllocGraphPtr();
    makeChart(g, 5, 11, 4, 16, [](int16_t s, int16_t c) { return c % 2 == 0 ? c * 22.5 : 3.0 + s * 2 + c % 3; });
    thousandDivisions(g);
    everyLine(g, width);
    std::vector<uint8_t> bytes = savedFile(g);
    FreeGraphPtr(g);
    return bytes;
}

// A radar chart of `groups` groups whose two series zigzag between near the centre and the rim, every line
// `width` units wide, with a thousand divisions on the radial axis when asked (8,000 groups: 366 KB).
inline std::vector<uint8_t> radarZigzagFile(int16_t groups, int16_t width, bool divisions) {
    Graph *g = AllocGraphPtr();
    makeChart(g, 5, 12, 2, groups, [](int16_t s, int16_t c) { return c % 2 ? 10.0 - s : 1.0 + s; });
    if (divisions) thousandDivisions(g);
    everyLine(g, width);
    std::vector<uint8_t> bytes = savedFile(g);
    FreeGraphPtr(g);
    return bytes;
}

// A line chart of three series of 32,764 groups each (as many as a data page holds) zigzagging between
// near the bottom and near the top of its frame, every line `width` units wide, 0 for the looks' own
// widths (at 1920 x 1440, 170 units are 10 pixels): 1.8 MB. The same cells as a scatter chart when asked.
// Every series' markers (one at each point) are of the shape `marker` when given (4 and 23 ellipses, 5 a
// diamond). `spread` moves each point's end a twentieth of a unit further, 23 steps round, and the series
// apart, so that at 1920 x 1440 no two markers fall on one place (else each series has two places a column).
inline std::vector<uint8_t> lineZigzagFile(int16_t width, bool scatter = false, int16_t marker = 0,
                                           bool spread = false) {
    Graph *g = AllocGraphPtr();
    auto repeated = [](int16_t s, int16_t c) { return c % 2 ? 10.0 - s : 1.0 + s; };
    auto apart = [](int16_t s, int16_t c) {
        double step = (c % 23) * 0.05;
        return c % 2 ? 10.0 - 1.5 * s - step : 1.0 + 1.5 * s + step;
    };
    makeChart(g, scatter ? 5 : 3, scatter ? 3 : 0, 3, HBW_MAXCELLGROUPS, spread ? +apart : +repeated);
    if (width > 0) everyLine(g, width);
    if (marker) {
        CreateRisers(g, 3);
        for (int16_t s = 0; s < 3; ++s) SetBarAttr(g, s, -3, 9999, 60, &marker);
    }
    std::vector<uint8_t> bytes = savedFile(g);
    FreeGraphPtr(g);
    return bytes;
}

}  // namespace hbwtest
