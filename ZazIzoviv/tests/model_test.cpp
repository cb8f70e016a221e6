// The document model: pool rules, geometry, path and element tokens, clips, actions, bookmarks, and the
// escaping of host texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "PDFAction.h"
#include "PDFAdministrator.h"
#include "PDFBookmarker.h"
#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFImage.h"
#include "PDFPage.h"
#include "PDFPath.h"
#include "PDFText.h"
#include "pdfservices/records.h"
#include "pipeline_support.h"

using namespace pipeline_test;

namespace {
// Resolves the element first because getContent writes nothing for an unresolved one. From then on
// the element refuses changes, so finish all drawing before calling this.
std::string contentOf(PDFElement* e) {
    e->resolve();
    std::string s;
    e->getContent(s);
    return s;
}
}  // namespace

class Model : public StartedBuilder {};

// Follows objects through the factory by comparing its two counts and the addresses it hands out.
// A request is answered from the pool only by an object of the same class, so a pooled goto action
// stays there while a script action is asked for.
TEST_F(Model, PoolHandsOutOnlyTheExactClassAndTakesEachObjectBackOnce) {
    PDFFactory f;
    // Without a document a request throws, and the zero counts that follow show that the failed
    // request left no half-registered object behind.
    EXPECT_EQ(thrownNumber([&] { f.requestPath(); }), pdfmsg::noDocument);
    EXPECT_EQ(f.inUseCount() + f.availableCount(), 0u);
    // 23 is cast to a kind the factory does not make. That is answered with nullptr, not with an
    // exception as for the missing document.
    EXPECT_EQ(f.requestObject(static_cast<PDFFactory::objectType>(23)), nullptr);

    f.createDocument();
    PDFGotoAction* go = f.requestGotoAction();
    f.reuseObject(go);
    f.reuseObject(go);  // second give-back finds it no longer in use
    EXPECT_EQ(f.availableCount(), 1u);
    PDFJavaScriptAction* js = f.requestJavaScriptAction();
    EXPECT_NE(static_cast<void*>(js), static_cast<void*>(go));
    EXPECT_EQ(f.requestGotoAction(), go);  // the pooled one comes back for its own kind

    // typeid on the dereferenced pointer compares the dynamic class, so an object of a class
    // derived from PDFImage would not pass.
    EXPECT_EQ(typeid(*f.requestObject(PDFFactory::image)), typeid(PDFImage));
}

TEST_F(Model, GivingBackManyTakesEachHandedOutObjectBackOnceInAnyOrder) {
    // Four paths a, b, c, d are handed out in that order; each case gives some back at once (by index;
    // 4 is an object of another factory, 5 marks d as kept by the host first).
    struct Case {
        // Indexes into the four paths, with 4 and 5 as the special marks described above; an index
        // may occur twice.
        std::vector<int> given;
        // The counts expected after reuseObjects. For {5, 2, 3} the list is d, c, d: d is kept by
        // the host, so only c goes back, which leaves 3 in use and 1 available.
        size_t inUse, available;
    } cases[] = {
        {{0, 1, 2, 3}, 0, 4},     // all, in the order handed out
        {{2, 3}, 2, 2},           // the last ones handed out
        {{3, 2}, 2, 2},           // the same, the other way round
        {{0, 1, 2, 3, 3}, 0, 4},  // one given twice
        {{1, 2}, 2, 2},           // from the middle
        {{5, 2, 3}, 3, 1},        // d is kept by the host
        {{4, 2, 3}, 2, 2},        // one that this factory never handed out
    };
    // Owns the path that the last case passes to the wrong factory. It outlives the loop, so its
    // own count can be checked at the end.
    PDFFactory other;
    other.createDocument();
    PDFPath* foreign = other.requestPath();
    for (const Case& c : cases) {
        PDFFactory f;
        f.createDocument();
        std::vector<PDFObject*> paths;
        for (int i = 0; i < 4; ++i) {
            PDFPath* path = f.requestPath();
            // Leaves an "l" operator in each path, so that a path handed out again without being
            // emptied would show up in its content.
            path->line(0, 0, 10, 10);
            paths.push_back(path);
        }
        std::vector<PDFObject*> given;
        for (int i : c.given) {
            if (i == 5) {
                paths[3]->setReuse(false);
                given.push_back(paths[3]);
            } else {
                given.push_back(i == 4 ? foreign : paths[size_t(i)]);
            }
        }
        f.reuseObjects(given);
        EXPECT_EQ(f.inUseCount(), c.inUse) << ::testing::PrintToString(c.given);
        EXPECT_EQ(f.availableCount(), c.available) << ::testing::PrintToString(c.given);
        // A path handed out again is one of those given back, and it comes back empty.
        PDFPath* again = f.requestPath();
        EXPECT_NE(std::find(given.begin(), given.end(), again), given.end());
        EXPECT_EQ(contentOf(again).find(" l "), std::string::npos) << contentOf(again);
    }
    // The foreign path is still in use where it came from: the other factory's reuseObjects
    // neither took it nor gave it back.
    EXPECT_EQ(other.inUseCount(), 1u);
}

