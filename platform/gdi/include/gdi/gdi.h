// The calls of the drawing layer: device contexts, map modes, pens, brushes, fonts, text, shapes,
// regions and clipping, memory bitmaps, printing to PDF and PNG output.
//
// One device-context interface serves four back ends, and callers never ask which one they hold:
//   - a window-like surface (CreateSurfaceWindow + GetDC), 96 dpi;
//   - a memory context (CreateCompatibleDC) drawing into the bitmap selected into it;
//   - an information context (CreateIC), for measuring only: drawing calls on it return FALSE;
//   - a printer context (CreateDC with a port naming a PDF file), 300 dpi, one PDF page per frame; what
//     is drawn with the copy pen is written as PDF vectors and text, other raster operations as the
//     pixels they left (the page is also kept as pixels, so reading it and XOR drawing work as on screen);
//   - contexts over a host's own pixels or cairo image surface (CreateDCForPixels, ...);
//
// Pixel rules (anti-aliasing is always off, device coordinates are integers):
//   - filled shapes leave out their right and bottom edge: FillRect(0,0,10,10) paints 0..9; Rectangle,
//     RoundRect, Ellipse, Pie and Polygon fill only what lies inside the outline, so with NULL_PEN the
//     fill of Rectangle(0,0,10,10) covers 0..8;
//   - polygons fill even-odd (ALTERNATE) unless SetPolyFillMode(WINDING);
//   - a pen of width 1 draws single pixels (MoveToEx/LineTo leaves out the end point); pen widths are
//     device pixels; styled pens (dash, dot ...) are styled only at width 1;
//   - every call paints each pixel at most once, so R2_XORPEN drawing repeated restores the pixels.
//
// Texts are UTF-8; counts are in bytes (-1: up to the terminating NUL); a spacing array of ExtTextOut
// holds one advance per character.
//
// Limits: logical-to-device results saturate at the 32-bit range; region coordinates are kept within
// +-2^30 and curved or polygonal regions taller than 2^20 rows are refused (null); block transfers over
// 2^24 pixels each way return FALSE; text is drawn at most 2^15 device pixels high.
#pragma once

#include "gdi/gdi_types.h"

#include <string>
#include <vector>

struct _cairo_surface;
struct _cairo;

namespace gdi {

// ---- Device contexts -------------------------------------------------------------------------------
HDC CreateCompatibleDC(HDC reference);  // memory context; reference may be null
// Printer context: writes a PDF file named by `output` (a file path) between StartDoc and EndDoc.
// `driver` must not be "DISPLAY" (use CreateIC for a measuring context of the display). `device`
// names the printer and is only kept for the caller. Null for a missing driver or output.
HDC CreateDC(const char* driver, const char* device, const char* output, const void* initData);
HDC CreateIC(const char* driver, const char* device, const char* output, const void* initData);
// A memory context over a new white 32-bit bitmap of its own, deleted with the context.
HDC CreateMemoryDC(int width, int height);
// A memory-like context drawing in place into a host's 32-bit pixels (0xFFrrggbb words, `stride` bytes
// a row); the host keeps the buffer alive. Null for a size or stride that does not fit.
HDC CreateDCForPixels(uint32_t* pixels, int width, int height, int stride);
// The same over a cairo image surface (RGB24 or ARGB32), holding a reference to it; cairo is told that
// the pixels changed by FlushDC and when the context is deleted.
HDC CreateDCForCairoSurface(struct _cairo_surface* surface);
BOOL FlushDC(HDC dc);
// A printer-like context drawing one page onto a host's cairo context of any kind (a PDF, PostScript or
// SVG surface, a toolkit's print page): widthPt x heightPt points in the context's current units, `dpi`
// device pixels an inch (72 to 1200). Drawing reaches the context as on a printer page: vectors and
// text, other raster operations as pixels. The host shows the page itself. Null for a size or
// resolution out of range.
HDC CreateDCForCairoPage(struct _cairo* cr, double widthPt, double heightPt, int dpi);
BOOL DeleteDC(HDC dc);
int SaveDC(HDC dc);                  // the new level (1, 2, ...), 0 on failure
BOOL RestoreDC(HDC dc, int level);   // level > 0: that level; < 0: relative to the current one
int GetDeviceCaps(HDC dc, int index);
DWORD GetObjectType(HGDIOBJ obj);    // also for an HDC cast to HGDIOBJ

// Window-like surface (what a window's client area is to the chart engine's host)
HWND CreateSurfaceWindow(int width, int height);
BOOL DestroySurfaceWindow(HWND wnd);
HDC GetDC(HWND wnd);                 // a fresh context on the window's pixels
int ReleaseDC(HWND wnd, HDC dc);
BOOL GetClientRect(HWND wnd, RECT* rect);

// ---- Mapping ---------------------------------------------------------------------------------------
int SetMapMode(HDC dc, int mode);    // previous mode, 0 on failure
int GetMapMode(HDC dc);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetWindowOrgEx(HDC dc, POINT* org);
BOOL SetWindowExtEx(HDC dc, int cx, int cy, SIZE* old);  // only in MM_ISOTROPIC / MM_ANISOTROPIC
BOOL GetWindowExtEx(HDC dc, SIZE* ext);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetViewportOrgEx(HDC dc, POINT* org);
BOOL SetViewportExtEx(HDC dc, int cx, int cy, SIZE* old);
BOOL GetViewportExtEx(HDC dc, SIZE* ext);
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* old);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* old);
BOOL LPtoDP(HDC dc, POINT* points, int count);
BOOL DPtoLP(HDC dc, POINT* points, int count);

