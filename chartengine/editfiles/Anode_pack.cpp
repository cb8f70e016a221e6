// The clipboard pack: selected annotations with their looks, point lists and texts in one
// little-endian block, and their recreation in the same or another Graph. Packs come back from
// the host's clipboard, perhaps written by another program, so the whole pack is checked before
// anything is made from it: a damaged pack adds nothing.
#include "select_private.h"
#include "../annotations/anno_private.h"

#include "chartengine/hbwantools.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Offsets within a record and within its node image.
enum : size_t {
    // The node image fills bytes 0 to 111: its union starts at 60 and the largest member, the
    // shape, takes 32 + 20 = 52 bytes. The area look follows with a 16-byte colour head and eight
    // words (112 to 143), and its ninth word sits at 144. These offsets are the clipboard format,
    // so a changed one makes existing packs unreadable.
    R_NODE = 0, R_AREA = 112, R_AREALAST = 144, R_LINE = 146, R_FONT = 170, R_FXAREA = 222, R_FXLINE = 224,
    R_FXFONT = 226, R_DATAKIND = 228, R_DATALEN = 230,
    N_KIND = 0, N_SPARE = 10, N_BOUNDS = 12, N_AREA = 28, N_LINE = 32, N_FONT = 36, N_RADIUS = 40, N_NUMBER = 42,
    N_RECT2 = 44, N_UNION = 60
};
// These values are stored in the pack, and checkPack accepts points only for point kinds and text
// only for text kinds.
enum : int16_t { DATA_NONE = 0, DATA_POINTS = 1, DATA_TEXT = 2 };
constexpr uint32_t kPolyHead = 20;  // used size and bounds ahead of the points