// The sequence changes the font alone (10 to 10), the size alone (10 to 12), then both at once,
// then the size again. A text that held on to the previous selection would therefore fail in at
// least one step.
TEST_F(Model, TextsSwitchingFontsAndSizesEachSelectTheirOwn) {
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    struct Case {
        const char* font;
        long size;
    } cases[] = {{"Times-Roman", 10}, {"Helvetica", 10}, {"Helvetica", 12}, {"Times-Roman", 10}, {"Times-Roman", 12}};
    for (const Case& c : cases) {
        PDFDocument::font* font = nullptr;
        // Looks the font up through the document to learn the resource name that the text must
        // write before its size, as in "BT /name 10 Tf ".
        d->getFontResource(c.font, ePdfFont, &font);
        ASSERT_NE(font, nullptr);
        PDFText* t = f.requestText();
        t->setFont(c.font, c.size);
        t->insert(0, 0, "x");
        std::string want = "BT /" + font->name + " " + std::to_string(c.size) + " Tf ";
        EXPECT_NE(contentOf(t).find(want), std::string::npos) << c.font << " " << c.size;
        // Giving the text back lets the next round receive the same object, so setFont also has to
        // replace what the earlier use selected.
        f.reuseObject(t);
    }
}

TEST_F(Model, ReuseFlagKeepsAnObjectUntilTheNextDocument) {
    PDFFactory f;
    f.createDocument();
    PDFPath* keep = f.requestPath();
    keep->setReuse(false);
    f.requestPath();
    // Takes back the second path only; the one marked with setReuse(false) stays, hence one in
    // use. Creating a document overrides the mark, since no object may outlive the document it
    // belongs to.
    f.recycleObjects(true);
    EXPECT_EQ(f.inUseCount(), 1u);
    f.createDocument();
    EXPECT_EQ(f.inUseCount(), 0u);
}

TEST_F(Model, NewDocumentWhileObjectsStillPointIntoTheOldOne) {
    // An element holding a pending action and a clip is still handed out when the document is replaced:
    // everything is taken back before the old document goes (the sanitizer would see any stale use).
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    PDFPath* p = f.requestPath();
    p->annotateWithURL("http://example.test/");
    p->setClipRegion(f.requestClip());
    d->getPage()->addElement(p);
    f.createDocument();
    EXPECT_EQ(f.inUseCount(), 0u);
    // The path, its clip and its URL action. There is no fourth object for the link, because a
    // link is made only when the element is resolved, and this one never was.
    EXPECT_EQ(f.availableCount(), 3u);
}

