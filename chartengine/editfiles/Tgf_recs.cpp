// The records of the TIFFGRAPH file: which field of the Graph each tag carries, with which widths.
// Every record body is written once, as a list of field moves that runs one way when saving and
// the other when loading, so the two can never disagree. Fields are named by the items of the
// stored layout (the look, data look, attribute words and their areas, lines, fonts, axes and
// tables); the annotation list, the defaults for new annotations, the preview and the cells are
// the engine's own.
//
// A record read from a file names its target by object id and index: both are checked before
// anything is touched, a list grows by at most the one element the index names next, and every
// read stays within the record's own length.
#include "tgf_private.h"
#include "../annotations/anno_private.h"
#include "../core/data_private.h"
#include "../core/vdm_chunk.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwsfx.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using hbw::pksTables;
using hbw::PksTables;
using namespace hbw::tgf;

// Copies through memcpy, so p may sit at any byte offset and the buffer is not read through a T
// pointer. The caller must have sizeof(T) bytes at p; nothing here checks that.
template <typename T> T get(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// The width written is that of the deduced T, not of the field. Where a literal or a count of
// another type is stored the call names it: put<int16_t>(p, 0) writes two bytes, while put(p, 0)
// would write four and run over the next word.
template <typename T> void put(uint8_t *p, T v) { std::memcpy(p, &v, sizeof v); }

// One direction of the field moves: into a payload being written, or out of one being read.
struct Fx {
    // Exactly one of the two is set: the writer builds Fx{&o, nullptr}, the reader Fx{nullptr,
    // &in}. The moves below test o alone, so an Fx with neither set would dereference a null i.
    Out *o = nullptr;
    In *i = nullptr;
    bool reading() const { return i != nullptr; }
    // For h, l and d the count n is in elements of 2, 4 and 8 bytes; for c it is in bytes. The
    // result of the reading call is dropped, so a body about to use what it read as a count or
    // index tests in.ok first.
    void h(void *p, size_t n = 1) { o ? o->i16(p, n) : (void)i->i16(p, n); }
    void l(void *p, size_t n = 1) { o ? o->i32(p, n) : (void)i->i32(p, n); }
    void d(void *p, size_t n = 1) { o ? o->f64(p, n) : (void)i->f64(p, n); }
    void c(void *p, size_t n) { o ? o->raw(p, n) : (void)i->raw(p, n); }
    // A 16-bit value kept in a wider field.
    void h32(int32_t &v) {
        // Saving saturates instead of wrapping: 40000 goes out as 32767, where a plain cast would
        // give -25536. v itself is changed only when reading, so a save leaves the wider value as
        // it was.
        int16_t x = int16_t(std::clamp<int32_t>(v, -32768, 32767));
        h(&x);
        if (reading()) v = x;
    }
};

enum Kind { K_AREA = 0, K_LINE = 1, K_FONT = 2 };

// An area, line or font: a block of the stored layout in an image, or an engine instance.
struct Inst {
    // Either rec is set, and fields are found by their offsets in the stored layout, or one of a,
    // l and f is, and fields are members of the engine's struct. kind must agree with whichever is
    // set, since the offsets and word counts below are chosen by it.
    int kind = -1;
    uint8_t *rec = nullptr;
    AreaInst *a = nullptr;
    LineInst *l = nullptr;
    FontInst *f = nullptr;
    explicit operator bool() const { return rec || a || l || f; }

    // Null for a block of an image, which keeps its colour words at offsets instead. The methods
    // below test rec before using the result.
    ColorInst *color() { return a ? &a->color : l ? &l->color : f ? &f->color : nullptr; }
    // Five colour words come first for each kind, then eleven more for a font or four for an area
    // or line: 5 + 11 = 16 and 5 + 4 = 9.
    int words() const { return kind == K_FONT ? 16 : 9; }
    int16_t *word(int j) {
        const PksTables &t = pksTables();
        // wordRun hands the result straight to a move without testing for null, so the runs its
        // callers ask for must lie within words().
        if (j < 0 || j >= words()) return nullptr;
        if (rec) {
            int32_t s = kind == K_AREA ? t.area : kind == K_LINE ? t.line : t.font;
            int32_t first = kind == K_AREA ? t.areaFirst : kind == K_LINE ? t.lineFirst : t.fontFirst;
            // In the image the words lie in one unbroken run from the field first + 3, so a single
            // index reaches across the colour words and the kind's own. The same j must name the
            // same value in the member lists below, since both forms share one record body.
            return reinterpret_cast<int16_t *>(rec + t.offsetIn(s, first + 3)) + j;
        }
        ColorInst *c = color();
        int16_t *head[5] = {&c->paletteIndex, &c->colorIndex, &c->red, &c->green, &c->blue};
        if (j < 5) return head[j];
        if (a) {
            int16_t *w[4] = {&a->pattern, &a->backRed, &a->backGreen, &a->backBlue};
            return w[j - 5];
        }
        if (l) {
            int16_t *w[4] = {&l->width, &l->style, &l->spare1, &l->spare2};
            return w[j - 5];
        }
        // Indexes here are shifted by the five colour words: j = 5 gives w[0], faceIndex, and j =
        // 15 gives w[10], rotation. The order of the list is the order in the file.
        int16_t *w[11] = {&f->faceIndex, &f->sizeMode, &f->size, &f->spare0, &f->justify, &f->vJustify,
                          &f->field20, &f->auxStyle, &f->style, &f->fontChanged, &f->rotation};
        return w[j - 5];
    }
    int16_t *ext(int j) {
        const PksTables &t = pksTables();
        // Lines carry no such five words, so they get null; writeInst leaves out record 9002 for a
        // line and readInstRecord refuses one.
        if (kind == K_LINE || j < 0 || j > 4) return nullptr;
        if (rec) {
            int32_t s = kind == K_AREA ? t.area : t.font;
            int32_t e = kind == K_AREA ? t.areaFirst + 4 : t.fontFirst + 5;
            return reinterpret_cast<int16_t *>(rec + t.offsetIn(s, e)) + j;
        }
        if (a) {
            int16_t *w[5] = {&a->shadowDx, &a->shadowDy, &a->shadowRed, &a->shadowGreen, &a->shadowBlue};
            return w[j];
        }
        int16_t *w[5] = {&f->shadowDx, &f->shadowDy, &f->shadowRed, &f->shadowGreen, &f->shadowBlue};
        return w[j];
    }
    // Valid for an image block only, as it adds to rec without a test. The field holds a handle,
    // which get and put copy as a pointer.
    uint8_t *sfxField() {
        const PksTables &t = pksTables();
        int32_t s = kind == K_AREA ? t.area : kind == K_LINE ? t.line : t.font;
        int32_t first = kind == K_AREA ? t.areaFirst : kind == K_LINE ? t.lineFirst : t.fontFirst;
        return rec + t.offsetIn(s, first + 1);
    }
    SFXHandle *sfx() {
        if (rec) return get<SFXHandle *>(sfxField());
        return static_cast<SFXHandle *>(color()->hSFX);
    }
    // The effect record, made when missing; null when memory runs out.
    SFXHandle *makeSfx() {
        if (SFXHandle *s = sfx()) return s;
        if (rec) {
            // The block is later used through SFXHandle, while its size in the stored layout comes
            // from the table. Taking the larger of the two keeps both views within the allocation.
            uint32_t n = std::max<uint32_t>(pksTables().structSize(pksTables().sfx), sizeof(SFXHandle));
            auto *h = static_cast<SFXHandle *>(_AllocHandleClear(n, __FILE__, __LINE__));
            if (h) put(sfxField(), h);
            return h;
        }
        auto *h = NewSFXHandle(nullptr);
        if (h) {
            color()->hSFX = h;
            color()->sfxOwned = 1;
        }
        return h;
    }
    int16_t flag() {
        // An image block starts with a flag word of its own. An engine instance has none here, so
        // the flag is worked out from whether an effect handle is present.
        if (rec) return get<int16_t>(rec);
        return color()->hSFX ? 1 : 0;
    }
    void setFlag(int16_t v) {
        // For an engine instance the value is dropped: its flag follows from hSFX, which makeSfx
        // fills when the effect records arrive.
        if (rec) put(rec, v);
    }
};

// ---- places in the images ----

const PksTables &T() { return pksTables(); }
// Turns an item number into an address: the table L gives the layout entry, and its offset is
// added to the start of the section. The item is not range-checked, so callers pass constants or
// values they have already bounded.
uint8_t *lookItem(Images &im, int item) { return im.sec[hbw::SEC_LOOK] + T().offsetInSection(hbw::SEC_LOOK, T().L[item]); }
uint8_t *dlookItem(Images &im, int item) {
    return im.sec[hbw::SEC_DLOOK] + T().offsetInSection(hbw::SEC_DLOOK, T().D[item]);
}
// The six axes are items 32 to 37 of the look, so k runs from 0 to 5; a then picks an entry within
// the axis structure.
uint8_t *axisItem(Images &im, int k, int a) { return lookItem(im, 32 + k) + T().offsetIn(T().axis, T().A[a]); }
int16_t *words(uint8_t *p, int first = 0) { return reinterpret_cast<int16_t *>(p) + first; }

uint32_t varStride(int32_t entry) {
    // The members of an element are the entries from entry + 1 to entry + span - 1. The size
    // computed from them is raised to the entry's own count when that is larger, so the step
    // between elements follows the wider of the two.
    const PKSEntry &x = T().e[size_t(entry)];
    PKSDescriptor d{entry + 1, entry + x.span - 1, T().e.data(), nullptr};
    return std::max<uint32_t>(x.count > 0 ? uint32_t(x.count) : 0, PKSMemorySize(&d, nullptr));
}
int32_t offsetInElement(int32_t entry, int32_t member) {
    const PKSEntry &x = T().e[size_t(entry)];
    return PKSFieldOffset(T().e.data(), entry + 1, entry + x.span - 1, member);
}

int32_t varCount(uint8_t *field, uint32_t stride) {
    auto *block = get<uint8_t *>(field);
    if (!block || !stride) return 0;
    // The block starts with a 32-bit count, then the elements. The count is held to what the
    // handle has room for: with 44 bytes and a stride of 10 the room is (44 - 4) / 10 = 4, so a
    // stated count of 9 is taken as 4.
    int32_t n = get<int32_t>(block);
    int64_t room = (int64_t(SizeOfHandle(block)) - 4) / stride;
    return n < 0 ? 0 : int32_t(std::min<int64_t>(n, room));
}

// Element index of the variable array in field (entry: its description). Reading may add the
// element that comes next; an index further on is refused (5), a failed allocation gives 8.
uint8_t *varElement(uint8_t *field, int32_t entry, int32_t index, bool grow, int16_t &err) {
    uint32_t stride = varStride(entry);
    int32_t n = varCount(field, stride);
    // An index equal to n names the element after the last, which exists only once it has been
    // added; without grow it is refused just like one further on.
    if (index < 0 || index > n || (index == n && !grow)) {
        err = HBW_SHORTIO;
        return nullptr;
    }
    auto *block = get<uint8_t *>(field);
    if (index == n) {
        // Room grows by halves, so a long list read element by element is not copied each time.
        int64_t room = block ? (int64_t(SizeOfHandle(block)) - 4) / stride : 0;
        if (index >= room) {
            // An empty list gets room for max(1, 0 + 0 + 4) = 4 elements. When index 4 arrives the
            // room becomes max(5, 4 + 2 + 4) = 10. The 4 added to the product is the count in
            // front.
            const uint64_t bytes = 4 + uint64_t(std::max<int64_t>(index + 1, room + room / 2 + 4)) * stride;
            MEMHDL h = block;
            if (h ? !hbw::reallocHandleTo(&h, bytes, true) : !(h = hbw::allocHandleOf(bytes, true))) {
                err = HBW_NOMEMORY;
                return nullptr;
            }
            // The reallocation may have moved the block, so the new address goes back into the
            // field before anything is written through it.
            block = static_cast<uint8_t *>(h);
            put(field, block);
        }
        // The count is raised before the caller fills the element, so an element whose record
        // turns out short still counts as part of the list.
        put(block, int32_t(index + 1));
    }
    return block + 4 + size_t(index) * stride;
}

// The block a pointer field holds, made (cleared) when missing and grow is set.
uint8_t *blockAt(uint8_t *field, uint32_t bytes, bool grow, int16_t &err) {
    // A missing block without grow returns null and leaves err alone. During a save that is an
    // empty slot rather than a failure, and instOf and writeInstOf between them pass over it.
    auto *b = get<uint8_t *>(field);
    if (!b && grow) {
        b = static_cast<uint8_t *>(_AllocPtrClear(bytes, __FILE__, __LINE__));
        if (!b) err = HBW_NOMEMORY;
        else put(field, b);
    }
    return b;
}

// ---- what a record names ----

struct Ctx {
    Images *img = nullptr;
    Graph *annos = nullptr;             // the list the nodes are in
    AreaInst *defArea = nullptr;
    LineInst *defLine = nullptr;
    FontInst *defFont = nullptr;
    Stage *st = nullptr;                // loading only
    // Set by applyRecord and left false by writeRecords, so a save can look at the lists and
    // blocks but cannot add to them.
    bool grow = false;
    // Graph records outside the stored layout: the Graph's own when saving, the stage's when loading.
    int16_t *detWords[3] = {};
    uint8_t *drawingState = nullptr;
    // The address of the handle, not the handle: opening a font resizes the list, and the new
    // handle has to reach its owner.
    MEMHDL *objectFonts = nullptr;
};

Anode *nodeAt(Ctx &x, int16_t index, int16_t &err) {
    if (index < 0) {
        err = HBW_SHORTIO;
        return nullptr;
    }
    if (!x.st) {
        Anode *n = static_cast<Anode *>(x.annos->annotationHead);
        for (int16_t k = 0; n && k < index; ++k) n = n->front;
        if (!n) err = HBW_SHORTIO;
        return n;
    }
    // Loading: the nodes read so far, by index; the list grows by the node the index names next.
    std::vector<Anode *> &nodes = x.st->nodes;
    // Looking the node up here avoids walking the list for each record. The vector must stay in
    // step with the list: applyRecord empties both together when the file's first annotation
    // record arrives, or the pointers here would outlive their nodes.
    if (size_t(index) < nodes.size()) return nodes[size_t(index)];
    if (!x.grow || size_t(index) != nodes.size()) {
        err = HBW_SHORTIO;
        return nullptr;
    }
    auto *node = static_cast<Anode *>(_AllocPtrClear(sizeof(Anode), __FILE__, __LINE__));
    if (!node) {
        err = HBW_NOMEMORY;
        return nullptr;
    }
    hbw::anno::enroll(node);
    InsertAnode(x.annos, node);
    nodes.push_back(node);
    return node;
}

template <class I> I *instAt(I *&p, I *(*alloc)(), bool grow, int16_t &err) {
    // p is a reference to the owner's own pointer, so a new instance is attached as it is made.
    // Missing without grow gives null with err untouched, as in blockAt.
    if (!p && grow && !(p = alloc())) err = HBW_NOMEMORY;
    return p;
}

// The area, line or font an object and index name, made when reading; kind -1: by the object.
Inst instOf(Ctx &x, int16_t obj, int16_t idx, int kind, int16_t &err) {
    Inst r;
    Images &im = *x.img;
    const PksTables &t = T();
    auto image = [&](uint8_t *rec, int k) {
        r.kind = k;
        r.rec = rec;
    };
    auto ptrBlock = [&](uint8_t *field, int k) {
        uint32_t bytes = t.structSize(k == K_AREA ? t.area : k == K_LINE ? t.line : t.font);
        bytes = std::max<uint32_t>(bytes, k == K_AREA ? 34 : k == K_LINE ? 24 : 52);
        if (uint8_t *b = blockAt(field, bytes, x.grow, err)) image(b, k);
    };
    switch (obj) {
    case 1017: r.kind = K_AREA; r.a = x.defArea; break;
    case 1018: r.kind = K_LINE; r.l = x.defLine; break;
    case 1019: r.kind = K_FONT; r.f = x.defFont; break;
    case 1041: case 1042: case 1043: case 1044: {
        Anode *n = nodeAt(x, idx, err);
        if (!n) break;
        // 1042, 1043 and 1044 fix the kind by themselves. 1041 covers both the second area and the
        // second line of a text annotation, so there the kind has to come from the caller.
        int k = obj == 1042 ? K_AREA : obj == 1043 ? K_LINE : obj == 1044 ? K_FONT : kind;
        // area2 and line2 live in the node's union, so the type is tested before they are touched:
        // for another type the same bytes hold other data.
        if (obj == 1041 && (!hbw::anno::isTextKind(n->type) || (k != K_AREA && k != K_LINE))) {
            err = HBW_SHORTIO;
            break;
        }
        r.kind = k;
        if (k == K_AREA) r.a = instAt(obj == 1041 ? n->info.text.area2 : n->pArea, AllocAreaInst, x.grow, err);
        else if (k == K_LINE) r.l = instAt(obj == 1041 ? n->info.text.line2 : n->pLine, AllocLineInst, x.grow, err);
        else r.f = instAt(n->pFont, AllocFontInst, x.grow, err);
        break;
    }
    case 1050: {
        // The per-object fonts: the font record (9005) opens an element, the others fill it.
        MEMHDL &h = *x.objectFonts;
        int32_t n = hbw::vaCount(h);
        // With n fonts, indexes 0 to n - 1 name existing ones, while n itself needs a load and a
        // font record. A colour or shadow record for a font not yet opened has kind -1 and is
        // refused.
        if (idx < 0 || idx > n || idx >= kObjectFonts || (idx == n && !(x.grow && kind == K_FONT))) {
            err = HBW_SHORTIO;
            break;
        }
        if (idx == n) {
            if (hbw::vaResize(&h, sizeof(FontInst), n + 1)) {
                err = HBW_NOMEMORY;
                break;
            }
        }
        r.kind = K_FONT;
        // This points into the list's own block, so it must not be kept across a later resize.
        r.f = hbw::vaAt<FontInst>(h, idx);
        break;
    }
    case 2007:
        // The 44 slots are spread over three places: 0 is item 5, 1 is a pointer in the area
        // section, and 2 to 43 are the pointers of item 7. Slot 4 lies (4 - 2) * 8 = 16 bytes into
        // item 7 where a pointer takes eight bytes.
        if (idx < 0 || idx > 43) err = HBW_SHORTIO;
        else if (idx == 1) ptrBlock(im.sec[hbw::SEC_AREA] + t.offsetInSection(hbw::SEC_AREA, t.sepArea), K_AREA);
        else ptrBlock(lookItem(im, idx == 0 ? 5 : 7) + (idx >= 2 ? size_t(idx - 2) * sizeof(void *) : 0), K_AREA);
        break;
    case 2011:
        if (idx < 0 || idx > 43) err = HBW_SHORTIO;
        else ptrBlock(lookItem(im, 9) + size_t(idx) * sizeof(void *), K_LINE);
        break;
    case 2107: {
        int32_t e = t.L[75];
        // These eight elements have a fixed place in the look and hold their font within
        // themselves, so the index is bounded here and nothing is allocated.
        if (idx < 0 || idx > 7) err = HBW_SHORTIO;
        else image(lookItem(im, 75) + size_t(idx) * varStride(e) + offsetInElement(e, e + 2), K_FONT);
        break;
    }
    case 2132: case 2133: case 2146: case 2147: case 3034: {
        int item = obj == 2132 ? 118 : obj == 2133 ? 120 : obj == 3034 ? 14 : 127;
        int32_t e = obj == 3034 ? t.D[14] : t.L[item];
        uint8_t *field = obj == 3034 ? dlookItem(im, 14) : lookItem(im, item);
        // The elements are named by their own records first; these only fill them.
        uint8_t *el = varElement(field, e, idx, x.grow && (obj == 2132 || obj == 2133), err);
        if (!el) break;
        // The pointer sits at a different member in each list: the third for 2147, the second for
        // 3034, the first for the others. 2146 and 2147 are the line and the font of the same
        // element of item 127.
        int32_t member = obj == 2147 ? e + 3 : obj == 3034 ? e + 2 : e + 1;
        ptrBlock(el + offsetInElement(e, member), obj == 2133 || obj == 2146 ? K_LINE : obj == 2147 ? K_FONT : K_AREA);
        break;
    }
    default:
        // Thirteen fonts held in place in items 11 to 23: 2015 gives item 11 and 2027 gives 11 +
        // 12 = 23.
        if (obj >= 2015 && obj <= 2027) image(lookItem(im, 11 + (obj - 2015)), K_FONT);
        else err = HBW_SHORTIO;
    }
    // Nothing found and no error yet means an empty slot during a save. Giving it an error code
    // lets writeInstOf skip it with the same test as a bad index.
    if (!err && !r) err = HBW_SHORTIO;
    // A record of one kind aimed at an object of another is refused, such as an area record (9004)
    // for 2011, whose slots are lines. Without this a font's sixteen words could be moved through
    // a block made for a line.
    if (!err && kind >= 0 && r.kind != kind) err = HBW_SHORTIO;
    return r;
}

// ---- bodies of the area, line, font and effect records ----

void wordRun(Fx &f, Inst &in, int from, int n) {
    // One word at a time, since the fields of an engine instance need not be adjacent the way
    // those of an image block are.
    for (int j = from; j < from + n; ++j) f.h(in.word(j));
}

void effectHead(Fx &f, SFXHandle *s) {
    f.h(&s->nSFXVersion);
    f.h(&s->bSFXValid);
}

// The first 26 bytes of the layer are moved as one piece, so the fields there must keep their
// order and size for existing files to load.
void layerHead(Fx &f, SFXLayer &l) { f.c(&l, 26); }

// The union record of a layer's kind (0 when the kind has none).
int16_t unionTag(int16_t kind) {
    // Kinds 4 and 12 share a record. A 0 makes writeInst leave the union record out, so a kind
    // without one is kept by its head alone.
    switch (kind) {
    case 3: return 10002;
    case 4: case 12: return 10003;
    case 6: return 10009;
    case 13: return 10004;
    case 1: return 10005;
    case 2: return 10006;
    case 5: return 10008;
    case 8: return 10010;
    case 11: return 10007;
    default: return 0;
    }
}

void layerUnion(Fx &f, int16_t tag, SFXLayer &l) {
    // The tag, not the layer's kind, picks the bytes, so on loading the union is filled as the
    // record says. Offsets count from the start of the union.
    uint8_t *u = l.u.bytes;
    switch (tag) {
    case 10002: f.c(u, 22); break;
    case 10003: case 10009:
        f.c(u, 8);
        f.c(u + 8, 64);
        f.c(u + 72, 64);
        f.c(u + 136, 2);
        break;
    case 10004: f.c(u + 4, 2); break;
    case 10007: f.c(u, 8); break;
    default: f.c(u, 2); break;
    }
}

// ---- writing ----

struct Writer {
    TIFFGraphContext *c;
    Ctx x;
    // The first error stays here. emit does nothing once it is set, so the writing functions can
    // run on without testing after each record.
    int16_t st = 0;

    Out out() {
        Out o;
        o.swap = c->swapOut != 0;
        return o;
    }
    void emit(int16_t tag, const Out &o) {
        if (st) return;
        // The length field is 16 bits, so a body is cut at 65535 bytes. The casts pass the bits
        // unchanged: a length of 40000 travels as -25536 and has to be taken as unsigned again.
        size_t n = std::min<size_t>(o.v.size(), 0xFFFF);
        if ((st = Write_TIFF(c, tag, int16_t(uint16_t(n))))) return;
        if (n) st = IOwrite(c->stream, o.v.data(), int32_t(n)) == int32_t(n) ? 0 : int16_t(HBW_NOTWRITTEN);
    }
    template <class Body> void rec(int16_t tag, Body body) {
        // The body goes to memory first because the record header, written before it, needs the
        // length.
        Out o = out();
        Fx f{&o, nullptr};
        body(f);
        emit(tag, o);
    }
    template <class Body> void obj(int16_t tag, int16_t object, int16_t index, Body body) {
        Out o = out();
        // Index first, then object: applyRecord takes them off in this order, so these four bytes
        // come before whatever the body writes.
        o.w(index);
        o.w(object);
        Fx f{&o, nullptr};
        body(f);
        emit(tag, o);
    }
};

}  // namespace

