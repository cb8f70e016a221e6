/* Drawing surfaces for C hosts of the chart engine: the device contexts its draw environments take as
 * port data (AllocDrawEnvPtr, DESetPortInfo), made over a new bitmap, over the host's own pixels or
 * cairo image surface, over a window-like surface or as a printer writing a PDF file; with PNG output
 * and pixel reads. A C program, a GTK program (cairo) and a Qt program (a QImage's bits) can each hand
 * the engine a surface of its own this way.
 *
 * Installed beside the engine's headers; the functions live in the engine's library.
 *
 * Colours are 0xRRGGBB. Pixels the layer writes into a host buffer are 32-bit words 0xFFRRGGBB (the
 * layout of cairo's RGB24 and ARGB32 formats and of QImage::Format_RGB32 / Format_ARGB32_Premultiplied
 * on this machine): the top byte is set to 0xFF, so the drawing is opaque. Coordinates are device
 * pixels. Functions answering int return 1 for success and 0 for failure unless said otherwise. */
#ifndef GDI_GDISURFACE_H
#define GDI_GDISURFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GDI_SURFACE_EXPORT __attribute__((visibility("default")))

/* A device context; the same value is the engine's port data. */
typedef struct gdi_dc_s *gdi_dc;
/* A window-like surface: what a window's client area is to the engine (port kind 1). */
typedef struct gdi_window_s *gdi_window;
/* cairo's surface type (cairo_surface_t), named here so that this header needs no cairo header. */
struct _cairo_surface;
struct _cairo; /* cairo_t */

/* ---- memory contexts (port kind 2) ---- */
/* A context over a new white bitmap of width x height pixels, deleted with the context. */
GDI_SURFACE_EXPORT gdi_dc gdi_create_memory_dc(int width, int height);
/* A context drawing straight into the host's pixels: `stride` bytes from one row to the next (at least
 * width x 4, a multiple of 4). The buffer must outlive the context. */
GDI_SURFACE_EXPORT gdi_dc gdi_create_dc_for_pixels(uint32_t *pixels, int width, int height, int stride);
/* A context over a cairo image surface of format RGB24 or ARGB32 (anything else: null). The context
 * holds a reference to the surface; cairo is told the pixels changed at gdi_flush and gdi_delete_dc. */
GDI_SURFACE_EXPORT gdi_dc gdi_create_dc_for_cairo(struct _cairo_surface *surface);
/* Tells a cairo surface under the context that its pixels changed; other contexts: nothing to do. */
GDI_SURFACE_EXPORT int gdi_flush(gdi_dc dc);
/* Deletes any context made here (a window's context: see gdi_release_window_dc). */
GDI_SURFACE_EXPORT int gdi_delete_dc(gdi_dc dc);

/* ---- window-like surfaces (port kind 1) ---- */
GDI_SURFACE_EXPORT gdi_window gdi_create_window(int width, int height);
GDI_SURFACE_EXPORT int gdi_destroy_window(gdi_window window);
GDI_SURFACE_EXPORT gdi_dc gdi_get_window_dc(gdi_window window);
GDI_SURFACE_EXPORT int gdi_release_window_dc(gdi_window window, gdi_dc dc);

/* ---- printer contexts (port kind 5): a PDF file of one page per frame ---- */
/* Page size A4 at 300 pixels an inch. Copy-pen drawing is written as PDF vectors and text; drawing that
 * needs another raster operation is written as pixels. The file appears under `pdf_path` when the
 * document ends and never half-written: a document that cannot be written whole (a full disk, a name
 * that leads to no regular file or through a link another account planted) keeps the file saved there
 * before, and gdi_end_doc answers a negative value. */
GDI_SURFACE_EXPORT gdi_dc gdi_create_printer_dc(const char *pdf_path);
/* Answer > 0 for success, else a negative printing status (-4 out of disk, -5 out of memory, ...). */
GDI_SURFACE_EXPORT int gdi_start_doc(gdi_dc dc, const char *title);
GDI_SURFACE_EXPORT int gdi_start_page(gdi_dc dc);
GDI_SURFACE_EXPORT int gdi_end_page(gdi_dc dc);
GDI_SURFACE_EXPORT int gdi_end_doc(gdi_dc dc);
GDI_SURFACE_EXPORT int gdi_abort_doc(gdi_dc dc);

/* A printer-like context (port kind 5) drawing one page onto a host's cairo context of any kind: a PDF,
 * PostScript or SVG surface, or a toolkit's print page (GTK's print context). width_pt x height_pt is the
 * page in the context's current units, dpi the device pixels an inch the engine draws in (72 to 1200).
 * Drawing reaches the context as on a printer page; the host shows the page itself. */
GDI_SURFACE_EXPORT gdi_dc gdi_create_dc_for_cairo_page(struct _cairo *cr, double width_pt, double height_pt, int dpi);

/* ---- pixels and pictures ---- */
/* The size of what the context draws on (a printer: its page). */
GDI_SURFACE_EXPORT int gdi_get_size(gdi_dc dc, int *width, int *height);
/* The colour at a pixel; 0 outside the surface or its clip. */
GDI_SURFACE_EXPORT int gdi_get_pixel(gdi_dc dc, int x, int y, uint32_t *rgb);
/* Paints [left, right) x [top, bottom) with a colour, through the context's clip. */
GDI_SURFACE_EXPORT int gdi_fill_rect(gdi_dc dc, int left, int top, int right, int bottom, uint32_t rgb);
/* Writes the pixels the context draws on (a printer: the current page as pixels) as a PNG file, whole
 * or not at all (0: the file saved there before stays). */
GDI_SURFACE_EXPORT int gdi_save_png(gdi_dc dc, const char *path);

#ifdef __cplusplus
}
#endif

#endif
