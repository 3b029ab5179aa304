// What every override store promises, held against the in-memory store of
// the in-process tests and against the platform's own (SQLite in a fresh
// folder, or a fresh key under HKEY_CURRENT_USER), reached the way the
// program reaches them: through PerfConfig and the enumeration over one
// store session. Where the stores may differ, the platform's traits say how.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "ostrel/dry_run.h"
#include "ostrel/perf_config.h"
#include "ostrel/store_session.h"
#include "ostrel/system_list.h"
#include "support/memory_store.h"
#include "support/records.h"
#include "support/store_location.h"

namespace {

class MemoryBackend {
  public:
    static StoreTraits traits() {
        return {true, [](const std::string&) { return true; }};
    }
    // The same store each time: what it holds lives as long as the test.
    std::shared_ptr<OverrideStore> open() { return memory_; }
    bool addEnvironment(const std::string& name, const std::vector<std::string>& systems,
                        bool active) {
        memory_->addEnvironment(name, systems, active);
        return true;
    }

  private:
    std::shared_ptr<MemoryStore> memory_ = std::make_shared<MemoryStore>();
};

class PlatformBackend {
  public:
    static StoreTraits traits() { return kPlatformStoreTraits; }
    // Opened afresh each time, as by a new run.
    std::shared_ptr<OverrideStore> open() {
        std::string error;
        std::shared_ptr<OverrideStore> store = location_.open(error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    // As an administrator provisions them (sqlite3, or reg add).
    bool addEnvironment(const std::string& name, const std::vector<std::string>& systems,
                        bool active) {
        return location_.addEnvironment(name, systems, active);
    }

  private:
    StoreLocation location_;
};

// The settings in force and their level.
using InForce = std::pair<StoredRecord, uint32_t>;

const StoredRecord kDefaults = [] {
    StoredRecord r;
    r.fill(0xEE);
    return r;
}();
constexpr uint32_t kNone = static_cast<uint32_t>(OverrideLevel::Default);
constexpr uint32_t kGlobal = static_cast<uint32_t>(OverrideLevel::Global);
constexpr uint32_t kSystem = static_cast<uint32_t>(OverrideLevel::System);

template <typename Backend>
class StoreContract : public ::testing::Test {
  protected:
    Backend backend;
    std::shared_ptr<OverrideStore> store;
    std::ostringstream err;
    std::unique_ptr<StoreSession> session;
    std::unique_ptr<PerfConfig> config;
    std::unique_ptr<StoreEnumeration> enumeration;

    void SetUp() override { reopen(); }
    void TearDown() override { EXPECT_EQ(err.str(), ""); }

    // Closes the store and opens it again, as the next run would.
    void reopen() {
        enumeration.reset();
        config.reset();
        session.reset();
        store.reset();
        store = backend.open();
        ASSERT_TRUE(store);
        session =
            std::make_unique<StoreSession>([opened = store](std::string&) { return opened; }, err);
        config = std::make_unique<PerfConfig>(*session);
        enumeration = std::make_unique<StoreEnumeration>(*session);
    }

    bool provision(const std::string& name, const std::vector<std::string>& systems,
                   bool active = false) {
        return backend.addEnvironment(name, systems, active);
    }

    uint32_t write(const char* service, const char* system, const StoredRecord& record) {
        return config->setOverride(service, system, record.data(), kPerfRecordLength);
    }
    uint32_t remove(const char* service, const char* system) {
        return config->setOverride(service, system, nullptr, 0);
    }

    // The settings in force, the defaults being all 0xEE.
    InForce inForce(const char* service, const char* system) {
        StoredRecord out;
        out.fill(0);
        uint32_t level = 99;
        EXPECT_EQ(config->getEffectiveSettings(service, system, out.data(), kDefaults.data(),
                                               kPerfRecordLength, &level),
                  0u);
        return {out, level};
    }

    bool systemExists(const char* system) {
        int32_t exists = 0;
        return config->querySystemExists(nullptr, system, &exists) == 0 && exists != 0;
    }

    std::vector<std::string> environments() {
        std::vector<std::string> names;
        uint32_t count = 0;
        EXPECT_EQ(config->getEnvironmentCount(&count), 0u);
        for (uint32_t i = 0; i < count; ++i) {
            char name[51];
            uint32_t size = 51;
            EXPECT_EQ(enumeration->getEnvironmentName(name, &size, i), 0u);
            names.push_back(name);
        }
        return names;
    }

    // The systems of `environment`, and the result that ended the list.
    std::pair<std::vector<std::string>, uint32_t> systems(const std::string& environment) {
        std::vector<std::string> names;
        SystemListHandle handle = nullptr;
        uint32_t rc = enumeration->openSystemList(&handle, 0, environment.c_str());
        if (rc != 0) return {names, rc};
        for (;;) {
            char name[256];
            uint32_t size = 256;
            rc = enumeration->readNextSystem(handle, name, 256, &size);
            if (rc != 0) break;
            names.push_back(name);
        }
        enumeration->closeSystemList(handle);
        return {names, rc};
    }

    std::pair<std::vector<std::string>, uint32_t> listed(std::vector<std::string> names) {
        return {std::move(names), results::kEndOfList};
    }
};

using Backends = ::testing::Types<MemoryBackend, PlatformBackend>;

class BackendNames {
  public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same<T, MemoryBackend>::value ? "MemoryStore" : "PlatformStore";
    }
};

TYPED_TEST_SUITE(StoreContract, Backends, BackendNames);

TYPED_TEST(StoreContract, SystemBeatsGlobalBeatsNone) {
    const StoredRecord global = patternRecord(1), system = patternRecord(2);
    EXPECT_EQ(this->inForce("4", "HOSTA"), InForce(kDefaults, kNone));
    ASSERT_EQ(this->write("4", nullptr, global), 0u);
    EXPECT_EQ(this->inForce("4", "HOSTA"), InForce(global, kGlobal));
    ASSERT_EQ(this->write("4", "HOSTA", system), 0u);
    EXPECT_EQ(this->inForce("4", "HOSTA"), InForce(system, kSystem));
    EXPECT_EQ(this->inForce("4", nullptr), InForce(global, kGlobal));
    EXPECT_EQ(this->inForce("4", ""), InForce(global, kGlobal));
    EXPECT_EQ(this->inForce("5", "HOSTA"), InForce(kDefaults, kNone));
    EXPECT_EQ(this->inForce("4", "HOSTB"), InForce(global, kGlobal));

    // Removing one level lets the other show through; the empty name is the
    // global level too.
    ASSERT_EQ(this->remove("4", ""), 0u);
    EXPECT_EQ(this->inForce("4", "HOSTA"), InForce(system, kSystem));
    EXPECT_EQ(this->inForce("4", nullptr), InForce(kDefaults, kNone));
    ASSERT_EQ(this->write("4", nullptr, global), 0u);
    ASSERT_EQ(this->remove("4", "HOSTA"), 0u);
    EXPECT_EQ(this->inForce("4", "HOSTA"), InForce(global, kGlobal));
}

TYPED_TEST(StoreContract, SystemNamesCompareWithoutRegardToCase) {
    ASSERT_TRUE(this->provision("Prod", {"HostA"}, true));
    ASSERT_EQ(this->write("7", "HostA", patternRecord(3)), 0u);
    EXPECT_EQ(this->inForce("7", "HOSTA"), InForce(patternRecord(3), kSystem));
    EXPECT_EQ(this->inForce("7", "hosta"), InForce(patternRecord(3), kSystem));
    ASSERT_EQ(this->write("7", "HOSTA", patternRecord(4)), 0u);
    EXPECT_EQ(this->inForce("7", "HostA"), InForce(patternRecord(4), kSystem));
    EXPECT_TRUE(this->systemExists("hOSTa"));
    EXPECT_EQ(this->systems("PROD"), this->listed({"HostA"}));
    ASSERT_EQ(this->remove("7", "hosta"), 0u);
    EXPECT_EQ(this->inForce("7", "HostA"), InForce(kDefaults, kNone));
}

TYPED_TEST(StoreContract, RecordsRoundTripAllSixtyBytesForEveryService) {
    for (uint8_t id = 0; id < 19; ++id) {
        const std::string idText = std::to_string(id);
        ASSERT_EQ(this->write(idText.c_str(), "HOST", patternRecord(id * 11)), 0u);
        ASSERT_EQ(this->write(idText.c_str(), nullptr, patternRecord(id * 11 + 5)), 0u);
    }
    StoredRecord extremes;
    extremes.fill(0xFF);
    extremes[0] = 0x00;
    ASSERT_EQ(this->write("18", "EDGE", extremes), 0u);
    this->reopen();
    for (uint8_t id = 0; id < 19; ++id) {
        const std::string idText = std::to_string(id);
        EXPECT_EQ(this->inForce(idText.c_str(), "host"), InForce(patternRecord(id * 11), kSystem));
        EXPECT_EQ(this->inForce(idText.c_str(), nullptr),
                  InForce(patternRecord(id * 11 + 5), kGlobal));
    }
    EXPECT_EQ(this->inForce("18", "edge"), InForce(extremes, kSystem));
}

TYPED_TEST(StoreContract, ASystemInTwoEnvironmentsHasOneSetOfOverrides) {
    ASSERT_TRUE(this->provision("Prod", {"HOST1", "HOST2"}, true));
    ASSERT_TRUE(this->provision("Test", {"host1"}));
    EXPECT_TRUE(this->systemExists("Host1"));
    EXPECT_TRUE(this->systemExists("HOST2"));
    EXPECT_FALSE(this->systemExists("HOST3"));
    ASSERT_EQ(this->write("3", "HOST1", patternRecord(9)), 0u);
    EXPECT_EQ(this->inForce("3", "host1"), InForce(patternRecord(9), kSystem));
    // Clearing walks both environments; the second removal finds nothing left.
    ASSERT_EQ(this->remove("3", "host1"), 0u);
    EXPECT_EQ(this->remove("3", "HOST1"), 0u);
    EXPECT_EQ(this->inForce("3", "HOST1"), InForce(kDefaults, kNone));
}

TYPED_TEST(StoreContract, RemovingWhatIsNotThereSucceeds) {
    EXPECT_EQ(this->remove("7", "NEVERSEEN"), 0u);
    EXPECT_EQ(this->remove("7", nullptr), 0u);
    ASSERT_EQ(this->write("7", "HOSTA", patternRecord(1)), 0u);
    ASSERT_EQ(this->remove("7", "HOSTA"), 0u);
    EXPECT_EQ(this->remove("7", "HOSTA"), 0u);
    EXPECT_EQ(this->store->removeOverride("HOSTA", "8"), 0u);
}

TYPED_TEST(StoreContract, EnvironmentsComeInOrderWithTheirSystems) {
    EXPECT_EQ(this->environments(), std::vector<std::string>{});
    std::string active = "unset";
    EXPECT_EQ(this->config->getActiveEnvironmentName(active), 0u);
    EXPECT_EQ(active, "");
    EXPECT_FALSE(this->systemExists("A1")) << "no environment is active";
    ASSERT_TRUE(this->provision("Alpha", {"A1", "A2", "A3"}));
    ASSERT_TRUE(this->provision("Beta", {"B1"}, true));
    ASSERT_TRUE(this->provision("Gamma", {}));
    EXPECT_EQ(this->environments(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(this->config->getActiveEnvironmentName(active), 0u);
    EXPECT_EQ(active, "Beta");
    EXPECT_EQ(this->systems("Alpha"), this->listed({"A1", "A2", "A3"}));
    EXPECT_EQ(this->systems("BETA"), this->listed({"B1"}));
    EXPECT_EQ(this->systems("Gamma"), this->listed({})) << "an empty one opens and ends at once";
    EXPECT_NE(this->systems("Delta").second, 0u);
    EXPECT_NE(this->systems("Delta").second, results::kEndOfList);
    // Only the active environment's systems exist for the tool.
    EXPECT_TRUE(this->systemExists("b1"));
    EXPECT_FALSE(this->systemExists("A1"));
    EXPECT_FALSE(this->systemExists(""));
    EXPECT_FALSE(this->systemExists("Delta"));
}

TYPED_TEST(StoreContract, NamesTooLongForTheBufferAreAnErrorNeverCut) {
    const std::string fits(50, 'e'), tooLong(51, 'f');
    ASSERT_TRUE(this->provision(fits, {std::string(200, 's')}));
    ASSERT_TRUE(this->provision(tooLong, {}));

    char name[51];
    std::memset(name, '#', sizeof name);
    uint32_t size = 51;
    EXPECT_EQ(this->enumeration->getEnvironmentName(name, &size, 0), 0u);
    EXPECT_EQ(std::string(name), fits);
    std::memset(name, '#', sizeof name);
    size = 51;
    EXPECT_NE(this->enumeration->getEnvironmentName(name, &size, 1), 0u);
    EXPECT_EQ(std::string(name, sizeof name), std::string(51, '#')) << "nothing written";
    EXPECT_EQ(this->systems(fits), this->listed({std::string(200, 's')}));

    // What the store holds, the enumeration gives whole or not at all.
    // Windows takes no key name over 255 characters (wine takes 256).
    const StoreTraits traits = TypeParam::traits();
    for (size_t length : {255, 256, 300}) {
        SCOPED_TRACE(length);
        const std::string environment = "S" + std::to_string(length);
        const std::string system(length, 's');
        const bool provisioned = this->provision(environment, {system});
        if (length != 256) {
            EXPECT_EQ(provisioned, traits.holdsName(system));
        }
        if (!provisioned) continue;
        const auto [names, rc] = this->systems(environment);
        if (length < 256) {
            EXPECT_EQ(names, std::vector<std::string>{system});
            EXPECT_EQ(rc, results::kEndOfList);
        } else {
            EXPECT_TRUE(names.empty());
            EXPECT_NE(rc, 0u);
            EXPECT_NE(rc, results::kEndOfList);
        }
    }
}

const char* const kHostileNames[] = {
    "x'; DROP TABLE overrides;--",
    "x\"; DELETE FROM overrides; --",
    "HOSTA' OR '1'='1",
    "semi;colon",
    "/* comment */",
    "%",
    "back\\slash",
    "..\\Global",
    "HOSTA\\",
    "\xE9t\xE9\xA0\xFF",
};

TYPED_TEST(StoreContract, HostileNamesAddressOnlyThemselves) {
    std::vector<std::string> names(std::begin(kHostileNames), std::end(kHostileNames));
    names.push_back(std::string(300, 'L'));
    const StoredRecord global = patternRecord(1), hosta = patternRecord(2), bad = patternRecord(3);
    ASSERT_TRUE(this->provision("Prod", {"HOSTA"}, true));
    ASSERT_EQ(this->write("4", nullptr, global), 0u);
    ASSERT_EQ(this->write("4", "HOSTA", hosta), 0u);
    const StoreTraits traits = TypeParam::traits();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(this->systemExists(name.c_str()));
        EXPECT_EQ(this->inForce("4", name.c_str()), InForce(global, kGlobal));
        if (traits.holdsName(name)) {
            ASSERT_EQ(this->write("4", name.c_str(), bad), 0u);
            EXPECT_EQ(this->inForce("4", name.c_str()), InForce(bad, kSystem));
            EXPECT_EQ(this->remove("4", name.c_str()), 0u);
        } else {
            // A name that cannot be a key names no system: changes fail.
            EXPECT_NE(this->write("4", name.c_str(), bad), 0u);
            EXPECT_NE(this->remove("4", name.c_str()), 0u);
        }
        EXPECT_EQ(this->inForce("4", name.c_str()), InForce(global, kGlobal));
        EXPECT_NE(this->systems(name).second, 0u);
        EXPECT_EQ(this->inForce("4", "HOSTA"), InForce(hosta, kSystem));
        EXPECT_EQ(this->inForce("4", nullptr), InForce(global, kGlobal));
    }
    EXPECT_EQ(this->environments(), std::vector<std::string>{"Prod"});
    EXPECT_EQ(this->systems("Prod"), this->listed({"HOSTA"}));
    EXPECT_NE(this->systems("Prod\\HOSTA").second, 0u);
    EXPECT_TRUE(this->systemExists("hosta"));
}

TYPED_TEST(StoreContract, RemovingAllOverridesLeavesNoneAndKeepsTheEnvironments) {
    ASSERT_TRUE(this->provision("Prod", {"HOSTA", "HOSTB"}, true));
    ASSERT_EQ(this->write("0", nullptr, patternRecord(1)), 0u);
    ASSERT_EQ(this->write("18", "HOSTA", patternRecord(2)), 0u);
    ASSERT_EQ(this->write("5", "RETIRED", patternRecord(3)), 0u);
    ASSERT_EQ(this->store->removeAllOverrides(), 0u);
    this->reopen();
    EXPECT_EQ(this->inForce("0", nullptr), InForce(kDefaults, kNone));
    EXPECT_EQ(this->inForce("18", "HOSTA"), InForce(kDefaults, kNone));
    EXPECT_EQ(this->inForce("5", "RETIRED"), InForce(kDefaults, kNone));
    EXPECT_EQ(this->systems("Prod"), this->listed({"HOSTA", "HOSTB"}));
    EXPECT_EQ(this->store->removeAllOverrides(), 0u) << "with none left, it still succeeds";
}

using Keys = std::vector<std::pair<std::string, std::string>>;

// The keys as sorted pairs, each system as the store spells it.
Keys sortedKeys(const std::vector<OverrideKey>& keys) {
    Keys pairs;
    for (const OverrideKey& key : keys) pairs.emplace_back(key.system, key.service);
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

TYPED_TEST(StoreContract, TheKeysOfEveryOverrideAreListedWhateverTheirSystemOrServiceText) {
    ASSERT_TRUE(this->provision("Prod", {"HOSTA"}, true));
    std::vector<OverrideKey> keys{{"stale", "stale"}};
    ASSERT_EQ(this->config->overrideKeys(keys), 0u);
    EXPECT_EQ(sortedKeys(keys), Keys{}) << "an empty store holds none";
    ASSERT_EQ(this->write("0", nullptr, patternRecord(1)), 0u);
    ASSERT_EQ(this->write("Legacy", nullptr, patternRecord(2)), 0u);
    ASSERT_EQ(this->write("18", "HostA", patternRecord(3)), 0u);
    ASSERT_EQ(this->write("19", "HostA", patternRecord(4)), 0u);
    ASSERT_EQ(this->write("5", "RETIRED", patternRecord(5)), 0u);
    ASSERT_EQ(this->write("18", "hosta", patternRecord(6)), 0u) << "the same override again";
    this->reopen();
    const Keys all{{"", "0"}, {"", "Legacy"}, {"HostA", "18"}, {"HostA", "19"}, {"RETIRED", "5"}};
    ASSERT_EQ(this->config->overrideKeys(keys), 0u);
    EXPECT_EQ(sortedKeys(keys), all);

    ASSERT_EQ(this->remove("18", "HOSTA"), 0u);
    ASSERT_EQ(this->remove("Legacy", nullptr), 0u);
    ASSERT_EQ(this->config->overrideKeys(keys), 0u);
    EXPECT_EQ(sortedKeys(keys), (Keys{{"", "0"}, {"HostA", "19"}, {"RETIRED", "5"}}));
    ASSERT_EQ(this->config->removeAllOverrides(), 0u);
    ASSERT_EQ(this->config->overrideKeys(keys), 0u);
    EXPECT_EQ(sortedKeys(keys), Keys{});
}

// A dry run lists the real store's keys as its own changes would leave them,
// and the real store keeps its own.
TYPED_TEST(StoreContract, ADryRunListsTheKeysAsItsChangesWouldLeaveThem) {
    ASSERT_EQ(this->write("0", nullptr, patternRecord(1)), 0u);
    ASSERT_EQ(this->write("18", "HostA", patternRecord(2)), 0u);
    ASSERT_EQ(this->write("5", "RETIRED", patternRecord(3)), 0u);
    const Keys real{{"", "0"}, {"HostA", "18"}, {"RETIRED", "5"}};
    DryRunStore dry(this->store, "dry");
    std::vector<OverrideKey> keys;
    ASSERT_EQ(dry.begin(UnitKind::Changing), 0u);
    ASSERT_EQ(dry.overrideKeys(keys), 0u);
    EXPECT_EQ(sortedKeys(keys), real);
    ASSERT_EQ(dry.removeOverride("hosta", "18"), 0u);
    ASSERT_EQ(dry.writeOverride("retired", "5", patternRecord(4)), 0u);
    ASSERT_EQ(dry.writeOverride("NewHost", "x", patternRecord(5)), 0u);
    ASSERT_EQ(dry.removeOverride("NEVERSEEN", "1"), 0u);
    ASSERT_EQ(dry.overrideKeys(keys), 0u);
    EXPECT_EQ(sortedKeys(keys), (Keys{{"", "0"}, {"NewHost", "x"}, {"RETIRED", "5"}}));
    ASSERT_EQ(dry.removeAllOverrides(), 0u);
    ASSERT_EQ(dry.writeOverride("", "7", patternRecord(6)), 0u);
    ASSERT_EQ(dry.overrideKeys(keys), 0u);
    EXPECT_EQ(sortedKeys(keys), (Keys{{"", "7"}}));
    ASSERT_EQ(dry.commit(), 0u);

    this->reopen();
    ASSERT_EQ(this->config->overrideKeys(keys), 0u);
    EXPECT_EQ(sortedKeys(keys), real);
}

// Every override handed over with its record, in one pass, is what reading
// each listed key gives, on the store and on a dry run before and after a
// change of its own.
TYPED_TEST(StoreContract, EveryOverrideComesWithTheRecordThatReadingItsKeyGives) {
    ASSERT_TRUE(this->provision("Prod", {"HOSTA"}, true));
    ASSERT_EQ(this->write("0", nullptr, patternRecord(1)), 0u);
    ASSERT_EQ(this->write("Legacy", nullptr, patternRecord(2)), 0u);
    ASSERT_EQ(this->write("18", "HostA", patternRecord(3)), 0u);
    ASSERT_EQ(this->write("5", "RETIRED", patternRecord(4)), 0u);
    this->reopen();
    using Held = std::map<std::pair<std::string, std::string>, StoredRecord>;
    const auto handedOver = [](OverrideStore& store) {
        Held held;
        EXPECT_EQ(store.eachOverride([&](OverrideKey&& key, const StoredRecord& record) {
            EXPECT_TRUE(held.emplace(std::make_pair(key.system, key.service), record).second);
        }),
                  0u);
        return held;
    };
    const auto readKeyByKey = [](OverrideStore& store) {
        Held held;
        std::vector<OverrideKey> keys;
        EXPECT_EQ(store.overrideKeys(keys), 0u);
        for (const OverrideKey& key : keys) {
            StoredRecord record{};
            bool found = false;
            EXPECT_EQ(store.readOverride(key.system, key.service, record, found), 0u);
            EXPECT_TRUE(found);
            held[{key.system, key.service}] = record;
        }
        return held;
    };
    ASSERT_EQ(this->store->begin(UnitKind::Reading), 0u);
    const Held stored = handedOver(*this->store);
    EXPECT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored, readKeyByKey(*this->store));
    ASSERT_EQ(this->store->commit(), 0u);

    DryRunStore dry(this->store, "dry");
    ASSERT_EQ(dry.begin(UnitKind::Changing), 0u);
    EXPECT_EQ(handedOver(dry), stored);
    ASSERT_EQ(dry.removeOverride("hosta", "18"), 0u);
    ASSERT_EQ(dry.writeOverride("NewHost", "7", patternRecord(5)), 0u);
    const Held changed = handedOver(dry);
    EXPECT_EQ(changed.size(), 4u);
    EXPECT_EQ(changed, readKeyByKey(dry));
    ASSERT_EQ(dry.commit(), 0u);
}

TYPED_TEST(StoreContract, AChangingUnitSeesItsOwnChangesAndItsCommitStoresThem) {
    ASSERT_EQ(this->write("1", nullptr, patternRecord(1)), 0u);
    ASSERT_EQ(this->config->beginChanges(), 0u);
    ASSERT_EQ(this->write("1", nullptr, patternRecord(2)), 0u);
    ASSERT_EQ(this->write("2", "HOSTA", patternRecord(3)), 0u);
    ASSERT_EQ(this->remove("1", nullptr), 0u);
    EXPECT_EQ(this->inForce("1", nullptr), InForce(kDefaults, kNone));
    EXPECT_EQ(this->inForce("2", "hosta"), InForce(patternRecord(3), kSystem));
    ASSERT_EQ(this->config->commitChanges(), 0u);
    this->reopen();
    EXPECT_EQ(this->inForce("1", nullptr), InForce(kDefaults, kNone));
    EXPECT_EQ(this->inForce("2", "HOSTA"), InForce(patternRecord(3), kSystem));
}

// A unit that ends without its commit, as when its run is cut short.
TYPED_TEST(StoreContract, AnUncommittedUnitLeavesWhatTheStoreUndoes) {
    ASSERT_EQ(this->write("1", nullptr, patternRecord(1)), 0u);
    ASSERT_EQ(this->config->beginChanges(), 0u);
    ASSERT_EQ(this->write("1", nullptr, patternRecord(2)), 0u);
    ASSERT_EQ(this->write("2", "HOSTA", patternRecord(3)), 0u);
    this->reopen();
    // SQLite undoes the whole unit; the registry keeps the writes made.
    if (TypeParam::traits().rollbackUndoesChanges) {
        EXPECT_EQ(this->inForce("1", nullptr), InForce(patternRecord(1), kGlobal));
        EXPECT_EQ(this->inForce("2", "HOSTA"), InForce(kDefaults, kNone));
    } else {
        EXPECT_EQ(this->inForce("1", nullptr), InForce(patternRecord(2), kGlobal));
        EXPECT_EQ(this->inForce("2", "HOSTA"), InForce(patternRecord(3), kSystem));
    }
}

TYPED_TEST(StoreContract, AReadingUnitReadsAndEndsWithoutAChange) {
    ASSERT_TRUE(this->provision("Prod", {"HOSTA"}, true));
    ASSERT_EQ(this->write("1", "HOSTA", patternRecord(1)), 0u);
    ASSERT_EQ(this->config->beginReading(), 0u);
    EXPECT_EQ(this->inForce("1", "HOSTA"), InForce(patternRecord(1), kSystem));
    EXPECT_TRUE(this->systemExists("HOSTA"));
    EXPECT_EQ(this->config->commitChanges(), 0u);
    this->reopen();
    EXPECT_EQ(this->inForce("1", "HOSTA"), InForce(patternRecord(1), kSystem));
}

// Within one unit, what was read under one spelling of a system's name and
// then changed under another is read as changed: the unit remembers what it
// read, and a change forgets what another spelling may have seen.
TYPED_TEST(StoreContract, AChangeUnderAnotherSpellingIsSeenWithinTheUnit) {
    ASSERT_EQ(this->write("3", "HostA", patternRecord(1)), 0u);
    ASSERT_EQ(this->config->beginChanges(), 0u);
    EXPECT_EQ(this->inForce("3", "hosta"), InForce(patternRecord(1), kSystem));
    EXPECT_EQ(this->inForce("4", "hosta"), InForce(kDefaults, kNone));
    ASSERT_EQ(this->write("3", "HOSTA", patternRecord(2)), 0u);
    ASSERT_EQ(this->write("4", "HOSTA", patternRecord(3)), 0u);
    EXPECT_EQ(this->inForce("3", "hosta"), InForce(patternRecord(2), kSystem));
    EXPECT_EQ(this->inForce("4", "hosta"), InForce(patternRecord(3), kSystem));
    ASSERT_EQ(this->remove("3", "HostA"), 0u);
    EXPECT_EQ(this->inForce("3", "hosta"), InForce(kDefaults, kNone));
    ASSERT_EQ(this->config->commitChanges(), 0u);
    this->reopen();
    EXPECT_EQ(this->inForce("3", "HostA"), InForce(kDefaults, kNone));
    EXPECT_EQ(this->inForce("4", "HostA"), InForce(patternRecord(3), kSystem));
}

// Writing the record a store holds already changes nothing, and says so.
TYPED_TEST(StoreContract, RewritingWhatIsStoredKeepsItStored) {
    ASSERT_EQ(this->write("5", nullptr, patternRecord(4)), 0u);
    ASSERT_EQ(this->config->beginChanges(), 0u);
    EXPECT_EQ(this->inForce("5", nullptr), InForce(patternRecord(4), kGlobal));
    ASSERT_EQ(this->write("5", nullptr, patternRecord(4)), 0u);
    ASSERT_EQ(this->config->commitChanges(), 0u);
    this->reopen();
    EXPECT_EQ(this->inForce("5", nullptr), InForce(patternRecord(4), kGlobal));
}

// The store under test with its writes refused once `allowed` have been
// made, as by a disk or a registry that refuses a write in the middle of a
// run; everything else is the store's own.
class RefusingWrites : public OverrideStore {
  public:
    RefusingWrites(std::shared_ptr<OverrideStore> store, int allowed)
        : store_(std::move(store)), allowed_(allowed) {}
    std::string where() const override { return store_->where(); }
    std::string lastFailure() const override { return "refused"; }
    uint32_t begin(UnitKind kind) override { return store_->begin(kind); }
    uint32_t commit() override { return store_->commit(); }
    bool rollback() override { return store_->rollback(); }
    bool undoesChanges() const override { return store_->undoesChanges(); }
    uint32_t readOverride(const std::string& system, const std::string& service,
                          StoredRecord& record, bool& found) override {
        return store_->readOverride(system, service, record, found);
    }
    uint32_t writeOverride(const std::string& system, const std::string& service,
                           const StoredRecord& record) override {
        if (allowed_-- <= 0) return results::kDiskFull;
        return store_->writeOverride(system, service, record);
    }
    uint32_t removeOverride(const std::string& system, const std::string& service) override {
        return store_->removeOverride(system, service);
    }
    uint32_t removeAllOverrides() override { return store_->removeAllOverrides(); }
    uint32_t overrideKeys(std::vector<OverrideKey>& keys) override {
        return store_->overrideKeys(keys);
    }
    uint32_t activeEnvironment(std::string& name) override {
        return store_->activeEnvironment(name);
    }
    uint32_t environmentNames(std::vector<std::string>& names) override {
        return store_->environmentNames(names);
    }
    uint32_t systemNames(const std::string& environment, std::vector<std::string>& names) override {
        return store_->systemNames(environment, names);
    }
    uint32_t systemInEnvironment(const std::string& environment, const std::string& system,
                                 bool& exists) override {
        return store_->systemInEnvironment(environment, system, exists);
    }

  private:
    std::shared_ptr<OverrideStore> store_;
    int allowed_;
};

// A unit whose second write fails: a store that can undo (SQLite) undoes the
// first and its commit says the unit is not stored; one that cannot (the
// registry) says so, keeps the first write and makes it durable, so that the
// run counts it as stored.
TYPED_TEST(StoreContract, AFailedUnitKeepsWhatTheStoreCannotUndoAndSaysSo) {
    ASSERT_EQ(this->write("1", nullptr, patternRecord(1)), 0u);
    const bool undoes = TypeParam::traits().rollbackUndoesChanges;
    {
        std::ostringstream said;
        StoreSession session([refusing = std::make_shared<RefusingWrites>(this->store, 1)](
                                 std::string&) { return refusing; },
                             said);
        PerfConfig config(session);
        ASSERT_EQ(config.beginChanges(), 0u);
        const StoredRecord second = patternRecord(2), third = patternRecord(3);
        EXPECT_EQ(config.setOverride("1", nullptr, second.data(), kPerfRecordLength), 0u);
        EXPECT_EQ(config.setOverride("2", nullptr, third.data(), kPerfRecordLength),
                  results::kDiskFull);
        EXPECT_EQ(config.undoesChanges(), undoes);
        EXPECT_EQ(config.commitChanges() == 0, !undoes) << "the kept write is stored";
        EXPECT_NE(said.str(), "");
    }
    this->reopen();
    EXPECT_EQ(this->inForce("1", nullptr), InForce(patternRecord(undoes ? 1 : 2), kGlobal));
    EXPECT_EQ(this->inForce("2", nullptr), InForce(kDefaults, kNone));
}

// A system's overrides live under its name: the longest name a key may have
// (255 characters) holds them like any other; a longer one, which the
// registry cannot hold as a key, names no system: its write is refused and
// leaves nothing.
TYPED_TEST(StoreContract, TheLongestSystemNameHoldsItsOverridesAndALongerOneIsRefused) {
    const StoreTraits traits = TypeParam::traits();
    for (size_t length : {255, 256}) {
        SCOPED_TRACE(length);
        const std::string system(length, length == 255 ? 'a' : 'b');
        const StoredRecord record = patternRecord(static_cast<uint8_t>(length % 7));
        const bool held = traits.holdsName(system);
        EXPECT_EQ(this->write("3", system.c_str(), record) == 0, held);
        this->reopen();
        EXPECT_EQ(this->inForce("3", system.c_str()),
                  held ? InForce(record, kSystem) : InForce(kDefaults, kNone));
        if (held) {
            EXPECT_EQ(this->remove("3", system.c_str()), 0u);
        }
    }
}

}  // namespace
