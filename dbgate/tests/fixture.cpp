// Test fixture of the gateway: schema, profile entries and secret for each test process.
#include "fixture.h"

#include "profile/profile.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

namespace dbtest {

// Walks two parallel arrays, so the order of variable names and of target fields must match. An
// empty variable counts as unset. The first missing one ends the walk with its name in why, and
// the fields before it stay filled, so out is complete only when true is returned.
bool PgServer::fromEnvironment(PgServer& out, std::string& why) {
    const char* names[] = {"SUITE_PG_SOCKET_DIR", "SUITE_PG_PORT", "SUITE_PG_USER", "SUITE_PG_DATABASE"};
    std::string* fields[] = {&out.socketDir, &out.port, &out.user, &out.database};
    for (int i = 0; i < 4; ++i) {
        const char* v = std::getenv(names[i]);
        if (!v || !*v) {
            why = std::string("PostgreSQL is not running for the tests: ") + names[i] +
                  " is not set (start it with scripts/services.sh, or run scripts/test)";
            return false;
        }
        *fields[i] = v;
    }
    return true;
}

// The values go in unquoted, so none of them may contain a space. There is no password in the
// string; only the gateway's own attaches pass one.
std::string PgServer::conninfo() const {
    return "host=" + socketDir + " port=" + port + " dbname=" + database + " user=" + user;
}

// The whole text goes out in one PQexec, which PostgreSQL runs as a single transaction unless the
// text has its own BEGIN or COMMIT. A failing statement therefore undoes those before it, and only
// the last result comes back.
void runSql(const std::string& conninfo, const std::string& sql) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PGresult* r = PQexec(c, sql.c_str());
    ExecStatusType st = PQresultStatus(r);
    // The message belongs to the result, so it is copied before PQclear frees it. The assertion
    // waits until both handles are released, because a failing one returns at once.
    std::string err = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    ASSERT_TRUE(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) << err;
}

namespace {

// No name here carries a schema. SetUp puts a SET search_path in front of this text, and that
// alone decides where the objects land.
const char* kSchemaSql = R"SQL(
CREATE TABLE items (id integer PRIMARY KEY, name varchar(40), qty smallint, price double precision,
                    born date, seen timestamp, code char(4), total bigint);
CREATE TABLE docs (id integer PRIMARY KEY, body text, pic bytea);
CREATE TABLE notes (body text);

CREATE PROCEDURE add_item(IN p_id integer, IN p_name varchar)
LANGUAGE sql AS $$ INSERT INTO items (id, name) VALUES (p_id, p_name) $$;

CREATE PROCEDURE add_note(IN p_body varchar)
LANGUAGE sql AS $$ INSERT INTO notes (body) VALUES (p_body) $$;

CREATE PROCEDURE add_doc(IN p_id integer, IN p_body text, IN p_pic bytea)
LANGUAGE sql AS $$ INSERT INTO docs VALUES (p_id, p_body, p_pic) $$;

CREATE PROCEDURE four(IN a integer, IN b integer, IN c integer, IN d integer)
LANGUAGE sql AS $$ SELECT 1 $$;

CREATE PROCEDURE bump(INOUT n integer, INOUT s varchar, OUT doubled integer)
LANGUAGE plpgsql AS $$ BEGIN n := n + 1; s := s || '!'; doubled := n * 2; END $$;

CREATE PROCEDURE show_times(IN d date, IN t timestamp, OUT d_text varchar, OUT t_text varchar)
LANGUAGE plpgsql AS $$ BEGIN d_text := to_char(d, 'YYYY-MM-DD'); t_text := to_char(t, 'YYYY-MM-DD HH24:MI:SS'); END $$;

CREATE PROCEDURE give_times(IN d_text varchar, OUT d date, OUT t timestamp)
LANGUAGE plpgsql AS $$ BEGIN d := d_text::date; t := d_text::timestamp; END $$;

CREATE PROCEDURE echo_all(
  IN i1 char(10), IN i2 varchar(40), IN i3 smallint, IN i4 integer, IN i5 real, IN i6 double precision,
  IN i7 date, IN i8 timestamp, IN i9 text, IN i10 bytea, IN i11 bytea, IN i12 bytea,
  OUT o1 char(10), OUT o2 varchar(40), OUT o3 smallint, OUT o4 integer, OUT o5 real, OUT o6 double precision,
  OUT o7 date, OUT o8 timestamp, OUT o9 text, OUT o10 bytea, OUT o11 bytea, OUT o12 bytea)
LANGUAGE plpgsql AS $$
BEGIN
  o1 := i1; o2 := i2; o3 := i3; o4 := i4; o5 := i5; o6 := i6;
  o7 := i7; o8 := i8; o9 := i9; o10 := i10; o11 := i11; o12 := i12;
END $$;

CREATE FUNCTION twice(x integer) RETURNS integer LANGUAGE sql AS $$ SELECT x * 2 $$;

CREATE PROCEDURE warn_me() LANGUAGE plpgsql AS $$ BEGIN RAISE WARNING 'careful now'; END $$;
CREATE PROCEDURE warn_echo(IN p varchar) LANGUAGE plpgsql AS $$ BEGIN RAISE WARNING 'looked at %', p; END $$;
CREATE PROCEDURE refuse(IN p varchar) LANGUAGE plpgsql AS $$
BEGIN RAISE WARNING 'looked at %', p; RAISE EXCEPTION 'refused: %', p USING DETAIL = 'given ' || p, HINT = p; END $$;
CREATE FUNCTION long_text(n integer) RETURNS text LANGUAGE sql AS $$ SELECT repeat('x', n) $$;
CREATE PROCEDURE warn_and_give(OUT n integer) LANGUAGE plpgsql AS $$ BEGIN RAISE WARNING 'mind this'; n := 7; END $$;
)SQL";

}  // namespace

