/*
 * Defines the store's tables in SQL and reads the global overrides straight from the database
 * file, through a read-only connection of its own rather than the store's code.
 */
#include <sqlite3.h>

#include <cstring>

#include "support/sqlite_reading.h"

const char kProductSchema[] = R"(
CREATE TABLE environments(position INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
                          active INTEGER NOT NULL DEFAULT 0);
CREATE TABLE systems(environment TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,
                     PRIMARY KEY(environment, name));
CREATE TABLE overrides(system TEXT NOT NULL COLLATE NOCASE, service TEXT NOT NULL, record BLOB NOT NULL,
                       PRIMARY KEY(system, service));   -- system '' is the global level
)";

std::multiset<uint32_t> globalSendCaches(const std::string& path, std::string& integrity) {
    sqlite3* db = nullptr;
    std::multiset<uint32_t> caches;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // Stays empty when the check cannot be prepared, so that case differs from "ok".
    integrity.clear();
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW)
            integrity += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    if (sqlite3_prepare_v2(db, "SELECT record FROM overrides WHERE system = ''", -1, &stmt,
                           nullptr) == SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            uint32_t cache = 0;
            // The send cache is the four bytes after the record's first word. A record of another
            // length counts as 0 instead of being read past its end.
            if (sqlite3_column_bytes(stmt, 0) == 60)
                std::memcpy(&cache, static_cast<const char*>(sqlite3_column_blob(stmt, 0)) + 4, 4);
            // A multiset keeps equal values, so its size is the number of global overrides read.
            caches.insert(cache);
        }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return caches;
}
