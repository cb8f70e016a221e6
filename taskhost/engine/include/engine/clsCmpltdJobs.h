// The one collection of completed jobs of the process, keyed by each job's bookmark text, in insertion
// order until sorted: loading from Completed at start, the hourly purge of old local jobs, the timer's
// collection of server results, the follow-up of deleted and revised schedules, and the grid's sort.
#pragma once
#include "engine/clsCmpltdJob.h"

#include <automation/variant.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace taskhost::engine {

class Engine;
class clsSchedule;

class clsCmpltdJobs {
public:
    explicit clsCmpltdJobs(Engine& engine) : engine_(engine) {}

    using Item_t = std::shared_ptr<clsCmpltdJob>;

    // Files the job under its bookmark text and announces the change (event 3); any failure is fatal.
    void Add(clsCmpltdJob& job);
    // Server result sets nobody has looked at yet.
    int16_t CollectableResultSets() const;
    int16_t Count() const;
    bool FindMtchngId(int32_t scheduleId) const;
    const std::vector<Item_t>& GetCollection() const { return items_; }
    std::vector<Item_t>::const_iterator begin() const { return items_.begin(); }
    std::vector<Item_t>::const_iterator end() const { return items_.end(); }
    Item_t GetItemWithId(int32_t scheduleId, double batchId, double jobId) const;
    // 1-based position (9 outside) or bookmark key (5 when unknown).
    Item_t Item(const automation::Variant& indexOrKey) const;
    Item_t Find(const std::string& key) const;
    void LoadFromDb();
    // Deletes, without asking, every local job that started at least PurgeCompletedAfter days ago.
    void PurgeReview();
    void Remove(const automation::Variant& indexOrKey);
    // Removes these jobs (deleted together) in one pass and announces the change once (event 3).
    void RemoveDeleted(const std::unordered_set<const clsCmpltdJob*>& deleted);
    void ResetCollection(std::vector<Item_t> items);
    // Deletes the jobs of a deleted schedule (of several, in one pass).
    void ReviewForSchdlDel(const clsSchedule& schedule);
    void ReviewForSchdlDel(const std::unordered_set<int32_t>& scheduleIds);
    bool ReviewForSchdlRvs(const clsSchedule& schedule);
    // Collects finished server results when the setting says so.
    void ReviewItems();
    // Reorders by one grid column (0..5); the same column again reverses. Returns the new 1-based
    // position of the job whose key is `selected` (0 when none is given or it has gone).
    int32_t Sort(int16_t column, const std::string& selected = {});
    std::string SortKey(const clsCmpltdJob& job, int16_t column) const;

private:
    void reindex();
    void keepHighestId(const std::vector<Item_t>& loaded);

    Engine& engine_;
    std::vector<Item_t> items_;
    std::unordered_map<std::string, size_t, localdb::BookmarkTextHash> keys_;  // bookmark text -> position
    // Position of the first job of each task, batch and job number: a poll looks up every job it
    // reads. A job's three numbers are set before it joins the list.
    struct JobKey {
        int32_t scheduleId;
        double batchId, jobId;
        bool operator==(const JobKey&) const = default;
    };
    struct JobKeyHash {
        size_t operator()(const JobKey& k) const noexcept;
    };
    std::unordered_map<JobKey, size_t, JobKeyHash> jobs_;
};

} // namespace taskhost::engine
