// The typed-stream graph file: a header, a control record and one section per part of the
// Graph, each the typed-stream image of that part, written into a RAM file and copied to disk
// in one write. A section is read into an image of the stored layout and then moved into the
// Graph field by field; the image stays with the Graph, so what the engine does not name
// itself is written back as it was read. A damaged file is refused whole: the Graph takes
// nothing from it unless every section read.
#include "files_private.h"
#include "../effects/sfx_picture.h"
#include "pks_tables.h"
#include "pks_records.h"
#include "chartengine/hbwanno.h"
#include "data_private.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbw3d.h"
#include "files/claim.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>
#include <vector>

namespace {

using hbw::pksTables;
using hbw::PksTables;

constexpr int16_t kControlVersion = 7;
constexpr int32_t kRamDefault = 0;
// Section ids in the order they are written, with their mask bits.
struct Row {
    int16_t id;
    uint32_t bit;
};
constexpr Row kRows[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {6, 64}, {5, 32}, {7, 128}};

// Images of the described sections; the attribute words are walked in place in the Graph.
struct FileImage {
    uint8_t *sec[hbw::SEC_COUNT];
};

using hbw::get;
using hbw::put;

uint32_t imageSize(int s) {
    PKSDescriptor d = pksTables().descriptor(s);
    return PKSMemorySize(&d, nullptr);
}

uint8_t *newImage(int s) {
    return static_cast<uint8_t *>(_AllocPtrClear(imageSize(s) ? imageSize(s) : 1, __FILE__, __LINE__));
}

uint8_t *areaField(uint8_t *img, int i);

void freeImage(int s, uint8_t *&img) {
    if (!img) return;
    if (s == hbw::SEC_LOOK) {
        // The place of area 1 is walked only by files older than the one written: release it here.
        uint8_t *field = areaField(img, 1);
        if (uint8_t *rec = get<uint8_t *>(field)) {
            _FreeHandle(get<uint8_t *>(rec + pksTables().offsetIn(pksTables().area, pksTables().areaFirst + 1)), __FILE__,
                        __LINE__);
            _FreePtr(rec, __FILE__, __LINE__);
            put<uint8_t *>(field, nullptr);
        }
    }
    PKSControl c;
    InitControl(&c, kControlVersion, 2);
    PKSDescriptor d = pksTables().descriptor(s);
    PKSFree(img, &c, &d);
    _FreePtr(img, __FILE__, __LINE__);
    img = nullptr;
}

FileImage *imageOf(Graph *g, bool make) {
    if (!g->fileImage && make) g->fileImage = _AllocPtrClear(sizeof(FileImage), __FILE__, __LINE__);
    return static_cast<FileImage *>(g->fileImage);
}

// ---- the looks of areas, lines and fonts ----

// The block a pointer field of an image holds, made when it is missing.
uint8_t *block(uint8_t *field, int32_t structEntry) {
    uint8_t *b = get<uint8_t *>(field);
    if (!b) {
        b = static_cast<uint8_t *>(_AllocPtrClear(pksTables().structSize(structEntry), __FILE__, __LINE__));
        put(field, b);
    }
    return b;
}

// The colour head of a record: the effect flag and the effect, which is copied whole.
void headOut(const ColorInst &c, uint8_t *rec) {
    const PksTables &t = pksTables();
    put<int16_t>(rec, c.hSFX ? int16_t(c.sfxOwned ? c.sfxOwned : 1) : 0);
    uint8_t *field = rec + t.offsetIn(t.area, t.areaFirst + 1);
    // An effect record holds words and characters only: its block is released alone.
    _FreeHandle(get<uint8_t *>(field), __FILE__, __LINE__);
    put<uint8_t *>(field, nullptr);
    if (c.hSFX) {
        MEMSIZE n = SizeOfPtr(c.hSFX);
        uint32_t want = t.structSize(t.sfx);
        auto *h = static_cast<uint8_t *>(_AllocHandleClear(want, __FILE__, __LINE__));
        if (h && n >= sizeof(SFXHandle) && want >= sizeof(SFXHandle)) {
            // A loaded picture's number means nothing to the process that reads the file.
            SFXHandle stored;
            hbw::sfxStoredImage(*static_cast<const SFXHandle *>(c.hSFX), stored);
            std::memcpy(h, &stored, sizeof stored);
        } else if (h) {
            std::memcpy(h, c.hSFX, n < want ? n : want);
        }
        put(field, h);
    }
}

void headIn(const uint8_t *rec, ColorInst &c) {
    const PksTables &t = pksTables();
    FreeColorInstSFX(&c);
    const uint8_t *sfx = get<uint8_t *>(rec + t.offsetIn(t.area, t.areaFirst + 1));
    c.sfxOwned = 0;
    if (sfx) {
        uint32_t n = t.structSize(t.sfx);
        c.hSFX = _AllocPtr(n, __FILE__, __LINE__);
        if (c.hSFX) {
            std::memcpy(c.hSFX, sfx, n);
            // A picture number in the file named a picture of the process that wrote it: the picture is
            // loaded again by its name when drawn.
            if (n >= sizeof(SFXHandle)) hbw::sfxReadImage(sfx, *static_cast<SFXHandle *>(c.hSFX));
            c.sfxOwned = 1;
        }
    }
}

// Words of a record after its colour head, in the order the engine keeps them.
void colourWords(ColorInst &c, int16_t *w[5]) {
    w[0] = &c.paletteIndex;
    w[1] = &c.colorIndex;
    w[2] = &c.red;
    w[3] = &c.green;
    w[4] = &c.blue;
}

void areaOut(const AreaInst &a, uint8_t *rec) {
    headOut(a.color, rec);
    AreaInst copy = a;
    int16_t *w[5];
    colourWords(copy.color, w);
    const int16_t nine[9] = {*w[0], *w[1], *w[2], *w[3], *w[4], a.pattern, a.backRed, a.backGreen, a.backBlue};
    const int16_t five[5] = {a.shadowDx, a.shadowDy, a.shadowRed, a.shadowGreen, a.shadowBlue};
    const PksTables &t = pksTables();
    std::memcpy(rec + t.offsetIn(t.area, t.areaFirst + 3), nine, sizeof nine);
    std::memcpy(rec + t.offsetIn(t.area, t.areaFirst + 4), five, sizeof five);
}

void areaIn(const uint8_t *rec, AreaInst &a) {
    headIn(rec, a.color);
    const PksTables &t = pksTables();
    int16_t nine[9], five[5];
    std::memcpy(nine, rec + t.offsetIn(t.area, t.areaFirst + 3), sizeof nine);
    std::memcpy(five, rec + t.offsetIn(t.area, t.areaFirst + 4), sizeof five);
    int16_t *w[5];
    colourWords(a.color, w);
    for (int k = 0; k < 5; ++k) *w[k] = nine[k];
    a.pattern = nine[5];
    a.backRed = nine[6];
    a.backGreen = nine[7];
    a.backBlue = nine[8];
    a.shadowDx = five[0];
    a.shadowDy = five[1];
    a.shadowRed = five[2];
    a.shadowGreen = five[3];
    a.shadowBlue = five[4];
}

void lineOut(const LineInst &l, uint8_t *rec) {
    headOut(l.color, rec);
    const int16_t nine[9] = {l.color.paletteIndex, l.color.colorIndex, l.color.red, l.color.green, l.color.blue,
                             l.width, l.style, l.spare1, l.spare2};
    const PksTables &t = pksTables();
    std::memcpy(rec + t.offsetIn(t.line, t.lineFirst + 3), nine, sizeof nine);
}

void lineIn(const uint8_t *rec, LineInst &l) {
    headIn(rec, l.color);
    const PksTables &t = pksTables();
    int16_t nine[9];
    std::memcpy(nine, rec + t.offsetIn(t.line, t.lineFirst + 3), sizeof nine);
    int16_t *w[5];
    colourWords(l.color, w);
    for (int k = 0; k < 5; ++k) *w[k] = nine[k];
    l.width = nine[5];
    l.style = nine[6];
    l.spare1 = nine[7];
    l.spare2 = nine[8];
}

// A font record keeps sixteen words after its colour head; pitch and character set are not
// stored with it, they come back from the font master's entry of the face.
void fontOut(const FontInst &f, uint8_t *rec) {
    headOut(f.color, rec);
    const int16_t sixteen[16] = {f.color.paletteIndex, f.color.colorIndex, f.color.red, f.color.green, f.color.blue,
                                 f.faceIndex, f.sizeMode, f.size, f.spare0, f.justify, f.vJustify, f.field20,
                                 f.auxStyle, f.style, f.fontChanged, f.rotation};
    const int16_t five[5] = {f.shadowDx, f.shadowDy, f.shadowRed, f.shadowGreen, f.shadowBlue};
    const PksTables &t = pksTables();
    std::memcpy(rec + t.offsetIn(t.font, t.fontFirst + 3), sixteen, sizeof sixteen);
    std::memcpy(rec + t.offsetIn(t.font, t.fontFirst + 5), five, sizeof five);
}

void fontIn(const uint8_t *rec, FontInst &f) {
    headIn(rec, f.color);
    const PksTables &t = pksTables();
    int16_t s[16], five[5];
    std::memcpy(s, rec + t.offsetIn(t.font, t.fontFirst + 3), sizeof s);
    std::memcpy(five, rec + t.offsetIn(t.font, t.fontFirst + 5), sizeof five);
    int16_t *w[5];
    colourWords(f.color, w);
    for (int k = 0; k < 5; ++k) *w[k] = s[k];
    f.faceIndex = s[5];
    f.sizeMode = s[6];
    f.size = s[7];
    f.spare0 = s[8];
    f.justify = s[9];
    f.vJustify = s[10];
    f.field20 = s[11];
    f.auxStyle = s[12];
    f.style = s[13];
    f.fontChanged = s[14];
    f.rotation = s[15];
    f.shadowDx = five[0];
    f.shadowDy = five[1];
    f.shadowRed = five[2];
    f.shadowGreen = five[3];
    f.shadowBlue = five[4];
}

void fontFaceDetails(Graph *g, FontInst &f) {
    FontNameInfo *face = GetFontInfoFromIndex(GetGraphFontMaster(g), f.faceIndex);
    if (face) {
        f.pitchAndFamily = face->pitchAndFamily;
        f.charSet = face->charSet;
    }
}

// ---- the look ----

// The place of area pointer i (0..43) in the look image: L5 holds area 0, L6 area 1, L7 the rest.
uint8_t *areaField(uint8_t *img, int i) {
    const PksTables &t = pksTables();
    int item = i == 0 ? 5 : i == 1 ? 6 : 7;
    int32_t off = t.offsetInSection(hbw::SEC_LOOK, t.L[item]);
    return img + off + (i >= 2 ? size_t(i - 2) * sizeof(void *) : 0);
}

using hbw::pksLookItem;
using hbw::pksDlookItem;

constexpr uint32_t kAxisBytes = sizeof(hbw::AxisRecord);

// The look's word groups are named by the check point they follow: the 13 words of L66 close the
// group after check point 204 (shadow, base at minimum, line colours by riser), the 12 of L116
// follow check point 208 (3-D colour mode and ramp, data-label flags). The engine reads and sets
// them word for word, so they travel as they lie.
static_assert(sizeof(hbw::LObj::group204) == 13 * sizeof(int16_t) && sizeof(hbw::LObj::ramp) == 12 * sizeof(int16_t),
              "the groups are the items' words");
void lookGroupsOut(const hbw::LObj &L, uint8_t *img) {
    std::memcpy(pksLookItem(img, 66), L.group204, sizeof L.group204);
    std::memcpy(pksLookItem(img, 116), L.ramp, sizeof L.ramp);
}
void lookGroupsIn(hbw::LObj &L, uint8_t *img) {
    std::memcpy(L.group204, pksLookItem(img, 66), sizeof L.group204);
    std::memcpy(L.ramp, pksLookItem(img, 116), sizeof L.ramp);
}

void lookOut(Graph *g, uint8_t *img) {
    const PksTables &t = pksTables();
    hbw::LObj &L = g->look;
    const int16_t l2[2] = {L.engineClass, L.graphTypeIndex};
    std::memcpy(pksLookItem(img, 2), l2, sizeof l2);
    std::memcpy(pksLookItem(img, 3), L.graphTypeName, 16);
    const int16_t l4[4] = {L.subType, L.dualYAxes, L.bipolar, L.word4};
    std::memcpy(pksLookItem(img, 4), l4, sizeof l4);
    // Area 1 is stored in a section of its own; the look's place for it is read from older files only.
    for (int i = 0; i < 44; ++i)
        if (i != 1) areaOut(L.areaInst[i], block(areaField(img, i), t.area));
    put<int16_t>(pksLookItem(img, 8), L.areaWord);
    for (int i = 0; i < 44; ++i)
        lineOut(L.lineInst[i], block(pksLookItem(img, 9) + size_t(i) * sizeof(void *), t.line));
    const Box boxes[3] = {L.titlePos, L.subtitlePos, L.footnotePos};
    std::memcpy(pksLookItem(img, 10), boxes, sizeof boxes);
    for (int k = 0; k < 13; ++k) fontOut(L.fontInst[k], pksLookItem(img, 11 + k));
    std::memcpy(pksLookItem(img, 24), &L.frameRect, sizeof L.frameRect);
    std::memcpy(pksLookItem(img, 26), L.group201, sizeof L.group201);
    std::memcpy(pksLookItem(img, 30), L.group44, sizeof L.group44);
    lookGroupsOut(L, img);
    for (int k = 0; k < 6; ++k) {
        // The axis record keeps the stored layout; its pointers are the engine's own.
        hbw::AxisRecord a = L.axes[k];
        a.pLabelFont = nullptr;
        a.pfnPos = nullptr;
        std::memcpy(pksLookItem(img, 32 + k), &a, kAxisBytes);
    }
    std::memcpy(pksLookItem(img, 91), &L.textChartRect, sizeof(Rect));
}

void lookIn(Graph *g, uint8_t *img) {
    hbw::LObj &L = g->look;
    int16_t l2[2], l4[4];
    std::memcpy(l2, pksLookItem(img, 2), sizeof l2);
    L.engineClass = l2[0];
    L.graphTypeIndex = l2[1];
    std::memcpy(L.graphTypeName, pksLookItem(img, 3), 16);
    L.graphTypeName[15] = 0;
    std::memcpy(l4, pksLookItem(img, 4), sizeof l4);
    L.subType = l4[0];
    L.dualYAxes = l4[1];
    L.bipolar = l4[2];
    L.word4 = l4[3];
    // A pointer the file left out keeps the area the Graph had.
    for (int i = 0; i < 44; ++i)
        if (const uint8_t *rec = get<uint8_t *>(areaField(img, i))) areaIn(rec, L.areaInst[i]);
    L.areaWord = get<int16_t>(pksLookItem(img, 8));
    for (int i = 0; i < 44; ++i)
        if (const uint8_t *rec = get<uint8_t *>(pksLookItem(img, 9) + size_t(i) * sizeof(void *))) lineIn(rec, L.lineInst[i]);
    Box boxes[3];
    std::memcpy(boxes, pksLookItem(img, 10), sizeof boxes);
    L.titlePos = boxes[0];
    L.subtitlePos = boxes[1];
    L.footnotePos = boxes[2];
    for (int k = 0; k < 13; ++k) {
        fontIn(pksLookItem(img, 11 + k), L.fontInst[k]);
        fontFaceDetails(g, L.fontInst[k]);
    }
    std::memcpy(&L.frameRect, pksLookItem(img, 24), sizeof L.frameRect);
    std::memcpy(L.group201, pksLookItem(img, 26), sizeof L.group201);
    std::memcpy(L.group44, pksLookItem(img, 30), sizeof L.group44);
    lookGroupsIn(L, img);
    for (int k = 0; k < 6; ++k) {
        hbw::AxisRecord &a = L.axes[k];
        FontInst *font = a.pLabelFont;
        void *pos = a.pfnPos;
        std::memcpy(&a, pksLookItem(img, 32 + k), kAxisBytes);
        a.pLabelFont = font;
        a.pfnPos = pos;
    }
    std::memcpy(&L.textChartRect, pksLookItem(img, 91), sizeof(Rect));
}

// ---- the data look: its words and scale requests; its tables stay with the image ----


constexpr size_t kD5Bytes = 27 * sizeof(int16_t);

using ImageArray = hbw::PksImageArray;
ImageArray imageArray(uint8_t *img, int item) { return {pksDlookItem(img, item), pksTables().D[item]}; }

// Offset of the five longs in a stored series look: after its 37 words, at their alignment.
uint32_t seriesLongs() {
    const PksTables &t = pksTables();
    int32_t e = t.D[12];
    return uint32_t(PKSFieldOffset(t.e.data(), e + 1, e + t.e[size_t(e)].span - 1, e + 2));
}

// A series look is stored as 37 words and 5 longs: the words up to the series' attribute words
// 68 to 72, its pair of longs as four words, eight more words, then the four pie longs and the
// two words after them as one long. The drawing-only tail is not stored.
static_assert(offsetof(SeriesLook, serAttr68to72) + sizeof(SeriesLook::serAttr68to72) == 50,
              "a series look's first 25 words are stored as they lie");
void seriesLookOut(const SeriesLook &l, uint8_t *rec) {
    int16_t w[37];
    std::memcpy(w, &l, 50);
    for (int k = 0; k < 2; ++k) {
        w[25 + 2 * k] = int16_t(uint32_t(l.serPair53[k]) & 0xFFFF);
        w[26 + 2 * k] = int16_t(uint32_t(l.serPair53[k]) >> 16);
    }
    const int16_t more[8] = {l.serAttr32, l.serAttr250, l.serAttr101, l.serAttr103, l.seriesOption457,
                             l.pie204,    l.pie203,     l.pieData};
    std::memcpy(w + 29, more, sizeof more);
    std::memcpy(rec, w, sizeof w);
    uint16_t low, high;
    std::memcpy(&low, l.reserved90, 2);
    high = uint16_t(l.copiedWord92);
    const int32_t longs[5] = {l.pie195, l.pie194, l.pie193, l.pie208, int32_t(uint32_t(low) | uint32_t(high) << 16)};
    std::memcpy(rec + seriesLongs(), longs, sizeof longs);
}

void seriesLookIn(const uint8_t *rec, SeriesLook &l) {
    int16_t w[37];
    std::memcpy(w, rec, sizeof w);
    std::memcpy(&l, w, 50);
    for (int k = 0; k < 2; ++k)
        l.serPair53[k] = int32_t(uint32_t(uint16_t(w[25 + 2 * k])) | uint32_t(uint16_t(w[26 + 2 * k])) << 16);
    int16_t *more[8] = {&l.serAttr32, &l.serAttr250, &l.serAttr101, &l.serAttr103, &l.seriesOption457,
                        &l.pie204,    &l.pie203,     &l.pieData};
    for (int k = 0; k < 8; ++k) *more[k] = w[29 + k];
    int32_t longs[5];
    std::memcpy(longs, rec + seriesLongs(), sizeof longs);
    l.pie195 = longs[0];
    l.pie194 = longs[1];
    l.pie193 = longs[2];
    l.pie208 = longs[3];
    uint16_t low = uint16_t(uint32_t(longs[4]) & 0xFFFF);
    std::memcpy(l.reserved90, &low, 2);
    l.copiedWord92 = int16_t(uint32_t(longs[4]) >> 16);
}

// The data range list, the series looks and the hidden groups, between the Graph's arrays and the image.
template <class T, class Out>
void tableOut(MEMHDL from, ImageArray to, Out out) {
    int32_t n = hbw::vaCount(from);
    if (!to.reset(n)) return;
    for (int32_t i = 0; i < n; ++i) out(*hbw::vaAt<T>(from, i), to.at(i));
}

template <class T, class In>
void tableIn(ImageArray from, MEMHDL *to, In in) {
    int32_t n = from.count();
    if (!get<uint8_t *>(from.field) || hbw::vaResize(to, sizeof(T), n)) return;
    for (int32_t i = 0; i < n; ++i) in(from.at(i), *hbw::vaAt<T>(*to, i));
}

void wordsOut(const void *from, uint8_t *to, size_t n) { std::memcpy(to, from, n); }

void dlookOut(Graph *g, uint8_t *img) {
    hbw::DLObj &D = g->dlook;
    put<int16_t>(pksDlookItem(img, 2), D.word0);
    std::memcpy(pksDlookItem(img, 5), reinterpret_cast<const uint8_t *>(&D) + offsetof(hbw::DLObj, rangeList) +
                                        sizeof(MEMHDL), kD5Bytes);
    for (int k = 0; k < 4; ++k) std::memcpy(pksDlookItem(img, 6 + k), &D.requests[k], sizeof(hbw::ScaleRequest));
    put<int16_t>(pksDlookItem(img, 10), D.slotsInRows);
    put<int16_t>(pksDlookItem(img, 16), D.dataFormatID);
    tableOut<hbw::DataRange>(D.rangeList, imageArray(img, 3),
                             [](const hbw::DataRange &r, uint8_t *rec) { wordsOut(&r, rec, sizeof r); });
    tableOut<SeriesLook>(D.seriesLooks, imageArray(img, 12), seriesLookOut);
    tableOut<int16_t>(D.groupHidden, imageArray(img, 17), [](const int16_t &h, uint8_t *rec) { wordsOut(&h, rec, 2); });
    hbw::highlightsOut(D.vaHighLight, img);
}

void dlookIn(Graph *g, uint8_t *img) {
    hbw::DLObj &D = g->dlook;
    D.word0 = get<int16_t>(pksDlookItem(img, 2));
    std::memcpy(reinterpret_cast<uint8_t *>(&D) + offsetof(hbw::DLObj, rangeList) + sizeof(MEMHDL), pksDlookItem(img, 5),
                kD5Bytes);
    for (int k = 0; k < 4; ++k) {
        hbw::ScaleRequest &r = D.requests[k];
        double kept[4];
        std::memcpy(kept, r.notStreamed, sizeof kept);
        hbw::ScaleRequest had = r;
        std::memcpy(&r, pksDlookItem(img, 6 + k), sizeof r);
        std::memcpy(r.notStreamed, kept, sizeof kept);
        // A range that is not a number is refused as the range codes refuse it: the request stays.
        if (!std::isfinite(r.fMin) || !std::isfinite(r.fMax)) r = had;
    }
    D.slotsInRows = get<int16_t>(pksDlookItem(img, 10));
    D.dataFormatID = get<int16_t>(pksDlookItem(img, 16));
    tableIn<hbw::DataRange>(imageArray(img, 3), &D.rangeList,
                            [](const uint8_t *rec, hbw::DataRange &r) { std::memcpy(&r, rec, sizeof r); });
    tableIn<SeriesLook>(imageArray(img, 12), &D.seriesLooks, seriesLookIn);
    tableIn<int16_t>(imageArray(img, 17), &D.groupHidden, [](const uint8_t *rec, int16_t &h) { std::memcpy(&h, rec, 2); });
    hbw::highlightsIn(img, &D.vaHighLight);
    // The range list keeps at least the record that mirrors the data range.
    if (hbw::vaCount(D.rangeList) < 1) hbw::vaResize(&D.rangeList, sizeof(hbw::DataRange), 1);
}

// ---- the look's per-series tables: riser colours, series borders, riser shapes, marker symbols
// and the series-dependent looks, with the three words that say how they are shared ----

int16_t &lookWord126(hbw::LObj &L, int k) {
    int16_t *w[3] = {&L.riserColorHint, &L.singleBorder, &L.singleShape};
    return *w[k];
}

ImageArray lookArray(uint8_t *img, int item) { return {pksLookItem(img, item), pksTables().L[item]}; }

template <class T> T *entryOf(MEMHDL h, int32_t i) { return hbw::vaAt<T>(h, i); }

void wordsTableOut(MEMHDL from, ImageArray to) {
    int32_t n = hbw::vaCount(from);
    if (!to.reset(n)) return;
    for (int32_t i = 0; i < n; ++i) std::memcpy(to.at(i), entryOf<int16_t>(from, i), 2);
}

void wordsTableIn(ImageArray from, MEMHDL *to) {
    int32_t n = std::min(from.count(), 32767);
    if (!get<uint8_t *>(from.field) || hbw::vaResize(to, 2, n)) return;
    for (int32_t i = 0; i < n; ++i) std::memcpy(entryOf<int16_t>(*to, i), from.at(i), 2);
}

// The pointers and words of a series-dependent look as it is stored.
constexpr size_t kSerDepLine = 0, kSerDepFont = sizeof(void *), kSerDepWords = 2 * sizeof(void *);

void lookTablesOut(Graph *g, uint8_t *img) {
    const PksTables &t = pksTables();
    hbw::LObj &L = g->look;
    MEMHDL colors = L.handles[hbw::H_RISERCOLORS], borders = L.handles[hbw::H_SERIESBORDERS];
    ImageArray a = lookArray(img, 118);
    if (a.reset(hbw::vaCount(colors)))
        for (int32_t i = 0; i < a.count(); ++i) areaOut(*entryOf<AreaInst>(colors, i), block(a.at(i), t.area));
    ImageArray b = lookArray(img, 120);
    if (b.reset(hbw::vaCount(borders)))
        for (int32_t i = 0; i < b.count(); ++i) lineOut(*entryOf<LineInst>(borders, i), block(b.at(i), t.line));
    wordsTableOut(L.handles[hbw::H_RISERSHAPES], lookArray(img, 122));
    wordsTableOut(L.handles[hbw::H_MARKERSYMBOLS], lookArray(img, 124));
    for (int k = 0; k < 3; ++k) put<int16_t>(pksLookItem(img, 126) + 2 * k, lookWord126(L, k));
    MEMHDL serDep = L.handles[hbw::H_SERDEPLOOKS];
    ImageArray d = lookArray(img, 127);
    if (d.reset(hbw::vaCount(serDep)))
        for (int32_t i = 0; i < d.count(); ++i) {
            const SerDepLook &x = *entryOf<SerDepLook>(serDep, i);
            if (x.line) lineOut(*x.line, block(d.at(i) + kSerDepLine, t.line));
            if (x.font) fontOut(*x.font, block(d.at(i) + kSerDepFont, t.font));
            std::memcpy(d.at(i) + kSerDepWords, &x.serDepAttr228, 7 * sizeof(int16_t));
        }
}

void lookTablesIn(Graph *g, uint8_t *img) {
    hbw::LObj &L = g->look;
    ImageArray a = lookArray(img, 118);
    if (get<uint8_t *>(a.field)) {
        MEMHDL &colors = L.handles[hbw::H_RISERCOLORS];
        int32_t n = std::min(a.count(), 32767);
        for (int32_t i = n; i < hbw::vaCount(colors); ++i) FreeColorInstSFX(&entryOf<AreaInst>(colors, i)->color);
        if (hbw::vaResize(&colors, sizeof(AreaInst), n) == 0)
            for (int32_t i = 0; i < n; ++i)
                if (const uint8_t *rec = get<uint8_t *>(a.at(i))) areaIn(rec, *entryOf<AreaInst>(colors, i));
    }
    ImageArray b = lookArray(img, 120);
    if (get<uint8_t *>(b.field)) {
        MEMHDL &borders = L.handles[hbw::H_SERIESBORDERS];
        int32_t n = std::min(b.count(), 32767);
        for (int32_t i = n; i < hbw::vaCount(borders); ++i) FreeColorInstSFX(&entryOf<LineInst>(borders, i)->color);
        if (hbw::vaResize(&borders, sizeof(LineInst), n) == 0)
            for (int32_t i = 0; i < n; ++i)
                if (const uint8_t *rec = get<uint8_t *>(b.at(i))) lineIn(rec, *entryOf<LineInst>(borders, i));
    }
    wordsTableIn(lookArray(img, 122), &L.handles[hbw::H_RISERSHAPES]);
    wordsTableIn(lookArray(img, 124), &L.handles[hbw::H_MARKERSYMBOLS]);
    for (int k = 0; k < 3; ++k) lookWord126(L, k) = get<int16_t>(pksLookItem(img, 126) + 2 * k);
    ImageArray d = lookArray(img, 127);
    if (get<uint8_t *>(d.field)) {
        int16_t n = int16_t(std::min(d.count(), 32767));
        // The engine's own calls size the table, so that every entry owns its line and font.
        TrimSerDepLook(&L, n);
        if (BindSerDepLook(&L, n) == 0)
            for (int16_t i = 0; i < n; ++i) {
                SerDepLook &x = *entryOf<SerDepLook>(L.handles[hbw::H_SERDEPLOOKS], i);
                if (const uint8_t *rec = get<uint8_t *>(d.at(i) + kSerDepLine); rec && x.line) lineIn(rec, *x.line);
                if (const uint8_t *rec = get<uint8_t *>(d.at(i) + kSerDepFont); rec && x.font) {
                    fontIn(rec, *x.font);
                    fontFaceDetails(g, *x.font);
                }
                std::memcpy(&x.serDepAttr228, d.at(i) + kSerDepWords, 7 * sizeof(int16_t));
            }
    }
}

// ---- the font master ----

void fontsOut(Graph *g, uint8_t *img) {
    const PksTables &t = pksTables();
    put<int32_t>(img, g->fontMaster.fontInfoCount);
    put<void *>(img + t.offsetInSection(hbw::SEC_FONTS, t.fontsVarptr), g->fontMaster.fontInfoTbl);
}

void fontsIn(Graph *g, uint8_t *img) {
    const PksTables &t = pksTables();
    uint8_t *field = img + t.offsetInSection(hbw::SEC_FONTS, t.fontsVarptr);
    int32_t n = get<int32_t>(img);
    auto *tbl = get<FontNameInfo *>(field);
    if (g->fontMaster.fontInfoTbl && g->fontMaster.fontInfoTbl != tbl) _FreePtr(g->fontMaster.fontInfoTbl, __FILE__, __LINE__);
    g->fontMaster.fontInfoTbl = tbl;
    g->fontMaster.fontInfoCount = int16_t(n > 32767 ? 32767 : n);
    for (int16_t i = 0; i < g->fontMaster.fontInfoCount; ++i) tbl[i].faceName[31] = 0;
    put<void *>(field, nullptr);
}

// ---- the 3-D look: the view and the eight text records ----

// A text record as the file keeps it: words 0 to 11, the font, words 38 to 40.
struct Text3DLayout {
    uint32_t stride, font, tail;
};
Text3DLayout text3DLayout() {
    const PksTables &t = pksTables();
    int32_t e = t.L[75];
    PKSDescriptor element{e + 1, e + t.e[size_t(e)].span - 1, t.e.data(), nullptr};
    return {PKSMemorySize(&element, nullptr), uint32_t(PKSFieldOffset(t.e.data(), e + 1, e + t.e[size_t(e)].span - 1, e + 2)),
            uint32_t(PKSFieldOffset(t.e.data(), e + 1, e + t.e[size_t(e)].span - 1, e + 3))};
}

// Where the 3-D look lies in the look section. The items between check points 205 and 206 hold the
// view and the 3-D words; the boxes lie among the look's other boxes; the axis settings are the data
// look's scale requests (D6 x, D7 value, D9 z) and the axis records' words, as the 2-D scale codes use
// them. Code numbers are those of the 3-D attributes.
//   L68        eye x, y, z
//   L69        view matrix, four rows of three
//   L70        the fixed-point matrix of a draw (never stored)
//   L71        cube size x, y, z, cube offset x, y, z
//   L72        wireframe on screen (stored as 0), origin x, origin y, riserOrderFixed
//   L73        gridline styles per axis x, value, z: floor (277), left wall (278), back wall (280)
//   L74        auto-fit (256), label mode (334), gridline styles on risers per axis (279)
//   L75        the eight text records: words 0-11, font record, words 38-40
//   L76        (never stored)
//   L77        effect-face mode (293), shading of walls (260) and of risers (261), floor (327),
//              left wall (329) and back wall (330) shown
//   L79        legend colour of a scatter chart (291)
//   L80        riser size x, y, z (294), 32 bits each
//   L81        the stored-only word 298, riser shape mode (276)
//   L82        perspectiveFactor
//   L83        clip the x axis (314), clip the value axis (315)
//   L85        the stored-only word 301
//   L86        the work area of a draw (never stored)
//   L87        the walls' shared look, the stored-only word 308
//   L48[4]     the stored-only word 309 (L48's first words and L51 are the 2-D look's)
//   L130       the stored-only words 310, 311, 313, 316
//   L26[11-14] the legend box (286): the look's legend position
//   L30[12-27] the title boxes 285, 288, 287, 289 (z, x, value, second value title), after the
//              three 2-D axis-title boxes
//   L116[0-1] the risers' colour mode and colour count (attributes 449 and 448), the head of the
//              colour-ramp group (below)
//   D6, D7, D9 range (302-304: mode, minimum, maximum), logarithmic (305-307), step mode and count
//              (262-264: fixed divisions, division count); A8[1] of the x, value and z axis records
//              the range's direction
// The riser visualisation list has no item in this file and is not written.
struct Word3D {
    int item, index, code;
};
constexpr Word3D kWords3D[] = {
    {74, 0, 256}, {74, 1, 334}, {77, 0, 293}, {77, 1, 260}, {77, 2, 261}, {77, 3, 327}, {77, 4, 329},
    {77, 5, 330}, {79, 0, 291}, {83, 0, 314}, {83, 1, 315}, {81, 0, 298}, {85, 0, 301}, {87, 1, 308},
    {48, 4, 309}, {130, 0, 310}, {130, 1, 311}, {130, 2, 313}, {130, 3, 316},
};
// L73 holds the walls in the order floor, left wall, back wall; L74 the risers after two words.
constexpr int kGridWall[3] = {0, 1, 3};
constexpr int kRiserGrid = 2;

uint8_t *wordAt(uint8_t *img, int item, int index) { return pksLookItem(img, item) + size_t(index) * sizeof(int16_t); }

// Only a Graph that has a 3-D look writes one; otherwise the items keep what was read. The riser shape
// mode and the walls' shared look are words of the look itself and always travel.
void look3DOut(Graph *g, uint8_t *img) {
    std::memcpy(pksLookItem(img, 81) + sizeof(int16_t), &g->look.attr276, sizeof(int16_t));
    std::memcpy(pksLookItem(img, 87), &g->look.singleWallLook, sizeof(int16_t));
    if (!g->look3D) return;
    View3DRecord r;
    if (SaveMatrix(g, &r)) return;
    View3DFields f;
    View3DUnpack(&r, &f);
    std::memcpy(pksLookItem(img, 68), f.eye, sizeof f.eye);
    std::memcpy(pksLookItem(img, 69), f.matrix, sizeof f.matrix);
    std::memcpy(pksLookItem(img, 71), f.cubeSize, sizeof f.cubeSize);
    std::memcpy(pksLookItem(img, 71) + sizeof f.cubeSize, f.cubeOffset, sizeof f.cubeOffset);
    hbw::Look3DRef l;
    if (!hbw::look3D(g, &l)) return;
    // A wireframe on the screen now is not on the screen of the one who opens the file.
    const int16_t view[4] = {0, f.origin[0], f.origin[1], *l.riserOrderFixed};
    std::memcpy(pksLookItem(img, 72), view, sizeof view);
    for (int k = 0; k < 3; ++k) std::memcpy(wordAt(img, 73, 3 * k), l.grid[kGridWall[k]], 3 * sizeof(int16_t));
    std::memcpy(wordAt(img, 74, 2), l.grid[kRiserGrid], 3 * sizeof(int16_t));
    for (const Word3D &w : kWords3D) std::memcpy(wordAt(img, w.item, w.index), &l.words[w.code - 256], sizeof(int16_t));
    const int32_t size[3] = {l.riserSize[0], l.riserSize[1], l.riserSize[2]};
    std::memcpy(pksLookItem(img, 80), size, sizeof size);
    std::memcpy(pksLookItem(img, 82), l.perspectiveFactor, sizeof(int32_t));
    Text3DLayout lay = text3DLayout();
    for (int k = 0; k < 8; ++k) {
        hbw::Text3DRef t;
        if (!hbw::text3D(g, k, &t)) return;
        uint8_t *rec = pksLookItem(img, 75) + size_t(k) * lay.stride;
        std::memcpy(rec, t.words, 12 * sizeof(int16_t));
        fontOut(*t.font, rec + lay.font);
        std::memcpy(rec + lay.tail, t.words + 38, 3 * sizeof(int16_t));
    }
}

// The 3-D words of a file whose view the engine can draw, each taken as its attribute would take it.
void words3DIn(uint8_t *img, const hbw::Look3DRef &l) {
    auto word = [img](int item, int index) { return get<int16_t>(wordAt(img, item, index)); };
    // The riser order is fixed only for a cube seen from the front, right and top: a flag, 0 or 1.
    int16_t fixed = word(72, 3);
    *l.riserOrderFixed = fixed == 1 ? 1 : 0;
    for (int k = 0; k < 3; ++k) std::memcpy(l.grid[kGridWall[k]], wordAt(img, 73, 3 * k), 3 * sizeof(int16_t));
    std::memcpy(l.grid[kRiserGrid], wordAt(img, 74, 2), 3 * sizeof(int16_t));
    for (const Word3D &w : kWords3D) l.words[w.code - 256] = word(w.item, w.index);
    // Riser sizes are words of the attribute: a size beyond them keeps the default.
    int32_t size[3];
    std::memcpy(size, pksLookItem(img, 80), sizeof size);
    if (std::all_of(size, size + 3, [](int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; }))
        for (int k = 0; k < 3; ++k) l.riserSize[k] = int16_t(size[k]);
    *l.perspectiveFactor = get<int32_t>(pksLookItem(img, 82));
}

// A file whose view the engine can draw brings its 3-D look; any other (a 2-D chart's, or a damaged one)
// leaves the Graph with the 3-D defaults.
void look3DIn(Graph *g, uint8_t *img) {
    std::memcpy(&g->look.attr276, pksLookItem(img, 81) + sizeof(int16_t), sizeof(int16_t));
    std::memcpy(&g->look.singleWallLook, pksLookItem(img, 87), sizeof(int16_t));
    View3DFields f{};
    std::memcpy(f.eye, pksLookItem(img, 68), sizeof f.eye);
    std::memcpy(f.matrix, pksLookItem(img, 69), sizeof f.matrix);
    std::memcpy(f.cubeSize, pksLookItem(img, 71), sizeof f.cubeSize);
    std::memcpy(f.cubeOffset, pksLookItem(img, 71) + sizeof f.cubeSize, sizeof f.cubeOffset);
    int16_t view[3];
    std::memcpy(view, pksLookItem(img, 72), sizeof view);
    f.origin[0] = view[1], f.origin[1] = view[2];
    View3DRecord r;
    View3DPack(&f, &r);
    hbw::freeLook3D(g);
    if (RestoreMatrix(g, &r)) {
        hbw::freeLook3D(g);
        return;
    }
    hbw::Look3DRef l;
    if (!hbw::look3D(g, &l)) return;
    words3DIn(img, l);
    Text3DLayout lay = text3DLayout();
    for (int k = 0; k < 8; ++k) {
        hbw::Text3DRef t;
        if (!hbw::text3D(g, k, &t)) return;
        const uint8_t *rec = pksLookItem(img, 75) + size_t(k) * lay.stride;
        std::memcpy(t.words, rec, 12 * sizeof(int16_t));
        std::memcpy(t.words + 38, rec + lay.tail, 3 * sizeof(int16_t));
        fontIn(rec + lay.font, *t.font);
        fontFaceDetails(g, *t.font);
        // The 3-D texts draw plain: an effect the file gave one is not kept.
        FreeColorInstSFX(&t.font->color);
    }
}

// Fills a section's image from the Graph before it is written.
void toImage(Graph *g, int s, uint8_t *img) {
    switch (s) {
    case hbw::SEC_LOOK:
        lookOut(g, img);
        hbw::look2DOut(g, img);
        lookTablesOut(g, img);
        look3DOut(g, img);
        break;
    case hbw::SEC_DLOOK: dlookOut(g, img); break;
    case hbw::SEC_FONTS: fontsOut(g, img); break;
    case hbw::SEC_AREA: areaOut(g->look.areaInst[1], block(img, pksTables().area)); break;
    default: break;
    }
}

// Moves a section read whole into the Graph.
void fromImage(Graph *g, int s, uint8_t *img, uint32_t version) {
    switch (s) {
    case hbw::SEC_LOOK:
        lookIn(g, img);
        hbw::look2DIn(g, img, version);
        lookTablesIn(g, img);
        look3DIn(g, img);
        break;
    case hbw::SEC_DLOOK: dlookIn(g, img); break;
    case hbw::SEC_FONTS: fontsIn(g, img); break;
    case hbw::SEC_AREA:
        if (const uint8_t *rec = get<uint8_t *>(img)) areaIn(rec, g->look.areaInst[1]);
        break;
    default: break;
    }
}

// The annotation list, the text-chart texts and the look's text-chart boxes.
int16_t recordsOut(Graph *g, int s, uint8_t *img) {
    switch (s) {
    case hbw::SEC_LOOK:
        if (int16_t st = hbw::tcBoxesOut(g, img)) return st;
        return hbw::textChartLooksOut(g, img);
    case hbw::SEC_TEXTS: return hbw::textsOut(g, img);
    case hbw::SEC_ANNOS: return hbw::annotationsOut(g, img);
    default: return 0;
    }
}

int16_t recordsIn(Graph *g, int s, uint8_t *img) {
    switch (s) {
    case hbw::SEC_LOOK:
        if (int16_t st = hbw::tcBoxesIn(g, img)) return st;
        return hbw::textChartLooksIn(g, img);
    case hbw::SEC_TEXTS: return hbw::textsIn(g, img);
    case hbw::SEC_ANNOS: return hbw::annotationsIn(g, img);
    default: return 0;
    }
}

// The section a stored id names, or -1.
int sectionOfId(int16_t id) {
    static const int map[8] = {hbw::SEC_LOOK, hbw::SEC_ATTR, hbw::SEC_DLOOK, hbw::SEC_TEXTS,
                               hbw::SEC_ANNOS, hbw::SEC_CELLS, hbw::SEC_FONTS, hbw::SEC_AREA};
    return id >= 0 && id < 8 ? map[id] : -1;
}

int16_t writeSection(IOStream *s, Graph *g, int sec, PKSControl *c) {
    FileImage *fi = imageOf(g, true);
    if (!fi) return HBW_NOMEMORY;
    uint8_t *img;
    if (sec == hbw::SEC_ATTR) {
        img = reinterpret_cast<uint8_t *>(g->section1);
    } else {
        if (!fi->sec[sec]) fi->sec[sec] = newImage(sec);
        if (!fi->sec[sec]) return HBW_NOMEMORY;
        img = fi->sec[sec];
        toImage(g, sec, img);
        if (int16_t st = recordsOut(g, sec, img)) return st;
    }
    PKSDescriptor d = pksTables().descriptor(sec);
    uint32_t length = 0;
    int16_t st = PKSSize(&length, img, c, &d);
    if (st == 0) {
        int32_t len = int32_t(length);
        st = c->writeInt32(s, 1, &len) ? int16_t(HBW_NOTWRITTEN) : PKSWrite(s, nullptr, img, c, &d);
    }
    if (sec == hbw::SEC_FONTS) put<void *>(img + pksTables().offsetInSection(sec, pksTables().fontsVarptr), nullptr);
    return st;
}

bool hasSeries(Graph *g) {
    const Storage *st = static_cast<const Storage *>(g->pStorage);
    return st && st->info.seriesCount >= 1;
}

// The data cells, behind a length written once they are: a Graph without series keeps none.
int16_t writeCellSection(IOStream *s, Graph *g, PKSControl *c) {
    int32_t start = IOtell(s);
    int32_t placeholder = 0x7FFFFFFF;
    if (c->writeInt32(s, 1, &placeholder)) return HBW_NOTWRITTEN;
    if (hasSeries(g))
        if (int16_t st = hbw::writeCells(s, c, g)) return st;
    int32_t end = IOtell(s);
    int32_t length = end - start - 4;
    hbw_dprintf("cell size = %ld\n", long(length));
    if (IOseek(s, start, 0) != start || c->writeInt32(s, 1, &length) || IOseek(s, 0, 2) < 0) return HBW_NOTWRITTEN;
    return 0;
}

}  // namespace

