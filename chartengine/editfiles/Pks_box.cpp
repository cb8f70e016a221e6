// The text chart's looks in the typed-stream graph file: the table of box looks, the frame box
// drawn around the chart, and the data look's highlight entries with the label highlights among
// them. Each is moved between the Graph and the stored layout of its section image.
//
// Where the look items go (look section; L91 and the box table L109 are moved with the boxes):
//
//   item   stored as                    engine field
//   L92    font record                  look.tcFrameBox.font (face details from the font master)
//   L93    pointer to an area record    look.tcFrameBox.area
//   L94    pointer to a line record     look.tcFrameBox.line
//   L95    two words                    kept in the image
//   L96    rectangle                    look.tcFrameBox.inner
//   L97    six words                    kept in the image
//   L98    double                       kept in the image
//   L100   five words                   kept in the image
//   L101   pointer to an area record    look.tcFrameBox.area2
//   L102   pointer to a line record     look.tcFrameBox.line2
//   L103   six words                    kept in the image
//   L105   one word                     kept in the image
//   L111   one word                     kept in the image
//   L112   variable array of fonts      look.handles[H_TCBOXLOOKS] (AddTCBoxLook), face details
//                                       from the font master
//   L114   one word                     kept in the image
//   (L99, L104, L106-L108, L110, L113 are never stored)
//
// The data look's highlight entries (D14: four words and a pointer to an area record):
//
//   entry kind              words 1-4                      area record
//   riser colour            series, group, object, on      the riser's own area
//   (size word not negative)
//   label highlight         series, group, size (negative  colour: the label's red, green, blue;
//   (size word negative)    font size), style              colour index: the label's object;
//                                                          shadow red: the face index
//
// A reader tells the two apart by the third word: a label highlight's is its negated font size,
// below zero; a riser colour's is an object number.
#include "pks_records.h"
#include "pks_tables.h"
#include "data_private.h"
#include "chartengine/hbwanno.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using hbw::get;
using hbw::pksTables;
using hbw::put;
using hbw::PksTables;

using hbw::pksLookItem;
using hbw::pksDlookItem;
using ImageArray = hbw::PksImageArray;

ImageArray boxLooks(uint8_t *lookImg) { return {pksLookItem(lookImg, 112), pksTables().L[112]}; }
ImageArray highlights(uint8_t *dlookImg) { return {pksDlookItem(dlookImg, 14), pksTables().D[14]}; }

// Offset of a highlight entry's area pointer, after its four words.
uint32_t highlightArea() {
    static const uint32_t offset = [] {
        const PksTables &t = pksTables();
        int32_t e = t.D[14];
        return uint32_t(PKSFieldOffset(t.e.data(), e + 1, e + t.e[size_t(e)].span - 1, e + 2));
    }();
    return offset;
}

// An area or line of the frame into the record a pointer item holds, made when missing.
template <class T>
bool recordOut(const T &inst, uint8_t *img, int item, void (*out)(const T &, uint8_t *)) {
    uint8_t *rec = hbw::pksPointed(pksLookItem(img, item), pksTables().L[item]);
    if (!rec) return false;
    out(inst, rec);
    return true;
}

// A pointer the file left out keeps what the Graph had.
template <class T>
void recordIn(uint8_t *img, int item, T &inst, void (*in)(const uint8_t *, T &)) {
    if (const uint8_t *rec = get<uint8_t *>(pksLookItem(img, item))) in(rec, inst);
}

int16_t frameOut(Graph *g, uint8_t *img) {
    const TCFrameBox &f = g->look.tcFrameBox;
    hbw::pksFontOut(f.font, pksLookItem(img, 92));
    put<Rect>(pksLookItem(img, 96), f.inner);
    bool ok = recordOut(f.area, img, 93, hbw::pksAreaOut) && recordOut(f.line, img, 94, hbw::pksLineOut) &&
              recordOut(f.area2, img, 101, hbw::pksAreaOut) && recordOut(f.line2, img, 102, hbw::pksLineOut);
    return ok ? 0 : int16_t(HBW_NOMEMORY);
}

void frameIn(Graph *g, uint8_t *img) {
    TCFrameBox &f = g->look.tcFrameBox;
    hbw::pksFontIn(g, pksLookItem(img, 92), f.font);
    f.inner = get<Rect>(pksLookItem(img, 96));
    recordIn(img, 93, f.area, hbw::pksAreaIn);
    recordIn(img, 94, f.line, hbw::pksLineIn);
    recordIn(img, 101, f.area2, hbw::pksAreaIn);
    recordIn(img, 102, f.line2, hbw::pksLineIn);
}

