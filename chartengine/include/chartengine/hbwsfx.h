/* Special effects: the effect record a look's colour may carry (ColorInst.hSFX), its creation and
 * release, the layered dispatch that paints its six layers into a shape, the effects-aware draw
 * procedures the screen back end calls instead of its own fill, gradient washes, and the effect
 * presets files.
 *
 * The effect record is stored byte for byte in the presets files and the graph files, so its layout
 * is fixed: 1,012 bytes, little-endian, two-byte packing. The two handle words it holds (a pattern
 * layer's brush and a picture layer's loaded picture) are 32-bit identifiers, never addresses: a
 * brush is the drawing layer's handle value (an identifier handed out once), a loaded picture is a
 * number from the engine's picture table (SFXPictureKeep). A stale identifier finds nothing. */
#ifndef CHARTENGINE_HBWSFX_H
#define CHARTENGINE_HBWSFX_H

#include "chartengine/hbwdraw.h"
#include "chartengine/hbwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Layer kinds. Kinds 1 and 2 count as washes for SFXColorHasWash but draw nothing. */
enum {
    SFX_LAYER_EMPTY = 0,
    SFX_LAYER_WASH = 3,
    SFX_LAYER_PICTFILE = 4,
    SFX_LAYER_SOLID = 5,
    SFX_LAYER_PICTHOST = 6,
    SFX_LAYER_PATTERN = 13
};
enum { SFX_LAYER_COUNT = 6, SFX_LAYER_SIZE = 168, SFX_HANDLE_SIZE = 1012 };
/* Text kinds of SFXDrawState.nTextKind. */
enum { SFX_TEXT_SHAPE = 0, SFX_TEXT_PARA = 1, SFX_TEXT_LABEL = 2 };
/* nWashStyle: mirrored (first colour at both ends, second in the middle); any other value plain. */
enum { SFX_WASH_MIRRORED = 3 };

#pragma pack(push, 2)

/* Red, green, blue on 0..65535; the high byte of each is the drawn 8-bit component. */
typedef struct {
    uint16_t red, green, blue;
} SFXColor;

typedef struct { /* kind 5, from offset 26 of the layer */
    SFXColor solidColor;
} SFXSolidBytes;

typedef struct {       /* kind 3, from offset 26 */
    SFXColor washColor1;  /* 26 */
    SFXColor washColor2;  /* 32 */
    uint8_t unused38[4];  /* 38 */
    uint16_t nWashStyle;  /* 42: 3 mirrored */
    int16_t nWashType;    /* 44: 1..10 */
    int16_t nWashExtra;   /* 46: stored, not read by the drawing (the starter preset stores 1) */
} SFXWashBytes;

typedef struct {          /* kinds 4 and 6, from offset 26 */
    int16_t pictScale;    /* 26: 0 natural size, 1 stretch, 4 tile */
    int16_t nPictTile;    /* 28: 1 mirror columns, 2 rows, 3 both */
    int16_t nPictWidth;   /* 30 */
    int16_t nPictHeight;  /* 32 */
    char szPictName[128]; /* 34: NUL-terminated */
    int16_t nPictKind;    /* 162 */
    uint32_t hPict;       /* 164: loaded picture, a number of the picture table; 0 none */
} SFXPictBytes;

typedef struct {            /* kind 13, from offset 26 */
    uint32_t hPatternBrush; /* 26: the drawing layer's brush handle value; not owned by the layer */
    int16_t bPatternOff;    /* 30: nonzero draws nothing */
} SFXPatternBytes;

typedef struct SFXLayer {
    int16_t nLayerKind;    /* 0 */
    int16_t nOffsetX;      /* 2: virtual units */
    int16_t nOffsetY;      /* 4: virtual units */
    uint8_t reserved[20];  /* 6: not read; zero in every record the engine makes */
    union {                /* 26: read according to the kind */
        SFXSolidBytes solid;
        SFXWashBytes wash;
        SFXPictBytes pict;
        SFXPatternBytes pattern;
        uint8_t bytes[142];
    } u;
} SFXLayer;

typedef struct SFXHandle {
    int16_t nSFXVersion;   /* 1 in a record made by NewSFXHandle; not read by the drawing */
    int16_t bSFXValid;     /* nonzero when the record holds an effect */
    SFXLayer layers[SFX_LAYER_COUNT]; /* layer 0 is painted last, on top */
} SFXHandle;

