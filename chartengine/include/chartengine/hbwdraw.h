/* The draw environment and its draw-procedure table, the exported drawing wrappers, the screen
 * shape and text procedures with the clip stack, polygon handles, hit-test nodes and geodes,
 * and the font, palette and printing helpers. */
#ifndef CHARTENGINE_HBWDRAW_H
#define CHARTENGINE_HBWDRAW_H

#include "chartengine/hbwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Port kinds. */
enum { PORT_DC = 0, PORT_WINDOW = 1, PORT_MEMORY = 2, PORT_METAFILE = 3, PORT_PIXELIMAGE = 4, PORT_PRINTER = 5 };

/* Expands to five named parameters, so every prototype that uses it shares one tail and may use it
   only once, since a second use would declare the same names twice. Changing it changes the
   procedure types, the wrappers and the three procedure sets together. The ids are int32_t here,
   but InsertDetNode takes them as int16_t, so keep them within -32768 to 32767 if they are to be
   found again in the hit-test list. */
#define HBW_IDS int32_t object, int32_t series, int32_t group, const void *extra, int16_t extraLen

/* Shared shape of DrawLine, SDM_DrawLine, NOP_DrawLine and SDMM_DrawLine, which is what lets one
   set replace another without a cast. A parameter added to one of them must be added to this type
   and to the other three as well. */
typedef int16_t (*PFDrawLine)(DrawEnvironment *, LineInst *, int16_t, int16_t, int16_t, int16_t, HBW_IDS);
/* The ellipse procedures have exactly this signature too, so there is no separate type for them.
   The compiler therefore cannot tell a rectangle procedure from an ellipse procedure when one is
   assigned in place of the other. */
typedef int16_t (*PFDrawRect)(DrawEnvironment *, AreaInst *, LineInst *, int16_t, int16_t, int16_t, int16_t, HBW_IDS);
typedef int16_t (*PFDrawRoundedRect)(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, int16_t, int16_t, HBW_IDS);
/* The two points are the start and the end of the slice, and the int16_t after them is its value,
   as the DrawSlice wrapper names them. */
typedef int16_t (*PFDrawSlice)(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *, const Point *,
                               int16_t, HBW_IDS);
/* Takes a single point where the slice and crust types take two. The two int16_t arguments are
   depth and then value, so swapping them compiles without a warning. */
typedef int16_t (*PFDrawSliceFace)(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *, int16_t,
                                   int16_t, HBW_IDS);
/* Fits the slice ring procedures as well as the crust ones, because both take start, end, depth
   and ring in the same order. As with the rectangle and the ellipse, the type does not guard
   against mixing them up. */
typedef int16_t (*PFDrawSliceCrust)(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *,
                                    const Point *, int16_t, int16_t, HBW_IDS);
typedef int16_t (*PFDrawArc)(DrawEnvironment *, LineInst *, const Rect *, const Point *, const Point *, HBW_IDS);
/* The opacity comes after HBW_IDS, as the last argument, and is what sets this type apart from
   PFDrawPolyline. The count is an int16_t, so one call can pass at most 32767 points. */
typedef int16_t (*PFDrawPolygon)(DrawEnvironment *, AreaInst *, LineInst *, FontInst *, int16_t, const Point2D *,
                                 HBW_IDS, int16_t opacity);
/* Takes the area and font instances like the polygon type but has no trailing opacity, so a
   polygon procedure cannot stand in for a polyline one. */
typedef int16_t (*PFDrawPolyline)(DrawEnvironment *, AreaInst *, LineInst *, FontInst *, int16_t, const Point2D *,
                                  HBW_IDS);
typedef int16_t (*PFDrawLabel)(DrawEnvironment *, FontInst *, const Box *, const char *, HBW_IDS);
/* The look instances come in the order font, area, line here, while the polygon and polyline types
   use area, line, font. SDM_DrawPara and SDM_DrawParaMetafile both match this type, so either can
   serve where a paragraph procedure is wanted. */
typedef int16_t (*PFDrawPara)(DrawEnvironment *, FontInst *, AreaInst *, LineInst *, const Box *, const char *, HBW_IDS);
typedef int16_t (*PFDrawRotLabel)(DrawEnvironment *, FontInst *, const Box *, const char *, int16_t, int16_t, HBW_IDS);
typedef int16_t (*PFDrawCharacter)(DrawEnvironment *, int16_t, int16_t, const char *);
/* The arguments after the environment run in the order of the Win32 ExtTextOut call: position,
   options, rectangle, text, count, spacing. There is no HBW_IDS tail, so a procedure of this type
   is not told which chart object the text belongs to. */
typedef int16_t (*PFDrawExtText)(DrawEnvironment *, int16_t, int16_t, uint16_t, const Rect *, const char *, int16_t,
                                 const int *);
typedef int16_t (*PFSetFontColors)(DrawEnvironment *, FontInst *);
typedef int16_t (*PFSetAreaColors)(DrawEnvironment *, AreaInst *);
typedef int16_t (*PFSetLineColors)(DrawEnvironment *, LineInst *);
typedef int16_t (*PFSetFont)(DrawEnvironment *, FontInst *, int16_t, int16_t);
/* The five arguments are 32 bits wide, so a pointer does not fit through them in a 64-bit build.
   Pass plain numbers only. */
typedef int16_t (*PFGeneric)(DrawEnvironment *, int32_t, int32_t, int32_t, int32_t, int32_t);

