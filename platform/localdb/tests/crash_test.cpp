// A process killed in the middle of a run of row writes loses no committed row, keeps nothing of a
// transaction it had not committed, and leaves a file that passes SQLite's integrity check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "localdb/localdb.h"

using namespace localdb;

class LocalDbDurability : public ::testing::TestWithParam<bool> {};

TEST_P(LocalDbDurability, KilledWriterKeepsEveryCommittedRowAndNothingUncommitted) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("localdb-crash-" + std::to_string(::getpid()) + (GetParam() ? "-t" : ""));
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
      // Rows 1 to 200 commit one by one; from row 201 on they go into one transaction that is
      // never committed, reported as negative numbers.
      for (std::int32_t id = 1;; ++id) {
        if (id == 201) Workspace0().BeginTrans();
        rs->AddNew();
        rs->Set("Id", id);
        rs->Set("Payload", Bytes(3000, static_cast<std::uint8_t>(id)));
        rs->Update();
        std::int32_t report = id > 200 ? -id : id;
        if (::write(fds[1], &report, sizeof report) != sizeof report) ::_exit(3);
      }
    } catch (...) {
      ::_exit(2);
    }
  }
  ::close(fds[1]);
  std::set<std::int32_t> committed;
  std::int32_t id;
  int pending = 0;
  // Killed in the middle of the run of single commits, or later inside the open transaction.
  const bool inTransaction = GetParam();
  while (::read(fds[0], &id, sizeof id) == sizeof id) {
    if (id > 0) committed.insert(id);
    else ++pending;
    if (inTransaction ? pending >= 50 : committed.size() >= 150) break;
  }
  ::kill(child, SIGKILL);
  while (::read(fds[0], &id, sizeof id) == sizeof id)
    if (id > 0) committed.insert(id);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(fds[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: " << status;
  ASSERT_GE(committed.size(), inTransaction ? 200u : 150u);

  auto db = Workspace0().OpenDatabase(path);
  EXPECT_EQ(db->IntegrityCheck(), "ok");
  auto rs = db->OpenRecordset("Rows");
  rs->SetIndex("Id_X");
  for (std::int32_t c : committed) {
    rs->Seek("=", c);
    ASSERT_FALSE(rs->NoMatch()) << "committed row " << c << " is missing";
    EXPECT_EQ(rs->Get("Payload").AsBytes(), Bytes(3000, static_cast<std::uint8_t>(c)));
  }
  // Nothing of the transaction that was never committed. Between commits, the kill may fall after a row's
  // commit and before its report: that one row, the next after the last reported, may be there as well.
  const auto reported = static_cast<std::int64_t>(committed.size());
  const std::int64_t count = rs->RecordCount();
  if (inTransaction || count == reported) {
    EXPECT_EQ(count, reported);
  } else {
    EXPECT_EQ(count, reported + 1);
    rs->Seek("=", *committed.rbegin() + 1);
    EXPECT_FALSE(rs->NoMatch()) << "the extra row is not the one whose report was cut off";
  }
  db->Close();
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Kill, LocalDbDurability, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InsideATransaction" : "BetweenCommits"; });