TEST_F(Model, GeometryFollowsMarginsAndOrigin) {
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    // The page is 612 by 792 with margins of 36, so 612 - 72 = 540 and 792 - 72 = 720. The
    // top-left origin lies at x = 36 and y = 792 - 36 = 756, as page coordinates grow upwards.
    EXPECT_EQ(d->getPageWidth(), 540);
    EXPECT_EQ(d->getPageHeight(), 720);
    EXPECT_EQ(d->getOriginX(), 36);
    EXPECT_EQ(d->getOriginY(), 756);
    // The order is top, left, bottom, right: the width is 612 - 20 - 40 = 552, the height 792 - 10
    // - 30 = 752, and the origin (20, 792 - 10 = 782). With a bottom-left origin y becomes the
    // bottom margin, 30.
    d->setMargins(10, 20, 30, 40);
    EXPECT_EQ(d->getPageWidth(), 552);
    EXPECT_EQ(d->getPageHeight(), 752);
    EXPECT_EQ(d->getOriginX(), 20);
    EXPECT_EQ(d->getOriginY(), 782);
    d->setOrigin(PDFDocument::bottomLeft);
    EXPECT_EQ(d->getOriginY(), 30);
    // A null string from the host must end in the "\r\n" break, not in a null read.
    d->setMultilineBreakString(static_cast<const char*>(nullptr));
    EXPECT_EQ(d->getMultilineBreakString(), "\r\n");
}

// Compares whole token strings, so the order of operators counts too. For a rectangle "re" wants
// the lower left corner: from the top, y is 756 - 0 - 50 = 706; from the bottom it is 36 + 0 = 36.
TEST_F(Model, PathOperatorsInBothOriginModes) {
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    struct Case {
        PDFDocument::OriginType origin;
        std::function<void(PDFPath*)> draw;
        std::string tokens;
    } cases[] = {
        {PDFDocument::topLeft, [](PDFPath* p) { p->rectangle(0, 0, 100, 50); }, "q 36 706 100 50 re Q "},
        {PDFDocument::bottomLeft, [](PDFPath* p) { p->rectangle(0, 0, 100, 50); }, "q 36 36 100 50 re Q "},
        {PDFDocument::topLeft,
         [](PDFPath* p) {
             p->setLinewidth(2);
             // A straight line is shifted sideways by half its width: y is 756 - 20 + 1 = 737 for
             // width 2. The vertical line of the next case has the default width 1, so its x is 36
             // + 5 + 0.5 = 41.5.
             p->line(10, 20, 110, 20);
         },
         "q 2 w 46 737 m 146 737 l Q "},
        {PDFDocument::bottomLeft, [](PDFPath* p) { p->line(5, 0, 5, 10); }, "q 41.5 36 m 41.5 46 l Q "},
        {PDFDocument::topLeft,
         [](PDFPath* p) {
             p->moveTo(0, 0);
             p->curveTo(1, 2, 3, 4, 5, 6);
             p->lineClose();
             // Becomes "B". The next two cases pass 9 and -1, which name no paint mode, and both
             // fall back to the plain stroke "S".
             p->paint(PDFPath::fillStroke);
         },
         "q 36 756 m 37 754 39 752 41 750 c h B Q "},
        {PDFDocument::topLeft, [](PDFPath* p) { p->paint(9); }, "q S Q "},
        {PDFDocument::topLeft, [](PDFPath* p) { p->paint(-1); }, "q S Q "},
        {PDFDocument::topLeft, [](PDFPath* p) { p->paint(PDFPath::closeEvenOddFillStroke); }, "q b* Q "},
        {PDFDocument::topLeft,
         [](PDFPath* p) {
             // Widths below 1 are raised, so 0.5 is written as "1 w".
             p->setLinewidth(0.5);
             p->setFillColorRGB(1, 0, 0.25);
             int dash[] = {4, 2};
             // The phase comes first, then the number of lengths, then the lengths; the operator
             // reverses this to "[ 4 2 ] 3 d".
             p->setDash(3, 2, dash);
         },
         "q 1 w 1 0 0.25 rg [ 4 2 ] 3 d Q "},
    };
    for (const auto& c : cases) {
        // Must precede the drawing, because a path turns host coordinates into page coordinates as
        // it is drawn, not when it is resolved.
        d->setOrigin(c.origin);
        PDFPath* p = f.requestPath();
        c.draw(p);
        EXPECT_EQ(contentOf(p), c.tokens);
        f.reuseObject(p);
    }
}

