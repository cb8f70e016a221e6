// Picture layers of effects: a BMP tiled and a metafile stretched into the bars of a chart (kept as a
// PNG), the placeholder with its reason for pictures that cannot be shown, the temporary copy read in
// place of a picture, tiling with mirrors, and a picture's natural bounds.
#include "chartengine/hbw2d.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwraster.h"
#include "chartengine/hbwsfx.h"

#include "gdi/gdi.h"
#include "files/odd_files.h"
#include "file_fixtures.h"
#include "picture_folder.h"
#include "test_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Picture files in a short folder (their names go into the effect records), pictures drawn in the build tree.
const fs::path kDir = hbwtest::pictureFolder();
const fs::path kOut = fs::path(CHARTENGINE_TEST_OUT) / "pictures";
const gdi::COLORREF kMagenta = gdi::RGB(255, 0, 255), kYellow = gdi::RGB(255, 255, 0), kBlue = gdi::RGB(0, 0, 255);

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// A BMP of w x h pixels at 8 (two colours in the table) or 24 bits; pixel (x, y) from the top takes the
// first colour where pick(x, y) is true.
template <class Pick>
void writeBmp(const fs::path &p, int w, int h, int bits, gdi::COLORREF a, gdi::COLORREF b, Pick pick) {
    uint32_t row = uint32_t((w * bits + 31) / 32 * 4), table = bits == 8 ? 8 : 0;
    std::vector<uint8_t> f(14 + 40 + table + row * uint32_t(h), 0);
    f[0] = 'B', f[1] = 'M';
    put32(f, 2, uint32_t(f.size()));
    put32(f, 10, 54 + table);
    put32(f, 14, 40), put32(f, 18, uint32_t(w)), put32(f, 22, uint32_t(h));
    f[26] = 1, f[28] = uint8_t(bits);
    if (bits == 8) put32(f, 46, 2);
    auto bgr = [](gdi::COLORREF c, uint8_t *d) { d[0] = gdi::GetBValue(c), d[1] = gdi::GetGValue(c), d[2] = gdi::GetRValue(c); };
    if (bits == 8) bgr(a, &f[54]), bgr(b, &f[58]);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *d = &f[54 + table + row * uint32_t(h - 1 - y)];
            bool first = pick(x, y);
            if (bits == 8) d[x] = first ? 0 : 1;
            else bgr(first ? a : b, d + 3 * x);
        }
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(f.data()), std::streamsize(f.size()));
}
bool checker(int x, int y) { return ((x / 2) + (y / 2)) % 2 == 0; }

// A shortcut: a symbolic link naming its target (relative to the link's folder), made anew.
void link(const fs::path &at, const fs::path &target) {
    fs::remove(at);
    fs::create_symlink(target, at);
}

// A metafile of 100 x 100 units: blue all over, a yellow disc in the middle; with its own window, or
// without one for a placeable header to give.
void writeWmf(const fs::path &p, bool window = true) {
    gdi::HDC mf = gdi::CreateMetaFile(p.c_str());
    if (window) {
        gdi::SetMapMode(mf, gdi::MM_ANISOTROPIC);
        gdi::SetWindowOrgEx(mf, 0, 0, nullptr);
        gdi::SetWindowExtEx(mf, 100, 100, nullptr);
    }
    gdi::HBRUSH blue = gdi::CreateSolidBrush(kBlue), yellow = gdi::CreateSolidBrush(kYellow);
    gdi::SelectObject(mf, gdi::GetStockObject(gdi::NULL_PEN));
    gdi::SelectObject(mf, blue);
    gdi::Rectangle(mf, 0, 0, 101, 101);
    gdi::SelectObject(mf, yellow);
    gdi::Ellipse(mf, 20, 20, 80, 80);
    gdi::DeleteMetaFile(gdi::CloseMetaFile(mf));
    gdi::DeleteObject(blue), gdi::DeleteObject(yellow);
}

SFXHandle *pictureEffect(const std::string &name, int16_t scale, int16_t tile = 0, int16_t kind = SFX_LAYER_PICTFILE) {
    SFXHandle *h = NewSFXHandle(nullptr);
    SFXLayer &l = h->layers[0];
    l.nLayerKind = kind;
    l.u.pict.pictScale = scale;
    l.u.pict.nPictTile = tile;
    std::strncpy(l.u.pict.szPictName, name.c_str(), sizeof l.u.pict.szPictName - 1);
    return h;
}

std::vector<int32_t> g_errors;
int32_t recordError(void *, int16_t cls, int16_t, int32_t, const char *, int32_t) {
    g_errors.push_back(cls);
    return 0;
}

struct Pictures : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(InitHBWLIB(), 0);
        fs::create_directories(kDir);
        fs::create_directories(kOut);
        SetErrorCallBack(recordError);
        g_errors.clear();
    }
    void TearDown() override {
        SetErrorCallBack(nullptr);
        FiniHBWLIB();
    }
    // Paints the effect into a rectangle of the port (device pixels).
    int16_t paint(Port &p, SFXHandle *h, gdi::RECT r) {
        gdi::HRGN rgn = gdi::CreateRectRgn(r.left, r.top, r.right, r.bottom);
        Rect lr = {r.left, r.top, r.right, r.bottom};
        SFXDrawState st{0, 0};
        int16_t drawn = DrawOneSFXLayer(p.e, nullptr, h, &lr, rgn, 0, 0, &st);
        gdi::DeleteObject(rgn);
        return drawn;
    }
    static int count(Port &p, gdi::RECT r, gdi::COLORREF c) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += gdi::GetPixel(p.dc, x, y) == c;
        return n;
    }
};
}  // namespace

