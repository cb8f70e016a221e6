// The PDF 1.2 file writer of the server: resource layout, object numbering, the head (header, linearization
// dictionary, first-page cross-reference section, catalog, hint stream, first page), the other pages, the
// shared objects and the tail (page tree, Info, main cross-reference section, placeholders, hint tables).
// It reads pages and resources through a source and writes through a sink, so that the server document and
// the tests drive the same code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "PDFSrvDocument.h"
#include "pdfservices/PDFPrimitive.h"

class PDFSrvCacheResource;
class PDFSrvAnnotationPage;
struct PDFSrvDynamicField;

// One page as the spool gives it back.
struct PDFSrvWriterPage {
    std::string fragment;             // page dictionary entries, verbatim (MediaBox, CropBox, Rotate)
    std::string stream;               // the content stream object's body: dictionary, "stream", data, "endstream"
    std::vector<uint32_t> resources;  // identities of the shared resources the page uses
    std::string annotations;          // the page's annotation records (two counts and the tree), or empty
    // The same body where the source lends it in place instead of copying it into stream (the spool's
    // bytes, valid until the source's next read); empty: stream holds it.
    std::string_view streamInPlace;
};

class PDFSrvWriterSource {
public:
    virtual ~PDFSrvWriterSource() = default;
    virtual uint32_t pageCount() = 0;
    virtual void readPage(uint32_t page, PDFSrvWriterPage& out) = 0;
    // The page's resource identities and annotation records alone (the layout needs no more of a page).
    virtual void readPageIndex(uint32_t page, std::vector<uint32_t>& resources, std::string& annotations) {
        PDFSrvWriterPage p;
        readPage(page, p);
        resources = std::move(p.resources);
        annotations = std::move(p.annotations);
    }
    // The document's resource name of an identity (false: not in the document's resource table).
    virtual bool resourceName(uint32_t crc, std::string& name) = 0;
    // The cached resource, referenced once for the caller (who releases it), or null.
    virtual PDFSrvCacheResource* findResource(uint32_t crc, int16_t type) = 0;
    // The stream data of a resource the caller holds: its part2, or where the cache keeps them in its file
    // alone, the bytes read back into scratch. Null when they cannot be had.
    virtual const std::string* streamData(const PDFSrvCacheResource& r, std::string& scratch);
    // The page's bookmark records (a count and the bookmarks), or empty.
    virtual void readBookmarks(uint32_t /*page*/, std::string& out) { out.clear(); }
    // The interactive form's font (Times-Roman), registered with the document: its identity and name.
    // False when the document cannot have it.
    virtual bool formFont(uint32_t& crc, std::string& name) {
        (void)crc;
        (void)name;
        return false;
    }
};

class PDFSrvWriterSink {
public:
    virtual ~PDFSrvWriterSink() = default;
    virtual void append(const std::string& bytes) = 0;
    // The same for bytes that are not a string of their own (a page's content lent by the spool).
    virtual void appendBytes(const char* bytes, size_t count) { append(std::string(bytes, count)); }
    // Overwrites bytes already written; never changes the file's length.
    virtual void patch(uint64_t offset, const std::string& bytes) = 0;
};

struct PDFSrvWriterOptions {
    bool linearized = true;
    // "Use Embeded": 0 embeds every font program; 1 only those the set accepts. A font is asked about by
    // its key and the tag its head carries (empty for a head of an earlier cache, known by its key alone).
    int32_t useEmbedded = 0;
    std::function<bool(uint32_t fontCrc, const std::string& tag)> isEmbedded;
    std::function<bool(uint32_t fontCrc, const std::string& tag)> isEmbeddedLicensed;
    std::string catalogExtra;  // verbatim at the end of the catalog
    std::string info;          // verbatim at the end of the Info dictionary
    std::string bookmarks;     // the bookmark records handed over at save, after every page's
};

class PDFSrvFileWriter : public PDFSrvDocumentExtension {
public:
    PDFSrvFileWriter(PDFSrvWriterSource& source, PDFSrvWriterSink& sink, PDFSrvWriterOptions options);
    ~PDFSrvFileWriter() override;

    // The four job steps, in this order; writePage for pages 1 .. n-1.
    void writeDocumentHead();
    void writePage(uint32_t page);
    void writeSharedObjects();
    void writeDocumentTail();
    // All steps at once.
    void writeAll();

    uint32_t pageObjectNumber(uint32_t page) const;
    uint64_t fileLength() const { return fileOffset_; }

    struct Record {
        uint32_t number = 0;
        uint32_t crc = 0;
        int16_t type = 0;
    };
    struct Resource {
        uint32_t crc = 0;
        int16_t type = 0;
        std::string name;
        std::vector<uint32_t> pages;    // distinct pages that use it, ascending
        // Page that holds its objects, -1 for the shared section, kOpening for the objects a reader needs
        // to open the document (the interactive form's), which come before the first page.
        int32_t placement = -1;
        bool opening = false;
        std::vector<Record> list1, list2;
        bool symbolic = false;          // a standard font with its own encoding
    };

private:
    struct PageIds {
        uint32_t number = 0, content = 0;
        // The page's own annotation objects (form fields go with the opening objects) and the first number.
        uint32_t annotations = 0, firstAnnotation = 0;
        std::vector<uint32_t> resources;  // distinct, in first-use order
        std::vector<std::pair<uint32_t, size_t>> list1, list2;  // (resource crc, record index)
    };

