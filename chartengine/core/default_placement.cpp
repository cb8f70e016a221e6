// Default placement of a chart's elements: the titles, the legend and the frame are laid out from a
// dry run of the whole Graph, so that the frame with its axis labels, the titles and the legend share
// the page without overlapping; and the frame fitting that keeps everything drawn on the page.
#include "data_private.h"

#include "chartengine/hbw2d.h"
#include "chartengine/hbwcurve.h"

#include "gdi/gdi.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr int16_t kEdge = 16000;

void dryRun(DrawEnvironment *e, Graph *g, Rect *bounds) {
    DryRunTheGraph(e, g, 1, 1, 1);
    if (e->nPortKind != PORT_METAFILE && e->hOutDC) e->hRefDC = static_cast<gdi::HDC>(e->hOutDC);
    GetSuperFrameBounds(g, e, bounds);
}

// Each side of the bounds outside the limit moves the frame's edge on that side by the excess.
int16_t fitFrame(Graph *g, Rect &bounds, const Rect &limit) {
    Box &f = g->look.frameRect;
    int16_t moved = 0;
    if (bounds.top > limit.top) f.top = hbw::clampI16(f.top - (bounds.top - limit.top)), bounds.top = limit.top, moved = 1;
    if (bounds.right > limit.right)
        f.right = hbw::clampI16(f.right - (bounds.right - limit.right)), bounds.right = limit.right, moved = 1;
    if (bounds.bottom < limit.bottom)
        f.bottom = hbw::clampI16(f.bottom + (limit.bottom - bounds.bottom)), bounds.bottom = limit.bottom, moved = 1;
    if (bounds.left < limit.left)
        f.left = hbw::clampI16(f.left + (limit.left - bounds.left)), bounds.left = limit.left, moved = 1;
    return moved;
}

int16_t textHeight(DrawEnvironment *e, Access *a, FontInst *f, int16_t code, Box *out, int16_t top) {
    char text[HBW_LABELSIZE] = "";
    AccSummaryItemAsString(a, text, code);
    int16_t w = 0, h = 0;
    Get2DTextSizeVirtual(e, f, text[0] ? text : "X", 32000, 32000, &w, &h);
    *out = {-15500, top, 15500, hbw::clampI16(top - h)};
    return h;
}

