// The typed-stream engine: a record with every compound kind (texts, pointers, variable arrays,
// variable pointers, a linked list with polygons, a union) written and read back in both byte
// orders, the gates, unions and lists at the byte level, and damaged streams refused with every
// block released.
#include "file_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace hbwtest;

namespace {

void expectEqual(const Rec &a, const Rec &b) {
    EXPECT_EQ(a.w[0], b.w[0]);
    EXPECT_EQ(a.w[1], b.w[1]);
    EXPECT_STREQ(static_cast<const char *>(a.text), static_cast<const char *>(b.text));
    ASSERT_TRUE(a.inner && b.inner);
    EXPECT_EQ(a.inner->a, b.inner->a);
    EXPECT_EQ(a.inner->d, b.inner->d);
    EXPECT_EQ(std::string(a.inner->name, 6), std::string(b.inner->name, 6));
    int32_t na, nb;
    std::memcpy(&na, a.arr, 4);
    std::memcpy(&nb, b.arr, 4);
    ASSERT_EQ(na, nb);
    for (int i = 0; i < na; ++i) {
        Elem ea = elemAt(a.arr, i), eb = elemAt(b.arr, i);
        EXPECT_EQ(ea.k, eb.k);
        ASSERT_EQ(ea.p == nullptr, eb.p == nullptr);
        if (ea.p) {
            EXPECT_EQ(ea.p->d, eb.p->d);
        }
    }
    ASSERT_EQ(a.vcount, b.vcount);
    for (int i = 0; i < a.vcount; ++i) {
        EXPECT_EQ(a.vptr[i].a, b.vptr[i].a);
        EXPECT_EQ(a.vptr[i].d, b.vptr[i].d);
    }
    EXPECT_EQ(std::memcmp(&a.r, &b.r, sizeof a.r), 0);
    EXPECT_EQ(std::memcmp(&a.p, &b.p, sizeof a.p), 0);
    const Node *x = a.head, *y = b.head;
    const Node *prevY = nullptr;
    for (; x && y; x = x->next, y = y->next) {
        EXPECT_EQ(x->type, y->type);
        EXPECT_EQ(y->prev, prevY);
        ASSERT_EQ(GetPolyPointCount(x->poly), GetPolyPointCount(y->poly));
        for (int32_t k = 0; k < GetPolyPointCount(x->poly); ++k) {
            EXPECT_EQ(x->poly->pts[k].x, y->poly->pts[k].x);
            EXPECT_EQ(x->poly->pts[k].y, y->poly->pts[k].y);
        }
        prevY = y;
    }
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(y, nullptr);
    EXPECT_EQ(b.tail, prevY);
    EXPECT_EQ(a.ctl, b.ctl);
    EXPECT_EQ(a.u.d, b.u.d);
}

// Writers that put every value in the other byte order, as a machine of that order would.
int16_t swapped(IOStream *s, int32_t n, void *buf, int width, int unit) {
    std::vector<uint8_t> v(size_t(n) * width);
    std::memcpy(v.data(), buf, v.size());
    for (size_t i = 0; i < v.size(); i += unit) std::reverse(v.begin() + i, v.begin() + i + unit);
    return IOwrite(s, v.data(), int32_t(v.size())) == int32_t(v.size()) ? 0 : 5;
}
int16_t W16(IOStream *s, int32_t n, void *b) { return swapped(s, n, b, 2, 2); }
int16_t W32(IOStream *s, int32_t n, void *b) { return swapped(s, n, b, 4, 4); }
int16_t W64(IOStream *s, int32_t n, void *b) { return swapped(s, n, b, 8, 8); }
int16_t WPairs(IOStream *s, int32_t n, void *b) { return swapped(s, n, b, 8, 4); }
int16_t WPair(IOStream *s, int32_t n, void *b) { return swapped(s, n, b, 4, 4); }

std::vector<uint8_t> writeRec(Rec &r, bool otherOrder, uint32_t *count = nullptr) {
    Ram ram;
    PKSControl c;
    InitControl(&c, 7, 2);
    if (otherOrder) {
        c.writeInt16 = W16;
        c.writeInt32 = W32;
        c.writeIeee64 = W64;
        c.writeRect = WPairs;
        c.writePoint = WPair;
    }
    PKSDescriptor d = recDescriptor();
    uint32_t n = 0;
    EXPECT_EQ(PKSWrite(&ram.s, &n, &r, &c, &d), 0);
    if (count) *count = n;
    return ram.bytes();
}

int16_t readRec(const std::vector<uint8_t> &bytes, Rec &r, int16_t order) {
    Ram ram(bytes);
    PKSControl c;
    InitControl(&c, 7, order);
    PKSDescriptor d = recDescriptor();
    uint32_t n = 0;
    int16_t st = PKSRead(&ram.s, &n, &r, &c, &d);
    if (st == 0) {
        EXPECT_EQ(n, bytes.size());
    }
    return st;
}

void freeRec(Rec &r) {
    PKSControl c;
    InitControl(&c, 7, 2);
    PKSDescriptor d = recDescriptor();
    EXPECT_EQ(PKSFree(&r, &c, &d), 0);
}

struct BlockCount {
    int32_t h0, p0;
    BlockCount() { GetLiveBlockCounts(&h0, &p0); }
    void expectSame() {
        int32_t h, p;
        GetLiveBlockCounts(&h, &p);
        EXPECT_EQ(h, h0);
        EXPECT_EQ(p, p0);
    }
};

}  // namespace

