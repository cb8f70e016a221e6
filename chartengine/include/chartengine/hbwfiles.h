/* Graph files and pictures: the typed-stream engine that turns described records into byte
 * streams and back, the TIFF container, graph thumbnails and descriptions, the file-kind test,
 * and GIF and BMP export. The IO streams they all read and write are in hbwcore.h. */
#ifndef CHARTENGINE_HBWFILES_H
#define CHARTENGINE_HBWFILES_H

#include "chartengine/hbwcore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- statuses of the file families ---- */
enum {
    HBW_GRAPHREAD = 2816,       /* a graph file cannot be opened for reading */
    HBW_GRAPHWRITE = 2817,      /* a graph file cannot be created */
    PKS_NOVPSIZE = 2818,        /* a variable pointer without its size field */
    PKS_NOCELLS = 2833,
    PKS_NOPAGE = 2834,
    PKS_BADCELL = 2835,
    PKS_BADFORMATEND = 2836,
    PKS_BADSECTION = 2837,
    PKS_BADMAGIC = 2838,
    PKS_BADVERSION = 2839,
    PKS_CHECKFAILED = 2841,
    PKS_BADKIND = 2844,
    PKS_NOHANDLER = 2845,
    PKS_BADPOINT = 2846,
    PKS_TOODEEP = 2847,         /* records nested beyond any description the engine has */
    PKS_LISTLOOP = 2848,        /* a linked list in memory that comes back on itself */
    PKS_BADLINK = 2849,         /* a count or an index linking records of a file that does not hold */
    HBW_OTHERSTREAM = 1111,     /* a graph stream of another kind */
    TIFF_NOTHEADER = 2560,
    TIFF_NOTAG = 2561,
    TIFF_BADTYPE = 2562,        /* a field type outside 1..5 */
    TIFF_BADSEEK = 6
};

/* ---- typed streams ----
 * A record is described once, as a table of field entries in memory order; four walks (In,
 * Out, Free, Size) move it between memory and a stream. Memory follows this machine's layout:
 * every field sits at its natural alignment and pointers and handles are native, so a table
 * walks the very structures the engine declares. Stream widths are fixed by the kinds. */
enum {
    PKS_INT16 = -2, PKS_INT32 = -3, PKS_IEEE64 = -4, PKS_CHAR = -5, PKS_TEXTHDL = -8, PKS_MEMHDL = -9,
    PKS_ARRAY = -10, PKS_UNION = -11, PKS_POINTER = -12, PKS_HVARARRAY = -13, PKS_REUSE = -14,
    PKS_CONTROL = -15, PKS_HLLTYPEA = -16, PKS_HLLNEXT = -17, PKS_HLLPREV = -18, PKS_TEXTPTR = -19,
    PKS_CHECK = -20, PKS_VPSIZE = -21, PKS_VARPTR = -22, PKS_POLYREF = -23, PKS_ATOM = -24,
    PKS_RAW10 = -26, PKS_IEEE64B = -27, PKS_DOUBLE = -25, PKS_RECT = -28, PKS_POINT = -29, PKS_STRUCT = -50
};
enum { PKS_NEVER = 1, PKS_BEFORE = 2, PKS_FROM = 4 };
/* A flag beside the gates: the field sits at the next even offset in memory rather than at its
 * natural alignment, as in a record whose fields are packed on 2-byte boundaries. */
enum { PKS_PACKED2 = 8 };

typedef struct PKSEntry {
    int8_t kind;
    uint8_t spare0;
    int32_t count;          /* elements; block, element or node bytes; alternative size; selector; check value */
    uint8_t flags;          /* PKS_NEVER, PKS_BEFORE or PKS_FROM, gated against threshold */
    uint8_t spare1;
    uint32_t threshold;
    int16_t span;           /* entries of a compound field, itself included; REUSE: structure size; STRUCT: last entry */
    int16_t spare2;
} PKSEntry;

typedef int16_t (*PKSSelectorProc)(int16_t code);
typedef int16_t (*PKSPrimitive)(IOStream *stream, int32_t count, void *buffer);

typedef struct PKSDescriptor {
    int32_t first, last;
    const PKSEntry *entries;
    const PKSSelectorProc *selectors;   /* null: the engine's two (effect layers, annotation nodes) */
} PKSDescriptor;

