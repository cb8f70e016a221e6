// The document: geometry, Info, fonts, and the commit and save of pages through the server bridge.
#include "PDFDocument.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "PDFBookmarker.h"
#include "PDFDocumentEpoch.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFPage.h"
#include "PDFSharedResource.h"
#include "PDFSrvDocumentProxy.h"
#include "pdfservices/records.h"
#include "pdfservices/textstring.h"

namespace {
void setDefaultMargins(PDFRect& m) { m.setRect(36, 36, 36, 36); }
std::atomic<uint64_t> gDocumentEpoch{1};

// Tokens that depend on a page's sizes alone, kept for the sizes they were made for: the pages of a
// document mostly share their sizes, and the numbers cost more to write than the rest of a page's frame.
// Sizes are compared by their bits, so that a different zero gets its own tokens. Per thread, like the
// documents that commit pages.
template <size_t N>
class SizedTokens {
public:
    template <class Make>
    const std::string& get(const std::array<double, N>& sizes, Make make) {
        if (!made_ || std::memcmp(sizes.data(), sizes_.data(), sizeof(double) * N) != 0) {
            tokens_.clear();
            made_ = false;
            make(tokens_);
            sizes_ = sizes;
            made_ = true;
        }
        return tokens_;
    }

private:
    bool made_ = false;
    std::array<double, N> sizes_{};
    std::string tokens_;
};
}  // namespace

uint64_t pdfDocumentEpoch() { return gDocumentEpoch.load(std::memory_order_acquire); }
void pdfNextDocumentEpoch() { gDocumentEpoch.fetch_add(1, std::memory_order_acq_rel); }

PDFDocument::PDFDocument(PDFFactory* factory) : factory_(factory) {
    pdfNextDocumentEpoch();
    setDefaultMargins(margins_);
    proxy_ = std::make_unique<PDFSrvDocumentProxy>();
    simulatePatterns_ = proxy_->getSimulatePatterns() ? ePdfSimulatePatternsOn : ePdfSimulatePatternsOff;
    int r = 0, g = 0, b = 255;
    proxy_->getDefaultURLColor(r, g, b);
    urlColor_ = {r / 255.0, g / 255.0, b / 255.0};
}

PDFDocument::PDFDocument(bool linearized, bool useFontEmbeded, bool simulatePatterns, double red, double green,
                         double blue, PDFFactory* factory)
    : factory_(factory) {
    pdfNextDocumentEpoch();
    setDefaultMargins(margins_);
    proxy_ = std::make_unique<PDFSrvDocumentProxy>();
    simulatePatterns_ = simulatePatterns ? ePdfSimulatePatternsOn : ePdfSimulatePatternsOff;
    urlColor_ = {red, green, blue};
    proxy_->setOptions(linearized, useFontEmbeded);
}

PDFDocument::~PDFDocument() { pdfNextDocumentEpoch(); }

void PDFDocument::setPageSize(double width, double height) {
    pdfRequireFinite("A page size", {width, height}, __FILE__, __LINE__);
    // A page outside the range readers accept makes a file no reader shows; the page keeps its size.
    if (width < kMinPageSize || width > kMaxPageSize || height < kMinPageSize || height > kMaxPageSize)
        pdfRaise(pdfmsg::pageSize, __FILE__, __LINE__,
                 {PDFPrimitive::formatReal(width, 3), PDFPrimitive::formatReal(height, 3)});
    pageWidth_ = width;
    pageHeight_ = height;
}

void PDFDocument::setMargins(double top, double left, double bottom, double right) {
    pdfRequireFinite("A page margin", {top, left, bottom, right}, __FILE__, __LINE__);
    margins_.setRect(top, left, bottom, right);
}

double PDFDocument::getPageWidth() const {
    if (scopedForm_) return formWidth_;
    return pageWidth_ - margins_.Left() - margins_.Right();
}

double PDFDocument::getPageHeight() const {
    if (scopedForm_) return formHeight_;
    return pageHeight_ - margins_.Top() - margins_.Bottom();
}

double PDFDocument::getOriginX() const { return scopedForm_ ? 0 : margins_.Left(); }

double PDFDocument::getOriginY() const {
    if (scopedForm_) return origin_ == topLeft ? formHeight_ : 0;
    return origin_ == topLeft ? pageHeight_ - margins_.Top() : margins_.Bottom();
}