#pragma pack(pop)

/* Passed by address down every effect call. */
typedef struct {
    int16_t bXorPass;   /* 1: drawn as an exclusive-or pass: no clip region pushed, washes with the
                           exclusive-or pen, pictures with the source-invert operation */
    int16_t nTextKind;  /* SFX_TEXT_SHAPE, SFX_TEXT_PARA or SFX_TEXT_LABEL */
} SFXDrawState;

#ifdef __cplusplus
static_assert(sizeof(SFXLayer) == SFX_LAYER_SIZE, "SFXLayer is stored: 168 bytes");
static_assert(sizeof(SFXHandle) == SFX_HANDLE_SIZE, "SFXHandle is stored: 1,012 bytes");
static_assert(offsetof(SFXLayer, u) == 26, "kind bytes start at 26");
static_assert(offsetof(SFXLayer, u.wash.nWashStyle) == 42 && offsetof(SFXLayer, u.wash.nWashType) == 44,
              "wash fields are stored");
static_assert(offsetof(SFXLayer, u.pict.szPictName) == 34 && offsetof(SFXLayer, u.pict.nPictKind) == 162 &&
                  offsetof(SFXLayer, u.pict.hPict) == 164,
              "picture fields are stored");
static_assert(offsetof(SFXLayer, u.pattern.bPatternOff) == 30, "pattern fields are stored");
static_assert(offsetof(SFXHandle, layers) == 4, "layers follow the two header words");
#endif

/* ---- effect records ---- */
/* A new zeroed record (a memory block freed by DisposeSFXHandle) with version 1 and the valid flag set;
 * null, with error class 2048 reported, when memory runs out. The argument is not read. */
HBW_EXPORT SFXHandle *NewSFXHandle(void *unused);
HBW_EXPORT int16_t SFXValid(const SFXHandle *h);
/* Releases the pictures loaded into the picture layers (hPict becomes 0) so that the record's bytes
 * can be copied or stored alone. Null: nothing. */
HBW_EXPORT void IsolateSFXHandle(SFXHandle *h);
/* IsolateSFXHandle, then frees the record. Null: nothing. */
HBW_EXPORT void DisposeSFXHandle(SFXHandle *h);
/* 1 when the colour is present, owns its effect (sfxOwned) and a layer is a wash (kinds 1 to 3). */
HBW_EXPORT int16_t SFXColorHasWash(const ColorInst *c);

/* ---- layered dispatch ---- */
/* Paints layers 5 down to 0 into the rectangle (the port's logical units), confined by the clip region
 * (device units; logical on metafile and printer ports) when one is given. `unused` is not read.
 * Answers 1. The TALVEX pair also takes the shape's outline (logical units), which a pattern layer
 * fills instead of the rectangle. */
HBW_EXPORT int16_t SFXDispatch(DrawEnvironment *e, AreaInst *a, SFXHandle *h, const Rect *r, void *region,
                               int16_t unused, SFXDrawState *state);
HBW_EXPORT int16_t DrawOneSFXLayer(DrawEnvironment *e, AreaInst *a, SFXHandle *h, const Rect *r, void *region,
                                   int16_t unused, int16_t layer, SFXDrawState *state);
HBW_EXPORT int16_t TALVEXSFXDispatch(DrawEnvironment *e, AreaInst *a, SFXHandle *h, const Rect *r, void *region,
                                     int16_t unused, int16_t count, const Point *pts, SFXDrawState *state);
HBW_EXPORT int16_t TALVEXDrawOneSFXLayer(DrawEnvironment *e, AreaInst *a, SFXHandle *h, const Rect *r,
                                         void *region, int16_t unused, int16_t layer, int16_t count,
                                         const Point *pts, SFXDrawState *state);

/* ---- effects-aware draw procedures ----
 * The arguments of the matching draw procedure, then the exclusive-or pass switch. Shapes are in
 * virtual units; they answer 0 when drawn or not visible, 8 when a drawing object cannot be made. */
HBW_EXPORT int16_t SDFX_DrawRectangle(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, int16_t cw,
                                      int16_t ch, HBW_IDS, int16_t bXorPass);
