// The local database of the scheduler: creation with its six tables and starting rows, the
// upgrade from every older schema, refusal of a newer one, repair on open, the options row and
// the segment store of batch descriptions.

#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "DamagedFile.h"
#include "automation/error.h"
#include "fixture.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/Options.h"
#include "foundation/modDb.h"

using namespace taskhost;
using automation::Variant;
namespace fs = std::filesystem;
using localdb::Value;

namespace {

// Overwrites the root page of the Completed table: the file then opens as damaged and can be rebuilt.
void DamageCompleted(const std::string& path) {
  const long page = localdb::damage::DamagedFile::Listed(path, "Completed", "rootpage");
  ASSERT_GT(page, 0);
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp((page - 1) * 4096);
  std::string junk(4096, '\x7f');
  f.write(junk.data(), 4096);
}

class LocalDatabase : public fixture::Installation {
 protected:
  std::string DbPath() const { return (work_ / "schedule.mdb").string(); }

  void OpenAndLoad() {
    ASSERT_TRUE(modDb::OpenDb());
    modDb::LoadDb();
  }
  // Starts the program afresh on the same files.
  void Restart() {
    ResetProcess();
    host_.shown.clear();
  }
  bool Shown(std::int32_t message) const {
    std::string text = clsEnv::Instance().GetMessage(message);
    for (auto& s : host_.shown)
      if (s.text.find(text) != std::string::npos) return true;
    return false;
  }
  std::unique_ptr<localdb::Recordset> Table(const char* name) { return modDb::SchedDb->OpenRecordset(name); }
  std::int64_t Version() {
    auto rs = Table("SchdlrVer");
    rs->MoveFirst();
    return rs->Get("vernum").AsInteger();
  }
};

TEST_F(LocalDatabase, NewFileHasSixTablesAndTheStartingRows) {
  // A creation killed earlier left its folder, with a piece of a database in it.
  fs::create_directories(work_ / ".schedule.mdb.creating.Ab3xYz");
  std::ofstream(work_ / ".schedule.mdb.creating.Ab3xYz" / "schedule.mdb") << "SQLite format 3";
  OpenAndLoad();
  EXPECT_TRUE(host_.shown.empty()) << host_.shown[0].text;
  // The file was built in a folder of its own beside it, which is gone.
  for (const auto& e : fs::directory_iterator(work_))
    EXPECT_EQ(e.path().filename().string().find(".creating"), std::string::npos) << e.path();
  auto& db = *modDb::SchedDb;
  EXPECT_EQ(db.TableNames(),
            (std::vector<std::string>{"SchdlrVer", "Schedules", "Completed", "Options", "SchdlBDO", "RmtSchdl"}));
  struct Expect {
    const char* table;
    std::size_t columns;
    std::int64_t rows;
  } expect[] = {{"SchdlrVer", 2, 1}, {"Schedules", 43, 0}, {"Completed", 21, 0},
                {"Options", 19, 1},  {"SchdlBDO", 4, 0},   {"RmtSchdl", 21, 0}};
  for (auto& e : expect) {
    EXPECT_EQ(db.GetTableDef(e.table).fields.size(), e.columns) << e.table;
    EXPECT_EQ(Table(e.table)->RecordCount(), e.rows) << e.table;
  }
  EXPECT_EQ(Version(), 52);
  auto sched = db.GetTableDef("Schedules");
  ASSERT_EQ(sched.indexes.size(), 1u);
  EXPECT_TRUE(sched.indexes[0].required && sched.indexes[0].unique && !sched.indexes[0].primary);
  EXPECT_EQ(sched.Field("HtmlPrefix")->size, 255);
  EXPECT_FALSE(sched.Field("Name")->allowZeroLength);
  EXPECT_TRUE(sched.Field("Desc")->allowZeroLength);
  auto rmt = db.GetTableDef("RmtSchdl");
  EXPECT_TRUE(rmt.indexes.at(0).primary);

  auto o = Table("Options");
  o->MoveFirst();
  struct Col {
    const char* name;
    std::int64_t value;
  } cols[] = {{"WarnPriorToDel", -1}, {"WarnPriorToExit", -1}, {"NewTaskExecOn", 5},       {"NewTaskExecAt", 2},
              {"NewTaskRunAtHH", 2},  {"NewTaskRunAtMM", 0},   {"NotifyAlertWithMsg", -1}, {"NotifyAlertAudbly", -1},
              {"NotifyPollingFreq", 5}, {"StartExecWithin", 8}, {"PurgeCanndOptn", -1},    {"PurgeCanndAfterDays", 30},
              {"PurgeCmpltdAfterDays", 30}, {"PurgeCmpltdOptn", -1}, {"IgnoreServerTasks", 0}, {"ApplicationTray", 0}};
  for (auto& c : cols) EXPECT_EQ(o->Get(c.name).AsInteger(), c.value) << c.name;
  EXPECT_EQ(o->Get("email").AsText(), "");

  // Rows that break the schema are refused by the engine.
  auto s = Table("Schedules");
  s->AddNew();
  s->Set("Id", 1);
  s->Set("Name", "");
  EXPECT_THROW(s->Update(), localdb::DaoError);
  s->Set("Name", " ");
  s->Set("Desc", "");
  s->Update();
}

TEST_F(LocalDatabase, WithoutWorkFolderEachUserGetsOneOfTheirOwn) {
  // Neither the user's settings nor the installation's name a work folder: the user's data folder has
  // one, made at the first start, and nothing is written into the file every user of the installation
  // reads.
  WriteProductFile("[Scheduler]\nLocalrvr=TRUE\n");
  ASSERT_TRUE(modDb::OpenDb());
  const fs::path own = root_ / "home" / ".local" / "share" / "talvex" / "KX Reports";
  EXPECT_TRUE(fs::exists(own / "schedule.mdb"));
  EXPECT_EQ(fs::path(clsEnv::Instance().Workspace()), own);
  EXPECT_EQ(ReadText(root_ / "install" / "KX Reports.ini"), "[Scheduler]\nLocalrvr=TRUE\n");
}

TEST_F(LocalDatabase, OneDatabaseIsNeverOpenedByTwoSchedulers) {
  // Another scheduler (another process, of this user or of another) holds the file: this one ends with
  // the message naming the file before it touches it.
  ASSERT_TRUE(modDb::OpenDb());
  const std::string path = modDb::SchedDbPath;
  modDb::CloseDb();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    auto lock = process::InstanceLock::Acquire(path + ".lock");
    const char held = lock ? 1 : 0;
    (void)!::write(ready[1], &held, 1);
    ::pause();
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 1);
  EXPECT_EQ(ExpectFatal([] { modDb::OpenDb(); }), clsEnv::Instance().GetMessage(4001) + " | " + path + " | " +
                                                      Global::FormatMessage(3814, {Variant(path)}));
  EXPECT_EQ(modDb::SchedDb, nullptr);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // Once the other one has ended, the file opens again.
  EXPECT_TRUE(modDb::OpenDb());
}

TEST_F(LocalDatabase, EveryServerPlaceWhenLocalRunsAreNotAllowed) {
  WriteProductFile("[Talvex Locations]\nScheduler WorkSpace=" + work_.string() + "\n[Scheduler]\nLocalrvr=no\n");
  OpenAndLoad();
  auto o = Table("Options");
  o->MoveFirst();
  EXPECT_EQ(o->Get("NewTaskExecOn").AsInteger(), 6);
  clsOptions::Instance().SetExecuteOn(5);
  clsOptions::Instance().Save();
  EXPECT_EQ(clsOptions::Instance().ExecuteOn(), 6);
}

TEST_F(LocalDatabase, StoredOptionOutOfRangeEndsTheLoadAndKeepsTheRow) {
  OpenAndLoad();
  auto o = Table("Options");
  o->MoveFirst();
  o->Edit();
  o->Set("StartExecWithin", 12);
  o->Update();
  o.reset();
  Restart();
  OpenAndLoad();
  EXPECT_EQ(clsOptions::Instance().StartWithin(), 12);
  // Released (the main window closed) and used again: the stored row, not the defaults.
  clsOptions::Release();
  EXPECT_EQ(clsOptions::Instance().StartWithin(), 12);

  o = Table("Options");
  o->MoveFirst();
  o->Edit();
  o->Set("NotifyPollingFreq", 999);
  o->Update();
  o.reset();
  Restart();
  ASSERT_TRUE(modDb::OpenDb());
  std::string entry = ExpectFatal([] { modDb::LoadDb(); });
  EXPECT_NE(entry.find("LoadOptions. "), std::string::npos) << entry;
  EXPECT_NE(entry.find("'999' of column NotifyPollingFreq"), std::string::npos) << entry;
  auto db = localdb::Workspace0().OpenDatabase(DbPath());
  auto row = db->OpenRecordset("Options");
  row->MoveFirst();
  EXPECT_EQ(row->Get("NotifyPollingFreq").AsInteger(), 999);
}