int16_t boxLooksOut(Graph *g, uint8_t *img) {
    ImageArray a = boxLooks(img);
    int16_t n = GetTCBoxLookCount(g);
    if (!a.reset(n)) return HBW_NOMEMORY;
    for (int16_t i = 0; i < n; ++i) hbw::pksFontOut(*GetTCBoxLook(g, i), a.at(i));
    return 0;
}

// The looks read replace the table whole, through its own calls; when memory runs out part way the
// table the Graph had stays.
int16_t boxLooksIn(Graph *g, uint8_t *img) {
    ImageArray a = boxLooks(img);
    if (!a.present()) return 0;
    int32_t n = a.count();  // at most 32767: the look was checked before
    std::vector<FontInst> fresh(size_t(n), FontInst{});
    for (int32_t i = 0; i < n; ++i) hbw::pksFontIn(g, a.at(i), fresh[size_t(i)]);
    MEMHDL &slot = g->look.handles[hbw::H_TCBOXLOOKS];
    MEMHDL old = slot;
    slot = nullptr;
    int32_t added = 0;
    bool ok = hbw::vaResize(&slot, sizeof(FontInst), 0) == 0;
    while (ok && added < n)
        if ((ok = AddTCBoxLook(g, &fresh[size_t(added)]) >= 0)) ++added;
    if (!ok) {
        // What the table took goes with it; the rest is released here.
        for (int32_t i = added; i < n; ++i) FreeColorInstSFX(&fresh[size_t(i)].color);
        hbw::freeObjectFonts(&slot);
        slot = old;
        return HBW_NOMEMORY;
    }
    hbw::freeObjectFonts(&old);
    return 0;
}

}  // namespace

namespace hbw {

int16_t checkTextChartLooks(uint8_t *lookImg) {
    // The table holds what a 16-bit index reaches; a file with more would lose the rest unseen.
    return boxLooks(lookImg).count() > 32767 ? int16_t(PKS_BADLINK) : int16_t(0);
}

int16_t textChartLooksOut(Graph *g, uint8_t *lookImg) {
    if (int16_t st = frameOut(g, lookImg)) return st;
    return boxLooksOut(g, lookImg);
}

int16_t textChartLooksIn(Graph *g, uint8_t *lookImg) {
    frameIn(g, lookImg);
    return boxLooksIn(g, lookImg);
}

void highlightsOut(MEMHDL from, uint8_t *dlookImg) {
    ImageArray a = highlights(dlookImg);
    int32_t n = hbw::vaCount(from);
    if (!a.reset(n)) return;
    const int32_t areaEntry = a.entry + 2;
    for (int32_t i = 0; i < n; ++i) {
        const HighLight &h = *hbw::vaAt<HighLight>(from, i);
        uint8_t *rec = a.at(i);
        bool label = h.size < 0;
        const int16_t words[4] = {h.series, h.group, label ? h.size : h.object, label ? h.style : h.on};
        std::memcpy(rec, words, sizeof words);
        uint8_t *area = pksPointed(rec + highlightArea(), areaEntry);
        if (!area) continue;
        if (!label) {
            pksAreaOut(h.area, area);
            continue;
        }
        AreaInst look{};
        look.color.colorIndex = h.object;
        look.color.red = h.red, look.color.green = h.green, look.color.blue = h.blue;
        look.shadowRed = h.faceIndex;
        pksAreaOut(look, area);
    }
}

void highlightsIn(uint8_t *dlookImg, MEMHDL *to) {
    ImageArray a = highlights(dlookImg);
    if (!a.present()) return;
    int32_t n = a.count();  // at most 32767: the look was checked before
    MEMHDL fresh = nullptr;
    if (hbw::vaResize(&fresh, sizeof(HighLight), n)) return;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t *rec = a.at(i);
        int16_t words[4];
        std::memcpy(words, rec, sizeof words);
        AreaInst look{};
        look.color.colorIndex = HBW_NOCOLOR;
        if (const uint8_t *area = get<uint8_t *>(rec + highlightArea())) pksAreaIn(area, look);
        // An entry keeps its colour without an effect, as when the entry is added.
        FreeColorInstSFX(&look.color);
        HighLight &h = *hbw::vaAt<HighLight>(fresh, i);
        if (words[2] < 0) {
            h = {words[0], words[1], look.color.colorIndex, 1, look.color.red, look.color.green, look.color.blue,
                 words[2], words[3], look.shadowRed, AreaInst{}};
        } else {
            h = {words[0], words[1], words[2], words[3], look.color.red, look.color.green, look.color.blue,
                 0, 0, 0, look};
        }
    }
    for (int32_t i = 0; i < hbw::vaCount(*to); ++i) FreeColorInstSFX(&hbw::vaAt<HighLight>(*to, i)->area.color);
    if (*to) _FreeHandle(*to, __FILE__, __LINE__);
    *to = fresh;
}

}  // namespace hbw
