// The environment facade: reading the settings once through the configuration service, the
// texts by number, and the task-type and export-kind registries.
#include "foundation/Env.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "automation/calls.h"
#include "automation/creation.h"
#include "dialogs/dialogs.h"
#include "automation/error.h"
#include "foundation/Global.h"
#include "messages/messages.h"
#include "process/process.h"
#include "regional/regional.h"

namespace taskhost {

namespace {

using Global::Trim;

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 can be where char is signed.
std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An absolute path here begins with '/'; stored settings may still carry a drive ("C:\").
bool IsFullPath(const std::string& p) { return (!p.empty() && p[0] == '/') || p.find(":\\") != std::string::npos; }

// Instance, Exists and Release share this one pointer; while it is empty no settings are loaded.
// Being local to the function, it is ready whenever the first caller arrives.
std::unique_ptr<clsEnv>& Holder() {
  static std::unique_ptr<clsEnv> env;
  return env;
}

// Text and Flag read a property late-bound by name, so a misspelt name shows up only at run time.
std::string Text(const ObjectRef& o, const char* name) { return o->Get(name).ToString(); }
bool Flag(const ObjectRef& o, const char* name) { return o->Get(name).ToBool(); }

}  // namespace

// An empty folder gives the name alone, since a separator before it would turn a relative name
// into one at the root. "/a" and "b" give "/a/b", while "C:\x\" and "b" give "C:\x\b" with no
// second separator.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + "/" + name;
}

// ---- JobTypes ----

void JobTypes::Add(std::int16_t code, const std::string& server, const std::string& extension) {
  // Extensions are unique regardless of case, so "RVS" is refused once "rvs" is listed. The empty
  // extension counts too, which allows a single catch-all entry.
  for (auto& t : items_)
    if (Lower(t.Extension) == Lower(extension)) automation::RaiseError(automation::kDuplicateKey, "JobTypes.Add");
  items_.push_back(JobType{code, server, extension});
}

// The text after the last dot, so "a.b.txt" gives "txt". A name without a dot gives the empty
// text, which is the key of the catch-all entry.
std::string JobTypes::FileExtension(const std::string& name) {
  auto p = name.rfind('.');
  return p == std::string::npos ? std::string() : name.substr(p + 1);
}

// A number is taken as a position from 1 and a text as an extension; a number is never tried as an
// extension. The pointer leads into the list itself, so don't keep it across Add or Remove.
const JobType* JobTypes::Find(const Variant& key) const {
  if (key.IsNumber()) {
    std::int32_t pos = key.ToInt32();
    if (pos >= 1 && pos <= Count()) return &items_[static_cast<std::size_t>(pos - 1)];
    return nullptr;
  }
  if (!key.IsText()) return nullptr;
  std::string k = Lower(key.ToString());
  for (auto& t : items_)
    if (Lower(t.Extension) == k) return &t;
  return nullptr;
}

// An unknown key, an out-of-range position included, falls back to the entry with the empty
// extension. The error is raised only when that catch-all is absent too, so use Find to learn
// whether a key is really listed.
const JobType& JobTypes::Item(const Variant& key) const {
  if (auto* t = Find(key)) return *t;
  if (auto* t = Find(Variant(std::string()))) return *t;
  automation::RaiseError(automation::kInvalidProcedureCall, "JobTypes.Item");
}

// Looks up with Find rather than Item, so an unknown key raises an error instead of removing the
// catch-all entry. Entries after the removed one move down by one position.
void JobTypes::Remove(const Variant& key) {
  auto* t = Find(key);
  if (!t) automation::RaiseError(automation::kInvalidProcedureCall, "JobTypes.Remove");
  items_.erase(items_.begin() + (t - items_.data()));
}

std::string JobTypes::ServerOfFile(const std::string& f) const { return Item(FileExtension(f)).Server; }
std::int16_t JobTypes::TaskTypeOfFile(const std::string& f) const {
  // An unlisted extension lands on the catch-all, whose type is kTaskFile, and that is what lets
  // the test below tell it from a listed one.
  const std::int16_t listed = Item(FileExtension(f)).TaskType;
  // A file the user may run as it is (an ELF binary, a "#!" script) is a program whatever its name;
  // only a file of no listed extension is looked at, so a report stays a report.
  if (listed == kTaskFile && process::IsExecutableProgram(f)) return kTaskProgram;
  return listed;
}

// The first entry of the type wins, so with the list LoadSettings builds, kTaskProgram gives
// "bat". The empty answer means either an unknown type or the catch-all.
std::string JobTypes::ExtensionOfType(std::int16_t code) const {
  for (auto& t : items_)
    if (t.TaskType == code) return t.Extension;
  return "";
}

// ---- RepFilters ----

RepFilters::RepFilters() {
  // The order here sets the positions Item answers to and is not the order of the message numbers:
  // "xlf" with 2410 comes fourth. The names come from clsEnv::Instance, so building this object
  // while Instance is still loading would start a second load.
  static const std::pair<std::int32_t, const char*> kinds[] = {{2401, "dbf"}, {2402, "csv"}, {2403, "xls"}, {2410, "xlf"},
                                                               {2404, "rvs"}, {2405, "wk1"}, {2406, "dat"}, {2407, "sql"},
                                                               {2408, "txt"}, {2409, "rvq"}};
  for (auto& [msg, ext] : kinds) Add(clsEnv::Instance().GetMessage(msg), ext);
}

// The name must match exactly, case included; an unknown name gives an empty mask.
std::string RepFilters::GetExtMask(const std::string& name) const {
  for (auto& f : items_)
    if (f.Name == name) return f.ExtMask;
  return "";
}

void RepFilters::Add(const std::string& name, const std::string& ext) {
  items_.push_back(RepFilter{name, ext, ext == "xls" || ext == "csv", true});
}

// Positions start at 1, so position 1 is items_[0]; 0 and Count() + 1 both raise the subscript
// error.
const RepFilter& RepFilters::Item(const Variant& position) const {
  std::int32_t p = position.ToInt32();
  if (p < 1 || p > Count()) automation::RaiseError(automation::kSubscriptOutOfRange, "RepFilters.Item");
  return items_[static_cast<std::size_t>(p - 1)];
}

// ---- clsEnv ----

clsEnv& clsEnv::Instance() {
  // The object is built aside and moved into the holder only after everything has succeeded, so a
  // failed load leaves no half-filled environment behind. The temp folder must be set before
  // LoadSettings, which puts it before a relative macro security file name, and ApplyOutgoingCalls
  // needs the timeouts LoadSettings reads.
  auto& h = Holder();
  if (!h) {
    std::unique_ptr<clsEnv> env(new clsEnv());
    env->tempFolder_ = process::TempFolder();
    env->LoadSettings();  // raises to the first user; the next use tries again
    env->ApplyOutgoingCalls();
    h = std::move(env);
  }
  return *h;
}

// Asks without creating, so code that is closing down can test for the environment without
// triggering a load.
bool clsEnv::Exists() { return Holder() != nullptr; }
void clsEnv::Release() {
  // The outgoing-call settings go back to their defaults only if an environment was there to
  // change them. References obtained from Instance are invalid after the reset below.
  if (Holder()) automation::SetOutgoingCalls({});
  Holder().reset();
}

// Hands the loaded timeouts, the dialog title and the question to the user over to the automation
// layer. The callback captures nothing of this object, so it doesn't depend on the environment's
// lifetime.
void clsEnv::ApplyOutgoingCalls() const {
  automation::OutgoingCalls calls;
  calls.requestPendingTimeout = std::chrono::milliseconds(requestPendingTimeout_);
  calls.serverBusyTimeout = std::chrono::milliseconds(serverBusyTimeout_);
  calls.busyRaisesError = true;
  calls.dialogTitle = GetMessage(3627);
  // The user decides whether to go on waiting for a program that is slow to answer.
  calls.stillPending = [](const std::string& title, const std::string& server) {
    // Only Retry goes on waiting; any other answer of the box gives false.
    return dialogs::MsgBox("The program " + server + " has not answered yet.\n\nRetry to go on waiting for it, Cancel to stop waiting.",
                           dialogs::kRetryCancel | dialogs::kExclamation, title) == dialogs::kRetry;
  };
  automation::SetOutgoingCalls(std::move(calls));
}

// The program's own table knows just 10 and 11 and raises for other numbers; without the flag the
// number goes to the message catalogue. Number 10 is the class LoadSettings creates first.
std::string clsEnv::GetMessage(std::int32_t number, bool fromOwnTable) const {
  if (fromOwnTable) {
    switch (number) {
      case 10: return "TalvexKXInstMgr60.AppInstance";
      case 11: return "This program is protected by copyright law and international treaties.";
      default: automation::RaiseError(automation::kInvalidProcedureCall, "clsEnv.GetMessage");
    }
  }
  return messages::GetMessage(number);
}

// Fills the fields from the application instance and its BatcherEnv object, and the order matters:
// documentLocation_ goes into helpFile_, the debugging switch decides whether the service location
// is read, and runMacro_ must be known before the macro types are added. An error in any step
// passes through to Instance, which then keeps nothing.
void clsEnv::LoadSettings() {
  appInstance_ = automation::CreateObject(GetMessage(10, true));
  corporatedConfigurationFile_ = Text(appInstance_, "CorporatedConfigurationFile");
  renditionConfigurationFile_ = Text(appInstance_, "RenditionConfigurationFile");
  documentLocation_ = Text(appInstance_, "DocumentLocation");
  batcherEnv_ = appInstance_->Get("BatcherEnv").ToObject();
  auto& b = batcherEnv_;
  isAutoCollectRemoteResults_ = Flag(b, "IsAutoCollectRemoteResults");
  SetConnectorPath(Text(b, "ConnectorPath"));
  databaseLanguage_ = Text(b, "DatabaseLanguage");
  SetCentralRQDb(Text(b, "CentralRQDb"));
  SetDebugging(b->Call("GetSetting", {Variant("Debugging"), Variant("Enabled")}).ToString());
  if (debugging_) serviceLocation_ = b->Call("GetSetting", {Variant("Debugging"), Variant("Service Location")}).ToString();
  errorLogFile_ = Text(b, "ErrorLogFile");
  isExportBDO_ = Flag(b, "IsExportBDO");
  guiProperties_ = Text(b, "GUIProperties");
  guiState_ = b->Get("GUIState").ToInt16();
  isRvwRemoteOnly_ = Flag(b, "IsRvwRemoteOnly");
  lanLogon_ = Text(b, "LanLogon");
  localDB_ = Text(b, "LocalDB");
  SetMacroSecurityFile(Text(b, "MacroSecurityFile"));
  msInfo_ = Text(b, "MSInfo");
  SplitAtColon(Text(b, "ProxyConnection"), proxyUser_, proxyPassword_);
  SplitAtColon(Text(b, "AlternatedSchema"), alternatedSchemaDb_, alternatedSchemaOwner_);
  // Both timeouts are read as 16-bit numbers and later used as milliseconds, so neither can exceed
  // 32767, about 33 seconds.
  requestPendingTimeout_ = b->Get("OLERequestPendingTimeOut").ToInt16();
  serverBusyTimeout_ = b->Get("OLEServerBusyTimeOut").ToInt16();
  runMacro_ = Text(b, "RunMacro");
  // The two parts are joined as they are, with no separator added, so the document location must
  // bring its own.
  helpFile_ = documentLocation_ + Text(b, "HelpFileName");
  copyRightFileName_ = Text(b, "CopyRightFileName");
  SetMacroRefGuideBook(Text(b, "MacroRefGuideBook"));
  SetOnTheWebHTML(Text(b, "OnTheWebHTML"));
  SetUserGuideBook(Text(b, "UserGuideBook"));
  isRunMacro32_ = Flag(b, "IsRunMacro32");
  workspace_ = Text(b, "WorkSpace");
  // The three lists and the program extensions below share one set of keys. An extension named
  // twice, or "exe" in one of the lists, raises the duplicate-key error and ends the load.
  AddJobTypes(Text(b, "RavelwickType"), kTaskReport);
  AddJobTypes(Text(b, "MacroType"), kTaskMacro);
  AddJobTypes(Text(b, "MondroviaType"), kTaskAnalysis);
  for (const char* ext : {"bat", "com", "exe", "pif"}) jobTypes_.Add(kTaskProgram, "", ext);
  // The catch-all that Item falls back on; without it, asking for the type of a file with an
  // unlisted extension would raise an error.
  jobTypes_.Add(kTaskFile, "", "");
  // The message component is our catalogue (platform messages); the class identifier the settings
  // name for it is kept for reference only.
  messagesServer_ = Text(b, "MessagesServer");
  registeredUser_ = Text(appInstance_, "RegisteredUser");
  registeredCompany_ = Text(appInstance_, "RegisteredCompany");
}

// Splits a list at semicolons: "aaa;bbb" registers "aaa", then "bbb", and one trailing semicolon
// adds nothing. Items aren't trimmed, and none in the middle may be empty, since it would take the
// key the catch-all needs.
void clsEnv::AddJobTypes(const std::string& list, std::int16_t code) {
  std::string rest = list;
  while (!rest.empty()) {
    auto p = rest.find(';');
    std::string ext = p == std::string::npos ? rest : rest.substr(0, p);
    rest = p == std::string::npos ? "" : rest.substr(p + 1);
    std::string server;
    if (code == kTaskReport || code == kTaskAnalysis)
      server = batcherEnv_->Call("GetSetting", {Variant("Associated Server"), Variant(ext)}).ToString();
    else if (code == kTaskMacro)
      server = runMacro_;
    jobTypes_.Add(code, server, ext);
    // Each report extension overwrites this, so the server of the last one in the list remains.
    if (code == kTaskReport) reportWriterServer_ = server;
  }
}

// An empty path stays empty, because adding a slash would make it the root folder.
void clsEnv::SetConnectorPath(const std::string& path) {
  connectorPath_ = Trim(path);
  if (!connectorPath_.empty() && connectorPath_.back() != '/' && connectorPath_.back() != '\\') connectorPath_ += '/';
}

void clsEnv::SetCentralRQDb(const std::string& name) {
  std::string n = Trim(name);
  centralRQDb_ = n;
  if (n.empty()) return;
  // The type is taken from the database's settings entry, and a name without an entry has its type
  // cleared.
  std::string entry =
      Trim(batcherEnv_->Call("GetSetting", {Variant("Databases"), Variant(n), Variant(true), Variant(true)}).ToString());
  if (entry.empty()) {
    centralRQDbType_.clear();
    return;
  }
  auto p = entry.find("LOCAL;");
  if (p != std::string::npos) {
    // Six is the length of "LOCAL;", so an entry "LOCAL;ABC" gives the type "AB".
    centralRQDbType_ = entry.substr(p + 6, 2);
    return;
  }
  // An entry with another location still names its type as its third field.
  auto first = entry.find(';');
  auto second = first == std::string::npos ? first : entry.find(';', first + 1);
  // For "a;b;CDE" the semicolons stand at 1 and 3, so the two characters from 4 on give "CD". With
  // fewer than two semicolons the type is empty.
  centralRQDbType_ = second == std::string::npos ? "" : entry.substr(second + 1, 2);
}

// Only the word "true", in any case, switches debugging on; "1", "yes" or an empty text leave it
// off.
void clsEnv::SetDebugging(const std::string& text) { debugging_ = !text.empty() && Lower(text) == "true"; }

void clsEnv::SetMacroSecurityFile(const std::string& name) {
  std::string t = Trim(name);
  // A relative name is put straight after the temp folder, which therefore has to end with its
  // separator.
  macroSecurityFile_ = IsFullPath(t) ? t : tempFolder_ + t;
}

Variant clsEnv::GetSetting(const std::string& key, const std::string& entry, const Variant& isIniFile,
                           const Variant& isCorpConfigFile) const {
  // Arguments go by position, so isCorpConfigFile is passed only when isIniFile is given; alone it
  // would land in the other's place.
  std::vector<Variant> args{Variant(key), Variant(entry)};
  if (!isIniFile.IsMissing()) {
    args.push_back(isIniFile);
    if (!isCorpConfigFile.IsMissing()) args.push_back(isCorpConfigFile);
  }
  return batcherEnv_->Call("GetSetting", args);
}

// Writes through to the settings object only. Fields that LoadSettings copied earlier keep their
// old values.
void clsEnv::SaveSetting(const std::string& key, const std::string& entry, const Variant& value, const Variant& isIniFile) {
  batcherEnv_->Call("SaveSetting", {Variant(key), Variant(entry), value, isIniFile});
}

std::string clsEnv::NewTempFile() const { return process::UniqueTempFile(tempFolder_, "SCO"); }

void clsEnv::SetGUIProperties(const std::string& text) {
  // The field changes before the settings object is told, so an error raised by Let leaves the new
  // value here. The same holds for the GUI state and the workspace.
  guiProperties_ = Trim(text);
  batcherEnv_->Let("GUIProperties", Variant(guiProperties_));
}

void clsEnv::SetGUIState(std::int16_t state) {
  guiState_ = state;
  batcherEnv_->Let("GUIState", Variant(state));
}

void clsEnv::SetWorkspace(const std::string& folder) {
  workspace_ = folder;
  batcherEnv_->Let("WorkSpace", Variant(folder));
}

Picture clsEnv::LoadPicture(std::int32_t number, std::int16_t kind) {
  static const char* const extensions[] = {"bmp", "ico", "cur"};
  constexpr std::int32_t kInvalidPicture = 481;
  // This check must come before the path is built, because kind indexes the three extensions.
  if (kind < 0 || kind > 2) automation::RaiseError(automation::kInvalidProcedureCall, "clsEnv.LoadPicture");
  std::string path = process::ProgramFolder() + "/resources/" + std::to_string(number) + "." + extensions[kind];
  struct stat st;
  // Tests for the file first so that a missing picture and an unreadable one raise different
  // errors.
  if (::stat(path.c_str(), &st) != 0)
    automation::RaiseError(automation::kFileNotFound, "clsEnv.LoadPicture", "The picture " + path + " is missing.");
  QImageReader reader(QString::fromStdString(path), extensions[kind]);
  QImage image = reader.read();
  if (image.isNull())
    automation::RaiseError(kInvalidPicture, "clsEnv.LoadPicture",
                           "The file " + path + " holds no picture: " + reader.errorString().toStdString());
  // In this format each pixel is one 32-bit QRgb, which the cast in the copy loop relies on.
  image = image.convertToFormat(QImage::Format_ARGB32);
  Picture picture;
  picture.kind = kind;
  picture.width = image.width();
  picture.height = image.height();
  picture.pixels.reserve(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
  for (int y = 0; y < image.height(); ++y) {
    // Rows are appended from top to bottom, so pixel (x, y) ends up at y * width + x.
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    picture.pixels.insert(picture.pixels.end(), row, row + image.width());
  }
  return picture;
}

std::string clsEnv::TimeSeparator() { return regional::TimeSeparator(); }

// For 1 the answer is the kernel's major release: atoi stops at the first dot, so "6.8.0" gives 6,
// and a failed uname gives 0. Any other argument gives the fixed 2.
std::int16_t clsEnv::WindowsVersion(std::int16_t which) {
  if (which != 1) return 2;
  utsname u{};
  if (::uname(&u) != 0) return 0;
  return static_cast<std::int16_t>(std::atoi(u.release));
}

// Read from the settings object on each call rather than kept in a field, so a change there is
// seen at once.
std::string clsEnv::SendServer() const { return Text(batcherEnv_, "SendServer"); }

// Splits at the first colon, so "a:b:c" gives "a" and "b:c". Without a colon the second text is
// left as it was, and an empty text leaves both untouched.
void clsEnv::SplitAtColon(const std::string& text, std::string& first, std::string& second) {
  std::string t = Trim(text);
  if (t.empty()) return;
  auto p = t.find(':');
  if (p == std::string::npos) {
    first = t;
    return;
  }
  first = t.substr(0, p);
  second = t.substr(p + 1);
}

}  // namespace taskhost