TEST_F(LocalDatabase, ColumnValuesAsAutomationValues) {
  OpenAndLoad();
  auto& rs = *modDb::SchedulesRs;
  rs.AddNew();
  modDb::SetFieldValue(rs, "Id", Variant(std::int32_t{4}));
  modDb::SetFieldValue(rs, "Name", Variant("n"));
  modDb::SetFieldValue(rs, "NextExecTime", Variant::Date(45000.25));
  modDb::SetFieldValue(rs, "Status", Variant(std::int16_t{0x201}));
  modDb::SetFieldValue(rs, "Desc", Variant::Null());
  rs.Update();
  rs.Seek("=", 4);
  EXPECT_EQ(modDb::FieldValue(rs, "Id"), Variant(std::int32_t{4}));
  EXPECT_EQ(modDb::FieldValue(rs, "Status"), Variant(std::int16_t{0x201}));
  EXPECT_EQ(modDb::FieldValue(rs, "NextExecTime"), Variant::Date(45000.25));
  EXPECT_TRUE(modDb::FieldValue(rs, "Desc").IsNull());
  auto o = Table("Options");
  o->MoveFirst();
  EXPECT_EQ(modDb::FieldValue(*o, "IgnoreServerTasks"), Variant(false));
}

// Turns a new file into one of an older schema, with a row in each data table.
void MakeOldVersion(localdb::Database& db, int v) {
  db.DeleteField("RmtSchdl", "RegKey");  // no file written before it had it
  if (v <= 51) db.DeleteIndex("Schedules", "Id_X");
  if (v <= 50) db.DeleteField("Schedules", "DMSVer");
  if (v == 50) db.AppendField("Schedules", localdb::FieldDef{"OleServerID", localdb::FieldType::Text, 10, true, false});
  if (v == 11) {
    for (auto c : {"RsltsCmd", "RsltsCmdFName", "RsltsHtml", "HtmlPrefix", "HtmlDir", "HtmlToc"}) db.DeleteField("Schedules", c);
    for (auto c : {"SrvTyp"}) db.DeleteField("RmtSchdl", c);
    for (auto c : {"Email", "Desc", "ApplicationTray"}) db.DeleteField("Options", c);
    for (auto t : {"Cancelled", "TalvexSql"}) {
      localdb::TableDef d;
      d.name = t;
      d.CreateField("Id", localdb::FieldType::Long);
      db.AppendTableDef(d);
    }
  }
  if (v < 30) db.DeleteField("RmtSchdl", "MSets");
  if (v < 50 && v != 30) {
    if (v != 13) db.DeleteField("Completed", "ShareName");
    db.DeleteField("Completed", "AltType");
    db.DeleteField("Completed", "AltConnectString");
  }
  auto s = db.OpenRecordset("Schedules");
  s->AddNew();
  s->Set("Id", 7);
  s->Set("Name", "weekly sales");
  if (v == 50) s->Set("OleServerID", "3.1");
  if (v == 51) s->Set("DMSVer", "2.0");
  s->Update();
  auto c = db.OpenRecordset("Completed");
  c->AddNew();
  c->Set("Id", 7);
  c->Set("Name", "weekly sales");
  c->Set("TableName", " ");
  c->Update();
  auto r = db.OpenRecordset("RmtSchdl");
  r->AddNew();
  r->Set("LclId", 7);
  r->Set("UserLogon", "u");
  r->Update();
  db.Execute("Update SchdlrVer set vernum=" + std::to_string(v));
}

TEST_F(LocalDatabase, OlderSchemasAreUpgradedWithTheirRows) {
  for (int v : {11, 13, 30, 50, 51}) {
    SCOPED_TRACE("version " + std::to_string(v));
    fs::remove_all(work_);
    fs::create_directories(work_);
    Restart();
    ASSERT_TRUE(modDb::OpenDb());
    MakeOldVersion(*modDb::SchedDb, v);
    Restart();
    host_.answers = {dialogs::kYes};
    ASSERT_TRUE(modDb::OpenDb());
    EXPECT_TRUE(Shown(3810));
    modDb::LoadDb();
    auto& db = *modDb::SchedDb;
    EXPECT_EQ(Version(), 52);
    auto sched = db.GetTableDef("Schedules");
    EXPECT_EQ(sched.fields.size(), 43u);
    EXPECT_EQ(sched.Field("OleServerID"), nullptr);
    EXPECT_EQ(sched.indexes.size(), 1u);
    EXPECT_EQ(sched.Field("HtmlPrefix")->size, v == 11 ? 3 : 255);
    EXPECT_EQ(db.GetTableDef("Completed").fields.size(), 21u);
    EXPECT_EQ(db.GetTableDef("RmtSchdl").fields.size(), 21u);
    EXPECT_EQ(db.GetTableDef("Options").fields.size(), 19u);
    EXPECT_FALSE(db.HasTable("Cancelled"));
    EXPECT_FALSE(db.HasTable("TalvexSql"));

    auto s = Table("Schedules");
    s->SetIndex("Id_X");
    s->Seek("=", 7);
    ASSERT_FALSE(s->NoMatch());
    EXPECT_EQ(s->Get("Name").AsText(), "weekly sales");
    EXPECT_EQ(s->Get("DMSVer").AsText(), v == 50 ? "3.1" : "");
    if (v == 11) {
      EXPECT_EQ(s->Get("RsltsCmd").AsInteger(), 0);
      EXPECT_EQ(s->Get("HtmlDir").AsText(), "");
    }
    auto c = Table("Completed");
    c->MoveFirst();
    EXPECT_EQ(c->Get("Name").AsText(), "weekly sales");
    if (v != 30 && v < 50) {
      EXPECT_EQ(c->Get("AltType").AsText(), "");
    }
    if (v != 13 && v < 30) {
      EXPECT_EQ(c->Get("ShareName").AsText(), "");
    }
    auto r = Table("RmtSchdl");
    r->MoveFirst();
    EXPECT_EQ(r->Get("LclId").AsInteger(), 7);
    if (v < 30) {
      EXPECT_EQ(r->Get("MSets").AsInteger(), 0);
    }
    if (v == 11) {
      EXPECT_EQ(r->Get("SrvTyp").AsInteger(), 0);
      auto o = Table("Options");
      o->MoveFirst();
      EXPECT_EQ(o->Get("email").AsText(), "");
      EXPECT_EQ(o->Get("ApplicationTray").AsInteger(), 0);
    }
  }
}

// A file of the present version written before RmtSchdl had its registration key gains the column
// when it is opened, without a question, and keeps its rows.
// A repair that lost table definitions makes those tables as this version defines them, while the version
// row still names the older version the rows were written by: the upgrade adds and copies only what is
// missing, and the start goes on with the rows.
TEST_F(LocalDatabase, AnOlderVersionWhoseTablesAlreadyHaveTheirColumnsIsUpgradedWithItsRows) {
  for (int v : {11, 30, 50}) {
    SCOPED_TRACE("version " + std::to_string(v));
    fs::remove_all(work_);
    fs::create_directories(work_);
    Restart();
    ASSERT_TRUE(modDb::OpenDb());
    {
      auto s = Table("Schedules");
      s->AddNew();
      s->Set("Id", 7);
      s->Set("Name", "weekly sales");
      s->Update();
    }
    modDb::SchedDb->Execute("Update SchdlrVer set vernum=" + std::to_string(v));
    Restart();
    host_.answers = {dialogs::kYes};
    ASSERT_TRUE(modDb::OpenDb());
    modDb::LoadDb();
    EXPECT_EQ(Version(), 52);
    EXPECT_EQ(modDb::SchedDb->GetTableDef("Schedules").fields.size(), 43u);
    EXPECT_EQ(modDb::SchedDb->GetTableDef("Schedules").indexes.size(), 1u);
    auto s = Table("Schedules");
    s->MoveFirst();
    EXPECT_EQ(s->Get("Name").AsText(), "weekly sales");
  }
}