// The order matters: the schema name goes into the folder name and the entries, and the folder and
// secret must be in place before anything is enciphered.
void Gateway::SetUp() {
    std::string why;
    if (!PgServer::fromEnvironment(server, why)) GTEST_FAIL() << why;
    std::random_device rd;
    // The process id keeps tests running side by side apart, and the random part separates tests
    // within one process. Process 4321 drawing 17 gives dbgate_t4321_17, which needs no quoting in
    // SQL.
    schema = "dbgate_t" + std::to_string(getpid()) + "_" + std::to_string(rd() % 100000);
    runSql(server.conninfo(), "CREATE SCHEMA " + schema + "; SET search_path = " + schema + ";" + kSchemaSql);
    // A failed assertion in runSql leaves only runSql, so the failure has to be looked up here to
    // stop SetUp as well.
    if (HasFatalFailure()) return;

    windowsDir = std::filesystem::temp_directory_path() / ("dbgate-win-" + schema);
    std::filesystem::create_directories(windowsDir);
    setenv("SUITE_WINDOWS_DIR", windowsDir.c_str(), 1);
    setenv("DBGATE_CIPHER_SECRET", "test secret of the gateway", 1);
    unsetenv("DBGATE_CIPHER_SEED");
    iniFile = (windowsDir / "kx.ini").string();

    // Enciphered user and password for the "?" entry.
    char user[64] = "", pw[64] = "", encUser[256] = "", encPw[256] = "";
    std::strcpy(user, server.user.c_str());
    std::strcpy(pw, "any password");
    ASSERT_EQ(kxEncrypt(user, encUser), 0);
    ASSERT_EQ(kxEncrypt(pw, encPw), 0);

    std::string t = templateFor();
    // The user named here is not the server's, so tests attach through this entry with
    // field(server.user).
    profile::writeEntry("Databases", "KXPLAIN", "plainuser^plainpw;LOCAL;SY;" + t, iniFile);
    // Each half carries its own "?" mark, as user and password are enciphered separately.
    profile::writeEntry("Databases", "KXCIPHER", std::string("?") + encUser + "^?" + encPw + ";LOCAL;OR;" + t, iniFile);
    // The user stands in the connect string itself and there is no %s to fill, so this entry
    // attaches without credentials.
    profile::writeEntry("Databases", "KXNOUSER",
                        ";LOCAL;MS;host=" + server.socketDir + " port=" + server.port + " dbname=" + server.database +
                            " user=" + server.user + " options='-c search_path=" + schema + "'",
                        iniFile);
    profile::writeEntry("Databases", "KXINFORMIX", ";;LOCAL;;IF;" + t, iniFile);
    // The entries from here on are meant to fail: an empty value, the text "No Entry", and one
    // that ends before its kind and connect string.
    profile::writeEntry("Databases", "KXEMPTY", "", iniFile);
    profile::writeEntry("Databases", "KXNOENTRY", "No Entry", iniFile);
    profile::writeEntry("Databases", "KXHALF", "u^p;LOCAL", iniFile);
}

