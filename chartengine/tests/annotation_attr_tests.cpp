// The annotation attribute engine: attributes set and read back through selection lists, the
// block-arrow styles, resizes by kind, the create, remove and z-order functions, and the errors.
#include "chartengine/hbwanno.h"
#include "chartengine/hbwcore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct ErrorLog {
    static std::vector<std::pair<int16_t, int16_t>> &seen() {
        static std::vector<std::pair<int16_t, int16_t>> v;
        return v;
    }
    static int32_t proc(void *, int16_t c, int16_t id, int32_t, const char *, int32_t) {
        seen().push_back({c, id});
        return 0;
    }
};

struct Attrs : ::testing::Test {
    Graph *g = AllocGraphPtr();
    SelList *list = Select_AllocList();
    Attrs() {
        ErrorLog::seen().clear();
        SetErrorCallBack(&ErrorLog::proc);
    }
    ~Attrs() override {
        SetErrorCallBack(nullptr);
        Select_FreeList(list);
        FreeGraphPtr(g);
    }
    // An annotation item as the selection tools make it: kind 1, the node as its object handle.
    SelectItem *select(Anode *n) {
        auto *it = static_cast<SelectItem *>(_AllocPtrClear(sizeof(SelectItem), __FILE__, __LINE__));
        it->owner = list;
        it->kind = 1;
        it->object = 1042;
        it->series = n->number;
        it->group = -3;
        it->geode = n;
        SelectItem **tail = &list->first;
        while (*tail) tail = &(*tail)->next;
        *tail = it;
        ++list->nItemCount;
        return it;
    }
    std::vector<int16_t> order() const {
        std::vector<int16_t> v;
        for (Anode *n = NextAnnotation(g, nullptr); n; n = NextAnnotation(g, n)) v.push_back(n->number);
        return v;
    }
    Anode *create(int16_t object, AnodeRequest req = {}) {
        req.object = object;
        if (FunctionAna(g, list, ANA_CREATE, &req) != 0) return nullptr;
        return req.result;
    }
};

TEST_F(Attrs, BlockArrowStyles) {
    Anode *a = NewArrowAnode(g, 0, 0, 3000, 0);
    select(a);
    int16_t style = 1;
    EXPECT_EQ(SetAttrAna(g, list, 357, &style), 1);
    int16_t read = -7;
    EXPECT_EQ(GetAttrAna(g, list, 357, &read), 1);
    EXPECT_EQ(read, 1);
    // Row 13 sets all six fields.
    style = 13;
    SetAttrAna(g, list, 357, &style);
    EXPECT_EQ(a->info.arrow.headLength, 2000.0);
    EXPECT_EQ(a->info.arrow.headHalfWidth, 2150);
    EXPECT_EQ(a->info.arrow.junction, -200);
    EXPECT_EQ(a->info.arrow.shaftHalfWidth, 450);
    EXPECT_EQ(a->info.arrow.tailNotch, 300);
    EXPECT_EQ(a->info.arrow.tailHalfWidth, 700);
    GetAttrAna(g, list, 357, &read);
    EXPECT_EQ(read, 13);
    // A change of one field matches no row: the read leaves the output as it was.
    style = 1;
    SetAttrAna(g, list, 357, &style);
    int16_t junction = -200;
    EXPECT_EQ(SetAttrAna(g, list, 355, &junction), 1);
    read = -7;
    EXPECT_EQ(GetAttrAna(g, list, 357, &read), 1);
    EXPECT_EQ(read, -7);
    double head = 750.5, headRead = 0;
    SetAttrAna(g, list, 354, &head);
    GetAttrAna(g, list, 354, &headRead);
    EXPECT_EQ(headRead, 750.5);
    // An index outside the table is refused.
    style = 17;
    EXPECT_EQ(SetAttrAna(g, list, 357, &style), 0);
}

