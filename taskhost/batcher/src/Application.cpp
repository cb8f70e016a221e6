// Application: the entry object of the library. Creating it brings the local database up in a process
// the object system started; it hands out the collections and the options, reads the program's version
// record, lets a client hold the scheduler's busy flag, and brings the main window up.
#include "Classes.h"

#include "batcher/Batcher.h"

#include "engine/Engine.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"
#include "ui/TaskList.h"

#include <unistd.h>

#include <climits>
#include <optional>

#ifndef TASKHOST_VERSION_MAJOR
#define TASKHOST_VERSION_MAJOR 6
#define TASKHOST_VERSION_MINOR 0
#endif

namespace taskhost::batcher {

namespace {

// The program's version record.
struct VersionRecord {
    std::string Comments = "Runs reports, macros and programs at their times, here or on the request server";
    std::string CompanyName = "Talvex";
    std::string LegalCopyright = "Copyright (C) Talvex. All rights reserved.";
    int32_t Major = TASKHOST_VERSION_MAJOR;
    int32_t Minor = TASKHOST_VERSION_MINOR;
};

const VersionRecord& Version() {
    static const VersionRecord v;
    return v;
}

// The program's file name without folder and extension.
std::string ExeName() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string name = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("taskhost");
    name = name.substr(name.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

class Application : public Class<Application> {
public:
    static constexpr std::string_view kClassName = "Application";
    static std::span<const Member<Application>> MemberTable();

    Application() { BringUpForClient(); }
    // A client that goes without giving the busy flag back (it ended, or forgot) does not keep the
    // scheduler from running its tasks.
    ~Application() override {
        if (holdsBusy_ && modMain::BusyFlag) modMain::BusyFlag = 0;
    }

    Variant MutuallyExclusive(const Variant& signal) {
        if (!signal.ToBool()) {
            // Only the holder gives the flag back: a run or another client holding it keeps it.
            if (holdsBusy_) modMain::BusyFlag = 0;
            holdsBusy_ = false;
            return {};
        }
        if (modMain::BusyFlag) Global::RaiseMessage(5601);
        modMain::BusyFlag = -1;
        holdsBusy_ = true;
        return {};
    }

    Variant Visible() {
        if (request_) return {};
        request_.emplace();
        request_->GoCommand("");
        return {};
    }

private:
    bool holdsBusy_ = false;
    std::optional<ui::ServiceRequest> request_;
};

Variant Text(const std::string& s) { return Variant(s); }

std::span<const Member<Application>> Application::MemberTable() {
    using K = CallKind;
    static const auto table = batcher::MemberTable<Application>({
        {"Comments", K::PropertyGet, 0, 0, 0, [](Application&, Args&) { return Text(Version().Comments); }},
        {"CompanyName", K::PropertyGet, 0, 0, 0, [](Application&, Args&) { return Text(Version().CompanyName); }},
        {"Completed", K::PropertyGet, 0, 0, 0, [](Application&, Args&) { return Variant(NewCompletedJobs()); }},
        {"EXEname", K::PropertyGet, 0, 0, 0, [](Application&, Args&) { return Text(ExeName()); }},
        {"LegalCopyRight", K::PropertyGet, 0, 0, 0, [](Application&, Args&) { return Text(Version().LegalCopyright); }},
        {"Major", K::PropertyGet, 0, 0, 0, [](Application&, Args&) { return Variant(Version().Major); }},
        {"Minor", K::PropertyGet, 0, 0, 0, [](Application&, Args&) { return Variant(Version().Minor); }},
        {"Options", K::PropertyGet, 0, 0, 0, [](Application&, Args&) { return Variant(NewOptions()); }},
        {"RegisteredCompany", K::PropertyGet, 0, 0, 0,
         [](Application&, Args&) { return Text(clsEnv::Instance().RegisteredCompany()); }},
        {"RegisteredUser", K::PropertyGet, 0, 0, 0,
         [](Application&, Args&) { return Text(clsEnv::Instance().RegisteredUser()); }},
        {"Schedules", K::PropertyGet, 0, 0, 0, [](Application&, Args&) { return Variant(NewSchedules()); }},
        {"MutuallyExclusive", K::Method, 1, 0, 0b1, [](Application& a, Args& x) { return a.MutuallyExclusive(x[0]); }},
        {"Visible", K::Method, 0, 0, 0, [](Application& a, Args&) { return a.Visible(); }},
    });
    return table;
}

} // namespace

ObjectRef NewApplication() { return std::make_shared<Application>(); }

bool StartedByObjectSystem = false;

void BringUpForClient() {
    if (!StartedByObjectSystem || modDb::SchedDb) return;
    if (clsEnv::Instance().Debugging() || modMain::IsRepairCommand(modMain::CommandLine)) return;
    // A file that cannot be opened (a newer scheduler's, or an upgrade declined) is the client's to
    // know: an object over no database would fail at its first use.
    if (!modDb::OpenDb())
        throw automation::AutomationError(automation::kCannotCreateObject, kLibrary,
                                          automation::StandardErrorText(automation::kCannotCreateObject) +
                                              " (the local database " + modDb::SchedDbPath + " could not be opened)");
    modMain::InitRunState();
    modDb::LoadDb();
}

void RaiseRefused(const std::string& why) {
    throw automation::AutomationError(automation::kObjectErrorBase + 1, kLibrary, why);
}

} // namespace taskhost::batcher
