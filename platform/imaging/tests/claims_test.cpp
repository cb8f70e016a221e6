// Sizes a picture's file claims, answered without reading, allocating or working in proportion to them: a
// hand-made header in a sparse file as large as it says (a bitmap's rows, a PNG's or JPEG's sides, a TIFF
// strip, a metafile's length), each judged by the bytes read and the largest block asked for. And the folder
// of many pictures walked once, walked again when its name leads elsewhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <atomic>
#include <thread>

#include "claim_probe.h"
#include "files/access_list.h"
#include "files/other_account.h"
#include "imaging/kit.h"
#include "imaging_fixtures.h"

using namespace imaging;
namespace fx = imaging_fixtures;
namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path path;
    Folder() {
        char name[] = "/tmp/kit-claims-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~Folder() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
};

// A file of `size` bytes holding `head` at its start and a hole after it.
std::string sparseFile(const fs::path& path, const std::string& head, uint64_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, head.data(), head.size()), ssize_t(head.size()));
    EXPECT_EQ(::ftruncate(fd, off_t(size)), 0);
    ::close(fd);
    return path.string();
}

int32_t lastCode() {
    KitError e;
    int32_t code = kitGetError(kitErrorCount() - 1, e) ? e.code : 0;
    kitClearErrors();
    return code;
}

void set32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}
void setBig16(std::string& s, size_t at, uint32_t v) {
    s[at] = char(v >> 8);
    s[at + 1] = char(v);
}
void setBig32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (24 - 8 * i));
}

// A 1x1 BMP whose header claims `claimed` bytes of rows (biSizeImage).
std::string bitmapClaiming(uint32_t claimed) {
    std::string b = fx::bmp(fx::dib(1, 1, 24, [](int, int) { return 0x102030u; }));
    set32(b, 14 + 20, claimed);
    return b;
}
std::string bitmapOfSides(uint32_t w, uint32_t h) {
    std::string b = bitmapClaiming(0);
    set32(b, 14 + 4, w);
    set32(b, 14 + 8, h);
    return b;
}
// A PNG whose header claims these sides (its checksum made right).
std::string pngOfSides(uint32_t w, uint32_t h) {
    std::string p = fx::png(1, 1, 3, [](int, int) { return 0x102030u; });
    setBig32(p, 16, w);
    setBig32(p, 20, h);
    setBig32(p, 29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(p.data() + 12), 17)));
    return p;
}
// A JPEG whose frame header claims these sides.
std::string jpegOfSides(uint32_t w, uint32_t h) {
    std::string j = fx::jpeg(8, 8, [](int, int) { return 0x102030u; });
    size_t sof = j.find("\xFF\xC0");
    setBig16(j, sof + 5, h);
    setBig16(j, sof + 7, w);
    return j;
}
// A 1x1 TIFF whose strip claims `claimed` bytes.
std::string tiffStripClaiming(uint32_t claimed) {
    std::string t = fx::tiff(1, 1, [](int, int) { return 0x102030u; }, false, false, COMPRESSION_NONE);
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(t[at])) | uint32_t(uint8_t(t[at + 1])) << 8; };
    size_t ifd = u16(4) | size_t(u16(6)) << 16;
    for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
        size_t e = ifd + 2 + 12 * i;
        if (u16(e) != TIFFTAG_STRIPBYTECOUNTS) continue;
        t[e + 2] = 4, t[e + 3] = 0;  // LONG
        set32(t, e + 8, claimed);
    }
    return t;
}
// A metafile of its header and end record alone (24 bytes), its header claiming `words` 16-bit words.
std::string metafileClaiming(uint32_t words) {
    std::string m = fx::wmf({}, 0);
    set32(m, 6, words);
    return m;
}

constexpr uint64_t kMiB = uint64_t(1) << 20, kGiB = uint64_t(1) << 30;

}  // namespace

