// Selection lists on a drawn bar chart: picking by point and by rectangle, handles and their hit
// test, the XOR feedback, list queries, related items, duplicates and rebuilding after a redraw;
// then the layout commands on the movable chart objects with the update list they leave.
#include "chartengine/hbw2d.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwselect.h"

#include "edit_fixture.h"
#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {
using hbwtest::operator==;

struct SelChart : hbwtest::EditChart {
    SelList *l = nullptr;
    void SetUp() override {
        EditChart::SetUp();
        l = Select_AllocList();
    }
    void TearDown() override {
        Select_FreeList(l);
        EditChart::TearDown();
    }
    int16_t count() { return Select_GetListInfo(l, 0); }
};

// The title (5), the legend (6) and the frame (2) move; the bars (object 286) do not.
TEST_F(SelChart, PickingByPointReplacesOrTogglesTheSelection) {
    DetNodeRef title = ref(5), legend = ref(6);
    SelectItem *t = SelectDetNode(g, e, l, &title, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, 2);
    EXPECT_EQ(t->handleCount, 8);
    EXPECT_TRUE(t->prevBounds == t->bounds);
    ASSERT_NE(SelectDetNode(g, e, l, &legend, 1), nullptr);
    EXPECT_EQ(count(), 2);
    // The selected title picked again with the extend flag leaves the list.
    EXPECT_EQ(SelectDetNode(g, e, l, &title, 1), nullptr);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(l->first->object, 6);
    // Without the flag the pick replaces the list, even when the node is already in it.
    ASSERT_NE(SelectDetNode(g, e, l, &legend, 0), nullptr);
    EXPECT_EQ(count(), 1);
    // A reference to no node changes nothing.
    DetNodeRef none{};
    EXPECT_EQ(SelectDetNode(g, e, l, &none, 1), nullptr);
    EXPECT_EQ(count(), 1);
    // A bar is a plain item: no geometry, no handles.
    DetNodeRef bar = ref(286, 0, 0);
    SelectItem *b = SelectDetNode(g, nullptr, l, &bar, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, 0);
    EXPECT_EQ(b->handleCount, 0);
    EXPECT_EQ(Select_GetListInfo(l, 2), 1);
    EXPECT_EQ(Select_GetListInfo(l, 3), 1);
    EXPECT_EQ(Select_GetListInfo(l, 5), 1);
    EXPECT_EQ(Select_GetListInfo(l, 12), -1);
    EXPECT_EQ(Select_IsObjectSelected(l, 286), 1);
    EXPECT_EQ(Select_IsObjectSelected(l, 5), 0);
    EXPECT_EQ(Select_GetSelectedSeriesID(l), -1);  // the legend, first, has series -3
    EXPECT_EQ(IsMarkerSelected(l), 1);
    SelectItem probe = *b;  // an equal item names the one to remove
    EXPECT_EQ(Select_RemoveItem(l, &probe), 0);
    EXPECT_EQ(Select_RemoveItem(l, &probe), 1794);  // gone already: nothing matches
    EXPECT_EQ(count(), 1);
}

