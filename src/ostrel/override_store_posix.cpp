// The override store on POSIX: one SQLite database file whose tables are a
// contract with administrators (they provision environments and systems with
// the sqlite3 tool), so the store only ever reads those tables as they are and
// creates them in a database that holds no table at all.
//
// Units of work: a unit is one transaction. A changing unit begins with
// BEGIN IMMEDIATE, which takes the write lock before its first read, so two
// runs' read-modify-writes never interleave; a reading unit is one deferred
// read transaction, one snapshot of the store.
//
// Durability: the database runs in WAL mode with synchronous=FULL. A commit
// appends the unit's pages to the WAL and syncs it once before it returns, so
// a committed unit survives a kill -9 and a power loss at any later moment,
// and a run that changed something has made one sync; a unit that was not
// committed is not in the store at all. The WAL and its index are kept
// between runs (persistent WAL, no checkpoint at close), so once the store
// exists no run creates or deletes a file. Each run is usually the only
// connection, and the first connection rebuilds the WAL's index from the WAL
// and cannot know what an earlier run copied back into the database; so the
// WAL is copied back and cut to nothing (TRUNCATE) once a commit leaves more
// than kCheckpointFrames in it, which keeps that rebuilding short for every
// run and costs the copy's sync every few writing runs.
//
// Waiting: the busy handler is the run's LockWait. It waits for a lock that
// another program holds, says so once after about a second, and gives up
// after the run's limit; the unit then fails with results::kLockTimeout and
// nothing is changed.
//
// Damage: a file that is not an SQLite database, a schema without the
// expected columns, a page SQLite cannot read and a record that is not 60
// bytes long are all failures of the store; the store is never written while
// it is in such a state (a database in the rollback journal is checked when
// it is opened, and switched to WAL by the first changing unit, before its
// transaction begins).
//
// A run that only reads changes nothing in the files: it switches no journal
// mode and creates no WAL or index (see opensReadOnly and openFile).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/lock_wait.h"
#include "os/startup_environment.h"
#include "ostrel/override_store.h"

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

struct TableColumn {
    const char* table;
    const char* column;
};

const TableColumn kColumns[] = {
    {"environments", "position"}, {"environments", "name"}, {"environments", "active"},
    {"systems", "environment"},   {"systems", "name"},      {"overrides", "system"},
    {"overrides", "service"},     {"overrides", "record"},
};

// Frames of WAL after which a commit copies them back into the database (see
// above). A run that changes overrides adds a few frames.
constexpr int kCheckpointFrames = 32;

std::string valueOr(const std::optional<std::string>& value) { return value.value_or(""); }

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates each missing folder on the way down, like mkdir -p; `created`
// receives the folders it made, outermost first.
bool createFolders(const std::string& folder, std::vector<std::string>& created,
                   std::string& reason) {
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        reason = "cannot create the store's folder: " + folder + " is not a folder";
        return false;
    }
    if (folder != "/" && folder != "." && !createFolders(folderOf(folder), created, reason))
        return false;
    if (mkdir(folder.c_str(), 0700) != 0) {
        if (errno == EEXIST) return true;
        reason = "cannot create folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    created.push_back(folder);
    return true;
}

// What the file says of itself before SQLite opens it.
struct FileFacts {
    bool exists = false;
    bool empty = true;
    bool wal = false;  // the header marks a database in WAL mode
};

// Looks at the file before SQLite does, so that nothing that is not an SQLite
// database ever reaches it. A missing or empty file is a new store.
bool inspectFile(const std::string& path, FileFacts& facts, std::string& reason) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        reason = std::strerror(errno);
        return false;
    }
    facts.exists = true;
    if (!S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? "is a folder, not a database file" : "not a regular file";
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    unsigned char header[20] = {};
    const ssize_t n = read(fd, header, sizeof header);
    const int readError = errno;
    close(fd);
    if (n < 0) {
        reason = std::strerror(readError);
        return false;
    }
    if (n == 0) return true;
    facts.empty = false;
    if (n < static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, "SQLite format 3", 16) != 0) {
        reason = "not an SQLite database";
        return false;
    }
    // Bytes 18 and 19 are the file format's write and read versions: 2 is WAL.
    facts.wal = header[18] == 2 && header[19] == 2;
    return true;
}

