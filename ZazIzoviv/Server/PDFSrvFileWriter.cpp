// The PDF file writer: resource layout and object numbering, the head with the first-page section, every
// page with its resources, the shared objects and the tail. Values known only later (lengths, offsets, the
// hint tables, the first-page cross-reference entries) are written first as fixed-width placeholders and
// overwritten in place at the end, so the file's length never changes after a byte is written.
#include "PDFSrvFileWriter.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "PDFSrvFile.h"
#include "PDFSrvLinearizationHints.h"
#include "PDFSrvOutlines.h"
#include "PDFSrvStreamableAnnotation.h"
#include "PDFSrvResourceCache.h"
#include "pdfservices/SvsFontMetrics.h"
#include "pdfservices/SvsMessage.h"
#include "pdfservices/crc.h"
#include "talsp/errors.h"

namespace {
const char* const kFile = "ZazIzoviv\\Server\\PDFSrvDocument";

[[noreturn]] void raise(uint32_t number, const std::string& argument, int line) {
    talspRaise(static_cast<int32_t>(number), pdfMessage(number, {argument}), kFile, line);
}

// A cached resource held for the length of one use.
struct Held {
    PDFSrvCacheResource* r = nullptr;
    Held() = default;
    explicit Held(PDFSrvCacheResource* p) : r(p) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held(Held&& o) noexcept : r(o.r) { o.r = nullptr; }
    ~Held() {
        if (r) r->release();
    }
    PDFSrvCacheResource* operator->() const { return r; }
    PDFSrvCacheResource& operator*() const { return *r; }
    explicit operator bool() const { return r != nullptr; }
};

uint32_t typeOneIdentity(const char* name) {
    uint32_t c = pdfCrc32(0, name, std::strlen(name));
    const unsigned char t[2] = {0x21, 0x22};
    return pdfCrc32(c, t, 2);
}

uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | (uint32_t(uint8_t(s[at + 1])) << 8) | (uint32_t(uint8_t(s[at + 2])) << 16) |
           (uint32_t(uint8_t(s[at + 3])) << 24);
}

std::string padded(uint64_t value) {
    std::string s;
    longCvt(s, static_cast<int64_t>(value), 10, ' ');
    return s;
}

// A sink on an output file of our own, which puts the file in place only once the writer is done.
class FileSink : public PDFSrvWriterSink {
public:
    explicit FileSink(const std::string& path) : file_(path) {}
    void append(const std::string& bytes) override { file_.append(bytes.data(), bytes.size()); }
    void appendBytes(const char* bytes, size_t count) override { file_.append(bytes, count); }
    void patch(uint64_t offset, const std::string& bytes) override {
        if (offset + bytes.size() > file_.size()) throw std::logic_error("placeholder outside the written file");
        file_.patch(bytes.data(), bytes.size(), offset);
    }
    void commit() { file_.commit(); }

private:
    PDFSrvOutputFile file_;
};
}  // namespace

PDFSrvFileWriter::PDFSrvFileWriter(PDFSrvWriterSource& source, PDFSrvWriterSink& sink, PDFSrvWriterOptions options)
    : source_(source), sink_(sink), options_(std::move(options)) {}

PDFSrvFileWriter::~PDFSrvFileWriter() = default;

void PDFSrvFileWriter::writeAll() {
    writeDocumentHead();
    for (uint32_t p = 1; p < pageCount_; ++p) writePage(p);
    writeSharedObjects();
    writeDocumentTail();
}

uint32_t PDFSrvFileWriter::pageObjectNumber(uint32_t page) const {
    if (!headDone_) return 0;
    if (page >= pages_.size()) throw std::out_of_range("page index beyond the document");
    return pages_[page].number;
}

// ---------------------------------------------------------------- layout

const PDFSrvFileWriter::Record* PDFSrvFileWriter::findRecord(const Resource& res, int16_t cls) const {
    for (const Record& r : res.list1)
        if (r.type != res.type && pdfResourceIs(r.type, cls)) return &r;
    for (const Record& r : res.list2)
        if (r.type != res.type && pdfResourceIs(r.type, cls)) return &r;
    return nullptr;
}

