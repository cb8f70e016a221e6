// Windows metafiles: a device context that records the drawing calls made on it as metafile records
// (16-bit logical coordinates), the recorded bytes kept under a handle, read from and written to files
// and memory (checked record by record before they are kept), and played back onto any context, whole
// or record by record through a caller's procedure.
//
// Recorded on a metafile context: pens, brushes and fonts as they are selected, the text and background
// colours and modes, the raster and fill modes, text alignment, the mapping (map mode, window and
// viewport), SaveDC and RestoreDC, clip rectangles, lines, polylines, polygons, rectangles, rounded
// rectangles, ellipses, arcs, pies, chords, pixels, TextOut and ExtTextOut, FillRect, PatBlt and DIBs
// (StretchDIBits, SetDIBitsToDevice). Drawing calls that a metafile cannot hold (DrawText, block
// transfers from another context, translucent fills) return failure on it; measuring uses a 96-dpi
// screen.
#pragma once

#include "gdi/gdi_types.h"

namespace gdi {

struct HMETAFILE__;
using HMETAFILE = HMETAFILE__*;

// The objects a playing creates, by the metafile's slot numbers.
struct HANDLETABLE {
  HGDIOBJ* objectHandle = nullptr;
  UINT count = 0;
};
// One record as stored: `bytes` bytes (its size field times 2) starting with the 32-bit size and the
// 16-bit function number. Answer non-zero to go on.
using MFENUMPROC = int (*)(HDC dc, HANDLETABLE* table, const BYTE* record, UINT bytes, int objects, intptr_t data);

inline constexpr DWORD OBJ_METADC = 4;
inline constexpr int DT_METAFILE = 5;

HDC CreateMetaFile(const char* file);      // file null: kept in memory
HMETAFILE CloseMetaFile(HDC dc);          // ends the recording (and writes the file); deletes the context
BOOL DeleteMetaFile(HMETAFILE mf);
// A metafile from its bytes (the 18-byte header and the records, no placeable header): null when the
// header or any record's size does not fit the bytes.
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data);
UINT GetMetaFileBitsEx(HMETAFILE mf, UINT size, void* out);  // out null: the size
HMETAFILE GetMetaFile(const char* path);                       // a metafile file (without placeable header)
HMETAFILE CopyMetaFile(HMETAFILE mf, const char* file);        // file null: in memory
// Plays the records onto dc between a saved and a restored state; the objects it made are deleted.
BOOL PlayMetaFile(HDC dc, HMETAFILE mf);
BOOL EnumMetaFile(HDC dc, HMETAFILE mf, MFENUMPROC proc, intptr_t data);
// Plays one record; records too short for what they announce, and unknown records, are passed over.
BOOL PlayMetaFileRecord(HDC dc, HANDLETABLE* table, const BYTE* record, UINT bytes, UINT objects);

}  // namespace gdi