TEST_F(LocalDatabase, AFileWithoutTheRegistrationKeyGainsItQuietly) {
  ASSERT_TRUE(modDb::OpenDb());
  MakeOldVersion(*modDb::SchedDb, 52);
  ASSERT_EQ(modDb::SchedDb->GetTableDef("RmtSchdl").Field("RegKey"), nullptr);
  Restart();
  ASSERT_TRUE(modDb::OpenDb());
  EXPECT_TRUE(host_.shown.empty()) << host_.shown[0].text;
  modDb::LoadDb();
  EXPECT_EQ(Version(), 52);
  ASSERT_NE(modDb::SchedDb->GetTableDef("RmtSchdl").Field("RegKey"), nullptr);
  auto r = Table("RmtSchdl");
  r->MoveFirst();
  EXPECT_EQ(r->Get("LclId").AsInteger(), 7);
  EXPECT_EQ(r->Get("RegKey").AsText(), "");
  EXPECT_EQ(Table("Schedules")->RecordCount(), 1);
}

TEST_F(LocalDatabase, DeclinedUpgradeAndNewerSchemaChangeNothing) {
  ASSERT_TRUE(modDb::OpenDb());
  MakeOldVersion(*modDb::SchedDb, 51);
  Restart();
  host_.answers = {dialogs::kNo};
  EXPECT_FALSE(modDb::OpenDb());
  EXPECT_EQ(modDb::SchedDb, nullptr);

  Restart();
  {
    auto db = localdb::Workspace0().OpenDatabase(DbPath());
    db->Execute("Update SchdlrVer set vernum=53");
  }
  EXPECT_FALSE(modDb::OpenDb());
  EXPECT_FALSE(Shown(3810));  // no offer to relabel it
  EXPECT_TRUE(host_.shown.size() == 1 && host_.shown[0].text.find("53") != std::string::npos);
  auto db = localdb::Workspace0().OpenDatabase(DbPath());
  auto rs = db->OpenRecordset("SchdlrVer");
  rs->MoveFirst();
  EXPECT_EQ(rs->Get("vernum").AsInteger(), 53);
  EXPECT_EQ(db->GetTableDef("Schedules").indexes.size(), 0u);  // still as version 51 left it
}

// The repair's report names what the rebuilt file lacks besides rows: a table's columns computed as they
// are read (another SQL tool's), which the rebuilt table holds no expression for.
TEST(RepairSummary, NamesTheComputedColumnsTheRebuiltTablesLack) {
  localdb::RepairCounts counts;
  counts.tables.push_back({});
  counts.tables.back().name = "Notes";
  counts.tables.back().kept = 3;
  counts.tables.back().columnsLeftOut = {"twice", "half"};
  const std::string text = modDb::RepairSummary("/w/schedule.mdb", counts);
  EXPECT_NE(text.find("Notes.twice, Notes.half"), std::string::npos) << text;
}

TEST_F(LocalDatabase, RepairRefusesANewerSchemaWithTheOpensMessage) {
  ASSERT_TRUE(modDb::OpenDb());
  Restart();
  {
    auto db = localdb::Workspace0().OpenDatabase(DbPath());
    db->Execute("Update SchdlrVer set vernum=53");
    db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  auto refused = [&] {
    try {
      modDb::OpenDb(true);
    } catch (const automation::AutomationError& e) {
      return e.number() == automation::kObjectErrorBase + 3812;
    }
    return false;
  };
  // A sound file: refused before the question, and not even copied.
  std::string sound = ReadText(DbPath());
  EXPECT_TRUE(refused());
  EXPECT_FALSE(Shown(3807));
  EXPECT_FALSE(Shown(3809));
  ASSERT_EQ(host_.shown.size(), 1u);
  EXPECT_EQ(host_.shown[0].text.find(DbPath() + "\r\r"), 0u) << host_.shown[0].text;
  EXPECT_NE(host_.shown[0].text.find("53"), std::string::npos) << host_.shown[0].text;
  EXPECT_EQ(ReadText(DbPath()), sound);
  EXPECT_FALSE(fs::exists(DbPath() + ".bak"));

  // A damaged one: found out once rebuilt, and the rebuilt file never takes the original's place.
  DamageCompleted(DbPath());
  std::string damaged = ReadText(DbPath());
  Restart();
  host_.answers = {dialogs::kOk};
  EXPECT_TRUE(refused());
  EXPECT_TRUE(Shown(3807));
  EXPECT_FALSE(Shown(3809));
  EXPECT_NE(host_.shown.back().text.find("53"), std::string::npos);
  EXPECT_EQ(ReadText(DbPath()), damaged);
  // The open takes the same road and loads nothing.
  Restart();
  host_.answers = {dialogs::kOk};
  EXPECT_FALSE(modDb::OpenDb());
  EXPECT_EQ(modDb::SchedDb, nullptr);
  EXPECT_EQ(ReadText(DbPath()), damaged);
}

// In a folder others may write, what looks like a killed creation's leftover but is not this user's folder
// stays: another account's folder of that name, and a link of that name (the user's own, or another account's)
// to a folder of the user's holding a private file. Only the user's own leftover goes.
TEST_F(LocalDatabase, OnlyTheUsersOwnLeftoverOfACreationIsRemoved) {
  ASSERT_EQ(::chmod(work_.c_str(), 01777), 0);
  const fs::path mine = work_ / ".schedule.mdb.creating.Mine01", theirs = work_ / ".schedule.mdb.creating.Other1",
                 link = work_ / ".schedule.mdb.creating.Link01", privateFolder = temp_ / "private";
  fs::create_directories(mine);
  fs::create_directories(theirs);
  fs::create_directories(privateFolder);
  std::ofstream(privateFolder / "notes.txt") << "notes";
  std::ofstream(theirs / "theirs.txt") << "theirs";
  fs::create_directory_symlink(privateFolder, link);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::lchown(theirs.c_str(), 46104, 46104), 0);
    ASSERT_EQ(::lchown(link.c_str(), 46104, 46104), 0);
  }
  OpenAndLoad();
  EXPECT_TRUE(fs::exists(DbPath()));
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadText((privateFolder / "notes.txt").string()), "notes");
  if (root) {
    EXPECT_EQ(ReadText((theirs / "theirs.txt").string()), "theirs");
  }
  ::chmod(work_.c_str(), 0755);
}

// In a work folder others may write (not sticky), another account moves the creation's folder aside as soon as
// it appears and puts its own folder, open to all, under that name, with a link at the database's name leading
// into the user's private folder. The start goes on: a folder replaced before the creation held it is given up
// for a fresh one, and one replaced after is built in wherever it went. The database is the user's own file at
// its name, nothing is made where the link leads, and nothing of it lands in the other account's folder. The
// swap lands at a different step each round.
TEST_F(LocalDatabase, ACreationFolderSwappedByAnotherAccountLeadsNowhere) {
  ASSERT_EQ(::chmod(work_.c_str(), 0777), 0);
  const fs::path planted = temp_ / "planted.db";
  for (int round = 0; round < 12; ++round) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, work_.c_str(), IN_CREATE | IN_ONLYDIR), 0);
    fs::path theirs;
    std::thread other([&] {
      alignas(struct inotify_event) char events[4096];
      for (;;) {
        const ssize_t n = ::read(watch, events, sizeof events);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const struct inotify_event*>(events + at);
          at += static_cast<ssize_t>(sizeof *e + e->len);
          const std::string name = e->len ? e->name : "";
          if (name.rfind(".schedule.mdb.creating.", 0) != 0) continue;
          const fs::path folder = work_ / name;
          if (::rename(folder.c_str(), (work_ / "aside").c_str()) != 0) return;
          ::mkdir(folder.c_str(), 0777);
          ::chmod(folder.c_str(), 0777);
          ::symlink(planted.c_str(), (folder / "schedule.mdb").c_str());
          if (::geteuid() == 0) {
            ::lchown(folder.c_str(), 46104, 46104);
            ::lchown((folder / "schedule.mdb").c_str(), 46104, 46104);
          }
          theirs = folder;
          return;
        }
      }
    });
    bool refused = false;
    try {
      modDb::OpenDb();
    } catch (const fixture::FatalExit&) {
      refused = true;
    }
    other.join();
    ::close(watch);
    ASSERT_FALSE(theirs.empty()) << "the creation's folder was never seen";
    EXPECT_FALSE(refused) << "round " << round << ": " << ReadText(temp_ / "SchedErr.Log");
    struct stat made {};
    EXPECT_TRUE(::lstat(DbPath().c_str(), &made) == 0 && S_ISREG(made.st_mode) && made.st_uid == ::geteuid() &&
                made.st_nlink == 1)
        << "round " << round;
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted))) << "round " << round << ": made where the link leads";
    std::set<std::string> inTheirs;
    for (const auto& e : fs::directory_iterator(theirs)) inTheirs.insert(e.path().filename().string());
    EXPECT_EQ(inTheirs, std::set<std::string>{"schedule.mdb"}) << "round " << round;
    Restart();
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(DbPath() + suffix, ec);
    fs::remove_all(work_ / "aside", ec);
    fs::remove_all(theirs, ec);
    fs::remove(planted, ec);
  }
  ::chmod(work_.c_str(), 0755);
}

