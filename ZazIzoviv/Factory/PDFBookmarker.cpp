// The bookmarker: bookmark levels, merging along the open path, hand-over to the document.
#include "PDFBookmarker.h"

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
    // refused here, where the caller can still correct it.
    if (level == 0 || level > lastLevel_ + 1) pdfRaise(pdfmsg::bookmarkTooDeep, __FILE__, __LINE__);
    std::string key = label + std::to_string(level);
    {
        TFGuard h(openPath_.mutex());
        auto it = openPath_.items().find(key);
        if (it != openPath_.items().end()) {
            if (element) it->second->setDestination(element->getRect().Left(), element->getRect().Top());
            return;
        }
    }
    lastLevel_ = static_cast<int16_t>(level);
    auto* mark = new PDFBookMark();
    mark->setLabel(label);
    mark->level = static_cast<int16_t>(level);
    mark->pageIndex = getDocument() ? getDocument()->getPageNumber() : 0;
    if (element) mark->setDestination(element->getRect().Left(), element->getRect().Top());
    {
        TFGuard h(openPath_.mutex());
        auto& path = openPath_.items();
        for (auto it = path.begin(); it != path.end();) {
            if (it->second->level >= level)
                it = path.erase(it);
            else
                ++it;
        }
        path[key] = mark;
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
    TFGuard g(openPath_.mutex());
    openPath_.items().clear();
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
        TFGuard g(openPath_.mutex());
        openPath_.items().clear();
    }
    lastLevel_ = 0;
}
