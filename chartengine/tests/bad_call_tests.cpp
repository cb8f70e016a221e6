// Calls a C host can get wrong: shapes and texts that are missing or shorter than said, offsets
// and references that are not hit-test nodes, draw environments, Graphs, selection lists and
// annotation nodes that are null or already freed, memory blocks that are not the engine's or too
// small, rectangles at the ends of the 32-bit range, a drawing pass left open, a look initialised
// twice, effects left with a Graph and printing to paths that cannot or can hardly be written. Each is refused
// or handled without reading or writing memory the engine does not own; the checked tree runs
// them under the address and undefined-behaviour sanitizers.
#include "chartengine/hbwanno.h"
#include "chartengine/hbwantools.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwfiles.h"
#include "chartengine/hbwgraph.h"
#include "chartengine/hbwselect.h"

#include "gdi/gdi.h"
#include "test_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr int W = 200, H = 100;

struct Blocks {
    int32_t handles = 0, pointers = 0;
    static Blocks now() {
        Blocks b;
        GetLiveBlockCounts(&b.handles, &b.pointers);
        return b;
    }
    bool operator==(const Blocks &o) const { return handles == o.handles && pointers == o.pointers; }
};

Rect virtualRect(int16_t l, int16_t t, int16_t r, int16_t b) { return {l, t, r, b}; }
}  // namespace

TEST(BadCalls, NodesWithoutAShapeAreRefused) {
    Port p(PORT_WINDOW);
    Rect r = virtualRect(-100, 100, 100, -100);
    ASSERT_EQ(InsertDetNode(p.e, 7, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, &r), 0);
    int32_t before = GloGetDetNodeCount();
    for (int16_t kind : {2, 5, 6, 7, 9, 12, 13, 17, 18, 19, 20, 22, 99}) {
        EXPECT_EQ(InsertDetNode(p.e, kind, 2, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), HBW_BADARG)
            << "kind " << kind;
    }
    EXPECT_EQ(GloGetDetNodeCount(), before);
    EXPECT_EQ(MatchDetNode(p.list(), 2, -3, -3, 0), nullptr);
}

TEST(BadCalls, ExtendedTextNeverReadsPastItsEnd) {
    Port p(PORT_MEMORY);
    // The text lies in a block of exactly its own size, so reading one byte beyond it is caught.
    auto text = std::make_unique<char[]>(4);
    std::memcpy(text.get(), "WWW", 4);
    int inkOf[4];
    const int16_t counts[] = {3, 1000, -1, 2};
    for (int i = 0; i < 4; ++i) {
        p.clear();
        ASSERT_EQ(DrawBegin(p.e), 0);
        FontInst f{};
        f.color = black();
        f.size = -20;
        SetFont(p.e, &f, 0, 0);
        SetFontColors(p.e, &f);
        EXPECT_EQ(DrawExtText(p.e, -15000, 10000, 0, nullptr, text.get(), counts[i], nullptr), 0);
        EXPECT_EQ(SDM_DrawExtText(p.e, -15000, 0, 0, nullptr, text.get(), counts[i], nullptr), 0);
        DrawEnd(p.e);
        inkOf[i] = p.ink();
        if (counts[i] == 1000)
            gdi::SaveBitmapPng(p.bmp, (fs::path(CHARTENGINE_TEST_OUT) / "ext-text-long-count.png").c_str());
    }
    EXPECT_GT(inkOf[0], 0);
    EXPECT_EQ(inkOf[1], inkOf[0]);  // a count past the zero draws the whole text, no more
    EXPECT_EQ(inkOf[2], inkOf[0]);  // a negative count too
    EXPECT_LT(inkOf[3], inkOf[0]);  // a shorter count draws less
}

