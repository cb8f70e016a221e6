// Start-up counting, error reports, settings, debug log, memory blocks, lists, tables, RAM files
// and the string and path helpers.
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwgraph.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Holds one call of the error callback. The file name is copied into a string, so a report stays
// readable after the caller's pointer is gone.
struct Reported {
    void *record;
    int16_t cls, id;
    int32_t extra;
    std::string file;
    int32_t line;
};
// Shared by the whole test process and not emptied by the tests. The size checks below count from
// an empty list, so another test that installs onError before them would shift their numbers.
std::vector<Reported> g_reports;
// A null file name is stored as an empty string, because building a std::string from a null
// pointer is undefined.
int32_t onError(void *rec, int16_t c, int16_t i, int32_t x, const char *f, int32_t l) {
    g_reports.push_back({rec, c, i, x, f ? f : "", l});
    return 0;
}

// Gives a test its own working folder for as long as the object lives. The process id keeps test
// programs running side by side apart, since rand() without a seed repeats the same sequence in
// every process.
struct TempDir {
    fs::path path;
    fs::path old;
    TempDir() {
        path = fs::temp_directory_path() / ("hbwtest." + std::to_string(::getpid()) + "." + std::to_string(rand()));
        fs::create_directories(path);
        // Has to be read before the move below, or the destructor would return to the folder it is
        // about to remove.
        old = fs::current_path();
        fs::current_path(path);
    }
    // Leaves the folder before removing it, so later tests do not run in a working folder that no
    // longer exists. A folder the test has already removed is no error for remove_all.
    ~TempDir() {
        fs::current_path(old);
        fs::remove_all(path);
    }
};
}  // namespace

TEST(StartUp, CountedStartsAndStopsReleaseOnlyAtTheLastStop) {
    EXPECT_EQ(FiniHBWLIB(), 0);  // a stop without a start does nothing
    EXPECT_EQ(GetHBWStartCount(), 0);
    EXPECT_EQ(GetRotationSinTable(), nullptr);
    // Two starts bring the count to 2. The first stop leaves 1 and the sine table stays; the
    // second reaches 0 and the table pointer becomes null.
    ASSERT_EQ(InitHBWLIB(), 0);
    ASSERT_EQ(InitHBWLIB(), 0);
    ASSERT_NE(GetRotationSinTable(), nullptr);
    // The table is indexed in whole degrees. The entry for 30 gets a tolerance because pi/6 has no
    // exact double.
    EXPECT_DOUBLE_EQ(GetRotationSinTable()[90], 1.0);
    EXPECT_NEAR(GetRotationSinTable()[30], 0.5, 1e-15);
    FiniHBWLIB();
    EXPECT_EQ(GetHBWStartCount(), 1);
    EXPECT_NE(GetRotationSinTable(), nullptr);
    FiniHBWLIB();
    EXPECT_EQ(GetHBWStartCount(), 0);
    EXPECT_EQ(GetRotationSinTable(), nullptr);
    // A stop too many leaves the count at 0 instead of -1, so the start that follows counts from 0
    // again.
    FiniHBWLIB();
    EXPECT_EQ(GetHBWStartCount(), 0);
    // A later start runs the start steps again.
    ASSERT_EQ(InitHBWLIB(), 0);
    EXPECT_NE(GetRotationSinTable(), nullptr);
    FiniHBWLIB();
}