TEST_F(Model, PathBoundingRectAndCircle) {
    PDFFactory f;
    f.createDocument();
    PDFPath* p = f.requestPath();
    p->rectangle(0, 0, 100, 50);
    EXPECT_EQ(p->getRect().Left(), 36);
    EXPECT_EQ(p->getRect().Bottom(), 706);
    EXPECT_EQ(p->getRect().Right(), 136);
    EXPECT_EQ(p->getRect().Top(), 756);

    PDFPath* r = f.requestPath();
    // Drawn from right to left: the box must still have its smaller x on the left, 36 + 100 = 136,
    // and the larger on the right, 236.
    r->moveTo(200, 0);
    r->lineTo(100, 0);
    EXPECT_EQ(r->getRect().Left(), 136);
    EXPECT_EQ(r->getRect().Right(), 236);

    PDFPath* c = f.requestPath();
    c->circle(0, 0, 10);
    std::string s = contentOf(c);
    // The first and last "m" are the same one, so the four curves form a single unbroken subpath.
    EXPECT_EQ(s.find(" m "), s.rfind(" m "));
    size_t curves = 0;
    for (size_t at = s.find(" c "); at != std::string::npos; at = s.find(" c ", at + 1)) ++curves;
    EXPECT_EQ(curves, 4u);
    // Starts at (0, -10) in host space = (36, 766) on the page, and ends there.
    EXPECT_EQ(s.substr(0, 11), "q 36 766 m ");
    // The first quarter, from (36, 766) to (46, 756). Each control point lies 5.774 from its end
    // of the curve, along the tangent: 36 + 5.774 = 41.774 and 756 + 5.774 = 761.774.
    EXPECT_NE(s.find("41.774 766 46 761.774 46 756 c"), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 12), " 36 766 c Q ");
}

TEST_F(Model, ResolvedElementsRefuseChangesAndUnresolvedReadsNothing) {
    PDFFactory f;
    f.createDocument();
    PDFPath* p = f.requestPath();
    std::string early;
    p->getContent(early);
    EXPECT_TRUE(early.empty());
    p->moveTo(1, 1);
    p->resolve();
    p->resolve();  // "q" once
    // Counted after both resolves, so the difference of two comes from the refused lineTo and
    // setLinewidth alone. Each logs an entry and returns without throwing.
    size_t logged = log->count();
    p->lineTo(5, 5);
    p->setLinewidth(3);
    EXPECT_EQ(log->count(), logged + 2);
    EXPECT_EQ(log->entries.back().type, 2);
    EXPECT_EQ(log->entries.back().text, pdfMessage(pdfmsg::changeAfterResolve));
    std::string s;
    p->getContent(s);
    EXPECT_EQ(s, "q 37 755 m Q ");
}