typedef struct PKSControl {
    PKSPrimitive readInt16, writeInt16;
    PKSPrimitive readInt32, writeInt32;
    PKSPrimitive readIeee64, writeIeee64;
    PKSPrimitive readRect, writeRect;
    PKSPrimitive readPoint, writePoint;
    uint32_t version;
    void *nextLinkField;
    void *prevLinkField;
    int32_t *sizeField;
    const PKSSelectorProc *selectors;
    uint8_t *recordBase;    /* start of the record the cursor walks, for the alignment of its fields */
    int16_t unionSelector;
    int16_t depth;
} PKSControl;

/* Walk handler of one kind: processes the entry at *index, advances *cursor by the field's
 * memory width and *index past the field. Size handlers add stream bytes to *byteCount. */
typedef int16_t (*PKSHandler)(IOStream *stream, PKSControl *control, uint32_t *byteCount, uint8_t **cursor,
                              const PKSEntry *entries, int16_t *index);

HBW_EXPORT int16_t InitControl(PKSControl *control, int32_t version, int16_t byteOrder);
HBW_EXPORT int16_t PKSRead(IOStream *stream, uint32_t *byteCount, void *record, PKSControl *control,
                           const PKSDescriptor *descriptor);
HBW_EXPORT int16_t PKSWrite(IOStream *stream, uint32_t *byteCount, void *record, PKSControl *control,
                            const PKSDescriptor *descriptor);
HBW_EXPORT int16_t PKSSize(uint32_t *byteCount, void *record, PKSControl *control, const PKSDescriptor *descriptor);
/* Releases what the described record owns (not the record itself). */
HBW_EXPORT int16_t PKSFree(void *record, PKSControl *control, const PKSDescriptor *descriptor);
/* Memory size and alignment of a described record on this machine. */
HBW_EXPORT uint32_t PKSMemorySize(const PKSDescriptor *descriptor, uint32_t *alignment);
/* Offset of the field at index among the fields first..last (as one record), or -1. */
HBW_EXPORT int32_t PKSFieldOffset(const PKSEntry *entries, int32_t first, int32_t last, int32_t index);
/* The engine's selector procedures: 0 maps an effect layer's kind, 1 an annotation node's type,
 * to the alternative of the record's union (-1 none). */
HBW_EXPORT int16_t PKSSelectLayerKind(int16_t code);
HBW_EXPORT int16_t PKSSelectNodeType(int16_t code);

HBW_EXPORT int16_t ReadINT16(IOStream *s, int32_t count, void *buffer);
HBW_EXPORT int16_t ReadINT32(IOStream *s, int32_t count, void *buffer);
HBW_EXPORT int16_t ReadIEEE64(IOStream *s, int32_t count, void *buffer);
HBW_EXPORT int16_t ReadPOINT(IOStream *s, int32_t count, void *buffer);
HBW_EXPORT int16_t ReadRECT(IOStream *s, int32_t count, void *buffer);
HBW_EXPORT int16_t WriteINT16(IOStream *s, int32_t count, void *buffer);
HBW_EXPORT int16_t WriteINT32(IOStream *s, int32_t count, void *buffer);
HBW_EXPORT int16_t WriteIEEE64(IOStream *s, int32_t count, void *buffer);
HBW_EXPORT int16_t WritePOINT(IOStream *s, int32_t count, void *buffer);
HBW_EXPORT int16_t WriteRECT(IOStream *s, int32_t count, void *buffer);
HBW_EXPORT int16_t ReadINT16Swap(IOStream *s, int32_t count, void *buffer);
HBW_EXPORT int16_t ReadINT32Swap(IOStream *s, int32_t count, void *buffer);
HBW_EXPORT int16_t ReadIEEE64Swap(IOStream *s, int32_t count, void *buffer);
HBW_EXPORT int16_t ReadPOINTSwap(IOStream *s, int32_t count, void *buffer);
HBW_EXPORT int16_t ReadRECTSwap(IOStream *s, int32_t count, void *buffer);

/* The per-kind handlers, In/Out/Free/Size followed by the kind's name. */
#define PKS_HANDLERS(K)                                                                                      \
    HBW_EXPORT int16_t In##K(IOStream *, PKSControl *, uint32_t *, uint8_t **, const PKSEntry *, int16_t *);  \
    HBW_EXPORT int16_t Out##K(IOStream *, PKSControl *, uint32_t *, uint8_t **, const PKSEntry *, int16_t *); \
    HBW_EXPORT int16_t Free##K(IOStream *, PKSControl *, uint32_t *, uint8_t **, const PKSEntry *, int16_t *);\
    HBW_EXPORT int16_t Size##K(IOStream *, PKSControl *, uint32_t *, uint8_t **, const PKSEntry *, int16_t *);
