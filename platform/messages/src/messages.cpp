// Reading the message catalogue files and answering texts by number.
#include "messages/messages.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace messages {

namespace {
// Turns \n, \r and \t into control characters; before any other character the backslash is
// dropped, so a doubled one yields one. A lone backslash at the end stays.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Follows the link to the running executable, so the result doesn't depend on the working
// directory; if that fails, "." is used.
std::string ProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}
}  // namespace

void Catalogue::LoadFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("Cannot read the message catalogue '" + path + "'.");
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // getline leaves the carriage return of CRLF files; removing it first lets a line holding only
    // that count as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::size_t digits = 0;
    while (digits < line.size() && (std::isdigit(static_cast<unsigned char>(line[digits])) || (digits == 0 && line[0] == '-')))
      ++digits;
    // The length test also keeps line[digits] in range and the substr below valid.
    if (digits == 0 || digits > 10 || digits >= line.size() || (line[digits] != '\t' && line[digits] != ' '))
      throw std::runtime_error("Message catalogue '" + path + "', line " + std::to_string(lineNo) +
                               ": expected a number, a tab and a text.");
    long long n = std::strtoll(line.substr(0, digits).c_str(), nullptr, 10);
    // Ten digits can exceed 32 bits, as 3000000000 does, so the check comes before the narrowing
    // cast.
    if (n < INT32_MIN || n > INT32_MAX)
      throw std::runtime_error("Message catalogue '" + path + "', line " + std::to_string(lineNo) + ": number out of range.");
    // Assignment lets a later duplicate win, within one file too. Entries stored before a
    // malformed line stay when the exception leaves.
    texts_[static_cast<std::int32_t>(n)] = Unescape(line.substr(digits + 1));
  }
}

void Catalogue::LoadFolder(const std::string& dir) {
  std::error_code ec;
  std::vector<std::string> files;
  for (auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".msg") files.push_back(e.path().string());
  // Directory iteration has no specified order; sorting makes overrides repeatable.
  std::sort(files.begin(), files.end());
  for (auto& f : files) LoadFile(f);
}

std::optional<std::string> Catalogue::Find(std::int32_t number) const {
  auto it = texts_.find(number);
  if (it == texts_.end()) return std::nullopt;
  return it->second;
}

std::string Catalogue::Get(std::int32_t number) const {
  if (auto t = Find(number)) return *t;
  return "Message " + std::to_string(number) + " is missing from the message catalogue.";
}

Catalogue& Default() {
  // Built once, on the first call; if loading throws, the next call tries again.
  static Catalogue cat = [] {
    Catalogue c;
    c.LoadFolder(ProgramFolder() + "/messages");
    // Loaded last so that its texts override the installed ones; an empty value counts as unset.
    if (const char* extra = std::getenv("SUITE_MESSAGES_DIR"); extra && *extra) c.LoadFolder(extra);
    return c;
  }();
  return cat;
}

std::string GetMessage(std::int32_t number) { return Default().Get(number); }

// Makes a single pass over the text, so inserted values are never scanned for placeholders.
std::string Format(std::int32_t number, const std::vector<std::string>& values) {
  const std::string text = GetMessage(number);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      // "^3" gives k = 2; with two values it fails the test and is copied unchanged. "^10" reads
      // as "^1" followed by "0".
      const auto k = static_cast<std::size_t>(text[i + 1] - '1');
      if (k < values.size()) {
        out += values[k];
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace messages
