// A caller's own savepoints among the driver's: each statement runs under a savepoint of the driver's, which
// nest in runs renewed every few dozen statements, and the caller's SAVEPOINT, RELEASE and ROLLBACK TO (names
// reused, nested, quoted, at any place of a run) act exactly as on the server. Each list of statements run
// through the gateway keeps the rows the same list keeps run straight on the server in one transaction, and
// every call is answered for what it did.
#include "fixture.h"

#include "profile/profile.h"

#include <libpq-fe.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace dbtest;

namespace {

// One statement of a list: its text, and whether it fails (a key given twice), which the driver undoes
// alone, and the server's own run leaves out.
struct Step {
    std::string sql;
    bool fails = false;
};
using Steps = std::vector<Step>;

// The statements' table holds key 0 from before every list: "INSERT INTO t VALUES (0)" always fails.
Step insert(int key) { return {"INSERT INTO t VALUES (" + std::to_string(key) + ")"}; }
const Step kTwice{"INSERT INTO t VALUES (0)", true};
Steps rows(int& key, int count) {
    Steps out;
    for (int k = 0; k < count; ++k) out.push_back(insert(key++));
    return out;
}
Steps operator+(Steps a, const Steps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Enough statements to renew the driver's run, some of them failing.
Steps tail(int& key) {
    Steps out;
    for (int k = 0; k < 40; ++k) out.push_back(k % 7 == 3 ? kTwice : insert(key++));
    return out;
}

class Savepoints : public Gateway {
protected:
    void SetUp() override {
        Gateway::SetUp();
        if (HasFatalFailure()) return;
        reference = schema + "_ref";
        runSql(server.conninfo(), "CREATE TABLE " + schema + ".t (k integer PRIMARY KEY); CREATE SCHEMA " + reference +
                                      "; CREATE TABLE " + reference + ".t (k integer PRIMARY KEY)");
        if (HasFatalFailure()) return;
        KxCredentialField u = field(server.user), p = field("x");
        ASSERT_EQ(attach("KXPLAIN", &u, &p), 0) << said();
    }
    void TearDown() override {
        if (!reference.empty())
            runSql(server.conninfo(), "SET client_min_messages = warning; DROP SCHEMA IF EXISTS " + reference + " CASCADE");
        Gateway::TearDown();
    }
    std::string said() { return ::testing::PrintToString(explanations()); }

    // The committed keys of the schema's table, in order.
    std::string keys(const std::string& in) {
        PGconn* c = PQconnectdb(server.conninfo().c_str());
        PGresult* r = PQexec(c, ("SELECT coalesce(string_agg(k::text, ',' ORDER BY k), '') FROM " + in + ".t").c_str());
        std::string out = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : PQresultErrorMessage(r);
        PQclear(r);
        PQfinish(c);
        return out;
    }

    // The list straight on the server, in one transaction (a new one after a statement that ended it), less the
    // statements that fail; committed at the end.
    void runOnServer(const Steps& steps) {
        PGconn* c = PQconnectdb((server.conninfo() + " options='-c search_path=" + reference + "'").c_str());
        ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
        auto exec = [&](const std::string& sql) {
            PGresult* r = PQexec(c, sql.c_str());
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            const std::string why = PQresultErrorMessage(r);
            PQclear(r);
            EXPECT_TRUE(ok) << sql << ": " << why;
        };
        for (const Step& step : steps) {
            if (step.fails) continue;
            if (PQtransactionStatus(c) == PQTRANS_IDLE) exec("BEGIN");
            exec(step.sql);
        }
        if (PQtransactionStatus(c) != PQTRANS_IDLE) exec("COMMIT");
        PQfinish(c);
    }

    // The list through the gateway (each statement by kxExecuteImmediate, or by kxExecuteSQL where `bySql` says so),
    // then kxCommit: the statements whose answer is not what they did (0 for one that went, negative for one that
    // fails), and the keys committed, which are those of the server's own run.
    void compare(const Steps& steps, const std::function<bool(std::size_t)>& bySql) {
        runSql(server.conninfo(), "TRUNCATE " + schema + ".t, " + reference + ".t; INSERT INTO " + schema +
                                      ".t VALUES (0); INSERT INTO " + reference + ".t VALUES (0)");
        std::string wrong;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const bool sql = bySql(k);
            const int32_t answer =
                sql ? kxExecuteSQL(steps[k].sql.c_str(), 0, nullptr) : kxExecuteImmediate(steps[k].sql.c_str());
            if (steps[k].fails ? answer >= 0 : answer != 0)
                wrong += "\n  statement " + std::to_string(k + 1) + " (" + steps[k].sql + (sql ? ", kxExecuteSQL" : "") +
                         "): " + std::to_string(answer) + " " + said();
        }
        EXPECT_EQ(kxCommit(), 0) << said();
        EXPECT_EQ(wrong, "");
        runOnServer(steps);
        EXPECT_EQ(keys(schema), keys(reference));
    }

    // The levels of the transaction's open contexts at the server, one more for each savepoint set within another.
    double nesting() {
        EXPECT_EQ(kxExecuteSQL("SELECT max(level)::float8 FROM pg_backend_memory_contexts WHERE name = 'CurTransactionContext'",
                               0, nullptr),
                  0)
            << said();
        double level = -1;
        KxValueBinding b = bind(&level);
        EXPECT_EQ(kxBind(&b), 0);
        EXPECT_EQ(kxFetch(), 0) << said();
        EXPECT_EQ(kxClose(), 0);
        return level;
    }

    std::string reference;
};

// The lists of statements, each with the caller's savepoint commands at the places around the renewal of the
// driver's run where they went wrong (statements counted from the transaction's first).
TEST_F(Savepoints, TheCallersSavepointsActAsOnTheServerWhereverTheyFallInTheDriversRun) {
    const Step s{"SAVEPOINT s"}, backToS{"ROLLBACK TO SAVEPOINT s"}, releaseS{"RELEASE SAVEPOINT s"};
    std::vector<std::pair<std::string, Steps>> lists;
    {
        // Tentative rows, always taken back, among many that stay.
        int key = 1;
        Steps steps;
        for (int k = 0; k < 150; ++k) {
            if (k % 32 == 31) steps = steps + Steps{s, insert(1000 + k), backToS};
            else steps.push_back(insert(key++));
        }
        lists.emplace_back("tentative rows", steps);
    }
    for (int at : {35, 36, 67, 68}) {
        // A name reused: the rollback goes to the inner savepoint of the name, then past its release to the outer.
        int key = 1;
        lists.emplace_back("savepoint s again at statement " + std::to_string(at),
                           rows(key, 1) + Steps{s} + rows(key, 1) + Steps{backToS} + rows(key, at - 5) +
                               Steps{s} + rows(key, 1) + Steps{backToS} + rows(key, 1) + Steps{releaseS} + rows(key, 1) +
                               Steps{backToS} + rows(key, 1));
    }
    for (int at : {32, 33}) {
        int key = 1;
        lists.emplace_back("savepoint s first, again at statement " + std::to_string(at),
                           Steps{s} + rows(key, at - 2) + Steps{s} + rows(key, 1) + Steps{backToS} + rows(key, 1));
    }
    {
        int key = 1;
        Steps steps;
        for (int k = 0; k < 15; ++k) steps = steps + Steps{s, insert(key++), releaseS};
        lists.emplace_back("a savepoint for each row, then COMMIT as a statement", steps + Steps{{"COMMIT"}});
    }
    // Every command of the caller's, quoted and upper-case names, failures and chained transactions among them,
    // starting at each place around the run's renewals.
    for (int at = 30; at <= 68; at = at == 35 ? 62 : at + 1) {
        int key = 1;
        lists.emplace_back(
            "commands from statement " + std::to_string(at),
            rows(key, 1) + Steps{{"SAVEPOINT a"}, kTwice} + rows(key, at - 4) +
                Steps{{"SAVEPOINT \"S\""}, insert(key++), {"savepoint S"}, insert(key++), kTwice,
                      {"rollback to s"}, insert(key++), {"/* the outer */ RELEASE \"S\""}, insert(key++), kTwice,
                      {"SAVEPOINT \"a b\""}, insert(key++), {"ROLLBACK WORK TO SAVEPOINT -- the first\n a"},
                      insert(key++), {"RELEASE a"}, insert(key++)} +
                rows(key, 30) + Steps{{"SAVEPOINT s"}, insert(key++), {"COMMIT AND CHAIN"}, insert(key++),
                                      {"SAVEPOINT s"}, insert(key++), {"ROLLBACK AND CHAIN"}, insert(key++)});
    }
    // A savepoint set by the transaction's first statement, another whose name a wrong reading would take for
    // the first's, and a release the server takes to the first: nothing of the driver's is left below.
    const std::string cut(63, 'a'), whole(70, 'a');
    const struct {
        const char* what;
        std::string first, second;
        std::vector<std::string> releases;
    } names[] = {
        {"a quoted name, then its letters unquoted", "SAVEPOINT \"S\"", "savepoint S", {"RELEASE \"S\""}},
        {"an unquoted name, then its letters quoted", "SAVEPOINT s", "SAVEPOINT \"S\"", {"RELEASE s"}},
        {"a quote in a quoted name", "SAVEPOINT \"a\"\"b\"", "SAVEPOINT \"a\"", {"RELEASE \"a\"\"b\""}},
        {"a name written in escapes", "SAVEPOINT U&\"\\0073\"", "SAVEPOINT u", {"RELEASE SAVEPOINT U&\"\\0073\""}},
        {"a savepoint named savepoint", "SAVEPOINT s", "SAVEPOINT savepoint", {"RELEASE SAVEPOINT s"}},
        {"a release of a name the server cuts, of a savepoint set over the first", "SAVEPOINT s",
         "SAVEPOINT " + cut + "x", {"RELEASE " + cut + "y", "RELEASE s"}},
        {"the first statement a savepoint behind an empty statement", ";SAVEPOINT s", "SAVEPOINT t", {"RELEASE s"}},
        {"names the server cuts", "SAVEPOINT " + cut, "SAVEPOINT " + whole, {"RELEASE " + cut + "aa", "RELEASE " + whole}},
    };
    for (const auto& n : names) {
        int key = 1;
        Steps steps = Steps{{n.first}} + rows(key, 4) + Steps{{n.second}} + rows(key, 3);
        for (const auto& release : n.releases) steps = steps + Steps{{release}} + rows(key, 3);
        lists.emplace_back(n.what, steps + tail(key));
    }
    {
        // A generated mix (fixed seed): the caller's commands only name savepoints that are open, as the
        // generator follows them as the server does.
        std::mt19937 random(20240611);
        const char* names[][2] = {{"s", "s"}, {"S", "s"}, {"\"S\"", "S"}, {"t", "t"}, {"\"x y\"", "x y"}};
        std::vector<std::string> open;
        Steps steps;
        int key = 1;
        for (int k = 0; k < 800; ++k) {
            const unsigned pick = random() % 100;
            const auto newest = [&](const std::string& name) {
                return std::find(open.rbegin(), open.rend(), name).base() - open.begin() - 1;
            };
            if (pick < 72) steps.push_back(insert(key++));
            else if (pick < 82) steps.push_back(kTwice);
            else if (pick < 89) {
                const auto& name = names[random() % std::size(names)];
                steps.push_back({std::string(random() % 2 ? "SAVEPOINT " : "savepoint ") + name[0]});
                open.push_back(name[1]);
            } else if (pick < 99 && !open.empty()) {
                const auto& name = names[random() % std::size(names)];
                const auto at = newest(name[1]);
                if (at < 0) continue;
                if (pick < 94) {
                    steps.push_back({std::string(random() % 2 ? "RELEASE SAVEPOINT " : "release ") + name[0]});
                    open.resize(static_cast<std::size_t>(at));
                } else {
                    steps.push_back({std::string(random() % 2 ? "ROLLBACK TO SAVEPOINT " : "rollback transaction to ") + name[0]});
                    open.resize(static_cast<std::size_t>(at) + 1);
                }
            } else if (pick >= 99) {
                const char* ends[] = {"COMMIT AND CHAIN", "ROLLBACK AND CHAIN", "COMMIT", "ROLLBACK"};
                steps.push_back({ends[random() % 4]});
                open.clear();
            }
        }
        lists.emplace_back("generated", steps);
    }
    for (const auto& [what, steps] : lists) {
        SCOPED_TRACE(what);
        compare(steps, [](std::size_t) { return false; });
        compare(steps, [](std::size_t k) { return k % 3 == 1; });
    }
}

// A savepoint for each row, released after it (a row taken back to it first, in the other loop), many times over:
// the driver's savepoints do not nest deeper and deeper below the caller's (the server's transaction stack, which
// its visibility checks walk, stays shallow), and every row is kept.
TEST_F(Savepoints, ASavepointReleasedAfterEachRowKeepsTheNestingShallow) {
    runSql(server.conninfo(), "CREATE TABLE " + schema + ".many (k integer PRIMARY KEY)");
    // A transaction before, whose release names a savepoint by a name the server cuts, leaves nothing behind.
    ASSERT_EQ(kxExecuteImmediate(("SAVEPOINT " + std::string(63, 's') + "x").c_str()), 0) << said();
    ASSERT_EQ(kxExecuteImmediate(("RELEASE " + std::string(63, 's') + "y").c_str()), 0) << said();
    ASSERT_EQ(kxCommit(), 0) << said();
    const auto row = [](int k) { return "INSERT INTO many VALUES (" + std::to_string(k) + ")"; };
    const struct {
        const char* what;
        int rows, first;
        std::function<Steps(int)> each;
    } loops[] = {
        {"savepoint, row, release", 2000, 1,
         [&](int k) { return Steps{{"SAVEPOINT s"}, {row(k)}, {"RELEASE SAVEPOINT s"}}; }},
        {"savepoint, row, the row again, rollback to the savepoint, row, release", 500, 10001,
         [&](int k) {
             return Steps{{"savepoint \"Row\""}, {row(k)}, {row(k), true}, {"rollback work to savepoint \"Row\""}, {row(k)},
                          {"/* done */ release -- the row's\n \"Row\""}};
         }},
        {"a savepoint named savepoint, and comments a carriage return ends", 500, 20001,
         [&](int k) {
             return Steps{{"SAVEPOINT savepoint;"}, {row(k)}, {"RELEASE -- the row's\r savepoint;"}};
         }},
        {"savepoint, row, release, after a release of a name the server cuts", 500,
         30001,
         [&](int k) {
             Steps each{{"SAVEPOINT s"}, {row(k)}, {"RELEASE SAVEPOINT s"}};
             const std::string cut(63, 'c');
             if (k == 30001) each.insert(each.begin(), {{"SAVEPOINT " + cut + "x"}, {"RELEASE " + cut + "y"}});
             return each;
         }},
    };
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.what);
        double first = 0, deepest = 0;
        for (int k = loop.first; k < loop.first + loop.rows; ++k) {
            for (const Step& step : loop.each(k)) {
                const int32_t answer = kxExecuteImmediate(step.sql.c_str());
                ASSERT_TRUE(step.fails ? answer < 0 : answer == 0) << k << ": " << step.sql << ": " << answer << said();
            }
            if (k == loop.first + 40) first = nesting();
            if (k % 97 == 0) deepest = std::max(deepest, nesting());
        }
        ASSERT_EQ(kxCommit(), 0) << said();
        // Within a run's length of where it was after 40 rows.
        EXPECT_GT(first, 0);
        EXPECT_LE(deepest, first + 40) << "levels after 40 rows: " << first;
    }
    EXPECT_EQ(countRows("many"), 3500);
}

