// Effect presets files: the starter file byte for byte, presets written, read back, listed, renamed in
// case and deleted; damaged files refused without touching what they hold; and a stored preset drawn
// on the risers of a bar chart (effects/preset-bars.png in the build tree).
#include "chartengine/hbw2d.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwsfx.h"

#include "gdi/gdi.h"
#include "files/other_account.h"
#include "files/size_limit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
using Bytes = std::vector<uint8_t>;

Bytes slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
void spill(const fs::path &p, const Bytes &b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}
void put16(Bytes &b, size_t at, int v) {
    b[at] = uint8_t(v & 0xFF);
    b[at + 1] = uint8_t((v >> 8) & 0xFF);
}

std::vector<int16_t> g_reported;
int32_t onError(void *, int16_t errClass, int16_t, int32_t, const char *, int32_t) {
    g_reported.push_back(errClass);
    return 0;
}

struct Presets : ::testing::Test {
    fs::path dir;
    std::string folder;
    void SetUp() override {
        dir = fs::path(CHARTENGINE_TEST_OUT) / "presets" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        folder = dir.string();
        g_reported.clear();
        SetErrorCallBack(onError);
    }
    void TearDown() override { SetErrorCallBack(nullptr); }
    fs::path file(const char *name) const { return dir / name; }
};

SFXHandle *washEffect(int16_t type, uint16_t grey) {
    SFXHandle *h = NewSFXHandle(nullptr);
    h->layers[0].nLayerKind = SFX_LAYER_WASH;
    h->layers[0].u.wash.nWashType = type;
    h->layers[0].u.wash.washColor2 = {grey, grey, grey};
    return h;
}

// The starter file, checked against the stored layout by offset.
TEST_F(Presets, StarterFileHoldsTheGreyWash) {
    fs::path cwd = fs::current_path();
    fs::current_path(dir);
    MakeVirginSFXFile();
    fs::current_path(cwd);
    Bytes got = slurp(file("VIRGINP.XFX"));
    Bytes want(1046, 0);
    put16(want, 0, 1);
    std::memcpy(&want[2], "Grey Wash #1", 12);
    size_t fx = 34, layer = fx + 4;
    put16(want, fx, 512);
    put16(want, fx + 2, 1);
    put16(want, layer, 3);
    for (size_t c = 0; c < 3; ++c) put16(want, layer + 32 + 2 * c, 0xFFFF);
    put16(want, layer + 42, 1);
    put16(want, layer + 44, 2);
    put16(want, layer + 46, 1);
    EXPECT_EQ(got, want);

    // Read back as a washes file, it is the vertical wash from white at the top to black.
    fs::rename(file("VIRGINP.XFX"), file("WASHES.XFX"));
    SFXHandle *h = NewSFXHandle(nullptr);
    char name[32];
    ASSERT_EQ(GetSFXPreset(folder.c_str(), SFX_CAT_WASHES, h, 0, name), 0);
    EXPECT_STREQ(name, "Grey Wash #1");
    EXPECT_EQ(h->nSFXVersion, 512);
    EXPECT_EQ(h->layers[0].u.wash.nWashType, 2);
    DisposeSFXHandle(h);
}