TEST(Errors, CallbackReceivesClassIdExtraFileAndLineAndRecordKeepsThem) {
    SetErrorCallBack(onError);
    Graph *g = AllocGraphPtr();
    ASSERT_NE(g, nullptr);
    xReportError(g, 2309, 1, 42, "Com_graf.c", 321);
    // Fatal on a mismatch, because the lines below index the first report.
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].record, g);
    EXPECT_EQ(g_reports[0].cls, 2309);
    EXPECT_EQ(g_reports[0].id, 1);
    EXPECT_EQ(g_reports[0].extra, 42);
    EXPECT_EQ(g_reports[0].file, "Com_graf.c");
    EXPECT_EQ(g_reports[0].line, 321);
    int16_t c = 0, i = 0;
    GetGraphErrorInfo(g, &c, &i);
    EXPECT_EQ(c, 2309);
    EXPECT_EQ(i, 1);
    // A null record still reaches the host; without a procedure the record only keeps the error.
    xReportError(nullptr, 1799, 2, 0, "x.c", 1);
    EXPECT_EQ(g_reports.size(), 2u);
    SetErrorCallBack(nullptr);
    // With the callback removed the list stays at two reports, while the record's last error
    // changes from 2309 to 1537.
    xReportError(g, 1537, 2, 0, "y.c", 2);
    EXPECT_EQ(g_reports.size(), 2u);
    GetGraphErrorInfo(g, &c, &i);
    EXPECT_EQ(c, 1537);
    // An engine operation that reports: a text-chart box index out of range.
    SetErrorCallBack(onError);
    // The box index is out of range in a new Graph. The newest report before this call has class
    // 1799, so a report that never came would show in the next check.
    EXPECT_EQ(DeleteTCBox(g, 3), 2309);
    EXPECT_EQ(g_reports.back().cls, 2309);
    // Searches for part of the name instead of comparing it whole, so a folder in front of it or
    // the file's ending does not matter.
    EXPECT_NE(g_reports.back().file.find("Tc_tables"), std::string::npos);
    EXPECT_GT(g_reports.back().line, 0);
    // Removed before the test ends, so errors raised by later tests do not land in the list.
    SetErrorCallBack(nullptr);
    FreeGraphPtr(g);
}

TEST(Errors, ErrorNamesCoverTheTable) {
    EXPECT_STREQ(GetHBWErrText(0), "HBWERR_SUCCESS");
    EXPECT_STREQ(GetHBWErrText(200), "HBWERR_AddDataPtFailed");
    EXPECT_STREQ(GetHBWErrText(219), "HBWERR_DetNodeSearchFailed");
    EXPECT_STREQ(GetHBWErrText(225), "HBWERR_OutOfMemory");
    EXPECT_STREQ(GetHBWErrText(238), "HBWERR_WriteLookFailed");
    // Seven is the length of the prefix. The codes just outside the range, 199 and 239, are
    // checked below to give the unknown name.
    for (int c = 200; c <= 238; ++c) EXPECT_EQ(std::strncmp(GetHBWErrText(int16_t(c)), "HBWERR_", 7), 0) << c;
    EXPECT_STREQ(GetHBWErrText(199), "HBWERR_UNKNOWN");
    EXPECT_STREQ(GetHBWErrText(239), "HBWERR_UNKNOWN");
}

TEST(Settings, DefaultsAndDefaultFontName) {
    // The defaults are read before this test sets anything, so they hold only if no earlier test
    // in the process changed them.
    EXPECT_EQ(GloGetMinAutofitSize(), 160);
    EXPECT_EQ(GloGetMaxAutofitSize(), 2500);
    EXPECT_EQ(GloGetEscCheckFlag(), 1);
    // A negative size comes back as given, neither refused nor raised to a minimum.
    EXPECT_EQ(GloSetMinAutofitSize(-5), -5);
    struct Case {
        std::string in, out;
    } cases[] = {{"Arial", "Arial.ttf"}, {"Arial.ttf", "Arial.ttf"}, {"ARIAL.TTF", "ARIAL.TTF.ttf"}, {"", ".ttf"}};
    for (const auto &c : cases) {
        GloSetDefaultFontName(c.in.c_str());
        EXPECT_EQ(GloGetDefaultFontName(), c.out);
    }
    // A name of any length is cut to 255 characters before the ending is added.
    std::string longName(1000, 'x');
    GloSetDefaultFontName(longName.c_str());
    // 255 characters kept plus the four of ".ttf" make 259.
    EXPECT_EQ(std::strlen(GloGetDefaultFontName()), 259u);
}