void PDFSrvFileWriter::layout() {
    pageCount_ = source_.pageCount();
    if (pageCount_ == 0) throw std::out_of_range("a document without pages has no file");
    pages_.assign(pageCount_, PageIds{});
    lastDictionary_.clear();

    // Which distinct pages use each resource. A page may list an identity more than once; the file's
    // partition (and a reader's) goes by pages, so duplicates count once.
    std::vector<uint32_t> listed;
    std::string annotations;
    for (uint32_t p = 0; p < pageCount_; ++p) {
        source_.readPageIndex(p, listed, annotations);
        for (uint32_t crc : listed) {
            if (std::find(pages_[p].resources.begin(), pages_[p].resources.end(), crc) != pages_[p].resources.end())
                continue;
            std::string name;
            if (!source_.resourceName(crc, name)) raise(0x7D4079E0, std::to_string(crc), 1837);
            pages_[p].resources.push_back(crc);
            Resource& r = resources_[crc];
            r.crc = crc;
            r.name = name;
            r.pages.push_back(p);
        }
        if (!annotations.empty()) {
            // The objects are counted from the tree itself, so the numbers reserved are exactly those written.
            auto tree = std::make_unique<PDFSrvAnnotationPage>(annotations);
            pages_[p].annotations = tree->annotationCount();
            fieldObjects_ += tree->fieldCount();
            for (const std::string& name : tree->dynamicNames()) dynamicNames_.push_back(name);
            if (trees_.empty()) trees_.resize(pageCount_);
            trees_[p] = std::move(tree);
        }
    }
    hasFields_ = fieldObjects_ != 0;
    layoutInteractive();

    // Records of each resource, by its cached chain.
    for (auto& [crc, res] : resources_) {
        Held head(source_.findResource(crc, 0));
        if (!head) raise(0x7D47625F, std::to_string(crc), 1775);
        res.type = head->type;
        res.symbolic = crc == typeOneIdentity("Symbol") || crc == typeOneIdentity("ZapfDingbats");
        if (pdfResourceIs(res.type, 0x21)) {
            res.list1.push_back({0, crc, res.type});
            if (!pdfResourceIs(res.type, 0x2221)) {
                Held widths(head->nextCrc ? source_.findResource(head->nextCrc, 0x111) : nullptr);
                if (widths) {
                    res.list1.push_back({0, widths->crc, widths->type});
                    Held desc(widths->nextCrc ? source_.findResource(widths->nextCrc, 0x511) : nullptr);
                    if (desc) {
                        res.list1.push_back({0, desc->crc, desc->type});
                        Held program(desc->nextCrc ? source_.findResource(desc->nextCrc, 0x611) : nullptr);
                        bool licensed = (desc->flags & PDFSrvCacheResource::kLicensedFont) != 0;
                        bool embed = static_cast<bool>(program);
                        // The lists go by the name the font was asked by, which its head's tag says; a tag
                        // not in hand (only a crafted cache holds so long a one) names no listed font.
                        const std::string tag =
                            head->part2InFile || head->part2Compressed ? std::string(1, '\0') : head->part2;
                        if (embed && options_.useEmbedded == 1)
                            embed = options_.isEmbedded && options_.isEmbedded(crc, tag);
                        if (embed && licensed)
                            embed = options_.isEmbeddedLicensed && options_.isEmbeddedLicensed(crc, tag);
                        if (embed) res.list2.push_back({0, program->crc, program->type});
                    }
                }
            }
        } else if (pdfResourceIs(res.type, 0x12)) {
            res.list2.push_back({0, crc, res.type});
            Held data(head->nextCrc ? source_.findResource(head->nextCrc, 0x212) : nullptr);
            if (!data) raise(0x7D402294, std::to_string(crc), 962);
            Held space(data->nextCrc ? source_.findResource(data->nextCrc, 0x112) : nullptr);
            if (space) res.list2.push_back({0, space->crc, space->type});
        } else if (pdfResourceIs(res.type, 0x22)) {
            res.list1.push_back({0, crc, res.type});
        } else {
            raise(0x7D41EADC, std::to_string(res.type), 974);
        }
    }

    // A form's own resources are used by every page that uses the form (a reader reaches them through it).
    for (bool changed = true; changed;) {
        changed = false;
        for (auto& [crc, res] : resources_) {
            if (!pdfResourceIs(res.type, 0x22) || pdfResourceIs(res.type, 0x12)) continue;
            Held form(source_.findResource(crc, 0));
            if (!form || form->part1.size() < 4) continue;
            uint32_t k = le32(form->part1, 0);
            if (k > (form->part1.size() - 4) / 4) raise(0x7D476E1A, res.name, 1724);
            for (uint32_t i = 0; i < k; ++i) {
                auto it = resources_.find(le32(form->part1, 4 + 4 * i));
                if (it == resources_.end()) continue;  // reported when the form is written
                for (uint32_t p : res.pages)
                    if (std::find(it->second.pages.begin(), it->second.pages.end(), p) == it->second.pages.end()) {
                        it->second.pages.push_back(p);
                        std::sort(it->second.pages.begin(), it->second.pages.end());
                        changed = true;
                    }
            }
        }
    }
    // A resource that only a form uses is not listed by the page: list it, so the page's use is counted.
    for (auto& [crc, res] : resources_)
        for (uint32_t p : res.pages)
            if (std::find(pages_[p].resources.begin(), pages_[p].resources.end(), crc) == pages_[p].resources.end())
                pages_[p].resources.push_back(crc);

    layoutOpening();
    // Placement: with the opening objects when the form needs it, with page 0 when page 0 uses it, with its
    // page when one page uses it, else shared.
    for (auto& [crc, res] : resources_) {
        res.placement = res.opening             ? kOpening
                        : res.pages.front() == 0 ? 0
                        : res.pages.size() == 1  ? static_cast<int32_t>(res.pages[0])
                                                 : -1;
        auto& l1 = res.placement == kOpening ? opening1_ : res.placement < 0 ? shared1_ : pages_[res.placement].list1;
        auto& l2 = res.placement == kOpening ? opening2_ : res.placement < 0 ? shared2_ : pages_[res.placement].list2;
        for (size_t i = 0; i < res.list1.size(); ++i) l1.emplace_back(crc, i);
        for (size_t i = 0; i < res.list2.size(); ++i) l2.emplace_back(crc, 1000 + i);
    }
}

