// The typed-stream graph file: a Graph with a changed look, attributes, data look and fonts
// saved and loaded back equal field by field in both byte orders, partial loads by mask, the
// annotation list carried through its record description, clones, and a table of damaged
// files each refused with its status while the Graph keeps what it had.
#include "file_fixtures.h"
#include "graph_compare.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwgraph.h"
#include "chartengine/hbw3d.h"
#include "chartengine/hbwsfx.h"
#include "data_private.h"
#include "engine_private.h"
#include "chartengine/hbw2d.h"
#include "chartengine/hbwattr.h"
#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace hbwtest;

namespace {

std::vector<uint8_t> save(Graph *g, int32_t mask, int16_t order = 2) { return pksSave(g, mask, order); }
int16_t load(const std::vector<uint8_t> &bytes, Graph *g, int32_t mask) { return pksLoad(bytes, g, mask); }

}  // namespace

TEST(PksGraphFile, StoredRecordsLayOutAsTheEnginesOwn) {
    // The axis records and scale requests are moved whole between a Graph and its file image.
    GraphHolder h;
    int32_t size = 0;
    ASSERT_EQ(PKSSizeTest(h.g, &size), 0);
    EXPECT_GT(size, 2000);
}

TEST(PksGraphFile, AGraphComesBackFieldByFieldInEitherByteOrder) {
    GraphHolder src;
    dress(src.g);
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(order == 1 ? "big-endian" : "little-endian");
        std::vector<uint8_t> bytes = save(src.g, 255, order);
        ASSERT_GT(bytes.size(), 10u);
        EXPECT_EQ(std::memcmp(bytes.data(), "PKSGRAPH", 8), 0);
        EXPECT_EQ(bytes[9], order);
        keepSeed("pks_graph", order == 1 ? "graph-be.pks" : "graph-le.pks", bytes);
        GraphHolder dst;
        ASSERT_EQ(load(bytes, dst.g, 255), 0);
        expectSameGraph(src.g, dst.g);
        // A loaded Graph is completed as after any load; from then on a save and a load give the
        // same file again.
        if (order == 2) {
            std::vector<uint8_t> once = save(dst.g, 255);
            GraphHolder again;
            ASSERT_EQ(load(once, again.g, 255), 0);
            EXPECT_EQ(save(again.g, 255), once);
        }
    }
    // Through a disk file, and as a clone.
    fs::path path = fs::temp_directory_path() / ("hbwpks." + std::to_string(::getpid()) + ".pks");
    ASSERT_EQ(PKSWriteGraph(src.g, 255, path.c_str()), 0);
    GraphHolder fromDisk;
    ASSERT_EQ(PKSReadGraph(fromDisk.g, 255, path.c_str()), 0);
    expectSameGraph(src.g, fromDisk.g);
    int16_t kind = 0;
    EXPECT_EQ(GetGraphFileKind(path.c_str(), &kind), 0);
    EXPECT_EQ(kind, GRAPHFILE_PKS);
    fs::remove(path);
    EXPECT_EQ(PKSReadGraph(fromDisk.g, 255, path.c_str()), HBW_GRAPHREAD);
    Graph *clone = PKSCloneGraph(src.g);
    ASSERT_NE(clone, nullptr);
    expectSameGraph(src.g, clone);
    FreeGraphPtr(clone);
}

// A data range far larger than the cells a file holds (a made-up file: six cells and a range of 30,000
// by 30,000, which every drawing would walk item by item) is bounded when either kind of graph file is
// read: the chart has the items its cells name. A range of a real chart's size is read as it stands,
// trailing empty items and all.
TEST(PksGraphFile, ARangeFarLargerThanItsCellsIsBounded) {
    for (int16_t extra : {29990, 9}) {
        GraphHolder src;
        giveData(src.g, 2, 3);
        hbw::DLObj &D = src.g->dlook;
        D.lastRow = int16_t(D.firstRow + 1 + extra);
        D.lastCol = int16_t(D.firstCol + 2 + extra);
        *hbw::vaAt<hbw::DataRange>(D.rangeList, 0) = {0, D.firstCol, D.firstRow, D.lastCol, D.lastRow};
        std::vector<uint8_t> pks = save(src.g, 255);
        Ram tgf;
        ASSERT_EQ(Save_TIFFGraphPath(&tgf.s, src.g, 255, 1, 1), 0);
        if (extra > 1000) {
            keepSeed("pks_graph", "range-past-its-cells.pks", pks);
            keepSeed("tiffgraph", "range-past-its-cells.tgf", tgf.bytes());
        }
        for (bool tiffgraph : {false, true}) {
            SCOPED_TRACE(tiffgraph ? "TIFFGRAPH" : "PKSGRAPH");
            GraphHolder dst;
            giveData(dst.g, 1, 1);
            if (tiffgraph) {
                Ram in(tgf.bytes());
                ASSERT_EQ(Load_TIFFGraphPath(&in.s, dst.g, 255), 0);
            } else {
                ASSERT_EQ(load(pks, dst.g, 255), 0);
            }
            int16_t series = 0, groups = 0;
            GetSGCount(dst.g, 1, &series, &groups);
            EXPECT_EQ(series, extra > 1000 ? 2 : 2 + extra);
            EXPECT_EQ(groups, extra > 1000 ? 3 : 3 + extra);
        }
    }
}

TEST(PksGraphFile, MasksChooseWhatIsWrittenAndWhatIsTaken) {
    GraphHolder src;
    dress(src.g);
    std::vector<uint8_t> all = save(src.g, 255);
    // Only the look taken: the attribute words and fonts stay as they were.
    GraphHolder dst;
    ASSERT_EQ(load(all, dst.g, 1), 0);
    EXPECT_EQ(dst.g->look.graphTypeIndex, 7);
    EXPECT_EQ(dst.g->section1[0], 0);
    EXPECT_EQ(GetFontMasterCount(GetGraphFontMaster(dst.g)), 0);
    // A file of the attribute words alone.
    std::vector<uint8_t> attrs = save(src.g, 2);
    GraphHolder other;
    ASSERT_EQ(load(attrs, other.g, 255), 0);
    EXPECT_EQ(other.g->section1[70], 35);
    EXPECT_EQ(other.g->look.graphTypeIndex, GraphHolder().g->look.graphTypeIndex);
    EXPECT_LT(attrs.size(), 10 + 8 + 6 + 150u);
    // A header and control record alone read without error and change nothing.
    std::vector<uint8_t> bare(all.begin(), all.begin() + 18);
    EXPECT_EQ(load(bare, other.g, 255), 0);
    EXPECT_EQ(other.g->section1[70], 35);
}

TEST(PksGraphFile, TheAnnotationListTravelsThroughItsRecordDescription) {
    // One polygon annotation (node type 3) with two points, written as the stored form lays it out.
    Bytes b;
    b.raw({'P', 'K', 'S', 'G', 'R', 'A', 'P', 'H', 1, 2}).u16(7).u16(0).u16(0).u16(100);
    std::vector<uint8_t> node;
    Bytes n;
    n.u16(1).u16(600).u16(3).u16(42);                 // flag, check, node type, word
    n.u16(1).u16(2).u16(3).u16(4);                    // bounds
    n.u16(0).u16(0).u16(0);                           // no area, line or font
    n.u16(5).u16(6);                                  // corner radius, number
    n.u16(0).u16(0).u16(0).u16(0);                    // second rectangle
    n.u16(77).u32(2).u16(10).u16(20).u16(-30).u16(40);  // the polygon's word and its points
    n.u16(601).u16(0);                                // check, end of the list
    b.u16(4).u32(uint32_t(n.v.size())).raw(n.v).u16(uint16_t(-1));
    keepSeed("pks_graph", "polygon-annotation.pks", b.v);
    GraphHolder g;
    ASSERT_EQ(load(b.v, g.g, 255), 0);
    // Written again, the list is the same bytes.
    std::vector<uint8_t> again = save(g.g, 16);
    ASSERT_GT(again.size(), 18u + 6);
    EXPECT_EQ(std::vector<uint8_t>(again.begin() + 18 + 6, again.end() - 2), n.v);
}

