// Two logins of one request server that give the same client id (two users at one desk, or one user
// name on two machines) and the same known database logon: each login's batch user and known logon
// are its own, and neither login changes the other's, through psql as through two schedulers.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "RegistrationFixture.h"
#include "foundation/Options.h"

namespace rqtest {
namespace {

using namespace taskhost;
using namespace taskhost::engine;
namespace fs = std::filesystem;

class Ownership : public RegistrationTest {
 protected:
  // Runs the statements through psql as the login; its exit status.
  int Psql(const std::string& login, const std::string& sql) {
    const char* bin = std::getenv("SUITE_PG_BIN");
    const fs::path script = root_ / ("psql-" + login + ".sql");
    std::ofstream(script) << sql << "\n";
    const std::string command = std::string(bin ? bin : "") + (bin ? "/" : "") + "psql -X -q -v ON_ERROR_STOP=1 -h '" +
                                server_.socketDir + "' -p " + server_.port + " -U " + login + " -d kxadmin -f '" +
                                script.string() + "' >>'" + (root_ / "psql.log").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Tag() const { return std::to_string(::getpid()); }
};

TEST_F(Ownership, TwoLoginsThroughPsqlEachKeepTheirOwnRows) {
  const std::string desk = "desk " + Tag(), system = "SYS" + Tag();
  auto save = [&](const std::string& login, const std::string& details, const std::string& pw) {
    return Psql(login, "CALL dbo.kx_batch_user('" + desk + "', '" + details +
                           "', NULL, NULL, NULL::smallint, NULL::smallint, NULL);\n"
                           "CALL dbo.kx_known_user('" + system + "', 'reader', '" + pw + "', NULL, NULL, NULL, NULL);");
  };
  ASSERT_EQ(save("kxuser_a", "desk A", "password A"), 0);
  ASSERT_EQ(save("kxuser_b", "desk B", "password B"), 0);
  // A's batch, which B can neither change nor delete.
  ASSERT_EQ(Psql("kxuser_a", "CALL dbo.kx_batch('" + desk + "', 0, 'A batch', 1::smallint, NULL, NULL, "
                             "1::smallint, NULL, NULL, '2030-01-01', 'RV', NULL, NULL, NULL, 0::smallint)"),
            3) << "a user id that is not the login's own is refused";
  const std::string userA =
      Query("SELECT user_id FROM kxcore.batch_user WHERE client_id = $1 AND login = 'kxuser_a'", {desk}).at(0, 0);
  ASSERT_EQ(Psql("kxuser_a", "CALL dbo.kx_batch('" + desk + "', " + userA + ", 'A batch', 1::smallint, NULL, NULL, "
                             "1::smallint, NULL, NULL, '2030-01-01', 'RV', NULL, NULL, NULL, 0::smallint)"),
            0);
  const std::string batch = Query("SELECT batch_id FROM kxcore.batch WHERE client_id = $1", {desk}).at(0, 0);
  EXPECT_NE(Psql("kxuser_b", "CALL dbo.kx_batch('" + desk + "', " + userA + ", 'B was here', 1::smallint, NULL, NULL, "
                             "1::smallint, NULL, NULL, '2030-01-01', 'RV', NULL, " + batch + ", NULL, 0::smallint)"),
            0);
  // B deleting A's batch is answered as B deleting a number no batch has: done, and nothing deleted,
  // so B learns nothing of which numbers A's batches have.
  const std::string none = Query("SELECT max(batch_id) + 1000 FROM kxcore.batch").at(0, 0);
  EXPECT_EQ(Psql("kxuser_b", "CALL dbo.kx_delete('kxuser_b', " + batch + ", NULL);\n"
                             "CALL dbo.kx_delete('kxuser_b', " + batch + ", 1);"),
            0);
  EXPECT_EQ(Psql("kxuser_b", "CALL dbo.kx_delete('kxuser_b', " + none + ", NULL);\n"
                             "CALL dbo.kx_delete('kxuser_b', " + none + ", 1);"),
            0);
  EXPECT_EQ(Query("SELECT count(*) FROM kxcore.batch WHERE batch_id = $1", {batch}).at(0, 0), "1");

  EXPECT_EQ(Query("SELECT login, details FROM kxcore.batch_user WHERE client_id = $1 ORDER BY login", {desk}).cells,
            (std::vector<std::vector<std::string>>{{"kxuser_a", "desk A"}, {"kxuser_b", "desk B"}}));
  EXPECT_EQ(Query("SELECT l.login, s.login, l.user_pw FROM kxcore.known_logon l JOIN kxcore.known_system s USING (system_id) "
                  "WHERE s.system_name = $1 AND l.user_name = 'reader' ORDER BY 1",
                  {system})
                .cells,
            (std::vector<std::vector<std::string>>{{"kxuser_a", "kxuser_a", "password A"},
                                                   {"kxuser_b", "kxuser_b", "password B"}}));
  EXPECT_EQ(Query("SELECT batch_name, owner_login FROM kxcore.batch WHERE batch_id = $1", {batch}).cells[0],
            (std::vector<std::string>{"A batch", "kxuser_a"}));
}

// A batch user or known logon saved again is the same row, and takes no number from its sequence: the
// test's own session does the server's work, so its sequence position (currval) shows every number
// the session took, whatever other sessions take meanwhile.
TEST_F(Ownership, SavingARowAgainTakesNoNewNumber) {
  const std::string desk = "numbers " + Tag(), system = "NUM" + Tag();
  const std::string user = Query("SELECT kxcore.batch_user_save('dbo', $1, 'first', NULL, NULL, NULL, NULL)", {desk}).at(0, 0);
  Rows logon = Query("SELECT system_id, logon_id FROM kxcore.known_user_save('dbo', $1, 'reader', 'pw 0', NULL, NULL)", {system});
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(Query("SELECT kxcore.batch_user_save('dbo', $1, $2, NULL, NULL, NULL, NULL)", {desk, "again " + std::to_string(i)})
                  .at(0, 0),
              user);
    EXPECT_EQ(Query("SELECT system_id, logon_id FROM kxcore.known_user_save('dbo', $1, 'reader', $2, NULL, NULL)",
                    {system, "pw " + std::to_string(i)})
                  .cells,
              logon.cells);
  }
  EXPECT_EQ(Query("SELECT currval('kxcore.batch_user_user_id_seq')").at(0, 0), user);
  EXPECT_EQ(Query("SELECT currval('kxcore.known_logon_logon_id_seq')").at(0, 0), logon.at(0, 1));
  EXPECT_EQ(Query("SELECT details FROM kxcore.batch_user WHERE user_id = $1", {user}).at(0, 0), "again 3");
  EXPECT_EQ(Query("SELECT user_pw FROM kxcore.known_logon WHERE logon_id = $1", {logon.at(0, 1)}).at(0, 0), "pw 3");
}

// One scheduler of the two: its own installation and database, the central request server reached
// as the login the entry names, the shared client id, a task registered and its logon changed.
TEST_F(Ownership, DISABLED_OneScheduler) {
  const char* login = std::getenv("KX_OWNER_LOGIN");
  const char* tag = std::getenv("KX_OWNER_TAG");
  const char* out = std::getenv("KX_OWNER_OUT");
  if (!login || !tag || !out) GTEST_SKIP() << "run by Ownership.TwoSchedulersEachKeepTheirOwnRows";
  AddDatabase("CENTRAL", "MS", login);
  WriteScheduler({{"REQDB", "CENTRAL"}});
  OpenLocal();
  // Both schedulers run under one user name, which is the client id each gives the server.
  ServerDatabase::Instance().CurrentClientId() = std::string("desk ") + tag;
  app_ = automation::CreateObject("TestWriter.Application");
  clsOptions::Instance().SetUserDescription(std::string("desk of ") + login);
  auto task = NewServerTask("owned.rpt", "select 1", "reader", std::string("Owned by ") + login,
                            std::string("SYS") + tag);
  Weekly(*task);
  ASSERT_TRUE(task->Add()) << RequestErrors();
  auto* remote = task->RmtSchedule();
  remote->DatabasePassword = Global::EncryptPassword(std::string("pw of ") + login);
  remote->UpdateDBUserProfile(true);
  // A second registration of the same scheduler after the other one's: still its own batch user.
  auto again = NewServerTask("again.rpt", "select 2", "reader", std::string("Again by ") + login, std::string("SYS") + tag);
  ASSERT_TRUE(again->Add()) << RequestErrors();
  std::ofstream(out) << static_cast<long long>(remote->BatchId) << " " << static_cast<long long>(again->RmtSchedule()->BatchId);
}

TEST_F(Ownership, TwoSchedulersEachKeepTheirOwnRows) {
  const std::string tag = Tag();
  std::map<std::string, std::string> batches;
  // One after the other, so that the second could overwrite what the first wrote.
  for (const char* login : {"kxuser_a", "kxuser_b"}) {
    const fs::path out = root_ / (std::string(login) + ".batches");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("KX_OWNER_LOGIN", login, 1);
      ::setenv("KX_OWNER_TAG", tag.c_str(), 1);
      ::setenv("KX_OWNER_OUT", out.c_str(), 1);
      const std::string xml = "--gtest_output=xml:" + (root_ / (std::string(login) + ".xml")).string();
      ::execl("/proc/self/exe", "child", "--gtest_filter=Ownership.DISABLED_OneScheduler", "--gtest_also_run_disabled_tests",
              xml.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << login << "'s scheduler failed";
    std::ifstream in(out);
    std::getline(in, batches[login]);
  }
  const std::string desk = "desk " + tag;
  EXPECT_EQ(Query("SELECT login, details FROM kxcore.batch_user WHERE client_id = $1 ORDER BY login", {desk}).cells,
            (std::vector<std::vector<std::string>>{{"kxuser_a", "desk of kxuser_a"}, {"kxuser_b", "desk of kxuser_b"}}));
  // Every batch carries its own login's batch user.
  Rows owners = Query("SELECT b.owner_login, u.login FROM kxcore.batch b JOIN kxcore.batch_user u USING (user_id) "
                      "WHERE b.client_id = $1",
                      {desk});
  ASSERT_EQ(owners.size(), 4u);
  for (const auto& row : owners.cells) EXPECT_EQ(row[0], row[1]);
  Rows known = Query("SELECT l.login, l.user_pw FROM kxcore.known_logon l JOIN kxcore.known_system s USING (system_id) "
                     "WHERE s.system_name = $1 AND l.user_name = 'reader' ORDER BY 1",
                     {"SYS" + tag});
  ASSERT_EQ(known.size(), 2u);
  EXPECT_EQ(known.at(0, 0), "kxuser_a");
  EXPECT_EQ(Global::DecryptPassword(known.at(0, 1)), "pw of kxuser_a");
  EXPECT_EQ(known.at(1, 0), "kxuser_b");
  EXPECT_EQ(Global::DecryptPassword(known.at(1, 1)), "pw of kxuser_b");
}

}  // namespace
}  // namespace rqtest
