// The local database engine: table definitions, cursors, the engine's error numbers,
// transactions, statements and repair of a damaged file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "DamagedFile.h"
#include "../src/schema.h"
#include "files/folder_held.h"
#include "files/other_account.h"
#include "localdb/act_at_open.h"
#include "localdb/localdb.h"

namespace fs = std::filesystem;
using namespace localdb;
using files::FolderHeld;

namespace {

class LocalDb : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("localdb-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "t.db").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A table like the scheduler's: a required unique Long key, texts with and without the
  // zero-length rule, an Integer, a date and a long binary.
  std::unique_ptr<Database> MakeDb() {
    auto db = Workspace0().CreateDatabase(path_, ";LANGID=0x0409;CP=1252;COUNTRY=0");
    TableDef t;
    t.name = "Tasks";
    t.CreateField("Id", FieldType::Long);
    t.CreateField("Name", FieldType::Text, 10);
    t.CreateField("Desc", FieldType::Text, 64).allowZeroLength = true;
    t.CreateField("Kind", FieldType::Integer);
    t.CreateField("When", FieldType::DateTime);
    t.CreateField("Flag", FieldType::YesNo);
    t.CreateField("Blob", FieldType::LongBinary);
    auto& ix = t.CreateIndex("Id_X", "Id");
    ix.required = true;
    ix.unique = true;
    db->AppendTableDef(t);
    return db;
  }

  // A file of one table: a unique Long key "Id", then a second column.
  static std::unique_ptr<Database> MakeKeyedTable(const std::string& path, const std::string& name,
                                                  const std::string& second, FieldType type) {
    auto db = Workspace0().CreateDatabase(path, "");
    TableDef t;
    t.name = name;
    t.CreateField("Id", FieldType::Long);
    t.CreateField(second, type, 20);
    t.CreateIndex("Id_X", "Id").unique = true;
    db->AppendTableDef(t);
    return db;
  }

  // Rows 1 to count of Tasks, with a description long enough to fill many pages.
  static void AddRows(Recordset& rs, int count) {
    for (int i = 1; i <= count; ++i) {
      rs.AddNew();
      rs.Set("Id", i);
      rs.Set("Name", "row");
      rs.Set("Desc", std::string(40, 'd'));
      rs.Update();
    }
  }

  // A file of Tasks rows 1 to count, all in the file itself (none left in its log), closed.
  void MakeFileOfRows(int count) {
    auto db = MakeDb();
    auto rs = db->OpenRecordset("Tasks");
    Workspace0().BeginTrans();
    AddRows(*rs, count);
    Workspace0().CommitTrans();
    rs.reset();
    db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }

  static void AddTask(Recordset& rs, int id, const std::string& name) {
    rs.AddNew();
    rs.Set("Id", id);
    rs.Set("name", name);  // names of columns are compared without regard to case
    rs.Update();
  }

  fs::path dir_;
  std::string path_;
};

// Whether f holds when run by another account (a made-up one: its user and group ids), in a child
// process that takes them.
bool AsAccount(unsigned id, const std::function<bool()>& f) {
  pid_t pid = ::fork();
  if (pid == 0) _exit(::setgid(id) == 0 && ::setuid(id) == 0 && f() ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether another account made a new file at p holding content.
bool PlantAs(unsigned id, const std::string& p, const std::string& content) {
  return AsAccount(id, [&] {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    bool ok = fd >= 0 && ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    if (fd >= 0) ::close(fd);
    return ok;
  });
}

// Runs f in a child process that ends at once (as a kill ends it) when it reaches the file step named
// (see ObserveRepairSteps); whether it did.
bool StoppedAt(const std::string& step, const std::function<void()>& f) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ObserveRepairSteps([&](const std::string& at) {
      if (at == step) ::_exit(0);
    });
    try {
      f();
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

DaoError Catch(const std::function<void()>& f) {
  try {
    f();
  } catch (const DaoError& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return DaoError(0, "");
}

TEST_F(LocalDb, TableDefinitionsSurviveReopening) {
  MakeDb()->Close();
  auto db = Workspace0().OpenDatabase(path_);
  EXPECT_EQ(db->Locale(), ";LANGID=0x0409;CP=1252;COUNTRY=0");
  EXPECT_EQ(db->TableNames(), std::vector<std::string>{"Tasks"});
  TableDef t = db->GetTableDef("TASKS");
  ASSERT_EQ(t.fields.size(), 7u);
  EXPECT_EQ(t.fields[1].name, "Name");
  EXPECT_EQ(t.fields[1].type, FieldType::Text);
  EXPECT_EQ(t.fields[1].size, 10);
  EXPECT_FALSE(t.fields[1].allowZeroLength);
  EXPECT_TRUE(t.fields[2].allowZeroLength);
  EXPECT_EQ(t.fields[3].type, FieldType::Integer);
  EXPECT_EQ(t.fields[4].type, FieldType::DateTime);
  EXPECT_EQ(t.fields[5].type, FieldType::YesNo);
  EXPECT_EQ(t.fields[6].type, FieldType::LongBinary);
  ASSERT_EQ(t.indexes.size(), 1u);
  EXPECT_EQ(t.indexes[0].name, "Id_X");
  EXPECT_TRUE(t.indexes[0].required && t.indexes[0].unique && !t.indexes[0].primary);

  db->AppendField("tasks", FieldDef{"Extra", FieldType::Text, 3, true, false});
  db->DeleteField("Tasks", "Kind");
  t = db->GetTableDef("Tasks");
  EXPECT_EQ(t.fields.back().name, "Extra");
  EXPECT_EQ(t.Field("kind"), nullptr);
  db->DeleteIndex("Tasks", "ID_X");
  EXPECT_TRUE(db->GetTableDef("Tasks").indexes.empty());
  db->DeleteTableDef("Tasks");
  EXPECT_TRUE(db->TableNames().empty());
}

TEST_F(LocalDb, RowsRefusedWithTheEngineNumbers) {
  auto db = MakeDb();
  auto rs = db->OpenRecordset("Tasks");
  AddTask(*rs, 1, "one");
  struct Case {
    const char* what;
    std::int32_t number;
    std::function<void()> act;
  } cases[] = {
      {"duplicate key", kDuplicateKey, [&] { AddTask(*rs, 1, "again"); }},
      {"zero-length text", kZeroLength, [&] { AddTask(*rs, 2, ""); }},
      {"text too long", kFieldTooSmall, [&] { AddTask(*rs, 3, "eleven char"); }},
      {"required index value missing", kIndexNull,
       [&] {
         rs->AddNew();
         rs->Set("Name", "x");
         rs->Update();
       }},
      {"Integer out of range", kNumericOverflow,
       [&] {
         rs->AddNew();
         rs->Set("Kind", 40000);
       }},
      {"update without edit", kUpdateWithoutEdit, [&] { rs->CancelUpdate(), rs->Update(); }},
      {"missing field", kItemNotFound, [&] { (void)rs->Get("nope"); }},
      {"seek without index", kNoCurrentIndex, [&] { rs->Seek("=", 1); }},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Catch(c.act).number(), c.number) << c.what;
    if (rs->Mode() != Recordset::EditMode::None) rs->CancelUpdate();
  }
  // The empty text where the column accepts it, and ten characters (not bytes) of UTF-8.
  rs->AddNew();
  rs->Set("Id", 5);
  rs->Set("Name", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
  rs->Set("Desc", "");
  rs->Update();
  EXPECT_EQ(rs->RecordCount(), 2);

  auto empty = db->OpenRecordset("Tasks");
  db->Execute("DELETE FROM Tasks");
  EXPECT_EQ(Catch([&] { empty->MoveFirst(); }).number(), kNoCurrentRecord);
  EXPECT_TRUE(empty->EOF_());
}

TEST_F(LocalDb, OpenRefusesMissingAndForeignFiles) {
  EXPECT_EQ(Catch([&] { Workspace0().OpenDatabase(path_); }).number(), kFileNotFound);
  std::ofstream(path_) << "this is a text file, not a database";
  EXPECT_EQ(Catch([&] { Workspace0().OpenDatabase(path_); }).number(), kDamagedDatabase);
  EXPECT_EQ(Catch([&] { Workspace0().CreateDatabase(path_, ""); }).number(), kDatabaseExists);
}

TEST_F(LocalDb, CursorMovesSeeksAndBookmarks) {
  auto db = MakeDb();
  auto rs = db->OpenRecordset("Tasks");
  for (int id : {30, 10, 20}) AddTask(*rs, id, "t" + std::to_string(id));

  auto ids = [&](Recordset& r) {
    std::vector<std::int64_t> out;
    for (r.MoveFirst(); !r.EOF_(); r.MoveNext()) out.push_back(r["Id"].AsInteger());
    return out;
  };
  EXPECT_EQ(ids(*rs), (std::vector<std::int64_t>{30, 10, 20}));  // natural order
  rs->SetIndex("id_x");
  EXPECT_EQ(ids(*rs), (std::vector<std::int64_t>{10, 20, 30}));
  rs->MoveLast();
  EXPECT_EQ(rs->Get("Id").AsInteger(), 30);
  rs->MovePrevious();
  EXPECT_EQ(rs->Get("Id").AsInteger(), 20);

  rs->Seek("=", 20);
  ASSERT_FALSE(rs->NoMatch());
  EXPECT_EQ(rs->Get("Name").AsText(), "t20");
  Bytes mark = rs->Bookmark();
  EXPECT_EQ(BookmarkText(mark).size(), mark.size() * 3);
  EXPECT_EQ(BookmarkText(Bytes{0, 7, 42, 255}), "000007042255");
  // A bookmark's text hashes to its row; texts of another form hash as texts.
  EXPECT_EQ(BookmarkTextHash{}("000007042255"), 0xff2a0700u);
  for (std::string_view other : {"000007042256", "00000704225x", "0000070422", ""})
    EXPECT_EQ(BookmarkTextHash{}(other), std::hash<std::string_view>{}(other)) << other;
  rs->Seek("=", 99);
  EXPECT_TRUE(rs->NoMatch());
  EXPECT_EQ(Catch([&] { (void)rs->Get("Id"); }).number(), kNoCurrentRecord);

  rs->SetBookmark(mark);
  rs->Edit();
  rs->Set("Flag", 5);
  rs->Set("When", 45000.5);
  rs->Set("Blob", Bytes{0, 1, 2, 0});
  rs->Update();
  EXPECT_EQ(rs->LastModified(), mark);
  EXPECT_EQ(rs->Get("Flag").AsInteger(), -1);  // a truth value is stored as -1
  EXPECT_EQ(rs->Get("Blob").AsBytes(), (Bytes{0, 1, 2, 0}));
  EXPECT_TRUE(rs->Get("Kind").IsNull());

  // After adding, the cursor stays where it was; LastModified names the new row.
  AddTask(*rs, 15, "t15");
  EXPECT_EQ(rs->Get("Id").AsInteger(), 20);
  rs->SetBookmark(rs->LastModified());
  EXPECT_EQ(rs->Get("Id").AsInteger(), 15);

  // Deleting while walking: the walk goes on behind the deleted row.
  rs->SetIndex("");
  rs->MoveFirst();
  rs->Delete();
  EXPECT_EQ(Catch([&] { (void)rs->Get("Id"); }).number(), kRecordDeleted);
  rs->MoveNext();
  EXPECT_EQ(rs->Get("Id").AsInteger(), 10);
  EXPECT_EQ(Catch([&] { rs->SetBookmark(Bytes{1, 0, 0, 0}); }).number(), kNotValidBookmark);

  // Rows numbered outside what four bytes name, written past the engine: they have no bookmark, which cut to
  // four bytes would name another row (0x100000002 and -1 as 2 and 0xFFFFFFFF), and a buffer given keeps its bytes.
  db->Execute("UPDATE Tasks SET rowid = 4294967298 WHERE Id = 10");
  db->Execute("UPDATE Tasks SET rowid = -1 WHERE Id = 20");
  rs = db->OpenRecordset("Tasks");
  rs->SetIndex("id_x");
  for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) {
    const std::int64_t id = rs->Get("Id").AsInteger();
    Bytes kept{9, 9, 9, 9};
    if (id != 10 && id != 20) {
      EXPECT_NO_THROW(rs->Bookmark(kept));
      continue;
    }
    const DaoError refused = Catch([&] { rs->Bookmark(kept); });
    EXPECT_EQ(refused.number(), kNotValidBookmark) << id;
    EXPECT_NE(std::string(refused.what()).find(id == 10 ? "4294967298" : "-1"), std::string::npos) << refused.what();
    EXPECT_EQ(kept, (Bytes{9, 9, 9, 9}));
    EXPECT_EQ(Catch([&] { (void)rs->Bookmark(); }).number(), kNotValidBookmark);
  }

  // A row added after the highest one (or after rows all numbered below 0) would be numbered where no bookmark
  // names it: the add is refused before the row is written, so that no row stays behind that the next reader
  // of the table cannot name (the completed jobs', the tasks' and their mirrors' loads end at such a row).
  for (const char* numbering : {"UPDATE Tasks SET rowid = 9223372036854775807 WHERE Id = 10",
                                "UPDATE Tasks SET rowid = 4294967295 WHERE Id = 10",
                                "UPDATE Tasks SET rowid = -Id"}) {
    db->Execute(numbering);
    auto t = db->OpenRecordset("Tasks");
    const DaoError refused = Catch([&] { AddTask(*t, 40, "t40"); });
    EXPECT_EQ(refused.number(), kNotValidBookmark) << numbering;
    EXPECT_NE(std::string(refused.what()).find("4294967295"), std::string::npos) << refused.what();
    t->CancelUpdate();
    EXPECT_EQ(db->OpenRecordset("Tasks")->RecordCount(), 3) << numbering;
  }
  // Up to the highest a bookmark names, an add goes on as ever.
  db->Execute("UPDATE Tasks SET rowid = 4294967294 WHERE Id = 10");
  auto t = db->OpenRecordset("Tasks");
  AddTask(*t, 40, "t40");
  EXPECT_EQ(t->LastModified(), (Bytes{255, 255, 255, 255}));
}

TEST_F(LocalDb, ForEachWalksInIndexOrderAndLetsTheCallbackEdit) {
  auto db = MakeDb();
  auto rs = db->OpenRecordset("Tasks");
  for (int id : {3, 1, 2, 5, 4}) AddTask(*rs, id, "t");
  rs->SetIndex("Id_X");
  std::vector<std::int64_t> seen;
  rs->ForEach([&](Recordset& r) {
    seen.push_back(r["Id"].AsInteger());
    r.Edit();
    r.Set("Kind", static_cast<std::int64_t>(seen.size()));
    r.Update();
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(rs->EOF_());
  rs->Seek("=", 4);
  EXPECT_EQ(rs->Get("Kind").AsInteger(), 4);
  int visits = 0;
  rs->ForEach([&](Recordset& r) { return ++visits < 2 && r["Id"].AsInteger() > 0; });
  EXPECT_EQ(visits, 2);
  EXPECT_EQ(rs->Get("Id").AsInteger(), 2);  // stopped on the second row, which stays current
}

// The walk hands each row over as it was when the walk reached it, even when the callback reads a
// column only after the row changed under it, and the row it stops on keeps every column.
TEST_F(LocalDb, ForEachRowStaysAsReachedWhateverChangesItAndTheLastOneStaysWhole) {
  auto db = MakeDb();
  auto rs = db->OpenRecordset("Tasks");
  for (int id : {1, 2, 3, 4}) AddTask(*rs, id, "t" + std::to_string(id));
  db->Execute("UPDATE Tasks SET Desc = 'd' || Id");
  rs->SetIndex("Id_X");
  auto other = db->OpenRecordset("Tasks");
  other->SetIndex("Id_X");
  auto second = Workspace0().OpenDatabase(path_);
  const std::function<void(int)> changes[] = {
      [&](int id) {  // another cursor of the same connection
        other->Seek("=", id);
        other->Edit();
        other->Set("Name", "renamed");
        other->Update();
      },
      [&](int id) { db->Execute("DELETE FROM Tasks WHERE Id = " + std::to_string(id)); },
      [&](int id) { second->Execute("UPDATE Tasks SET Name = 'theirs' WHERE Id = " + std::to_string(id)); },
  };
  std::vector<std::string> names;
  rs->ForEach([&](Recordset& r) {
    const int id = static_cast<int>(r.Get("Id").AsInteger());
    if (id <= 3) changes[id - 1](id);
    names.push_back(r.Get("Name").AsText());
    return id < 4;  // stops on the last row having read only its key and name
  });
  EXPECT_EQ(names, (std::vector<std::string>{"t1", "t2", "t3", "t4"}));
  EXPECT_EQ(rs->Get("Id").AsInteger(), 4);
  EXPECT_EQ(rs->Get("Desc").AsText(), "d4");
  rs->Edit();  // the stopped row is whole: editing one column keeps the others
  rs->Set("Kind", 7);
  rs->Update();
  names.clear();
  rs->ForEach([&](Recordset& r) {
    const Value& kind = r.Get("Kind");
    names.push_back(r.Get("Name").AsText() + "/" + r.Get("Desc").AsText() + "/" + (kind.IsNull() ? "-" : kind.AsText()));
    return true;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"renamed/d1/-", "theirs/d3/-", "t4/d4/7"}));
}

// A process of its own that runs statements on a file through SQLite alone, one at a time when asked.
// It is started before the test opens any file, so it shares no connection state with the test.
class OtherProcess {
 public:
  OtherProcess() {
    int toChild[2], toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(toParent[0]);
      Serve(toChild[0], toParent[1]);
      ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    out_ = toChild[1];
    in_ = toParent[0];
  }
  ~OtherProcess() {
    Send("");
    ::close(out_);
    ::close(in_);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  // Runs the statement on the file in the other process; true when it succeeded.
  bool Run(const std::string& path, const std::string& sql) {
    Send(path + '\n' + sql);
    char ok = 0;
    return ::read(in_, &ok, 1) == 1 && ok == 1;
  }

 private:
  void Send(const std::string& text) {
    std::uint32_t n = static_cast<std::uint32_t>(text.size());
    if (::write(out_, &n, sizeof n) != sizeof n || ::write(out_, text.data(), n) != static_cast<ssize_t>(n)) ADD_FAILURE();
  }
  static void Serve(int in, int out) {
    for (;;) {
      std::uint32_t n = 0;
      if (::read(in, &n, sizeof n) != sizeof n || n == 0) return;
      std::string text(n, '\0');
      for (std::size_t got = 0; got < n;) {
        ssize_t r = ::read(in, text.data() + got, n - got);
        if (r <= 0) return;
        got += static_cast<std::size_t>(r);
      }
      const auto nl = text.find('\n');
      sqlite3* h = nullptr;
      char ok = sqlite3_open(text.substr(0, nl).c_str(), &h) == SQLITE_OK && sqlite3_busy_timeout(h, 5000) == SQLITE_OK &&
                sqlite3_exec(h, text.substr(nl + 1).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
      sqlite3_close(h);
      if (::write(out, &ok, 1) != 1) return;
    }
  }
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
};

// A cursor walking a table in index order must, after every move, stand on the row a fresh look-up
// from its last row would find, with that row's values as they are now, whatever changed the table
// on the way: the cursor itself, another cursor, a statement, a rollback, another connection or
// another process. The walk spans several hundred rows, so the changes fall inside batches read ahead
// (the rows named lie inside a batch in either direction).
TEST_F(LocalDb, WalkingCursorSeesEveryChangeMadeAsItMoves) {
  OtherProcess other;  // before any file is open here
  std::unique_ptr<Database> db;
  std::unique_ptr<Database> second;
  std::unique_ptr<Recordset> walker, cursor;
  auto raw = [&](const std::string& sql, bool emptyTheLog) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    if (emptyTheLog) {
      // No waiting: a read transaction the walking cursor held open would make the checkpoint fail.
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(h, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &st, nullptr), SQLITE_OK);
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      EXPECT_EQ(sqlite3_column_int(st, 0), 0) << "the checkpoint was kept waiting";
      sqlite3_finalize(st);
      EXPECT_EQ(fs::file_size(path_ + "-wal"), 0u);
    }
    sqlite3_close(h);
  };
  auto key = [](int id) { return std::to_string(id); };
  int d = 1;  // the direction of the walk: the next row is d keys on, the one after it 2 * d
  struct Case {
    const char* what;
    int at;  // the row the walk stands on when the table changes
    std::function<void(int id)> change;
    bool again = false;  // called a second time on the row after the next
  } cases[] = {
      {"the walking cursor moves its own row ahead", 101,
       [&](int id) {
         walker->Edit();
         walker->Set("Id", id + 101 * d);
         walker->Update();
       }},
      {"the walking cursor deletes its row", 201, [&](int) { walker->Delete(); }},
      {"another cursor adds the next row", 101, [&](int id) { AddTask(*cursor, id + d, "added"); }},
      {"another cursor deletes the next row", 201,
       [&](int id) {
         cursor->Seek("=", id + 2 * d);
         cursor->Delete();
       }},
      {"another cursor renames the next row", 45,
       [&](int id) {
         cursor->Seek("=", id + 2 * d);
         cursor->Edit();
         cursor->Set("Name", "renamed");
         cursor->Update();
       }},
      {"a statement moves the next row to the far end", 97,
       [&](int id) { db->Execute("UPDATE Tasks SET Id = " + key(1000 * d) + " WHERE Id = " + key(id + 2 * d)); }},
      {"a row renamed in a nested transaction that is rolled back", 101,
       [&](int id) {
         if (id == 101) {
           Workspace0().BeginTrans();  // the outer one is committed after the walk
           Workspace0().BeginTrans();
           cursor->Seek("=", id + 4 * d);
           cursor->Edit();
           cursor->Set("Name", "undone");
           cursor->Update();
         } else {
           Workspace0().Rollback();
         }
       },
       true},
      {"another connection adds the next row", 101,
       [&](int id) { AddTask(*second->OpenRecordset("Tasks"), id + d, "theirs"); }},
      {"another connection deletes the next row", 201,
       [&](int id) { second->Execute("DELETE FROM Tasks WHERE Id = " + key(id + 2 * d)); }},
      {"another connection adds a row and empties the log", 121,
       [&](int id) { raw("INSERT INTO Tasks (Id, Name) VALUES (" + key(id + d) + ", 'raw')", true); }},
      {"another process adds the next row", 101,
       [&](int id) { EXPECT_TRUE(other.Run(path_, "INSERT INTO Tasks (Id, Name) VALUES (" + key(id + d) + ", 'proc')")); }},
      {"another process renames the next row", 203,
       [&](int id) { EXPECT_TRUE(other.Run(path_, "UPDATE Tasks SET Name = 'proc' WHERE Id = " + key(id + 2 * d))); }},
      {"another process renames a row while a transaction reads, and the transaction ends", 101,
       [&](int id) {
         if (id == 101) {
           Workspace0().BeginTrans();
           cursor->Seek("=", id);  // the transaction has read: what it sees stays as it was until it ends
           EXPECT_TRUE(other.Run(path_, "UPDATE Tasks SET Name = 'proc' WHERE Id = " + key(id + 6 * d)));
         } else {
           Workspace0().CommitTrans();
         }
       },
       true},
      {"another process deletes the rest", 151,
       [&](int id) { EXPECT_TRUE(other.Run(path_, "DELETE FROM Tasks WHERE Id " + std::string(d > 0 ? ">" : "<") + key(id))); }},
  };
  for (bool forward : {true, false})
    for (auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (forward ? ", walking forward" : ", walking backward"));
      d = forward ? 1 : -1;
      const int again = c.again ? c.at + 2 * d : 0;
      walker.reset();
      cursor.reset();
      second.reset();
      db.reset();
      for (const char* f : {"", "-wal", "-shm"}) fs::remove(path_ + f);
      db = MakeDb();
      {
        auto rs = db->OpenRecordset("Tasks");
        Workspace0().BeginTrans();
        for (int id = 1; id < 600; id += 2) AddTask(*rs, id, "t" + key(id));
        Workspace0().CommitTrans();
      }
      second = Workspace0().OpenDatabase(path_);
      walker = db->OpenRecordset("Tasks");
      cursor = db->OpenRecordset("Tasks");
      auto oracle = db->OpenRecordset("Tasks");
      for (auto* r : {walker.get(), cursor.get(), oracle.get()}) r->SetIndex("Id_X");
      forward ? walker->MoveFirst() : walker->MoveLast();
      int moves = 0, changes = 0;
      for (;;) {
        int id = static_cast<int>(walker->Get("Id").AsInteger());
        if (id == c.at || id == again) {
          c.change(id);
          ++changes;
          try {
            id = static_cast<int>(walker->Get("Id").AsInteger());  // the cursor's own edit may move it
          } catch (const DaoError& e) {
            ASSERT_EQ(e.number(), kRecordDeleted);  // a deleted row: the walk goes on from its key
          }
        }
        forward ? walker->MoveNext() : walker->MovePrevious();
        oracle->Seek(forward ? ">" : "<", id);
        const bool end = forward ? walker->EOF_() : walker->BOF();
        ASSERT_EQ(end, oracle->NoMatch()) << "after row " << id;
        if (end) break;
        ASSERT_EQ(walker->Get("Id").AsInteger(), oracle->Get("Id").AsInteger()) << "after row " << id;
        ASSERT_EQ(walker->Get("Name").AsText(), oracle->Get("Name").AsText()) << "row " << oracle->Get("Id").AsInteger();
        ++moves;
      }
      if (Workspace0().TransactionDepth() > 0) Workspace0().CommitTrans();
      EXPECT_EQ(changes, c.again ? 2 : 1);
      EXPECT_GT(moves, 20);
    }
}

// The connection leaves the write-ahead log while a cursor walks (the log's shared index goes with it):
// the walk goes on, reading row by row, and still sees a row another connection renames.
TEST_F(LocalDb, WalkingCursorGoesOnWhenTheFileLeavesTheLog) {
  auto db = MakeDb();
  {
    auto rs = db->OpenRecordset("Tasks");
    for (int id = 1; id <= 40; ++id) AddTask(*rs, id, "t" + std::to_string(id));
  }
  auto walker = db->OpenRecordset("Tasks");
  walker->SetIndex("Id_X");
  walker->MoveFirst();
  walker->MoveNext();  // a batch is read ahead
  db->Execute("PRAGMA journal_mode=DELETE");
  ASSERT_FALSE(fs::exists(path_ + "-shm"));
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
  for (int id = 3; id <= 40; ++id) {
    ASSERT_EQ(sqlite3_exec(h, ("UPDATE Tasks SET Name = 'theirs' WHERE Id = " + std::to_string(id)).c_str(), nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    walker->MoveNext();
    ASSERT_FALSE(walker->EOF_());
    EXPECT_EQ(walker->Get("Id").AsInteger(), id);
    EXPECT_EQ(walker->Get("Name").AsText(), "theirs") << id;
  }
  sqlite3_close(h);
  walker->MoveNext();
  EXPECT_TRUE(walker->EOF_());
}

// The cursor keeps what it learnt of its table (column positions, quoted names, indexes): edits
// must still land on the right columns, and an index added while it is open must still be checked.
TEST_F(LocalDb, CursorKeepsItsRowAndItsChecksAcrossEditsAndSchemaChanges) {
  auto db = MakeDb();
  auto rs = db->OpenRecordset("Tasks");
  AddTask(*rs, 1, "first");
  rs->MoveFirst();
  rs->Edit();
  rs->Set("DESC", "changed");
  rs->Update();
  rs->Edit();  // the second edit starts from the row as saved, not from a stale buffer
  rs->Set("kind", 7);
  rs->Update();
  for (const char* name : {"Kind", "Name", "desc", "ID", "name"}) (void)rs->Get(name);  // any order, any case
  EXPECT_EQ(rs->Get("Desc").AsText(), "changed");
  EXPECT_EQ(rs->Get("Kind").AsInteger(), 7);
  EXPECT_EQ(rs->Get("NAME").AsText(), "first");
  EXPECT_EQ(Catch([&] { (void)rs->Get("Nam"); }).number(), kItemNotFound);
  EXPECT_EQ(Catch([&] { (void)rs->Get("Names"); }).number(), kItemNotFound);
  auto again = db->OpenRecordset("Tasks");
  EXPECT_EQ(again->Get("Desc").AsText(), "changed");
  EXPECT_EQ(again->Get("Kind").AsInteger(), 7);

  IndexDef kind;
  kind.name = "Kind_X";
  kind.field = "Kind";
  kind.required = true;
  db->AppendIndex("Tasks", kind);
  rs->AddNew();
  rs->Set("Id", 2);
  rs->Set("Name", "second");
  EXPECT_EQ(Catch([&] { rs->Update(); }).number(), kIndexNull);
}

TEST_F(LocalDb, TransactionsSpanRowsAndDefinitions) {
  auto db = MakeDb();
  auto& ws = Workspace0();
  auto rs = db->OpenRecordset("Tasks");
  ws.BeginTrans();
  AddTask(*rs, 1, "kept");
  ws.CommitTrans();
  ws.BeginTrans();
  AddTask(*rs, 2, "dropped");
  db->AppendField("Tasks", FieldDef{"Later", FieldType::Integer, 0, false, false});
  db->Execute("Update Tasks set [Desc]='x', [Flag]= False ;");
  EXPECT_EQ(db->RecordsAffected(), 2);
  ws.Rollback();
  EXPECT_EQ(ws.TransactionDepth(), 0);
  EXPECT_EQ(Catch([&] { ws.CommitTrans(); }).number(), kNotInTransaction);
  db->Close();

  auto again = ws.OpenDatabase(path_);
  auto r2 = again->OpenRecordset("Tasks");
  EXPECT_EQ(r2->RecordCount(), 1);
  EXPECT_TRUE(r2->Get("Desc").IsNull());
  EXPECT_EQ(again->GetTableDef("Tasks").Field("Later"), nullptr);
  EXPECT_EQ(Catch([&] { again->Execute("Update Tasks set [Nope]=1"); }).number(), kReservedError);
}

// Overwrites one page in the middle of the file with garbage.
void DamagePage(const std::string& path, long page, long pageSize = 4096) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(page * pageSize + 200);
  std::string junk(pageSize - 400, '\x5a');
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

std::string ReadAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(LocalDb, RepairSalvagesRowsAroundADamagedPageAndKeepsTheOriginal) {
  MakeFileOfRows(2000);
  auto size = static_cast<long>(fs::file_size(path_));
  ASSERT_GT(size / 4096, 10);
  DamagePage(path_, size / 4096 / 2);
  std::string damaged = ReadAll(path_);
  EXPECT_EQ(Catch([&] { Workspace0().OpenDatabase(path_); }).number(), kDamagedDatabase);

  std::string backup = Workspace0().RepairDatabase(path_);
  EXPECT_EQ(ReadAll(backup), damaged);
  EXPECT_FALSE(fs::exists(path_ + ".repair-new"));
  auto db = Workspace0().OpenDatabase(path_);
  EXPECT_EQ(db->IntegrityCheck(), "ok");
  auto rs = db->OpenRecordset("Tasks");
  std::int64_t n = rs->RecordCount();
  // At most the rows of the one damaged page are lost (none when it was an index page).
  EXPECT_GT(n, 1900);
  EXPECT_LE(n, 2000);
  rs->SetIndex("Id_X");
  rs->Seek("=", 2000);
  EXPECT_FALSE(rs->NoMatch());
  EXPECT_EQ(Catch([&] { AddTask(*rs, 2000, "dup"); }).number(), kDuplicateKey);  // the index was rebuilt
}

TEST_F(LocalDb, RepairThatCannotSucceedLeavesTheFileAlone) {
  std::string junk(64 * 1024, '\x11');
  std::memcpy(junk.data(), "SQLite format 3", 16);
  std::ofstream(path_, std::ios::binary) << junk;
  DaoError e = Catch([&] { Workspace0().RepairDatabase(path_); });
  EXPECT_EQ(e.number(), kDamagedDatabase);
  EXPECT_NE(std::string(e.what()).find("cannot be repaired"), std::string::npos) << e.what();
  EXPECT_EQ(ReadAll(path_), junk);
  EXPECT_EQ(ReadAll(path_ + ".bak"), junk);
  EXPECT_FALSE(fs::exists(path_ + ".repair-new"));
  EXPECT_FALSE(fs::exists(path_ + ".repair-source"));
}

// A file kept with a rollback journal (as another program may leave it) and damaged in the middle:
// the open that refuses it must not write to it, so the repair's copy is the file as it was found.
TEST_F(LocalDb, OpenThatRefusesADamagedFileLeavesItAlone) {
  {
    auto db = MakeDb();
    auto rs = db->OpenRecordset("Tasks");
    Workspace0().BeginTrans();
    for (int i = 1; i <= 400; ++i) AddTask(*rs, i, "row");
    Workspace0().CommitTrans();
  }
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(h, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(h);
  auto pages = static_cast<long>(fs::file_size(path_)) / 4096;
  ASSERT_GT(pages, 3);
  DamagePage(path_, pages - 2);
  const std::string damaged = ReadAll(path_);
  ASSERT_EQ(damaged[18], 1) << "the file should be kept with a rollback journal";

  // Whole files compared as one truth value: a failure names the file, not four kilobytes of it.
  EXPECT_EQ(Catch([&] { Workspace0().OpenDatabase(path_); }).number(), kDamagedDatabase);
  EXPECT_TRUE(ReadAll(path_) == damaged) << "the refused file was written to";
  EXPECT_FALSE(fs::exists(path_ + "-wal"));
  std::string backup = Workspace0().RepairDatabase(path_);
  EXPECT_TRUE(ReadAll(backup) == damaged) << "the repair's copy is not the file as found";
}

// ---- damaged files: found before the first write, repaired keeping every row that can be read ----

// The Ids a file's Tasks hold, in their order.
std::vector<std::int64_t> TaskIds(Database& db) {
  std::vector<std::int64_t> ids;
  auto rs = db.OpenRecordset("Tasks");
  rs->ForEach([&](Recordset& r) {
    ids.push_back(r.Get("Id").AsInteger());
    return true;
  });
  return ids;
}

// The row number of the task with the Id (0 for none), as SQLite reads the file.
std::int64_t RowOf(const std::string& path, std::int64_t id) {
  sqlite3* h = nullptr;
  std::int64_t row = 0;
  if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "SELECT rowid FROM Tasks WHERE Id = ?1", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, id);
    if (sqlite3_step(st) == SQLITE_ROW) row = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return row;
}

// Whether the file holds its log's frames beside it, unwritten (a log of none is as good as no log).
bool LogHolds(const std::string& path) { return fs::exists(path + "-wal") && fs::file_size(path + "-wal") > 0; }

class DamagedFiles : public LocalDb {
 protected:
  static constexpr int kTasks = 600;
  void SetUp() override {
    LocalDb::SetUp();
    auto db = MakeDb();
    TableDef other;
    other.name = "Other";
    other.CreateField("Note", FieldType::Text, 40);
    db->AppendTableDef(other);
    TableDef spare;
    spare.name = "Spare";
    spare.CreateField("Note", FieldType::Text, 40);
    db->AppendTableDef(spare);
    auto rs = db->OpenRecordset("Tasks");
    Workspace0().BeginTrans();
    AddRows(*rs, kTasks);
    for (const char* table : {"Other", "Spare"}) {
      auto notes = db->OpenRecordset(table);
      for (int i = 1; i <= 300; ++i) {
        notes->AddNew();
        notes->Set("Note", std::string(30, 'n'));
        notes->Update();
      }
    }
    Workspace0().CommitTrans();
    db->Execute("DELETE FROM Spare");  // its pages go to the free-page list
    db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // Changes committed to the log but not yet copied into the file, its writer gone before it could: 500
  // tasks added, 50 deleted (101-150), 21 changed (201-221).
  void LogChanges() {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
    sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    std::string sql = "PRAGMA wal_autocheckpoint=0; PRAGMA synchronous=OFF;";
    for (int id = kTasks + 1; id <= kTasks + 500; ++id)
      sql += "INSERT INTO Tasks (Id, Name, Desc) VALUES (" + std::to_string(id) + ", 'logged', 'in the log');";
    for (int id = 101; id <= 150; ++id) sql += "DELETE FROM Tasks WHERE Id = " + std::to_string(id) + ";";
    for (int id = 201; id <= 221; ++id) sql += "UPDATE Tasks SET Desc = 'edited' WHERE Id = " + std::to_string(id) + ";";
    ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
    sqlite3_close(h);
  }
  // Zeroes the interior page of Other, which no logged change touches: its rows lie intact on their leaves.
  void ZeroOthersInteriorPage() {
    const auto pages = damage::DamagedFile::PagesOf(path_, "Other", "internal");
    ASSERT_EQ(pages.size(), 1u);
    damage::DamagedFile file(path_);
    file.Zero(pages[0].number);
    file.Save();
  }
  // A start after a stopped repair: the open completes or undoes the swap, and a file still damaged is
  // repaired; every row the log committed is there, no deleted one is back, and the highest Id the file
  // ever gave is remembered.
  void StartKeepsEveryCommittedRow() {
    try {
      Workspace0().OpenDatabase(path_)->Close();
    } catch (const DaoError& e) {
      ASSERT_EQ(e.number(), kDamagedDatabase) << e.what();
      Workspace0().RepairDatabase(path_);
    }
    auto db = Workspace0().OpenDatabase(path_);
    EXPECT_EQ(TaskIds(*db), LoggedIds());
    EXPECT_EQ(db->OpenRecordset("Other")->RecordCount(), 300);
    EXPECT_EQ(db->KeyMark("Tasks", "Id"), kTasks + 500);
  }
  // The Ids the file holds once the logged changes are read.
  static std::vector<std::int64_t> LoggedIds() {
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 1; id <= kTasks + 500; ++id)
      if (id < 101 || id > 150) ids.push_back(id);
    return ids;
  }
  // Ids 1 to kTasks without those of the rows given up as unreadable (Ids are the row numbers here).
  static std::vector<std::int64_t> IdsWithout(std::int64_t first, std::int64_t count) {
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 1; id <= kTasks; ++id)
      if (id < first || id >= first + count) ids.push_back(id);
    return ids;
  }
};

TEST_F(DamagedFiles, FoundBeforeTheFirstWriteAndRepairedKeepingEveryReadableRow) {
  using damage::DamagedFile;
  const std::string sound = ReadAll(path_);
  const auto leaves = DamagedFile::PagesOf(path_, "Tasks", "leaf");
  const auto interior = DamagedFile::PagesOf(path_, "Tasks", "internal");
  const auto otherLeaves = DamagedFile::PagesOf(path_, "Other", "leaf");
  const auto indexLeaves = DamagedFile::PagesOf(path_, "ix_Tasks_Id_X", "leaf");
  const auto ownIndexTable = DamagedFile::PagesOf(path_, "localdb_index", "leaf");
  ASSERT_GE(leaves.size(), 9u);
  ASSERT_EQ(interior.size(), 1u);
  ASSERT_GT(otherLeaves.size(), 2u);
  ASSERT_FALSE(indexLeaves.empty());
  ASSERT_EQ(ownIndexTable.size(), 1u);
  // The Ids of the rows of Tasks but those of the given leaves: the rows are stored in Id order, one row
  // number each.
  auto idsWithout = [&](std::vector<std::size_t> lost) {
    std::vector<std::int64_t> ids;
    std::int64_t id = 1;
    for (std::size_t leaf = 0; leaf < leaves.size(); ++leaf)
      for (int cell = 0; cell < leaves[leaf].cells; ++cell, ++id)
        if (std::find(lost.begin(), lost.end(), leaf) == lost.end()) ids.push_back(id);
    return ids;
  };
  auto zero = [&](std::vector<std::size_t> which) {
    return [&leaves, which](DamagedFile& f) {
      for (std::size_t leaf : which) f.Zero(leaves[leaf].number);
    };
  };
  const std::size_t middle = leaves.size() / 2, last = leaves.size() - 1;
  std::vector<std::size_t> everyOther;
  for (std::size_t leaf = 0; leaf < leaves.size(); leaf += 2) everyOther.push_back(leaf);
  // Two damaged stretches with one readable leaf between them, the first longer than that leaf.
  const std::vector<std::size_t> twoStretches{1, 2, 4, 5, 6, 7};
  struct Case {
    const char* damage;
    std::function<void(DamagedFile&)> apply;
    std::vector<std::int64_t> kept;  // the Tasks the repaired file holds
    std::int64_t refused = 0;        // records of Tasks' pages not kept as its rows
    std::map<std::int64_t, std::int64_t> rowOf = {};  // Id -> the row number whose values it keeps
  };
  auto without = [&](std::int64_t id) {
    auto ids = idsWithout({});
    ids.erase(std::find(ids.begin(), ids.end(), id));
    return ids;
  };
  const Case cases[] = {
      {"the free-page list names a live page of Tasks", [&](DamagedFile& f) { f.FreeListNames(leaves[3].number); },
       idsWithout({})},
      {"the free-page list names a live page of another table",
       [&](DamagedFile& f) { f.FreeListNames(otherLeaves[1].number); }, idsWithout({})},
      {"an entry of Tasks' index is missing", [&](DamagedFile& f) { f.DropLastEntry(indexLeaves.back().number); },
       idsWithout({})},
      {"a leaf page of Tasks is zeroed", zero({middle}), idsWithout({middle})},
      {"two stretches of Tasks zeroed with a readable leaf between them", zero(twoStretches), idsWithout(twoStretches)},
      {"the first and the last leaf of Tasks zeroed", zero({0, last}), idsWithout({0, last})},
      {"the first and the third leaf of Tasks zeroed", zero({0, 2}), idsWithout({0, 2})},
      {"every other leaf of Tasks zeroed, the first among them", zero(everyOther), idsWithout(everyOther)},
      // The tree no longer reaches any leaf, but each lies intact.
      {"the interior page of Tasks zeroed", [&](DamagedFile& f) { f.Zero(interior[0].number); }, idsWithout({})},
      // The first leaf is no longer reached, the second is reached twice.
      {"a page of Tasks is counted twice", [&](DamagedFile& f) { f.ShareChild(interior[0].number); }, idsWithout({})},
      // The rows of the engine's index records would be taken for tasks.
      {"a page of another table inside the tree of Tasks",
       [&](DamagedFile& f) { f.PointChildAt(interior[0].number, 1, ownIndexTable[0].number); }, idsWithout({})},
      // The rows of a table read after Tasks: they do not fit Tasks, and go back to their own table.
      {"a page of a later table inside the tree of Tasks",
       [&](DamagedFile& f) { f.PointChildAt(interior[0].number, 1, otherLeaves[0].number); }, idsWithout({})},
      // The second row says Id 1, as the first does: the first keeps it, the second is not kept.
      {"two rows of Tasks share an Id", [&](DamagedFile& f) { f.SetByteValue(leaves[0].number, 1, 0, 1); },
       [&] {
         auto ids = idsWithout({});
         ids.erase(ids.begin() + 1);
         return ids;
       }(),
       1},
      // Row 10's record says Id 11, row 11's too: the index names row 11 for Id 11, which keeps it.
      {"a row takes the next row's Id, the index naming the row that has it",
       [&](DamagedFile& f) { f.SetByteValue(leaves[0].number, 9, 0, 11); }, without(10), 1, {{11, 11}, {9, 9}}},
      // The first leaf's fifth row claims the number of a row on the second leaf, met before it.
      {"a damaged cell claims the number of an intact row read after it",
       [&](DamagedFile& f) { f.SetRowid(leaves[0].number, 4, static_cast<std::uint8_t>(leaves[0].cells + 3)); },
       without(5), 1, {{leaves[0].cells + 3, leaves[0].cells + 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << sound;
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(path_ + suffix);
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("t.db.bak", 0) == 0) fs::remove(e.path());
    DamagedFile file(path_);
    c.apply(file);
    file.Save();
    const std::string damaged = ReadAll(path_);

    // Checked whole at the open: refused, nothing written.
    EXPECT_EQ(Catch([&] { Workspace0().OpenDatabase(path_); }).number(), kDamagedDatabase);
    // Checked beside the reads: the rows may be read meanwhile, but the first write waits for the
    // verdict and is refused, whichever way it comes.
    {
      auto db = Workspace0().OpenDatabase(path_, OpenCheck::BeforeFirstWrite);
      try {
        (void)TaskIds(*db);
      } catch (const DaoError& e) {
        // Damage met, or a row of another table's page read as a task (its text where the Id should be).
        EXPECT_TRUE(e.number() == kDamagedDatabase || e.number() == kTypeMismatch) << e.what();
      }
      // (A cursor placed on a damaged first page fails there already, with the same error.)
      EXPECT_EQ(Catch([&] { AddTask(*db->OpenRecordset("Tasks"), kTasks + 1, "new"); }).number(), kDamagedDatabase);
      EXPECT_EQ(Catch([&] { db->Execute("UPDATE Other SET Note = 'x'"); }).number(), kDamagedDatabase);
      EXPECT_EQ(Catch([&] { db->AwaitCheck(); }).number(), kDamagedDatabase);
    }
    EXPECT_TRUE(ReadAll(path_) == damaged) << "a write reached the damaged file";
    EXPECT_FALSE(LogHolds(path_));

    RepairCounts counts;
    const std::string backup = Workspace0().RepairDatabase(path_, {}, &counts);
    EXPECT_TRUE(ReadAll(backup) == damaged);
    auto db = Workspace0().OpenDatabase(path_);
    EXPECT_EQ(TaskIds(*db), c.kept);
    for (auto [id, row] : c.rowOf) EXPECT_EQ(RowOf(path_, id), row) << "Id " << id;
    EXPECT_EQ(db->OpenRecordset("Other")->RecordCount(), 300);
    ASSERT_EQ(counts.tables.size(), 3u);
    EXPECT_EQ(counts.tables[0].name, "Tasks");
    EXPECT_EQ(counts.tables[0].kept, static_cast<std::int64_t>(c.kept.size()));
    EXPECT_EQ(counts.tables[0].unread, kTasks - static_cast<std::int64_t>(c.kept.size()));
    EXPECT_EQ(counts.tables[0].refused, c.refused);
    EXPECT_EQ(counts.Unread(), kTasks - static_cast<std::int64_t>(c.kept.size()));
    EXPECT_TRUE(counts.UnreadExact());
    // However many rows were lost, the file remembers the highest Id it held.
    EXPECT_EQ(db->KeyMark("tasks", "ID"), kTasks);
    // The rebuilt index knows every row again, and refuses an Id given twice; the next saves go through.
    auto rs = db->OpenRecordset("Tasks");
    rs->SetIndex("Id_X");
    rs->MoveLast();
    EXPECT_EQ(rs->Get("Id").AsInteger(), c.kept.back());
    EXPECT_EQ(Catch([&] { AddTask(*rs, static_cast<int>(c.kept.back()), "again"); }).number(), kDuplicateKey);
    AddTask(*rs, kTasks + 1, "next");
    AddTask(*rs, kTasks + 2, "after");
    EXPECT_EQ(db->IntegrityCheck(), "ok");
    db->Close();
  }
}

// Rows committed to the log but not yet copied into the file (its writer gone before it could: 500
// added, 50 deleted, 21 changed) are read as the file's newest, whether the file is sound or one of its
// leaves is damaged. The whole-file check that refuses the damaged file leaves the file and its log byte
// for byte, and the repair's copy is both as found.
TEST_F(DamagedFiles, RowsOnlyTheLogCommitsAreKept) {
  using damage::DamagedFile;
  const auto leaves = DamagedFile::PagesOf(path_, "Tasks", "leaf");
  // The leaf holding Id 400, which no change below touches.
  std::size_t hit = 0;
  std::int64_t first = 1;
  for (; hit < leaves.size() && first + leaves[hit].cells <= 400; ++hit) first += leaves[hit].cells;
  ASSERT_LT(hit, leaves.size());
  const std::string sound = ReadAll(path_);
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "a leaf of the file zeroed" : "the file sound");
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << sound;
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "t.db") fs::remove(e.path());
    LogChanges();
    ASSERT_TRUE(LogHolds(path_));
    EXPECT_TRUE(ReadAll(path_) == sound);  // every change is in the log only
    if (damaged) {
      DamagedFile file(path_);
      file.Zero(leaves[hit].number);
      file.Save();
    }
    const std::string main = ReadAll(path_), log = ReadAll(path_ + "-wal");
    if (damaged) {
      EXPECT_EQ(Catch([&] { Workspace0().OpenDatabase(path_); }).number(), kDamagedDatabase);
      EXPECT_TRUE(ReadAll(path_) == main) << "the refused open wrote the file";
      EXPECT_TRUE(ReadAll(path_ + "-wal") == log) << "the refused open changed the log";
    }
    RepairCounts counts;
    const std::string backup = Workspace0().RepairDatabase(path_, {}, &counts);
    EXPECT_TRUE(ReadAll(backup) == main);
    EXPECT_TRUE(ReadAll(backup + "-wal") == log);
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 1; id <= kTasks + 500; ++id)
      if ((id < 101 || id > 150) && (!damaged || id < first || id >= first + leaves[hit].cells)) ids.push_back(id);
    auto db = Workspace0().OpenDatabase(path_);
    EXPECT_EQ(TaskIds(*db), ids);
    auto rs = db->OpenRecordset("Tasks");
    rs->SetIndex("Id_X");
    for (int id : {201, 221, 222}) {
      rs->Seek("=", id);
      ASSERT_FALSE(rs->NoMatch());
      EXPECT_EQ(rs->Get("Desc").AsText(), id <= 221 ? "edited" : std::string(40, 'd')) << id;
    }
    ASSERT_EQ(counts.tables.size(), 3u);
    EXPECT_EQ(counts.tables[0].kept, static_cast<std::int64_t>(ids.size()));
    EXPECT_EQ(counts.tables[0].unread, damaged ? leaves[hit].cells : 0);
    EXPECT_EQ(db->KeyMark("Tasks", "Id"), kTasks + 500);
  }
}

std::string Files(const fs::path& dir);  // the names in the folder, sorted

// The names in a folder with their modes, those of the repair's work and copies only ("t.db" itself
// aside).
std::map<std::string, unsigned> ModesBeside(const fs::path& dir) {
  std::map<std::string, unsigned> out;
  for (auto& e : fs::directory_iterator(dir)) {
    struct stat st;
    if (e.path().filename() == "t.db" || ::lstat(e.path().c_str(), &st) != 0) continue;
    out[e.path().filename().string()] = st.st_mode & 07777;
  }
  return out;
}

// A repair stopped at each of its file steps (the process killed there, as a crash or a power loss stops
// it), then the file opened again and repaired as a start does: every row the log committed is there, no
// deleted row is back, and the highest Id the file ever gave is remembered. The copy kept of the damaged
// file is whole (its file and its log as found) or absent, and nothing of a stopped copy stays.
TEST_F(DamagedFiles, ARepairStoppedAtEachFileStepLosesNothingCommitted) {
  LogChanges();
  ZeroOthersInteriorPage();
  const std::string main = ReadAll(path_), log = ReadAll(path_ + "-wal");
  ASSERT_FALSE(log.empty());
  const char* steps[] = {"keep log", "keep log: in place", "keep file", "keep file: in place", "scratch",
                         "rebuild", "rows written", "rebuilt", "log aside", "replace", "old log gone", "done"};
  for (const char* step : steps)
  for (bool earlier : {false, true}) {
    SCOPED_TRACE(std::string("stopped at ") + step + (earlier ? ", every place of a copy taken" : ""));
    for (auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    std::ofstream(path_, std::ios::binary) << main;
    std::ofstream(path_ + "-wal", std::ios::binary) << log;
    // Copies of earlier repairs in every place: a stopped replacement of the last is whole or absent.
    for (int n = 0; earlier && n < Workspace::kRepairCopies; ++n) {
      const std::string name = path_ + ".bak" + (n ? std::to_string(n) : "");
      std::ofstream(name, std::ios::binary) << "an earlier copy " << n;
      std::ofstream(name + "-wal", std::ios::binary) << "its log " << n;
    }
    bool seen = false;
    pid_t pid = ::fork();
    if (pid == 0) {
      ObserveRepairSteps([&](const std::string& at) {
        if (at == step) ::_exit(0);
      });
      try {
        Workspace0().RepairDatabase(path_);
      } catch (...) {
      }
      ::_exit(1);  // the step was never reached
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    seen = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(seen) << "the repair never took this step";
    // Stopped between its two renames, then opened by a program that does not settle a swap: its empty log
    // holds nothing, and the old log still goes back beside the old file.
    if (!earlier && std::string(step) == "replace") std::ofstream(path_ + "-wal", std::ios::binary);

    // The next start: the open completes or undoes the swap, and a file still damaged is repaired.
    StartKeepsEveryCommittedRow();
    // Each copy is the damaged file with its log, or an earlier copy as it was; no part of one stays.
    int damagedCopies = 0;
    for (auto& [name, mode] : ModesBeside(dir_)) {
      if (name.find(".bak") == std::string::npos || name.ends_with("-wal")) continue;
      EXPECT_EQ(name.find("copying"), std::string::npos) << name;
      const std::string copy = (dir_ / name).string();
      if (ReadAll(copy) == main) {
        ++damagedCopies;
        EXPECT_TRUE(ReadAll(copy + "-wal") == log) << name << " lacks its log";
      } else {
        EXPECT_EQ(ReadAll(copy).rfind("an earlier copy", 0), 0u) << name;
        EXPECT_EQ(ReadAll(copy + "-wal").rfind("its log", 0), 0u) << name;
      }
    }
    EXPECT_EQ(damagedCopies, 1);
    for (auto& [name, mode] : ModesBeside(dir_)) {
      EXPECT_EQ(name.find("repair"), std::string::npos) << name << " stayed";
      if (name.ends_with("-wal") && name.find(".bak") != std::string::npos) {
        EXPECT_TRUE(fs::exists(dir_ / name.substr(0, name.size() - 4))) << name << " stayed without its file";
      }
    }
  }
}

// A swap stopped at each of its steps, then the open that settles it stopped at each of its own, then a
// start (an open, and a repair when the file is still damaged): every committed row, no deleted one back.
TEST_F(DamagedFiles, ASettleStoppedInItsTurnLosesNothingCommitted) {
  LogChanges();
  ZeroOthersInteriorPage();
  const std::string main = ReadAll(path_), log = ReadAll(path_ + "-wal");
  const std::pair<const char*, const char*> cases[] = {{"replace", "settle: log back"},
                                                       {"replace", "settle: rebuilt gone"},
                                                       {"old log gone", "settle: old log gone"}};
  for (auto [swap, settle] : cases) {
    SCOPED_TRACE(std::string(swap) + ", then " + settle);
    for (auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    std::ofstream(path_, std::ios::binary) << main;
    std::ofstream(path_ + "-wal", std::ios::binary) << log;
    ASSERT_TRUE(StoppedAt(swap, [&] { Workspace0().RepairDatabase(path_); }));
    EXPECT_TRUE(StoppedAt(settle, [&] { Workspace0().OpenDatabase(path_); }));
    StartKeepsEveryCommittedRow();
  }
}

// A swap stopped before the rebuilt file took the name, then the old file written by a program that does
// not settle a swap (its own log now beside it): the old log can no longer go back. Neither an open nor a
// repair reads the file without it (the rows only it holds would be gone for good once a repair's swap
// removed it): both are refused, naming the old log, and every file stays byte for byte.
TEST_F(DamagedFiles, AStoppedSwapWhoseFileWasWrittenSinceIsRefusedNotReadWithoutItsLog) {
  LogChanges();
  ZeroOthersInteriorPage();
  ASSERT_TRUE(StoppedAt("replace", [&] { Workspace0().RepairDatabase(path_); }));
  std::ofstream(path_ + "-wal", std::ios::binary) << "another program's log";
  std::map<std::string, std::string> before;
  for (const char* name : {"t.db", "t.db-wal", "t.db.repair-oldlog", "t.db.repair-new"})
    before[name] = ReadAll((dir_ / name).string());
  for (bool repair : {false, true}) {
    DaoError e = Catch([&] {
      if (repair) Workspace0().RepairDatabase(path_);
      else Workspace0().OpenDatabase(path_);
    });
    EXPECT_EQ(e.number(), kCannotOpenFile) << e.what();
    EXPECT_NE(std::string(e.what()).find("t.db.repair-oldlog', cannot be put back"), std::string::npos) << e.what();
    // It says which file to move, and which to keep.
    EXPECT_NE(std::string(e.what()).find("Move '" + path_ + "-wal' to a name of its own"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("keep it"), std::string::npos) << e.what();
    for (auto& [name, content] : before) EXPECT_TRUE(ReadAll((dir_ / name).string()) == content) << name;
  }
  // Done as it says: the next start keeps every row saved before the repair, and brings no deleted one back.
  fs::rename(path_ + "-wal", path_ + "-wal.other");
  StartKeepsEveryCommittedRow();
}

// Any program that can read the folder can lock it, as the swap and the settle do. One that keeps it
// locked makes an open that must settle a stopped swap refuse, saying so, rather than wait for good; once
// it lets go, the open settles the swap and every committed row is there.
TEST_F(DamagedFiles, AFolderHeldLockedIsNotWaitedOnForGood) {
  LogChanges();
  ZeroOthersInteriorPage();
  ASSERT_TRUE(StoppedAt("replace", [&] { Workspace0().RepairDatabase(path_); }));
  std::map<std::string, std::string> before;
  for (const char* name : {"t.db", "t.db.repair-oldlog", "t.db.repair-new"})
    before[name] = ReadAll((dir_ / name).string());
  FolderHeld held(dir_, ::geteuid());
  ASSERT_TRUE(held.Holds());
  const pid_t holder = held.Holder();
  DaoError e = Catch([&] { Workspace0().OpenDatabase(path_); });
  EXPECT_EQ(e.number(), kCannotOpenFile) << e.what();
  EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
  // The program that holds it is named, with what to do.
  EXPECT_NE(std::string(e.what()).find("process " + std::to_string(holder)), std::string::npos) << e.what();
  EXPECT_NE(std::string(e.what()).find("end that program"), std::string::npos) << e.what();
  for (auto& [name, content] : before) EXPECT_TRUE(ReadAll((dir_ / name).string()) == content) << name;
  held.Release();
  StartKeepsEveryCommittedRow();
}

// Another account that may make files in the folder (a sticky one others may write, as /tmp) plants
// entries at the repair's own names: beside a swap a kill stopped after the rebuilt file took the name,
// as a stopped swap's two work files beside a file no repair touched, and as a copy's log and parts. None
// of them is taken as the repair's, moved or removed: the rebuilt file keeps every row without the old
// log laid over it, the closed file gains no log of theirs, and the copy kept has no log of theirs beside
// it.
TEST_F(DamagedFiles, AnotherAccountsFilesAtTheRepairsNamesAreNeitherTakenNorRemoved) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs another account";
  LogChanges();
  ZeroOthersInteriorPage();
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  const unsigned other = 4321;
  auto plant = [&](const std::string& name, const std::string& content) {
    EXPECT_TRUE(PlantAs(other, (dir_ / name).string(), content)) << name;
  };
  auto theirs = [&](const std::string& name, const std::string& content) {
    struct stat st;
    const std::string p = (dir_ / name).string();
    return ::lstat(p.c_str(), &st) == 0 && st.st_uid == other && ReadAll(p) == content;
  };
  const std::string log = ReadAll(path_ + "-wal");

  // A swap killed after the rebuilt file took the name, before the old log went; then a work file of theirs.
  ASSERT_TRUE(StoppedAt("old log gone", [&] { Workspace0().RepairDatabase(path_); }));
  ASSERT_TRUE(fs::exists(path_ + ".repair-oldlog"));
  plant("t.db.repair-new", "theirs");
  {
    auto db = Workspace0().OpenDatabase(path_);
    EXPECT_EQ(TaskIds(*db), LoggedIds());
    EXPECT_EQ(db->OpenRecordset("Other")->RecordCount(), 300);
  }
  EXPECT_TRUE(theirs("t.db.repair-new", "theirs"));
  EXPECT_FALSE(fs::exists(path_ + ".repair-oldlog"));
  fs::remove(path_ + ".repair-new");

  // Both work files of a swap, theirs, beside the closed file: no log of theirs becomes the file's.
  ASSERT_FALSE(fs::exists(path_ + "-wal"));
  const std::string rebuilt = ReadAll(path_);
  plant("t.db.repair-oldlog", log);
  plant("t.db.repair-new", "theirs");
  {
    auto db = Workspace0().OpenDatabase(path_);
    EXPECT_EQ(TaskIds(*db), LoggedIds());
  }
  EXPECT_TRUE(theirs("t.db.repair-oldlog", log));
  EXPECT_TRUE(theirs("t.db.repair-new", "theirs"));
  EXPECT_TRUE(ReadAll(path_) == rebuilt);
  for (const char* name : {"t.db.repair-oldlog", "t.db.repair-new"}) fs::remove(dir_ / name);

  // A copy's log and parts of theirs, where the next copy would go: the copy kept has its own log or none.
  for (auto& e : fs::directory_iterator(dir_))
    if (e.path().filename().string().find(".bak") != std::string::npos) fs::remove(e.path());
  plant("t.db.bak-wal", "their log");
  plant("t.db.bak.copying", "their part");
  plant("t.db.bak1-wal.copying", "their part");
  ZeroOthersInteriorPage();
  const std::string copy = Workspace0().RepairDatabase(path_);
  EXPECT_TRUE(theirs("t.db.bak-wal", "their log"));
  EXPECT_TRUE(theirs("t.db.bak.copying", "their part"));
  EXPECT_TRUE(theirs("t.db.bak1-wal.copying", "their part"));
  struct stat st;
  EXPECT_TRUE(::lstat((copy + "-wal").c_str(), &st) != 0 || st.st_uid != other) << copy << " has their log";
  {
    auto db = Workspace0().OpenDatabase(path_);
    EXPECT_EQ(TaskIds(*db), LoggedIds());
  }

  // A log of theirs beside the rebuilt file's name, which SQLite would take as that file's: the repair
  // works under names of its own, and their log is neither read nor removed.
  plant("t.db.repair-new-wal", log);
  ZeroOthersInteriorPage();
  Workspace0().RepairDatabase(path_);
  EXPECT_TRUE(theirs("t.db.repair-new-wal", log));
  {
    auto db = Workspace0().OpenDatabase(path_);
    EXPECT_EQ(TaskIds(*db), LoggedIds());
  }
}

// Another account's files at every name of the repair's first set of work names (its scratch copy, the
// rebuilt file and what SQLite keeps beside it, the old log of a swap) in a sticky folder others may write:
// the repair works under a set of its own and keeps every row; stopped at each step of its swap, the next
// start finds its own work files again, takes none of theirs for them, and keeps every row; theirs stay as
// they were.
TEST_F(DamagedFiles, AnotherAccountsFilesAtTheRepairsWorkNamesMoveItToFreeNames) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs another account";
  LogChanges();
  ZeroOthersInteriorPage();
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  const std::string main = ReadAll(path_), log = ReadAll(path_ + "-wal");
  const unsigned other = 4321;
  const std::vector<std::string> planted{"t.db.repair-source",    "t.db.repair-source-log", "t.db.repair-new",
                                         "t.db.repair-new-wal",   "t.db.repair-new-journal", "t.db.repair-oldlog",
                                         "t.db.repair-source1",   "t.db.repair-oldlog1"};
  for (const char* step : {"", "log aside", "replace", "old log gone"}) {
    SCOPED_TRACE(*step ? std::string("stopped at ") + step : "whole");
    for (auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    std::ofstream(path_, std::ios::binary) << main;
    std::ofstream(path_ + "-wal", std::ios::binary) << log;
    for (auto& name : planted) {
      // An empty file, or one holding a log: neither is the repair's.
      ASSERT_TRUE(PlantAs(other, (dir_ / name).string(), name.find("oldlog") != std::string::npos ? log : ""))
          << name;
    }
    if (*step) {
      ASSERT_TRUE(StoppedAt(step, [&] { Workspace0().RepairDatabase(path_); }));
      StartKeepsEveryCommittedRow();
    } else {
      RepairCounts counts;
      Workspace0().RepairDatabase(path_, {}, &counts);
      EXPECT_EQ(counts.Unread(), 0);
      auto db = Workspace0().OpenDatabase(path_);
      EXPECT_EQ(TaskIds(*db), LoggedIds());
      EXPECT_EQ(db->OpenRecordset("Other")->RecordCount(), 300);
    }
    for (auto& name : planted) {
      struct stat st;
      const std::string p = (dir_ / name).string();
      EXPECT_TRUE(::lstat(p.c_str(), &st) == 0 && st.st_uid == other) << name << " was taken";
      EXPECT_TRUE(ReadAll(p) == (name.find("oldlog") != std::string::npos ? log : "")) << name << " was changed";
    }
    for (auto& [name, mode] : ModesBeside(dir_)) {
      if (std::find(planted.begin(), planted.end(), name) == planted.end()) {
        EXPECT_EQ(name.find("repair"), std::string::npos) << name << " stayed";
      }
    }
  }
  // Their old log beside the file, and the folder held locked by them: no swap of ours is there to settle,
  // so the open neither takes nor waits for the folder's lock.
  FolderHeld held(dir_, other);
  ASSERT_TRUE(held.Holds());
  auto db = Workspace0().OpenDatabase(path_);
  EXPECT_EQ(TaskIds(*db), LoggedIds());
}

// Another account's file at the old log's name of as many sets of work names as it likes, and at as many
// names of the copy kept (a sticky folder lets it make any number): the repair still finds a set and a copy's
// name of its own and keeps every row, and stopped at each step of its swap under that set, the next start
// finds its work files there again. Theirs stay as they were.
TEST_F(DamagedFiles, AnotherAccountsFilesAtEverySetOfWorkNamesNeverStopTheRepair) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs another account";
  LogChanges();
  ZeroOthersInteriorPage();
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  const std::string main = ReadAll(path_), log = ReadAll(path_ + "-wal");
  std::vector<std::string> planted{"t.db.repair-oldlog", "t.db.bak"};
  constexpr int kTaken = Workspace::kRepairCopies + 3;
  for (int n = 1; n < kTaken; ++n) {
    planted.push_back("t.db.repair-oldlog" + std::to_string(n));
    // A copy's name is taken by any of its parts: the file, its log, or either while it is written.
    const char* parts[] = {"", "-wal", ".copying", "-wal.copying"};
    planted.push_back("t.db.bak" + std::to_string(n) + parts[n % 4]);
  }
  for (const char* step : {"", "log aside", "replace", "old log gone"}) {
    SCOPED_TRACE(*step ? std::string("stopped at ") + step : "whole");
    for (auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    std::ofstream(path_, std::ios::binary) << main;
    std::ofstream(path_ + "-wal", std::ios::binary) << log;
    for (auto& name : planted) ASSERT_TRUE(PlantAs(4321, (dir_ / name).string(), "")) << name;
    if (*step) {
      ASSERT_TRUE(StoppedAt(step, [&] { Workspace0().RepairDatabase(path_); }));
      StartKeepsEveryCommittedRow();
    } else {
      EXPECT_EQ(Workspace0().RepairDatabase(path_), path_ + ".bak" + std::to_string(kTaken));
      EXPECT_EQ(ReadAll(path_ + ".bak" + std::to_string(kTaken)), main);
      EXPECT_EQ(ReadAll(path_ + ".bak" + std::to_string(kTaken) + "-wal"), log);
      auto db = Workspace0().OpenDatabase(path_);
      EXPECT_EQ(TaskIds(*db), LoggedIds());
    }
    for (auto& [name, mode] : ModesBeside(dir_)) {
      if (std::find(planted.begin(), planted.end(), name) == planted.end()) {
        EXPECT_EQ(name.find("repair"), std::string::npos) << name << " stayed";
      }
    }
    for (auto& name : planted) {
      struct stat st;
      EXPECT_TRUE(::lstat((dir_ / name).c_str(), &st) == 0 && st.st_uid == 4321 && st.st_size == 0) << name << " was taken";
    }
  }
}

// Another account, in a sticky folder, makes a log at the rebuilt file's work name while the rows are
// being written (after the repair chose names free of theirs): a log of a database of its own, whole and
// checksummed as SQLite writes one. It is never taken as the rebuilt file's: the file keeps every row,
// and holds none of theirs.
TEST_F(DamagedFiles, AnotherAccountsLogMadeBesideTheRebuiltFileWhileItIsBuiltIsNeverTaken) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs another account";
  LogChanges();
  ZeroOthersInteriorPage();
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  const std::string head = ReadAll(path_).substr(0, 100);
  const unsigned pageSize = (static_cast<unsigned char>(head[16]) << 8 | static_cast<unsigned char>(head[17])) == 1
                                ? 65536
                                : static_cast<unsigned char>(head[16]) << 8 | static_cast<unsigned char>(head[17]);
  // Their log: of a file of theirs with a table of their own, the same page size, never checkpointed.
  const std::string theirs = (dir_ / "theirs.db").string();
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(theirs.c_str(), &h), SQLITE_OK);
  const std::string sql = "PRAGMA page_size=" + std::to_string(pageSize) +
                          "; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE Planted(x);"
                          " INSERT INTO Planted VALUES ('theirs');";
  ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string log = ReadAll(theirs + "-wal");
  sqlite3_close(h);
  ASSERT_GT(log.size(), 32u);
  bool planted = false;
  ObserveRepairSteps([&](const std::string& step) {
    if (step == "rows written")
      planted = PlantAs(4321, (dir_ / "t.db.repair-new-wal").string(), log);
  });
  // Repaired as the scheduler repairs, the rebuilt file opened for a check before it takes the file's place,
  // and without a check.
  for (const bool checked : {true, false}) {
    SCOPED_TRACE(checked ? "checked" : "unchecked");
    fs::remove(dir_ / "t.db.repair-new-wal");
    planted = false;
    std::int64_t seen = -1;
    Workspace0().RepairDatabase(path_, checked ? std::function<void(Database&)>([&](Database& rebuilt) {
      seen = TaskIds(rebuilt).size();
    }) : std::function<void(Database&)>());
    EXPECT_TRUE(planted);
    if (checked) {
      EXPECT_EQ(seen, static_cast<std::int64_t>(LoggedIds().size()));
    }
    auto db = Workspace0().OpenDatabase(path_);
    EXPECT_EQ(TaskIds(*db), LoggedIds());
    EXPECT_EQ(db->OpenRecordset("Other")->RecordCount(), 300);
    EXPECT_THROW(db->OpenRecordset("Planted"), DaoError);
    db->Close();
    ZeroOthersInteriorPage();
  }
  ObserveRepairSteps({});
  for (auto& [name, mode] : ModesBeside(dir_)) EXPECT_EQ(name.find("repair-check"), std::string::npos) << name;
}

// A log that is there but cannot be read (no permission for its owner), or that is not a plain file (a
// link): the repair is refused, saying why, and every file stays byte for byte, the link a link.
TEST_F(DamagedFiles, ALogThatCannotBeReadRefusesTheRepairAndChangesNothing) {
  LogChanges();
  const std::string main = ReadAll(path_), log = ReadAll(path_ + "-wal");
  const std::string elsewhere = (dir_ / "elsewhere").string();
  auto refused = [&] {
    DaoError e = Catch([&] { Workspace0().RepairDatabase(path_); });
    return e.number() == kCannotOpenFile && std::string(e.what()).find("its log") != std::string::npos &&
           std::string(e.what()).find("left as it was") != std::string::npos;
  };
  // A link in place of the log, to a copy of it.
  fs::rename(path_ + "-wal", elsewhere);
  fs::create_symlink(elsewhere, path_ + "-wal");
  EXPECT_TRUE(refused());
  EXPECT_TRUE(fs::is_symlink(path_ + "-wal"));
  EXPECT_TRUE(ReadAll(elsewhere) == log);
  EXPECT_TRUE(ReadAll(path_) == main);
  EXPECT_EQ(Files(dir_), "elsewhere t.db t.db-shm t.db-wal");
  fs::remove(path_ + "-wal");
  fs::rename(elsewhere, path_ + "-wal");

  // A log its owner may not read: the user's own file, the repair run as the user. A start says so too,
  // naming the log and its rights.
  ASSERT_EQ(::chmod((path_ + "-wal").c_str(), 0), 0);
  auto openRefused = [&] {
    DaoError e = Catch([&] { Workspace0().OpenDatabase(path_); });
    const std::string m = e.what();
    return e.number() == kCannotOpenFile && m.find("its log '" + path_ + "-wal'") != std::string::npos &&
           m.find("mode 0000") != std::string::npos;
  };
  if (::geteuid() == 0) {
    for (auto& e : fs::directory_iterator(dir_)) ASSERT_EQ(::chown(e.path().c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chown(dir_.c_str(), 4321, 4321), 0);
    EXPECT_TRUE(AsAccount(4321, refused));
    EXPECT_TRUE(AsAccount(4321, openRefused));
  } else {
    EXPECT_TRUE(refused());
    EXPECT_TRUE(openRefused());
  }
  ASSERT_EQ(::chmod((path_ + "-wal").c_str(), 0600), 0);
  EXPECT_TRUE(ReadAll(path_ + "-wal") == log);
  EXPECT_TRUE(ReadAll(path_) == main);
  EXPECT_EQ(Files(dir_), "t.db t.db-shm t.db-wal");
}

// A log that is not a plain file (a folder, a pipe, a link to a copy of it): a start says so, naming the
// log, rather than waiting on the pipe, following the link or calling the file's format unknown; every
// entry stays as it was.
TEST_F(DamagedFiles, ALogThatIsNotAPlainFileIsNamedAtTheStart) {
  LogChanges();
  const std::string log = ReadAll(path_ + "-wal"), elsewhere = (dir_ / "elsewhere").string();
  fs::rename(path_ + "-wal", elsewhere);
  const std::vector<std::pair<std::string, std::function<void()>>> kinds{
      {"folder", [&] { fs::create_directory(path_ + "-wal"); }},
      {"pipe", [&] { ASSERT_EQ(::mkfifo((path_ + "-wal").c_str(), 0600), 0); }},
      {"link", [&] { fs::create_symlink(elsewhere, path_ + "-wal"); }},
  };
  for (auto& [kind, make] : kinds) {
    SCOPED_TRACE(kind);
    make();
    DaoError e = Catch([&] { Workspace0().OpenDatabase(path_); });
    EXPECT_EQ(e.number(), kCannotOpenFile) << e.what();
    EXPECT_NE(std::string(e.what()).find("log '" + path_ + "-wal'"), std::string::npos) << e.what();
    struct stat st;
    EXPECT_EQ(::lstat((path_ + "-wal").c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));
    fs::remove(path_ + "-wal");
  }
  EXPECT_TRUE(ReadAll(elsewhere) == log);
}

// A log of the user's with a second name (another account's hard link, where the system allows one) is refused,
// and the refusal says to keep the log and have the other name removed: the log holds rows the file does not,
// and following the advice keeps every one of them.
TEST_F(DamagedFiles, ALogWithASecondNameIsRefusedSayingToKeepIt) {
  LogChanges();
  const std::string log = ReadAll(path_ + "-wal"), other = (dir_ / "other-name").string();
  ASSERT_EQ(::link((path_ + "-wal").c_str(), other.c_str()), 0);
  DaoError e = Catch([&] { Workspace0().OpenDatabase(path_); });
  EXPECT_EQ(e.number(), kCannotOpenFile) << e.what();
  EXPECT_NE(std::string(e.what()).find("has another name besides"), std::string::npos) << e.what();
  EXPECT_NE(std::string(e.what()).find("Keep that file"), std::string::npos) << e.what();
  EXPECT_EQ(std::string(e.what()).find("Have that entry removed"), std::string::npos) << e.what();
  EXPECT_TRUE(ReadAll(path_ + "-wal") == log) << "the log was changed";
  ASSERT_EQ(::unlink(other.c_str()), 0);
  auto db = Workspace0().OpenDatabase(path_);
  EXPECT_EQ(TaskIds(*db), LoggedIds());
}

// A private file in a folder others may search: every file the repair makes beside it (its copy, the
// scratch copy, the rebuilt file and the journal SQLite keeps beside that) is private from the moment it
// is there, and another account cannot open the rebuilt file while its rows are written.
TEST_F(DamagedFiles, EveryFileOfTheRepairIsPrivateFromItsCreation) {
  LogChanges();
  ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
  for (const char* suffix : {"-wal", "-shm"}) ASSERT_EQ(::chmod((path_ + suffix).c_str(), 0600), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const mode_t mask = ::umask(022);
  std::map<std::string, unsigned> seen;
  std::vector<std::string> opened;
  ObserveRepairSteps([&](const std::string& step) {
    for (auto& [name, mode] : ModesBeside(dir_)) {
      seen[name] = mode;
      EXPECT_EQ(mode & 077, 0u) << name << " at " << step;
    }
    if (step != "rows written" || ::geteuid() != 0) return;
    // Another account tries the rebuilt file and its journal while the rows are being written.
    for (const char* name : {"t.db.repair-new", "t.db.repair-new-journal"}) {
      const std::string p = (dir_ / name).string();
      EXPECT_TRUE(AsAccount(65534, [&] { return ::open(p.c_str(), O_RDONLY) < 0; })) << "another account opened " << name;
      opened.push_back(name);
    }
  });
  Workspace0().RepairDatabase(path_);
  ObserveRepairSteps({});
  ::umask(mask);
  if (::geteuid() == 0) {
    EXPECT_EQ(opened.size(), 2u);  // the other account's tries were made
  }
  for (const char* name : {"t.db.bak", "t.db.bak-wal", "t.db.repair-source", "t.db.repair-new"})
    EXPECT_TRUE(seen.count(name)) << name << " was never looked at";
  EXPECT_FALSE(seen.count("t.db.repair-new-journal")) << "the build keeps its journal in memory";
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  auto db = Workspace0().OpenDatabase(path_);
  EXPECT_EQ(TaskIds(*db), LoggedIds());
}

// A file cut short (a full disk, a copy stopped half way): its header names more pages than it holds, and
// the repair says how many are missing; what the pages it holds give is kept.
TEST_F(LocalDb, AFileCutShortIsSaidToBeSo) {
  MakeFileOfRows(600);
  const auto pages = static_cast<std::int64_t>(fs::file_size(path_) / 4096);
  ASSERT_GT(pages, 4);
  fs::resize_file(path_, 5000);
  RepairCounts counts;
  Workspace0().RepairDatabase(path_, {}, &counts);
  EXPECT_EQ(counts.pagesNamed, pages);
  EXPECT_EQ(counts.pagesMissing, pages - 1);
  EXPECT_FALSE(counts.UnreadExact());
  EXPECT_EQ(Workspace0().OpenDatabase(path_)->IntegrityCheck(), "ok");
  // A file cut short beside its whole log (a copy of the two stopped half way through the file): the
  // pages the log's last commit names that neither the file nor the log holds are missing.
  for (auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
  MakeFileOfRows(600);
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
  sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  ASSERT_EQ(sqlite3_exec(h, "PRAGMA wal_autocheckpoint=0; UPDATE Tasks SET Desc = 'edited' WHERE Id = 600;", nullptr,
                         nullptr, nullptr), SQLITE_OK);
  sqlite3_close(h);
  ASSERT_GT(fs::file_size(path_ + "-wal"), 0u);
  fs::resize_file(path_, 5000);
  Workspace0().RepairDatabase(path_, {}, &counts);
  EXPECT_EQ(counts.pagesNamed, pages);
  EXPECT_GT(counts.pagesMissing, pages / 2) << "of " << counts.pagesNamed;
  EXPECT_LT(counts.pagesMissing, pages);
  EXPECT_FALSE(counts.UnreadExact());
  // A whole file is not.
  for (auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
  MakeFileOfRows(10);
  Workspace0().RepairDatabase(path_, {}, &counts);
  EXPECT_EQ(counts.pagesMissing, 0);
}

// Rows of Tasks with a long binary value of `bytes` bytes each (Id i: the letter 'a' + i % 26, over and
// over), written by SQLite in one transaction; the log is left as it is, its pages not copied into the file
// (as a writer killed before it could leaves it).
void AddLongRows(const std::string& path, int from, int to, int bytes) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
  sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  ASSERT_EQ(sqlite3_exec(h, "PRAGMA wal_autocheckpoint=0; BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(h, "INSERT INTO Tasks (Id, Name, Blob) VALUES (?1, 'long', ?2)", -1, &st, nullptr),
            SQLITE_OK);
  for (int id = from; id <= to; ++id) {
    const std::string value(static_cast<std::size_t>(bytes), static_cast<char>('a' + id % 26));
    sqlite3_bind_int(st, 1, id);
    sqlite3_bind_blob(st, 2, value.data(), bytes, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(h);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  ASSERT_EQ(sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(h);
}

// The long binary values of Tasks by Id, as SQLite reads the file (with its log).
std::map<std::int64_t, std::string> LongValues(const std::string& path) {
  std::map<std::int64_t, std::string> out;
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "SELECT Id, Blob FROM Tasks WHERE Blob IS NOT NULL", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      out[sqlite3_column_int64(st, 0)] = std::string(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                                                     static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return out;
}

// The pages a whole log's frames write (every frame committed, as a writer that closed leaves it), and the
// database's size in pages its last commit names.
std::pair<std::set<long>, long> LoggedPages(const std::string& log, long pageSize = 4096) {
  std::set<long> pages;
  long size = 0;
  auto u32 = [&](std::size_t at) {
    return static_cast<long>(static_cast<std::uint8_t>(log[at]) << 24 | static_cast<std::uint8_t>(log[at + 1]) << 16 |
                             static_cast<std::uint8_t>(log[at + 2]) << 8 | static_cast<std::uint8_t>(log[at + 3]));
  };
  for (std::size_t at = 32; at + 24 + static_cast<std::size_t>(pageSize) <= log.size(); at += 24 + pageSize) {
    pages.insert(u32(at));
    if (u32(at + 4) != 0) size = u32(at + 4);
  }
  return {pages, size};
}

// A copy stopped half way: the file cut far below its pages less the log's frames, its log whole and
// committing rows on pages the log added past the file's end. Every row the log holds is kept, whole; the
// pages counted missing are exactly those neither the file nor the log holds. The same bytes with the
// cut part zeroed (the file's length kept) keep the same rows, and miss no page.
TEST_F(DamagedFiles, RowsALogCommitsPastTheEndOfAFileCutShortAreKept) {
  AddLongRows(path_, kTasks + 1, kTasks + 200, 9000);
  {
    auto db = Workspace0().OpenDatabase(path_);
    db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  const std::string main = ReadAll(path_);
  AddLongRows(path_, kTasks + 201, kTasks + 240, 9000);
  ASSERT_TRUE(ReadAll(path_) == main);
  const std::string log = ReadAll(path_ + "-wal");
  const auto whole = LongValues(path_);
  ASSERT_EQ(whole.size(), 240u);
  const auto [logged, named] = LoggedPages(log);
  const long filePages = static_cast<long>(main.size() / 4096), frames = static_cast<long>((log.size() - 32) / 4120);
  const long cut = filePages / 2;
  ASSERT_GT(named, filePages);
  ASSERT_LT(cut + frames, *logged.rbegin()) << "the log's pages lie past the cut file's pages and frames";
  long missing = named - cut;
  for (long page : logged) missing -= page > cut ? 1 : 0;
  for (bool zeroed : {false, true}) {
    SCOPED_TRACE(zeroed ? "the cut part zeroed" : "the file cut");
    for (auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    std::string damaged = main.substr(0, static_cast<std::size_t>(cut) * 4096);
    if (zeroed) damaged.resize(main.size(), '\0');
    std::ofstream(path_, std::ios::binary) << damaged;
    std::ofstream(path_ + "-wal", std::ios::binary) << log;
    RepairCounts counts;
    Workspace0().RepairDatabase(path_, {}, &counts);
    EXPECT_EQ(counts.pagesNamed, named);
    EXPECT_EQ(counts.pagesMissing, zeroed ? 0 : missing);
    const auto kept = LongValues(path_);
    for (int id = kTasks + 201; id <= kTasks + 240; ++id) EXPECT_EQ(kept.count(id), 1u) << "Id " << id;
    for (auto& [id, value] : kept) EXPECT_TRUE(value == whole.at(id)) << "Id " << id << " kept with other bytes";
    EXPECT_EQ(Workspace0().OpenDatabase(path_)->IntegrityCheck(), "ok");
  }
}

// A file of rows long enough for overflow pages, its log committing one more (the commit names every page),
// cut at each of its pages with the log whole: a page neither file holds is missing, and the row it carries
// is counted as unread, never kept with zeros in place of its bytes.
TEST_F(LocalDb, NoRowIsKeptWithBytesNeitherFileHolds) {
  MakeDb()->Close();
  AddLongRows(path_, 1, 20, 6000);
  Workspace0().OpenDatabase(path_)->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  const std::string main = ReadAll(path_);
  AddLongRows(path_, 21, 21, 6000);
  const std::string log = ReadAll(path_ + "-wal");
  const auto whole = LongValues(path_);
  ASSERT_EQ(whole.size(), 21u);
  const auto named = LoggedPages(log).second;
  ASSERT_GT(named, 30);
  for (long cut = 1; cut < named; ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(named) + " pages");
    for (auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    std::ofstream(path_, std::ios::binary) << main.substr(0, std::min(main.size(), static_cast<std::size_t>(cut) * 4096));
    std::ofstream(path_ + "-wal", std::ios::binary) << log;
    RepairCounts counts;
    try {
      Workspace0().RepairDatabase(path_, {}, &counts);
    } catch (const DaoError& e) {
      EXPECT_EQ(e.number(), kDamagedDatabase) << e.what();  // too little is left to rebuild from
      continue;
    }
    const auto kept = LongValues(path_);
    for (auto& [id, value] : kept) EXPECT_TRUE(value == whole.at(id)) << "Id " << id << " kept with other bytes";
    // Every row is kept whole or counted as unread.
    EXPECT_GE(static_cast<std::int64_t>(kept.size()) + counts.Unread(), 21);
    EXPECT_LE(counts.pagesMissing, named - cut);
  }
}

// The bytes this process has read so far, as the kernel counts them.
std::int64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// Sizes and counts a file claims far past the bytes it holds: a sparse file or log as large as 4 GiB, a
// header naming four thousand million pages. Each is answered by reading a few bytes, not the claim.
TEST_F(LocalDb, ClaimsPastTheBytesAFileHoldsAreAnsweredAtOnce) {
  constexpr std::uintmax_t kFourGiB = std::uintmax_t{4} << 30;
  constexpr std::int64_t kFewBytes = 16 << 20;
  ASSERT_GE(BytesRead(), 0);
  MakeFileOfRows(600);
  const std::string sound = ReadAll(path_);
  const auto pages = static_cast<std::int64_t>(sound.size() / 4096);
  {
    SCOPED_TRACE("a sparse file of 4 GiB");
    fs::resize_file(path_, kFourGiB);
    const auto before = BytesRead();
    DaoError e = Catch([&] { Workspace0().RepairDatabase(path_); });
    EXPECT_LT(BytesRead() - before, kFewBytes);
    EXPECT_EQ(e.number(), kCannotOpenFile);
    EXPECT_NE(std::string(e.what()).find("4294967296 bytes, more than the 2147483648"), std::string::npos) << e.what();
    EXPECT_EQ(fs::file_size(path_), kFourGiB);
    EXPECT_EQ(Files(dir_), "t.db");
    fs::resize_file(path_, sound.size());
  }
  {
    SCOPED_TRACE("a sparse log of 4 GiB");
    std::ofstream(path_ + "-wal", std::ios::binary);
    fs::resize_file(path_ + "-wal", kFourGiB);
    auto before = BytesRead();
    EXPECT_EQ(Catch([&] { Workspace0().RepairDatabase(path_); }).number(), kCannotOpenFile);
    EXPECT_LT(BytesRead() - before, kFewBytes);
    before = BytesRead();
    Workspace0().OpenDatabase(path_)->Close();  // a log of nothing whole holds nothing
    EXPECT_LT(BytesRead() - before, kFewBytes);
    fs::remove(path_ + "-wal");
  }
  {
    SCOPED_TRACE("a header naming 4294967294 pages");
    std::string claimed = ReadAll(path_);
    ASSERT_EQ(claimed.substr(24, 4), claimed.substr(92, 4));  // the count is current
    claimed.replace(28, 4, "\xff\xff\xff\xfe", 4);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << claimed;
    const auto before = BytesRead();
    RepairCounts counts;
    Workspace0().RepairDatabase(path_, {}, &counts);
    EXPECT_LT(BytesRead() - before, kFewBytes + 8 * static_cast<std::int64_t>(claimed.size()));
    EXPECT_EQ(counts.pagesNamed, 4294967294);
    EXPECT_EQ(counts.pagesMissing, 4294967294 - pages);
    EXPECT_EQ(counts.Kept(), 600);
  }
}

// A table with a column computed as it is read (made by another SQL tool): the stored record holds no
// value for it, so each row is read by the table's stored columns; a STORED computed column is read as
// any other.
TEST_F(LocalDb, ATableWithAComputedColumnIsReadByItsStoredColumns) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
  std::string sql =
      "CREATE TABLE G (a INTEGER, b TEXT, twice INTEGER GENERATED ALWAYS AS (a * 2) VIRTUAL, d TEXT, "
      "label TEXT AS ('#' || b) STORED, e REAL, half AS (a / 2));";
  for (int i = 1; i <= 5; ++i)
    sql += "INSERT INTO G (a, b, d, e) VALUES (" + std::to_string(i) + ", 'b" + std::to_string(i) + "', 'd" +
           std::to_string(i) + "', " + std::to_string(i) + ".5);";
  ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  sqlite3_close(h);
  RepairCounts counts;
  Workspace0().RepairDatabase(path_, {}, &counts);
  EXPECT_EQ(counts.Kept(), 5);
  EXPECT_EQ(counts.Refused(), 0);
  // The columns computed as read are gone from the rebuilt table, and the counts name them.
  const auto g = std::find_if(counts.tables.begin(), counts.tables.end(), [](auto& t) { return t.name == "G"; });
  ASSERT_NE(g, counts.tables.end());
  EXPECT_EQ(g->columnsLeftOut, (std::vector<std::string>{"twice", "half"}));
  ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT a, b, d, label, e FROM G ORDER BY a", -1, &st, nullptr), SQLITE_OK)
      << sqlite3_errmsg(h);
  int i = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++i;
    EXPECT_EQ(sqlite3_column_int(st, 0), i);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))), "b" + std::to_string(i));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 2))), "d" + std::to_string(i));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))), "#b" + std::to_string(i));
    EXPECT_EQ(sqlite3_column_double(st, 4), i + 0.5);
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  EXPECT_EQ(i, 5);
}

// Every row of every table of a file, as SQLite reads it: each row's values with their kinds, sorted.
std::map<std::string, std::vector<std::string>> Contents(const std::string& path) {
  std::map<std::string, std::vector<std::string>> out;
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return out;
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'localdb_%'", -1, &st,
                     nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  for (auto& t : tables) {
    auto& rows = out[t];
    sqlite3_prepare_v2(h, ("SELECT * FROM \"" + t + "\"").c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const auto text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        row += std::to_string(sqlite3_column_type(st, i)) + ":" + (text ? text : "") + "|";
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    std::sort(rows.begin(), rows.end());
  }
  sqlite3_close(h);
  return out;
}

// A table another SQL tool made with plain SQL types: rebuilt with the types it declared, so that every
// value reads back as it was stored (an integer as an integer, a third to its last digit).
TEST_F(LocalDb, ATableOfPlainSqlTypesIsRebuiltWithItsTypes) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
  const char* declared = "CREATE TABLE P (i INTEGER, r REAL, n NUMERIC, d DOUBLE PRECISION, v VARCHAR(10), b BLOB, x)";
  ASSERT_EQ(sqlite3_exec(h, (std::string(declared) + "; INSERT INTO P VALUES (42, 1.0 / 3, 7, 2.5, 'v', x'00ff', 9);")
                                .c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  sqlite3_close(h);
  const auto before = Contents(path_);
  Workspace0().RepairDatabase(path_);
  EXPECT_EQ(Contents(path_), before);
  ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT typeof(i), i, r, typeof(b), typeof(x) FROM P", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), "integer");
  EXPECT_EQ(sqlite3_column_int(st, 1), 42);
  EXPECT_EQ(sqlite3_column_double(st, 2), 1.0 / 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))), "blob");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 4))), "integer");
  sqlite3_finalize(st);
  sqlite3_close(h);
}