// A new store is the user's own, whatever the folder it lies in: only its
// owner may read it (SQLite gives its WAL and index the same mode). Another
// first run that has just made it is as good.
bool createPrivateFile(const std::string& path, std::string& reason) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
        reason = std::strerror(errno);
        return false;
    }
    if (fd >= 0) close(fd);
    return true;
}

void syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// SQLite reads a name that starts with "file:" as a URI, whatever it was
// built with; a relative path therefore always starts with "./", so that
// every name is a file's.
std::string plainFileName(const std::string& path) {
    return path.front() == '/' ? path : "./" + path;
}

// The URI that opens `path` for reading only, with its WAL index, when it
// has none, built in memory rather than created (see openFile). Every byte
// outside the unreserved set is escaped, so nothing in the path can add a
// parameter.
std::string readOnlyUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : plainFileName(path)) {
        if (std::isalnum(c) || std::strchr("-._~/", c) != nullptr) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        }
    }
    return uri + "?mode=ro&readonly_shm=1";
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A WAL store that lacks its WAL or its index is opened for reading only, so
// that a run which only reads creates neither; a run that may change it opens
// it again for writing (see begin).
bool opensReadOnly(const std::string& path, const FileFacts& facts) {
    return facts.wal && (!fileExists(path + "-wal") || !fileExists(path + "-shm"));
}

// The operating system's layer of SQLite as it is, but for two things.
//
// The unix layer syncs a WAL's folder at the first sync after every open that
// may create the file, because a new file's name must reach the disk with it.
// A WAL that exists already is opened without leave to create it, so a
// commit makes the one sync of the WAL alone; should the WAL vanish in
// between (an sqlite3 session closing last deletes it), the open is made as
// SQLite makes it.
//
// A connection opened for reading only (readonly_shm) creates no file: its
// WAL is opened as it is, or, when there is none, as an empty one (the
// database file then holds everything); and an index that it can neither
// open nor create is, to SQLite, one it cannot initialise, so SQLite builds
// it in its own memory from the WAL, which it reads whole. Nothing is read
// as unchanging (immutable), which would ignore the WAL.
constexpr char kVfsName[] = "dravolin";
constexpr char kEmptyWal[] = "/dev/null";

sqlite3_vfs* baseVfs() {
    static sqlite3_vfs* const base = sqlite3_vfs_find(nullptr);
    return base;
}

const sqlite3_io_methods* baseMethods = nullptr;

// What the layer keeps beside the unix layer's own record of an open file.
struct FileState {
    bool indexAbsent;  // a database opened for reading only found no index
};

FileState& stateOf(sqlite3_file* file) {
    return *reinterpret_cast<FileState*>(reinterpret_cast<char*>(file) + baseVfs()->szOsFile);
}

int mapIndex(sqlite3_file* file, int page, int size, int extend, void volatile** memory) {
    const int rc = baseMethods->xShmMap(file, page, size, extend, memory);
    if (rc != SQLITE_CANTOPEN) return rc;
    stateOf(file).indexAbsent = true;
    return SQLITE_READONLY_CANTINIT;
}

// An index that does not exist is shared with nobody: its locks are this
// connection's alone.
int lockIndex(sqlite3_file* file, int offset, int count, int flags) {
    if (stateOf(file).indexAbsent) return SQLITE_OK;
    return baseMethods->xShmLock(file, offset, count, flags);
}