void PDFSrvFileWriter::layoutOpening() {
    if (!hasFields_) return;
    // The form's font, every resource a field names, and what those resources use in turn.
    std::vector<uint32_t> todo{formFontCrc_};
    for (const auto& tree : trees_)
        if (tree) todo.insert(todo.end(), tree->fieldResources().begin(), tree->fieldResources().end());
    while (!todo.empty()) {
        uint32_t crc = todo.back();
        todo.pop_back();
        auto it = resources_.find(crc);
        if (it == resources_.end() || it->second.opening) continue;  // a missing one is reported when written
        Resource& res = it->second;
        res.opening = true;
        if (!pdfResourceIs(res.type, 0x22) || pdfResourceIs(res.type, 0x12)) continue;
        Held form(source_.findResource(crc, 0));
        if (!form || form->part1.size() < 4) continue;
        uint32_t k = le32(form->part1, 0);
        if (k > (form->part1.size() - 4) / 4) continue;
        for (uint32_t i = 0; i < k; ++i) todo.push_back(le32(form->part1, 4 + 4 * i));
    }
}

void PDFSrvFileWriter::number() {
    auto assign = [&](std::vector<std::pair<uint32_t, size_t>>& list) {
        for (auto& [crc, idx] : list) {
            Resource& r = resources_[crc];
            (idx >= 1000 ? r.list2[idx - 1000] : r.list1[idx]).number = nextNumber_++;
        }
    };
    auto annotations = [&](PageIds& ids) {
        if (ids.annotations == 0) return;
        ids.firstAnnotation = nextNumber_;
        nextNumber_ += ids.annotations;
    };
    for (uint32_t p = 1; p < pageCount_; ++p) {
        pages_[p].number = nextNumber_++;
        annotations(pages_[p]);
        assign(pages_[p].list1);
        pages_[p].content = nextNumber_++;
        assign(pages_[p].list2);
    }
    firstSharedNumber_ = nextNumber_;
    assign(shared1_);
    assign(shared2_);
    sharedCount_ = nextNumber_ - firstSharedNumber_;
    if (outlineCount_) {
        outlinesNumber_ = nextNumber_;
        nextNumber_ += outlineCount_;
    }
    pagesNumber_ = nextNumber_++;
    infoNumber_ = nextNumber_++;
    if (options_.linearized) linearNumber_ = nextNumber_++;
    catalogNumber_ = nextNumber_++;
    // After the catalog: a linearized file's first cross-reference section follows its linearization
    // dictionary directly, which readers rely on.
    if (!dynamicNames_.empty()) dynamicNumber_ = nextNumber_++;
    firstSection_ = options_.linearized ? linearNumber_ : catalogNumber_;
    // What a reader needs to open the document comes before the first page: the interactive form, its
    // fields and the resources they use.
    if (hasFields_) {
        acroFormNumber_ = nextNumber_++;
        firstField_ = nextNumber_;
        nextNumber_ += fieldObjects_;
    }
    assign(opening1_);
    assign(opening2_);
    pages_[0].number = nextNumber_++;
    annotations(pages_[0]);
    assign(pages_[0].list1);
    pages_[0].content = nextNumber_++;
    assign(pages_[0].list2);
    firstSectionCount_ = nextNumber_ - pages_[0].number;  // F: every object of the first page
    if (options_.linearized) hintNumber_ = nextNumber_++;
    numberInteractive();
}

