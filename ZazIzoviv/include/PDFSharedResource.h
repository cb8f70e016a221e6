// Shared resources: content written once into the file as an XObject and drawn wherever it is placed. The
// form is built from ordinary elements in its own coordinates (the document is scoped to it meanwhile);
// field appearances are such forms.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "PDFObject.h"
#include "talsp/containers.h"

class PDFClip;
class PDFElement;
class PDFFactory;

class PDFSharedResource : public PDFObject {
public:
    void reset() override;
    ~PDFSharedResource() override = default;
    // Marks the resource resolved; kinds register themselves with the document here.
    virtual void resolve(const char* key);
    virtual void getCRCs(std::set<uint32_t>& crcs);
    std::string getName() const { return name_; }
    uint32_t getCrc() const { return crc_; }
    double getWidth() const { return width_; }
    double getHeight() const { return height_; }

protected:
    PDFSharedResource() = default;
    bool getIsResolved() const { return resolved_; }
    std::string name_;
    uint32_t crc_ = 0;
    double width_ = 0;
    double height_ = 0;
    bool resolved_ = false;
};

class PDFSharedForm : public PDFSharedResource {
public:
    void reset() override;
    ~PDFSharedForm() override;
    void addElement(PDFElement* element);
    void setSize(double width, double height);
    TSTValDlist<PDFElement*>& getElements() { return elements_; }
    // Resolves the elements, computes the form's identity (content, dictionary and key) and registers it
    // with the document, or takes the name of an equal form the document already has.
    void resolve(const char* key) override;
    // The form's own identity and those of the resources its elements use.
    void getCRCs(std::set<uint32_t>& crcs) override;

protected:
    friend class PDFFactory;
    PDFSharedForm() = default;
    void getContent(std::string& out);
    unsigned getContentSize();
    // A new count-prefixed array, ascending; caller deletes.
    uint32_t* getResourceList();
    void resolveElements();
    void clear();

private:
    PDFFactory* factory() const;
    std::set<uint32_t> resources_;
    TSTValDlist<PDFElement*> elements_;
};
