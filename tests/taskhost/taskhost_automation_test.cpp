// The scheduler driven from other processes over a session bus of the test's own: "/regserver" writes the
// class registration and the bus's service file, the first creation starts taskhost through the bus,
// every change a client makes is in the local database as the engine writes it (read with SQLite's own
// tool), errors arrive with number, source and description, a client that ends without letting go
// leaves the tasks sound, two clients at once both land, and a shell tool reaches the same objects.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusMessage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
// GCC 12 warns, wrongly, that std::regex's own automaton may use a std::function it has not set
// (-Wmaybe-uninitialized inside <regex> once it is inlined); the warning is switched off for that header
// alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <thread>
#include <vector>

#include "Installation.h"
#include "automation/creation.h"
#include "automation/dispatch.h"
#include "error_of.h"
#include "messages/messages.h"
#include "private_bus.h"
#include "process/process.h"

namespace fs = std::filesystem;
using automation::ObjectRef;
using automation::Variant;
using automation::testing::ErrorOf;
using automation::testing::Raise;

namespace {

constexpr int32_t kBase = automation::kObjectErrorBase;
const char* const kService = "org.talvex.Batcher";
const char* const kApplicationClsid = "{8D34B1AD-E616-11D3-A2CC-00902785B7B3}";

// What a command printed on its standard output (both streams when asked), and its exit code.
struct Output {
  int code;
  std::string text;
};
Output Command(const std::string& command) {
  Output out{-1, {}};
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.text.append(buf, n);
  const int status = ::pclose(p);
  out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The process that owns the scheduler's bus name (0 when none does).
pid_t ServerPid() {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  if (!bus || !bus->isServiceRegistered(kService).value()) return 0;
  return static_cast<pid_t>(bus->servicePid(kService).value());
}

// The end of a test on a bus of its own: the scheduler the bus started (`server`) ends by itself once its
// clients let go (one that does not is a failure, and is ended here); then the bus and the test's folder go.
void EndServerAndBus(automation::testing::PrivateBus& bus, const fs::path& root, pid_t server = ServerPid()) {
  if (!bus.StopAfter(server)) ADD_FAILURE() << "taskhost kept running after its clients let go";
  std::error_code ec;
  fs::remove_all(root, ec);
}

class TaskhostAutomation : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = installation::Make("taskhost-auto-");
    work_ = root_ / "work";
    db_ = (work_ / "schedule.mdb").string();
    const std::string failed = bus_.Start(root_);
    ASSERT_EQ(failed, "");
    std::ofstream(work_ / "notes.txt") << "x";
    ASSERT_EQ(Taskhost("/regserver").code, 0);
  }
  void TearDown() override { EndServerAndBus(bus_, root_); }

  Output Taskhost(const std::string& args) { return Command(Quoted(TASKHOST_PROGRAM) + " " + args + " 2>&1"); }

  // Waits for the scheduler process to end (true when it has, or there was none).
  static bool Ends(pid_t pid) { return pid <= 0 || automation::testing::PrivateBus::Ends(pid); }

  std::string Sql(const std::string& query) { return installation::Sql(db_, query); }

  // A stored task made as a client makes one: weekly on Monday and Wednesday from tomorrow at 7:30. It is
  // on hold, so that the scheduler the bus started ends once its clients let go (a task that will run
  // keeps it up).
  ObjectRef AddTask(const std::string& description) {
    ObjectRef s = automation::CreateObject("TalvexBatcher.Schedule");
    s->Let("Hold", true);
    s->Let("ScheduleName", (work_ / "notes.txt").string());
    s->Let("ScheduleType", int16_t{2});
    s->Let("RecurDayOfWk", int16_t{2 | 8});
    s->Let("EffectiveFrom", Variant::Date(Today() + 1));
    s->Let("RunAtHour", int16_t{7});
    s->Let("RunAtMin", int16_t{30});
    s->Let("ScheduleDescription", description);
    s->Call("Save");
    return s;
  }
  static double Today() { return static_cast<double>(std::time(nullptr) / 86400 + 25569); }

  ObjectRef Task(const ObjectRef& app, const std::string& id) {
    return app->Get("Schedules").ToObject()->Get("Item", {Variant(id)}).ToObject();
  }

  std::string Client(const std::string& args) { return Quoted(AUTOMATION_CLIENT) + " " + args; }

  fs::path root_, work_;
  std::string db_;
  automation::testing::PrivateBus bus_;
};