// A savepoint the caller sets for each row and never releases (kept to roll back to on an error), or rolls back to
// after each row, on a server at its default settings (the cluster's shared table of locks sized for 64 a session):
// the server holds one level a row for it, as for the same statements sent straight to it, and the driver's own
// levels never grow with them, so that every row is taken where the server alone takes it, and the cluster's other
// sessions go on working while the transaction is open.
TEST_F(Savepoints, SavepointsKeptForEachRowCostTheServerWhatTheyCostItAlone) {
    PrivateCluster cluster;
    std::string why;
    if (!cluster.start(why)) GTEST_FAIL() << why;
    const std::string at = "host=" + cluster.socket() + " port=" + cluster.port() + " user=kxtest dbname=";
    runSql(at + "postgres", "CREATE DATABASE kept");
    runSql(at + "kept", "CREATE TABLE many (k integer PRIMARY KEY)");
    runSql(at + "postgres", "CREATE TABLE others (k integer)");
    profile::writeEntry("Databases", "KXKEPT", ";LOCAL;SY;" + at + "kept", iniFile);
    kxDetach();
    ASSERT_EQ(attach("KXKEPT"), 0) << said();
    constexpr int kRows = 10000;
    // The levels that wrote hold a transaction number each, locked until the transaction ends: the count of those
    // locks is what the cluster's shared table must find room for. (The server's own view of its levels, its memory
    // contexts, ends the session at such a depth.)
    const std::string levels = "SELECT count(*)::float8 FROM pg_locks WHERE pid = pg_backend_pid() AND locktype = "
                               "'transactionid'";
    const auto row = [](int k) { return "INSERT INTO many VALUES (" + std::to_string(k) + ")"; };
    for (const bool rollBack : {false, true}) {
        SCOPED_TRACE(rollBack ? "rolled back to after each row" : "never released");
        runSql(at + "kept", "TRUNCATE many");
        const auto each = [&](int k) {
            std::vector<std::string> out{"SAVEPOINT s", row(k)};
            if (rollBack) out.insert(out.end(), {"ROLLBACK TO SAVEPOINT s", row(k)});
            return out;
        };
        // The same statements straight on the server: the levels it holds for them.
        double alone = -1;
        {
            PGconn* c = PQconnectdb((at + "kept").c_str());
            ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
            std::string failed;
            const auto exec = [&](const std::string& sql) {
                PGresult* r = PQexec(c, sql.c_str());
                if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK && failed.empty())
                    failed = sql + ": " + PQresultErrorMessage(r);
                if (PQresultStatus(r) == PGRES_TUPLES_OK) alone = std::atof(PQgetvalue(r, 0, 0));
                PQclear(r);
            };
            exec("BEGIN");
            exec(row(0));
            for (int k = 1; k <= kRows && failed.empty(); ++k)
                for (const std::string& sql : each(k)) exec(sql);
            exec(levels);
            exec("ROLLBACK");
            PQfinish(c);
            ASSERT_EQ(failed, "") << "the server alone";
        }
        ASSERT_GT(alone, kRows);
        ASSERT_EQ(kxExecuteImmediate(row(0).c_str()), 0) << said();
        for (int k = 1; k <= kRows; ++k)
            for (const std::string& sql : each(k))
                ASSERT_EQ(kxExecuteImmediate(sql.c_str()), 0) << "row " << k << ": " << sql << said();
        double held = -1;
        {
            ASSERT_EQ(kxExecuteSQL(levels.c_str(), 0, nullptr), 0) << said();
            KxValueBinding b = bind(&held);
            ASSERT_EQ(kxBind(&b), 0);
            ASSERT_EQ(kxFetch(), 0) << said();
            ASSERT_EQ(kxClose(), 0);
        }
        EXPECT_LE(held, alone + 32) << "the server alone holds " << alone;
        // Another session of the cluster, in another database, while the transaction is open.
        for (int k = 0; k < 10; ++k) runSql(at + "postgres", "INSERT INTO others VALUES (" + std::to_string(k) + ")");
        ASSERT_EQ(kxCommit(), 0) << said();
        PGconn* c = PQconnectdb((at + "kept").c_str());
        PGresult* r = PQexec(c, "SELECT count(*) FROM many");
        EXPECT_EQ(PQresultStatus(r) == PGRES_TUPLES_OK ? std::string(PQgetvalue(r, 0, 0)) : PQresultErrorMessage(r),
                  std::to_string(kRows + 1));
        PQclear(r);
        PQfinish(c);
    }
    kxDetach();
    cluster.stop();
}

