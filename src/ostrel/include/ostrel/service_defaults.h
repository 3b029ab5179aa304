// The built-in defaults of the configurable services: what is in force for a
// service that has no override. The help page shows the same table.
#pragma once

#include <cstdint>

#include "ostrel/perf_record.h"

struct ServiceDefaults {
    uint32_t serviceId;
    uint32_t sendCacheSize;
    uint32_t sendThreshold;
    bool nagling;
    bool keepalives;
    uint32_t maxSendSize;  // kNoMaxSendSize: no maximum
    // Socket buffers (kUseStackBuffer) and timeouts (0) are always the
    // stack's defaults: only the stack knows what fits the machine's links.
    const char* reason;  // why the row differs from the common values
};

// Rows for ids 0 to 18, in id order.
extern const ServiceDefaults kServiceDefaults[kConfigurableServiceCount];

// Marker in word 0 of every record this library writes: "VPF1", read as a
// little-endian word, so a record from another layout is recognisable.
constexpr uint32_t kRecordFormatMarker = 0x31465056u;

// Fills `record` with the defaults of `serviceId`. Returns false for an id
// outside 0 to 18, leaving the record as it was.
bool fillServiceDefaults(uint32_t serviceId, PerfSettingsRecord& record);
