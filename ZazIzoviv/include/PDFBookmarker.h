// The document outline as the host adds it: levels, labels and destinations, merged along the open path,
// kept until the document streams them at a page commit or at save.
#pragma once

#include <cstdint>
#include <map>
#include <string>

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
    TSTValMap<std::string, PDFBookMark*> openPath_;
};
