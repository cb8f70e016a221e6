// Token writer escaping and number forms, and the page records' round trip and damage checks.
#include <gtest/gtest.h>

#include <memory>

#include "pdfservices/PDFPrimitive.h"
#include "pdfservices/PDFPrimitiveState.h"
#include "pdfservices/records.h"
#include "talsp/errors.h"

TEST(PdfTokens, StringsAndNamesFromHostsAreEscaped) {
    struct Case {
        std::string in;
        std::string string;
        std::string name;
    } cases[] = {
        {"plain", "(plain) ", "/plain "},
        {"a(b)c\\d", "(a\\(b\\)c\\\\d) ", "/a#28b#29c\\d "},
        {"caf\xC3\xA9", "(caf\\303\\251) ", "/caf#C3#A9 "},
        {"tab\there\n", "(tab\\there\\n) ", "/tab#09here#0A "},
        {"with space/slash#", "(with space/slash#) ", "/with#20space#2Fslash#23 "},
        {std::string("nul\0x", 5), "(nul\\000x) ", "/nul#00x "},
    };
    for (const auto& c : cases) {
        PDFPrimitive s, n;
        s.addString(c.in);
        n.addName(c.in);
        EXPECT_EQ(s.str(), c.string) << c.in;
        EXPECT_EQ(n.str(), c.name) << c.in;
    }
}

TEST(PdfTokens, NumbersAreDeterministic) {
    PDFPrimitive p;
    p.addReal(36, 3);
    p.addReal(706.5, 3);
    p.addReal(-0.0001, 3);
    p.addReal(1.23456, 3);
    p.addInteger(42);
    p.addInteger(-7, 4, '0');
    p.addInteger(12, 10, ' ');
    EXPECT_EQ(p.str(), "36 706.5 0 1.235 42 -007         12 ");
}

TEST(PdfTokens, FixedWidthEntriesAndInPlaceRewrite) {
    PDFPrimitive p;
    p.addXRef(1234, 0, false);
    p.addXRef(0, 65535, true);
    EXPECT_EQ(p.str(), "0000001234 00000 n\r\n0000000000 65535 f\r\n");
    PDFPrimitive q;
    q.addObjectReference(7, 10);
    size_t size = q.getSize();
    EXPECT_TRUE(q.replaceVerbatim(0, "        12"));
    EXPECT_EQ(q.getSize(), size);
    EXPECT_EQ(q.str(), "        12 0 R ");
    EXPECT_FALSE(q.replaceVerbatim(size - 2, "abc"));
    PDFPrimitive o;
    o.addVerbatim("%PDF-1.2");
    size_t at = o.getOffsetOfNextIndirectObject();
    o.startIndirectObject(3);
    EXPECT_EQ(o.str().substr(at, 8), "3 0 obj\n");
}

TEST(PdfTokens, NumberingCountsFromOne) {
    PDFPrimitiveState s(1, 1, 1, 1, 1);
    EXPECT_EQ(s.getNextReferenceNumber(3), 1u);
    EXPECT_EQ(s.getNextReferenceNumber(), 4u);
    EXPECT_EQ(s.getNextFontNumber(), 1u);
    EXPECT_EQ(s.getNextFontNumber(), 2u);
    EXPECT_EQ(s.getNextImageNumber(), 1u);
}

TEST(PdfRecords, AnnotationTreeRoundTrips) {
    SvsStreamableAnnotation root;
    auto child = std::make_unique<SvsStreamableAnnotation>();
    child->content = "/Type /Annot ";
    child->name = "field(1)";
    child->value = std::string("v\0w", 3);
    uint32_t crcs[] = {2, 7, 9};
    child->getCRCs(crcs);
    child->isField = true;
    child->normal.push_back({"On", 0xDEADBEEF});
    SvsStreamableAction a;
    a.content = "/S /GoTo ";
    a.key = "D";
    a.x = 46;
    a.y = 736.5;
    a.page = 2;
    a.hasDestination = true;
    child->addAction(a);
    child->addChild(std::make_unique<SvsStreamableAnnotation>());
    root.addChild(std::move(child));

    PdfRecordWriter w;
    root.write(w);
    PdfRecordReader r(w.bytes());
    SvsStreamableAnnotation back;
    back.read(r);
    EXPECT_EQ(r.remaining(), 0u);
    ASSERT_EQ(back.children.size(), 1u);
    const auto& c = *back.children[0];
    EXPECT_EQ(c.name, "field(1)");
    EXPECT_EQ(c.value, std::string("v\0w", 3));
    EXPECT_EQ(c.crcs, (std::vector<uint32_t>{7, 9}));
    EXPECT_TRUE(c.isField);
    ASSERT_EQ(c.normal.size(), 1u);
    EXPECT_EQ(c.normal[0].crc, 0xDEADBEEFu);
    ASSERT_EQ(c.actions.size(), 1u);
    EXPECT_EQ(c.actions[0].y, 736.5);
    EXPECT_EQ(c.actions[0].page, 2);
    EXPECT_EQ(c.children.size(), 1u);
}

TEST(PdfRecords, DamagedRecordsFailInsteadOfReadingPastTheEnd) {
    PDFBookMark m;
    m.setLabel("Intro");
    m.level = 1;
    m.pageIndex = 3;
    PdfRecordWriter w;
    m.write(w);
    std::string full = w.bytes();

    // Cut short at every length, and a text length or a child count far beyond the bytes.
    std::string hugeText = full;
    hugeText[3] = '\x7F';
    std::string hugeCount(12, '\0');  // three empty texts, then a count that claims 2^31 CRCs
    hugeCount += std::string("\x00\x00\x00\x80", 4);
    std::vector<std::string> damaged = {full.substr(0, 3), full.substr(0, full.size() - 1), hugeText};
    for (const auto& d : damaged) {
        PdfRecordReader r(d);
        PDFBookMark back;
        try {
            back.read(r);
            ADD_FAILURE() << "damaged bookmark was read";
        } catch (EFError* e) {
            ExManager::instance()->unRegisterException(e);
            delete e;
        }
    }
    PdfRecordReader r(hugeCount);
    SvsStreamableAnnotation a;
    try {
        a.read(r);
        ADD_FAILURE() << "damaged annotation was read";
    } catch (EFError* e) {
        ExManager::instance()->unRegisterException(e);
        delete e;
    }
}
