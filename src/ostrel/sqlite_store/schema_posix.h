// The store's tables: a contract with administrators, who provision
// environments and systems with the sqlite3 tool, so they are only ever read
// as they are, and created in a database that holds no table at all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "connection_posix.h"

namespace sqlite_store {

struct TableColumn;

class Schema {
  public:
    explicit Schema(Connection& connection) : connection_(connection) {}

    // Asks for every expected column; reading the schema is the first read
    // of the file, so a damaged or locked database shows here, before
    // anything is written. A database with no table at all is a new store:
    // `hasTables` is then false.
    bool check(bool& hasTables, std::string& reason);
    // SQLite's own check of the whole database.
    bool passesCheck(std::string& reason);
    // Creates the tables when the database holds none, in a transaction of
    // their own that `commit` ends.
    bool create(const std::function<uint32_t()>& commit, std::string& reason);

  private:
    int hasColumn(const TableColumn& column);
    bool createIfEmpty(bool& empty);
    bool explainMissing(const TableColumn& missing, bool& hasTables, std::string& reason);

    Connection& connection_;
};

}  // namespace sqlite_store
