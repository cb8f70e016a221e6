// Chart files and exports saved over earlier ones. Each kind of save writes to disk exactly the bytes the
// same save makes in memory; one that fails for want of room (a file-size limit standing in for a full
// disk) answers its status and leaves the earlier file byte for byte, with its mode, and nothing beside
// it. (A window saved as a BMP is tested with the raster services.)
#include "graph_compare.h"

#include "files/size_limit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace hbwtest;

namespace {

struct Folder {
    fs::path path = fs::temp_directory_path() / ("hbwsave." + std::to_string(::getpid()) + "." + std::to_string(rand()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto &e : fs::directory_iterator(path)) n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }
};

std::vector<uint8_t> readAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A chart whose files are all larger than the limit: the engine's own look with a face to draw its texts
// in and series x groups values.
struct Chart {
    GraphHolder h;
    Chart(int16_t series, int16_t groups) {
        FontNameInfo face{};
        std::strcpy(face.faceName, "Liberation Sans");
        face.pitchAndFamily = 0x22;
        AddFontToFontMaster(GetGraphFontMaster(h.g), &face);
        PostInitLook(h.g);
        giveData(h.g, series, groups);
    }
};

// A GPHF container as a host writes one through a stream it opened, the Graph and its preview with the
// tags that describe it (no date, so that two writes give the same bytes). The writer seeks back to the
// header once the directory's place is known.
int16_t writeGphf(IOStream *s, Graph *g) {
    TiffWriter *w = Tiff_AllocOutputInfo(s);
    if (!w) return HBW_NOMEMORY;
    GphfView view{g, 1, 1, 1, 8.5, 11};
    const uint16_t width = 80, height = 60, bits = 8, one = 1, palette = 3;
    const uint32_t bytes = 80 * 60;
    int16_t st = GPHF_WriteThumbnail(w, 0, 0, 80, 60, &view);
    if (st == 0) st = GPHF_WriteGraph(w, g, 255);
    for (auto [tag, v] : {std::pair<uint16_t, uint16_t>{256, width}, {257, height}, {258, bits}, {259, one},
                          {262, palette}, {277, one}, {278, height}})
        if (st == 0) st = Tiff_WriteEntry(w, tag, 3, 1, &v);
    if (st == 0) st = Tiff_WriteEntry(w, 279, 4, 1, &bytes);
    if (st == 0) st = Tiff_WriteDir(w);
    Tiff_FreeOutputInfo(w);
    return st;
}

// The host's side of a GPHF save: open the file, write, close; a write that failed is discarded.
int16_t saveGphf(Graph *g, const char *path) {
    IOStream s;
    if (IOopen(&s, path, 0, 1) != 0) return HBW_NOTWRITTEN;
    if (int16_t st = writeGphf(&s, g)) {
        IOdiscard(&s);
        return st;
    }
    return IOclose(&s);
}

std::vector<uint8_t> ramBytes(const std::function<int16_t(IOStream *)> &write) {
    Ram ram;
    EXPECT_EQ(write(&ram.s), 0);
    return ram.bytes();
}

// Every kind of chart file and export the engine saves under a name: how it saves, what the same save
// makes in memory, and the status of a save that fails for want of room.
struct Saver {
    const char *what;
    const char *kept;  // the name a picture is kept under in the build tree, for a look by eye
    int16_t failed;
    std::function<int16_t(Graph *, const char *)> save;
    std::function<std::vector<uint8_t>(Graph *)> inMemory;
};

const std::vector<Saver> &savers() {
    static const std::vector<Saver> all = {
        {"typed-stream graph file", nullptr, HBW_NOTWRITTEN, [](Graph *g, const char *p) { return PKSWriteGraph(g, 255, p); },
         [](Graph *g) { return pksSave(g, 255); }},
        {"TIFFGRAPH file", nullptr, HBW_NOTWRITTEN, [](Graph *g, const char *p) { return Save_TIFFGraph(g, 255, 1, 1, p); },
         [](Graph *g) { return ramBytes([g](IOStream *s) { return Save_TIFFGraphPath(s, g, 255, 1, 1); }); }},
        {"GPHF file", nullptr, 1, saveGphf, [](Graph *g) { return ramBytes([g](IOStream *s) { return writeGphf(s, g); }); }},
        {"GIF export", "save-over.gif", HBW_NOTWRITTEN,
         [](Graph *g, const char *p) { return ExportGIF(g, p, 320, 240, 0, 1, 0, 0); },
         [](Graph *g) {
             void *bytes = nullptr;
             int32_t n = 0;
             EXPECT_EQ(ExportGIFtoMemory(g, &bytes, &n, 320, 240, 0, 1, 0, 0), 0);
             std::vector<uint8_t> v(static_cast<uint8_t *>(bytes), static_cast<uint8_t *>(bytes) + n);
             _FreePtr(bytes, __FILE__, __LINE__);
             return v;
         }},
        {"BMP export", "save-over.bmp", HBW_NOTWRITTEN, [](Graph *g, const char *p) { return ExportBMP(g, p, 160, 120); },
         [](Graph *g) {
             RamFile *rf = nullptr;
             int32_t n = 0;
             EXPECT_EQ(ExportBMPtoRamFile(g, &rf, &n, 160, 120, 1), 0);
             std::vector<uint8_t> v(GetRamFileBuffer(rf), GetRamFileBuffer(rf) + n);
             FreeRamFile(rf);
             return v;
         }},
    };
    return all;
}

struct SaveOver : ::testing::Test {
    void SetUp() override { ASSERT_EQ(InitHBWLIB(), 0); }
    void TearDown() override { FiniHBWLIB(); }
};

}  // namespace

TEST_F(SaveOver, EveryChartFileKeepsItsBytesAndAFailedSaveKeepsTheEarlierFile) {
    Chart first(3, 4), second(5, 6);
    for (const Saver &s : savers()) {
        SCOPED_TRACE(s.what);
        Folder dir;
        fs::path file = dir.path / "chart";
        // A new file holds exactly what the save makes in memory; saved over, it holds the new bytes.
        ASSERT_EQ(s.save(first.h.g, file.c_str()), 0);
        std::vector<uint8_t> earlier = readAll(file);
        if (s.kept) fs::copy_file(file, fs::path(CHARTENGINE_TEST_OUT) / s.kept, fs::copy_options::overwrite_existing);
        EXPECT_EQ(earlier, s.inMemory(first.h.g));
        ASSERT_GT(earlier.size(), 1024u);
        ::chmod(file.c_str(), 0640);
        {
            // The disk fills: the save fails with its status and the earlier file stays whole.
            files::FileSizeLimit full(1024);
            EXPECT_EQ(s.save(second.h.g, file.c_str()), s.failed);
        }
        EXPECT_EQ(readAll(file), earlier);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"chart"});  // nothing left beside it
        // Room again: the second chart replaces the first, in its bytes and the old file's mode.
        ASSERT_EQ(s.save(second.h.g, file.c_str()), 0);
        std::vector<uint8_t> now = readAll(file);
        EXPECT_EQ(now, s.inMemory(second.h.g));
        EXPECT_NE(now, earlier);
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // A new name whose save fails is never made.
        {
            files::FileSizeLimit full(1024);
            EXPECT_EQ(s.save(second.h.g, (dir.path / "new").c_str()), s.failed);
        }
        EXPECT_EQ(dir.names(), std::vector<std::string>{"chart"});
    }
}
