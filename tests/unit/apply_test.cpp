// The ServiceSettings action run in-process against the fake context: the
// records it writes, the messages and their order, the report it ends with
// and its exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "perf/apply_service_settings.h"
#include "perf/report_row.h"
#include "script/run_document.h"
#include "settings/settings_facts.h"
#include "settings/switch_table.h"
#include "support/fake_context.h"
#include "support/records.h"
#include "support/report_text.h"
#include "support/tool_text.h"

namespace {

// A record of the store's with every word set.
PerfSettingsRecord seededRecord() { return everyWordSet(1); }

// What one in-process run of the action gave back. Both texts hold what was written after the
// command line was read, since run() clears the output in between.
struct ActionRun {
    int32_t exitCode;
    std::string out;
    std::string err;
};

// The tests compare this with the whole of standard error, so a failure reported twice, or
// reported with anything beside it, fails them as surely as one left unsaid.
const std::string kStoreFailureLine =
    std::string("*ERROR* ") + MemoryStore::kWhere + ": " + MemoryStore::kFailureReason + "\n";

// Runs the action against a fake held by pointer, so that a test looping over cases can replace it
// midway. Within one test the store otherwise lives on from run to run, which the tests of runs in
// sequence rely on.
class Apply : public ::testing::Test {
  protected:
    std::unique_ptr<FakeContext> fake;

    void SetUp() override { startOver(); }

    // A fresh context: an empty store with two environments, PROD active.
    void startOver() {
        // Records, recorded calls and injected failures of an earlier case go with the old fake; a
        // loop that skipped this would count the writes of the cases before.
        fake = std::make_unique<FakeContext>();
        fake->store->addEnvironment("PROD", {"HostA"}, true);
        fake->store->addEnvironment("TEST", {"HostB"});
        fake->sockets.setUsualStack(8192, 8192);
    }

    // Clears the output after the command line is read and before the action starts, so the texts
    // returned are the action's own. The store is left as it is: a second run() sees what the
    // first one stored. The arguments must be ones that yield a command line, as the result is
    // dereferenced unchecked.
    ActionRun run(const std::vector<std::string>& args) {
        auto commandLine = fake->commandLine(args);
        fake->clearOutput();
        RunContext context = fake->context();
        const int32_t exitCode = applyServiceSettings(*commandLine, context);
        return {exitCode, fake->out.str(), fake->err.str()};
    }

    // Gives nullopt where no record exists, which keeps a removed override apart from a stored one
    // that merely equals the defaults. The system "" stands for the global settings, and both keys
    // are strings, so service 4 is "4".
    std::optional<PerfSettingsRecord> stored(const std::string& system, const std::string& id) {
        const std::optional<StoredRecord> record = fake->store->stored(system, id);
        if (!record) return std::nullopt;
        return recordOf(*record);
    }

    // Puts the record straight into the fake store without a run of the action, so a test can
    // start from settings that no switch has touched.
    void seed(const std::string& system, const std::string& id, const PerfSettingsRecord& r) {
        fake->store->seed(system, id, storedOf(r));
    }

