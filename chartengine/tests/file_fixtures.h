// Fixtures of the graph-file tests and fuzz harnesses: a RAM-file stream, a sample record that
// uses every compound kind of the typed streams with its description, and the seed corpora the
// tests leave for the fuzz harnesses when HBW_FUZZ_CORPUS names the tree's tests/fuzz folder.
#pragma once

#include "chartengine/hbwfiles.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwdraw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace hbwtest {

// The bytes this process has read so far (the kernel's count of every read call): what a reader takes of a
// file is told by counting, however fast the disk.
inline uint64_t bytesRead() {
    FILE *io = std::fopen("/proc/self/io", "r");
    if (!io) return 0;
    char key[32];
    unsigned long long value = 0, rchar = 0;
    while (std::fscanf(io, "%31s %llu", key, &value) == 2)
        if (std::strcmp(key, "rchar:") == 0) rchar = value;
    std::fclose(io);
    return rchar;
}

// A stream over a file that holds the bytes and past them nothing but its size: as large as `reported` (a
// sparse file, as another account may leave where a reader looks; here in memory, costing nothing), so that a
// size a header claims far past its bytes is one the file seems to hold.
struct Sparse {
    int fd = ::memfd_create("sparse", MFD_CLOEXEC);
    IOStream s{};
    Sparse(const std::vector<uint8_t> &bytes, uint64_t reported) {
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
            ::ftruncate(fd, off_t(reported > bytes.size() ? reported : bytes.size())) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
            std::abort();
        IOconnect(&s, fd);
    }
    ~Sparse() { IOclose(&s); }
    Sparse(const Sparse &) = delete;
    Sparse &operator=(const Sparse &) = delete;
};

struct Ram {
    RamFile *rf = AllocRamFile(0);
    IOStream s{};
    Ram() { IOopen(&s, GetRamFileName(rf), 0, 1); }
    explicit Ram(const std::vector<uint8_t> &bytes) : Ram() {
        IOwrite(&s, bytes.data(), int32_t(bytes.size()));
        IOseek(&s, 0, 0);
    }
    ~Ram() {
        IOclose(&s);
        FreeRamFile(rf);
    }
    std::vector<uint8_t> bytes() {
        uint8_t *b = GetRamFileBuffer(rf);
        return {b, b + GetRamFileSize(rf)};
    }
};

