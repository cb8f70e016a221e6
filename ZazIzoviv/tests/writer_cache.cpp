// The resource cache: size estimates, flags and compression by type, type-checked lookups, the cache file
// across a restart, damaged cache files, files at the cache's name that are not ours, the lock against a
// second process, and both purges.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "../Server/PDFSrvResourceCacheFile.h"
#include "PDFSrvResourceCache.h"
#include "talsp/errors.h"
#include "writer_fixture.h"

using writertest::raisedNumber;

namespace fs = std::filesystem;

namespace {
struct CacheDir {
    fs::path dir;
    CacheDir() {
        dir = writertest::testFolder() /
              ("cache-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~CacheDir() { fs::remove_all(dir); }
    PDFSrvCacheSettings settings(uint32_t memory = 26214400, uint32_t disk = 104857600) const {
        PDFSrvCacheSettings s;
        s.folder = dir.string();
        s.memorySize = memory;
        s.diskSize = disk;
        return s;
    }
    fs::path file() const { return dir / PDFSrvCacheSettings::kFileName; }
};

std::string bigText(size_t n, char seed) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(seed + (i % 7));
    return s;
}

}  // namespace

TEST(WriterCache, SizeEstimateAndFlagsByType) {
    struct Row { size_t p1, p2; uint32_t size; };
    for (Row r : {Row{10, 5, 52}, Row{10, 6, 52}, Row{0, 0, 36}, Row{1, 0, 38}}) {
        PDFSrvCacheResource res(1, kPdfFontWidths, std::string(r.p1, 'a'), std::string(r.p2, 'b'), 0);
        EXPECT_EQ(res.sizeEstimate(), r.size) << r.p1 << "+" << r.p2;
    }
    PDFSrvCacheBroker broker(PDFSrvCacheSettings{});  // memory only
    struct TypeRow { int16_t type; uint32_t flags; };
    const TypeRow rows[] = {{kPdfFontType1, 1}, {kPdfFontTrueType, 1}, {kPdfImage, 1}, {kPdfForm, 3},
                            {kPdfFontFile, 2},  {kPdfImageData, 2},    {kPdfColorSpace, 2}, {kPdfFontWidths, 0},
                            {kPdfFontDescriptor, 0}};
    uint32_t crc = 100;
    for (TypeRow r : rows) {
        PDFSrvCacheResource* res = broker.addResource(++crc, r.type, "p1", bigText(500, 'a'), 0, 8);
        EXPECT_EQ(res->flags, r.flags | 8) << r.type;
        // Long parts are stored compressed only where the flags ask for it.
        EXPECT_EQ(res->part2Compressed, (r.flags & 2) != 0) << r.type;
        EXPECT_EQ(res->size, res->sizeEstimate());
        res->release();
    }
    // Short parts stay as they are even when compression is asked for.
    PDFSrvCacheResource* small = broker.addResource(999, kPdfFontFile, "", std::string(23, 'x'), 0, 0);
    EXPECT_FALSE(small->part2Compressed);
    small->release();
}

TEST(WriterCache, FindChecksTheTypeAndCountsReferences) {
    PDFSrvCacheBroker broker(PDFSrvCacheSettings{});
    PDFSrvCacheResource* data = broker.addResource(7, kPdfImageData, "", "pixels", 0, 0);
    PDFSrvCacheResource* image = broker.addResource(8, kPdfImage, "/Width 1", "", 7, 0);
    EXPECT_EQ(broker.findResource(7, kPdfImage), data);  // 530 has every bit of 18
    EXPECT_EQ(data->referenceCount(), 2);
    EXPECT_EQ(raisedNumber([&] { broker.findResource(8, kPdfImageData); }), 0x7D41EADC);
    EXPECT_EQ(image->referenceCount(), 1) << "a refused lookup gives its reference back";
    EXPECT_EQ(broker.findResource(12345, 0), nullptr);
    // Adding an identity twice keeps the first resource.
    EXPECT_EQ(broker.addResource(7, kPdfImageData, "", "other", 0, 0), data);
    EXPECT_EQ(data->part2, "pixels");
    EXPECT_EQ(data->referenceCount(), 3);
}

TEST(WriterCache, FileSurvivesARestartAndIsReused) {
    CacheDir d;
    std::string program = bigText(20000, 'A');
    uint32_t disk = 0;
    {
        PDFSrvCacheBroker b(d.settings());
        ASSERT_TRUE(b.hasDiskTier());
        b.addResource(1, kPdfFontFile, "/Length1 20000", program, 0, 0)->release();
        b.addResource(2, kPdfFontTrueType, "/Type /Font", "", 3, 8)->release();
        b.addResource(3, kPdfFontWidths, "", std::string("\x02\0\0\0\x10\0\0\0\x20\0\0\0", 12), 0, 0)->release();
        disk = b.diskTotal();
        EXPECT_GT(disk, 0u);
    }
    PDFSrvCacheBroker b(d.settings());
    EXPECT_EQ(b.diskTotal(), disk);
    EXPECT_EQ(b.memoryCount(), 0u);
    PDFSrvCacheResource* file = b.findResource(1, kPdfFontFile);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->part2Compressed);
    EXPECT_EQ(file->part1, "/Length1 20000");
    PDFSrvCacheResource* font = b.findResource(2, kPdfFont);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->flags, 1u | 8u);
    EXPECT_EQ(font->nextCrc, 3u);
    PDFSrvCacheResource* widths = b.findResource(3, kPdfFontWidths);
    ASSERT_NE(widths, nullptr);
    EXPECT_EQ(widths->part2.size(), 12u);
    EXPECT_EQ(b.memoryTotal(), file->size + font->size + widths->size);
}

