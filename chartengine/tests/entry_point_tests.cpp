// Entry points a host binds by name: the dry-run procedures, the action and kept entries without
// effect, the per-series legality test and the picture parse steps; each found by name, each doing
// what it is for, and each refusing a Graph, environment or 3-D object that is null or already
// freed with a status instead of reading it.
#include "chartengine/hbw2d.h"
#include "chartengine/hbw3d.h"
#include "chartengine/hbwcurve.h"
#include "chartengine/hbwfiles.h"
#include "chartengine/hbwselect.h"

#include "test_port.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

struct NodeSeen {
    int16_t kind = -1, object = 0, series = 0, group = 0;
    Rect r{};
};

NodeSeen seen(DetNode *n) {
    NodeSeen s;
    if (n) GetDetNodeInfo(n, &s.kind, &s.object, &s.series, &s.group, &s.r);
    return s;
}

// Left, top, right and bottom of a node's rectangle, to compare in one check.
using Sides = std::array<int32_t, 4>;
Sides sides(const Rect &r) { return {r.left, r.top, r.right, r.bottom}; }

// Whether a point hits the node among all the nodes under it.
bool hits(DetListHandle list, Point pt, DetNode *node) {
    for (DetNode *n = ScanDetList(list, &pt); n; n = ScanNextDetList(list, &pt, n))
        if (n == node) return true;
    return false;
}

}  // namespace

TEST(Exports, TheLaterEntriesAreFoundByName) {
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&InitHBWLIB), &info), 0);
    void *library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << info.dli_fname;
    const char *names[] = {
        "IsVarArrayLookupLegal", "NOP_DrawLine", "NOP_DrawRect", "NOP_DrawEllipse", "NOP_DrawRoundedRect",
        "NOP_DrawSlice", "NOP_DrawSliceFace", "NOP_DrawSliceCrust", "NOP_DrawSliceRing", "NOP_DrawArc",
        "NOP_DrawPolygon", "NOP_DrawPolyline", "NOP_DrawLabel", "NOP_DrawPara", "NOP_DrawRotLabel",
        "NOP_DrawCharacter", "NOP_DrawExtText", "NOP_SetFontColors", "NOP_SetAreaColors", "NOP_SetLineColors",
        "NOP_SetFont", "NOP_GenericFunction", "SDMM_DrawCharacter", "SDMM_DrawRotLabel", "SDMM_GenericFunction",
        "Histogram", "PieBarDraw", "GPHF_ReadOleTargetData", "GPHF_ReadPictures", "GPHF_WriteDDELinks",
        "GPHF_WriteOleTargetData", "GPHF_WritePictures", "CheckEnterKey", "SearchPictionary",
        "GetGraphRowColPageData", "_SetGraphRowColPageData", "PKSGetReleaseStatus", "CompareBoxDistance",
        "SCAT_GetDTXTPosNorm", "BUBBLE_GetDTXTPosNorm", "CompareDepthXAsc", "CompareDepthXDesc", "CompareDepthYAsc",
        "CompareDepthYDesc", "CompareAreaFromLowerLeft", "CompareAreaFromUpperRight", "CompareAreaFromLowerRight",
        "CompareAreaFromUpperLeft", "AddMajors2Side", "AddMinors2Side", "ImageSideLines", "ImageFramePlane",
        "ParseLoadPicture", "ParseSavePicture", "AddFace3D", "AllocObject3D", "ClampRiser3D", "BuildAxisLabels3D",
        "DrawAxisLabel3D", "DrawAxisLabels3D", "DrawTitles3D", "DrawRiserMatrix", "RiserValue3D", "DrawObject3D",
        "FaceColour3D", "GlowOutline3D", "KeepsHitNode3D", "RestoreShade3D", "ShadeFace3D", "ShadeFamily3D",
        "ShadeWanted3D", "ValueLabelBox3D", "BuildFaceGridlines3D", "BuildWorkArea3D", "AllocSlicePointsWAngle",
        "AllocSlicePointsWEllipse", "AllocCrustPointsWAngle", "AllocCrustPointsWEllipse", "PreCalcMeanLine",
        "PreCalcStandardDeviation", "PreCalcLinRNaturalLog", "PreCalcLinearRegress", "ShowPreCalcMeanLine",
        "ShowPreCalcStandardDeviation", "ShowPreCalcLinearRegress", "ShowPreCalcLinRNaturalLog",
        "GetQDRValuePreCalc", "RADAR_GetQDRPosBoth", "GetAttr3D", "SetAttr3D", "InitLegendClass", "FreeLegendClass",
        "FixupIfLabelWasHilited", "Update_IsNeeded", "FiniDraw"};
    for (const char *name : names) EXPECT_NE(dlsym(library, name), nullptr) << name;
    // The steps the frame with depth builds its side lines with stay inside the library.
    for (const char *name : {"AddSideLines", "GetFaceLineBase", "BuildMajorLines", "AddLinearMinors", "AddLogMinors"})
        EXPECT_EQ(dlsym(library, name), nullptr) << name;
    dlclose(library);
}

