// The one collection of all tasks of the process, keyed by each task's bookmark text, in insertion
// order until sorted: loading from the local database, the review passes of the timer, sorting for the
// task grid and the look-ups by Id that the completed jobs and the automation classes use.
#pragma once
#include "engine/clsSchedule.h"

#include <automation/variant.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace taskhost::engine {

class Engine;

class clsSchedules {
public:
    explicit clsSchedules(Engine& engine) : engine_(engine) {}

    using Item_t = std::shared_ptr<clsSchedule>;

    // Adds the schedule at the end under its bookmark key; a schedule without a bookmark or with a key
    // already present is fatal.
    bool Add(clsSchedule& schedule);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    std::shared_ptr<clsSchedule> Create();
    // A new schedule with the creation values of `initial` (see clsSchedule::FromInitial).
    std::shared_ptr<clsSchedule> CreateLike(const clsSchedule& initial);
    // 1-based position or key; an unknown one raises 5.
    std::shared_ptr<clsSchedule> Item(const automation::Variant& indexOrKey) const;
    std::shared_ptr<clsSchedule> Find(const std::string& key) const;
    void Remove(const automation::Variant& keyOrIndex);
    // Removes these schedules (deleted together) in one pass; the others keep their order.
    void RemoveDeleted(const std::unordered_set<const clsSchedule*>& deleted);
    const std::vector<Item_t>& GetCollection() const { return items_; }
    void ResetCollection(std::vector<Item_t> items);
    std::vector<Item_t>::const_iterator begin() const { return items_.begin(); }
    std::vector<Item_t>::const_iterator end() const { return items_.end(); }

    std::shared_ptr<clsSchedule> GetItemWithId(const automation::Variant& schdlId,
                                               const automation::Variant& rmtSchdlId = automation::Variant::Missing()) const;
    std::shared_ptr<clsSchedule> GetScheduleRef(int32_t inId) const;
    // Copies Name, Desc and TaskType of the task onto any automation object (a completed job).
    void CopyAttrbs(int32_t schdlId, automation::Dispatch& obj) const;
    void DeleteIfOnceOnly(int32_t id);

    void LoadFromDb();
    // Reads a stored task's row back into its record (an edit given up without saving).
    void Reload(clsSchedule& schedule);
    void ReviewItems(int16_t mode);
    // Reorders by one grid column (0..7); the same column again reverses the order. Returns the new
    // 1-based position of the task whose bookmark key is `selected` (0 when none is given or found).
    int32_t Sort(int16_t column, const std::string& selected = {});
    std::string SortKey(clsSchedule& s, int16_t column) const;
    // Whether a local task will still run here (active, nothing else in its status, with a next run): the
    // scheduler has work. WillNotRun is the same question as the exit warning asks it ("these tasks will
    // not run if you leave").
    bool HasLocalTasksToRun() const;
    bool WillNotRun() const { return HasLocalTasksToRun(); }

private:
    // What stays the same while rows of Schedules are read: where each column is, and the task type of
    // each file met so far.
    struct RowReader;
    // Hands the cursor's row to the record step by step; with repairNextRun a stale next run of a local
    // task is computed again and stored.
    void readRow(localdb::Recordset& rs, RowReader& reader, clsSchedule& s, bool repairNextRun);

    Engine& engine_;
    std::vector<Item_t> items_;
    // The position of the schedule under a key text (the bookmark's bytes as three digits each).
    std::optional<size_t> positionOf(const std::string& keyText) const;
    // The loader adds its rows' schedules without looking for their keys one by one, and checks them all
    // at once when the rows are read (from: the first position it added).
    void addLoaded(std::shared_ptr<clsSchedule> schedule);
    void requireDistinctKeys(size_t from);
};

} // namespace taskhost::engine
