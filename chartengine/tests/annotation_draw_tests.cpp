// Annotations of every kind drawn over a bar chart (kept as PNGs under gallery/ in the build tree),
// checked by the colours at chosen points, the hit-test nodes they leave in the annotation layer,
// the shape geometry and the z-order seen in the picture.
#include "chartengine/hbwanno.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwcore.h"
#include "chartengine/hbwgraph.h"

#include "chart_data.h"
#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
const fs::path kOut = CHARTENGINE_TEST_OUT;

ColorInst rgb(int r, int g, int b) { return {0, nullptr, -1, 1, int16_t(r << 8), int16_t(g << 8), int16_t(b << 8)}; }

std::string g_alert;
int32_t recordBox(const char *text, const char *caption, uint32_t) {
    g_alert = std::string(caption ? caption : "") + "|" + (text ? text : "");
    return 1;
}

struct Drawn : ::testing::Test {
    static constexpr int W = 640, H = 480;
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HBITMAP bmp = gdi::CreateBitmap(W, H, 1, 32, nullptr);
    Graph *g = nullptr;
    DrawEnvironment *e = nullptr;

    void SetUp() override {
        ASSERT_EQ(InitHBWLIB(), 0);
        gdi::SelectObject(dc, bmp);
        gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
        g = AllocGraphPtr();
        FontNameInfo face{};
        std::strcpy(face.faceName, "Liberation Sans");
        AddFontToFontMaster(GetGraphFontMaster(g), &face);
        PostInitLook(g);
        hbwtest::fillCells(g, 2, 3, [](int16_t s, int16_t gr) { return 2.0 + s + 2 * gr; });
        // A plain chart under the annotations: white background and frame, light grey and dark grey bars.
        int16_t white[3] = {-1, -1, -1};
        for (int16_t object : {1, 2, 6}) SetGraphAttr(g, 1, object, -3, -3, 464, white);
        BindColors(g, 4);
        for (int16_t i = 0; i < 4; ++i)
            if (AreaInst *a = GetGraphRiserColor(g, i)) a->color = i % 2 ? rgb(110, 110, 110) : rgb(200, 200, 200);
        e = AllocDrawEnvPtr(dc, PORT_MEMORY);
        Rect dest = {0, 0, W, H};
        DESetDestRect(e, &dest);
        DESetFontMaster(e, GetGraphFontMaster(g));
        DEForceDetNodes(e, 1);
        fs::create_directories(kOut / "gallery");
    }
    void TearDown() override {
        FreeDrawEnvPtr(e);
        FreeGraphPtr(g);
        gdi::DeleteDC(dc);
        gdi::DeleteObject(bmp);
        FiniHBWLIB();
    }
    // The chart, then the annotations into the annotation layer, as a host draws them.
    void draw(const char *png) {
        gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
        ASSERT_EQ(DrawBegin(e), 0);
        // With the annotation layer asked for, the drawing answers 1: the host draws the annotations.
        ASSERT_EQ(DrawTheGraph(e, g, 1, 1, 1), 1);
        ASSERT_EQ(DrawAnodeList(e, g), 0);
        ASSERT_EQ(DrawEnd(e), 0);
        ASSERT_TRUE(gdi::SaveBitmapPng(bmp, (kOut / "gallery" / png).c_str()));
    }
    gdi::COLORREF at(int32_t vx, int32_t vy) {
        Point p = {vx, vy};
        vdPoint(e, &p);
        return gdi::GetPixel(dc, p.x, p.y);
    }
    Anode *paint(Anode *n, ColorInst fill) {
        if (n && n->pArea) n->pArea->color = fill;
        if (n && n->pLine) n->pLine->color = rgb(0, 0, 0);
        return n;
    }
    Anode *text(int16_t kind, Rect r, const char *s, ColorInst fill) {
        MEMHDL h = nullptr;
        Ptr2Handle(s, &h, MEMSIZE(std::strlen(s) + 1));
        Anode *n = NewTextAnode(g, &r, h);
        _FreeHandle(h, __FILE__, __LINE__);
        n->type = kind;
        n->pFont->size = 700;
        n->info.text.area2->color = rgb(160, 160, 160);
        n->info.text.line2->color = rgb(0, 0, 0);
        return paint(n, fill);
    }
    Anode *hit(int32_t vx, int32_t vy) {
        DetNodeRef ref{};
        Point p = {vx, vy};
        if (!FindDetNode(g, &p, &ref)) return nullptr;
        return DetNode2Anode(LockDetNodeRef(&ref));
    }
    // The boxes of the text chart's items and bullets in the annotation layer, in drawing order.
    void textChartNodes(std::vector<Rect> &items, std::vector<Rect> &bullets) {
        DetListHandle list = *GetGraphDetListSlot(g, 0);
        for (DetNode *d = MatchDetNode(list, -3, -3, -3, 0); d;) {
            int16_t object;
            Rect r;
            GetDetNodeInfo(d, nullptr, &object, nullptr, nullptr, &r);
            if (object == OAN_TCITEM) items.insert(items.begin(), r);
            if (object == OAN_BULLET) bullets.insert(bullets.begin(), r);
            int32_t next = 0;
            std::memcpy(&next, d, 4);
            d = next ? MatchNextDetNode(list, next, -3, -3, -3, 0) : nullptr;
        }
    }
    int count(int16_t object) {
        int n = 0;
        DetListHandle list = *GetGraphDetListSlot(g, 0);
        for (DetNode *d = MatchDetNode(list, object, -3, -3, 0); d;) {
            ++n;
            int32_t next = 0;
            std::memcpy(&next, d, 4);
            d = next ? MatchNextDetNode(list, next, object, -3, -3, 0) : nullptr;
        }
        return n;
    }
};

