// Opening, creating, upgrading, repairing and loading the local database, the options row and
// the segment store of batch descriptions.
#include "foundation/modDb.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <tuple>
#include <vector>

#include "automation/error.h"
#include "dialogs/dialogs.h"
#include "files/files.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/Options.h"
#include "foundation/modMain.h"
#include "process/process.h"

namespace taskhost::modDb {

std::unique_ptr<localdb::Database> SchedDb;
std::string SchedDbPath;
std::unique_ptr<localdb::Recordset> SchedulesRs, CompletedRs, OptionsRs, SchdlBdoRs, RmtSchdlRs;

// The folder a creation is building the file in (held by the creation) and the file's name there: close-down
// removes what it built, so an unfinished file never stays.
struct Creation {
  int folder = -1;
  std::string file;
};
Creation PendingCreation;
bool OptionsLoaded = false;

namespace {
// While the file is open: the lock that keeps every other scheduler (of this user or of another) off it,
// and the record of the runs in progress.
std::optional<process::InstanceLock> FileLock;
std::string LockedPath;
std::unique_ptr<process::RunRecord> Runs;
}  // namespace

process::RunRecord* RunsInProgress() { return Runs.get(); }

LoadHooks& Hooks() {
  static LoadHooks h;
  return h;
}

namespace {

localdb::Workspace& Ws() { return localdb::Workspace0(); }

[[noreturn]] void FatalMessage(std::int32_t number) {
  Global::FatalError(clsEnv::Instance().GetMessage(number));
}

// A file of a newer scheduler keeps its schema: it is refused, never relabelled or rebuilt, with one
// message whether it was being opened or repaired.
[[noreturn]] void RefuseNewerSchema(const std::string& path, std::int64_t version, const char* source) {
  std::string text = Global::FormatMessage(3812, {Variant(static_cast<std::int32_t>(version)),
                                                  Variant(static_cast<std::int32_t>(kSchemaVersion))});
  dialogs::MsgBox(path + "\r\r" + text, dialogs::kOkOnly | dialogs::kCritical);
  throw automation::AutomationError(automation::kObjectErrorBase + 3812, source, text);
}

// The schema version a file records, when it can be read.
std::optional<std::int64_t> StoredVersion(localdb::Database& db) {
  try {
    auto rs = db.OpenRecordset("SchdlrVer");
    rs->MoveFirst();
    return rs->Get("vernum").AsInteger();
  } catch (const localdb::DaoError&) {
    return std::nullopt;
  }
}

// A rebuilt file that turned out to be of a newer scheduler.
struct NewerSchema {
  std::int64_t version;
};
// A rebuilt file of an older version than the definitions it was rebuilt with: rebuilt again with its own.
struct OlderSchema {
  std::int64_t version;
};

// Whether a table the repair made from the definitions it was given (the file had lost the table's own)
// has other columns as the file's version defines it: its rows were then laid out by the wrong columns.
// A table every version defines alike, or one the file still defined, is read by its own definition, and
// the file needs no second rebuild.
bool RemadeOtherwise(const localdb::RepairCounts& counts, std::int64_t definitions, std::int64_t version) {
  const auto given = SchedulerTables(definitions), own = SchedulerTables(version);
  auto columns = [](const std::vector<localdb::TableDef>& tables, const std::string& name) {
    std::vector<std::tuple<std::string, localdb::FieldType, int>> out;
    for (const auto& t : tables)
      if (t.name == name)
        for (const auto& f : t.fields) out.emplace_back(f.name, f.type, f.size);
    return out;
  };
  return std::any_of(counts.tables.begin(), counts.tables.end(), [&](const localdb::RepairCounts::Table& t) {
    return t.fromDefinition && columns(given, t.name) != columns(own, t.name);
  });
}

// The versions whose six tables are the rebuilt file's, oldest first: the columns of each (by name, the
// later columns AddLaterColumns adds set aside) and, of the indexes the definitions the repair was given do
// not define (the rebuilt file has those only when the damaged file had them), which are there. A table the
// repair made from the definitions it was given (the file had lost its own) tells nothing.
std::vector<std::int64_t> VersionsDefining(localdb::Database& db, std::int64_t definitions,
                                           const localdb::RepairCounts& counts) {
  static constexpr std::int64_t kVersions[] = {11, 13, 30, 50, 51, kSchemaVersion};
  auto lower = [](std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  auto columns = [&](const std::vector<localdb::FieldDef>& fields) {
    std::set<std::string> out;
    for (const auto& f : fields)
      if (f.name != "RegKey") out.insert(lower(f.name));
    return out;
  };
  auto indexNames = [&](const std::vector<localdb::IndexDef>& indexes) {
    std::set<std::string> out;
    for (const auto& ix : indexes) out.insert(lower(ix.name));
    return out;
  };
  const auto given = SchedulerTables(definitions), latest = SchedulerTables();
  auto remade = [&](const std::string& table) {
    return std::any_of(counts.tables.begin(), counts.tables.end(),
                       [&](const auto& t) { return t.fromDefinition && lower(t.name) == lower(table); });
  };
  std::vector<std::int64_t> fits;
  for (const std::int64_t v : kVersions) {
    const auto own = SchedulerTables(v);
    const bool all = std::all_of(own.begin(), own.end(), [&](const localdb::TableDef& t) {
      if (remade(t.name)) return true;
      const auto made = db.GetTableDef(t.name);
      if (columns(made.fields) != columns(t.fields)) return false;
      // Of the indexes a version defines (others a user may have made tell nothing), those the repair made
      // whatever the file had tell nothing either.
      std::set<std::string> madeFrom, known;
      for (const auto& g : given)
        if (g.name == t.name) madeFrom = indexNames(g.indexes);
      for (const auto& l : latest)
        if (l.name == t.name) known = indexNames(l.indexes);
      const auto there = indexNames(made.indexes), defined = indexNames(t.indexes);
      return std::all_of(known.begin(), known.end(),
                         [&](const std::string& ix) { return madeFrom.count(ix) || there.count(ix) == defined.count(ix); });
    });
    if (all) fits.push_back(v);
  }
  return fits;
}

// The rebuilt file as a start needs it, before it takes the damaged one's place: of this version or an
// older one (a newer one is refused; one whose lost table definitions were made as another version
// defines them, when the file's own defines them otherwise, is rebuilt again with its own: olderRebuilds),
// with its version row, its options row, and with the indexes the program works through. A version row that
// could not be read is written again with the version whose tables the file's are (rebuilt once more with
// that version's definitions when those the repair was given made an index that tells two versions apart;
// of versions told apart only by tables the repair made from the definitions it was given, the one whose
// columns the widest of their records fills);
// when no version's are, or two versions' alike, the repair is refused, saying why. An options row that was
// lost is written again as a new file gets it, in the shape of the file's version, before any upgrade.
void CheckRebuilt(localdb::Database& db, std::int64_t definitions, const localdb::RepairCounts& counts,
                  bool olderRebuilds) {
  auto version = StoredVersion(db);
  if (version && *version > kSchemaVersion) throw NewerSchema{*version};
  const bool versionLost = !version;
  if (versionLost) {
    for (const auto& t : SchedulerTables())
      if (!db.HasTable(t.name))
        throw localdb::DaoError(localdb::kDamagedDatabase, "its version row and its table " + t.name + " are lost");
    const auto fits = VersionsDefining(db, definitions, counts);
    if (fits.empty())
      throw localdb::DaoError(localdb::kDamagedDatabase,
                              "its version row is lost, and its tables are not those of any version of the scheduler: "
                              "which version wrote it cannot be told");
    const bool remade = std::any_of(counts.tables.begin(), counts.tables.end(), [](const auto& t) { return t.fromDefinition; });
    if (fits.size() > 1 && !remade && olderRebuilds && fits.front() != definitions)
      throw OlderSchema{fits.front()};  // its own indexes, without those the definitions given made, tell
    // Versions told apart only by tables the repair made from the definitions it was given: the records of
    // those tables tell, each holding a value for every column its table had when it was written. Of the
    // versions whose columns for such a table differ in number, the one whose number is the widest
    // record's; where the records cannot tell (as many columns, no rows), the version is not guessed.
    auto told = fits;
    if (fits.size() > 1 && remade) {
      auto width = [](std::int64_t v, const std::string& name) {
        for (const auto& t : SchedulerTables(v))
          if (t.name == name) return t.fields.size();
        return std::size_t{0};
      };
      for (const auto& t : counts.tables) {
        if (!t.fromDefinition || t.kept == 0) continue;
        const auto differ = [&](std::int64_t v) { return width(v, t.name) != width(fits.front(), t.name); };
        if (std::any_of(fits.begin(), fits.end(), differ))
          std::erase_if(told, [&](std::int64_t v) { return width(v, t.name) != t.widest; });
      }
    }
    // A file of which no row could be kept is as a new one: none is laid out or upgraded as another
    // version's when it is taken as the one whose definitions made its tables.
    if (told.size() > 1 && counts.Kept() == 0 && std::find(told.begin(), told.end(), definitions) != told.end())
      told = {definitions};
    if (told.size() == 1)
      version = told.front();
    else {
      std::string named;
      for (const auto v : told.empty() ? fits : told) named += (named.empty() ? "" : " and ") + std::to_string(v);
      throw localdb::DaoError(localdb::kDamagedDatabase, "its version row is lost, and versions " + named +
                                                             " define its tables alike: which of them wrote it cannot "
                                                             "be told, and the upgrade of each is another");
    }
  }
  if (olderRebuilds && *version != definitions && RemadeOtherwise(counts, definitions, *version))
    throw OlderSchema{*version};
  if (versionLost) {
    auto rs = db.OpenRecordset("SchdlrVer");
    rs->AddNew();
    rs->Set("vernum", *version);
    rs->Set("RegOnDate", Global::Now());
    rs->Update();
  }
  // The options row a new file starts with: a file whose row was lost gets it again, with the options
  // this run holds (as a new file does), in the columns its version has (its upgrade adds the others).
  if (db.HasTable("Options") && db.OpenRecordset("Options")->RecordCount() == 0) {
    const auto shape = db.GetTableDef("Options");
    auto rs = db.OpenRecordset("Options");
    rs->AddNew();
    WriteOptions(*rs, &shape);
    rs->Update();
  }
  db.Execute("PRAGMA wal_checkpoint(TRUNCATE)");  // rows written here go into the file, which the swap moves alone
  for (const auto& t : SchedulerTables(*version)) {
    if (!db.HasTable(t.name)) continue;
    const auto made = db.GetTableDef(t.name);
    for (const auto& ix : t.indexes)
      if (std::none_of(made.indexes.begin(), made.indexes.end(), [&](const auto& m) { return m.name == ix.name; }))
        throw localdb::DaoError(localdb::kDamagedDatabase,
                                "the index " + ix.name + " of its table " + t.name + " could not be made again");
  }
}

}  // namespace

std::string DatabasePath() {
  auto& env = clsEnv::Instance();
  return JoinPath(env.Workspace(), env.LocalDB());
}

namespace {
// Closes the file and its cursors, keeping it locked (a repair closes it so: no other scheduler may take
// it meanwhile).
void CloseFile() {
  OptionsLoaded = false;
  SchedulesRs.reset();
  CompletedRs.reset();
  OptionsRs.reset();
  SchdlBdoRs.reset();
  RmtSchdlRs.reset();
  if (SchedDb) SchedDb->Close();
  SchedDb.reset();
}
}  // namespace

void CloseDb() {
  CloseFile();
  if (PendingCreation.folder >= 0) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      ::unlinkat(PendingCreation.folder, (PendingCreation.file + suffix).c_str(), 0);
    PendingCreation = {};
  }
  Runs.reset();
  FileLock.reset();
}

void LockDatabase(const std::string& path) {
  if (FileLock && LockedPath == path) return;
  Runs.reset();
  FileLock.reset();
  // The work folder is made at the first start of a user who has none yet.
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  // Readable by others, so that another user's scheduler pointed at this file finds it held.
  try {
    FileLock = process::InstanceLock::Acquire(path + ".lock", 0644);
  } catch (...) {
    Global::FatalError(std::string("modDb.OpenDb"));
  }
  if (!FileLock) {
    Global::ClearErr();
    Global::FatalError(Global::FormatMessage(3814, {Variant(path)}));
  }
  LockedPath = path;
  // Programs of runs that a scheduler killed on this file left behind end before anything runs again.
  Runs = std::make_unique<process::RunRecord>(path + ".runs");
  try {
    if (const int ended = Runs->EndLeftovers())
      Global::AppendToFatalLog("modDb.OpenDb: ended the programs of " + std::to_string(ended) +
                               " run(s) that a stopped scheduler left running on " + path);
  } catch (...) {
    Global::CaptureError();
    Global::AppendToFatalLog("modDb.OpenDb: the programs of interrupted runs could not be ended: " +
                             Global::Err().description);
    Global::ClearErr();
  }
}

namespace {

// A file found damaged before anything was written to it: asked about, repaired and reported. False
// when it turned out to be a newer scheduler's file, which is refused as the open refuses it. found: the
// load found it so, whatever the engine finds.
bool RepairDamaged(bool found = false) {
  try {
    RepairDb(SchedDbPath, found);
    return true;
  } catch (const automation::AutomationError&) {
    return false;
  }
}

// A read of the file that met damage, before the check of the whole file has passed: the caller
// hands it on to be repaired.
[[noreturn]] void RethrowDamage(std::int32_t otherwise) {
  try {
    throw;
  } catch (const localdb::DaoError& e) {
    if (e.number() == localdb::kDamagedDatabase) throw;
  } catch (...) {
  }
  FatalMessage(otherwise);
}

}  // namespace

bool OpenDb(bool repair) {
  SchedDbPath = DatabasePath();
  LockDatabase(SchedDbPath);
  if (repair) {
    RepairDb(SchedDbPath);  // a file of a newer scheduler ends it with that error
    return false;
  }
  // With the tasks' loader installed the file is checked beside the load that follows the open, which
  // waits for the verdict before anything it read is used; without it, before the open returns. Either
  // way nothing is written to the file before its check has passed.
  const auto check = Hooks().schedules ? localdb::OpenCheck::BeforeFirstWrite : localdb::OpenCheck::Whole;
  for (int repairs = 0;; ++repairs) {
    // A file that is still found damaged once rebuilt is not rebuilt again and again.
    if (repairs > 1) FatalMessage(3805);
    try {
      SchedDb = Ws().OpenDatabase(SchedDbPath, check);
    } catch (const localdb::DaoError& e) {
      if (e.number() == localdb::kDamagedDatabase) {
        if (!RepairDamaged()) return false;
        continue;
      }
      if (e.number() != localdb::kFileNotFound) {
        // Locked, unreadable or otherwise unusable: never build a new file over an existing one.
        Global::FatalError(clsEnv::Instance().GetMessage(3805));
      }
      if (!CreateDb()) return false;
      try {
        SchedDb = Ws().OpenDatabase(SchedDbPath);
      } catch (...) {
        FatalMessage(3805);
      }
      return true;
    }
    try {
      CheckDbVersion();
      return true;
    } catch (const localdb::DaoError& e) {
      // Damage met by the version's read or found before its upgrade could write: nothing was written.
      if (e.number() != localdb::kDamagedDatabase) FatalMessage(3805);
      CloseFile();
      if (!RepairDamaged()) return false;
    } catch (const automation::AutomationError&) {
      CloseDb();
      return false;
    }
  }
}

void CheckDbVersion() {
  std::unique_ptr<localdb::Recordset> rs;
  try {
    rs = SchedDb->OpenRecordset("SchdlrVer");
  } catch (...) {
    RethrowDamage(3801);
  }
  std::int64_t version = 0;
  try {
    rs->MoveFirst();
    version = rs->Get("vernum").AsInteger();
  } catch (...) {
    RethrowDamage(3802);
  }
  rs.reset();
  if (version == kSchemaVersion) return AddLaterColumns();
  if (version > kSchemaVersion) RefuseNewerSchema(SchedDbPath, version, "modDb.CheckDbVersion");
  // A damaged file is repaired before an upgrade is asked for, let alone written.
  SchedDb->AwaitCheck();
  if (dialogs::MsgBox(clsEnv::Instance().GetMessage(3810), dialogs::kYesNo | dialogs::kExclamation) != dialogs::kYes)
    Global::RaiseMessage(3811);
  UpgradeDb(static_cast<std::int16_t>(version));
  AddLaterColumns();
}

namespace {
// A creation refused for its folder: why, and what the user can do.
[[noreturn]] void RefuseCreation(const std::string& path, const std::string& why) {
  Global::FatalError(clsEnv::Instance().GetMessage(3805) + " The new database '" + path + "' was not made: " + why);
}
struct CreationRefused {
  std::string why;
};
// What a user whose work folder others may change can do.
constexpr const char* kOwnFolder =
    " Name a work folder that only you can change (the setting WorkSpace), or have this folder made sticky "
    "(chmod +t), where no one may move another's entries.";
}  // namespace

bool CreateDb() {
  auto& env = clsEnv::Instance();
  std::string path = DatabasePath();
  // The file is built under a name of its own and takes its real name only when all six tables are in it;
  // an interrupted creation leaves nothing that looks like a database. That name lies in a folder made for
  // this creation beside the file (mkdtemp: a name that was not there, 0700, this user's): the work folder may
  // be shared, and a fixed name there (a link another account put under it first) would lead SQLite to
  // build the file elsewhere. The work folder is reached by the file services' walk and held, and so is the
  // made folder: SQLite builds through the made folder's descriptor, its entries are removed and the file is
  // named through them. In a folder others may write (not sticky), another account may move the made folder
  // aside and put its own under that name: what SQLite builds is still the file in the user's own folder,
  // wherever it went, and the file named is that one. One replaced before it was held is left where it went
  // (nothing of the user's is in it) and the creation takes a fresh one, a bounded number of times. The link
  // that names the file never replaces what is at its name.
  static constexpr const char* kSidecars[] = {"", "-wal", "-shm", "-journal"};
  std::unique_ptr<files::WalkedFolder> work;
  try {
    work = std::make_unique<files::WalkedFolder>(files::walkToFolder(path));
  } catch (const std::system_error& e) {
    // A link on the way that another account could have put there: the folder is not one to build in.
    RefuseCreation(path, files::reasonOf(e) + "." + (e.code() == std::errc::permission_denied ? kOwnFolder : ""));
  }
  const int workFd = work->fd;
  const std::string file = work->name;
  const std::string folder = work->path.has_parent_path() ? work->path.parent_path().string() : std::string(".");
  const std::string prefix = "." + file + ".creating.";
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  };
  // Empties and removes a creation's folder of this user's in the work folder, through its descriptor: never
  // through a link, never another account's folder, nothing but a creation's own files.
  auto removeFolder = [&](const std::string& name, const struct stat* expected) {
    const int fd = ::openat(workFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
        (!expected || (st.st_dev == expected->st_dev && st.st_ino == expected->st_ino))) {
      for (const char* suffix : kSidecars) ::unlinkat(fd, (file + suffix).c_str(), 0);
      ::unlinkat(workFd, name.c_str(), AT_REMOVEDIR);  // only an empty folder goes
    }
    ::close(fd);
  };
  // What a creation killed earlier left beside the file: its folders, this user's, go. The scheduler holds
  // this database's lock, so no other one is building it now. (A folder that cannot be listed keeps its
  // leftovers; the creation below says whether it can be used.)
  if (DIR* list = ::fdopendir(::openat(workFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
    std::vector<std::string> leftovers;
    while (const struct dirent* entry = ::readdir(list)) {
      const std::string name = entry->d_name;
      if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) leftovers.push_back(name);
    }
    ::closedir(list);
    for (const auto& name : leftovers) removeFolder(name, nullptr);
  }
  std::string madeName;
  struct stat madeStat {};
  Closer madeHeld{-1};
  // The creation's files go through the held folder, wherever it was moved; the folder itself only while it
  // is still the one at its name.
  auto removeMade = [&] {
    if (madeHeld.fd >= 0)
      for (const char* suffix : kSidecars) ::unlinkat(madeHeld.fd, (file + suffix).c_str(), 0);
    if (!madeName.empty()) removeFolder(madeName, &madeStat);
    madeName.clear();
    PendingCreation = {};
  };
  try {
    // The folder made, found through the held work folder: one that is not this user's private folder (another
    // account replaced it at once) is not built in, and another is made.
    constexpr int kTries = 8;
    for (int tries = 0; madeHeld.fd < 0; ++tries) {
      if (tries == kTries)
        throw CreationRefused{"another account replaced each of the " + std::to_string(kTries) +
                                 " folders made to build it in, in '" + folder + "', as soon as it was made." +
                                 kOwnFolder};
      std::string made = work->nameThrough(prefix + "XXXXXX");
      if (!::mkdtemp(made.data()))
        throw CreationRefused{"no folder can be made in '" + folder + "' to build it in (" + std::strerror(errno) + ")."};
      const std::string name = made.substr(made.size() - prefix.size() - 6);
      Closer found{::openat(workFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
      if (found.fd < 0 || ::fstat(found.fd, &madeStat) != 0 || madeStat.st_uid != ::geteuid() ||
          (madeStat.st_mode & 077) != 0)
        continue;
      std::swap(madeHeld.fd, found.fd);
      madeName = name;
    }
    PendingCreation = {madeHeld.fd, file};
    SchedDb = Ws().CreateDatabaseIn(madeHeld.fd, file, folder + "/" + madeName + "/" + file, env.DatabaseLanguage());
    CreateDbVer();
    CreateSchdlTd();
    CreateCmpltdTd();
    CreateOptionsTd();
    CreateSchdlBdoTd();
    CreateRmtScheduleTd();
    OptionsRs.reset();
    SchedDb->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    SchedDb->Close();
    SchedDb.reset();
    // A link, not a rename: a file that appeared at the path meanwhile is never replaced.
    if (::linkat(madeHeld.fd, file.c_str(), workFd, file.c_str(), 0) != 0) {
      const int error = errno;
      throw CreationRefused{error == EEXIST ? std::string("something else was put at its name while it was built.")
                                            : "it cannot take its name (" + std::string(std::strerror(error)) + ")."};
    }
    removeMade();
  } catch (const CreationRefused& refused) {
    CloseFile();
    removeMade();
    RefuseCreation(path, refused.why);
  } catch (...) {
    CloseFile();
    removeMade();
    FatalMessage(3805);
  }
  if (env.Workspace().empty()) {
    // The file is made and named; a product file the user may not write costs only the stored work
    // folder (this run knows it, and the next start finds the file in the same folder again).
    std::string folder = process::CurrentFolder();
    try {
      env.SetWorkspace(folder);
    } catch (...) {
      Global::CaptureError();
      Global::AppendToFatalLog("modDb.CreateDb: the work folder '" + folder +
                               "' could not be stored in the settings: " + Global::Err().description);
      Global::ClearErr();
    }
  }
  return true;
}

void UpgradeDb(std::int16_t v) {
  using localdb::FieldDef;
  using localdb::FieldType;
  auto text = [](const char* name, int size) { return FieldDef{name, FieldType::Text, size, true, false}; };
  auto plain = [](const char* name, FieldType t) { return FieldDef{name, t, 0, false, false}; };
  auto& ws = Ws();
  ws.BeginTrans();
  try {
    auto& db = *SchedDb;
    // A repair that lost a table's definition makes the table as this version defines it, while the
    // version row may still name an older one: what a table already has is neither added nor copied again.
    auto has = [&](const char* table, const char* field) { return db.GetTableDef(table).Field(field) != nullptr; };
    auto append = [&](const char* table, const FieldDef& field) {
      if (!has(table, field.name.c_str())) db.AppendField(table, field);
    };
    auto hasIndex = [&](const char* table, const char* index) {
      for (const auto& i : db.GetTableDef(table).indexes)
        if (i.name == index) return true;
      return false;
    };
    if (v == 11) {
      append("Options", text("Email", 75));
      append("Options", text("Desc", 75));
      append("Options", plain("ApplicationTray", FieldType::YesNo));
      auto rs = db.OpenRecordset("Options");
      rs->MoveFirst();
      rs->Edit();
      rs->Set("email", "");
      rs->Set("Desc", "");
      rs->Set("ApplicationTray", false);
      rs->Update();
    }
    if (v == 11) {
      append("Schedules", plain("RsltsCmd", FieldType::Integer));
      append("Schedules", text("RsltsCmdFName", 255));
      append("Schedules", plain("RsltsHtml", FieldType::Integer));
      append("Schedules", text("HtmlPrefix", 3));
      append("Schedules", text("HtmlDir", 255));
      append("Schedules", plain("HtmlToc", FieldType::Integer));
    }
    if (v <= 50) append("Schedules", text("DMSVer", 10));
    if (v < 52 && !hasIndex("Schedules", "Id_X")) db.AppendIndex("Schedules", localdb::IndexDef{"Id_X", "Id", false, true, true});
    if (v == 11) append("RmtSchdl", plain("SrvTyp", FieldType::YesNo));
    if (v < 30) append("RmtSchdl", plain("MSets", FieldType::YesNo));
    if (v < 50 && v != 30) {
      if (v != 13) append("Completed", text("ShareName", 255));
      append("Completed", text("AltType", 2));
      append("Completed", text("AltConnectString", 255));
    }
    constexpr int kFailOnError = localdb::Database::kFailOnError;
    if (v == 11)
      db.Execute(std::string("Update ") + "Schedules" +
                     " set [RsltsCmd]=0, [RsltsCmdFName]='' ,[HtmlPrefix]='',[HtmlDir]='',[HtmlToc]=0, [RsltsHtml]=0 ;",
                 kFailOnError);
    if (v == 11) db.Execute(std::string("Update ") + "RmtSchdl" + " set [SrvTyp]= " + "False", kFailOnError);
    if (v < 30) db.Execute(std::string(" Update ") + "RmtSchdl" + " set [MSets]=0 ;", kFailOnError);
    if (v < 50 && v != 30)
      db.Execute(v == 13 ? std::string("Update ") + "Completed" + " set [AltType]='',[AltConnectString]='' ;"
                         : std::string("Update ") + "Completed" + " set [ShareName]='',[AltType]='',[AltConnectString]='' ;",
                 kFailOnError);
    if (v == 50 && has("Schedules", "OleServerID"))
      db.Execute(std::string("Update ") + "Schedules" + " set [DMSVer]=[OleServerID];", kFailOnError);
    if (v < 52 && (v != 50 || !has("Schedules", "OleServerID"))) db.Execute(std::string("Update ") + "Schedules" + " set [DMSVer]='';", kFailOnError);
    {
      auto rs = db.OpenRecordset("SchdlrVer");
      rs->MoveFirst();
      rs->Edit();
      rs->Set("vernum", kSchemaVersion);
      rs->Set("RegOnDate", Global::Now());
      rs->Update();
    }
    if (v == 11) {
      for (const char* old : {"Cancelled", "TalvexSql"})
        if (db.HasTable(old)) db.DeleteTableDef(old);
    }
    if (v == 50 && has("Schedules", "OleServerID")) db.DeleteField("Schedules", "OleServerID");
    ws.CommitTrans();
  } catch (...) {
    Global::CaptureError();
    try {
      ws.Rollback();
    } catch (...) {
    }
    Global::FatalError(std::string("UpgradeDb."));
  }
}

void RepairDb(const std::string& path, bool found) {
  auto& env = clsEnv::Instance();
  Global::ClearErr();
  // A sound file of a newer scheduler is refused before anything is asked or copied.
  std::optional<std::int64_t> version;
  bool damaged = found;
  try {
    auto db = Ws().OpenDatabase(path);
    version = StoredVersion(*db);
  } catch (const localdb::DaoError& e) {
    // damaged or unreadable: the repair finds out what it holds
    damaged = damaged || e.number() == localdb::kDamagedDatabase;
  }
  if (version && *version > kSchemaVersion) RefuseNewerSchema(path, *version, "modDb.RepairDb");
  // Only a file the engine (or the load) finds damaged is called so: "repair" asked for on the command
  // line may well be given a sound one.
  std::string question = path + "\r\r" + (damaged ? env.GetMessage(3813) + " " : std::string()) + env.GetMessage(3807);
  if (dialogs::MsgBox(question, dialogs::kOkCancel | dialogs::kQuestion) != dialogs::kOk)
    Global::FatalError(env.GetMessage(3808));
  std::string copy;
  localdb::RepairCounts counts;
  try {
    // A damaged one is found out when it has been rebuilt, before it takes the original's place. Tables
    // whose definitions were lost are made as this version defines them; a file of an older one that
    // defined such a table otherwise is then rebuilt once more with that version's (its rows written by
    // that version's columns), for its upgrade to carry every value as it does for a sound file.
    std::int64_t definitions = kSchemaVersion;
    for (int rebuilds = 0;; ++rebuilds) {
      try {
        copy = Ws().RepairDatabase(
            path, [&](localdb::Database& db) { CheckRebuilt(db, definitions, counts, rebuilds == 0); }, &counts,
            SchedulerTables(definitions));
        break;
      } catch (const OlderSchema& older) {
        definitions = older.version;
      }
    }
  } catch (const NewerSchema& newer) {
    Global::SetBusyPointer(false);
    RefuseNewerSchema(path, newer.version, "modDb.RepairDb");
  } catch (...) {
    Global::CaptureError();
    Global::SetBusyPointer(false);
    Global::FatalError(env.GetMessage(3806));
  }
  Global::SetBusyPointer(false);
  const std::string summary = RepairSummary(path, counts);
  Global::AppendToFatalLog("modDb.RepairDb: " + summary);
  // Rows on a page that could not be read are not counted (a damaged page of rows says nothing of how many it
  // held): such a loss is shown too.
  const bool lostAny =
      counts.Unread() > 0 || !counts.UnreadExact() || counts.pagesMissing > 0 || counts.indexesLeftOut > 0;
  dialogs::MsgBox(env.GetMessage(3809) + "\r\r" + copy + (lostAny ? "\r\r" + summary : ""),
                  dialogs::kOkOnly);
}

std::string RepairSummary(const std::string& path, const localdb::RepairCounts& counts) {
  std::string text = "The repair of '" + path + "' kept " + std::to_string(counts.Kept()) + " row(s)";
  std::string lost, remade;
  for (const auto& t : counts.tables) {
    // A table remade from the program's definition has no tree of its own to read to its end: its rows
    // are those found where they lie.
    if (t.fromDefinition) remade += (remade.empty() ? "" : ", ") + t.name;
    if (t.unread == 0 && t.refused == 0 && ((!t.givenUp && t.unreadExact) || t.fromDefinition)) continue;
    lost += (lost.empty() ? "" : ", ") + t.name + ": " + (t.unreadExact ? "" : "about ") + std::to_string(t.unread);
    if (!t.unreadExact && !t.givenUp && t.damagedPages > 0)
      lost += ", " + std::to_string(t.damagedPages) + " page(s) of it could not be read";
    if (t.refused > 0)
      lost += ", " + std::to_string(t.refused) + " record(s) left out that did not fit its columns or repeated a key";
    if (t.leftOut) lost += ", the table left out: its pages were another table's";
    else if (t.givenUp) lost += ", not read to its end";
  }
  std::string indexes;
  for (const auto& t : counts.tables)
    for (const auto& ix : t.indexesLeftOut) indexes += (indexes.empty() ? "" : ", ") + t.name + "." + ix;
  if (!indexes.empty()) indexes = " Indexes not made again, for room: " + indexes + ".";
  std::string computed;
  for (const auto& t : counts.tables)
    for (const auto& c : t.columnsLeftOut) computed += (computed.empty() ? "" : ", ") + t.name + "." + c;
  if (!computed.empty()) indexes += " Columns computed as they are read, which the rebuilt tables lack: " + computed + ".";
  if (!remade.empty())
    indexes += " The definitions of " + remade +
               " were lost: those tables were made again as this version defines them, with every row found that "
               "fits them.";
  if (counts.pagesMissing > 0)
    return text + "; the file was cut short: " + std::to_string(counts.pagesMissing) + " of the " +
           std::to_string(counts.pagesNamed) + " page(s) its header names are missing, and the rows on them are lost" +
           (lost.empty() ? "" : " (besides: " + lost + ")") + "." + indexes;
  if (counts.unplaced > 0)
    lost += (lost.empty() ? "" : ", ") + std::to_string(counts.unplaced) + " row(s) that fit none of the tables";
  if (lost.empty()) return text + (remade.empty() ? "; every row could be read." : "; every row found was kept.") + indexes;
  // Parts not read to their end, whose rows were all found elsewhere or none; or pages that could not be read,
  // whose rows cannot be counted.
  if (counts.Unread() == 0)
    return text + (counts.UnreadExact() ? "; no row is known to be lost (" : "; rows on what could not be read may be lost (") +
           lost + ")." + indexes;
  return text + "; " + (counts.UnreadExact() ? "" : "about ") + std::to_string(counts.Unread()) +
         " row(s) could not be read (" + lost + ")." + indexes;
}

namespace {
// A row of the program's tables numbered where no bookmark names it (below 0, past four bytes: a file another
// program wrote, or one an earlier repair kept so) would end the load at the first such row, and a table
// holding one past them takes no new row: the file goes to its repair as a damaged one does (which numbers
// such rows within the range), before anything is loaded. The lowest and the highest row of each table tell.
void RequireBookmarks() {
  for (const auto& t : SchedulerTables()) {
    if (!SchedDb->HasTable(t.name)) continue;
    auto rs = SchedDb->OpenRecordset(t.name);
    if (rs->EOF_()) continue;
    try {
      rs->Bookmark();
      rs->MoveLast();
      rs->Bookmark();
    } catch (const localdb::DaoError& e) {
      if (e.number() != localdb::kNotValidBookmark) throw;
      Global::AppendToFatalLog("modDb.LoadDb: " + std::string(e.what()) + " The file goes to its repair.");
      throw localdb::DaoError(localdb::kDamagedDatabase, e.what());
    }
  }
}

void Load() {
  try {
    RequireBookmarks();
    RmtSchdlRs = SchedDb->OpenRecordset("RmtSchdl");
    Global::SetBusyPointer(true);
    LoadOptions();
    if (Hooks().schedules) {
      Hooks().schedules();
    } else {
      SchedulesRs = SchedDb->OpenRecordset("Schedules");
      SchedulesRs->SetIndex("Id_X");
      SchdlBdoRs = SchedDb->OpenRecordset("SchdlBDO");
    }
    // The tasks were read while the whole file was checked beside them: none of them is used, and
    // nothing is written, before the verdict (a damaged file is repaired and loaded again).
    SchedDb->AwaitCheck();
    if (Hooks().completedJobs)
      Hooks().completedJobs();
    else
      CompletedRs = SchedDb->OpenRecordset("Completed");
    Global::SetBusyPointer(false);
  } catch (...) {
    RethrowDamage(3805);
  }
}
}  // namespace

void LoadDb() {
  for (int repairs = 0;; ++repairs) {
    try {
      Load();
      return;
    } catch (const localdb::DaoError&) {
      // Damage found before anything was written: the load keeps nothing of what it read. The file is
      // repaired as one the open refuses, then opened and loaded again; a rebuilt file found damaged
      // again ends the program.
      if (!SchedDb || repairs > 0) FatalMessage(3805);
      Global::SetBusyPointer(false);
      CloseFile();
      if (!RepairDamaged(true)) FatalMessage(3805);  // a newer scheduler's file after all: nothing can be loaded
      if (!OpenDb()) FatalMessage(3805);
    }
  }
}

// ---- values of columns ----

Variant FieldValue(const localdb::Recordset& rs, std::string_view field) {
  const localdb::FieldDef& f = rs.FieldInfo(field);
  localdb::Value v = rs.Get(field);
  if (v.IsNull()) return Variant::Null();
  switch (f.type) {
    case localdb::FieldType::YesNo: return Variant(v.AsInteger() != 0);
    case localdb::FieldType::Integer: return Variant(static_cast<std::int16_t>(v.AsInteger()));
    case localdb::FieldType::Long: return Variant(static_cast<std::int32_t>(v.AsInteger()));
    case localdb::FieldType::DateTime: return Variant::Date(v.AsDouble());
    case localdb::FieldType::Text: return Variant(v.AsText());
    case localdb::FieldType::LongBinary: return Variant(v.AsBytes());
  }
  return Variant::Null();
}

void SetFieldValue(localdb::Recordset& rs, std::string_view field, const Variant& value) {
  const localdb::FieldDef& f = rs.FieldInfo(field);
  if (value.IsNull() || value.IsEmpty()) {
    rs.Set(field, localdb::Value());
    return;
  }
  switch (f.type) {
    case localdb::FieldType::YesNo: rs.Set(field, value.ToBool()); break;
    case localdb::FieldType::Integer: rs.Set(field, value.ToInt16()); break;
    case localdb::FieldType::Long: rs.Set(field, static_cast<std::int64_t>(value.ToInt32())); break;
    case localdb::FieldType::DateTime: rs.Set(field, value.ToDate()); break;
    case localdb::FieldType::Text: rs.Set(field, value.ToString()); break;
    case localdb::FieldType::LongBinary:
      if (value.type() == automation::VarType::ByteArray) {
        rs.Set(field, localdb::Value(value.AsBytes()));
      } else {
        std::string text = value.ToString();
        rs.Set(field, localdb::Value(localdb::Bytes(text.begin(), text.end())));
      }
      break;
  }
}

// ---- the options row ----

namespace {
std::int16_t Int16(const localdb::Value& v) {
  std::int64_t i = v.AsInteger();
  if (i < INT16_MIN || i > INT16_MAX) throw automation::AutomationError(automation::kOverflow, "LoadOptions", "Overflow");
  return static_cast<std::int16_t>(i);
}
std::int16_t Truth(const localdb::Value& v) { return v.AsInteger() != 0 ? -1 : 0; }
}  // namespace

void LoadOptions() {
  try {
    OptionsRs = SchedDb->OpenRecordset("Options");
    OptionsRs->MoveFirst();
    auto& o = clsOptions::Instance();
    auto& rs = *OptionsRs;
    // Every option goes through its write member, so a stored value out of its range ends the
    // load; the log then names the column and the value, and the row is left as it is.
    auto set = [&](const char* column, auto&& apply) {
      localdb::Value v = rs.Get(column);
      try {
        apply(v);
      } catch (const automation::AutomationError& e) {
        throw automation::AutomationError(e.number(), "LoadOptions",
                                          std::string("The stored value '") + v.AsText() + "' of column " + column +
                                              " is refused" + (e.description().empty() ? "." : ": " + e.description()));
      }
    };
    set("WarnPriorToDel", [&](auto& v) { o.SetWarnPriorToDelete(Truth(v)); });
    set("WarnPriorToExit", [&](auto& v) { o.SetWarnPriorToExit(Truth(v)); });
    if (!clsEnv::Instance().IsRvwRemoteOnly())
      o.SetExecuteOn(kExecServer);
    else
      set("NewTaskExecOn", [&](auto& v) { o.SetExecuteOn(Int16(v)); });
    set("NewTaskExecAt", [&](auto& v) { o.SetExecuteAt(Int16(v)); });
    set("NewTaskRunAtHH", [&](auto& v) { o.SetRunAtHour(Int16(v)); });
    set("NewTaskRunAtMM", [&](auto& v) { o.SetRunAtMin(Int16(v)); });
    set("NotifyAlertWithMsg", [&](auto& v) { o.SetNotifyWithIcon(Truth(v)); });
    set("NotifyAlertAudbly", [&](auto& v) { o.SetNotifyWithSound(Truth(v)); });
    set("NotifyPollingFreq", [&](auto& v) { o.SetPollingFrequency(Int16(v)); });
    set("StartExecWithin", [&](auto& v) { o.SetStartWithin(Int16(v)); });
    set("PurgeCanndOptn", [&](auto& v) { o.SetPurgeCancelled(Truth(v)); });
    set("PurgeCanndAfterDays", [&](auto& v) { o.SetPurgeCancelledAfter(Int16(v)); });
    set("PurgeCmpltdOptn", [&](auto& v) { o.SetPurgeCompleted(Truth(v)); });
    set("PurgeCmpltdAfterDays", [&](auto& v) { o.SetPurgeCompletedAfter(Int16(v)); });
    set("IgnoreServerTasks", [&](auto& v) { o.SetIgnoreServerTasks(Truth(v)); });
    set("IgnoredSince", [&](auto& v) { o.SetIgnoredSince(v.AsDouble()); });
    set("email", [&](auto& v) { o.SetUserEmail(v.AsText()); });
    set("Desc", [&](auto& v) { o.SetUserDescription(v.AsText()); });
    set("ApplicationTray", [&](auto& v) { o.SetApplicationTray(Truth(v)); });
    OptionsLoaded = true;
  } catch (const localdb::DaoError& e) {
    if (e.number() == localdb::kDamagedDatabase) throw;  // a start repairs the file and loads it again
    Global::FatalError(std::string("LoadOptions. "));
  } catch (...) {
    Global::FatalError(std::string("LoadOptions. "));
  }
}

void ReviseOptions() {
  try {
    auto& rs = *OptionsRs;
    rs.MoveFirst();
    rs.Edit();
    WriteOptions(rs);
    rs.Update();
  } catch (...) {
    Global::CaptureError();
    Global::FatalError("ReviseOptions. " + Global::Err().description);
  }
}

void WriteOptions(localdb::Recordset& rs, const localdb::TableDef* shape) {
  {
    // With a shape, only the columns it has.
    auto set = [&](const char* column, const localdb::Value& value) {
      if (!shape || shape->Field(column)) rs.Set(column, value);
    };
    auto& o = clsOptions::Instance();
    set("WarnPriorToDel", o.WarnPriorToDelete());
    set("WarnPriorToExit", o.WarnPriorToExit());
    if (!clsEnv::Instance().IsRvwRemoteOnly()) o.SetExecuteOn(kExecServer);
    set("NewTaskExecOn", o.ExecuteOn());
    set("NewTaskExecAt", o.ExecuteAt());
    set("NewTaskRunAtHH", o.RunAtHour());
    set("NewTaskRunAtMM", o.RunAtMin());
    set("NotifyAlertWithMsg", o.NotifyWithIcon());
    set("NotifyAlertAudbly", o.NotifyWithSound());
    set("NotifyPollingFreq", o.PollingFrequency());
    set("StartExecWithin", o.StartWithin());
    set("PurgeCanndOptn", o.PurgeCancelled());
    set("PurgeCanndAfterDays", o.PurgeCancelledAfter());
    set("PurgeCmpltdOptn", o.PurgeCompleted());
    set("PurgeCmpltdAfterDays", o.PurgeCompletedAfter());
    set("IgnoreServerTasks", o.IgnoreServerTasks() != 0);
    set("IgnoredSince", o.IgnoredSince());
    set("email", o.UserEmail());
    set("Desc", o.UserDescription());
    set("ApplicationTray", o.ApplicationTray() != 0);
  }
}

// ---- the segment store ----

bool StoreBDOInDB(std::int32_t id, automation::ObjectRef& description, bool replace) {
  try {
    if (!SchdlBdoRs) SchdlBdoRs = SchedDb->OpenRecordset("SchdlBDO");
    auto& rs = *SchdlBdoRs;
    if (replace && rs.RecordCount() > 0) {
      // A task without a stored description simply gets its first one.
      for (rs.MoveFirst(); !rs.EOF_(); rs.MoveNext()) {
        if (rs.Get("Id").AsInteger() == id) rs.Delete();
        dialogs::PumpMessages();
      }
    }
    std::string file = description->Call("GetRepresentation").ToString();
    std::ifstream in(file, std::ios::binary);
    if (!in) throw automation::AutomationError(automation::kFileNotFound, "modDb.StoreBDOInDb", "Cannot read " + file);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::size_t length = bytes.size();
    std::size_t count = length / kSegmentSize + (length % kSegmentSize ? 1 : 0);
    if (count > static_cast<std::size_t>(kMaxSegments))
      throw automation::AutomationError(automation::kOverflow, "modDb.StoreBDOInDb",
                                        "The batch description is longer than the segment store holds.");
    for (std::size_t i = 1; i <= count; ++i) {
      localdb::Bytes seg(kSegmentSize, 0);
      std::size_t from = (i - 1) * kSegmentSize;
      std::size_t n = std::min<std::size_t>(kSegmentSize, length - from);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), n, seg.begin());
      rs.AddNew();
      rs.Set("Id", id);
      rs.Set("SegNum", static_cast<std::int64_t>(i));
      rs.Set("Seg", seg);
      rs.Set("SegSz", static_cast<std::int64_t>(i == count && length % kSegmentSize ? length % kSegmentSize : kSegmentSize));
      rs.Update();
    }
    std::remove(file.c_str());
    return true;
  } catch (...) {
    Global::CaptureError();
    description.reset();
    if (modMain::ReleaseReportWriterObjects) modMain::ReleaseReportWriterObjects();
    Global::FatalError(std::string("modDb.StoreBDOInDb"));
  }
}

namespace {

// The stored segments of a schedule's description, by their numbers; none when it has no segment rows.
std::optional<std::map<std::int64_t, localdb::Bytes>> StoredSegments(std::int32_t id) {
  if (!SchdlBdoRs) SchdlBdoRs = SchedDb->OpenRecordset("SchdlBDO");
  auto& rs = *SchdlBdoRs;
  // The segments are put together by their numbers, wherever they lie in the table.
  std::map<std::int64_t, localdb::Bytes> segments;
  if (rs.RecordCount() > 0) {
    for (rs.MoveFirst(); !rs.EOF_(); rs.MoveNext()) {
      if (rs.Get("Id").AsInteger() == id) {
        std::int64_t num = rs.Get("SegNum").AsInteger();
        std::int64_t size = rs.Get("SegSz").AsInteger();
        localdb::Bytes seg = rs.Get("Seg").AsBytes();
        if (size < 1 || size > kSegmentSize || static_cast<std::size_t>(size) > seg.size() || segments.count(num))
          throw automation::AutomationError(automation::kObjectErrorBase + 4003, "modDb.ReadBDOFromDB",
                                            "Segment " + std::to_string(num) + " of the stored batch description of task " +
                                                std::to_string(id) + " is damaged.");
        seg.resize(static_cast<std::size_t>(size));
        segments.emplace(num, std::move(seg));
      }
      dialogs::PumpMessages();
    }
  }
  if (segments.empty()) return std::nullopt;
  std::int64_t expect = 1;
  for (auto& [num, seg] : segments)
    if (num != expect++)
      throw automation::AutomationError(automation::kObjectErrorBase + 4003, "modDb.ReadBDOFromDB",
                                        "The stored batch description of task " + std::to_string(id) +
                                            " lacks segment " + std::to_string(expect - 1) + ".");
  return segments;
}

[[noreturn]] void CannotWrite(const std::string& fileName, const std::system_error& e) {
  throw automation::AutomationError(75, "modDb.ReadBDOFromDB",
                                    "Cannot write " + fileName + " (" + files::reasonOf(e) +
                                        "); the file is left as it was.");
}

}  // namespace

bool ReadBDOFromDB(std::int32_t id, files::ReplacingWriter& out) {
  const auto segments = StoredSegments(id);
  if (!segments) return false;
  try {
    for (auto& [num, seg] : *segments) out.write(seg.data(), seg.size());
  } catch (const std::system_error& e) {
    CannotWrite(out.target().string(), e);
  }
  return true;
}

bool ReadBDOFromDB(std::int32_t id, const std::string& fileName) {
  const auto segments = StoredSegments(id);
  if (!segments) return false;
  // Written beside the file and put in its place whole once it is on the disk: a full disk or a crash
  // leaves the earlier file as it was (another user may be reading it), never an empty or half one.
  try {
    files::ReplacingWriter out(fileName);
    for (auto& [num, seg] : *segments) out.write(seg.data(), seg.size());
    out.commit();
  } catch (const std::system_error& e) {
    CannotWrite(fileName, e);
  }
  return true;
}

}  // namespace taskhost::modDb
