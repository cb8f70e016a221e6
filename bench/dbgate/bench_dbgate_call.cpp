// A small stored-procedure call (two integers in, one out) through the gateway and through libpq
// directly, on the suite's PostgreSQL server: once inside an open transaction and once committed
// per call as the gateway's callers do. libpq runs the same call as a statement prepared once and
// executed each time, as the gateway does; the gateway's time includes what keeps a failed call
// from spoiling its transaction. Prints the ratio of gateway time to libpq time, measured with both
// calls taking turns: one call each in turn, comparing the medians of their call times (the goal's
// figure: a call is one round trip, and a slow wake-up of a sleeping server process or a burst of
// other work falls on single calls the median passes over), and batches of ten in turn.
#include "dbgate/dbgate.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

std::string g_conninfo, g_schema, g_ini;

bool setUp() {
    const char* dir = std::getenv("SUITE_PG_SOCKET_DIR");
    const char* port = std::getenv("SUITE_PG_PORT");
    const char* user = std::getenv("SUITE_PG_USER");
    const char* db = std::getenv("SUITE_PG_DATABASE");
    if (!dir || !port || !user || !db) {
        std::fprintf(stderr, "bench_dbgate_call: PostgreSQL is not running (SUITE_PG_* unset; use scripts/bench)\n");
        return false;
    }
    g_schema = "dbgate_bench" + std::to_string(getpid());
    g_conninfo = std::string("host=") + dir + " port=" + port + " dbname=" + db + " user=" + user;
    PGconn* c = PQconnectdb(g_conninfo.c_str());
    std::string sql = "CREATE SCHEMA " + g_schema + "; CREATE PROCEDURE " + g_schema +
                      ".bench_add(IN a integer, IN b integer, OUT c integer) LANGUAGE plpgsql AS $$ BEGIN c := a + b; END $$";
    PGresult* r = PQexec(c, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) std::fprintf(stderr, "bench_dbgate_call: %s", PQresultErrorMessage(r));
    PQclear(r);
    PQfinish(c);
    auto winDir = std::filesystem::temp_directory_path() / g_schema;
    std::filesystem::create_directories(winDir);
    g_ini = (winDir / "bench.ini").string();
    std::ofstream(g_ini) << "[Databases]\nBENCH=;LOCAL;SY;" << g_conninfo << " options='-c search_path=" << g_schema << "'\n";
    return ok;
}

void tearDown() {
    PGconn* c = PQconnectdb(g_conninfo.c_str());
    PQclear(PQexec(c, ("SET client_min_messages = warning; DROP SCHEMA " + g_schema + " CASCADE").c_str()));
    PQfinish(c);
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / g_schema);
}

// The call through the gateway; attach() once, then call() as often as wanted.
struct GatewayCaller {
    int32_t a = 2, b = 3, c = 0, ind[3] = {};
    KxParameterDefinition defs[3] = {{KX_INT32, 4, 1, KX_IN}, {KX_INT32, 4, 1, KX_IN}, {KX_INT32, 4, 1, KX_OUT}};
    KxValueBinding bind[3] = {{kxAddressToLong(&ind[0]), kxAddressToLong(&a)},
                              {kxAddressToLong(&ind[1]), kxAddressToLong(&b)},
                              {kxAddressToLong(&ind[2]), kxAddressToLong(&c)}};
    bool attach() { return kxAttach("bench", "/tmp", "", g_ini.c_str(), 0, "BENCH", nullptr, nullptr) == 0; }
    bool call(bool commitEach) {
        bool ok = kxExecuteSP("bench_add", 3, defs, bind) == 0 && c == 5;
        if (commitEach) ok = kxCommit() >= 0 && ok;
        return ok;
    }
    ~GatewayCaller() {
        kxDetach();
        kxStop();
    }
};

// The same call made with libpq directly, prepared once, in a transaction of its own when committing each.
struct LibpqCaller {
    PGconn* conn = nullptr;
    bool inTransaction = false;
    bool attach() {
        conn = PQconnectdb((g_conninfo + " options='-c search_path=" + g_schema + "'").c_str());
        if (PQstatus(conn) != CONNECTION_OK) return false;
        PGresult* r = PQprepare(conn, "bench_add", "CALL bench_add($1::integer, $2::integer, NULL)", 2, nullptr);
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    }
    bool call(bool commitEach) {
        if (commitEach || !inTransaction) PQclear(PQexec(conn, "BEGIN"));
        inTransaction = true;
        const char* values[2] = {"2", "3"};
        PGresult* r = PQexecPrepared(conn, "bench_add", 2, values, nullptr, nullptr, 0);
        int c = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        if (commitEach) {
            PQclear(PQexec(conn, "COMMIT"));
            inTransaction = false;
        }
        return c == 5;
    }
    ~LibpqCaller() {
        if (inTransaction) PQclear(PQexec(conn, "COMMIT"));
        PQfinish(conn);
    }
};

