// Pictures on pages: the host's picture records, the image half shared by placed and shared images (decoding
// through the imaging kit, identity, colour reduction and the image resources), the placed image element and
// the pattern fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "PDFElement.h"

using PDF_HGLOBAL = PDF_HGLOBAL__*;
using PDF_HMETAFILE = PDF_HMETAFILE__*;
using PDF_HPALETTE = PDF_HPALETTE__*;
using PDF_HBITMAP = PDF_HBITMAP__*;
// The extent of a metafile's picture, in pixels.
struct PDF_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The image half of placed and shared images: turns one host picture into the image resources of the
// document and gives back the image's identity, resource name and size in pixels. Drawing it is the
// caller's business.
class PDFImageBase {
public:
    virtual ~PDFImageBase();
    // Releases an owned decoded image; a borrowed one is left to its owner.
    virtual void reset();

protected:
    PDFImageBase() = default;
    PDFImageBase(const PDFImageBase&) = delete;
    PDFImageBase& operator=(const PDFImageBase&) = delete;

    // The caller's kit handle (imaging::KitHandle) is used, never taken over or changed.
    void insert(PDFDocument* doc, PDF_HGLOBAL dib, uint32_t* crc, std::string* name, double* width, double* height);
    void insert(PDFDocument* doc, PDF_HMETAFILE metafile, uint32_t background, const PDF_RECT& extent,
                PDF_HPALETTE palette, uint32_t* crc, std::string* name, double* width, double* height);
    void insert(PDFDocument* doc, const char* fileName, uint32_t* crc, std::string* name, double* width,
                double* height);
    void insert(PDFDocument* doc, uint32_t* kitImage, uint32_t* crc, std::string* name, double* width,
                double* height);
    void insert(PDFDocument* doc, const void* buffer, int32_t length, uint32_t* crc, std::string* name,
                double* width, double* height);

    void insertPattern(PDFDocument* doc, PDF_HBITMAP tile, uint32_t colour1, uint32_t colour2, double width,
                       double height, uint32_t* crc, std::string* name);
    void insertPattern(PDFDocument* doc, const char* fileName, uint32_t colour1, uint32_t colour2, double width,
                       double height, uint32_t* crc, std::string* name);
    void insertPattern(PDFDocument* doc, PDF_HGLOBAL dib, uint32_t colour1, uint32_t colour2, double width,
                       double height, uint32_t* crc, std::string* name);
    void insertPattern(PDFDocument* doc, const void* buffer, int32_t length, uint32_t colour1, uint32_t colour2,
                       double width, double height, uint32_t* crc, std::string* name);

    // The owner's own reset, run when an insert fails (the whole element or shared resource).
    virtual void resetOwner() = 0;

    // Identity, lookup, colour reduction and resources of the decoded image.
    void processImage(PDFDocument* doc, uint32_t* crc, std::string* name, double* width, double* height);
    // Builds the tiled image of a tile (its own kit handle, released here) and registers it.
    void createPattern(PDFDocument* doc, uint32_t tile, double height, double width, uint32_t colour1,
                       uint32_t colour2, uint32_t* crc, std::string* name);

    // Queries of a kit image; handle 0 means the decoded image.
    int32_t getBitmapWidth(uint32_t handle = 0);
    int32_t getBitmapHeight(uint32_t handle = 0);
    int32_t getBitsPerPixel(uint32_t handle = 0);
    int32_t getBitsPerComponent();
    int32_t getNumColours();
    int32_t getNumColourBytes() { return getNumColours() * 3; }
    uint32_t calcBytesPerLine(uint32_t handle = 0);
    size_t getSize();
    int32_t getNumUniqueColours();
    int32_t calcBitsPerPixel();
    void optimizeColours();
    // The checksum of the rows (and with the palette): where a picture's search in the cache starts. It
    // is no identity by itself: pictures alike in bytes but not in shape, or forged, share it.
    uint32_t getCRC(uint32_t handle, bool withColourSpace);
    uint32_t getColourSpaceCRC(uint32_t seed, uint32_t handle = 0);
    void getColourSpace(std::string& out);
    void getData(std::string& out);
    // The image resource of the decoded picture, its identity worked out from what it shows.
    void createImgResource(PDFDocument* doc, uint32_t crc, uint32_t colourSpaceCrc, std::string& name);
    // identity: the digest of what the picture shows, which its image resource carries.
    void createImgResource(PDFDocument* doc, uint32_t crc, uint32_t colourSpaceCrc, const std::string& identity,
                           std::string& name);
    void createCSResource(PDFDocument* doc, uint32_t colourSpaceCrc, std::string& name);
    // The reduction, the colour space where the picture keeps a palette, and the image with its data, at
    // the image key crc (the keys of the data and the colour space follow from it).
    void registerImage(PDFDocument* doc, uint32_t crc, const std::string& identity, std::string& name);
    // Raises the kit's pending errors as one error (the picture refused, a line for each), and empties the
    // kit's list.
    [[noreturn]] void throwIGerror(int line);

