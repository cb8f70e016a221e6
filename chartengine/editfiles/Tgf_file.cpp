// The TIFFGRAPH file: its 256-byte text header, the record framing and primitives, saving
// (through a RAM file copied to disk in one write), loading and cloning.
//
// The Graph's stored parts travel through the images the typed-stream file uses: a save takes
// them from a typed stream of the Graph, a load fills images of the Graph as it is, applies the
// records to them, and hands them back through a typed stream, whose reader moves them into the
// Graph all at once. Whatever else a file carries (annotations, defaults, preview, cells) is staged
// beside them, so a file that fails anywhere leaves the Graph exactly as it was.
#include "tgf_private.h"
#include "files/claim.h"
#include "../annotations/anno_private.h"
#include "chartengine/hbwgraph.h"
#include "chartengine/hbwattr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

using hbw::pksTables;
using namespace hbw::tgf;

constexpr int32_t kBridgeMask = 1 | 2 | 4 | 64 | 128;   // look, attributes, data look, fonts, area
constexpr int16_t kPksVersion = 7;

int16_t writeSwapped(TIFFGraphContext *c, int16_t count, const void *data, int width) {
    if (!c || !c->stream) return HBW_NOTWRITTEN;
    if (count <= 0) return 0;
    size_t n = size_t(count) * size_t(width);
    if (!c->swapOut) return IOwrite(c->stream, data, int32_t(n)) == int32_t(n) ? 0 : int16_t(HBW_NOTWRITTEN);
    std::vector<uint8_t> b(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + n);
    for (size_t i = 0; i < n; i += size_t(width)) std::reverse(b.begin() + long(i), b.begin() + long(i) + width);
    return IOwrite(c->stream, b.data(), int32_t(n)) == int32_t(n) ? 0 : int16_t(HBW_NOTWRITTEN);
}

int16_t readRaw(TIFFGraphContext *c, int16_t count, void *data, int width, bool swap) {
    if (!c || !c->stream) return HBW_SHORTIO;
    if (count <= 0) return 0;
    int32_t n = int32_t(count) * width;
    if (IOread(c->stream, data, n) != n) return HBW_SHORTIO;
    if (swap) {
        auto *b = static_cast<uint8_t *>(data);
        for (int32_t i = 0; i < n; i += width) std::reverse(b + i, b + i + width);
    }
    return 0;
}

// ---- the images of the stored parts, through the typed-stream file ----

uint8_t *newImage(int s) {
    PKSDescriptor d = pksTables().descriptor(s);
    uint32_t n = PKSMemorySize(&d, nullptr);
    return static_cast<uint8_t *>(_AllocPtrClear(n ? n : 1, __FILE__, __LINE__));
}

void freeImages(Images &im) {
    PKSControl c;
    InitControl(&c, kPksVersion, 2);
    for (int s = 0; s < hbw::SEC_COUNT; ++s) {
        if (!im.sec[s]) continue;
        PKSDescriptor d = pksTables().descriptor(s);
        PKSFree(im.sec[s], &c, &d);
        _FreePtr(im.sec[s], __FILE__, __LINE__);
        im.sec[s] = nullptr;
    }
}

int sectionOfId(int16_t id) {
    static const int map[8] = {hbw::SEC_LOOK, hbw::SEC_ATTR, hbw::SEC_DLOOK, hbw::SEC_TEXTS,
                               hbw::SEC_ANNOS, hbw::SEC_CELLS, hbw::SEC_FONTS, hbw::SEC_AREA};
    return id >= 0 && id < 8 ? map[id] : -1;
}

struct RamStream {
    RamFile *rf = AllocRamFile(0);
    IOStream s{};
    bool open = rf && IOopen(&s, GetRamFileName(rf), 0, 1) == 0;
    ~RamStream() {
        if (open) IOclose(&s);
        if (rf) FreeRamFile(rf);
    }
};

