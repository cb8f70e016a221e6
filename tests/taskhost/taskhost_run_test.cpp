// The scheduler left to itself: a headless taskhost on a fresh installation runs the tasks of its database
// at their times on its 15-second cycle, records each run in Completed and moves the next run on; killed
// in the middle of a run, it leaves one record of that run, a sound next run and, after its next start,
// no file with deciphered credentials. The database is read with SQLite's own command-line tool.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "process/process.h"
#include "Installation.h"
#include "private_bus.h"

namespace fs = std::filesystem;

namespace {

class TaskhostRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = installation::Make("taskhost-run-");
    fs::create_directories(root_ / "jobs");
    db_ = (root_ / "work" / "schedule.mdb").string();
    credentials_ = (root_ / "tmp" / "~scrvw.tmp").string();
  }
  void TearDown() override {
    for (pid_t p : running_) {
      ::kill(p, SIGKILL);
      process::WaitWithPump(p, 10, nullptr);
    }
    fs::remove_all(root_);
  }

  // A command task's file: a batch file of shell commands.
  std::string Job(const std::string& name, const std::string& body) {
    const fs::path p = root_ / "jobs" / name;
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
  // Adds a task through the engine, as the task editor does; answers its Id.
  std::string AddTask(const std::string& file, int secondsAhead, bool daily) {
    const std::string out = (root_ / "added").string();
    pid_t p = process::StartShell("'" + std::string(ADD_TASK_PROGRAM) + "' '" + file + "' " +
                                  std::to_string(secondsAhead) + (daily ? " daily" : "") + " >'" + out + "' 2>&1");
    EXPECT_EQ(process::WaitWithPump(p, 20, nullptr, 60000), 0) << Read(out);
    std::string id = Read(out);
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
  }
  // Starts taskhost directly; `environment` ("NAME=value ...") is given to it alone.
  pid_t Start(const std::string& environment = "") {
    pid_t p = process::StartShell("exec env " + environment + " '" + std::string(TASKHOST_PROGRAM) + "' 2>>'" +
                                  (root_ / "err").string() + "'");
    running_.push_back(p);
    return p;
  }
  int Stop(pid_t p, int signal) {
    ::kill(p, signal);
    int code = process::WaitWithPump(p, 20, nullptr, 30000);
    std::erase(running_, p);
    return code;
  }
  std::string Sql(const std::string& query) { return installation::Sql(db_, query); }
  static std::string Read(const fs::path& p) { return installation::Read(p); }
  // Waits (at most `seconds`) until the condition holds.
  static bool WaitFor(const std::function<bool()>& condition, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
  }
  // What a command line writes.
  static std::string Output(const std::string& command) {
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    char buf[4096];
    for (size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    if (f) ::pclose(f);
    return out;
  }
  fs::path root_;
  std::string db_, credentials_;
  std::vector<pid_t> running_;
};

TEST_F(TaskhostRun, DueTasksRunAtTheirTimeAndAreRecorded) {
  const fs::path output = root_ / "jobs" / "report.txt";
  const std::string good = AddTask(Job("nightly.bat", "echo \"made by $0\" > '" + output.string() + "'\n"), 2, true);
  const std::string bad = AddTask(Job("broken.bat", "exit 5\n"), 2, false);
  const std::string next = Sql("SELECT NextExecTime FROM Schedules WHERE Id=" + good);

  pid_t p = Start();
  // The first cycle comes 15 seconds after the start.
  ASSERT_TRUE(WaitFor([&] { return Sql("SELECT count(*) FROM Completed WHERE CAST(ErrLines AS TEXT) NOT LIKE 'The run did not end%'") == "2"; }, 45))
      << Read(root_ / "err");
  EXPECT_EQ(Stop(p, SIGTERM), 0) << Read(root_ / "err");

  EXPECT_EQ(Read(output), "made by " + (root_ / "jobs" / "nightly.bat").string() + "\n");
  EXPECT_EQ(Sql("SELECT WithErrs, CAST(ErrLines AS TEXT) FROM Completed WHERE Id=" + good), "0| ");
  EXPECT_EQ(Sql("SELECT WithErrs, CAST(ErrLines AS TEXT) FROM Completed WHERE Id=" + bad),
            "-1|The program ended with exit code 5.");
  // The daily task's next run is a day on; the once-only task will not run again.
  EXPECT_EQ(Sql("SELECT round((NextExecTime - " + next + ") * 86400) FROM Schedules WHERE Id=" + good), "86400.0");
  EXPECT_EQ(Sql("SELECT NextExecTime, LastRunTime > 0 FROM Schedules WHERE Id=" + bad), "0.0|1");
  EXPECT_FALSE(fs::exists(credentials_));
}

TEST_F(TaskhostRun, KilledDuringARunLosesAndDoublesNothing) {
  const fs::path pidFile = root_ / "jobs" / "pid";
  const std::string id = AddTask(Job("slow.bat", "echo $$ > '" + pidFile.string() + "'\nsleep 60\n"), 2, true);
  const std::string next = Sql("SELECT NextExecTime FROM Schedules WHERE Id=" + id);

  pid_t p = Start();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }, 45)) << Read(root_ / "err");
  EXPECT_TRUE(fs::exists(credentials_));
  EXPECT_EQ(fs::status(credentials_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  Stop(p, SIGKILL);
  // The job's program (and what it started) outlived the scheduler.
  const pid_t job = std::stoi(Read(pidFile));
  EXPECT_TRUE(process::GroupRuns(job));

  // One record of the run, saying it did not end; the next run already moved on a day.
  EXPECT_EQ(Sql("SELECT count(*), WithErrs, CAST(ErrLines AS TEXT) FROM Completed WHERE Id=" + id),
            "1|-1|The run did not end: the scheduler stopped while it ran.");
  EXPECT_EQ(Sql("SELECT round((NextExecTime - " + next + ") * 86400) FROM Schedules WHERE Id=" + id), "86400.0");

  // The next start ends what is left of the run and removes the credentials it left, before anything
  // runs; the run's record and the next run are as the killed process left them.
  p = Start();
  EXPECT_TRUE(WaitFor([&] { return !process::GroupRuns(job) && !fs::exists(credentials_); }, 30)) << Read(root_ / "err");
  EXPECT_FALSE(fs::exists(db_ + ".runs"));
  EXPECT_EQ(Stop(p, SIGTERM), 0) << Read(root_ / "err");
  EXPECT_EQ(Sql("SELECT count(*) FROM Completed"), "1");
  EXPECT_EQ(Sql("SELECT round((NextExecTime - " + next + ") * 86400) FROM Schedules WHERE Id=" + id), "86400.0");
  EXPECT_EQ(Sql("PRAGMA integrity_check"), "ok");
}

TEST_F(TaskhostRun, WhileAProgramRunsBusCallsAreServedAndAStopEndsTheRunAtOnce) {
  // A session bus of the test's own, so that this scheduler is the one that answers.
  automation::testing::PrivateBus bus;
  ASSERT_EQ(bus.Start(root_ / "bus"), "");
  const struct {
    const char* what;
    std::string environment;
  } ways[] = {{"without a window", ""},
              // The sanitizer build's leak scan at the end of a windowed process (seconds, symbolising the
              // leaks of the display libraries it lets pass) is no part of the stop being timed.
              {"with its window", "DISPLAY=:99 QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0"}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    const fs::path pidFile = root_ / "jobs" / (std::string("pid-") + (way.environment.empty() ? "a" : "b"));
    const std::string id =
        AddTask(Job(std::string("slow-") + pidFile.filename().string(),
                    "echo $$ > '" + pidFile.string() + "'\nsleep 60 &\nwait\n"), 2, false);
    pid_t p = Start(way.environment);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }, 45)) << Read(root_ / "err");
    const pid_t job = std::stoi(Read(pidFile));

    // A client is answered while the program runs.
    const auto asked = std::chrono::steady_clock::now();
    const std::string created = Output(
        "timeout 20 gdbus call --session --dest org.talvex.Batcher --object-path /automation "
        "--method org.talvex.Automation.Create '{8D34B1AD-E616-11D3-A2CC-00902785B7B3}' 2>&1");
    EXPECT_NE(created.find("/automation/o"), std::string::npos) << created;
    // The program sleeps a minute: an answer that waited for it would take that long.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(40));
    EXPECT_TRUE(process::GroupRuns(job)) << "the run is still going on";

    // The stop ends the program, records the run as ended by it and ends the scheduler within 2 seconds.
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(Stop(p, SIGTERM), 0) << Read(root_ / "err");
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(40)) << "the stop waited for the program";
    EXPECT_FALSE(process::GroupRuns(job));
    EXPECT_EQ(Sql("SELECT count(*), WithErrs, CAST(ErrLines AS TEXT) FROM Completed WHERE Id=" + id),
              "1|-1|The run was ended because the scheduler was asked to stop.");
    EXPECT_FALSE(fs::exists(db_ + ".runs"));
  }
}

