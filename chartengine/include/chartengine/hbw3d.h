/* Three-dimensional charts: the view of the chart cube (rotation, perspective, presets, the
 * wireframe a host drags), the polyhedra the charts are built from, the work area of a draw, the
 * riser effects (glow, transparency, suppression) and the 3-D attribute handlers. */
#ifndef CHARTENGINE_HBW3D_H
#define CHARTENGINE_HBW3D_H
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