TEST(TaskhostRegistration, ASessionBusStartedBeforeTheServicesFolderKnowsTheSchedulerAtOnce) {
  // A user's first registration: the session bus runs, and the user's services folder it would look in
  // did not exist when it started. After /regserver the shell example of the README works at once.
  const fs::path root = installation::Make("taskhost-reg-");
  automation::testing::PrivateBus bus;
  ASSERT_EQ(bus.Start(root, true), "");
  const fs::path services = root / "data" / "dbus-1" / "services";
  ASSERT_FALSE(fs::exists(services));
  const Output registered = Command(Quoted(TASKHOST_PROGRAM) + " /regserver 2>&1");
  ASSERT_EQ(registered.code, 0) << registered.text;
  EXPECT_TRUE(fs::exists(services / (std::string(kService) + ".service")));
  const std::string call = "timeout 60 gdbus call --session --dest org.talvex.Batcher --method org.talvex.Automation.";
  const Output created = Command(call + "Create --object-path /automation '" + kApplicationClsid + "' 2>&1");
  EXPECT_EQ(created.code, 0) << created.text;
  EXPECT_NE(created.text.find("'/automation/o"), std::string::npos) << created.text;
  const auto at = created.text.find("'/automation/o");
  const std::string path = at == std::string::npos ? "/automation/o1" : created.text.substr(at + 1, created.text.find('\'', at + 1) - at - 1);
  const pid_t server = ServerPid();
  EXPECT_GT(server, 0);
  // Let go, the scheduler the bus started ends.
  EXPECT_EQ(Command(call + "Release --object-path " + path + " 1 2>&1").code, 0);
  EndServerAndBus(bus, root, server);
}

TEST_F(TaskhostAutomation, AClientInAnotherProcessKeepsTheTasks) {
  EXPECT_EQ(automation::ClsidFromProgId("TalvexBatcher.Application"), kApplicationClsid);
  EXPECT_TRUE(fs::exists(root_ / "data" / "dbus-1" / "services" / (std::string(kService) + ".service")));
  ASSERT_EQ(ServerPid(), 0) << "nothing runs before the first client";

  ObjectRef app = automation::CreateObject("TalvexBatcher.Application");
  const pid_t server = ServerPid();
  EXPECT_GT(server, 0) << "the bus started taskhost";
  EXPECT_NE(server, ::getpid());
  EXPECT_EQ(app->Get("EXEname"), Variant("taskhost"));
  EXPECT_EQ(app->Get("Major"), Variant(int32_t{6}));
  EXPECT_EQ(app->Get("CompanyName"), Variant("Talvex"));
  EXPECT_TRUE(fs::exists(db_)) << "the database was brought up for the client";

  // Add: every field as the engine writes it.
  ObjectRef added = AddTask("figures");
  EXPECT_EQ(ServerPid(), server) << "one process serves every object";
  EXPECT_EQ(added->Get("ScheduleId"), Variant("1"));
  EXPECT_EQ(Sql("SELECT Id, Name, Desc, Typ, RecurFreqTyp, RecurWeeklyDayOfWkMask FROM Schedules"),
            "1|" + (work_ / "notes.txt").string() + "|figures|8|1|10");

  // List.
  ObjectRef schedules = app->Get("Schedules").ToObject();
  EXPECT_EQ(schedules->Get("Count"), Variant(int32_t{1}));
  ObjectRef listed = schedules->Get("Item", {Variant(int16_t{1})}).ToObject();
  EXPECT_EQ(listed->Get("ScheduleDescription"), Variant("figures"));
  EXPECT_EQ(listed->Get("RunAtMin"), Variant(int16_t{30}));

  // Change.
  listed->Call("Edit");
  listed->Let("ScheduleDescription", "monthly figures");
  listed->Let("ScheduleType", int16_t{3});
  listed->Let("CardinalDay", int16_t{15});
  listed->Call("Save");
  EXPECT_EQ(Sql("SELECT Desc, RecurFreqTyp, RecurMnthlyTyp, RecurMnthlyDayCardnl FROM Schedules WHERE Id = 1"),
            "monthly figures|2|3|15");

  // Copy, then delete the copy.
  ObjectRef copy = automation::CreateObject("TalvexBatcher.Schedule");
  copy->Call("CreateUsing", {Variant(int32_t{1})});
  copy->Call("Save");
  EXPECT_EQ(copy->Get("ScheduleId"), Variant("2"));
  EXPECT_EQ(Sql("SELECT Id, Desc, RecurMnthlyDayCardnl FROM Schedules ORDER BY Id"),
            "1|monthly figures|15\n2|monthly figures|15");
  copy->Call("Delete");
  EXPECT_EQ(Sql("SELECT Id FROM Schedules"), "1");
  EXPECT_EQ(schedules->Get("Count"), Variant(int32_t{1}));

  // Options changed here are the scheduler's own and reach the database with Save.
  ObjectRef options = app->Get("Options").ToObject();
  options->Let("PollingFrequency", int16_t{9});
  options->Call("Save");
  EXPECT_EQ(Sql("SELECT NotifyPollingFreq FROM Options"), "9");

  // Completed jobs: none yet.
  ObjectRef jobs = app->Get("Completed").ToObject();
  EXPECT_EQ(jobs->Get("Count"), Variant(int32_t{0}));
  EXPECT_EQ(ErrorOf([&] { jobs->Get("Item", {Variant(int16_t{1})}); }), automation::kSubscriptOutOfRange);

  // Letting go of everything ends the scheduler; the next client starts it again, and it finds what
  // was stored, a job recorded meanwhile included.
  for (ObjectRef* o : {&app, &added, &schedules, &listed, &copy, &options, &jobs}) o->reset();
  ASSERT_TRUE(Ends(server)) << "taskhost ends when no client holds an object";
  const double start = Today() + 0.25;
  EXPECT_EQ(Sql("INSERT INTO Completed (Id, Status, Name, Desc, ExecOn, LastViewedOn, StartTime, EndTime, WithErrs, "
                "ErrLines, BatchId, JobId, TableName) VALUES (1, 0, 'notes.txt', ' ', 5, 0, " +
                std::to_string(start) + ", " + std::to_string(start + 0.01) + ", -1, 'exit code 3', 0, 0, ' ')"),
            "");
  app = automation::CreateObject("TalvexBatcher.Application");
  EXPECT_NE(ServerPid(), server);
  jobs = app->Get("Completed").ToObject();
  ASSERT_EQ(jobs->Get("Count"), Variant(int32_t{1}));
  ObjectRef job = jobs->Get("Item", {Variant(int16_t{1})}).ToObject();
  EXPECT_EQ(job->Get("HasErrors"), Variant(true));
  EXPECT_EQ(job->Get("ResultSet"), Variant(false));
  EXPECT_EQ(job->Get("ErrorMessage"), Variant("exit code 3"));
  EXPECT_NEAR(job->Get("StartTime").ToDate(), start, 1e-6);
  EXPECT_EQ(job->Get("LastViewed"), Variant::Date(0));
  EXPECT_EQ(job->Get("Schedule").ToObject()->Get("ScheduleDescription"), Variant("monthly figures"));
  EXPECT_EQ(ErrorOf([&] { job->Call("ViewResults"); }), kBase + 1) << "only a server's result set can be viewed";
  job->Call("Delete");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM Completed"), "0");
}

