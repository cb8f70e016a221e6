// Sharing a server result as the ".rss" and ".bdo" pair, byte for byte; the column-mapping expansion;
// and sending a job to the send component.
#include "RunFixture.h"

#include <automation/server.h>
#include <files/failing_sync.h>
#include <files/size_limit.h>

#include "error_of.h"

#include <libpq-fe.h>

#include <cstring>
#include <map>
#include <set>

using namespace taskhost::engine;
using namespace taskhost::engine::fakes;

namespace {

// The public Schedule object as the send component reads it (the automation classes make the real one).
class ScheduleView : public automation::DispatchImpl<ScheduleView> {
public:
    static constexpr std::string_view kClassName = "Schedule";
    std::shared_ptr<clsSchedule> schedule;
    static std::span<const automation::Member<ScheduleView>> MemberTable() {
        using V = ScheduleView;
        static const automation::Member<V> table[] = {
            {{"ScheduleName", automation::CallKind::PropertyGet, 1, 0, 0, 0},
             [](V& v, automation::Args&) { return automation::Variant(v.schedule->Name()); }},
            {{"ScheduleId", automation::CallKind::PropertyGet, 2, 0, 0, 0},
             [](V& v, automation::Args&) { return automation::Variant(std::to_string(v.schedule->Id())); }},
        };
        return table;
    }
};

class Sharing : public RunTest {
protected:
    std::shared_ptr<clsSchedule> task;
    std::shared_ptr<clsCmpltdJob> job;

    void SetUp() override {
        RunTest::SetUp();
        run.settings.IsExportBDO = true;
        task = engine->Schedules().Create();
        task->setName(file("sales.rpt"));
        task->setExecon(kExecServer);
        task->setGUI(false);
        ASSERT_TRUE(task->Add());
        RemoteJob r = serverJobRow(*task, 6);
        r.Columnmapping = "name1 T1:1:3:1 name2";
        r.RowLimitExceeded = "Y";
        r.ExecutionLimitExceeded = "Y";
        r.AltConnection = "host=db port=5432 password = 's3cret word' user=kx";
        job = std::make_shared<clsCmpltdJob>(*engine);
        job->AddFromRmtJob(r);
    }

    static std::string i16(int16_t v) { return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }
    static std::string i32(int32_t v) {
        std::string s;
        for (int k = 0; k < 4; ++k) s += static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xff);
        return s;
    }
    static std::string text(const std::string& t) { return i16(8) + i16(static_cast<int16_t>(t.size())) + t; }
};

TEST_F(Sharing, ResultFilesByteForByte) {
    const fs::path chosen = dir / "shared" / "Sales.rss";
    fs::create_directories(chosen.parent_path());
    job->SendResults(chosen.string());

    const DaySerial start = makeSerial(2000, 3, 14, 22, 0);
    char date[8];
    std::memcpy(date, &start, 8);
    const std::string expected = i16(2) + i16(1) + i16(2) + i16(14) + text("RES_T") + i16(2) + i16(2) +
                                 text("name1 T1c1 T1c2 T1c3 name2") + i16(2) + i16(1) + i16(2) + i16(0) + i16(2) + i16(1) +
                                 i16(7) + std::string(date, 8) + text(task->Name()) + i16(3) +
                                 i32(7000 + task->Id()) + i16(3) + i32(5) + text("PG") +
                                 text("user=kx host=db port=5432") + i16(0);
    EXPECT_EQ(read(dir / "shared" / "Sales.rss"), expected);
    // The description as stored for the task, nothing more; its password was stored enciphered.
    EXPECT_EQ(read(dir / "shared" / "Sales.bdo"), svc.storedDescription(task->Id()));
    const std::string shareName = (dir / "shared" / "Sales").string();
    EXPECT_EQ(job->ShareName, shareName);
    EXPECT_EQ(completed(*job, "ShareName").AsText(), shareName);

    // Shared again into longer files of another name: exactly the new content, no tail of the old.
    std::ofstream(dir / "shared" / "Again.bdo") << std::string(20000, 'x');
    std::ofstream(dir / "shared" / "Again.rss") << std::string(20000, 'x');
    job->SendResults((dir / "shared" / "Again.rss").string());
    EXPECT_EQ(read(dir / "shared" / "Again.bdo"), svc.storedDescription(task->Id()));
    EXPECT_EQ(read(dir / "shared" / "Again.rss"), expected);
    // A point in a folder's name is no extension.
    fs::create_directories(dir / "v1.2");
    job->SendResults((dir / "v1.2" / "Final").string());
    EXPECT_TRUE(fs::exists(dir / "v1.2" / "Final.rss"));
}