/* Host callbacks. A pre-draw answer of 0 skips the object. */
typedef intptr_t (*HBWPreDrawProc)(DrawEnvironment *, int32_t object, int32_t series, int32_t group, AreaInst *,
                                   LineInst *, FontInst *, void *args);
/* Its parameters match those of InsertDetNode one for one, with the ids already narrowed to
   int16_t. The length comes before the extra pointer here, the reverse of HBW_IDS. The shape is
   untyped, so look at kind before casting it: kind 5 points to a DetLineShape, kind 18 to a
   DetPolylineShape. */
typedef int32_t (*HBWDetNodeFilterProc)(DrawEnvironment *, int16_t kind, int16_t object, int16_t series,
                                        int16_t group, int16_t extraLen, const void *extra, AreaInst *, LineInst *,
                                        FontInst *, const void *shape);

/* ---- draw environment ---- */
HBW_EXPORT DrawEnvironment *AllocDrawEnvPtr(void *portData, int16_t kind);
/* Counterpart of AllocDrawEnvPtr. The environment pointer must not be used after this call. */
HBW_EXPORT int16_t FreeDrawEnvPtr(DrawEnvironment *e);
/* The kind is one of the PORT_ values and says how the untyped portData is to be read, so the two
   must be changed together. A window passed with PORT_MEMORY would compile just as well. */
HBW_EXPORT int16_t DESetPortInfo(DrawEnvironment *e, void *portData, int16_t kind);
HBW_EXPORT int16_t DEGetPortInfo(DrawEnvironment *e, void **portData, int16_t *kind);
/* The destination, virtual, frame and background rectangles have setters and getters of the same
   form, so the compiler does not notice when one rectangle is handed to the setter of another. */
HBW_EXPORT int16_t DESetDestRect(DrawEnvironment *e, const Rect *r);
HBW_EXPORT int16_t DEGetDestRect(DrawEnvironment *e, Rect *r);
HBW_EXPORT int16_t DESetVirtRect(DrawEnvironment *e, const Rect *r);
HBW_EXPORT int16_t DEGetVirtRect(DrawEnvironment *e, Rect *r);
HBW_EXPORT int16_t DESetFrameRect(DrawEnvironment *e, const Rect *r);
HBW_EXPORT int16_t DEGetFrameRect(DrawEnvironment *e, Rect *r);
HBW_EXPORT int16_t DESetBackgroundRect(DrawEnvironment *e, const Rect *r);
HBW_EXPORT int16_t DEGetBackgroundRect(DrawEnvironment *e, Rect *r);
HBW_EXPORT int16_t DESetMeasurements(DrawEnvironment *e, int16_t a, int16_t b);
HBW_EXPORT int16_t DEGetMeasurements(DrawEnvironment *e, int16_t *a, int16_t *b);
/* Takes the address of the variable that holds the list handle, not the handle itself, as
   FreeDetListHandle does. InsertDetNode has no list argument of its own, only the environment, so
   the list has to be attached here before nodes are inserted. */
HBW_EXPORT int16_t DESetDetList(DrawEnvironment *e, DetListHandle *slot);
HBW_EXPORT int16_t DESetFontMaster(DrawEnvironment *e, FontMaster *fm);
/* Mode 1 installs the NOP_ set, which records hit-test nodes without painting. Read the current
   mode with DEGetDrawProcs first if the earlier procedures are to be put back after a dry run. */
HBW_EXPORT int16_t DESetDrawProcs(DrawEnvironment *e, int16_t mode);
HBW_EXPORT int16_t DEGetDrawProcs(DrawEnvironment *e, int16_t *mode);
/* Takes no mode: it installs the SDMM_ set, which reports objects to the host. DESetDrawProcs is
   the call that chooses the other procedures. */
HBW_EXPORT int16_t DESetActionProcs(DrawEnvironment *e);
/* The pre and action callbacks share one type, so passing them in the wrong order compiles
   silently. The filter has its own type and cannot be confused with them. */
HBW_EXPORT int16_t DERegisterCallbacks(DrawEnvironment *e, HBWPreDrawProc pre, HBWPreDrawProc action,
                                       HBWDetNodeFilterProc filter);
HBW_EXPORT int16_t DESetPenMode(DrawEnvironment *e, int16_t mode);
HBW_EXPORT int16_t DEGetPenMode(DrawEnvironment *e, int16_t *mode);
HBW_EXPORT int16_t DESetDPMode(DrawEnvironment *e);
HBW_EXPORT int16_t DEClearDPMode(DrawEnvironment *e);
HBW_EXPORT int16_t DESetUpdateRGN(DrawEnvironment *e, void *region);
HBW_EXPORT int16_t DEForceDetNodes(DrawEnvironment *e, int16_t flag);
HBW_EXPORT int16_t DEGetPalette(DrawEnvironment *e);
HBW_EXPORT int16_t DESetPalette(DrawEnvironment *e);
HBW_EXPORT int16_t DEUpdateWashBands(DrawEnvironment *e);
/* Forms a bracket with DrawEnd: drawing calls for the environment belong between the two, and an
   early return in between must still reach DrawEnd. */
HBW_EXPORT int16_t DrawBegin(DrawEnvironment *e);
HBW_EXPORT int16_t DrawEnd(DrawEnvironment *e);
HBW_EXPORT int16_t GetDrawEnvErrorInfo(DrawEnvironment *e, int16_t *errClass, int16_t *errId);

