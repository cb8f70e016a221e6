// Small file services every stand-in shares: replacing a stored file so that readers see either the old or
// the new whole file, a lock that serialises writers of one store across processes, and private temporary
// files. Kept apart so that the registry, the profile files and the scheduler use one way of doing it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace files {

// Reads a whole file; nullopt when it does not exist. Other failures throw std::system_error.
std::optional<std::string> readFile(const std::filesystem::path& path);

// What a replaced file holds, for the mode it gets.
enum class Holds {
    Plain,  // a new file is created 0644 (less the umask); an existing one keeps its mode
    Secret, // a new file is created 0600; an existing one keeps its mode less every right of others
};

// Replaces path with content: written beside it, flushed to disk, then renamed over it, so that a crash
// leaves either the old or the new file, never a mix. An existing file keeps its mode, owner and group;
// a symbolic link is followed and its target replaced (the link stays a link). The new content is
// written into a file that only its owner can read, and gets its final mode just before the rename, so
// that it is never readable by others even for a moment when it should not be. Throws std::system_error
// on failure (also when the owner could not be kept), leaving the old file as it was.
void replaceFile(const std::filesystem::path& path, std::string_view content, Holds holds = Holds::Plain);

// The same replacement for content too large to hold at once: the new content is written piece by piece
// into a private file beside the target, and only commit() (flush to disk, the old file's mode, owner and
// group, rename) puts it in place. Until then, and whenever anything fails, the target stays as it was; a
// writer destroyed without commit() removes its work file. write() and commit() throw std::system_error
// naming the work file or the target; after a failure the writer only cleans up.
class ReplacingWriter {
public:
    explicit ReplacingWriter(const std::filesystem::path& path, Holds holds = Holds::Plain);
    ~ReplacingWriter();
    ReplacingWriter(const ReplacingWriter&) = delete;
    ReplacingWriter& operator=(const ReplacingWriter&) = delete;

    void write(const void* data, size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // Writes over bytes written before, at offset from the start (a placeholder filled in once what follows
    // it is known), through the same descriptor: write() goes on where it was.
    void writeAt(uint64_t offset, const void* data, size_t size);
    void commit();
    // The file that commit() replaces (a link's target), and the work file written until then.
    const std::filesystem::path& target() const { return file_; }
    const std::filesystem::path& workFile() const { return tmp_; }

private:
    [[noreturn]] void abandon(const char* what, const std::filesystem::path& about);
    std::filesystem::path file_, dir_, tmp_;
    int fd_ = -1;
    bool exists_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    mode_t finalMode_ = 0;
};

// The file a path leads to after following every symbolic link (the path itself when it is no link).
// The target need not exist. Throws std::system_error for a loop of links.
std::filesystem::path linkTarget(const std::filesystem::path& path);

// An advisory lock on a companion file ("<target>.lock" beside the file a link leads to, so that every
// name of one file shares one lock), held for the object's lifetime. Exclusive locks serialise writers
// between processes; threads of one process must serialise themselves as well.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& lockedFile, bool exclusive = true);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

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

} // namespace files
