// What the local database's harnesses share: a scratch folder of their own for the run, whole files read
// back, every row of a file read, and the check that nothing but a file's own names appears beside it.
#pragma once

#include <localdb/localdb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace localdb_fuzz {

inline fs::path scratch() {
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

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads every column of every row of every table, in natural and in index order.
inline void readAll(localdb::Database& db) {
    for (const auto& name : db.TableNames()) {
        localdb::TableDef def = db.GetTableDef(name);
        std::unique_ptr<localdb::Recordset> rs;
        try {
            rs = db.OpenRecordset(name);
        } catch (const localdb::DaoError& e) {
            // A table whose columns take every name of the row number has no cursor: refused, saying so.
            if (e.number() == localdb::kNotSupported) continue;
            throw;
        }
        rs->ForEach([&](localdb::Recordset& r) {
            for (const auto& f : def.fields) (void)r.Get(f.name);
            (void)r.Bookmark();
            return true;
        });
        for (const auto& ix : def.indexes) {
            try {
                rs->SetIndex(ix.name);
                rs->MoveFirst();
                while (!rs->EOF_()) rs->MoveNext();
            } catch (const localdb::DaoError&) {
                // an index record naming what the file lacks is the file's fault, reported
            }
        }
    }
}

// A file a sparse extension makes as large as a claim: 4 GiB, of which only what was written is held.
constexpr std::uintmax_t kSparseSize = std::uintmax_t{4} << 30;

// Whether a file still is what was written (bytes), made as large as size: read no further than the bytes
// written, so that a sparse file is compared at once.
inline bool holds(const fs::path& p, const std::string& bytes, std::uintmax_t size) {
    std::error_code ec;
    if (fs::file_size(p, ec) != size || ec) return false;
    std::ifstream in(p, std::ios::binary);
    std::string head(bytes.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    return in.gcount() == static_cast<std::streamsize>(head.size()) && head == bytes;
}

inline bool onlyOwnFiles() {
    for (const auto& e : fs::directory_iterator(scratch())) {
        std::string n = e.path().filename().string();
        if (n.rfind("t.db", 0) != 0) return false;
        std::string rest = n.substr(4);
        if (!(rest.empty() || rest == "-wal" || rest == "-shm" || rest.rfind(".bak", 0) == 0)) return false;
    }
    return true;
}

} // namespace localdb_fuzz
