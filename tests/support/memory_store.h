// An override store held in memory, behaving as the platform's stores do
// (the store contract test holds it to the same cases): system and
// environment names compare without regard to ASCII case, a system's
// overrides belong to its name alone, and a changing unit's changes are
// undone by a rollback or a failed commit. A test can make any operation
// fail and reads back every call the store received, in order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/override_store.h"

enum class StoreOperation {
    Begin,
    Commit,
    Rollback,
    Read,
    Write,
    Remove,
    RemoveAll,
    OverrideKeys,
    ActiveEnvironment,
    EnvironmentNames,
    SystemNames,
    SystemInEnvironment,
};

// One call the store received, with the names it gave as given; `kind`
// counts for Begin only.
struct StoreCall {
    StoreOperation operation;
    std::string system{};
    std::string service{};
    std::string environment{};
    UnitKind kind = UnitKind::Reading;

    bool operator==(const StoreCall& other) const;
};

// A failure to inject: the calls of one operation fail with `result` once
// `after` of them have succeeded, only those naming `service` when it is set.
struct InjectedFailure {
    uint32_t result = results::kStoreUnavailable;
    uint32_t after = 0;
    std::optional<std::string> service{};
};

class MemoryStore : public OverrideStore {
  public:
    // What where() and lastFailure() say.
    static constexpr char kWhere[] = "memory store";
    static constexpr char kFailureReason[] = "injected failure";

    // Provisioning, as an administrator does it in the real stores.
    void addEnvironment(const std::string& name, const std::vector<std::string>& systems,
                        bool active = false);
    // Puts an override in place without a call of the store's own.
    void seed(const std::string& system, const std::string& service, const StoredRecord& record);
    std::optional<StoredRecord> stored(const std::string& system, const std::string& service) const;
    // Every override held, by (system in lower case, service).
    const std::map<std::pair<std::string, std::string>, StoredRecord>& overrides() const {
        return overrides_;
    }

    void fail(StoreOperation operation, InjectedFailure failure = {});
    // When set, a rollback undoes nothing, as in the registry.
    bool keepsChangesOnRollback = false;
    // When set, the store can be read but not changed, as a read-only file:
    // a changing unit is refused with results::kAccessDenied.
    bool readOnly = false;
    void failEveryOperation(uint32_t result);

    const std::vector<StoreCall>& calls() const { return calls_; }
    // The calls of one operation, in order.
    std::vector<StoreCall> callsOf(StoreOperation operation) const;
    // The kind of the unit begun and not yet ended, if any.
    std::optional<UnitKind> openUnit() const { return unit_; }

    std::string where() const override;
    std::string lastFailure() const override;
    uint32_t begin(UnitKind kind) override;
    uint32_t commit() override;
    bool rollback() override;
    bool undoesChanges() const override { return !keepsChangesOnRollback; }
    uint32_t readOverride(const std::string& system, const std::string& service,
                          StoredRecord& record, bool& found) override;
    uint32_t writeOverride(const std::string& system, const std::string& service,
                           const StoredRecord& record) override;
    uint32_t removeOverride(const std::string& system, const std::string& service) override;
    uint32_t removeAllOverrides() override;
    // Each system under the spelling of the write that first put one of its
    // overrides in place, as the registry keeps a key's name.
    uint32_t overrideKeys(std::vector<OverrideKey>& keys) override;
    uint32_t activeEnvironment(std::string& name) override;
    uint32_t environmentNames(std::vector<std::string>& names) override;
    uint32_t systemNames(const std::string& environment, std::vector<std::string>& names) override;
    uint32_t systemInEnvironment(const std::string& environment, const std::string& system,
                                 bool& exists) override;

  private:
    struct Environment {
        std::string name;
        std::vector<std::string> systems;
        bool active = false;
    };
    struct Injection {
        InjectedFailure failure;
        uint32_t passed = 0;
    };

    // Logs the call; returns the injected result, or results::kOk.
    uint32_t enter(StoreCall call);
    const Environment* findEnvironment(const std::string& name) const;

    std::vector<Environment> environments_;
    std::map<std::pair<std::string, std::string>, StoredRecord> overrides_;
    std::map<std::string, std::string> spellings_;  // by system in lower case
    std::multimap<StoreOperation, Injection> injections_;
    std::vector<StoreCall> calls_;
    std::optional<UnitKind> unit_;
    // The overrides as the open changing unit found them.
    std::optional<std::map<std::pair<std::string, std::string>, StoredRecord>> beforeUnit_;
};

// Lower case by ASCII rules, as the stores compare names.
std::string foldedName(std::string name);
