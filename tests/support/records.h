// Settings records as tests make and compare them.
#pragma once

#include <cstring>

#include "ostrel/override_store.h"
#include "ostrel/perf_record.h"
#include "ostrel/service_defaults.h"

inline StoredRecord storedOf(const PerfSettingsRecord& record) {
    StoredRecord stored;
    std::memcpy(stored.data(), &record, kPerfRecordLength);
    return stored;
}

inline PerfSettingsRecord recordOf(const StoredRecord& stored) {
    PerfSettingsRecord record;
    std::memcpy(&record, stored.data(), kPerfRecordLength);
    return record;
}

inline bool sameRecord(const PerfSettingsRecord& a, const PerfSettingsRecord& b) {
    return std::memcmp(&a, &b, kPerfRecordLength) == 0;
}

// The built-in defaults of service `id` (0 to 18).
inline PerfSettingsRecord defaultsOf(uint32_t id) {
    PerfSettingsRecord record{};
    fillServiceDefaults(id, record);
    return record;
}

// Sixty bytes that differ from each other and from every other seed.
inline StoredRecord patternRecord(uint8_t seed) {
    StoredRecord record;
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(seed + i * 13);
    return record;
}

// Every word set, the store's own ones too, so that a word lost or moved
// shows; the words the store owns differ from seed to seed.
inline PerfSettingsRecord everyWordSet(uint32_t seed) {
    PerfSettingsRecord r{};
    r.storeWord0 = 0x31465056u + seed;
    r.sendCacheSize = 4000 + seed;
    r.sendThreshold = 400;
    r.storeWord3 = 0xDEADBEEFu ^ seed;
    r.sendBufferSize = seed % 2 ? 0xFFFFFFFFu : 0;
    r.receiveBufferSize = 65536;
    r.optionFlags = 0x101u | (seed % 3 ? kNagleFlag : kKeepaliveFlag);
    r.sendTimeout = seed * 999;
    r.receiveTimeout = 30000;
    r.maxSendSize = 0x7FFFFFFEu + seed % 3;
    for (uint32_t i = 0; i < 5; ++i) r.storeWords10to14[i] = 0xA0A0A0A0u + seed + i;
    return r;
}
