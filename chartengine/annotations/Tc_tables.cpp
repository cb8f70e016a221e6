// The text-chart tables of a Graph: the boxes and the texts of text charts, kept in two growable
// arrays whose cross references (a box's text, a text's owning box, a text box's own index) stay
// consistent through every deletion; the box-kind tests; the text-chart frame record and the
// completion of the texts of a loaded Graph.
#include "anno_private.h"
#include "data_private.h"
#include "chartengine/hbwfiles.h"

#include <cstring>

namespace {

constexpr int16_t kErrBoxIndex = HBW_TCBOXINDEX;

// The frame record of a text chart: 78 bytes as stored (padded in memory), of which the engine reads the valid switch and the
// rectangle; the rest is carried.
struct TCFrameRecord {
    int16_t valid;
    int16_t spare;
    Rect rect;
    uint8_t carried[58];
};

MEMHDL &boxTable(Graph *g) { return g->look.handles[hbw::H_TCBOXES]; }
MEMHDL &lookTable(Graph *g) { return g->look.handles[hbw::H_TCBOXLOOKS]; }

TCText *text(Graph *g, int16_t i) { return hbw::vaAt<TCText>(g->tcTexts, i); }
TCBox *box(Graph *g, int16_t i) { return hbw::vaAt<TCBox>(boxTable(g), i); }

// The counts the Graph keeps beside its tables follow the tables.
void syncCounts(Graph *g) {
    g->tcTextCount = int16_t(std::min<int32_t>(hbw::vaCount(g->tcTexts), INT16_MAX));
    g->tcBoxCount = int16_t(std::min<int32_t>(hbw::vaCount(boxTable(g)), INT16_MAX));
}

TCFrameRecord *frameOf(Graph *g) { return static_cast<TCFrameRecord *>(g->tcFrame); }

}  // namespace

namespace hbw {
// Made by the Graph's completion when missing, with the Graph's text-chart rectangle.
void ensureTCFrame(Graph *g) {
    if (!hbw::live(g) || g->tcFrame) return;
    auto *f = static_cast<TCFrameRecord *>(_AllocPtrClear(sizeof(TCFrameRecord), __FILE__, __LINE__));
    if (!f) return;
    f->rect = g->look.textChartRect;
    g->tcFrame = f;
}
void freeTCFrame(Graph *g) {
    if (g->tcFrame) _FreePtr(g->tcFrame, __FILE__, __LINE__);
    g->tcFrame = nullptr;
}
// The effects the box looks own, then their table.
void freeTCBoxLooks(Graph *g) { freeObjectFonts(&lookTable(g)); }
}  // namespace hbw

