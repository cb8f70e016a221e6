// A scheduler installation whose request server is the suite's PostgreSQL database kxadmin: the
// configuration service and the gateway installed, "Databases" entries for each database type and
// server version the tests use, the local database open with the engine loading it, and a libpq
// connection of the test's own to look at what the server holds.
#pragma once

#include <libpq-fe.h>

#include <map>
#include <string>
#include <vector>

#include "../../foundation/tests/fixture.h"

namespace rqtest {

// The suite's PostgreSQL server, as scripts/test started it.
struct PgServer {
  std::string socketDir, port, superuser;
  std::string database = "kxadmin";  // the request-server database
  bool FromEnvironment(std::string& why);
  // A libpq connection text for the request-server database under a login.
  std::string Conninfo(const std::string& login) const;
};

// One result of a query the test makes itself: rows of texts ("" for NULL; IsNull tells).
struct Rows {
  std::vector<std::vector<std::string>> cells;
  std::vector<std::vector<bool>> nulls;
  std::size_t size() const { return cells.size(); }
  const std::string& at(std::size_t row, std::size_t column) const { return cells.at(row).at(column); }
  bool IsNull(std::size_t row, std::size_t column) const { return nulls.at(row).at(column); }
};

// A PostgreSQL cluster of one test's own with kxadmin and the test logins, for the tests that stop
// the server under a conversation.
class PrivateCluster {
 public:
  // Creates and starts it in the folder; false (with why) when it cannot.
  bool Start(const std::string& folder, std::string& why);
  // "immediate" stops it as a crash would; "fast" as an administrator would.
  void Stop(const char* mode = "fast");
  bool Restart();
  ~PrivateCluster();
  const PgServer& Server() const { return server_; }

 private:
  int Run(const std::string& command);
  std::string bin_, data_, log_;
  PgServer server_;
  bool running_ = false;
};

class ServerTest : public fixture::Installation {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the scheduler's part of the product file: the central database entry (REQDB), the
  // AlternatedSchema (Schema), the client identifier (ClientID) and the proxy login (PROXY).
  void WriteScheduler(const std::map<std::string, std::string>& entries);
  // Adds a "Databases" entry of the corporate file: a database of the given type on kxadmin, reached
  // as the login the scheduler hands over, or always as `login` when one is given.
  void AddDatabase(const std::string& name, const std::string& type, const std::string& login = "");
  // Opens the local database and loads it, with the engine installed (as the program starts).
  void OpenLocal();
  // Takes the critical region, sets type, name and login and attaches.
  void Attach(const std::string& entry, const std::string& type, const std::string& login);
  // Detaches and releases the critical region.
  void Detach();

  // Points the test's own connection and later "Databases" entries at another server.
  void UseServer(const PgServer& server);
  // Makes a request-server database of its own on the suite's server, with the given encoding, and
  // points the test at it (it is dropped at the end of the test).
  void UseOwnDatabase(const std::string& encoding);
  // A query of the test's own on kxadmin as the suite's superuser.
  Rows Query(const std::string& sql, const std::vector<std::string>& params = {});
  // The procedures of the last committed conversation that called `procedure` for the batch, in
  // order, as "schema.PROCEDURE/arguments".
  std::vector<std::string> Conversation(long long batchId, const std::string& procedure);
  // The lines of the request-error list, joined by " | ".
  static std::string RequestErrors();

  PgServer server_;
  std::string corporateFile_;
  PGconn* pg_ = nullptr;
  std::string ownDatabase_;
};

}  // namespace rqtest
