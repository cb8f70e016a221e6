// Error reporting and its logs, messages by number, the critical region, passwords and outside
// application objects.
#include <algorithm>
#include <fstream>

#include "automation/creation.h"
#include "automation/error.h"
#include "dbgate/dbgate.h"
#include "fixture.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"
#include "messages/messages.h"
#include "requestserver/ServerDatabase.h"
#include "ui/TaskList.h"

using namespace taskhost;
namespace fs = std::filesystem;
namespace G = taskhost::Global;

namespace {

class Errors : public fixture::Installation {
 protected:
  std::string Msg(std::int32_t n) { return clsEnv::Instance().GetMessage(n); }
};

TEST_F(Errors, FatalEntryTextWithAndWithoutSourceAndPendingError) {
  // The box shows the entry's parts on lines of their own, the empty ones left out (no empty line where
  // the database is not known yet); the log keeps each entry on one line, its parts joined by " | ".
  const std::string head = Msg(4001) + "\r";
  EXPECT_EQ(ExpectFatal([] { G::FatalError(std::string("modDb.Thing")); }), Msg(4001) + " | modDb.Thing");
  EXPECT_EQ(host_.shown.back().text, head + "modDb.Thing");
  EXPECT_EQ(ExpectFatal([] { G::FatalError(); }), Msg(4001));
  modDb::SchedDbPath = "/w/schedule.mdb";
  std::string entry = ExpectFatal([] {
    try {
      throw automation::AutomationError(automation::kObjectErrorBase + 3, "x", "it broke");
    } catch (...) {
      G::FatalError(std::string("src"));
    }
  });
  EXPECT_EQ(entry, Msg(4001) + " | /w/schedule.mdb | src | it broke (-2147221501)");
  EXPECT_EQ(host_.shown.back().text, head + "/w/schedule.mdb\rsrc\rit broke (-2147221501)");
  // A failure reported outside a handler: its text is written though it carries no number.
  G::ClearErr();
  G::Err().description = "the local database is not open";
  EXPECT_EQ(ExpectFatal([] { G::FatalError(std::string("LoadFromDb.")); }),
            Msg(4001) + " | /w/schedule.mdb | LoadFromDb. | the local database is not open");
  // The box showed the text with the critical icon, after a beep.
  ASSERT_FALSE(host_.shown.empty());
  EXPECT_EQ(host_.shown.back().style & dialogs::kCritical, dialogs::kCritical);
  EXPECT_GE(host_.beeps, 3);
  // Each entry starts with its date-time; the file only grows, one line an entry.
  G::AppendToFatalLog("first\r\rsecond\r\nthird");
  std::string log = ReadText(temp_ / "SchedErr.Log");
  EXPECT_EQ(log.substr(4, 1), "-");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_NE(log.find(" | first | second | third\n"), std::string::npos) << log;
}

TEST_F(Errors, LogErrorReturnsTheEntryAndKeepsTheDatabaseOpen) {
  modDb::SchedDbPath = "/w/db";
  EXPECT_EQ(G::LogError("ServiceRequest.GoCommand"), "ServiceRequest.GoCommand\r\r/w/db");
  EXPECT_NE(ReadText(temp_ / "SchedErr.Log").find(" | ServiceRequest.GoCommand | /w/db\n"), std::string::npos);
}

// The fatal-error log is this user's alone: in a temporary folder others may write to (TMPDIR naming the
// shared one) it lies in the user's data folder instead, and whatever else is found under its name (a link
// to another file, another user's file) is not written into.
TEST_F(Errors, TheFatalLogIsWrittenOnlyIntoAPrivateFileOfThisUser) {
  const fs::path data = root_ / "home" / ".local" / "share" / "talvex";
  fs::create_directories(root_ / "shared");
  ::chmod((root_ / "shared").c_str(), 01777);
  ::setenv("TMPDIR", (root_ / "shared").c_str(), 1);
  clsEnv::Release();
  G::AppendToFatalLog("into the data folder");
  EXPECT_FALSE(fs::exists(root_ / "shared" / "SchedErr.Log"));
  EXPECT_NE(ReadText(data / "SchedErr.Log").find(" | into the data folder\n"), std::string::npos);
  EXPECT_EQ(fs::status(data / "SchedErr.Log").permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);

  ::setenv("TMPDIR", temp_.c_str(), 1);
  clsEnv::Release();
  const fs::path log = temp_ / "SchedErr.Log", other = root_ / "notes.txt";
  std::ofstream(other) << "the user's notes";
  fs::create_symlink(other, log);
  EXPECT_THROW(G::AppendToFatalLog("through a link"), automation::AutomationError);
  EXPECT_EQ(ReadText(other), "the user's notes");
  fs::remove(log);
  // A second name of the notes under the log's is the notes all the same.
  ASSERT_EQ(::link(other.c_str(), log.c_str()), 0);
  EXPECT_THROW(G::AppendToFatalLog("through a second name"), automation::AutomationError);
  EXPECT_EQ(ReadText(other), "the user's notes");
  fs::remove(log);
  if (::geteuid() == 0) {
    std::ofstream(log) << "another user's\n";
    ASSERT_EQ(::chown(log.c_str(), 4321, 4321), 0);
    EXPECT_THROW(G::AppendToFatalLog("into another user's file"), automation::AutomationError);
    EXPECT_EQ(ReadText(log), "another user's\n");
    fs::remove(log);
  }
  G::AppendToFatalLog("into its own");
  EXPECT_NE(ReadText(log).find(" | into its own\n"), std::string::npos);
}

TEST_F(Errors, MessagesRaisedAndFilledIn) {
  try {
    G::RaiseMessage(4005);
    ADD_FAILURE();
  } catch (const automation::AutomationError& e) {
    EXPECT_EQ(e.number(), -2147217499);
    EXPECT_EQ(e.description(), Msg(4005));
  }
  try {
    G::RaiseMessage(4005, Variant("detail"));
  } catch (const automation::AutomationError& e) {
    EXPECT_EQ(e.description(), Msg(4005) + "\r\n\r\ndetail");
  }
  // 665 is "... version ^1; ...": the placeholder is replaced wherever it stands.
  std::string filled = G::FormatMessage(665, {Variant("4x")});
  EXPECT_NE(filled.find("version 4x;"), std::string::npos);
  EXPECT_EQ(filled.find("^1"), std::string::npos);
  // An argument that brings its own placeholder keeps it.
  EXPECT_NE(G::FormatMessage(3011, {Variant("db ^2")}).find("db ^2"), std::string::npos);
  EXPECT_THROW(G::FormatMessage(3628, {Variant("x")}), automation::AutomationError);
}

TEST_F(Errors, EveryMessageOfTheFoundationHasItsText) {
  for (int n : {660, 665, 667, 671, 2004, 2005, 2006, 2654, 3008, 3009, 3011, 3013, 3201, 3202, 3203, 3601, 3623,
                3624, 3627, 3628, 3801, 3802, 3803, 3805, 3806, 3807, 3808, 3809, 3810, 3811, 3812, 3813, 4001, 4002, 4003,
                4004, 4005, 4006, 4007, 4201, 4202, 4401, 4801, 6001, 6002})
    EXPECT_TRUE(messages::Default().Find(n)) << n;
  for (int n = 2401; n <= 2410; ++n) EXPECT_TRUE(messages::Default().Find(n)) << n;
  for (int n = 3602; n <= 3617; ++n)
    if (n <= 3608 || n >= 3613) {
      EXPECT_TRUE(messages::Default().Find(n)) << n;
    }
  for (int n = 3629; n <= 3635; ++n) EXPECT_TRUE(messages::Default().Find(n)) << n;
  EXPECT_EQ(Msg(9999), "Message 9999 is missing from the message catalogue.");
}

TEST_F(Errors, RequestErrorsKeepOnlyTheLastFailureInTheListAndAllInTheLog) {
  G::Err().description = "";
  G::AddRequestError(std::string("first.Source"));
  EXPECT_EQ(G::RequestErrorList(), std::vector<std::string>{"first.Source"});
  G::Err().description = "the server said no";
  G::AddRequestError(std::string("second.Source"));
  EXPECT_EQ(G::RequestErrorList(), (std::vector<std::string>{"second.Source", "the server said no"}));
  // The log lies in the work folder (a separator is put between folder and name).
  std::string log = ReadText(work_ / "requests.log");
  EXPECT_NE(log.find("first.Source\r\n"), std::string::npos);
  EXPECT_NE(log.find("second.Source\r\nthe server said no\r\n"), std::string::npos);
}

TEST_F(Errors, CriticalRegionFreeHeldAndGivenUp) {
  EXPECT_TRUE(G::EnterCriticalRegion());
  EXPECT_GE(host_.pumps, 1);
  EXPECT_EQ(ServerDatabase::Instance().CriticalRegion(), -1);
  host_.answers = {dialogs::kCancel};
  EXPECT_FALSE(G::EnterCriticalRegion());  // held: five seconds, then the question
  ASSERT_EQ(host_.shown.size(), 1u);
  EXPECT_EQ(host_.shown[0].text, Msg(3013));
  ASSERT_FALSE(G::RequestErrorList().empty());
  EXPECT_EQ(G::RequestErrorList()[0], Msg(4002));
  EXPECT_TRUE(ui::fmErrs::ShowRequestErrors);
  ServerDatabase::Instance().SetCriticalRegion(0);
}

// An outside application with or without a version member.
class App : public automation::DispatchImpl<App> {
 public:
  static constexpr std::string_view kClassName = "App";
  static std::span<const automation::Member<App>> MemberTable() {
    static const automation::Member<App> table[] = {
        {{"GetAppVersionInfo", automation::CallKind::Method, 1, 0, 4, 0xF}, [](App&, automation::Args& a) {
           if (a.Has(0)) a.Ref(0) = Variant(std::int16_t{5});
           if (a.Has(1)) a.Ref(1) = Variant(std::int16_t{2});
           if (a.Has(3)) a.Ref(3) = Variant("  professional edition ");
           return Variant();
         }}};
    return table;
  }
};
class OldApp : public automation::DispatchImpl<OldApp> {
 public:
  static constexpr std::string_view kClassName = "OldApp";
  static std::span<const automation::Member<OldApp>> MemberTable() { return {}; }
};

TEST_F(Errors, ApplicationObjectsAndTheirVersions) {
  std::int16_t major = 0, minor = 0;
  std::string edition = "kept";
  G::CheckAppVersion(std::make_shared<App>(), &major, &minor, &edition);
  EXPECT_EQ(major, 5);
  EXPECT_EQ(minor, 2);
  EXPECT_EQ(edition, "PROFESSIONAL");
  G::CheckAppVersion(std::make_shared<OldApp>(), &major, &minor, &edition);
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 5);