TEST(PksGraphFile, DamagedFilesAreRefusedAndTheGraphKeepsWhatItHad) {
    GraphHolder src;
    dress(src.g);
    std::vector<uint8_t> good = save(src.g, 255);
    GraphHolder dst;
    addFace(dst.g, "Kept Face", 1, 1);
    dst.g->look.group44[3] = 4321;
    const int16_t type = dst.g->look.graphTypeIndex;
    auto untouched = [&] {
        EXPECT_EQ(dst.g->look.group44[3], 4321);
        EXPECT_EQ(dst.g->look.graphTypeIndex, type);
        EXPECT_EQ(GetFontMasterCount(GetGraphFontMaster(dst.g)), 1);
    };
    // Cut inside every section: refused, nothing taken. (A cut right after a section is a file
    // that simply ends there, which reads.)
    int refused = 0;
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        GraphHolder probe;
        if (load(part, probe.g, 255) == 0) continue;
        ++refused;
        EXPECT_NE(load(part, dst.g, 255), 0) << cut;
        untouched();
    }
    EXPECT_GT(refused, int(good.size() / 7) - 12);
    auto patched = [&](size_t at, std::vector<uint8_t> with) {
        std::vector<uint8_t> v = good;
        std::copy(with.begin(), with.end(), v.begin() + long(at));
        return v;
    };
    // The look section's length, the font count and the id of the first section.
    const size_t firstId = 18, firstLength = 20;
    struct {
        const char *what;
        std::vector<uint8_t> bytes;
        int16_t status;
    } cases[] = {
        {"not the magic", patched(0, {'P', 'K', 'S', 'G', 'R', 'A', 'P', 'X'}), PKS_BADMAGIC},
        {"file version 2", patched(8, {2}), PKS_BADVERSION},
        {"control version 0", patched(10, {0, 0}), PKS_BADVERSION},
        {"check point", patched(16, {99, 0}), PKS_CHECKFAILED},
        {"section id 9", patched(firstId, {9, 0}), PKS_BADSECTION},
        {"length beyond the end", patched(firstLength, {0xFF, 0xFF, 0xFF, 0x7F}), HBW_SHORTIO},
        {"negative length", patched(firstLength, {0, 0, 0, 0x80}), HBW_SHORTIO},
        {"length shorter than the look", patched(firstLength, {10, 0, 0, 0}), HBW_SHORTIO},
        {"a check point of the look", patched(firstLength + 4, {0, 1}), PKS_CHECKFAILED},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(load(c.bytes, dst.g, 255), c.status) << c.what;
        untouched();
    }
    // A font count beyond the end of the file (the font section comes last but for the cells
    // and the separate area; find it by writing the fonts alone).
    std::vector<uint8_t> fonts = save(src.g, 64);
    ASSERT_GE(fonts.size(), 18u + 6 + 4);
    for (uint32_t n : {0x7FFFFFFFu, 1000u, 0x80000000u}) {
        std::vector<uint8_t> v = fonts;
        std::memcpy(&v[18 + 6], &n, 4);
        EXPECT_EQ(load(v, dst.g, 255), HBW_SHORTIO) << n;
        untouched();
    }
}


TEST(PksGraphFile, TheDataCellsComeBackWithTheirKindsFormatsAndRuns) {
    GraphHolder src;
    dress(src.g);
    giveData(src.g, 4, 6);
    SetGraphTitle(src.g, "Quarterly figures");
    int16_t p = page(src.g);
    std::string longText(300, 't');
    AssignString(p, 5, 9, longText.c_str(), 2, 1);
    AssignLong(p, 6, 9, -123456, 7, 3);
    AssignReal(p, 7, 9, 2.0, 4, 200);  // an alignment the file cannot name comes back as "from the runs"
    AssignFormula(p, 8, 9, "=A1");
    AssignColData(p, 9, 77);
    const int32_t r1[4] = {3, 36, 8, 39}, r2[4] = {1, 1, 2, 2};
    VDM_FormatAdd(GetGraphFormatRuns(src.g), 5, r1);
    VDM_AlignAdd(GetGraphAlignRuns(src.g), 2, r2);

    // The cells alone: 2.0 keeps only its high half, 0.1 all eight bytes, 300 characters a
    // 16-bit count.
    Ram cells;
    ASSERT_EQ(OutCells(&cells.s, src.g), 0);
    std::vector<uint8_t> raw = cells.bytes();
    const uint8_t high[5] = {105, 0, 0, 0, 0x40};
    EXPECT_NE(std::search(raw.begin(), raw.end(), high, high + 5), raw.end());
    const uint8_t count301[3] = {103, 0x2D, 0x01};
    EXPECT_NE(std::search(raw.begin(), raw.end(), count301, count301 + 3), raw.end());
    keepSeed("pks_graph", "cells.bin", raw);

    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(order == 1 ? "big-endian" : "little-endian");
        std::vector<uint8_t> bytes = save(src.g, 255, order);
        keepSeed("pks_graph", order == 1 ? "graph-cells-be.pks" : "graph-cells-le.pks", bytes);
        GraphHolder dst;
        giveData(dst.g, 1, 1);  // the reader fills a Graph that has a data matrix
        ASSERT_EQ(load(bytes, dst.g, 255), 0);
        expectSameGraph(src.g, dst.g);
        expectSameCells(src.g, dst.g);
        char title[HBW_LABELSIZE];
        GetGraphTitle(dst.g, title);
        EXPECT_STREQ(title, "Quarterly figures");
        double v = 0;
        GetGraphRowColData(dst.g, 3, 5, &v);
        EXPECT_DOUBLE_EQ(v, 35.1);
        // The data extents follow the data range read.
        DataInfo info{};
        GetGraphDataInfo(dst.g, &info);
        EXPECT_EQ(info.seriesCount, 4);
        EXPECT_EQ(info.groupCount, 6);
    }
    // A clone has the data too.
    Graph *clone = PKSCloneGraph(src.g);
    ASSERT_NE(clone, nullptr);
    expectSameCells(src.g, clone);
    FreeGraphPtr(clone);
    // A Graph without series takes no cells, and one written without them keeps its range.
    GraphHolder bare;
    ASSERT_EQ(load(save(src.g, 255), bare.g, 255), 0);
    int16_t rows = -1, cols = -1;
    if (GetGraphStorage(bare.g)->pageCount) ScanVMax(page(bare.g), &rows, &cols);
    EXPECT_LT(rows, 1);
    GraphHolder withData;
    giveData(withData.g, 2, 3);
    int16_t before[4];
    GetDataRange(withData.g, &before[0], &before[1], &before[2], &before[3]);
    ASSERT_EQ(load(save(src.g, 223), withData.g, 255), 0);
    int16_t after[4];
    GetDataRange(withData.g, &after[0], &after[1], &after[2], &after[3]);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
    double kept = 0;
    GetGraphRowColData(withData.g, 1, 2, &kept);
    EXPECT_DOUBLE_EQ(kept, 12.1);
}

