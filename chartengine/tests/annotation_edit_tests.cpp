// Editing annotations on a bar chart as a host does: a script of edits (create, select by
// rectangle, align, move, undo, restack, copy to another chart and paste) with the annotation lists
// compared whole and pictures before and after; hit tests at chosen points; the annotation tools;
// and the clipboard pack, sound and damaged.
#include "edit_fixture.h"
#include "picture_folder.h"

#include <filesystem>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {
using hbwtest::operator==;

// The annotations of a Graph from the back to the front, one line each.
std::string listing(Graph *g) {
    std::ostringstream out;
    for (Anode *n = NextAnnotation(g, nullptr); n; n = NextAnnotation(g, n)) {
        const Rect &b = n->bounds;
        out << '#' << n->number << " kind " << n->type << " [" << b.left << ' ' << b.top << ' ' << b.right << ' '
            << b.bottom << ']';
        if (n->type == ANODE_LINE || n->type == ANODE_BLOCKARROW)
            out << " from " << n->info.line.x1 << ',' << n->info.line.y1 << " to " << n->info.line.x2 << ','
                << n->info.line.y2;
        if (n->type == ANODE_POLYGON || n->type == ANODE_POLYLINE || n->type == ANODE_FREEHAND)
            out << " points " << GetPolyPointCount(n->info.points.poly);
        if (n->type >= ANODE_BALLOON && n->info.text.hText &&
            (n->type == 1 || n->type == 9 || n->type == 10 || n->type == 11 || n->type == 15 || n->type == 16))
            out << " \"" << static_cast<const char *>(n->info.text.hText) << '"';
        out << '\n';
    }
    return out.str();
}

MEMHDL text(const char *s) {
    MEMHDL h = _AllocHandle(MEMSIZE(std::strlen(s) + 1), __FILE__, __LINE__);
    std::memcpy(h, s, std::strlen(s) + 1);
    return h;
}

