// The common attribute codes: area, line and font codes on one look instance, the common handler that
// applies them to a hit-test node's looks (or to the Graph's default looks), and the graph-wide codes
// shared by every kind of chart.
#include "data_private.h"

#include "chartengine/hbwattr.h"

#include <initializer_list>

#include <algorithm>

namespace {

// Reads and writes single look attributes by number, with one handler for both directions and a
// set flag to choose between them. SetAttrCommon and GetAttrCommon first try nodeStep, which finds
// the looks behind a selected item and passes them to areaCode, lineCode or fontCode; an answer of
// 0 means the code was not handled there and graphStep gets its turn. Some colour codes are
// diverted from the item's own look to the riser colour table shared by the chart. The answer is 1
// when the code was carried out, and other nonzero values report errors.
constexpr MEMSIZE kEffectBytes = 1012;

void releaseEffect(ColorInst &c) { FreeColorInstSFX(&c); }

// No length comes with a value, so the caller's buffer must suit the code: 465 uses five words,
// 468 the whole 1012-byte record.
int16_t *words(void *v) { return static_cast<int16_t *>(v); }

void copyColor(int16_t *dst, const ColorInst &c) { GetDNColor(dst, &c); }

// Code 467: the effect record from and to its short form (kind and payload).
int16_t effectShortForm(AreaInst *a, void *value, bool set) {
    auto *v = static_cast<uint8_t *>(value);
    int16_t kind;
    if (!set) {
        // Without an owned effect only the kind word is cleared; the payload part of the caller's
        // buffer is left as it was.
        std::memset(value, 0, 2);
        if (a->color.sfxOwned == 0 || !a->color.hSFX) return 1;
        auto *fx = static_cast<uint8_t *>(a->color.hSFX);
        std::memcpy(&kind, fx + 4, 2);
        std::memcpy(v, &kind, 2);
        // The payload size depends on the kind alone. In the full record the kind is at byte 4 and
        // the payload at byte 30; in the short form they are at bytes 0 and 2. The same sizes are
        // written out again in the set branch, so both lines must change together.
        size_t payload = kind == 3 ? 22 : kind == 4 || kind == 6 ? 142 : kind == 13 ? 6 : 0;
        std::memcpy(v + 2, fx + 30, payload);
        return 1;
    }
    std::memcpy(&kind, v, 2);
    // The value 9999 is a request to remove the effect, not a kind.
    if (kind == 9999) {
        releaseEffect(a->color);
        return 1;
    }
    // A record that this colour does not own is not written to; a new one takes its place, so
    // other users of the old record see no change. An owned record is reused and cleared.
    if (!a->color.hSFX || a->color.sfxOwned != 1) {
        a->color.hSFX = _AllocPtrClear(kEffectBytes, __FILE__, __LINE__);
        if (!a->color.hSFX) return 0;
    }
    auto *fx = static_cast<uint8_t *>(a->color.hSFX);
    std::memset(fx, 0, kEffectBytes);
    int16_t header[3] = {0, 1, 0};
    size_t payload = kind == 3 ? 22 : kind == 4 || kind == 6 ? 142 : kind == 13 ? 6 : 0;
    // A kind without a payload size here, such as 5, is stored as kind 0.
    if (payload) header[2] = kind;
    std::memcpy(fx, header, 6);
    std::memcpy(fx + 30, v + 2, payload);
    a->color.sfxOwned = 1;
    return 1;
}

// The wholeEffect flag opens code 468, which copies a complete effect record. Only nodeStep passes
// true; through SetAreaAttribute the code answers 0. Reading 468 is refused in both cases.
int16_t areaCode(AreaInst *a, int16_t code, void *value, bool set, bool wholeEffect) {
    if (!a || !value) return 0;
    int16_t *w = words(value);
    switch (code) {
    case 461:
        if (set) a->backRed = w[0], a->backGreen = w[1], a->backBlue = w[2];
        else w[0] = a->backRed, w[1] = a->backGreen, w[2] = a->backBlue;
        return 1;
    case 462:
        // Setting a plain colour, here and in 463, 464 and 466, also releases the effect, so the
        // two do not stay side by side.
        if (set) a->color.colorIndex = w[0], releaseEffect(a->color);
        else w[0] = a->color.colorIndex;
        return 1;
    case 463:
        // "No colour" is kept as a special colour index, so switching it on overwrites the index,
        // and switching it off gives 0, not the index from before.
        if (set) a->color.colorIndex = w[0] ? HBW_NOCOLOR : 0, releaseEffect(a->color);
        else w[0] = a->color.colorIndex == HBW_NOCOLOR;
        return 1;
    case 464:
        if (set) SetDNColor(&a->color, w), releaseEffect(a->color);
        else copyColor(w, a->color);
        return 1;
    case 465:
        if (set) a->shadowDx = w[0], a->shadowDy = w[1], a->shadowRed = w[2], a->shadowGreen = w[3], a->shadowBlue = w[4];
        else w[0] = a->shadowDx, w[1] = a->shadowDy, w[2] = a->shadowRed, w[3] = a->shadowGreen, w[4] = a->shadowBlue;
        return 1;
    case 466:
        if (set) releaseEffect(a->color), a->pattern = w[0];
        else w[0] = a->pattern;
        return 1;
    case 467: return effectShortForm(a, value, set);
    case 468:
        if (!set || !wholeEffect) return 0;
        if (w[0] == 9999) {
            releaseEffect(a->color);
            return 1;
        }
        if (!a->color.hSFX || a->color.sfxOwned != 1) {
            // This allocation need not be cleared, because the copy below fills all of it.
            a->color.hSFX = _AllocPtr(kEffectBytes, __FILE__, __LINE__);
            if (!a->color.hSFX) return 0;
            a->color.sfxOwned = 1;
        }
        std::memcpy(a->color.hSFX, value, kEffectBytes);
        return 1;
    default: return 0;
    }
}

// The line counterpart of areaCode. It has no effect record to release, so setting a colour
// touches only the colour itself.
int16_t lineCode(LineInst *l, int16_t code, void *value, bool set) {
    if (!l || !value) return 0;
    int16_t *w = words(value);
    switch (code) {
    case 485:
        if (set) l->color.colorIndex = w[0];
        else w[0] = l->color.colorIndex;
        return 1;
    case 486:
        if (set) l->color.colorIndex = w[0] ? HBW_NOCOLOR : 0;
        else w[0] = l->color.colorIndex == HBW_NOCOLOR;
        return 1;
    case 487:
        if (set) SetDNColor(&l->color, w);
        else copyColor(w, l->color);
        return 1;
    case 488:
        if (set) l->style = w[0];
        else w[0] = l->style;
        return 1;
    case 490:
        if (set) l->width = w[0];
        else w[0] = l->width;
        return 1;
    default: return 0;
    }
}

// Maps the choice 0 to 6 that hosts use to the stored flag; rotationChoice is the inverse, so a
// new choice has to be added to both.
const int16_t kRotationFlags[7] = {0, 2, 8, 16, 32, 64, 128};

// Flag 2 is recognised only when it stands alone, the others also in combination, with 64 tested
// first: 66 gives choice 5, and 10 gives choice 2.
int16_t rotationChoice(int16_t flag) {
    if (flag == 2) return 1;
    if (flag & 64) return 5;
    if (flag & 8) return 2;
    if (flag & 16) return 3;
    if (flag & 32) return 4;
    if (flag & 128) return 6;
    return 0;  // no flag of the list: drawn upright
}

// When hl is given, colour, face, size and style (474, a set of 476, 482 and 483) go to that
// highlight and the font itself stays unchanged. The remaining codes work on the font whether or
// not there is a highlight.
int16_t fontCode(Graph *g, FontInst *f, int16_t code, void *value, bool set, int16_t object, hbw::HighLight *hl) {
    if (!f || !value) return 0;
    int16_t *w = words(value);
    switch (code) {
    case 470:
        // Justification 3 is kept for text boxes only; on other objects it is stored as 1.
        if (set) f->justify = w[0] == 3 && !IsObjectATextBox(object) ? 1 : w[0];
        else w[0] = f->justify;
        return 1;
    case 471:
        if (set) f->charSet = w[0];
        else w[0] = f->charSet;
        return 1;
    case 472:
        if (set) f->color.colorIndex = w[0];
        else w[0] = f->color.colorIndex;
        return 1;
    case 473:
        if (set) f->color.colorIndex = w[0] ? HBW_NOCOLOR : 0;
        else w[0] = f->color.colorIndex == HBW_NOCOLOR;
        return 1;
    case 474:
        if (hl) {
            if (set) hl->red = w[0], hl->green = w[1], hl->blue = w[2];
            else w[0] = hl->red, w[1] = hl->green, w[2] = hl->blue;
        } else if (set) {
            SetDNColor(&f->color, w);
        } else {
            copyColor(w, f->color);
        }
        return 1;
    case 475:
        if (set) f->shadowDx = w[0], f->shadowDy = w[1], f->shadowRed = w[2], f->shadowGreen = w[3], f->shadowBlue = w[4];
        else w[0] = f->shadowDx, w[1] = f->shadowDy, w[2] = f->shadowRed, w[3] = f->shadowGreen, w[4] = f->shadowBlue;
        return 1;
    case 476: {
        if (!hbw::live(g)) return 0;
        if (!set) {
            // The font holds an index into the graph's font table, not a name. An index without an
            // entry reads back as an all-zero record.
            FontNameInfo *info = GetFontInfoFromIndex(&g->fontMaster, f->faceIndex);
            if (info) std::memcpy(value, info, sizeof(FontNameInfo));
            else std::memset(value, 0, sizeof(FontNameInfo));
            return 1;
        }
        FontNameInfo in;
        std::memcpy(&in, value, sizeof in);
        // The name comes from the caller's raw bytes, so it is terminated before the table
        // functions see it.
        in.faceName[sizeof in.faceName - 1] = '\0';
        // A face already in the table is reused, and only an unknown one is added.
        int16_t index = GetIndexFromFontInfo(&g->fontMaster, &in);
        bool added = false;
        if (index < 0) {
            index = AddFontToFontMaster(&g->fontMaster, &in);
            if (index < 0) return HBW_NOMEMORY;
            added = true;
        }
        if (hl) {
            hl->faceIndex = index;
        } else {
            f->faceIndex = index;
            // Pitch and character set are taken from the caller only when the face was new to the
            // table; with a known face the font keeps its current values.
            if (added) f->pitchAndFamily = in.pitchAndFamily, f->charSet = in.charSet, f->fontChanged = 1;
        }
        return 1;
    }
    case 477:
        if (set) f->pitchAndFamily = w[0];
        else w[0] = f->pitchAndFamily;
        return 1;
    case 478:
        if (set) {
            // The choice is used as an index into the flag table, so it has to be checked first.
            if (w[0] < 0 || w[0] > 6) return HBW_BADARG;
            f->rotation = kRotationFlags[w[0]];
        } else {
            w[0] = rotationChoice(f->rotation);
        }
        return 1;
    case 480:
        if (set) f->sizeMode = w[0];
        else w[0] = f->sizeMode;
        return 1;
    case 482:
        if (hl) {
            // A highlight keeps its size negated: a host's 12 is stored as -12 and negated again
            // on reading. fontAttribute follows the same rule when it creates a highlight.
            if (set) hl->size = int16_t(-w[0]);
            else w[0] = int16_t(-hl->size);
        } else if (set) {
            f->size = w[0], f->fontChanged = 1;
        } else {
            w[0] = f->size;
        }
        return 1;
    case 483:
        if (hl) {
            if (set) hl->style = w[0];
            else w[0] = hl->style;
        } else if (set) {
            f->style = w[0];
        } else {
            w[0] = f->style;
        }
        return 1;
    case 498:
        if (set) f->auxStyle = w[0];
        else w[0] = f->auxStyle;
        return 1;
    default: return 0;
    }
}

// Decides whether a node's fill lives in the riser colour table instead of its own look. Objects
// 512 to 1279 and the listed numbers are ruled out, the series must be legal, and a highlighted
// point does not use the table, so editing it leaves the rest of its series alone.
bool isRiserFromTable(Graph *g, int16_t object, int16_t series, int16_t group) {
    if ((object >= 1024 && object <= 1279) || (object >= 768 && object <= 1023) || (object >= 512 && object <= 767))
        return false;
    for (int16_t o : {3, 4, 5, 310, 321, 337, 355})
        if (object == o) return false;
    return IsSeriesLegal(g, series) && !GetHighLight(g, series, group);
}

// Callers test the result for null before using it.
AreaInst *riserEntry(Graph *g, int32_t i) { return hbw::vaAt<AreaInst>(g->look.handles[hbw::H_RISERCOLORS], i); }

struct NodeView {
    AreaInst *area;
    LineInst *line;
    FontInst *font;
    int16_t kind, object, series, group;
    Rect bounds;
};

// Collects the looks and identity of the node behind an item. Without an item, or when the node
// cannot be locked, the view holds the graph's default looks and placeholder numbers, so the same
// codes then edit the defaults.
NodeView viewOf(Graph *g, SelectItem *item) {
    NodeView v{&g->defaultArea, &g->defaultLine, &g->defaultFont, 0, -999, -3, -3, {0, 0, 0, 0}};
    if (!item) return v;
    DetNodeRef ref;
    Item2DetRef(item, &ref);
    DetNode *n = LockDetNodeRef(&ref);
    if (!n) return v;
    GetDetNodeLooks(n, &v.area, &v.line, &v.font);
    GetDetNodeInfo(n, &v.kind, &v.object, &v.series, &v.group, &v.bounds);
    UnlockDetNodeRef(&ref);
    return v;
}

// Handles the codes that belong to one node. The order of the checks matters: the riser table is
// consulted before the node's own area or line, which serve as the fallback when the table has no
// entry.
int16_t nodeStep(Graph *g, SelectItem *item, int16_t code, void *value, bool set) {
    NodeView v = viewOf(g, item);
    int16_t *w = words(value);
    if (code >= 461 && code <= 468) {
        // Nodes of kind 5 and 18 show their colour through the line, so a request for the area
        // colour becomes line code 487.
        if (code == 464 && (v.kind == 5 || v.kind == 18) && v.line) return lineCode(v.line, 487, value, set);
        // Codes 461 and 462 always stay with the node's own area, even when its fill comes from
        // the table.
        if (code != 461 && code != 462 && isRiserFromTable(g, v.object, v.series, v.group)) {
            int32_t idx = v.series;
            // Only the colour code can pick its entry by group. When colours do not go by series,
            // a node in series 1 and group 4 uses entry 4; object 286 of a PieBar chart (39) uses
            // the group in either case. The other codes use the series.
            if (code == 464)
                idx = v.object == 286 && g->look.graphTypeIndex == 39 ? v.group
                      : hbw::colorBySeries(g)                      ? v.series
                                                                   : v.group;
            if (AreaInst *e = riserEntry(g, idx)) {
                if (set && (code == 463 || code == 466)) {
                    // The entry keeps its effect for these two codes.
                    if (code == 463) e->color.colorIndex = w[0] ? HBW_NOCOLOR : 0;
                    else e->pattern = w[0];
                    return 1;
                }
                return areaCode(e, code, value, set, true);
            }
        }
        // A node without an area answers 1 to the effect code, with the value left untouched, so
        // the call counts as handled.
        if (!v.area) return code == 467 ? 1 : 0;
        return areaCode(v.area, code, value, set, true);
    }
    if (code == 485 || code == 486 || code == 487 || code == 488 || code == 490) {
        // These objects draw their line in the colour of their series. The second group does so
        // only while lineColorsByRiser holds.
        bool seriesObject = v.object == 7 || v.object == 258 || (v.object >= 282 && v.object <= 285) ||
                            (hbw::lineColorsByRiser(g) &&
                             (v.object == 257 || (v.object >= 263 && v.object <= 267) || v.object == 269 ||
                              v.object == 270 || v.object == 288));
        // Only "no colour" and the colour itself are shared with the table; colour index, style
        // and width remain in the node's line.
        if ((code == 486 || code == 487) && seriesObject) {
            if (AreaInst *e = riserEntry(g, v.series)) {
                if (code == 486) {
                    if (set) e->color.colorIndex = w[0] ? HBW_NOCOLOR : 0;
                    else w[0] = e->color.colorIndex == HBW_NOCOLOR;
                } else if (set) {
                    // Writes the three components directly, leaving the entry's colour index and
                    // effect as they are, unlike area code 464.
                    e->color.red = w[0], e->color.green = w[1], e->color.blue = w[2];
                } else {
                    copyColor(w, e->color);
                }
                return 1;
            }
        }
        if (!v.line) return 0;
        if (code == 490 && set && item) {
            // The repaint area must cover the old stroke as well as the new one, so the larger
            // width counts: going from 6 to 2 still grows the box by 6. This has to happen before
            // lineCode overwrites the old width. Top is the larger coordinate, hence plus at the
            // top and minus at the bottom.
            int32_t grow = std::max<int32_t>(v.line->width, w[0]);
            int32_t box[4] = {v.bounds.left - grow, v.bounds.top + grow, v.bounds.right + grow, v.bounds.bottom - grow};
            Update_AddRect2List(g, v.object, v.series, v.group, box);
        }
        return lineCode(v.line, code, value, set);
    }
    if ((code >= 470 && code <= 478) || code == 480 || code == 482 || code == 483 || code == 498) {
        // Rotation is refused for these objects. graphStep does not know the code either, so the
        // caller receives 0.
        if (code == 478 && (v.object == 3 || v.object == 4 || v.object == 5 || v.object == 9 || v.object == 1041 ||
                            v.object == 1042))
            return 0;
        if (!v.font) return 0;
        // Runs before fontCode, while the font still holds its old value.
        if (set) hbw::swapTitleBox(g, v.object, code, value, v.font);
        return fontCode(g, v.font, code, value, set, v.object, nullptr);
    }
    return 0;
}

// The first word of the value selects the table entry and the next three carry the colour. Code
// 456 differs from 450 only in reading, where the entry number must also be a legal series.
int16_t indexedColor(Graph *g, void *value, bool set, bool seriesCheck) {
    int16_t *w = words(value);
    AreaInst *e = riserEntry(g, w[0]);
    if (!e) return HBW_BADARG;
    if (!set && seriesCheck && !IsSeriesLegal(g, w[0])) return HBW_BADARG;
    if (set) {
        e->color.red = w[1], e->color.green = w[2], e->color.blue = w[3];
        releaseEffect(e->color);
    } else {
        w[1] = e->color.red, w[2] = e->color.green, w[3] = e->color.blue;
    }
    return 1;
}

// The field passed in is the first of four adjacent 16-bit coordinates, copied together as 8
// bytes.
int16_t boxCode(int16_t *field, void *value, bool set) {
    if (set) std::memcpy(field, value, 8);
    else std::memcpy(value, field, 8);
    return 1;
}

int16_t word(int16_t &field, void *value, bool set) {
    if (set) field = words(value)[0];
    else words(value)[0] = field;
    return 1;
}

// Handles codes that belong to the chart as a whole, so no item is involved. It is reached only
// when nodeStep answered 0.
int16_t graphStep(Graph *g, int16_t code, void *value, bool set) {
    hbw::LObj &L = g->look;
    int16_t *w = words(value);
    switch (code) {
    case 448: return word(hbw::colorRampCount(g), value, set);
    case 449: return word(hbw::multiColor3D(g), value, set);
    case 450: return indexedColor(g, value, set, false);
    case 456: return indexedColor(g, value, set, true);
    // An action more than an attribute: it fills the first n riser entries with a ramp between the
    // two stored colours. It can only be set, and the contents of the value are not read.
    case 451: {
        if (!set) return 0;
        int16_t n = hbw::colorRampCount(g);
        if (n <= 0) return 1;
        // The table is bound to n colours before the loop writes to them; a nonzero status ends
        // the action with no entry changed by the loop.
        if (int16_t st = BindColors(g, n)) return st;
        for (int16_t i = 0; i < n; ++i) {
            AreaInst *e = riserEntry(g, i);
            if (!e) break;
            // The step is i / n, so the first entry has the start colour and the last one stops a
            // step short of the end colour. With n = 4 and a channel running from 0 to 40000, the
            // entries get 0, 10000, 20000 and 30000.
            double t = std::clamp(double(i) / n, 0.0, 1.0);
            int16_t *dst[3] = {&e->color.red, &e->color.green, &e->color.blue};
            for (int k = 0; k < 3; ++k) {
                // Channels are 16-bit values kept in signed fields. Reading them as unsigned
                // matters: 40000 is stored as a negative number and would otherwise turn the ramp
                // around.
                int32_t s = uint16_t(L.ramp[2 + k]), en = uint16_t(L.ramp[5 + k]);
                *dst[k] = int16_t(uint16_t(s + hbw::toInt<int32_t>((en - s) * t)));
            }
            e->color.paletteIndex = -2;
            e->color.colorIndex = 8888;
        }
        return 1;
    }
    case 452:
    case 453: {
        // The start colour occupies ramp words 2 to 4 and the end colour words 5 to 7, the same
        // places code 451 reads.
        int16_t *c = &L.ramp[code == 452 ? 2 : 5];
        if (set) std::memcpy(c, w, 6);
        else std::memcpy(w, c, 6);
        return 1;
    }
    case 454: return word(L.group201[15], value, set);
    case 455: return word(L.group201[16], value, set);
    case 457: {
        MEMHDL h = g->dlook.seriesLooks;
        int32_t n = hbw::vaCount(h);
        if (set) {
            // When setting, a number outside the series range, such as -1, applies the option to
            // every series. Reading has no such form and needs one legal series.
            if (w[0] >= 0 && w[0] < n) hbw::vaAt<SeriesLook>(h, w[0])->seriesOption457 = w[1];
            else
                for (int32_t i = 0; i < n; ++i) hbw::vaAt<SeriesLook>(h, i)->seriesOption457 = w[1];
            return 1;
        }
        SeriesLook *l = hbw::vaAt<SeriesLook>(h, w[0]);
        if (!l || !IsSeriesLegal(g, w[0])) return HBW_BADARG;
        w[1] = l->seriesOption457;
        return 1;
    }
    case 458: return word(g->dlook.reverseGroups, value, set);
    case 459: return word(g->dlook.reverseSeries, value, set);
    case 460: return word(g->dlook.seriesInColumns, value, set);
    case 484:
        if (set) {
            // A refused kind (two value axes over one series) is an error, not an applied change.
            int16_t st = SetGraphPresetType(g, w[0], w[1]);
            // SetGraphPresetType can also answer with a status from its two-axis check; that is
            // turned into -1 so that it cannot be mistaken for success or for an unhandled code.
            return st == 1 ? 1 : st == 0 ? 0 : -1;
        }
        GetGraphPresetType(g, &w[0], &w[1]);
        return 1;
    case 491: return boxCode(&L.footnotePos.left, value, set);
    case 493: return boxCode(&L.subtitlePos.left, value, set);
    case 494: return boxCode(&L.titlePos.left, value, set);
    case 492:
        if (set) {
            Box b;
            // Works on a copy, so putting the edges in order does not alter the caller's buffer.
            std::memcpy(&b, value, 8);
            // The frame is stored with left not greater than right and top not less than bottom,
            // whichever corners the host gave: left 50 and right 10 become 10 and 50.
            if (b.left > b.right) std::swap(b.left, b.right);
            if (b.top < b.bottom) std::swap(b.top, b.bottom);
            L.frameRect = b;
        } else {
            std::memcpy(value, &L.frameRect, 8);
        }
        return 1;
    case 495: return word(hbw::showFootnote(g), value, set);
    case 496: return word(hbw::showSubtitle(g), value, set);
    case 497: return word(hbw::showTitle(g), value, set);
    case 499: return word(g->attr499, value, set);
    case 500: return word(L.group204[5], value, set);
    default: return 0;
    }
}

}  // namespace

