// The factory, document, page and bookmarker wrappers.
#include "CppPDFDocument.h"

#include "PDFBookmarker.h"
#include "PDFDocument.h"
#include "PDFFactory.h"
#include "PDFPage.h"
#include "WrapCall.h"

using pdfwrap::call;

namespace {
// Forwards calls on the factory, document, page and bookmarker wrappers to their facades. Work
// starts at the factory, which gives out documents and the objects to put in them; a document
// gives access to its page and bookmarker, and the page takes elements and annotations. These
// results are raw facade pointers. The factory wrapper deletes the facade it holds, so it must
// outlast the use made of that factory.
constexpr const char* kFactory = "PDFFactory";
constexpr const char* kDocument = "PDFDocument";
constexpr const char* kPage = "PDFPage";
constexpr const char* kBookmarker = "PDFBookmarker";
}  // namespace

CppPDFFactory::CppPDFFactory() : factory_(new PDFFactory()) {}
// Adopts the factory, which the destructor will delete. The same pointer must not be adopted by a
// second wrapper.
CppPDFFactory::CppPDFFactory(PDFFactory* factory) : factory_(factory) {}
// The comparison guards against deleting a factory that is assigned to the wrapper already holding
// it, which would leave a dangling pointer in factory_.
CppPDFFactory& CppPDFFactory::operator=(PDFFactory* factory) {
    // The wrapper owns what it holds: the factory it gives up would otherwise be lost with its document.
    if (factory != factory_) delete factory_;
    factory_ = factory;
    return *this;
}
CppPDFFactory::~CppPDFFactory() { delete factory_; }
// Lends the pointer; ownership stays with the wrapper.
CppPDFFactory::operator PDFFactory*() { return factory_; }

PDFDocument* CppPDFFactory::getDocument() {
    return call(kFactory, "getDocument", [&] { return factory_->getDocument(); });
}
PDFDocument* CppPDFFactory::createDocument() {
    return call(kFactory, "createDocument", [&] { return factory_->createDocument(); });
}
PDFDocument* CppPDFFactory::createDocument(int linearized, int useFontEmbeded, int simulatePatterns, double red,
                                           double green, double blue) {
    return call(kFactory, "createDocument", [&] {
        // The three ints become bools, so simulatePatterns is just on or off here, although the
        // document's getter returns an ePdfSimulatePatterns value. The color parts are passed on
        // without a range check.
        return factory_->createDocument(linearized != 0, useFontEmbeded != 0, simulatePatterns != 0, red, green, blue);
    });
}
void CppPDFFactory::reuseObject(PDFObject* object) {
    call(kFactory, "reuseObject", [&] { factory_->reuseObject(object); });
}

// Builds one request method for a kind of object: Text gives requestText, which returns a PDFText
// pointer and is reported under the name "requestText".
#define PDFWRAP_REQUEST(Kind)                                                  \
    PDF##Kind* CppPDFFactory::request##Kind() {                                \
        return call(kFactory, "request" #Kind, [&] { return factory_->request##Kind(); }); \
    }
// A new kind needs a PDF class of that name, a request method on PDFFactory and a declaration in
// the wrapper's header, all with the same spelling.
PDFWRAP_REQUEST(Text)
PDFWRAP_REQUEST(LinkAnnotation)
PDFWRAP_REQUEST(Path)
PDFWRAP_REQUEST(Image)
PDFWRAP_REQUEST(Pattern)
PDFWRAP_REQUEST(UriAction)
PDFWRAP_REQUEST(Clip)
PDFWRAP_REQUEST(SubmitFormAction)
PDFWRAP_REQUEST(TextField)
PDFWRAP_REQUEST(SharedElement)
PDFWRAP_REQUEST(SharedImage)
PDFWRAP_REQUEST(SharedForm)
PDFWRAP_REQUEST(ListBox)
PDFWRAP_REQUEST(GotoAction)
PDFWRAP_REQUEST(JavaScriptAction)
PDFWRAP_REQUEST(ResetFormAction)
PDFWRAP_REQUEST(Field)
#undef PDFWRAP_REQUEST