    // The systems named by the store calls of `operations`, in order.
    std::vector<std::string> systemsOf(std::initializer_list<StoreOperation> operations) {
        // Adds one entry per matching call, repeats included and in the order of the calls, not of
        // the list given. Two writes for one system thus give its name twice, so the result also
        // proves how many there were.
        std::vector<std::string> systems;
        for (const StoreCall& call : fake->store->calls())
            for (StoreOperation operation : operations)
                if (call.operation == operation) systems.push_back(call.system);
        return systems;
    }
};

// Compares the raw bytes over the record's length, so a change to a word that no switch names is
// caught too. The assertion guards the dereference below it, but leaves this helper alone: the
// calling test goes on after a failure.
void expectSameRecord(const std::optional<PerfSettingsRecord>& actual,
                      const PerfSettingsRecord& expected, const std::string& what) {
    ASSERT_TRUE(actual.has_value()) << what;
    EXPECT_EQ(std::memcmp(&*actual, &expected, kPerfRecordLength), 0) << what;
}

// Holds each switch to three things at once: the bytes of the stored record, the absence of any
// message, and the report row with its change markers. The expected record is the seed with the
// case's own change made to it, so a word not named in the case must keep its seeded value.
TEST_F(Apply, EachValueSwitchChangesItsWordsOnlyAndMarksItsColumns) {
    struct Case {
        std::vector<std::string> switches;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*change)(PerfSettingsRecord&);
        ChangeMarkers marks;
    };
    // One set of markers per report column. Nagle and keepalive share the option column, which is
    // why their cases share one set, while /SC fills two record words but marks through sendCache
    // alone.
    ChangeMarkers onk, cache, maxSend, sendBuffer, receiveBuffer, sendTimeout, receiveTimeout, all;
    onk.optionGroup = cache.sendCache = maxSend.maxSend = sendBuffer.sendBuffer = true;
    receiveBuffer.receiveBuffer = sendTimeout.sendTimeout = receiveTimeout.receiveTimeout = true;
    all.optionGroup = all.sendCache = all.maxSend = all.sendBuffer = all.receiveBuffer =
        all.sendTimeout = all.receiveTimeout = true;
    // A marker says that a switch was applied, not that the value differs: /NGL:1 and /KA:0 leave
    // the seeded record as it was and still expect the option column marked. /NGL:x counts as 0
    // and clears the flag, whereas a number such as 2 is refused in a later test.
    const Case cases[] = {
        {{"/NGL:0"}, [](PerfSettingsRecord& r) { r.optionFlags &= ~kNagleFlag; }, onk},
        {{"/NGL:1"}, [](PerfSettingsRecord&) {}, onk},
        {{"/NGL:x"}, [](PerfSettingsRecord& r) { r.optionFlags &= ~kNagleFlag; }, onk},
        {{"/KA:1"}, [](PerfSettingsRecord& r) { r.optionFlags |= kKeepaliveFlag; }, onk},
        {{"/KA:0"}, [](PerfSettingsRecord&) {}, onk},
        {{"/SC"}, [](PerfSettingsRecord& r) { r.sendCacheSize = r.sendThreshold = 8192; }, cache},
        {{"/SC:100"},
         [](PerfSettingsRecord& r) { r.sendCacheSize = r.sendThreshold = 100; },
         cache},
        {{"/SC:16384,4096"},
         [](PerfSettingsRecord& r) {
             // Two numbers set cache and threshold apart; a single one, as in /SC:100 above, goes
             // into both words.
             r.sendCacheSize = 16384;
             r.sendThreshold = 4096;
         },
         cache},
        {{"/SC:5,2,3"},
         [](PerfSettingsRecord& r) {
             // The third number is dropped without a complaint: 5 and 2 are stored, and the check
             // for messages below expects none.
             r.sendCacheSize = 5;
             r.sendThreshold = 2;
         },
         cache},
        {{"/SMX"}, [](PerfSettingsRecord& r) { r.maxSendSize = 2147483647; }, maxSend},
        {{"/SMX:5000"}, [](PerfSettingsRecord& r) { r.maxSendSize = 5000; }, maxSend},
        {{"/WSS"}, [](PerfSettingsRecord& r) { r.sendBufferSize = 0xFFFFFFFF; }, sendBuffer},
        {{"/WSS:65536"}, [](PerfSettingsRecord& r) { r.sendBufferSize = 65536; }, sendBuffer},
        {{"/WSR:0"}, [](PerfSettingsRecord& r) { r.receiveBufferSize = 0; }, receiveBuffer},
        {{"/WSR"}, [](PerfSettingsRecord& r) { r.receiveBufferSize = 0xFFFFFFFF; }, receiveBuffer},
        {{"/ST:30"}, [](PerfSettingsRecord& r) { r.sendTimeout = 30000; }, sendTimeout},
        {{"/RT"}, [](PerfSettingsRecord& r) { r.receiveTimeout = 0; }, receiveTimeout},
        {{"/RT:10500"}, [](PerfSettingsRecord& r) { r.receiveTimeout = 500; }, receiveTimeout},
        {{"/NGL:0", "/KA:1", "/SC:9000,10", "/SMX:77", "/WSS:1", "/WSR:2", "/ST:3", "/RT:4"},
         [](PerfSettingsRecord& r) {
             // Both flags live in one word, so one bit is cleared and the other set while the
             // remaining bits of the seed are kept.
             r.optionFlags = (r.optionFlags & ~kNagleFlag) | kKeepaliveFlag;
             r.sendCacheSize = 9000;
             r.sendThreshold = 10;
             r.maxSendSize = 77;
             r.sendBufferSize = 1;
             r.receiveBufferSize = 2;
             // Timeouts are given in seconds and stored in milliseconds, so 3 becomes 3000; the
             // exceptions to this are traced in the timeout test below.
             r.sendTimeout = 3000;
             r.receiveTimeout = 4000;
         },
         all},
    };
    for (const Case& c : cases) {
        startOver();
        seed("", "4", seededRecord());
        std::vector<std::string> args = {"/SVC:sqlhost"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        const ActionRun r = run(args);
        PerfSettingsRecord expected = seededRecord();
        c.change(expected);
        const std::string what = c.switches.front();
        expectSameRecord(stored("", "4"), expected, what);
        // With a store started afresh for the case, a single override proves that no other service
        // or system was written.
        EXPECT_EQ(fake->store->overrides().size(), 1u) << what;
        EXPECT_EQ(r.exitCode, 1) << what;
        EXPECT_EQ(messagesOf(r.out), "") << what;
        std::ostringstream row;
        // The expected row comes from the report's own printer, so this checks which record and
        // markers the run handed to it, not the layout. The line found lacks its newline, hence
        // the one added in the comparison.
        printReportRow(row, ServiceCatalog[4], expected, 1, c.marks);
        EXPECT_EQ(lineStartingWith(r.out, " 4 ") + "\n", row.str()) << what;
    }
}

// Over the switches' rows, so that a new value switch is held to it too: each
// one given alone writes the settings its row names and no other word, and
// the document names those settings as changed, with those that share their
// report column.
TEST_F(Apply, EveryValueSwitchRowAloneWritesItsSettingsOnlyAndTheDocumentNamesThem) {
    struct FormValue {
        SwitchForm form;
        const char* value;  // differs from the seeded record's; a flag's is its opposite
    };
    // One value for each form of switch. A value switch with a form not listed here stops the test
    // at the assertion below, so a new form needs a row here first.
    const FormValue values[] = {{SwitchForm::Number, "7"},
                                {SwitchForm::Timeout, "7"},
                                {SwitchForm::NumberPair, "7,3"},
                                {SwitchForm::Flag, nullptr}};
    const SettingsFacts seeded = settingsFactsOf(seededRecord());
    for (const SwitchRow& row : kSwitchRows) {
        if (row.role != SwitchRole::Value) continue;
        const std::string what = row.keyword;
        const auto given = std::find_if(std::begin(values), std::end(values),
                                        [&](const FormValue& v) { return v.form == row.form; });
        ASSERT_NE(given, std::end(values)) << what << ": a form this test gives no value";
        std::string text = given->value ? given->value : "";
        // A flag has just two values, so the test gives the opposite of the seeded one: a seeded 1
        // makes the text "0". Giving the same value would leave nothing for the inequality check
        // below to see.
        for (const SettingRow& setting : kSettingRows)
            if (given->value == nullptr && (row.settings & settingBit(setting.setting)) != 0)
                text = valueOf(seeded, setting.setting) == 1u ? "0" : "1";
        startOver();
        seed("", "4", seededRecord());
        // Calls the action directly instead of through run(), because the check needs the document
        // that a JSON run fills in, and run() gives back text only.
        auto commandLine = fake->commandLine({"/SVC:sqlhost", "/" + what + ":" + text});
        RunContext context = fake->context();
        RunOutput output;
        output.json = true;
        EXPECT_EQ(applyServiceSettings(*commandLine, context, output), 1) << what;

        const std::optional<PerfSettingsRecord> record = stored("", "4");
        ASSERT_TRUE(record.has_value()) << what;
        // The seeded record with the row's settings as stored is the stored
        // record: no other word or bit changed, whatever the seed holds.
        const SettingsFacts facts = settingsFactsOf(*record);
        PerfSettingsRecord onlyItsSettings = seededRecord();
        std::set<std::string> columns;
        for (const SettingRow& setting : kSettingRows) {
            if ((row.settings & settingBit(setting.setting)) == 0) continue;
            const std::optional<uint32_t> value = valueOf(facts, setting.setting);
            ASSERT_TRUE(value.has_value()) << what << " and " << setting.key;
            EXPECT_NE(value, valueOf(seeded, setting.setting)) << what << " and " << setting.key;
            // Lays the stored value of one named setting over the seed. Any difference from the
            // stored record that remains after the loop must come from a word or bit the row does
            // not name.
            setSettingOf(onlyItsSettings, setting.setting, *value);
            columns.insert(setting.column);
        }
        EXPECT_EQ(std::memcmp(&onlyItsSettings, &*record, kPerfRecordLength), 0)
            << what << ": a word outside its settings changed";
        // The list is read at 4, the number of the service given. at() throws if the document
        // holds fewer entries, where plain indexing would read past the end.
        const std::vector<ChangedSetting>& changed =
            output.document.services.services.at(4).changed;
        // Checks both directions: a setting in a marked column must be named and one outside must
        // not be. Two settings of one column are thus named together even if the switch wrote only
        // one of them.
        for (const SettingRow& setting : kSettingRows) {
            const bool named =
                std::find(changed.begin(), changed.end(), setting.setting) != changed.end();
            EXPECT_EQ(named, columns.count(setting.column) == 1) << what << " and " << setting.key;
        }
    }
}

// Seconds are multiplied by 1000 modulo 2^32, except that 10001 to 11000 stand for milliseconds
// with 10000 added: 10500 gives 500, yet 11001 gives 11001000. -1 wraps to 2^32 - 1000. Numbers
// too large are first held at the 32-bit signed limits: 2147483647 times 1000 also wraps to
// 4294966296, and -2147483648 times 1000 is a multiple of 2^32, so 0.
TEST_F(Apply, TimeoutRuleInUnsignedArithmetic) {
    struct Case {
        const char* value;
        uint32_t stored;
    };
    for (const Case& c :
         {Case{"0", 0}, Case{"30", 30000}, Case{"10000", 10000000}, Case{"10001", 1},
          Case{"10500", 500}, Case{"11000", 1000}, Case{"11001", 11001000}, Case{"-1", 0xFFFFFC18u},
          Case{"2147483647", 4294966296u}, Case{"99999999999", 4294966296u},
          Case{"-99999999999", 0}}) {
        // The cases share one store, which does no harm because each run sets both timeouts anew.
        // Giving the value to both switches shows that they follow the same rule.
        run({"/SVC:9", std::string("/ST:") + c.value, std::string("/RT:") + c.value});
        const auto record = stored("", "9");
        ASSERT_TRUE(record.has_value()) << c.value;
        EXPECT_EQ(record->sendTimeout, c.stored) << c.value;
        EXPECT_EQ(record->receiveTimeout, c.stored) << c.value;
    }
}

// /RMV deletes the record whatever else is given, but the Nagle value is still checked and
// complained about. Service 5, named as the source of a copy, must keep its own record.
TEST_F(Apply, RemoveWinsOverValueSwitchesButTheirMessagesStay) {
    seed("", "3", seededRecord());
    seed("", "5", seededRecord());
    const ActionRun r = run({"/SVC:3", "/RMV", "/NGL:2", "/SC:1", "/SETTO:5"});
    EXPECT_FALSE(stored("", "3").has_value());
    EXPECT_TRUE(stored("", "5").has_value());
    EXPECT_EQ(messagesOf(r.out),
              "*ERROR* Invalid Nagle Value:                 0 or 1 : 0=OFF, 1=ON   \n\n");
    // After a removal the level is blank, the defaults are shown and the columns are all marked,
    // as the whole record was replaced and not one value.
    EXPECT_EQ(lineStartingWith(r.out, " 3 "),
              " 3 spooler   |  10*|* 32768 |*  8192 |* NoMax |*      - |*      - |*   - |*   - |");
    EXPECT_EQ(r.exitCode, 1);
}

// A copy takes the whole record of the source and sets the value switches aside: /SC:1 is given,
// yet both targets hold the source's 777.
TEST_F(Apply, SetToCopiesTheSettingsInForceOfTheSource) {
    PerfSettingsRecord source = seededRecord();
    source.sendCacheSize = 777;
    seed("", "2", source);
    const ActionRun r = run({"/SVC:4,6", "/SETTO:2", "/SC:1"});
    expectSameRecord(stored("", "4"), source, "4");
    expectSameRecord(stored("", "6"), source, "6");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(lineStartingWith(r.out, " 6 ").substr(0, 27), " 6 msgpipe   | G10*|*   777");
}

// Service 4 has no record here, so its defaults are in force and get stored as a global override.
// The values stay the same, but the level turns to G, and later runs find a record where there was
// none.
TEST_F(Apply, SetToNamingItsOwnTargetStoresWhatIsInForce) {
    const ActionRun r = run({"/SVC:4", "/SETTO:4"});
    expectSameRecord(stored("", "4"), defaultsOf(4), "defaults");
    EXPECT_EQ(lineStartingWith(r.out, " 4 ").substr(kLevelColumn, 1), "G");
}

// A refused source does not end the run: the message is printed and the value switches apply as if
// /SETTO had not been given. The three values lie just above the range, just below it, and beyond
// 32 bits.
TEST_F(Apply, SetToOutOfRangeReportsAndAppliesTheValueSwitches) {
    for (const char* value : {"19", "-1", "99999999999"}) {
        startOver();
        const ActionRun r = run({"/SVC:1", std::string("/SETTO:") + value, "/SC:100"});
        EXPECT_EQ(messagesOf(r.out), "*ERROR* Invalid Service Listed: 0 Through 18\n\n") << value;
        ASSERT_TRUE(stored("", "1").has_value()) << value;
        EXPECT_EQ(stored("", "1")->sendCacheSize, 100u) << value;
    }
}

// With both values refused, no record is created, not even one holding the defaults. The exit code
// is still 2, as it counts services handled and not records written.
TEST_F(Apply, OutOfRangeNagleAndKeepaliveWriteNothing) {
    const ActionRun r = run({"/SVC:1,2", "/NGL:2", "/KA:-1"});
    EXPECT_TRUE(fake->store->overrides().empty());
    EXPECT_EQ(messagesOf(r.out),
              "*ERROR* Invalid Nagle Value:                 0 or 1 : 0=OFF, 1=ON   \n\n"
              "*ERROR* Invalid Keepalive Value:             0 or 1 : 0=OFF, 1=ON   \n\n");
    EXPECT_EQ(r.exitCode, 2);
    // One valid switch beside a refused one is enough to store a record. Service 1 shows 11 by
    // default as well, so only the G and the marker tell that something was written.
    const ActionRun other = run({"/SVC:1", "/NGL:2", "/KA:1"});
    ASSERT_TRUE(stored("", "1").has_value());
    EXPECT_EQ(lineStartingWith(other.out, " 1 ").substr(kLevelColumn, 5), "G11*|");
}

TEST_F(Apply, MessagesComeInTheirOrder) {
    // Of the list only DynSQL is a service: a number with a leading zero is no match, and ALL is
    // special only as the first entry. /SC:1,2 is refused because the threshold exceeds the cache.
    ActionRun r = run({"/SVC:foo,,04,ALL,DynSQL", "/NGL:2", "/KA:2", "/SC:1,2", "/SETTO:19"});
    EXPECT_EQ(messagesOf(r.out),
              "*ERROR* No such Service Exists:        foo\n\n"
              "*ERROR* No such Service Exists:        \n\n"
              "*ERROR* No such Service Exists:        04\n\n"
              "*ERROR* No such Service Exists:        ALL\n\n"
              "*ERROR* Invalid Nagle Value:                 0 or 1 : 0=OFF, 1=ON   \n\n"
              "*ERROR* Invalid Keepalive Value:             0 or 1 : 0=OFF, 1=ON   \n\n"
              "*ERROR* Invalid Send Cache/Threshold Value:  >= 0, >= 0 and <= cache\n\n"
              "*ERROR* Invalid Service Listed: 0 Through 18\n\n");
    EXPECT_EQ(r.exitCode, 1);

    // With an unknown system no value is going to be set, so the bad Nagle and cache values draw
    // no message; the bad service name still does, ahead of the system's.
    r = run({"/SVC:Foo,4", "/SYS:Nowhere", "/NGL:2", "/SC:1,2"});
    EXPECT_EQ(messagesOf(r.out),
              std::string("*ERROR* No such Service Exists:        Foo\n\n") + kNoSuchSystem);
    EXPECT_EQ(r.exitCode, 0);

    // An empty first entry makes the whole list count as missing, so the 4 in "/SVC:,4" is not
    // handled either. Elsewhere in a list an empty entry is merely an unknown name, as in the
    // first run above.
    for (const char* list : {"/SVC", "/SVC:", "/SVC:,4", "/svc:,ALL"}) {
        r = run({list, "/SYS:Nowhere", "/NGL:2"});
        EXPECT_EQ(messagesOf(r.out),
                  std::string("*ERROR* Cannot set any values, list of services to configure is "
                              "missing.\n\n") +
                      kNoSuchSystem)
            << list;
        EXPECT_EQ(r.exitCode, 0) << list;
        r = run({list, "/SC:1"});
        EXPECT_EQ(messagesOf(r.out),
                  "*ERROR* Cannot set any values, list of services to configure is missing.\n\n")
            << list;
    }
    EXPECT_TRUE(fake->store->overrides().empty());
}

TEST_F(Apply, ExitCodeIsTheNumberOfServicesHandled) {
    struct Case {
        std::vector<std::string> args;
        int32_t exitCode;
    };
    // Builds twenty valid entries: 0, then 1 to 18, then 0 again as 19 % 19. Repeats count, as
    // 4,sqlhost,SQLHOST giving 3 shows, so the 19 expected below means that the count stops there.
    std::string twenty = "/SVC:0";
    for (int i = 1; i < 20; ++i) twenty += "," + std::to_string(i % 19);
    const Case cases[] = {
        {{"/SVC:ALL"}, 18},
        {{"/SVC:all,0,1"}, 18},
        {{"/SVC:1,2"}, 2},
        {{"/SVC:1,99"}, 1},
        {{"/SVC:4,sqlhost,SQLHOST"}, 3},
        {{"/SVC:reserved"}, 1},
        {{twenty}, 19},
        {{"/SVC:1", "/SYS:HostB"}, 0},
        {{"/SVC:1", "/SYS"}, 0},
        {{"/SVC:1", "/SYS:hosta"}, 1},
    };
    // None of the cases sets, copies or removes anything, so one store can serve them in turn.
    // HostB gives 0 because it belongs to TEST while PROD is the active environment; hosta gives 1
    // because case is ignored.
    for (const Case& c : cases) EXPECT_EQ(run(c.args).exitCode, c.exitCode) << c.args[0];
}

// Service 0 is left out of ALL and has to be named to be changed; the exit code of 18 in the test
// above agrees with this.
TEST_F(Apply, AllHandlesServicesOneToEighteen) {
    run({"/SVC:ALL", "/SC:16384,4096", "/NGL:0"});
    EXPECT_FALSE(stored("", "0").has_value());
    for (int id = 1; id <= 18; ++id) {
        const auto record = stored("", std::to_string(id));
        ASSERT_TRUE(record.has_value()) << id;
        EXPECT_EQ(record->sendCacheSize, 16384u);
        EXPECT_EQ(record->optionFlags & kNagleFlag, 0u);
    }
}

// A system without a record of its own starts from the global one: the new record for service 4 is
// the seeded global record with three words changed. It is kept under the system name as typed,
// hosta, and the global record stays untouched.
TEST_F(Apply, NamedSystemAloneIsReadAndWritten) {
    seed("", "4", seededRecord());
    const ActionRun r = run({"/SVC:4,5", "/SYS:hosta", "/SC:100", "/RT:1"});
    EXPECT_EQ(lineStartingWith(r.out, "Current"), "Current Configuration: PROD - hosta");
    PerfSettingsRecord expected = seededRecord();
    expected.sendCacheSize = expected.sendThreshold = 100;
    expected.receiveTimeout = 1000;
    expectSameRecord(stored("hosta", "4"), expected, "system record");
    expectSameRecord(stored("", "4"), seededRecord(), "global record");
    EXPECT_FALSE(stored("", "5").has_value());
    EXPECT_EQ(systemsOf({StoreOperation::Write, StoreOperation::Remove}),
              (std::vector<std::string>{"hosta", "hosta"}));
    // Compared as a set, since the number of reads does not matter here, only that no system other
    // than the named one and the global settings is looked at.
    const std::vector<std::string> read = systemsOf({StoreOperation::Read});
    EXPECT_EQ(std::set<std::string>(read.begin(), read.end()),
              (std::set<std::string>{"hosta", ""}));
    EXPECT_EQ(lineStartingWith(r.out, " 4 ").substr(kLevelColumn, 1), "S");
    EXPECT_EQ(lineStartingWith(r.out, " 5 ").substr(kLevelColumn, 1), "S");
    EXPECT_EQ(lineStartingWith(r.out, " 6 ").substr(kLevelColumn, 1), " ");

    // Without /SYS the removal reaches the global record alone, and the system's override outlives
    // it.
    const ActionRun global = run({"/SVC:4", "/RMV"});
    EXPECT_EQ(lineStartingWith(global.out, "Current"), "Current Configuration: Global Settings");
    EXPECT_FALSE(stored("", "4").has_value());
    EXPECT_TRUE(stored("hosta", "4").has_value());
}

// A system of an environment that is not active and a /SYS without a name are treated alike: no
// write, no removal, one message, and a report of the global settings. Falling back to changing
// the global record instead would alter every system.
TEST_F(Apply, MissingSystemWritesNothing) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/SVC:1", "/SYS:HostB", "/SC:5"},
          std::vector<std::string>{"/SVC:1", "/SYS", "/RMV"}}) {
        const ActionRun r = run(args);
        EXPECT_EQ(systemsOf({StoreOperation::Write, StoreOperation::Remove}),
                  std::vector<std::string>{})
            << args[1];
        EXPECT_EQ(messagesOf(r.out), kNoSuchSystem);
        EXPECT_EQ(lineStartingWith(r.out, "Current"), "Current Configuration: Global Settings");
    }
}

