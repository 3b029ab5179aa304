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
// WAL is copied back and started again from its beginning (TRUNCATE, which
// the store's layer makes a restart in place: see vfs_posix.cpp) once a
// commit leaves more than kCheckpointFrames in it, which keeps that
// rebuilding short for every run and costs the copy's sync every few writing
// runs.
//
// Damage: a file that is not an SQLite database, a schema without the
// expected columns, a page SQLite cannot read and a record that is not 60
// bytes long are all failures of the store; the store is never written while
// it is in such a state (a database in the rollback journal is checked when
// it is opened, and switched to WAL by the first changing unit, before its
// transaction begins).
//
// A run that only reads changes nothing in the files: it switches no journal
// mode, creates no WAL or index (see opensReadOnly and vfs_posix.cpp) and
// gives a file without the tables none: such a file reads as an empty store.
#include "unit_of_work_posix.h"

#include <sqlite3.h>
#include <unistd.h>

#include "ostrel/results.h"
#include "vfs_posix.h"

namespace sqlite_store {

namespace {

// Frames of WAL after which a commit copies them back into the database (see
// above). A run that changes overrides adds a few frames.
constexpr int kCheckpointFrames = 32;

}  // namespace

bool UnitOfWork::open(const FileFacts& facts, std::string& reason) {
    const std::string& path = connection_.path();
    openedReadOnly_ = opensReadOnly(path, facts);
    if (!connection_.open(openedReadOnly_)) return connection_.refuse(reason);
    // Opened for reading only, the store can be changed when the file and
    // the folder its WAL and index go into can be written.
    readOnly_ = openedReadOnly_
                    ? access(path.c_str(), W_OK) != 0 || access(folderOf(path).c_str(), W_OK) != 0
                    : sqlite3_db_readonly(connection_.db(), "main") == 1;
    // One the tool creates is in WAL from the start, creating it being its
    // one write.
    if (!facts.exists)
        return connection_.switchToWal(reason) && createSchema(reason) &&
               connection_.setSynchronous(reason);
    // A store in the rollback journal (one made with the DDL) is checked
    // once, is read as it is, and is switched to WAL by the first changing
    // unit.
    walPending_ = !facts.wal;
    bool hasTables = !facts.empty;
    if (!facts.wal && hasTables &&
        (!schema_.check(hasTables, reason) || !schema_.passesCheck(reason)))
        return false;
    // A store already in WAL mode, the usual case, and a file without the
    // tables have their schema checked in the first unit, within the unit's
    // own transaction.
    schemaPending_ = facts.wal || !hasTables;
    return true;
}

uint32_t UnitOfWork::begin(UnitKind kind) {
    if (kind == UnitKind::Changing) {
        // A file opened for reading only is opened again for writing, which
        // may create its WAL and index: not before its schema is known to
        // be the store's.
        if (schemaPending_ && openedReadOnly_ && !walAndIndexExist(connection_.path())) {
            const uint32_t rc = begin(UnitKind::Reading);
            if (rc == results::kOk) rollback();
            // A writer at the same time may have been making the WAL and
            // index, which a connection that only reads cannot read while
            // they are new: once they exist, the reopening creates nothing,
            // and the schema is checked within the changing unit instead.
            else if (!walAndIndexExist(connection_.path()))
                return rc;
        }
        if (uint32_t rc = prepareChange()) return rc;
        if (tablesAbsent_) {
            std::string reason;
            if (!createSchema(reason)) {
                connection_.fail(reason);
                return results::kStoreUnavailable;
            }
            tablesAbsent_ = false;
        }
    }
    // A deferred BEGIN reads nothing yet; reading the header at once starts
    // the unit's one read transaction, which the schema's loading then joins
    // instead of taking locks of its own.
    queries_.forgetEvidence();
    changing_ = kind == UnitKind::Changing;
    const char* sql =
        kind == UnitKind::Changing ? "BEGIN IMMEDIATE" : "BEGIN; PRAGMA schema_version";
    if (uint32_t rc = connection_.check(connection_.exec(sql))) return rc;
    if (!schemaPending_) return results::kOk;
    bool hasTables = true;
    std::string reason;
    if (!schema_.check(hasTables, reason)) {
        rollback();
        connection_.fail(reason);
        return results::kStoreUnavailable;
    }
    schemaPending_ = false;
    tablesAbsent_ = !hasTables;
    // A file without the tables reads as an empty store; only a changing
    // unit gives it the tables.
    if (!tablesAbsent_ || kind == UnitKind::Reading) return results::kOk;
    rollback();
    return begin(kind);
}

// What a changing unit needs of the file and the connection before its
// transaction begins.
uint32_t UnitOfWork::prepareChange() {
    if (openedReadOnly_ && !readOnly_) {
        // Opened for reading only, the file may be written: opened again for
        // writing, which may create its WAL and index.
        openedReadOnly_ = false;
        if (!reconnect()) return connection_.check(sqlite3_errcode(connection_.db()));
        readOnly_ = sqlite3_db_readonly(connection_.db(), "main") == 1;
    }
    if (readOnly_) {
        connection_.fail("the store can be read but not changed");
        return results::kAccessDenied;
    }
    if (walPending_) {
        std::string reason;
        if (!connection_.switchToWal(reason)) {
            const uint32_t result = resultOf(sqlite3_errcode(connection_.db()));
            connection_.fail(reason);
            return result == results::kOk ? results::kStoreUnavailable : result;
        }
        walPending_ = false;
    }
    // The setting cannot change inside a transaction and only matters to a
    // commit that changes something, so reading units skip it.
    if (!connection_.synchronousSet()) {
        std::string reason;
        if (!connection_.setSynchronous(reason)) return results::kStoreUnavailable;
    }
    return results::kOk;
}

uint32_t UnitOfWork::commit() {
    connection_.forgetWalFrames();
    const int rc = connection_.exec("COMMIT");
    if (rc != SQLITE_OK) {
        const uint32_t result = connection_.check(rc);
        rollback();
        return isIoError(rc) && queries_.hasEvidence() ? settle(result) : result;
    }
    noteUnconfirmedNames();
    if (connection_.walFrames() > kCheckpointFrames) connection_.copyWalBack();
    return results::kOk;
}

uint32_t UnitOfWork::endUnit() {
    const bool changing = changing_;
    changing_ = false;
    const uint32_t result = commit();
    if (result != results::kOk || !changing || unconfirmed_.empty()) return result;
    connection_.fail("the store could not confirm its write to disk: " + unconfirmed_);
    unconfirmed_.clear();
    return results::kUnconfirmed;
}

// The names that this run's files and folders got are on disk once the
// folders that list them are synced: the store's new file and folders, and a
// WAL or rollback journal that SQLite created (see vfs_posix.cpp). A sync
// that failed leaves them unconfirmed, which the changing unit's commit says.
void UnitOfWork::noteUnconfirmedNames() {
    std::string reason;
    if (!created_.sync(reason) && unconfirmed_.empty()) unconfirmed_ = reason;
    reason = takeFolderSyncFailure();
    if (!reason.empty() && unconfirmed_.empty()) unconfirmed_ = reason;
}

bool UnitOfWork::rollback() {
    connection_.rollback();
    return true;
}

// A commit whose frames may have reached the WAL before its sync failed is
// settled by reading the store afresh, as the next run will: a new
// connection, which rebuilds the WAL's index from the WAL when it is the only
// one. The unit is stored when its first real change is there;
// results::kUnconfirmed then says that its write to disk is not confirmed.
uint32_t UnitOfWork::settle(uint32_t failure) {
    const std::string reason = connection_.lastFailure();
    bool stored = false;
    if (reconnect() && connection_.exec("BEGIN; PRAGMA schema_version") == SQLITE_OK) {
        stored = queries_.holdsEvidence();
        rollback();
    }
    queries_.forgetEvidence();
    if (!stored) {
        connection_.fail(reason);
        return failure;
    }
    connection_.fail("the store could not confirm its write to disk: " + reason);
    return results::kUnconfirmed;
}

// Closes the connection and opens the file again.
bool UnitOfWork::reconnect() {
    queries_.forgetStatements();
    return connection_.reopen(openedReadOnly_);
}

bool UnitOfWork::createSchema(std::string& reason) {
    return schema_.create([this] { return commit(); }, reason);
}

}  // namespace sqlite_store
