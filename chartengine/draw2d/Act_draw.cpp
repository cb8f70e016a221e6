// The host-action procedures: a draw-procedure table that hands each object to the host's action
// procedure instead of the device context. Their drawing module is not here yet, so the procedures
// that would draw answer 9 (not built); the three that do nothing by design answer 0. Kept apart
// from the screen procedures because the whole set is swapped into the table as one.
#include "engine_private.h"

// The object identifiers these procedures would hand on to the host, unnamed here.
#define IDS_UNUSED int32_t, int32_t, int32_t, const void *, int16_t

extern "C" {

int16_t SDMM_DrawLine(DrawEnvironment *, LineInst *, int16_t, int16_t, int16_t, int16_t, IDS_UNUSED) {
    return HBW_NOTSUPPORTED;
}
int16_t SDMM_DrawRect(DrawEnvironment *, AreaInst *, LineInst *, int16_t, int16_t, int16_t, int16_t, IDS_UNUSED) {
    return HBW_NOTSUPPORTED;
}
int16_t SDMM_DrawRoundedRect(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, int16_t, int16_t, IDS_UNUSED) {
    return HBW_NOTSUPPORTED;
}
int16_t SDMM_DrawEllipse(DrawEnvironment *, AreaInst *, LineInst *, int16_t, int16_t, int16_t, int16_t, IDS_UNUSED) {
    return HBW_NOTSUPPORTED;
}
int16_t SDMM_DrawSlice(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *, const Point *, int16_t,
                       IDS_UNUSED) {
    return HBW_NOTSUPPORTED;
}
int16_t SDMM_DrawSliceFace(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *, int16_t, int16_t,
                           IDS_UNUSED) {
    return HBW_NOTSUPPORTED;
}
int16_t SDMM_DrawSliceCrust(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *, const Point *,
                            int16_t, int16_t, IDS_UNUSED) {
    return HBW_NOTSUPPORTED;
}
int16_t SDMM_DrawSliceRing(DrawEnvironment *, AreaInst *, LineInst *, const Rect *, const Point *, const Point *,
                           int16_t, int16_t, IDS_UNUSED) {
    return HBW_NOTSUPPORTED;
}
int16_t SDMM_DrawArc(DrawEnvironment *, LineInst *, const Rect *, const Point *, const Point *, IDS_UNUSED) {
    return HBW_NOTSUPPORTED;
}
int16_t SDMM_DrawPolygon(DrawEnvironment *, AreaInst *, LineInst *, FontInst *, int16_t, const Point2D *, IDS_UNUSED,
                         int16_t) {
    return HBW_NOTSUPPORTED;
}
int16_t SDMM_DrawPolyline(DrawEnvironment *, AreaInst *, LineInst *, FontInst *, int16_t, const Point2D *, IDS_UNUSED) {
    return HBW_NOTSUPPORTED;
}
int16_t SDMM_DrawLabel(DrawEnvironment *, FontInst *, const Box *, const char *, IDS_UNUSED) { return HBW_NOTSUPPORTED; }
int16_t SDMM_DrawPara(DrawEnvironment *, FontInst *, AreaInst *, LineInst *, const Box *, const char *, IDS_UNUSED) {
    return HBW_NOTSUPPORTED;
}
int16_t SDMM_SetFontColors(DrawEnvironment *, FontInst *) { return HBW_NOTSUPPORTED; }
int16_t SDMM_SetAreaColors(DrawEnvironment *, AreaInst *) { return HBW_NOTSUPPORTED; }
int16_t SDMM_SetLineColors(DrawEnvironment *, LineInst *) { return HBW_NOTSUPPORTED; }
int16_t SDMM_SetFont(DrawEnvironment *, FontInst *, int16_t, int16_t) { return HBW_NOTSUPPORTED; }

// Rotated labels, single characters and the generic slot have nothing to hand to the host.
int16_t SDMM_DrawRotLabel(DrawEnvironment *, FontInst *, const Box *, const char *, int16_t, int16_t, IDS_UNUSED) {
    return 0;
}
int16_t SDMM_DrawCharacter(DrawEnvironment *, int16_t, int16_t, const char *) { return 0; }
int16_t SDMM_GenericFunction(DrawEnvironment *, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

}  // extern "C"
