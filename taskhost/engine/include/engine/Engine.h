// The engine's process-wide state in one object: the services it calls, the open local database with the
// table cursors the loader opens and every row operation shares, the schedule collection, and the
// references an operation hands to the next (the item selected in the task list, the report writer and
// the batch description of the task being added).
#pragma once
#include "engine/Services.h"

#include "localdb/localdb.h"

#include <memory>

namespace taskhost::engine {

class clsSchedule;
class clsSchedules;

// Where the shared table cursors live: the program keeps them with its database module, so every part
// writes through the same cursors; a test leaves them to the engine.
struct CursorSlots {
    std::unique_ptr<localdb::Recordset>* rmtSchdl = nullptr;
    std::unique_ptr<localdb::Recordset>* schdlBdo = nullptr;
    std::unique_ptr<localdb::Recordset>* schedules = nullptr;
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

    clsSchedules& Schedules();
    // Drops the collection; the next use makes a new, empty one (as after the main window unloads).
    void ReleaseSchedules();

    std::shared_ptr<clsSchedule> CurrentGridItem;
    automation::ObjectRef ReportWriterApp;
    automation::ObjectRef CurrentBatchDescription;

    localdb::Recordset& schedulesRs();
    localdb::Recordset& schdlBdoRs();
    localdb::Recordset& rmtSchdlRs();

private:
    std::unique_ptr<localdb::Recordset> ownRmt_, ownBdo_, ownSchedules_;
    std::unique_ptr<clsSchedules> schedules_;
};

// Moves to the first row; false (and past the end) when the table has none.
bool moveFirst(localdb::Recordset& rs);

} // namespace taskhost::engine