TEST(BadCalls, OffsetsAndReferencesThatAreNotNodes) {
    Port p(PORT_WINDOW);
    Rect r = virtualRect(-100, 100, 100, -100);
    for (int16_t obj = 1; obj <= 3; ++obj)
        ASSERT_EQ(InsertDetNode(p.e, 7, obj, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, &r), 0);
    DetListHandle list = p.list();
    DetNode *second = MatchDetNode(list, 2, -3, -3, 0);
    ASSERT_NE(second, nullptr);
    int32_t off = MakeDetNodeOffset(list, second);
    ASSERT_GT(off, 16);
    ASSERT_EQ(MakeDetNodePtr(list, off), second);

    // A second list whose second node lies where this list has none: an offset of a node there,
    // not here.
    DetListHandle other = AllocDetListHandle();
    DrawEnvironment *oe = AllocDrawEnvPtr(nullptr, PORT_WINDOW);
    DESetDetList(oe, &other);
    ASSERT_EQ(InsertDetNode(oe, 7, 8, 0, 0, 200, std::string(200, 'x').data(), nullptr, nullptr, nullptr, &r), 0);
    ASSERT_EQ(InsertDetNode(oe, 7, 9, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, &r), 0);
    int32_t otherOff = MakeDetNodeOffset(other, MatchDetNode(other, 9, -3, -3, 0));
    ASSERT_EQ(MakeDetNodePtr(list, otherOff), nullptr);  // checked again below, with the others
    // A node taken out of its list.
    DetNodeRef firstRef = {1, list, MakeDetNodeOffset(list, MatchDetNode(list, 1, -3, -3, 0))};
    int32_t freedOff = firstRef.nodeOffset;
    ASSERT_EQ(FreeDetNode(&firstRef), 0);

    struct Case {
        const char *what;
        DetListHandle list;
        int32_t offset;
    } cases[] = {
        {"zero", list, 0},
        {"inside the header", list, 4},
        {"inside a node", list, off + 8},
        {"negative", list, -8},
        {"past the list", list, 1 << 20},
        {"the end of the used part", list, off + 4096},
        {"a node taken out", list, freedOff},
        {"a node of another list", list, otherOff},
        {"a list that is not one", reinterpret_cast<DetListHandle>(&r), off},
    };
    for (const Case &c : cases) {
        DetNodeRef ref = {1, c.list, c.offset};
        EXPECT_EQ(MakeDetNodePtr(c.list, c.offset), nullptr) << c.what;
        EXPECT_EQ(MatchNextDetNode(c.list, c.offset, -3, -3, -3, 0), nullptr) << c.what;
        EXPECT_EQ(LockDetNodeRef(&ref), nullptr) << c.what;
        EXPECT_EQ(UnlockDetNodeRef(&ref), HBW_NODETNODE) << c.what;
        EXPECT_EQ(XorDetNodeRef(p.e, &ref), HBW_NODETNODE) << c.what;
        EXPECT_EQ(FreeDetNode(&ref), HBW_NODETNODE) << c.what;
        EXPECT_EQ(IsDetNodeRefMoveable(p.g, &ref), 0) << c.what;
        EXPECT_EQ(GetGeodeHdlFromDetNodeRef(p.g, &ref), nullptr) << c.what;
        DetNodeRef walk = ref;
        EXPECT_EQ(GetNextDetNode(p.g, -3, -3, -3, 0, &walk), 0) << c.what;
        EXPECT_EQ(walk.nodeOffset, 0) << c.what;
    }
    // A reference whose list the Graph does not hold at that index ends the walk too.
    DetNodeRef foreign = {1, other, otherOff};
    EXPECT_EQ(GetNextDetNode(p.g, -3, -3, -3, 0, &foreign), 0);

    // Node addresses that are not nodes: inside one, of a node taken out, not in any list.
    const uint8_t *base = reinterpret_cast<const uint8_t *>(second);
    DetNode *bad[] = {reinterpret_cast<DetNode *>(const_cast<uint8_t *>(base) + 8),
                      reinterpret_cast<DetNode *>(const_cast<uint8_t *>(base) - off + freedOff),
                      reinterpret_cast<DetNode *>(&r)};
    Point pt = {0, 0};
    for (DetNode *n : bad) {
        int16_t kind = -1;
        EXPECT_EQ(GetDetNodeInfo(n, &kind, nullptr, nullptr, nullptr, nullptr), HBW_NODETNODEDRAW);
        EXPECT_EQ(kind, -1);
        EXPECT_EQ(GetDetNodeObjectID(n), 0);
        EXPECT_EQ(XorDetNode(p.e, n), HBW_NODETNODEDRAW);
        EXPECT_EQ(MakeDetNodeOffset(list, n), 0);
        EXPECT_EQ(ScanNextDetList(list, &pt, n), nullptr);
    }
    // The good ones still work, and a list freed is no list.
    EXPECT_EQ(GetDetNodeObjectID(second), 2);
    EXPECT_EQ(ScanNextDetList(list, &pt, MatchDetNode(list, 3, -3, -3, 0)), second);
    DetListHandle gone = other;
    FreeDetListHandle(&other);
    EXPECT_EQ(MatchDetNode(gone, 9, -3, -3, 0), nullptr);
    EXPECT_EQ(MakeDetNodePtr(gone, otherOff), nullptr);
    EXPECT_EQ(ScanDetList(gone, &pt), nullptr);
    FreeDetListHandle(&gone);  // a second free only clears the slot
    EXPECT_EQ(gone, nullptr);
    FreeDrawEnvPtr(oe);
}

