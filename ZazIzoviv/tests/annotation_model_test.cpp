// Annotations, form fields, buttons and choice fields in the document model: the dictionary entries they
// collect, their counts and records, and the misuse they refuse.
#include <gtest/gtest.h>

#include <memory>

#include "PDFAction.h"
#include "PDFAnnotation.h"
#include "PDFButton.h"
#include "PDFChoice.h"
#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFField.h"
#include "pdfservices/records.h"
#include "pipeline_support.h"

using namespace pipeline_test;

namespace {
// Drives annotations and form fields through the calls a host makes and compares the dictionary
// text and records that come out. An object is requested from the factory, given its properties,
// resolved, and then read either as tokens or as a record tree filled by getStreamable. Resolving
// is the turning point: setters belong before it, and the tests check that late changes leave the
// result alone. Since tokensOf resolves the object it reads, anything the tokens should show must
// be set before it is called. The fixture's factory hands out the objects and takes them back, so
// the tests can also check what a pooled object looks like on its next use.
std::string tokensOf(PDFAnnotation* a) {
    a->resolve();
    std::string s;
    a->getContent(s);
    return s;
}

// Each search resumes one character after the last hit, so overlapping matches are counted
// separately.
int count(const std::string& s, const std::string& what) {
    int c = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++c;
    return c;
}

// The base fixture is set up first and torn down last, so the factory and its document live wholly
// inside the base's lifetime.
class AnnotationModel : public StartedBuilder {
protected:
    void SetUp() override {
        StartedBuilder::SetUp();
        factory = std::make_unique<PDFFactory>();
        doc = factory->createDocument();
    }
    // The document goes before the server stops.
    void TearDown() override {
        factory.reset();
        StartedBuilder::TearDown();
    }
    std::unique_ptr<PDFFactory> factory;
    // Borrowed from the factory: it must not be deleted here, nor used once the factory has been
    // reset.
    PDFDocument* doc = nullptr;
};
}  // namespace