TEST_F(SelChart, PickingByRectangleTakesTheEnclosedNodes) {
    Rect b0 = nodeBounds(ref(286, 0, 0)), b1 = nodeBounds(ref(286, 1, 0));
    Rect around = {std::min(b0.left, b1.left), std::max(b0.top, b1.top), std::max(b0.right, b1.right),
                   std::min(b0.bottom, b1.bottom)};
    DetNodeRef title = ref(5);
    ASSERT_NE(SelectDetNode(g, nullptr, l, &title, 0), nullptr);
    // Nothing enclosed: the list stays as it was, with or without the flag.
    Rect empty = {-16000, -16000, -15999, -16001};
    for (int16_t extend : {0, 1}) {
        EXPECT_EQ(SelectDetNodesInRect(g, 1, l, &empty, e, extend), 0);
        EXPECT_EQ(count(), 1);
    }
    // The two bars of group 0, and nothing else, replace the title.
    int16_t n = SelectDetNodesInRect(g, 1, l, &around, e, 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(Select_GetListInfo(l, 3), 2);
    EXPECT_EQ(Select_IsObjectSelected(l, 5), 0);
    for (SelectItem *it = l->first; it; it = it->next) {
        EXPECT_GE(it->bounds.left, around.left);
        EXPECT_LE(it->bounds.top, around.top);
    }
    // The same rectangle again with the flag takes both out; a layer without nodes answers -1.
    EXPECT_EQ(SelectDetNodesInRect(g, 1, l, &around, e, 1), 2);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(SelectDetNodesInRect(g, 0, l, &around, e, 0), -1);
    SelectDetNodesInRect(g, 1, l, &around, e, 0);
    Rect bounds;
    ASSERT_EQ(Select_GetListBounds(l, &bounds), 0);
    EXPECT_TRUE(bounds == around);
    SelList *empty_list = Select_AllocList();
    EXPECT_EQ(Select_GetListBounds(empty_list, &bounds), HBW_NOOBJECT);
    Select_FreeList(empty_list);
}

TEST_F(SelChart, HandlesSitOnTheCornersAndEdgesAndAreHitInsideOnly) {
    DetNodeRef frame = ref(2);
    SelectItem *it = Select_AddItem(g, l, &frame);
    ASSERT_NE(it, nullptr);
    ASSERT_EQ(Select_CalcHandlesItem(e, it), 0);
    Rect d = it->bounds;
    vdRect(e, &d);
    struct {
        int16_t index;
        int32_t x, y;
    } centres[] = {{0, d.left, d.top},  {1, d.right, d.top},   {2, d.left, d.bottom}, {3, d.right, d.bottom},
                   {4, (d.left + d.right) / 2, d.top}, {5, d.right, (d.top + d.bottom) / 2},
                   {6, d.left, (d.top + d.bottom) / 2}, {7, (d.left + d.right) / 2, d.bottom}};
    for (auto &c : centres) {
        const Rect &h = it->handles[c.index];
        EXPECT_TRUE(h == (Rect{c.x - 2, c.y - 2, c.x + 2, c.y + 2})) << "handle " << c.index;
        int16_t hit = -1;
        Rect b{};
        EXPECT_EQ(Select_HandleHitTest(l, c.x, c.y, &hit, &b), it) << "handle " << c.index;
        EXPECT_EQ(hit, c.index);
        EXPECT_TRUE(b == it->bounds);
        // The right and bottom edges of a square lie outside it.
        EXPECT_EQ(Select_HandleHitTest(l, h.right, c.y, &hit, nullptr), nullptr) << "handle " << c.index;
        EXPECT_EQ(Select_HandleHitTest(l, c.x, h.bottom, &hit, nullptr), nullptr) << "handle " << c.index;
        EXPECT_EQ(Select_HandleHitTest(l, h.left, h.top, &hit, nullptr), it) << "handle " << c.index;
    }
    EXPECT_EQ(Select_CalcHandlesItem(e, nullptr), HBW_NOOBJECT);
    EXPECT_EQ(Select_CalcHandlesList(e, nullptr), HBW_NOOBJECT);
}

TEST_F(SelChart, FeedbackDrawnTwiceLeavesThePictureAsItWas) {
    DetNodeRef frame = ref(2), bar = ref(286, 1, 2);
    Select_AddItem(g, l, &frame);
    Select_AddItem(g, l, &bar);
    ASSERT_EQ(Select_CalcHandlesList(e, l), 0);
    std::vector<uint32_t> before = pixels();
    ASSERT_EQ(Select_DrawXorList(e, l), 0);
    const fs::path out = fs::path(CHARTENGINE_TEST_OUT) / "selection-feedback.png";
    gdi::SaveBitmapPng(bmp, out.c_str());
    std::vector<uint32_t> shown = pixels();
    // Every handle square is inverted; the bar, which has none, shows its outline.
    const Rect &h = l->first->handles[0];
    uint32_t was = before[size_t(h.top + 1) * 400 + size_t(h.left + 1)];
    EXPECT_NE(shown[size_t(h.top + 1) * 400 + size_t(h.left + 1)], was);
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += before[i] != shown[i];
    EXPECT_GT(changed, 8u * 16u);
    ASSERT_EQ(Select_DrawXorList(e, l), 0);
    EXPECT_EQ(pixels(), before);
    EXPECT_EQ(Select_DrawXorItem(nullptr, l->first), HBW_NOOBJECT);
    EXPECT_EQ(Select_DrawXorList(e, nullptr), HBW_NOOBJECT);
}

TEST_F(SelChart, RelatedItemsFollowTheRelation) {
    // Two series of three groups: a bar has one other bar of its group, two of its series.
    DetNodeRef bar = ref(286, 1, 2);
    struct Case {
        int16_t relation, self, filter, added;
    } cases[] = {
        {0, 0, -1, 5},   // the other five bars
        {1, 0, 286, 2},  // series 1, bars only
        {2, 1, 286, 2},  // itself and the bar of series 0 in group 2
        {9, 0, -1, 0},   // no such relation
    };
    for (const Case &c : cases) {
        Select_ClearList(l);
        EXPECT_EQ(Select_AddRelatedItems(g, l, &bar, c.relation, c.self, c.filter), c.added) << c.relation;
        EXPECT_EQ(count(), c.added) << c.relation;
    }
    DetNodeRef none{};
    EXPECT_EQ(Select_AddRelatedItems(g, l, &none, 0, 0, -1), -1);
}

TEST_F(SelChart, DuplicatesOwnTheirGeometryAndRebuildingDropsVanishedNodes) {
    DetNodeRef legend = ref(6), title = ref(5);
    Select_AddItem(g, l, &legend);
    Select_AddItem(g, l, &title);
    SelList *copy = Select_DuplicateList(l);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->nItemCount, 2);
    EXPECT_EQ(copy->first->owner, copy);
    EXPECT_NE(copy->first->geode, l->first->geode);
    EXPECT_TRUE(Select_IsEqual(copy->first, l->first));
    EXPECT_EQ(Select_SearchList(copy, &title), copy->first->next);
    Select_FreeList(copy);  // frees its own geometry only: the original list still moves its objects
    int32_t box[4];
    GetRectGeodeInfo(l->first->geode, box);

    // With one series left, the redraw records no bar of series 1: rebuilding drops that item and
    // finds the others again in the new lists.
    DetNodeRef bar = ref(286, 1, 0);
    Select_AddItem(g, l, &bar);
    hbwtest::fillCells(g, 1, 3, [](int16_t s, int16_t gr) { return 1 + s + gr; });
    redraw();
    EXPECT_EQ(Select_RebuildList(g, l), 1);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(l->first->object, 6);
    EXPECT_EQ(l->first->kind, 2);
    EXPECT_EQ(l->first->next->object, 5);
    DetNodeRef first;
    GetFirstDetNodeRef(l, &first);
    EXPECT_EQ(first.nodeOffset, ref(6).nodeOffset);
    EXPECT_EQ(Select_ClearList(nullptr), HBW_NOOBJECT);
}

