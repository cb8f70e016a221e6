// What the wrappers add to the builder objects behind them: one pointer per level (null, copied, re-pointed),
// the conversions of truth values and texts, and which builder operation a hidden or hiding member reaches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CppPDF.h"
#include "PDFAction.h"
#include "PDFAnnotation.h"
#include "PDFBookmarker.h"
#include "PDFChoice.h"
#include "PDFDocument.h"
#include "PDFElement.h"
#include "PDFFactory.h"
#include "PDFField.h"
#include "PDFImage.h"
#include "PDFPage.h"
#include "PDFPath.h"
#include "PDFSharedImage.h"
#include "PDFSharedResource.h"
#include "PDFText.h"
#include "imaging_fixtures.h"
#include "wrap_environment.h"

using namespace wraptest;

namespace {

// Every level of W, as its conversion operators give them, against the object converted to each level:
// made empty, from the object, from null, copied, assigned and re-pointed. Destroying a copy leaves the
// object reachable through the first wrapper.
// The levels of a wrapper as its conversion operators give them, and those of an object converted to each.
template <class... Levels, class W>
std::vector<const void*> levelsOf(W& wrapper) {
    // Each cast runs the wrapper's conversion operator for that level, and the address is then
    // kept untyped. A braced list is evaluated from left to right, so the positions match those of
    // the object's own levels.
    return {static_cast<const void*>(static_cast<Levels*>(wrapper))...};
}
template <class... Levels, class B>
std::vector<const void*> levelsOfObject(B* object) {
    // The cast to the level comes before the cast to an untyped pointer, because converting to a
    // second base class may shift the address. Going straight to untyped would lose that shift and
    // give a wrong expectation.
    return {static_cast<const void*>(static_cast<Levels*>(object))...};
}

// W is the wrapper, B the builder class it is made from, and Levels the classes whose pointers it
// must yield, B among them. The argument converts to B on the call, so a base wrapper can be
// checked with an object of a derived class.
template <class W, class B, class... Levels>
void checkLevels(B* object) {
    // Leaves this helper alone; the calling test goes on with its next wrapper.
    ASSERT_NE(object, nullptr);
    const std::vector<const void*> none(sizeof...(Levels), nullptr);
    const std::vector<const void*> expected = levelsOfObject<Levels...>(object);
    W empty;
    W held(object);
    W fromNull(static_cast<B*>(nullptr));
    EXPECT_EQ(levelsOf<Levels...>(empty), none);
    EXPECT_EQ(levelsOf<Levels...>(fromNull), none);
    EXPECT_EQ(levelsOf<Levels...>(held), expected);
    {
        // The copy and the assigned wrapper end with this block, so the check after it shows that
        // their destruction left the first wrapper's pointers as they were.
        W copy(held);
        W assigned;
        assigned = held;
        EXPECT_EQ(levelsOf<Levels...>(copy), expected);
        EXPECT_EQ(levelsOf<Levels...>(assigned), expected);
    }
    EXPECT_EQ(levelsOf<Levels...>(held), expected);
    W repointed;
    // Assigning a plain pointer must move each level together, and assigning null below must clear
    // each of them, or a base level would keep the old object.
    repointed = object;
    EXPECT_EQ(levelsOf<Levels...>(repointed), expected);
    repointed = static_cast<B*>(nullptr);
    EXPECT_EQ(levelsOf<Levels...>(repointed), none);
}

// Brings a wrapper and a plain image to the same pointer type before the address is compared; the
// wrapper gets there by its conversion operator, the image by the conversion to its base.
const void* part(PDFImageBase* p) { return p; }

}  // namespace

// Gives each test a started application and a factory with a document, because a factory asked for
// an object before it has a document throws.
class WrapObjects : public StartedWrapper {
protected:
    void SetUp() override {
        // The base comes first: it sets the folders in the environment and starts the application
        // that the document is created under.
        StartedWrapper::SetUp();
        doc = factory.createDocument();
    }
    // As a member it is constructed before SetUp and destroyed after TearDown, so both happen
    // outside the span between the application's start and its end.
    CppPDFFactory factory;
    PDFDocument* doc = nullptr;
};

