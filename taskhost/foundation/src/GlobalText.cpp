// Small text, file-name, file and window helpers shared by the whole program.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "automation/error.h"
#include "automation/variant.h"
#include "dialogs/dialogs.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "process/process.h"

namespace taskhost::Global {

// Cuts up command lines and file names, converts between strings and byte buffers, checks paths,
// and places windows and controls. The quoting helpers trim first, then share one search for the
// closing quote, so arguments and program name are split at the same place. Only blanks are
// trimmed; tabs and line ends stay. Apart from the pointer, folder dialog and temporary-file
// helpers, the functions depend on their arguments and the file system alone.
std::string Trim(const std::string& s) {
  auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

namespace {

// Position (0-based) of the quote that closes a quoted program: a '"' followed by a blank,
// not the opening quote itself.
std::size_t ClosingQuote(const std::string& t) {
  // In '"/opt/a b" -x' the match is at 9, so the arguments start at 11 and the name is the 8
  // characters from 1. A match at 0 is the opening quote before a blank, so the search resumes at
  // 2.
  auto p = t.find("\" ");
  if (p == 0) p = t.find("\" ", 2);
  return p;
}
}  // namespace

std::string StripExtension(const std::string& name) {
  auto p = name.rfind('.');
  // A leading dot is no extension: ".profile" stays whole, while "a.tar.gz" loses only ".gz".
  if (p == std::string::npos || p == 0) return name;
  return name.substr(0, p);
}

std::string CommandLineArguments(const std::string& command) {
  std::string t = Trim(command);
  auto p = ClosingQuote(t);
  return p == std::string::npos ? "" : t.substr(p + 2);
}

std::string UnquoteFileName(const std::string& text) {
  std::string t = Trim(text);
  auto p = ClosingQuote(t);
  if (p != std::string::npos) return Trim(t.substr(1, p - 1));
  // The size test leaves a bare pair of quotes as it is.
  if (t.size() > 2 && t.front() == '"' && t.back() == '"') return Trim(t.substr(1, t.size() - 2));
  return t;
}

std::string QuoteText(const std::string& text) {
  std::string t = Trim(text);
  return t.empty() ? t : "\"" + t + "\"";
}

std::string SpaceIfEmpty(const std::string& text) { return text.empty() ? " " : text; }

std::string ByteArrayToString(const std::vector<std::uint8_t>& bytes) {
  // The text ends before the first zero byte; a buffer without one, even an empty one, raises an
  // error.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == 0) return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
  automation::RaiseError(automation::kInvalidProcedureCall, "Global.ByteArrayToString");
}

void StringToByteArray(const std::string& text, std::int32_t lastIndex, std::vector<std::uint8_t>& bytes) {
  auto check = [&](std::size_t i) {
    if (i >= bytes.size()) automation::RaiseError(automation::kSubscriptOutOfRange, "Global.StringToByteArray");
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    check(i);
    bytes[i] = static_cast<std::uint8_t>(text[i]);
  }
  // Zeros run through lastIndex inclusive: "ab" with 4 fills 2 to 4 and needs five bytes, as the
  // buffer is never resized. The 64-bit counter can pass the largest lastIndex without overflow.
  for (std::int64_t i = static_cast<std::int64_t>(text.size()); i <= lastIndex; ++i) {
    check(static_cast<std::size_t>(i));
    bytes[static_cast<std::size_t>(i)] = 0;
  }
}

std::string TempFileName(const std::string& prefix) {
  try {
    return process::UniqueTempFile(clsEnv::Instance().TempFolder(), prefix);
  } catch (const std::system_error& e) {
    automation::RaiseError(automation::kInvalidProcedureCall, "Global.TempFileName", e.what());
  }
}

bool FileExists(const std::string& path) {
  struct stat s;
  // Names with wildcards are refused before the disk is asked, and folders do not count as files.
  return !path.empty() && path.find_first_of("*?") == std::string::npos && ::stat(path.c_str(), &s) == 0 &&
         S_ISREG(s.st_mode);
}

std::int16_t FolderOfPathExists(const std::string& path) {
  auto p = path.find_last_of("/\\");
  // Returns -1 when there is no folder part or no name after it, otherwise 1 or 0 for whether the
  // folder exists.
  if (p == std::string::npos || p + 1 == path.size()) return -1;
  struct stat s;
  std::string folder = path.substr(0, p + 1);
  if (::stat(folder.c_str(), &s) != 0) return 0;
  return S_ISDIR(s.st_mode) ? 1 : 0;
}

void SetBusyPointer(bool busy) {
  dialogs::SetBusyPointer(busy);
  // Pumping lets the pointer change take effect before long work goes on.
  dialogs::PumpMessages();
}

void CenterForm(Geometry& w, int screenWidth, int screenHeight) {
  w.left = (screenWidth - w.width) / 2;
  w.top = (screenHeight - w.height) / 2;
}

void LayoutControls(const Geometry& window, Geometry& first, Geometry& second, Geometry& third) {
  third.enabled = false;
  third.visible = false;
  // Centres the pair: width 400, first at 10, second at 200 and 100 wide give a shift of 45,
  // leaving 55 on both sides.
  double d = (window.width - (first.left + second.left + second.width)) / 2.0;
  int shift = static_cast<int>(std::nearbyint(d));
  first.left += shift;
  second.left += shift;
}

std::string BrowseForFolder() { return dialogs::Current().BrowseForFolder(); }

bool ValidateNumberBox(const std::string& text, std::int16_t minimum, std::int16_t maximum) {
  const double r = automation::RoundHalfEven(automation::LeadingNumber(text));
  // True means the entry is refused. The negated test also catches NaN, and "10.5" rounds to 10,
  // so it passes a maximum of 10.
  if (!(r >= -32768 && r <= 32767)) return true;
  return r < minimum || r > maximum;
}

}  // namespace taskhost::Global
