// The TIFF container: a file written by the engine that tiffinfo reads, tag values in either
// byte order, inline and out-of-line data, merged directory chains, and damaged files refused.
#include "file_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

using namespace hbwtest;

namespace {

// A small palette picture of the kind the graph files carry as their preview, 5 x 3 pixels.
std::vector<uint8_t> writePicture() {
    // The calls below fix the layout: out-of-line data goes into the file in call order, while the
    // tags are passed out of order (320, 270, 256 and so on), so the directory itself has to be
    // sorted by the writer.
    Ram ram;
    TiffWriter *w = Tiff_AllocOutputInfo(&ram.s);
    EXPECT_NE(w, nullptr);
    const uint16_t width = 5, height = 3, bits = 8, one = 1, palette = 3;
    uint8_t pixels[15];
    for (int i = 0; i < 15; ++i) pixels[i] = uint8_t(i % 3);
    // Three planes of 256 shorts, all reds, then greens, then blues: 768 values, 1536 bytes.
    // Colour i sits at i, 256 + i and 512 + i.
    std::vector<uint16_t> map(3 * 256, 0);
    map[0] = 0xFF00;          // index 0 red
    map[256 + 1] = 0xFF00;    // index 1 green
    map[512 + 2] = 0xFF00;    // index 2 blue
    const char desc[] = "odd!";  // 5 bytes with the NUL: out of line, padded to an even length
    const uint32_t bytes = 15;
    EXPECT_EQ(Tiff_WriteEntry(w, 320, 3, uint32_t(map.size()), map.data()), 0);
    // No strip offset (tag 273) is passed anywhere in this function; the writer supplies it, and
    // tiffinfo needs it to find the pixels.
    EXPECT_EQ(Tiff_WriteImageData(w, pixels, 5, 3), 0);
    EXPECT_EQ(Tiff_WriteEntry(w, 270, 2, sizeof desc, desc), 0);
    EXPECT_EQ(Tiff_WriteEntry(w, 256, 3, 1, &width), 0);
    EXPECT_EQ(Tiff_WriteEntry(w, 257, 3, 1, &height), 0);
    EXPECT_EQ(Tiff_WriteEntry(w, 258, 3, 1, &bits), 0);
    EXPECT_EQ(Tiff_WriteEntry(w, 259, 3, 1, &one), 0);
    EXPECT_EQ(Tiff_WriteEntry(w, 262, 3, 1, &palette), 0);
    EXPECT_EQ(Tiff_WriteEntry(w, 277, 3, 1, &one), 0);
    EXPECT_EQ(Tiff_WriteEntry(w, 278, 3, 1, &height), 0);
    // The strip's byte count is the true 15, without the pad byte that follows the pixels.
    EXPECT_EQ(Tiff_WriteEntry(w, 279, 4, 1, &bytes), 0);
    // A refused type returns its status at once, and the writer stays usable: the directory is
    // still written after it.
    EXPECT_EQ(Tiff_WriteEntry(w, 1, 7, 1, &bytes), TIFF_BADTYPE);
    EXPECT_EQ(Tiff_WriteDir(w), 0);
    Tiff_FreeOutputInfo(w);
    return ram.bytes();
}

}  // namespace