struct Annotated : hbwtest::EditChart {
    SelList *l = nullptr;
    int16_t box = 0, line = 0, label = 0;
    void SetUp() override {
        EditChart::SetUp();
        l = Select_AllocList();
        // A rectangle, a line crossing it and a text box to the right.
        Rect a = {-12000, 12000, -6000, 8000};
        box = CreateAnode(g, OAN_RECT, &a, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        line = CreateAnode(g, OAN_LINE, nullptr, nullptr, nullptr, nullptr, -10000, 9000, 4000, 11000);
        LineInst *pen = ID2AnodeHdl(g, line)->pLine;  // red and wide enough to see
        pen->color.red = int16_t(0xFF00), pen->color.green = 0, pen->color.blue = 0, pen->width = 60;
        Rect c = {6000, 12000, 12000, 9000};
        MEMHDL t = text("Peak");
        label = CreateAnode(g, OAN_TEXTBOX, &c, t, nullptr, nullptr, 0, 0, 0, 0);
        _FreeHandle(t, __FILE__, __LINE__);
        int16_t on = 1;
        SetAnodeAttr(g, ID2AnodeHdl(g, label), 364, &on);  // framed: a text box
        redraw();
    }
    void TearDown() override {
        Select_FreeList(l);
        EditChart::TearDown();
    }
    void save(const char *name) { gdi::SaveBitmapPng(bmp, (fs::path(CHARTENGINE_TEST_OUT) / name).c_str()); }
    // What a click at a virtual point answers: "#n" for an annotation, else "object o s g".
    std::string hit(int32_t x, int32_t y) {
        Point p = {x, y};
        DetNodeRef r;
        if (!FindDetNode(g, &p, &r)) return "nothing";
        if (int16_t n = DetRef2AnodeID(&r); n > 0) return "#" + std::to_string(n);
        int16_t k, o, s, gr;
        GetDetNodeInfo(LockDetNodeRef(&r), &k, &o, &s, &gr, nullptr);
        return "object " + std::to_string(o) + " " + std::to_string(s) + " " + std::to_string(gr);
    }
};

TEST_F(Annotated, AScriptOfEditsOnABarChart) {
    ASSERT_EQ(box, 1);
    ASSERT_EQ(line, 2);
    ASSERT_EQ(label, 3);
    EXPECT_EQ(GetUndoStatus(g), 0);
    save("annotations-before.png");
    EXPECT_EQ(listing(g), "#1 kind 7 [-12000 12000 -6000 8000]\n"
                          "#2 kind 5 [-10000 11000 4000 9000] from -10000,9000 to 4000,11000\n"
                          "#3 kind 10 [6000 12000 12000 9000] \"Peak\"\n");

    // Select by rectangle: the three annotations, the text box once for its box and its text.
    Rect around = {-14000, 14000, 14000, 4000};
    ASSERT_EQ(SelectDetNodesInRect(g, 0, l, &around, e, 0), 3);
    ASSERT_EQ(Select_GetListInfo(l, 1), 3);
    std::vector<int16_t> picked;
    for (SelectItem *it = l->first; it; it = it->next) picked.push_back(it->series);
    EXPECT_EQ(picked, (std::vector<int16_t>{3, 2, 1}));  // the front-most first
    EXPECT_EQ(l->first->object, OAN_TEXTBOX);
    EXPECT_EQ(l->first->next->handleCount, 2);  // the line: its two end points

    // Align the left edges on the leftmost: the line's start and the box's left go to -12000.
    Select_CalcHandlesList(e, l);
    ASSERT_EQ(AlignSelList_Left(e, g, l, 0), 0);
    EXPECT_EQ(listing(g), "#1 kind 7 [-12000 12000 -6000 8000]\n"
                          "#2 kind 5 [-12000 11000 2000 9000] from -12000,9000 to 2000,11000\n"
                          "#3 kind 10 [-12000 12000 -6000 9000] \"Peak\"\n");
    EXPECT_EQ(Update_GetCount(g), 6);  // an old and a new area per item

    // Move the rectangle down by 3000, then undo: every item goes back to where it was before its
    // last move, which for the line and the text box is before the alignment.
    SelectItem *rect = l->first->next->next;
    Rect down = {-12000, 9000, -6000, 5000};
    MoveSelectedItem(e, g, rect, &down);
    EXPECT_TRUE(ID2AnodeHdl(g, box)->bounds == down);
    ASSERT_EQ(UndoSelListMove(e, g, l), 0);
    const std::string original = "#1 kind 7 [-12000 12000 -6000 8000]\n"
                                 "#2 kind 5 [-10000 11000 4000 9000] from -10000,9000 to 4000,11000\n"
                                 "#3 kind 10 [6000 12000 12000 9000] \"Peak\"\n";
    EXPECT_EQ(listing(g), original);

    // Where the line crosses the rectangle the line, in front, answers; brought to the front,
    // the rectangle does.
    redraw();
    EXPECT_EQ(hit(-8000, 9286), "#2");
    SelList *one = Select_AllocList();
    ASSERT_NE(SelectAnode_AddItem(g, one, box), nullptr);
    ASSERT_EQ(Bring2Front(g, one), 0);
    Select_FreeList(one);
    redraw();
    EXPECT_EQ(hit(-8000, 9286), "#1");
    EXPECT_EQ(AnodeID2ZLayer(g, box), 3);
    EXPECT_EQ(ZLayer2AnodeID(g, 1), line);
    save("annotations-after.png");

    // Copy the selection to another chart and paste it there as it lies.
    void *pack = PackSelectedAnodes(g, l, 0);
    ASSERT_NE(pack, nullptr);
    hbwtest::ChartPort other;
    other.open(1);
    other.redraw();
    SelList *pasted = Select_AllocList();
    ASSERT_EQ(UnpackAndSelectAnodes(other.e, other.g, pasted, pack, 0), 1);
    _FreePtr(pack, __FILE__, __LINE__);
    EXPECT_EQ(Select_GetListInfo(pasted, 1), 3);
    // In the other chart they take the numbers 1, 2, 3 in the order of the selection (the text box
    // first), and each lies in front of the one pasted before it.
    EXPECT_EQ(listing(other.g), "#1 kind 10 [6000 12000 12000 9000] \"Peak\"\n"
                                "#2 kind 5 [-10000 11000 4000 9000] from -10000,9000 to 4000,11000\n"
                                "#3 kind 7 [-12000 12000 -6000 8000]\n");
    other.redraw();
    gdi::SaveBitmapPng(other.bmp, (fs::path(CHARTENGINE_TEST_OUT) / "annotations-pasted.png").c_str());
    // The pasted shapes are drawn where the originals are: the same pixels in both charts' box.
    std::vector<uint32_t> mine = pixels(), theirs = other.pixels();
    Rect d = ID2AnodeHdl(g, label)->bounds;
    vdRect(e, &d);
    for (int32_t y = d.top + 2; y < d.bottom - 2; ++y)
        for (int32_t x = d.left + 2; x < d.right - 2; ++x)
            ASSERT_EQ(mine[size_t(y) * 400 + size_t(x)], theirs[size_t(y) * 400 + size_t(x)]) << x << "," << y;
    Select_FreeList(pasted);
    other.close();
    EXPECT_EQ(listing(g), "#2 kind 5 [-10000 11000 4000 9000] from -10000,9000 to 4000,11000\n"
                          "#3 kind 10 [6000 12000 12000 9000] \"Peak\"\n"
                          "#1 kind 7 [-12000 12000 -6000 8000]\n");
}

TEST_F(Annotated, HitTestsAnswerTheAnnotationOrTheChartObject) {
    Rect bar = nodeBounds(ref(286, 1, 0)), legend = nodeBounds(ref(6)), title = nodeBounds(ref(5));
    struct Case {
        const char *where;
        int32_t x, y;
        std::string answer;
    } cases[] = {
        {"inside the rectangle", -11000, 11500, "#1"},
        {"on the line, over the rectangle", -8000, 9286, "#2"},
        {"on the line, clear of everything", 2000, 10714, "#2"},
        {"in the text box's text", 9000, 10500, "#3"},
        {"in the text box's margin", 6050, 11950, "#3"},
        {"a bar", (bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2, "object 286 1 0"},
        {"the legend", (legend.left + legend.right) / 2, (legend.top + legend.bottom) / 2, "object 6 -3 -3"},
        {"the title", (title.left + title.right) / 2, (title.top + title.bottom) / 2, "object 5 -3 -3"},
    };
    for (const Case &c : cases) EXPECT_EQ(hit(c.x, c.y), c.answer) << c.where;
}

TEST_F(Annotated, ToolsMapNumbersLayersAndNodes) {
    EXPECT_EQ(ZLayer2AnodeID(g, 1), box);  // the back-most
    EXPECT_EQ(ZLayer2AnodeID(g, 0), 0);
    EXPECT_EQ(AnodeID2ZLayer(g, label), 3);
    EXPECT_EQ(AnodeID2ZLayer(g, 77), 0);
    EXPECT_EQ(AnodeHdl2ID(ID2AnodeHdl(g, line)), line);
    EXPECT_EQ(ID2AnodeHdl(g, 77), nullptr);
    DetNodeRef r;
    ASSERT_EQ(AnodeID2DetRef(g, line, &r), 0);
    EXPECT_EQ(DetRef2AnodeID(&r), line);
    DetNodeRef bar = ref(286, 0, 0), none{};
    EXPECT_EQ(DetRef2AnodeID(&bar), -1);
    EXPECT_EQ(DetRef2AnodeID(&none), -1);

    // A flat rectangle reads back one unit deep.
    Rect flat = {0, 500, 2000, 500};
    int16_t n = CreateAnode(g, OAN_ELLIPSE, &flat, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    Rect got{};
    GetRectAnodeInfo(g, n, &got);
    EXPECT_TRUE(got == (Rect{0, 500, 2000, 499}));

    // Every annotation of the annotation layer, as items.
    EXPECT_EQ(SelectAnode_All(g, l), 4);  // the text box's two shapes and the other two
    EXPECT_EQ(Select_GetListInfo(l, 1), 4);

    // A line item's end points written back move the line and give its new bounds.
    Select_ClearList(l);
    SelectItem *it = SelectAnode_AddItem(g, l, line);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(SelectAnode_AddItem(g, l, -1), nullptr);
    it->x2 = 6000;
    Rect nb{};
    ASSERT_EQ(SetLineItemPoints(it, 0, 0, 0, 0, &nb), 1);
    EXPECT_TRUE(nb == (Rect{-10000, 11000, 6000, 9000}));
    SelectItem *boxItem = SelectAnode_AddItem(g, l, box);
    EXPECT_EQ(SetLineItemPoints(boxItem, 0, 0, 0, 0, nullptr), 0);

    // Setting an item's rectangle resizes the annotation and sets the undo status.
    Rect bigger = {-12000, 12000, -4000, 6000};
    EXPECT_EQ(SetRectAnodeInfo(g, boxItem, &bigger), 1);
    EXPECT_EQ(GetUndoStatus(g), 1);
    EXPECT_TRUE(ID2AnodeHdl(g, box)->bounds == bigger);

    // The text-box link of a text annotation.
    EXPECT_EQ(ChangeXanTextboxID(g, 50, 7), 1);  // the new box's balloon tail is 50
    EXPECT_EQ(ChangeXanTextboxID(g, 50, 7), 0);
    EXPECT_EQ(GetAnodeFromTextboxID(g, 7), ID2AnodeHdl(g, label));

    struct {
        int16_t kind, cls;
    } unions[] = {{1, 4}, {16, 4}, {2, -1}, {7, -1}, {3, 1}, {18, 1}, {4, 6}, {8, 3}, {12, 2}, {17, 2}, {0, 0},
                  {5, 0}, {23, 0}};
    for (auto &u : unions) EXPECT_EQ(NodeType2Union(u.kind), u.cls) << u.kind;

    // Remove the selected ones: the undo status goes back to 0.
    EXPECT_EQ(Remove(g, l, 0), 0);
    EXPECT_EQ(GetUndoStatus(g), 0);
    EXPECT_EQ(listing(g), "#3 kind 10 [6000 12000 12000 9000] \"Peak\"\n#4 kind 2 [0 500 2000 500]\n");
    EXPECT_EQ(Remove(g, nullptr, 1), 0);
    EXPECT_EQ(listing(g), "");
}

TEST_F(Annotated, DuplicatesTakeNewNumbersInFrontAndMoveAside) {
    SelectAnode_AddItem(g, l, box);
    SelectAnode_AddItem(g, l, line);
    ASSERT_EQ(Duplicate(e, g, l), 1);
    // Twenty pixels right and down, in virtual units.
    int32_t dx = dvScaleWidth(e, 20), dy = dvScaleHeight(e, -20);
    ASSERT_GT(dx, 0);
    ASSERT_LT(dy, 0);
    std::ostringstream want;
    want << "#1 kind 7 [-12000 12000 -6000 8000]\n"
         << "#2 kind 5 [-10000 11000 4000 9000] from -10000,9000 to 4000,11000\n"
         << "#3 kind 10 [6000 12000 12000 9000] \"Peak\"\n"
         << "#4 kind 7 [" << -12000 + dx << ' ' << 12000 + dy << ' ' << -6000 + dx << ' ' << 8000 + dy << "]\n"
         << "#5 kind 5 [" << -10000 + dx << ' ' << 11000 + dy << ' ' << 4000 + dx << ' ' << 9000 + dy << "] from "
         << -10000 + dx << ',' << 9000 + dy << " to " << 4000 + dx << ',' << 11000 + dy << '\n';
    EXPECT_EQ(listing(g), want.str());
    // The copies are the selection now, and own their looks.
    ASSERT_EQ(Select_GetListInfo(l, 0), 2);
    EXPECT_EQ(l->first->series, 4);
    EXPECT_NE(ID2AnodeHdl(g, 4)->pArea, ID2AnodeHdl(g, 1)->pArea);
}

// ---- the clipboard pack ----

TEST_F(Annotated, PacksCarryPointListsAndTexts) {
    PolyHandle poly = AllocPolyHandle(5);
    const int32_t xs[5] = {0, 1000, 2000, 1500, 500}, ys[5] = {0, 0, 1000, 2000, 2000};
    for (int i = 0; i < 5; ++i) AddPolyPoint(&poly, xs[i], ys[i], i == 0);
    int16_t polygon = CreateAnode(g, OAN_POLYGON, nullptr, nullptr, poly, nullptr, 0, 0, 0, 0);
    int16_t line2 = CreateAnode(g, OAN_LINE, nullptr, nullptr, nullptr, nullptr, 0, 0, 100, 100);
    SelectAnode_AddItem(g, l, line);
    SelectAnode_AddItem(g, l, line2);
    SelectAnode_AddItem(g, l, polygon);
    auto *pack = static_cast<uint8_t *>(PackSelectedAnodes(g, l, 0));
    ASSERT_NE(pack, nullptr);
    // Three records, then the polygon's point block: its used size, bounds and five points.
    EXPECT_GE(SizeOfPtr(pack), 2u + 3u * 234u + 20u + 5u * 8u);
    EXPECT_EQ(pack[0] | pack[1] << 8, 3);
    const uint8_t *polyRec = pack + 2 + 2 * 234;
    EXPECT_EQ(polyRec[228], 1);  // data kind: a point list
    EXPECT_EQ(polyRec[230], 60);
    EXPECT_EQ(pack[2 + 3 * 234], 60);
    EXPECT_EQ(pack[2 + 3 * 234 + 20 + 4 * 8], 500 & 0xFF);  // the last point's x
    _FreePtr(pack, __FILE__, __LINE__);

    Select_ClearList(l);
    SelectAnode_AddItem(g, l, label);
    pack = static_cast<uint8_t *>(PackSelectedAnodes(g, l, 0));
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack[2 + 228], 2);  // a text
    EXPECT_EQ(pack[2 + 230], 5);  // "Peak" and its NUL
    EXPECT_EQ(std::memcmp(pack + 2 + 234, "Peak", 5), 0);
    _FreePtr(pack, __FILE__, __LINE__);

    // A chart bar in the selection: no pack at all.
    DetNodeRef bar = ref(286, 0, 0);
    Select_AddItem(g, l, &bar);
    EXPECT_EQ(PackSelectedAnodes(g, l, 0), nullptr);
}

TEST_F(Annotated, ADamagedPackIsRefusedAndAddsNothing) {
    PolyHandle poly = AllocPolyHandle(3);
    for (int i = 0; i < 3; ++i) AddPolyPoint(&poly, i * 1000, (i % 2) * 1000, i == 0);
    int16_t polygon = CreateAnode(g, OAN_POLYGON, nullptr, nullptr, poly, nullptr, 0, 0, 0, 0);
    SelectAnode_AddItem(g, l, label);
    SelectAnode_AddItem(g, l, polygon);
    auto *pack = static_cast<uint8_t *>(PackSelectedAnodes(g, l, 0));
    ASSERT_NE(pack, nullptr);
    const std::vector<uint8_t> sound(pack, pack + SizeOfPtr(pack));
    _FreePtr(pack, __FILE__, __LINE__);
    const size_t rec0 = 2, rec1 = 2 + 234, data0 = 2 + 2 * 234, data1 = data0 + 5, used = data1 + 20 + 3 * 8;
    auto put32 = [](std::vector<uint8_t> &b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    struct Case {
        const char *what;
        size_t size;
        std::function<void(std::vector<uint8_t> &)> damage;
    } cases[] = {
        {"shorter than its records", 2 + 234, nullptr},
        {"shorter than its last data block", used - 1, nullptr},
        {"a count of more records than it holds", sound.size(), [](auto &b) { b[0] = 9; }},
        {"a data length past the end", sound.size(), [&](auto &b) { put32(b, rec1 + 230, 0x7FFFFFF0u); }},
        {"a kind the engine never makes", sound.size(), [&](auto &b) { b[rec0] = 13; }},
        {"a text without its NUL", sound.size(), [&](auto &b) { b[data0 + 4] = '!'; }},
        {"a point list under its own used size", sound.size(), [&](auto &b) { put32(b, data1, 20 + 8 * 4); }},
        {"a point list of no points", sound.size(), [&](auto &b) { put32(b, data1, 20); }},
        {"a polygon without a line look", sound.size(), [&](auto &b) { put32(b, rec1 + 32, 0); }},
        {"a text marked as a point list", sound.size(), [&](auto &b) { b[rec0 + 228] = 1; }},
    };
    const std::string before = listing(g);
    for (const Case &c : cases) {
        std::vector<uint8_t> bad(sound.begin(), sound.end());
        if (c.damage) c.damage(bad);
        SelList *dest = Select_AllocList();
        EXPECT_EQ(UnpackAnodesFromBytes(e, g, dest, bad.data(), uint32_t(c.size), 0), HBW_BADARG) << c.what;
        int16_t cls = 0, id = 0;
        GetGraphErrorInfo(g, &cls, &id);
        EXPECT_EQ(cls, HBW_BADARG) << c.what;
        EXPECT_EQ(listing(g), before) << c.what;
        EXPECT_EQ(Select_GetListInfo(dest, 0), 0) << c.what;
        Select_FreeList(dest);
    }
    // The sound pack goes in whole; a null or empty one does nothing.
    EXPECT_EQ(UnpackAnodesFromBytes(e, g, nullptr, sound.data(), uint32_t(used), 0), 0);
    EXPECT_EQ(AnodeID2ZLayer(g, 6), 6);
    EXPECT_EQ(UnpackAndSelectAnodes(e, g, l, nullptr, 0), 0);
    void *empty = _AllocPtrClear(2, __FILE__, __LINE__);
    EXPECT_EQ(UnpackAndSelectAnodes(e, g, l, empty, 0), 0);
    _FreePtr(empty, __FILE__, __LINE__);
}
}  // namespace

namespace {
// An 8-bit BMP of vertical stripes: red, green and blue thirds.
std::string writeStripes(const char *name, int w, int h) {
    std::string path = (hbwtest::pictureFolder() / name).string();
    int row = (w + 3) & ~3;
    const uint32_t bits = 54 + 256 * 4;
    std::vector<uint8_t> b(bits + size_t(row) * size_t(h));
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put(2, uint32_t(b.size()), 4), put(10, bits, 4), put(14, 40, 4), put(18, uint32_t(w), 4), put(22, uint32_t(h), 4);
    put(26, 1, 2), put(28, 8, 2), put(34, uint32_t(row * h), 4);
    b[54 + 2] = 255, b[54 + 4 + 1] = 255, b[54 + 8] = 255;  // red, green, blue (stored blue, green, red)
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b[bits + size_t(y) * size_t(row) + size_t(x)] = uint8_t(x * 3 / w);
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    return path;
}
}  // namespace

TEST_F(Annotated, PicturesBecomeAnnotationsAndItemsTakeTheirPicturesSize) {
    // Twice as wide as the page: fitted to the page less 50 pixels, keeping its proportions.
    std::string wide = writeStripes("STRIPES-WIDE.BMP", 800, 60);
    Rect r{};
    int16_t fitted = 0;
    int16_t n = CreatePictureAnode(g, e, 0, -4000, wide.c_str(), 0, 800, 60, &r, &fitted);
    ASSERT_GT(n, 0);
    EXPECT_EQ(fitted, 1);
    EXPECT_EQ(r.right - r.left, dvScaleWidth(e, 350));
    EXPECT_EQ(r.top - r.bottom, std::abs(dvScaleHeight(e, 26)));
    Anode *a = ID2AnodeHdl(g, n);
    EXPECT_TRUE(a->bounds == r);
    EXPECT_EQ(a->pLine->color.colorIndex, HBW_NOCOLOR);
    ASSERT_NE(a->pArea->color.hSFX, nullptr);

    // A small one at its own size, then stretched, then back to its picture's size.
    std::string small = writeStripes("STRIPES-SMALL.BMP", 90, 30);
    int16_t m = CreatePictureAnode(g, e, 8000, -10000, small.c_str(), 0, 90, 30, &r, &fitted);
    EXPECT_EQ(fitted, 0);
    EXPECT_EQ(r.right - r.left, dvScaleWidth(e, 90));
    redraw();
    save("annotation-pictures.png");

    Rect d = a->bounds;
    vdRect(e, &d);
    int y = (d.top + d.bottom) / 2;
    EXPECT_EQ(gdi::GetPixel(dc, d.left + 20, y), gdi::RGB(255, 0, 0));
    EXPECT_EQ(gdi::GetPixel(dc, (d.left + d.right) / 2, y), gdi::RGB(0, 255, 0));
    EXPECT_EQ(gdi::GetPixel(dc, d.right - 20, y), gdi::RGB(0, 0, 255));

    SelectItem *it = SelectAnode_AddItem(g, l, m);
    Rect stretched = {6000, -9000, 12000, -12000};
    SetRectAnodeInfo(g, it, &stretched);
    redraw();
    Point inside = {9000, -10500};
    DetNodeRef hitRef;
    ASSERT_EQ(FindDetNode(g, &inside, &hitRef), 1);
    ASSERT_NE(SelectDetNode(g, nullptr, l, &hitRef, 0), nullptr);
    ASSERT_EQ(SizeToPicture(e, g, l), 0);
    Rect back = ID2AnodeHdl(g, m)->bounds;
    EXPECT_EQ(back.right - back.left, dvScaleWidth(e, 90));
    EXPECT_EQ(back.top - back.bottom, std::abs(dvScaleHeight(e, 30)));
    EXPECT_EQ((back.left + back.right) / 2, 9000);
    // An item whose fill has no picture ends the command with the picture query's status.
    Select_ClearList(l);
    Point inBox = {-11000, 11500};
    ASSERT_EQ(FindDetNode(g, &inBox, &hitRef), 1);
    SelectDetNode(g, nullptr, l, &hitRef, 0);
    EXPECT_EQ(SizeToPicture(e, g, l), 2059);
}
