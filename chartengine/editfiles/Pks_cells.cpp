// The data cells of the typed-stream graph file: the Graph's main data page as one-byte codes,
// column by column, with the alignment and format runs after it. Reading decodes the whole
// section into a CellImage first; the Graph's page and runs are replaced only once every code
// has been read and checked, so a damaged section leaves the data the Graph had.
#include "files_private.h"
#include "data_private.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

enum : uint8_t {
    kEmpty = 100, kLong = 101, kShortText = 102, kLongText = 103, kDouble = 104, kHighDouble = 105, kColData = 106,
    kEmptyToo = 107, kAlignPrefix2 = 110, kAlignPrefix0 = 111, kAlignPrefix1 = 112, kAlignPrefix3 = 113,
    kAlignPrefixOther = 114, kFormatPrefix = 120, kEndMark = 127, kCells = 200, kPage = 201, kAlignRun = 202,
    kFormatRun = 203, kOldRecord = 204, kRunsEnd = 255
};

// The section is made in memory in the file's byte order and written in one piece.
struct Sink {
    std::vector<uint8_t> v;
    bool swap = false;
    void byte(uint8_t b) { v.push_back(b); }
    void raw(const void *p, size_t n) {
        auto *b = static_cast<const uint8_t *>(p);
        v.insert(v.end(), b, b + n);
    }
    template <class T> void number(T x) {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &x, sizeof b);
        if (swap) std::reverse(b, b + sizeof b);
        raw(b, sizeof b);
    }
};

// The prefix that makes the reader's current alignment byte equal to align.
uint8_t alignPrefix(uint8_t align) {
    switch (align) {
    case 0: return kAlignPrefix0;
    case 1: return kAlignPrefix1;
    case 2: return kAlignPrefix2;
    case 3: return kAlignPrefix3;
    default: return kAlignPrefixOther;
    }
}

// Runs are kept newest first; they are written oldest first so that a reader appending each
// at the head rebuilds the same order (the newest run still wins).
void writeRuns(Sink &out, void *list, uint8_t code) {
    std::vector<const FormatRun *> runs;
    if (list)
        for (auto *r = static_cast<const FormatRun *>(static_cast<LL_List *>(list)->head); r; r = r->next)
            runs.push_back(r);
    for (size_t i = runs.size(); i-- > 0;) {
        const FormatRun *r = runs[i];
        // Stored as value, first column, last column, first row, last row.
        out.byte(code);
        for (int32_t w : {int32_t(r->value), r->firstCol, r->lastCol, r->firstRow, r->lastRow}) out.number(int16_t(w));
    }
    out.byte(kRunsEnd);
}

// The section read whole, then decoded from memory in the file's byte order: nothing past its
// end is taken for cell data.
struct Source {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    bool swap = false;
    bool room(int64_t n) const { return n >= 0 && uint64_t(n) <= bytes.size() - pos; }
    int16_t take(void *p, size_t n) {
        if (!room(int64_t(n))) return HBW_SHORTIO;
        std::memcpy(p, bytes.data() + pos, n);
        pos += n;
        return 0;
    }
    template <class T> int16_t number(T *p, int32_t n = 1) {
        for (int32_t k = 0; k < n; ++k) {
            uint8_t b[sizeof(T)];
            if (take(b, sizeof b)) return HBW_SHORTIO;
            if (swap) std::reverse(b, b + sizeof b);
            std::memcpy(p + k, b, sizeof b);
        }
        return 0;
    }
    int16_t byte(uint8_t &b) { return take(&b, 1); }
    int16_t bytes_(void *p, int32_t n) { return n < 0 ? int16_t(HBW_SHORTIO) : take(p, size_t(n)); }
    int16_t i16(int16_t *p, int32_t n = 1) { return number(p, n); }
    int16_t i32(int32_t *p) { return number(p); }
    int16_t f64(double *p) { return number(p); }
};

}  // namespace

