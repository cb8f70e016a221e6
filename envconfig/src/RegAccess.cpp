// Registry access with the library's error numbers. Every operation closes the key it opened before it
// returns or raises; only a subkey enumeration keeps its key open from one index to the next.
#include "RegAccess.h"

#include "envconfig/envconfig.h"
#include "mdlGlobal.h"

#include <vector>

namespace envconfig {

using automation::Variant;
using automation::VarType;
using namespace registry;

namespace {

// Reads, writes, creates and removes registry keys and values, raising a failed call as a library
// error that carries the registry's own code. Single operations hold their key in a local OpenKey,
// while subkey enumeration shares one handle, count and name length among its calls. Those are set
// at index 0, so a walk must start there, and one object can run only one walk at a time.
// DeleteKey walks with the same members and so ends a walk in progress.
[[noreturn]] void Raise(int32_t id, long code) { RaiseConfigError(id, static_cast<int32_t>(code), kSourceRegAccess); }

// Closes a key when the scope ends, also when an error is raised.
struct OpenKey {
    // Null until an open call fills it in; the destructor skips a null handle.
    HKEY key = nullptr;
    ~OpenKey() {
        if (key) RegCloseKey(key);
    }
};

} // namespace

RegAccess::~RegAccess() { CloseEnumeration(); }

// Resetting the handle makes repeated calls harmless and tells EnumerateSubKey that no walk is
// open.
void RegAccess::CloseEnumeration() {
    if (enumKey_) RegCloseKey(enumKey_);
    enumKey_ = nullptr;
}

HKEY RegAccess::ConnectComputer(const std::string& computer) {
    HKEY root = nullptr;
    if (long rc = RegConnectRegistry(computer, HKEY_LOCAL_MACHINE, &root); rc != ERROR_SUCCESS)
        Raise(kIdCannotConnect, rc);
    // The root is returned open, so closing it falls to the caller.
    return root;
}

void RegAccess::CreateKey(const std::string& key, HKEY hive) {
    OpenKey k;
    if (long rc = RegCreateKeyEx(hive, key, &k.key); rc != ERROR_SUCCESS) Raise(kIdCannotCreateKey, rc);
}

void RegAccess::DeleteKey(const std::string& parent, const std::string& subKey, HKEY hive) {
    OpenKey p;
    if (long rc = RegOpenKeyEx(hive, parent, &p.key); rc != ERROR_SUCCESS) Raise(kIdInvalidKey, rc);
    const std::string path = parent + "\\" + subKey;
    // Index 0 is asked for each time because deleting a child moves the others down: with A and B,
    // A goes first, then B is at index 0, then Null ends the loop. That last call also closes the
    // enumeration's handle on this key before the key is deleted.
    for (;;) {
        Variant child;
        EnumerateSubKey(path, 0, child, hive);
        if (child.IsNull()) break;
        // The recursion enumerates through the same members, so this walk is closed first.
        CloseEnumeration();
        DeleteKey(path, child.ToString(), hive);
    }
    if (long rc = RegDeleteKey(p.key, subKey); rc != ERROR_SUCCESS) Raise(kIdCannotRemoveKey, rc);
}

void RegAccess::DeleteValue(const std::string& key, const std::string& name, HKEY hive) {
    OpenKey k;
    if (long rc = RegOpenKeyEx(hive, key, &k.key); rc != ERROR_SUCCESS) Raise(kIdInvalidKey, rc);
    if (long rc = registry::RegDeleteValue(k.key, name); rc != ERROR_SUCCESS) Raise(kIdCannotDeleteValue, rc);
}

// Callers count up from 0 until the result is Null, which stands for both the end of the list and
// a key that does not exist.
void RegAccess::EnumerateSubKey(const std::string& key, int32_t index, Variant& result, HKEY hive) {
    result = Variant::Null();
    if (index == 0) {
        CloseEnumeration();
        long rc = RegOpenKeyEx(hive, key, &enumKey_);
        if (rc == ERROR_FILE_NOT_FOUND) return;
        if (rc != ERROR_SUCCESS) Raise(kIdInvalidKey, rc);
        uint32_t count = 0, longest = 0;
        rc = RegQueryInfoKey(enumKey_, &count, &longest, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            CloseEnumeration();
            Raise(kIdCannotQueryKeyInfo, rc);
        }
        enumCount_ = count;
        // The reported length leaves out the NUL: a longest name of 7 gives 8 here.
        enumNameLength_ = longest + 1;
    }
    if (!enumKey_) return;  // the key did not exist at index 0
    if (index < 0 || static_cast<uint32_t>(index) >= enumCount_) {
        CloseEnumeration();
        return;
    }
    std::vector<char> name(enumNameLength_ + 1, '\0');
    uint32_t size = enumNameLength_;
    long rc = RegEnumKeyEx(enumKey_, static_cast<uint32_t>(index), name.data(), &size);
    if (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
        result = Variant(std::string(name.data(), std::min<size_t>(size, enumNameLength_)));
        return;
    }
    CloseEnumeration();
    if (rc == ERROR_NO_MORE_ITEMS) return;
    Raise(kIdCannotQueryKeyName, rc);
}

// Returns a code instead of raising, so that QueryValue can still fall back to a default. An
// unsupported type or a number that is not 4 bytes long gives -1.
long RegAccess::ReadValueData(HKEY key, const std::string& name, Variant& result) {
    uint32_t type = 0, size = 0;
    long rc = RegQueryValueEx(key, name, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    if (type == REG_SZ) {
        std::string text(size, '\0');
        rc = RegQueryValueEx(key, name, &type, reinterpret_cast<uint8_t*>(text.data()), &size);
        if (rc != ERROR_SUCCESS) return rc;
        text.resize(size);
        if (!text.empty() && text.back() == '\0') text.pop_back();  // the final NUL only
        result = Variant(std::move(text));
        return ERROR_SUCCESS;
    }
    if (type == REG_DWORD) {
        uint8_t b[4] = {};
        size = sizeof b;
        rc = RegQueryValueEx(key, name, &type, b, &size);
        if (rc != ERROR_SUCCESS) return rc;
        if (size != 4) return -1;
        // The lowest byte comes first: 02 01 00 00 reads as 258, and four FF bytes become -1 after
        // the cast.
        const uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        result = Variant(static_cast<int32_t>(v));
        return ERROR_SUCCESS;
    }
    return -1;
}

void RegAccess::QueryValue(const std::string& key, const std::string& name, Variant& result,
                           const std::optional<Variant>& defaultValue, HKEY hive) {
    OpenKey k;
    const long openRc = RegOpenKeyEx(hive, key, &k.key);
    long status = openRc;
    Variant read;
    if (openRc == ERROR_SUCCESS) {
        status = ReadValueData(k.key, name, read);
        if (status == ERROR_SUCCESS) {
            result = std::move(read);
            return;
        }
    }
    // A default covers every failure, a missing key or an unsupported type included. Without one,
    // a missing value gives Null quietly, while a missing key raises.
    if (defaultValue) {
        result = *defaultValue;
        return;
    }
    result = Variant::Null();
    if (openRc != ERROR_SUCCESS) Raise(kIdInvalidKey, openRc);
    if (status == ERROR_FILE_NOT_FOUND) return;
    Raise(kIdCannotQueryValue, status);
}

// A Double is stored as a 32-bit integer, so its fraction is lost; 0 marks a type that is not
// written.
int RegAccess::ValueKind(const Variant& value) {
    switch (value.type()) {
    case VarType::String: return REG_SZ;
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double: return REG_DWORD;
    default: return 0;
    }
}

long RegAccess::WriteValueData(HKEY key, const std::string& name, const Variant& value) {
    switch (ValueKind(value)) {
    case REG_SZ: {
        const std::string text = value.ToString();
        // The size counts the final NUL, so "abc" is stored as 4 bytes; ReadValueData takes that
        // NUL off again.
        return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                             static_cast<uint32_t>(text.size() + 1));
    }
    case REG_DWORD: {
        const uint32_t v = static_cast<uint32_t>(value.ToInt32());
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return RegSetValueEx(key, name, REG_DWORD, b, sizeof b);
    }
    default: return ERROR_SUCCESS;  // kinds the registry settings never hold are not stored
    }
}

// The key is opened, not created, so it must already exist. A value of an unsupported type raises
// nothing and leaves the stored value as it was.
void RegAccess::SetValue(const std::string& key, const std::string& name, const Variant& value, HKEY hive) {
    OpenKey k;
    if (long rc = RegOpenKeyEx(hive, key, &k.key); rc != ERROR_SUCCESS) Raise(kIdInvalidKey, rc);
    if (long rc = WriteValueData(k.key, name, value); rc != ERROR_SUCCESS) Raise(kIdCannotModifyValue, rc);
}

} // namespace envconfig
