// Test fixture of the gateway: a schema of its own in the suite's PostgreSQL cluster (tables and
// procedures), a Windows folder with a profile file of "Databases" entries pointing at it, and a
// cipher secret. Each test process gets its own schema, so tests run side by side.
#pragma once

#include "dbgate/dbgate.h"

#include <gtest/gtest.h>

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