HBW_EXPORT int16_t SDFX_DrawEllipse(DrawEnvironment *e, AreaInst *a, LineInst *l, int16_t left, int16_t top,
                                    int16_t right, int16_t bottom, HBW_IDS, int16_t bXorPass);
HBW_EXPORT int16_t SDFX_DrawSlice(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *start,
                                  const Point *end, int16_t value, HBW_IDS, int16_t bXorPass);
HBW_EXPORT int16_t SDFX_xDrawSliceCrust(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r,
                                        const Point *start, const Point *end, int16_t depth, int16_t ring,
                                        HBW_IDS, int16_t bXorPass);
HBW_EXPORT int16_t SDFX_DrawPolygon(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t count,
                                    const Point2D *pts, HBW_IDS, int16_t opacity, int16_t bXorPass);
HBW_EXPORT int16_t SDFX_DrawLabel(DrawEnvironment *e, FontInst *f, const Box *box, const char *text, HBW_IDS,
                                  int16_t bXorPass);
HBW_EXPORT int16_t SDFX_DrawRotLabel(DrawEnvironment *e, FontInst *f, const Box *box, const char *text,
                                     int16_t v1, int16_t v2, HBW_IDS, int16_t bXorPass);
HBW_EXPORT int16_t SDFX_DrawPara(DrawEnvironment *e, FontInst *f, AreaInst *a, LineInst *l, const Box *box,
                                 const char *text, HBW_IDS, int16_t bXorPass);
HBW_EXPORT int16_t SDFX_DrawCharacter(DrawEnvironment *e, int16_t x, int16_t y, const char *text);
HBW_EXPORT int16_t SDFX_SetLineColors(DrawEnvironment *e, LineInst *l);

/* Widens a rectangle (left, top, right, bottom; virtual units, top above bottom) by the reach of the
 * layer offsets of the effects the referenced hit-test node was drawn with. */
HBW_EXPORT int16_t SFX_PadRect(int32_t *box4, const DetNodeRef *ref);

/* ---- gradient washes ---- */
/* Fills `count` entries of the default palette from `first` with the gradient between the colours of
 * entries `from` and `to`, marks them for animation and animates them. */
HBW_EXPORT int16_t Interpolate(DrawEnvironment *e, int16_t first, int16_t count, int16_t from, int16_t to);

/* ---- effect presets files ---- */
enum { SFX_CAT_PICTURES = 0, SFX_CAT_SFX = 1, SFX_CAT_WASHES = 2, MAX_SFXCategoryEnum = 4 };
enum { SFX_PRESET_NAME_SIZE = 32, SFX_PRESET_RECORD_SIZE = 1044 };
/* A file descriptor open for reading and writing on folder/category file; -1 when it cannot be opened. */
HBW_EXPORT int32_t SFX_GetFile(const char *folder, int16_t category);
/* A presets file is a 16-bit record count and that many 1,044-byte records (a 32-byte name, then an
 * effect record); bytes after the counted records are ignored. A file whose count is negative or names
 * more records than it holds is damaged: it is refused (error class 2057 reported; GetSFXPreset and
 * SaveSFX answer 2057) and never written over. Stored records keep no loaded picture (hPict 0). */
/* The category file as a loaded list with room for two more records (free with _FreePtr); null when
 * memory runs out or the file is damaged. A missing file is an empty list. */
HBW_EXPORT void *LoadSFXPresets(const char *folder, int16_t category);
HBW_EXPORT int16_t GetSFXPreset(const char *folder, int16_t category, SFXHandle *h, int16_t index, char *name);
HBW_EXPORT void GetSFXPresetInfo(const char *folder, int16_t category, const SFXHandle *h, char *name,
                                 int16_t *index);
HBW_EXPORT int16_t PresetName2Num(const char *folder, int16_t category, const char *name);
HBW_EXPORT int16_t SFX_IsValidName(const char *folder, int16_t category, const char *name);
HBW_EXPORT int16_t WriteSFXPresets(const char *folder, int16_t category, void *list);
HBW_EXPORT int16_t SaveSFX(const char *folder, int16_t category, SFXHandle *h, const char *name);
HBW_EXPORT void DeleteSFX(const char *folder, int16_t category, const char *name);
HBW_EXPORT void MakeVirginSFXFile(void);

#ifdef __cplusplus
}
#endif

#endif