TEST(TiffContainer, WrittenFilesOpenInTiffinfoAndReadBackSorted) {
    std::vector<uint8_t> file = writePicture();
    keepSeed("tiff_container", "picture.tif", file);
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(file[0], 'I');
    // Blocks from offset 8 on even offsets: the colour map, the pixels (15 bytes and a pad byte),
    // the description (5 bytes and a pad byte); the directory last.
    uint32_t ifd;
    // The copy takes the four bytes in the host's order, which suits the "II" file checked above
    // on a little-endian machine.
    std::memcpy(&ifd, &file[4], 4);
    EXPECT_EQ(ifd, 8u + 1536 + 16 + 6);

    std::string path = (fs::temp_directory_path() / ("hbwtiff." + std::to_string(::getpid()) + ".tif")).string();
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    // -d makes tiffinfo dump the pixel data, and 2>&1 brings its complaints into the text shown
    // when a check fails.
    std::string cmd = "tiffinfo -d '" + path + "' 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_NE(out.find("Image Width: 5 Image Length: 3"), std::string::npos) << out;
    EXPECT_NE(out.find("Photometric Interpretation: palette"), std::string::npos) << out;
    EXPECT_NE(out.find("odd!"), std::string::npos) << out;
    EXPECT_NE(out.find("00 01 02 00 01"), std::string::npos) << out;  // the first row
    fs::remove(path);

    Ram ram(file);
    TiffReader *r = Tiff_AllocInputInfo(&ram.s);
    uint32_t v = 0;
    // Tiff_ReadHeader is not called first here: asking for a tag is enough to get the directory
    // read, and the loop over r->entries below relies on that.
    EXPECT_EQ(Tiff_ReadScalarTag(r, 257, &v), 0);
    EXPECT_EQ(v, 3u);
    EXPECT_EQ(Tiff_ReadScalarTag(r, 999, &v), TIFF_NOTAG);
    uint16_t prev = 0;
    for (uint32_t i = 0; i < VTAB_GetEntryCount(r->entries); ++i) {
        auto *e = static_cast<TiffEntry *>(VTAB_GetEntryPtr(r->entries, i));
        // Strictly greater, so a tag stored twice fails as well as one out of order.
        EXPECT_GT(e->tag, prev);
        prev = e->tag;
    }
    void *data = nullptr;
    uint32_t len = 0;
    // With a null pointer and length 0 the reader allocates the block itself and reports its size
    // in bytes, not in values; the caller then frees it.
    ASSERT_EQ(Tiff_ReadArrayTag(r, 320, &data, &len), 0);
    EXPECT_EQ(len, 1536u);
    EXPECT_EQ(static_cast<uint16_t *>(data)[256 + 1], 0xFF00);
    _FreePtr(data, __FILE__, __LINE__);
    Tiff_FreeInputInfo(r);
}

TEST(TiffContainer, BigEndianValuesComeBackInNativeOrder) {
    // Three shorts out of line at 26, two shorts inline, four ASCII bytes inline, one long inline;
    // then a second directory holding one more tag.
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "MM" : "II");
        Bytes b{big, {}};
        // The header takes 8 bytes and the three shorts 6, so the directory starts at 14.
        b.header(14).u16(0x0102).u16(0x0304).u16(0x0506);  // data at 8
        b.u16(4);
        // Three shorts need 6 bytes, more than the 4 of the value field, so the field holds their
        // offset instead.
        b.entry(300, 3, 3).u32(8);
        b.entry(301, 3, 2).u16(0x1111).u16(0x2222);
        b.entry(302, 2, 4).raw({'a', 'b', 'c', 0});
        b.entry(303, 4, 1).u32(0xA1B2C3D4);
        // The 4 added bytes are the link itself: 14 + 2 + 4 * 12 = 64 is where it stands, so the
        // second directory starts at 68.
        uint32_t second = uint32_t(b.v.size()) + 4;
        b.u32(second);
        // A single short fills the first two bytes of the value field in either byte order; the
        // second u16 pads it, and the final zero ends the chain.
        b.u16(1).entry(299, 3, 1).u16(7).u16(0).u32(0);
        keepSeed("tiff_container", big ? "two-directories-mm.tif" : "two-directories-ii.tif", b.v);
        Ram ram(b.v);
        TiffReader *r = Tiff_AllocInputInfo(&ram.s);
        ASSERT_EQ(Tiff_ReadHeader(r), 0);
        EXPECT_EQ(r->swapBytes, big ? 1 : 0);
        // Four entries from the first directory and one from the second, in one table.
        EXPECT_EQ(VTAB_GetEntryCount(r->entries), 5u);
        uint16_t three[3];
        void *buf = three;
        uint32_t len = sizeof three;
        // Here the caller provides the buffer, and len gives its capacity in bytes on entry.
        ASSERT_EQ(Tiff_ReadArrayTag(r, 300, &buf, &len), 0);
        EXPECT_EQ(three[0], 0x0102);
        EXPECT_EQ(three[2], 0x0506);
        uint16_t two[2];
        buf = two;
        len = sizeof two;
        ASSERT_EQ(Tiff_ReadArrayTag(r, 301, &buf, &len), 0);
        // Inline shorts must be swapped one by one; swapping the field as one long would exchange
        // the two values.
        EXPECT_EQ(two[0], 0x1111);
        EXPECT_EQ(two[1], 0x2222);
        char text[8] = {};
        buf = text;
        len = sizeof text;
        ASSERT_EQ(Tiff_ReadArrayTag(r, 302, &buf, &len), 0);
        EXPECT_STREQ(text, "abc");
        uint32_t v;
        ASSERT_EQ(Tiff_ReadScalarTag(r, 303, &v), 0);
        EXPECT_EQ(v, 0xA1B2C3D4u);
        ASSERT_EQ(Tiff_ReadScalarTag(r, 299, &v), 0);  // from the second directory
        EXPECT_EQ(v, 7u);
        // A buffer of 5 bytes takes two whole shorts and keeps its length.
        uint8_t small[5] = {0, 0, 0, 0, 0xEE};
        buf = small;
        len = 5;
        ASSERT_EQ(Tiff_ReadArrayTag(r, 300, &buf, &len), 0);
        EXPECT_EQ(len, 5u);
        EXPECT_EQ(small[4], 0xEE);
        uint16_t first;
        std::memcpy(&first, small, 2);
        EXPECT_EQ(first, 0x0102);
        Tiff_FreeInputInfo(r);
    }
}