TEST_F(AnnotationModel, LinkRectangleBorderFlagsAndActions) {
    // Top-left origin (36, 756): a box at (10, 20) of 100 x 50.
    PDFLinkAnnotation* link = factory->requestLinkAnnotation();
    // y runs downwards from the origin: left is 36 + 10 = 46, top 756 - 20 = 736, right 46 + 100 =
    // 146 and bottom 736 - 50 = 686. The rectangle is written as left, bottom, right, top.
    link->setRect(10, 20, 100, 50);
    EXPECT_EQ(tokensOf(link), "/Type /Annot /H /N /Subtype /Link /Rect [ 46 686 146 736 ] /Border [ 0 0 0 ] ");
    link->setRect(0, 0, 1, 1);  // resolved: logged, unchanged
    EXPECT_DOUBLE_EQ(link->getRect().Left(), 46);

    doc->setOrigin(PDFDocument::bottomLeft);
    PDFLinkAnnotation* up = factory->requestLinkAnnotation();
    // With the bottom-left origin y runs upwards, so the same box has its bottom at 36 + 20 = 56
    // and its top at 56 + 50 = 106.
    up->setRect(10, 20, 100, 50);
    EXPECT_DOUBLE_EQ(up->getRect().Bottom(), 56);
    EXPECT_DOUBLE_EQ(up->getRect().Top(), 106);

    // The width is cut to a whole number, not rounded: 1.7 gives 1. The dash array appears only
    // for the dashed style with both a count above 0 and a pointer; the solid row passes dashes
    // and they are left out.
    struct Row {
        double width;
        PDFAnnotation::borderStyle style;
        int n;
        bool withDashes;
        const char* border;
    } rows[] = {
        {1.7, PDFAnnotation::solid, 2, true, "/Border [ 0 0 1 ] "},
        {2, PDFAnnotation::dashed, 2, true, "/Border [ 0 0 2 [ 3 1 ] ] "},
        {2, PDFAnnotation::dashed, 0, true, "/Border [ 0 0 2 ] "},
        {2, PDFAnnotation::dashed, 2, false, "/Border [ 0 0 2 ] "},
    };
    int dashes[] = {3, 1};
    for (const Row& r : rows) {
        PDFLinkAnnotation* a = factory->requestLinkAnnotation();
        a->setBorder(PdfRGB{1, 0, 0.5}, r.width, r.style, r.n, r.withDashes ? dashes : nullptr);
        // Set a second time on purpose: the new border must replace the earlier one, which the
        // count of one /Border below checks.
        a->setBorder(PdfRGB{1, 0, 0.5}, r.width, r.style, r.n, r.withDashes ? dashes : nullptr);
        std::string t = tokensOf(a);
        EXPECT_NE(t.find("/C [ 1 0 0.5 ] " + std::string(r.border)), std::string::npos) << t;
        EXPECT_EQ(count(t, "/Border"), 1) << "the last border counts, no default beside it: " << t;
    }

    PDFLinkAnnotation* flagged = factory->requestLinkAnnotation();
    // Visibility works the other way round from the border: the first value stays, so 4 followed
    // by 2 leaves a single /F 4.
    flagged->setVisibility(4);
    flagged->setVisibility(2);
    std::string t = tokensOf(flagged);
    // The space after /F keeps longer keys such as /Ff or /FT out of the count.
    EXPECT_EQ(count(t, "/F "), 1);
    EXPECT_NE(t.find("/F 4 "), std::string::npos);

    // The first action of a trigger stays; the main action shares the empty trigger with button-up.
    PDFLinkAnnotation* acting = factory->requestLinkAnnotation();
    PDFUriAction* a = factory->requestUriAction();
    a->insertURL("http://a.invalid/");
    PDFUriAction* b = factory->requestUriAction();
    PDFResetFormAction* e1 = factory->requestResetFormAction();
    PDFResetFormAction* e2 = factory->requestResetFormAction();
    // Of the five calls two take effect. The main action a fills the empty trigger, so the
    // button-up action b finds it taken; e1 fills the enter trigger ahead of e2; and the null
    // action leaves a in place.
    acting->setAction(a);
    acting->setButtonUpAction(b);
    acting->setEnterAction(e1);
    acting->setEnterAction(e2);
    acting->setAction(nullptr);
    acting->resolve();
    // Resolving again must add nothing. With the call inside tokensOf this makes three, and there
    // is still one /Rect.
    acting->resolve();
    EXPECT_EQ(count(tokensOf(acting), "/Rect"), 1);
    SvsStreamableAnnotation root;
    acting->getStreamable(root);
    ASSERT_EQ(root.children.size(), 1u);
    const auto& rec = *root.children[0];
    ASSERT_EQ(rec.actions.size(), 2u);
    EXPECT_EQ(rec.actions[0].key, "");
    EXPECT_NE(rec.actions[0].content.find("http://a.invalid/"), std::string::npos);
    EXPECT_EQ(rec.actions[1].key, "E");
    EXPECT_FALSE(rec.isField);
    // Reset gives the kept actions back to the pool and writes the construction entries again.
    size_t inUse = factory->inUseCount();
    factory->reuseObject(acting);
    // Three objects return together: the link, a and e1. The refused b and e2 were never taken
    // over by the link, so they are still in use and are handed back one by one below.
    EXPECT_EQ(factory->inUseCount(), inUse - 3);
    factory->reuseObject(b);
    factory->reuseObject(e2);

    PDFLinkAnnotation* unresolved = factory->requestLinkAnnotation();
    // The caller owns the returned array, whose element 0 is the count. Before resolving, that
    // count is 0 and no record is added to the tree.
    std::unique_ptr<uint32_t[]> crcs(unresolved->getCRCs());
    EXPECT_EQ(crcs[0], 0u);
    SvsStreamableAnnotation none;
    unresolved->getStreamable(none);
    EXPECT_TRUE(none.children.empty());
}