TEST_F(LocalDatabase, AnUnusablePathIsNeverReplacedByANewFile) {
  fs::create_directories(DbPath());  // a folder where the file should be
  std::string entry = ExpectFatal([&] { modDb::OpenDb(); });
  EXPECT_NE(entry.find(clsEnv::Instance().GetMessage(3805)), std::string::npos) << entry;
  EXPECT_TRUE(fs::is_directory(DbPath()));
  // Nothing of the creation stays beside it.
  for (const auto& e : fs::directory_iterator(work_))
    EXPECT_EQ(e.path().filename().string().find(".creating"), std::string::npos) << e.path();
}

TEST_F(LocalDatabase, DamagedFileIsRepairedOnOpenAfterTheQuestion) {
  OpenAndLoad();
  modDb::SchedDb->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  Restart();
  DamageCompleted(DbPath());
  std::string damaged = ReadText(DbPath());

  host_.answers = {dialogs::kCancel};
  std::string entry = ExpectFatal([&] { modDb::OpenDb(); });
  EXPECT_NE(entry.find(clsEnv::Instance().GetMessage(3808)), std::string::npos);

  Restart();
  host_.answers = {dialogs::kOk};
  try {
    ASSERT_TRUE(modDb::OpenDb());
  } catch (const fixture::FatalExit&) {
    FAIL() << ReadText(temp_ / "SchedErr.Log");
  }
  EXPECT_TRUE(Shown(3813));  // found damaged on open, so the question says so
  EXPECT_TRUE(Shown(3807));
  EXPECT_TRUE(Shown(3809));
  EXPECT_EQ(modDb::SchedDb->IntegrityCheck(), "ok");
  EXPECT_EQ(Version(), 52);
  EXPECT_EQ(ReadText(DbPath() + ".bak"), damaged);  // the copy taken before the repair
}

// ---- a start on a damaged file ----

// A file as a start finds it, with a loader of the tasks installed as the scheduler installs its own: it
// reads every task in Id order and, when told to (as the scheduler stores a task's next run found
// stale), writes to the first task it read. The file is checked beside that load.
class DamagedStart : public LocalDatabase {
 protected:
  static constexpr int kTasks = 300;
  void SetUp() override {
    LocalDatabase::SetUp();
    OpenAndLoad();
    auto& ws = localdb::Workspace0();
    ws.BeginTrans();
    auto tasks = Table("Schedules");
    auto jobs = Table("Completed");
    auto segments = Table("SchdlBDO");
    for (int i = 1; i <= kTasks; ++i) {
      tasks->AddNew();
      tasks->Set("Id", i);
      tasks->Set("TaskType", 16);
      tasks->Set("Status", 1);
      tasks->Set("Name", "/srv/reports/nightly-" + std::to_string(i) + ".sh");
      tasks->Set("Desc", "night run " + std::to_string(i) + " of the monthly accounts");
      tasks->Update();
      jobs->AddNew();
      jobs->Set("Id", i);
      jobs->Set("Name", "job " + std::to_string(i));
      jobs->Set("Desc", std::string(60, 'j'));
      jobs->Update();
      segments->AddNew();
      segments->Set("Id", i);
      segments->Set("SegNum", 1);
      segments->Set("Seg", localdb::Bytes(200, 7));
      segments->Update();
    }
    ws.CommitTrans();
    modDb::SchedDb->Execute("DELETE FROM SchdlBDO");  // its pages go to the free-page list
    modDb::SchedDb->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    tasks.reset();
    jobs.reset();
    segments.reset();
    Restart();
  }
  void InstallLoader(bool writes) {
    modDb::Hooks().schedules = [this, writes] {
      modDb::SchedulesRs = modDb::SchedDb->OpenRecordset("Schedules");
      modDb::SchedulesRs->SetIndex("Id_X");
      modDb::SchdlBdoRs = modDb::SchedDb->OpenRecordset("SchdlBDO");
      loaded_.clear();
      std::optional<localdb::Bytes> first;
      modDb::SchedulesRs->ForEach([&](localdb::Recordset& row) {
        loaded_.push_back(row.Get("Id").AsInteger());
        if (!first) first = row.Bookmark();
        return true;
      });
      if (writes && first) modDb::SchedulesRs->SetForRows("LastRunTime", {{*first, localdb::Value(40000.0)}});
    };
  }
  // Starts on the damaged file, the repair's question answered OK; false when the start ended instead.
  bool StartRepairing(bool loadWrites) {
    InstallLoader(loadWrites);
    host_.answers = {dialogs::kOk};
    try {
      OpenAndLoad();
      return true;
    } catch (const fixture::FatalExit&) {
      ADD_FAILURE() << ReadText(temp_ / "SchedErr.Log");
      return false;
    }
  }
  std::vector<std::int64_t> Ids(std::int64_t lostFrom = 0, std::int64_t lost = 0) const {
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 1; id <= kTasks; ++id)
      if (id < lostFrom || id >= lostFrom + lost) ids.push_back(id);
    return ids;
  }
  std::vector<std::int64_t> loaded_;

  static constexpr int kFullTasks = 2149;
  // The scheduler's file as a user's years grow it: 2,149 tasks with every column filled, their completed
  // jobs, descriptions and registrations, written by this version or by version 50 (whose last column of
  // the tasks is OleServerID, with "3.1" in every task, and whose tasks have no index).
  void MakeFullFile(int version = modDb::kSchemaVersion) {
    Restart();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(DbPath() + suffix);
    ASSERT_TRUE(modDb::OpenDb());
    auto& db = *modDb::SchedDb;
    if (version != modDb::kSchemaVersion) {
      MakeOldVersion(db, version);  // its tables, with a row each, which go for the rows made here
      for (const char* table : {"Schedules", "Completed", "RmtSchdl"}) db.Execute(std::string("DELETE FROM ") + table);
    }
    auto fill = [&](localdb::Recordset& rs, const char* table, int i, const char* key) {
      for (const auto& f : db.GetTableDef(table).fields) {
        switch (f.type) {
          case localdb::FieldType::YesNo: rs.Set(f.name, i % 2 == 0); break;
          case localdb::FieldType::Integer: rs.Set(f.name, i % 7); break;
          case localdb::FieldType::Long: rs.Set(f.name, f.name == key ? i : i % 1000); break;
          case localdb::FieldType::DateTime: rs.Set(f.name, 45000.25 + i); break;
          case localdb::FieldType::Text: {
            std::string text = f.name == "OleServerID" ? "3.1" : "t" + std::to_string(i) + " " + f.name;
            if (f.size > 0 && text.size() > static_cast<std::size_t>(f.size)) text.resize(static_cast<std::size_t>(f.size));
            rs.Set(f.name, text);
            break;
          }
          case localdb::FieldType::LongBinary: rs.Set(f.name, localdb::Bytes(64, static_cast<std::uint8_t>(i))); break;
        }
      }
    };
    auto& ws = localdb::Workspace0();
    ws.BeginTrans();
    for (auto [table, count, key] : {std::tuple{"Schedules", kFullTasks, "Id"}, std::tuple{"Completed", 600, "Id"},
                                     std::tuple{"SchdlBDO", 300, "Id"}, std::tuple{"RmtSchdl", 200, "LclId"}}) {
      auto rs = Table(table);
      for (int i = 1; i <= count; ++i) {
        rs->AddNew();
        fill(*rs, table, i, key);
        rs->Update();
      }
    }
    ws.CommitTrans();
    if (version != modDb::kSchemaVersion) db.Execute("Update SchdlrVer set vernum=" + std::to_string(version));
    db.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    Restart();
  }
  // The leaf of the table list that defines the tasks zeroed, then a start that repairs the file and
  // upgrades it (both asked and answered yes).
  void LoseTasksDefinitionAndStart() {
    const auto [leaf, entry] = localdb::damage::DamagedFile::DefinitionOf(DbPath(), "Schedules");
    ASSERT_GT(leaf, 1);
    {
      localdb::damage::DamagedFile file(DbPath());
      file.Zero(leaf);
      file.Save();
    }
    StartRepairingAndUpgrading();
  }
  // A start on an older version's damaged file that repairs it and upgrades it (both asked and answered yes).
  void StartRepairingAndUpgrading() {
    InstallLoader(false);
    host_.answers = {dialogs::kOk, dialogs::kOk, dialogs::kYes};  // repair, its report, the upgrade
    try {
      OpenAndLoad();
    } catch (const fixture::FatalExit&) {
      FAIL() << ReadText(temp_ / "SchedErr.Log");
    }
  }
  // The full file of version v (MakeFullFile), then started and upgraded while sound (answered yes), for a
  // damaged copy's start to be compared with: answers the file's bytes as it was made.
  std::string MakeFullFileAndUpgradeIt(int v) {
    MakeFullFile(v);
    std::string sound;
    {
      std::ifstream in(DbPath(), std::ios::binary);
      sound.assign(std::istreambuf_iterator<char>(in), {});
    }
    InstallLoader(false);
    host_.answers = {dialogs::kYes};  // the upgrade
    EXPECT_NO_THROW(OpenAndLoad());
    return sound;
  }
  // The next start finds the file with these bytes, and nothing beside it.
  void PutBack(const std::string& bytes) {
    Restart();
    for (const char* suffix : {"-wal", "-shm", ".bak", ".bak-wal"}) fs::remove(DbPath() + suffix);
    fs::remove(temp_ / "SchedErr.Log");
    std::ofstream(DbPath(), std::ios::binary | std::ios::trunc) << bytes;
  }
  bool HasIndex(const char* table, const char* index) {
    for (const auto& ix : modDb::SchedDb->GetTableDef(table).indexes)
      if (ix.name == index) return true;
    return false;
  }
};

