// Any bytes as a page's annotation records and as a bookmark record block, the two records the PDF
// server reads back from its page spool: reading must stay inside the bytes and fail with the builder's
// error (a bookmark to a page the document does not have: the page index's bounds error), and whatever
// reads must number and write without a fault.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "PDFSrvOutlines.h"
#include "PDFSrvStreamableAnnotation.h"
#include "talsp/errors.h"

namespace {
class Sink : public PDFSrvObjectSink {
public:
    void beginObject(uint32_t number) override {
        if (!offsets.emplace(number, file.size() + buf.getOffsetOfNextIndirectObject()).second) std::abort();
        buf.startIndirectObject(number);
    }
    PDFPrimitive& buffer() override { return buf; }
    uint64_t bufferOffset() const override { return file.size(); }
    void flush() override {
        file += buf.str();
        buf.reset();
    }
    void patch(uint64_t offset, const std::string& bytes) override {
        if (offset + bytes.size() > file.size()) std::abort();
        file.replace(offset, bytes.size(), bytes);
    }
    uint32_t pageObject(int64_t page) override { return page >= 0 && page < 4 ? 1000 + static_cast<uint32_t>(page) : 0; }
    bool resource(uint32_t crc, std::string& name, uint32_t& number, int16_t& type) override {
        // Every other identity is known, half of them as fonts.
        if (crc % 2) return false;
        name = "R" + std::to_string(crc);
        number = 2000;
        type = crc % 4 ? 34 : 33;
        return true;
    }
    PDFPrimitive buf{256};
    std::string file;
    std::map<uint32_t, uint64_t> offsets;
};

void forget(EFError* e) {
    if (e != ExMemory::instance()) {
        ExManager::instance()->unRegisterException(e);
        delete e;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        PDFSrvAnnotationPage page(bytes);
        uint32_t annotations = 1, fields = 100000;
        page.number(annotations, fields);
        if (annotations - 1 != page.annotationCount() || fields - 100000 != page.fieldCount()) std::abort();
        Sink sink;
        std::vector<PDFSrvDynamicField> dynamic;
        page.write(sink, dynamic, false);
        page.write(sink, dynamic, true);
        if (dynamic.size() != page.dynamicNames().size()) std::abort();
    } catch (EFError* e) {
        forget(e);
    }
    try {
        Sink sink;
        PDFSrvOutlines outlines(sink, 1);
        outlines.begin();
        uint32_t n = PDFSrvOutlines::countBookmarks(bytes);
        outlines.readBookmarks(bytes);
        outlines.finish();
        if (outlines.nextNumber() != 2 + n) std::abort();
    } catch (EFError* e) {
        forget(e);
    } catch (const std::out_of_range&) {
    }
    return 0;
}
