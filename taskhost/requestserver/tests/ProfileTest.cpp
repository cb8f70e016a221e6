// Database logins of server tasks changed through the Security dialog's logic: the whole login is
// stored in the description and the mirror, each logical database's server is told once, a
// password keeps its leading blanks (the gateway's cipher drops trailing ones by its definition), and
// a failed OK changes nothing while the next one tells the server. The report writer's double
// rebuilds a stored description with the user id "reports" and no password.
#include "RegistrationFixture.h"
#include "requestserver/clsDBUserProfile.h"
#include "ui/frmLoginWindow.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

namespace rqtest {
namespace {

using namespace taskhost;
using namespace taskhost::engine;
using rq::clsDBUserProfile;
using rq::clsDBUserProfiles;
using rq::frmLogin;

class Profiles : public RegistrationTest {
 protected:
  std::shared_ptr<clsSchedule> Registered(const std::string& desc, const std::string& logicalName,
                                         const std::string& login = "kx21") {
    auto task = NewServerTask(desc + ".rpt", "select 1", login, desc, logicalName);
    Weekly(*task);
    EXPECT_TRUE(task->Add()) << RequestErrors();
    return task;
  }
  // The dialog over the tasks' profiles, as the task list collects them.
  frmLogin Dialog(const std::vector<std::shared_ptr<clsSchedule>>& tasks) {
    frmLogin dialog;
    dialog.DBUserProfiles = std::make_shared<clsDBUserProfiles>();
    for (const auto& task : tasks) {
      clsDBUserProfile p;
      p.SetBatchDescription(task->DBUserProfileDescription(app_));
      p.SetParent(task);
      dialog.DBUserProfiles->Add(p, std::to_string(task->Id()));
    }
    dialog.LoadObjData(*dialog.DBUserProfiles->Item(automation::Variant(std::int32_t{1})));
    return dialog;
  }
  // Known-user calls made under the login since the test began (other tests run beside it).
  int KnownUserCalls(const std::string& login) {
    return std::stoi(Query("SELECT count(*) FROM kxcore.call_log WHERE procedure = 'KX_KNOWN_USER' AND login = $1 "
                           "AND seq > $2",
                           {login, start_})
                         .at(0, 0));
  }
  void SetUp() override {
    RegistrationTest::SetUp();
    start_ = Query("SELECT coalesce(max(seq), 0) FROM kxcore.call_log").at(0, 0);
  }
  std::string start_;
};

TEST_F(Profiles, OkStoresTheWholeLoginAndTellsEachLogicalDatabaseOnce) {
  UseCentral("MS");
  auto sales = Registered("Sales", "SALES"), salesAgain = Registered("Sales again", "sales"), hr = Registered("HR", "HR");
  frmLogin dialog = Dialog({sales, salesAgain, hr});
  EXPECT_EQ(dialog.UserIdBox(), "reports");
  EXPECT_EQ(dialog.PasswordBox(), "");
  EXPECT_FALSE(dialog.OkEnabled());
  dialog.ChangeUserId(" kxuser_p ");
  EXPECT_FALSE(dialog.OkEnabled()) << "only a changed password makes OK available";
  dialog.ChangePassword(" new secret");
  ASSERT_TRUE(dialog.OkEnabled());
  ASSERT_TRUE(dialog.Ok()) << RequestErrors();

  EXPECT_EQ(KnownUserCalls("kxuser_p"), 2) << "SALES and sales are one database";
  Rows known = Query("SELECT upper(s.system_name), l.user_pw FROM kxcore.known_logon l JOIN kxcore.known_system s "
                     "USING (system_id) WHERE l.user_name = 'kxuser_p' AND upper(s.system_name) IN ('SALES', 'HR') "
                     "ORDER BY 1");
  ASSERT_EQ(known.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(Global::DecryptPassword(known.at(i, 1)), " new secret");
  for (const auto& task : {sales, salesAgain, hr}) {
    SCOPED_TRACE(task->Desc());
    Mirror m = MirrorOf(task->Id());
    EXPECT_NE(m.text.find(" id=kxuser_p "), std::string::npos) << m.text;
    EXPECT_EQ(Global::DecryptPassword(m.password), " new secret");
    auto description = dialog.DBUserProfiles->Item(automation::Variant(std::to_string(task->Id())))->BatchDescription();
    EXPECT_EQ(description->Get("DatabaseUserId").ToString(), "kxuser_p") << "the user id is stored with the password";
    EXPECT_EQ(Global::DecryptPassword(description->Get("DatabasePassword").ToString()), " new secret");
  }
}

TEST_F(Profiles, AFailedOkChangesNothingAndTheNextOneStillTellsTheServer) {
  UseCentral("MS");
  auto task = Registered("Refused", "SALES", "kx20");
  const Mirror before = MirrorOf(task->Id());
  frmLogin dialog = Dialog({task});
  // A login the server does not know: the conversation cannot begin.
  dialog.ChangeUserId("no_such_login");
  dialog.ChangePassword("other secret");
  Global::RequestErrorList().push_back("an earlier pass's error");
  EXPECT_FALSE(dialog.Ok());
  EXPECT_EQ(RequestErrors().find("an earlier pass's error"), std::string::npos) << "the list shows this attempt's errors";
  EXPECT_NE(RequestErrors().find("no_such_login"), std::string::npos) << RequestErrors();
  const Mirror after = MirrorOf(task->Id());
  EXPECT_EQ(after.text, before.text);
  EXPECT_EQ(after.password, before.password);
  auto profile = dialog.DBUserProfiles->Item(automation::Variant(std::int32_t{1}));
  EXPECT_EQ(profile->BatchDescription()->Get("DatabaseUserId").ToString(), "reports");
  EXPECT_EQ(profile->BatchDescription()->Get("DatabasePassword").ToString(), "");
  EXPECT_EQ(profile->UserId(), "reports");

  dialog.ChangeUserId("kx20");
  ASSERT_TRUE(dialog.Ok()) << RequestErrors();
  EXPECT_EQ(KnownUserCalls("kx20"), 1) << "the database was never told, so the second OK tells it";
  EXPECT_EQ(Global::DecryptPassword(MirrorOf(task->Id()).password), "other secret");
}

// The Security window over the same profiles: OK comes with a touched password, and one OK tells each
// logical database's server once.
TEST_F(Profiles, TheSecurityWindowTellsEachLogicalDatabaseOnce) {
  static int argc = 1;
  static char name[] = "taskhost_requestserver_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  UseCentral("MS");
  auto sales = Registered("Sales", "SALES"), salesAgain = Registered("Sales again", "sales"), hr = Registered("HR", "HR");
  frmLogin logic = Dialog({sales, salesAgain, hr});
  ui::frmLoginWindow window;
  window.LoadObjData(*logic.DBUserProfiles->Item(automation::Variant(std::int32_t{1})));
  window.SetProfiles(logic.DBUserProfiles);
  EXPECT_EQ(window.windowTitle().toStdString(), clsEnv::Instance().GetMessage(5801));
  EXPECT_EQ(window.txtUserInfo[0]->text(), "reports");
  EXPECT_FALSE(window.cmdInstruction[0]->isEnabled());
  window.txtUserInfo[0]->setText("kxuser_w");
  EXPECT_FALSE(window.cmdInstruction[0]->isEnabled()) << "a user id alone does not make OK available";
  window.txtUserInfo[1]->setText("window secret");
  ASSERT_TRUE(window.cmdInstruction[0]->isEnabled());
  EXPECT_EQ(window.txtUserInfo[1]->echoMode(), QLineEdit::Password);
  window.show();
  QApplication::processEvents();
  std::filesystem::create_directories(PICTURE_DIR);
  EXPECT_TRUE(window.grab().save(PICTURE_DIR "/security.png"));
  window.cmdInstruction[0]->click();
  EXPECT_EQ(window.result(), QDialog::Accepted) << RequestErrors() << (host_.shown.empty() ? "" : host_.shown.back().text);
  EXPECT_EQ(KnownUserCalls("kxuser_w"), 2) << "SALES and sales are one database, HR another";
}

}  // namespace
}  // namespace rqtest
