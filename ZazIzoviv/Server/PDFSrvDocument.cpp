// The server document: page numbering and queueing, the commit throttle, the resource table and save.
#include "PDFSrvDocument.h"

#include <new>

#include "PDFErrors.h"
#include "PDFSrvApplication.h"
#include "PDFSrvFile.h"
#include "PDFSrvHooks.h"
#include "PDFSrvJob.h"
#include "PDFSrvPageBuffer.h"
#include "PDFSrvResourceCache.h"
#include "pdfservices/records.h"

namespace {
constexpr const char* kSource = "ZazIzoviv/Server/PDFSrvDocument";

// A save that fails raises the writer's message, whatever failed inside it; the file error's own text
// (which names the file and the system's reason) is kept in it.
[[noreturn]] void raiseWriteFailed(ExFile* e, int line) {
    std::string why = e->getText();
    ExManager::instance()->unRegisterException(e);
    delete e;
    talspRaise(static_cast<int32_t>(pdfmsg::writeFailed), pdfMessage(pdfmsg::writeFailed) + ": " + why, kSource,
               line);
}

std::unique_ptr<PDFSrvOutputFile> openOutput(const std::string& fileName) {
    try {
        // Written beside the name and put in place once whole: a file saved there before stays until then.
        return std::make_unique<PDFSrvOutputFile>(fileName);
    } catch (ExFile* e) {
        raiseWriteFailed(e, 318);
    }
}

PDFSrvApplication& runningServer() {
    PDFSrvApplication* app = PDFSrvApplication::existing();
    if (!app || !app->isRunning() || !app->threadPool())
        talspRaise(static_cast<int32_t>(pdfmsg::spoolFailed), "the PDF server is not running", kSource, __LINE__);
    return *app;
}
}  // namespace

PDFSrvDocument::PDFSrvDocument() {
    PDFSrvApplication& app = runningServer();
    spoolFileName_ = app.settings.getTempFileName();
    spoolFile_ = std::make_unique<PDFSrvFile>(spoolFileName_);
    pageBuffer_ = std::make_unique<PDFSrvPageBuffer>(spoolFile_.get());
    linearized_ = app.settings.getLinearizedPdf() != 0;
    embedFonts_ = app.settings.getUseFontEmbeded() != 0 ? 1 : 0;
}

PDFSrvDocument::~PDFSrvDocument() {
    // Jobs of this document may still be queued or running: they are waited for, so none touches a
    // document that is gone. (Each job always ends: it finishes, fails, or is discarded by a stopping pool.)
    {
        std::unique_lock<std::mutex> l(stateMutex_);
        stateChanged_.wait(l, [this] { return outstandingJobs_.load() == 0; });
    }
    try {
        if (PDFSrvFileWriter()) PDFSrvFileWriter()->discardDocument(*this);
        if (PDFSrvResources()) PDFSrvResources()->releaseDocument(*this);
    } catch (EFError* e) {
        if (e != ExMemory::instance()) delete e;
        ExManager::instance()->reportExceptions();
    }
    writerState_.reset();
    cacheState_.reset();
    outputFile_.reset();
    pageBuffer_.reset();
    spoolFile_.reset();
    try {
        PDFSrvFile::remove(spoolFileName_);
    } catch (EFError* e) {
        if (e != ExMemory::instance()) delete e;
        ExManager::instance()->reportExceptions();
    }
    TFGuard g(resourceTable_.mutex());
    resourceTable_.items().clear();
}

void PDFSrvDocument::jobStarted() { outstandingJobs_.fetch_add(1); }

void PDFSrvDocument::jobEnded() {
    // Jobs other than the last leave without the lock. The last counts itself out under the lock and wakes
    // the waiters while it holds it: the destructor waits for a count of 0 under the same lock, so it
    // cannot go on and free the lock while this thread still uses it, and no wake-up falls between a
    // waiter's test and its sleep.
    int32_t n = outstandingJobs_.load();
    while (n > 1)
        if (outstandingJobs_.compare_exchange_weak(n, n - 1)) return;
    std::lock_guard<std::mutex> g(stateMutex_);
    outstandingJobs_.fetch_sub(1);
    stateChanged_.notify_all();
}

void PDFSrvDocument::recycleContent(std::unique_ptr<std::string> content) {
    // As many as can be under way at once are kept; a content far larger than usual is let go.
    constexpr size_t kKept = 64, kLargest = size_t(1) << 20;
    if (!content || content->capacity() > kLargest) return;
    std::lock_guard<std::mutex> g(recycledMutex_);
    if (recycled_.size() < kKept) recycled_.push_back(std::move(content));
}

