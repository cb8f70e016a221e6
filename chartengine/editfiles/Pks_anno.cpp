// The annotation list, the text-chart texts and the text-chart boxes of a Graph in the typed-stream
// graph file. Each is moved field by field between the Graph and the stored layout of its section
// image, whose places come from the record descriptions, so the same table that drives the stream
// names the fields here.
//
// A file comes from outside: before the Graph takes anything, the links between boxes and texts
// are held against the counts the file gives, and an annotation list whose numbers clash is given
// fresh numbers rather than two nodes that answer to one.
#include "pks_records.h"
#include "pks_tables.h"
#include "data_private.h"
#include "../annotations/anno_private.h"
#include "chartengine/hbwanno.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwdraw.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

using hbw::pksTables;
using hbw::PksTables;

constexpr int16_t kVersion = 7;

using hbw::get;
using hbw::put;

bool compound(int8_t kind) {
    switch (kind) {
    case PKS_MEMHDL: case PKS_POINTER: case PKS_HVARARRAY: case PKS_VARPTR: case PKS_ARRAY: case PKS_HLLTYPEA:
    case PKS_UNION:
        return true;
    default: return false;
    }
}

// The fields of a record as its description lists them: entry index and memory offset of each,
// a union's alternatives each at the union's start.
struct Fields {
    std::vector<int32_t> entry;
    std::vector<uint32_t> offset;
    Fields(int32_t first, int32_t last) {
        const std::vector<PKSEntry> &e = pksTables().e;
        int32_t unionStart = -1;
        for (int32_t i = first; i <= last;) {
            const PKSEntry &x = e[size_t(i)];
            if (x.kind != PKS_UNION) unionStart = -1;
            else if (unionStart < 0) unionStart = i;
            entry.push_back(i);
            offset.push_back(uint32_t(PKSFieldOffset(e.data(), first, last, unionStart >= 0 ? unionStart : i)));
            i += compound(x.kind) ? std::max<int16_t>(x.span, 1) : 1;
        }
    }
    // The members of compound field k.
    Fields members(size_t k) const {
        const PKSEntry &x = pksTables().e[size_t(entry[k])];
        return Fields(entry[k] + 1, entry[k] + x.span - 1);
    }
};

}  // namespace

// Size of the block a compound field's element or pointed record takes in memory.
uint32_t hbw::pksBlockSize(int32_t entry) {
    const PksTables &t = pksTables();
    const PKSEntry &x = t.e[size_t(entry)];
    PKSDescriptor d{entry + 1, entry + x.span - 1, t.e.data(), nullptr};
    return std::max<uint32_t>(x.count > 0 ? uint32_t(x.count) : 0, PKSMemorySize(&d, nullptr));
}

// The record a pointer field of an image points to, made cleared when missing.
uint8_t *hbw::pksPointed(uint8_t *field, int32_t entry) {
    uint8_t *b = get<uint8_t *>(field);
    if (!b) {
        b = static_cast<uint8_t *>(_AllocPtrClear(hbw::pksBlockSize(entry), __FILE__, __LINE__));
        put(field, b);
    }
    return b;
}