TEST(DebugOutput, LogSwitchWritesNumberedLogWithCarriageReturns) {
    // Log files are created in the working folder, so the folder has to change before the library
    // starts.
    TempDir dir;
    // Occupies number 000, so the log must take 001. The switch further down then moves on to 002.
    std::ofstream(dir.path / "hbwlib.000") << "taken";
    // Must be set before InitHBWLIB, which turns the log flag on from it.
    setenv("WANTLOG", "1", 1);  // read as the entry "WANTLOG=1"
    ASSERT_EQ(InitHBWLIB(), 0);
    EXPECT_EQ(GetLogFileFlag(), 1);
    // The three characters count as four, because the newline is written as carriage return and
    // line feed.
    EXPECT_EQ(hbw_dprintf("a\nb"), 4);
    std::string big(2000, 'z');
    EXPECT_EQ(hbw_dprintf("%s", big.c_str()), 2000);  // longer than any fixed buffer
    // Opened in binary to keep the carriage returns as they are. The library still has the log
    // open here, so the text must already have reached the file: 4 + 2000 = 2004 bytes.
    std::ifstream in(dir.path / "hbwlib.001", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.substr(0, 4), "a\r\nb");
    EXPECT_EQ(content.size(), 2004u);
    EXPECT_EQ(SwitchLogFile(), 0);
    EXPECT_TRUE(fs::exists(dir.path / "hbwlib.002"));
    FiniHBWLIB();
    // Removed again so that later starts in this process do not turn the log on.
    unsetenv("WANTLOG");
}

TEST(DebugOutput, LogThatCannotBeCreatedFailsWithoutEndingTheProcess) {
    TempDir dir;
    SetLogFileFlag(1);
    SwitchLogFile();  // a log an earlier test of this process left open moves to this folder
    EXPECT_GT(hbw_dprintf("x"), 0);
    // The working folder goes away: no further log can be made, whatever the process's rights.
    fs::remove_all(dir.path);
    EXPECT_EQ(SwitchLogFile(), -1);  // reported, and the process goes on
    // The flag is still on but no log can be created, so the call fails instead of reporting a
    // length.
    EXPECT_EQ(hbw_dprintf("x"), -1);
    EXPECT_EQ(SwitchLogFile(), 0);  // nothing open: nothing to switch
    SetLogFileFlag(0);
    // With the log off the call still returns the length of the text, here 1, though nothing is
    // written.
    EXPECT_EQ(hbw_dprintf("x"), 1);  // both switches off
}

TEST(DebugOutput, RingOfSixteenTextBuffers) {
    // The upper and lower 16 bits are printed as four hex digits each: 18 is 0012 and 43981 is
    // abcd.
    const char *first = ptoa((18u << 16) | 43981u);
    EXPECT_STREQ(first, "0012:abcd");
    for (int i = 0; i < 15; ++i) ptoa(uint32_t(i));
    EXPECT_STREQ(first, "0012:abcd");  // still valid after 15 more
    ptoa(7);
    EXPECT_STREQ(first, "0000:0007");  // the seventeenth reuses it
    // Written out in full, 1e300 would need 301 digits, so the text has to switch to a shorter
    // form to stay below 32 characters.
    EXPECT_LT(std::strlen(ftoa(1e300)), 32u);
    // Numbers come out as labels show them.
    char label[HBW_LABELSIZE];
    for (double v : {0.0, 2.5, -1234567.0, 1e-7}) {
        StdFormat(v, 0, label);
        EXPECT_STREQ(ftoa(v), label) << v;
    }
    EXPECT_STREQ(ftoa(2.5), "2.5");
    EXPECT_STREQ(_GetFileLineString("a.c", 12), "File 'a.c'; Line 12");
}

