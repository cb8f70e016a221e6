// The frame: the exception's copies, the lists of texts and the out-text rule, and every builder failure
// reaching the client as CppPDFException with its number and texts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "CppPDF.h"
#include "PDFAdministrator.h"
#include "PDFFactory.h"
#include "talsp/errors.h"
#include "wrap_environment.h"

using namespace wraptest;

TEST(WrapException, OwnsItsTextsAndCopiesThem) {
    CppPDFException none;
    EXPECT_EQ(none.error(), 0);
    EXPECT_EQ(none.message(), nullptr);
    EXPECT_EQ(none.backtrace(), nullptr);

    auto* first = new CppPDFException(42, "text", "trace");
    CppPDFException copy(*first);
    CppPDFException assigned;
    assigned = *first;
    EXPECT_NE(copy.message(), first->message());
    delete first;
    EXPECT_EQ(copy.error(), 42);
    EXPECT_STREQ(copy.message(), "text");
    EXPECT_STREQ(copy.backtrace(), "trace");
    EXPECT_STREQ(assigned.message(), "text");

    auto& self = assigned;
    assigned = self;
    EXPECT_STREQ(assigned.message(), "text");
    EXPECT_STREQ(assigned.backtrace(), "trace");
    CppPDFException partial(7, nullptr, "b");
    EXPECT_EQ(partial.message(), nullptr);
    EXPECT_STREQ(partial.backtrace(), "b");
}

TEST(WrapStringList, AppendsCountsIteratesAndHandsOutTexts) {
    PDFStringList list;
    list.append("abc", 0);
    list.append("abcdef", 3);
    const char withZero[] = {'x', '\0', 'y'};
    list.append(withZero, 3);
    list.append("", 0);
    EXPECT_EQ(list.entries(), 4);

    PDFStringListIterator it(list);
    std::string texts[4];
    for (auto& t : texts) {
        ASSERT_EQ(it.next(), 1);
        int length = -5;
        it.string(nullptr, &length);
        std::string buffer(static_cast<size_t>(length), '#');
        it.string(buffer.data(), &length);
        EXPECT_EQ(buffer[static_cast<size_t>(length)], '\0');  // also for the empty text
        t.assign(buffer.data(), static_cast<size_t>(length));
    }
    EXPECT_EQ(texts[0], "abc");
    EXPECT_EQ(texts[1], "abc");
    EXPECT_EQ(texts[2], std::string(withZero, 3));
    EXPECT_EQ(texts[3], "");
    EXPECT_EQ(it.next(), 0);
    EXPECT_EQ(it.next(), 0);
    it.reset();
    ASSERT_EQ(it.next(), 1);
    int length = 0;
    it.string(nullptr, &length);
    EXPECT_EQ(length, 4);

    // Copies own their texts: clearing one leaves the other, and a copied iterator goes on by itself.
    PDFStringList copy(list);
    PDFStringList assigned;
    assigned = list;
    PDFStringListIterator second(it);
    list.clear();
    EXPECT_EQ(list.entries(), 0);
    EXPECT_EQ(copy.entries(), 4);
    EXPECT_EQ(assigned.entries(), 4);
    EXPECT_EQ(second.next(), 0) << "the copied iterator walks the cleared list it was made over";
    Thrown noText = thrownBy([&] { it.string(nullptr, &length); });
    EXPECT_EQ(noText.error, -1);

    PDFStringList empty;
    PDFStringListIterator none(empty);
    EXPECT_EQ(none.next(), 0);
    CppPDFInit init;
    CppPDFInit other(CppPDFInit::singleThreaded);
}

class WrapFailures : public StartedWrapper {};

