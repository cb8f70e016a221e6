// The taskhost program started directly, as a user or a shortcut starts it: a fresh installation
// gets its local database with every table, column, index and starting row; a second copy ends with
// its message and leaves the first one's file alone; "repair" repairs a damaged file and keeps the
// original. The file is checked with SQLite's own command-line tool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "automation/creation.h"
#include "foundation/modMain.h"
#include "messages/messages.h"
#include "process/process.h"
#include "registry/registry.h"
#include "Installation.h"

namespace fs = std::filesystem;
namespace modMain = taskhost::modMain;

namespace {

const std::string kSched = "SOFTWARE\\Talvex\\KX Reports\\Scheduler\\";

class TaskhostStart : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = installation::Make("taskhost-start-");
    db_ = (root_ / "work" / "schedule.mdb").string();
  }
  void TearDown() override {
    for (pid_t p : running_) {
      ::kill(p, SIGKILL);
      process::WaitWithPump(p, 10, nullptr);
    }
    std::error_code ec;
    fs::permissions(root_ / "install", fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_);
  }

  // Starts taskhost with the arguments (after `prefix`, a program that starts it, in `folder` when
  // given); its error output goes to a file of its own.
  pid_t Start(const std::string& args, const std::string& errFile, const std::string& prefix = "",
              const std::string& folder = "") {
    pid_t p = process::StartShell(
        "exec " + prefix + "'" + std::string(TASKHOST_PROGRAM) + "' " + args + " 2>'" + errFile + "'", folder);
    running_.push_back(p);
    return p;
  }
  int Wait(pid_t p, int timeoutMs = 60000) {
    int code = process::WaitWithPump(p, 20, nullptr, timeoutMs);
    std::erase(running_, p);
    return code;
  }
  // Waits until the first copy (process `first`) has created, opened and loaded its file: it listens for
  // requests through the user's lock only after its load, and answers the request for its process id with
  // `first`. The lock lies in this test's own home, so no other test's scheduler answers. The net is far
  // above any start, however loaded the machine; a copy that ended is said at once.
  void WaitForLoadedDatabase(pid_t first) {
    const std::string lock = process::InstanceLock::DefaultPath("taskhost");
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    std::optional<std::string> answer;
    while (!(answer = process::LockRequests::Ask(lock, modMain::kProcessRequest, 5000))) {
      siginfo_t ended{};
      ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(first), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
      ASSERT_EQ(ended.si_pid, 0) << "the first copy ended before its load was done";
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the first copy did not load its file in 5 minutes";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // not listening yet
    }
    ASSERT_EQ(*answer, std::to_string(first));
    ASSERT_TRUE(fs::exists(db_));
  }
  std::string Sql(const std::string& query) { return installation::Sql(db_, query); }
  static std::string Read(const std::string& p) { return installation::Read(p); }
  std::string Msg(int n) {
    messages::Catalogue c;
    c.LoadFolder(fs::path(TASKHOST_PROGRAM).parent_path() / "messages");
    return c.Get(n);
  }

  fs::path root_;
  std::string db_;
  std::vector<pid_t> running_;
};

