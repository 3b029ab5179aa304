#include "cached_store.h"

CachedStore::CachedStore(std::shared_ptr<OverrideStore> store) : store_(std::move(store)) {}

std::string CachedStore::where() const { return store_->where(); }
std::string CachedStore::lastFailure() const { return store_->lastFailure(); }

uint32_t CachedStore::begin(UnitKind kind) {
    known_.clear();
    return store_->begin(kind);
}

uint32_t CachedStore::commit() {
    known_.clear();
    return store_->commit();
}

bool CachedStore::rollback() {
    known_.clear();
    return store_->rollback();
}

uint32_t CachedStore::readOverride(const std::string& system, const std::string& service,
                                   StoredRecord& record, bool& found) {
    if (const Known* known = entry(system, service)) {
        found = known->has_value();
        if (found) record = **known;
        return results::kOk;
    }
    const uint32_t rc = store_->readOverride(system, service, record, found);
    if (rc != results::kOk) return rc;
    remember(system, service, found ? Known(record) : std::nullopt);
    return rc;
}

uint32_t CachedStore::writeOverride(const std::string& system, const std::string& service,
                                    const StoredRecord& record) {
    // Writing the record the store is known to hold already changes nothing,
    // and so costs the unit nothing to commit.
    const Known* known = entry(system, service);
    if (known != nullptr && *known == Known(record)) return results::kOk;
    forget(system, service);
    const uint32_t rc = store_->writeOverride(system, service, record);
    if (rc != results::kOk) return rc;
    remember(system, service, Known(record));
    return rc;
}

// A removal is not remembered: a sweep removes many and reads none back.
uint32_t CachedStore::removeOverride(const std::string& system, const std::string& service) {
    forget(system, service);
    return store_->removeOverride(system, service);
}

uint32_t CachedStore::removeAllOverrides() {
    known_.clear();
    return store_->removeAllOverrides();
}

uint32_t CachedStore::overrideKeys(std::vector<OverrideKey>& keys) {
    return store_->overrideKeys(keys);
}

uint32_t CachedStore::eachOverride(const TakeOverride& take) { return store_->eachOverride(take); }

uint32_t CachedStore::activeEnvironment(std::string& name) {
    return store_->activeEnvironment(name);
}

uint32_t CachedStore::environmentNames(std::vector<std::string>& names) {
    return store_->environmentNames(names);
}

uint32_t CachedStore::systemNames(const std::string& environment, std::vector<std::string>& names) {
    return store_->systemNames(environment, names);
}

uint32_t CachedStore::systemInEnvironment(const std::string& environment, const std::string& system,
                                          bool& exists) {
    return store_->systemInEnvironment(environment, system, exists);
}

const CachedStore::Known* CachedStore::entry(const std::string& system,
                                             const std::string& service) const {
    const auto known = known_.find(service);
    if (known == known_.end()) return nullptr;
    const Service& cached = known->second;
    if (system.empty()) return cached.global ? &*cached.global : nullptr;
    const auto entry = cached.systems.find(system);
    return entry == cached.systems.end() ? nullptr : &entry->second;
}

void CachedStore::remember(const std::string& system, const std::string& service, Known known) {
    Service& cached = known_[service];
    if (system.empty())
        cached.global = std::move(known);
    else
        cached.systems[system] = std::move(known);
}

void CachedStore::forget(const std::string& system, const std::string& service) {
    const auto known = known_.find(service);
    if (known == known_.end()) return;
    if (system.empty())
        known->second.global.reset();
    else
        known->second.systems.clear();
}
