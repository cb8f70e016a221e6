// The typed-stream engine: four generic walks (In, Out, Free, Size) that move any described
// record between memory and a stream, so that no record needs serialising code of its own.
// Memory is this machine's: each field sits at its natural alignment within its record, and
// pointers and handles are native, so a description walks the engine's own structures. What a
// stream holds is fixed by the kinds alone, in the byte order the control's readers undo.
//
// Streams come from outside: every count read is held against what the stream still has
// before anything is allocated for it, and a walk stops at its first failure with everything it
// allocated attached to the record, where the owner's Free walk finds it.
#include "chartengine/hbwfiles.h"
#include "chartengine/hbwdraw.h"
#include "pks_records.h"
#include "files/claim.h"

#include <algorithm>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Carries records of any described shape to and from a stream by stepping through tables of
// PKSEntry. runWalk marks the record's start, walk aligns a cursor for each entry, and handle
// passes it to the function for its kind, which may call walk again for nested members. The four
// passes share these functions, so reading, writing, measuring and releasing agree on where a
// field lies. PKSControl carries the shared state: record base, depth, union selection, count
// field and link places. A control must go through InitControl first, a CONTROL entry must precede
// its union, and a VPSIZE entry must precede its VARPTR.
enum Pass { kIn, kOut, kFree, kSize };

// Bounds nesting twice over: layout sums past this depth give an empty layout, and walks return
// PKS_TOODEEP. Without it a REUSE entry that leads back to itself would recurse until the stack
// ran out.
constexpr int kMaxDepth = 32;
constexpr int16_t kListLoop = PKS_LISTLOOP;
constexpr uint32_t kPtr = sizeof(void *);

// Size and alignment of a field in memory, not in the stream. The size may be 0, but the alignment
// is at least 1 because alignUp divides by it.
struct Layout {
    uint32_t size, align;
};

// Rounds v up to a multiple of a, which must not be 0: 10 aligned to 8 is (10 + 7) / 8 * 8 = 16,
// and 16 stays 16.
uint32_t alignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

using hbw::get;
using hbw::put;

// Tells whether a field is in the stream under the control's version; it says nothing about
// memory, where an absent field still keeps its room. The threshold belongs to the later side:
// with threshold 5, a PKS_FROM field is there for version 5 and not for 4, and a PKS_BEFORE field
// is there for 4 and not for 5. An entry with several flags must pass each test.
bool present(const PKSEntry &e, const PKSControl *c) {
    uint32_t v = c->version & 0xFFFF;
    if (e.flags & PKS_NEVER) return false;
    if ((e.flags & PKS_FROM) && v < e.threshold) return false;
    if ((e.flags & PKS_BEFORE) && v >= e.threshold) return false;
    return true;
}

// A span counts the entry itself, so the members of entry i run from i + 1 to i + span - 1. A span
// of 0 or less is taken as 1, an entry without members, which keeps the layout scans moving
// forward.
int16_t spanOf(const PKSEntry &e) { return e.span > 0 ? e.span : 1; }

Layout rangeLayout(const PKSEntry *e, int32_t first, int32_t last, int depth);

int32_t naturalLayout(const PKSEntry *e, int32_t i, Layout &out, int depth);

// Memory size and alignment of the field at i, and the index after it.
int32_t entryLayout(const PKSEntry *e, int32_t i, Layout &out, int depth) {
    int32_t next = naturalLayout(e, i, out, depth);
    // Packing lowers only the alignment and leaves the size alone: a double after a single 16-bit
    // field then starts at offset 2 instead of 8.
    if (e[i].flags & PKS_PACKED2) out.align = std::min<uint32_t>(out.align, 2);
    return next;
}

// Gives the memory layout that the field's kind asks for and returns the index of the next field
// at the same level, past any members. A count of 0 or less gives size 0 but keeps the kind's
// alignment, so such an entry can still move the fields after it.
int32_t naturalLayout(const PKSEntry *e, int32_t i, Layout &out, int depth) {
    const PKSEntry &x = e[i];
    uint32_t n = x.count > 0 ? uint32_t(x.count) : 0;
    switch (x.kind) {
    case PKS_INT16: out = {2 * n, 2}; return i + 1;
    case PKS_INT32: out = {4 * n, 4}; return i + 1;
    case PKS_IEEE64: case PKS_IEEE64B: case PKS_DOUBLE: out = {8 * n, 8}; return i + 1;
    case PKS_CHAR: out = {n, 1}; return i + 1;
    case PKS_ATOM: out = {4 * n, 4}; return i + 1;
    case PKS_RAW10: out = {10 * n, 1}; return i + 1;
    case PKS_RECT: out = {uint32_t(sizeof(Rect)) * n, 4}; return i + 1;
    case PKS_POINT: out = {uint32_t(sizeof(Point)) * n, 4}; return i + 1;
    case PKS_CONTROL: out = {2, 2}; return i + 1;
    case PKS_CHECK: out = {0, 1}; return i + 1;
    case PKS_VPSIZE: out = {4, 4}; return i + 1;
    case PKS_TEXTHDL: case PKS_TEXTPTR: case PKS_POLYREF: case PKS_HLLNEXT: case PKS_HLLPREV:
        out = {kPtr, kPtr};
        return i + 1;
    // The members of these kinds describe the block pointed at, so they are stepped over here and
    // add nothing to the record that holds the pointer.
    case PKS_MEMHDL: case PKS_POINTER: case PKS_HVARARRAY: case PKS_VARPTR:
        out = {kPtr, kPtr};
        return i + spanOf(x);
    // The list takes two pointers in its record, head first and then tail, as doList reads them.
    case PKS_HLLTYPEA: out = {2 * kPtr, kPtr}; return i + spanOf(x);
    case PKS_ARRAY: {
        Layout el = depth < kMaxDepth ? rangeLayout(e, i + 1, i + spanOf(x) - 1, depth + 1) : Layout{0, 1};
        // minStream and doArray narrow the count in the same way, so layout, stream estimate and
        // walk agree on the number of elements.
        int16_t reps = int16_t(x.count);
        out = {reps > 0 ? el.size * uint32_t(reps) : 0, el.align};
        return i + spanOf(x);
    }
    case PKS_UNION: {
        Layout u{0, 1};
        int32_t j = i;
        // UNION entries that follow one another are the alternatives of one union, so two separate
        // unions need another entry between them, and the table needs a non-union entry after the
        // last alternative to end this loop. The union takes the largest size and the strictest
        // alignment: alternatives of 10 bytes aligned to 2 and 8 bytes aligned to 8 give 10
        // rounded up to 16.
        while (e[j].kind == PKS_UNION) {
            Layout alt = depth < kMaxDepth ? rangeLayout(e, j + 1, j + spanOf(e[j]) - 1, depth + 1) : Layout{0, 1};
            u.size = std::max({u.size, alt.size, e[j].count > 0 ? uint32_t(e[j].count) : 0u});
            u.align = std::max(u.align, alt.align);
            j += spanOf(e[j]);
        }
        out = {alignUp(u.size, u.align), u.align};
        return j;
    }
    case PKS_REUSE: {
        // A REUSE entry's count is not a length but the index, from the start of the table, of a
        // STRUCT entry. That entry in turn holds the first index of the shared members in count
        // and the last in span.
        const PKSEntry &s = e[x.count];
        out = (s.kind == PKS_STRUCT && depth < kMaxDepth) ? rangeLayout(e, s.count, s.span, depth + 1) : Layout{0, 1};
        return i + 1;
    }
    // A kind without a layout takes no room and is stepped over here without a report; it is the
    // walk that refuses it with an error.
    default: out = {0, 1}; return i + 1;
    }
}

