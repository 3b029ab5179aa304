// The fixed-layout record in which one service's settings, or the stack's
// defaults, travel between the override store, the actions and the report.
#pragma once

#include <cstddef>
#include <cstdint>

struct PerfSettingsRecord {
    uint32_t storeWord0;
    uint32_t sendCacheSize;
    uint32_t sendThreshold;
    uint32_t storeWord3;
    uint32_t sendBufferSize;     // 0xFFFFFFFF: the stack default
    uint32_t receiveBufferSize;  // 0xFFFFFFFF: the stack default
    uint32_t optionFlags;
    uint32_t sendTimeout;     // milliseconds; 0: the stack default
    uint32_t receiveTimeout;  // milliseconds; 0: the stack default
    uint32_t maxSendSize;     // 0x7FFFFFFF and above: no maximum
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

enum class OverrideLevel : uint32_t { Default = 0, Global = 1, System = 2 };