PKS_HANDLERS(INT16)
PKS_HANDLERS(INT32)
PKS_HANDLERS(IEEE64)
PKS_HANDLERS(CHAR)
PKS_HANDLERS(TEXTHDL)
PKS_HANDLERS(MEMHDL)
PKS_HANDLERS(ARRAY)
PKS_HANDLERS(UNION)
PKS_HANDLERS(POINTER)
PKS_HANDLERS(HVARARRAY)
PKS_HANDLERS(REUSE)
PKS_HANDLERS(CONTROL)
PKS_HANDLERS(HLLTYPEA)
PKS_HANDLERS(HLLNEXT)
PKS_HANDLERS(HLLPREV)
PKS_HANDLERS(TEXTPTR)
PKS_HANDLERS(CHECK)
PKS_HANDLERS(VPSIZE)
PKS_HANDLERS(VARPTR)
PKS_HANDLERS(POLYREF)
PKS_HANDLERS(ATOM)
PKS_HANDLERS(RECT)
PKS_HANDLERS(POINT)
#undef PKS_HANDLERS

/* ---- the typed-stream graph file ("PKSGRAPH") ----
 * Section mask bits: 1 look, 2 two-dimensional attributes, 4 data look, 8 text-chart texts,
 * 16 annotations, 32 data cells, 64 font master, 128 the separate area; 255 all, 223 all but cells. */
HBW_EXPORT int16_t PKSReadPath(IOStream *stream, Graph *g, int32_t mask);
HBW_EXPORT int16_t PKSWritePath(IOStream *stream, Graph *g, int32_t mask);
/* The same in a chosen byte order (1 big-endian, 2 little-endian), for a machine of the other order. */
HBW_EXPORT int16_t PKSWritePathInOrder(IOStream *stream, Graph *g, int32_t mask, int16_t byteOrder);
HBW_EXPORT int16_t PKSReadGraph(Graph *g, int32_t mask, const char *path);
HBW_EXPORT int16_t PKSWriteGraph(Graph *g, int32_t mask, const char *path);
HBW_EXPORT Graph *PKSCloneGraph(Graph *g);
HBW_EXPORT int16_t PKSSizeTest(Graph *g, int32_t *size);
/* The data cells section alone: the Graph's main page and run lists, in this machine's order. */
HBW_EXPORT int16_t OutCells(IOStream *stream, Graph *g);
HBW_EXPORT int16_t InCells(IOStream *stream, PKSControl *control, Graph *g);

/* ---- TIFF container ---- */
typedef struct TiffEntry {
    uint16_t tag, type;
    uint32_t count;
    uint8_t value[4];       /* inline values in native order, or the data offset */
} TiffEntry;

typedef struct TiffReader {
    IOStream *stream;
    int16_t headerRead;
    int16_t swapBytes;
    uint16_t byteOrder, magic;
    uint32_t firstIFD;
    VTAB *entries;
} TiffReader;

typedef struct TiffWriter {
    IOStream *stream;
    int32_t headerPos;
    int32_t nextData;
    uint16_t byteOrder, magic;
    int32_t firstIFD;
    VTAB *entries;
} TiffWriter;

HBW_EXPORT uint16_t Tiff_GetByteOrder(void);
HBW_EXPORT int16_t Tiff_TypeSize(int16_t type);     /* 0 for a type outside 1..5 */
HBW_EXPORT TiffReader *Tiff_AllocInputInfo(IOStream *stream);
HBW_EXPORT void Tiff_FreeInputInfo(TiffReader *reader);
HBW_EXPORT int16_t Tiff_ReadHeader(TiffReader *reader);
HBW_EXPORT TiffEntry *Tiff_FindEntry(TiffReader *reader, uint16_t tag);
HBW_EXPORT int16_t Tiff_ReadScalarTag(TiffReader *reader, uint16_t tag, uint32_t *value);
/* buffer points at the caller's buffer of *length bytes, or at null: the data then comes in a new
 * block (free with _FreePtr) and *length receives its size. */
