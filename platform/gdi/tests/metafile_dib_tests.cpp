// Metafiles and DIBs of the drawing layer: a drawing recorded on a metafile context plays back to the
// same pixels as drawn directly; recorded bytes survive memory and files, a file saved over an earlier
// one replacing it whole or not at all; damaged bytes are refused;
// DIBs of every depth convert to device bitmaps and back.
#include "gdi/gdi.h"

#include "files/odd_files.h"
#include "files/size_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace gdi;
namespace fs = std::filesystem;

namespace {
// A 4 x 2 DIB at 8 bits: red, green, blue, white on the top row, black on the bottom one.
struct SmallDib {
  std::vector<uint8_t> info = std::vector<uint8_t>(40 + 4 * 256);
  std::vector<uint8_t> rows = std::vector<uint8_t>(8);
  SmallDib() {
    BITMAPINFOHEADER h;
    h.biWidth = 4, h.biHeight = 2, h.biBitCount = 8, h.biClrUsed = 5;
    std::memcpy(info.data(), &h, 40);
    const uint8_t colours[5][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}, {0, 0, 0}};  // red, green, blue as stored
    for (int i = 0; i < 5; ++i) std::memcpy(&info[40 + 4 * size_t(i)], colours[i], 3);
    const uint8_t bottomUp[8] = {4, 4, 4, 4, 0, 1, 2, 3};
    std::memcpy(rows.data(), bottomUp, 8);
  }
  const BITMAPINFO* bi() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

// The same drawing on any context: pens, brushes, shapes, text, a fill and a stretched DIB.
void drawScene(HDC dc) {
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 160));
  HBRUSH brush = CreateSolidBrush(RGB(250, 200, 0));
  HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush);
  Rectangle(dc, 10, 10, 70, 50);
  Ellipse(dc, 80, 10, 150, 60);
  POINT zig[4] = {{10, 90}, {40, 60}, {70, 90}, {100, 60}};
  Polyline(dc, zig, 4);
  RECT fill = {110, 70, 150, 95};
  HBRUSH green = CreateSolidBrush(RGB(0, 150, 0));
  FillRect(dc, &fill, green);
  LOGFONT lf{};
  lf.lfHeight = -14;
  std::strcpy(lf.lfFaceName, "Liberation Sans");
  HFONT font = CreateFontIndirect(&lf);
  HGDIOBJ of = SelectObject(dc, font);
  SetTextColor(dc, RGB(200, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  TextOut(dc, 20, 20, "Rec", 3);
  SmallDib d;
  StretchDIBits(dc, 160, 10, 32, 16, 0, 0, 4, 2, d.rows.data(), d.bi(), DIB_RGB_COLORS, SRCCOPY);
  SelectObject(dc, of), SelectObject(dc, ob), SelectObject(dc, op);
  DeleteObject(font), DeleteObject(green), DeleteObject(brush), DeleteObject(pen);
}

int differences(HDC a, HDC b, int w, int h) {
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) n += GetPixel(a, x, y) != GetPixel(b, x, y);
  return n;
}
}  // namespace

