// A process killed in the middle of a run of row writes loses no committed row and leaves a
// file that passes SQLite's integrity check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "localdb/localdb.h"

using namespace localdb;

TEST(LocalDbDurability, KilledWriterKeepsEveryCommittedRow) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("localdb-crash-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string path = (dir / "crash.db").string();
  {
    auto db = Workspace0().CreateDatabase(path, "");
    TableDef t;
    t.name = "Rows";
    t.CreateField("Id", FieldType::Long);
    t.CreateField("Payload", FieldType::LongBinary);
    t.CreateIndex("Id_X", "Id").unique = true;
    db->AppendTableDef(t);
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    try {
      auto db = Workspace0().OpenDatabase(path);
      auto rs = db->OpenRecordset("Rows");
      for (std::int32_t id = 1;; ++id) {
        rs->AddNew();
        rs->Set("Id", id);
        rs->Set("Payload", Bytes(3000, static_cast<std::uint8_t>(id)));
        rs->Update();
        // Reported only once the row is committed.
        if (::write(fds[1], &id, sizeof id) != sizeof id) ::_exit(3);
      }
    } catch (...) {
      ::_exit(2);
    }
  }
  ::close(fds[1]);
  std::set<std::int32_t> committed;
  std::int32_t id;
  while (committed.size() < 150 && ::read(fds[0], &id, sizeof id) == sizeof id) committed.insert(id);
  ::kill(child, SIGKILL);
  while (::read(fds[0], &id, sizeof id) == sizeof id) committed.insert(id);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(fds[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: " << status;
  ASSERT_GE(committed.size(), 150u);

  auto db = Workspace0().OpenDatabase(path);
  EXPECT_EQ(db->IntegrityCheck(), "ok");
  auto rs = db->OpenRecordset("Rows");
  rs->SetIndex("Id_X");
  for (std::int32_t c : committed) {
    rs->Seek("=", c);
    ASSERT_FALSE(rs->NoMatch()) << "committed row " << c << " is missing";
    EXPECT_EQ(rs->Get("Payload").AsBytes(), Bytes(3000, static_cast<std::uint8_t>(c)));
  }
  db->Close();
  fs::remove_all(dir);
}