TEST(PksGraphFile, DamagedCellsAreRefusedAndTheDataStays) {
    GraphHolder src;
    giveData(src.g, 2, 2);
    Ram cells;
    ASSERT_EQ(OutCells(&cells.s, src.g), 0);
    std::vector<uint8_t> good = cells.bytes();
    auto patched = [&](size_t at, uint8_t b) {
        std::vector<uint8_t> v = good;
        v[at] = b;
        return v;
    };
    // 200, page count, 201, last row, last column, then the first cell (column 1, row 0).
    const size_t firstCell = 1 + 2 + 1 + 4;
    size_t formatEnd = good.size() - 6 - 1;
    struct {
        const char *what;
        std::vector<uint8_t> bytes;
        int16_t status;
    } cases[] = {
        {"no 200", patched(0, 199), PKS_NOCELLS},
        {"no 201", patched(3, 9), PKS_NOPAGE},
        {"unknown cell code", patched(firstCell, 99), PKS_BADCELL},
        {"format records end badly", patched(formatEnd, 7), PKS_BADFORMATEND},
        {"rows beyond the section", patched(5, 0x7F), HBW_SHORTIO},
        {"cut in the middle", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)), HBW_SHORTIO},
    };
    // Every cut of the section is refused too.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        GraphHolder dst;
        giveData(dst.g, 2, 2);
        Ram in(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
        PKSControl control;
        InitControl(&control, 7, 2);
        EXPECT_NE(InCells(&in.s, &control, dst.g), 0) << cut;
        double v = 0;
        GetGraphRowColData(dst.g, 1, 1, &v);
        EXPECT_EQ(v, 11.1) << cut;
    }
    for (const auto &c : cases) {
        GraphHolder dst;
        giveData(dst.g, 2, 2);
        SetGraphRowColData(dst.g, 0, 0, 42.0);
        Ram in(c.bytes);
        PKSControl control;
        InitControl(&control, 7, 2);
        EXPECT_EQ(InCells(&in.s, &control, dst.g), c.status) << c.what;
        double v = 0;
        GetGraphRowColData(dst.g, 0, 0, &v);
        EXPECT_EQ(v, 42.0) << c.what;
    }
}

namespace {

// A GPHF file as a host writes one: the preview with the tags that describe it, the Graph, the
// date, a description and a master name.
std::vector<uint8_t> writeGphf(Graph *g, double pageW, double pageH, int32_t sections = 255) {
    Ram ram;
    TiffWriter *w = Tiff_AllocOutputInfo(&ram.s);
    EXPECT_NE(w, nullptr);
    const uint16_t width = 80, height = 60, bits = 8, one = 1, palette = 3;
    const uint32_t bytes = 80 * 60;
    GphfView view{g, 1, 1, 1, pageW, pageH};
    EXPECT_EQ(GPHF_WriteThumbnail(w, 0, 0, 80, 60, &view), 0);
    EXPECT_EQ(GPHF_WriteGraph(w, g, sections), 0);
    EXPECT_EQ(GPHF_WriteDateTime(w), 0);
    const char desc[] = "Sales by quarter", master[] = "Master.gph";
    EXPECT_EQ(Tiff_WriteEntry(w, 270, 2, sizeof desc, desc), 0);
    EXPECT_EQ(Tiff_WriteEntry(w, 49153, 2, sizeof master, master), 0);
    for (auto [tag, v] : {std::pair<uint16_t, uint16_t>{256, width}, {257, height}, {258, bits}, {259, one},
                          {262, palette}, {277, one}, {278, height}})
        EXPECT_EQ(Tiff_WriteEntry(w, tag, 3, 1, &v), 0);
    EXPECT_EQ(Tiff_WriteEntry(w, 279, 4, 1, &bytes), 0);
    EXPECT_EQ(Tiff_WriteDir(w), 0);
    Tiff_FreeOutputInfo(w);
    return ram.bytes();
}

// The colour of a DIB pixel (x, y from the top) as 0xRRGGBB.
uint32_t dibPixel(const void *dib, int x, int y) {
    auto *d = static_cast<const uint8_t *>(dib);
    int32_t w, h;
    std::memcpy(&w, d + 4, 4);
    std::memcpy(&h, d + 8, 4);
    const uint8_t *row = d + 40 + 1024 + size_t(h - 1 - y) * size_t((w + 3) & ~3);
    const uint8_t *c = d + 40 + 4 * row[x];
    return uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
}

// Keeps a preview as a PNG in the build tree, for a look by eye.
void keepDib(const void *dib, const char *name) {
    auto *d = static_cast<const uint8_t *>(dib);
    int32_t w, h;
    std::memcpy(&w, d + 4, 4);
    std::memcpy(&h, d + 8, 4);
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y) * size_t(w) + size_t(x)] = dibPixel(dib, x, y);
    gdi::HBITMAP bmp = gdi::CreateBitmap(w, h, 1, 32, px.data());
    gdi::SaveBitmapPng(bmp, (std::string(CHARTENGINE_TEST_OUT) + "/" + name).c_str());
    gdi::DeleteObject(bmp);
}

// Where the directory entry of the tag lies in a little-endian TIFF file of one directory.
size_t tiffEntryAt(const std::vector<uint8_t> &file, uint16_t tag) {
    uint32_t ifd;
    std::memcpy(&ifd, &file[4], 4);
    uint16_t count;
    std::memcpy(&count, &file[ifd], 2);
    for (uint16_t k = 0; k < count; ++k) {
        size_t at = ifd + 2 + 12 * size_t(k);
        if (file[at] == (tag & 0xFF) && file[at + 1] == tag >> 8) return at;
    }
    ADD_FAILURE() << tag;
    return 0;
}

struct TiffIn {
    Ram ram;
    TiffReader *r;
    explicit TiffIn(const std::vector<uint8_t> &bytes) : ram(bytes), r(Tiff_AllocInputInfo(&ram.s)) {}
    ~TiffIn() { Tiff_FreeInputInfo(r); }
};

}  // namespace

TEST(GphfGraphFile, AGraphAndItsPreviewComeBackAndTiffinfoReadsTheFile) {
    GraphHolder src;
    dress(src.g);
    giveData(src.g, 3, 4);
    // A solid ground of its own, so that the preview shows where the page was fitted.
    AreaInst *ground = GetGraphAreaInst(src.g, 1);
    ground->color.colorIndex = 0;
    ground->color.red = int16_t(0x2000);
    ground->color.green = int16_t(0x4000);
    ground->color.blue = int16_t(0x8000);
    ground->pattern = 0;
    std::vector<uint8_t> file = writeGphf(src.g, 300, 100);
    keepSeed("gphf", "graph.tif", file);

    std::string path = (fs::temp_directory_path() / ("hbwgphf." + std::to_string(::getpid()) + ".tif")).string();
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    FILE *p = popen(("tiffinfo '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_NE(out.find("Image Width: 80 Image Length: 60"), std::string::npos) << out;
    EXPECT_NE(out.find("Sales by quarter"), std::string::npos) << out;

    {
        TiffIn in(file);
        GraphHolder dst;
        giveData(dst.g, 1, 1);
        ASSERT_EQ(GPHF_ReadGraph(in.r, dst.g, 1), 0);
        expectSameGraph(src.g, dst.g);
        expectSameCells(src.g, dst.g);
        // The graph tag is the typed stream and one zero byte.
        TiffEntry *e = Tiff_FindEntry(in.r, 49152);
        ASSERT_NE(e, nullptr);
        Ram stream;
        ASSERT_EQ(PKSWritePath(&stream.s, src.g, 255), 0);
        EXPECT_EQ(e->count, stream.bytes().size() + 1);
        // The date is 19 characters and the zero.
        e = Tiff_FindEntry(in.r, 306);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->count, 20u);
        char text[64];
        EXPECT_EQ(GPHF_ReadMasterName(in.r, text, sizeof text), 0);
        EXPECT_STREQ(text, "Master.gph");
        EXPECT_EQ(GPHF_ReadDescription(in.r, text, 6), 0);
        EXPECT_STREQ(text, "Sales");  // cut to the buffer and terminated
    }
    // The 300 x 100 page is drawn 80 x 27 from row 16 on the light-grey ground.
    void *dib = nullptr;
    ASSERT_EQ(ThumbWIN_LoadThumbnail(path.c_str(), &dib), 0);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dibPixel(dib, 40, 8), 0xC0C0C0u);
    EXPECT_EQ(dibPixel(dib, 40, 52), 0xC0C0C0u);
    EXPECT_EQ(dibPixel(dib, 40, 30), 0x204080u);
    keepDib(dib, "gphf-preview-wide.png");
    _FreePtr(dib, __FILE__, __LINE__);
    char desc[256] = "x";
    EXPECT_EQ(ThumbWIN_LoadDescription(path.c_str(), desc, sizeof desc), 0);
    EXPECT_STREQ(desc, "Sales by quarter");
    fs::remove(path);

    // A tall page: 20 x 60 from column 30.
    TiffIn tall(writeGphf(src.g, 100, 300, 223));
    ASSERT_EQ(GPHF_ReadThumbnail(tall.r, &dib), 0);
    EXPECT_EQ(dibPixel(dib, 10, 30), 0xC0C0C0u);
    EXPECT_EQ(dibPixel(dib, 40, 30), 0x204080u);
    EXPECT_EQ(dibPixel(dib, 70, 30), 0xC0C0C0u);
    keepDib(dib, "gphf-preview-tall.png");
    _FreePtr(dib, __FILE__, __LINE__);
}

