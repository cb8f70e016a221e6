// Repair of a damaged file: keep a copy of the original, salvage every readable row into a new
// file built beside it, check the new file, and only then put it in the original's place. The new
// file's tables and indexes are made from their definitions (the columns the damaged file names, the
// indexes the engine recorded), never by running a statement text the damaged file holds: such a
// text could do anything a statement can, such as writing other files. A file that cannot be
// rebuilt is left exactly as it was, and no half-built file remains.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <pwd.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "files/claim.h"
#include "files/files.h"
#include "internal.h"
#include "pages.h"
#include "schema.h"
#include "utf8/characters.h"

namespace localdb {

using namespace detail;

namespace {

std::mutex stepsMutex;
RepairStepObserver stepObserver;

// A file step of the repair about to be taken: a test may stop the repair there.
void Step(const std::string& name) {
  RepairStepObserver observer;
  {
    std::lock_guard<std::mutex> lock(stepsMutex);
    observer = stepObserver;
  }
  if (observer) observer(name);
}

// The most a repair takes of a file and its log together, in bytes: it holds both in memory while it works.
constexpr std::uint64_t kLargestRepaired = std::uint64_t{2} << 30;

// The allowance of one repair, in the reader's small steps (a page, a cell, a value weighed against a
// table): a few per byte of the damaged file. Reading a sound file's pages once, every record weighed
// against its own table and those left over against a few others, takes far less.
constexpr std::int64_t kStepsAtLeast = 4096;
constexpr std::int64_t kStepsPerByte = 16;

std::string Folder(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The folder of the file being repaired, held open: every file step of the repair names its files
// relative to it (they all lie beside the file), so a folder renamed or replaced by another while the
// repair runs is never written into, and a step never depends on the folder's path again.
class WorkFolder {
 public:
  explicit WorkFolder(const std::string& fileInIt)
      : path_(Folder(fileInIt)), fd_(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) throw DaoError(kCannotOpenFile, "Cannot open the folder '" + path_ + "': " + std::strerror(errno));
  }
  ~WorkFolder() { ::close(fd_); }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // A file to read, never through a link, never waiting on a pipe.
  int OpenToRead(const std::string& file) const {
    return ::openat(fd_, Name(file), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  // A new file, private to this user: never an entry that was there (a link included).
  int CreateNew(const std::string& file) const {
    return ::openat(fd_, Name(file), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  int Unlink(const std::string& file) const { return ::unlinkat(fd_, Name(file), 0); }
  int Rename(const std::string& from, const std::string& to) const { return ::renameat(fd_, Name(from), fd_, Name(to)); }
  int Lstat(const std::string& file, struct stat* st) const { return ::fstatat(fd_, Name(file), st, AT_SYMLINK_NOFOLLOW); }
  // What stands at a name, looked at without being opened (a descriptor whose close drops no lock of this
  // process's on it, never through a link, never waiting on a pipe), and the file so looked at opened to read
  // through that descriptor: the very file looked at, whatever the name holds by then.
  int Look(const std::string& file, struct stat* st) const {
    const int look = ::openat(fd_, Name(file), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (look >= 0 && ::fstat(look, st) != 0) {
      const int e = errno;
      ::close(look);
      errno = e;
      return -1;
    }
    return look;
  }
  // The file looked at (Look), opened through that descriptor, to read or to write: the very file looked at. A file
  // this process has open already is reached through a descriptor it has (DescriptorHolding): its locks (SQLite's)
  // would go with any other descriptor of it closed again; *held is set then, and the descriptor is not the
  // caller's to close.
  static int OpenLookedAt(int look, const struct stat& at, int access, bool* held = nullptr) {
    if (const int fd = DescriptorHolding(at); fd >= 0) {
      if (held) *held = true;
      if (!held) errno = EBUSY;
      return held ? fd : -1;
    }
    if (held) *held = false;
    return ::open(("/proc/self/fd/" + std::to_string(look)).c_str(), access | O_NONBLOCK | O_CLOEXEC);
  }
  void Sync() const { ::fsync(fd_); }

 private:
  // A file's name within the folder: every file of a repair lies beside the repaired one.
  const char* Name(const std::string& file) const {
    const auto slash = file.rfind('/');
    return file.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  }
  std::string path_;
  int fd_;
};

// Whether an entry at one of the repair's own names may be a repair's of this file: one of this user's,
// of the file's owner or of the administrator. Another account may make entries in a folder others may
// write (a sticky one included) under any name not yet taken; such an entry is never taken as the
// repair's, moved or removed.
bool Ours(const struct stat& st, uid_t owner) {
  return st.st_uid == ::geteuid() || st.st_uid == owner || st.st_uid == 0;
}

// Removes an entry at one of the repair's own names if it is ours (see Ours); true when none stays.
bool RemoveOurs(const WorkFolder& dir, const std::string& p, uid_t owner) {
  struct stat st;
  if (dir.Lstat(p, &st) != 0) return errno == ENOENT;
  return Ours(st, owner) && (dir.Unlink(p) == 0 || errno == ENOENT);
}

void RemoveWithSidecars(const WorkFolder& dir, const std::string& p, uid_t owner) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal", "-log"}) RemoveOurs(dir, p + suffix, owner);
}

// The account of a process, by name where it has one.
std::string AccountOf(pid_t pid) {
  struct stat st;
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return {};
  if (const struct passwd* pw = ::getpwuid(st.st_uid)) return pw->pw_name;
  return std::to_string(st.st_uid);
}

// The process that holds an open folder locked, as the kernel lists its locks; 0 when it cannot be told.
pid_t FolderLockHolder(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return 0;
  std::ifstream locks("/proc/locks");
  std::string line;
  // Each line: a number, FLOCK, ADVISORY, READ or WRITE, the process, then major:minor:inode (hex major
  // and minor), start and end.
  char want[64];
  std::snprintf(want, sizeof want, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::string number, kind, advisory, mode, where;
    long pid = 0;
    if (!(in >> number >> kind) || kind != "FLOCK" || !(in >> advisory >> mode >> pid >> where)) continue;
    if (where == want && pid > 0 && pid != ::getpid()) return static_cast<pid_t>(pid);
  }
  return 0;
}

// Holds the folder of a file while a repair swaps the file or an open settles a swap a repair left
// unfinished: the two never act on one file at once (within one process or across them). Either holds it
// for a few renames; any program that can read the folder can lock it too (another account's included),
// so a holder that keeps it for longer than a swap takes is not waited on for good: the step is refused,
// saying so (refused starts the error), every file left as it is.
class FolderLock {
 public:
  FolderLock(const WorkFolder& dir, const std::string& refused) : fd_(dir.Fd()) {
    constexpr int kTries = 500;  // of 10 ms each: five seconds
    for (int tried = 0; ::flock(fd_, LOCK_EX | LOCK_NB) != 0; ++tried) {
      if (errno != EWOULDBLOCK && errno != EINTR)
        throw DaoError(kCannotOpenFile, refused + "its folder cannot be locked: " + std::strerror(errno) + ".");
      if (tried == kTries) {
        // Another program (of this account or another) keeps it: named, with what the user can do; every
        // file is left as it is, so nothing is lost by trying again once it lets go.
        const pid_t holder = FolderLockHolder(fd_);
        const std::string who =
            holder ? "the program of process " + std::to_string(holder) + " (account '" + AccountOf(holder) + "')"
                   : "another program";
        throw DaoError(kCannotOpenFile, refused + who + " has held its folder '" + dir.Path() + "' locked for " +
                                            std::to_string(kTries / 100) +
                                            " seconds. The files are left as they are: end that program, or ask its "
                                            "owner or an administrator to, then start again.");
      }
      ::usleep(10000);
    }
  }
  ~FolderLock() { ::flock(fd_, LOCK_UN); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

// The repair's work names beside the file, in sets numbered from 0: the scratch copy it reads (and that
// copy's log), the rebuilt file, and the old log while the rebuilt file takes its file's place. A repair
// works under the first set none of whose names another account took (in a folder others may write, any
// name not yet taken may be made by anyone, as many as it likes: so the sets have no last number); the
// settle of a stopped swap looks for the old log under every set that has an entry in the folder, and
// pairs it with the rebuilt file of the same set.
std::string WorkName(const std::string& path, const char* what, int set) {
  return path + ".repair-" + what + (set ? std::to_string(set) : "");
}
std::string ScratchName(const std::string& path, int set) { return WorkName(path, "source", set); }
std::string RebuiltName(const std::string& path, int set) { return WorkName(path, "new", set); }
std::string OldLogName(const std::string& path, int set) { return WorkName(path, "oldlog", set); }
// The old file's rollback journal while the rebuilt file takes its place, beside its old log.
std::string OldJournalName(const std::string& path, int set) { return OldLogName(path, set) + "-journal"; }
// What may stand beside a work file: the copy's part while it is written, its log, and what SQLite keeps
// beside a file it opens.
constexpr const char* kWorkSuffixes[] = {"", "-wal", "-shm", "-journal", "-log", ".copying", "-log.copying"};

// The numbers of the sets of work names of the file at path that have an entry in its folder (whoever's),
// in order; listed from the folder itself, so that a set past any number planted entries reach is found.
// Nothing when the folder cannot be listed.
std::set<int> WorkSetsIn(const std::string& path) {
  std::set<int> sets;
  const auto slash = path.rfind('/');
  const std::string base = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".repair-";
  DIR* d = ::opendir(Folder(path).c_str());
  if (!d) return sets;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name.substr(0, base.size()) != base) continue;
    std::string_view rest = name.substr(base.size());
    bool known = false;
    for (const char* what : {"source", "new", "oldlog"})
      if (rest.substr(0, std::strlen(what)) == what) {
        rest.remove_prefix(std::strlen(what));
        known = true;
        break;
      }
    if (!known) continue;
    // The set's number: none for set 0, else digits without a leading zero, within an int.
    std::size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    if (digits > 9 || (digits > 0 && rest[0] == '0')) continue;
    const int set = digits ? std::stoi(std::string(rest.substr(0, digits))) : 0;
    rest.remove_prefix(digits);
    if (std::any_of(std::begin(kWorkSuffixes), std::end(kWorkSuffixes), [&](const char* s) { return rest == s; }))
      sets.insert(set);
  }
  ::closedir(d);
  return sets;
}

// Whether an entry is one a repair of this file may have made and may take as its own work file: a plain
// file of ours (see Ours) with no other name, so that neither another account's file nor a link another
// account made to one of the user's files is ever moved, laid over the file or removed as the repair's.
bool OwnWorkFile(const struct stat& st, uid_t owner) {
  return S_ISREG(st.st_mode) && Ours(st, owner) && st.st_nlink == 1;
}


// The whole file looked at (WorkFolder::Look), as it stands (a file this process has open through the descriptor it
// has: see WorkFolder::OpenLookedAt); nothing, errno saying why, when it cannot be read whole.
std::optional<std::string> ReadWhole(int fd);
std::optional<std::string> ReadLookedAt(int look, const struct stat& at) {
  bool held = false;
  const int fd = WorkFolder::OpenLookedAt(look, at, O_RDONLY, &held);
  if (fd < 0) return std::nullopt;
  if (held) Step("read held");
  auto out = ReadWhole(fd);
  int e = errno;
  if (!held) ::close(fd);
  // (A descriptor another part of the process has may be closed as it is read, and its number given to another
  // file: what was read is the file's only where the descriptor still is the file's once read.)
  struct stat after;
  if (held && out && (::fstat(fd, &after) != 0 || after.st_dev != at.st_dev || after.st_ino != at.st_ino)) {
    out.reset();
    e = EBADF;
  }
  errno = e;
  return out;
}

// The whole of an open file, from its start; nothing, errno saying why, when it cannot be read whole.
std::optional<std::string> ReadWhole(int fd) {
  std::optional<std::string> out(std::in_place);
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.reset();
      break;
    }
    out->append(buf, static_cast<std::size_t>(n));
    at += n;
    if (out->size() > kLargestRepaired) {  // grown past what was looked at
      errno = EFBIG;
      out.reset();
      break;
    }
  }
  return out;
}

// Whether the entry at name is a rollback journal SQLite would play back into the file beside it: a file of ours
// with one name (see OwnWorkFile) that begins as a journal SQLite has not yet cleared does. Anything else there
// SQLite's opens refuse (another account's file, a second name, the user's notes moved there) or never play back
// (a journal whose header was cleared at its commit).
// With kept, the journal's descriptor (open to write) is the caller's, to empty that very file wherever its name then
// leads.
bool PlayedBack(const WorkFolder& dir, const std::string& name, uid_t owner, struct stat& at, int* kept = nullptr) {
  const int look = dir.Look(name, &at);
  if (look < 0) return false;
  // (Not one this process has open, as another database or beside one: that is none of this file's, and closed
  // again it would lose the locks this process holds on it.)
  const int fd = OwnWorkFile(at, owner) ? WorkFolder::OpenLookedAt(look, at, kept ? O_RDWR : O_RDONLY) : -1;
  ::close(look);
  unsigned char head[8] = {};
  const bool begins = fd >= 0 && ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                      std::memcmp(head, kJournalMagic, sizeof head) == 0;
  if (begins && kept) *kept = fd;
  else if (fd >= 0) ::close(fd);
  return begins;
}

// The whole write-ahead log beside a file: nothing only when there is none ("no such file"). A log that
// is there but is not a plain file (a link, a pipe, a folder), or that cannot be read whole, refuses the
// repair: going on without it would lose every row only it holds, and the swap would remove it. So does one
// that is not a file of ours with one name (see OwnWorkFile), as the open refuses it: another account that
// may change the folder may have put the log of a database of his there, whose pages would be read as the
// file's, and the rebuilt file, its copy and the file itself be his database.
std::optional<std::string> ReadLog(const WorkFolder& dir, const std::string& p, uid_t owner, const std::string& refused) {
  struct stat st;
  const int look = dir.Look(p, &st);
  if (look < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw DaoError(kCannotOpenFile, refused + "its log '" + p + "' cannot be looked at: " + std::strerror(errno) + ".");
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(look);
    throw DaoError(kCannotOpenFile, refused + "its log '" + p + "' is not a plain file.");
  }
  if (!OwnWorkFile(st, owner)) {
    ::close(look);
    if (Ours(st, owner))
      throw DaoError(kCannotOpenFile, refused + "its log '" + p + "' has another name besides, which another account "
                                      "may have made. Keep that file, which may hold rows not yet in the database: "
                                      "have its other name removed (find -samefile shows it), then start again.");
    throw DaoError(kCannotOpenFile, refused + "its log '" + p + "' is another account's file (another account that "
                                    "may change the folder may have put it there). Have it removed, or keep the "
                                    "database in a folder only you can change.");
  }
  auto out = ReadLookedAt(look, st);
  const int e = errno;
  ::close(look);
  if (!out) throw DaoError(kCannotOpenFile, refused + "its log '" + p + "' cannot be read: " + std::strerror(e) + ".");
  return out;
}

// A whole plain file, never read through a link; nothing when there is none.
std::optional<std::string> ReadPlain(const WorkFolder& dir, const std::string& p) {
  struct stat st;
  const int look = dir.Look(p, &st);
  if (look < 0) return std::nullopt;
  auto out = S_ISREG(st.st_mode) ? ReadLookedAt(look, st) : std::nullopt;
  const int e = errno;
  ::close(look);
  errno = e;
  return out;
}

// Gives a file the owner and mode of another; false when the owner could not be kept.
bool TakeOwnerAndMode(int fd, const struct stat& like) {
  if ((like.st_uid != ::geteuid() || like.st_gid != ::getegid()) && ::fchown(fd, like.st_uid, like.st_gid) != 0)
    return false;
  return ::fchmod(fd, like.st_mode & 07777) == 0;
}

// Writes content as a new file at to, replacing an entry of ours that has that name (a link is
// replaced, never followed); another account's entry there refuses the write. With like, the file gets
// that owner and mode, or stays private to this user when the owner cannot be kept.
void WriteCopy(const WorkFolder& dir, const std::string& content, const std::string& to, uid_t owner,
               const struct stat* like, const std::string& step = {}) {
  std::string part = to + ".copying";
  struct stat st;
  for (const std::string* name : std::initializer_list<const std::string*>{&part, &to})
    if (dir.Lstat(*name, &st) == 0 && !Ours(st, owner))
      throw DaoError(kCannotOpenFile, "Cannot write '" + to + "': another account's file stands at '" + *name + "'");
  RemoveOurs(dir, part, owner);
  int fd = dir.CreateNew(part);
  if (fd < 0) throw DaoError(kCannotOpenFile, "Cannot create '" + part + "': " + std::strerror(errno));
  bool ok = true;
  for (std::size_t done = 0; ok && done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  if (ok && like) TakeOwnerAndMode(fd, *like);  // a copy never more open than its original
  ok = ok && ::fsync(fd) == 0;
  int e = errno;
  ::close(fd);
  if (ok && !step.empty()) Step(step + ": in place");
  if (!ok || dir.Rename(part, to) != 0) {
    e = ok ? errno : e;
    dir.Unlink(part);
    throw DaoError(kCannotOpenFile, "Cannot write '" + to + "': " + std::strerror(e));
  }
}

// The copy of the original: an identical copy already kept serves again, else the first free name of
// path.bak, path.bak1 ... ; once ownCopies of the user's own copies stand before a free name, the last of
// them is replaced, so the user's copies stay bounded. A name at which another account made an entry (its
// file, its log or a part of either) is never used, reused or cleared, nor counted: the copy goes to another
// name, and since the names are looked for in one listing of the folder, no number of such entries runs them
// out. A copy is whole or absent: its log takes its name first and the file last, so a copy a repair was
// stopped in leaves at most a log without its file, or a part under a work name; the next repair removes such
// leftovers of the names it looks at before it takes one. A copy being replaced loses its file first.
std::string KeepCopy(const WorkFolder& dir, const std::string& path, const std::string& main, const std::optional<std::string>& wal,
                     const struct stat& like, int ownCopies) {
  const uid_t owner = like.st_uid;
  auto slot = [&](int n) { return path + ".bak" + (n ? std::to_string(n) : ""); };
  constexpr const char* kParts[] = {"", "-wal", ".copying", "-wal.copying"};
  auto names = [&](int n) {
    std::vector<std::string> out;
    const std::string name = slot(n).substr(path.rfind('/') + 1);
    for (const char* part : kParts) out.push_back(name + part);
    return out;
  };
  int own = 0;
  bool identical = false;
  auto serves = [&](int n) {
    const std::string name = slot(n);
    struct stat st;
    for (const char* part : kParts)
      if (dir.Lstat(name + part, &st) == 0 && !Ours(st, owner)) return false;
    RemoveOurs(dir, name + ".copying", owner);
    RemoveOurs(dir, name + "-wal.copying", owner);
    if (dir.Lstat(name, &st) != 0) {
      RemoveOurs(dir, name + "-wal", owner);  // a stopped copy's log without its file
      return true;
    }
    if (static_cast<std::uint64_t>(st.st_size) == main.size()) {  // else not read to be told apart
      auto kept = ReadPlain(dir, name);
      identical = kept && *kept == main && ReadPlain(dir, name + "-wal").value_or("") == wal.value_or("");
      if (identical) return true;
    }
    return ++own >= ownCopies;
  };
  int n = 0;
  try {
    n = files::firstFreeNumber(dir.Fd(), names, serves);
  } catch (const std::system_error& e) {
    throw DaoError(kCannotOpenFile, "No copy of '" + path + "' can be kept: its folder cannot be listed (" +
                                        files::reasonOf(e) + "). It is left as it was.");
  }
  const std::string chosen = slot(n);
  if (identical) return chosen;
  struct stat st;
  if (dir.Lstat(chosen, &st) == 0) {
    RemoveOurs(dir, chosen, owner);
    dir.Sync();
  }
  Step("keep log");
  if (wal) WriteCopy(dir, *wal, chosen + "-wal", owner, &like, "keep log");
  else RemoveOurs(dir, chosen + "-wal", owner);
  dir.Sync();
  Step("keep file");
  WriteCopy(dir, main, chosen, owner, &like, "keep file");
  dir.Sync();
  return chosen;
}

// A folder of the repair's own beside the file, made new (0700) so that no other account may put an entry in it or
// take one out: SQLite opens a copy there, where no other account can make or move the files it opens beside it
// (what: its name's part, "check" or "journal"). It goes at the end of its scope, with the copy's files. Where none
// can be made, the repair is refused: what it says is refused, then why, then tail.
class OwnFolder {
 public:
  OwnFolder(const WorkFolder& dir, const std::string& path, const char* what, const std::string& refused,
            const std::string& tail)
      : dir(dir) {
    // (Named so that no other account can foresee the name and take it first.)
    for (int n = 0; n < 64 && own.empty(); ++n) {
      const std::string name = path.substr(path.rfind('/') + 1) + ".repair-" + what + "-" + UnforeseeableTag();
      if (::mkdirat(dir.Fd(), name.c_str(), 0700) == 0) own = name;
      else if (errno != EEXIST) break;
    }
    if (!own.empty()) {
      Step("own folder");
      sub = ::openat(dir.Fd(), own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (sub < 0) {
      const int e = errno;
      if (!own.empty()) ::unlinkat(dir.Fd(), own.c_str(), AT_REMOVEDIR);
      throw DaoError(kCannotOpenFile, refused + "no folder of its own can be made beside it (" + std::strerror(e) + ")" + tail);
    }
    // The folder opened is the one made: another account that may change the folder could have put one of his own
    // at its name meanwhile (or moved one of the user's there). Only a folder of this user's, private and empty, is
    // worked in; any other is left as it is.
    struct stat st;
    bool empty = false;
    if (::fstat(sub, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700 && st.st_nlink == 2) {
      if (DIR* listed = ::fdopendir(::fcntl(sub, F_DUPFD_CLOEXEC, 0))) {
        empty = true;
        for (const dirent* e; empty && (e = ::readdir(listed));)
          empty = std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0;
        ::closedir(listed);
      }
    }
    if (!empty) {
      ::close(sub);
      throw DaoError(kCannotOpenFile, refused + "the folder made for it beside it, '" + own +
                                          "', was replaced as it was made (another account may change the folder)" + tail);
    }
  }
  // The copy's name in the folder, reached through the folder's own descriptor (never its name again).
  std::string Copy() const { return "/proc/self/fd/" + std::to_string(sub) + "/r.db"; }
  ~OwnFolder() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlinkat(sub, (std::string("r.db") + suffix).c_str(), 0);
    ::close(sub);
    ::unlinkat(dir.Fd(), own.c_str(), AT_REMOVEDIR);
  }
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  std::string own;  // its name beside the file
  int sub = -1;     // its descriptor

 private:
  const WorkFolder& dir;
};

// The file as SQLite reads it with the rollback journal beside it played back (a crash's, or one an open played back
// but could not remove): copies of the two in a folder of the repair's own, opened by SQLite, which plays the
// journal's pages into the copy as into any file it opens (or, where the journal is none it would play, leaves it
// as it was). Refused (refused: the start of the refusal) where that cannot be done.
std::string PlayedBackInto(const WorkFolder& dir, const std::string& path, const std::string& main,
                           const std::string& journal, const std::string& refused, const std::string& tail) {
  OwnFolder own(dir, path, "journal", refused, tail);
  auto put = [&](const char* name, const std::string& bytes) {
    const int fd = ::openat(own.sub, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
    const int e = errno;
    if (fd >= 0) ::close(fd);
    errno = e;
    return ok;
  };
  struct stat made;
  if (!put("r.db", main) || !put("r.db-journal", journal) ||
      ::fstatat(own.sub, "r.db", &made, AT_SYMLINK_NOFOLLOW) != 0)
    throw DaoError(kCannotOpenFile, refused + "its rollback journal cannot be played back (" + std::strerror(errno) + ")" + tail);
  sqlite3* h = OpenHeld(own.sub, "r.db", made, path);
  // The first read plays a journal back, before the file's own pages are looked at: a file whose pages the journal
  // does not mend is still played back, and read by the repair as it then stands.
  TakeJournalNameRefused();  // (one of an earlier open on this thread is no part of this one)
  const int rc = sqlite3_exec(h, "PRAGMA schema_version", nullptr, nullptr, nullptr);
  // (A file the journal names that was refused says why: see TakeRefusal.)
  std::string why = TakeRefusal(rc);
  if (why.empty()) why = sqlite3_errmsg(h);
  sqlite3_close_v2(h);
  // A file the journal named among the journals of a transaction over several databases was refused only once the
  // journal was played back into the copy, as an open of the file plays it: the copy is the file as SQLite reads it.
  const bool namesRefused = (rc & 0xff) == SQLITE_CANTOPEN && TakeJournalNameRefused();
  if (!namesRefused && ((rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_CANTOPEN ||
                        (rc & 0xff) == SQLITE_FULL || (rc & 0xff) == SQLITE_NOMEM))
    throw DaoError(kCannotOpenFile, refused + "its rollback journal cannot be played back (" + why + ")" + tail);
  struct stat at;
  const int look = ::openat(own.sub, "r.db", O_PATH | O_NOFOLLOW | O_CLOEXEC);
  auto played = look >= 0 && ::fstat(look, &at) == 0 ? ReadLookedAt(look, at) : std::nullopt;
  const int e = errno;
  if (look >= 0) ::close(look);
  if (!played) throw DaoError(kCannotOpenFile, refused + "its rollback journal cannot be played back (" + std::strerror(e) + ")" + tail);
  return *played;
}

struct Handle {
  sqlite3* h = nullptr;
  ~Handle() {
    if (h) sqlite3_close_v2(h);
  }
  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : sqlite3_errmsg(h);
      sqlite3_free(err);
      throw DaoError(kDamagedDatabase, m + " (" + sql.substr(0, 60) + ")");
    }
  }
  // The rows of a query, each column as a text.
  std::vector<std::vector<std::string>> Rows(const std::string& sql, const std::string& arg, const std::string& what) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw DaoError(kDamagedDatabase, what + " cannot be read (" + sqlite3_errmsg(h) + ")");
    sqlite3_bind_text(st, 1, arg.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::vector<std::string>> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      auto& row = out.emplace_back();
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        auto t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        row.emplace_back(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
      }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw DaoError(kDamagedDatabase, what + " cannot be read (" + sqlite3_errmsg(h) + ")");
    return out;
  }
};

// A name in lower case, as SQLite compares names (ASCII letters only).
std::string LowerCase(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// ---- the rows of the damaged copy, read from its pages ----
//
// The rows are read from the file's own pages rather than through SQLite's reading of each table: a
// damaged root or interior page hides every row below it from such a reading, and a page counted twice
// hides the one it replaced, though the rows themselves lie intact on their leaf pages. Each table's
// tree is walked from its root as far as its pages can be read; then every table leaf page that no tree
// reached and the free-page list does not name is read as well, and its rows go to the table whose
// columns they fit. A row is kept only where its values fit the table's declared columns, so that the
// rows of another table's page, reached through a damaged pointer, never pass for the table's own. Every
// page is read for one table at the most, and all of it is paid from one allowance, so the work of the
// whole repair, like what it writes, stays in proportion to the file, whatever its schema names.

// What a column takes, by the type the engine declared for it. A column of a table the engine did not
// make (no type of the engine's in its declaration) takes any value.
enum class Takes : std::uint8_t { Anything, Short, Long, Date, Text, Bytes, Integer };

struct ColumnShape {
  Takes takes = Takes::Anything;
  bool required = false;
  bool rowidAlias = false;  // the row number itself (an INTEGER PRIMARY KEY): its records hold Null there
};

ColumnShape ShapeOf(const std::string& declared, bool rowidAlias) {
  ColumnShape c;
  c.rowidAlias = rowidAlias;
  if (declared.find("JET_") == std::string::npos) return c;
  const FieldDef f = ParseDeclaredType("", declared);
  c.required = f.required;
  switch (f.type) {
    case FieldType::YesNo:
    case FieldType::Integer: c.takes = Takes::Short; break;
    case FieldType::Long: c.takes = Takes::Long; break;
    case FieldType::DateTime: c.takes = Takes::Date; break;
    case FieldType::Text: c.takes = Takes::Text; break;
    case FieldType::LongBinary: c.takes = Takes::Bytes; break;
  }
  return c;
}

// A column's type in the rebuilt file, for a column another SQL tool declared (no type of the engine's):
// as it was declared (INTEGER, REAL, VARCHAR(20) ...), so that the column gives back the kind of value it
// stored, not a text made of it; a declaration of anything but names and numbers (it is read from the
// damaged file, and is put into a statement) by the kind of value SQLite gives such a declaration.
std::string PlainType(const std::string& declared) {
  const bool plain = std::all_of(declared.begin(), declared.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ' ' || c == '(' || c == ')' || c == ',' ||
           c == '+' || c == '-' || c == '.';
  });
  const auto open = std::count(declared.begin(), declared.end(), '('),
             close = std::count(declared.begin(), declared.end(), ')');
  if (plain && open <= 1 && open == close && declared.find('(') <= declared.find(')')) return declared;
  std::string upper;
  for (char c : declared) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto has = [&](const char* w) { return upper.find(w) != std::string::npos; };
  if (has("INT")) return "INTEGER";
  if (has("CHAR") || has("CLOB") || has("TEXT")) return "TEXT";
  if (has("BLOB") || upper.empty()) return "BLOB";
  if (has("REAL") || has("FLOA") || has("DOUB")) return "REAL";
  return "NUMERIC";
}

// The statement that makes a table of the rebuilt file: the engine's columns as the engine declares them,
// the others as they were declared (declared: each field's declaration in the damaged file, where known).
std::string RebuiltTableSql(const TableDef& def, const std::vector<std::string>& declared) {
  std::string sql = "CREATE TABLE " + Quote(def.name) + " (";
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const bool plain = i < declared.size() && declared[i].find("JET_") == std::string::npos;
    sql += (i ? ", " : "") + Quote(def.fields[i].name) + " " +
           (plain ? PlainType(declared[i]) : DeclaredType(def.fields[i]));
  }
  return sql + ")";
}

// The columns of the engine's own tables as the engine writes them: the name of a property (its key) and
// its text; a recorded index's table, name and column, then three flags.
std::vector<ColumnShape> OwnShape(const std::string& table) {
  const ColumnShape key{Takes::Text, true, false}, text{Takes::Text, false, false}, flag{Takes::Integer, false, false};
  if (table == kPropsTable) return {key, text};
  return {text, text, text, flag, flag, flag};
}

// Whether a stored value is one the engine writes into such a column: an integer within the column's
// range for its integer types (16 bits for Integer and Yes/No, 32 for Long), a number for a date, a
// text for a text (the column's affinity makes one of whatever else is written there), and a text or
// bytes for a long binary value. Null fits every column but a required one.
bool Fits(const ColumnShape& c, const pages::Stored& v) {
  using K = pages::Stored::Kind;
  if (v.kind == K::Null) return !c.required;
  switch (c.takes) {
    case Takes::Anything: return true;
    case Takes::Short: return v.kind == K::Integer && v.i >= INT16_MIN && v.i <= INT16_MAX;
    case Takes::Long: return v.kind == K::Integer && v.i >= INT32_MIN && v.i <= INT32_MAX;
    case Takes::Integer: return v.kind == K::Integer;
    case Takes::Date: return v.kind == K::Integer || v.kind == K::Real;
    case Takes::Text: return v.kind == K::Text;
    case Takes::Bytes: return v.kind == K::Blob || v.kind == K::Text;
  }
  return false;
}

// One row of the file's table list, as read from its pages.
struct SchemaRow {
  std::int64_t rowid = 0;
  std::string type, name, table, sql;
  bool hasSql = false;
  std::uint32_t root = 0;
};

// One table being salvaged: where its tree begins, what its columns take, and what was found of it.
struct Salvaged {
  std::string name;
  std::uint32_t root = 0;
  std::vector<ColumnShape> columns;  // as the damaged file's records lay them out
  std::vector<std::string> names;     // their names
  // For each column of the rebuilt table, the record's value it takes (the engine's own tables keep only
  // the columns the engine defines).
  std::vector<std::size_t> from;
  bool sink = true;  // false: the table list itself, read for its rows (the definitions), kept nowhere
  std::vector<SchemaRow> schemaRows;
  // The table as the rebuilt file makes it, and whether it has made it yet (a table whose tree begins at
  // a page another table's tree begins at is made only when rows are found for it, or at the end while
  // the rebuilt file stays within the damaged file's size).
  std::optional<TableDef> def;
  std::vector<std::string> declared;  // each field's type as the damaged file declared it, where known
  bool made = false;
  bool leftOut = false;  // not made at all: the rebuilt file lacks the table
  // One of the engine's own tables given rows of pages no tree reached that a table of the file fits too.
  bool tookTheFiles = false;
  std::string insertSql, removeSql;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* remove = nullptr;
  bool withRowid = false;  // the insert names the row number (a column may have taken every name of it)
  // The row numbers of the rows kept, each with whether its record was read where the page it lies on
  // does not vouch for it (a damaged page, or a number out of its place in the tree): such a row gives
  // way to a row of the same number read where the page does.
  std::unordered_map<std::int64_t, bool> rowids;
  // The integer columns an index names, each with the highest value the damaged file gave it.
  std::vector<std::pair<std::size_t, std::optional<std::int64_t>>> keys;
  // The trees of the table's indexes, with the key column each begins with (when it is one of keys).
  struct IndexTree {
    std::uint32_t root;
    std::optional<std::size_t> key;
  };
  std::vector<IndexTree> indexes;
  std::vector<std::vector<std::int64_t>> named;  // the row numbers each index read whole names
  // For a key column, the row an index read whole names for each of its values (nothing where the index
  // names two rows for one value).
  std::map<std::size_t, std::unordered_map<std::int64_t, std::optional<std::int64_t>>> keyRows;
  std::vector<std::int64_t> unreadRows;  // row numbers of records that could not be read, or were refused
  // Parts of the tree that could not be read, by the row numbers their parents give them.
  struct Gap {
    std::optional<std::int64_t> after, upTo;
  };
  std::vector<Gap> gaps;
  RepairCounts::Table out;

  Salvaged() = default;
  Salvaged(const Salvaged&) = delete;
  Salvaged& operator=(const Salvaged&) = delete;
  ~Salvaged() {
    sqlite3_finalize(insert);
    sqlite3_finalize(remove);
  }

  void NoteKey(std::size_t column, std::int64_t value) {
    for (auto& [at, highest] : keys)
      if (at == column && (!highest || value > *highest)) highest = value;
  }
};

// Which cells of a leaf stand where the page vouches for their row numbers: within the bounds the tree
// gives the page, and in the longest rising run of numbers the page holds (a number changed by damage
// breaks the page's order; the others keep it).
std::vector<bool> InPlace(const std::vector<std::optional<std::int64_t>>& rowids, std::optional<std::int64_t> after,
                          std::optional<std::int64_t> upTo) {
  const std::size_t n = rowids.size();
  std::vector<bool> out(n, false);
  std::vector<std::size_t> tails, previous(n, SIZE_MAX);
  for (std::size_t i = 0; i < n; ++i) {
    if (!rowids[i] || (after && *rowids[i] <= *after) || (upTo && *rowids[i] > *upTo)) continue;
    const std::int64_t r = *rowids[i];
    const auto at = std::lower_bound(tails.begin(), tails.end(), r,
                                     [&](std::size_t k, std::int64_t v) { return *rowids[k] < v; });
    if (at != tails.begin()) previous[i] = *(at - 1);
    if (at == tails.end()) tails.push_back(i);
    else *at = i;
  }
  for (std::size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = previous[i]) out[i] = true;
  return out;
}

class Salvage {
 public:
  Salvage(const pages::File& file, pages::Allowance& allowance)
      : file_(file),
        allowance_(allowance),
        state_(static_cast<std::size_t>(file.Held()) + 1, kUnread),
        owner_(state_.size(), 0),
        weighing_(state_.size(), 0) {}

  std::int64_t unplaced = 0;

  // The table's tree from its root: its rows go to the rebuilt file.
  void ReadTree(Salvaged& t) {
    if (file_.Slot(t.root) == 0 || state_[file_.Slot(t.root)] != kUnread) {
      // A root outside the file (or on a page missing from it), or one read before for another table (a schema may name one root for many
      // tables): the table is not read, and its rows, if any, are found among the pages no tree reached.
      ++t.out.damagedPages;
      t.out.givenUp = true;
      t.gaps.push_back({});
      return;
    }
    struct Step {
      std::uint32_t page;
      std::optional<std::int64_t> after, upTo;
    };
    std::vector<Step> steps{{t.root, std::nullopt, std::nullopt}};
    std::string bytes;
    while (!steps.empty()) {
      if (!allowance_.Spend(file_.ReadCost())) {
        t.out.givenUp = true;
        return;
      }
      const Step s = steps.back();
      steps.pop_back();
      auto gap = [&] {
        ++t.out.damagedPages;
        t.gaps.push_back({s.after, s.upTo});
      };
      // A page already read is not read again: a page counted twice, or a loop of pages.
      if (!Claim(s.page) || !file_.Read(s.page, bytes)) {
        gap();
        continue;
      }
      const pages::TreePage p = file_.Parse(s.page, bytes);
      if (p.damaged) gap();
      if (p.kind == pages::PageKind::TableInterior) {
        std::optional<std::int64_t> after = s.after;
        const std::size_t first = steps.size();
        for (const auto& child : p.children) {
          steps.push_back({child.page, after, child.upTo ? child.upTo : s.upTo});
          if (child.upTo) after = child.upTo;
        }
        std::reverse(steps.begin() + static_cast<std::ptrdiff_t>(first), steps.end());  // read in row order
      } else if (p.kind == pages::PageKind::TableLeaf) {
        leaf_ = s.page;
        if (!ReadLeaf(t, bytes, p, s.after, s.upTo)) {
          // Rows that do not fit the table: another table's page, left for the reading of unreached pages.
          state_[file_.Slot(s.page)] = kLeftOver;
          if (!p.damaged) gap();
        }
      } else if (!p.damaged) {
        gap();
      }
    }
  }

  // An index's tree: the row numbers it names (when it is read whole), the row it names for each value of
  // its key column, and that column's highest value.
  void ReadIndex(Salvaged& t, const Salvaged::IndexTree& index) {
    bool whole = file_.Slot(index.root) != 0 && state_[file_.Slot(index.root)] == kUnread;
    std::vector<std::int64_t> named;
    std::unordered_map<std::int64_t, std::optional<std::int64_t>> rows;
    std::vector<std::uint32_t> steps;
    if (whole) steps.push_back(index.root);
    std::string bytes;
    while (!steps.empty()) {
      if (!allowance_.Spend(file_.ReadCost())) return;
      const std::uint32_t page = steps.back();
      steps.pop_back();
      if (!Claim(page) || !file_.Read(page, bytes)) {
        whole = false;
        continue;
      }
      leaf_ = page;
      const pages::TreePage p = file_.Parse(page, bytes);
      const bool interior = p.kind == pages::PageKind::IndexInterior;
      if (p.damaged || (!interior && p.kind != pages::PageKind::IndexLeaf)) whole = false;
      for (const auto& child : p.children) steps.push_back(child.page);
      for (const std::uint32_t at : p.cells) {
        // An entry: the key's values, then the row number.
        if (!file_.IndexCell(bytes, at, interior, payload_, [&](std::uint32_t o) { return Claim(o); }, allowance_) ||
            !pages::Record(payload_, values_) || !allowance_.Spend(static_cast<std::int64_t>(values_.size())) ||
            values_.size() < 2 || values_.back().kind != pages::Stored::Kind::Integer) {
          whole = false;
          continue;
        }
        named.push_back(values_.back().i);
        if (index.key && values_.front().kind == pages::Stored::Kind::Integer) {
          t.NoteKey(*index.key, values_.front().i);
          auto [it, fresh] = rows.emplace(values_.front().i, values_.back().i);
          if (!fresh) it->second.reset();  // two rows for one value: it names neither for certain
        }
      }
    }
    if (!whole) return;
    t.named.push_back(std::move(named));
    if (index.key && !t.keyRows.count(*index.key)) t.keyRows[*index.key] = std::move(rows);
  }

  // The entries of a table kept in a tree of an index's kind (a table without row numbers, which the rebuilt
  // file cannot hold), counted into out as rows not read, as far as its pages can be read. False when its
  // root is no page of that kind: a tree of rows is left to the reading of unreached pages.
  bool CountEntries(std::uint32_t root, RepairCounts::Table& out) {
    using K = pages::PageKind;
    std::string bytes;
    if (file_.Slot(root) == 0 || state_[file_.Slot(root)] != kUnread || !allowance_.Spend(file_.ReadCost()) ||
        !file_.Read(root, bytes))
      return false;
    if (const K kind = file_.Parse(root, bytes).kind; kind != K::IndexInterior && kind != K::IndexLeaf) return false;
    std::vector<std::uint32_t> steps{root};
    while (!steps.empty()) {
      if (!allowance_.Spend(file_.ReadCost())) {
        out.unreadExact = false;
        break;
      }
      const std::uint32_t page = steps.back();
      steps.pop_back();
      const bool read = Claim(page) && file_.Read(page, bytes);
      const pages::TreePage p = read ? file_.Parse(page, bytes) : pages::TreePage{};
      const bool index = p.kind == K::IndexInterior || p.kind == K::IndexLeaf;
      if (!index || p.damaged) {
        out.unreadExact = false;
        ++out.damagedPages;
      }
      if (!index) continue;
      for (const auto& child : p.children) steps.push_back(child.page);
      out.unread += static_cast<std::int64_t>(p.cells.size());
    }
    return true;
  }

  // The table leaf pages no tree reached and the free-page list does not name: each goes to the table its
  // rows fit best (the most rows that fit, then the most whose width is the table's, then a table the file
  // defines before the engine's own, then the most values a typed column took); rows that fit no table are
  // counted as unplaced. The engine's own tables hold a few rows each, on their root pages: a page of rows
  // that fits one of the file's tables as well is that table's.
  void ReadUnreached(const std::vector<Salvaged*>& tables, const std::function<void(Salvaged&)>& make) {
    for (const std::uint32_t page : file_.FreePages(allowance_))
      if (state_[file_.Slot(page)] == kUnread) state_[file_.Slot(page)] = kFree;
    std::string bytes;
    struct Score {
      std::int64_t fit = 0, width = 0, defined = 0, typed = 0;
      bool operator<(const Score& o) const {
        return std::tie(fit, width, defined, typed) < std::tie(o.fit, o.width, o.defined, o.typed);
      }
    };
    std::vector<Score> score(tables.size());
    for (std::uint32_t slot = 1; slot <= file_.Held(); ++slot) {
      if (state_[slot] != kUnread && state_[slot] != kLeftOver) continue;
      const std::uint32_t page = file_.PageIn(slot);
      if (!allowance_.Spend(file_.ReadCost())) return;
      if (!file_.Read(page, bytes)) continue;
      const pages::TreePage p = file_.Parse(page, bytes);
      // Any other page stays unread: it may be the overflow page of a row on a leaf further on.
      if (p.kind != pages::PageKind::TableLeaf) continue;
      state_[slot] = kRead;
      leaf_ = page;
      for (std::size_t k = 0; k < tables.size(); ++k) score[k] = Score{0, 0, tables[k]->def ? 1 : 0, 0};
      std::int64_t records = 0;
      BeginWeighing();
      for (const std::uint32_t at : p.cells) {
        if (Cell(bytes, at, false) != CellRead::Record) continue;
        ++records;
        for (std::size_t k = 0; k < tables.size(); ++k) {
          std::int64_t typed = 0;
          if (Fitting(*tables[k], &typed)) {
            ++score[k].fit;
            score[k].typed += typed;
            if (values_.size() == tables[k]->columns.size()) ++score[k].width;
          }
        }
      }
      if (allowance_.Out()) return;
      const auto best = std::max_element(score.begin(), score.end());
      if (best == score.end() || best->fit == 0) {
        unplaced += records;
        continue;
      }
      Salvaged& t = *tables[static_cast<std::size_t>(best - score.begin())];
      if (!t.made) make(t);
      if (!t.def)
        for (std::size_t k = 0; k < tables.size(); ++k) t.tookTheFiles |= tables[k]->def && score[k].fit > 0;
      KeepRows(t, bytes, p, std::nullopt, std::nullopt);
    }
  }

 private:
  enum State : std::uint8_t { kUnread, kRead, kLeftOver, kFree };
  enum class CellRead { Record, Damaged, Nothing };

  // Marks a page read, unless it was read before or is none the files hold (a missing page is never read).
  bool Claim(std::uint32_t page) {
    const std::uint32_t slot = file_.Slot(page);
    if (slot == 0 || state_[slot] != kUnread) return false;
    state_[slot] = kRead;
    return true;
  }

  // A new weighing of the current leaf's rows: each overflow page is read at most once in it.
  void BeginWeighing() { ++weighings_; }

  // The cell of a table leaf at `at` into rowid_ and values_; its overflow pages are claimed when `claim`,
  // else only weighed: an overflow page is read for one leaf only (the first whose rows named it), and
  // once in each weighing of that leaf's rows, however many of its cells name it.
  CellRead Cell(const std::string& bytes, std::uint32_t at, bool claim) {
    auto take = [&](std::uint32_t page) {
      const std::uint32_t o = file_.Slot(page);
      if (o == 0 || (owner_[o] && owner_[o] != leaf_)) return false;
      if (claim) return Claim(page);
      if (state_[o] != kUnread || weighing_[o] == weighings_) return false;
      owner_[o] = leaf_;
      weighing_[o] = weighings_;
      return true;
    };
    if (!file_.TableCell(bytes, at, rowid_, payload_, take, allowance_))
      return rowid_ ? CellRead::Damaged : CellRead::Nothing;
    if (!pages::Record(payload_, values_)) return CellRead::Damaged;
    return allowance_.Spend(static_cast<std::int64_t>(values_.size())) ? CellRead::Record : CellRead::Nothing;
  }

  // Whether the record read last fits the table: no more values than it has columns, and each value one
  // the column takes. A record shorter than its table is read as SQLite reads it, the columns added after
  // it was written being empty. typed, when given, learns how many values a column of a known type took.
  bool Fitting(const Salvaged& t, std::int64_t* typed = nullptr) {
    const auto& cols = t.columns;
    if (values_.empty() || values_.size() > cols.size()) return false;
    if (!allowance_.Spend(1 + static_cast<std::int64_t>(values_.size()))) return false;
    std::int64_t known = 0;
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (cols[i].rowidAlias && values_[i].kind == pages::Stored::Kind::Null) continue;
      if (!Fits(cols[i], values_[i])) return false;
      if (cols[i].takes != Takes::Anything && values_[i].kind != pages::Stored::Kind::Null) ++known;
    }
    if (typed) *typed = known;
    return true;
  }

  // A leaf met in the table's tree: false when it holds records and fewer than half of them fit the table,
  // which then leaves it to others.
  bool ReadLeaf(Salvaged& t, const std::string& bytes, const pages::TreePage& p, std::optional<std::int64_t> after,
                std::optional<std::int64_t> upTo) {
    if (!t.sink) {
      // The table list: its rows are the definitions of the file's tables and indexes.
      for (const std::uint32_t at : p.cells) {
        if (Cell(bytes, at, true) != CellRead::Record || values_.size() != 5) {
          ++t.out.refused;  // a definition that cannot be read
          continue;
        }
        SchemaRow row;
        row.rowid = *rowid_;
        const auto& v = values_;
        using K = pages::Stored::Kind;
        if (v[0].kind != K::Text || v[1].kind != K::Text || v[2].kind != K::Text) {
          ++t.out.refused;
          continue;
        }
        row.type = TextOf(v[0]);
        row.name = TextOf(v[1]);
        row.table = TextOf(v[2]);
        if (v[3].kind == K::Integer && v[3].i > 0 && v[3].i <= UINT32_MAX) row.root = static_cast<std::uint32_t>(v[3].i);
        row.hasSql = v[4].kind == K::Text;
        if (row.hasSql) row.sql = TextOf(v[4]);
        t.schemaRows.push_back(std::move(row));
      }
      return true;
    }
    std::int64_t records = 0, fitting = 0;
    BeginWeighing();
    for (const std::uint32_t at : p.cells) {
      if (Cell(bytes, at, false) != CellRead::Record) continue;
      ++records;
      if (Fitting(t)) ++fitting;
    }
    if (records > 0 && fitting * 2 < records) return false;
    KeepRows(t, bytes, p, after, upTo);
    return true;
  }

  void KeepRows(Salvaged& t, const std::string& bytes, const pages::TreePage& p, std::optional<std::int64_t> after,
                std::optional<std::int64_t> upTo) {
    std::vector<std::optional<std::int64_t>> numbers;
    numbers.reserve(p.cells.size());
    for (const std::uint32_t at : p.cells) numbers.push_back(file_.CellRowid(bytes, at));
    const std::vector<bool> inPlace = InPlace(numbers, after, upTo);
    for (std::size_t k = 0; k < p.cells.size(); ++k) {
      switch (Cell(bytes, p.cells[k], true)) {
        case CellRead::Record: Keep(t, p.damaged || !inPlace[k]); break;
        case CellRead::Damaged: t.unreadRows.push_back(*rowid_); break;
        case CellRead::Nothing: break;
      }
      if (allowance_.Out()) return;
    }
  }

  // A text of the file's table list, in UTF-8.
  std::string TextOf(const pages::Stored& v) {
    if (file_.Encoding() == 1) return std::string(v.bytes);
    std::string out;
    const bool little = file_.Encoding() == 2;
    const auto& b = v.bytes;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
      std::uint32_t u = little ? (static_cast<std::uint8_t>(b[i]) | static_cast<std::uint8_t>(b[i + 1]) << 8)
                               : (static_cast<std::uint8_t>(b[i]) << 8 | static_cast<std::uint8_t>(b[i + 1]));
      if (u >= 0xd800 && u < 0xdc00 && i + 3 < b.size()) {
        const std::uint32_t low = little ? (static_cast<std::uint8_t>(b[i + 2]) | static_cast<std::uint8_t>(b[i + 3]) << 8)
                                         : (static_cast<std::uint8_t>(b[i + 2]) << 8 | static_cast<std::uint8_t>(b[i + 3]));
        if (low >= 0xdc00 && low < 0xe000) {
          u = 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00);
          i += 2;
        }
      }
      if (u >= 0xd800 && u < 0xe000) u = 0xfffd;  // half of a pair alone
      utf8::AppendCharacter(out, u);
    }
    return out;
  }

  // The record read last, kept as a row of the table unless it does not fit the table (counted as
  // refused), or its row number was kept already: the same row met twice, or two records claiming one
  // number, of which the one its page vouches for stays and the other is counted as refused.
  void Keep(Salvaged& t, bool suspect) {
    const std::int64_t rowid = *rowid_;
    if (auto kept = t.rowids.find(rowid); kept != t.rowids.end()) {
      if (!suspect && kept->second && t.withRowid) {
        sqlite3_reset(t.remove);
        sqlite3_bind_int64(t.remove, 1, rowid);
        const bool gone = sqlite3_step(t.remove) == SQLITE_DONE;
        sqlite3_reset(t.remove);
        if (gone) {
          t.rowids.erase(kept);
          --t.out.kept;
          ++t.out.refused;
        }
      } else {
        if (suspect) ++t.out.refused;
        return;
      }
    }
    if (!Fitting(t)) {
      ++t.out.refused;
      t.unreadRows.push_back(rowid);
      return;
    }
    sqlite3_stmt* st = t.insert;
    sqlite3_reset(st);
    int pos = 1;
    if (t.withRowid) sqlite3_bind_int64(st, pos++, rowid);
    const int encoding = file_.Encoding() == 2 ? SQLITE_UTF16LE : file_.Encoding() == 3 ? SQLITE_UTF16BE : SQLITE_UTF8;
    for (const std::size_t i : t.from) {
      const pages::Stored v = i < values_.size() ? values_[i] : pages::Stored{};
      using K = pages::Stored::Kind;
      switch (v.kind) {
        case K::Null:
          if (i < t.columns.size() && t.columns[i].rowidAlias) sqlite3_bind_int64(st, pos, rowid);
          else sqlite3_bind_null(st, pos);
          break;
        case K::Integer: sqlite3_bind_int64(st, pos, v.i); break;
        case K::Real: sqlite3_bind_double(st, pos, v.d); break;
        case K::Text:
          sqlite3_bind_text64(st, pos, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT,
                              static_cast<unsigned char>(encoding));
          break;
        case K::Blob:
          // An empty byte run stays a value, not Null.
          sqlite3_bind_blob64(st, pos, v.bytes.empty() ? "" : v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
          break;
      }
      ++pos;
    }
    if (sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(sqlite3_db_handle(st)) > 0) {
      ++t.out.kept;
      t.out.widest = std::max(t.out.widest, values_.size());
      t.rowids[rowid] = suspect;
      for (auto& [column, highest] : t.keys)
        if (column < values_.size() && values_[column].kind == pages::Stored::Kind::Integer) t.NoteKey(column, values_[column].i);
    }
    sqlite3_reset(st);
  }

  const pages::File& file_;
  pages::Allowance& allowance_;
  std::vector<State> state_;
  // For each overflow page, the leaf whose rows first named it, and the weighing that read it last.
  std::vector<std::uint32_t> owner_, weighing_;
  std::uint32_t weighings_ = 0;
  std::uint32_t leaf_ = 0;  // the page whose cells are being read
  std::optional<std::int64_t> rowid_;
  std::string payload_;
  std::vector<pages::Stored> values_;
};

// The rows of a table the repair could not read. An index read whole names every row the table held:
// those it names that the rebuilt file lacks were lost (the most any one index names). Without one, the
// records that could not be read (or did not fit) are counted by their row numbers, and each part of the
// tree that could not be read by the row numbers its parents give it, less the rows kept among them: an
// upper bound, since numbers may have been unused, unless every number was kept (rows are numbered from 1
// where the part has no lower bound; a part without an upper one cannot be counted).
void CountUnread(Salvaged& t) {
  std::vector<std::int64_t> kept;
  kept.reserve(t.rowids.size());
  for (auto& [rowid, suspect] : t.rowids) kept.push_back(rowid);
  std::sort(kept.begin(), kept.end());
  auto isKept = [&](std::int64_t r) { return std::binary_search(kept.begin(), kept.end(), r); };
  auto missing = [&](std::vector<std::int64_t> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return static_cast<std::int64_t>(std::count_if(rows.begin(), rows.end(), [&](std::int64_t r) { return !isKept(r); }));
  };
  if (!t.named.empty()) {
    for (auto& rows : t.named) t.out.unread = std::max(t.out.unread, missing(std::move(rows)));
    return;
  }
  // Row numbers span the whole 64-bit range: the sums saturate rather than overflow.
  constexpr std::uint64_t kMost = INT64_MAX / 4;
  std::uint64_t unread = static_cast<std::uint64_t>(missing(t.unreadRows));
  for (const auto& gap : t.gaps) {
    if (!gap.upTo) {
      t.out.unreadExact = false;
      continue;
    }
    const std::int64_t after = gap.after.value_or(0);
    if (*gap.upTo <= after) continue;
    const std::uint64_t span = static_cast<std::uint64_t>(*gap.upTo) - static_cast<std::uint64_t>(after);
    const auto inside = static_cast<std::uint64_t>(std::upper_bound(kept.begin(), kept.end(), *gap.upTo) -
                                                   std::upper_bound(kept.begin(), kept.end(), after));
    // A part whose every row number was kept (its rows found elsewhere) lost nothing.
    if (span == inside) continue;
    t.out.unreadExact = false;
    unread = std::min(kMost, unread + std::min(kMost, span - inside));
  }
  t.out.unread = static_cast<std::int64_t>(unread);
}

// The tables the file's table list defines, in the order they were made: a table's columns read from its
// statement text, its indexes from theirs (views, virtual tables, tables without row numbers and the
// engine's internal tables left out; of two rows naming one table, the first).
struct Defined {
  const SchemaRow* row;
  std::vector<schema::Column> columns;
};
std::vector<Defined> SourceTables(const std::vector<SchemaRow>& rows) {
  std::vector<const SchemaRow*> order;
  for (auto& r : rows) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->rowid < b->rowid; });
  std::vector<Defined> out;
  std::unordered_set<std::string> taken;  // the names defined so far, looked up by set for a list of many
  for (auto* r : order) {
    if (r->type != "table" || !r->hasSql || (r->name.size() >= 7 && EqualNoCase(r->name.substr(0, 7), "sqlite_")))
      continue;
    std::string name = FoldCase(r->name);
    if (taken.count(name)) continue;
    auto columns = schema::TableColumns(r->sql);
    if (!columns) continue;
    out.push_back({r, std::move(*columns)});
    taken.insert(std::move(name));
  }
  return out;
}

// Takes out the rows whose value in the column repeats that of another row, so that a unique index can
// be made on it: the row an index of the damaged file, read whole, names for the value keeps it, else the
// row with the lowest number a bookmark names (the engine numbers every row it adds so: one numbered below 0
// or past four bytes is not the row the program wrote and finds), else the row with the lowest number; each
// one taken out is handed to `dropped`.
using Dropped = std::function<void(const std::string&, std::int64_t)>;
using Named = std::function<std::optional<std::int64_t>(const std::string& table, const std::string& column,
                                                        std::int64_t value)>;
void DropRepeatedKeys(Handle& dst, const std::string& table, const std::string& column, const std::string& rowid,
                      const Named& named, const Dropped& dropped) {
  const std::string q = Quote(table), c = Quote(column);
  sqlite3_stmt* st = nullptr;
  const std::string sql = "SELECT " + rowid + ", " + c + " FROM " + q + " WHERE " + c + " IN (SELECT " + c + " FROM " +
                          q + " WHERE " + c + " IS NOT NULL GROUP BY " + c + " HAVING count(*) > 1) ORDER BY " + c +
                          ", " + rowid;
  if (sqlite3_prepare_v2(dst.h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw DaoError(kDamagedDatabase, "the keys of '" + table + "' cannot be read (" + sqlite3_errmsg(dst.h) + ")");
  // Each run of rows sharing a value: the rows, and the value when it is an integer.
  std::vector<std::int64_t> out, run;
  std::optional<std::int64_t> value;
  auto settle = [&] {
    if (run.empty()) return;
    std::optional<std::int64_t> keeper = value ? named(table, column, *value) : std::nullopt;
    if (!keeper || std::find(run.begin(), run.end(), *keeper) == run.end()) {
      const auto marked = std::find_if(run.begin(), run.end(), [](std::int64_t r) { return r >= 0 && r <= kMostBookmarkRow; });
      keeper = marked != run.end() ? *marked : run.front();
    }
    for (auto r : run)
      if (r != *keeper) out.push_back(r);
    run.clear();
  };
  sqlite3_value* last = nullptr;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    sqlite3_value* v = sqlite3_column_value(st, 1);
    const bool same = last && sqlite3_value_type(last) == sqlite3_value_type(v) &&
                      sqlite3_value_bytes(last) == sqlite3_value_bytes(v) &&
                      (sqlite3_value_type(v) == SQLITE_INTEGER
                           ? sqlite3_value_int64(last) == sqlite3_value_int64(v)
                           : sqlite3_value_type(v) == SQLITE_FLOAT
                                 ? sqlite3_value_double(last) == sqlite3_value_double(v)
                                 : std::memcmp(sqlite3_value_blob(last), sqlite3_value_blob(v),
                                               static_cast<std::size_t>(sqlite3_value_bytes(v))) == 0);
    if (!same) {
      settle();
      value = sqlite3_value_type(v) == SQLITE_INTEGER ? std::optional<std::int64_t>(sqlite3_value_int64(v)) : std::nullopt;
    }
    sqlite3_value_free(last);
    last = sqlite3_value_dup(v);
    run.push_back(sqlite3_column_int64(st, 0));
  }
  sqlite3_value_free(last);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) throw DaoError(kDamagedDatabase, "the keys of '" + table + "' cannot be read");
  settle();
  for (auto r : out) {
    dst.Exec("DELETE FROM " + q + " WHERE " + rowid + " = " + std::to_string(r));
    dropped(table, r);
  }
}

// An index the engine recorded, as the rebuilt file makes it.
struct RecordedIndex {
  std::int64_t rowid;  // of its record
  std::string table;
  IndexDef def;
};

// The indexes the engine recorded that name a table and a column the rebuilt file defines (tables: every
// table it may make), with one primary key to a table and one index to a name; any other record goes.
std::vector<RecordedIndex> RecordedIndexes(Handle& dst, const std::vector<TableDef>& tables) {
  std::vector<RecordedIndex> out;
  sqlite3_stmt* st = nullptr;
  std::string sql = std::string("SELECT rowid, tbl, name, col, is_primary, is_required, is_unique FROM ") +
                    kIndexTable + " ORDER BY rowid";
  if (sqlite3_prepare_v2(dst.h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw DaoError(kDamagedDatabase, sqlite3_errmsg(dst.h));
  std::map<std::string, std::size_t> byName;  // a table's definition, by its name in lower case
  for (std::size_t i = 0; i < tables.size(); ++i) byName.emplace(LowerCase(tables[i].name), i);
  std::map<std::string, std::vector<std::size_t>> ofTable;  // the records kept for a table
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::int64_t rowid = sqlite3_column_int64(st, 0);
    try {
      const std::string tbl = Read(st, 1).AsText(), name = Read(st, 2).AsText(), col = Read(st, 3).AsText();
      auto t = byName.find(LowerCase(tbl));
      const FieldDef* f = t == byName.end() ? nullptr : tables[t->second].Field(col);
      if (f && !name.empty()) {
        const TableDef& def = tables[t->second];
        IndexDef ix{name, f->name, Read(st, 4).AsBool(), Read(st, 5).AsBool(), Read(st, 6).AsBool()};
        auto& kept = ofTable[t->first];
        const bool clash = std::any_of(kept.begin(), kept.end(), [&](std::size_t o) {
          return EqualNoCase(out[o].def.name, ix.name) || (ix.primary && out[o].def.primary);
        });
        if (!clash) {
          kept.push_back(out.size());
          out.push_back({rowid, def.name, ix});
          continue;
        }
      }
    } catch (const DaoError&) {
      // a record whose fields are of the wrong kind names no index
    }
  }
  sqlite3_finalize(st);
  // Each record is written again as its index is made: the rebuilt file records what it holds, and the
  // records of indexes not made take no room.
  dst.Exec(std::string("DELETE FROM ") + kIndexTable);
  return out;
}

// Makes the indexes recorded for a table of the rebuilt file, and records each one made, while the file
// stays within `room` pages: an index that would pass it is not made, and no further index is tried (full
// is set).
// Before a unique index is made, the rows that give a key of another row again are taken out (handed to
// `dropped` once the index is made): a file whose damage gave two rows one key is still rebuilt. Without a
// name for the row numbers, repeated keys cannot be told apart: such a table gets no unique index.
// An index the program needs (needed) is made whatever the room, and never counts against it.
void MakeIndexes(Handle& dst, const TableDef& t, const std::vector<const RecordedIndex*>& recorded, std::int64_t room,
                 bool& full, std::int64_t& leftOut, std::vector<std::string>& leftOutNames,
                 const std::function<bool(const RecordedIndex&)>& needed, const Named& named, const Dropped& dropped) {
  const auto rowid = RowidName(t.fields);
  auto record = [&](const RecordedIndex& r) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("INSERT INTO ") + kIndexTable +
                            " (rowid, tbl, name, col, is_primary, is_required, is_unique) VALUES (?, ?, ?, ?, ?, ?, ?)";
    int rc = sqlite3_prepare_v2(dst.h, sql.c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_int64(st, 1, r.rowid);
      for (int i = 0; i < 3; ++i) {
        const std::string& text = i == 0 ? r.table : i == 1 ? r.def.name : r.def.field;
        sqlite3_bind_text(st, 2 + i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      }
      sqlite3_bind_int(st, 5, r.def.primary);
      sqlite3_bind_int(st, 6, r.def.required);
      sqlite3_bind_int(st, 7, r.def.unique);
      rc = sqlite3_step(st);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw DaoError(kDamagedDatabase, sqlite3_errmsg(dst.h));
  };
  for (const RecordedIndex* r : recorded) {
    const bool unique = r->def.unique || r->def.primary;
    const bool must = needed(*r);
    if ((unique && !rowid) || (full && !must)) {
      ++leftOut;
      leftOutNames.push_back(r->def.name);
      continue;
    }
    dst.Exec("SAVEPOINT oneindex");
    std::vector<std::int64_t> taken;
    if (unique)
      DropRepeatedKeys(dst, t.name, r->def.field, *rowid, named, [&](const std::string&, std::int64_t row) {
        taken.push_back(row);
      });
    dst.Exec(CreateIndexSql(t.name, r->def));
    record(*r);
    const auto count = dst.Rows("PRAGMA page_count", "", "the rebuilt file's size");
    if (!must && (count.empty() || std::atoll(count[0][0].c_str()) > room)) {
      dst.Exec("ROLLBACK TO oneindex");
      dst.Exec("RELEASE oneindex");
      ++leftOut;
      leftOutNames.push_back(r->def.name);
      full = true;
      continue;
    }
    dst.Exec("RELEASE oneindex");
    for (auto row : taken) dropped(t.name, row);
  }
}

// Gives each row of a rebuilt table numbered where no bookmark names it (damage left it such a number, or
// another program gave it one) a free number that a bookmark names: the program finds its rows by bookmark,
// never by their numbers, and every reader of the table would stop at a row without one. The numbers after
// the highest a row within the range has are given first, up to the one below the highest a bookmark names,
// then the free ones from 1 up: a table holding that highest number takes no new row (a new one is numbered
// past the highest), so it is given out only when no number below is free. Each row numbered within the
// range keeps its number, that one included. A table whose insert could not name the row numbers had them
// given by SQLite, from 1 up.
void RenumberPastBookmarks(Handle& dst, const TableDef& t) {
  const auto rowid = RowidName(t.fields);
  if (!rowid) return;
  const std::string q = Quote(t.name), r = *rowid, most = std::to_string(kMostBookmarkRow);
  // The row numbers of the table in a range, each range read by a seek, in the order asked for.
  auto numbers = [&](const std::string& ranges) {
    std::vector<std::int64_t> out;
    for (const auto& row : dst.Rows(ranges, "", "the row numbers of '" + t.name + "'"))
      out.push_back(std::atoll(row[0].c_str()));
    return out;
  };
  const std::string select = "SELECT " + r + " FROM " + q + " WHERE " + r;
  const auto outside = numbers(select + " < 0 UNION ALL " + select + " > " + most + " ORDER BY 1");
  if (outside.empty()) return;
  std::vector<std::int64_t> free;
  const auto within = numbers(select + " BETWEEN 0 AND " + most + " ORDER BY 1 DESC LIMIT 1");
  const std::int64_t highest = within.empty() ? 0 : within[0];
  for (std::int64_t n = highest + 1; n < kMostBookmarkRow && free.size() < outside.size(); ++n) free.push_back(n);
  if (free.size() < outside.size()) {
    // The numbers after the highest are used up: the gaps below it, from 1 up.
    std::int64_t next = 1;
    for (const std::int64_t taken : numbers(select + " BETWEEN 1 AND " + most + " ORDER BY 1")) {
      for (; next < taken && free.size() < outside.size(); ++next) free.push_back(next);
      if (free.size() == outside.size()) break;
      next = taken + 1;
    }
  }
  if (free.size() < outside.size() && highest < kMostBookmarkRow) free.push_back(kMostBookmarkRow);
  // A file the repair takes (kLargestRepaired) holds far fewer rows than a bookmark names.
  if (free.size() < outside.size())
    throw DaoError(kDamagedDatabase, "'" + t.name + "' holds more rows than a bookmark can name");
  // One statement for every row: a table of many such rows is renumbered in about the time it was written.
  sqlite3_stmt* st = nullptr;
  const std::string sql = "UPDATE " + q + " SET " + r + " = ?1 WHERE " + r + " = ?2";
  if (sqlite3_prepare_v2(dst.h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw DaoError(kDamagedDatabase, std::string(sqlite3_errmsg(dst.h)) + " (" + sql.substr(0, 60) + ")");
  int rc = SQLITE_DONE;
  for (std::size_t i = 0; i < outside.size() && rc == SQLITE_DONE; ++i) {
    sqlite3_bind_int64(st, 1, free[i]);
    sqlite3_bind_int64(st, 2, outside[i]);
    rc = sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE)
    throw DaoError(kDamagedDatabase, "the rows of '" + t.name + "' cannot be numbered again (" + sqlite3_errstr(rc) + ")");
}

}  // namespace

void ObserveRepairSteps(RepairStepObserver observer) {
  std::lock_guard<std::mutex> lock(stepsMutex);
  stepObserver = std::move(observer);
}

namespace detail {

// The swap moves the old log to its work name, then gives the rebuilt file the file's name, then removes
// the old log. Stopped before the rebuilt file took the name (it still stands under its own), the old
// file is there without its log: the log goes back beside it, and the rebuilt file goes. Stopped after,
// the old log belongs to no file any more and goes. The old log and the rebuilt file are those of one set
// of work names (see WorkName), and only the swap's own work files count (see OwnWorkFile): another
// account's entry at either name (made in a folder others may write) is not a swap's: taken for the old
// log it would become the file's log; taken for the rebuilt file, the old log would be laid over the
// rebuilt file that already holds its rows. When the old log cannot go back (another program wrote a log
// of its own beside the old file since), the open is refused with kCannotOpenFile, saying which file to
// move so that the rows only the old log holds are kept, and every file is left as it is.
void SettleSet(const WorkFolder& dir, const std::string& given, const std::string& path, const struct stat& file,
               int set) {
  const std::string oldLog = OldLogName(path, set), oldJournal = OldJournalName(path, set),
                    rebuilt = RebuiltName(path, set);
  struct stat st, other;
  auto swaps = [&](const std::string& name, struct stat& at) {
    return dir.Lstat(name, &at) == 0 && OwnWorkFile(at, file.st_uid);
  };
  // (The old file's rollback journal went aside with its log, and is settled with it: back beside the old file,
  // or gone with it.)
  const bool logAside = swaps(oldLog, st), journalAside = swaps(oldJournal, st);
  if (!logAside && !journalAside) return;  // none, settled meanwhile, or not ours
  if (!swaps(rebuilt, other)) {
    Step("settle: old log gone");
    if (logAside) dir.Unlink(oldLog);
    // (Only a journal, or what the swap left of one: another file of the user's put at the journal's name before it
    // went aside is kept.)
    struct stat journal;
    if (journalAside && ((dir.Lstat(oldJournal, &journal) == 0 && journal.st_size == 0) ||
                         PlayedBack(dir, oldJournal, file.st_uid, journal)))
      dir.Unlink(oldJournal);
    return;
  }
  if (journalAside) {
    // A journal at the file's name since: as with a log, an empty one holds nothing; any other stays.
    const std::string journal = path + "-journal";
    if (dir.Lstat(journal, &other) == 0 && S_ISREG(other.st_mode) && other.st_size == 0)
      RemoveOurs(dir, journal, file.st_uid);
    const bool taken = dir.Lstat(journal, &other) == 0;
    if (taken || errno != ENOENT)
      throw DaoError(kCannotOpenFile, "Cannot open '" + given + "': a repair was stopped while it replaced the file, " +
                                          "and its rollback journal, kept as '" + oldJournal + "', cannot be put back: '" +
                                          journal + (taken ? "' stands in its place" : "' cannot be looked at (" +
                                                                 std::string(std::strerror(errno)) + ")") +
                                          ". The files are left as they are. " +
                                          (taken ? "Move '" + journal + "' to a name of its own, then start again."
                                                 : std::string("Give this user the right to search the folder, then "
                                                               "start again.")));
    Step("settle: journal back");
    if (dir.Rename(oldJournal, journal) != 0)
      throw DaoError(kCannotOpenFile, "Cannot open '" + given + "': a repair was stopped while it replaced the file, " +
                                          "and its rollback journal, kept as '" + oldJournal + "', cannot be put back (" +
                                          std::strerror(errno) + "). The files are left as they are.");
    if (!logAside) {
      dir.Sync();
      Step("settle: rebuilt gone");
      RemoveWithSidecars(dir, rebuilt, file.st_uid);
      return;
    }
  }
  // A log at the file's name cannot be the old one (the swap moved that away). An empty one holds nothing
  // (an open by a program that does not settle a swap made it) and goes; any other stays, and the old log
  // beside it, for the user to look at, rather than one replacing the other. The file is then not opened
  // or repaired without its old log: the rows only that log holds would be missed at every open, and lost
  // for good once a repair's swap removed it.
  const std::string log = path + "-wal";
  auto refuse = [&](const std::string& why, const std::string& todo) {
    throw DaoError(kCannotOpenFile, "Cannot open '" + given + "': a repair was stopped while it replaced the file, " +
                                        "and its log, kept as '" + oldLog + "', cannot be put back: " + why +
                                        ". The files are left as they are. '" + oldLog +
                                        "' holds rows saved before the repair: keep it. " + todo);
  };
  if (dir.Lstat(log, &other) == 0 && S_ISREG(other.st_mode) && other.st_size == 0) RemoveOurs(dir, log, file.st_uid);
  if (dir.Lstat(log, &other) == 0) {
    const bool theirs = !Ours(other, file.st_uid);
    const struct passwd* pw = theirs ? ::getpwuid(other.st_uid) : nullptr;
    const std::string owner = pw ? pw->pw_name : std::to_string(other.st_uid);
    refuse("another log, '" + log + "', has been written beside the file since, by a program that opened the file "
               "without the repair's log",
           std::string(theirs ? "Ask the account '" + owner + "', whose file it is, or an administrator to move '"
                              : "Move '") +
               log + "' to a name of its own (it holds only what that program wrote since); the next start then "
               "puts the old log back and keeps every row it holds.");
  }
  if (errno != ENOENT)
    refuse("'" + log + "' cannot be looked at (" + std::strerror(errno) + ")",
           "Give this user the right to search the folder, then start again.");
  RemoveOurs(dir, path + "-shm", file.st_uid);
  Step("settle: log back");
  if (dir.Rename(oldLog, log) != 0) refuse(std::strerror(errno), "Start again once the folder can be written.");
  dir.Sync();
  Step("settle: rebuilt gone");
  RemoveWithSidecars(dir, rebuilt, file.st_uid);
}

namespace {

// SettleInterruptedRepair, in the folder held, whose lock the caller holds (a repair, which holds it from before it
// looks for a stopped swap: one looked for before would miss the swap of a repair stopped while this one waited
// for the lock), or taking the lock itself where a stopped swap is seen (held: nothing).
void SettleStopped(const std::string& given, const WorkFolder* held) {
  std::string path = given;
  try {
    path = files::linkTarget(given).string();
  } catch (const std::system_error&) {
    // the open that follows says what is wrong with the path
  }
  // Only an old log a repair of ours may have left makes the open take the folder's lock: another
  // account's entry at the name (which, with that account holding the lock, would hold up every open) is
  // no swap's.
  struct stat st, first;
  if (::lstat(path.c_str(), &first) != 0 || !S_ISREG(first.st_mode)) return;
  // The folder is listed: a set another account's entries pushed the repair to may have any number, and
  // those entries may have gone since.
  const std::set<int> sets = WorkSetsIn(path);
  bool stopped = false;
  for (auto set = sets.begin(); set != sets.end() && !stopped; ++set)
    for (const std::string& aside : {OldLogName(path, *set), OldJournalName(path, *set)})
      stopped = stopped || (::lstat(aside.c_str(), &st) == 0 && OwnWorkFile(st, first.st_uid));
  if (!stopped) return;
  std::optional<WorkFolder> folder;
  std::optional<FolderLock> lock;
  if (!held) {
    try {
      folder.emplace(path);
    } catch (const DaoError&) {
      return;  // the open that follows says what is wrong with the folder
    }
    lock.emplace(*folder, "Cannot open '" + given + "': a repair was stopped while it replaced the file, and ");
  }
  const WorkFolder& dir = held ? *held : *folder;
  struct stat file;
  if (dir.Lstat(path, &file) != 0 || !S_ISREG(file.st_mode)) return;
  for (const int set : sets) SettleSet(dir, given, path, file, set);
  dir.Sync();
}

}  // namespace

void SettleInterruptedRepair(const std::string& given) { SettleStopped(given, nullptr); }

}  // namespace detail

std::int64_t RepairCounts::Kept() const {
  std::int64_t n = 0;
  for (auto& t : tables) n += t.kept;
  return n;
}

std::int64_t RepairCounts::Unread() const {
  std::int64_t n = unplaced;
  for (auto& t : tables) n += t.unread;
  return n;
}

std::int64_t RepairCounts::Refused() const {
  std::int64_t n = 0;
  for (auto& t : tables) n += t.refused;
  return n;
}

bool RepairCounts::UnreadExact() const {
  return std::all_of(tables.begin(), tables.end(), [](const Table& t) { return t.unreadExact; });
}

std::string Workspace::RepairDatabase(const std::string& given, const std::function<void(Database&)>& check,
                                      RepairCounts* counts, const std::vector<TableDef>& defined) {
  std::string path;
  try {
    path = files::linkTarget(given).string();
  } catch (const std::system_error& e) {
    throw DaoError(kCannotOpenFile, "Cannot repair '" + given + "': " + e.what() + ".");
  }
  struct stat original;
  if (::stat(path.c_str(), &original) != 0) throw DaoError(kFileNotFound, "Could not find file '" + given + "'.");
  for (auto* db : open_)
    if (db->Name() == given || db->Name() == path)
      throw DaoError(kCannotOpenFile, "The file '" + given + "' is open; close it before repair.");
  // Refusals that need no work come first, and change nothing, not even a copy.
  const std::string left = " It is left as it was.";
  if (!S_ISREG(original.st_mode))
    throw DaoError(kCannotOpenFile, "The file '" + given + "' cannot be repaired: it is not a file." + left);
  if (::access(path.c_str(), R_OK | W_OK) != 0)
    throw DaoError(kCannotOpenFile,
                   "The file '" + given + "' cannot be repaired: this user may not read and write it." + left);
  if (::access(Folder(path).c_str(), W_OK | X_OK) != 0)
    throw DaoError(kCannotOpenFile, "The file '" + given + "' cannot be repaired: this user may not write in its folder '" +
                                        Folder(path) + "'." + left);
  if (original.st_uid != ::geteuid() && ::geteuid() != 0)
    throw DaoError(kCannotOpenFile, "The file '" + given +
                                        "' cannot be repaired: it belongs to another user, and a rebuilt file would "
                                        "belong to this one." + left);
  const WorkFolder dir(path);
  const uid_t owner = original.st_uid;

  // One repair at a time in the folder, of whichever program or thread: two of one file work under the same work
  // names, each removing the other's, and one took the other's rebuilt file, half written, for the file. The lock
  // is held to the end, the swap's included.
  const FolderLock oneAtATime(dir, "The file '" + given + "' cannot be repaired, and is left as it was: ");
  // A swap an earlier repair left unfinished (one stopped while this one waited for the lock among them) is
  // completed or undone first: the log read below is then the one that belongs to the file.
  SettleStopped(path, &dir);
  // A rollback journal beside the file that SQLite would play back into it (one an open could not remove once it
  // had played it back, or one a crash left) holds pages of the file as its last commit left them: it is played into
  // the copy (below), and never left at the file's name for the rebuilt file (see the swap).
  // (Only the very journal looked at is read, played back and emptied, through the descriptor of it kept here: another
  // account that may change the folder may put any file at its name meanwhile, his own journal among them.)
  struct stat journalAt;
  int journalFd = -1;
  struct Closed {
    int& fd;
    ~Closed() {
      if (fd >= 0) ::close(fd);
    }
  } closed{journalFd};
  const bool journaled = PlayedBack(dir, path + "-journal", owner, journalAt, &journalFd);
  // The repair holds the file, its log and its journal in memory: one larger than it takes (a sparse file claims
  // as many bytes as it likes) is refused before a byte of it is read.
  {
    struct stat log;
    const std::uint64_t logBytes = dir.Lstat(path + "-wal", &log) == 0 && S_ISREG(log.st_mode) ? log.st_size : 0;
    auto all = files::addChecked(static_cast<std::uint64_t>(original.st_size), logBytes);
    if (all && journaled) all = files::addChecked(*all, static_cast<std::uint64_t>(journalAt.st_size));
    const std::uint64_t claimed = all.value_or(UINT64_MAX);
    if (auto refusal = files::checkClaim(journaled ? "the file with its log and journal" : "the file with its log", 0,
                                         claimed, claimed, kLargestRepaired))
      throw DaoError(kCannotOpenFile, "The file '" + given + "' cannot be repaired: " + refusal.why + "." + left);
  }
  // 1. The copy of the original, taken before anything is tried.
  Step("copy");
  auto main = ReadPlain(dir, path);
  if (!main) throw DaoError(kCannotOpenFile, "Cannot read '" + given + "': " + std::strerror(errno) + "." + left);
  auto wal = ReadLog(dir, path + "-wal", owner, "The file '" + given + "' cannot be repaired, and is left as it was: ");
  // A rollback journal SQLite would play back is played into the copy first: the copy kept, and every row read,
  // are the file's as SQLite reads it, its last commit's rows among them (the file as it stands may hold the pages
  // of a transaction a crash stopped, over theirs).
  if (journaled) {
    const auto journal = ReadWhole(journalFd);
    if (!journal)
      throw DaoError(kCannotOpenFile, "The file '" + given + "' cannot be repaired, and is left as it was: its rollback "
                                      "journal '" + path + "-journal' cannot be read: " + std::strerror(errno) + ".");
    *main = PlayedBackInto(dir, path, *main, *journal, "The file '" + given + "' cannot be repaired: ", "." + left);
  }
  // The set of work names to work under: the first at none of whose names another account made an entry
  // (such an entry is neither removed nor written through: SQLite would take a journal or log standing
  // beside the rebuilt file as its own), and with no old log of a swap there. What earlier repairs of ours
  // left under the names of the sets looked at, a stopped swap's old log aside (settled above), goes. The
  // folder is listed once for them (so that no number of sets another account takes runs them out); the set
  // chosen is looked at all the same (the folder may have changed since it was listed).
  auto freeSet = [&](int n) {
    struct stat st;
    const bool swapped = dir.Lstat(OldLogName(path, n), &st) == 0 || dir.Lstat(OldJournalName(path, n), &st) == 0;
    bool free = !swapped;
    for (const std::string& work : {ScratchName(path, n), RebuiltName(path, n)})
      for (const char* suffix : kWorkSuffixes) {
        if (dir.Lstat(work + suffix, &st) != 0) continue;
        if (!Ours(st, owner)) free = false;
        else if (!swapped) RemoveOurs(dir, work + suffix, owner);
      }
    return free;
  };
  auto setNames = [&](int n) {
    std::vector<std::string> out;
    for (const std::string& work : {ScratchName(path, n), RebuiltName(path, n), OldLogName(path, n)})
      for (const char* suffix : kWorkSuffixes) out.push_back(work.substr(work.rfind('/') + 1) + suffix);
    return out;
  };
  int set = -1;
  try {
    set = files::firstFreeNumber(dir.Fd(), setNames, freeSet);
  } catch (const std::system_error& e) {
    throw DaoError(kCannotOpenFile, "The file '" + given + "' cannot be repaired: its folder cannot be listed (" +
                                        files::reasonOf(e) + ")." + left);
  }
  if (!freeSet(set))
    throw DaoError(kCannotOpenFile, "The file '" + given + "' cannot be repaired: another account's files stand at the "
                                    "names the repair works under ('" + ScratchName(path, 0) + "' ...), and the "
                                    "folder changes as it looks for free ones. Start again." + left);
  const std::string scratch = ScratchName(path, set), fresh = RebuiltName(path, set);
  std::string backup = KeepCopy(dir, path, *main, wal, original, kRepairCopies);

  // 2. Salvage from a scratch copy, so that the original and its copy are never written to.
  std::size_t mainBytes = 0;
  RepairCounts found;
  bool keepRebuilt = false;  // the old log could not be taken back: the next open undoes the swap by it
  RemoveWithSidecars(dir, scratch, owner);
  RemoveWithSidecars(dir, fresh, owner);
  try {
    try {
      Step("scratch");
      WriteCopy(dir, *main, scratch, owner, nullptr);
      if (wal) WriteCopy(dir, *wal, scratch + "-log", owner, nullptr);
      mainBytes = main->size() + (wal ? wal->size() : 0);
      main.reset();
      SettleLibrary();
      // The damaged copy is read page by page, never through SQLite (which would refuse a damaged table
      // list whole, and would write the copy as it reads it): each page the log's last committed
      // transaction left is read from the log, every other one from the file.
      struct Descriptor {
        int fd;
        ~Descriptor() {
          if (fd >= 0) ::close(fd);
        }
      } pagesOf{dir.OpenToRead(scratch)},
          logOf{wal ? dir.OpenToRead(scratch + "-log") : -1};
      if (pagesOf.fd < 0 || (wal && logOf.fd < 0)) throw DaoError(kDamagedDatabase, "its copy cannot be read");
      const auto file = pages::File::Open(pagesOf.fd, logOf.fd);
      if (!file) throw DaoError(kDamagedDatabase, "its pages or its log cannot be read");
      pages::Allowance allowance(kStepsAtLeast + kStepsPerByte * static_cast<std::int64_t>(mainBytes));
      Salvage salvage(*file, allowance);

      // The table list first, read from its own pages as far as they can be read: its rows are the
      // definitions of the tables and indexes.
      Salvaged list;
      list.root = 1;
      list.sink = false;
      salvage.ReadTree(list);
      const auto sourceTables = SourceTables(list.schemaRows);
      auto finish = [](Salvaged& s, const std::vector<std::string>& wanted) {
        const auto rowid = RowidName(wanted);
        s.withRowid = rowid.has_value();
        std::string listed = rowid.value_or(""), marks = s.withRowid ? "?" : "";
        for (auto& w : wanted) {
          listed += (listed.empty() ? "" : ", ") + Quote(w);
          marks += marks.empty() ? "?" : ", ?";
        }
        s.insertSql = "INSERT OR IGNORE INTO " + Quote(s.name) + " (" + listed + ") VALUES (" + marks + ")";
        if (rowid) s.removeSql = "DELETE FROM " + Quote(s.name) + " WHERE " + *rowid + " = ?1";
        s.out.name = s.name;
      };

      std::vector<std::unique_ptr<Salvaged>> salvaged;
      // The engine's own tables, whether or not the list still defines them: their rows keep the columns
      // the engine defines (columns a file lacks stay empty), and only rows of their shape are theirs.
      for (const char* own : {kPropsTable, kIndexTable}) {
        auto s = std::make_unique<Salvaged>();
        s->name = own;
        const std::vector<std::string> wanted =
            own == kPropsTable ? std::vector<std::string>{"name", "value"}
                               : std::vector<std::string>{"tbl", "name", "col", "is_primary", "is_required", "is_unique"};
        const auto shape = OwnShape(own);
        s->names = wanted;
        const auto at = std::find_if(sourceTables.begin(), sourceTables.end(),
                                     [&](const Defined& d) { return EqualNoCase(d.row->name, own); });
        if (at != sourceTables.end()) {
          s->root = at->row->root;
          s->names.clear();
          for (auto& c : at->columns) s->names.push_back(c.name);
        }
        for (auto& n : s->names) {
          auto w = std::find_if(wanted.begin(), wanted.end(), [&](auto& x) { return EqualNoCase(x, n); });
          s->columns.push_back(w == wanted.end() ? ColumnShape{} : shape[static_cast<std::size_t>(w - wanted.begin())]);
        }
        for (auto& w : wanted) {
          auto f = std::find_if(s->names.begin(), s->names.end(), [&](auto& x) { return EqualNoCase(x, w); });
          s->from.push_back(f == s->names.end() ? SIZE_MAX : static_cast<std::size_t>(f - s->names.begin()));
        }
        finish(*s, wanted);
        salvaged.push_back(std::move(s));
      }
      // The index rows of each table, in the list's order, found by name rather than by a pass over the
      // whole list for each table.
      std::unordered_map<std::string, std::vector<const SchemaRow*>> indexesOf;
      for (auto& ix : list.schemaRows)
        if (ix.type == "index") indexesOf[FoldCase(ix.table)].push_back(&ix);
      for (const Defined& d : sourceTables) {
        const std::string& name = d.row->name;
        if (EqualNoCase(name, kPropsTable) || EqualNoCase(name, kIndexTable)) continue;
        auto s = std::make_unique<Salvaged>();
        s->name = name;
        s->root = d.row->root;
        const auto keyed = std::count_if(d.columns.begin(), d.columns.end(), [](auto& c) { return c.key; });
        TableDef t;
        t.name = name;
        for (auto& c : d.columns) {
          // A column computed as it is read has no place in the stored record, nor in the rebuilt table
          // (which holds values, not the expressions that compute them): named in counts, as it is gone.
          if (!c.stored) {
            s->out.columnsLeftOut.push_back(c.name);
            continue;
          }
          s->columns.push_back(ShapeOf(c.type, keyed == 1 && c.key && EqualNoCase(c.type, "INTEGER")));
          s->names.push_back(c.name);
          s->from.push_back(s->from.size());
          t.fields.push_back(ParseDeclaredType(c.name, c.type));
          s->declared.push_back(c.type);
        }
        s->def = std::move(t);
        static const std::vector<const SchemaRow*> none;
        const auto ofTable = indexesOf.find(FoldCase(name));
        for (const SchemaRow* row : ofTable == indexesOf.end() ? none : ofTable->second) {
          const SchemaRow& ix = *row;
          Salvaged::IndexTree tree{ix.root, std::nullopt};
          const auto first = ix.hasSql ? schema::IndexFirstColumn(ix.sql) : std::nullopt;
          for (std::size_t i = 0; first && i < s->names.size(); ++i) {
            const Takes takes = s->columns[i].takes;
            if (!EqualNoCase(s->names[i], *first) || (takes != Takes::Short && takes != Takes::Long)) continue;
            tree.key = i;
            if (std::none_of(s->keys.begin(), s->keys.end(), [&](auto& k) { return k.first == i; }))
              s->keys.emplace_back(i, std::nullopt);
          }
          s->indexes.push_back(tree);
        }
        finish(*s, s->names);
        salvaged.push_back(std::move(s));
      }
      // The tables the program makes whose definitions the list no longer holds (part of it could not be
      // read, or a table's definition does not parse): made as the program defines them, their rows found
      // among the pages no tree reached. A list read whole lacks no definition: a table it does not name
      // is not the file's.
      std::unordered_set<const SchemaRow*> definedRows;
      for (const Defined& d : sourceTables) definedRows.insert(d.row);
      const bool listDamaged =
          !list.gaps.empty() || list.out.refused > 0 ||
          std::any_of(list.schemaRows.begin(), list.schemaRows.end(), [&](const SchemaRow& r) {
            return r.type == "table" && !(r.name.size() >= 7 && EqualNoCase(r.name.substr(0, 7), "sqlite_")) &&
                   !definedRows.count(&r);
          });
      std::vector<Salvaged*> given;
      for (const TableDef& d : defined) {
        if (!listDamaged || d.fields.empty() || EqualNoCase(d.name, kPropsTable) || EqualNoCase(d.name, kIndexTable) ||
            std::any_of(salvaged.begin(), salvaged.end(), [&](auto& s) { return EqualNoCase(s->name, d.name); }))
          continue;
        auto s = std::make_unique<Salvaged>();
        s->name = d.name;
        TableDef t;
        t.name = d.name;
        t.fields = d.fields;
        for (auto& f : d.fields) {
          s->columns.push_back(ShapeOf(DeclaredType(f), false));
          s->names.push_back(f.name);
          s->from.push_back(s->from.size());
        }
        s->def = std::move(t);
        s->out.fromDefinition = true;
        finish(*s, s->names);
        given.push_back(s.get());
        salvaged.push_back(std::move(s));
      }
      if (salvaged.size() == 2 && list.schemaRows.empty()) throw DaoError(kDamagedDatabase, "its table list cannot be read");

      // The rebuilt file is made new and private before SQLite opens it (which would make it with the
      // umask's mode): no other account can open it, before, while or after its rows are written; the
      // journal and log SQLite makes beside it take its mode. It takes the original's mode only once
      // whole, before it takes the original's place.
      // SQLite reaches it through the held folder, and only if it is still the file made here: another account
      // that may change the folder could otherwise have put his own at the name meanwhile, and be given the rows.
      Step("rebuild");
      struct stat made;
      {
        int fd = dir.CreateNew(fresh);
        if (fd < 0) throw DaoError(kCannotOpenFile, "Cannot create '" + fresh + "': " + std::strerror(errno));
        const bool seen = ::fstat(fd, &made) == 0;
        const int e = errno;
        ::close(fd);
        if (!seen) throw DaoError(kCannotOpenFile, "Cannot create '" + fresh + "': " + std::strerror(e));
      }
      Handle dst;
      dst.h = OpenHeld(dir.Fd(), fresh.substr(fresh.rfind('/') + 1), made, fresh);
      // Pages of the original's size, so that the rebuilt file is laid out as the original was.
      dst.Exec("PRAGMA page_size=" + std::to_string(file->PageSize()));
      // The build keeps its journal in memory: a rebuilt file a stop left half built is never used (it
      // takes no part in a swap before it is whole and synced), and no journal name beside it is made,
      // where another account's file made meanwhile would be opened as the journal.
      dst.Exec("PRAGMA journal_mode=MEMORY");
      dst.Exec("BEGIN");
      dst.Exec(OwnTablesSql());
      std::vector<TableDef> tables;  // as made
      std::vector<Salvaged*> madeOf;  // the salvaged table each of those was made for
      auto make = [&](Salvaged& s) {
        if (s.def) {
          dst.Exec(RebuiltTableSql(*s.def, s.declared));
          tables.push_back(*s.def);
          madeOf.push_back(&s);
        }
        if (sqlite3_prepare_v2(dst.h, s.insertSql.c_str(), -1, &s.insert, nullptr) != SQLITE_OK ||
            (!s.removeSql.empty() && sqlite3_prepare_v2(dst.h, s.removeSql.c_str(), -1, &s.remove, nullptr) != SQLITE_OK))
          throw DaoError(kDamagedDatabase, sqlite3_errmsg(dst.h));
        s.made = true;
      };
      // Each table is made at once, in the order the file made them, unless its tree begins at a page an
      // earlier one's begins at, or at none of the file's pages: two tables never share a root, so at most
      // one of them is what the file holds there. The tables the program defines are always made.
      std::vector<std::uint32_t> rootsSeen;
      for (auto& s : salvaged) {
        const bool shared = file->Slot(s->root) == 0 ||
                            std::find(rootsSeen.begin(), rootsSeen.end(), s->root) != rootsSeen.end();
        rootsSeen.push_back(s->root);
        if (!shared || !s->def || std::find(given.begin(), given.end(), s.get()) != given.end()) make(*s);
      }

      std::vector<Salvaged*> sinks;
      for (auto& s : salvaged) {
        sinks.push_back(s.get());
        if (allowance.Out()) {
          s->out.givenUp = true;  // the allowance ran out before its turn
          continue;
        }
        salvage.ReadTree(*s);
        for (auto& index : s->indexes) salvage.ReadIndex(*s, index);
      }
      // A table the rebuilt file cannot hold (its rows kept without numbers, in a tree of an index's kind) is
      // counted as left out, with the rows its tree holds as not read: the repair never reports its loss as
      // none.
      std::vector<RepairCounts::Table> gone;
      for (const SchemaRow& r : list.schemaRows) {
        if (r.type != "table" || definedRows.count(&r) || allowance.Out() ||
            (r.name.size() >= 7 && EqualNoCase(r.name.substr(0, 7), "sqlite_")) ||
            std::any_of(salvaged.begin(), salvaged.end(), [&](auto& s) { return EqualNoCase(s->name, r.name); }) ||
            std::any_of(gone.begin(), gone.end(), [&](auto& g) { return EqualNoCase(g.name, r.name); }))
          continue;
        RepairCounts::Table out;
        out.name = r.name;
        out.leftOut = out.givenUp = true;
        if (salvage.CountEntries(r.root, out)) gone.push_back(std::move(out));
      }
      if (!allowance.Out()) salvage.ReadUnreached(sinks, make);
      found.unplaced = salvage.unplaced;
      auto table = [&](const std::string& name) -> Salvaged* {
        for (auto* s : sinks)
          if (EqualNoCase(s->name, name)) return s;
        return nullptr;
      };
      auto dropped = [&](const std::string& name, std::int64_t rowid) {
        if (Salvaged* s = table(name); s && s->rowids.erase(rowid)) {
          --s->out.kept;
          ++s->out.refused;
          s->unreadRows.push_back(rowid);
        }
      };
      const Named named = [&](const std::string& name, const std::string& column,
                              std::int64_t value) -> std::optional<std::int64_t> {
        Salvaged* s = table(name);
        if (!s) return std::nullopt;
        for (std::size_t i = 0; i < s->names.size(); ++i) {
          if (!EqualNoCase(s->names[i], column)) continue;
          auto rows = s->keyRows.find(i);
          if (rows == s->keyRows.end()) return std::nullopt;
          auto row = rows->second.find(value);
          return row == rows->second.end() ? std::nullopt : row->second;
        }
        return std::nullopt;
      };
      // The indexes the engine recorded, made again for the tables made, then the tables not made yet,
      // none of whose rows were found: each made while the rebuilt file stays within the damaged file's
      // pages, so that a schema naming one root for many tables, or records naming many indexes, do not
      // make a file many times the size of the damaged one; the others are left out.
      std::vector<TableDef> defs;
      for (auto& s : salvaged)
        if (s->def) defs.push_back(*s->def);
      auto recorded = RecordedIndexes(dst, defs);
      // The indexes the program defines for its tables are made whether or not the engine's records of
      // them could be read (a table remade from the program's definition has none): without them the
      // program cannot work on the file. Each is made as it is defined, on a column the table has.
      std::set<std::pair<std::string, std::string>> needed;  // table and index, in lower case
      {
        std::int64_t next = 1;
        for (auto& r : recorded) next = std::max(next, r.rowid + 1);
        for (const TableDef& d : defined) {
          const auto made = std::find_if(defs.begin(), defs.end(), [&](const TableDef& m) { return EqualNoCase(m.name, d.name); });
          if (made == defs.end()) continue;
          for (const IndexDef& ix : d.indexes) {
            const FieldDef* f = made->Field(ix.field);
            if (!f) continue;
            needed.emplace(LowerCase(made->name), LowerCase(ix.name));
            const bool there = std::any_of(recorded.begin(), recorded.end(), [&](const RecordedIndex& r) {
              return EqualNoCase(r.table, made->name) &&
                     (EqualNoCase(r.def.name, ix.name) || (ix.primary && r.def.primary));
            });
            if (there) continue;
            IndexDef def = ix;
            def.field = f->name;
            recorded.push_back({next++, made->name, def});
          }
        }
      }
      const auto isNeeded = [&](const RecordedIndex& r) {
        return needed.count({LowerCase(r.table), LowerCase(r.def.name)}) > 0;
      };
      std::map<std::string, std::vector<const RecordedIndex*>> recordedFor;
      for (auto& r : recorded) recordedFor[r.table].push_back(&r);
      // A table's unique indexes come first, and each table's first index before any table's second.
      for (auto& [name, list] : recordedFor)
        std::stable_partition(list.begin(), list.end(), [](auto* r) { return r->def.unique || r->def.primary; });
      // The room of the rebuilt file: twice the damaged file's pages. Rows laid out afresh and the indexes
      // made again may take somewhat more pages than the damaged file had; a schema crafted to name one
      // root for many tables, or records naming many indexes, would take hundreds of times more.
      const auto room = 2 * static_cast<std::int64_t>(file->Held());
      bool full = false;
      const std::size_t madeFirst = tables.size();
      for (std::size_t round = 0, more = 1; more; ++round) {
        more = 0;
        for (std::size_t i = 0; i < madeFirst; ++i) {
          const auto& list = recordedFor[tables[i].name];
          if (round >= list.size()) continue;
          more = 1;
          MakeIndexes(dst, tables[i], {list[round]}, room, full, found.indexesLeftOut,
                      madeOf[i]->out.indexesLeftOut, isNeeded, named, dropped);
        }
      }
      bool tablesFull = false;
      for (auto* s : sinks) {
        if (s->made) continue;
        if (!tablesFull) {
          dst.Exec("SAVEPOINT onemore");
          make(*s);
          const auto count = dst.Rows("PRAGMA page_count", "", "the rebuilt file's size");
          tablesFull = count.empty() || std::atoll(count[0][0].c_str()) > room;
          if (tablesFull) {
            sqlite3_finalize(s->insert);
            sqlite3_finalize(s->remove);
            s->insert = s->remove = nullptr;
            s->made = false;
            tables.pop_back();
            madeOf.pop_back();
            dst.Exec("ROLLBACK TO onemore");
          }
          dst.Exec("RELEASE onemore");
          if (s->made)
            MakeIndexes(dst, *s->def, recordedFor[s->def->name], room, full, found.indexesLeftOut,
                        s->out.indexesLeftOut, isNeeded, named, dropped);
        }
        if (!s->made) s->leftOut = s->out.givenUp = true;
      }
      for (auto& s : salvaged) {
        if (!s->def) {
          // The engine's own tables, counted only when they took rows of pages no tree reached that a table of
          // the file fits too: those may be that table's, and the counts say where they went.
          if (s->tookTheFiles) found.tables.push_back(s->out);
          continue;
        }
        if (s->made) RenumberPastBookmarks(dst, *s->def);
        CountUnread(*s);
        s->out.leftOut = s->leftOut;
        if (allowance.Out()) s->out.unreadExact = false;
        for (auto& [column, highest] : s->keys)
          if (highest && RaiseKeyMark(dst.h, KeyMarkName(s->name, s->names[column]), *highest) != SQLITE_OK)
            throw DaoError(kDamagedDatabase, sqlite3_errmsg(dst.h));
        found.tables.push_back(s->out);
      }
      for (auto& g : gone) found.tables.push_back(std::move(g));
      found.pagesNamed = file->Named();
      found.pagesMissing = file->Missing();
      if (found.pagesMissing > 0)
        for (auto& t : found.tables) t.unreadExact = false;  // rows of the missing pages cannot be counted
      found.work = allowance.Spent();
      found.pagesRead = file->PagesRead();
      found.allowance = allowance.Total();
      for (auto& s : salvaged) {
        sqlite3_finalize(s->insert);
        sqlite3_finalize(s->remove);
        s->insert = s->remove = nullptr;
      }
      Step("rows written");
      // Checked within the transaction that wrote it, and never opened again by SQLite under its work name
      // (a new read would take a journal, and SQLite in the log's mode a log, that another account made
      // beside it meanwhile in a folder others may write, for its own): it is made a file kept with a log by
      // its header alone (the two format bytes SQLite sets for that), as SQLite itself would make it.
      {
        sqlite3_stmt* st = nullptr;
        std::string verdict;
        if (sqlite3_prepare_v2(dst.h, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
          while (sqlite3_step(st) == SQLITE_ROW) verdict += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
          sqlite3_finalize(st);
        }
        if (verdict != "ok") throw DaoError(kDamagedDatabase, "the rebuilt file fails its check (" + verdict + ")");
      }
      dst.Exec("COMMIT");
      sqlite3_close_v2(dst.h);
      dst.h = nullptr;
      {
        const int fd = ::openat(dir.Fd(), fresh.substr(fresh.rfind('/') + 1).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        const char kLogged[2] = {2, 2};
        const bool made = fd >= 0 && ::pwrite(fd, kLogged, 2, 18) == 2 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!made) throw DaoError(kCannotOpenFile, "the rebuilt file cannot be written: " + std::string(std::strerror(errno)));
      }
    } catch (const DaoError& e) {
      throw DaoError(kDamagedDatabase, "The database '" + given + "' cannot be repaired: " + e.what() +
                                           ". It is left as it was; a copy is kept as '" + backup + "'.");
    }
    RemoveWithSidecars(dir, scratch, owner);  // read whole: the rebuilt file holds all it gave
    if (counts) *counts = found;  // the check may ask what was found
    if (check) {
      // Opened by SQLite (with its log, its shared memory) under a second name in a folder of this
      // repair's own that no other account may write: beside the work name, another account could have
      // made a log that SQLite would take as the rebuilt file's own.
      const std::string kept = ". It is left as it was; a copy is kept as '" + backup + "'.";
      const OwnFolder own(dir, path, "check", "The database '" + given + "' cannot be repaired: ", kept);
      const int sub = own.sub;
      if (::linkat(dir.Fd(), fresh.substr(fresh.rfind('/') + 1).c_str(), sub, "r.db", 0) != 0)
        throw DaoError(kCannotOpenFile, "The database '" + given + "' cannot be repaired: the rebuilt file cannot be "
                                        "checked (" + std::strerror(errno) + ")" + kept);
      Step("check");
      auto db = OpenDatabase(own.Copy());
      check(*db);
      db->Close();
    }
    // 3. The rebuilt file takes the original's owner and mode, then its place.
    Step("rebuilt");
    {
      int fd = dir.OpenToRead(fresh);
      bool kept = fd >= 0 && TakeOwnerAndMode(fd, original) && ::fsync(fd) == 0;
      if (fd >= 0) ::close(fd);
      if (!kept)
        throw DaoError(kCannotOpenFile, "The database '" + given +
                                            "' cannot be repaired: the rebuilt file cannot be given its owner and "
                                            "mode. It is left as it was; a copy is kept as '" + backup + "'.");
    }
    // The old write-ahead log belongs to the old file: it moves to a work name, the rebuilt file takes
    // the name in one step, then the old log goes. However the swap is stopped, the next open or repair
    // finds the old file with its log, or the rebuilt file (SettleInterruptedRepair).
    {
      const std::string oldLog = OldLogName(path, set);
      Step("log aside");
      if (!RemoveOurs(dir, oldLog, owner))
        throw DaoError(kCannotOpenFile, "Cannot replace '" + given + "': another account's file stands at '" + oldLog +
                                            "'. It is left as it was; a copy is kept as '" + backup + "'.");
      bool moved = dir.Rename(path + "-wal", oldLog) == 0;
      if (!moved && errno != ENOENT)
        throw DaoError(kCannotOpenFile, "Cannot replace '" + given + "': its log cannot be moved aside: " +
                                            std::strerror(errno) + ". It is left as it was; a copy is kept as '" +
                                            backup + "'.");
      // The old file's rollback journal goes aside with its log: left at the file's name, the next open would play
      // the old file's pages into the rebuilt one, which holds them played back already. Once the rebuilt file took
      // the name, the very journal is emptied (wherever another account that may change the folder moved it
      // meanwhile, nothing of it is played into any file again), and goes. (Only one SQLite would play back:
      // anything else there is left alone.)
      const std::string oldJournal = OldJournalName(path, set);
      struct stat at, there;
      bool journalMoved = false;
      // (A journal that came only since the copy was taken is taken now.)
      if (journalFd < 0) PlayedBack(dir, path + "-journal", owner, at, &journalFd);
      if (journalFd >= 0 && ::fstat(journalFd, &at) == 0 && dir.Lstat(path + "-journal", &there) == 0 &&
          there.st_dev == at.st_dev && there.st_ino == at.st_ino) {
        Step("journal aside");
        const bool free = RemoveOurs(dir, oldJournal, owner);
        if (!free || dir.Rename(path + "-journal", oldJournal) != 0) {
          const std::string why = free ? std::string(std::strerror(errno)) : "another account's file stands there";
          keepRebuilt = moved && dir.Rename(oldLog, path + "-wal") != 0;
          dir.Sync();
          throw DaoError(kCannotOpenFile, "Cannot replace '" + given + "': its rollback journal cannot be moved to '" +
                                              oldJournal + "' (" + why + "). It is left as it was; a copy is kept as '" +
                                              backup + "'.");
        }
        journalMoved = true;
      }
      RemoveOurs(dir, path + "-shm", owner);
      dir.Sync();
      Step("replace");
      if (dir.Rename(fresh, path) != 0) {
        const int e = errno;
        keepRebuilt = (moved && dir.Rename(oldLog, path + "-wal") != 0) ||
                      (journalMoved && dir.Rename(oldJournal, path + "-journal") != 0);
        dir.Sync();
        throw DaoError(kCannotOpenFile, "Cannot replace '" + given + "': " + std::strerror(e));
      }
      if (journalFd >= 0 && ::ftruncate(journalFd, 0) == 0) ::fsync(journalFd);
      dir.Sync();
      Step("old log gone");
      dir.Unlink(oldLog);
      // (What went aside is removed only where it is that journal: another file put at the journal's name before it
      // went, by an account that may change the folder, stays where it went.)
      struct stat aside, emptied;
      if (journalMoved && dir.Lstat(oldJournal, &aside) == 0 && journalFd >= 0 && ::fstat(journalFd, &emptied) == 0 &&
          aside.st_dev == emptied.st_dev && aside.st_ino == emptied.st_ino)
        dir.Unlink(oldJournal);
    }
    dir.Sync();
  } catch (...) {
    RemoveWithSidecars(dir, scratch, owner);
    if (!keepRebuilt) RemoveWithSidecars(dir, fresh, owner);
    throw;
  }
  RemoveWithSidecars(dir, fresh, owner);  // the sidecars of the rebuilt file's working name
  Step("done");
  if (counts) *counts = std::move(found);
  return backup;
}

}  // namespace localdb
