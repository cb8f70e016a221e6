// A request-server database made by the earlier form of its schema (batch users one per client id,
// known systems shared by every login, no registration keys), with a registered task and a known
// logon, brought up to the present form as the README tells an administrator: its rows stay, and the
// scheduler goes on with them. Runs on a cluster of its own.
#include <cstdlib>

#include "RegistrationFixture.h"

namespace rqtest {
namespace {

using namespace taskhost;
using namespace taskhost::engine;

using Upgrade = OwnClusterTest;

TEST_F(Upgrade, AnEarlierSchemaIsUpgradedWithItsRows) {
  UseCentral("MS");
  // The earlier form's KX_BATCH takes fifteen parameters, no registration key: a scheduler of the present
  // form registers there all the same.
  Query("DROP PROCEDURE dbo.kx_batch(varchar, integer, varchar, smallint, integer, smallint, smallint, timestamp,"
        "  smallint, timestamp, varchar, integer, integer, integer, smallint, varchar)");
  auto task = NewServerTask("kept.rpt", "select 1", "kx21", "Kept across the upgrade");
  Weekly(*task);
  ASSERT_TRUE(task->Add()) << RequestErrors();
  const std::string batch = std::to_string(static_cast<long long>(task->RmtSchedule()->BatchId));
  EXPECT_EQ(Query("SELECT count(*) FROM kxcore.batch WHERE batch_id = $1 AND active AND reg_key IS NULL", {batch})
                .at(0, 0),
            "1");
  // The earlier form, with a system that two logins' logons share.
  Query("ALTER TABLE kxcore.batch DROP CONSTRAINT batch_owner_reg_key, DROP COLUMN reg_key;"
        "ALTER TABLE kxcore.batch_user DROP CONSTRAINT batch_user_login_client_key,"
        "  ADD CONSTRAINT batch_user_client_id_key UNIQUE (client_id);"
        "ALTER TABLE kxcore.known_system DROP CONSTRAINT known_system_login_name_key, DROP COLUMN login,"
        "  ADD CONSTRAINT known_system_system_name_key UNIQUE (system_name);"
        "INSERT INTO kxcore.known_system (system_id, system_name) VALUES (900, 'SALES');"
        "INSERT INTO kxcore.known_logon (system_id, user_name, user_pw, login) VALUES "
        "  (900, 'reader', 'pw of kx20', 'kx20'), (900, 'writer', 'pw of kx21', 'kx21');");
  // One batch user per client id served every login: a batch of kx20 made from the same client id
  // is tied to the batch user kx21 wrote first.
  const std::string shared = Query("SELECT user_id FROM kxcore.batch WHERE batch_id = $1", {batch}).at(0, 0);
  const std::string other =
      Query("INSERT INTO kxcore.batch (owner_login, client_id, user_id, batch_name, base_date, batch_type) "
            "SELECT 'kx20', client_id, user_id, 'of kx20', localtimestamp, 'RV' FROM kxcore.batch WHERE batch_id = $1 "
            "RETURNING batch_id",
            {batch})
          .at(0, 0);

  const PgServer& s = cluster_.Server();
  const std::string env = "PG_BIN='" + std::string(std::getenv("SUITE_PG_BIN")) + "' PGHOST='" + s.socketDir +
                          "' PGPORT=" + s.port + " PGUSER=" + s.superuser + " ";
  ASSERT_EQ(std::system((env + "'" + REQUEST_SERVER_SQL_DIR + "/create-kxadmin.sh' --upgrade >'" +
                         (root_ / "upgrade.log").string() + "' 2>&1")
                            .c_str()),
            0)
      << "see " << (root_ / "upgrade.log").string();

  // Each logon now has its login's own system, of the same name.
  EXPECT_EQ(Query("SELECT l.user_name, l.user_pw, l.login, s.login, s.system_name FROM kxcore.known_logon l "
                  "JOIN kxcore.known_system s USING (system_id) ORDER BY 1")
                .cells,
            (std::vector<std::vector<std::string>>{{"reader", "pw of kx20", "kx20", "kx20", "SALES"},
                                                   {"writer", "pw of kx21", "kx21", "kx21", "SALES"}}));
  EXPECT_EQ(Query("SELECT count(*) FROM kxcore.known_system").at(0, 0), "2");
  // Each batch points at a batch user of its own login: kx21's keeps its own, kx20's has one of its
  // own now, of the same client id and details.
  const std::string mismatched =
      "SELECT count(*) FROM kxcore.batch b JOIN kxcore.batch_user u USING (user_id) WHERE u.login <> b.owner_login";
  EXPECT_EQ(Query(mismatched).at(0, 0), "0");
  EXPECT_EQ(Query("SELECT user_id FROM kxcore.batch WHERE batch_id = $1", {batch}).at(0, 0), shared);
  const std::string mended = Query("SELECT user_id FROM kxcore.batch WHERE batch_id = $1", {other}).at(0, 0);
  EXPECT_NE(mended, shared);
  EXPECT_EQ(Query("SELECT n.login = 'kx20' AND n.client_id = o.client_id AND n.details IS NOT DISTINCT FROM o.details "
                  "FROM kxcore.batch_user n, kxcore.batch_user o WHERE n.user_id = $1 AND o.user_id = $2",
                  {mended, shared})
                .at(0, 0),
            "t");
  // A batch tied to another login's batch user all the same is mended by its next registration.
  Query("UPDATE kxcore.batch SET user_id = $2 WHERE batch_id = $1", {batch, mended});
  // The task goes on: a changed timetable is registered, and the batch deleted with the task.
  auto before = TheEngine().Schedules().Create();
  before->Clone(*task);
  task->setEdit(true);
  task->setFreqCyc(2);
  ASSERT_TRUE(task->Revise(1, before.get())) << RequestErrors();
  task->setEdit(false);
  EXPECT_EQ(Query("SELECT increment FROM kxcore.batch WHERE batch_id = $1", {batch}).at(0, 0), "2");
  EXPECT_EQ(Query("SELECT user_id FROM kxcore.batch WHERE batch_id = $1", {batch}).at(0, 0), shared);
  EXPECT_EQ(Query(mismatched).at(0, 0), "0");
  auto another = NewServerTask("new.rpt", "select 2", "kx21", "Registered after the upgrade");
  ASSERT_TRUE(another->Add()) << RequestErrors();
  task->setGUI(false);
  ASSERT_TRUE(task->Delete()) << RequestErrors();
  EXPECT_EQ(Query("SELECT count(*) FROM kxcore.batch WHERE batch_id = $1", {batch}).at(0, 0), "0");
}

}  // namespace
}  // namespace rqtest
