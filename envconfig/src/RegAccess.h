// Registry access of the configuration service: reads and writes of single values with the library's
// error numbers, key creation and recursive deletion, and subkey enumeration. Its own class because the
// rules for missing keys, missing values, defaults and value kinds are what every setting relies on.
#pragma once

#include "automation/variant.h"
#include "registry/registry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace envconfig {

using registry::HKEY;

class RegAccess {
public:
    RegAccess() = default;
    RegAccess(const RegAccess&) = delete;
    RegAccess& operator=(const RegAccess&) = delete;
    ~RegAccess();

    static constexpr int32_t ErrorBase() { return 400; }

    // The machine hive of another computer (the local one for an empty name); the caller closes it.
    HKEY ConnectComputer(const std::string& computer = {});
    void CreateKey(const std::string& key, HKEY hive = registry::HKEY_LOCAL_MACHINE);
    void DeleteKey(const std::string& parent, const std::string& subKey, HKEY hive = registry::HKEY_LOCAL_MACHINE);
    void DeleteValue(const std::string& key, const std::string& name, HKEY hive = registry::HKEY_LOCAL_MACHINE);
    // The name of the subkey at index, or Null past the last one. Index 0 (re)opens the key.
    void EnumerateSubKey(const std::string& key, int32_t index, automation::Variant& result,
                         HKEY hive = registry::HKEY_LOCAL_MACHINE);
    // Reads a value into result: text for REG_SZ, a 32-bit integer for REG_DWORD. With a default any
    // failure gives the default; without one result is Null first, a missing key raises 403 + code, a
    // missing value leaves Null, anything else raises 410 + status (-1 for a value of another kind).
    void QueryValue(const std::string& key, const std::string& name, automation::Variant& result,
                    const std::optional<automation::Variant>& defaultValue = std::nullopt,
                    HKEY hive = registry::HKEY_LOCAL_MACHINE);
    // Texts become REG_SZ, numbers REG_DWORD (halves to even); other kinds are not stored.
    void SetValue(const std::string& key, const std::string& name, const automation::Variant& value,
                  HKEY hive = registry::HKEY_LOCAL_MACHINE);

private:
    long ReadValueData(HKEY key, const std::string& name, automation::Variant& result);
    static int ValueKind(const automation::Variant& value);
    long WriteValueData(HKEY key, const std::string& name, const automation::Variant& value);
    void CloseEnumeration();

    // State of the running subkey enumeration.
    HKEY enumKey_ = nullptr;
    uint32_t enumCount_ = 0;
    uint32_t enumNameLength_ = 0;
};

} // namespace envconfig