// A bar chart whose first series is tiled with a checkered BMP and whose second is filled with a
// metafile stretched to each bar.
TEST_F(Pictures, BarChartFilledWithABitmapAndAMetafile) {
    fs::path bmp = kDir / "CHECK.BMP", wmf = kDir / "DISC.WMF";
    writeBmp(bmp, 8, 8, 8, kMagenta, kYellow, checker);
    writeWmf(wmf);
    {
        Port p(PORT_MEMORY, 480, 320);
        PostInitLook(p.g);
        int16_t off = 0;
        for (int16_t code : {495, 496, 497}) SetGraphAttr(p.g, 1, 5, -3, -3, code, &off);
        DataInfo d{};
        d.cellMode = 1, d.seriesCount = 2, d.groupCount = 3;
        SetGraphDataInfo(p.g, &d);
        for (int16_t s = 0; s < 2; ++s)
            for (int16_t gr = 0; gr < 3; ++gr) SetGraphRowColData(p.g, s, gr, 10.0 + 10 * gr + 5 * s);
        ASSERT_EQ(SetGraphPresetType(p.g, 2, 8), 1);
        int16_t white[3] = {-1, -1, -1};
        for (int16_t object : {1, 2, 6}) SetGraphAttr(p.g, 1, object, -3, -3, 464, white);
        BindColors(p.g, 4);
        AreaInst *first = GetGraphRiserColor(p.g, 0), *second = GetGraphRiserColor(p.g, 1);
        SFXHandle *tiles = pictureEffect(bmp.string(), 4), *disc = pictureEffect(wmf.string(), 1);
        first->color.sfxOwned = 1, first->color.hSFX = tiles;  // the Graph owns them from here
        second->color.sfxOwned = 1, second->color.hSFX = disc;
        Rect dest = {0, 0, 480, 320};
        DESetDestRect(p.e, &dest);
        DEForceDetNodes(p.e, 1);
        ASSERT_EQ(DrawBegin(p.e), 0);
        ASSERT_EQ(DrawTheGraph(p.e, p.g, 1, 1, 0), 0);
        DrawEnd(p.e);
        EXPECT_TRUE(gdi::SaveBitmapPng(p.bmp, (kOut / "picture-bars.png").c_str()));
        EXPECT_TRUE(g_errors.empty());

        int bars = 0;
        int magentaInside = 0, yellowInside = 0;
        DetNodeRef ref;
        for (int16_t found = GetDetNode(p.g, 286, -3, -3, 0, &ref); found; found = GetNextDetNode(p.g, 286, -3, -3, 0, &ref)) {
            int16_t kind, object, series, group;
            Rect r;
            GetDetNodeInfo(LockDetNodeRef(&ref), &kind, &object, &series, &group, &r);
            vdRect(p.e, &r);
            gdi::RECT box = {std::min(r.left, r.right) + 2, std::min(r.top, r.bottom) + 2, std::max(r.left, r.right) - 2,
                             std::max(r.top, r.bottom) - 2};
            gdi::RECT full = {box.left - 2, box.top - 2, box.right + 2, box.bottom + 2};
            int area = (box.right - box.left) * (box.bottom - box.top);
            ++bars;
            if (series == 0) {
                // Tiles of 2 x 2 squares: magenta and yellow share the bar about half and half.
                int m = count(p, box, kMagenta), y = count(p, box, kYellow);
                magentaInside += count(p, full, kMagenta);
                EXPECT_GT(m, area / 3) << group;
                EXPECT_GT(y, area / 3) << group;
            } else {
                // The disc stretched to the bar: yellow in the middle, blue in the corners.
                int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
                EXPECT_EQ(gdi::GetPixel(p.dc, cx, cy), kYellow) << group;
                EXPECT_EQ(gdi::GetPixel(p.dc, box.left + 1, box.top + 1), kBlue) << group;
                EXPECT_EQ(gdi::GetPixel(p.dc, box.right - 1, box.bottom - 1), kBlue) << group;
                yellowInside += count(p, box, kYellow);
            }
        }
        EXPECT_EQ(bars, 6);
        // Nothing of the pictures outside the bars, above the legend (whose marker of the first series
        // is filled with the picture too).
        EXPECT_EQ(count(p, {0, 0, 480, 310}, kMagenta), magentaInside);
        EXPECT_GT(yellowInside, 0);
    }
}

