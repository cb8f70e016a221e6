// Any bytes as a profile file: every reading call must stay within its buffers and the file, and a write
// of one entry must leave a file that reads back with that entry, every other section's entries as they
// were, and its line endings kept.
#include <profile/profile.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
std::filesystem::path scratch() {
  // Kept for the whole run (never destroyed), so the clean-up at exit can still name it.
  static const std::filesystem::path* dir = [] {
    // A memory-backed folder when there is one: every write of the file is flushed to disk.
    std::string tmpl = std::string(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") +
                       "/fuzz-profile.XXXXXX";
    const char* d = mkdtemp(tmpl.data());
    if (!d) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch(), ec);
    });
    return new std::filesystem::path(d);
  }();
  return *dir;
}

bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

size_t crlfs(const std::string& s) {
  size_t n = 0;
  for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at + 2)) ++n;
  return n;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = (scratch() / "fuzz.ini").string();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  char small[7];
  char large[4096];
  profile::GetPrivateProfileString(nullptr, nullptr, "", small, sizeof small, file.c_str());
  profile::GetPrivateProfileString(nullptr, nullptr, "", large, sizeof large, file.c_str());
  const auto names = profile::sectionNames(file);
  for (const auto& name : names) {
    profile::GetPrivateProfileString(name.c_str(), nullptr, "", small, sizeof small, file.c_str());
    profile::GetPrivateProfileSection(name.c_str(), small, sizeof small, file.c_str());
    for (const auto& [entry, value] : profile::readSection(name, file)) {
      profile::GetPrivateProfileString(name.c_str(), entry.c_str(), "d", small, sizeof small, file.c_str());
      profile::GetPrivateProfileInt(name.c_str(), entry.c_str(), -1, file.c_str());
    }
  }
  // What every other section holds, and the file's bytes, before the write.
  std::vector<std::vector<std::pair<std::string, std::string>>> others;
  for (const auto& name : names)
    if (!iequal(name, "Fuzz")) others.push_back(profile::readSection(name, file));
  const std::string before(reinterpret_cast<const char*>(data), size);
  if (profile::writeEntry("Fuzz", "Entry", "value", file)) {
    if (profile::readEntry("Fuzz", "Entry", file) != std::optional<std::string>("value")) std::abort();
    std::vector<std::vector<std::pair<std::string, std::string>>> after;
    for (const auto& name : names)
      if (!iequal(name, "Fuzz")) after.push_back(profile::readSection(name, file));
    if (after != others) std::abort();
    // Line endings stay: every CRLF of the file is still there, and a file without one gets none.
    std::ifstream in(file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (crlfs(written) < crlfs(before)) std::abort();
    // (A LF put after a last line that ends in a CR makes the one CRLF such a file can gain.)
    if (crlfs(before) == 0 && crlfs(written) > (!before.empty() && before.back() == '\r' ? 1u : 0u)) std::abort();
  }
  std::filesystem::remove(file);
  return 0;
}