TEST(Metafile, RecordedDrawingPlaysBackToTheSamePixels) {
  HDC direct = CreateMemoryDC(200, 100), played = CreateMemoryDC(200, 100);
  drawScene(direct);
  HDC rec = CreateMetaFile(nullptr);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(rec)), OBJ_METADC);
  drawScene(rec);
  HMETAFILE mf = CloseMetaFile(rec);
  ASSERT_NE(mf, nullptr);
  ASSERT_TRUE(PlayMetaFile(played, mf));
  SaveDCPng(direct, "metafile_direct.png");
  SaveDCPng(played, "metafile_played.png");
  EXPECT_EQ(differences(direct, played, 200, 100), 0);
  EXPECT_EQ(GetPixel(played, 30, 45), RGB(250, 200, 0));  // the rectangle's fill
  EXPECT_EQ(GetPixel(played, 165, 12), RGB(255, 0, 0));   // the DIB's top row, first pixel red

  // The bytes make the same metafile again; a file written and read back too.
  UINT size = GetMetaFileBitsEx(mf, 0, nullptr);
  std::vector<uint8_t> bytes(size);
  ASSERT_EQ(GetMetaFileBitsEx(mf, size, bytes.data()), size);
  HMETAFILE again = SetMetaFileBitsEx(size, bytes.data());
  ASSERT_NE(again, nullptr);
  fs::path file = fs::temp_directory_path() / "gdi_metafile_test.wmf";
  HMETAFILE copy = CopyMetaFile(again, file.c_str());
  ASSERT_NE(copy, nullptr);
  HMETAFILE loaded = GetMetaFile(file.c_str());
  ASSERT_NE(loaded, nullptr);
  HDC third = CreateMemoryDC(200, 100);
  PlayMetaFile(third, loaded);
  EXPECT_EQ(differences(direct, third, 200, 100), 0);
  // Playing leaves the context's own state as it was.
  EXPECT_EQ(GetTextColor(third), RGB(0, 0, 0));
  for (HMETAFILE m : {mf, again, copy, loaded}) EXPECT_TRUE(DeleteMetaFile(m));
  EXPECT_FALSE(DeleteMetaFile(mf));
  fs::remove(file);
  DeleteDC(direct), DeleteDC(played), DeleteDC(third);
}

namespace {
std::vector<uint8_t> fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
std::vector<uint8_t> bitsOf(HMETAFILE mf) {
  std::vector<uint8_t> b(GetMetaFileBitsEx(mf, 0, nullptr));
  GetMetaFileBitsEx(mf, UINT(b.size()), b.data());
  return b;
}
// A recording of more than a kilobyte: a zigzag of many lines.
void zigzag(HDC rec, int lines, int height) {
  MoveToEx(rec, 0, 0, nullptr);
  for (int i = 1; i <= lines; ++i) LineTo(rec, i * 3, i % 2 ? height : 0);
}
}  // namespace