// Pictures that cannot be shown leave the placeholder (grey, crossed, titled with the reason) and
// report class 2051. The title is read back from a metafile port, where it is a text record.
TEST_F(Pictures, PlaceholdersNameTheReason) {
    writeBmp(kDir / "TRUE.BMP", 4, 4, 24, kMagenta, kYellow, checker);
    writeBmp(kDir / "lower.bmp", 4, 4, 8, kMagenta, kYellow, checker);
    writeBmp(kDir / "CUT.BMP", 4, 4, 8, kMagenta, kYellow, checker);
    fs::resize_file(kDir / "CUT.BMP", fs::file_size(kDir / "CUT.BMP") - 5);
    std::ofstream(kDir / "BROKEN.WMF", std::ios::binary) << "not a metafile at all, nor a placeable one either";
    // Shortcuts: one whose picture is gone, one that leads back to itself, two that lead to each other,
    // and a file of that name that is no shortcut (nor a picture).
    link(kDir / "GONE.BMP.LNK", "MISSING.BMP");
    link(kDir / "LOOP.BMP.LNK", "LOOP.BMP.LNK");
    link(kDir / "PING.BMP.LNK", "PONG.BMP.LNK");
    link(kDir / "PONG.BMP.LNK", "PING.BMP.LNK");
    fs::remove(kDir / "PLAIN.BMP.LNK");
    std::ofstream(kDir / "PLAIN.BMP.LNK", std::ios::binary) << "a shell link made elsewhere, no picture";
    struct Case {
        const char *name, *title;
    } cases[] = {
        {"TRUE.BMP", "24-BIT PICTURE: "},
        {"lower.bmp", "PICTURE: "},  // a lower-case extension is neither a DIB nor a metafile
        {"CUT.BMP", "PICTURE: "},
        {"MISSING.BMP", "PICTURE: "},
        {"BROKEN.WMF", "PICTURE: "},
        {"GONE.BMP.LNK", "PICTURE: "},
        {"LOOP.BMP.LNK", "PICTURE: "},
        {"PING.BMP.LNK", "PICTURE: "},
        {"PLAIN.BMP.LNK", "PICTURE: "},
    };
    const char *reasons[] = {"", " (Not Found)", " (Damaged)", " (Not Found)", " (Not Found)",
                             " (Not Found)", " (Damaged)", " (Damaged)", " (Damaged)"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string name = (kDir / cases[i].name).string();
        std::string title = cases[i].title + name + reasons[i];
        // On a memory port: the grey box, crossed.
        Port p(PORT_MEMORY, 120, 80);
        SFXHandle *h = pictureEffect(name, 1);
        g_errors.clear();
        EXPECT_EQ(paint(p, h, {10, 10, 110, 70}), 1) << name;
        EXPECT_EQ(g_errors, (std::vector<int32_t>{2051})) << name;
        EXPECT_EQ(gdi::GetPixel(p.dc, 60, 50), gdi::RGB(192, 192, 192)) << name;
        EXPECT_EQ(gdi::GetPixel(p.dc, 60, 40), gdi::RGB(0, 0, 0)) << name;  // where the diagonals cross
        EXPECT_EQ(count(p, {10, 10, 110, 70}, kMagenta), 0) << name;
        // On a metafile port: the title as text.
        gdi::HDC mf = gdi::CreateMetaFile(nullptr);
        DrawEnvironment *e = AllocDrawEnvPtr(mf, PORT_METAFILE);
        Rect dest = {0, 0, 120, 80};
        DESetDestRect(e, &dest);
        ASSERT_EQ(DrawBegin(e), 0);
        Rect lr = {10, 10, 110, 70};
        SFXDrawState st{0, 0};
        DrawOneSFXLayer(e, nullptr, h, &lr, nullptr, 0, 0, &st);
        DrawEnd(e);
        FreeDrawEnvPtr(e);
        gdi::HMETAFILE done = gdi::CloseMetaFile(mf);
        std::vector<std::string> texts;
        gdi::HDC scratch = gdi::CreateMemoryDC(4, 4);
        gdi::EnumMetaFile(
            scratch, done,
            [](gdi::HDC, gdi::HANDLETABLE *, const gdi::BYTE *r, gdi::UINT bytes, int, intptr_t d) {
                if ((r[4] | r[5] << 8) == 0x0A32 && bytes >= 14) {
                    size_t n = size_t(r[10] | r[11] << 8), at = (r[12] | r[13] << 8) ? 22 : 14;
                    if (at + n <= bytes) reinterpret_cast<std::vector<std::string> *>(d)->emplace_back(
                        reinterpret_cast<const char *>(r + at), n);
                }
                return 1;
            },
            reinterpret_cast<intptr_t>(&texts));
        EXPECT_EQ(texts, (std::vector<std::string>{title})) << name;
        gdi::DeleteMetaFile(done);
        gdi::DeleteDC(scratch);
        DisposeSFXHandle(h);
    }
}

// The temporary copy is read in place of the picture of the same base name; tiles of a picture at its
// natural size repeat from the corner, every second one mirrored as asked.
TEST_F(Pictures, TemporaryCopyAndMirroredTiles) {
    // A temporary folder with a long path, wherever the tree lies: the setting is taken whole.
    fs::path tmp = kDir / ("temporary-copies-" + std::string(120, 'q')) / "tmp";
    fs::create_directories(tmp);
    // The picture itself is all yellow; its copy has one magenta pixel in the top-left corner.
    writeBmp(kDir / "CORNER.BMP", 10, 10, 8, kMagenta, kYellow, [](int, int) { return false; });
    writeBmp(tmp / "CORNER.QTB", 10, 10, 8, kMagenta, kYellow, [](int x, int y) { return x == 0 && y == 0; });
    // The setting lives in WINGRX.INI of the Windows folder, here one of the test's own.
    fs::path win = kDir / "win";
    fs::create_directories(win);
    const char *before = std::getenv("SUITE_WINDOWS_DIR");
    std::string saved = before ? before : "";
    setenv("SUITE_WINDOWS_DIR", win.c_str(), 1);
    std::ofstream(win / "WINGRX.INI") << "[WinGrx]\nGPFX_TEMPDIR=" << tmp.string() << "\n";
    Port p(PORT_MEMORY, 60, 60);
    SFXHandle *h = pictureEffect((kDir / "CORNER.BMP").string(), 4, 3);
    EXPECT_EQ(paint(p, h, {0, 0, 25, 25}), 1);
    gdi::SaveDCPng(p.dc, (kOut / "tiles.png").c_str());
    // Tiles at 0, 10, 20 (the last row and column cut at 25): magenta where each tile's corner lands.
    auto magenta = [&](int x, int y) { return gdi::GetPixel(p.dc, x, y) == kMagenta; };
    EXPECT_TRUE(magenta(0, 0));    // row 0, column 0: as it is
    EXPECT_TRUE(magenta(19, 0));   // column 1 mirrored left to right
    EXPECT_TRUE(magenta(20, 0));   // column 2 as it is
    EXPECT_TRUE(magenta(0, 19));   // row 1 mirrored top to bottom
    EXPECT_TRUE(magenta(19, 19));  // the middle tile mirrored both ways
    EXPECT_EQ(count(p, {0, 0, 25, 25}, kMagenta), 9);  // one corner in each of the 3 x 3 tiles
    EXPECT_EQ(count(p, {25, 0, 60, 60}, kYellow) + count(p, {0, 25, 25, 60}, kYellow), 0);
    // Natural bounds of the picture (the copy's size), and of a handle without a picture layer.
    Rect b{};
    EXPECT_EQ(GetSFXPictBounds(&b, h), 0);
    EXPECT_EQ(b.right, 10);
    EXPECT_EQ(b.bottom, 10);
    SFXHandle *none = NewSFXHandle(nullptr);
    EXPECT_EQ(GetSFXPictBounds(&b, none), 2059);
    SFXHandle *lost = pictureEffect("NOWHERE.BMP", 0);
    g_errors.clear();
    EXPECT_EQ(GetSFXPictBounds(&b, lost), 2050);
    EXPECT_EQ(g_errors, (std::vector<int32_t>{2050}));
    DisposeSFXHandle(lost);
    DisposeSFXHandle(none);
    DisposeSFXHandle(h);
    if (before) setenv("SUITE_WINDOWS_DIR", saved.c_str(), 1);
    else unsetenv("SUITE_WINDOWS_DIR");
}