// Images of the Graph's stored parts as the typed-stream file writes them.
int16_t takeImages(Graph *g, Images &im) {
    RamStream ram;
    if (!ram.open) return HBW_NOMEMORY;
    if (int16_t st = PKSWritePath(&ram.s, g, kBridgeMask)) return st;
    IOseek(&ram.s, 10, 0);
    PKSControl c;
    InitControl(&c, kPksVersion, 2);
    int16_t control[4];
    if (c.readInt16(&ram.s, 4, control)) return HBW_SHORTIO;
    for (;;) {
        int16_t id;
        int32_t length;
        if (c.readInt16(&ram.s, 1, &id) || id == -1) break;
        if (c.readInt32(&ram.s, 1, &length)) return HBW_SHORTIO;
        int sec = sectionOfId(id);
        if (sec < 0 || sec == hbw::SEC_CELLS) return PKS_BADSECTION;
        uint8_t *img = sec == hbw::SEC_ATTR ? reinterpret_cast<uint8_t *>(im.attr) : (im.sec[sec] = newImage(sec));
        if (!img) return HBW_NOMEMORY;
        PKSDescriptor d = pksTables().descriptor(sec);
        uint32_t used = 0;
        if (int16_t st = PKSRead(&ram.s, &used, img, &c, &d)) return st;
    }
    for (int s : {hbw::SEC_LOOK, hbw::SEC_DLOOK, hbw::SEC_FONTS, hbw::SEC_AREA})
        if (!im.sec[s] && !(im.sec[s] = newImage(s))) return HBW_NOMEMORY;
    return 0;
}

// Hands the images to the Graph through the typed-stream reader, which takes all of them or none.
int16_t giveImages(Graph *g, Images &im, bool withCells) {
    RamStream ram;
    if (!ram.open) return HBW_NOMEMORY;
    PKSControl c;
    InitControl(&c, kPksVersion, 2);
    const uint8_t header[10] = {'P', 'K', 'S', 'G', 'R', 'A', 'P', 'H', 1, 2};
    int16_t control[4] = {kPksVersion, 0, 0, 100};
    if (IOwrite(&ram.s, header, 10) != 10 || c.writeInt16(&ram.s, 4, control)) return HBW_NOMEMORY;
    for (int16_t id : {0, 1, 2, 6, 7}) {
        int sec = sectionOfId(id);
        uint8_t *img = sec == hbw::SEC_ATTR ? reinterpret_cast<uint8_t *>(im.attr) : im.sec[sec];
        if (!img) continue;
        PKSDescriptor d = pksTables().descriptor(sec);
        uint32_t length = 0;
        if (int16_t st = PKSSize(&length, img, &c, &d)) return st;
        int32_t len = int32_t(length);
        if (c.writeInt16(&ram.s, 1, &id) || c.writeInt32(&ram.s, 1, &len)) return HBW_NOMEMORY;
        if (int16_t st = PKSWrite(&ram.s, nullptr, img, &c, &d)) return st;
    }
    int32_t mask = kBridgeMask;
    if (withCells) {
        // An empty cell section: the reader then counts the Graph's series and groups by the data range read.
        int16_t id = 5;
        int32_t zero = 0;
        if (c.writeInt16(&ram.s, 1, &id) || c.writeInt32(&ram.s, 1, &zero)) return HBW_NOMEMORY;
        mask |= 32;
    }
    int16_t end = -1;
    if (c.writeInt16(&ram.s, 1, &end)) return HBW_NOMEMORY;
    IOseek(&ram.s, 0, 0);
    return hbw::readPksSections(&ram.s, g, mask);
}

// ---- the header ----

void headerField(char *dst, int32_t value) {
    char b[16];
    std::snprintf(b, sizeof b, "%d", int(value));
    // Four bytes hold three digits and the terminator: a wider value keeps its leading digits.
    std::memset(dst, 0, 4);
    std::memcpy(dst, b, std::min<size_t>(std::strlen(b), 3));
}

int16_t writeHeader(TIFFGraphContext *c) {
    char h[256] = {};
    std::memcpy(h, "TIFFGRAPH", 10);
    headerField(h + 10, c->formatWord1);
    headerField(h + 14, c->formatWord2);
    headerField(h + 18, c->byteOrder);
    headerField(h + 22, c->choice);
    headerField(h + 26, c->terminatorFlag);
    headerField(h + 30, c->mask);
    std::memcpy(h + 34, "Future Use Guys", 16);
    return Write_ASCII(c, 256, h);
}

int32_t parseField(const char *src) {
    char b[5] = {};
    std::memcpy(b, src, 4);
    int v = 0;
    return std::sscanf(b, "%d", &v) == 1 ? v : 0;
}

