// The C interface of the drawing layer (gdi/gdisurface.h): each function checks its arguments and calls
// the C++ layer. Compiled into the chart engine's library, so that a C host gets it with the engine and
// both draw through one set of device contexts.
#include "gdi/gdisurface.h"

#include "gdi/gdi.h"

namespace {
// Lets C callers drive the C++ drawing layer through handles that are the layer's own, merely
// reinterpreted, so no table or state is kept here. Calls forward their arguments, and results
// become a handle, 1 or 0, or a plain number. Printing needs an order: printer context, start of
// document, pages, end of document.
gdi::HDC hdc(gdi_dc dc) { return reinterpret_cast<gdi::HDC>(dc); }
gdi_dc cdc(gdi::HDC dc) { return reinterpret_cast<gdi_dc>(dc); }
gdi::HWND hwnd(gdi_window w) { return reinterpret_cast<gdi::HWND>(w); }
// Takes 0xRRGGBB and ignores the top byte: 0x112233 gives red 0x11, green 0x22, blue 0x33.
gdi::COLORREF colorref(uint32_t rgb) { return gdi::RGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)); }
int ok(bool b) { return b ? 1 : 0; }
}  // namespace

extern "C" {

gdi_dc gdi_create_memory_dc(int width, int height) { return cdc(gdi::CreateMemoryDC(width, height)); }

gdi_dc gdi_create_dc_for_pixels(uint32_t *pixels, int width, int height, int stride) {
    return cdc(gdi::CreateDCForPixels(pixels, width, height, stride));
}

gdi_dc gdi_create_dc_for_cairo(struct _cairo_surface *surface) { return cdc(gdi::CreateDCForCairoSurface(surface)); }

gdi_dc gdi_create_dc_for_cairo_page(struct _cairo *cr, double width_pt, double height_pt, int dpi) {
    return cdc(gdi::CreateDCForCairoPage(cr, width_pt, height_pt, dpi));
}

int gdi_flush(gdi_dc dc) { return ok(gdi::FlushDC(hdc(dc))); }

int gdi_delete_dc(gdi_dc dc) { return ok(gdi::DeleteDC(hdc(dc))); }

gdi_window gdi_create_window(int width, int height) {
    return reinterpret_cast<gdi_window>(gdi::CreateSurfaceWindow(width, height));
}

int gdi_destroy_window(gdi_window window) { return ok(gdi::DestroySurfaceWindow(hwnd(window))); }

gdi_dc gdi_get_window_dc(gdi_window window) { return cdc(gdi::GetDC(hwnd(window))); }

int gdi_release_window_dc(gdi_window window, gdi_dc dc) { return ok(gdi::ReleaseDC(hwnd(window), hdc(dc)) != 0); }

gdi_dc gdi_create_printer_dc(const char *pdf_path) {
    // An empty path is refused like a null one, before a context exists.
    if (!pdf_path || !*pdf_path) return nullptr;
    return cdc(gdi::CreateDC("pdf", "PDF", pdf_path, nullptr));
}

int gdi_start_doc(gdi_dc dc, const char *title) {
    gdi::DOCINFO info;
    info.lpszDocName = title;
    // The result is passed on unchanged, not as 1 or 0: above 0 is success, otherwise an SP_
    // value.
    return gdi::StartDoc(hdc(dc), &info);
}

int gdi_start_page(gdi_dc dc) { return gdi::StartPage(hdc(dc)); }
int gdi_end_page(gdi_dc dc) { return gdi::EndPage(hdc(dc)); }
int gdi_end_doc(gdi_dc dc) { return gdi::EndDoc(hdc(dc)); }
int gdi_abort_doc(gdi_dc dc) { return gdi::AbortDoc(hdc(dc)); }

int gdi_get_size(gdi_dc dc, int *width, int *height) {
    // A handle that is no live object has type 0, so both outputs stay untouched on failure.
    if (!gdi::GetObjectType(hdc(dc))) return 0;
    if (width) *width = gdi::GetDeviceCaps(hdc(dc), gdi::HORZRES);
    if (height) *height = gdi::GetDeviceCaps(hdc(dc), gdi::VERTRES);
    return 1;
}

int gdi_get_pixel(gdi_dc dc, int x, int y, uint32_t *rgb) {
    gdi::COLORREF c = gdi::GetPixel(hdc(dc), x, y);
    // A point outside the surface or the clip ends here, leaving rgb unwritten.
    if (c == gdi::CLR_INVALID) return 0;
    // Repacks into the 0xRRGGBB order that colorref takes, with the top byte 0.
    if (rgb) *rgb = (uint32_t(gdi::GetRValue(c)) << 16) | (uint32_t(gdi::GetGValue(c)) << 8) | gdi::GetBValue(c);
    return 1;
}

int gdi_fill_rect(gdi_dc dc, int left, int top, int right, int bottom, uint32_t rgb) {
    gdi::HBRUSH brush = gdi::CreateSolidBrush(colorref(rgb));
    // Right and bottom are left out: 0, 0, 10, 10 paints 0 to 9 each way.
    gdi::RECT r = {left, top, right, bottom};
    int painted = gdi::FillRect(hdc(dc), &r, brush);
    // The brush is freed whether or not painting succeeded, so the result is kept first.
    gdi::DeleteObject(brush);
    return ok(painted != 0);
}

int gdi_save_png(gdi_dc dc, const char *path) { return ok(gdi::SaveDCPng(hdc(dc), path)); }

}  // extern "C"