TEST(BadCalls, GeometryWithoutADrawEnvironment) {
    DrawEnvironment *freed = AllocDrawEnvPtr(nullptr, PORT_DC);
    ASSERT_EQ(FreeDrawEnvPtr(freed), 0);
    int16_t fake[64] = {};
    auto *notOurs = reinterpret_cast<DrawEnvironment *>(fake);
    for (DrawEnvironment *e : {static_cast<DrawEnvironment *>(nullptr), freed, notOurs}) {
        Point pt = {123, -456};
        Point2D p2 = {12, -34};
        Rect r = {1, 2, 3, 4};
        WedgeRecord w = {{1, 2, 3, 4}, {5, 6}, {7, 8}, 9};
        CrustInfo c{};
        c.bounds = r;
        c.depth = 5;
        SliceInfo s{};
        s.bounds = r;
        PolyHandle poly = AllocPolyHandle(0);
        AddPolyPoint(&poly, 10, 20, 1);
        std::vector<std::function<void()>> calls = {
            [&] { vdPoint(e, &pt); },        [&] { dvPoint(e, &pt); },        [&] { vdPoint2D(e, &p2); },
            [&] { dvPoint2D(e, &p2); },      [&] { dvPoint16(e, &p2); },      [&] { vdRect(e, &r); },
            [&] { dvRect(e, &r); },          [&] { vdPoly(e, poly); },        [&] { dvPoly(e, poly); },
            [&] { vdWedge(e, &w); },         [&] { dvWedge(e, &w); },         [&] { vdCrust(e, &c); },
            [&] { dvCrust(e, &c); },         [&] { vdSlice(e, &s); },         [&] { dvSlice(e, &s); },
            [&] { vdLogSlice(e, &s); },      [&] { vdLogCrust(e, &c); },      [&] { vdScalePoint(e, &pt); },
            [&] { dvScalePoint(e, &pt); },   [&] { vdScalePoint2D(e, &p2); }, [&] { dvScalePoint2D(e, &p2); },
            [&] { dCheckRect(e, &r); },      [&] { vCheckRect(e, &r); },      [&] { dSetRect(e, &r, 9, 9, 9, 9); },
            [&] { vSetRect(e, &r, 9, 9, 9, 9); },
        };
        for (auto &call : calls) call();
        EXPECT_EQ(pt.x, 123);
        EXPECT_EQ(pt.y, -456);
        EXPECT_EQ(p2.x, 12);
        EXPECT_EQ(r.left, 1);
        EXPECT_EQ(r.bottom, 4);
        EXPECT_EQ(w.height, 9);
        EXPECT_EQ(c.depth, 5);
        int16_t x, y;
        GetPolyPoint(&poly, 0, &x, &y);
        EXPECT_EQ(x, 10);
        FreePolyHandle(poly);
        for (int16_t v : {vdScaleWidth(e, 100), vdScaleHeight(e, 100), dvScaleWidth(e, 100), dvScaleHeight(e, 100),
                          pvScaleWidth(e, 100), pvScaleHeight(e, 100), vpScaleWidth(e, 100), vpScaleHeight(e, 100)})
            EXPECT_EQ(v, 0);
        EXPECT_EQ(GetDeviceAspect(e), 1.0);
        Box b = {1, 2, 3, 4};
        Box out = PerfectCircle(e, &b);
        EXPECT_EQ(out.right, 3);
    }
    // A live environment with a null record leaves nothing to convert.
    DrawEnvironment *e = AllocDrawEnvPtr(nullptr, PORT_DC);
    vdPoint(e, nullptr);
    vdRect(e, nullptr);
    vdSlice(e, nullptr);
    vdLogCrust(e, nullptr);
    FreeDrawEnvPtr(e);
}

