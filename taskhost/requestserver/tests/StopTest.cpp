// The request server going away in the middle of a registration, as a crash would take it: after
// the next start neither the server nor the mirror holds anything of the batch, and the task says
// that its registration failed. Runs on a cluster of its own, since it stops the server.
#include <thread>

#include "RegistrationFixture.h"

namespace rqtest {
namespace {

using namespace taskhost;
using namespace taskhost::engine;

class ServerStop : public OwnClusterTest {
 protected:
  // The number of sessions waiting for the test's advisory lock.
  int Waiting() {
    Rows r = Query("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = 4711 AND NOT granted");
    return r.size() ? std::stoi(r.at(0, 0)) : 0;
  }
};

TEST_F(ServerStop, StoppedInTheMiddleOfARegistrationLeavesNothingHalfRegistered) {
  UseCentral("MS");
  // The logon command, the last step before the end of the batch, waits for a lock the test holds,
  // so that the server can be stopped with the header, the properties and the commands sent.
  Query("CREATE OR REPLACE FUNCTION kxcore.log_call(p_schema text, p_proc text, p_args integer, p_batch integer) "
        "RETURNS void LANGUAGE plpgsql AS $$ BEGIN "
        "IF p_proc = 'KX_COMMAND_LOGON' THEN PERFORM pg_advisory_xact_lock(4711); END IF; "
        "INSERT INTO kxcore.call_log (schema_name, procedure, args, batch_id) VALUES (p_schema, p_proc, p_args, p_batch); "
        "END $$");
  Query("SELECT pg_advisory_lock(4711)");
  auto task = NewServerTask("stopped.rpt", "select 1", "kx21", "Stopped");
  Weekly(*task);

  bool added = true;
  std::thread registration([&] { added = task->Add(); });
  for (int i = 0; i < 6000 && Waiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool reached = Waiting() == 1;
  cluster_.Stop("immediate");
  registration.join();
  ASSERT_TRUE(reached) << "the registration never reached the logon command: " << RequestErrors();

  EXPECT_FALSE(added);
  EXPECT_NE(task->Status(), kStatusActive);
  EXPECT_FALSE(task->RmtSchedule() && task->RmtSchedule()->Status);
  EXPECT_NE(RequestErrors().find("lost"), std::string::npos) << RequestErrors();
  EXPECT_FALSE(MirrorOf(task->Id()).found);
  auto rs = modDb::SchedDb->OpenRecordset("Schedules");
  EXPECT_TRUE(rs->EOF_()) << "the task itself is not kept either";

  ASSERT_TRUE(cluster_.Restart());
  UseServer(cluster_.Server());
  for (const char* table : {"batch", "batch_user", "command", "query_property", "call_log"})
    EXPECT_EQ(Query(std::string("SELECT count(*) FROM kxcore.") + table).at(0, 0), "0") << table;
}

}  // namespace
}  // namespace rqtest