TEST(TypedStreams, DescriptionsLayOutMemoryAsTheCompilerDoes) {
    PKSDescriptor d = recDescriptor();
    uint32_t align = 0;
    EXPECT_EQ(PKSMemorySize(&d, &align), sizeof(Rec));
    EXPECT_EQ(align, alignof(Rec));
    PKSDescriptor inner = {24, 26, recTable().data(), nullptr};
    EXPECT_EQ(PKSMemorySize(&inner, nullptr), sizeof(Inner));
}

// A field marked packed sits at the next even offset, as in a record packed on 2-byte boundaries.
TEST(TypedStreams, APackedFieldLaysOutOnTwoByteBoundaries) {
#pragma pack(push, 2)
    struct Packed {
        int16_t a;
        int32_t b;
        int16_t c;
    };
#pragma pack(pop)
    std::vector<PKSEntry> t = {E(PKS_INT16), E(PKS_INT32, 1, 1, PKS_PACKED2), E(PKS_INT16)};
    PKSDescriptor d = {0, 2, t.data(), nullptr};
    uint32_t align = 0;
    EXPECT_EQ(PKSMemorySize(&d, &align), sizeof(Packed));
    EXPECT_EQ(align, 2u);
    EXPECT_EQ(PKSFieldOffset(t.data(), 0, 2, 1), int32_t(offsetof(Packed, b)));
    EXPECT_EQ(PKSFieldOffset(t.data(), 0, 2, 2), int32_t(offsetof(Packed, c)));
}

TEST(TypedStreams, EveryKindComesBackInEitherByteOrder) {
    BlockCount blocks;
    for (bool otherOrder : {false, true}) {
        SCOPED_TRACE(otherOrder ? "big-endian" : "little-endian");
        Rec a, b{};
        fill(a);
        uint32_t written = 0;
        std::vector<uint8_t> bytes = writeRec(a, otherOrder, &written);
        EXPECT_EQ(written, bytes.size());
        PKSControl c;
        InitControl(&c, 7, 2);
        PKSDescriptor d = recDescriptor();
        uint32_t sized = 0;
        EXPECT_EQ(PKSSize(&sized, &a, &c, &d), 0);
        EXPECT_EQ(sized, bytes.size());
        std::vector<uint8_t> seed = bytes;
        seed.insert(seed.begin(), otherOrder ? 1 : 0);
        keepSeed("typed_stream", otherOrder ? "record-be.bin" : "record-le.bin", seed);
        ASSERT_EQ(readRec(bytes, b, otherOrder ? 1 : 2), 0);
        expectEqual(a, b);
        // The text keeps its stored length from save to save.
        EXPECT_EQ(SizeOfHandle(b.text), 12u);
        if (!otherOrder) {
            EXPECT_EQ(writeRec(b, false), bytes);
        }
        freeRec(a);
        freeRec(b);
        EXPECT_EQ(b.head, nullptr);
        EXPECT_EQ(b.inner, nullptr);
    }
    blocks.expectSame();
}