namespace {
gdi::HMETAFILE g_hostPicture = nullptr;
int16_t hostPicture(intptr_t user, const char *name, void **metafile, int16_t *placeable, Rect *bounds) {
    if (user != 77 || std::strcmp(name, "from the host") != 0) return 0;
    *metafile = g_hostPicture;
    *placeable = 1;
    *bounds = {20, 20, 80, 80};  // the disc only
    return 1;
}
}  // namespace

// A placeable metafile stretched into a rectangle maps its bounding box onto it; without the header its
// own window applies. A host's picture (kind 6) is played the same way, from the data's picture
// procedure. On a metafile port the picture is replayed with its window rewritten onto the target.
TEST_F(Pictures, MetafilesPlacedByTheirBoundsTheHostAndMetafilePorts) {
    fs::path plain = kDir / "DISC.WMF", placeable = kDir / "BOXED.WMF";
    writeWmf(plain);
    fs::path bare = kDir / "BARE.WMF";
    writeWmf(bare, false);
    {
        // The records without a window behind a placeable header whose box is the disc's square.
        std::ifstream in(bare, std::ios::binary);
        std::vector<char> body{std::istreambuf_iterator<char>(in), {}};
        std::vector<uint8_t> head(22, 0);
        put32(head, 0, 0x9AC6CDD7);
        head[6] = 20, head[8] = 20, head[10] = 80, head[12] = 80, head[14] = 0xA0, head[15] = 0x05;
        std::ofstream out(placeable, std::ios::binary);
        out.write(reinterpret_cast<const char *>(head.data()), 22);
        out.write(body.data(), std::streamsize(body.size()));
    }
    Port p(PORT_MEMORY, 200, 100);
    SFXHandle *whole = pictureEffect(plain.string(), 1), *boxed = pictureEffect(placeable.string(), 1);
    EXPECT_EQ(paint(p, whole, {0, 0, 100, 100}), 1);
    EXPECT_EQ(paint(p, boxed, {100, 0, 200, 100}), 1);
    gdi::SaveDCPng(p.dc, (kOut / "metafiles.png").c_str());
    EXPECT_EQ(gdi::GetPixel(p.dc, 5, 5), kBlue);        // the whole picture: blue corners
    EXPECT_EQ(gdi::GetPixel(p.dc, 50, 50), kYellow);
    EXPECT_GT(count(p, {100, 0, 200, 100}, kYellow), 7000);  // the disc fills the rectangle
    EXPECT_EQ(gdi::GetPixel(p.dc, 150, 50), kYellow);
    EXPECT_EQ(gdi::GetPixel(p.dc, 150, 10), kYellow);
    EXPECT_EQ(gdi::GetPixel(p.dc, 102, 2), kBlue);

    // The host's picture: the Graph's data names the procedure.
    gdi::HDC rec = gdi::CreateMetaFile(nullptr);
    gdi::HBRUSH green = gdi::CreateSolidBrush(gdi::RGB(0, 160, 0));
    gdi::SelectObject(rec, green);
    gdi::Ellipse(rec, 20, 20, 80, 80);
    g_hostPicture = gdi::CloseMetaFile(rec);
    gdi::DeleteObject(green);
    DataInfo d{};
    d.pictureProc = hostPicture;
    d.user = 77;
    SetGraphDataInfo(p.g, &d);
    DrawTheGraph(p.e, p.g, 0, 0, 0);  // the environment draws this Graph
    SFXHandle *host = pictureEffect("from the host", 1, 0, SFX_LAYER_PICTHOST);
    p.clear();
    EXPECT_EQ(paint(p, host, {0, 0, 100, 100}), 1);
    EXPECT_EQ(gdi::GetPixel(p.dc, 10, 50), gdi::RGB(0, 160, 0));  // the disc's box fills the rectangle
    EXPECT_TRUE(g_errors.empty());

    // On a metafile port: the window the picture sets is rewritten onto the target.
    gdi::HDC mf = gdi::CreateMetaFile(nullptr);
    DrawEnvironment *e = AllocDrawEnvPtr(mf, PORT_METAFILE);
    Rect dest = {0, 0, 200, 100};
    DESetDestRect(e, &dest);
    ASSERT_EQ(DrawBegin(e), 0);
    Rect target = {100, 0, 200, 100};
    SFXDrawState st{0, 0};
    EXPECT_EQ(DrawOneSFXLayer(e, nullptr, whole, &target, nullptr, 0, 0, &st), 1);
    DrawEnd(e);
    FreeDrawEnvPtr(e);
    gdi::HMETAFILE done = gdi::CloseMetaFile(mf);
    // Played as a host plays a chart's metafile: its window onto the whole destination.
    gdi::HDC out = gdi::CreateMemoryDC(200, 100);
    gdi::SetMapMode(out, gdi::MM_ANISOTROPIC);
    gdi::SetWindowExtEx(out, 200, 100, nullptr);
    gdi::SetViewportExtEx(out, 200, 100, nullptr);
    gdi::PlayMetaFile(out, done);
    gdi::SaveDCPng(out, (kOut / "metafile-port.png").c_str());
    EXPECT_EQ(gdi::GetPixel(out, 150, 50), kYellow);
    EXPECT_EQ(gdi::GetPixel(out, 105, 5), kBlue);
    EXPECT_EQ(gdi::GetPixel(out, 50, 50), gdi::RGB(255, 255, 255));  // left of the target: nothing
    gdi::DeleteMetaFile(done);
    gdi::DeleteDC(out);
    gdi::DeleteMetaFile(g_hostPicture);
    for (SFXHandle *h : {whole, boxed, host}) DisposeSFXHandle(h);
}

