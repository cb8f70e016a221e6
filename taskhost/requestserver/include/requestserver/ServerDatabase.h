// The process-wide request-server connection as the scheduler foundation uses it: the critical
// region that keeps request-server conversations one at a time, and detaching. Attaching and the
// batch conversations are the request-server client's own work.
#pragma once

#include <cstdint>
#include <string>

#include "automation/variant.h"

namespace taskhost {

class ServerDatabase {
 public:
  static ServerDatabase& Instance();

  // Attaches to the central request-server database named by the settings.
  void AttachDatabase();
  // Rolls back, detaches and forgets the database name; with nothing attached it only clears
  // the status text. A failure is recorded as a request error and raises base + 3.
  automation::Variant DetachDatabase();
  std::int16_t CriticalRegion() const { return criticalRegion_; }
  // Setting true while it is already true raises base + 1 with message 3013 as description.
  void SetCriticalRegion(std::int16_t value);
  const std::string& DatabaseName() const { return databaseName_; }

 private:
  std::int16_t criticalRegion_ = 0;
  std::string databaseName_;
};

}  // namespace taskhost