TEST_F(SelChart, OutlinesFollowTheNodeShape) {
    DetNodeRef legend = ref(6);
    SelectItem *it = Select_AddItem(g, l, &legend);
    int32_t n = 0;
    Point *pts = CreateSelItemOutline(e, it, &n);
    ASSERT_NE(pts, nullptr);
    ASSERT_EQ(n, 4);
    Rect d = it->bounds;
    vdRect(e, &d);
    EXPECT_EQ(pts[0].x, d.left);
    EXPECT_EQ(pts[0].y, d.top);
    EXPECT_EQ(pts[2].x, d.right);
    EXPECT_EQ(pts[2].y, d.bottom);
    DestroySelItemOutline(pts);
    DestroySelItemOutline(nullptr);
    SelectItem bare{};
    EXPECT_EQ(CreateSelItemOutline(e, &bare, &n), nullptr);
    EXPECT_EQ(n, 0);
}

// ---- layout commands on the movable objects ----

struct Layout : SelChart {
    SelectItem *title = nullptr, *legend = nullptr;
    void SetUp() override {
        SelChart::SetUp();
        DetNodeRef t = ref(5), lg = ref(6);
        title = Select_AddItem(g, l, &t);
        legend = Select_AddItem(g, l, &lg);
        ASSERT_NE(title, nullptr);
        ASSERT_NE(legend, nullptr);
        Update_ClearList(g);
    }
    Rect geodeRect(SelectItem *it) {
        int32_t b[4];
        GetRectGeodeInfo(it->geode, b);
        return {b[0], b[1], b[2], b[3]};
    }
    std::vector<Rect> updates() {
        std::vector<Rect> out;
        for (UpdateItem *u = Update_GetFirstItem(g); u; u = Update_GetNextItem(u)) {
            Rect r;
            Update_GetInvalRect(u, &r);
            out.push_back(r);
        }
        return out;
    }
};

