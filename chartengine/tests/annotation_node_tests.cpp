// Annotation nodes of a Graph: making each kind, the z-ordered list and its positions, numbering
// with reuse, freeing with the Graph, and the text of the text kinds.
#include "chartengine/hbwanno.h"
#include "chartengine/hbwcore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Nodes : ::testing::Test {
    Graph *g = AllocGraphPtr();
    ~Nodes() override { FreeGraphPtr(g); }

    // Numbers of the list from the back end to the front end.
    std::vector<int16_t> order() const {
        std::vector<int16_t> v;
        for (Anode *n = NextAnnotation(g, nullptr); n; n = NextAnnotation(g, n)) v.push_back(n->number);
        return v;
    }
    Anode *text(const char *s, Rect r = {0, 2000, 4000, 0}) {
        MEMHDL h = nullptr;
        Ptr2Handle(s, &h, MEMSIZE(std::strlen(s) + 1));
        Anode *n = NewTextAnode(g, &r, h);
        _FreeHandle(h, __FILE__, __LINE__);
        return n;
    }
};

TEST_F(Nodes, ListKeepsZOrderAndPositions) {
    Rect r = {0, 100, 100, 0};
    Anode *a = NewEllipseAnode(g, &r);
    Anode *b = NewRectAnode(g, &r, 0);
    Anode *c = NewRectAnode(g, &r, 1300);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(order(), (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(b->type, ANODE_RECT);
    EXPECT_EQ(c->type, ANODE_ROUNDRECT);
    EXPECT_EQ(c->radius, 1300);

    EXPECT_EQ(AnodeToMessageNum(c), 3);
    EXPECT_EQ(MessageNumToAnode(g, 3), c);
    EXPECT_EQ(MessageNumToAnode(g, 4), nullptr);
    EXPECT_EQ(MessageNumToAnode(g, 0), nullptr);
    EXPECT_EQ(AnodeToMessageNum(nullptr), 0);

    // Unlinking and linking at either end.
    EXPECT_EQ(UnlinkAnode(g, a), a);
    EXPECT_EQ(a->back, nullptr);
    EXPECT_EQ(a->front, nullptr);
    EXPECT_EQ(order(), (std::vector<int16_t>{2, 3}));
    InsertAnode(g, a);
    EXPECT_EQ(order(), (std::vector<int16_t>{2, 3, 1}));
    UnlinkAnode(g, a);
    InsertAnodeAtBack(g, a);
    EXPECT_EQ(order(), (std::vector<int16_t>{1, 2, 3}));
    UnlinkAnode(g, b);
    EXPECT_EQ(order(), (std::vector<int16_t>{1, 3}));
    EXPECT_EQ(a->front, c);
    EXPECT_EQ(c->back, a);
    InsertAnode(g, b);

    // A node of another Graph is not unlinked from this one.
    Graph *other = AllocGraphPtr();
    EXPECT_EQ(UnlinkAnode(other, a), nullptr);
    EXPECT_EQ(NextAnnotation(other, a), nullptr);
    FreeGraphPtr(other);
    EXPECT_EQ(order(), (std::vector<int16_t>{1, 3, 2}));
}

TEST_F(Nodes, NumbersAreTheSmallestFreeAndReused) {
    EXPECT_EQ(NextFreeAnodeNumber(g), 1);
    Anode *a = NewLineAnode(g, 0, 0, 10, 10);
    Anode *b = NewLineAnode(g, 0, 0, 10, 10);
    Anode *c = NewLineAnode(g, 0, 0, 10, 10);
    ASSERT_TRUE(a && b && c);
    FreeAnode(g, b);
    EXPECT_EQ(order(), (std::vector<int16_t>{1, 3}));
    // Freeing a node twice changes nothing. (Before the next node is made: that one may take the
    // freed node's place in memory, and then it is the node the pointer names.)
    FreeAnode(g, b);
    EXPECT_EQ(order(), (std::vector<int16_t>{1, 3}));
    Anode *d = NewLineAnode(g, 0, 0, 10, 10);
    EXPECT_EQ(d->number, 2);
    EXPECT_EQ(NextFreeAnodeNumber(g), 4);
    EXPECT_EQ(order(), (std::vector<int16_t>{1, 3, 2}));
}

TEST_F(Nodes, CreatorsFillTheirKind) {
    Anode *line = NewLineAnode(g, 100, 200, 300, 50);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->type, ANODE_LINE);
    EXPECT_EQ(line->bounds.left, 100);
    EXPECT_EQ(line->bounds.top, 200);
    EXPECT_EQ(line->bounds.right, 300);
    EXPECT_EQ(line->bounds.bottom, 50);
    EXPECT_EQ(line->info.line.headSize, 30);
    EXPECT_EQ(line->pArea, nullptr);
    ASSERT_NE(line->pLine, nullptr);
    EXPECT_EQ(line->pLine->style, 0);   // the Graph's default line has style 1; copies take 0

    Anode *arrow = NewArrowAnode(g, 0, 0, 1000, 0);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->type, ANODE_BLOCKARROW);
    EXPECT_EQ(arrow->info.arrow.headLength, 500.0);
    EXPECT_EQ(arrow->info.arrow.shaftHalfWidth, 100);
    // The bounds are the box of the outline's vertices.
    EXPECT_EQ(arrow->bounds.left, 0);
    EXPECT_EQ(arrow->bounds.top, 500);
    EXPECT_EQ(arrow->bounds.right, 1000);
    EXPECT_EQ(arrow->bounds.bottom, -500);

    PolyHandle p = AllocPolyHandle(4);
    AddPolyPoint(&p, 10, 20, 1);
    AddPolyPoint(&p, 50, -30, 0);
    AddPolyPoint(&p, -5, 0, 0);
    Anode *poly = NewPolygonAnode(g, p);
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->info.points.closed, 1);
    EXPECT_EQ(poly->bounds.left, -5);
    EXPECT_EQ(poly->bounds.top, 20);
    EXPECT_EQ(poly->bounds.right, 50);
    EXPECT_EQ(poly->bounds.bottom, -30);
    Anode *free = NewFreehandAnode(g, AllocPolyHandle(4));
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->pArea, nullptr);
    EXPECT_EQ(free->info.points.closed, 0);

    AnodeShape shape{{0, 100, 100, 0}, {100, 50}, {50, 100}, {}};
    Anode *wedge = NewSliceAnode(g, &shape);
    ASSERT_NE(wedge, nullptr);
    EXPECT_EQ(wedge->bounds.top, 100);
    EXPECT_EQ(NewSliceAnode(g, nullptr), nullptr);

    Anode *t = text("hello");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, ANODE_TEXT);
    EXPECT_EQ(t->info.text.marginLeft, 60);
    EXPECT_EQ(t->info.text.bodyWidth, 65);
    EXPECT_EQ(t->info.text.tailWidth, 50);
    EXPECT_EQ(t->info.text.bullet, 24);
    EXPECT_EQ(t->info.text.marker, 1);
    EXPECT_EQ(t->info.text.frameGap, 150);
    EXPECT_TRUE(t->pFont && t->info.text.area2 && t->info.text.line2);
    EXPECT_EQ(order().size(), 6u);
}

