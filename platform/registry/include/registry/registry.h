// The registry of the suite: hives of keys and typed values kept as files below one root folder, with the
// calls the programs make of it (open, create, query, set, delete, enumerate, connect to another
// computer). Every write replaces the hive file whole under a lock, so that two processes never lose each
// other's values and a crash never leaves half a hive; the file keeps its mode, owner and line endings.
//
// The root folder is SUITE_REGISTRY_ROOT when set, else the user's data folder + "/registry". Another
// computer's registry is the folder "computers/<name>" below the root.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace registry {

struct KeyHandle;
using HKEY = KeyHandle*;
using LSTATUS = long;

// Result codes, as the callers add them to their own error numbers.
constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;   // key or value missing
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;    // e.g. deleting a key that still has subkeys
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_BAD_NETPATH = 53;     // another computer that is not known
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_MORE_DATA = 234;      // the caller's buffer is too small; sizes tell what is needed
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_BADDB = 1009;         // the hive file is damaged; nothing is written over it
constexpr LSTATUS ERROR_KEY_DELETED = 1018;   // the open key was deleted meanwhile
constexpr LSTATUS ERROR_WRITE_FAULT = 29;     // the hive file could not be written

enum : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

// The predefined roots. They need no closing (closing them does nothing).
extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;
extern const HKEY HKEY_USERS;

// Key paths are relative to the key given, parts separated by backslashes; names compare without regard
// to letter case and keep the case they were created with.
LSTATUS RegOpenKeyEx(HKEY key, const std::string& subKey, HKEY* result);
LSTATUS RegCreateKeyEx(HKEY key, const std::string& subKey, HKEY* result, bool* created = nullptr);
LSTATUS RegCloseKey(HKEY key);

// Reads a value. With data null only *type and *size are set. A buffer smaller than the value gives
// ERROR_MORE_DATA and the size needed. Texts (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are stored with the
// NUL bytes the writer gave.
LSTATUS RegQueryValueEx(HKEY key, const std::string& valueName, uint32_t* type, uint8_t* data, uint32_t* size);
LSTATUS RegSetValueEx(HKEY key, const std::string& valueName, uint32_t type, const uint8_t* data, uint32_t size);
LSTATUS RegDeleteValue(HKEY key, const std::string& valueName);

// Deletes a key with no subkeys (a key that has subkeys gives ERROR_ACCESS_DENIED).
LSTATUS RegDeleteKey(HKEY key, const std::string& subKey);

// Enumerates subkeys in name order. *nameSize: in, the buffer size in characters including the NUL; out,
// the name's length without it. Past the last subkey: ERROR_NO_MORE_ITEMS.
LSTATUS RegEnumKeyEx(HKEY key, uint32_t index, char* name, uint32_t* nameSize);
// Enumerates values in the order they were first written.
LSTATUS RegEnumValue(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type, uint8_t* data,
                     uint32_t* dataSize);
LSTATUS RegQueryInfoKey(HKEY key, uint32_t* subKeys, uint32_t* maxSubKeyLen, uint32_t* values,
                        uint32_t* maxValueNameLen, uint32_t* maxValueLen);

// Opens a root of another computer's registry (HKEY_LOCAL_MACHINE or HKEY_USERS). An empty name, or this
// computer's own name, is the local registry; a computer without a folder gives ERROR_BAD_NETPATH.
LSTATUS RegConnectRegistry(const std::string& machineName, HKEY root, HKEY* result);

// --- conveniences over the calls above ---

// A text value (REG_SZ or REG_EXPAND_SZ, unexpanded) without its final NUL; nullopt when missing or of
// another kind.
std::optional<std::string> readString(HKEY root, const std::string& path, const std::string& name);
std::optional<uint32_t> readDword(HKEY root, const std::string& path, const std::string& name);
// Create the key when missing and write the value; ERROR_SUCCESS or the failing call's result.
LSTATUS writeString(HKEY root, const std::string& path, const std::string& name, const std::string& value,
                    uint32_t type = REG_SZ);
LSTATUS writeDword(HKEY root, const std::string& path, const std::string& name, uint32_t value);
// Deletes a key and everything below it.
LSTATUS deleteTree(HKEY root, const std::string& path);
// The names of a key's subkeys, in enumeration order (empty when the key is missing).
std::vector<std::string> subKeyNames(HKEY root, const std::string& path);

// Why the hive that holds a key cannot be used (ERROR_BADDB): the file and what is wrong with it, with
// its line. Empty when the hive is sound.
std::string hiveDamage(HKEY key);

// The folder that holds the local hives (for tests and diagnostics).
std::string rootFolder();

} // namespace registry