// Column lists: name and kind (I Integer, L Long, D Date/Time, B Yes/No, O Long Binary, Tn text of n
// that refuses the empty text, Zn text of n that accepts it).
struct Table {
  const char* name;
  const char* columns;
};
const Table kTables[] = {
    {"SchdlrVer", "RegOnDate:D VerNum:I"},
    {"Schedules",
     "TaskType:I Id:L Status:I Name:T255 Desc:Z64 ExecOn:I Typ:I RegDate:D NextExecTime:D LastRunTime:D RunAt:I "
     "RunAtTime:D RecurFreqTyp:I FreqCyc:I RecurMnthlyTyp:I RecurMnthlyDayCardnl:I RecurMnthlyDayOrdnl:I "
     "RecurMnthlyDayOfWk:I RecurWeeklyDayOfWkMask:I RecurStartDate:D RecurEnd:I RecurEndDate:D DbUsrId:Z31 "
     "DbUsrPw:Z124 CatLogUsrCls:Z31 CatLogUsrPw:Z124 RsltsPrt:I RsltsPrtNoCopies:I RsltsPrtrName:Z255 "
     "RsltsCrSnpShot:I RsltsCrSnpShotFlName:Z255 RsltsExprt:Z3 RsltsExprtFlName:Z255 RmtBtchId:L "
     "RemoteExecutable:I DatabaseCode:Z2 RsltsCmd:I RsltsCmdFName:Z255 RsltsHtml:I HtmlPrefix:Z255 HtmlDir:Z255 "
     "HtmlToc:I DMSVer:Z10"},
    {"Completed",
     "Id:L Status:I Name:T255 Desc:Z255 ExecOn:I LastViewedOn:D StartTime:D EndTime:D WithErrs:I ErrLines:O "
     "BatchId:L JobId:L TableName:T64 OverFlowTables:I ColumnMapping:Z255 RowLimitExceeded:I BlobLimitExceeded:I "
     "ExecutionLimitExceeded:I ShareName:Z255 AltType:Z2 AltConnectString:Z255"},
    {"Options",
     "WarnPriorToDel:I WarnPriorToExit:I NewTaskExecOn:I NewTaskExecAt:I NewTaskRunAtHH:I NewTaskRunAtMM:I "
     "NotifyAlertWithMsg:I NotifyAlertAudbly:I NotifyPollingFreq:I StartExecWithin:I PurgeCanndOptn:I "
     "PurgeCanndAfterDays:I PurgeCmpltdAfterDays:I PurgeCmpltdOptn:I IgnoreServerTasks:B IgnoredSince:D Email:Z75 "
     "Desc:Z75 ApplicationTray:B"},
    {"SchdlBDO", "Id:L SegNum:I SegSz:I Seg:O"},
    {"RmtSchdl",
     "Status:I LclId:L BatchId:L SrvTyp:B UserLogon:T32 FileName:T255 RemoteExecutable:I TransactionType:I "
     "IsolationLevel:I DataBaseUserId:T31 DatabasePassword:T124 UserProfile:T31 UserProfilePassword:T124 "
     "DatabaseCode:T2 DataBaseLogicalName:T31 ConnectString:T255 NumberOfRowsLimit:L TextBlobSizeLimit:L "
     "ExecutionTimeLimit:L MSets:B RegKey:Z36"},
};

// The declared column types the file keeps, one "name type" a line.
std::string Declared(const char* columns) {
  std::string out;
  std::istringstream in(columns);
  std::string item;
  while (in >> item) {
    auto colon = item.find(':');
    std::string name = item.substr(0, colon), kind = item.substr(colon + 1);
    std::string type;
    switch (kind[0]) {
      case 'I': type = "JET_INTEGER INTEGER"; break;
      case 'L': type = "JET_LONG INTEGER"; break;
      case 'D': type = "JET_DATETIME REAL"; break;
      case 'B': type = "JET_YESNO INTEGER"; break;
      case 'O': type = "JET_LONGBINARY BLOB"; break;
      case 'T': type = "JET_TEXT VARCHAR(" + kind.substr(1) + ")"; break;
      case 'Z': type = "JET_TEXT JET_ZL VARCHAR(" + kind.substr(1) + ")"; break;
    }
    out += (out.empty() ? "" : "\n") + name + " " + type;
  }
  return out;
}

TEST_F(TaskhostStart, FreshInstallationCreatesTheLocalDatabase) {
  pid_t p = Start("", (root_ / "err1").string());
  ASSERT_NO_FATAL_FAILURE(WaitForLoadedDatabase(p));
  ::kill(p, SIGTERM);
  EXPECT_EQ(Wait(p), 0) << Read((root_ / "err1").string());

  EXPECT_EQ(Sql("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type='table' AND name NOT "
                "LIKE 'localdb%' ORDER BY rowid)"),
            "SchdlrVer Schedules Completed Options SchdlBDO RmtSchdl");
  for (auto& t : kTables)
    EXPECT_EQ(Sql(std::string("SELECT name || ' ' || type FROM pragma_table_info('") + t.name + "')"), Declared(t.columns))
        << t.name;
  EXPECT_EQ(Sql("SELECT name, tbl, col, is_primary, is_required, is_unique FROM localdb_index ORDER BY rowid"),
            "Id_X|Schedules|Id|0|-1|-1\nLclId_X|RmtSchdl|LclId|-1|-1|-1");
  EXPECT_EQ(Sql("SELECT tbl_name || ' ' || sql FROM sqlite_master WHERE type='index' AND tbl_name IN ('Schedules', "
                "'RmtSchdl') ORDER BY rowid"),
            "Schedules CREATE UNIQUE INDEX \"ix_Schedules_Id_X\" ON \"Schedules\" (\"Id\")\n"
            "RmtSchdl CREATE UNIQUE INDEX \"ix_RmtSchdl_LclId_X\" ON \"RmtSchdl\" (\"LclId\")");
  EXPECT_EQ(Sql("SELECT vernum, RegOnDate > 40000 FROM SchdlrVer"), "52|1");
  EXPECT_EQ(Sql("SELECT * FROM Options"), "-1|-1|5|2|2|0|-1|-1|5|8|-1|30|30|-1|0|0.0|||0");
  for (auto t : {"Schedules", "Completed", "SchdlBDO", "RmtSchdl"})
    EXPECT_EQ(Sql(std::string("SELECT count(*) FROM ") + t), "0") << t;
  EXPECT_EQ(Sql("PRAGMA integrity_check"), "ok");
}

