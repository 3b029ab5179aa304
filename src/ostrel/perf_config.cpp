#include "ostrel/perf_config.h"

#include <cstring>

#include "ostrel/service_defaults.h"
#include "ostrel/store_session.h"

namespace {

std::string nameOrGlobal(const char* systemName) { return systemName ? systemName : ""; }

bool isRecordLength(uint32_t length) { return length == kPerfRecordLength; }

void setLevel(uint32_t* level, OverrideLevel value) { *level = static_cast<uint32_t>(value); }

// The override of `system` (empty: the global one) when there is one.
uint32_t readInto(OverrideStore& store, const std::string& system, const char* idText, void* record,
                  bool& found) {
    StoredRecord stored;
    if (uint32_t rc = store.readOverride(system, idText, stored, found)) return rc;
    // Written only on a hit: after a miss the caller's buffer is as it was, which
    // getEffectiveSettings needs when `record` and `defaults` are the same memory.
    if (found) std::memcpy(record, stored.data(), kPerfRecordLength);
    return results::kOk;
}

}  // namespace

PerfConfig::PerfConfig(StoreSession& session) : session_(session) {}
PerfConfig::~PerfConfig() = default;

uint32_t PerfConfig::beginChanges() { return session_.beginChanges(); }
uint32_t PerfConfig::beginReading() { return session_.beginReading(); }
uint32_t PerfConfig::commitChanges() { return session_.commit(); }
bool PerfConfig::undoesChanges() { return session_.undoesChanges(); }

bool PerfConfig::storeExists() const { return session_.present(); }

std::string PerfConfig::failureSaid() const { return session_.failureSaid(); }

uint32_t PerfConfig::getServiceDefaults(uint32_t serviceId, void* record, uint32_t length) {
    PerfSettingsRecord defaults;
    // An id that fillServiceDefaults refuses gets the same result as a bad buffer, and `record`
    // stays untouched in both cases.
    if (record == nullptr || !isRecordLength(length) || !fillServiceDefaults(serviceId, defaults))
        return results::kInvalidParameter;
    std::memcpy(record, &defaults, kPerfRecordLength);
    return results::kOk;
}

// The first level that holds a record wins: the system's, then the global one, then the caller's
// `defaults`. A failed read, a damaged record included, ends the search instead of falling through
// to the next level, and `level` is then not set.
uint32_t PerfConfig::getEffectiveSettings(const char* idText, const char* systemName, void* record,
                                          const void* defaults, uint32_t length, uint32_t* level) {
    if (idText == nullptr || *idText == '\0' || record == nullptr || defaults == nullptr ||
        level == nullptr || !isRecordLength(length))
        return results::kInvalidParameter;
    const std::string system = nameOrGlobal(systemName);
    return session_.read([&](OverrideStore& store) {
        bool found = false;
        if (!system.empty()) {
            if (uint32_t rc = readInto(store, system, idText, record, found)) return rc;
            if (found) {
                setLevel(level, OverrideLevel::System);
                return results::kOk;
            }
        }
        if (uint32_t rc = readInto(store, "", idText, record, found)) return rc;
        if (found) {
            setLevel(level, OverrideLevel::Global);
        } else {
            // memmove, since the caller may pass overlapping buffers or one buffer as both
            // `record` and `defaults`.
            std::memmove(record, defaults, kPerfRecordLength);
            setLevel(level, OverrideLevel::Default);
        }
        return results::kOk;
    });
}

uint32_t PerfConfig::setOverride(const char* idText, const char* systemName, const void* record,
                                 uint32_t length) {
    if (idText == nullptr || *idText == '\0') return results::kInvalidParameter;
    // Null with length 0 asks for removal. Null with any other length, or a record of the wrong
    // length, is refused, so a mistaken call cannot delete an override.
    const bool removal = record == nullptr && length == 0;
    if (!removal && (record == nullptr || !isRecordLength(length)))
        return results::kInvalidParameter;
    const std::string system = nameOrGlobal(systemName);
    StoredRecord stored{};
    if (!removal) std::memcpy(stored.data(), record, kPerfRecordLength);
    return session_.change([&](OverrideStore& store) {
        return removal ? store.removeOverride(system, idText)
                       : store.writeOverride(system, idText, stored);
    });
}

