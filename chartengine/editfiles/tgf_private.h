// What the two halves of the TIFFGRAPH file share: the images of the Graph's stored parts that
// the records read and write, and the staging a load fills before the Graph takes anything.
// Private to the library.
#pragma once

#include "files_private.h"
#include "pks_tables.h"
#include "chartengine/hbwanno.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbw3d.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hbw::tgf {

// The look, attribute words, data look, font master and separate area in their stored layout, as
// the typed-stream descriptions lay them out: the records name their fields by item.
struct Images {
    uint8_t *sec[SEC_COUNT] = {};
    int16_t attr[71] = {};
};

// One cell of a data record, for the page it was read into.
struct StagedCell {
    int16_t page, row, col;
    uint8_t kind, format, align;
    int32_t l = 0;
    double r = 0;
    std::string s;
    int16_t colData = 0;
};

struct StagedRun {
    bool format;
    int16_t value;
    int32_t rect[4];
};

// Everything a load reads, kept apart from the Graph until the whole file has been read.
struct Stage {
    Graph *target = nullptr;
    Images img;
    bool haveImages = false;
    Graph *scratch = nullptr;       // holds the annotation list read, and nothing else of use
    bool annotationsMet = false;
    std::vector<Anode *> nodes;     // the scratch list's nodes by index
    bool fontsMet = false;
    AreaInst *defArea = nullptr;    // copies of the Graph's defaults, changed by the records
    LineInst *defLine = nullptr;
    FontInst *defFont = nullptr;
    int16_t washBands[6] = {};
    double tcDouble = 0;
    int16_t tcWord1 = 0, tcWord2 = 0, riserDetNodeLimit = 0;
    double docWidth = 0, docHeight = 0;
    int16_t palette[256][3] = {};
    int16_t fileWords[8] = {};
    int32_t fileLong = 0;
    bool descriptionMet = false;
    std::string description;
    bool thumbMet = false;
    int16_t thumbWidth = 0, thumbHeight = 0;
    int16_t thumbColors[256][3] = {};
    std::vector<uint8_t> thumbPixels;
    bool dataMet = false;
    int16_t pageCount = 0, curPage = 0;
    std::vector<StagedCell> cells;
    int lastKind = -1;              // of the last area, line or font record: object 1041 names two
    bool levelsMet = false;         // the data info's level count, its stored word and its tables
    int16_t levelCount = 0, storedWord = 0;
    bool tableMet[3] = {};
    int16_t tables[3][HBW_MAXLEVELS] = {};
    bool runsMet = false;
    std::vector<StagedRun> runs;
    // Graph records outside the stored layout: the words after each hit-test list's handle, the
    // drawing state with the content of its handle, the old font master, the riser visualisation
    // list and the per-object fonts. What is allocated here is the stage's until the commit
    // swaps it with the Graph's.
    int16_t detWords[3][3] = {};
    uint8_t drawingState[540] = {};
    bool stateBytesMet = false;
    std::vector<uint8_t> stateBytes;
    bool oldFontsMet = false;
    int16_t oldBufSize = 0, oldFreeBytes = 0, oldCount = 0;
    uint8_t oldNames[32] = {};
    std::vector<OldFontNameInfo> oldEntries;
    bool visualizeMet = false;
    std::vector<VisualizeRec> visualize;
    MEMHDL objectFonts = nullptr;   // a VARARRAY of FontInst, as the Graph keeps them; made by the first record
};

// The most per-object fonts a Graph has (objects 365 to 395).
constexpr int32_t kObjectFonts = 31;
// The most entries a list of the file holds.
constexpr int32_t kListMost = 32000;

// A payload being built, in the file's byte order.
struct Out {
    std::vector<uint8_t> v;
    bool swap = false;
    void put(const void *p, size_t width, size_t n);
    void i16(const void *p, size_t n = 1) { put(p, 2, n); }
    void i32(const void *p, size_t n = 1) { put(p, 4, n); }
    void f64(const void *p, size_t n = 1) { put(p, 8, n); }
    void raw(const void *p, size_t n);
    void w(int16_t x) { i16(&x); }
};

// A payload read whole; every read stays within it and fails once it would pass the end.
struct In {
    const uint8_t *p = nullptr;
    size_t n = 0, pos = 0;
    bool swap = false;
    bool ok = true;
    bool get(void *dst, size_t width, size_t count);
    bool i16(void *dst, size_t count = 1) { return get(dst, 2, count); }
    bool i32(void *dst, size_t count = 1) { return get(dst, 4, count); }
    bool f64(void *dst, size_t count = 1) { return get(dst, 8, count); }
    bool raw(void *dst, size_t count);
    int16_t w() {
        int16_t x = 0;
        i16(&x);
        return x;
    }
    size_t left() const { return n - pos; }
};

// Writes every record of the Graph (its images made by the caller) in the order readers expect.
int16_t writeRecords(TIFFGraphContext *c, Graph *g, Images &img, int32_t mask);
// Applies one record of a known tag; -1 when the tag is not one of the file's records.
int16_t applyRecord(Stage &st, int16_t tag, In &in);
bool knownTag(int16_t tag);

}  // namespace hbw::tgf
