// The host services whose performance settings the tool manages, followed by
// the two rows that stand for the TCP/IP stack's own defaults.
#pragma once

#include <cstdint>

struct ServiceEntry {
    const char* idText;  // decimal id; empty for the stack rows
    const char* name;
};

constexpr uint32_t kCatalogSize = 21;
constexpr uint32_t kConfigurableServiceCount = 19;  // ids 0 to 18
constexpr uint32_t kHighestServiceId = kConfigurableServiceCount - 1;
constexpr uint32_t kIpv4StackRow = 19;
constexpr uint32_t kIpv6StackRow = 20;
constexpr uint32_t kNameColumnWidth = 9;

extern const ServiceEntry ServiceCatalog[kCatalogSize];
