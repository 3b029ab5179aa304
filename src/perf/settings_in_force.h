// Reading what is in force for one service: its built-in defaults, then the
// override the store holds for it at the system named (or the global level).
#pragma once

#include <cstdint>
#include <string>

#include "ostrel/perf_record.h"

class PerfConfig;

// The defaults go back to the store with the read of the settings in force,
// which fall back on them where no override applies.
struct ServiceRecords {
    PerfSettingsRecord defaults{};
    PerfSettingsRecord inForce{};
    uint32_t level = static_cast<uint32_t>(OverrideLevel::Default);
};

// Fills `records` for service `id` (0 to 18) at `system` (empty: the global
// level). Returns the first failed result of the two reads, else 0.
uint32_t readSettingsInForce(PerfConfig& store, uint32_t id, const std::string& system,
                             ServiceRecords& records);
