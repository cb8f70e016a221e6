// Server tasks registered, re-registered and deleted on the suite's request server through the
// schedule engine, for servers of version 1.0, 2.0 and 2.1 under the database types MS, OR and CT:
// the call sequence of each committed conversation, the server's rows and the mirror row.
#include "RegistrationFixture.h"
#include "requestserver/Records.h"

namespace rqtest {
namespace {

using namespace taskhost;
using namespace taskhost::engine;

struct Server {
  const char* type;
  const char* login;
  int version;
};

void PrintTo(const Server& s, std::ostream* out) { *out << s.type << " " << s.login; }

class Registration : public RegistrationTest, public ::testing::WithParamInterface<Server> {};

// "schema.PROCEDURE/arguments" of each call a first registration makes.
std::vector<std::string> FirstRegistration(const Server& s, std::size_t queryLength) {
  const std::string type = s.type;
  const std::string procs = type == "OR" ? "kxbatch." : "dbo.";
  const std::string version = type == "OR" ? "kxserv." : "dbo.";
  std::vector<std::string> calls = {version + "KX_VERSION/4", procs + "KX_BATCH_USER/7", procs + "KX_BATCH/16",
                                    procs + "XK_QUERY_PROPERTY/" + (s.version >= 21 ? "10" : "9")};
  if (type == "OR") {
    calls.push_back(procs + "KX_COMMAND/4");
  } else {
    const auto segments = static_cast<std::size_t>(automation::RoundHalfEven(queryLength / 255.0)) + 1;
    calls.insert(calls.end(), segments + 1, procs + "KX_COMMAND/5");
  }
  calls.push_back(procs + "KX_COMMAND_LOGON/" + (s.version == 10 ? "5" : "8"));
  calls.push_back(procs + "KX_END/1");
  return calls;
}

TEST_P(Registration, RegisterReregisterAndDeleteAsTheServerVersionAndTypeWant) {
  const Server s = GetParam();
  const std::string type = s.type, procs = type == "OR" ? "kxbatch." : "dbo.";
  const std::string version = type == "OR" ? "kxserv." : "dbo.";
  UseCentral(type);
  std::string query;
  for (int i = 0; query.size() < 600; ++i) query += "select region, sum(total) from sales_" + std::to_string(i) + ";\n";
  auto task = NewServerTask("sales.rpt", query, s.login, "Sales " + type + std::to_string(s.version));
  // Every second week on Monday and Friday at noon, from Monday 14 January 2030 (New York time).
  task->setTyp(kTypRecurring);
  task->setRecurStartDate(automation::DateSerial(2030, 1, 14));
  task->setRunAtTime(automation::DateSerial(2030, 1, 14) + automation::TimeSerial(12, 0, 0));
  task->setRecurFreqTyp(kUnitWeek);
  task->setFreqCyc(2);
  task->setRecurWeeklyDayOfWkMask(2 | 32);
  ASSERT_TRUE(task->Add()) << RequestErrors();

  auto* remote = task->RmtSchedule();
  ASSERT_NE(remote, nullptr);
  ASSERT_GT(remote->BatchId, 0);
  const std::string id = std::to_string(static_cast<long long>(remote->BatchId));
  EXPECT_EQ(task->Status(), kStatusActive);
  EXPECT_EQ(Conversation(static_cast<long long>(remote->BatchId), "KX_BATCH"), FirstRegistration(s, query.size()));

  // The base date in the server's zone: noon in New York is 17:00 UTC, 12:00 EST, 18:00 CET.
  const char* base = s.version == 10 ? "2030-01-14 17:00:00" : s.version == 20 ? "2030-01-14 12:00:00" : "2030-01-14 18:00:00";
  Rows b = Query("SELECT owner_login, batch_name, frequency, day, increment, base_date, batch_type, active, flag, until_date "
                 "FROM kxcore.batch WHERE batch_id = $1",
                 {id});
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b.cells[0], (std::vector<std::string>{s.login, "Sales " + type + std::to_string(s.version), "3", "34", "2",
                                                    base, "RV", "t", "0", ""}));
  EXPECT_EQ(Query("SELECT content FROM kxcore.command WHERE batch_id = $1", {id}).at(0, 0), query);
  Rows l = Query("SELECT system_name, logon_name, logon_pw, conn_string, db_type, use_database, args "
                 "FROM kxcore.command_logon WHERE batch_id = $1",
                 {id});
  ASSERT_EQ(l.size(), 1u);
  if (s.version == 10)
    EXPECT_EQ(l.cells[0], (std::vector<std::string>{"XK_DEFAULT", s.login, password_, "", "", "", "5"}));
  else
    EXPECT_EQ(l.cells[0], (std::vector<std::string>{"SALES", s.login, password_, "srv=/%s", type, "", "8"}));
  Rows q = Query("SELECT wait, row_gov, elapsed_gov, blob_gov, replace_data, dms_ver, txn_type, isolation "
                 "FROM kxcore.query_property WHERE batch_id = $1",
                 {id});
  ASSERT_EQ(q.size(), 1u);
  const std::string wait = type == "OR" ? "N" : "Y";
  if (s.version == 10)
    EXPECT_EQ(q.cells[0], (std::vector<std::string>{wait, "", "", "", "Y", "", "1", "2"}));
  else
    EXPECT_EQ(q.cells[0], (std::vector<std::string>{wait, "500", "2", "64000", "Y", s.version >= 21 ? "PRO" : "", "1", "2"}));

