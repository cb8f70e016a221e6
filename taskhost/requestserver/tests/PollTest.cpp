// The server review: finished jobs of the server's job table becoming completed jobs once over two
// polls with their status texts, the columns each server version is asked for, dates into local
// time (also before 30 December 1899), rows with values the gateway cannot read and a connection
// lost under the poll, server texts longer than the client's buffers, and two scheduler processes
// of two users polling one server.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "RegistrationFixture.h"
#include "automation/dispatch.h"
#include "engine/clsCmpltdJobs.h"
#include "foundation/Notifier.h"

namespace rqtest {
namespace {

using namespace taskhost;
using namespace taskhost::engine;
using automation::Variant;

// Counts the notifier's events by number.
class EventCounter : public automation::DispatchImpl<EventCounter> {
 public:
  static constexpr std::string_view kClassName = "EventCounter";
  std::map<int, int> seen;
  static std::span<const automation::Member<EventCounter>> MemberTable() {
    static const automation::Member<EventCounter> table[] = {
        {{"Notify", automation::CallKind::Method, 1, 1, 1, 0},
         [](EventCounter& self, automation::Args& a) {
           ++self.seen[a[0].ToInt16()];
           return Variant();
         }},
    };
    return table;
  }
};

class Poll : public RegistrationTest {
 protected:
  // A registered weekly task of the login on the central database; answers its batch number.
  long long Registered(const std::string& login, const std::string& desc) {
    auto task = NewServerTask(desc + ".rpt", "select 1", login, desc);
    task->setTyp(kTypRecurring);
    task->setRecurStartDate(automation::DateSerial(2030, 1, 14));
    task->setRunAtTime(automation::DateSerial(2030, 1, 14) + automation::TimeSerial(12, 0, 0));
    task->setRecurFreqTyp(kUnitWeek);
    task->setRecurWeeklyDayOfWkMask(2);
    EXPECT_TRUE(task->Add()) << RequestErrors();
    tasks_.push_back(task);
    return static_cast<long long>(task->RmtSchedule()->BatchId);
  }
  // Records a finished job on the server; answers its number.
  std::string Seed(long long batch, int status, const std::string& extra = "") {
    return Query("SELECT kxcore.seed_job($1, $2::smallint, '2030-01-14 18:00'" + extra + ")",
                 {std::to_string(batch), std::to_string(status)})
        .at(0, 0);
  }
  void Review() { TheEngine().Schedules().ReviewItems(6); }
  // Polls once with the central database's job view replaced by `view` (the SELECT of a view of the
  // job table's columns), under an owner of the test's own.
  void ReviewWithJobView(const std::string& name, const std::string& view) {
    const std::string owner = name + "_" + std::to_string(::getpid());
    Query("CREATE SCHEMA " + owner + "; GRANT USAGE ON SCHEMA " + owner + " TO kx_client;"
          "CREATE PROCEDURE " + owner + ".kx_version(INOUT a integer, INOUT b integer, OUT c varchar, OUT d varchar) "
          "LANGUAGE plpgsql AS $$ BEGIN a := 2; b := 1; c := '" + name + "'; d := 'UTC0'; END $$;"
          "CREATE VIEW " + owner + ".xk_scheduler AS " + view + ";"
          "GRANT SELECT ON " + owner + ".xk_scheduler TO kx_client");
    WriteScheduler({{"REQDB", "CENTRAL"}, {"Schema", server_.database + ":" + owner}});
    Review();
    Query("DROP SCHEMA " + owner + " CASCADE");
    WriteScheduler({{"REQDB", "CENTRAL"}});
  }
  clsCmpltdJobs::Item_t Job(const std::shared_ptr<clsSchedule>& task, long long batch, const std::string& job) {
    return TheEngine().CompletedJobs().GetItemWithId(task->Id(), static_cast<double>(batch), std::stod(job));
  }
  int JobsOf(const std::shared_ptr<clsSchedule>& task) {
    int n = 0;
    for (const auto& j : TheEngine().CompletedJobs()) n += j->Id == task->Id();
    return n;
  }
  std::vector<std::shared_ptr<clsSchedule>> tasks_;
};

TEST_F(Poll, FinishedJobsBecomeCompletedJobsOnceOverTwoPollsWithTheirStatusTexts) {
  UseCentral("MS");  // the server of kx21 keeps Central European time; this computer New York's
  auto events = std::make_shared<EventCounter>();
  clsNotifier::Instance().Register(events);
  const long long batch = Registered("kx21", "Poll MS");
  Registered("kx21", "Poll idle");  // a batch of no finished jobs
  const std::string done = Seed(batch, 6);
  const std::string failed = Seed(batch, 4, ", ARRAY['  a', NULL, 'b']");
  const std::string cancelled = Seed(batch, 3);
  Seed(batch, 5);  // still running: not finished
  Query("UPDATE kxcore.job SET actual_end = NULL, base_date = NULL WHERE job_id = $1", {cancelled});
  auto task = tasks_[0];
  const double next = task->NextExecTime();

  Review();
  EXPECT_EQ(JobsOf(task), 3);
  EXPECT_EQ(JobsOf(tasks_[1]), 0);
  auto d = Job(task, batch, done), f = Job(task, batch, failed), c = Job(task, batch, cancelled);
  ASSERT_TRUE(d && f && c);
  EXPECT_EQ(d->WithErrs, 0);
  EXPECT_EQ(d->Execon, engine::kExecServer);
  // 18:01 and 18:02 in Central Europe are 12:01 and 12:02 in New York.
  EXPECT_NEAR(d->StartTime, automation::DateSerial(2030, 1, 14) + automation::TimeSerial(12, 1, 0), 1e-9);
  EXPECT_NEAR(d->EndTime, automation::DateSerial(2030, 1, 14) + automation::TimeSerial(12, 2, 0), 1e-9);
  EXPECT_EQ(f->WithErrs, -1);
  EXPECT_EQ(f->ErrLines, "a\r\nb");
  EXPECT_EQ(c->WithErrs, -1);
  EXPECT_EQ(c->ErrLines, clsEnv::Instance().GetMessage(2008));
  EXPECT_EQ(c->EndTime, 0) << "a NULL end is no end, not the row before's";
  EXPECT_NEAR(task->NextExecTime(), next, 1e-6);
  EXPECT_EQ(events->seen[kEventServerJobArrived], 2);

  // The jobs stay in the server's table; the next poll adds none of them again and takes the
  // cancelled job's later status.
  Query("SELECT kxcore.set_job_status($1, 8::smallint)", {cancelled});
  Review();
  EXPECT_EQ(JobsOf(task), 3);
  EXPECT_EQ(Job(task, batch, cancelled)->ErrLines, clsEnv::Instance().GetMessage(2009));
  EXPECT_EQ(events->seen[kEventServerJobArrived], 2);
  EXPECT_GE(events->seen[kEventCompletedChanged], 6);
  // The local rows: one each.
  auto rs = modDb::SchedDb->OpenRecordset("Completed");
  int rows = 0;
  for (bool more = (rs->MoveFirst(), !rs->EOF_()); more; rs->MoveNext(), more = !rs->EOF_())
    rows += rs->Get("Id").AsInteger() == task->Id();
  EXPECT_EQ(rows, 3);
  // ... and they are on disk once the poll is over: another connection to the file sees them.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(modDb::SchedDb->Name().c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  const std::string sql = "SELECT count(*) FROM Completed WHERE Id = " + std::to_string(task->Id());
  ASSERT_EQ(sqlite3_prepare_v2(other, sql.c_str(), -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 3);
  sqlite3_finalize(count);
  sqlite3_close(other);
  EXPECT_TRUE(Global::RequestErrorList().empty()) << RequestErrors();
}

TEST_F(Poll, EachServerVersionIsAskedForItsOwnColumns) {
  for (const char* login : {"kx10", "kx21"}) {
    SCOPED_TRACE(login);
    if (std::string(login) == "kx10") UseCentral("OR");
    const long long batch = Registered(login, std::string("Columns ") + login);
    // A server of version 1.0 refuses to be asked for the alternate columns it does not have.
    const std::string job = Seed(batch, 6, ", NULL, NULL, 'alt=/%s', 'OR'");
    Review();
    auto j = Job(tasks_.back(), batch, job);
    ASSERT_TRUE(j) << RequestErrors();
    EXPECT_EQ(j->AltConnection, std::string(login) == "kx10" ? "" : "alt=/%s");
    EXPECT_EQ(j->AltType, std::string(login) == "kx10" ? "" : "OR");
  }
}

// Rows with a value the gateway cannot read ('infinity', a year after 9999): each job is named in the
// request errors and the log, and left on the server; the jobs after it in its batch, and the other
// batches, are collected. Both ways of reading are met: kx20's batches by one query for all, kx21's
// single batch by a query of its own.
TEST_F(Poll, ARowWhoseValuesCannotBeReadIsNamedAndTheJobsAfterItAreCollected) {
  UseCentral("CT");
  const long long before = Registered("kx20", "Readable before");
  const long long shared = Registered("kx20", "Unreadable");
  const long long later = Registered("kx20", "Readable after");
  const long long alone = Registered("kx21", "Unreadable alone");
  const std::string beforeJob = Seed(before, 6), laterJob = Seed(later, 4, ", ARRAY['x']");
  struct Bad {
    const char* column;
    const char* value;
    int status;  // 4: a job of several rows (its error texts)
  } bads[] = {{"actual_start", "infinity", 6},
              {"actual_end", "-infinity", 4},
              {"base_date", "infinity", 6},
              {"actual_end", "10000-01-01 12:00", 6},
              {"actual_start", "10000-01-01 12:00", 4}};
  struct Seeded {
    long long batch;
    std::string bad, said, done, failed;
  };
  std::vector<Seeded> seeded;
  for (long long batch : {shared, alone}) {
    for (const auto& b : bads) {
      Seeded s{batch, Seed(batch, b.status, b.status == 4 ? ", ARRAY['e1', 'e2']" : ""), "", "", ""};
      Query(std::string("UPDATE kxcore.job SET ") + b.column + " = $2 WHERE job_id = $1", {s.bad, b.value});
      const int column = std::string(b.column) == "actual_start" ? 4 : std::string(b.column) == "actual_end" ? 5 : 16;
      s.said = std::string(b.value).starts_with("10000")
                   ? Global::FormatMessage(3020, {s.bad, std::string(column == 4 ? "a start" : "an end"), std::string("10000")})
                   : Global::FormatMessage(3021, {s.bad, "Column " + std::to_string(column) + " (" + b.column +
                                                             ") of the row could not be converted: '" + b.value + "'."});
      // Two jobs after the bad one: one of a row, one of several.
      s.done = Seed(batch, 6);
      s.failed = Seed(batch, 4, ", ARRAY['y', 'z']");
      seeded.push_back(s);
    }
  }
  const auto logBefore = std::filesystem::exists(Global::RequestLogPath()) ? std::filesystem::file_size(Global::RequestLogPath()) : 0;
  Review();
  std::ifstream in(Global::RequestLogPath(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(logBefore));
  const std::string log(std::istreambuf_iterator<char>(in), {});
  for (const auto& s : seeded) {
    SCOPED_TRACE("batch " + std::to_string(s.batch) + " job " + s.bad);
    auto& task = tasks_[s.batch == alone ? 3 : 1];
    EXPECT_FALSE(Job(task, s.batch, s.bad));
    const std::string named = "ReviewRmtJobs: BatchId(" + std::to_string(s.batch) + ") JobId(" + s.bad + ")";
    const auto at = log.find(named);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(named, at + 1), std::string::npos) << "named once, however many rows the job has";
    EXPECT_NE(log.find(named + "\r\n" + s.said), std::string::npos) << log;
    ASSERT_TRUE(Job(task, s.batch, s.done)) << "the jobs after it are collected";
    auto f = Job(task, s.batch, s.failed);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->ErrLines, "y\r\nz");
  }
  EXPECT_NE(log.find("\r\n" + Global::FormatMessage(3020, {seeded[3].bad, std::string("an end"), std::string("10000")})),
            std::string::npos);
  EXPECT_TRUE(Job(tasks_[0], before, beforeJob));
  auto l = Job(tasks_[2], later, laterJob);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->ErrLines, "x");
  EXPECT_EQ(JobsOf(tasks_[0]) + JobsOf(tasks_[1]) + JobsOf(tasks_[2]) + JobsOf(tasks_[3]), 2 + 4 * 5);
  // The request errors hold every job the poll refused, of both batches, each once.
  for (const auto& s : seeded) {
    const std::string named = "BatchId(" + std::to_string(s.batch) + ") JobId(" + s.bad + ") | " + s.said;
    const auto at = RequestErrors().find(named);
    EXPECT_NE(at, std::string::npos) << RequestErrors();
    EXPECT_EQ(RequestErrors().find(named, at + 1), std::string::npos) << RequestErrors();
  }
  EXPECT_EQ(Global::RequestErrorList().size(), 2 * seeded.size()) << RequestErrors();
  // Nothing was changed on the server.
  EXPECT_EQ(Query("SELECT count(*) FROM kxcore.job WHERE batch_id IN ($1, $2)", {std::to_string(shared), std::to_string(alone)})
                .at(0, 0),
            "30");
}

// The request errors of one poll name every job it refused, of every batch and login, also when a later
// task's attach fails and says so in the list; the next poll starts the list anew.
TEST_F(Poll, TheRequestErrorsOfAPollNameTheRefusalsOfEveryBatch) {
  UseCentral("CT");
  const long long first = Registered("kx21", "Listed first"), second = Registered("kx20", "Listed second");
  Registered("kxuser_a", "Listed unreachable");
  auto broken = tasks_[2];
  std::vector<std::string> named;
  for (long long batch : {first, second}) {
    const std::string job = Seed(batch, 6);
    Query("UPDATE kxcore.job SET actual_end = '10000-01-01 12:00' WHERE job_id = $1", {job});
    named.push_back("ReviewRmtJobs: BatchId(" + std::to_string(batch) + ") JobId(" + job + ") | " +
                    Global::FormatMessage(3020, {job, std::string("an end"), std::string("10000")}));
  }
  broken->RmtSchedule()->DatabaseUserId = "kx_nobody";  // a login the server refuses
  Review();
  EXPECT_EQ(RequestErrors().rfind(named[0] + " | " + named[1] + " | ", 0), 0u) << RequestErrors();
  EXPECT_NE(RequestErrors().find("ServerDatabase.AttachDatabase.Attach"), std::string::npos) << RequestErrors();
  broken->RmtSchedule()->DatabaseUserId = "kxuser_a";
  Review();
  EXPECT_EQ(RequestErrors(), named[0] + " | " + named[1]);
}

// A poll's commit whose deferred trigger changes a setting the gateway reads values by stands, the setting set
// back, and is answered 269: the poll collects the jobs and reports no error, whether it read one batch's jobs or
// those of two batches in one query.
TEST_F(Poll, APollWhoseCommitIsAnsweredWithASettingSetBackIsNoError) {
  UseOwnDatabase("UTF8");
  // A job view that notes each reading of it.
  Query("CREATE TABLE kxcore.reads (n integer);"
        "CREATE FUNCTION kxcore.note_read() RETURNS integer LANGUAGE sql SECURITY DEFINER AS "
        "$$ INSERT INTO kxcore.reads VALUES (1) RETURNING n $$");
  SetBackAtCommit({"kxcore.reads"});
  const std::map<std::string, std::string> central = {{"Schema", server_.database + ":dbo"}};
  UseCentral("MS", central);  // its procedures are named by their database
  const std::string view = "SELECT j.* FROM kxadmin.xk_scheduler j CROSS JOIN kxcore.note_read()";
  const long long one = Registered("kx21", "One batch");
  const std::string first = Seed(one, 6);
  ReviewWithJobView("reads", view);
  EXPECT_EQ(RequestErrors(), "");
  EXPECT_TRUE(Job(tasks_[0], one, first));

  WriteScheduler({{"REQDB", "CENTRAL"}, *central.begin()});
  const long long two = Registered("kx21", "Two batches");
  const std::string second = Seed(one, 6), third = Seed(two, 4);
  Query("DELETE FROM kxcore.reads");
  ReviewWithJobView("reads", view);
  EXPECT_EQ(RequestErrors(), "");
  EXPECT_TRUE(Job(tasks_[0], one, second) && Job(tasks_[1], two, third));
  EXPECT_EQ(Query("SELECT count(*) FROM kxcore.reads").at(0, 0), "1") << "the two batches' jobs read in one query";
}

// A server that goes away while the poll reads ends the poll of that batch as an error, named by its
// batch; nothing of it is collected, and the next poll takes the jobs.
TEST_F(Poll, ALostConnectionEndsThePollAsAnError) {
  UseCentral("MS");
  const long long batch = Registered("kx21", "Lost");
  const std::string job = Seed(batch, 6);
  // A job view that ends the session reading it.
  ReviewWithJobView("lost", "SELECT * FROM kxadmin.xk_scheduler WHERE pg_terminate_backend(pg_backend_pid())");
  EXPECT_FALSE(Job(tasks_[0], batch, job));
  EXPECT_EQ(RequestErrors().rfind("ReviewRmtJobs: BatchId(" + std::to_string(batch) + ")", 0), 0u) << RequestErrors();
  EXPECT_EQ(RequestErrors().find("JobId("), std::string::npos) << "no job is blamed for it";

  Review();
  EXPECT_TRUE(Job(tasks_[0], batch, job)) << RequestErrors();
}

// Dates before 30 December 1899 arrive as the server holds them, moved only by the zones: from a
// server of offset 0 unchanged, from one five hours behind across 30 December 1899.
TEST_F(Poll, DatesBeforeTheFirstDayOfTheSerialsArriveAsTheServerHoldsThem) {
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  UseCentral("CT");
  const long long utc = Registered("kxuser_a", "Old dates");  // a server keeping universal time
  const long long est = Registered("kx20", "Old dates EST");  // EST5EDT
  const std::string old = Seed(utc, 6), crossing = Seed(est, 6);
  Query("UPDATE kxcore.job SET actual_start = '1800-01-01 12:01', actual_end = '1800-01-01 12:02' WHERE job_id = $1", {old});
  Query("UPDATE kxcore.job SET actual_start = '1899-12-29 22:00', actual_end = '1899-12-29 23:30' WHERE job_id = $1",
        {crossing});
  Review();
  auto o = Job(tasks_[0], utc, old);
  ASSERT_TRUE(o) << RequestErrors();
  EXPECT_EQ(o->StartTime, automation::DateSerial(1800, 1, 1) - automation::TimeSerial(12, 1, 0));
  EXPECT_EQ(automation::FormatDate(o->StartTime), "1/1/1800 12:01:00 PM");
  EXPECT_EQ(automation::FormatDate(o->EndTime), "1/1/1800 12:02:00 PM");
  auto c = Job(tasks_[1], est, crossing);
  ASSERT_TRUE(c) << RequestErrors();
  EXPECT_EQ(automation::FormatDate(c->StartTime), "3:00:00 AM") << "30 December 1899, 3:00";
  EXPECT_NEAR(c->StartTime, automation::TimeSerial(3, 0, 0), 1e-9);
  EXPECT_NEAR(c->EndTime, automation::TimeSerial(4, 30, 0), 1e-9);
  // The completed jobs' rows hold the same.
  auto rs = modDb::SchedDb->OpenRecordset("Completed");
  for (bool more = (rs->MoveFirst(), !rs->EOF_()); more; rs->MoveNext(), more = !rs->EOF_()) {
    if (rs->Get("JobId").AsInteger() == std::stoll(old)) {
      EXPECT_EQ(rs->Get("StartTime").AsDouble(), o->StartTime);
    }
  }
  EXPECT_TRUE(Global::RequestErrorList().empty()) << RequestErrors();
}

// The calendar's first day holds every time of it and its last day every time to 23:59:59: jobs that
// started or ended then are collected as the server holds them, and the day before the first is refused
// by the year it lies in.
TEST_F(Poll, JobsOnTheFirstAndLastDaysOfTheCalendarAreCollectedAtAnyTimeOfDay) {
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  UseCentral("CT");
  const long long batch = Registered("kxuser_a", "Calendar ends");  // a server keeping universal time
  struct Times {
    const char *start, *end, *base;
    const char *shownStart, *shownEnd;
  } times[] = {
      {"0100-01-01 00:01", "0100-01-01 12:01", "0100-01-01 23:59:59", "1/1/100 12:01:00 AM", "1/1/100 12:01:00 PM"},
      {"9999-12-31 23:58", "9999-12-31 23:59:59", "9999-12-31 23:59", "12/31/9999 11:58:00 PM", "12/31/9999 11:59:59 PM"},
  };
  std::vector<std::string> jobs;
  for (const auto& t : times) {
    jobs.push_back(Seed(batch, 6));
    Query("UPDATE kxcore.job SET actual_start = $2, actual_end = $3, base_date = $4 WHERE job_id = $1",
          {jobs.back(), t.start, t.end, t.base});
  }
  const std::string before = Seed(batch, 6);
  Query("UPDATE kxcore.job SET actual_start = '0099-12-31 23:59:59' WHERE job_id = $1", {before});
  Review();
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(times[i].start);
    auto j = Job(tasks_[0], batch, jobs[i]);
    ASSERT_TRUE(j) << RequestErrors();
    EXPECT_EQ(automation::FormatDate(j->StartTime), times[i].shownStart);
    EXPECT_EQ(automation::FormatDate(j->EndTime), times[i].shownEnd);
  }
  EXPECT_FALSE(Job(tasks_[0], batch, before));
  EXPECT_EQ(RequestErrors(), "ReviewRmtJobs: BatchId(" + std::to_string(batch) + ") JobId(" + before + ") | " +
                                 Global::FormatMessage(3020, {before, std::string("a start"), std::string("99")}));
}

