/*
 * Checks the format scan against a table of patterns, and that a stored choice wins over the
 * locale while an empty one does not, in a registry folder of its own.
 */
#include "regional/regional.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "registry/registry.h"

namespace fs = std::filesystem;

TEST(Regional, SeparatorOfTimeFormats) {
  const struct {
    const char* format;
    const char* separator;
  } cases[] = {
      {"%H:%M:%S", ":"}, {"%H.%M.%S", "."}, {"%I:%M:%S %p", ":"}, {"%T", ":"},       {"%r", ":"},
      {"%-H h %M", " h "}, {"%k.%M", "."},  {"%p %I時%M分", "時"},   {"%H", ""},        {"%H%M", ""},
      {"", ""},          {"%", ""},         {"%%H:%M", ""},        {"%Y-%m-%d", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(regional::TimeSeparatorOfFormat(c.format), c.separator) << c.format;
}

TEST(Regional, UserChoiceBeforeLocale) {
  // The process id in the name keeps concurrent runs apart. rootFolder reads the variable at each
  // call, so setting it here redirects the lookups below.
  const fs::path root = fs::temp_directory_path() / ("regional-" + std::to_string(::getpid()));
  ::setenv("SUITE_REGISTRY_ROOT", root.c_str(), 1);
  ::setenv("LC_ALL", "C", 1);
  EXPECT_EQ(regional::TimeSeparator(), ":");  // the C locale's "%H:%M:%S"
  ASSERT_EQ(registry::writeString(registry::HKEY_CURRENT_USER, "Control Panel\\International", "sTime", "."),
            registry::ERROR_SUCCESS);
  EXPECT_EQ(regional::TimeSeparator(), ".");
  // An empty choice is no choice.
  ASSERT_EQ(registry::writeString(registry::HKEY_CURRENT_USER, "Control Panel\\International", "sTime", ""),
            registry::ERROR_SUCCESS);
  // The stored data is a lone NUL, which readString strips to an empty text.
  EXPECT_EQ(regional::TimeSeparator(), ":");
  ::unsetenv("LC_ALL");
  ::unsetenv("SUITE_REGISTRY_ROOT");
  fs::remove_all(root);
}