// ---------------------------------------------------------------- output

void PDFSrvFileWriter::beginObject(uint32_t number) {
    // Cross-reference entries go by object number: a number written twice is a fault, never a shifted table.
    if (!offsets_.emplace(number, fileOffset_ + buffer_.getOffsetOfNextIndirectObject()))
        throw std::logic_error("object " + std::to_string(number) + " written twice");
    buffer_.startIndirectObject(number);
}

void PDFSrvFileWriter::flush() {
    if (buffer_.getSize() == 0) return;
    sink_.append(buffer_.str());
    fileOffset_ += buffer_.getSize();
    buffer_.reset();
}

void PDFSrvFileWriter::patchNumber(uint64_t offset, uint64_t value) { sink_.patch(offset, padded(value)); }

uint64_t PDFSrvFileWriter::placeholder(const char* key) {
    buffer_.addName(key);
    uint64_t at = fileOffset_ + buffer_.getSize();
    buffer_.addInteger(0, 10, ' ');
    return at;
}

void PDFSrvFileWriter::writeDocumentHead() {
    layout();
    number();
    uint32_t n = pageCount_;

    // The binary comment line ends with its own line feed, so whatever follows starts a line.
    static const char header[] = "%PDF-1.2\n%\xE2\xE3\xCF\xD3\n";
    buffer_.addVerbatim(header, 15);
    if (options_.linearized) {
        beginObject(linearNumber_);
        buffer_.startDictionary();
        buffer_.addName("Linearized");
        buffer_.addReal(1.0, 3);
        buffer_.addName("O");
        buffer_.addInteger(pages_[0].number);
        buffer_.addName("H");
        buffer_.startArray();
        hOffset_ = fileOffset_ + buffer_.getSize();
        buffer_.addInteger(0, 10, ' ');
        buffer_.addInteger(0, 10, ' ');
        buffer_.endArray();
        lOffset_ = placeholder("L");
        eOffset_ = placeholder("E");
        buffer_.addName("N");
        buffer_.addInteger(n);
        tOffset_ = placeholder("T");
        buffer_.endDictionary();
        buffer_.endIndirectObject();
    }

    // The first-page cross-reference section, its entries filled once page 0 is written.
    uint32_t count = nextNumber_ - firstSection_;
    firstXrefOffset_ = fileOffset_ + buffer_.getSize();
    buffer_.addVerbatim("xref\n" + std::to_string(firstSection_) + " " + std::to_string(count) + "\n");
    firstXrefEntries_ = fileOffset_ + buffer_.getSize();
    for (uint32_t i = 0; i < count; ++i) buffer_.addXRef(0, 0, false);
    buffer_.addVerbatim("trailer\n");
    buffer_.startDictionary();
    buffer_.addName("Size");
    buffer_.addInteger(nextNumber_);
    buffer_.addName("Info");
    buffer_.addObjectReference(infoNumber_);
    buffer_.addName("Root");
    buffer_.addObjectReference(catalogNumber_);
    prevOffset_ = placeholder("Prev");
    buffer_.endDictionary();
    buffer_.addVerbatim("\nstartxref\n0\n%%EOF\n");

    beginObject(catalogNumber_);
    buffer_.startDictionary();
    buffer_.addName("Type");
    buffer_.addName("Catalog");
    buffer_.addName("Pages");
    buffer_.addObjectReference(pagesNumber_);
    if (outlinesNumber_) {
        buffer_.addName("Outlines");
        buffer_.addObjectReference(outlinesNumber_);
    }
    if (acroFormNumber_) {
        buffer_.addName("AcroForm");
        buffer_.addObjectReference(acroFormNumber_);
    }
    buffer_.addVerbatim(options_.catalogExtra);
    buffer_.endDictionary();
    buffer_.endIndirectObject();
    if (dynamicNumber_) writeDynamicFieldsObject(dynamicNames_);

    if (options_.linearized) {
        PDFSrvHintSizes sizes =
            pdfSrvHintSizes(n, firstSectionCount_, sharedCount_, sharedRefCount(), outlinesNumber_ != 0);
        hintDataLength_ = sizes.total();
        hintObjectOffset_ = fileOffset_ + buffer_.getOffsetOfNextIndirectObject();
        beginObject(hintNumber_);
        buffer_.startStreamDictionary();
        buffer_.addName("S");
        buffer_.addInteger(static_cast<int64_t>(sizes.pageOffset));
        if (sizes.outline) {
            buffer_.addName("O");
            buffer_.addInteger(static_cast<int64_t>(sizes.pageOffset + sizes.sharedObject));
        }
        buffer_.addName("Length");
        buffer_.addInteger(static_cast<int64_t>(hintDataLength_));
        buffer_.endStreamDictionary();
        buffer_.startStreamData();
        hintDataOffset_ = fileOffset_ + buffer_.getSize();
        buffer_.addVerbatim(' ', hintDataLength_);
        buffer_.endStreamData();
        buffer_.endIndirectObject();
        hintEndOffset_ = fileOffset_ + buffer_.getOffsetOfNextIndirectObject();
    }
    flush();
    headDone_ = true;
    writeOpening();
    writePage(0);
    page0End_ = fileOffset_;
    if (options_.linearized) patchNumber(eOffset_, page0End_);

    PDFPrimitive entries(20 * count);
    for (uint32_t num = firstSection_; num < nextNumber_; ++num) {
        if (!offsets_.has(num)) throw std::logic_error("object " + std::to_string(num) + " of the first page was not written");
        entries.addXRef(static_cast<uint32_t>(offsets_.at(num)), 0, false);
    }
    sink_.patch(firstXrefEntries_, entries.str());
}