// A statement whose savepoint could not be set (here the caller's own statement before it did away with the command
// that sets it) cannot be undone alone: the transaction is rolled back whole, and the caller hears so, never the row
// of the statement before taken back behind an answer of 0.
TEST_F(Savepoints, AStatementWhoseSavepointCouldNotBeSetRollsBackItsTransactionSayingSo) {
    ASSERT_EQ(kxExecuteImmediate("INSERT INTO t VALUES (1)"), 0) << said();
    ASSERT_EQ(kxExecuteImmediate("INSERT INTO t VALUES (2)"), 0) << said();
    ASSERT_EQ(kxExecuteImmediate("DO $$BEGIN INSERT INTO t VALUES (3); EXECUTE 'DEALLOCATE kx_savepoint'; END$$"), 0)
        << said();
    EXPECT_LT(kxExecuteImmediate("INSERT INTO t VALUES (4)"), 0);
    const std::string told = said();
    EXPECT_NE(told.find("nothing of it was committed"), std::string::npos) << told;
    kxCommit();
    EXPECT_EQ(keys(schema), "");
}

// A caller's ROLLBACK TO stands even where the question for the settings sent behind it fails (a cancel; here the
// caller did away with that question before): the transaction that failed with the question is taken back to where
// the rollback left it, and its commit keeps what came before the savepoint.
TEST_F(Savepoints, ARollbackToWhoseQuestionBehindFailsLeavesTheTransactionGoing) {
    ASSERT_EQ(kxExecuteImmediate("INSERT INTO t VALUES (1)"), 0) << said();
    ASSERT_EQ(kxExecuteImmediate("SAVEPOINT a"), 0) << said();
    ASSERT_EQ(kxExecuteImmediate("INSERT INTO t VALUES (2)"), 0) << said();
    EXPECT_LT(kxExecuteImmediate("DO $$BEGIN EXECUTE 'DEALLOCATE kx_settings'; END$$"), 0);
    explanations();
    EXPECT_GE(kxExecuteImmediate("ROLLBACK TO SAVEPOINT a"), 0) << said();
    EXPECT_GE(kxCommit(), 0) << said();
    EXPECT_EQ(keys(schema), "1");
}