// A shortcut stands for its picture wherever a picture file is named: a BMP and a metafile through a
// shortcut (also one of lower-case name, and one that leads to another), read, drawn and measured.
TEST_F(Pictures, ShortcutsLeadToTheirPictures) {
    writeBmp(kDir / "TARGET.BMP", 12, 7, 8, kMagenta, kYellow, [](int, int) { return true; });
    writeWmf(kDir / "TARGET.WMF");
    link(kDir / "ALIAS.BMP.LNK", "TARGET.BMP");
    link(kDir / "alias.lnk", "TARGET.BMP");
    link(kDir / "TWICE.BMP.LNK", "ALIAS.BMP.LNK");
    link(kDir / "ALIAS.WMF.LNK", kDir / "TARGET.WMF");  // an absolute target
    for (const char *name : {"ALIAS.BMP.LNK", "alias.lnk", "TWICE.BMP.LNK"}) {
        MEMHDL dib = OpenSFXDIB((kDir / name).c_str());
        ASSERT_NE(dib, nullptr) << name;
        gdi::BITMAPINFOHEADER h;
        DibInfo(dib, &h);
        EXPECT_EQ(h.biWidth, 12) << name;
        EXPECT_EQ(h.biHeight, 7) << name;
        _FreeHandle(dib, __FILE__, __LINE__);
    }
    void *mf = APMtoWMF((kDir / "ALIAS.WMF.LNK").c_str());
    ASSERT_NE(mf, nullptr);
    gdi::DeleteMetaFile(static_cast<gdi::HMETAFILE>(mf));

    Port p(PORT_MEMORY, 200, 100);
    SFXHandle *bmp = pictureEffect((kDir / "TWICE.BMP.LNK").string(), 1);
    SFXHandle *wmf = pictureEffect((kDir / "ALIAS.WMF.LNK").string(), 1);
    EXPECT_EQ(paint(p, bmp, {0, 0, 100, 100}), 1);
    EXPECT_EQ(paint(p, wmf, {100, 0, 200, 100}), 1);
    gdi::SaveDCPng(p.dc, (kOut / "shortcuts.png").c_str());
    EXPECT_TRUE(g_errors.empty());
    EXPECT_EQ(count(p, {0, 0, 100, 100}, kMagenta), 100 * 100);
    EXPECT_EQ(gdi::GetPixel(p.dc, 150, 50), kYellow);
    EXPECT_EQ(gdi::GetPixel(p.dc, 102, 2), kBlue);
    Rect b{};
    EXPECT_EQ(GetSFXPictBounds(&b, bmp), 0);
    EXPECT_EQ(b.right, 12);
    EXPECT_EQ(b.bottom, 7);
    DisposeSFXHandle(bmp);
    DisposeSFXHandle(wmf);
}

// The picture bounds of a hit-test node come from the effect of the area it was drawn with.
TEST_F(Pictures, NodePictureBoundsFollowTheNodesArea) {
    writeBmp(kDir / "NODE.BMP", 12, 7, 8, kMagenta, kYellow, checker);
    writeWmf(kDir / "NODE.WMF");
    Port p(PORT_MEMORY, 200, 100);
    DEForceDetNodes(p.e, 1);
    auto withEffect = [](SFXHandle *h) {
        AreaInst a{};
        a.color = black();
        a.color.sfxOwned = 1;
        a.color.hSFX = h;
        return a;
    };
    SFXHandle *washOnly = NewSFXHandle(nullptr);
    washOnly->layers[0].nLayerKind = 3;
    SFXHandle *metafile = pictureEffect((kDir / "NODE.WMF").string(), 1);
    metafile->layers[0].u.pict.nPictWidth = 33;
    metafile->layers[0].u.pict.nPictHeight = 44;
    // The highest picture layer counts: layer 0 names a missing picture, layer 3 the BMP.
    SFXHandle *two = pictureEffect("NOWHERE.BMP", 1), *top = pictureEffect((kDir / "NODE.BMP").string(), 1);
    two->layers[3] = top->layers[0];
    DisposeSFXHandle(top);
    AreaInst plain{}, bitmap = withEffect(two), metaArea = withEffect(metafile), washed = withEffect(washOnly),
                      lost = withEffect(pictureEffect("NOWHERE.BMP", 1));
    plain.color = black();
    LineInst line{};
    line.color = black();
    ASSERT_EQ(DrawBegin(p.e), 0);
    int16_t object = 1;
    for (AreaInst *a : {&bitmap, &metaArea, &plain, &washed, &lost})
        DrawRect(p.e, a, nullptr, int16_t(-15000 + 5000 * object), 10000, int16_t(-12000 + 5000 * object), 5000,
                 object, 0, 0, nullptr, 0), ++object;
    DrawLine(p.e, &line, -15000, -5000, 15000, -5000, 6, 0, 0, nullptr, 0);
    DrawEnd(p.e);
    g_errors.clear();
    struct {
        const char *what;
        int16_t object, status;
        int32_t width, height;
    } cases[] = {
        {"a BMP in the top picture layer", 1, 0, 12, 7},
        {"a metafile: the layer's own size", 2, 0, 33, 44},
        {"an area without an effect", 3, 2059, 0, 0},
        {"an effect without a picture", 4, 2059, 0, 0},
        {"a picture that is nowhere", 5, 2050, 0, 0},
        {"a line: no area at all", 6, 2059, 0, 0},
    };
    for (auto &c : cases) {
        DetNodeRef ref{};
        ASSERT_EQ(GetDetNode(p.g, c.object, -3, -3, 0, &ref), 1) << c.what;
        Rect b = {-1, -1, -1, -1};
        EXPECT_EQ(GetDetNodePictBounds(&b, &ref), c.status) << c.what;
        if (c.status == 0) {
            EXPECT_EQ((std::vector<int32_t>{b.left, b.top, b.right, b.bottom}),
                      (std::vector<int32_t>{0, 0, c.width, c.height})) << c.what;
        }
    }
    EXPECT_EQ(g_errors, (std::vector<int32_t>{2050}));
    // No reference, or one whose node is gone.
    Rect b{};
    EXPECT_EQ(GetDetNodePictBounds(&b, nullptr), HBW_NOOBJECT);
    DetNodeRef ref{};
    ASSERT_EQ(GetDetNode(p.g, 1, -3, -3, 0, &ref), 1);
    DetNodeRef wild = ref;
    wild.nodeOffset += 3;
    EXPECT_EQ(GetDetNodePictBounds(&b, &wild), HBW_NOOBJECT);
    ASSERT_EQ(FreeDetNode(&ref), 0);
    EXPECT_EQ(GetDetNodePictBounds(&b, &ref), HBW_NOOBJECT);
    for (AreaInst *a : {&bitmap, &metaArea, &washed, &lost}) DisposeSFXHandle(static_cast<SFXHandle *>(a->color.hSFX));
}