TEST(WriterCache, DamagedFilesAreRebuiltOrTheirBadRecordsMissed) {
    enum Damage { kTruncated, kWrongVersion, kWrongPartLength, kWrongSlotLength, kForeignIdentity, kGarbage };
    for (Damage damage : {kTruncated, kWrongVersion, kWrongPartLength, kWrongSlotLength, kForeignIdentity, kGarbage}) {
        CacheDir d;
        uint64_t secondOffset = 0;
        {
            PDFSrvCacheBroker b(d.settings());
            b.addResource(11, kPdfFontDescriptor, "/Type /FontDescriptor", "", 0, 0)->release();
            b.addResource(22, kPdfFontWidths, "", std::string(40, '\x01'), 0, 0)->release();
        }
        std::string bytes;
        {
            std::ifstream in(d.file(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        {
            std::string reason;
            auto f = PDFSrvCacheFile::open(d.file().string(), reason);
            ASSERT_TRUE(f) << reason;
            secondOffset = f->info(22)->offset;
        }
        switch (damage) {
            case kTruncated: bytes.resize(bytes.size() - 7); break;
            case kWrongVersion: bytes[8] = 14; break;
            case kWrongPartLength: bytes[secondOffset + 24 + 21] = '\x7f'; break;      // part1 length
            case kWrongSlotLength: bytes[secondOffset + 4] = '\x02'; bytes[secondOffset + 5] = '\x7f'; break;
            case kForeignIdentity: bytes[secondOffset + 24 + 5] ^= 0x55; break;        // crc field != key
            case kGarbage: bytes = std::string(300, '\xAB'); break;
        }
        std::ofstream(d.file(), std::ios::binary | std::ios::trunc) << bytes;

        {
            PDFSrvCacheBroker b(d.settings());
            ASSERT_TRUE(b.hasDiskTier()) << damage;
            PDFSrvCacheResource* first = b.findResource(11, 0);
            bool headIntact = damage != kWrongVersion && damage != kGarbage;
            EXPECT_EQ(first != nullptr, headIntact) << damage;
            if (first) {
                EXPECT_EQ(first->part1, "/Type /FontDescriptor");
                first->release();
            }
            EXPECT_EQ(b.findResource(22, 0), nullptr) << "damage " << damage << " must be a miss";
            // The cache goes on working on the same file: the resource is built again and kept.
            b.addResource(22, kPdfFontWidths, "", std::string(40, '\x02'), 0, 0)->release();
            PDFSrvCacheResource* again = b.findResource(22, 0);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->part2, std::string(40, '\x02'));
            again->release();
        }
        // And the repaired file reads back after another restart.
        PDFSrvCacheBroker restarted(d.settings());
        PDFSrvCacheResource* kept = restarted.findResource(22, 0);
        ASSERT_NE(kept, nullptr) << damage;
        EXPECT_EQ(kept->part2, std::string(40, '\x02'));
        kept->release();
    }
}

TEST(WriterCache, SecondProcessIsLockedOutOfTheFile) {
    CacheDir d;
    PDFSrvCacheBroker first(d.settings());
    ASSERT_TRUE(first.hasDiskTier());
    first.addResource(5, kPdfFontWidths, "", "abc", 0, 0)->release();
    PDFSrvCacheBroker second(d.settings());  // a second open file description: the lock refuses it
    EXPECT_FALSE(second.hasDiskTier());
    EXPECT_EQ(second.findResource(5, 0), nullptr);
    second.addResource(6, kPdfFontWidths, "", "def", 0, 0)->release();
    EXPECT_NE(second.findResource(6, 0), nullptr);
    EXPECT_EQ(first.findResource(6, 0), nullptr);

    // And a real second process: it works without the file and leaves it alone.
    uintmax_t before = fs::file_size(d.file());
    pid_t pid = fork();
    if (pid == 0) {
        PDFSrvCacheBroker other(d.settings());
        PDFSrvCacheResource* r = other.addResource(7, kPdfFontWidths, "", std::string(5000, 'z'), 0, 0);
        _exit(other.hasDiskTier() ? 1 : r ? 0 : 2);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(fs::file_size(d.file()), before);
}

TEST(WriterCache, MemoryPurgeGoesByClassAndSparesReferencedResources) {
    PDFSrvCacheSettings tiny;
    tiny.memorySize = 1;
    PDFSrvCacheBroker b(tiny);
    b.setPurgeRequester([](int) { return true; });  // the job is "posted"; the test runs the steps
    struct Add { uint32_t crc; int16_t type; };
    const Add adds[] = {{1, kPdfForm}, {2, kPdfFontType1}, {3, kPdfImage}, {4, kPdfFontWidths},
                        {5, kPdfFontDescriptor}, {6, kPdfColorSpace}, {7, kPdfImageData}, {8, kPdfFontFile}};
    for (Add a : adds) b.addResource(a.crc, a.type, "x", "y", 0, 0)->release();
    PDFSrvCacheResource* held = b.addResource(9, kPdfFontFile, "held", "", 0, 0);
    std::vector<uint32_t> order;
    int32_t v = 0;
    for (int guard = 0; v >= 0 && guard < 100; ++guard) {
        v = b.purgeMemory(v);
        for (Add a : adds)
            if (!b.isInMemory(a.crc) && std::find(order.begin(), order.end(), a.crc) == order.end())
                order.push_back(a.crc);
    }
    // Font files, image data, colour spaces, descriptors, widths, images, fonts, forms.
    EXPECT_EQ(order, (std::vector<uint32_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(b.memoryCount(), 1u);
    EXPECT_EQ(b.findResource(9, 0), held);
}

TEST(WriterCache, ChainHeadsAreRedatedOnceADay) {
    CacheDir d;
    uint32_t day = 20000;
    PDFSrvCacheBroker::setClockForTests([&] { return day; });
    {
        PDFSrvCacheBroker b(d.settings());
        b.addResource(1, kPdfFontType1, "/Type /Font", "", 0, 0)->release();
        b.addResource(2, kPdfFontWidths, "", "w", 0, 0)->release();
    }
    day = 20003;
    {
        PDFSrvCacheBroker b(d.settings());
        b.findResource(1, 0)->release();
        b.findResource(2, 0)->release();
    }
    std::string reason;
    auto f = PDFSrvCacheFile::open(d.file().string(), reason);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->info(1)->lastUse, 20003u);
    EXPECT_EQ(f->info(2)->lastUse, 20000u) << "only chain heads are re-dated";
    f.reset();
    PDFSrvCacheBroker::setClockForTests(nullptr);
}

TEST(WriterCache, DiskPurgeRemovesOldestChainsDownToNinetyPercent) {
    CacheDir d;
    uint32_t day = 100;
    PDFSrvCacheBroker::setClockForTests([&] { return day; });
    {
        // Four fonts, each a head with a widths resource behind it, one day apart; about 530 bytes each.
        PDFSrvCacheBroker b(d.settings());
        for (uint32_t i = 0; i < 4; ++i) {
            day = 100 + i;
            b.addResource(100 + i, kPdfFontWidths, "", bigText(400, 'a'), 0, 0)->release();
            b.addResource(i + 1, kPdfFontType1, bigText(60, 'f'), "", 100 + i, 0)->release();
        }
    }
    day = 110;
    PDFSrvCacheBroker b(d.settings(26214400, 2000));
    b.setPurgeRequester([](int) { return true; });
    ASSERT_GT(b.diskTotal(), 2000u);
    PDFSrvCacheResource* held = b.findResource(1, 0);  // the oldest is in use by a document
    ASSERT_NE(held, nullptr);
    for (int32_t v = 0; v >= 0;) v = b.purgeDisk(v);
    EXPECT_LE(b.diskTotal(), 1800u);
    EXPECT_GT(b.diskTotal(), 1000u) << "the purge stops once under 90 %";
    PDFSrvCacheBroker::setClockForTests(nullptr);
    auto found = [&](uint32_t crc) { return b.findResource(crc, 0) != nullptr; };
    EXPECT_TRUE(found(100)) << "a head in memory keeps its chain";
    EXPECT_FALSE(found(2));
    EXPECT_FALSE(found(101));
    EXPECT_TRUE(found(3));
    EXPECT_TRUE(found(4));
    EXPECT_TRUE(found(103));
}

TEST(WriterCache, LargeDataTheFileHoldsAreNotHeldInMemory) {
    CacheDir d;
    const size_t big = PDFSrvCacheBroker::kFilePartSize;
    // Incompressible bytes, so that the part keeps its size.
    std::string pixels(big, '\0');
    uint64_t x = 88172645463325252ull;
    for (char& c : pixels) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = char(x >> 56);
    }
    PDFSrvCacheBroker b(d.settings(1, 100000));
    b.setPurgeRequester([](int) { return true; });
    PDFSrvCacheResource* data = b.addResource(20, kPdfImageData, "", pixels, 0, 0);
    PDFSrvCacheResource* image = b.addResource(21, kPdfImage, "/Width 1 ", "", 20, 0);
    PDFSrvCacheResource* small = b.addResource(22, kPdfImageData, "", pixels.substr(0, big - 1), 0, 0);
    EXPECT_TRUE(data->part2InFile);
    EXPECT_TRUE(data->part2.empty());
    EXPECT_FALSE(small->part2InFile) << "a part below the size stays in memory";
    EXPECT_EQ(data->size, data->sizeEstimate() + big) << "the file's record keeps its size";
    EXPECT_EQ(b.memoryTotal(), image->size + small->size + 36) << "memory counts what it holds";
    std::string scratch;
    const std::string* back = b.part2(*data, scratch);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(*back == pixels);
    EXPECT_EQ(b.part2(*small, scratch), &small->part2);

    // The disk purge leaves the chain of a resource in use, whose data only the file has; image 21 is let
    // go from memory first, so its head no longer keeps the chain.
    image->release();
    small->release();
    for (int32_t v = 0; v >= 0;) v = b.purgeMemory(v);
    ASSERT_FALSE(b.isInMemory(21));
    for (int32_t v = 0; v >= 0;) v = b.purgeDisk(v);
    ASSERT_NE(b.part2(*data, scratch), nullptr);
    EXPECT_TRUE(scratch == pixels);
    // Not in use any more: the chain goes from the file, and the memory entry that relied on it with it.
    data->release();
    b.addResource(23, kPdfImageData, "", pixels, 0, 0)->release();  // over the disk size again
    for (int32_t v = 0; v >= 0;) v = b.purgeDisk(v);
    EXPECT_FALSE(b.isInMemory(20));
    EXPECT_EQ(b.findResource(20, 0), nullptr);

    // Without a cache file everything stays in memory.
    PDFSrvCacheBroker memoryOnly(PDFSrvCacheSettings{});
    PDFSrvCacheResource* kept = memoryOnly.addResource(20, kPdfImageData, "", pixels, 0, 0);
    EXPECT_FALSE(kept->part2InFile);
    EXPECT_EQ(kept->part2.size(), big);
    kept->release();
}

TEST(WriterCache, FontWidthsStayInMemoryWhateverTheirSize) {
    // The font lookup reads a font's widths straight from the cached resource: a metric file may give a
    // font 65,536 of them, more than the size from which the file alone keeps a part.
    CacheDir d;
    std::string widths(PDFSrvCacheBroker::kFilePartSize + 4, '\x01');
    PDFSrvCacheBroker b(d.settings(1, 100000));
    b.setPurgeRequester([](int) { return true; });
    PDFSrvCacheResource* w = b.addResource(30, kPdfFontWidths, "", widths, 0, 0);
    EXPECT_FALSE(w->part2InFile);
    EXPECT_TRUE(w->part2 == widths);
    w->release();
    // Read back from the file after memory let it go, too.
    for (int32_t v = 0; v >= 0;) v = b.purgeMemory(v);
    ASSERT_FALSE(b.isInMemory(30));
    PDFSrvCacheResource* again = b.findResource(30, kPdfFontWidths);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->part2InFile);
    EXPECT_TRUE(again->part2 == widths);
    again->release();
}

TEST(WriterCache, OnlyAPlainFileOfThisUserIsUsedAndABadHeadGetsANewFile) {
    // What another local user could leave at the cache file's name: none of it is read or written.
    CacheDir d;
    fs::path target = d.dir / "victim";
    std::ofstream(target, std::ios::binary) << "someone else's bytes";
    auto unchanged = [&] {
        std::ifstream in(target, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {}) == "someone else's bytes";
    };
    struct Case {
        const char* what;
        std::function<void()> place;
    } cases[] = {
        {"a symbolic link", [&] { fs::create_symlink(target, d.file()); }},
        {"a hard link", [&] { fs::create_hard_link(target, d.file()); }},
        {"a folder", [&] { fs::create_directory(d.file()); }},
    };
    for (const Case& c : cases) {
        c.place();
        PDFSrvCacheBroker b(d.settings());
        EXPECT_FALSE(b.hasDiskTier()) << c.what;
        b.addResource(5, kPdfFontWidths, "", "abc", 0, 0)->release();
        EXPECT_NE(b.findResource(5, 0), nullptr) << c.what << ": the cache works in memory";
        EXPECT_TRUE(unchanged()) << c.what;
        fs::remove_all(d.file());
    }

    // A file of another user (only the administrator can make one to try it with).
    if (geteuid() == 0) {
        std::ofstream(d.file(), std::ios::binary) << "planted";
        ASSERT_EQ(chown(d.file().c_str(), 65534, 65534), 0);
        PDFSrvCacheBroker b(d.settings());
        EXPECT_FALSE(b.hasDiskTier()) << "another user's file";
        fs::remove(d.file());
    } else {
        std::printf("not the administrator: another user's cache file is not tried\n");
    }

    // A file of ours with a head that is not a cache file's: a new file takes its name, and the bytes
    // behind the old name are not written through.
    std::ofstream(d.file(), std::ios::binary) << std::string(64, 'Q');
    struct stat before {};
    ASSERT_EQ(stat(d.file().c_str(), &before), 0);
    int old = open(d.file().c_str(), O_RDONLY);
    ASSERT_GE(old, 0);
    {
        PDFSrvCacheBroker b(d.settings());
        ASSERT_TRUE(b.hasDiskTier());
        b.addResource(6, kPdfFontWidths, "", "def", 0, 0)->release();
    }
    struct stat after {};
    ASSERT_EQ(stat(d.file().c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    char first[64];
    EXPECT_EQ(pread(old, first, sizeof first, 0), 64);
    EXPECT_EQ(std::string(first, 64), std::string(64, 'Q'));
    close(old);
    PDFSrvCacheBroker reopened(d.settings());
    EXPECT_NE(reopened.findResource(6, 0), nullptr);
}
