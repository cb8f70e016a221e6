// What the builder reads of a picture's file and of its cache file when their sizes lie: a sparse picture
// file as large as its header claims, and a cache record claiming more than is written, answered at once by
// their headers (judged by the bytes read and the largest block asked for). And a document's many pictures
// of one folder, each opened with at most two openat calls (counted by strace, which load does not change).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../Server/PDFSrvResourceCacheFile.h"
#include "PDFErrors.h"
#include "PDFImage.h"
#include "PDFSrvResourceCache.h"
#include "claim_probe.h"
#include "imaging_fixtures.h"
#include "pipeline_support.h"
#include "writer_fixture.h"

using namespace pipeline_test;
namespace fs = std::filesystem;
namespace fx = imaging_fixtures;

namespace {
constexpr uint64_t kMiB = uint64_t(1) << 20, kGiB = uint64_t(1) << 30;

void put32At(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}

// Writes head at the start of a file of size bytes, the rest a hole.
void sparseFile(const fs::path& path, const std::string& head, uint64_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, head.data(), head.size()), ssize_t(head.size()));
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
    ::close(fd);
}

class PictureClaims : public StartedBuilder {};
}  // namespace

// A picture placed by its file's name: the bitmaps' claims of the builder's pictures refused with the picture
// error, read no further than the head of the file.
TEST_F(PictureClaims, SparsePictureFilesRefusedByTheirHeaders) {
    struct Case {
        const char* what;
        uint32_t claimed;  // biSizeImage of a 1x1 bitmap
        uint64_t size;
    } cases[] = {
        {"a 1x1 BMP claiming 0xFFFFFFF0 bytes, 4 GiB", 0xFFFFFFF0u, 54 + 0xFFFFFFF0ull},
        {"a 1x1 BMP claiming 0x40000000 bytes, 1 GiB", 0x40000000u, 54 + 0x40000000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bmp = fx::bmp(fx::dib(1, 1, 24, [](int, int) { return 0x102030u; }));
        put32At(bmp, 14 + 20, c.claimed);
        const fs::path path = fs::path(env.root.path) / "claim.bmp";
        sparseFile(path, bmp, c.size);
        auto factory = std::make_unique<PDFFactory>();
        PDFDocument* doc = factory->createDocument();
        std::string why;
        int64_t thrown = -1;
        const claim_probe::Spent spent = claim_probe::spent([&] {
            thrown = thrownNumber(
                [&] {
                    PDFImage* image = factory->requestImage();
                    doc->getPage()->addElement(image);
                    image->insert(0, 0, path.c_str(), 10, 10);
                },
                &why);
        });
        EXPECT_EQ(thrown, int64_t(pdfmsg::pictureRefused)) << why;
        EXPECT_NE(why.find("(the most an image's file may be)"), std::string::npos) << why;
        EXPECT_LE(spent.read, 256 * 1024u);
        if (spent.blocksSeen) {
            EXPECT_LE(spent.largestBlock, 4 * kMiB);
        }
    }
}

// A record of the cache file claiming more than the cache writes, or bytes the file never held (a hole):
// a miss, answered without reading or making room for the claim; the cache goes on with the file.
TEST(CacheFileClaims, RecordsClaimingMoreThanIsWrittenAreMisses) {
    struct Case {
        const char* what;
        uint32_t slot;  // the slot length the record claims; the file made as large
    } cases[] = {
        {"a record claiming 0xFFFFFFF0 bytes, 4 GiB", 0xFFFFFFF0u},
        {"a record claiming 1 GiB, a hole", uint32_t(kGiB)},
        {"a record claiming 64 MiB, a hole", uint32_t(64 * kMiB)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = writertest::testFolder() / "cache-claims";
        fs::remove_all(dir);
        fs::create_directories(dir);
        PDFSrvCacheSettings settings;
        settings.folder = dir.string();
        settings.diskSize = uint32_t(4 * kGiB - 1);
        const fs::path file = dir / PDFSrvCacheSettings::kFileName;
        {
            PDFSrvCacheBroker b(settings);
            b.addResource(11, kPdfFontDescriptor, "/Type /FontDescriptor", "", 0, 0)->release();
            b.addResource(22, kPdfFontWidths, "", std::string(40, '\x01'), 0, 0)->release();
        }
        uint64_t at = 0;
        {
            std::string reason;
            auto f = PDFSrvCacheFile::open(file.string(), reason);
            ASSERT_TRUE(f) << reason;
            at = f->info(22)->offset;
        }
        std::string bytes;
        {
            std::ifstream in(file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        bytes.resize(at + 24 + 29);
        put32At(bytes, at + 4, c.slot);                     // slot length
        put32At(bytes, at + 12, c.slot - 24);               // payload length
        put32At(bytes, at + 24 + 21, c.slot - 24 - 29 - 4); // part1 length: all of it but part2's length
        sparseFile(file, bytes, at + c.slot);
        {
            PDFSrvCacheBroker b(settings);
            ASSERT_TRUE(b.hasDiskTier());
            PDFSrvCacheResource* found = nullptr;
            const claim_probe::Spent spent = claim_probe::spent([&] { found = b.findResource(22, 0); });
            EXPECT_EQ(found, nullptr);
            EXPECT_LE(spent.read, kMiB);
            if (spent.blocksSeen) {
                EXPECT_LE(spent.largestBlock, 4 * kMiB);
            }
            PDFSrvCacheResource* first = b.findResource(11, 0);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->part1, "/Type /FontDescriptor");
            first->release();
        }
        fs::remove_all(dir);
    }
}

namespace {
// What the test below runs under strace, in a child of its own: places the pictures of the folder
// PICTURE_FOLDER into one document, between two marks the trace shows.
void placePicturesOfOneFolder(const char* folder) {
    const int count = std::atoi(std::getenv("PICTURE_COUNT"));
    auto factory = std::make_unique<PDFFactory>();
    PDFDocument* doc = factory->createDocument();
    ::access("/picture-placing-begins", F_OK);
    for (int i = 0; i < count; ++i) {
        PDFImage* image = factory->requestImage();
        doc->getPage()->addElement(image);
        image->insert(0, 0, (std::string(folder) + "/p" + std::to_string(i) + ".jpg").c_str(), 10, 10);
    }
    ::access("/picture-placing-ends", F_OK);
    doc->commitPage();
}
}  // namespace

// Pictures placed by name from one folder: the folder is walked once, each picture then opened by two openat
// in it (its name looked at by one, opened through what looked at it by the other, so that nothing put at the
// name between the two is opened), all the document's other openings during the placing counted too: the one
// walk of the folder is a few more, a walk for each picture a few more each.
TEST_F(PictureClaims, PicturesOfOneFolderOpenedWithAtMostTwoOpenatEach) {
    if (const char* folder = std::getenv("PICTURE_FOLDER")) return placePicturesOfOneFolder(folder);
    if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    const int count = 40;
    const fs::path folder = fs::path(env.root.path) / "many" / "img";
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i)
        std::ofstream(folder / ("p" + std::to_string(i) + ".jpg"), std::ios::binary)
            << fx::jpeg(64, 48, [i](int x, int y) { return uint32_t(x * 4 + i) << 16 | uint32_t(y * 5) << 8 | 0x40; });
    const fs::path trace = fs::path(env.root.path) / "trace";
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // Relative to the folder the document runs in, as a report names its pictures. (The leak check of a
    // sanitized build cannot run under a tracer.)
    const std::string command = "cd '" + env.root.path + "' && ASAN_OPTIONS=detect_leaks=0 PICTURE_FOLDER=many/img PICTURE_COUNT=" +
                                std::to_string(count) + " strace -f -qq -e trace=openat,access -o '" + trace.string() +
                                "' '" + self +
                                "' --gtest_filter=PictureClaims.PicturesOfOneFolderOpenedWithAtMostTwoOpenatEach"
                                " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(trace);
    std::string line;
    bool between = false, ended = false;
    int openats = 0;
    while (std::getline(in, line)) {
        if (line.find("/picture-placing-begins") != std::string::npos) between = true;
        else if (line.find("/picture-placing-ends") != std::string::npos) between = false, ended = true;
        else if (between && line.find("openat(") != std::string::npos) ++openats;
    }
    ASSERT_TRUE(ended) << "the trace holds no marks";
    EXPECT_LE(openats, 2 * count + 12) << openats << " openat for " << count << " pictures";
}