int16_t readHeader(TIFFGraphContext *c) {
    char h[256];
    if (Read_ASCII(c, 256, h)) return HBW_SHORTIO;
    std::memcpy(c->magic, h, 10);
    c->formatWord1 = parseField(h + 10);
    c->formatWord2 = parseField(h + 14);
    c->byteOrder = parseField(h + 18);
    c->choice = parseField(h + 22);
    c->terminatorFlag = parseField(h + 26);
    c->swap = c->byteOrder != 2;
    return 0;
}

void initContext(TIFFGraphContext *c, IOStream *s) {
    std::memset(c, 0, sizeof *c);
    std::memcpy(c->magic, "TIFFGRAPH", 10);
    c->formatWord1 = 2;
    c->formatWord2 = 3;
    c->byteOrder = 2;
    c->stream = s;
}

bool partialMask(int32_t m) { return m == 256 || m == 512; }

bool admits(int32_t mask, int16_t tag) {
    bool data = tag >= 7000 && tag <= 7999, preview = tag >= 11000 && tag <= 11005;
    switch (mask) {
    case 223: return !data;
    case 95: return !data && !preview;
    case 256: return preview;
    case 512: return tag == 11000;
    default: return true;
    }
}

// ---- staging: what the Graph takes once the whole file has been read ----

void releaseStage(Stage &st) {
    freeImages(st.img);
    if (st.scratch) FreeGraphPtr(st.scratch);
    st.scratch = nullptr;
    FreeAreaInst(st.defArea);
    FreeLineInst(st.defLine);
    FreeFontInst(st.defFont);
    st.defArea = nullptr;
    st.defLine = nullptr;
    st.defFont = nullptr;
    hbw::freeObjectFonts(&st.objectFonts);
}

int16_t openStage(Stage &st, Graph *g, int32_t mask) {
    st.target = g;
    if (partialMask(mask)) return 0;
    if (int16_t s = takeImages(g, st.img)) return s;
    st.haveImages = true;
    st.scratch = AllocGraphPtr();
    st.defArea = hbw::anno::copyArea(g->defaultArea);
    st.defLine = hbw::anno::copyLine(g->defaultLine);
    st.defFont = hbw::anno::copyFont(g->defaultFont);
    if (!st.scratch || !st.defArea || !st.defLine || !st.defFont) return HBW_NOMEMORY;
    std::memcpy(st.washBands, g->washBands, sizeof st.washBands);
    st.tcDouble = g->tcDouble;
    st.tcWord1 = g->tcWord1;
    st.tcWord2 = g->tcWord2;
    st.riserDetNodeLimit = g->riserDetNodeLimit;
    st.docWidth = g->docWidth;
    st.docHeight = g->docHeight;
    std::memcpy(st.palette, g->filePalette, sizeof st.palette);
    std::memcpy(st.fileWords, g->fileWords, sizeof st.fileWords);
    st.fileLong = g->fileLong;
    for (int k = 0; k < 3; ++k) std::memcpy(st.detWords[k], g->detList[k].spare, sizeof st.detWords[k]);
    std::memcpy(st.drawingState, g->drawingState, sizeof st.drawingState);
    return 0;
}

// What the commit allocates for the Graph before anything of it changes; whatever is still held
// here afterwards (the Graph's old tables, or the new ones of a commit that failed) is freed.
struct Prepared {
    VTAB *visualize = nullptr;
    char *oldNames = nullptr;
    OldFontNameInfo *oldTable = nullptr;
    uint8_t *stateBytes = nullptr;
    ~Prepared() {
        if (visualize) VTAB_FreeTable(&visualize);
        if (oldNames) _FreePtr(oldNames, __FILE__, __LINE__);
        if (oldTable) _FreePtr(oldTable, __FILE__, __LINE__);
        if (stateBytes) _FreePtr(stateBytes, __FILE__, __LINE__);
    }
};