// ---- the record table: one body per tag and object, for both directions ----

namespace {

// Simple records (no index and object): the field they carry.
bool simpleBody(Ctx &x, int16_t tag, Fx &f) {
    // Returns false without moving anything when the tag is not listed. applyRecord counts on
    // that, as it then reads the same bytes as an index and an object.
    Images &im = *x.img;
    auto L = [&](int item, int word = 0) { return words(lookItem(im, item), word); };
    auto D = [&](int item, int word = 0) { return words(dlookItem(im, item), word); };
    auto W = [&](int k) { return &im.attr[k]; };
    // Item 30 is shared out among several tags: 2040 to 2046 take words 0 to 27 by fours through
    // record 9006, these nine take 28 to 36, 2056 takes 37 to 39, and 2057 to 2060 take 40 to 43.
    if (tag >= 2047 && tag <= 2055) return f.h(L(30, 28 + tag - 2047)), true;
    if (tag >= 2057 && tag <= 2060) return f.h(L(30, 40 + tag - 2057)), true;
    if (tag >= 2089 && tag <= 2096) return f.h(L(66, 5 + tag - 2089)), true;
    if (tag >= 2128 && tag <= 2131) return f.h(L(116, 8 + tag - 2128)), true;
    if (tag >= 2136 && tag <= 2138) return f.h(L(126, tag - 2136)), true;
    if (tag >= 3004 && tag <= 3026) return f.h(D(5, 4 + tag - 3004)), true;
    // The attribute words are tiled without gaps: 4000 to 4002 take 0 to 2, 4003 to 4005 take 3 to
    // 17, 4006 to 4009 take 18 to 21, 4012 to 4027 take 22 to 53, then come 54 and 55, and 4030 to
    // 4032 end at 56 + 5 * 2 + 4 = 70.
    if (tag >= 4000 && tag <= 4002) return f.h(W(tag - 4000)), true;
    if (tag >= 4006 && tag <= 4009) return f.h(W(18 + tag - 4006)), true;
    if (tag >= 2034 && tag <= 2036) return f.h(L(26, 15 + tag - 2034)), true;
    switch (tag) {
    case 2000: f.h(L(2, 0)); return true;
    case 2001: f.h(L(2, 1)); return true;
    case 2002: f.c(lookItem(im, 3), 16); return true;
    case 2003: case 2004: case 2005: case 2006: f.h(L(4, tag - 2003)); return true;
    case 2010: f.h(L(8)); return true;
    case 2030: f.h(L(26)); return true;
    case 2056: f.h(L(30, 37), 3); return true;
    case 2084: f.h(L(64, 5)); return true;
    case 2085: f.h(L(64, 6)); return true;
    case 2087: f.h(L(66)); return true;
    case 2101: f.h(L(72), 3); return true;
    case 2102: f.h(L(72, 3)); return true;
    case 2103: f.h(L(73), 9); return true;
    case 2104: f.h(L(74, 0)); return true;
    case 2105: f.h(L(74, 1)); return true;
    case 2106: f.h(L(74, 2), 3); return true;
    case 2109: f.h(L(77)); return true;
    case 2111: f.h(L(81, 1)); return true;
    case 2112: f.l(lookItem(im, 82)); return true;
    case 2113: f.h(L(83, 0)); return true;
    case 2114: f.h(L(83, 1)); return true;
    case 2116: f.h(L(85)); return true;
    case 2118: f.h(L(87, 0)); return true;
    case 2119: f.h(L(87, 1)); return true;
    case 3000: f.h(D(2)); return true;
    case 3031: f.h(D(10)); return true;
    case 3036: f.h(D(16)); return true;
    case 4028: f.h(W(54)); return true;
    case 4029: f.h(W(55)); return true;
    default: return false;
    }
}

// Object records of the look, data look and attribute words: 0, or 5 for an object the tag does
// not accept (or an index outside its list), 8 when memory runs out.
int16_t objectBody(Ctx &x, int16_t tag, int16_t obj, int16_t idx, Fx &f) {
    Images &im = *x.img;
    const PksTables &t = T();
    int16_t err = 0;
    auto L = [&](int item, int word = 0) { return words(lookItem(im, item), word); };
    auto D = [&](int item, int word = 0) { return words(dlookItem(im, item), word); };
    // The six axes appear under several runs of six object ids. This gives the axis number for the
    // run starting at base, or -1: with base 2061, object 2064 is axis 3 and 2067 is none.
    auto axis = [&](int base) { return obj >= base && obj < base + 6 ? obj - base : -1; };
    // mayGrow is true for a record that opens an element and false for one that fills an element
    // already there. A refusal leaves its code in err.
    auto element = [&](uint8_t *field, int32_t entry, bool mayGrow) {
        return varElement(field, entry, idx, x.grow && mayGrow, err);
    };
    switch (tag) {
    case 1039: {
        int16_t *p = nullptr;
        switch (obj) {
        case 2031: p = L(26, 1); break;
        case 2032: p = L(26, 6); break;
        case 2083: p = L(64, 0); break;
        case 2143: case 2144: case 2145: p = L(42, 15 + 5 * (obj - 2143)); break;
        case 4003: case 4004: case 4005: p = &im.attr[3 + 5 * (obj - 4003)]; break;
        case 4030: case 4031: case 4032: p = &im.attr[56 + 5 * (obj - 4030)]; break;
        case 2139:
            // These are the first five words of the member. Record 6021 moves the two after them
            // and is the one that adds the element, so it has to come first.
            if (uint8_t *el = element(lookItem(im, 127), t.L[127], false)) p = words(el + offsetInElement(t.L[127], t.L[127] + 5));
            break;
        default:
            if (axis(2061) >= 0) p = words(axisItem(im, axis(2061), 21));
        }
        if (!p) return err ? err : int16_t(HBW_SHORTIO);
        f.h(p, 5);
        return 0;
    }
    case 9006: {
        int16_t *p = nullptr;
        if (obj >= 2012 && obj <= 2014) p = L(10, 4 * (obj - 2012));
        else if (obj == 2028) p = L(24);
        else if (obj == 2033) p = L(26, 11);
        else if (obj >= 2040 && obj <= 2046) p = L(30, 4 * (obj - 2040));
        else if (obj == 2088) p = L(66, 1);
        else if (obj == 3032) {
            // Words 25 to 28 of the element are the hole that record 6025 leaves between its two
            // runs, 0 to 24 and 29 to 33; 6026 goes on from word 34.
            if (uint8_t *el = element(dlookItem(im, 12), t.D[12], false)) p = words(el, 25);
        } else if (obj == 1035) {
            // 528 is where record 6030 stops: 16 bytes of words plus two texts of 256.
            p = words(x.drawingState + 528);
        }
        if (!p) return err ? err : int16_t(HBW_SHORTIO);
        f.h(p, 4);
        return 0;
    }
    case 6011: {
        uint8_t *p = nullptr;
        // Record 6000 moves the first word of item 24 and this one the two after it, hence the 2
        // bytes. The next offsets also step over words carried elsewhere: the 14 bytes into item
        // 64 are the seven words of 2083, 2084 and 2085.
        if (axis(2061) >= 0) p = axisItem(im, axis(2061), 24) + 2;
        else if (obj == 2086) p = lookItem(im, 64) + 14;
        else if (axis(2149) >= 0) p = axisItem(im, axis(2149), 8) + 4;
        else if (axis(2155) >= 0) p = axisItem(im, axis(2155), 10);
        else if (axis(2201) >= 0 && f.reading()) p = axisItem(im, axis(2201), 14);
        else if (axis(2207) >= 0 && f.reading()) p = axisItem(im, axis(2207), 16);
        if (!p) return HBW_SHORTIO;
        f.h(p, 2);
        return 0;
    }
    case 6045:
        if (obj < 4012 || obj > 4027) return HBW_SHORTIO;
        f.h(&im.attr[22 + 2 * (obj - 4012)], 2);
        return 0;
    case 6000: {
        int k = axis(2061);
        if (k < 0) return HBW_SHORTIO;
        auto A = [&](int a, int w = 0) { return axisItem(im, k, a) + 2 * w; };
        // The order of these moves is the record's layout, since nothing in the file names the
        // fields. Inserting or reordering one would shift what follows it in existing files.
        f.h(A(1));
        f.h(A(2), 2);
        f.h(A(3));
        f.h(A(4));
        f.h(A(5), 2);
        f.d(A(6), 3);
        f.h(A(7));
        f.h(A(8), 2);
        f.d(A(18), 2);
        f.h(A(19), 2);
        f.h(A(21, 5));
        f.d(A(22), 2);
        f.h(A(24));
        f.h(A(26), 4);
        f.c(A(27), 6);
        f.h(A(28));
        f.h(A(29));
        f.h(A(30));
        f.h(A(31));
        f.h(A(32), 2);
        if (f.reading()) {
            // Earlier writers mark unset values with 999.
            for (uint8_t *p : {A(3), A(5), A(5, 1), A(32)})
                if (get<int16_t>(p) == 999) put<int16_t>(p, 0);
            if (get<int16_t>(A(32, 1)) == 999) put<int16_t>(A(32, 1), 1);
        }
        return 0;
    }
    case 6029:
        // The words after each hit-test list's handle.
        if (obj != 1029 || idx < 0 || idx > 2) return HBW_SHORTIO;
        f.h(x.detWords[idx], 3);
        return 0;
    case 6030: {
        // The drawing state: eight words, two texts, then four words (9006) and a handle (6037).
        if (obj != 1035) return HBW_SHORTIO;
        uint8_t *d = x.drawingState;
        f.h(d, 4);
        f.h(d + 8, 4);
        f.c(d + 16, 256);
        f.c(d + 272, 256);
        return 0;
    }
    case 6001: if (obj != 2068) return HBW_SHORTIO; f.h(L(38, 3), 8); return 0;
    case 6002: if (obj != 2068) return HBW_SHORTIO; f.h(L(38, 0), 3); return 0;
    case 6003:
        if (obj != 2069) return HBW_SHORTIO;
        f.d(lookItem(im, 39), 4);
        f.h(L(40), 2);
        f.l(lookItem(im, 41));
        f.h(L(42), 6);
        return 0;
    case 6004:
        if (obj != 2070) return HBW_SHORTIO;
        // Words 15 to 29 of the item are left out here because record 1039 carries them as 2143 to
        // 2145, five words each.
        f.h(L(42, 6), 9);
        f.h(L(42, 30));
        return 0;
    case 6005: if (obj != 2071) return HBW_SHORTIO; f.h(L(45)); return 0;
    case 6006: if (obj != 2072) return HBW_SHORTIO; f.h(L(46), 2); return 0;
    case 6007:
        if (obj != 2073) return HBW_SHORTIO;
        f.h(L(46, 2));
        f.h(L(48), 5);
        f.l(lookItem(im, 49), 2);
        f.h(L(50));
        return 0;
    case 6008: if (obj != 2074) return HBW_SHORTIO; f.h(L(50, 1), 3); return 0;
    case 6009: if (obj != 2081) return HBW_SHORTIO; f.h(L(60), 7); f.h(L(61), 5); return 0;
    case 6010: if (obj != 2082) return HBW_SHORTIO; f.h(L(62), 5); f.h(L(63), 2); return 0;
    case 6012: {
        // 2099 and 2100 are the two halves of item 71: three 32-bit values take 12 bytes, so the
        // second half starts there.
        uint8_t *p = obj == 2097 ? lookItem(im, 68) : obj == 2099 ? lookItem(im, 71) : obj == 2100 ? lookItem(im, 71) + 12
                   : obj == 2110 ? lookItem(im, 80) : nullptr;
        if (!p) return HBW_SHORTIO;
        f.l(p, 3);
        return 0;
    }
    case 6013: if (obj != 2098) return HBW_SHORTIO; f.d(lookItem(im, 69), 12); return 0;
    case 6015: {
        int32_t e = t.L[75];
        if (obj != 2107 || idx < 0 || idx > 7) return HBW_SHORTIO;
        uint8_t *el = lookItem(im, 75) + size_t(idx) * varStride(e);
        f.h(el + offsetInElement(e, e + 1), 12);
        f.h(el + offsetInElement(e, e + 3), 3);
        return 0;
    }
    case 6016:
        if (obj != 2110) return HBW_SHORTIO;
        f.h(L(77, 1), 5);
        f.h(L(79));
        f.h(L(81));
        return 0;
    case 6019: if (obj != 2127) return HBW_SHORTIO; f.h(L(116), 8); return 0;
    case 6021: {
        if (obj != 2139) return HBW_SHORTIO;
        uint8_t *el = element(lookItem(im, 127), t.L[127], true);
        if (!el) return err;
        f.h(words(el + offsetInElement(t.L[127], t.L[127] + 5), 5), 2);
        return 0;
    }
    case 6022: {
        if (obj != 3001) return HBW_SHORTIO;
        uint8_t *el = element(dlookItem(im, 3), t.D[3], true);
        if (!el) return err;
        f.h(el, 5);
        return 0;
    }
    case 6023: if (obj != 3003) return HBW_SHORTIO; f.h(D(5), 4); return 0;
    case 6024: {
        if (obj < 3027 || obj > 3030) return HBW_SHORTIO;
        uint8_t *r = dlookItem(im, 6 + (obj - 3027));
        auto R = [&](int m) { return r + t.offsetIn(t.axisRange, t.axisRangeFirst + m); };
        f.h(R(0));
        f.d(R(1), 2);
        f.h(R(2), 5);
        f.d(R(3), 2);
        f.h(R(5), 4);
        return 0;
    }
    case 6025: case 6026: case 6044: {
        // 3042 is accepted for 6026 and 6044 but not for 6025, and works on the same list as 3032.
        // 6026 cannot add an element, so one of the other two has to come before it.
        if (!(obj == 3032 || (obj == 3042 && tag != 6025))) return HBW_SHORTIO;
        uint8_t *el = element(dlookItem(im, 12), t.D[12], tag != 6026);
        if (!el) return err;
        int16_t *w = words(el);
        if (tag == 6025) {
            f.h(w, 25);
            f.h(w + 29, 5);
        } else if (tag == 6026) {
            f.h(w + 34, 3);
            f.l(el + offsetInElement(t.D[12], t.D[12] + 2), 5);
        } else {
            // A shorter form of the element: ten chosen words, in the order the record holds them
            // rather than the order of the element.
            for (int k : {0, 32, 10, 19, 6, 33, 7, 9, 18, 29}) f.h(w + k);
        }
        return 0;
    }
    case 6027: {
        if (obj != 3034) return HBW_SHORTIO;
        uint8_t *el = element(dlookItem(im, 14), t.D[14], true);
        if (!el) return err;
        f.h(el, 4);
        return 0;
    }
    case 6028: {
        if (obj != 3037) return HBW_SHORTIO;
        uint8_t *el = element(dlookItem(im, 17), t.D[17], true);
        if (!el) return err;
        f.h(el);
        return 0;
    }
    default: return HBW_SHORTIO;
    }
}

// The union record of an annotation node's type: 0 none.
int16_t nodeUnionTag(int16_t type) {
    // 6035 and 6037 are not returned here: they are second records for types whose tag is 6033 or
    // 6038, and nodeUnion admits them separately.
    switch (type) {
    case 0: return 6039;
    case 3: case 6: case 18: return 6033;
    case 4: return 6040;
    case 5: return 6032;
    case 12: case 17: return 6034;
    default: return hbw::anno::isTextKind(type) ? 6038 : 0;
    }
}

void pointYX(Fx &f, int32_t &x, int32_t &y) {
    // The file puts y before x and holds both in 16 bits, so a coordinate beyond that range is
    // saved at the limit.
    f.h32(y);
    f.h32(x);
}

void rectTLBR(Fx &f, Rect &r) {
    f.h32(r.top);
    f.h32(r.left);
    f.h32(r.bottom);
    f.h32(r.right);
}

// The union data of annotation node n for its own tag.
int16_t nodeUnion(Fx &f, int16_t tag, Anode *n) {
    // The union is laid out by type, so a record meant for another type must not reach it: its
    // words could land where this type keeps a pointer. The type comes from record 6031, which
    // therefore has to precede the union records.
    if (nodeUnionTag(n->type) != tag && !(tag == 6035 && nodeUnionTag(n->type) == 6033) &&
        !(tag == 6037 && hbw::anno::isTextKind(n->type)))
        return HBW_SHORTIO;
    auto &u = n->info;
    switch (tag) {
    case 6032:
        pointYX(f, u.line.x1, u.line.y1);
        pointYX(f, u.line.x2, u.line.y2);
        // Moves four words starting at widening, so it depends on the fields after it being 16-bit
        // and adjacent. The runs from headHalfWidth, marginLeft and spare below depend on the
        // same.
        f.h(&u.line.widening, 4);
        return 0;
    case 6039:
        pointYX(f, u.arrow.x1, u.arrow.y1);
        pointYX(f, u.arrow.x2, u.arrow.y2);
        f.d(&u.arrow.headLength);
        f.h(&u.arrow.headHalfWidth, 5);
        return 0;
    case 6040: f.c(&u, 2); return 0;
    case 6033: f.h(&u.points.closed); return 0;
    case 6034: {
        AnodeShape &s = u.shape;
        rectTLBR(f, s.bounds);
        pointYX(f, s.start.x, s.start.y);
        pointYX(f, s.end.x, s.end.y);
        f.c(s.carried, 20);
        return 0;
    }
    case 6035: {
        PolyHandle &p = u.points.poly;
        if (!f.reading()) {
            int32_t count = p ? GetPolyPointCount(p) : 0;
            // The cap keeps the record within its 16-bit length: 16000 points of 4 bytes are
            // 64000, and with the count, the bounds and the leading index and object that makes
            // 64014. Points beyond the cap are left out.
            int16_t first = int16_t(std::clamp<int32_t>(count, 0, 16000));
            f.h(&first);
            Rect b{};
            if (p) GetPolyBounds(p, &b);
            rectTLBR(f, b);
            for (int32_t k = 0; k < first; ++k) {
                int16_t xy[2] = {0, 0};
                GetPolyPoint(&p, k, &xy[0], &xy[1]);
                int16_t yx[2] = {xy[1], xy[0]};
                f.h(yx, 2);
            }
            return 0;
        }
        In &in = *f.i;
        int16_t count = in.w();
        // The stored bounds are read to get past them and then dropped.
        Rect b{};
        rectTLBR(f, b);
        // The count is held against the bytes that remain before it sizes an allocation: 100
        // points need 400 bytes left.
        if (!in.ok || count < 0 || size_t(count) * 4 > in.left()) return HBW_SHORTIO;
        PolyHandle fresh = AllocPolyHandle(count);
        if (!fresh) return HBW_NOMEMORY;
        for (int16_t k = 0; k < count; ++k) {
            int16_t yx[2];
            in.i16(yx, 2);
            if (!AddPolyPoint(&fresh, yx[1], yx[0], k == 0)) {
                FreePolyHandle(fresh);
                return HBW_NOMEMORY;
            }
        }
        // The old polygon goes only after the new one is complete, so a failed allocation leaves
        // the node with the one it had.
        if (p) FreePolyHandle(p);
        p = fresh;
        return 0;
    }
    case 6038:
        f.h(&u.text.marginLeft, 7);
        f.h(&u.text.spare, 5);
        return 0;
    case 6037: {
        if (!f.reading()) {
            const char *s = static_cast<const char *>(u.text.hText);
            // The search for the end stops at the handle's size in case the text has no NUL. The
            // terminator itself is not written: the record's length gives the end of the text.
            size_t n = s ? strnlen(s, SizeOfHandle(u.text.hText)) : 0;
            f.c(const_cast<char *>(s ? s : ""), std::min<size_t>(n, 0xFFFF - 8));
            return 0;
        }
        In &in = *f.i;
        size_t n = in.left();
        // One byte more than the text, for the terminator the file leaves out.
        MEMHDL h = hbw::allocHandleOf(uint64_t(n) + 1, true);
        if (!h) return HBW_NOMEMORY;
        in.raw(h, n);
        if (u.text.hText) _FreeHandle(u.text.hText, __FILE__, __LINE__);
        u.text.hText = h;
        return 0;
    }
    default: return HBW_SHORTIO;
    }
}

// Releases what a node's union owns under its present type, before the type changes.
void clearUnion(Anode *n) {
    // n->type must still be the old type here, as it decides which pointers the union holds.
    if (hbw::anno::isTextKind(n->type)) {
        if (n->info.text.hText) _FreeHandle(n->info.text.hText, __FILE__, __LINE__);
        FreeAreaInst(n->info.text.area2);
        FreeLineInst(n->info.text.line2);
    } else if (hbw::anno::isPointKind(n->type) && n->info.points.poly) {
        FreePolyHandle(n->info.points.poly);
    }
    // Cleared so that the next type does not take left-over bytes for its own pointers.
    std::memset(&n->info, 0, sizeof n->info);
}

void nodeHead(Fx &f, Anode *n) {
    // The type is read into a local because clearUnion needs the old one. When it is unchanged the
    // union is kept, so a repeated head does not lose data already loaded.
    int16_t type = n->type;
    f.h(&type);
    if (f.reading() && type != n->type) {
        clearUnion(n);
        n->type = type;
    }
    f.h(&n->spare);
    rectTLBR(f, n->bounds);
    f.h(&n->radius);
    f.h(&n->number);
    // rect2 is an array in the order left, top, right, bottom while the record goes top, left,
    // bottom, right; passing through a Rect does the reordering in both directions. When saving,
    // the copy back stores the same values.
    Rect r2{n->rect2[0], n->rect2[1], n->rect2[2], n->rect2[3]};
    rectTLBR(f, r2);
    n->rect2[0] = r2.left;
    n->rect2[1] = r2.top;
    n->rect2[2] = r2.right;
    n->rect2[3] = r2.bottom;
}

// ---- writing the groups ----

void writeInst(Writer &w, int16_t obj, int16_t idx, Inst in) {
    if (!in) return;
    // This record must be first. On loading it adds the element for a per-object font, and for
    // object 1041 it tells the reader whether the records after it mean the area or the line.
    int16_t tag = in.kind == K_AREA ? 9004 : in.kind == K_LINE ? 9003 : 9005;
    w.obj(tag, obj, idx, [&](Fx &f) {
        // A font's run starts at word 3, so its green and blue go out here and again in the 9001
        // record that follows.
        if (in.kind == K_FONT) wordRun(f, in, 3, 13);
        else wordRun(f, in, 5, 4);
    });
    w.obj(9001, obj, idx, [&](Fx &f) {
        int16_t flag = in.flag();
        f.h(&flag);
        wordRun(f, in, 0, 5);
    });
    if (SFXHandle *s = in.sfx()) {
        w.obj(10000, obj, idx, [&](Fx &f) { effectHead(f, s); });
        for (int16_t k = 0; k < SFX_LAYER_COUNT; ++k) {
            SFXLayer &layer = s->layers[k];
            // Each layer record starts with the layer's number k, so unused layers can be left out
            // without shifting the rest.
            if (layer.nLayerKind == 0) continue;
            w.obj(10001, obj, idx, [&](Fx &f) {
                f.h(&k);
                layerHead(f, layer);
            });
            if (int16_t tag = unionTag(layer.nLayerKind))
                w.obj(tag, obj, idx, [&](Fx &f) {
                    f.h(&k);
                    layerUnion(f, tag, layer);
                });
        }
    }
    if (in.kind != K_LINE)
        w.obj(9002, obj, idx, [&](Fx &f) {
            for (int j = 0; j < 5; ++j) f.h(in.ext(j));
        });
}

void writeInstOf(Writer &w, int16_t obj, int16_t idx) {
    int16_t err = 0;
    Inst in = instOf(w.x, obj, idx, -1, err);
    // An error here means an empty slot or an index outside its list. It is not passed on to w.st,
    // so the save goes on without that instance.
    if (!err) writeInst(w, obj, idx, in);
}

void simple(Writer &w, int16_t tag) {
    // The result of simpleBody is not looked at: a tag it does not know would still go out, as an
    // empty record. A run given to simples must therefore cover known tags from end to end.
    w.rec(tag, [&](Fx &f) { simpleBody(w.x, tag, f); });
}
void simples(Writer &w, int16_t from, int16_t to) {
    for (int16_t t = from; t <= to; ++t) simple(w, t);
}
void object(Writer &w, int16_t tag, int16_t obj, int16_t idx = -1) {
    // An index of -1 stands for an object that is not in a list. An object that objectBody refuses
    // still yields a record, holding nothing but the index and object.
    w.obj(tag, obj, idx, [&](Fx &f) { objectBody(w.x, tag, obj, idx, f); });
}

int32_t countOf(Images &im, bool look, int item) {
    const PksTables &t = T();
    int32_t e = look ? t.L[item] : t.D[item];
    return varCount(look ? lookItem(im, item) : dlookItem(im, item), varStride(e));
}

void writeLook(Writer &w) {
    Images &im = *w.x.img;
    simples(w, 2000, 2006);
    for (int16_t i = 0; i < 44; ++i) writeInstOf(w, 2007, i);
    simple(w, 2010);
    for (int16_t i = 0; i < 44; ++i) writeInstOf(w, 2011, i);
    for (int16_t o = 2012; o <= 2014; ++o) object(w, 9006, o);
    for (int16_t o = 2015; o <= 2027; ++o) writeInstOf(w, o, -1);
    object(w, 9006, 2028);
    simple(w, 2030);
    object(w, 1039, 2031);
    object(w, 1039, 2032);
    object(w, 9006, 2033);
    simples(w, 2034, 2036);
    for (int16_t o = 2040; o <= 2046; ++o) object(w, 9006, o);
    simples(w, 2047, 2060);
    for (int16_t o = 2061; o <= 2066; ++o) {
        object(w, 6000, o);
        object(w, 1039, o);
        object(w, 6011, o);
    }
    for (int16_t o = 2149; o <= 2160; ++o) object(w, 6011, o);
    object(w, 6001, 2068);
    object(w, 6002, 2068);
    object(w, 6003, 2069);
    object(w, 6004, 2070);
    for (int16_t o = 2143; o <= 2145; ++o) object(w, 1039, o);
    object(w, 6005, 2071);
    object(w, 6006, 2072);
    object(w, 6007, 2073);
    object(w, 6008, 2074);
    object(w, 6009, 2081);
    object(w, 6010, 2082);
    object(w, 1039, 2083);
    simples(w, 2084, 2085);
    object(w, 6011, 2086);
    simple(w, 2087);
    object(w, 9006, 2088);
    simples(w, 2089, 2096);
    object(w, 6012, 2097);
    object(w, 6013, 2098);
    object(w, 6012, 2099);
    object(w, 6012, 2100);
    simples(w, 2101, 2106);
    for (int16_t i = 0; i < 8; ++i) {
        object(w, 6015, 2107, i);
        writeInstOf(w, 2107, i);
    }
    simple(w, 2109);
    object(w, 6016, 2110);
    object(w, 6012, 2110);
    simples(w, 2111, 2114);
    simple(w, 2116);
    simples(w, 2118, 2119);
    object(w, 6019, 2127);
    simples(w, 2128, 2131);
    // The index in the record is 16 bits, and so is i: stopping at 32000 keeps ++i from
    // overflowing on a longer list.
    for (int16_t i = 0; i < countOf(im, true, 118) && i < 32000; ++i) writeInstOf(w, 2132, i);
    for (int16_t i = 0; i < countOf(im, true, 120) && i < 32000; ++i) writeInstOf(w, 2133, i);
    for (int item : {122, 124}) {
        int32_t n = std::min<int32_t>(countOf(im, true, item), 32000);
        auto *block = get<uint8_t *>(lookItem(im, item));
        w.obj(6020, int16_t(item == 122 ? 2134 : 2135), -1, [&](Fx &f) {
            // The whole list goes in one record as a run of words, straight from behind the count.
            // The cap above makes at most 64000 bytes, which fits the length field.
            if (n > 0) f.h(block + 4, size_t(n));
        });
    }
    simples(w, 2136, 2138);
    for (int16_t i = 0; i < countOf(im, true, 127) && i < 32000; ++i) {
        // 6021 adds the element on loading; the records after it fill that element and would be
        // refused without it.
        object(w, 6021, 2139, i);
        writeInstOf(w, 2146, i);
        writeInstOf(w, 2147, i);
        object(w, 1039, 2139, i);
    }
}

void writeDataLook(Writer &w) {
    Images &im = *w.x.img;
    simple(w, 3000);
    object(w, 6023, 3003);
    for (int16_t i = 0; i < countOf(im, false, 3) && i < 32000; ++i) object(w, 6022, 3001, i);
    simples(w, 3004, 3026);
    simple(w, 3036);
    for (int16_t o = 3027; o <= 3030; ++o) object(w, 6024, o);
    simple(w, 3031);
    for (int16_t i = 0; i < countOf(im, false, 12) && i < 32000; ++i) {
        // 6025 opens the element; 9006 and 6026 then fill words it leaves out.
        object(w, 6025, 3032, i);
        object(w, 9006, 3032, i);
        object(w, 6026, 3032, i);
    }
    for (int16_t i = 0; i < countOf(im, false, 14) && i < 32000; ++i) {
        object(w, 6027, 3034, i);
        writeInstOf(w, 3034, i);
    }
    for (int16_t i = 0; i < countOf(im, false, 17) && i < 32000; ++i) object(w, 6028, 3037, i);
}

// A riser visualisation entry: its sixteen bytes of words (9011), and its colour record (9001)
// with the effect flag, palette and colour index and the glow colour. The colour record's effect
// handle has no place in an entry of this engine.
void visualizeWords(Fx &f, VisualizeRec &e) {
    f.h(&e.series);
    f.h(&e.wholeSeries);
    f.h(&e.group);
    f.h(&e.wholeGroup);
    // Two bytes share one word, bits low and zero high: bits 5 with zero 1 gives 256 + 5 = 261.
    // They are taken apart again only when reading.
    int16_t bits = int16_t(e.bits | (e.zero << 8));
    f.h(&bits);
    if (f.reading()) {
        e.bits = uint8_t(bits & 0xFF);
        e.zero = uint8_t(uint16_t(bits) >> 8);
    }
    f.h(&e.transPercent, 3);
}
void visualizeColour(Fx &f, VisualizeRec &e) {
    f.h(&e.words[0]);
    f.h(&e.words[3], 2);
    f.h(&e.glowRed, 3);
}

// An entry of the old font master's name table.
void oldFontEntry(Fx &f, OldFontNameInfo &e) {
    f.h(&e.flags);
    f.l(&e.oName);
}

// The place of a graph word record in the Graph's fileWords.
int fileWordSlot(int16_t tag) {
    static const int16_t tags[8] = {1015, 1047, 1048, 1051, 1052, 1056, 1057, 1060};
    // A tag outside the list gives 8, one past the last slot, so only the listed tags may be
    // passed.
    return int(std::find(std::begin(tags), std::end(tags), tag) - std::begin(tags));
}

void writeGraph(Writer &w, Graph *g) {
    Images &im = *w.x.img;
    w.rec(1000, [&](Fx &f) { f.h(&g->nErrorClass); });
    w.rec(1001, [&](Fx &f) { f.h(&g->nErrorID); });
    for (int16_t i = 0; i < 3; ++i) w.obj(9007, 1002, i, [&](Fx &f) { f.h(&g->washBands[2 * i], 2); });
    w.rec(1003, [&](Fx &f) { f.h(&g->filePalette[0][0], 768); });
    w.rec(1011, [&](Fx &f) { f.d(&g->tcDouble); });
    w.rec(1012, [&](Fx &f) { f.h(&g->tcWord1); });
    w.rec(1013, [&](Fx &f) { f.h(&g->tcWord2); });
    int16_t i = 0;
    // i moves on for nodes without a union record too, since continue still runs ++i: the index
    // stays the node's place in the list.
    for (Anode *n = static_cast<Anode *>(g->annotationHead); n && i < 32000; n = n->front, ++i) {
        w.obj(6031, 1014, i, [&](Fx &f) { nodeHead(f, n); });
        if (n->pArea) writeInst(w, 1042, i, Inst{K_AREA, nullptr, n->pArea});
        if (n->pFont) writeInst(w, 1044, i, Inst{K_FONT, nullptr, nullptr, nullptr, n->pFont});
        if (n->pLine) writeInst(w, 1043, i, Inst{K_LINE, nullptr, nullptr, n->pLine});
        int16_t tag = nodeUnionTag(n->type);
        if (!tag) continue;
        w.obj(tag, 1014, i, [&](Fx &f) { nodeUnion(f, tag, n); });
        if (tag == 6033 && n->info.points.poly) w.obj(6035, 1014, i, [&](Fx &f) { nodeUnion(f, 6035, n); });
        if (tag == 6038) {
            w.obj(6037, 1014, i, [&](Fx &f) { nodeUnion(f, 6037, n); });
            // The area and the line both go out as 1041 and are told apart by the tag that opens
            // each, 9004 or 9003.
            if (n->info.text.area2) writeInst(w, 1041, i, Inst{K_AREA, nullptr, n->info.text.area2});
            if (n->info.text.line2) writeInst(w, 1041, i, Inst{K_LINE, nullptr, nullptr, n->info.text.line2});
        }
    }
    w.rec(1015, [&](Fx &f) { f.h(&g->fileWords[0]); });
    writeInst(w, 1017, -1, Inst{K_AREA, nullptr, &g->defaultArea});
    writeInst(w, 1018, -1, Inst{K_LINE, nullptr, nullptr, &g->defaultLine});
    writeInst(w, 1019, -1, Inst{K_FONT, nullptr, nullptr, nullptr, &g->defaultFont});
    OldFontMaster &om = g->oldFontMaster;
    if (om.nameBuf || om.fontNameInfoTbl) {
        w.obj(9009, 1020, -1, [&](Fx &f) {
            // The name buffer's first 32 bytes are what the record holds of it.
            uint8_t names[32] = {};
            if (om.nameBuf) std::memcpy(names, om.nameBuf, size_t(std::clamp<int16_t>(om.bufSize, 0, 32)));
            // Written as a reader accepts them: free bytes within the buffer.
            int16_t head[2] = {std::max<int16_t>(om.bufSize, 0), 0};
            head[1] = std::clamp<int16_t>(om.freeBytes, 0, head[0]);
            f.h(head, 2);
            f.c(names, 32);
            // Announced ahead of the entries because readOldFonts refuses an index at or past this
            // count. The loop below stops at the same cap, so the two agree.
            int16_t count = om.fontNameInfoTbl ? std::clamp<int16_t>(om.fontNameInfoCount, 0, kListMost) : 0;
            f.h(&count);
        });
        for (int16_t k = 0; om.fontNameInfoTbl && k < om.fontNameInfoCount && k < kListMost; ++k)
            w.obj(9010, 1020, k, [&](Fx &f) { oldFontEntry(f, om.fontNameInfoTbl[k]); });
    }
    uint8_t *fonts = im.sec[hbw::SEC_FONTS];
    // The count is the layout entry just before the pointer to the table; readFontEntry finds both
    // the same way.
    int32_t count = get<int32_t>(fonts + T().offsetInSection(hbw::SEC_FONTS, T().fontsVarptr - 1));
    auto *table = get<uint8_t *>(fonts + T().offsetInSection(hbw::SEC_FONTS, T().fontsVarptr));
    uint32_t stride = varStride(T().fontsVarptr);
    for (int16_t k = 0; table && k < count && k < 32000; ++k) {
        uint8_t *e = table + size_t(k) * stride;
        w.obj(9008, 1021, k, [&](Fx &f) {
            f.c(e, 34);
            f.h(e + 34);
        });
    }
    for (int16_t k = 0; k < 3; ++k) object(w, 6029, 1029, k);
    object(w, 6030, 1035);
    object(w, 9006, 1035);
    // Tag 6037 also carries annotation text; object 1035 is what tells the two apart on loading.
    // The 4 bytes taken off the limit are the index and object.
    if (g->fileStateBytes && g->fileStateSize > 0)
        w.obj(6037, 1035, -1, [&](Fx &f) { f.c(g->fileStateBytes, std::min<size_t>(size_t(g->fileStateSize), 0xFFFF - 4)); });
    w.rec(1038, [&](Fx &f) { f.h(&g->riserDetNodeLimit); });
    w.rec(1045, [&](Fx &f) { f.d(&g->docWidth); });
    w.rec(1046, [&](Fx &f) { f.d(&g->docHeight); });
    for (int16_t tag : {1047, 1048}) w.rec(tag, [&](Fx &f) { f.h(&g->fileWords[fileWordSlot(tag)]); });
    uint32_t visualized = g->visualize ? std::min<uint32_t>(VTAB_GetEntryCount(g->visualize), kListMost) : 0;
    for (uint32_t k = 0; k < visualized; ++k) {
        auto *e = static_cast<VisualizeRec *>(VTAB_GetEntryPtr(g->visualize, k));
        w.obj(9011, 2148, int16_t(k), [&](Fx &f) { visualizeWords(f, *e); });
        w.obj(9001, 2148, int16_t(k), [&](Fx &f) { visualizeColour(f, *e); });
    }
    w.rec(1049, [&](Fx &f) { f.l(&g->fileLong); });
    for (int16_t k = 0; k < std::min(hbw::vaCount(g->perObjectFonts), kObjectFonts); ++k) writeInstOf(w, 1050, k);
    for (int16_t tag : {1051, 1052, 1056, 1057, 1060}) w.rec(tag, [&](Fx &f) { f.h(&g->fileWords[fileWordSlot(tag)]); });
}

void writeCells(Writer &w, Graph *g) {
    auto *store = static_cast<Storage *>(g->pStorage);
    // readData refuses more than 512 pages, so the count is held to that here, and the page loop
    // below uses the same number.
    int16_t pages = store && store->pages ? std::min<int16_t>(store->pageCount, 512) : 0;
    int16_t version = 3;
    w.rec(7000, [&](Fx &f) { f.h(&version); });
    w.rec(7001, [&](Fx &f) { f.h(&pages); });
    if (store && store->info.levelCount > 0) {
        DataInfo &info = store->info;
        w.rec(7013, [&](Fx &f) { f.h(&info.levelCount); });
        w.rec(7014, [&](Fx &f) { f.h(&info.storedWord); });
        int16_t *tables[3] = {info.memberCounts, info.firstMembers, info.shownCounts};
        for (int k = 0; k < 3; ++k)
            if (tables[k]) w.rec(int16_t(7015 + k), [&](Fx &f) { f.h(tables[k], HBW_MAXLEVELS); });
    }
    for (int16_t p = 0; p < pages && !w.st; ++p) {
        int16_t page = store->pages[p], maxRow = -1, maxCol = -1;
        ScanVMax(page, &maxRow, &maxCol);
        // Row by row as the reader expects, visiting only the stored blocks of each band of rows:
        // a file that put one cell far out must not make every later save walk the empty sheet.
        const auto blocks = hbw::storedBlocks(page);
        // A band is the run of blocks that share a first row, so such blocks have to lie next to
        // each other in the list. Each row crosses the band's blocks in list order before the next
        // row starts.
        for (size_t band = 0; band < blocks.size() && !w.st;) {
            size_t bandEnd = band;
            while (bandEnd < blocks.size() && blocks[bandEnd].first == blocks[band].first) ++bandEnd;
            const int32_t firstRow = blocks[band].first;
            // r and c are 32-bit so that stepping past 32767 does not wrap; maxRow and maxCol
            // bound them before the casts to 16 bits.
            for (int32_t r = firstRow; r < firstRow + hbw::vdm::kSide && r <= maxRow && !w.st; ++r)
                for (size_t b = band; b < bandEnd && !w.st; ++b)
                    for (int32_t c = blocks[b].second; c < blocks[b].second + hbw::vdm::kSide && c <= maxCol && !w.st; ++c) {
                        CellRecord cell{};
                        GetCellRecord(page, int16_t(r), int16_t(c), &cell);
                        // p is the page's place in the list, while page is the id that the cell
                        // calls take.
                        int16_t head[3] = {p, int16_t(r), int16_t(c)};
                        uint8_t fmt[2] = {cell.format, cell.align};
                        int16_t tag = cell.kind == CELL_COLDATA ? 7002 : cell.kind == CELL_LONG ? 7003
                                    : cell.kind == CELL_REAL ? 7004 : cell.kind == CELL_STRING ? 7006 : 0;
                        if (!tag) continue;  // empty cells and formulas are not kept
                        w.rec(tag, [&](Fx &f) {
                            f.h(head, 3);
                            if (tag == 7002) return f.h(&cell.data.colData);
                            f.c(fmt, 2);
                            if (tag == 7003) return f.l(&cell.data.l);
                            if (tag == 7004) return f.d(&cell.data.r);
                            // A text too long for one record is cut, and still ends with its NUL.
                            const char *text = cell.data.s ? cell.data.s : "";
                            // The longest text gives 6 + 2 + 65519 + 1 = 65528 bytes, within the
                            // 65535 a record can hold.
                            f.c(const_cast<char *>(text), std::min<size_t>(std::strlen(text), 0xFFFF - 16));
                            char nul = 0;
                            f.c(&nul, 1);
                        });
                    }
            band = bandEnd;
        }
        // Ends the page, and goes out for an empty page too, since the reader learns which page it
        // is on by counting these marks.
        w.rec(7012, [](Fx &) {});
    }
    // Makes the reader drop the runs it has staged so far. It is written even when no run follows,
    // so that an empty list is also recorded as met.
    w.rec(7007, [](Fx &) {});
    for (bool format : {false, true}) {
        auto *list = static_cast<LL_List *>(format ? g->dlook.formatRuns : g->dlook.alignRuns);
        std::vector<const FormatRun *> runs;
        for (auto *r = list ? static_cast<const FormatRun *>(list->head) : nullptr; r; r = r->next) runs.push_back(r);
        // Kept newest first, written oldest first: a reader appending each rebuilds the same order.
        for (size_t k = runs.size(); k-- > 0;) {
            const FormatRun *r = runs[k];
            w.rec(format ? 7009 : 7008, [&](Fx &f) {
                // Columns come before rows, first and last side by side, and readData picks them
                // apart by these positions. The leading 0 is not used on loading.
                int32_t v[6] = {0, r->value, r->firstCol, r->lastCol, r->firstRow, r->lastRow};
                for (int32_t &x : v) f.h32(x);
            });
        }
    }
    w.rec(7010, [](Fx &) {});
}

void writeAttributes(Writer &w) {
    simples(w, 4000, 4002);
    for (int16_t o = 4003; o <= 4005; ++o) object(w, 1039, o);
    simples(w, 4006, 4009);
    for (int16_t o = 4012; o <= 4027; ++o) object(w, 6045, o);
    simples(w, 4028, 4029);
    for (int16_t o = 4030; o <= 4032; ++o) object(w, 1039, o);
}

void writePreview(Writer &w, Graph *g) {
    w.obj(11000, 11001, -1, [&](Fx &f) {
        const char *d = g->fileDescription && *g->fileDescription ? g->fileDescription : " ";
        f.c(const_cast<char *>(d), std::min<size_t>(std::strlen(d), 0xFFFF - 8) + 1);
    });
    w.rec(11002, [&](Fx &f) { f.h(&g->thumbWidth); });
    w.rec(11003, [&](Fx &f) { f.h(&g->thumbHeight); });
    w.rec(11004, [&](Fx &f) { f.h(&g->thumbColors[0][0], 768); });
    // Missing pixels or a negative side give an empty record. At one byte a pixel, 320 by 200 is
    // 64000 and fits; beyond 65535 the rest is cut.
    size_t n = g->thumbPixels ? size_t(std::max<int16_t>(g->thumbWidth, 0)) * size_t(std::max<int16_t>(g->thumbHeight, 0)) : 0;
    w.rec(11005, [&](Fx &f) { f.c(g->thumbPixels, std::min<size_t>(n, 0xFFFF)); });
}

// ---- reading ----

int16_t readInstRecord(Ctx &x, int16_t tag, int16_t obj, int16_t idx, In &in) {
    Fx f{nullptr, &in};
    // Tags 9003 to 9005 state the kind, and for other tags the object does. Object 1041 does not,
    // so the last kind opened is used: after a 9004, a 9001 for 1041 fills the area's colour until
    // a 9003 switches to the line.
    int kind = tag == 9004 ? K_AREA : tag == 9003 ? K_LINE : tag == 9005 ? K_FONT : (obj == 1041 ? x.st->lastKind : -1);
    int16_t err = 0;
    Inst inst = instOf(x, obj, idx, kind, err);
    if (err) return err;
    switch (tag) {
    case 9003: case 9004: wordRun(f, inst, 5, 4); break;
    case 9005: wordRun(f, inst, 3, 13); break;
    case 9001: {
        int16_t flag = in.w();
        inst.setFlag(flag);
        wordRun(f, inst, 0, 5);
        break;
    }
    case 9002:
        if (inst.kind == K_LINE) return HBW_SHORTIO;
        for (int j = 0; j < 5; ++j) f.h(inst.ext(j));
        break;
    default: {
        // An effect record makes the handle when it is missing, so a layer can arrive without a
        // 10000 before it.
        SFXHandle *s = inst.makeSfx();
        if (!s) return HBW_NOMEMORY;
        if (tag == 10000) {
            effectHead(f, s);
            break;
        }
        int16_t layer = in.w();
        if (!in.ok || layer < 0 || layer >= SFX_LAYER_COUNT) return HBW_SHORTIO;
        if (tag == 10001) layerHead(f, s->layers[layer]);
        else layerUnion(f, tag, s->layers[layer]);
    }
    }
    // Set only once the record was accepted, so a refused record does not change where later 1041
    // records go.
    if (tag == 9003 || tag == 9004 || tag == 9005) x.st->lastKind = inst.kind;
    return 0;
}

int16_t readFontEntry(Stage &st, int16_t idx, In &in) {
    uint8_t *fonts = st.img.sec[hbw::SEC_FONTS];
    uint8_t *countField = fonts + T().offsetInSection(hbw::SEC_FONTS, T().fontsVarptr - 1);
    uint8_t *tableField = fonts + T().offsetInSection(hbw::SEC_FONTS, T().fontsVarptr);
    uint32_t stride = varStride(T().fontsVarptr);
    if (!st.fontsMet) {
        // The file's font master replaces the Graph's.
        _FreePtr(get<uint8_t *>(tableField), __FILE__, __LINE__);
        put<uint8_t *>(tableField, nullptr);
        put<int32_t>(countField, 0);
        st.fontsMet = true;
    }
    int32_t count = get<int32_t>(countField);
    if (idx < 0 || idx > count) return HBW_SHORTIO;
    auto *table = get<uint8_t *>(tableField);
    if (idx == count) {
        // The count is kept outside this block, so capacity comes from the block's size. It grows
        // by halves: an empty table gets room for 4 entries, and the fifth raises that to 4 + 2 +
        // 4 = 10.
        size_t room = table ? SizeOfPtr(table) / stride : 0;
        if (size_t(count) + 1 > room) {
            size_t want = std::max<size_t>(size_t(count) + 1, room + room / 2 + 4);
            auto *grown = static_cast<uint8_t *>(hbw::allocPtrOf(uint64_t(want) * stride, true));
            if (!grown) return HBW_NOMEMORY;
            if (table) std::memcpy(grown, table, size_t(count) * stride);
            _FreePtr(table, __FILE__, __LINE__);
            table = grown;
            put(tableField, table);
        }
        put<int32_t>(countField, count + 1);
    }
    uint8_t *e = table + size_t(idx) * stride;
    in.raw(e, 34);
    e[31] = 0;  // the face name stays terminated within its 32 bytes
    in.i16(e + 34);
    return 0;
}

int16_t readCell(Stage &st, int16_t tag, In &in) {
    StagedCell c{};
    int16_t head[3];
    in.i16(head, 3);
    // The page follows from the 7012 marks met so far; the page word in head[0] is read but not
    // used.
    c.page = st.curPage;
    c.row = head[1];
    c.col = head[2];
    if (!in.ok || c.row < 0 || c.col < 0) return HBW_SHORTIO;
    if (tag == 7002) {
        c.kind = CELL_COLDATA;
        in.i16(&c.colData);
    } else {
        uint8_t fmt[2];
        in.raw(fmt, 2);
        c.format = fmt[0];
        c.align = fmt[1];
        if (tag == 7003) {
            c.kind = CELL_LONG;
            in.i32(&c.l);
        } else if (tag == 7004) {
            c.kind = CELL_REAL;
            in.f64(&c.r);
        } else {
            c.kind = CELL_STRING;
            const char *p = reinterpret_cast<const char *>(in.p + in.pos);
            // Stops at the first NUL or at the end of the record, whichever comes first, so a text
            // without a terminator is taken whole.
            c.s.assign(p, strnlen(p, in.left()));
            in.pos = in.n;
        }
    }
    if (!in.ok) return HBW_SHORTIO;
    st.dataMet = true;
    // A cell that arrives with no page count before it still gets a page to belong to.
    if (st.pageCount < 1) st.pageCount = 1;
    st.cells.push_back(std::move(c));
    return 0;
}

int16_t readData(Stage &st, int16_t tag, In &in) {
    switch (tag) {
    case 7000: in.w(); return 0;
    case 7001: {
        int16_t n = in.w();
        // A page list holds 512 pages: a file announcing more is not one this engine wrote.
        if (!in.ok || n < 0 || n > 512) return HBW_SHORTIO;
        st.dataMet = true;
        st.pageCount = n;
        st.curPage = 0;
        st.cells.clear();
        return 0;
    }
    case 7002: case 7003: case 7004: case 7006: return readCell(st, tag, in);
    case 7005: return 0;
    case 7012:
        // Stays on the last page: with three pages two marks lead from 0 to 1 and 2, and the third
        // leaves it at 2.
        if (st.curPage + 1 < st.pageCount) ++st.curPage;
        return 0;
    case 7007:
        st.runsMet = true;
        st.runs.clear();
        return 0;
    case 7008: case 7009: {
        int16_t v[6];
        in.i16(v, 6);
        if (!in.ok) return HBW_SHORTIO;
        // The record has the two columns before the two rows, while the staged run takes first
        // column, first row, last column, last row: hence 2, 4, 3, 5.
        StagedRun r{tag == 7009, v[1], {v[2], v[4], v[3], v[5]}};
        st.runsMet = true;
        st.runs.push_back(r);
        return 0;
    }
    case 7010: return 0;
    case 7013: case 7014:
        in.i16(tag == 7013 ? &st.levelCount : &st.storedWord);
        st.levelsMet = true;
        return 0;
    case 7015: case 7016: case 7017:
        in.i16(st.tables[tag - 7015], HBW_MAXLEVELS);
        st.tableMet[tag - 7015] = true;
        st.levelsMet = true;
        return 0;
    default: return 0;
    }
}

int16_t readPreview(Stage &st, int16_t tag, In &in) {
    switch (tag) {
    case 11000: {
        int16_t idx = in.w(), obj = in.w();
        if (!in.ok || obj != 11001) return HBW_SHORTIO;
        (void)idx;
        const char *p = reinterpret_cast<const char *>(in.p + in.pos);
        st.description.assign(p, strnlen(p, in.left()));
        in.pos = in.n;
        st.descriptionMet = true;
        return 0;
    }
    case 11002: st.thumbWidth = in.w(); st.thumbMet = true; return 0;
    case 11003: st.thumbHeight = in.w(); st.thumbMet = true; return 0;
    case 11004: in.i16(&st.thumbColors[0][0], 768); st.thumbMet = true; return 0;
    case 11005:
        st.thumbPixels.assign(in.p + in.pos, in.p + in.n);
        in.pos = in.n;
        st.thumbMet = true;
        return 0;
    default: return 0;
    }
}

bool inRange(int16_t tag, int16_t a, int16_t b) { return tag >= a && tag <= b; }

size_t fixedLength(int16_t tag) {
    // Sizes include the 4 bytes of index and object. 0 means the length is not tested for the tag.
    switch (tag) {
    case 6029: return 4 + 6;
    case 6030: return 4 + 16 + 512;
    case 9009: return 4 + 4 + 32 + 2;
    case 9010: return 4 + 6;
    case 9011: return 4 + 16;
    default: return 0;
    }
}

// The old font master: its head with the announced entry count (9009), then each entry (9010).
int16_t readOldFonts(Stage &st, int16_t tag, int16_t idx, In &in) {
    Fx f{nullptr, &in};
    if (tag == 9009) {
        int16_t head[2];
        in.i16(head, 2);
        in.raw(st.oldNames, sizeof st.oldNames);
        int16_t count = in.w();
        // head[0] is the buffer size and head[1] the free bytes in it, which cannot exceed it;
        // writeGraph clamps to the same rule.
        if (!in.ok || head[0] < 0 || head[1] < 0 || head[1] > head[0] || count < 0 || count > kListMost)
            return HBW_SHORTIO;
        st.oldFontsMet = true;
        st.oldBufSize = head[0];
        st.oldFreeBytes = head[1];
        st.oldCount = count;
        st.oldEntries.clear();
        return 0;
    }
    // An entry beyond the announced count, or one that leaves a gap, is not one of the list.
    if (!st.oldFontsMet || idx < 0 || idx >= st.oldCount || size_t(idx) > st.oldEntries.size()) return HBW_SHORTIO;
    // An index already present is filled again, so a repeated entry overwrites the earlier one.
    if (size_t(idx) == st.oldEntries.size()) st.oldEntries.push_back({});
    oldFontEntry(f, st.oldEntries[size_t(idx)]);
    return 0;
}

// The riser visualisation list: an entry's words (9011) open it, its colour record (9001) and
// effect records follow.
int16_t readVisualize(Stage &st, int16_t tag, int16_t idx, In &in) {
    Fx f{nullptr, &in};
    std::vector<VisualizeRec> &list = st.visualize;
    if (!st.visualizeMet) {
        // The file's list replaces the Graph's.
        st.visualizeMet = true;
        list.clear();
    }
    // Only the words record may add an entry; a colour or effect record for the next index is
    // refused.
    bool opens = tag == 9011;
    if (idx < 0 || size_t(idx) > list.size() || (size_t(idx) == list.size() && !opens) || idx >= kListMost)
        return HBW_SHORTIO;
    if (size_t(idx) == list.size()) list.push_back({});
    VisualizeRec &e = list[size_t(idx)];
    switch (tag) {
    case 9011: visualizeWords(f, e); return 0;
    case 9001: visualizeColour(f, e); return 0;
    case 10000: case 10001: case 10002: case 10003: case 10004: case 10005: case 10006: case 10007: case 10008:
    case 10009: case 10010:
        // An effect of the entry's colour record: an entry here has no place for one.
        in.pos = in.n;
        return 0;
    default: return HBW_SHORTIO;
    }
}

}  // namespace