// The entries kept for hosts answer 0 (the parse steps 1) and leave what they are handed as it was.
TEST(Exports, KeptEntriesAnswerAndChangeNothing) {
    Port p;
    int16_t rows = 7, columns = 8, pages = 9;
    char found[8] = "keep";
    struct Case {
        const char *name;
        int16_t answer, expected;
    } cases[] = {
        {"CheckEnterKey", CheckEnterKey(1), 0},
        {"SearchPictionary", SearchPictionary("logo", found, int16_t(sizeof found)), 0},
        {"GetGraphRowColPageData", GetGraphRowColPageData(p.g, &rows, &columns, &pages), 0},
        {"_SetGraphRowColPageData", _SetGraphRowColPageData(p.g, 1, 2, 3), 0},
        {"PKSGetReleaseStatus", PKSGetReleaseStatus(), 0},
        {"Histogram", Histogram(p.e, p.g, nullptr, 0, 0, 10, 10, 1), 0},
        {"PieBarDraw", PieBarDraw(p.e, p.g, nullptr, 0, 0, 10, 10), 0},
        {"GPHF_ReadOleTargetData", GPHF_ReadOleTargetData(nullptr, p.g), 0},
        {"GPHF_ReadPictures", GPHF_ReadPictures(nullptr, p.g), 0},
        {"GPHF_WriteDDELinks", GPHF_WriteDDELinks(nullptr, p.g), 0},
        {"GPHF_WriteOleTargetData", GPHF_WriteOleTargetData(nullptr, p.g), 0},
        {"GPHF_WritePictures", GPHF_WritePictures(nullptr, p.g), 0},
        {"SDMM_DrawCharacter", SDMM_DrawCharacter(p.e, 0, 0, "x"), 0},
        {"SDMM_GenericFunction", SDMM_GenericFunction(p.e, 1, 2, 3, 4, 5), 0},
        {"ParseLoadPicture", ParseLoadPicture(), 1},
        {"ParseSavePicture", ParseSavePicture(), 1},
        {"Update_IsNeeded walls", Update_IsNeeded(p.g, 3840), 1},
        {"Update_IsNeeded title", Update_IsNeeded(p.g, 128), 1},
    };
    for (const Case &c : cases) EXPECT_EQ(c.answer, c.expected) << c.name;
    EXPECT_EQ(rows, 7);
    EXPECT_EQ(columns, 8);
    EXPECT_EQ(pages, 9);
    EXPECT_STREQ(found, "keep");
    Box b = {-100, 100, 100, -100};
    FontInst f{};
    EXPECT_EQ(SDMM_DrawRotLabel(p.e, &f, &b, "x", 0, 0, 3, -3, -3, nullptr, 0), 0);
    EXPECT_EQ(p.ink(), 0);
    EXPECT_EQ(p.list(), nullptr);  // nothing was recorded either
    EXPECT_EQ(FixupIfLabelWasHilited(p.g, 260, 0, 0, &f), &f);
}

