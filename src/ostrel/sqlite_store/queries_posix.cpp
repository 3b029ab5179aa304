#include "queries_posix.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

#include "ostrel/results.h"
#include "statement_posix.h"

namespace sqlite_store {

namespace {

// A column of the row as text of any bytes; NULL reads as empty.
std::string columnText(Statement& statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), column));
    const int size = sqlite3_column_bytes(statement.get(), column);
    return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

}  // namespace

// Statements go before the connection closes.
struct Queries::Statements {
    // typeof() and a blob's length() read the row's header only, never the
    // value's bytes; a text's length() would, and is not asked for.
    Statement selectOverride{
        "SELECT typeof(record) = 'blob',"
        " CASE typeof(record) WHEN 'blob' THEN length(record) END,"
        " CASE WHEN typeof(record) = 'blob' AND length(record) = 60 THEN record END"
        " FROM overrides WHERE system = ?1 AND service = ?2"};
    Statement upsertOverride{
        "INSERT INTO overrides(system, service, record) VALUES(?1, ?2, ?3) "
        "ON CONFLICT(system, service) DO UPDATE SET record = excluded.record "
        "WHERE record IS NOT excluded.record"};
    Statement deleteOverride{"DELETE FROM overrides WHERE system = ?1 AND service = ?2"};
    Statement deleteAllOverrides{"DELETE FROM overrides"};
    Statement selectOverrideKeys{"SELECT system, service FROM overrides"};
    // The same checks as selectOverride's, over every row in one pass
    // along the keys' index: one statement for a fleet's records, not one
    // for each.
    Statement selectHeldOverrides{
        "SELECT system, service, typeof(record) = 'blob',"
        " CASE typeof(record) WHEN 'blob' THEN length(record) END,"
        " CASE WHEN typeof(record) = 'blob' AND length(record) = 60 THEN record END"
        " FROM overrides ORDER BY system, service"};
    Statement selectActive{"SELECT name FROM environments WHERE active = 1 ORDER BY position"};
    Statement selectEnvironments{"SELECT name FROM environments ORDER BY position"};
    Statement selectEnvironment{"SELECT name FROM environments WHERE name = ?1"};
    Statement selectSystems{"SELECT name FROM systems WHERE environment = ?1 ORDER BY name"};
    Statement selectSystem{"SELECT name FROM systems WHERE environment = ?1 AND name = ?2"};
};

Queries::Queries(Connection& connection)
    : connection_(connection), sql_(std::make_unique<Statements>()) {}

Queries::~Queries() = default;

void Queries::forgetStatements() { sql_ = std::make_unique<Statements>(); }

uint32_t Queries::readOverride(const std::string& system, const std::string& service,
                               StoredRecord& record, bool& found) {
    found = false;
    Statement& select = sql_->selectOverride;
    if (int rc = select.prepare(connection_.db())) return connection_.check(rc);
    select.bindText(1, system);
    select.bindText(2, service);
    const int rc = select.step();
    uint32_t result = connection_.check(rc);
    if (rc == SQLITE_ROW) {
        result = recordOfRow(select, 0, system, service, record);
        found = result == results::kOk;
    }
    select.done();
    return result;
}

uint32_t Queries::eachOverride(const OverrideStore::TakeOverride& take) {
    Statement& select = sql_->selectHeldOverrides;
    if (int rc = select.prepare(connection_.db())) return connection_.check(rc);
    int rc = SQLITE_DONE;
    uint32_t result = results::kOk;
    while (result == results::kOk && (rc = select.step()) == SQLITE_ROW) {
        OverrideKey key{columnText(select, 0), columnText(select, 1)};
        StoredRecord record;
        result = recordOfRow(select, 2, key.system, key.service, record);
        if (result == results::kOk) take(std::move(key), record);
    }
    select.done();
    return result != results::kOk ? result : connection_.check(rc);
}

// The type and length come first, the record itself only when it is the 60
// bytes of one: a damaged one is never read whole.
uint32_t Queries::recordOfRow(Statement& select, int column, const std::string& system,
                              const std::string& service, StoredRecord& record) {
    const bool binary = sqlite3_column_int(select.get(), column) != 0;
    const sqlite3_int64 bytes = sqlite3_column_int64(select.get(), column + 1);
    if (!binary) return damaged(system, service, "not a binary value");
    if (bytes != static_cast<sqlite3_int64>(kPerfRecordLength))
        return damaged(
            system, service,
            std::to_string(bytes) + " bytes instead of " + std::to_string(kPerfRecordLength));
    std::memcpy(record.data(), sqlite3_column_blob(select.get(), column + 2), record.size());
    return results::kOk;
}