// The plain libpq call above with what keeps a failed call from spoiling its transaction, written
// directly: a savepoint set ahead of each call in the same round trip, each nesting in the one before,
// a run of 32 released at once. Not a peer of the gateway but the cost of that guarantee alone: the
// gateway's ratio can come no lower than this one's, and both move alike with the machine's load.
struct SavepointCaller : LibpqCaller {
    int depth = 0;
    bool attach() {
        if (!LibpqCaller::attach()) return false;
        const char* const made[3][2] = {
            {"nested", "SAVEPOINT kx_statement"}, {"base", "SAVEPOINT kx_base"}, {"release", "RELEASE SAVEPOINT kx_base"}};
        for (const auto& m : made) {
            PGresult* r = PQprepare(conn, m[0], m[1], 0, nullptr);
            bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (!ok) return false;
        }
        return true;
    }
    bool call(bool commitEach) {
        if (commitEach || !inTransaction) {
            PQclear(PQexec(conn, "BEGIN"));
            depth = 0;
        }
        inTransaction = true;
        const char* values[2] = {"2", "3"};
        PQenterPipelineMode(conn);
        int ahead = 0;
        if (depth >= 32) {
            PQsendQueryPrepared(conn, "release", 0, nullptr, nullptr, nullptr, 0);
            ++ahead;
            depth = 0;
        }
        PQsendQueryPrepared(conn, depth == 0 ? "base" : "nested", 0, nullptr, nullptr, nullptr, 0);
        ++ahead;
        ++depth;
        PQsendQueryPrepared(conn, "bench_add", 2, values, nullptr, nullptr, 0);
        PQpipelineSync(conn);
        bool ok = true;
        int c = -1;
        for (int k = 0; k <= ahead; ++k) {
            PGresult* r = PQgetResult(conn);
            if (k < ahead) ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
            else c = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
            PQclear(r);
            while ((r = PQgetResult(conn))) PQclear(r);
        }
        PQclear(PQgetResult(conn));  // the synchronisation point
        PQexitPipelineMode(conn);
        if (commitEach) {
            PQclear(PQexec(conn, "COMMIT"));
            inTransaction = false;
        }
        return ok && c == 5;
    }
};

template <typename Caller>
void single(benchmark::State& state, bool commitEach) {
    Caller caller;
    if (!caller.attach()) {
        state.SkipWithError("attach failed");
        return;
    }
    for (auto _ : state)
        if (!caller.call(commitEach)) state.SkipWithError("call failed");
}

// The value below which a share q of the times lie (0.5: the median); reorders v.
double quantile(std::vector<double>& v, double q) {
    auto k = static_cast<std::ptrdiff_t>(static_cast<double>(v.size() - 1) * q);
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[static_cast<std::size_t>(k)];
}

// Both callers in turn, in small batches, so that the machine's changing load falls on both alike;
// the counter "ratio" is the first caller's time over libpq's.
template <typename Caller>
void interleaved(benchmark::State& state, bool commitEach) {
    Caller gw;
    LibpqCaller pq;
    if (!gw.attach() || !pq.attach()) {
        state.SkipWithError("attach failed");
        return;
    }
    // Wall time of each batch, and this thread's processor time (the client's own work: the
    // server's part of a call is the same for both).
    auto cpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
    using Clock = std::chrono::steady_clock;
    std::vector<double> tg, tl;
    double cg = 0, cl = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        double c0 = cpu();
        for (int i = 0; i < 10; ++i)
            if (!gw.call(commitEach)) state.SkipWithError("call failed");
        auto t1 = Clock::now();
        double c1 = cpu();
        for (int i = 0; i < 10; ++i)
            if (!pq.call(commitEach)) state.SkipWithError("call failed");
        tg.push_back(std::chrono::duration<double>(t1 - t0).count());
        tl.push_back(std::chrono::duration<double>(Clock::now() - t1).count());
        cg += c1 - c0;
        cl += cpu() - c1;
    }
    // Medians: a burst of other work on the machine spoils a batch, not the result.
    if (!tg.empty() && quantile(tl, 0.5) > 0) state.counters["ratio"] = quantile(tg, 0.5) / quantile(tl, 0.5);
    if (cl > 0) state.counters["client_cpu_ratio"] = cg / cl;
}