TEST_F(Presets, WrittenReadBackAndListed) {
    const char *f = folder.c_str();
    // Without the category file nothing is found and nothing is created.
    SFXHandle *a = washEffect(5, 1000), *b = washEffect(9, 2000), *c = washEffect(10, 3000);
    char name[32] = "x";
    EXPECT_EQ(GetSFXPreset(f, SFX_CAT_SFX, a, 0, name), HBW_BADARG);
    EXPECT_EQ(PresetName2Num(f, SFX_CAT_SFX, "Blue"), -1);
    EXPECT_EQ(SaveSFX(f, SFX_CAT_SFX, a, "Blue"), 2055);
    EXPECT_FALSE(fs::exists(file("SFX.XFX")));
    EXPECT_EQ(SFX_GetFile(f, 3), -1);
    EXPECT_EQ(SFX_GetFile(f, 7), -1);

    spill(file("SFX.XFX"), {0, 0});  // a count of 0
    ASSERT_EQ(SaveSFX(f, SFX_CAT_SFX, a, "Blue"), 0);
    ASSERT_EQ(SaveSFX(f, SFX_CAT_SFX, b, "Rings"), 0);
    ASSERT_EQ(SaveSFX(f, SFX_CAT_SFX, c, "A name that is forty characters long....."), 0);
    EXPECT_EQ(fs::file_size(file("SFX.XFX")), 2u + 3 * 1044);
    EXPECT_EQ(PresetName2Num(f, SFX_CAT_SFX, "Rings"), 1);
    EXPECT_EQ(PresetName2Num(f, SFX_CAT_SFX, "A name that is forty characters"), 2);  // its first 31
    EXPECT_EQ(SFX_IsValidName(f, SFX_CAT_SFX, "rINGS"), 1);
    EXPECT_EQ(SFX_IsValidName(f, SFX_CAT_SFX, "Rings "), 0);

    SFXHandle *back = NewSFXHandle(nullptr);
    ASSERT_EQ(GetSFXPreset(f, SFX_CAT_SFX, back, 1, name), 0);
    EXPECT_STREQ(name, "Rings");
    EXPECT_EQ(std::memcmp(back, b, sizeof *b), 0);
    EXPECT_EQ(GetSFXPreset(f, SFX_CAT_SFX, back, 3, name), HBW_BADARG);
    EXPECT_EQ(GetSFXPreset(f, SFX_CAT_SFX, back, -1, name), HBW_BADARG);

    // A save under another case replaces the effect and keeps the stored spelling.
    ASSERT_EQ(SaveSFX(f, SFX_CAT_SFX, c, "BLUE"), 0);
    EXPECT_EQ(PresetName2Num(f, SFX_CAT_SFX, "BLUE"), -1);
    EXPECT_EQ(PresetName2Num(f, SFX_CAT_SFX, "Blue"), 0);
    int16_t index = 0;
    GetSFXPresetInfo(f, SFX_CAT_SFX, c, name, &index);
    EXPECT_EQ(index, 2);  // records 0 and 2 hold it: the later one
    EXPECT_STREQ(name, "A name that is forty characters");
    SFXHandle *unknown = washEffect(1, 7);
    GetSFXPresetInfo(f, SFX_CAT_SFX, unknown, name, &index);
    EXPECT_EQ(index, -1);
    EXPECT_STREQ(name, "Untitled Effect");
    g_reported.clear();
    GetSFXPresetInfo(f, SFX_CAT_SFX, nullptr, name, &index);
    EXPECT_EQ(g_reported, std::vector<int16_t>{2053});

    // Deleting the middle record leaves two; the old third record's bytes stay after them.
    Bytes before = slurp(file("SFX.XFX"));
    DeleteSFX(f, SFX_CAT_SFX, "Rings");
    Bytes after = slurp(file("SFX.XFX"));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0], 2);
    EXPECT_TRUE(std::equal(after.begin() + 2 + 1044, after.begin() + 2 + 2 * 1044, before.begin() + 2 + 2 * 1044));
    EXPECT_TRUE(std::equal(after.begin() + 2 + 2 * 1044, after.end(), before.begin() + 2 + 2 * 1044));
    EXPECT_EQ(PresetName2Num(f, SFX_CAT_SFX, "Rings"), -1);
    EXPECT_EQ(PresetName2Num(f, SFX_CAT_SFX, "A name that is forty characters"), 1);
    g_reported.clear();
    DeleteSFX(f, SFX_CAT_SFX, "Rings");
    EXPECT_EQ(g_reported, std::vector<int16_t>{2058});
    EXPECT_EQ(slurp(file("SFX.XFX")), after);

    // Two records of one name both go, and the count says so.
    ASSERT_EQ(SaveSFX(f, SFX_CAT_SFX, a, "Twin"), 0);
    Bytes twin = slurp(file("SFX.XFX"));
    twin.insert(twin.begin() + 2 + 3 * 1044, twin.begin() + 2 + 2 * 1044, twin.begin() + 2 + 3 * 1044);
    put16(twin, 0, 4);
    spill(file("SFX.XFX"), twin);
    DeleteSFX(f, SFX_CAT_SFX, "Twin");
    EXPECT_EQ(slurp(file("SFX.XFX"))[0], 2);
    EXPECT_EQ(GetSFXPreset(f, SFX_CAT_SFX, back, 1, name), 0);
    EXPECT_STREQ(name, "A name that is forty characters");

    // A list written back whole; a list whose count passes its block is refused.
    void *list = LoadSFXPresets(f, SFX_CAT_SFX);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(WriteSFXPresets(f, SFX_CAT_SFX, list), 0);
    int16_t tooMany = 9;
    std::memcpy(list, &tooMany, 2);
    EXPECT_EQ(WriteSFXPresets(f, SFX_CAT_SFX, list), HBW_BADARG);
    _FreePtr(list, __FILE__, __LINE__);
    EXPECT_EQ(slurp(file("SFX.XFX"))[0], 2);
    for (SFXHandle *h : {a, b, c, back, unknown}) DisposeSFXHandle(h);
}

