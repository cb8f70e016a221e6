// Annotation and form-field objects from a page's annotation records.
#include "PDFSrvStreamableAnnotation.h"

#include "PDFSrvResourceCache.h"
#include "pdfservices/SvsMessage.h"
#include "pdfservices/textstring.h"
#include "talsp/errors.h"

namespace {
const char* const kSource = "ZazIzoviv\\Server\\PDFSrvStreamableAnnotation";
constexpr uint32_t kUnknownResource = 0x7D47625F;

// Both callers use this after a failed lookup in the sink. The crc goes into the message as
// decimal text, and the line each caller passes is its own fixed number (110 or 160), so the error
// shows which lookup failed.
[[noreturn]] void unknownResource(uint32_t crc, int line) {
    talspRaise(static_cast<int32_t>(kUnknownResource), pdfMessage(kUnknownResource, {std::to_string(crc)}), kSource,
               line);
}
}  // namespace

// Builds the record tree and its totals. Empty records leave root_ null, so number() plans nothing
// and write() then has no nodes to go through. Otherwise number() must run before write(), because
// it fills the node list that write() reads.
PDFSrvAnnotationPage::PDFSrvAnnotationPage(const std::string& records) {
    if (records.empty()) return;
    PdfRecordReader r(records);
    r.getInt16();  // the entry count the page counted: the tree itself is what gets written
    // Both results are dropped, but the reads must stay: they move the reader past the two leading
    // values to where the tree starts.
    r.getInt16();
    root_ = std::make_unique<SvsStreamableAnnotation>();
    root_->read(r);
    // The root only holds the page's annotations; whatever content it carries is never written.
    for (const auto& c : root_->children) count(*c);
}

// Must skip nodes by the same test as plan(), empty content, so that objects_ matches the nodes
// planned later. Children of a skipped node are still counted. Resources are collected without
// removing duplicates.
void PDFSrvAnnotationPage::count(const SvsStreamableAnnotation& node) {
    if (!node.content.empty()) {
        ++objects_;
        if (node.isField) {
            ++fields_;
            if (node.isDynamic) dynamicNames_.push_back(node.name);
            fieldResources_.insert(fieldResources_.end(), node.crcs.begin(), node.crcs.end());
            for (const auto* list : {&node.normal, &node.rollover, &node.down})
                for (const SvsAppearance& a : *list) fieldResources_.push_back(a.crc);
        }
    }
    for (const auto& c : node.children) count(*c);
}

// Hands out object numbers from two counters, which are references, so the caller's values end up
// past the last number used. The lists are cleared first, so a second call renumbers from scratch.
// The nodes point into the tree under root_, which must stay alive and unchanged until write() is
// done.
void PDFSrvAnnotationPage::number(uint32_t& nextAnnotation, uint32_t& nextField) {
    nodes_.clear();
    annots_.clear();
    topFields_.clear();
    if (!root_) return;
    nodes_.reserve(objects_);
    for (const auto& c : root_->children) plan(*c, 0, nextAnnotation, nextField, nullptr);
}

