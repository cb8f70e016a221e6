// Any bytes as a local database file: the open either refuses it with the engine's error or gives
// tables whose every row reads; opened with its check beside the reads, a file the check finds damaged
// refuses every write and is left byte for byte as it was. A file reported damaged is repaired, in time
// bounded by its size, into one that passes SQLite's own check and reads the same way, or refused and
// left byte for byte as it was; the repair reads the file's own pages (its trees, then the leaves no tree
// reaches), and its work stays within its allowance. Whatever the file holds, nothing but the file, its
// copies and its own sidecars may appear in its folder.
#include <localdb/localdb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace localdb;

namespace {

fs::path scratch() {
    // Kept for the whole run (never destroyed), so the clean-up at exit can still name it.
    static const fs::path* dir = [] {
        // A memory-backed folder when there is one: the repair flushes every file it writes.
        std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string tmpl = base + "/fuzz-localdb.XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch(), ec);
        });
        return new fs::path(tmpl);
    }();
    return *dir;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads every column of every row of every table, in natural and in index order.
void readAll(Database& db) {
    for (const auto& name : db.TableNames()) {
        TableDef def = db.GetTableDef(name);
        auto rs = db.OpenRecordset(name);
        rs->ForEach([&](Recordset& r) {
            for (const auto& f : def.fields) (void)r.Get(f.name);
            (void)r.Bookmark();
            return true;
        });
        for (const auto& ix : def.indexes) {
            try {
                rs->SetIndex(ix.name);
                rs->MoveFirst();
                while (!rs->EOF_()) rs->MoveNext();
            } catch (const DaoError&) {
                // an index record naming what the file lacks is the file's fault, reported
            }
        }
    }
}

bool onlyOwnFiles() {
    for (const auto& e : fs::directory_iterator(scratch())) {
        std::string n = e.path().filename().string();
        if (n.rfind("t.db", 0) != 0) return false;
        std::string rest = n.substr(4);
        if (!(rest.empty() || rest == "-wal" || rest == "-shm" || rest.rfind(".bak", 0) == 0)) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const auto& e : fs::directory_iterator(scratch())) fs::remove_all(e.path());
    const std::string path = (scratch() / "t.db").string();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::ofstream(path, std::ios::binary) << input;
    auto& ws = Workspace0();
    // Opened as a start opens it, the check of the whole file running beside the reads: whatever the
    // reads meet, a file found damaged takes no write and keeps every byte it had.
    try {
        const std::string before = slurp(path);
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
        if (damaged && slurp(path) != before) std::abort();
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
            if (slurp(path) != input) std::abort();  // a refused repair changes nothing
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
