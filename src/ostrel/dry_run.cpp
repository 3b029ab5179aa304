#include "ostrel/dry_run.h"

#include <set>

#include "ostrel/results.h"

namespace {

std::string foldedAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

DryRunStore::DryRunStore(std::shared_ptr<OverrideStore> real, std::string where)
    : real_(std::move(real)), where_(std::move(where)) {}

std::string DryRunStore::lastFailure() const { return real_ ? real_->lastFailure() : ""; }

// A change is never stored, so the run needs no write lock: it reads.
uint32_t DryRunStore::begin(UnitKind) {
    return real_ ? real_->begin(UnitKind::Reading) : results::kOk;
}

// What the unit changed stays laid over the store for the rest of the run,
// as a real commit would leave it.
uint32_t DryRunStore::commit() { return real_ ? real_->commit() : results::kOk; }

bool DryRunStore::rollback() {
    changes_.clear();
    allRemoved_ = false;
    if (real_) real_->commit();
    return true;
}

DryRunStore::Key DryRunStore::keyOf(const std::string& system, const std::string& service) {
    return {foldedAscii(system), service};
}

uint32_t DryRunStore::readOverride(const std::string& system, const std::string& service,
                                   StoredRecord& record, bool& found) {
    const auto change = changes_.find(keyOf(system, service));
    if (change != changes_.end()) {
        found = change->second.record.has_value();
        if (found) record = *change->second.record;
        return results::kOk;
    }
    found = false;
    if (allRemoved_ || !real_) return results::kOk;
    return real_->readOverride(system, service, record, found);
}

uint32_t DryRunStore::writeOverride(const std::string& system, const std::string& service,
                                    const StoredRecord& record) {
    changes_[keyOf(system, service)] = {system, record};
    return results::kOk;
}

uint32_t DryRunStore::removeOverride(const std::string& system, const std::string& service) {
    changes_[keyOf(system, service)] = {system, std::nullopt};
    return results::kOk;
}

uint32_t DryRunStore::removeAllOverrides() {
    changes_.clear();
    allRemoved_ = true;
    return results::kOk;
}

uint32_t DryRunStore::eachOverride(const TakeOverride& take) {
    // Until the run changes something, what it reads is the real store's.
    if (changes_.empty() && !allRemoved_ && real_) return real_->eachOverride(take);
    return OverrideStore::eachOverride(take);
}

// The real store's keys that the run left in place, under their stored
// spelling, then those the run wrote anew.
uint32_t DryRunStore::overrideKeys(std::vector<OverrideKey>& keys) {
    keys.clear();
    if (!allRemoved_ && real_)
        if (uint32_t rc = real_->overrideKeys(keys)) return rc;
    std::set<Key> held;
    std::vector<OverrideKey> left;
    for (OverrideKey& key : keys) {
        const Key folded = keyOf(key.system, key.service);
        const auto change = changes_.find(folded);
        if (change != changes_.end() && !change->second.record) continue;
        held.insert(folded);
        left.push_back(std::move(key));
    }
    for (const auto& [folded, change] : changes_)
        if (change.record && !held.count(folded)) left.push_back({change.system, folded.second});
    keys = std::move(left);
    return results::kOk;
}

uint32_t DryRunStore::activeEnvironment(std::string& name) {
    name.clear();
    return real_ ? real_->activeEnvironment(name) : results::kOk;
}

uint32_t DryRunStore::environmentNames(std::vector<std::string>& names) {
    names.clear();
    return real_ ? real_->environmentNames(names) : results::kOk;
}

uint32_t DryRunStore::systemNames(const std::string& environment, std::vector<std::string>& names) {
    names.clear();
    return real_ ? real_->systemNames(environment, names) : results::kNotFound;
}

uint32_t DryRunStore::systemInEnvironment(const std::string& environment, const std::string& system,
                                          bool& exists) {
    exists = false;
    return real_ ? real_->systemInEnvironment(environment, system, exists) : results::kOk;
}

std::shared_ptr<OverrideStore> openDryRunStore(const StoreSettings& settings, std::ostream& notices,
                                               std::string& error) {
    if (!storePresent(settings)) return std::make_shared<DryRunStore>(nullptr, settings.location);
    std::shared_ptr<OverrideStore> real = openPlatformStore(settings, notices, error);
    if (!real) return nullptr;
    const std::string where = real->where();
    return std::make_shared<DryRunStore>(std::move(real), where);
}

// No lock: nothing is written, and what is read is one read of each value.
uint32_t DryRunRegistry::beginUpdate(uint32_t, const char*) { return results::kOk; }
uint32_t DryRunRegistry::endUpdate() { return results::kOk; }

uint32_t DryRunRegistry::readRegistryDword(uint32_t root, const char* keyPath,
                                           const char* valueName, uint32_t* value) {
    const auto change = changes_.find(valueName);
    if (change == changes_.end()) return real_.readRegistryDword(root, keyPath, valueName, value);
    const std::optional<uint32_t> now =
        change->second ? change->second : keepaliveValueAfterDeletion(valueName);
    if (!now) return results::kNotFound;
    *value = *now;
    return results::kOk;
}

uint32_t DryRunRegistry::writeRegistryDword(uint32_t, const char*, const char* valueName,
                                            uint32_t value, uint32_t) {
    changes_[valueName] = value;
    return results::kOk;
}

uint32_t DryRunRegistry::deleteRegistryValue(uint32_t, const char*, const char* valueName) {
    changes_[valueName] = std::nullopt;
    return results::kOk;
}

std::optional<PersistedKeepalive> DryRunRegistry::readPersisted() {
    std::optional<PersistedKeepalive> persisted = real_.readPersisted();
    for (const auto& [valueName, value] : changes_) {
        if (!persisted) persisted.emplace();
        std::optional<uint32_t>* slot = valueName == kKeepAliveTimeValue ? &persisted->timeMs
                                        : valueName == kKeepAliveIntervalValue
                                            ? &persisted->intervalMs
                                            : nullptr;
        if (slot != nullptr) *slot = value;
    }
    return persisted;
}
