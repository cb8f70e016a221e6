// Pictures: the image part shared by placed and shared images, the placed image and the pattern fill.
// Sources are the host picture records of PDFTypes.h, file names, image handles of the imaging kit or
// image bytes in memory; colours are 0x00BBGGRR.
#ifndef PDFWRAP_CPPPDFIMAGE_H
#define PDFWRAP_CPPPDFIMAGE_H

#include "CppPDFElement.h"

class CppPDFImageBase {
public:
    CppPDFImageBase();
    CppPDFImageBase(PDFImageBase* image);
    CppPDFImageBase(const CppPDFImageBase&) = default;
    CppPDFImageBase& operator=(const CppPDFImageBase&) = default;
    CppPDFImageBase& operator=(PDFImageBase* image);
    ~CppPDFImageBase() = default;
    virtual operator PDFImageBase*();

private:
    PDFImageBase* imageBase_;
};

class CppPDFImage : public CppPDFElement, public CppPDFImageBase {
public:
    CppPDFImage();
    CppPDFImage(PDFImage* image);
    CppPDFImage(const CppPDFImage&) = default;
    CppPDFImage& operator=(const CppPDFImage&) = default;
    CppPDFImage& operator=(PDFImage* image);
    ~CppPDFImage() = default;
    virtual operator PDFImage*();

    void reset();
    void insert(double x, double y, PDF_HGLOBAL__* dib, double width, double height);
    // The metafile's extent is left, top, right, bottom.
    void insert(double x, double y, PDF_HMETAFILE__* metafile, uint32_t background, int32_t left, int32_t top,
                int32_t right, int32_t bottom, PDF_HPALETTE__* palette, double width, double height);
    void insert(double x, double y, char* fileName, double width, double height);
    void insert(double x, double y, uint32_t* kitImage, double width, double height);
    void insert(double x, double y, void* bytes, int32_t length, double width, double height);
    void insertPattern(double x, double y, PDF_HBITMAP__* tile, uint32_t colour1, uint32_t colour2, double width,
                       double height);
    void insertPattern(double x, double y, char* fileName, uint32_t colour1, uint32_t colour2, double width,
                       double height);
    void insertPattern(double x, double y, PDF_HGLOBAL__* dib, uint32_t colour1, uint32_t colour2, double width,
                       double height);
    void insertPattern(double x, double y, void* bytes, int32_t length, uint32_t colour1, uint32_t colour2,
                       double width, double height);

private:
    PDFImage* image_;
};

class CppPDFPattern : public CppPDFElement {
public:
    CppPDFPattern();
    CppPDFPattern(PDFPattern* pattern);
    CppPDFPattern(const CppPDFPattern&) = default;
    CppPDFPattern& operator=(const CppPDFPattern&) = default;
    CppPDFPattern& operator=(PDFPattern* pattern);
    ~CppPDFPattern() = default;
    virtual operator PDFPattern*();

    // A null tile gives a rectangle filled with the second colour and outlined with the first.
    void setPattern(double x, double y, PDF_HBITMAP__* tile, uint32_t colour1, uint32_t colour2, double width,
                    double height);
    void setPattern(double x, double y, char* fileName, uint32_t colour1, uint32_t colour2, double width,
                    double height);
    void setPattern(double x, double y, PDF_HGLOBAL__* dib, uint32_t colour1, uint32_t colour2, double width,
                    double height);
    void setPattern(double x, double y, void* bytes, int32_t length, uint32_t colour1, uint32_t colour2,
                    double width, double height);

private:
    PDFPattern* pattern_;
};

#endif