uint32_t Queries::writeOverride(const std::string& system, const std::string& service,
                                const StoredRecord& record) {
    Statement& upsert = sql_->upsertOverride;
    if (int rc = upsert.prepare(connection_.db())) return connection_.check(rc);
    upsert.bindText(1, system);
    upsert.bindText(2, service);
    upsert.bindBlob(3, record.data(), record.size());
    return runChange(upsert, {Evidence::Written, system, service, record});
}

uint32_t Queries::removeOverride(const std::string& system, const std::string& service) {
    Statement& remove = sql_->deleteOverride;
    if (int rc = remove.prepare(connection_.db())) return connection_.check(rc);
    remove.bindText(1, system);
    remove.bindText(2, service);
    return runChange(remove, {Evidence::Removed, system, service, {}});
}

uint32_t Queries::removeAllOverrides() {
    Statement& remove = sql_->deleteAllOverrides;
    if (int rc = remove.prepare(connection_.db())) return connection_.check(rc);
    return runChange(remove, {Evidence::AllRemoved, "", "", {}});
}

uint32_t Queries::overrideKeys(std::vector<OverrideKey>& keys) {
    keys.clear();
    Statement& select = sql_->selectOverrideKeys;
    if (int rc = select.prepare(connection_.db())) return connection_.check(rc);
    int rc;
    while ((rc = select.step()) == SQLITE_ROW)
        keys.push_back({columnText(select, 0), columnText(select, 1)});
    select.done();
    return connection_.check(rc);
}

uint32_t Queries::activeEnvironment(std::string& name) {
    std::vector<std::string> names;
    const uint32_t rc = collectNames(sql_->selectActive, names);
    if (rc == results::kOk) name = names.empty() ? "" : names.front();
    return rc;
}

uint32_t Queries::environmentNames(std::vector<std::string>& names) {
    return collectNames(sql_->selectEnvironments, names);
}

uint32_t Queries::systemNames(const std::string& environment, std::vector<std::string>& names) {
    std::vector<std::string> found;
    if (uint32_t rc = collectNames(sql_->selectEnvironment, found, &environment)) return rc;
    if (found.empty()) return results::kNotFound;
    return collectNames(sql_->selectSystems, names, &environment);
}

uint32_t Queries::systemInEnvironment(const std::string& environment, const std::string& system,
                                      bool& exists) {
    exists = false;
    Statement& select = sql_->selectSystem;
    if (int rc = select.prepare(connection_.db())) return connection_.check(rc);
    select.bindText(1, environment);
    select.bindText(2, system);
    const int rc = select.step();
    exists = rc == SQLITE_ROW;
    select.done();
    return connection_.check(rc);
}

bool Queries::holdsEvidence() {
    const Evidence& e = *evidence_;
    if (e.kind == Evidence::AllRemoved) {
        Statement any("SELECT 1 FROM overrides LIMIT 1");
        return any.prepare(connection_.db()) == SQLITE_OK && any.step() == SQLITE_DONE;
    }
    StoredRecord record{};
    bool found = false;
    if (readOverride(e.system, e.service, record, found) != results::kOk) return false;
    return e.kind == Evidence::Written ? found && record == e.record : !found;
}

uint32_t Queries::runChange(Statement& statement, Evidence evidence) {
    const int rc = statement.step();
    statement.done();
    const bool sameOverride =
        evidence_ && evidence_->system == evidence.system && evidence_->service == evidence.service;
    if (rc == SQLITE_DONE && (!evidence_ || sameOverride) && sqlite3_changes(connection_.db()) > 0)
        evidence_ = std::move(evidence);
    return connection_.check(rc);
}

// Collects the first column of every row, as text of any bytes.
uint32_t Queries::collectNames(Statement& statement, std::vector<std::string>& names,
                               const std::string* parameter) {
    names.clear();
    if (int rc = statement.prepare(connection_.db())) return connection_.check(rc);
    if (parameter != nullptr) statement.bindText(1, *parameter);
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
        const int size = sqlite3_column_bytes(statement.get(), 0);
        names.emplace_back(text ? text : "", text ? static_cast<size_t>(size) : 0);
    }
    statement.done();
    return connection_.check(rc);
}

uint32_t Queries::damaged(const std::string& system, const std::string& service,
                          const std::string& what) {
    connection_.fail("the override of service " + service + " for " +
                     (system.empty() ? std::string("the global level") : "system " + system) +
                     " is damaged: " + what);
    return results::kInvalidData;
}

}  // namespace sqlite_store
