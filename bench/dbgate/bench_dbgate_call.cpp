// A small stored-procedure call (two integers in, one out) through the gateway and through libpq
// directly, on the suite's PostgreSQL server: once inside an open transaction and once committed
// per call as the gateway's callers do. Prints the ratio of gateway time to libpq time.
#include "dbgate/dbgate.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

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

void gatewayCall(benchmark::State& state, bool commitEach) {
    if (kxAttach("bench", "/tmp", "", g_ini.c_str(), 0, "BENCH", nullptr, nullptr) != 0) {
        state.SkipWithError("attach failed");
        return;
    }
    int32_t a = 2, b = 3, c = 0, ind[3] = {};
    KxParameterDefinition defs[3] = {{KX_INT32, 4, 1, KX_IN}, {KX_INT32, 4, 1, KX_IN}, {KX_INT32, 4, 1, KX_OUT}};
    KxValueBinding bind[3] = {{kxAddressToLong(&ind[0]), kxAddressToLong(&a)},
                              {kxAddressToLong(&ind[1]), kxAddressToLong(&b)},
                              {kxAddressToLong(&ind[2]), kxAddressToLong(&c)}};
    for (auto _ : state) {
        if (kxExecuteSP("bench_add", 3, defs, bind) != 0 || c != 5) state.SkipWithError("call failed");
        if (commitEach) kxCommit();
        benchmark::DoNotOptimize(c);
    }
    kxDetach();
    kxStop();
}

void libpqCall(benchmark::State& state, bool commitEach) {
    PGconn* conn = PQconnectdb((g_conninfo + " options='-c search_path=" + g_schema + "'").c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        state.SkipWithError("connect failed");
        PQfinish(conn);
        return;
    }
    if (!commitEach) PQclear(PQexec(conn, "BEGIN"));
    const char* values[2] = {"2", "3"};
    for (auto _ : state) {
        if (commitEach) PQclear(PQexec(conn, "BEGIN"));
        PGresult* r = PQexecParams(conn, "CALL bench_add($1::integer, $2::integer, NULL)", 2, nullptr, values, nullptr, nullptr, 0);
        int c = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        if (c != 5) state.SkipWithError("call failed");
        if (commitEach) PQclear(PQexec(conn, "COMMIT"));
        benchmark::DoNotOptimize(c);
    }
    if (!commitEach) PQclear(PQexec(conn, "COMMIT"));
    PQfinish(conn);
}

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            std::string name = r.benchmark_name();
            times[name.substr(0, name.find("/min_time"))] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    if (!setUp()) return 1;
    benchmark::RegisterBenchmark("call/dbgate", gatewayCall, false)->MinTime(1.0);
    benchmark::RegisterBenchmark("call/libpq", libpqCall, false)->MinTime(1.0);
    benchmark::RegisterBenchmark("call_commit/dbgate", gatewayCall, true)->MinTime(1.0);
    benchmark::RegisterBenchmark("call_commit/libpq", libpqCall, true)->MinTime(1.0);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    for (const char* kind : {"call", "call_commit"}) {
        auto g = collector.times.find(std::string(kind) + "/dbgate");
        auto l = collector.times.find(std::string(kind) + "/libpq");
        if (g != collector.times.end() && l != collector.times.end() && l->second > 0)
            std::printf("%s: dbgate / libpq = %.2f (goal: at most 1.2)\n", kind, g->second / l->second);
    }
    tearDown();
    return 0;
}
