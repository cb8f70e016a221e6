// Process services: temporary files, the one-copy lock across processes, waiting with the pump.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "process/process.h"

namespace fs = std::filesystem;

TEST(Process, UniqueTempFilesAreNewAndEmpty) {
  std::string a = process::UniqueTempFile(process::TempFolder(), "SCOxyz");
  std::string b = process::UniqueTempFile(process::TempFolder(), "SCO");
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).filename().string().substr(0, 3), "SCO");
  EXPECT_EQ(fs::file_size(a), 0u);
  fs::remove(a);
  fs::remove(b);
  EXPECT_THROW(process::UniqueTempFile("/nonexistent-folder/", "x"), std::system_error);
}

TEST(Process, InstanceLockHeldAgainstOtherProcessesUntilReleased) {
  std::string path = process::TempFolder() + "lock-test-" + std::to_string(::getpid());
  auto tryInChild = [&] {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(process::InstanceLock::Acquire(path) ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WEXITSTATUS(status) == 0;
  };
  {
    auto lock = process::InstanceLock::Acquire(path);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(tryInChild());
  }
  EXPECT_TRUE(tryInChild());
  fs::remove(path);
}

TEST(Process, ShellCommandsAreWaitedForWithThePump) {
  int pumps = 0;
  pid_t pid = process::StartShell("sleep 0.2; exit 7");
  EXPECT_EQ(process::WaitWithPump(pid, 20, [&] { ++pumps; }), 7);
  EXPECT_GT(pumps, 2);
  pid = process::StartShell("sleep 5");
  EXPECT_EQ(process::WaitWithPump(pid, 20, nullptr, 100), -1);
  ::kill(pid, SIGKILL);
  EXPECT_EQ(process::WaitWithPump(pid, 20, nullptr), 128 + SIGKILL);
  EXPECT_THROW(process::Start({"/no/such/program"}), std::system_error);
}

TEST(Process, ChildrenStartWithDefaultSignalHandling) {
  // A program that takes its ending signals itself blocks them (or ignores them); the programs it
  // starts must still end when they are sent one.
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &blocked, &before);
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(sig);
    pid_t pid = process::StartShell("kill -" + std::to_string(sig) + " $$; exit 3");
    EXPECT_EQ(process::WaitWithPump(pid, 10, nullptr, 10000), 128 + sig);
    pid = process::Start({"/bin/sh", "-c", "kill -" + std::to_string(sig) + " $$; exit 3"});
    EXPECT_EQ(process::WaitWithPump(pid, 10, nullptr, 10000), 128 + sig);
  }
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

TEST(Process, ShellOpenAsksTheHandlerFirst) {
  EXPECT_EQ(process::ShellOpen("/no/such/file"), 2);
  std::string seen;
  process::SetOpenHandler([&](const std::string& p) {
    seen = p;
    return 42;
  });
  EXPECT_EQ(process::ShellOpen("/"), 42);
  EXPECT_EQ(seen, "/");
  process::SetOpenHandler(nullptr);
}
