// Small file services every stand-in shares: replacing a stored file so that readers see either the old or
// the new whole file, a lock that serialises writers of one store across processes, and private temporary
// files. Kept apart so that the registry, the profile files and the scheduler use one way of doing it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace files {

// Reads a whole file; nullopt when it does not exist. Other failures throw std::system_error.
std::optional<std::string> readFile(const std::filesystem::path& path);

// Replaces path with content: written beside it, flushed to disk, then renamed over it, so that a crash
// leaves either the old or the new file, never a mix. Throws std::system_error on failure, leaving the
// old file as it was.
void replaceFile(const std::filesystem::path& path, std::string_view content, mode_t mode = 0644);

// An advisory lock on a companion file ("<path>.lock"), held for the object's lifetime. Exclusive locks
// serialise writers between processes; threads of one process must serialise themselves as well.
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

// The user's data folder for the suite's stores: $XDG_DATA_HOME/talvex or ~/.local/share/talvex.
std::filesystem::path userDataDirectory();

} // namespace files
