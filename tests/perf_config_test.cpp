/*
 * Exercises PerfConfig over an in-memory store, then checks the built-in table of service
 * defaults. Each fixture test gets a new store shared with its own PerfConfig, so overrides
 * written through setOverride, or fields set directly on the store, are what the following reads
 * see. A read first fetches the service's defaults and passes them in, and the store then supplies
 * a system or global record in their place. The table test at the end needs neither the store nor
 * PerfConfig.
 */
#include "platform/perf_config.h"

#include <gtest/gtest.h>

#include <cstring>

#include "perf/perf_settings_record.h"
#include "platform/service_defaults.h"
#include "support/memory_store.h"

namespace {

PerfSettingsRecord recordWith(uint32_t cache) {
    PerfSettingsRecord r{};
    r.storeWord0 = 0xA1A2A3A4;
    r.sendCacheSize = cache;
    // Marks the last of the five words, so the record differs from zero at its far end as well as
    // in the first word.
    r.storeWords10to14[4] = 0xFEEDFACE;
    return r;
}

class PerfConfigLevels : public ::testing::Test {
  protected:
    std::shared_ptr<MemoryStore> memory = std::make_shared<MemoryStore>();
    PerfConfig config{memory};

    // Resolves service 4 as a caller would, defaults first, and returns the cache size with the
    // level it came from: 0 default, 1 global, 2 system.
    std::pair<uint32_t, uint32_t> effective(const char* system) {
        PerfSettingsRecord defaults{}, out{};
        config.getServiceDefaults(4, &defaults, kPerfRecordLength);
        // 99 is not a level, so a call that forgot to set the level would show up in the returned
        // pair.
        uint32_t level = 99;
        EXPECT_EQ(
            config.getEffectiveSettings("4", system, &out, &defaults, kPerfRecordLength, &level),
            0u);
        return {out.sendCacheSize, level};
    }
};

TEST_F(PerfConfigLevels, SystemBeatsGlobalBeatsDefault) {
    EXPECT_EQ(effective("HOSTA"), std::make_pair(kServiceDefaults[4].sendCacheSize, 0u));
    PerfSettingsRecord global = recordWith(100), system = recordWith(200);
    ASSERT_EQ(config.setOverride("4", nullptr, &global, kPerfRecordLength), 0u);
    EXPECT_EQ(effective("HOSTA"), std::make_pair(100u, 1u));
    EXPECT_EQ(effective(""), std::make_pair(100u, 1u));
    // Stored as "hosta" and read back as "HOSTA" and "HostA": system names match whatever their
    // case.
    ASSERT_EQ(config.setOverride("4", "hosta", &system, kPerfRecordLength), 0u);
    EXPECT_EQ(effective("HOSTA"), std::make_pair(200u, 2u));
    EXPECT_EQ(effective(nullptr), std::make_pair(100u, 1u));
    ASSERT_EQ(config.setOverride("4", "", nullptr, 0), 0u);  // the empty name is global too
    EXPECT_EQ(effective("HostA"), std::make_pair(200u, 2u));
    EXPECT_EQ(effective(""), std::make_pair(kServiceDefaults[4].sendCacheSize, 0u));
}

TEST_F(PerfConfigLevels, RecordsRoundTripAllSixtyBytes) {
    PerfSettingsRecord written;
    auto* bytes = reinterpret_cast<uint8_t*>(&written);
    // Steps of 7 give 60 different byte values, from 1 at index 0 to 158 at index 59 (414 modulo
    // 256), so a moved or dropped byte cannot go unnoticed.
    for (uint32_t i = 0; i < kPerfRecordLength; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_EQ(config.setOverride("7", "sys", &written, kPerfRecordLength), 0u);
    PerfSettingsRecord defaults{}, read{};
    uint32_t level = 0;
    config.getServiceDefaults(7, &defaults, kPerfRecordLength);
    config.getEffectiveSettings("7", "SYS", &read, &defaults, kPerfRecordLength, &level);
    EXPECT_EQ(std::memcmp(&read, &written, kPerfRecordLength), 0);
}

TEST_F(PerfConfigLevels, BadArgumentsAndFailingStoreLeaveTheRecordAlone) {
    // The 5 here and the level 7 below are marks that must survive the failing read.
    PerfSettingsRecord defaults{}, out = recordWith(5);
    uint32_t level = 7;
    EXPECT_NE(config.getServiceDefaults(19, &defaults, kPerfRecordLength), 0u);
    EXPECT_NE(config.getServiceDefaults(1, &defaults, 59), 0u);
    EXPECT_NE(config.setOverride("", nullptr, nullptr, 0), 0u);
    // A null record asks for removal when its length is 0; with length 60 it is refused.
    EXPECT_NE(config.setOverride("1", nullptr, nullptr, 60), 0u);
    memory->failWith = 1009;
    EXPECT_EQ(config.getEffectiveSettings("1", "x", &out, &defaults, kPerfRecordLength, &level),
              1009u);
    EXPECT_EQ(out.sendCacheSize, 5u);
    EXPECT_EQ(level, 7u);
}

TEST_F(PerfConfigLevels, SystemExistsOnlyInTheActiveEnvironment) {
    // HostB exists, but under TEST. The query therefore succeeds and answers 0, which keeps "not
    // there" apart from an error.
    memory->environments = {{"PROD", {"HostA"}}, {"TEST", {"HostB"}}};
    memory->active = "prod";
    int32_t exists = -1;
    EXPECT_EQ(config.querySystemExists(nullptr, "hosta", &exists), 0u);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(config.querySystemExists(nullptr, "HostB", &exists), 0u);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(config.querySystemExists(nullptr, "", &exists), 0u);
    EXPECT_EQ(exists, 0);
    uint32_t count = 0;
    EXPECT_EQ(config.getEnvironmentCount(&count), 0u);
    EXPECT_EQ(count, 2u);
}

TEST(ServiceDefaults, EveryRowCarriesTheFormatMarkerAndStackDefaults) {
    for (uint32_t id = 0; id < kDefaultsRowCount; ++id) {
        // 15 words of 4 bytes make up the 60 bytes of a record.
        uint32_t words[15];
        ASSERT_TRUE(fillServiceDefaults(id, words));
        EXPECT_EQ(kServiceDefaults[id].serviceId, id);
        EXPECT_EQ(words[0], kRecordFormatMarker);
        EXPECT_EQ(words[4], 0xFFFFFFFFu);
        EXPECT_EQ(words[5], 0xFFFFFFFFu);
        EXPECT_EQ(words[7] | words[8], 0u);
    }
}

}  // namespace