TEST_F(WrapObjects, EveryWrapperHoldsTheObjectAtEachLevel) {
    checkLevels<CppPDFObject, PDFObject, PDFObject>(doc);
    checkLevels<CppPDFDocument, PDFDocument, PDFObject, PDFDocument>(doc);
    checkLevels<CppPDFPage, PDFPage, PDFObject, PDFPage>(doc->getPage());
    checkLevels<CppPDFBookmarker, PDFBookmarker, PDFObject, PDFBookmarker>(doc->getBookmarker());
    // The general action wrapper is checked with a URI action converted to its base, as are the
    // element, stroked element, shared resource, annotation and choice wrappers with objects of
    // derived classes.
    checkLevels<CppPDFAction, PDFAction, PDFObject, PDFAction>(factory.requestUriAction());
    checkLevels<CppPDFGotoAction, PDFGotoAction, PDFObject, PDFAction, PDFGotoAction>(factory.requestGotoAction());
    checkLevels<CppPDFJavaScriptAction, PDFJavaScriptAction, PDFObject, PDFAction, PDFJavaScriptAction>(
        factory.requestJavaScriptAction());
    checkLevels<CppPDFResetFormAction, PDFResetFormAction, PDFObject, PDFAction, PDFResetFormAction>(
        factory.requestResetFormAction());
    checkLevels<CppPDFSubmitFormAction, PDFSubmitFormAction, PDFObject, PDFAction, PDFSubmitFormAction>(
        factory.requestSubmitFormAction());
    checkLevels<CppPDFUriAction, PDFUriAction, PDFObject, PDFAction, PDFUriAction>(factory.requestUriAction());
    checkLevels<CppPDFElement, PDFElement, PDFObject, PDFElement>(factory.requestText());
    checkLevels<CppPDFStrokedElement, PDFStrokedElement, PDFObject, PDFElement, PDFStrokedElement>(
        factory.requestPath());
    checkLevels<CppPDFPath, PDFPath, PDFObject, PDFElement, PDFStrokedElement, PDFPath>(factory.requestPath());
    checkLevels<CppPDFText, PDFText, PDFObject, PDFElement, PDFStrokedElement, PDFText>(factory.requestText());
    checkLevels<CppPDFClip, PDFClip, PDFObject, PDFClip>(factory.requestClip());
    checkLevels<CppPDFImage, PDFImage, PDFObject, PDFElement, PDFImageBase, PDFImage>(factory.requestImage());
    // The image base is checked at a single level, its own; the shared image converts to that part
    // on the call.
    checkLevels<CppPDFImageBase, PDFImageBase, PDFImageBase>(factory.requestSharedImage());
    checkLevels<CppPDFPattern, PDFPattern, PDFObject, PDFElement, PDFPattern>(factory.requestPattern());
    checkLevels<CppPDFSharedResource, PDFSharedResource, PDFObject, PDFSharedResource>(factory.requestSharedForm());
    checkLevels<CppPDFSharedForm, PDFSharedForm, PDFObject, PDFSharedResource, PDFSharedForm>(
        factory.requestSharedForm());
    // A shared image has two branches, the shared resource and the image base, and the wrapper
    // must give the right address for both.
    checkLevels<CppPDFSharedImage, PDFSharedImage, PDFObject, PDFSharedResource, PDFImageBase, PDFSharedImage>(
        factory.requestSharedImage());
    checkLevels<CppPDFSharedElement, PDFSharedElement, PDFObject, PDFElement, PDFSharedElement>(
        factory.requestSharedElement());
    checkLevels<CppPDFAnnotation, PDFAnnotation, PDFObject, PDFAnnotation>(factory.requestLinkAnnotation());
    checkLevels<CppPDFLinkAnnotation, PDFLinkAnnotation, PDFObject, PDFAnnotation, PDFLinkAnnotation>(
        factory.requestLinkAnnotation());
    checkLevels<CppPDFField, PDFField, PDFObject, PDFAnnotation, PDFField>(factory.requestField());
    checkLevels<CppPDFChoice, PDFChoice, PDFObject, PDFAnnotation, PDFField, PDFChoice>(factory.requestListBox());
    checkLevels<CppPDFListBox, PDFListBox, PDFObject, PDFAnnotation, PDFField, PDFChoice, PDFListBox>(
        factory.requestListBox());
    checkLevels<CppPDFTextField, PDFTextField, PDFObject, PDFAnnotation, PDFField, PDFTextField>(
        factory.requestTextField());
    PDFField* bordered = factory.requestField();
    // A field has no border until one is set, and the helper stops on a null object, so the border
    // is made first.
    bordered->setBorder(PdfRGB{0, 0, 0}, PdfRGB{1, 1, 1}, 1, PDFBorder::solid, 0, nullptr);
    checkLevels<CppPDFBorder, PDFBorder, PDFBorder>(bordered->getBorder());

    // The image part is a sub-object of its own: the wrapper holds that part, not the image's address.
    PDFImage* image = factory.requestImage();
    CppPDFImage wrapped(image);
    // Copies just the image base part of the wrapper, which must carry the address of the image
    // part with it.
    CppPDFImageBase imagePart(static_cast<CppPDFImageBase&>(wrapped));
    EXPECT_EQ(part(imagePart), part(image));
    // Shows that the two addresses really differ; were they equal, the check above could not tell
    // a shifted pointer from an unshifted one.
    EXPECT_NE(part(imagePart), static_cast<const void*>(image));
}

