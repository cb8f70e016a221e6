// The font master of a Graph (its table of distinct faces), the older name table of graph
// files of the earlier layout, and the label measuring that sizes texts before layout.
#include "engine_private.h"

#include "gdi/gdi.h"

#include <algorithm>
#include <cstring>

namespace {
// Two faces are the same only when name, pitch-and-family and character set all agree. The name
// comparison is case-sensitive, and inUse plays no part in it.
bool sameFace(const FontNameInfo &a, const FontNameInfo &b) {
    return std::strncmp(a.faceName, b.faceName, sizeof a.faceName) == 0 && a.pitchAndFamily == b.pitchAndFamily &&
           a.charSet == b.charSet;
}

// Counts bytes, with a null label as zero, so callers can pass on a missing widest label
// unchecked.
int32_t labelChars(const char *s) { return s ? int32_t(std::strlen(s)) : 0; }

// Width and height of the widest label in device units, by the rules of the rotation flags.
const char *measure(DrawEnvironment *e, const char *const *labels, FontInst *font, int32_t &w, int32_t &h) {
    // The font has to be selected before anything is measured, as the string and metric calls
    // below work with the current font.
    SetFont(e, font, 0, 0);
    // The height comes from a single "W", so it depends on the font alone and not on the letters
    // of the labels.
    h = GetStringHeight(e, "W");
    w = 0;
    const char *widest = nullptr;
    bool italic = font && (font->style & 2);
    for (const char *const *l = labels; l && *l; ++l) {
        int32_t lw = GetStringWidth(e, *l, italic ? 1 : 0);
        // The first label is taken whatever its width, so a list of empty strings still returns a
        // label and only an empty or null list returns null. On a tie the earlier label stays.
        if (!widest || lw > w) {
            w = lw;
            widest = *l;
        }
    }
    int16_t rot = font ? font->rotation : 0;
    // Here the letters stand one below another: the column is as wide as the widest character and
    // one text line high per letter. Five letters with a tmHeight of 12 give h = 60. Without a
    // reference DC or its metrics both sizes are zero.
    if (rot == 2) {
        gdi::TEXTMETRIC tm;
        if (e->hRefDC && gdi::GetTextMetrics(e->hRefDC, &tm)) {
            w = tm.tmMaxCharWidth;
            h = labelChars(widest) * tm.tmHeight;
        } else {
            w = h = 0;
        }
    }
    // These two rotations turn the text on its side, so its length becomes the height.
    if (rot == 8 || rot == 32) std::swap(w, h);
    return widest;
}

// Converts device units to virtual ones and applies the caller's caps. A positive value already in
// *width or *height is an upper limit, while zero or less means no limit: with a measured 620, an
// incoming 500 gives 500 and an incoming 0 gives 620. Only the width is also held to the
// destination rectangle.
void applyLimits(DrawEnvironment *e, int32_t w, int32_t h, int16_t *width, int16_t *height) {
    int32_t destW = hbw::absSpan(e->destRect.left, e->destRect.right);
    if (w > destW) w = destW;
    // Limited before the cast, since a larger value would wrap to a negative int16_t.
    int16_t vw = dvScaleWidth(e, int16_t(std::min<int32_t>(w, 32767)));
    int16_t vh = dvScaleHeight(e, int16_t(std::min<int32_t>(h, 32767)));
    if (width) *width = (*width > 0) ? std::min(*width, vw) : vw;
    if (height) *height = (*height > 0) ? std::min(*height, vh) : vh;
}

}  // namespace

