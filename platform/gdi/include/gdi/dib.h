// Device-independent bitmaps of the drawing layer: the packed header, colour table and rows that a
// caller keeps in its own memory, turned into device bitmaps and painted onto a context, and read
// back from a device bitmap. The blocks are the caller's and come with no length: callers that take
// them from files check them first.
//
// Supported: uncompressed (BI_RGB) rows of 1, 4, 8, 16 (5-5-5), 24 and 32 bits per pixel, bottom-up
// (positive height) or top-down (negative height); headers of 40 bytes. Source rectangles are taken in
// the picture as it is seen, from its top-left corner.
#pragma once

#include "gdi/gdi_types.h"

namespace gdi {

struct BITMAPINFOHEADER {
  DWORD biSize = 40;
  LONG biWidth = 0;
  LONG biHeight = 0;
  WORD biPlanes = 1;
  WORD biBitCount = 0;
  DWORD biCompression = 0;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER must have no padding");
struct RGBQUAD {
  BYTE rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];  // the colour table follows in the caller's block
};
inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD CBM_INIT = 4;

// Bytes of one row: ((width x bit count + 31) / 32) x 4.
inline DWORD DibRowBytes(LONG width, WORD bitCount) {
  return DWORD(((int64_t(width) * bitCount + 31) / 32) * 4);
}
// A 40-byte header as stored (little-endian), field by field.
BITMAPINFOHEADER DibHeaderFromBytes(const BYTE* bytes);
// Entries of the colour table a header announces (biClrUsed, else 2^bit count up to 8 bits, else 0).
UINT DibColourCount(const BITMAPINFOHEADER* header);

// Rows of a device bitmap as a DIB. With biBitCount 0 only the header is filled (the bitmap's size, 32
// bits). With `bits` null the header's biSizeImage and the colour table are filled. Depths up to 8 take
// the colours of the palette selected into `dc` (the nearest entry for each pixel). Returns the number
// of rows copied (0 on failure).
int GetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
// A colour device bitmap the DIB's size, initialised from its rows when `init` holds CBM_INIT.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
// Paints the source rectangle of the DIB stretched to the destination with a raster operation (nearest
// pixel; negative extents mirror). Returns the number of rows of the destination, 0 on failure.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// Copies width x height pixels of the DIB from (xSrc, ySrc) to (x, y) unchanged in size. The rows
// given start at scan line `startScan` of the picture (counted from its bottom) and are `lines` many.
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);

}  // namespace gdi
