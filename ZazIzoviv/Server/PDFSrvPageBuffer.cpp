// Page records: compression and the page spool with its index. Every length read back from the spool is
// checked against what was indexed before it is used.
#include "PDFSrvPageBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "PDFErrors.h"
#include "PDFSrvApplication.h"
#include "PDFSrvDocument.h"
#include "PDFSrvFile.h"
#include "pdfservices/SvsDeflate.h"
#include "pdfservices/records.h"

namespace {
constexpr const char* kSource = "ZazIzoviv/Server/PDFSrvPageBuffer";

void putLE(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t getLE(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) | (static_cast<uint32_t>(u[2]) << 16) |
           (static_cast<uint32_t>(u[3]) << 24);
}

[[noreturn]] void damagedSpool(int line) {
    talspRaise(static_cast<int32_t>(pdfmsg::threadError), "page spool record does not match its index", kSource,
               line);
}
}  // namespace

bool pdfCompressContent(std::string& content, int32_t factor, int32_t minimalSize) {
    uint64_t length = content.size();
    if (factor == 0 || length < 24 || length <= static_cast<uint32_t>(minimalSize)) return false;
    if (factor < 0 || factor > 9) factor = 9;
    // The worker's scratch takes the compressed bytes, which are copied back into the page's own storage
    // (they are fewer): a worker in its stride allocates nothing per page, and every block stays with the
    // thread that made it.
    thread_local std::string scratch;
    if (!svsDeflate(content, factor, scratch) || scratch.size() >= length) return false;
    content.assign(scratch);
    return true;
}

void PDFSrvPageRecord::compressPage() {
    if (!content) return;
    auto* app = PDFSrvApplication::existing();
    int32_t factor = app ? app->settings.getPageCompressionFactor() : 2;
    int32_t minimal = app ? app->settings.getPageCompressionMinimalSize() : 100;
    if (pdfCompressContent(*content, factor, minimal)) compressed = true;
}

void PDFSrvPageRecord::spoolPage() {
    document->pageBuffer()->appendPage(*this);
    if (annotationRecords && !annotationRecords->empty()) {
        PdfRecordReader r(*annotationRecords);
        int16_t e = r.getInt16();
        int16_t g = r.getInt16();
        document->notePageAnnotations(pageNumber, e, g);
    } else {
        document->notePageAnnotations(pageNumber, 0, 0);
    }
    if (bookmarkRecords && !bookmarkRecords->empty()) {
        PdfRecordReader r(*bookmarkRecords);
        document->addOutlineCount(r.getInt16());
    }
}

PDFSrvPageBuffer::PDFSrvPageBuffer(PDFSrvFile* spoolFile) : spoolFile_(spoolFile) {
    PDFPrimitive end(256);
    end.endStreamData();
    streamEnd_ = end.str();
    end_ = spoolFile_->seek(0, 2);
}

void PDFSrvPageBuffer::appendPage(PDFSrvPageRecord& page) {
    static const std::string empty;
    const std::string& content = page.content ? *page.content : empty;
    PDFPrimitive head(256);
    head.startStreamDictionary();
    head.addName("Length");
    head.addInteger(static_cast<int64_t>(content.size()));
    if (page.compressed) {
        head.addName("Filter");
        head.addName("FlateDecode");
    }
    head.endStreamDictionary();
    head.startStreamData();

    uint64_t f = page.fragment ? page.fragment->size() : 0;
    uint64_t s = head.getSize() + content.size() + streamEnd_.size();
    uint64_t a = page.annotationRecords ? page.annotationRecords->size() : 0;
    uint32_t n = page.resourceIds ? page.resourceIds[0] : 0;
    uint64_t r = n ? 4ull + 4ull * n : 0;
    uint64_t b = page.bookmarkRecords ? page.bookmarkRecords->size() : 0;
    uint64_t t = f + s + a + r + b;
    if (t > 0xFFFFFFFFull - kHeaderSize) talspRaise(0, "page too large for the page spool", kSource, __LINE__);

    // One record is built in memory and written with one call, so a failed write leaves no record indexed.
    // The worker keeps its record buffer from page to page.
    thread_local std::string record;
    record.clear();
    record.reserve(kHeaderSize + t);
    Slot slot;
    slot.fragment = static_cast<uint32_t>(f);
    slot.stream = static_cast<uint32_t>(s);
    slot.annotations = static_cast<uint32_t>(a);
    slot.resources = static_cast<uint32_t>(r);
    slot.bookmarks = static_cast<uint32_t>(b);
    char header[kHeaderSize];
    putLE(header, slot.fragment);
    putLE(header + 4, slot.stream);
    putLE(header + 8, slot.annotations);
    putLE(header + 12, slot.resources);
    putLE(header + 16, slot.bookmarks);
    record.append(header, kHeaderSize);
    if (r) {
        char v[4];
        for (uint32_t i = 0; i <= n; ++i) {
            putLE(v, page.resourceIds[i]);
            record.append(v, 4);
        }
    }
    if (f) record += *page.fragment;
    record += head.str();
    record += content;
    record += streamEnd_;
    if (a) record += *page.annotationRecords;
    if (b) record += *page.bookmarkRecords;

    // Records go one after the other; the spool's end is kept here, so a record is one positioned write.
    {
        TFGuard g(spoolFile_->mutex());
        slot.offset = end_;
        spoolFile_->writeAt(record.data(), record.size(), slot.offset);
        end_ += record.size();
    }
    if (n) slot.ids.assign(page.resourceIds.get() + 1, page.resourceIds.get() + 1 + n);
    std::lock_guard<std::mutex> g(indexMutex_);
    index_[page.pageNumber] = std::move(slot);
}

