// The composite shapes of annotations (block arrow, arrowheads, plain text, text box, balloon,
// bulleted text chart, double-framed and 3-D boxes), built from the draw environment's primitives,
// and the drawing of one node or of a Graph's whole list by kind.
#include "anno_private.h"

#include "chartengine/hbw2d.h"
#include "gdi/gdi.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {
using hbw::anno::clamp16;
using hbw::anno::nearest;

// Rounds before clamping, so a coordinate worked out in floating point ends up as a whole number
// within the 16-bit range of the drawing primitives.
Point2D pt(double x, double y) { return {clamp16(nearest(x)), clamp16(nearest(y))}; }

// Takes its edges as 32-bit values so that callers can add margins and offsets to 16-bit
// coordinates without overflow. The narrowing happens once, here, just before DrawPara.
int16_t para(DrawEnvironment *e, FontInst *f, AreaInst *a, LineInst *l, int32_t L, int32_t T, int32_t R, int32_t B,
             const char *text, int32_t object, int32_t series, int32_t group, const void *extra, int16_t extraLen) {
    Box box = {clamp16(L), clamp16(T), clamp16(R), clamp16(B)};
    return DrawPara(e, f, a, l, &box, text, object, series, group, extra, extraLen);
}

// Double and 3-D boxes centre their paragraph vertically in the text rectangle; a paragraph taller
// than the rectangle keeps the rectangle as it is.
void centre(DrawEnvironment *e, FontInst *f, int32_t L, int32_t &T, int32_t R, int32_t &B, const char *text) {
    // paragraphHeight answers in device units while T and B are in the caller's coordinates, so
    // the height is converted before the two are compared.
    int32_t h = dvScaleHeight(e, hbw::anno::paragraphHeight(e, f, L, T, R, text));
    int32_t span = std::abs(T - B);
    if (span <= h) return;
    // Half the spare height comes off each end. With T = 1000, B = 400 and h = 200 the span is
    // 600, v is 200, and the rectangle becomes 800 to 600. T must be the larger value, since y
    // grows upwards here. An odd remainder leaves the rectangle one unit taller than the text.
    int16_t v = int16_t((span - h) / 2);
    T -= v;
    B += v;
}

// A positive size is already in the caller's coordinates. A negative one gives its magnitude in
// device units and is scaled back. Without a font the result is 0.
int16_t fontSize(DrawEnvironment *e, const FontInst *f) {
    if (!f) return 0;
    return f->size > 0 ? f->size : dvScaleHeight(e, int16_t(-f->size));
}
}  // namespace

namespace hbw::anno {
// Measures wrapped text without drawing it and returns the height in device units, so callers pass
// the result through dvScaleHeight before using it with their own coordinates. An environment that
// is not live, a missing font or output context, empty text and a failed font selection all give
// 0.
int16_t paragraphHeight(DrawEnvironment *e, FontInst *f, int32_t L, int32_t T, int32_t R, const char *text) {
    if (!hbw::live(e) || !f || !e->hOutDC || !text || !*text) return 0;
    // Only the width and the starting edge matter, so the bottom is set equal to T. DrawText moves
    // it down to fit the text.
    Rect dev = {L, T, R, T};
    vdRect(e, &dev);
    if (SDM_SetFont(e, f, 0, 0) != 0) return 0;
    // Left and right are sorted because the wrapping width must not be negative, even when the
    // caller's edges or the conversion reverse them.
    gdi::RECT r = {std::min(dev.left, dev.right), dev.top, std::max(dev.left, dev.right), dev.top};
    // DT_CALCRECT makes DrawText compute the rectangle instead of painting, and DT_NOPREFIX keeps
    // an ampersand counted as an ordinary character.
    gdi::UINT fmt = gdi::DT_WORDBREAK | gdi::DT_NOPREFIX | gdi::DT_CALCRECT;
    gdi::DrawText(hbw::outDC(e), text, -1, &r, fmt);
    return int16_t(std::clamp<int32_t>(r.bottom - r.top, 0, INT16_MAX));
}
}  // namespace hbw::anno

