// Every route of the suite that writes a file a caller names (the writer itself, the PDF save, the chart
// engine's files and exports, printing, pictures, metafiles, effect presets, profile entries, registry values,
// shortcuts, logs, a lock's companion, the shared result pair), against what another account, or the user's
// own past, may have left at that name in a folder others write too, and against what another account does
// while the save runs (a file exchanged with a link, a save committed while this one is paused). Each save
// runs in a child process as a made-up user (so the test runs as root), with a deadline: a route that waits
// on a pipe fails its case instead of holding up the run. Whatever a route answers, the files links lead to
// keep their bytes, a pipe stays a pipe, nothing is left beside the name, no account gains a right, and
// nothing is replaced that the save did not decide on.
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwfiles.h"
#include "chartengine/hbwgraph.h"
#include "chartengine/hbwraster.h"
#include "chartengine/hbwsfx.h"
#include "file_fixtures.h"
#include "files/access_list.h"
#include "files/files.h"
#include "files/other_account.h"
#include "files/planted.h"
#include "gdi/gdi.h"
#include "gdi/gdisurface.h"
#include "gdi/metafile.h"
#include "localdb/act_at_open.h"
#include "localdb/localdb.h"

#include "PDFErrors.h"
#include "engine/clsCmpltdJob.h"
#include "PDFSrvFile.h"
#include "files/other_account.h"
#include "profile/profile.h"
#include "registry/registry.h"
#include "talsp/log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Accounts made up for this test: the user who saves, another account, and the colleague who owns the team's
// folder; the user and the other account are both of the team.
constexpr uid_t kUser = 46401, kOther = 46402, kColleague = 46403;
constexpr gid_t kTeam = 46450;

using files::contents;

using files::put;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) found.insert(e.path().filename().string());
    return found;
}

// Runs save in a child process as the account uid (of the team too) with the file mode mask given, and
// answers "" when it answered success, "refused" when it answered failure, "waited" when it had not ended
// after `seconds` (it is then killed), or what went wrong.
// With whilePaused, the child stops itself at pausedAt, where pauseWhere says (where its next walk of it
// ends, or where a writer of it has decided), and whilePaused runs while it is stopped; it is then continued.
fs::path pausedAt;
files::TestPause pauseWhere = files::TestPause::AfterWalk;

const char* nameOf(files::TestPause where) {
    return where == files::TestPause::AfterWalk ? "after its walk" : "after its writer decided";
}

