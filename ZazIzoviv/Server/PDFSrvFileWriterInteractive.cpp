// The file writer's share of annotations, form fields and outlines: their objects in the layout, the
// dynamic-fields dictionary of the head, each page's annotation objects, the interactive form and the
// outline of the tail, and the dynamic-field entries filled in at the very end.
//
// The dynamic-fields dictionary lets another program overwrite field values in place:
//   << /P [ start length ] /DynamicFields ( entry ... ) >>
// where P is the byte range of the key and its string, and each entry is the field's name padded with
// blanks to 32 characters, a blank, the file offset of the value's first byte, a blank, the value's length
// in bytes and a blank (both numbers 10 characters wide, blank-filled).
#include <algorithm>

#include "PDFSrvFileWriter.h"
#include "PDFSrvOutlines.h"
#include "PDFSrvResourceCache.h"
#include "PDFSrvStreamableAnnotation.h"
#include "pdfservices/SvsMessage.h"
#include "talsp/errors.h"

namespace {
const char* const kFile = "ZazIzoviv\\Server\\PDFSrvDocument";
constexpr uint32_t kNoFormFont = 0x7D40FF1C;
constexpr size_t kNameWidth = 32;

[[noreturn]] void raise(uint32_t number, int line) {
    talspRaise(static_cast<int32_t>(number), pdfMessage(number), kFile, line);
}
}  // namespace

class PDFSrvFileWriter::Sink : public PDFSrvObjectSink {
public:
    explicit Sink(PDFSrvFileWriter& w) : w_(w) {}
    void beginObject(uint32_t number) override { w_.beginObject(number); }
    PDFPrimitive& buffer() override { return w_.buffer_; }
    uint64_t bufferOffset() const override { return w_.fileOffset_; }
    void flush() override { w_.flush(); }
    void patch(uint64_t offset, const std::string& bytes) override { w_.sink_.patch(offset, bytes); }
    uint32_t pageObject(int64_t page) override {
        if (page < 0 || page >= static_cast<int64_t>(w_.pages_.size())) return 0;
        return w_.pages_[static_cast<size_t>(page)].number;
    }
    bool resource(uint32_t crc, std::string& name, uint32_t& number, int16_t& type) override {
        auto it = w_.resources_.find(crc);
        if (it == w_.resources_.end()) return false;
        const Resource& r = it->second;
        if (r.list1.empty() && r.list2.empty()) return false;
        name = r.name;
        number = (r.list1.empty() ? r.list2.front() : r.list1.front()).number;
        type = r.type;
        return true;
    }

private:
    PDFSrvFileWriter& w_;
};

void PDFSrvFileWriter::layoutInteractive() {
    uint32_t bookmarks = PDFSrvOutlines::countBookmarks(options_.bookmarks);
    std::string block;
    for (uint32_t p = 0; p < pageCount_; ++p) {
        source_.readBookmarks(p, block);
        bookmarks += PDFSrvOutlines::countBookmarks(block);
    }
    outlineCount_ = bookmarks ? bookmarks + 1 : 0;  // the root besides the items

    if (hasFields_) {
        // The interactive form's font lives with the first page (or the shared objects) like any
        // resource the first page uses, never with a later page alone.
        uint32_t crc = 0;
        std::string name;
        if (!source_.formFont(crc, name)) raise(kNoFormFont, 2093);
        formFontCrc_ = crc;
        Resource& r = resources_[crc];
        r.crc = crc;
        r.name = name;
        if (std::find(r.pages.begin(), r.pages.end(), 0u) == r.pages.end()) r.pages.insert(r.pages.begin(), 0u);
    }
}

void PDFSrvFileWriter::numberInteractive() {
    uint32_t nextField = firstField_;
    for (uint32_t p = 0; p < trees_.size(); ++p) {
        if (!trees_[p]) continue;
        uint32_t nextAnnotation = pages_[p].firstAnnotation;
        trees_[p]->number(nextAnnotation, nextField);
        fields_.insert(fields_.end(), trees_[p]->fields().begin(), trees_[p]->fields().end());
    }
}

void PDFSrvFileWriter::writeOpening() {
    if (!hasFields_) return;
    writeAcroForm();
    Sink sink(*this);
    for (const auto& tree : trees_)
        if (tree) tree->write(sink, dynamicFields_, true);
    for (auto* list : {&opening1_, &opening2_})
        for (auto& [crc, idx] : *list) {
            writeResourceObject(resources_.at(crc), idx);
            flush();
        }
}