namespace {
// Settings of the test's own, without a temporary folder: the default one (".") holds.
struct OwnSettings {
    std::string saved;
    bool had;
    OwnSettings() {
        const char *before = std::getenv("SUITE_WINDOWS_DIR");
        had = before != nullptr;
        saved = before ? before : "";
        fs::path win = kDir / "win-default";
        fs::create_directories(win);
        fs::remove(win / "WINGRX.INI");
        setenv("SUITE_WINDOWS_DIR", win.c_str(), 1);
    }
    ~OwnSettings() {
        if (had) setenv("SUITE_WINDOWS_DIR", saved.c_str(), 1);
        else unsetenv("SUITE_WINDOWS_DIR");
    }
};
}  // namespace

// A pipe another account left where a picture is named answers at once as no picture, for every opener of a
// named picture and for the temporary copy beside a picture fill's BMP (the fill draws the picture itself).
TEST_F(Pictures, APipeAtAPicturesNameAnswersAtOnce) {
    OwnSettings settings;
    const fs::path dir = kDir / "piped";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char *name : {"PIPE.BMP", "PIPE.WMF", "FILL.QTB"}) ASSERT_EQ(::mkfifo((dir / name).c_str(), 0666), 0);
    writeBmp(dir / "FILL.BMP", 10, 10, 8, kMagenta, kYellow, [](int, int) { return false; });
    const std::string bmp = (dir / "PIPE.BMP").string(), wmf = (dir / "PIPE.WMF").string();
    struct Case {
        const char *opener;
        std::function<int()> run;  // 0 when the call came back as it must
    } cases[] = {
        {"OpenDIB", [&] { return OpenDIB(bmp.c_str()) == nullptr ? 0 : 1; }},
        {"OpenSFXDIB", [&] { return OpenSFXDIB(bmp.c_str()) == nullptr ? 0 : 1; }},
        {"APMtoWMF", [&] { return APMtoWMF(wmf.c_str()) == nullptr ? 0 : 1; }},
        {"GetMetaFile", [&] { return gdi::GetMetaFile(wmf.c_str()) == nullptr ? 0 : 1; }},
        {"picture fill with a pipe as its temporary copy",
         [&] {
             Port p(PORT_MEMORY, 20, 20);
             SFXHandle *h = pictureEffect((dir / "FILL.BMP").string(), 1);
             return paint(p, h, {0, 0, 20, 20}) == 1 && count(p, {0, 0, 20, 20}, kYellow) == 400 ? 0 : 1;
         }},
    };
    for (auto &c : cases) {
        const int status = files::runBounded(c.run);
        EXPECT_EQ(status, 0) << c.opener << (status == -1 ? ": waits on the pipe" : "");
    }
    fs::remove_all(dir);
}

// A shortcut's name in a folder everyone may write, where another account turns its own entry from a plain file
// into its link to this user's private picture and back, over and over: the picture is never read through it.
// The shortcut is looked up once, by the rule; its text is not read again by name.
TEST_F(Pictures, AShortcutTurnedIntoAnotherAccountsLinkIsNeverFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs another account";
    // This user's private folder, and a folder everyone may write.
    const fs::path own = kDir / "race-own", share = kDir / "race-share";
    for (const auto &[folder, mode] : {std::pair{own, 0700}, std::pair{share, 01777}}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    }
    writeWmf(own / "PRIVATE.WMF");
    const fs::path name = share / "FLIP.WMF.LNK", spare = share / "spare";
    std::ofstream(name) << "no picture";
    fs::create_symlink(own / "PRIVATE.WMF", spare);
    ASSERT_EQ(::lchown(name.c_str(), 46104, 46104), 0);
    ASSERT_EQ(::lchown(spare.c_str(), 46104, 46104), 0);
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done) ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
    });
    int read = 0;
    for (int i = 0; i < 3000; ++i)
        if (void *mf = APMtoWMF(name.c_str())) ++read, gdi::DeleteMetaFile(static_cast<gdi::HMETAFILE>(mf));
    done = true;
    other.join();
    EXPECT_EQ(read, 0) << "the private picture was read through another account's link";
    fs::remove_all(own);
    fs::remove_all(share);
}