int16_t prepare(Stage &st, Prepared &p) {
    // The old font master announces its entry count ahead of them: a file that ends before it
    // gave them all is damaged, and the Graph's readers of the table rely on the count.
    if (st.oldFontsMet && int32_t(st.oldEntries.size()) != st.oldCount) return HBW_SHORTIO;
    if (st.visualizeMet) {
        uint32_t n = uint32_t(st.visualize.size());
        p.visualize = xVTAB_AllocTable(sizeof(VisualizeRec), std::max<uint32_t>(n, 10), 8, __FILE__, __LINE__);
        if (!p.visualize) return HBW_NOMEMORY;
        if (n) {
            void *e = VTAB_AppendEntries(&p.visualize, n);
            if (!e) return HBW_NOMEMORY;
            std::memcpy(e, st.visualize.data(), n * sizeof(VisualizeRec));
        }
    }
    if (st.oldFontsMet) {
        size_t bytes = std::max<size_t>(size_t(st.oldBufSize), sizeof st.oldNames);
        // One zero byte more than the table claims: the file's names need not end inside it, and the
        // names are compared as strings.
        p.oldNames = static_cast<char *>(hbw::allocPtrOf(uint64_t(bytes) + 1, true));
        if (!p.oldNames) return HBW_NOMEMORY;
        std::memcpy(p.oldNames, st.oldNames, sizeof st.oldNames);
        if (st.oldCount > 0) {
            p.oldTable = static_cast<OldFontNameInfo *>(
                hbw::allocPtrOf(sizeof(OldFontNameInfo) * uint64_t(st.oldCount), true));
            if (!p.oldTable) return HBW_NOMEMORY;
            std::copy(st.oldEntries.begin(), st.oldEntries.end(), p.oldTable);
        }
    }
    if (st.stateBytesMet && !st.stateBytes.empty()) {
        p.stateBytes = static_cast<uint8_t *>(hbw::allocPtrOf(st.stateBytes.size(), false));
        if (!p.stateBytes) return HBW_NOMEMORY;
        std::memcpy(p.stateBytes, st.stateBytes.data(), st.stateBytes.size());
    }
    return 0;
}

// Moves the prepared tables and the staged records outside the stored layout into the Graph.
void install(Stage &st, Prepared &p, Graph *g) {
    for (int k = 0; k < 3; ++k) std::memcpy(g->detList[k].spare, st.detWords[k], sizeof st.detWords[k]);
    std::memcpy(g->drawingState, st.drawingState, sizeof st.drawingState);
    if (st.stateBytesMet) {
        std::swap(g->fileStateBytes, p.stateBytes);
        g->fileStateSize = g->fileStateBytes ? int32_t(st.stateBytes.size()) : 0;
    }
    if (st.oldFontsMet) {
        OldFontMaster &om = g->oldFontMaster;
        std::swap(om.nameBuf, p.oldNames);
        std::swap(om.fontNameInfoTbl, p.oldTable);
        om.bufSize = st.oldBufSize;
        om.freeBytes = st.oldFreeBytes;
        om.fontNameInfoCount = st.oldCount;
    }
    if (st.visualizeMet) std::swap(g->visualize, p.visualize);
    if (st.objectFonts) std::swap(g->perObjectFonts, st.objectFonts);  // only a file with the records has them
}

template <class T> void swapInstance(T &graphs, T *staged) {
    T old = graphs;
    graphs = *staged;
    *staged = old;
}

