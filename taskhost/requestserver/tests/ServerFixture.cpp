// The request-server tests' installation: configuration, "Databases" entries on kxadmin, the local
// database with the engine, and a libpq connection to look at the server's rows.
#include "ServerFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/FoundationServices.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/modDb.h"
#include "profile/profile.h"
#include "requestserver/ServerDatabase.h"

namespace rqtest {

using namespace taskhost;

// Each variable is paired by index with the field it fills. The first one unset or empty ends the
// loop, so fields before it may already be filled when false is returned; the database name keeps
// its default.
bool PgServer::FromEnvironment(std::string& why) {
  const char* names[] = {"SUITE_PG_SOCKET_DIR", "SUITE_PG_PORT", "SUITE_PG_USER"};
  std::string* fields[] = {&socketDir, &port, &superuser};
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    if (!v || !*v) {
      why = std::string("PostgreSQL is not running for the tests: ") + names[i] +
            " is not set (run scripts/test, or start it with scripts/services.sh)";
      return false;
    }
    *fields[i] = v;
  }
  return true;
}

// libpq takes a host that begins with a slash as the folder of a Unix socket, so the text works
// without TCP. It carries no password, which leaves the login to the server's authentication
// rules.
std::string PgServer::Conninfo(const std::string& login) const {
  return "host=" + socketDir + " port=" + port + " dbname=" + database + " user=" + login;
}

// Each step leaves its reason in why and ends the start. Until Restart succeeds running_ stays
// false, so a failure before that gives Stop nothing to do, while the destructor still removes the
// socket folder.
bool PrivateCluster::Start(const std::string& folder, std::string& why) {
  const char* bin = std::getenv("SUITE_PG_BIN");
  if (!bin || !*bin) {
    why = "SUITE_PG_BIN is not set: run scripts/test, or start the services with scripts/services.sh";
    return false;
  }
  bin_ = bin;
  data_ = folder + "/pgdata";
  log_ = folder + "/pg.log";
  // A socket's path has room for about 100 characters: the socket goes in a short folder of its own.
  char sock[] = "/tmp/kxsock.XXXXXX";
  // mkdtemp writes the generated name over the X's, so sock must be a writable array and holds the
  // real path only after this call.
  if (!::mkdtemp(sock)) {
    why = "cannot make a folder for the cluster's socket";
    return false;
  }
  server_.socketDir = sock;
  // A fixed port does no harm: the server has no TCP address, and the number only becomes part of
  // the socket file's name in a folder of this cluster's own.
  server_.port = "54330";
  server_.superuser = "kxtest";
  std::filesystem::create_directories(folder);
  // The server refuses to run as root; then it runs as the postgres account.
  if (::geteuid() == 0 &&
      std::system(("chown postgres '" + folder + "' '" + server_.socketDir + "'").c_str()) != 0) {
    why = "cannot give the cluster folder to postgres";
    return false;
  }
  // Trust authentication is what lets Conninfo go without a password. The output is redirected
  // inside the command, so the account that runs initdb creates the log in the folder it was
  // given.
  if (Run("'" + bin_ + "/initdb' -D '" + data_ + "' -U kxtest --auth=trust -E UTF8 --locale=C.UTF-8 --no-sync >'" + log_ +
          ".initdb' 2>&1") != 0) {
    why = "initdb failed (see " + log_ + ".initdb)";
    return false;
  }
  if (!Restart()) {
    std::ifstream in(log_);
    why = "the cluster did not start: " + std::string(std::istreambuf_iterator<char>(in), {});
    return false;
  }
  const std::string env = "PG_BIN='" + bin_ + "' PGHOST='" + server_.socketDir + "' PGPORT=" + server_.port + " PGUSER=kxtest ";
  // The loading runs as the test's own account, not through Run, and finds the cluster by the
  // variables set in front of each command. Without ON_ERROR_STOP psql would report success even
  // after a failed statement.
  if (std::system((env + "'" + REQUEST_SERVER_SQL_DIR + "/create-kxadmin.sh' 21 >>'" + log_ + ".load' 2>&1").c_str()) != 0 ||
      std::system((env + "'" + bin_ + "/psql' -X -q -v ON_ERROR_STOP=1 -d kxadmin -f '" + REQUEST_SERVER_SQL_DIR +
                   "/test-logins.sql' >>'" + log_ + ".load' 2>&1").c_str()) != 0) {
    why = "kxadmin could not be loaded (see " + log_ + ".load)";
    return false;
  }
  return true;
}

