// A server task driven through the public Schedule class, as a client drives it, while the request
// server refuses: a refused deletion deletes nothing, here or there, and the client gets the refusal; a
// revision the server refused stores nothing, and saving the same object again once the value is
// corrected registers the change at the server and stores it.
#include <unistd.h>

#include "RegistrationFixture.h"
#include "batcher/Batcher.h"
#include "error_of.h"

namespace rqtest {
namespace {

using namespace taskhost;
using namespace taskhost::engine;
using automation::ObjectRef;
using automation::Variant;

class PublicSchedule : public RegistrationTest {
 protected:
  void SetUp() override {
    RegistrationTest::SetUp();
    batcher::InstallInProcess();
    ASSERT_EQ(batcher::HandleRegistration("/RegServer"), 0);
    UseCentral("MS");
    name_ = "Public " + std::to_string(::getpid());
    task_ = NewServerTask("public.rpt", "select 1", "kx21", name_);
    Weekly(*task_);
    ASSERT_TRUE(task_->Add()) << RequestErrors();
    batchId_ = std::to_string(static_cast<long long>(task_->RmtSchedule()->BatchId));
    Global::RequestErrorList().clear();
    ObjectRef schedules = automation::CreateObject("TalvexBatcher.Application")->Get("Schedules").ToObject();
    view_ = schedules->Get("Item", {Variant(std::to_string(task_->Id()))}).ToObject();
  }
  void TearDown() override {
    view_.reset();
    Query("DROP TRIGGER IF EXISTS " + trigger_ + " ON kxcore.batch; DROP FUNCTION IF EXISTS kxcore." + trigger_ + "()");
    RegistrationTest::TearDown();
  }
  // The server refuses every change of the kind to this test's batch when the condition holds. The
  // trigger and its function are named for this process: tests run side by side on one server.
  void Refuse(const std::string& kind, const std::string& condition) {
    Query("CREATE FUNCTION kxcore." + trigger_ + "() RETURNS trigger LANGUAGE plpgsql AS "
          "$$ BEGIN RAISE EXCEPTION 'the server refuses this change'; END $$;"
          "CREATE TRIGGER " + trigger_ + " BEFORE " + kind + " ON kxcore.batch FOR EACH ROW WHEN (OLD.batch_id = " +
          batchId_ + " AND " + condition + ") EXECUTE FUNCTION kxcore." + trigger_ + "()");
  }
  std::string ServerName() {
    Rows r = Query("SELECT batch_name FROM kxcore.batch WHERE batch_id = $1", {batchId_});
    return r.size() == 1 ? r.at(0, 0) : "(no batch)";
  }
  std::string LocalDesc() {
    auto rs = modDb::SchedDb->OpenRecordset("Schedules");
    rs->SetIndex("Id_X");
    rs->Seek("=", localdb::Value(static_cast<std::int64_t>(task_->Id())));
    return rs->NoMatch() ? "(no row)" : rs->Get("Desc").AsText();
  }

  std::string name_, batchId_;
  const std::string trigger_ = "refuse_" + std::to_string(::getpid());
  std::shared_ptr<clsSchedule> task_;
  ObjectRef view_;
};

TEST_F(PublicSchedule, ARefusedDeletionDeletesNothingAndTheClientGetsTheRefusal) {
  Refuse("DELETE", "OLD.batch_name = '" + name_ + "'");
  const auto refused = automation::testing::Raise([&] { view_->Call("Delete"); });
  EXPECT_NE(refused.number, 0) << "the client is not told of a success";
  EXPECT_FALSE(refused.description.empty());
  EXPECT_EQ(ServerName(), name_) << "the batch stays at the server";
  EXPECT_TRUE(MirrorOf(task_->Id()).found);
  EXPECT_TRUE(TheEngine().Schedules().GetScheduleRef(task_->Id())) << "the task stays here";
  EXPECT_EQ(LocalDesc(), name_);

  // Once the server agrees, the same object deletes it everywhere.
  Query("DROP TRIGGER " + trigger_ + " ON kxcore.batch");
  view_->Call("Delete");
  EXPECT_EQ(ServerName(), "(no batch)");
  EXPECT_FALSE(TheEngine().Schedules().GetScheduleRef(task_->Id()));
}

TEST_F(PublicSchedule, SavingAgainAfterARefusedSaveRegistersTheCorrectedValue) {
  Refuse("UPDATE", "NEW.batch_name = 'not wanted'");
  view_->Call("Edit");
  view_->Let("ScheduleDescription", "not wanted");
  EXPECT_EQ(automation::testing::ErrorOf([&] { view_->Call("Save"); }), automation::kObjectErrorBase + 5002);
  EXPECT_EQ(ServerName(), name_);
  EXPECT_EQ(LocalDesc(), name_) << "nothing stored while the server refuses";

  view_->Let("ScheduleDescription", "quarterly sales");
  view_->Call("Save");
  EXPECT_EQ(ServerName(), "quarterly sales") << "the change reached the server";
  EXPECT_EQ(LocalDesc(), "quarterly sales");
  EXPECT_FALSE(task_->EditFlag());
}

}  // namespace
}  // namespace rqtest