TEST_F(TaskhostStart, SecondCopyEndsWithItsMessageAndLeavesTheFileAlone) {
  pid_t first = Start("", (root_ / "err1").string());
  ASSERT_NO_FATAL_FAILURE(WaitForLoadedDatabase(first));
  std::string before = Read(db_) + Read(db_ + "-wal");
  auto stamp = fs::last_write_time(db_);

  // A plain second start, a "repair" that would rewrite the file, and a start in debugging mode
  // whose dispatcher would open it: each ends with the message before it touches the file.
  struct Second {
    const char* args;
    bool debugging;
  } seconds[] = {{"", false}, {"repair", false}, {"", true}};
  int n = 0;
  for (auto& c : seconds) {
    SCOPED_TRACE(std::string("second start '") + c.args + (c.debugging ? "' in debugging mode" : "'"));
    if (c.debugging) {
      ASSERT_EQ(registry::writeString(registry::HKEY_LOCAL_MACHINE, kSched + "Debugging", "Enabled", "TRUE",
                                      registry::REG_SZ),
                0);
    }
    std::string errFile = (root_ / ("second" + std::to_string(++n))).string();
    pid_t second = Start(c.args, errFile);
    EXPECT_NE(Wait(second), 0);
    std::string err = Read(errFile);
    // A plain message that it runs and how to reach it: nothing has gone wrong, and the running
    // scheduler, without a window system, has no window to show.
    EXPECT_NE(err.find(Msg(3628)), std::string::npos) << err;
    EXPECT_NE(err.find(c.args == std::string("repair") ? "cannot be repaired while it runs"
                                                        : "it runs without a window system, as process " +
                                                              std::to_string(first)),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("org.talvex.Batcher"), std::string::npos) << err;
    EXPECT_EQ(err.find(Msg(4001)), std::string::npos) << err;
    EXPECT_EQ(err.find(Msg(3807)), std::string::npos) << err;
    EXPECT_EQ(Read(db_) + Read(db_ + "-wal"), before);
    EXPECT_EQ(fs::last_write_time(db_), stamp);
    EXPECT_FALSE(fs::exists(db_ + ".bak"));
  }
  EXPECT_NE(Read((root_ / "tmp" / "SchedErr.Log").string()).find(Msg(3628)), std::string::npos);

  ::kill(first, SIGINT);
  EXPECT_EQ(Wait(first), 0);
}

// Started again by hand while the scheduler runs with its window, the second copy has the running one show
// its window and ends quietly: nothing is wrong.
TEST_F(TaskhostStart, ASecondStartHasTheRunningSchedulerShowItsWindow) {
  const std::string windows = "env DISPLAY=:99 QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 ";
  pid_t first = Start("", (root_ / "err1").string(), windows);
  ASSERT_NO_FATAL_FAILURE(WaitForLoadedDatabase(first));
  const std::string errFile = (root_ / "second").string();
  EXPECT_EQ(Wait(Start("", errFile, windows)), 0) << Read(errFile);
  EXPECT_EQ(Read(errFile).find(Msg(3628)), std::string::npos) << Read(errFile);
  EXPECT_EQ(::kill(first, 0), 0) << "the running scheduler goes on";
  ::kill(first, SIGTERM);
  EXPECT_EQ(Wait(first), 0) << Read((root_ / "err1").string());
}