std::string PDFSrvDocument::takeContentStorage() {
    std::unique_ptr<std::string> kept;
    {
        std::lock_guard<std::mutex> g(recycledMutex_);
        if (recycled_.empty()) return std::string();
        kept = std::move(recycled_.back());
        recycled_.pop_back();
    }
    kept->clear();
    return std::move(*kept);
}

void PDFSrvDocument::pageSpooled() {
    {
        TFGuard g(mutex_);
        ++spooledPages_;
    }
    std::lock_guard<std::mutex> g(stateMutex_);
    stateChanged_.notify_all();
}

void PDFSrvDocument::pageFailed() {
    ++failedPages_;
    std::lock_guard<std::mutex> g(stateMutex_);
    stateChanged_.notify_all();
}

void PDFSrvDocument::fileJobEnded(bool ok) {
    std::lock_guard<std::mutex> g(stateMutex_);
    fileJobOk_ = ok;
    fileJobRunning_ = false;
    stateChanged_.notify_all();
}

void PDFSrvDocument::notePageAnnotations(int32_t page, int16_t entries, int16_t dynamicFields) {
    TFGuard g(mutex_);
    if (entries < 0) hasFields_ = true;
    if (dynamicFields != 0) dynamicFieldCount_ = static_cast<int16_t>(dynamicFieldCount_ + dynamicFields);
    annotationCounts_[page] = static_cast<int16_t>(entries < 0 ? -entries : entries);
}

void PDFSrvDocument::addOutlineCount(int32_t n) {
    TFGuard g(mutex_);
    outlineCount_ += n;
}

void PDFSrvDocument::commitPage(std::string* fragment, std::string* content, std::string* annotations,
                                std::string* bookmarks, uint32_t* ids) {
    auto page = std::make_unique<PDFSrvPageRecord>(this);
    page->fragment.reset(fragment);
    page->content.reset(content ? content : new std::string());
    page->annotationRecords.reset(annotations);
    page->bookmarkRecords.reset(bookmarks);
    page->resourceIds.reset(ids);
    PDFSrvApplication& app = runningServer();
    page->pageNumber = committedPages_.load();
    if (ids) {
        TFGuard g(resourceTable_.mutex());
        auto& table = resourceTable_.items();
        for (uint32_t i = 1; i <= ids[0]; ++i) {
            auto it = table.find(ids[i]);
            if (it == table.end()) continue;
            PDFSrvResourceEntry& e = *it->second;
            if (e.firstPage == -1) e.firstPage = page->pageNumber;
            ++e.useCount;
            ++e.pageCount;
        }
    }
    {
        TFGuard g(mutex_);
        ++committedPages_;
    }
    PDFSrvPostJob(new PDFSrvJob(PDFSrvJob::compressPage, this, page.release(), 0));

    // The throttle: while more than "Max Queue Size" pages are unfinished, the committing thread sleeps
    // until a page job ends (a failed page counts as finished, so the wait always ends).
    // The counters are read without the lock first: while the queue is short, which is most of the time
    // when the workers keep up, the committing thread takes no lock the workers take for every page.
    uint32_t limit = static_cast<uint32_t>(app.settings.getPageMaxQueueSize());
    if (limit == 0) return;
    auto within = [&] {
        uint32_t unfinished = static_cast<uint32_t>(committedPages_.load()) -
                              static_cast<uint32_t>(spooledPages_.load() + failedPages_.load());
        return unfinished <= limit;
    };
    if (within()) return;
    std::unique_lock<std::mutex> l(stateMutex_);
    stateChanged_.wait(l, within);
}

bool PDFSrvDocument::waitForSpool() {
    std::unique_lock<std::mutex> l(stateMutex_);
    stateChanged_.wait(l, [this] {
        return failedPages_.load() > 0 || spooledPages_.load() >= committedPages_.load();
    });
    return failedPages_.load() == 0;
}