namespace hbw {

uint8_t *pksLookItem(uint8_t *img, int item) { return img + pksTables().offsetInSection(SEC_LOOK, pksTables().L[item]); }
uint8_t *pksDlookItem(uint8_t *img, int item) { return img + pksTables().offsetInSection(SEC_DLOOK, pksTables().D[item]); }

void freeFileImage(Graph *g) {
    auto *fi = static_cast<FileImage *>(g->fileImage);
    if (!fi) return;
    for (int s = 0; s < SEC_COUNT; ++s) freeImage(s, fi->sec[s]);
    _FreePtr(fi, __FILE__, __LINE__);
    g->fileImage = nullptr;
}

}  // namespace hbw

namespace {

// Writers for a file meant for a machine of the other byte order.
int16_t swapped(IOStream *s, int32_t n, void *buf, int width, int unit) {
    if (n <= 0) return 0;
    std::vector<uint8_t> v(size_t(n) * size_t(width));
    std::memcpy(v.data(), buf, v.size());
    for (size_t i = 0; i < v.size(); i += size_t(unit)) std::reverse(v.begin() + long(i), v.begin() + long(i) + unit);
    return IOwrite(s, v.data(), int32_t(v.size())) == int32_t(v.size()) ? 0 : HBW_SHORTIO;
}
int16_t swap16(IOStream *s, int32_t n, void *b) { return swapped(s, n, b, 2, 2); }
int16_t swap32(IOStream *s, int32_t n, void *b) { return swapped(s, n, b, 4, 4); }
int16_t swap64(IOStream *s, int32_t n, void *b) { return swapped(s, n, b, 8, 8); }
int16_t swapRect(IOStream *s, int32_t n, void *b) { return swapped(s, n, b, 8, 4); }

}  // namespace