// ---- Objects ---------------------------------------------------------------------------------------
HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);  // previous object of that kind; regions: see SelectClipRgn
BOOL DeleteObject(HGDIOBJ obj);             // stock objects are never deleted; a selected object lives
                                            // on until it is deselected, its handle is dead at once
int GetObject(HGDIOBJ obj, int size, void* out);  // LOGPEN, LOGBRUSH, LOGFONT or BITMAP
HGDIOBJ GetCurrentObject(HDC dc, UINT kind);

// Palettes: DEFAULT_PALETTE is the 20 static colours. A palette handle is also an HGDIOBJ (DeleteObject,
// GetObject gives its entry count as a WORD). Entry counts run from 1 to 1024.
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);  // the previous one, null on failure
UINT RealizePalette(HDC dc);  // entries mapped into a system palette: none on a true-colour device
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out);  // out null: the count
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* in);  // not the stock one
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);  // CLR_INVALID for a bad handle

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP pattern);  // copies the bitmap; 1-bit: 0 = text colour, 1 = background
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HFONT CreateFontIndirect(const LOGFONT* font);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);  // 1 or 32 bpp
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);  // white

// ---- Attributes ------------------------------------------------------------------------------------
COLORREF SetTextColor(HDC dc, COLORREF color);  // previous, CLR_INVALID on failure
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);                // previous, 0 on failure
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int rop);
int GetROP2(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);          // previous, GDI_ERROR on failure
UINT GetTextAlign(HDC dc);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old);  // device units
int SetArcDirection(HDC dc, int direction);

// ---- Lines and shapes (logical units) --------------------------------------------------------------
BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL GetCurrentPositionEx(HDC dc, POINT* pos);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL PolyPolygon(HDC dc, const POINT* points, const int* counts, int polygons);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
// Arcs run from the start radial to the end radial in the arc direction (counter-clockwise by default);
// equal radials give the whole ellipse.
BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
BOOL Chord(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
// Blends a colour into the pixels inside a polygon (even-odd) through the clip, without pen or brush:
// each colour byte becomes (old x level + colour x (255 - level)) / 255, so level 0 paints the colour
// and 255 leaves the pixels as they were; levels outside 0..255 are taken as the nearer end.
BOOL TranslucentPolygon(HDC dc, const POINT* points, int count, COLORREF color, int level);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);   // the rop of the context is not used
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);  // a one-pixel frame painted with the brush
BOOL InvertRect(HDC dc, const RECT* rect);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);                // CLR_INVALID outside the surface or the clip