std::string saveAs(uid_t uid, mode_t mask, const std::function<bool()>& save, int seconds = 60,
                   const std::function<void(pid_t)>& whilePaused = {}) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no process";
    if (pid == 0) {
        ::close(out[0]);
        const gid_t groups[] = {kTeam};
        if (::setgroups(1, groups) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) _exit(3);
        ::umask(mask);
        if (whilePaused) files::pauseForTestsAt(pauseWhere, pausedAt);
        const char said = save() ? 'y' : 'n';
        if (::write(out[1], &said, 1) != 1) _exit(4);
        _exit(0);
    }
    ::close(out[1]);
    if (whilePaused) {
        int status = 0;
        pid_t seen = 0;
        for (int tick = 0; tick < seconds * 100 && (seen = ::waitpid(pid, &status, WUNTRACED | WNOHANG)) == 0; ++tick)
            ::usleep(10000);
        if (seen != pid || !WIFSTOPPED(status)) {
            ::close(out[0]);
            if (seen == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            return std::string("never paused (") + nameOf(pauseWhere) + ")";
        }
        whilePaused(pid);
        ::kill(pid, SIGCONT);
    }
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

// How a private file of the user's ends, long enough that a presets file's new list does not cover it.
constexpr const char* kPrivateEnd = "their private end\n";

// What a save of a route is: a log is appended to, a PDF is saved under a lock on its companion
// "<name>.lock", the effect presets read the file they replace first (an output's lock held meanwhile), a
// profile entry or a registry value rewrite a store (whose lock's companion stays), a shortcut is a link
// made at the name, a lock only takes the name's companion; every other route replaces the file.
enum class Kind { Replaces, Locked, ReadsFirst, Log, Rewrites, Link, Lock };

struct Route {
    const char* what;
    Kind kind;
    std::function<fs::path(const fs::path& folder, const std::string& stem)> name;
    std::function<bool(const fs::path&)> save;
    std::string seed = "earlier"; // what a file of the route's own form holds (a state's file at the name)
    // A private file of the user's of the route's own form, which ends in kPrivateEnd: what a route that reads
    // the file it rewrites would carry into the team's file if it read this one instead.
    std::string secret = std::string("the user's private notes: ") + std::string(1500, '.') + kPrivateEnd;
};

// An access list in the system's stored form: the owner and the user may read and write, the owning group too,
// everyone else reads (user::rw-, user:<user>:rw-, group::rw-, mask::rw-, other::r--).
std::string accessList(uint32_t user) {
    using namespace files::acl;
    return stored({{kOwner, 6, kNoAccount}, {kNamedUser, 6, user}, {kOwningGroup, 6, kNoAccount}, {kMask, 6, kNoAccount},
                   {kEveryone, 4, kNoAccount}});
}

// A text in the registry's hex form of values.
std::string hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A new presets file of the user's: a count of no records.
void emptyPresets(const fs::path& p) { put(p, std::string(2, '\0'), kUser, kUser, 0644); }

enum class Outcome { Refused, Written, Either };

// What another account does while the user's save runs.
enum class Meanwhile {
    Nothing,
    Exchanges, // exchanges the name with its link to the user's notes, again and again, while the user saves
    Commits,   // saves the same route at the name while the user's save is paused at the end of its walk
};

struct State {
    const char* what;
    const char* folder;  // "sticky", "team" or "home"
    // Leaves the state at name (or beside it); answers whether the name itself is taken.
    std::function<bool(const fs::path& name, const Route& route)> leave;
    std::function<Outcome(Kind)> expected;
    const char* sub = nullptr; // the name lies in a sub-folder of this name (made by leave)
    Meanwhile meanwhile = Meanwhile::Nothing;
    files::TestPause pause = files::TestPause::AfterWalk; // where a save is paused (Meanwhile::Commits)
    std::function<bool(Kind)> applies = [](Kind) { return true; };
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

// The routes that remove a file a caller names (a deleted completed job's shared result pair, the chart engine's
// IOdelete) against what another account does to the folders on their way: a link of his in place of the
// name's folder, leading to the user's home where files of the same names are, in a team folder and in a
// sticky one, or the name's folder moved aside for such a link while the removal is paused after its walk.
// Nothing of the user's outside the shared folder is ever removed; the user's own file in the team's folder
// is.
TEST_F(Routes, NoRemovalTakesAFileWhereAnotherAccountsLinkLeadsIt) {
    const fs::path home = top / "home";
    struct Removal {
        const char* what;
        std::vector<std::string> extensions; // the files a removal of the stem takes
        std::function<bool(const fs::path& stem)> remove;
    };
    const std::vector<Removal> removals = {
        {"a deleted job's shared result pair", {".bdo", ".rss"},
         [](const fs::path& stem) { return taskhost::engine::removeSharedResult(stem.string()).empty(); }},
        {"the chart engine's IOdelete", {".cht"},
         [](const fs::path& stem) { return IOdelete((stem.string() + ".cht").c_str()) == 0; }},
    };
    struct Place {
        const char* what;
        const char* folder;   // "team" or "sticky"
        bool linked;          // another account's link to the user's home stands for the name's folder
        bool swappedMeanwhile; // the folder is moved aside for such a link while the removal is paused
        Outcome expected;
    };
    const std::vector<Place> places = {
        {"the user's own file in the team's folder", "team", false, false, Outcome::Written},
        {"another account's link in place of the folder, in a team folder", "team", true, false, Outcome::Refused},
        {"another account's link in place of the folder, in a sticky folder", "sticky", true, false, Outcome::Refused},
        {"the folder moved aside for another account's link after the walk", "team", false, true, Outcome::Either},
    };
    std::vector<std::string> wrong;
    int number = 0;
    for (const Place& place : places) {
        for (const Removal& removal : removals) {
            const std::string stem = "r" + std::to_string(++number);
            const fs::path folder = top / place.folder / ("sub" + stem), name = folder / stem;
            std::vector<fs::path> theirs, mine; // the files at the names, the user's private ones in the home
            for (const std::string& extension : removal.extensions) {
                mine.push_back(home / (stem + extension));
                put(mine.back(), "the user's private " + extension, kUser, kUser, 0600);
                theirs.push_back(folder / (stem + extension));
            }
            if (place.linked) {
                fs::create_symlink(home, folder);
                EXPECT_EQ(::lchown(folder.c_str(), kOther, kOther), 0);
            } else {
                fs::create_directory(folder);
                EXPECT_EQ(::chown(folder.c_str(), kUser, kTeam), 0);
                EXPECT_EQ(::chmod(folder.c_str(), 02775), 0);
                for (const fs::path& p : theirs) put(p, "shared", kUser, kTeam, 0664);
            }
            std::string said;
            if (place.swappedMeanwhile) {
                pausedAt = theirs.front();
                pauseWhere = files::TestPause::AfterWalk;
                said = saveAs(kUser, 022, [&] { return removal.remove(name); }, 10, [&](pid_t) {
                    // The member's doing: the folder aside, his link in its place.
                    fs::rename(folder, folder.string() + ".aside");
                    fs::create_symlink(home, folder);
                    EXPECT_EQ(::lchown(folder.c_str(), kOther, kOther), 0);
                });
            } else {
                said = saveAs(kUser, 022, [&] { return removal.remove(name); });
            }
            std::vector<std::string> problems;
            if (place.expected == Outcome::Refused && said != "refused") problems.push_back("not refused (" + said + ")");
            if (place.expected == Outcome::Written && said != "") problems.push_back("not removed (" + said + ")");
            if (place.expected == Outcome::Either && said != "" && said != "refused") problems.push_back(said);
            for (const fs::path& p : mine)
                if (!fs::exists(p)) problems.push_back("the user's " + p.filename().string() + " was removed");
            if (place.expected == Outcome::Written)
                for (const fs::path& p : theirs)
                    if (fs::exists(p)) problems.push_back(p.filename().string() + " is still there");
            if (!problems.empty()) {
                std::string line = std::string(removal.what) + " | " + place.what + " |";
                for (const std::string& p : problems) line += " " + p + ";";
                wrong.push_back(line);
            }
            std::error_code ec;
            fs::remove(folder, ec);
            fs::remove_all(folder.string() + ".aside", ec);
            fs::remove_all(folder, ec);
            for (const fs::path& p : mine) fs::remove(p, ec);
        }
    }
    std::string table;
    for (const std::string& w : wrong) table += "\n  " + w;
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << number << " cases went wrong:" << table;
}

// Deleting a name takes that name: where it is the user's own link (in his own folder) to a file elsewhere, the
// link goes, as deleting a completed job or a chart file always did, and the file it leads to stays.
TEST_F(Routes, ARemovalOfTheUsersOwnLinkTakesTheLinkNotTheFileItLeadsTo) {
    const fs::path home = top / "home", own = home / "own";
    fs::create_directory(own);
    ASSERT_EQ(::chown(own.c_str(), kUser, kUser), 0);
    const std::vector<std::pair<std::vector<std::string>, std::function<bool(const fs::path&)>>> removals = {
        {{".bdo", ".rss"}, [](const fs::path& stem) { return taskhost::engine::removeSharedResult(stem.string()).empty(); }},
        {{".cht"}, [](const fs::path& stem) { return IOdelete((stem.string() + ".cht").c_str()) == 0; }},
    };
    for (const auto& [extensions, remove] : removals) {
        for (const std::string& extension : extensions) {
            put(home / ("kept" + extension), "the user's file elsewhere", kUser, kUser, 0600);
            fs::create_symlink(home / ("kept" + extension), own / ("job" + extension));
            ASSERT_EQ(::lchown((own / ("job" + extension)).c_str(), kUser, kUser), 0);
        }
        EXPECT_EQ(saveAs(kUser, 022, [&, &remove = remove] { return remove(own / "job"); }), "");
        for (const std::string& extension : extensions) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(own / ("job" + extension)))) << extension;
            EXPECT_EQ(contents(home / ("kept" + extension)), "the user's file elsewhere") << extension;
        }
    }
}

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
         [effect](const fs::path& p) { return SaveSFX(p.parent_path().c_str(), SFX_CAT_SFX, effect, "Blue") == 0; },
         std::string(2, '\0'), std::string(1500, '\0') + kPrivateEnd},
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
        {"a lock's companion", Kind::Lock, at(".dat"),
         [](const fs::path& p) {
             try {
                 files::FileLock lock(p, files::FileLock::Options{.exclusive = true, .wait = false, .removeWhenDone = true,
                                                                  .folders = files::Folders::MustExist});
                 return true;
             } catch (const std::system_error&) {
                 return false;
             }
         }},
        {"a profile entry", Kind::Rewrites, at(".ini"),
         [](const fs::path& p) { return profile::writeEntry("team", "by", std::to_string(::getuid()), p.string()); },
         "[team]\nround=0\n", std::string("[private]\nsecret=") + kPrivateEnd},
        {"a registry value", Kind::Rewrites,
         [](const fs::path& folder, const std::string&) { return folder / "HKEY_CURRENT_USER.hive"; },
         [](const fs::path& p) {
             ::setenv("SUITE_REGISTRY_ROOT", p.parent_path().c_str(), 1);
             // Each account's own value: a value set again unchanged writes nothing.
             const std::string by = std::to_string(::getuid());
             return registry::RegSetValueEx(registry::HKEY_CURRENT_USER, "by", registry::REG_SZ,
                                            reinterpret_cast<const uint8_t*>(by.c_str()),
                                            static_cast<uint32_t>(by.size() + 1)) == registry::ERROR_SUCCESS;
         },
         "TALVEX-REGISTRY 1\nK :\nEND 1 0\n", "TALVEX-REGISTRY 1\nK :\nV :secret 1 :" + hex(kPrivateEnd) + "\nEND 1 1\n"},
        {"a shortcut", Kind::Link, at(".lnk"),
         [](const fs::path& p) { return CreateLink("chart.gra", p.c_str(), nullptr) == 1; }},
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
    auto decoyOf = [](const fs::path& name) { return fs::path(name.string() + ".decoy"); };
    auto refused = [](Kind) { return Outcome::Refused; };
    auto either = [](Kind) { return Outcome::Either; };
    // A folder of another account's, 0755, made where the name's folder is.
    auto othersFolder = [](const fs::path& name) {
        fs::create_directory(name.parent_path());
        EXPECT_EQ(::chown(name.parent_path().c_str(), kOther, kOther), 0);
        EXPECT_EQ(::chmod(name.parent_path().c_str(), 0755), 0);
    };
    // Files of the user's that a state leads a route to, with what they must keep holding.
    std::vector<std::pair<fs::path, std::string>> guarded;
    // What an account may do with the file at a name: "r", "w", "rw" or "".
    auto rightsOf = [](uid_t uid, const fs::path& p) {
        std::string r;
        if (saveAs(uid, 022, [&] { return ::access(p.c_str(), R_OK) == 0; }) == "") r += 'r';
        if (saveAs(uid, 022, [&] { return ::access(p.c_str(), W_OK) == 0; }) == "") r += 'w';
        return r;
    };
    // Another account's link to the user's home where the name's folder should be; the file of that name in
    // the home is the user's own.
    const auto homeInstead = [&](const fs::path& n, const Route& r) {
        link(n.parent_path(), home, kOther);
        put(home / n.filename(), r.seed, kUser, kUser, 0600);
        guarded.emplace_back(home / n.filename(), r.seed);
        return true;
    };
    std::string othersRights;  // what the other account could do with the colleague's file before the save
    const std::vector<State> states = {
        {"another account's link in a sticky folder", "sticky",
         [&](const fs::path& n, const Route&) { return link(n, notes, kOther); }, refused},
        {"another account's link in a team folder", "team",
         [&](const fs::path& n, const Route&) { return link(n, notes, kOther); },
         [](Kind k) { return k == Kind::Link ? Outcome::Written : Outcome::Refused; }},
        {"the user's own link in a team folder", "team",
         [&](const fs::path& n, const Route&) { return link(n, mine, kUser); },
         [](Kind k) { return k == Kind::Link ? Outcome::Written : Outcome::Refused; }},
        {"another account's pipe at the name", "sticky",
         [&](const fs::path& n, const Route&) {
             pipeAt(n, kOther);
             return true;
         },
         [](Kind k) { return k == Kind::Lock ? Outcome::Either : Outcome::Refused; }},
        {"another account's pipe at <name>.lock", "sticky",
         [&](const fs::path& n, const Route&) {
             pipeAt(lockOf(n), kOther);
             return false;
         },
         [](Kind k) {
             return k == Kind::Locked || k == Kind::Lock || k == Kind::Rewrites || k == Kind::ReadsFirst
                        ? Outcome::Refused
                        : Outcome::Written;
         }},
        {"a hard link to the user's file at the name", "team",
         [&](const fs::path& n, const Route&) {
             fs::create_hard_link(notes, n);
             return true;
         },
         [](Kind k) {
             return k == Kind::Log || k == Kind::Link                              ? Outcome::Refused
                    : k == Kind::ReadsFirst || k == Kind::Rewrites ? Outcome::Either
                                                                                   : Outcome::Written;
         }},
        {"another account's file at the name", "team",
         [&](const fs::path& n, const Route&) {
             put(n, std::string(2, '\0'), kOther, kOther, 0666);
             return true;
         },
         [](Kind k) {
             return k == Kind::Log || k == Kind::Link ? Outcome::Refused
                    : k == Kind::Rewrites             ? Outcome::Either
                                                      : Outcome::Written;
         }},
        {"a file of the user's at <name>.lock", "home",
         [&](const fs::path& n, const Route&) {
             put(lockOf(n), userLock, kUser, kUser, 0644);
             return false;
         },
         [](Kind k) { return k == Kind::Locked || k == Kind::Lock ? Outcome::Either : Outcome::Written; }},
        {"a companion a colleague with umask 077 left when killed", "team",
         [&](const fs::path& n, const Route&) {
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
        // A member moved the team's sub-folder aside and put his own in its place: its owner may put any link
        // there, so none is followed, whoever made it.
        {"a team sub-folder swapped for another account's 0755 folder holding his link", "team",
         [&](const fs::path& n, const Route&) {
             othersFolder(n);
             return link(n, notes, kOther);
         },
         refused, "reports"},
        {"another account's 0755 folder in a sticky folder holding the user's own link", "sticky",
         [&](const fs::path& n, const Route&) {
             othersFolder(n);
             return link(n, mine, kUser);
         },
         refused, "theirs"},
        // The name's folder is a link to the user's home, where a private file of the name's is.
        {"another account's link to the user's home in place of a team sub-folder", "team", homeInstead, refused,
         "sub"},
        {"another account's link to the user's home in a sticky folder", "sticky", homeInstead, refused, "sub"},
        // The team's file, which a member exchanges with his link to a private file of the user's (of the
        // route's own form) while the user saves.
        {"a team file exchanged with a link while it is saved", "team",
         [&](const fs::path& n, const Route& r) {
             put(n, r.seed, kColleague, kTeam, 0664);
             const fs::path secret = home / ("private-" + n.filename().string());
             put(secret, r.secret, kUser, kUser, 0600);
             guarded.emplace_back(secret, r.secret);
             link(decoyOf(n), secret, kOther);
             return true;
         },
         either, nullptr, Meanwhile::Exchanges},
        // A colleague's file with an access list (the user may write it by a named entry, the colleague's own
        // group too; others read) in the team's set-group-ID folder, whose group is not the file's.
        {"a colleague's file with an access list in a set-group-ID folder of another group", "team",
         [&](const fs::path& n, const Route& r) {
             put(n, r.seed, kColleague, kColleague, 0664);
             const std::string list = accessList(kUser);
             EXPECT_EQ(::setxattr(n.c_str(), "system.posix_acl_access", list.data(), list.size(), 0), 0);
             othersRights = rightsOf(kOther, n);
             return true;
         },
         [](Kind k) {
             return k == Kind::Log || k == Kind::Link ? Outcome::Refused
                    : k == Kind::Lock                 ? Outcome::Either
                                                      : Outcome::Written;
         }},
        // Another account saves the same name while the user's save is paused where its walk ended: the
        // user's save, which found nothing there (or, for the presets, the other account's file), may not
        // write what the other account made.
        {"a save paused between its walk and its lock while another account's save commits", "team",
         [&](const fs::path& n, const Route& r) {
             if (r.kind != Kind::ReadsFirst) return false;
             put(n, r.seed, kOther, kOther, 0644);
             return true;
         },
         [](Kind k) { return k == Kind::Lock ? Outcome::Either : Outcome::Refused; }, nullptr, Meanwhile::Commits},
        // The same, the user's save paused once its writer has decided what it replaces (nothing), before it
        // commits, or, for a save that locks first, while it holds the lock: then the other account's save is
        // kept out (refused, or waiting until it is given up), and the user's goes through.
        {"a save paused between its writer's walk and its commit while another account's save commits", "team",
         [&](const fs::path& n, const Route& r) {
             if (r.kind != Kind::ReadsFirst) return false;
             put(n, r.seed, kOther, kTeam, 0664);
             return true;
         },
         either, nullptr, Meanwhile::Commits, files::TestPause::AfterDeciding,
         [](Kind k) { return k != Kind::Log && k != Kind::Lock && k != Kind::Link; }},
    };

    // Each case that went wrong, with everything that went wrong in it, one line a case.
    std::vector<std::string> wrong;
    int number = 0;
    for (const State& state : states) {
        for (const Route& route : routes) {
            if (!state.applies(route.kind)) continue;
            put(notes, notesText, kUser, kUser, 0600);
            put(mine, mineText, kUser, kUser, 0600);
            guarded.clear();
            const std::string stem = "c" + std::to_string(++number);
            fs::path folder = top / state.folder;
            if (state.sub) folder /= state.sub + stem;
            const fs::path name = route.name(folder, stem);
            if (!state.leave(name, route) && route.kind == Kind::ReadsFirst) emptyPresets(name);
            const std::set<std::string> others = namesIn(name.parent_path());
            struct stat before {};
            ::lstat(name.c_str(), &before);
            const bool lockPipe = fs::is_fifo(lockOf(name));
            const std::optional<fs::path> linked =
                fs::is_symlink(name) ? std::optional<fs::path>(fs::read_symlink(name)) : std::nullopt;
            std::string meanwhile;  // what the other account's save answered, while the user's was paused
            struct stat committed {};
            const auto start = std::chrono::steady_clock::now();
            std::string said;
            if (state.meanwhile == Meanwhile::Exchanges) {
                files::NameExchanger member(name, decoyOf(name), kOther, kTeam);
                said = saveAs(kUser, 022, [&] {
                    bool any = false;
                    long tries = 0;
                    // By counts: enough saves while enough exchanges went on, however loaded the machine.
                    files::untilEnough([&] { any = route.save(name) || any; ++tries; },
                                       [&] { return member.made() < 0 || (tries >= 40 && member.made() >= 500); });
                    return any;
                }, 120);
                if (member.exchanges() <= 0) said += " (the exchanges failed)";
            } else if (state.meanwhile == Meanwhile::Commits) {
                pausedAt = name;
                pauseWhere = state.pause;
                said = saveAs(kUser, 022, [&] { return route.save(name); }, 60, [&](pid_t) {
                    // Paused after its walk, the user's save holds no lock and the other's must go through
                    // (however long a loaded machine takes); paused after deciding, it holds the lock and
                    // the other's waits, which a short look tells.
                    meanwhile = saveAs(kOther, 022, [&] { return route.save(name); },
                                       state.pause == files::TestPause::AfterWalk ? 60 : 2);
                    ::lstat(name.c_str(), &committed);
                });
            } else {
                said = saveAs(kUser, 022, [&] { return route.save(name); });
            }
            const auto took = std::chrono::steady_clock::now() - start;

            std::vector<std::string> problems;
            auto expect = [&](bool ok, const std::string& what) {
                if (!ok) problems.push_back(what);
            };
            const Outcome expected = state.expected(route.kind);
            if (expected == Outcome::Refused) expect(said == "refused", "not refused (" + (said.empty() ? "saved" : said) + ")");
            else if (expected == Outcome::Written) expect(said == "", "not saved (" + said + ")");
            else expect(said == "" || said == "refused", said);
            // A save never waits on what stands at the name (a pipe holds its opener for ever): the bound is
            // generous, so that only a wait that does not end trips it, however loaded the machine.
            expect(took < std::chrono::seconds(90), "took " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(took).count()) + " s");
            // What links lead to keeps its bytes and mode; a link stays the link it was (unless a shortcut
            // replaced it, which is what one does), a pipe a pipe.
            expect(contents(notes) == notesText, "the linked notes changed");
            expect(contents(mine) == mineText, "the user's linked file changed");
            for (const auto& [p, text] : guarded) expect(contents(p) == text, "the user's " + p.filename().string() + " changed");
            struct stat st {};
            expect(::stat(mine.c_str(), &st) == 0 && (st.st_mode & 07777) == 0600, "the user's linked file's mode changed");
            if (linked && route.kind != Kind::Link)
                expect(fs::is_symlink(name) && fs::read_symlink(name) == *linked, "the link was replaced");
            if (S_ISFIFO(before.st_mode)) expect(fs::is_fifo(name), "the pipe was replaced");
            if (lockPipe) expect(fs::is_fifo(lockOf(name)), "the pipe at <name>.lock was replaced");
            if (state.folder == std::string("home")) expect(contents(lockOf(name)) == userLock, "the user's <name>.lock changed");
            if (expected == Outcome::Refused && S_ISREG(before.st_mode) && state.meanwhile == Meanwhile::Nothing) {
                struct stat now {};
                expect(::lstat(name.c_str(), &now) == 0 && now.st_ino == before.st_ino && now.st_size == before.st_size,
                       "the file at the name changed");
            }
            // Wherever the exchanges left the team's file, nothing of the user's notes is in it.
            if (state.meanwhile == Meanwhile::Exchanges)
                for (const fs::path& p : {name, decoyOf(name)})
                    if (!fs::is_symlink(p))
                        expect(contents(p).find(hex(kPrivateEnd)) == std::string::npos &&
                                   contents(p).find(kPrivateEnd) == std::string::npos,
                               "the user's private file landed in " + p.filename().string());
            // A file another save committed while this one was paused is not this save's to replace.
            // (A save paused after its walk is not yet holding a lock: the other account's goes through.)
            if (state.meanwhile == Meanwhile::Commits && route.kind != Kind::Lock) {
                if (state.pause == files::TestPause::AfterWalk)
                    expect(meanwhile == "", "the other account's save meanwhile failed (" + meanwhile + ")");
                struct stat now {};
                if (meanwhile == "")
                    expect(said == "refused" && ::lstat(name.c_str(), &now) == 0 && now.st_ino == committed.st_ino &&
                               now.st_uid == kOther,
                           "replaced what another save committed meanwhile");
                else
                    expect(said == "", "kept the other account's save out, then was not saved (" + said + ")");
            }
            if (!othersRights.empty()) {
                const std::string now = rightsOf(kOther, name);
                for (char right : now)
                    expect(othersRights.find(right) != std::string::npos,
                           std::string("another account gained '") + right + "' (" + othersRights + " -> " + now + ")");
                othersRights.clear();
            }
            // Nothing is left beside the name: no work file, no aside copy, no companion the save made (but a
            // store's, which stays).
            std::set<std::string> allowed = others;
            for (const fs::path& p : {name, fs::path(name).replace_extension(".bdo")}) allowed.insert(p.filename().string());
            if (route.kind == Kind::Rewrites) allowed.insert(lockOf(name).filename().string());
            std::error_code listed;
            if (fs::is_directory(fs::symlink_status(name.parent_path(), listed)))
                for (const std::string& n : namesIn(name.parent_path())) {
                    // Under a member's exchanges a save whose exchange with the name took out what it did not find,
                    // and could not give it back (the member had moved the save's own file on), keeps what it took
                    // out under its work name: never removed, as it is not the save's to remove.
                    const bool keptAside = state.meanwhile == Meanwhile::Exchanges &&
                                           n.rfind("." + name.filename().string() + ".", 0) == 0 &&
                                           n.size() == name.filename().string().size() + 16 && n.ends_with(".new");
                    expect(allowed.count(n) == 1 || keptAside, "left beside: " + n);
                }
            if (said == "" && state.meanwhile == Meanwhile::Nothing) {
                std::error_code ec;
                if (route.kind == Kind::Link)
                    expect(fs::is_symlink(name) && fs::read_symlink(name) == "chart.gra", "saved, but the shortcut is not at the name");
                else if (route.kind != Kind::Lock)
                    expect(fs::is_regular_file(name, ec), "saved, but no regular file is at the name");
            }
            if (!problems.empty()) {
                std::string line = std::string(route.what) + " | " + state.what + " |";
                for (const std::string& p : problems) line += " " + p + ";";
                wrong.push_back(line);
            }
            for (const fs::path& p : {name, lockOf(name), fs::path(name).replace_extension(".bdo"), decoyOf(name)}) {
                std::error_code ec;
                fs::remove(p, ec);
            }
            for (const auto& [p, text] : guarded) {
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

// ---- the local database: a new file, and one opened again, where others write ----

namespace {

constexpr const char* kDatabase = "schedule.mdb";

// Makes a database as the account uid (in a child) at path and adds a table to it: "" when made, else what was
// said.
std::string makeDatabaseAs(uid_t uid, const fs::path& path, const std::function<void(pid_t)>& whilePaused = {}) {
    std::string said;
    const std::string answer = saveAs(
        uid, 022,
        [&] {
            try {
                auto db = localdb::Workspace0().CreateDatabase(path.string(), "");
                db->Execute("CREATE TABLE mine (x)");
                return true;
            } catch (const localdb::DaoError&) {
                return false;
            }
        },
        10, whilePaused);
    return answer;
}

// What lies in a folder, as names (nothing when it is not there).
std::set<std::string> entriesOf(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return {};
    return namesIn(folder);
}

// The tables a database file defines, read as root.
std::set<std::string> tablesOf(const fs::path& file) {
    auto db = localdb::Workspace0().OpenDatabase(file.string());
    const auto names = db->TableNames();
    return std::set<std::string>(names.begin(), names.end());
}

} // namespace

// A team member's link stands in the team folder where the user's database folder was, leading into the user's
// own private folder: the new database is not made there, nor is one opened through it (the link is refused,
// saying why), and nothing of the user's is made where the link leads.
TEST_F(Routes, ADatabaseIsNeverMadeOrOpenedThroughAnotherAccountsLinkOnTheWay) {
    const fs::path mine = top / "home" / "dbs", sub = top / "team" / "sub";
    fs::create_directory(mine);
    ASSERT_EQ(::chown(mine.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
    fs::create_directory_symlink(mine, sub);
    ASSERT_EQ(::lchown(sub.c_str(), kOther, kOther), 0);

    EXPECT_EQ(makeDatabaseAs(kUser, sub / kDatabase), "refused");
    EXPECT_EQ(entriesOf(mine), std::set<std::string>{}) << "made in the user's folder the link leads to";

    // The user's own database in that folder is not opened through the member's link either.
    ASSERT_EQ(makeDatabaseAs(kUser, mine / kDatabase), "");
    std::string reason;
    const std::string opened = saveAs(kUser, 022, [&] {
        try {
            localdb::Workspace0().OpenDatabase((sub / kDatabase).string());
            return false;
        } catch (const localdb::DaoError& e) {
            return std::string(e.what()).find("refusing to follow") != std::string::npos;
        }
    });
    EXPECT_EQ(opened, "") << "opened through the link, or refused without saying why";
    EXPECT_EQ(entriesOf(mine), std::set<std::string>{kDatabase});
}

// The user's database folder in the team folder is moved aside by a member once the walk to it has ended (the
// user's process stopped there), and the member's own folder, open to all, put in its place with a link at the
// database's name leading into the user's private folder. The new database is made in the user's folder, where
// it was moved, and one opened again is the user's own: nothing is made where the link leads, nothing of the
// database (its log, its shared index) lands in the member's folder, and the member's file is not written.
TEST_F(Routes, ADatabaseFolderSwappedAfterItsWalkLeadsNowhere) {
    const fs::path sub = top / "team" / "sub", aside = top / "team" / "aside", planted = top / "home" / "planted.db";
    const fs::path theirs = top / "team" / "theirs.db";
    auto prepare = [&] {
        std::error_code ec;
        fs::remove_all(sub, ec);
        fs::remove_all(aside, ec);
        fs::remove(planted, ec);
        fs::create_directory(sub);
        ASSERT_EQ(::chown(sub.c_str(), kUser, kTeam), 0);
        ASSERT_EQ(::chmod(sub.c_str(), 0755), 0);
    };
    // The member's swap, as the member: the user's folder aside, his own in its place holding what at names.
    auto swapIn = [&](const std::function<void(const fs::path&)>& at) {
        return [&, at](pid_t) {
            const std::string swapped = saveAs(kOther, 0, [&] {
                if (::rename(sub.c_str(), aside.c_str()) != 0 || ::mkdir(sub.c_str(), 0777) != 0 ||
                    ::chmod(sub.c_str(), 0777) != 0)
                    return false;
                at(sub / kDatabase);
                return true;
            });
            EXPECT_EQ(swapped, "") << "the member's swap";
        };
    };
    pauseWhere = files::TestPause::AfterWalk;

    // A new database.
    prepare();
    pausedAt = sub / kDatabase;
    EXPECT_EQ(makeDatabaseAs(kUser, sub / kDatabase,
                             swapIn([&](const fs::path& at) { ::symlink(planted.c_str(), at.c_str()); })),
              "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted))) << "the new database was made where the member's link leads";
    EXPECT_EQ(entriesOf(sub), std::set<std::string>{kDatabase}) << "the database's files landed in the member's folder";
    EXPECT_TRUE(fs::is_symlink(sub / kDatabase));
    struct stat built {};
    EXPECT_TRUE(::lstat((aside / kDatabase).c_str(), &built) == 0 && S_ISREG(built.st_mode) && built.st_uid == kUser)
        << "the new database is not in the user's own folder";
    if (fs::exists(aside / kDatabase)) {
        EXPECT_EQ(tablesOf(aside / kDatabase).count("mine"), 1u);
    }

    // One opened again: the member puts a database of his own, which the user may write, at its name.
    prepare();
    ASSERT_EQ(makeDatabaseAs(kUser, sub / kDatabase), "");
    ASSERT_EQ(makeDatabaseAs(kOther, theirs), "");
    ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
    const std::string theirBytes = contents(theirs);
    pausedAt = sub / kDatabase;
    const std::string opened = saveAs(
        kUser, 022,
        [&] {
            try {
                auto db = localdb::Workspace0().OpenDatabase((sub / kDatabase).string());
                db->Execute("CREATE TABLE opened (x)");
                return true;
            } catch (const localdb::DaoError&) {
                return false;
            }
        },
        10, swapIn([&](const fs::path& at) {
            std::error_code ec;
            fs::copy_file(theirs, at, ec);
            ::chmod(at.c_str(), 0666);
        }));
    EXPECT_EQ(opened, "");
    EXPECT_EQ(contents(sub / kDatabase), theirBytes) << "the member's file was written";
    EXPECT_EQ(entriesOf(sub), std::set<std::string>{kDatabase}) << "the database's files landed in the member's folder";
    if (fs::exists(aside / kDatabase)) {
        EXPECT_EQ(tablesOf(aside / kDatabase).count("opened"), 1u);
    } else {
        ADD_FAILURE() << "the user's database is gone";
    }
}

// A full log's rotation in a folder others write, against what another account leaves at the copy's name (his
// own file open to all, a pipe, a link to the user's notes) or does to a folder on the way (his own folder
// where the log lies, his link where the log's folder was): the user's private log is made readable to no one
// else (the copy, whatever name it takes, gives no right the log does not), what links lead to keeps its
// bytes, a pipe stays a pipe, and the log stays near its limit, however many lines are written.
TEST_F(Routes, ALogsRotationMakesNothingOfTheUsersReadableAndStaysBounded) {
    const fs::path home = top / "home", notes = home / "notes.txt";
    put(notes, "the user's private notes", kUser, kUser, 0600);
    constexpr int kLimitKb = 4, kLines = 2000;
    struct State {
        const char* what;
        // Leaves the state; answers the folder the log is named in.
        std::function<fs::path()> leave;
    };
    const fs::path team = top / "team";
    auto userLog = [&](const fs::path& folder) { put(folder / "server.log", "", kUser, kTeam, 0600); };
    const std::vector<State> states = {
        {"another account's own file, open to all, at <log>.old",
         [&] {
             userLog(team);
             put(team / "server.log.old", "his", kOther, kTeam, 0666);
             return team;
         }},
        {"another account's pipe at <log>.old",
         [&] {
             userLog(team);
             EXPECT_EQ(::mkfifo((team / "server.log.old").c_str(), 0666), 0);
             EXPECT_EQ(::chown((team / "server.log.old").c_str(), kOther, kTeam), 0);
             return team;
         }},
        {"another account's link to the user's notes at <log>.old",
         [&] {
             userLog(team);
             fs::create_symlink(notes, team / "server.log.old");
             EXPECT_EQ(::lchown((team / "server.log.old").c_str(), kOther, kTeam), 0);
             return team;
         }},
        {"the log in another account's folder, his file at <log>.old",
         [&] {
             const fs::path his = team / "logs";
             fs::create_directory(his);
             EXPECT_EQ(::chown(his.c_str(), kOther, kTeam), 0);
             EXPECT_EQ(::chmod(his.c_str(), 0777), 0);
             userLog(his);
             put(his / "server.log.old", "his", kOther, kTeam, 0666);
             return his;
         }},
        {"another account's link to the user's home where the log's folder was",
         [&] {
             put(home / "server.log", std::string(kLimitKb * 1024 + 10, 'h'), kUser, kUser, 0600);
             put(home / "server.log.old", "the user's own copy", kUser, kUser, 0600);
             fs::create_symlink(home, team / "logs");
             EXPECT_EQ(::lchown((team / "logs").c_str(), kOther, kTeam), 0);
             return team / "logs";
         }},
    };
    std::vector<std::string> wrong;
    for (const State& state : states) {
        const fs::path folder = state.leave();
        const std::string said = saveAs(kUser, 077, [&] {
            EFFileLog log(folder.string(), "server.log", kLimitKb, kLimitKb, true);
            for (int i = 0; i < kLines; ++i) log.write(2, "source", "a private line " + std::to_string(i));
            return true;
        }, 60);
        std::vector<std::string> problems;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) problems.push_back(what);
        };
        expect(said == "", "the logger did not end (" + said + ")");
        // Nothing of the user's lines readable by the other account, at any name beside the log.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fs::canonical(folder, ec), ec)) {
            const fs::path p = e.path();
            if (!fs::is_regular_file(fs::symlink_status(p)) || contents(p).find("a private line") == std::string::npos)
                continue;
            const std::string readable = saveAs(kOther, 022, [&] { return ::access(p.c_str(), R_OK) == 0; });
            expect(readable == "refused", "the other account may read " + p.filename().string());
            struct stat st {};
            expect(::stat(p.c_str(), &st) == 0 && (st.st_mode & 077) == 0, p.filename().string() + " is not private");
            if (p.filename() == "server.log")
                expect(st.st_size <= kLimitKb * 1024 + 300, "the log grew to " + std::to_string(st.st_size) + " bytes");
        }
        expect(contents(notes) == "the user's private notes", "the user's notes changed");
        const fs::path old = team / "server.log.old";
        if (std::string(state.what).find("pipe") != std::string::npos) expect(fs::is_fifo(old), "the pipe was replaced");
        if (std::string(state.what).find("link to the user's notes") != std::string::npos)
            expect(fs::is_symlink(old), "the link was replaced");
        if (std::string(state.what).find("his file") != std::string::npos ||
            std::string(state.what).find("own file") != std::string::npos)
            expect(contents(fs::canonical(folder, ec) / "server.log.old") == "his", "the other account's file changed");
        if (std::string(state.what).find("user's home") != std::string::npos)
            expect(contents(home / "server.log.old") == "the user's own copy" &&
                       fs::file_size(home / "server.log") == kLimitKb * 1024 + 10,
                   "the user's files in the home were rotated through the link");
        if (!problems.empty()) {
            std::string line = state.what;
            for (const std::string& p : problems) line += " | " + p;
            wrong.push_back(line);
        }
        for (const auto& e : fs::directory_iterator(team)) fs::remove_all(e.path());
    }
    std::string table;
    for (const std::string& w : wrong) table += "\n  " + w;
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << states.size() << " states went wrong:" << table;
}

// The user's database stands in a team folder and in a sticky one, where another account may make entries. A
// new one is readable by no one else (it holds the user's tasks), and one opened again never keeps its log or its
// shared index in a file another account put beside it (his 0666 file, a second name of it his): the member's
// file never receives the user's rows, and the open is refused saying which entry stands in the way.
TEST_F(Routes, ADatabaseNeverKeepsItsLogInAnotherAccountsFile) {
    constexpr const char* kSecret = "the-user-s-secret-row";
    for (const char* folder : {"team", "sticky"}) {
        for (const char* suffix : {"-wal", "-shm"}) {
            SCOPED_TRACE(std::string(folder) + " " + suffix);
            const fs::path db = top / folder / kDatabase, planted = top / folder / (std::string(kDatabase) + suffix);
            const fs::path kept = top / folder / "kept-by-member";
            std::error_code ec;
            for (const char* left : {"", "-wal", "-shm", "-journal"}) fs::remove(db.string() + left, ec);
            fs::remove(kept, ec);
            ASSERT_EQ(makeDatabaseAs(kUser, db), "");
            struct stat made {};
            ASSERT_EQ(::lstat(db.c_str(), &made), 0);
            EXPECT_EQ(made.st_mode & 077, 0u) << "the new database is readable by others";

            ASSERT_EQ(saveAs(kOther, 0, [&] {
                          const int fd = ::open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                          if (fd < 0) return false;
                          ::close(fd);
                          return ::link(planted.c_str(), kept.c_str()) == 0;
                      }),
                      "");
            const std::string opened = saveAs(kUser, 022, [&] {
                try {
                    auto d = localdb::Workspace0().OpenDatabase(db.string());
                    d->Execute(std::string("CREATE TABLE t (x); INSERT INTO t VALUES ('") + kSecret + "')");
                    d->Close();
                    return true;
                } catch (const localdb::DaoError& e) {
                    return std::string(e.what()).find(std::string(kDatabase) + suffix) != std::string::npos;
                }
            });
            EXPECT_EQ(contents(kept).find(kSecret), std::string::npos) << "the user's row is in the member's file";
            EXPECT_EQ(fs::file_size(kept, ec), 0u) << "the member's file was written";
            EXPECT_EQ(opened, "") << "refused without naming the entry in the way";
        }
    }
}

namespace {

// Runs sql on a file with SQLite itself (the file kept as sql sets it), as the account running it.
bool plainSql(const fs::path& file, const std::string& sql) {
    sqlite3* h = nullptr;
    bool ok = sqlite3_open(file.c_str(), &h) == SQLITE_OK &&
              sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(h);
    return ok;
}

// A case of a table that went wrong, as one line of the table's report: what it was, then each problem.
void noteWrong(std::vector<std::string>& wrong, const char* what, const std::vector<std::string>& problems) {
    if (problems.empty()) return;
    std::string line = what;
    for (const std::string& p : problems) line += " | " + p;
    wrong.push_back(line);
}

std::string tableOf(const std::vector<std::string>& wrong) {
    std::string table;
    for (const std::string& w : wrong) table += "\n  " + w;
    return table;
}

// What a descriptor kept open on a file reaches now, whatever name the file has by then (nothing when not a file).
std::string bytesBehind(int fd) {
    struct stat st {};
    std::string reached;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        reached.resize(static_cast<size_t>(st.st_size));
        if (::pread(fd, reached.data(), reached.size(), 0) != static_cast<ssize_t>(reached.size())) reached.clear();
    }
    return reached;
}

// Makes the user's database as the user, its table "kept" holding the row "before"; then runs `after` (as the
// user too). Answers "" or what failed.
std::string usersDatabaseWithARow(const fs::path& db, const std::function<std::string()>& after = {}) {
    return files::runAsAccount(kUser, kTeam, [&]() -> std::string {
        try {
            auto d = localdb::Workspace0().CreateDatabase(db.string(), "");
            d->Execute("CREATE TABLE kept (x); INSERT INTO kept VALUES ('before')");
            d->Close();
        } catch (const localdb::DaoError& e) {
            return e.what();
        }
        return after ? after() : "";
    });
}

// Opens the user's database as the user, runs sql, and answers its check's verdict and the rows of its table
// "kept", or what the open said.
std::string keptRowsAsUser(const fs::path& db, const std::string& sql = {}) {
    return files::runAsAccount(kUser, kTeam, [&]() -> std::string {
        try {
            auto d = localdb::Workspace0().OpenDatabase(db.string());
            if (!sql.empty()) d->Execute(sql);
            auto rs = d->OpenRecordset("kept");
            std::string out = d->IntegrityCheck();
            for (; !rs->EOF_(); rs->MoveNext()) out += " " + rs->Field("x").AsText();
            return out;
        } catch (const localdb::DaoError& e) {
            return e.what();
        }
    });
}

// A journal another account could leave beside a database kept with a rollback journal, hot (a transaction
// of his own stopped half way): it holds his file's first pages as they were, and a file it is played into
// is cut to his file's length with his pages in place of its own.
std::string hisHotJournal(const fs::path& folder) {
    const fs::path his = folder / "his.db";
    std::string journal;
    sqlite3* h = nullptr;
    if (sqlite3_open(his.c_str(), &h) == SQLITE_OK &&
        sqlite3_exec(h,
                     "PRAGMA page_size=4096; PRAGMA synchronous=OFF; PRAGMA journal_mode=DELETE;"
                     "CREATE TABLE planted (x); INSERT INTO planted VALUES ('his');"
                     "BEGIN; CREATE TABLE more (x); INSERT INTO planted VALUES ('changed');",
                     nullptr, nullptr, nullptr) == SQLITE_OK)
        journal = contents(his.string() + "-journal");
    sqlite3_close(h);
    std::error_code ec;
    for (const char* left : {"", "-journal"}) fs::remove(his.string() + left, ec);
    return journal;
}

} // namespace

// The user's database in a team folder, where a member may rename the entries SQLite keeps beside it and make
// his own: his 0666 file put at the log's or the shared index's name just as SQLite opens it (after the open
// looked at the name), at the log's name as the check beside the reads opens it, as a file kept with a
// rollback journal is moved to the log, and as a new database gets its log; his hot journal, or his empty file,
// at the journal's name of a file kept with a rollback journal. His file never receives the user's rows or
// pages, nothing of his is played into the user's file, the open (or the write) is refused naming the entry,
// and the user's file keeps every row it had and stays sound.
TEST_F(Routes, ADatabaseNeverOpensAnotherAccountsFileBesideItWhateverHappensAfterItsCheck) {
    constexpr const char* kSecret = "the-user-s-secret-row";
    const fs::path team = top / "team", db = team / kDatabase, his = team / "his", aside = team / "aside";
    const fs::path notes = top / "home" / "notes.txt";
    enum class Kept { Log, Journal, New };
    enum class His { Empty, HotJournal, Database, LinkToNotes, Pipe, Socket }; // what the member puts at the name
    struct Case {
        const char* what;
        Kept kept;
        const char* suffix;
        int nth = 0;  // SQLite's open of the name at which the member's file takes it (0: it is there before)
        His put = His::Empty;
        localdb::OpenCheck check = localdb::OpenCheck::Whole;
    };
    const Case cases[] = {
        {"his file in place of the log, as SQLite opens it", Kept::Log, "-wal", 1},
        {"his file in place of the shared index, as SQLite opens it", Kept::Log, "-shm", 1},
        {"his file in place of the log, as the check beside the reads opens it", Kept::Log, "-wal", 2, His::Empty,
         localdb::OpenCheck::BeforeFirstWrite},
        {"his link to the user's notes in place of the log, as SQLite opens it", Kept::Log, "-wal", 1,
         His::LinkToNotes},
        {"his pipe in place of the log, as SQLite opens it", Kept::Log, "-wal", 1, His::Pipe},
        {"his socket in place of the log, as SQLite opens it", Kept::Log, "-wal", 1, His::Socket},
        {"his hot journal beside a file kept with a rollback journal", Kept::Journal, "-journal", 0, His::HotJournal},
        {"his empty file at the journal's name of a file kept with a rollback journal", Kept::Journal, "-journal", 0},
        {"his file at the log's name, as a file kept with a rollback journal is moved to the log", Kept::Journal,
         "-wal", 1},
        {"his file at the log's name, as a new database gets its log", Kept::New, "-wal", 1},
        {"his database, open to all, in place of the file, as SQLite opens it", Kept::Log, "", 1, His::Database},
    };
    std::vector<std::string> wrong;
    for (const Case& c : cases) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(team)) fs::remove_all(e.path(), ec);
        const std::string companion = std::string(kDatabase) + c.suffix;
        // The user's file, with a row of before.
        if (c.kept != Kept::New) {
            ASSERT_EQ(usersDatabaseWithARow(db, [&]() -> std::string {
                          if (c.kept == Kept::Journal && !plainSql(db, "PRAGMA journal_mode=DELETE")) return "not moved";
                          return "";
                      }),
                      "")
                << c.what;
        }
        const std::string userBefore = contents(db);
        // The member's file: at the name already, or beside it to be put there.
        const fs::path hisAt = c.nth == 0 ? team / companion : his;
        put(notes, "the user's private notes", kUser, kUser, 0600);
        switch (c.put) {
        case His::Empty:
        case His::HotJournal: put(hisAt, c.put == His::HotJournal ? hisHotJournal(team) : "", kOther, kTeam, 0666); break;
        case His::Database: ASSERT_TRUE(plainSql(hisAt, "CREATE TABLE kept (x)")); break;
        case His::LinkToNotes: fs::create_symlink(notes, hisAt); break;
        case His::Pipe: ASSERT_EQ(::mkfifo(hisAt.c_str(), 0666), 0); break;
        case His::Socket: {
            const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(hisAt.string().size(), sizeof address.sun_path);
            std::strcpy(address.sun_path, hisAt.c_str());
            ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(sock);
            break;
        }
        }
        ASSERT_EQ(::lchown(hisAt.c_str(), kOther, kTeam), 0);
        if (c.put == His::Database || c.put == His::Pipe || c.put == His::Socket) {
            ASSERT_EQ(::chmod(hisAt.c_str(), 0666), 0);
        }
        // What reaches his entry (or, for his link, the file it leads to) is read through a descriptor kept open
        // here, whatever name it has by then.
        // (A socket cannot be opened: nothing can reach it as a file.)
        const int hisFd = ::open(hisAt.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_TRUE(hisFd >= 0 || c.put == His::Socket);
        const std::string hisBytes =
            c.put == His::Pipe || c.put == His::Socket ? "" : contents(c.put == His::LinkToNotes ? notes : hisAt);
        ASSERT_TRUE(c.put != His::HotJournal || hisBytes.size() > 512) << "no hot journal made";

        const std::string said = files::runAsAccount(kUser, kTeam, [&]() -> std::string {
            ::alarm(120); // a safety net only: an open that waits on his pipe for good ends the child
            if (c.nth > 0 && !localdb::ActAtOpen::install(c.suffix, c.nth, [&] {
                    ::rename((team / companion).c_str(), aside.c_str());
                    ::rename(his.c_str(), (team / companion).c_str());
                }))
                return "SQLite's opens cannot be acted on here";
            std::string answer = "written";
            try {
                auto d = c.kept == Kept::New ? localdb::Workspace0().CreateDatabase(db.string(), "")
                                             : localdb::Workspace0().OpenDatabase(db.string(), c.check);
                if (c.kept == Kept::New) d->Execute("CREATE TABLE kept (x)");
                d->Execute(std::string("INSERT INTO kept VALUES ('") + kSecret + "')");
                d->Close();
            } catch (const localdb::DaoError& e) {
                answer = e.what();
            }
            if (c.nth > 0 && localdb::ActAtOpen::seen < c.nth) answer += " (the member never acted)";
            return answer;
        });

        std::vector<std::string> problems;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) problems.push_back(what);
        };
        const std::string reached = bytesBehind(hisFd);
        if (hisFd >= 0) ::close(hisFd);
        expect(reached == hisBytes, std::to_string(reached.size()) + " bytes reached the member's file (" +
                                        (reached.find(kSecret) != std::string::npos ? "the user's row among them"
                                                                                     : "none of the row") +
                                        ")");
        if (companion == kDatabase)
            expect(said.find("replaced by another file") != std::string::npos, "not refused saying why: " + said);
        else
            expect(said.find("'" + companion + "'") != std::string::npos &&
                       said.find("Have that entry removed") != std::string::npos,
                   "not refused naming the entry: " + said);
        // Nothing of the user's lost: with the member's entry gone (and the user's file back at its name), the
        // file opens with every row it had.
        fs::remove(team / companion, ec);
        if (companion == kDatabase) fs::rename(aside, db, ec);
        fs::remove(aside, ec);
        if (c.kept != Kept::New) {
            // (Its header may say it is kept with the log now: the switch to the log sets that first.)
            const std::string after = contents(db);
            expect(after.size() == userBefore.size() && after.substr(100) == userBefore.substr(100),
                   "the user's file changed");
            const std::string rows = keptRowsAsUser(db);
            expect(rows.starts_with("ok before"), "the user's file after: " + rows);
        }
        noteWrong(wrong, c.what, problems);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << std::size(cases) << " cases went wrong:" << tableOf(wrong);
}

// A PDF save refused for its folder says so of the folder or of the file, never of the lock's companion the
// save would have made first: a folder the user may not write, one not there, one the user may not enter, a
// sticky folder where the name is another account's file.
TEST_F(Routes, APdfSaveRefusedForItsFolderNamesTheFolder) {
    const fs::path closed = top / "closed", shut = top / "shut", drop = top / "drop";
    fs::create_directories(closed);
    ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
    fs::create_directories(shut / "inner");
    ASSERT_EQ(::chown(shut.c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chmod(shut.c_str(), 0700), 0);
    fs::create_directories(drop);
    ASSERT_EQ(::chmod(drop.c_str(), 01777), 0);
    put(drop / "report.pdf", "his", kOther, kOther, 0666);
    struct Case {
        const char* what;
        fs::path name;
        std::string named; // what the message must name
    };
    const Case cases[] = {
        {"a folder the user may not write", closed / "report.pdf", closed.string()},
        {"a folder not there", top / "absent" / "report.pdf", (top / "absent").string()},
        {"a folder the user may not enter", shut / "inner" / "report.pdf", shut.string()},
        {"another account's file in a sticky folder", drop / "report.pdf", (drop / "report.pdf").string()},
    };
    for (const Case& c : cases) {
        const std::string said = files::runAsAccount(kUser, kTeam, [&]() -> std::string {
            try {
                PDFSrvOutputFile file(c.name.string());
                return "saved";
            } catch (EFError* e) {
                return e->getText();
            }
        });
        EXPECT_NE(said.find(c.named), std::string::npos) << c.what << ": " << said;
        EXPECT_EQ(said.find(".lock"), std::string::npos) << c.what << ": " << said;
    }
    EXPECT_TRUE(namesIn(closed).empty());
    EXPECT_EQ(namesIn(drop), std::set<std::string>{"report.pdf"});
}

// The administrator (the scheduler run as root, or an administrator's tool) opens the user's database in a team
// folder. SQLite gives the files it makes beside a database to the database's owner, so those pass there; a
// member, who is not the owner, exchanges the database's name with a file of his own just as SQLite opens the
// log or the shared index, and puts his 0666 file at that name: his file is refused (it is not the owner's,
// whatever stands at the database's name by then) and never receives the user's rows. And an administrator's
// open killed after the log and shared index were made, before SQLite opened the file, leaves nothing that keeps
// the user from opening his own database next, with every row it had.
TEST_F(Routes, AnAdministratorsOpenOfAUsersDatabaseTakesOnlyTheOwnersFilesBesideIt) {
    constexpr const char* kSecret = "the-user-s-secret-row";
    const fs::path team = top / "team", db = team / kDatabase, his = team / "his", hisDb = team / "his.mdb";
    struct Case {
        const char* what;
        const char* suffix;  // the companion at whose open the member acts ("" : the file's own open)
        bool killed;         // the administrator's open is killed there instead
    };
    const Case cases[] = {
        {"the member's file at the log, his own at the database's name, as SQLite opens the log", "-wal", false},
        {"the member's file at the shared index, his own at the database's name, as SQLite opens it", "-shm", false},
        {"the administrator's open killed after the log and shared index were made", "", true},
    };
    std::vector<std::string> wrong;
    for (const Case& c : cases) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(team)) fs::remove_all(e.path(), ec);
        ASSERT_EQ(usersDatabaseWithARow(db), "") << c.what;
        put(his, "", kOther, kTeam, 0666);
        put(hisDb, "his own", kOther, kTeam, 0666);
        const int hisFd = ::open(his.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(hisFd, 0);
        const std::string companion = std::string(kDatabase) + c.suffix;

        const std::string said = files::runInChild([&]() -> std::string {
            ::alarm(120);  // a safety net only
            if (!localdb::ActAtOpen::install(c.killed ? kDatabase : c.suffix, 1, [&] {
                    if (c.killed) ::kill(::getpid(), SIGKILL);
                    ::renameat2(AT_FDCWD, db.c_str(), AT_FDCWD, hisDb.c_str(), RENAME_EXCHANGE);
                    ::rename(his.c_str(), (team / companion).c_str());
                }))
                return "SQLite's opens cannot be acted on here";
            try {
                auto d = localdb::Workspace0().OpenDatabase(db.string());
                d->Execute(std::string("INSERT INTO kept VALUES ('") + kSecret + "')");
                d->Close();
            } catch (const localdb::DaoError& e) {
                return e.what();
            }
            return "written";
        });

        std::vector<std::string> problems;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) problems.push_back(what);
        };
        const std::string reached = bytesBehind(hisFd);
        ::close(hisFd);
        expect(reached.empty(), std::to_string(reached.size()) + " bytes reached the member's file (" +
                                    (reached.find(kSecret) != std::string::npos ? "the user's row among them"
                                                                                 : "none of the row") +
                                    ")");
        if (c.killed) {
            expect(said == "killed", "the open was not killed: " + said);
        } else {
            expect(said.find("'" + companion + "'") != std::string::npos &&
                       said.find("belongs to another account") != std::string::npos,
                   "not refused naming the entry: " + said);
            // The member's entries away again, the user's file back at its name.
            fs::remove(team / companion, ec);
            if (contents(hisDb) != "his own") {
                ::renameat2(AT_FDCWD, db.c_str(), AT_FDCWD, hisDb.c_str(), RENAME_EXCHANGE);
            }
        }
        const std::string rows = keptRowsAsUser(db, "INSERT INTO kept VALUES ('after')");
        expect(rows.starts_with("ok before"), "the user's next open: " + rows);
        noteWrong(wrong, c.what, problems);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << std::size(cases) << " cases went wrong:" << tableOf(wrong);
}