size_t PDFSrvFileWriter::sharedRefCount() const {
    size_t total = 0;
    for (uint32_t p = 1; p < pageCount_; ++p)
        for (uint32_t crc : pages_[p].resources) {
            const Resource& r = resources_.at(crc);
            if (r.placement == 0 || r.placement == -1) total += r.list1.size() + r.list2.size();
        }
    return total;
}

// ---------------------------------------------------------------- pages and resources

void PDFSrvFileWriter::appendResourceDictionary(PDFPrimitive& out, const std::vector<uint32_t>& crcs, int line) {
    // Made once for a run of pages with the same resources (their names and numbers are fixed by now).
    if (lastDictionary_.empty() || crcs != lastDictionaryIds_) {
        PDFPrimitive fonts(256), xobjects(256), dictionary(256);
        for (uint32_t crc : crcs) {
            auto it = resources_.find(crc);
            if (it == resources_.end()) raise(line == 1724 ? 0x7D476E1A : 0x7D4079E0, std::to_string(crc), line);
            const Resource& r = it->second;
            const Record& first = r.list1.empty() ? r.list2.front() : r.list1.front();
            if (pdfResourceIs(r.type, 0x21)) {
                fonts.addName(r.name);
                fonts.addObjectReference(first.number);
            } else if (r.type & 2) {
                xobjects.addName(r.name);
                xobjects.addObjectReference(first.number);
            }
        }
        dictionary.addName("Resources");
        dictionary.startDictionary();
        pdfSrvResourceEntries(dictionary, fonts, xobjects);
        dictionary.endDictionary();
        lastDictionary_ = dictionary.str();
        lastDictionaryIds_ = crcs;
    }
    out.addVerbatim(lastDictionary_.data(), lastDictionary_.size());
}

void PDFSrvFileWriter::writePage(uint32_t p) {
    if (!headDone_ || p >= pageCount_) throw std::out_of_range("page index beyond the document");
    // One page read at a time, into the same room every time.
    PDFSrvWriterPage& page = page_;
    source_.readPage(p, page);
    PageIds& ids = pages_[p];
    PDFSrvAnnotationPage* tree = p < trees_.size() ? trees_[p].get() : nullptr;

    beginObject(ids.number);
    buffer_.startDictionary();
    buffer_.addName("Type");
    buffer_.addName("Page");
    buffer_.addName("Parent");
    buffer_.addObjectReference(pagesNumber_);
    buffer_.addVerbatim(page.fragment);
    buffer_.addConstant("");
    appendResourceDictionary(buffer_, ids.resources, 1837);
    buffer_.addName("Contents");
    buffer_.addObjectReference(ids.content);
    if (tree && !tree->annots().empty()) {
        buffer_.addName("Annots");
        buffer_.startArray();
        for (uint32_t a : tree->annots()) buffer_.addObjectReference(a);
        buffer_.endArray();
    }
    buffer_.endDictionary();
    buffer_.endIndirectObject();
    flush();
    if (tree) writeAnnotations(p);

    writeResources(p, ids.list1);
    beginObject(ids.content);
    if (page.streamInPlace.empty()) {
        buffer_.addVerbatim(page.stream);
    } else {
        // The content goes from the spool's bytes to the file's without a copy of its own.
        flush();
        sink_.appendBytes(page.streamInPlace.data(), page.streamInPlace.size());
        fileOffset_ += page.streamInPlace.size();
    }
    buffer_.endIndirectObject();
    flush();
    writeResources(p, ids.list2);
}