// ---- Block transfers -------------------------------------------------------------------------------
// Every ternary raster operation is applied from its code (the high word's low byte: bit P<<2|S<<1|D);
// a monochrome source takes the destination's text colour for 0 and background colour for 1.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop);  // nearest pixel; negative extents mirror

// ---- Regions (device units) ------------------------------------------------------------------------
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT* rect);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode);  // region kind or ERROR
int OffsetRgn(HRGN rgn, int dx, int dy);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
int GetRgnBox(HRGN rgn, RECT* box);
BOOL PaintRgn(HDC dc, HRGN rgn);                      // with the selected brush and rop
BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush);
BOOL FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int width, int height);

// ---- Clipping --------------------------------------------------------------------------------------
int SelectClipRgn(HDC dc, HRGN rgn);            // copies rgn (device units); null removes the clip
int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);  // logical units
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipRgn(HDC dc, HRGN rgn);               // 1 copied, 0 no clip region, -1 failure
int GetClipBox(HDC dc, RECT* rect);             // logical units; region kind
BOOL RectVisible(HDC dc, const RECT* rect);     // logical units; FALSE for an empty rectangle
BOOL PtVisible(HDC dc, int x, int y);

// ---- Fonts and text --------------------------------------------------------------------------------
int GetTextFace(HDC dc, int size, char* face);  // copied length without NUL, 0 on failure
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
BOOL GetTextExtentPoint32(HDC dc, const char* text, int count, SIZE* size);
BOOL GetTextExtentPoint(HDC dc, const char* text, int count, SIZE* size);
BOOL TextOut(HDC dc, int x, int y, const char* text, int count);
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                const int* spacing);
// Breaks at blanks and line ends (DT_WORDBREAK), aligns, clips to the rectangle unless DT_NOCLIP; "&"
// marks a mnemonic (drawn underlined) unless DT_NOPREFIX, "&&" is one "&". Returns the text height.
int DrawText(HDC dc, const char* text, int count, RECT* rect, UINT format);
// The lines DrawText would draw the text in, for a rectangle `width` logical units wide and the same
// format: so that a text can be laid out on one device and drawn on another line by line.
std::vector<std::string> TextLines(HDC dc, const char* text, int count, int width, UINT format);
// How wide the text is up to the end of each of its (UTF-8) characters, in logical units: what
// GetTextExtentPoint32 gives for each of its beginnings, from one layout of the whole text.
std::vector<int> CharacterEnds(HDC dc, const char* text, int count);

// ---- Printing --------------------------------------------------------------------------------------
int StartDoc(HDC dc, const DOCINFO* info);  // > 0 on success, else an SP_ value
int StartPage(HDC dc);
int EndPage(HDC dc);                        // polls the abort procedure, then writes the page
int EndDoc(HDC dc);                         // finishes and moves the PDF file into place
int AbortDoc(HDC dc);
int SetAbortProc(HDC dc, ABORTPROC proc);
// SETABORTPROC (in: the ABORTPROC), STARTDOC (in: the document name, count = its length), NEWFRAME,
// ENDDOC, ABORTDOC; answers > 0 on success, an SP_ value on failure.
int Escape(HDC dc, int escape, int count, const void* in, void* out);

// ---- Pictures --------------------------------------------------------------------------------------
// A PNG file is replaced whole or not at all: FALSE keeps the file saved there before (errno says why).
BOOL SaveBitmapPng(HBITMAP bitmap, const char* path);
BOOL SaveWindowPng(HWND wnd, const char* path);
BOOL SaveDCPng(HDC dc, const char* path);  // the pixels the context draws on

}  // namespace gdi

#include "gdi/dib.h"
#include "gdi/metafile.h"