const gdi::COLORREF kWhite = gdi::RGB(255, 255, 255);

TEST(ArrowGeometry, VerticesFollowTheStyleFields) {
    Point2D v[9];
    GetArrowVertices(0, 0, 1000, 0, 500.0, 500, 0, 100, 0, 100, v);
    const Point2D want[9] = {{1000, 0}, {500, 500}, {500, 100}, {0, 100}, {0, 0},
                             {0, -100}, {500, -100}, {500, -500}, {1000, 0}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(v[i].x, want[i].x) << i;
        EXPECT_EQ(v[i].y, want[i].y) << i;
    }
    // Swept-back barbs and a notched tail on a vertical arrow pointing down.
    GetArrowVertices(0, 1000, 0, 0, 300.0, 200, -100, 50, 80, 150, v);
    EXPECT_EQ(v[0].y, 0);
    EXPECT_EQ(v[1].y, 300);            // head corners at the head base
    EXPECT_EQ(std::abs(v[1].x), 200);
    EXPECT_EQ(v[2].y, 200);            // the junction 100 towards the tip
    EXPECT_EQ(v[4].x, 0);
    EXPECT_EQ(v[4].y, 920);            // notch cuts 80 into the tail
}

TEST_F(Drawn, EveryKindOverABarChart) {
    // One shape per cell of a 4 x 4 grid over the chart.
    auto cell = [](int c, int r) {
        return Rect{-16000 + c * 8000 + 800, 16000 - r * 8000 - 800, -16000 + (c + 1) * 8000 - 800,
                    16000 - (r + 1) * 8000 + 800};
    };
    Rect c0 = cell(0, 0);
    Anode *arrow = paint(NewArrowAnode(g, c0.left, (c0.top + c0.bottom) / 2, c0.right, (c0.top + c0.bottom) / 2),
                         rgb(220, 30, 30));
    int16_t style = 6;
    SetAnodeAttr(g, arrow, 357, &style);
    Rect c1 = cell(1, 0);
    Anode *line = paint(NewLineAnode(g, c1.left + 500, c1.bottom + 500, c1.right - 500, c1.top - 500), {});
    line->info.line.headStart = line->info.line.headEnd = 1;
    line->info.line.headSize = 1500;
    line->pLine->color = rgb(0, 0, 200);
    line->pLine->width = 80;
    Anode *rect = paint(NewRectAnode(g, &(c0 = cell(2, 0)), 0), rgb(40, 170, 40));
    Anode *round = paint(NewRectAnode(g, &(c0 = cell(3, 0)), 1300), rgb(240, 200, 0));
    Anode *ell = paint(NewEllipseAnode(g, &(c0 = cell(0, 1))), rgb(200, 0, 200));
    Rect c5 = cell(1, 1);
    PolyHandle p = AllocPolyHandle(4);
    AddPolyPoint(&p, c5.left, c5.bottom, 1);
    AddPolyPoint(&p, (c5.left + c5.right) / 2, c5.top, 0);
    AddPolyPoint(&p, c5.right, c5.bottom, 0);
    Anode *poly = paint(NewPolygonAnode(g, p), rgb(0, 160, 160));
    Rect c6 = cell(2, 1);
    PolyHandle q = AllocPolyHandle(4);
    for (int i = 0; i <= 6; ++i)
        AddPolyPoint(&q, c6.left + i * (c6.right - c6.left) / 6, i % 2 ? c6.top : c6.bottom, i == 0);
    Anode *pline = paint(NewPolylineAnode(g, q), rgb(255, 255, 255));
    pline->pLine->width = 60;
    Rect c7 = cell(3, 1);
    PolyHandle fh = AllocPolyHandle(4);
    for (int i = 0; i <= 20; ++i)
        AddPolyPoint(&fh, c7.left + i * (c7.right - c7.left) / 20,
                     (c7.top + c7.bottom) / 2 + int32_t(2500 * std::sin(i * 0.6)), i == 0);
    Anode *freehand = paint(NewFreehandAnode(g, fh), {});
    freehand->pLine->width = 60;
    Rect c8 = cell(0, 2);
    int32_t cx = (c8.left + c8.right) / 2, cy = (c8.top + c8.bottom) / 2;
    AnodeShape ws{c8, {c8.right, cy}, {cx, c8.top}, {}};
    Anode *wedge = paint(NewSliceAnode(g, &ws), rgb(255, 128, 0));
    Rect c9 = cell(1, 2);
    AnodeShape as{c9, {c9.right, (c9.top + c9.bottom) / 2}, {c9.left, (c9.top + c9.bottom) / 2}, {}};
    Anode *arc = paint(NewArcAnode(g, &as), {});
    arc->pLine->width = 60;
    Anode *plain = text(ANODE_TEXT, cell(2, 2), "Plain text", rgb(255, 255, 255));
    Anode *box = text(ANODE_TEXTBOX, cell(3, 2), "Text box", rgb(255, 250, 200));
    Anode *balloon = text(ANODE_BALLOON, cell(0, 3), "Balloon", rgb(200, 230, 255));
    Anode *chart = text(ANODE_TEXTCHART, cell(1, 3), "One/Two/Three", rgb(230, 255, 230));
    Anode *dbl = text(ANODE_DBLBOX, cell(2, 3), "Double", rgb(255, 220, 220));
    Anode *box3 = text(ANODE_3DBOX, cell(3, 3), "Depth", rgb(220, 220, 255));
    box3->info.text.frameGap = 900;
    dbl->info.text.frameGap = 500;
    (void)plain;
    (void)round;

    draw("annotations-every-kind.png");

    // Fills at the middle of the filled shapes.
    auto mid = [](const Rect &r) { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
    for (Anode *n : {rect, round, ell, box, dbl}) {
        Point m = mid(n->bounds);
        EXPECT_EQ(at(m.x, m.y + 2200), gdi::RGB(n->pArea->color.red >> 8 & 0xFF, n->pArea->color.green >> 8 & 0xFF,
                                                  n->pArea->color.blue >> 8 & 0xFF))
            << n->number;
    }
    // The block arrow is filled inside its head and shaft, not beyond the head's corners.
    const auto &a = arrow->info.arrow;
    EXPECT_EQ(at(a.x2 - 600, a.y2), gdi::RGB(220, 30, 30));
    EXPECT_EQ(at((a.x1 + a.x2) / 2, a.y2), gdi::RGB(220, 30, 30));
    EXPECT_NE(at(a.x1 + 100, a.y1 + 1500), gdi::RGB(220, 30, 30));
    // The polygon's inside, the wedge's quarter and not its other quarters.
    EXPECT_EQ(at((c5.left + c5.right) / 2, c5.bottom + 1000), gdi::RGB(0, 160, 160));
    EXPECT_EQ(at(cx + 1000, cy + 1000), gdi::RGB(255, 128, 0));
    EXPECT_NE(at(cx - 1000, cy - 1000), gdi::RGB(255, 128, 0));
    // Both heads of the line, beside its ends where the thin line alone leaves the paper white.
    const auto &l = line->info.line;
    EXPECT_EQ(at(l.x2 - 600, l.y2 - 400), gdi::RGB(0, 0, 200));
    EXPECT_EQ(at(l.x1 + 600, l.y1 + 400), gdi::RGB(0, 0, 200));
    // The 3-D box's side shows right of and below the front face.
    const Rect &b3 = box3->bounds;
    EXPECT_EQ(at(b3.right - 300, (b3.top + b3.bottom) / 2), gdi::RGB(160, 160, 160));

    // Hit tests lead back to the nodes; heads leave no node, the text chart one node per item.
    EXPECT_EQ(hit(mid(ell->bounds).x, mid(ell->bounds).y), ell);
    EXPECT_EQ(hit((c5.left + c5.right) / 2, c5.bottom + 1000), poly);
    EXPECT_EQ(hit(a.x2 - 600, a.y2 + 50), arrow);
    EXPECT_EQ(hit(mid(box->bounds).x, mid(box->bounds).y), box);
    EXPECT_EQ(hit(mid(wedge->bounds).x + 1000, mid(wedge->bounds).y + 1000), wedge);
    EXPECT_EQ(count(OAN_LINE), 1);
    EXPECT_EQ(count(OAN_WEDGE), 1);
    EXPECT_EQ(count(OAN_BULLET), 3);
    EXPECT_EQ(count(OAN_TCITEM), 3);
    EXPECT_EQ(count(OAN_DBLBOXOUTER), 1);
    EXPECT_EQ(count(OAN_3DBOXSIDE), 1);
    EXPECT_EQ(count(OAN_BALLOONTEXT), 1);
    EXPECT_EQ(count(OAN_FREEHAND), 1);
    EXPECT_EQ(count(OAN_ARC), 1);
    EXPECT_EQ(count(OAN_POLYLINE), 1);
    EXPECT_EQ(IsAnode(LockDetNodeRef(nullptr)), 0);
    DetNodeRef ref{};
    EXPECT_EQ(FindAnodeDetRef(g, balloon, &ref), 0);
    EXPECT_EQ(DetNode2Anode(LockDetNodeRef(&ref)), balloon);
    EXPECT_EQ(FindAnodeDetRef(g, chart, &ref), 0);
    EXPECT_EQ(IsAnode(LockDetNodeRef(&ref)), 1);

    // A freed node is not handed out by the hit-test nodes it left.
    FindAnodeDetRef(g, ell, &ref);
    FreeAnode(g, ell);
    EXPECT_EQ(DetNode2Anode(LockDetNodeRef(&ref)), nullptr);
    EXPECT_NE(FindAnodeDetRef(g, ell, &ref), 0);
    EXPECT_EQ(ref.nodeOffset, 0);
}

TEST_F(Drawn, TextChartItemsStepDown) {
    Anode *chart = text(ANODE_TEXTCHART, {-12000, 12000, 4000, -4000}, "Alpha/Beta/Gamma", rgb(230, 255, 230));
    draw("annotations-text-chart.png");
    std::vector<Rect> items, bullets;
    textChartNodes(items, bullets);
    ASSERT_EQ(items.size(), 3u);
    ASSERT_EQ(bullets.size(), 3u);
    // Each item starts where the one above it ends, one line of the font lower.
    EXPECT_EQ(items[0].top, chart->bounds.top - chart->info.text.marginLeft);
    const int32_t h = items[0].top - items[0].bottom;
    EXPECT_GT(h, chart->pFont->size / 2);
    EXPECT_LT(h, 2 * chart->pFont->size);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(items[i].top, items[i - 1].bottom);
        EXPECT_EQ(bullets[i].top, bullets[i - 1].top - h);
    }
    // At the creation percentage the bullet is as high as the font is large, and it sits left of the text.
    EXPECT_EQ(std::abs(bullets[0].top - bullets[0].bottom), chart->pFont->size);
    EXPECT_LT(bullets[0].right, items[0].left);
    // The separators are still in the node's text.
    int16_t size = 32;
    char buf[32];
    GetAnnotationText(g, chart->number, buf, &size);
    EXPECT_STREQ(buf, "Alpha/Beta/Gamma");
}

