// A server task driven through the public Schedule class, as a client drives it, while the request
// server refuses: a refused deletion deletes nothing, here or there, and the client gets the refusal; a
// revision the server refused stores nothing, and saving the same object again once the value is
// corrected registers the change at the server and stores it; a new task whose query text the server
// would not keep whole is refused with the reason and leaves nothing behind.
#include <unistd.h>

#include "RegistrationFixture.h"
#include "batcher/Batcher.h"
#include "error_of.h"
#include "requestserver/dbgateLibDeclare.h"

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

// New server tasks saved through the public Schedule class, as a bus client saves them, with query
// texts the server would not keep whole, and one the server itself refuses: the client is told why,
// the request log says it too, and nothing is left behind (no task, no batch on the server, no
// pending registration in the local database).
class PublicSave : public RegistrationTest {
 protected:
  void SetUp() override {
    RegistrationTest::SetUp();
    batcher::InstallInProcess();
    ASSERT_EQ(batcher::HandleRegistration("/RegServer"), 0);
  }
  int PendingRows() {
    auto rs = modDb::SchedDb->OpenRecordset("RmtSchdl");
    int n = 0;
    if (rs->RecordCount() == 0) return 0;
    for (bool more = (rs->MoveFirst(), !rs->EOF_()); more; rs->MoveNext(), more = !rs->EOF_())
      n += rs->Get("LclId").AsInteger() < 0;
    return n;
  }
  std::string LogSince(std::uintmax_t from) {
    std::ifstream in(Global::RequestLogPath(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Saves a new task of the query as the login through the public class: the save is refused with
  // the refusal's text, the request log has it, and nothing is left here or on the server.
  void ExpectRefused(const std::string& login, const std::string& query, const std::string& refusal,
                     const std::function<void(const ObjectRef& description)>& change = {}) {
    const std::string desc = "Refused text " + std::to_string(++saved_);
    SCOPED_TRACE(login + " " + desc);
    auto task = NewServerTask("refused" + std::to_string(saved_) + ".rpt", query, login, desc);
    if (change) change(engine::TheEngine().CurrentBatchDescription);
    Weekly(*task);
    const auto logSize =
        std::filesystem::exists(Global::RequestLogPath()) ? std::filesystem::file_size(Global::RequestLogPath()) : 0;
    const auto refused = automation::testing::Raise([&] { batcher::NewSchedule(task)->Call("Save"); });
    EXPECT_EQ(refused.number, automation::kObjectErrorBase + 5002);
    EXPECT_NE(refused.description.find(refusal), std::string::npos) << refused.description;
    EXPECT_NE(LogSince(logSize).find(refusal), std::string::npos) << "the request log says why";
    EXPECT_EQ(Query("SELECT count(*) FROM kxcore.batch WHERE batch_name = $1", {desc}).at(0, 0), "0");
    EXPECT_EQ(PendingRows(), 0) << "a refused save leaves no pending registration";
    EXPECT_FALSE(task->Exist());
    EXPECT_TRUE(modDb::SchedDb->OpenRecordset("Schedules")->EOF_());
  }
  static std::string Nul() { return std::string("select 1 from t") + '\0' + " where secret = 1"; }
  int saved_ = 0;
};

TEST_F(PublicSave, AQueryTextHoldingANulIsRefusedWithItsReasonAndLeavesNothing) {
  UseCentral("MS");
  const std::string refusal = Global::FormatMessage(1203, {std::string("15")});
  for (const char* login : {"kx21", "kx10"}) ExpectRefused(login, Nul(), refusal);

  // A refusal of the server's own (here of the batch's name) leaves nothing behind either; the same
  // task saved again once the server takes the name is registered.
  const std::string trigger = "refuse_new_" + std::to_string(::getpid());
  Query("CREATE FUNCTION kxcore." + trigger + "() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN RAISE EXCEPTION 'the server refuses this batch'; END $$;"
        "CREATE TRIGGER " + trigger + " BEFORE INSERT ON kxcore.batch FOR EACH ROW WHEN (NEW.batch_name = '" + trigger +
        "') EXECUTE FUNCTION kxcore." + trigger + "()");
  auto task = NewServerTask("refused.rpt", "select 1", "kx21", trigger);
  Weekly(*task);
  auto view = batcher::NewSchedule(task);
  const auto refused = automation::testing::Raise([&] { view->Call("Save"); });
  Query("DROP TRIGGER " + trigger + " ON kxcore.batch; DROP FUNCTION kxcore." + trigger + "()");
  EXPECT_EQ(refused.number, automation::kObjectErrorBase + 5002);
  EXPECT_NE(RequestErrors().find("the server refuses this batch"), std::string::npos) << RequestErrors();
  EXPECT_EQ(PendingRows(), 0);
  Describe(*task, "kx21");
  view->Call("Save");
  EXPECT_EQ(Query("SELECT count(*) FROM kxcore.batch WHERE batch_name = $1", {trigger}).at(0, 0), "1");
  EXPECT_EQ(PendingRows(), 0);
  EXPECT_TRUE(MirrorOf(task->Id()).found);
}

// Every other text a registration sends (here the report writer's description of the report's database
// and login) is refused the same way when it holds a NUL, never sent cut there; a login's user name cut
// there would reach the server as another login.
TEST_F(PublicSave, AnyTextHoldingANulIsRefusedWithItsReasonAndLeavesNothing) {
  UseCentral("MS");
  const std::string nul(1, '\0');
  const struct {
    const char* property;
    std::string value;
    std::string refusal;
  } cases[] = {
      {"ConnectString", "srv" + nul + "=/%s;pw=/%s", Global::FormatMessage(1204, {std::string("3")})},
      {"DatabaseLogicalName", "SALES" + nul + "OTHER", Global::FormatMessage(1204, {std::string("5")})},
      {"DatabaseUserId", "kx21" + nul + "kx10", Global::FormatMessage(3022, {})},
      {"DatabaseUserId", std::string(125, 'u'), Global::FormatMessage(3022, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    ExpectRefused("kx21", "select 1", c.refusal,
                  [&](const ObjectRef& description) { description->Let(c.property, Variant(c.value)); });
  }
}

TEST_F(PublicSave, AQueryTextTooLongOrHoldingANulForAnOrServerIsRefusedWithItsReasonAndLeavesNothing) {
  UseCentral("OR");
  const std::string nulRefusal = Global::FormatMessage(1203, {std::string("15")});
  std::string wide;
  while (taskhost::rq::CharCount(wide) <= 40000) wide += "select \u20ac from t; ";
  const std::string wideRefusal =
      Global::FormatMessage(1202, {std::to_string(taskhost::rq::CharCount(wide)), std::string("32767")});
  for (const char* login : {"kx21", "kx10"}) {
    ExpectRefused(login, Nul(), nulRefusal);
    ExpectRefused(login, wide, wideRefusal);
  }
}

}  // namespace
}  // namespace rqtest
