// The schedule collection: keyed storage, look-ups, the review passes, sorting and the exit question.
#include "engine/clsSchedules.h"

#include "engine/Engine.h"
#include "engine/Errors.h"
#include "engine/GridSort.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/Services.h"
#include "engine/Transaction.h"
#include "ScheduleBlocks.h"

#include <automation/dispatch.h>
#include <automation/error.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <utility>

namespace taskhost::engine {

Engine::Engine(Services& services, CursorSlots slots)
    : svc(services), RmtSchdlRs(slots.rmtSchdl ? *slots.rmtSchdl : ownRmt_),
      SchdlBdoRs(slots.schdlBdo ? *slots.schdlBdo : ownBdo_),
      SchedulesRs(slots.schedules ? *slots.schedules : ownSchedules_),
      CompletedRs(slots.completed ? *slots.completed : ownCompleted_) {}
Engine::~Engine() = default;

clsSchedules& Engine::Schedules() {
    if (!schedules_) schedules_ = std::make_unique<clsSchedules>(*this);
    return *schedules_;
}

void Engine::ReleaseSchedules() { schedules_.reset(); }

namespace {
[[noreturn]] void noCursor(const char* which) {
    throw localdb::DaoError(localdb::kReservedError, std::string("the ") + which + " cursor is not open");
}
} // namespace

localdb::Recordset& Engine::schedulesRs() {
    if (!SchedulesRs) noCursor("Schedules");
    return *SchedulesRs;
}
localdb::Recordset& Engine::schdlBdoRs() {
    if (!SchdlBdoRs) noCursor("SchdlBDO");
    return *SchdlBdoRs;
}
localdb::Recordset& Engine::rmtSchdlRs() {
    if (!RmtSchdlRs) noCursor("RmtSchdl");
    return *RmtSchdlRs;
}
localdb::Recordset& Engine::completedRs() {
    if (!CompletedRs) noCursor("Completed");
    return *CompletedRs;
}

bool moveFirst(localdb::Recordset& rs) {
    try {
        rs.MoveFirst();
        return true;
    } catch (const localdb::DaoError& e) {
        if (e.number() != localdb::kNoCurrentRecord) throw;
        return false;
    }
}

namespace {

// The bookmark a key text names (three decimal digits a byte); none for a text that names none.
std::optional<RowMark> bookmarkOfKey(std::string_view text) {
    if (text.empty() || text.size() % 3 != 0) return std::nullopt;
    localdb::Bytes bytes;
    bytes.reserve(text.size() / 3);
    for (size_t i = 0; i < text.size(); i += 3) {
        int value = 0;
        for (size_t j = i; j < i + 3; ++j) {
            if (text[j] < '0' || text[j] > '9') return std::nullopt;
            value = value * 10 + (text[j] - '0');
        }
        if (value > 255) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return RowMark(bytes);
}

} // namespace

// The collection keeps no index of its keys: a look-up by key is rare (deleting a task, restoring the
// selection after a sort), and a linear one costs less than keeping an index for every task of a large
// collection.
std::optional<size_t> clsSchedules::positionOf(const std::string& keyText) const {
    const auto bookmark = bookmarkOfKey(keyText);
    if (!bookmark) return std::nullopt;
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->bookmark_ == *bookmark) return i;
    return std::nullopt;
}

bool clsSchedules::Add(clsSchedule& schedule) {
    if (schedule.bookmark_.empty()) engine_.svc.fatal("clsSchedules.Add", "a schedule without a bookmark");
    // A second task under a key already listed is refused, not filed: the caller is told, and the list and
    // the program go on as they were.
    for (const auto& item : items_)
        if (item->bookmark_ == schedule.bookmark_)
            throw MessageError(kObjectErrorBase + 2657, "clsSchedules.Add",
                               engine_.svc.message(2657) + "\r\rThe key " + schedule.Bookmark() +
                                   " is listed already (task " + std::to_string(item->Id()) + ").");
    items_.push_back(schedule.shared_from_this());
    return true;
}

void clsSchedules::addLoaded(std::shared_ptr<clsSchedule> schedule) {
    if (schedule->bookmark_.empty()) engine_.svc.fatal("clsSchedules.Add", "a schedule without a bookmark");
    items_.push_back(std::move(schedule));
}

void clsSchedules::requireDistinctKeys(size_t from) {
    // Rows read in Id order come in the order they were stored (the bookmark's) as a rule: keys that
    // only grow are distinct without sorting them.
    bool growing = true;
    std::optional<uint64_t> last;
    for (size_t i = from; i < items_.size() && growing; ++i) {
        const auto key = items_[i]->bookmark_.packed();
        growing = key && (!last || *key > *last);
        last = key;
    }
    if (growing && from == 0) return;
    std::vector<std::pair<uint64_t, size_t>> packed;
    std::vector<std::pair<std::string, size_t>> longer;
    packed.reserve(items_.size() - from);
    for (size_t i = from; i < items_.size(); ++i) {
        if (const auto key = items_[i]->bookmark_.packed())
            packed.emplace_back(*key, i);
        else
            longer.emplace_back(localdb::BookmarkText(items_[i]->bookmark_.bytes()), i);
    }
    auto twice = [this](auto& keys) {
        std::sort(keys.begin(), keys.end());
        for (size_t k = 1; k < keys.size(); ++k)
            if (keys[k].first == keys[k - 1].first)
                engine_.svc.fatal("clsSchedules.Add", "duplicate key " + items_[keys[k].second]->Bookmark());
    };
    twice(packed);
    twice(longer);
    // Against the tasks held before: a load into an empty collection, as at every start, has none.
    for (size_t i = 0; i < from; ++i)
        for (size_t j = from; j < items_.size(); ++j)
            if (items_[i]->bookmark_ == items_[j]->bookmark_)
                engine_.svc.fatal("clsSchedules.Add", "duplicate key " + items_[j]->Bookmark());
}

std::shared_ptr<clsSchedule> clsSchedules::Create() {
    return std::allocate_shared<clsSchedule>(blocks::Allocator<clsSchedule>(), engine_);
}

std::shared_ptr<clsSchedule> clsSchedules::CreateLike(const clsSchedule& initial) {
    return std::allocate_shared<clsSchedule>(blocks::Allocator<clsSchedule>(), engine_, initial,
                                             clsSchedule::FromInitial());
}

std::shared_ptr<clsSchedule> clsSchedules::Find(const std::string& key) const {
    const auto position = positionOf(key);
    return position ? items_[*position] : nullptr;
}

std::shared_ptr<clsSchedule> clsSchedules::Item(const automation::Variant& indexOrKey) const {
    if (indexOrKey.IsText()) {
        auto found = Find(indexOrKey.ToString());
        if (!found) automation::RaiseError(5, "clsSchedules.Item");
        return found;
    }
    const int32_t pos = indexOrKey.ToInt32();
    if (pos < 1 || pos > Count()) automation::RaiseError(9, "clsSchedules.Item");
    return items_[static_cast<size_t>(pos - 1)];
}

void clsSchedules::Remove(const automation::Variant& keyOrIndex) {
    const auto victim = Item(keyOrIndex);
    items_.erase(std::find(items_.begin(), items_.end(), victim));
}

void clsSchedules::RemoveDeleted(const std::unordered_set<const clsSchedule*>& deleted) {
    std::erase_if(items_, [&](const Item_t& s) { return deleted.count(s.get()) != 0; });
}

void clsSchedules::ResetCollection(std::vector<Item_t> items) { items_ = std::move(items); }

std::shared_ptr<clsSchedule> clsSchedules::GetItemWithId(const automation::Variant& schdlId,
                                                         const automation::Variant& rmtSchdlId) const {
    int32_t wanted = 0;
    try {
        wanted = !schdlId.IsMissing() ? schdlId.ToInt32() : rmtSchdlId.ToInt32();
    } catch (...) {
        return nullptr;
    }
    return GetScheduleRef(wanted);
}

std::shared_ptr<clsSchedule> clsSchedules::GetScheduleRef(int32_t inId) const {
    for (const auto& s : items_)
        if (s->Id() == inId) return s;
    return nullptr;
}

void clsSchedules::CopyAttrbs(int32_t schdlId, automation::Dispatch& obj) const {
    const auto s = GetScheduleRef(schdlId);
    if (!s) return;
    auto step = [](auto&& f) {
        try {
            f();
        } catch (...) {
        }
    };
    step([&] { obj.Let("Name", automation::Variant(s->Name())); });
    step([&] { obj.Let("Desc", automation::Variant(s->Desc())); });
    step([&] { obj.Let("TaskType", automation::Variant(s->TaskType())); });
}

void clsSchedules::DeleteIfOnceOnly(int32_t id) {
    const auto s = GetItemWithId(automation::Variant(id));
    if (!s) automation::RaiseError(5, "clsSchedules.DeleteIfOnceOnly");
    if (s->Typ() == kTypOnce) s->Delete(true);
}

void clsSchedules::ReviewItems(int16_t mode) {
    if (items_.empty()) return;
    Services& svc = engine_.svc;
    if (mode == 6) {
        if (svc.options().IgnoreServerTasks) return;
        if (!svc.enterCriticalRegion()) return;
    }
    // A review may remove schedules (a once-only task deleted after its run); walk a snapshot.
    const std::vector<Item_t> snapshot = items_;
    // The server poll stores the finished jobs of many batches; their local commits are grouped, so
    // the disk is synced about every quarter second instead of once per batch. A poll cut short
    // loses nothing the server does not still hold: the next poll meets those jobs again.
    GroupedCommits commits(mode == 6);
    for (const auto& s : snapshot) {
        commits.step();
        try {
            s->CyclicReview(mode);
        } catch (const FatalError&) {
            throw;
        } catch (const std::exception& e) {
            svc.log("clsSchedules.ReviewItems", std::to_string(s->Id()) + ": " + e.what());
        }
    }
    if (mode == 6) {
        try {
            svc.detachServer();
        } catch (const std::exception& e) {
            svc.log("clsSchedules.ReviewItems", e.what());
        }
        svc.leaveCriticalRegion();
    }
}

std::string clsSchedules::SortKey(clsSchedule& s, int16_t column) const {
    Services& svc = engine_.svc;
    switch (column) {
    case 0:
        return s.Name();
    case 1:
        return s.Desc();
    case 2:
        if (!(s.Status() & kStatusActive) || s.NextExecTime() == 0) return svc.message(2801);
        return formatStamp(s.NextExecTime());
    case 3:
        return s.GetStatusDesc();
    case 4:
        if (s.Execon() == kExecServer) return s.GetRemoteInfo();
        return svc.message(3623);
    case 5:
        return formatHourMinute(s.RunAtTime());
    case 6:
        return s.FreqText();
    case 7:
        return formatStamp(s.Typ() == kTypOnce ? s.RunAtTime() : s.RecurStartDate());
    default:
        return "";
    }
}

int32_t clsSchedules::Sort(int16_t column, const std::string& selected) {
    if (items_.size() > static_cast<size_t>(SHRT_MAX)) automation::RaiseError(6, "clsSchedules.Sort");
    ResetCollection(gridSorted(items_, [&](clsSchedule& item) { return SortKey(item, column); }));
    if (selected.empty()) return 0;
    // A selection that is no longer in the collection (deleted meanwhile) is simply not restored.
    const auto position = positionOf(selected);
    return position ? static_cast<int32_t>(*position + 1) : 0;
}

std::vector<size_t> gridSortOrder(const std::vector<std::string>& keys) {
    struct Entry {
        std::string folded;
        size_t old;
    };
    std::vector<Entry> list;
    list.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        Entry e{keys[i], i};
        for (auto& c : e.folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        list.push_back(std::move(e));
    }
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.folded < b.folded; });
    // Already in order when every place holds the key it would hold after sorting.
    bool changed = false;
    for (size_t p = 0; p < list.size() && !changed; ++p) changed = keys[list[p].old] != keys[p];
    std::vector<size_t> order;
    order.reserve(list.size());
    if (changed)
        for (const Entry& e : list) order.push_back(e.old);
    else
        for (auto it = list.rbegin(); it != list.rend(); ++it) order.push_back(it->old);
    return order;
}

bool clsSchedules::HasLocalTasksToRun() const {
    for (const auto& s : items_)
        if (s->Execon() == kExecLocal && s->NextExecTime() != 0 && s->Status() == kStatusActive) return true;
    return false;
}

} // namespace taskhost::engine