// The first %s takes the user and the second the password. The search_path option lets unqualified
// table names find this test's schema on each new connection. extra is appended straight after the
// closing quote, so it has to begin with a space.
std::string Gateway::templateFor(const std::string& extra) const {
    return "host=" + server.socketDir + " port=" + server.port + " dbname=" + server.database +
           " user=%s password=%s options='-c search_path=" + schema + "'" + extra;
}

// GoogleTest calls this even when SetUp failed, hence the checks for empty members. Detaching
// comes before the DROP, which would otherwise wait for locks held by a transaction still open on
// the gateway's connection.
void Gateway::TearDown() {
    // Stop every start this test made, so the next test in the process begins afresh.
    kxDetach();
    // Surplus stops change nothing, so the loop need not know the count; it covers up to eight
    // starts left open.
    for (int i = 0; i < 8; ++i) kxStop();
    // Raising the message level silences the notices that CASCADE gives about the dropped objects.
    if (!schema.empty() && !server.socketDir.empty()) runSql(server.conninfo(), "SET client_min_messages = warning; DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    if (!windowsDir.empty()) std::filesystem::remove_all(windowsDir);
}

int32_t Gateway::attach(const char* entry, KxCredentialField* user, KxCredentialField* password) {
    return kxAttach("dbgate tests", "/tmp", "", iniFile.c_str(), 0, entry, user, password);
}

// Reading uses the texts up: a second call returns an empty list unless something new was
// reported. A text longer than 1023 bytes arrives cut, with an ellipsis at its end. The guard
// bounds the loop at 50 texts should kxExplain never run dry.
std::vector<std::string> Gateway::explanations() {
    std::vector<std::string> out;
    char buf[1024];
    for (int guard = 0; guard < 50; ++guard) {
        int32_t n = kxExplain(buf, sizeof buf);
        if (n <= 0) break;
        out.emplace_back(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Counting on a new connection shows only committed rows, so a test must commit before it calls
// this. The gateway stays attached through KXPLAIN afterwards, not through the entry used before.
double Gateway::countRows(const std::string& table) {
    kxDetach();
    KxCredentialField u = field(server.user), p = field("x");
    EXPECT_EQ(attach("KXPLAIN", &u, &p), 0);
    std::string sql = "SELECT count(*) FROM " + table;
    EXPECT_EQ(kxExecuteSQL(sql.c_str(), 0, nullptr), 0);
    // The binding carries only addresses, no type, so the variable has to stay a double. The -1
    // survives if no row is fetched, which keeps a failure distinct from an empty table.
    double n = -1;
    int32_t ind = 0;
    KxValueBinding b = bind(&n, &ind);
    EXPECT_EQ(kxBind(&b), 0);
    EXPECT_EQ(kxFetch(), 0);
    // count(*) yields exactly one row, so the second fetch must report the end.
    EXPECT_EQ(kxFetch(), KX_NO_MORE_ROWS);
    EXPECT_EQ(kxClose(), 0);
    return n;
}

}  // namespace dbtest