/* First of the exported wrappers. Their parameter lists are those of the PF types with the names
   filled in, so this is the place to look up what an unnamed int16_t in a procedure type means. */
HBW_EXPORT int16_t DrawLine(DrawEnvironment *e, LineInst *l, int16_t x1, int16_t y1, int16_t x2, int16_t y2, HBW_IDS);
HBW_EXPORT int16_t DrawRect(DrawEnvironment *e, AreaInst *a, LineInst *l, int16_t left, int16_t top, int16_t right,
                            int16_t bottom, HBW_IDS);
HBW_EXPORT int16_t DrawRoundedRect(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, int16_t cw,
                                   int16_t ch, HBW_IDS);
HBW_EXPORT int16_t DrawEllipse(DrawEnvironment *e, AreaInst *a, LineInst *l, int16_t left, int16_t top,
                               int16_t right, int16_t bottom, HBW_IDS);
HBW_EXPORT int16_t DrawSlice(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *start,
                             const Point *end, int16_t value, HBW_IDS);
/* The point is followed by depth and then value, two neighbouring int16_t arguments that the
   compiler cannot tell apart. The crust and ring calls below have depth and then ring in the same
   places. */
HBW_EXPORT int16_t DrawSliceFace(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *pt,
                                 int16_t depth, int16_t value, HBW_IDS);
HBW_EXPORT int16_t DrawSliceCrust(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *start,
                                  const Point *end, int16_t depth, int16_t ring, HBW_IDS);
HBW_EXPORT int16_t DrawSliceRing(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *start,
                                 const Point *end, int16_t depth, int16_t ring, HBW_IDS);
HBW_EXPORT int16_t DrawArc(DrawEnvironment *e, LineInst *l, const Rect *r, const Point *start, const Point *end,
                           HBW_IDS);
/* The opacity goes after the five id arguments, not next to the area instance it concerns. A call
   thus ends with object, series, group, extra, extraLen, opacity. */
HBW_EXPORT int16_t DrawPolygon(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t count,
                               const Point2D *pts, HBW_IDS, int16_t opacity);
HBW_EXPORT int16_t DrawPolyline(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t count,
                                const Point2D *pts, HBW_IDS);
HBW_EXPORT int16_t DrawLabel(DrawEnvironment *e, FontInst *f, const Box *box, const char *text, HBW_IDS);
HBW_EXPORT int16_t DrawPara(DrawEnvironment *e, FontInst *f, AreaInst *a, LineInst *l, const Box *box,
                            const char *text, HBW_IDS);
HBW_EXPORT int16_t DrawRotLabel(DrawEnvironment *e, FontInst *f, const Box *box, const char *text, int16_t v1,
                                int16_t v2, HBW_IDS);
HBW_EXPORT int16_t DrawCharacter(DrawEnvironment *e, int16_t x, int16_t y, const char *text);
/* The text comes with an explicit count, unlike DrawLabel and DrawCharacter, which take only the
   pointer. When a spacing array is given, it must cover the characters counted, as with the Win32
   call of the same form. */
HBW_EXPORT int16_t DrawExtText(DrawEnvironment *e, int16_t x, int16_t y, uint16_t options, const Rect *r,
                               const char *text, int16_t count, const int *spacing);
HBW_EXPORT int16_t SetFontColors(DrawEnvironment *e, FontInst *f);
HBW_EXPORT int16_t SetAreaColors(DrawEnvironment *e, AreaInst *a);
HBW_EXPORT int16_t SetLineColors(DrawEnvironment *e, LineInst *l);
HBW_EXPORT int16_t SetFont(DrawEnvironment *e, FontInst *f, int16_t v1, int16_t v2);
HBW_EXPORT int16_t GenericDrawFunction(DrawEnvironment *e, int32_t a, int32_t b, int32_t c, int32_t d, int32_t f);
/* The box is not const, so the fitted rectangle can come back through it. Pass a copy when the
   original box is still needed. No environment is passed, unlike with the drawing calls. */
HBW_EXPORT int16_t FitRectangleToText(FontInst *f, Box *box, int16_t width, int16_t height);
/* Returns the new box by value and takes the given one as const, so the caller's box stays as it
   was, in contrast to FitRectangleToText. */
HBW_EXPORT Box PerfectCircle(DrawEnvironment *e, const Box *box);
/* Has no parameters, so the answer cannot be chosen by environment or paragraph. Read it right
   after the paragraph it is meant for, before other text is drawn. */
HBW_EXPORT int16_t GetParaHeight(void);
HBW_EXPORT void SetVisibilityMode(DrawEnvironment *e, int16_t rows, int16_t cols, int16_t on);
HBW_EXPORT int16_t GetRiserSurface(DrawEnvironment *e, int16_t index, int16_t *count);
HBW_EXPORT int16_t GetRiserBounds(DrawEnvironment *e, int16_t index, Rect *r);
HBW_EXPORT int16_t ResetEditBins(DrawEnvironment *e);
HBW_EXPORT int16_t AbortStdDraw(void);