// Walks the tree parent first, so a field's number is known before its children refer to it. With
// nextField at 20, a field holding two leaf fields gets 20 and the leaves 21 and 22; its kids
// become {21, 22}, topFields_ gains 20 and annots_ gains 21 and 22.
void PDFSrvAnnotationPage::plan(const SvsStreamableAnnotation& node, uint32_t parentField, uint32_t& nextAnnotation,
                                uint32_t& nextField, std::vector<uint32_t>* kids) {
    if (node.content.empty()) {
        // Nothing to write for this node; its children still are, under the same parent.
        for (const auto& c : node.children) plan(*c, parentField, nextAnnotation, nextField, kids);
        return;
    }
    // An index rather than a reference, because the recursive calls below append to nodes_ and
    // could move its elements.
    size_t index = nodes_.size();
    uint32_t& next = node.isField ? nextField : nextAnnotation;
    nodes_.push_back(Node{&node, next++, node.isField ? parentField : 0, {}});
    uint32_t number = nodes_[index].number;
    bool hasFieldKids = false;
    for (const auto& c : node.children)
        if (c->isField) hasFieldKids = true;
    if (node.isField) {
        // A field below a plain annotation arrives with a kids list but parent 0: it is not listed
        // as a kid and becomes a top field instead.
        if (kids && parentField) kids->push_back(number);
        if (!parentField) topFields_.push_back(number);
    }
    // A field with field children is a node of the field tree, not something drawn on the page.
    if (!node.isField || !hasFieldKids) annots_.push_back(number);
    std::vector<uint32_t> myKids;
    for (const auto& c : node.children) plan(*c, node.isField ? number : 0, nextAnnotation, nextField, &myKids);
    // Stored only after the recursion, when the list is complete.
    nodes_[index].kids = std::move(myKids);
}

// Writes only the entries; the caller opens and closes the dictionary around them. Both buffers
// must already hold name and reference pairs, as they are copied in verbatim. An empty one drops
// its category and its ProcSet names.
void pdfSrvResourceEntries(PDFPrimitive& out, const PDFPrimitive& fonts, const PDFPrimitive& xobjects) {
    out.addName("ProcSet");
    out.startArray();
    out.addName("PDF");
    if (fonts.getSize()) out.addName("Text");
    if (xobjects.getSize()) {
        out.addName("ImageB");
        out.addName("ImageC");
        out.addName("ImageI");
    }
    out.endArray();
    if (fonts.getSize()) {
        out.addName("Font");
        out.startDictionary();
        out.addVerbatim(fonts.str());
        out.endDictionary();
    }
    if (xobjects.getSize()) {
        out.addName("XObject");
        out.startDictionary();
        out.addVerbatim(xobjects.str());
        out.endDictionary();
    }
}

namespace {
void writeAction(PDFPrimitive& b, const SvsStreamableAction& a, PDFSrvObjectSink& sink) {
    b.startDictionary();
    b.addVerbatim(a.content);
    if (a.hasDestination) {
        uint32_t page = sink.pageObject(a.page);
        // If the sink gives 0 for the page, the destination is left out but the action's other
        // entries are still written.
        if (page != 0) {
            b.addName("D");
            b.startArray();
            b.addObjectReference(page);
            b.addName("XYZ");
            b.addReal(a.x, 3);
            b.addReal(a.y, 3);
            // A null zoom in an XYZ destination keeps the reader's current zoom.
            b.addNull();
            b.endArray();
        }
    }
    b.endDictionary();
}

void writeAppearances(PDFPrimitive& b, const char* key, const std::vector<SvsAppearance>& list, PDFSrvObjectSink& sink) {
    if (list.empty()) return;
    b.addName(key);
    // One stateless appearance is the stream itself; states (or several entries) form a dictionary.
    bool single = list.size() == 1 && list[0].stateName.empty();
    // A lone unnamed appearance numbered 12 gives the key followed by 12 0 R; states "yes" and
    // "Off" numbered 12 and 13 give a dictionary mapping each name to its reference.
    if (!single) b.startDictionary();
    for (const SvsAppearance& a : list) {
        std::string name;
        uint32_t number = 0;
        int16_t type = 0;
        if (!sink.resource(a.crc, name, number, type)) unknownResource(a.crc, 160);
        if (!single) b.addName(a.stateName);
        b.addObjectReference(number);
    }
    if (!single) b.endDictionary();
}
}  // namespace

// One call writes one kind, so writing all nodes takes a call with fields true and another with it
// false. Found dynamic fields are appended to the caller's list.
void PDFSrvAnnotationPage::write(PDFSrvObjectSink& sink, std::vector<PDFSrvDynamicField>& dynamic, bool fields) {
    for (const Node& n : nodes_)
        if (n.record->isField == fields) writeNode(n, sink, dynamic);
}