// Every opener of a named picture and the chart load take only a regular file, at once: a device that never
// ends, a socket, a folder or a pipe at the name is no picture, and a link another account made in a folder
// everyone may write (a plain one or a shortcut), leading to this user's private picture, is not followed.
TEST_F(Pictures, OnlyARegularFileReachedByNoOtherAccountsLinkIsOpened) {
    OwnSettings settings;
    files::OddFiles odd(kDir / "odd", ".BMP", uintmax_t(1) << 33, "");
    ASSERT_EQ(odd.error(), "");
    writeBmp(odd.privateFile(".BMP"), 10, 10, 8, kMagenta, kYellow, [](int, int) { return false; });
    const std::string shortcut = (fs::path(odd.planted()).parent_path() / "PLANTED.LNK").string();
    fs::create_symlink(odd.privateFile(".BMP"), shortcut);
    std::vector<std::string> refused = odd.notFiles();
    if (files::OddFiles::otherAccount()) {
        ASSERT_EQ(::lchown(shortcut.c_str(), 46104, 46104), 0);
        refused.push_back(odd.planted());
        refused.push_back(shortcut);
    }
    auto opened = [](const std::string &name) {
        int taken = 0;
        if (MEMHDL dib = OpenDIB(name.c_str())) taken |= 1, _FreeHandle(dib, __FILE__, __LINE__);
        if (MEMHDL dib = OpenSFXDIB(name.c_str())) taken |= 2, _FreeHandle(dib, __FILE__, __LINE__);
        if (void *mf = APMtoWMF(name.c_str())) taken |= 4, gdi::DeleteMetaFile(static_cast<gdi::HMETAFILE>(mf));
        IOStream s;
        if (IOopen(&s, name.c_str(), 0, 0) == 0) taken |= 8, IOclose(&s);
        return taken;
    };
    for (const std::string &name : refused) {
        const int status = files::runBounded([&] { return opened(name); });
        EXPECT_EQ(status, 0) << name << (status == -1 ? ": still waiting" : ": taken by (1 OpenDIB, 2 OpenSFXDIB, "
                                                                              "4 APMtoWMF, 8 IOopen) ")
                             << status;
    }
    // A file far larger than a picture may be: no picture (a chart load opens it as any file, to read it as far
    // as it goes).
    EXPECT_EQ(files::runBounded([&] { return opened(odd.huge()) & 7; }), 0) << odd.huge();
    // A metafile whose header claims more than a metafile may hold (4 GiB and more), in a file as large: refused
    // by the claim, before memory for it is taken or anything of it read.
    const fs::path claims = fs::path(odd.huge()).replace_extension(".WMF");
    {
        std::vector<uint8_t> head(18, 0);
        head[0] = 1, head[2] = 9, head[4] = 0x00, head[5] = 0x03;
        put32(head, 6, 0x80000010u);
        std::ofstream(claims, std::ios::binary).write(reinterpret_cast<const char *>(head.data()), 18);
    }
    fs::resize_file(claims, uintmax_t(0x80000010u) * 2 + 64);
    EXPECT_EQ(files::runBounded([&] { return APMtoWMF(claims.c_str()) ? 1 : 0; }), 0) << claims << " (-1: read on)";
    EXPECT_EQ(opened(odd.privateFile(".BMP")) & 3, 3) << "the user's own picture";
}

// The temporary copy of a picture is looked for beside the picture (the default folder "." is the picture's),
// never in the current folder, and only one of this user's or of the picture's owner stands for it: another
// account's copy in a shared current folder, or beside the picture, is not drawn.
TEST_F(Pictures, TheTemporaryCopyIsOnlyOneBesideThePictureOfItsOwner) {
    OwnSettings settings;
    const fs::path shared = kDir / "shared", own = kDir / "own";
    fs::remove_all(shared);
    fs::remove_all(own);
    fs::create_directories(shared);
    fs::create_directories(own);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    // The picture is all yellow; any copy has a magenta corner.
    writeBmp(own / "SHOWN.BMP", 10, 10, 8, kMagenta, kYellow, [](int, int) { return false; });
    auto corner = [](int x, int y) { return x == 0 && y == 0; };
    writeBmp(shared / "SHOWN.QTB", 10, 10, 8, kMagenta, kYellow, corner);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((shared / "SHOWN.QTB").c_str(), 46104, 46104), 0);
    }
    auto drawn = [&](const char *png) {
        fs::path kept = fs::current_path();
        fs::current_path(shared);
        Port p(PORT_MEMORY, 10, 10);
        SFXHandle *h = pictureEffect((own / "SHOWN.BMP").string(), 1);
        EXPECT_EQ(paint(p, h, {0, 0, 10, 10}), 1);
        gdi::SaveDCPng(p.dc, (kOut / png).c_str());
        int magenta = count(p, {0, 0, 10, 10}, kMagenta);
        DisposeSFXHandle(h);
        fs::current_path(kept);
        return magenta;
    };
    EXPECT_EQ(drawn("copy-in-current-folder.png"), 0);
    // Beside the picture: the user's own copy is drawn in its place.
    writeBmp(own / "SHOWN.QTB", 10, 10, 8, kMagenta, kYellow, corner);
    EXPECT_EQ(drawn("copy-beside.png"), 1);
    if (root) {
        ASSERT_EQ(::chown((own / "SHOWN.QTB").c_str(), 46104, 46104), 0);
        EXPECT_EQ(drawn("copy-of-another-account.png"), 0);
    }
    fs::remove_all(shared);
    fs::remove_all(own);
}

namespace {
// A 1 x 1 BMP of 8 bits whose header claims `claim` bytes of rows, in a sparse file as large as that claim.
void claimingBmp(const fs::path &p, uint32_t claim) {
    std::vector<uint8_t> f(14 + 40 + 8 + 4, 0);
    f[0] = 'B', f[1] = 'M';
    put32(f, 2, uint32_t(f.size()));
    put32(f, 10, 14 + 40 + 8);
    put32(f, 14, 40), put32(f, 18, 1), put32(f, 22, 1);
    f[26] = 1, f[28] = 8;
    put32(f, 34, claim);
    put32(f, 46, 2);
    f[58] = f[59] = f[60] = 0xFF;
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(f.data()), std::streamsize(f.size()));
    fs::resize_file(p, 14 + 40 + 8 + uint64_t(claim));
}