// A base part re-pointed by its own assignment moves the base levels only; members reach the builder through
// the pointer of their own class's level.
TEST_F(WrapObjects, ReassignedBasePartAndHiddenMembersReachTheirOwnLevel) {
    PDFGotoAction* first = factory.requestGotoAction();
    PDFGotoAction* second = factory.requestGotoAction();
    // Both actions get page 0 so that a reset, which sets the page to -1, can be seen on each of
    // them separately.
    first->setDestination(5, 5, 0);
    second->setDestination(6, 6, 0);
    CppPDFGotoAction go(first);
    // The assignment goes through the base reference, so it moves the action and object levels to
    // the second action while the derived level stays on the first. The wrapper now points at two
    // different objects.
    static_cast<CppPDFAction&>(go) = static_cast<PDFAction*>(second);
    EXPECT_EQ(static_cast<PDFAction*>(go), second);
    EXPECT_EQ(static_cast<PDFObject*>(go), second);
    EXPECT_EQ(static_cast<PDFGotoAction*>(go), first);
    go.CppPDFAction::reset();  // the base's reset, virtual: the second action's own
    EXPECT_EQ(second->getPage(), -1);
    // The first action still has its page: the qualified call went through the action level alone.
    // The plain reset that follows uses the derived level and so reaches the first.
    EXPECT_EQ(first->getPage(), 0);
    go.reset();
    EXPECT_EQ(first->getPage(), -1);

    // A text field reset through the annotation wrapper runs the text field's own reset.
    PDFTextField* field = factory.requestTextField();
    CppPDFTextField text(field);
    text.setFieldProperties("name", "value");
    // The call starts from the annotation level, yet the name is emptied, which is the field's own
    // content.
    static_cast<CppPDFAnnotation&>(text).reset();
    EXPECT_EQ(field->getName(), "");
    // A form copied into a resource wrapper resolves as a form: it registers and gets its identity.
    PDFSharedForm* form = factory.requestSharedForm();
    CppPDFSharedForm formWrapper(form);
    formWrapper.setSize(20, 10);
    // Keeps the resource and object levels of the form wrapper; the builder object behind both
    // wrappers is the same, so resolving through one is seen through the other.
    CppPDFSharedResource resource(formWrapper);
    EXPECT_EQ(static_cast<PDFSharedResource*>(resource), form);
    resource.resolve("Form");
    EXPECT_NE(form->getCrc(), 0u);
    formWrapper.setSize(99, 99);  // refused after resolve, quietly
    EXPECT_EQ(form->getWidth(), 20);

    // The field's two-colour border hides the annotation's one-colour border, still reachable.
    PDFField* plain = factory.requestField();
    CppPDFField f(plain);
    // Null until a border is set, so callers have to test for it before reading.
    EXPECT_EQ(f.getBorder(), nullptr);
    int dashes[] = {4, 2};
    f.setBorder(PdfRGB{1, 0, 0}, PdfRGB{0, 0, 1}, 2.5, CppPDFBorder::dashed, 2, dashes);
    CppPDFBorder border(f.getBorder());
    EXPECT_EQ(border.getLineWidth(), 2.5);
    EXPECT_EQ(border.getLineStyle(), CppPDFBorder::dashed);
    EXPECT_EQ(border.getDashLen(), 2);
    EXPECT_EQ(border.getForeColor().red, 1.0);
    EXPECT_EQ(border.getBackColor().blue, 1.0);
    // The count is set before the array, because the array call takes a bare pointer and has no
    // other way to know how many entries to read; the array must hold at least that many.
    border.setDashLen(3);
    int three[] = {5, 1, 2};
    border.setDashArray(three);
    ASSERT_EQ(border.getDashLen(), 3);
    EXPECT_EQ(std::vector<int>(border.getDashArray(), border.getDashArray() + 3), (std::vector<int>{5, 1, 2}));
    // A count below 0 reaches the host as the wrapper's exception, and the border keeps its count.
    EXPECT_THROW(border.setDashLen(-1), CppPDFException);
    EXPECT_EQ(border.getDashLen(), 3);
    // The same dash count of 2 is passed, but a solid border drops it and reports 0: the style
    // decides whether dashes are kept.
    f.setBorder(PdfRGB{1, 0, 0}, PdfRGB{0, 0, 1}, 1, CppPDFBorder::solid, 2, dashes);
    EXPECT_EQ(CppPDFBorder(f.getBorder()).getDashLen(), 0);
    // Through the annotation reference the one-colour overload is found, which the field's own
    // setBorder hides from a call on the field wrapper.
    static_cast<CppPDFAnnotation&>(f).setBorder(PdfRGB{0, 1, 0}, 1, CppPDFAnnotation::solid, 0, nullptr);
}