TEST_F(Layout, AligningTopsUsesTheHighestTopOrTheFirstItems) {
    Rect t0 = geodeRect(title), l0 = geodeRect(legend);
    ASSERT_NE(t0.top, l0.top);
    // Flag set: the first item (the title) is the reference.
    ASSERT_EQ(AlignSelList_Top(e, g, l, 1), 0);
    EXPECT_EQ(geodeRect(legend).top, t0.top);
    EXPECT_EQ(geodeRect(legend).top - geodeRect(legend).bottom, l0.top - l0.bottom);
    EXPECT_TRUE(geodeRect(title) == t0);
    // The legend remembers where it was, and the attribute that keeps its place says where it is.
    EXPECT_TRUE(legend->prevBounds == l0);
    int16_t stored[4];
    ASSERT_EQ(GetGraphAttr(g, 1, 6, -3, -3, 52, stored), 1);
    EXPECT_EQ(stored[1], t0.top);
    // Two update areas per moved item (the title moved by zero still repaints).
    EXPECT_EQ(updates().size(), 4u);

    // Undo puts each item back where it was before its last move.
    Update_ClearList(g);
    ASSERT_EQ(UndoSelListMove(e, g, l), 0);
    EXPECT_TRUE(geodeRect(legend) == l0);
    EXPECT_EQ(updates().size(), 4u);

    // Flag clear: the highest top of all.
    ASSERT_EQ(AlignSelList_Left(e, g, l, 0), 0);
    EXPECT_EQ(geodeRect(title).left, std::min(t0.left, l0.left));
    EXPECT_EQ(geodeRect(legend).left, std::min(t0.left, l0.left));
    ASSERT_EQ(AlignSelList_Bottom(e, g, l, 0), 0);
    EXPECT_EQ(geodeRect(title).bottom, std::min(t0.bottom, l0.bottom));
}

TEST_F(Layout, AnItemWhoseTargetLeavesTheRangeStaysAndTheOthersMove) {
    Rect t0 = geodeRect(title), l0 = geodeRect(legend);
    // The title, first, sits against the right end; the legend is narrow, the frame wide.
    Rect edge = {16373, t0.top, 16383, t0.bottom};
    MoveSelectedItem(e, g, title, &edge);
    Rect narrow = {0, l0.top, 6, l0.bottom};
    MoveSelectedItem(e, g, legend, &narrow);
    DetNodeRef f = ref(2);
    SelectItem *frame = Select_AddItem(g, l, &f);
    Rect frame0 = geodeRect(frame);
    // Centred on the title, the legend still fits; the frame would cross 16383 and stays.
    EXPECT_EQ(AlignSelList_Center(e, g, l, 1, 0), HBW_BADARG);
    EXPECT_EQ(geodeRect(legend).left, 16378 - 3);
    EXPECT_EQ(geodeRect(legend).right, 16378 + 3);
    EXPECT_TRUE(geodeRect(frame) == frame0);
}

TEST_F(Layout, MovingTheFrameRepaintsTheWholePage) {
    SelList *one = Select_AllocList();
    DetNodeRef f = ref(2);
    SelectItem *frame = Select_AddItem(g, one, &f);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->kind, 2);
    Rect old = geodeRect(frame);
    Rect moved = {old.left + 500, old.top, old.right + 500, old.bottom};
    MoveSelectedItem(e, g, frame, &moved);
    std::vector<Rect> u = updates();
    ASSERT_EQ(u.size(), 2u);
    // The old area grows by the line width and three pixels on each side.
    EXPECT_LT(u[0].left, old.left);
    EXPECT_GT(u[0].right, old.right);
    EXPECT_GT(u[0].top, old.top);
    EXPECT_LT(u[0].bottom, old.bottom);
    EXPECT_TRUE(u[1] == (Rect{-16383, 16383, 16383, -16383}));
    EXPECT_EQ(Update_ClearList(g), 0);
    EXPECT_EQ(Update_GetFirstItem(g), nullptr);
    Select_FreeList(one);
}

