// The descriptions of every part of the typed-stream graph file, built once into one entry table.
// The marks of the stored format are kept item by item: "never" fields occupy memory and never the
// stream, "from n" fields are present from control version n on, "before n" below it. Writers
// write version 7; older files are read through the same table.
#include "pks_tables.h"

namespace {

using hbw::PksTables;

// When a field is present in the stream. Builder::add copies both members into the entry, so the
// gate lives on in the table as flags and threshold; the threshold has a meaning only beside
// PKS_FROM or PKS_BEFORE.
struct Gate {
    uint8_t flags;
    uint32_t threshold;
};
constexpr Gate kAlways{0, 0};
constexpr Gate kNever{PKS_NEVER, 0};
constexpr Gate from(uint32_t v) { return {PKS_FROM, v}; }
constexpr Gate before(uint32_t v) { return {PKS_BEFORE, v}; }

// Appends entries to the table it refers to. Entries are named by their index and not by address,
// because each push_back may move the vector's storage.
struct Builder {
    PksTables &t;
    // Appends one entry and returns its index. What count means depends on the kind: a number of
    // values for PKS_INT16, of elements for PKS_ARRAY, the bytes of one element for PKS_HVARARRAY,
    // the bytes pointed to for PKS_POINTER, the expected value for PKS_CHECK, and a table index
    // for PKS_REUSE and PKS_STRUCT.
    int32_t add(int8_t kind, int32_t count = 1, Gate g = kAlways) {
        PKSEntry x{};
        x.kind = kind;
        x.count = count;
        x.flags = g.flags;
        x.threshold = g.threshold;
        // A plain entry covers only itself; compound and structure overwrite this once their
        // members are in.
        x.span = 1;
        t.e.push_back(x);
        return int32_t(t.e.size() - 1);
    }
    // A compound field: its members are what the body adds.
    template <typename Body>
    int32_t compound(int8_t kind, int32_t count, Gate g, Body body) {
        int32_t i = add(kind, count, g);
        body();
        // The span counts the head and everything below it, nested members included, so the entry
        // after the compound is at i + span. An array of pointers to a reused record has span 3
        // (array, pointer, reuse) and the pointer inside it span 2. The head is looked up again by
        // index because the body's additions may have moved the table.
        t.e[size_t(i)].span = int16_t(t.e.size() - size_t(i));
        return i;
    }
    // Refers to a structure without copying its entries. The STRUCT entry must already exist,
    // since its index is stored here by value; a later change to the structure's members shows in
    // every place that reuses it.
    int32_t reuse(int32_t structEntry, Gate g = kAlways) { return add(PKS_REUSE, structEntry, g); }
    // A reusable structure: its entries, then the STRUCT entry that names them.
    template <typename Body>
    int32_t structure(int32_t *firstOut, Body body) {
        // The members come first and the STRUCT entry follows them, holding the absolute indexes
        // of the first (count) and last (span) member. This span is a position and not a length as
        // in a compound, and since it is 16 bits wide, the structures must end below index 32,768.
        int32_t first = int32_t(t.e.size());
        body();
        int32_t last = int32_t(t.e.size() - 1);
        int32_t s = add(PKS_STRUCT, first);
        t.e[size_t(s)].span = int16_t(last);
        if (firstOut) *firstOut = first;
        return s;
    }
    // Checks are gated from version 1, so a file of control version 0 is read without them.
    int32_t check(int32_t value) { return add(PKS_CHECK, value, from(1)); }
    int32_t i16(int32_t n, Gate g = kAlways) { return add(PKS_INT16, n, g); }
    // The byte count is stored as given and is not compared with the structure: t.area is reached
    // with 34 from L[5] and with 32 from D[14]. Use structSize for the memory a structure takes.
    int32_t ptrTo(int32_t bytes, int32_t structEntry, Gate g = kAlways) {
        return compound(PKS_POINTER, bytes, g, [&] { reuse(structEntry); });
    }
    int32_t neverPtr(int32_t bytes) { return add(PKS_POINTER, bytes, kNever); }
};

// An effect layer is laid out as the engine's effect record keeps it, on 2-byte boundaries: its union
// starts 26 bytes in and a picture's number right after the picture's kind word.
void layer(Builder &b) {
    // Sets the flag on an entry already added, which works because add returns the index.
    auto packed = [&](int32_t i) { b.t.e[size_t(i)].flags |= PKS_PACKED2; };
    b.add(PKS_CONTROL, 0);
    b.i16(12);
    // The union entries carry no kind number, so only their order after the control entry tells
    // them apart. A branch inserted or moved here shifts the meaning of those behind it.
    b.compound(PKS_UNION, 0, kAlways, [&] { b.i16(11); });                        // kind 3
    b.compound(PKS_UNION, 0, kAlways, [&] {                                       // kind 6
        b.i16(4);
        b.add(PKS_CHAR, 64);
        b.add(PKS_CHAR, 64, from(6));
        b.i16(1);
        packed(b.add(PKS_INT32, 1));
    });
    b.compound(PKS_UNION, 0, kAlways, [&] {                                       // kind 4
        b.i16(4);
        b.add(PKS_CHAR, 64);
        b.add(PKS_CHAR, 64, from(6));
        b.i16(1);
        // Unlike the branch for kind 6, the number only takes up memory here and is not in the
        // stream.
        packed(b.add(PKS_INT32, 1, kNever));
    });
    for (int n : {1, 1, 1, 1, 4, 3, 2}) b.compound(PKS_UNION, 0, kAlways, [&] { b.i16(n); });  // kinds 1 2 8 7 11 5, none
}

// Builds the table in dependency order: the effect record, then the looks that point to it, then
// the sections that reuse the looks. The result holds indexes and no addresses into itself, so it
// can be returned by value.
PksTables build() {
    PksTables t{};
    Builder b{t};
    // Reusable records first: no section range reaches them.
    t.sfx = b.structure(nullptr, [&] {
        b.i16(2);
        b.compound(PKS_ARRAY, 6, kAlways, [&] { layer(b); });
    });
    // The common start of area, line and font. The 1012 bytes are the effect record: two words (4)
    // and six layers of 168, each 26 bytes before the union and 142 for its largest branch (8 + 64
    // + 64 + 2 + 4). The sum only comes out with the packed layout of layer. It reads t.sfx when
    // called, so that must be set first.
    auto colourHead = [&] {
        b.i16(1);
        b.compound(PKS_MEMHDL, 1012, kAlways, [&] { b.reuse(t.sfx); });
    };
    // With the handle counted as 4 bytes this adds up to 34: 2 + 4 + 18 + 10. The last five words
    // are in the stream only from version 5.
    t.area = b.structure(&t.areaFirst, [&] {
        colourHead();
        b.i16(9);
        b.i16(5, from(5));
    });
    t.line = b.structure(&t.lineFirst, [&] {
        colourHead();
        b.i16(9);
    });
    t.font = b.structure(&t.fontFirst, [&] {
        colourHead();
        b.i16(16);
        b.i16(2, kNever);
        b.i16(5, from(5));
    });
    t.axisRange = b.structure(&t.axisRangeFirst, [&] {
        b.i16(1);
        b.add(PKS_DOUBLE, 2);
        b.i16(5);
        b.add(PKS_DOUBLE, 2);
        b.add(PKS_DOUBLE, 4, kNever);
        b.i16(4);
    });
    t.axis = b.structure(&t.axisFirst, [&] {
        // A[n] keeps the table index of the axis record's field n, for offsetIn and others that
        // address a field by number. One set serves all six axes, since L[32] to L[37] reuse this
        // one structure.
        int32_t *A = t.A;
        A[1] = b.i16(1);
        A[2] = b.i16(2, kNever);
        A[3] = b.i16(1, from(5));
        A[4] = b.i16(1, from(3));
        A[5] = b.i16(2, from(5));
        A[6] = b.add(PKS_DOUBLE, 3, kNever);
        A[7] = b.i16(1, kNever);
        A[8] = b.i16(4);
        A[9] = b.i16(3, kNever);
        A[10] = b.i16(2);
        A[11] = b.i16(3, kNever);
        A[12] = b.i16(2, from(5));
        A[13] = b.i16(3, kNever);
        A[14] = b.i16(2);
        A[15] = b.i16(3, kNever);
        A[16] = b.i16(2);
        A[17] = b.i16(3, kNever);
        A[18] = b.add(PKS_DOUBLE, 2, kNever);
        A[19] = b.i16(2, kNever);
        A[20] = b.neverPtr(50);
        A[21] = b.i16(6);
        A[22] = b.add(PKS_DOUBLE, 2, kNever);
        A[23] = b.neverPtr(2);
        A[24] = b.i16(3);
        A[25] = b.i16(3, kNever);
        A[26] = b.i16(4);
        A[27] = b.add(PKS_CHAR, 6, kNever);
        A[28] = b.i16(1);
        A[29] = b.i16(1, kNever);
        A[30] = b.i16(1);
        A[31] = b.i16(1, kNever);
        A[32] = b.i16(2, from(5));
    });

    // ---- section 0: the look ----
    int32_t *L = t.L;
    // first and last are inclusive table indexes, so first is taken before the section's first
    // entry is added. L[n] is an index too, but the numbers do not run in step: L[5] is first + 4,
    // while L[6] is first + 7, because the array's pointer and reuse entries lie between them.
    t.first[hbw::SEC_LOOK] = int32_t(t.e.size());
    L[1] = b.check(200);
    L[2] = b.i16(2);
    L[3] = b.add(PKS_CHAR, 16);
    L[4] = b.i16(4);
    L[5] = b.compound(PKS_ARRAY, 1, kAlways, [&] { b.ptrTo(34, t.area); });
    // The gate is on the pointer inside and not on the array, so the item keeps its place in the
    // numbering whatever the version. Version 7 files carry this area in section 7 instead.
    L[6] = b.compound(PKS_ARRAY, 1, kAlways, [&] { b.ptrTo(32, t.area, before(5)); });
    L[7] = b.compound(PKS_ARRAY, 42, kAlways, [&] { b.ptrTo(34, t.area); });
    L[8] = b.i16(1);
    L[9] = b.compound(PKS_ARRAY, 44, kAlways, [&] { b.ptrTo(24, t.line); });
    L[10] = b.i16(12);
    for (int k = 11; k <= 23; ++k) L[k] = b.reuse(t.font);
    L[24] = b.i16(4);
    L[25] = b.check(201);
    L[26] = b.i16(18);
    L[27] = b.i16(19, kNever);
    L[28] = b.reuse(t.font, kNever);
    L[29] = b.i16(1, kNever);
    L[30] = b.i16(44);
    L[31] = b.check(202);
    for (int k = 32; k <= 37; ++k) L[k] = b.reuse(t.axis);
    L[38] = b.i16(11);
    L[39] = b.add(PKS_DOUBLE, 4);
    L[40] = b.i16(2);
    L[41] = b.add(PKS_INT32, 1);
    L[42] = b.i16(31);
    L[43] = b.add(PKS_POINT, 2, kNever);
    L[44] = b.i16(3, kNever);
    L[45] = b.i16(1);
    L[46] = b.i16(3, from(5));
    L[47] = b.i16(2, kNever);
    L[48] = b.i16(5, from(5));
    L[49] = b.add(PKS_INT32, 2, from(5));
    L[50] = b.i16(4, from(5));
    L[51] = b.i16(4, from(7));
    L[52] = b.check(203);
    // The element size is the plain sum of its members without padding, 8 + 4 = 12 here; in L[55]
    // it is 16 + 2 + 256 = 274.
    L[53] = b.compound(PKS_HVARARRAY, 12, kAlways, [&] {
        b.add(PKS_DOUBLE, 1);
        b.i16(2);
    });
    L[54] = b.neverPtr(12);
    L[55] = b.compound(PKS_HVARARRAY, 274, kAlways, [&] {
        b.add(PKS_DOUBLE, 2);
        b.i16(1);
        b.add(PKS_CHAR, 256);
    });
    L[56] = b.neverPtr(274);
    L[57] = b.compound(PKS_HVARARRAY, 68, kAlways, [&] {
        b.i16(2);
        b.add(PKS_DOUBLE, 8);
    });
    L[58] = b.neverPtr(68);
    L[59] = b.check(204);
    // The two gates exclude each other: a version 4 file brings these seven words and not the five
    // of L[61], a version 5 or later file the reverse.
    L[60] = b.i16(7, before(5));
    L[61] = b.i16(5, from(5));
    L[62] = b.i16(5);
    L[63] = b.i16(2, from(1));
    L[64] = b.i16(9);
    L[65] = b.i16(3, kNever);
    L[66] = b.i16(13);
    L[67] = b.check(205);
    L[68] = b.add(PKS_INT32, 3);
    L[69] = b.compound(PKS_ARRAY, 4, kAlways, [&] { b.add(PKS_DOUBLE, 3); });
    L[70] = b.neverPtr(48);
    L[71] = b.add(PKS_INT32, 6);
    L[72] = b.i16(4);
    L[73] = b.compound(PKS_ARRAY, 3, kAlways, [&] { b.i16(3); });
    L[74] = b.i16(5);
    L[75] = b.compound(PKS_ARRAY, 8, kAlways, [&] {
        b.i16(12);
        b.reuse(t.font);
        b.i16(3);
    });
    L[76] = b.neverPtr(516);
    L[77] = b.i16(6);
    L[78] = b.neverPtr(16);
    L[79] = b.i16(1);
    L[80] = b.add(PKS_INT32, 3);
    L[81] = b.i16(2);
    L[82] = b.add(PKS_INT32, 1);
    L[83] = b.i16(2);
    L[84] = b.neverPtr(36);
    L[85] = b.i16(1);
    L[86] = b.neverPtr(138);
    L[87] = b.i16(2);
    L[88] = b.check(206);
    L[89] = b.check(207);
    L[90] = b.neverPtr(70);
    // The text-chart box: its fields from L91 on, kept once here and again as each element of L109.
    auto box = [&](bool record) {
        int32_t k = 91;
        auto mark = [&](int32_t i) {
            // Only the frame box is recorded, as L[91] to L[108]. The 18 calls below must stay 18
            // and in order: one more would write L[109], and one moved would renumber the items
            // behind it.
            if (record) L[k] = i;
            ++k;
        };
        mark(b.add(PKS_RECT, 1));
        mark(b.reuse(t.font));
        mark(b.ptrTo(34, t.area));
        mark(b.ptrTo(24, t.line));
        mark(b.i16(2));
        mark(b.add(PKS_RECT, 1));
        mark(b.i16(6));
        mark(b.add(PKS_DOUBLE, 1));
        mark(b.neverPtr(20));
        mark(b.i16(5));
        mark(b.ptrTo(34, t.area));
        mark(b.ptrTo(24, t.line));
        mark(b.i16(6));
        mark(b.neverPtr(16));
        mark(b.i16(1, from(2)));
        mark(b.i16(1, kNever));
        mark(b.neverPtr(32));
        mark(b.neverPtr(8));
    };
    box(true);
    // The same fields once more as the array's element, unrecorded so that L[91] to L[108] still
    // name the frame box. The 166 bytes count pointers as 4 bytes and rectangles as 16.
    L[109] = b.compound(PKS_HVARARRAY, 166, kAlways, [&] { box(false); });
    L[110] = b.neverPtr(148);
    L[111] = b.i16(1);
    L[112] = b.compound(PKS_HVARARRAY, 52, kAlways, [&] { b.reuse(t.font); });
    L[113] = b.neverPtr(50);
    L[114] = b.i16(1);
    L[115] = b.check(208);
    L[116] = b.i16(12);
    L[117] = b.check(209);
    // The 4 is one pointer counted as 4 bytes. Where pointers are wider an element takes more
    // memory, so elements are to be reached through PksImageArray, whose stride comes from
    // pksBlockSize, and not by multiplying with this number.
    L[118] = b.compound(PKS_HVARARRAY, 4, kAlways, [&] { b.ptrTo(34, t.area); });
    L[119] = b.neverPtr(4);
    L[120] = b.compound(PKS_HVARARRAY, 4, kAlways, [&] { b.ptrTo(24, t.line); });
    L[121] = b.neverPtr(4);
    L[122] = b.compound(PKS_HVARARRAY, 2, kAlways, [&] { b.i16(1); });
    L[123] = b.neverPtr(2);
    L[124] = b.compound(PKS_HVARARRAY, 2, kAlways, [&] { b.i16(1); });
    L[125] = b.neverPtr(2);
    L[126] = b.i16(3);
    L[127] = b.compound(PKS_HVARARRAY, 24, kAlways, [&] {
        b.ptrTo(24, t.line);
        b.ptrTo(52, t.font);
        b.i16(7);
    });
    L[128] = b.neverPtr(22);
    L[129] = b.check(210);
    L[130] = b.i16(4);
    t.last[hbw::SEC_LOOK] = int32_t(t.e.size() - 1);

    // ---- section 1: the two-dimensional attribute words ----
    t.first[hbw::SEC_ATTR] = int32_t(t.e.size());
    b.check(400);
    // No index is recorded for the words; they are found as the entry after first[SEC_ATTR].
    b.i16(71);
    b.check(401);
    t.last[hbw::SEC_ATTR] = int32_t(t.e.size() - 1);

    // ---- section 2: the data look ----
    int32_t *D = t.D;
    t.first[hbw::SEC_DLOOK] = int32_t(t.e.size());
    D[1] = b.check(300);
    D[2] = b.i16(1);
    D[3] = b.compound(PKS_HVARARRAY, 10, kAlways, [&] { b.i16(5); });
    D[4] = b.neverPtr(10);
    D[5] = b.i16(27);
    for (int k = 6; k <= 9; ++k) D[k] = b.reuse(t.axisRange);
    D[10] = b.i16(1);
    D[11] = b.check(301);
    // 74 + 20 + 34 = 128 bytes in memory; the last 34 are never in the stream.
    D[12] = b.compound(PKS_HVARARRAY, 128, kAlways, [&] {
        b.i16(37);
        b.add(PKS_INT32, 5);
        b.add(PKS_CHAR, 34, kNever);
    });
    D[13] = b.neverPtr(128);
    D[14] = b.compound(PKS_HVARARRAY, 12, kAlways, [&] {
        b.i16(4);
        b.ptrTo(32, t.area);
    });
    D[15] = b.neverPtr(12);
    D[16] = b.i16(1);
    D[17] = b.compound(PKS_HVARARRAY, 2, kAlways, [&] { b.i16(1); });
    D[18] = b.neverPtr(2);
    D[19] = b.check(302);
    D[20] = b.neverPtr(0);
    D[21] = b.neverPtr(0);
    D[22] = b.neverPtr(0);
    t.last[hbw::SEC_DLOOK] = int32_t(t.e.size() - 1);

    // ---- section 3: the text-chart texts ----
    t.first[hbw::SEC_TEXTS] = int32_t(t.e.size());
    b.check(500);
    b.i16(1);
    b.neverPtr(16);
    // An element is 4 + 8 + 4 + 4 = 20 bytes, with handles and pointers counted as 4. It owns an
    // array of its own, so replacing or releasing an element concerns two levels of memory.
    t.textsArray = b.compound(PKS_HVARARRAY, 20, kAlways, [&] {
        b.add(PKS_TEXTHDL, 1);
        b.i16(4);
        b.neverPtr(4);
        b.compound(PKS_HVARARRAY, 4, kAlways, [&] { b.i16(2); });
    });
    b.check(501);
    t.last[hbw::SEC_TEXTS] = int32_t(t.e.size() - 1);

    // ---- section 4: the annotation list ----
    t.first[hbw::SEC_ANNOS] = int32_t(t.e.size());
    // The 112 bytes are 60 of common fields and 52 for the largest union, with links and pointers
    // counted as 4 bytes. A branch that grows beyond 52 must raise this number as well.
    t.anno = b.compound(PKS_HLLTYPEA, 112, kAlways, [&] {
        b.check(600);
        b.add(PKS_CONTROL, 1);
        b.add(PKS_HLLNEXT, 1);
        b.add(PKS_HLLPREV, 1);
        b.i16(1);
        b.add(PKS_RECT, 1);
        b.ptrTo(32, t.area);
        b.ptrTo(22, t.line);
        b.ptrTo(50, t.font);
        b.i16(2);
        b.add(PKS_RECT, 1);
        b.compound(PKS_UNION, 24, kAlways, [&] {  // node types 5, 13, 14, 19 on
            b.add(PKS_POINT, 2);
            b.i16(4);
        });
        b.compound(PKS_UNION, 6, kAlways, [&] {   // 3, 6, 18: polygons
            b.i16(1);
            b.add(PKS_POLYREF, 1);
        });
        b.compound(PKS_UNION, 52, kAlways, [&] {  // 12, 17
            b.add(PKS_RECT, 1);
            b.add(PKS_POINT, 2);
            b.add(PKS_DOUBLE, 2);
            b.i16(2);
        });
        b.compound(PKS_UNION, 4, kAlways, [&] { b.i16(1); });  // 8
        b.compound(PKS_UNION, 36, kAlways, [&] {  // 1, 9, 10, 11, 15, 16: texts
            // The text handle is in the stream only from version 4, whereas the handle in section
            // 3 has no such gate.
            b.add(PKS_TEXTHDL, 1, from(4));
            b.i16(7);
            b.ptrTo(32, t.area);
            b.ptrTo(22, t.line);
            b.i16(5);
        });
        b.compound(PKS_UNION, 34, kAlways, [&] {  // 0
            b.add(PKS_POINT, 2);
            b.add(PKS_DOUBLE, 1);
            b.i16(5);
        });
        b.compound(PKS_UNION, 2, kAlways, [&] { b.i16(1); });  // 4
        b.check(601);
    });
    // The last entry is a member of the list's own compound: last counts entries of every depth,
    // not just the top level.
    t.last[hbw::SEC_ANNOS] = int32_t(t.e.size() - 1);

    // ---- section 5, the data cells, has a format of its own ----
    t.first[hbw::SEC_CELLS] = t.last[hbw::SEC_CELLS] = -1;

    // ---- section 6: the font master ----
    t.first[hbw::SEC_FONTS] = int32_t(t.e.size());
    b.add(PKS_VPSIZE, 1);
    t.fontsVarptr = b.compound(PKS_VARPTR, 36, kAlways, [&] {
        b.add(PKS_CHAR, 34);
        b.i16(1);
    });
    t.last[hbw::SEC_FONTS] = int32_t(t.e.size() - 1);

    // ---- section 7: the area the look carried as L6 in older files ----
    t.first[hbw::SEC_AREA] = int32_t(t.e.size());
    // The pointer entry is also first[SEC_AREA], and the range holds just it and its reuse entry.
    t.sepArea = b.ptrTo(32, t.area);
    t.last[hbw::SEC_AREA] = int32_t(t.e.size() - 1);
    return t;
}

}  // namespace

namespace hbw {

// s must be the index of a STRUCT entry, whose count and span are the first and last member; the
// same two fields of another kind of entry would give a wrong range.
uint32_t PksTables::structSize(int32_t s) const {
    PKSDescriptor d{e[size_t(s)].count, e[size_t(s)].span, e.data(), nullptr};
    return PKSMemorySize(&d, nullptr);
}

int32_t PksTables::offsetIn(int32_t s, int32_t item) const {
    return PKSFieldOffset(e.data(), e[size_t(s)].count, e[size_t(s)].span, item);
}

const PksTables &pksTables() {
    // Built on the first call and shared unchanged from then on. The language makes this
    // initialisation happen once even when threads call together, and the reference stays valid
    // until static objects are destroyed at exit.
    static const PksTables t = build();
    return t;
}

}  // namespace hbw