// The alternate connect string of a shared result in every form the database client reads: what the
// file holds is read by the client as the same connection without any password, and holds none of its
// bytes.
TEST_F(Sharing, NoFormOfConnectStringTakesItsPasswordIntoTheSharedFile) {
    using Options = std::map<std::string, std::string>;
    const Options dbKx = {{"host", "db"}, {"user", "kx"}};
    struct Case {
        const char* connect;
        Options kept;  // what the client reads from the written text; empty: nothing is written
    } cases[] = {
        {"host=db password=s3cret user=kx", dbKx},
        {"host=db\npassword=s3cret\nuser=kx", dbKx},
        {"host=db\r\npassword = 's3cret word'\r\nuser=kx", dbKx},
        {"host=db\tpassword=s3cret\fuser=kx\v", dbKx},
        {"password='it\\'s s3cret' host=db user=kx", dbKx},
        {"password=s3cret password=s3cret2 host=db user=kx", dbKx},
        {"host=db user=kx application_name='a b\\\\c'", {{"host", "db"}, {"user", "kx"}, {"application_name", "a b\\c"}}},
        {"postgresql://kx:s3cret@db:5432/sales", {{"host", "db"}, {"user", "kx"}, {"port", "5432"}, {"dbname", "sales"}}},
        {"postgres://kx:s3%63ret@db/sales", {{"host", "db"}, {"user", "kx"}, {"dbname", "sales"}}},
        {"postgresql://kx@db/sales?password=s3cret&sslmode=disable",
         {{"host", "db"}, {"user", "kx"}, {"dbname", "sales"}, {"sslmode", "disable"}}},
        {"postgresql://db/sales?user=kx&password=s3cret", {{"host", "db"}, {"user", "kx"}, {"dbname", "sales"}}},
        {"postgresql://kx:s3cret@db1:5432,db2:5433/sales",
         {{"host", "db1,db2"}, {"user", "kx"}, {"port", "5432,5433"}, {"dbname", "sales"}}},
        {"host=db sslpassword=s3cret sslkey=/keys/kx.key user=kx", {{"host", "db"}, {"user", "kx"}, {"sslkey", "/keys/kx.key"}}},
        {"dbname='host=db password=s3cret' user=kx", {{"dbname", "host=db"}, {"user", "kx"}}},
        {"dbname=postgresql://kx:s3cret@db/sales", {{"dbname", "user=kx dbname=sales host=db"}}},
        {"host=db user=kx", dbKx},
        {"DSN=sales;UID=kx;PWD=s3cret", {}},
        {"host=db password='s3cret", {}},
        {"", {}},
    };
    const fs::path file = dir / "conn.rss";
    job->AltConnection.clear();
    job->SendResults(file.string());
    // Everything before the connect string is the same whatever it is; the empty value follows it.
    const size_t before = read(file).size() - 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connect);
        job->AltConnection = c.connect;
        job->SendResults(file.string());
        const std::string bytes = read(file);
        EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
        EXPECT_EQ(bytes.find("s3%63ret"), std::string::npos);
        ASSERT_GE(bytes.size(), before + 6);
        const std::string written = bytes.substr(before + 4, bytes.size() - before - 6);
        Options read;
        if (!written.empty()) {
            char* error = nullptr;
            PQconninfoOption* options = PQconninfoParse(written.c_str(), &error);
            ASSERT_NE(options, nullptr) << written << ": " << (error ? error : "");
            for (const PQconninfoOption* o = options; o->keyword; ++o)
                if (o->val) read[o->keyword] = o->val;
            PQconninfoFree(options);
        }
        EXPECT_EQ(read, c.kept) << written;
    }
}