extern "C" {

// Linear search that returns the first match; -1 stands for both a missing argument and a face not
// in the table.
int16_t GetIndexFromFontInfo(FontMaster *fm, const FontNameInfo *info) {
    if (!fm || !info) return -1;
    for (int16_t i = 0; i < fm->fontInfoCount; ++i)
        if (sameFace(fm->fontInfoTbl[i], *info)) return i;
    return -1;
}

// Returns the index of an equal face if there is one, so adding twice is harmless and existing
// indexes keep their meaning. A new face goes at the end of a table reallocated one entry larger,
// which leaves pointers obtained earlier from GetFontInfoFromIndex dangling.
int16_t AddFontToFontMaster(FontMaster *fm, const FontNameInfo *info) {
    if (!fm || !info) return -1;
    int16_t found = GetIndexFromFontInfo(fm, info);
    if (found >= 0) return found;
    // The count is an int16_t, so one more entry would overflow it.
    if (fm->fontInfoCount >= 32767) return -1;
    auto *tbl = static_cast<FontNameInfo *>(
        _AllocPtrClear(MEMSIZE(sizeof(FontNameInfo) * (fm->fontInfoCount + 1)), __FILE__, __LINE__));
    if (!tbl) return -1;  // the table stays as it was
    if (fm->fontInfoCount) std::memcpy(tbl, fm->fontInfoTbl, sizeof(FontNameInfo) * fm->fontInfoCount);
    tbl[fm->fontInfoCount] = *info;
    // Termination is forced because the caller's name may fill the whole field.
    tbl[fm->fontInfoCount].faceName[31] = '\0';
    tbl[fm->fontInfoCount].inUse = 1;
    if (fm->fontInfoTbl) _FreePtr(fm->fontInfoTbl, __FILE__, __LINE__);
    fm->fontInfoTbl = tbl;
    // The post-increment returns the index of the new entry: with three faces before, the result
    // is 3 and the count becomes 4.
    return fm->fontInfoCount++;
}

// Matches by name alone, so among faces that differ only in pitch or character set the first one
// added wins.
int16_t GetIndexFromFontName(FontMaster *fm, const char *name) {
    if (!fm || !name) return -1;
    for (int16_t i = 0; i < fm->fontInfoCount; ++i)
        if (std::strncmp(fm->fontInfoTbl[i].faceName, name, 32) == 0) return i;
    return -1;
}

// An index read from a graph file may be anything: out of range answers null, never a read
// past the table.
FontNameInfo *GetFontNameFromIndex(FontMaster *fm, int16_t index) { return GetFontInfoFromIndex(fm, index); }

// The pointer leads into the table itself, so changes through it alter the Graph's font, and it is
// valid only until the table is next reallocated.
FontNameInfo *GetFontInfoFromIndex(FontMaster *fm, int16_t index) {
    if (!fm || index < 0 || index >= fm->fontInfoCount) return nullptr;
    return &fm->fontInfoTbl[index];
}

int16_t GetFontMasterCount(FontMaster *fm) { return fm ? fm->fontInfoCount : 0; }

// Appends a name to the packed name buffer and returns its byte offset, or -1. Offsets rather than
// pointers are handed out because the buffer moves when it grows. At most 1000 bytes of the name
// are stored.
int32_t AddOldFontName(OldFontMaster *om, const char *name) {
    if (!om || !name) return -1;
    int32_t len = int32_t(strnlen(name, 1000));
    if (len + 1 >= om->freeBytes || !om->fontNameInfoTbl || !om->nameBuf) {
        int32_t size = om->nameBuf ? om->bufSize : 0;
        // Rounds up to a multiple of 32 with room to spare: an empty buffer and a five-letter name
        // give (36 / 32 + 1) * 32 = 64. Sizes past 32767 are refused because bufSize is an
        // int16_t.
        int32_t newSize = ((size + len + 31) / 32 + 1) * 32;
        if (newSize > 32767) return -1;
        auto *buf = static_cast<char *>(_AllocPtrClear(MEMSIZE(newSize), __FILE__, __LINE__));
        if (!buf) return -1;
        if (om->nameBuf) {
            std::memcpy(buf, om->nameBuf, size_t(size));
            _FreePtr(om->nameBuf, __FILE__, __LINE__);
        }
        om->freeBytes = int16_t(om->freeBytes + (newSize - size));
        om->nameBuf = buf;
        om->bufSize = int16_t(newSize);
    }
    // The name goes just after the first pair of consecutive NULs.
    int32_t at = 1;
    while (at < om->bufSize && !(om->nameBuf[at - 1] == '\0' && om->nameBuf[at] == '\0')) ++at;
    // With a zero-filled buffer the first name lands at offset 1. "Arial" then fills 1 to 5 with
    // its NUL at 6, and the next name starts at 7.
    if (at + len + 1 > om->bufSize) return -1;
    std::memcpy(om->nameBuf + at, name, size_t(len));
    om->nameBuf[at + len] = '\0';
    om->freeBytes = int16_t(om->freeBytes - (len + 1));
    return at;
}

// Finds a name without regard to case, or adds it. The walk ends at the first slot whose flag bit
// 0 is clear, so used slots must stay packed at the front of the table.
int16_t GetOldIndexFromFontName(OldFontMaster *om, const char *name) {
    if (!om || !name) return -1;
    int16_t slot = -1;
    for (int16_t i = 0; i < om->fontNameInfoCount; ++i) {
        OldFontNameInfo &e = om->fontNameInfoTbl[i];
        if (!(e.flags & 1)) {
            slot = i;
            break;
        }
        // The offset may stem from a graph file, so it is checked against the buffer before it is
        // followed.
        if (om->nameBuf && e.oName >= 0 && e.oName < om->bufSize && strcmpi(om->nameBuf + e.oName, name) == 0)
            return i;
    }
    // Every slot is taken, so the table grows by four and the first new slot is used: a full table
    // of 4 becomes 8 and the name gets slot 4.
    if (slot < 0) {
        int16_t n = om->fontNameInfoCount;
        auto *tbl = static_cast<OldFontNameInfo *>(
            _AllocPtrClear(MEMSIZE(sizeof(OldFontNameInfo) * (n + 4)), __FILE__, __LINE__));
        if (!tbl) return -1;
        if (n) std::memcpy(tbl, om->fontNameInfoTbl, sizeof(OldFontNameInfo) * n);
        if (om->fontNameInfoTbl) _FreePtr(om->fontNameInfoTbl, __FILE__, __LINE__);
        om->fontNameInfoTbl = tbl;
        om->fontNameInfoCount = int16_t(n + 4);
        slot = n;
    }
    int32_t off = AddOldFontName(om, name);
    if (off < 0) return -1;
    om->fontNameInfoTbl[slot].oName = off;
    // The slot is marked used only after its name is stored, so a failed AddOldFontName leaves it
    // free for the next attempt.
    om->fontNameInfoTbl[slot].flags |= 1;
    return slot;
}

// The caller must set rec[0] to 8 beforehand and provide room after it for the whole
// globalFontInfo block.
int16_t DEGetGlobalFontInfo(DrawEnvironment *e, int16_t *rec) {
    if (!hbw::live(e) || !rec) return HBW_NOOBJECT;
    if (rec[0] != 8) return HBW_BADFONTINFO;
    std::memcpy(rec + 1, e->globalFontInfo, sizeof e->globalFontInfo);
    return 0;
}

// Takes the same record layout as DEGetGlobalFontInfo. FindLabelBestFit later reads the first two
// stored words to override a font's size mode.
int16_t DESetGlobalFontInfo(DrawEnvironment *e, const int16_t *rec) {
    if (!hbw::live(e) || !rec) return HBW_NOOBJECT;
    if (rec[0] != 8) return HBW_BADFONTINFO;
    std::memcpy(e->globalFontInfo, rec + 1, sizeof e->globalFontInfo);
    return 0;
}

// Returns the widest label as the caller's own pointer, not a copy. Set *width and *height before
// the call, since positive values there act as caps.
const char *GetLabelDimensions(DrawEnvironment *e, const char *const *labels, FontInst *font, int16_t *width,
                               int16_t *height) {
    if (!hbw::live(e)) return nullptr;
    int32_t w, h;
    const char *widest = measure(e, labels, font, w, h);
    applyLimits(e, w, h, width, height);
    return widest;
}

// Wraps the label in a null-terminated list; a null label makes that list empty, and the result is
// then null.
const char *Get1LabelDimensions(DrawEnvironment *e, const char *label, FontInst *font, int16_t *width,
                                int16_t *height) {
    const char *labels[2] = {label, nullptr};
    return GetLabelDimensions(e, labels, font, width, height);
}

// Starts from caps of 16000 in locals, so whatever the caller left in *width and *height has no
// influence. The two unnamed arguments are ignored.
const char *Get2DTextSizeVirtual(DrawEnvironment *e, FontInst *font, const char *label, int16_t, int16_t,
                                 int16_t *width, int16_t *height) {
    int16_t w = 16000, h = 16000;
    const char *r = Get1LabelDimensions(e, label, font, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return r;
}

// On entry *width and *height are the box to fill, in virtual units; on return they hold the size
// of the widest label. The font is changed too: it keeps the size that was settled on.
const char *FindLabelBestFit(DrawEnvironment *e, const char *const *labels, FontInst *font, int16_t *width,
                             int16_t *height, int16_t smallest, int16_t largest) {
    if (!hbw::live(e) || !font || !width || !height) return nullptr;
    // A provisional size, needed only to find out which label is widest.
    font->size = dvScaleHeight(e, 10);
    int16_t mw = 0, mh = 0;
    const char *widest = GetLabelDimensions(e, labels, font, &mw, &mh);
    int32_t boxW = vdScaleWidth(e, *width), boxH = vdScaleHeight(e, *height);
    bool turned = font->rotation == 8 || font->rotation == 32;
    if (turned) std::swap(boxW, boxH);
    int32_t n = labelChars(widest);
    // Nothing to fit; leaving here also protects the division by n and the strlen below.
    if (n == 0) {
        *width = *height = 0;
        return widest;
    }
    // The first guess is the box height or two and a half times the width available per letter,
    // whichever is less. A box 100 wide and 40 high with 10 letters gives 100 / 10 * 5 / 2 = 25.
    int32_t f = std::min<int32_t>(boxH, (boxW / n) * 5 / 2);
    if (f < 4) f = 4;
    auto sizeFor = [&](int32_t px) {
        int32_t s = dvScaleHeight(e, int16_t(std::min<int32_t>(px, 32767)));
        // The inner max keeps the bounds in order when largest is below smallest, as std::clamp
        // requires.
        return int16_t(std::clamp<int32_t>(s, smallest, std::max(smallest, largest)));
    };
    font->size = sizeFor(f);
    // Each round shrinks by an eighth of the first guess, at least one pixel so that the loop
    // advances: from 25 the tries are 25, 22, 19 and so on.
    int32_t step = std::max<int32_t>(f / 8, 1);
    if (e->globalFontInfo[0]) font->sizeMode = e->globalFontInfo[1] ? 0 : 2;
    gdi::SIZE ext{};
    auto measureWidest = [&]() {
        SetFont(e, font, 0, 0);
        int len = int(std::strlen(widest));
        // If neither extent call succeeds the extent is zero, which counts as fitting and ends the
        // search.
        if (!e->hRefDC || (!gdi::GetTextExtentPoint32(e->hRefDC, widest, len, &ext) &&
                           !gdi::GetTextExtentPoint(e->hRefDC, widest, len, &ext)))
            ext = {};
        if (turned) std::swap(ext.cx, ext.cy);
    };
    measureWidest();
    while (ext.cx > boxW || ext.cy > boxH) {
        // Stops before going under 4 pixels or once the size is outside the caller's range; the
        // last size tried then stands even if the text is still too large.
        if (f - step < 4 || font->size < smallest || font->size > largest) break;
        f -= step;
        font->size = sizeFor(f);
        measureWidest();
    }
    if (turned) std::swap(ext.cx, ext.cy);
    *width = dvScaleWidth(e, int16_t(std::min<int32_t>(ext.cx, 32767)));
    *height = dvScaleHeight(e, int16_t(std::min<int32_t>(ext.cy, 32767)));
    return widest;
}

const char *Find1LabelBestFit(DrawEnvironment *e, const char *label, FontInst *font, int16_t *width,
                              int16_t *height) {
    const char *labels[2] = {label, nullptr};
    return FindLabelBestFit(e, labels, font, width, height, 0, 16000);
}

// Estimates without a device: each letter counts as a third of the font size, in whole numbers.
// Ten letters at size 200 give 10 * 66 = 660. A null font gives zero for both.
void FastDimEstimate(const char *const *labels, FontInst *font, int16_t *width, int16_t *height) {
    int32_t longest = 0;
    for (const char *const *l = labels; l && *l; ++l) longest = std::max(longest, labelChars(*l));
    int32_t size = font ? font->size : 0;
    if (width) *width = int16_t(std::clamp<int32_t>(longest * (size / 3), -32768, 32767));
    if (height) *height = int16_t(size);
}

void Fast1DimEstimate(const char *label, FontInst *font, int16_t *width, int16_t *height) {
    const char *labels[2] = {label, nullptr};
    FastDimEstimate(labels, font, width, height);
}

int16_t GetSpectrumIndex(const int16_t *rgb) {
    if (!rgb) return 0;
    // Components are 16 bits wide and only the high byte is used. The unsigned cast matters: full
    // intensity is stored as -1 and must become 255, not a negative shift result.
    gdi::COLORREF c = gdi::RGB(uint16_t(rgb[0]) >> 8, uint16_t(rgb[1]) >> 8, uint16_t(rgb[2]) >> 8);
    gdi::UINT i = gdi::GetNearestPaletteIndex(static_cast<gdi::HPALETTE>(GetDefaultPalette()), c);
    return i == gdi::CLR_INVALID ? 0 : int16_t(i);
}

}  // extern "C"