// One call of each in turn, each timed alone: the median of each caller's call times, whose ratio a
// burst of other work or a slow wake-up of one call cannot move, with the quartiles beside it. In a
// transaction the bare savepoint caller takes its turn too, so the guarantee's own cost is measured
// under the same conditions as the gateway.
void alternating(benchmark::State& state, bool commitEach) {
    GatewayCaller gw;
    SavepointCaller floor;
    LibpqCaller pq;
    const bool withFloor = !commitEach;
    if (!gw.attach() || !pq.attach() || (withFloor && !floor.attach())) {
        state.SkipWithError("attach failed");
        return;
    }
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); };
    std::vector<double> tg, tf, tl;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!gw.call(commitEach)) state.SkipWithError("call failed");
        auto t1 = Clock::now();
        if (withFloor && !floor.call(commitEach)) state.SkipWithError("call failed");
        auto t2 = Clock::now();
        if (!pq.call(commitEach)) state.SkipWithError("call failed");
        tg.push_back(seconds(t0, t1));
        if (withFloor) tf.push_back(seconds(t1, t2));
        tl.push_back(seconds(t2, Clock::now()));
    }
    if (tg.empty()) return;
    const double lq = quantile(tl, 0.5);
    if (lq <= 0) return;
    state.counters["ratio"] = quantile(tg, 0.5) / lq;
    state.counters["ratio_q1"] = quantile(tg, 0.25) / quantile(tl, 0.25);
    state.counters["ratio_q3"] = quantile(tg, 0.75) / quantile(tl, 0.75);
    state.counters["us_gateway"] = quantile(tg, 0.5) * 1e6;
    state.counters["us_libpq"] = lq * 1e6;
    if (withFloor) {
        state.counters["floor_ratio"] = quantile(tf, 0.5) / lq;
        state.counters["us_floor"] = quantile(tf, 0.5) * 1e6;
    }
}

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            std::string name = r.benchmark_name().substr(0, r.benchmark_name().find("/min_time"));
            for (const auto& [counter, value] : r.counters) figures[name][counter] = value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Counter value of a run, or -1 when the run did not happen (filtered out or failed).
    double get(const std::string& name, const std::string& counter) {
        auto it = figures.find(name);
        if (it == figures.end()) return -1;
        auto c = it->second.find(counter);
        return c == it->second.end() ? -1 : c->second;
    }
    std::map<std::string, std::map<std::string, double>> figures;
};

}  // namespace

int main(int argc, char** argv) {
    if (!setUp()) return 1;
    benchmark::RegisterBenchmark("call/dbgate", single<GatewayCaller>, false);
    benchmark::RegisterBenchmark("call/libpq", single<LibpqCaller>, false);
    benchmark::RegisterBenchmark("call_commit/dbgate", single<GatewayCaller>, true);
    benchmark::RegisterBenchmark("call_commit/libpq", single<LibpqCaller>, true);
    benchmark::RegisterBenchmark("call/alternate", alternating, false)->MinTime(3.0);
    benchmark::RegisterBenchmark("call_commit/alternate", alternating, true)->MinTime(2.0);
    benchmark::RegisterBenchmark("call/batches", interleaved<GatewayCaller>, false)->MinTime(2.0);
    benchmark::RegisterBenchmark("call_commit/batches", interleaved<GatewayCaller>, true)->MinTime(2.0);
    benchmark::RegisterBenchmark("call_savepoint_floor/batches", interleaved<SavepointCaller>, false)->MinTime(2.0);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    // The goal is judged on single calls taken in turn (medians of each side's call times, with the
    // quartiles' ratios beside them); batches of ten in turn are shown too, with the client's own
    // processor time, though one slow wake-up at the head of a batch moves them more.
    const struct {
        const char* kind;
        const char* what;
        bool goal;
    } kinds[] = {{"call", "in a transaction: dbgate / libpq", true},
                 {"call_commit", "committed per call: dbgate / libpq", true},
                 {"call_savepoint_floor", "the guarantee alone: libpq with a savepoint per call / libpq", false}};
    for (const auto& k : kinds) {
        const std::string alt = std::string(k.kind) + "/alternate", bat = std::string(k.kind) + "/batches";
        if (double r = collector.get(alt, "ratio"); r >= 0)
            std::printf("%s = %.2f per call%s (quartiles %.2f, %.2f; medians %.1f us and %.1f us)\n", k.what, r,
                        k.goal ? " (goal: at most 1.2)" : "", collector.get(alt, "ratio_q1"), collector.get(alt, "ratio_q3"),
                        collector.get(alt, "us_gateway"), collector.get(alt, "us_libpq"));
        if (double r = collector.get(alt, "floor_ratio"); r >= 0)
            std::printf("  the guarantee alone, in the same turns: libpq with a savepoint per call / libpq = %.2f per call "
                        "(median %.1f us)\n",
                        r, collector.get(alt, "us_floor"));
        if (double r = collector.get(bat, "ratio"); r >= 0)
            std::printf("%s = %.2f in batches of ten, %.2f in client processor time\n", k.what, r,
                        collector.get(bat, "client_cpu_ratio"));
    }
    tearDown();
    return 0;
}