int32_t floorHalf(int32_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// Width and height of a text wrapped at a width limit.
void measureWrapped(DrawEnvironment *e, FontInst *f, const char *text, int16_t limit, int16_t *w, int16_t *h) {
    Get2DTextSizeVirtual(e, f, text, limit, 32000, w, h);
    if (*w > limit) {
        int16_t lines = 1;
        CalcMultiLineLabelInfo(e, f, text, limit, 32, &lines, nullptr);
        *w = limit;
        *h = hbw::clampI16(int32_t(*h) * std::max<int16_t>(lines, 1));
    }
}

// The widest group label: its width and height, at least 1,000 by 300.
void widestGroupLabel(DrawEnvironment *e, Access *a, FontInst *f, int16_t limit, int16_t *w, int16_t *h) {
    *w = 1000, *h = 300;
    int16_t groups = AccGroupsCount(a);
    for (int16_t i = 0; i < groups; ++i) {
        char text[HBW_LABELSIZE] = "";
        if (AccSetCurGroups(a, i) || AccGroupsItemAsString(a, text) || !text[0]) continue;
        int16_t lw = 0, lh = 0;
        measureWrapped(e, f, text, limit, &lw, &lh);
        *w = std::max(*w, lw), *h = std::max(*h, lh);
    }
}

// Where the data labels of each layout go by default: above the bar or point (4) unless the stack itself
// carries them.
void placeDataLabels(Graph *g, bool vertical) {
    hbw::LObj &L = g->look;
    L.fontInst[9].rotation = 0;
    for (int axis : {hbw::AXIS_Y1, hbw::AXIS_Y2, hbw::AXIS_X, hbw::AXIS_O}) L.axes[axis].nDataLabelPlace = 0;
    int16_t &flags = hbw::dataLabelFlags(g);
    bool bars = vertical ? L.graphTypeIndex == 18 : Is2DBarGraph(L.graphTypeIndex) != 0;
    auto above = [&] { L.axes[hbw::AXIS_Y1].nDataLabelPlace = L.axes[hbw::AXIS_Y2].nDataLabelPlace = 4; };
    switch (L.subType) {
    case 1:
        if (!vertical || (flags & 1)) flags = int16_t(flags & ~0x20);
        if (!bars) above();
        break;
    case 3:
        if (!bars) above();
        break;
    default:
        above();
        if (vertical && (flags & 1)) flags = int16_t(flags & ~0x20);
        break;
    }
}

// Polar and radar charts: what is drawn around the frame stands on the circle centred in it.
bool circularChart(const Graph *g) {
    int16_t t = g->look.graphTypeIndex;
    return t == 40 || t == 41 || t == 46;
}

// Group labels along the bottom keep a tenth of their room free: a label has 0.9 of its slot, twice that
// when the labels are staggered (every second one a row further out), and k times that when only every
// k-th group is labelled; so neighbours in a row never run together. Only ever thins out further.
void thinGroupLabels(hbw::AxisRecord &o, int16_t width, int32_t slot) {
    double room = (o.bStagger ? 1.8 : 0.9) * slot;
    if (width <= room) return;
    int16_t skip = hbw::clampI16(std::max(2.0, std::ceil(width / room)));
    if (o.nOrdLabelMode != 2 || o.nSkip < skip) o.nOrdLabelMode = 2, o.nSkip = skip;
}

// The axis titles beside or below the frame, on the side the orientation gives them; a shown title takes
// its room from the frame.
void placeAxisTitles(DrawEnvironment *e, Graph *g, Access *a, int16_t flags, int16_t gap, bool vertical, Rect &work,
                     Rect &sf) {
    enum Side { LEFT, RIGHT, BOTTOM, TOP };
    struct Title {
        int16_t bit, code;
        const char *fallback;
        int16_t font, show;
        int16_t *box;
        Side side;
        bool centred;
    } titles[3] = {
        {16, 6, "Y1 Title", 7, hbw::showY1Title(g), hbw::y1TitlePos(g), vertical ? LEFT : BOTTOM, hbw::showY1Title(g) == 2},
        {32, 7, "Y2 Title", 8, hbw::showY2Title(g), hbw::y2TitlePos(g), vertical ? RIGHT : TOP, hbw::showY2Title(g) == 2},
        {64, 5, "X1 Title", 6, hbw::showX1Title(g), hbw::x1TitlePos(g), vertical ? BOTTOM : LEFT, true},
    };
    Box &frame = g->look.frameRect;
    bool circular = circularChart(g);
    for (const Title &t : titles) {
        if (!(flags & t.bit)) continue;
        char text[HBW_LABELSIZE] = "";
        if (AccSummaryItemAsString(a, text, t.code) != 0 || !text[0]) std::snprintf(text, sizeof text, "%s", t.fallback);
        int16_t w = 0, h = 0;
        Get2DTextSizeVirtual(e, GetGraphFontInst(g, t.font), text, 32000, 32000, &w, &h);
        int32_t b[4];
        if (t.side == LEFT || t.side == RIGHT) {
            int32_t mid = t.centred ? (frame.top + frame.bottom) / 2 : frame.top - (frame.top - frame.bottom) / 4;
            b[1] = mid + h / 2, b[3] = b[1] - h;
            // Beside a circle (polar and radar charts), a quarter down is where the labels of 30 and 150
            // degrees stand out furthest: the title goes up to the frame's top, where the circle curves away.
            if (!t.centred && circular) b[1] = frame.top, b[3] = b[1] - h;
            int32_t room = 200 + gap;
            if (t.side == LEFT) {
                b[0] = work.left, b[2] = b[0] + w;
                if (t.show && sf.left < b[2] + room) {
                    int32_t d = b[2] + room - sf.left;
                    frame.left = hbw::clampI16(frame.left + d), sf.left += d;
                }
            } else {
                b[2] = work.right, b[0] = b[2] - w;
                if (t.show && sf.right > b[0] - room) {
                    int32_t d = sf.right - (b[0] - room);
                    frame.right = hbw::clampI16(frame.right - d), sf.right -= d;
                }
            }
        } else {
            int32_t mid = t.centred ? (frame.left + frame.right) / 2 : frame.left + (frame.right - frame.left) / 4;
            b[0] = mid - w / 2, b[2] = b[0] + w;
            int32_t room = 400 + gap;
            if (t.side == BOTTOM) {
                b[3] = work.bottom, b[1] = b[3] + h;
                if (t.show && sf.bottom < b[1] + room) {
                    int32_t d = b[1] + room - sf.bottom;
                    frame.bottom = hbw::clampI16(frame.bottom + d), sf.bottom += d;
                }
            } else {
                b[1] = work.top, b[3] = b[1] - h;
                if (t.show && sf.top > b[3] - room) {
                    int32_t d = sf.top - (b[3] - room);
                    frame.top = hbw::clampI16(frame.top - d), sf.top -= d;
                }
            }
        }
        for (int i = 0; i < 4; ++i) t.box[i] = hbw::clampI16(b[i]);
    }
}

// Moves the frame's edges away from the shown axis titles where a label beside a title (or the frame
// itself) comes closer to it than the room placement gives titles: by the distance lacking, `follow` times.
// True when an edge moved.
bool clearAxisTitles(Graph *g, int16_t flags, int16_t gap, bool vertical, int32_t follow) {
    struct Title {
        int16_t bit, show;
        const int16_t *box;
        bool across;  // beside the frame (left or right), else below or above it
    } titles[3] = {{16, hbw::showY1Title(g), hbw::y1TitlePos(g), vertical},
                   {32, hbw::showY2Title(g), hbw::y2TitlePos(g), vertical},
                   {64, hbw::showX1Title(g), hbw::x1TitlePos(g), !vertical}};
    Box &frame = g->look.frameRect;
    std::vector<Rect> near;
    near.push_back({frame.left, frame.top, frame.right, frame.bottom});
    hbw::forEachFrameLabel(g, [&](int16_t, const Rect &b) { near.push_back(b); });
    int32_t lack[4] = {0, 0, 0, 0};  // left, right, bottom, top edge of the frame
    for (const Title &t : titles) {
        if (!(flags & t.bit) || !t.show) continue;
        int32_t room = (t.across ? 200 : 400) + gap;
        int32_t l = t.box[0], top = t.box[1], r = t.box[2], bottom = t.box[3];
        if (l >= r || bottom >= top) continue;
        int32_t mid = (l + r) / 2, midY = (top + bottom) / 2;
        for (const Rect &b : near) {
            int32_t bl = std::min(b.left, b.right), br = std::max(b.left, b.right);
            int32_t bb = std::min(b.top, b.bottom), bt = std::max(b.top, b.bottom);
            // Only what lies within the title's room on its rows (beside the frame) or columns (below it).
            if (t.across ? (bb >= top + room || bt <= bottom - room) : (br <= l - room || bl >= r + room)) continue;
            if (t.across) {
                if (mid < (frame.left + frame.right) / 2) lack[0] = std::max(lack[0], r + room - bl);
                else lack[1] = std::max(lack[1], br - (l - room));
            } else {
                if (midY < (frame.top + frame.bottom) / 2) lack[2] = std::max(lack[2], top + room - bb);
                else lack[3] = std::max(lack[3], bt - (bottom - room));
            }
        }
    }
    // Each edge moves inwards: left and bottom up the coordinates, right and top down them.
    int16_t *edges[4] = {&frame.left, &frame.right, &frame.bottom, &frame.top};
    const int32_t inwards[4] = {1, -1, 1, -1};
    bool moved = false;
    for (int k = 0; k < 4; ++k)
        if (lack[k] > 0) *edges[k] = hbw::clampI16(*edges[k] + inwards[k] * follow * lack[k]), moved = true;
    return moved;
}

// A pie's frame leaves room beside the legend for the slice labels: the widest of them, held to a sixth of the
// page by shrinking the label font; the pie starts at the top.
void placePie(DrawEnvironment *e, Graph *g, Access *a, bool withLegend, bool legendShown, int16_t legendKind,
              int16_t gap) {
    hbw::LObj &L = g->look;
    L.pie.flag = 1;
    L.pie.rotation = 90;
    FontInst *font = &L.fontInst[9];
    int16_t w = 1000, h = 300, widest = -1;
    std::vector<char> text(512);
    for (int16_t s = 0; s < AccSeriesCount(a); ++s) {
        text.assign(text.size(), '\0');
        if (GetFeelerLabel(g, a, s, 0, text.data()) || !text[0]) continue;
        text.back() = '\0';
        int16_t lw = 0, lh = 0;
        Get2DTextSizeVirtual(e, font, text.data(), 15000, 32000, &lw, &lh);
        if (lw > w) w = lw, widest = s;
        h = std::max(h, lh);
    }
    if (w > 5461 && widest >= 0) {
        text.assign(text.size(), '\0');
        GetFeelerLabel(g, a, widest, 0, text.data());
        text.back() = '\0';
        int16_t fw = 5461, fh = 2500;
        Find1LabelBestFit(e, text.data(), font, &fw, &fh);
        w = std::min<int16_t>(fw, 5461);
    }
    if (!withLegend) return;
    Box &frame = L.frameRect;
    const int16_t *legend = &L.group201[11];
    if (!legendShown) {
        frame = {-15800, 14000, 15500, -15500};
    } else if (legendKind == 0) {
        frame.left = hbw::clampI16(-16000 + w), frame.right = hbw::clampI16(legend[0] - gap - w);
        frame.top = 12800, frame.bottom = -14300;
    } else if (legendKind == 1) {
        frame.left = hbw::clampI16(legend[2] + gap), frame.right = 15500;
        frame.top = 12800, frame.bottom = -14300;
    } else if (legendKind == 2) {
        frame.bottom = hbw::clampI16(legend[1] + 600), frame.top = 14000;
    }
}

}  // namespace