// The dry-run procedures record one node each and draw nothing: the ellipse as the bounds of its
// rectangle, a label grown round its box, a title paragraph of object 4 as series 1, an arc whose end
// lies before its start with a full turn added; the text, colour and generic slots record nothing.
TEST(DryRun, EachProcedureRecordsItsNodeAndDrawsNothing) {
    Port p;
    LineInst line{};
    line.color = black();
    line.width = 12;
    AreaInst area{};
    area.color = black();
    FontInst font{};
    font.color = black();
    ASSERT_EQ(NOP_DrawEllipse(p.e, &area, &line, -500, 400, 500, -400, 11, 0, 0, nullptr, 0), 0);
    NodeSeen el = seen(p.node(11));
    EXPECT_EQ(el.kind, 7);
    EXPECT_EQ(sides(el.r), (Sides{-500, 400, 500, -400}));

    Box box = {-1000, 500, 1000, -500};
    ASSERT_EQ(NOP_DrawLabel(p.e, &font, &box, "label", 12, 0, 0, nullptr, 0), 0);
    NodeSeen lb = seen(p.node(12));
    EXPECT_EQ(lb.kind, 9);
    EXPECT_EQ(sides(lb.r), (Sides{-1100, 580, 1100, -580}));

    ASSERT_EQ(NOP_DrawPara(p.e, &font, &area, &line, &box, "subtitle", 4, 7, 0, nullptr, 0), 0);
    EXPECT_EQ(seen(MatchDetNode(p.list(), 4, -3, -3, 0)).series, 1);
    ASSERT_EQ(NOP_DrawRotLabel(p.e, &font, &box, "turned", 90, 0, 13, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(seen(p.node(13)).kind, 19);

    Rect r = {-1000, 1000, 1000, -1000};
    Point from = {0, 1000}, to = {1000, 0};  // 90 degrees round to 0: the end gains a full turn
    ASSERT_EQ(NOP_DrawArc(p.e, &line, &r, &from, &to, 14, 0, 0, nullptr, 0), 0);
    DetNode *arc = p.node(14);
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(seen(arc).kind, 17);
    // Three quarters of the circle, through 180 and 270 degrees; the quarter from 0 to 90 is not the arc's.
    Point on180 = {-1000, 0}, on270 = {0, -1000}, on45 = {707, 707};
    EXPECT_TRUE(hits(p.list(), on180, arc));
    EXPECT_TRUE(hits(p.list(), on270, arc));
    EXPECT_FALSE(hits(p.list(), on45, arc));

    Point2D tri[3] = {{0, 0}, {800, 0}, {400, 700}};
    ASSERT_EQ(NOP_DrawPolygon(p.e, &area, &line, nullptr, 3, tri, 15, 2, 3, nullptr, 0, 100), 0);
    NodeSeen poly = seen(p.node(15));
    EXPECT_EQ(poly.kind, 6);
    EXPECT_EQ(poly.series, 2);
    ASSERT_EQ(NOP_DrawLine(p.e, &line, -200, 0, 200, 0, -16, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(seen(p.node(-16)).kind, 5);  // a negative object id is kept as it is

    // Nothing to record: no node, answer 0.
    EXPECT_EQ(NOP_DrawCharacter(p.e, 0, 0, "x"), 0);
    EXPECT_EQ(NOP_DrawExtText(p.e, 0, 0, 0, nullptr, "x", 1, nullptr), 0);
    EXPECT_EQ(NOP_SetFontColors(p.e, &font), 0);
    EXPECT_EQ(NOP_SetAreaColors(p.e, &area), 0);
    EXPECT_EQ(NOP_SetLineColors(p.e, &line), 0);
    EXPECT_EQ(NOP_SetFont(p.e, &font, 0, 0), 0);
    EXPECT_EQ(NOP_GenericFunction(p.e, 1, 2, 3, 4, 5), 0);
    EXPECT_EQ(p.ink(), 0);
    // Object 9999 leaves no node.
    ASSERT_EQ(NOP_DrawRect(p.e, &area, &line, -10, 10, 10, -10, 9999, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(p.node(9999), nullptr);
}

// A per-series record may be asked for once the series has an entry in the series-dependent table.
TEST(SeriesTables, PerSeriesLegality) {
    Port p;
    EXPECT_EQ(IsVarArrayLookupLegal(p.g, 0), 0);  // no data bound yet: no entries
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = 3;
    d.groupCount = 2;
    SetGraphDataInfo(p.g, &d);
    PostInitLook(p.g);
    DryRunTheGraph(p.e, p.g, 1, 0, 0);
    for (int16_t s : {0, 1, 2}) EXPECT_EQ(IsVarArrayLookupLegal(p.g, s), 1) << s;
    for (int16_t s : {-1, 3, 32767}) EXPECT_EQ(IsVarArrayLookupLegal(p.g, s), 0) << s;
    // The per-series codes go by it: a series past the table is refused on get, ignored on set.
    int16_t v[4] = {1, 2, 3, 4};
    EXPECT_EQ(GetBarAttr(p.g, 3, -3, 9999, 53, v), HBW_BADARG);
    EXPECT_EQ(SetBarAttr(p.g, 3, -3, 9999, 53, v), 1);
    EXPECT_EQ(SetBarAttr(p.g, 2, -3, 9999, 53, v), 1);
    int16_t back[4] = {};
    EXPECT_EQ(GetBarAttr(p.g, 2, -3, 9999, 53, back), 1);
    EXPECT_EQ(back[3], 4);
}

// Every later entry that takes a Graph, a draw environment or a 3-D object answers a null or freed
// one with a status and reads nothing of it (the checked build would report any read).
TEST(BadCalls, LaterEntriesRefuseDeadObjects) {
    Graph *deadGraph = AllocGraphPtr();
    FreeGraphPtr(deadGraph);
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    DrawEnvironment *deadEnv = AllocDrawEnvPtr(dc, PORT_MEMORY);
    FreeDrawEnvPtr(deadEnv);
    Object3D *deadObject = AllocObject3D(1, 4, 4);
    ASSERT_NE(deadObject, nullptr);
    ASSERT_EQ(FreeObject3D(deadObject), 0);
    Port live;
    Access acc{};
    AreaInst area{};
    int16_t word = 0, verts[4] = {0, 1, 2, 3};
    int32_t facing[6] = {1, 1, 1, 1, 1, 1};
    double value = 0;
    Box box{};
    Point2D pts[5];
    SideLines list{};
    FrameFace face{};
    LegendClass legend{};
    Shade3DSave saved{};
    AreaInst *pa = nullptr;
    LineInst *pl = nullptr;
    for (Graph *g : {static_cast<Graph *>(nullptr), deadGraph}) {
        for (DrawEnvironment *e : {static_cast<DrawEnvironment *>(nullptr), deadEnv}) {
            struct Case {
                const char *name;
                std::function<int16_t()> call;
                int16_t expected;
            } cases[] = {
                {"IsVarArrayLookupLegal", [&] { return IsVarArrayLookupLegal(g, 0); }, 0},
                {"NOP_DrawRect", [&] { return NOP_DrawRect(e, &area, nullptr, 0, 10, 10, 0, 1, 0, 0, nullptr, 0); }, 7},
                {"NOP_DrawLabel", [&] { return NOP_DrawLabel(e, nullptr, &box, "x", 1, 0, 0, nullptr, 0); }, 7},
                {"ImageSideLines", [&] { return ImageSideLines(g, e, &list, 0); }, 7},
                {"ImageFramePlane", [&] { return ImageFramePlane(g, e, &face, 0); }, 7},
                {"AddMajors2Side", [&] { return AddMajors2Side(g, e, &list, nullptr, 0, nullptr, 0, 1); }, 10},
                {"BuildWorkArea3D", [&] { return BuildWorkArea3D(g, &acc); }, 7},
                {"DrawRiserMatrix", [&] { return DrawRiserMatrix(e, g, &acc); }, 7},
                {"RiserValue3D", [&] { return RiserValue3D(g, &acc, 0, 0, &value); }, 7},
                {"DrawAxisLabels3D", [&] { return DrawAxisLabels3D(e, g, &acc, 0); }, 7},
                {"DrawTitles3D", [&] { return DrawTitles3D(e, g, &acc); }, 7},
                {"ShadeFace3D", [&] { return ShadeFace3D(g, 540, 0, 0, 0, &area, &saved); }, 7},
                {"ShadeWanted3D", [&] { return ShadeWanted3D(g, &area, 540, 0, 0); }, 0},
                {"ShadeFamily3D", [&] { return ShadeFamily3D(g, 0, 0); }, 0},
                {"PreCalcMeanLine", [&] { return PreCalcMeanLine(g, &acc, 0, 0, nullptr, 0); }, 7},
                {"PreCalcLinearRegress", [&] { return PreCalcLinearRegress(g, &acc, 0, 0, nullptr, nullptr, 0); }, 7},
                {"ShowPreCalcMeanLine",
                 [&] { return ShowPreCalcMeanLine(g, e, &acc, 0, 0, nullptr, nullptr, 1); }, 7},
                {"InitLegendClass", [&] { return InitLegendClass(g, &acc, &legend, 1); }, 7},
                {"GetAttr3D", [&] { return GetAttr3D(g, nullptr, 259, &word); }, 7},
            };
            for (const Case &c : cases) EXPECT_EQ(c.call(), c.expected) << c.name << (g ? " dead Graph" : " null Graph");
        }
        // The object calls with a live environment but a dead Graph, and with a live Graph.
        EXPECT_EQ(ClampRiser3D(g, deadObject), 7);
        EXPECT_EQ(BuildFaceGridlines3D(g, deadObject, 0), 7);
    }
    // Dead objects with a live Graph and environment.
    Object3D *objects[] = {nullptr, deadObject};
    for (Object3D *o : objects) {
        EXPECT_EQ(AddFace3D(o, 4, verts), 7);
        EXPECT_EQ(ClampRiser3D(live.g, o), 7);
        EXPECT_EQ(BuildFaceGridlines3D(live.g, o, 0), 7);
        EXPECT_EQ(FaceColour3D(live.g, nullptr, o, 1, 0, 0, &word, &pa, &pl), 7);
        EXPECT_EQ(pa, nullptr);
        EXPECT_EQ(KeepsHitNode3D(nullptr, o), 0);
        EXPECT_EQ(GlowOutline3D(live.g, o, facing, pts, &word), 7);
        EXPECT_EQ(ValueLabelBox3D(live.e, live.g, o, &box), 7);
        EXPECT_EQ(FreeObject3D(o), 795);
        EXPECT_EQ(Object3DFaceCount(o), 0);
        EXPECT_EQ(FaceFacing3D(live.g, o, 0), 0);
        TransformObject3D(live.g, o);
    }
    EXPECT_EQ(DrawObject3D(live.e, live.g, nullptr, nullptr, 0), 0);  // nothing to draw
    EXPECT_EQ(DrawObject3D(live.e, live.g, nullptr, deadObject, 0), 7);
    // A live object handed with a dead environment is still the drawer's to free.
    Object3D *o = NewObject3D(1, 0, 0, 0, 10, 10, 10, 0, 0, 540);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(DrawObject3D(deadEnv, live.g, nullptr, o, 0), 7);
    EXPECT_EQ(FreeObject3D(o), 795);
    // Null records and arrays.
    EXPECT_EQ(CompareDepthXAsc(nullptr, nullptr), 0);
    EXPECT_EQ(CompareBoxDistance(nullptr, nullptr), 0);
    int32_t count = 5;
    EXPECT_EQ(AllocSlicePointsWAngle(nullptr, nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(AllocCrustPointsWEllipse(nullptr, nullptr, &count), nullptr);
    int16_t xs[2], ys[2];
    EXPECT_EQ(RADAR_GetQDRPosBoth(nullptr, nullptr, 0, 0, xs, ys), 0);
    EXPECT_EQ(SCAT_GetDTXTPosNorm(nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(GetQDRValuePreCalc(nullptr, nullptr, 0, 0, &value, &value), 0);
    EXPECT_EQ(InitLegendClass(live.g, &acc, nullptr, 1), HBW_BADARG);
    FreeLegendClass(live.g, nullptr);
    gdi::DeleteDC(dc);
}