TEST_F(Attrs, SetAndReadBackByKind) {
    Rect r = {0, 2000, 4000, 0};
    MEMHDL h = nullptr;
    Ptr2Handle("One/Two", &h, 8);
    Anode *t = NewTextAnode(g, &r, h);
    _FreeHandle(h, __FILE__, __LINE__);
    Anode *line = NewLineAnode(g, 0, 0, 100, 100);
    Anode *ell = NewEllipseAnode(g, &r);
    SelectItem *ti = select(t);
    SelectItem *li = select(line);
    SelectItem *ei = select(ell);

    struct Case {
        SelectItem *item;
        int16_t code, value, expect;
    };
    // 16-bit codes set on one item and read back from it.
    const Case cases[] = {
        {li, 353, 3, 3},   {li, 353, 2, 2},   {li, 353, 0, 0},  {ti, 363, 1, 1},  {ti, 369, 40, 40},
        {ti, 370, 90, 90}, {ti, 368, 4, 4},   {ti, 381, 25, 25}, {ti, 384, 200, 200}, {ei, 374, 640, 640},
        {ti, 356, 33, 33},  // one field with 369 on text charts
    };
    for (const Case &c : cases) {
        int16_t v = c.value, out = -99;
        EXPECT_EQ(SetItemAttrAna(g, c.item, c.code, &v), 1) << c.code;
        EXPECT_EQ(GetItemAttrAna(g, c.item, c.code, &out), 1) << c.code;
        EXPECT_EQ(out, c.expect) << c.code;
    }
    int16_t v = 0;
    GetItemAttrAna(g, ti, 369, &v);
    EXPECT_EQ(v, 33);
    // Head value outside 0..3 changes nothing.
    v = 7;
    EXPECT_EQ(SetItemAttrAna(g, li, 353, &v), 1);
    GetItemAttrAna(g, li, 353, &v);
    EXPECT_EQ(v, 0);
    // Plain text keeps a text chart a text chart; a text box becomes plain text.
    EXPECT_EQ(t->type, ANODE_TEXTCHART);
    SetItemAttrAna(g, ti, 366, nullptr);
    EXPECT_EQ(t->type, ANODE_TEXTCHART);
    SetItemAttrAna(g, ti, 364, nullptr);
    SetItemAttrAna(g, ti, 366, nullptr);
    EXPECT_EQ(t->type, ANODE_TEXT);
    // The radius presets set but read nothing.
    EXPECT_EQ(SetItemAttrAna(g, ei, 377, nullptr), 1);
    EXPECT_EQ(ell->radius, 800);
    EXPECT_EQ(GetItemAttrAna(g, ei, 377, &v), 0);
    // Text rectangle of a 3-D box: margins, then the depth on the right and bottom.
    SetItemAttrAna(g, ti, 367, nullptr);
    Rect tr;
    EXPECT_EQ(GetItemAttrAna(g, ti, 380, &tr), 1);
    EXPECT_EQ(tr.left, 25);
    EXPECT_EQ(tr.top, 2000 - 25);
    EXPECT_EQ(tr.right, 4000 - 25 - 200);
    EXPECT_EQ(tr.bottom, 25 + 200);
    // Text of a text box: a private copy; the read gives the node's own handle.
    SetItemAttrAna(g, ti, 364, nullptr);
    MEMHDL fresh = nullptr;
    Ptr2Handle("New", &fresh, 4);
    EXPECT_EQ(SetItemAttrAna(g, ti, 383, fresh), 1);
    _FreeHandle(fresh, __FILE__, __LINE__);
    MEMHDL got = nullptr;
    GetItemAttrAna(g, ti, 383, &got);
    EXPECT_STREQ(static_cast<const char *>(got), "New");

    // A code meaning nothing for a kind is refused and reported, not written into another field.
    EXPECT_TRUE(ErrorLog::seen().empty());
    v = 5;
    EXPECT_EQ(SetItemAttrAna(g, ei, 369, &v), 0);
    EXPECT_EQ(SetItemAttrAna(g, ei, 400, &v), 0);
    ASSERT_EQ(ErrorLog::seen().size(), 2u);
    EXPECT_EQ(ErrorLog::seen()[1], (std::pair<int16_t, int16_t>{1285, 1}));
    EXPECT_EQ(GetItemAttrAna(g, ei, 400, &v), 0);
    // A code outside the annotation range, or no Graph: 1284, 2.
    EXPECT_EQ(SetAttrAna(g, list, 100, &v), 0);
    EXPECT_EQ(GetAttrAna(nullptr, list, 361, &v), 0);
    EXPECT_EQ(ErrorLog::seen().back(), (std::pair<int16_t, int16_t>{1284, 2}));
    // A list without annotation items answers 1 to a set and 0 to a read.
    SelList *empty = Select_AllocList();
    EXPECT_EQ(SetAttrAna(g, empty, 361, &tr), 1);
    EXPECT_EQ(GetAttrAna(g, empty, 361, &tr), 0);
    Select_FreeList(empty);
}

