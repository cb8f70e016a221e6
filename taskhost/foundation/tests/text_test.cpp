// Task types and export kinds from the settings, and the small text, file and window helpers.
#include <unistd.h>

#include <QtGui/QImage>

#include <fstream>
#include <iterator>

#include "automation/calls.h"
#include "automation/error.h"
#include "dialogs/dialogs.h"
#include "process/process.h"
#include "registry/registry.h"
#include "fixture.h"
#include "foundation/Env.h"
#include "foundation/Global.h"

using namespace taskhost;
namespace fs = std::filesystem;
namespace G = taskhost::Global;

namespace {

class Settings : public fixture::Installation {};

TEST_F(Settings, TaskTypesComeFromTheTypeListsInOrder) {
  auto& env = clsEnv::Instance();
  auto& types = env.GetJobTypes();
  // "rpt;rpx;" adds two entries: a trailing ';' adds nothing.
  std::vector<std::string> order;
  for (auto& t : types) order.push_back(t.Extension);
  // The first four come from the fixture's type lists; the program extensions and the final entry
  // with no extension, the plain file, are there without any setting.
  EXPECT_EQ(order, (std::vector<std::string>{"rpt", "rpx", "mac", "mdv", "bat", "com", "exe", "pif", ""}));
  // Both report extensions have a server of their own; the one set for "rpx" is expected here, not
  // the one for "rpt".
  EXPECT_EQ(env.ReportWriterServer(), "Ravelwick.Application.7");
  struct Case {
    const char* file;
    std::int16_t type;
    const char* server;
  } cases[] = {
      {"/r/sales.rpt", kTaskReport, "Ravelwick.Application"},
      {"/r/SALES.RPT", kTaskReport, "Ravelwick.Application"},
      {"/r/cube.mdv", kTaskAnalysis, "Mondrovia.Application"},
      {"/r/run.bat", kTaskProgram, ""},
      {"/r/noextension", kTaskFile, ""},
      {"/r.d/file", kTaskFile, ""},  // "d/file" is no listed extension
  };
  // Extensions are matched without regard to case, so "SALES.RPT" gets the same type and server as
  // "sales.rpt". Programs and plain files have no server.
  for (auto& c : cases) {
    EXPECT_EQ(types.TaskTypeOfFile(c.file), c.type) << c.file;
    EXPECT_EQ(types.ServerOfFile(c.file), c.server) << c.file;
  }
  // A file of no listed extension that the user may run as it is is a program: an ELF binary or a "#!"
  // script with execute permission; a text with execute permission, or a script without it, is not.
  auto make = [&](const char* name, const char* text, fs::perms perms) {
    const fs::path p = temp_ / name;
    std::ofstream(p) << text;
    // Permissions are set explicitly after writing, so the outcome does not hang on the umask of
    // whoever runs the test.
    fs::permissions(p, perms);
    return p.string();
  };
  const fs::perms rwx = fs::perms::owner_all, rw = fs::perms::owner_read | fs::perms::owner_write;
  const std::pair<std::string, std::int16_t> files[] = {
      {"/bin/sh", kTaskProgram},
      {make("nightly", "#!/bin/sh\nexit 0\n", rwx), kTaskProgram},
      {make("tool.sh", "#!/bin/sh\nexit 0\n", rwx), kTaskProgram},
      {make("notes", "#!/bin/sh\nexit 0\n", rw), kTaskFile},
      {make("list.txt", "milk\n", rwx), kTaskFile},
      {make("report.rpt", "#!/bin/sh\n", rwx), kTaskReport},
  };
  // The extension is looked at before the content: "report.rpt" is an executable script and still
  // a report, while "tool.sh" has no listed extension and is judged by its "#!" line.
  for (const auto& [file, type] : files) EXPECT_EQ(types.TaskTypeOfFile(file), type) << file;
  EXPECT_EQ(JobTypes::FileExtension("/r.d/file"), "d/file");
  // Several extensions can share a type; the first one added is answered. A type number nobody
  // uses gives an empty text.
  EXPECT_EQ(types.ExtensionOfType(kTaskReport), "rpt");
  EXPECT_EQ(types.ExtensionOfType(32), "");
  // An unknown key does not raise an error but yields the plain file entry.
  EXPECT_EQ(types.Item(Variant("nope")).TaskType, kTaskFile);
  try {
    // Keys ignore case too, so "RPT" collides with the "rpt" already in the list.
    types.Add(kTaskMacro, "", "RPT");
    ADD_FAILURE();
  } catch (const automation::AutomationError& e) {
    EXPECT_EQ(e.number(), automation::kDuplicateKey);
  }
}

TEST_F(Settings, FacadeKeepsDerivedPaths) {
  WriteProductFile("[Talvex Locations]\nScheduler WorkSpace=" + work_.string() +
                   "\n[Scheduler]\nConnector=/opt/conn\nPROXY= user:1234-056 \nSchema=db\n");
  SetSchedulerValue("Components", "Macro Security File", " ~scrvw.tmp ");
  auto& env = clsEnv::Instance();
  // A missing trailing separator is added to the connector folder.
  EXPECT_EQ(env.ConnectorPath(), "/opt/conn/");
  EXPECT_EQ(env.MacroSecurityFile(), env.TempFolder() + "~scrvw.tmp");
  // The setting is trimmed and split at the colon into user and password; the schema setting has
  // no owner part, so its owner stays empty.
  EXPECT_EQ(env.ProxyUser(), "user");
  EXPECT_EQ(env.ProxyPassword(), "1234-056");
  EXPECT_EQ(env.AlternatedSchemaDb(), "db");
  EXPECT_EQ(env.AlternatedSchemaOwner(), "");
  EXPECT_FALSE(env.Debugging());
  EXPECT_EQ(env.ServiceLocation(), "");
  EXPECT_EQ(env.Workspace(), work_.string());
  EXPECT_EQ(env.GetMessage(10, true), "TalvexKXInstMgr60.AppInstance");
  // A full path is taken as it stands, unlike the bare file name from the settings, which was
  // trimmed and put into the temporary folder.
  env.SetMacroSecurityFile("/abs/sec.tmp");
  EXPECT_EQ(env.MacroSecurityFile(), "/abs/sec.tmp");
  std::string tmp = env.NewTempFile();
  EXPECT_EQ(fs::path(tmp).parent_path(), temp_);
  EXPECT_EQ(fs::path(tmp).filename().string().substr(0, 3), "SCO");
}

TEST_F(Settings, CallsToOtherProgramsAndRegionalSettingsFollowTheSettings) {
  WriteProductFile("[Talvex Locations]\nScheduler WorkSpace=" + work_.string() +
                   "\n[Scheduler]\nOleRequestTimeout=1500\nOleBusyTimeout=2000\n");
  // This call must come before GetOutgoingCalls(): creating the environment object is what
  // installs the timeouts and the question as process-wide call settings.
  auto& env = clsEnv::Instance();
  const auto calls = automation::GetOutgoingCalls();
  EXPECT_EQ(calls.requestPendingTimeout.count(), 1500);
  EXPECT_EQ(calls.serverBusyTimeout.count(), 2000);
  EXPECT_TRUE(calls.busyRaisesError);
  EXPECT_EQ(calls.dialogTitle, env.GetMessage(3627));
  // The pending question is the user's: Retry goes on waiting, Cancel stops.
  ASSERT_TRUE(calls.stillPending);
  // The scripted answers are used up in order, one for each box.
  host_.answers = {dialogs::kRetry, dialogs::kCancel};
  EXPECT_TRUE(calls.stillPending(calls.dialogTitle, "org.example.Slow"));
  EXPECT_FALSE(calls.stillPending(calls.dialogTitle, "org.example.Slow"));
  ASSERT_EQ(host_.shown.size(), 2u);
  EXPECT_EQ(host_.shown[0].title, env.GetMessage(3627));
  EXPECT_NE(host_.shown[0].text.find("org.example.Slow"), std::string::npos);
  EXPECT_EQ(host_.shown[0].style & dialogs::kRetryCancel, dialogs::kRetryCancel);
  // Releasing the environment also withdraws its question from the process-wide settings; the copy
  // in calls is not affected.
  clsEnv::Release();
  EXPECT_FALSE(automation::GetOutgoingCalls().stillPending);

  ASSERT_EQ(registry::writeString(registry::HKEY_CURRENT_USER, "Control Panel\\International", "sTime", "."),
            registry::ERROR_SUCCESS);
  EXPECT_EQ(clsEnv::TimeSeparator(), ".");
}

TEST(Pictures, BitmapsIconsAndCursorsAreDecoded) {
  // The program's resources lie beside the program: here, beside the test.
  const fs::path resources = fs::path(process::ProgramFolder()) / "resources";
  fs::create_directories(resources);
  // Test processes running side by side share the resources folder, so the number comes from the
  // process id: 123456 gives 20000 + 3456 = 23456.
  const std::int32_t number = 20000 + static_cast<std::int32_t>(::getpid() % 10000);
  QImage image(3, 2, QImage::Format_ARGB32);
  image.fill(0xff0000ffu);
  // One red pixel in the last corner of a blue picture shows up flipped rows, mirrored columns and
  // swapped colour channels alike.
  image.setPixel(2, 1, 0xffff0000u);
  const auto file = [&](const char* ext) { return resources / (std::to_string(number) + "." + ext); };
  ASSERT_TRUE(image.save(QString::fromStdString(file("bmp").string()), "BMP"));
  ASSERT_TRUE(image.save(QString::fromStdString(file("ico").string()), "ICO"));
  // A cursor file is an icon file whose header says cursor.
  {
    std::string bytes;
    std::ifstream in(file("ico"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(bytes.size(), 6u);
    // Bytes 2 and 3 of the header hold the type, low byte first: 1 is an icon, 2 a cursor.
    bytes[2] = 2;
    std::ofstream(file("cur"), std::ios::binary) << bytes;
  }
  // The kinds 0, 1 and 2 select the bmp, ico and cur file of the same number.
  for (std::int16_t kind : {0, 1, 2}) {
    const Picture p = clsEnv::LoadPicture(number, kind);
    EXPECT_EQ(p.kind, kind);
    ASSERT_EQ(p.width, 3) << kind;
    ASSERT_EQ(p.height, 2) << kind;
    EXPECT_EQ(p.Pixel(0, 0), 0xff0000ffu) << kind;
    EXPECT_EQ(p.Pixel(2, 1), 0xffff0000u) << kind;
  }
  // A file that holds no picture, a missing one and a kind that does not exist.
  std::ofstream(file("bmp"), std::ios::trunc) << "BM not a bitmap";
  // Answers 0 when the picture loads, which matches none of the expected error numbers.
  const auto errorOf = [&](std::int16_t kind) {
    try {
      clsEnv::LoadPicture(number, kind);
    } catch (const automation::AutomationError& e) {
      return e.number();
    }
    return 0;
  };
  EXPECT_EQ(errorOf(0), 481);
  // With its file gone, kind 1 must report a missing file, not the 481 given for a file that
  // exists but cannot be decoded.
  fs::remove(file("ico"));
  EXPECT_EQ(errorOf(1), automation::kFileNotFound);
  EXPECT_EQ(errorOf(3), automation::kInvalidProcedureCall);
  // The icon is already gone by now; fs::remove merely answers false for it. The folder stays, as
  // it may hold other resources.
  for (const char* ext : {"bmp", "ico", "cur"}) fs::remove(file(ext));
}

TEST_F(Settings, ExportKindsAreTheTenFixedOnes) {
  RepFilters kinds;
  ASSERT_EQ(kinds.Count(), 10);
  // Items are addressed by position, counted from 1.
  EXPECT_EQ(kinds.Item(Variant(4)).ExtMask, "xlf");
  EXPECT_TRUE(kinds.Item(Variant(2)).InMondrovia);
  EXPECT_FALSE(kinds.Item(Variant(1)).InMondrovia);
  std::string name = kinds.Item(Variant(3)).Name;
  EXPECT_EQ(kinds.GetExtMask(name), "xls");
  std::string upper = name;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Names are compared exactly, so the upper-case form finds nothing and gives an empty text
  // instead of an error.
  EXPECT_EQ(kinds.GetExtMask(upper), "");
  // Add appends, so the new kind becomes item 11 and 12 is the first position out of range.
  kinds.Add("Excel", "XLS");
  EXPECT_FALSE(kinds.Item(Variant(11)).InMondrovia);  // the comparison is exact
  EXPECT_THROW(kinds.Item(Variant(12)), automation::AutomationError);
}

TEST(TextHelpers, FileNamesAndCommandLines) {
  struct Strip {
    const char* in;
    const char* out;
  } strips[] = {{"a.b", "a"}, {"abcd", "abcd"}, {".profile", ".profile"}, {"x.tar.gz", "x.tar"}, {"ab", "ab"}};
  // Only the last dot counts, and a dot at the very start begins a name, not an extension.
  for (auto& s : strips) EXPECT_EQ(G::StripExtension(s.in), s.out) << s.in;

  const std::string quoted = "  \"/opt/my tools/run\" one two ";
  EXPECT_EQ(G::CommandLineArguments(quoted), "one two");
  // Arguments are recognised only after a quoted program name; without quotes the answer is empty.
  EXPECT_EQ(G::CommandLineArguments("run one two"), "");
  EXPECT_EQ(G::UnquoteFileName(quoted), "/opt/my tools/run");
  // Blanks just inside the quotes are dropped as well, those within the path kept. An empty pair
  // of quotes comes back unchanged.
  EXPECT_EQ(G::UnquoteFileName("\" /a b/c \""), "/a b/c");
  EXPECT_EQ(G::UnquoteFileName("  plain  "), "plain");
  EXPECT_EQ(G::UnquoteFileName("\"\""), "\"\"");
  EXPECT_EQ(G::QuoteText("  a b "), "\"a b\"");
  // A text of blanks alone gives an empty text, not a pair of quotes.
  EXPECT_EQ(G::QuoteText("   "), "");
  EXPECT_EQ(G::SpaceIfEmpty(""), " ");
}

TEST(TextHelpers, ByteBuffers) {
  // Filled with 0xff so that the zeros expected next prove the rest of the buffer was overwritten,
  // up to and including index 4.
  std::vector<std::uint8_t> buf(5, 0xff);
  G::StringToByteArray("ab", 4, buf);
  EXPECT_EQ(buf, (std::vector<std::uint8_t>{'a', 'b', 0, 0, 0}));
  // Reading stops at the first zero byte; a buffer without one raises an error.
  EXPECT_EQ(G::ByteArrayToString(buf), "ab");
  EXPECT_THROW(G::ByteArrayToString({'a', 'b'}), automation::AutomationError);
  try {
    G::StringToByteArray("abc", 6, buf);
    ADD_FAILURE();
  } catch (const automation::AutomationError& e) {
    EXPECT_EQ(e.number(), automation::kSubscriptOutOfRange);
  }
}

TEST(TextHelpers, FilesAndFolders) {
  fs::path dir = fs::temp_directory_path() / ("th-files-" + std::to_string(::getpid())) / "x";
  fs::create_directories(dir);
  std::ofstream(dir / "x") << "data";
  EXPECT_TRUE(G::FileExists((dir / "x").string()));
  EXPECT_FALSE(G::FileExists((dir / "y").string()));
  // A wildcard is not expanded: the folder does hold a file, yet "*" does not count as one.
  EXPECT_FALSE(G::FileExists((dir / "*").string()));
  EXPECT_EQ(G::FolderOfPathExists((dir / "x").string()), 1);  // "x" also names a folder earlier on
  // The answers are 1 for an existing folder, 0 for a missing one and -1 where the text lacks a
  // folder part or a file name.
  EXPECT_EQ(G::FolderOfPathExists((dir / "missing" / "x").string()), 0);
  EXPECT_EQ(G::FolderOfPathExists("x"), -1);
  EXPECT_EQ(G::FolderOfPathExists(dir.string() + "/"), -1);
  fs::remove_all(dir.parent_path());
}

TEST(TextHelpers, NumberBoxesAndLayout) {
  // True means the number is outside the range. The leading digits are read, here 12, and an empty
  // box counts as 0.
  EXPECT_FALSE(G::ValidateNumberBox("12abc", 1, 24));
  EXPECT_TRUE(G::ValidateNumberBox("40000", 1, 24));
  EXPECT_TRUE(G::ValidateNumberBox("", 1, 24));
  EXPECT_FALSE(G::ValidateNumberBox("24.4", 1, 24));
  EXPECT_TRUE(G::ValidateNumberBox("24.5", 1, 23));  // halves go to the even neighbour: 24
  // 23.5 rounds to 24, which is still within the limit.
  EXPECT_FALSE(G::ValidateNumberBox("23.5", 1, 24));
  // Exponents are part of the number; one without digits is not.
  const struct {
    const char* text;
    std::int16_t min, max;
    bool outside;
  } exponents[] = {
      {"2e1", 1, 24, false},  {"3E1", 1, 24, true},   {"2.4d1", 1, 24, false}, {"1e-1", 1, 24, true},
      {"2e", 1, 24, false},   {"2e+", 1, 24, false},  {"1e5", 1, 24, true},    {"1e400", -5, 5, true},
      {" 1 2 ", 1, 24, false}, {"&H10", 1, 24, false}, {"-1e1", -10, 0, false}, {".", 1, 24, true},
  };
  // "2.4d1" is 24 and fits; "1e-1" rounds to 0 and does not. "2e" counts as 2, "&H10" as
  // hexadecimal 16. "1e400" is too large for a double and is simply outside, with no error raised.
  for (const auto& c : exponents) EXPECT_EQ(G::ValidateNumberBox(c.text, c.min, c.max), c.outside) << c.text;
  G::Geometry window{0, 0, 1000, 500}, first{100, 0, 80, 20}, second{200, 0, 80, 20}, third{300, 0, 80, 20};
  // The third control is hidden and the other two are centred as a group: they span 100 to 280, so
  // 180 wide, and (1000 - 180) / 2 = 410 moves both by 310.
  G::LayoutControls(window, first, second, third);
  EXPECT_FALSE(third.visible);
  EXPECT_FALSE(third.enabled);
  EXPECT_EQ(first.left, 100 + 310);
  EXPECT_EQ(second.left, 200 + 310);
  // Half of the free space goes on each side: (1600 - 1000) / 2 = 300 and (900 - 500) / 2 = 200.
  G::CenterForm(window, 1600, 900);
  EXPECT_EQ(window.left, 300);
  EXPECT_EQ(window.top, 200);
}

}  // namespace