TEST_F(Sharing, WhatCannotBeSharedWritesNothing) {
    // A job stored with a start of a year no shared result file holds (the opener would refuse the
    // whole file): refused, naming the job and the year.
    const DaySerial start = job->StartTime;
    job->StartTime = -675000.0;
    try {
        job->SendResults((dir / "Ancient.rss").string());
        ADD_FAILURE() << "a start of the year " << automation::DecodeDate(job->StartTime).year << " was shared";
    } catch (const automation::AutomationError& e) {
        EXPECT_EQ(e.number(), 2023);
        EXPECT_NE(e.description().find("job 5 has a start date in the year " +
                                       std::to_string(automation::DecodeDate(-675000.0).year)),
                  std::string::npos)
            << e.description();
    }
    EXPECT_FALSE(fs::exists(dir / "Ancient.rss"));
    job->StartTime = start;

    // A malformed column mapping names its token and marks the job; the sharing itself does not.
    job->Columnmapping = "a:b";
    try {
        job->SendResults((dir / "Bad.rss").string());
        ADD_FAILURE() << "a malformed mapping was shared";
    } catch (const automation::AutomationError& e) {
        EXPECT_EQ(e.number(), 2012);
        EXPECT_NE(e.description().find(run.message(2012) + "a:b"), std::string::npos) << e.description();
    }
    EXPECT_FALSE(fs::exists(dir / "Bad.rss"));
    EXPECT_EQ(job->WithErrs, 0);

    // Without a stored description: nothing of the pair stays and the job keeps its share name.
    job->Columnmapping.clear();
    db->Execute("DELETE FROM SchdlBDO");
    try {
        job->SendResults((dir / "Lost.rss").string());
        ADD_FAILURE() << "a result without its description was shared";
    } catch (const automation::AutomationError& e) {
        EXPECT_EQ(e.number(), 2002);
    }
    EXPECT_FALSE(fs::exists(dir / "Lost.rss"));
    EXPECT_FALSE(fs::exists(dir / "Lost.bdo"));
    EXPECT_EQ(job->ShareName, "");
    EXPECT_EQ(completed(*job, "ShareName").AsText(), " ");

    // With the task's window on, the failure is shown instead of raised.
    task->setGUI(true);
    job->SendResults((dir / "Lost.rss").string());
    ASSERT_FALSE(svc.shown.empty());
    EXPECT_NE(svc.shown.back().find(run.message(2002)), std::string::npos);
}

// Shared again under the same name when the disk fills (each file may hold only so many bytes): whichever
// of the pair cannot be written whole, the pair shared before stays as it was, byte for byte, and the
// error names the file and says why.
TEST_F(Sharing, AFullDiskLeavesTheEarlierPairWholeAndSaysWhy) {
    const fs::path rss = dir / "Sales.rss", bdo = dir / "Sales.bdo";
    // A description of several segments, longer than the result file.
    db->Execute("DELETE FROM SchdlBDO");
    for (int segment = 1; segment <= 5; ++segment)
        db->Execute("INSERT INTO SchdlBDO (Id, SegNum, SegSz, Seg) VALUES (" + std::to_string(task->Id()) + ", " +
                    std::to_string(segment) + ", 1024, zeroblob(1024))");
    job->SendResults(rss.string());
    const std::string sharedRss = read(rss), sharedBdo = read(bdo);
    ASSERT_GT(sharedBdo.size(), sharedRss.size() + 1024);

    job->AltConnection = "host=elsewhere user=kx";  // what the new result file would say
    const struct {
        const char* what;
        size_t room;
        const char* named;
    } cases[] = {
        {"the result file does not fit", sharedRss.size() / 2, "Sales.rss"},
        {"the description does not fit", sharedRss.size() + 512, "Sales.bdo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        automation::testing::Raised raised;
        {
            files::FileSizeLimit full(c.room);
            raised = automation::testing::Raise([&] { job->SendResults(rss.string()); });
        }
        EXPECT_EQ(raised.number, 75);
        EXPECT_NE(raised.description.find((dir / c.named).string() + " (File too large)"), std::string::npos)
            << raised.description;
        EXPECT_EQ(read(rss), sharedRss);
        EXPECT_EQ(read(bdo), sharedBdo);
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(dir)) files += entry.path().extension() == ".new";
        EXPECT_EQ(files, 0u) << "no work file is left behind";
    }
    // With room again, the new pair takes the place of the old.
    job->SendResults(rss.string());
    EXPECT_NE(read(rss), sharedRss);
    EXPECT_EQ(read(bdo), sharedBdo);
}