// int in, 1 or 0 out; texts out by the out-text rule; the break string's length rule.
TEST_F(WrapObjects, TruthValuesAndTextsConvertBothWays) {
    CppPDFText text(factory.requestText());
    CppPDFSubmitFormAction submit(factory.requestSubmitFormAction());
    CppPDFObject object(doc);
    // One row per truth value. The functions take the text, the submit action and the object
    // alike, so that lambdas without captures fit one pointer type whichever of the three they
    // use.
    struct Flag {
        const char* what;
        void (*set)(CppPDFText&, CppPDFSubmitFormAction&, CppPDFObject&, int);
        int (*get)(CppPDFText&, CppPDFSubmitFormAction&, CppPDFObject&);
    };
    const Flag flags[] = {
        {"underline", [](CppPDFText& t, CppPDFSubmitFormAction&, CppPDFObject&, int v) { t.setUnderline(v); },
         [](CppPDFText& t, CppPDFSubmitFormAction&, CppPDFObject&) { return t.getUnderline(); }},
        {"strike-through", [](CppPDFText& t, CppPDFSubmitFormAction&, CppPDFObject&, int v) { t.setStrikethrough(v); },
         [](CppPDFText& t, CppPDFSubmitFormAction&, CppPDFObject&) { return t.getStrikethrough(); }},
        {"multi-line", [](CppPDFText& t, CppPDFSubmitFormAction&, CppPDFObject&, int v) { t.setMultiline(v); },
         [](CppPDFText& t, CppPDFSubmitFormAction&, CppPDFObject&) { return t.getMultiline(); }},
        {"word wrap", [](CppPDFText& t, CppPDFSubmitFormAction&, CppPDFObject&, int v) { t.setWordwrap(v); },
         [](CppPDFText& t, CppPDFSubmitFormAction&, CppPDFObject&) { return t.getWordwrap(); }},
        {"format", [](CppPDFText&, CppPDFSubmitFormAction& s, CppPDFObject&, int v) { s.setFormat(v); },
         [](CppPDFText&, CppPDFSubmitFormAction& s, CppPDFObject&) { return s.getFormat(); }},
        {"no-value fields",
         [](CppPDFText&, CppPDFSubmitFormAction& s, CppPDFObject&, int v) { s.setIncludeNoValueFields(v); },
         [](CppPDFText&, CppPDFSubmitFormAction& s, CppPDFObject&) { return s.getIncludeNoValueFields(); }},
        {"reuse", [](CppPDFText&, CppPDFSubmitFormAction&, CppPDFObject& o, int v) { o.setReuse(v); },
         [](CppPDFText&, CppPDFSubmitFormAction&, CppPDFObject& o) { return o.getReuse(); }},
    };
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.what);
        // Nonzero values come back as 1, not as the number given: 5 gives 1 and -2 gives 1. The 0
        // stands between them so that -2 has to switch the flag on again and cannot pass on a
        // value left over.
        for (auto [in, out] : {std::pair{5, 1}, {0, 0}, {-2, 1}}) {
            f.set(text, submit, object, in);
            EXPECT_EQ(f.get(text, submit, object), out);
        }
    }
    // The alignment is a number, not a truth value, and must come back as 10 rather than 1.
    text.setAlignment(10);
    EXPECT_EQ(text.getAlignment(), 10);
    PDFTextField* field = factory.requestTextField();
    CppPDFTextField(field).setMultiline(2);
    // The field keeps its multi-line setting as a bit among its flags, so the 2 has to arrive as
    // true and set that bit.
    EXPECT_TRUE(field->getFieldFlags() & PDFField::multiline);

    CppPDFFactory other;
    // The 7 is a truth value as well and switches the simulated patterns on; the 0 in the same
    // place below switches them off. The last three numbers are the URL colour, here pure blue.
    PDFDocument* flagged = other.createDocument(1, 0, 7, 0.0, 0.0, 1.0);
    EXPECT_EQ(flagged->getSimulatePatterns(), ePdfSimulatePatternsOn);
    EXPECT_EQ(flagged->getUrlColor().blue, 1.0);
    EXPECT_EQ(other.createDocument(1, 1, 0, 0.5, 0.0, 0.0)->getSimulatePatterns(), ePdfSimulatePatternsOff);

    int length = 0;
    factory.setZazIzovivAliasTag("x");
    // The out-text rule: with a null buffer the length comes back as the room needed, closing zero
    // included, and with a buffer as the text's own length. The tag "x" makes a name of 19
    // characters, so first 20, then 19.
    factory.getZazIzovivAliasName(nullptr, &length);
    EXPECT_EQ(length, 20);
    std::string alias(20, '#');
    factory.getZazIzovivAliasName(alias.data(), &length);
    EXPECT_EQ(length, 19);
    EXPECT_STREQ(alias.c_str(), "zazizoviv4_releasex");

    CppPDFDocument document(doc);
    document.getMultilineBreakString(nullptr, &length);
    // The default break string has two characters, plus one for the closing zero.
    EXPECT_EQ(length, 3);
    // Neither a null text nor a length of 0 changes the break string, so the length stays 3. The
    // call with one character does, and then 1 + 1 = 2 is needed.
    document.setMultilineBreakString(nullptr, 1);
    document.setMultilineBreakString("\n", 0);
    document.getMultilineBreakString(nullptr, &length);
    EXPECT_EQ(length, 3);
    document.setMultilineBreakString("\n", 1);
    document.getMultilineBreakString(nullptr, &length);
    EXPECT_EQ(length, 2);

    document.setOrigin(CppPDFDocument::bottomLeft);
    EXPECT_EQ(document.getOrigin(), 1);
    document.setOrigin(CppPDFDocument::topLeft);
    // With a top left origin, the origin's height is measured from the bottom of the page: the
    // full page height less the top margin.
    EXPECT_EQ(document.getOriginY(), doc->getFullPageHeight() - doc->getMargins().Top());
    // Repeated calls hand out the same bookmarker, so wrappers made at different times work on one
    // outline.
    EXPECT_EQ(document.getBookmarker(), document.getBookmarker());
}