TEST_F(AnnotationModel, FieldEntriesCountsAndRecords) {
    PDFTextField* total = factory->requestTextField();
    // Without a value the field takes its name as the value; a missing name is an error.
    total->setFieldProperties("total", nullptr);
    EXPECT_EQ(total->getValue(), "total");
    EXPECT_EQ(thrownNumber([&] { total->setFieldProperties(nullptr, "x"); }), pdfmsg::missingArgument);
    // A dynamic field's name may have at most 32 characters: 33 raises the error and 32 passes.
    EXPECT_EQ(thrownNumber([&] { total->makeDynamic(std::string(33, 'n').c_str(), 4); }), 0x7D46439E);
    // A dynamic field's value becomes as many blanks as the length asks for, here 8, replacing the
    // earlier "total".
    total->makeDynamic(std::string(32, 'n').c_str(), 8);
    EXPECT_EQ(total->getValue(), std::string(8, ' '));
    // Flags gather over the calls: 2 and 4 make 6, and the multiline bit of 4096 brings the sum to
    // 4102. Maximum length and text attributes are replaced instead, so only 9 and the Times-Roman
    // setting remain.
    total->setFieldAttributes(2);
    total->setFieldAttributes(4);
    total->setMultiline(false);
    total->setAlignment(PDFTextField::right);
    total->setMaxLength(5);
    total->setMaxLength(9);
    total->setTextAttributes("Helvetica", 9, PdfRGB{0, 0, 1}, ePdfFont);
    total->setTextAttributes("Times-Roman", 10, PdfRGB{0, 0, 0}, ePdfFont);
    // Negative components stand for no colour, so the second argument leaves /BG out of /MK.
    total->setBorder(PdfRGB{0, 0, 0}, PdfRGB{-1, -1, -1}, 1, PDFBorder::solid, 0, nullptr);
    std::string t = tokensOf(total);
    // rfind with position 0 can match only at the start, so this checks that the construction
    // entries come first and in this order.
    EXPECT_EQ(t.rfind("/Type /Annot /H /N /Subtype /Widget /FT /Tx ", 0), 0u) << t;
    EXPECT_NE(t.find("/Ff 4102 "), std::string::npos) << "2 | 4 | multiline: " << t;
    EXPECT_NE(t.find("/Q 2 "), std::string::npos) << t;
    EXPECT_EQ(count(t, "/MaxLen"), 1) << t;
    EXPECT_NE(t.find("/MaxLen 9 "), std::string::npos) << t;
    EXPECT_EQ(count(t, "/DA"), 1) << t;
    EXPECT_NE(t.find("/DA (/TiRo 10 Tf 0 0 0 rg )"), std::string::npos) << t;
    EXPECT_NE(t.find("/MK << /BC [ 0 0 0 ] >> "), std::string::npos) << "no background, no BG: " << t;
    EXPECT_EQ(t.find("/Border [ 0 0 0 ]"), std::string::npos) << "a field border replaces the default";

    // A parent with two children, one dynamic: three records, one dynamic; resources start with the font.
    PDFField* parent = factory->requestField();
    parent->setFieldProperties("group", "");
    PDFTextField* a = factory->requestTextField();
    a->setFieldProperties("a", "1");
    a->setRect(0, 0, 50, 12);
    PDFTextField* b = factory->requestTextField();
    // Unlike a, this field gets no rectangle and a value of three blanks.
    b->makeDynamic("b", 3);
    parent->addField(a);
    parent->addField(b);
    EXPECT_EQ(thrownNumber([&] { parent->addField(nullptr); }), 0x7D42B787);
    // Only the parent is resolved, yet a's appearance is in the record below: resolving reaches
    // the children too.
    parent->resolve();
    int16_t dynamicCount = 0;
    // The count includes the parent itself: group, a and b make 3. The dynamic ones among them
    // come back through the argument.
    EXPECT_EQ(parent->getCount(dynamicCount), 3);
    EXPECT_EQ(dynamicCount, 1);
    std::unique_ptr<uint32_t[]> list(parent->getResourceList());
    ASSERT_GE(list[0], 2u) << "both children's default fonts, and a's appearance";
    SvsStreamableAnnotation root;
    parent->getStreamable(root);
    ASSERT_EQ(root.children.size(), 1u);
    const auto& group = *root.children[0];
    EXPECT_TRUE(group.isField);
    ASSERT_EQ(group.children.size(), 2u);
    EXPECT_EQ(group.children[0]->value, "1");
    EXPECT_EQ(group.children[0]->normal.size(), 1u) << "a text field with a box shows its value";
    EXPECT_TRUE(group.children[1]->isDynamic);
    EXPECT_TRUE(group.children[1]->normal.empty()) << "a dynamic value is drawn by the reader";
    parent->addField(factory->requestTextField());  // resolved: logged, not added
    EXPECT_EQ(parent->getChildren().entries(), 2u);

    // A field from the pool starts empty.
    factory->reuseObject(parent);
    PDFField* again = factory->requestField();
    EXPECT_EQ(again->getName(), "");
    EXPECT_FALSE(again->getDynamic());
}