// Another session cancels the statements of the gateway's session at random moments, among them the driver's own
// savepoint commands sent ahead of a statement: a row answered 0 whose transaction's commit is answered 0 is there,
// and a row answered with a failure is not (a statement whose savepoint was not set cannot be undone alone: the
// rollback to the savepoint before it took back the row of the statement before, answered 0).
TEST_F(Savepoints, CancelsFromAnotherSessionLoseNoRowAnsweredDone) {
    PrivateCluster cluster;
    std::string why;
    if (!cluster.start(why)) GTEST_FAIL() << why;
    const std::string at = "host=" + cluster.socket() + " port=" + cluster.port() + " user=kxtest dbname=postgres";
    runSql(at, "CREATE TABLE rows (k integer PRIMARY KEY)");
    profile::writeEntry("Databases", "KXCANCELS", ";LOCAL;SY;" + at, iniFile);
    kxDetach();
    ASSERT_EQ(attach("KXCANCELS"), 0) << said();
    double pid = 0;
    ASSERT_EQ(kxExecuteSQL("SELECT pg_backend_pid()::float8", 0, nullptr), 0) << said();
    KxValueBinding b = bind(&pid);
    ASSERT_EQ(kxBind(&b), 0);
    ASSERT_EQ(kxFetch(), 0) << said();
    ASSERT_EQ(kxClose(), 0);
    // (The canceller counts its rounds: two of them after it is paused, none of its cancels is on its way any more,
    // and the commit is never cancelled.)
    std::atomic<bool> stop{false}, paused{false};
    std::atomic<int> rounds{0};
    std::thread cancels([&] {
        PGconn* c = PQconnectdb(at.c_str());
        std::mt19937 random(11);
        const std::string cancel = "SELECT pg_cancel_backend(" + std::to_string(static_cast<long>(pid)) + ")";
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
            if (!paused) PQclear(PQexec(c, cancel.c_str()));
            ++rounds;
        }
        PQfinish(c);
    });
    std::set<int> committed, pending;
    int answeredLost = 0;
    for (int key = 1; key <= 20000; ++key) {
        const int32_t answer = kxExecuteImmediate(("INSERT INTO rows VALUES (" + std::to_string(key) + ")").c_str());
        const std::string told = answer != 0 ? said() : "";
        if (answer == 0) pending.insert(key);
        if (told.find("nothing of it was committed") != std::string::npos) ++answeredLost, pending.clear();
        if (told.find("current transaction is aborted") != std::string::npos) {
            kxRollback();
            explanations();
            pending.clear();
        }
        if (key % 100 == 0) {
            paused = true;
            for (const int seen = rounds; rounds < seen + 2;) std::this_thread::yield();
            if (kxCommit() == 0) committed.insert(pending.begin(), pending.end());
            explanations();
            paused = false;
            pending.clear();
        }
    }
    stop = true;
    cancels.join();
    PGconn* c = PQconnectdb(at.c_str());
    PGresult* r = PQexec(c, "SELECT k FROM rows");
    std::set<int> there;
    for (int i = 0; i < PQntuples(r); ++i) there.insert(std::atoi(PQgetvalue(r, i, 0)));
    PQclear(r);
    PQfinish(c);
    std::vector<int> missing, extra;
    std::set_difference(committed.begin(), committed.end(), there.begin(), there.end(), std::back_inserter(missing));
    std::set_difference(there.begin(), there.end(), committed.begin(), committed.end(), std::back_inserter(extra));
    EXPECT_EQ(missing.size(), 0u) << "rows answered 0, committed by a commit answered 0, yet missing";
    EXPECT_EQ(extra.size(), 0u) << "rows answered with a failure, yet committed";
    EXPECT_GT(committed.size(), 10000u);
    kxDetach();
    cluster.stop();
}