// Refusals the builder only logs come back as normal returns and change nothing; a reset makes the object
// take its content again.
TEST_F(WrapObjects, RefusedChangesReturnNormallyAndResetAcceptsAgain) {
    PDFClip* clipObject = factory.requestClip();
    CppPDFClip clip(clipObject);
    clip.setClippingRegion(10, 10, 50, 50);
    clip.resolve();
    // Read after the resolve and compared with the value after the refused change, since the
    // refusal itself gives the caller no sign.
    const double left = clipObject->getRect().Left();
    clip.setClippingRegion(100, 100, 5, 5);
    EXPECT_EQ(clipObject->getRect().Left(), left);
    clip.reset();
    // The same call that was refused above; after the reset it takes effect.
    clip.setClippingRegion(100, 100, 5, 5);
    EXPECT_NE(clipObject->getRect().Left(), left);

    PDFLinkAnnotation* linkObject = factory.requestLinkAnnotation();
    CppPDFLinkAnnotation link(linkObject);
    link.setRect(10, 10, 40, 20);
    link.resolve();
    const double right = linkObject->getRect().Right();
    link.setRect(200, 200, 5, 5);
    EXPECT_EQ(linkObject->getRect().Right(), right);

    const std::string red = makeDib(2, 2, [](int, int) { return 0xFF0000u; });
    const std::string blue = makeDib(3, 1, [](int, int) { return 0x0000FFu; });
    // The handles point into the two strings, which must outlive each insert made with them.
    PDF_HGLOBAL__ redHandle{red.data(), red.size()}, blueHandle{blue.data(), blue.size()};
    PDFSharedImage* imageObject = factory.requestSharedImage();
    CppPDFSharedImage image(imageObject);
    image.insert(&redHandle);
    // Refused without an error: a shared image takes one picture until it is reset. The width
    // shows which one it holds, 2 for red and 3 for blue.
    image.insert(&blueHandle);
    EXPECT_EQ(imageObject->getWidth(), 2);
    image.reset();
    image.insert(&blueHandle);
    EXPECT_EQ(imageObject->getWidth(), 3);

    CppPDFSharedElement placed(factory.requestSharedElement());
    EXPECT_EQ(placed.getResource(), nullptr);
    placed.setResource(image, 10, 10, 0, 0);
    // What comes back is the builder's object, not the wrapper that was passed in.
    EXPECT_EQ(placed.getResource(), imageObject);
    EXPECT_EQ(placed.getWidth(), 3);  // a width of 0 takes the image's own
    placed.reset();
    EXPECT_EQ(placed.getResource(), nullptr);

    CppPDFPattern pattern(factory.requestPattern());
    pattern.setPattern(10, 10, static_cast<PDF_HBITMAP__*>(nullptr), 0x0000FF, 0x00FF00, 40, 20);
    CppPDFImage picture(factory.requestImage());
    // A failed insert throws but does not use up the image: the next one, with a real picture, is
    // accepted. The width is then the 10 asked for, not the bitmap's own 2.
    EXPECT_EQ(thrownBy([&] { picture.insert(0, 0, static_cast<PDF_HGLOBAL__*>(nullptr), 10, 10); }).error, 0x7D476A39);
    picture.insert(0, 0, &redHandle, 10, 10);
    EXPECT_EQ(picture.getWidth(), 10);

    CppPDFField field(factory.requestField());
    // The longest dynamic name that is accepted, 32 characters; the call passes by not throwing.
    field.makeDynamic(std::string(32, 'n').c_str(), 4);
    PDFField* named = factory.requestField();
    CppPDFField(named).setFieldProperties("only", nullptr);
    // With a null value the field's name serves as its value.
    EXPECT_EQ(named->getValue(), "only");
}