// A metafile saved under a name (at the end of its recording, or as a copy) over an earlier one: the
// file holds exactly the metafile's bytes; with the disk full (a file-size limit) the save answers null
// with the reason in errno and the earlier file stays byte for byte, with nothing beside it; a link
// planted at the name the layer once wrote aside ("<name>.tmp") is never followed; a folder that is not
// there is not made.
TEST(Metafile, SavedOverAnEarlierFileWholeOrNotAtAll) {
  fs::path dir = fs::temp_directory_path() / ("gdi_metafile_save." + std::to_string(::getpid()));
  fs::path elsewhere = dir / "victim", share = dir / "share";
  fs::create_directories(elsewhere);
  fs::create_directories(share);
  fs::path notes = elsewhere / "notes.txt", file = share / "chart.wmf";
  std::ofstream(notes) << "the victim's own notes";
  fs::create_symlink(notes, share / "chart.wmf.tmp");
  auto beside = [&] {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(share)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  };
  const std::vector<std::string> alone = {"chart.wmf", "chart.wmf.tmp"};

  // Recorded straight into the file: it holds the metafile's bytes, marked as kept on disk.
  HDC rec = CreateMetaFile(file.c_str());
  zigzag(rec, 200, 40);
  HMETAFILE first = CloseMetaFile(rec);
  ASSERT_NE(first, nullptr);
  std::vector<uint8_t> earlier = fileBytes(file);
  ASSERT_GT(earlier.size(), 1024u);
  EXPECT_EQ(earlier, bitsOf(first));
  EXPECT_EQ(earlier[0], 2);
  ::chmod(file.c_str(), 0640);

  HDC other = CreateMetaFile(nullptr);
  zigzag(other, 300, 90);
  HMETAFILE second = CloseMetaFile(other);
  ASSERT_NE(second, nullptr);
  {
    files::FileSizeLimit full(1024);
    errno = 0;
    EXPECT_EQ(CopyMetaFile(second, file.c_str()), nullptr);
    EXPECT_EQ(errno, EFBIG);
    HDC again = CreateMetaFile(file.c_str());
    zigzag(again, 300, 90);
    EXPECT_EQ(CloseMetaFile(again), nullptr);
  }
  EXPECT_EQ(fileBytes(file), earlier);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(beside(), alone);

  // With room, the copy replaces the file whole and keeps its mode.
  HMETAFILE copy = CopyMetaFile(second, file.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(fileBytes(file), bitsOf(second));
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(beside(), alone);
  std::vector<uint8_t> kept = fileBytes(notes);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the victim's own notes");
  EXPECT_EQ(fs::read_symlink(share / "chart.wmf.tmp"), notes);

  EXPECT_EQ(CopyMetaFile(second, (share / "no" / "such.wmf").c_str()), nullptr);
  EXPECT_FALSE(fs::exists(share / "no"));
  for (HMETAFILE m : {first, second, copy}) EXPECT_TRUE(DeleteMetaFile(m));
  fs::remove_all(dir);
}

TEST(Metafile, DamagedBytesAreRefusedAndRecordsCanBeWalked) {
  HDC rec = CreateMetaFile(nullptr);
  MoveToEx(rec, 1, 2, nullptr);
  LineTo(rec, 30, 40);
  Rectangle(rec, 0, 0, 5, 5);
  HMETAFILE mf = CloseMetaFile(rec);
  std::vector<uint8_t> b(GetMetaFileBitsEx(mf, 0, nullptr));
  GetMetaFileBitsEx(mf, UINT(b.size()), b.data());
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    size_t keep;
  } cases[] = {
      {"not a metafile header", 2, 7, 0},
      {"a record larger than the rest", 18, 0x7F, 0},
      {"a record of no size", 18, 0, 0},
      {"cut inside a record", 0, 0, 30},
      {"header cut", 0, 0, 10},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = b;
    if (c.keep) bad.resize(c.keep);
    else bad[c.at] = c.value;
    if (c.at == 18 && c.value == 0) bad[19] = bad[20] = bad[21] = 0;
    EXPECT_EQ(SetMetaFileBitsEx(UINT(bad.size()), bad.data()), nullptr) << c.what;
  }
  EXPECT_EQ(GetMetaFile("/nonexistent/x.wmf"), nullptr);
  // The records in order, each with its function number; the walk stops when told.
  HDC dc = CreateMemoryDC(50, 50);
  std::vector<int> seen;
  auto collect = [](HDC, HANDLETABLE*, const BYTE* r, UINT, int, intptr_t d) {
    reinterpret_cast<std::vector<int>*>(d)->push_back(r[4] | (r[5] << 8));
    return 1;
  };
  ASSERT_TRUE(EnumMetaFile(dc, mf, collect, reinterpret_cast<intptr_t>(&seen)));
  EXPECT_EQ(seen, (std::vector<int>{0x0214, 0x0213, 0x041B}));
  auto stop = [](HDC, HANDLETABLE*, const BYTE*, UINT, int, intptr_t) { return 0; };
  EXPECT_FALSE(EnumMetaFile(dc, mf, stop, 0));
  DeleteMetaFile(mf);
  DeleteDC(dc);
}

