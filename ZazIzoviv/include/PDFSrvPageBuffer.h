// A committed page on its way through the server, and the page spool: one temporary file per server
// document holding every page as a self-describing record, with an index from page number to the record's
// place, lengths and resource identities. Each record is written with one positioned write; reading back
// in page order takes one read for many records.
//
// Spool record (all integers 32-bit little-endian, no file header, padding or trailer):
//   header: F (fragment), S (stream), A (annotation records), R (resource ids: 4 + 4n, or 0), B (bookmarks)
//   parts, in the order R, F, S, A, B; R is n followed by n resource CRCs; S is the stream dictionary
//   ("Length", and "Filter" "FlateDecode" when compressed) with the start of stream data, the content
//   bytes and the end of stream data.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pdfservices/PDFPrimitive.h"
#include "talsp/sync.h"

class PDFSrvDocument;
class PDFSrvFile;

class PDFSrvPageRecord {
public:
    explicit PDFSrvPageRecord(PDFSrvDocument* document) : document(document) {}
    void compressPage();
    void spoolPage();

    std::unique_ptr<std::string> fragment;
    std::unique_ptr<std::string> content;
    std::unique_ptr<std::string> annotationRecords;
    std::unique_ptr<std::string> bookmarkRecords;
    std::unique_ptr<uint32_t[]> resourceIds;  // element 0 the count
    bool compressed = false;
    int32_t pageNumber = 0;
    PDFSrvDocument* document;
};

// Compresses content with zlib at level factor when the rules allow; true when it was replaced.
bool pdfCompressContent(std::string& content, int32_t factor, int32_t minimalSize);

class PDFSrvPageBuffer {
public:
    static constexpr size_t kHeaderSize = 20;

    struct View {
        uint32_t fragmentLength = 0, streamLength = 0, annotationLength = 0, resourceLength = 0,
                 bookmarkLength = 0;
        const char* fragment = nullptr;
        const char* stream = nullptr;
        const char* annotations = nullptr;
        const char* resources = nullptr;
        const char* bookmarks = nullptr;
    };

    explicit PDFSrvPageBuffer(PDFSrvFile* spoolFile);
    void appendPage(PDFSrvPageRecord& page);
    // Fills view() with the page's resource ids, fragment, stream and annotation records.
    void readPage(int32_t pageNumber);
    // What the layout needs of a page: its resource identities (kept in the index from the spooling) in
    // resources, and view() filled with its annotation records only.
    void readIndex(int32_t pageNumber, std::vector<uint32_t>& resources);
    // Fills view() with the page's bookmark records only.
    void readBookmarks(int32_t pageNumber);
    const View& view() const { return view_; }
    size_t pageCount();
    bool hasPage(int32_t pageNumber);
    // The bytes that close every stream part.
    const std::string& streamEnd() const { return streamEnd_; }

private:
    // Where a page's record lies and the lengths of its header as written.
    struct Place {
        uint64_t offset = 0;
        uint32_t fragment = 0, stream = 0, annotations = 0, resources = 0, bookmarks = 0;
    };
    // The place with the page's resource identities.
    struct Slot : Place {
        std::vector<uint32_t> ids;
    };
    static constexpr size_t kReadAhead = 1 << 18;
    // Workers spool pages in about their order, not exactly: a read starts this far before the record
    // asked for, so that the pages spooled just before it are found in the same read.
    static constexpr size_t kReadBehind = 1 << 17;
    // ids: the page's resource identities as they were kept at its spooling, taken under the same look.
    Place slotOf(int32_t pageNumber, uint32_t missingNumber, int line, std::vector<uint32_t>* ids = nullptr);
    // The count bytes at from, all of them there, read ahead of need; a record read from its start has
    // the header it was written with. Valid until the next read.
    const char* readSlot(const Place& slot, uint64_t from, size_t count);

    std::mutex indexMutex_;              // the index
    std::map<int32_t, Slot> index_;
    PDFSrvFile* spoolFile_;
    uint64_t end_ = 0;                   // where the next record goes; under the spool file's mutex
    std::vector<char> window_;           // spool bytes read ahead, from windowStart_
    uint64_t windowStart_ = 0;
    size_t windowLength_ = 0;
    std::string streamEnd_;
    View view_;
};