// A stored preset never brings a loaded picture with it, and its names end within their fields.
TEST_F(Presets, StoredPicturesAreNotTakenAsLoaded) {
    SFXHandle *h = NewSFXHandle(nullptr);
    h->layers[2].nLayerKind = SFX_LAYER_PICTFILE;
    h->layers[2].u.pict.nPictKind = 23;  // a kind whose picture the record keeps
    h->layers[2].u.pict.hPict = 12345;
    std::memset(h->layers[2].u.pict.szPictName, 'A', 128);
    spill(file("PICTURES.XFX"), {0, 0});
    ASSERT_EQ(SaveSFX(folder.c_str(), SFX_CAT_PICTURES, h, "Picture"), 0);
    Bytes stored = slurp(file("PICTURES.XFX"));
    size_t hPict = 2 + 32 + 4 + 2 * 168 + 164;
    EXPECT_EQ(stored[hPict] | stored[hPict + 1] | stored[hPict + 2] | stored[hPict + 3], 0);
    // Whatever the file says, the record read back holds no picture.
    stored[hPict] = 0x39;
    spill(file("PICTURES.XFX"), stored);
    SFXHandle *back = NewSFXHandle(nullptr);
    char name[32];
    ASSERT_EQ(GetSFXPreset(folder.c_str(), SFX_CAT_PICTURES, back, 0, name), 0);
    EXPECT_EQ(back->layers[2].u.pict.hPict, 0u);
    EXPECT_EQ(std::strlen(back->layers[2].u.pict.szPictName), 127u);
    // The record read back is still known as the preset it came from, its picture name unended in
    // the file and ended in the handle.
    int16_t index = -2;
    GetSFXPresetInfo(folder.c_str(), SFX_CAT_PICTURES, back, name, &index);
    EXPECT_EQ(index, 0);
    EXPECT_STREQ(name, "Picture");
    // A name that fills its whole field unended is read as its first 31 characters.
    std::memset(&stored[2], 'N', 32);
    spill(file("PICTURES.XFX"), stored);
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(GetSFXPreset(folder.c_str(), SFX_CAT_PICTURES, back, 0, name), 0);
    EXPECT_EQ(std::string(name), std::string(31, 'N'));
    h->layers[2].u.pict.hPict = 0;
    DisposeSFXHandle(h);
    DisposeSFXHandle(back);
}