TEST_F(Model, AFailedResolveLeavesTheElementAsItWasAndOneHandedOutAgainCarriesNothingOfItsLastUse) {
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    PDFPage* page = d->getPage();
    PDFPath* p = f.requestPath();
    PDFClip* clip = f.requestClip();
    clip->setClippingRegion(0, 0, 10, 10);
    p->setClipRegion(clip);
    p->setStrokeColorRGB(1, 0, 0);
    p->setFillColorRGB(0, 1, 0);
    p->annotateWithURL("https://example.invalid/");
    p->moveTo(1, 1);
    // getCrc returns a reference. 7 is only a marker, to be found again in the page's resource
    // list and gone once the path is reused.
    p->getCrc() = 7;
    // Reads the primitives directly, under their mutex, and so shows the buffers without resolving
    // the element, which contentOf would do.
    auto tokens = [](PDFElement* e) {
        std::string s;
        TFGuard g(e->getPrimitives().mutex());
        for (PDFPrimitive* b : e->getPrimitives().items()) b->getTokens(s);
        return s;
    };
    const std::string before = tokens(p);

    // Its link cannot be made over a box with a side that is not a number.
    const double left = p->getRect().Left();
    // Makes resolve fail while it builds the link. The checks after it want no trace of the
    // attempt: not resolved, no annotation, same tokens. With the old side restored, the same path
    // can then be resolved normally.
    p->getRect().Left(std::nan(""));
    EXPECT_EQ(thrownNumber([&] { p->resolve(); }), pdfmsg::notFinite);
    EXPECT_FALSE(p->getIsResolved());
    EXPECT_EQ(p->getAnnotation(), nullptr);
    EXPECT_EQ(tokens(p), before);
    p->getRect().Left(left);

    // Committed as a page does it: resolved, read once, given back with the page.
    page->addElement(p);
    page->resolveElements();
    ASSERT_NE(p->getAnnotation(), nullptr);
    std::string s;
    page->getContent(s);
    // The clip's box starts at 756 - 10 = 746. The path has its own q and Q inside the clip's
    // pair, and the colours come before the path operators.
    EXPECT_EQ(s, "q 36 746 10 10 re W n q 1 0 0 RG 0 1 0 rg 37 755 m Q Q\n");
    EXPECT_EQ(tokens(p), before) << "resolving writes nothing into the buffers";
    std::set<uint32_t> crcs;
    page->getResourceList(crcs);
    EXPECT_EQ(crcs, std::set<uint32_t>{7});
    page->reset();
    EXPECT_EQ(f.inUseCount(), 0u) << "the path, its clip, its link and the link's action all went back";

    PDFPath* again = f.requestPath();
    // The checks that follow mean something only if this is the used object and not a fresh one. A
    // colour component of -1 stands for a colour not set.
    ASSERT_EQ(again, p);
    EXPECT_FALSE(again->getIsResolved());
    EXPECT_EQ(again->getClipRegion(), nullptr);
    EXPECT_EQ(again->getAnnotation(), nullptr);
    EXPECT_EQ(again->getCrc(), 0u);
    EXPECT_EQ(again->getStrokeColor().red, -1);
    EXPECT_EQ(again->getFillColor().green, -1);
    EXPECT_EQ(again->getRect().Left(), 0);
    EXPECT_EQ(tokens(again), "");
    again->moveTo(1, 1);
    page->addElement(again);
    page->resolveElements();
    std::string next;
    page->getContent(next);
    EXPECT_EQ(next, "q 37 755 m Q ");
    std::set<uint32_t> none;
    page->getResourceList(none);
    EXPECT_TRUE(none.empty());
    int16_t fields = 0;
    EXPECT_EQ(page->getAnnotationEntries(fields), 0);
}

TEST_F(Model, ClipsAreSwitchedOnlyWhereTheyChange) {
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    PDFClip* a = f.requestClip();
    a->setClippingRegion(10, 20, 100, 50);
    EXPECT_EQ(a->getRect().Left(), 46);
    EXPECT_EQ(a->getRect().Right(), 146);
    EXPECT_EQ(a->getRect().Bottom(), 686);
    EXPECT_EQ(a->getRect().Top(), 736);
    PDFClip* b = f.requestClip();
    b->setClippingRegion(0, 0, 10, 10);
    // Two neighbours share a clip, then one path has none, then the first clip returns, then
    // another follows. This covers keeping, closing, reopening and replacing a clip.
    PDFClip* clips[] = {a, a, nullptr, a, b};
    for (PDFClip* c : clips) {
        PDFPath* p = f.requestPath();
        p->moveTo(0, 0);
        p->setClipRegion(c);
        d->getPage()->addElement(p);
    }
    PDFPage* page = d->getPage();
    page->resolveElements();
    std::string s;
    page->getContent(s);
    const std::string A = "q 46 686 100 50 re W n ", B = "q 36 746 10 10 re W n ", e = "q 36 756 m Q ";
    // The first two paths share one A. The unclipped third forces "Q", so A has to be written
    // again for the fourth, and is closed before B opens.
    EXPECT_EQ(s, A + e + e + "Q\n" + e + A + e + "Q\n" + B + e + "Q\n");
    std::string again;
    page->getContent(again);
    // A second read gives the same text, so reading must not carry the last open clip over into
    // the next read.
    EXPECT_EQ(again, s);
}