TEST(GphfGraphFile, DamagedFilesAreRefusedWithTheirStatus) {
    GraphHolder src;
    dress(src.g);
    std::vector<uint8_t> good = writeGphf(src.g, 4, 3);
    // Directory entries by tag, to damage one field of one entry.
    auto entryOf = [&](uint16_t tag) { return tiffEntryAt(good, tag); };
    auto patched = [&](size_t at, uint32_t v, int width = 4) {
        std::vector<uint8_t> b = good;
        std::memcpy(&b[at], &v, size_t(width));
        return b;
    };
    uint32_t graphOffset;
    std::memcpy(&graphOffset, &good[entryOf(49152) + 8], 4);
    std::vector<uint8_t> brokenStream = good;
    brokenStream[graphOffset] = 'X';  // the magic of the typed stream
    struct {
        const char *what;
        std::vector<uint8_t> bytes;
        int16_t graph, thumb;
    } cases[] = {
        {"no graph tag", patched(entryOf(49152), 49999, 2), TIFF_NOTAG, 0},
        {"graph beyond the end", patched(entryOf(49152) + 4, 0x7FFFFF00), HBW_SHORTIO, 0},
        {"graph offset beyond the end", patched(entryOf(49152) + 8, uint32_t(good.size())), HBW_SHORTIO, 0},
        {"not a typed stream", brokenStream, PKS_BADMAGIC, 0},
        {"width over 16 bits", patched(entryOf(256) + 4 + 4, 70000), 0, HBW_NOTGRAPHFILE},
        {"byte count not width x height", patched(entryOf(279) + 8, 4799), 0, HBW_NOTGRAPHFILE},
        {"pixels beyond the end", patched(entryOf(273) + 8, uint32_t(good.size() - 100)), 0, HBW_SHORTIO},
        {"no directory", std::vector<uint8_t>(good.begin(), good.begin() + 8), TIFF_BADSEEK, TIFF_BADSEEK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        {
            TiffIn in(c.bytes);
            GraphHolder dst;
            dst.g->look.group44[3] = 4321;
            EXPECT_EQ(GPHF_ReadGraph(in.r, dst.g, 1), c.graph);
            if (c.graph) {
                EXPECT_EQ(dst.g->look.group44[3], 4321);
            }
        }
        TiffIn in(c.bytes);
        void *dib = reinterpret_cast<void *>(1);
        EXPECT_EQ(GPHF_ReadThumbnail(in.r, &dib), c.thumb);
        if (c.thumb) {
            EXPECT_EQ(dib, nullptr);
        }
        _FreePtr(dib, __FILE__, __LINE__);
    }
}

// Graph files whose tags claim far more than any graph file holds, in a file as large as each claim (sparse:
// nothing of it written): refused having read no more than the file's directory, never read whole.
TEST(GphfGraphFile, ClaimsPastWhatAGraphFileHoldsAreRefusedInAFileAsLargeAsThem) {
    GraphHolder src;
    dress(src.g);
    giveData(src.g, 2, 3);
    const std::vector<uint8_t> good = writeGphf(src.g, 4, 3);
    auto entryOf = [&](uint16_t tag) { return tiffEntryAt(good, tag); };
    auto patched = [&](std::initializer_list<std::pair<size_t, uint32_t>> fields) {
        std::vector<uint8_t> b = good;
        for (auto [at, v] : fields) std::memcpy(&b[at], &v, 4);
        return b;
    };
    const uint32_t end = uint32_t(good.size());
    const uint64_t kFewBytes = 16u << 20;
    struct {
        const char *what;
        std::vector<uint8_t> bytes;
        uint64_t size;
        int16_t graph, thumb;
    } cases[] = {
        {"a graph of 4 GiB", patched({{entryOf(49152) + 4, 0xFFFFFFF0u}, {entryOf(49152) + 8, end}}),
         end + uint64_t(0xFFFFFFF0u), HBW_SHORTIO, HBW_SHORTIO},  // past the 2 GiB a stream may seek in
        {"a graph of 1 GiB", patched({{entryOf(49152) + 4, 0x40000000u}, {entryOf(49152) + 8, end}}),
         end + uint64_t(0x40000000u), HBW_SHORTIO, 0},
        {"a preview of 1 GiB", patched({{entryOf(256) + 8, 32768}, {entryOf(257) + 8, 32768},
                                        {entryOf(279) + 8, 0x40000000u}, {entryOf(273) + 8, end}}),
         end + uint64_t(0x40000000u), 0, HBW_NOTGRAPHFILE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t before = bytesRead();
        {
            Sparse file(c.bytes, c.size);
            TiffReader *r = Tiff_AllocInputInfo(&file.s);
            GraphHolder dst;
            EXPECT_EQ(GPHF_ReadGraph(r, dst.g, 1), c.graph);
            Tiff_FreeInputInfo(r);
        }
        {
            Sparse file(c.bytes, c.size);
            TiffReader *r = Tiff_AllocInputInfo(&file.s);
            void *dib = nullptr;
            EXPECT_EQ(GPHF_ReadThumbnail(r, &dib), c.thumb);
            _FreePtr(dib, __FILE__, __LINE__);
            Tiff_FreeInputInfo(r);
        }
        EXPECT_LT(bytesRead() - before, kFewBytes);
    }
}

TEST(DataPagePlaces, NamedPlacesReadAndSetTheDataLooksTable) {
    GraphHolder h;
    giveData(h.g, 4, 6);
    int16_t fc = 0, fr = 0, lc = 0, lr = 0;
    EXPECT_EQ(DLGetDataRange(h.g, &fc, &fr, &lc, &lr), 39);
    EXPECT_EQ(fc, 3);
    EXPECT_EQ(fr, 36);
    EXPECT_EQ(lc, 8);
    EXPECT_EQ(lr, 39);
    // A title's place comes with its text.
    int16_t row = 0, col = 0;
    SetGraphSubTitle(h.g, "sub");
    EXPECT_EQ(DLGetSubTitlePos(h.g, &row, &col), 1);
    EXPECT_EQ(row, 2);
    struct {
        int16_t (*get)(Graph *, int16_t *, int16_t *);
        Graph *(*set)(Graph *, int16_t, int16_t);
    } places[] = {{DLGetSubTitlePos, DLSetSubTitlePos},       {DLGetFootNotePos, DLSetFootNotePos},
                  {DLGetSeriesTitlePos, DLSetSeriesTitlePos}, {DLGetGroupsTitlePos, DLSetGroupsTitlePos},
                  {DLGetY1TitlePos, DLSetY1TitlePos},         {DLGetY2TitlePos, DLSetY2TitlePos},
                  {DLGetSeriesHeaderPos, DLSetSeriesHeaderPos}, {DLGetGroupsHeaderPos, DLSetGroupsHeaderPos},
                  {DLGetTitlePos, DLSetTitlePos}};
    int k = 0;
    for (const auto &p : places) {
        SCOPED_TRACE(k);
        int16_t row = -1, col = -1;
        EXPECT_EQ(p.set(h.g, int16_t(100 + k), int16_t(200 + k)), h.g);
        EXPECT_EQ(p.get(h.g, &row, &col), 200 + k);
        EXPECT_EQ(row, 100 + k);
        ++k;
    }
    // Each setter changed its own place only: the data range and the other places stay.
    EXPECT_EQ(DLGetSubTitlePos(h.g, nullptr, nullptr), 200);
    int16_t kindRow = 0;
    EXPECT_EQ(DLGetPlacePos(h.g, 0, &kindRow, nullptr), 0);  // the title is place 0 of the table
    EXPECT_EQ(kindRow, 108);
    EXPECT_EQ(DLSetDataRange(h.g, 2, 10, 5, 20), h.g);
    GetDataRange(h.g, &row, &col, nullptr, nullptr);
    EXPECT_EQ(row, 10);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(DLSetStacksHeaderPos(h.g, 7, 8), h.g);
    EXPECT_EQ(DLGetStacksHeaderPos(h.g, &row, &col), 8);
    EXPECT_EQ(DLGetY1TitlePos(nullptr, &row, &col), 0);
    // The text-chart index tests on empty tables: text index 0 passes, box index 0 does not.
    EXPECT_EQ(IsValidTCTextIndex(h.g, 0), 1);
    EXPECT_EQ(IsValidTCTextIndex(h.g, 1), 0);
    EXPECT_EQ(IsValidTCTextIndex(h.g, -1), 0);
    EXPECT_EQ(IsBoxInRange(h.g, 0), 0);
}

TEST(PksGraphFile, TextChartTextsTravelThroughTheirRecordDescriptionInEitherOrder) {
    // Two text records: a text, four words and a list of value pairs each.
    auto section = [](bool big) {
        Bytes t{big, {}};
        t.u16(500).u16(2).u32(2);
        t.u16(5).raw({'S', 'a', 'l', 'e', 's'}).u16(1).u16(0xFFFF).u16(3).u16(4).u32(2).u16(10).u16(20).u16(30).u16(40);
        t.u16(0).u16(9).u16(8).u16(7).u16(6).u32(0);
        t.u16(501);
        return t.v;
    };
    std::vector<uint8_t> first;
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        Bytes b{big, {}};
        b.raw({'P', 'K', 'S', 'G', 'R', 'A', 'P', 'H', 1, uint8_t(big ? 1 : 2)}).u16(7).u16(0).u16(0).u16(100);
        std::vector<uint8_t> body = section(big);
        b.u16(3).u32(uint32_t(body.size())).raw(body).u16(uint16_t(-1));
        if (big) keepSeed("pks_graph", "texts-be.pks", b.v);
        GraphHolder g;
        ASSERT_EQ(load(b.v, g.g, 255), 0);
        // Written again in this machine's order: a text keeps its characters and is stored with
        // the whole block that holds it (its NUL and the block's cleared rounding bytes).
        std::vector<uint8_t> again = save(g.g, 8);
        const uint8_t sales[] = {'S', 'a', 'l', 'e', 's', 0};
        EXPECT_NE(std::search(again.begin(), again.end(), sales, sales + 6), again.end());
        const uint8_t pairs[] = {2, 0, 0, 0, 10, 0, 20, 0, 30, 0, 40, 0};
        EXPECT_NE(std::search(again.begin(), again.end(), pairs, pairs + sizeof pairs), again.end());
        if (first.empty()) first = again;
        EXPECT_EQ(again, first);  // the same from either byte order
        GraphHolder h;
        ASSERT_EQ(load(again, h.g, 255), 0);
        EXPECT_EQ(save(h.g, 8), again);  // and from then on unchanged
    }
}

namespace {
View3DRecord viewOf(Graph *g) {
    View3DRecord r{};
    EXPECT_EQ(SaveMatrix(g, &r), 0);
    return r;
}
int16_t get3D(Graph *g, int16_t object, int16_t code) {
    int16_t v = -12345;
    Get3DAttr(g, -3, -3, object, code, &v);
    return v;
}
}  // namespace

// A 3-D chart's view and its text records travel with the graph file; a file whose view cannot be drawn
// (or a 2-D chart's, which has none) leaves the 3-D defaults.
TEST(PksGraphFile, TheThreeDimensionalLookTravelsWithTheFile) {
    GraphHolder src;
    giveData(src.g, 2, 3);
    ASSERT_EQ(SetGraphPresetType(src.g, 0, 0), 1);
    int16_t preset = 5, gap = 7, hidden = 0, right = 2, perGroup = 2;
    ASSERT_EQ(Set3DAttr(src.g, -3, -3, 9999, 336, &preset), 1);
    ASSERT_EQ(Set3DAttr(src.g, -3, -3, 9999, 276, &perGroup), 1);  // the riser shapes by group
    ASSERT_EQ(Set3DAttr(src.g, -3, -3, 513, 270, &gap), 1);      // record 1: the label gap
    ASSERT_EQ(Set3DAttr(src.g, -3, -3, 9999, 326, &hidden), 1);  // record 4 hidden
    ASSERT_EQ(Set3DAttr(src.g, -3, -3, 556, 284, &right), 1);    // record 4's font aligned to its end
    View3DRecord want = viewOf(src.g);
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(order == 1 ? "big-endian" : "little-endian");
        std::vector<uint8_t> bytes = save(src.g, 255, order);
        keepSeed("pks_graph", order == 1 ? "graph-3d-be.pks" : "graph-3d-le.pks", bytes);
        GraphHolder dst;
        ASSERT_EQ(load(bytes, dst.g, 255), 0);
        EXPECT_EQ(std::memcmp(viewOf(dst.g).bytes, want.bytes, sizeof want.bytes), 0);
        EXPECT_EQ(get3D(dst.g, 9999, 336), 5);
        EXPECT_EQ(get3D(dst.g, 513, 270), 7);
        EXPECT_EQ(get3D(dst.g, 9999, 326), 0);
        EXPECT_EQ(get3D(dst.g, 556, 284), 2);
        EXPECT_EQ(get3D(dst.g, 9999, 318), 1);  // an untouched record keeps its shown flag
        EXPECT_EQ(get3D(dst.g, 9999, 276), 2);
    }
    // A matrix that is not a number, and a 2-D chart's file: the Graph that reads them has the default view.
    GraphHolder fresh;
    View3DRecord defaults = viewOf(fresh.g);
    std::vector<uint8_t> bytes = save(src.g, 255);
    auto at = std::search(bytes.begin(), bytes.end(), want.bytes, want.bytes + 8);
    ASSERT_NE(at, bytes.end());
    const double nan = std::nan("");
    std::memcpy(&*at, &nan, 8);
    GraphHolder damaged;
    Set3DAttr(damaged.g, -3, -3, 9999, 336, &preset);
    ASSERT_EQ(load(bytes, damaged.g, 255), 0);
    EXPECT_EQ(std::memcmp(viewOf(damaged.g).bytes, defaults.bytes, sizeof defaults.bytes), 0);
    GraphHolder flat;
    giveData(flat.g, 2, 2);
    GraphHolder reader;
    Set3DAttr(reader.g, -3, -3, 9999, 336, &preset);
    ASSERT_EQ(load(save(flat.g, 255), reader.g, 255), 0);
    EXPECT_EQ(std::memcmp(viewOf(reader.g).bytes, defaults.bytes, sizeof defaults.bytes), 0);
    EXPECT_EQ(get3D(reader.g, 9999, 326), 1);
}

