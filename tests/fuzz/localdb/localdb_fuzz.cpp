// Any bytes as a local database file: the open either refuses it with the engine's error or gives
// tables whose every row reads; opened with its check beside the reads, a file the check finds damaged
// refuses every write and is left byte for byte as it was. A file reported damaged is repaired, in time
// bounded by its size, into one that passes SQLite's own check and reads the same way, or refused and
// left byte for byte as it was; the repair reads the file's own pages (its trees, then the leaves no tree
// reaches), and its work stays within its allowance. Whatever the file holds, nothing but the file, its
// copies and its own sidecars may appear in its folder. An input ending in "SPARSE4G" is the file before
// it, made a sparse file of 4 GiB (a file claiming far more than it holds).
#include "localdb_fuzz.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

using namespace localdb;
using namespace localdb_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const auto& e : fs::directory_iterator(scratch())) fs::remove_all(e.path());
    const std::string path = (scratch() / "t.db").string();
    std::string input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kSparse = "SPARSE4G";
    const bool sparse = input.size() >= kSparse.size() && input.ends_with(kSparse);
    if (sparse) input.resize(input.size() - kSparse.size());
    std::ofstream(path, std::ios::binary) << input;
    if (sparse) fs::resize_file(path, kSparseSize);
    const std::uintmax_t bytes = sparse ? kSparseSize : input.size();
    auto& ws = Workspace0();
    // Opened as a start opens it, the check of the whole file running beside the reads: whatever the
    // reads meet, a file found damaged takes no write and keeps every byte it had.
    try {
        const std::string before = sparse ? input : slurp(path);
        const std::uintmax_t beforeBytes = sparse ? kSparseSize : before.size();
        bool damaged = false;
        {
            auto db = ws.OpenDatabase(path, OpenCheck::BeforeFirstWrite);
            try {
                readAll(*db);
            } catch (const DaoError&) {
                // damage met by a read: the check's verdict below says the same
            }
            try {
                db->AwaitCheck();
            } catch (const DaoError&) {
                damaged = true;
            }
            if (damaged) {
                try {
                    db->Execute("CREATE TABLE written_after_damage (x)");
                    std::abort();
                } catch (const DaoError&) {
                }
            }
        }
        if (damaged && !holds(path, before, beforeBytes)) std::abort();
    } catch (const DaoError&) {
        // refused at the open: the rest below sees the same file
    }
    bool damaged = false;
    try {
        auto db = ws.OpenDatabase(path);
        readAll(*db);
    } catch (const DaoError& e) {
        damaged = e.number() == kDamagedDatabase;
    }
    if (damaged) {
        bool repaired = false;
        try {
            RepairCounts counts;
            ws.RepairDatabase(path, {}, &counts);
            repaired = true;
            // The reading of the file's pages ends within the one allowance of the whole repair.
            if (counts.work > counts.allowance) std::abort();
        } catch (const DaoError& e) {
            if (!holds(path, input, bytes)) std::abort();  // a refused repair changes nothing
        }
        if (repaired) {
            auto db = ws.OpenDatabase(path);  // a repaired file opens, or this throws and is found
            if (db->IntegrityCheck() != "ok") std::abort();
            readAll(*db);
        }
    }
    if (!onlyOwnFiles()) std::abort();
    return 0;
}
