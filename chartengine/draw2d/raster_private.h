// What the raster services share inside the engine: the chunked file read and the checked view of a
// DIB block.
#pragma once

#include "chartengine/hbwtypes.h"
#include "gdi/gdi.h"

#include <cstdio>

namespace hbw {
// The largest metafile a picture fill takes from a ".WMF" file: 64 MiB, far past any chart's picture (a
// chart drawn into a metafile takes some kilobytes, a detailed map a few megabytes). A header claiming more
// is no picture, refused before memory is taken for it or any of it read.
constexpr uint64_t kMaxPictureMetafileBytes = uint64_t(64) << 20;
// Reads count bytes in pieces of 32 KiB; the count, or 0 when any piece comes back short.
size_t readChunked(FILE *f, void *buffer, size_t count);
// A named picture file opened to read as the engine opens every named file it reads (openToRead): a
// stdio stream, or null.
FILE *openPictureFile(const char *fileName);
// OpenDIB with the reason of a refusal in *why: 1 the file cannot be opened, 2 it holds no picture the
// engine can draw (damaged, cut short, an unknown kind), 0 memory ran out.
MEMHDL openDib(const char *fileName, int *why);
// The same from a stream opened for it, which it closes.
MEMHDL readDib(FILE *f, int *why);
// The header of a DIB block, or null for a block too small to hold one.
const gdi::BITMAPINFOHEADER *dibHeader(MEMHDL dib);
// The rows after the header and colour table.
const void *dibBits(const gdi::BITMAPINFOHEADER *h);
// Whether the drawing layer can paint the block: a 40-byte header it supports and all rows present.
bool dibUsable(MEMHDL dib);
}  // namespace hbw
