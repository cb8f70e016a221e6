// Host data for the tests: a Graph given series x groups cells in host mode, each value from a
// function of its series and group.
#pragma once

#include "chartengine/hbwdata.h"

namespace hbwtest {

template <class Value>
void fillCells(Graph *g, int16_t series, int16_t groups, Value value) {
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = series;
    d.groupCount = groups;
    SetGraphDataInfo(g, &d);
    for (int16_t s = 0; s < series; ++s)
        for (int16_t gr = 0; gr < groups; ++gr) SetGraphRowColData(g, s, gr, value(s, gr));
}

}  // namespace hbwtest