void CppPDFFactory::setServer(const char* host, unsigned short port) {
    // The port is an unsigned short. A larger number wraps on the way in, so 65616 arrives as 80.
    call(kFactory, "setServer", [&] { factory_->setServer(host, port); });
}
void CppPDFFactory::setWatcher(const char* host, unsigned short port) {
    call(kFactory, "setWatcher", [&] { factory_->setWatcher(host, port); });
}
void CppPDFFactory::setZazIzovivAliasTag(const char* tag) {
    call(kFactory, "setZazIzovivAliasTag", [&] { factory_->setZazIzovivAliasTag(tag); });
}
void CppPDFFactory::getZazIzovivAliasName(char* buffer, int* length) {
    // The facade's result goes directly into textOut within one expression, so even a temporary
    // string lives until the copy is finished.
    call(kFactory, "getZazIzovivAliasName", [&] { pdfwrap::textOut(factory_->getZazIzovivAliasName(), buffer, length); });
}
void CppPDFFactory::getRvmWatcherHost(char* buffer, int* length) {
    call(kFactory, "getRvmWatcherHost", [&] { pdfwrap::textOut(factory_->getRvmWatcherHost(), buffer, length); });
}
unsigned short CppPDFFactory::getRvmWatcherPort() {
    return call(kFactory, "getRvmWatcherPort", [&] { return factory_->getRvmWatcherPort(); });
}
void CppPDFFactory::getZazIzovivHost(char* buffer, int* length) {
    call(kFactory, "getZazIzovivHost", [&] { pdfwrap::textOut(factory_->getZazIzovivHost(), buffer, length); });
}
unsigned short CppPDFFactory::getZazIzovivPort() {
    return call(kFactory, "getZazIzovivPort", [&] { return factory_->getZazIzovivPort(); });
}

PDFWRAP_LEVEL(CppPDFDocument, CppPDFObject, PDFDocument, document_)

