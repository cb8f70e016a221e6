// The annotation and form-field writer: a page's annotation records (one tree of annotation nodes) read
// back and written as one indirect object per node, depth first, parent before children. Fields also get
// their default resources, appearances, name and values, their place in a field tree ("Kids", "Parent")
// and, when dynamic, an entry of the document's list of patchable values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdfservices/PDFPrimitive.h"
#include "pdfservices/records.h"

// What the annotation and outline writers need of the file writer.
class PDFSrvObjectSink {
public:
    virtual ~PDFSrvObjectSink() = default;
    // Registers the object at the buffer's next offset and starts it.
    virtual void beginObject(uint32_t number) = 0;
    virtual PDFPrimitive& buffer() = 0;
    // The file offset of the buffer's first byte.
    virtual uint64_t bufferOffset() const = 0;
    virtual void flush() = 0;
    virtual void patch(uint64_t offset, const std::string& bytes) = 0;
    // The object number of a page's page object; 0 when the document has no such page.
    virtual uint32_t pageObject(int64_t page) = 0;
    // The document's name, first object number and type of a resource; false when it has none.
    virtual bool resource(uint32_t crc, std::string& name, uint32_t& number, int16_t& type) = 0;
};

// The entries of a resource dictionary (a page's, a form's, a field's defaults) from the bodies of its font
// and XObject dictionaries: "ProcSet" with what they need, "Font" and "XObject" when not empty.
void pdfSrvResourceEntries(PDFPrimitive& out, const PDFPrimitive& fonts, const PDFPrimitive& xobjects);

// One dynamic field: its name, and where its value's bytes lie in the file and how many there are.
struct PDFSrvDynamicField {
    std::string name;
    uint64_t offset = 0;
    uint32_t length = 0;
};

// A page's annotation tree with the object numbers its nodes get.
class PDFSrvAnnotationPage {
public:
    // Reads the two 16-bit counts and the root node; a damaged record raises an error. Empty: no tree.
    explicit PDFSrvAnnotationPage(const std::string& records);
    // Objects the page's annotations take, one per node with content: the other annotations (which stay
    // with the page) and the form fields (which a reader needs when it opens the document).
    uint32_t annotationCount() const { return objects_ - fields_; }
    uint32_t fieldCount() const { return fields_; }
    // Identities of every resource the fields name (default resources and appearances).
    const std::vector<uint32_t>& fieldResources() const { return fieldResources_; }
    // Names of the dynamic fields, in writing order.
    const std::vector<std::string>& dynamicNames() const { return dynamicNames_; }
    // Numbers the nodes: annotations from nextAnnotation, fields from nextField, both advanced.
    // Afterwards annots() are the numbers the page lists and fields() the top-level fields of the form.
    void number(uint32_t& nextAnnotation, uint32_t& nextField);
    const std::vector<uint32_t>& annots() const { return annots_; }
    const std::vector<uint32_t>& fields() const { return topFields_; }
    // Writes the numbered fields, or the other annotations; dynamic fields are appended with their offsets.
    void write(PDFSrvObjectSink& sink, std::vector<PDFSrvDynamicField>& dynamic, bool fields);

private:
    struct Node {
        const SvsStreamableAnnotation* record = nullptr;
        uint32_t number = 0;
        uint32_t parent = 0;  // the enclosing field's number, 0 at the top
        std::vector<uint32_t> kids;
    };
    void count(const SvsStreamableAnnotation& node);
    void plan(const SvsStreamableAnnotation& node, uint32_t parentField, uint32_t& nextAnnotation,
              uint32_t& nextField, std::vector<uint32_t>* kids);
    void writeNode(const Node& n, PDFSrvObjectSink& sink, std::vector<PDFSrvDynamicField>& dynamic);

    std::unique_ptr<SvsStreamableAnnotation> root_;
    uint32_t objects_ = 0;
    uint32_t fields_ = 0;
    std::vector<std::string> dynamicNames_;
    std::vector<uint32_t> fieldResources_;
    std::vector<Node> nodes_;
    std::vector<uint32_t> annots_;
    std::vector<uint32_t> topFields_;
};