int16_t applyCells(Stage &st) {
    Graph *g = st.target;
    auto *store = static_cast<Storage *>(g->pStorage);
    // A Graph with a data matrix takes the file's cells in place of its own, also when the file's
    // data range is empty: keeping its own cells beside the file's look would mix two charts.
    if (!store || store->pageCount < 1 || !store->pages) return 0;
    for (int16_t i = 0; i < store->pageCount; ++i) CleanPage(store->pages[i]);
    while (store->pageCount < st.pageCount)
        if (!AddPage2Storage(store)) return HBW_NOMEMORY;
    for (const StagedCell &cell : st.cells) {
        if (cell.page >= store->pageCount) continue;
        int16_t page = store->pages[cell.page];
        switch (cell.kind) {
        case CELL_COLDATA: AssignColData(page, cell.col, cell.colData); break;
        case CELL_LONG: AssignLong(page, cell.row, cell.col, cell.l, cell.format, cell.align); break;
        case CELL_REAL: AssignReal(page, cell.row, cell.col, cell.r, cell.format, cell.align); break;
        case CELL_STRING: AssignString(page, cell.row, cell.col, cell.s.c_str(), cell.format, cell.align); break;
        default: break;
        }
    }
    if (st.levelsMet) {
        // The data info's tables are the engine's own copies: a missing one is made for the file's.
        DataInfo &info = store->info;
        info.levelCount = std::clamp<int16_t>(st.levelCount, 0, HBW_MAXLEVELS);
        info.storedWord = st.storedWord;
        int16_t **tables[3] = {&info.memberCounts, &info.firstMembers, &info.shownCounts};
        for (int k = 0; k < 3; ++k) {
            if (!st.tableMet[k]) continue;
            if (!*tables[k]) {
                *tables[k] = static_cast<int16_t *>(_AllocPtrClear(HBW_MAXLEVELS * 2, __FILE__, __LINE__));
                if (!*tables[k]) return HBW_NOMEMORY;
                store->ownTables = int16_t(store->ownTables | (1 << k));
            }
            std::memcpy(*tables[k], st.tables[k], HBW_MAXLEVELS * 2);
        }
    }
    if (st.runsMet) {
        // Fresh lists in file order, each run appended as the run lists keep them (newest first).
        LL_List *lists[2] = {LL_AllocList(nullptr, nullptr, sizeof(LL_List)), LL_AllocList(nullptr, nullptr, sizeof(LL_List))};
        if (!lists[0] || !lists[1]) {
            for (LL_List *l : lists)
                if (l) LL_FreeList(l);
            return HBW_NOMEMORY;
        }
        for (const StagedRun &r : st.runs)
            r.format ? VDM_FormatAppend(lists[1], r.value, r.rect) : VDM_AlignAppend(lists[0], r.value, r.rect);
        if (g->dlook.alignRuns) LL_FreeList(static_cast<LL_List *>(g->dlook.alignRuns));
        if (g->dlook.formatRuns) LL_FreeList(static_cast<LL_List *>(g->dlook.formatRuns));
        g->dlook.alignRuns = lists[0];
        g->dlook.formatRuns = lists[1];
    }
    return 0;
}

// Moves what was staged into the Graph. The images go first: their reader is the only step that
// can still fail, and it leaves the Graph as it was when it does.
int16_t commitStage(Stage &st, int32_t mask) {
    Graph *g = st.target;
    if (st.haveImages) {
        Prepared prepared;
        if (int16_t s = prepare(st, prepared)) return s;
        if (int16_t s = giveImages(g, st.img, st.dataMet && !partialMask(mask))) return s;
        install(st, prepared, g);
        if (st.annotationsMet) {
            std::swap(g->annotationHead, st.scratch->annotationHead);
            std::swap(g->annotationFront, st.scratch->annotationFront);
        }
        swapInstance(g->defaultArea, st.defArea);
        swapInstance(g->defaultLine, st.defLine);
        swapInstance(g->defaultFont, st.defFont);
        std::memcpy(g->washBands, st.washBands, sizeof st.washBands);
        g->tcDouble = st.tcDouble;
        g->tcWord1 = st.tcWord1;
        g->tcWord2 = st.tcWord2;
        g->riserDetNodeLimit = st.riserDetNodeLimit;
        g->docWidth = st.docWidth;
        g->docHeight = st.docHeight;
        std::memcpy(g->filePalette, st.palette, sizeof st.palette);
        std::memcpy(g->fileWords, st.fileWords, sizeof st.fileWords);
        g->fileLong = st.fileLong;
    }
    if (st.descriptionMet) ThumbWIN_SetFileDescriptionIntoGraph(g, st.description.c_str());
    if (st.thumbMet) {
        size_t want = size_t(std::max<int16_t>(st.thumbWidth, 0)) * size_t(std::max<int16_t>(st.thumbHeight, 0));
        // A preview whose pixels do not fill its size is not kept: readers of the preview rely on it.
        if (want && st.thumbPixels.size() >= want)
            hbw::setThumbnail(g, st.thumbWidth, st.thumbHeight, &st.thumbColors[0][0], st.thumbPixels.data());
        else
            hbw::setThumbnail(g, 0, 0, &st.thumbColors[0][0], nullptr);
    }
    if (st.dataMet && !partialMask(mask)) return applyCells(st);
    return 0;
}

