// The server's file writer, installed into the server at load time: each job step of a save drives the
// document's writer state, which reads pages from the document's spool, resources from its table and the
// cache, and writes through the document's output file.
#include <cstring>

#include "PDFSrvApplication.h"
#include "PDFSrvDocument.h"
#include "PDFSrvFile.h"
#include "PDFSrvFileWriter.h"
#include "PDFSrvHooks.h"
#include "PDFSrvPageBuffer.h"
#include "PDFSrvResourceCache.h"
#include "talsp/log.h"

namespace {

class DocumentSource : public PDFSrvWriterSource {
public:
    explicit DocumentSource(PDFSrvDocument& d) : doc_(d) {}
    uint32_t pageCount() override { return static_cast<uint32_t>(doc_.spooledPages()); }
    void readPage(uint32_t page, PDFSrvWriterPage& out) override {
        PDFSrvPageBuffer* spool = doc_.pageBuffer();
        if (!spool) throw std::logic_error("the document has no page spool");
        spool->readPage(static_cast<int32_t>(page));
        const PDFSrvPageBuffer::View& v = spool->view();
        out.fragment.assign(v.fragment ? v.fragment : "", v.fragmentLength);
        out.annotations.assign(v.annotations ? v.annotations : "", v.annotationLength);
        // The content is lent in place: the writer appends it before it reads from the spool again.
        out.stream.clear();
        out.streamInPlace = v.stream ? std::string_view(v.stream, v.streamLength) : std::string_view();
        out.resources.clear();
        if (v.resources && v.resourceLength >= 4) {
            uint32_t n = 0;
            std::memcpy(&n, v.resources, 4);
            // The spool has checked its record lengths; the count is still held to the part it came in.
            n = std::min<uint32_t>(n, (v.resourceLength - 4) / 4);
            for (uint32_t i = 0; i < n; ++i) {
                const unsigned char* p = reinterpret_cast<const unsigned char*>(v.resources) + 4 + 4 * i;
                out.resources.push_back(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                        uint32_t(p[3]) << 24);
            }
        }
    }
    void readPageIndex(uint32_t page, std::vector<uint32_t>& resources, std::string& annotations) override {
        PDFSrvPageBuffer* spool = doc_.pageBuffer();
        if (!spool) throw std::logic_error("the document has no page spool");
        spool->readIndex(static_cast<int32_t>(page), resources);
        const PDFSrvPageBuffer::View& v = spool->view();
        annotations.assign(v.annotations ? v.annotations : "", v.annotationLength);
    }
    bool resourceName(uint32_t crc, std::string& name) override {
        TFGuard g(doc_.resourceTable().mutex());
        auto& table = doc_.resourceTable().items();
        auto it = table.find(crc);
        if (it == table.end() || !it->second) return false;
        name = it->second->name;
        return true;
    }
    PDFSrvCacheResource* findResource(uint32_t crc, int16_t type) override {
        return PDFSrvCacheBroker::instance()->findResource(crc, type);
    }
    const std::string* streamData(const PDFSrvCacheResource& r, std::string& scratch) override {
        return PDFSrvCacheBroker::instance()->part2(r, scratch);
    }
    void readBookmarks(uint32_t page, std::string& out) override {
        out.clear();
        // The spool counted every page's bookmarks: without any there is nothing to read back.
        if (doc_.outlineCount() == 0) return;
        PDFSrvPageBuffer* spool = doc_.pageBuffer();
        if (!spool) throw std::logic_error("the document has no page spool");
        spool->readBookmarks(static_cast<int32_t>(page));
        const PDFSrvPageBuffer::View& v = spool->view();
        out.assign(v.bookmarks ? v.bookmarks : "", v.bookmarkLength);
    }
    bool formFont(uint32_t& crc, std::string& name) override {
        PDFSrvResourceApi* r = PDFSrvResources();
        if (!r) return false;
        std::vector<int32_t> widths;
        r->getFontResource(doc_, "Times-Roman", 8737, widths, crc, name);
        return true;
    }

private:
    PDFSrvDocument& doc_;
};

// Collects what the writer appends and writes it in large pieces: the writer hands over each object on
// its own, and a system call per object cost the save more than the writing itself.
class DocumentSink : public PDFSrvWriterSink {
public:
    static constexpr size_t kPiece = 1 << 18;
    // The piece's room is taken once: grown piece by piece, it was copied again at every step and came
    // as fresh memory from the system each time.
    explicit DocumentSink(PDFSrvDocument& d) : doc_(d) { pending_.reserve(kPiece); }
    void append(const std::string& bytes) override { appendBytes(bytes.data(), bytes.size()); }
    void appendBytes(const char* bytes, size_t count) override {
        doc_.fileOffset() += static_cast<uint32_t>(count);
        if (pending_.size() + count > kPiece) {
            flush();
            if (count >= kPiece) {
                // Larger than a piece: written as it is, without a copy.
                file().append(bytes, count);
                return;
            }
        }
        pending_.append(bytes, count);
    }
    void patch(uint64_t offset, const std::string& bytes) override {
        flush();
        file().patch(bytes.data(), bytes.size(), offset);
    }
    void flush() {
        if (pending_.empty()) return;
        file().append(pending_.data(), pending_.size());
        pending_.clear();
    }

private:
    PDFSrvOutputFile& file() {
        PDFSrvOutputFile* f = doc_.outputFile();
        if (!f) throw std::logic_error("the document has no output file");
        return *f;
    }
    PDFSrvDocument& doc_;
    std::string pending_;
};

struct WriterState : PDFSrvDocumentExtension {
    WriterState(PDFSrvDocument& d, PDFSrvWriterOptions o) : source(d), sink(d), writer(source, sink, std::move(o)) {}
    DocumentSource source;
    DocumentSink sink;
    class PDFSrvFileWriter writer;  // "class": the server's hook function of the same name hides the type
};

class DocumentWriter : public PDFSrvFileWriterApi {
public:
    void writeDocumentHead(PDFSrvDocument& doc) override {
        PDFSrvWriterOptions o;
        o.linearized = doc.getLinearized();
        if (const std::string* c = doc.catalogExtra()) o.catalogExtra = *c;
        if (const std::string* i = doc.infoDictionary()) o.info = *i;
        // The document's own choice: the setting "Use Embeded" when it was made, or the flag its host gave.
        o.useEmbedded = doc.getEmbedFonts();
        if (const std::string* b = doc.documentBookmarks()) o.bookmarks = *b;
        if (PDFSrvApplication* app = PDFSrvApplication::existing()) {
            o.isEmbedded = [app](uint32_t crc, const std::string& tag) {
                return app->settings.isFontEmbeded(crc, tag);
            };
            o.isEmbeddedLicensed = [app](uint32_t crc, const std::string& tag) {
                return app->settings.isFontEmbededLicensed(crc, tag);
            };
        }
        auto state = std::make_unique<WriterState>(doc, std::move(o));
        WriterState* s = state.get();
        doc.writerState() = std::move(state);
        s->writer.writeDocumentHead();
    }
    void writePage(PDFSrvDocument& doc, int32_t page) override { state(doc).writer.writePage(static_cast<uint32_t>(page)); }
    void writeSharedObjects(PDFSrvDocument& doc) override { state(doc).writer.writeSharedObjects(); }
    void writeDocumentTail(PDFSrvDocument& doc) override {
        WriterState& s = state(doc);
        s.writer.writeDocumentTail();
        s.sink.flush();
        doc.writerState().reset();
    }
    void discardDocument(PDFSrvDocument& doc) override { doc.writerState().reset(); }

private:
    static WriterState& state(PDFSrvDocument& doc) {
        auto* s = dynamic_cast<WriterState*>(doc.writerState().get());
        if (!s) throw std::logic_error("file step without the document head");
        return *s;
    }
};

struct Registrar {
    Registrar() {
        static DocumentWriter writer;
        PDFSrvInstallFileWriter(&writer);
    }
} registrar;
}  // namespace