TEST_F(TaskhostAutomation, ErrorsArriveWithNumberSourceAndDescription) {
  ObjectRef app = automation::CreateObject("TalvexBatcher.Application");
  messages::Catalogue texts;
  texts.LoadFolder(fs::path(TASKHOST_PROGRAM).parent_path() / "messages");

  ObjectRef task = automation::CreateObject("TalvexBatcher.Schedule");
  const auto range = Raise([&] { task->Let("RunAtHour", int16_t{24}); });
  EXPECT_EQ(range.number, kBase + 5001);
  EXPECT_EQ(range.source, "TalvexBatcher");
  EXPECT_EQ(range.description, "RunAtHour = 24: " + texts.Get(5001) + "\r\n\r\nIt takes a whole number from 0 to 23.");

  AddTask("figures");
  ObjectRef stored = Task(app, "1");
  const auto gate = Raise([&] { stored->Let("ScheduleDescription", "x"); });
  EXPECT_EQ(gate.number, kBase + 2651) << "a stored task changes only while edited";
  EXPECT_EQ(gate.description, texts.Get(2651));

  ObjectRef schedules = app->Get("Schedules").ToObject();
  for (const Variant& nothing : {Variant("x"), Variant("99999")})
    EXPECT_EQ(ErrorOf([&] { schedules->Get("Item", {nothing}); }), kBase + 1) << nothing;
  EXPECT_EQ(ErrorOf([&] { app->Get("Colour"); }), automation::kMemberNotSupported);
  EXPECT_EQ(ErrorOf([&] { app->Call("MutuallyExclusive"); }), automation::kArgumentNotOptional);

  // The busy flag is the scheduler's one exclusion between clients.
  ObjectRef other = automation::CreateObject("TalvexBatcher.Application");
  app->Call("MutuallyExclusive", {Variant(true)});
  const auto held = Raise([&] { other->Call("MutuallyExclusive", {Variant(true)}); });
  EXPECT_EQ(held.number, kBase + 5601);
  EXPECT_EQ(held.description, texts.Get(5601));
  app->Call("MutuallyExclusive", {Variant(false)});
  other->Call("MutuallyExclusive", {Variant(true)});
  other->Call("MutuallyExclusive", {Variant(false)});

  // Classes nobody registered, and the scheduler's once unregistered, cannot be created.
  EXPECT_EQ(ErrorOf([] { automation::CreateObject("TalvexBatcher.NoSuchClass"); }), automation::kCannotCreateObject);
  for (ObjectRef* o : {&app, &task, &stored, &schedules, &other}) o->reset();
  ASSERT_TRUE(Ends(ServerPid()));
  EXPECT_EQ(Taskhost("/UnRegServer").code, 0);
  EXPECT_FALSE(fs::exists(root_ / "data" / "dbus-1" / "services" / (std::string(kService) + ".service")));
  EXPECT_EQ(automation::ClsidFromProgId("TalvexBatcher.Application"), "");
  EXPECT_EQ(ErrorOf([] { automation::CreateObject("TalvexBatcher.Application"); }), automation::kCannotCreateObject);
  EXPECT_EQ(ErrorOf([] { automation::CreateObject(kApplicationClsid); }), automation::kCannotCreateObject);
}

