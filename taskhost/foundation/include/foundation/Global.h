// The shared procedures of taskhost: error reporting and its two logs, messages raised as
// automation errors, the request-server critical region, stored passwords, outside application
// objects, the batch description's way between segment store and file, and small text, file and
// window helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automation/dispatch.h"

namespace taskhost::Global {

using automation::ObjectRef;
using automation::Variant;

// The present local date and time as a day serial.
double Now();
// A day serial as the log's date-time text ("yyyy-mm-dd hh:mm:ss").
std::string DateTimeText(double daySerial);

// ---- the pending error ----
// The error being handled: filled from the exception in flight when a reporting procedure runs
// inside a handler, or set by request-server code before it records a failure.
struct ErrorInfo {
  std::int32_t number = 0;
  std::string source;
  std::string description;
};
ErrorInfo& Err();
void ClearErr();
// Takes number and description from the exception in flight (when there is one) into Err().
void CaptureError();

// ---- reporting ----
// Writes the fatal entry to "SchedErr.Log", beeps, shows it, closes down and ends the process.
[[noreturn]] void FatalError(const std::optional<std::string>& source = std::nullopt);
// Writes the entry to "SchedErr.Log" and beeps; returns the entry text. The process goes on with
// its database and gateway as they are.
std::string LogError(const std::string& source);
// Raises the object-error base + number with the message text (and the detail after an empty line).
[[noreturn]] void RaiseMessage(std::int16_t number, const std::optional<Variant>& detail = std::nullopt);
// The message text with ^1 ... ^9 replaced by the arguments; a placeholder inside an argument is
// not replaced again. A text without the placeholder of an argument raises 5.
std::string FormatMessage(std::int16_t number, const std::vector<Variant>& args);
// Records the pending error (and the gateway's explanations) in the request-error list and log.
void AddRequestError(const std::optional<std::string>& source = std::nullopt, bool keep = false);
void ShowErrorList();
std::vector<std::string>& RequestErrorList();
// The two logs' paths.
std::string FatalLogPath();
std::string RequestLogPath();
// Appends one entry to "SchedErr.Log": one line of the date-time and the text, the text's parts
// (separated by line breaks for a message box) joined by " | " (LogLine).
void AppendToFatalLog(const std::string& text);
std::string LogLine(const std::string& text);

// The end of the process after a fatal error; tests replace it to keep running.
void SetProcessEnd(std::function<void(int)> end);

// ---- critical region, passwords, application objects ----
bool EnterCriticalRegion();
std::string EncryptPassword(const std::string& password);
std::string DecryptPassword(const std::string& enciphered);
void CreateAppObject(ObjectRef& object, const std::string& classId, std::int16_t& flag, std::int16_t& major);
void ReleaseObject(ObjectRef& object, std::int16_t& flag);
void CheckAppVersion(const ObjectRef& app, std::int16_t* major = nullptr, std::int16_t* minor = nullptr,
                     std::string* edition = nullptr);
bool WarnToolsMissing(bool context, bool show);
ObjectRef RebuildFromBdoFile(const ObjectRef& reportWriter, const std::string& fileName);
void ExportScheduleBdo(const std::string& fileName, std::int32_t scheduleId);

// ---- texts and file names ----
// The text without the blanks before and after it (other white space stays).
std::string Trim(const std::string& text);
std::string StripExtension(const std::string& name);
std::string CommandLineArguments(const std::string& command);
std::string UnquoteFileName(const std::string& text);
std::string QuoteText(const std::string& text);
std::string SpaceIfEmpty(const std::string& text);
std::string ByteArrayToString(const std::vector<std::uint8_t>& bytes);
void StringToByteArray(const std::string& text, std::int32_t lastIndex, std::vector<std::uint8_t>& bytes);

// ---- files ----
std::string TempFileName(const std::string& prefix);
bool FileExists(const std::string& path);
std::int16_t FolderOfPathExists(const std::string& path);

// ---- windows ----
void SetBusyPointer(bool busy);
struct Geometry {
  int left = 0, top = 0, width = 0, height = 0;
  bool visible = true, enabled = true;
};
void CenterForm(Geometry& window, int screenWidth, int screenHeight);
void LayoutControls(const Geometry& window, Geometry& first, Geometry& second, Geometry& third);
std::string BrowseForFolder();
bool ValidateNumberBox(const std::string& text, std::int16_t minimum, std::int16_t maximum);

}  // namespace taskhost::Global