namespace hbw {

struct CellImage {
    struct Cell {
        int16_t row, col;
        uint8_t kind, format, align;
        int16_t colData;
        int32_t l;
        double r;
        uint32_t text;  // offset of a text cell's NUL-terminated text in texts
    };
    std::vector<Cell> cells;
    std::vector<char> texts;
    std::vector<FormatRun> alignRuns, formatRuns;   // in file order (oldest first)
};

int16_t writeCells(IOStream *s, PKSControl *c, Graph *g) {
    Sink out;
    out.swap = c->writeInt16 != WriteINT16;
    try {
        Storage *st = storageOf(g);
        int16_t pageCount = st ? st->pageCount : 0;
        out.byte(kCells);
        out.number(pageCount);
        for (int16_t p = 0; p < pageCount; ++p) {
            int16_t page = st->pages[p];
            int16_t lastRow = -1, lastCol = -1;
            ScanVMax(page, &lastRow, &lastCol);
            out.byte(kPage);
            out.number(lastRow);
            out.number(lastCol);
            int prevFormat = 255, prevAlign = 255;
            for (int16_t col = 1; col <= lastCol; ++col)
                for (int16_t row = 0; row <= lastRow; ++row) {
                    CellRecord cell;
                    GetCellRecord(page, row, col, &cell);
                    if (cell.kind == CELL_LONG || cell.kind == CELL_REAL || cell.kind == CELL_STRING) {
                        if (cell.format != prevFormat) {
                            out.byte(kFormatPrefix);
                            out.byte(cell.format);
                        }
                        if (cell.align != prevAlign) out.byte(alignPrefix(cell.align));
                        prevFormat = cell.format;
                        prevAlign = alignPrefix(cell.align) == kAlignPrefixOther ? 255 : cell.align;
                    }
                    switch (cell.kind) {
                    case CELL_LONG:
                        out.byte(kLong);
                        out.number(cell.data.l);
                        break;
                    case CELL_REAL: {
                        uint64_t bits;
                        std::memcpy(&bits, &cell.data.r, 8);
                        if ((bits & 0xFFFFFFFFu) == 0) {
                            out.byte(kHighDouble);
                            out.number(int32_t(bits >> 32));
                        } else {
                            out.byte(kDouble);
                            out.number(cell.data.r);
                        }
                        break;
                    }
                    case CELL_STRING: {
                        const char *t = cell.data.s ? cell.data.s : "";
                        // A text longer than a 16-bit count can say is cut to what the count holds.
                        size_t n = std::min<size_t>(std::strlen(t) + 1, 32767);
                        if (n < 256) {
                            out.byte(kShortText);
                            out.byte(uint8_t(n));
                        } else {
                            out.byte(kLongText);
                            out.number(int16_t(n));
                        }
                        out.raw(t, n - 1);
                        out.byte(0);
                        break;
                    }
                    case CELL_COLDATA:
                        out.byte(kColData);
                        out.number(cell.data.colData);
                        break;
                    default: out.byte(kEmpty); break;  // empty cells and formulas
                    }
                }
        }
        writeRuns(out, g->dlook.alignRuns, kAlignRun);
        writeRuns(out, g->dlook.formatRuns, kFormatRun);
        for (int k = 0; k < 6; ++k) out.byte(kEndMark);
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    if (out.v.size() > 0x7FFFFFF0u) return HBW_NOTWRITTEN;
    int32_t n = int32_t(out.v.size());
    return IOwrite(s, out.v.data(), n) == n ? int16_t(0) : int16_t(HBW_NOTWRITTEN);
}

static int16_t decodeCells(IOStream *s, PKSControl *c, int32_t end, CellImage **out) {
    *out = nullptr;
    Source in;
    in.swap = c->readInt16 == ReadINT16Swap;
    int32_t here = IOtell(s);
    if (here < 0 || end < here) return HBW_SHORTIO;
    try {
        in.bytes.resize(size_t(end - here));
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    if (IOread(s, in.bytes.data(), end - here) != end - here) return HBW_SHORTIO;
    // Whatever way the decoding ends, a partial image goes with it.
    std::unique_ptr<CellImage> img(new (std::nothrow) CellImage);
    if (!img) return HBW_NOMEMORY;
    auto fail = [](int16_t st) { return st; };
    uint8_t code;
    int16_t st;
    if ((st = in.byte(code))) return fail(st);
    if (code != kCells) return fail(PKS_NOCELLS);
    int16_t pages, ext[2];
    if ((st = in.i16(&pages))) return fail(st);
    if ((st = in.byte(code))) return fail(st);
    if (code != kPage) return fail(PKS_NOPAGE);
    if ((st = in.i16(ext, 2))) return fail(st);
    int16_t lastRow = ext[0], lastCol = ext[1];
    // Every cell takes at least one byte: a page larger than the section is refused before its walk.
    int64_t cellCount = lastRow >= 0 && lastCol >= 1 ? int64_t(lastRow + 1) * lastCol : 0;
    if (!in.room(cellCount)) return fail(HBW_SHORTIO);
    uint8_t format = 255, align = 255;
    try {
        // A valued cell takes at least five bytes of the section.
        img->cells.reserve(std::min<size_t>(size_t(cellCount), in.bytes.size() / 5));
    } catch (const std::bad_alloc &) {
        return fail(HBW_NOMEMORY);
    }
    for (int64_t k = 0; k < cellCount;) {
        if ((st = in.byte(code))) return fail(st);
        CellImage::Cell cell{int16_t(k % (lastRow + 1)), int16_t(1 + k / (lastRow + 1)), CELL_EMPTY, format, align,
                             0, 0, 0.0, 0};
        switch (code) {
        case kAlignPrefix0: align = 0; continue;
        case kAlignPrefix1: align = 1; continue;
        case kAlignPrefix2: align = 2; continue;
        case kAlignPrefix3: align = 3; continue;
        case kAlignPrefixOther: align = 255; continue;
        case kFormatPrefix:
            if ((st = in.byte(format))) return fail(st);
            continue;
        case kEmpty: case kEmptyToo: break;
        case kLong:
            cell.kind = CELL_LONG;
            st = in.i32(&cell.l);
            break;
        case kDouble:
            cell.kind = CELL_REAL;
            st = in.f64(&cell.r);
            break;
        case kHighDouble: {
            int32_t high;
            cell.kind = CELL_REAL;
            if (!(st = in.i32(&high))) {
                uint64_t bits = uint64_t(uint32_t(high)) << 32;
                std::memcpy(&cell.r, &bits, 8);
            }
            break;
        }
        case kShortText: case kLongText: {
            int32_t n;
            if (code == kShortText) {
                uint8_t n8;
                st = in.byte(n8);
                n = n8;
            } else {
                int16_t n16;
                st = in.i16(&n16);
                n = n16;
            }
            if (st) break;
            if (n < 0) {
                st = PKS_BADCELL;
                break;
            }
            if (!in.room(n)) {
                st = HBW_SHORTIO;
                break;
            }
            cell.kind = CELL_STRING;
            cell.text = uint32_t(img->texts.size());
            // The text ends at its first NUL, or at its count when the file left the NUL out.
            const char *t = reinterpret_cast<const char *>(in.bytes.data() + in.pos);
            img->texts.insert(img->texts.end(), t, t + strnlen(t, size_t(n)));
            img->texts.push_back(0);
            in.pos += size_t(n);
            break;
        }
        case kColData:
            cell.kind = CELL_COLDATA;
            st = in.i16(&cell.colData);
            break;
        default: return fail(PKS_BADCELL);
        }
        if (st) return fail(st);
        if (cell.kind != CELL_EMPTY) img->cells.push_back(std::move(cell));
        ++k;
    }
    auto runs = [&](uint8_t kind, std::vector<FormatRun> &list) -> int16_t {
        while (code == kind) {
            int16_t w[5];
            if (int16_t e = in.i16(w, 5)) return e;
            FormatRun r{};
            r.value = w[0];
            r.firstCol = w[1];
            r.lastCol = w[2];
            r.firstRow = w[3];
            r.lastRow = w[4];
            list.push_back(r);
            if (int16_t e = in.byte(code)) return e;
        }
        return 0;
    };
    if ((st = in.byte(code)) || (st = runs(kAlignRun, img->alignRuns))) return fail(st);
    // The alignment records end with their own 255, the format records follow it.
    if (code == kRunsEnd && (st = in.byte(code))) return fail(st);
    if ((st = runs(kFormatRun, img->formatRuns))) return fail(st);
    if (code != kRunsEnd) return fail(PKS_BADFORMATEND);
    if ((st = in.byte(code))) return fail(st);
    while (code == kOldRecord) {
        // An older record kind nothing reads any more: four words, three counted texts, a word.
        int16_t w[4];
        if ((st = in.i16(w, 4))) return fail(st);
        for (int t = 0; t < 3; ++t) {
            uint8_t n;
            char skip[255];
            if ((st = in.byte(n)) || (st = in.bytes_(skip, n))) return fail(st);
        }
        if ((st = in.i16(w)) || (st = in.byte(code))) return fail(st);
    }
    uint8_t tail[5];
    if ((st = in.bytes_(tail, 5))) return fail(st);
    // The stream goes on right after the section.
    if (IOseek(s, here + int32_t(in.pos), 0) != here + int32_t(in.pos)) return fail(HBW_SHORTIO);
    *out = img.release();
    return 0;
}

int16_t readCells(IOStream *s, PKSControl *c, int32_t end, CellImage **out) {
    try {
        return decodeCells(s, c, end, out);
    } catch (const std::bad_alloc &) {
        *out = nullptr;
        return HBW_NOMEMORY;
    }
}

void freeCells(CellImage *img) { delete img; }

// Fresh lists in file order: each run goes to the head, as the run lists keep them.
static void *runList(const std::vector<FormatRun> &runs) {
    LL_List *l = LL_AllocList(nullptr, nullptr, sizeof(LL_List));
    if (!l) return nullptr;
    for (const FormatRun &r : runs) {
        const int32_t rect[4] = {r.firstCol, r.firstRow, r.lastCol, r.lastRow};
        if (!VDM_AlignAppend(l, r.value, rect)) break;
    }
    return l;
}

int16_t applyCells(Graph *g, const CellImage *img) {
    Storage *s = storageOf(g);
    if (!s) return HBW_NOOBJECT;
    void *align = runList(img->alignRuns), *format = runList(img->formatRuns);
    if (!align || !format) {
        if (align) LL_FreeList(static_cast<LL_List *>(align));
        if (format) LL_FreeList(static_cast<LL_List *>(format));
        return HBW_NOMEMORY;
    }
    InitVirtual();
    FreeStoragePages(s);
    int16_t page = AddPage2Storage(s);
    if (page > 0) setPageOwner(page, g);
    for (const CellImage::Cell &c : img->cells) {
        switch (c.kind) {
        case CELL_LONG: AssignLong(page, c.row, c.col, c.l, c.format, c.align); break;
        case CELL_REAL: AssignReal(page, c.row, c.col, c.r, c.format, c.align); break;
        case CELL_STRING: AssignString(page, c.row, c.col, img->texts.data() + c.text, c.format, c.align); break;
        case CELL_COLDATA: AssignColData(page, c.col, c.colData); break;
        default: break;
        }
    }
    if (g->dlook.alignRuns) LL_FreeList(static_cast<LL_List *>(g->dlook.alignRuns));
    if (g->dlook.formatRuns) LL_FreeList(static_cast<LL_List *>(g->dlook.formatRuns));
    g->dlook.alignRuns = align;
    g->dlook.formatRuns = format;
    return page > 0 ? int16_t(0) : int16_t(HBW_NOMEMORY);
}

}  // namespace hbw

extern "C" {

int16_t OutCells(IOStream *s, Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (!s) return HBW_NOTWRITTEN;
    PKSControl c;
    InitControl(&c, 7, 2);
    return hbw::writeCells(s, &c, g);
}

int16_t InCells(IOStream *s, PKSControl *c, Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (!s || !c) return HBW_SHORTIO;
    int32_t here = IOtell(s), end = IOseek(s, 0, 2);
    if (here < 0 || end < 0 || IOseek(s, here, 0) != here) return HBW_SHORTIO;
    hbw::CellImage *img = nullptr;
    int16_t st = hbw::readCells(s, c, end, &img);
    if (st == 0) st = hbw::applyCells(g, img);
    hbw::freeCells(img);
    return st;
}

}  // extern "C"