TEST_F(TaskhostAutomation, AClientThatEndsWithoutLettingGoLeavesTheTasksSound) {
  ObjectRef app = automation::CreateObject("TalvexBatcher.Application");
  AddTask("figures");

  // Killed while it has the task open for editing: the change it made is given up, the task is as
  // stored and open to others again.
  FILE* editing = ::popen(Client("edit 1 half-made").c_str(), "r");
  char line[128] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, editing));
  pid_t pid = 0;
  ASSERT_EQ(std::sscanf(line, "editing %d", &pid), 1) << line;
  EXPECT_EQ(ErrorOf([&] { Task(app, "1")->Call("Edit"); }), kBase + 2610) << "open in the other client";
  ::kill(pid, SIGKILL);
  ::pclose(editing);
  ObjectRef task = Task(app, "1");
  int32_t refused = kBase + 2610;
  for (int i = 0; i < 1200 && refused == kBase + 2610; ++i) {
    refused = ErrorOf([&] { task->Call("Edit"); });
    if (refused) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(refused, 0) << "the task was given back when its editor's process ended";
  EXPECT_EQ(task->Get("ScheduleDescription"), Variant("figures"));
  task->Call("Save");
  task.reset();

  // Killed as soon as it has sent its save: the save lands whole or not at all.
  FILE* saving = ::popen(Client("save 1 whole").c_str(), "r");
  ASSERT_TRUE(std::fgets(line, sizeof line, saving));
  ASSERT_EQ(std::sscanf(line, "saving %d", &pid), 1) << line;
  ::kill(pid, SIGKILL);
  ::pclose(saving);
  task = Task(app, "1");
  refused = kBase + 2610;
  for (int i = 0; i < 1200 && refused == kBase + 2610; ++i) {
    refused = ErrorOf([&] { task->Call("Edit"); });
    if (refused) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(refused, 0);
  const std::string stored = Sql("SELECT Desc || ':' || strftime('%M', (RunAtTime - 25569) * 86400, 'unixepoch') FROM Schedules");
  EXPECT_TRUE(stored == "figures:30" || stored == "whole:45") << stored;
  EXPECT_EQ(task->Get("ScheduleDescription").ToString() + ":" + std::to_string(task->Get("RunAtMin").ToInt32()),
            stored);
}

TEST_F(TaskhostAutomation, TwoClientsChangingTasksAtOnceBothLand) {
  ObjectRef app = automation::CreateObject("TalvexBatcher.Application");
  AddTask("first");
  AddTask("second");
  const std::string file = Quoted((work_ / "notes.txt").string());
  FILE* one = ::popen(Client("change 1 15 A " + file + " 2>&1").c_str(), "r");
  FILE* two = ::popen(Client("change 2 15 B " + file + " 2>&1").c_str(), "r");
  for (FILE* client : {one, two}) {
    char line[512] = {};
    EXPECT_TRUE(std::fgets(line, sizeof line, client) && std::string(line).rfind("done ", 0) == 0) << line;
    EXPECT_EQ(::pclose(client), 0);
  }
  EXPECT_EQ(Sql("SELECT Id, Desc, strftime('%M', (RunAtTime - 25569) * 86400, 'unixepoch') FROM Schedules ORDER BY Id"
                " LIMIT 2"),
            "1|A14|14\n2|B14|14");
  // Each added one task, under its own Id.
  EXPECT_EQ(Sql("SELECT Id FROM Schedules WHERE Id > 2 ORDER BY Id"), "3\n4");
  EXPECT_EQ(Sql("SELECT Desc FROM Schedules WHERE Id > 2 ORDER BY Desc"), "A added\nB added");
  EXPECT_EQ(app->Get("Schedules").ToObject()->Get("Count"), Variant(int32_t{4}));
}

// A client that comes just as the last one let go is served: by the copy that was about to end, or by a
// new one the bus starts once the old one gave up its name.
TEST_F(TaskhostAutomation, AClientComingAsTheLastOneLeavesIsServed) {
  for (int wait : {150, 250, 350}) {
    ObjectRef app = automation::CreateObject("TalvexBatcher.Application");
    app.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    ObjectRef next;
    EXPECT_EQ(ErrorOf([&] { next = automation::CreateObject("TalvexBatcher.Application"); }), 0) << wait << " ms";
    if (next) {
      EXPECT_EQ(next->Get("EXEname"), Variant("taskhost"));
    }
  }
}

// While a task's program runs, the scheduler answers its clients: calls one after another and a task made with
// seven calls. That each call is answered as it comes, not at the run's wait's step, is shown by
// Batcher.ARunsWaitHandlesTheLoopsEventsAsTheyCome, with a step no call could wait for.
TEST_F(TaskhostAutomation, CallsWhileAProgramRunsAreAnsweredAsWhenIdle) {
  ObjectRef app = automation::CreateObject("TalvexBatcher.Application");
  const pid_t server = ServerPid();
  const fs::path started = work_ / "started";
  const fs::path program = work_ / "slow.sh";
  std::ofstream(program) << "#!/bin/sh\necho running > '" << started.string() << "'\nexec sleep 600\n";
  fs::permissions(program, fs::perms::owner_all);
  ObjectRef task = automation::CreateObject("TalvexBatcher.Schedule");
  task->Let("ScheduleName", program.string());
  task->Call("Save");
  // Its first cycle, 15 seconds after the scheduler's start, starts the program (a generous bound: safety net).
  for (int i = 0; i < 1800 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(started));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(app->Get("Major"), Variant(int32_t{6}));
  ObjectRef other = automation::CreateObject("TalvexBatcher.Schedule");
  other->Let("ScheduleName", (work_ / "notes.txt").string());
  other->Let("ScheduleDescription", "made during a run");
  other->Let("ScheduleType", int16_t{1});
  other->Let("RunAtHour", int16_t{6});
  other->Let("Hold", true);
  other->Call("Save");
  EXPECT_EQ(Sql("SELECT Desc FROM Schedules WHERE Desc = 'made during a run'"), "made during a run");
  // The run keeps the scheduler up; a request to end it ends the run and the scheduler.
  for (ObjectRef* o : {&app, &task, &other}) o->reset();
  ::kill(server, SIGTERM);
  EXPECT_TRUE(Ends(server));
}

// Whatever a client sends, each entry of the scheduler's error log stays bounded: a text is cut and the
// entry says how long it was.
TEST_F(TaskhostAutomation, ErrorLogEntriesAreBounded) {
  ObjectRef request = automation::CreateObject("TalvexBatcher.ServiceRequest");
  const std::string huge = (work_ / "report-").string() + std::string(1 << 20, 'x') + ".rpt";
  const auto raised = Raise([&] { request->Let("GoCommand", huge); });
  request.reset();
  const fs::path log = root_ / "tmp" / "SchedErr.Log";
  ASSERT_TRUE(fs::exists(log)) << "the request was logged (" << raised.number << ")";
  std::ifstream in(log);
  int entries = 0;
  bool cutSeen = false;
  for (std::string line; std::getline(in, line); ++entries) {
    EXPECT_LT(line.size(), 4200u) << line.substr(0, 200);
    const auto cut = line.find(" ... (cut: the entry has ");
    if (line.size() > 4000) {
      ASSERT_NE(cut, std::string::npos) << line.substr(line.size() - 200);
      EXPECT_GT(std::stol(line.substr(cut + 25)), 1 << 20) << "its full length is named";
      cutSeen = true;
    }
  }
  EXPECT_GT(entries, 0);
  // The request's text is in the log, cut, not left out.
  EXPECT_TRUE(cutSeen);
  EXPECT_LT(raised.description.size(), 4200u);
}

// The example of the README: a shell creates Application and reads through it, one call per command.
TEST_F(TaskhostAutomation, AShellToolReachesTheSameObjects) {
  ObjectRef app = automation::CreateObject("TalvexBatcher.Application");
  AddTask("figures");
  const std::string call = "gdbus call --session --dest org.talvex.Batcher --method ";
  const Output created = Command(call + "org.talvex.Automation.Create --object-path /automation '" +
                                 kApplicationClsid + "' 2>&1");
  ASSERT_EQ(created.code, 0) << created.text;
  std::smatch path;
  ASSERT_TRUE(std::regex_search(created.text, path, std::regex("'(/automation/o[0-9]+)'"))) << created.text;
  const Output schedules = Command(call + "org.talvex.Automation.Invoke --object-path " + path[1].str() +
                                   " Schedules 2 '@av []' 2>&1");
  ASSERT_EQ(schedules.code, 0) << schedules.text;
  std::smatch collection;
  ASSERT_TRUE(std::regex_search(schedules.text, collection, std::regex("'(/automation/o[0-9]+)'")))
      << schedules.text;
  const Output item = Command(call + "org.talvex.Automation.Invoke --object-path " + collection[1].str() +
                              " Item 2 \"[<'1'>]\" 2>&1");
  ASSERT_EQ(item.code, 0) << item.text;
  std::smatch task;
  ASSERT_TRUE(std::regex_search(item.text, task, std::regex("'(/automation/o[0-9]+)'"))) << item.text;
  const Output description = Command(call + "org.talvex.Automation.Invoke --object-path " + task[1].str() +
                                     " ScheduleDescription 2 '@av []' 2>&1");
  EXPECT_NE(description.text.find("'figures'"), std::string::npos) << description.text;
  // An error reaches the shell with its number, source and text.
  const Output refused = Command(call + "org.talvex.Automation.Invoke --object-path " + task[1].str() +
                                 " ScheduleDescription 4 \"[<'x'>]\" 2>&1");
  EXPECT_NE(refused.code, 0);
  EXPECT_NE(refused.text.find(std::to_string(kBase + 2651)), std::string::npos) << refused.text;
  // A shell gives back what it took; the scheduler can then end with its last client.
  for (const std::string& taken : {path[1].str(), collection[1].str(), task[1].str()})
    EXPECT_EQ(Command(call + "org.talvex.Automation.Release --object-path " + taken + " 1 2>&1").code, 0) << taken;
}

// Every bad value a client can send is refused with an error that names it, and the same scheduler goes on
// answering: nothing a client sends ends it (the checked build runs this too, so undefined behaviour on the
// way would end it as well).
TEST_F(TaskhostAutomation, BadValuesAreRefusedAndTheSchedulerGoesOn) {
  // A completed job of task 1, recorded while no scheduler runs (a scheduler loads its jobs as it starts).
  ObjectRef app = automation::CreateObject("TalvexBatcher.Application");
  AddTask("figures");
  app.reset();
  ASSERT_TRUE(Ends(ServerPid()));
  const double start = Today() - 1;
  ASSERT_EQ(Sql("INSERT INTO Completed (Id, Status, Name, Desc, ExecOn, LastViewedOn, StartTime, EndTime, WithErrs, "
                "ErrLines, BatchId, JobId, TableName) VALUES (1, 0, 'notes.txt', ' ', 5, 0, " +
                std::to_string(start) + ", " + std::to_string(start + 0.01) + ", 0, ' ', 0, 0, ' ')"),
            "");
  app = automation::CreateObject("TalvexBatcher.Application");
  const pid_t server = ServerPid();
  ASSERT_GT(server, 0);

  std::ofstream(work_ / "cube.mdv") << "x";
  const std::string tooLong = (work_ / std::string(300, 'n')).string();
  auto made = [] { return automation::CreateObject("TalvexBatcher.Schedule"); };
  ObjectRef fresh = made(), once = made(), recurring = made(), analysis = made();
  recurring->Let("ScheduleType", int16_t{1});
  recurring->Let("UntilDate", Variant::Date(Today() + 30));
  analysis->Let("ScheduleName", (work_ / "cube.mdv").string());
  analysis->Let("CommandScript", true);
  analysis->Let("PublishHTML", true);
  ObjectRef schedules = app->Get("Schedules").ToObject();
  ObjectRef mine = Task(app, "1"), theirs = Task(app, "1");
  ObjectRef jobs = app->Get("Completed").ToObject();
  ObjectRef job = jobs->Get("Item", {Variant(int16_t{1})}).ToObject();
  ObjectRef sameJob = jobs->Get("Item", {Variant(int16_t{1})}).ToObject();
  ObjectRef options = app->Get("Options").ToObject();

  struct Case {
    std::string what;
    std::function<void()> call;
    int32_t number;
    std::string named;  // a part of the description
  };
  std::vector<Case> cases{
      {"Delete of a task never saved", [&] { fresh->Call("Delete"); }, kBase + 5003, "never saved"},
      {"Hold then Delete of a task never saved",
       [&] {
         fresh->Let("Hold", true);
         fresh->Call("Delete");
       },
       kBase + 5003, "never saved"},
      {"ScheduleName beyond its column", [&] { fresh->Let("ScheduleName", tooLong); }, kBase + 2646, "at most 255"},
      {"CommandFileName beyond its column", [&] { analysis->Let("CommandFileName", tooLong); }, kBase + 2646,
       "at most 255"},
      {"HTMLdirectory beyond its column", [&] { analysis->Let("HTMLdirectory", tooLong); }, kBase + 2646,
       "at most 255"},
      {"an end date before the calendar", [&] { recurring->Let("UntilDate", "0000-01-01"); }, automation::kOverflow,
       "no date"},
      {"Item of an Id no task has", [&] { schedules->Get("Item", {Variant("77")}); }, kBase + 1, "Id 77"},
      {"Item of a position beyond the list", [&] { schedules->Get("Item", {Variant(int16_t{9})}); },
       automation::kSubscriptOutOfRange, "position 9"},
      {"an option out of range", [&] { options->Let("PollingFrequency", int16_t{0}); }, kBase + 1,
       "PollingFrequency takes a value from 1 to 360; 0"},
      {"an unknown member", [&] { app->Get("Colour"); }, automation::kMemberNotSupported, "Colour"},
      {"a job deleted twice",
       [&] {
         job->Call("Delete");
         sameJob->Call("Delete");
       },
       kBase + 1, "deleted already"},
      {"a task deleted through another view",
       [&] {
         mine->Call("Delete");
         theirs->Call("Delete");
       },
       kBase + 5003, "deleted"},
      {"a change of a deleted task", [&] { theirs->Let("ScheduleDescription", "back"); }, kBase + 2651, "deleted"},
  };
  for (double bad : {1e300, -1e300, std::nan(""), HUGE_VAL, 1e15}) {
    const std::string value = std::to_string(bad);
    cases.push_back({"EffectiveFrom " + value + " (once)", [&, bad] { once->Let("EffectiveFrom", Variant::Date(bad)); },
                     automation::kOverflow, "no date"});
    cases.push_back({"EffectiveFrom " + value + " (recurring)", [&, bad] { recurring->Let("EffectiveFrom", bad); },
                     automation::kOverflow, "no date"});
    cases.push_back({"UntilDate " + value, [&, bad] { recurring->Let("UntilDate", Variant::Date(bad)); },
                     automation::kOverflow, "no date"});
    cases.push_back(
        {"RunAtHour " + value, [&, bad] { once->Let("RunAtHour", bad); }, kBase + 5001, "from 0 to 23"});
  }
  for (const Case& c : cases) {
    const auto raised = Raise(c.call);
    EXPECT_EQ(raised.number, c.number) << c.what << ": " << raised.description;
    EXPECT_NE(raised.description.find(c.named), std::string::npos) << c.what << ": " << raised.description;
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(app->Get("Major"), Variant(int32_t{6})); }), 0) << "after " << c.what;
    ASSERT_EQ(ServerPid(), server) << "the scheduler ended after " << c.what;
  }
  // What was refused changed nothing: the recurring task still ends when it did, the task deleted is gone
  // for good (no second row), and the job's row went once.
  EXPECT_NEAR(recurring->Get("UntilDate").ToDate(), Today() + 30, 1e-9);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM Schedules"), "0");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM Completed"), "0");

  // A hold given to a new task is kept until it is saved, and stored with it.
  ObjectRef held = made();
  held->Let("ScheduleName", (work_ / "notes.txt").string());
  held->Let("Hold", true);
  held->Call("Save");
  EXPECT_EQ(held->Get("Hold"), Variant(true));
  EXPECT_EQ(Sql("SELECT Status FROM Schedules"), "2");

  // A shell tool's calls: a count of references that is none or negative is refused, one larger than the
  // tool holds gives back all; an unknown method and values of the wrong type are refused by name.
  const std::string call = "gdbus call --session --dest org.talvex.Batcher --method org.talvex.Automation.";
  const Output created = Command(call + "Create --object-path /automation '" + kApplicationClsid + "' 2>&1");
  std::smatch path;
  ASSERT_TRUE(std::regex_search(created.text, path, std::regex("'(/automation/o[0-9]+)'"))) << created.text;
  const std::string object = " --object-path " + path[1].str() + " ";
  const Output newTask = Command(call + "Create --object-path /automation '{8D34B1C1-E616-11D3-A2CC-00902785B7B3}' 2>&1");
  std::smatch taskPath;
  ASSERT_TRUE(std::regex_search(newTask.text, taskPath, std::regex("'(/automation/o[0-9]+)'"))) << newTask.text;
  const std::string task = " --object-path " + taskPath[1].str() + " ";
  struct Shell {
    std::string command, answer;
  };
  const Shell shell[] = {
      // A refused value is told by the member, the value given and what the member takes.
      {call + "Invoke" + task + "ScheduleType 4 '[<int16 6>]'", "ScheduleType = 6: The value is out of range."},
      {call + "Invoke" + task + "ScheduleType 4 '[<int16 7>]'", "It takes 0 (once), 1 (daily), 2 (weekly)"},
      {call + "Invoke" + task + "ScheduleType 4 '[<int16 -32768>]'", "ScheduleType = -32768: "},
      {call + "Invoke" + task + "EffectiveFrom 4 \"[<'2031-02-30'>]\"",
       "EffectiveFrom = '2031-02-30': Type mismatch: '2031-02-30' is no date (February 2031 has 28 days)"},
      {call + "Invoke" + task + "EffectiveFrom 4 \"[<'10000-01-01'>]\"", "the calendar's years run from 100 to 9999"},
      {call + "Invoke" + task + "RunAtHour 4 '[<70000>]'", "RunAtHour = 70000: The value is out of range."},
      {call + "Invoke" + task + "RunAtHour 4 '[<70000>]'", "It takes a whole number from 0 to 23."},
      {call + "Invoke" + task + "ScheduleType 2 '@av []'", "<int16 0>"},
      {call + "Release" + task + "1", "()"},
      {call + "Release" + object + "-- -9223372036854775808", "at least 1; -9223372036854775808 is not one"},
      {call + "Release" + object + "-- -1", "at least 1; -1 is not one"},
      {call + "Release" + object + "0", "at least 1; 0 is not one"},
      {call + "Invoke" + object + "Major 2 '@av []'", "<6>"},
      {call + "Invoke" + object + "Colour 2 '@av []'", "Colour is no member"},
      {call + "Invoke" + object + "Major 3 '@av []'", "kinds are 1 method, 2 read, 4 write, 8 set"},
      {call + "invoke" + object + "Major 2 '@av []'", "No method invoke in org.talvex.Automation"},
      {"dbus-send --session --print-reply --dest=org.talvex.Batcher " + path[1].str() +
           " org.talvex.Automation.Release double:1e300",
       "Release takes arguments of the types 'x', not 'd'"},
      {call + "Release" + object + "9223372036854775807", "()"},
      {call + "Invoke" + object + "Major 2 '@av []'", path[1].str() + " is no object here"},
  };
  for (const Shell& c : shell) {
    const Output out = Command(c.command + " 2>&1");
    EXPECT_NE(out.text.find(c.answer), std::string::npos) << c.command << "\n" << out.text;
    ASSERT_EQ(ServerPid(), server) << "the scheduler ended after " << c.command;
  }
}

}  // namespace