// Shared again under the same name when the disk fails late, at the sync of one of the files after all their
// writes succeeded (a delayed-allocation or network file system reports a full disk only then): both files
// are flushed before either takes its place, so that the pair shared before stays whole, whichever failed.
TEST_F(Sharing, ALateFailureOfEitherFileLeavesTheEarlierPair) {
    const fs::path rss = dir / "Sales.rss", bdo = dir / "Sales.bdo";
    job->SendResults(rss.string());
    const std::string sharedRss = read(rss), sharedBdo = read(bdo);
    const std::string resultStart = sharedRss.substr(0, 8);
    ASSERT_NE(sharedBdo.substr(0, 8), resultStart);
    // What the new pair would say: another connection, another description.
    job->AltConnection = "host=elsewhere user=kx";
    db->Execute("DELETE FROM SchdlBDO");
    db->Execute("INSERT INTO SchdlBDO (Id, SegNum, SegSz, Seg) VALUES (" + std::to_string(task->Id()) +
                ", 1, 4, X'6E657721')");
    for (const char* failing : {"Sales.rss", "Sales.bdo"}) {
        SCOPED_TRACE(failing);
        // The new file of the pair that is still without its name in the folder.
        const bool result = failing == std::string("Sales.rss");
        files::FailingSync late(
            [&](int fd) {
                const std::string name = files::FailingSync::nameOf(fd);
                if (!name.starts_with(dir.string()) || !name.ends_with(" (deleted)")) return false;
                // Read through a descriptor of its own: the writer's is for writing only.
                std::ifstream file("/proc/self/fd/" + std::to_string(fd), std::ios::binary);
                std::string start(8, '\0');
                return (file.read(start.data(), 8) && start == resultStart) == result;
            },
            ENOSPC);
        const auto raised = automation::testing::Raise([&] { job->SendResults(rss.string()); });
        EXPECT_EQ(late.failed(), 1);
        EXPECT_EQ(raised.number, 75);
        EXPECT_NE(raised.description.find((dir / failing).string() + " (No space left on device)"), std::string::npos)
            << raised.description;
        EXPECT_EQ(read(rss), sharedRss);
        EXPECT_EQ(read(bdo), sharedBdo);
    }
    job->SendResults(rss.string());
    EXPECT_NE(read(rss), sharedRss);
    EXPECT_EQ(read(bdo), "new!");
}

// Sharing into a folder every user may write (sticky, as the shared temporary folder is): a link another
// account planted at the result's or the description's name, to the user's own file or to a file not there
// yet, is refused and nothing of the pair is written; the user's own link is followed; a folder that is not
// there is not made.
TEST_F(Sharing, APlantedLinkInASharedFolderIsNotFollowed) {
    const fs::path shared = dir / "shared", home = dir / "home";
    fs::create_directories(shared);
    fs::create_directories(home);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    std::ofstream(home / "notes.txt") << "private notes";

    const auto refused = [&](const fs::path& chosen, const std::string& said) {
        const auto raised = automation::testing::Raise([&] { job->SendResults(chosen.string()); });
        EXPECT_EQ(raised.number, 75);
        EXPECT_NE(raised.description.find(said), std::string::npos) << raised.description;
    };
    refused(dir / "missing" / "Sales.rss", "there is no folder " + (dir / "missing").string());
    EXPECT_FALSE(fs::exists(dir / "missing"));

    if (::geteuid() != 0) GTEST_SKIP() << "a link of another account needs one: run as root to check";
    const uid_t other = 46302;
    const struct {
        const char* planted;
        fs::path to;
    } cases[] = {
        {"report.rss", home / "notes.txt"},
        {"report.bdo", home / "notes.txt"},
        {"report.rss", home / ".config" / "autostart" / "report.desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.planted) + " -> " + c.to.string());
        fs::create_symlink(c.to, shared / c.planted);
        ASSERT_EQ(::lchown((shared / c.planted).c_str(), other, other), 0);
        refused(shared / "report.rss", "refusing to follow " + (shared / c.planted).string());
        EXPECT_EQ(read(home / "notes.txt"), "private notes");
        EXPECT_FALSE(fs::exists(home / ".config"));
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(shared)) left.insert(e.path().filename().string());
        EXPECT_EQ(left, std::set<std::string>{c.planted});
        fs::remove(shared / c.planted);
    }
    // The user's own link is the user's choice: the result is written where it leads.
    fs::create_symlink(home / "report.rss", shared / "report.rss");
    job->SendResults((shared / "report.rss").string());
    EXPECT_TRUE(fs::is_symlink(shared / "report.rss"));
    EXPECT_EQ(read(home / "report.rss").substr(0, 8), read(shared / "report.rss").substr(0, 8));
    EXPECT_TRUE(fs::exists(shared / "report.bdo"));
}

