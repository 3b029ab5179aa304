// The host services whose performance settings the tool manages, followed by
// the two rows that stand for the TCP/IP stack's own defaults.
#pragma once

#include <cstdint>

#include "ostrel/perf_record.h"

struct ServiceEntry {
    const char* idText;  // decimal id; empty for the stack rows
    const char* name;
};

// Ids 0 to 18 are the library's configurable services; the stack rows follow.
constexpr uint32_t kHighestServiceId = kConfigurableServiceCount - 1;
constexpr uint32_t kIpv4StackRow = kConfigurableServiceCount;
constexpr uint32_t kIpv6StackRow = kConfigurableServiceCount + 1;
constexpr uint32_t kCatalogSize = kConfigurableServiceCount + 2;
constexpr uint32_t kNameColumnWidth = 9;

extern const ServiceEntry ServiceCatalog[kCatalogSize];