    void layout();
    void number();
    void beginObject(uint32_t number);
    void flush();
    void writeResources(uint32_t page, const std::vector<std::pair<uint32_t, size_t>>& list);
    void writeResourceObject(const Resource& res, size_t recordIndex);
    void appendResourceDictionary(PDFPrimitive& out, const std::vector<uint32_t>& crcs, int line);
    // The first record of the resource's chain, other than its head, of the class.
    const Record* findRecord(const Resource& res, int16_t cls) const;
    std::string assembleHints();
    void patchNumber(uint64_t offset, uint64_t value);
    // A key with a 10-wide blank-filled 0 that the tail overwrites; the value's file offset.
    uint64_t placeholder(const char* key);
    size_t sharedRefCount() const;
    // Annotations, form fields and outlines: their part of the layout, head, pages and tail.
    void layoutInteractive();
    void layoutOpening();
    void numberInteractive();
    void writeDynamicFieldsObject(const std::vector<std::string>& names);
    void writeAnnotations(uint32_t page);
    void writeOpening();
    void writeAcroForm();
    void writeOutlines();
    void patchDynamicFields();
    class Sink;
    friend class Sink;

    PDFSrvWriterSource& source_;
    PDFSrvWriterSink& sink_;
    PDFSrvWriterOptions options_;
    PDFPrimitive buffer_{1024};
    PDFSrvWriterPage page_;  // the page being written
    uint64_t fileOffset_ = 0;
    // Room for stream data read back from the cache file, kept from one resource to the next.
    std::string streamData_;

    uint32_t pageCount_ = 0;
    std::map<uint32_t, Resource> resources_;
    std::vector<PageIds> pages_;
    // The resource dictionary made last and the resources it names: pages of one text mostly share it.
    std::vector<uint32_t> lastDictionaryIds_;
    std::string lastDictionary_;
    std::vector<std::pair<uint32_t, size_t>> shared1_, shared2_;
    std::vector<std::pair<uint32_t, size_t>> opening1_, opening2_;
    std::vector<std::unique_ptr<PDFSrvAnnotationPage>> trees_;  // by page; null without annotations
    uint32_t fieldObjects_ = 0, firstField_ = 0;
    static constexpr int32_t kOpening = -2;

    uint32_t pagesNumber_ = 0, infoNumber_ = 0, linearNumber_ = 0, catalogNumber_ = 0, hintNumber_ = 0;
    uint32_t acroFormNumber_ = 0, outlinesNumber_ = 0, outlineCount_ = 0, dynamicNumber_ = 0;
    bool hasFields_ = false;
    std::vector<std::string> dynamicNames_;
    uint32_t formFontCrc_ = 0;
    std::vector<uint32_t> fields_;                 // top-level fields of every page, in page order
    std::vector<PDFSrvDynamicField> dynamicFields_;
    std::vector<uint64_t> dynamicSlots_;          // file offsets of each entry's offset and length
    uint32_t firstSharedNumber_ = 0, sharedCount_ = 0, firstSectionCount_ = 0, nextNumber_ = 1;

    // Every object's offset, by number; the first-page section's numbers are those >= firstSection_.
    // Numbers run densely from 1, so the table is indexed by number: a page's objects cost no allocation.
    class Offsets {
    public:
        static constexpr uint64_t kUnwritten = ~uint64_t(0);
        // False when the number has an offset already.
        bool emplace(uint32_t number, uint64_t offset) {
            if (number >= at_.size()) at_.resize(std::max<size_t>(size_t(number) + 1, at_.size() * 2), kUnwritten);
            if (at_[number] != kUnwritten) return false;
            at_[number] = offset;
            written_.push_back(number);
            return true;
        }
        bool has(uint32_t number) const { return number < at_.size() && at_[number] != kUnwritten; }
        uint64_t at(uint32_t number) const {
            if (!has(number)) throw std::out_of_range("object " + std::to_string(number) + " has no offset");
            return at_[number];
        }
        size_t size() const { return written_.size(); }

        // (offset, number) of every written object, in the order written.
        template <class F>
        void forEachWritten(F f) const {
            for (uint32_t n : written_) f(n, at_[n]);
        }

    private:
        std::vector<uint64_t> at_;
        std::vector<uint32_t> written_;
    };
    Offsets offsets_;
    uint32_t firstSection_ = 0;
    uint64_t firstXrefOffset_ = 0, firstXrefEntries_ = 0;
    uint64_t hOffset_ = 0, lOffset_ = 0, eOffset_ = 0, tOffset_ = 0, prevOffset_ = 0;
    uint64_t hintObjectOffset_ = 0, hintEndOffset_ = 0, hintDataOffset_ = 0, hintDataLength_ = 0;
    uint64_t page0End_ = 0, mainXrefOffset_ = 0;
    bool headDone_ = false, tailDone_ = false;
};

// Writes a whole file: runs every step into a file beside path and puts it in place when all are done;
// when a step fails the error is passed on, and a file at path from before stays as it was.
void pdfSrvWriteFile(const std::string& path, PDFSrvWriterSource& source, const PDFSrvWriterOptions& options);
