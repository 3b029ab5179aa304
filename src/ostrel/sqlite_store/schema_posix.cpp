/*
 * Decides whether a database is an override store, a new one or something else, and creates the
 * tables in a new one. The check looks up each expected column, and only a missing one leads to
 * counting the tables, which tells an empty database from a foreign one. Creation counts them
 * again under the write lock, because an earlier answer may be out of date by then.
 */
#include "schema_posix.h"

#include <sqlite3.h>

#include <cstring>

#include "ostrel/results.h"
#include "statement_posix.h"

namespace sqlite_store {

// Outside the unnamed namespace because the header declares it for Schema's private methods.
struct TableColumn {
    const char* table;
    const char* column;
};

namespace {

// NOCASE makes "Prod" and "prod" one environment or system, while service names stay
// case-sensitive.
const char* const kSchema =
    "CREATE TABLE environments(position INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE "
    "NOCASE,\n"
    "                          active INTEGER NOT NULL DEFAULT 0);\n"
    "CREATE TABLE systems(environment TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE "
    "NOCASE,\n"
    "                     PRIMARY KEY(environment, name));\n"
    "CREATE TABLE overrides(system TEXT NOT NULL COLLATE NOCASE, service TEXT NOT NULL, record "
    "BLOB NOT NULL,\n"
    "                       PRIMARY KEY(system, service));   -- system '' is the global level\n";

// Keep in step with kSchema: a column listed only here would make the next open refuse a store
// just created.
const TableColumn kColumns[] = {
    {"environments", "position"}, {"environments", "name"}, {"environments", "active"},
    {"systems", "environment"},   {"systems", "name"},      {"overrides", "system"},
    {"overrides", "service"},     {"overrides", "record"},
};

const char* const kCountTables = "SELECT count(*) FROM sqlite_master WHERE type = 'table'";

// SQLite's check reports its findings on several lines, headed by the
// database's name; an error line holds them on one.
std::string oneLine(const std::string& findings) {
    const std::string header = "*** in database main ***\n";
    std::string text = findings.rfind(header, 0) == 0 ? findings.substr(header.size()) : findings;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
        text.replace(at, 1, "; ");
    return text;
}

}  // namespace

// Only ever sets `hasTables` to false, so the caller must start it as true.
bool Schema::check(bool& hasTables, std::string& reason) {
    for (const TableColumn& expected : kColumns) {
        const int rc = hasColumn(expected);
        if (rc == SQLITE_OK) continue;
        // SQLITE_ERROR is the answer for a missing table or column; other codes, such as a lock or
        // damage, say nothing about the schema.
        if (rc != SQLITE_ERROR) return connection_.refuse(reason);
        return explainMissing(expected, hasTables, reason);
    }
    return true;
}

int Schema::hasColumn(const TableColumn& column) {
    return sqlite3_table_column_metadata(connection_.db(), "main", column.table, column.column,
                                         nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The schema the connection knows may be older than the file's: another
// first run may just have created the tables. Counting them reads the
// schema afresh, and the column is asked for once more.
bool Schema::explainMissing(const TableColumn& missing, bool& hasTables, std::string& reason) {
    Statement count(kCountTables);
    if (count.prepare(connection_.db()) != SQLITE_OK || count.step() != SQLITE_ROW)
        return connection_.refuse(reason);
    const int tables = sqlite3_column_int(count.get(), 0);
    // Ends the count's read before the columns are looked up again.
    count.done();
    if (tables == 0) {
        hasTables = false;
        return true;
    }
    // A database with one unrelated table counts 1, still lacks the column and is refused as
    // lacking environments.position.
    if (hasColumn(missing) == SQLITE_OK) return check(hasTables, reason);
    reason = std::string("not an override store: table ") + missing.table + " lacks column " +
             missing.column;
    return false;
}

bool Schema::passesCheck(std::string& reason) {
    // The argument 1 stops the check at its first finding, so one row is enough.
    Statement check("PRAGMA quick_check(1)");
    if (check.prepare(connection_.db()) != SQLITE_OK || check.step() != SQLITE_ROW)
        return connection_.refuse(reason);
    const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    if (verdict != nullptr && std::strcmp(verdict, "ok") == 0) return true;
    reason = "damaged: " + oneLine(verdict ? verdict : "unreadable");
    return false;
}

// Several first runs may race here; the immediate transaction lets one
// create the tables and the others find them.
bool Schema::create(const std::function<uint32_t()>& commit, std::string& reason) {
    if (connection_.exec("BEGIN IMMEDIATE") != SQLITE_OK) return connection_.refuse(reason);
    bool empty = false;
    if (!createIfEmpty(empty) || commit() != results::kOk) {
        // The failure's words are taken before ROLLBACK runs on the same connection.
        connection_.refuse(reason);
        connection_.rollback();
        return false;
    }
    bool hasTables = true;
    // A run that waited while another created the tables finds `empty` false and checks their
    // columns instead.
    return empty || check(hasTables, reason);
}

bool Schema::createIfEmpty(bool& empty) {
    Statement count(kCountTables);
    const bool ready = count.prepare(connection_.db()) == SQLITE_OK && count.step() == SQLITE_ROW;
    empty = ready && sqlite3_column_int(count.get(), 0) == 0;
    count.done();
    return ready && (!empty || connection_.exec(kSchema) == SQLITE_OK);
}

}  // namespace sqlite_store
