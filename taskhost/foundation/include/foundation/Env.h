// The environment facade of taskhost: every setting the scheduler uses, read once from the
// configuration service, the user texts by number, the temporary folder, and the registries of
// task types and export file kinds that classify files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "automation/dispatch.h"

namespace taskhost {

using automation::ObjectRef;
using automation::Variant;

// Task type codes and places of execution.
enum TaskTypeCode : std::int16_t { kTaskFile = 1, kTaskReport = 2, kTaskAnalysis = 4, kTaskMacro = 8, kTaskProgram = 16 };
enum ExecOn : std::int16_t { kExecLocal = 5, kExecServer = 6 };

struct JobType {
  std::int16_t TaskType = kTaskFile;
  std::string Server;
  std::string Extension;
};

// Task types keyed by file extension (without regard to case), in insertion order; the entry
// with the empty extension is the type of every file whose extension is not listed.
class JobTypes {
 public:
  void Add(std::int16_t code, const std::string& server, const std::string& extension);  // 457 on a duplicate
  std::string ServerOfFile(const std::string& fileName) const;
  std::string ExtensionOfType(std::int16_t code) const;
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  static std::string FileExtension(const std::string& fileName);
  // The entry for the key (extension) or 1-based position; any miss gives the "" entry.
  const JobType& Item(const Variant& key) const;
  void Remove(const Variant& key);
  // The type of the file's extension; a file of no listed extension that the user may run as it is
  // (process::IsExecutableProgram) is a program.
  std::int16_t TaskTypeOfFile(const std::string& fileName) const;
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  const JobType* Find(const Variant& key) const;
  std::vector<JobType> items_;
};

struct RepFilter {
  std::string Name;
  std::string ExtMask;
  bool InMondrovia = false;
  bool InRavelwick = false;
};

// The ten file kinds a report's results can be exported to, named by message texts.
class RepFilters {
 public:
  RepFilters();  // the ten kinds, in their fixed order
  std::string GetExtMask(const std::string& name) const;
  void Add(const std::string& name, const std::string& extension);
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  const RepFilter& Item(const Variant& position) const;  // 1-based; 9 outside