TEST(Memory, SizesRoundingAndClearing) {
    // A pointer block is the request plus 4, rounded up to a multiple of 8, and a handle block is
    // 4 less than that. For 13 bytes, 13 + 4 = 17 rounds up to 24, which leaves a handle of 20.
    struct Case {
        MEMSIZE ask, handle, ptr;
    } cases[] = {{0, 4, 8}, {1, 4, 8}, {4, 4, 8}, {5, 12, 16}, {10, 12, 16}, {12, 12, 16}, {13, 20, 24}};
    for (const auto &c : cases) {
        MEMHDL h = _AllocHandle(c.ask, __FILE__, __LINE__);
        void *p = _AllocPtr(c.ask, __FILE__, __LINE__);
        EXPECT_EQ(SizeOfHandle(h), c.handle) << c.ask;
        EXPECT_EQ(SizeOfPtr(p), c.ptr) << c.ask;
        _FreeHandle(h, __FILE__, __LINE__);
        _FreePtr(p, __FILE__, __LINE__);
    }
    MEMHDL h = _AllocHandle(10, __FILE__, __LINE__);
    std::memset(h, 0xAB, 16);
    ASSERT_NE(ReAllocHandleClear(&h, 40), nullptr);
    auto *b = static_cast<uint8_t *>(h);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b[i], 0xAB);
    for (int i = 16; i < 48; ++i) EXPECT_EQ(b[i], 0) << i;
    // Past the size asked for, a block is zero up to its rounded size, with or without clearing: files
    // are written from whole blocks, and no earlier heap contents may reach them.
    for (MEMSIZE ask : {MEMSIZE(1), MEMSIZE(13), MEMSIZE(14), MEMSIZE(100)}) {
        auto *u = static_cast<uint8_t *>(_AllocHandle(ask, __FILE__, __LINE__));
        for (MEMSIZE i = ask; i < SizeOfHandle(u); ++i) EXPECT_EQ(u[i], 0) << ask << " byte " << i;
        // Fills the whole block, tail included, so that bytes the reallocations fail to clear show
        // up. With 13 bytes asked for, bytes 13 to 19 hold 0xCD from here on.
        std::memset(u, 0xCD, SizeOfHandle(u));
        MEMHDL grown = u;
        ASSERT_NE(ReAllocHandle(&grown, ask + 50), nullptr);
        // Fetched again because a reallocation may move the block.
        u = static_cast<uint8_t *>(grown);
        for (MEMSIZE i = ask + 50; i < SizeOfHandle(u); ++i) EXPECT_EQ(u[i], 0) << ask << " grown, byte " << i;
        // Back at the first size, the bytes past the request held 0xCD before growing, so they
        // read as zero only if the tail is cleared when shrinking too.
        ASSERT_NE(ReAllocHandle(&grown, ask), nullptr);
        u = static_cast<uint8_t *>(grown);
        for (MEMSIZE i = ask; i < SizeOfHandle(u); ++i) EXPECT_EQ(u[i], 0) << ask << " shrunk, byte " << i;
        _FreeHandle(u, __FILE__, __LINE__);
        auto *q = static_cast<uint8_t *>(_AllocPtr(ask, __FILE__, __LINE__));
        for (MEMSIZE i = ask; i < SizeOfPtr(q); ++i) EXPECT_EQ(q[i], 0) << ask << " pointer byte " << i;
        _FreePtr(q, __FILE__, __LINE__);
    }
    void *arr = nullptr;
    // The count 5 goes into the first four bytes and arr points just behind it. arr lies inside
    // the handle, so only the handle is freed.
    EXPECT_EQ(SetvarHdlSize(&h, &arr, 6, 5), 0);
    EXPECT_EQ(*static_cast<int32_t *>(h), 5);
    EXPECT_EQ(arr, static_cast<uint8_t *>(h) + 4);
    _FreeHandle(h, __FILE__, __LINE__);
}