// An effect travels with its look, but a loaded picture's number is the saving process's own: the file
// keeps the picture's name and no number, and a number planted in a file is not taken as loaded.
TEST(PksGraphFile, AnEffectTravelsWithoutItsLoadedPicture) {
    GraphHolder src;
    SFXHandle *fx = NewSFXHandle(nullptr);
    ASSERT_NE(fx, nullptr);
    fx->layers[0].nLayerKind = SFX_LAYER_PICTFILE;
    std::strcpy(fx->layers[0].u.pict.szPictName, "TILE.BMP");
    fx->layers[0].u.pict.hPict = 77;  // as if drawn once in this process
    AreaInst &area = src.g->look.areaInst[3];
    area.color.hSFX = fx;
    area.color.sfxOwned = 1;
    std::vector<uint8_t> bytes = save(src.g, 255);
    EXPECT_EQ(fx->layers[0].u.pict.hPict, 77u) << "saving leaves the Graph's own record alone";
    fx->layers[0].u.pict.hPict = 0;  // the number was made up: nothing to release at the Graph's end

    GraphHolder dst;
    ASSERT_EQ(load(bytes, dst.g, 255), 0);
    auto *back = static_cast<SFXHandle *>(dst.g->look.areaInst[3].color.hSFX);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->layers[0].nLayerKind, SFX_LAYER_PICTFILE);
    EXPECT_STREQ(back->layers[0].u.pict.szPictName, "TILE.BMP");
    EXPECT_EQ(back->layers[0].u.pict.hPict, 0u);

    // A file written elsewhere with a number in it, and a name that fills its field without an end.
    const size_t nameSize = sizeof back->layers[0].u.pict.szPictName;
    std::memset(back->layers[0].u.pict.szPictName, 'A', nameSize);
    std::vector<uint8_t> foreign = save(dst.g, 255);
    const std::vector<uint8_t> name(nameSize, 'A');
    auto at = std::search(foreign.begin(), foreign.end(), name.begin(), name.end());
    ASSERT_NE(at, foreign.end());
    const size_t number = size_t(at - foreign.begin()) + (offsetof(SFXPictBytes, hPict) - offsetof(SFXPictBytes, szPictName));
    ASSERT_LE(number + 4, foreign.size());
    const uint32_t planted = 12345;  // the file is little-endian
    std::memcpy(foreign.data() + number, &planted, 4);
    GraphHolder third;
    ASSERT_EQ(load(foreign, third.g, 255), 0);
    auto *read = static_cast<SFXHandle *>(third.g->look.areaInst[3].color.hSFX);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->layers[0].u.pict.hPict, 0u);
    EXPECT_EQ(std::strlen(read->layers[0].u.pict.szPictName), sizeof read->layers[0].u.pict.szPictName - 1);
}