extern "C" {

int16_t PKSWritePathInOrder(IOStream *s, Graph *g, int32_t mask, int16_t byteOrder) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (!s) return HBW_GRAPHWRITE;
    bool other = byteOrder == 1;
    const uint8_t header[10] = {'P', 'K', 'S', 'G', 'R', 'A', 'P', 'H', 1, uint8_t(other ? 1 : 2)};
    if (IOwrite(s, header, 10) != 10) return HBW_NOTWRITTEN;
    PKSControl c;
    InitControl(&c, kControlVersion, 2);
    if (other) {
        c.writeInt16 = swap16;
        c.writeInt32 = swap32;
        c.writeIeee64 = swap64;
        c.writeRect = swapRect;
        c.writePoint = swap32;
    }
    int16_t control[4] = {kControlVersion, 0, 0, 100};
    if (c.writeInt16(s, 4, control)) return HBW_NOTWRITTEN;
    int16_t st = 0;
    for (const Row &row : kRows) {
        if (!(uint32_t(mask) & row.bit)) continue;
        int16_t id = row.id;
        if (c.writeInt16(s, 1, &id)) return HBW_NOTWRITTEN;
        int sec = sectionOfId(id);
        st = sec == hbw::SEC_CELLS ? writeCellSection(s, g, &c) : writeSection(s, g, sec, &c);
        if (st) return st;
    }
    int16_t end = -1;
    return c.writeInt16(s, 1, &end) ? int16_t(HBW_NOTWRITTEN) : int16_t(0);
}