// Tables shaped as the scheduler's: their names, the kinds of their columns in order (Integer, Long,
// Text, Date, Yes/No, long Binary), their keys and how many rows each holds. Their definitions fill the
// file's first page and two more.
struct Shaped {
  const char* name;
  const char* kinds;
  int key;  // the column of its index, or -1
  bool primary;
  int rows;
};
constexpr Shaped kSchedulerShaped[] = {
    {"SchdlrVer", "DI", -1, false, 1},
    {"Schedules", "ILITTIIDDDIDIIIIIIIDIDTTTTIITITTTLITITITTIT", 1, false, 30},
    {"Options", "IIIIIIIIIIIIIIYDTTY", -1, false, 1},
    {"Completed", "LITTIDDDIBLLTITIIITTT", -1, false, 40},
    {"SchdlBDO", "LIIB", -1, false, 10},
    {"RmtSchdl", "ILLYTTIIITTTTTTTLLLYT", 1, true, 10},
};

std::vector<TableDef> SchedulerShapedTables() {
  std::vector<TableDef> out;
  for (const Shaped& s : kSchedulerShaped) {
    TableDef t;
    t.name = s.name;
    for (int i = 0; s.kinds[i]; ++i) {
      const char k = s.kinds[i];
      const FieldType type = k == 'I' ? FieldType::Integer : k == 'L' ? FieldType::Long : k == 'T' ? FieldType::Text
                             : k == 'D' ? FieldType::DateTime : k == 'Y' ? FieldType::YesNo : FieldType::LongBinary;
      t.CreateField(std::string(s.name) + "Column" + std::to_string(i), type, 64).allowZeroLength = k == 'T';
    }
    if (s.key >= 0) {
      auto& ix = t.CreateIndex(s.name + std::string("_X"), t.fields[static_cast<std::size_t>(s.key)].name);
      ix.required = ix.unique = true;
      ix.primary = s.primary;
    }
    out.push_back(t);
  }
  return out;
}