// The command passes through two shells. Characters special within double quotes get a backslash,
// so the first shell hands them on unchanged: the quoted -o "..." of Restart leaves here as -o
// \"...\" and reaches the inner shell as it was written. Single quotes need nothing.
int PrivateCluster::Run(const std::string& command) {
  const std::string as = ::geteuid() == 0 ? "runuser -u postgres -- sh -c \"" : "sh -c \"";
  std::string quoted;
  for (char c : command) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  return std::system((as + quoted + "\"").c_str());
}

PrivateCluster::~PrivateCluster() {
  Stop("immediate");
  if (!server_.socketDir.empty()) std::filesystem::remove_all(server_.socketDir);
}

// The flag is cleared whatever pg_ctl answers, so a stop in TearDown followed by the one in the
// destructor runs the command once.
void PrivateCluster::Stop(const char* mode) {
  if (!running_) return;
  Run("'" + bin_ + "/pg_ctl' -D '" + data_ + "' -m " + mode + " -w stop >/dev/null 2>&1");
  running_ = false;
}

// Also serves as the first start. With -w pg_ctl returns only when the server is up or has failed
// to start, so a caller may connect as soon as this is true.
bool PrivateCluster::Restart() {
  running_ = Run("'" + bin_ + "/pg_ctl' -D '" + data_ + "' -l '" + log_ + "' -w -o \"-c listen_addresses='' " +
                 "-c unix_socket_directories='" + server_.socketDir + "' -p " + server_.port +
                 " -c fsync=off\" start >/dev/null 2>&1") == 0;
  return running_;
}

// Entries already written by AddDatabase keep the old server, so call this before adding those
// that should reach the new one.
void ServerTest::UseServer(const PgServer& server) {
  server_ = server;
  if (pg_) PQfinish(pg_);
  pg_ = PQconnectdb(server_.Conninfo(server_.superuser).c_str());
  ASSERT_EQ(PQstatus(pg_), CONNECTION_OK) << PQerrorMessage(pg_);
}

void ServerTest::SetUp() {
  Installation::SetUp();
  std::string why;
  if (!server_.FromEnvironment(why)) GTEST_FAIL() << why;
  ::setenv("DBGATE_CIPHER_SECRET", "request-server tests", 1);
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  pg_ = PQconnectdb(server_.Conninfo(server_.superuser).c_str());
  ASSERT_EQ(PQstatus(pg_), CONNECTION_OK) << PQerrorMessage(pg_) << " (is kxadmin loaded? see scripts/services.sh)";
  corporateFile_ = (root_ / "windows" / "Talvex.ini").string();
  WriteScheduler({});
}

