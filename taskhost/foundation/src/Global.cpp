// Error reporting: the pending error, the fatal-error log, the request-error list and log,
// messages raised as automation errors and filled-in message texts.
#include "foundation/Global.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include "automation/error.h"
#include "automation/variant.h"
#include "dialogs/dialogs.h"
#include "files/files.h"
#include "foundation/Env.h"
#include "foundation/Gateway.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"
#include "localdb/localdb.h"
#include "messages/messages.h"
#include "process/process.h"
#include "ui/TaskList.h"

namespace taskhost::Global {

double Now() {
  std::time_t now = std::time(nullptr);
  std::tm lt{};
  localtime_r(&now, &lt);
  return automation::EncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
}

std::string DateTimeText(double d) {
  auto c = automation::DecodeDate(d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

ErrorInfo& Err() {
  static ErrorInfo e;
  return e;
}

void ClearErr() { Err() = ErrorInfo{}; }

void CaptureError() {
  auto ex = std::current_exception();
  if (!ex) return;
  try {
    std::rethrow_exception(ex);
  } catch (const automation::AutomationError& e) {
    Err() = {e.number(), e.source(), e.description()};
  } catch (const localdb::DaoError& e) {
    Err() = {e.number(), "localdb", e.what()};
  } catch (const std::exception& e) {
    Err() = {51, "", e.what()};  // an internal error of the program
  } catch (...) {
    Err() = {51, "", "Unknown error."};
  }
}

namespace {

std::function<void(int)>& ProcessEnd() {
  static std::function<void(int)> end = [](int code) {
    std::fflush(nullptr);
    ::_exit(code);
  };
  return end;
}

// The temporary folder without creating the facade when it cannot be created.
std::string TempFolder() {
  if (clsEnv::Exists()) return clsEnv::Instance().TempFolder();
  return process::TempFolder();
}

// Writes text whole at the end of an open log; false (errno set) when the disk refuses it.
bool WriteWhole(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void AppendEntry(const std::string& path, const std::vector<std::string>& lines) {
  const auto cannot = [&path](const std::string& why) {
    throw automation::AutomationError(75, "Global", "Cannot write the log '" + path + "': " + why + ".");
  };
  // The log may lie in a folder others write too: a link planted under its name is not followed.
  int fd = -1;
  try {
    fd = files::openForAppend(path);
  } catch (const std::system_error& e) {
    cannot(files::reasonOf(e));
  }
  std::string entry;
  for (auto& l : lines) entry += l + "\r\n";
  const bool written = WriteWhole(fd, entry);
  const int e = errno;
  ::close(fd);
  if (!written) cannot(std::strerror(e));
}

// An entry of the fatal-error log, as written and shown, holds at most this many characters: a text a
// caller sent (a request of any length) cannot make the log, or a message box, grow without bound.
constexpr std::size_t kEntryCharacters = 4000;

// The text cut after kEntryCharacters characters (between two characters), saying how long it was.
std::string Bounded(const std::string& text) {
  const automation::CharacterCount count = automation::CountCharacters(text, kEntryCharacters);
  if (count.characters <= kEntryCharacters) return text;
  return text.substr(0, count.cutAt) + " ... (cut: the entry has " + std::to_string(count.characters) + " characters)";
}

std::string Message(std::int32_t n) {
  try {
    return clsEnv::Instance().GetMessage(n);
  } catch (...) {
    // The texts lie in the catalogue beside the program, which needs no settings.
    return messages::GetMessage(n);
  }
}

}  // namespace

void SetProcessEnd(std::function<void(int)> end) { ProcessEnd() = std::move(end); }

std::string FatalLogPath() {
  // The log has one name for every user: in a temporary folder others may write to (the shared one, also
  // when TMPDIR names it) another user could make it first, or read what it says, so it then lies in the
  // user's data folder. A TMPDIR of the user's own keeps it.
  if (const char* t = std::getenv("TMPDIR"); t && *t) {
    const std::string folder = TempFolder();
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0)
      return folder + "SchedErr.Log";
  }
  try {
    return (files::userDataDirectory() / "SchedErr.Log").string();
  } catch (const std::system_error& e) {
    throw automation::AutomationError(75, "Global", std::string("Cannot write the log: ") + e.what());
  }
}

std::string LogLine(const std::string& text) {
  // The parts of an entry are separated by carriage returns for the message box; in the log each entry
  // is one line, its parts joined by " | ", so that cat, less and grep show one entry a line.
  std::string out;
  bool broken = false;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      broken = !out.empty();
      continue;
    }
    if (broken) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += " | ";
      broken = false;
    }
    out += (static_cast<unsigned char>(c) < 0x20 && c != '\t') ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void AppendToFatalLog(const std::string& text) {
  const std::string path = FatalLogPath();
  const auto cannot = [&path](const std::string& why) {
    throw automation::AutomationError(75, "Global", "Cannot write the log '" + path + "'" + why + ".");
  };
  // Only into a plain file of this user with one name, made private: a link, a pipe, another user's file or
  // a second name of another file left under the name would take what the log says elsewhere.
  int fd = -1;
  try {
    fd = files::openForAppend(path, 0600, files::Log::Private);
  } catch (const std::system_error& e) {
    cannot(": " + files::reasonOf(e));
  }
  const std::string entry = DateTimeText(Now()) + " | " + Bounded(LogLine(text)) + "\n";
  const bool written = WriteWhole(fd, entry);
  const int e = errno;
  ::close(fd);
  if (!written) cannot(std::string(": ") + std::strerror(e));
}

void FatalError(const std::optional<std::string>& source) {
  CaptureError();
  // The message, the local database, where it happened and what failed, one a line; a part not known
  // yet (the database before it is opened) leaves no empty line.
  // A failure reported outside a handler carries its text but no number: the text is written all
  // the same, since it is all the log will say of what ended the program.
  const std::string failure =
      Err().number != 0 ? Err().description + " (" + std::to_string(Err().number) + ")" : Err().description;
  std::string text = dialogs::BoxLines({Message(4001), modDb::SchedDbPath, source.value_or(""), failure});
  try {
    AppendToFatalLog(text);
  } catch (...) {
    std::fprintf(stderr, "%s\n", Bounded(text).c_str());
  }
  text = Bounded(text);
  dialogs::Beep();
  dialogs::SetBusyPointer(false);
  dialogs::MsgBox(text, dialogs::kCritical | dialogs::kOkOnly, "Scheduler");
  try {
    modMain::CloseDown();
  } catch (...) {
  }
  ProcessEnd()(1);
  std::abort();  // the installed end returned; a fatal error never goes on
}

std::string LogError(const std::string& source) {
  CaptureError();
  std::string text = source + "\r\r" + modDb::SchedDbPath;
  if (Err().number != 0) text += "\r" + Err().description + " (" + std::to_string(Err().number) + ")";
  else if (!Err().description.empty()) text += "\r" + Err().description;
  AppendToFatalLog(text);
  dialogs::Beep();
  dialogs::SetBusyPointer(false);
  return Bounded(text);
}

void RaiseMessage(std::int16_t number, const std::optional<Variant>& detail) {
  std::string text = Message(number);
  if (detail) text += "\r\n\r\n" + detail->ToString();
  throw automation::AutomationError(automation::kObjectErrorBase + number, "TalvexBatcher", text);
}

std::string FormatMessage(std::int16_t number, const std::vector<Variant>& args) {
  std::string text = Message(number);
  // Placeholders are found in the message text itself, so a placeholder that an argument brings
  // in is never filled by a later argument.
  std::string out;
  std::vector<bool> used(args.size(), false);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      std::size_t k = static_cast<std::size_t>(text[i + 1] - '1');
      if (k < args.size() && !used[k]) {
        out += args[k].ToString();
        used[k] = true;
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  for (bool u : used)
    if (!u) automation::RaiseError(automation::kInvalidProcedureCall, "Global.FormatMessage");
  return out;
}

std::vector<std::string>& RequestErrorList() {
  static std::vector<std::string> list;
  return list;
}

std::string RequestLogPath() {
  auto& env = clsEnv::Instance();
  return JoinPath(env.Workspace(), env.ErrorLogFile());
}

void AddRequestError(const std::optional<std::string>& source, bool keep) {
  auto& list = RequestErrorList();
  if (!keep) list.clear();
  std::vector<std::string> explanations;
  if (modMain::ServicesStarted) {
    char buf[256];
    for (int guard = 0; guard < 1000; ++guard) {
      std::fill(std::begin(buf), std::end(buf), '\0');
      std::int32_t n = Gateway::kxExplain(buf, 256);
      if (n <= 0) break;
      explanations.emplace_back(buf, ::strnlen(buf, sizeof buf));
    }
  }
  std::vector<std::string> lines{DateTimeText(Now())};
  if (source) {
    lines.push_back(*source);
    list.push_back(*source);
  }
  if (!Err().description.empty()) {
    lines.push_back(Err().description);
    list.push_back(Err().description);
  }
  for (auto& e : explanations) {
    lines.push_back(e);
    list.push_back(e);
  }
  AppendEntry(RequestLogPath(), lines);
}

void ShowErrorList() { ui::fmErrs::Show(); }

}  // namespace taskhost::Global