// A text chart whose box holds two and a half of its four items: every item is drawn one below the other and
// cut at the frame's inner bottom edge, its bullet as well; an item that starts below the edge keeps a node
// of no height there and shows nothing, and nothing of the list shows below the box.
TEST_F(Drawn, TextChartItemsAreCutAtTheFrame) {
    // One item's height, from a box that holds them all.
    Anode *tall = text(ANODE_TEXTCHART, {-12000, 12000, 4000, -12000}, "Alpha", rgb(230, 255, 230));
    draw("annotations-text-chart-one.png");
    std::vector<Rect> one, oneBullet;
    textChartNodes(one, oneBullet);
    ASSERT_EQ(one.size(), 1u);
    const int32_t h = one[0].top - one[0].bottom, margin = tall->info.text.marginLeft;
    ASSERT_GT(h, 100);
    FreeAnode(g, tall);
    // The frame's inner bottom edge three quarters down the third item; the list in blue letters.
    const int32_t top = 12000, floor = top - margin - 2 * h - 3 * h / 4, bottom = floor - margin;
    Anode *chart = text(ANODE_TEXTCHART, {-12000, top, 4000, bottom}, "Alpha/Beta/Gamma/Delta", rgb(230, 255, 230));
    chart->pFont->color = rgb(0, 0, 200);
    draw("annotations-text-chart-cut.png");
    std::vector<Rect> items, bullets;
    textChartNodes(items, bullets);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(bullets.size(), 3u) << "the fourth bullet lies wholly below the edge";
    EXPECT_EQ(items[1].bottom, items[2].top);
    EXPECT_EQ(items[2].bottom, floor) << "the third item is cut at the edge";
    EXPECT_EQ(items[3].top, floor);
    EXPECT_EQ(items[3].bottom, floor);
    // The third item's upper part shows, beside its bullet; nothing of the list shows below the frame (the
    // chart under it has no blue).
    auto blueIn = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        Rect d = {l, t, r, b};
        vdRect(e, &d);
        int n = 0;
        for (int y = std::min(d.top, d.bottom); y < std::max(d.top, d.bottom); ++y)
            for (int x = std::min(d.left, d.right); x < std::max(d.left, d.right); ++x)
                n += gdi::GetPixel(dc, x, y) == gdi::RGB(0, 0, 200);
        return n;
    };
    EXPECT_GT(blueIn(items[2].left, items[2].top, items[2].right, floor), 10) << "the third item's upper part";
    EXPECT_EQ(blueIn(chart->bounds.left, bottom, chart->bounds.right, bottom - 3 * h), 0) << "below the box";
    const int32_t mid = (bullets[2].left + bullets[2].right) / 2;
    EXPECT_EQ(at(mid, (bullets[2].top + floor) / 2), gdi::RGB(160, 160, 160)) << "the third bullet above the edge";
    EXPECT_NE(at(mid, bottom - 150), gdi::RGB(160, 160, 160)) << "the third bullet below the frame";
}