void postLoad(Graph *g, int32_t mask) {
    if (!partialMask(mask)) {
        PostInitLook(g);
        hbw::limitFileRange(g);
    }
    FontMaster *fm = GetGraphFontMaster(g);
    if (fm && GetFontMasterCount(fm) == 0) {
        FontNameInfo face{};
        std::strcpy(face.faceName, "Times");
        face.pitchAndFamily = 1;
        face.charSet = 2;
        AddFontToFontMaster(fm, &face);
    }
    if (g->docWidth == 0 || std::isnan(g->docWidth)) g->docWidth = 10160.0;
    if (g->docHeight == 0 || std::isnan(g->docHeight)) g->docHeight = 7620.0;
}

// Walks the records from the stream's position to its end: with a stage, applies each; without,
// only checks the framing, so that a file cut short is refused before anything is staged.
int16_t readRecords(TIFFGraphContext *c, Stage *st) {
    int32_t here = IOtell(c->stream), end = IOseek(c->stream, 0, 2);
    if (here < 0 || end < here || IOseek(c->stream, here, 0) != here) return HBW_SHORTIO;
    for (;;) {
        here = IOtell(c->stream);
        if (c->terminatorFlag == 1) {
            // Such a file ends with one more terminator word: a file without it was cut short.
            if (end - here <= 4) {
                int16_t ok = 0;
                return end - here == 4 && Read_RecordTerm(c, &ok) == 0 && ok ? int16_t(0) : int16_t(HBW_SHORTIO);
            }
        } else if (here == end) {
            return 0;
        }
        int16_t tag = 0, length = 0, termOk = 1;
        // A record head cut in two, or one behind any other word than the terminator, is damage.
        if (Read_TIFF(c, &tag, &length, &termOk) != 0 || !termOk) return HBW_SHORTIO;
        // No writer numbers a record 0 or below: such a head is zeros where records should be (a file padded
        // past its records, a sparse one as large as it likes), refused here rather than walked four bytes at
        // a time to its end.
        if (tag <= 0) return HBW_SHORTIO;
        uint16_t len = uint16_t(length);
        const int32_t body = IOtell(c->stream);
        if (body < 0 || !files::claimFits(uint64_t(body), len, uint64_t(end), 0xFFFF)) return HBW_SHORTIO;
        if (!st || !admits(c->mask, tag) || !knownTag(tag)) {
            if (IOseek(c->stream, IOtell(c->stream) + len, 0) < 0) return HBW_SHORTIO;
            continue;
        }
        std::vector<uint8_t> payload(len);
        if (len && IOread(c->stream, payload.data(), len) != len) return HBW_SHORTIO;
        In in;
        in.p = payload.data();
        in.n = len;
        in.swap = c->swap != 0;
        if (int16_t r = applyRecord(*st, tag, in)) return r;
        if (!in.ok) return HBW_SHORTIO;
        if ((c->mask == 256 && tag == 11005) || (c->mask == 512 && tag == 11000)) return 0;
    }
}

}  // namespace

namespace hbw::tgf {

void Out::put(const void *p, size_t width, size_t count) {
    auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < count; ++i) {
        size_t at = v.size();
        v.insert(v.end(), b + i * width, b + (i + 1) * width);
        if (swap) std::reverse(v.begin() + long(at), v.end());
    }
}

void Out::raw(const void *p, size_t count) {
    auto *b = static_cast<const uint8_t *>(p);
    v.insert(v.end(), b, b + count);
}

bool In::get(void *dst, size_t width, size_t count) {
    if (!ok || count > left() / width) {
        ok = false;
        if (dst) std::memset(dst, 0, width * count);
        return false;
    }
    auto *d = static_cast<uint8_t *>(dst);
    std::memcpy(d, p + pos, width * count);
    if (swap)
        for (size_t i = 0; i < count; ++i) std::reverse(d + i * width, d + (i + 1) * width);
    pos += width * count;
    return true;
}

bool In::raw(void *dst, size_t count) {
    if (!ok || count > left()) {
        ok = false;
        return false;
    }
    std::memcpy(dst, p + pos, count);
    pos += count;
    return true;
}

}  // namespace hbw::tgf