TEST_F(Apply, RunsInSequenceBuildOnOneAnother) {
    run({"/SVC:7", "/SC:100,50"});
    run({"/SVC:jobexec", "/KA:1"});
    // Each run starts from the record the last one left, so this one adds the buffer size to the
    // cache sizes and the keepalive flag. The number 7 and the name jobexec lead to the same
    // record. In the row only 4096 is marked, as markers belong to the current run.
    ActionRun r = run({"/SVC:7", "/WSS:4096"});
    ASSERT_TRUE(stored("", "7").has_value());
    EXPECT_EQ(stored("", "7")->sendCacheSize, 100u);
    EXPECT_EQ(stored("", "7")->optionFlags & kKeepaliveFlag, kKeepaliveFlag);
    EXPECT_EQ(stored("", "7")->sendBufferSize, 4096u);
    EXPECT_EQ(lineStartingWith(r.out, " 7 ").substr(0, 57),
              " 7 jobexec   | G11 |    100 |     50 |  NoMax |*   4096 |");
    r = run({"/SVC:7", "/RMV"});
    EXPECT_FALSE(stored("", "7").has_value());
    EXPECT_EQ(lineStartingWith(r.out, " 7 ").substr(kLevelColumn, 1), " ");
}

// Built-in defaults shown as the settings in force, or a change made from
// settings that could not be read, would both be lies about the store.
TEST_F(Apply, AStoreThatCannotBeReadChangesNothingAndShowsNoReport) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        InjectedFailure failure;
    };
    // The last field of the failure picks the service whose read fails. Service 7 is in no list
    // and is read just for the report, yet the third case expects no record for service 1 either:
    // an unreadable row must stop the change as well.
    const Case cases[] = {
        {"a service of the list", {"/SVC:1,2,3", "/SC:100"}, {results::kInvalidData, 0, "2"}},
        {"the source of a copy", {"/SVC:5", "/SETTO:2"}, {results::kInvalidData, 0, "2"}},
        {"a row of the report", {"/SVC:1", "/SC:100"}, {results::kInvalidData, 0, "7"}},
        {"the report of a run that reads only", {"/SVC:1"}, {results::kInvalidData, 0, "7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        fake->store->fail(StoreOperation::Read, c.failure);
        const ActionRun r = run(c.args);
        EXPECT_EQ(fake->store->overrides().size(), 0u);
        EXPECT_EQ(r.out.find(" 'O' "), std::string::npos) << r.out;
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, kStoreFailureLine);
    }
}