TEST(TypedStreams, GatesUnionsAndChecksAtTheByteLevel) {
    struct {
        int16_t three[3];
        int16_t next;
    } rec{};
    // Present from version 5 only: under version 3 nothing is read and the next field takes the
    // first stream value, 6 bytes further on.
    PKSEntry gated[] = {E(PKS_INT16, 3, 1, PKS_FROM, 5), E(PKS_INT16)};
    PKSDescriptor d = {0, 1, gated, nullptr};
    Ram ram({0x2A, 0x00});
    PKSControl c;
    InitControl(&c, 3, 2);
    uint32_t n = 0;
    ASSERT_EQ(PKSRead(&ram.s, &n, &rec, &c, &d), 0);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(rec.next, 42);

    // A layer kind of 3 selects the 22-byte alternative; the field after the union starts 142 bytes
    // after the union's start.
    struct Layer {
        int16_t kind;
        union {
            int16_t small[11];
            uint8_t big[142];
        } u;
        int16_t after;
    } layer{};
    PKSEntry un[] = {E(PKS_CONTROL, 0), E(PKS_UNION, 22, 2), E(PKS_INT16, 11), E(PKS_UNION, 142, 2),
                     E(PKS_CHAR, 142), E(PKS_INT16)};
    PKSDescriptor du = {0, 5, un, nullptr};
    std::vector<uint8_t> bytes = {3, 0};
    for (int i = 0; i < 11; ++i) bytes.insert(bytes.end(), {uint8_t(i + 1), 0});
    bytes.insert(bytes.end(), {0x39, 0x30});
    Ram ru(bytes);
    InitControl(&c, 7, 2);
    n = 0;
    ASSERT_EQ(PKSRead(&ru.s, &n, &layer, &c, &du), 0);
    EXPECT_EQ(n, 26u);
    EXPECT_EQ(layer.u.small[10], 11);
    EXPECT_EQ(layer.after, 12345);

    // A check point that finds another value ends the walk; a variable pointer needs its size field.
    PKSEntry check[] = {E(PKS_CHECK, 600), E(PKS_INT16)};
    PKSDescriptor dc = {0, 1, check, nullptr};
    Ram rc({0x57, 0x02, 1, 0});
    EXPECT_EQ(PKSRead(&rc.s, &n, &rec, &c, &dc), PKS_CHECKFAILED);
    PKSEntry lone[] = {E(PKS_VARPTR, 2, 2), E(PKS_INT16)};
    PKSDescriptor dv = {0, 1, lone, nullptr};
    void *ptr[2] = {};
    Ram rv({0, 0, 0, 0});
    EXPECT_EQ(PKSRead(&rv.s, &n, ptr, &c, &dv), PKS_NOVPSIZE);
    PKSEntry bad[] = {E(-40)};
    PKSDescriptor db = {0, 0, bad, nullptr};
    EXPECT_EQ(PKSRead(&rv.s, &n, ptr, &c, &db), PKS_BADKIND);
    PKSEntry none[] = {E(-6)};
    PKSDescriptor dn = {0, 0, none, nullptr};
    EXPECT_EQ(PKSRead(&rv.s, &n, ptr, &c, &dn), PKS_NOHANDLER);
}

