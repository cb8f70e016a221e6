// Effect records: creation, release, the picture table behind hPict, and the wash test.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "chartengine/hbwcore.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwsfx.h"
#include "sfx_picture.h"

namespace {

struct KeptPicture {
    void *picture;
    hbw::SFXPictureRelease release;
};
// One thread draws (the host's), as everywhere in the engine.
std::unordered_map<uint32_t, KeptPicture> g_pictures;
uint32_t g_lastPictureId = 0;

// Kinds 7, 15 and 23 are pictures the record does not own (an embedded graph-file picture stays with
// the record); every other kind that holds a picture is released. A DIB drawn with the default palette
// has kind 0 and is released too, or it would outlive every record that ever drew it.
bool ownsPicture(int16_t kind) { return kind != 7 && kind != 15 && kind != 23; }

}  // namespace

namespace hbw {

void sfxStoredImage(const SFXHandle &h, SFXHandle &out) {
    out = h;
    for (SFXLayer &l : out.layers)
        if (l.nLayerKind == SFX_LAYER_PICTFILE || l.nLayerKind == SFX_LAYER_PICTHOST) l.u.pict.hPict = 0;
}

void sfxReadImage(const uint8_t *from, SFXHandle &h) {
    std::memcpy(&h, from, sizeof h);
    for (SFXLayer &l : h.layers) {
        if (l.nLayerKind != SFX_LAYER_PICTFILE && l.nLayerKind != SFX_LAYER_PICTHOST) continue;
        l.u.pict.hPict = 0;
        l.u.pict.szPictName[sizeof l.u.pict.szPictName - 1] = '\0';
    }
}

uint32_t SFXPictureKeep(void *picture, SFXPictureRelease release) {
    if (!picture) return 0;
    if (++g_lastPictureId == 0) ++g_lastPictureId;
    g_pictures[g_lastPictureId] = {picture, release};
    return g_lastPictureId;
}

void *SFXPictureFind(uint32_t id) {
    auto it = g_pictures.find(id);
    return it == g_pictures.end() ? nullptr : it->second.picture;
}

void SFXPictureDrop(uint32_t id) {
    auto it = g_pictures.find(id);
    if (it == g_pictures.end()) return;
    KeptPicture kept = it->second;
    g_pictures.erase(it);
    if (kept.release) kept.release(kept.picture);
}

}  // namespace hbw

extern "C" {

SFXHandle *NewSFXHandle(void *) {
    auto *h = static_cast<SFXHandle *>(_AllocPtrClear(sizeof(SFXHandle), __FILE__, __LINE__));
    if (!h) {
        xReportError(nullptr, 2048, 1, 0, __FILE__, __LINE__);
        return nullptr;
    }
    h->nSFXVersion = 1;
    h->bSFXValid = 1;
    return h;
}

int16_t SFXValid(const SFXHandle *h) { return h && h->bSFXValid ? 1 : 0; }

void IsolateSFXHandle(SFXHandle *h) {
    if (!h) return;
    for (int i = SFX_LAYER_COUNT - 1; i >= 0; --i) {
        SFXLayer &l = h->layers[i];
        if (l.nLayerKind != SFX_LAYER_PICTFILE && l.nLayerKind != SFX_LAYER_PICTHOST) continue;
        if (!ownsPicture(l.u.pict.nPictKind)) continue;
        hbw::SFXPictureDrop(l.u.pict.hPict);
        l.u.pict.hPict = 0;
    }
}

void DisposeSFXHandle(SFXHandle *h) {
    if (!h) return;
    IsolateSFXHandle(h);
    _FreePtr(h, __FILE__, __LINE__);
}

int16_t SFXColorHasWash(const ColorInst *c) {
    if (!c || !c->sfxOwned || !c->hSFX) return 0;
    const auto *h = static_cast<const SFXHandle *>(c->hSFX);
    for (const SFXLayer &l : h->layers)
        if (l.nLayerKind >= 1 && l.nLayerKind <= 3) return 1;
    return 0;
}

int16_t SFX_PadRect(int32_t *box4, const DetNodeRef *ref) {
    if (!box4 || !ref) return 0;
    DetNode *n = LockDetNodeRef(ref);
    if (!n) return 0;
    AreaInst *a = nullptr;
    LineInst *l = nullptr;
    FontInst *f = nullptr;
    GetDetNodeLooks(n, &a, &l, &f);
    // The reach of every layer's offset, 0 included, over the effects of the node's three looks.
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const ColorInst *c : {a ? &a->color : nullptr, l ? &l->color : nullptr, f ? &f->color : nullptr}) {
        if (!c || !c->hSFX) continue;
        for (const SFXLayer &layer : static_cast<const SFXHandle *>(c->hSFX)->layers) {
            minX = std::min<int32_t>(minX, layer.nOffsetX), maxX = std::max<int32_t>(maxX, layer.nOffsetX);
            minY = std::min<int32_t>(minY, layer.nOffsetY), maxY = std::max<int32_t>(maxY, layer.nOffsetY);
        }
    }
    box4[0] += minX;
    box4[2] += maxX;
    box4[1] -= minY;
    box4[3] -= maxY;
    return UnlockDetNodeRef(ref);
}

}  // extern "C"
