// The server's annotation and field writer and its outline writer, on records made here and a sink in
// memory: the objects, keys and links they write, and the records they refuse.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "PDFSrvOutlines.h"
#include "PDFSrvStreamableAnnotation.h"
#include "pdfservices/records.h"
#include "talsp/errors.h"
#include "writer_fixture.h"

namespace {

// The sink works in two stages: a writer builds objects in buf, and flush moves the text to file.
// Offsets are positions in the finished file, so object() can read a number only after the writer
// has flushed it.
class MemorySink : public PDFSrvObjectSink {
public:
    void beginObject(uint32_t number) override {
        // The position is taken before startIndirectObject adds the header, so it marks where "n 0
        // obj" will begin. Bytes already flushed count too: with 300 in file and the next object
        // at 12 in the buffer, the offset is 312. A number begun twice keeps the later offset.
        offsets[number] = file.size() + buf.getOffsetOfNextIndirectObject();
        buf.startIndirectObject(number);
    }
    PDFPrimitive& buffer() override { return buf; }
    // File position at which the buffer's first byte will land; a position inside the buffer has
    // to be added to it.
    uint64_t bufferOffset() const override { return file.size(); }
    void flush() override {
        file += buf.str();
        // The reset has to follow the append: file grows by exactly what leaves the buffer, so
        // offsets computed before and after a flush agree.
        buf.reset();
    }
    void patch(uint64_t offset, const std::string& bytes) override {
        // Only flushed bytes can be patched. A failed ASSERT returns from this function, so the
        // replace below is not tried. Old and new bytes have the same length, which keeps the
        // recorded offsets valid.
        ASSERT_LE(offset + bytes.size(), file.size());
        file.replace(offset, bytes.size(), bytes);
    }
    // The document has two pages, 0 and 1, with objects 100 and 101. Any other index gives 0,
    // which stands for no such page.
    uint32_t pageObject(int64_t page) override { return page >= 0 && page < 2 ? 100 + static_cast<uint32_t>(page) : 0; }
    bool resource(uint32_t crc, std::string& name, uint32_t& number, int16_t& type) override {
        auto it = resources.find(crc);
        // An unknown crc leaves the three output arguments untouched, so the caller must look at
        // the result first.
        if (it == resources.end()) return false;
        std::tie(name, number, type) = it->second;
        return true;
    }
    // The text of object n, from "n 0 obj" to "endobj".
    std::string object(uint32_t n) const {
        // at() throws std::out_of_range for a number that was not begun, so a missing object fails
        // the test instead of returning some other text.
        size_t at = offsets.at(n);
        return file.substr(at, file.find("endobj", at) - at);
    }
    PDFPrimitive buf{256};
    std::string file;
    std::map<uint32_t, uint64_t> offsets;
    // The tests below expect crc 11 under /Font and crc 12 under /XObject, so the two kinds of
    // resource are both covered.
    std::map<uint32_t, std::tuple<std::string, uint32_t, int16_t>> resources{
        {11, {"TiRo", 50, 8737}}, {12, {"Fm1", 51, 34}}, {13, {"Fm2", 52, 34}}};
};

std::unique_ptr<SvsStreamableAnnotation> node(const std::string& content, bool field = false, const std::string& name = "",
                                              const std::string& value = "") {
    auto n = std::make_unique<SvsStreamableAnnotation>();
    n->content = content;
    n->isField = field;
    n->name = name;
    n->value = value;
    return n;
}

std::string records(const SvsStreamableAnnotation& root) {
    PdfRecordWriter w;
    // The block opens with the number of direct children and a zero, both 16 bits wide, before the
    // tree itself. For the first test's root the count is 3: the link, the group and the empty
    // node.
    w.putInt16(static_cast<int16_t>(root.children.size()));
    w.putInt16(0);
    root.write(w);
    return w.bytes();
}

SvsStreamableAction action(const std::string& key, int32_t page = -1) {
    SvsStreamableAction a;
    a.key = key;
    // An empty key makes the main action, expected under /A; a named key such as "X" is expected
    // under /AA. Only a page of 0 or more sets a destination, so the default of -1 writes no /D.
    a.content = key.empty() ? "/Type /Action /S /GoTo " : "/Type /Action /S /ResetForm ";
    a.hasDestination = page >= 0;
    a.page = page;
    a.x = 10;
    a.y = 20.5;
    return a;
}

std::string bookmarks(const std::vector<std::pair<int, std::string>>& marks, int32_t page = 0) {
    PdfRecordWriter w;
    // A block is the number of marks followed by the marks in order; the level, not the position
    // in the vector, decides the nesting.
    w.putInt16(static_cast<int16_t>(marks.size()));
    for (const auto& [level, label] : marks) {
        PDFBookMark m;
        m.setLabel(label);
        m.level = static_cast<int16_t>(level);
        m.pageIndex = page;
        // The label "nowhere" is a switch for these tests: it makes a mark without a destination.
        if (label != "nowhere") m.setDestination(10, 700);
        m.write(w);
    }
    return w.bytes();
}
}  // namespace

