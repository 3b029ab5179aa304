// Every query of the store: its reads and changes of the overrides, the
// environments and the systems, and the evidence of a unit's first real
// change, which tells after a failed commit whether the unit is stored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection_posix.h"
#include "ostrel/override_store.h"

namespace sqlite_store {

class Statement;

class Queries {
  public:
    explicit Queries(Connection& connection);
    ~Queries();
    Queries(const Queries&) = delete;
    Queries& operator=(const Queries&) = delete;

    // Finalizes the prepared statements, before the connection closes.
    void forgetStatements();

    uint32_t readOverride(const std::string& system, const std::string& service,
                          StoredRecord& record, bool& found);
    uint32_t writeOverride(const std::string& system, const std::string& service,
                           const StoredRecord& record);
    uint32_t removeOverride(const std::string& system, const std::string& service);
    uint32_t removeAllOverrides();
    uint32_t overrideKeys(std::vector<OverrideKey>& keys);
    uint32_t eachOverride(const OverrideStore::TakeOverride& take);
    uint32_t activeEnvironment(std::string& name);
    uint32_t environmentNames(std::vector<std::string>& names);
    uint32_t systemNames(const std::string& environment, std::vector<std::string>& names);
    uint32_t systemInEnvironment(const std::string& environment, const std::string& system,
                                 bool& exists);

    // The evidence of the unit that runs: none before its first real change.
    void forgetEvidence() { evidence_.reset(); }
    bool hasEvidence() const { return evidence_.has_value(); }
    // Whether the store, read afresh, holds the unit's evidence.
    bool holdsEvidence();

  private:
    struct Statements;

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

    uint32_t runChange(Statement& statement, Evidence evidence);
    uint32_t collectNames(Statement& statement, std::vector<std::string>& names,
                          const std::string* parameter = nullptr);
    // The record of a row whose columns from `column` on are selectOverride's
    // three checks; a damaged one fails as the store's words say.
    uint32_t recordOfRow(Statement& select, int column, const std::string& system,
                         const std::string& service, StoredRecord& record);
    uint32_t damaged(const std::string& system, const std::string& service,
                     const std::string& what);

    Connection& connection_;
    std::unique_ptr<Statements> sql_;
    std::optional<Evidence> evidence_;
};

}  // namespace sqlite_store