// A placeable metafile whose header claims `claim` bytes, in a sparse file as large as that claim.
void claimingWmf(const fs::path &p, uint64_t claim) {
    std::vector<uint8_t> f(22 + 18 + 6, 0);
    put32(f, 0, 0x9AC6CDD7u);
    f[10] = 100, f[12] = 100, f[14] = 0xA0, f[15] = 0x05;  // bounds 0,0 - 100,100 at 1440 an inch
    f[22] = 1, f[24] = 9, f[27] = 3;                         // a disk metafile of 9-word header, version 3
    put32(f, 22 + 6, uint32_t(claim / 2));
    f[22 + 12] = 3;                                          // the largest record: the end record's 3 words
    f[40] = 3;                                               // the end record
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(f.data()), std::streamsize(f.size()));
    fs::resize_file(p, 22 + claim);
}
}  // namespace

// Pictures whose headers claim far more than any picture needs, each in a sparse file as large as its claim
// (4 GiB of which nothing is on disk): every opener answers no picture (a fill draws its placeholder), having
// read no more than the headers and, for a fill, its fonts. The claims of 4 GiB and 1 GiB once wrapped a
// block's size or were read whole.
TEST_F(Pictures, ClaimsPastWhatAPictureNeedsAreRefusedHavingReadOnlyTheHeader) {
    const fs::path dir = kDir / "claims";
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct File {
        const char *name;
        uint64_t claim;
    } files[] = {{"WRAP.BMP", 0xFFFFFFF0u}, {"GIB.BMP", 0x40000000u}, {"GIB.WMF", uint64_t(1) << 30},
                 {"FOUR.WMF", (uint64_t(4) << 30) - 32}};
    claimingBmp(dir / files[0].name, uint32_t(files[0].claim));
    claimingBmp(dir / files[1].name, uint32_t(files[1].claim));
    claimingWmf(dir / files[2].name, files[2].claim);
    claimingWmf(dir / files[3].name, files[3].claim);
    const uint64_t kFewBytes = 16u << 20;  // headers, and the font a placeholder's title is drawn in
    for (const File &file : files) {
        const std::string name = (dir / file.name).string();
        ASSERT_GE(fs::file_size(name), file.claim);
        struct Opener {
            const char *what;
            std::function<bool()> refused;
        } openers[] = {
            {"OpenDIB", [&] { return OpenDIB(name.c_str()) == nullptr; }},
            {"OpenSFXDIB", [&] { return OpenSFXDIB(name.c_str()) == nullptr; }},
            {"GetBitmapHdl",
             [&] {
                 SFXHandle *h = pictureEffect(name, 1);
                 void *bmp = GetBitmapHdl(&h->layers[0], name.c_str());
                 if (bmp) gdi::DeleteObject(bmp);
                 DisposeSFXHandle(h);
                 return bmp == nullptr;
             }},
            {"picture fill",
             [&] {
                 Port p(PORT_MEMORY, 40, 40);
                 SFXHandle *h = pictureEffect(name, 1);
                 gdi::HRGN rgn = gdi::CreateRectRgn(0, 0, 40, 40);
                 Rect r = {0, 0, 40, 40};
                 SFXDrawState st{0, 0};
                 g_errors.clear();
                 SFXDispatch(p.e, nullptr, h, &r, rgn, 0, &st);
                 gdi::DeleteObject(rgn);
                 DisposeSFXHandle(h);
                 // The placeholder, grey where its diagonals leave room, and its report.
                 return g_errors == std::vector<int32_t>{2051} && gdi::GetPixel(p.dc, 20, 30) == gdi::RGB(192, 192, 192);
             }},
            {"APMtoWMF",
             [&] {
                 void *mf = APMtoWMF(name.c_str());
                 if (mf) gdi::DeleteMetaFile(static_cast<gdi::HMETAFILE>(mf));
                 return mf == nullptr;
             }},
        };
        for (const Opener &o : openers) {
            const uint64_t before = hbwtest::bytesRead();
            EXPECT_TRUE(o.refused()) << o.what << " took " << file.name;
            EXPECT_LT(hbwtest::bytesRead() - before, kFewBytes) << o.what << " read " << file.name << " past its header";
        }
    }
    fs::remove_all(dir);
}

// A BMP whose biSizeImage is a writer's note of its rows opens as long as the note is near them: 0 and the
// rows with some padding are both seen in files; only the rows are read.
TEST_F(Pictures, ABmpsNoteOfItsRowsSizeIsNotTrustedButAWritersPaddingIsTaken) {
    const fs::path p = kDir / "NOTE.BMP";
    const uint32_t rowBytes = 12, rows = 4 * rowBytes;  // 3 x 4 pixels of 24 bits: 9 bytes and 3 of padding
    for (uint32_t note : {0u, rows, rows + 2, rows + 4096}) {
        writeBmp(p, 3, 4, 24, kMagenta, kYellow, checker);
        std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(34);
        const char b[4] = {char(note), char(note >> 8), char(note >> 16), char(note >> 24)};
        f.write(b, 4);
        f.close();
        MEMHDL dib = OpenDIB(p.c_str());
        ASSERT_NE(dib, nullptr) << note;
        gdi::BITMAPINFOHEADER h;
        ASSERT_EQ(DibInfo(dib, &h), 1);
        EXPECT_EQ(h.biSizeImage, rows) << note;
        EXPECT_EQ(SizeOfHandle(dib) >= 40 + rows, true) << note;
        _FreeHandle(dib, __FILE__, __LINE__);
    }
    fs::remove(p);
}