namespace {

// Releases what a described range owns at rec.
void release(uint8_t *rec, int32_t first, int32_t last) {
    PKSControl c;
    InitControl(&c, kVersion, 2);
    PKSDescriptor d{first, last, pksTables().e.data(), nullptr};
    PKSFree(rec, &c, &d);
}

// An area, line or font instance into a pointer field of an image, or the field cleared.
template <class T, class Out>
bool instanceOut(const T *inst, uint8_t *field, int32_t entry, Out out) {
    if (!inst) {
        release(field, entry, entry + pksTables().e[size_t(entry)].span - 1);
        return true;
    }
    uint8_t *rec = hbw::pksPointed(field, entry);
    if (!rec) return false;
    out(*inst, rec);
    return true;
}

// A new instance from the record a pointer field of an image holds; null for none (or no memory).
template <class T>
T *instanceFrom(const uint8_t *field, T *(*alloc)(), void (*in)(const uint8_t *, T &)) {
    const uint8_t *rec = get<uint8_t *>(field);
    T *inst = rec ? alloc() : nullptr;
    if (inst) in(rec, *inst);
    return inst;
}
AreaInst *areaFrom(const uint8_t *field) { return instanceFrom(field, AllocAreaInst, hbw::pksAreaIn); }
LineInst *lineFrom(const uint8_t *field) { return instanceFrom(field, AllocLineInst, hbw::pksLineIn); }

// ---- the annotation node ----

// Places of the node's fields in its stored layout, in the order of the description.
enum { N_CHECK, N_TYPE, N_NEXT, N_PREV, N_SPARE, N_BOUNDS, N_AREA, N_LINE, N_FONT, N_WORDS, N_RECT2, N_UNION };
enum { ALT_LINE, ALT_POINTS, ALT_SHAPE, ALT_WORD8, ALT_TEXT, ALT_ARROW, ALT_WORD4, ALT_COUNT };

struct NodeLayout {
    Fields f;
    std::vector<Fields> alt;
    uint32_t bytes;
    NodeLayout()
        : f(pksTables().anno + 1, pksTables().anno + pksTables().e[size_t(pksTables().anno)].span - 1),
          bytes(hbw::pksBlockSize(pksTables().anno)) {
        for (int k = 0; k < ALT_COUNT; ++k) alt.push_back(f.members(N_UNION + size_t(k)));
    }
    uint8_t *at(uint8_t *node, int field) const { return node + f.offset[size_t(field)]; }
    uint8_t *inUnion(uint8_t *node, int a, int member) const {
        return node + f.offset[N_UNION] + alt[size_t(a)].offset[size_t(member)];
    }
    int32_t ptrEntry(int field) const { return f.entry[size_t(field)]; }
    int32_t altPtrEntry(int a, int member) const { return alt[size_t(a)].entry[size_t(member)]; }
};

const NodeLayout &nodeLayout() {
    static const NodeLayout l;
    return l;
}

static_assert(sizeof(AnodeShape) == 52, "a shape record is stored whole");

int16_t nodeOut(const Anode &n, uint8_t *node) {
    const NodeLayout &L = nodeLayout();
    put<int16_t>(L.at(node, N_TYPE), n.type);
    put<int16_t>(L.at(node, N_SPARE), n.spare);
    put<Rect>(L.at(node, N_BOUNDS), n.bounds);
    bool ok = instanceOut(n.pArea, L.at(node, N_AREA), L.ptrEntry(N_AREA), hbw::pksAreaOut) &&
              instanceOut(n.pLine, L.at(node, N_LINE), L.ptrEntry(N_LINE), hbw::pksLineOut) &&
              instanceOut(n.pFont, L.at(node, N_FONT), L.ptrEntry(N_FONT), hbw::pksFontOut);
    const int16_t words[2] = {n.radius, n.number};
    std::memcpy(L.at(node, N_WORDS), words, sizeof words);
    std::memcpy(L.at(node, N_RECT2), n.rect2, sizeof n.rect2);
    switch (PKSSelectNodeType(n.type)) {
    case ALT_LINE:
        std::memcpy(L.inUnion(node, ALT_LINE, 0), &n.info.line.x1, 4 * sizeof(int32_t));
        std::memcpy(L.inUnion(node, ALT_LINE, 1), &n.info.line.widening, 4 * sizeof(int16_t));
        break;
    case ALT_POINTS: {
        put<int16_t>(L.inUnion(node, ALT_POINTS, 0), n.info.points.closed);
        PolyHandle p = n.info.points.poly;
        // The image owns a copy of its own, released with the image.
        if (p && !ClonePolyHandle(&p)) return HBW_NOMEMORY;
        put<PolyHandle>(L.inUnion(node, ALT_POINTS, 1), p);
        break;
    }
    case ALT_SHAPE:
        put<Rect>(L.inUnion(node, ALT_SHAPE, 0), n.info.shape.bounds);
        std::memcpy(L.inUnion(node, ALT_SHAPE, 1), &n.info.shape.start, 2 * sizeof(Point));
        std::memcpy(L.inUnion(node, ALT_SHAPE, 2), n.info.shape.carried, 16);
        std::memcpy(L.inUnion(node, ALT_SHAPE, 3), n.info.shape.carried + 16, 4);
        break;
    case ALT_WORD8: case ALT_WORD4:
        // Kinds the engine never makes keep their one word where the union starts.
        std::memcpy(L.inUnion(node, PKSSelectNodeType(n.type), 0), &n.info, sizeof(int16_t));
        break;
    case ALT_TEXT: {
        const auto &t = n.info.text;
        if (t.hText) {
            // The stored text is the string alone, so that its length stays from save to save.
            bool failed = false;
            MEMHDL h = hbw::anno::copyText(t.hText, failed);
            if (failed) return HBW_NOMEMORY;
            put<MEMHDL>(L.inUnion(node, ALT_TEXT, 0), h);
        }
        std::memcpy(L.inUnion(node, ALT_TEXT, 1), &t.marginLeft, 7 * sizeof(int16_t));
        ok = ok && instanceOut(t.area2, L.inUnion(node, ALT_TEXT, 2), L.altPtrEntry(ALT_TEXT, 2), hbw::pksAreaOut) &&
             instanceOut(t.line2, L.inUnion(node, ALT_TEXT, 3), L.altPtrEntry(ALT_TEXT, 3), hbw::pksLineOut);
        std::memcpy(L.inUnion(node, ALT_TEXT, 4), &t.spare, 5 * sizeof(int16_t));
        break;
    }
    case ALT_ARROW:
        std::memcpy(L.inUnion(node, ALT_ARROW, 0), &n.info.arrow.x1, 4 * sizeof(int32_t));
        put<double>(L.inUnion(node, ALT_ARROW, 1), n.info.arrow.headLength);
        std::memcpy(L.inUnion(node, ALT_ARROW, 2), &n.info.arrow.headHalfWidth, 5 * sizeof(int16_t));
        break;
    default: break;
    }
    return ok ? 0 : int16_t(HBW_NOMEMORY);
}

// A node of the Graph's from a stored node; what the node takes over (its text, its polygon) is
// cleared in the image. Null when memory runs out.
Anode *nodeIn(Graph *g, uint8_t *node) {
    const NodeLayout &L = nodeLayout();
    auto *n = static_cast<Anode *>(_AllocPtrClear(sizeof(Anode), __FILE__, __LINE__));
    if (!n) return nullptr;
    n->type = get<int16_t>(L.at(node, N_TYPE));
    n->spare = get<int16_t>(L.at(node, N_SPARE));
    n->bounds = get<Rect>(L.at(node, N_BOUNDS));
    n->radius = get<int16_t>(L.at(node, N_WORDS));
    n->number = get<int16_t>(L.at(node, N_WORDS) + sizeof(int16_t));
    std::memcpy(n->rect2, L.at(node, N_RECT2), sizeof n->rect2);
    n->pArea = areaFrom(L.at(node, N_AREA));
    n->pLine = lineFrom(L.at(node, N_LINE));
    bool ok = (!get<uint8_t *>(L.at(node, N_AREA)) || n->pArea) && (!get<uint8_t *>(L.at(node, N_LINE)) || n->pLine);
    if (const uint8_t *rec = get<uint8_t *>(L.at(node, N_FONT))) {
        n->pFont = AllocFontInst();
        if (n->pFont) hbw::pksFontIn(g, rec, *n->pFont);
        ok = ok && n->pFont;
    }
    int a = PKSSelectNodeType(n->type);
    switch (a) {
    case ALT_LINE:
        std::memcpy(&n->info.line.x1, L.inUnion(node, ALT_LINE, 0), 4 * sizeof(int32_t));
        std::memcpy(&n->info.line.widening, L.inUnion(node, ALT_LINE, 1), 4 * sizeof(int16_t));
        break;
    case ALT_POINTS:
        n->info.points.closed = get<int16_t>(L.inUnion(node, ALT_POINTS, 0));
        n->info.points.poly = get<PolyHandle>(L.inUnion(node, ALT_POINTS, 1));
        put<PolyHandle>(L.inUnion(node, ALT_POINTS, 1), nullptr);
        break;
    case ALT_SHAPE:
        n->info.shape.bounds = get<Rect>(L.inUnion(node, ALT_SHAPE, 0));
        std::memcpy(&n->info.shape.start, L.inUnion(node, ALT_SHAPE, 1), 2 * sizeof(Point));
        std::memcpy(n->info.shape.carried, L.inUnion(node, ALT_SHAPE, 2), 16);
        std::memcpy(n->info.shape.carried + 16, L.inUnion(node, ALT_SHAPE, 3), 4);
        break;
    case ALT_WORD8: case ALT_WORD4: std::memcpy(&n->info, L.inUnion(node, a, 0), sizeof(int16_t)); break;
    case ALT_TEXT: {
        auto &t = n->info.text;
        // A text read from a file sits in a cleared block one byte longer than its length: it ends
        // within its block whatever the file held.
        t.hText = get<MEMHDL>(L.inUnion(node, ALT_TEXT, 0));
        put<MEMHDL>(L.inUnion(node, ALT_TEXT, 0), nullptr);
        std::memcpy(&t.marginLeft, L.inUnion(node, ALT_TEXT, 1), 7 * sizeof(int16_t));
        t.area2 = areaFrom(L.inUnion(node, ALT_TEXT, 2));
        t.line2 = lineFrom(L.inUnion(node, ALT_TEXT, 3));
        ok = ok && (!get<uint8_t *>(L.inUnion(node, ALT_TEXT, 2)) || t.area2) &&
             (!get<uint8_t *>(L.inUnion(node, ALT_TEXT, 3)) || t.line2);
        std::memcpy(&t.spare, L.inUnion(node, ALT_TEXT, 4), 5 * sizeof(int16_t));
        break;
    }
    case ALT_ARROW:
        std::memcpy(&n->info.arrow.x1, L.inUnion(node, ALT_ARROW, 0), 4 * sizeof(int32_t));
        n->info.arrow.headLength = get<double>(L.inUnion(node, ALT_ARROW, 1));
        std::memcpy(&n->info.arrow.headHalfWidth, L.inUnion(node, ALT_ARROW, 2), 5 * sizeof(int16_t));
        break;
    default: break;
    }
    hbw::anno::enroll(n);
    if (!ok) {
        hbw::anno::dispose(n);
        return nullptr;
    }
    return n;
}

// The image's list: {head, tail}, each node's next link in its first link field.
uint8_t *&headOf(uint8_t *img) { return *reinterpret_cast<uint8_t **>(img); }
uint8_t *nextOf(uint8_t *node) { return get<uint8_t *>(nodeLayout().at(node, N_NEXT)); }

// ---- the text-chart texts ----

struct TextsLayout {
    Fields f;        // CHECK, count, cached pointer, array, CHECK
    Fields rec;      // text, four words, cached pointer, pairs
    uint32_t stride;
    TextsLayout()
        : f(pksTables().first[hbw::SEC_TEXTS], pksTables().last[hbw::SEC_TEXTS]), rec(f.members(3)),
          stride(hbw::pksBlockSize(pksTables().textsArray)) {}
    uint8_t *arrayField(uint8_t *img) const { return img + f.offset[3]; }
    int32_t count(uint8_t *img) const {
        const uint8_t *b = get<uint8_t *>(arrayField(img));
        return b ? std::max(0, get<int32_t>(b)) : 0;
    }
    uint8_t *at(uint8_t *img, int32_t i) const { return get<uint8_t *>(arrayField(img)) + 4 + size_t(i) * stride; }
    uint8_t *word(uint8_t *r, int k) const { return r + rec.offset[1] + 2 * size_t(k); }
};

const TextsLayout &textsLayout() {
    static const TextsLayout l;
    return l;
}

// ---- the text-chart boxes (look item L109) ----

// Places of a box's fields in a stored element: the named places the engine's box record keeps;
// the element's other fields (its font, second rectangle, words and double) stay in the image.
enum { B_BOUNDS = 0, B_AREA = 2, B_LINE = 3, B_KIND = 4, B_WORDS6 = 6, B_AREA2 = 10, B_LINE2 = 11 };

struct BoxesLayout {
    Fields el;
    uint32_t stride;
    BoxesLayout()
        : el(pksTables().L[109] + 1, pksTables().L[109] + pksTables().e[size_t(pksTables().L[109])].span - 1),
          stride(hbw::pksBlockSize(pksTables().L[109])) {}
    uint8_t *arrayField(uint8_t *lookImg) const {
        return lookImg + pksTables().offsetInSection(hbw::SEC_LOOK, pksTables().L[109]);
    }
    int32_t count(uint8_t *lookImg) const {
        const uint8_t *b = get<uint8_t *>(arrayField(lookImg));
        return b ? std::max(0, get<int32_t>(b)) : 0;
    }
    uint8_t *at(uint8_t *lookImg, int32_t i) const { return get<uint8_t *>(arrayField(lookImg)) + 4 + size_t(i) * stride; }
    uint8_t *field(uint8_t *rec, int k) const { return rec + el.offset[size_t(k)]; }
};

const BoxesLayout &boxesLayout() {
    static const BoxesLayout l;
    return l;
}

MEMHDL &boxTable(Graph *g) { return g->look.handles[hbw::H_TCBOXES]; }

void freeBox(TCBox &b) {
    FreeAreaInst(b.area);
    FreeLineInst(b.line);
    FreeAreaInst(b.area2);
    FreeLineInst(b.line2);
    if (b.area3) FreeAreaInst(b.area3);
    if (b.handle) _FreeHandle(b.handle, __FILE__, __LINE__);
    if (b.block1) _FreePtr(b.block1, __FILE__, __LINE__);
    if (b.block2) _FreePtr(b.block2, __FILE__, __LINE__);
    b = TCBox{};
}

}  // namespace