extern "C" {

int16_t SetAreaAttribute(Graph *, AreaInst *a, int16_t code, void *value) { return areaCode(a, code, value, true, false); }
int16_t GetAreaAttribute(Graph *, AreaInst *a, int16_t code, void *value) { return areaCode(a, code, value, false, false); }
int16_t SetLineAttribute(Graph *, LineInst *l, int16_t code, void *value) { return lineCode(l, code, value, true); }
int16_t GetLineAttribute(Graph *, LineInst *l, int16_t code, void *value) { return lineCode(l, code, value, false); }

// Direct access to a font without looking up a node. It adds two things to fontCode: code 44,
// which switches the highlight of one point on or off, and the diversion of some codes to an
// existing highlight.
static int16_t fontAttribute(Graph *g, FontInst *f, int16_t code, void *value, int16_t s, int16_t gr, int16_t object,
                             bool set) {
    if (!f || !value) return 0;
    if (code == 44) {
        // Without a real series and group there is no point to highlight. The request then answers
        // 1 and changes nothing, and a read leaves the value untouched.
        bool legal = s >= 0 && gr >= 0;
        if (!set) {
            if (legal) *words(value) = GetHighLight(g, s, gr);
            return 1;
        }
        if (!legal) return 1;
        if (*words(value) == 0) {
            DeleteHighLight(g, s, gr, object);
            return 1;
        }
        if (int16_t st = AddHighLight(g, s, gr, object)) return st;
        // A new highlight starts with the font's current colour, size, style and face, so the text
        // keeps its appearance until one of them is changed. The area already held by the
        // highlight is carried over.
        if (hbw::HighLight *hl = hbw::highLightOf(g, s, gr, object))
            *hl = {s, gr, object, 1, f->color.red, f->color.green, f->color.blue, int16_t(-f->size), f->style,
                   f->faceIndex, hl->area};
        return 1;
    }
    bool redirect = code == 474 || (code == 476 && set) || code == 482 || code == 483;
    // With no highlight on this point hl is null, and fontCode works on the font itself.
    hbw::HighLight *hl = redirect && g ? hbw::highLightOf(g, s, gr, object) : nullptr;
    return fontCode(g, f, code, value, set, object, hl);
}

int16_t SetFontAttribute(Graph *g, FontInst *f, int16_t code, void *value, int16_t s, int16_t gr, int16_t object) {
    return fontAttribute(g, f, code, value, s, gr, object, true);
}
int16_t GetFontAttribute(Graph *g, FontInst *f, int16_t code, void *value, int16_t s, int16_t gr, int16_t object) {
    return fontAttribute(g, f, code, value, s, gr, object, false);
}

int16_t SetAttrCommon(Graph *g, SelectItem *item, int16_t code, void *value) {
    if (!hbw::live(g) || !value) return 0;
    // Any nonzero answer from nodeStep is final, errors included, so graphStep does not get a
    // second try at a code that failed.
    int16_t st = nodeStep(g, item, code, value, true);
    return st ? st : graphStep(g, code, value, true);
}

int16_t GetAttrCommon(Graph *g, SelectItem *item, int16_t code, void *value) {
    if (!hbw::live(g) || !value) return 0;
    int16_t st = nodeStep(g, item, code, value, false);
    return st ? st : graphStep(g, code, value, false);
}

}  // extern "C"
