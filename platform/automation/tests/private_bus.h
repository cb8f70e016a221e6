// A session bus of a test's own: a dbus-daemon whose service folder lies below the test's folder, so that
// the services it starts by activation are the ones the test registered, and nothing of the user's
// session is touched. The daemon and the programs it starts get the test's environment as it is when
// the bus starts.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace automation::testing {

class PrivateBus {
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus() { Stop(); }

    // Starts the bus below root (its socket, configuration and XDG_DATA_HOME/dbus-1/services) and points
    // DBUS_SESSION_BUS_ADDRESS and XDG_DATA_HOME at it. Answers "" or what went wrong. With
    // asSessionsAre, the bus looks for services where a user's session bus does (the standard session
    // folders below XDG_DATA_HOME and XDG_DATA_DIRS), and the user's services folder is not made.
    std::string Start(const std::filesystem::path& root, bool asSessionsAre = false) {
        namespace fs = std::filesystem;
        const fs::path services = root / "data" / "dbus-1" / "services";
        if (asSessionsAre)
            fs::create_directories(root / "data");
        else
            fs::create_directories(services);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        std::ofstream(root / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" << (root / "bus").string()
            << "</listen>\n  <auth>EXTERNAL</auth>\n  "
            << (asSessionsAre ? std::string("<standard_session_servicedirs/>")
                              : "<servicedir>" + services.string() + "</servicedir>")
            << "\n  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
        const std::string command = "dbus-daemon --config-file='" + (root / "bus.conf").string() +
                                    "' --fork --print-address=1 --print-pid=1 2>&1";
        FILE* p = ::popen(command.c_str(), "r");
        if (!p) return "popen failed";
        char address[512] = {}, pid[64] = {};
        const bool read = std::fgets(address, sizeof address, p) && std::fgets(pid, sizeof pid, p);
        ::pclose(p);
        if (!read || std::string(address).rfind("unix:", 0) != 0)
            return "the session bus daemon (dbus-daemon) could not be started: " + std::string(address);
        std::string a(address);
        a.erase(a.find_last_not_of("\r\n") + 1);
        pid_ = std::atoi(pid);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", a.c_str(), 1);
        return {};
    }

    void Stop() {
        if (pid_ > 0 && ::kill(pid_, SIGTERM) == 0) Ends(pid_);
        pid_ = 0;
    }

    // Stops the bus once `server` (a program the bus started; 0 for none) has ended by itself, as it does
    // when its clients let go; one still running after ten seconds is killed. Answers whether it ended.
    bool StopAfter(pid_t server) {
        const bool ended = server <= 0 || Ends(server, 100);
        if (!ended) ::kill(server, SIGKILL);
        Stop();
        return ended;
    }

    // Waits up to ten seconds for a process (not a child of ours) to end. One that has ended but is not
    // yet reaped by whoever adopted it counts as ended.
    static bool Ends(pid_t pid, int tenths = 100) {
        for (int i = 0; i < tenths * 4; ++i) {
            if (::kill(pid, 0) != 0 || Zombie(pid)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

private:
    static bool Zombie(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        const auto close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
    }

public:

private:
    pid_t pid_ = 0;
};

} // namespace automation::testing
