// A throwaway scheduler installation for the foundation's tests: its own registry root, Windows
// folder, temporary folder, home and work folder; the configuration service installed and
// registered there; a scripted dialog host; fatal errors that end the test instead of the process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "dialogs/dialogs.h"

namespace fixture {

namespace fs = std::filesystem;

// What a fatal error throws in the tests instead of ending the process.
struct FatalExit {
  int code;
};

class Installation : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A value under the scheduler's registry key ("Components", "Local Database" ...).
  void SetSchedulerValue(const std::string& key, const std::string& name, const std::string& value);
  void WriteProductFile(const std::string& text);  // the product configuration file
  std::string ReadText(const fs::path& p) const;
  // Runs f and answers the text of the fatal-error log entry it wrote (fails when it did not end).
  std::string ExpectFatal(const std::function<void()>& f);
  // Forgets every process-wide object, as a new process would start.
  static void ResetProcess();

  fs::path root_, work_, temp_;
  dialogs::ScriptedHost host_;
};

}  // namespace fixture