int16_t PKSWritePath(IOStream *s, Graph *g, int32_t mask) { return PKSWritePathInOrder(s, g, mask, 2); }

// Reads a typed-stream graph file; `wholeFile` is false where the stream only carries the sections
// another file kind keeps this way (the TIFFGRAPH reader), which bounds the data range itself once its
// own cells are in place.
static int16_t readPks(IOStream *s, Graph *g, int32_t mask, bool wholeFile) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (!s) return HBW_GRAPHREAD;
    uint8_t header[10];
    if (IOread(s, header, 10) != 10) return HBW_SHORTIO;
    if (std::memcmp(header, "PKSGRAPH", 8) != 0) return PKS_BADMAGIC;
    if (header[8] > 1) return PKS_BADVERSION;
    int16_t order = header[9];
    PKSControl c;
    InitControl(&c, header[8], order);
    int16_t control[3];
    if (int16_t st = c.readInt16(s, 3, control)) return st;
    if (header[8] >= 1) {
        int16_t check = 0;
        if (int16_t st = c.readInt16(s, 1, &check)) return st;
        if (check != 100) return PKS_CHECKFAILED;
    }
    if (control[0] == 0) return PKS_BADVERSION;
    InitControl(&c, control[0], order);

    // Every section is read into an image of its own first; the Graph takes them only when the
    // whole file has been read.
    uint8_t *fresh[hbw::SEC_COUNT] = {};
    int16_t attr[71];
    bool haveAttr = false, cellsMet = false;
    hbw::CellImage *cells = nullptr;
    int16_t st = 0;
    while (st == 0) {
        int16_t id;
        if (c.readInt16(s, 1, &id) != 0 || id == -1) break;
        int sec = sectionOfId(id);
        if (sec < 0) {
            st = PKS_BADSECTION;
            break;
        }
        int32_t length;
        if ((st = c.readInt32(s, 1, &length)) != 0) break;
        int32_t start = IOtell(s);
        int32_t size = IOseek(s, 0, 2);
        // A section lies in the file and is no more than a graph's stored parts may take: the cells' section
        // is read whole into memory.
        if (length < 0 || start < 0 || size < 0 ||
            !files::claimFits(uint64_t(start), uint64_t(length), uint64_t(size), hbw::kMaxGraphBytes) ||
            IOseek(s, start, 0) != start) {
            st = HBW_SHORTIO;
            break;
        }
        bool wanted = (uint32_t(mask) >> id) & 1;
        if (wanted && sec == hbw::SEC_CELLS) {
            // A Graph without series takes no cells; an empty section is one written for such a Graph.
            cellsMet = true;
            if (hasSeries(g) && length > 0 && !cells && (st = hbw::readCells(s, &c, start + length, &cells)) != 0) break;
        } else if (wanted && !fresh[sec]) {
            uint8_t *img = sec == hbw::SEC_ATTR ? reinterpret_cast<uint8_t *>(attr) : (fresh[sec] = newImage(sec));
            if (!img) {
                st = HBW_NOMEMORY;
                break;
            }
            PKSDescriptor d = pksTables().descriptor(sec);
            uint32_t used = 0;
            st = PKSRead(s, &used, img, &c, &d);
            if (st == 0 && used > uint32_t(length)) st = HBW_SHORTIO;  // a section runs past its length
            if (sec == hbw::SEC_ATTR && st == 0) haveAttr = true;
            if (st) break;
        }
        // Whatever was read or skipped, the next section starts where this one's length says.
        if (IOseek(s, start + length, 0) != start + length) st = HBW_SHORTIO;
    }
    if (!st) st = hbw::checkTextChartImages(fresh[hbw::SEC_LOOK], fresh[hbw::SEC_TEXTS]);
    if (!st && fresh[hbw::SEC_ANNOS]) st = hbw::checkAnnotationImage(fresh[hbw::SEC_ANNOS]);
    FileImage *fi = st ? nullptr : imageOf(g, true);
    if (!st && !fi) st = HBW_NOMEMORY;
    if (st) {
        for (int k = 0; k < hbw::SEC_COUNT; ++k) freeImage(k, fresh[k]);
        hbw::freeCells(cells);
        return st;
    }
    // Without cells the data range stays the one the Graph's data has.
    int16_t keptRange[22];
    bool keepRange = fresh[hbw::SEC_DLOOK] && hasSeries(g) && !cellsMet;
    if (keepRange) std::memcpy(keptRange, &g->dlook.firstRow, sizeof keptRange);
    if (haveAttr) std::memcpy(g->section1, attr, sizeof attr);
    // Fonts first: the looks' fonts take their pitch and character set from the font master.
    for (int sec : {hbw::SEC_FONTS, hbw::SEC_LOOK, hbw::SEC_DLOOK, hbw::SEC_TEXTS, hbw::SEC_ANNOS, hbw::SEC_AREA}) {
        if (!fresh[sec]) continue;
        fromImage(g, sec, fresh[sec], c.version);
        if (int16_t r = recordsIn(g, sec, fresh[sec]); r && !st) st = r;
        freeImage(sec, fi->sec[sec]);
        fi->sec[sec] = fresh[sec];
    }
    if (fresh[hbw::SEC_LOOK] || fresh[hbw::SEC_TEXTS]) hbw::mendTextChartLinks(g);
    if (keepRange) std::memcpy(&g->dlook.firstRow, keptRange, sizeof keptRange);
    if (cells) st = hbw::applyCells(g, cells);
    hbw::freeCells(cells);
    PostInitLook(g);
    if (wholeFile && fresh[hbw::SEC_DLOOK]) hbw::limitFileRange(g);
    if (uint32_t(mask) & 8) PostInitText3D3(g);
    else PostInitText3DL(g);
    // The record's counts are those of the range, no more than the page holds in cells: a record that
    // SetGraphDataInfo takes again, as a clone of the Graph gives it before it reads the cells.
    if (fresh[hbw::SEC_DLOOK] && cellsMet) {
        if (auto *store = static_cast<Storage *>(g->pStorage)) {
            const hbw::DLObj &D = g->dlook;
            store->info.seriesCount = int16_t(std::clamp(D.lastRow - D.firstRow + 1, 0, HBW_MAXCELLSERIES));
            store->info.groupCount = int16_t(std::clamp(D.lastCol - D.firstCol + 1, 0, HBW_MAXCELLGROUPS));
        }
    }
    return st;
}