namespace {

// A request from another program opens the editor; meanwhile a second one is refused; the window keeps
// the scheduler up after both let go.
// Copies of taskhost the bus starts from here on get a display (drawn offscreen), as on a desktop.
void GiveStartedCopiesADisplay() {
  qDBusRegisterMetaType<QMap<QString, QString>>();
  QDBusInterface bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     QDBusConnection::sessionBus());
  const QMap<QString, QString> environment{{"DISPLAY", ":99"}, {"QT_QPA_PLATFORM", "offscreen"}};
  const QDBusMessage reply = bus.call("UpdateActivationEnvironment", QVariant::fromValue(environment));
  ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
}

// A scheduler the bus starts with a display, its editor opened on a new task by a request that is answered
// at once: the request's object (held for as long as the editor is to stay up) and the scheduler's process.
std::pair<ObjectRef, pid_t> SchedulerWithItsEditorOpen(const fs::path& work) {
  GiveStartedCopiesADisplay();
  std::ofstream(work / "sales.rpt") << "select 1";
  ObjectRef request = automation::CreateObject("TalvexBatcher.ServiceRequest");
  const pid_t server = ServerPid();
  if (server > 0) request->Let("GoCommand", "2311 " + (work / "sales.rpt").string());
  return {request, server};
}

messages::Catalogue Texts() {
  messages::Catalogue texts;
  texts.LoadFolder(fs::path(TASKHOST_PROGRAM).parent_path() / "messages");
  return texts;
}

}  // namespace