namespace {

// One 3-D attribute as a host sets it: the object it names (9999 for the Graph-wide codes), the series of
// the selected riser, and the value's words.
struct Attr3D {
    int16_t object, series, code;
    std::vector<int16_t> value;
    int16_t group = -3;
};

std::vector<int16_t> withDoubles(int16_t mode, double a, double b) {
    std::vector<int16_t> w(9);
    w[0] = mode;
    std::memcpy(&w[1], &a, 8);
    std::memcpy(&w[5], &b, 8);
    return w;
}
int16_t c16(int c) { return int16_t((c << 8) | c); }
std::vector<int16_t> oneDouble(double d) {
    std::vector<int16_t> w(4);
    std::memcpy(w.data(), &d, 8);
    return w;
}

// Every 3-D attribute a host can set and read back, each away from its default.
const std::vector<Attr3D> &attrs3D() {
    static const std::vector<Attr3D> t = [] {
        std::vector<Attr3D> v;
        // Graph-wide words, the 3-D look's own and those shared with the 2-D look's stored words. (The
        // codes shared with 2-D words that have no place in the file, 258, 282, 283, 292, 295 and 331,
        // are left out; 257 is among the 2-D look's tests. The data format, 266, is the data look's own word, kept out
        // of this chart: with a series hidden by 281 a format other than 0 leaves nothing to draw.)
        const int16_t words[][2] = {
            {256, 0}, {260, 0}, {261, 0}, {273, 6}, {274, 7}, {275, 8}, {276, 2}, {291, 9},
            {293, 1}, {296, 11}, {297, 12}, {298, 13}, {299, 14}, {300, 15}, {301, 16}, {305, 1}, {306, 1},
            {307, 1}, {308, 17}, {309, 18}, {310, 19}, {311, 20}, {313, 21}, {314, 1}, {315, 1}, {316, 22},
            {320, 1}, {327, 0}, {328, 23}, {329, 0}, {330, 0}, {334, 1}, {335, 1}, {336, 7},
            // the shown flags of the eight text records
            {325, 0}, {318, 0}, {321, 0}, {323, 0}, {326, 0}, {319, 0}, {322, 0}, {324, 0}};
        for (auto &w : words) v.push_back({9999, -3, w[0], {w[1]}});
        v.push_back({9999, -3, 262, {1, 5}});
        v.push_back({9999, -3, 263, {2, 6}});
        v.push_back({9999, -3, 264, {3, 7}});
        for (int16_t code : {277, 278, 279, 280})
            for (int16_t axis = 0; axis < 3; ++axis) v.push_back({9999, -3, code, {axis, int16_t(code - 270 + axis)}});
        for (int16_t code = 285; code <= 289; ++code)
            v.push_back({9999, -3, code, {int16_t(code * 10), int16_t(-code), int16_t(code * 20), int16_t(-code * 2)}});
        v.push_back({9999, -3, 294, {40, 60, 80}});
        v.push_back({9999, -3, 302, withDoubles(1, 9.0, 1.5)});
        v.push_back({9999, -3, 303, withDoubles(1, 2.0, 80.0)});
        v.push_back({9999, -3, 304, withDoubles(2, 3.25, 0.0)});
        // The text records' own words, through an object of each record.
        const int16_t objects[8] = {553, 513, 532, 559, 556, 516, 535, 562};
        for (int16_t k = 0; k < 8; ++k) {
            int16_t o = objects[k];
            v.push_back({o, -3, 259, {1}});
            v.push_back({o, -3, 267, {1}});
            v.push_back({o, -3, 268, {int16_t(30 + k)}});
            v.push_back({o, -3, 269, oneDouble(40 + k)});
            v.push_back({o, -3, 270, {int16_t(5 + k)}});
            v.push_back({o, -3, 271, {int16_t(50 + k)}});
            v.push_back({o, -3, 272, oneDouble(60 + k)});
            v.push_back({o, -3, 284, {int16_t(k % 3 == 1 ? 2 : 0)}});
        }
        // The per-series words of the selected riser (281 and 312 after a first draw has sized the table).
        v.push_back({540, 1, 290, {3}});
        v.push_back({540, 1, 332, {4}});
        v.push_back({520, 1, 474, {c16(10), c16(200), c16(30)}});
        return v;
    }();
    return t;
}

const std::vector<Attr3D> &drawnAttrs3D() {
    // The riser shapes go by group (276 is 2): 312 names the selected riser's group.
    static const std::vector<Attr3D> t = {{9999, -3, 281, {2, 1}}, {540, 1, 312, {0, 5}, 2}};
    return t;
}

int16_t set3DAttr(Graph *g, const Attr3D &a, std::vector<int16_t> value) {
    return Set3DAttr(g, a.series, a.group, a.object, a.code, value.data());
}
std::vector<int16_t> get3DAttr(Graph *g, const Attr3D &a) {
    std::vector<int16_t> w(a.value.size(), -12345);
    if (a.code == 281) w[0] = a.value[0];
    if (a.code >= 277 && a.code <= 280) w[0] = a.value[0];
    EXPECT_EQ(Get3DAttr(g, a.series, a.group, a.object, a.code, w.data()), 1) << a.code;
    return w;
}

std::vector<uint32_t> drawn(Graph *g, const char *name);

// A 3-D bar chart of 3 series and 4 groups whose every 3-D attribute is set (and the riser colours by series).
void threeDChart(Graph *g) {
    addFace(g, "Liberation Sans", 0x22, 0);
    PostInitLook(g);
    giveData(g, 3, 4);
    ASSERT_EQ(SetGraphPresetType(g, 0, 0), 1);
    int16_t bySeries = 1;
    SetGraphAttr(g, 1, 9999, -3, -3, 449, &bySeries);
    int16_t white[3] = {-1, -1, -1};
    for (int16_t object : {1, 2, 6}) SetGraphAttr(g, 1, object, -3, -3, 464, white);
    BindColors(g, 4);
    for (const Attr3D &a : attrs3D()) ASSERT_EQ(set3DAttr(g, a, a.value), 1) << a.code;
    drawn(g, nullptr);
    for (const Attr3D &a : drawnAttrs3D()) ASSERT_EQ(set3DAttr(g, a, a.value), 1) << a.code;
}

// The Graph drawn into a picture, kept as a PNG in the build tree when named; its pixels.
std::vector<uint32_t> drawn(Graph *g, const char *name) { return drawnPixels(g, name, wholeGraph); }

}  // namespace