// Damaged files: a count past the records, a negative count, a lone byte. Each is refused with 2057,
// left exactly as it was, and the category beside it still works.
TEST_F(Presets, DamagedFilesAreRefusedAndKept) {
    const char *f = folder.c_str();
    spill(file("SFX.XFX"), {0, 0});
    SFXHandle *h = washEffect(7, 500);
    ASSERT_EQ(SaveSFX(f, SFX_CAT_SFX, h, "Kept"), 0);
    Bytes good = slurp(file("SFX.XFX"));
    Bytes overCount = good, negative = good;
    put16(overCount, 0, 3);
    put16(negative, 0, -2);
    for (const Bytes &damaged : {overCount, negative, Bytes{1}}) {
        spill(file("WASHES.XFX"), damaged);
        g_reported.clear();
        char name[32] = "";
        EXPECT_EQ(GetSFXPreset(f, SFX_CAT_WASHES, h, 0, name), 2057);
        EXPECT_EQ(SaveSFX(f, SFX_CAT_WASHES, h, "New"), 2057);
        DeleteSFX(f, SFX_CAT_WASHES, "Kept");
        EXPECT_EQ(PresetName2Num(f, SFX_CAT_WASHES, "Kept"), -1);
        EXPECT_EQ(SFX_IsValidName(f, SFX_CAT_WASHES, "Kept"), 0);
        EXPECT_EQ(LoadSFXPresets(f, SFX_CAT_WASHES), nullptr);
        EXPECT_FALSE(g_reported.empty());
        for (int16_t c : g_reported) EXPECT_EQ(c, 2057);
        EXPECT_EQ(slurp(file("WASHES.XFX")), damaged);
        EXPECT_EQ(PresetName2Num(f, SFX_CAT_SFX, "Kept"), 0);
    }
    EXPECT_EQ(slurp(file("SFX.XFX")), good);
    DisposeSFXHandle(h);
}

// The starter preset on the first series of a bar chart: each bar of that series runs from white at its
// top to black at its foot; the second series keeps its plain colour.
TEST_F(Presets, PresetOnABarChart) {
    fs::path cwd = fs::current_path();
    fs::current_path(dir);
    MakeVirginSFXFile();
    fs::current_path(cwd);
    fs::rename(file("VIRGINP.XFX"), file("WASHES.XFX"));
    SFXHandle *fx = NewSFXHandle(nullptr);
    char name[32];
    ASSERT_EQ(GetSFXPreset(folder.c_str(), SFX_CAT_WASHES, fx, PresetName2Num(folder.c_str(), 2, "Grey Wash #1"), name),
              0);

    ASSERT_EQ(InitHBWLIB(), 0);
    constexpr int W = 400, H = 300;
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HBITMAP bmp = gdi::CreateBitmap(W, H, 1, 32, nullptr);
    gdi::SelectObject(dc, bmp);
    gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
    Graph *g = AllocGraphPtr();
    FontNameInfo face{};
    std::strcpy(face.faceName, "Liberation Sans");
    AddFontToFontMaster(GetGraphFontMaster(g), &face);
    PostInitLook(g);
    int16_t off = 0;
    for (int16_t code : {495, 496, 497}) SetGraphAttr(g, 1, 5, -3, -3, code, &off);
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = 2;
    d.groupCount = 3;
    SetGraphDataInfo(g, &d);
    for (int16_t s = 0; s < 2; ++s)
        for (int16_t gr = 0; gr < 3; ++gr) SetGraphRowColData(g, s, gr, 10.0 + 10 * gr + 5 * s);
    ASSERT_EQ(SetGraphPresetType(g, 2, 8), 1);  // side by side
    int16_t white[3] = {-1, -1, -1};
    for (int16_t object : {1, 2, 6}) SetGraphAttr(g, 1, object, -3, -3, 464, white);
    BindColors(g, 4);
    AreaInst *first = GetGraphRiserColor(g, 0), *second = GetGraphRiserColor(g, 1);
    ASSERT_TRUE(first && second);
    first->color.sfxOwned = 1;
    first->color.hSFX = fx;  // the Graph owns it from here
    second->color = {0, nullptr, -1, 1, int16_t(0xDCDC), 0, 0};
    second->pattern = 0;
    BindBorders(g, 8);
    for (int16_t i = 0; i < 8; ++i)
        if (LineInst *l = GetQDRBorder(g, i)) l->color = {0, nullptr, -1, 1, 0, 0, 0};
    DrawEnvironment *e = AllocDrawEnvPtr(dc, PORT_MEMORY);
    Rect dest = {0, 0, W, H};
    DESetDestRect(e, &dest);
    DESetFontMaster(e, GetGraphFontMaster(g));
    DEForceDetNodes(e, 1);
    ASSERT_EQ(DrawBegin(e), 0);
    ASSERT_EQ(DrawTheGraph(e, g, 1, 1, 0), 0);
    ASSERT_EQ(DrawEnd(e), 0);
    fs::create_directories(fs::path(CHARTENGINE_TEST_OUT) / "effects");
    EXPECT_TRUE(gdi::SaveBitmapPng(bmp, (fs::path(CHARTENGINE_TEST_OUT) / "effects" / "preset-bars.png").c_str()));

    int washed = 0;
    DetNodeRef ref;
    for (int16_t found = GetDetNode(g, 286, -3, -3, 0, &ref); found; found = GetNextDetNode(g, 286, -3, -3, 0, &ref)) {
        int16_t kind, object, series, group;
        Rect r;
        GetDetNodeInfo(LockDetNodeRef(&ref), &kind, &object, &series, &group, &r);
        vdRect(e, &r);
        int x = (r.left + r.right) / 2, top = std::min(r.top, r.bottom) + 3, foot = std::max(r.top, r.bottom) - 3;
        gdi::COLORREF hi = gdi::GetPixel(dc, x, top), lo = gdi::GetPixel(dc, x, foot);
        if (series == 0) {
            ++washed;
            EXPECT_GT(gdi::GetRValue(hi), 200) << group;
            EXPECT_LT(gdi::GetRValue(lo), 60) << group;
            EXPECT_EQ(gdi::GetRValue(hi), gdi::GetBValue(hi));
        } else {
            EXPECT_EQ(hi, gdi::RGB(220, 0, 0)) << group;
            EXPECT_EQ(lo, gdi::RGB(220, 0, 0)) << group;
        }
    }
    EXPECT_EQ(washed, 3);
    FreeDrawEnvPtr(e);
    FreeGraphPtr(g);
    gdi::DeleteDC(dc);
    gdi::DeleteObject(bmp);
    FiniHBWLIB();
}

