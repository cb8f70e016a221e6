// Test fixture of the gateway: a schema of its own in the suite's PostgreSQL cluster (tables and
// procedures), a Windows folder with a profile file of "Databases" entries pointing at it, and a
// cipher secret. Each test process gets its own schema, so tests run side by side.
#pragma once

#include "dbgate/dbgate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace dbtest {

struct PgServer {
    std::string socketDir, port, user, database;
    static bool fromEnvironment(PgServer& out, std::string& why);
    std::string conninfo() const;
};

// Runs SQL on a server through libpq (outside the gateway); fails the test on error.
void runSql(const std::string& conninfo, const std::string& sql);

class Gateway : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Attaches through an entry of the fixture's profile file; user/password may be null.
    int32_t attach(const char* entry, KxCredentialField* user = nullptr, KxCredentialField* password = nullptr);
    // All explanations now waiting.
    std::vector<std::string> explanations();
    // Number of rows of a table, counted on a fresh attach.
    double countRows(const std::string& table);

    PgServer server;
    std::string schema;
    std::filesystem::path windowsDir;
    std::string iniFile;
    std::string templateFor(const std::string& extra = "") const;
};

// A cluster of the test's own, so that stopping it leaves the shared one alone.
class PrivateCluster {
public:
    // environment: variables the server runs with ("LOCPATH=..."), as `env` takes them.
    bool start(std::string& why, const std::string& environment = "") {
        const char* bin = std::getenv("SUITE_PG_BIN");
        if (!bin || !*bin) {
            why = "SUITE_PG_BIN is not set (start the services with scripts/services.sh)";
            return false;
        }
        bin_ = bin;
        char tmpl[] = "/tmp/dbgate-pg.XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        dir_ = tmpl;
        port_ = std::to_string(20000 + getpid() % 20000);
        std::filesystem::create_directories(dir_ + "/sock");
        std::string owner = getuid() == 0 ? "chown -R postgres " + dir_ + " && " : "";
        std::string as = (getuid() == 0 ? "runuser -u postgres -- " : "") + std::string("env ") + environment + " ";
        std::string cmd = "chmod 755 " + dir_ + " && " + owner + as + bin_ + "/initdb -D " + dir_ + "/data -U kxtest --auth=trust -E UTF8 --locale=C.UTF-8 >" +
                          dir_ + "/initdb.log 2>&1 && " + as + bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ +
                          "/pg.log -w -o \"-c listen_addresses='' -c unix_socket_directories='" + dir_ + "/sock' -p " + port_ +
                          " -c fsync=off\" start >/dev/null";
        if (std::system(cmd.c_str()) != 0) {
            why = "could not start a private cluster (see " + dir_ + ")";
            return false;
        }
        running_ = true;
        return true;
    }
    void stop() {
        if (!running_) return;
        std::string as = getuid() == 0 ? "runuser -u postgres -- " : "";
        std::system((as + bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate stop >/dev/null 2>&1").c_str());
        running_ = false;
    }
    ~PrivateCluster() {
        stop();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    std::string socket() const { return dir_ + "/sock"; }
    const std::string& port() const { return port_; }

private:
    std::string bin_, dir_, port_;
    bool running_ = false;
};

inline KxCredentialField field(const std::string& text, int present = 1, int enciphered = 0) {
    KxCredentialField f;
    std::memset(f.text, ' ', sizeof f.text);
    std::memcpy(f.text, text.data(), std::min(text.size(), sizeof f.text - 1));
    f.text[sizeof f.text - 1] = ' ';
    f.present = static_cast<int16_t>(present);
    f.enciphered = static_cast<int16_t>(enciphered);
    return f;
}

inline KxValueBinding bind(void* data, int32_t* indicator = nullptr) {
    return KxValueBinding{kxAddressToLong(indicator), kxAddressToLong(data)};
}

}  // namespace dbtest