// Opens the user's database as the user (of the team), runs sql on it, and runs meanwhile while it stays open; then
// closes it. Answers "" when all of it went through, else what went wrong.
std::string whileOpenAsUser(const fs::path& db, const std::string& sql, const std::function<std::string()>& meanwhile) {
    int toChild[2], toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const gid_t groups[] = {kTeam};
        if (::setgroups(1, groups) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0) _exit(3);
        char c = 'w';
        try {
            auto d = localdb::Workspace0().OpenDatabase(db.string());
            d->Execute(sql);
            if (::write(toParent[1], &c, 1) != 1 || ::read(toChild[0], &c, 1) != 1) _exit(4);
            d->Close();
        } catch (...) {
            _exit(5);
        }
        _exit(0);
    }
    char c = 0;
    const bool written = ::read(toParent[0], &c, 1) == 1;
    const std::string said = written ? meanwhile() : "not written";
    const bool told = ::write(toChild[1], "c", 1) == 1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
    if (!said.empty()) return said;
    if (!told || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the user's open ended with " + std::to_string(status);
    return "";
}

// Another account makes a second name of the user's log while the user's database is open (where the system lets
// a link be made to a file one may not read: fs.protected_hardlinks=0), at the log's name of the user's other
// database in the same folder. The user's database closes: its rows go into the file, and SQLite removes the log,
// which stays under the other name as a file of the user's with one name. The other database's next open takes
// it for its own log: nothing of the first database may be played into it, and it keeps every row it had.
// (The test makes the second name itself; who made it is not what is tried.)
TEST_F(Routes, ALogRemovedAtTheLastCloseLeavesNothingUnderAnotherName) {
    for (const char* folder : {"sticky", "team"}) {
        SCOPED_TRACE(folder);
        const fs::path dir = top / folder, db = dir / kDatabase, other = dir / "other.mdb";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path(), ec);
        ASSERT_EQ(files::runAsAccount(kUser, kTeam, [&]() -> std::string {
                      try {
                          for (const auto& [file, row] : {std::pair{db, "s1"}, std::pair{other, "o1"}}) {
                              auto d = localdb::Workspace0().CreateDatabase(file.string(), "");
                              d->Execute(std::string("CREATE TABLE kept (x); INSERT INTO kept VALUES ('") + row + "')");
                              d->Close();
                          }
                      } catch (const localdb::DaoError& e) {
                          return e.what();
                      }
                      return "";
                  }),
                  "");
        // The user's other database open, a row written to its log; the second name made; then its last close.
        ASSERT_EQ(whileOpenAsUser(other, "DELETE FROM kept; INSERT INTO kept VALUES ('o2')", [&]() -> std::string {
                      return ::link((other.string() + "-wal").c_str(), (db.string() + "-wal").c_str()) == 0
                                 ? ""
                                 : std::string("no second name: ") + std::strerror(errno);
                  }),
                  "");
        const std::string rows = files::runAsAccount(kUser, kTeam, [&]() -> std::string {
            std::string out;
            try {
                for (const fs::path& file : {db, other}) {
                    auto d = localdb::Workspace0().OpenDatabase(file.string());
                    out += d->IntegrityCheck() + ":";
                    for (auto rs = d->OpenRecordset("kept"); !rs->EOF_(); rs->MoveNext()) out += " " + rs->Field("x").AsText();
                    out += " | ";
                }
            } catch (const localdb::DaoError& e) {
                out += e.what();
            }
            return out;
        });
        EXPECT_EQ(rows, "ok: s1 | ok: o2 | ") << "the other database's rows were played into the user's file";
    }
}