TEST_F(AnnotationModel, ButtonsAndChoiceFields) {
    PDFPushButton* push = factory->requestPushButton();
    push->setRect(0, 0, 100, 20);
    push->setBorder(PdfRGB{0, 0, 0}, PdfRGB{0.8, 0.8, 0.8}, 1, PDFBorder::solid, 0, nullptr);
    push->setDefaultState("OK", nullptr, PDFPushButton::normal);
    push->setPushedState("OK", nullptr, PDFPushButton::normal);
    // The pushed state turns the highlight entry into /H /P, and the single /H shows that no /H /N
    // is left beside it. The caption of the normal state supplies /CA.
    std::string t = tokensOf(push);
    EXPECT_EQ(count(t, "/H "), 1) << t;
    EXPECT_NE(t.find("/H /P "), std::string::npos) << t;
    EXPECT_NE(t.find("/MK << /BC [ 0 0 0 ] /BG [ 0.8 0.8 0.8 ] /CA (OK) >> "), std::string::npos) << t;
    EXPECT_NE(t.find("/DA (/TiRo 10 Tf 0 0 0 rg )"), std::string::npos) << "the default attributes: " << t;
    EXPECT_NE(t.find("/Ff 65536 "), std::string::npos) << t;
    EXPECT_EQ(push->getNormal().entries(), 1u);
    EXPECT_EQ(push->getDown().entries(), 1u);
    EXPECT_EQ(push->getRoleover().entries(), 0u);
    EXPECT_NE(push->getNormal().items().front().crc, push->getDown().items().front().crc)
        << "the pushed caption is moved";
    factory->reuseObject(push);
    // Nothing is set on this button, so its /Ff entry can only come from the construction entries,
    // which must be present after a reset as well.
    PDFPushButton* reused = factory->requestPushButton();
    EXPECT_NE(tokensOf(reused).find("/Ff 65536 "), std::string::npos) << "after reset too";

    // Check boxes: on when the value is the on export name; the states are "yes" (or the host's) and "Off".
    struct Box {
        const char* value;
        const char* on;
        const char* state;
    } boxes[] = {{"yes", nullptr, "/yes"}, {"no", nullptr, "/Off"}, {"agree", nullptr, "/Off"}, {"Ja", "Ja", "/Ja"}};
    for (const Box& b : boxes) {
        PDFCheckBox* box = factory->requestCheckBox();
        box->setRect(0, 0, 12, 12);
        if (b.on) box->setExportValues(b.on, "Nein");
        box->setFieldProperties("agree", b.value);
        t = tokensOf(box);
        // One state name serves as value, default value and current appearance state.
        EXPECT_NE(t.find(std::string("/V ") + b.state + " /DV " + b.state + " /AS " + b.state), std::string::npos)
            << b.value << ": " << t;
        EXPECT_NE(t.find("/MK << /CA (4) >> "), std::string::npos) << t;
        // Both appearances are kept whichever state is current, with the on state first and "Off"
        // last.
        ASSERT_EQ(box->getNormal().entries(), 2u);
        EXPECT_EQ(box->getNormal().items().back().stateName, "Off");
        SvsStreamableAnnotation root;
        box->getStreamable(root);
        EXPECT_EQ(root.children[0]->value, "") << "the value travels as a state name";
    }

    // Choice fields.
    PDFComboBox* combo = factory->requestComboBox();
    combo->setEditable(false);
    // When one of the two strings is null the other serves for both, so "Blue" becomes the pair
    // (Blue) (Blue). A call with two nulls adds no option. Literals are passed here, so insert
    // must not write through its arguments.
    combo->insert(nullptr, const_cast<char*>("Blue"));
    combo->insert(const_cast<char*>("B"), nullptr);
    combo->insert(nullptr, nullptr);
    t = tokensOf(combo);
    EXPECT_NE(t.find("/FT /Ch "), std::string::npos) << t;
    EXPECT_NE(t.find("/TopIndex 0 /Opt "), std::string::npos) << "the first option at the top: " << t;
    EXPECT_NE(t.find("/Opt [ [ (Blue) (Blue) ] [ (B) (B) ] ] "), std::string::npos) << t;
    EXPECT_NE(t.find("/Ff 393216 "), std::string::npos) << "combo and editable: " << t;
    // The combo box is already resolved, so this option is dropped and the two earlier ones
    // remain.
    combo->insert(const_cast<char*>("late"), nullptr);
    EXPECT_EQ(combo->getOptions().entries(), 2u);

    // Without options the /Opt key is left out altogether rather than written as an empty array.
    PDFListBox* empty = factory->requestListBox();
    t = tokensOf(empty);
    EXPECT_EQ(t.find("/Opt"), std::string::npos) << t;
    EXPECT_EQ(empty->getNormal().entries(), 0u) << "no box, nothing to draw";
}
