// The one page of a document being filled: its elements and annotations in drawing order, resolved and
// read at commit, then given back to the factory's pool.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "PDFObject.h"
#include "talsp/containers.h"

class PDFElement;
class PDFAnnotation;
class PDFClip;
class PdfRecordWriter;

class PDFPage : public PDFObject {
public:
    void reset() override;
    ~PDFPage() override;
    void addElement(PDFElement* element);
    void addAnnotation(PDFAnnotation* annotation);
    void resolveElements();
    bool getIsResolved() const { return resolved_; }
    unsigned getContentSize();
    void getContent(std::string& out);
    // Annotation entries; negative when any annotation is a form field. fieldCount is added to.
    int16_t getAnnotationEntries(int16_t& fieldCount);
    void getAnnotations(PdfRecordWriter& stream);
    void getResourceList(std::set<uint32_t>& crcs);
    // A new count-prefixed array (element 0 the count); null when the page is not resolved.
    uint32_t* getResourceList();
    TSTValDlist<PDFElement*>& getElements() { return elements_; }
    TSTValDlist<PDFAnnotation*>& getAnnots() { return annotations_; }

protected:
    friend class PDFFactory;
    PDFPage() = default;

private:
    bool resolved_ = false;
    PDFClip* currentClip_ = nullptr;
    TSTValDlist<PDFElement*> elements_;
    TSTValDlist<PDFAnnotation*> annotations_;
};
