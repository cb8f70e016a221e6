// IO streams over disk files and RAM files: opening by name, the 32 KB transfers, files created whole
// beside the one they replace, buffered text reading and deletion.
#include "chartengine/hbwcore.h"

#include "files/size_limit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
struct Folder {
    fs::path path = fs::temp_directory_path() / ("hbwio." + std::to_string(::getpid()) + "." + std::to_string(rand()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
    std::string file(const std::string &name, const std::string &bytes) const {
        std::ofstream(path / name, std::ios::binary) << bytes;
        return (path / name).string();
    }
};
}  // namespace

TEST(IOStreams, RamNameOpensThatFileAtItsStartAndCloseKeepsIt) {
    RamFile *rf = AllocRamFile(0);
    ASSERT_EQ(RFwrite(rf, "hello", 5), 0);
    for (int16_t create : {0, 1}) {
        IOStream s;
        ASSERT_EQ(IOopen(&s, GetRamFileName(rf), 0, create), 0);
        EXPECT_EQ(s.isRam, 1);
        EXPECT_EQ(IOgetc(&s), 'h');
        EXPECT_EQ(IOseek(&s, 0, 2), 5);
        EXPECT_EQ(IOwrite(&s, "!", 1), 1);
        EXPECT_EQ(IOtell(&s), 6);
        IOclose(&s);
        ASSERT_EQ(GetRamFileSize(rf), 6u);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(GetRamFileBuffer(rf)), 6), "hello!");
        SetRamFileSize(rf, 5);
    }
    IOStream s;
    EXPECT_EQ(IOopen(&s, "**RAM**999999", 0, 1), 1);  // a RAM name never falls back to a disk file
    EXPECT_EQ(s.handle, -1);
    FreeRamFile(rf);
}

TEST(IOStreams, DiskTransfersCrossTheirPiecesAndStopShortAtTheEnd) {
    Folder dir;
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
    struct Case {
        size_t fileSize;
        int32_t asked, got;
    } cases[] = {{100000, 70000, 70000}, {40000, 70000, 40000}, {32768, 32768, 32768}, {10, 0, 0}};
    for (const auto &c : cases) {
        std::string path = dir.file("data", big.substr(0, c.fileSize));
        IOStream s;
        ASSERT_EQ(IOopen(&s, path.c_str(), 0, 0), 0);
        std::vector<char> buf(size_t(c.asked) + 1);
        EXPECT_EQ(IOread(&s, buf.data(), c.asked), c.got) << c.fileSize;
        EXPECT_EQ(std::string(buf.data(), size_t(c.got)), big.substr(0, size_t(c.got)));
        IOclose(&s);
    }
    // Writing goes the same way: 70,000 bytes land whole.
    std::string out = (dir.path / "out").string();
    IOStream w;
    ASSERT_EQ(IOopen(&w, out.c_str(), 0, 1), 0);
    EXPECT_EQ(IOwrite(&w, big.data(), 70000), 70000);
    EXPECT_EQ(IOtell(&w), 70000);
    EXPECT_EQ(IOseek(&w, 10, 0), 10);
    IOclose(&w);
    EXPECT_EQ(fs::file_size(out), 70000u);
}

