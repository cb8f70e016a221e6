// The raster services: DIBs written and read back as BMP files, damaged files refused, a window saved
// as a BMP (whole or not at all, past a planted link), pictures painted through a region, pixel images
// recoloured, and the translucent fill.
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwraster.h"

#include "gdi/gdi.h"
#include "test_port.h"

#include "files/size_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
const fs::path kOut = fs::path(CHARTENGINE_TEST_OUT) / "raster";

std::vector<uint8_t> readAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void writeAll(const fs::path &p, const std::vector<uint8_t> &b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A 4-bit BMP of 6 x 4 pixels with a 16-colour table (entry i = (16 i, 255 - 16 i, 7)).
std::vector<uint8_t> smallBmp() {
    std::vector<uint8_t> b(14 + 40 + 64 + 16, 0);
    b[0] = 'B', b[1] = 'M';
    put32(b, 2, uint32_t(b.size()));
    put32(b, 10, 14 + 40 + 64);
    put32(b, 14, 40);
    put32(b, 18, 6);
    put32(b, 22, 4);
    b[26] = 1, b[28] = 4;
    for (int i = 0; i < 16; ++i) {
        b[54 + 4 * i] = 7;
        b[54 + 4 * i + 1] = uint8_t(255 - 16 * i);
        b[54 + 4 * i + 2] = uint8_t(16 * i);
    }
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 6; ++x) b[118 + size_t(4 * r + x / 2)] |= uint8_t((r * 4 + x) % 16 << (x % 2 ? 0 : 4));
    return b;
}

struct Raster : ::testing::Test {
    void SetUp() override {
        fs::create_directories(kOut);
        ASSERT_EQ(InitHBWLIB(), 0);
    }
    void TearDown() override { FiniHBWLIB(); }
};
}  // namespace

