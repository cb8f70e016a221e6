// The scheduler settings object: every setting of the scheduler programs read from the scheduler's
// registry key and from the product and corporate configuration files, handed out as named properties,
// a few written back, and general GetSetting/SaveSetting for keys that have no property.
#pragma once

#include "ConfigFileAccess.h"
#include "RegAccess.h"

#include "automation/dispatch.h"

#include <cstdint>
#include <span>
#include <string>

namespace envconfig {

class BatcherEnv : public automation::DispatchImpl<BatcherEnv> {
public:
    static constexpr std::string_view kClassName = "BatcherEnv";
    static std::span<const automation::Member<BatcherEnv>> MemberTable();

    // libraryFolder: the folder of the library, where the product configuration file lives.
    explicit BatcherEnv(std::string libraryFolder);

    // What AppInstance tells the object before it refreshes it.
    void SetRegistryBase(const std::string& base);
    void SetCompany(const std::string& company);
    void SetProductName(const std::string& product);
    void SetRegistration(const std::string& user, const std::string& company);
    const std::string& CorporateConfigFile() const { return corporateFile_; }
    const std::string& ProductConfigFile() const { return productFile_; }
    // The user's own product file: the product file's name, looked up in the user's Windows folder. The
    // user's settings are read from it before the installation's and written into it.
    const std::string& UserConfigFile() const { return userFile_; }
    RegAccess& Registry() { return registry_; }

    void Refresh();
    automation::Variant GetSetting(const std::string& key, const std::string& entry,
                                   const automation::Variant& isIniFile, const automation::Variant& isCorpConfigFile);
    void SaveSetting(const std::string& key, const std::string& entry, const automation::Variant& value,
                     bool isIniFile);

    // The held-only let and the writing lets.
    void LetAlternatedSchema(const std::string& value);
    void LetCentralRQDb(const std::string& value);
    void LetGUIProperties(const std::string& value);
    void LetGUIState(int16_t value);
    void LetProxyConnection(const std::string& value);
    void LetWorkSpace(const std::string& value);

private:
    std::string ReadRequiredText(const std::string& key, const std::string& name);
    std::string ReadText(const std::string& key, const std::string& name, const std::string& defaultValue);
    std::string ReadJobTypes(const std::string& name, int32_t errorId);
    int32_t ReadBufferSize(const std::string& name);
    bool ReadFlag(const std::string& section, const std::string& entry, bool defaultValue);
    int16_t ReadShort(const std::string& section, const std::string& entry, const char* defaultValue);
    void WriteProductEntry(int32_t sectionId, const std::string& entry, const automation::Variant& value);
    void UseProductFiles();
    void LetWrittenText(std::string& held, int32_t sectionId, const std::string& entry, const std::string& value);
    void CheckInsideProductKey(const std::string& key) const;

    RegAccess registry_;
    ConfigFileAccess files_;
    std::string libraryFolder_;
    std::string base_;           // registry base, ends in a backslash
    std::string schedulerKey_;   // base + "Scheduler\"
    std::string corporateFile_;
    std::string productFile_;
    std::string userFile_;
    std::string defaultWorkSpace_;  // the user's data folder + the product name

public:
    // The settings as last read (texts, 16-bit integers and flags).
    struct Settings {
        std::string alternatedSchema, centralRQDb, centralRQDbConnection, connectorPath, copyRightFileName,
            databaseLanguage, dbConnections, errorLogFile, guiProperties, helpFileName, ravelwickType, lanLogon,
            localDb, macroRefGuideBook, macroSecurityFile, macroType, messagesServer, msInfo, onTheWebHtml,
            mondroviaType, proxyConnection, registeredCompany, registeredUser, runMacro, sendServer,
            serviceRQServer, userGuideBook, workSpace, isCadence32;
        int16_t guiState = 0, oleRequestPendingTimeOut = 0, oleServerBusyTimeOut = 0;
        bool isAutoCollectRemoteResults = false, isExportBDO = false, isRvwRemoteOnly = false, isRunMacro32 = false;
    };
    const Settings& Values() const { return s_; }

private:
    Settings s_;
};

} // namespace envconfig