// A fresh variable array of n cleared elements of an image in place of the old one.
bool hbw::pksResetArray(uint8_t *field, int32_t entry, uint32_t stride, int32_t n) {
    release(field, entry, entry + pksTables().e[size_t(entry)].span - 1);
    auto *b = static_cast<uint8_t *>(n < 0 ? nullptr : hbw::allocHandleOf(4 + uint64_t(n) * stride, true));
    put<uint8_t *>(field, b);
    if (b) put<int32_t>(b, n);
    return b != nullptr;
}


namespace hbw {

// ---- annotations ----

int16_t annotationsOut(Graph *g, uint8_t *img) {
    const NodeLayout &L = nodeLayout();
    const int32_t list = pksTables().anno;
    // The image is made again from the Graph's list each time.
    release(img, list, list + pksTables().e[size_t(list)].span - 1);
    std::unordered_set<const Anode *> seen;
    uint8_t *prev = nullptr;
    for (auto *n = static_cast<Anode *>(g->annotationHead); n; n = n->front) {
        if (!seen.insert(n).second) return PKS_LISTLOOP;
        auto *node = static_cast<uint8_t *>(_AllocHandleClear(L.bytes, __FILE__, __LINE__));
        if (!node) return HBW_NOMEMORY;
        if (prev) put(L.at(prev, N_NEXT), node);
        else headOf(img) = node;
        put(L.at(node, N_PREV), prev);
        put(img + sizeof(void *), node);  // tail
        prev = node;
        if (int16_t st = nodeOut(*n, node)) return st;
    }
    return 0;
}

int16_t checkAnnotationImage(uint8_t *img) {
    // The engine's read made the list from the stream node by node: it ends, and its links agree.
    uint8_t *prev = nullptr;
    for (uint8_t *node = headOf(img); node; prev = node, node = nextOf(node))
        if (get<uint8_t *>(nodeLayout().at(node, N_PREV)) != prev) return PKS_LISTLOOP;
    return 0;
}

int16_t annotationsIn(Graph *g, uint8_t *img) {
    std::vector<Anode *> nodes;
    bool failed = false;
    for (uint8_t *node = headOf(img); node && !failed; node = nextOf(node)) {
        Anode *n = nodeIn(g, node);
        if (n) nodes.push_back(n);
        else failed = true;
    }
    // The new list is whole before the old one goes; numbers outside 1 .. 32766 or already taken
    // get the smallest free ones.
    if (failed) {
        for (Anode *n : nodes) hbw::anno::dispose(n);
        return HBW_NOMEMORY;
    }
    FreeAllAnodes(g);
    std::bitset<32767> used;
    std::vector<Anode *> renumber;
    for (Anode *n : nodes) {
        if (n->number >= 1 && n->number <= 32766 && !used.test(size_t(n->number))) used.set(size_t(n->number));
        else renumber.push_back(n);
    }
    int16_t next = 1;
    for (Anode *n : renumber) {
        while (next <= 32766 && used.test(size_t(next))) ++next;
        n->number = next <= 32766 ? next : 0;
        if (next <= 32766) used.set(size_t(next));
    }
    for (Anode *n : nodes) InsertAnode(g, n);
    return 0;
}

// ---- texts ----

int16_t textsOut(Graph *g, uint8_t *img) {
    const TextsLayout &T = textsLayout();
    int32_t n = hbw::vaCount(g->tcTexts);
    put<int16_t>(img + T.f.offset[1], int16_t(n));
    if (!hbw::pksResetArray(T.arrayField(img), pksTables().textsArray, T.stride, n)) return HBW_NOMEMORY;
    for (int32_t i = 0; i < n; ++i) {
        const TCText &t = *hbw::vaAt<TCText>(g->tcTexts, i);
        uint8_t *r = T.at(img, i);
        if (t.hText) {
            bool failed = false;
            MEMHDL h = hbw::anno::copyText(t.hText, failed);
            if (failed) return HBW_NOMEMORY;
            put<MEMHDL>(r + T.rec.offset[0], h);
        }
        const int16_t words[4] = {t.owner, t.words[0], t.words[1], t.words[2]};
        std::memcpy(T.word(r, 0), words, sizeof words);
        // The value pairs: a 32-bit count and the pairs, as the stored array keeps them.
        int32_t pairs = hbw::vaCount(t.hSecond);
        auto *b = static_cast<uint8_t *>(hbw::allocHandleOf(4 + 4 * uint64_t(std::max(pairs, 0)), true));
        if (!b) return HBW_NOMEMORY;
        put<int32_t>(b, pairs);
        if (pairs) std::memcpy(b + 4, hbw::vaEntries<uint8_t>(t.hSecond), 4 * size_t(pairs));
        put<uint8_t *>(r + T.rec.offset[3], b);
    }
    return 0;
}

int16_t textsIn(Graph *g, uint8_t *img) {
    const TextsLayout &T = textsLayout();
    int32_t n = std::min(T.count(img), 32767);
    // Made whole first; the old texts go only when the new ones are all there.
    std::vector<TCText> fresh(static_cast<size_t>(n));
    bool failed = false;
    for (int32_t i = 0; i < n && !failed; ++i) {
        uint8_t *r = T.at(img, i);
        TCText &t = fresh[size_t(i)];
        int16_t words[4];
        std::memcpy(words, T.word(r, 0), sizeof words);
        t.owner = words[0];
        std::memcpy(t.words, words + 1, sizeof t.words);
        const uint8_t *pairs = get<uint8_t *>(r + T.rec.offset[3]);
        int32_t m = pairs ? std::max(0, get<int32_t>(pairs)) : 0;
        if (hbw::vaResize(&t.hSecond, 4, m)) {
            failed = true;
            break;
        }
        if (m) std::memcpy(hbw::vaEntries<uint8_t>(t.hSecond), pairs + 4, 4 * size_t(m));
        t.hText = get<MEMHDL>(r + T.rec.offset[0]);
        put<MEMHDL>(r + T.rec.offset[0], nullptr);
    }
    MEMHDL table = nullptr;
    if (!failed && hbw::vaResize(&table, sizeof(TCText), n)) failed = true;
    if (failed) {
        for (TCText &t : fresh) {
            if (t.hText) _FreeHandle(t.hText, __FILE__, __LINE__);
            if (t.hSecond) _FreeHandle(t.hSecond, __FILE__, __LINE__);
        }
        if (table) _FreeHandle(table, __FILE__, __LINE__);
        return HBW_NOMEMORY;
    }
    for (int32_t i = 0; i < hbw::vaCount(g->tcTexts); ++i) {
        TCText &t = *hbw::vaAt<TCText>(g->tcTexts, i);
        if (t.hText) _FreeHandle(t.hText, __FILE__, __LINE__);
        if (t.hSecond) _FreeHandle(t.hSecond, __FILE__, __LINE__);
    }
    if (g->tcTexts) _FreeHandle(g->tcTexts, __FILE__, __LINE__);
    if (n) std::memcpy(hbw::vaEntries<TCText>(table), fresh.data(), sizeof(TCText) * size_t(n));
    g->tcTexts = table;
    g->tcTextCount = int16_t(n);
    return 0;
}

// ---- boxes ----

int16_t tcBoxesOut(Graph *g, uint8_t *lookImg) {
    const BoxesLayout &B = boxesLayout();
    int32_t n = hbw::vaCount(boxTable(g));
    // A table of the same length keeps the fields the engine does not name; any other is made anew.
    if (B.count(lookImg) != n || !get<uint8_t *>(B.arrayField(lookImg)))
        if (!hbw::pksResetArray(B.arrayField(lookImg), pksTables().L[109], B.stride, n)) return HBW_NOMEMORY;
    for (int32_t i = 0; i < n; ++i) {
        const TCBox &b = *hbw::vaAt<TCBox>(boxTable(g), i);
        uint8_t *r = B.at(lookImg, i);
        put<Rect>(B.field(r, B_BOUNDS), b.bounds);
        const int16_t kind[2] = {b.kind, b.textIndex};
        std::memcpy(B.field(r, B_KIND), kind, sizeof kind);
        const int16_t own[2] = {b.selfIndex, b.spare};
        std::memcpy(B.field(r, B_WORDS6), own, sizeof own);
        auto entry = [&](int k) { return B.el.entry[size_t(k)]; };
        if (!instanceOut(b.area, B.field(r, B_AREA), entry(B_AREA), pksAreaOut) ||
            !instanceOut(b.line, B.field(r, B_LINE), entry(B_LINE), pksLineOut) ||
            !instanceOut(b.area2, B.field(r, B_AREA2), entry(B_AREA2), pksAreaOut) ||
            !instanceOut(b.line2, B.field(r, B_LINE2), entry(B_LINE2), pksLineOut))
            return HBW_NOMEMORY;
    }
    return 0;
}

int16_t tcBoxesIn(Graph *g, uint8_t *lookImg) {
    const BoxesLayout &B = boxesLayout();
    if (!get<uint8_t *>(B.arrayField(lookImg))) return 0;
    int32_t n = std::min(B.count(lookImg), 32767);
    MEMHDL table = nullptr;
    if (hbw::vaResize(&table, sizeof(TCBox), n)) return HBW_NOMEMORY;
    bool failed = false;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t *r = B.at(lookImg, i);
        TCBox &b = *hbw::vaAt<TCBox>(table, i);
        b.bounds = get<Rect>(B.field(r, B_BOUNDS));
        b.kind = get<int16_t>(B.field(r, B_KIND));
        b.textIndex = get<int16_t>(B.field(r, B_KIND) + 2);
        b.selfIndex = get<int16_t>(B.field(r, B_WORDS6));
        b.spare = get<int16_t>(B.field(r, B_WORDS6) + 2);
        // A text box's own index is where it stands, whatever the file said.
        if (IsTCTextBox(&b)) b.selfIndex = int16_t(i);
        b.area = areaFrom(B.field(r, B_AREA));
        b.line = lineFrom(B.field(r, B_LINE));
        b.area2 = areaFrom(B.field(r, B_AREA2));
        b.line2 = lineFrom(B.field(r, B_LINE2));
        failed = failed || (get<uint8_t *>(B.field(r, B_AREA)) && !b.area) ||
                 (get<uint8_t *>(B.field(r, B_LINE)) && !b.line) || (get<uint8_t *>(B.field(r, B_AREA2)) && !b.area2) ||
                 (get<uint8_t *>(B.field(r, B_LINE2)) && !b.line2);
    }
    if (failed) {
        for (int32_t i = 0; i < n; ++i) freeBox(*hbw::vaAt<TCBox>(table, i));
        _FreeHandle(table, __FILE__, __LINE__);
        return HBW_NOMEMORY;
    }
    for (int32_t i = 0; i < hbw::vaCount(boxTable(g)); ++i) freeBox(*hbw::vaAt<TCBox>(boxTable(g), i));
    if (boxTable(g)) _FreeHandle(boxTable(g), __FILE__, __LINE__);
    boxTable(g) = table;
    g->tcBoxCount = int16_t(n);
    return 0;
}