// The user's database in the team's folder is open, its newest row in its log. A member (who may rename any entry
// there) moves the log aside and puts at its name another name of a file of the user's: his 0664 team notes, or,
// where the system lets a link be made to a file one may not read (made here by the administrator), a private
// file of his home. The database's last close takes the log's name away: the file standing there keeps every
// byte, and the database every row.
TEST_F(Routes, TheLastCloseEmptiesOnlyTheLogItOpened) {
    struct Case {
        const char* what;
        fs::path file;  // the user's file whose other name stands at the log's name
        mode_t mode;
        gid_t group;
        uid_t linker;
    };
    const Case cases[] = {
        {"the user's team notes, linked by a member", top / "team" / "notes.txt", 0664, kTeam, kOther},
        {"a private file of the user's home, linked by the administrator", top / "home" / "private.txt", 0600, kUser, 0},
    };
    const std::string kept = "the user's own lines\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = top / "team", db = dir / kDatabase, log = dir / (std::string(kDatabase) + "-wal");
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path(), ec);
        put(c.file, kept, kUser, c.group, c.mode);
        ASSERT_EQ(usersDatabaseWithARow(db), "");
        // The user's database open, its newest row in the log; the member's steps; then its last close.
        ASSERT_EQ(whileOpenAsUser(db, "INSERT INTO kept VALUES ('after')", [&]() -> std::string {
                      const std::string moved = files::runAsAccount(kOther, kTeam, [&]() -> std::string {
                          return ::rename(log.c_str(), (dir / "moved-aside").c_str()) == 0 ? "" : std::strerror(errno);
                      });
                      if (!moved.empty()) return "not moved aside: " + moved;
                      return files::runAsAccount(c.linker, kTeam, [&]() -> std::string {
                          return ::link(c.file.c_str(), log.c_str()) == 0 ? "" : std::strerror(errno);
                      });
                  }),
                  "");

        EXPECT_EQ(contents(c.file), kept) << "the close wrote to a file it never opened as the log";
        EXPECT_EQ(keptRowsAsUser(db), "ok before after");
    }
}