TEST_F(Model, GotoScriptSubmitAndUriActions) {
    PDFFactory f;
    f.createDocument();
    PDFGotoAction* go = f.requestGotoAction();
    EXPECT_EQ(thrownNumber([&] { go->setDestination(-1, 0, 0); }), pdfmsg::destinationX);
    EXPECT_EQ(thrownNumber([&] { go->setDestination(0, NAN, 0); }), pdfmsg::destinationY);
    EXPECT_EQ(thrownNumber([&] { go->setDestination(0, 0, -1); }), pdfmsg::destinationPage);
    go->setDestination(10, 20, 2);
    EXPECT_EQ(go->getX(), 46);
    EXPECT_EQ(go->getY(), 736);
    go->resolve();
    SvsStreamableAction rec;
    go->getStreamable(rec);
    EXPECT_EQ(rec.content, "/Type /Action /S /GoTo ");
    EXPECT_TRUE(rec.hasDestination);
    EXPECT_EQ(rec.page, 2);

    PDFGotoAction* unset = f.requestGotoAction();
    unset->resolve();
    // Reuses the record that still holds page 2, so the 0 has to be written by this call. A
    // missing destination is logged, not thrown.
    unset->getStreamable(rec);
    EXPECT_EQ(rec.page, 0);
    EXPECT_EQ(log->entries.back().text, pdfMessage(pdfmsg::noDestination));

    PDFJavaScriptAction* js = f.requestJavaScriptAction();
    // 65535 characters is the longest script accepted; one more throws.
    js->insertScript(std::string(65535, 'x').c_str());
    EXPECT_EQ(thrownNumber([&] { js->insertScript(std::string(65536, 'x').c_str()); }), pdfmsg::scriptTooLong);

    // The flags are a sum: 2 for including fields without a value and 4 for the format, so both
    // together give 6.
    struct Flags {
        bool include, format;
        const char* flags;
    } table[] = {{true, true, "6"}, {false, true, "4"}, {true, false, "2"}, {false, false, "0"}};
    for (const auto& t : table) {
        PDFSubmitFormAction* s = f.requestSubmitFormAction();
        s->setIncludeNoValueFields(t.include);
        s->setFormat(t.format);
        s->insertURL("http://a.test/(x)");
        // The first URL wins and this one is ignored. The double resolve below must likewise write
        // the content only once.
        s->insertURL("http://second.test/");
        s->resolve();
        s->resolve();
        std::string c;
        s->getContent(c);
        EXPECT_EQ(c, std::string("/Type /Action /S /SubmitForm /F << /FS /URL /F (http://a.test/\\(x\\)) >> /Flags ") +
                         t.flags + " ");
        f.reuseObject(s);
    }

    PDFUriAction* uri = f.requestUriAction();
    uri->insertURL("http://one.test/");
    uri->insertURL("http://two.test/");
    uri->resolve();
    std::string c;
    uri->getContent(c);
    EXPECT_EQ(c, "/Type /Action /S /URI /URI (http://one.test/) ");
}

TEST_F(Model, HostTextsAreEscapedInTheTokens) {
    PDFFactory f;
    // In the expected string, U+20AC appears as the byte order mark \376\377, then byte 0x20,
    // which prints as a space, then \254 for 0xAC. The parentheses and the backslash are escaped
    // so that they cannot end the string early.
    PDFDocument* d = f.createDocument();
    // Info texts are text strings: PDFDocEncoding where it has every character, else UTF-16BE.
    d->setInfoOptions("me (a) \\ b", "\xE2\x80\xA2 \xC5\x93", "caf\xC3\xA9", "\xE2\x82\xAC", ")(");
    EXPECT_EQ(d->getInfo().str(),
              "/Creator (me \\(a\\) \\\\ b) /Title (\\200 \\234) /Subject (caf\\351) "
              "/Keywords (\\376\\377 \\254) /Author (\\)\\() ");
    PDFJavaScriptAction* js = f.requestJavaScriptAction();
    js->insertScript("app.alert(\"\\)\");");
    js->resolve();
    std::string c;
    js->getContent(c);
    EXPECT_EQ(c, "/Type /Action /S /JavaScript /JS (app.alert\\(\"\\\\\\)\"\\);) ");
}

