// What a schedule needs of its remote side (the request-server client's remote schedule of a server
// task): the batch's identity and credentials, registration, deletion at the server and the mirror row.
// The request-server client implements it; the schedule only holds one through this interface, so the
// engine does not depend on how the client talks to the server.
#pragma once
#include "localdb/localdb.h"

#include <automation/variant.h>

#include <cstdint>
#include <string>

namespace taskhost::engine {

class clsSchedule;

class RemoteSchedule {
public:
    virtual ~RemoteSchedule() = default;

    clsSchedule* Owner = nullptr;
    int32_t LclId = 0;
    double BatchId = 0;
    std::string DatabaseUserId;
    std::string DatabasePassword;      // enciphered
    std::string DatabaseCode;
    std::string DatabaseLogicalName;
    bool ServerType = false;
    int16_t SuppressMultipleSets = 0;
    int16_t IsolationLevel = 0;
    int16_t TransactionType = 0;
    int32_t NumberOfRowsLimit = 0;
    int32_t TextBlobSizeLimit = 0;
    int32_t ExecutionTimeLimit = 0;
    localdb::Bytes Bookmark;
    // True when the last registration succeeded.
    bool Status = false;

    // Registers a new batch for the owner from its batch description; on success sets the owner's
    // Status to 1, writes the mirror row and has the owner store its status.
    virtual void NewRemoteSchedule(const automation::ObjectRef& description, clsSchedule& owner) = 0;
    // Called before the local transaction of a first registration begins, which a failed registration
    // rolls back: keeps in the local database what must outlive it (the registration's key), so that
    // the task saved again after an answer that never came, from another object or after a restart,
    // is the same registration. A local-database failure raises.
    virtual void ReserveRegistration(const automation::ObjectRef& description, clsSchedule& owner) {
        (void)description;
        (void)owner;
    }
    // Called once the local transaction of a first registration that failed was rolled back: lets go
    // of what ReserveRegistration kept when the server was never asked to commit the registration,
    // so that a refused save leaves nothing behind. A local-database failure raises.
    virtual void ForgetUnsentRegistration() {}
    virtual void RegisterAtServer(bool modifySchedule, bool modifyTimeTable, bool modifyQueryProp) = 0;
    // Deletes the batch (or one job) at the server; false when that failed. Never raises.
    virtual bool DeleteAtServer() = 0;
    // Deletes one finished job's results of a batch at the server; false when that failed or this side
    // cannot do it. Never raises. (Never the whole batch: a job's deletion must leave the task alone.)
    virtual bool DeleteJobAtServer(double batchId, double jobId) {
        (void)batchId;
        (void)jobId;
        return false;
    }
    // Removes the mirror row; a missing row is fatal to the program.
    virtual void Delete() = 0;
    virtual void UpdateDBUserProfile(bool tellServer) = 0;
    // The server pass of this task.
    virtual void ReviewRmtJobs() = 0;
};

} // namespace taskhost::engine
