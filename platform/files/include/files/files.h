// Small file services every stand-in shares: replacing a stored file so that readers see either the old or
// the new whole file, a lock that serialises writers of one store across processes, and private temporary
// files. Kept apart so that the registry, the profile files and the scheduler use one way of doing it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace files {

// A write or lock refused for a reason of its own before anything was written (a link not followed, a
// read-only file, a name that is no regular file, a missing folder, a file in use): what() says why.
class Refused : public std::system_error {
public:
    using std::system_error::system_error;
};

namespace detail {
struct Place; // where a walk of a path ended (files.cpp)
}

// What a failure of the writer or the lock says beyond the name of the file, for a message that names the file
// itself: a refusal's own account, or the system's reason for a failed write ("No space left on device").
std::string reasonOf(const std::system_error& e);

// Reads a whole file; nullopt when it (or a folder on the way) does not exist. Links are followed by the rule
// below (a link not followed is refused, EACCES), and the file read is the one the walk found. Anything but a
// regular file at the name (a folder, a pipe, a device) is refused without being waited on (EISDIR, EINVAL).
// Other failures throw std::system_error.
std::optional<std::string> readFile(const std::filesystem::path& path);

// The most a file read whole into memory (readFile, rewriteFile, readOpened) may hold: a larger one (another
// account may grow a team's store, or leave a sparse file of any size under its name) is refused (EFBIG)
// before room is made for it, and so is one that grows past it while it is read.
constexpr uint64_t kLargestWholeFile = 64ull << 20;

// Reads what is left of an open file whole, bounded as above; throws std::system_error naming shown.
std::string readOpened(int fd, const std::filesystem::path& shown);

// What a replaced file holds, for the mode it gets.
enum class Holds {
    Plain,  // a new file is created 0644 (less the umask); an existing one keeps its mode
    Secret, // a new file is created 0600; an existing one keeps its mode less every right of others
};

// Whether folders missing on the way to a new file are made. A store of the suite's own (the bus's service
// folder, a hive below the registry's root) makes its folders; an output the user names (a document, a shared
// result, an export) needs its folder to be there: a missing one is a wrong name, and a link must never make
// folders where it points.
enum class Folders {
    MustExist,
    Made,
};

// How rewriteFile (below) writes, and what it is given: the file's content now (nullopt when there is none),
// from which it makes the new one (nullopt: the file stays as it is).
struct RewriteOptions {
    Holds holds = Holds::Plain;
    Folders folders = Folders::MustExist;
    // The lock's companion is removed when done (an output's lock, FileLock::Options::removeWhenDone); a
    // store's stays.
    bool removeLockWhenDone = false;
};
using Rewrite = std::function<std::optional<std::string>(const std::optional<std::string>& now)>;

// How names are followed, for every writer, reader and lock below (a store and an output alike). A path is
// walked one name at a time: each name is opened once without following it, and whatever is decided about it
// (a link's owner and what the link says, the folder entered next, the file replaced) is taken from that
// descriptor, never from the name looked up again, so that a name exchanged meanwhile leads nowhere that was
// not checked; a ".." leads back to the folder the walk came down from (one moved elsewhere meanwhile refuses
// the path, EAGAIN). A symbolic link on the way (the last name or a folder's) is followed only where no one
// but this user (or the administrator) can put another link in its place:
// - in a folder owned by this user or by root that neither its group nor others may write (this user's own
//   stores and documents, the system's folders);
// - in a sticky folder owned by this user or by root (a shared temporary folder), when the link is this
//   user's or the folder owner's (the rule the system keeps for such folders: no one else may rename their
//   entries there).
// Everywhere else it is refused, whoever made the link: in a folder another user owns (who may rename its
// entries at will, also one put where a team's folder was), and in a folder others may write that is not
// sticky (a team folder, 2775), where any member may put another link in its place.
// A link not followed is refused (EACCES, "refusing to follow ..." with the reason), and nothing is made or
// changed.

