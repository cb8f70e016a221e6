// What clients of the configuration service need to know of it: the class identifiers by which they
// create AppInstance, and the numbers of the errors it raises. Everything else they reach late-bound by
// member name (AppInstance.BatcherEnv.GetSetting ...).
#pragma once

#include <cstdint>

namespace envconfig {

inline constexpr const char* kLibraryName = "TalvexKXInstMgr60";
inline constexpr const char* kLibraryId = "{9EBCA6AE-E616-11D3-A2CC-00902785B7B3}";
inline constexpr const char* kAppInstanceProgId = "TalvexKXInstMgr60.AppInstance";
inline constexpr const char* kAppInstanceClsid = "{9EBCA6B8-E616-11D3-A2CC-00902785B7B3}";
inline constexpr const char* kAppInstanceIid = "{9EBCA6B7-E616-11D3-A2CC-00902785B7B3}";
inline constexpr const char* kBatcherEnvClsid = "{9EBCA6B4-E616-11D3-A2CC-00902785B7B3}";
inline constexpr const char* kBatcherEnvIid = "{9EBCA6B3-E616-11D3-A2CC-00902785B7B3}";
inline constexpr const char* kRegAccessIid = "{9EBCA6AF-E616-11D3-A2CC-00902785B7B3}";
inline constexpr const char* kConfigFileAccessIid = "{9EBCA6B1-E616-11D3-A2CC-00902785B7B3}";
inline constexpr const char* kBatcherResIid = "{9EBCA6B5-E616-11D3-A2CC-00902785B7B3}";

// String ids of the library's string table. The errors it raises are numbered object-error base + id
// (+ the registry's result code where one applies).
enum StringId : int32_t {
    kIdSoftware = 101,
    kIdRenditionFile = 102,
    kIdRenditionSection = 103,
    kIdBaseCompany = 104,
    kIdBaseName = 105,
    kIdSchedulerKey = 201,
    kIdNoRavelwickExtension = 202,
    kIdNoMondroviaExtension = 203,
    kIdNoMacroExtension = 204,
    kIdDatabasesSection = 205,
    kIdLocationsSection = 206,
    kIdMacrosSection = 207,
    kIdSchedulerSection = 208,
    kIdCannotConnect = 401,
    kIdCannotCreateKey = 402,
    kIdInvalidKey = 403,
    kIdCannotRemoveKey = 404,
    kIdCannotModifyValue = 405,
    kIdCannotDeleteValue = 406,
    kIdCannotQueryKeyInfo = 407,
    kIdCannotQueryKeyName = 408,
    kIdNoMoreSubKeys = 409,
    kIdCannotQueryValue = 410,
    kIdInvalidConfigFile = 501,
};

// Error sources: the error base of the raising part as decimal text.
inline constexpr const char* kSourceBatcherEnv = "200";
inline constexpr const char* kSourceRegAccess = "400";
inline constexpr const char* kSourceConfigFileAccess = "500";

} // namespace envconfig