/* ---- screen procedures ---- */
HBW_EXPORT int16_t SDM_DrawLine(DrawEnvironment *, LineInst *, int16_t, int16_t, int16_t, int16_t, HBW_IDS);
HBW_EXPORT int16_t SDM_DrawRect(DrawEnvironment *, AreaInst *, LineInst *, int16_t, int16_t, int16_t, int16_t, HBW_IDS);
HBW_EXPORT int16_t SDM_DrawRoundedRect(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, int16_t, int16_t, HBW_IDS);
/* Has the same signature as SDM_DrawRect, with the ellipse given by its bounding edges. Check the
   name with care when filling procedure slots, since the types will not reveal a swap. */
HBW_EXPORT int16_t SDM_DrawEllipse(DrawEnvironment *, AreaInst *, LineInst *, int16_t, int16_t, int16_t, int16_t, HBW_IDS);
HBW_EXPORT int16_t SDM_DrawSlice(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *, const Point *,
                                 int16_t, HBW_IDS);
HBW_EXPORT int16_t SDM_DrawSliceFace(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *, int16_t,
                                     int16_t, HBW_IDS);
HBW_EXPORT int16_t SDM_DrawSliceCrust(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *,
                                      const Point *, int16_t, int16_t, HBW_IDS);
HBW_EXPORT int16_t SDM_DrawSliceRing(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *,
                                     const Point *, int16_t, int16_t, HBW_IDS);
HBW_EXPORT int16_t SDM_DrawArc(DrawEnvironment *, LineInst *, const Rect *, const Point *, const Point *, HBW_IDS);
HBW_EXPORT int16_t SDM_DrawPolygon(DrawEnvironment *, AreaInst *, LineInst *, FontInst *, int16_t, const Point2D *,
                                   HBW_IDS, int16_t);
HBW_EXPORT int16_t SDM_DrawPolyline(DrawEnvironment *, AreaInst *, LineInst *, FontInst *, int16_t, const Point2D *,
                                    HBW_IDS);
HBW_EXPORT int16_t SDM_DrawLabel(DrawEnvironment *, FontInst *, const Box *, const char *, HBW_IDS);
HBW_EXPORT int16_t SDM_DrawPara(DrawEnvironment *, FontInst *, AreaInst *, LineInst *, const Box *, const char *, HBW_IDS);
/* Same signature as SDM_DrawPara, so it can take the paragraph slot when the port calls for it,
   with no change for callers of DrawPara. */
HBW_EXPORT int16_t SDM_DrawParaMetafile(DrawEnvironment *, FontInst *, AreaInst *, LineInst *, const Box *,
                                        const char *, HBW_IDS);
HBW_EXPORT int16_t SDM_DrawRotLabel(DrawEnvironment *, FontInst *, const Box *, const char *, int16_t, int16_t, HBW_IDS);
HBW_EXPORT int16_t SDM_DrawCharacter(DrawEnvironment *, int16_t, int16_t, const char *);
HBW_EXPORT int16_t SDM_DrawExtText(DrawEnvironment *, int16_t, int16_t, uint16_t, const Rect *, const char *, int16_t,
                                   const int *);
HBW_EXPORT int16_t SDM_SetFontColors(DrawEnvironment *, FontInst *);
HBW_EXPORT int16_t SDM_SetAreaColors(DrawEnvironment *, AreaInst *);
HBW_EXPORT int16_t SDM_SetLineColors(DrawEnvironment *, LineInst *);
HBW_EXPORT int16_t SDM_SetFont(DrawEnvironment *, FontInst *, int16_t, int16_t);
/* Screen counterpart of the GenericDrawFunction wrapper. The names differ, so a search for one
   does not find the other. */
HBW_EXPORT int16_t SDM_GenericFunction(DrawEnvironment *, int32_t, int32_t, int32_t, int32_t, int32_t);
/* Answers in 32 bits, while the drawing calls take 16-bit coordinates. Check the range before
   adding a width to an x position: 30000 plus a width of 5000 is 35000, which is more than an
   int16_t can hold. */
HBW_EXPORT int32_t GetStringWidth(DrawEnvironment *e, const char *text, int16_t addW);
HBW_EXPORT int32_t GetStringHeight(DrawEnvironment *e, const char *text);
/* Takes no environment, so the colour cannot be set for one drawing alone. Set it again before a
   drawing that needs a different band colour. */
HBW_EXPORT void SetTranslucentBandColor(int16_t r, int16_t g, int16_t b);

/* ---- dry-run procedures (installed by DESetDrawProcs(1)) ----
 * Each records the hit-test node of its object and draws nothing; the ellipse is recorded as the
 * bounds of its rectangle. The text, colour and generic slots have nothing to record and answer 0. */
HBW_EXPORT int16_t NOP_DrawLine(DrawEnvironment *, LineInst *, int16_t, int16_t, int16_t, int16_t, HBW_IDS);
HBW_EXPORT int16_t NOP_DrawRect(DrawEnvironment *, AreaInst *, LineInst *, int16_t, int16_t, int16_t, int16_t, HBW_IDS);
HBW_EXPORT int16_t NOP_DrawEllipse(DrawEnvironment *, AreaInst *, LineInst *, int16_t, int16_t, int16_t, int16_t,
                                   HBW_IDS);
HBW_EXPORT int16_t NOP_DrawRoundedRect(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, int16_t, int16_t,
                                       HBW_IDS);
HBW_EXPORT int16_t NOP_DrawSlice(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *, const Point *,
                                 int16_t, HBW_IDS);
