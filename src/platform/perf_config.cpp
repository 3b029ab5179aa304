/*
 * Answers queries about 60-byte performance records by layering a system's override over the
 * global one over the caller's defaults, and passes override changes and environment queries on to
 * an OverrideStore. Arguments are checked before the store is fetched, so a refused call does not
 * open it. The store is the one injected at construction or, on first need, one shared by the
 * whole process; when that could not be opened, operations that need it return kStoreUnavailable.
 */
#include "platform/perf_config.h"

#include <cstring>
#include <iostream>

#include "platform/override_store.h"
#include "platform/service_defaults.h"

namespace {

constexpr uint32_t kRecordLength = 60;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kLevelDefault = 0, kLevelGlobal = 1, kLevelSystem = 2;

// The global level is stored under the empty name, so null and "" address the same override.
std::string nameOrGlobal(const char* systemName) { return systemName ? systemName : ""; }

// Shifting fixes the byte order whatever the host's own is: 0x01020304 in words[1] becomes 04 03
// 02 01 at bytes 4 to 7.
void storeWordsLittleEndian(const uint32_t words[15], void* record) {
    auto* bytes = static_cast<uint8_t*>(record);
    for (int w = 0; w < 15; ++w)
        for (int b = 0; b < 4; ++b) bytes[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
}

}  // namespace

std::shared_ptr<OverrideStore> libraryStore() {
    static std::shared_ptr<OverrideStore> store;
    static bool opened = false;
    if (!opened) {
        // Set before the attempt, so a failed open is reported once and later calls get null
        // without trying again.
        opened = true;
        std::string error;
        store = openPlatformStore(error);
        if (!store) std::cerr << "*ERROR* " << error << std::endl;
    }
    return store;
}

PerfConfig::PerfConfig() = default;
PerfConfig::PerfConfig(std::shared_ptr<OverrideStore> store) : store_(std::move(store)) {}
PerfConfig::~PerfConfig() = default;

OverrideStore* PerfConfig::store() {
    if (!store_) store_ = libraryStore();
    return store_.get();
}

uint32_t PerfConfig::getServiceDefaults(uint32_t serviceId, void* record, uint32_t length) {
    uint32_t words[15];
    // The defaults are filled into a local array, so the caller's record stays untouched when the
    // id is refused.
    if (record == nullptr || length != kRecordLength || !fillServiceDefaults(serviceId, words))
        return kInvalidParameter;
    storeWordsLittleEndian(words, record);
    return kStoreOk;
}

uint32_t PerfConfig::getEffectiveSettings(const char* idText, const char* systemName, void* record,
                                          const void* defaults, uint32_t length, uint32_t* level) {
    if (idText == nullptr || *idText == '\0' || record == nullptr || defaults == nullptr ||
        level == nullptr || length != kRecordLength)
        return kInvalidParameter;
    OverrideStore* overrides = store();
    if (overrides == nullptr) return kStoreUnavailable;
    const std::string system = nameOrGlobal(systemName);
    StoredRecord stored;
    bool found = false;
    if (!system.empty()) {
        // A read error ends the lookup instead of falling through to the global level, and leaves
        // record and level unwritten.
        if (uint32_t rc = overrides->readOverride(system, idText, stored, found)) return rc;
        if (found) {
            std::memcpy(record, stored.data(), kRecordLength);
            *level = kLevelSystem;
            return kStoreOk;
        }
    }
    if (uint32_t rc = overrides->readOverride("", idText, stored, found)) return rc;
    if (found) {
        std::memcpy(record, stored.data(), kRecordLength);
        *level = kLevelGlobal;
    } else {
        // memmove, because a caller may pass the same buffer as defaults and record.
        std::memmove(record, defaults, kRecordLength);
        *level = kLevelDefault;
    }
    return kStoreOk;
}

uint32_t PerfConfig::setOverride(const char* idText, const char* systemName, const void* record,
                                 uint32_t length) {
    if (idText == nullptr || *idText == '\0') return kInvalidParameter;
    // Only null together with length 0 removes; null with length 60, or a record with length 0, is
    // invalid.
    const bool removal = record == nullptr && length == 0;
    if (!removal && (record == nullptr || length != kRecordLength)) return kInvalidParameter;
    OverrideStore* overrides = store();
    if (overrides == nullptr) return kStoreUnavailable;
    const std::string system = nameOrGlobal(systemName);
    if (removal) return overrides->removeOverride(system, idText);
    StoredRecord stored;
    std::memcpy(stored.data(), record, kRecordLength);
    return overrides->writeOverride(system, idText, stored);
}

uint32_t PerfConfig::querySystemExists(const void*, const char* systemName, int32_t* exists) {
    if (exists == nullptr) return kInvalidParameter;
    *exists = 0;
    const std::string system = nameOrGlobal(systemName);
    // The global level is no system, so the answer is 0 without opening the store.
    if (system.empty()) return kStoreOk;
    OverrideStore* overrides = store();
    if (overrides == nullptr) return kStoreUnavailable;
    std::string environment;
    if (uint32_t rc = overrides->activeEnvironment(environment)) return rc;
    // Without an active environment nothing can list the system: the call succeeds and exists
    // stays 0.
    if (environment.empty()) return kStoreOk;
    bool found = false;
    if (uint32_t rc = overrides->systemInEnvironment(environment, system, found)) return rc;
    *exists = found ? 1 : 0;
    return kStoreOk;
}

uint32_t PerfConfig::getActiveEnvironmentName(std::string& name) {
    OverrideStore* overrides = store();
    if (overrides == nullptr) return kStoreUnavailable;
    return overrides->activeEnvironment(name);
}

uint32_t PerfConfig::getEnvironmentCount(uint32_t* count) {
    if (count == nullptr) return kInvalidParameter;
    OverrideStore* overrides = store();
    if (overrides == nullptr) return kStoreUnavailable;
    std::vector<std::string> names;
    // On a failed read, count keeps the caller's value.
    if (uint32_t rc = overrides->environmentNames(names)) return rc;
    *count = static_cast<uint32_t>(names.size());
    return kStoreOk;
}
