// An installation of the scheduler of a test's own, in a fresh folder: registry, Windows folder,
// temporary folder, home and work folder, the configuration service registered beside "Rendition.cfg"
// and the product file, and the scheduler settings that have no default. Also the reading of the local
// database with SQLite's own command-line tool, and of files.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "InstallationFolders.h"

namespace installation {

namespace fs = std::filesystem;

// Makes the installation below a folder named after the running test; answers that folder.
inline fs::path Make(const std::string& prefix) {
  const fs::path root = fs::temp_directory_path() /
                        (prefix + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                         std::to_string(::getpid()));
  fs::remove_all(root);
  EXPECT_EQ(Lay(root), "");
  return root;
}

// The answer of the command-line tool to a query on the database file, without its final line break.
inline std::string Sql(const std::string& db, const std::string& query) {
  std::string out;
  FILE* f = ::popen(("sqlite3 -batch -noheader '" + db + "' \"" + query + "\" 2>&1").c_str(), "r");
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  ::pclose(f);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

inline std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace installation