TEST_F(Raster, BmpFilesRoundTripAndDamagedOnesAreRefused) {
    fs::path good = kOut / "small.bmp";
    writeAll(good, smallBmp());
    MEMHDL dib = OpenDIB(good.c_str());
    ASSERT_NE(dib, nullptr);
    gdi::BITMAPINFOHEADER h;
    ASSERT_EQ(DibInfo(dib, &h), 1);
    EXPECT_EQ(h.biWidth, 6);
    EXPECT_EQ(h.biHeight, 4);
    EXPECT_EQ(h.biClrUsed, 16u);
    EXPECT_EQ(h.biSizeImage, 16u);
    // Painted: the bottom row of the file is the picture's last row; pixel (1, 3) holds index 1.
    gdi::HDC dc = gdi::CreateMemoryDC(6, 4);
    EXPECT_EQ(DibBlt(dc, 0, 0, 6, 4, dib, 0, 0, gdi::SRCCOPY), 1);
    EXPECT_EQ(gdi::GetPixel(dc, 1, 3), gdi::RGB(16, 239, 7));
    EXPECT_EQ(gdi::GetPixel(dc, 0, 0), gdi::RGB(192, 63, 7));
    // Written and read back: the same header, table and rows.
    fs::path copy = kOut / "small_copy.bmp";
    ASSERT_EQ(WriteDIB(copy.c_str(), dib), 1);
    // The file is the block behind a 14-byte file header: "BM", the file's size, the offset of the rows.
    std::vector<uint8_t> expected(14, 0);
    expected[0] = 'B', expected[1] = 'M';
    put32(expected, 2, uint32_t(14 + SizeOfHandle(dib)));
    put32(expected, 10, 14 + 40 + 64);
    auto *block = static_cast<const uint8_t *>(LockHandle(dib));
    expected.insert(expected.end(), block, block + SizeOfHandle(dib));
    EXPECT_EQ(readAll(copy), expected);
    MEMHDL again = OpenDIB(copy.c_str());
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(SizeOfHandle(again), SizeOfHandle(dib));
    EXPECT_EQ(std::memcmp(LockHandle(again), LockHandle(dib), SizeOfHandle(dib)), 0);
    _FreeHandle(again, __FILE__, __LINE__);

    // Damaged files, each refused; the good copy on disk is left alone by a write that cannot happen.
    struct Case {
        const char *what;
        void (*spoil)(std::vector<uint8_t> &);
    } cases[] = {
        {"rows cut short", [](std::vector<uint8_t> &b) { b.erase(b.end() - 3, b.end()); }},
        {"unknown header size", [](std::vector<uint8_t> &b) { put32(b, 14, 41); }},
        {"no width", [](std::vector<uint8_t> &b) { put32(b, 18, 0); }},
        {"vast picture", [](std::vector<uint8_t> &b) { put32(b, 18, 0x7FFFFFF0); put32(b, 22, 0x7FFFFFF0); }},
        {"colour table past the end", [](std::vector<uint8_t> &b) { put32(b, 46, 200000); }},
        {"image size past the end", [](std::vector<uint8_t> &b) { put32(b, 34, 0x40000000); }},
        {"image size below the rows", [](std::vector<uint8_t> &b) { put32(b, 34, 3); }},
        {"bits offset past the end", [](std::vector<uint8_t> &b) { put32(b, 10, 5000); }},
        {"run-length rows", [](std::vector<uint8_t> &b) { put32(b, 30, 2); }},
        {"five bits a pixel", [](std::vector<uint8_t> &b) { b[28] = 5; }},
        {"header cut", [](std::vector<uint8_t> &b) { b.resize(30); }},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> b = smallBmp();
        c.spoil(b);
        fs::path bad = kOut / "bad.bmp";
        writeAll(bad, b);
        EXPECT_EQ(OpenDIB(bad.c_str()), nullptr) << c.what;
    }
    std::vector<uint8_t> before = readAll(copy);
    fs::remove_all(kOut / "dir.bmp");
    fs::create_directories(kOut / "dir.bmp");
    EXPECT_EQ(WriteDIB((kOut / "dir.bmp").c_str(), dib), 0);
    EXPECT_EQ(WriteDIB((kOut / "no" / "such.bmp").c_str(), dib), 0);
    EXPECT_EQ(OpenDIB((kOut / "missing.bmp").c_str()), nullptr);
    EXPECT_EQ(readAll(copy), before);
    _FreeHandle(dib, __FILE__, __LINE__);
    gdi::DeleteDC(dc);
}