void PDFSrvAnnotationPage::writeNode(const Node& n, PDFSrvObjectSink& sink, std::vector<PDFSrvDynamicField>& dynamic) {
    const SvsStreamableAnnotation& node = *n.record;
    sink.beginObject(n.number);
    PDFPrimitive& b = sink.buffer();
    b.startDictionary();
    b.addVerbatim(node.content);
    if (node.isField) {
        PDFPrimitive fonts(256), xobjects(256);
        for (uint32_t crc : node.crcs) {
            std::string name;
            uint32_t number = 0;
            int16_t type = 0;
            if (!sink.resource(crc, name, number, type)) unknownResource(crc, 110);
            // The font test comes first, so a type passing both tests is listed as a font. A
            // resource passing neither stays out of the dictionary, though its lookup must still
            // succeed.
            if (pdfResourceIs(type, 0x21)) {
                fonts.addName(name);
                fonts.addObjectReference(number);
            } else if (type & 2) {
                xobjects.addName(name);
                xobjects.addObjectReference(number);
            }
        }
        if (fonts.getSize() || xobjects.getSize()) {
            b.addName("DR");
            b.startDictionary();
            pdfSrvResourceEntries(b, fonts, xobjects);
            b.endDictionary();
        }
        if (!node.normal.empty() || !node.rollover.empty() || !node.down.empty()) {
            b.addName("AP");
            b.startDictionary();
            writeAppearances(b, "N", node.normal, sink);
            writeAppearances(b, "R", node.rollover, sink);
            writeAppearances(b, "D", node.down, sink);
            b.endDictionary();
        }
        if (!node.name.empty()) {
            b.addName("T");
            b.addString(pdfTextString(node.name));
        }
        if (n.parent) {
            b.addName("Parent");
            b.addObjectReference(n.parent);
        }
        if (!n.kids.empty()) {
            b.addName("Kids");
            b.startArray();
            for (uint32_t k : n.kids) b.addObjectReference(k);
            b.endArray();
        }
        // A value that is empty says nothing: no value. A dynamic one always has its (blank) place.
        if (!node.value.empty() || node.isDynamic) {
            std::string value = pdfTextString(node.value);
            b.addName("V");
            if (node.isDynamic) {
                PDFSrvDynamicField d;
                d.name = node.name;
                // Must be taken after "V" is in the buffer and right before the string is added.
                // With a buffer offset of 1000 and 240 bytes in the buffer, the value starts at
                // 1241.
                d.offset = sink.bufferOffset() + b.getSize() + 1;  // the first byte after "("
                // Counts the escaped bytes, since escaping can make the written string longer than
                // the value.
                d.length = static_cast<uint32_t>(PDFPrimitive::escapeString(value.data(), value.size()).size());
                dynamic.push_back(std::move(d));
            }
            b.addString(value);
            // The default value is what a form reset restores, so it equals the initial value. A
            // dynamic field gets none.
            if (!node.isDynamic) {
                b.addName("DV");
                b.addString(value);
            }
        }
    }
    const SvsStreamableAction* main = nullptr;
    bool additional = false;
    // Actions with a trigger key go together into one "AA" dictionary, the keyless one into "A".
    // If several have no key, the last one is written.
    for (const SvsStreamableAction& a : node.actions) {
        if (a.key.empty())
            main = &a;
        else
            additional = true;
    }
    if (additional) {
        b.addName("AA");
        b.startDictionary();
        for (const SvsStreamableAction& a : node.actions) {
            if (a.key.empty()) continue;
            b.addName(a.key);
            writeAction(b, a, sink);
        }
        b.endDictionary();
    }
    if (main) {
        b.addName("A");
        writeAction(b, *main, sink);
    }
    b.endDictionary();
    b.endIndirectObject();
    sink.flush();
}
