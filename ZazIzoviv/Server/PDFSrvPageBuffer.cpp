// Page records: compression and the page spool with its index. Every length read back from the spool is
// checked against what was indexed before it is used.
#include "PDFSrvPageBuffer.h"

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
    // The worker's scratch holds the compressed bytes; swapping hands the page's old storage to the
    // scratch, so a worker in its stride allocates nothing per page.
    thread_local std::string scratch;
    if (!svsDeflate(content, factor, scratch) || scratch.size() >= length) return false;
    content.swap(scratch);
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
    uint64_t t = f + s + a + r;
    if (b > t) t = b;
    if (t > 0xFFFFFFFFull - kHeaderSize) talspRaise(0, "page too large for the page spool", kSource, __LINE__);

    // One record is built in memory and written with one call, so a failed write leaves no record indexed.
    // The worker keeps its record buffer from page to page.
    thread_local std::string record;
    record.clear();
    record.reserve(kHeaderSize + f + s + a + r + b);
    char header[kHeaderSize];
    putLE(header, static_cast<uint32_t>(f));
    putLE(header + 4, static_cast<uint32_t>(s));
    putLE(header + 8, static_cast<uint32_t>(a));
    putLE(header + 12, static_cast<uint32_t>(r));
    putLE(header + 16, static_cast<uint32_t>(b));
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

    uint64_t offset;
    {
        TFGuard g(spoolFile_->mutex());
        offset = spoolFile_->seek(0, 2);
        spoolFile_->write(record.data(), record.size());
    }
    {
        std::lock_guard<std::mutex> g(indexMutex_);
        index_[page.pageNumber] = offset;
    }
    std::lock_guard<std::mutex> g(mutex_);
    if (largestRecord_ < t) largestRecord_ = static_cast<uint32_t>(t);
}

uint64_t PDFSrvPageBuffer::offsetOf(int32_t pageNumber, uint32_t missingNumber, int line) {
    std::lock_guard<std::mutex> g(indexMutex_);
    auto it = index_.find(pageNumber);
    if (it == index_.end()) {
        if (missingNumber)
            talspRaise(static_cast<int32_t>(missingNumber), pdfMessage(missingNumber, {std::to_string(pageNumber)}),
                       kSource, line);
        talspRaise(0, "Missing page " + std::to_string(pageNumber), kSource, line);
    }
    return it->second;
}

void PDFSrvPageBuffer::readHeader(uint64_t offset) {
    char header[kHeaderSize];
    spoolFile_->seek(static_cast<int64_t>(offset), 0);
    spoolFile_->read(header, kHeaderSize);
    View v;
    v.fragmentLength = getLE(header);
    v.streamLength = getLE(header + 4);
    v.annotationLength = getLE(header + 8);
    v.resourceLength = getLE(header + 12);
    v.bookmarkLength = getLE(header + 16);
    uint64_t body = uint64_t(v.fragmentLength) + v.streamLength + v.annotationLength + v.resourceLength;
    uint32_t largest;
    {
        std::lock_guard<std::mutex> g(mutex_);
        largest = largestRecord_;
        // Every record fits the read buffer once it is as large as the largest indexed one.
        if (readBuffer_.size() < largest) readBuffer_.resize(largest);
    }
    // A header that asks for more than any indexed record needs did not come from this spool.
    if (body > largest || v.bookmarkLength > largest) damagedSpool(__LINE__);
    if (v.resourceLength != 0 && (v.resourceLength < 4 || v.resourceLength % 4 != 0)) damagedSpool(__LINE__);
    view_ = v;
}

void PDFSrvPageBuffer::readPage(int32_t pageNumber) {
    uint64_t offset = offsetOf(pageNumber, pdfmsg::missingPage, 170);
    readHeader(offset);
    uint32_t r = view_.resourceLength, f = view_.fragmentLength, s = view_.streamLength, a = view_.annotationLength;
    size_t total = size_t(r) + f + s + a;
    if (total) spoolFile_->read(readBuffer_.data(), total);
    const char* base = readBuffer_.data();
    if (r && getLE(base) != (r - 4) / 4) damagedSpool(__LINE__);
    view_.resources = r ? base : nullptr;
    view_.fragment = f ? base + r : nullptr;
    view_.stream = s ? base + r + f : nullptr;
    view_.annotations = a ? base + r + f + s : nullptr;
    view_.bookmarks = nullptr;
    view_.bookmarkLength = 0;
}

void PDFSrvPageBuffer::readBookmarks(int32_t pageNumber) {
    uint64_t offset = offsetOf(pageNumber, 0, 225);
    readHeader(offset);
    uint64_t skip = uint64_t(view_.resourceLength) + view_.fragmentLength + view_.streamLength + view_.annotationLength;
    spoolFile_->seek(static_cast<int64_t>(skip), 1);
    uint32_t b = view_.bookmarkLength;
    if (b) spoolFile_->read(readBuffer_.data(), b);
    View v;
    v.bookmarkLength = b;
    v.bookmarks = b ? readBuffer_.data() : nullptr;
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