// A window's client area saved as a BMP: the file holds exactly the client area, in the default
// palette's colours. It is saved into a folder every account may write, where another account planted a
// link at "<name>.tmp" (the name a save once wrote aside) to a file of the user's: the link and its target
// are left alone. Saved again when the disk is full (a file-size limit), it fails whole and the earlier
// picture stays byte for byte.
TEST_F(Raster, WriteBmpSavesTheClientArea) {
    fs::path share = kOut / "share", victim = kOut / "victim";
    fs::remove_all(share);
    fs::remove_all(victim);
    fs::create_directories(share);
    fs::create_directories(victim);
    ::chmod(share.c_str(), 01777);
    ::chmod(victim.c_str(), 0700);
    fs::path notes = victim / "notes.txt";
    std::ofstream(notes) << "the victim's own notes";
    fs::create_symlink(notes, share / "window.bmp.tmp");
    if (::geteuid() == 0) {
        EXPECT_EQ(::lchown((share / "window.bmp.tmp").c_str(), 4242, 4242), 0);
    }

    gdi::HWND wnd = gdi::CreateSurfaceWindow(40, 30);
    gdi::HDC wdc = gdi::GetDC(wnd);
    gdi::RECT all = {0, 0, 40, 30}, left = {0, 0, 20, 30};
    gdi::HBRUSH white = gdi::CreateSolidBrush(gdi::RGB(255, 255, 255)), red = gdi::CreateSolidBrush(gdi::RGB(255, 0, 0));
    gdi::FillRect(wdc, &all, white);
    gdi::FillRect(wdc, &left, red);
    gdi::ReleaseDC(wnd, wdc);
    DrawEnvironment *e = AllocDrawEnvPtr(nullptr, PORT_MEMORY);
    fs::path out = share / "window.bmp";
    ASSERT_EQ(WriteBMP(wnd, e, 0, out.c_str()), 1);
    std::vector<uint8_t> notesNow = readAll(notes);
    EXPECT_EQ(std::string(notesNow.begin(), notesNow.end()), "the victim's own notes");
    EXPECT_EQ(fs::read_symlink(share / "window.bmp.tmp"), notes);
    MEMHDL dib = OpenDIB(out.c_str());
    ASSERT_NE(dib, nullptr);
    gdi::BITMAPINFOHEADER h;
    DibInfo(dib, &h);
    EXPECT_EQ(h.biWidth, 40);
    EXPECT_EQ(h.biHeight, 30);
    EXPECT_EQ(h.biBitCount, 8);
    gdi::HDC dc = gdi::CreateMemoryDC(40, 30);
    DibBlt(dc, 0, 0, 40, 30, dib, 0, 0, gdi::SRCCOPY);
    EXPECT_EQ(gdi::GetPixel(dc, 5, 5), gdi::RGB(255, 0, 0));
    EXPECT_EQ(gdi::GetPixel(dc, 35, 25), gdi::RGB(255, 255, 255));
    gdi::SaveDCPng(dc, (kOut / "window_bmp.png").c_str());
    gdi::DeleteDC(dc);
    _FreeHandle(dib, __FILE__, __LINE__);

    std::vector<uint8_t> picture = readAll(out);
    ASSERT_GT(picture.size(), 1024u);
    wdc = gdi::GetDC(wnd);
    gdi::FillRect(wdc, &all, red);
    gdi::ReleaseDC(wnd, wdc);
    {
        files::FileSizeLimit full(1024);
        EXPECT_EQ(WriteBMP(wnd, e, 0, out.c_str()), 0);
    }
    EXPECT_EQ(readAll(out), picture);
    std::vector<std::string> names;
    for (const auto &f : fs::directory_iterator(share)) names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"window.bmp", "window.bmp.tmp"}));
    FreeDrawEnvPtr(e);
    gdi::DeleteObject(white);
    gdi::DeleteObject(red);
    gdi::DestroySurfaceWindow(wnd);
}

// On ports that keep no clip (printers, metafiles) a picture goes through a region row by row and
// paints only inside it; elsewhere it is painted whole.
TEST_F(Raster, StretchThroughARegionPaintsOnlyInside) {
    fs::path good = kOut / "small.bmp";
    writeAll(good, smallBmp());
    MEMHDL dib = OpenDIB(good.c_str());
    ASSERT_NE(dib, nullptr);
    gdi::HRGN disc = gdi::CreateEllipticRgn(10, 10, 70, 70);
    auto painted = [&](int16_t kind, int &outside) {
        gdi::HDC dc = gdi::CreateMemoryDC(80, 80);
        EXPECT_NE(StretchDibBlt(dc, 10, 10, 60, 60, dib, 0, 0, 6, 4, gdi::SRCCOPY, disc, kind), 0);
        int inside = 0;
        outside = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x)
                if (gdi::GetPixel(dc, x, y) != gdi::RGB(255, 255, 255)) (gdi::PtInRegion(disc, x, y) ? inside : outside)++;
        gdi::SaveDCPng(dc, (kOut / ("region_kind" + std::to_string(kind) + ".png")).c_str());
        gdi::DeleteDC(dc);
        return inside;
    };
    int outside = 0;
    EXPECT_GT(painted(PORT_PRINTER, outside), 2500);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(painted(PORT_MEMORY, outside), 2500);
    EXPECT_GT(outside, 500);  // the port's own clip would have cut it
    // The region is given back where it was.
    gdi::RECT box;
    gdi::GetRgnBox(disc, &box);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(ImageAllDib(PORT_WINDOW, 0, 5, disc), 2);
    gdi::DeleteObject(disc);
    _FreeHandle(dib, __FILE__, __LINE__);
}