    uint32_t decoded() const { return image_; }

private:
    // Runs a load into a new decoded image (the previous one released); raises the kit's errors.
    template <class Load>
    void load(Load load, int line);
    // A JPEG picture whose data can stand for it goes into the document as those data, not decoded: false
    // when the bytes are no such picture (they are decoded then). owned, when given, holds the same bytes
    // and is cut to the picture's own (no copy of them is made then).
    bool insertJpegData(PDFDocument* doc, const void* data, size_t size, std::string* owned, uint32_t* crc,
                        std::string* name, double* width, double* height);
    // The resources of a picture stored as its JPEG data, identified by those data.
    void storeJpegData(PDFDocument* doc, const std::string& data, int32_t w, int32_t h, uint32_t* crc, std::string* name,
                       double* width, double* height);
    void release();
    void checkKit(int32_t errors, int line);

    uint32_t image_ = 0;       // the decoded image's kit handle, 0 for none
    bool sourceBound_ = false;  // the image is the caller's: copy it before changing it
    bool ownsImage_ = true;     // only an owned image is released
    int32_t colourCount_ = -1;  // distinct colours of the decoded image, counted once
};

// A placed image: the picture's image resource drawn at a position and size.
class PDFImage : public PDFElement, public PDFImageBase {
public:
    void reset() override;
    ~PDFImage() override;

    void insert(double x, double y, PDF_HGLOBAL dib, double width, double height);
    void insert(double x, double y, PDF_HMETAFILE metafile, uint32_t background, const PDF_RECT& extent,
                PDF_HPALETTE palette, double width, double height);
    void insert(double x, double y, const char* fileName, double width, double height);
    void insert(double x, double y, uint32_t* kitImage, double width, double height);
    void insert(double x, double y, const void* buffer, int32_t length, double width, double height);

    // A tile repeated over width x height pixels, placed over width x height points.
    void insertPattern(double x, double y, PDF_HBITMAP tile, uint32_t colour1, uint32_t colour2, double width,
                       double height);
    void insertPattern(double x, double y, const char* fileName, uint32_t colour1, uint32_t colour2, double width,
                       double height);
    void insertPattern(double x, double y, PDF_HGLOBAL dib, uint32_t colour1, uint32_t colour2, double width,
                       double height);
    void insertPattern(double x, double y, const void* buffer, int32_t length, uint32_t colour1, uint32_t colour2,
                       double width, double height);

protected:
    friend class PDFFactory;
    PDFImage();
    void resetOwner() override { reset(); }
    void placeImage(double x, double y, double width, double height, uint32_t crc, const std::string& name);
    void setMatrix(double x, double y, double width, double height);

private:
    // True (after logging) when the element holds content already.
    bool refuseSecond();
    template <class Insert>
    void insertAndPlace(double x, double y, double width, double height, Insert insert);
    template <class Insert>
    void insertPatternAndPlace(double x, double y, double width, double height, Insert insert);
};

// A rectangle filled with a bitmap pattern: a tiled image where the document simulates patterns and the
// two colours differ, otherwise a plain filled (and, for two colours, stroked) rectangle.
class PDFPattern : public PDFElement {
public:
    ~PDFPattern() override;
    void setPattern(double x, double y, PDF_HBITMAP tile, uint32_t colour1, uint32_t colour2, double width,
                    double height);
    void setPattern(double x, double y, const char* fileName, uint32_t colour1, uint32_t colour2, double width,
                    double height);
    void setPattern(double x, double y, PDF_HGLOBAL dib, uint32_t colour1, uint32_t colour2, double width,
                    double height);
    void setPattern(double x, double y, const void* buffer, int32_t length, uint32_t colour1, uint32_t colour2,
                    double width, double height);

protected:
    friend class PDFFactory;
    PDFPattern() = default;
    // Note the order: height before width.
    void useRect(double x, double y, uint32_t colour1, uint32_t colour2, double height, double width);

private:
    template <class Simulate>
    void fill(double x, double y, bool haveSource, uint32_t colour1, uint32_t colour2, double width, double height,
              Simulate simulate);
    // Copies a resolved helper element's content and box into the pattern and gives the helper back.
    void take(PDFElement* helper);
};
