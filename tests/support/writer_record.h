// What the store_writer program writes at its n-th step, so that a test can
// check afterwards that every write it reported is in the store.
#pragma once

#include <cstdint>
#include <string>

#include "ostrel/override_store.h"

inline std::string writerSystem(const std::string& prefix, uint32_t step) {
    return prefix + "-" + std::to_string(step / 19);
}

inline std::string writerService(uint32_t step) { return std::to_string(step % 19); }

inline StoredRecord writerRecord(const std::string& prefix, uint32_t step) {
    StoredRecord record;
    uint32_t seed = step * 2654435761u;
    for (char c : prefix) seed = seed * 31 + static_cast<unsigned char>(c);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>((seed >> ((i % 4) * 8)) + i * 7);
    return record;
}