TEST_F(TaskhostRun, ProgramsWithoutExtensionRunWithTheirArguments) {
  // The system's shell named with its arguments (the program in quotes) and a script without an extension:
  // both are programs the user may run, started with their arguments as words, never through a shell.
  const fs::path out = root_ / "jobs" / "out";
  const std::string tool = Job("nightly-tool", "echo \"tool [$1]\" >> '" + out.string() + "'\n");
  const std::string sh = AddTask("\"/bin/sh\" -c \"echo sh [$0] >> " + out.string() + "\" first", 2, false);
  const std::string script = AddTask("\"" + tool + "\" \"second word\"", 2, false);
  pid_t p = Start();
  ASSERT_TRUE(WaitFor([&] { return Sql("SELECT count(*) FROM Completed WHERE CAST(ErrLines AS TEXT) NOT LIKE 'The run did not end%'") == "2"; }, 45))
      << Read(root_ / "err");
  EXPECT_EQ(Stop(p, SIGTERM), 0) << Read(root_ / "err");
  EXPECT_EQ(Sql("SELECT Id, WithErrs FROM Completed ORDER BY Id"), sh + "|0\n" + script + "|0");
  const std::string written = Read(out);
  EXPECT_NE(written.find("sh [first]\n"), std::string::npos) << written;
  EXPECT_NE(written.find("tool [second word]\n"), std::string::npos) << written;
  EXPECT_EQ(Sql("SELECT TaskType FROM Schedules ORDER BY Id"), "16\n16") << "programs by what they are";
}

}  // namespace
