// A folder's lock held by another process, for tests of what a save or an open does while another account (or
// another process of the user's) keeps a folder locked. Only tests use it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace files {

// A folder held locked (flock) by a child process of the account id (any account that may read a folder may lock
// it), until Release or the end of the scope, or for longer than any bound a save or an open should wait.
class FolderHeld {
 public:
  FolderHeld(const std::filesystem::path& dir, unsigned id) {
    if (::pipe(held_) != 0 || ::pipe(release_) != 0) return;
    holder_ = ::fork();
    if (holder_ == 0) {
      ::close(release_[1]);
      const bool as = id == ::geteuid() || (::setgid(id) == 0 && ::setuid(id) == 0);
      int fd = as ? ::open(dir.c_str(), O_RDONLY | O_DIRECTORY) : -1;
      char c = 1;
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(held_[1], &c, 1) != 1) ::_exit(1);
      struct pollfd p{release_[0], POLLIN, 0};
      ::poll(&p, 1, 60000);
      ::_exit(0);
    }
    char c = 0;
    holds_ = ::read(held_[0], &c, 1) == 1;
  }
  ~FolderHeld() { Release(); }
  FolderHeld(const FolderHeld&) = delete;
  FolderHeld& operator=(const FolderHeld&) = delete;
  bool Holds() const { return holds_; }
  pid_t Holder() const { return holder_; }
  void Release() {
    if (holder_ <= 0) return;
    ::close(release_[1]);
    int status = 0;
    ::waitpid(holder_, &status, 0);
    for (int fd : {held_[0], held_[1], release_[0]}) ::close(fd);
    holder_ = -1;
  }

 private:
  int held_[2] = {-1, -1}, release_[2] = {-1, -1};
  pid_t holder_ = -1;
  bool holds_ = false;
};

}  // namespace files