// A server whose database is in another encoding than UTF-8, with jobs whose table name or error text
// hold a value that cannot be converted to UTF-8: bytes of a database of bytes (SQL_ASCII) that are no
// UTF-8 (a Latin-1 "M\xfcller"), a byte of WIN1252 that stands for no character (0x81). Each such job is
// named once, as one whose value cannot be read, and stays on the server; every other job of its batch
// and of the other batches is collected, its texts as UTF-8. A database of UTF-8 holds no such value
// (the server refuses to store one): there every job is collected. Both ways of reading are met: the
// two batches of kxuser_a by one query, kxuser_b's by a query of its own.
struct Encoding {
  const char* name;
  const char* badBytes;  // in hex, or nothing when the database cannot hold such a value
  std::string said;      // how the first byte that cannot be converted is named, with "%d" for its place
};

void PrintTo(const Encoding& e, std::ostream* os) { *os << e.name; }

class PollOfEncoding : public Poll, public ::testing::WithParamInterface<Encoding> {};

TEST_P(PollOfEncoding, AValueThatCannotBeConvertedIsNamedWithItsJobAndTheOthersAreCollected) {
  const Encoding& e = GetParam();
  UseOwnDatabase(e.name);
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  UseCentral("CT", {{"Schema", server_.database + ":dbo"}});  // its procedures are named by their database
  const long long first = Registered("kxuser_a", "Encoded first"), second = Registered("kxuser_a", "Encoded second"),
                  alone = Registered("kxuser_b", "Encoded alone");
  // Texts of characters every one of these encodings holds, the euro sign at another place in WIN1252
  // than in Latin-1.
  const std::string good = "M\u00fcller \u20ac";
  const std::string bad = e.badBytes ? std::string("convert_from(decode('") + e.badBytes + "', 'hex'), '" + e.name + "')"
                                     : "'Ma\u00f1ana \u0416'";
  struct Batch {
    long long batch;
    std::string before, badTable, badError, after;
  };
  std::vector<Batch> batches;
  for (long long b : {first, second, alone}) {
    Batch x{b, Seed(b, 6, ", NULL, '" + good + "'"), Seed(b, 6), Seed(b, 4, ", ARRAY['fine', 'fine too']"),
            Seed(b, 4, ", ARRAY['last']")};
    Query("UPDATE kxcore.job SET tablename = " + bad + " WHERE job_id = $1", {x.badTable});
    Query("UPDATE kxcore.job_error SET error_text = 'at ' || " + bad + " WHERE job_id = $1 AND seq = 2", {x.badError});
    batches.push_back(x);
  }
  Review();
  std::size_t refusals = 0;
  for (const auto& x : batches) {
    SCOPED_TRACE("batch " + std::to_string(x.batch));
    auto& task = tasks_[x.batch == first ? 0 : x.batch == second ? 1 : 2];
    auto before = Job(task, x.batch, x.before);
    ASSERT_TRUE(before) << RequestErrors();
    EXPECT_EQ(before->TableName, good) << "a text of the server comes as UTF-8";
    auto after = Job(task, x.batch, x.after);
    ASSERT_TRUE(after) << RequestErrors();
    EXPECT_EQ(after->ErrLines, "last");
    if (!e.badBytes) {
      auto table = Job(task, x.batch, x.badTable), error = Job(task, x.batch, x.badError);
      ASSERT_TRUE(table && error) << RequestErrors();
      EXPECT_EQ(table->TableName, "Ma\u00f1ana \u0416");
      EXPECT_EQ(error->ErrLines, "fine\r\nat Ma\u00f1ana \u0416");
      continue;
    }
    EXPECT_EQ(JobsOf(task), 2);
    const struct {
      const std::string& job;
      const char* column;
      int at;
    } refused[] = {{x.badTable, "Column 7 (tablename)", 2}, {x.badError, "Column 15 (error_text)", 5}};
    for (const auto& r : refused) {
      EXPECT_FALSE(Job(task, x.batch, r.job));
      char said[200];
      std::snprintf(said, sizeof said, e.said.c_str(), r.at);
      const std::string named = "ReviewRmtJobs: BatchId(" + std::to_string(x.batch) + ") JobId(" + r.job + ") | " +
                                Global::FormatMessage(3021, {r.job, std::string(r.column) +
                                                                        " of the row could not be converted: " + said + "."});
      const auto at = RequestErrors().find(named);
      EXPECT_NE(at, std::string::npos) << RequestErrors();
      EXPECT_EQ(RequestErrors().find(named, at + 1), std::string::npos) << "named once";
      ++refusals;
    }
  }
  EXPECT_EQ(Global::RequestErrorList().size(), 2 * refusals) << RequestErrors();
  // Nothing was changed on the server.
  EXPECT_EQ(Query("SELECT count(*) FROM kxcore.job").at(0, 0), "12");
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, PollOfEncoding,
    ::testing::Values(Encoding{"SQL_ASCII", "4dfc6c6c6572", "bytes that are no UTF-8 text (0xFC at byte %d)"},  // M, 0xFC, ller
                      Encoding{"WIN1252", "4d816c6c6572",  // M, 0x81, ller
                               "bytes of the database's encoding WIN1252 with no UTF-8 equivalent (0x81 at byte %d)"},
                      Encoding{"UTF8", nullptr, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A server of EUC_JIS_2004 keeps a kana and its sound mark (か゚) as one character of one code, two
// characters of UTF-8. Error texts of 257 of them, and error texts whose UTF-8 passes 1 KB with one of
// them across every place near that size, come whole, and the poll ends. A table name of 32 of them
// comes whole; one of 64 holds more characters of UTF-8 than a completed job keeps: that job is named
// and stays on the server, rather than kept cut.
TEST_F(Poll, CharactersOfAServerThatJoinsALetterAndItsMarkComeWholeOrTheJobIsNamed) {
  UseOwnDatabase("EUC_JIS_2004");
  UseCentral("CT", {{"Schema", server_.database + ":dbo"}});  // its procedures are named by their database
  const long long batch = Registered("kxuser_a", "Joined marks");
  const std::string mark = "\u304b\u309a";
  auto times = [](const std::string& c, std::size_t n) {
    std::string t;
    for (std::size_t i = 0; i < n; ++i) t += c;
    return t;
  };
  std::vector<std::string> errors = {times(mark, 257)};
  // 1,017 to 1,023 bytes of UTF-8 before a last mark (the column holds 257 characters).
  for (std::size_t before = 1017; before <= 1023; ++before) errors.push_back(std::string(before % 6, 'a') + times(mark, before / 6 + 1));
  std::string array = "{";
  for (const auto& e : errors) array += "\"" + e + "\",";
  array.back() = '}';
  auto seed = [&](const std::string& table) {
    return Query("SELECT kxcore.seed_job($1, 4::smallint, '2030-01-14 18:00', $2::text[], $3)", {std::to_string(batch), array, table})
        .at(0, 0);
  };
  const std::string whole = seed(times(mark, 32)), named = seed(times(mark, 64));
  EXPECT_EQ(Query("SELECT length(tablename) FROM kxcore.job WHERE job_id = $1", {named}).at(0, 0), "64")
      << "the server counts each as one";
  Review();
  auto j = Job(tasks_[0], batch, whole);
  ASSERT_TRUE(j) << RequestErrors();
  EXPECT_EQ(j->TableName, times(mark, 32));
  std::string lines;
  for (const auto& e : errors) lines += (lines.empty() ? "" : "\r\n") + e;
  EXPECT_EQ(j->ErrLines, lines);
  EXPECT_FALSE(Job(tasks_[0], batch, named));
  EXPECT_EQ(RequestErrors(), "ReviewRmtJobs: BatchId(" + std::to_string(batch) + ") JobId(" + named + ") | " +
                                 Global::FormatMessage(3025, {named, std::string("a table name"), std::string("128"),
                                                              std::string("64")}));
  EXPECT_EQ(Query("SELECT count(*) FROM kxcore.job WHERE job_id = $1", {named}).at(0, 0), "1");
}

// Rows the completed jobs cannot take as they come: an empty table name (no table, as NULL is) and
// job numbers beyond 32 bits (named in a request error, and left on the server). The poll goes on.
TEST_F(Poll, AnEmptyTableNameIsNoTableAndAJobNumberBeyond32BitsIsRefusedByName) {
  UseCentral("MS");
  const long long batch = Registered("kx21", "Odd rows");
  Registered("kx21", "Odd rows too");  // the batches of a login are read by one query
  const long long other = static_cast<long long>(tasks_[1]->RmtSchedule()->BatchId);
  const std::string empty = Seed(batch, 6, ", NULL, ''");
  // The numbers are fixed: a run before this one on the same server left its jobs of them behind.
  for (const char* id : {"2147483648", "4294967296"}) {
    Query("DELETE FROM kxcore.job WHERE job_id = $1", {id});
    Query("INSERT INTO kxcore.job (job_id, batch_id, status, base_date) VALUES ($1, $2, 6, '2030-01-14 18:00')",
          {id, std::to_string(batch)});
  }
  const std::string later = Seed(other, 6, ", NULL, 'RES_LATER'");
  Review();
  auto e = Job(tasks_[0], batch, empty);
  ASSERT_TRUE(e) << RequestErrors();
  EXPECT_EQ(e->TableName, " ");
  EXPECT_EQ(JobsOf(tasks_[0]), 1) << "nothing of the jobs it cannot number";
  EXPECT_NE(RequestErrors().find("BatchId(" + std::to_string(batch) + ") JobId(4294967296)"), std::string::npos)
      << RequestErrors();
  EXPECT_NE(RequestErrors().find(Global::FormatMessage(3019, {std::string("4294967296")})), std::string::npos);
  auto l = Job(tasks_[1], other, later);
  ASSERT_TRUE(l) << "the poll went on";
  EXPECT_EQ(l->TableName, "RES_LATER");
  EXPECT_EQ(Query("SELECT count(*) FROM kxcore.job WHERE batch_id = $1", {std::to_string(batch)}).at(0, 0), "3");
}

// Every text column of the job view filled to its declared length with characters of two, three and
// four bytes: the completed job, and its row, hold each of them whole.
TEST_F(Poll, ServerTextsAtTheirFullLengthInCharactersOfAnyWidthComeWhole) {
  UseCentral("MS");
  const long long batch = Registered("kx21", "Wide characters");
  auto times = [](const std::string& c, std::size_t n) {
    std::string t;
    for (std::size_t i = 0; i < n; ++i) t += c;
    return t;
  };
  struct Width {
    std::string one, other;  // a character of the width, and one of another for the second error text
  } widths[] = {{"\u00fc", "\u00e9"}, {"\u20ac", "\u2603"}, {"\U0001F600", "\U0001F680"}};
  for (const auto& w : widths) {
    SCOPED_TRACE(std::to_string(w.one.size()) + "-byte characters");
    const std::string table = times(w.one, 64), mapping = times(w.one, 255), alt = times(w.other, 255),
                      type = times(w.one, 2), error1 = times(w.one, 257), error2 = times(w.other, 257);
    const std::string job = Query("SELECT kxcore.seed_job($1, 4::smallint, '2030-01-14 18:00', ARRAY[$2, $3], $4, $5, $6)",
                                  {std::to_string(batch), error1, error2, table, alt, type})
                                .at(0, 0);
    Query("UPDATE kxcore.job SET column_mapping = $2, row_exceeded = $3, elapsed_exceeded = $3, blob_exceeded = $3 "
          "WHERE job_id = $1",
          {job, mapping, type});
    Review();
    auto j = Job(tasks_[0], batch, job);
    ASSERT_TRUE(j) << RequestErrors();
    EXPECT_EQ(j->TableName, table);
    EXPECT_EQ(j->Columnmapping, mapping);
    EXPECT_EQ(j->AltConnection, alt);
    EXPECT_EQ(j->AltType, type);
    EXPECT_EQ(j->ErrLines, error1 + "\r\n" + error2);
    EXPECT_EQ(j->RowLimitExceeded + j->BlobLimitExceeded + j->ExecutionLimitExceeded, 0);
    // The job's row holds the same.
    auto rs = modDb::SchedDb->OpenRecordset("Completed");
    bool found = false;
    for (bool more = (rs->MoveFirst(), !rs->EOF_()); more; rs->MoveNext(), more = !rs->EOF_()) {
      if (rs->Get("JobId").AsInteger() != std::stoll(job)) continue;
      found = true;
      EXPECT_EQ(rs->Get("TableName").AsText(), table);
      EXPECT_EQ(rs->Get("ColumnMapping").AsText(), mapping);
      EXPECT_EQ(rs->Get("AltConnectString").AsText(), alt);
      EXPECT_EQ(rs->Get("AltType").AsText(), type);
      const localdb::Bytes lines = rs->Get("ErrLines").AsBytes();
      EXPECT_EQ(std::string(lines.begin(), lines.end()), error1 + "\r\n" + error2);
    }
    EXPECT_TRUE(found);
  }
  EXPECT_TRUE(Global::RequestErrorList().empty()) << RequestErrors();
}

// Dates no completed job keeps (a two-digit year, a date before the era): the job is refused by name
// where it is fetched and stays on the server, so it never reaches a shared result file that the
// other user's opener would refuse whole; the jobs after it are taken. (A date before the year 1 is
// refused by the driver itself, which holds no such date, with what it says.)
TEST_F(Poll, AJobOfADateOutsideTheYears100To9999IsRefusedByName) {
  UseCentral("MS");
  const long long batch = Registered("kx21", "Odd dates");
  struct Odd {
    const char* column;
    const char* value;
    const char* what;
    const char* year;  // nullptr: the driver refuses it
  } odd[] = {{"actual_start", "0057-01-14 18:01", "a start", "57"},
             {"actual_end", "0099-06-15 12:00", "an end", "99"},
             {"base_date", "0044-03-15 12:00 BC", "a base date", nullptr},
             {"actual_end", "10000-01-01 12:00", "an end", "10000"},
             {"base_date", "12345-06-07 08:09", "a base date", "12345"}};
  // One more each poll; the request errors name every one the poll refused (the earlier ones are
  // still on the server), the jobs after it are taken.
  std::string named;
  for (const auto& o : odd) {
    SCOPED_TRACE(o.column);
    const std::string refused = Seed(batch, 6);
    Query(std::string("UPDATE kxcore.job SET ") + o.column + " = $2 WHERE job_id = $1", {refused, o.value});
    const std::string fine = Seed(batch, 6);
    Review();
    EXPECT_FALSE(Job(tasks_[0], batch, refused));
    named += std::string(named.empty() ? "" : " | ") + "ReviewRmtJobs: BatchId(" + std::to_string(batch) + ") JobId(" +
             refused + ") | " +
             (o.year ? Global::FormatMessage(3020, {refused, std::string(o.what), std::string(o.year)})
                     : Global::FormatMessage(3021, {refused, "Column 16 (base_date) of the row could not be converted: "
                                                             "'0044-03-15 12:00:00 BC': a date before the year 1, which "
                                                             "the driver's dates do not hold."}));
    EXPECT_EQ(RequestErrors(), named);
    EXPECT_TRUE(Job(tasks_[0], batch, fine)) << "the poll went on";
  }
  EXPECT_EQ(JobsOf(tasks_[0]), 5);
  EXPECT_EQ(Query("SELECT count(*) FROM kxcore.job WHERE batch_id = $1", {std::to_string(batch)}).at(0, 0), "10");
  EXPECT_NE(RequestErrors().find("has an end in the year 10000"), std::string::npos) << RequestErrors();
}

TEST_F(Poll, ServerTextsLongerThanTheirBuffersAreCut) {
  UseCentral("MS");
  const long long batch = Registered("kx21", "Overlong");
  // A server whose job view gives texts far longer than the client keeps.
  ReviewWithJobView("wide",
                    "SELECT 77::bigint job_id, 1::smallint job_priority, localtimestamp scheduled_start, "
                    "localtimestamp actual_start, localtimestamp actual_end, 4::smallint job_status, "
                    "repeat('t', 300) tablename, 1 row_count, 'YES' row_exceeded, 'NO!' elapsed_exceeded, "
                    "'Y' blob_exceeded, 0::smallint overflow_tables, repeat('m', 600) column_mapping, " +
                        std::to_string(batch) +
                        "::bigint batch_id, repeat('e', 1000) error_text, localtimestamp base_date, "
                        "repeat('c', 400) alternate_connect, 'ORACLE' alternate_type");
  auto j = Job(tasks_[0], batch, "77");
  ASSERT_TRUE(j) << RequestErrors();
  EXPECT_EQ(j->TableName, std::string(64, 't'));
  EXPECT_EQ(j->ErrLines, std::string(257, 'e'));
  EXPECT_EQ(j->AltConnection, std::string(255, 'c'));
  EXPECT_EQ(j->AltType, "OR");
  EXPECT_EQ(j->RowLimitExceeded, 0) << "\"YE\" is no \"Y\"";
  EXPECT_EQ(j->BlobLimitExceeded, 1);
}

// A job view that gives a column in another form than the poll reads it (a table name as bytes, a job
// number as a 32-bit one): the poll says which column and collects nothing of the batch, rather than
// taking bytes for a text or half a number for a whole one; a later row never shows the rest of the row
// before. The same view giving texts is collected as it is.
TEST_F(Poll, AColumnTheServerGivesInAnotherFormIsNamedAndNoJobIsCollected) {
  UseCentral("MS");
  const struct {
    const char* desc;
    const char* jobId;
    const char* tableName;
    const char* column;  // the column named, none when the jobs are collected
    const char* given;
    const char* read;
  } cases[] = {
      {"Bytes", "n::bigint", "convert_to(name, 'UTF8')", "TABLENAME", "bytes", "text"},
      {"Half", "n", "name", "JOB_ID", "a 32-bit number", "a 64-bit or decimal number"},
      {"Texts", "n::bigint", "name", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    const long long batch = Registered("kx21", c.desc);
    ReviewWithJobView(
        "forms", std::string("SELECT ") + c.jobId +
                     " job_id, 1::smallint job_priority, localtimestamp scheduled_start, localtimestamp actual_start, "
                     "localtimestamp actual_end, 6::smallint job_status, " +
                     c.tableName +
                     " tablename, 1 row_count, 'N' row_exceeded, 'N' elapsed_exceeded, 'N' blob_exceeded, "
                     "0::smallint overflow_tables, NULL::text column_mapping, " +
                     std::to_string(batch) +
                     "::bigint batch_id, NULL::text error_text, localtimestamp base_date, NULL::text alternate_connect, "
                     "NULL::text alternate_type FROM (VALUES (77, 'plain_long_table_name_xyz'), (78, 'plainer')) v(n, name)");
    auto longer = Job(tasks_.back(), batch, "77"), shorter = Job(tasks_.back(), batch, "78");
    if (!c.column) {
      ASSERT_TRUE(longer && shorter) << RequestErrors();
      EXPECT_EQ(longer->TableName, "plain_long_table_name_xyz");
      EXPECT_EQ(shorter->TableName, "plainer");
      continue;
    }
    EXPECT_FALSE(longer || shorter) << (shorter ? shorter->TableName : longer->TableName);
    EXPECT_NE(RequestErrors().find("ReviewRmtJobs: BatchId(" + std::to_string(batch) + ") | " +
                                   Global::FormatMessage(3024, {std::string(c.column), std::string(c.given),
                                                                std::string(c.read)})),
              std::string::npos)
        << RequestErrors();
  }
}

// Two scheduler processes of two users on one server: each registers a task of its own and polls it
// beside a task that carries the other user's batch number, as a damaged mirror would. Each process
// is this program again, running the child test below under its own login.
namespace fs = std::filesystem;

bool WaitFor(const fs::path& file, int seconds) {
  for (int i = 0; i < seconds * 20 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return fs::exists(file);
}

std::string FileText(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Poll, DISABLED_OneUsersProcess) {
  const char* login = std::getenv("KX_POLL_LOGIN");
  const char* other = std::getenv("KX_POLL_OTHER");
  const char* dir = std::getenv("KX_POLL_DIR");
  if (!login || !other || !dir) GTEST_SKIP() << "run by Poll.TwoUsersProcessesEachSeeTheirOwnBatchesOnly";
  const fs::path exchange = dir;
  UseCentral("MS");
  const long long mine = Registered(login, std::string("Mine of ") + login);
  Registered(login, std::string("Foreign to ") + login);
  // Written whole before the other side can see it.
  std::ofstream(exchange / (std::string(login) + ".part")) << mine;
  fs::rename(exchange / (std::string(login) + ".part"), exchange / (std::string(login) + ".batch"));
  ASSERT_TRUE(WaitFor(exchange / "go", 30));
  tasks_[1]->RmtSchedule()->BatchId = std::stod(FileText(exchange / (std::string(other) + ".batch")));
  Review();
  Review();
  std::ofstream out(exchange / (std::string(login) + ".jobs"));
  for (const auto& j : TheEngine().CompletedJobs())
    out << j->BatchId << " " << j->JobId << " " << (j->Id == tasks_[0]->Id() ? "mine" : "foreign") << "\n";
  EXPECT_TRUE(Global::RequestErrorList().empty()) << RequestErrors();
}

TEST_F(Poll, TwoUsersProcessesEachSeeTheirOwnBatchesOnly) {
  const fs::path exchange = root_ / "exchange";
  fs::create_directories(exchange);
  const std::pair<const char*, const char*> users[] = {{"kxuser_a", "kxuser_b"}, {"kxuser_b", "kxuser_a"}};
  std::vector<pid_t> children;
  for (const auto& [login, other] : users) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("KX_POLL_LOGIN", login, 1);
      ::setenv("KX_POLL_OTHER", other, 1);
      ::setenv("KX_POLL_DIR", exchange.c_str(), 1);
      const std::string output = "--gtest_output=xml:" + (exchange / (std::string(login) + ".xml")).string();
      ::execl("/proc/self/exe", "child", "--gtest_filter=Poll.DISABLED_OneUsersProcess",
              "--gtest_also_run_disabled_tests", output.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    children.push_back(pid);
  }
  std::map<std::string, std::set<std::string>> seeded;
  bool ready = true;
  for (const auto& [login, other] : users) ready = ready && WaitFor(exchange / (std::string(login) + ".batch"), 60);
  if (ready) {
    for (const auto& [login, other] : users) {
      const long long batch = std::stoll(FileText(exchange / (std::string(login) + ".batch")));
      for (int i = 0; i < 3; ++i) seeded[login].insert(std::to_string(batch) + " " + Seed(batch, 6) + " mine");
    }
  }
  std::ofstream(exchange / "go") << "go";
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a user's process failed: " << pid;
  }
  ASSERT_TRUE(ready) << "the users' processes did not register their tasks";
  for (const auto& [login, other] : users) {
    std::set<std::string> got;
    std::istringstream lines(FileText(exchange / (std::string(login) + ".jobs")));
    for (std::string line; std::getline(lines, line);) got.insert(line);
    EXPECT_EQ(got, seeded[login]) << login << ": " << FileText(exchange / (std::string(login) + ".xml"));
  }
}

}  // namespace
}  // namespace rqtest
