// Opening a shared result set: the result file as the scheduler writes it, damaged files refused, the
// base name of either file of the set, the fields a client replaces and their checks, and the road
// through the report writer's double with the calls it journals, its failures and query errors.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "RemoteResult.h"
#include "SharedResultFile.h"
#include "mdlSharing.h"
#include "dialogs/dialogs.h"
#include "dialogs/box_watch.h"
#include "dialogs/qt_host.h"
#include "engine/TaggedValues.h"
#include "envconfig/testing.h"
#include "error_of.h"
#include "registry/registry.h"

namespace fs = std::filesystem;
using automation::Variant;
using automation::testing::ErrorOf;
using automation::testing::Raise;
namespace tagged = taskhost::engine::tagged;

namespace {

constexpr int32_t kBase = automation::kObjectErrorBase;

// A result file as the scheduler writes one; the texts in the Western code page.
std::string ResultFile(const std::string& report, const std::string& table = "RES_T") {
    // The fifteen values are written in the order of their element numbers, from 0 to 14. Element
    // 2 is the table, 8 the time stamp and 9 the report whose extension selects the report writer,
    // so adding or moving a line shifts what RemoteResult reads.
    std::string b;
    tagged::putInteger(b, 1);
    tagged::putInteger(b, 14);
    tagged::putText(b, table);
    tagged::putInteger(b, 2);
    // Two bytes above 0x7F test the conversion: 0xE4 becomes the two UTF-8 bytes C3 A4, and 0x80
    // becomes the three bytes E2 82 AC.
    tagged::putText(b, "name1 T1c1 Ums\xE4tze \x80");
    tagged::putInteger(b, 1);
    tagged::putInteger(b, 0);
    tagged::putInteger(b, 1);
    // The half in the serial is noon, which the journal shows as 3/14/2000 12:00:00 PM.
    tagged::putDate(b, 36599.5);
    tagged::putText(b, report);
    tagged::putLong(b, 7001);
    tagged::putLong(b, 5);
    tagged::putText(b, "PG");
    tagged::putText(b, "host=db user=kx");
    tagged::putEmpty(b);
    return b;
}

std::string Read(const fs::path& p) {
    // A file that is not there reads as "", so an empty journal means that no call was written to
    // it.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Sharing : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name and the process number keep tests that run at the same time out of each
        // other's folders.
        root_ = fs::temp_directory_path() /
                ("sharing-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                 std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "registry");
        fs::create_directories(root_ / "windows");
        fs::create_directories(root_ / "share");
        ::setenv("SUITE_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
        ::setenv("SUITE_WINDOWS_DIR", (root_ / "windows").c_str(), 1);
        ::setenv("DOUBLES_JOURNAL", (root_ / "journal").c_str(), 1);
        ::unsetenv("REPORTWRITER_DOUBLE_FAIL");
        ::unsetenv("REPORTWRITER_DOUBLE_QUERY_ERRORS");
        // The installation comes before any setting is written, since Setting builds its registry
        // key from install_.
        install_ = envconfig::testing::Install(root_ / "install");
        envconfig::testing::WriteRequiredSettings(install_);
        automation::RegisterServerLibrary(REPORTWRITER_DOUBLE);
        // Only the extension "rpt" is given a report writer; the tests of a missing one rely on
        // "xyz" having none.
        Setting("Associated Server", "rpt", "TestWriter.Application");
        Share("job17", ResultFile("/reports/sales.rpt"));
        // The scripted host records boxes in its shown list, so the tests can count them and read
        // their texts.
        dialogs::Install(&host_);
    }
    void TearDown() override {
        // The host is a member of the fixture, so it is taken out before the fixture is destroyed
        // and the pointer would dangle.
        dialogs::Install(nullptr);
        // With an error code the removal does not throw, so a folder that cannot be deleted does
        // not fail the test.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void Setting(const std::string& key, const std::string& name, const std::string& value) {
        // ASSERT_EQ returns from this helper only; a failed write marks the test as failed, but
        // the test body goes on.
        ASSERT_EQ(registry::writeString(registry::HKEY_LOCAL_MACHINE, install_.SchedulerKey() + key, name, value), 0);
    }
    fs::path Share(const std::string& name, const std::string& rss) {
        // Both streams are temporaries, closed at the end of their statements, so the files are
        // complete when the path is returned. That path has no extension, and callers add the one
        // they want. The ".bdo" text is the same 40 bytes for every set, a number that kOpened
        // repeats.
        std::ofstream(root_ / "share" / (name + ".rss"), std::ios::binary) << rss;
        std::ofstream(root_ / "share" / (name + ".bdo"), std::ios::binary) << "BDO1;report=/reports/sales.rpt;select 1;";
        return root_ / "share" / name;
    }
    std::string Journal() const { return Read(root_ / "journal"); }

    fs::path root_;
    envconfig::testing::Installation install_;
    dialogs::ScriptedHost host_;
};

// What the report writer is told, in order, when it opens job17's set.
const char* const kOpened =
    "ReportWriter.UseQueryWarnings(Integer 0)\n"
    "ReportWriter.RebuildBatchDescription(String \"{BDO}\")\n"
    "  read 40 bytes: BDO1;report=/reports/sales.rpt\n"
    "BatchDescription.ResultTableName = String \"{TABLE}\"\n"
    "BatchDescription.ResultTables = Integer 2\n"
    "BatchDescription.OverFlowColumnMapping = String \"name1 T1c1 Ums\xC3\xA4tze \xE2\x82\xAC\"\n"
    "BatchDescription.RowLimitExceeded = {ROWS}\n"
    "BatchDescription.TextBlobLimitExceeded = Integer 0\n"
    "BatchDescription.ExecutionLimitExceeded = Integer 1\n"
    "BatchDescription.ResultTimeStamp = Date 3/14/2000 12:00:00 PM\n"
    "BatchDescription.DBType = String \"PG\"\n"
    "BatchDescription.PhysicalName = String \"host=db user=kx\"\n"
    "ReportWriter.OpenReportWithBatchedResult(Object BatchDescription)\n"
    "ReportWriter.DestroyBatchDescription(Object BatchDescription)\n"
    "ReportWriter.WindowState = Integer 2\n"
    "ReportWriter.Visible(Boolean True)\n";

std::string Opened(const fs::path& base, const std::string& table = "RES_T", const std::string& rows = "Integer 1") {
    std::string s = kOpened;
    // Replaces the first occurrence only, which is enough because each placeholder stands once in
    // kOpened. A key that is missing makes replace throw, so a renamed placeholder does not pass
    // unnoticed.
    auto put = [&](const std::string& key, const std::string& value) { s.replace(s.find(key), key.size(), value); };
    put("{BDO}", base.string() + ".bdo");
    put("{TABLE}", table);
    // The rows text carries its type, as in "Integer 1" or "String \"y\"", because a client's
    // replacement changes the type as well as the value.
    put("{ROWS}", rows);
    return s;
}

TEST(SharedResultFile, ReadsWhatTheSchedulerWritesAndRefusesEveryDamagedFile) {
    const std::string good = ResultFile("/r/sales.rpt");
    const auto values = sharing::ParseSharedResult(good);
    ASSERT_EQ(values.size(), 15u);
    EXPECT_EQ(values[0], Variant(int16_t{1}));
    EXPECT_EQ(values[2], Variant("RES_T"));
    EXPECT_EQ(values[4], Variant("name1 T1c1 Ums\xC3\xA4tze \xE2\x82\xAC")) << "Western code page read as UTF-8";
    EXPECT_EQ(values[8], Variant::Date(36599.5));
    EXPECT_EQ(values[10], Variant(int32_t{7001}));
    EXPECT_TRUE(values[14].IsEmpty());

    // A file cut anywhere ends inside a value.
    for (size_t n = 0; n < good.size(); ++n)
        ASSERT_EQ(ErrorOf([&] { sharing::ParseSharedResult(good.substr(0, n)); }), 62) << "cut at " << n;
    // A text whose count runs past the end, and a type no such file holds.
    std::string longText;
    // Type 8 is a text, and -1 is stored as FF FF, which the reader takes as a count of 65535.
    // Only three bytes follow, so the read must stop with 62 rather than run on.
    tagged::putRaw16(longText, 8);
    tagged::putRaw16(longText, -1);
    EXPECT_EQ(ErrorOf([&] { sharing::ParseSharedResult(longText + "abc"); }), 62);
    // The twenty zero bytes leave plenty to read after type 9, so the error must come from the
    // type and not from the end of the file.
    std::string object;
    tagged::putRaw16(object, 9);
    const auto raised = Raise([&] { sharing::ParseSharedResult(object + std::string(20, '\0')); });
    EXPECT_EQ(raised.number, 458);
    EXPECT_NE(raised.description.find("Value 0"), std::string::npos) << raised.description;
}

TEST(SharedResultFile, BaseNameOfEitherFileOfTheSet) {
    struct Case {
        std::string given, base, after;
    } cases[] = {
        {"x.bdo", "x.", "x.bdo"},
        {"x.rss", "x.", "x.rss"},
        {"\"/a b/job.rss\"", "/a b/job.", "/a b/job.rss"},
        {"/share/job17", "", "/share/job17"},
        {".abcdef", "", ".abcdef"},
        // A dot in a folder's name is no extension of the file.
        {"/home/v1.2/job", "", "/home/v1.2/job"},
        {"/home/v1.2/job.rss", "/home/v1.2/job.", "/home/v1.2/job.rss"},
    };
    // Each case is copied because GetBaseName changes the name it is given; the second check looks
    // at that change, the loss of the quotes.
    for (auto c : cases) {
        EXPECT_EQ(sharing::GetBaseName(c.given), c.base) << c.given;
        EXPECT_EQ(c.given, c.after);
    }
    // One character short of the five required. It is a named variable because the parameter is a
    // non-const reference, which takes no temporary.
    std::string four = "a.rs";
    EXPECT_EQ(ErrorOf([&] { sharing::GetBaseName(four); }), kBase + 1);
    EXPECT_EQ(sharing::FileExtension("/a.b/report.rpt"), "rpt");
    EXPECT_EQ(sharing::FileExtension("report"), "");
}

TEST_F(Sharing, EitherFileOpensTheSetInTheReportWriter) {
    const fs::path base = root_ / "share" / "job17";
    for (const char* ext : {".bdo", ".rss"}) {
        // The journal is cleared for each extension, so the second comparison does not see the
        // calls of the first.
        fs::remove(root_ / "journal");
        auto remote = std::make_shared<sharing::RemoteResult>();
        std::string name = base.string() + ext;
        remote->LoadBDO(name);
        EXPECT_EQ(remote->BaseName(), base.string() + ".");
        remote->ProcessBDO();
        EXPECT_EQ(Journal(), Opened(base)) << ext;
        EXPECT_EQ(remote->Ravelwick(), nullptr) << "the report writer is let go once it shows the report";
        EXPECT_FALSE(host_.busy());
    }
}

TEST_F(Sharing, ReplacedFieldsReachTheBatchDescriptionAndBadOnesAreRefused) {
    // The flag "Y" used below is valid, so the error can only come from the missing description
    // and not from the check of the value.
    sharing::RemoteResult remote;
    // Before a load there is no description to change.
    EXPECT_EQ(ErrorOf([&] { remote.SetRowLimit("Y"); }), automation::kSubscriptOutOfRange);
    EXPECT_EQ(ErrorOf([&] { remote.ProcessBDO(); }), automation::kSubscriptOutOfRange);

    std::string name = (root_ / "share" / "job17.rss").string();
    remote.LoadBDO(name);
    // An error of 0 means that the value is accepted. The refused rows must leave their fields
    // alone, which the journal confirms later: the text and execution limits still show the file's
    // 0 and 1.
    struct Case {
        const char* member;
        Variant value;
        int32_t error;
    } cases[] = {
        {"RowLimit", Variant("yes"), kBase},   {"TextLimit", Variant(""), kBase},
        {"ExecutionLimit", Variant("x"), kBase}, {"TableName", Variant("   "), kBase},
        {"OverFlowMap", Variant(""), kBase},   {"ResultTables", Variant(int16_t{-1}), kBase},
        {"ResultTables", Variant(int16_t{0}), 0}, {"RowLimit", Variant("y"), 0},
        {"TableName", Variant("RES_U"), 0},
    };
    // Let finds the setter by name, so this also covers the member table and its argument
    // conversions, not just the setters.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf([&] { remote.Let(c.member, c.value); }), c.error) << c.member << " " << c.value;
    EXPECT_EQ(remote.Description()[3], Variant(int16_t{0}));
    remote.ProcessBDO();
    // The file holds the row flag as an integer, but the client's replacement is the text "y", and
    // it reaches the batch description as a string in lower case.
    std::string expected = Opened(root_ / "share" / "job17", "RES_U", "String \"y\"");
    // 24 is the length of "ResultTables = Integer 2", so exactly that piece is exchanged.
    expected.replace(expected.find("ResultTables = Integer 2"), 24, "ResultTables = Integer 0");
    EXPECT_EQ(Journal(), expected) << "a flag is passed on as the client gave it";
}

TEST_F(Sharing, FailuresCarryTheReportWritersQueryErrorsAndLeaveNothingHeld) {
    sharing::RemoteResult remote;
    std::string name = (root_ / "share" / "job17.bdo").string();
    remote.LoadBDO(name);

    ::setenv("REPORTWRITER_DOUBLE_FAIL", "OpenReportWithBatchedResult", 1);
    ::setenv("REPORTWRITER_DOUBLE_QUERY_ERRORS", "table RES_T is gone|login refused", 1);
    // The double fails at the opening call, when the batch description already exists, so both the
    // query errors and the clean-up are exercised.
    auto raised = Raise([&] { remote.ProcessBDO(); });
    // The report writer's own number must arrive unchanged; only the description is extended.
    EXPECT_EQ(raised.number, kBase + 901);
    EXPECT_EQ(raised.description,
              "OpenReportWithBatchedResult failed in the report writer\r\ntable RES_T is gone\r\nlogin refused");
    // Two errors take three GetNextQueryError calls, the last answering an empty text. The
    // description is destroyed after them, which fixes the order of ProcessBDO's clean-up.
    const std::string journal = Journal();
    EXPECT_NE(journal.find("OpenReportWithBatchedResult(Object BatchDescription)\n"
                           "ReportWriter.GetNextQueryError()\nReportWriter.GetNextQueryError()\n"
                           "ReportWriter.GetNextQueryError()\n"
                           "ReportWriter.DestroyBatchDescription(Object BatchDescription)\n"),
              std::string::npos)
        << journal;
    EXPECT_EQ(remote.Ravelwick(), nullptr);
    EXPECT_FALSE(host_.busy());

    // No report writer for the report's extension: the creation error alone, nothing to dispose of.
    ::unsetenv("REPORTWRITER_DOUBLE_FAIL");
    // Removing the journal lets the later comparison with "" show that no report writer was called
    // for the second set.
    fs::remove(root_ / "journal");
    Share("other", ResultFile("/reports/figures.xyz"));
    name = (root_ / "share" / "other.rss").string();
    remote.LoadBDO(name);
    // The rfind below, started at position 0, can match only at the beginning, so a result of 0
    // means that the description starts with that sentence.
    raised = Raise([&] { remote.ProcessBDO(); });
    EXPECT_EQ(raised.number, automation::kCannotCreateObject);
    // It names the report writer that is missing and what to do, not a bare number.
    EXPECT_EQ(raised.description.rfind("No report writer for \".xyz\" files is registered on this computer. "
                                       "Install the program;",
                                       0),
              0u)
        << raised.description;
    // The message must also name the setting in which a report writer is entered for an extension.
    EXPECT_NE(raised.description.find("\"Associated Server\""), std::string::npos) << raised.description;
    EXPECT_EQ(Journal(), "");

    // A set whose result file is missing names the file it looked for.
    name = (root_ / "share" / "gone.bdo").string();
    // The name given ends in ".bdo", yet the error must show the ".rss" file, as that is the one a
    // load reads.
    raised = Raise([&] { remote.LoadBDO(name); });
    EXPECT_EQ(raised.number, automation::kFileNotFound);
    EXPECT_EQ(raised.description, "File not found " + (root_ / "share" / "gone.rss").string());
    EXPECT_EQ(ErrorOf([&] { remote.ProcessBDO(); }), automation::kSubscriptOutOfRange) << "a failed load keeps nothing";
}

TEST_F(Sharing, ADateOutsideTheCalendarIsDamageNamedWithTheFile) {
    const std::string good = ResultFile("/reports/sales.rpt");
    // Finds the date's type code 7 in little-endian order and steps over it to its eight bytes.
    // The length 2 is given because the second byte is zero and would end a plain literal. The
    // first match must be the date: a table name of seven letters would put the same two bytes
    // earlier, as its count.
    const size_t at = good.find(std::string("\x07\x00", 2)) + 2;
    auto withDate = [&](double serial) {
        std::string bytes = good;
        // Overwrites the serial in place, so the file keeps its length and the other fourteen
        // values stay readable.
        std::memcpy(bytes.data() + at, &serial, sizeof serial);
        return bytes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The last five values lie close to the limits. 2958465.999999 is less than a tenth of a
    // second before midnight and falls into the year 10000 when taken to the second. -657435.0 is
    // the day before 1 January 100, and -657435.5 is noon of that day.
    for (double serial : {1e300, -1e300, nan, inf, -inf, 1e15, 2958466.0, 2958465.999999, -657435.0, -657435.5}) {
        SCOPED_TRACE(serial);
        Share("odd", withDate(serial));
        sharing::RemoteResult remote;
        std::string name = (root_ / "share" / "odd.rss").string();
        const auto raised = Raise([&] { remote.LoadBDO(name); });
        EXPECT_EQ(raised.number, 321);
        EXPECT_NE(raised.description.find("Value 8 "), std::string::npos) << raised.description;
        // The name given already ends in ".rss", so the file that LoadBDO appends to the
        // description is the same text.
        EXPECT_TRUE(raised.description.ends_with(" " + name)) << raised.description;
        // The failed load must have left no description behind, so ProcessBDO has nothing to work
        // from.
        EXPECT_EQ(ErrorOf([&] { remote.ProcessBDO(); }), automation::kSubscriptOutOfRange);
    }
    // The first and the last moment of the calendar are dates like any other, and so is every time of the
    // first day (its serials lie below the day's own: the time runs forward from its midnight).
    for (double serial : {-657434.0, -657434.5, -657434 - 86399.0 / 86400, 2958465.99998}) {
        // In a negative serial the fraction still counts forward from midnight: -657434.5 is noon
        // of 1 January 100, and a fraction of 86399/86400 is 23:59:59 of that day. 2958465.99998
        // lies about 1.7 seconds before the end of the last day and is still accepted.
        Share("edge", withDate(serial));
        sharing::RemoteResult remote;
        std::string name = (root_ / "share" / "edge.rss").string();
        remote.LoadBDO(name);
        EXPECT_EQ(remote.Description()[8], Variant::Date(serial));
    }
}

TEST_F(Sharing, StartUpOpensTheNamedSetOrTheDebuggingOneAndShowsFailuresInOneBox) {
    const fs::path base = root_ / "share" / "job17";
    // The spaces stand outside the quotes, so this passes only if Main trims first and GetBaseName
    // then removes the quotes.
    EXPECT_EQ(sharing::Main("  \"" + base.string() + ".rss\"  "), 0);
    EXPECT_EQ(Journal(), Opened(base));
    EXPECT_TRUE(host_.shown.empty());

    // In debugging mode the command line is ignored for the set the settings name.
    fs::remove(root_ / "journal");
    // The table name RES_D differs from job17's, so the journal shows which of the sets was
    // opened.
    const fs::path debug = Share("debug", ResultFile("/reports/sales.rpt", "RES_D"));
    // Written in lower case because the comparison ignores case.
    Setting("Debugging", "Enabled", "true");
    Setting("Debugging", "Shared BDO", " " + debug.string() + ".bdo ");
    // The file named here does not exist, so an exit code of 0 shows that the command line was not
    // used.
    EXPECT_EQ(sharing::Main((root_ / "share" / "nothing.rss").string()), 0);
    EXPECT_EQ(Journal(), Opened(debug, "RES_D"));

    // Only the switch changes. "Shared BDO" still names the debug set, so the failure that follows
    // shows that the setting is ignored once debugging is off.
    Setting("Debugging", "Enabled", "no");
    EXPECT_EQ(sharing::Main((root_ / "share" / "nothing.rss").string()), 1);
    ASSERT_EQ(host_.shown.size(), 1u);
    // The text joins the work of two functions: LoadBDO adds the file's name to the description,
    // and Main adds the number in brackets.
    EXPECT_EQ(host_.shown[0].text, "File not found " + (root_ / "share" / "nothing.rss").string() + " (53)");
    EXPECT_EQ(host_.shown[0].style, dialogs::kCritical);
    EXPECT_EQ(host_.shown[0].title, "sharing");
}

TEST_F(Sharing, PicturesOfTheBoxesFailuresShow) {
    // QApplication keeps references to argc and argv, so they are static and live as long as the
    // application object, which is never deleted.
    static int argc = 1;
    static char arg0[] = "sharing_tests";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    // Real dialogs are needed for pictures, so this host replaces the scripted one for the length
    // of the test. It is a local object and must not stay installed after the test body ends.
    dialogs::QtDialogsHost qt;
    dialogs::Install(&qt);
    // A set that is not there, and one whose report has no report writer on this computer.
    Share("other", ResultFile("/reports/figures.xyz"));
    const struct {
        std::string file, picture, begins;
    } cases[] = {
        {(root_ / "share" / "nothing.bdo").string(), "sharing-failure", "File not found"},
        {(root_ / "share" / "other.rss").string(), "sharing-no-report-writer", "No report writer for \".xyz\" files"},
    };
    for (const auto& c : cases) {
        // Set only inside the callback, so it also tells whether a box appeared at all.
        bool saved = false;
        QString text;
        // The box comes up once the busy pointer's pump has run.
        const dialogs::testing::BoxWatch watch([&](QMessageBox& box) {
            EXPECT_EQ(box.windowTitle(), "sharing");
            EXPECT_EQ(box.icon(), QMessageBox::Critical);
            text = box.text();
            // The callback gets the open box while Main is still waiting for it, which is why the
            // picture is taken here and not after the call.
            fs::create_directories(PICTURE_DIR);
            saved = box.grab().save(QString(PICTURE_DIR) + "/" + QString::fromStdString(c.picture) + ".png");
        });
        EXPECT_EQ(sharing::Main(c.file), 1);
        EXPECT_TRUE(saved) << c.picture;
        // Only the beginning is compared, because the rest of the text can hold the test's
        // temporary path.
        EXPECT_TRUE(text.startsWith(QString::fromStdString(c.begins))) << text.toStdString();
    }
    // Puts the fixture's host back before the local one is destroyed; TearDown then takes that one
    // out too.
    dialogs::Install(&host_);
}

} // namespace