void PDFSrvFileWriter::writeResources(uint32_t, const std::vector<std::pair<uint32_t, size_t>>& list) {
    for (auto& [crc, idx] : list) {
        writeResourceObject(resources_.at(crc), idx);
        flush();
    }
}

const std::string* PDFSrvWriterSource::streamData(const PDFSrvCacheResource& r, std::string&) { return &r.part2; }

void PDFSrvFileWriter::writeResourceObject(const Resource& res, size_t idx) {
    const Record& rec = idx >= 1000 ? res.list2[idx - 1000] : res.list1[idx];
    Held r(source_.findResource(rec.crc, rec.type));
    if (!r) raise(0x7D47625F, std::to_string(rec.crc), 1775);
    // A resource's stream data, read back from the cache file where only the file keeps them: they are in
    // memory from here until the object is flushed.
    auto dataOf = [&](const PDFSrvCacheResource& c) -> const std::string& {
        const std::string* d = source_.streamData(c, streamData_);
        if (!d) raise(0x7D47625F, std::to_string(c.crc), 1775);
        return *d;
    };
    // ownFilter: the filter the data was stored with (an image's DCTDecode), under the cache's own.
    auto stream = [&](const std::string& data, bool compressed, const std::string& extra,
                      const std::string& ownFilter = std::string()) {
        buffer_.startStreamDictionary();
        buffer_.addVerbatim(extra);
        buffer_.addName("Length");
        buffer_.addInteger(static_cast<int64_t>(data.size()));
        if (compressed && !ownFilter.empty()) {
            buffer_.addName("Filter");
            buffer_.startArray();
            buffer_.addName("FlateDecode");
            buffer_.addVerbatim(ownFilter);
            buffer_.endArray();
        } else if (compressed || !ownFilter.empty()) {
            buffer_.addName("Filter");
            if (compressed) buffer_.addName("FlateDecode");
            else buffer_.addVerbatim(ownFilter);
        }
        buffer_.endStreamDictionary();
        buffer_.startStreamData();
        buffer_.addVerbatim(data);
        buffer_.endStreamData();
    };

    beginObject(rec.number);
    int16_t t = rec.type;
    if ((r->flags & 1) && pdfResourceIs(t, 0x21)) {
        buffer_.startDictionary();
        buffer_.addVerbatim(r->part1);
        buffer_.addConstant("");
        if (const Record* w = findRecord(res, 0x111)) {
            if (w->type == kPdfFontWidths) {
                buffer_.addName("Widths");
                buffer_.addObjectReference(w->number);
            }
        }
        // The symbol fonts keep their built-in encoding; WinAnsi would show the wrong glyphs.
        if (!res.symbolic) {
            buffer_.addName("Encoding");
            buffer_.addName("WinAnsiEncoding");
        }
        if (const Record* d = findRecord(res, 0x511)) {
            buffer_.addName("FontDescriptor");
            buffer_.addObjectReference(d->number);
        }
        buffer_.endDictionary();
    } else if (t == kPdfFontWidths) {
        const std::string& w = dataOf(*r);
        uint32_t count = w.size() >= 4 ? le32(w, 0) : 0;
        if (w.size() < 4 || count != (w.size() - 4) / 4 || r->part2Compressed)
            raise(0x7D47625F, std::to_string(rec.crc), 1775);
        buffer_.startArray();
        for (uint32_t i = 0; i < count; ++i) buffer_.addInteger(le32(w, 4 + 4 * i));
        buffer_.endArray();
    } else if (t == kPdfFontDescriptor) {
        buffer_.startDictionary();
        buffer_.addVerbatim(r->part1);
        buffer_.addConstant("");
        for (const Record& other : res.list2)
            if (pdfResourceIs(other.type, 0x611)) {
                buffer_.addName("FontFile2");
                buffer_.addObjectReference(other.number);
            }
        buffer_.endDictionary();
    } else if (pdfResourceIs(t, 0x611)) {
        stream(dataOf(*r), r->part2Compressed, r->part1 + " ");
    } else if (t == kPdfImage) {
        Held data(source_.findResource(r->nextCrc, 0x212));
        if (!data) raise(0x7D47625F, std::to_string(r->nextCrc), 1775);
        PDFPrimitive extra(256);
        extra.addName("Type");
        extra.addName("XObject");
        extra.addName("Subtype");
        extra.addName("Image");
        extra.addVerbatim(r->part1);
        extra.addConstant("");
        extra.addName("Name");
        extra.addName(res.name);
        if (const Record* cs = findRecord(res, 0x112)) {
            Held space(source_.findResource(cs->crc, 0x112));
            if (space) {
                extra.addName("ColorSpace");
                extra.startArray();
                extra.addVerbatim(space->part1);
                extra.addConstant("");
                extra.addObjectReference(cs->number);
                extra.endArray();
            }
        }
        // The only filter an image's data is stored with; anything else in a cached part is not ours to write.
        bool dct = !data->part1Compressed && data->part1 == kPdfDctFilter;
        stream(dataOf(*data), data->part2Compressed, extra.str(), dct ? kPdfDctFilter : "");
    } else if (t == kPdfColorSpace) {
        stream(dataOf(*r), r->part2Compressed, "");
    } else if (pdfResourceIs(t, 0x22) && !pdfResourceIs(t, 0x12)) {
        const std::string& p1 = r->part1;
        uint32_t k = p1.size() >= 4 ? le32(p1, 0) : 0;
        if (p1.size() < 4 || k > (p1.size() - 4) / 4 || r->part1Compressed) raise(0x7D476E1A, res.name, 1724);
        std::vector<uint32_t> own;
        for (uint32_t i = 0; i < k; ++i) own.push_back(le32(p1, 4 + 4 * i));
        PDFPrimitive extra(256);
        extra.addName("Type");
        extra.addName("XObject");
        extra.addName("Subtype");
        extra.addName("Form");
        extra.addVerbatim(p1.substr(4 + 4 * size_t(k)));
        extra.addConstant("");
        extra.addName("Name");
        extra.addName(res.name);
        appendResourceDictionary(extra, own, 1724);
        stream(dataOf(*r), r->part2Compressed, extra.str());
    } else {
        // Every record has a kind the layout accepted; anything else would leave a hole in the numbering.
        raise(0x7D41EADC, std::to_string(t), 974);
    }
    buffer_.endIndirectObject();
}