// For tests of what other processes do while a save runs: where a process stops itself (SIGSTOP), as a
// descheduled process may stay there, until it is continued.
enum class TestPause {
    AfterWalk,     // where its next walk of the path ends
    AfterDeciding, // where a writer of the path has decided what it replaces (its constructor ended)
    AfterLooking,  // where a rewrite of the path has looked at its name again under its lock, before it reads
    BeforeExchanging, // where a writer replacing the path has looked at the name in its turn, before it exchanges
};
// Arms one stop of this process at the path (an earlier one armed and not reached is forgotten); once reached
// it is disarmed. No program calls it: until a test does, what a walk and a writer pay for it is one atomic
// load, safe from any thread (the PDF server's workers walk too).
void pauseForTestsAt(TestPause where, const std::filesystem::path& path);

// Replaces path with content: the new content is written into a file of the target's folder that has no name
// until it is complete (a named one, ".<name>.<ten characters>.new", only where the file system cannot make
// such a file), flushed to disk, and then put in the target's place by a rename, so that a crash leaves
// either the old or the new file, never a mix, and a killed writer leaves nothing in the folder (but see
// below). The work file is private to
// its owner until it gets its final mode, just before the rename. A symbolic link is followed (as said above)
// and its target replaced; the link stays a link. Any name the system allows can be written, whatever its
// length. Refused before anything is written, leaving the old file as it was (std::system_error):
// - a name that leads to anything but a regular file (EISDIR for a folder, EINVAL for a device, a pipe or a
//   socket, such as /dev/stdout): only a regular file, or a new one, is replaced;
// - a file this user may not write (EACCES, "... is read-only"), as the shell's ">" refuses it; the
//   administrator may (as for the shell);
// - a file in a folder that does not let this user replace it: one this user may not write (EACCES), or a
//   sticky folder where the file is another user's and so is the folder (EPERM).
// A replaced file keeps its access list (POSIX ACL) and its user.* attributes, copied onto the new content
// before the rename; where they cannot be copied, the save is refused saying why, the earlier file as it was.
// A writer killed after its work file got a name (".<name>.<ten characters>.new") leaves it, and the next save
// of that name removes it (a file of this user's, under the name's settled work name, that no writer holds).
// Owner, group and mode of a replaced file: the file keeps its owner and group when this user may give them
// (the administrator, or the owner keeping a group of theirs). A colleague's file that this user may write, in
// a folder that lets this user replace it (a group-shared folder), becomes this user's, as a file written
// anew there would: it keeps its group when this user belongs to it, else it takes the group a new file gets
// there (the folder's, in a set-group-ID folder). It keeps its mode, less the set-user-ID bit (which would run
// as this user). No account gains a right by the save: a group the file did not have gets no more than the
// file gave everyone (its group's rights narrowed to its others' rights, the set-group-ID bit dropped). With an
// access list the group's rights of the mode are its mask, which stays as it was (the named entries keep what
// they had), and the list's entry for the owning group is narrowed instead, to what others and every named
// group had; an access list that cannot be so narrowed refuses the save, saying why. A Secret file keeps no
// right of others.
// The save replaces only what its walk found: the new file is exchanged with what is at the name
// (RENAME_EXCHANGE), and what came out must be the file the walk found (for a new file, the name is taken only
// while it is free); when another save put a file there meanwhile, the two are exchanged back and this save is
// refused (EBUSY, "... is in use"), its work file removed, so that it never replaces a file it did not decide
// on and nothing another save wrote is lost. (A file system that cannot exchange two names is looked at once
// more before a plain rename: there the window is that of one system call.)
void replaceFile(const std::filesystem::path& path, std::string_view content, Holds holds = Holds::Plain,
                 Folders folders = Folders::MustExist);

// The same replacement for content too large to hold at once: the new content is written piece by piece
// into the work file, and only commit() (flush to disk, the old file's mode, owner and group, rename) puts it
// in place. Until then, and whenever anything fails, the target stays as it was; a writer destroyed without
// commit() leaves nothing behind. Every refusal of replaceFile comes from the constructor. write() and
// commit() throw std::system_error naming the target; after a failure the writer only cleans up.
class ReplacingWriter {
public:
    explicit ReplacingWriter(const std::filesystem::path& path, Holds holds = Holds::Plain,
                             Folders folders = Folders::MustExist);
    ~ReplacingWriter();
    ReplacingWriter(const ReplacingWriter&) = delete;
    ReplacingWriter& operator=(const ReplacingWriter&) = delete;

