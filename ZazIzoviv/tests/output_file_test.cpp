// The output PDF where others write too: a link another account planted in a shared folder, a colleague's
// file in a group folder, a read-only file, a name that is no regular file, and a save killed on the way.
// Each leaves the files it must not touch as they were, and nothing that looks like a document.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFSrvFile.h"
#include "files/other_account.h"
#include "pipeline_support.h"
#include "talsp/services.h"

namespace fs = std::filesystem;
using namespace pipeline_test;

namespace {

// Accounts made up for these tests: the user who saves, another who plants links, a colleague of the team.
constexpr uid_t kUser = 46201, kOther = 46202, kColleague = 46203;
constexpr gid_t kTeam = 46250;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) found.insert(e.path().filename().string());
    return found;
}

struct stat infoOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

// Saves content under name through the output file in a child process (as the user when this runs as root),
// and answers what the save said: "" when it was saved, the file error's text, or "killed" when it was killed
// after writing, before its commit.
std::string saveAs(uid_t uid, const std::string& name, const std::string& content, bool kill = false) {
    return files::runAsAccount(uid, kTeam, [&] {
        // A save that waits (on a pipe at a name it opens) ends here, as "killed".
        ::alarm(30);
        std::string said;
        thrownNumber(
            [&] {
                PDFSrvOutputFile file(name);
                file.append(content.data(), content.size());
                if (kill) ::kill(::getpid(), SIGKILL);
                file.commit();
            },
            &said);
        return said;
    });
}

// One page, saved under name through the whole builder: the text of the file error it raised.
std::string refusedSave(const std::string& name) {
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    drawPage(f, *d, 0);
    d->commitPage();
    std::string text;
    EXPECT_EQ(thrownNumber([&] { d->save(name.c_str()); }, &text), pdfmsg::writeFailed);
    return text;
}

// Saves whole documents through the started builder.
class OutputFileSaves : public StartedBuilder {};

// Saves through the output file alone, in child processes (no builder threads run while they fork), in a
// folder of the shared temporary folder that the user's processes can reach.
class OutputFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = "/tmp/pdf-output-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        top = pattern;
        ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(top, ec);
    }
    fs::path top;
};

}  // namespace

// Names that lead a save elsewhere than a regular file of the user's: refused, naming what is wrong, and the
// files they lead to stay as they were.
TEST_F(OutputFileSaves, ASaveToANameThatIsNoRegularFileOrAPlantedLinkIsRefused) {
    const fs::path root = env.root.path, shared = root / "shared", home = root / "home";
    fs::create_directories(shared);
    fs::create_directories(home);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    std::ofstream(home / "notes.txt") << "private notes";

    // A pipe, by the name of this process's descriptor of it (as /dev/stdout is when output goes to a pipe);
    // a device; a folder.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    for (const std::string& name : {"/proc/self/fd/" + std::to_string(pipeEnds[1]), std::string("/dev/full"),
                                   (root / "home").string()}) {
        SCOPED_TRACE(name);
        const std::string said = refusedSave(name);
        EXPECT_NE(said.find("the name must be that of a regular file"), std::string::npos) << said;
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    if (::geteuid() != 0) GTEST_SKIP() << "a link of another account needs one: run as root to check";
    // Another account's links in the shared folder: to the user's notes, and to a file not there yet in a
    // folder not there yet.
    fs::create_symlink(home / "notes.txt", shared / "out.pdf");
    fs::create_symlink(home / ".config" / "autostart" / "x.desktop", shared / "x.pdf");
    for (const char* planted : {"out.pdf", "x.pdf"}) {
        SCOPED_TRACE(planted);
        ASSERT_EQ(::lchown((shared / planted).c_str(), kOther, kOther), 0);
        const std::string said = refusedSave((shared / planted).string());
        EXPECT_NE(said.find("refusing to follow " + (shared / planted).string()), std::string::npos) << said;
    }
    EXPECT_EQ(readFile((home / "notes.txt").string()), "private notes");
    EXPECT_FALSE(fs::exists(home / ".config"));
    EXPECT_EQ(namesIn(shared), (std::set<std::string>{"out.pdf", "x.pdf"}));
    EXPECT_EQ(namesIn(home), (std::set<std::string>{"notes.txt"}));
}