void PDFSrvDocument::save(const std::string& fileName, const std::string& catalogExtra, const std::string& info,
                          const std::string& bookmarks) {
    {
        TFGuard g(mutex_);
        if (spooledPages_.load() < committedPages_.load()) saveWaiting_ = true;
    }
    if (!waitForSpool()) talspRaise(static_cast<int32_t>(pdfmsg::spoolFailed), pdfMessage(pdfmsg::spoolFailed), kSource, 276);

    catalogExtra_ = catalogExtra.empty() ? nullptr : &catalogExtra;
    infoDictionary_ = info.empty() ? nullptr : &info;
    documentBookmarks_ = nullptr;
    if (!bookmarks.empty()) {
        try {
            PdfRecordReader r(bookmarks);
            outlineCount_ += r.getInt16();
            documentBookmarks_ = &bookmarks;
        } catch (EFError* e) {
            ExManager::instance()->unRegisterException(e);
            delete e;
        }
    }

    outputFile_.reset();
    outputFile_ = openOutput(fileName);
    fileOffset_ = 0;
    {
        std::lock_guard<std::mutex> g(stateMutex_);
        fileJobRunning_ = true;
        fileJobOk_ = false;
    }
    // The saving thread would only sleep while one worker ran the file job's steps one after another:
    // it runs them itself, without a hand-over to a worker and back for the file or for each of its pages.
    // Other documents' jobs go on on the pool meanwhile.
    PDFSrvRunJob(new PDFSrvJob(PDFSrvJob::writeDocumentHead, this, nullptr, 0));

    // The file job has ended (done or failed) by now; it always ends, so the lent texts are never used
    // after save returns.
    bool ok;
    {
        std::unique_lock<std::mutex> l(stateMutex_);
        stateChanged_.wait(l, [this] { return !fileJobRunning_; });
        ok = fileJobOk_;
    }
    catalogExtra_ = nullptr;
    infoDictionary_ = nullptr;
    documentBookmarks_ = nullptr;
    if (!ok) {
        // What was written goes; a file saved under the name before is left as it was.
        outputFile_.reset();
        talspRaise(static_cast<int32_t>(pdfmsg::writeFailed), pdfMessage(pdfmsg::writeFailed), kSource, 335);
    }
    try {
        outputFile_->commit();
    } catch (ExFile* e) {
        outputFile_.reset();
        raiseWriteFailed(e, 340);
    }
    outputFile_.reset();
}

bool PDFSrvDocument::addResource(uint32_t crc, uint16_t type, const std::string& part1, std::string_view part2,
                                 uint32_t nextCrc, std::string& name, uint32_t flags, const SvsDrawnStretches* drawn) {
    PDFSrvResourceApi* r = PDFSrvResources();
    if (!r) pdfNotBuilt("the resource cache", kSource, __LINE__);
    return r->addResource(*this, crc, type, part1, part2, nextCrc, name, flags, drawn);
}

bool PDFSrvDocument::findResource(uint32_t crc, uint16_t type, std::string& name) {
    {
        TFGuard g(resourceTable_.mutex());
        auto it = resourceTable_.items().find(crc);
        if (it != resourceTable_.items().end()) {
            // The table is keyed by identity alone: a resource of another type there is not the one asked
            // for (a form is never drawn as the picture that holds its key), and the caller moves on.
            if (!pdfResourceIs(it->second->type, int16_t(type))) return false;
            name = it->second->name;
            return true;
        }
    }
    PDFSrvResourceApi* r = PDFSrvResources();
    return r ? r->findResource(*this, crc, type, name) : false;
}

void PDFSrvDocument::getFontResource(const std::string& fontName, uint16_t type, std::vector<int32_t>& widths,
                                     uint32_t& crc, std::string& name) {
    PDFSrvResourceApi* r = PDFSrvResources();
    if (!r) pdfNotBuilt("font resources", kSource, __LINE__);
    r->getFontResource(*this, fontName, type, widths, crc, name);
}

void PDFSrvDocument::setOptions(bool linearized, bool embedFonts) {
    linearized_ = linearized;
    embedFonts_ = embedFonts ? 1 : 0;
}

void PDFSrvDocument::setEventLogger(const std::string& name) {
    auto* l = new EFEventLog(true);
    l->setTypeMask(15);
    l->setName(name);
    errorProtocol_.insertLogger(l);
}

void PDFSrvDocument::setFileLogger(const std::string& folder, const std::string& file, int32_t first, int32_t second,
                                   const std::string& name) {
    auto* l = new EFFileLog(folder, file, first, second, true);
    l->setTypeMask(15);
    l->setName(name);
    errorProtocol_.insertLogger(l);
}

void PDFSrvDocument::flushBuffer(PDFPrimitive& buffer, bool countIt) {
    if (buffer.getSize() == 0) return;
    if (!outputFile_) talspRaise(0, "no output file is open", kSource, __LINE__);
    outputFile_->append(buffer.str().data(), buffer.getSize());
    if (countIt) fileOffset_ += static_cast<uint32_t>(buffer.getSize());
    buffer.reset();
}