// The process id keeps test processes running side by side apart, and a leftover of the same name
// is dropped first.
void ServerTest::UseOwnDatabase(const std::string& encoding) {
  PgServer own = server_;
  own.database = "kxown_" + std::to_string(::getpid());
  Query("DROP DATABASE IF EXISTS " + own.database + " WITH (FORCE)");
  // This must be a Query apart from the drop: several statements in one text form one transaction,
  // in which CREATE DATABASE is refused. Only template0 may be copied with a different encoding,
  // and locale C fits them all.
  Query("CREATE DATABASE " + own.database + " ENCODING '" + encoding + "' TEMPLATE template0 LOCALE 'C'");
  // Noted before connecting, so that TearDown drops the database even when the connection fails.
  ownDatabase_ = own.database;
  UseServer(own);
  // The test's own texts are UTF-8, whatever the database keeps.
  Query("SET client_encoding TO 'UTF8'");
  std::ifstream in(std::string(REQUEST_SERVER_SQL_DIR) + "/kxadmin.sql", std::ios::binary);
  const std::string schema(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(schema.empty());
  Query(schema);
}

void ServerTest::TearDown() {
  ServerDatabase::Instance().Reset();
  if (pg_) PQfinish(pg_);
  pg_ = nullptr;
  if (!ownDatabase_.empty()) {
    // A database cannot be dropped from a connection to itself, so this one goes to kxadmin; FORCE
    // ends sessions still open on the dropped one.
    PgServer admin = server_;
    admin.database = "kxadmin";
    PGconn* pg = PQconnectdb(admin.Conninfo(admin.superuser).c_str());
    PQclear(PQexec(pg, ("DROP DATABASE IF EXISTS " + ownDatabase_ + " WITH (FORCE)").c_str()));
    PQfinish(pg);
    ownDatabase_.clear();
  }
  Installation::TearDown();
}

void ServerTest::WriteScheduler(const std::map<std::string, std::string>& entries) {
  std::string text = "[Talvex Locations]\nScheduler WorkSpace=" + work_.string() + "\n[Scheduler]\nLocalrvr=TRUE\n";
  for (const auto& [key, value] : entries) text += key + "=" + value + "\n";
  WriteProductFile(text);
  clsEnv::Release();
}

// Without a login the %s marks stay in the entry to be filled in later; with "kx21" it ends in
// user=kx21, whoever attaches.
void ServerTest::AddDatabase(const std::string& name, const std::string& type, const std::string& login) {
  const std::string entry = ";LOCAL;" + type + ";host=" + server_.socketDir + " port=" + server_.port +
                            " dbname=" + server_.database + " " + (login.empty() ? "user=%s password=%s" : "user=" + login);
  ASSERT_TRUE(profile::writeEntry("Databases", name, entry, corporateFile_));
  clsEnv::Release();
}

void ServerTest::OpenLocal() {
  engine::InstallEngine();
  ASSERT_TRUE(modDb::OpenDb());
  modDb::LoadDb();
}

// The settings go to the one shared ServerDatabase, so the region is taken before the first of
// them and held until Detach.
void ServerTest::Attach(const std::string& entry, const std::string& type, const std::string& login) {
  auto& db = ServerDatabase::Instance();
  db.SetCriticalRegion(-1);
  db.SetDatabaseType(type);
  db.SetDatabaseName(entry);
  db.SetUserName(login);
  db.SetUserPassword("");
  db.AttachDatabase();
}

void ServerTest::Detach() {
  auto& db = ServerDatabase::Instance();
  db.DetachDatabase();
  db.SetCriticalRegion(0);
}

// A failed statement marks the test as failed but lets it go on with empty Rows, on which at()
// throws. Of several statements in one text only the last one's result is returned.
Rows ServerTest::Query(const std::string& sql, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  for (auto& p : params) values.push_back(p.c_str());
  // Without values a text may hold several statements.
  PGresult* r = values.empty() ? PQexec(pg_, sql.c_str())
                               : PQexecParams(pg_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                              values.data(), nullptr, nullptr, 0);
  Rows rows;
  if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK) {
    ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
    return rows;
  }
  for (int i = 0; i < PQntuples(r); ++i) {
    rows.cells.emplace_back();
    rows.nulls.emplace_back();
    for (int c = 0; c < PQnfields(r); ++c) {
      rows.cells.back().push_back(PQgetvalue(r, i, c));
      rows.nulls.back().push_back(PQgetisnull(r, i, c) != 0);
    }
  }
  PQclear(r);
  return rows;
}

// The newest matching call gives the transaction, and every call logged under it is returned,
// including those without the batch's id. With no match the inner query is NULL and the list is
// empty.
std::vector<std::string> ServerTest::Conversation(long long batchId, const std::string& procedure) {
  Rows rows = Query(
      "SELECT schema_name || '.' || procedure || '/' || args FROM kxcore.call_log WHERE txid = "
      "(SELECT txid FROM kxcore.call_log WHERE batch_id = $1 AND procedure = $2 ORDER BY seq DESC LIMIT 1) "
      "ORDER BY seq",
      {std::to_string(batchId), procedure});
  std::vector<std::string> calls;
  for (auto& r : rows.cells) calls.push_back(r[0]);
  return calls;
}

std::string ServerTest::RequestErrors() {
  std::string text;
  for (auto& line : Global::RequestErrorList()) text += (text.empty() ? "" : " | ") + line;
  return text;
}

}  // namespace rqtest
