// Objects of another process over a private session bus: the server is started by the bus from the
// service file that registration wrote, answers late-bound calls with every value type, by-reference
// arguments, objects and errors, and ends when its objects are released.
#include "automation/bus.h"
#include "automation/collection.h"
#include "automation/creation.h"
#include "error_of.h"

#include <gtest/gtest.h>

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
        fs::create_directories(root_ / "data" / "dbus-1" / "services");
        ::setenv("SUITE_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        std::ofstream(root_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" << (root_ / "bus").string()
            << "</listen>\n  <auth>EXTERNAL</auth>\n  <servicedir>" << (root_ / "data" / "dbus-1" / "services").string()
            << "</servicedir>\n  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
        // A bus of the test's own, so that the service folder and the servers it starts are the test's.
        const std::string command = "dbus-daemon --config-file=" + (root_ / "bus.conf").string() +
                                    " --fork --print-address=1 --print-pid=1 2>&1";
        FILE* p = ::popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char address[512] = {}, pid[64] = {};
        const bool read = std::fgets(address, sizeof address, p) && std::fgets(pid, sizeof pid, p);
        ::pclose(p);
        ASSERT_TRUE(read && std::string(address).rfind("unix:", 0) == 0)
            << "the session bus daemon (dbus-daemon) could not be started: " << address;
        std::string a(address);
        a.erase(a.find_last_not_of("\r\n") + 1);
        busPid_ = std::atoi(pid);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", a.c_str(), 1);
        bus::RegisterLocalServerClass(kRemote, "org.talvex.SuiteTest", TEST_SERVER_PROGRAM);
    }
    void TearDown() override {
        if (busPid_ > 0 && ::kill(busPid_, SIGTERM) == 0) Ends(busPid_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    static bool Ends(pid_t pid) {
        for (int i = 0; i < 100; ++i) {
            if (::kill(pid, 0) != 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    fs::path root_;
    pid_t busPid_ = 0;
};

} // namespace

TEST_F(Bus, LateBoundCallsReachTheServerProcess) {
    EXPECT_TRUE(fs::exists(root_ / "data" / "dbus-1" / "services" / "org.talvex.SuiteTest.service"));
    ObjectRef counter = CreateObject("SuiteTest.Remote");
    const pid_t server = counter->Get("process").ToInt32();
    EXPECT_NE(server, ::getpid());
    EXPECT_EQ(counter->ClassName(), "Counter");
    const auto members = counter->Members();
    ASSERT_EQ(members.size(), 8u);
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