HBW_EXPORT int16_t NOP_DrawSliceFace(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *, int16_t,
                                     int16_t, HBW_IDS);
HBW_EXPORT int16_t NOP_DrawSliceCrust(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *,
                                      const Point *, int16_t, int16_t, HBW_IDS);
/* Can be exchanged with NOP_DrawSliceCrust as far as the types go, so a mistaken slot shows up
   only in the recorded nodes, not at compile time. */
HBW_EXPORT int16_t NOP_DrawSliceRing(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *,
                                     const Point *, int16_t, int16_t, HBW_IDS);
HBW_EXPORT int16_t NOP_DrawArc(DrawEnvironment *, LineInst *, const Rect *, const Point *, const Point *, HBW_IDS);
HBW_EXPORT int16_t NOP_DrawPolygon(DrawEnvironment *, AreaInst *, LineInst *, FontInst *, int16_t, const Point2D *,
                                   HBW_IDS, int16_t);
HBW_EXPORT int16_t NOP_DrawPolyline(DrawEnvironment *, AreaInst *, LineInst *, FontInst *, int16_t, const Point2D *,
                                    HBW_IDS);
HBW_EXPORT int16_t NOP_DrawLabel(DrawEnvironment *, FontInst *, const Box *, const char *, HBW_IDS);
HBW_EXPORT int16_t NOP_DrawPara(DrawEnvironment *, FontInst *, AreaInst *, LineInst *, const Box *, const char *,
                                HBW_IDS);
HBW_EXPORT int16_t NOP_DrawRotLabel(DrawEnvironment *, FontInst *, const Box *, const char *, int16_t, int16_t,
                                    HBW_IDS);
/* From here on the procedures of this set, apart from the rotated label above, take no ids.
   Without object, series and group there is nothing to build a node from. */
HBW_EXPORT int16_t NOP_DrawCharacter(DrawEnvironment *, int16_t, int16_t, const char *);
HBW_EXPORT int16_t NOP_DrawExtText(DrawEnvironment *, int16_t, int16_t, uint16_t, const Rect *, const char *, int16_t,
                                   const int *);
HBW_EXPORT int16_t NOP_SetFontColors(DrawEnvironment *, FontInst *);
HBW_EXPORT int16_t NOP_SetAreaColors(DrawEnvironment *, AreaInst *);
HBW_EXPORT int16_t NOP_SetLineColors(DrawEnvironment *, LineInst *);
HBW_EXPORT int16_t NOP_SetFont(DrawEnvironment *, FontInst *, int16_t, int16_t);
HBW_EXPORT int16_t NOP_GenericFunction(DrawEnvironment *, int32_t, int32_t, int32_t, int32_t, int32_t);

/* ---- host-action procedures (installed by DESetActionProcs) ---- */
HBW_EXPORT int16_t SDMM_DrawLine(DrawEnvironment *, LineInst *, int16_t, int16_t, int16_t, int16_t, HBW_IDS);
/* The SDMM_ procedures keep the signatures of the SDM_ ones, so drawing code runs unchanged
   whether its calls paint or are passed on to the host. */
HBW_EXPORT int16_t SDMM_DrawRect(DrawEnvironment *, AreaInst *, LineInst *, int16_t, int16_t, int16_t, int16_t, HBW_IDS);
HBW_EXPORT int16_t SDMM_DrawRoundedRect(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, int16_t, int16_t,
                                        HBW_IDS);
HBW_EXPORT int16_t SDMM_DrawEllipse(DrawEnvironment *, AreaInst *, LineInst *, int16_t, int16_t, int16_t, int16_t,
                                    HBW_IDS);
HBW_EXPORT int16_t SDMM_DrawSlice(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *,
                                  const Point *, int16_t, HBW_IDS);
HBW_EXPORT int16_t SDMM_DrawSliceFace(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *, int16_t,
                                      int16_t, HBW_IDS);
HBW_EXPORT int16_t SDMM_DrawSliceCrust(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *,
                                       const Point *, int16_t, int16_t, HBW_IDS);
HBW_EXPORT int16_t SDMM_DrawSliceRing(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *,
                                      const Point *, int16_t, int16_t, HBW_IDS);
HBW_EXPORT int16_t SDMM_DrawArc(DrawEnvironment *, LineInst *, const Rect *, const Point *, const Point *, HBW_IDS);
HBW_EXPORT int16_t SDMM_DrawPolygon(DrawEnvironment *, AreaInst *, LineInst *, FontInst *, int16_t, const Point2D *,
                                    HBW_IDS, int16_t);
HBW_EXPORT int16_t SDMM_DrawPolyline(DrawEnvironment *, AreaInst *, LineInst *, FontInst *, int16_t, const Point2D *,
                                     HBW_IDS);
HBW_EXPORT int16_t SDMM_DrawLabel(DrawEnvironment *, FontInst *, const Box *, const char *, HBW_IDS);
HBW_EXPORT int16_t SDMM_DrawPara(DrawEnvironment *, FontInst *, AreaInst *, LineInst *, const Box *, const char *,
                                 HBW_IDS);