TEST_F(TaskhostStart, RepairCommandRepairsADamagedFileAndKeepsTheOriginal) {
  pid_t p = Start("", (root_ / "err1").string());
  ASSERT_NO_FATAL_FAILURE(WaitForLoadedDatabase(p));
  ::kill(p, SIGTERM);
  ASSERT_EQ(Wait(p), 0);
  ASSERT_EQ(Sql("PRAGMA wal_checkpoint(TRUNCATE)").substr(0, 1), "0");
  // Rows of a task in the middle of the file, then damage to the Completed table's page.
  for (int i = 1; i <= 3; ++i)
    Sql("INSERT INTO Schedules (Id, Name) VALUES (" + std::to_string(i) + ", 'task " + std::to_string(i) + "')");
  Sql("PRAGMA wal_checkpoint(TRUNCATE)");
  long page = std::stol(Sql("SELECT rootpage FROM sqlite_master WHERE name='Completed'"));
  {
    std::fstream f(db_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((page - 1) * 4096);
    std::string junk(4096, '\x3c');
    f.write(junk.data(), 4096);
  }
  std::string damaged = Read(db_);

  pid_t r = Start("Repair", (root_ / "err2").string());
  EXPECT_EQ(Wait(r), 0) << Read((root_ / "err2").string());
  std::string err = Read((root_ / "err2").string());
  EXPECT_NE(err.find(Msg(3807)), std::string::npos) << err;
  EXPECT_NE(err.find(Msg(3809)), std::string::npos) << err;
  EXPECT_EQ(Read(db_ + ".bak"), damaged);
  EXPECT_EQ(Sql("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(Sql("SELECT group_concat(Name, ',') FROM Schedules"), "task 1,task 2,task 3");
  EXPECT_EQ(Sql("SELECT vernum FROM SchdlrVer"), "52");
}

// The file is checked beside the start's load rather than before it: a page of the tasks damaged in the
// middle is found before the load keeps anything it read or writes anything; the file is repaired after
// the question, as one the open refuses, and the tasks are loaded from the rebuilt file.
TEST_F(TaskhostStart, DamagedPageOfTheTasksIsRepairedBeforeTheTasksLoad) {
  pid_t p = Start("", (root_ / "err1").string());
  ASSERT_NO_FATAL_FAILURE(WaitForLoadedDatabase(p));
  ::kill(p, SIGTERM);
  ASSERT_EQ(Wait(p), 0);
  const std::string file = (root_ / "work" / "nightly.sh").string();
  std::ofstream(file) << "#!/bin/sh\n";
  // Once-only tasks whose time passed long ago: a start that loads them stores a next run of 0.
  Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
      "INSERT INTO Schedules (TaskType, Id, Status, Name, Desc, ExecOn, Typ, RunAt, RunAtTime, NextExecTime) "
      "SELECT 16, i, 1, '" + file + "', 'night run ' || i || ' of the monthly accounts', 5, 7, 2, 40000, 40000 FROM n");
  Sql("PRAGMA wal_checkpoint(TRUNCATE)");
  const std::string leaves = Sql("SELECT group_concat(pageno) FROM (SELECT pageno FROM dbstat WHERE "
                                 "name='Schedules' AND pagetype='leaf' ORDER BY pageno)");
  std::vector<long> pages;
  for (std::size_t at = 0; at < leaves.size();) {
    const std::size_t comma = leaves.find(',', at);
    pages.push_back(std::stol(leaves.substr(at, comma - at)));
    at = comma == std::string::npos ? leaves.size() : comma + 1;
  }
  ASSERT_GT(pages.size(), 8u) << leaves;
  {
    std::fstream f(db_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((pages[pages.size() / 2] - 1) * 4096 + 200);
    const std::string junk(3600, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  const std::string damaged = Read(db_);

  // Without a window the question takes its default answer: repair.
  const std::string err = (root_ / "err2").string();
  pid_t r = Start("", err);
  ASSERT_NO_FATAL_FAILURE(WaitForLoadedDatabase(r)) << Read(err);
  // The load stored the next runs it computed.
  EXPECT_EQ(Sql("SELECT count(*) FROM Schedules WHERE NextExecTime = 40000"), "0");
  ::kill(r, SIGTERM);
  EXPECT_EQ(Wait(r), 0) << Read(err);
  const std::string out = Read(err);
  EXPECT_NE(out.find(Msg(3809)), std::string::npos) << out;
  EXPECT_NE(out.find(Msg(3813)), std::string::npos) << out;  // called damaged, as at an open
  EXPECT_NE(out.find(Msg(3807)), std::string::npos) << out;
  EXPECT_EQ(Read(db_ + ".bak"), damaged);  // nothing the first load did reached the file
  EXPECT_EQ(Sql("PRAGMA integrity_check"), "ok");
  // At most the rows of the damaged page are lost.
  EXPECT_GT(std::stol(Sql("SELECT count(*) FROM Schedules")), 550);
}

TEST_F(TaskhostStart, RepairThatCannotSucceedSaysSoAndChangesNothing) {
  std::string junk(32 * 1024, '\x22');
  std::copy_n("SQLite format 3", 16, junk.begin());
  std::ofstream(db_, std::ios::binary) << junk;
  pid_t r = Start("repair", (root_ / "err").string());
  EXPECT_NE(Wait(r), 0);
  std::string err = Read((root_ / "err").string());
  EXPECT_NE(err.find(Msg(3806)), std::string::npos) << err;
  EXPECT_NE(err.find("cannot be repaired"), std::string::npos) << err;
  EXPECT_EQ(Read(db_), junk);
  EXPECT_EQ(Read(db_ + ".bak"), junk);  // the copy taken before anything was tried
  EXPECT_FALSE(fs::exists(db_ + ".repair-new"));
  EXPECT_FALSE(fs::exists(db_ + ".repair-source"));
}

TEST_F(TaskhostStart, ReadOnlyProductFileDoesNotEndTheStart) {
  // No work folder is set: the user's own is made in their data folder, and nothing needs writing into
  // the installation's file, which here neither the file nor its folder would allow.
  const fs::path product = root_ / "install" / "KX Reports.ini";
  std::ofstream(product, std::ios::trunc) << "[Talvex Locations]\n";
  fs::permissions(product, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(root_ / "install", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  ::unsetenv("XDG_DATA_HOME");
  db_ = (root_ / "home" / ".local" / "share" / "talvex" / "KX Reports" / "schedule.mdb").string();
  // The superuser would pass over the permissions: the program then runs without that power.
  const std::string prefix = ::getuid() == 0 ? "setpriv --bounding-set -dac_override,-dac_read_search,-fowner -- " : "";
  const std::string err = (root_ / "err").string();
  pid_t p = Start("", err, prefix, (root_ / "work").string());
  ASSERT_NO_FATAL_FAILURE(WaitForLoadedDatabase(p));
  ::kill(p, SIGTERM);
  EXPECT_EQ(Wait(p), 0) << Read(err);
  EXPECT_EQ(Read(err).find(Msg(3805)), std::string::npos) << Read(err);
  EXPECT_EQ(Sql("SELECT vernum FROM SchdlrVer"), "52");
  EXPECT_EQ(Read(product.string()), "[Talvex Locations]\n");
  EXPECT_FALSE(fs::exists(root_ / "work" / "schedule.mdb")) << "not in the folder it was started from";
  const std::string log = Read((root_ / "tmp" / "SchedErr.Log").string());
  EXPECT_EQ(log.find(Msg(4001)), std::string::npos) << log;
}

TEST_F(TaskhostStart, RepairOfASoundFileReadsWellAndDoesNotCallItDamaged) {
  pid_t p = Start("", (root_ / "err1").string());
  ASSERT_NO_FATAL_FAILURE(WaitForLoadedDatabase(p));
  ::kill(p, SIGTERM);
  ASSERT_EQ(Wait(p), 0);
  const std::string err = (root_ / "err2").string();
  pid_t r = Start("repair", err);
  EXPECT_EQ(Wait(r), 0) << Read(err);
  const std::string out = Read(err);
  EXPECT_EQ(out.find("damaged"), std::string::npos) << out;
  // Each part of a box stands on a line of its own.
  EXPECT_NE(out.find(db_ + "\n\n" + Msg(3807) + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('\r'), std::string::npos) << out;
  EXPECT_EQ(Sql("PRAGMA integrity_check"), "ok");
}

TEST_F(TaskhostStart, RepairOfANewerSchedulersFileIsRefusedLikeItsOpen) {
  pid_t p = Start("", (root_ / "err1").string());
  ASSERT_NO_FATAL_FAILURE(WaitForLoadedDatabase(p));
  ::kill(p, SIGTERM);
  ASSERT_EQ(Wait(p), 0);
  Sql("UPDATE SchdlrVer SET vernum = 53");
  Sql("PRAGMA wal_checkpoint(TRUNCATE)");
  std::string before = Read(db_);

  pid_t r = Start("repair", (root_ / "err2").string());
  EXPECT_NE(Wait(r), 0);
  std::string err = Read((root_ / "err2").string());
  EXPECT_NE(err.find("(schema 53)"), std::string::npos) << err;
  EXPECT_EQ(err.find(Msg(3809)), std::string::npos) << err;
  EXPECT_EQ(Read(db_), before);
  EXPECT_FALSE(fs::exists(db_ + ".bak"));
  EXPECT_EQ(Sql("SELECT vernum FROM SchdlrVer"), "53");
}

}  // namespace