  Mirror m = MirrorOf(task->Id());
  ASSERT_TRUE(m.found);
  EXPECT_EQ(m.batchId, remote->BatchId);
  EXPECT_EQ(m.text, "user=" + ServerDatabase::Instance().CurrentClientId() + " file=" + task->Name() + " id=" +
                        s.login + " code=" + type + " db=SALES connect=srv=/%s;pw=/%s profile=  srv=-1 msets=-1");
  EXPECT_EQ(m.password, password_);
  EXPECT_EQ(m.limits, "500/64000/150");

  // A changed timetable: the header again, marked as changed, and nothing else.
  auto before = TheEngine().Schedules().Create();
  before->Clone(*task);
  task->setEdit(true);
  task->setFreqCyc(3);
  ASSERT_TRUE(task->Revise(1, before.get())) << RequestErrors();
  EXPECT_EQ(Conversation(static_cast<long long>(remote->BatchId), "KX_BATCH"),
            (std::vector<std::string>{version + "KX_VERSION/4", procs + "KX_BATCH_USER/7", procs + "KX_BATCH/16"}));
  b = Query("SELECT increment, flag, active FROM kxcore.batch WHERE batch_id = $1", {id});
  EXPECT_EQ(b.cells[0], (std::vector<std::string>{"3", "-1", "t"}));

  // A changed result-set option: the header and the query properties.
  before->Clone(*task);
  task->setSuppressMultipleSets(0);
  ASSERT_TRUE(task->Revise(1, before.get())) << RequestErrors();
  EXPECT_EQ(Conversation(static_cast<long long>(remote->BatchId), "KX_BATCH"),
            (std::vector<std::string>{version + "KX_VERSION/4", procs + "KX_BATCH_USER/7", procs + "KX_BATCH/16",
                                      procs + "XK_QUERY_PROPERTY/" + (s.version >= 21 ? "10" : "9")}));
  EXPECT_EQ(Query("SELECT replace_data FROM kxcore.query_property WHERE batch_id = $1", {id}).at(0, 0), "N");
  task->setEdit(false);

  const std::int32_t taskId = task->Id();
  ASSERT_TRUE(task->Delete()) << RequestErrors();
  EXPECT_EQ(Conversation(std::stoll(id), "KX_DELETE"),
            (std::vector<std::string>{version + "KX_VERSION/4", procs + "KX_DELETE/3"}));
  EXPECT_EQ(Query("SELECT 1 FROM kxcore.batch WHERE batch_id = $1", {id}).size(), 0u);
  EXPECT_FALSE(MirrorOf(taskId).found);
}

INSTANTIATE_TEST_SUITE_P(Servers, Registration,
                         ::testing::Values(Server{"MS", "kx10", 10}, Server{"MS", "kx20", 20}, Server{"MS", "kx21", 21},
                                           Server{"OR", "kx10", 10}, Server{"OR", "kx20", 20}, Server{"OR", "kx21", 21},
                                           Server{"CT", "kx10", 10}, Server{"CT", "kx20", 20}, Server{"CT", "kx21", 21}),
                         [](const ::testing::TestParamInfo<Server>& i) {
                           return std::string(i.param.type) + std::to_string(i.param.version);
                         });

}  // namespace
}  // namespace rqtest