void put16(uint8_t *p, int32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
// The value comes in 64 bits wide so that signed coordinates and unsigned lengths both pass; only
// the low 32 bits are written.
void put32(uint8_t *p, int64_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}
// The cast through uint16_t restores the sign: bytes FF FF read back as -1.
int16_t get16(const uint8_t *p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
// Each byte is widened to unsigned before the shift, since a top byte of 80 hex or more shifted by
// 24 would not fit a signed int.
int32_t get32(const uint8_t *p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }
void putRect(uint8_t *p, const Rect &r) { put32(p, r.left), put32(p + 4, r.top), put32(p + 8, r.right), put32(p + 12, r.bottom); }
Rect getRect(const uint8_t *p) { return {get32(p), get32(p + 4), get32(p + 8), get32(p + 12)}; }
// The bits are copied to an integer and stored byte by byte, so the pack keeps its little-endian
// order whatever the host's own order is.
void putF64(uint8_t *p, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(u >> (8 * i));
}
double getF64(const uint8_t *p) {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= uint64_t(p[i]) << (8 * i);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// The colour head: effect flag, effect handle (as present or not), palette, colour, red, green, blue.
void putColor(uint8_t *p, const ColorInst &c) {
    // The effect handle is written as 1 or 0, never as an address, because a pointer means nothing
    // in another Graph or program.
    put16(p, c.sfxOwned), put32(p + 2, c.hSFX ? 1 : 0), put16(p + 6, c.paletteIndex), put16(p + 8, c.colorIndex);
    put16(p + 10, c.red), put16(p + 12, c.green), put16(p + 14, c.blue);
}
// A pasted look carries no effect: the pack holds only the effect's first word, not the record.
ColorInst getColor(const uint8_t *p) {
    return {0, nullptr, get16(p + 6), get16(p + 8), get16(p + 10), get16(p + 12), get16(p + 14)};
}
// The effect's first word is read only when the colour both owns an effect and has a handle to it;
// otherwise the word is 0.
int16_t effectWord(const ColorInst &c) {
    if (!c.sfxOwned || !c.hSFX) return 0;
    int16_t w;
    std::memcpy(&w, c.hSFX, sizeof w);
    return w;
}

void putArea(uint8_t *rec, const AreaInst &a) {
    uint8_t *p = rec + R_AREA;
    putColor(p, a.color);
    const int16_t w[8] = {a.pattern, a.backRed, a.backGreen, a.backBlue, a.shadowDx, a.shadowDy, a.shadowRed,
                          a.shadowGreen};
    // The eight words go right after the 16-byte colour head, and getArea lists the same fields in
    // the same order. Reordering one list without the other swaps colours and shadow offsets on
    // paste.
    for (int i = 0; i < 8; ++i) put16(p + 16 + 2 * i, w[i]);
    put16(rec + R_AREALAST, a.shadowBlue);
}
void getArea(const uint8_t *rec, AreaInst &a) {
    const uint8_t *p = rec + R_AREA;
    // Clearing first leaves no field undefined that the pack does not carry.
    a = AreaInst{};
    a.color = getColor(p);
    int16_t *w[8] = {&a.pattern, &a.backRed, &a.backGreen, &a.backBlue, &a.shadowDx, &a.shadowDy, &a.shadowRed,
                     &a.shadowGreen};
    for (int i = 0; i < 8; ++i) *w[i] = get16(p + 16 + 2 * i);
    a.shadowBlue = get16(rec + R_AREALAST);
}
void putLine(uint8_t *p, const LineInst &l) {
    putColor(p, l.color);
    put16(p + 16, l.width), put16(p + 18, l.style), put16(p + 20, l.spare1), put16(p + 22, l.spare2);
}
void getLine(const uint8_t *p, LineInst &l) {
    l = LineInst{};
    l.color = getColor(p);
    l.width = get16(p + 16), l.style = get16(p + 18), l.spare1 = get16(p + 20), l.spare2 = get16(p + 22);
}
// The font's words after its colour head, in their stored order.
template <class V> void fontWords(FontInst &f, V visit) {
    // One list serves both putFont and getFont, so writing and reading cannot drift apart. Its
    // order is the stored format: 18 words after the 16-byte colour head make 52 bytes, which is
    // the room between R_FONT at 170 and R_FXAREA at 222.
    int16_t *w[] = {&f.faceIndex, &f.sizeMode, &f.size, &f.spare0, &f.justify, &f.vJustify, &f.field20, &f.auxStyle,
               &f.style, &f.fontChanged, &f.rotation, &f.pitchAndFamily, &f.charSet, &f.shadowDx, &f.shadowDy,
               &f.shadowRed, &f.shadowGreen, &f.shadowBlue};
    int i = 0;
    for (int16_t *x : w) visit(i++, *x);
}
void putFont(uint8_t *p, const FontInst &f) {
    putColor(p, f.color);
    // fontWords hands out writable references, so a copy is walked to leave the const font alone.
    FontInst copy = f;
    fontWords(copy, [&](int i, int16_t &v) { put16(p + 16 + 2 * i, v); });
}
void getFont(const uint8_t *p, FontInst &f) {
    f = FontInst{};
    f.color = getColor(p);
    fontWords(f, [&](int i, int16_t &v) { v = get16(p + 16 + 2 * i); });
}

// The kinds a pack may bring in. checkPack needs this list because NodeType2Union maps a kind it
// does not know to 0, the line layout, instead of refusing it.
bool madeKind(int16_t k) {
    switch (k) {
    case 0: case 1: case 2: case 3: case 5: case 6: case 7: case 9: case 10: case 11: case 12: case 15: case 16:
    case 17: case 18: case 23: return true;
    default: return false;
    }
}

// The node image of a record: everything but the instances and the data.
void putNode(uint8_t *p, const Anode &n) {
    put16(p + N_KIND, n.type);
    put16(p + N_SPARE, n.spare);
    putRect(p + N_BOUNDS, n.bounds);
    // Pointers travel only as present or absent. checkPack reads these three marks back to decide
    // which look blocks of the record count.
    put32(p + N_AREA, n.pArea ? 1 : 0), put32(p + N_LINE, n.pLine ? 1 : 0), put32(p + N_FONT, n.pFont ? 1 : 0);
    put16(p + N_RADIUS, n.radius);
    put16(p + N_NUMBER, n.number);
    for (int i = 0; i < 4; ++i) put32(p + N_RECT2 + 4 * i, n.rect2[i]);
    uint8_t *u = p + N_UNION;
    // The union member is chosen by kind, exactly as in getNode. A kind mapped to -1 has nothing
    // to store beyond the common fields and falls to the default.
    switch (NodeType2Union(n.type)) {
    case 0: {
        const auto &l = n.info.line;
        put32(u, l.x1), put32(u + 4, l.y1), put32(u + 8, l.x2), put32(u + 12, l.y2);
        // The end points are common to the kinds of this case, but the bytes from 16 on are not: a
        // line has four words there, a block arrow a double and five words. Reader and writer must
        // therefore branch on the same type.
        if (n.type == ANODE_LINE) {
            put16(u + 16, l.widening), put16(u + 18, l.headStart), put16(u + 20, l.headEnd), put16(u + 22, l.headSize);
        } else if (n.type == ANODE_BLOCKARROW) {
            const auto &a = n.info.arrow;
            putF64(u + 16, a.headLength);
            put16(u + 24, a.headHalfWidth), put16(u + 26, a.junction), put16(u + 28, a.shaftHalfWidth);
            put16(u + 30, a.tailNotch), put16(u + 32, a.tailHalfWidth);
        }
        break;
    }
    // The point list itself goes into the data part of the pack; only the closed word and a
    // presence mark stay here.
    case 1: put16(u, n.info.points.closed), put32(u + 2, n.info.points.poly ? 1 : 0); break;
    case 2:
        putRect(u, n.info.shape.bounds);
        put32(u + 16, n.info.shape.start.x), put32(u + 20, n.info.shape.start.y);
        put32(u + 24, n.info.shape.end.x), put32(u + 28, n.info.shape.end.y);
        // These 20 bytes are carried over unchanged, without conversion to little-endian order.
        std::memcpy(u + 32, n.info.shape.carried, 20);
        break;
    case 4: {
        const auto &t = n.info.text;
        put32(u, t.hText ? 1 : 0);
        const int16_t w[7] = {t.marginLeft, t.marginTop, t.marginRight, t.marginBottom, t.bodyWidth, t.bodyHeight,
                              t.tailWidth};
        for (int i = 0; i < 7; ++i) put16(u + 4 + 2 * i, w[i]);
        put32(u + 18, t.area2 ? 1 : 0), put32(u + 22, t.line2 ? 1 : 0);
        put16(u + 26, t.spare), put16(u + 28, t.bullet), put16(u + 30, t.gap), put16(u + 32, t.marker);
        put16(u + 34, t.frameGap);
        break;
    }
    default: break;
    }
}

// Decodes what putNode wrote, except the number and the pointer marks. Every pointer stays null,
// so a decoded node owns nothing until makeNode gives it looks, points and text of its own. It
// runs before the kind is checked and reads only inside the record's fixed node image.
void getNode(const uint8_t *p, Anode &n) {
    n = Anode{};
    n.type = get16(p + N_KIND);
    n.spare = get16(p + N_SPARE);
    n.bounds = getRect(p + N_BOUNDS);
    n.radius = get16(p + N_RADIUS);
    for (int i = 0; i < 4; ++i) n.rect2[i] = get32(p + N_RECT2 + 4 * i);
    const uint8_t *u = p + N_UNION;
    switch (NodeType2Union(n.type)) {
    case 0: {
        auto &l = n.info.line;
        l.x1 = get32(u), l.y1 = get32(u + 4), l.x2 = get32(u + 8), l.y2 = get32(u + 12);
        if (n.type == ANODE_LINE) {
            l.widening = get16(u + 16), l.headStart = get16(u + 18), l.headEnd = get16(u + 20);
            l.headSize = get16(u + 22);
        } else if (n.type == ANODE_BLOCKARROW) {
            auto &a = n.info.arrow;
            a.headLength = getF64(u + 16);
            a.headHalfWidth = get16(u + 24), a.junction = get16(u + 26), a.shaftHalfWidth = get16(u + 28);
            a.tailNotch = get16(u + 30), a.tailHalfWidth = get16(u + 32);
        }
        break;
    }
    case 1: n.info.points.closed = get16(u); break;
    case 2:
        n.info.shape.bounds = getRect(u);
        n.info.shape.start = {get32(u + 16), get32(u + 20)};
        n.info.shape.end = {get32(u + 24), get32(u + 28)};
        std::memcpy(n.info.shape.carried, u + 32, 20);
        break;
    case 4: {
        auto &t = n.info.text;
        int16_t *w[7] = {&t.marginLeft, &t.marginTop, &t.marginRight, &t.marginBottom, &t.bodyWidth, &t.bodyHeight,
                         &t.tailWidth};
        for (int i = 0; i < 7; ++i) *w[i] = get16(u + 4 + 2 * i);
        t.spare = get16(u + 26), t.bullet = get16(u + 28), t.gap = get16(u + 30), t.marker = get16(u + 32);
        t.frameGap = get16(u + 34);
        break;
    }
    default: break;
    }
}

// The annotation an item of a pack stands for: its node, or the one linked to its text-chart box.
Anode *packedNode(Graph *g, SelectItem *it) {
    // An item of kind 1 points straight at its node, which counts only if it belongs to this
    // Graph. Any other item qualifies only as a text-chart box with an annotation linked to it.
    if (it->kind == 1) {
        auto *n = static_cast<Anode *>(it->geode);
        return IsAnodeOfGraph(g, n) ? n : nullptr;
    }
    return it->object == OAN_TCTEXTBOX ? GetAnodeFromTextboxID(g, it->series) : nullptr;
}

// PackSelectedAnodes calls this twice, first to size the block and then to fill it, so both calls
// must see the same node state or the data would overrun its room.
uint32_t dataSize(const Anode &n, int16_t &kind) {
    kind = DATA_NONE;
    if (hbw::anno::isPointKind(n.type) && n.info.points.poly) {
        kind = DATA_POINTS;
        // Three points take 20 + 3 * 8 = 44 bytes.
        return kPolyHead + 8u * uint32_t(GetPolyPointCount(n.info.points.poly));
    }
    if (hbw::anno::isTextKind(n.type) && n.info.text.hText) {
        kind = DATA_TEXT;
        const char *s = static_cast<const char *>(n.info.text.hText);
        // The search for the NUL stops at the handle's size, so a text that fills its handle
        // without one is still measured. The extra byte is the pack's own NUL: "Total" takes 6.
        return uint32_t(strnlen(s, SizeOfHandle(n.info.text.hText))) + 1;
    }
    return 0;
}

// One record read and checked: the node image decoded and where its data lies in the pack.
struct Checked {
    // Points into the pack being read, as data does, so the pack must outlive the checked records.
    const uint8_t *rec;
    // Holds no instances or data yet: its pointers are null as getNode leaves them.
    Anode node;
    bool area, line, font;
    int16_t dataKind;
    const uint8_t *data;
    uint32_t dataLen;
    uint32_t points;  // point count of a point list
};

// Walks a whole pack: the count, every record's kind, instances and data, and every data block
// inside the pack. 0, or 10 at the first thing that is wrong.
int16_t checkPack(const uint8_t *p, size_t size, std::vector<Checked> &out) {
    // This test comes first because the next one subtracts ANPACK_HEAD from the unsigned size,
    // which would wrap for a shorter pack.
    if (size < ANPACK_HEAD) return HBW_BADARG;
    // Going back to unsigned lets the count reach 65535; a plain signed word would turn 40000
    // negative.
    uint16_t count = uint16_t(get16(p));
    if (size_t(count) * ANPACK_RECORD > size - ANPACK_HEAD) return HBW_BADARG;
    // The data blocks lie one after another behind the last record, in record order. From here on
    // at never exceeds size, which keeps the subtraction size - at from wrapping.
    size_t at = ANPACK_HEAD + size_t(count) * ANPACK_RECORD;
    try {
        // With room for all records taken here, the push_back at the end of the loop does not
        // allocate, so running out of memory shows only at this place.
        out.reserve(count);
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    for (uint16_t i = 0; i < count; ++i) {
        Checked c{};
        c.rec = p + ANPACK_HEAD + size_t(i) * ANPACK_RECORD;
        getNode(c.rec + R_NODE, c.node);
        int16_t kind = c.node.type;
        if (!madeKind(kind)) return HBW_BADARG;
        c.area = get32(c.rec + R_NODE + N_AREA) != 0;
        c.line = get32(c.rec + R_NODE + N_LINE) != 0;
        c.font = get32(c.rec + R_NODE + N_FONT) != 0;
        // Every kind is drawn with the looks its creator gives it.
        bool text = hbw::anno::isTextKind(kind), pts = hbw::anno::isPointKind(kind);
        // A line look is required of every kind, an area look of every kind but lines and
        // freehand, and a font of text kinds.
        if (!c.line || (kind != ANODE_LINE && kind != ANODE_FREEHAND && !c.area) || (text && !c.font))
            return HBW_BADARG;
        c.dataKind = get16(c.rec + R_DATAKIND);
        // A negative length turns into a value of at least 2 GiB, which the comparison with the
        // bytes left then has to pass like any other.
        c.dataLen = uint32_t(get32(c.rec + R_DATALEN));
        if (c.dataLen > size - at) return HBW_BADARG;
        c.data = p + at;
        // Moves to the next record's data, whatever part of this block is really used. Bytes left
        // over behind the last block are ignored.
        at += c.dataLen;
        if (pts) {
            // A point list: its used size, bounds and at least one point, all inside the block.
            if (c.dataKind != DATA_POINTS || c.dataLen < kPolyHead + 8) return HBW_BADARG;
            uint32_t used = uint32_t(get32(c.data));
            // The used size may be smaller than the block but must cover whole points: 44 gives
            // (44 - 20) / 8 = 3 points, while 45 is refused.
            if (used < kPolyHead + 8 || used > c.dataLen || (used - kPolyHead) % 8 != 0) return HBW_BADARG;
            c.points = (used - kPolyHead) / 8;
            if (c.points > 32767) return HBW_BADARG;  // drawn through a 16-bit point table
        } else if (text) {
            // A text ends with its NUL inside the block; a text node may have none at all.
            if (c.dataKind == DATA_TEXT) {
                // The NUL has to lie inside this block, or the text would run on into the next
                // record's data.
                if (c.dataLen == 0 || !std::memchr(c.data, 0, c.dataLen)) return HBW_BADARG;
            } else if (c.dataKind != DATA_NONE || c.dataLen != 0) {
                // A text node without text must also claim no bytes.
                return HBW_BADARG;
            }
        } else if (c.dataKind != DATA_NONE || c.dataLen != 0) {
            return HBW_BADARG;
        }
        out.push_back(c);
    }
    return 0;
}

// Makes one checked record into a node of the Graph, linked at the front; null when memory runs out.
Anode *makeNode(Graph *g, const Checked &c) {
    // A result of 0 means no number was free. It ends in null like a failed allocation, so the
    // caller reports both as HBW_NOMEMORY.
    int16_t number = NextFreeAnodeNumber(g);
    auto *n = number ? static_cast<Anode *>(_AllocPtrClear(sizeof(Anode), __FILE__, __LINE__)) : nullptr;
    if (!n) return nullptr;
    *n = c.node;
    // The decoded node overwrote the whole new one, so its number and links are set only
    // afterwards. The number from the pack is not used, since the source node may still hold it.
    n->number = number;
    n->back = n->front = nullptr;
    // Once a step fails, the later data steps are skipped, but the node is still linked below so
    // that one path can clean up.
    bool ok = true;
    if (c.area) {
        AreaInst a;
        getArea(c.rec, a);
        ok = ok && (n->pArea = hbw::anno::copyArea(a)) != nullptr;
    }
    if (c.line) {
        LineInst l;
        getLine(c.rec + R_LINE, l);
        ok = ok && (n->pLine = hbw::anno::copyLine(l)) != nullptr;
    }
    if (c.font) {
        FontInst f;
        getFont(c.rec + R_FONT, f);
        // A face the Graph's font master does not hold falls back to its first.
        if (f.faceIndex < 0 || f.faceIndex >= g->fontMaster.fontInfoCount) f.faceIndex = 0;
        ok = ok && (n->pFont = hbw::anno::copyFont(f)) != nullptr;
    }
    if (ok && c.dataKind == DATA_POINTS) {
        // The list is rebuilt point by point, and the bounds stored ahead of the points are not
        // read back.
        PolyHandle poly = AllocPolyHandle(int32_t(c.points));
        for (uint32_t i = 0; poly && i < c.points; ++i) {
            const uint8_t *pt = c.data + kPolyHead + 8 * i;
            // The handle goes in by address because it may change as points are added. After a
            // failure it is null, which also ends the loop.
            if (!AddPolyPoint(&poly, get32(pt), get32(pt + 4), i == 0 ? 1 : 0)) {
                FreePolyHandle(poly);
                poly = nullptr;
            }
        }
        ok = (n->info.points.poly = poly) != nullptr;
    }
    if (ok && c.dataKind == DATA_TEXT) {
        // Only the text up to its first NUL is taken, even if the block is longer; checkPack has
        // made sure there is one.
        size_t len = strnlen(reinterpret_cast<const char *>(c.data), c.dataLen);
        MEMHDL h = hbw::allocHandleOf(uint64_t(len) + 1, false);
        if (h) std::memcpy(h, c.data, len), static_cast<char *>(h)[len] = '\0';
        ok = (n->info.text.hText = h) != nullptr;
    }
    // The second looks of a text node travel only as a mark: the copy takes the Graph's own.
    if (ok && hbw::anno::isTextKind(n->type)) {
        ok = (n->info.text.area2 = hbw::anno::defaultArea(g)) != nullptr &&
             (n->info.text.line2 = hbw::anno::defaultLine(g)) != nullptr;
    }
    // Even a half-made node is enrolled and inserted, so that FreeAnode can take it out again like
    // a finished one, along with the parts it already has.
    hbw::anno::enroll(n);
    InsertAnode(g, n);
    if (!ok) {
        FreeAnode(g, n);
        return nullptr;
    }
    return n;
}

}  // namespace

extern "C" {

// Two passes over the selection: the first collects the nodes and adds up the size, the second
// fills the block. The caller owns the result and frees it with _FreePtr, as Duplicate does. An
// empty list still gives a pack, with a count of 0.
void *PackSelectedAnodes(Graph *g, SelList *l, int16_t) {
    if (!hbw::live(g) || !hbw::live(l)) return nullptr;
    std::vector<Anode *> nodes;
    uint64_t total = ANPACK_HEAD;
    for (SelectItem *it = l->first; it; it = it->next) {
        Anode *n = packedNode(g, it);
        // One item that stands for no annotation ends the whole pack; nothing is left out
        // silently.
        if (!n) return nullptr;
        int16_t kind;
        total += ANPACK_RECORD + uint64_t(dataSize(*n, kind));
        nodes.push_back(n);
    }
    // The count must fit the 16-bit word of the head and the total a signed 32-bit size. The sum
    // is kept in 64 bits so that it cannot wrap before this test.
    if (nodes.size() > 0xFFFF || total > 0x7FFFFFFF) return nullptr;
    auto *pack = static_cast<uint8_t *>(hbw::allocPtrOf(total, true));
    if (!pack) return nullptr;
    put16(pack, int32_t(nodes.size()));
    size_t at = ANPACK_HEAD + nodes.size() * ANPACK_RECORD;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Anode &n = *nodes[i];
        uint8_t *rec = pack + ANPACK_HEAD + i * ANPACK_RECORD;
        putNode(rec + R_NODE, n);
        // A look the node lacks is not written; its mark in the node image is 0, so unpacking
        // skips the block.
        if (n.pArea) putArea(rec, *n.pArea), put16(rec + R_FXAREA, effectWord(n.pArea->color));
        if (n.pLine) putLine(rec + R_LINE, *n.pLine), put16(rec + R_FXLINE, effectWord(n.pLine->color));
        if (n.pFont) putFont(rec + R_FONT, *n.pFont), put16(rec + R_FXFONT, effectWord(n.pFont->color));
        int16_t kind;
        uint32_t len = dataSize(n, kind);
        put16(rec + R_DATAKIND, kind);
        put32(rec + R_DATALEN, len);
        if (kind == DATA_POINTS) {
            const PolyRecord *pr = n.info.points.poly;
            // Here the used size equals the whole block; checkPack also accepts a block longer
            // than its used size.
            put32(pack + at, int64_t(len));
            putRect(pack + at + 4, {pr->left, pr->top, pr->right, pr->bottom});
            for (uint32_t k = 0; k < (len - kPolyHead) / 8; ++k)
                put32(pack + at + kPolyHead + 8 * k, pr->pts[k].x), put32(pack + at + kPolyHead + 8 * k + 4, pr->pts[k].y);
        } else if (kind == DATA_TEXT) {
            // Copies the characters without a NUL, so the terminator that checkPack looks for
            // rests on the block having been allocated zeroed.
            std::memcpy(pack + at, n.info.text.hText, len - 1);
        }
        at += len;
    }
    return pack;
}

// Checks the whole pack, then makes all nodes, and only then touches the selection, so a refused
// or failed paste leaves the list as it was. Returns 0 or an error code.
int16_t UnpackAnodesFromBytes(DrawEnvironment *e, Graph *g, SelList *l, const void *bytes, uint32_t size,
                              int16_t placement) {
    if (!hbw::live(g) || hbw::foreignList(l)) return HBW_NOOBJECT;
    if (!bytes) return HBW_BADARG;
    std::vector<Checked> records;
    if (int16_t st = checkPack(static_cast<const uint8_t *>(bytes), size, records)) {
        xReportError(g, st, 1, 0, __FILE__, __LINE__);
        return st;
    }
    // A pack with a count of 0 passes checkPack but has nothing to paste, and is refused without a
    // report.
    if (records.empty()) return HBW_BADARG;
    std::vector<Anode *> made;
    for (const Checked &c : records) {
        Anode *n = makeNode(g, c);
        if (!n) {
            // All or nothing: what this paste made so far goes again.
            for (Anode *m : made) FreeAnode(g, m);
            xReportError(g, HBW_NOMEMORY, 1, 0, __FILE__, __LINE__);
            return HBW_NOMEMORY;
        }
        made.push_back(n);
    }
    // Without a list the nodes keep the positions stored in the pack, since the placement below
    // works on the selection.
    if (!l) return 0;
    // The old selection has to go first: the loop at the end moves every item of the list, and
    // should move only the new nodes.
    Select_ClearList(l);
    if (e && !hbw::live(e)) e = nullptr;
    for (Anode *n : made) {
        // Should no item be made, the node stays in the Graph, unselected and unmoved.
        SelectItem *it = SelectAnode_AddItem(g, l, n->number);
        if (it && e) Select_CalcHandlesItem(e, it);
    }
    int32_t dx = 0, dy = 0;
    if (placement == 1 && e) {
        // Shifts the copy off its original, 20 units across and 20 down; the height is negative
        // because y grows upwards.
        dx = dvScaleWidth(e, 20);
        dy = dvScaleHeight(e, -20);
    } else if (placement == 2 && e) {
        // dvRect converts the rectangle in place, so it works on a copy of the environment's own.
        Rect dest = e->destRect, bounds;
        dvRect(e, &dest);
        if (Select_GetListBounds(l, &bounds) == 0) {
            // Centres the selection in the drawing area: with a destination from 0 to 1000 and a
            // selection from 100 to 300, dx is 500 - 200 = 300.
            dx = hbw::midpoint(dest.left, dest.right) - hbw::midpoint(bounds.left, bounds.right);
            dy = hbw::midpoint(dest.top, dest.bottom) - hbw::midpoint(bounds.top, bounds.bottom);
        }
    }
    // The offsets can be non-zero only when there is an environment, so e is set inside this loop.
    if (dx || dy) {
        for (SelectItem *it = l->first; it; it = it->next) {
            Rect r;
            SetBoundsFromSelItem(it, &r);
            // Opposite edges shift by the same amount, which keeps the size. addSat stops at the
            // end of the 32-bit range instead of wrapping.
            r = {hbw::addSat(r.left, dx), hbw::addSat(r.top, dy), hbw::addSat(r.right, dx), hbw::addSat(r.bottom, dy)};
            MoveSelectedItem(e, g, it, &r);
            if (e) Select_CalcHandlesItem(e, it);
        }
    }
    return 0;
}

// Returns 1 when something was pasted and 0 otherwise, the reverse of the status codes of
// UnpackAnodesFromBytes.
int16_t UnpackAndSelectAnodes(DrawEnvironment *e, Graph *g, SelList *l, void *pack, int16_t placement) {
    // A pack is a block of the engine's (PackSelectedAnodes): its size bounds the read, and a host's
    // own memory, whose size nothing tells, is refused like an empty pack.
    MEMSIZE size = hbw::blockBytes(pack);
    if (size < ANPACK_HEAD) return 0;
    uint8_t head[ANPACK_HEAD];
    std::memcpy(head, pack, ANPACK_HEAD);
    if (get16(head) == 0) return 0;
    return UnpackAnodesFromBytes(e, g, l, pack, size, placement) == 0 ? 1 : 0;
}

// Copies by way of a pack, offset by placement 1, and leaves the copies selected in place of the
// originals. Returns 1 on success and 0 otherwise.
int16_t Duplicate(DrawEnvironment *e, Graph *g, SelList *l) {
    void *pack = PackSelectedAnodes(g, l, 0);
    if (!pack) return 0;
    int16_t st = UnpackAndSelectAnodes(e, g, l, pack, 1);
    // The pack can go at once, because makeNode copies looks, points and text out of it.
    _FreePtr(pack, __FILE__, __LINE__);
    return st;
}

}  // extern "C"
