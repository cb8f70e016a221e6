// The message catalogue: reading files, overriding, a missing number, malformed lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "messages/messages.h"

namespace fs = std::filesystem;

TEST(Messages, CatalogueFilesByNumber) {
  fs::path dir = fs::temp_directory_path() / ("msg-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "a.msg") << "# comment\n10\tfirst\n11\tline one\\r\\nline two ^1\n";
  std::ofstream(dir / "b.msg") << "10\tsecond\r\n";
  std::ofstream(dir / "c.txt") << "not a catalogue";
  messages::Catalogue c;
  c.LoadFolder(dir.string());
  EXPECT_EQ(c.Size(), 2u);
  EXPECT_EQ(c.Get(10), "second");
  EXPECT_EQ(c.Get(11), "line one\r\nline two ^1");
  EXPECT_EQ(c.Get(12), "Message 12 is missing from the message catalogue.");
  EXPECT_FALSE(c.Find(12));

  std::ofstream(dir / "bad.msg") << "10\tok\nno number here\n";
  messages::Catalogue bad;
  try {
    bad.LoadFile((dir / "bad.msg").string());
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos);
  }
  fs::remove_all(dir);
}

TEST(Messages, InstalledCatalogueHasTheSchedulerTexts) {
  // The test program lives in the same folder as the programs, so it finds the installed file.
  for (int n : {660, 3628, 3801, 3807, 3810, 4001, 4005, 4401})
    EXPECT_TRUE(messages::Default().Find(n)) << n;
}

TEST(Messages, FormatFillsThePlaceholdersInOrder) {
  EXPECT_EQ(messages::Format(4010, {"rpt"}), "report writer for \".rpt\" files");
  const std::string remedy = messages::Format(4012, {"rpt", "rpt"});
  EXPECT_NE(remedy.find("for \".rpt\" files"), std::string::npos) << remedy;
  EXPECT_NE(remedy.find("class for \"rpt\" under"), std::string::npos) << remedy;
  // A value that holds a placeholder is not filled again; a placeholder without a value stays.
  EXPECT_EQ(messages::Format(4010, {"^1"}), "report writer for \".^1\" files");
  EXPECT_NE(messages::Format(4012, {"rpt"}).find("class for \"^2\" under"), std::string::npos);
}