// A save, a deletion or a starter file that runs out of room leaves the file saved before byte for byte,
// with nothing beside it, and says so (2056); with room again the same save goes through.
TEST_F(Presets, AWriteThatRunsOutOfRoomLeavesTheEarlierFile) {
    const char *f = folder.c_str();
    spill(file("SFX.XFX"), {0, 0});
    SFXHandle *a = washEffect(1, 100), *b = washEffect(2, 200);
    ASSERT_EQ(SaveSFX(f, SFX_CAT_SFX, a, "First"), 0);
    ASSERT_EQ(SaveSFX(f, SFX_CAT_SFX, b, "Second"), 0);
    const Bytes before = slurp(file("SFX.XFX"));
    ASSERT_EQ(before.size(), 2u + 2 * 1044);
    fs::path cwd = fs::current_path();
    fs::current_path(dir);
    spill(file("VIRGINP.XFX"), Bytes(3000, 7));
    {
        files::FileSizeLimit full(1024);
        EXPECT_EQ(SaveSFX(f, SFX_CAT_SFX, a, "Third"), 2056);
        DeleteSFX(f, SFX_CAT_SFX, "First");
        MakeVirginSFXFile();
    }
    fs::current_path(cwd);
    EXPECT_EQ(slurp(file("SFX.XFX")), before);
    EXPECT_EQ(slurp(file("VIRGINP.XFX")), Bytes(3000, 7));
    EXPECT_EQ(std::count(g_reported.begin(), g_reported.end(), int16_t(2056)), 3);
    size_t entries = 0;
    for ([[maybe_unused]] auto &e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 2u) << "a work file was left beside the presets";
    // The deletion keeps the bytes past the records it kept, as a write over the file's start did.
    DeleteSFX(f, SFX_CAT_SFX, "First");
    Bytes after = slurp(file("SFX.XFX"));
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0], 1);
    EXPECT_EQ(Bytes(after.begin() + 2, after.begin() + 2 + 1044), Bytes(before.begin() + 2 + 1044, before.end()));
    for (SFXHandle *h : {a, b}) DisposeSFXHandle(h);
}