TEST_F(Model, BookmarkLevelsAndMerging) {
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    PDFBookmarker* bm = d->getBookmarker();
    // A bookmark may go at most one level below the current one, so level 2 cannot open an empty
    // outline. Level 0 is refused as well, whereas -3 below is accepted and ends up at level 1.
    EXPECT_EQ(thrownNumber([&] { bm->addBookmark(2, "deep", nullptr); }), pdfmsg::bookmarkTooDeep);
    EXPECT_EQ(thrownNumber([&] { bm->addBookmark(0, "no level", nullptr); }), pdfmsg::bookmarkTooDeep);
    PDFPath* first = f.requestPath();
    first->rectangle(0, 0, 10, 10);
    PDFPath* second = f.requestPath();
    second->rectangle(50, 60, 10, 10);
    bm->addBookmark(-3, "Intro", first);
    bm->addBookmark(1, "Intro", second);  // merged: only the destination moves
    bm->addBookmark(2, "A", nullptr);
    bm->addBookmark(2, "B", nullptr);
    bm->addBookmark(2, "A", nullptr);  // A was closed by B: a new bookmark
    EXPECT_EQ(bm->getBookmarkLevel(), 2);
    // A label and level that read like another's ("A" at 12, "A1" at 2) are another bookmark.
    bm->addBookmark(2, "A1", nullptr);
    for (int level = 3; level <= 11; ++level) bm->addBookmark(level, "step", nullptr);
    bm->addBookmark(12, "A", nullptr);
    EXPECT_EQ(bm->getBookmarkLevel(), 12);
    // Intro once, A, B, A and A1 at level 2, nine steps at levels 3 to 11, and A at level 12: 1 +
    // 4 + 9 + 1 = 15.
    EXPECT_EQ(bm->getBookmarks().entries(), 15u);
    // Resets the level but keeps the entries. Only writing them out with getBookmarks empties the
    // list.
    bm->resetBookmarks();
    EXPECT_EQ(bm->getBookmarkLevel(), 0);
    EXPECT_EQ(bm->getBookmarkEntries(), 15);
    PdfRecordWriter w;
    bm->getBookmarks(w);
    EXPECT_EQ(bm->getBookmarkEntries(), 0);
    PdfRecordReader r(w.bytes());
    PDFBookMark m;
    m.read(r);
    EXPECT_EQ(m.getLabel(), "Intro");
    EXPECT_EQ(m.level, 1);
    // The destination of the second "Intro", as merged: 36 + 50 = 86 and 756 - 60 = 696.
    EXPECT_EQ(m.getX(), 86);
    EXPECT_EQ(m.getY(), 696);
}

TEST_F(Model, AdministratorWithoutBridgeRefusesEverySetting) {
    PDFAdministrator admin;
    admin.connect("host", 1, "alias", true);  // stores nothing
    std::vector<std::string> list;
    std::string text;
    int16_t r, g, b;
    std::vector<std::function<void()>> calls = {
        [&] { admin.getLinearizedPdf(); },
        [&] { admin.setPageCompressionFactor(5); },
        [&] { admin.validPath("/tmp"); },
        [&] { admin.getTempFilesPaths(list); },
        [&] { admin.getDefaultURLColor(r, g, b); },
        [&] { admin.getResourceCacheFileName(text); },
        [&] { admin.addFont("Arial"); },
        [&] { admin.setThreadsConcurrentCount(2); },
    };
    // Getters and setters alike must throw, even after connect was called, since that call sets up
    // no bridge.
    for (auto& call : calls) EXPECT_EQ(thrownNumber(call), pdfmsg::adminNotConnected);
    PDFAdministrator other;
    other = admin;
}
