// The built-in defaults of the configurable services: what is in force for a
// service that has no override. The help page shows the same table.
#pragma once

#include <cstdint>

struct ServiceDefaults {
    uint32_t serviceId;
    uint32_t sendCacheSize;
    uint32_t sendThreshold;
    bool nagling;
    bool keepalives;
    uint32_t maxSendSize;  // 0x7FFFFFFF: no maximum
    // Socket buffers (0xFFFFFFFF) and timeouts (0) are always the stack's
    // defaults: only the stack knows what fits the machine's links.
    const char* reason;  // why the row differs from the common values
};

constexpr uint32_t kDefaultsRowCount = 19;

// Rows for ids 0 to 18, in id order.
extern const ServiceDefaults kServiceDefaults[kDefaultsRowCount];

// Marker in word 0 of every record this library writes: "VPF1", read as a
// little-endian word, so a record from another layout is recognisable.
constexpr uint32_t kRecordFormatMarker = 0x31465056u;

// Fills the fifteen words of a settings record with the defaults of
// `serviceId`. Returns false for an id outside 0 to 18.
bool fillServiceDefaults(uint32_t serviceId, uint32_t words[15]);
