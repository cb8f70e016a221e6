// The request-server connection against the suite's request server: attach with the version and
// zone check by login, the names by database type, re-attaching under another login, the refusals,
// and dates between local and server time.
#include <cmath>

#include "ServerFixture.h"
#include "automation/error.h"
#include "foundation/Env.h"
#include "foundation/Gateway.h"
#include "foundation/Global.h"
#include "requestserver/ServerDatabase.h"

namespace rqtest {
namespace {

using namespace taskhost;
using automation::AutomationError;
using automation::kObjectErrorBase;

class Connection : public ServerTest {
 protected:
  // The backend's process and login the gateway is attached to now.
  std::pair<std::int32_t, std::string> Session() {
    std::int32_t pid = 0, ind = 0, loginInd = 0;
    char login[65] = {};
    EXPECT_EQ(Gateway::kxExecuteSQL("select pg_backend_pid(), session_user::varchar(64)", 0, nullptr), 0);
    KxValueBinding b[2] = {{Gateway::kxAddressToLong(&ind), Gateway::kxAddressToLong(&pid)},
                           {Gateway::kxAddressToLong(&loginInd), Gateway::kxAddressToLong(login)}};
    EXPECT_EQ(Gateway::kxBind(b), 0);
    EXPECT_EQ(Gateway::kxFetch(), 0);
    EXPECT_EQ(Gateway::kxClose(), 0);
    return {pid, login};
  }

