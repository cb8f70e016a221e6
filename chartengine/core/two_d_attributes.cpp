// The two-dimensional chart attributes (codes 1-255 but the pie codes): where each code of a rectangular
// chart lives in the Graph, with the indexed conventions (-11 every entry, -10 the request's item), the
// per-series records, the axis families and the scale requests.
#include "data_private.h"

#include "chartengine/hbwattr.h"

#include <algorithm>

namespace {
using hbw::AxisRecord;
using hbw::ScaleRequest;

// Status for an indexed request whose index lies outside its table. It differs from 1, which means
// the code was handled, and from 0.
enum : int16_t { kRangeError = 17 };

// A value is seen as a run of 16-bit words, and the caller's buffer must hold as many as the code
// uses: one for a plain code, seven for 39 to 41, nine for 92 to 94.
int16_t *w16(void *v) { return static_cast<int16_t *>(v); }

// Moves one word between the caller's buffer and the field, in the direction given by set. The
// other arguments play no part in the result.
int16_t plainField(Graph *g, int16_t code, void *value, bool set, int16_t &field) {
    (void)g;
    (void)code;
    if (set) field = w16(value)[0];
    else w16(value)[0] = field;
    return 1;
}

// The 16-bit field a plain code stores into; null for codes that are not plain.
int16_t *plainOf(Graph *g, int16_t code) {
    // Returning the address rather than the value lets one table serve both reading and writing.
    hbw::LObj &L = g->look;
    switch (code) {
    case 2: return &hbw::dataLabelAutofit(g);
    case 9: return &g->dlook.seriesInColumns;
    case 12: return &hbw::colorBySeries(g);
    case 13: return &hbw::lineColorsByRiser(g);
    case 16: return &g->dlook.dataFormatID;
    case 17: return &g->dlook.slotsInRows;
    case 21: return &L.depthMode;
    case 113: return &hbw::dataLabelFlags(g);
    case 123: return &L.group204[0];
    case 124: return &hbw::showX1Title(g);
    case 125: return &hbw::showY1Title(g);
    case 126: return &hbw::showY2Title(g);
    case 138: return &L.ramp[9];
    case 148: return &L.singleBorder;
    case 149: return &L.singleShape;
    case 150: return &L.pictographBars;
    case 251: return &L.group44[34];
    case 252: return &g->legendPlacement;
    // The stock settings the stock drawers read: stem width, tick thickness, tick length, show open,
    // show close, label item, value item.
    case 220: case 221: case 222: case 223: case 224: case 225: case 226: return &L.stock[code - 220];
    // These codes have no named field: each is kept in plain2D under its own code number.
    case 3: case 14: case 15: case 18: case 20: case 73: case 95: case 114: case 122: case 141:
    case 152: case 153: case 154: case 155: case 158: case 159: case 160: case 161: case 162: case 163:
    case 230: case 231: case 232:
        return &g->plain2D[code];
    // Code 244 shares the slot of code 122, so a write through either one shows in both.
    case 244: return &g->plain2D[122];
    default: return nullptr;
    }
}

// Axis families: (Y1, Y2, X, O, S) codes of one AxisRecord field.
struct Family {
    // The position in this array picks the axis through kFamilyAxis, and -1 fills the place of an
    // axis that has no code for the field.
    int16_t codes[5];
    int16_t AxisRecord::*field;
};
// Code 129, for example, stands at position 1 of the first row, so it reaches nShow of the Y2
// axis.
const Family kFamilies[] = {
    {{128, 129, 127, 117, 118}, &AxisRecord::nShow},        {{7, 8, 6, 4, 5}, &AxisRecord::bLabelAutofit},
    {{136, 137, 135, 133, 134}, &AxisRecord::nPlacement},   {{23, 24, 22, -1, -1}, &AxisRecord::bDescending},
    {{145, 146, 144, 142, 143}, &AxisRecord::bStagger},     {{66, 67, 65, 63, 64}, &AxisRecord::nDataLabelPlace},
    {{75, 76, 74, -1, -1}, &AxisRecord::nEndMode},          {{90, 91, 89, 87, 88}, &AxisRecord::nSkip},
    {{80, 81, 79, 77, 78}, &AxisRecord::nSkipStart},        {{85, 86, 84, 82, 83}, &AxisRecord::nSkipEnd},
    {{-1, -1, -1, 48, 49}, &AxisRecord::nOrdLabelMode},     {{-1, -1, -1, 50, -1}, &AxisRecord::bWrap},
    {{-1, -1, -1, 51, -1}, &AxisRecord::nLines},            {{-1, -1, -1, 42, -1}, &AxisRecord::nMajorPlace},
    {{-1, -1, -1, 43, -1}, &AxisRecord::nMinorPlace},
};
// Must keep the order of Family::codes, and its first three entries also that of the zero table in
// family().
const int kFamilyAxis[5] = {hbw::AXIS_Y1, hbw::AXIS_Y2, hbw::AXIS_X, hbw::AXIS_O, hbw::AXIS_S};

// Searches the table for the code. Returns 1 when handled, 0 when the value is refused and -1 when
// the code belongs to no family, which tells barAttr to go on looking.
int16_t family(Graph *g, int16_t code, void *value, bool set) {
    for (const Family &f : kFamilies)
        for (int k = 0; k < 5; ++k)
            if (f.codes[k] == code) {
                AxisRecord &ax = g->look.axes[kFamilyAxis[k]];
                // A data label place must be 0 to 4. The 0 returned here ends the search in
                // barAttr, since only a negative result passes the code on.
                if (set && f.field == &AxisRecord::nDataLabelPlace && (w16(value)[0] < 0 || w16(value)[0] > 4)) return 0;
                if (set) ax.*f.field = w16(value)[0];
                else w16(value)[0] = ax.*f.field;
                return 1;
            }
    // The zero tick's show flag sits inside a nested record, which a pointer to an AxisRecord
    // member cannot name, so its codes are matched apart. Code 130 is at position 2 and so goes to
    // the X axis.
    const int16_t zero[3] = {131, 132, 130};
    for (int k = 0; k < 3; ++k)
        if (code == zero[k]) {
            AxisRecord &ax = g->look.axes[kFamilyAxis[k]];
            if (set) ax.tickZero.show = w16(value)[0];
            else w16(value)[0] = ax.tickZero.show;
            return 1;
        }
    return -1;
}

// Keeps show in step with style: style 0 hides the tick and any other style shows it.
void setStyle(hbw::AxisTick &t, int16_t style) {
    t.style = style;
    t.show = style != 0;
}

// Indexed code {index, value} over a table of count entries.
template <class F> int16_t indexed(void *value, bool set, int16_t own, int32_t count, F at) {
    // Word 0 holds the index and word 1 the value. The accessor at must return a reference,
    // because entries are assigned through it.
    int16_t *w = w16(value);
    int16_t index = w[0];
    // Index -11 works for writing only; on a read it falls through to the range check and gives
    // kRangeError. With an empty table the loop writes nothing and the result is still 1.
    if (set && index == -11) {
        for (int32_t i = 0; i < count; ++i) at(i) = w[1];
        return 1;
    }
    // The request's own item takes the place of -10 before the range check, so a series of 7 in a
    // table of 5 entries gives kRangeError. The caller's index word stays as it was.
    if (index == -10) index = own;
    if (index < 0 || index >= count) return kRangeError;
    if (set) at(index) = w[1];
    else w[1] = at(index);
    return 1;
}

ScaleRequest &request(Graph *g, int r) { return g->dlook.requests[r]; }

// Handles the codes whose values live in the scale requests, the axis records or both. Returns -1
// for a code that is not among them.
int16_t scaleCodes(Graph *g, int16_t code, void *value, bool set) {
    int16_t *w = w16(value);
    // reqOf and axOf run in the order X, Y1, Y2, as do the code triples below: code 40 gives 40 -
    // 39 = 1, hence REQ_Y1 and AXIS_Y1.
    const int reqOf[3] = {hbw::REQ_X, hbw::REQ_Y1, hbw::REQ_Y2};
    const int axOf[3] = {hbw::AXIS_X, hbw::AXIS_Y1, hbw::AXIS_Y2};
    if (code >= 39 && code <= 41) {
        ScaleRequest &rq = request(g, reqOf[code - 39]);
        AxisRecord &ax = g->look.axes[axOf[code - 39]];
        if (set) {
            // Refused before the first store, so a negative division count leaves both the request
            // and the axis unchanged.
            if (w[5] < 0) return HBW_BADARG;
            rq.bLog = w[0], rq.bFixedDivs = w[1], rq.bFixedMinor = w[2], rq.nDivs = w[5], rq.nMinor = w[6];
            // The tick styles belong to the axis record, not to the request, and pass through
            // setStyle so that the show flags follow.
            setStyle(ax.tickMajor, w[3]);
            setStyle(ax.tickMinor, w[4]);
        } else {
            w[0] = rq.bLog, w[1] = rq.bFixedDivs, w[2] = rq.bFixedMinor, w[3] = ax.tickMajor.style,
            w[4] = ax.tickMinor.style, w[5] = rq.nDivs, w[6] = rq.nMinor;
        }
        return 1;
    }
    if (code == 37 || code == 38) {
        AxisRecord &ax = g->look.axes[code == 37 ? hbw::AXIS_O : hbw::AXIS_S];
        if (set) {
            setStyle(ax.tickMajor, w[0]);
            setStyle(ax.tickMinor, w[1]);
            ax.nMinor = w[2];
            // Both stores hang on the condition: words 3 and 4 exist for code 37 only, and a
            // buffer for code 38 needs just three words.
            if (code == 37) setStyle(ax.tickMajor2, w[3]), ax.nMajorEvery = w[4];
        } else {
            w[0] = ax.tickMajor.style, w[1] = ax.tickMinor.style, w[2] = ax.nMinor;
            if (code == 37) w[3] = ax.tickMajor2.style, w[4] = ax.nMajorEvery;
        }
        return 1;
    }
    if (code >= 57 && code <= 59) {
        // This is the same field as word 0 of codes 39 to 41, so a write through one group shows
        // in the other.
        int16_t &f = request(g, reqOf[code - 57]).bLog;
        return plainField(g, code, value, set, f);
    }
    if (code >= 92 && code <= 94) {
        ScaleRequest &rq = request(g, reqOf[code - 92]);
        AxisRecord &ax = g->look.axes[axOf[code - 92]];
        if (set) {
            double a, b;
            // The two doubles start at words 1 and 5, where they need not be aligned for a double,
            // so they are copied bytewise.
            std::memcpy(&a, w + 1, 8);
            std::memcpy(&b, w + 5, 8);
            rq.nMode = w[0];
            // The limits are stored sorted and their order becomes the direction: 100 then 0 gives
            // 0 to 100 ascending, while 0 then 100 gives the same range descending. This
            // overwrites what codes 22 to 24 set.
            rq.fMin = std::min(a, b);
            rq.fMax = std::max(a, b);
            ax.bDescending = b > a ? 1 : 0;
        } else {
            // The higher limit is returned first whatever the direction; a descending axis shows
            // only through codes 22 to 24.
            double hi = std::max(rq.fMin, rq.fMax), lo = std::min(rq.fMin, rq.fMax);
            w[0] = rq.nMode;
            std::memcpy(w + 1, &hi, 8);
            std::memcpy(w + 5, &lo, 8);
        }
        return 1;
    }
    if (code >= 25 && code <= 27) return plainField(g, code, value, set, request(g, reqOf[code - 25]).bFreeOrigin);
    if (code >= 119 && code <= 121) return plainField(g, code, value, set, request(g, reqOf[code - 119]).nStartMode);
    if (code >= 33 && code <= 36) {
        const int r[4] = {hbw::REQ_X, hbw::REQ_Y1, hbw::REQ_Y2, hbw::REQ_Z};
        return plainField(g, code, value, set, request(g, r[code - 33]).nLabelFormat);
    }
    if (code >= 28 && code <= 31) {
        // Code 31 maps to REQ_Y1 once more, so it shares its field with code 29.
        const int r[4] = {hbw::REQ_X, hbw::REQ_Y1, hbw::REQ_Y2, hbw::REQ_Y1};
        return plainField(g, code, value, set, request(g, r[code - 28]).nValueFormat);
    }
    return -1;
}

// Gives the member of a series record that a code stands for, or null when there is none. Codes
// 100 and 104 share one member, and 139 reaches the onY2 that code 140 addresses by index.
int16_t SeriesLook::*seriesField(int16_t code) {
    switch (code) {
    case 99: return &SeriesLook::serAttr99;
    case 100: case 104: return &SeriesLook::serAttr100;
    case 110: return &SeriesLook::serAttr110;
    case 98: return &SeriesLook::serAttr98;
    case 109: return &SeriesLook::serAttr109;
    case 111: return &SeriesLook::serAttr111;
    case 97: return &SeriesLook::emphasis;
    case 139: return &SeriesLook::onY2;
    case 106: return &SeriesLook::serAttr106;
    case 105: return &SeriesLook::serAttr105;
    case 102: return &SeriesLook::serAttr102;
    case 107: return &SeriesLook::serAttr107;
    case 108: return &SeriesLook::serAttr108;
    case 32: return &SeriesLook::serAttr32;
    case 250: return &SeriesLook::serAttr250;
    case 101: return &SeriesLook::serAttr101;
    case 103: return &SeriesLook::serAttr103;
    default: return nullptr;
    }
}

// Tries the special codes first, then the plain fields, axis families and scale codes, and last
// the switch and the series records. A code found early never reaches a later stage, so a new code
// must not already be claimed above. Returns 0 for a dead Graph, a null value or an unknown code.
int16_t barAttr(Graph *g, int16_t series, int16_t group, int16_t object, int16_t code, void *value, bool set) {
    if (!hbw::live(g) || !value) return 0;
    hbw::LObj &L = g->look;
    int16_t *w = w16(value);
    if (code == 1) {
        // Code 1 can only be written: it spreads one value over several fields, which may differ
        // again once codes 3 to 8 set them singly.
        if (!set) return 0;
        for (auto &ax : L.axes) ax.bLabelAutofit = w[0];
        g->plain2D[3] = w[0];
        return 1;
    }
    if ((code >= 213 && code <= 219) || code == 228) {
        if (!set) return 0;
        if (code == 228) {
            for (int c : {230, 231, 232}) g->plain2D[c] = w[0];
            MEMHDL h = L.handles[hbw::H_SERDEPLOOKS];
            // The smaller count bounds the loop: with attr233[3] at 5 and a table of 3 entries,
            // three records are written.
            for (int32_t i = 0; i < std::min<int32_t>(g->attr233[3], hbw::vaCount(h)); ++i)
                hbw::vaAt<SerDepLook>(h, i)->serDepAttr228 = w[0];
        } else {
            g->plain2D[code] = w[0];
        }
        return 1;
    }
    if (code == 116) {
        if (!set) w[0] = hbw::showLegend(g);
        else if (w[0] == 0) hbw::showLegend(g) = int16_t(hbw::showLegend(g) & 0x00FE);
        else if (w[0] == 1) hbw::showLegend(g) = int16_t(hbw::showLegend(g) | 1);
        else hbw::showLegend(g) = w[0];
        return 1;
    }
    if (code == 239) {
        // The flag is stored inverted, so a stored 0 reads back as 1.
        if (set) g->plain2D[239] = w[0] == 0 ? 1 : 0;
        else w[0] = g->plain2D[239] ? 0 : 1;
        return 1;
    }
    if (code >= 240 && code <= 243) {
        // Codes 240 and 241 take positive values, 242 and 243 take 0 to 100. A value out of range
        // is ignored, yet the result is 1.
        if (set && ((code <= 241 && w[0] <= 0) || (code >= 242 && (w[0] < 0 || w[0] > 100)))) return 1;
        return plainField(g, code, value, set, g->plain2D[code]);
    }
    if (code == 245) {
        if (set) g->perObjectFontsOn = w[0];
        else w[0] = int16_t(g->perObjectFontsOn);
        return 1;
    }
    if (int16_t *f = plainOf(g, code)) return plainField(g, code, value, set, *f);
    int16_t st = family(g, code, value, set);
    if (st >= 0) return st;
    st = scaleCodes(g, code, value, set);
    if (st >= 0) return st;
    switch (code) {
    case 52: case 54: case 55: case 56: {
        // Writing goes through SetBounds2D, while reading copies the four words of the box
        // directly.
        if (set) return SetBounds2D(g, code, value);
        int16_t *box = code == 52 ? &L.group201[11] : code == 54 ? hbw::x1TitlePos(g)
                     : code == 55 ? hbw::y1TitlePos(g) : hbw::y2TitlePos(g);
        std::memcpy(value, box, 8);
        return 1;
    }
    case 112:
        // Four words starting at index 1, because index 0 is the field of code 123.
        if (set) std::memcpy(&L.group204[1], value, 8);
        else std::memcpy(value, &L.group204[1], 8);
        return 1;
    case 46: case 47: {
        int16_t *box = code == 46 ? g->box46 : g->box47;
        // The caller's word order differs from the stored one: 10, 20, 30, 40 is kept as 40, 20,
        // 10, 30. The read below must stay the exact inverse.
        if (set) box[0] = w[3], box[1] = w[1], box[2] = w[0], box[3] = w[2];
        else w[3] = box[0], w[1] = box[1], w[0] = box[2], w[2] = box[3];
        return 1;
    }
    case 10:
        // Half the gap is kept alongside, rounded toward zero: 7 stores 3. A read returns the full
        // gap.
        if (set) hbw::riserGap(g) = w[0], g->plain2D[10] = int16_t(w[0] / 2);
        else w[0] = hbw::riserGap(g);
        return 1;
    case 11: return plainField(g, code, value, set, hbw::seriesSpacing(g));
    case 61: {
        // Type index 21 has its own pair of words, so a value set there is not seen by other
        // types. The second word is a fifth of the first: 50 stores 10.
        if (L.graphTypeIndex != 21) return plainField(g, code, value, set, g->plain2D[61]);
        if (set) g->bubble61[0] = w[0], g->bubble61[1] = int16_t(w[0] / 5);
        else w[0] = g->bubble61[0];
        return 1;
    }
    case 62: {
        if (!set) {
            w[0] = GetGraphOrientation(g);
            return 1;
        }
        // The orientation is changed by renaming the type: asking for 0 when it is 1 puts an H in
        // front, asking for 1 when it is 0 drops the first character. The work is done on a copy,
        // so the Graph keeps its name until the lookup succeeds.
        char name[20] = {};
        std::memcpy(name, L.graphTypeName, sizeof L.graphTypeName);
        int16_t orient = GetGraphOrientation(g);
        if (w[0] == 0 && orient == 1) {
            std::memmove(name + 1, name, 15);
            name[0] = 'H';
        } else if (w[0] == 1 && orient == 0 && name[0]) {
            std::memmove(name, name + 1, 15);
        }
        int16_t index = GetGraphTypeIndexFromName(name);
        if (index >= 0) {
            // Only a name the catalogue knows replaces the type; an unknown form keeps the chart as it was.
            std::memcpy(L.graphTypeName, name, sizeof L.graphTypeName);
            L.graphTypeIndex = index;
        }
        return 1;
    }
    case 44: {
        // For a write, either a legal series or a group within the table is enough; a read needs a
        // legal series and a group that is not negative, or it gives 0.
        bool legal = IsSeriesLegal(g, series) || (group >= 0 && group < hbw::vaCount(g->dlook.groupHidden));
        if (set) {
            if (!legal) return 1;
            // A nonzero result of AddHighLight is reported as HBW_NOMEMORY.
            return w[0] ? (AddHighLight(g, series, group, object) ? int16_t(HBW_NOMEMORY) : int16_t(1))
                        : (DeleteHighLight(g, series, group, object), int16_t(1));
        }
        w[0] = IsSeriesLegal(g, series) && group >= 0 ? GetHighLight(g, series, group) : 0;
        return 1;
    }
    case 45: case 140: case 246: {
        MEMHDL h = g->dlook.seriesLooks;
        // The member is chosen once, and the accessor applies it to whichever record the index
        // selects.
        int16_t SeriesLook::*f = code == 45 ? &SeriesLook::hidden : code == 140 ? &SeriesLook::onY2 : &SeriesLook::serAttr246;
        return indexed(value, set, series, hbw::vaCount(h), [&](int32_t i) -> int16_t & { return hbw::vaAt<SeriesLook>(h, i)->*f; });
    }
    case 96: case 115: {
        // Checked before indexed() runs, so a negative value cannot reach any entry, not even
        // through -11.
        if (set && code == 96 && w[1] < 0) return HBW_BADARG;
        MEMHDL h = L.handles[hbw::H_SERDEPLOOKS];
        return indexed(value, set, series, hbw::vaCount(h), [&](int32_t i) -> int16_t & {
            SerDepLook *d = hbw::vaAt<SerDepLook>(h, i);
            return code == 96 ? d->serDepAttr96 : d->serDepAttr115;
        });
    }
    case 238: {
        MEMHDL h = g->dlook.groupHidden;
        return indexed(value, set, group, hbw::vaCount(h), [&](int32_t i) -> int16_t & { return *hbw::vaAt<int16_t>(h, i); });
    }
    case 156: {
        // Reaches the same table as code 238, but the index is taken literally, without -10 or
        // -11. An entry that is not there leaves everything unchanged and gives 1.
        int16_t *f = hbw::vaAt<int16_t>(g->dlook.groupHidden, w[0]);
        if (!f) return 1;
        if (set) *f = w[1];
        else w[1] = *f;
        return 1;
    }
    case 60: case 147: {
        // The spectral map keeps a shape per colour class, not per series.
        bool legal = code == 60 && L.graphTypeIndex == 43 ? series >= 0 && series < hbw::colorRampCount(g)
                                                          : IsVarArrayLookupLegal(g, series);
        int16_t *f = hbw::vaAt<int16_t>(L.handles[code == 60 ? hbw::H_RISERSHAPES : hbw::H_MARKERSYMBOLS], series);
        // A write to a missing entry is passed over with 1, but a read must report HBW_BADARG
        // because the caller's word has not been filled.
        if (!legal || !f) return set ? int16_t(1) : int16_t(HBW_BADARG);
        return plainField(g, code, value, set, *f);
    }
    case 53: {
        SeriesLook *l = IsVarArrayLookupLegal(g, series) ? hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, series) : nullptr;
        if (!l) return set ? int16_t(1) : int16_t(HBW_BADARG);
        if (set) std::memcpy(l->serPair53, value, 8);
        else std::memcpy(value, l->serPair53, 8);
        return 1;
    }
    case 233: {
        if (set) {
            int16_t S, G;
            GetSGCount(g, 1, &S, &G);
            // Word 0 chooses the bound on word 3: the series count for 1, the group count for 2.
            // Otherwise the limit is word 3 itself and the check passes. With 4 series, 1 in word
            // 0 and 5 in word 3 is refused.
            int16_t limit = w[0] == 1 ? S : w[0] == 2 ? G : w[3];
            if (w[3] > limit) return HBW_BADARG;
            std::memcpy(g->attr233, w, 10);
        } else {
            std::memcpy(w, g->attr233, 10);
        }
        return 1;
    }
    case 247: case 248: case 249: {
        if (object < 398 || object > 401) return 1;
        uint8_t *rec = g->userLines[object - 398];
        // Code 248 covers the 8 bytes at 24 to 31, followed by 2 bytes at 32 for code 247 and 2 at
        // 34 for code 249.
        size_t at = code == 247 ? 32 : code == 248 ? 24 : 34, n = code == 248 ? 8 : 2;
        if (set) std::memcpy(rec + at, value, n);
        else std::memcpy(value, rec + at, n);
        return 1;
    }
    default: break;
    }
    if (int16_t SeriesLook::*f = seriesField(code)) {
        SeriesLook *l = IsVarArrayLookupLegal(g, series) ? hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, series) : nullptr;
        if (!l) return set ? int16_t(1) : int16_t(HBW_BADARG);
        return plainField(g, code, value, set, l->*f);
    }
    if (code >= 68 && code <= 72) {
        SeriesLook *l = IsVarArrayLookupLegal(g, series) ? hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, series) : nullptr;
        if (!l) return set ? int16_t(1) : int16_t(HBW_BADARG);
        // Five consecutive codes index one array: code 70 reaches entry 2.
        return plainField(g, code, value, set, l->serAttr68to72[code - 68]);
    }
    return 0;
}

}  // namespace

extern "C" {

// A per-series record of the data look may be asked for when the series has an entry in the
// series-dependent table, whatever the bound data say.
int16_t IsVarArrayLookupLegal(Graph *g, int16_t series) {
    // The Graph is tested first, so the table is only looked at in a live one.
    return hbw::live(g) && series >= 0 && series < hbw::vaCount(g->look.handles[hbw::H_SERDEPLOOKS]) ? 1 : 0;
}

// Reading and writing share barAttr, which keeps a code's layout the same in both directions.
// Codes 1, 213 to 219 and 228 give 0 here, as they can only be set.
int16_t GetBarAttr(Graph *g, int16_t series, int16_t group, int16_t object, int16_t code, void *value) {
    return barAttr(g, series, group, object, code, value, false);
}
// A result of 1 does not prove that something was stored, since several codes pass over a bad
// value or a missing entry quietly.
int16_t SetBarAttr(Graph *g, int16_t series, int16_t group, int16_t object, int16_t code, void *value) {
    return barAttr(g, series, group, object, code, value, true);
}

}  // extern "C"
