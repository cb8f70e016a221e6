/* Three-dimensional charts: the view of the chart cube (rotation, perspective, presets, the
 * wireframe a host drags), the polyhedra the charts are built from, the work area of a draw, the
 * riser effects (glow, transparency, suppression) and the 3-D attribute handlers. */
#ifndef CHARTENGINE_HBW3D_H
#define CHARTENGINE_HBW3D_H
#include "chartengine/hbwdata.h"
#include "chartengine/hbwtypes.h"
#ifdef __cplusplus
extern "C" {
#endif

/* The whole view of a 3-D chart as hosts store and exchange it: 136 bytes, little-endian, in this
 * field order (matrix rows: images of the model x, y and z unit vectors, then the translation). */
typedef struct {
    uint8_t bytes[136];
} View3DRecord;

/* The view fields of a View3DRecord, unpacked. */
typedef struct {
    double matrix[12];
    int32_t eye[3];
    int32_t cubeSize[3];
    int32_t cubeOffset[3];
    int16_t origin[2];
} View3DFields;
HBW_EXPORT void View3DPack(const View3DFields *f, View3DRecord *r);
HBW_EXPORT void View3DUnpack(const View3DRecord *r, View3DFields *f);

/* A request to the riser effect calls: effect (4 glow, 2 suppression, else transparency), series,
 * group, percentage, remove flag, type (0 one riser, 1 series, 2 group, 3 whatever applies), glow
 * red, green, blue. */
typedef struct {
    int16_t effect, series, group, percent, remove, type;
    uint16_t red, green, blue;
} VisualizeRequest;

/* One entry of a Graph's riser effect list, 32 bytes as stored. */
typedef struct {
    int16_t series, wholeSeries, group, wholeGroup;
    uint8_t bits, zero;
    int16_t transPercent, suppressPercent, glowPercent;
    int16_t words[5];
    uint16_t glowRed, glowGreen, glowBlue;
} VisualizeRec;

/* ---- view, rotation and projection ---- */
HBW_EXPORT double SinDeg(double angle);
HBW_EXPORT double CosDeg(double angle);
HBW_EXPORT int16_t SaveMatrix(Graph *g, View3DRecord *out);
HBW_EXPORT int16_t RestoreMatrix(Graph *g, const View3DRecord *in);
HBW_EXPORT int16_t GetViewAngle3D(View3DRecord *out, int16_t index);
HBW_EXPORT uint16_t MatchViewAngles(const View3DRecord *r);
HBW_EXPORT int16_t MatchXPan(int16_t x);
HBW_EXPORT int16_t Customize3DView(Graph *g, int16_t op, int16_t amount);
HBW_EXPORT int16_t BuildFixedMatrix3D(Graph *g, int32_t *out12);
HBW_EXPORT void TransformPoint3D(Graph *g, const int32_t *in3, int32_t *out3);
HBW_EXPORT void TransformPointF(Graph *g, const int32_t *in3, int32_t *out3);
HBW_EXPORT void ProjectPoint3D(Graph *g, int32_t x, int32_t y, int32_t z, Point2D *out);
HBW_EXPORT void InitWireframe(Graph *g);
HBW_EXPORT int16_t DrawWireframe(DrawEnvironment *e, Graph *g, int16_t keep);
HBW_EXPORT int16_t CheckWireframe(Graph *g);
HBW_EXPORT void ClearWireframe(Graph *g);
HBW_EXPORT int16_t GetWireFrameBounds(Graph *g, Rect *out);
HBW_EXPORT void RotatePoint(Point2D *p, const Point2D *centre, double a, double b);
HBW_EXPORT void RotatePoly(Point2D *p, const Point2D *centre, double a, double b);

/* ---- polyhedra and depth order ---- */
typedef struct Object3D Object3D;
HBW_EXPORT Object3D *NewObject3D(int16_t kind, int32_t x, int32_t y, int32_t z, int32_t a, int32_t b, int32_t c,
                                 int16_t series, int16_t group, int16_t objectId);
HBW_EXPORT int16_t FreeObject3D(Object3D *o);
/* An empty object with room for the given faces (at most 14), vertices (16) and vertex numbers (48), its
 * vertices all at the origin; null when a count is out of range or memory runs out. Faces are added in
 * face order with AddFace3D: count vertex numbers, each below the vertex count. 0; 7 no object; 10 no
 * room or a bad vertex number. */
HBW_EXPORT Object3D *AllocObject3D(int16_t faces, int16_t vertices, int16_t indices);
HBW_EXPORT int16_t AddFace3D(Object3D *o, int16_t count, const int16_t *vertices);
/* Keeps a riser's model vertices inside the cube: a vertex above the inner cube height is lowered to it,
 * one below the floor raised to it. 0, or 7 without a Graph or object. */
HBW_EXPORT int16_t ClampRiser3D(Graph *g, Object3D *o);
HBW_EXPORT void TransformObject3D(Graph *g, Object3D *o);
HBW_EXPORT int32_t FaceFacing3D(Graph *g, Object3D *o, int16_t face);
HBW_EXPORT int16_t Object3DFaceCount(const Object3D *o);
HBW_EXPORT int16_t Object3DNegative(const Object3D *o);
/* The view-space vertex of a face (after TransformObject3D), for hosts and checks. */
HBW_EXPORT int16_t Object3DFaceVertex(const Object3D *o, int16_t face, int16_t k, int32_t *out3);
HBW_EXPORT double CellDistanceKey(Graph *g, int32_t x, int32_t y, int32_t z);
/* The painter's order of the series-by-group cells: count cells {series, group} written to out
 * (3 words each: series, group, key); answers the count, or -1 when memory ran out. */
HBW_EXPORT int32_t BuildRiserOrder(Graph *g, void *access, int16_t *out, int32_t capacity);
HBW_EXPORT int16_t GetRiserOrderFixed(Graph *g);

/* ---- drawing ---- */
HBW_EXPORT int16_t Draw3DGraph(DrawEnvironment *e, Graph *g, void *access, int16_t drawBody, int16_t drawTitles);
HBW_EXPORT int16_t IsScatterGraph(Graph *g);
HBW_EXPORT int16_t Categorize3DObject(int16_t objectId);
HBW_EXPORT void SetUpdate(Graph *g);

/* The steps of a 3-D draw on their own. The work area (cell and riser sizes, wall boxes, scales and the three
 * label sets, for the bound data and the value axis as last set up) is built by BuildWorkArea3D (8 when a
 * label set cannot be built); the steps below build it first when the Graph has none yet. DrawRiserMatrix
 * draws the risers of every cell, farthest first (792 for a 3-D type without risers); RiserValue3D gives
 * the value a cell's riser stands for (10 for a cell off the data or a value off the axis without clipping).
 * BuildAxisLabels3D builds the labels of axis 0 (x), 1 (values) or 2 (z), null when it cannot; the caller
 * destroys them. DrawAxisLabels3D draws the labels of text record 0 (x), 1 (z), 2 or 3 (values on the left
 * or the right back edge); DrawAxisLabel3D one of them, or only measures the size it would be fitted to
 * (measureOnly, the size in fittedSize). Both answer 1 when Escape was pressed. DrawTitles3D draws the axis
 * titles. All answer 7 for a dead Graph, environment or object and 10 for an index out of range. */
HBW_EXPORT int16_t BuildWorkArea3D(Graph *g, Access *a);
HBW_EXPORT int16_t DrawRiserMatrix(DrawEnvironment *e, Graph *g, Access *a);
HBW_EXPORT int16_t RiserValue3D(Graph *g, Access *a, int16_t series, int16_t group, double *value);
HBW_EXPORT ScaleLabels *BuildAxisLabels3D(Graph *g, Access *a, int16_t axis);
HBW_EXPORT int16_t DrawAxisLabels3D(DrawEnvironment *e, Graph *g, Access *a, int16_t record);
HBW_EXPORT int16_t DrawAxisLabel3D(DrawEnvironment *e, Graph *g, Access *a, int16_t record, const ScaleLabels *labels,
                                   int16_t index, int16_t measureOnly, int16_t *fittedSize);
HBW_EXPORT int16_t DrawTitles3D(DrawEnvironment *e, Graph *g, Access *a);
/* The redraw test the drawer asks before the walls and risers (mask 3840) and before each title (2, 32, 8,
 * 128): every part is always drawn, so it answers 1 for any Graph and mask. */
HBW_EXPORT int16_t Update_IsNeeded(Graph *g, uint16_t mask);

/* ---- faces: colour, shading, gridlines, effects ---- */
/* Paints an object: the faces that show, each in its colour and shade with its gridlines, then the value label
 * and the glow outline a riser asks for. The object is freed in every case (nothing for a null one); 0, a
 * drawing status, 11 when Escape was pressed, 7 for a dead object, Graph or environment. */
HBW_EXPORT int16_t DrawObject3D(DrawEnvironment *e, Graph *g, Access *a, Object3D *o, double value);
/* The object id, area look and line look a face is drawn with (the Graph's own looks); 2 for an object the 3-D
 * engine does not colour. facing is the face's facing value, value the riser's. */
HBW_EXPORT int16_t FaceColour3D(Graph *g, Access *a, Object3D *o, int32_t facing, int16_t face, double value,
                                int16_t *objectId, AreaInst **area, LineInst **line);
/* The automatic shading of a face. ShadeWanted3D: 1 when the face is shaded (walls with wall shading on, risers
 * with riser shading on and a family other than 13); a look without colour is marked unshaded. ShadeFamily3D:
 * the riser family of a cell (1 boxes, 3 cut corners, 4 pyramids, 5 octagons, 6 diamonds, 13 unshaded). ShadeFace3D
 * keeps what it changes in saved and darkens the look by the family's percentage for the face; RestoreShade3D
 * puts it back. */
typedef struct Shade3DSave {
    uint16_t red, green, blue;
    int16_t kind, second; /* the colour's palette index and colour index */
} Shade3DSave;
HBW_EXPORT int16_t ShadeWanted3D(Graph *g, AreaInst *area, int16_t objectId, int16_t series, int16_t group);
HBW_EXPORT int16_t ShadeFamily3D(Graph *g, int16_t series, int16_t group);
HBW_EXPORT int16_t ShadeFace3D(Graph *g, int16_t objectId, int16_t series, int16_t group, int16_t face, AreaInst *area,
                               Shade3DSave *saved);
HBW_EXPORT void RestoreShade3D(AreaInst *area, const Shade3DSave *saved, int16_t face);
/* 1 when the object leaves hit-test nodes: always up to 665 cells, else only the outer two rows and columns. */
HBW_EXPORT int16_t KeepsHitNode3D(Access *a, Object3D *o);
/* The glow outline of a riser whose faces show as facing says (one value per face): up to 5 projected points;
 * 9 for a kind or view without one. */
HBW_EXPORT int16_t GlowOutline3D(Graph *g, Object3D *o, const int32_t *facing, Point2D *points, int16_t *count);
/* The box of a riser's value label, over its highest projected vertex. */
HBW_EXPORT int16_t ValueLabelBox3D(DrawEnvironment *e, Graph *g, Object3D *o, Box *out);
/* The gridlines crossing one face, kept with the face for DrawObject3D: 0, 8 out of memory, 768 more crossings
 * than room, 769 an odd number of crossings (no lines). */
HBW_EXPORT int16_t BuildFaceGridlines3D(Graph *g, Object3D *o, int16_t face);

/* ---- attributes and riser effects ---- */
HBW_EXPORT int16_t Get3DAttr(Graph *g, int16_t series, int16_t group, int16_t object, int16_t code, void *value);
HBW_EXPORT int16_t Set3DAttr(Graph *g, int16_t series, int16_t group, int16_t object, int16_t code, void *value);
HBW_EXPORT int16_t SetBounds3D(Graph *g, int16_t code, const void *value);
HBW_EXPORT int16_t SetGlowRiser(Graph *g, VisualizeRequest *r);
HBW_EXPORT int16_t SetTransRiser(Graph *g, VisualizeRequest *r);
HBW_EXPORT int16_t SetSuppressRiser(Graph *g, VisualizeRequest *r);
HBW_EXPORT int16_t GetVisualizeRiser(Graph *g, VisualizeRequest *r);
HBW_EXPORT VisualizeRec *GetRiserVisualizeData(Graph *g, int16_t series, int16_t group, int16_t type);
HBW_EXPORT int16_t KillRiserVisualizeData(Graph *g, VisualizeRec *entry);
HBW_EXPORT void RestoreVisualizeGraph(Graph *g);
HBW_EXPORT void SpecifyRiser(const int16_t *riser, int16_t *requestFrom1);
HBW_EXPORT void SpecifySeries(const int16_t *riser, int16_t *requestFrom1);
HBW_EXPORT int16_t GetObjAreaAttr(int16_t objectId);
HBW_EXPORT int16_t GetObjLineAttr(int16_t objectId);
HBW_EXPORT int16_t TextRecordOf(int16_t objectId);

#ifdef __cplusplus
}
#endif
#endif
