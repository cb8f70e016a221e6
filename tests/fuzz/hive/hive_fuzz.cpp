// Any bytes as a hive file: every reading call must stay within its buffers, and a write must either
// be refused (the hive damaged, explained, and the file left byte for byte as it was) or leave a hive
// that reads back with the new value and every key and value it held before.
#include <registry/registry.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace registry;

namespace {

std::filesystem::path scratch() {
    // Kept for the whole run (never destroyed), so the clean-up at exit can still name it.
    static const std::filesystem::path* dir = [] {
        // A memory-backed folder when there is one: every write of the hive is flushed to disk.
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string tmpl = base + "/fuzz-hive.XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        ::setenv("SUITE_REGISTRY_ROOT", tmpl.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return new std::filesystem::path(tmpl);
    }();
    return *dir;
}

// Every value reachable by enumeration from a key, by lower-case path: "path|name" -> type and data.
using Snapshot = std::map<std::string, std::pair<uint32_t, std::string>>;

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void walk(HKEY key, const std::string& path, int depth, Snapshot& out) {
    uint32_t subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
    if (RegQueryInfoKey(key, &subKeys, &maxSub, &values, &maxName, &maxData) != ERROR_SUCCESS) return;
    for (uint32_t i = 0; i <= values; ++i) {
        char tiny[2];
        uint32_t tinySize = sizeof tiny, type = 0, dataSize = 0;
        RegEnumValue(key, i, tiny, &tinySize, &type, nullptr, &dataSize);
        std::vector<char> name(maxName + 1);
        std::vector<uint8_t> data(maxData + 1);
        uint32_t nameSize = static_cast<uint32_t>(name.size());
        dataSize = static_cast<uint32_t>(data.size());
        LSTATUS st = RegEnumValue(key, i, name.data(), &nameSize, &type, data.data(), &dataSize);
        if (i == values) {
            if (st != ERROR_NO_MORE_ITEMS) std::abort();
            break;
        }
        if (st != ERROR_SUCCESS || nameSize > maxName || dataSize > maxData) std::abort();
        std::string n(name.data(), nameSize);
        uint32_t qType = 0, qSize = static_cast<uint32_t>(data.size());
        std::vector<uint8_t> again(data.size());
        // Names are found without regard to case; the first of equal names is the one found.
        if (RegQueryValueEx(key, n, &qType, again.data(), &qSize) != ERROR_SUCCESS) std::abort();
        out.emplace(path + "|" + lower(n), std::make_pair(type, std::string(data.begin(), data.begin() + dataSize)));
    }
    if (depth > 8) return;
    for (uint32_t i = 0; i < subKeys; ++i) {
        std::vector<char> name(maxSub + 1);
        uint32_t nameSize = static_cast<uint32_t>(name.size());
        if (RegEnumKeyEx(key, i, name.data(), &nameSize) != ERROR_SUCCESS) std::abort();
        std::string n(name.data(), nameSize);
        HKEY child = nullptr;
        if (RegOpenKeyEx(key, n, &child) != ERROR_SUCCESS) continue;
        walk(child, path + "\\" + lower(n), depth + 1, out);
        RegCloseKey(child);
    }
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = scratch() / "HKEY_LOCAL_MACHINE.hive";
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        // Written aside and renamed, as the registry's own writers do, so the file is a new one.
        const auto tmp = scratch() / "input.tmp";
        std::ofstream(tmp, std::ios::binary | std::ios::trunc) << input;
        std::filesystem::rename(tmp, file);
    }
    Snapshot before;
    walk(HKEY_LOCAL_MACHINE, "", 0, before);
    const std::string damage = hiveDamage(HKEY_LOCAL_MACHINE);
    LSTATUS st = writeString(HKEY_LOCAL_MACHINE, "Fuzz\\Key", "Entry", "value");
    if (st == ERROR_BADDB) {
        if (damage.empty() || slurp(file) != input) std::abort();
    } else if (st == ERROR_SUCCESS) {
        if (!damage.empty()) std::abort();
        if (readString(HKEY_LOCAL_MACHINE, "fuzz\\key", "ENTRY") != std::optional<std::string>("value")) std::abort();
        Snapshot after;
        walk(HKEY_LOCAL_MACHINE, "", 0, after);
        // Every value held before is still there as it was (an "Entry" of the input's own "Fuzz\Key"
        // excepted: the write replaced it).
        for (const auto& [k, v] : before) {
            if (k == "\\fuzz\\key|entry") continue;
            auto it = after.find(k);
            if (it == after.end() || it->second != v) std::abort();
        }
        // New ones lie only where the write made keys: keys of the file below "Fuzz\Key" that had no
        // parent key become reachable once the write made it.
        for (const auto& [k, v] : after)
            if (!before.count(k) && k.rfind("\\fuzz\\", 0) != 0 && k.rfind("\\fuzz|", 0) != 0) std::abort();
    } else {
        std::abort();
    }
    return 0;
}