// The driver's savepoints are named kx_base and kx_statement: a caller's statement that sets, releases or rolls back
// to a savepoint of either name, however it is written, is refused unsent, saying why, and the caller's other
// savepoints stay as they were, however many statements follow.
TEST_F(Savepoints, TheDriversSavepointsAreNoCallersToSetReleaseOrRollBackTo) {
    int key = 1;
    const char* named[] = {"SAVEPOINT kx_base", "RELEASE SAVEPOINT kx_base", "release KX_STATEMENT",
                           "ROLLBACK TO \"kx_statement\"", "ROLLBACK WORK TO SAVEPOINT kx_base",
                           "RELEASE U&\"kx_\\0062ase\"", "RELEASE U&\"kx!0062ase\" UESCAPE '!'", "rollback to kx_base;",
                           ";RELEASE kx_base", "RELEASE U&\"kx!005fbase\" UESCAPE E'!'",
                           "RELEASE U&\"kx!005fbase\" UESCAPE $$!$$"};
    Steps steps = rows(key, 1) + Steps{{"SAVEPOINT s"}} + rows(key, 2);
    for (const char* sql : named) steps = steps + Steps{{sql, true}} + rows(key, 2);
    steps = steps + tail(key) + Steps{{"ROLLBACK TO SAVEPOINT s"}} + rows(key, 1);
    compare(steps, [](std::size_t) { return false; });
    EXPECT_LT(kxExecuteImmediate("SAVEPOINT kx_statement"), 0);
    const std::string refused = said();
    EXPECT_NE(refused.find("are the gateway's own"), std::string::npos) << refused;
    ASSERT_EQ(kxRollback(), 0);
}