  automation::ObjectRef obj;
  std::int16_t flag = 0, version = 9;
  G::CreateAppObject(obj, "No.Such.Class", flag, version);
  EXPECT_EQ(version, 0);
  EXPECT_EQ(flag, 0);  // a failed creation does not keep the busy flag
  EXPECT_EQ(obj, nullptr);
  flag = -1;
  version = 9;
  G::CreateAppObject(obj, "No.Such.Class", flag, version);
  EXPECT_EQ(version, 9);
}

TEST_F(Errors, PasswordLengthIsCheckedBeforeTheGateway) {
  for (const std::string& p : {std::string(), std::string(32, 'p')}) {
    try {
      G::EncryptPassword(p);
      ADD_FAILURE();
    } catch (const automation::AutomationError& e) {
      EXPECT_EQ(e.number(), automation::kObjectErrorBase + 4005);
    }
  }
}

#ifdef DBGATE_LIBRARY
TEST_F(Errors, PasswordsRoundTripThroughTheGateway) {
  ::setenv("DBGATE_CIPHER_SECRET", "a site secret for the tests", 1);
  for (const std::string& p : {std::string("a"), std::string("pass word"), std::string(31, 'z')}) {
    std::string enciphered = G::EncryptPassword(p);
    EXPECT_EQ(enciphered.size(), std::size_t{KX_ENCIPHERED_LENGTH}) << p;  // within the 124-character columns
    EXPECT_EQ(G::DecryptPassword(enciphered), p);
    // One changed character and the stored password is refused, not deciphered into something else.
    enciphered[40] = enciphered[40] == 'A' ? 'B' : 'A';
    try {
      G::DecryptPassword(enciphered);
      ADD_FAILURE() << "a changed password was deciphered";
    } catch (const automation::AutomationError& e) {
      EXPECT_EQ(e.number(), automation::kObjectErrorBase + 4008);
    }
  }
}
#endif