// Places fields one after another as C places the members of a struct, and rounds the total up so
// that elements can follow each other in an array. One char, one 32-bit and one 16-bit value end
// at 1, 8 and 10, and the total becomes 12 with alignment 4. An empty range gives size 0 and
// alignment 1.
Layout rangeLayout(const PKSEntry *e, int32_t first, int32_t last, int depth) {
    uint32_t off = 0, al = 1;
    for (int32_t i = first; i <= last;) {
        Layout l;
        i = entryLayout(e, i, l, depth);
        off = alignUp(off, l.align) + l.size;
        al = std::max(al, l.align);
    }
    return {alignUp(off, al), al};
}

// Fewest stream bytes the fields first..last take under the control's version: what a count read
// from a stream is held against before anything is allocated for it.
uint32_t minStream(const PKSEntry *e, int32_t first, int32_t last, const PKSControl *c, int depth) {
    // Summed in 64 bits and capped only on return, so that large counts give a large minimum
    // instead of wrapping round to a small one that would let a bad count through.
    uint64_t total = 0;
    for (int32_t i = first; i <= last && depth < kMaxDepth;) {
        const PKSEntry &x = e[i];
        Layout skip;
        int32_t next = entryLayout(e, i, skip, depth);
        uint64_t n = x.count > 0 ? uint64_t(x.count) : 0;
        // An array is counted whatever its own flags say, because doArray does not look at them
        // either; its members are still judged one by one.
        if (present(x, c) || x.kind == PKS_ARRAY) {
            switch (x.kind) {
            case PKS_INT16: total += 2 * n; break;
            case PKS_INT32: case PKS_ATOM: total += 4 * n; break;
            case PKS_IEEE64: case PKS_IEEE64B: case PKS_DOUBLE: case PKS_RECT: total += 8 * n; break;
            case PKS_CHAR: total += n; break;
            case PKS_RAW10: total += 10 * n; break;
            case PKS_POINT: total += 4 * n; break;
            // These kinds may turn out to hold nothing, so only what they cost even then is
            // counted: a 16-bit length, flag, end mark, code or check value.
            case PKS_TEXTHDL: case PKS_TEXTPTR: case PKS_MEMHDL: case PKS_POINTER: case PKS_HLLTYPEA:
            case PKS_CONTROL: case PKS_CHECK: total += 2; break;
            case PKS_HVARARRAY: case PKS_VARPTR: case PKS_POLYREF: total += 4; break;
            case PKS_ARRAY: {
                int16_t reps = int16_t(x.count);
                if (reps > 0) total += uint64_t(reps) * minStream(e, i + 1, i + spanOf(x) - 1, c, depth + 1);
                break;
            }
            case PKS_REUSE: {
                const PKSEntry &s = e[x.count];
                if (s.kind == PKS_STRUCT) total += minStream(e, s.count, s.span, c, depth + 1);
                break;
            }
            // Unions add nothing because their alternative is not known before the code has been
            // read, and a count place or a list link has no bytes of its own in the stream. The
            // sum stays a lower bound, so a count that really fits is not refused.
            default: break;
            }
        }
        i = next;
    }
    return uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

// The bytes the stream holds past its position, as large as the file says it is (a sparse file may say a lot).
uint64_t remaining(IOStream *s) {
    if (!s) return 0;
    if (s->isRam) {
        auto *rf = static_cast<RamFile *>(s->cursor);
        int32_t pos = RFtell(rf);
        uint32_t len = GetRamFileSize(rf);
        // A position at or past the end means nothing is left; without the test the unsigned
        // subtraction would wrap to a huge number.
        return pos >= 0 && uint32_t(pos) < len ? len - uint32_t(pos) : 0;
    }
    struct stat st;
    // A file that cannot be asked for its size counts as having nothing left, so counts read from
    // it are held against 0 bytes.
    if (s->handle < 0 || fstat(s->handle, &st) != 0) return 0;
    int32_t pos = IOtell(s);
    if (pos < 0 || st.st_size <= pos) return 0;
    return uint64_t(st.st_size - pos);
}

// A count read from the stream names elements that must still be there, and whose images in memory are no
// more than a graph's stored parts may take, whatever the file holds.
bool plausible(IOStream *s, int32_t n, uint32_t elemStream, uint32_t elemMemory) {
    // Negative counts must go first, since the casts below would turn them into huge unsigned
    // numbers.
    if (n < 0) return false;
    // An element of size 0 is charged one byte here and in the stream test below, so that a count
    // of empty elements is bounded too: 1000 of them are charged as 1000 bytes. With n below 2^31
    // and sizes below 2^32 the 64-bit products cannot wrap.
    if (uint64_t(n) * std::max<uint32_t>(elemMemory, 1) > hbw::kMaxGraphBytes) return false;
    return files::claimFits(0, uint64_t(n) * std::max<uint32_t>(elemStream, 1), remaining(s), hbw::kMaxGraphBytes);
}

int16_t walk(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t **cur, const PKSEntry *e, int32_t first,
             int32_t last);

// Walks a compound's members over a block of its own, whose start the members align against.
int16_t walkBlock(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t *block, const PKSEntry *e,
                  int32_t first, int32_t last) {
    if (c->depth >= kMaxDepth) return PKS_TOODEEP;
    // The outer record's base is put back after the walk, because the fields that follow the block
    // in the outer record align against that record's start and not against this block.
    uint8_t *saveBase = c->recordBase;
    ++c->depth;
    c->recordBase = block;
    uint8_t *cursor = block;
    int16_t st = walk(pass, s, c, bc, &cursor, e, first, last);
    c->recordBase = saveBase;
    --c->depth;
    return st;
}

int16_t selectAlternative(const PKSControl *c, int32_t proc, int16_t code) {
    static const PKSSelectorProc builtIn[2] = {PKSSelectLayerKind, PKSSelectNodeType};
    // A table given in the control replaces the built-in one as a whole: an empty slot in it
    // yields -1 and does not fall back. The result -1 means that no alternative applies, and
    // doUnion then walks none.
    const PKSSelectorProc *table = c->selectors ? c->selectors : builtIn;
    if (proc < 0 || proc > 1 || !table[proc]) return -1;
    return table[proc](code);
}

// ---- the kinds ----

int16_t doSimple(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t **cur, const PKSEntry &x) {
    Layout l;
    // The entry is passed as a table of its own at index 0, which works only because the simple
    // kinds look at neither members nor the next entry.
    entryLayout(&x, 0, l, 0);
    int32_t n = x.count > 0 ? x.count : 0;
    int16_t st = 0;
    // A field absent under this version moves no bytes and keeps its value in memory, but the
    // cursor still passes over its room below; otherwise each later field would land too early.
    if (present(x, c)) {
        uint32_t streamBytes = 0;
        switch (x.kind) {
        case PKS_INT16:
            streamBytes = 2 * uint32_t(n);
            if (pass == kIn) st = c->readInt16(s, n, *cur);
            else if (pass == kOut) st = c->writeInt16(s, n, *cur);
            break;
        case PKS_INT32:
            streamBytes = 4 * uint32_t(n);
            if (pass == kIn) st = c->readInt32(s, n, *cur);
            else if (pass == kOut) st = c->writeInt32(s, n, *cur);
            break;
        case PKS_IEEE64: case PKS_IEEE64B: case PKS_DOUBLE:
            streamBytes = 8 * uint32_t(n);
            if (pass == kIn) st = c->readIeee64(s, n, *cur);
            else if (pass == kOut) st = c->writeIeee64(s, n, *cur);
            break;
        case PKS_CHAR: case PKS_ATOM: case PKS_RAW10: {
            // These kinds move as raw bytes and are not turned for the other byte order. ATOM is
            // four bytes wide like a 32-bit number, yet arrives just as it was written.
            streamBytes = l.size;
            if (pass == kIn) st = IOread(s, *cur, int32_t(l.size)) == int32_t(l.size) ? 0 : HBW_SHORTIO;
            else if (pass == kOut)
                st = IOwrite(s, *cur, int32_t(l.size)) == int32_t(l.size) ? 0
                     : (x.kind == PKS_CHAR ? HBW_NOTWRITTEN : HBW_SHORTIO);
            break;
        }
        case PKS_RECT: case PKS_POINT: {
            // Four (two) 16-bit values in the stream, sign-extended into 32-bit fields in memory.
            int values = x.kind == PKS_RECT ? 4 : 2;
            streamBytes = 2 * uint32_t(values) * uint32_t(n);
            for (int32_t k = 0; k < n && (pass == kIn || pass == kOut); ++k) {
                // A rectangle takes 16 bytes in memory against 8 in the stream, and a point 8
                // against 4, so the step through memory differs from the streamBytes counted
                // above.
                uint8_t *field = *cur + size_t(k) * 4 * values;
                int16_t v16[4];
                if (pass == kIn) {
                    st = x.kind == PKS_RECT ? c->readRect(s, 1, v16) : c->readPoint(s, 1, v16);
                    for (int v = 0; v < values; ++v) put<int32_t>(field + 4 * v, v16[v]);
                } else {
                    // Only the low 16 bits are written, so a coordinate must lie within -32768 to
                    // 32767 to come back unchanged: 70000 would return as 4464.
                    for (int v = 0; v < values; ++v) v16[v] = int16_t(get<int32_t>(field + 4 * v));
                    st = x.kind == PKS_RECT ? c->writeRect(s, 1, v16) : c->writePoint(s, 1, v16);
                }
            }
            break;
        }
        default: break;
        }
        // The count grows by what the field should take even when the transfer failed, so it is
        // exact only if the walk returns 0. Free moves nothing and adds nothing.
        if (pass != kFree) *bc += streamBytes;
    }
    *cur += l.size;
    return st;
}

int16_t doText(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t **cur, const PKSEntry &x) {
    bool handle = x.kind == PKS_TEXTHDL;
    uint8_t *field = *cur;
    *cur += kPtr;
    if (!present(x, c)) return 0;
    auto *text = get<uint8_t *>(field);
    auto release = [&] {
        if (handle) _FreeHandle(text, __FILE__, __LINE__);
        else _FreePtr(text, __FILE__, __LINE__);
        put<uint8_t *>(field, nullptr);
    };
    auto textLength = [&]() -> uint16_t {
        if (!text) return 0;
        // The text's length is its block's size less the closing zero byte, not the place of the
        // first zero: a block of 6 bytes has length 5. The cap keeps the length within the 16 bits
        // the stream has for it.
        MEMSIZE n = handle ? SizeOfHandle(text) : SizeOfPtr(text);
        return uint16_t(n > 0 ? std::min<MEMSIZE>(n - 1, 0xFFFF) : 0);
    };
    switch (pass) {
    case kIn: {
        // The old text goes before anything is read and release clears the field, so a failure
        // below cannot leave the record pointing at freed memory.
        if (text) release();
        text = nullptr;
        uint16_t len;
        int16_t st = c->readInt16(s, 1, &len);
        *bc += 2;
        if (st) return st;
        if (!files::claimFits(0, len, remaining(s), 0xFFFF)) return HBW_SHORTIO;
        // The extra cleared byte closes the text, since the stream does not carry a terminator. A
        // length of 0 still gets a block of one byte, so a missing text comes back from the stream
        // as an empty one.
        text = static_cast<uint8_t *>(handle ? _AllocHandleClear(len + 1u, __FILE__, __LINE__)
                                             : _AllocPtrClear(len + 1u, __FILE__, __LINE__));
        if (!text) return HBW_NOMEMORY;
        // Attached before its bytes are read, so that a short read leaves the block where the Free
        // walk can release it.
        put(field, text);
        *bc += len;
        return IOread(s, text, len) == len ? 0 : HBW_SHORTIO;
    }
    case kOut: {
        // A field without a text writes the length 0, so that the reader, which always reads a
        // length, stays in step with the fields that follow.
        uint16_t len = textLength();
        int16_t st = c->writeInt16(s, 1, &len);
        *bc += 2u + len;
        if (st) return st;
        return len == 0 || IOwrite(s, text, len) == len ? 0 : HBW_SHORTIO;
    }
    case kFree: if (text) release(); return 0;
    case kSize: *bc += 2u + textLength(); return 0;
    }
    return 0;
}

// MEMHDL and POINTER: a block of count bytes (at least its description's size) behind a presence
// flag. POINTER walks its block with a copy of the control, so a CONTROL field inside it leaves
// the caller's union selection alone.
int16_t doBlock(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t **cur, const PKSEntry *e, int16_t *idx) {
    const PKSEntry &x = e[*idx];
    bool handle = x.kind == PKS_MEMHDL;
    int32_t first = *idx + 1, last = *idx + spanOf(x) - 1;
    uint8_t *field = *cur;
    *cur += kPtr;
    *idx = int16_t(*idx + spanOf(x));
    if (!present(x, c)) return 0;
    auto *block = get<uint8_t *>(field);
    PKSControl local = *c;
    PKSControl *wc = handle ? c : &local;
    uint32_t bytes = std::max<uint32_t>(x.count > 0 ? uint32_t(x.count) : 0, rangeLayout(e, first, last, 0).size);
    switch (pass) {
    case kIn: {
        int16_t flag = 0;
        int16_t st = c->readInt16(s, 1, &flag);
        *bc += 2;
        // With a flag of 0 the field ends here, and a block the record already holds stays as it
        // is.
        if (st || !flag) return st;
        // An existing block is read into where it stands and is not resized, so it must already
        // have room for the number of bytes worked out above.
        if (!block) {
            block = static_cast<uint8_t *>(handle ? _AllocHandleClear(bytes, __FILE__, __LINE__)
                                                  : _AllocPtrClear(bytes, __FILE__, __LINE__));
            if (!block) return HBW_NOMEMORY;
            put(field, block);
        }
        return last >= first ? walkBlock(kIn, s, wc, bc, block, e, first, last) : 0;
    }
    case kOut: {
        int16_t flag = block ? 1 : 0;
        int16_t st = c->writeInt16(s, 1, &flag);
        *bc += 2;
        if (st || !block || last < first) return st;
        return walkBlock(kOut, s, wc, bc, block, e, first, last);
    }
    case kFree: {
        if (!block) return 0;
        // The members go first because their pointers lie inside the block. A failure among them
        // is reported but does not keep the block itself from being released.
        int16_t st = last >= first ? walkBlock(kFree, s, wc, bc, block, e, first, last) : 0;
        if (handle) _FreeHandle(block, __FILE__, __LINE__);
        else _FreePtr(block, __FILE__, __LINE__);
        put<uint8_t *>(field, nullptr);
        return st;
    }
    case kSize:
        *bc += 2;
        return block && last >= first ? walkBlock(kSize, s, wc, bc, block, e, first, last) : 0;
    }
    return 0;
}

// Walks n elements of a block, each at its own start so that its fields align as in an array.
int16_t walkElements(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t *elems, uint32_t stride, int32_t n,
                     const PKSEntry *e, int32_t first, int32_t last) {
    int16_t st = 0;
    // Free carries on past a failing element so that the others are still released, while the
    // remaining passes stop at once. Either way the first error is the one returned.
    for (int32_t k = 0; k < n && (st == 0 || pass == kFree); ++k) {
        int16_t r = walkBlock(pass, s, c, bc, elems + size_t(k) * stride, e, first, last);
        if (!st) st = r;
    }
    return st;
}

// A handle to {32-bit count; elements}. Out, Free and Size take a missing handle as an empty array.
int16_t doVarArray(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t **cur, const PKSEntry *e,
                   int16_t *idx) {
    const PKSEntry &x = e[*idx];
    int32_t first = *idx + 1, last = *idx + spanOf(x) - 1;
    uint8_t *field = *cur;
    *cur += kPtr;
    *idx = int16_t(*idx + spanOf(x));
    if (!present(x, c)) return 0;
    auto *block = get<uint8_t *>(field);
    // The entry may state an element larger than its described fields; the surplus is stepped over
    // in memory and does not appear in the stream.
    uint32_t stride = std::max<uint32_t>(x.count > 0 ? uint32_t(x.count) : 0, rangeLayout(e, first, last, 0).size);
    auto countIn = [&]() -> int32_t {
        if (!block) return 0;
        int32_t n = get<int32_t>(block);
        // The stored count is held to what the handle can contain: a handle of 44 bytes with a
        // stride of 8 has room for (44 - 4) / 8 = 5 elements, so a count of 9 is taken as 5.
        int64_t room = stride ? (int64_t(SizeOfHandle(block)) - 4) / stride : 0;
        return n < 0 ? 0 : int32_t(std::min<int64_t>(n, room));
    };
    switch (pass) {
    case kIn: {
        int32_t n = 0;
        int16_t st = c->readInt32(s, 1, &n);
        *bc += 4;
        if (st) return st;
        if (!plausible(s, n, minStream(e, first, last, c, 0), stride)) return HBW_SHORTIO;
        const uint64_t bytes = uint64_t(n) * stride + 4;
        if (block) {
            int32_t old = countIn();
            // What the old elements own is released before the handle changes size, since
            // shrinking it would lose the pointers in the elements cut off.
            walkElements(kFree, s, c, bc, block + 4, stride, old, e, first, last);
            if (old != n || SizeOfHandle(block) < bytes) {
                MEMHDL h = block;
                if (!hbw::reallocHandleTo(&h, bytes, true)) return HBW_NOMEMORY;
                block = static_cast<uint8_t *>(h);
                put(field, block);
            }
        } else {
            block = static_cast<uint8_t *>(hbw::allocHandleOf(bytes, true));
            if (!block) return HBW_NOMEMORY;
            put(field, block);
        }
        // The count is stored before the elements are read, so that after a failure halfway the
        // Free walk covers the elements already filled.
        put<int32_t>(block, n);
        // Elements begin right after the 4-byte count. Their fields align from each element's own
        // start and not from the machine address, so this offset does not change their layout.
        return walkElements(kIn, s, c, bc, block + 4, stride, n, e, first, last);
    }
    case kOut: {
        int32_t n = countIn();
        int16_t st = c->writeInt32(s, 1, &n);
        *bc += 4;
        if (st || !block) return st;
        return walkElements(kOut, s, c, bc, block + 4, stride, n, e, first, last);
    }
    case kFree: {
        if (!block) return 0;
        int16_t st = walkElements(kFree, s, c, bc, block + 4, stride, countIn(), e, first, last);
        _FreeHandle(block, __FILE__, __LINE__);
        put<uint8_t *>(field, nullptr);
        return st;
    }
    case kSize:
        *bc += 4;
        return block ? walkElements(kSize, s, c, bc, block + 4, stride, countIn(), e, first, last) : 0;
    }
    return 0;
}

// Moves no bytes: it only notes where the element count lies in memory, and doVarPtr reads or
// writes that count in the stream. The note holds until another VPSIZE replaces it, so a count
// entry belongs close before its VARPTR, with no other count entry between them.
int16_t doVpSize(PKSControl *c, uint8_t **cur) {
    c->sizeField = reinterpret_cast<int32_t *>(*cur);
    *cur += 4;
    return 0;
}

int16_t doVarPtr(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t **cur, const PKSEntry *e, int16_t *idx) {
    const PKSEntry &x = e[*idx];
    int32_t first = *idx + 1, last = *idx + spanOf(x) - 1;
    uint8_t *field = *cur;
    *cur += kPtr;
    *idx = int16_t(*idx + spanOf(x));
    // Tested before the version, so a description that lacks the count entry fails even where the
    // field itself would be absent.
    if (!c->sizeField) return PKS_NOVPSIZE;
    if (!present(x, c)) return 0;
    auto *sizeField = reinterpret_cast<uint8_t *>(c->sizeField);
    auto *block = get<uint8_t *>(field);
    uint32_t stride = std::max<uint32_t>(x.count > 0 ? uint32_t(x.count) : 0, rangeLayout(e, first, last, 0).size);
    // The count lives apart from the block: never trust it beyond the block's own size.
    auto countIn = [&]() -> int32_t {
        if (!block || !stride) return 0;
        int32_t n = get<int32_t>(sizeField);
        return n < 0 ? 0 : int32_t(std::min<int64_t>(n, SizeOfPtr(block) / stride));
    };
    switch (pass) {
    case kIn: {
        int32_t n = 0;
        int16_t st = c->readInt32(s, 1, &n);
        *bc += 4;
        if (st) return st;
        if (!plausible(s, n, minStream(e, first, last, c, 0), stride)) return HBW_SHORTIO;
        if (block) {
            // The old count is still needed here to find the old elements, so the count field must
            // not be reset before this walk.
            walkElements(kFree, s, c, bc, block, stride, countIn(), e, first, last);
            _FreePtr(block, __FILE__, __LINE__);
            block = nullptr;
            put<uint8_t *>(field, nullptr);
        }
        // The count drops to 0 while the pointer is null, so a failed allocation leaves an empty
        // array and not a count without elements. A count of 0 in the stream also ends with a null
        // pointer, whereas doVarArray keeps a handle with a zero count.
        put<int32_t>(sizeField, 0);
        if (n > 0) {
            block = static_cast<uint8_t *>(hbw::allocPtrOf(uint64_t(n) * stride, true));
            if (!block) return HBW_NOMEMORY;
        }
        put<int32_t>(sizeField, n);
        put(field, block);
        return walkElements(kIn, s, c, bc, block, stride, n, e, first, last);
    }
    case kOut: {
        // The count written is the one limited by the block's size and the walk below uses the
        // same number, so a reader finds as many elements as it was told.
        int32_t n = countIn();
        int16_t st = c->writeInt32(s, 1, &n);
        *bc += 4;
        if (st) return st;
        return walkElements(kOut, s, c, bc, block, stride, n, e, first, last);
    }
    case kFree: {
        int16_t st = walkElements(kFree, s, c, bc, block, stride, countIn(), e, first, last);
        _FreePtr(block, __FILE__, __LINE__);
        // The count field keeps its old value after Free; with the pointer cleared, countIn
        // answers 0 all the same.
        put<uint8_t *>(field, nullptr);
        return st;
    }
    case kSize: *bc += 4; return walkElements(kSize, s, c, bc, block, stride, countIn(), e, first, last);
    }
    return 0;
}

int16_t doArray(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t **cur, const PKSEntry *e, int16_t *idx) {
    const PKSEntry &x = e[*idx];
    int32_t first = *idx + 1, last = *idx + spanOf(x) - 1;
    *idx = int16_t(*idx + spanOf(x));
    Layout el = rangeLayout(e, first, last, 0);
    int16_t reps = int16_t(x.count);
    if (c->depth >= kMaxDepth) return PKS_TOODEEP;
    int16_t st = 0;
    ++c->depth;
    // The elements lie inside the current record, so the record base stays and walk aligns against
    // it. This works because the array starts at its members' strictest alignment and each
    // element's size is rounded up to it. The cursor is then set to the next element's start,
    // since the walk stops after the last field and before any padding.
    for (int16_t k = 0; k < reps && st == 0; ++k) {
        uint8_t *start = *cur;
        st = walk(pass, s, c, bc, cur, e, first, last);
        *cur = start + el.size;
    }
    --c->depth;
    return st;
}

int16_t doControl(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t **cur, const PKSEntry &x) {
    int16_t st = 0;
    if (present(x, c)) {
        if (pass == kIn) st = c->readInt16(s, 1, *cur);
        else if (pass == kOut) st = c->writeInt16(s, 1, *cur);
        if (pass != kFree) *bc += 2;
    }
    // The selection is renewed in every pass, Free and Size included, because those must also know
    // which alternative the union holds. If the code is not in the stream for this version, the
    // value in memory decides; after a failed transfer no alternative is selected.
    c->unionSelector = st ? -1 : selectAlternative(c, x.count, get<int16_t>(*cur));
    *cur += 2;
    return st;
}

int16_t doUnion(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t **cur, const PKSEntry *e, int16_t *idx) {
    Layout whole;
    int32_t after = entryLayout(e, *idx, whole, 0);
    uint8_t *start = *cur;
    int16_t st = 0;
    // Only the first alternative's flags decide whether the union is in the stream. When nothing
    // is selected no member is walked, but the cursor still passes over the whole union below.
    if (present(e[*idx], c) && c->unionSelector >= 0) {
        int32_t j = *idx;
        // Steps over as many alternatives as the selector says: 0 stays on the first, 2 passes
        // two. If the union has fewer, j ends on an entry that is no alternative and nothing is
        // walked.
        for (int16_t k = 0; k < c->unionSelector && e[j].kind == PKS_UNION; ++k) j += spanOf(e[j]);
        if (j < after && e[j].kind == PKS_UNION && j + spanOf(e[j]) - 1 >= j + 1) {
            uint8_t *cursor = start;
            ++c->depth;
            st = c->depth > kMaxDepth ? int16_t(PKS_TOODEEP) : walk(pass, s, c, bc, &cursor, e, j + 1, j + spanOf(e[j]) - 1);
            --c->depth;
        }
    }
    *cur = start + whole.size;
    *idx = int16_t(after);
    return st;
}

int16_t doReuse(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t **cur, const PKSEntry *e, int16_t *idx) {
    const PKSEntry &x = e[*idx];
    ++*idx;
    const PKSEntry &def = e[x.count];
    if (def.kind != PKS_STRUCT) return PKS_BADKIND;
    Layout l = rangeLayout(e, def.count, def.span, 0);
    uint8_t *start = *cur;
    int16_t st = 0;
    if (present(x, c)) {
        if (c->depth >= kMaxDepth) return PKS_TOODEEP;
        ++c->depth;
        // The shared members are walked in place within the current record, so neither a presence
        // flag nor a new record base is involved.
        st = walk(pass, s, c, bc, cur, e, def.count, def.span);
        --c->depth;
    }
    *cur = start + l.size;
    return st;
}

// Leaves the address of the link field in the control for walkNode to pick up. Links are not
// written, since the order of the nodes in the stream already gives them.
int16_t doLink(PKSControl *c, uint8_t **cur, bool next) {
    (next ? c->nextLinkField : c->prevLinkField) = *cur;
    *cur += kPtr;
    return 0;
}

// A doubly linked list of nodes: in the stream each node is a 16-bit 1 and its fields, and a
// 16-bit 0 ends the list. Walking memory, a node met twice ends the walk: a list that loops is
// refused rather than followed for ever.
int16_t walkNode(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t *node, const PKSEntry *e, int32_t first,
                 int32_t last, uint8_t **nextField, uint8_t **prevField) {
    // Each node gets its own copy of the control, so a union selection or link place found in one
    // node does not reach the next node or the caller. The two places start as null so that a
    // description without links can be told apart.
    PKSControl local = *c;
    local.nextLinkField = nullptr;
    local.prevLinkField = nullptr;
    int16_t st = walkBlock(pass, s, &local, bc, node, e, first, last);
    *nextField = static_cast<uint8_t *>(local.nextLinkField);
    *prevField = static_cast<uint8_t *>(local.prevLinkField);
    if (!st && (!*nextField || !*prevField)) st = PKS_NOHANDLER;  // a node description without its links
    return st;
}

// Releases the chain from node on, following next links; a chain that comes back on itself
// stops where it meets a node already released.
int16_t releaseChain(PKSControl *c, uint8_t *node, const PKSEntry *e, int32_t first, int32_t last) {
    int16_t st = 0;
    uint32_t guard = 0;
    while (node && guard++ < 0x7FFFFFF0u) {
        uint8_t *nextField, *prevField;
        uint32_t none = 0;
        int16_t r = walkNode(kFree, nullptr, c, &none, node, e, first, last, &nextField, &prevField);
        if (!st) st = r;
        // The next link is read after the node's contents are released and before the node itself
        // is. The Free pass leaves link fields alone, so the link is still there to read.
        uint8_t *next = nextField ? get<uint8_t *>(nextField) : nullptr;
        if (nextField) put<uint8_t *>(nextField, nullptr);
        _FreeHandle(node, __FILE__, __LINE__);
        node = next;
    }
    return st;
}

bool listLoops(uint8_t *head, const PKSEntry *e, int32_t first, int32_t last, PKSControl *c) {
    // The next link's place in a node is fixed by the description: find it once on the head.
    if (!head) return false;
    uint8_t *nextField, *prevField;
    uint32_t none = 0;
    PKSControl probe = *c;
    // The Size pass serves as the probe because it changes nothing in the node and needs no
    // stream.
    walkNode(kSize, nullptr, &probe, &none, head, e, first, last, &nextField, &prevField);
    if (!nextField) return false;
    size_t off = size_t(nextField - head);
    // One pointer takes single steps and the other double steps: in a loop they must meet, and in
    // a straight list the fast one reaches null. For A, B, C with C leading back to B, they stand
    // on B and C after one round and both on C after the second.
    uint8_t *slow = head, *fast = head;
    while (fast) {
        fast = get<uint8_t *>(fast + off);
        if (!fast) return false;
        fast = get<uint8_t *>(fast + off);
        slow = get<uint8_t *>(slow + off);
        if (fast && fast == slow) return true;
    }
    return false;
}

int16_t doList(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t **cur, const PKSEntry *e, int16_t *idx) {
    const PKSEntry &x = e[*idx];
    int32_t first = *idx + 1, last = *idx + spanOf(x) - 1;
    uint8_t *headField = *cur, *tailField = *cur + kPtr;
    *cur += 2 * kPtr;
    *idx = int16_t(*idx + spanOf(x));
    if (!present(x, c)) return 0;
    uint32_t nodeBytes = std::max<uint32_t>(x.count > 0 ? uint32_t(x.count) : 0, rangeLayout(e, first, last, 0).size);
    auto *head = get<uint8_t *>(headField);
    // Tested before a byte is written or a node released, so a refused list stays as it was.
    // Reading makes the same test itself, once it has the first flag.
    if (pass != kIn && listLoops(head, e, first, last, c)) return kListLoop;
    switch (pass) {
    case kOut: {
        int16_t st = 0;
        for (uint8_t *node = head; node && !st;) {
            int16_t one = 1;
            st = c->writeInt16(s, 1, &one);
            *bc += 2;
            if (st) break;
            uint8_t *nextField, *prevField;
            st = walkNode(kOut, s, c, bc, node, e, first, last, &nextField, &prevField);
            node = nextField ? get<uint8_t *>(nextField) : nullptr;
        }
        if (st) return st;
        int16_t zero = 0;
        *bc += 2;
        return c->writeInt16(s, 1, &zero);
    }
    case kSize: {
        int16_t st = 0;
        for (uint8_t *node = head; node && !st;) {
            *bc += 2;
            uint8_t *nextField, *prevField;
            st = walkNode(kSize, s, c, bc, node, e, first, last, &nextField, &prevField);
            node = nextField ? get<uint8_t *>(nextField) : nullptr;
        }
        *bc += 2;
        return st;
    }
    case kFree: {
        int16_t st = releaseChain(c, head, e, first, last);
        put<uint8_t *>(headField, nullptr);
        put<uint8_t *>(tailField, nullptr);
        return st;
    }
    case kIn: {
        int16_t flag = 0;
        int16_t st = c->readInt16(s, 1, &flag);
        *bc += 2;
        if (st) return st;
        if (!flag) {
            // An empty list in the stream replaces what the record held: a straight chain is
            // released, and both ends are cleared.
            st = listLoops(head, e, first, last, c) ? kListLoop : releaseChain(c, head, e, first, last);
            put<uint8_t *>(headField, nullptr);
            put<uint8_t *>(tailField, nullptr);
            return st;
        }
        if (listLoops(head, e, first, last, c)) return kListLoop;
        // Nodes the list already has are filled again in order, and new ones are made only when
        // the stream goes on past the last. Fields absent under this version therefore keep their
        // former values in the reused nodes.
        uint8_t *node = head, *prev = nullptr;
        if (!node) {
            node = static_cast<uint8_t *>(_AllocHandleClear(nodeBytes, __FILE__, __LINE__));
            if (!node) return HBW_NOMEMORY;
            put(headField, node);
        }
        while (node) {
            // Each node needs its flag in the stream at least: a run of flags cannot outgrow the file.
            uint8_t *nextField, *prevField;
            st = walkNode(kIn, s, c, bc, node, e, first, last, &nextField, &prevField);
            // Without both link places the list cannot be carried on, so this node is recorded as
            // the tail and walkNode's error is returned.
            if (!nextField || !prevField) {
                prev = node;
                break;
            }
            int16_t more = 0;
            if (!st) {
                st = c->readInt16(s, 1, &more);
                *bc += 2;
                // A flag that could not be read counts as the end of the list, which lets the code
                // below close the chain properly before the error is returned.
                if (st) more = 0;
            }
            put(prevField, prev);
            uint8_t *next = get<uint8_t *>(nextField);
            if (more && !st) {
                if (!next) {
                    next = static_cast<uint8_t *>(_AllocHandleClear(nodeBytes, __FILE__, __LINE__));
                    if (!next) st = HBW_NOMEMORY;
                }
            }
            // Cuts off what the stream did not refill: if the list had five nodes and the stream
            // three, the last two are released here. The same happens after a failure, so the
            // chain ends cleanly at the last node walked.
            if (!more || st) {
                releaseChain(c, next, e, first, last);
                next = nullptr;
            }
            put(nextField, next);
            prev = node;
            node = next;
        }
        // Set after failures too, so head, links and tail describe one consistent chain for a
        // later Free.
        put(tailField, prev);
        return st;
    }
    }
    return 0;
}

int16_t doPoly(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t **cur, const PKSEntry &x) {
    uint8_t *field = *cur;
    *cur += kPtr;
    if (!present(x, c)) return 0;
    auto poly = get<PolyHandle>(field);
    switch (pass) {
    case kIn: {
        int32_t n = 0;
        int16_t st = c->readInt32(s, 1, &n);
        *bc += 4;
        if (st) return st;
        // A point takes two 16-bit values in the stream, hence 4 bytes, and is reckoned at 8 bytes
        // in memory.
        if (!plausible(s, n, 4, 8)) return HBW_SHORTIO;
        FreePolyHandle(poly);
        put<PolyHandle>(field, nullptr);
        poly = AllocPolyHandle(n);
        if (!poly) return HBW_NOMEMORY;
        put(field, poly);
        for (int32_t k = 0; k < n; ++k) {
            int16_t xy[2];
            st = c->readInt16(s, 2, xy);
            *bc += 4;
            if (st) return st;
            PolyHandle h = poly;
            // The polygon is passed by address and may come back as another handle, so the field
            // is updated after each point; a failure later on then finds the current one attached.
            if (!AddPolyPoint(&h, xy[0], xy[1], k == 0)) return HBW_NOMEMORY;
            poly = h;
            put(field, poly);
        }
        return 0;
    }
    case kOut: {
        int32_t n = poly ? GetPolyPointCount(poly) : 0;
        int16_t st = c->writeInt32(s, 1, &n);
        *bc += 4;
        if (st) return st;
        if (!poly) return HBW_NOMEMORY;
        for (int32_t k = 0; k < n; ++k) {
            int16_t xy[2];
            PolyHandle h = poly;
            if (!GetPolyPoint(&h, k, &xy[0], &xy[1])) return PKS_BADPOINT;
            st = c->writeInt16(s, 2, xy);
            *bc += 4;
            if (st) return st;
        }
        return 0;
    }
    case kFree:
        FreePolyHandle(poly);
        put<PolyHandle>(field, nullptr);
        return 0;
    // The 32-bit count and 4 bytes for each point: a polygon of three points takes 16 bytes, a
    // missing one 4.
    case kSize: *bc += 4u + 4u * uint32_t(poly ? GetPolyPointCount(poly) : 0); return 0;
    }
    return 0;
}

int16_t doCheck(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, const PKSEntry &x) {
    // A check value has no place in memory. It only proves that reader and stream are still in
    // step, so a description that does not match the data stops here and does not go on to read
    // wrong fields.
    if (!present(x, c) || pass == kFree) return 0;
    *bc += 2;
    if (pass == kSize) return 0;
    uint16_t v = uint16_t(x.count);
    if (pass == kOut) return c->writeInt16(s, 1, &v);
    uint16_t found = 0;
    int16_t st = c->readInt16(s, 1, &found);
    if (st) return st;
    if (found != v) {
        hbw_dprintf("CheckPoint FAILURE Expected %u Found %u\n", unsigned(v), unsigned(found));
        return PKS_CHECKFAILED;
    }
    return 0;
}

// One handler for every kind and pass; the exported per-kind names below call it.
int16_t handle(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t **cur, const PKSEntry *e, int16_t *idx) {
    const PKSEntry &x = e[*idx];
    switch (x.kind) {
    case PKS_INT16: case PKS_INT32: case PKS_IEEE64: case PKS_CHAR: case PKS_ATOM: case PKS_RAW10:
    case PKS_IEEE64B: case PKS_DOUBLE: case PKS_RECT: case PKS_POINT:
        // Kinds of one entry move the index on here, while those with members move it by their
        // span in their own function. Each path must advance it, or walk reports PKS_BADKIND.
        ++*idx;
        return doSimple(pass, s, c, bc, cur, x);
    case PKS_TEXTHDL: case PKS_TEXTPTR: ++*idx; return doText(pass, s, c, bc, cur, x);
    case PKS_MEMHDL: case PKS_POINTER: return doBlock(pass, s, c, bc, cur, e, idx);
    case PKS_HVARARRAY: return doVarArray(pass, s, c, bc, cur, e, idx);
    case PKS_VPSIZE: ++*idx; return doVpSize(c, cur);
    case PKS_VARPTR: return doVarPtr(pass, s, c, bc, cur, e, idx);
    case PKS_ARRAY: return doArray(pass, s, c, bc, cur, e, idx);
    case PKS_CONTROL: ++*idx; return doControl(pass, s, c, bc, cur, x);
    case PKS_UNION: return doUnion(pass, s, c, bc, cur, e, idx);
    case PKS_REUSE: return doReuse(pass, s, c, bc, cur, e, idx);
    case PKS_HLLTYPEA: return doList(pass, s, c, bc, cur, e, idx);
    case PKS_HLLNEXT: ++*idx; return doLink(c, cur, true);
    case PKS_HLLPREV: ++*idx; return doLink(c, cur, false);
    case PKS_POLYREF: ++*idx; return doPoly(pass, s, c, bc, cur, x);
    case PKS_CHECK: ++*idx; return doCheck(pass, s, c, bc, x);
    // Tells a kind within the known range that has no function, such as a STRUCT met directly,
    // from a number that is no kind at all. walk has already refused the latter, so that answer
    // matters to the exported names, which come here directly.
    default: return x.kind >= -29 && x.kind <= -1 ? PKS_NOHANDLER : PKS_BADKIND;
    }
}

int16_t walk(Pass pass, IOStream *s, PKSControl *c, uint32_t *bc, uint8_t **cur, const PKSEntry *e, int32_t first,
             int32_t last) {
    int16_t st = 0;
    int16_t idx = int16_t(first);
    while (st == 0 && idx <= last) {
        // Checked before the layout is worked out, so an entry that is no kind does not move the
        // cursor. A range whose last index lies before its first is empty and succeeds.
        int8_t kind = e[idx].kind;
        if (kind < -29 || kind > -1) return PKS_BADKIND;
        // Every field stands at its natural alignment from the start of its record.
        Layout l;
        entryLayout(e, idx, l, c->depth);
        // Alignment is counted from the record's start and not from the address, which gives the
        // same offsets as rangeLayout wherever the record lies.
        size_t off = size_t(*cur - c->recordBase);
        *cur = c->recordBase + alignUp(uint32_t(off), l.align);
        int16_t before = idx;
        st = handle(pass, s, c, bc, cur, e, &idx);
        if (st == 0 && idx <= before) return PKS_BADKIND;  // a span that does not move on
    }
    return st;
}

int16_t runWalk(Pass pass, IOStream *s, uint32_t *bc, void *record, PKSControl *c, const PKSDescriptor *d) {
    if (!c || !d || !d->entries || !record) return HBW_BADARG;
    uint32_t none = 0;
    // A caller not interested in the count may pass null. Otherwise the walk adds to the caller's
    // number, so several records can be summed by reading or writing them in turn.
    if (!bc) bc = &none;
    // The descriptor's selectors stay in the control after this walk and serve later descriptors
    // that bring none of their own.
    if (d->selectors) c->selectors = d->selectors;
    uint8_t *saveBase = c->recordBase;
    c->recordBase = static_cast<uint8_t *>(record);
    uint8_t *cursor = c->recordBase;
    int16_t st = walk(pass, s, c, bc, &cursor, d->entries, d->first, d->last);
    c->recordBase = saveBase;
    return st;
}

// ---- primitives ----

int16_t readRaw(IOStream *s, int32_t count, void *buffer, int width) {
    if (count <= 0) return 0;
    // Multiplied in 64 bits because IOread takes a 32-bit length: 268435456 values of 8 bytes make
    // 2147483648, one more than fits, and are refused instead of wrapping.
    int64_t bytes = int64_t(count) * width;
    if (bytes > 0x7FFFFFFF) return HBW_SHORTIO;
    return IOread(s, buffer, int32_t(bytes)) == bytes ? 0 : HBW_SHORTIO;
}

int16_t writeRaw(IOStream *s, int32_t count, const void *buffer, int width) {
    if (count <= 0) return 0;
    int64_t bytes = int64_t(count) * width;
    if (bytes > 0x7FFFFFFF) return HBW_SHORTIO;
    return IOwrite(s, buffer, int32_t(bytes)) == bytes ? 0 : HBW_SHORTIO;
}

void reverseEach(void *buffer, int32_t count, int width) {
    auto *p = static_cast<uint8_t *>(buffer);
    for (int32_t k = 0; k < count; ++k, p += width) std::reverse(p, p + width);
}

// Points and rectangles written on a machine of the other order come as 16-bit values in pairs
// exchanged: each value is turned and each pair put back in order.
int16_t readPairsSwapped(IOStream *s, int32_t count, void *buffer, int pairs) {
    // Reversing each group of four bytes does both jobs at once: 1 2 3 4 becomes 4 3 2 1. A
    // rectangle is two such groups, so 1 to 8 becomes 4 3 2 1 8 7 6 5, which a reversal over all
    // eight bytes would not give.
    int16_t st = readRaw(s, count, buffer, 4 * pairs);
    if (st) return st;
    auto *p = static_cast<uint8_t *>(buffer);
    for (int64_t k = 0; k < int64_t(count) * pairs; ++k, p += 4) {
        uint8_t a0 = p[0], a1 = p[1];
        p[0] = p[3];
        p[1] = p[2];
        p[2] = a1;
        p[3] = a0;
    }
    return 0;
}

}  // namespace