 private:
  std::vector<RepFilter> items_;
};

// A decoded picture: pixels as 0xAARRGGBB, rows from the top.
struct Picture {
  std::int16_t kind = 0;  // 0 bitmap, 1 icon, 2 cursor
  std::int32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t Pixel(std::int32_t x, std::int32_t y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

class clsEnv {
 public:
  // The one facade of the process, created on first use. A failed creation raises to that first
  // user; the next use tries again.
  static clsEnv& Instance();
  static bool Exists();
  static void Release();  // close-down and tests

  // Kept values.
  const std::string& AlternatedSchemaOwner() const { return alternatedSchemaOwner_; }
  const std::string& AlternatedSchemaDb() const { return alternatedSchemaDb_; }
  bool IsAutoCollectRemoteResults() const { return isAutoCollectRemoteResults_; }
  void SetConnectorPath(const std::string& path);
  const std::string& ConnectorPath() const { return connectorPath_; }
  static std::int16_t SecondsPerHour() { return 3600; }
  const std::string& CopyRightFileName() const { return copyRightFileName_; }
  const std::string& CorporatedConfigurationFile() const { return corporatedConfigurationFile_; }
  const std::string& DatabaseLanguage() const { return databaseLanguage_; }
  void SetCentralRQDb(const std::string& name);
  const std::string& CentralRQDb() const { return centralRQDb_; }
  const std::string& CentralRQDbType() const { return centralRQDbType_; }
  bool Debugging() const { return debugging_; }
  void SetDebugging(const std::string& text);
  const std::string& DocumentLocation() const { return documentLocation_; }
  const std::string& ErrorLogFile() const { return errorLogFile_; }
  bool IsExportBDO() const { return isExportBDO_; }
  // Texts by number: the message catalogue, or with fromOwnTable the program's own two strings.
  std::string GetMessage(std::int32_t number, bool fromOwnTable = false) const;
  Variant GetSetting(const std::string& key, const std::string& entry, const Variant& isIniFile = Variant::Missing(),
                     const Variant& isCorpConfigFile = Variant::Missing()) const;
  std::string NewTempFile() const;
  const std::string& GUIProperties() const { return guiProperties_; }
  void SetGUIProperties(const std::string& text);
  std::int16_t GUIState() const { return guiState_; }
  void SetGUIState(std::int16_t state);
  const std::string& ReportWriterServer() const { return reportWriterServer_; }
  bool IsRunMacro32() const { return isRunMacro32_; }
  JobTypes& GetJobTypes() { return jobTypes_; }
  const std::string& LanLogon() const { return lanLogon_; }
  const std::string& LocalDB() const { return localDB_; }
  const std::string& MacroRefGuideBook() const { return macroRefGuideBook_; }
  void SetMacroRefGuideBook(const std::string& t) { macroRefGuideBook_ = documentLocation_ + t; }
  const std::string& MacroSecurityFile() const { return macroSecurityFile_; }
  void SetMacroSecurityFile(const std::string& name);
  const std::string& MSInfo() const { return msInfo_; }
  const std::string& OnTheWebHTML() const { return onTheWebHTML_; }
  void SetOnTheWebHTML(const std::string& t) { onTheWebHTML_ = documentLocation_ + t; }
  const std::string& ProxyPassword() const { return proxyPassword_; }
  const std::string& ProxyUser() const { return proxyUser_; }
  const std::string& RegisteredCompany() const { return registeredCompany_; }
  const std::string& RegisteredUser() const { return registeredUser_; }
  void AddJobTypes(const std::string& list, std::int16_t code);
  const std::string& RenditionConfigurationFile() const { return renditionConfigurationFile_; }
  const std::string& RunMacro() const { return runMacro_; }
  void SaveSetting(const std::string& key, const std::string& entry, const Variant& value, const Variant& isIniFile);
  bool IsRvwRemoteOnly() const { return isRvwRemoteOnly_; }
  const std::string& Workspace() const { return workspace_; }
  void SetWorkspace(const std::string& folder);
  std::string SendServer() const;
  const std::string& ServiceLocation() const { return serviceLocation_; }
  static void SplitAtColon(const std::string& text, std::string& first, std::string& second);
  static std::string FieldSeparator() { return ":"; }
  const std::string& TempFolder() const { return tempFolder_; }
  // The time separator of the user's regional settings, asked at each call.
  static std::string TimeSeparator();
  // The program's own pictures, shipped as "<program folder>/resources/<number>.<bmp|ico|cur>" by kind
  // (0 bitmap, 1 icon, 2 cursor), decoded: error 53 when the file is not there, 481 when it holds no
  // picture of that kind.
  static Picture LoadPicture(std::int32_t number, std::int16_t kind);
  // 1: the major version of the operating system; otherwise the platform identifier (2).
  static std::int16_t WindowsVersion(std::int16_t which);
  const std::string& UserGuideBook() const { return userGuideBook_; }
  void SetUserGuideBook(const std::string& t) { userGuideBook_ = documentLocation_ + t; }
  const std::string& HelpFile() const { return helpFile_; }
  std::int32_t RequestPendingTimeout() const { return requestPendingTimeout_; }
  std::int32_t ServerBusyTimeout() const { return serverBusyTimeout_; }
  const std::string& MessagesServer() const { return messagesServer_; }

  // The configuration root and its settings object, for the few callers that go to them directly.
  const ObjectRef& AppInstance() const { return appInstance_; }
  const ObjectRef& BatcherEnv() const { return batcherEnv_; }

 private:
  clsEnv() = default;
  void LoadSettings();
  // The time-outs and the title of the question asked while a call to another program waits for its
  // answer; a server that stays busy raises an error rather than asking.
  void ApplyOutgoingCalls() const;

  ObjectRef appInstance_, batcherEnv_;
  JobTypes jobTypes_;
  std::string tempFolder_, corporatedConfigurationFile_, renditionConfigurationFile_, documentLocation_;
  std::string registeredUser_, registeredCompany_;
  bool isAutoCollectRemoteResults_ = false, isExportBDO_ = false, isRvwRemoteOnly_ = false, isRunMacro32_ = false;
  std::string databaseLanguage_, errorLogFile_, guiProperties_, lanLogon_, localDB_, msInfo_, runMacro_;
  std::string copyRightFileName_, workspace_;
  std::int16_t guiState_ = 0;
  std::string connectorPath_, centralRQDb_, centralRQDbType_;
  bool debugging_ = false;
  std::string serviceLocation_, proxyUser_, proxyPassword_, alternatedSchemaDb_, alternatedSchemaOwner_;
  std::string macroSecurityFile_, macroRefGuideBook_, onTheWebHTML_, userGuideBook_, reportWriterServer_;
  std::string helpFile_, messagesServer_;
  std::int32_t requestPendingTimeout_ = 30000, serverBusyTimeout_ = 30000;
};

// Joins a folder and a file name with one '/' (the file name alone when the folder is empty).
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace taskhost