TEST(Dib, EveryDepthConvertsToABitmapAndBack) {
  HDC dc = CreateMemoryDC(8, 8);
  SmallDib d;
  HBITMAP bmp = CreateDIBitmap(dc, &d.bi()->bmiHeader, CBM_INIT, d.rows.data(), d.bi(), DIB_RGB_COLORS);
  ASSERT_NE(bmp, nullptr);
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bmp);
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(mem, 2, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(mem, 3, 1), RGB(0, 0, 0));
  SelectObject(mem, old);
  // Read back at each depth: the pixels survive (palette depths through the nearest entry of the
  // selected palette; the default one holds these colours).
  for (WORD bits : {1, 4, 8, 16, 24, 32}) {
    std::vector<uint8_t> info(40 + 4 * 256);
    auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
    bi->bmiHeader = BITMAPINFOHEADER{};
    bi->bmiHeader.biBitCount = bits;
    ASSERT_EQ(GetDIBits(dc, bmp, 0, 2, nullptr, bi, DIB_RGB_COLORS), 2) << bits;
    std::vector<uint8_t> rows(bi->bmiHeader.biSizeImage);
    ASSERT_EQ(GetDIBits(dc, bmp, 0, 2, rows.data(), bi, DIB_RGB_COLORS), 2) << bits;
    HDC out = CreateMemoryDC(4, 2);
    ASSERT_EQ(SetDIBitsToDevice(out, 0, 0, 4, 2, 0, 0, 0, 2, rows.data(), bi, DIB_RGB_COLORS), 2) << bits;
    if (bits == 1) {
      EXPECT_EQ(GetPixel(out, 3, 0), RGB(255, 255, 255));
      EXPECT_EQ(GetPixel(out, 3, 1), RGB(0, 0, 0));
    } else {
      EXPECT_EQ(GetPixel(out, 0, 0), RGB(255, 0, 0)) << bits;
      EXPECT_EQ(GetPixel(out, 1, 0), RGB(0, 255, 0)) << bits;
      EXPECT_EQ(GetPixel(out, 3, 1), RGB(0, 0, 0)) << bits;
    }
    DeleteDC(out);
  }
  // A band of rows: scan lines 1 (from the bottom) only, the top row of the picture.
  HDC band = CreateMemoryDC(4, 2);
  EXPECT_EQ(SetDIBitsToDevice(band, 0, 0, 4, 2, 0, 0, 1, 1, d.rows.data() + 4, d.bi(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(GetPixel(band, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(band, 0, 1), RGB(255, 255, 255));
  // Headers the layer cannot paint are refused.
  BITMAPINFOHEADER bad = d.bi()->bmiHeader;
  bad.biCompression = 1;
  EXPECT_EQ(CreateDIBitmap(dc, &bad, CBM_INIT, d.rows.data(), reinterpret_cast<const BITMAPINFO*>(&bad), 0), nullptr);
  DeleteDC(band), DeleteDC(mem), DeleteDC(dc);
  DeleteObject(bmp);
}

// A metafile named by a caller is read only when it is a regular file no larger than a metafile may be,
// without waiting: a pipe, a device that never ends, a socket, a folder or a file past 4 GiB (refused by its
// size, before anything of it is read) answers at once with no metafile, and a link another account made in a
// shared folder, leading to this user's private metafile, is not followed.
TEST(GdiMetafile, OnlyARegularFileOfAMetafilesSizeIsRead) {
  HMETAFILE mf = CloseMetaFile(CreateMetaFile(nullptr));  // one empty picture: its header and end record
  ASSERT_NE(mf, nullptr);
  std::string bytes(GetMetaFileBitsEx(mf, 0, nullptr), '\0');
  GetMetaFileBitsEx(mf, UINT(bytes.size()), bytes.data());
  files::OddFiles odd(fs::temp_directory_path() / "gdi_metafile_odd_files", ".wmf", (uintmax_t(1) << 32) + 4096, bytes);
  ASSERT_EQ(odd.error(), "");
  std::vector<std::string> names = odd.notFiles();
  names.push_back(odd.huge());
  for (const std::string& name : names) {
    const int status = files::runBounded([&] { return GetMetaFile(name.c_str()) == nullptr ? 0 : 1; });
    EXPECT_EQ(status, 0) << name << (status == -1 ? ": still waiting" : ": taken");
  }
  HMETAFILE own = GetMetaFile(odd.privateFile(".wmf").c_str());
  EXPECT_NE(own, nullptr);
  if (files::OddFiles::otherAccount()) {
    EXPECT_EQ(GetMetaFile(odd.planted().c_str()), nullptr) << "another account's link was followed";
  }
  for (HMETAFILE m : {mf, own}) DeleteMetaFile(m);
}