// Each claim against the kit's file reader (which the PDF builder's pictures by name go through) and its
// decoders: answered with the error given (0: the picture is taken), having read at most a head of the file
// and asked for no block near the claim.
TEST(KitClaims, SparseFilesAnsweredByTheirHeadersAlone) {
    Folder dir;
    struct Case {
        const char* what;
        std::string head;
        uint64_t size;
        int32_t code;
    } cases[] = {
        {"a 1x1 BMP claiming 0xFFFFFFF0 bytes of rows, 4 GiB", bitmapClaiming(0xFFFFFFF0u), 54 + 0xFFFFFFF0ull, kitTooLarge},
        {"a 1x1 BMP claiming 0x40000000 bytes of rows, 1 GiB", bitmapClaiming(0x40000000u), 54 + 0x40000000ull, kitTooLarge},
        {"a 1x1 BMP claiming 256 MiB of rows, as large", bitmapClaiming(256 * kMiB), 54 + 256 * kMiB, 0},
        {"a BMP of 100000 x 100000 pixels, 256 MiB", bitmapOfSides(100000, 100000), 256 * kMiB, kitTooLarge},
        {"a PNG of 1000000 x 1000000 pixels, 256 MiB", pngOfSides(1000000, 1000000), 256 * kMiB, kitTooLarge},
        {"a JPEG of 60000 x 60000 pixels, 256 MiB", jpegOfSides(60000, 60000), 256 * kMiB, kitTooLarge},
        // Taken as the one pixel it is: a strip's claim past the bytes read is no reason to read on.
        {"no picture at all, 256 MiB", std::string("not a picture"), 256 * kMiB, kitUnknownFormat},
        {"a 1x1 TIFF whose strip claims 0x7FFFFFFF bytes, 256 MiB", tiffStripClaiming(0x7FFFFFFFu), 256 * kMiB, 0},
        {"a 1x1 TIFF whose strip claims 200 MiB, 256 MiB", tiffStripClaiming(200 * kMiB), 256 * kMiB, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = sparseFile(dir.path / ("claim" + std::to_string(n++)), c.head, c.size);
        KitHandle h = 0;
        int32_t errors = 0;
        const claim_probe::Spent spent = claim_probe::spent([&] { errors = kitLoadFile(path.c_str(), &h); });
        EXPECT_EQ(errors ? lastCode() : 0, c.code);
        if (!errors) kitDelete(h);
        EXPECT_LE(spent.read, 256 * 1024u);
        if (spent.blocksSeen) {
            EXPECT_LE(spent.largestBlock, 4 * kMiB);
        }
    }
}

// A metafile as a host hands it: the whole of a sparse file mapped (as large as its header claims, or more
// than an image may take), or a few bytes whose header claims more than they are.
TEST(KitClaims, MetafileClaimsRefusedBeforeTheDrawingLayerCopiesThem) {
    Folder dir;
    struct Case {
        const char* what;
        uint32_t words;  // the header's claim
        uint64_t size;   // the bytes handed over (0: the header and its end record alone)
        int32_t code;
    } cases[] = {
        {"a metafile claiming 1 GiB, as large", 0x20000000u, kGiB, kitTooLarge},
        {"a metafile claiming 4 GiB - 32, as large", 0x7FFFFFF0u, 4 * kGiB - 32, kitTooLarge},
        // Zeros read as its end record: the rest is no part of it, and is not copied.
        {"a metafile of 256 MiB whose records are a hole", 0x08000000u, 256 * kMiB, 0},
        {"24 bytes claiming 1 GiB", 0x20000000u, 0, kitTooLarge},
        {"24 bytes claiming 4 GiB - 32", 0x7FFFFFF0u, 0, kitTooLarge},
        {"24 bytes claiming 48", 24, 0, kitDamaged},
        {"24 bytes claiming 24", 12, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = metafileClaiming(c.words);
        const void* data = bytes.data();
        size_t size = bytes.size();
        void* map = MAP_FAILED;
        if (c.size) {
            const std::string path = sparseFile(dir.path / ("wmf" + std::to_string(n++)), bytes, c.size);
            int fd = ::open(path.c_str(), O_RDONLY);
            map = ::mmap(nullptr, c.size, PROT_READ, MAP_PRIVATE, fd, 0);
            ::close(fd);
            ASSERT_NE(map, MAP_FAILED);
            data = map, size = c.size;
        }
        KitHandle h = 0;
        int32_t errors = 0;
        const claim_probe::Spent spent =
            claim_probe::spent([&] { errors = kitRenderMetafile(data, size, 4, 4, 0xFFFFFF, nullptr, 0, &h); });
        EXPECT_EQ(errors ? lastCode() : 0, c.code);
        if (!errors) kitDelete(h);
        if (spent.blocksSeen) {
            EXPECT_LE(spent.largestBlock, 4 * kMiB);
        }
        if (map != MAP_FAILED) ::munmap(map, c.size);
    }
}

// A file is read to its end, whatever its size said: a file system may give a size of 0 for what it holds, as
// the kernel's own files do.
TEST(KitClaims, AFileIsReadToItsEndWhateverItsSizeSaid) {
    std::string got;
    ASSERT_EQ(kitReadFile("/proc/self/status", got), 0);
    EXPECT_NE(got.find("Name:"), std::string::npos);
    EXPECT_NE(got.find("Pid:"), std::string::npos);
    EXPECT_EQ(got.back(), '\n');

    // Files about the size read in one piece, and past it: each read whole, byte for byte as written. Past the
    // head the picture's first bytes decide what is read (a PNG: all of it).
    Folder dir;
    const std::string head = fx::png(1, 1, 3, [](int, int) { return 0x102030u; });
    for (const size_t size : {size_t(0), size_t(1), size_t(4096), size_t(65535), size_t(65536), size_t(65537),
                              size_t(65536 + 4096)}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + size) & 0xFF);
        if (size > head.size()) bytes.replace(0, head.size(), head);
        const fs::path path = dir.path / ("f" + std::to_string(size));
        sparseFile(path, bytes, size);
        got = "stale";
        ASSERT_EQ(kitReadFile(path.c_str(), got), 0) << size;
        EXPECT_TRUE(got == bytes) << size << ": " << got.size() << " bytes read";
    }
}

