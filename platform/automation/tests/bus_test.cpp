// Objects of another process over a private session bus: the server is started by the bus from the
// service file that registration wrote, answers late-bound calls with every value type, by-reference
// arguments, objects and errors, and ends when its objects are released.
#include "automation/bus.h"
#include "automation/calls.h"
#include "automation/collection.h"
#include "automation/creation.h"
#include "error_of.h"
#include "private_bus.h"

#include <gtest/gtest.h>

#include <pwd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace automation;
using automation::testing::ErrorOf;
namespace fs = std::filesystem;

namespace {

const ClassEntry kRemote{"SuiteTest.Remote", "{0D3E3A10-5C2B-4D0B-9E55-000000000010}", "Remote test class"};

class Bus : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("automation-bus-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "registry");
        ::setenv("SUITE_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
        const std::string failed = bus_.Start(root_);
        ASSERT_EQ(failed, "");
        bus::RegisterLocalServerClass(kRemote, "org.talvex.SuiteTest", TEST_SERVER_PROGRAM);
    }
    void TearDown() override {
        bus_.Stop();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    static bool Ends(pid_t pid) { return automation::testing::PrivateBus::Ends(pid); }

    fs::path root_;
    automation::testing::PrivateBus bus_;
};

} // namespace

TEST_F(Bus, LateBoundCallsReachTheServerProcess) {
    EXPECT_TRUE(fs::exists(root_ / "data" / "dbus-1" / "services" / "org.talvex.SuiteTest.service"));
    ObjectRef counter = CreateObject("SuiteTest.Remote");
    const pid_t server = counter->Get("process").ToInt32();
    EXPECT_NE(server, ::getpid());
    EXPECT_EQ(counter->ClassName(), "Counter");
    const auto members = counter->Members();
    ASSERT_EQ(members.size(), 9u);
    EXPECT_EQ(members[2].name, "Add");
    EXPECT_EQ(members[2].byRef, 0b10u);

    counter->Let("Value", Variant(int16_t{40}));
    std::vector<Variant> args{Variant(2), Variant(int16_t{10})};
    EXPECT_EQ(counter->Invoke("Add", CallKind::Method, args), Variant(42));
    EXPECT_EQ(args[1], Variant(12)) << "by-reference argument written back";
    EXPECT_EQ(args[0], Variant(2));

    ObjectRef child = counter->Get("Child").ToObject();
    EXPECT_EQ(counter->Get("Child").ToObject(), child) << "one proxy per remote object";
    child->Let("Value", Variant(7));
    EXPECT_EQ(counter->Get("Child").ToObject()->Get("Value"), Variant(7));
    EXPECT_EQ(counter->Call("IsChild", {child}), Variant(true)) << "an object passed back is the server's own";

    const Variant values[] = {
        Variant(), Variant::Null(), Variant(int16_t{-7}), Variant(-70000), Variant(2.5), Variant::Date(36585.75),
        Variant("text with\nnewline"), Variant(true), Variant(false), Variant::ErrorValue(5),
        Variant(std::vector<Variant>{Variant(1), Variant("a"), Variant(std::vector<Variant>{Variant(2.0)})}),
        Variant(std::vector<uint8_t>{0, 1, 255}), Variant(std::vector<Variant>{}),
    };
    for (const auto& v : values) EXPECT_EQ(counter->Call("Echo", {v}), v) << v;

    const auto failed = automation::testing::Raise([&] { counter->Call("Fail"); });
    EXPECT_EQ(failed.number, kObjectErrorBase + 9);
    EXPECT_EQ(failed.source, "Counter");
    EXPECT_EQ(failed.description, "failed on purpose");
    EXPECT_EQ(ErrorOf([&] { counter->Get("Colour"); }), kMemberNotSupported);
    EXPECT_EQ(ErrorOf([&] { counter->Call("Echo"); }), kArgumentNotOptional);
    EXPECT_EQ(ErrorOf([&] { counter->Call("Echo", {Variant(counter)}); }), 0) << "its own object goes back";
    auto local = std::make_shared<Collection>();
    EXPECT_EQ(ErrorOf([&] { counter->Call("Echo", {Variant(ObjectRef(local))}); }), kTypeMismatch);

    counter.reset();
    EXPECT_EQ(child->Get("Value"), Variant(7)) << "a child outlives its parent's proxy";
    child.reset();
    EXPECT_TRUE(Ends(server)) << "the server ends when its last object is released";
}

TEST_F(Bus, ClassesThatCannotBeServedGive429) {
    const ClassEntry broken{"SuiteTest.Broken", "{0D3E3A10-5C2B-4D0B-9E55-000000000011}", "Broken"};
    bus::RegisterLocalServerClass(broken, "org.talvex.SuiteTestMissing", (root_ / "no-such-program").string());
    EXPECT_EQ(ErrorOf([] { CreateObject("SuiteTest.Broken"); }), kCannotCreateObject);
    // The server runs but does not serve the class asked for.
    const ClassEntry other{"SuiteTest.Other", "{0D3E3A10-5C2B-4D0B-9E55-000000000012}", "Other"};
    bus::RegisterLocalServerClass(other, "org.talvex.SuiteTest", TEST_SERVER_PROGRAM);
    EXPECT_EQ(ErrorOf([] { CreateObject("SuiteTest.Other"); }), kCannotCreateObject);

    bus::UnregisterLocalServerClass(kRemote, "org.talvex.SuiteTest");
    EXPECT_FALSE(fs::exists(root_ / "data" / "dbus-1" / "services" / "org.talvex.SuiteTest.service"));
    EXPECT_EQ(ErrorOf([] { CreateObject("SuiteTest.Remote"); }), kCannotCreateObject);
}

TEST_F(Bus, APendingCallAsksTheCallerAndCanBeGivenUp) {
    ObjectRef counter = CreateObject("SuiteTest.Remote");
    counter->Let("Value", Variant(int32_t{7}));
    std::vector<std::string> asked;
    bool keepWaiting = true;
    OutgoingCalls settings;
    settings.requestPendingTimeout = std::chrono::milliseconds(100);
    settings.dialogTitle = "Busy";
    settings.stillPending = [&](const std::string& title, const std::string& server) {
        asked.push_back(title + "|" + server);
        return keepWaiting;
    };
    SetOutgoingCalls(settings);
    // An answer within the time-out asks nothing.
    EXPECT_EQ(counter->Call("Pause", {Variant(int32_t{0})}).ToInt32(), 7);
    EXPECT_TRUE(asked.empty());
    // A late answer is waited for as long as the caller says so.
    EXPECT_EQ(counter->Call("Pause", {Variant(int32_t{450})}).ToInt32(), 7);
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[0], "Busy|org.talvex.SuiteTest");
    // Given up: the caller gets the error at once; the server finishes the call and answers the next.
    asked.clear();
    keepWaiting = false;
    EXPECT_EQ(ErrorOf([&] { counter->Call("Pause", {Variant(int32_t{600})}); }), kCallCancelled);
    EXPECT_EQ(asked.size(), 1u);
    keepWaiting = true;
    EXPECT_EQ(counter->Call("Echo", {Variant("after")}).ToString(), "after");
    SetOutgoingCalls({});
}

// Following the user's next session bus leaves the process's environment alone (the bus's own thread may
// read it at that moment): the objects are served on the new bus all the same.
TEST_F(Bus, FollowingAnotherBusLeavesTheEnvironmentAlone) {
    const std::string first = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string data = std::getenv("XDG_DATA_HOME");
    automation::testing::PrivateBus next;
    ASSERT_EQ(next.Start(root_ / "next"), "");
    const std::string nextAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", first.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    bus::FollowSessionBus(nextAddress);
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), first);
    EXPECT_TRUE(bus::SessionBusConnected());
    bus::FollowSessionBus(first);
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), first);
}

// The bus's services folder of a program started without HOME or XDG_DATA_HOME is the one in the user's
// home, as the session bus reads it, never one in the shared temporary folder.
TEST(BusFolders, TheServicesFolderLiesInTheUsersHomeAlsoWithoutAnEnvironment) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string data = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(bus::ServiceFolder(), (fs::path(entry->pw_dir) / ".local/share/dbus-1/services").string());
    if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
    if (!data.empty()) ::setenv("XDG_DATA_HOME", data.c_str(), 1);
}
