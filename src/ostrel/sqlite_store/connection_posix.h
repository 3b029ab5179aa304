// One connection to the store's file, set up as every unit of work needs it,
// with its waits for a lock that another program holds and the words of its
// last failure.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "os/lock_wait.h"

namespace sqlite_store {

// The store's result for SQLite's `rc`.
uint32_t resultOf(int rc);
// A failed write or sync: what reached the file is not known.
bool isIoError(int rc);

class Connection {
  public:
    Connection(std::string path, std::chrono::seconds lockWait, std::ostream& notices);
    // No checkpoint and no deletion of the WAL at close (see
    // unit_of_work_posix.cpp); a unit not committed is rolled back by the
    // close.
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& path() const { return path_; }
    sqlite3* db() const { return db_; }

    // Opens the file for reading only, or for writing (creating it when it
    // is new); the connection is set up either way.
    bool open(bool readOnly);
    // Closes the connection and opens the file again. The statements
    // prepared on it must have gone first.
    bool reopen(bool readOnly);

    int exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    // Ends the transaction that runs, if any, changing nothing.
    void rollback() {
        if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
    }
    // The result of `rc`, with the words of a failure kept for its error line.
    uint32_t check(int rc);
    // False, with the words of the connection's last failure in `reason`.
    bool refuse(std::string& reason);
    void fail(std::string reason) { lastFailure_ = std::move(reason); }
    const std::string& lastFailure() const { return lastFailure_; }

    // Frames in the WAL after the last commit.
    int walFrames() const { return walFrames_; }
    void forgetWalFrames() { walFrames_ = 0; }
    // Copies the WAL back into the database and starts it again from its
    // beginning.
    void copyWalBack();

    // Switches the database to WAL, within the run's wait bound.
    bool switchToWal(std::string& reason);
    // Sets the connection's sync and deletion settings, once per connection.
    bool setSynchronous(std::string& reason);
    bool synchronousSet() const { return synchronousSet_; }

  private:
    static int onWalCommit(void* self, sqlite3*, const char*, int frames);
    static int onBusy(void* self, int);
    void configure();

    std::string path_;
    LockWait wait_;
    sqlite3* db_ = nullptr;
    int walFrames_ = 0;
    bool synchronousSet_ = false;
    std::string lastFailure_;
};

}  // namespace sqlite_store