void MakeSchedulerShapedFile(const std::string& path) {
  auto db = Workspace0().CreateDatabase(path, ";LANGID=0x0409;CP=1252;COUNTRY=0");
  const auto tables = SchedulerShapedTables();
  Workspace0().BeginTrans();
  for (std::size_t n = 0; n < tables.size(); ++n) {
    db->AppendTableDef(tables[n]);
    auto rs = db->OpenRecordset(tables[n].name);
    for (int r = 1; r <= kSchedulerShaped[n].rows; ++r) {
      rs->AddNew();
      for (std::size_t i = 0; i < tables[n].fields.size(); ++i) {
        const auto& f = tables[n].fields[i];
        switch (f.type) {
          case FieldType::Integer: rs->Set(f.name, static_cast<int>(i) * 10 + r % 7); break;
          case FieldType::YesNo: rs->Set(f.name, r % 2 == 0); break;
          case FieldType::Long: rs->Set(f.name, r); break;
          case FieldType::DateTime: rs->Set(f.name, 45000.25 + r); break;
          case FieldType::Text: rs->Set(f.name, "text " + std::to_string(r)); break;
          case FieldType::LongBinary: rs->Set(f.name, Bytes(20, static_cast<std::uint8_t>(r))); break;
        }
      }
      rs->Update();
    }
  }
  Workspace0().CommitTrans();
  db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Definitions lost or changed by damage, and rows older than their table's last column: every row on an
// intact page is kept, in the table it belongs to.
TEST_F(DamagedFiles, RowsKeepTheirTablesWhenDefinitionsAreLostOrChanged) {
  using damage::DamagedFile;
  const std::string path = (dir_ / "scheduler.db").string();
  struct Case {
    const char* damage;
    std::function<void()> make;               // the file at path, sound
    std::function<void(DamagedFile&)> apply;  // its damage
    std::vector<TableDef> defined;            // the program's tables, handed to the repair
    std::int64_t kept;                        // rows kept (all of them)
  };
  const Case cases[] = {
      // The list spans its first page and two leaves; the second leaf's definitions are lost, the rows
      // of their tables (and every other page) intact.
      {"the leaf of the table list holding the last definitions zeroed", [&] { MakeSchedulerShapedFile(path); },
       [&](DamagedFile& f) {
         const auto leaves = DamagedFile::PagesOf(path, "sqlite_schema", "leaf");
         ASSERT_EQ(leaves.size(), 2u);
         ASSERT_EQ(damage::DamagedFile::DefinitionOf(path, "Completed").first, leaves[1].number);
         ASSERT_EQ(damage::DamagedFile::DefinitionOf(path, "RmtSchdl").first, leaves[1].number);
         f.Zero(leaves[1].number);
       },
       SchedulerShapedTables(), 92},
      // The version table's definition names the root of the options' table: its one row lies on a leaf
      // no tree reaches, and fits the version table's columns alone.
      {"the version table's definition names another table's root", [&] { MakeSchedulerShapedFile(path); },
       [&](DamagedFile& f) {
         const auto [page, n] = damage::DamagedFile::DefinitionOf(path, "SchdlrVer");
         const auto options = DamagedFile::PagesOf(path, "Options", "leaf");
         ASSERT_EQ(options.size(), 1u);
         f.SetByteValue(page, n, 3, static_cast<std::uint8_t>(options[0].number));
       },
       // A table the program defines that the file, its list read whole, never had: not made.
       [] {
         TableDef extra;
         extra.name = "Extra";
         extra.CreateField("Note", FieldType::Text, 10);
         return std::vector<TableDef>{extra};
       }(),
       92},
      // A required column added to a table with rows: the rows written before it lack it.
      {"a required column added to a table with rows",
       [&] {
         auto db = MakeKeyedTable(path, "Tasks", "Name", FieldType::Text);
         auto rs = db->OpenRecordset("Tasks");
         Workspace0().BeginTrans();
         for (int id = 1; id <= 1000; ++id) AddTask(*rs, id, "before");
         Workspace0().CommitTrans();
         rs.reset();
         db->AppendField("Tasks", FieldDef{"Later", FieldType::Long, 0, false, true});
         rs = db->OpenRecordset("Tasks");
         Workspace0().BeginTrans();
         for (int id = 1001; id <= 2000; ++id) {
           rs->AddNew();
           rs->Set("Id", id);
           rs->Set("Later", id);
           rs->Update();
         }
         Workspace0().CommitTrans();
         rs.reset();
         db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
       },
       [](DamagedFile&) {}, {}, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("scheduler.db", 0) == 0) fs::remove(e.path());
    c.make();
    const auto before = Contents(path);
    DamagedFile file(path);
    c.apply(file);
    if (HasFatalFailure()) return;
    file.Save();
    RepairCounts counts;
    Workspace0().RepairDatabase(path, {}, &counts, c.defined);
    EXPECT_TRUE(Contents(path) == before);
    EXPECT_EQ(counts.Kept(), c.kept);
    EXPECT_EQ(counts.Refused(), 0);
    EXPECT_EQ(counts.unplaced, 0);
    auto db = Workspace0().OpenDatabase(path);
    EXPECT_EQ(db->IntegrityCheck(), "ok");
    // The lost tables are made as the program defines them, their indexes as the engine recorded them.
    for (const auto& t : c.defined) {
      ASSERT_EQ(db->HasTable(t.name), before.count(t.name) > 0) << t.name;
      if (!db->HasTable(t.name)) continue;
      const TableDef made = db->GetTableDef(t.name);
      ASSERT_EQ(made.fields.size(), t.fields.size()) << t.name;
      for (std::size_t i = 0; i < t.fields.size(); ++i) EXPECT_EQ(made.fields[i].type, t.fields[i].type);
      EXPECT_EQ(made.indexes.size(), t.indexes.size()) << t.name;
    }
  }
}

// Rows whose values spill over into overflow pages, on leaves the tree no longer reaches: each row is
// put together from its leaf and its chain of overflow pages, byte for byte.
TEST_F(LocalDb, RowsSpillingIntoOverflowPagesAreKeptWhenTheirTreeIsLost) {
  auto blobOf = [](int id) { return Bytes(id % 5 == 0 ? 9000 : 100, static_cast<std::uint8_t>(id)); };
  {
    auto db = MakeDb();
    auto rs = db->OpenRecordset("Tasks");
    Workspace0().BeginTrans();
    for (int id = 1; id <= 200; ++id) {
      rs->AddNew();
      rs->Set("Id", id);
      rs->Set("Blob", blobOf(id));
      rs->Update();
    }
    Workspace0().CommitTrans();
    rs.reset();
    db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  const auto interior = damage::DamagedFile::PagesOf(path_, "Tasks", "internal");
  ASSERT_FALSE(interior.empty());
  damage::DamagedFile file(path_);
  file.Zero(interior[0].number);  // the root: no leaf is reached through the tree
  file.Save();
  RepairCounts counts;
  Workspace0().RepairDatabase(path_, {}, &counts);
  EXPECT_EQ(counts.tables[0].kept, 200);
  EXPECT_EQ(counts.tables[0].unread, 0);
  auto db = Workspace0().OpenDatabase(path_);
  auto rs = db->OpenRecordset("Tasks");
  rs->SetIndex("Id_X");
  int seen = 0;
  for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext(), ++seen) {
    const int id = static_cast<int>(rs->Get("Id").AsInteger());
    EXPECT_EQ(id, seen + 1);
    EXPECT_TRUE(rs->Get("Blob").AsBytes() == blobOf(id)) << id;
  }
  EXPECT_EQ(seen, 200);
}

// Rows of a table without an index that can tell which are missing: the row numbers of the damaged
// stretch bound the loss.
TEST_F(DamagedFiles, RowsOfATableWithoutAnIndexAreCountedByTheirNumbers) {
  using damage::DamagedFile;
  const auto leaves = DamagedFile::PagesOf(path_, "Other", "leaf");
  ASSERT_GE(leaves.size(), 3u);
  DamagedFile file(path_);
  file.Zero(leaves[1].number);
  file.Save();
  RepairCounts counts;
  Workspace0().RepairDatabase(path_, {}, &counts);
  ASSERT_EQ(counts.tables.size(), 3u);
  EXPECT_EQ(counts.tables[1].name, "Other");
  EXPECT_EQ(counts.tables[1].kept, 300 - leaves[1].cells);
  EXPECT_EQ(counts.tables[1].unread, leaves[1].cells);
  EXPECT_FALSE(counts.tables[1].unreadExact);
  EXPECT_EQ(counts.tables[0].unread, 0);
}

// The bookmark a walk takes of each row of the cursor's table, with the row's key as a text; each one is
// checked to find its own row again.
std::vector<std::pair<Bytes, std::string>> WalkedMarks(Recordset& rs, const char* key) {
  std::vector<std::pair<Bytes, std::string>> marks;
  rs.ForEach([&](Recordset& r) {
    marks.emplace_back(r.Bookmark(), r.Get(key).AsText());
    return true;
  });
  for (auto& [mark, k] : marks) {
    rs.SetBookmark(mark);
    EXPECT_EQ(rs.Get(key).AsText(), k);
  }
  return marks;
}

// Rows of a damaged file numbered where no bookmark names them (below 0, past four bytes) are kept under
// free numbers a bookmark names, so that the rebuilt file reads whole; every other row keeps its number,
// also when a row holds the highest number a bookmark names. The highest number is given out only when no
// lower one is free, so that the table still takes a new row. The damage reaches Tasks through its own tree
// or only through the pages no tree reaches.
TEST_F(DamagedFiles, RowsNumberedPastWhatABookmarkNamesAreKeptUnderFreeNumbers) {
  using damage::DamagedFile;
  const std::string sound = ReadAll(path_);
  // Each task's row number by its Id, as SQLite reads the file.
  auto rowsById = [&] {
    std::map<std::int64_t, std::int64_t> rows;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(h, "SELECT Id, rowid FROM Tasks", -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW) rows[sqlite3_column_int64(st, 0)] = sqlite3_column_int64(st, 1);
      sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return rows;
  };
  const auto zeroTasksInterior = [&] {
    const auto interior = DamagedFile::PagesOf(path_, "Tasks", "internal");
    ASSERT_EQ(interior.size(), 1u);
    DamagedFile file(path_);
    file.Zero(interior[0].number);
    file.Save();
  };
  struct Case {
    const char* numbering;
    std::map<std::int64_t, std::int64_t> numbers;  // Id -> the row number the damaged file gives it
    std::function<void()> damage;
    bool takesNewRow = true;  // false: a row the file held at the highest number a bookmark names keeps it
  };
  const Case cases[] = {
      {"two rows numbered past four bytes, the tree of Tasks unreadable",
       {{7, 858993458863}, {300, std::int64_t{1} << 40}},
       zeroTasksInterior},
      {"one row below 0 and two past four bytes, another row at the highest number a bookmark names",
       {{7, 858993458863}, {8, -2}, {300, std::int64_t{1} << 40}, {600, 0xFFFFFFFFll}},
       [&] { ZeroOthersInteriorPage(); },
       false},
      {"the highest row two below the highest number a bookmark names, three rows past four bytes or below 0",
       {{1, 0xFFFFFFFDll}, {7, 0x100000004ll}, {8, -7}, {9, INT64_MAX}},
       [&] { ZeroOthersInteriorPage(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numbering);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << sound;
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(path_ + suffix);
    {
      sqlite3* h = nullptr;
      ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
      std::string sql;
      for (auto [id, row] : c.numbers)
        sql += "UPDATE Tasks SET rowid = " + std::to_string(row) + " WHERE Id = " + std::to_string(id) + ";";
      sql += "PRAGMA wal_checkpoint(TRUNCATE);";
      ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
      sqlite3_close(h);
    }
    const auto before = rowsById();
    ASSERT_EQ(before.size(), static_cast<std::size_t>(kTasks));
    c.damage();
    ASSERT_FALSE(LogHolds(path_));
    ASSERT_EQ(Catch([&] { Workspace0().OpenDatabase(path_); }).number(), kDamagedDatabase);

    RepairCounts counts;
    Workspace0().RepairDatabase(path_, {}, &counts);
    ASSERT_EQ(counts.tables.size(), 3u);
    EXPECT_EQ(counts.tables[0].kept, kTasks);
    EXPECT_EQ(counts.tables[0].refused, 0);
    // Every row numbered where a bookmark names it keeps its number; the others take numbers no row has.
    const auto after = rowsById();
    ASSERT_EQ(after.size(), static_cast<std::size_t>(kTasks));
    std::set<std::int64_t> numbers;
    for (auto [id, row] : after) {
      EXPECT_TRUE(row >= 0 && row <= 0xFFFFFFFFll) << "Id " << id << " row " << row;
      EXPECT_TRUE(numbers.insert(row).second) << "row " << row << " given twice";
      if (!c.numbers.count(id) || (c.numbers.at(id) >= 0 && c.numbers.at(id) <= 0xFFFFFFFFll)) {
        EXPECT_EQ(row, before.at(id)) << "Id " << id;
      }
    }
    // The file reads whole: every row's bookmark is taken in a walk, and finds its row again.
    auto db = Workspace0().OpenDatabase(path_);
    auto rs = db->OpenRecordset("Tasks");
    EXPECT_EQ(WalkedMarks(*rs, "Id").size(), static_cast<std::size_t>(kTasks));
    EXPECT_EQ(db->OpenRecordset("Other")->RecordCount(), 300);
    EXPECT_EQ(db->IntegrityCheck(), "ok");
    if (c.takesNewRow) {
      try {
        AddTask(*rs, kTasks + 1, "added");
      } catch (const DaoError& e) {
        ADD_FAILURE() << e.what();
      }
    }
    db->Close();
  }
}

// A table whose rows come back out of order (two cells of its interior page changed places) with a
// damaged page after them: rows out of order never send the reading back over pages it has read, so the
// repair reads each page of the file once at the most, stays within its allowance and gives up no table,
// keeping the rows it could read. Decided by the pages the repair counts as read, not by its time.
TEST_F(DamagedFiles, RowsOutOfOrderEndTheRepairInTime) {
  using damage::DamagedFile;
  const auto leaves = DamagedFile::PagesOf(path_, "Tasks", "leaf");
  const auto interior = DamagedFile::PagesOf(path_, "Tasks", "internal");
  ASSERT_GT(leaves.size(), 6u);
  ASSERT_EQ(interior.size(), 1u);
  DamagedFile file(path_);
  file.SwapCells(interior[0].number, 1, 4);
  file.Zero(leaves[5].number);
  file.Save();
  const std::string& bytes = file.Bytes();
  const auto pageSize = static_cast<std::uint8_t>(bytes[16]) << 8 | static_cast<std::uint8_t>(bytes[17]);
  const auto pages = static_cast<std::int64_t>(bytes.size()) / pageSize;
  // In a process of its own, so that a repair that never ends is stopped and reported (a net far above
  // any repair of this small file, however loaded the machine).
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    std::int64_t out[4] = {};
    try {
      RepairCounts counts;
      Workspace0().RepairDatabase(path_, {}, &counts);
      const bool givenUp = std::any_of(counts.tables.begin(), counts.tables.end(), [](auto& t) { return t.givenUp; });
      out[0] = counts.pagesRead;
      out[1] = counts.work;
      out[2] = counts.allowance;
      out[3] = counts.tables.empty() ? -1 : givenUp;
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(::write(report[1], out, sizeof out) == static_cast<ssize_t>(sizeof out) ? 0 : 2);
  }
  ::close(report[1]);
  pollfd ready{report[0], POLLIN, 0};
  if (::poll(&ready, 1, 300 * 1000) != 1) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(report[0]);
    FAIL() << "the repair did not end in 300 seconds";
  }
  std::int64_t counted[4] = {};
  const ssize_t got = ::read(report[0], counted, sizeof counted);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof counted));
  const auto [pagesRead, work, allowance, givenUp] = counted;
  EXPECT_LE(pagesRead, pages) << "pages read, of the file's " << pages;
  EXPECT_LE(work, allowance);
  EXPECT_EQ(givenUp, 0) << "a table was given up (-1: none was read)";
  auto db = Workspace0().OpenDatabase(path_);
  const auto ids = TaskIds(*db);
  // Every row but those of the zeroed page.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kTasks - leaves[5].cells));
}