int16_t PKSReadPath(IOStream *s, Graph *g, int32_t mask) { return readPks(s, g, mask, true); }

int16_t PKSReadGraph(Graph *g, int32_t mask, const char *path) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    IOStream s;
    if (IOopen(&s, path, 0, 0) != 0) return HBW_GRAPHREAD;
    int16_t st = PKSReadPath(&s, g, mask);
    IOclose(&s);
    return st;
}

int16_t PKSWriteGraph(Graph *g, int32_t mask, const char *path) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    RamFile *rf = AllocRamFile(kRamDefault);
    if (!rf) return HBW_NOMEMORY;
    IOStream ram;
    int16_t st = IOopen(&ram, GetRamFileName(rf), 0, 1) == 0 ? PKSWritePath(&ram, g, mask) : int16_t(HBW_GRAPHWRITE);
    if (st == 0) {
        int32_t n = IOtell(&ram);
        hbw_dprintf("%ld bytes written\n", long(n));
        // The disk file is replaced whole at the close: a copy that fails leaves the file saved
        // before as it was.
        IOStream disk;
        if (IOopen(&disk, path, 0, 1) != 0) {
            st = HBW_GRAPHWRITE;
        } else if (IOwrite(&disk, GetRamFileBuffer(rf), n) != n) {
            st = HBW_NOTWRITTEN;
            IOdiscard(&disk);
        } else if (IOclose(&disk) != 0) {
            st = HBW_NOTWRITTEN;
        }
    }
    IOclose(&ram);
    FreeRamFile(rf);
    return st;
}