extern "C" {

int16_t Write_INT16(TIFFGraphContext *c, int16_t count, const void *data) { return writeSwapped(c, count, data, 2); }
int16_t Write_INT32(TIFFGraphContext *c, int16_t count, const void *data) { return writeSwapped(c, count, data, 4); }
int16_t Write_REAL64(TIFFGraphContext *c, int16_t count, const void *data) { return writeSwapped(c, count, data, 8); }
int16_t Write_ASCII(TIFFGraphContext *c, int16_t count, const void *data) {
    if (!c || !c->stream) return HBW_NOTWRITTEN;
    if (count <= 0) return 0;
    return IOwrite(c->stream, data, count) == count ? 0 : int16_t(HBW_NOTWRITTEN);
}
int16_t Read_INT16Swap(TIFFGraphContext *c, int16_t count, void *data) { return readRaw(c, count, data, 2, true); }
int16_t Read_INT32Swap(TIFFGraphContext *c, int16_t count, void *data) { return readRaw(c, count, data, 4, true); }
int16_t Read_REAL64Swap(TIFFGraphContext *c, int16_t count, void *data) { return readRaw(c, count, data, 8, true); }
int16_t Read_INT16(TIFFGraphContext *c, int16_t count, void *data) {
    return c && c->swap == 1 ? Read_INT16Swap(c, count, data) : readRaw(c, count, data, 2, false);
}
int16_t Read_INT32(TIFFGraphContext *c, int16_t count, void *data) {
    return c && c->swap == 1 ? Read_INT32Swap(c, count, data) : readRaw(c, count, data, 4, false);
}
int16_t Read_REAL64(TIFFGraphContext *c, int16_t count, void *data) {
    return c && c->swap == 1 ? Read_REAL64Swap(c, count, data) : readRaw(c, count, data, 8, false);
}
int16_t Read_ASCII(TIFFGraphContext *c, int16_t count, void *data) { return readRaw(c, count, data, 1, false); }

int16_t Write_RecordTerm(TIFFGraphContext *c) {
    int32_t term = TIFFGRAPH_TERM;
    return Write_INT32(c, 1, &term);
}

int16_t Read_RecordTerm(TIFFGraphContext *c, int16_t *terminatorOk) {
    int32_t v = 0;
    int16_t st = Read_INT32(c, 1, &v);
    if (terminatorOk) *terminatorOk = st == 0 && v == TIFFGRAPH_TERM;
    return st;
}

int16_t Write_TIFF(TIFFGraphContext *c, int16_t tag, int16_t length) {
    if (c && c->terminatorFlag == 1) Write_RecordTerm(c);
    if (int16_t st = Write_INT16(c, 1, &tag)) return st;
    return Write_INT16(c, 1, &length);
}

int16_t Read_TIFF(TIFFGraphContext *c, int16_t *tag, int16_t *length, int16_t *terminatorOk) {
    int16_t ok = 1;
    int16_t st = 0;
    if (c && c->terminatorFlag == 1) st = Read_RecordTerm(c, &ok);
    if (terminatorOk) *terminatorOk = ok;
    // A missing terminator word is the end of the stream, like a missing tag.
    if (st) return st;
    if ((st = Read_INT16(c, 1, tag))) return st;
    return Read_INT16(c, 1, length);
}

int16_t Save_TIFFGraphPathInOrder(IOStream *s, Graph *g, int32_t mask, int16_t choice, int16_t terminatorFlag,
                                  int16_t byteOrder) {
    if (!hbw::live(g)) return HBW_NOMEMORY;
    if (!s) return HBW_NOTWRITTEN;
    TIFFGraphContext c;
    initContext(&c, s);
    c.choice = choice == 1 || choice == 2 ? choice : 1;
    c.terminatorFlag = terminatorFlag == 0 ? 0 : 1;
    c.mask = mask;
    if (byteOrder == 1) {
        c.byteOrder = 1;
        c.swapOut = 1;
    }
    if (int16_t st = writeHeader(&c)) return st;
    // The preview is drawn first: drawing completes tables of the look that the records then carry.
    if (mask != 223 && mask != 255) UpdateGraphThumbnail(g, 80, 60);
    Images img;
    int16_t st = takeImages(g, img);
    if (st == 0) st = writeRecords(&c, g, img, mask);
    freeImages(img);
    if (st == 0 && c.terminatorFlag == 1) st = Write_RecordTerm(&c);
    return st;
}

int16_t Save_TIFFGraphPath(IOStream *s, Graph *g, int32_t mask, int16_t choice, int16_t terminatorFlag) {
    return Save_TIFFGraphPathInOrder(s, g, mask, choice, terminatorFlag, 2);
}

int16_t Save_TIFFGraph(Graph *g, int32_t mask, int16_t choice, int16_t terminatorFlag, const char *path) {
    if (!hbw::live(g)) return HBW_NOMEMORY;
    if (!path) return 1;
    // The file saved before is never deleted first: the disk stream replaces it whole at its close,
    // so a save that fails anywhere leaves it as it was. The Graph is written into memory first; only
    // without memory for that does it go to the disk stream directly.
    RamStream ram;
    IOStream disk;
    if (IOopen(&disk, path, 0, 1) != 0) return 1;
    int16_t st;
    if (ram.open) {
        st = Save_TIFFGraphPath(&ram.s, g, mask, choice, terminatorFlag);
        int32_t n = IOtell(&ram.s);
        if (st == 0 && IOwrite(&disk, GetRamFileBuffer(ram.rf), n) != n) st = HBW_NOTWRITTEN;
    } else {
        st = Save_TIFFGraphPath(&disk, g, mask, choice, terminatorFlag);
    }
    if (st != 0) {
        IOdiscard(&disk);
        return st;
    }
    return IOclose(&disk);
}

int16_t Load_TIFFGraphPath(IOStream *s, Graph *g, int32_t mask) {
    if (!hbw::live(g)) return HBW_NOMEMORY;
    int16_t kind = GRAPHFILE_UNKNOWN;
    if (!s || GetGraphStreamKind(s, &kind) != 0 || kind == GRAPHFILE_UNKNOWN) return HBW_NOTGRAPHFILE;
    if (kind != GRAPHFILE_TIFFGRAPH) return HBW_OTHERSTREAM;
    TIFFGraphContext c;
    initContext(&c, s);
    if (int16_t st = readHeader(&c)) return st;
    c.mask = mask;
    int16_t st = readRecords(&c, nullptr);
    if (st) return st;
    IOseek(s, 256, 0);
    Stage stage;
    st = openStage(stage, g, mask);
    // What is staged grows with the file: memory that runs out is a status, never an exception out of this
    // C entry, and the Graph is untouched until the commit.
    try {
        if (st == 0) st = readRecords(&c, &stage);
    } catch (const std::bad_alloc &) {
        st = HBW_NOMEMORY;
    }
    if (st == 0) st = commitStage(stage, mask);
    releaseStage(stage);
    if (st == 0) {
        postLoad(g, mask);
        // Only a Graph that took the file has its data moved into the standard layout: a refused
        // file leaves the Graph as it was.
        if (mask == 255 || mask == 511) CorrectDataLocation(g);
    }
    return st;
}

int16_t Load_TIFFGraph(Graph *g, int32_t mask, const char *path) {
    if (!hbw::live(g)) return HBW_NOMEMORY;
    IOStream s;
    if (!path || IOopen(&s, path, 0, 0) != 0) return 1;
    int16_t st = Load_TIFFGraphPath(&s, g, mask);
    IOclose(&s);
    return st;
}

Graph *Clone_TIFFGraph(Graph *g) {
    if (!hbw::live(g)) return nullptr;
    RamFile *rf = AllocRamFile(65535);
    if (!rf) return nullptr;
    IOStream s;
    Graph *clone = nullptr;
    auto *store = static_cast<const Storage *>(g->pStorage);
    bool series = store && store->info.seriesCount >= 1;
    int32_t mask = series ? 255 : 223;
    if (IOopen(&s, GetRamFileName(rf), 0, 1) == 0) {
        if (Save_TIFFGraphPath(&s, g, mask, 1, 0) == 0 && (clone = AllocGraphPtr()) != nullptr) {
            IOseek(&s, 0, 0);
            if (series) {
                DataInfo info{};
                GetGraphDataInfo(g, &info);
                SetGraphDataInfo(clone, &info);
            }
            if (Load_TIFFGraphPath(&s, clone, mask) != 0) {
                FreeGraphPtr(clone);
                clone = nullptr;
            }
        }
        IOclose(&s);
    }
    FreeRamFile(rf);
    return clone;
}

}  // extern "C"