// Records that cannot be read one by one (each record's header claims more than it holds) cost only
// themselves: the rows between them are kept, and those of a table without an index are counted by their
// row numbers; the other tables are read as ever.
TEST_F(DamagedFiles, RecordsThatCannotBeReadCostOnlyThemselves) {
  using damage::DamagedFile;
  const auto leaves = DamagedFile::PagesOf(path_, "Other", "leaf");
  ASSERT_GE(leaves.size(), 3u);
  DamagedFile file(path_);
  const int spoiled = file.SpoilEveryOtherRecord(leaves[1].number) + file.SpoilEveryOtherRecord(leaves[2].number);
  file.Save();
  RepairCounts counts;
  Workspace0().RepairDatabase(path_, {}, &counts);
  ASSERT_EQ(counts.tables.size(), 3u);
  const auto& other = counts.tables[1];
  EXPECT_FALSE(other.givenUp);
  EXPECT_EQ(other.kept, 300 - spoiled);
  EXPECT_EQ(other.unread, spoiled);
  EXPECT_TRUE(other.unreadExact);
  EXPECT_EQ(counts.tables[0].kept, kTasks);
  auto db = Workspace0().OpenDatabase(path_);
  EXPECT_EQ(db->OpenRecordset("Other")->RecordCount(), other.kept);
}

