// The override store on POSIX: one SQLite database file whose tables are a
// contract with administrators (they provision environments and systems with
// the sqlite3 tool), so the store only ever reads those tables as they are and
// creates them in a database that holds no table at all.
//
// Durability: the database runs in WAL mode with synchronous=NORMAL. A commit
// has then written its frames to the WAL file with write(2) before it
// returns, so it is in the kernel's page cache and survives a kill -9 at any
// later moment; not calling fsync per commit keeps a write in the tens of
// microseconds. Power loss is covered at close: sqlite3_close checkpoints when
// it is the last connection (syncing the database), and after it we fsync the
// WAL file, should one remain because other processes still have the store
// open, then the database file and its folder, so every commit of a run that
// ended normally is on disk.
//
// Concurrency: every write is one autocommit statement, atomic on its own.
// SQLite takes the write lock at the statement's start; the busy handler below
// waits for it without a limit (a lock is held only for one commit, and a
// process that dies releases its locks), and a step that still reports
// SQLITE_BUSY is retried, so contention never fails a write.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ostrel/override_store.h"
#include "platform/startup_environment.h"

namespace {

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

struct TableColumns {
    const char* table;
    const char* columns[3];
};

constexpr int kExpectedColumns = 8;

const TableColumns kTables[] = {
    {"environments", {"position", "name", "active"}},
    {"systems", {"environment", "name", nullptr}},
    {"overrides", {"system", "service", "record"}},
};

std::string valueOr(const std::optional<std::string>& value) { return value.value_or(""); }

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates each missing folder on the way down, like mkdir -p.
bool createFolders(const std::string& folder, std::string& reason) {
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        reason = "cannot create the store's folder: " + folder + " is not a folder";
        return false;
    }
    if (folder != "/" && folder != "." && !createFolders(folderOf(folder), reason)) return false;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = "cannot create folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Looks at the file before SQLite does, so that nothing that is not an SQLite
// database ever reaches it. A missing or empty file is a new store.
bool checkExistingFile(const std::string& path, std::string& reason) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? "is a folder, not a database file" : "not a regular file";
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    char header[16] = {};
    const ssize_t n = read(fd, header, sizeof header);
    const int readError = errno;
    close(fd);
    if (n < 0) {
        reason = std::strerror(readError);
        return false;
    }
    if (n == 0) return true;
    if (n < static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, "SQLite format 3", sizeof header) != 0) {
        reason = "not an SQLite database";
        return false;
    }
    return true;
}

void syncPath(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

int waitForLock(void*, int attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(attempt < 20 ? 1 : 10));
    return 1;
}

bool isBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

// One statement, prepared on its first use (a run needs only a few of them)
// and reset and unbound after every use.
class Statement {
  public:
    explicit Statement(const char* sql) : sql_(sql) {}
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ready(sqlite3* db) {
        return stmt_ != nullptr || sqlite3_prepare_v3(db, sql_, -1, SQLITE_PREPARE_PERSISTENT,
                                                      &stmt_, nullptr) == SQLITE_OK;
    }
    sqlite3_stmt* get() const { return stmt_; }
    void bindText(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void bindBlob(int index, const void* data, size_t size) {
        sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_TRANSIENT);
    }
    // Steps once; a busy answer is waited out and the statement run again.
    int step() {
        int rc;
        while (isBusy(rc = sqlite3_step(stmt_)) &&
               sqlite3_get_autocommit(sqlite3_db_handle(stmt_))) {
            sqlite3_reset(stmt_);
            waitForLock(nullptr, 20);
        }
        return rc;
    }
    void done() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

  private:
    const char* sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs `sql` (no parameters) until it is not refused for contention.
int execute(sqlite3* db, const char* sql) {
    int rc;
    while (isBusy(rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr))) waitForLock(nullptr, 20);
    return rc;
}

class SqliteStore : public OverrideStore {
  public:
    SqliteStore(std::string path, bool created) : path_(std::move(path)), created_(created) {}

    ~SqliteStore() override {
        sql_.reset();
        sqlite3_close(db_);
        // A run that changed nothing has nothing to make durable, and the
        // folder needs syncing only for the file's own new entry.
        if (!changed_) return;
        syncPath(path_ + "-wal", O_RDONLY);
        syncPath(path_, O_RDONLY);
        if (created_) syncPath(folderOf(path_), O_RDONLY | O_DIRECTORY);
    }

    bool open(std::string& reason) {
        const int rc = sqlite3_open_v2(path_.c_str(), &db_,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) return fail(reason);
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_handler(db_, waitForLock, nullptr);
        bool empty = false;
        if (!schemaIsEmpty(empty, reason)) return false;
        if (!empty && !checkSchema(reason)) return false;
        if (execute(db_, "PRAGMA journal_mode=WAL") != SQLITE_OK ||
            execute(db_, "PRAGMA synchronous=NORMAL") != SQLITE_OK)
            return fail(reason);
        if (empty && !createSchema(reason)) return false;
        return true;
    }