// The methods of a database opened for reading only: the unix layer's, with
// the index's map and locks above.
const sqlite3_io_methods* readOnlyMethods(const sqlite3_io_methods* methods) {
    static sqlite3_io_methods copy;
    if (baseMethods == nullptr) {
        baseMethods = methods;
        copy = *methods;
        copy.xShmMap = mapIndex;
        copy.xShmLock = lockIndex;
    }
    return methods == baseMethods ? &copy : methods;
}

int openFile(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* base = baseVfs();
    const bool readOnly = name != nullptr && sqlite3_uri_boolean(name, "readonly_shm", 0);
    if (readOnly && (flags & SQLITE_OPEN_WAL)) {
        const int reading =
            (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
        return base->xOpen(vfs, access(name, F_OK) == 0 ? name : kEmptyWal, file, reading,
                           outFlags);
    }
    if (readOnly && (flags & SQLITE_OPEN_MAIN_DB)) {
        const int rc = base->xOpen(vfs, name, file, flags, outFlags);
        stateOf(file).indexAbsent = false;
        if (rc == SQLITE_OK && file->pMethods != nullptr && file->pMethods->iVersion >= 2)
            file->pMethods = readOnlyMethods(file->pMethods);
        return rc;
    }
    const bool existingWal =
        (flags & SQLITE_OPEN_WAL) && name != nullptr && access(name, F_OK) == 0;
    if (existingWal) {
        const int rc = base->xOpen(vfs, name, file, flags & ~SQLITE_OPEN_CREATE, outFlags);
        if (rc != SQLITE_CANTOPEN) return rc;
    }
    return base->xOpen(vfs, name, file, flags, outFlags);
}

void registerVfs() {
    static sqlite3_vfs vfs = [] {
        sqlite3_vfs copy = *baseVfs();
        copy.szOsFile = baseVfs()->szOsFile + static_cast<int>(sizeof(FileState));
        copy.zName = kVfsName;
        copy.xOpen = openFile;
        return copy;
    }();
    sqlite3_vfs_register(&vfs, 0);
}

// One thread uses the store, and names are never URIs; both are settled
// before SQLite starts. A process that has started SQLite already (a test
// with a connection of its own) keeps SQLite's defaults, which are as safe.
void configureSqlite() {
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
        sqlite3_config(SQLITE_CONFIG_URI, 0);
        registerVfs();
        return true;
    }();
    (void)configured;
}

uint32_t resultOf(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return results::kOk;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return results::kLockTimeout;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return results::kAccessDenied;
        case SQLITE_FULL:
            return results::kDiskFull;
        default:
            return results::kStoreUnavailable;
    }
}

// SQLite's check reports its findings on several lines, headed by the
// database's name; an error line holds them on one.
std::string oneLine(const std::string& findings) {
    const std::string header = "*** in database main ***\n";
    std::string text = findings.rfind(header, 0) == 0 ? findings.substr(header.size()) : findings;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
        text.replace(at, 1, "; ");
    return text;
}

bool isBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

// A failed write or sync: what reached the file is not known.
bool isIoError(int rc) { return (rc & 0xFF) == SQLITE_IOERR; }

