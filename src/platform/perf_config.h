// The client library's store of per-service performance overrides. Records
// travel as raw 60-byte buffers with their length beside them; the store
// keeps no reference to a caller's buffer. Every operation returns 0 on
// success and a non-zero error code otherwise.
//
// The store behind it is opened on first use only, so runs that never ask
// for an override never open or create it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class OverrideStore;

class PerfConfig {
  public:
    PerfConfig();
    // Tests hand in a store of their own; it is used instead of the real one.
    explicit PerfConfig(std::shared_ptr<OverrideStore> store);
    ~PerfConfig();

    PerfConfig(const PerfConfig&) = delete;
    PerfConfig& operator=(const PerfConfig&) = delete;

    // Built-in defaults of service `serviceId` (0 to 18).
    uint32_t getServiceDefaults(uint32_t serviceId, void* record, uint32_t length);
    // Settings in force for service `idText` at `systemName` (empty or null:
    // the global level): the system's override, else the global one, else
    // `defaults`. `level` receives 2, 1 or 0 accordingly.
    uint32_t getEffectiveSettings(const char* idText, const char* systemName, void* record,
                                  const void* defaults, uint32_t length, uint32_t* level);
    // Stores `record` as the override at that level; with no record and a
    // length of 0 it removes the override instead.
    uint32_t setOverride(const char* idText, const char* systemName, const void* record,
                         uint32_t length);
    // Sets `exists` non-zero when the active environment lists `systemName`.
    uint32_t querySystemExists(const void* reserved, const char* systemName, int32_t* exists);
    uint32_t getActiveEnvironmentName(std::string& name);
    uint32_t getEnvironmentCount(uint32_t* count);

  private:
    OverrideStore* store();

    std::shared_ptr<OverrideStore> store_;
};
