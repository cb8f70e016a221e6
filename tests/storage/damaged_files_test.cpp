// One installation's stored files (a local database, two registry hives, profile files with CRLF
// endings and private modes), and a table of ways one of them arrives damaged or planted. Each case
// must end with a clear message (or a sound result), change nothing in the damaged file unless the
// case repairs it, and leave every other file byte for byte, mode for mode, as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "localdb/localdb.h"
#include "profile/profile.h"
#include "registry/registry.h"

namespace fs = std::filesystem;

namespace {

// Builds a small set of stored files, then runs a table of cases that each damage or replace one
// file and drive the storage code over the result. The fixture's SetUp writes the files under
// root_, and the test loop calls TearDown and SetUp itself so that one case leaves nothing for the
// next. Within a case the order matters: damage, snapshot, use, second snapshot. The text returned
// by use is searched for the expected words, and the two snapshots are compared in both
// directions, so that changed, missing and newly made files are noticed.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened reads as an empty string here, with no error.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the text is on file before the
// next step reads it.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary | std::ios::trunc) << text; }

// What a file is, as far as a reader or another program can tell.
struct State {
  // For a symbolic link this holds the path it points to, not the bytes of its target.
  std::string content;
  mode_t mode;
  bool link;
  bool operator==(const State&) const = default;
};

class DamagedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes running at the same time out of each
    // other's folders.
    root_ = fs::temp_directory_path() / ("damaged-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (auto d : {"work", "registry", "windows"}) fs::create_directories(root_ / d);
    ::setenv("SUITE_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
    ::setenv("SUITE_WINDOWS_DIR", (root_ / "windows").c_str(), 1);
    {
      // The inner scope closes the database before a case can damage its file.
      auto db = localdb::Workspace0().CreateDatabase(Db(), ";LANGID=0x0409;CP=1252;COUNTRY=0");
      localdb::TableDef t;
      t.name = "Schedules";
      t.CreateField("Id", localdb::FieldType::Long);
      t.CreateField("Name", localdb::FieldType::Text, 255);
      auto& ix = t.CreateIndex("Id_X", "Id");
      ix.required = ix.unique = true;
      db->AppendTableDef(t);
      auto rs = db->OpenRecordset("Schedules");
      // These three rows are what the repair case counts afterwards as "3 rows".
      for (int i = 1; i <= 3; ++i) {
        rs->AddNew();
        rs->Set("Id", i);
        rs->Set("Name", "task " + std::to_string(i));
        rs->Update();
      }
      // The recordset goes first, because a statement still reading could keep the checkpoint from
      // finishing. The checkpoint then moves the write-ahead log's content into the main file and
      // empties the log, so damage done to the main file is not hidden by newer pages in the log.
      rs.reset();
      db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    ASSERT_EQ(registry::writeString(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex", "Name", "KX"), 0);
    ASSERT_EQ(registry::writeString(registry::HKEY_CURRENT_USER, "SOFTWARE\\Talvex", "Mine", "yes"), 0);
    Write(root_ / "windows" / "KX Reports.ini", "[Scheduler]\r\nPollingFrequency=5\r\n\r\n[Databases]\r\nkx=;L;MS;x\r\n");
    Write(root_ / "windows" / "dbgate.ini", "[Cipher]\nSecret=00112233\n");
    fs::permissions(root_ / "windows" / "dbgate.ini", fs::perms(0600));
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Db() const { return (root_ / "work" / "schedule.mdb").string(); }
  fs::path Hive(const char* name) const { return root_ / "registry" / (std::string(name) + ".hive"); }
  fs::path Ini(const char* name) const { return root_ / "windows" / name; }

  // Maps full path to State. Folders get no entry, so a case that puts a folder in a file's place
  // has nothing recorded for that path.
  std::map<std::string, State> Snapshot() const {
    std::map<std::string, State> out;
    for (auto& e : fs::recursive_directory_iterator(root_)) {
      struct stat st;
      // lstat looks at a link itself; stat would report its target and hide that a link had been
      // replaced by an ordinary file.
      if (::lstat(e.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      if (e.path().extension() == ".lock") continue;  // a writer's lock file, empty
      out[e.path().string()] = {S_ISLNK(st.st_mode) ? fs::read_symlink(e.path()).string() : Read(e.path()),
                                st.st_mode & 07777, S_ISLNK(st.st_mode)};
    }
    return out;
  }

  fs::path root_;
};

// Turns the outcome into text the table can search, such as "3049 Unrecognized database format".
// Only DaoError is caught; another exception type leaves the function and fails the test.
std::string DaoText(const std::function<void()>& f) {
  try {
    f();
  } catch (const localdb::DaoError& e) {
    return std::to_string(e.number()) + " " + e.what();
  }
  return "no error";
}

void DamagePage(const std::string& path, int page) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  // Pages count from 1, so page 3 starts at 2 * 4096 = 8192 and writing begins at 8200. The 4000
  // bytes end short of the page's end, leaving its first 8 and last 88 bytes and the neighbouring
  // pages alone.
  f.seekp(static_cast<std::streamoff>(page - 1) * 4096 + 8);
  std::string junk(4000, '\x5a');
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

TEST_F(DamagedFiles, EachGetsItsMessageAndEveryOtherFileStaysAsItWas) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::function<std::string()> use;  // the message, or the outcome
    const char* expect;                // found in it
    std::vector<std::string> changed = {};  // files the case may change or make
    bool damagedFileKept = true;            // false: the case changes the damaged file (a repair, a write)
  };
  auto& f = *this;
  auto db = [&] { return Db(); };
  Case cases[] = {
      {"database with a damaged page",
       [&] { DamagePage(db(), 3); },
       [&] { return DaoText([&] { localdb::Workspace0().OpenDatabase(db()); }); },
       "3049 Unrecognized database format"},
      {"database that is no database",
       [&] { Write(db(), "This is a letter, not a database.\n"); },
       [&] { return DaoText([&] { localdb::Workspace0().RepairDatabase(db()); }); },
       "cannot be repaired",
       {"schedule.mdb.bak"}},
      {"database path that is a folder",
       [&] {
         // The file has to go first, since a folder cannot be made under a name already taken.
         fs::remove(db());
         fs::create_directory(db());
       },
       [&] { return DaoText([&] { localdb::Workspace0().OpenDatabase(db()); }); },
       "it is not a file"},
      {"database with planted schema texts, repaired",
       [&] {
         sqlite3* h = nullptr;
         sqlite3_open(db().c_str(), &h);
         std::string planted = (f.root_ / "windows" / "planted.ini").string();
         // writable_schema lets the UPDATE alter the stored table definition. Were a repair to run
         // that text as a script, the ATTACH and CREATE TABLE would make planted.ini, which is not
         // in the case's list and would be reported as "appeared". The doubled quotes become
         // single ones in the stored text.
         std::string sql = "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = sql || '; ATTACH ''" + planted +
                           "'' AS p; CREATE TABLE p.x(a)' WHERE name = 'Schedules';"
                           "CREATE TRIGGER t AFTER INSERT ON Schedules BEGIN SELECT 1; END;";
         sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
         sqlite3_close(h);
       },
       [&] {
         std::string text = DaoText([&] { localdb::Workspace0().RepairDatabase(db()); });
         // This open is outside DaoText, so a database still unusable after the repair fails the
         // test with an exception.
         auto d = localdb::Workspace0().OpenDatabase(db());
         return text + ", " + std::to_string(d->OpenRecordset("Schedules")->RecordCount()) + " rows";
       },
       "no error, 3 rows",
       {"schedule.mdb.bak"},
       false},
      {"hive cut short",
       [&] { fs::resize_file(f.Hive("HKEY_LOCAL_MACHINE"), fs::file_size(f.Hive("HKEY_LOCAL_MACHINE")) - 6); },
       [&] {
         // The hive is not listed as changeable, so the refused write must also leave the
         // shortened file byte for byte as it was.
         auto st = registry::writeString(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex", "New", "x");
         return std::to_string(st) + " " + registry::hiveDamage(registry::HKEY_LOCAL_MACHINE);
       },
       "1009 The registry file"},
      {"hive with a type beyond 32 bits",
       [&] {
         std::string t = Read(f.Hive("HKEY_LOCAL_MACHINE"));
         // 4294967297 is 2^32 + 1: cut to 32 bits it would be 1 again, the number it replaces.
         auto at = t.find(" 1 :");
         t.replace(at, 3, " 4294967297");
         Write(f.Hive("HKEY_LOCAL_MACHINE"), t);
       },
       [&] {
         auto v = registry::readString(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex", "Name");
         return std::string(v ? "read as text" : "refused") + ": " + registry::hiveDamage(registry::HKEY_LOCAL_MACHINE);
       },
       "refused: The registry file"},
      {"one damaged hive leaves the other usable",
       [&] { Write(f.Hive("HKEY_CURRENT_USER"), std::string("\0\1\2junk", 7)); },
       [&] {
         auto st = registry::writeString(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex", "New", "x");
         auto mine = registry::readString(registry::HKEY_CURRENT_USER, "SOFTWARE\\Talvex", "Mine");
         return std::to_string(st) + (mine ? " mine read" : " mine refused: ") + registry::hiveDamage(registry::HKEY_CURRENT_USER);
       },
       "0 mine refused: The registry file",
       {"HKEY_LOCAL_MACHINE.hive"}},
      {"profile with binary junk",
       [&] { Write(f.Ini("KX Reports.ini"), std::string("\0\xff[Scheduler\r\n\0=\0\r\n", 17)); },
       [&] {
         bool ok = profile::writeEntry("Scheduler", "PollingFrequency", "7", f.Ini("KX Reports.ini").string());
         // Finding the junk at position 0 makes this a prefix test: the new entry may only come
         // after it.
         std::string t = Read(f.Ini("KX Reports.ini"));
         // The junk lines stay as they were; the new entry is the file's only change.
         bool kept = t.rfind(std::string("\0\xff[Scheduler\r\n\0=\0\r\n", 17), 0) == 0;
         return std::string(ok && kept ? "written, junk kept" : "lost") + ", " +
                profile::readEntry("Scheduler", "PollingFrequency", "", f.Ini("KX Reports.ini").string());
       },
       "written, junk kept, 7",
       {},
       false},
      {"profile that cannot be read",
       [&] {
         fs::remove(f.Ini("KX Reports.ini"));
         // A folder cannot be read as a file even by root, whom permission bits alone would not
         // stop.
         fs::create_directory(f.Ini("KX Reports.ini"));
       },
       [&] {
         bool ok = profile::writeEntry("Scheduler", "PollingFrequency", "7", f.Ini("KX Reports.ini").string());
         return std::string(ok ? "written" : "refused") + ", default " +
                profile::readEntry("Scheduler", "PollingFrequency", "5", f.Ini("KX Reports.ini").string());
       },
       "refused, default 5"},
      {"profile planted as a link to another file",
       [&] {
         Write(f.root_ / "work" / "elsewhere.ini", "[Scheduler]\r\nPollingFrequency=9\r\n");
         fs::remove(f.Ini("KX Reports.ini"));
         // Only elsewhere.ini may change. The link's own entry must stay equal, so a write that
         // replaced the link with an ordinary file would fail the comparison.
         fs::create_symlink(f.root_ / "work" / "elsewhere.ini", f.Ini("KX Reports.ini"));
       },
       [&] {
         bool ok = profile::writeEntry("Scheduler", "PollingFrequency", "7", f.Ini("KX Reports.ini").string());
         return std::string(ok ? "written through: " : "refused: ") + Read(f.root_ / "work" / "elsewhere.ini");
       },
       "written through: [Scheduler]\r\nPollingFrequency=7\r\n",
       {"elsewhere.ini"}},
      {"secret's file keeps its mode when written",
       [&] {},
       [&] {
         bool ok = profile::writeEntry("Cipher", "Seed", "7", f.Ini("dbgate.ini").string());
         struct stat st;
         ::stat(f.Ini("dbgate.ini").c_str(), &st);
         // The mode is checked here because dbgate.ini is listed as changeable and the loop below
         // skips it. 384 is octal 0600 in decimal (6 * 64).
         return std::string(ok ? "written" : "refused") + " mode " + std::to_string(st.st_mode & 0777);
       },
       "written mode 384",
       {"dbgate.ini"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once, so that first set is thrown away too; its own
    // TearDown clears up after the last case.
    TearDown();
    SetUp();
    c.damage();
    // Taken after the damage, so the damage itself does not count as a change.
    auto before = Snapshot();
    std::string outcome = c.use();
    EXPECT_NE(outcome.find(c.expect), std::string::npos) << outcome;
    auto after = Snapshot();
    for (auto& [path, state] : before) {
      std::string name = fs::path(path).filename().string();
      // Compared by file name alone, whatever the folder.
      bool mayChange = std::find(c.changed.begin(), c.changed.end(), name) != c.changed.end();
      // The prefix test also covers files whose names start with the database's path, such as its
      // "-wal" log.
      bool isDamaged = !c.damagedFileKept &&
                       (path == Db() || path == Ini("KX Reports.ini").string() || path.rfind(Db(), 0) == 0);
      if (mayChange || isDamaged) continue;
      // Stops at a missing file, because after[path] below would otherwise add an empty entry for
      // it.
      ASSERT_TRUE(after.count(path)) << path << " is gone";
      EXPECT_TRUE(after[path] == state) << path << " changed";
    }
    for (auto& [path, state] : after) {
      std::string name = fs::path(path).filename().string();
      // A new file passes only if the case lists it, as the repair cases list schedule.mdb.bak.
      bool expected = std::find(c.changed.begin(), c.changed.end(), name) != c.changed.end();
      EXPECT_TRUE(before.count(path) || expected) << path << " appeared";
    }
  }
}

}  // namespace