HBW_EXPORT int16_t Tiff_ReadArrayTag(TiffReader *reader, uint16_t tag, void **buffer, uint32_t *length);
HBW_EXPORT int16_t Tiff_ReadData(TiffReader *reader, int16_t type, int16_t count, void *buffer);
HBW_EXPORT int16_t Tiff_ReadHugeData(TiffReader *reader, int16_t type, uint32_t count, void *buffer);
HBW_EXPORT int16_t Tiff_ReadDirEntry(TiffReader *reader, TiffEntry *entry);
HBW_EXPORT void Tiff_SwapBytes(void *target, const void *source, uint32_t byteCount);
HBW_EXPORT void Tiff_SwapWords(void *target, const void *source, uint32_t byteCount);
HBW_EXPORT void Tiff_SwapDoubles(void *target, const void *source, uint32_t byteCount);
HBW_EXPORT TiffWriter *Tiff_AllocOutputInfo(IOStream *stream);
HBW_EXPORT void Tiff_FreeOutputInfo(TiffWriter *writer);
HBW_EXPORT int16_t Tiff_WriteData(TiffWriter *writer, const void *data, uint32_t byteCount, uint32_t *offset);
HBW_EXPORT int16_t Tiff_WriteEntry(TiffWriter *writer, uint16_t tag, int16_t type, uint32_t count, const void *data);
HBW_EXPORT int16_t Tiff_WriteImageData(TiffWriter *writer, const void *pixels, uint32_t rowBytes, uint32_t rows);
HBW_EXPORT int16_t Tiff_WriteDir(TiffWriter *writer);

/* ---- the TIFFGRAPH file: a 256-byte text header, then a flat run of tagged records
 * (16-bit tag, 16-bit payload length, payload), each carrying one field or small group of fields
 * of the Graph. Save masks: 223 leaves out the data records, 223 and 255 the preview and
 * description; load masks: 255 all, 223 all but data, 95 also not the preview, 256 the preview and
 * description only, 512 the description only. ---- */
typedef struct TIFFGraphContext {
    char magic[10];
    int32_t formatWord1, formatWord2;
    int32_t byteOrder;          /* 2: the writer's own order */
    int16_t swap;               /* 1: every multi-byte value read is reversed */
    int32_t choice;
    int32_t terminatorFlag;     /* 1: every record is preceded by the terminator word */
    int32_t mask;
    IOStream *stream;
    int16_t swapOut;            /* 1: values are written reversed (a file for the other byte order) */
} TIFFGraphContext;
enum { TIFFGRAPH_TERM = 0x5445524D };
HBW_EXPORT int16_t Write_INT16(TIFFGraphContext *c, int16_t count, const void *data);
HBW_EXPORT int16_t Write_INT32(TIFFGraphContext *c, int16_t count, const void *data);
HBW_EXPORT int16_t Write_REAL64(TIFFGraphContext *c, int16_t count, const void *data);
HBW_EXPORT int16_t Write_ASCII(TIFFGraphContext *c, int16_t count, const void *data);
HBW_EXPORT int16_t Read_INT16(TIFFGraphContext *c, int16_t count, void *data);
HBW_EXPORT int16_t Read_INT32(TIFFGraphContext *c, int16_t count, void *data);
HBW_EXPORT int16_t Read_REAL64(TIFFGraphContext *c, int16_t count, void *data);
HBW_EXPORT int16_t Read_INT16Swap(TIFFGraphContext *c, int16_t count, void *data);
HBW_EXPORT int16_t Read_INT32Swap(TIFFGraphContext *c, int16_t count, void *data);
HBW_EXPORT int16_t Read_REAL64Swap(TIFFGraphContext *c, int16_t count, void *data);
HBW_EXPORT int16_t Read_ASCII(TIFFGraphContext *c, int16_t count, void *data);
HBW_EXPORT int16_t Write_RecordTerm(TIFFGraphContext *c);
HBW_EXPORT int16_t Read_RecordTerm(TIFFGraphContext *c, int16_t *terminatorOk);
HBW_EXPORT int16_t Write_TIFF(TIFFGraphContext *c, int16_t tag, int16_t length);
HBW_EXPORT int16_t Read_TIFF(TIFFGraphContext *c, int16_t *tag, int16_t *length, int16_t *terminatorOk);
HBW_EXPORT int16_t Save_TIFFGraph(Graph *g, int32_t mask, int16_t choice, int16_t terminatorFlag, const char *path);
HBW_EXPORT int16_t Save_TIFFGraphPath(IOStream *stream, Graph *g, int32_t mask, int16_t choice, int16_t terminatorFlag);
/* The same for a machine of the other byte order (1), or this one's (2). */
HBW_EXPORT int16_t Save_TIFFGraphPathInOrder(IOStream *stream, Graph *g, int32_t mask, int16_t choice,
                                             int16_t terminatorFlag, int16_t byteOrder);