// Each builder failure a client can meet, with the number it must carry. The builder's error objects are
// gone afterwards, so a later save of the same process still succeeds.
TEST_F(WrapFailures, EveryBuilderFailureArrivesWithItsNumberAndTexts) {
    CppPDFFactory factory;
    CppPDFFactory fresh;
    CppPDFDocument doc(factory.createDocument());
    CppPDFPage page(doc.getPage());
    CppPDFBookmarker marks(doc.getBookmarker());
    CppPDFAdministrator admin;
    const std::string longScript(65536, 'x');
    const std::string missingFolder = file("no/such/folder/out.pdf");

    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t error;
        const char* uex;  // the message of a failure that is no builder error
    };
    const Case cases[] = {
        {"request before any document", [&] { fresh.requestText(); }, 0x7D410969, nullptr},
        {"save before a commit", [&] { doc.save(file("a.pdf").c_str()); }, 0x7D41EDD1, nullptr},
        {"save without a name", [&] { doc.save(nullptr); }, 0x7D476A39, nullptr},
        {"null element", [&] { page.addElement(nullptr); }, 0x7D42B143, nullptr},
        {"null annotation", [&] { page.addAnnotation(nullptr); }, 0x7D427BA0, nullptr},
        {"bookmark two levels deeper", [&] { marks.addBookmark(2, const_cast<char*>("deep"), 4, nullptr); },
         0x7D46E73C, nullptr},
        {"destination x", [&] { CppPDFGotoAction(factory.requestGotoAction()).setDestination(-1, 10, 0); },
         0x7D43F876, nullptr},
        {"destination y", [&] { CppPDFGotoAction(factory.requestGotoAction()).setDestination(0, -0.5, 0); },
         0x7D43FA76, nullptr},
        {"destination page", [&] { CppPDFGotoAction(factory.requestGotoAction()).setDestination(0, 0, -1); },
         0x7D476220, nullptr},
        {"script too long",
         [&] { CppPDFJavaScriptAction(factory.requestJavaScriptAction()).insertScript(longScript.c_str()); },
         0x7D4225CD, nullptr},
        {"text without a font", [&] { CppPDFText(factory.requestText()).insert(10, 10, "x", 1, 0, 0); }, 0x7D42AC85,
         nullptr},
        {"null element in a form", [&] { CppPDFSharedForm(factory.requestSharedForm()).addElement(nullptr); },
         0x7D42B143, nullptr},
        {"image without a picture",
         [&] { CppPDFImage(factory.requestImage()).insert(0, 0, static_cast<PDF_HGLOBAL__*>(nullptr), 10, 10); },
         0x7D476A39, nullptr},
        {"shared image without a file",
         [&] { CppPDFSharedImage(factory.requestSharedImage()).insert(static_cast<char*>(nullptr)); }, 0x7D476A39,
         nullptr},
        {"field without a name", [&] { CppPDFField(factory.requestField()).setFieldProperties(nullptr, "v"); },
         0x7D476A39, nullptr},
        {"null child field", [&] { CppPDFField(factory.requestField()).addField(nullptr); }, 0x7D42B787, nullptr},
        {"dynamic name of 33", [&] { CppPDFField(factory.requestField()).makeDynamic(std::string(33, 'n').c_str(), 4); },
         0x7D46439E, nullptr},
        {"administrator setting", [&] { admin.getPageMaxQueueSize(); }, 0x7D46B691, nullptr},
        {"administrator path", [&] { admin.validPath(const_cast<char*>("/tmp"), 4); }, 0x7D46B691, nullptr},
        {"negative label length", [&] { marks.addBookmark(0, const_cast<char*>("x"), -1, nullptr); }, -1,
         "UEX: PDFBookmarker::addBookmark"},
        {"no length to fill", [&] { doc.getMultilineBreakString(nullptr, nullptr); }, -1,
         "UEX: PDFDocument::getMultilineBreakString"},
        {"null label with a length", [&] { marks.addBookmark(0, nullptr, 3, nullptr); }, -1,
         "UEX: PDFBookmarker::addBookmark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Thrown t = thrownBy(c.call);
        EXPECT_EQ(t.error, c.error);
        if (c.uex) {
            EXPECT_EQ(t.message, c.uex);
            EXPECT_FALSE(t.hasBacktrace);
        } else {
            EXPECT_FALSE(t.message.empty());
            EXPECT_FALSE(t.backtrace.empty());
        }
        EXPECT_EQ(ExManager::instance()->count(), 0u) << "the builder's error stays registered";
    }

    // After all of that, the document still commits and saves; a save into a missing folder fails cleanly.
    CppPDFPath box(factory.requestPath());
    box.rectangle(10, 10, 100, 50);
    box.paint(CppPDFPath::stroke);
    page.addElement(box);
    doc.commitPage();
    Thrown missing = thrownBy([&] { doc.save(missingFolder.c_str()); });
    EXPECT_EQ(missing.error, 0x7D44B6BC);
    EXPECT_NE(missing.message.find("out.pdf"), std::string::npos) << missing.message;
    EXPECT_EQ(thrownBy([&] { doc.save(file("after.pdf").c_str()); }).error, 0);
    EXPECT_TRUE(std::filesystem::exists(file("after.pdf")));
}

// The administrator is bound to no server: each member fails with its one error and leaves what the
// caller handed in as it was; connect changes nothing of that.
TEST_F(WrapFailures, AdministratorFailsAndLeavesTheCallersValues) {
    CppPDFAdministrator admin;
    PDFAdministrator* held = admin;
    EXPECT_NE(held, nullptr);
    EXPECT_EQ(static_cast<PDFAdministrator*>(admin), held);
    admin.connect("host", 1, "alias", 1);
    EXPECT_EQ(thrownBy([&] { admin.getLinearizedPdf(); }).error, 0x7D46B691);

    int length = 7;
    EXPECT_EQ(thrownBy([&] { admin.getServerFontPath(nullptr, &length); }).error, 0x7D46B691);
    EXPECT_EQ(length, 7);
    PDFStringList list;
    list.append("one", 0);
    list.append("two", 0);
    EXPECT_EQ(thrownBy([&] { admin.getFontList(list); }).error, 0x7D46B691);
    EXPECT_EQ(list.entries(), 2);
    int16_t r = 1, g = 2, b = 3;
    EXPECT_EQ(thrownBy([&] { admin.getDefaultURLColor(r, g, b); }).error, 0x7D46B691);
    EXPECT_EQ(r + g + b, 6);
    EXPECT_EQ(thrownBy([&] { admin.setPageCompressionFactor(9); }).error, 0x7D46B691);
    EXPECT_EQ(thrownBy([&] { admin.addFont(const_cast<char*>("Arial"), 5); }).error, 0x7D46B691);

    // Owning: a facade handed over is deleted with the wrapper, a null one is not touched, and assigning
    // another deletes the one held before (the sanitizers see a leak or a double delete).
    CppPDFAdministrator adopted(new PDFAdministrator());
    adopted = new PDFAdministrator();
    CppPDFAdministrator none(static_cast<PDFAdministrator*>(nullptr));
    EXPECT_EQ(static_cast<PDFAdministrator*>(none), nullptr);
    CppPDFFactory factory(new PDFFactory());
    factory = new PDFFactory();
}
