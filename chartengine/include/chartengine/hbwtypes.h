/* Types shared by every exported function of the chart engine: status codes, geometry
 * records, look instances, hit-test references and the opaque Graph and draw environment.
 * Kept apart so that each family header can include it alone. */
#ifndef CHARTENGINE_HBWTYPES_H
#define CHARTENGINE_HBWTYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HBW_EXPORT __attribute__((visibility("default")))

/* Small status codes shared by every engine operation. */
enum {
    HBW_OK = 0,
    HBW_NODRAWER = 2,       /* graph type without a drawer */
    HBW_SHORTIO = 5,
    HBW_NOOBJECT = 7,       /* no graph, list or draw environment */
    HBW_NOMEMORY = 8,
    HBW_NOTSUPPORTED = 9,   /* also: not built yet */
    HBW_BADARG = 10,
    HBW_ESCAPE = 11,
    HBW_DUALY = 13,
    HBW_AREAONEGROUP = 14,
    HBW_NODATA = 16,
    HBW_BADTYPEINDEX = 19,
    HBW_NOTWRITTEN = 21,
    HBW_NODELETE = 27,
    HBW_NOTGRAPHFILE = 28,
    HBW_BADFONTINFO = 18,
    HBW_NODETNODE = 1792,
    HBW_NODETNODEDRAW = 1793,
    HBW_CLIPCREATE = 1799,
    HBW_CLIPCOMBINE = 1800,
    HBW_CLIPSELECT = 1801,
    HBW_TCBOXINDEX = 2309
};

#define HBWERR_BASE 200

typedef uint32_t MEMSIZE;
typedef void *MEMHDL;

typedef struct { int32_t x, y; } Point;
typedef struct { int16_t x, y; } Point2D;
typedef struct { int32_t left, top, right, bottom; } Rect;
typedef struct { int16_t left, top, right, bottom; } Box;
typedef struct { int16_t unused, bottom, top, left, right; } Margins;

/* Colour head of every look instance; the high byte of each component is drawn. */
typedef struct {
    int16_t sfxOwned;       /* 1: owns the effect in hSFX */
    void *hSFX;             /* special-effect record or null */
    int16_t paletteIndex;   /* -1 none */
    int16_t colorIndex;     /* 9999: no colour */
    int16_t red, green, blue;
} ColorInst;

#define HBW_NOCOLOR 9999

typedef struct {
    ColorInst color;
    int16_t pattern;        /* 0 solid, >0 hatch on opaque background, <0 hatch on transparent */
    int16_t backRed, backGreen, backBlue;
    int16_t shadowDx, shadowDy;
    int16_t shadowRed, shadowGreen, shadowBlue;
    int16_t extra[5];
} AreaInst;

typedef struct {
    ColorInst color;
    int16_t width;          /* virtual units */
    int16_t style;          /* 0..4 solid, dash, dot, dash-dot, dash-dot-dot (mod 5) */
    int16_t spare1, spare2;
} LineInst;

typedef struct {
    ColorInst color;
    int16_t faceIndex;      /* index into the Graph's font master */
    int16_t sizeMode;
    int16_t size;           /* >0 virtual units; <=0 minus the pixel height */
    int16_t spare0;
    int16_t justify;        /* 0 left, 1 centre, 2 right */
    int16_t vJustify;       /* 0 bottom, 1 centre, 2 top */
    int16_t field20;
    int16_t auxStyle;
    int16_t style;          /* 1 bold, 2 italic, 4 underline, 8 strike-out */
    int16_t fontChanged;
    int16_t rotation;       /* 0, 2 stacked, 8, 16, 32, 64, 128 */
    int16_t pitchAndFamily;
    int16_t charSet;
    int16_t shadowDx, shadowDy;
    int16_t shadowRed, shadowGreen, shadowBlue;
    int16_t notStreamed[2];
    int16_t extra[5];
} FontInst;

/* One face of a Graph's font master (36 bytes in files). */
typedef struct {
    char faceName[32];
    uint8_t pitchAndFamily;
    uint8_t charSet;
    int16_t inUse;
} FontNameInfo;

typedef struct FontMaster {
    int16_t fontInfoCount;
    FontNameInfo *fontInfoTbl;
} FontMaster;

typedef struct {
    int16_t flags;          /* bit 0: in use */
    int32_t oName;          /* offset of the name in the name buffer */
} OldFontNameInfo;

typedef struct OldFontMaster {
    int16_t bufSize;
    int16_t freeBytes;
    char *nameBuf;
    int16_t fontNameInfoCount;
    OldFontNameInfo *fontNameInfoTbl;
} OldFontMaster;

/* Pie geometry records, filled by CalcSliceInfo and CalcCrustInfo. */
typedef struct {
    Rect bounds;
    int32_t centerX, centerY;       /* 16.16 */
    int16_t radiusX, radiusY;
    int16_t startAngle, endAngle;
    int16_t ringPercent;
    Rect innerBounds;
    int32_t innerCenterX, innerCenterY;
    int16_t innerRadiusX, innerRadiusY;
} SliceInfo;

typedef struct {
    Rect bounds;
    int32_t centerX, centerY;
    int16_t radiusX, radiusY;
    int16_t startAngle, endAngle;
    int16_t depth;
    int16_t outer;
} CrustInfo;

/* Wedge of a pie (start and end of its arc) and the wedge record of the point test. */
typedef struct {
    Rect r;
    Point start, end;
    int16_t height;
} WedgeRecord;
typedef struct {
    Rect r;
    double startAngle, endAngle;    /* radians */
} WedgeTest;

/* Growable polygon: a memory block whose header is the byte count and bounds. */
typedef struct {
    int32_t byteCount;
    int32_t left, top, right, bottom;
    struct { int32_t x, y; } pts[1];
} PolyRecord;
typedef PolyRecord *PolyHandle;

/* Reference to a hit-test node: list index 0..2, list handle, node offset. */
typedef struct {
    int16_t listIndex;
    void *listHandle;
    int32_t nodeOffset;
} DetNodeRef;

typedef struct Graph Graph;
typedef struct DrawEnvironment DrawEnvironment;
typedef struct DetNode DetNode;
typedef void *DetListHandle;
typedef struct RamFile RamFile;

/* Host error procedure: record, class, id, extra, source file, line. */
typedef int32_t (*HBWErrorProc)(void *record, int16_t errClass, int16_t errId, int32_t extra,
                                const char *file, int32_t line);

#ifdef __cplusplus
}
#endif

#endif