uint32_t PerfConfig::holdsOverride(const char* idText, const char* systemName, bool* holds) {
    if (idText == nullptr || *idText == '\0' || holds == nullptr) return results::kInvalidParameter;
    *holds = false;
    const std::string system = nameOrGlobal(systemName);
    return session_.read([&](OverrideStore& store) {
        StoredRecord stored;
        bool found = false;
        // `found` alone cannot answer here: a damaged record comes back as kInvalidData with
        // `found` still false. Any other failure is returned with `*holds` false.
        const uint32_t rc = store.readOverride(system, idText, stored, found);
        // A damaged record is still there to be removed; it is no failure
        // of the removal's unit.
        if (rc == results::kInvalidData) {
            *holds = true;
            return results::kOk;
        }
        *holds = found;
        return rc;
    });
}

uint32_t PerfConfig::removeAllOverrides() {
    return session_.change([](OverrideStore& store) { return store.removeAllOverrides(); });
}

uint32_t PerfConfig::setOverrideOf(const OverrideKey& key, const void* record, uint32_t length) {
    const bool removal = record == nullptr && length == 0;
    if (!removal && (record == nullptr || !isRecordLength(length)))
        return results::kInvalidParameter;
    StoredRecord stored{};
    if (!removal) std::memcpy(stored.data(), record, kPerfRecordLength);
    return session_.change([&](OverrideStore& store) {
        return removal ? store.removeOverride(key.system, key.service)
                       : store.writeOverride(key.system, key.service, stored);
    });
}

uint32_t PerfConfig::eachOverride(const TakeOverride& take) {
    return session_.read([&](OverrideStore& store) {
        return store.eachOverride([&](OverrideKey&& key, const StoredRecord& stored) {
            PerfSettingsRecord record;
            std::memcpy(&record, stored.data(), kPerfRecordLength);
            take(std::move(key), record);
        });
    });
}

uint32_t PerfConfig::listedSystems(std::vector<std::string>& systems) {
    return session_.read([&](OverrideStore& store) {
        std::vector<std::string> environments;
        if (uint32_t rc = store.environmentNames(environments)) return rc;
        for (const std::string& environment : environments) {
            std::vector<std::string> listed;
            const uint32_t rc = store.systemNames(environment, listed);
            // An environment without a list of systems lists none.
            if (rc == results::kNotFound) continue;
            if (rc != results::kOk) return rc;
            systems.insert(systems.end(), listed.begin(), listed.end());
        }
        return results::kOk;
    });
}

uint32_t PerfConfig::overrideKeys(std::vector<OverrideKey>& keys) {
    keys.clear();
    return session_.read([&](OverrideStore& store) { return store.overrideKeys(keys); });
}

uint32_t PerfConfig::querySystemExists(const void*, const char* systemName, int32_t* exists) {
    if (exists == nullptr) return results::kInvalidParameter;
    *exists = 0;
    const std::string system = nameOrGlobal(systemName);
    // The empty name is the global level, not a system, so the answer is 0 without entering the
    // session.
    if (system.empty()) return results::kOk;
    return session_.read([&](OverrideStore& store) {
        std::string environment;
        if (uint32_t rc = store.activeEnvironment(environment)) return rc;
        // With no active environment there is nothing to look in: the call succeeds and the answer
        // stays 0.
        if (environment.empty()) return results::kOk;
        bool found = false;
        if (uint32_t rc = store.systemInEnvironment(environment, system, found)) return rc;
        *exists = found ? 1 : 0;
        return results::kOk;
    });
}

uint32_t PerfConfig::getActiveEnvironmentName(std::string& name) {
    return session_.read([&](OverrideStore& store) { return store.activeEnvironment(name); });
}

uint32_t PerfConfig::getEnvironmentCount(uint32_t* count) {
    if (count == nullptr) return results::kInvalidParameter;
    return session_.read([&](OverrideStore& store) {
        std::vector<std::string> names;
        // On failure `*count` keeps whatever the caller had in it, unlike `*exists` above, which
        // is zeroed first.
        if (uint32_t rc = store.environmentNames(names)) return rc;
        *count = static_cast<uint32_t>(names.size());
        return results::kOk;
    });
}