extern "C" {

int16_t PlaceDefaultElements(DrawEnvironment *e, Graph *g, int16_t flags, int16_t legendKind) {
    if (!hbw::live(e) || !hbw::live(g)) return HBW_NOOBJECT;
    hbw::LObj &L = g->look;
    int16_t high = int16_t((flags >> 8) & 0xFF);
    bool always = (flags & 0x4000) != 0;
    int16_t gap = hbw::toInt<int16_t>(400 * GetDeviceAspect(e));
    Rect work = {-15800, 15500, 15500, -15500};
    if (high & 16) {
        // Every selected element starts again from one font size.
        auto reset = [&](bool on, int16_t font) {
            if (on) L.fontInst[font].size = 1000;
        };
        reset(flags & 2, 0), reset(flags & 4, 1), reset(flags & 8, 12), reset(high & 1, 5);
        reset(flags & 16, 7), reset(flags & 32, 8), reset(flags & 64, 6);
        if ((high & 2) && L.axes[hbw::AXIS_Y1].pLabelFont)
            L.axes[hbw::AXIS_Y1].pLabelFont->size = 1000, L.axes[hbw::AXIS_Y1].bLabelAutofit = 0;
        if ((high & 4) && L.axes[hbw::AXIS_Y2].pLabelFont)
            L.axes[hbw::AXIS_Y2].pLabelFont->size = 1000, L.axes[hbw::AXIS_Y2].bLabelAutofit = 0;
        if (high & 8)
            for (int axis : {hbw::AXIS_X, hbw::AXIS_O, hbw::AXIS_S}) {
                if (L.axes[axis].pLabelFont) L.axes[axis].pLabelFont->size = 1000;
                L.axes[axis].bLabelAutofit = 0;
            }
        if (high & (32 | 128)) L.fontInst[9].size = 1000;
    }
    // The equation labels of fitted curves keep the box of their first drawing; the dry runs below draw
    // them in a frame that placement is about to move, so the boxes they store are let go at the end.
    std::vector<bool> placedBox;
    for (int32_t i = 0; i < hbw::vaCount(g->dlook.seriesLooks); ++i) {
        const SeriesLook *l = hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, i);
        placedBox.push_back(l->serPair53[0] != 0 || l->serPair53[1] != 0);
    }
    Rect sf;
    dryRun(e, g, &sf);
    // The equation labels of the series' fitted curves are data labels too; their text looks (made per
    // series by the drawing) start at the size of a new look, a few pixels high.
    if ((high & 16) && (high & 32))
        for (int32_t i = 0; i < hbw::vaCount(L.handles[hbw::H_SERDEPLOOKS]); ++i)
            if (FontInst *f = hbw::vaAt<SerDepLook>(L.handles[hbw::H_SERDEPLOOKS], i)->font) f->size = 1000;
    Access a;
    int16_t st = AccBindGraph(g, &a);
    if (st || AccSeriesCount(&a) == 0 || AccGroupsCount(&a) == 0) {
        AccUnBindGraph(g, &a);
        return st ? st : int16_t(HBW_NODATA);
    }
    Box &frame = L.frameRect;
    // Titles take the top and the bottom of the page; the frame gives way where they need it.
    auto lowerTop = [&](int32_t to) {
        work.top = to;
        if (work.top < sf.top || always) {
            int32_t d = sf.top - work.top;
            sf.top -= d;
            frame.top = hbw::clampI16(frame.top - d);
        }
    };
    int16_t titleBottom = 0;
    bool titled = false;
    if (flags & 2) {
        textHeight(e, &a, &L.fontInst[0], 0, &L.titlePos, 15500);
        titleBottom = L.titlePos.bottom;
        titled = hbw::showTitle(g) != 0;
        if (titled) lowerTop(titleBottom - 400);
    }
    if (flags & 4) {
        char text[HBW_LABELSIZE] = "";
        AccSummaryItemAsString(&a, text, 1);
        int16_t w = 0, h = 0;
        Get2DTextSizeVirtual(e, &L.fontInst[1], text[0] ? text : "X", 32000, 32000, &w, &h);
        int16_t top = titled ? int16_t(titleBottom - 400) : int16_t(15100 - h);
        L.subtitlePos = {-15500, top, 15500, hbw::clampI16(top - h)};
        if (hbw::showSubtitle(g)) lowerTop(L.subtitlePos.bottom - 400);
    }
    if (flags & 8) {
        char text[HBW_LABELSIZE] = "";
        AccSummaryItemAsString(&a, text, 2);
        int16_t w = 0, h = 0;
        Get2DTextSizeVirtual(e, &L.fontInst[12], text[0] ? text : "X", 32000, 32000, &w, &h);
        L.footnotePos = {-15500, hbw::clampI16(-15500 + h), 15500, -15500};
        if (hbw::showFootnote(g)) {
            work.bottom = L.footnotePos.top + 400;
            if (work.bottom > sf.bottom || always) {
                int32_t d = work.bottom - sf.bottom;
                sf.bottom += d;
                frame.bottom = hbw::clampI16(frame.bottom + d);
            }
        }
    }
    // The equation labels of fitted curves without a place of their own stand in rows below the titles,
    // above the frame, which gives way for them: inside the frame, where a drawing puts them by itself,
    // gridlines and the labels of circular charts run through them. Which labels there are and how large
    // is what a drawing with their final look shows.
    std::vector<int32_t> fresh;
    for (int32_t i = 0; i < hbw::vaCount(g->dlook.seriesLooks) && size_t(i) < placedBox.size(); ++i) {
        SeriesLook *l = hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, i);
        if (placedBox[size_t(i)] || (l->serPair53[0] == 0 && l->serPair53[1] == 0)) continue;
        fresh.push_back(i);
        std::memset(l->serPair53, 0, 8);
    }
    if (!fresh.empty()) {
        Rect drawn;
        AccUnBindGraph(g, &a);
        dryRun(e, g, &drawn);
        AccBindGraph(g, &a);
        // Left-aligned with the titles, within the page's working width.
        int32_t left = std::max<int32_t>(work.left, -15500), top = work.top, room = work.right - left;
        for (int32_t i : fresh) {
            SeriesLook *l = hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, i);
            int16_t b[4];  // the box as the drawing keeps it: four 16-bit edges in the pair's 8 bytes
            std::memcpy(b, l->serPair53, sizeof b);
            int32_t w = b[2] - b[0], h = b[1] - b[3];
            if (w <= 0 || h <= 0) continue;
            // A text wider than the page's working width is made smaller, its box with it.
            SerDepLook *d = hbw::vaAt<SerDepLook>(L.handles[hbw::H_SERDEPLOOKS], i);
            if (w > room && d && d->font && d->font->size > 0) {
                double k = double(room) / w;
                d->font->size = hbw::clampI16(std::max(1.0, std::floor(d->font->size * k)));
                w = hbw::toInt<int32_t>(w * k), h = std::max<int32_t>(1, hbw::toInt<int32_t>(h * k));
            }
            b[0] = hbw::clampI16(left), b[1] = hbw::clampI16(top);
            b[2] = hbw::clampI16(left + w), b[3] = hbw::clampI16(top - h);
            std::memcpy(l->serPair53, b, sizeof b);
            top -= h;
            placedBox[size_t(i)] = true;
        }
        if (top < work.top) lowerTop(top - 400);
    }
    const int16_t *legend = &L.group201[11];
    bool legendShown = (hbw::showLegend(g) & 1) != 0;
    if ((high & 1) && legendShown) {
        st = PlaceDefaultLegend(e, g, &a, legendKind);
        if (!st) {
            if (legendKind == 0) work.right = std::min<int32_t>(work.right, legend[0] - gap - 250);
            else if (legendKind == 1) work.left = std::max<int32_t>(work.left, legend[2] + gap);
            else if (legendKind == 2) work.bottom = std::max<int32_t>(work.bottom, legend[1] + 600);
        }
    }
    int16_t groupLabelWidth = 0, labelledGroups = 0;  // the group labels along the bottom, when placed
    // A Gantt chart is drawn lying down whatever its type's orientation says: its values run along the
    // bottom and its tasks down the left side, so it is laid out as the horizontal charts are.
    bool vertical = GetGraphOrientation(g) == 1 && L.graphTypeIndex != 23;
    bool pie = Is2DPie(L.graphTypeIndex) != 0;
    if (!st && pie) placePie(e, g, &a, (high & 1) != 0, legendShown, legendKind, gap);
    if (!st && !pie) {
        // Room for the value-axis labels: the frame gives way where they reach past the working rectangle.
        bool legendRight = legendShown && frame.right < legend[0], legendLeft = legendShown && frame.left > legend[2];
        if (high & 2) {
            if (vertical && (work.left > sf.left || always)) {
                if (legendLeft) work.left = std::max<int32_t>(work.left, legend[2] + gap);
                frame.left = hbw::clampI16(frame.left + (work.left - sf.left));
                sf.left = work.left;
            } else if (!vertical && (work.bottom > sf.bottom || always)) {
                frame.bottom = hbw::clampI16(frame.bottom + (work.bottom - sf.bottom));
                sf.bottom = work.bottom;
            }
        }
        if (high & 4) {
            if (vertical && (work.right < sf.right || always)) {
                if (legendRight) work.right = std::min<int32_t>(work.right, legend[0] - gap);
                frame.right = hbw::clampI16(frame.right + (work.right - sf.right));
                sf.right = work.right;
            } else if (!vertical && (work.top < sf.top || always)) {
                frame.top = hbw::clampI16(frame.top + (work.top - sf.top));
                sf.top = work.top;
            }
        }
        if (high & 8) {
            // The group labels: staggered when one does not fit its slot, thinned out when not even two rows
            // hold them.
            hbw::AxisRecord &o = L.axes[hbw::AXIS_O];
            o.bStagger = 0, o.nOrdLabelMode = 0, o.nSkip = 0;
            int16_t t = L.graphTypeIndex, groups = std::max<int16_t>(AccGroupsCount(&a), 1);
            bool scatter = Is2DScatterGraph(t) || Is2DBubbleGraph(t);
            FontInst *font = o.pLabelFont ? o.pLabelFont : &L.fontInst[3];
            int16_t w = 1000, h = 300;
            bool shown = o.nShow != 0 && o.nShow != 2;
            if (vertical) {
                widestGroupLabel(e, &a, font, o.nPlacement == 2 ? 10000 : 15000, &w, &h);
                int32_t slot = std::max<int32_t>((frame.right - frame.left) / groups, 1);
                if (!scatter && w > 0.9 * slot) {
                    o.bStagger = 1;
                    thinGroupLabels(o, w, slot);
                }
                if (!scatter) groupLabelWidth = w, labelledGroups = groups;
                if (shown) {
                    work.bottom = std::max<int32_t>(work.bottom, -15500);
                    if (work.bottom > sf.bottom || always)
                        frame.bottom = hbw::clampI16(frame.bottom + (work.bottom - sf.bottom)), sf.bottom = work.bottom;
                    if ((o.nPlacement == 1 || o.nPlacement == 2) && (work.top < sf.top || always))
                        frame.top = hbw::clampI16(frame.top + (work.top - sf.top)), sf.top = work.top;
                }
            } else {
                if (scatter) Get2DTextSizeVirtual(e, font, "Wy", 32000, 32000, &w, &h);
                else widestGroupLabel(e, &a, font, o.nPlacement == 2 ? 10000 : 15000, &w, &h);
                int32_t slot = std::max<int32_t>((frame.top - frame.bottom) / groups, 1);
                if (h > 4 * slot / 3 && groups > 12) o.nOrdLabelMode = 2, o.nSkip = int16_t(std::max<int32_t>(2, h / slot));
                if (shown) {
                    if (o.nPlacement == 0 || o.nPlacement == 2) frame.left = hbw::clampI16(work.left + w + 1000);
                    if (o.nPlacement == 1 || o.nPlacement == 2) frame.right = hbw::clampI16(work.right - w - 1000);
                }
            }
        }
        if (high & 32) placeDataLabels(g, vertical);
    }
    if (!st && !pie && (flags & 1)) {
        // The frame moves by the room the working rectangle leaves beyond everything drawn, on each side,
        // then everything drawn is fitted into it.
        frame.left = hbw::clampI16(frame.left + (work.left - sf.left));
        frame.right = hbw::clampI16(frame.right + (work.right - sf.right));
        frame.top = hbw::clampI16(frame.top + (work.top - sf.top));
        frame.bottom = hbw::clampI16(frame.bottom + (work.bottom - sf.bottom));
        AccUnBindGraph(g, &a);
        dryRun(e, g, &sf);
        AccBindGraph(g, &a);
        fitFrame(g, sf, work);
    }
    if (!pie && frame.bottom > frame.top - 1500)
        frame.bottom = frame.top < -14500 ? int16_t(-kEdge) : int16_t(frame.top - 1500);
    if (!st && !pie) {
        placeAxisTitles(e, g, &a, flags, gap, vertical, work, sf);
        // The titles were placed against what was drawn before the frame last moved: a drawing with the
        // frame where it is now shows whether every title stands clear of the labels beside it and of the
        // frame. What stands on a circle (polar and radar charts) moves half as far as the frame's edge,
        // so the frame moves twice the distance a title lacks, again a few times at most.
        int32_t follow = circularChart(g) ? 2 : 1;
        bool titled = ((flags & 16) && hbw::showY1Title(g)) || ((flags & 32) && hbw::showY2Title(g)) ||
                      ((flags & 64) && hbw::showX1Title(g));
        for (int round = 0; titled && round < 4 && frame.right - frame.left > 3000 && frame.top - frame.bottom > 3000;
             ++round) {
            AccUnBindGraph(g, &a);
            dryRun(e, g, &sf);
            AccBindGraph(g, &a);
            if (!clearAxisTitles(g, flags, gap, vertical, follow)) break;
            Rect none = {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX};  // boxes only: the frame is not moved
            placeAxisTitles(e, g, &a, flags, gap, vertical, work, none);
        }
    }
    // The frame has narrowed since the group labels were laid out: they are thinned out further where they
    // would now run together (staggering is left as it was, the rows below the frame being taken).
    if (!st && labelledGroups > 0)
        thinGroupLabels(L.axes[hbw::AXIS_O], groupLabelWidth, std::max<int32_t>((frame.right - frame.left) / labelledGroups, 1));
    if (!st && (high & 1) && legendShown) {
        int16_t *p = &L.group201[11];
        int32_t w = p[2] - p[0], h = p[1] - p[3];
        if (legendKind == 0 || legendKind == 1) {
            int32_t top = std::min<int32_t>(frame.top - floorHalf((frame.top - frame.bottom) - h), kEdge);
            int32_t bottom = std::max<int32_t>(top - h, -kEdge);
            p[1] = hbw::clampI16(top), p[3] = hbw::clampI16(bottom);
        } else if (legendKind == 2) {
            int32_t left = std::max<int32_t>(frame.left + floorHalf((frame.right - frame.left) - w), -kEdge);
            p[0] = hbw::clampI16(left), p[2] = hbw::clampI16(std::min<int32_t>(left + w, kEdge));
        }
    }
    if (!pie) {
        frame.left = std::max<int16_t>(frame.left, -kEdge), frame.right = std::min<int16_t>(frame.right, kEdge);
        frame.bottom = std::max<int16_t>(frame.bottom, -kEdge), frame.top = std::min<int16_t>(frame.top, kEdge);
    }
    for (int32_t i = 0; i < hbw::vaCount(g->dlook.seriesLooks); ++i)
        if (size_t(i) >= placedBox.size() || !placedBox[size_t(i)])
            std::memset(hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, i)->serPair53, 0, 8);
    AccUnBindGraph(g, &a);
    return st;
}

