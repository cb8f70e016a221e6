// The 3-D look of a Graph and the records one 3-D draw works with: the view of the cube, the text
// records of the axis labels and titles, the auto-fit record, the work area and the polyhedra.
// Shared by the 3-D sources only.
#pragma once

#include "engine_private.h"

#include "chartengine/hbw3d.h"
#include "chartengine/hbwdata.h"

#include <cstdint>

namespace c3d {

// Word positions of a text record (41 words; the font is kept as a whole font record beside it).
enum { TR_PCT0 = 0, TR_PCT1 = 1, TR_PCT2 = 2, TR_GAP = 3, TR_AUTOSIZE = 8, TR_W9 = 9, TR_SHOWN = 10, TR_W11 = 11,
       TR_UNIFORM = 38, TR_FITTED = 39 };

struct TextRecord {
    int16_t w[41];
    FontInst font;
};

struct Fit3D {
    int32_t minX, maxY, maxX, minY;
    int16_t fitDone, gathering, keepAspect;
    double xScale, yScale;
};

struct Work3D {
    int32_t size[3];
    int32_t inner[3];  // X, Y, Z
    int32_t margin[3];
    int32_t floorBox[3], leftBox[3], backBox[3];
    int32_t cellX, cellY, cellZ;
    int32_t riserX, riserY, riserZ;
    double xScale, yScale, zScale;
    int16_t countX, countY, countZ;  // S - 1, value-axis slot count, G - 1
    ScaleLabels *labels[3];
};

struct Look3D {
    // The view.
    double matrix[12];
    int32_t eye[3];
    int32_t cubeSize[3], cubeOffset[3];
    int16_t origin[2];
    int32_t perspectiveFactor;
    int32_t fixed[12];
    int16_t wireframeDrawn;
    int16_t riserOrderFixed;
    // Graph-wide words by code - 256 (the codes that are plain words).
    int16_t words[96];
    int16_t grid[4][3];  // floor, left wall, risers, back wall; per axis
    int16_t riserSize[3];
    int16_t shared[2][4];                // 282, 283 when the 2-D handler does not keep them
    TextRecord text[8];
    // What the last draw found, for the range check of attribute 312.
    int16_t lastSeries, lastGroups;
    Fit3D fit;
    bool haveFit;
    Work3D work;
    bool haveWork;
    int16_t measuring;  // the auto-fit measuring pass runs: nothing is drawn
};

// The 3-D look of a Graph, made with its defaults on first use; null for a dead Graph or no memory.
Look3D *look(Graph *g);
// Word of a Graph-wide code kept in `words`.
int16_t &word(Look3D *l, int code);
// The box of attribute 285 to 289 (four words left, top, right, bottom), kept in the look.
int16_t *box3D(Graph *g, int code);
void resetView(Look3D *l, int preset);

// The view.
extern const double *sinTable();
void transform(Graph *g, const int32_t *in, int32_t *out);
void project(Graph *g, int32_t x, int32_t y, int32_t z, Point2D *out);
void buildFixed(Graph *g);
void resetFit(Graph *g);
void applyFit(DrawEnvironment *e, Graph *g);
void growFit(Graph *g, int32_t x, int32_t y);
bool gathering(Graph *g);
Point2D fitAnchor(Graph *g);

// The polyhedra.
struct Face3D {
    int16_t first, count;
    int16_t *segments;  // gridline segments {x1, y1, x2, y2, id}, ended by -9999; owned here
};
}  // namespace c3d

struct Object3D {
    int16_t kind, objectId, series, group;
    int32_t height;
    int32_t origin[3];
    int16_t faceCount, vertexCount, indexCount;
    int16_t indices[48];
    int32_t model[16][3];
    int32_t view[16][3];
    int16_t transformed;
    c3d::Face3D faces[14];
    int16_t negative, alwaysVisible, page;
    // The faces and vertex numbers AllocObject3D made room for (at most the arrays above).
    int16_t faceRoom, indexRoom;
};

namespace c3d {
// Colour modes of the risers (the Graph's 3-D colour switch).
int16_t colourMode(Graph *g);
int16_t riserType(Graph *g, int16_t s, int16_t gr);
int16_t buildWorkArea(Graph *g, Access *a);
// Builds the view matrix and the work area when the Graph has had no 3-D draw yet (for the steps of a draw
// that a host calls on their own).
int16_t ensureWork(Graph *g, Access *a);
void destroyLabels(Work3D &w);
int16_t buildFaceGridlines(Graph *g, Object3D *o, int16_t face);
int16_t drawObject(DrawEnvironment *e, Graph *g, Access *a, Object3D *o, double value);
int16_t drawRiserMatrix(DrawEnvironment *e, Graph *g, Access *a);
// The pixel census of the risers (the environment's visibility mode): started before the risers,
// tallied after them.
void censusBegin(DrawEnvironment *e, Graph *g, Access *a);
void censusEnd(DrawEnvironment *e);
int16_t riserValue(Graph *g, Access *a, int16_t s, int16_t gr, double *v);
// The axis range of the risers after the value axis is set up.
void valueRange(Graph *g, double *lo, double *hi);
// The visualisation percentage of a riser for an effect (4 glow, 2 suppression, 1 transparency): 100 when none.
int16_t effectPercent(Graph *g, int16_t s, int16_t gr, int effect, uint16_t *rgb);
}  // namespace c3d