// The metafile's extent goes to the builder as left, top, right, bottom: its picture is right - left
// pixels wide and bottom - top high.
TEST_F(WrapObjects, MetafileExtentReachesTheBuilderInOrder) {
    // A metafile without records, so the sizes below can come from nothing but the extent passed
    // in.
    const std::string empty = imaging_fixtures::wmf({}, 0);
    PDF_HMETAFILE__ meta{empty.data(), empty.size()};
    PDFSharedImage* sharedObject = factory.requestSharedImage();
    // The extent starts away from zero, so left and top must really be subtracted: 310 - 10 = 300
    // wide and 220 - 20 = 200 high. Two different results also reveal a swap of the axes.
    CppPDFSharedImage(sharedObject).insert(&meta, 0x00FFFFFF, 10, 20, 310, 220, nullptr);
    EXPECT_EQ(sharedObject->getWidth(), 300);
    EXPECT_EQ(sharedObject->getHeight(), 200);
    PDFImage* placedObject = factory.requestImage();
    // The placed image follows the same order; with the two trailing arguments at 0 it is as large
    // as the extent, 100 by 50.
    CppPDFImage(placedObject).insert(0, 0, &meta, 0x00FFFFFF, 0, 0, 100, 50, nullptr, 0, 0);
    EXPECT_EQ(placedObject->getWidth(), 100);
    EXPECT_EQ(placedObject->getHeight(), 50);
}
