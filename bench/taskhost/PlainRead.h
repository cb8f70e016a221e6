// The plain SQLite read that a scheduler start is measured against: the file opened, every column of every
// task row read in Id order, the file closed. Shared by the two programs that do it in bench_cold_start.
#pragma once
#include <sqlite3.h>

#include <cstdio>

// The number of rows read, or -1 (with the reason on the error output) when the read failed.
inline long PlainRead(const char* path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "plain read: %s\n", db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt* st = nullptr;
    long rows = 0;
    int rc = sqlite3_prepare_v2(db, "SELECT * FROM \"Schedules\" ORDER BY \"Id\"", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            ++rows;
            const int n = sqlite3_column_count(st);
            for (int c = 0; c < n; ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                    (void)sqlite3_column_text(st, c);
                else
                    (void)sqlite3_column_double(st, c);
            }
        }
    }
    if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "plain read: %s\n", sqlite3_errmsg(db));
        rows = -1;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}