// A file kept with a rollback journal is checked at the open even when the check could run beside the
// reads: the open rewrites the header of such a file, and a damaged one must keep every byte it had.
TEST_F(DamagedFiles, AFileWithoutTheLogIsCheckedBeforeTheOpenReturns) {
  {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
  }
  damage::DamagedFile file(path_);
  file.FreeListNames(damage::DamagedFile::PagesOf(path_, "Tasks", "leaf")[2].number);
  file.Save();
  const std::string damaged = ReadAll(path_);
  ASSERT_EQ(damaged[18], 1);
  EXPECT_EQ(Catch([&] { Workspace0().OpenDatabase(path_, OpenCheck::BeforeFirstWrite); }).number(), kDamagedDatabase);
  EXPECT_TRUE(ReadAll(path_) == damaged);
}

// Committed rows still in the log when a damaged file is opened: closed before its check passed, the
// file is left as found, the log not copied into it.
TEST_F(DamagedFiles, AFileClosedBeforeItsCheckPassedKeepsItsLogApart) {
  {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
    sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(h, "UPDATE Other SET Note = 'kept in the log' WHERE rowid < 20", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(h);
  }
  ASSERT_TRUE(LogHolds(path_));
  damage::DamagedFile file(path_);
  file.FreeListNames(damage::DamagedFile::PagesOf(path_, "Tasks", "leaf")[2].number);
  file.Save();
  const std::string damaged = ReadAll(path_), log = ReadAll(path_ + "-wal");
  for (bool waited : {false, true}) {
    auto db = Workspace0().OpenDatabase(path_, OpenCheck::BeforeFirstWrite);
    EXPECT_EQ(db->OpenRecordset("Other")->RecordCount(), 300);
    if (waited) {
      EXPECT_EQ(Catch([&] { db->AwaitCheck(); }).number(), kDamagedDatabase);
    }
    db->Close();
    // Closed, it has no verdict to wait for.
    EXPECT_TRUE(db->CheckDone());
    EXPECT_EQ(Catch([&] { db->AwaitCheck(); }).number(), kReservedError);
    EXPECT_TRUE(ReadAll(path_) == damaged);
    EXPECT_TRUE(ReadAll(path_ + "-wal") == log);
  }
}

// Holds a check that runs beside the reads at its start until `release` comes (a write waiting for the
// verdict, or a close stopping the check; a close lets it go in any case), and notes the moments in the
// order they came, the check's beginning noted once it is let go.
class HeldCheck {
 public:
  explicit HeldCheck(CheckMoment release) : release_(release) {
    ObserveChecks([this](CheckMoment moment, int rc) {
      std::unique_lock lock(m_);
      if (moment == CheckMoment::Starting) {
        cv_.wait(lock, [&] { return released_; });
      } else if (moment == release_ || moment == CheckMoment::Stopping) {  // a close never waits on it
        released_ = true;
        cv_.notify_all();
      }
      if (moment == CheckMoment::Ended) endedWith_ = rc;
      order_.push_back(moment);
    });
  }
  ~HeldCheck() { ObserveChecks({}); }
  std::vector<CheckMoment> Order() {
    std::lock_guard lock(m_);
    return order_;
  }
  int EndedWith() {
    std::lock_guard lock(m_);
    return endedWith_;
  }

 private:
  CheckMoment release_;
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
  int endedWith_ = -1;
  std::vector<CheckMoment> order_;
};

using Moments = std::vector<CheckMoment>;

// A sound file opened with its check beside the reads: the reads go on while the check has not begun,
// the first write waits for the verdict (the check is let go only once that write waits), and every write
// after it goes through.
TEST_F(DamagedFiles, ASoundFileIsWrittenOnceItsCheckHasPassed) {
  HeldCheck held(CheckMoment::WriteWaits);
  auto db = Workspace0().OpenDatabase(path_, OpenCheck::BeforeFirstWrite);
  EXPECT_EQ(TaskIds(*db).size(), static_cast<std::size_t>(kTasks));
  EXPECT_FALSE(db->CheckDone());
  auto rs = db->OpenRecordset("Tasks");
  AddTask(*rs, kTasks + 1, "new");
  EXPECT_EQ(held.Order(), (Moments{CheckMoment::WriteWaits, CheckMoment::Starting, CheckMoment::Ended}));
  EXPECT_EQ(held.EndedWith(), SQLITE_DONE);
  EXPECT_TRUE(db->CheckDone());
  db->AwaitCheck();
  db->Execute("UPDATE Other SET Note = 'x' WHERE rowid = 1");
  EXPECT_EQ(db->RecordsAffected(), 1);
  EXPECT_EQ(db->IntegrityCheck(), "ok");
  EXPECT_EQ(TaskIds(*db).back(), kTasks + 1);
}

// The gate lets through, without waiting for the verdict, only the statements that cannot change the
// file: a pragma that asks, not one that sets or rewrites (the version numbers, the log's mode, a copy
// of the log into the file). Those wait for the check, which finds this file damaged, and are refused:
// the file keeps every byte.
TEST_F(DamagedFiles, OnlyPragmasThatReadPassTheGateBeforeTheVerdict) {
  {
    damage::DamagedFile file(path_);
    file.Zero(damage::DamagedFile::PagesOf(path_, "Other", "leaf")[1].number);
    file.Save();
  }
  const std::string damaged = ReadAll(path_);
  HeldCheck held(CheckMoment::WriteWaits);
  auto db = Workspace0().OpenDatabase(path_, OpenCheck::BeforeFirstWrite);
  for (const char* asks : {"PRAGMA user_version", "PRAGMA journal_mode", "PRAGMA application_id",
                           "PRAGMA table_info(Tasks)", "PRAGMA page_count", "PRAGMA data_version"}) {
    SCOPED_TRACE(asks);
    db->Execute(asks);
    EXPECT_FALSE(db->CheckDone()) << "a pragma that only reads waited for the check";
  }
  EXPECT_TRUE(held.Order().empty());
  for (const char* sets : {"PRAGMA user_version=7", "PRAGMA journal_mode=DELETE", "PRAGMA wal_checkpoint(TRUNCATE)",
                           "PRAGMA application_id=5", "PRAGMA page_size=1024", "PRAGMA auto_vacuum=1"}) {
    SCOPED_TRACE(sets);
    EXPECT_EQ(Catch([&] { db->Execute(sets); }).number(), kDamagedDatabase);
  }
  EXPECT_EQ(held.Order(), (Moments{CheckMoment::WriteWaits, CheckMoment::Starting, CheckMoment::Ended}));
  db->Close();
  EXPECT_TRUE(ReadAll(path_) == damaged) << "a pragma changed the damaged file";
}

// A file closed right after its open, before its check began: the close ends the check at once, which
// then never runs (the check is held until the close stops it, so the order is forced), however large
// the file. The file is left as it was.
TEST_F(LocalDb, ACloseRightAfterTheOpenEndsTheCheckAtOnce) {
  MakeFileOfRows(20000);
  ASSERT_GT(fs::file_size(path_), 1u << 20);
  const std::string before = ReadAll(path_);
  HeldCheck held(CheckMoment::Stopping);
  auto db = Workspace0().OpenDatabase(path_, OpenCheck::BeforeFirstWrite);
  db->Close();
  EXPECT_EQ(held.Order(), (Moments{CheckMoment::Stopping, CheckMoment::Starting, CheckMoment::Ended}));
  EXPECT_EQ(held.EndedWith(), SQLITE_INTERRUPT) << "the check ran after the close";
  EXPECT_TRUE(db->CheckDone());
  EXPECT_TRUE(ReadAll(path_) == before);
}

// Runs statements on a file with SQLite itself, its stored schema texts writable: what a planted
// file can hold.
void Plant(const std::string& path, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(h, ("PRAGMA writable_schema=ON;" + sql).c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(h);
}

std::string Files(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// A program that ends with its databases still open in globals (the scheduler's classes used in-process leave
// theirs so) closes them as its globals are destroyed, after everything the engine made at its first open: it
// ends as it should, and the last close leaves the file with its row and nothing beside it.
TEST_F(LocalDb, ADatabaseStillOpenInAGlobalClosesAsTheProgramEnds) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(HELD_AT_EXIT, HELD_AT_EXIT, path_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_EQ(Files(dir_), "t.db");
  auto db = Workspace0().OpenDatabase(path_);
  EXPECT_EQ(db->OpenRecordset("kept")->Get("x").AsText(), "kept");
}

TEST_F(LocalDb, RepairBuildsOnlyWhatTheEngineDefinesAndRunsNothingTheFileHolds) {
  {
    auto db = MakeDb();
    auto rs = db->OpenRecordset("Tasks");
    for (int i = 1; i <= 3; ++i) AddTask(*rs, i, "t" + std::to_string(i));
    db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // Stored texts that, run as they stand, would write files of their own choosing; a trigger and a
  // view; an index the engine never recorded; and records of indexes on nothing.
  std::string evil = (dir_ / "planted.db").string();
  Plant(path_,
        "UPDATE sqlite_master SET sql = sql || '; ATTACH ''" + evil + "'' AS e; CREATE TABLE e.t(a)' WHERE name = 'Tasks';"
        "CREATE TRIGGER tr AFTER INSERT ON Tasks BEGIN SELECT 1; END;"
        "CREATE VIEW v AS SELECT * FROM Tasks;"
        "CREATE INDEX extra ON Tasks (Name);"
        "UPDATE sqlite_master SET sql = sql || '; ATTACH ''" + evil + "'' AS e2' WHERE name = 'extra';"
        "INSERT INTO localdb_index VALUES ('Tasks', 'Ghost', 'NoSuchColumn', 0, 0, 0), ('Nowhere', 'X', 'Id', 0, 0, 1);");

  std::string backup = Workspace0().RepairDatabase(path_);
  EXPECT_FALSE(fs::exists(evil));
  EXPECT_EQ(Files(dir_), "t.db t.db.bak");
  auto db = Workspace0().OpenDatabase(path_);
  EXPECT_EQ(db->IntegrityCheck(), "ok");
  EXPECT_EQ(db->Locale(), ";LANGID=0x0409;CP=1252;COUNTRY=0");
  EXPECT_EQ(db->TableNames(), std::vector<std::string>{"Tasks"});
  TableDef t = db->GetTableDef("Tasks");
  ASSERT_EQ(t.fields.size(), 7u);
  EXPECT_EQ(t.fields[2].name, "Desc");
  EXPECT_TRUE(t.fields[2].allowZeroLength);
  EXPECT_EQ(t.fields[1].size, 10);
  ASSERT_EQ(t.indexes.size(), 1u);
  EXPECT_EQ(t.indexes[0].name, "Id_X");
  auto rs = db->OpenRecordset("Tasks");
  EXPECT_EQ(rs->RecordCount(), 3);
  rs->SetIndex("Id_X");
  rs->Seek("=", 2);
  EXPECT_EQ(rs->Get("Name").AsText(), "t2");
  EXPECT_EQ(Catch([&] { AddTask(*rs, 2, "dup"); }).number(), kDuplicateKey);
  // What the schema now holds is exactly what the engine writes for these definitions.
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT type, name, sql FROM sqlite_master WHERE sql NOT NULL ORDER BY rowid", -1, &st,
                               nullptr),
            SQLITE_OK);
  std::string schema;
  while (sqlite3_step(st) == SQLITE_ROW)
    for (int i = 0; i < 3; ++i) schema += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))) + "|";
  sqlite3_finalize(st);
  sqlite3_close(h);
  EXPECT_EQ(schema,
            "table|localdb_props|CREATE TABLE localdb_props (name TEXT PRIMARY KEY, value TEXT)|"
            "table|localdb_index|CREATE TABLE localdb_index (tbl TEXT, name TEXT, col TEXT, is_primary INTEGER, "
            "is_required INTEGER, is_unique INTEGER)|"
            "table|Tasks|CREATE TABLE \"Tasks\" (\"Id\" JET_LONG INTEGER, \"Name\" JET_TEXT VARCHAR(10), \"Desc\" "
            "JET_TEXT JET_ZL VARCHAR(64), \"Kind\" JET_INTEGER INTEGER, \"When\" JET_DATETIME REAL, \"Flag\" JET_YESNO "
            "INTEGER, \"Blob\" JET_LONGBINARY BLOB)|"
            "index|ix_Tasks_Id_X|CREATE UNIQUE INDEX \"ix_Tasks_Id_X\" ON \"Tasks\" (\"Id\")|");
}