HBW_EXPORT int16_t SDMM_SetFontColors(DrawEnvironment *, FontInst *);
HBW_EXPORT int16_t SDMM_SetAreaColors(DrawEnvironment *, AreaInst *);
HBW_EXPORT int16_t SDMM_SetLineColors(DrawEnvironment *, LineInst *);
HBW_EXPORT int16_t SDMM_SetFont(DrawEnvironment *, FontInst *, int16_t, int16_t);
/* The action slots that have nothing to tell the host: they draw nothing and answer 0. */
HBW_EXPORT int16_t SDMM_DrawRotLabel(DrawEnvironment *, FontInst *, const Box *, const char *, int16_t, int16_t,
                                     HBW_IDS);
HBW_EXPORT int16_t SDMM_DrawCharacter(DrawEnvironment *, int16_t, int16_t, const char *);
HBW_EXPORT int16_t SDMM_GenericFunction(DrawEnvironment *, int32_t, int32_t, int32_t, int32_t, int32_t);
/* The action brush: hatch code 7 is the engine's "TUBE" pattern, the rest as myGetBrush. */
HBW_EXPORT void *SDMM_myGetBrush(void *dc, int16_t pattern, uint32_t color, uint32_t background);

/* Both myGetBrush and SDMM_myGetBrush match this type, so the brush choice can be switched as one
   pointer. The device context and the returned brush are untyped, which keeps platform headers out
   of this one. */
typedef void *(*HBWBrushProc)(void *dc, int16_t pattern, uint32_t color, uint32_t background);
HBW_EXPORT void *myGetBrush(void *dc, int16_t pattern, uint32_t color, uint32_t background);
HBW_EXPORT HBWBrushProc DESetBrushProc(void *unused, HBWBrushProc proc);
/* Every push needs its own pop, in reverse order, or later drawing stays clipped to a region that
   was meant for an earlier object. This includes paths that leave early after a failed draw. */
HBW_EXPORT int16_t CLIP_Push(DrawEnvironment *e, void *region);
HBW_EXPORT int16_t CLIP_Pop(DrawEnvironment *e);
/* The usual order is to create the region, push it, draw, pop it and then give it to
   CLIP_DeleteRgn. Deleting it while it is still on the stack would leave the stack with a dead
   region. */
HBW_EXPORT void *CLIP_CreateRect(DrawEnvironment *e, const Rect *r);
HBW_EXPORT int16_t CLIP_DeleteRgn(void *region);

/* ---- polygon handles ---- */
HBW_EXPORT PolyHandle AllocPolyHandle(int32_t capacity);
/* Takes the address of the handle, so the handle can be replaced while points are added. Pass the
   variable that owns it and do not keep a second copy across calls. The coordinates are 32 bits
   wide here, but GetPolyPoint hands them back as int16_t, so keep them within that range. */
HBW_EXPORT int16_t AddPolyPoint(PolyHandle *h, int32_t x, int32_t y, int16_t first);
HBW_EXPORT int16_t GetPolyPoint(PolyHandle *h, int32_t index, int16_t *x, int16_t *y);
HBW_EXPORT int32_t GetPolyPointCount(PolyHandle h);
/* Variant for a record already obtained from LockPolyHandle, while GetPolyPointCount takes the
   handle itself. GetPolyPtrBounds and GetPolyBounds are split in the same way. */
HBW_EXPORT int32_t GetPolyPtrPointCount(PolyRecord *p);
HBW_EXPORT void GetPolyBounds(PolyHandle h, Rect *r);
HBW_EXPORT void GetPolyPtrBounds(PolyRecord *p, Rect *r);
HBW_EXPORT void FreePolyHandle(PolyHandle h);
/* Gives direct access to the record. Pair it with UnlockPolyHandle and do not use the pointer
   after that, nor add points in between, since AddPolyPoint can replace the handle. */
HBW_EXPORT PolyRecord *LockPolyHandle(PolyHandle h);
HBW_EXPORT void UnlockPolyHandle(PolyHandle h);
HBW_EXPORT void ClosePolyHandle(PolyHandle h);
HBW_EXPORT void dump_PolyHandle(PolyHandle h);
/* The int16_t result cannot carry a handle, so the copy can only come back through h. Save the
   original handle in another variable first if it is still needed, or it can no longer be freed. */
HBW_EXPORT int16_t ClonePolyHandle(PolyHandle *h);

/* ---- hit-test nodes and geodes ---- */
/* Shape records handed to InsertDetNode, by node kind. Kinds 2, 7, 20 and any other kind not
 * listed take a Rect in virtual units. */
typedef struct { int32_t x1, y1, x2, y2; int16_t width, v1, v2; } DetLineShape;           /* kind 5 */
/* The points are in a polygon handle rather than in the record, so the record has a fixed size
   however long the line is. */
typedef struct { int16_t width; PolyHandle poly; } DetPolylineShape;                       /* kind 18 */
typedef struct { Rect box; uint8_t bytes[20]; } DetBoxShape;                               /* kinds 9, 19 */
/* The value is the same 16-bit quantity that the slice procedures take just before their ids. */
typedef struct { SliceInfo slice; int16_t value; } DetSliceShape;                          /* kind 12 */
/* The box, start and end correspond to the rectangle and two points of the arc procedures, with
   two doubles added for the angles. */
typedef struct { Rect box; Point start, end; double a0, a1; int32_t zero; } DetArcShape;   /* kind 17 */
/* Kinds 6 and 22 take a PolyHandle (the node owns it afterwards); kind 13 a CrustInfo. */
HBW_EXPORT DetListHandle AllocDetListHandle(void);
/* Takes the address of the handle, so the caller's variable can be changed along with the list.
   Node pointers taken from the list must not be used afterwards. */