TEST_F(DamagedStart, DamageIsRepairedBeforeTheFirstWriteKeepingEveryReadableTask) {
  using localdb::damage::DamagedFile;
  const std::string sound = ReadText(DbPath());
  const auto leaves = DamagedFile::PagesOf(DbPath(), "Schedules", "leaf");
  const auto interior = DamagedFile::PagesOf(DbPath(), "Schedules", "internal");
  const auto jobLeaves = DamagedFile::PagesOf(DbPath(), "Completed", "leaf");
  const auto indexLeaves = DamagedFile::PagesOf(DbPath(), "ix_Schedules_Id_X", "leaf");
  ASSERT_GT(leaves.size(), 4u);
  ASSERT_EQ(interior.size(), 1u);
  ASSERT_GT(jobLeaves.size(), 2u);
  std::int64_t zeroedFirst = 1;
  for (std::size_t i = 0; i < leaves.size() / 2; ++i) zeroedFirst += leaves[i].cells;
  const auto& zeroed = leaves[leaves.size() / 2];
  // The leaf of the file's table list that holds the completed jobs' definition.
  long definitions = 0;
  for (const auto& leaf : DamagedFile::PagesOf(DbPath(), "sqlite_schema", "leaf"))
    if (sound.substr(static_cast<std::size_t>(leaf.number - 1) * 4096, 4096).find("TABLE \"Completed\"") != std::string::npos)
      definitions = leaf.number;
  ASSERT_GT(definitions, 1) << "the table list fits its first page";
  struct Case {
    const char* damage;
    std::function<void(DamagedFile&)> apply;
    std::vector<std::int64_t> kept;
    std::string logged;  // what the log says of the rows not read
  };
  const Case cases[] = {
      {"the free-page list names a live page of the tasks", [&](DamagedFile& f) { f.FreeListNames(leaves[2].number); },
       Ids(), "every row could be read"},
      {"the free-page list names a live page of the completed jobs",
       [&](DamagedFile& f) { f.FreeListNames(jobLeaves[1].number); }, Ids(), "every row could be read"},
      {"an entry of the tasks' index is missing", [&](DamagedFile& f) { f.DropLastEntry(indexLeaves.back().number); },
       Ids(), "every row could be read"},
      {"a leaf page of the tasks is zeroed", [&](DamagedFile& f) { f.Zero(zeroed.number); },
       Ids(zeroedFirst, zeroed.cells),
       std::to_string(zeroed.cells) + " row(s) could not be read (Schedules: " + std::to_string(zeroed.cells) + ")"},
      // The leaf no longer reached is read all the same: every task is kept.
      {"a page of the tasks is counted twice", [&](DamagedFile& f) { f.ShareChild(interior[0].number); }, Ids(),
       "every row could be read"},
      {"the interior page of the tasks is zeroed", [&](DamagedFile& f) { f.Zero(interior[0].number); }, Ids(),
       "every row could be read"},
      // The completed jobs' rows do not fit the tasks, and stay the completed jobs'.
      {"a page of the completed jobs inside the tasks' tree",
       [&](DamagedFile& f) { f.PointChildAt(interior[0].number, 1, jobLeaves[0].number); }, Ids(),
       "every row could be read"},
      // The second task says Id 1 as the first does: the first keeps it.
      // Their tables are made as the scheduler defines them, their rows found where they lie.
      {"the leaf of the table list holding later definitions is zeroed", [&](DamagedFile& f) { f.Zero(definitions); },
       Ids(), "The repair of"},
      {"two tasks share an Id", [&](DamagedFile& f) { f.SetByteValue(leaves[0].number, 1, 1, 1); }, Ids(2, 1),
       "1 row(s) could not be read (Schedules: 1, 1 record(s) left out that did not fit its columns or repeated a "
       "key)"},
  };
  for (const Case& c : cases) {
    for (bool writes : {false, true}) {
      SCOPED_TRACE(std::string(c.damage) + (writes ? ", the load writing" : ", the load reading only"));
      Restart();
      for (const char* suffix : {"-wal", "-shm", ".bak", ".bak-wal"}) fs::remove(DbPath() + suffix);
      fs::remove(temp_ / "SchedErr.Log");
      std::ofstream(DbPath(), std::ios::binary | std::ios::trunc) << sound;
      DamagedFile file(DbPath());
      c.apply(file);
      file.Save();
      const std::string damaged = ReadText(DbPath());

      if (!StartRepairing(writes)) continue;
      EXPECT_TRUE(Shown(3813));  // called damaged in the question
      EXPECT_TRUE(Shown(3809));
      // Nothing reached the file before its repair: the copy kept is the file as found.
      EXPECT_TRUE(ReadText(DbPath() + ".bak") == damaged) << "the damaged file was written to";
      EXPECT_EQ(loaded_, c.kept);
      const std::string log = ReadText(temp_ / "SchedErr.Log");
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
      EXPECT_EQ(modDb::SchedDb->IntegrityCheck(), "ok");
      EXPECT_EQ(Table("Completed")->RecordCount(), kTasks);
      // The first write after the start: the next Id, given once.
      auto rs = Table("Schedules");
      rs->SetIndex("Id_X");
      rs->MoveLast();
      EXPECT_EQ(rs->Get("Id").AsInteger(), kTasks);
      rs->AddNew();
      rs->Set("Id", kTasks + 1);
      rs->Set("Name", "/srv/reports/new.sh");
      rs->Update();
      EXPECT_EQ(rs->RecordCount(), static_cast<std::int64_t>(c.kept.size()) + 1);
    }
  }
}