HBW_EXPORT int16_t Load_TIFFGraph(Graph *g, int32_t mask, const char *path);
HBW_EXPORT int16_t Load_TIFFGraphPath(IOStream *stream, Graph *g, int32_t mask);
HBW_EXPORT Graph *Clone_TIFFGraph(Graph *g);

/* ---- file kinds, thumbnails and descriptions ---- */
enum { GRAPHFILE_UNKNOWN = -1, GRAPHFILE_PKS = 1, GRAPHFILE_GPHF = 2, GRAPHFILE_TIFFGRAPH = 3 };
HBW_EXPORT int16_t GetGraphFileKind(const char *path, int16_t *kind);
HBW_EXPORT int16_t GetGraphStreamKind(IOStream *stream, int16_t *kind);
HBW_EXPORT void FlipImageRows(void *pixels, uint32_t rowBytes, uint32_t rows);
HBW_EXPORT int16_t ThumbWIN_UpdateInGraph(Graph *g, int16_t width, int16_t height);
HBW_EXPORT int16_t UpdateGraphThumbnail(Graph *g, int16_t width, int16_t height);
/* A packed 8-bit DIB (header, 256 colours, rows bottom to top at a 4-byte stride) in a new block
 * that the caller frees with _FreePtr; null when the graph has no thumbnail. */
HBW_EXPORT int16_t ThumbWIN_GetThumbnailFromGraph(Graph *g, void **dib);
HBW_EXPORT int16_t ThumbWIN_SetFileDescriptionIntoGraph(Graph *g, const char *text);
/* Copies at most 255 characters into a buffer of at least 256 bytes. */
HBW_EXPORT int16_t ThumbWIN_GetFileDescriptionFromGraph(Graph *g, char *buffer);
/* The thumbnail fields of a Graph (colours: 256 triples of red, green, blue 0..255). */
HBW_EXPORT int16_t GetGraphThumbnail(Graph *g, int16_t *width, int16_t *height, const int16_t **colors,
                                     const uint8_t **pixels);
HBW_EXPORT int16_t SetGraphThumbnail(Graph *g, int16_t width, int16_t height, const int16_t *colors,
                                     const uint8_t *pixels);

/* ---- the GPHF graph file: a TIFF container with the Graph as a typed stream in tag 49152 and a
 * palette preview as its image; the host adds size, strip byte count, description (270) and
 * master name (49153). ---- */
typedef struct GphfView {
    Graph *graph;
    int16_t drawBackground, drawGraph, drawAnnotations;   /* the layers the preview shows */
    double pageWidth, pageHeight;                         /* the page, fitted into the preview */
} GphfView;
HBW_EXPORT int16_t GPHF_WriteGraph(TiffWriter *writer, Graph *g, int32_t sections);
/* all: every section, else all but the data cells. */
HBW_EXPORT int16_t GPHF_ReadGraph(TiffReader *reader, Graph *g, int16_t all);
/* Texts are copied into buffer (size bytes) and always terminated. */
HBW_EXPORT int16_t GPHF_ReadDescription(TiffReader *reader, char *buffer, int16_t size);
HBW_EXPORT int16_t GPHF_ReadMasterName(TiffReader *reader, char *buffer, int16_t size);
HBW_EXPORT int16_t GPHF_WriteDateTime(TiffWriter *writer);
HBW_EXPORT int16_t GPHF_WriteThumbnail(TiffWriter *writer, int32_t spare1, int32_t spare2, int16_t width,
                                       int16_t height, const GphfView *view);
/* A packed 8-bit DIB (free with _FreePtr); null after any refusal. */
HBW_EXPORT int16_t GPHF_ReadThumbnail(TiffReader *reader, void **dib);
/* The parts of a graph file this engine has nothing to read or write for (linked and embedded
   objects, pictures kept apart from the graph): each answers 0 and leaves file and Graph as they are. */
