// The record descriptions of the typed-stream graph file: one entry table holding the reusable
// records (effects, area, line, font, axis range, axis) and one range per section, with the
// entry index of every numbered item so that the mapping between a Graph and its stream image
// can name the fields it moves. Private to the library.
#pragma once

#include "chartengine/hbwfiles.h"

#include <vector>

namespace hbw {

enum PksSection { SEC_LOOK = 0, SEC_ATTR, SEC_DLOOK, SEC_TEXTS, SEC_ANNOS, SEC_CELLS, SEC_FONTS, SEC_AREA, SEC_COUNT };

struct PksTables {
    std::vector<PKSEntry> e;
    int32_t first[SEC_COUNT], last[SEC_COUNT];
    int32_t L[131];             // look items L1 .. L130
    int32_t D[23];              // data-look items D1 .. D22
    int32_t A[33];              // axis-record items A1 .. A32, within the axis structure
    int32_t sfx, area, line, font, axisRange, axis;     // STRUCT entries
    int32_t areaFirst, lineFirst, fontFirst, axisFirst, axisRangeFirst;  // first entries of those structures
    int32_t textsArray, anno, fontsVarptr, sepArea;
    PKSDescriptor descriptor(int s) const { return {first[s], last[s], e.data(), nullptr}; }
    // Memory size of a structure, and the offset of one of its items within it.
    uint32_t structSize(int32_t structEntry) const;
    int32_t offsetIn(int32_t structEntry, int32_t item) const;
    int32_t offsetInSection(int s, int32_t item) const { return PKSFieldOffset(e.data(), first[s], last[s], item); }
};

const PksTables &pksTables();

}  // namespace hbw