// A builder of hand-made files in either byte order.
struct Bytes {
    bool big = false;
    std::vector<uint8_t> v;
    Bytes &u16(uint16_t x) {
        if (big) v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)});
        else v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
        return *this;
    }
    Bytes &u32(uint32_t x) {
        if (big) v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
        else v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
        return *this;
    }
    Bytes &raw(std::initializer_list<uint8_t> b) {
        v.insert(v.end(), b);
        return *this;
    }
    Bytes &raw(const std::vector<uint8_t> &b) {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    Bytes &header(uint32_t ifd) { return raw(big ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'}).u16(42).u32(ifd); }
    Bytes &entry(uint16_t tag, uint16_t type, uint32_t count) { return u16(tag).u16(type).u32(count); }
};

// Gives a Graph a data matrix in cells of series x groups values (series s, group g holds
// s * 10 + g + 0.1), as a host hands its data over.
inline void giveData(Graph *g, int16_t series, int16_t groups) {
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = series;
    d.groupCount = groups;
    SetGraphDataInfo(g, &d);
    for (int16_t s = 0; s < series; ++s)
        for (int16_t gr = 0; gr < groups; ++gr) SetGraphRowColData(g, s, gr, s * 10 + gr + 0.1);
}

// Keeps bytes as a seed of a fuzz harness's corpus, when the run was asked to.
inline void keepSeed(const char *harness, const char *name, const std::vector<uint8_t> &bytes) {
    const char *root = std::getenv("HBW_FUZZ_CORPUS");
    if (!root || !*root) return;
    std::string path = std::string(root) + "/" + harness + "/corpus/" + name;
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

inline PKSEntry E(int8_t kind, int32_t count = 1, int16_t span = 1, uint8_t flags = 0, uint32_t threshold = 0) {
    PKSEntry e{};
    e.kind = kind;
    e.count = count;
    e.span = span;
    e.flags = flags;
    e.threshold = threshold;
    return e;
}

struct Inner {
    int16_t a;
    double d;
    char name[6];
};
struct Elem {
    int16_t k;
    Inner *p;
};
struct Node {
    Node *next, *prev;
    int16_t type;
    PolyHandle poly;
};
struct Rec {
    int16_t w[2];
    MEMHDL text;
    Inner *inner;
    MEMHDL arr;
    int32_t vcount;
    Inner *vptr;
    Rect r;
    Point p;
    Node *head, *tail;
    int16_t ctl;
    union {
        int16_t w4[4];
        double d;
    } u;
};

inline const std::vector<PKSEntry> &recTable() {
    static const std::vector<PKSEntry> t = {
        E(PKS_INT16, 2),                               // 0
        E(PKS_TEXTHDL),                                // 1
        E(PKS_POINTER, sizeof(Inner), 2),              // 2
        E(PKS_REUSE, 27),                              // 3
        E(PKS_HVARARRAY, sizeof(Elem), 4),             // 4
        E(PKS_INT16),                                  // 5
        E(PKS_POINTER, sizeof(Inner), 2),              // 6
        E(PKS_REUSE, 27),                              // 7
        E(PKS_VPSIZE),                                 // 8
        E(PKS_VARPTR, sizeof(Inner), 2),               // 9
        E(PKS_REUSE, 27),                              // 10
        E(PKS_RECT),                                   // 11
        E(PKS_POINT),                                  // 12
        E(PKS_HLLTYPEA, sizeof(Node), 5),              // 13
        E(PKS_HLLNEXT),                                // 14
        E(PKS_HLLPREV),                                // 15
        E(PKS_INT16),                                  // 16
        E(PKS_POLYREF),                                // 17
        E(PKS_CONTROL, 1),                             // 18: the node-type selector
        E(PKS_UNION, 0, 2),                            // 19: alternative 0
        E(PKS_INT16, 4),                               // 20
        E(PKS_UNION, 0, 2),                            // 21: alternative 1
        E(PKS_DOUBLE),                                 // 22
        E(PKS_CHECK, 77),                              // 23
        E(PKS_INT16),                                  // 24: Inner
        E(PKS_DOUBLE),                                 // 25
        E(PKS_CHAR, 6),                                // 26
        E(PKS_STRUCT, 24, 26),                         // 27
    };
    return t;
}
inline PKSDescriptor recDescriptor() { return {0, 23, recTable().data(), nullptr}; }

inline Inner *newInner(int16_t a, double d, const char *name) {
    auto *p = static_cast<Inner *>(_AllocPtrClear(sizeof(Inner), __FILE__, __LINE__));
    p->a = a;
    p->d = d;
    std::strncpy(p->name, name, sizeof p->name);
    return p;
}

inline Node *newNode(int16_t type, std::initializer_list<std::pair<int, int>> pts) {
    auto *n = static_cast<Node *>(_AllocHandleClear(sizeof(Node), __FILE__, __LINE__));
    n->type = type;
    n->poly = AllocPolyHandle(int32_t(pts.size()));
    bool first = true;
    for (auto [x, y] : pts) {
        AddPolyPoint(&n->poly, x, y, first);
        first = false;
    }
    return n;
}

// Elements of a variable array follow its 4-byte count, so they are reached by copying.
inline Elem elemAt(MEMHDL arr, int i) {
    Elem e;
    std::memcpy(&e, static_cast<uint8_t *>(arr) + 4 + size_t(i) * sizeof(Elem), sizeof e);
    return e;
}
inline void setElem(MEMHDL arr, int i, const Elem &e) {
    std::memcpy(static_cast<uint8_t *>(arr) + 4 + size_t(i) * sizeof(Elem), &e, sizeof e);
}

inline void fill(Rec &r) {
    std::memset(&r, 0, sizeof r);
    r.w[0] = -7;
    r.w[1] = 300;
    const char text[] = "eleven char";  // 11 characters and the NUL
    r.text = _AllocHandleClear(sizeof text, __FILE__, __LINE__);
    std::memcpy(r.text, text, sizeof text);
    r.inner = newInner(5, 2.5, "inner");
    SetvarHdlSize(&r.arr, nullptr, sizeof(Elem), 2);
    setElem(r.arr, 0, {11, newInner(1, -0.125, "e0")});
    setElem(r.arr, 1, {12, nullptr});  // without a block: its pointer stays absent
    r.vcount = 3;
    r.vptr = static_cast<Inner *>(_AllocPtrClear(3 * sizeof(Inner), __FILE__, __LINE__));
    for (int i = 0; i < 3; ++i) {
        r.vptr[i].a = int16_t(100 + i);
        r.vptr[i].d = i * 1e10;
    }
    r.r = {-100, 200, 300, -32768};
    r.p = {32767, -1};
    Node *a = newNode(3, {{1, 2}, {3, 4}, {-5, 6}});
    Node *b = newNode(6, {{7, 8}});
    a->next = b;
    b->prev = a;
    r.head = a;
    r.tail = b;
    r.ctl = 3;  // node type 3 selects alternative 1: the double
    r.u.d = 6.25;
}

}  // namespace hbwtest