TEST(AnnotationWriter, FieldsGetResourcesAppearancesValuesAndTheirTree) {
    SvsStreamableAnnotation root;
    auto link = node("/Type /Annot /Subtype /Link ");
    link->addAction(action(""));
    link->addAction(action("X", 5));  // a page the document does not have: no destination
    root.addChild(std::move(link));
    auto parent = node("/Type /Annot /Subtype /Widget ", true, "group");
    auto a = node("/FT /Tx ", true, "a", "x(y)\\z");
    a->crcs = {11};
    // One appearance with an empty state name is expected as a direct reference, /N 51 0 R. Crc 12
    // is not in this field's crcs, so its /DR lists the font alone.
    a->normal = {{"", 12}};
    auto b = node("/FT /Btn ", true, "b");
    b->crcs = {11, 12};
    // Two named states turn /N into a dictionary with one entry per state. Crc 13 is missing from
    // crcs, so /Fm2 must not show up among the /XObject resources.
    b->normal = {{"yes", 12}, {"Off", 13}};
    b->isDynamic = true;
    b->value = "    ";
    b->addAction(action("", 1));
    parent->addChild(std::move(a));
    parent->addChild(std::move(b));
    root.addChild(std::move(parent));
    root.addChild(node(""));  // a node without content writes nothing

    PDFSrvAnnotationPage page(records(root));
    EXPECT_EQ(page.annotationCount(), 1u);
    // The group counts as a field beside its two children; the node without content counts neither
    // as a field nor as an annotation.
    EXPECT_EQ(page.fieldCount(), 3u);
    EXPECT_EQ(page.dynamicNames(), std::vector<std::string>{"b"});
    uint32_t nextAnnotation = 5, nextField = 20;
    // Both counters are passed by reference and move on by what was used: the link takes 5, and
    // the group, a and b take 20, 21 and 22.
    page.number(nextAnnotation, nextField);
    EXPECT_EQ(nextAnnotation, 6u);
    EXPECT_EQ(nextField, 23u);
    EXPECT_EQ(page.annots(), (std::vector<uint32_t>{5, 21, 22})) << "the group itself is not drawn";
    // Only the top of the field tree is listed; 21 and 22 are reached through the group's /Kids.
    EXPECT_EQ(page.fields(), std::vector<uint32_t>{20});

    MemorySink sink;
    std::vector<PDFSrvDynamicField> dynamic;
    // The link must be in the sink after this call with false. The fields are looked up only after
    // the call with true, and the two calls together may add just one entry to dynamic.
    page.write(sink, dynamic, false);
    std::string l = sink.object(5);
    // The X action names page 5, for which the sink answers 0, so it closes without a /D.
    EXPECT_NE(l.find("/AA << /X << /Type /Action /S /ResetForm >> >> /A << /Type /Action /S /GoTo >> "),
              std::string::npos) << l;
    page.write(sink, dynamic, true);
    std::string g = sink.object(20), fa = sink.object(21), fb = sink.object(22);
    EXPECT_NE(g.find("/T (group) /Kids [ 21 0 R 22 0 R ] "), std::string::npos) << g;
    EXPECT_EQ(g.find("/DR"), std::string::npos) << "no resources named: no DR";
    EXPECT_EQ(g.find("/V"), std::string::npos) << "an empty value says nothing";
    EXPECT_NE(fa.find("/DR << /ProcSet [ /PDF /Text ] /Font << /TiRo 50 0 R >> >> "), std::string::npos) << fa;
    EXPECT_NE(fa.find("/AP << /N 51 0 R >> "), std::string::npos) << fa;
    EXPECT_NE(fa.find("/Parent 20 0 R "), std::string::npos) << fa;
    EXPECT_NE(fa.find("/V (x\\(y\\)\\\\z) /DV (x\\(y\\)\\\\z) "), std::string::npos) << fa;
    // An /XObject among the resources adds the three image names to /ProcSet; field a, with only a
    // font, has /PDF and /Text.
    EXPECT_NE(fb.find("/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ] /Font << /TiRo 50 0 R >> /XObject << /Fm1 51 0 R >>"),
              std::string::npos) << fb;
    EXPECT_NE(fb.find("/AP << /N << /yes 51 0 R /Off 52 0 R >> >> "), std::string::npos) << fb;
    EXPECT_NE(fb.find("/A << /Type /Action /S /GoTo /D [ 101 0 R /XYZ 10 20.5 null ] >> "), std::string::npos) << fb;
    EXPECT_EQ(fb.find("/DV"), std::string::npos) << "a dynamic value has no default";
    ASSERT_EQ(dynamic.size(), 1u);
    EXPECT_EQ(dynamic[0].name, "b");
    // The offset points at the first byte inside the parentheses. Starting one byte earlier and
    // taking two more, 4 + 2 = 6, shows that the offset and the length fit the string exactly.
    EXPECT_EQ(sink.file.substr(dynamic[0].offset - 1, dynamic[0].length + 2), "(    )");

    // A resource the document does not have fails the page.
    SvsStreamableAnnotation bad;
    auto f = node("/FT /Tx ", true, "f");
    f->crcs = {99};
    bad.addChild(std::move(f));
    PDFSrvAnnotationPage badPage(records(bad));
    nextAnnotation = nextField = 1;
    badPage.number(nextAnnotation, nextField);
    // Building and numbering the page succeed; the error comes only in write, when the sink is
    // asked for crc 99 and returns false.
    EXPECT_EQ(writertest::raisedNumber([&] { badPage.write(sink, dynamic, true); }), static_cast<int32_t>(0x7D47625F));

    // Damaged records raise an error instead of reading past their end.
    std::string cut = records(root);
    cut.resize(cut.size() / 2);
    EXPECT_NE(writertest::raisedNumber([&] { PDFSrvAnnotationPage damaged(cut); }), -1);
}