// A statement that ends the transaction and fails (a COMMIT whose deferred check fails, COMMIT AND CHAIN, a PREPARE
// TRANSACTION the server refuses) takes the transaction with it, rolled back: the caller hears that nothing of it
// was committed, and the statements after it begin a new one, which commits.
TEST_F(Savepoints, AStatementThatEndsTheTransactionAndFailsSaysTheTransactionIsGone) {
    runSql(server.conninfo(), "CREATE TABLE " + schema + ".d (x integer UNIQUE DEFERRABLE INITIALLY DEFERRED)");
    for (const char* end : {"COMMIT", "COMMIT AND CHAIN", "PREPARE TRANSACTION 'kx'"}) {
        SCOPED_TRACE(end);
        runSql(server.conninfo(), "TRUNCATE " + schema + ".t, " + schema + ".d");
        for (const char* sql : {"INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)", "INSERT INTO d VALUES (1)",
                                "INSERT INTO d VALUES (1)"})
            ASSERT_EQ(kxExecuteImmediate(sql), 0) << said();
        EXPECT_LT(kxExecuteImmediate(end), 0);
        const std::string told = said();
        EXPECT_NE(told.find("nothing of it was committed"), std::string::npos) << told;
        ASSERT_EQ(kxExecuteImmediate("INSERT INTO t VALUES (3)"), 0) << said();
        ASSERT_EQ(kxCommit(), 0) << said();
        EXPECT_EQ(keys(schema), "3");
    }
}