// A small file whose schema names one tree for many tables: each of its pages is read for one table at
// the most, the others are not read (counted so), and the whole repair's work and what it writes stay
// in proportion to the file: one allowance for the whole repair, not one per table.
TEST_F(LocalDb, ASchemaNamingOneRootForManyTablesIsReadOnce) {
  struct Case {
    const char* file;
    int tables;
    int rows;          // rows of the one real table
    bool zeroTheRoot;  // the root all tables name cannot be read
  };
  for (const Case c : {Case{"800 tables naming one unreadable root", 800, 20, true},
                       Case{"300 tables naming the root of a table of 1,200 rows", 300, 1200, false}}) {
    SCOPED_TRACE(c.file);
    TearDown();
    SetUp();
    long root = 0;
    {
      auto db = MakeKeyedTable(path_, "T", "Name", FieldType::Text);
      auto rs = db->OpenRecordset("T");
      Workspace0().BeginTrans();
      for (int i = 1; i <= c.rows; ++i) {
        rs->AddNew();
        rs->Set("Id", i);
        rs->Set("Name", "row " + std::to_string(i));
        rs->Update();
      }
      Workspace0().CommitTrans();
      rs.reset();
      db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    {
      sqlite3* h = nullptr;
      ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(h, "SELECT rootpage, sql FROM sqlite_master WHERE name = 'T'", -1, &st, nullptr);
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      root = sqlite3_column_int(st, 0);
      std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      sqlite3_finalize(st);
      sqlite3_close(h);
      std::string planted = "BEGIN;";
      for (int t = 2; t <= c.tables; ++t) {
        const std::string name = "T" + std::to_string(t);
        std::string made = sql;
        made.replace(made.find("\"T\""), 3, "\"" + name + "\"");
        planted += "INSERT INTO sqlite_master VALUES ('table', '" + name + "', '" + name + "', " + std::to_string(root) +
                   ", '" + made + "');";
      }
      Plant(path_, planted + "COMMIT;");
      sqlite3_open(path_.c_str(), &h);
      sqlite3_exec(h, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
      sqlite3_close(h);
    }
    if (c.zeroTheRoot) {
      damage::DamagedFile file(path_);
      file.Zero(root);
      file.Save();
    }
    const auto size = static_cast<std::int64_t>(fs::file_size(path_));
    ASSERT_GT(size, 60 * 1024);
    ASSERT_LT(size, 120 * 1024);

    RepairCounts counts;
    Workspace0().RepairDatabase(path_, {}, &counts);
    ASSERT_EQ(counts.tables.size(), static_cast<std::size_t>(c.tables));
    EXPECT_EQ(counts.Kept(), c.zeroTheRoot ? 0 : c.rows);
    EXPECT_EQ(counts.tables[0].kept, c.zeroTheRoot ? 0 : c.rows);
    for (int t = 1; t < c.tables; ++t) EXPECT_TRUE(counts.tables[static_cast<std::size_t>(t)].givenUp) << t;
    // The work: a few steps for each byte of the file at the most, and what is written no more than it.
    EXPECT_LE(counts.work, 4 * size);
    EXPECT_LE(counts.work, counts.allowance);
    // (The rebuilt file's room: twice the damaged file's pages.)
    EXPECT_LE(static_cast<std::int64_t>(fs::file_size(path_)), 2 * size);
    // The tables whose rows could not be found are made, empty, while the rebuilt file has room; the
    // others are left out, and said to be.
    auto db = Workspace0().OpenDatabase(path_);
    const auto made = static_cast<std::size_t>(
        std::count_if(counts.tables.begin(), counts.tables.end(), [](auto& t) { return !t.leftOut; }));
    EXPECT_EQ(db->TableNames().size(), made);
    EXPECT_GT(made, 1u);
    EXPECT_TRUE(counts.tables.back().leftOut);
    EXPECT_EQ(db->OpenRecordset("T")->RecordCount(), c.zeroTheRoot ? 0 : c.rows);
    EXPECT_EQ(db->OpenRecordset("T2")->RecordCount(), 0);
  }
}

// Files made to cost a repair far more than their size: leaves no tree reaches whose every cell pointer
// names one row with a long chain of overflow pages, and records of the engine naming many indexes for
// many tables. Each page is read a few times at the most, and the rebuilt file is no larger than the
// damaged one.
TEST_F(LocalDb, CraftedFilesAreRepairedInProportionToTheirSize) {
  struct Case {
    const char* file;
    std::function<std::int64_t()> make;  // the file at path_; answers the rows it must keep
  };
  // A record of 489 + 36 pages' share of bytes keeps only its least part in its cell: the cell stands far
  // into its page, leaving room for some 1,800 pointers before it.
  const Bytes big(482 + 36 * 4092, 0x42);
  const Case cases[] = {
      {"every cell pointer of a leaf names a row with a long overflow chain",
       [&]() -> std::int64_t {
         {
           auto db = MakeKeyedTable(path_, "T", "Blob", FieldType::LongBinary);
           auto rs = db->OpenRecordset("T");
           Workspace0().BeginTrans();
           for (int id = 1; id <= 2001; ++id) {
             rs->AddNew();
             rs->Set("Id", id);
             rs->Set("Blob", id == 1 ? big : Bytes(20, 1));
             rs->Update();
           }
           Workspace0().CommitTrans();
           rs.reset();
           db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
         }
         const auto leaves = damage::DamagedFile::PagesOf(path_, "T", "leaf");
         const auto interior = damage::DamagedFile::PagesOf(path_, "T", "internal");
         damage::DamagedFile file(path_);
         file.Zero(interior.at(0).number);
         // Every leaf names the long row's cell only: its own rows are lost, the long row is kept once.
         for (const auto& leaf : leaves)
           EXPECT_GT(file.PointAllCellsAt(leaf.number, leaves.front().number, 0), 1500u);
         file.Save();
         return 1;
       }},
      {"records of the engine name 200 indexes for each of 30 tables",
       [&]() -> std::int64_t {
         {
           auto db = Workspace0().CreateDatabase(path_, "");
           for (int n = 1; n <= 30; ++n) {
             TableDef t;
             t.name = "T" + std::to_string(n);
             t.CreateField("Id", FieldType::Long);
             t.CreateField("Name", FieldType::Text, 20);
             db->AppendTableDef(t);
             auto rs = db->OpenRecordset(t.name);
             for (int id = 1; id <= 5; ++id) AddTask(*rs, id, "row");
           }
           db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
         }
         std::string sql = "BEGIN;";
         for (int n = 1; n <= 30; ++n)
           for (int k = 0; k < 200; ++k)
             sql += "INSERT INTO localdb_index VALUES ('T" + std::to_string(n) + "', 'X" + std::to_string(k) +
                    "', 'Id', 0, 0, " + std::to_string(k % 2) + ");";
         Plant(path_, sql + "COMMIT; PRAGMA journal_mode=DELETE;");
         return 150;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TearDown();
    SetUp();
    const std::int64_t rows = c.make();
    const auto size = static_cast<std::int64_t>(fs::file_size(path_));
    RepairCounts counts;
    Workspace0().RepairDatabase(path_, {}, &counts);
    EXPECT_EQ(counts.Kept(), rows);
    EXPECT_LE(counts.pagesRead, 4 * size / 4096);
    EXPECT_LE(counts.work, counts.allowance);
    EXPECT_LE(static_cast<std::int64_t>(fs::file_size(path_)), 2 * size);
    auto db = Workspace0().OpenDatabase(path_);
    EXPECT_EQ(db->IntegrityCheck(), "ok");
    if (rows == 150) {
      EXPECT_GT(counts.indexesLeftOut, 0);
      // The indexes made are recorded, and the others are not.
      std::int64_t made = 0;
      for (int n = 1; n <= 30; ++n) made += static_cast<std::int64_t>(db->GetTableDef("T" + std::to_string(n)).indexes.size());
      EXPECT_EQ(made + counts.indexesLeftOut, 30 * 200);
      std::size_t named = 0;  // each index left out is named
      for (auto& t : counts.tables) named += t.indexesLeftOut.size();
      EXPECT_EQ(static_cast<std::int64_t>(named), counts.indexesLeftOut);
    } else {
      auto rs = db->OpenRecordset("T");
      rs->SetIndex("Id_X");
      rs->Seek("=", 1);
      ASSERT_FALSE(rs->NoMatch());
      EXPECT_TRUE(rs->Get("Blob").AsBytes() == big);
    }
  }
}

// A file whose texts are kept in UTF-16 (made by another program): its table list and its rows are read
// in that encoding, names and texts outside ASCII included.
TEST_F(LocalDb, AFileOfUtf16TextsIsRepairedWithItsNamesAndTexts) {
  for (const char* encoding : {"UTF-16le", "UTF-16be"}) {
    SCOPED_TRACE(encoding);
    TearDown();
    SetUp();
    std::string sql = std::string("PRAGMA encoding='") + encoding + "'; " + "CREATE TABLE localdb_props (name TEXT PRIMARY KEY, value TEXT);"
                      "CREATE TABLE localdb_index (tbl TEXT, name TEXT, col TEXT, is_primary INTEGER, is_required INTEGER, "
                      "is_unique INTEGER);"
                      "CREATE TABLE \"Täsks\" (\"Id\" JET_LONG INTEGER, \"Nämé\" JET_TEXT VARCHAR(20));"
                      "CREATE UNIQUE INDEX \"ix_Täsks_Id_X\" ON \"Täsks\" (\"Id\");"
                      "INSERT INTO localdb_index VALUES ('Täsks', 'Id_X', 'Id', 0, 0, 1);";
    Plant(path_, sql);
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    for (int id = 1; id <= 400; ++id)
      sqlite3_exec(h, ("INSERT INTO \"Täsks\" VALUES (" + std::to_string(id) + ", 'réunion 𝄞 " + std::to_string(id) + "')").c_str(),
                   nullptr, nullptr, nullptr);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    const auto interior = damage::DamagedFile::PagesOf(path_, "Täsks", "internal");
    ASSERT_FALSE(interior.empty());
    damage::DamagedFile file(path_);
    file.Zero(interior[0].number);  // every row is read from the leaves no tree reaches
    file.Save();
    RepairCounts counts;
    Workspace0().RepairDatabase(path_, {}, &counts);
    ASSERT_EQ(counts.tables.size(), 1u);
    EXPECT_EQ(counts.tables[0].name, "Täsks");
    EXPECT_EQ(counts.tables[0].kept, 400);
    auto db = Workspace0().OpenDatabase(path_);
    auto rs = db->OpenRecordset("Täsks");
    rs->SetIndex("Id_X");
    rs->Seek("=", 321);
    ASSERT_FALSE(rs->NoMatch());
    EXPECT_EQ(rs->Get("Nämé").AsText(), "réunion 𝄞 321");
  }
}

TEST_F(LocalDb, RepairKeepsTheModeAndOwnerAndRefusesAFileTheUserMayNotWrite) {
  MakeDb()->Close();
  DamagePage(path_, 1);
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    // Root may write it: the rebuilt file is again read-only and keeps its owner.
    ASSERT_EQ(::chown(path_.c_str(), 4321, 4322), 0);
    Workspace0().RepairDatabase(path_);
    struct stat st;
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    ASSERT_EQ(::stat((path_ + ".bak").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    fs::remove(path_ + ".bak");
  }
  // A user who may not write the file: refused before anything is done, not even a copy.
  std::string before = ReadAll(path_);
  auto refuse = [&] {
    DaoError e = Catch([&] { Workspace0().RepairDatabase(path_); });
    return e.number() == kCannotOpenFile && std::string(e.what()).find("may not read and write it") != std::string::npos;
  };
  if (root) {
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    EXPECT_TRUE(AsAccount(65534, refuse));
  } else {
    EXPECT_TRUE(refuse());
  }
  EXPECT_EQ(ReadAll(path_), before);
  EXPECT_EQ(Files(dir_), "t.db");
}

TEST_F(LocalDb, RepeatedFailedRepairsKeepBoundedCopies) {
  auto junk = [&](char fill) {
    std::string j(8 * 1024, fill);
    std::memcpy(j.data(), "SQLite format 3", 16);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << j;
    return j;
  };
  junk('\x11');
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Catch([&] { Workspace0().RepairDatabase(path_); }).number(), kDamagedDatabase);
  EXPECT_EQ(Files(dir_), "t.db t.db.bak") << "an identical copy serves again";
  // A planted link where a copy would go is never written through.
  fs::create_symlink(dir_ / "elsewhere", path_ + ".bak1");
  std::string last;
  for (char c = 0x20; c < 0x20 + Workspace::kRepairCopies + 2; ++c) {
    last = junk(c);
    Catch([&] { Workspace0().RepairDatabase(path_); });
  }
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  EXPECT_EQ(Files(dir_), "t.db t.db.bak t.db.bak1 t.db.bak2 t.db.bak3 t.db.bak4 t.db.bak5 t.db.bak6 t.db.bak7 "
                         "t.db.bak8 t.db.bak9");
  EXPECT_EQ(ReadAll(path_ + ".bak9"), last);
  EXPECT_TRUE(fs::is_symlink(path_ + ".bak1"));

  // Names another account's entries took are passed over and not counted: the user still keeps ten copies of
  // their own, the last of them replaced, and theirs stay as they were.
  if (::geteuid() != 0) return;
  for (auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
  for (const char* taken : {".bak", ".bak2-wal", ".bak4.copying"}) {
    std::ofstream(path_ + taken) << "theirs";
    ASSERT_EQ(::chown((path_ + taken).c_str(), 4321, 4321), 0);
  }
  for (char c = 0x40; c < 0x40 + Workspace::kRepairCopies + 2; ++c) {
    last = junk(c);
    Catch([&] { Workspace0().RepairDatabase(path_); });
  }
  EXPECT_EQ(Files(dir_), "t.db t.db.bak t.db.bak1 t.db.bak10 t.db.bak11 t.db.bak12 t.db.bak2-wal t.db.bak3 "
                         "t.db.bak4.copying t.db.bak5 t.db.bak6 t.db.bak7 t.db.bak8 t.db.bak9");
  EXPECT_EQ(ReadAll(path_ + ".bak12"), last);
  for (const char* taken : {".bak", ".bak2-wal", ".bak4.copying"}) EXPECT_EQ(ReadAll(path_ + taken), "theirs") << taken;
}

TEST_F(LocalDb, RepairGoesThroughALinkToTheFile) {
  fs::create_directories(dir_ / "real");
  std::string real = (dir_ / "real" / "t.db").string();
  {
    auto db = Workspace0().CreateDatabase(real, "x");
    TableDef t;
    t.name = "T";
    t.CreateField("A", FieldType::Long);
    db->AppendTableDef(t);
  }
  fs::create_symlink("real/t.db", path_);
  std::string backup = Workspace0().RepairDatabase(path_);
  EXPECT_EQ(backup, real + ".bak");
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(Workspace0().OpenDatabase(path_)->TableNames(), std::vector<std::string>{"T"});
}

}  // namespace

TEST_F(LocalDb, OneColumnOfManyRowsIsSetDuringAWalkWithTheChecksOfAnUpdate) {
  auto db = MakeDb();
  auto rs = db->OpenRecordset("Tasks");
  for (int id : {30, 10, 20, 40}) AddTask(*rs, id, "t" + std::to_string(id));
  rs->SetIndex("Id_X");
  // Values found during the walk are written in groups while it goes on; the walk keeps its place and
  // sees every row once, the rows written included.
  std::vector<std::pair<Bytes, Value>> later;
  std::vector<int> seen;
  rs->ForEach([&](Recordset& row) {
    seen.push_back(static_cast<int>(row.Field("Id").AsInteger()));
    later.emplace_back(row.Bookmark(), Value(static_cast<std::int64_t>(seen.back() + 1)));
    if (later.size() == 2) row.SetForRows("Kind", std::move(later)), later.clear();
    return true;
  });
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40}));
  for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext())
    EXPECT_EQ(rs->Field("Kind").AsInteger(), rs->Field("Id").AsInteger() + 1);
  // The checks of an Update: a value the column cannot hold, a Null in a required index, a bookmark of no
  // row; a refused call writes nothing.
  rs->MoveFirst();
  const Bytes first = rs->Bookmark();
  EXPECT_EQ(Catch([&] { rs->SetForRows("Name", {{first, Value(std::string(11, 'x'))}}); }).number(), kFieldTooSmall);
  EXPECT_EQ(Catch([&] { rs->SetForRows("Id", {{first, Value(std::int64_t{7})}, {first, Value()}}); }).number(), kIndexNull);
  EXPECT_EQ(Catch([&] { rs->SetForRows("Kind", {{Bytes{1, 2}, Value(std::int64_t{1})}}); }).number(), kNotValidBookmark);
  rs->MoveFirst();
  EXPECT_EQ(rs->Field("Name").AsText(), "t10");
  EXPECT_EQ(rs->Field("Id").AsInteger(), 10);
}