TEST(Lists, NewestFirstAndForeignItemsAreNotFreed) {
    // Static, so that the lambda can count without capturing anything.
    static int released = 0;
    LL_List *l = LL_AllocList(nullptr, [](LL_List *, void *) { ++released; }, 16);
    LL_List *other = LL_AllocList(nullptr, nullptr, 16);
    void *a = LL_AllocItem(l, 16), *b = LL_AllocItem(l, 16);
    void *foreign = LL_AllocItem(other, 16);
    EXPECT_EQ(l->head, b);
    EXPECT_EQ(l->uItemCount, 2);
    // Null tells the caller that the item was not found in this list. A successful free, as for a
    // below, returns something other than null.
    EXPECT_EQ(LL_FreeItem(l, foreign), nullptr);
    EXPECT_EQ(released, 0);  // neither freed nor released: it belongs to the other list
    EXPECT_EQ(other->uItemCount, 1);
    EXPECT_NE(LL_FreeItem(l, a), nullptr);
    EXPECT_EQ(l->uItemCount, 1);
    EXPECT_EQ(released, 1);
    // b is still in the list, so freeing the list runs the release procedure for it and the count
    // goes from 1 to 2.
    LL_FreeList(l);
    EXPECT_EQ(released, 2);
    LL_FreeList(other);
}

TEST(Tables, GrowthDeletionAndBounds) {
    VTAB *t = xVTAB_AllocTable(4, 16, 16, __FILE__, __LINE__);
    ASSERT_EQ(VTAB_ReAllocTable(&t, 17), 0);
    // Capacity grows in whole steps of 16, so 17 entries need 32.
    EXPECT_EQ(t->capacity, 32u);
    VTAB_ReAllocTable(&t, 5);
    for (uint32_t i = 0; i < 5; ++i) *static_cast<int32_t *>(VTAB_GetEntryPtr(t, i)) = int32_t(i + 1);
    // The bound is the entry count, 5, not the larger capacity.
    EXPECT_EQ(VTAB_GetEntryPtr(t, 5), nullptr);
    EXPECT_EQ(VTAB_DeleteEntry(&t, 3, 0), HBW_BADARG);
    // Three entries from index 3 would end at 6, past the count of 5. The next call, with two,
    // ends exactly at 5 and is accepted.
    EXPECT_EQ(VTAB_DeleteEntry(&t, 3, 3), HBW_BADARG);
    EXPECT_EQ(VTAB_DeleteEntry(&t, 3, 2), 0);
    EXPECT_EQ(VTAB_GetEntryCount(t), 3u);
    // Entries start right behind the table header. The raw pointer is needed because
    // VTAB_GetEntryPtr gives null past the count, and slots 3 and 4, which held 4 and 5, must have
    // been cleared.
    auto *raw = reinterpret_cast<int32_t *>(t + 1);
    EXPECT_EQ(raw[2], 3);
    EXPECT_EQ(raw[3], 0);
    EXPECT_EQ(raw[4], 0);
    VTAB *t2 = xVTAB_AllocTable(4, 0, 10, __FILE__, __LINE__);
    ASSERT_NE(VTAB_AppendEntries(&t2, 25), nullptr);
    // In steps of 10, 25 entries need a capacity of 30.
    EXPECT_EQ(t2->capacity, 30u);
    VTAB_FreeTable(&t);
    VTAB_FreeTable(&t2);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(VTAB_GetEntryCount(nullptr), 0u);
}