    void write(const void* data, size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // For a C library's write callback (cairo's _for_stream functions, for one), through which no exception
    // may pass: writes as write() does and answers false where write() would throw, keeping what it said for
    // failure() and leaving its reason in errno. After a failure the writer only cleans up, as after a throw.
    bool tryWrite(const void* data, size_t size) noexcept;
    // What the first failed tryWrite() said, "" while none failed.
    const std::string& failure() const noexcept { return failure_; }
    // Writes over bytes written before, at offset from the start (a placeholder filled in once what follows
    // it is known), through the same descriptor: write() goes on where it was.
    void writeAt(uint64_t offset, const void* data, size_t size);
    // Everything of commit() but the rename: the content flushed to disk, with its final mode, owner and group.
    // Files that belong together (a shared result and its description) are each prepared, then committed one
    // after the other: a failure while preparing any of them leaves every earlier file as it was, and only the
    // renames, the last and smallest step, remain between them. commit() prepares when this was not done.
    void prepare();
    void commit();
    // The file that commit() replaces (a link's target).
    const std::filesystem::path& target() const { return file_; }
    // A name through which the work file is reached until commit(): where the work file has no name of its
    // own, the name of this process's descriptor of it (/proc/self/fd/N).
    const std::filesystem::path& workFile() const { return tmp_; }
    // The new file gives no right that the open file like does not give (a copy of a private log kept beside
    // it): see the end of this header.
    void giveNoMoreThan(int like);

private:
    friend bool rewriteFile(const std::filesystem::path&, const Rewrite&, const RewriteOptions&);
    // A writer of what a walk found (rewriteFile: under the lock it took in the walked folder).
    ReplacingWriter(detail::Place&& place, const std::filesystem::path& given, Holds holds);
    [[noreturn]] void abandon(const std::string& what);
    [[noreturn]] void inUse();
    [[noreturn]] void refuse(int error, const std::string& what);
    void giveUp();
    void keepAttributes();
    void linkWorkFile();
    std::filesystem::path file_, dir_, tmp_;
    std::string name_, workName_;  // the target's and the named work file's names in the folder
    std::string failure_;
    int fd_ = -1;
    int dirFd_ = -1;  // the target's folder, as the walk reached it
    int oldFd_ = -1;  // the file it replaces, as the walk found it (opened for reaching only)
    bool exists_ = false;
    bool prepared_ = false;
    std::string accessList_; // the access list kept from the replaced file, "" when it had none
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    mode_t finalMode_ = 0;
    void narrowToLike();
    std::optional<struct stat> like_; // giveNoMoreThan's file
    bool likeHasList_ = false;        // and whether it has an access list
};

// Rewrites a file from what it holds now, in one walk of its path: the walk's folder is locked (the
// FileLock companion "<name>.lock" there), the name is looked at again under the lock, the file there is read
// (the same device and inode as the walk found, checked on the descriptor read; nothing when there is none)
// and handed to change (a lock another holds is waited for at most ten seconds, then the file is refused as
// in use, EWOULDBLOCK), and what change answers replaces that same file through the writer, whose commit
// checks it is still the file at the name. change answers nullopt to leave the file as it is. So what is
// rewritten is never read by a second look-up that another account could lead elsewhere (a link exchanged
// in meanwhile is refused, as the rule above says). Answers whether the file was replaced; every refusal
// and failure of readFile, FileLock and replaceFile throws, the file as it was.
bool rewriteFile(const std::filesystem::path& path, const Rewrite& change, const RewriteOptions& options = {});

// Makes a symbolic link saying text at the path, through the writer's walk (links on the way followed by the
// rule above; the folder must be there): made under the name at once when nothing is there, else made under a
// new name in the walked folder and renamed onto the name there by the folder's descriptor. A maker that can
// take the name's lock ("<name>.lock", an output's: not waited for, removed when done) makes it under the name's
// settled work name, where a link of this user's that a killed maker left is taken away. Only a link is
// ever replaced: a regular file, a folder or anything else at the name is refused (EEXIST), and a name that
// came to hold something else than the walk found is refused (EBUSY, "in use"). Throws std::system_error.
void makeLink(const std::string& text, const std::filesystem::path& path);

// Removes the regular file a path leads to, through the writer's walk (links on the way, and at the name,
// followed by the rule above: a link not followed is refused, EACCES, saying why): the entry is removed from
// the folder the walk reached, by that folder's descriptor, after it was checked to be the regular file the
// walk found there (its device and inode). So a folder moved, or a link put in place of a folder, after the
// walk leads the removal nowhere else, and no removal takes anything of a folder the rule would not follow
// into. Answers false when nothing is there (or a folder on the way is missing). Refused (std::system_error),
// nothing removed: anything but a regular file at the name (EISDIR for a folder, EINVAL for a pipe or a
// device), a name that came to hold another file since the walk (EBUSY, "in use"), and what the folder does not
// let this user remove (EACCES, EPERM: the system's own reasons).
// What a removal takes at the last name: the regular file (a link there followed by the rule), or the entry
// itself, whatever it is but a folder (a link taken as it is, never followed: a name its user owns, such as
// a lock's request folder, that something else was left under).
enum class Removes { File, Entry };
bool removeFile(const std::filesystem::path& path, Removes what = Removes::File);
// The same for a removal whose failure is passed over (a temporary file going on every path): answers false
// with the reason in ec instead of throwing.
bool removeFile(const std::filesystem::path& path, std::error_code& ec, Removes what = Removes::File) noexcept;

// The file a path leads to after following every symbolic link (the path itself when it is no link), by the
// rule above: a link in a folder someone else may change is refused (EACCES). Folders that are
// missing are taken as they are named. The target need not exist. Throws std::system_error for a loop of
// links too.
std::filesystem::path linkTarget(const std::filesystem::path& path);

// Opens a regular file that is there, by the rule for links above, for reading (O_RDONLY) or reading and
// writing (O_RDWR) as access says: the file opened is the one the walk found, opened through the descriptor
// that found it (whatever is put at the name after the walk is not opened; where a process cannot reach its
// descriptors' names, a name exchanged after the walk is refused), nothing is made, a name holding a NUL is
// refused (EINVAL), and a pipe, a device or a folder at the name is refused (EINVAL, EISDIR) without being opened. Returns the descriptor (the caller closes it); throws std::system_error (ENOENT
// when nothing is there).
int openExisting(const std::filesystem::path& path, int access);

// An advisory lock on a companion file ("<target>.lock" beside the file a link leads to, so that every
// name of one file shares one lock; a shortened name with a checksum of the whole when that would pass the
// system's limit), held for the object's lifetime. Exclusive locks serialise writers between processes;
// threads of one process must serialise themselves as well. The companion is never opened through a link,
// and without waiting: only a regular file is taken (a pipe at the name is refused at once). A new companion
// is made 0644 whatever the umask, so that a companion its maker left behind never keeps out another user
// who may write the file (a lock needs only a descriptor open for reading). A companion of another account's
// that this user may not open (a 0600 file left in a shared drop folder, which there only its owner may remove)
// keeps every save of the name out: it is refused (EACCES) naming the account that owns it and what to do.
class FileLock {
public:
    struct Options {
        bool exclusive = true;
        // Waits for the holder to let go; otherwise a held lock is refused at once (EWOULDBLOCK, "<file> is in
        // use"), as a document being saved is.
        bool wait = true;
        // An output's lock: its companion is removed when an exclusive holder lets go, so that nothing stays
        // beside the file but while a save runs, if this lock made it and it is still there and empty. A
        // companion that was there before (one a killed save left, which the next save takes as it is, or a
        // file of the user's that only shares the name) is locked but never removed nor written. A store's
        // companion stays.
        bool removeWhenDone = false;
        // A store's folders are made when missing; an output's must be there.
        Folders folders = Folders::Made;
        // Where it waits, how long at most (zero: until the holder lets go); then refused as in use
        // (EWOULDBLOCK).
        std::chrono::milliseconds waitAtMost{0};
    };
    explicit FileLock(const std::filesystem::path& lockedFile, bool exclusive = true);
    FileLock(const std::filesystem::path& lockedFile, const Options& options);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    friend bool rewriteFile(const std::filesystem::path&, const Rewrite&, const RewriteOptions&);
    friend void makeLink(const std::string&, const std::filesystem::path&);
    // The lock of a name in a folder a walk reached (the descriptor is this lock's to close).
    FileLock(int dir, const std::string& lockedName, const std::filesystem::path& lockedFile, const Options& options);
    void take(int dir, const std::string& lockedName, const std::filesystem::path& lockedFile, const Options& options);
    int fd_ = -1;
    int dirFd_ = -1;
    std::string name_;
    bool remove_ = false;
    bool made_ = false; // this lock made its companion
};

// Opens a log for appending, made with the given mode when missing (its folder must be there), by the rule
// for links above, so that a link another user planted under a log's name in a shared folder never takes
// the log's lines into this user's other files. Only a regular file is appended to: a pipe, a device or a
// folder left under the name is refused (EINVAL), never waited on. In a folder others may write, or one another
// account owns (who may change it at will, also one put where a team's folder was), only a file of this user's
// with one name is appended to (another account's file, or a hard link to a file elsewhere, is refused, EACCES). Every check is made on the descriptor returned. Returns the descriptor (the caller
// closes it); throws std::system_error naming the log.
int openForAppend(const std::filesystem::path& path, mode_t mode = 0644);

// Which logs the last rule holds for.
enum class Log {
    Shared,  // in a folder others may write (as above)
    Private, // everywhere: a log kept private to its user (made 0600), its own name never a link
};
int openForAppend(const std::filesystem::path& path, mode_t mode, Log log);

// The temporary folder: TMPDIR when set, else /tmp.
std::filesystem::path tempDirectory();

// Creates a new file readable and writable by its owner only, in dir (the temporary folder when empty),
// named prefix + random part + suffix. Returns its path; the file is empty and closed.
std::filesystem::path makePrivateTempFile(const std::filesystem::path& dir, std::string_view prefix,
                                          std::string_view suffix = {});

// The home folder of the user this process runs as: $HOME when it names one, else the home the password
// database gives the user (a service started without an environment has no HOME, and the shared temporary
// folder is no user's). Throws std::system_error when the user has none.
std::filesystem::path userHomeDirectory();

// The user's data folder for the suite's stores (registry, settings, work folder): $XDG_DATA_HOME/talvex
// (an absolute XDG_DATA_HOME only) or <home>/.local/share/talvex. Made when missing, readable by the user
// alone. Throws std::system_error when the user has no home.
std::filesystem::path userDataDirectory();

// Takes back from other users what an earlier version of the suite left them in its data folder: the folder
// itself becomes 0700 and every file and folder below it loses the rights of its group and of others, where
// they belong to this user (links are not followed, and a file with another name too is left as it is: what
// they lead to, or what that name is, lies elsewhere). Done once: a mark in
// the folder records it, so that what the user sets afterwards stands; a data folder made by this version is
// marked when it is made. Folders the user named elsewhere (a registry root, a Windows folder or a work folder
// outside the data folder) are not the suite's own and are left alone. Returns what was narrowed; failures to
// narrow one entry are passed over (the next entry is narrowed all the same).
std::vector<std::filesystem::path> narrowUserDataDirectory();

// Opens a regular file that is there for reading, as openExisting(path, O_RDONLY) does, for a caller that
// reads many files of a few folders (a document's pictures): the folder a walk reached is kept, and the next
// file named in that folder is opened in it without walking the folders again, while the folder's name still
// leads to that folder (its device and inode, looked up each time) by the same names (each on the way as it
// was: no link put in a folder's place, no owner or mode changed). A name that led elsewhere or otherwise since
// (a folder renamed, moved or put in its place by whoever may change the folder above it, a folder holding a
// link made writable by others) is walked again by the rule for links; a link at the file's own name is walked as openExisting walks it; anything but a regular file is
// refused without being opened. Returns the descriptor (the caller closes it); throws as openExisting.
int openExistingForReading(const std::filesystem::path& path);
// The same, giving what the opened descriptor is (its fstat), for a caller that sizes its read by it.
int openExistingForReading(const std::filesystem::path& path, struct stat& opened);
// The same for a caller that reads the regular file through at once, the name given as text (not split into a
// path for each of a document's many pictures): the descriptor may be left O_NONBLOCK, which a regular file's
// reads do not wait for either way; a read that answers EAGAIN all the same is the caller's to make blocking.
int openRegularAtOnce(std::string_view path, struct stat& opened);

// The folder a file lies in, as the walk above reaches it (links on the way, and one at the last name, followed
// by the rule; the folders must be there), for a library that opens its files by name and makes names beside
// them (SQLite's log and shared index): it is handed nameThrough(name), "/proc/self/fd/N/<name>", which the
// kernel resolves through the held folder itself, so that a folder on the way moved or exchanged afterwards
// leads nowhere else. Throws std::system_error as the walk does.
struct WalkedFolder {
    int fd = -1;                // the folder (opened for reaching only), closed with the object
    std::string name;           // the file's name in it
    std::filesystem::path path; // the folders walked, then the name (for messages)
    std::string nameThrough(const std::string& entry) const;
    WalkedFolder() = default;
    WalkedFolder(WalkedFolder&& o) noexcept : fd(std::exchange(o.fd, -1)), name(std::move(o.name)), path(std::move(o.path)) {}
    WalkedFolder& operator=(WalkedFolder&&) = delete;
    ~WalkedFolder();
};
WalkedFolder walkToFolder(const std::filesystem::path& path);
// The same, a link at the last name not followed: the folder that holds the name itself (where names beside
// it, such as a log's copies, are made).
WalkedFolder walkToFolder(const std::filesystem::path& path, bool followLast);

// ReplacingWriter::giveNoMoreThan(like), for a copy of like: a file of another account's at the name is not
// replaced (refused, EEXIST: the copy takes another name). Whatever stood at the name before (the user's own
// earlier copy of wider rights) and whatever the folder's default access list says, the new file gets no
// right like does not give: it takes like's owner and group where this user may give them (else it is this
// user's, with like's group where this user may give that), and like's mode (less the
// set-id bits), but its group's rights are no more than others' where it has another group, and none where
// like has an access list (whose group bits are a mask, not the owning group's rights); it keeps no access
// list. Called before prepare() (or commit()). Meant for a writer of Holds::Secret, whose work file is private
// until then.

// What a file read whole was when it was read: enough to tell later, by one look at its name, that the name
// still leads to that very file and that its bytes did not change (its device and inode, size, and the times
// of its last change and of its last change of content or rights, to the nanosecond, which no one can set
// back). A reader that keeps what it read (a registry hive, a profile file) pays the walk once per change.
struct Stamp {
    bool taken = false;  // a stamp was taken (a file that changed while it was read gets none)
    bool exists = false; // something was at the name (else the name led to nothing)
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {}, ctime {};
};

// readFile, also giving the stamp of what it read (taken from the descriptor read, before and after the read).
std::optional<std::string> readFile(const std::filesystem::path& path, Stamp& stamp);

// Whether the name leads now, as the system looks it up, to the very file the stamp was taken of, unchanged
// (or still to nothing, for a stamp of nothing): one stat of the name. Nothing is opened or read: what a
// reader serves on a true answer is what it read through the walk, from this same file, and the same bytes;
// anything else (another file at the name, a folder on the way that now leads elsewhere, a change of size,
// content, rights or owner, a stamp not taken) answers false, and the reader walks again, by every rule above.
bool unchangedSince(const std::filesystem::path& path, const Stamp& stamp);

// The first number of a sequence of names in a folder (a copy's "<name>.old", "<name>.old1" ..., a set of work
// names) that is free: no entry of the folder is one of its names (names(n), all of number n's, distinct from
// every other number's), or the caller takes what stands there as its own (accept(n): the user's own earlier
// copy, to be replaced or served again). The folder is listed once, through its descriptor (dirFd, any
// descriptor of it, one opened for reaching only included), and the numbers are looked at in order: each one
// passed over stands for at least one entry the listing held, so the answer is at most the number of entries,
// and no number of entries another account makes where others may write ever runs the sequence out (the
// listing keeps only the entries that begin as the names of numbers 0 and 1 have in common). Only the
// numbers with an entry are handed to accept. The answer is a choice, not a claim: the caller's write still
// refuses an entry that came meanwhile (and may ask again). Throws std::system_error when the folder cannot be
// listed.
int firstFreeNumber(int dirFd, const std::function<std::vector<std::string>(int n)>& names,
                    const std::function<bool(int n)>& accept);

} // namespace files
