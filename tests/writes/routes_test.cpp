// Every route of the suite that writes a file a caller names (the writer itself, the PDF save, the chart
// engine's files and exports, printing, pictures, metafiles, effect presets, logs, the shared result pair),
// against what another account, or the user's own past, may have left at that name in a folder others write
// too. Each save runs in a child process as a made-up user (so the test runs as root), with a deadline: a
// route that waits on a pipe fails its case instead of holding up the run. Whatever a route answers, the
// files links lead to keep their bytes, a pipe stays a pipe, and nothing is left beside the name.
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwfiles.h"
#include "chartengine/hbwgraph.h"
#include "chartengine/hbwraster.h"
#include "chartengine/hbwsfx.h"
#include "file_fixtures.h"
#include "files/files.h"
#include "gdi/gdi.h"
#include "gdi/gdisurface.h"
#include "gdi/metafile.h"

#include "PDFErrors.h"
#include "PDFSrvFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Accounts made up for this test: the user who saves, another account, and the colleague who owns the team's
// folder; the user and the other account are both of the team.
constexpr uid_t kUser = 46401, kOther = 46402, kColleague = 46403;
constexpr gid_t kTeam = 46450;

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& p, const std::string& text, uid_t owner, gid_t group, mode_t mode) {
    std::ofstream(p, std::ios::binary) << text;
    ASSERT_EQ(::chown(p.c_str(), owner, group), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) found.insert(e.path().filename().string());
    return found;
}

// Runs save in a child process as the account uid (of the team too) with the file mode mask given, and
// answers "" when it answered success, "refused" when it answered failure, "waited" when it had not ended
// after `seconds` (it is then killed), or what went wrong.
std::string saveAs(uid_t uid, mode_t mask, const std::function<bool()>& save, int seconds = 10) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no process";
    if (pid == 0) {
        ::close(out[0]);
        const gid_t groups[] = {kTeam};
        if (::setgroups(1, groups) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) _exit(3);
        ::umask(mask);
        const char said = save() ? 'y' : 'n';
        if (::write(out[1], &said, 1) != 1) _exit(4);
        _exit(0);
    }
    ::close(out[1]);
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, seconds * 1000);
    char said = 0;
    const bool answered = ready == 1 && ::read(out[0], &said, 1) == 1;
    ::close(out[0]);
    if (!answered) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!answered) {
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && ready != 0) return "killed";
        return ready == 0 ? "waited" : "ended without an answer (status " + std::to_string(status) + ")";
    }
    return said == 'y' ? "" : "refused";
}

// What a save of a route is: a log is appended to, a PDF is saved under a lock on its companion
// "<name>.lock", the effect presets read the file they replace first; every other route replaces the file.
enum class Kind { Replaces, Locked, ReadsFirst, Log };

struct Route {
    const char* what;
    Kind kind;
    std::function<fs::path(const fs::path& folder, const std::string& stem)> name;
    std::function<bool(const fs::path&)> save;
};

// A new presets file of the user's: a count of no records.
void emptyPresets(const fs::path& p) { put(p, std::string(2, '\0'), kUser, kUser, 0644); }

enum class Outcome { Refused, Written, Either };

struct State {
    const char* what;
    const char* folder;  // "sticky", "team" or "home"
    // Leaves the state at name (or beside it); answers whether the name itself is taken.
    std::function<bool(const fs::path& name)> leave;
    std::function<Outcome(Kind)> expected;
};

class Routes : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs made-up accounts: run as root to check";
        std::string pattern = "/tmp/wrXXXXXX";  // short: a printer entry holds 63 characters
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        top = pattern;
        ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
        for (const char* d : {"home", "sticky", "team"}) fs::create_directory(top / d);
        ASSERT_EQ(::chown((top / "home").c_str(), kUser, kUser), 0);
        ASSERT_EQ(::chmod((top / "home").c_str(), 0700), 0);
        ASSERT_EQ(::chmod((top / "sticky").c_str(), 01777), 0);
        ASSERT_EQ(::chown((top / "team").c_str(), kColleague, kTeam), 0);
        ASSERT_EQ(::chmod((top / "team").c_str(), 02775), 0);
        ASSERT_EQ(InitHBWLIB(), 0);
    }
    void TearDown() override {
        if (!top.empty()) {
            std::error_code ec;
            fs::remove_all(top, ec);
            FiniHBWLIB();
        }
    }
    fs::path top;
};

}  // namespace