TEST(RamFiles, SizesSeeksAndWritesStayInsideTheBuffer) {
    RamFile *a = AllocRamFile(0), *b = AllocRamFile(1), *c = AllocRamFile(2048);
    EXPECT_EQ(GetRamFileBufSize(a), 8192u);
    EXPECT_EQ(GetRamFileBufSize(b), 4096u);
    EXPECT_EQ(GetRamFileBufSize(c), 4096u);
    // Reading stops at the data written, not at the buffer: the file is empty although its buffer
    // holds 4096 bytes.
    EXPECT_EQ(RFgetc(b), -1);
    EXPECT_EQ(RFseek(b, 4096, 0), 4096);  // the end of the buffer
    EXPECT_EQ(RFseek(b, 4097, 0), -1);    // past it: refused, position kept
    EXPECT_EQ(RFtell(b), 4096);
    EXPECT_EQ(RFseek(b, 0, 3), -1);
    // A write after a forward seek grows the buffer to hold it.
    ASSERT_EQ(RFseek(b, 4000, 0), 4000);
    std::string block(5000, 'q');
    ASSERT_EQ(RFwrite(b, block.data(), uint32_t(block.size())), 0);
    EXPECT_GE(GetRamFileBufSize(b), 9000u);
    // The size is the furthest byte written: 4000 + 5000 = 9000, so the last byte has index 8999.
    EXPECT_EQ(GetRamFileSize(b), 9000u);
    EXPECT_EQ(GetRamFileBuffer(b)[8999], 'q');
    // Overwriting does not count twice.
    RFrewind(b);
    RFwrite(b, "abc", 3);
    EXPECT_EQ(GetRamFileSize(b), 9000u);
    RFrewind(b);
    EXPECT_EQ(RFgetc(b), 'a');
    // A size beyond the buffer is refused and the old size stays.
    EXPECT_EQ(SetRamFileSize(b, 1u << 30), HBW_BADARG);
    EXPECT_EQ(GetRamFileSize(b), 9000u);
    // Writing 10 bytes into a full buffer adds one 2,048-byte step.
    RamFile *d = AllocRamFile(1);
    std::string full(4096, 'f');
    RFwrite(d, full.data(), 4096);
    RFwrite(d, "0123456789", 10);
    EXPECT_EQ(GetRamFileBufSize(d), 4096u + 2048u);
    FreeRamFile(a);
    FreeRamFile(b);
    FreeRamFile(c);
    FreeRamFile(d);
}

TEST(RamFiles, NamesAreLookedUpNeverTrusted) {
    RamFile *rf = AllocRamFile(0);
    // Copied, because the name is looked up once more after the RAM file has been freed.
    std::string name = GetRamFileName(rf);
    EXPECT_EQ(name.rfind("**RAM**", 0), 0u);
    EXPECT_EQ(XlateRamFileName(name.c_str()), rf);
    char addr[64];
    // Builds a name from the real address of a live RAM file. It must not be found, since a name
    // may only lead to a file through the table and never be turned into a pointer.
    std::snprintf(addr, sizeof addr, "**RAM**%ld", long(reinterpret_cast<intptr_t>(rf)));
    const char *bad[] = {"**RAM**", "**RAM**abc", "**RAM**99999999", "**ram**1", addr, "plain.txt", "**RAM**1x"};
    for (const char *n : bad) EXPECT_EQ(XlateRamFileName(n), nullptr) << n;
    FreeRamFile(rf);
    EXPECT_EQ(XlateRamFileName(name.c_str()), nullptr);  // freed: gone from the table
}

TEST(Strings, LengthPrefixedHelpersAreBounded) {
    // One length byte plus at most 255 characters fill these buffers exactly.
    unsigned char a[256], b[256];
    std::string s200(200, 'a'), s100(100, 'b'), s300(300, 'c');
    c2pcpy(a, s200.c_str());
    c2pcpy(b, s100.c_str());
    // 200 + 100 characters would overflow the length byte, so the result is cut at 255.
    pstrcat(a, b);
    EXPECT_EQ(a[0], 255);
    c2pcpy(a, s300.c_str());
    EXPECT_EQ(a[0], 255);
    char back[256];
    EXPECT_EQ(std::strlen(p2ccpy(back, a)), 255u);
    EXPECT_EQ(strcmpi("Bars", "bARS"), 0);
    // Upper and lower case are folded before ordering. By plain character codes "a" (97) would
    // come after "B" (66).
    EXPECT_LT(strcmpi("a", "B"), 0);
    EXPECT_EQ(strncmpi("abcX", "ABCY", 4), 0);  // compares n - 1 characters
    // With 5 the fourth characters, X and Y, are compared as well. With 1, as below, nothing is
    // compared and any two strings are equal.
    EXPECT_NE(strncmpi("abcX", "ABCY", 5), 0);
    EXPECT_EQ(strncmpi("x", "y", 1), 0);
}