TEST_F(Nodes, FreeingTheGraphReleasesEveryNode) {
    int32_t handles0, ptrs0, handles1, ptrs1;
    FreeGraphPtr(g);
    GetLiveBlockCounts(&handles0, &ptrs0);
    g = AllocGraphPtr();
    Rect r = {0, 100, 100, 0};
    NewEllipseAnode(g, &r);
    text("abc");
    PolyHandle p = AllocPolyHandle(4);
    AddPolyPoint(&p, 1, 2, 1);
    NewPolylineAnode(g, p);
    NewArrowAnode(g, 0, 0, 10, 10);
    FreeGraphPtr(g);
    GetLiveBlockCounts(&handles1, &ptrs1);
    EXPECT_EQ(handles1, handles0);
    EXPECT_EQ(ptrs1, ptrs0);
    g = AllocGraphPtr();
}

TEST_F(Nodes, TextOfTextNodes) {
    Anode *t = text("Sales up");
    Anode *line = NewLineAnode(g, 0, 0, 1, 1);
    int16_t size = 0;
    EXPECT_EQ(GetAnnotationText(g, t->number, nullptr, &size), 0);
    EXPECT_EQ(size, 9);
    char buf[32];
    size = sizeof buf;
    EXPECT_EQ(GetAnnotationText(g, t->number, buf, &size), 0);
    EXPECT_STREQ(buf, "Sales up");
    // A short buffer gets the start of the text, still terminated.
    size = 4;
    std::memset(buf, 'x', sizeof buf);
    GetAnnotationText(g, t->number, buf, &size);
    EXPECT_STREQ(buf, "Sal");
    // A number without a node, or a node without text, answers an empty text.
    size = sizeof buf;
    EXPECT_NE(GetAnnotationText(g, 99, buf, &size), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_NE(GetAnnotationText(g, line->number, buf, &size), 0);

    DrawEnvironment *e = AllocDrawEnvPtr(nullptr, PORT_MEMORY);
    Rect dest = {0, 0, 400, 300};
    DESetDestRect(e, &dest);
    Rect before = t->bounds;
    EXPECT_EQ(SetAnnotationText(g, e, t->number, "Sales down a lot"), 0);
    size = sizeof buf;
    GetAnnotationText(g, t->number, buf, &size);
    EXPECT_STREQ(buf, "Sales down a lot");
    // The paragraph height did not change, nor do the bounds.
    EXPECT_EQ(std::memcmp(&before, &t->bounds, sizeof before), 0);
    EXPECT_NE(SetAnnotationText(g, e, line->number, "x"), 0);
    FreeDrawEnvPtr(e);
}

}  // namespace