TEST_F(Drawn, FrontCoversBackAndRestackingShowsIt) {
    Rect r1 = {-8000, 8000, 4000, -4000}, r2 = {-4000, 4000, 8000, -8000};
    Anode *red = paint(NewRectAnode(g, &r1, 0), rgb(230, 0, 0));
    Anode *blue = paint(NewRectAnode(g, &r2, 0), rgb(0, 0, 230));
    draw("annotations-zorder-before.png");
    EXPECT_EQ(at(0, 0), gdi::RGB(0, 0, 230));
    EXPECT_EQ(hit(0, 0), blue);

    SelList *list = Select_AllocList();
    auto *it = static_cast<SelectItem *>(_AllocPtrClear(sizeof(SelectItem), __FILE__, __LINE__));
    it->owner = list;
    it->kind = 1;
    it->geode = red;
    list->first = it;
    list->nItemCount = 1;
    EXPECT_EQ(Bring2Front(g, list), 0);
    Select_FreeList(list);
    draw("annotations-zorder-after.png");
    EXPECT_EQ(at(0, 0), gdi::RGB(230, 0, 0));
    EXPECT_EQ(hit(0, 0), red);
    EXPECT_EQ(at(-7000, 7000), gdi::RGB(230, 0, 0));
    EXPECT_EQ(at(7000, -7000), gdi::RGB(0, 0, 230));
}