// The tables of a file: each holds at most what a 16-bit count names, and the text count the
// section states is its array's.
int16_t checkTextChartImages(uint8_t *lookImg, uint8_t *textsImg) {
    const BoxesLayout &B = boxesLayout();
    const TextsLayout &T = textsLayout();
    if (lookImg && (B.count(lookImg) > 32767 || checkTextChartLooks(lookImg))) return PKS_BADLINK;
    if (textsImg && (T.count(textsImg) > 32767 || get<int16_t>(textsImg + T.f.offset[1]) != T.count(textsImg)))
        return PKS_BADLINK;
    return 0;
}

// A box of kinds 0 to 12 names a text of the Graph or none (-1), a text names a box as its owner or
// none: a link beyond the tables, from a file or from a table the read did not replace, becomes none.
void mendTextChartLinks(Graph *g) {
    int32_t boxes = hbw::vaCount(boxTable(g)), texts = hbw::vaCount(g->tcTexts);
    for (int32_t i = 0; i < boxes; ++i) {
        TCBox &b = *hbw::vaAt<TCBox>(boxTable(g), i);
        if (b.kind >= 0 && b.kind <= 12 && (b.textIndex < -1 || b.textIndex >= texts)) b.textIndex = -1;
    }
    for (int32_t i = 0; i < texts; ++i) {
        TCText &t = *hbw::vaAt<TCText>(g->tcTexts, i);
        if (t.owner < -1 || t.owner >= boxes) t.owner = -1;
    }
}


}  // namespace hbw