    std::string where() const override { return path_; }
    std::string lastFailure() const override { return sqlite3_errmsg(db_); }

    uint32_t begin(UnitKind kind) override {
        const char* sql = kind == UnitKind::Changing ? "BEGIN IMMEDIATE" : "BEGIN";
        return errorOf(execute(db_, sql));
    }

    uint32_t commit() override {
        const int rc = execute(db_, "COMMIT");
        if (rc != SQLITE_OK) {
            rollback();
            return errorOf(rc);
        }
        return results::kOk;
    }

    void rollback() override {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    uint32_t readOverride(const std::string& system, const std::string& service,
                          StoredRecord& record, bool& found) override {
        found = false;
        if (!sql_->selectOverride.ready(db_)) return results::kStoreUnavailable;
        sql_->selectOverride.bindText(1, system);
        sql_->selectOverride.bindText(2, service);
        const int rc = sql_->selectOverride.step();
        uint32_t result = results::kOk;
        if (rc == SQLITE_ROW) {
            const void* blob = sqlite3_column_blob(sql_->selectOverride.get(), 0);
            if (static_cast<size_t>(sqlite3_column_bytes(sql_->selectOverride.get(), 0)) !=
                    kPerfRecordLength ||
                blob == nullptr) {
                result = results::kInvalidData;
            } else {
                std::memcpy(record.data(), blob, kPerfRecordLength);
                found = true;
            }
        } else if (rc != SQLITE_DONE) {
            result = errorOf(rc);
        }
        sql_->selectOverride.done();
        return result;
    }

    uint32_t writeOverride(const std::string& system, const std::string& service,
                           const StoredRecord& record) override {
        if (!sql_->upsertOverride.ready(db_)) return results::kStoreUnavailable;
        sql_->upsertOverride.bindText(1, system);
        sql_->upsertOverride.bindText(2, service);
        sql_->upsertOverride.bindBlob(3, record.data(), record.size());
        return runChange(sql_->upsertOverride);
    }

    uint32_t removeOverride(const std::string& system, const std::string& service) override {
        if (!sql_->deleteOverride.ready(db_)) return results::kStoreUnavailable;
        sql_->deleteOverride.bindText(1, system);
        sql_->deleteOverride.bindText(2, service);
        return runChange(sql_->deleteOverride);
    }

    uint32_t removeAllOverrides() override {
        if (!sql_->deleteAllOverrides.ready(db_)) return results::kStoreUnavailable;
        return runChange(sql_->deleteAllOverrides);
    }

    uint32_t activeEnvironment(std::string& name) override {
        std::vector<std::string> names;
        const uint32_t rc = collectNames(sql_->selectActive, names);
        if (rc == results::kOk) name = names.empty() ? "" : names.front();
        return rc;
    }

    uint32_t environmentNames(std::vector<std::string>& names) override {
        return collectNames(sql_->selectEnvironments, names);
    }

    uint32_t systemNames(const std::string& environment, std::vector<std::string>& names) override {
        std::vector<std::string> found;
        if (!sql_->selectEnvironment.ready(db_) || !sql_->selectSystems.ready(db_))
            return results::kStoreUnavailable;
        sql_->selectEnvironment.bindText(1, environment);
        if (uint32_t rc = collectNames(sql_->selectEnvironment, found)) return rc;
        if (found.empty()) return results::kNotFound;
        sql_->selectSystems.bindText(1, environment);
        return collectNames(sql_->selectSystems, names);
    }

    uint32_t systemInEnvironment(const std::string& environment, const std::string& system,
                                 bool& exists) override {
        std::vector<std::string> found;
        exists = false;
        if (!sql_->selectSystem.ready(db_)) return results::kStoreUnavailable;
        sql_->selectSystem.bindText(1, environment);
        sql_->selectSystem.bindText(2, system);
        const uint32_t rc = collectNames(sql_->selectSystem, found);
        exists = rc == results::kOk && !found.empty();
        return rc;
    }

  private:
    bool fail(std::string& reason) {
        reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
        return false;
    }

    static uint32_t errorOf(int rc) {
        return rc == SQLITE_OK ? results::kOk : results::kStoreUnavailable;
    }

    uint32_t runChange(Statement& statement) {
        const int rc = statement.step();
        statement.done();
        if (rc != SQLITE_DONE) return errorOf(rc);
        changed_ = true;
        return results::kOk;
    }

    // Collects the first column of every row, as text of any bytes.
    uint32_t collectNames(Statement& statement, std::vector<std::string>& names) {
        names.clear();
        if (!statement.ready(db_)) return results::kStoreUnavailable;
        int rc;
        while ((rc = statement.step()) == SQLITE_ROW) {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
            const int size = sqlite3_column_bytes(statement.get(), 0);
            names.emplace_back(text ? text : "", text ? static_cast<size_t>(size) : 0);
        }
        statement.done();
        return rc == SQLITE_DONE ? results::kOk : errorOf(rc);
    }

    // Reading the schema is the first read of the file: a damaged database
    // fails here, before anything has been written to it.
    bool schemaIsEmpty(bool& empty, std::string& reason) {
        Statement count("SELECT count(*) FROM sqlite_master WHERE type = 'table'");
        if (!count.ready(db_) || count.step() != SQLITE_ROW) return fail(reason);
        empty = sqlite3_column_int(count.get(), 0) == 0;
        return true;
    }

    // Counts the expected columns that the tables have; one query, so that
    // every run pays for one statement, not one per column.
    bool countColumns(int& present, std::string& reason) {
        Statement columns(
            "SELECT (SELECT count(*) FROM pragma_table_info('environments') "
            "        WHERE name IN ('position', 'name', 'active')) + "
            "       (SELECT count(*) FROM pragma_table_info('systems') "
            "        WHERE name IN ('environment', 'name')) + "
            "       (SELECT count(*) FROM pragma_table_info('overrides') "
            "        WHERE name IN ('system', 'service', 'record'))");
        if (!columns.ready(db_) || columns.step() != SQLITE_ROW) return fail(reason);
        present = sqlite3_column_int(columns.get(), 0);
        return true;
    }

    bool checkSchema(std::string& reason) {
        int present = 0;
        if (!countColumns(present, reason)) return false;
        if (present == kExpectedColumns) return true;
        return nameMissingColumn(reason);
    }

    // Only for the message: finds the first expected column that is absent.
    bool nameMissingColumn(std::string& reason) {
        for (const TableColumns& table : kTables)
            for (const char* column : table.columns) {
                if (column == nullptr) continue;
                Statement probe("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
                if (!probe.ready(db_)) return fail(reason);
                probe.bindText(1, table.table);
                probe.bindText(2, column);
                const int rc = probe.step();
                if (rc == SQLITE_ROW) continue;
                if (rc != SQLITE_DONE) return fail(reason);
                reason = std::string("not an override store: table ") + table.table +
                         " lacks column " + column;
                return false;
            }
        reason = "not an override store";
        return false;
    }

    // Several first runs may race here; the immediate transaction lets one
    // create the tables and the others find them.
    bool createSchema(std::string& reason) {
        if (execute(db_, "BEGIN IMMEDIATE") != SQLITE_OK) return fail(reason);
        bool empty = false;
        if (!schemaIsEmpty(empty, reason) ||
            (empty && sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)) {
            const std::string why = sqlite3_errmsg(db_);
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            reason = why;
            return false;
        }
        if (execute(db_, "COMMIT") != SQLITE_OK) return fail(reason);
        changed_ = changed_ || empty;
        return empty || checkSchema(reason);
    }

    // Statements go before the connection closes.
    struct Statements {
        Statement selectOverride{"SELECT record FROM overrides WHERE system = ?1 AND service = ?2"};
        Statement upsertOverride{
            "INSERT INTO overrides(system, service, record) VALUES(?1, ?2, ?3) "
            "ON CONFLICT(system, service) DO UPDATE SET record = excluded.record"};
        Statement deleteOverride{"DELETE FROM overrides WHERE system = ?1 AND service = ?2"};
        Statement deleteAllOverrides{"DELETE FROM overrides"};
        Statement selectActive{"SELECT name FROM environments WHERE active = 1 ORDER BY position"};
        Statement selectEnvironments{"SELECT name FROM environments ORDER BY position"};
        Statement selectEnvironment{"SELECT name FROM environments WHERE name = ?1"};
        Statement selectSystems{"SELECT name FROM systems WHERE environment = ?1 ORDER BY name"};
        Statement selectSystem{"SELECT name FROM systems WHERE environment = ?1 AND name = ?2"};
    };

    std::string path_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Statements> sql_ = std::make_unique<Statements>();
    bool created_;          // the file did not exist before this run
    bool changed_ = false;  // this run committed a change
};

}  // namespace

StoreSettings platformStoreSettings(const StartupEnvironment& env) {
    std::string path = valueOr(env.store);
    if (!path.empty()) return {path};
    std::string config = valueOr(env.configHome);
    if (config.empty()) {
        const std::string home = valueOr(env.home);
        if (home.empty()) return {};
        config = home + "/.config";
    }
    return {config + "/velocan/store.db"};
}

std::unique_ptr<OverrideStore> openPlatformStore(const StoreSettings& settings,
                                                 std::string& error) {
    const std::string& path = settings.location;
    if (path.empty()) {
        error = "override store: neither VELOCAN_STORE, XDG_CONFIG_HOME nor HOME is set";
        return nullptr;
    }
    std::string reason;
    if (!createFolders(folderOf(path), reason) || !checkExistingFile(path, reason)) {
        error = path + ": " + reason;
        return nullptr;
    }
    const bool created = access(path.c_str(), F_OK) != 0;
    auto store = std::make_unique<SqliteStore>(path, created);
    if (!store->open(reason)) {
        error = path + ": " + reason;
        return nullptr;
    }
    return store;
}
