// Running a command line as a user types it, for the installation tests: its exit code and everything it
// wrote (standard output and error together, without the final line ends).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace installtest {

struct Outcome {
  int status;  // the exit code, -1 when the command could not run or ended by a signal
  std::string output;
};

inline Outcome Shell(const std::string& command) {
  Outcome o{-1, {}};
  FILE* f = ::popen((command + " 2>&1").c_str(), "r");
  if (!f) return o;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) o.output.append(buf, n);
  int st = ::pclose(f);
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  while (!o.output.empty() && o.output.back() == '\n') o.output.pop_back();
  return o;
}

}  // namespace installtest