// One statement, prepared on its first use (a run needs only a few of them)
// and reset and unbound after every use.
class Statement {
  public:
    explicit Statement(const char* sql) : sql_(sql) {}
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepare(sqlite3* db) {
        if (stmt_ != nullptr) return SQLITE_OK;
        return sqlite3_prepare_v3(db, sql_, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    }
    sqlite3_stmt* get() const { return stmt_; }
    void bindText(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    void bindBlob(int index, const void* data, size_t size) {
        sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_STATIC);
    }
    int step() { return sqlite3_step(stmt_); }
    void done() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

  private:
    const char* sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteStore : public OverrideStore {
  public:
    SqliteStore(std::string path, bool createdFile, std::vector<std::string> createdFolders,
                std::chrono::seconds lockWait, std::ostream& notices)
        : path_(std::move(path)),
          createdFile_(createdFile),
          createdFolders_(std::move(createdFolders)),
          wait_(lockWait, notices, "the override store " + path_) {}

    ~SqliteStore() override {
        sql_.reset();
        // No checkpoint and no deletion of the WAL at close (see above); a
        // unit not committed is rolled back by the close.
        sqlite3_close(db_);
    }

    bool open(const FileFacts& facts, std::string& reason) {
        openedReadOnly_ = opensReadOnly(path_, facts);
        if (!connect(openedReadOnly_)) return refuse(reason);
        // Opened for reading only, the store can be changed when the file
        // and the folder its WAL and index go into can be written.
        readOnly_ = openedReadOnly_ ? access(path_.c_str(), W_OK) != 0 ||
                                          access(folderOf(path_).c_str(), W_OK) != 0
                                    : sqlite3_db_readonly(db_, "main") == 1;
        bool hasTables = facts.exists && !facts.empty;
        // A store already in WAL mode, the usual case, has its schema checked
        // in the first unit, within the unit's own transaction.
        if (hasTables && facts.wal) {
            schemaPending_ = true;
            return true;
        }
        // A store in the rollback journal (one made with the DDL) is checked
        // once, is read as it is, and is switched to WAL by the first
        // changing unit. One the tool creates is in WAL from the start,
        // creating it being its one write.
        if (hasTables && (!checkSchema(hasTables, reason) || !passesCheck(reason))) return false;
        walPending_ = hasTables;
        if (!hasTables && (!switchToWal(reason) || !createSchema(reason))) return false;
        return setSynchronous(reason);
    }

    std::string where() const override { return path_; }
    std::string lastFailure() const override { return lastFailure_; }

    uint32_t begin(UnitKind kind) override {
        if (kind == UnitKind::Changing && openedReadOnly_ && !readOnly_) {
            // Opened for reading only, the file may be written: opened again
            // for writing, which may create its WAL and index.
            openedReadOnly_ = false;
            if (!reconnect()) return check(sqlite3_errcode(db_));
            readOnly_ = sqlite3_db_readonly(db_, "main") == 1;
        }
        if (kind == UnitKind::Changing && readOnly_) {
            lastFailure_ = "the store can be read but not changed";
            return results::kAccessDenied;
        }
        if (kind == UnitKind::Changing && walPending_) {
            std::string reason;
            if (!switchToWal(reason)) {
                const uint32_t result = resultOf(sqlite3_errcode(db_));
                lastFailure_ = reason;
                return result == results::kOk ? results::kStoreUnavailable : result;
            }
            walPending_ = false;
        }
        // The setting cannot change inside a transaction and only matters to
        // a commit that changes something, so reading units skip it.
        if (kind == UnitKind::Changing && !synchronousSet_) {
            std::string reason;
            if (!setSynchronous(reason)) return results::kStoreUnavailable;
        }
        // A deferred BEGIN reads nothing yet; reading the header at once
        // starts the unit's one read transaction, which the schema's loading
        // then joins instead of taking locks of its own.
        evidence_.reset();
        const char* sql =
            kind == UnitKind::Changing ? "BEGIN IMMEDIATE" : "BEGIN; PRAGMA schema_version";
        if (uint32_t rc = check(exec(sql))) return rc;
        if (!schemaPending_) return results::kOk;
        bool hasTables = true;
        std::string reason;
        const bool schemaFine = checkSchema(hasTables, reason);
        if (schemaFine && hasTables) {
            schemaPending_ = false;
            return results::kOk;
        }
        rollback();
        if (schemaFine && createSchema(reason)) {
            schemaPending_ = false;
            return begin(kind);
        }
        lastFailure_ = reason;
        return results::kStoreUnavailable;
    }

    uint32_t commit() override {
        walFrames_ = 0;
        const int rc = exec("COMMIT");
        if (rc != SQLITE_OK) {
            const uint32_t result = check(rc);
            rollback();
            return isIoError(rc) && evidence_ ? settle(result) : result;
        }
        syncCreatedFolders();
        if (walFrames_ > kCheckpointFrames) copyWalBack();
        return results::kOk;
    }

    bool rollback() override {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return true;
    }
    bool undoesChanges() const override { return true; }

    uint32_t readOverride(const std::string& system, const std::string& service,
                          StoredRecord& record, bool& found) override {
        found = false;
        Statement& select = sql_->selectOverride;
        if (int rc = select.prepare(db_)) return check(rc);
        select.bindText(1, system);
        select.bindText(2, service);
        const int rc = select.step();
        uint32_t result = check(rc);
        if (rc == SQLITE_ROW) {
            // The type and length come first, the record itself only when it
            // is the 60 bytes of one: a damaged one is never read whole.
            const bool binary = sqlite3_column_int(select.get(), 0) != 0;
            const sqlite3_int64 bytes = sqlite3_column_int64(select.get(), 1);
            if (!binary) {
                result = damaged(system, service, "not a binary value");
            } else if (bytes != static_cast<sqlite3_int64>(kPerfRecordLength)) {
                result = damaged(system, service,
                                 std::to_string(bytes) + " bytes instead of " +
                                     std::to_string(kPerfRecordLength));
            } else {
                std::memcpy(record.data(), sqlite3_column_blob(select.get(), 2), record.size());
                found = true;
            }
        }
        select.done();
        return result;
    }

    uint32_t writeOverride(const std::string& system, const std::string& service,
                           const StoredRecord& record) override {
        Statement& upsert = sql_->upsertOverride;
        if (int rc = upsert.prepare(db_)) return check(rc);
        upsert.bindText(1, system);
        upsert.bindText(2, service);
        upsert.bindBlob(3, record.data(), record.size());
        return runChange(upsert, {Evidence::Written, system, service, record});
    }

    uint32_t removeOverride(const std::string& system, const std::string& service) override {
        Statement& remove = sql_->deleteOverride;
        if (int rc = remove.prepare(db_)) return check(rc);
        remove.bindText(1, system);
        remove.bindText(2, service);
        return runChange(remove, {Evidence::Removed, system, service, {}});
    }

    uint32_t removeAllOverrides() override {
        Statement& remove = sql_->deleteAllOverrides;
        if (int rc = remove.prepare(db_)) return check(rc);
        return runChange(remove, {Evidence::AllRemoved, "", "", {}});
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
        if (uint32_t rc = collectNames(sql_->selectEnvironment, found, &environment)) return rc;
        if (found.empty()) return results::kNotFound;
        return collectNames(sql_->selectSystems, names, &environment);
    }

    uint32_t systemInEnvironment(const std::string& environment, const std::string& system,
                                 bool& exists) override {
        exists = false;
        Statement& select = sql_->selectSystem;
        if (int rc = select.prepare(db_)) return check(rc);
        select.bindText(1, environment);
        select.bindText(2, system);
        const int rc = select.step();
        exists = rc == SQLITE_ROW;
        select.done();
        return check(rc);
    }

  private:
    static int onWalCommit(void* self, sqlite3*, const char*, int frames) {
        static_cast<SqliteStore*>(self)->walFrames_ = frames;
        return SQLITE_OK;
    }

    static int onBusy(void* self, int) {
        auto* store = static_cast<SqliteStore*>(self);
        const std::optional<std::chrono::milliseconds> pause = store->wait_.pause();
        if (!pause) return 0;
        std::this_thread::sleep_for(*pause);
        return 1;
    }

    int exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

    // Housekeeping after a stored unit, never a wait: without the busy
    // handler the copy gives up at once (copying what it can) while another
    // connection reads or writes, says nothing, and is made by a later commit.
    void copyWalBack() {
        sqlite3_busy_handler(db_, nullptr, nullptr);
        sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_busy_handler(db_, &SqliteStore::onBusy, this);
    }

    // The result of `rc`, with the words of a failure kept for its error line.
    uint32_t check(int rc) {
        const uint32_t result = resultOf(rc);
        if (result != results::kOk)
            lastFailure_ = isBusy(rc) ? wait_.timeoutReason() : sqlite3_errmsg(db_);
        return result;
    }

    bool refuse(std::string& reason) {
        if (db_ == nullptr) {
            reason = "out of memory";
            return false;
        }
        check(sqlite3_errcode(db_));
        reason = lastFailure_;
        return false;
    }

    uint32_t damaged(const std::string& system, const std::string& service,
                     const std::string& what) {
        lastFailure_ = "the override of service " + service + " for " +
                       (system.empty() ? std::string("the global level") : "system " + system) +
                       " is damaged: " + what;
        return results::kInvalidData;
    }

    // The first change of a unit that really changed a row (or the last of
    // those to the same override): what the store holds after its commit
    // tells whether the commit is there (a unit is stored whole or not at
    // all).
    struct Evidence {
        enum Kind { Written, Removed, AllRemoved } kind;
        std::string system;
        std::string service;
        StoredRecord record;
    };

    uint32_t runChange(Statement& statement, Evidence evidence) {
        const int rc = statement.step();
        statement.done();
        const bool sameOverride = evidence_ && evidence_->system == evidence.system &&
                                  evidence_->service == evidence.service;
        if (rc == SQLITE_DONE && (!evidence_ || sameOverride) && sqlite3_changes(db_) > 0)
            evidence_ = std::move(evidence);
        return check(rc);
    }

    // A commit whose frames may have reached the WAL before its sync failed
    // is settled by reading the store afresh, as the next run will: a new
    // connection, which rebuilds the WAL's index from the WAL when it is the
    // only one. The unit is stored when its first real change is there;
    // results::kUnconfirmed then says that its write to disk is not confirmed.
    uint32_t settle(uint32_t failure) {
        const std::string reason = lastFailure_;
        bool stored = false;
        if (reconnect() && exec("BEGIN; PRAGMA schema_version") == SQLITE_OK) {
            stored = holdsEvidence();
            rollback();
        }
        evidence_.reset();
        if (!stored) {
            lastFailure_ = reason;
            return failure;
        }
        lastFailure_ = "the store could not confirm its write to disk: " + reason;
        return results::kUnconfirmed;
    }

    bool holdsEvidence() {
        const Evidence& e = *evidence_;
        if (e.kind == Evidence::AllRemoved) {
            Statement any("SELECT 1 FROM overrides LIMIT 1");
            return any.prepare(db_) == SQLITE_OK && any.step() == SQLITE_DONE;
        }
        StoredRecord record{};
        bool found = false;
        if (readOverride(e.system, e.service, record, found) != results::kOk) return false;
        return e.kind == Evidence::Written ? found && record == e.record : !found;
    }

    // Closes the connection and opens the file again.
    bool reconnect() {
        sql_ = std::make_unique<Statements>();
        sqlite3_close(db_);
        db_ = nullptr;
        synchronousSet_ = false;
        return connect(openedReadOnly_);
    }

    // Opens the file for reading only, or for writing (creating it when it
    // is new); the connection is set up either way.
    bool connect(bool readOnly) {
        const int rc = readOnly
                           ? sqlite3_open_v2(readOnlyUri(path_).c_str(), &db_,
                                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, kVfsName)
                           : sqlite3_open_v2(plainFileName(path_).c_str(), &db_,
                                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kVfsName);
        if (db_ != nullptr) configureConnection();
        return rc == SQLITE_OK;
    }

    void configureConnection() {
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_handler(db_, &SqliteStore::onBusy, this);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        int persist = 1;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        sqlite3_wal_hook(db_, &SqliteStore::onWalCommit, this);
    }

    // Collects the first column of every row, as text of any bytes.
    uint32_t collectNames(Statement& statement, std::vector<std::string>& names,
                          const std::string* parameter = nullptr) {
        names.clear();
        if (int rc = statement.prepare(db_)) return check(rc);
        if (parameter != nullptr) statement.bindText(1, *parameter);
        int rc;
        while ((rc = statement.step()) == SQLITE_ROW) {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
            const int size = sqlite3_column_bytes(statement.get(), 0);
            names.emplace_back(text ? text : "", text ? static_cast<size_t>(size) : 0);
        }
        statement.done();
        return check(rc);
    }

    // Asks for every expected column; reading the schema is the first read of
    // the file, so a damaged or locked database shows here, before anything
    // is written. A database with no table at all is a new store.
    bool checkSchema(bool& hasTables, std::string& reason) {
        for (const TableColumn& expected : kColumns) {
            const int rc = hasColumn(expected);
            if (rc == SQLITE_OK) continue;
            if (rc != SQLITE_ERROR) return refuse(reason);
            return explainMissing(expected, hasTables, reason);
        }
        return true;
    }

    int hasColumn(const TableColumn& column) {
        return sqlite3_table_column_metadata(db_, "main", column.table, column.column, nullptr,
                                             nullptr, nullptr, nullptr, nullptr);
    }

    // The schema the connection knows may be older than the file's: another
    // first run may just have created the tables. Counting them reads the
    // schema afresh, and the column is asked for once more.
    bool explainMissing(const TableColumn& missing, bool& hasTables, std::string& reason) {
        Statement count("SELECT count(*) FROM sqlite_master WHERE type = 'table'");
        if (count.prepare(db_) != SQLITE_OK || count.step() != SQLITE_ROW) return refuse(reason);
        const int tables = sqlite3_column_int(count.get(), 0);
        count.done();
        if (tables == 0) {
            hasTables = false;
            return true;
        }
        if (hasColumn(missing) == SQLITE_OK) return checkSchema(hasTables, reason);
        reason = std::string("not an override store: table ") + missing.table + " lacks column " +
                 missing.column;
        return false;
    }

    // Every commit syncs the WAL (see above). Freed pages are left as they
    // are rather than overwritten (Debian's SQLite overwrites them by
    // default): the records hold nothing secret, and a /CLR frees thousands.
    bool setSynchronous(std::string& reason) {
        if (exec("PRAGMA synchronous=FULL; PRAGMA secure_delete=OFF") != SQLITE_OK)
            return refuse(reason);
        synchronousSet_ = true;
        return true;
    }

    // SQLite's own check of a database in the rollback journal, which is
    // switched to WAL, the one change the store makes outside a unit, only
    // once it passes.
    bool passesCheck(std::string& reason) {
        Statement check("PRAGMA quick_check(1)");
        if (check.prepare(db_) != SQLITE_OK || check.step() != SQLITE_ROW) return refuse(reason);
        const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
        if (verdict != nullptr && std::strcmp(verdict, "ok") == 0) return true;
        reason = "damaged: " + oneLine(verdict ? verdict : "unreadable");
        return false;
    }

    // Made by a run that may write, within its wait bound.
    bool switchToWal(std::string& reason) {
        // The switch needs the database to itself and is refused at once,
        // without the busy handler, while another run has it open: it is
        // tried again at the pace of the run's wait.
        Statement mode("PRAGMA journal_mode=WAL");
        if (mode.prepare(db_) != SQLITE_OK) return refuse(reason);
        for (;;) {
            const int rc = mode.step();
            if (rc == SQLITE_ROW) return true;
            mode.done();
            const std::optional<std::chrono::milliseconds> pause =
                isBusy(rc) ? wait_.pause() : std::nullopt;
            if (!pause) return refuse(reason);
            std::this_thread::sleep_for(*pause);
        }
    }

    // Several first runs may race here; the immediate transaction lets one
    // create the tables and the others find them.
    bool createSchema(std::string& reason) {
        if (exec("BEGIN IMMEDIATE") != SQLITE_OK) return refuse(reason);
        Statement count("SELECT count(*) FROM sqlite_master WHERE type = 'table'");
        const bool ready = count.prepare(db_) == SQLITE_OK && count.step() == SQLITE_ROW;
        const bool empty = ready && sqlite3_column_int(count.get(), 0) == 0;
        count.done();
        if (!ready || (empty && exec(kSchema) != SQLITE_OK) || commit() != results::kOk) {
            refuse(reason);
            rollback();
            return false;
        }
        bool hasTables = true;
        return empty || checkSchema(hasTables, reason);
    }

    // A new file is on disk once the folders that hold it list it.
    void syncCreatedFolders() {
        if (syncedFolders_) return;
        syncedFolders_ = true;
        if (createdFolders_.empty() && !createdFile_) return;
        syncFolder(folderOf(path_));
        for (const std::string& folder : createdFolders_) syncFolder(folderOf(folder));
    }

    // Statements go before the connection closes.
    struct Statements {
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
        Statement selectActive{"SELECT name FROM environments WHERE active = 1 ORDER BY position"};
        Statement selectEnvironments{"SELECT name FROM environments ORDER BY position"};
        Statement selectEnvironment{"SELECT name FROM environments WHERE name = ?1"};
        Statement selectSystems{"SELECT name FROM systems WHERE environment = ?1 ORDER BY name"};
        Statement selectSystem{"SELECT name FROM systems WHERE environment = ?1 AND name = ?2"};
    };

    std::string path_;
    bool createdFile_;  // the file did not exist before this run
    std::vector<std::string> createdFolders_;
    LockWait wait_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Statements> sql_ = std::make_unique<Statements>();
    bool readOnly_ = false;        // the file cannot be written
    bool openedReadOnly_ = false;  // opened for reading only (see opensReadOnly)
    bool walPending_ = false;      // in the rollback journal until a changing unit
    bool schemaPending_ = false;   // checked in the first unit
    bool synchronousSet_ = false;
    int walFrames_ = 0;                 // in the WAL after the last commit
    std::optional<Evidence> evidence_;  // of the unit that runs
    bool syncedFolders_ = false;
    std::string lastFailure_;
};

}  // namespace

StoreSettings platformStoreSettings(const StartupEnvironment& env) {
    StoreSettings settings;
    settings.lockWait = lockWaitLimit(env.storeWait);
    std::string path = valueOr(env.store);
    if (!path.empty()) {
        settings.location = path;
        return settings;
    }
    // A relative XDG_CONFIG_HOME is not a place, as the XDG rules say.
    std::string config = valueOr(env.configHome);
    if (config.empty() || config.front() != '/') {
        const std::string home = valueOr(env.home);
        if (home.empty()) return settings;
        config = home + "/.config";
    }
    settings.location = config + "/velocan/store.db";
    return settings;
}

std::unique_ptr<OverrideStore> openPlatformStore(const StoreSettings& settings,
                                                 std::ostream& notices, std::string& error) {
    configureSqlite();
    const std::string& path = settings.location;
    if (path.empty()) {
        error = "override store: neither VELOCAN_STORE, XDG_CONFIG_HOME nor HOME is set";
        return nullptr;
    }
    std::string reason;
    std::vector<std::string> created;
    FileFacts facts;
    if (!createFolders(folderOf(path), created, reason) || !inspectFile(path, facts, reason) ||
        (!facts.exists && !createPrivateFile(path, reason))) {
        error = path + ": " + reason;
        return nullptr;
    }
    auto store = std::make_unique<SqliteStore>(path, !facts.exists, std::move(created),
                                               settings.lockWait, notices);
    if (!store->open(facts, reason)) {
        error = path + ": " + reason;
        return nullptr;
    }
    return store;
}
