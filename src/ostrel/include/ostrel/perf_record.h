// The settings record of one service, as the library stores it and as the
// tool reads and changes it: fifteen 32-bit words, little-endian, always
// exchanged together with its length. The words the tool does not own are
// the library's and travel unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

// Services 0 to 18 have settings of their own; every table indexed by a
// service (the tool's catalog, the built-in defaults, a list of services)
// has this many rows.
constexpr uint32_t kConfigurableServiceCount = 19;

struct PerfSettingsRecord {
    uint32_t storeWord0;
    uint32_t sendCacheSize;
    uint32_t sendThreshold;
    uint32_t storeWord3;
    uint32_t sendBufferSize;     // kUseStackBuffer: the stack default
    uint32_t receiveBufferSize;  // kUseStackBuffer: the stack default
    uint32_t optionFlags;        // kNagleFlag, kKeepaliveFlag; other bits are the library's
    uint32_t sendTimeout;        // milliseconds; 0: the stack default
    uint32_t receiveTimeout;     // milliseconds; 0: the stack default
    uint32_t maxSendSize;        // kNoMaxSendSize and above: no maximum
    uint32_t storeWords10to14[5];
};

constexpr uint32_t kPerfRecordLength = 60;
constexpr uint32_t kNagleFlag = 0x2;
constexpr uint32_t kKeepaliveFlag = 0x4;
constexpr uint32_t kUseStackBuffer = 0xFFFFFFFFu;
constexpr uint32_t kNoMaxSendSize = 0x7FFFFFFFu;

static_assert(sizeof(PerfSettingsRecord) == kPerfRecordLength, "record is 60 bytes");
static_assert(offsetof(PerfSettingsRecord, sendCacheSize) == 4, "word 1");
static_assert(offsetof(PerfSettingsRecord, sendBufferSize) == 16, "word 4");
static_assert(offsetof(PerfSettingsRecord, optionFlags) == 24, "word 6");
static_assert(offsetof(PerfSettingsRecord, maxSendSize) == 36, "word 9");
static_assert(offsetof(PerfSettingsRecord, storeWords10to14) == 40, "words 10 to 14");

// Where the settings in force for a service come from.
enum class OverrideLevel : uint32_t { Default = 0, Global = 1, System = 2 };
