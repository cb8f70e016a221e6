/* A host written in C alone calls the chart engine's later entry points as a C host would: every public
 * header compiles as C, the kept entries answer what they should, and a Graph, draw environment or 3-D
 * object that was never made or is already freed is answered with a status. */
#include "chartengine/hbw2d.h"
#include "chartengine/hbw3d.h"
#include "chartengine/hbwanno.h"
#include "chartengine/hbwantools.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwcore.h"
#include "chartengine/hbwcurve.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwfiles.h"
#include "chartengine/hbwgraph.h"
#include "chartengine/hbwraster.h"
#include "chartengine/hbwselect.h"
#include "chartengine/hbwsfx.h"
#include "chartengine/hbwtypes.h"
#include "gdi/gdisurface.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_check.h"

/* A Graph-sized block the engine never made, filled with what a careless host might leave there. */
static Graph *strangerGraph(void) {
    void *p = malloc(4096);
    memset(p, 0x5A, 4096);
    return (Graph *)p;
}

int main(void) {
    CHECK(InitHBWLIB() == 0, "start");
    Graph *freed = AllocGraphPtr();
    FreeGraphPtr(freed);
    Graph *stranger = strangerGraph();
    Graph *bad[3] = {NULL, freed, stranger};
    Access acc;
    memset(&acc, 0, sizeof acc);
    double v = 0;
    int16_t w = 0;
    LegendClass legend;
    SideLines list;
    memset(&list, 0, sizeof list);

    for (int k = 0; k < 3; ++k) {
        Graph *g = bad[k];
        CHECK(IsVarArrayLookupLegal(g, 0) == 0, "legality of graph %d", k);
        CHECK(BuildWorkArea3D(g, &acc) == HBW_NOOBJECT, "work area of graph %d", k);
        CHECK(RiserValue3D(g, &acc, 0, 0, &v) == HBW_NOOBJECT, "riser value of graph %d", k);
        CHECK(BuildAxisLabels3D(g, &acc, 0) == NULL, "axis labels of graph %d", k);
        CHECK(ShadeFamily3D(g, 0, 0) == 0, "family of graph %d", k);
        CHECK(PreCalcMeanLine(g, &acc, 0, 0, NULL, 0) == HBW_NOOBJECT, "mean of graph %d", k);
        CHECK(InitLegendClass(g, &acc, &legend, 1) == HBW_NOOBJECT && legend.items == NULL, "legend of graph %d", k);
        CHECK(GetAttr3D(g, NULL, 259, &w) == HBW_NOOBJECT, "3-D attribute of graph %d", k);
        CHECK(ImageSideLines(g, NULL, &list, 0) == HBW_NOOBJECT, "side lines of graph %d", k);
    }

    /* 3-D objects: made, used, freed; a freed or foreign one is refused. */
    Object3D *o = AllocObject3D(1, 4, 4);
    int16_t quad[4] = {0, 1, 2, 3};
    CHECK(o != NULL && AddFace3D(o, 4, quad) == 0, "object made with its face");
    CHECK(Object3DFaceCount(o) == 1, "one face");
    CHECK(FreeObject3D(o) == 0, "object freed");
    CHECK(FreeObject3D(o) == 795, "freed twice refused");
    CHECK(AddFace3D(o, 4, quad) == HBW_NOOBJECT, "face of a freed object");
    Object3D *foreign = (Object3D *)malloc(1024);
    memset(foreign, 0, 1024);
    CHECK(DrawObject3D(NULL, NULL, NULL, foreign, 0) == HBW_NOOBJECT, "a foreign object is not drawn");
    CHECK(KeepsHitNode3D(NULL, foreign) == 0, "a foreign object keeps nothing");
    free(foreign);

    /* Entries kept for hosts. */
    int16_t rows = 4, cols = 5, pages = 6;
    CHECK(GetGraphRowColPageData(NULL, &rows, &cols, &pages) == 0 && rows == 4 && cols == 5 && pages == 6,
          "row and column counts left alone");
    CHECK(PKSGetReleaseStatus() == 0 && CheckEnterKey(0) == 0, "kept entries answer 0");
    CHECK(ParseLoadPicture() == 1 && ParseSavePicture() == 1, "parse steps answer 1");
    CHECK(NOP_GenericFunction(NULL, 0, 0, 0, 0, 0) == 0 && SDMM_GenericFunction(NULL, 0, 0, 0, 0, 0) == 0,
          "generic slots answer 0");
    CHECK(NOP_DrawLine(NULL, NULL, 0, 0, 10, 10, 1, 0, 0, NULL, 0) == HBW_NOOBJECT, "dry run without environment");

    /* The comparators under the C library's sort. */
    Point2D c0[1] = {{5, 0}}, c1[1] = {{-5, 0}};
    DepthSortRecord recs[3] = {{c0, 0, 0, 0, 0, 0}, {NULL, 2, 0, 0, 0, 0}, {c1, 1, 0, 0, 0, 0}};
    qsort(recs, 3, sizeof recs[0], CompareDepthXAsc);
    CHECK(recs[0].index == 1 && recs[1].index == 0 && recs[2].index == 2, "sorted by x, the empty record last");

    free(stranger);
    FiniHBWLIB();
    printf("%d passed, %d failed\n", g_checks - g_failures, g_failures);
    return g_failures ? 1 : 0;
}