TEST_F(Errors, RunStateAndNameTables) {
  modMain::BusyFlag = -1;
  modMain::InitRunState();
  EXPECT_EQ(modMain::BusyFlag, 0);
  EXPECT_EQ(modMain::WeekdayNames[1], Msg(3602));
  EXPECT_EQ(modMain::MonthlyWeekdayNames[7], Msg(3635));
  EXPECT_EQ(modMain::WeekdayMasks[6], 64);
  EXPECT_EQ(modMain::ExecutionPlaceNames[1], Msg(3624));
  modMain::StartUI();
  modMain::BusyFlag = -1;
  modMain::InitRunState();  // after the window came up nothing is reset
  EXPECT_EQ(modMain::BusyFlag, -1);
  EXPECT_TRUE(modMain::IsRepairCommand("REPAIR"));
  EXPECT_FALSE(modMain::IsRepairCommand("repair now"));
}

TEST_F(Errors, DroppedFilesAndDebuggingStartGoToTheDispatcher) {
  modMain::RegisterDropTarget(true);
  modMain::DropFiles({"/a.rpt", "/b.rpt"});  // several files: nothing is dispatched
  EXPECT_FALSE(fs::exists(temp_ / "SchedErr.Log"));
  EXPECT_EQ(modDb::SchedDb, nullptr);
  modMain::DropFiles({"/a.rpt"});
  EXPECT_NE(modDb::SchedDb, nullptr);  // the dispatcher opened and loaded the database first
  std::string log = ReadText(temp_ / "SchedErr.Log");
  EXPECT_NE(log.find("ServiceRequest.GoCommand"), std::string::npos);
  EXPECT_NE(log.find("/a.rpt"), std::string::npos);
  modMain::CloseDown();
  EXPECT_FALSE(modMain::DropTargetInstalled());

  // In debugging mode a direct start hands even an empty command line on.
  ResetProcess();
  SetSchedulerValue("Debugging", "Enabled", "true");
  EXPECT_EQ(modMain::Main(""), modMain::StartOutcome::Running);
  EXPECT_TRUE(clsEnv::Instance().Debugging());
  EXPECT_EQ(modMain::UiReady, -1);
}

}  // namespace
