// The request-server tests' installation: configuration, "Databases" entries on kxadmin, the local
// database with the engine, and a libpq connection to look at the server's rows.
#include "ServerFixture.h"

#include <cstdlib>
#include <fstream>

#include "engine/FoundationServices.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/modDb.h"
#include "profile/profile.h"
#include "requestserver/ServerDatabase.h"

namespace rqtest {

using namespace taskhost;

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

std::string PgServer::Conninfo(const std::string& login) const {
  return "host=" + socketDir + " port=" + port + " dbname=kxadmin user=" + login;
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

void ServerTest::TearDown() {
  ServerDatabase::Instance().Reset();
  if (pg_) PQfinish(pg_);
  pg_ = nullptr;
  Installation::TearDown();
}

void ServerTest::WriteScheduler(const std::map<std::string, std::string>& entries) {
  std::string text = "[Talvex Locations]\nScheduler WorkSpace=" + work_.string() + "\n[Scheduler]\nLocalrvr=TRUE\n";
  for (const auto& [key, value] : entries) text += key + "=" + value + "\n";
  WriteProductFile(text);
  clsEnv::Release();
}

void ServerTest::AddDatabase(const std::string& name, const std::string& type) {
  const std::string entry = ";LOCAL;" + type + ";host=" + server_.socketDir + " port=" + server_.port +
                            " dbname=kxadmin user=%s password=%s";
  ASSERT_TRUE(profile::writeEntry("Databases", name, entry, corporateFile_));
  clsEnv::Release();
}

void ServerTest::OpenLocal() {
  engine::InstallEngine();
  ASSERT_TRUE(modDb::OpenDb());
  modDb::LoadDb();
}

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

Rows ServerTest::Query(const std::string& sql, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  for (auto& p : params) values.push_back(p.c_str());
  PGresult* r = PQexecParams(pg_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                             nullptr, 0);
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