TEST_F(LocalDb, ManyRowsSetAtOnceEachTakeTheirOwnLastValue) {
  auto db = MakeDb();
  auto rs = db->OpenRecordset("Tasks");
  AddRows(*rs, 120);
  std::map<int, Bytes> marks;
  for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) marks[static_cast<int>(rs->Field("Id").AsInteger())] = rs->Bookmark();
  // Runs of neighbours longer than a group, rows far apart, rows given in no order, a row named twice:
  // each named row holds its own value (the last one given), every other row keeps what it had.
  std::map<int, int> want;
  std::vector<std::pair<Bytes, Value>> rows;
  auto set = [&](int id, int v) {
    rows.emplace_back(marks.at(id), Value(static_cast<std::int64_t>(v)));
    want[id] = v;
  };
  for (int id = 40; id >= 21; --id) set(id, id * 2);
  for (int id : {1, 3, 60, 61, 100, 120, 80}) set(id, id * 3);
  set(30, 7);
  set(61, 9);
  rs->SetForRows("Kind", std::move(rows));
  for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) {
    const int id = static_cast<int>(rs->Field("Id").AsInteger());
    const auto w = want.find(id);
    if (w == want.end())
      EXPECT_TRUE(rs->Field("Kind").IsNull()) << id;
    else
      EXPECT_EQ(rs->Field("Kind").AsInteger(), w->second) << id;
  }
  // The cursor keeps its list of rows from call to call: a call refused midway (a row of its list deleted
  // by another connection since its bookmark was read) leaves none of its rows to the next call.
  Workspace0().OpenDatabase(path_)->Execute("DELETE FROM Tasks WHERE Id = 50");
  EXPECT_EQ(Catch([&] {
              rs->SetForRows("Kind", {{marks.at(45), Value(std::int64_t{5})},
                                      {marks.at(50), Value(std::int64_t{5})},
                                      {marks.at(110), Value(std::int64_t{5})}});
            }).number(),
            kNotValidBookmark);
  rs->SetForRows("Kind", {{marks.at(2), Value(std::int64_t{22})}});
  rs->SetBookmark(marks.at(2));
  EXPECT_EQ(rs->Field("Kind").AsInteger(), 22);
  rs->SetBookmark(marks.at(110));
  EXPECT_TRUE(rs->Field("Kind").IsNull());
}