PDFPage* CppPDFDocument::getPage() {
    return call(kDocument, "getPage", [&] { return document_->getPage(); });
}
PDFBookmarker* CppPDFDocument::getBookmarker() {
    return call(kDocument, "getBookmarker", [&] { return document_->getBookmarker(); });
}
// Putting this pointer in a CppPDFFactory makes that wrapper its owner, and its destructor will
// delete the factory. Use the raw pointer unless ownership is really meant to move.
PDFFactory* CppPDFDocument::getFactory() {
    return call(kDocument, "getFactory", [&] { return document_->getFactory(); });
}
void CppPDFDocument::reset() {
    call(kDocument, "reset", [&] { document_->reset(); });
}
void CppPDFDocument::commitPage() {
    call(kDocument, "commitPage", [&] { document_->commitPage(); });
}
void CppPDFDocument::save(const char* fileName) {
    call(kDocument, "save", [&] { document_->save(fileName); });
}
void CppPDFDocument::setPageSize(double width, double height) {
    call(kDocument, "setPageSize", [&] { document_->setPageSize(width, height); });
}
// The order is top, left, bottom, right, not the clockwise one: setMargins(72, 36, 72, 18) puts 36
// on the left and 18 on the right.
void CppPDFDocument::setMargins(double top, double left, double bottom, double right) {
    call(kDocument, "setMargins", [&] { document_->setMargins(top, left, bottom, right); });
}
double CppPDFDocument::getPageHeight() {
    return call(kDocument, "getPageHeight", [&] { return document_->getPageHeight(); });
}
double CppPDFDocument::getPageWidth() {
    return call(kDocument, "getPageWidth", [&] { return document_->getPageWidth(); });
}
double CppPDFDocument::getOriginY() {
    return call(kDocument, "getOriginY", [&] { return document_->getOriginY(); });
}
double CppPDFDocument::getOriginX() {
    return call(kDocument, "getOriginX", [&] { return document_->getOriginX(); });
}
// Takes no length, so the text must be zero-terminated; the overload below suits text that is not.
void CppPDFDocument::setMultilineBreakString(const char* text) {
    call(kDocument, "setMultilineBreakString", [&] { document_->setMultilineBreakString(text); });
}
void CppPDFDocument::setMultilineBreakString(const char* text, int length) {
    // Null text or a length below 1 leaves the current break string as it was, so this overload
    // cannot clear it. Testing before the cast matters: a length of -1 would otherwise become a
    // huge size_t.
    if (!text || length < 1) return;
    call(kDocument, "setMultilineBreakString",
         [&] { document_->setMultilineBreakString(std::string(text, static_cast<size_t>(length))); });
}
void CppPDFDocument::scopeToForm(PDFSharedForm* form) {
    call(kDocument, "scopeToForm", [&] { document_->scopeToForm(form); });
}
// Five strings of the same type follow one another, with creator first and author last, so the
// compiler cannot catch a wrong order.
void CppPDFDocument::setInfoOptions(const char* creator, const char* title, const char* subject,
                                    const char* keywords, const char* author) {
    call(kDocument, "setInfoOptions", [&] { document_->setInfoOptions(creator, title, subject, keywords, author); });
}
void CppPDFDocument::setEventLogger(const char* name) {
    call(kDocument, "setEventLogger", [&] { document_->setEventLogger(name); });
}
// Both numbers are passed on in the order given and are not checked here.
void CppPDFDocument::setFileLogger(const char* folder, const char* file, int32_t first, int32_t second,
                                   const char* name) {
    call(kDocument, "setFileLogger", [&] { document_->setFileLogger(folder, file, first, second, name); });
}
CppPDFDocument::OriginType CppPDFDocument::getOrigin() {
    return call(kDocument, "getOrigin", [&] { return static_cast<OriginType>(document_->getOrigin()); });
}
void CppPDFDocument::setOrigin(OriginType origin) {
    // Converts by number, as getOrigin does the other way; the two OriginType enums must keep the
    // same values in step.
    call(kDocument, "setOrigin", [&] { document_->setOrigin(static_cast<PDFDocument::OriginType>(origin)); });
}
void CppPDFDocument::getMultilineBreakString(char* buffer, int* length) {
    call(kDocument, "getMultilineBreakString",
         [&] { pdfwrap::textOut(document_->getMultilineBreakString(), buffer, length); });
}
PdfRGB CppPDFDocument::getUrlColor() {
    return call(kDocument, "getUrlColor", [&] { return document_->getUrlColor(); });
}
ePdfSimulatePatterns CppPDFDocument::getSimulatePatterns() {
    // No cast is needed, since wrapper and facade share this enum type.
    return call(kDocument, "getSimulatePatterns", [&] { return document_->getSimulatePatterns(); });
}
int CppPDFDocument::getPageNumber() {
    return call(kDocument, "getPageNumber", [&] { return document_->getPageNumber(); });
}

PDFWRAP_LEVEL(CppPDFPage, CppPDFObject, PDFPage, page_)

void CppPDFPage::reset() {
    call(kPage, "reset", [&] { page_->reset(); });
}
// Takes the raw facade pointer, and the wrapper keeps no reference of its own. Annotations go
// through addAnnotation instead, as the facade has a separate call for them.
void CppPDFPage::addElement(PDFElement* element) {
    call(kPage, "addElement", [&] { page_->addElement(element); });
}
void CppPDFPage::addAnnotation(PDFAnnotation* annotation) {
    call(kPage, "addAnnotation", [&] { page_->addAnnotation(annotation); });
}

PDFWRAP_LEVEL(CppPDFBookmarker, CppPDFObject, PDFBookmarker, bookmarker_)

void CppPDFBookmarker::addBookmark(int level, char* label, int length, PDFElement* element) {
    call(kBookmarker, "addBookmark",
         [&] { bookmarker_->addBookmark(level, pdfwrap::textIn(label, length), element); });
}
int CppPDFBookmarker::getBookmarkLevel() {
    return call(kBookmarker, "getBookmarkLevel", [&] { return bookmarker_->getBookmarkLevel(); });
}
void CppPDFBookmarker::resetBookmarks() {
    call(kBookmarker, "resetBookmarks", [&] { bookmarker_->resetBookmarks(); });
}
void CppPDFBookmarker::reset() {
    call(kBookmarker, "reset", [&] { bookmarker_->reset(); });
}