PDFSrvPageBuffer::Place PDFSrvPageBuffer::slotOf(int32_t pageNumber, uint32_t missingNumber, int line,
                                                 std::vector<uint32_t>* ids) {
    std::lock_guard<std::mutex> g(indexMutex_);
    auto it = index_.find(pageNumber);
    if (it == index_.end()) {
        if (missingNumber)
            talspRaise(static_cast<int32_t>(missingNumber), pdfMessage(missingNumber, {std::to_string(pageNumber)}),
                       kSource, line);
        talspRaise(0, "Missing page " + std::to_string(pageNumber), kSource, line);
    }
    if (ids) *ids = it->second.ids;
    return it->second;
}

const char* PDFSrvPageBuffer::readSlot(const Place& slot, uint64_t from, size_t count) {
    // Pages are read back in order and were spooled in about that order: one read brings in the records
    // of many pages, and the next pages are found in it.
    if (from < windowStart_ || from + count > windowStart_ + windowLength_) {
        uint64_t start = from > kReadBehind ? from - kReadBehind : 0;
        size_t behind = static_cast<size_t>(from - start);
        size_t want = std::max(count, kReadAhead) + behind;
        if (window_.size() < want) window_.resize(want);
        // Going forward, the new window begins inside the old one: those bytes are moved to its front
        // instead of being read again (a third of every read before).
        size_t kept = 0;
        const uint64_t oldEnd = windowStart_ + windowLength_;
        if (windowLength_ && start >= windowStart_ && start < oldEnd) {
            kept = static_cast<size_t>(std::min<uint64_t>(oldEnd - start, want));
            std::memmove(window_.data(), window_.data() + (start - windowStart_), kept);
        }
        // A read that fails leaves no window that claims bytes it does not hold.
        windowStart_ = start;
        windowLength_ = 0;
        windowLength_ = kept + spoolFile_->readAt(window_.data() + kept, want - kept, start + kept);
        // The bytes read back must all be there: a spool cut short is an error, never stale bytes.
        if (windowLength_ < behind + count) {
            windowLength_ = 0;
            errno = EIO;
            auto* e = new ExFile(0, 0);
            e->setText(spoolFile_->name() + ": the page spool ends before its record does");
            e->insertBacktrace(kSource, __LINE__, e->getText());
            ExManager::instance()->addException(e);
            throw e;
        }
    }
    const char* at = window_.data() + (from - windowStart_);
    // A record read from its start begins with the header it was written with: anything else was changed
    // behind our back and is not put into a file.
    if (from == slot.offset) {
        if (getLE(at) != slot.fragment || getLE(at + 4) != slot.stream || getLE(at + 8) != slot.annotations ||
            getLE(at + 12) != slot.resources || getLE(at + 16) != slot.bookmarks)
            damagedSpool(__LINE__);
        if (slot.resources && getLE(at + kHeaderSize) != (slot.resources - 4) / 4) damagedSpool(__LINE__);
    }
    return at;
}

void PDFSrvPageBuffer::readPage(int32_t pageNumber) {
    Place slot = slotOf(pageNumber, pdfmsg::missingPage, 170);
    uint32_t r = slot.resources, f = slot.fragment, s = slot.stream, a = slot.annotations;
    const char* base = readSlot(slot, slot.offset, kHeaderSize + size_t(r) + f + s + a) + kHeaderSize;
    View v;
    v.fragmentLength = f;
    v.streamLength = s;
    v.annotationLength = a;
    v.resourceLength = r;
    v.resources = r ? base : nullptr;
    v.fragment = f ? base + r : nullptr;
    v.stream = s ? base + r + f : nullptr;
    v.annotations = a ? base + r + f + s : nullptr;
    view_ = v;
}

void PDFSrvPageBuffer::readIndex(int32_t pageNumber, std::vector<uint32_t>& resources) {
    // One look into the index for both: the identities were kept from the spooling, so the layout of a
    // whole document reads nothing back for them, and only pages with annotations have their records read.
    Place slot = slotOf(pageNumber, pdfmsg::missingPage, 170, &resources);
    uint64_t skip = uint64_t(slot.resources) + slot.fragment + slot.stream;
    uint32_t a = slot.annotations;
    View v;
    v.annotationLength = a;
    v.annotations = a ? readSlot(slot, slot.offset + kHeaderSize + skip, a) : nullptr;
    view_ = v;
}

void PDFSrvPageBuffer::readBookmarks(int32_t pageNumber) {
    Place slot = slotOf(pageNumber, 0, 225);
    uint64_t skip = uint64_t(slot.resources) + slot.fragment + slot.stream + slot.annotations;
    uint32_t b = slot.bookmarks;
    View v;
    v.bookmarkLength = b;
    v.bookmarks = b ? readSlot(slot, slot.offset + kHeaderSize + skip, b) : nullptr;
    view_ = v;
}

size_t PDFSrvPageBuffer::pageCount() {
    std::lock_guard<std::mutex> g(indexMutex_);
    return index_.size();
}

bool PDFSrvPageBuffer::hasPage(int32_t pageNumber) {
    std::lock_guard<std::mutex> g(indexMutex_);
    return index_.count(pageNumber) != 0;
}
