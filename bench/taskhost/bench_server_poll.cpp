// One poll of the request server over 1,000 server tasks with 10 finished jobs each (one of the ten
// failed, with two error lines), beside the same rows read by one plain libpq query of the same
// login. The poll reads the finished jobs of all the batches of one login with one query, and
// each batch then takes its own rows as if it had asked for them alone; the ratio of the two is
// printed (the aim: at most 3). The tasks are registered through the schedule engine on the
// PostgreSQL request server that scripts/bench starts, in the tests' throwaway installation.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "RatioReporter.h"
#include "RegistrationFixture.h"
#include "engine/clsCmpltdJobs.h"

namespace {

using namespace taskhost;
using namespace taskhost::engine;

int Batches() {
  const char* n = std::getenv("BENCH_POLL_BATCHES");  // fewer for a quick look
  return n && std::atoi(n) > 0 ? std::atoi(n) : 1000;
}

PGconn* plain = nullptr;

void BM_ServerPoll(benchmark::State& state) {
  for (auto _ : state) TheEngine().Schedules().ReviewItems(6);
  if (!Global::RequestErrorList().empty()) state.SkipWithError("the poll reported request errors");
}

void BM_PlainQuery(benchmark::State& state) {
  for (auto _ : state) {
    PGresult* r = PQexec(plain,
                         "select JOB_ID,JOB_PRIORITY,SCHEDULED_START,ACTUAL_START,ACTUAL_END,JOB_STATUS,TABLENAME,"
                         "ROW_COUNT,ROW_EXCEEDED,ELAPSED_EXCEEDED,BLOB_EXCEEDED,OVERFLOW_TABLES,COLUMN_MAPPING,"
                         "BATCH_ID,ERROR_TEXT,BASE_DATE,ALTERNATE_CONNECT,ALTERNATE_TYPE from dbo.XK_SCHEDULER "
                         "where JOB_STATUS in (3,4,6,8) order by BATCH_ID, JOB_ID");
    std::size_t bytes = 0;
    for (int i = 0; i < PQntuples(r); ++i)
      for (int c = 0; c < PQnfields(r); ++c) bytes += std::strlen(PQgetvalue(r, i, c));
    benchmark::DoNotOptimize(bytes);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) state.SkipWithError(PQresultErrorMessage(r));
    PQclear(r);
  }
}

BENCHMARK(BM_ServerPoll)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainQuery)->Unit(benchmark::kMillisecond)->Iterations(5);

class PollBench : public rqtest::RegistrationTest {
 public:
  void TestBody() override {
    UseCentral("MS");
    const int batches = Batches();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < batches; ++i) {
      auto task = NewServerTask("poll" + std::to_string(i) + ".rpt", "select 1", "kx21", "Poll " + std::to_string(i));
      task->setTyp(kTypRecurring);
      task->setRecurStartDate(automation::DateSerial(2030, 1, 14));
      task->setRecurFreqTyp(kUnitWeek);
      task->setRecurWeeklyDayOfWkMask(2);
      ASSERT_TRUE(task->Add()) << RequestErrors();
    }
    Query("SELECT kxcore.seed_job(b.batch_id::integer, (CASE WHEN n = 10 THEN 4 ELSE 6 END)::smallint, "
          "'2030-01-14 18:00', CASE WHEN n = 10 THEN ARRAY['first error', 'second error'] END) "
          "FROM kxcore.batch b, generate_series(1, 10) n WHERE b.owner_login = 'kx21' ORDER BY b.batch_id, n");
    auto t1 = std::chrono::steady_clock::now();
    // The first poll makes the completed jobs; every later one finds them known.
    TheEngine().Schedules().ReviewItems(6);
    auto t2 = std::chrono::steady_clock::now();
    ASSERT_TRUE(Global::RequestErrorList().empty()) << RequestErrors();
    ASSERT_EQ(TheEngine().CompletedJobs().Count(), batches * 10);
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    std::printf("%d batches registered and their jobs seeded in %.0f ms; the first poll, making %d completed jobs: %.0f ms\n",
                batches, ms(t0, t1), batches * 10, ms(t1, t2));

    plain = PQconnectdb(server_.Conninfo("kx21").c_str());
    ASSERT_EQ(PQstatus(plain), CONNECTION_OK) << PQerrorMessage(plain);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double a = reporter.of("BM_ServerPoll"), b = reporter.of("BM_PlainQuery");
    if (a > 0 && b > 0) std::printf("poll / plain query = %.2f\n", a / b);
    PQfinish(plain);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::RegisterTest("Bench", "ServerPoll", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> ::testing::Test* { return new PollBench; });
  const int failed = RUN_ALL_TESTS();
  benchmark::Shutdown();
  return failed;
}