// A store that keeps what was written before a failure (the registry)
// counts and marks those services; one that undoes the unit (SQLite) none.
TEST_F(Apply, AFailedChangeEndsTheRunsChangesAndTheReportShowsWhatIsStored) {
    for (const bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "a store that keeps" : "a store that undoes");
        startOver();
        fake->store->keepsChangesOnRollback = keeps;
        // The 1 lets one write through and fails the next, so service 1 is written, service 2
        // fails and service 3 must not be tried. That makes the two write calls counted below.
        fake->store->fail(StoreOperation::Write, {results::kDiskFull, 1});
        const ActionRun r = run({"/SVC:1,2,3", "/SMX:123"});
        EXPECT_EQ(stored("", "1").has_value(), keeps);
        EXPECT_FALSE(stored("", "2").has_value());
        EXPECT_FALSE(stored("", "3").has_value());
        EXPECT_EQ(fake->store->callsOf(StoreOperation::Write).size(), 2u) << "no write after it";
        EXPECT_EQ(r.exitCode, keeps ? 1 : 0);
        EXPECT_EQ(lineStartingWith(r.out, " 1 ").substr(kLevelColumn, 30),
                  keeps ? "G11 |   8192 |   1024 |*   123" : " 11 |   8192 |   1024 |  NoMax");
        EXPECT_EQ(lineStartingWith(r.out, " 2 ").substr(kLevelColumn, 30),
                  " 10 |  32768 |   8192 |  NoMax");
        EXPECT_EQ(r.err, kStoreFailureLine);
    }
}