TEST(Paths, HelpersNeverWritePastTheirBuffer) {
    char small[8];
    // Filled with a letter, so that a missing terminator would show in the comparison. Eight bytes
    // leave room for seven characters.
    std::memset(small, 'Z', sizeof small);
    Basename("C:\\charts\\verylongname.grf", small, sizeof small);
    EXPECT_STREQ(small, "verylon");
    char buf[64];
    EXPECT_STREQ(Basename("/tmp/a/b.txt", buf, sizeof buf), "b.txt");
    // A path ending in a colon has no file part, which is reported as null and not as an empty
    // name.
    EXPECT_EQ(Mac_Basename("disk:folder:", buf, sizeof buf), nullptr);
    EXPECT_STREQ(Mac_Basename("disk:folder:file", buf, sizeof buf), "file");
    setenv("HBWTESTVAR", std::string(500, 'v').c_str(), 1);
    DoGetEnv("HBWTESTVAR", small, sizeof small);
    EXPECT_EQ(std::strlen(small), 7u);
    DoGetEnv("HBWNOSUCHVAR", buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    const char *list = "one;two;;three", *pos = list;
    EXPECT_EQ(PathLen(pos), 3);
    // Copies the entry and moves pos past its semicolon, so repeated calls walk the list.
    PeelDir(&pos, buf, sizeof buf);
    EXPECT_STREQ(buf, "one");
    PeelDir(&pos, buf, sizeof buf);
    EXPECT_STREQ(buf, "two");
}

TEST(Paths, SearchAlongAnEnvironmentVariable) {
    TempDir dir;
    fs::create_directories(dir.path / "pics");
    std::ofstream(dir.path / "pics" / "wash.bmp") << "x";
    char found[512];
    // The variable may be set in the environment the tests run in, so it is removed before the
    // case without a path.
    unsetenv("HBWPATH");
    EXPECT_EQ(DoSearchEnv("wash.bmp", "HBWPATH", found, sizeof found), 4);
    EXPECT_STREQ(found, "");
    std::string path = "/nonexistent;" + (dir.path / "pics").string();
    setenv("HBWPATH", path.c_str(), 1);
    // The folders in the name asked for are dropped and only wash.bmp is looked for. The first
    // entry of the path does not exist and is passed over.
    EXPECT_EQ(DoSearchEnv("C:\\old\\wash.bmp", "HBWPATH", found, sizeof found), 0);
    EXPECT_EQ(fs::path(found), dir.path / "pics" / "wash.bmp");
    char tiny[10];
    EXPECT_EQ(DoSearchEnv("wash.bmp", "HBWPATH", tiny, sizeof tiny), 4);  // does not fit: not found
    RamFile *rf = AllocRamFile(0);
    // A RAM file's name is found without any search path, hence the null variable name.
    EXPECT_EQ(DoSearchEnv(GetRamFileName(rf), nullptr, found, sizeof found), 0);
    FreeRamFile(rf);
    unsetenv("HBWPATH");
}

TEST(Paths, ReadStreamsOpenFilesAndRamFilesOnly) {
    TempDir dir;
    // Opening a folder for reading succeeds on Linux, so IOopen has to tell it from a file itself.
    fs::create_directories(dir.path / "a" / "wash.bmp");  // a folder of that name is no match
    fs::create_directories(dir.path / "b");
    std::ofstream(dir.path / "b" / "wash.bmp") << "x";
    IOStream s;
    EXPECT_NE(IOopen(&s, (dir.path / "a" / "wash.bmp").c_str(), 0, 0), 0);
    EXPECT_NE(IOopen(&s, (dir.path / "missing").c_str(), 0, 0), 0);
    EXPECT_NE(IOopen(&s, "", 0, 0), 0);
    EXPECT_NE(IOopen(nullptr, "x", 0, 0), 0);
    ASSERT_EQ(IOopen(&s, (dir.path / "b" / "wash.bmp").c_str(), 0, 0), 0);
    EXPECT_EQ(s.isRam, 0);
    EXPECT_EQ(IOgetc(&s), 'x');
    IOclose(&s);
    EXPECT_EQ(s.handle, -1);

    RamFile *rf = AllocRamFile(0);
    ASSERT_EQ(RFwrite(rf, "abc", 3), 0);
    // The write left the position at 3, so the 'a' read below shows that opening goes back to the
    // start. The stream uses the RAM file itself, which is why reading through rf works.
    ASSERT_EQ(IOopen(&s, GetRamFileName(rf), 0, 0), 0);
    EXPECT_EQ(s.cursor, rf);
    EXPECT_EQ(RFgetc(rf), 'a');  // the stream reads from the start
    IOclose(&s);
    // Closing the stream has not freed the RAM file, so its name can still be asked for here.
    std::string dead = GetRamFileName(rf);
    FreeRamFile(rf);
    EXPECT_NE(IOopen(&s, dead.c_str(), 0, 0), 0);  // a freed RAM file is not found again

    std::string path = (dir.path / "a").string() + ";" + (dir.path / "b").string();
    setenv("HBWPATH", path.c_str(), 1);
    char found[512];
    // The first folder holds only a folder of that name, so the search must go on to the second.
    EXPECT_EQ(DoSearchEnv("wash.bmp", "HBWPATH", found, sizeof found), 0);
    EXPECT_EQ(fs::path(found), dir.path / "b" / "wash.bmp");
    unsetenv("HBWPATH");
}

TEST(Paths, ShortcutsAreLinksThatResolveToTheirTarget) {
    TempDir dir;
    std::ofstream(dir.path / "chart.gra") << "x";
    std::string target = (dir.path / "chart.gra").string(), link = (dir.path / "chart.lnk").string();
    ASSERT_EQ(CreateLink(target.c_str(), link.c_str(), "The chart"), 1);
    char out[300];
    ASSERT_EQ(ResolveShortcut(nullptr, link.c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), target);
    // A second link of the same name replaces the first; a relative target is seen from the link.
    ASSERT_EQ(CreateLink("chart.gra", link.c_str(), nullptr), 1);
    ASSERT_EQ(ResolveShortcut(nullptr, link.c_str(), out, sizeof out), 1);
    EXPECT_EQ(fs::path(out), dir.path / "chart.gra");
    // Failures leave an empty destination: a plain file, a missing link, a buffer too small.
    EXPECT_EQ(ResolveShortcut(nullptr, target.c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(ResolveShortcut(nullptr, (dir.path / "none.lnk").c_str(), out, sizeof out), 0);
    // Starts with text, so that the emptying on failure can be seen.
    char tiny[8] = "keep";
    EXPECT_EQ(ResolveShortcut(nullptr, link.c_str(), tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "");
    std::string longName(300, 'a');
    EXPECT_EQ(CreateLink(longName.c_str(), link.c_str(), nullptr), 0);
    EXPECT_EQ(CreateLink(target.c_str(), (dir.path / "no" / "such" / "x.lnk").c_str(), nullptr), 0);
    // Only a shortcut is replaced by one: a file at the name, or a folder, is refused and stays as it was.
    EXPECT_EQ(CreateLink("chart.gra", target.c_str(), nullptr), 0);
    // symlink_status does not follow links, so a link put in place of the file would be noticed.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(CreateLink("chart.gra", dir.path.c_str(), nullptr), 0);
    // Nothing is left beside the name by a shortcut that replaced another.
    size_t entries = 0;
    // A hidden name counts as 100, so a single leftover would lift the total far above the 2
    // expected for chart.gra and chart.lnk.
    for (const auto &e : fs::directory_iterator(dir.path)) entries += e.path().filename().string()[0] == '.' ? 100 : 1;
    EXPECT_EQ(entries, 2u);
    char folder[16] = "unchanged";
    EXPECT_EQ(BrowseForFolder(nullptr, folder, "Pick"), 0);
    EXPECT_STREQ(folder, "unchanged");
}

TEST(SineTable, FixedPointEntries) {
    struct Case {
        int16_t deg;
        int32_t v;
    } cases[] = {{0, 0}, {90, 65536}, {-90, -65536}, {450, 65536}, {30, 32768}, {330, -32767}, {210, -32768}, {180, 0}};
    for (const auto &c : cases) EXPECT_EQ(FixedSin(c.deg), c.v) << c.deg;
}
