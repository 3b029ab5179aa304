// A dry run: the store and the keepalive values as a run would leave them,
// answered from what the run asked to write, while the real ones are only
// read. Nothing below ever writes: no lock is taken for a change, no store
// or folder is created, and no keepalive value or file is touched. Neither
// backend is asked to undo anything, since the registry cannot.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "ostrel/override_store.h"
#include "ostrel/registry_value.h"

// Whether the store at `settings.location` exists and holds anything; one
// that does not reads as empty in a dry run, which never creates it.
bool storePresent(const StoreSettings& settings);

// The store `real` (null: one that does not exist) with the run's changes
// laid over it. Its units are reading units of `real`.
class DryRunStore : public OverrideStore {
  public:
    DryRunStore(std::shared_ptr<OverrideStore> real, std::string where);

    std::string where() const override { return where_; }
    std::string lastFailure() const override;
    uint32_t begin(UnitKind kind) override;
    uint32_t commit() override;
    bool rollback() override;
    bool undoesChanges() const override { return true; }

    uint32_t readOverride(const std::string& system, const std::string& service,
                          StoredRecord& record, bool& found) override;
    uint32_t writeOverride(const std::string& system, const std::string& service,
                           const StoredRecord& record) override;
    uint32_t removeOverride(const std::string& system, const std::string& service) override;
    uint32_t removeAllOverrides() override;
    uint32_t overrideKeys(std::vector<OverrideKey>& keys) override;
    uint32_t eachOverride(const TakeOverride& take) override;
    uint32_t activeEnvironment(std::string& name) override;
    uint32_t environmentNames(std::vector<std::string>& names) override;
    uint32_t systemNames(const std::string& environment, std::vector<std::string>& names) override;
    uint32_t systemInEnvironment(const std::string& environment, const std::string& system,
                                 bool& exists) override;

  private:
    using Key = std::pair<std::string, std::string>;  // folded system, service
    static Key keyOf(const std::string& system, const std::string& service);
    // One override as the run left it, with the system's name as spelt.
    struct Change {
        std::string system;
        std::optional<StoredRecord> record;  // nullopt: removed
    };

    std::shared_ptr<OverrideStore> real_;
    std::string where_;
    std::map<Key, Change> changes_;
    bool allRemoved_ = false;
};

// Opens the store for a dry run: the real one when it exists, else none.
std::shared_ptr<OverrideStore> openDryRunStore(const StoreSettings& settings, std::ostream& notices,
                                               std::string& error);

// What the platform reads of a keepalive value once it is deleted: the
// kernel's default on Linux, nothing (the value is absent) on Windows.
std::optional<uint32_t> keepaliveValueAfterDeletion(const char* valueName);
// Whether a changed keepalive value waits for a restart: Windows reads the
// TCP/IP parameters at boot; Linux's values are in force at once.
bool keepaliveWaitsForRestart();

// The keepalive values with the run's writes and deletions laid over the
// real ones, which are only read.
class DryRunRegistry : public RegistryValues {
  public:
    explicit DryRunRegistry(RegistryValues& real) : real_(real) {}

    uint32_t beginUpdate(uint32_t root, const char* keyPath) override;
    uint32_t endUpdate() override;
    uint32_t readRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                               uint32_t* value) override;
    uint32_t writeRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                                uint32_t value, uint32_t type) override;
    uint32_t deleteRegistryValue(uint32_t root, const char* keyPath,
                                 const char* valueName) override;
    // The real persisted pair with the run's writes and deletions laid over.
    std::optional<PersistedKeepalive> readPersisted() override;
    std::vector<BootOrderWarning> bootOrderWarnings(bool afterWrite) override {
        return real_.bootOrderWarnings(afterWrite);
    }

  private:
    RegistryValues& real_;
    std::map<std::string, std::optional<uint32_t>> changes_;  // nullopt: deleted
};
