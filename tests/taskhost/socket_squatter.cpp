// What another account (or a crash) can leave under the names a user's scheduler uses for its hand-over:
//   socket_squatter listen ADDRESS   binds ADDRESS (a leading '@' names the abstract namespace), lets its
//                                    queue fill and never takes a connection; prints the pid of the
//                                    process that keeps it (in the background) once it is bound
//   socket_squatter leave PATH       leaves a socket file at PATH that nobody listens at
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: socket_squatter listen|leave ADDRESS\n");
    return 2;
  }
  const std::string mode = argv[1];
  std::string address = argv[2];
  if (address.empty()) return 2;
  if (address[0] == '@') address[0] = '\0';
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (address.size() >= sizeof a.sun_path) return 2;
  std::memcpy(a.sun_path, address.data(), address.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
  if (address[0] != '\0') ::unlink(address.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), length) != 0 || ::listen(fd, 0) != 0) {
    std::perror("socket_squatter: bind");
    return 1;
  }
  if (mode == "leave") return 0;
  for (int i = 0; i < 4; ++i) {
    const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (::connect(c, reinterpret_cast<const sockaddr*>(&a), length) != 0) break;
  }
  const pid_t keeper = ::fork();
  if (keeper > 0) {
    std::printf("%d\n", static_cast<int>(keeper));
    return 0;
  }
  // The keeper lets go of the output, so that a shell reading the pid does not wait for it to end.
  ::setsid();
  const int null = ::open("/dev/null", O_RDWR);
  for (int d = 0; d <= 2; ++d) ::dup2(null, d);
  for (;;) ::pause();
}