  // Runs f, which must raise; answers the error.
  template <class F>
  AutomationError Raised(F&& f) {
    try {
      f();
    } catch (const AutomationError& e) {
      return e;
    }
    ADD_FAILURE() << "nothing was raised";
    return AutomationError(0, "", "");
  }
};

TEST_F(Connection, AttachReadsVersionAndZoneOfTheLoginsServerUnderEachTypesNames) {
  struct Case {
    const char* type;
    const char* login;
    std::int16_t version;
    const char* zone;
    const char* quoted;
  } cases[] = {
      {"MS", "kx10", 10, "UTC0", "\"kxadmin\".\"dbo\"."},
      {"OR", "kx20", 20, "EST5EDT", "\"kxadmin\"."},
      {"CT", "kx21", 21, "CET-1CEST,M3.5.0,M10.5.0/3", "\"kxadmin\".\"dbo\"."},
      {"IF", "kx21", 21, "CET-1CEST,M3.5.0,M10.5.0/3", "\"kxadmin\".\"kxadmin\"."},
      {"SY", "kx20", 20, "EST5EDT", "\"kxadmin\".\"dbo\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    AddDatabase(std::string("RQ") + c.type, c.type);
    Attach(std::string("RQ") + c.type, c.type, c.login);
    auto& db = ServerDatabase::Instance();
    EXPECT_EQ(db.Version(), c.version);
    EXPECT_EQ(db.ServerZone(), c.zone);
    EXPECT_EQ(db.QuotedPrefix(), c.quoted);
    EXPECT_EQ(Session().second, c.login);
    Detach();
  }
}

TEST_F(Connection, SameEntryAndLoginStaysAttachedAnotherLoginIsAttachedAfresh) {
  AddDatabase("CENTRAL", "MS");
  Attach("CENTRAL", "MS", "kx21");
  auto first = Session();
  auto& db = ServerDatabase::Instance();
  db.AttachDatabase();
  EXPECT_EQ(Session().first, first.first);
  // The next task's own login: never the one attached for the task before it.
  db.SetUserName("kx10");
  db.AttachDatabase();
  auto second = Session();
  EXPECT_NE(second.first, first.first);
  EXPECT_EQ(second.second, "kx10");
  EXPECT_EQ(db.Version(), 10);
  Detach();
}

TEST_F(Connection, RefusalsNameTheirMessageAndContext) {
  AddDatabase("CENTRAL", "MS");
  WriteScheduler({{"REQDB", "CENTRAL"}});
  auto& db = ServerDatabase::Instance();
  struct Case {
    const char* what;
    std::function<void()> act;
    std::int32_t number;
    std::int16_t message;
    const char* context;
  } cases[] = {
      {"outside the region",
       [&] {
         db.SetDatabaseType("MS");
         db.SetDatabaseName("CENTRAL");
         db.AttachDatabase();
       },
       kObjectErrorBase + 1, 3014, "ServerDatabase.AttachDatabase.Attach"},
      {"no type",
       [&] {
         db.SetCriticalRegion(-1);
         db.SetDatabaseName("CENTRAL");
         db.AttachDatabase();
       },
       kObjectErrorBase + 6, 3004, nullptr},
      {"empty name", [&] { db.SetDatabaseName(""); }, kObjectErrorBase + 1, 3006, "ServerDatabase.DatabaseName"},
      {"local type", [&] { db.SetDatabaseType("XX"); }, kObjectErrorBase + 1, 3007, "ServerDatabase.DatabaseType"},
      {"no such entry", [&] { Attach("NOWHERE", "MS", "kx21"); }, kObjectErrorBase + 1, 3003,
       "ServerDatabase.AttachDatabase.Attach"},
      {"no client id",
       [&] {
         db.CurrentClientId().clear();
         Attach("CENTRAL", "MS", "kx21");
       },
       kObjectErrorBase + 1, 3015, "ServerDatabase.AttachDatabase.ClientId"},
      // A type the central server makes allowed, but which has no request-server procedures.
      {"type without procedures", [&] { Attach("CENTRAL", "D2", "kx21"); }, kObjectErrorBase + 1, 3016,
       "ServerDatabase.CheckKxServer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db.Reset();
    Global::RequestErrorList().clear();
    AutomationError e = Raised(c.act);
    EXPECT_EQ(e.number(), c.number);
    std::string text = c.message == 3016 ? Global::FormatMessage(3016, {std::string("D2")})
                                         : clsEnv::Instance().GetMessage(c.message);
    EXPECT_EQ(e.description(), text);
    if (c.context) {
      EXPECT_EQ(RequestErrors().rfind(c.context, 0), 0u) << RequestErrors();
      EXPECT_NE(RequestErrors().find(text), std::string::npos) << RequestErrors();
    }
  }
  db.Reset();
  db.SetCriticalRegion(-1);
  AutomationError twice = Raised([&] { db.SetCriticalRegion(-1); });
  EXPECT_EQ(twice.description(), clsEnv::Instance().GetMessage(3013));
  EXPECT_EQ(db.CriticalRegion(), -1);
}

TEST_F(Connection, AlternatedSchemaIsANameOrRefusedAndNamesWhatItSays) {
  AddDatabase("CENTRAL", "MS");
  auto& db = ServerDatabase::Instance();
  struct Case {
    const char* setting;
    const char* type;
    const char* database;
    const char* owner;
  } prefixes[] = {
      {"rq:own", "SY", "rq.", "own."},     {"rq.:own.", "MS", "rq.", "own."}, {"rq:own", "OR", "rq.", ""},
      {"rq", "IF", "rq.", "kxadmin."},     {":own", "CT", "kxadmin.", "own."},
  };
  for (const auto& c : prefixes) {
    SCOPED_TRACE(c.setting);
    WriteScheduler({{"Schema", c.setting}});
    db.SetDatabaseType(c.type);
    EXPECT_EQ(db.DatabasePrefix(), c.database);
    EXPECT_EQ(db.OwnerPrefix(), c.owner);
  }
  for (const char* bad : {"kx;admin:dbo", "kxadmin:dbo; drop table x", "a.b:dbo", "\"kx\":dbo", "1kx:dbo"}) {
    SCOPED_TRACE(bad);
    WriteScheduler({{"Schema", bad}});
    EXPECT_EQ(Raised([&] { db.SetDatabaseType("MS"); }).description(), clsEnv::Instance().GetMessage(3018));
  }
  // Names that are only names reach the server as written: here a database the server is not.
  WriteScheduler({{"Schema", "rq:own"}});
  Global::RequestErrorList().clear();
  AutomationError e = Raised([&] { Attach("CENTRAL", "MS", "kx21"); });
  EXPECT_EQ(e.description(), clsEnv::Instance().GetMessage(3005));
  EXPECT_NE(RequestErrors().find("rq.own.KX_VERSION"), std::string::npos) << RequestErrors();
  db.SetCriticalRegion(0);
  // Written out in full, the defaults work as the defaults do.
  WriteScheduler({{"Schema", "KXADMIN:dbo"}});
  Attach("CENTRAL", "MS", "kx21");
  EXPECT_EQ(db.Version(), 21);
  Detach();
}

TEST_F(Connection, ServerTimeFollowsTheServersZoneAndAFailedConversionIsAnError) {
  AddDatabase("CENTRAL", "MS");
  auto& db = ServerDatabase::Instance();
  const double noon = automation::DateSerial(2024, 1, 15) + automation::TimeSerial(12, 0, 0);
  EXPECT_EQ(db.ServerTZ(noon, 0, 0), noon) << "no zone is known before a version check";
  Attach("CENTRAL", "MS", "kx21");  // a server in Central Europe; this computer in New York
  EXPECT_NEAR(db.ServerTZ(noon, 0, 0), noon + 6.0 / 24, 1e-9);
  EXPECT_NEAR(db.ServerTZ(noon + 6.0 / 24, 0, 1), noon, 1e-9);
  EXPECT_EQ(db.ServerTZ(0, 0, 0), 0);
  EXPECT_EQ(db.ServerTZ(noon, 1, 0), noon);
  // A date the zone rules cannot place is not handed on as if it had been converted.
  EXPECT_EQ(Raised([&] { db.ServerTZ(-1e7, 0, 0); }).number(), kObjectErrorBase + 3017);
  Detach();
}

}  // namespace
}  // namespace rqtest
