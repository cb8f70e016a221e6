// The server side of a task that runs on the request server: registering it as a batch (batch user,
// header, query properties, command, logon command, end of batch), re-registering it when its
// timetable or result-set option changes, its mirror row in the local table RmtSchdl, deleting the
// batch or one of its jobs on the server, carrying new database credentials to the server and the
// mirror row, and polling the server for the batch's finished jobs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "engine/RemoteSchedule.h"

namespace taskhost::rq {

class clsBatch;
class clsBatchUser;
struct RowSource;
class clsRmtJob;

// The server's frequency and day codes of a timetable.
struct ServerTimeTable {
  std::int16_t JobFreq = -1;   // -1 none
  std::int16_t JobDay = -1;    // -1 none
  double UntilDate = 0;        // 0 none
  std::int16_t Iteration = -1; // -1 none
  double BaseDate = 0;
};

// A monthly timetable on an ordinal of "any day" is the (ordinal + 1)-th day of the month, and the
// last of any day is the month's last day (frequency 5, day 35): codes no ordinal weekday has.
ServerTimeTable ConvertTimeTable(const engine::clsSchedule& owner);

class clsRmtSchedule : public engine::RemoteSchedule {
 public:
  clsRmtSchedule();
  ~clsRmtSchedule() override;

  std::string RemoteRequestType;  // "RV" for a report-writer batch
  double UserId = 0;
  std::string UserLogon;
  std::string FileName;
  std::int16_t RemoteExecutable = 0;
  std::string UserProfile;
  std::string UserProfilePassword;
  std::string ConnectString;
  std::string TalvexSql;
  std::string DmsVer;
  ServerTimeTable Srvr;
  // The key of the first registration (empty until one is reserved): a first registration sent again
  // under the same key is answered by the server with the batch it already made.
  std::string RegistrationKey;

  void NewRemoteSchedule(const automation::ObjectRef& description, engine::clsSchedule& owner) override;
  // Finds or makes the key of the task's first registration in the local database (committed there
  // before anything is sent): the key of a registration of the same report to the same server login
  // that was never confirmed, or a new one.
  void ReserveRegistration(const automation::ObjectRef& description, engine::clsSchedule& owner) override;
  // Never raises: a failure is shown, written to the request log and leaves Status off.
  void RegisterAtServer(bool modifySchedule, bool modifyTimeTable, bool modifyQueryProp) override;
  // Removes the pending row this object's last save made, when that registration failed before
  // the server was asked to commit it (no batch anywhere carries its key).
  void ForgetUnsentRegistration() override;
  bool DeleteAtServer() override;
  bool DeleteJobAtServer(double batchId, double jobId) override { return DeleteAtServer(batchId, jobId); }
  // Deletes one job of a batch (the batch itself when jobId is absent); false when that failed.
  bool DeleteAtServer(std::optional<double> batchId, std::optional<double> jobId);
  void Delete() override;
  void UpdateDBUserProfile(bool tellServer) override;
  void ReviewRmtJobs() override;
  // The database entry and login this task's server conversations run under.
  struct Login {
    std::string type, name, user, password;
    bool operator==(const Login&) const = default;
  };
  Login AttachLogin() const;

  // Every byte of the mirror row's bookmark as three decimal digits.
  std::string BookmarkText() const;

 private:
  void AttachForSchedule();
  // Owner, client identifier and what a registration reads of the report writer's batch description.
  void TakeDescription(const automation::ObjectRef& description, engine::clsSchedule& owner);
  // The key kept for this task's first registration, found or made and committed in RmtSchdl.
  std::string KeepRegistrationKey();
  // The finished-job rows of this batch from one query the poll made for every batch of the same
  // login; false when there is none to take (the batch is then asked for on its own).
  bool TakePolledRows(RowSource& source);
  // The poll's loop over the rows of the batch; the status of the last fetch.
  std::int32_t ReviewRows(RowSource& source, clsRmtJob& fetched, clsRmtJob& working, const char* errorText,
                          const std::int32_t& errorTextNull);
  void SaveBatchUser();
  void SaveBatch(bool modifySchedule, bool modifyTimeTable);
  void SaveQueryProperties();
  void NewBatchCommand();
  void AddLogonCommand();
  void AddToDb();
  // The request type and database version of a remote schedule rebuilt from its mirror row are
  // its owner's, as when it was first registered.
  void TakeOwnersKind();

  std::shared_ptr<clsBatchUser> batchUser_;
  std::shared_ptr<clsBatch> batch_;
  // The key of the pending row KeepRegistrationKey made (not found) last; empty when it found one.
  std::string madeKey_;
  // The last first registration failed before its commit was asked for.
  bool unsent_ = false;
};

// A new registration key: 32 hexadecimal digits of the system's random source.
std::string NewRegistrationKey();

// Detaches at the end of a conversation without losing what the request-error list says of it (a
// detach that fails adds its own lines after them), and releases the critical region.
void EndConversation();

}  // namespace taskhost::rq