std::string contents(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(IOStreams, CreatingReplacesTheFileWholeAtTheCloseAndKeepsTheMode) {
    Folder dir;
    std::string path = dir.file("kept", "old contents");
    ::chmod(path.c_str(), 0600);
    IOStream s;
    ASSERT_EQ(IOopen(&s, path.c_str(), 0, 1), 0);
    EXPECT_EQ(s.handle, HBW_IO_REPLACING);
    EXPECT_EQ(IOwrite(&s, "new", 3), 3);
    EXPECT_EQ(contents(path), "old contents");  // nothing is in place before the close
    char back[4];
    EXPECT_EQ(IOread(&s, back, 3), -1);         // and nothing is read back
    EXPECT_EQ(IOgetc(&s), -1);
    EXPECT_EQ(IOclose(&s), 0);
    EXPECT_EQ(s.handle, -1);
    EXPECT_EQ(contents(path), "new");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Discarded, a stream keeps nothing: the file saved before stays, a new name is never made.
    ASSERT_EQ(IOopen(&s, path.c_str(), 0, 1), 0);
    EXPECT_EQ(IOwrite(&s, "discarded", 9), 9);
    EXPECT_EQ(IOdiscard(&s), 0);
    EXPECT_EQ(contents(path), "new");
    ASSERT_EQ(IOopen(&s, (dir.path / "never").c_str(), 0, 1), 0);
    EXPECT_EQ(IOwrite(&s, "x", 1), 1);
    EXPECT_EQ(IOdiscard(&s), 0);
    EXPECT_FALSE(fs::exists(dir.path / "never"));

    // A read-only stream cannot write, and a missing file does not open for reading.
    ASSERT_EQ(IOopen(&s, path.c_str(), 0, 0), 0);
    EXPECT_EQ(IOwrite(&s, "x", 1), -1);
    IOclose(&s);
    EXPECT_EQ(IOopen(&s, (dir.path / "none").c_str(), 0, 0), 1);
    EXPECT_EQ(s.handle, -1);
    // A file is created only in a folder that is there, and never over a folder.
    EXPECT_EQ(IOopen(&s, (dir.path / "no" / "such").c_str(), 0, 1), 1);
    EXPECT_EQ(s.handle, -1);
    EXPECT_FALSE(fs::exists(dir.path / "no"));
    EXPECT_EQ(IOopen(&s, dir.path.c_str(), 0, 1), 1);
}

// Writers that leave a placeholder and fill it in once what follows is known, or that seek past the
// end: the file holds what a disk file written in place would.
TEST(IOStreams, ACreatedFileTakesWritesOverPlaceholdersAndGapsOfZeros) {
    Folder dir;
    fs::path path = dir.path / "placed";
    IOStream s;
    ASSERT_EQ(IOopen(&s, path.c_str(), 0, 1), 0);
    EXPECT_EQ(IOwrite(&s, "????body", 8), 8);
    EXPECT_EQ(IOseek(&s, 0, 0), 0);
    EXPECT_EQ(IOwrite(&s, "HEAD", 4), 4);
    EXPECT_EQ(IOtell(&s), 4);
    EXPECT_EQ(IOseek(&s, 2, 1), 6);
    EXPECT_EQ(IOwrite(&s, "DYxx", 4), 4);  // two bytes over the end's last two, two past it
    EXPECT_EQ(IOseek(&s, 2, 2), 12);
    EXPECT_EQ(IOwrite(&s, "Z", 1), 1);
    EXPECT_EQ(IOseek(&s, 0, 2), 13);
    EXPECT_EQ(IOseek(&s, -14, 1), -1);
    EXPECT_EQ(IOseek(&s, 0, 3), -1);
    EXPECT_EQ(IOclose(&s), 0);
    EXPECT_EQ(contents(path), std::string("HEADboDYxx\0\0Z", 13));
}

// The disk fills in the middle of a save: the write fails, so does every later one, and the close says
// the file was not written; the file saved before is whole and nothing is left beside it.
TEST(IOStreams, ASaveThatRunsOutOfRoomLeavesTheEarlierFile) {
    Folder dir;
    std::string path = dir.file("kept", std::string(3000, 'k'));
    IOStream s;
    {
        files::FileSizeLimit full(1024);
        ASSERT_EQ(IOopen(&s, path.c_str(), 0, 1), 0);
        EXPECT_EQ(IOwrite(&s, std::string(1000, 'n').data(), 1000), 1000);
        EXPECT_EQ(IOwrite(&s, std::string(1000, 'n').data(), 1000), -1);
        EXPECT_EQ(IOwrite(&s, "n", 1), -1);
        EXPECT_EQ(IOclose(&s), HBW_NOTWRITTEN);
    }
    EXPECT_EQ(contents(path), std::string(3000, 'k'));
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

// A name that is no regular file (a device, a pipe, a folder) is neither saved to nor loaded from;
// a descriptor a host hands over is written as it is.
TEST(IOStreams, NamesOfNoRegularFileAreRefusedHandedStreamsAreWrittenAsTheyAre) {
    Folder dir;
    const std::string pipe = (dir.path / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    IOStream s;
    // Neither saved to nor read from: a load does not wait on a pipe no one writes into.
    for (int16_t create : {1, 0}) {
        for (const std::string &name : {std::string("/dev/null"), pipe, dir.path.string()}) {
            EXPECT_EQ(IOopen(&s, name.c_str(), 0, create), 1) << name << " create " << create;
            EXPECT_EQ(s.handle, -1) << name;
        }
    }
    struct stat st;
    ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    int fd = ::memfd_create("hbwio", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(IOconnect(&s, ::dup(fd)), 0);
    EXPECT_EQ(IOwrite(&s, "held", 4), 4);
    EXPECT_EQ(IOseek(&s, 0, 0), 0);
    char back[5] = {};
    EXPECT_EQ(IOread(&s, back, 4), 4);
    EXPECT_STREQ(back, "held");
    EXPECT_EQ(IOclose(&s), 0);
    ::close(fd);

    // A record made by hand with the handle of a created file, never opened, writes nowhere.
    IOStream made{};
    made.handle = HBW_IO_REPLACING;
    std::memset(made.reserved, 0x5A, sizeof made.reserved);
    EXPECT_EQ(IOwrite(&made, "x", 1), -1);
    EXPECT_EQ(IOseek(&made, 0, 0), -1);
    EXPECT_EQ(IOclose(&made), 0);
}

TEST(IOStreams, TextReadingStopsAtCarriageReturnsAndBlockEnds) {
    Folder dir;
    IOStream s;
    char line[16];
    ASSERT_EQ(IOopen(&s, dir.file("lines", "ab\r\ncd").c_str(), 0, 0), 0);
    ASSERT_NE(IOgets(&s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "ab\r");
    ASSERT_NE(IOgets(&s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "cd");  // the LF was dropped
    EXPECT_EQ(IOgets(&s, line, sizeof line), nullptr);
    IOclose(&s);

    ASSERT_EQ(IOopen(&s, dir.file("empty", "").c_str(), 0, 0), 0);
    EXPECT_EQ(IOgets(&s, line, sizeof line), nullptr);
    EXPECT_EQ(IOgets(&s, line, 1), nullptr);
    EXPECT_EQ(line[0], 0);
    IOclose(&s);

    // The limit counts dropped LFs too; a NUL ends its block.
    ASSERT_EQ(IOopen(&s, dir.file("lf", std::string("\n\n\nxyz", 6)).c_str(), 0, 0), 0);
    ASSERT_NE(IOgets(&s, line, 5), nullptr);
    EXPECT_STREQ(line, "x");
    IOclose(&s);
    ASSERT_EQ(IOopen(&s, dir.file("nul", std::string("a\0b", 3)).c_str(), 0, 0), 0);
    EXPECT_EQ(IOgetc(&s), 'a');
    EXPECT_EQ(IOgetc(&s), -1);
    IOclose(&s);
}

TEST(IOStreams, DeleteAnswers27ForWhatIsNotThere) {
    Folder dir;
    std::string path = dir.file("gone", "x");
    EXPECT_EQ(IOdelete(path.c_str()), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(IOdelete(path.c_str()), 27);
    EXPECT_EQ(IOdelete(""), 27);
}
