// PerfConfig's own rules, above whichever store it works on: arguments it
// refuses, and a failing store that leaves the caller's record alone. The
// levels and what the stores hold are the store contract's.
#include "ostrel/perf_config.h"

#include <gtest/gtest.h>

#include "ostrel/service_defaults.h"
#include "support/fake_context.h"
#include "support/records.h"

namespace {

TEST(PerfConfig, RefusesBadArgumentsWithoutReachingTheStore) {
    FakeContext fake;
    PerfConfig config(fake.session);
    PerfSettingsRecord record{}, defaults{};
    uint32_t level = 7;
    EXPECT_EQ(config.getServiceDefaults(19, &record, kPerfRecordLength),
              results::kInvalidParameter);
    EXPECT_EQ(config.getServiceDefaults(1, &record, 59), results::kInvalidParameter);
    EXPECT_EQ(config.getServiceDefaults(1, nullptr, kPerfRecordLength), results::kInvalidParameter);
    EXPECT_EQ(config.setOverride("", nullptr, nullptr, 0), results::kInvalidParameter);
    EXPECT_EQ(config.setOverride(nullptr, nullptr, &record, kPerfRecordLength),
              results::kInvalidParameter);
    EXPECT_EQ(config.setOverride("1", nullptr, nullptr, 60), results::kInvalidParameter);
    EXPECT_EQ(config.setOverride("1", nullptr, &record, 59), results::kInvalidParameter);
    EXPECT_EQ(config.getEffectiveSettings("1", "x", &record, &defaults, 59, &level),
              results::kInvalidParameter);
    EXPECT_EQ(config.getEffectiveSettings("", "x", &record, &defaults, 60, &level),
              results::kInvalidParameter);
    EXPECT_EQ(config.querySystemExists(nullptr, "x", nullptr), results::kInvalidParameter);
    EXPECT_EQ(config.getEnvironmentCount(nullptr), results::kInvalidParameter);
    EXPECT_EQ(level, 7u);
    EXPECT_FALSE(fake.storeOpened());
}

TEST(PerfConfig, AFailingStoreLeavesTheRecordAndLevelAlone) {
    FakeContext fake;
    fake.store->failEveryOperation(results::kStoreUnavailable);
    PerfConfig config(fake.session);
    PerfSettingsRecord defaults{}, out{};
    out.sendCacheSize = 5;
    uint32_t level = 7;
    EXPECT_EQ(config.getEffectiveSettings("1", "x", &out, &defaults, kPerfRecordLength, &level),
              results::kStoreUnavailable);
    EXPECT_EQ(out.sendCacheSize, 5u);
    EXPECT_EQ(level, 7u);
}

TEST(PerfConfig, AStoreThatCannotBeOpenedIsSaidOnceAndEveryCallFails) {
    FakeContext fake;
    fake.openFailure = "/nowhere/store.db: cannot create folder /nowhere";
    PerfConfig config(fake.session);
    const StoredRecord record = patternRecord(1);
    for (const char* id : {"0", "1", "2"})
        EXPECT_EQ(config.setOverride(id, nullptr, record.data(), kPerfRecordLength),
                  results::kStoreUnavailable);
    std::string active;
    EXPECT_EQ(config.getActiveEnvironmentName(active), results::kStoreUnavailable);
    EXPECT_EQ(fake.err.str(), "*ERROR* /nowhere/store.db: cannot create folder /nowhere\n");
}

TEST(ServiceDefaults, EveryRowCarriesTheFormatMarkerAndStackDefaults) {
    for (uint32_t id = 0; id < kConfigurableServiceCount; ++id) {
        PerfSettingsRecord record;
        ASSERT_TRUE(fillServiceDefaults(id, record));
        EXPECT_EQ(kServiceDefaults[id].serviceId, id);
        EXPECT_EQ(record.storeWord0, kRecordFormatMarker);
        EXPECT_EQ(record.sendBufferSize, kUseStackBuffer);
        EXPECT_EQ(record.receiveBufferSize, kUseStackBuffer);
        EXPECT_EQ(record.sendTimeout | record.receiveTimeout, 0u);
    }
    PerfSettingsRecord untouched = defaultsOf(4);
    EXPECT_FALSE(fillServiceDefaults(kConfigurableServiceCount, untouched));
    EXPECT_TRUE(sameRecord(untouched, defaultsOf(4)));
}

}  // namespace
