/* The engine's raster services: device-independent bitmaps (DIBs: one memory handle holding the
 * 40-byte header, the colour table and the rows) read from and written to BMP files, made from device
 * bitmaps and painted back, also through a region; off-screen maps for the effects; pixel images of
 * a part of the port whose colours can be edited and copied back; and the translucent polygon fill. */
#ifndef CHARTENGINE_HBWRASTER_H
#define CHARTENGINE_HBWRASTER_H

#include <stdio.h>

#include "chartengine/hbwsfx.h"
#include "chartengine/hbwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- DIB utilities ---- */
HBW_EXPORT MEMHDL OpenDIB(const char *fileName);
HBW_EXPORT MEMHDL ReadDibBitmapInfo(FILE *file);
HBW_EXPORT int16_t WriteDIB(const char *fileName, MEMHDL dib);
HBW_EXPORT int16_t DibInfo(MEMHDL dib, void *header40);
HBW_EXPORT int16_t DibNumColors(const void *header);
HBW_EXPORT int16_t HOLLEN_PaletteSize(const void *header);
HBW_EXPORT void *CreateBIPalette(const void *header40);
HBW_EXPORT void *CreateDibPalette(MEMHDL dib);
HBW_EXPORT MEMHDL DibFromBitmap(void *bitmap, uint32_t compression, uint16_t bitCount, void *palette);
HBW_EXPORT void *BitmapFromDib(MEMHDL dib, void *palette);
HBW_EXPORT int16_t DrawBitmap(void *dc, int16_t x, int16_t y, void *bitmap, uint32_t rop);
HBW_EXPORT int16_t DibBlt(void *dc, int16_t x, int16_t y, int16_t width, int16_t height, MEMHDL dib, int16_t xSrc,
                          int16_t ySrc, uint32_t rop);
HBW_EXPORT int16_t StretchDibBlt(void *dc, int16_t xDest, int16_t yDest, int16_t destWidth, int16_t destHeight,
                                 MEMHDL dib, int16_t xSrc, int16_t ySrc, int16_t srcWidth, int16_t srcHeight,
                                 uint32_t rop, void *region, int16_t portKind);
HBW_EXPORT int16_t ImageAllDib(int16_t portKind, int16_t width, int16_t height, void *region);
HBW_EXPORT int16_t GetScanSize(int16_t bitCount, int16_t width);

/* ---- off-screen maps ---- */
typedef struct {
    void *pOSPort;      /* the memory device context */
    void *hOldBitMap;   /* the bitmap the off-screen one replaced in it */
    int32_t reserved;
} OSBitMap;
typedef OSBitMap OSPixMap;
HBW_EXPORT OSBitMap *AllocOSBitMapPtr(DrawEnvironment *e, const Rect *r);
HBW_EXPORT OSPixMap *AllocOSPixMapPtr(DrawEnvironment *e, const Rect *r);
HBW_EXPORT void FreeOSBitMapPtr(OSBitMap *m);
HBW_EXPORT void FreeOSPixMapPtr(OSPixMap *m);
HBW_EXPORT int16_t CopyPixels(DrawEnvironment *dest, DrawEnvironment *src, const Box *destRect, const Box *srcRect);
HBW_EXPORT int16_t GetMonoPixel(DrawEnvironment *e, int16_t x, int16_t y);
HBW_EXPORT void SetMonoPixel(DrawEnvironment *e, int16_t x, int16_t y, int16_t on);
HBW_EXPORT void GetColorPixel(DrawEnvironment *e, int16_t x, int16_t y, uint16_t rgb[3]);
HBW_EXPORT void SetColorPixel(DrawEnvironment *e, int16_t x, int16_t y, const uint16_t rgb[3]);
HBW_EXPORT int16_t LightenDarkenRect(DrawEnvironment *e, const Rect *r, int32_t delta);
HBW_EXPORT int16_t ColorizeRect(DrawEnvironment *e, const Rect *r, int16_t red, int16_t green, int16_t blue,
                                int16_t percent);
HBW_EXPORT void *xCreateRoundRectRgn(int32_t l, int32_t t, int32_t r, int32_t b, int32_t cw, int32_t ch,
                                     const char *file, int32_t line);
HBW_EXPORT void *xCreateRectRgnIndirect(const Rect *r, const char *file, int32_t line);
HBW_EXPORT int16_t xDeleteObject(void *object, const char *file, int32_t line);

/* ---- pixel images ---- */
#define PIP_WANT_COLOR 1
HBW_EXPORT MEMHDL AllocPipHandle(DrawEnvironment *e, const Rect *deviceRect, int16_t wantColor);
HBW_EXPORT void FreePipHandle(MEMHDL pip);
HBW_EXPORT void *GetPipAddr(void *header);
HBW_EXPORT int32_t GetPipRowBytes(const void *header);
HBW_EXPORT int16_t CopyPipToDE(DrawEnvironment *e, MEMHDL pip, const Rect *deviceRect);
HBW_EXPORT uint16_t *GetPipColorTable(const void *header);
HBW_EXPORT int16_t GetPipColorTableCount(const void *header);
HBW_EXPORT int16_t SetPipColorTable(void *header, const uint16_t *table);
HBW_EXPORT void FreePipColorTable(uint16_t *table);
HBW_EXPORT int16_t GetPipColorIndex(void *header, const uint16_t rgb[3]);
HBW_EXPORT void DisposePalette(void *header);
HBW_EXPORT int16_t AllocOffScreen(DrawEnvironment *e, MEMHDL *dib, const Rect *deviceRect);
HBW_EXPORT int16_t WriteBMP(void *window, DrawEnvironment *e, int32_t unused, const char *fileName);

/* ---- pictures filling effect layers ----
 * A picture layer's name: "#bitmap#module" a bitmap resource of a loaded module, a name containing
 * ".BMP" a DIB file, ".WMF" a metafile file, "*GPHF_META*" a metafile embedded in a graph file; layers of
 * kind 6 get their metafile from the host's picture procedure. A copy "<GPFX_TEMPDIR>/<base name>.QTB"
 * (setting GPFX_TEMPDIR, section WinGrx of "WINGRX.INI", default ".") is read in place of a ".BMP". */
/* A metafile (the drawing layer's HMETAFILE) read from a file with or without its placeable header. */
HBW_EXPORT void *APMtoWMF(const char *fileName);
HBW_EXPORT MEMHDL OpenSFXDIB(const char *fileName);
/* 0 with (0, 0, width, height); 2059 no picture layer; 2050 the picture file is not on the search path
 * (the name, its file name alone, then each folder of HBWPATH). */
HBW_EXPORT int16_t GetSFXPictBounds(Rect *r, SFXHandle *h);
/* 7 no such node, 2059 the node's area look has no effect, else as GetSFXPictBounds. */
HBW_EXPORT int16_t GetDetNodePictBounds(Rect *r, const DetNodeRef *ref);
/* The layer's device bitmap (the DIB kept in hPict), or null. */
HBW_EXPORT void *GetBitmapHdl(SFXLayer *layer, const char *name);
/* 1 when a metafile was played into the rectangle (logical units), 0 when there is none. */
HBW_EXPORT int16_t DoMetaFile(DrawEnvironment *e, SFXLayer *layer, const Rect *r, const char *name);

/* ---- translucent fill ---- */
HBW_EXPORT int16_t FillPolygonTranslucent(void *dc, uint32_t color, int16_t level, Point *points, int16_t count);

#ifdef __cplusplus
}
#endif

#endif
