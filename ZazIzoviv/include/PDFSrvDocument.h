// The server side of one document: numbers and queues committed pages, keeps the document's resource
// table, throttles the committing thread, and on save waits for the spool, opens the output file, runs the
// file job and waits for it. It also holds the state the file writer works on.
//
// Every wait ends: a page job that fails, or that is discarded when the pool stops, counts as finished and
// marks the document's page work failed; a file job always reports its own end, done or failed. Save thus
// fails with its defined error instead of waiting for ever, and it looks only at its own document's work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdfservices/PDFPrimitive.h"
#include "pdfservices/PDFPrimitiveState.h"
#include "pdfservices/SvsDeflate.h"
#include "talsp/containers.h"
#include "talsp/log.h"
#include "talsp/sync.h"

class PDFSrvFile;
class PDFSrvOutputFile;
class PDFSrvPageBuffer;
class PDFSrvCacheResource;
class PDFSrvObjectRecord;

// One named shared resource of the document (font, image, colour space, form).
struct PDFSrvResourceEntry {
    std::string name;
    int16_t type = 0;  // the cached resource's type: a look-up for another type does not find it
    int32_t firstPage = -1;
    uint32_t useCount = 0;
    uint32_t pageCount = 0;
    uint32_t objectCount = 0;
    bool shared = false;
    PDFSrvObjectRecord* objects = nullptr;   // the writer's records, owned by the writer's state
    PDFSrvCacheResource* cached = nullptr;   // one reference on the cache's record, released by the cache
};

// State that the file writer or the resource cache keeps per document; deleted with the document.
class PDFSrvDocumentExtension {
public:
    virtual ~PDFSrvDocumentExtension() = default;
};

// A server document's own protocol: its messages go to the loggers the host gave the document, and to the
// server's log while the host gave it none, so that no message of a document is lost unseen.
class SvsErrorProtocol : public EFErrorProtocol {
public:
    void write(int16_t type, const std::string& source, const std::string& text) override {
        if (loggerCount() > 0) EFErrorProtocol::write(type, source, text);
        else EFErrorProtocol::instance()->write(type, source, text);
    }
};

class PDFSrvDocument {
public:
    PDFSrvDocument();
    ~PDFSrvDocument();
    PDFSrvDocument(const PDFSrvDocument&) = delete;
    PDFSrvDocument& operator=(const PDFSrvDocument&) = delete;

    // Takes ownership of all five; ids is count-prefixed.
    void commitPage(std::string* fragment, std::string* content, std::string* annotations, std::string* bookmarks,
                    uint32_t* ids);
    void save(const std::string& fileName, const std::string& catalogExtra, const std::string& info,
              const std::string& bookmarks);
    bool addResource(uint32_t crc, uint16_t type, const std::string& part1, std::string_view part2,
                     uint32_t nextCrc, std::string& name, uint32_t flags, const SvsDrawnStretches* drawn = nullptr);
    bool findResource(uint32_t crc, uint16_t type, std::string& name);
    void getFontResource(const std::string& fontName, uint16_t type, std::vector<int32_t>& widths, uint32_t& crc,
                         std::string& name);
    void setOptions(bool linearized, bool embedFonts);
    void setEventLogger(const std::string& name);
    void setFileLogger(const std::string& folder, const std::string& file, int32_t first, int32_t second,
                       const std::string& name);
    int32_t getEmbedFonts() const { return embedFonts_; }
    bool getLinearized() const { return linearized_; }
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

    // Waits until every committed page is spooled (true) or some page's work failed (false).
    bool waitForSpool();

    // --- for the writers ---
    // The file writer keeps its token buffer and object offsets in its own state (writerState); the
    // document counts the bytes appended to the output file.
    void flushBuffer(PDFPrimitive& buffer, bool countIt);
    uint32_t& fileOffset() { return fileOffset_; }
    PDFSrvOutputFile* outputFile() const { return outputFile_.get(); }
    PDFSrvPageBuffer* pageBuffer() const { return pageBuffer_.get(); }
    const std::string& spoolFileName() const { return spoolFileName_; }
    PDFPrimitiveState& numbering() { return numbering_; }
    TSTValMap<uint32_t, std::unique_ptr<PDFSrvResourceEntry>>& resourceTable() { return resourceTable_; }
    SvsErrorProtocol& errorProtocol() { return errorProtocol_; }
    const std::string* catalogExtra() const { return catalogExtra_; }
    const std::string* infoDictionary() const { return infoDictionary_; }
    const std::string* documentBookmarks() const { return documentBookmarks_; }
    int32_t committedPages() const { return committedPages_.load(); }
    int32_t spooledPages() const { return spooledPages_.load(); }
    bool hasFields() const { return hasFields_; }
    int16_t dynamicFieldCount() const { return dynamicFieldCount_; }
    const std::map<int32_t, int16_t>& annotationCounts() const { return annotationCounts_; }
    int32_t outlineCount() const { return outlineCount_; }
    void setOutlineCount(int32_t n) { outlineCount_ = n; }
    std::unique_ptr<PDFSrvDocumentExtension>& writerState() { return writerState_; }
    std::unique_ptr<PDFSrvDocumentExtension>& cacheState() { return cacheState_; }

    // --- for the page spool and the job pipeline ---
    void notePageAnnotations(int32_t page, int16_t entries, int16_t dynamicFields);
    void addOutlineCount(int32_t n);
    void pageSpooled();
    void pageFailed();
    void fileJobEnded(bool ok);
    void jobStarted();
    void jobEnded();
    // Page contents' storage, handed back once a page is spooled and taken again for the next page's
    // content: a page's content is laid out on the host thread and freed on a worker, and storage made on
    // one thread and freed on another came back from the system, page by page, every time.
    void recycleContent(std::unique_ptr<std::string> content);
    std::string takeContentStorage();
    bool saveWaiting() const { return saveWaiting_; }

private:
    TFMutex mutex_;
    uint32_t fileOffset_ = 0;
    std::atomic<int32_t> committedPages_{0};
    std::atomic<int32_t> spooledPages_{0};
    std::atomic<int32_t> failedPages_{0};
    bool saveWaiting_ = false;
    std::string spoolFileName_;
    std::map<int32_t, int16_t> annotationCounts_;
    int32_t outlineCount_ = 0;
    const std::string* catalogExtra_ = nullptr;
    const std::string* infoDictionary_ = nullptr;
    const std::string* documentBookmarks_ = nullptr;
    bool hasFields_ = false;
    int16_t dynamicFieldCount_ = 0;
    bool linearized_ = true;
    int32_t embedFonts_ = 0;
    SvsErrorProtocol errorProtocol_;
    std::unique_ptr<PDFSrvOutputFile> outputFile_;
    PDFPrimitiveState numbering_{1, 1, 1, 1, 1};
    TSTValMap<uint32_t, std::unique_ptr<PDFSrvResourceEntry>> resourceTable_;
    std::unique_ptr<PDFSrvFile> spoolFile_;
    std::unique_ptr<PDFSrvPageBuffer> pageBuffer_;
    std::unique_ptr<PDFSrvDocumentExtension> writerState_;
    std::unique_ptr<PDFSrvDocumentExtension> cacheState_;

    std::mutex recycledMutex_;
    std::vector<std::unique_ptr<std::string>> recycled_;

    // Progress of the background work, with the condition every wait of this document sleeps on.
    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    // Counted without the state lock: the committing thread starts a job for every page, and the lock
    // is the one the workers take as each page ends. Only the last job's end wakes the waiters.
    std::atomic<int32_t> outstandingJobs_{0};
    bool fileJobRunning_ = false;
    bool fileJobOk_ = false;
};