void PDFDocument::scopeToForm(PDFSharedForm* form, double width, double height) {
    if (form && width == 0 && height == 0) {
        width = form->getWidth();
        height = form->getHeight();
    }
    scopedForm_ = form;
    formWidth_ = form ? width : 0;
    formHeight_ = form ? height : 0;
}

void PDFDocument::setMultilineBreakString(const char* s) {
    if (s) breakString_ = s;
}

PDFBookmarker*& PDFDocument::getBookmarker() {
    if (!bookmarker_) bookmarker_ = factory_->requestBookmarker();
    return bookmarker_;
}

void PDFDocument::setInfoOptions(const char* creator, const char* title, const char* subject, const char* keywords,
                                 const char* author) {
    info_.reset();
    const char* names[] = {"Creator", "Title", "Subject", "Keywords", "Author"};
    const char* values[] = {creator, title, subject, keywords, author};
    for (int i = 0; i < 5; ++i) {
        if (!values[i]) continue;
        info_.addName(names[i]);
        // Hosts give UTF-8; a reader takes these strings as PDFDocEncoding or UTF-16, never as UTF-8.
        info_.addString(pdfTextString(values[i]));
    }
}

void PDFDocument::setEventLogger(const char* name) { proxy_->setEventLogger(name); }

void PDFDocument::setFileLogger(const char* folder, const char* file, int32_t first, int32_t second, const char* name) {
    proxy_->setFileLogger(folder, file, first, second, name);
}

std::string PDFDocument::bookmarkRecords() {
    if (!bookmarker_) return std::string();
    int16_t b = bookmarker_->getBookmarkEntries();
    if (b <= 0) return std::string();
    PdfRecordWriter w;
    w.putInt16(b);
    bookmarker_->getBookmarks(w);
    return w.bytes();
}

void PDFDocument::commitPage() {
    TFGuard g(controlMutex_);
    if (!page_) return;
    page_->resolveElements();

    // The clip to the margin box, the page's content read straight in after it, and the clip's end; a
    // page without content has none of them. The content is read in one pass, into room for as much as
    // the page before had.
    std::string content = proxy_->takeContentStorage();
    {
        thread_local SizedTokens<4> marginClip;
        const std::string& clip = marginClip.get(
            {margins_.Left(), margins_.Bottom(), getPageWidth(), getPageHeight()}, [&](std::string& out) {
                PDFPrimitive p(64);
                p.addConstant("q");
                p.addReal(margins_.Left(), 3);
                p.addReal(margins_.Bottom(), 3);
                p.addReal(getPageWidth(), 3);
                p.addReal(getPageHeight(), 3);
                p.addConstant("re W n");
                p.getTokens(out);
            });
        content.reserve(std::max(lastContentSize_, clip.size() + 256));
        content += clip;
        size_t head = content.size();
        page_->getContent(content);
        if (content.size() == head) content.clear();
        else content += "Q ";
        lastContentSize_ = content.size() + content.size() / 8;
    }

    std::string annotations;
    int16_t fieldCount = 0;
    int16_t a = page_->getAnnotationEntries(fieldCount);
    if (a != 0) {
        PdfRecordWriter w;
        w.putInt16(a);
        w.putInt16(fieldCount);
        page_->getAnnotations(w);
        annotations = w.bytes();
    }

    std::string bookmarks = bookmarkRecords();

    thread_local SizedTokens<2> boxes;
    const std::string& fragment = boxes.get({pageWidth_, pageHeight_}, [&](std::string& out) {
        PDFPrimitive p(256);
        for (const char* box : {"MediaBox", "CropBox"}) {
            p.addName(box);
            p.startArray();
            p.addReal(0, 3);
            p.addReal(0, 3);
            p.addReal(pageWidth_, 3);
            p.addReal(pageHeight_, 3);
            p.endArray();
        }
        p.addName("Rotate");
        p.addInteger(0);
        p.getTokens(out);
    });

    std::set<uint32_t> ids;
    page_->getResourceList(ids);
    page_->reset();
    proxy_->commitPage(fragment, std::move(content), std::move(annotations), std::move(bookmarks), ids);
    ++pageNumber_;
}

