// The document outline: bookmark record blocks (one per page, in page order, then the document's own)
// linked into a tree by their levels and written as the outline root and one item per bookmark. Items are
// written as soon as a top-level bookmark closes them, so memory holds only the open part of the tree;
// the root, written first, is rewritten in place at the end with the same length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PDFSrvStreamableAnnotation.h"

class PDFSrvOutlines {
public:
    // Numbers come from first on: the root takes first, the items the following ones in reading order.
    PDFSrvOutlines(PDFSrvObjectSink& sink, uint32_t first);
    ~PDFSrvOutlines();
    PDFSrvOutlines(const PDFSrvOutlines&) = delete;
    PDFSrvOutlines& operator=(const PDFSrvOutlines&) = delete;

    // The number of bookmarks in a block (its leading count); a damaged block raises an error.
    static uint32_t countBookmarks(const std::string& block);
    // Writes the root with no children yet.
    void begin();
    // Links the block's bookmarks into the tree; the first bookmark of the outline must be at level 1 and
    // none more than one level below the one before (message 0x7D46E73C).
    void readBookmarks(const std::string& block);
    // Writes the remaining items and rewrites the root.
    void finish();
    uint32_t rootNumber() const { return first_; }
    uint32_t nextNumber() const { return next_; }
    uint64_t rootOffset() const { return rootOffset_; }

private:
    struct Entry {
        uint32_t number = 0;
        PDFBookMark bookmark;
        uint32_t parent = 0, prev = 0, next = 0, first = 0, last = 0, count = 0;
    };
    void writeEntry(const Entry& e, bool root);
    void flushPending();
    [[noreturn]] void tooDeep(int line);

    PDFSrvObjectSink& sink_;
    uint32_t first_;
    uint32_t next_;
    uint64_t rootOffset_ = 0;
    Entry root_;
    Entry* current_ = nullptr;
    std::vector<std::unique_ptr<Entry>> pending_;
    std::vector<Entry*> levels_;
};