TEST_F(Sharing, ColumnMappingExpansion) {
    struct Case {
        const char* mapping;
        const char* expanded;
        const char* bad; // the malformed token named, or nullptr
    };
    const Case cases[] = {
        {"name1 T1:1:3:1 name2", "name1 T1c1 T1c2 T1c3 name2", nullptr},
        {"T2:5:1:-2", "T2c5 T2c3 T2c1", nullptr},
        {"T3:5:1:1", "", nullptr},
        {"  x    y ", "x y", nullptr},
        {"", "", nullptr},
        {"a:b ok", "ok", "a:b"},
        {"a:1:2:3:4", "", "a:1:2:3:4"},
        {"a:b:c x c:d", "x", "c:d"},
        {"T:1:3:0", "", "T:1:3:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping);
        const ColumnMapping m = expandColumnMapping(c.mapping);
        EXPECT_EQ(m.text, c.expanded);
        EXPECT_EQ(m.badToken.has_value(), c.bad != nullptr);
        if (c.bad && m.badToken) {
            EXPECT_EQ(*m.badToken, c.bad);
        }
    }
    // A number that is none, or too large for 16 bits, fails the expansion with the conversion's error.
    auto raised = [](const char* mapping) {
        try {
            expandColumnMapping(mapping);
        } catch (const automation::AutomationError& e) {
            return e.number();
        }
        return 0;
    };
    EXPECT_EQ(raised("T:one:3:1"), automation::kTypeMismatch);
    EXPECT_EQ(raised("T:1:40000:1"), automation::kOverflow);
    EXPECT_EQ(raised("T:-32768:32767:1 U:-32768:32767:1 V:-32768:32767:1"), automation::kOverflow);
}

TEST_F(Sharing, SendingGoesToTheSendComponent) {
    // A local job, or a server job without a file name, or with sharing switched off, is sent.
    run.settings.IsExportBDO = false;
    try {
        job->SendResults((dir / "x.rss").string());
        ADD_FAILURE() << "sent without the public Schedule class";
    } catch (const MessageError& e) {
        EXPECT_EQ(e.messageNumber(), 2019);
    }
    ASSERT_FALSE(svc.logged.empty());

    engine->PublicSchedule = [](const std::shared_ptr<clsSchedule>& s) {
        auto view = std::make_shared<ScheduleView>();
        view->schedule = s;
        return automation::ObjectRef(view);
    };
    job->SendResults((dir / "x.rss").string());
    run.settings.IsExportBDO = true;
    job->SendResults();
    const std::string read = "  ScheduleName = String \"" + task->Name() + "\", ScheduleId = String \"" +
                             std::to_string(task->Id()) + "\"";
    EXPECT_EQ(calls({"Sender", "  ScheduleName"}),
              (std::vector<std::string>{"Sender.send(Object Schedule)", read, "Sender.send(Object Schedule)", read}));
    EXPECT_FALSE(fs::exists(dir / "x.rss"));

    // The send component's refusal reaches the caller.
    setenv("SENDCOMPONENT_DOUBLE_FAIL", "send", 1);
    EXPECT_THROW(job->SendResults(), automation::AutomationError);
}

} // namespace

namespace {

TEST(WesternCodePage, TextsBecomeOneByteACharacterOrAreRefusedWithoutBeingNamed) {
    EXPECT_EQ(toAnsi("Sales 2000"), "Sales 2000");
    EXPECT_EQ(toAnsi("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \x80"); // é and the euro sign
    EXPECT_EQ(toAnsi("already \xE9"), "already \xE9");           // a byte that is no UTF-8 stays
    try {
        toAnsi("pw\xE6\x97\xA5");
        ADD_FAILURE() << "a character outside the code page was written";
    } catch (const automation::AutomationError& e) {
        EXPECT_EQ(e.number(), automation::kInvalidProcedureCall);
        EXPECT_EQ(e.description().find("pw"), std::string::npos);
    }
}

} // namespace
