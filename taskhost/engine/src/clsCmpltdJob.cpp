// The completed job as a record: its row in Completed, a server job turned into a job or updated, the
// follow-up of a revised schedule, deletion (with the run-once schedule, at the server, the shared files),
// its line in the completed-jobs grid, viewing the result and the automatic collection of server results.
#include "engine/clsCmpltdJob.h"

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/ListDeletion.h"
#include "engine/RemoteSchedule.h"
#include "engine/Services.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"

#include <automation/error.h>

#include <cmath>
#include <cstdio>

namespace taskhost::engine {

clsCmpltdJob::clsCmpltdJob(Engine& engine) : engine_(engine) {}

void clsCmpltdJob::setName(const std::string& name) {
    name_ = name;
    serverClass_ = engine_.svc.taskTypeOfFile(unquoteFileName(name)).server;
}

std::string clsCmpltdJob::Bookmark() const { return localdb::BookmarkText(bookmark_); }

void clsCmpltdJob::positionOnRow(localdb::Recordset& rs) const { rs.SetBookmark(bookmark_); }

void clsCmpltdJob::addErrLine(const std::string& line) {
    if (trimmed(ErrLines).empty())
        ErrLines = line;
    else
        ErrLines += "\r\n" + line;
}

void clsCmpltdJob::markFailed(const std::string& line) {
    WithErrs = -1;
    addErrLine(line);
}

namespace {

localdb::Bytes bytesOf(const std::string& text) { return localdb::Bytes(text.begin(), text.end()); }

int32_t roundedLong(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

} // namespace

void clsCmpltdJob::AddToDb(bool interrupted) {
    Services& svc = engine_.svc;
    try {
        localdb::Recordset& rs = engine_.completedRs();
        rs.AddNew();
        rs.Set("Status", Status);
        rs.Set("Id", static_cast<int64_t>(Id));
        rs.Set("Name", name_);
        rs.Set("Desc", Desc);
        rs.Set("Execon", Execon);
        rs.Set("StartTime", StartTime);
        rs.Set("LastViewedOn", 0.0);
        rs.Set("WithErrs", interrupted ? int16_t{-1} : WithErrs);
        rs.Set("ErrLines", bytesOf(interrupted ? svc.message(2014) : ErrLines));
        if (Execon == kExecServer) {
            rs.Set("BatchId", static_cast<int64_t>(BatchId));
            rs.Set("JobId", static_cast<int64_t>(JobId));
            rs.Set("TableName", TableName);
            rs.Set("OverFlowTables", OverFlowTables);
            rs.Set("Columnmapping", Columnmapping);
            rs.Set("RowLimitExceeded", RowLimitExceeded);
            rs.Set("BlobLimitExceeded", BlobLimitExceeded);
            rs.Set("ExecutionLimitExceeded", ExecutionLimitExceeded);
            rs.Set("EndTime", EndTime);
            rs.Set("ShareName", ShareName.empty() ? std::string(" ") : ShareName);
            rs.Set("AltType", AltType);
            rs.Set("AltConnectString", AltConnection);
        } else {
            rs.Set("EndTime", Clock::now());
        }
        rs.Update();
        svc.pump();
        bookmark_ = rs.LastModified();
    } catch (const FatalError&) {
        throw;
    } catch (const std::exception& e) {
        svc.fatal("clsCmpltdJob.AddToDb", e.what());
    }
}

void clsCmpltdJob::recordOutcome() {
    localdb::Recordset& rs = engine_.completedRs();
    positionOnRow(rs);
    rs.Edit();
    rs.Set("WithErrs", WithErrs);
    rs.Set("ErrLines", bytesOf(ErrLines));
    rs.Set("EndTime", EndTime);
    rs.Update();
}

void clsCmpltdJob::AddFromRmtJob(const RemoteJob& job) {
    Services& svc = engine_.svc;
    Execon = kExecServer;
    TableName = job.TableNameNull ? " " : job.TableName;
    if (job.OverFlowTablesNull) {
        OverFlowTables = 0;
        Columnmapping.clear();
    } else {
        OverFlowTables = job.OverFlowTables;
        Columnmapping = job.Columnmapping;
    }
    // The server says "Y" when the job hit a limit; anything else (a lower-case y included) is not a hit.
    if (job.RowLimitExceeded == "Y") RowLimitExceeded = 1;
    if (job.BlobLimitExceeded == "Y") BlobLimitExceeded = 1;
    if (job.ExecutionLimitExceeded == "Y") ExecutionLimitExceeded = 1;
    StartTime = job.ActualStart;
    EndTime = job.ActualEnd;
    AltType = job.AltTypeNull ? "" : job.AltType;
    AltConnection = job.AltConnectionNull ? "" : job.AltConnection;
    JobId = roundedLong(job.JobId);
    WithErrs = 0;
    if (job.Status == 3) {
        WithErrs = -1;
        ErrLines = svc.message(2008);
    } else if (job.Status == 4) {
        WithErrs = -1;
        for (size_t i = 0; i < job.Errors.size(); ++i) ErrLines += (i ? "\r\n" : "") + job.Errors[i];
    }
    if (!job.Owner || !job.Owner->Owner) automation::RaiseError(automation::kObjectNotSet, "clsCmpltdJob.AddFromRmtJob");
    const clsSchedule& schedule = *job.Owner->Owner;
    setName(schedule.Name());
    Desc = schedule.Desc();
    BatchId = roundedLong(job.Owner->BatchId);
    Id = schedule.Id();
    Status = job.Status;
    AddToDb();
    engine_.CompletedJobs().Add(*this);
}

void clsCmpltdJob::UpdateFromRmtJob(int16_t status) {
    localdb::Recordset& rs = engine_.completedRs();
    positionOnRow(rs);
    rs.Edit();
    const std::string text = engine_.svc.message(status == 8 ? 2009 : 2008);
    rs.Set("WithErrs", int16_t{-1});
    rs.Set("ErrLines", bytesOf(text));
    rs.Update();
    WithErrs = -1;
    ErrLines = text;
}

void clsCmpltdJob::Revise(const clsSchedule& schedule) {
    Desc = schedule.Desc();
    localdb::Recordset& rs = engine_.completedRs();
    positionOnRow(rs);
    rs.Edit();
    rs.Set("Desc", Desc);
    rs.Update();
}

bool clsCmpltdJob::Delete(bool askFirst) {
    Services& svc = engine_.svc;
    if (deleted_ || bookmark_.empty()) return false;
    // The collection may hold the last reference; keep the job alive to the end of its own deletion.
    const std::shared_ptr<clsCmpltdJob> self = shared_from_this();
    try {
        if (!engine_.CurrentGridItem && !engine_.CurrentGridJob) engine_.CurrentGridJob = self;
        if (Status != kJobGoesWithSchedule) {
            if (askFirst && svc.options().WarnPriorToDelete && *engine_.UiStarted) {
                const std::string question =
                    trimmed(ShareName).empty() ? svc.message(2001)
                                               : formatMessageText(svc.message(2010), {ShareName});
                if (!svc.confirm(question + "\r\r" + name_)) return false;
            }
            // A job whose task no longer exists (not loaded, or deleted elsewhere) simply goes; only the
            // job of a run-once task takes its task with it.
            const auto schedule = engine_.Schedules().GetItemWithId(automation::Variant(Id));
            // A task that refuses (the window holds it, its server keeps the batch) keeps its job too, and
            // the caller learns that nothing was deleted. One deleted already, earlier in a deletion of
            // several items together, takes this job along when the group commits.
            if (schedule && schedule->Typ() == kTypOnce) return schedule->Deleted() || schedule->Delete(true);
            if (Execon == kExecServer) {
                if (!DeleteAtServer()) {
                    svc.notify(8, "");
                    return false;
                }
                if (!trimmed(ShareName).empty()) DeleteSharedFiles();
            }
        }
        // The question and the server's answer let the program's loop run: another holder (a client, a
        // purge) may have deleted the job meanwhile, and its row is gone.
        if (deleted_) return false;
        localdb::Recordset& rs = engine_.completedRs();
        positionOnRow(rs);
        rs.Delete();
        deleted_ = true;
        const bool selected = engine_.CurrentGridJob.get() == this;
        svc.notify(selected ? 5 : 3, "");
        if (selected) engine_.CurrentGridJob.reset();
        if (ListDeletion* together = engine_.deletion)
            together->jobDeleted(*this);
        else
            engine_.CompletedJobs().Remove(automation::Variant(Bookmark()));
        return true;
    } catch (const FatalError&) {
        throw;
    } catch (const std::exception& e) {
        svc.fatal("clsCmpltdJob.Delete", e.what());
    }
    return false;
}

bool clsCmpltdJob::DeleteAtServer() {
    Services& svc = engine_.svc;
    try {
        const auto schedule = engine_.Schedules().GetScheduleRef(Id);
        const bool deleted =
            schedule && schedule->RmtSchedule() && schedule->RmtSchedule()->DeleteJobAtServer(BatchId, JobId);
        svc.notify(1, "");
        svc.pump();
        return deleted;
    } catch (...) {
        svc.notify(1, "");
        return false;
    }
}

void clsCmpltdJob::DeleteSharedFiles() {
    // What cannot be deleted (already gone, not ours, or reached through a folder another account may change)
    // is passed over, and the reason kept in the error log.
    for (const std::string& reason : removeSharedResult(ShareName)) engine_.svc.log("clsCmpltdJob.Delete", reason);
}

void clsCmpltdJob::DisplayInGrid(GridRow& row, int16_t indx) {
    Services& svc = engine_.svc;
    row.value(indx, 0, name_);
    row.value(indx, 1, Desc);
    std::string place = Execon == kExecLocal ? svc.message(3623) : Execon == kExecServer ? svc.message(3624) : "?";
    if (const auto schedule = engine_.Schedules().GetItemWithId(automation::Variant(Id))) {
        // The remote information begins with the one blank that parts it from the place.
        const std::string info = schedule->GetRemoteInfo();
        place += info;
        if (!info.empty()) place += ", " + std::to_string(JobId);
    }
    row.value(indx, 2, place);
    auto stamp = [](DaySerial t) { return formatShortDate(t) + "  " + formatShortTime(t); };
    if (StartTime != 0) row.value(indx, 3, stamp(StartTime));
    if (svc.taskTypeOfFile(unquoteFileName(name_)).code == kTaskReportWriter && Execon != kExecLocal)
        row.value(indx, 4, LastViewedOn != 0 ? stamp(LastViewedOn) : svc.message(630));
    else
        row.value(indx, 4, svc.message(629));
    row.value(indx, 5, svc.message(WithErrs != 0 ? 631 : 632));
}

void clsCmpltdJob::ViewResults() {
    Services& svc = engine_.svc;
    auto schedule = engine_.Schedules().GetScheduleRef(Id);
    if (!schedule) throw MessageError(kObjectErrorBase + 2018, "clsCmpltdJob.ViewResults", svc.message(2018));
    int16_t skipOptions = 0;
    const bool anyOption = !schedule->RsltsExprt().empty() || schedule->RsltsHtml() == 1 || schedule->RsltsCmd() == 1 ||
                           schedule->RsltsCrSnpShot() == 1 || schedule->RsltsPrt() == 1;
    if (LastViewedOn != 0 && anyOption && *engine_.UiStarted && svc.confirm(svc.message(2007))) skipOptions = 1;
    int16_t& busy = *engine_.BusyFlag;
    if (busy) throw MessageError(kObjectErrorBase + 2011, "clsCmpltdJob.ViewResults", svc.message(2011));
    busy = -1;
    struct Release {
        int16_t& flag;
        ~Release() { flag = 0; }
    } release{busy};
    bool ran = false;
    try {
        ran = RunRvr(*schedule, skipOptions);
    } catch (const std::exception& e) {
        markFailed(e.what());
        ran = false;
    }
    if (!ran) {
        // A failed view does not make the job itself a failed one.
        WithErrs = 0;
        schedule = engine_.Schedules().GetScheduleRef(Id);
        if (!schedule || !schedule->GUI())
            throw MessageError(kObjectErrorBase + 2003, "clsCmpltdJob.ViewResults",
                               svc.message(2003) + "\r\r" + ErrLines);
        svc.inform(svc.message(2003) + "\r\r" + ErrLines);
    }
    LastViewedOn = Clock::now();
    localdb::Recordset& rs = engine_.completedRs();
    positionOnRow(rs);
    rs.Edit();
    rs.Set("LastViewedOn", LastViewedOn);
    rs.Update();
}

void clsCmpltdJob::Collect() {
    if (Execon != kExecServer || WithErrs != 0 || LastViewedOn != 0) return;
    const auto schedule = engine_.Schedules().GetScheduleRef(Id);
    if (!schedule) return;
    if (!schedule->RsltsExprt().empty() || schedule->RsltsCmd() == 1 || schedule->RsltsCrSnpShot() == 1 ||
        schedule->RsltsPrt() == 1 || schedule->RsltsHtml() != 0)
        ViewResults();
}

} // namespace taskhost::engine
