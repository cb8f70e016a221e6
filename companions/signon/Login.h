// Login: how this installation reaches the central request-server database, as signon edits it. It
// reads and writes the scheduler settings through the configuration service (AppInstance, BatcherEnv),
// tests a login through the database gateway and writes the replay macro that sets the same values on
// another machine.
#pragma once

#include "DatabaseEntry.h"

#include "automation/variant.h"

#include <cstdint>
#include <string>
#include <vector>

namespace signon {

class Login {
public:
    // Creates AppInstance and reads the settings; windowHandle is handed to the gateway.
    explicit Login(std::intptr_t windowHandle = 0);
    ~Login();
    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;

    const std::string& AlternateSchema() const { return alternateSchema_; }
    void SetAlternateSchema(const std::string& s) { alternateSchema_ = s; }
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    // Saves, then writes the replay macro file named by OutputName.
    void Create();
    const std::string& DatabaseName() const { return databaseName_; }
    // "[None]" stands for no central database.
    void SetDatabaseName(const std::string& name);
    const std::string& DatabaseString() const { return databaseString_; }
    void SetDatabaseString(const std::string& s) { databaseString_ = s; }
    const std::vector<DatabaseEntry>& GetCollection() const { return entries_; }
    const std::string& NoDatabaseName() const { return noDatabaseName_; }
    const std::string& OutputName() const { return outputName_; }
    // A blank name raises object-error base + 1.
    void SetOutputName(const std::string& name);
    const std::string& ProxyLogin() const { return proxyLogin_; }
    void SetProxyLogin(const std::string& s) { proxyLogin_ = s; }
    const std::string& ProxyName() const { return proxyName_; }
    void SetProxyName(const std::string& s) { proxyName_ = s; }
    // Writes the central database, the proxy login (password enciphered) and the schema into the
    // scheduler settings.
    void save();
    // Attaches with the proxy login to the chosen database and tells the outcome in a message box.
    void TestAttach();

    int32_t LastStatus() const { return lastStatus_; }
    bool GatewayStarted() const { return gatewayStarted_; }
    // The replay macro's text as Create writes it.
    std::string MacroText();
    std::string GetMacroType() const;

private:
    void LoadDatabaseList();
    std::string EncryptPassword(const std::string& plain);
    std::string DecryptPassword(const std::string& cipher);
    // The entry's value with a password its user field holds in clear enciphered ("user^?...").
    std::string WithEncipheredPassword(const std::string& entry);
    void StartGateway();

    automation::ObjectRef appInstance_, env_;
    std::intptr_t window_;
    std::string corporateFile_, userFile_, helpFile_;
    std::string noDatabaseName_, databaseName_, databaseString_, proxyName_, proxyLogin_, alternateSchema_;
    std::string outputName_ = "RQSCR.mac";
    std::vector<DatabaseEntry> entries_;
    bool gatewayStarted_ = false;
    int32_t lastStatus_ = 0;
};

// A text as a literal of the macro language: in double quotes, a quote doubled, and each control
// character (a line break above all) joined in as Chr$(n), so that no value can end the literal, the
// line or the statement it stands in.
std::string MacroLiteral(const std::string& text);

// The next "name=value" entry of a list of entries each ended by a NUL (the list ended by an empty
// one); the entry is cut off the list. An empty name once the list is done; an entry without "=" has
// no value.
DatabaseEntry NextDatabaseEntry(std::string& list);

// The save dialog's filter: the template up to its first "|", "*." and the first extension, ";" and
// the template after its first ";".
std::string BuildFilter(const std::string& extensions, const std::string& filterTemplate);

} // namespace signon