HBW_EXPORT void FreeDetListHandle(DetListHandle *slot);
/* The kind decides how the untyped shape is read, so a wrong pair compiles and then reads the
   wrong bytes. For example, kind 5 needs a DetLineShape and kind 2 a Rect. For kinds 6 and 22 the
   caller must not free the polygon after the node has taken it; use ClonePolyHandle first if the
   points are still needed. */
HBW_EXPORT int16_t InsertDetNode(DrawEnvironment *e, int16_t kind, int16_t object, int16_t series, int16_t group,
                                 int16_t extraLen, const void *extra, AreaInst *a, LineInst *l, FontInst *f,
                                 const void *shape);
HBW_EXPORT DetNode *ScanDetList(DetListHandle list, const Point *pt);
/* Continues a search begun with ScanDetList: pass the same list and point, with the node found
   last as after. This is how nodes that overlap at one point are reached one by one. */
HBW_EXPORT DetNode *ScanNextDetList(DetListHandle list, const Point *pt, DetNode *after);
HBW_EXPORT DetNode *MatchDetNode(DetListHandle list, int16_t object, int16_t series, int16_t group, int16_t ignored);
/* Continues from an offset, not from a node pointer as ScanNextDetList does. Turn the node found
   last into an offset with MakeDetNodeOffset and pass the same ids again. */
HBW_EXPORT DetNode *MatchNextDetNode(DetListHandle list, int32_t offset, int16_t object, int16_t series,
                                     int16_t group, int16_t ignored);
HBW_EXPORT int16_t FreeDetNode(const DetNodeRef *ref);
HBW_EXPORT int16_t GetDetNodeObjectID(DetNode *n);
/* Returns the kind and ids through pointers in the 16-bit form in which InsertDetNode took them.
   Compare them with ids narrowed in the same way. */
HBW_EXPORT int16_t GetDetNodeInfo(DetNode *n, int16_t *kind, int16_t *object, int16_t *series, int16_t *group,
                                  Rect *bounds);
/* The look instances a node was drawn with (null where it had none). */
HBW_EXPORT int16_t GetDetNodeLooks(DetNode *n, AreaInst **a, LineInst **l, FontInst **f);
/* Copies at most max bytes of the node's extra datum; answers how many were copied. */
HBW_EXPORT int16_t GetDetNodeExtra(DetNode *n, void *out, int16_t max);
/* Inverse of MakeDetNodeOffset. An offset has meaning only together with the list it was made
   from, so keep the two together and never apply it to another list. */
HBW_EXPORT DetNode *MakeDetNodePtr(DetListHandle list, int32_t offset);
HBW_EXPORT int32_t MakeDetNodeOffset(DetListHandle list, DetNode *n);
/* Turns a stored reference into a usable node pointer. Pair it with UnlockDetNodeRef on the same
   reference, and do not use the pointer after the unlock. */
HBW_EXPORT DetNode *LockDetNodeRef(const DetNodeRef *ref);
HBW_EXPORT int16_t UnlockDetNodeRef(const DetNodeRef *ref);
HBW_EXPORT int16_t XorDetNode(DrawEnvironment *e, DetNode *n);
HBW_EXPORT int16_t XorDetNodeRef(DrawEnvironment *e, const DetNodeRef *ref);
HBW_EXPORT int16_t IsDetNodeRefMoveable(Graph *g, const DetNodeRef *ref);
/* The geode comes back untyped, so the compiler accepts any pointer in the geode calls below. Use
   GetGeodeType to find out what it is before calling the rectangle accessors. */
HBW_EXPORT void *GetGeodeHdlFromDetNodeRef(Graph *g, const DetNodeRef *ref);
HBW_EXPORT void FreeGeode(void *geode);
HBW_EXPORT int16_t GetGeodeType(void *geode);
/* The caller must provide room for four int32_t values, 16 bytes. The pointer carries no length,
   so a shorter array would be overrun. */
HBW_EXPORT void GetRectGeodeInfo(void *geode, int32_t *box4);
/* Reads four values in the layout GetRectGeodeInfo writes, so a box can be fetched, shifted and
   set again without reordering. */
HBW_EXPORT void SetRectGeodeInfo(void *geode, const int32_t *box4);
HBW_EXPORT int16_t SetBoundsCommon(Graph *g, int16_t code, const int32_t *box4);
HBW_EXPORT int16_t GetObjectMobilityCommon(Graph *g, int16_t object);
HBW_EXPORT int16_t GetObjectMobility2D(Graph *g, int16_t object);
HBW_EXPORT int16_t GetObjectMobility3D(Graph *g, int16_t object);

/* ---- fonts, palette, printing ---- */
HBW_EXPORT int16_t CopyToNewFontMaster(Graph *g);
/* Opposite direction to CopyToNewFontMaster, with the Graph as the sole argument of both, so the
   font data of both forms is reached through it. */
HBW_EXPORT int16_t CopyFontMasterToOld(Graph *g);
HBW_EXPORT int16_t CheckFontMaster(Graph *g);
/* Visitors over a Graph's font instances: each answers 1 to go on, 0 to stop the walk. The data is
 * a FontPitchSetInfo, an array of int16_t flags or face indexes (one per face of the font master),
 * or the int16_t face count. */