TEST(BadCalls, RectanglesAtTheEndsOfThe32BitRangeSaturate) {
    const int32_t lo = INT32_MIN, hi = INT32_MAX;
    // Pure helpers.
    Rect r = {lo, hi, hi, lo};
    EXPECT_EQ(xWidthOfRect(&r), hi);
    EXPECT_EQ(xHeightOfRect(&r), hi);
    xOffsetRect(&r, 5, -5);
    EXPECT_EQ(r.right, hi);
    EXPECT_EQ(r.left, lo + 5);
    EXPECT_EQ(r.bottom, lo);
    Rect in = {lo, lo, hi, hi};
    xInsetRect(&in, -10, -10);
    EXPECT_EQ(in.left, lo);
    EXPECT_EQ(in.right, hi);
    Point a = {hi, lo}, b = {1, -1}, sum;
    AddPoints(&sum, &a, &b);
    EXPECT_EQ(sum.x, hi);
    EXPECT_EQ(sum.y, lo);
    b = {-2, 1};
    SubPoints(&sum, &b, &a);
    EXPECT_EQ(sum.x, lo);
    EXPECT_EQ(sum.y, hi);
    AbsPoint(&a);
    EXPECT_EQ(a.y, hi);
    Point s1 = {lo, lo}, s2 = {hi, hi}, s3 = {lo, hi}, s4 = {hi, lo};
    EXPECT_EQ(SegmentsIntersect(&s1, &s2, &s3, &s4), 1);
    Point t1 = {lo, lo}, t2 = {hi, lo};
    EXPECT_EQ(SegmentsIntersect(&s3, &s2, &t1, &t2), 0);

    // Slice and crust records of the widest rectangles: centres and radii stop at their limits.
    SliceInfo s{};
    Point start = {hi, 0}, end = {0, hi};
    Rect whole = {lo, hi, hi, lo};
    ASSERT_EQ(CalcSliceInfo(&s, &whole, &start, &end, 50), 0);
    EXPECT_EQ(s.radiusX, 32767);
    EXPECT_EQ(s.radiusY, 32767);
    Rect corner = {hi - 1, hi, hi, hi - 1};
    ASSERT_EQ(CalcSliceInfo(&s, &corner, &start, &end, 0), 0);
    EXPECT_EQ(s.centerX, hi);
    EXPECT_EQ(s.centerY, hi);
    CrustInfo c{};
    ASSERT_EQ(CalcCrustInfo(&c, 0, &whole, &start, &end, 50, 100), 0);
    int32_t count = 0;
    Point *pts = AllocCrustPoints(nullptr, &c, &count);
    if (pts) _FreePtr(pts, __FILE__, __LINE__);
    pts = AllocSlicePoints(nullptr, &s, &count);
    if (pts) _FreePtr(pts, __FILE__, __LINE__);

    // Factors and conversions of environments whose rectangles span the whole range.
    struct Case {
        Rect dest, virt;
    } cases[] = {
        {{lo, lo, hi, hi}, {-16383, 16383, 16383, -16383}},
        {{0, 0, 100, 100}, {lo, hi, hi, lo}},
        {{hi, hi, lo, lo}, {lo, lo, hi, hi}},
        {{hi - 1, lo, hi, lo + 1}, {-16383, 16383, 16383, -16383}},
    };
    for (const Case &k : cases) {
        gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
        gdi::HBITMAP bmp = gdi::CreateBitmap(W, H, 1, 32, nullptr);
        gdi::SelectObject(dc, bmp);
        Graph *g = AllocGraphPtr();
        DrawEnvironment *e = AllocDrawEnvPtr(dc, PORT_WINDOW);
        DESetDetList(e, GetGraphDetListSlot(g, 1));
        DESetVirtRect(e, &k.virt);
        DESetDestRect(e, &k.dest);
        for (Point q : {Point{lo, lo}, Point{hi, hi}, Point{0, 0}, Point{lo, hi}}) {
            Point d = q;
            vdPoint(e, &d);
            dvPoint(e, &d);
            vdScalePoint(e, &q);
            dvScalePoint(e, &q);
        }
        Rect rr = whole;
        vdRect(e, &rr);
        dvRect(e, &rr);
        SliceInfo si = s;
        vdSlice(e, &si);
        vdLogSlice(e, &si);
        CrustInfo ci = c;
        vdLogCrust(e, &ci);
        GetDeviceAspect(e);
        Box box = {-16383, 16383, 16383, -16383};
        PerfectCircle(e, &box);
        // Every shape drawn through such an environment with hit-test nodes, then laid out by the
        // dry run with object ids at the ends of their range.
        SetVisibilityMode(e, 2, 2, 1);
        for (int16_t mode : {0, 1}) {
            DESetDrawProcs(e, mode);
            auto id = [&](int32_t n) { return mode == 0 ? n : n % 2 ? INT32_MIN : INT32_MAX; };
            ASSERT_EQ(DrawBegin(e), 0);
            AreaInst ar{};
            ar.color = black();
            ar.shadowDx = ar.shadowDy = 300;
            LineInst ln{};
            ln.color = black();
            ln.width = 20;
            Point2D poly[4] = {{-16383, 16383}, {16383, 16383}, {16383, -16383}, {-16383, -16383}};
            DrawRect(e, &ar, &ln, -16383, 16383, 16383, -16383, id(1), 0, 0, nullptr, 0);
            DrawRoundedRect(e, &ar, &ln, &whole, 100, 100, id(2), 0, 0, nullptr, 0);
            DrawEllipse(e, &ar, &ln, -16383, 16383, 16383, -16383, id(3), 0, 0, nullptr, 0);
            DrawLine(e, &ln, -16383, 16383, 16383, -16383, id(4), 0, 0, nullptr, 0);
            DrawPolygon(e, &ar, &ln, nullptr, 4, poly, id(5), 0, 0, nullptr, 0, 100);
            DrawPolyline(e, &ar, &ln, nullptr, 4, poly, id(7), 0, 0, nullptr, 0);
            DrawArc(e, &ln, &whole, &start, &end, id(8), 0, 0, nullptr, 0);
            DrawSlice(e, &ar, &ln, &whole, &start, &end, 50, id(9), 0, 0, nullptr, 0);
            DrawSliceFace(e, &ar, &ln, &whole, &start, 100, 50, id(10), 0, 0, nullptr, 0);
            DrawSliceCrust(e, &ar, &ln, &whole, &start, &end, 100, 50, id(11), 0, 0, nullptr, 0);
            DrawSliceRing(e, &ar, &ln, &whole, &end, &start, 100, 50, id(12), 0, 0, nullptr, 0);
            FontInst f{};
            f.color = black();
            f.size = 800;
            f.shadowDx = f.shadowDy = 200;
            for (int16_t rot : {0, 2, 8, 16, 32, 64, 128}) {
                f.rotation = rot;
                for (int16_t j : {0, 1, 2}) {
                    f.justify = f.vJustify = j;
                    DrawLabel(e, &f, &box, "Label", id(13), 0, 0, nullptr, 0);
                }
        }
        f.rotation = 0;
        DrawRotLabel(e, &f, &box, "Rotated", 0, 0, id(14), 0, 0, nullptr, 0);
        DrawPara(e, &f, &ar, &ln, &box, "A paragraph of words", id(15), 0, 0, nullptr, 0);
        DrawCharacter(e, 16383, -16383, "C");
        DrawExtText(e, -16383, 16383, 0, &whole, "Text", 4, nullptr);
        DrawEnd(e);
        }
        Point hitPt = {0, 0};
        ScanDetList(*GetGraphDetListSlot(g, 1), &hitPt);
        FreeDrawEnvPtr(e);
        FreeGraphPtr(g);
        gdi::DeleteDC(dc);
        gdi::DeleteObject(bmp);
    }
}