namespace {

// The definitions a damaged file's table list still holds are read from their texts without SQLite:
// names quoted every way SQLite allows, types of several words, keys named inline or after the columns,
// and the statements that define no rows of a table's pages.
// The rebuilt file is made new and private, then handed to SQLite: another account that may change the folder
// (a sticky one others write) puts his own file, open to all, at its name just as SQLite opens it. No row of the
// user's reaches his file: the repair is refused saying why, and the damaged file is left as it was.
TEST_F(DamagedFiles, ARebuiltFileSwappedForAnotherAccountsAsSQLiteOpensItGetsNoRow) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs another account";
  ZeroOthersInteriorPage();
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  const std::string damaged = ReadAll(path_), rebuilt = path_ + ".repair-new";
  const std::string his = (dir_ / "his").string(), aside = (dir_ / "aside").string();
  ASSERT_TRUE(PlantAs(4321, his, ""));
  ASSERT_EQ(::chmod(his.c_str(), 0666), 0);
  const int hisFd = ::open(his.c_str(), O_RDONLY | O_CLOEXEC);  // whatever reaches it, whatever its name then
  ASSERT_GE(hisFd, 0);
  const std::string said = files::runInChild([&]() -> std::string {
    if (!ActAtOpen::install(".repair-new", 1, [&] {
          ::rename(rebuilt.c_str(), aside.c_str());
          ::rename(his.c_str(), rebuilt.c_str());
        }))
      return "SQLite's opens cannot be acted on here";
    try {
      Workspace0().RepairDatabase(path_);
      return "repaired";
    } catch (const DaoError& e) {
      return e.what();
    }
  });
  struct stat st {};
  EXPECT_TRUE(::fstat(hisFd, &st) == 0 && st.st_size == 0) << st.st_size << " bytes reached the other account's file";
  ::close(hisFd);
  EXPECT_NE(said.find("replaced by another file"), std::string::npos) << said;
  EXPECT_TRUE(ReadAll(path_) == damaged);
}

// The administrator opens a database of another account's with its check beside the reads: SQLite gives the log
// and shared index it makes beside it to the database's owner, and the check's own connection, opening them
// again, takes them as the database's. A third account's file at the log's name is refused all the same.
TEST_F(LocalDb, TheAdministratorOpensAnotherAccountsDatabaseWithItsCheckBesideTheReads) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs another account";
  MakeDb()->Close();
  ASSERT_EQ(::chown(path_.c_str(), 4321, 4321), 0);
  {
    auto db = Workspace0().OpenDatabase(path_, OpenCheck::BeforeFirstWrite);
    auto rs = db->OpenRecordset("Tasks");
    AddTask(*rs, 1, "by root");  // waits for the check's verdict
    struct stat log {};
    ASSERT_EQ(::stat((path_ + "-wal").c_str(), &log), 0);
    EXPECT_EQ(log.st_uid, 4321u) << "SQLite gave its log to another account than the database's owner";
    EXPECT_EQ(db->IntegrityCheck(), "ok");
  }
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  ASSERT_TRUE(PlantAs(4322, path_ + "-wal", ""));
  const DaoError e = Catch([&] { Workspace0().OpenDatabase(path_, OpenCheck::BeforeFirstWrite); });
  EXPECT_EQ(e.number(), kCannotOpenFile);
  EXPECT_NE(std::string(e.what()).find("'t.db-wal'"), std::string::npos) << e.what();
}

// Two rows of one unique key, the index (made again by another program, as not unique) naming both: the
// repair keeps the row numbered where the engine numbers every row it adds, not the one numbered below 0 or
// past four bytes (no row the program wrote or finds), whichever of them comes first.
TEST_F(LocalDb, ARepeatedKeyKeepsTheRowABookmarkNames) {
  MakeFileOfRows(100);
  const std::string sound = ReadAll(path_);
  for (const std::int64_t stale : {std::int64_t{-5}, std::int64_t{1} << 40}) {
    SCOPED_TRACE(stale);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << sound;
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(path_ + suffix);
    Plant(path_, "DROP INDEX ix_Tasks_Id_X; UPDATE Tasks SET Name = 'current' WHERE Id = 7;"
                 "INSERT INTO Tasks (rowid, Id, Name) VALUES (" + std::to_string(stale) + ", 7, 'stale');"
                 "CREATE INDEX ix_Tasks_Id_X ON Tasks (Id); PRAGMA wal_checkpoint(TRUNCATE);");
    RepairCounts counts;
    Workspace0().RepairDatabase(path_, {}, &counts);
    ASSERT_FALSE(counts.tables.empty());
    EXPECT_EQ(counts.tables[0].refused, 1);
    EXPECT_EQ(RowOf(path_, 7), 7);
    auto db = Workspace0().OpenDatabase(path_);
    auto rs = db->OpenRecordset("Tasks");
    rs->SetIndex("Id_X");
    rs->Seek("=", Value(std::int64_t{7}));
    ASSERT_FALSE(rs->NoMatch());
    EXPECT_EQ(rs->Get("Name").AsText(), "current");
    EXPECT_EQ(rs->RecordCount(), 100);
    db->Close();
  }
}

// A table another program made with a column named as the row number ("rowid"), two of its rows holding one
// value there and a row numbered past four bytes: once repaired, a cursor reaches the rows' numbers by
// another name, so that a walk takes every row's bookmark, each bookmark finds its own row, and an edit or a
// deletion changes that row alone. A table whose columns take every such name gets no cursor, saying why.
TEST_F(LocalDb, AColumnNamedAsTheRowNumberIsNeverTakenForIt) {
  MakeDb()->Close();
  Plant(path_, "CREATE TABLE R (\"rowid\" INTEGER, Key TEXT);"
               "INSERT INTO R (_rowid_, \"rowid\", Key) VALUES (1, 1099511627776, 'a'), (2, 5, 'b'), (3, 5, 'c'),"
               " (4294967300, 7, 'd');"
               "CREATE TABLE AllNames (\"rowid\" INTEGER, \"_rowid_\" INTEGER, oid INTEGER);"
               "INSERT INTO AllNames VALUES (1, 2, 3); PRAGMA wal_checkpoint(TRUNCATE);");
  Workspace0().RepairDatabase(path_);
  auto db = Workspace0().OpenDatabase(path_);
  auto rs = db->OpenRecordset("R");
  const auto marks = WalkedMarks(*rs, "Key");
  ASSERT_EQ(marks.size(), 4u);
  rs->SetBookmark(marks[1].first);
  rs->Edit();
  rs->Set("Key", "edited");
  rs->Update();
  rs->SetBookmark(marks[2].first);
  rs->Delete();
  // A row is added past the highest row number (not past the highest value of the column), and rows set by their
  // bookmarks are those rows.
  rs->AddNew();
  rs->Set("rowid", 9);
  rs->Set("Key", "added");
  rs->Update();
  rs->SetForRows("Key", {{marks[0].first, Value("set a")}, {marks[3].first, Value("set d")}});
  std::vector<std::string> keys;
  for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) keys.push_back(rs->Get("Key").AsText() + "@" + rs->Get("rowid").AsText());
  EXPECT_EQ(keys, (std::vector<std::string>{"set a@1099511627776", "edited@5", "set d@7", "added@9"}));
  EXPECT_EQ(Catch([&] { db->OpenRecordset("AllNames"); }).number(), kNotSupported);
  db->Close();
}

// The same for a column named rowid that is computed from another as it is read (a table another SQL tool made):
// it is one of the table's columns as much as a stored one, read as its own, and never taken for the row numbers.
TEST_F(LocalDb, AComputedColumnNamedAsTheRowNumberIsNeverTakenForIt) {
  auto db = Workspace0().CreateDatabase(path_, "");
  db->Execute("CREATE TABLE G (a INTEGER, rowid INT GENERATED ALWAYS AS (a) VIRTUAL, b TEXT, tag AS ('#' || b) STORED,"
              " tail TEXT AS (substr(b, 9)) VIRTUAL);"
              "INSERT INTO G (a, b) VALUES (3, 'r1'), (4, 'r2'), (1, 'r3'), (4, 'r4')");
  auto rs = db->OpenRecordset("G");
  std::vector<std::string> rows;
  std::vector<Bytes> marks;
  rs->ForEach([&](Recordset& r) {
    rows.push_back(r.Get("a").AsText() + " " + r.Get("rowid").AsText() + " " + r.Get("b").AsText() + " " +
                   r.Get("tag").AsText());
    marks.push_back(r.Bookmark());
    return true;
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"3 3 r1 #r1", "4 4 r2 #r2", "1 1 r3 #r3", "4 4 r4 #r4"}));
  ASSERT_EQ(marks.size(), 4u);
  rs->SetBookmark(marks[1]);
  rs->Edit();
  rs->Set("b", "edited");
  rs->Update();
  // As SQLite reads the rows by their numbers.
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &h), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT _rowid_, b, tag FROM G ORDER BY _rowid_", -1, &st, nullptr), SQLITE_OK);
  rows.clear();
  while (sqlite3_step(st) == SQLITE_ROW)
    rows.push_back(std::to_string(sqlite3_column_int64(st, 0)) + " " +
                   reinterpret_cast<const char*>(sqlite3_column_text(st, 1)) + " " +
                   reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
  sqlite3_finalize(st);
  sqlite3_close(h);
  EXPECT_EQ(rows, (std::vector<std::string>{"1 r1 #r1", "2 edited #edited", "3 r3 #r3", "4 r4 #r4"}));
  // The row the cursor stands on reads the columns computed from those saved as the file now holds them: after an
  // edit, on a walk and off it, and after rows set by their bookmarks. A computed text left empty (tail) is the
  // table's own: it keeps no edit of the row's other columns out.
  EXPECT_EQ(rs->Get("tag").AsText(), "#edited");
  rows.clear();
  rs->ForEach([&](Recordset& r) {
    r.Edit();
    r.Set("a", Value(int32_t(r.Get("a").AsInteger() + 10)));
    r.Set("b", "x" + r.Get("b").AsText());
    r.Update();
    rows.push_back(r.Get("a").AsText() + " " + r.Get("rowid").AsText() + " " + r.Get("tag").AsText());
    return true;
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"13 13 #xr1", "14 14 #xedited", "11 11 #xr3", "14 14 #xr4"}));
  rs->SetBookmark(marks[3]);
  rs->SetForRows("a", {{marks[3], Value(int32_t(50))}});
  EXPECT_EQ(rs->Get("rowid").AsText(), "50");
  rs->SetBookmark(marks[2]);
  rs->Edit();
  rs->Set("a", 7);
  rs->Update();
  EXPECT_EQ(rs->Get("rowid").AsText() + " " + rs->Get("tag").AsText(), "7 #xr3");
}

// Rows of a table whose tree was damaged, found on pages no tree reaches, that fit one of the engine's own
// tables as well as the file's table (its shape): they go back to the file's table. Rows that fit the
// engine's table better go there, and the counts say so, as they say where every other table's rows went.
TEST_F(LocalDb, RowsOfPagesNoTreeReachesGoToTheEnginesTablesOnlyWhenTheyFitThemBetter) {
  struct Case {
    const char* shape;
    std::vector<FieldType> columns;
    bool widened;               // a third text column added after the rows were written
    const char* countedBeside;  // the engine's table the counts name beside the file's, when any
  } cases[] = {
      {"two texts, as the engine's properties", {FieldType::Text, FieldType::Text}, false, nullptr},
      {"three texts and three integers, as the engine's index records",
       {FieldType::Text, FieldType::Text, FieldType::Text, FieldType::Long, FieldType::Long, FieldType::Long}, false,
       nullptr},
      {"two texts written before a third was added", {FieldType::Text, FieldType::Text}, true, "localdb_props"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    {
      auto db = Workspace0().CreateDatabase(path_, "");
      TableDef t;
      t.name = "T";
      for (std::size_t i = 0; i < c.columns.size(); ++i) t.CreateField("c" + std::to_string(i), c.columns[i], 40);
      db->AppendTableDef(t);
      auto rs = db->OpenRecordset("T");
      Workspace0().BeginTrans();
      for (int i = 1; i <= 300; ++i) {
        rs->AddNew();
        for (std::size_t k = 0; k < c.columns.size(); ++k)
          rs->Set("c" + std::to_string(k), c.columns[k] == FieldType::Text ? Value("row " + std::to_string(i) + std::string(30, 'n'))
                                                                            : Value(static_cast<std::int64_t>(k % 2)));
        rs->Update();
      }
      Workspace0().CommitTrans();
      rs.reset();
      if (c.widened) db->AppendField("T", FieldDef{"c9", FieldType::Text, 40, true, false});
      db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const auto before = Contents(path_);
    const auto interior = damage::DamagedFile::PagesOf(path_, "T", "internal");
    ASSERT_EQ(interior.size(), 1u);
    {
      damage::DamagedFile file(path_);
      file.Zero(interior[0].number);
      file.Save();
    }
    RepairCounts counts;
    Workspace0().RepairDatabase(path_, {}, &counts);
    std::map<std::string, std::int64_t> kept;
    for (const auto& t : counts.tables) kept[t.name] = t.kept;
    if (!c.countedBeside) {
      EXPECT_EQ(kept, (std::map<std::string, std::int64_t>{{"T", 300}}));
      EXPECT_TRUE(Contents(path_) == before);
    } else {
      EXPECT_EQ(kept.size(), 2u);
      EXPECT_GE(kept[c.countedBeside], 300);
    }
  }
}

// A table kept without row numbers (another program's), which the rebuilt file cannot hold: the repair
// counts it as left out, its rows as not read, so that it never reports the table's loss as none.
TEST_F(LocalDb, ATableWithoutRowNumbersIsCountedAsLeftOutWithItsRows) {
  MakeFileOfRows(20);
  Plant(path_, "CREATE TABLE NoRow (Key TEXT PRIMARY KEY, v INTEGER) WITHOUT ROWID;"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
               "INSERT INTO NoRow SELECT 'key ' || i || ' of the rows without numbers', i FROM n;"
               "PRAGMA wal_checkpoint(TRUNCATE);");
  RepairCounts counts;
  Workspace0().RepairDatabase(path_, {}, &counts);
  const auto gone = std::find_if(counts.tables.begin(), counts.tables.end(), [](auto& t) { return t.name == "NoRow"; });
  ASSERT_NE(gone, counts.tables.end());
  EXPECT_TRUE(gone->leftOut);
  EXPECT_EQ(gone->unread, 500);
  EXPECT_TRUE(gone->unreadExact);
  EXPECT_EQ(counts.Unread(), 500);
  EXPECT_EQ(counts.Kept(), 20);
}

TEST(TableListTexts, ColumnsAndIndexesAreReadAsSQLiteWritesThem) {
  using localdb::detail::schema::IndexFirstColumn;
  using localdb::detail::schema::TableColumns;
  struct Case {
    const char* sql;
    const char* columns;  // name:type:key|... ; "-" for no table
  };
  const Case cases[] = {
      {R"(CREATE TABLE "Tasks" ("Id" JET_LONG INTEGER, "Desc" JET_TEXT JET_ZL VARCHAR(64)))",
       "Id:JET_LONG INTEGER:0|Desc:JET_TEXT JET_ZL VARCHAR(64):0|"},
      {"CREATE TABLE localdb_props (name TEXT PRIMARY KEY, value TEXT)", "name:TEXT:1|value:TEXT:0|"},
      {"create table if not exists main.[a b] (`x``y` int not null default 3, 'q\"' , \"w\"\"v\" varchar( 10 ) "
       "-- a comment, (\n, primary key (\"w\"\"v\"))",
       "x`y:int:0|q\":(none):0|w\"v:varchar( 10 ):1|"},
      {"CREATE TABLE t (a INTEGER PRIMARY KEY, b CHECK (b > 0), c DECIMAL(5, 2) COLLATE nocase); ATTACH 'x' AS y",
       "a:INTEGER:1|b:(none):0|c:DECIMAL(5, 2):0|"},
      // A key of several columns, named in another case than the columns, after a constraint of its own.
      {"CREATE TABLE t (Aa, b, c, CHECK (b > 0), CONSTRAINT k PRIMARY KEY (aA, C))", "Aa:(none):1|b:(none):0|c:(none):1|"},
      {"CREATE TABLE t (a, b) WITHOUT ROWID", "-"},
      {"CREATE VIRTUAL TABLE t USING fts5(a)", "-"},
      {"CREATE TABLE t AS SELECT 1", "-"},
      {"CREATE TABLE t (a TEXT", "-"},
      {"CREATE TABLE \"t (a TEXT)", "-"},
      {"CREATE VIEW v AS SELECT * FROM t", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto columns = TableColumns(c.sql);
    std::string got = columns ? "" : "-";
    for (auto& col : columns.value_or(std::vector<localdb::detail::schema::Column>{}))
      got += col.name + ":" + (col.type.empty() ? "(none)" : col.type) + ":" + (col.key ? "1" : "0") + "|";
    EXPECT_EQ(got, c.columns);
  }
  EXPECT_EQ(IndexFirstColumn(R"(CREATE UNIQUE INDEX "ix_Tasks_Id_X" ON "Tasks" ("Id"))").value_or("-"), "Id");
  EXPECT_EQ(IndexFirstColumn("create index if not exists i on t (b desc, a)").value_or("-"), "b");
  EXPECT_EQ(IndexFirstColumn("CREATE INDEX i ON t (lower(b))").value_or("-"), "-");
  EXPECT_EQ(IndexFirstColumn("CREATE INDEX i ON t").value_or("-"), "-");
}

}  // namespace