TEST_F(Raster, PixelImagesAreRecolouredInPlace) {
    Port p(PORT_MEMORY, 100, 100);
    gdi::RECT r = {0, 0, 50, 100};
    gdi::HBRUSH blue = gdi::CreateSolidBrush(gdi::RGB(0, 0, 128));
    gdi::FillRect(p.dc, &r, blue);
    gdi::DeleteObject(blue);
    // Darkening white by half and colourising the navy half to full red: what the default palette
    // shows of each.
    Rect whole = {-16383, 16383, 16383, -16383};
    ASSERT_EQ(LightenDarkenRect(p.e, &whole, -0x8000), 0);
    EXPECT_EQ(gdi::GetPixel(p.dc, 75, 50), gdi::RGB(127, 127, 127));
    EXPECT_EQ(gdi::GetPixel(p.dc, 25, 50), gdi::RGB(0, 0, 0));
    // Colour table of a pip: one entry per palette colour, 16-bit components.
    Rect dev = {0, 0, 9, 9};
    MEMHDL pip = AllocPipHandle(p.e, &dev, PIP_WANT_COLOR);
    ASSERT_NE(pip, nullptr);
    void *h = LockHandle(pip);
    EXPECT_EQ(GetPipRowBytes(h), 12);
    uint16_t black[3] = {0, 0, 0};
    int16_t idx = GetPipColorIndex(h, black);
    uint16_t *t = GetPipColorTable(h);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[3 * idx] | t[3 * idx + 1] | t[3 * idx + 2], 0);
    FreePipColorTable(t);
    FreePipHandle(pip);
    // An off-screen image larger than 65535 pixels is narrowed and reported.
    MEMHDL off = nullptr;
    Rect big = {0, 0, 400, 400};
    ASSERT_EQ(AllocOffScreen(p.e, &off, &big), 0);
    gdi::BITMAPINFOHEADER oh;
    DibInfo(off, &oh);
    EXPECT_EQ(oh.biWidth, 164);  // right edge at 65536 / 400 = 163, both edges kept
    int16_t kind;
    void *port;
    DEGetPortInfo(p.e, &port, &kind);
    EXPECT_EQ(kind, PORT_PIXELIMAGE);
    EXPECT_EQ(port, off);
    DESetPortInfo(p.e, p.dc, PORT_MEMORY);
    FreePipHandle(off);
}

TEST_F(Raster, TranslucentFillBlendsInsideThePolygon) {
    gdi::HDC dc = gdi::CreateMemoryDC(60, 60);
    gdi::RECT all = {0, 0, 60, 60};
    gdi::HBRUSH blue = gdi::CreateSolidBrush(gdi::RGB(0, 0, 200));
    gdi::FillRect(dc, &all, blue);
    gdi::DeleteObject(blue);
    Point tri[3] = {{10, 10}, {50, 10}, {10, 50}};
    struct {
        int16_t count, level, status;
    } bad[] = {{0, 10, 1}, {2, 10, 2}, {3, 256, 11}, {3, -1, 11}};
    for (auto &c : bad) EXPECT_EQ(FillPolygonTranslucent(dc, gdi::RGB(255, 0, 0), c.level, tri, c.count), c.status);
    ASSERT_EQ(FillPolygonTranslucent(dc, gdi::RGB(255, 0, 0), 128, tri, 3), 0);
    // fill x (255 - 128) / 255 + destination x 128 / 255, each truncated.
    EXPECT_EQ(gdi::GetPixel(dc, 20, 20), gdi::RGB(255 * 127 / 255, 0, 200 * 128 / 255));
    EXPECT_EQ(gdi::GetPixel(dc, 45, 45), gdi::RGB(0, 0, 200));
    gdi::SaveDCPng(dc, (kOut / "translucent.png").c_str());
    gdi::DeleteDC(dc);
}