// In a database of a byte a character whose locale folds letters beyond ASCII, the server keys an unquoted name of
// such letters by its folded form and a quoted one as written: whichever the server takes for a release, a savepoint
// set and released for each row still nests no deeper and deeper.
TEST_F(Savepoints, NamesALocaleFoldsLeaveTheNestingShallow) {
    // A German locale of ISO-8859-1, made by the system's localedef into a folder of the test's own, which the
    // test's own server reads its locales from.
    char made[] = "/tmp/dbgate-locales.XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::filesystem::path locales = made;
    ::chmod(made, 0755);
    std::error_code ignored;
    std::filesystem::copy("/usr/lib/locale/C.utf8", locales / "C.utf8", std::filesystem::copy_options::recursive, ignored);
    std::system(("localedef -i de_DE -f ISO-8859-1 " + (locales / "de_DE.iso88591").string() + " >/dev/null 2>&1").c_str());
    ASSERT_TRUE(std::filesystem::exists(locales / "de_DE.iso88591")) << "localedef made no German locale of ISO-8859-1";
    PrivateCluster cluster;
    std::string why;
    if (!cluster.start(why, "LOCPATH=" + locales.string())) GTEST_FAIL() << why;
    const std::string at = "host=" + cluster.socket() + " port=" + cluster.port() + " user=kxtest dbname=";
    runSql(at + "postgres",
           "CREATE DATABASE folds ENCODING 'LATIN1' LC_CTYPE 'de_DE.iso88591' LC_COLLATE 'C' TEMPLATE template0");
    runSql(at + "folds", "CREATE TABLE many (k integer PRIMARY KEY)");
    profile::writeEntry("Databases", "KXFOLDS", ";LOCAL;SY;" + at + "folds", iniFile);
    kxDetach();
    ASSERT_EQ(attach("KXFOLDS"), 0) << said();
    double first = 0, deepest = 0;
    for (int k = 1; k <= 600; ++k) {
        // (The server takes the release for the first: the quoted one goes with it.)
        for (const std::string& sql : {std::string("SAVEPOINT \u00c9"), std::string("SAVEPOINT \"\u00c9\""),
                                       "INSERT INTO many VALUES (" + std::to_string(k) + ")", std::string("RELEASE \u00c9")})
            ASSERT_EQ(kxExecuteImmediate(sql.c_str()), 0) << k << ": " << sql << said();
        if (k == 40) first = nesting();
        if (k % 97 == 0) deepest = std::max(deepest, nesting());
    }
    ASSERT_EQ(kxCommit(), 0) << said();
    EXPECT_GT(first, 0);
    EXPECT_LE(deepest, first + 40) << "levels after 40 rows: " << first;
    kxDetach();
    cluster.stop();
    std::filesystem::remove_all(locales, ignored);
}

}  // namespace