TEST_F(TaskhostAutomation, RequestOpensTheEditor) {
  // The request is answered at once; the editor opens on a new task for the report behind it.
  auto [request, server] = SchedulerWithItsEditorOpen(work_);
  ASSERT_GT(server, 0);
  // A second program's request while the editor is open gets the editor's message.
  ObjectRef second = automation::CreateObject("TalvexBatcher.ServiceRequest");
  const auto refused = Raise([&] { second->Let("GoCommand", (work_ / "other.rpt").string()); });
  EXPECT_EQ(refused.number, kBase + 3202);
  EXPECT_EQ(refused.description, Texts().Get(3202));
  // Both programs let go; the scheduler's window (and its editor) keep it running.
  request.reset();
  second.reset();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(ServerPid(), server) << "the window keeps the scheduler up";
  ::kill(server, SIGTERM);
  EXPECT_TRUE(Ends(server)) << "a request to end ends it, editor open or not";
}

TEST_F(TaskhostAutomation, ASecondCopysBoxEndsAtEachEndingSignal) {
  // The scheduler the bus started has its editor open on a request. A copy started by hand on the display
  // says in its box, in sentences of one full stop each, why the running one cannot show its window; SIGTERM,
  // SIGINT and SIGHUP each end that copy, its box with it. Decided by the copy's end; the bound is a net.
  auto [request, server] = SchedulerWithItsEditorOpen(work_);
  ASSERT_GT(server, 0);
  const messages::Catalogue texts = Texts();
  const fs::path log = root_ / "tmp" / "SchedErr.Log";
  std::size_t told = 0;
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    const pid_t second = process::StartShell("exec env DISPLAY=:99 QT_QPA_PLATFORM=offscreen " +
                                             Quoted(TASKHOST_PROGRAM) + " 2>/dev/null");
    // Its box comes up right after its text is in the log.
    auto entries = [&] {
      const std::string text = installation::Read(log.string());
      std::size_t n = 0;
      for (std::size_t at = text.find(texts.Get(3628)); at != std::string::npos; at = text.find(texts.Get(3628), at + 1))
        ++n;
      return n;
    };
    for (int i = 0; i < 1200 && entries() == told && ::waitpid(second, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(entries(), ++told) << "the second copy did not say why it ends";
    ::kill(second, sig);
    const int code = process::WaitWithPump(second, 20, nullptr, 60000);
    if (code < 0) {
      ::kill(second, SIGKILL);
      process::WaitWithPump(second, 20, nullptr);
    }
    ASSERT_EQ(code, 128 + sig) << "the second copy kept its box up";
  }
  const std::string said = installation::Read(log.string());
  EXPECT_NE(said.find(texts.Get(3202)), std::string::npos) << said;
  EXPECT_EQ(said.find(texts.Get(3202) + "."), std::string::npos) << "a second full stop: " << said;
  EXPECT_EQ(ServerPid(), server) << "the running scheduler goes on";
  request.reset();
  ::kill(server, SIGTERM);
  EXPECT_TRUE(Ends(server));
}

TEST_F(TaskhostAutomation, VisibleBringsUpTheWindowOfTheSchedulerTheBusStarted) {
  GiveStartedCopiesADisplay();
  // The window's layout is the user's own: kept in the product file of the user's Windows folder.
  const fs::path product = root_ / "windows" / "KX Reports.ini";
  ObjectRef app = automation::CreateObject("TalvexBatcher.Application");
  const pid_t server = ServerPid();
  ASSERT_GT(server, 0);
  app->Call("Visible");
  app->Call("Visible");  // once for each object
  // Another client's Application asks again; the window is not made a second time, and it lists what
  // clients add meanwhile.
  ObjectRef other = automation::CreateObject("TalvexBatcher.Application");
  other->Call("Visible");
  AddTask("while the window is up");
  EXPECT_EQ(Sql("SELECT Desc FROM Schedules"), "while the window is up");
  EXPECT_EQ(installation::Read(product).find("\nT0="), std::string::npos) << "no window has been unloaded yet";
  app.reset();
  other.reset();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(ServerPid(), server) << "the window keeps the scheduler up once its clients let go";
  ::kill(server, SIGTERM);
  EXPECT_TRUE(Ends(server));
  // The window's unload kept its place and both grids' layouts: it was made and shown.
  const std::string settings = installation::Read(product);
  EXPECT_NE(settings.find("\nW="), std::string::npos) << settings;
  EXPECT_NE(settings.find("\nT0=6:"), std::string::npos) << settings;
  EXPECT_NE(settings.find("\nT1=8:"), std::string::npos) << settings;
}