// Every 3-D attribute a host sets comes back through its getter from a file of either byte order, and
// the chart read back draws the same picture.
TEST(PksGraphFile, EveryThreeDimensionalAttributeComesBackInEitherByteOrder) {
    GraphHolder src;
    // The title boxes lie where the look's defaults put them: the x title's box at the lower left.
    int16_t xTitle[4] = {};
    ASSERT_EQ(Get3DAttr(src.g, -3, -3, 9999, 288, xTitle), 1);
    EXPECT_EQ(std::vector<int16_t>(xTitle, xTitle + 4), (std::vector<int16_t>{-14383, -11383, -10383, -13383}));
    threeDChart(src.g);
    std::vector<uint32_t> before = drawn(src.g, "pks-3d-before.png");
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(order == 1 ? "big-endian" : "little-endian");
        std::vector<uint8_t> bytes = save(src.g, 255, order);
        keepSeed("pks_graph", order == 1 ? "graph-3d-words-be.pks" : "graph-3d-words-le.pks", bytes);
        GraphHolder dst;
        giveData(dst.g, 3, 4);
        ASSERT_EQ(load(bytes, dst.g, 255), 0);
        // Written again it is the same file: the view state the last draw left (perspective, riser
        // order), which no attribute reads, came back too.
        EXPECT_TRUE(save(dst.g, 255, order) == bytes);
        std::vector<uint32_t> after = drawn(dst.g, order == 1 ? "pks-3d-after-be.png" : "pks-3d-after-le.png");
        for (const auto *t : {&attrs3D(), &drawnAttrs3D()})
            for (const Attr3D &a : *t) EXPECT_EQ(get3DAttr(dst.g, a), get3DAttr(src.g, a)) << "code " << a.code;
        // The legend box is the one the legend drawer reads, the 2-D legend position.
        int16_t legend[4] = {};
        ASSERT_EQ(GetBarAttr(dst.g, -3, -3, 9999, 52, legend), 1);
        EXPECT_EQ(std::vector<int16_t>(legend, legend + 4), (std::vector<int16_t>{2860, -286, 5720, -572}));
        // The unshaded risers of series 1 in the colour 474 gave them.
        EXPECT_GT(std::count(before.begin(), before.end(), 0x1EC80Au), 5000);
        EXPECT_TRUE(before == after);
    }
    // A value-axis range that is not a number is refused as attribute 303 refuses it: the reader keeps its own.
    std::vector<uint8_t> bytes = save(src.g, 255);
    const double top = 80.0, nan = std::nan("");
    auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t *>(&top),
                          reinterpret_cast<const uint8_t *>(&top) + 8);
    ASSERT_NE(at, bytes.end());
    std::memcpy(&*at, &nan, 8);
    GraphHolder reader;
    giveData(reader.g, 3, 4);
    Attr3D range{9999, -3, 303, withDoubles(1, 50.0, 5.0)};
    ASSERT_EQ(set3DAttr(reader.g, range, range.value), 1);
    ASSERT_EQ(load(bytes, reader.g, 255), 0);
    EXPECT_EQ(get3DAttr(reader.g, range), range.value);
}



// A 2-D chart's look words that the engine sets word for word (the shadow group and the colour-ramp
// group) come back through their getters from a file of either byte order.
TEST(PksGraphFile, TheLooksWordGroupsComeBackInEitherByteOrder) {
    struct Word2D {
        bool bar;  // a 2-D code, else a code of the common handler
        int16_t code;
        std::vector<int16_t> value;
    };
    const Word2D words[] = {
        {true, 123, {1}},             // shadow on
        {true, 112, {11, 22, 33, 44}},  // shadow offsets
        {false, 500, {3}},
        {true, 13, {0}},              // line colours by riser
        {false, 448, {6}},            // colour ramp: count, mode, start and end colours
        {false, 449, {3}},
        {false, 452, {c16(250), c16(10), 0}},
        {false, 453, {0, c16(20), c16(240)}},
        {true, 138, {9}},
        {true, 113, {5}},             // data-label flags
    };
    auto set = [](Graph *g, const Word2D &w) {
        std::vector<int16_t> v = w.value;
        return w.bar ? SetBarAttr(g, -3, -3, 9999, w.code, v.data()) : SetGraphAttr(g, 1, 9999, -3, -3, w.code, v.data());
    };
    auto get = [](Graph *g, const Word2D &w) {
        std::vector<int16_t> v(w.value.size(), -12345);
        if (w.bar) EXPECT_EQ(GetBarAttr(g, -3, -3, 9999, w.code, v.data()), 1) << w.code;
        else GetGraphAttr(g, 1, 9999, -3, -3, w.code, v.data());
        return v;
    };
    GraphHolder src;
    giveData(src.g, 2, 3);
    for (const Word2D &w : words) {
        ASSERT_NE(get(src.g, w), w.value) << "code " << w.code << " is already at the value the test sets";
        ASSERT_EQ(set(src.g, w), 1) << w.code;
    }
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(order == 1 ? "big-endian" : "little-endian");
        GraphHolder dst;
        ASSERT_EQ(load(save(src.g, 255, order), dst.g, 255), 0);
        for (const Word2D &w : words) EXPECT_EQ(get(dst.g, w), w.value) << "code " << w.code;
    }
}

// A 2-D bar chart whose risers have colours of their own draws the same picture once read back from a
// file of either byte order.
TEST(PksGraphFile, ABarChartsOwnRiserColoursComeBack) {
    GraphHolder src;
    addFace(src.g, "Liberation Sans", 0x22, 0);
    PostInitLook(src.g);
    ASSERT_EQ(SetGraphPresetType(src.g, 2, 8), 1);  // upright bars side by side
    giveData(src.g, 3, 4);
    ASSERT_EQ(BindColors(src.g, 4), 0);
    const int16_t rgb[4][3] = {{220, 20, 20}, {20, 160, 40}, {30, 40, 210}, {230, 190, 0}};
    for (int16_t i = 0; i < 4; ++i) {
        AreaInst *a = GetGraphRiserColor(src.g, i);
        ASSERT_NE(a, nullptr);
        a->color.paletteIndex = -1;
        a->color.colorIndex = 1;
        a->color.red = c16(rgb[i][0]);
        a->color.green = c16(rgb[i][1]);
        a->color.blue = c16(rgb[i][2]);
    }
    // One riser with a colour of its own, over its series' colour.
    ASSERT_EQ(AddHighLight(src.g, 1, 2, 0), 0);
    AreaInst &own = hbw::vaAt<hbw::HighLight>(src.g->dlook.vaHighLight, 0)->area;
    own.color.paletteIndex = -1;
    own.color.colorIndex = 1;
    own.color.red = c16(240), own.color.green = c16(120), own.color.blue = c16(0);
    std::vector<uint32_t> before = drawn(src.g, "pks-bar-colours-before.png");
    EXPECT_GT(std::count(before.begin(), before.end(), 0xF07800u) + std::count(before.begin(), before.end(), 0x0078F0u), 500);
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(order == 1 ? "big-endian" : "little-endian");
        GraphHolder dst;
        giveData(dst.g, 3, 4);
        std::vector<uint8_t> bytes = save(src.g, 255, order);
        keepSeed("pks_graph", order == 1 ? "bar-own-colours-be.pks" : "bar-own-colours-le.pks", bytes);
        ASSERT_EQ(load(bytes, dst.g, 255), 0);
        std::vector<uint32_t> after = drawn(dst.g, order == 1 ? "pks-bar-colours-after-be.png" : "pks-bar-colours-after-le.png");
        EXPECT_TRUE(before == after);
    }
}

