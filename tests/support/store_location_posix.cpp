/*
 * Keeps a test's store in an SQLite file below its temporary folder and changes or lists it with
 * plain SQL, as an administrator would. The constructor only chooses the path; addEnvironment
 * makes the folder and the tables, and putRawOverride needs those tables to be there. Each method
 * opens and closes its own connection, and those that wait for a lock held by a running tool do so
 * for up to ten seconds.
 */
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>

#include "support/sqlite_reading.h"
#include "support/store_location.h"

namespace {

// Binds `texts` to ?1 onwards and `number` to the place after them; a negative number binds
// nothing. A broken constraint, such as a second environment of the same name, makes the step fail
// and gives false.
bool run(sqlite3* db, const char* sql, const std::vector<std::string>& texts, int number = -1) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return false;
    int index = 1;
    for (const std::string& t : texts)
        sqlite3_bind_text(stmt, index++, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    if (number >= 0) sqlite3_bind_int(stmt, index, number);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
}

}  // namespace

// The "velocan" folder is not made here, so exists() is false until something creates it.
StoreLocation::StoreLocation() : path_(folder_.file("velocan/store.db")) {}
StoreLocation::~StoreLocation() = default;

const StoreTraits kPlatformStoreTraits = {true, [](const std::string&) { return true; }};

bool StoreLocation::exists() const {
    struct stat st;
    // Looks for the folder, not the database file, so a run that made just the folder counts too.
    return stat(folder_.file("velocan").c_str(), &st) == 0;
}

bool StoreLocation::addEnvironment(const std::string& name, const std::vector<std::string>& systems,
                                   bool active) const {
    // SQLite creates a missing file but not its folder. The result is not needed, as the folder
    // may be there from an earlier call.
    mkdir(folder_.file("velocan").c_str(), 0700);
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path_.c_str(), &db) == SQLITE_OK;
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* count = nullptr;
    int tables = 0;
    if (ok &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &count, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW)
        tables = sqlite3_column_int(count, 0);
    // Ends the read before the tables are created and the transaction begins; a null statement is
    // allowed.
    sqlite3_finalize(count);
    // A new file has no tables yet; a later call finds them and leaves them as they are.
    if (ok && tables == 0) ok = sqlite3_exec(db, kProductSchema, nullptr, nullptr, nullptr) == 0;
    // One transaction, so that thousands of systems take a moment, not minutes.
    ok = ok && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    // max() over an empty table is NULL, so coalesce gives the first environment position 1, the
    // next one 2.
    ok = ok && run(db,
                   "INSERT INTO environments(position, name, active) "
                   "VALUES((SELECT coalesce(max(position), 0) + 1 FROM environments), ?1, ?2)",
                   {name}, active ? 1 : 0);
    for (const std::string& system : systems)
        ok = ok && run(db, "INSERT INTO systems(environment, name) VALUES(?1, ?2)", {name, system});
    // After a failed step COMMIT is skipped, and closing the connection rolls the open transaction
    // back, so no environment is left half added.
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

bool StoreLocation::putRawOverride(const std::string& system, const std::string& service,
                                   const std::string& bytes) const {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path_.c_str(), &db) == SQLITE_OK;
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* stmt = nullptr;
    // System and service form the primary key, so a second call for the same pair replaces the
    // first record.
    ok = ok && sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO overrides VALUES(?1, ?2, ?3)", -1,
                                  &stmt, nullptr) == SQLITE_OK;
    if (ok) {
        // SQLITE_STATIC makes no copy, which holds because the strings outlive the statement. An
        // empty system binds as '', not NULL, and so meets NOT NULL.
        sqlite3_bind_text(stmt, 1, system.data(), static_cast<int>(system.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, service.data(), static_cast<int>(service.size()), SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ok;
}

std::vector<std::string> StoreLocation::contents() const {
    std::vector<std::string> lines;
    sqlite3* db = nullptr;
    // Read-only, so that looking at a store that does not exist does not create it.
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite wants the handle closed even when opening has failed.
        sqlite3_close(db);
        return {"no store"};
    }
    sqlite3_busy_timeout(db, 10000);
    // Each query gives one line per row; a table that has gone shows as an
    // error line, and the schema lines show any table added or changed.
    const std::pair<const char*, const char*> queries[] = {
        {"schema ", "SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master"},
        {"environment ", "SELECT position || '|' || name || '|' || active FROM environments"},
        {"system ", "SELECT environment || '|' || name FROM systems"},
        {"override ", "SELECT system || '|' || service || ' ' || hex(record) FROM overrides"},
    };
    for (const auto& [prefix, sql] : queries) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            lines.push_back(std::string(prefix) + "unreadable: " + sqlite3_errmsg(db));
            continue;
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            // The size is asked for after the text, as fetching the text may convert the value and
            // change its size.
            const int size = sqlite3_column_bytes(stmt, 0);
            lines.push_back(prefix + std::string(text ? text : "", text ? size : 0));
        }
        // A read that breaks off keeps the rows it had and adds this line, so the listing differs
        // from a whole one.
        if (rc != SQLITE_DONE) lines.push_back(std::string(prefix) + "unreadable");
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    // The queries set no order, so sorting is what makes two listings comparable.
    std::sort(lines.begin(), lines.end());
    return lines;
}
