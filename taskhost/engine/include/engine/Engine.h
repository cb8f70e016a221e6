// The engine's process-wide state in one object: the services it calls, the open local database with the
// table cursors the loader opens and every row operation shares, the schedule collection, and the
// references an operation hands to the next (the item selected in the task list, the report writer and
// the batch description of the task being added).
#pragma once
#include "engine/Services.h"

#include "localdb/localdb.h"

#include <functional>
#include <memory>

namespace taskhost::engine {

class clsSchedule;
class clsSchedules;
class clsCmpltdJob;
class clsCmpltdJobs;
class ListDeletion;

// Where the shared table cursors live: the program keeps them with its database module, so every part
// writes through the same cursors; a test leaves them to the engine.
struct CursorSlots {
    std::unique_ptr<localdb::Recordset>* rmtSchdl = nullptr;
    std::unique_ptr<localdb::Recordset>* schdlBdo = nullptr;
    std::unique_ptr<localdb::Recordset>* schedules = nullptr;
    std::unique_ptr<localdb::Recordset>* completed = nullptr;
};

class Engine {
public:
    explicit Engine(Services& services, CursorSlots slots = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Services& svc;

    // The open local database; the engine does not own it.
    localdb::Database* SchedDb = nullptr;
    // Cursors opened by the loader: RmtSchdl (index LclId_X), SchdlBDO, Schedules (index Id_X).
    std::unique_ptr<localdb::Recordset>& RmtSchdlRs;
    std::unique_ptr<localdb::Recordset>& SchdlBdoRs;
    std::unique_ptr<localdb::Recordset>& SchedulesRs;
    // Opened by the completed jobs' loader (Completed, natural order).
    std::unique_ptr<localdb::Recordset>& CompletedRs;

    clsSchedules& Schedules();
    // Drops the collection; the next use makes a new, empty one (as after the main window unloads).
    void ReleaseSchedules();
    clsCmpltdJobs& CompletedJobs();
    void ReleaseCompletedJobs();

    // The item last selected in the task list: a schedule of the task grid or a job of the completed grid.
    std::shared_ptr<clsSchedule> CurrentGridItem;
    std::shared_ptr<clsCmpltdJob> CurrentGridJob;
    // The deletion of several items under way, to which each item's Delete leaves what the group does for
    // all of them at once (ListDeletion.h); none outside such a deletion.
    ListDeletion* deletion = nullptr;
    automation::ObjectRef ReportWriterApp;
    automation::ObjectRef CurrentBatchDescription;
    // The send component, created on first use from the setting SendServer.
    automation::ObjectRef SendComponent;
    // The public Schedule object that the send component receives, made around a schedule by the
    // automation classes; until they install it, sending reports that it cannot be done.
    std::function<automation::ObjectRef(const std::shared_ptr<clsSchedule>&)> PublicSchedule;

    // The process-wide run flags: held while a local run (or another holder) owns the scheduler, and set
    // once the main window was started. The program points them at its own flags.
    int16_t* BusyFlag = &ownBusy_;
    const int16_t* UiStarted = &ownUiStarted_;

    localdb::Recordset& schedulesRs();
    localdb::Recordset& schdlBdoRs();
    localdb::Recordset& rmtSchdlRs();
    localdb::Recordset& completedRs();

private:
    std::unique_ptr<localdb::Recordset> ownRmt_, ownBdo_, ownSchedules_, ownCompleted_;
    std::unique_ptr<clsSchedules> schedules_;
    std::unique_ptr<clsCmpltdJobs> completedJobs_;
    int16_t ownBusy_ = 0;
    int16_t ownUiStarted_ = 0;
};

// Moves to the first row; false (and past the end) when the table has none.
bool moveFirst(localdb::Recordset& rs);

} // namespace taskhost::engine
