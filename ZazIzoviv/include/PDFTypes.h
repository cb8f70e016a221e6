// The value types a host hands to the PDF builder and gets back from it: resource kinds, the pattern
// setting, colours and the host picture records. They stand apart from the classes so that a program can
// use them with nothing else of the builder (the wrapper library hands them on as they are).
// Include guards rather than #pragma once: the header is installed with more than one library, and a
// program that sees both copies must get one definition.
#ifndef PDFBUILDER_PDFTYPES_H
#define PDFBUILDER_PDFTYPES_H

#include <cstddef>
#include <cstdint>

enum ePdfResourceType : uint16_t {
    ePdfFont = 33,
    ePdfFontTrueType = 1057,
    ePdfFontType1 = 8737,
    ePdfFontWidths = 273,
    ePdfFontDescriptor = 1297,
    ePdfFontFile = 9745,
    ePdfImage = 18,
    ePdfImageData = 530,
    ePdfColorSpace = 274,
    ePdfForm = 34,
};

enum ePdfSimulatePatterns : int32_t { ePdfSimulatePatternsOff = 0, ePdfSimulatePatternsOn = 1 };

struct PdfRGB {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// Host pictures. A host fills one of these records and passes its address where a picture is asked for; the
// record and what it points to stay the host's and are read only during the call.
struct PDF_HGLOBAL__ {  // a packed device-independent bitmap: header, colour table, bits
    const void* data;
    size_t size;
};
struct PDF_HMETAFILE__ {  // a Windows metafile, with or without its placeable header
    const void* data;
    size_t size;
};
struct PDF_HPALETTE__ {  // colours 0x00BBGGRR
    const uint32_t* colours;
    uint32_t count;
};
// A device bitmap: rows from the top, `stride` bytes apart; 1, 4 or 8 bits per pixel with `colourCount`
// colours 0x00BBGGRR (a 1-bit bitmap without colours is black for 0 and white for 1), or 24 (blue, green,
// red) or 32 (blue, green, red, unused) bits per pixel.
struct PDF_HBITMAP__ {
    int32_t width;
    int32_t height;
    uint32_t bitsPerPixel;
    uint32_t stride;
    const void* bits;
    const uint32_t* colours;
    uint32_t colourCount;
};

#endif
