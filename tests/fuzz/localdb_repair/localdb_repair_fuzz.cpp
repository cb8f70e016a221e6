// Any bytes as a local database file and its write-ahead log (the input: the main file's length as four
// big-endian bytes, the main file, then the log; the length's top bit makes the main file, the next bit the
// log, a sparse file of 4 GiB holding those bytes first, as a file claiming far more than it holds),
// repaired: the repair either refuses, leaving the file
// and its log byte for byte as they were, or rebuilds a file that passes SQLite's own check and reads
// whole. Its work stays within its allowance, it reads each page a few times at the most, and nothing but
// the file, its copies and its own sidecars appears in its folder. At every file step, every file the
// repair made there is private to this user.
#include <sys/stat.h>

#include "localdb_fuzz.h"

#include <cstdint>
#include <string>

using namespace localdb;
using namespace localdb_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const std::size_t length = std::size_t{data[0]} << 24 | std::size_t{data[1]} << 16 | std::size_t{data[2]} << 8 | data[3];
    const bool sparseMain = length & 0x80000000u, sparseLog = length & 0x40000000u;
    const std::size_t mainSize = length & 0x3fffffffu;
    if (mainSize > size - 4) return 0;
    for (const auto& e : fs::directory_iterator(scratch())) fs::remove_all(e.path());
    const std::string path = (scratch() / "t.db").string();
    const std::string main(reinterpret_cast<const char*>(data) + 4, mainSize);
    const std::string log(reinterpret_cast<const char*>(data) + 4 + mainSize, size - 4 - mainSize);
    std::ofstream(path, std::ios::binary) << main;
    if (!log.empty() || sparseLog) std::ofstream(path + "-wal", std::ios::binary) << log;
    if (sparseMain) fs::resize_file(path, kSparseSize);
    if (sparseLog) fs::resize_file(path + "-wal", kSparseSize);
    const std::uintmax_t mainBytes = sparseMain ? kSparseSize : main.size();
    const std::uintmax_t logBytes = sparseLog ? kSparseSize : log.size();
    // A private file: so is everything the repair makes beside it.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    if (!log.empty() || sparseLog) fs::permissions(path + "-wal", fs::perms::owner_read | fs::perms::owner_write);
    auto& ws = Workspace0();
    ObserveRepairSteps([](const std::string&) {
        for (const auto& e : fs::directory_iterator(scratch())) {
            struct stat st;
            if (e.path().filename().string().find(".repair-") != std::string::npos &&
                ::lstat(e.path().c_str(), &st) == 0 && (st.st_mode & 077) != 0)
                std::abort();
        }
    });
    RepairCounts counts;
    bool repaired = false;
    try {
        ws.RepairDatabase(path, {}, &counts);
        repaired = true;
    } catch (const DaoError&) {
        // A refused repair changes nothing.
        if (!holds(path, main, mainBytes)) std::abort();
        if ((!log.empty() || sparseLog) && !holds(path + "-wal", log, logBytes)) std::abort();
    }
    if (repaired) {
        if (counts.work > counts.allowance) std::abort();
        // Pages are of 512 bytes at the least; the log adds one with each frame.
        const auto pages = static_cast<std::int64_t>((mainBytes + logBytes) / 512) + 2;
        if (counts.pagesRead > 8 * pages) std::abort();
        auto db = ws.OpenDatabase(path);  // a repaired file opens, or this throws and is found
        if (db->IntegrityCheck() != "ok") std::abort();
        readAll(*db);
    }
    if (!onlyOwnFiles()) std::abort();
    return 0;
}