TEST(BadCalls, FreedGraphsAndEnvironmentsAnswerSeven) {
    // Freed twice.
    Graph *g = AllocGraphPtr();
    DrawEnvironment *e = AllocDrawEnvPtr(nullptr, PORT_DC);
    EXPECT_EQ(FreeGraphPtr(g), 0);
    EXPECT_EQ(FreeGraphPtr(g), HBW_NOOBJECT);
    EXPECT_EQ(FreeDrawEnvPtr(e), 0);
    EXPECT_EQ(FreeDrawEnvPtr(e), HBW_NOOBJECT);

    // Used again: every family of exports refuses the freed pointers.
    Rect r = {0, 0, 10, 10};
    Box b = {0, 10, 10, 0};
    Point pt = {0, 0};
    DetNodeRef ref = {0, nullptr, 0};
    double d1, d2;
    int16_t w1, w2;
    LineInst ln{};
    ln.color = black();
    struct Case {
        const char *what;
        int16_t got, want;
    } cases[] = {
        {"SetGraphDocSize", SetGraphDocSize(g, 1, 1), HBW_NOOBJECT},
        {"GetGraphDocPos", GetGraphDocPos(g, &d1, &d2), HBW_NOOBJECT},
        {"PostInitLook", PostInitLook(g), HBW_NOOBJECT},
        {"GetGraphType", GetGraphType(g, &w1, nullptr), HBW_NOOBJECT},
        {"SetGraphType", SetGraphType(g, 18, nullptr), HBW_NOOBJECT},
        {"GetGraphSubType", GetGraphSubType(g), 0},
        {"GetGraphTypeIndex", GetGraphTypeIndex(g), -1},
        {"FindDetNode", FindDetNode(g, &pt, &ref), 0},
        {"GetDetNode", GetDetNode(g, -3, -3, -3, 0, &ref), 0},
        {"FreeAllDetNodes", FreeAllDetNodes(g), HBW_NOOBJECT},
        {"CheckFontMaster", CheckFontMaster(g), HBW_NOOBJECT},
        {"Update_ClearList", Update_ClearList(g), HBW_NOOBJECT},
        {"DeleteTCBox", DeleteTCBox(g, 0), HBW_NOOBJECT},
        {"InitPie", InitPie(g), HBW_NOOBJECT},
        {"SetBoundsCommon", SetBoundsCommon(g, 492, &r.left), 0},
        {"DESetDestRect", DESetDestRect(e, &r), HBW_NOOBJECT},
        {"DESetDrawProcs", DESetDrawProcs(e, 0), HBW_NOOBJECT},
        {"DESetPortInfo", DESetPortInfo(e, nullptr, 0), HBW_NOOBJECT},
        {"DrawBegin", DrawBegin(e), HBW_NOOBJECT},
        {"DrawEnd", DrawEnd(e), HBW_NOOBJECT},
        {"DrawLine", DrawLine(e, &ln, 0, 0, 1, 1, 1, 0, 0, nullptr, 0), HBW_NOOBJECT},
        {"SDM_DrawRect", SDM_DrawRect(e, nullptr, &ln, 0, 0, 1, 1, 1, 0, 0, nullptr, 0), HBW_NOOBJECT},
        {"DrawLabel", DrawLabel(e, nullptr, &b, "x", 1, 0, 0, nullptr, 0), HBW_NOOBJECT},
        {"SetLineColors", SetLineColors(e, &ln), HBW_NOOBJECT},
        {"CLIP_Pop", CLIP_Pop(e), HBW_NOOBJECT},
        {"InsertDetNode", InsertDetNode(e, 7, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, &r), HBW_NOOBJECT},
        {"DEGetGlobalFontInfo", DEGetGlobalFontInfo(e, &w2), HBW_NOOBJECT},
        {"GetStringWidth", int16_t(GetStringWidth(e, "x", 0)), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(GetGraphFontMaster(g), nullptr);
    EXPECT_EQ(GetGraphDetListSlot(g, 1), nullptr);
    EXPECT_EQ(CLIP_CreateRect(e, &r), nullptr);
    EXPECT_EQ(Get1LabelDimensions(e, "x", nullptr, &w1, &w2), nullptr);
    InitLook(g, 1);
    AddUpdate(g);
    SetVisibilityMode(e, 2, 2, 1);
    Update_AddRect2List(g, 1, 0, 0, &r.left);
    // An error reported on a freed record still reaches the host, and writes nothing.
    static int reports = 0;
    SetErrorCallBack([](void *, int16_t, int16_t, int32_t, const char *, int32_t) -> int32_t {
        ++reports;
        return 0;
    });
    xReportError(g, 2309, 1, 0, "x.c", 1);
    xReportError(e, 2309, 1, 0, "x.c", 1);
    SetErrorCallBack(nullptr);
    EXPECT_EQ(reports, 2);
    static Graph *printed = nullptr;
    HBWDrawGraphProc before = SetPrintDrawProc([](DrawEnvironment *, Graph *pg, int16_t, int16_t, int16_t) -> int16_t {
        printed = pg;
        return 0;
    });
    EXPECT_EQ(PrintGraph(nullptr, g, 1, 1, 0), HBW_NOOBJECT);
    SetPrintDrawProc(before);
    EXPECT_EQ(printed, nullptr);
}

TEST(BadCalls, AnEnvironmentLetsGoOfTheGraphItDraws) {
    Port p(PORT_WINDOW);
    Graph *g = AllocGraphPtr();
    FontNameInfo face{};
    std::strcpy(face.faceName, "Liberation Sans");
    AddFontToFontMaster(GetGraphFontMaster(g), &face);
    DESetDetList(p.e, GetGraphDetListSlot(g, 1));
    DESetFontMaster(p.e, GetGraphFontMaster(g));
    LineInst ln{};
    ln.color = black();
    FontInst f{};
    f.color = black();
    f.size = -14;
    Box box = {-15000, 15000, 15000, 0};
    ASSERT_EQ(DrawBegin(p.e), 0);
    ASSERT_EQ(DrawLine(p.e, &ln, -16000, 0, 16000, 0, 1, 0, 0, nullptr, 0), 0);
    DetListHandle list = *GetGraphDetListSlot(g, 1);
    ASSERT_NE(MatchDetNode(list, 1, -3, -3, 0), nullptr);
    FreeGraphPtr(g);  // while the environment still draws into its list with its fonts
    // Nodes have no list to go to now; text is measured and drawn without the Graph's faces.
    EXPECT_EQ(DrawLine(p.e, &ln, -16000, 100, 16000, 100, 2, 0, 0, nullptr, 0), HBW_NOOBJECT);
    EXPECT_EQ(DrawLine(p.e, &ln, -16000, 200, 16000, 200, 9999, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(SDM_DrawLabel(p.e, &f, &box, "Text", 9999, 0, 0, nullptr, 0), 0);
    int16_t w = 0, h = 0;
    EXPECT_NE(Get1LabelDimensions(p.e, "Text", &f, &w, &h), nullptr);
    EXPECT_EQ(MatchDetNode(list, 1, -3, -3, 0), nullptr);  // the list went with the Graph
    DrawEnd(p.e);
    EXPECT_GT(p.ink(), 0);
    // The environment takes a new Graph's list and faces as before.
    DESetDetList(p.e, GetGraphDetListSlot(p.g, 1));
    DESetFontMaster(p.e, GetGraphFontMaster(p.g));
    ASSERT_EQ(DrawBegin(p.e), 0);
    EXPECT_EQ(DrawLine(p.e, &ln, -16000, 0, 16000, 0, 3, 0, 0, nullptr, 0), 0);
    DrawEnd(p.e);
    EXPECT_NE(MatchDetNode(p.list(), 3, -3, -3, 0), nullptr);
}

TEST(BadCalls, AnEnvironmentFreedInsideAPassReleasesItsClipAndObjects) {
    // The second time the port becomes a printer's during the pass, so its clip entries cannot be
    // popped through the port and are only released.
    for (bool switched : {false, true}) {
        gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
        gdi::HBITMAP bmp = gdi::CreateBitmap(W, H, 1, 32, nullptr);
        gdi::SelectObject(dc, bmp);
        gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
        Blocks before = Blocks::now();
        DrawEnvironment *e = AllocDrawEnvPtr(dc, PORT_MEMORY);
        Rect left = {0, 0, W / 2, H};
        DESetDestRect(e, &left);
        ASSERT_EQ(DrawBegin(e), 0);
        // A drawer's own pushed clip, a current pen and brush.
        void *rgn = CLIP_CreateRect(e, &left);
        CLIP_Push(e, rgn);
        CLIP_DeleteRgn(rgn);
        AreaInst a{};
        a.color = black();
        LineInst l{};
        l.color = black();
        DrawRect(e, &a, &l, -10000, 10000, 10000, -10000, 9999, 0, 0, nullptr, 0);
        if (switched) DESetPortInfo(e, dc, PORT_PRINTER);
        EXPECT_EQ(FreeDrawEnvPtr(e), 0);
        EXPECT_TRUE(Blocks::now() == before) << (switched ? "switched" : "memory");
        gdi::DeleteDC(dc);
        gdi::DeleteObject(bmp);
    }
}

TEST(BadCalls, InitialisingTheLookAgainReleasesTheOldOne) {
    Graph *g = AllocGraphPtr();
    Blocks before = Blocks::now();
    for (int16_t withData : {0, 1, 1, 0}) {
        InitLook(g, withData);
        EXPECT_TRUE(Blocks::now() == before) << "data look " << withData;
    }
    EXPECT_EQ(GetGraphTypeIndex(g), 18);
    FreeGraphPtr(g);
}

TEST(BadCalls, PrintingReportsFailureAndTakesPathsWithBlanks) {
    // The printer entry holds at most 63 characters: outputs are named relative to the build tree.
    const fs::path out = fs::path(CHARTENGINE_TEST_OUT) / "printing";
    fs::remove_all(out);
    fs::create_directories(out);
    fs::path oldDir = fs::current_path();
    fs::current_path(out);
    Graph *g = AllocGraphPtr();
    static int16_t drawStatus = 0;
    HBWDrawGraphProc before = SetPrintDrawProc([](DrawEnvironment *e, Graph *, int16_t, int16_t, int16_t) -> int16_t {
        AreaInst a{};
        a.color = black();
        DrawRect(e, &a, nullptr, -8000, 8000, 8000, -8000, 1, 0, 0, nullptr, 0);
        return drawStatus;
    });
    static std::vector<std::string> boxes;
    HBWMessageBoxProc oldBox = SetMessageBoxProc([](const char *text, const char *, uint32_t) -> int32_t {
        boxes.push_back(text ? text : "");
        return 1;
    });
    struct Case {
        const char *entry;
        int16_t status, want;
        const char *file;  // the file that must exist afterwards, or null for none
    } cases[] = {
        {"Chart Printer,pdf,my chart.pdf", 0, 1, "my chart.pdf"},
        {"Chart Printer, pdf , two  blanks here.pdf  ", 0, 1, "two  blanks here.pdf"},
        {"Chart Printer,pdf,no such folder/chart.pdf", 0, 0, nullptr},
        {"Chart Printer,pdf,stopped.pdf", HBW_ESCAPE, 0, nullptr},
        {"Chart Printer,pdf,a name far too long for the printer entry of sixty-three.pdf", 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        SetCurrPrinter(c.entry);
        drawStatus = c.status;
        boxes.clear();
        EXPECT_EQ(PrintGraph(nullptr, g, 1, 1, 0), c.want) << c.entry;
        if (c.file) {
            EXPECT_TRUE(fs::exists(c.file)) << c.entry;
        }
        if (!c.want && c.status == 0) {
            EXPECT_FALSE(boxes.empty()) << c.entry;  // a write that failed is reported to the host
        }
    }
    // The host's print dialog: opened with its title, asked while the page goes out, closed once. A
    // user who stops the print from it gets no file, no error box and the answer 0.
    static std::vector<std::string> dialog;
    static bool userStops;
    HBWPrintDialogProc oldDialog = SetPrintDialogProc([](int16_t message, void *owner, const char *title) -> int32_t {
        dialog.push_back(std::to_string(message) + (owner == &dialog ? "" : "?") + title);
        return message == HBW_PRINTDLG_POLL && userStops;
    });
    drawStatus = 0;
    for (bool stop : {false, true}) {
        userStops = stop;
        dialog.clear();
        boxes.clear();
        SetCurrPrinter(stop ? "Chart Printer,pdf,stopped by the user.pdf" : "Chart Printer,pdf,with dialog.pdf");
        EXPECT_EQ(PrintGraph(&dialog, g, 1, 1, 0), stop ? 0 : 1);
        EXPECT_EQ(dialog, (std::vector<std::string>{"1Base2", "2Base2", "3Base2"})) << stop;
        EXPECT_TRUE(boxes.empty()) << stop;
    }
    EXPECT_TRUE(fs::exists("with dialog.pdf"));
    EXPECT_EQ(SetPrintDialogProc(oldDialog) != nullptr, true);
    // Only the files asked for were written: no file named after a path's first word, no
    // unfinished copy.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"my chart.pdf", "two  blanks here.pdf", "with dialog.pdf"}));
    SetMessageBoxProc(oldBox);
    SetPrintDrawProc(before);
    SetCurrPrinter("");
    FreeGraphPtr(g);
    fs::current_path(oldDir);
}

TEST(BadCalls, FreedAndForeignSelectionListsAnswerSeven) {
    Graph *g = AllocGraphPtr();
    SelList *freed = Select_AllocList();
    ASSERT_NE(freed, nullptr);
    EXPECT_EQ(Select_FreeList(freed), 1);
    SelList own{};  // a host's own record, never the engine's
    int16_t value[3] = {1, 2, 3};
    DetNodeRef ref = {1, nullptr, 0};
    Rect r;
    for (SelList *l : {freed, &own}) {
        struct Case {
            const char *what;
            int32_t got, want;
        } cases[] = {
            {"SetGraphAttrSL", SetGraphAttrSL(g, l, 464, value), HBW_NOOBJECT},
            {"GetGraphAttrSL", GetGraphAttrSL(g, l, 464, value), HBW_NOOBJECT},
            {"ExecGraphFuncSL", ExecGraphFuncSL(0, g, l, 1, 0), HBW_NOOBJECT},
            {"SetAttrAna", SetAttrAna(g, l, 385, value), HBW_NOOBJECT},
            {"Bring2Front", Bring2Front(g, l), HBW_NOOBJECT},
            {"Remove", Remove(g, l, 0), HBW_NOOBJECT},
            {"Select_FreeList", Select_FreeList(l), HBW_NOOBJECT},
            {"Select_ClearList", Select_ClearList(l), HBW_NOOBJECT},
            {"Select_RemoveItem", Select_RemoveItem(l, nullptr), HBW_NOOBJECT},
            {"Select_GetListBounds", Select_GetListBounds(l, &r), HBW_NOOBJECT},
            {"Select_CalcHandlesList", Select_CalcHandlesList(nullptr, l), HBW_NOOBJECT},
            {"AlignSelList_Top", AlignSelList_Top(nullptr, g, l, 0), HBW_NOOBJECT},
            {"UnpackAnodesFromBytes", UnpackAnodesFromBytes(nullptr, g, l, "x", 1, 0), HBW_NOOBJECT},
            {"Select_GetListInfo", Select_GetListInfo(l, 0), 0},
            {"Select_RebuildList", Select_RebuildList(g, l), 0},
        };
        for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what << (l == freed ? " (freed)" : " (foreign)");
        EXPECT_EQ(Select_GetFirstItem(l, nullptr), nullptr);
        EXPECT_EQ(Select_DuplicateList(l), nullptr);
        EXPECT_EQ(Select_AddItem(g, l, &ref), nullptr);
        EXPECT_EQ(PackSelectedAnodes(g, l, 0), nullptr);
    }
    // No list at all still means the Graph itself.
    int16_t red[3] = {255, 0, 0}, got[3] = {};
    EXPECT_EQ(SetGraphAttrSL(g, nullptr, 464, red), 1);
    EXPECT_EQ(GetGraphAttrSL(g, nullptr, 464, got), 1);
    FreeGraphPtr(g);
}

TEST(BadCalls, BlocksThatAreNotTheEnginesOrTooSmallAreRefused) {
    Graph *g = AllocGraphPtr();
    // A preview of 300 x 300 from a block of 16 bytes, from the host's own memory, and from a place
    // inside a block: refused, the preview unchanged. From a block of the size: kept.
    auto *small = static_cast<uint8_t *>(_AllocPtrClear(16, __FILE__, __LINE__));
    std::vector<uint8_t> own(300 * 300, 7);
    auto *whole = static_cast<uint8_t *>(_AllocPtr(300 * 300 + 8, __FILE__, __LINE__));
    std::memset(whole, 3, 300 * 300 + 8);
    for (const uint8_t *pixels : {static_cast<const uint8_t *>(small), static_cast<const uint8_t *>(own.data()),
                                  static_cast<const uint8_t *>(whole + 8)})
        EXPECT_EQ(SetGraphThumbnail(g, 300, 300, nullptr, pixels), HBW_BADARG);
    int16_t w = -1, h = -1;
    const uint8_t *kept = nullptr;
    GetGraphThumbnail(g, &w, &h, nullptr, &kept);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(kept, nullptr);
    ASSERT_EQ(SetGraphThumbnail(g, 300, 300, nullptr, whole), 0);
    GetGraphThumbnail(g, &w, &h, nullptr, &kept);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(kept[300 * 300 - 1], 3);
    EXPECT_EQ(SetGraphThumbnail(g, 0, 0, nullptr, nullptr), 0);  // no preview at all needs no block

    // A pack of annotations from the host's memory: nothing is read before or past it.
    ASSERT_NE(NewLineAnode(g, 0, 0, 100, 100), nullptr);
    SelList *l = Select_AllocList();
    ASSERT_NE(SelectAnode_AddItem(g, l, 1), nullptr);
    void *pack = PackSelectedAnodes(g, l, 0);
    ASSERT_NE(pack, nullptr);
    std::vector<uint8_t> copy(static_cast<uint8_t *>(pack), static_cast<uint8_t *>(pack) + SizeOfPtr(pack));
    EXPECT_EQ(UnpackAndSelectAnodes(nullptr, g, l, copy.data(), 0), 0);
    EXPECT_EQ(UnpackAndSelectAnodes(nullptr, g, l, static_cast<uint8_t *>(pack) + 8, 0), 0);
    EXPECT_EQ(Select_GetListInfo(l, 0), 1);
    EXPECT_EQ(UnpackAndSelectAnodes(nullptr, g, l, pack, 0), 1);  // the engine's own block
    EXPECT_EQ(Select_GetListInfo(l, 0), 1);
    EXPECT_EQ(UnpackAnodesFromBytes(nullptr, g, nullptr, copy.data(), uint32_t(copy.size()), 0), 0);

    // The block calls themselves: sizes, copies and frees of memory that is not a live block.
    _FreePtr(small, __FILE__, __LINE__);
    Blocks before = Blocks::now();
    void *gone = small;
    MEMHDL foreign = own.data();
    EXPECT_EQ(SizeOfPtr(gone), 0u);
    EXPECT_EQ(SizeOfHandle(foreign), 0u);
    EXPECT_EQ(ClonePtr(&gone), 0);
    EXPECT_EQ(CloneHandle(&foreign), 0);
    EXPECT_EQ(ReAllocHandle(&foreign, 10), nullptr);
    void *elems = nullptr;
    EXPECT_EQ(SetvarHdlSize(&foreign, &elems, 2, 3), HBW_BADARG);
    _FreePtr(gone, __FILE__, __LINE__);
    _FreeHandle(foreign, __FILE__, __LINE__);
    EXPECT_TRUE(Blocks::now() == before);
    EXPECT_EQ(foreign, static_cast<MEMHDL>(own.data()));

    _FreePtr(pack, __FILE__, __LINE__);
    _FreePtr(whole, __FILE__, __LINE__);
    Select_FreeList(l);
    FreeGraphPtr(g);
}

TEST(BadCalls, AFailedAssertionReportsAndTheProcessGoesOn) {
    static std::vector<int> classes;
    classes.clear();
    SetErrorCallBack([](void *, int16_t errClass, int16_t, int32_t, const char *, int32_t) -> int32_t {
        classes.push_back(errClass);
        return 0;
    });
    Graph *g = AllocGraphPtr();
    Anode *n = NewLineAnode(g, 0, 0, 10, 10);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(GetAnodeType(n), ANODE_LINE);
    FreeAnode(g, n);
    EXPECT_EQ(GetAnodeType(n), -1);  // freed: answered, and the host hears of it
    EXPECT_EQ(GetObjectMobilityAna(nullptr, 5), 0);
    EXPECT_EQ(_assert(0, "a host's own check", "host.c", 12), 0);
    EXPECT_EQ(_assert(7, "holds", "host.c", 13), 7);
    SetErrorCallBack(nullptr);
    EXPECT_EQ(classes, (std::vector<int>{HBW_BADARG, HBW_BADARG, HBW_BADARG}));
    FreeGraphPtr(g);
}

// Effects a Graph's attributes make go with the Graph: the effect record of code 467 and the whole
// record of code 468, set on the Graph's own looks (no node) and on a series' riser colour.
TEST(BadCalls, EffectsMadeByAttributesAreFreedWithTheGraph) {
    FreeGraphPtr(AllocGraphPtr());  // whatever the first Graph of the process sets up stays
    Blocks before = Blocks::now();
    Graph *g = AllocGraphPtr();
    std::vector<uint8_t> whole(1012, 0);
    int16_t header[3] = {0, 1, 3};
    std::memcpy(whole.data(), header, sizeof header);
    uint8_t shortForm[144] = {};
    int16_t wash = 3;
    std::memcpy(shortForm, &wash, 2);
    for (int16_t object : {-1, 1, 286}) {
        EXPECT_GE(SetGraphAttr(g, 1, object, 0, 0, 467, shortForm), 0) << object;
        EXPECT_GE(SetGraphAttr(g, 1, object, 0, 0, 468, whole.data()), 0) << object;
    }
    EXPECT_EQ(FreeGraphPtr(g), 0);
    EXPECT_TRUE(Blocks::now() == before);
}