TEST(TypedStreams, SwappedPointsAndRectanglesComeBackInOrder) {
    Point p{};
    Ram rp({0x00, 0x02, 0x00, 0x01});
    PKSControl c;
    InitControl(&c, 7, 1);
    PKSEntry pe[] = {E(PKS_POINT)};
    PKSDescriptor d = {0, 0, pe, nullptr};
    ASSERT_EQ(PKSRead(&rp.s, nullptr, &p, &c, &d), 0);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 2);
}

TEST(TypedStreams, ListsAndVariableArraysReuseOrReleaseWhatTheFieldHolds) {
    BlockCount blocks;
    Rec a;
    fill(a);
    std::vector<uint8_t> bytes = writeRec(a, false);
    // The list's stream form: 1, node, 1, node, 0 (a node: its type and polygon).
    // Before it: 4 (words) + 13 (text) + 18 (inner) + 28 (array) + 52 (variable pointer) + 12 (rect, point).
    const size_t listStart = 127;
    ASSERT_GT(bytes.size(), listStart + 2);
    EXPECT_EQ(bytes[listStart], 1);
    EXPECT_EQ(bytes[listStart + 2 + 2 + 4 + 12], 1);

    // Reading into a record that already holds blocks: the same element count keeps the array's
    // block, and the list nodes are reused.
    Rec b;
    fill(b);
    void *arr = b.arr;
    Node *head = b.head;
    ASSERT_EQ(readRec(bytes, b, 2), 0);
    EXPECT_EQ(b.arr, arr);
    EXPECT_EQ(b.head, head);
    expectEqual(a, b);

    // One element more re-allocates the array; a list of no nodes releases the whole list.
    SetvarHdlSize(&a.arr, nullptr, sizeof(Elem), 3);
    for (Node *n = a.head; n;) {
        Node *next = n->next;
        FreePolyHandle(n->poly);
        _FreeHandle(n, __FILE__, __LINE__);
        n = next;
    }
    a.head = a.tail = nullptr;
    bytes = writeRec(a, false);
    ASSERT_EQ(readRec(bytes, b, 2), 0);
    int32_t count;
    std::memcpy(&count, b.arr, 4);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(b.head, nullptr);
    EXPECT_EQ(b.tail, nullptr);
    freeRec(a);
    freeRec(b);
    blocks.expectSame();
}

TEST(TypedStreams, DamagedStreamsAreRefusedAndEverythingReadIsReleased) {
    BlockCount blocks;
    Rec a;
    fill(a);
    std::vector<uint8_t> bytes = writeRec(a, false);
    // Cut at every byte: the read fails, and the Free walk releases whatever it attached.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        Rec b{};
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
        EXPECT_NE(readRec(part, b, 2), 0) << cut;
        freeRec(b);
    }
    // Counts beyond what the stream holds are refused before anything is allocated for them.
    const size_t arrCount = 4 + 13 + 18, vptrCount = arrCount + 28;
    for (size_t at : {arrCount, vptrCount}) {
        for (uint32_t n : {0x7FFFFFFFu, 0x80000000u, 1000u}) {
            std::vector<uint8_t> bad = bytes;
            std::memcpy(&bad[at], &n, 4);
            Rec b{};
            EXPECT_EQ(readRec(bad, b, 2), HBW_SHORTIO) << at << " " << n;
            freeRec(b);
        }
    }
    // A list in memory that comes back on itself is refused, not followed for ever.
    a.tail->next = a.head;
    {
        Ram ram;
        PKSControl c;
        InitControl(&c, 7, 2);
        PKSDescriptor d = recDescriptor();
        EXPECT_EQ(PKSWrite(&ram.s, nullptr, &a, &c, &d), PKS_LISTLOOP);
        uint32_t n = 0;
        EXPECT_EQ(PKSSize(&n, &a, &c, &d), PKS_LISTLOOP);
    }
    a.tail->next = nullptr;
    freeRec(a);
    blocks.expectSame();
}
