// Profile-file access of the configuration service: one current file, entries read as automation
// values (numbers where the text reads as one), whole sections, and writes. Its own class because the
// buffer sizes and the number rule shape every setting read from a configuration file.
#pragma once

#include "automation/variant.h"

#include <cstdint>
#include <optional>
#include <string>

namespace envconfig {

class ConfigFileAccess {
public:
    static constexpr int32_t ErrorBase() { return 500; }
    static constexpr int32_t kDefaultSectionBufferSize = 8192;
    static constexpr int32_t kDefaultEntryBufferSize = 256;

    const std::string& FileName() const { return fileName_; }
    // Trims the name and makes it the current file; a blank name raises 501 and keeps the old file.
    void FileName(const std::string& name);
    // Makes a pair current: an entry is read from `own` when that file holds it, else from `shared`;
    // writes go to `own`. A user's settings over the installation's.
    void FileNames(const std::string& own, const std::string& shared);
    int32_t EntryBufferSize() const { return entryBufferSize_; }
    void EntryBufferSize(int32_t count) { entryBufferSize_ = count > 0 ? count : kDefaultEntryBufferSize; }
    int32_t SectionBufferSize() const { return sectionBufferSize_; }
    void SectionBufferSize(int32_t count) { sectionBufferSize_ = count > 0 ? count : kDefaultSectionBufferSize; }

    // The section's lines "entry=value", each followed by a NUL.
    std::string GetAllSettings(const std::string& section) const;
    // The entry, trimmed and cut to the entry buffer, as a 32-bit integer when it reads as a number
    // (halves to even, 6 beyond the range), else as text; the default when missing.
    automation::Variant ReadEntry(const std::string& section, const std::string& entry,
                                  const std::optional<automation::Variant>& defaultValue = std::nullopt) const;
    // The same entry kept as the text it is (for settings that are texts whatever they look like).
    std::string ReadText(const std::string& section, const std::string& entry,
                         const std::string& defaultValue = {}) const;
    // Writes the value's text form; raises 501 when the file cannot be written, and 5 (nothing written)
    // for a line break or NUL in any of the three, a "]" in the section or a "=" in the entry name.
    void WriteEntry(const std::string& section, const std::string& entry, const automation::Variant& value);

private:
    // The file an entry is read from.
    const std::string& ReadFile(const std::string& section, const std::string& entry) const;
    std::string fileName_;
    std::string sharedFile_;
    int32_t sectionBufferSize_ = kDefaultSectionBufferSize;
    int32_t entryBufferSize_ = kDefaultEntryBufferSize;
};

// Blanks (spaces) removed at both ends.
std::string TrimBlanks(const std::string& text);

} // namespace envconfig