TEST_F(Attrs, ResizeFollowsTheKind) {
    // A line's end points are mapped into the new rectangle, then its bounds recomputed.
    Anode *line = NewLineAnode(g, 0, 1000, 1000, 0);
    Rect to = {2000, 3000, 4000, 2000};
    EXPECT_EQ(SetAnodeAttr(g, line, 361, &to), 1);
    EXPECT_EQ(line->info.line.x1, 2000);
    EXPECT_EQ(line->info.line.y1, 3000);
    EXPECT_EQ(line->info.line.x2, 4000);
    EXPECT_EQ(line->info.line.y2, 2000);
    Rect b;
    GetAnodeAttr(g, line, 361, &b);
    EXPECT_EQ(b.left, 2000);
    EXPECT_EQ(b.top, 3000);

    // A polygon resized into a flat rectangle: the rectangle first widens one unit downwards.
    PolyHandle p = AllocPolyHandle(4);
    AddPolyPoint(&p, 0, 0, 1);
    AddPolyPoint(&p, 100, 100, 0);
    AddPolyPoint(&p, 100, 0, 0);
    Anode *poly = NewPolygonAnode(g, p);
    Rect flat = {0, 500, 200, 500};
    SetAnodeAttr(g, poly, 361, &flat);
    EXPECT_EQ(poly->bounds.left, 0);
    EXPECT_EQ(poly->bounds.right, 200);
    EXPECT_EQ(poly->bounds.top, 500);
    EXPECT_EQ(poly->bounds.bottom, 499);

    // 385 normalises the rectangle of other kinds; on lines it sets the points and leaves the bounds.
    Rect r = {0, 100, 100, 0};
    Anode *ell = NewEllipseAnode(g, &r);
    Rect reversed = {300, 0, 100, 200};
    SetAnodeAttr(g, ell, 385, &reversed);
    EXPECT_EQ(ell->bounds.left, 100);
    EXPECT_EQ(ell->bounds.top, 200);
    EXPECT_EQ(ell->bounds.right, 300);
    EXPECT_EQ(ell->bounds.bottom, 0);
    const int32_t pts[4] = {5, 6, 7, 8};
    SetAnodeAttr(g, line, 385, const_cast<int32_t *>(pts));
    EXPECT_EQ(line->info.line.x1, 5);
    EXPECT_EQ(line->bounds.left, 2000);
    int32_t back[4] = {};
    GetAnodeAttr(g, line, 371, back);
    EXPECT_EQ(std::memcmp(back, pts, sizeof pts), 0);
    SetAnodeAttr(g, line, 371, const_cast<int32_t *>(pts));
    EXPECT_EQ(line->bounds.right, 7);

    // A wedge maps its direction points and takes the rectangle as its ellipse box.
    AnodeShape s{{0, 100, 100, 0}, {100, 50}, {50, 100}, {}};
    Anode *w = NewSliceAnode(g, &s);
    Rect big = {0, 200, 200, 0};
    SetAnodeAttr(g, w, 361, &big);
    EXPECT_EQ(w->info.shape.start.x, 200);
    EXPECT_EQ(w->info.shape.start.y, 100);
    EXPECT_EQ(w->info.shape.bounds.top, 200);
}

TEST_F(Attrs, ZOrderCommands) {
    Rect r = {0, 100, 100, 0};
    std::vector<Anode *> n;
    for (int i = 0; i < 5; ++i) n.push_back(NewEllipseAnode(g, &r));
    ASSERT_EQ(order(), (std::vector<int16_t>{1, 2, 3, 4, 5}));

    select(n[1]);
    EXPECT_EQ(BringForward(g, list), 0);
    EXPECT_EQ(order(), (std::vector<int16_t>{1, 3, 2, 4, 5}));
    EXPECT_EQ(Bring2Front(g, list), 0);
    EXPECT_EQ(order(), (std::vector<int16_t>{1, 3, 4, 5, 2}));
    BringForward(g, list);  // already at the front end
    EXPECT_EQ(order(), (std::vector<int16_t>{1, 3, 4, 5, 2}));
    EXPECT_EQ(Send2Back(g, list), 0);
    EXPECT_EQ(order(), (std::vector<int16_t>{2, 1, 3, 4, 5}));
    SendBackward(g, list);  // already at the back end
    EXPECT_EQ(order(), (std::vector<int16_t>{2, 1, 3, 4, 5}));

    // Two adjacent nodes, the back one first in the list, one step forward: one node at a time,
    // so they end as they were.
    Select_FreeList(list);
    list = Select_AllocList();
    select(n[2]);
    select(n[3]);
    BringForward(g, list);
    EXPECT_EQ(order(), (std::vector<int16_t>{2, 1, 3, 4, 5}));
    SendBackward(g, list);
    EXPECT_EQ(order(), (std::vector<int16_t>{2, 3, 4, 1, 5}));
    Bring2Front(g, list);
    EXPECT_EQ(order(), (std::vector<int16_t>{2, 1, 5, 3, 4}));
    // The ends of the list are right after every move.
    EXPECT_EQ(MessageNumToAnode(g, 5), n[3]);
    EXPECT_EQ(n[3]->front, nullptr);
    EXPECT_EQ(n[1]->back, nullptr);
}

