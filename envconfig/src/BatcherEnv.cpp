// The scheduler settings: the member table clients call by name, the refresh that reads every setting,
// and the general reads and writes.
#include "BatcherEnv.h"

#include "BatcherRes.h"
#include "envconfig/envconfig.h"
#include "mdlGlobal.h"

#include "automation/error.h"
#include "files/files.h"

#include <cctype>
#include <vector>

namespace envconfig {

using automation::Args;
using automation::CallKind;
using automation::Member;
using automation::Variant;

namespace {

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && Upper(text.substr(text.size() - tail.size())) == Upper(tail);
}

std::string Res(int32_t id) { return BatcherRes().LoadResourceText(id); }

// A flag argument that may be omitted; omitted and Null count as false.
bool OptionalFlag(const Variant& v) { return !v.IsMissing() && !v.IsNull() && v.ToBool(); }

std::vector<std::string> KeyParts(std::string key) {
    while (!key.empty() && key.back() == '\\') key.pop_back();
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = key.find('\\', start);
        parts.push_back(Upper(key.substr(start, slash - start)));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

constexpr CallKind kGet = CallKind::PropertyGet;
constexpr CallKind kLet = CallKind::PropertyLet;
constexpr CallKind kMethod = CallKind::Method;

} // namespace

#define SETTING_GET(name, dispid, field) \
    {{name, kGet, dispid, 0, 0, 0}, [](BatcherEnv& e, Args&) { return Variant(e.s_.field); }}
#define TEXT_LET(name, dispid, let)                                  \
    {{name, kLet, dispid, 1, 0, 0}, [](BatcherEnv& e, Args& a) {     \
         e.let(a[0].ToString());                                     \
         return Variant();                                           \
     }}

std::span<const Member<BatcherEnv>> BatcherEnv::MemberTable() {
    static const Member<BatcherEnv> table[] = {
        SETTING_GET("AlternatedSchema", 0x6803002A, alternatedSchema),
        TEXT_LET("AlternatedSchema", 0x6803002A, LetAlternatedSchema),
        SETTING_GET("CentralRQDb", 0x68030029, centralRQDb),
        TEXT_LET("CentralRQDb", 0x68030029, LetCentralRQDb),
        SETTING_GET("CentralRQDbConnection", 0x68030028, centralRQDbConnection),
        SETTING_GET("ConnectorPath", 0x68030027, connectorPath),
        SETTING_GET("CopyRightFileName", 0x68030026, copyRightFileName),
        SETTING_GET("DatabaseLanguage", 0x68030024, databaseLanguage),
        SETTING_GET("DBConnections", 0x68030023, dbConnections),
        SETTING_GET("ErrorLogFile", 0x68030022, errorLogFile),
        {{"GetSetting", kMethod, 0x6003002D, 2, 2, 0b1100},
         [](BatcherEnv& e, Args& a) { return e.GetSetting(a[0].ToString(), a[1].ToString(), a[2], a[3]); }},
        SETTING_GET("GUIProperties", 0x68030021, guiProperties),
        TEXT_LET("GUIProperties", 0x68030021, LetGUIProperties),
        SETTING_GET("GUIState", 0x68030020, guiState),
        {{"GUIState", kLet, 0x68030020, 1, 0, 0},
         [](BatcherEnv& e, Args& a) {
             e.LetGUIState(a[0].ToInt16());
             return Variant();
         }},
        SETTING_GET("HelpFileName", 0x6803001F, helpFileName),
        SETTING_GET("RavelwickType", 0x6803001E, ravelwickType),
        SETTING_GET("IsAutoCollectRemoteResults", 0x6803001D, isAutoCollectRemoteResults),
        SETTING_GET("IsExportBDO", 0x6803001C, isExportBDO),
        SETTING_GET("IsRvwRemoteOnly", 0x6803001B, isRvwRemoteOnly),
        SETTING_GET("IsRunMacro32", 0x68030019, isRunMacro32),
        SETTING_GET("LanLogon", 0x68030018, lanLogon),
        SETTING_GET("LocalDB", 0x68030017, localDb),
        SETTING_GET("MacroRefGuideBook", 0x68030015, macroRefGuideBook),
        SETTING_GET("MacroSecurityFile", 0x68030014, macroSecurityFile),
        SETTING_GET("MacroType", 0x68030013, macroType),
        SETTING_GET("MessagesServer", 0x68030012, messagesServer),
        SETTING_GET("MSInfo", 0x68030011, msInfo),
        SETTING_GET("OnTheWebHTML", 0x68030010, onTheWebHtml),
        SETTING_GET("OLERequestPendingTimeOut", 0x6803000F, oleRequestPendingTimeOut),
        SETTING_GET("OLEServerBusyTimeOut", 0x6803000E, oleServerBusyTimeOut),
        SETTING_GET("MondroviaType", 0x6803000C, mondroviaType),
        SETTING_GET("ProxyConnection", 0x6803000B, proxyConnection),
        TEXT_LET("ProxyConnection", 0x6803000B, LetProxyConnection),
        {{"Refresh", kMethod, 0x6003002F, 0, 0, 0},
         [](BatcherEnv& e, Args&) {
             e.Refresh();
             return Variant();
         }},
        SETTING_GET("RegisteredCompany", 0x6803000A, registeredCompany),
        SETTING_GET("RegisteredUser", 0x68030009, registeredUser),
        SETTING_GET("RunMacro", 0x68030005, runMacro),
        {{"SaveSetting", kMethod, 0x60030030, 4, 0, 0b1000},
         [](BatcherEnv& e, Args& a) {
             e.SaveSetting(a[0].ToString(), a[1].ToString(), a[2], a[3].ToBool());
             return Variant();
         }},
        SETTING_GET("SendServer", 0x68030004, sendServer),
        SETTING_GET("ServiceRQServer", 0x68030003, serviceRQServer),
        SETTING_GET("UserGuideBook", 0x68030001, userGuideBook),
        SETTING_GET("WorkSpace", 0x68030000, workSpace),
        TEXT_LET("WorkSpace", 0x68030000, LetWorkSpace),
    };
    return table;
}

#undef SETTING_GET
#undef TEXT_LET

BatcherEnv::BatcherEnv(std::string libraryFolder) : libraryFolder_(std::move(libraryFolder)) {}

void BatcherEnv::SetRegistryBase(const std::string& base) { base_ = base; }

void BatcherEnv::SetCompany(const std::string& company) { corporateFile_ = company + ".ini"; }

void BatcherEnv::SetProductName(const std::string& product) {
    std::string folder = libraryFolder_;
    if (folder.empty() || folder.back() != '/') folder += '/';
    productFile_ = folder + product + ".ini";
    userFile_ = product + ".ini";
    defaultWorkSpace_ = (files::userDataDirectory() / product).string();
}

void BatcherEnv::UseProductFiles() {
    // Every user of one installation has settings of their own (work folder, window layouts, request
    // database and proxy login): the user's file is read first and written; the installation's file
    // beside the library supplies what the user's does not hold.
    files_.FileNames(userFile_, productFile_);
}

void BatcherEnv::SetRegistration(const std::string& user, const std::string& company) {
    s_.registeredUser = user;
    s_.registeredCompany = company;
}

std::string BatcherEnv::ReadRequiredText(const std::string& key, const std::string& name) {
    // A required text cannot take the Null a missing value gives, and every failed read leaves Null
    // behind: the setting fails as an invalid use of Null whatever went wrong.
    Variant v;
    try {
        registry_.QueryValue(key, name, v);
    } catch (const automation::AutomationError&) {
        automation::RaiseError(automation::kInvalidUseOfNull, kLibraryName);
    }
    if (v.IsNull()) automation::RaiseError(automation::kInvalidUseOfNull, kLibraryName);
    return v.ToString();
}

std::string BatcherEnv::ReadText(const std::string& key, const std::string& name, const std::string& defaultValue) {
    Variant v;
    registry_.QueryValue(key, name, v, Variant(defaultValue));
    return v.ToString();
}

std::string BatcherEnv::ReadJobTypes(const std::string& name, int32_t errorId) {
    Variant v;
    registry_.QueryValue(schedulerKey_ + "Job Types", name, v);
    if (v.IsNull() || v.ToString().empty()) RaiseConfigError(errorId, 0, kSourceBatcherEnv);
    return v.ToString();
}

int32_t BatcherEnv::ReadBufferSize(const std::string& name) {
    const auto n = automation::ParseNumber(ReadText(schedulerKey_ + "Configuration", name, "0"));
    // 0 or less stands for the default; an absurd size is not worth a failed start.
    return n && *n > 0 && *n <= (1 << 20) ? static_cast<int32_t>(*n) : 0;
}

bool BatcherEnv::ReadFlag(const std::string& section, const std::string& entry, bool defaultValue) {
    return Upper(files_.ReadEntry(section, entry, Variant(defaultValue ? "True" : "False")).ToString()) == "TRUE";
}

int16_t BatcherEnv::ReadShort(const std::string& section, const std::string& entry, const char* defaultValue) {
    // Numbers come back from ReadEntry as numbers; any text left is no number, even one that a
    // conversion would read as a date.
    const Variant v = files_.ReadEntry(section, entry, Variant(defaultValue));
    if (v.IsText()) automation::RaiseError(automation::kTypeMismatch);
    return v.ToInt16();
}

void BatcherEnv::Refresh() {
    schedulerKey_ = base_ + Res(kIdSchedulerKey) + "\\";
    const std::string databases = Res(kIdDatabasesSection), locations = Res(kIdLocationsSection),
                      macros = Res(kIdMacrosSection), scheduler = Res(kIdSchedulerSection);
    const std::string configuration = schedulerKey_ + "Configuration", components = schedulerKey_ + "Components",
                      documents = schedulerKey_ + "Documents";

    // Registry settings.
    s_.isCadence32 = ReadText(configuration, "IsCadence32", "");
    files_.SectionBufferSize(ReadBufferSize("Section Buffer"));
    files_.EntryBufferSize(ReadBufferSize("Entry Buffer"));
    s_.errorLogFile = ReadRequiredText(components, "Error Log File");
    s_.localDb = ReadText(components, "Local Database", "schedule.mdb");
    s_.macroSecurityFile = ReadText(components, "Macro Security File", "~scrvw.tmp");
    s_.messagesServer = ReadRequiredText(components, "Messages");
    s_.sendServer = ReadRequiredText(components, "Send");
    s_.serviceRQServer = ReadText(components, "Service Request", "");
    s_.helpFileName = ReadText(documents, "Help", "schd.hlp");
    s_.copyRightFileName = ReadText(documents, "Copy Right", "cpyright.hlp");
    s_.macroRefGuideBook = ReadText(documents, "Macro Reference Guide", "schd_mac.pdf");
    s_.onTheWebHtml = ReadText(documents, "On the Web", "OnTheWeb.htm");
    s_.userGuideBook = ReadText(documents, "User Guide", "schd.pdf");
    s_.ravelwickType = ReadJobTypes("Ravelwick", kIdNoRavelwickExtension);
    s_.macroType = ReadJobTypes("Macro", kIdNoMacroExtension);
    s_.mondroviaType = ReadJobTypes("Mondrovia", kIdNoMondroviaExtension);
    s_.msInfo = ReadText("SOFTWARE\\MICROSOFT\\SHARED TOOLS\\MSINFO", "Path", "");

    // Product configuration file. Text settings keep the text they hold (a client id "007" stays
    // "007"); only the numeric settings go through the number rule.
    UseProductFiles();
    s_.workSpace = files_.ReadText(locations, "Scheduler WorkSpace");
    // Without a work folder of their own the database and logs would land wherever a program was started:
    // each user's is their data folder's by default.
    if (s_.workSpace.empty()) s_.workSpace = defaultWorkSpace_;
    s_.runMacro = files_.ReadText(macros, "RunMacro");
    s_.isRunMacro32 = s_.isCadence32.empty() ? EndsWithNoCase(s_.runMacro, "Cadence32.exe")
                                             : Upper(s_.isCadence32) == "TRUE";
    s_.alternatedSchema = files_.ReadText(scheduler, "Schema");
    s_.centralRQDb = files_.ReadText(scheduler, "REQDB");
    s_.connectorPath = files_.ReadText(scheduler, "Connector");
    s_.databaseLanguage = files_.ReadText(scheduler, "dbLang", ";LANGID=0x0409;CP=1252;COUNTRY=0");
    s_.guiProperties = files_.ReadText(scheduler, "W");
    s_.guiState = ReadShort(scheduler, "WS", "0");
    s_.isAutoCollectRemoteResults = ReadFlag(scheduler, "Collect", true);
    s_.isExportBDO = ReadFlag(scheduler, "ExportBDO", false);
    s_.isRvwRemoteOnly = ReadFlag(scheduler, "Localrvr", true);
    s_.lanLogon = files_.ReadText(scheduler, "ClientID");
    s_.oleServerBusyTimeOut = ReadShort(scheduler, "OleBusyTimeout", "30000");
    s_.oleRequestPendingTimeOut = ReadShort(scheduler, "OleRequestTimeout", "30000");
    s_.proxyConnection = files_.ReadText(scheduler, "PROXY");

    // Corporate configuration file.
    files_.FileName(corporateFile_);
    s_.dbConnections = files_.GetAllSettings(databases);
    if (!s_.centralRQDb.empty()) s_.centralRQDbConnection = files_.ReadText(databases, s_.centralRQDb);
}

Variant BatcherEnv::GetSetting(const std::string& key, const std::string& entry, const Variant& isIniFile,
                               const Variant& isCorpConfigFile) {
    if (!OptionalFlag(isIniFile)) {
        Variant v;
        registry_.QueryValue(schedulerKey_ + key, entry, v, Variant(""));
        return v;
    }
    if (OptionalFlag(isCorpConfigFile))
        files_.FileName(corporateFile_);
    else
        UseProductFiles();
    return files_.ReadEntry(key, entry, Variant(""));
}

void BatcherEnv::CheckInsideProductKey(const std::string& key) const {
    // Registry writes from clients stay below the product's own base key: a client names a full path,
    // and without this check it could change any key of the machine hive.
    const auto parts = KeyParts(key);
    const auto base = KeyParts(base_);
    // Without a company and product name (no "Rendition.cfg") the base is "SOFTWARE" alone, which
    // would open the whole software key to clients: an incomplete base admits no key at all.
    bool inside = base.size() >= 3;
    for (const auto& part : base) inside = inside && !part.empty();
    inside = inside && parts.size() >= base.size();
    for (size_t i = 0; inside && i < parts.size(); ++i) {
        if (parts[i].empty() || parts[i] == "." || parts[i] == "..") inside = false;
        else if (i < base.size() && parts[i] != base[i]) inside = false;
    }
    if (!inside) RaiseConfigError(kIdInvalidKey, registry::ERROR_ACCESS_DENIED, kSourceBatcherEnv);
}

void BatcherEnv::SaveSetting(const std::string& key, const std::string& entry, const Variant& value,
                             bool isIniFile) {
    if (isIniFile) {
        UseProductFiles();
        files_.WriteEntry(key, entry, value);
        return;
    }
    CheckInsideProductKey(key);
    registry_.SetValue(key, entry, value);
}

void BatcherEnv::WriteProductEntry(int32_t sectionId, const std::string& entry, const Variant& value) {
    UseProductFiles();
    files_.WriteEntry(Res(sectionId), entry, value);
}

void BatcherEnv::LetAlternatedSchema(const std::string& value) { s_.alternatedSchema = TrimBlanks(value); }

void BatcherEnv::LetWrittenText(std::string& held, int32_t sectionId, const std::string& entry,
                                const std::string& value) {
    // The held value changes only once the file has it, so that a refused write leaves both as they were.
    std::string trimmed = TrimBlanks(value);
    WriteProductEntry(sectionId, entry, Variant(trimmed));
    held = std::move(trimmed);
}

void BatcherEnv::LetCentralRQDb(const std::string& value) {
    LetWrittenText(s_.centralRQDb, kIdSchedulerSection, "REQDB", value);
}

void BatcherEnv::LetGUIProperties(const std::string& value) {
    LetWrittenText(s_.guiProperties, kIdSchedulerSection, "W", value);
}

void BatcherEnv::LetGUIState(int16_t value) {
    WriteProductEntry(kIdSchedulerSection, "WS", Variant(value));
    s_.guiState = value;
}

void BatcherEnv::LetProxyConnection(const std::string& value) {
    LetWrittenText(s_.proxyConnection, kIdSchedulerSection, "PROXY", value);
}

void BatcherEnv::LetWorkSpace(const std::string& value) {
    LetWrittenText(s_.workSpace, kIdLocationsSection, "Scheduler WorkSpace", value);
}

} // namespace envconfig