namespace hbw::tgf {

bool knownTag(int16_t tag) {
    // Records of this format; any other tag is skipped by its length.
    static const int16_t single[] = {1000, 1001, 1003, 1005, 1011, 1012, 1013, 1015, 1038, 1039, 1045, 1046, 1047,
                                     1048, 1049, 1051, 1052, 1056, 1057, 1060, 2010, 2030, 2084, 2085, 2087, 2109,
                                     2116, 2118, 2119, 3000, 3031, 3036, 4028, 4029, 6015, 6016, 6044, 6045};
    static const int16_t ranges[][2] = {{2000, 2006}, {2034, 2036}, {2047, 2060}, {2089, 2096}, {2101, 2106},
                                        {2111, 2114}, {2128, 2131}, {2136, 2138}, {3004, 3026}, {4000, 4002},
                                        {4006, 4009}, {6000, 6013}, {6019, 6040}, {7000, 7010}, {7012, 7017},
                                        {9001, 9011}, {10000, 10010}, {11000, 11005}};
    if (std::find(std::begin(single), std::end(single), tag) != std::end(single)) return true;
    for (const auto &r : ranges)
        if (inRange(tag, r[0], r[1])) return true;
    return false;
}

int16_t writeRecords(TIFFGraphContext *c, Graph *g, Images &img, int32_t mask) {
    Writer w{c, Ctx{}};
    w.x.img = &img;
    w.x.annos = g;
    w.x.defArea = &g->defaultArea;
    w.x.defLine = &g->defaultLine;
    w.x.defFont = &g->defaultFont;
    // These point into the Graph itself, so the bodies work on its live fields and no copy is made
    // first.
    for (int k = 0; k < 3; ++k) w.x.detWords[k] = g->detList[k].spare;
    w.x.drawingState = g->drawingState;
    w.x.objectFonts = &g->perObjectFonts;
    // Mask 223 leaves out the preview and the cells, 255 the preview alone; other values write
    // both.
    if (mask != 223 && mask != 255) writePreview(w, g);
    if (!w.st) writeLook(w);
    if (!w.st) writeDataLook(w);
    if (!w.st) writeGraph(w, g);
    if (!w.st && mask != 223) writeCells(w, g);
    if (!w.st) writeAttributes(w);
    return w.st;
}

int16_t applyRecord(Stage &st, int16_t tag, In &in) {
    if (inRange(tag, 11000, 11005)) return readPreview(st, tag, in);
    if (!st.haveImages) return 0;   // a partial load takes the preview records only
    // Taken before any index and object are read, since the cell, run and level records have
    // neither in front.
    if (inRange(tag, 7000, 7017)) return readData(st, tag, in);
    Ctx x;
    x.img = &st.img;
    x.annos = st.scratch;
    x.defArea = st.defArea;
    x.defLine = st.defLine;
    x.defFont = st.defFont;
    x.st = &st;
    x.grow = true;
    for (int k = 0; k < 3; ++k) x.detWords[k] = st.detWords[k];
    x.drawingState = st.drawingState;
    x.objectFonts = &st.objectFonts;
    Fx f{nullptr, &in};
    switch (tag) {
    case 1000: case 1001: case 1005:
        // The error state of the Graph that wrote the file, and a word this engine keeps no field for.
        in.w();
        return 0;
    case 1015: case 1047: case 1048: case 1051: case 1052: case 1056: case 1057: case 1060:
        in.i16(&st.fileWords[fileWordSlot(tag)]);
        return 0;
    case 1003: in.i16(&st.palette[0][0], 768); return 0;
    case 1049: in.i32(&st.fileLong); return 0;
    case 1011: in.f64(&st.tcDouble); return 0;
    case 1012: in.i16(&st.tcWord1); return 0;
    case 1013: in.i16(&st.tcWord2); return 0;
    case 1038: in.i16(&st.riserDetNodeLimit); return 0;
    case 1045: in.f64(&st.docWidth); return 0;
    case 1046: in.f64(&st.docHeight); return 0;
    default: break;
    }
    // This comes before the index and object are read: a simple record has neither, and its first
    // word is already the value.
    if (simpleBody(x, tag, f)) return 0;
    // Records of one size only: one of another size was written to another layout.
    if (size_t want = fixedLength(tag); want && in.n != want) return HBW_SHORTIO;
    int16_t idx = in.w(), obj = in.w();
    if (!in.ok) return HBW_SHORTIO;
    // Taken out ahead of the switch because 2148 shares tags 9001 and 10000 to 10010 with areas,
    // lines and fonts.
    if (obj == 2148) return readVisualize(st, tag, idx, in);
    switch (tag) {
    case 9007:
        if (obj != 1002 || idx < 0 || idx > 2) return HBW_SHORTIO;
        in.i16(&st.washBands[2 * idx], 2);
        return 0;
    case 9008:
        if (obj != 1021) return HBW_SHORTIO;
        return readFontEntry(st, idx, in);
    case 6031: case 6032: case 6033: case 6034: case 6035: case 6036: case 6037: case 6038: case 6039: case 6040: {
        if (tag == 6037 && obj == 1035) {
            st.stateBytesMet = true;
            st.stateBytes.assign(in.p + in.pos, in.p + in.n);
            in.pos = in.n;
            return 0;
        }
        if (obj != 1014) return HBW_SHORTIO;
        if (tag == 6036) return 0;                  // kind 8 is never made: its data has no place
        if (tag == 6031 && !st.annotationsMet) {
            // The file's annotation list replaces the Graph's.
            st.annotationsMet = true;
            FreeAllAnodes(st.scratch);
            st.nodes.clear();
        }
        // A union record ahead of the first 6031 is refused; otherwise it would work on a list
        // that the first 6031 is about to throw away.
        if (!st.annotationsMet) return HBW_SHORTIO;
        int16_t err = 0;
        Anode *n = nodeAt(x, idx, err);
        if (!n) return err;
        if (tag == 6031) {
            nodeHead(f, n);
            return 0;
        }
        return nodeUnion(f, tag, n);
    }
    case 9009: case 9010:
        if (obj != 1020) return HBW_SHORTIO;
        return readOldFonts(st, tag, idx, in);
    case 9001: case 9002: case 9003: case 9004: case 9005: case 10000: case 10001: case 10002: case 10003:
    case 10004: case 10005: case 10006: case 10007: case 10008: case 10009: case 10010:
        // The same rule for the area, line and font of an annotation: the file's own list has to
        // be started before they can be attached to a node.
        if (inRange(obj, 1041, 1044) && !st.annotationsMet) return HBW_SHORTIO;
        return readInstRecord(x, tag, obj, idx, in);
    case 6020: {
        if (obj != 2134 && obj != 2135) return HBW_SHORTIO;
        int item = obj == 2134 ? 122 : 124;
        int32_t e = T().L[item];
        // The record has no count: what is left of it, two bytes an entry, gives the number. 40
        // bytes after the index and object make 20 entries.
        size_t n = in.left() / 2;
        uint8_t *field = lookItem(st.img, item);
        MEMHDL h = hbw::allocHandleOf(4 + uint64_t(n) * varStride(e), true);
        if (!h) return HBW_NOMEMORY;
        auto *b = static_cast<uint8_t *>(h);
        put<int32_t>(b, int32_t(n));
        for (size_t k = 0; k < n; ++k) in.i16(b + 4 + k * varStride(e));
        // The new list replaces the old instead of growing it, and the old one is freed only once
        // the new one is filled.
        _FreeHandle(get<uint8_t *>(field), __FILE__, __LINE__);
        put<uint8_t *>(field, b);
        return 0;
    }
    default: return objectBody(x, tag, obj, idx, f);
    }
}

}  // namespace hbw::tgf
