// What the benchmarks that drive the task-list window share: the window tests' installation with a
// program file for the tasks, the window shown offscreen over it with a dialog host, and the figure
// printed at the end, the time per task at 5,000 over the time per task at 400 (the aim: about 1, a
// command's cost linear in the tasks it handles).
#pragma once

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>

#include "RatioReporter.h"
#include "dialogs/dialogs.h"
#include "ui/fmTsksTopWindow.h"
#include "ui_fixture.h"

namespace windowbench {

// The installation, with "job.sh" in its work folder.
class Installation : public uifixture::Scheduler {
 public:
  void TestBody() override {}
  void Up() {
    SetUp();
    std::ofstream(work_ / "job.sh") << "#!/bin/sh\n";
  }
  void Down() { TearDown(); }
  std::string Program() const { return (work_ / "job.sh").string(); }
};

// How many times each benchmark runs: the variable's number (one for a quick look), else three.
inline int Repetitions(const char* variable) {
  const char* r = std::getenv(variable);
  return r && std::atoi(r) > 0 ? std::atoi(r) : 3;
}

// Runs the benchmarks `registerAll` registers (each for 400 and 5,000 tasks) with the window shown over the
// installation, `window` pointing at it meanwhile, and prints the figure for each of `names`; then `after`
// (when given) while the window is still up.
inline void RunOverWindow(Installation& inst, dialogs::Host& host, taskhost::ui::fmTsksTopWindow*& window,
                          const std::function<void()>& registerAll, std::initializer_list<const char*> names,
                          const std::function<void()>& after = {}) {
  uifixture::App();
  inst.Up();
  dialogs::Install(&host);
  auto shown = uifixture::StartWindow();
  window = shown.get();
  registerAll();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : names) {
    const double small = reporter.of(std::string(name) + "/400"), large = reporter.of(std::string(name) + "/5000");
    if (small > 0 && large > 0)
      std::printf("%s: time per task at 5,000 / time per task at 400 = %.2f (aim: about 1)\n", name,
                  (large / 5000) / (small / 400));
  }
  if (after) after();
  shown.reset();
  window = nullptr;
  dialogs::Install(nullptr);
  inst.Down();
}

// The program's main: the benchmark run as the one test `name` makes.
inline int Main(int argc, char** argv, const char* name, ::testing::Test* (*make)()) {
  // The window is drawn as on a screen, but on none: the figure is the program's, not a display's.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  benchmark::Initialize(&argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::RegisterTest("Bench", name, nullptr, nullptr, __FILE__, __LINE__, make);
  const int failed = RUN_ALL_TESTS();
  benchmark::Shutdown();
  return failed;
}

}  // namespace windowbench
