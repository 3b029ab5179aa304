// The platform's override store as it is: SQLite natively, the registry on
// Windows. Every store lives in a place of the test's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "perf/perf_settings_record.h"
#include "platform/override_store.h"
#include "platform/perf_config.h"
#include "platform/system_list.h"
#include "support/store_location.h"
#include "support/tool_runner.h"
#include "support/writer_record.h"

namespace {

// Starts at the seed and adds 13 per byte, modulo 256: seed 1 gives 1, 14, 27. The values within a
// record all differ, and records with different seeds differ at every byte.
StoredRecord patternRecord(uint8_t seed) {
    StoredRecord record;
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(seed + i * 13);
    return record;
}

// Runs the store_writer program instead of the tool and hands it the store through its
// environment, so writer and test share data only through the store itself.
ToolOptions writerOptions(const std::string& store) {
    ToolOptions options;
    options.program = testBinaryDir() + (runningOnWindows() ? "store_writer.exe" : "store_writer");
    options.env["VELOCAN_STORE"] = store;
    return options;
}

class StoreTest : public ::testing::Test {
  protected:
    StoreLocation location;
    std::shared_ptr<OverrideStore> store;
    std::unique_ptr<PerfConfig> config;

    void SetUp() override { reopen(); }

    // Both owners are dropped before the place is opened again, so what is read afterwards has to
    // come from the stored data and not from an object still in memory.
    void reopen() {
        config.reset();
        store.reset();
        location.useInThisProcess();
        std::string error;
        store = openPlatformStore(error);
        ASSERT_TRUE(store) << error;
        config = std::make_unique<PerfConfig>(store);
    }

    uint32_t write(const char* service, const char* system, const StoredRecord& record) {
        return config->setOverride(service, system, record.data(), kPerfRecordLength);
    }
    // A null record of length 0 means removal.
    uint32_t remove(const char* service, const char* system) {
        return config->setOverride(service, system, nullptr, 0);
    }

    // The settings in force and their level; defaults are all 0xEE.
    std::pair<StoredRecord, uint32_t> effective(const char* service, const char* system) {
        StoredRecord defaults, out;
        // Three different starting values tell the outcomes apart: 0xEE bytes are defaults, zeros
        // mean that nothing was copied, and 99 is a level the call never set.
        defaults.fill(0xEE);
        out.fill(0);
        uint32_t level = 99;
        EXPECT_EQ(config->getEffectiveSettings(service, system, out.data(), defaults.data(),
                                               kPerfRecordLength, &level),
                  0u);
        return {out, level};
    }

    // A failed query also counts as "does not exist", so a false answer alone does not rule out an
    // error.
    bool systemExists(const char* system) {
        int32_t exists = 0;
        return config->querySystemExists(nullptr, system, &exists) == 0 && exists != 0;
    }

    std::vector<std::string> environments() {
        auto enumeration = enumerationOver(store);
        std::vector<std::string> names;
        uint32_t count = 0;
        EXPECT_EQ(config->getEnvironmentCount(&count), 0u);
        for (uint32_t i = 0; i < count; ++i) {
            // Room for 50 characters and the terminator.
            char name[51];
            uint32_t size = 51;
            EXPECT_EQ(enumeration->getEnvironmentName(name, &size, i), 0u);
            names.push_back(name);
        }
        return names;
    }