void PDFDocument::save(const char* fileName) {
    if (!fileName) pdfRaiseMissing("the file name", __FILE__, __LINE__);
    if (pageNumber_ == 0) pdfRaise(pdfmsg::noPageCommitted, __FILE__, __LINE__);
    TFGuard g(controlMutex_);
    // A go-to action to a page the file does not have would be written without its destination, which
    // readers refuse: the save is refused instead, and the document stays as it was (a page may follow).
    if (highestDestination_ >= pageNumber_)
        pdfRaise(pdfmsg::destinationBeyondEnd, __FILE__, __LINE__,
                 {std::to_string(highestDestination_), std::to_string(pageNumber_)});
    // So would a bookmark whose page was never committed (the writer would fail with the file half written).
    if (bookmarker_)
        if (const PDFBookMark* m = bookmarker_->destinationBeyond(pageNumber_))
            pdfRaise(pdfmsg::bookmarkBeyondEnd, __FILE__, __LINE__,
                     {m->getLabel().substr(0, 64), std::to_string(m->pageIndex), std::to_string(pageNumber_)});
    if (bookmarker_) bookmarker_->resetBookmarks();
    std::string bookmarks = bookmarkRecords();
    proxy_->save(fileName, std::string(), info_.str(), bookmarks);
}

void PDFDocument::getFontResource(const char* name, ePdfResourceType type, font** out) {
    if (!name || !out) pdfRaiseMissing(name ? "the font's place" : "the font name", __FILE__, __LINE__);
    TFGuard g(fontMutex_);
    // A long text asks for the same font line after line: the last answer is kept at hand.
    if (lastFont_ && lastFontType_ == type && lastFontName_ == name) {
        *out = lastFont_;
        return;
    }
    std::string key = std::string(name) + std::to_string(static_cast<int>(type));
    auto& table = fonts_.items();
    auto it = table.find(key);
    if (it == table.end()) {
        auto f = std::make_unique<font>();
        proxy_->getFontResource(name, type, f->widths, f->crc, f->name);
        it = table.emplace(key, std::move(f)).first;
    }
    lastFont_ = it->second.get();
    lastFontType_ = type;
    lastFontName_ = name;
    *out = lastFont_;
}

bool PDFDocument::findResource(uint32_t crc, ePdfResourceType type, int32_t*, std::string& name) {
    return proxy_->findResource(crc, type, name);
}

void PDFDocument::addResource(uint32_t crc, ePdfResourceType type, const std::string& part1,
                              const std::string& part2, uint32_t nextCrc, int32_t*, std::string& name) {
    proxy_->addResource(crc, type, part1, part2, nextCrc, name);
}

void PDFDocument::reset() {
    TFGuard g(controlMutex_);
    if (page_) page_->reset();
    factory_->recycleObjects(false);
    if (bookmarker_) {
        factory_->reuseObject(bookmarker_);
        bookmarker_ = nullptr;
    }
    // The new server document starts without pages and without the fonts the old one registered, so the
    // page count and the font table start afresh with it.
    // The new server document is made before the old one goes, so a failure leaves the document usable.
    auto fresh = std::make_unique<PDFSrvDocumentProxy>();
    proxy_ = std::move(fresh);
    pageNumber_ = 0;
    highestDestination_ = -1;
    TFGuard f(fontMutex_);
    fonts_.items().clear();
    lastFont_ = nullptr;
    {
        // The forms were the old server document's.
        TFGuard forms(formsMutex_);
        placedForms_.clear();
    }
    pdfNextDocumentEpoch();
}

bool PDFDocument::placedForm(uint32_t crc, const std::string& part1, const std::string& part2,
                             const std::string& keyText, uint32_t& key, std::string& name) {
    TFGuard g(formsMutex_);
    auto it = placedForms_.find(crc);
    if (it == placedForms_.end()) return false;
    for (const PlacedForm& f : it->second) {
        if (f.part2 == part2 && f.part1 == part1 && f.keyText == keyText) {
            key = f.key;
            name = f.name;
            return true;
        }
    }
    return false;
}

void PDFDocument::notePlacedForm(uint32_t crc, const std::string& part1, const std::string& part2,
                                 const std::string& keyText, uint32_t key, const std::string& name) {
    TFGuard g(formsMutex_);
    placedForms_[crc].push_back({part1, part2, keyText, key, name});
}