TEST_F(Layout, SizeCentreAndJoinCommands) {
    Rect t0 = geodeRect(title), l0 = geodeRect(legend);
    auto w = [](const Rect &r) { return std::abs(r.right - r.left); };
    auto h = [](const Rect &r) { return std::abs(r.top - r.bottom); };
    auto cx = [](const Rect &r) { return int16_t((r.left + r.right) / 2); };

    ASSERT_EQ(MakeSameSize(e, g, l, 1, 1), 0);
    EXPECT_TRUE(geodeRect(title) == t0);  // the first item is the reference and stays
    EXPECT_EQ(w(geodeRect(legend)), w(t0));
    EXPECT_EQ(h(geodeRect(legend)), h(t0));
    EXPECT_LE(std::abs(cx(geodeRect(legend)) - cx(l0)), 1);

    ASSERT_EQ(AlignSelList_Center(e, g, l, 1, 0), 0);
    EXPECT_EQ(cx(geodeRect(legend)), cx(t0));

    ASSERT_EQ(CenterOnPage(e, g, l, 1, 1), 0);
    Rect page;
    DEGetVirtRect(e, &page);
    EXPECT_LE(std::abs(cx(geodeRect(title)) - int16_t((page.left + page.right) / 2)), 1);

    // Join to first: the legend, now centred on the title, goes under or over it with the title's width.
    ASSERT_EQ(JoinToFirst(e, g, l), 0);
    Rect lt = geodeRect(legend), tt = geodeRect(title);
    EXPECT_TRUE(lt.top == tt.bottom || lt.bottom == tt.top);
    EXPECT_EQ(lt.left, tt.left);
    EXPECT_EQ(lt.right, tt.right);
    ASSERT_EQ(JoinVert(e, g, l, 0), 0);
    EXPECT_TRUE(geodeRect(legend).top == tt.bottom || geodeRect(legend).bottom == tt.top);
    // Beside the centred title, half the page wide, there is no room on either side: it stays.
    Rect joined = geodeRect(legend);
    EXPECT_EQ(AlignInsideEdges(e, g, l, 1, 0), HBW_BADARG);
    EXPECT_TRUE(geodeRect(legend) == joined);
    // Shrunk to a tenth, the legend goes against the closer side.
    Rect small = {joined.left, joined.top, joined.left + w(tt) / 10, joined.bottom};
    MoveSelectedItem(e, g, legend, &small);
    ASSERT_EQ(AlignInsideEdges(e, g, l, 1, 0), 0);
    EXPECT_EQ(geodeRect(legend).right, tt.left);
}

TEST(UndoStatus, TheWordIsTheHostsAndTheEngineKeepsNoUndoList) {
    ASSERT_EQ(InitHBWLIB(), 0);
    Graph *g = AllocGraphPtr();
    EXPECT_EQ(GetUndoStatus(g), 0);
    EXPECT_EQ(SetUndoStatus(g, 3), 3);
    EXPECT_EQ(GetUndoStatus(g), 3);
    EXPECT_EQ(IsUndoListEmpty(g), 1);
    EXPECT_EQ(PerformUndo(), 1);
    EXPECT_EQ(SetUndoMode(2), 2);
    FreeGraphPtr(g);
    FiniHBWLIB();

    // Prepending links the element to the old head.
    struct Node {
        Node *next;
    } a{nullptr}, b{nullptr};
    void *head = nullptr;
    PrependToLL(&a, &head);
    PrependToLL(&b, &head);
    PrependToLL(nullptr, &head);
    EXPECT_EQ(head, &b);
    EXPECT_EQ(b.next, &a);
    EXPECT_EQ(a.next, nullptr);

    // Scaling maps both corners from one rectangle to the other; a flat source grows by one unit.
    struct Case {
        Rect from, to, in, out;
    } cases[] = {
        {{0, 100, 100, 0}, {0, 200, 200, 0}, {10, 50, 30, 20}, {20, 100, 60, 40}},
        {{0, 100, 100, 0}, {1000, 1100, 1050, 1000}, {50, 100, 100, 50}, {1025, 1100, 1050, 1050}},
        {{0, 0, 100, 0}, {0, 10, 100, 0}, {0, 0, 100, 0}, {0, 10, 100, 10}},
    };
    for (auto &c : cases) {
        Rect r = c.in;
        ScaleRect(&c.from, &c.to, &r);
        EXPECT_TRUE(r == c.out) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}
}  // namespace