void PDFSrvFileWriter::writeSharedObjects() {
    for (auto* list : {&shared1_, &shared2_})
        for (auto& [crc, idx] : *list) {
            writeResourceObject(resources_.at(crc), idx);
            flush();
        }
}

// ---------------------------------------------------------------- tail

void PDFSrvFileWriter::writeDocumentTail() {
    if (outlinesNumber_) writeOutlines();
    beginObject(pagesNumber_);
    buffer_.startDictionary();
    buffer_.addName("Type");
    buffer_.addName("Pages");
    buffer_.addName("Kids");
    buffer_.startArray();
    for (const PageIds& p : pages_) buffer_.addObjectReference(p.number);
    buffer_.endArray();
    buffer_.addName("Count");
    buffer_.addInteger(pageCount_);
    buffer_.endDictionary();
    buffer_.endIndirectObject();
    flush();

    std::time_t now = std::time(nullptr);
    beginObject(infoNumber_);
    buffer_.startDictionary();
    buffer_.addName("ModDate");
    buffer_.addDate(now);
    buffer_.addName("CreationDate");
    buffer_.addDate(now);
    buffer_.addName("Producer");
    buffer_.addString("Talvex Pdf Server");
    buffer_.addVerbatim(options_.info);
    buffer_.endDictionary();
    buffer_.endIndirectObject();
    flush();

    // The main section: objects 1 .. firstSection - 1, each exactly once, by number.
    mainXrefOffset_ = fileOffset_;
    buffer_.addVerbatim("xref\n0 " + std::to_string(firstSection_) + "\n");
    uint64_t t = fileOffset_ + buffer_.getSize() - 1;
    buffer_.addXRef(0, 65535, true);
    for (uint32_t num = 1; num < firstSection_; ++num) {
        if (!offsets_.has(num)) throw std::logic_error("object " + std::to_string(num) + " was reserved but not written");
        buffer_.addXRef(static_cast<uint32_t>(offsets_.at(num)), 0, false);
    }
    if (offsets_.size() != nextNumber_ - 1) throw std::logic_error("objects written outside the numbering");
    buffer_.addVerbatim("trailer\n<< /Size " + std::to_string(firstSection_) + " >>\nstartxref\n" +
                        std::to_string(firstXrefOffset_) + "\n%%EOF\n");
    flush();

    patchNumber(prevOffset_, mainXrefOffset_);
    if (options_.linearized) {
        patchNumber(lOffset_, fileOffset_);
        patchNumber(tOffset_, t);
        std::string hints = assembleHints();
        if (hints.size() != hintDataLength_) throw std::logic_error("hint tables do not fill their reservation");
        sink_.patch(hintDataOffset_, hints);
    }
    if (dynamicNumber_) patchDynamicFields();
    tailDone_ = true;
}

