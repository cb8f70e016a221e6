// The completed-job collection: keyed storage, loading from Completed, the purge, the timer's review,
// the follow-up of schedules and the grid's sort.
#include "engine/clsCmpltdJobs.h"

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/GridSort.h"
#include "engine/Services.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"

#include <automation/error.h>

#include <algorithm>
#include <climits>

namespace taskhost::engine {

// The collection is built on the first call, and the same one is handed out until
// ReleaseCompletedJobs drops it.
clsCmpltdJobs& Engine::CompletedJobs() {
    if (!completedJobs_) completedJobs_ = std::make_unique<clsCmpltdJobs>(*this);
    return *completedJobs_;
}

// After this the next CompletedJobs() call builds a new collection, so a reference taken before
// the release must not be used any more.
void Engine::ReleaseCompletedJobs() { completedJobs_.reset(); }

// Works out (batch * 31 + job) * 31 + schedule over the hashes of the parts. The multiplications
// make the order count, so a batch and a job with swapped numbers normally get different hashes.
size_t clsCmpltdJobs::JobKeyHash::operator()(const JobKey& k) const noexcept {
    const size_t h = std::hash<double>{}(k.batchId) * 31 + std::hash<double>{}(k.jobId);
    return h * 31 + std::hash<int32_t>{}(k.scheduleId);
}

// Both indexes hold positions in items_, so whatever removes or reorders jobs must call this
// before the next lookup. Where several jobs share the same three ids, jobs_ keeps the first,
// which is also the one the scan in GetItemWithId would meet.
void clsCmpltdJobs::reindex() {
    keys_.clear();
    jobs_.clear();
    for (size_t i = 0; i < items_.size(); ++i) {
        keys_[items_[i]->Bookmark()] = i;
        jobs_.try_emplace(JobKey{items_[i]->Id, double(items_[i]->BatchId), double(items_[i]->JobId)}, i);
    }
}

// The job must already be owned by a shared_ptr, because the list takes its share through
// shared_from_this. The bookmark has to be set beforehand, since it is the key; an empty or
// repeated one is fatal.
void clsCmpltdJobs::Add(clsCmpltdJob& job) {
    const std::string key = job.Bookmark();
    if (key.empty()) engine_.svc.fatal("clsCmpltdJobs.Add", "a completed job without a bookmark");
    if (!keys_.try_emplace(key, items_.size()).second) engine_.svc.fatal("clsCmpltdJobs.Add", "duplicate key " + key);
    // Unlike the bookmark, the three ids may repeat, and a repeat is passed over without
    // complaint. The position filed is items_.size(), the place the job takes in the push_back
    // that follows, so the order of these two steps matters.
    jobs_.try_emplace(JobKey{job.Id, double(job.BatchId), double(job.JobId)}, items_.size());
    items_.push_back(job.shared_from_this());
    engine_.svc.notify(3, "");
}

// The count is a 16-bit number: 32767 jobs are reported, while 32768 would turn into -32768 and
// therefore raises an overflow error.
int16_t clsCmpltdJobs::Count() const {
    if (items_.size() > static_cast<size_t>(SHRT_MAX)) automation::RaiseError(automation::kOverflow, "clsCmpltdJobs.Count");
    return static_cast<int16_t>(items_.size());
}

// Counts the server jobs that ended without errors and have not been viewed yet; a LastViewedOn of
// 0 stands for not viewed.
int16_t clsCmpltdJobs::CollectableResultSets() const {
    size_t n = 0;
    for (const auto& j : items_)
        if (j->Execon == kExecServer && j->LastViewedOn == 0 && j->WithErrs == 0) ++n;
    if (n > static_cast<size_t>(SHRT_MAX))
        automation::RaiseError(automation::kOverflow, "clsCmpltdJobs.CollectableResultSets");
    return static_cast<int16_t>(n);
}

// Scans the list, because jobs_ can be asked only with all three ids and here just the schedule is
// known.
bool clsCmpltdJobs::FindMtchngId(int32_t scheduleId) const {
    return std::any_of(items_.begin(), items_.end(), [&](const Item_t& j) { return j->Id == scheduleId; });
}

// Asks the index first and scans the list only where the index cannot settle the answer. Null
// means that no job matches.
clsCmpltdJobs::Item_t clsCmpltdJobs::GetItemWithId(int32_t scheduleId, double batchId, double jobId) const {
    const auto matches = [&](const Item_t& j) { return j->Id == scheduleId && j->BatchId == batchId && j->JobId == jobId; };
    if (const auto it = jobs_.find(JobKey{scheduleId, batchId, jobId}); it != jobs_.end()) {
        // The ids are open fields of the job and may have changed since it was filed, so a hit
        // counts only if the job still carries them; otherwise the scan decides.
        if (it->second < items_.size() && matches(items_[it->second])) return items_[it->second];
    } else if (batchId == batchId && jobId == jobId && batchId != 0 && jobId != 0) {
        // Comparing a number with itself fails only for NaN, so a NaN or zero id does not end here
        // but goes on to the scan.
        return nullptr;  // every job of the list is in the index (a zero may be written either way)
    }
    for (const auto& j : items_)
        if (matches(j)) return j;
    return nullptr;
}

// An unknown key gives null here, whereas Item turns the same case into an error.
clsCmpltdJobs::Item_t clsCmpltdJobs::Find(const std::string& key) const {
    const auto it = keys_.find(key);
    return it == keys_.end() ? nullptr : items_[it->second];
}

// A text is taken as a bookmark key, even if it consists of digits; anything else is converted to
// a position counted from 1. Item(1) is items_[0], and 0 or one more than the number of jobs
// raises the subscript error.
clsCmpltdJobs::Item_t clsCmpltdJobs::Item(const automation::Variant& indexOrKey) const {
    if (indexOrKey.IsText()) {
        auto found = Find(indexOrKey.ToString());
        if (!found) automation::RaiseError(automation::kInvalidProcedureCall, "clsCmpltdJobs.Item");
        return found;
    }
    const int32_t pos = indexOrKey.ToInt32();
    if (pos < 1 || pos > static_cast<int32_t>(items_.size()))
        automation::RaiseError(automation::kSubscriptOutOfRange, "clsCmpltdJobs.Item");
    return items_[static_cast<size_t>(pos - 1)];
}

// Item raises for an unknown key or position before anything has changed. The copied pointer keeps
// the job alive while its place in the list is erased.
void clsCmpltdJobs::Remove(const automation::Variant& indexOrKey) {
    const auto victim = Item(indexOrKey);
    items_.erase(std::find(items_.begin(), items_.end(), victim));
    reindex();
    engine_.svc.notify(3, "");
}

// Takes out a whole group with one rebuild of the indexes and one event, where calling Remove for
// each job would repeat both. The pointers are merely compared as addresses, and jobs of the set
// that are not in the list are ignored.
void clsCmpltdJobs::RemoveDeleted(const std::unordered_set<const clsCmpltdJob*>& deleted) {
    std::erase_if(items_, [&](const Item_t& j) { return deleted.count(j.get()) != 0; });
    reindex();
    engine_.svc.notify(3, "");
}

// Replaces the list as a whole. It raises no event and does not make the checks of Add, so the
// caller must hand over jobs with distinct, non-empty bookmarks.
void clsCmpltdJobs::ResetCollection(std::vector<Item_t> items) {
    items_ = std::move(items);
    reindex();
}

namespace {

// Column readers that take a Null (a column the writer left out, or a damaged row) as the empty value,
// so one odd row cannot keep the scheduler from starting.
int64_t integerOf(const localdb::Recordset& rs, const char* column) {
    const localdb::Value& v = rs.Field(column);
    return v.IsNull() ? 0 : v.AsInteger();
}
// A Null date becomes 0, which for LastViewedOn means not yet viewed.
double serialOf(const localdb::Recordset& rs, const char* column) {
    const localdb::Value& v = rs.Field(column);
    return v.IsNull() ? 0.0 : v.AsDouble();
}
std::string textOf(const localdb::Recordset& rs, const char* column) {
    const localdb::Value& v = rs.Field(column);
    if (v.IsNull()) return {};
    // A binary column is taken over byte for byte, zero bytes included.
    if (v.kind() == localdb::Value::Kind::Binary) {
        const localdb::Bytes b = v.AsBytes();
        return std::string(b.begin(), b.end());
    }
    return v.AsText();
}
// Values beyond 16 bits stop at the nearest limit instead of wrapping: 40000 becomes 32767, where
// a bare cast would give -25536.
int16_t shortOf(const localdb::Recordset& rs, const char* column) {
    return static_cast<int16_t>(std::clamp<int64_t>(integerOf(rs, column), SHRT_MIN, SHRT_MAX));
}
int32_t longOf(const localdb::Recordset& rs, const char* column) {
    return static_cast<int32_t>(std::clamp<int64_t>(integerOf(rs, column), INT32_MIN, INT32_MAX));
}

} // namespace

// Adds the stored jobs to the list without clearing it first, so it expects a collection that does
// not hold them yet: loading a row twice would end in the duplicate key check of Add. The
// schedules are needed first, as names and types come from them.
void clsCmpltdJobs::LoadFromDb() {
    Services& svc = engine_.svc;
    try {
        if (!engine_.CompletedRs) engine_.CompletedRs = engine_.SchedDb->OpenRecordset("Completed");
        localdb::Recordset& rs = *engine_.CompletedRs;
        const clsSchedules& schedules = engine_.Schedules();
        std::vector<Item_t> loaded;
        rs.ForEach([&](localdb::Recordset& row) {
            auto job = std::make_shared<clsCmpltdJob>(engine_);
            job->Status = shortOf(row, "Status");
            job->Id = longOf(row, "Id");
            // A job shows its schedule's present name and description; without a loaded schedule, none.
            if (const auto s = schedules.GetScheduleRef(job->Id)) {
                job->setName(s->Name());
                job->Desc = s->Desc();
                job->TaskType = s->TaskType();
            }
            job->Execon = shortOf(row, "Execon");
            job->LastViewedOn = serialOf(row, "LastViewedOn");
            job->StartTime = serialOf(row, "StartTime");
            job->EndTime = serialOf(row, "EndTime");
            job->WithErrs = shortOf(row, "WithErrs");
            job->ErrLines = textOf(row, "ErrLines");
            // These columns are read for server jobs alone; a local job keeps the initial values
            // of the fields.
            if (job->Execon == kExecServer) {
                job->BatchId = longOf(row, "BatchId");
                job->JobId = longOf(row, "JobId");
                job->TableName = textOf(row, "TableName");
                job->OverFlowTables = shortOf(row, "OverFlowTables");
                job->Columnmapping = textOf(row, "Columnmapping");
                job->RowLimitExceeded = shortOf(row, "RowLimitExceeded");
                job->BlobLimitExceeded = shortOf(row, "BlobLimitExceeded");
                job->ExecutionLimitExceeded = shortOf(row, "ExecutionLimitExceeded");
                job->ShareName = textOf(row, "ShareName");
                job->AltType = textOf(row, "AltType");
                job->AltConnection = textOf(row, "AltConnectString");
            }
            // Add files the job under this bookmark, so it must be set before the job leaves the
            // walk.
            job->setBookmark(row.Bookmark());
            loaded.push_back(std::move(job));
            return true;
        });
        // Filed after the walk: Add raises its event, and a listener may read the table meanwhile.
        for (auto& job : loaded) Add(*job);
        keepHighestId(loaded);
        svc.pump();
    } catch (const FatalError&) {
        // A fatal error raised inside, for example by Add, passes on as it is and is not reported
        // again under this method's name.
        throw;
    } catch (const std::exception& e) {
        svc.fatal("CmpltdJobs.LoadFromDb. ", std::string("CmpltdJobs.LoadFromDb. ") + e.what());
    }
}

// A job carries the Id of its task, which may be gone: its task deleted while the job stayed (the
// program ended between the two), or lost in a repair. The file's mark of the Id last given is raised
// to the highest such Id, so that no new task takes it over, with the task's jobs.
void clsCmpltdJobs::keepHighestId(const std::vector<Item_t>& loaded) {
    if (!engine_.SchedDb || loaded.empty()) return;
    int32_t highest = 0;
    // With jobs of tasks 4, 9 and 7 the highest is 9: a mark of 6 is raised to 9, while a mark of
    // 12 stays, because the mark is never lowered here.
    for (const auto& job : loaded) highest = std::max(highest, job->Id);
    try {
        const auto mark = engine_.SchedDb->KeyMark("Schedules", "Id");
        if (!mark || *mark < highest) engine_.SchedDb->RaiseKeyMark("Schedules", "Id", highest);
    } catch (const localdb::DaoError& e) {
        // The next task is given an Id above the stored ones all the same.
        engine_.svc.log("CmpltdJobs.LoadFromDb", std::string("the highest task Id of the jobs was not kept: ") + e.what());
    }
}

// Deletes the local jobs that have reached the age set in the options; server jobs stay whatever
// their age. With a setting of 7, a job started on day 100 goes on day 107, and with 0 even a job
// started today goes.
void clsCmpltdJobs::PurgeReview() {
    const int64_t today = dayNumber(Clock::now());
    const int16_t after = engine_.svc.options().PurgeCompletedAfter;
    // The walk runs over a copy, so jobs may leave items_ during it without upsetting the loop,
    // and the copy keeps each job alive until the end.
    const std::vector<Item_t> snapshot = items_;
    for (const auto& job : snapshot) {
        // Whole calendar days: a job started yesterday evening is one day old this morning.
        if (job->Execon == kExecLocal && today - dayNumber(job->StartTime) >= after) job->Delete(false);
    }
}

// Does nothing unless automatic collection is switched on. Every job is asked to collect, local
// ones included, over a copy of the list as in PurgeReview.
void clsCmpltdJobs::ReviewItems() {
    if (!engine_.svc.runSettings().IsAutoCollectRemoteResults) return;
    const std::vector<Item_t> snapshot = items_;
    for (const auto& job : snapshot) job->Collect();
}

void clsCmpltdJobs::ReviewForSchdlDel(const clsSchedule& schedule) { ReviewForSchdlDel({schedule.Id()}); }

// Deletes all jobs of the given schedules in one walk. Jobs already marked as deleted are passed
// over, so none is deleted twice.
void clsCmpltdJobs::ReviewForSchdlDel(const std::unordered_set<int32_t>& scheduleIds) {
    const std::vector<Item_t> snapshot = items_;
    for (const auto& job : snapshot) {
        if (!scheduleIds.count(job->Id) || job->Deleted()) continue;
        // The status is set before the call, so that Delete already finds the job marked as going
        // with its schedule.
        job->Status = kJobGoesWithSchedule;
        job->Delete();
    }
}

// Passes the changed schedule to each of its jobs and raises one event for all of them, or none if
// no job belongs to it. The loop runs over items_ itself, so Revise must not add or remove jobs.
bool clsCmpltdJobs::ReviewForSchdlRvs(const clsSchedule& schedule) {
    bool matched = false;
    for (const auto& job : items_) {
        if (job->Id != schedule.Id()) continue;
        job->Revise(schedule);
        matched = true;
    }
    if (matched) engine_.svc.notify(3, "");
    return matched;
}

// Gives the text by which Sort orders a column. An unknown column gives every job the same empty
// key.
std::string clsCmpltdJobs::SortKey(const clsCmpltdJob& job, int16_t column) const {
    Services& svc = engine_.svc;
    switch (column) {
    case 0:
        return job.Name();
    case 1:
        return job.Desc;
    case 2:
        return job.Execon == kExecLocal ? svc.message(3623) : job.Execon == kExecServer ? svc.message(3624) : "";
    case 3:
        return formatStamp(job.StartTime);
    case 4:
        return job.LastViewedOn != 0 ? formatStamp(job.LastViewedOn) : "not yet viewed";
    case 5:
        return job.WithErrs != 0 ? "dbl click here to view errors..." : "no errors";
    default:
        return "";
    }
}

// Returns the new position of the selected job counted from 1, or 0 for no selection: a job that
// lands in items_[4] gives 5. ResetCollection has rebuilt keys_ by the time it is searched, so the
// position found is the one after sorting.
int32_t clsCmpltdJobs::Sort(int16_t column, const std::string& selected) {
    ResetCollection(gridSorted(items_, [&](const clsCmpltdJob& item) { return SortKey(item, column); }));
    if (selected.empty()) return 0;
    // A selected job that has gone meanwhile is simply not selected again.
    const auto it = keys_.find(selected);
    return it == keys_.end() ? 0 : static_cast<int32_t>(it->second + 1);
}

} // namespace taskhost::engine
