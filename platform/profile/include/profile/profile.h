// Profile (ini) files as the programs use them: sections and entries found without regard to letter case,
// defaults for what is missing, the caller's buffer size respected, whole sections as NUL-separated lines,
// and missing sections and entries created on write. A bare file name is looked up in the Windows folder
// (SUITE_WINDOWS_DIR, else the user's data folder + "/windows"). Writes replace the file whole under a lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace profile {

// The calls with buffer semantics. A null section lists the section names, a null entry lists the
// section's entry names (each followed by a NUL, the list by one more). The result is the number of
// characters copied without the final NUL; a value cut to fit gives size - 1, a cut list size - 2.
// Values are trimmed of blanks and of one pair of enclosing quotes; the default is trimmed at its end.
uint32_t GetPrivateProfileString(const char* section, const char* entry, const char* defaultValue, char* buffer,
                                 uint32_t size, const char* fileName);
int32_t GetPrivateProfileInt(const char* section, const char* entry, int32_t defaultValue, const char* fileName);
// The section's lines "entry=value", each followed by a NUL, and one more NUL at the end.
uint32_t GetPrivateProfileSection(const char* section, char* buffer, uint32_t size, const char* fileName);
// A null entry removes the section, a null value removes the entry. False when the file cannot be written.
bool WritePrivateProfileString(const char* section, const char* entry, const char* value, const char* fileName);
// Replaces the section's entries with the lines of data ("entry=value\0...\0\0").
bool WritePrivateProfileSection(const char* section, const char* data, const char* fileName);

// The same on "win.ini" in the Windows folder.
uint32_t GetProfileString(const char* section, const char* entry, const char* defaultValue, char* buffer,
                          uint32_t size);
int32_t GetProfileInt(const char* section, const char* entry, int32_t defaultValue);
bool WriteProfileString(const char* section, const char* entry, const char* value);

// --- conveniences without buffers ---
std::optional<std::string> readEntry(const std::string& section, const std::string& entry,
                                     const std::string& fileName);
std::string readEntry(const std::string& section, const std::string& entry, const std::string& defaultValue,
                      const std::string& fileName);
std::vector<std::pair<std::string, std::string>> readSection(const std::string& section,
                                                             const std::string& fileName);
std::vector<std::string> sectionNames(const std::string& fileName);
bool writeEntry(const std::string& section, const std::string& entry, const std::string& value,
                const std::string& fileName);

// An entry that holds a secret made once: its value when it exists and is not empty, else the value
// make() gives, written under the file's lock so that of several processes doing this at once every one
// gets the first one's value. A new file is created private and an existing one loses every right of
// others. nullopt when the secret can neither be read nor written.
std::optional<std::string> secretEntry(const std::string& section, const std::string& entry,
                                       const std::function<std::string()>& make, const std::string& fileName);

// Where a profile file name leads: a name with a folder is used as it stands; a bare name is looked up
// in the Windows folder, matching an existing file without regard to case.
std::filesystem::path resolve(const std::string& fileName);
std::filesystem::path windowsFolder();

} // namespace profile
