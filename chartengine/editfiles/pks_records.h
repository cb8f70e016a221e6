// The typed-stream graph file's records of a Graph's annotation list, its text-chart texts and
// its text-chart boxes, moved between the Graph and the section images that the typed streams
// read and write. The look records (area, line, font) are the look mapping's own, lent here.
// Private to the library.
#pragma once

#include "engine_private.h"

#include <cstdint>
#include <cstring>

namespace hbw {

// A value of a section image, which keeps no alignment.
template <typename T>
T get(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void put(uint8_t *p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// The look mapping's records, between an engine instance and its stored record.
void pksAreaOut(const AreaInst &a, uint8_t *rec);
void pksAreaIn(const uint8_t *rec, AreaInst &a);
void pksLineOut(const LineInst &l, uint8_t *rec);
void pksLineIn(const uint8_t *rec, LineInst &l);
void pksFontOut(const FontInst &f, uint8_t *rec);
void pksFontIn(Graph *g, const uint8_t *rec, FontInst &f);

// The look's 2-D words (pie, pictograph, depth, bubble, stock, host values) between the Graph and the
// look section's image; a read takes only the items the file's control version carries.
void look2DOut(Graph *g, uint8_t *lookImg);
void look2DIn(Graph *g, uint8_t *lookImg, uint32_t version);

// Section images filled from the Graph before a write: 0, or the status that stops the write
// (a list that comes back on itself, memory).
int16_t annotationsOut(Graph *g, uint8_t *img);
int16_t textsOut(Graph *g, uint8_t *img);
int16_t tcBoxesOut(Graph *g, uint8_t *lookImg);

// Before a read changes the Graph: the text-chart tables the file brings (null for a section not
// taken) must state their counts truly and hold no more than a 16-bit index reaches, and the
// annotation list must be one the Graph can take.
// 0 or the status that refuses the file.
int16_t checkTextChartImages(uint8_t *lookImg, uint8_t *textsImg);
int16_t checkAnnotationImage(uint8_t *img);
// After a read took either text-chart table: links between boxes and texts beyond the tables
// become none (-1).
void mendTextChartLinks(Graph *g);

// After every section has read: the Graph takes what the images hold. The images give up what
// the Graph takes (texts, polygons), and the Graph's old records are released. 0 or 8 (memory), in
// which case the Graph keeps its old part.
int16_t annotationsIn(Graph *g, uint8_t *img);
int16_t textsIn(Graph *g, uint8_t *img);
int16_t tcBoxesIn(Graph *g, uint8_t *lookImg);

// The text chart's frame box and box looks (look items L92 to L114 that the engine names), and the
// data look's highlight entries. Out: 0 or 8 (memory). In: 0, or 8 with the Graph's box looks
// as they were.
int16_t checkTextChartLooks(uint8_t *lookImg);
int16_t textChartLooksOut(Graph *g, uint8_t *lookImg);
int16_t textChartLooksIn(Graph *g, uint8_t *lookImg);
void highlightsOut(MEMHDL from, uint8_t *dlookImg);
void highlightsIn(uint8_t *dlookImg, MEMHDL *to);

// Helpers over the described records of a section image: the memory a compound entry's element or
// pointed record takes; the record a pointer field holds, made cleared when missing (null when
// memory runs out); a fresh variable array of n cleared elements in place of the old one.
uint32_t pksBlockSize(int32_t entry);
uint8_t *pksPointed(uint8_t *field, int32_t entry);
bool pksResetArray(uint8_t *field, int32_t entry, uint32_t stride, int32_t n);

// Item n of the look (L) or data look (D) section's image.
uint8_t *pksLookItem(uint8_t *img, int item);
uint8_t *pksDlookItem(uint8_t *img, int item);

// A variable array of a section image: its elements as the stored description lays them out.
struct PksImageArray {
    uint8_t *field;
    int32_t entry;
    uint32_t stride;
    PksImageArray(uint8_t *f, int32_t e) : field(f), entry(e), stride(pksBlockSize(e)) {}
    bool present() const { return get<uint8_t *>(field) != nullptr; }
    int32_t count() const {
        const uint8_t *b = get<uint8_t *>(field);
        return b ? (get<int32_t>(b) > 0 ? get<int32_t>(b) : 0) : 0;
    }
    uint8_t *at(int32_t i) const { return get<uint8_t *>(field) + 4 + size_t(i) * stride; }
    // A fresh block of n cleared elements in place of the old one and all it owned.
    bool reset(int32_t n) const { return pksResetArray(field, entry, stride, n); }
};

}  // namespace hbw