TEST_F(Drawn, ReplacedTextMovesTheBottomByItsHeight) {
    Anode *box = text(ANODE_TEXTBOX, {-4000, 4000, 4000, 2000}, "Short", rgb(255, 255, 255));
    const Rect before = box->bounds;
    // A text of the same height keeps the bounds exactly.
    ASSERT_EQ(SetAnnotationText(g, e, box->number, "Other"), 0);
    EXPECT_EQ(std::memcmp(&before, &box->bounds, sizeof before), 0);
    // A text that wraps into more lines lowers the bottom; the other edges stay.
    ASSERT_EQ(SetAnnotationText(g, e, box->number, "A much longer text that wraps over several lines here"), 0);
    EXPECT_LT(box->bounds.bottom, before.bottom - box->pFont->size);
    EXPECT_EQ(box->bounds.top, before.top);
    EXPECT_EQ(box->bounds.left, before.left);
    EXPECT_EQ(box->bounds.right, before.right);
    draw("annotations-replaced-text.png");
    // Back to one line: the bottom comes back up.
    ASSERT_EQ(SetAnnotationText(g, e, box->number, "Short"), 0);
    EXPECT_NEAR(box->bounds.bottom, before.bottom, 120);
}

TEST_F(Drawn, UnknownKindsRaiseTheAlert) {
    HBWMessageBoxProc old = SetMessageBoxProc(&recordBox);
    Rect r = {0, 100, 100, 0};
    Anode *n = NewEllipseAnode(g, &r);
    g_alert.clear();
    n->type = 4;
    EXPECT_EQ(DrawAnode(e, g, n), 0);
    EXPECT_TRUE(g_alert.empty());
    n->type = 13;
    EXPECT_EQ(DrawAnode(e, g, n), 0);
    EXPECT_NE(g_alert.find("DrawAnode"), std::string::npos);
    EXPECT_NE(g_alert.find("Encountered UNKNOWN node type (13)"), std::string::npos);
    n->type = ANODE_ELLIPSE;
    SetMessageBoxProc(old);
    // A node of another Graph is not drawn.
    Graph *other = AllocGraphPtr();
    EXPECT_EQ(DrawAnode(e, other, n), HBW_BADARG);
    FreeGraphPtr(other);
}

}  // namespace