    // The systems of `environment`, or the result that ended the list early.
    std::pair<std::vector<std::string>, uint32_t> systems(const std::string& environment) {
        auto enumeration = enumerationOver(store);
        std::vector<std::string> names;
        SystemListHandle handle = nullptr;
        uint32_t rc = enumeration->openSystemList(&handle, 0, environment.c_str());
        // A list that did not open has no handle to close, so this return skips the close below.
        if (rc != 0) return {names, rc};
        for (;;) {
            char name[256];
            // Passed by address, so the full size is set again before each read.
            uint32_t size = 256;
            rc = enumeration->readNextSystem(handle, name, 256, &size);
            // The normal end is kEndOfList. It is returned with the names, so a test can tell a
            // complete list from one broken off by an error.
            if (rc != 0) break;
            names.push_back(name);
        }
        enumeration->closeSystemList(handle);
        return {names, rc};
    }
};

// The same 0xEE bytes that effective passes in, so comparing with this record at level 0 means "no
// override found".
const StoredRecord kDefaults = [] {
    StoredRecord r;
    r.fill(0xEE);
    return r;
}();

TEST_F(StoreTest, SystemBeatsGlobalBeatsDefault) {
    const StoredRecord global = patternRecord(1), system = patternRecord(2);
    EXPECT_EQ(effective("4", "HOSTA"), std::make_pair(kDefaults, 0u));
    ASSERT_EQ(write("4", nullptr, global), 0u);
    EXPECT_EQ(effective("4", "HOSTA"), std::make_pair(global, 1u));
    ASSERT_EQ(write("4", "HOSTA", system), 0u);
    EXPECT_EQ(effective("4", "hosta"), std::make_pair(system, 2u));
    EXPECT_EQ(effective("4", nullptr), std::make_pair(global, 1u));
    EXPECT_EQ(effective("4", ""), std::make_pair(global, 1u));
    // An override must not reach another service, and one made for HOSTA must not reach HOSTB,
    // which still gets the global record.
    EXPECT_EQ(effective("5", "HOSTA"), std::make_pair(kDefaults, 0u));
    EXPECT_EQ(effective("4", "HOSTB"), std::make_pair(global, 1u));
}

TEST_F(StoreTest, RemovingOneLevelLeavesTheOther) {
    const StoredRecord global = patternRecord(1), system = patternRecord(2);
    ASSERT_EQ(write("7", "", global), 0u);
    ASSERT_EQ(write("7", "HostA", system), 0u);
    // Global and system records are separate entries, so clearing the global one must not clear
    // the system's. The second half of the test shows the reverse.
    ASSERT_EQ(remove("7", nullptr), 0u);
    EXPECT_EQ(effective("7", "HOSTA"), std::make_pair(system, 2u));
    EXPECT_EQ(effective("7", nullptr), std::make_pair(kDefaults, 0u));
    ASSERT_EQ(write("7", nullptr, global), 0u);
    ASSERT_EQ(remove("7", "HOSTA"), 0u);
    EXPECT_EQ(effective("7", "HostA"), std::make_pair(global, 1u));
    EXPECT_EQ(remove("7", "HOSTA"), 0u) << "removing what is not there succeeds";
    EXPECT_EQ(remove("7", "NEVERSEEN"), 0u);
}

TEST_F(StoreTest, RecordsRoundTripEveryByteForEveryService) {
    for (uint8_t id = 0; id < 19; ++id) {
        const std::string idText = std::to_string(id);
        // System records use the seeds 0, 11, 22 up to 198 and global ones the same plus 5. No two
        // seeds are equal, so a record filed under the wrong service or level would show.
        ASSERT_EQ(write(idText.c_str(), "HOST", patternRecord(id * 11)), 0u);
        ASSERT_EQ(write(idText.c_str(), nullptr, patternRecord(id * 11 + 5)), 0u);
    }
    StoredRecord extremes;
    extremes.fill(0xFF);
    // A zero byte first and 0xFF after it: a store that treated the value as text would cut it at
    // the start.
    extremes[0] = 0x00;
    ASSERT_EQ(write("18", "EDGE", extremes), 0u);
    // Opening the store anew makes the reads below depend on what was really stored.
    reopen();
    for (uint8_t id = 0; id < 19; ++id) {
        const std::string idText = std::to_string(id);
        EXPECT_EQ(effective(idText.c_str(), "host"), std::make_pair(patternRecord(id * 11), 2u));
        EXPECT_EQ(effective(idText.c_str(), nullptr),
                  std::make_pair(patternRecord(id * 11 + 5), 1u));
    }
    EXPECT_EQ(effective("18", "edge"), std::make_pair(extremes, 2u));
}

TEST_F(StoreTest, ASystemInTwoEnvironmentsHasOneSetOfOverrides) {
    // The last argument makes Prod the active environment. HOST1 is listed in both environments,
    // spelled differently, yet its overrides depend on the system name alone.
    ASSERT_TRUE(location.addEnvironment("Prod", {"HOST1", "HOST2"}, true));
    ASSERT_TRUE(location.addEnvironment("Test", {"host1"}));
    EXPECT_TRUE(systemExists("Host1"));
    EXPECT_TRUE(systemExists("HOST2"));
    EXPECT_FALSE(systemExists("HOST3"));
    EXPECT_FALSE(systemExists(""));
    ASSERT_EQ(write("3", "HOST1", patternRecord(9)), 0u);
    EXPECT_EQ(effective("3", "host1"), std::make_pair(patternRecord(9), 2u));
    // Clearing walks both environments; the second removal finds nothing left.
    ASSERT_EQ(remove("3", "host1"), 0u);
    EXPECT_EQ(remove("3", "HOST1"), 0u);
    EXPECT_EQ(effective("3", "HOST1"), std::make_pair(kDefaults, 0u));
}

TEST_F(StoreTest, EnvironmentsInOrderWithTheirSystems) {
    EXPECT_EQ(environments(), std::vector<std::string>{});
    // Must be replaced by an empty name: having no active environment is a successful answer, not
    // an error.
    std::string active = "unset";
    EXPECT_EQ(config->getActiveEnvironmentName(active), 0u);
    EXPECT_EQ(active, "");
    ASSERT_TRUE(location.addEnvironment("Alpha", {"A1", "A2", "A3"}));
    ASSERT_TRUE(location.addEnvironment("Beta", {}, true));
    ASSERT_TRUE(location.addEnvironment("Gamma", {"G1"}));
    // The environments were added in alphabetical order, so this holds both for a store that lists
    // by name and for one that lists in order of entry.
    EXPECT_EQ(environments(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(config->getActiveEnvironmentName(active), 0u);
    EXPECT_EQ(active, "Beta");
    EXPECT_EQ(systems("Alpha"),
              std::make_pair(std::vector<std::string>{"A1", "A2", "A3"}, kEndOfList));
    EXPECT_EQ(systems("GAMMA"), std::make_pair(std::vector<std::string>{"G1"}, kEndOfList));
    EXPECT_EQ(systems("Beta"), std::make_pair(std::vector<std::string>{}, kEndOfList))
        << "an empty environment opens and ends at once";
    EXPECT_NE(systems("Delta").second, 0u);
    // An unknown environment must fail with an error of its own; kEndOfList would make it look
    // like an empty one.
    EXPECT_NE(systems("Delta").second, kEndOfList);
    EXPECT_FALSE(systemExists("A1")) << "A1 is not in the active environment";
}

TEST_F(StoreTest, NamesTooLongForTheBufferAreAnErrorNeverCut) {
    // 50 characters and the terminator fill the 51-byte buffer exactly; 51 characters would need
    // 52.
    const std::string fits(50, 'e'), tooLong(51, 'f');
    ASSERT_TRUE(location.addEnvironment(fits, {std::string(200, 's')}));
    ASSERT_TRUE(location.addEnvironment(tooLong, {}));
    auto enumeration = enumerationOver(store);

    char name[51];
    std::memset(name, '#', sizeof name);
    uint32_t size = 51;
    EXPECT_EQ(enumeration->getEnvironmentName(name, &size, 0), 0u);
    EXPECT_EQ(std::string(name), fits);
    // Filled with a visible mark, so that even one byte written by the refused call would show.
    std::memset(name, '#', sizeof name);
    size = 51;
    EXPECT_NE(enumeration->getEnvironmentName(name, &size, 1), 0u);
    // The length is given because the untouched buffer has no terminator.
    EXPECT_EQ(std::string(name, sizeof name), std::string(51, '#')) << "nothing written";
    EXPECT_EQ(systems(fits),
              std::make_pair(std::vector<std::string>{std::string(200, 's')}, kEndOfList));

    // The registry holds no key name over 255 characters; SQLite holds any.
    if (location.addEnvironment("S255", {std::string(255, 's')})) {
        // 255 characters and the terminator just fit the 256-byte buffer that systems uses. One
        // character more, below, has to give an error and no name at all.
        EXPECT_EQ(systems("S255"),
                  std::make_pair(std::vector<std::string>{std::string(255, 's')}, kEndOfList));
    }
    if (location.addEnvironment("S256", {std::string(256, 't')})) {
        auto [names, rc] = systems("S256");
        EXPECT_TRUE(names.empty());
        EXPECT_NE(rc, 0u);
        EXPECT_NE(rc, kEndOfList);
    }
    // Adding a name of 300 characters must fail on Windows and work elsewhere, which makes the two
    // sides equal on both.
    EXPECT_EQ(runningOnWindows(), !location.addEnvironment("S300", {std::string(300, 'u')}));
}

// Names that would do damage if they were pasted into an SQL statement or a registry path: quotes,
// statement ends, a comment, a wildcard and backslashes. The last one is not valid UTF-8.
const char* const kBadNames[] = {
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

TEST_F(StoreTest, BadNamesAddressOnlyThemselvesOrNothing) {
    std::vector<std::string> names(std::begin(kBadNames), std::end(kBadNames));
    names.push_back(std::string(300, 'L'));
    const StoredRecord global = patternRecord(1), hosta = patternRecord(2), bad = patternRecord(3);
    ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
    ASSERT_EQ(write("4", nullptr, global), 0u);
    ASSERT_EQ(write("4", "HOSTA", hosta), 0u);
    // After each name the global record and HOSTA's must be unchanged. Every round also removes
    // what it wrote, so the next name again starts from the global record alone.
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(systemExists(name.c_str()));
        EXPECT_EQ(effective("4", name.c_str()), std::make_pair(global, 1u));
        // Both outcomes are allowed: the name works as an ordinary system with its own record, or
        // the store refuses it. A refusal has to apply to the removal as well.
        if (write("4", name.c_str(), bad) == 0) {
            EXPECT_EQ(effective("4", name.c_str()), std::make_pair(bad, 2u));
            EXPECT_EQ(remove("4", name.c_str()), 0u);
        } else {
            EXPECT_TRUE(runningOnWindows() &&
                        (name.find('\\') != std::string::npos || name.size() > 255))
                << "only names that cannot be a key are refused";
            EXPECT_NE(remove("4", name.c_str()), 0u);
        }
        EXPECT_EQ(effective("4", name.c_str()), std::make_pair(global, 1u));
        EXPECT_NE(systems(name).second, 0u);
        EXPECT_EQ(effective("4", "HOSTA"), std::make_pair(hosta, 2u));
        EXPECT_EQ(effective("4", nullptr), std::make_pair(global, 1u));
    }
    EXPECT_EQ(environments(), std::vector<std::string>{"Prod"});
    EXPECT_EQ(systems("Prod"), std::make_pair(std::vector<std::string>{"HOSTA"}, kEndOfList));
    // A backslash must not lead from an environment down into one of its systems.
    EXPECT_NE(systems("Prod\\HOSTA").second, 0u);
    EXPECT_TRUE(systemExists("hosta"));
}

TEST_F(StoreTest, ADozenWritersAtOnceLoseNothing) {
    constexpr int kWriters = 12, kSteps = 40;
    // Sized before the threads start, so each one writes to its own element and needs no lock.
    std::vector<ToolRun> runs(kWriters);
    std::vector<std::thread> threads;
    const ToolOptions options = writerOptions(location.path());
    // The number is captured by value because the loop changes it while the threads run; runs and
    // options are shared by reference and outlive them.
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            runs[w] = runTool({"w" + std::to_string(w), std::to_string(kSteps)}, options);
        });
    // All the writers must have ended before their results and the store are read.
    for (std::thread& t : threads) t.join();
    for (int w = 0; w < kWriters; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(runs[w].exitCode, 0) << runs[w].out;
        // Waiting for another writer must not surface as an error message either.
        EXPECT_EQ(runs[w].err, "");
        const std::string prefix = "w" + std::to_string(w);
        // 12 writers with 40 steps each make 480 reads. They go straight to the store, where a
        // lost record shows as not found instead of falling back to a global one or the defaults.
        for (uint32_t step = 0; step < kSteps; ++step) {
            StoredRecord record;
            bool found = false;
            ASSERT_EQ(
                store->readOverride(writerSystem(prefix, step), writerService(step), record, found),
                0u);
            EXPECT_TRUE(found) << step;
            EXPECT_EQ(record, writerRecord(prefix, step)) << step;
        }
    }
}

// POSIX: a folder that cannot be created, under a regular file. Windows: a
// key name longer than the registry allows.
TEST(StoreUnavailable, ReportedOnceAndNothingWritten) {
    StoreLocation location;
    std::string store = location.folder().file("plain") + "/velocan/store.db";
    const std::string plain = "an administrator's notes\n";
    if (runningOnWindows()) {
        store = location.path() + "\\" + std::string(300, 'k');
    } else {
        // The regular file must exist before the run, since its presence is what prevents a folder
        // of that name.
        std::FILE* file = std::fopen(location.folder().file("plain").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(plain.c_str(), file);
        std::fclose(file);
    }
    const ToolRun run = runTool({"x", "3"}, writerOptions(store));
    EXPECT_EQ(run.exitCode, 1);
    // All three writes fail with 1009, yet the reason may appear on the error output just once,
    // however many steps follow.
    EXPECT_EQ(run.out, "failed 0 1009\nfailed 1 1009\nfailed 2 1009\n");
    const std::string prefix =
        std::string("*ERROR* ") + (runningOnWindows() ? "HKEY_CURRENT_USER\\" : "") + store + ": ";
    EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    // The first line end must be the last character, which allows one line and no more.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    // The extra 1 is the line end, so at least one character of reason has to follow the prefix.
    EXPECT_GT(run.err.size(), prefix.size() + 1) << "with a reason";
    if (runningOnWindows()) {
        EXPECT_FALSE(location.exists());
    } else {
        std::FILE* file = std::fopen(location.folder().file("plain").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // Larger than the note, so text added to the file would be read and fail the comparison.
        char buffer[100] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer, file);
        std::fclose(file);
        EXPECT_EQ(std::string(buffer, n), plain);
    }
}

// Runs of modes that do not touch the store must not create it.
TEST(StoreUntouched, HelpAndBadSyntaxCreateNoStore) {
    for (const char* args : {"/HELP", "/FOO"}) {
        SCOPED_TRACE(args);
        // A new place for each argument, so a store made by the first run could not be blamed on
        // the second.
        StoreLocation location;
        ToolOptions options;
        options.env["VELOCAN_STORE"] = location.path();
        const ToolRun run = runTool({args}, options);
        // The run must have printed something; otherwise a program that never started would pass
        // the check below.
        EXPECT_NE(run.out, "");
        EXPECT_FALSE(location.exists());
    }
}

}  // namespace