typedef int16_t (*FontInstVisitor)(Graph *g, FontInst *f, void *data);
/* Data record for a font walk, reached by the visitor through a void pointer. Keep its layout in
   step with GetFontInstPitchAndSetInfo, since the cast hides a mismatch from the compiler. */
typedef struct {
    int16_t index;
    /* One byte, as in the Win32 LOGFONT structure, where the low two bits hold the pitch and the
       high four bits the family. */
    uint8_t pitchAndFamily;
    uint8_t charSet;
} FontPitchSetInfo;
HBW_EXPORT int16_t GetFontInstPitchAndSetInfo(Graph *g, FontInst *f, void *info);
/* The data is an array of int16_t flags with one entry per face of the font master. With three
   faces it must hold at least three entries, 6 bytes, and should be cleared before the walk so
   that old marks do not count. */
HBW_EXPORT int16_t CheckFontInst(Graph *g, FontInst *f, void *used);
/* The data is an array of int16_t face indexes, one per face. It must be filled completely before
   the walk starts, because any font instance may refer to any face. */
HBW_EXPORT int16_t RemapFontIndex(Graph *g, FontInst *f, void *map);
/* Here the data points to a single int16_t, the face count, not to an array as for the two
   visitors above. The void pointer would accept either. */
HBW_EXPORT int16_t RemapInvalidFontIndex(Graph *g, FontInst *f, void *count);
HBW_EXPORT int16_t IsVersion31orHigher(void);
HBW_EXPORT int16_t Font_Truetype(int16_t fontType);
HBW_EXPORT int16_t SetLabelClipping(int16_t flag);
/* Bitmaps come from the module's resources, which this library does not carry: the load fails
 * with its report box and null. */
HBW_EXPORT void *xLoadBitmap(void *module, const char *name, const char *file, int32_t line);
/* The file and line are those of the caller, normally __FILE__ and __LINE__. Each device context
   obtained here has to go back through xReleaseDC with the same window. */
HBW_EXPORT void *xGetDC(void *window, const char *file, int32_t line);
HBW_EXPORT int32_t xReleaseDC(void *window, void *dc, const char *file, int32_t line);
HBW_EXPORT int16_t FreeUtilGDIObjects(void);
HBW_EXPORT void *GetDefaultPalette(void);
HBW_EXPORT void *FreeDefaultPalette(void);
HBW_EXPORT int16_t FiniDraw(void);
HBW_EXPORT void *GetPalHBrush(int16_t index);
HBW_EXPORT uint32_t GetIndKestrelRGB(int32_t unused, uint32_t color);
HBW_EXPORT int16_t InitCurrPrinter(void);
HBW_EXPORT const char *GetCurrPrinter(void);
HBW_EXPORT const char *SetCurrPrinter(const char *text);
HBW_EXPORT void *GetPrinterDC(void);
/* Prints one page through the current printer: the drawing comes from the host's procedure when it set
 * one, else from DrawTheGraph. Returns 1 when the page reached the printer, else 0. The page reproduces the
 * screen the Graph was last drawn on (a window or a memory picture, not a thumbnail or an export), else its
 * document size (SetGraphDocSize, hundredths of a millimetre) at 96 pixels an inch: the Graph takes the
 * largest part of the page in that screen's proportions, and paragraphs break and are cut as there. */
typedef int16_t (*HBWDrawGraphProc)(DrawEnvironment *e, Graph *g, int16_t drawGraph, int16_t drawBackground,
                                    int16_t drawAnnotations);
/* The procedure is not tied to one Graph, so it stays in force for whichever Graph PrintGraph
   prints next. A host with several kinds of charts must tell them apart by the Graph argument. */
HBW_EXPORT HBWDrawGraphProc SetPrintDrawProc(HBWDrawGraphProc proc);
/* The print dialog a host shows while PrintGraph runs, since the engine has no windows of its own. It is
 * called with HBW_PRINTDLG_OPEN before the document starts (the host shows its dialog, titled as given,
 * with a way to stop, and disables the owner window), HBW_PRINTDLG_POLL whenever the printer asks
 * whether to go on (the host runs its pending messages; an answer other than 0 means the user chose to
 * stop), and HBW_PRINTDLG_CLOSE once when the print ends or is stopped (the host removes the dialog and
 * enables the owner again). A stopped print leaves no file and PrintGraph answers 0. */
enum { HBW_PRINTDLG_OPEN = 1, HBW_PRINTDLG_POLL = 2, HBW_PRINTDLG_CLOSE = 3 };
/* One procedure handles all three messages, so it must switch on message. Its answer matters for
   HBW_PRINTDLG_POLL, where returning 0 lets the print go on. A plain run is OPEN, some number of
   POLL calls and one CLOSE. */
typedef int32_t (*HBWPrintDialogProc)(int16_t message, void *owner, const char *title);
HBW_EXPORT HBWPrintDialogProc SetPrintDialogProc(HBWPrintDialogProc proc);
/* The call lasts until the page is done, with the host's dialog procedure called from inside it,
   so the Graph must stay alive and should not be changed from there. An answer of 0 covers both a
   failed and a stopped print; a host that needs to tell them apart must remember its own answer to
   the poll message. */
HBW_EXPORT int16_t PrintGraph(void *owner, Graph *g, int16_t drawGraph, int16_t drawBackground,
                              int16_t drawAnnotations);

#ifdef __cplusplus
}
#endif

#endif