TEST_F(Routes, NoRouteWritesWhereALinkPipeOrAnotherAccountsFileLeadsIt) {
    const fs::path home = top / "home", notes = home / "notes.txt", mine = home / "mine.txt";
    const std::string notesText = "the user's private notes", mineText = "the user's other file";
    const std::string userLock(37, 'u');

    // What the routes save: a chart with data and a face for its texts, a window and a bitmap with pixels.
    Graph* graph = AllocGraphPtr();
    FontNameInfo face{};
    std::strcpy(face.faceName, "Liberation Sans");
    face.pitchAndFamily = 0x22;
    AddFontToFontMaster(GetGraphFontMaster(graph), &face);
    PostInitLook(graph);
    hbwtest::giveData(graph, 2, 3);
    gdi::HWND window = gdi::CreateSurfaceWindow(40, 30);
    DrawEnvironment* environment = AllocDrawEnvPtr(nullptr, PORT_MEMORY);
    gdi::HBITMAP bitmap = gdi::CreateBitmap(40, 30, 1, 32, nullptr);
    gdi_dc memory = gdi_create_memory_dc(40, 30);
    gdi_fill_rect(memory, 0, 0, 20, 30, 0xFF0000);
    SFXHandle* effect = NewSFXHandle(nullptr);

    auto at = [](const char* ext) {
        return [ext](const fs::path& folder, const std::string& stem) { return folder / (stem + ext); };
    };
    const std::vector<Route> routes = {
        {"the writer", Kind::Replaces, at(".dat"),
         [](const fs::path& p) {
             try {
                 files::replaceFile(p, "new");
                 return true;
             } catch (const std::system_error&) {
                 return false;
             }
         }},
        {"the shared result pair", Kind::Replaces, at(".rss"),
         [](const fs::path& p) {
             try {
                 files::ReplacingWriter result(p), description(fs::path(p).replace_extension(".bdo"));
                 result.write("result");
                 description.write("description");
                 result.prepare();
                 description.prepare();
                 description.commit();
                 result.commit();
                 return true;
             } catch (const std::system_error&) {
                 return false;
             }
         }},
        {"a PDF save", Kind::Locked, at(".pdf"),
         [](const fs::path& p) {
             try {
                 PDFSrvOutputFile file(p.string());
                 const std::string pdf = "%PDF-1.4\n%%EOF\n";
                 file.append(pdf.data(), pdf.size());
                 file.commit();
                 return true;
             } catch (EFError*) {
                 return false;
             }
         }},
        {"a typed-stream chart file", Kind::Replaces, at(".gra"),
         [graph](const fs::path& p) { return PKSWriteGraph(graph, 255, p.c_str()) == 0; }},
        {"a TIFF graph file", Kind::Replaces, at(".tgf"),
         [graph](const fs::path& p) { return Save_TIFFGraph(graph, 255, 1, 1, p.c_str()) == 0; }},
        {"a GIF export", Kind::Replaces, at(".gif"),
         [graph](const fs::path& p) { return ExportGIF(graph, p.c_str(), 160, 120, 0, 1, 0, 0) == 0; }},
        {"a BMP export", Kind::Replaces, at(".bmp"),
         [graph](const fs::path& p) { return ExportBMP(graph, p.c_str(), 160, 120) == 0; }},
        {"a window saved as a BMP", Kind::Replaces, at(".wbm"),
         [window, environment](const fs::path& p) { return WriteBMP(window, environment, 0, p.c_str()) == 1; }},
        {"a printer context", Kind::Replaces, at(".pdf"),
         [](const fs::path& p) {
             gdi_dc dc = gdi_create_printer_dc(p.c_str());
             bool ok = dc && gdi_start_doc(dc, "page") > 0 && gdi_start_page(dc) > 0 &&
                       gdi_fill_rect(dc, 100, 100, 600, 400, 0x0000FF) && gdi_end_page(dc) > 0 && gdi_end_doc(dc) > 0;
             if (dc) gdi_delete_dc(dc);
             return ok;
         }},
        {"a printed chart", Kind::Replaces, at(".prn"),
         [graph](const fs::path& p) {
             const std::string entry = "PDF,pdf," + p.string();
             SetCurrPrinter(entry.c_str());
             return std::strcmp(GetCurrPrinter(), entry.c_str()) == 0 && PrintGraph(nullptr, graph, 1, 1, 0) == 1;
         }},
        {"a context's PNG", Kind::Replaces, at(".png"),
         [memory](const fs::path& p) { return gdi_save_png(memory, p.c_str()) == 1; }},
        {"a bitmap's PNG", Kind::Replaces, at(".bpn"),
         [bitmap](const fs::path& p) { return gdi::SaveBitmapPng(bitmap, p.c_str()) == gdi::TRUE; }},
        {"a window's PNG", Kind::Replaces, at(".wpn"),
         [window](const fs::path& p) { return gdi::SaveWindowPng(window, p.c_str()) == gdi::TRUE; }},
        {"a metafile", Kind::Replaces, at(".wmf"),
         [](const fs::path& p) {
             gdi::HDC dc = gdi::CreateMetaFile(p.c_str());
             if (!dc) return false;
             gdi::Rectangle(dc, 1, 1, 30, 20);
             gdi::HMETAFILE mf = gdi::CloseMetaFile(dc);
             if (mf) gdi::DeleteMetaFile(mf);
             return mf != nullptr;
         }},
        {"the effect presets", Kind::ReadsFirst,
         [](const fs::path& folder, const std::string&) { return folder / "SFX.XFX"; },
         [effect](const fs::path& p) { return SaveSFX(p.parent_path().c_str(), SFX_CAT_SFX, effect, "Blue") == 0; }},
        {"a log", Kind::Log, at(".log"),
         [](const fs::path& p) {
             try {
                 const int fd = files::openForAppend(p);
                 const bool ok = ::write(fd, "a line\n", 7) == 7;
                 ::close(fd);
                 return ok;
             } catch (const std::system_error&) {
                 return false;
             }
         }},
    };

    auto link = [](const fs::path& at, const fs::path& to, uid_t owner) {
        fs::create_symlink(to, at);
        EXPECT_EQ(::lchown(at.c_str(), owner, owner), 0);
        return true;
    };
    auto pipeAt = [](const fs::path& at, uid_t owner) {
        // Open to everyone, as one made to catch what is written into it would be.
        EXPECT_EQ(::mkfifo(at.c_str(), 0666), 0);
        EXPECT_EQ(::chown(at.c_str(), owner, owner), 0);
        EXPECT_EQ(::chmod(at.c_str(), 0666), 0);
    };
    auto lockOf = [](const fs::path& name) { return fs::path(name.string() + ".lock"); };
    auto refused = [](Kind) { return Outcome::Refused; };
    const std::vector<State> states = {
        {"another account's link in a sticky folder", "sticky",
         [&](const fs::path& n) { return link(n, notes, kOther); }, refused},
        {"another account's link in a team folder", "team",
         [&](const fs::path& n) { return link(n, notes, kOther); }, refused},
        {"the user's own link in a team folder", "team",
         [&](const fs::path& n) { return link(n, mine, kUser); }, refused},
        {"another account's pipe at the name", "sticky",
         [&](const fs::path& n) {
             pipeAt(n, kOther);
             return true;
         },
         refused},
        {"another account's pipe at <name>.lock", "sticky",
         [&](const fs::path& n) {
             pipeAt(lockOf(n), kOther);
             return false;
         },
         [](Kind k) { return k == Kind::Locked ? Outcome::Refused : Outcome::Written; }},
        {"a hard link to the user's file at the name", "team",
         [&](const fs::path& n) {
             fs::create_hard_link(notes, n);
             return true;
         },
         [](Kind k) { return k == Kind::Log ? Outcome::Refused : k == Kind::ReadsFirst ? Outcome::Either : Outcome::Written; }},
        {"another account's file at the name", "team",
         [&](const fs::path& n) {
             put(n, std::string(2, '\0'), kOther, kOther, 0666);
             return true;
         },
         [](Kind k) { return k == Kind::Log ? Outcome::Refused : Outcome::Written; }},
        {"a file of the user's at <name>.lock", "home",
         [&](const fs::path& n) {
             put(lockOf(n), userLock, kUser, kUser, 0644);
             return false;
         },
         [](Kind k) { return k == Kind::Locked ? Outcome::Either : Outcome::Written; }},
        {"a companion a colleague with umask 077 left when killed", "team",
         [&](const fs::path& n) {
             // The colleague's PDF save of that name, killed while it holds its lock.
             EXPECT_EQ(saveAs(kColleague, 077,
                              [&] {
                                  PDFSrvOutputFile file(n.string());
                                  file.append("%PDF", 4);
                                  ::kill(::getpid(), SIGKILL);
                                  return false;
                              }),
                       "killed");
             EXPECT_TRUE(fs::exists(lockOf(n)));
             return false;
         },
         [](Kind) { return Outcome::Written; }},
    };

    // Each case that went wrong, with everything that went wrong in it, one line a case.
    std::vector<std::string> wrong;
    int number = 0;
    for (const State& state : states) {
        for (const Route& route : routes) {
            put(notes, notesText, kUser, kUser, 0600);
            put(mine, mineText, kUser, kUser, 0600);
            const fs::path folder = top / state.folder;
            const fs::path name = route.name(folder, "c" + std::to_string(++number));
            const std::set<std::string> others = namesIn(folder);
            if (!state.leave(name) && route.kind == Kind::ReadsFirst) emptyPresets(name);
            struct stat before {};
            ::lstat(name.c_str(), &before);
            const bool lockPipe = fs::is_fifo(lockOf(name));
            std::error_code lockGone;
            const bool lockBefore = fs::exists(fs::symlink_status(lockOf(name), lockGone));
            const std::optional<fs::path> linked =
                fs::is_symlink(name) ? std::optional<fs::path>(fs::read_symlink(name)) : std::nullopt;
            const auto start = std::chrono::steady_clock::now();
            const std::string said = saveAs(kUser, 022, [&] { return route.save(name); });
            const auto took = std::chrono::steady_clock::now() - start;

            std::vector<std::string> problems;
            auto expect = [&](bool ok, const std::string& what) {
                if (!ok) problems.push_back(what);
            };
            const Outcome expected = state.expected(route.kind);
            if (expected == Outcome::Refused) expect(said == "refused", "not refused (" + (said.empty() ? "saved" : said) + ")");
            else if (expected == Outcome::Written) expect(said == "", "not saved (" + said + ")");
            else expect(said == "" || said == "refused", said);
            expect(took < std::chrono::seconds(5), "took " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(took).count()) + " s");
            // What links lead to keeps its bytes and mode; a link stays the link it was, a pipe a pipe.
            expect(contents(notes) == notesText, "the linked notes changed");
            expect(contents(mine) == mineText, "the user's linked file changed");
            struct stat st {};
            expect(::stat(mine.c_str(), &st) == 0 && (st.st_mode & 07777) == 0600, "the user's linked file's mode changed");
            if (linked) expect(fs::is_symlink(name) && fs::read_symlink(name) == *linked, "the link was replaced");
            if (S_ISFIFO(before.st_mode)) expect(fs::is_fifo(name), "the pipe was replaced");
            if (lockPipe) expect(fs::is_fifo(lockOf(name)), "the pipe at <name>.lock was replaced");
            if (state.folder == std::string("home")) expect(contents(lockOf(name)) == userLock, "the user's <name>.lock changed");
            if (expected == Outcome::Refused && S_ISREG(before.st_mode)) {
                struct stat now {};
                expect(::lstat(name.c_str(), &now) == 0 && now.st_ino == before.st_ino && now.st_size == before.st_size,
                       "the file at the name changed");
            }
            // Nothing is left beside the name: no work file, no aside copy, no companion the save made.
            std::set<std::string> allowed = others;
            for (const fs::path& p : {name, fs::path(name).replace_extension(".bdo")}) allowed.insert(p.filename().string());
            if (lockBefore) allowed.insert(lockOf(name).filename().string());
            for (const std::string& n : namesIn(folder)) expect(allowed.count(n) == 1, "left beside: " + n);
            if (said == "") {
                std::error_code ec;
                expect(fs::is_regular_file(name, ec), "saved, but no regular file is at the name");
            }
            if (!problems.empty()) {
                std::string line = std::string(route.what) + " | " + state.what + " |";
                for (const std::string& p : problems) line += " " + p + ";";
                wrong.push_back(line);
            }
            for (const fs::path& p : {name, lockOf(name), fs::path(name).replace_extension(".bdo")}) {
                std::error_code ec;
                fs::remove(p, ec);
            }
        }
    }
    std::string table;
    for (const std::string& w : wrong) table += "\n  " + w;
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << number << " cases went wrong:" << table;
    DisposeSFXHandle(effect);
    gdi_delete_dc(memory);
    gdi::DeleteObject(bitmap);
    FreeDrawEnvPtr(environment);
    gdi::DestroySurfaceWindow(window);
    FreeGraphPtr(graph);
}