// Many pictures of one folder: the folder is walked once, and its name looked up again for each picture, so
// that a folder put in its place (renamed away and another made, or a link left where others may rename
// entries) is never read as the one walked before.
TEST(KitClaims, KeptFolderWalkedAgainWhenItsNameLeadsElsewhere) {
    Folder dir;
    const fs::path team = dir.path / "team", img = team / "img";
    fs::create_directories(img);
    auto picture = [](uint32_t colour) { return fx::bmp(fx::dib(1, 1, 24, [colour](int, int) { return colour; })); };
    auto put = [](const fs::path& p, const std::string& bytes) { sparseFile(p, bytes, bytes.size()); };
    const std::string red = picture(0xFF0000), blue = picture(0x0000FF);
    put(img / "p.bmp", red);
    put(img / "q.bmp", red);
    std::string got;
    ASSERT_EQ(kitReadFile((img / "p.bmp").c_str(), got), 0);
    ASSERT_EQ(got, red);
    ASSERT_EQ(kitReadFile((img / "q.bmp").c_str(), got), 0);
    ASSERT_EQ(got, red);

    // Renamed away, and another folder of that name made with another picture: the new one is read.
    fs::rename(img, team / "old");
    fs::create_directory(img);
    put(img / "p.bmp", blue);
    ASSERT_EQ(kitReadFile((img / "p.bmp").c_str(), got), 0);
    EXPECT_EQ(got, blue);

    // A link in its place, in a folder others may rename entries in (not sticky): refused, as a walk refuses it.
    fs::remove_all(img);
    fs::permissions(team, fs::perms::all);
    fs::create_directory_symlink(team / "old", img);
    EXPECT_EQ(kitReadFile((img / "q.bmp").c_str(), got), 1);
    EXPECT_EQ(lastCode(), kitCannotOpen);

    // A pipe or a link at a picture's own name in a kept folder: never waited on, never followed unchecked.
    fs::remove(img);
    fs::create_directory(img);
    put(img / "p.bmp", red);
    ASSERT_EQ(kitReadFile((img / "p.bmp").c_str(), got), 0);
    ASSERT_EQ(::mkfifo((img / "pipe.bmp").c_str(), 0644), 0);
    EXPECT_EQ(kitReadFile((img / "pipe.bmp").c_str(), got), 1);
    EXPECT_EQ(lastCode(), kitCannotOpen);
    fs::permissions(img, fs::perms::all);
    fs::create_symlink(team / "old" / "q.bmp", img / "link.bmp");
    EXPECT_EQ(kitReadFile((img / "link.bmp").c_str(), got), 1);
    EXPECT_EQ(lastCode(), kitCannotOpen);

    // A sparse file claiming 4 GiB in the kept folder: refused by the size its descriptor gave, nothing read.
    ASSERT_EQ(kitReadFile((img / "p.bmp").c_str(), got), 0);
    sparseFile(img / "huge.bmp", bitmapClaiming(0xFFFFFFF0u), 54 + 0xFFFFFFF0ull);
    const claim_probe::Spent spent = claim_probe::spent([&] { EXPECT_EQ(kitReadFile((img / "huge.bmp").c_str(), got), 1); });
    EXPECT_EQ(lastCode(), kitTooLarge);
    EXPECT_LT(spent.read, 4096u);
}

