// Geodes: the small records that carry a movable object's hit-test node and box between the
// selection and the move, with the table of mobility codes (the attribute holding an object's
// position).
#include "engine_private.h"

#include "chartengine/hbwattr.h"

#include <algorithm>

#include <cstring>

namespace {
struct Geode {
    int16_t type;
    DetNodeRef ref;
    Graph *graph;
    int16_t listIndex;
    int16_t mobility;
    int32_t box[4];
};

int16_t commonMobility(int16_t object) {
    switch (object) {
    case 2: return 492;
    case 3: return 491;
    case 4: return 493;
    case 5: return 494;
    case 6: return 52;
    case 293: return 54;
    case 299: return 55;
    case 305: return 56;
    default: return 0;
    }
}
}  // namespace

extern "C" {

int16_t GetObjectMobilityCommon(Graph *, int16_t object) { return commonMobility(object); }
int16_t GetObjectMobility2D(Graph *, int16_t object) { return commonMobility(object); }
int16_t GetObjectMobility3D(Graph *, int16_t object) {
    switch (object) {
    case 2: return 492;
    case 3: return 491;
    case 4: return 493;
    case 5: return 494;
    case 6: return 286;
    case 516: return 285;
    case 535: return 287;
    case 556: return 288;
    case 562: return 289;
    default: return 0;
    }
}

int16_t IsDetNodeRefMoveable(Graph *g, const DetNodeRef *ref) {
    if (!hbw::live(g)) return 0;
    DetNode *n = LockDetNodeRef(ref);
    if (!n) return 0;
    int16_t object = GetDetNodeObjectID(n);
    return GetGraphEngineClass(g, 1, nullptr) == 3 ? GetObjectMobility3D(g, object) : commonMobility(object);
}

void *GetGeodeHdlFromDetNodeRef(Graph *g, const DetNodeRef *ref) {
    DetNode *n = LockDetNodeRef(ref);
    if (!n) return nullptr;
    int16_t code = IsDetNodeRefMoveable(g, ref);
    if (!code) return nullptr;
    auto *geo = static_cast<Geode *>(_AllocHandleClear(sizeof(Geode), __FILE__, __LINE__));
    if (!geo) return nullptr;
    geo->type = 7;
    geo->ref = *ref;
    geo->graph = g;
    geo->listIndex = ref->listIndex;
    geo->mobility = code;
    Rect b;
    GetDetNodeInfo(n, nullptr, nullptr, nullptr, nullptr, &b);
    geo->box[0] = b.left;
    geo->box[1] = b.top;
    geo->box[2] = b.right;
    geo->box[3] = b.bottom;
    return geo;
}

void FreeGeode(void *geode) {
    if (geode) _FreeHandle(geode, __FILE__, __LINE__);
}

int16_t GetGeodeType(void *geode) { return geode ? static_cast<Geode *>(geode)->type : 0; }

void GetRectGeodeInfo(void *geode, int32_t *box4) {
    if (geode && box4) std::memcpy(box4, static_cast<Geode *>(geode)->box, 16);
}

void SetRectGeodeInfo(void *geode, const int32_t *box4) {
    if (!geode || !box4) return;
    auto *geo = static_cast<Geode *>(geode);
    std::memcpy(geo->box, box4, sizeof geo->box);
    Graph *g = geo->graph;
    if (!hbw::live(g)) return;
    // A moved box goes through the attribute of the object's position, so every object that can
    // move (titles, legend, axis titles, the frame, the 3-D view boxes) lands where its own
    // attribute keeps it; the engine class's set-bounds procedure then stores what the attribute
    // path leaves out, and the frame keeps the box as moved.
    int16_t box16[4];
    for (int i = 0; i < 4; ++i) box16[i] = int16_t(std::clamp<int32_t>(box4[i], INT16_MIN, INT16_MAX));
    int16_t attr = 0;
    if (SelList *l = Select_AllocList()) {
        if (Select_AddItem(g, l, &geo->ref)) attr = SetGraphAttrSL(g, l, geo->mobility, box16);
        Select_FreeList(l);
    }
    bool hasProc = false;
    int16_t bounds = hbw::setBoundsOfClass(g, geo->mobility, box16, &hasProc);
    if (hasProc ? bounds == 0 : attr == 0) SetBoundsCommon(g, geo->mobility, box4);
}

int16_t SetBoundsCommon(Graph *g, int16_t code, const int32_t *box4) {
    if (!hbw::live(g) || !box4 || code != 492) return 0;
    g->look.frameRect = {int16_t(box4[0]), int16_t(box4[1]), int16_t(box4[2]), int16_t(box4[3])};
    return 1;
}

}  // extern "C"
