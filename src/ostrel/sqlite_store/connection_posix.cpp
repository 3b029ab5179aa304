// Waiting: the busy handler is the run's LockWait. It waits for a lock that
// another program holds, says so once after about a second, and gives up
// after the run's limit; the unit then fails with results::kLockTimeout and
// nothing is changed.
#include "connection_posix.h"

#include <optional>
#include <thread>
#include <utility>

#include "ostrel/results.h"
#include "statement_posix.h"
#include "store_file_posix.h"
#include "vfs_posix.h"

namespace sqlite_store {

namespace {

bool isBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

}  // namespace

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

bool isIoError(int rc) { return (rc & 0xFF) == SQLITE_IOERR; }

Connection::Connection(std::string path, std::chrono::seconds lockWait, std::ostream& notices)
    : path_(std::move(path)), wait_(lockWait, notices, "the override store " + path_) {}

bool Connection::open(bool readOnly) {
    const int rc = readOnly ? sqlite3_open_v2(readOnlyUri(path_).c_str(), &db_,
                                              SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, kVfsName)
                            : sqlite3_open_v2(plainFileName(path_).c_str(), &db_,
                                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kVfsName);
    if (db_ != nullptr) configure();
    return rc == SQLITE_OK;
}

bool Connection::reopen(bool readOnly) {
    sqlite3_close(db_);
    db_ = nullptr;
    synchronousSet_ = false;
    return open(readOnly);
}

void Connection::configure() {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_handler(db_, &Connection::onBusy, this);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_wal_hook(db_, &Connection::onWalCommit, this);
}

int Connection::onWalCommit(void* self, sqlite3*, const char*, int frames) {
    static_cast<Connection*>(self)->walFrames_ = frames;
    return SQLITE_OK;
}

int Connection::onBusy(void* self, int) {
    auto* connection = static_cast<Connection*>(self);
    const std::optional<std::chrono::milliseconds> pause = connection->wait_.pause();
    if (!pause) return 0;
    std::this_thread::sleep_for(*pause);
    return 1;
}

uint32_t Connection::check(int rc) {
    const uint32_t result = resultOf(rc);
    if (result != results::kOk)
        lastFailure_ = isBusy(rc) ? wait_.timeoutReason() : sqlite3_errmsg(db_);
    return result;
}

bool Connection::refuse(std::string& reason) {
    if (db_ == nullptr) {
        reason = "out of memory";
        return false;
    }
    check(sqlite3_errcode(db_));
    reason = lastFailure_;
    return false;
}

// Housekeeping after a stored unit, never a wait: without the busy handler
// the copy gives up at once (copying what it can) while another connection
// reads or writes, says nothing, and is made by a later commit.
void Connection::copyWalBack() {
    sqlite3_busy_handler(db_, nullptr, nullptr);
    sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_handler(db_, &Connection::onBusy, this);
}

// Made by a run that may write. The switch needs the database to itself and
// is refused at once, without the busy handler, while another run has it
// open: it is tried again at the pace of the run's wait.
bool Connection::switchToWal(std::string& reason) {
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

// Every commit syncs the WAL (see unit_of_work_posix.cpp). Freed pages are
// left as they are rather than overwritten (Debian's SQLite overwrites them
// by default): the records hold nothing secret, and a /CLR frees thousands.
bool Connection::setSynchronous(std::string& reason) {
    if (exec("PRAGMA synchronous=FULL; PRAGMA secure_delete=OFF") != SQLITE_OK)
        return refuse(reason);
    synchronousSet_ = true;
    return true;
}

}  // namespace sqlite_store