// A TIFF whose directory comes first and whose colour map is stored after its strip: the picture reaches past
// its last strip, and a file read only to that strip's end loses the colours its pixels index.
TEST(KitClaims, TiffReadOnToTheEndOfItsDirectorysData) {
    Folder dir;
    constexpr uint32_t w = 300, h = 300, strip = 136, pixels = w * h, map = strip + pixels;
    std::string t(map + 3 * 256 * 2, '\0');
    auto put16 = [&](size_t at, uint32_t v) { t[at] = char(v), t[at + 1] = char(v >> 8); };
    t.replace(0, 4, "II*\0", 4);
    set32(t, 4, 8);
    const uint32_t entries[][3] = {{256, 4, w},        {257, 4, h},      {258, 3, 8},        {259, 3, 1},
                                   {262, 3, 3},        {273, 4, strip},  {277, 3, 1},        {278, 4, h},
                                   {279, 4, pixels},   {320, 3, map}};
    put16(8, 10);
    for (size_t i = 0; i < 10; ++i) {
        const size_t e = 10 + 12 * i;
        put16(e, entries[i][0]);
        put16(e + 2, entries[i][1]);
        set32(t, e + 4, entries[i][0] == 320 ? 3 * 256 : 1);
        if (entries[i][1] == 3 && entries[i][0] != 320) put16(e + 8, entries[i][2]);
        else set32(t, e + 8, entries[i][2]);
    }
    // Every pixel is index 1, which the map makes red.
    std::memset(t.data() + strip, 1, pixels);
    put16(map + 2, 0xFFFF);
    const fs::path path = dir.path / "mapped.tif";
    sparseFile(path, t, t.size());

    auto firstPixel = [](KitHandle image) {
        uint32_t rowSize = 0;
        EXPECT_EQ(kitGetRowSize(image, &rowSize), 0);
        std::vector<uint8_t> row(rowSize);
        EXPECT_EQ(kitGetRow(image, 0, row.data(), row.size()), 0);
        std::vector<uint8_t> palette;
        kitGetPalette(image, palette);
        return std::make_pair(row, palette);
    };
    KitHandle whole = 0, fromFile = 0;
    ASSERT_EQ(kitLoadMemory(t.data(), t.size(), &whole), 0);
    ASSERT_EQ(kitLoadFile(path.c_str(), &fromFile), 0) << lastCode();
    EXPECT_EQ(firstPixel(fromFile), firstPixel(whole));
    std::string read;
    ASSERT_EQ(kitReadFile(path.c_str(), read), 0);
    EXPECT_EQ(read.size(), t.size());
    EXPECT_TRUE(read == t);
    kitDelete(whole);
    kitDelete(fromFile);
}

// The kept folder moved away and a link left at its name leading to it, in a folder others may rename entries
// in: the link is refused as a walk refuses it, though it leads to the very folder kept.
TEST(KitClaims, KeptFolderNotReachedThroughALinkTheWalkRefuses) {
    Folder dir;
    const fs::path team = dir.path / "team", img = team / "img";
    fs::create_directories(img);
    const std::string red = fx::bmp(fx::dib(1, 1, 24, [](int, int) { return 0xFF0000u; }));
    sparseFile(img / "p.bmp", red, red.size());
    std::string got;
    ASSERT_EQ(kitReadFile((img / "p.bmp").c_str(), got), 0);
    fs::permissions(team, fs::perms::all);
    fs::rename(img, team / "moved");
    fs::create_directory_symlink(team / "moved", img);
    EXPECT_EQ(kitReadFile((img / "p.bmp").c_str(), got), 1);
    EXPECT_EQ(lastCode(), kitCannotOpen);

    // A link of the user's own in his private folder is followed, and the folder it leads to kept; once others
    // may write the folder holding the link, the link is refused as a walk refuses it.
    const fs::path home = dir.path / "home", pics = home / "pics";
    fs::create_directory(home);
    fs::permissions(home, fs::perms::owner_all);
    fs::create_directory_symlink(team / "moved", pics);
    ASSERT_EQ(kitReadFile((pics / "p.bmp").c_str(), got), 0);
    ASSERT_EQ(kitReadFile((pics / "p.bmp").c_str(), got), 0);
    fs::permissions(home, fs::perms::all);
    EXPECT_EQ(kitReadFile((pics / "p.bmp").c_str(), got), 1);
    EXPECT_EQ(lastCode(), kitCannotOpen);
}