HBW_EXPORT int16_t GPHF_ReadOleTargetData(TiffReader *reader, Graph *g);
HBW_EXPORT int16_t GPHF_ReadPictures(TiffReader *reader, Graph *g);
HBW_EXPORT int16_t GPHF_WriteDDELinks(TiffWriter *writer, Graph *g);
HBW_EXPORT int16_t GPHF_WriteOleTargetData(TiffWriter *writer, Graph *g);
HBW_EXPORT int16_t GPHF_WritePictures(TiffWriter *writer, Graph *g);
HBW_EXPORT int16_t ThumbWIN_LoadThumbnail(const char *path, void **dib);
HBW_EXPORT int16_t ThumbWIN_LoadPICTData(const char *path, void **dib);
HBW_EXPORT int16_t ThumbWIN_LoadDescription(const char *path, char *buffer, int16_t size);

/* ---- places in the data page: each getter gives row and column (returns the column), each
 * setter takes them (returns the Graph); the data range goes first column, first row, last
 * column, last row (the getter returns the last row) ---- */
#define HBW_POSITION_PAIR(NAME)                                                      \
    HBW_EXPORT int16_t DLGet##NAME(Graph *g, int16_t *row, int16_t *col);          \
    HBW_EXPORT Graph *DLSet##NAME(Graph *g, int16_t row, int16_t col);
HBW_POSITION_PAIR(TitlePos)
HBW_POSITION_PAIR(SubTitlePos)
HBW_POSITION_PAIR(FootNotePos)
HBW_POSITION_PAIR(SeriesTitlePos)
HBW_POSITION_PAIR(GroupsTitlePos)
HBW_POSITION_PAIR(Y1TitlePos)
HBW_POSITION_PAIR(Y2TitlePos)
HBW_POSITION_PAIR(SeriesHeaderPos)
HBW_POSITION_PAIR(GroupsHeaderPos)
#undef HBW_POSITION_PAIR
HBW_EXPORT Graph *DLSetStacksHeaderPos(Graph *g, int16_t row, int16_t col);
HBW_EXPORT int16_t DLGetDataRange(Graph *g, int16_t *firstCol, int16_t *firstRow, int16_t *lastCol, int16_t *lastRow);
HBW_EXPORT Graph *DLSetDataRange(Graph *g, int16_t firstCol, int16_t firstRow, int16_t lastCol, int16_t lastRow);
/* Index tests of the text-chart tables. */
HBW_EXPORT int16_t IsBoxInRange(Graph *g, int16_t index);
HBW_EXPORT int16_t IsValidTCTextIndex(Graph *g, int16_t index);

/* ---- GIF and BMP export ---- */
HBW_EXPORT int16_t ExportGIF(Graph *g, const char *path, int16_t width, int16_t height, int16_t transparent,
                             int16_t interlace, int32_t spare1, int32_t spare2);
HBW_EXPORT int16_t ExportGIFtoMemory(Graph *g, void **bytes, int32_t *length, int16_t width, int16_t height,
                                     int16_t transparent, int16_t interlace, int32_t spare1, int32_t spare2);
HBW_EXPORT int16_t DoGIFExportUsingWin(IOStream *stream, Graph *g, int16_t width, int16_t height,
                                       int16_t transparent, int16_t interlace, int32_t spare1, int32_t spare2);
HBW_EXPORT int16_t DoGIFExportUsingGDDraw(IOStream *stream, Graph *g, int16_t width, int16_t height,
                                          int16_t transparent, int16_t interlace, const uint16_t *palette,
                                          int32_t spare);
HBW_EXPORT int16_t ExportBMP(Graph *g, const char *path, int16_t width, int16_t height);
HBW_EXPORT int16_t ExportBMPtoRamFile(Graph *g, RamFile **ramFile, int32_t *length, int16_t width, int16_t height,
                                      int16_t withFileHeader);
HBW_EXPORT int16_t DoBMPExportUsingGDDraw(IOStream *stream, Graph *g, int16_t width, int16_t height,
                                          int16_t withFileHeader);
HBW_EXPORT int16_t BmpWriteWord(IOStream *stream, uint16_t value);
HBW_EXPORT int16_t BmpWriteLong(IOStream *stream, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