extern "C" {

// Builds a closed outline from tail (x1, y1) to tip (x2, y2). For a tail at (0, 0), tip at (100,
// 0), head length 20, head half-width 10, junction 0, shaft half-width 4, notch 5 and tail
// half-width 6, the points are (100, 0), (80, 10), (80, 4), (0, 6), (5, 0), (0, -6), (80, -4),
// (80, -10) and (100, 0).
void GetArrowVertices(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double headLength, int16_t headHalfWidth,
                      int16_t junction, int16_t shaftHalfWidth, int16_t tailNotch, int16_t tailHalfWidth,
                      Point2D out[9]) {
    if (!out) return;
    // The angle points from the tip back to the tail, so positive distances along (ux, uy) lead
    // away from the tip. If both ends coincide, atan2(0, 0) gives 0 and the arrow lies along the x
    // axis.
    double th = std::atan2(double(y1) - y2, double(x1) - x2);
    double ux = std::cos(th), uy = std::sin(th);
    double mx = std::cos(th - M_PI / 2), my = std::sin(th - M_PI / 2);
    double px = std::cos(th + M_PI / 2), py = std::sin(th + M_PI / 2);
    // Each point is taken to whole coordinates before the next is built from it.
    Point2D P = pt(x2, y2);
    Point2D Bh = pt(P.x + headLength * ux, P.y + headLength * uy);
    Point2D Hm = pt(Bh.x + headHalfWidth * mx, Bh.y + headHalfWidth * my);
    Point2D Hp = pt(Bh.x + headHalfWidth * px, Bh.y + headHalfWidth * py);
    // A positive junction moves the joint of shaft and head from the head's base towards the tail.
    // A negative one moves it towards the tip, leaving the head's corners swept back behind the
    // joint.
    Point2D J = pt(Bh.x + junction * ux, Bh.y + junction * uy);
    Point2D Sm = pt(J.x + shaftHalfWidth * mx, J.y + shaftHalfWidth * my);
    Point2D Sp = pt(J.x + shaftHalfWidth * px, J.y + shaftHalfWidth * py);
    Point2D Tm = pt(x1 + tailHalfWidth * mx, y1 + tailHalfWidth * my);
    Point2D Tp = pt(x1 + tailHalfWidth * px, y1 + tailHalfWidth * py);
    // Adding half a turn reverses the direction towards the tip, so a positive notch cuts into the
    // tail and a negative one makes it bulge outwards.
    Point2D N = pt(x1 + tailNotch * std::cos(th + M_PI), y1 + tailNotch * std::sin(th + M_PI));
    const Point2D v[9] = {P, Hm, Sm, Tm, N, Tp, Sp, Hp, P};
    std::copy(v, v + 9, out);
}

// HBW_IDS supplies the trailing object, series, group, extra and extraLen parameters used in the
// body. Head and shaft form one polygon, so they share a fill, a border and one identity.
int16_t DrawAnArrow(DrawEnvironment *e, AreaInst *a, LineInst *l, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                    double headLength, int16_t headHalfWidth, int16_t junction, int16_t shaftHalfWidth,
                    int16_t tailNotch, int16_t tailHalfWidth, HBW_IDS) {
    Point2D v[9];
    GetArrowVertices(x1, y1, x2, y2, headLength, headHalfWidth, junction, shaftHalfWidth, tailNotch, tailHalfWidth, v);
    return DrawPolygon(e, a, l, nullptr, 9, v, object, series, group, extra, extraLen, 100);
}

// The tip sits at (xTo, yTo) and the head opens back towards (xFrom, yFrom), 0.4 radians to each
// side. The size is the length of a slanted edge, not the depth: size 100 reaches about 92 back
// along the line and 39 to either side. The unnamed object argument is ignored and the head is
// always drawn as OAN_NONODE.
int16_t DrawArrowHead(DrawEnvironment *e, LineInst *l, int16_t xFrom, int16_t yFrom, int16_t xTo, int16_t yTo,
                      int16_t size, int32_t, int32_t series, int32_t group, const void *extra, int16_t extraLen) {
    if (!l) return HBW_BADARG;
    double th = std::atan2(double(yFrom) - yTo, double(xFrom) - xTo);
    const Point2D v[4] = {{xTo, yTo},
                          pt(xTo + size * std::cos(th - 0.4), yTo + size * std::sin(th - 0.4)),
                          pt(xTo + size * std::cos(th + 0.4), yTo + size * std::sin(th + 0.4)),
                          {xTo, yTo}};
    // The head is filled in the line's own colour; the rest of the fill stays cleared (solid).
    AreaInst fill{};
    fill.color = l->color;
    // The copied colour must not keep the line's hSFX handle or its ownership mark, because this
    // fill is a temporary and the handle stays with the line.
    fill.color.hSFX = nullptr;
    fill.color.sfxOwned = 0;
    return DrawPolygon(e, &fill, l, nullptr, 4, v, OAN_NONODE, series, group, extra, extraLen, 100);
}

// Plain text draws no frame, so the paragraph itself carries the caller's object id. The framed
// shapes give that id to a frame or body and mark their text separately.
int16_t DrawTxt(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t left, int16_t top, int16_t right,
                int16_t bottom, int16_t, int16_t, const char *text, HBW_IDS) {
    return para(e, f, a, l, left, top, right, bottom, text, object, series, group, extra, extraLen);
}

// The frame is drawn first and the text over it, and a failed frame stops the text. As y grows
// upwards, the top margin is subtracted and the bottom margin added: a frame from T = 1000 to B =
// 0 with margins of 50 puts the paragraph between 950 and 50.
int16_t DrawTBox(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t L, int16_t T, int16_t R, int16_t B,
                 int16_t, int16_t, const char *text, int16_t mL, int16_t mT, int16_t mR, int16_t mB, HBW_IDS) {
    if (int16_t st = DrawRect(e, a, l, L, T, R, B, object, series, group, extra, extraLen)) return st;
    return para(e, f, a, l, L + mL, T - mT, R - mR, B + mB, text, OAN_TEXT, series, group, extra, extraLen);
}

// The body takes the given percentages of the frame from its top left corner, and the tail runs
// from there to (R, B). For L = 0, T = 1000, R = 1000, B = 0, 80 percent width, 60 percent height
// and tail 100, A is 800 and C is 400. The tail then leaves the body at (800, 500) and (700, 400)
// and ends at (1000, 0).
int16_t DrawBalloon(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t L, int16_t T, int16_t R,
                    int16_t B, int16_t, int16_t, const char *text, int16_t mL, int16_t mT, int16_t mR, int16_t mB,
                    int16_t widthPercent, int16_t heightPercent, int16_t tail, HBW_IDS) {
    int32_t A = L + nearest(widthPercent * 0.01 * std::abs(int32_t(R) - L));
    int32_t C = T - nearest(heightPercent * 0.01 * std::abs(int32_t(T) - B));
    const Point2D v[7] = {{L, T},
                          {clamp16(A), T},
                          {clamp16(A), clamp16(C + tail)},
                          {R, B},
                          {clamp16(A - tail), clamp16(C)},
                          {L, clamp16(C)},
                          {L, T}};
    if (int16_t st = DrawPolygon(e, a, l, nullptr, 7, v, object, series, group, extra, extraLen, 100)) return st;
    // The text is bounded by the body edges A and C, not by R and B, so its rectangle stays out of
    // the tail.
    return para(e, f, a, l, L + mL, T - mT, A - mR, C + mB, text, OAN_BALLOONTEXT, series, group, extra, extraLen);
}

int16_t DrawTChart(DrawEnvironment *e, Graph *g, AreaInst *a, LineInst *l, FontInst *f, AreaInst *a2, LineInst *l2,
                   int16_t L, int16_t T, int16_t R, int16_t B, int16_t, int16_t, const char *text, int16_t margin,
                   int16_t, int16_t bullet, int16_t gap, int16_t marker, HBW_IDS) {
    // The bullet size is stored with an offset of -512: a value of -462 means 50 percent of the
    // font size. Values outside the range are held to 0 or 100 percent.
    int32_t p = std::clamp<int32_t>(int32_t(bullet) + 512, 0, 100);
    int16_t s = fontSize(e, f);
    int32_t hb = nearest(p * 0.01 * s);
    // Half of the height left over by the bullet goes above it, centring it on the first text
    // line. At 50 percent of a font size of 200, hb is 100 and k is 50.
    int32_t k = nearest((100 - p) * 0.01 * s) / 2;
    if (int16_t st = DrawRect(e, a, l, L, T, R, B, object, series, group, extra, extraLen)) return st;
    int32_t y = T - margin;
    int32_t textLeft = L + margin + gap + hb;
    // The items stay inside the chart's frame, as the text of every other text box does: every item is
    // drawn, one below the other, and cut at the frame's inner bottom edge, its bullet as well. An item
    // that starts below that edge keeps its paragraph (of no height, at the edge) and shows nothing.
    int32_t floor = std::min<int32_t>(T, B) + margin;
    Rect inside = {std::min<int32_t>(L, R), std::max<int32_t>(T, B), std::max<int32_t>(L, R), floor};
    void *rgn = floor < inside.top ? CLIP_CreateRect(e, &inside) : nullptr;
    // Remembers whether the push succeeded, so that the pop below is made only when there is a
    // matching entry on the clip stack.
    bool clipped = rgn && CLIP_Push(e, rgn) == 0;
    int16_t st = 0;
    // Items are separated by '/'; each gets its bullet and its paragraph, one below the other.
    std::string all = text ? text : "";
    size_t start = 0;
    // Each pass handles one item. Null or empty text still makes one pass with an empty item,
    // because the end is tested only after drawing.
    while (st == 0) {
        size_t slash = all.find('/', start);
        std::string item = all.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        Box bulletBox = {clamp16(L + margin), clamp16(y - k), clamp16(L + margin + hb), clamp16(y - k - hb)};
        // A bullet wholly below the edge is cut away entirely: it leaves no node to be hit there.
        int32_t bulletId = y - k > floor ? int32_t(OAN_BULLET) : int32_t(OAN_NONODE);
        // An error leaves the loop instead of returning, so the clip is still popped and the
        // region deleted.
        st = DrawMarker(e, g, marker, a2, l2, &bulletBox, bulletId, series, group, extra, extraLen);
        if (st) break;
        // The height is measured from the uncut position y, so the next item starts where this one
        // would really end even if its own box is cut at the edge.
        int16_t h = dvScaleHeight(e, hbw::anno::paragraphHeight(e, f, textLeft, y, R - margin, item.c_str()));
        // With floor = 200 and h = 200, an item at y = 300 gets the box 300 to 200. The next, at y
        // = 100, gets 200 to 200, a box without height.
        int32_t top = std::max(y, floor), bottom = std::max<int32_t>(y - h, floor);
        st = para(e, f, a, l, textLeft, top, R - margin, bottom, item.c_str(), OAN_TCITEM, series, group, extra,
                  extraLen);
        y -= h;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (clipped) CLIP_Pop(e);
    CLIP_DeleteRgn(rgn);
    return st;
}

// The outer frame uses the second area and line and has its own id. The inner frame, inset by gap
// on all four sides, is drawn over it and carries the node's object id.
int16_t DrawDblTBox(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, AreaInst *a2, LineInst *l2, int16_t L,
                    int16_t T, int16_t R, int16_t B, int16_t, int16_t, const char *text, int16_t mL, int16_t mT,
                    int16_t mR, int16_t mB, int16_t gap, HBW_IDS) {
    if (int16_t st = DrawRect(e, a2, l2, L, T, R, B, OAN_DBLBOXOUTER, series, group, extra, extraLen)) return st;
    if (int16_t st = DrawRect(e, a, l, clamp16(L + gap), clamp16(T - gap), clamp16(R - gap), clamp16(B + gap), object,
                              series, group, extra, extraLen))
        return st;
    // Margins count from the inner frame. With T = 1000, B = 0, gap 50 and margins of 20, the text
    // area is 930 to 70, and a paragraph 260 high is then centred at 630 to 370.
    int32_t tT = T - mT - gap, tB = B + mB + gap;
    centre(e, f, L + mL + gap, tT, R - gap - mR, tB, text);
    return para(e, f, a, l, L + mL + gap, tT, R - gap - mR, tB, text, OAN_TEXT, series, group, extra, extraLen);
}

// The depth d is taken out of the frame, so the whole box stays within L, T, R and B. For a 1000
// by 1000 frame with d = 100, the front face covers x 0 to 900 and y 1000 to 100, and the side
// shows as a strip to the right and below.
int16_t Draw3DTBox(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, AreaInst *a2, LineInst *l2, int16_t L,
                   int16_t T, int16_t R, int16_t B, int16_t, int16_t, const char *text, int16_t mL, int16_t mT,
                   int16_t mR, int16_t mB, int16_t d, HBW_IDS) {
    const Point2D side[7] = {{clamp16(R - d), T}, {R, clamp16(T - d)}, {R, B},      {clamp16(L + d), B},
                             {L, clamp16(B + d)}, {L, T},              {clamp16(R - d), T}};
    if (int16_t st = DrawPolygon(e, a2, l2, nullptr, 7, side, OAN_3DBOXSIDE, series, group, extra, extraLen, 100))
        return st;
    // Draws the edge joining the front face's lower right corner to the outer corner, which
    // separates the right side from the underside. Its status is not taken into account.
    if (l2) DrawLine(e, l2, clamp16(R - d), clamp16(B + d), R, B, OAN_NONODE, series, group, extra, extraLen);
    // The front face must follow the side polygon, whose outline spans the area behind it and
    // would otherwise cover the face.
    if (int16_t st = DrawRect(e, a, l, L, T, clamp16(R - d), clamp16(B + d), object, series, group, extra, extraLen))
        return st;
    int32_t tT = T - mT, tB = B + d + mB;
    centre(e, f, L + mL, tT, R - d - mR, tB, text);
    return para(e, f, a, l, L + mL, tT, R - d - mR, tB, text, OAN_TEXT, series, group, extra, extraLen);
}

int16_t DrawAnode(DrawEnvironment *e, Graph *g, Anode *n) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    // Membership is tested before any field of the node is read, so a pointer that does not belong
    // to this graph is refused.
    if (!IsAnodeOfGraph(g, n)) return HBW_BADARG;
    const int16_t obj = hbw::anno::objectOfKind(n->type);
    const int32_t ser = n->number, grp = -3;
    // The extra data is the node pointer itself, not the node's contents. It lies in this
    // function's own parameter, so ex is valid only until DrawAnode returns.
    const void *ex = &n;
    const int16_t exLen = int16_t(sizeof n);
    const Rect &b = n->bounds;
    const int16_t L = clamp16(b.left), T = clamp16(b.top), R = clamp16(b.right), B = clamp16(b.bottom);
    switch (n->type) {
    case ANODE_BLOCKARROW: {
        auto &w = n->info.arrow;
        return DrawAnArrow(e, n->pArea, n->pLine, clamp16(w.x1), clamp16(w.y1), clamp16(w.x2), clamp16(w.y2),
                           w.headLength, w.headHalfWidth, w.junction, w.shaftHalfWidth, w.tailNotch, w.tailHalfWidth,
                           obj, ser, grp, ex, exLen);
    }
    case ANODE_LINE: {
        auto &w = n->info.line;
        const int16_t x1 = clamp16(w.x1), y1 = clamp16(w.y1), x2 = clamp16(w.x2), y2 = clamp16(w.y2);
        if (int16_t st = DrawLine(e, n->pLine, x1, y1, x2, y2, obj, ser, grp, ex, exLen)) return st;
        // The end-point head first, then the start-point head.
        if (w.headEnd) DrawArrowHead(e, n->pLine, x1, y1, x2, y2, w.headSize, OAN_NONODE, ser, grp, ex, exLen);
        // Swapping the end points puts the tip at the start of the line. The status of either head
        // is ignored, so only a failure of the line itself is reported.
        if (w.headStart) DrawArrowHead(e, n->pLine, x2, y2, x1, y1, w.headSize, OAN_NONODE, ser, grp, ex, exLen);
        return 0;
    }
    case ANODE_ELLIPSE:
        return DrawEllipse(e, n->pArea, n->pLine, L, T, R, B, obj, ser, grp, ex, exLen);
    case ANODE_POLYLINE:
    case ANODE_FREEHAND:
    case ANODE_POLYGON: {
        PolyHandle p = n->info.points.poly;
        int32_t count = p ? GetPolyPointCount(p) : 0;
        // A node without points draws nothing and counts as success.
        if (count <= 0) return 0;
        // The primitives take the count as int16_t, so a longer list is cut to its first 32767
        // points instead of wrapping to a negative count.
        count = std::min<int32_t>(count, INT16_MAX);
        std::vector<Point2D> table;
        try {
            table.resize(size_t(count));
        } catch (const std::bad_alloc &) {
            // A failed allocation becomes a status here, so the exception does not leave through
            // the C interface.
            return HBW_NOMEMORY;
        }
        const PolyRecord *rec = LockPolyHandle(p);
        for (int32_t i = 0; i < count; ++i) table[size_t(i)] = {clamp16(rec->pts[i].x), clamp16(rec->pts[i].y)};
        if (n->type == ANODE_POLYGON)
            return DrawPolygon(e, n->pArea, n->pLine, nullptr, int16_t(count), table.data(), obj, ser, grp, ex, exLen,
                               100);
        return DrawPolyline(e, n->type == ANODE_FREEHAND ? nullptr : n->pArea, n->pLine, nullptr, int16_t(count),
                            table.data(), obj, ser, grp, ex, exLen);
    }
    case ANODE_RECT:
    case ANODE_ROUNDRECT: {
        // Width and height are scaled separately because the two axes may have different device
        // scales, so one radius can give unequal corner values. Both kinds use whatever radius the
        // node holds.
        int16_t cw = vdScaleWidth(e, n->radius), ch = vdScaleHeight(e, n->radius);
        return DrawRoundedRect(e, n->pArea, n->pLine, &n->bounds, cw, ch, obj, ser, grp, ex, exLen);
    }
    case ANODE_TEXT:
    case ANODE_TEXTBOX:
    case ANODE_BALLOON:
    case ANODE_TEXTCHART:
    case ANODE_DBLBOX:
    case ANODE_3DBOX: {
        auto &t = n->info.text;
        // The text stays locked through the inner switch. Each case stores its status in st and
        // breaks, since returning directly would skip UnlockHandle.
        const char *text = static_cast<const char *>(LockHandle(t.hText));
        FontInst *f = n->pFont;
        int16_t st = 0;
        switch (n->type) {
        case ANODE_TEXT:
            st = DrawTxt(e, n->pArea, n->pLine, f, L, T, R, B, 0, 0, text, obj, ser, grp, ex, exLen);
            break;
        case ANODE_TEXTBOX:
            st = DrawTBox(e, n->pArea, n->pLine, f, L, T, R, B, 0, 0, text, t.marginLeft, t.marginTop, t.marginRight,
                          t.marginBottom, obj, ser, grp, ex, exLen);
            break;
        case ANODE_BALLOON:
            st = DrawBalloon(e, n->pArea, n->pLine, f, L, T, R, B, 0, 0, text, t.marginLeft, t.marginTop,
                             t.marginRight, t.marginBottom, t.bodyWidth, t.bodyHeight, t.tailWidth, obj, ser, grp,
                             ex, exLen);
            break;
        case ANODE_TEXTCHART:
            // The left margin serves as the chart's single margin on all sides; the node's other
            // three margins are not used for this kind.
            st = DrawTChart(e, g, n->pArea, n->pLine, f, t.area2, t.line2, L, T, R, B, 0, 0, text, t.marginLeft,
                            t.spare, t.bullet, t.gap, t.marker, obj, ser, grp, ex, exLen);
            break;
        case ANODE_DBLBOX:
            st = DrawDblTBox(e, n->pArea, n->pLine, f, t.area2, t.line2, L, T, R, B, 0, 0, text, t.marginLeft,
                             t.marginTop, t.marginRight, t.marginBottom, t.frameGap, obj, ser, grp, ex, exLen);
            break;
        // Only ANODE_3DBOX can arrive here, as the outer labels admit six kinds and the other five
        // are handled above. For this kind frameGap is the depth of the box, not a gap between
        // frames.
        default:
            st = Draw3DTBox(e, n->pArea, n->pLine, f, t.area2, t.line2, L, T, R, B, 0, 0, text, t.marginLeft,
                            t.marginTop, t.marginRight, t.marginBottom, t.frameGap, obj, ser, grp, ex, exLen);
            break;
        }
        UnlockHandle(t.hText);
        return st;
    }
    case ANODE_WEDGE:
        // A ring percentage of 100 is the wedge that reaches the centre; 0 would leave a ring of no
        // thickness, only the arc.
        return DrawSlice(e, n->pArea, n->pLine, &n->info.shape.bounds, &n->info.shape.start, &n->info.shape.end, 100, obj,
                         ser, grp, ex, exLen);
    case ANODE_ARC:
        return DrawArc(e, n->pLine, &n->info.shape.bounds, &n->info.shape.start, &n->info.shape.end, obj, ser, grp, ex,
                       exLen);
    // These kinds are accepted without drawing and, unlike the default case, without an alert.
    case 4:
    case 8:
    case 20:
    case 21:
    case 22:
        return 0;
    default: {
        char msg[64];
        std::snprintf(msg, sizeof msg, "Encountered UNKNOWN node type (%d)", int(n->type));
        GeneralAlert("DrawAnode", msg, _GetFileLineString(__FILE__, __LINE__), nullptr);
        // Returns success after the alert, so an unknown kind does not mark the whole list as
        // failed.
        return 0;
    }
    }
}

// One failing node does not keep the others from being drawn. The first error is remembered and
// returned at the end: statuses 0, 5, 7, 0 give 5.
int16_t DrawAnodeList(DrawEnvironment *e, Graph *g) {
    if (!hbw::live(e) || !hbw::live(g)) return HBW_NOOBJECT;
    int16_t result = 0;
    // Back end first, so that nodes nearer the front cover those behind them.
    for (Anode *n = NextAnnotation(g, nullptr); n; n = n->front) {
        // The loop reads n->front after this call, so drawing must leave the node alive and
        // linked.
        int16_t st = DrawAnode(e, g, n);
        // Escape ends the pass at once and takes precedence over any error remembered earlier.
        if (st == HBW_ESCAPE) return st;
        if (st && !result) result = st;
    }
    return result;
}

}  // extern "C"
