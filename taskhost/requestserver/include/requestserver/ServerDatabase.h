// The process-wide request-server connection: the critical region that keeps request-server
// conversations one at a time, attaching to one database entry with the caller's credentials (the
// version and time-zone check after each attach), the names of the server's procedures and tables
// by database type, the client identifier, detaching, and dates between local and server time.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "automation/dispatch.h"
#include "automation/variant.h"
#include "dbgate/dbgate.h"

namespace taskhost {

class ServerDatabase {
 public:
  static ServerDatabase& Instance();

  // Attaches the gateway to DatabaseName with the user and password set, starting the gateway
  // first when needed, and checks the server's version and time zone. An entry already attached
  // with the same type and credentials stays as it is; with other credentials it is detached and
  // attached again, so a conversation always runs under the login its caller gave.
  void AttachDatabase();
  // Rolls back, detaches and forgets the attached entry; with nothing attached it only clears the
  // status text. A failure is recorded as a request error and raises base + 3.
  automation::Variant DetachDatabase();

  std::int16_t CriticalRegion() const { return criticalRegion_; }
  // Counts the times the region was taken: what was read from the server under one holding of the
  // region is known to belong to it.
  std::uint64_t RegionSerial() const { return regionSerial_; }
  // Setting it on while it is on raises base + 1 with message 3013 as description.
  void SetCriticalRegion(std::int16_t value);

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& name);  // message 3006 for an empty name
  const std::string& DatabaseType() const { return databaseType_; }
  // Message 3007 for a type whose tasks run only on this computer, 3018 for an AlternatedSchema
  // setting that is not made of names; sets the two prefixes.
  void SetDatabaseType(const std::string& code);
  void SetUserName(const std::string& name);
  // The password as an enciphered text; the gateway deciphers it.
  void SetUserPassword(const std::string& enciphered);
  void SetNotifier(const automation::ObjectRef& object) { notifier_ = object; }

  // Major version × 10 + minor version of the server, as the last version check found them.
  std::int16_t Version() const;
  static bool IsServerType(const std::string& code);
  static bool IsLocalOnly(const std::string& code);
  // A date between local time (direction 0: into server time) and server time (1: into local
  // time). NULL dates, the date 0 and dates of a server whose zone is not known stay as they are;
  // a conversion that fails raises message 3017 instead of handing on an unconverted date.
  double ServerTZ(double date, std::int32_t nullIndicator, std::int32_t direction) const;

  // The names the server's procedures and tables are formed from; "" until a type is set.
  const std::string& DatabasePrefix() const { return databasePrefix_; }
  const std::string& OwnerPrefix() const { return ownerPrefix_; }
  // DatabasePrefix and OwnerPrefix as quoted SQL identifiers, for statement texts.
  std::string QuotedPrefix() const;
  // The identifier of this client on the request server.
  std::string& CurrentClientId() { return currentClientId_; }
  // The login of the present attach ("" when the entry gave the user itself).
  const std::string& AttachedUser() const { return attachedUser_; }
  const std::string& ServerZone() const { return serverZone_; }
  std::int32_t LastStatus() const { return lastStatus_; }

  // Back to the state of a new process (tests).
  void Reset();

 private:
  ServerDatabase();
  void CheckKxServer();
  void NotifyStatus(const std::string& text);
  [[noreturn]] void Fail(std::int16_t message, const char* context, std::int32_t offset = 1);

  std::string serverZone_;
  // Conversions already made, by direction and date: a poll reads the same jobs' dates again each
  // time, and each conversion makes the run-time library read zone files. Kept for one server zone
  // and one local zone at a time.
  mutable std::unordered_map<double, double> converted_[2];
  mutable std::string convertedZones_;
  std::int16_t criticalRegion_ = 0;
  std::uint64_t regionSerial_ = 0;
  std::string attachedName_;
  std::string attachedType_, attachedUser_, attachedPassword_;
  std::string databaseName_;
  std::string databaseType_;
  KxCredentialField user_{}, password_{};
  std::int32_t lastStatus_ = 0;
  std::int32_t minorVersion_ = 0, majorVersion_ = 1;
  automation::ObjectRef notifier_;
  std::string currentClientId_;
  std::string databasePrefix_, ownerPrefix_;
};

// The text of a credential field without the blanks that pad it.
std::string CredentialText(const KxCredentialField& field);

}  // namespace taskhost