// Off-screen maps: a colour map and a monochrome map of the rectangle's span, white at first; pixels
// set and read through an environment over each; the colour map stretched onto the port with
// CopyPixels, and the monochrome map painted with DrawBitmap as it is and inverted.
TEST_F(Raster, OffScreenMapsPixelsCopiesAndBitmaps) {
    Port p(PORT_MEMORY, 120, 80);
    auto bitmapOf = [](OSBitMap *m, gdi::BITMAP &bm) {
        auto b = gdi::GetCurrentObject(static_cast<gdi::HDC>(m->pOSPort), gdi::OBJ_BITMAP);
        return b && gdi::GetObject(b, sizeof bm, &bm) ? b : nullptr;
    };
    // Corners in any order: the map is |right - left| x |bottom - top|.
    Rect r = {50, 35, 10, 5};
    OSPixMap *pix = AllocOSPixMapPtr(p.e, &r);
    ASSERT_NE(pix, nullptr);
    gdi::BITMAP bm{};
    ASSERT_NE(bitmapOf(pix, bm), nullptr);
    EXPECT_EQ(bm.bmWidth, 40);
    EXPECT_EQ(bm.bmHeight, 30);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    auto pdc = static_cast<gdi::HDC>(pix->pOSPort);
    EXPECT_EQ(gdi::GetPixel(pdc, 0, 0), gdi::RGB(255, 255, 255));
    EXPECT_EQ(gdi::GetPixel(pdc, 39, 29), gdi::RGB(255, 255, 255));
    DrawEnvironment *pe = AllocDrawEnvPtr(pdc, PORT_MEMORY);

    // Colour pixels: the high byte of each component is set, and read back as 8-bit value x 256.
    struct {
        int16_t x, y;
        uint16_t rgb[3];
        gdi::COLORREF shown;
    } colours[] = {
        {3, 4, {0xFF7F, 0x00FF, 0x1234}, gdi::RGB(0xFF, 0x00, 0x12)},
        {39, 29, {0x0000, 0x8000, 0xFFFF}, gdi::RGB(0x00, 0x80, 0xFF)},
        {0, 0, {0, 0, 0}, gdi::RGB(0, 0, 0)},
    };
    for (auto &c : colours) {
        SetColorPixel(pe, c.x, c.y, c.rgb);
        EXPECT_EQ(gdi::GetPixel(pdc, c.x, c.y), c.shown) << c.x;
        uint16_t back[3] = {1, 1, 1};
        GetColorPixel(pe, c.x, c.y, back);
        EXPECT_EQ(back[0], uint16_t(c.rgb[0] & 0xFF00)) << c.x;
        EXPECT_EQ(back[1], uint16_t(c.rgb[1] & 0xFF00)) << c.x;
        EXPECT_EQ(back[2], uint16_t(c.rgb[2] & 0xFF00)) << c.x;
    }
    // A red block in the map's top-left quarter, then the whole map stretched to twice its size.
    gdi::RECT quarter = {0, 0, 20, 15};
    gdi::HBRUSH red = gdi::CreateSolidBrush(gdi::RGB(255, 0, 0));
    gdi::FillRect(pdc, &quarter, red);
    gdi::DeleteObject(red);
    Box src = {0, 0, 40, 30}, dest = {10, 10, 90, 70};
    ASSERT_EQ(CopyPixels(p.e, pe, &dest, &src), 0);
    EXPECT_EQ(gdi::GetPixel(p.dc, 10, 10), gdi::RGB(255, 0, 0));
    EXPECT_EQ(gdi::GetPixel(p.dc, 49, 39), gdi::RGB(255, 0, 0));
    EXPECT_EQ(gdi::GetPixel(p.dc, 50, 40), gdi::RGB(255, 255, 255));
    EXPECT_EQ(gdi::GetPixel(p.dc, 89, 69), gdi::RGB(0, 0x80, 0xFF));  // the map's last pixel, doubled
    EXPECT_EQ(gdi::GetPixel(p.dc, 88, 68), gdi::RGB(0, 0x80, 0xFF));
    EXPECT_EQ(p.ink(0, 0, 120, 10) + p.ink(0, 70, 120, 80) + p.ink(0, 0, 10, 80) + p.ink(90, 0, 120, 80), 0);
    EXPECT_EQ(p.ink(50, 40, 90, 70), 2 * 2);
    // A part of the map at its own size: the bottom-right quarter, whose last pixel is the blue one.
    Box part = {20, 15, 40, 30}, corner = {0, 0, 20, 15};
    gdi::SaveDCPng(p.dc, (kOut / "copy_pixels.png").c_str());
    p.clear();
    ASSERT_EQ(CopyPixels(p.e, pe, &corner, &part), 0);
    EXPECT_EQ(gdi::GetPixel(p.dc, 19, 14), gdi::RGB(0, 0x80, 0xFF));
    EXPECT_EQ(gdi::GetPixel(p.dc, 0, 0), gdi::RGB(255, 255, 255));
    EXPECT_EQ(p.ink(), 1);
    EXPECT_EQ(CopyPixels(p.e, nullptr, &dest, &src), HBW_NOOBJECT);
    FreeDrawEnvPtr(pe);
    FreeOSPixMapPtr(pix);

    // A monochrome map: set off is black, set on is white; only black reads as set.
    Rect mr = {0, 0, 16, 8};
    OSBitMap *mono = AllocOSBitMapPtr(p.e, &mr);
    ASSERT_NE(mono, nullptr);
    gdi::HBITMAP monoBmp = static_cast<gdi::HBITMAP>(bitmapOf(mono, bm));
    ASSERT_NE(monoBmp, nullptr);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_EQ(bm.bmWidth, 16);
    DrawEnvironment *me = AllocDrawEnvPtr(mono->pOSPort, PORT_MEMORY);
    EXPECT_EQ(GetMonoPixel(me, 5, 5), 0);
    SetMonoPixel(me, 5, 5, 0);
    SetMonoPixel(me, 6, 5, 0);
    EXPECT_EQ(GetMonoPixel(me, 5, 5), 1);
    SetMonoPixel(me, 6, 5, 1);
    EXPECT_EQ(GetMonoPixel(me, 6, 5), 0);
    // While the map's context holds the bitmap it cannot be painted from another one: refused, nothing
    // drawn. Given back for a moment, it is painted at (100, 60): the black pixel lands at (105, 65) in
    // the port's text colour; inverted, the map is black but for that pixel.
    p.clear();
    EXPECT_EQ(DrawBitmap(p.dc, 100, 60, monoBmp, gdi::SRCCOPY), 0);
    EXPECT_EQ(p.ink(), 0);
    auto mdc = static_cast<gdi::HDC>(mono->pOSPort);
    gdi::SelectObject(mdc, mono->hOldBitMap);
    EXPECT_EQ(DrawBitmap(p.dc, 100, 60, monoBmp, gdi::SRCCOPY), 1);
    EXPECT_EQ(gdi::GetPixel(p.dc, 105, 65), gdi::RGB(0, 0, 0));
    EXPECT_EQ(p.ink(), 1);
    EXPECT_EQ(DrawBitmap(p.dc, 10, 10, monoBmp, gdi::NOTSRCCOPY), 1);
    EXPECT_EQ(p.ink(10, 10, 26, 18), 16 * 8 - 1);
    EXPECT_EQ(gdi::GetPixel(p.dc, 15, 15), gdi::RGB(255, 255, 255));
    EXPECT_EQ(p.ink(), 16 * 8);
    gdi::SaveDCPng(p.dc, (kOut / "draw_bitmap.png").c_str());
    EXPECT_EQ(DrawBitmap(p.dc, 0, 0, nullptr, gdi::SRCCOPY), 0);
    gdi::SelectObject(mdc, monoBmp);
    FreeDrawEnvPtr(me);
    FreeOSBitMapPtr(mono);
    EXPECT_EQ(AllocOSBitMapPtr(nullptr, &mr), nullptr);
    EXPECT_EQ(AllocOSPixMapPtr(p.e, nullptr), nullptr);
}