TEST(TiffContainer, SwapsWorkInPlaceAndOnOverlappingAreas) {
    uint8_t b[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Swapping pairs from the front would write 2, 1 over the 3, 4 not yet read. The first two
    // bytes lie outside the target and keep 1, 2.
    Tiff_SwapBytes(b + 2, b, 8);  // target above the source
    const uint8_t want[10] = {1, 2, 2, 1, 4, 3, 6, 5, 8, 7};
    EXPECT_EQ(std::memcmp(b, want, 10), 0);
    uint8_t d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The length counts bytes, so 8 is one double, reversed end to end.
    Tiff_SwapDoubles(d, d, 8);
    EXPECT_EQ(d[0], 8);
    EXPECT_EQ(d[7], 1);
}

TEST(TiffContainer, DamagedFilesAreRefusedWithTheirStatus) {
    std::vector<uint8_t> good = writePicture();
    // Returns the first status that is not 0, from the header or from the colour map, so a case
    // may fail at either stage.
    auto readAll = [](const std::vector<uint8_t> &bytes) {
        Ram ram(bytes);
        TiffReader *r = Tiff_AllocInputInfo(&ram.s);
        int16_t st = Tiff_ReadHeader(r);
        EXPECT_EQ(r->headerRead, st == 0 ? 1 : 0);
        void *data = nullptr;
        uint32_t len = 0;
        if (st == 0) st = Tiff_ReadArrayTag(r, 320, &data, &len);
        _FreePtr(data, __FILE__, __LINE__);
        Tiff_FreeInputInfo(r);
        return st;
    };
    EXPECT_EQ(readAll(good), 0);
    // The directory comes last in the file, so losing even the final byte damages it; each shorter
    // length, down to empty, has to be refused.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_NE(readAll({good.begin(), good.begin() + long(cut)}), 0) << cut;

    Bytes loop{false, {}};
    loop.header(8).u16(1).entry(256, 3, 1).u32(5).u32(8);  // the next directory is itself
    Bytes far{false, {}};
    // 0x40000000 shorts make 0x80000000 bytes, one more than a signed 32-bit size can hold, so the
    // count has to be checked without overflowing.
    far.header(8).u16(1).entry(320, 3, 0x40000000).u32(8).u32(0);  // data far beyond the end
    Bytes type{false, {}};
    type.header(8).u16(1).entry(320, 9, 1).u32(0).u32(0);
    Bytes magic{false, {}};
    magic.raw({'I', 'I'}).u16(43).u32(8);
    Bytes offset{false, {}};
    // Just below the largest signed 32-bit value: the offset stays positive and must fail as a
    // seek, not as a short read.
    offset.header(0x7FFFFFF0u);
    struct {
        const char *what;
        std::vector<uint8_t> bytes;
        int16_t status;
    } cases[] = {{"directory loop", loop.v, TIFF_NOTHEADER},
                 {"count beyond the end", far.v, HBW_SHORTIO},
                 {"unknown type", type.v, TIFF_BADTYPE},
                 {"wrong magic", magic.v, TIFF_NOTHEADER},
                 {"offset beyond the end", offset.v, TIFF_BADSEEK},
                 {"not a header", {'G', 'I', 'F', '8'}, TIFF_NOTHEADER}};
    for (const auto &c : cases) EXPECT_EQ(readAll(c.bytes), c.status) << c.what;
    keepSeed("tiff_container", "directory-loop.tif", loop.v);
}