void PDFSrvFileWriter::writeDynamicFieldsObject(const std::vector<std::string>& names) {
    beginObject(dynamicNumber_);
    buffer_.startDictionary();
    buffer_.addName("P");
    buffer_.startArray();
    size_t range = buffer_.getSize();
    buffer_.addInteger(0, 10, ' ');
    buffer_.addInteger(0, 10, ' ');
    buffer_.endArray();
    size_t key = buffer_.getSize();
    buffer_.addName("DynamicFields");
    buffer_.addVerbatim("(");
    for (const std::string& full : names) {
        // The name is escaped where a string needs it, and padded to 32 characters as a reader sees them.
        std::string name = full.substr(0, kNameWidth);
        buffer_.addVerbatim(PDFPrimitive::escapeString(name.data(), name.size()));
        buffer_.addVerbatim(' ', kNameWidth - name.size() + 1);
        dynamicSlots_.push_back(fileOffset_ + buffer_.getSize());
        buffer_.addInteger(0, 10, ' ');
        buffer_.addInteger(0, 10, ' ');
    }
    buffer_.addVerbatim(")");
    size_t end = buffer_.getSize();
    buffer_.addVerbatim(" ");
    PDFPrimitive p(32);
    p.addInteger(static_cast<int64_t>(fileOffset_ + key), 10, ' ');
    p.addInteger(static_cast<int64_t>(end - key), 10, ' ');
    buffer_.replaceVerbatim(range, p.str().data(), p.getSize());
    buffer_.endDictionary();
    buffer_.endIndirectObject();
}

void PDFSrvFileWriter::writeAnnotations(uint32_t page) {
    Sink sink(*this);
    trees_[page]->write(sink, dynamicFields_, false);
}

void PDFSrvFileWriter::writeAcroForm() {
    auto it = resources_.find(formFontCrc_);
    if (it == resources_.end() || (it->second.list1.empty() && it->second.list2.empty())) raise(kNoFormFont, 2093);
    const Resource& font = it->second;
    const Record& first = font.list1.empty() ? font.list2.front() : font.list1.front();
    beginObject(acroFormNumber_);
    buffer_.startDictionary();
    buffer_.addName("Fields");
    buffer_.startArray();
    for (uint32_t f : fields_) buffer_.addObjectReference(f);
    buffer_.endArray();
    buffer_.addName("DA");
    buffer_.addString("/" + PDFPrimitive::escapeName(font.name.data(), font.name.size()) + " 12 Tf 1 0 0 RG");
    buffer_.addName("DR");
    buffer_.startDictionary();
    buffer_.addName("ProcSet");
    buffer_.startArray();
    buffer_.addName("PDF");
    buffer_.addName("Text");
    buffer_.endArray();
    buffer_.addName("Font");
    buffer_.startDictionary();
    buffer_.addName(font.name);
    buffer_.addObjectReference(first.number);
    buffer_.endDictionary();
    buffer_.endDictionary();
    buffer_.endDictionary();
    buffer_.endIndirectObject();
    flush();
}

void PDFSrvFileWriter::writeOutlines() {
    Sink sink(*this);
    PDFSrvOutlines outlines(sink, outlinesNumber_);
    outlines.begin();
    std::string block;
    for (uint32_t p = 0; p < pageCount_; ++p) {
        source_.readBookmarks(p, block);
        outlines.readBookmarks(block);
    }
    outlines.readBookmarks(options_.bookmarks);
    outlines.finish();
    if (outlines.nextNumber() != outlinesNumber_ + outlineCount_)
        throw std::logic_error("bookmark records changed since the layout");
}

void PDFSrvFileWriter::patchDynamicFields() {
    if (dynamicFields_.size() != dynamicSlots_.size()) throw std::logic_error("dynamic fields changed since the layout");
    for (size_t i = 0; i < dynamicSlots_.size(); ++i) {
        PDFPrimitive p(32);
        p.addInteger(static_cast<int64_t>(dynamicFields_[i].offset), 10, ' ');
        p.addInteger(dynamicFields_[i].length, 10, ' ');
        sink_.patch(dynamicSlots_[i], p.str());
    }
}