int16_t HS_PlaceDefaultElements(Graph *g, int16_t flags, int16_t legendKind, int16_t width, int16_t height) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (width < 1 || height < 1) return HBW_BADARG;
    int w = (width + 7) / 8 * 8;
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HBITMAP bmp = gdi::CreateBitmap(w, height, 1, 32, nullptr);
    if (!dc || !bmp) {
        if (dc) gdi::DeleteDC(dc);
        if (bmp) gdi::DeleteObject(bmp);
        return HBW_NOMEMORY;
    }
    gdi::SelectObject(dc, bmp);
    DrawEnvironment *e = AllocDrawEnvPtr(dc, PORT_MEMORY);
    int16_t st = HBW_NOMEMORY;
    if (e) {
        Rect dest = {0, 0, width - 1, height - 1};
        DESetDestRect(e, &dest);
        DESetFontMaster(e, &g->fontMaster);
        DrawBegin(e);
        st = PlaceDefaultElements(e, g, flags, legendKind);
        DrawEnd(e);
        FreeDrawEnvPtr(e);
    }
    gdi::DeleteDC(dc);
    gdi::DeleteObject(bmp);
    return st;
}

int16_t AdjustToKeepChartOnScreen(DrawEnvironment *e, Graph *g) {
    if (!hbw::live(e) || !hbw::live(g)) return 0;
    Rect bounds;
    dryRun(e, g, &bounds);
    if (bounds.bottom < -kEdge) bounds.bottom -= 1000;
    Rect limit = {-kEdge, kEdge, kEdge, -kEdge};
    return fitFrame(g, bounds, limit);
}

}  // extern "C"