std::string PDFSrvFileWriter::assembleHints() {
    // Object lengths run to the next object's first byte, as a reader measures them.
    std::vector<std::pair<uint64_t, uint32_t>> order;
    order.reserve(offsets_.size());
    // Objects are written one after another, so the order they were written in is their order in the
    // file (the first-page section's high numbers come first): sorted only if that ever fails to hold.
    offsets_.forEachWritten([&](uint32_t num, uint64_t off) { order.emplace_back(off, num); });
    if (!std::is_sorted(order.begin(), order.end())) std::sort(order.begin(), order.end());
    // By object number: every number from 1 up is written (the tail has checked that).
    std::vector<uint64_t> lengthOf(nextNumber_, 0);
    for (size_t i = 0; i < order.size(); ++i) {
        uint64_t end = i + 1 < order.size() ? order[i + 1].first : mainXrefOffset_;
        lengthOf.at(order[i].second) = end - order[i].first;
    }
    auto length = [&](uint32_t num) { return lengthOf.at(num); };
    uint64_t page0Offset = offsets_.at(pages_[0].number);
    uint64_t hintLength = hintEndOffset_ - hintObjectOffset_;  // the hint object with the blank after it
    auto asIfAbsent = [&](uint64_t off) { return off >= hintObjectOffset_ ? off - hintLength : off; };

    PDFSrvHintInput in;
    in.firstPageOffset = asIfAbsent(page0Offset);
    for (uint32_t p = 0; p < pageCount_; ++p) {
        PDFSrvHintPage hp;
        const PageIds& ids = pages_[p];
        hp.objects = static_cast<uint32_t>(2 + ids.annotations + ids.list1.size() + ids.list2.size());
        uint32_t last = p == 0 ? pages_[0].number + firstSectionCount_ - 1
                               : ids.number + hp.objects - 1;
        for (uint32_t num = ids.number; num <= last; ++num) hp.length += length(num);
        hp.contentLength = length(ids.content);
        if (p > 0)
            for (uint32_t crc : ids.resources) {
                const Resource& r = resources_.at(crc);
                if (r.placement > 0 || r.placement == kOpening) continue;
                for (auto* list : {&r.list1, &r.list2})
                    for (const Record& rec : *list)
                        hp.sharedIds.push_back(rec.number >= pages_[0].number
                                                   ? rec.number - pages_[0].number
                                                   : rec.number - firstSharedNumber_ + firstSectionCount_);
            }
        in.pages.push_back(std::move(hp));
    }
    in.firstSharedNumber = sharedCount_ ? firstSharedNumber_ : 0;
    // Without shared objects the location is not read; it holds the linearization dictionary's offset.
    in.firstSharedOffset = sharedCount_ ? asIfAbsent(offsets_.at(firstSharedNumber_)) : offsets_.at(linearNumber_);
    in.firstPageObjects = firstSectionCount_;
    for (uint32_t num = pages_[0].number; num < pages_[0].number + firstSectionCount_; ++num)
        in.groupLengths.push_back(length(num));
    for (uint32_t num = firstSharedNumber_; num < firstSharedNumber_ + sharedCount_; ++num)
        in.groupLengths.push_back(length(num));

    if (outlinesNumber_) {
        // The root and its items are written one after another, just before the page tree.
        uint64_t first = offsets_.at(outlinesNumber_);
        in.outlineFirst = outlinesNumber_;
        in.outlineOffset = asIfAbsent(first);
        in.outlineObjects = outlineCount_;
        in.outlineLength = offsets_.at(pagesNumber_) - first;
    }

    PDFPrimitive h(64);
    h.addInteger(static_cast<int64_t>(hintObjectOffset_), 10, ' ');
    h.addInteger(static_cast<int64_t>(hintLength), 10, ' ');
    sink_.patch(hOffset_, h.str());
    return pdfSrvAssembleHints(in);
}

void pdfSrvWriteFile(const std::string& path, PDFSrvWriterSource& source, const PDFSrvWriterOptions& options) {
    // A failure leaves no half-written file behind, and a file of that name from before as it was.
    FileSink sink(path);
    PDFSrvFileWriter writer(source, sink, options);
    writer.writeAll();
    sink.commit();
}