// The scheduler's full file with the leaf of its table list that defines the tasks zeroed, or cut short
// as a full disk leaves it: the start repairs it with the tables' indexes and the version row, loads it,
// saves a task, and the next start loads it without a question. The cut file's report says so.
TEST_F(DamagedStart, TheFullFileStartsAndSavesAfterItsTasksDefinitionOrItsEndIsLost) {
  MakeFullFile();
  const std::string sound = ReadText(DbPath());
  const auto [leaf, entry] = localdb::damage::DamagedFile::DefinitionOf(DbPath(), "Schedules");
  ASSERT_GT(leaf, 1) << "the definition of the tasks lies on the table list's first page";
  struct Case {
    const char* damage;
    std::function<void()> apply;
    std::size_t tasks;
    std::string logged;
  };
  const Case cases[] = {
      {"the table-list leaf defining the tasks zeroed",
       [&] {
         localdb::damage::DamagedFile file(DbPath());
         file.Zero(leaf);
         file.Save();
       },
       kFullTasks, "kept 3251 row(s); every row found was kept. The definitions of SchdlrVer, Schedules, Completed were lost"},
      // The tasks' tree is then read from the options' one leaf, whose row does not fit the tasks.
      {"the tasks' definition naming the options' root",
       [&, leaf = leaf, entry = entry] {
         const long options = localdb::damage::DamagedFile::Listed(DbPath(), "Options", "rootpage");
         ASSERT_LT(options, 128);
         localdb::damage::DamagedFile file(DbPath());
         file.SetByteValue(leaf, entry, 3, static_cast<std::uint8_t>(options));
         file.Save();
       },
       kFullTasks, "kept 3251 row(s); rows on what could not be read may be lost (Options: about 0, not read to its end)."},
      {"the file cut to 5,000 bytes", [&] { fs::resize_file(DbPath(), 5000); }, 0,
       "the file was cut short: " + std::to_string(sound.size() / 4096 - 1) + " of the " +
           std::to_string(sound.size() / 4096) + " page(s) its header names are missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    Restart();
    for (auto& e : fs::directory_iterator(work_)) fs::remove(e.path());
    fs::remove(temp_ / "SchedErr.Log");
    std::ofstream(DbPath(), std::ios::binary) << sound;
    c.apply();
    if (!StartRepairing(false)) continue;
    EXPECT_TRUE(Shown(3809));
    const std::string log = ReadText(temp_ / "SchedErr.Log");
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(log.find("Indexes not made again"), std::string::npos) << log;
    EXPECT_EQ(loaded_.size(), c.tasks);
    EXPECT_EQ(Version(), 52);
    EXPECT_TRUE(HasIndex("Schedules", "Id_X"));
    EXPECT_TRUE(HasIndex("RmtSchdl", "LclId_X"));
    {
      auto rs = Table("Schedules");
      rs->AddNew();
      rs->Set("Id", kFullTasks + 1);
      rs->Set("Name", "/srv/reports/new.sh");
      rs->Update();
    }
    Restart();
    InstallLoader(false);
    OpenAndLoad();
    EXPECT_TRUE(host_.shown.empty()) << host_.shown.front().text;
    EXPECT_EQ(loaded_.size(), c.tasks + 1);
    EXPECT_EQ(loaded_.back(), kFullTasks + 1);
  }
}

// A file of version 50 that lost the leaf of its table list defining the tasks: the tasks are remade as
// version 50 made them, so that its upgrade carries the value of the column it renames, as it does for
// the sound file.
TEST_F(DamagedStart, AnOlderFileThatLostItsTasksDefinitionIsUpgradedWithEveryValue) {
  MakeFullFile(50);
  LoseTasksDefinitionAndStart();
  EXPECT_TRUE(Shown(3809));
  EXPECT_TRUE(Shown(3810));
  EXPECT_EQ(Version(), 52);
  EXPECT_EQ(loaded_.size(), static_cast<std::size_t>(kFullTasks));
  EXPECT_EQ(modDb::SchedDb->GetTableDef("Schedules").Field("OleServerID"), nullptr);
  EXPECT_TRUE(HasIndex("Schedules", "Id_X"));
  std::int64_t upgraded = 0;
  Table("Schedules")->ForEach([&](localdb::Recordset& r) {
    upgraded += r.Get("DMSVer").AsText() == "3.1";
    return true;
  });
  EXPECT_EQ(upgraded, kFullTasks);
}

// A damaged file of an older version whose table list is whole is rebuilt once: its tables are read by
// their own definitions. Only a table remade from lost definitions that its version defines otherwise
// (version 50's tasks) has it rebuilt again with that version's.
TEST_F(DamagedStart, AnOlderFileIsRebuiltAgainOnlyForATableItsVersionDefinesOtherwise) {
  int rebuilds = 0;
  localdb::ObserveRepairSteps([&](const std::string& step) { rebuilds += step == "rebuild"; });
  struct Unobserve {
    ~Unobserve() { localdb::ObserveRepairSteps({}); }
  } unobserve;
  MakeFullFile(51);
  DamageCompleted(DbPath());
  StartRepairingAndUpgrading();
  EXPECT_TRUE(Shown(3809));
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(Version(), 52);
  EXPECT_EQ(loaded_.size(), static_cast<std::size_t>(kFullTasks));

  rebuilds = 0;
  MakeFullFile(50);
  LoseTasksDefinitionAndStart();
  EXPECT_EQ(rebuilds, 2);
  EXPECT_EQ(Version(), 52);
}

// Each older version's full file that lost the leaf of its table list defining the tasks: once repaired
// and upgraded, every task holds what the upgrade of the same file gives while it is sound.
TEST_F(DamagedStart, EveryOlderVersionThatLostItsTasksDefinitionUpgradesAsWhenSound) {
  auto tasks = [&] {
    std::map<std::int64_t, std::vector<std::pair<std::string, localdb::Value>>> rows;
    const auto def = modDb::SchedDb->GetTableDef("Schedules");
    Table("Schedules")->ForEach([&](localdb::Recordset& r) {
      auto& row = rows[r.Get("Id").AsInteger()];
      for (const auto& f : def.fields) row.emplace_back(f.name, r.Get(f.name));
      return true;
    });
    return rows;
  };
  for (int v : {11, 13, 30, 51}) {
    SCOPED_TRACE("version " + std::to_string(v));
    const std::string sound = MakeFullFileAndUpgradeIt(v);
    const auto upgraded = tasks();
    ASSERT_EQ(upgraded.size(), static_cast<std::size_t>(kFullTasks));
    PutBack(sound);
    LoseTasksDefinitionAndStart();
    EXPECT_TRUE(Shown(3809));  // repaired
    EXPECT_EQ(Version(), 52);
    EXPECT_TRUE(HasIndex("Schedules", "Id_X"));
    EXPECT_TRUE(tasks() == upgraded);
  }
}

// Each older version's full file whose one-page version table or options table is damaged: the version is
// that whose tables the file's are (version 51 told from this one by its tasks' index), a lost options row
// is written again in the version's own shape, and once repaired and upgraded every table holds what the
// upgrade of the same file gives while it is sound. This version's file, likewise, is not upgraded.
TEST_F(DamagedStart, AnOlderFileThatLostItsVersionOrOptionsRowUpgradesAsWhenSound) {
  auto shapeAndRows = [&] {
    std::map<std::string, std::vector<std::string>> shape;
    std::map<std::int64_t, std::vector<std::pair<std::string, localdb::Value>>> tasks;
    for (const char* table : {"SchdlrVer", "Schedules", "Completed", "Options", "SchdlBDO", "RmtSchdl"}) {
      for (const auto& f : modDb::SchedDb->GetTableDef(table).fields) shape[table].push_back(f.name);
      for (const auto& ix : modDb::SchedDb->GetTableDef(table).indexes) shape[table].push_back("index " + ix.name);
      shape[table].push_back(std::to_string(Table(table)->RecordCount()) + " row(s)");
    }
    const auto def = modDb::SchedDb->GetTableDef("Schedules");
    Table("Schedules")->ForEach([&](localdb::Recordset& r) {
      auto& row = tasks[r.Get("Id").AsInteger()];
      for (const auto& f : def.fields) row.emplace_back(f.name, r.Get(f.name));
      return true;
    });
    return std::pair{shape, tasks};
  };
  for (int v : {11, 13, 30, 50, 51, 52}) {
    const std::string sound = MakeFullFileAndUpgradeIt(v);
    const auto upgraded = shapeAndRows();
    ASSERT_EQ(upgraded.second.size(), static_cast<std::size_t>(kFullTasks));
    // Each row alone, both at once, the version's with a table of the user's own beside the scheduler's,
    // and the version's with the tasks' definition: the tasks' records then tell the version by their
    // number of fields, which version 30 has fewer of, and 50, 51 and 52 as many.
    struct Lost {
      std::vector<const char*> tables;
      bool extraTable;
      bool tasksDefinition = false;
    };
    for (const Lost& lost : {Lost{{"SchdlrVer"}, false}, Lost{{"Options"}, false}, Lost{{"SchdlrVer", "Options"}, false},
                             Lost{{"SchdlrVer"}, true}, Lost{{"SchdlrVer"}, false, true}}) {
      if (lost.tasksDefinition && v < 30) continue;
      std::string named;
      for (const char* table : lost.tables) named += std::string(named.empty() ? "" : " and ") + table;
      SCOPED_TRACE("version " + std::to_string(v) + ", the page of " + named + " zeroed" +
                   (lost.extraTable ? ", another table beside" : "") +
                   (lost.tasksDefinition ? ", and the tasks' definition" : ""));
      PutBack(sound);
      if (lost.extraTable) localdb::Workspace0().OpenDatabase(DbPath())->Execute("CREATE TABLE Notes (Id, Note)");
      {
        localdb::damage::DamagedFile file(DbPath());
        for (const char* table : lost.tables) {
          const long page = localdb::damage::DamagedFile::Listed(DbPath(), table, "rootpage");
          ASSERT_GT(page, 1);
          file.Zero(page);
        }
        if (lost.tasksDefinition) file.Zero(localdb::damage::DamagedFile::DefinitionOf(DbPath(), "Schedules").first);
        file.Save();
      }
      if (lost.tasksDefinition && v != 30) {
        // Which of versions as wide wrote it cannot be told: refused, the file as it was.
        const std::string damaged = ReadText(DbPath());
        InstallLoader(false);
        host_.answers = {dialogs::kOk};
        const std::string entry = ExpectFatal([&] { OpenAndLoad(); });
        EXPECT_NE(entry.find(clsEnv::Instance().GetMessage(3806)), std::string::npos) << entry;
        const std::string logged = ReadText(temp_ / "SchedErr.Log");
        EXPECT_NE(logged.find("versions 50 and 51 and 52 define its tables alike: which of them wrote it cannot be told"),
                  std::string::npos)
            << logged;
        EXPECT_FALSE(Shown(3810));
        EXPECT_TRUE(ReadText(DbPath()) == damaged);
        continue;
      }
      StartRepairingAndUpgrading();
      EXPECT_TRUE(Shown(3809));  // repaired
      // The page zeroed held the table's rows, which no count can tell: the box after the repair says they may
      // be lost, never that every row could be read. (Where the tables' definitions were lost too, it says the
      // tables were made again with the rows found.)
      for (const auto& box : host_.shown) {
        if (lost.tasksDefinition || box.text.find(clsEnv::Instance().GetMessage(3809)) == std::string::npos) continue;
        EXPECT_NE(box.text.find("may be lost"), std::string::npos) << box.text;
        for (const char* table : lost.tables)
          EXPECT_NE(box.text.find(std::string(table) + ": about 0, 1 page(s) of it could not be read"), std::string::npos)
              << box.text;
      }
      EXPECT_EQ(Shown(3810), v != modDb::kSchemaVersion);  // and upgraded from its own version
      EXPECT_EQ(Version(), 52);
      EXPECT_EQ(loaded_.size(), static_cast<std::size_t>(kFullTasks));
      const auto now = shapeAndRows();
      EXPECT_TRUE(now.first == upgraded.first);
      EXPECT_TRUE(now.second == upgraded.second);
    }
  }
}

// A start whose repair is stopped at each of its file steps (the program killed there), then the next
// start: every task saved is there, no deleted task is back, and the next Id is one no task had.
TEST_F(DamagedStart, ARepairStoppedAtEachFileStepThenAStartKeepsEveryCommittedTask) {
  // 30 tasks saved and 10 deleted by a scheduler that then stopped without closing the file: the changes
  // are in its log only.
  pid_t writer = ::fork();
  if (writer == 0) {
    OpenAndLoad();
    auto rs = Table("Schedules");
    rs->SetIndex("Id_X");
    for (int id = kTasks + 1; id <= kTasks + 30; ++id) {
      rs->AddNew();
      rs->Set("Id", id);
      rs->Set("Name", "/srv/reports/saved-" + std::to_string(id) + ".sh");
      rs->Update();
    }
    for (int id = 101; id <= 110; ++id) {
      rs->Seek("=", id);
      if (!rs->NoMatch()) rs->Delete();
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_GT(fs::file_size(DbPath() + "-wal"), 0u);
  DamageCompleted(DbPath());  // a page no change above touched
  const std::string main = ReadText(DbPath()), log = ReadText(DbPath() + "-wal");
  std::vector<std::int64_t> committed;
  for (std::int64_t id = 1; id <= kTasks + 30; ++id)
    if (id < 101 || id > 110) committed.push_back(id);

  for (const char* step : {"keep log", "keep file", "scratch", "rebuild", "rows written", "rebuilt", "log aside",
                           "replace", "old log gone", "done"}) {
    SCOPED_TRACE(std::string("the repair stopped at ") + step);
    Restart();
    for (auto& e : fs::directory_iterator(work_)) fs::remove(e.path());
    std::ofstream(DbPath(), std::ios::binary) << main;
    std::ofstream(DbPath() + "-wal", std::ios::binary) << log;
    pid_t pid = ::fork();
    if (pid == 0) {
      localdb::ObserveRepairSteps([&](const std::string& at) {
        if (at == step) ::_exit(0);
      });
      InstallLoader(false);
      host_.answers = {dialogs::kOk};
      try {
        OpenAndLoad();
      } catch (...) {
      }
      ::_exit(1);
    }
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the repair never took this step";

    Restart();
    if (!StartRepairing(false)) continue;
    EXPECT_EQ(loaded_, committed);
    EXPECT_EQ(Table("Completed")->RecordCount(), kTasks);
    const auto mark = modDb::SchedDb->KeyMark("Schedules", "Id");
    EXPECT_TRUE(!mark || *mark >= kTasks + 30) << *mark;
  }
}

// "repair" asked for a file whose log is a link: refused before anything is copied or written, saying
// why, and the file, the link and the file it names stay as they were.
TEST_F(DamagedStart, ARepairOfAFileWhoseLogIsALinkIsRefusedChangingNothing) {
  pid_t writer = ::fork();
  if (writer == 0) {  // tasks saved by a scheduler stopped before it closed the file: they are in the log
    OpenAndLoad();
    auto rs = Table("Schedules");
    for (int id = kTasks + 1; id <= kTasks + 20; ++id) {
      rs->AddNew();
      rs->Set("Id", id);
      rs->Set("Name", "/srv/reports/logged.sh");
      rs->Update();
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const fs::path target = root_ / "elsewhere-wal";
  fs::rename(DbPath() + "-wal", target);
  fs::create_symlink(target, DbPath() + "-wal");
  const std::string main = ReadText(DbPath()), log = ReadText(target);
  ASSERT_FALSE(log.empty());
  Restart();
  host_.answers = {dialogs::kOk};
  const std::string entry = ExpectFatal([&] { modDb::OpenDb(true); });
  EXPECT_NE(entry.find(clsEnv::Instance().GetMessage(3806)), std::string::npos) << entry;
  const std::string logged = ReadText(temp_ / "SchedErr.Log");
  EXPECT_NE(logged.find("is not a plain file"), std::string::npos) << logged;
  EXPECT_TRUE(fs::is_symlink(DbPath() + "-wal"));
  EXPECT_TRUE(ReadText(target) == log);
  EXPECT_TRUE(ReadText(DbPath()) == main);
  EXPECT_FALSE(fs::exists(DbPath() + ".bak"));
}

// A damaged file that lacks a column added since its version: the column is added once the file is
// repaired, never written into the damaged one.
TEST_F(DamagedStart, ALaterColumnIsAddedToTheRepairedFileOnly) {
  ASSERT_TRUE(modDb::OpenDb());
  modDb::SchedDb->DeleteField("RmtSchdl", "RegKey");  // as no file written before it had it
  modDb::SchedDb->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  Restart();
  localdb::damage::DamagedFile file(DbPath());
  file.Zero(localdb::damage::DamagedFile::PagesOf(DbPath(), "Schedules", "leaf")[1].number);
  file.Save();
  const std::string damaged = ReadText(DbPath());
  ASSERT_TRUE(StartRepairing(false));
  EXPECT_TRUE(Shown(3813));
  EXPECT_TRUE(ReadText(DbPath() + ".bak") == damaged);
  EXPECT_NE(modDb::SchedDb->GetTableDef("RmtSchdl").Field("RegKey"), nullptr);
}

// A sound file starts as ever: the load's write waits for the check beside it and goes through.
TEST_F(DamagedStart, ASoundFileLoadsAndIsWrittenWithoutAQuestion) {
  InstallLoader(true);
  OpenAndLoad();
  EXPECT_TRUE(host_.shown.empty());
  EXPECT_EQ(loaded_, Ids());
  EXPECT_FALSE(fs::exists(DbPath() + ".bak"));
  auto rs = Table("Schedules");
  rs->MoveFirst();
  EXPECT_EQ(rs->Get("LastRunTime").AsDouble(), 40000.0);
}

// A file whose rows are numbered where no bookmark names them (below 0, past four bytes: written by another
// program, or by a repair that kept such numbers), otherwise sound: the start does not end at the first of
// them in the load, but takes the damaged file's road: the question says the file is damaged and asks for
// the repair, the repair numbers every row within the range, and the start loads every row by its bookmark.
// Answered Cancel, the start ends saying the file was not repaired, and the file stays as it was.
TEST_F(DamagedStart, RowsNoBookmarkNamesTakeTheDamagedFilesRoadToTheRepair) {
  const std::string sound = ReadText(DbPath());
  struct Case {
    const char* rows;
    const char* moves;
    const char* named;  // what the log says of the first such row met, before the question
  } cases[] = {
      {"tasks below 0", "UPDATE Schedules SET rowid = -Id WHERE Id % 3 = 0", "in 'Schedules'"},
      {"completed jobs past four bytes", "UPDATE Completed SET rowid = 4294967296 + rowid WHERE rowid % 2 = 0",
       "in 'Completed'"},
      {"a row of every table past four bytes or below 0",
       "UPDATE Schedules SET rowid = 858993458863 WHERE Id = 7; UPDATE Completed SET rowid = -3 WHERE Id = 9;"
       "UPDATE SchdlrVer SET rowid = 5000000000; UPDATE Options SET rowid = -1",
       "has no bookmark"},
  };
  // The loaders take every row's bookmark, as the scheduler's do.
  auto install = [this] {
    modDb::Hooks().schedules = [this] {
      modDb::SchedulesRs = modDb::SchedDb->OpenRecordset("Schedules");
      modDb::SchedulesRs->SetIndex("Id_X");
      loaded_.clear();
      modDb::SchedulesRs->ForEach([&](localdb::Recordset& row) {
        row.Bookmark();
        loaded_.push_back(row.Get("Id").AsInteger());
        return true;
      });
    };
    modDb::Hooks().completedJobs = [] {
      modDb::CompletedRs = modDb::SchedDb->OpenRecordset("Completed");
      modDb::CompletedRs->ForEach([](localdb::Recordset& row) {
        row.Bookmark();
        return true;
      });
    };
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    PutBack(sound);
    ASSERT_TRUE(modDb::OpenDb());
    modDb::SchedDb->Execute(c.moves);
    modDb::SchedDb->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    Restart();
    const std::string moved = ReadText(DbPath());

    install();
    host_.answers = {dialogs::kCancel};
    ExpectFatal([&] { OpenAndLoad(); });
    const std::string ended = ReadText(temp_ / "SchedErr.Log");
    EXPECT_NE(ended.find(c.named), std::string::npos) << ended;
    EXPECT_NE(ended.find(clsEnv::Instance().GetMessage(3808)), std::string::npos) << ended;
    EXPECT_TRUE(ReadText(DbPath()) == moved);

    Restart();
    fs::remove(temp_ / "SchedErr.Log");
    install();
    host_.answers = {dialogs::kOk, dialogs::kOk};
    try {
      OpenAndLoad();
    } catch (const fixture::FatalExit&) {
      ADD_FAILURE() << ReadText(temp_ / "SchedErr.Log");
      continue;
    }
    EXPECT_TRUE(Shown(3813));
    EXPECT_TRUE(Shown(3807));
    EXPECT_TRUE(Shown(3809));
    EXPECT_EQ(loaded_, Ids());
    EXPECT_EQ(Table("Completed")->RecordCount(), kTasks);
    EXPECT_EQ(Version(), modDb::kSchemaVersion);
    EXPECT_TRUE(ReadText(DbPath() + ".bak") == moved);
  }
}

// A batch description object of the report writer: it writes its description into a file.
class Description : public automation::DispatchImpl<Description> {
 public:
  static constexpr std::string_view kClassName = "BatchDescription";
  static std::span<const automation::Member<Description>> MemberTable() {
    static const automation::Member<Description> table[] = {
        {{"GetRepresentation", automation::CallKind::Method, 1, 0, 0, 0}, [](Description& d, automation::Args&) {
           std::ofstream(d.file, std::ios::binary) << d.content;
           return Variant(d.file);
         }}};
    return table;
  }
  std::string file, content;
};

class SegmentStore : public LocalDatabase {
 protected:
  std::string Store(std::int32_t id, const std::string& content, bool replace) {
    auto d = std::make_shared<Description>();
    d->file = (temp_ / ("bdo-" + std::to_string(id))).string();
    d->content = content;
    automation::ObjectRef ref = d;
    EXPECT_TRUE(modDb::StoreBDOInDB(id, ref, replace));
    EXPECT_FALSE(fs::exists(d->file));
    return d->file;
  }
  std::string ReadBack(std::int32_t id) {
    std::string out = (temp_ / "out").string();
    EXPECT_TRUE(modDb::ReadBDOFromDB(id, out));
    return ReadText(out);
  }
  std::vector<std::int64_t> Sizes(std::int32_t id) {
    std::vector<std::int64_t> out;
    auto& rs = *modDb::SchdlBdoRs;
    if (rs.RecordCount() == 0) return out;
    for (rs.MoveFirst(); !rs.EOF_(); rs.MoveNext())
      if (rs.Get("Id").AsInteger() == id) out.push_back(rs.Get("SegSz").AsInteger());
    return out;
  }
};

TEST_F(SegmentStore, LongDescriptionRoundTrips) {
  OpenAndLoad();
  std::string text;
  for (int i = 0; text.size() < 100000; ++i) text += "SELECT col" + std::to_string(i) + " FROM t;\r\n";
  text.resize(100000);
  Store(3, text, false);
  auto sizes = Sizes(3);
  ASSERT_EQ(sizes.size(), 98u);
  EXPECT_EQ(sizes.back(), 100000 % 1024);
  EXPECT_EQ(ReadBack(3), text);
}

TEST_F(SegmentStore, SegmentSizesAndReplacing) {
  OpenAndLoad();
  struct Case {
    std::int32_t id;
    std::size_t length;
    std::vector<std::int64_t> sizes;
  } cases[] = {{10, 0, {}}, {11, 1024, {1024}}, {12, 1025, {1024, 1}}, {13, 1800, {1024, 776}}, {14, 2048, {1024, 1024}}};
  for (auto& c : cases) {
    Store(c.id, std::string(c.length, static_cast<char>('a' + c.id % 26)), false);
    EXPECT_EQ(Sizes(c.id), c.sizes) << c.length;
  }
  EXPECT_FALSE(modDb::ReadBDOFromDB(10, (temp_ / "none").string()));

  // Task 12's rows lie between those of 11 and 13; replacing removes exactly its own.
  Store(12, "new", true);
  EXPECT_EQ(ReadBack(12), "new");
  EXPECT_EQ(ReadBack(11), std::string(1024, 'l'));
  EXPECT_EQ(ReadBack(13), std::string(1800, 'n'));
  // A task without a stored description simply gets one.
  Store(20, "first", true);
  EXPECT_EQ(ReadBack(20), "first");

  // A description with a missing segment is refused rather than written short.
  Store(30, std::string(3000, 'x'), false);
  auto& rs = *modDb::SchdlBdoRs;
  for (rs.MoveFirst(); !rs.EOF_(); rs.MoveNext())
    if (rs.Get("Id").AsInteger() == 30 && rs.Get("SegNum").AsInteger() == 2) rs.Delete();
  EXPECT_THROW(modDb::ReadBDOFromDB(30, (temp_ / "short").string()), automation::AutomationError);
}

}  // namespace