Graph *PKSCloneGraph(Graph *g) {
    hbw_dprintf("Entered CloneGraph\n");
    if (!hbw::live(g)) return nullptr;
    RamFile *rf = AllocRamFile(16384);
    if (!rf) return nullptr;
    IOStream s;
    Graph *clone = nullptr;
    if (IOopen(&s, GetRamFileName(rf), 0, 1) == 0 && PKSWritePath(&s, g, 255) == 0) {
        clone = AllocGraphPtr();
        IOseek(&s, 0, 0);
        // The clone takes the source's data record first, so that it has a data matrix for the cells.
        if (clone && hasSeries(g)) {
            DataInfo info{};
            GetGraphDataInfo(g, &info);
            SetGraphDataInfo(clone, &info);
        }
        if (clone && PKSReadPath(&s, clone, 255) != 0) {
            FreeGraphPtr(clone);
            clone = nullptr;
        }
    }
    IOclose(&s);
    FreeRamFile(rf);
    if (clone) hbw_dprintf("Exit CloneGraph %d \n", 0);
    return clone;
}

int16_t PKSSizeTest(Graph *g, int32_t *size) {
    if (!hbw::live(g) || !size) return HBW_NOOBJECT;
    FileImage *fi = imageOf(g, true);
    if (!fi) return HBW_NOMEMORY;
    if (!fi->sec[hbw::SEC_LOOK]) fi->sec[hbw::SEC_LOOK] = newImage(hbw::SEC_LOOK);
    if (!fi->sec[hbw::SEC_LOOK]) return HBW_NOMEMORY;
    toImage(g, hbw::SEC_LOOK, fi->sec[hbw::SEC_LOOK]);
    if (int16_t st = recordsOut(g, hbw::SEC_LOOK, fi->sec[hbw::SEC_LOOK])) return st;
    PKSControl c;
    InitControl(&c, kControlVersion, 2);
    PKSDescriptor d = pksTables().descriptor(hbw::SEC_LOOK);
    uint32_t n = 0;
    int16_t st = PKSSize(&n, fi->sec[hbw::SEC_LOOK], &c, &d);
    *size = int32_t(n);
    return st;
}

}  // extern "C"

// The look's records, lent to the files of the other records.
namespace hbw {
void pksAreaOut(const AreaInst &a, uint8_t *rec) { areaOut(a, rec); }
void pksAreaIn(const uint8_t *rec, AreaInst &a) { areaIn(rec, a); }
void pksLineOut(const LineInst &l, uint8_t *rec) { lineOut(l, rec); }
void pksLineIn(const uint8_t *rec, LineInst &l) { lineIn(rec, l); }
void pksFontOut(const FontInst &f, uint8_t *rec) { fontOut(f, rec); }
void pksFontIn(Graph *g, const uint8_t *rec, FontInst &f) {
    fontIn(rec, f);
    fontFaceDetails(g, f);
}
int16_t readPksSections(IOStream *s, Graph *g, int32_t mask) { return readPks(s, g, mask, false); }
}  // namespace hbw
