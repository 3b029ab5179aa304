#include "platform/perf_config.h"

// Placeholder until the store backends land: every operation fails.
class OverrideStore {};

PerfConfig::PerfConfig() = default;
PerfConfig::PerfConfig(std::shared_ptr<OverrideStore> store) : store_(std::move(store)) {}
PerfConfig::~PerfConfig() = default;

OverrideStore* PerfConfig::store() { return store_.get(); }

uint32_t PerfConfig::getServiceDefaults(uint32_t, void*, uint32_t) { return 1; }
uint32_t PerfConfig::getEffectiveSettings(const char*, const char*, void*, const void*, uint32_t,
                                          uint32_t*) {
    return 1;
}
uint32_t PerfConfig::setOverride(const char*, const char*, const void*, uint32_t) { return 1; }
uint32_t PerfConfig::querySystemExists(const void*, const char*, int32_t*) { return 1; }
uint32_t PerfConfig::getActiveEnvironmentName(std::string&) { return 1; }
uint32_t PerfConfig::getEnvironmentCount(uint32_t*) { return 1; }