namespace rqtest {
namespace {

using namespace taskhost;
using namespace taskhost::engine;

// A report whose query has characters of several bytes on every edge of the 255-character segments,
// and a description of the longest a task takes (64 characters) of such characters, registered on the
// types that segment: both read back as they were.
TEST_F(RegistrationTest, TextsOfCharactersOfSeveralBytesAreRegisteredAsTheyAre) {
  UseCentral("MS");
  for (const char* type : {"MS", "CT"}) {
    SCOPED_TRACE(type);
    AddDatabase("CENTRAL", type);
    std::string query = "select ";
    for (int i = 0; i < 200; ++i) query += i % 3 == 0 ? "\xC3\xA4" : i % 3 == 1 ? "\xE2\x82\xAC" : "\xF0\x9F\x98\x80";
    query += " from Ums\xC3\xA4tze where k = '";
    for (int i = 0; i < 300; ++i) query += "\xE6\x97\xA5";
    query += "';";
    std::string desc;
    for (int i = 0; i < 64; ++i) desc += "\xC3\xBC";
    auto task = NewServerTask(std::string("wide-") + type + ".rpt", query, "kx21", desc);
    Weekly(*task);
    ASSERT_TRUE(task->Add()) << RequestErrors();
    const std::string id = std::to_string(static_cast<long long>(task->RmtSchedule()->BatchId));
    EXPECT_EQ(Query("SELECT content FROM kxcore.command WHERE batch_id = $1", {id}).at(0, 0), query);
    EXPECT_EQ(Query("SELECT batch_name FROM kxcore.batch WHERE batch_id = $1", {id}).at(0, 0), desc);
  }
}

// A commit whose deferred trigger changes a setting the gateway reads values by stands, the setting set back, and
// is answered 269: a commit all the same. A batch saved on its own, a task registered, its login changed and the
// task deleted are each held by the server and by the local database, and reported done.
TEST_F(RegistrationTest, ACommitAnsweredWithASettingSetBackIsACommit) {
  UseOwnDatabase("UTF8");
  SetBackAtCommit({"kxcore.batch", "kxcore.known_logon"});
  UseCentral("MS", {{"Schema", server_.database + ":dbo"}});  // its procedures are named by their database
  Attach("CENTRAL", "MS", "kx21");
  auto user = std::make_shared<rq::clsBatchUser>();
  user->SetClientId(automation::Variant("set back at commit"));
  user->Save();
  rq::clsBatch batch;
  batch.SetBatchUser(user);
  batch.SetJobIncrement(automation::Variant(std::int16_t{1}));
  batch.SetBaseDate(automation::Variant::Date(automation::DateSerial(2030, 1, 1)));
  batch.SetBatchType("RV");
  EXPECT_NO_THROW(batch.SaveAndCommit());
  EXPECT_EQ(batch.LastStatus(), KX_SUCCESS_WITH_INFO) << "the commit set a setting back";
  EXPECT_EQ(Query("SELECT 1 FROM kxcore.batch WHERE batch_id = $1", {std::to_string(batch.BatchId().ToInt32())}).size(), 1u);
  Detach();

  auto task = NewServerTask("set back.rpt", "select 1", "kx21", "Set back at commit");
  Weekly(*task);
  ASSERT_TRUE(task->Add()) << RequestErrors();
  auto* remote = task->RmtSchedule();
  const std::string id = std::to_string(static_cast<long long>(remote->BatchId));
  EXPECT_EQ(Query("SELECT 1 FROM kxcore.batch WHERE batch_id = $1", {id}).size(), 1u);
  EXPECT_TRUE(MirrorOf(task->Id()).found);

  remote->DatabasePassword = Global::EncryptPassword("changed at commit");
  EXPECT_NO_THROW(remote->UpdateDBUserProfile(true)) << RequestErrors();
  EXPECT_EQ(Global::DecryptPassword(MirrorOf(task->Id()).password), "changed at commit");
  EXPECT_EQ(Query("SELECT 1 FROM kxcore.known_logon WHERE user_pw = $1", {remote->DatabasePassword}).size(), 1u);

  const std::int32_t taskId = task->Id();
  task->setGUI(false);
  EXPECT_TRUE(task->Delete()) << RequestErrors();
  EXPECT_EQ(Query("SELECT 1 FROM kxcore.batch WHERE batch_id = $1", {id}).size(), 0u);
  EXPECT_FALSE(MirrorOf(taskId).found);
}

TEST_F(RegistrationTest, ADeletionWhoseCommitFailsIsReportedAndKeepsTheTask) {
  UseCentral("MS");
  // The server refuses the deletion only when it commits, and only for this test's batch.
  const std::string name = "Refused at commit " + std::to_string(::getpid());
  Query("CREATE FUNCTION kxcore.refuse_commit() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN RAISE EXCEPTION 'the deletion is refused at commit'; END $$;"
        "CREATE CONSTRAINT TRIGGER refuse_commit AFTER DELETE ON kxcore.batch DEFERRABLE INITIALLY DEFERRED "
        "FOR EACH ROW WHEN (OLD.batch_name = '" + name + "') EXECUTE FUNCTION kxcore.refuse_commit()");
  auto task = NewServerTask("refused.rpt", "select 1", "kx21", name);
  Weekly(*task);
  ASSERT_TRUE(task->Add()) << RequestErrors();
  const std::string id = std::to_string(static_cast<long long>(task->RmtSchedule()->BatchId));
  Global::RequestErrorList().clear();
  task->setGUI(false);  // unattended: no question whether to delete it here all the same
  const bool deleted = task->Delete();
  Query("DROP TRIGGER refuse_commit ON kxcore.batch; DROP FUNCTION kxcore.refuse_commit()");
  EXPECT_FALSE(deleted);
  EXPECT_NE(RequestErrors().find("Batch.Delete: BatchId (" + id + ")"), std::string::npos) << RequestErrors();
  EXPECT_EQ(Query("SELECT 1 FROM kxcore.batch WHERE batch_id = $1", {id}).size(), 1u);
  EXPECT_TRUE(MirrorOf(task->Id()).found);
}

}  // namespace
}  // namespace rqtest