namespace {

// Processor time of this thread, in seconds.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The nodes of the graph layer by object.
std::map<int16_t, int> nodesByObject(Graph *g) {
    std::map<int16_t, int> n;
    DetNodeRef ref;
    for (int16_t ok = GetDetNode(g, -3, -3, -3, 0, &ref); ok; ok = GetNextDetNode(g, -3, -3, -3, 0, &ref)) {
        if (ref.listIndex != 1) continue;
        int16_t object;
        GetDetNodeInfo(LockDetNodeRef(&ref), nullptr, &object, nullptr, nullptr, nullptr);
        ++n[object];
    }
    return n;
}

// Store floor space against sales in three years, on a scatter chart with two value axes, and scales of
// tens of thousands of fixed divisions on all three value axes (the codes of the X, Y1 and Y2 scales), as a
// graph file may carry them.
void denseDivisions(Graph *g) {
    FontNameInfo face{};
    std::strcpy(face.faceName, "Liberation Sans");
    face.pitchAndFamily = 0x22;
    AddFontToFontMaster(GetGraphFontMaster(g), &face);
    PostInitLook(g);
    ASSERT_EQ(SetGraphPresetType(g, 5, 4), 1);
    int16_t white[3] = {-1, -1, -1};
    for (int16_t object : {1, 2, 6}) SetGraphAttr(g, 1, object, -3, -3, 464, white);
    for (int16_t f = 0; f < 13; ++f) GetGraphFontInst(g, f)->size = 600;
    Box frame = {-12500, 13500, 12500, -12000};
    SetGraphAttr(g, 1, 2, -3, -3, 492, &frame);
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = 3;
    d.groupCount = 16;
    SetGraphDataInfo(g, &d);
    const char *years[3] = {"Stores 2021", "Stores 2022", "Stores 2023"};
    for (int16_t s = 0; s < 3; ++s) {
        SetGraphSeriesLabel(g, s, years[s]);
        for (int16_t i = 0; i < 8; ++i) {
            SetGraphRowColData(g, s, int16_t(2 * i), 20 + i * 11 + s * 3);
            SetGraphRowColData(g, s, int16_t(2 * i + 1), 60 + s * 25 + i * 6 * (s + 1) - (i % 3) * 5);
        }
    }
    SetDataFormatID(g, 1);
    // bLog, bFixedDivs, bFixedMinor, major style (gridlines), minor style, nDivs, nMinor
    for (auto [code, divs] : {std::pair<int16_t, int16_t>{39, 24000}, {40, 31000}, {41, 32766}}) {
        int16_t w[7] = {0, 1, 0, 1, 0, divs, 0};
        ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, code, w), 1);
    }
}

}  // namespace

// A graph file whose value axes ask for 24,000 to 32,766 fixed divisions, in each of the three kinds of
// graph file, drawn at 640 x 480 with hit-test nodes on: every axis draws the divisions its length tells
// apart (three free pixels between neighbouring gridlines) with their labels and nodes, in well under a second,
// and the counts stay as the file gave them. The files are seeds of the graph-file harnesses.
TEST(GraphFiles, DenseValueAxisDivisionsDrawWhatThePixelsShow) {
    GraphHolder src;
    denseDivisions(src.g);
    std::vector<uint8_t> pks = pksSave(src.g, 255), gphf = writeGphf(src.g, 640, 480), tgf;
    {
        Ram ram;
        ASSERT_EQ(Save_TIFFGraphPath(&ram.s, src.g, 255, 1, 1), 0);
        tgf = ram.bytes();
    }
    keepSeed("pks_graph", "dense-divisions.pks", pks);
    keepSeed("gphf", "dense-divisions.tif", gphf);
    keepSeed("tiffgraph", "dense-divisions.tgf", tgf);
#if defined(__SANITIZE_ADDRESS__)
    const double slower = 8;  // the checked build's instrumentation
#else
    const double slower = 1;
#endif
    struct Kind {
        const char *name;
        const std::vector<uint8_t> &bytes;
    } kinds[] = {{"PKSGRAPH", pks}, {"GPHF", gphf}, {"TIFFGRAPH", tgf}};
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.name);
        GraphHolder dst;
        giveData(dst.g, 1, 1);  // as a harness reads a file: into a Graph with a data matrix
        if (k.name[0] == 'P') {
            ASSERT_EQ(load(k.bytes, dst.g, 255), 0);
        } else if (k.name[0] == 'G') {
            TiffIn in(k.bytes);
            ASSERT_EQ(GPHF_ReadGraph(in.r, dst.g, 1), 0);
        } else {
            Ram in(k.bytes);
            ASSERT_EQ(Load_TIFFGraphPath(&in.s, dst.g, 255), 0);
        }
        gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
        gdi::HBITMAP bmp = gdi::CreateBitmap(640, 480, 1, 32, nullptr);
        gdi::SelectObject(dc, bmp);
        gdi::PatBlt(dc, 0, 0, 640, 480, gdi::WHITENESS);
        DrawEnvironment *e = AllocDrawEnvPtr(dc, PORT_MEMORY);
        Rect dest = {0, 0, 640, 480};
        DESetDestRect(e, &dest);
        DEForceDetNodes(e, 1);
        double start = threadSeconds();
        ASSERT_EQ(DrawBegin(e), 0);
        EXPECT_EQ(DrawTheGraph(e, dst.g, 1, 1, 0), 0);
        ASSERT_EQ(DrawEnd(e), 0);
        double took = threadSeconds() - start;
        EXPECT_LT(took, 1.0 * slower) << "one draw took " << took << " s of processor time";
        std::string png = std::string(CHARTENGINE_TEST_OUT) + "/dense-divisions-" + k.name + ".png";
        EXPECT_TRUE(gdi::SaveBitmapPng(bmp, png.c_str()));
        // Each axis: its gridlines (objects 291 X, 297 Y1, 303 Y2) and labels (290, 296, 302) are many, but no
        // more than a quarter of its length in pixels.
        Box f;
        GetGraphFrameRect(dst.g, &f);
        Rect fr = {f.left, f.top, f.right, f.bottom};
        vdRect(e, &fr);
        int across = std::abs(fr.right - fr.left), up = std::abs(fr.bottom - fr.top);
        auto n = nodesByObject(dst.g);
        int total = 0;
        for (auto &[object, count] : n) total += count;
        for (auto [ticks, labels, length] : {std::tuple{291, 290, across}, {297, 296, up}, {303, 302, up}}) {
            EXPECT_GT(n[int16_t(ticks)], length / 16) << ticks;
            EXPECT_LE(n[int16_t(ticks)], length / 4 + 2) << ticks;
            EXPECT_GE(n[int16_t(labels)], 3) << labels;
            EXPECT_LE(n[int16_t(labels)], n[int16_t(ticks)] + 2) << labels;
        }
        EXPECT_LT(total, 2 * (640 + 480)) << "hit-test nodes";
        // The counts are the file's: the scale requests, and what a file written now holds.
        for (auto [code, divs] : {std::pair<int16_t, int16_t>{39, 24000}, {40, 31000}, {41, 32766}}) {
            int16_t w[7] = {};
            ASSERT_EQ(GetBarAttr(dst.g, -3, -3, 9999, code, w), 1);
            EXPECT_EQ(w[5], divs) << code;
        }
        int16_t divs = 0;
        GetAxisScale(GetGraphAxis(dst.g, 0), nullptr, nullptr, nullptr, &divs, nullptr);
        EXPECT_EQ(divs, 31000);
        FreeDrawEnvPtr(e);
        gdi::DeleteDC(dc);
        gdi::DeleteObject(bmp);
    }
}
