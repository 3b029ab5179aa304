// An override store that remembers, within one unit of work, the overrides it
// has read, so that the report's reads of what the action has just read or
// written cost nothing. Inside a unit the store cannot change under the run
// (SQLite's snapshot, the registry's mutex), so what is remembered is what
// the store holds; it is forgotten when the unit ends.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ostrel/override_store.h"

class CachedStore : public OverrideStore {
  public:
    explicit CachedStore(std::shared_ptr<OverrideStore> store);

    std::string where() const override;
    std::string lastFailure() const override;
    uint32_t begin(UnitKind kind) override;
    uint32_t commit() override;
    bool rollback() override;
    bool undoesChanges() const override { return store_->undoesChanges(); }

    uint32_t readOverride(const std::string& system, const std::string& service,
                          StoredRecord& record, bool& found) override;
    uint32_t writeOverride(const std::string& system, const std::string& service,
                           const StoredRecord& record) override;
    uint32_t removeOverride(const std::string& system, const std::string& service) override;
    uint32_t removeAllOverrides() override;
    uint32_t overrideKeys(std::vector<OverrideKey>& keys) override;
    // Not remembered: a fleet's store holds hundreds of thousands, and the
    // run that reads them all reads each once.
    uint32_t eachOverride(const TakeOverride& take) override;
    uint32_t activeEnvironment(std::string& name) override;
    uint32_t environmentNames(std::vector<std::string>& names) override;
    uint32_t systemNames(const std::string& environment, std::vector<std::string>& names) override;
    uint32_t systemInEnvironment(const std::string& environment, const std::string& system,
                                 bool& exists) override;

  private:
    using Known = std::optional<StoredRecord>;  // nullopt: no override

    // What is known of one service. A system's name compares without regard
    // to case, so after a change at one system every other system's entry,
    // which might be the same system spelt otherwise, is forgotten.
    struct Service {
        std::optional<Known> global;
        std::map<std::string, Known> systems;  // by name as spelt
    };

    // What is known of the override, or null when nothing is.
    const Known* entry(const std::string& system, const std::string& service) const;
    void remember(const std::string& system, const std::string& service, Known known);
    // Forgets what may have changed with a change of `system`'s override.
    void forget(const std::string& system, const std::string& service);

    std::shared_ptr<OverrideStore> store_;
    std::map<std::string, Service> known_;  // by service
};