// The descriptor a host is handed for a category's file is that file's, opened for reading and writing by the
// file services' rules: a regular file, or the user's own link to one in a folder no one else may change; for
// a pipe, a folder, or a link in a folder the whole group may write (any member may put another there), -1 at
// once, nothing waited on and nothing opened through the link.
TEST_F(Presets, AFileHandedToAHostIsOnlyTheRegularFileTheRulesReach) {
    const char *f = folder.c_str();
    spill(file("SFX.XFX"), {0, 0});
    struct stat stored{};
    ASSERT_EQ(::stat(file("SFX.XFX").c_str(), &stored), 0);
    const fs::path mine = dir / "mine", team = dir / "team";
    for (const fs::path &d : {mine, team}) fs::create_directory(d);
    ASSERT_EQ(::chmod(mine.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
    for (const fs::path &d : {mine, team}) fs::create_symlink(file("SFX.XFX"), d / "SFX.XFX");
    for (const std::string &reached : {folder, mine.string()}) {
        SCOPED_TRACE(reached);
        const int fd = SFX_GetFile(reached.c_str(), SFX_CAT_SFX);
        ASSERT_GE(fd, 0);
        struct stat st{};
        EXPECT_EQ(::fstat(fd, &st), 0);
        EXPECT_TRUE(st.st_dev == stored.st_dev && st.st_ino == stored.st_ino);
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
        ::close(fd);
    }
    ASSERT_EQ(::mkfifo(file("WASHES.XFX").c_str(), 0666), 0);
    fs::create_directory(file("PICTURES.XFX"));
    EXPECT_EQ(SFX_GetFile(f, SFX_CAT_WASHES), -1) << "a pipe";
    EXPECT_EQ(SFX_GetFile(f, SFX_CAT_PICTURES), -1) << "a folder";
    EXPECT_EQ(SFX_GetFile(team.c_str(), SFX_CAT_SFX), -1) << "a link in a folder the group may write";
}

// A team's presets file that this user may read but not write lists its records: loads only read it. One the
// user may not read at all is not taken for an empty list: it is reported (2055) and GetSFXPreset says so.
// Run as another account where this test may change its account (root writes whatever the modes say).
TEST_F(Presets, ATeamsFileThatMayOnlyBeReadListsItsRecords) {
    const char *f = folder.c_str();
    spill(file("SFX.XFX"), {0, 0});
    SFXHandle *a = washEffect(5, 1000), *b = washEffect(9, 2000);
    ASSERT_EQ(SaveSFX(f, SFX_CAT_SFX, a, "Blue"), 0);
    ASSERT_EQ(SaveSFX(f, SFX_CAT_SFX, b, "Rings"), 0);
    spill(file("WASHES.XFX"), slurp(file("SFX.XFX")));
    ASSERT_EQ(::chmod(file("SFX.XFX").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(file("WASHES.XFX").c_str(), ::geteuid() == 0 ? 0600 : 0), 0);
    for (fs::path d = dir; d != d.parent_path(); d = d.parent_path()) {
        struct stat st{};
        if (::stat(d.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0 && ::geteuid() == 0)
            GTEST_SKIP() << d << " is closed to other accounts";
    }
    const std::string said = files::runAsAccount(46104, 46104, [&]() -> std::string {
        std::string out;
        void *list = LoadSFXPresets(f, SFX_CAT_SFX);
        int16_t count = 0;
        if (list) std::memcpy(&count, list, 2);
        out += "listed " + std::to_string(count);
        if (list) _FreePtr(list, __FILE__, __LINE__);
        SFXHandle *back = NewSFXHandle(nullptr);
        char name[32] = "";
        out += "; first " + std::to_string(GetSFXPreset(f, SFX_CAT_SFX, back, 0, name)) + " " + name;
        out += "; same " + std::to_string(std::memcmp(back, a, sizeof *a) == 0);
        out += "; Rings at " + std::to_string(PresetName2Num(f, SFX_CAT_SFX, "Rings"));
        g_reported.clear();
        out += "; unreadable " + std::to_string(GetSFXPreset(f, SFX_CAT_WASHES, back, 0, name));
        out += " reported " + std::to_string(g_reported.size() == 1 ? g_reported[0] : -1);
        out += "; loaded " + std::to_string(LoadSFXPresets(f, SFX_CAT_WASHES) != nullptr);
        DisposeSFXHandle(back);
        return out;
    });
    EXPECT_EQ(said, "listed 2; first 0 Blue; same 1; Rings at 1; unreadable 2055 reported 2055; loaded 0");
    DisposeSFXHandle(a);
    DisposeSFXHandle(b);
}

}  // namespace