TEST(OutlineWriter, LevelsLinkIntoATreeWithTheRootRewrittenInPlace) {
    MemorySink sink;
    // The root takes number 40 and the items get 41 to 47 in reading order, whatever their level.
    PDFSrvOutlines o(sink, 40);
    o.begin();
    // begin() has already flushed the root, before its links are known; this length is compared
    // with item 41's offset below.
    size_t rootLength = sink.file.size();
    o.readBookmarks(bookmarks({{1, "A"}, {2, "A.1"}, {2, "A.2"}}, 0));
    o.readBookmarks(bookmarks({{1, "B"}, {2, ""}, {1, "nowhere"}}, 1));
    EXPECT_NE(sink.file.find("41 0 obj"), std::string::npos) << "a new top-level item writes the items before it";
    // Levels carry on across blocks: this level 2 mark opens its block, and its parent is
    // "nowhere", object 46, the last top-level item of the block before.
    o.readBookmarks(bookmarks({{2, "late"}}, 1));  // the document's own block
    o.finish();
    EXPECT_EQ(o.nextNumber(), 48u);
    EXPECT_EQ(sink.offsets.begin()->first, 40u);
    EXPECT_LT(sink.offsets.at(40), sink.offsets.at(41)) << "the root comes first";

    std::string root = sink.object(40);
    // The numbers are padded to a fixed width, so the real values can replace the first ones
    // without moving later bytes. /Count is 3 for A, B and "nowhere", because children of closed
    // items are not counted.
    EXPECT_NE(root.find("/First         41 0 R /Last         46 0 R /Count          3 "), std::string::npos) << root;
    // The root's offset cancels out on both sides: item 41 has to begin one byte after the file
    // length measured right after begin().
    EXPECT_EQ(sink.offsets.at(41) - sink.offsets.at(40), rootLength - sink.offsets.at(40) + 1)
        << "the rewritten root keeps its length";
    std::string a = sink.object(41), a1 = sink.object(42), a2 = sink.object(43), b = sink.object(44);
    // The negative /Count marks a closed item with two children. /Next skips those children, 42
    // and 43, and names B, object 44.
    EXPECT_NE(a.find("/Title (A) /Dest [ 100 0 R /XYZ 10 700 null ] /Parent 40 0 R /Next 44 0 R /First 42 0 R "
                     "/Last 43 0 R /Count -2 "),
              std::string::npos) << a;
    EXPECT_NE(a1.find("/Parent 41 0 R /Next 43 0 R "), std::string::npos) << a1;
    EXPECT_NE(a2.find("/Parent 41 0 R /Prev 42 0 R "), std::string::npos) << a2;
    EXPECT_NE(b.find("/Prev 41 0 R /Next 46 0 R "), std::string::npos) << b;
    EXPECT_NE(sink.object(45).find("/Title () "), std::string::npos) << "an empty label still has its title";
    std::string nowhere = sink.object(46), late = sink.object(47);
    EXPECT_EQ(nowhere.find("/Dest"), std::string::npos) << nowhere;
    EXPECT_NE(late.find("/Dest [ 101 0 R "), std::string::npos) << late;
    EXPECT_NE(late.find("/Parent 46 0 R "), std::string::npos) << late;

    // A destination on a page the file does not have (page 7 of two) is the page index's bounds error.
    {
        MemorySink s;
        PDFSrvOutlines beyond(s, 1);
        beyond.begin();
        beyond.readBookmarks(bookmarks({{1, "late"}}, 7));
        // Reading the block has to succeed; the page is looked up only when finish() writes the
        // item it still holds.
        EXPECT_THROW(beyond.finish(), std::out_of_range);
    }

    // Three broken level sequences must raise the same error: a first mark at level 2 without a
    // parent, a jump from 1 to 3, and a level below 1.
    for (auto levels : {std::vector<std::pair<int, std::string>>{{2, "x"}},
                        std::vector<std::pair<int, std::string>>{{1, "x"}, {3, "y"}},
                        std::vector<std::pair<int, std::string>>{{1, "x"}, {0, "y"}}}) {
        MemorySink s;
        PDFSrvOutlines bad(s, 1);
        bad.begin();
        EXPECT_EQ(writertest::raisedNumber([&] { bad.readBookmarks(bookmarks(levels)); }), static_cast<int32_t>(0x7D46E73C));
    }
}