// A kept folder reached through links, each followed by the rule for the folder holding it: the current folder
// holding the first name of a relative one, and a folder holding a link the first link leads through. Once others
// may write such a folder, the picture is refused as a walk refuses it.
TEST(KitClaims, KeptFolderRefusedWhereAFolderHoldingALinkOnTheWayIsMadeWritable) {
    Folder dir;
    const fs::path home = dir.path / "home", team = dir.path / "team", real = team / "real";
    fs::create_directories(home);
    fs::create_directories(real);
    fs::permissions(home, fs::perms::owner_all);
    fs::permissions(team, fs::perms::owner_all);
    const std::string red = fx::bmp(fx::dib(1, 1, 24, [](int, int) { return 0xFF0000u; }));
    sparseFile(real / "p.bmp", red, red.size());
    fs::create_directory_symlink(real, home / "pics");
    fs::create_directory_symlink(team / "linked", home / "through");
    fs::create_directory_symlink(real, team / "linked");
    const fs::path was = fs::current_path();
    fs::current_path(home);
    struct Case {
        const char* name;
        fs::path path;
        fs::path madeWritable;
    };
    const Case cases[] = {{"relative, in the current folder", "pics/p.bmp", home},
                          {"through a link the first leads to", home / "through" / "p.bmp", team}};
    for (const Case& c : cases) {
        std::string got;
        ASSERT_EQ(kitReadFile(c.path.c_str(), got), 0) << c.name;
        ASSERT_EQ(kitReadFile(c.path.c_str(), got), 0) << c.name;
        ASSERT_EQ(got, red);
        fs::permissions(c.madeWritable, fs::perms::all);
        got.clear();
        EXPECT_EQ(kitReadFile(c.path.c_str(), got), 1) << c.name;
        EXPECT_EQ(lastCode(), kitCannotOpen) << c.name;
        EXPECT_TRUE(got.empty()) << c.name;
        fs::permissions(c.madeWritable, fs::perms::owner_all);
    }
    fs::current_path(was);
}

// Another account, who may rename entries in the folder of a document's pictures (his folder, his team's, or the
// user's with an access list letting him write it), exchanges a picture with a pipe of his again and again, while
// a third process of his opens the pipe for writing without waiting (which the system lets through only while
// someone has it open for reading), and 8 threads read the picture in the kept folder: each read gives the
// picture whole or is refused, and the pipe is never opened.
TEST(KitClaims, APipeExchangedWithAPictureIsNeverOpened) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second account; run as root to check";
    constexpr uid_t kOther = 46102;
    constexpr gid_t kTeam = 46150;
    // Each way another account may change the folder's names: the folder is his, his team's to write, or the
    // user's with an access list letting him write it.
    struct Row {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool listLetsHimWrite;
    };
    const Row rows[] = {
        {"a folder he owns", kOther, kTeam, 0755, false},
        {"a folder of the user's his team may write", 0, kTeam, 0775, false},
        {"a folder of the user's an access list lets him write", 0, 0, 0755, true},
    };
    const std::string red = fx::bmp(fx::dib(2, 2, 24, [](int, int) { return 0xFF0000u; }));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Folder dir;
        const fs::path img = dir.path / "img";
        fs::create_directories(img);
        ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
        sparseFile(img / "p.bmp", red, red.size());
        sparseFile(img / "q.bmp", red, red.size());
        ASSERT_EQ(::mkfifo((img / "pipe").c_str(), 0666), 0);
        ASSERT_EQ(::chown((img / "pipe").c_str(), kOther, kTeam), 0);
        ASSERT_EQ(::chown(img.c_str(), row.owner, row.group), 0);
        ASSERT_EQ(::chmod(img.c_str(), row.mode), 0);
        if (row.listLetsHimWrite) {
            using namespace files::acl;
            const std::string list = stored({{kOwner, 7, kNoAccount}, {kNamedUser, 7, kOther},
                                             {kOwningGroup, 5, kNoAccount}, {kMask, 7, kNoAccount},
                                             {kEveryone, 5, kNoAccount}});
            ASSERT_EQ(::setxattr(img.c_str(), "system.posix_acl_access", list.data(), list.size(), 0), 0)
                << std::strerror(errno);
        }
        std::string got;
        ASSERT_EQ(kitReadFile((img / "q.bmp").c_str(), got), 0); // the folder kept

        struct Shared {
            std::atomic<long> writerOpens{0}, tries{0};
            std::atomic<bool> stop{false};
        };
        void* mem = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mem, MAP_FAILED);
        auto* shared = new (mem) Shared;
        files::NameExchanger other(img / "p.bmp", img / "pipe", kOther, kTeam);
        const pid_t writer = ::fork();
        if (writer == 0) {
            const gid_t groups[] = {kTeam};
            if (::setgroups(1, groups) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0) _exit(3);
            const std::string names[] = {(img / "p.bmp").string(), (img / "pipe").string()};
            for (size_t i = 0; !shared->stop.load(); ++i) {
                const int fd = ::open(names[i % 2].c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                struct stat st {};
                if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) shared->writerOpens.fetch_add(1);
                if (fd >= 0) ::close(fd);
                shared->tries.fetch_add(1);
            }
            _exit(0);
        }
        std::atomic<long> whole{0}, refused{0}, wrong{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 8; ++t)
            readers.emplace_back([&] {
                files::untilEnough(
                    [&] {
                        std::string bytes;
                        if (kitReadFile((img / "p.bmp").c_str(), bytes) != 0) ++refused;
                        else if (bytes == red) ++whole;
                        else ++wrong;
                    },
                    [&] { return other.made() < 0 || (whole + refused >= 4000 && other.made() >= 4000 && shared->tries >= 4000); },
                    200'000);
            });
        for (auto& r : readers) r.join();
        shared->stop = true;
        ::waitpid(writer, nullptr, 0);
        kitClearErrors();
        EXPECT_GT(other.exchanges(), 0) << "the other account's exchanges failed";
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_GT(whole.load(), 0);
        EXPECT_EQ(shared->writerOpens.load(), 0) << "the pipe was opened for reading " << shared->writerOpens << " times in "
                                                 << whole + refused << " reads";
        ::munmap(mem, sizeof(Shared));
    }
}

