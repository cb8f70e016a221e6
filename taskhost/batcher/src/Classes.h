// The library's classes as the rest of the library makes them: each class file defines its factory;
// the public ones that clients create are listed with their identifiers in Server.cpp.
#pragma once
#include "Members.h"

#include <memory>
#include <string>

namespace taskhost::engine {
class clsSchedule;
class clsCmpltdJob;
class Engine;
} // namespace taskhost::engine

namespace taskhost::batcher {

// The engine whose collections the classes show.
engine::Engine& Engine();

ObjectRef NewApplication();
ObjectRef NewOptions();
ObjectRef NewSchedules();
// A Schedule with a new, empty task of its own.
ObjectRef NewScheduleObject();
ObjectRef NewCompletedJobs();
ObjectRef NewServiceRequest();
ObjectRef NewCompletedJob(const std::shared_ptr<engine::clsCmpltdJob>& job);

// Where the scheduler's window holds the task, as a refusal of what the window holds names it: "open in
// the scheduler's window (its task editor)", or its details.
std::string OpenInWindowText(const engine::clsSchedule& task);

// An internal record carried as an object reference, for the members that take one (Schedule.Schedule,
// CompletedJob.Completed). It has no members: clients cannot make one, so what they pass is refused.
template <class T>
class RecordRef : public automation::DispatchImpl<RecordRef<T>> {
public:
    static constexpr std::string_view kClassName = "Record";
    static std::span<const Member<RecordRef>> MemberTable() { return {}; }
    explicit RecordRef(std::shared_ptr<T> r) : record(std::move(r)) {}
    std::shared_ptr<T> record;
};

// The record a member's object argument carries: Nothing gives none, any other object is a type mismatch.
template <class T>
std::shared_ptr<T> RecordOf(const Variant& value) {
    ObjectRef object = value.ToObject();
    if (!object) return nullptr;
    auto* ref = dynamic_cast<RecordRef<T>*>(object.get());
    if (!ref) automation::RaiseError(automation::kTypeMismatch, kLibrary);
    return ref->record;
}

} // namespace taskhost::batcher
