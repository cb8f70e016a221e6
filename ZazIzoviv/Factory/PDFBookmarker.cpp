// The bookmarker: bookmark levels, merging along the open path, hand-over to the document.
#include "PDFBookmarker.h"

#include <climits>
#include <vector>

#include "PDFDocument.h"
#include "PDFElement.h"
#include "PDFErrors.h"
#include "PDFFactory.h"

PDF_FACTORY_KIND(PDFFactory::bookmarker, PDFBookmarker);

PDFBookmarker::~PDFBookmarker() { PDFBookmarker::reset(); }

void PDFBookmarker::addBookmark(int level, const std::string& label, PDFElement* element) {
    if (level < 0) level = 1;
    TFGuard g(addMutex_);
    // An outline has no level 0: such a bookmark would make the whole save fail later, so it is
    // refused here, where the caller can still correct it. A level travels to the server in 16 bits.
    if (level == 0 || level > lastLevel_ + 1 || level > INT16_MAX)
        pdfRaise(pdfmsg::bookmarkTooDeep, __FILE__, __LINE__);
    {
        // A repeated label at the level of an open bookmark only moves that bookmark's destination.
        TFGuard h(openPathMutex_);
        size_t at = static_cast<size_t>(level - 1);
        if (at < openPath_.size() && openPath_[at] && openPath_[at]->getLabel() == label) {
            if (element) openPath_[at]->setDestination(element->getRect().Left(), element->getRect().Top());
            return;
        }
    }
    // The bookmarks reach the server behind a 16-bit count: one more than it can say would be lost.
    if (pending_.entries() + processed_.entries() >= static_cast<size_t>(INT16_MAX))
        pdfRaise(pdfmsg::tooManyBookmarks, __FILE__, __LINE__, {std::to_string(INT16_MAX)});
    auto* mark = new PDFBookMark();
    mark->setLabel(label);
    mark->level = static_cast<int16_t>(level);
    mark->pageIndex = getDocument() ? getDocument()->getPageNumber() : 0;
    if (element) mark->setDestination(element->getRect().Left(), element->getRect().Top());
    lastLevel_ = static_cast<int16_t>(level);
    {
        // The new bookmark closes every open one at its level and below it: the path is cut back to the
        // levels above it, so each bookmark leaves the path once, whatever the outline's depth.
        TFGuard h(openPathMutex_);
        openPath_.resize(static_cast<size_t>(level - 1), nullptr);
        openPath_.push_back(mark);
    }
    pending_.append(mark);
}

int16_t PDFBookmarker::getBookmarkEntries() {
    size_t n = processed_.entries();
    return static_cast<int16_t>(n > INT16_MAX ? INT16_MAX : n);
}

int PDFBookmarker::getBookmarkLevel() {
    TFGuard g(pending_.mutex());
    return pending_.items().empty() ? 0 : pending_.items().back()->level;
}

void PDFBookmarker::resetBookmarks() {
    {
        TFGuard g(pending_.mutex());
        TFGuard h(processed_.mutex());
        for (PDFBookMark* m : pending_.items()) processed_.items().push_back(m);
        pending_.items().clear();
    }
    TFGuard g(openPathMutex_);
    openPath_.clear();
}

void PDFBookmarker::getBookmarks(PdfRecordWriter& stream) {
    TFGuard g(processed_.mutex());
    auto& items = processed_.items();
    while (!items.empty()) {
        PDFBookMark* m = items.front();
        m->write(stream);
        items.pop_front();
        delete m;
    }
}

const PDFBookMark* PDFBookmarker::destinationBeyond(int32_t pages) {
    auto beyond = [pages](const PDFBookMark* m) { return m->getX() >= 0 && m->getY() >= 0 && m->pageIndex >= pages; };
    for (auto* list : {&processed_, &pending_}) {
        TFGuard g(list->mutex());
        for (const PDFBookMark* m : list->items())
            if (beyond(m)) return m;
    }
    return nullptr;
}

void PDFBookmarker::reset() {
    {
        TFGuard g(pending_.mutex());
        for (PDFBookMark* m : pending_.items()) delete m;
        pending_.items().clear();
    }
    {
        TFGuard g(processed_.mutex());
        for (PDFBookMark* m : processed_.items()) delete m;
        processed_.items().clear();
    }
    {
        TFGuard g(openPathMutex_);
        openPath_.clear();
    }
    lastLevel_ = 0;
}
