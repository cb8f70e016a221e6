// Server tasks made as the task editor makes them: a report file holding its query, the report
// writer's double building the batch description, and the task added through the schedule engine
// with the central request-server database configured.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "ServerFixture.h"
#include "automation/creation.h"
#include "engine/Engine.h"
#include "engine/FoundationServices.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/modDb.h"
#include "requestserver/ServerDatabase.h"

namespace rqtest {

// What the mirror row of a task holds.
struct Mirror {
  bool found = false;
  double batchId = 0;
  std::string text;      // the columns a registration writes, as "name=value" with blanks between
  std::string password;  // DatabasePassword
  std::string limits;    // rows/blob/time
};

class RegistrationTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    SetSchedulerValue("Associated Server", "rpt", "TestWriter.Application");
    automation::RegisterServerLibrary(REPORTWRITER_DOUBLE);
    taskhost::clsEnv::Release();
    password_ = taskhost::Global::EncryptPassword("report secret");
  }

  // The central request-server database "CENTRAL" of the given type, and the local database open.
  void UseCentral(const std::string& type, std::map<std::string, std::string> scheduler = {}) {
    AddDatabase("CENTRAL", type);
    scheduler["REQDB"] = "CENTRAL";
    WriteScheduler(scheduler);
    OpenLocal();
    app_ = automation::CreateObject("TestWriter.Application");
  }

  // In a request-server database of the test's own: a commit that changed rows of any of `tables` runs a deferred
  // trigger that sets extra_float_digits to 0, which the gateway sets back, answering the commit, which stands, 269.
  void SetBackAtCommit(std::initializer_list<const char*> tables) {
    Query("CREATE FUNCTION kxcore.round_floats() RETURNS trigger LANGUAGE plpgsql AS "
          "$$ BEGIN PERFORM set_config('extra_float_digits', '0', false); RETURN NULL; END $$");
    for (const char* table : tables)
      Query(std::string("CREATE CONSTRAINT TRIGGER round_floats AFTER INSERT OR UPDATE OR DELETE ON ") + table +
            " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION kxcore.round_floats()");
  }

  // A new server task on a report file holding the query; the report's database is "SALES" of the
  // central database's type, reached as the login.
  std::shared_ptr<taskhost::engine::clsSchedule> NewServerTask(const std::string& file, const std::string& query,
                                                               const std::string& login, const std::string& desc,
                                                               const std::string& logicalName = "SALES") {
    const std::filesystem::path path = root_ / "reports" / file;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << query;
    auto& engine = taskhost::engine::TheEngine();
    auto task = engine.Schedules().Create();
    task->setName(path.string());
    task->setDesc(desc);
    task->setExecon(taskhost::engine::kExecServer);
    Describe(*task, login, logicalName);
    task->setJobDerivedFrom(2);
    task->setRunAtTime(automation::DateSerial(2030, 1, 15) + automation::TimeSerial(12, 0, 0));
    return task;
  }

  // The report writer's batch description of the task's report, as the task editor has it built
  // before each save (a save that failed is made again with a new one).
  void Describe(taskhost::engine::clsSchedule& task, const std::string& login, const std::string& logicalName = "SALES") {
    auto& engine = taskhost::engine::TheEngine();
    task.GetBatchDescObj(app_);
    auto d = engine.CurrentBatchDescription;
    d->Let("DatabaseLogicalName", automation::Variant(logicalName));
    d->Let("DatabaseUserId", automation::Variant(login));
    d->Let("DatabasePassword", automation::Variant(password_));
    d->Let("DatabaseCode", automation::Variant(taskhost::clsEnv::Instance().CentralRQDbType()));
    d->Let("ConnectString", automation::Variant("srv=/%s;pw=/%s"));
    d->Let("TransactionType", automation::Variant(std::int16_t{1}));
    d->Let("IsolationLevel", automation::Variant(std::int16_t{2}));
    d->Let("NumberOfRowsLimit", automation::Variant(std::int32_t{500}));
    d->Let("TextBlobSizeLimit", automation::Variant(std::int32_t{64000}));
    d->Let("ExecutionTimeLimit", automation::Variant(std::int32_t{150}));
  }

  // Every Monday, from Monday 14 January 2030.
  static void Weekly(taskhost::engine::clsSchedule& task) {
    task.setTyp(taskhost::engine::kTypRecurring);
    task.setRecurStartDate(automation::DateSerial(2030, 1, 14));
    task.setRecurFreqTyp(taskhost::engine::kUnitWeek);
    task.setRecurWeeklyDayOfWkMask(2);
  }

  Mirror MirrorOf(std::int32_t taskId) {
    Mirror m;
    auto rs = taskhost::modDb::SchedDb->OpenRecordset("RmtSchdl");
    rs->SetIndex("LclId_X");
    rs->Seek("=", localdb::Value(static_cast<std::int64_t>(taskId)));
    if (rs->NoMatch()) return m;
    m.found = true;
    m.batchId = rs->Get("BatchId").AsDouble();
    auto t = [&](const char* c) { return rs->Get(c).AsText(); };
    m.text = "user=" + t("UserLogon") + " file=" + t("FileName") + " id=" + t("DataBaseUserId") + " code=" +
             t("DatabaseCode") + " db=" + t("DataBaseLogicalName") + " connect=" + t("ConnectString") +
             " profile=" + t("UserProfile") + " srv=" + std::to_string(rs->Get("SrvTyp").AsInteger()) +
             " msets=" + std::to_string(rs->Get("MSets").AsInteger());
    m.password = t("DatabasePassword");
    m.limits = t("NumberOfRowsLimit") + "/" + t("TextBlobSizeLimit") + "/" + t("ExecutionTimeLimit");
    return m;
  }

  automation::ObjectRef app_;
  std::string password_;
};

// A registration test on a PostgreSQL cluster of its own, for a test that stops or changes the server.
class OwnClusterTest : public RegistrationTest {
 protected:
  void SetUp() override {
    RegistrationTest::SetUp();
    std::string why;
    ASSERT_TRUE(cluster_.Start((root_ / "cluster").string(), why)) << why;
    UseServer(cluster_.Server());
  }
  void TearDown() override {
    cluster_.Stop("immediate");
    RegistrationTest::TearDown();
  }
  PrivateCluster cluster_;
};

}  // namespace rqtest