extern "C" {

int16_t ReadINT16(IOStream *s, int32_t count, void *buffer) { return readRaw(s, count, buffer, 2); }
int16_t ReadINT32(IOStream *s, int32_t count, void *buffer) { return readRaw(s, count, buffer, 4); }
int16_t ReadIEEE64(IOStream *s, int32_t count, void *buffer) { return readRaw(s, count, buffer, 8); }
int16_t ReadPOINT(IOStream *s, int32_t count, void *buffer) { return readRaw(s, count, buffer, 4); }
int16_t ReadRECT(IOStream *s, int32_t count, void *buffer) { return readRaw(s, count, buffer, 8); }
int16_t WriteINT16(IOStream *s, int32_t count, void *buffer) { return writeRaw(s, count, buffer, 2); }
int16_t WriteINT32(IOStream *s, int32_t count, void *buffer) { return writeRaw(s, count, buffer, 4); }
int16_t WriteIEEE64(IOStream *s, int32_t count, void *buffer) { return writeRaw(s, count, buffer, 8); }
int16_t WritePOINT(IOStream *s, int32_t count, void *buffer) { return writeRaw(s, count, buffer, 4); }
int16_t WriteRECT(IOStream *s, int32_t count, void *buffer) { return writeRaw(s, count, buffer, 8); }

int16_t ReadINT16Swap(IOStream *s, int32_t count, void *buffer) {
    int16_t st = readRaw(s, count, buffer, 2);
    if (!st) reverseEach(buffer, count, 2);
    return st;
}
int16_t ReadINT32Swap(IOStream *s, int32_t count, void *buffer) {
    int16_t st = readRaw(s, count, buffer, 4);
    if (!st) reverseEach(buffer, count, 4);
    return st;
}
int16_t ReadIEEE64Swap(IOStream *s, int32_t count, void *buffer) {
    int16_t st = readRaw(s, count, buffer, 8);
    if (!st) reverseEach(buffer, count, 8);
    return st;
}
int16_t ReadPOINTSwap(IOStream *s, int32_t count, void *buffer) { return readPairsSwapped(s, count, buffer, 1); }
int16_t ReadRECTSwap(IOStream *s, int32_t count, void *buffer) { return readPairsSwapped(s, count, buffer, 2); }

int16_t InitControl(PKSControl *c, int32_t version, int16_t byteOrder) {
    if (!c) return HBW_BADARG;
    std::memset(c, 0, sizeof *c);
    // Clearing the control leaves 0 here, which would mean the first alternative; -1 keeps a union
    // from being walked before a code has chosen one.
    c->unionSelector = -1;
    c->version = uint32_t(version) & 0xFFFF;
    c->writeInt16 = WriteINT16;
    c->writeInt32 = WriteINT32;
    c->writeIeee64 = WriteIEEE64;
    // Writing does no turning, so a point is just 4 raw bytes and a rectangle 8, and the number
    // writers of those widths serve for them.
    c->writePoint = WriteINT32;
    c->writeRect = WriteIEEE64;
    // Only the value 1 selects the turning readers. The byte order concerns reading alone: the
    // writers set above put out this machine's order in either case.
    if (byteOrder == 1) {
        c->readInt16 = ReadINT16Swap;
        c->readInt32 = ReadINT32Swap;
        c->readIeee64 = ReadIEEE64Swap;
        // Points and rectangles need readers of their own here, because the 8-byte reversal used
        // for doubles would also exchange the two halves of a rectangle.
        c->readPoint = ReadPOINTSwap;
        c->readRect = ReadRECTSwap;
    } else {
        c->readInt16 = ReadINT16;
        c->readInt32 = ReadINT32;
        c->readIeee64 = ReadIEEE64;
        c->readPoint = ReadINT32;
        c->readRect = ReadIEEE64;
    }
    return 0;
}

int16_t PKSRead(IOStream *s, uint32_t *byteCount, void *record, PKSControl *c, const PKSDescriptor *d) {
    if (!s) return HBW_BADARG;
    return runWalk(kIn, s, byteCount, record, c, d);
}

int16_t PKSWrite(IOStream *s, uint32_t *byteCount, void *record, PKSControl *c, const PKSDescriptor *d) {
    if (!s) return HBW_BADARG;
    return runWalk(kOut, s, byteCount, record, c, d);
}

int16_t PKSSize(uint32_t *byteCount, void *record, PKSControl *c, const PKSDescriptor *d) {
    // Set to 0 here, unlike in reading and writing, so the result is this record's size alone. It
    // depends on the control's version, since absent fields add nothing.
    if (byteCount) *byteCount = 0;
    return runWalk(kSize, nullptr, byteCount, record, c, d);
}

// The control should carry the version the record was filled under: fields absent under its
// version are passed over here too, and what they own would stay allocated. The record's own
// memory is left to the caller.
int16_t PKSFree(void *record, PKSControl *c, const PKSDescriptor *d) {
    return runWalk(kFree, nullptr, nullptr, record, c, d);
}

// The size does not depend on the version, since absent fields keep their room, but it does depend
// on the machine's pointer width. Without a description the result is 0 and the alignment is left
// unset.
uint32_t PKSMemorySize(const PKSDescriptor *d, uint32_t *alignment) {
    if (!d || !d->entries) return 0;
    Layout l = rangeLayout(d->entries, d->first, d->last, 0);
    if (alignment) *alignment = l.align;
    return l.size;
}

// Finds only fields that stand at the range's own level. The index of a member inside an array or
// block, or of a union's second alternative, is stepped over and gives -1. After three chars, a
// 32-bit field is found at offset 4, not 3.
int32_t PKSFieldOffset(const PKSEntry *entries, int32_t first, int32_t last, int32_t index) {
    if (!entries) return -1;
    uint32_t off = 0;
    for (int32_t i = first; i <= last;) {
        Layout l;
        int32_t next = entryLayout(entries, i, l, 0);
        off = alignUp(off, l.align);
        if (i == index) return int32_t(off);
        off += l.size;
        i = next;
    }
    return -1;
}

int16_t PKSSelectLayerKind(int16_t code) {
    // Indexed by the code and giving the place of the alternative among the UNION entries: code 3
    // takes the first, code 1 the fourth. Reordering the alternatives in a description would
    // require the same change here.
    static const int8_t map[19] = {-1, 3, 4, 0, 2, 8, 1, 6, 5, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1};
    return code >= 0 && code < 19 ? map[code] : -1;
}

int16_t PKSSelectNodeType(int16_t code) {
    static const int8_t map[19] = {5, 4, -1, 1, 6, 0, 1, -1, 3, 4, 4, 4, 2, 0, 0, 4, 4, 2, 1};
    // A code outside the table takes alternative 0, unlike in PKSSelectLayerKind, while codes 2
    // and 7 take none.
    return code >= 0 && code < 19 ? map[code] : 0;
}

// Makes the four exported functions for one kind. The name does not choose the behaviour: handle
// goes by the kind of the entry it is given. These functions do not align the cursor as walk does,
// so the caller must pass it already aligned, with the control's record base set.
#define PKS_EXPORT(K)                                                                                          \
    int16_t In##K(IOStream *s, PKSControl *c, uint32_t *b, uint8_t **p, const PKSEntry *e, int16_t *i) {       \
        return handle(kIn, s, c, b, p, e, i);                                                                  \
    }                                                                                                          \
    int16_t Out##K(IOStream *s, PKSControl *c, uint32_t *b, uint8_t **p, const PKSEntry *e, int16_t *i) {      \
        return handle(kOut, s, c, b, p, e, i);                                                                 \
    }                                                                                                          \
    int16_t Free##K(IOStream *s, PKSControl *c, uint32_t *b, uint8_t **p, const PKSEntry *e, int16_t *i) {     \
        return handle(kFree, s, c, b, p, e, i);                                                                \
    }                                                                                                          \
    int16_t Size##K(IOStream *s, PKSControl *c, uint32_t *b, uint8_t **p, const PKSEntry *e, int16_t *i) {     \
        return handle(kSize, s, c, b, p, e, i);                                                                \
    }
PKS_EXPORT(INT16)
PKS_EXPORT(INT32)
PKS_EXPORT(IEEE64)
PKS_EXPORT(CHAR)
PKS_EXPORT(TEXTHDL)
PKS_EXPORT(MEMHDL)
PKS_EXPORT(ARRAY)
PKS_EXPORT(UNION)
PKS_EXPORT(POINTER)
PKS_EXPORT(HVARARRAY)
PKS_EXPORT(REUSE)
PKS_EXPORT(CONTROL)
PKS_EXPORT(HLLTYPEA)
PKS_EXPORT(HLLNEXT)
PKS_EXPORT(HLLPREV)
PKS_EXPORT(TEXTPTR)
PKS_EXPORT(CHECK)
PKS_EXPORT(VPSIZE)
PKS_EXPORT(VARPTR)
PKS_EXPORT(POLYREF)
PKS_EXPORT(ATOM)
PKS_EXPORT(RECT)
PKS_EXPORT(POINT)
#undef PKS_EXPORT

}  // extern "C"