// The unit: the write lock before the first read, one commit before the
// report, whose reads then see committed data; a run that only reads takes no
// write lock.
TEST_F(Apply, ARunIsOneUnitThatCommitsBeforeItsReport) {
    struct Case {
        std::vector<std::string> args;
        UnitKind kind;
    };
    // The kind follows from the switches and the services left after the list is resolved, not
    // from whether a value proves valid: /NGL:2 writes nothing but still opens a changing unit,
    // while an empty list or the unknown service 99 leaves only reading.
    const Case cases[] = {
        {{"/SVC:1", "/KA:1"}, UnitKind::Changing},
        {{"/SVC:1", "/RMV"}, UnitKind::Changing},
        {{"/SVC:1", "/SETTO:2"}, UnitKind::Changing},
        {{"/SVC:1", "/SYS:HostA", "/NGL:2"}, UnitKind::Changing},
        {{"/SVC:1"}, UnitKind::Reading},
        {{"/SVC", "/KA:1"}, UnitKind::Reading},
        {{"/SVC:99", "/KA:1"}, UnitKind::Reading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        startOver();
        run(c.args);
        const std::vector<StoreCall>& calls = fake->store->calls();
        ASSERT_FALSE(calls.empty());
        // Begin has to be the very first call, with its kind already decided. As just one Begin is
        // allowed, a unit begun for reading cannot be followed by a second one for the change.
        // Reading units are committed too.
        EXPECT_EQ(calls.front(), (StoreCall{StoreOperation::Begin, {}, {}, {}, c.kind}));
        EXPECT_EQ(fake->store->callsOf(StoreOperation::Begin).size(), 1u);
        EXPECT_EQ(fake->store->callsOf(StoreOperation::Commit).size(), 1u);
        EXPECT_FALSE(fake->store->openUnit());
    }
}

// The report's markers and the exit code count what the commit stored.
TEST_F(Apply, AFailedCommitStoresNothingAndMarksNothing) {
    // Both writes succeed here and only the commit fails, so counting services as they are written
    // would wrongly give 2 and mark the new size in the report.
    fake->store->fail(StoreOperation::Commit);
    const ActionRun r = run({"/SVC:1,2", "/SMX:123"});
    EXPECT_EQ(fake->store->overrides().size(), 0u);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(lineStartingWith(r.out, " 1 ").substr(kLevelColumn, 30),
              " 11 |   8192 |   1024 |  NoMax");
    EXPECT_EQ(r.err, kStoreFailureLine);
}

// A store that can be read but not changed (a read-only file) is shown as it
// is, with its refusal said once and no change marked.
TEST_F(Apply, AStoreThatOnlyReadsIsShownAsItIs) {
    seed("", "1", seededRecord());
    fake->store->readOnly = true;
    // /KA:0 would be a valid change, but the refusal comes before any write is tried. Service 1
    // keeps showing its seeded G10, without the marker that /KA:0 earns on a writable store.
    const ActionRun r = run({"/SVC:1,2", "/KA:0"});
    EXPECT_EQ(fake->store->callsOf(StoreOperation::Write).size(), 0u);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(lineStartingWith(r.out, " 1 ").substr(kLevelColumn, 4), "G10 ");
    EXPECT_EQ(r.err, kStoreFailureLine);
}

TEST_F(Apply, HostileInputDoesNotBreakTheRun) {
    std::string many = "/SVC:";
    // Every third word is ALL, the first included, so the list of 20000 entries is taken as ALL;
    // this is what the exit code of 18 below rests on.
    for (int i = 0; i < 20000; ++i) many += (i ? "," : "") + std::string(i % 3 ? "x" : "ALL");
    std::string bytes = "/SVC:";
    // Covers each byte value but zero, which would end an argument. The comma becomes an a, so
    // that the bytes and the long tail after them form one single name.
    for (int c = 1; c < 256; ++c) bytes += static_cast<char>(c == ',' ? 'a' : c);
    bytes += std::string(100000, '\xff');
    const std::string huge = "99999999999999999999999999";
    const std::vector<std::vector<std::string>> runs = {
        {"/SVC:" + many.substr(5)},
        {bytes, "/SYS:" + std::string(70000, 'S')},
        {"/SVC:1," + huge, "/SC:" + huge + ",-" + huge, "/SMX:" + huge, "/WSS:-" + huge,
         "/WSR:" + huge, "/RT:" + huge, "/ST:-" + huge, "/KA:" + huge, "/NGL:-" + huge,
         "/SETTO:" + huge},
    };
    for (const auto& args : runs) {
        const ActionRun r = run(args);
        EXPECT_GE(r.exitCode, 0);
        EXPECT_LE(r.exitCode, 19);
        EXPECT_NE(r.out.find("NOTE: Not all services"), std::string::npos);
    }
    // The list begins with ALL and no value switch is given, so this run only reads and leaves the
    // record stored by the last run of the loop in place for the checks below.
    EXPECT_EQ(run(runs[0]).exitCode, 18);
    const auto saturated = stored("", "1");
    ASSERT_TRUE(saturated.has_value());
    // Numbers beyond 32 bits are held at the signed limits: the positive ones at 2147483647, the
    // negative /WSS at -2147483648, stored as 0x80000000. They arrive here because the /SETTO
    // value of that run is out of range, which leaves the value switches in effect.
    EXPECT_EQ(saturated->maxSendSize, 2147483647u);
    EXPECT_EQ(saturated->sendBufferSize, 0x80000000u);
    EXPECT_EQ(saturated->receiveBufferSize, 2147483647u);
}

}  // namespace
