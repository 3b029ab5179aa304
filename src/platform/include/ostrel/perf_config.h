// The client library's store of per-service performance overrides. Records
// travel as raw 60-byte buffers with their length beside them; the store
// keeps no reference to a caller's buffer. Every operation returns
// results::kOk on success and another code of ostrel/results.h otherwise.
#pragma once

#include <cstdint>
#include <string>

class StoreSession;

class PerfConfig {
  public:
    // Works on the process's connection to the store, which outlives it.
    explicit PerfConfig(StoreSession& session);
    ~PerfConfig();

    PerfConfig(const PerfConfig&) = delete;
    PerfConfig& operator=(const PerfConfig&) = delete;

    // Built-in defaults of service `serviceId` (0 to 18).
    uint32_t getServiceDefaults(uint32_t serviceId, void* record, uint32_t length);
    // Settings in force for service `idText` at `systemName` (empty or null:
    // the global level): the system's override, else the global one, else
    // `defaults`. `level` receives the OverrideLevel accordingly.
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
    StoreSession& session_;
};