TEST_F(Attrs, CreateAndRemoveThroughFunctions) {
    Rect r = {-1000, 1000, 1000, -1000};
    AnodeRequest req{};
    req.rect = &r;
    Anode *rr = create(OAN_ROUNDRECT, req);
    ASSERT_NE(rr, nullptr);
    EXPECT_EQ(rr->type, ANODE_ROUNDRECT);
    EXPECT_EQ(rr->radius, 1300);
    req.x1 = 0;
    req.y1 = 0;
    req.x2 = 500;
    req.y2 = 500;
    Anode *arrow = create(OAN_BLOCKARROW, req);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->type, ANODE_BLOCKARROW);
    MEMHDL h = nullptr;
    Ptr2Handle("label", &h, 6);
    req.data = h;
    Anode *text = create(OAN_TEXTBOX, req);
    _FreeHandle(h, __FILE__, __LINE__);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->type, ANODE_TEXT);
    // The request's object id comes back as the new number.
    AnodeRequest out{};
    out.rect = &r;
    out.object = OAN_ELLIPSE;
    ASSERT_EQ(FunctionAna(g, list, ANA_CREATE, &out), 0);
    int16_t number;
    std::memcpy(&number, &out.object, sizeof number);
    EXPECT_EQ(number, 4);
    // An id that names no shape creates nothing.
    out.object = 1026;
    EXPECT_EQ(FunctionAna(g, list, ANA_CREATE, &out), HBW_NOMEMORY);
    EXPECT_EQ(ErrorLog::seen().back(), (std::pair<int16_t, int16_t>{1280, 1}));
    EXPECT_EQ(order(), (std::vector<int16_t>{1, 2, 3, 4}));

    // Remove the selected ones; the list keeps its items for the host to clear.
    select(arrow);
    select(text);
    int16_t zero = 0;
    EXPECT_EQ(FunctionAna(g, list, ANA_REMOVE, &zero), 0);
    EXPECT_EQ(order(), (std::vector<int16_t>{1, 4}));
    EXPECT_EQ(list->nItemCount, 2);
    // Removing again, through the stale items, changes nothing.
    EXPECT_EQ(FunctionAna(g, list, ANA_REMOVE, &zero), 0);
    EXPECT_EQ(order(), (std::vector<int16_t>{1, 4}));
    int16_t all = -1;
    EXPECT_EQ(FunctionAna(g, list, ANA_REMOVE, &all), 0);
    EXPECT_TRUE(order().empty());
    EXPECT_EQ(FunctionAna(g, list, ANA_REMOVE, &all), 0);
    EXPECT_EQ(FunctionAna(g, list, 11, nullptr), HBW_BADARG);
    EXPECT_EQ(FunctionAna(nullptr, list, ANA_REMOVE, &all), 0);
    EXPECT_EQ(ErrorLog::seen().back(), (std::pair<int16_t, int16_t>{1284, 2}));
}

TEST_F(Attrs, MobilityAndTextboxLinks) {
    EXPECT_EQ(GetObjectMobilityAna(nullptr, 1030), 361);
    EXPECT_EQ(GetObjectMobilityAna(nullptr, 1279), 361);
    Rect r = {0, 100, 100, 0};
    MEMHDL h = nullptr;
    Ptr2Handle("x", &h, 2);
    Anode *a = NewTextAnode(g, &r, h);
    Anode *b = NewTextAnode(g, &r, h);
    _FreeHandle(h, __FILE__, __LINE__);
    SetAnodeTextboxLink(b, 7);
    EXPECT_EQ(GetAnodeFromTextboxID(g, 7), b);
    EXPECT_EQ(GetAnodeFromTextboxID(g, 50), a);  // the creation value of the tail width
    EXPECT_EQ(GetAnodeFromTextboxID(g, 8), nullptr);

    // A text-chart text box item restacks and removes the annotation linked to it.
    auto *it = static_cast<SelectItem *>(_AllocPtrClear(sizeof(SelectItem), __FILE__, __LINE__));
    it->owner = list;
    it->object = OAN_TCTEXTBOX;
    it->series = 7;
    list->first = it;
    list->nItemCount = 1;
    Send2Back(g, list);
    EXPECT_EQ(order(), (std::vector<int16_t>{2, 1}));
    EXPECT_EQ(FunctionAna(g, reinterpret_cast<SelList *>(it), ANA_REMOVEONE, nullptr), 0);
    EXPECT_EQ(order(), (std::vector<int16_t>{1}));
}

}  // namespace
