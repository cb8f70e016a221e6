// Resources the document keeps once and pages draw wherever a shared element places them: forms built
// from elements and images.
#ifndef PDFWRAP_CPPPDFSHARED_H
#define PDFWRAP_CPPPDFSHARED_H

#include "CppPDFImage.h"

// Handles that split reuse into two parts: a resource, either a form or an image, which holds the
// content, and a shared element, which gives it a position and size on a page. A resource is no
// element and cannot be added to a page itself; it is filled, named through resolve and passed to
// setResource of a shared element, which then goes to the page's addElement. One resource can
// serve several shared elements. The wrappers hold plain pointers and copies refer to the same
// builder object.
class CppPDFSharedResource : public CppPDFObject {
public:
    CppPDFSharedResource();
    CppPDFSharedResource(PDFSharedResource* resource);
    CppPDFSharedResource(const CppPDFSharedResource&) = default;
    CppPDFSharedResource& operator=(const CppPDFSharedResource&) = default;
    CppPDFSharedResource& operator=(PDFSharedResource* resource);
    ~CppPDFSharedResource() = default;
    virtual operator PDFSharedResource*();

    void resolve(const char* name);
    void reset();

private:
    PDFSharedResource* resource_;
};

class CppPDFSharedForm : public CppPDFSharedResource {
public:
    CppPDFSharedForm();
    CppPDFSharedForm(PDFSharedForm* form);
    CppPDFSharedForm(const CppPDFSharedForm&) = default;
    CppPDFSharedForm& operator=(const CppPDFSharedForm&) = default;
    CppPDFSharedForm& operator=(PDFSharedForm* form);
    ~CppPDFSharedForm() = default;
    virtual operator PDFSharedForm*();

    void addElement(PDFElement* element);
    void reset();
    // The name becomes part of the form's identity.
    void resolve(const char* name);
    // The size that a shared element's width and height multiply: a form of 200 by 100 placed with
    // 0.5 and 2 covers 100 by 200, and 1 and 1 keep its size.
    void setSize(double width, double height);

private:
    PDFSharedForm* form_;
};

// CppPDFImageBase does not derive from CppPDFObject, so the two bases bring in only one root
// wrapper and calls such as getDocument stay unambiguous. The naming resolve comes from
// CppPDFSharedResource.
class CppPDFSharedImage : public CppPDFSharedResource, public CppPDFImageBase {
public:
    CppPDFSharedImage();
    CppPDFSharedImage(PDFSharedImage* image);
    CppPDFSharedImage(const CppPDFSharedImage&) = default;
    CppPDFSharedImage& operator=(const CppPDFSharedImage&) = default;
    CppPDFSharedImage& operator=(PDFSharedImage* image);
    ~CppPDFSharedImage() = default;
    virtual operator PDFSharedImage*();

    void insert(PDF_HGLOBAL__* dib);
    void insert(PDF_HMETAFILE__* metafile, uint32_t background, int32_t left, int32_t top, int32_t right,
                int32_t bottom, PDF_HPALETTE__* palette);
    void insert(char* fileName);
    // The pointer's type alone picks the overload: a uint32_t* is taken as an image handle, so
    // pixel data has to go through the void* form with its length. A bare nullptr is ambiguous
    // here.
    void insert(uint32_t* kitImage);
    void insert(void* bytes, int32_t length);
    // Takes a size, unlike insert, since a repeated tile does not set the area to cover. Colours
    // hold red in the lowest byte: red 255, green 128, blue 0 is 0x000080FF.
    void insertPattern(PDF_HBITMAP__* tile, uint32_t colour1, uint32_t colour2, double width, double height);
    void insertPattern(char* fileName, uint32_t colour1, uint32_t colour2, double width, double height);
    void insertPattern(PDF_HGLOBAL__* dib, uint32_t colour1, uint32_t colour2, double width, double height);
    void reset();

private:
    PDFSharedImage* sharedImage_;
};

class CppPDFSharedElement : public CppPDFElement {
public:
    CppPDFSharedElement();
    CppPDFSharedElement(PDFSharedElement* element);
    CppPDFSharedElement(const CppPDFSharedElement&) = default;
    CppPDFSharedElement& operator=(const CppPDFSharedElement&) = default;
    CppPDFSharedElement& operator=(PDFSharedElement* element);
    ~CppPDFSharedElement() = default;
    virtual operator PDFSharedElement*();

    // Returns the common base type, which fits CppPDFSharedResource; the form and image wrappers
    // do not accept it without a cast.
    PDFSharedResource* getResource();
    void reset();
    // An image takes its own size for a width or height of 0; a form's size is scaled by width and height.
    void setResource(PDFSharedResource* resource, double x, double y, double width, double height);

private:
    PDFSharedElement* sharedElement_;
};

#endif