extern "C" {

int16_t GetTCTextCount(Graph *g) { return hbw::live(g) ? g->tcTextCount : 0; }
int16_t GetTCBoxCount(Graph *g) { return hbw::live(g) ? g->tcBoxCount : 0; }
TCText *GetTCText(Graph *g, int16_t index) { return hbw::live(g) ? text(g, index) : nullptr; }
TCBox *GetTCBox(Graph *g, int16_t index) { return hbw::live(g) ? box(g, index) : nullptr; }

int16_t AddTCText(Graph *g, const char *s, int16_t owner) {
    if (!hbw::live(g)) return -1;
    int32_t n = hbw::vaCount(g->tcTexts);
    if (n >= INT16_MAX) return -1;
    TCText t{};
    t.owner = owner;
    if (s && !Ptr2Handle(s, &t.hText, MEMSIZE(std::strlen(s) + 1))) return -1;
    t.hSecond = _AllocHandleClear(hbw::kVaHead, __FILE__, __LINE__);
    if (!t.hSecond || hbw::vaResize(&g->tcTexts, sizeof(TCText), n + 1)) {
        if (t.hText) _FreeHandle(t.hText, __FILE__, __LINE__);
        if (t.hSecond) _FreeHandle(t.hSecond, __FILE__, __LINE__);
        return -1;
    }
    t.locked = LockHandle(t.hSecond);
    *text(g, int16_t(n)) = t;
    syncCounts(g);
    return int16_t(n);
}

int16_t AddTCBox(Graph *g, const TCBox *b) {
    if (!hbw::live(g) || !b) return -1;
    int32_t n = hbw::vaCount(boxTable(g));
    if (n >= INT16_MAX || hbw::vaResize(&boxTable(g), sizeof(TCBox), n + 1)) return -1;
    TCBox *nb = box(g, int16_t(n));
    *nb = *b;
    if (IsTCTextBox(nb)) nb->selfIndex = int16_t(n);
    syncCounts(g);
    return int16_t(n);
}

int16_t AddTCBoxLook(Graph *g, const FontInst *look) {
    if (!hbw::live(g) || !look) return -1;
    MEMHDL &t = lookTable(g);
    int32_t n = hbw::vaCount(t);
    if (n >= INT16_MAX || hbw::vaResize(&t, sizeof(FontInst), n + 1)) return -1;
    *hbw::vaAt<FontInst>(t, int16_t(n)) = *look;
    return int16_t(n);
}
FontInst *GetTCBoxLook(Graph *g, int16_t index) { return hbw::live(g) ? hbw::vaAt<FontInst>(lookTable(g), index) : nullptr; }
int16_t GetTCBoxLookCount(Graph *g) {
    return hbw::live(g) ? int16_t(std::min<int32_t>(hbw::vaCount(lookTable(g)), INT16_MAX)) : 0;
}

int16_t IsGraphBox(const TCBox *b) { return b && b->kind >= 13 && b->kind <= 21 ? 1 : 0; }
int16_t IsTCTextBox(const TCBox *b) { return b && b->kind == 12 ? 1 : 0; }
int16_t IsTCLinkedBox(const TCBox *b) { return b && b->kind >= 0 && b->kind <= 11 ? 1 : 0; }

TCText *GetTCBoxText(Graph *g, const TCBox *b) {
    if (!b || !IsValidTCTextIndex(g, b->textIndex)) return nullptr;
    return text(g, b->textIndex);
}

int16_t DeleteTCText(Graph *g, int16_t k) {
    // Index 0 passes the index test on an empty table; there is no record to delete then.
    if (!IsValidTCTextIndex(g, k) || !text(g, k)) return 0;
    TCText *t = text(g, k);
    if (t->hText) _FreeHandle(t->hText, __FILE__, __LINE__);
    if (t->hSecond) _FreeHandle(t->hSecond, __FILE__, __LINE__);
    int32_t n = hbw::vaCount(g->tcTexts);
    TCText *all = hbw::vaEntries<TCText>(g->tcTexts);
    std::memmove(all + k, all + k + 1, sizeof(TCText) * size_t(n - k - 1));
    // Boxes after the gap follow their texts down; a box that named the deleted text names none
    // (lowering it too would hand it the text before).
    for (int16_t i = 0; i < g->tcBoxCount; ++i) {
        TCBox *b = box(g, i);
        if (b->textIndex == k) b->textIndex = -1;
        else if (b->textIndex > k) --b->textIndex;
    }
    // Shrinking never fails to keep the entries; the count is written whatever the block's size.
    if (hbw::vaResize(&g->tcTexts, sizeof(TCText), n - 1)) {
        int32_t c = n - 1;
        std::memcpy(g->tcTexts, &c, 4);
    }
    syncCounts(g);
    return 0;
}

int16_t DeleteTCBox(Graph *g, int16_t k) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (!IsBoxInRange(g, k)) {
        xReportError(g, kErrBoxIndex, 1, 0, __FILE__, __LINE__);
        return kErrBoxIndex;
    }
    TCBox *b = box(g, k);
    FreeAreaInst(b->area);
    FreeLineInst(b->line);
    FreeAreaInst(b->area2);
    FreeLineInst(b->line2);
    if (b->area3) FreeAreaInst(b->area3);
    if (b->handle) _FreeHandle(b->handle, __FILE__, __LINE__);
    b->handle = nullptr;
    if (b->block1) _FreePtr(b->block1, __FILE__, __LINE__);
    if (b->block2) _FreePtr(b->block2, __FILE__, __LINE__);
    if (IsTCTextBox(b)) {
        DeleteTCText(g, b->textIndex);
    } else if (IsTCLinkedBox(b) && IsValidTCTextIndex(g, b->textIndex) && text(g, b->textIndex)) {
        text(g, b->textIndex)->owner = -1;
    }
    int32_t n = hbw::vaCount(boxTable(g));
    TCBox *all = hbw::vaEntries<TCBox>(boxTable(g));
    if (k < n) std::memmove(all + k, all + k + 1, sizeof(TCBox) * size_t(n - k - 1));
    for (int32_t i = k; i < n - 1; ++i)
        if (IsTCTextBox(&all[i])) all[i].selfIndex = int16_t(i);
    for (int16_t i = 0; i < g->tcTextCount; ++i) {
        TCText *t = text(g, i);
        if (t->owner == k) t->owner = -1;
        else if (t->owner > k) --t->owner;
    }
    if (hbw::vaResize(&boxTable(g), sizeof(TCBox), n - 1)) {
        int32_t c = n - 1;
        std::memcpy(boxTable(g), &c, 4);
    }
    syncCounts(g);
    return 0;
}

int16_t PostInitText3D3(Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    syncCounts(g);
    for (int16_t i = 0; i < g->tcTextCount; ++i) {
        TCText *t = text(g, i);
        t->locked = t->hSecond ? LockHandle(t->hSecond) : nullptr;
    }
    return 0;
}

int16_t PostInitText3DL(Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    for (int16_t i = 0; i < g->tcTextCount; ++i) {
        TCText *t = text(g, i);
        if (t->hSecond) hbw::vaResize(&t->hSecond, 1, 0);
        t->locked = t->hSecond ? LockHandle(t->hSecond) : nullptr;
    }
    hbw::ensureTCFrame(g);
    if (TCFrameRecord *f = frameOf(g)) {
        f->valid = 1;
        f->rect = g->look.textChartRect;
    }
    return 0;
}

TCFrameBox *GetTCFrameBox(Graph *g) { return hbw::live(g) ? &g->look.tcFrameBox : nullptr; }

int16_t GetTCFrame(Graph *g, int16_t *valid, Rect *r) {
    TCFrameRecord *f = hbw::live(g) ? frameOf(g) : nullptr;
    if (!f) return HBW_NOOBJECT;
    if (valid) *valid = f->valid;
    if (r) *r = f->rect;
    return 0;
}

}  // extern "C"
