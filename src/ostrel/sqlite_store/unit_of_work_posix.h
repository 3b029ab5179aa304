// The store's units of work on one connection: how the file is first set
// up, and each unit's begin, commit and rollback, a commit that may not have
// reached the disk included.
#pragma once

#include <cstdint>
#include <string>

#include "connection_posix.h"
#include "ostrel/override_store.h"
#include "queries_posix.h"
#include "schema_posix.h"
#include "store_file_posix.h"

namespace sqlite_store {

class UnitOfWork {
  public:
    UnitOfWork(Connection& connection, Queries& queries, Schema& schema, CreatedPlaces created)
        : connection_(connection),
          queries_(queries),
          schema_(schema),
          created_(std::move(created)) {}

    // Opens the file that `facts` describe and checks it as far as it is
    // checked before the first unit.
    bool open(const FileFacts& facts, std::string& reason);

    uint32_t begin(UnitKind kind);
    // The file holds no table yet: it reads as an empty store.
    bool readsAsEmpty() const { return tablesAbsent_; }
    // Ends the unit with its commit. A changing unit's is
    // results::kUnconfirmed when a folder that lists a name the run created
    // could not be synced.
    uint32_t endUnit();
    bool rollback();

  private:
    uint32_t commit();
    void noteUnconfirmedNames();
    uint32_t prepareChange();
    uint32_t settle(uint32_t failure);
    bool reconnect();
    bool createSchema(std::string& reason);

    Connection& connection_;
    Queries& queries_;
    Schema& schema_;
    CreatedPlaces created_;
    bool readOnly_ = false;        // the file cannot be written
    bool openedReadOnly_ = false;  // opened for reading only (see opensReadOnly)
    bool walPending_ = false;      // in the rollback journal until a changing unit
    bool schemaPending_ = false;   // checked in the first unit
    bool tablesAbsent_ = false;    // created by the first changing unit
    bool changing_ = false;        // the unit that runs may change the store
    std::string unconfirmed_;      // why a new name may not be on disk
};

}  // namespace sqlite_store
