// The document outline as the host adds it: levels, labels and destinations, merged along the open path,
// kept until the document streams them at a page commit or at save.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PDFObject.h"
#include "pdfservices/records.h"
#include "talsp/containers.h"

class PDFElement;
class PDFFactory;

class PDFBookmarker : public PDFObject {
public:
    void reset() override;
    ~PDFBookmarker() override;
    void addBookmark(int level, const std::string& label, PDFElement* element);
    int16_t getBookmarkEntries();
    int getBookmarkLevel();
    void resetBookmarks();
    // Writes the processed bookmarks and deletes them.
    void getBookmarks(PdfRecordWriter& stream);
    // The first bookmark not yet handed on whose destination lies on page `pages` or later (pages counted
    // from 0), or null.
    const PDFBookMark* destinationBeyond(int32_t pages);
    TSTValDlist<PDFBookMark*>& getBookmarks() { return pending_; }
    TSTValDlist<PDFBookMark*>& getProcessedBookmarks() { return processed_; }

protected:
    friend class PDFFactory;
    PDFBookmarker() = default;

private:
    int16_t lastLevel_ = 0;
    TFMutex addMutex_;
    TSTValDlist<PDFBookMark*> pending_;
    TSTValDlist<PDFBookMark*> processed_;
    // The bookmarks a repeated label can still be merged into: the open one of each level, from level 1
    // down to the newest bookmark (null where a level has none since resetBookmarks).
    TFMutex openPathMutex_;
    std::vector<PDFBookMark*> openPath_;
};