// As a user: a colleague's document in the team's set-group-ID folder, which the user may write, is saved
// over and becomes the user's (the team's group and the mode kept); a read-only document of the user's own is
// refused and stays.
TEST_F(OutputFile, AColleaguesFileIsSavedOverAndAReadOnlyFileIsRefused) {
    const bool root = ::geteuid() == 0;
    const fs::path team = top / "team", mine = top / "mine";
    fs::create_directories(team);
    fs::create_directories(mine);
    std::ofstream(mine / "final.pdf") << "%PDF-1.2 final";
    ASSERT_EQ(::chmod((mine / "final.pdf").c_str(), 0444), 0);
    if (root) {
        ASSERT_EQ(::chown(mine.c_str(), kUser, kUser), 0);
        ASSERT_EQ(::chown((mine / "final.pdf").c_str(), kUser, kUser), 0);
    }
    const std::string readOnly = saveAs(kUser, (mine / "final.pdf").string(), "%PDF-1.2 new");
    EXPECT_NE(readOnly.find((mine / "final.pdf").string() + " is read-only"), std::string::npos) << readOnly;
    EXPECT_EQ(readFile((mine / "final.pdf").string()), "%PDF-1.2 final");
    EXPECT_EQ(namesIn(mine), std::set<std::string>{"final.pdf"});

    if (!root) GTEST_SKIP() << "a colleague's file needs a second account: run as root to check";
    ASSERT_EQ(::chown(team.c_str(), kColleague, kTeam), 0);
    ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
    const fs::path weekly = team / "weekly.pdf";
    std::ofstream(weekly) << "%PDF-1.2 colleague's";
    ASSERT_EQ(::chown(weekly.c_str(), kColleague, kTeam), 0);
    ASSERT_EQ(::chmod(weekly.c_str(), 0664), 0);
    EXPECT_EQ(saveAs(kUser, weekly.string(), "%PDF-1.2 new"), "");
    EXPECT_EQ(readFile(weekly.string()), "%PDF-1.2 new");
    const struct stat st = infoOf(weekly);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_gid, kTeam);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(namesIn(team), std::set<std::string>{"weekly.pdf"});
}

// A save into a folder the user may not write is refused naming the folder, not the lock's companion that the
// save would have made there first; nothing is made in it.
TEST_F(OutputFile, ASaveIntoAFolderTheUserMayNotWriteNamesTheFolder) {
    const fs::path closed = top / "closed";
    fs::create_directories(closed);
    ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
    const std::string name = (closed / "report.pdf").string();
    const std::string said = saveAs(kUser, name, "%PDF-1.2 new");
    EXPECT_NE(said.find("cannot write into the folder of " + name), std::string::npos) << said;
    EXPECT_EQ(said.find(".lock"), std::string::npos) << said;
    EXPECT_TRUE(namesIn(closed).empty());
}

// A save killed after writing, before its commit: nothing at a new name, the earlier file whole over an old
// one, no work file; only the lock's empty companion stays, which the next save takes as it finds it and
// leaves. (A save of 40,000 pages killed on the way is this, larger.)
TEST_F(OutputFile, AKilledSaveLeavesNoDocumentBehind) {
    const fs::path folder = top / "out";
    fs::create_directories(folder);
    std::ofstream(folder / "earlier.pdf") << "%PDF-1.2 earlier";
    const std::string pages(1 << 20, 'p');
    for (const char* name : {"new.pdf", "earlier.pdf"}) {
        SCOPED_TRACE(name);
        auto left = namesIn(folder);
        EXPECT_EQ(saveAs(0, (folder / name).string(), pages, true), "killed");
        left.insert(std::string(name) + ".lock");
        EXPECT_EQ(namesIn(folder), left);
        EXPECT_EQ(readFile((folder / "earlier.pdf").string()), "%PDF-1.2 earlier");
        EXPECT_EQ(saveAs(0, (folder / name).string(), "%PDF-1.2 saved"), "");
        EXPECT_EQ(readFile((folder / name).string()), "%PDF-1.2 saved");
    }
    EXPECT_EQ(namesIn(folder),
              (std::set<std::string>{"earlier.pdf", "earlier.pdf.lock", "new.pdf", "new.pdf.lock"}));
}

// What lies at the lock's companion name that this save did not make: a pipe (anyone may make one in a
// shared folder) is refused at once; a file of the user's that only shares the name is no lock of anyone's,
// and stays with what it holds.
TEST_F(OutputFile, WhatLiesAtTheLocksNameIsNeitherWaitedOnNorRemoved) {
    const fs::path shared = top / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::mkfifo((shared / "report.pdf.lock").c_str(), 0666), 0);
    const std::string said = saveAs(0, (shared / "report.pdf").string(), "%PDF-1.2 new");
    EXPECT_NE(said.find("is a pipe, not a regular file"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(shared / "report.pdf"));

    const std::string bytes(37, 'b');
    std::ofstream(shared / "build.lock") << bytes;
    EXPECT_EQ(saveAs(0, (shared / "build").string(), "%PDF-1.2 build"), "");
    EXPECT_EQ(readFile((shared / "build").string()), "%PDF-1.2 build");
    EXPECT_EQ(readFile((shared / "build.lock").string()), bytes);
    EXPECT_EQ(namesIn(shared), (std::set<std::string>{"build", "build.lock", "report.pdf.lock"}));
}