// Another account exchanges the kept folder of a team's pictures, in a folder others may write, with a folder of
// his or with a link of his to a private folder of the user's, while 8 threads read pictures by the folder's
// name: each read gives one of the pictures whole (his where he put his folder) or is refused, and none is ever
// read through the link.
TEST(KitClaims, AKeptFolderExchangedByAnotherAccountIsReadWholeOrRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second account; run as root to check";
    constexpr uid_t kOther = 46102;
    constexpr gid_t kTeam = 46150;
    auto picture = [](uint32_t colour) { return fx::bmp(fx::dib(2, 2, 24, [colour](int, int) { return colour; })); };
    const std::string red = picture(0xFF0000), blue = picture(0x0000FF), secret = picture(0x00FF00);
    for (const bool link : {false, true}) {
        Folder dir;
        const fs::path team = dir.path / "team", img = team / "img", his = team / "his", home = dir.path / "home";
        fs::create_directories(img);
        fs::create_directories(home);
        ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(team.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
        for (int i = 0; i < 4; ++i) {
            const std::string name = "p" + std::to_string(i) + ".bmp";
            sparseFile(img / name, red, red.size());
            sparseFile(home / name, secret, secret.size());
        }
        if (link) {
            fs::create_directory_symlink(home, his);
            ASSERT_EQ(::lchown(his.c_str(), kOther, kTeam), 0);
        } else {
            fs::create_directories(his);
            for (int i = 0; i < 4; ++i) sparseFile(his / ("p" + std::to_string(i) + ".bmp"), blue, blue.size());
            ASSERT_EQ(::chown(his.c_str(), kOther, kTeam), 0);
        }
        std::string got;
        ASSERT_EQ(kitReadFile((img / "p0.bmp").c_str(), got), 0); // the folder kept
        ASSERT_EQ(got, red);
        files::NameExchanger other(img, his, kOther, kTeam);
        std::atomic<long> reds{0}, blues{0}, refused{0}, wrong{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 8; ++t)
            readers.emplace_back([&, t] {
                const std::string name = (img / ("p" + std::to_string(t % 4) + ".bmp")).string();
                files::untilEnough(
                    [&] {
                        std::string bytes;
                        if (kitReadFile(name.c_str(), bytes) != 0) ++refused;
                        else if (bytes == red) ++reds;
                        else if (bytes == blue && !link) ++blues;
                        else ++wrong;
                    },
                    [&] { return other.made() < 0 || (reds + blues + refused >= 4000 && other.made() >= 4000); },
                    200'000);
            });
        for (auto& r : readers) r.join();
        kitClearErrors();
        EXPECT_GT(other.exchanges(), 0) << "the other account's exchanges failed";
        EXPECT_EQ(wrong.load(), 0) << (link ? "read through his link" : "a picture read torn");
        EXPECT_GT(reds + blues, 0);
    }
}
