// Many runs at once on one real store: two dozen runs of the built tool,
// writers of different systems and services beside plain readers, and a
// dozen writers of the library's store. No write lost, no error, every exit
// code right.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/records.h"
#include "support/report_text.h"
#include "support/store_location.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"
#include "support/writer_record.h"

namespace {

constexpr int kSystemWriters = 16;
constexpr int kGlobalWriters = 2;
constexpr int kReaders = 6;
constexpr int kSystems = 8;

struct Job {
    std::vector<std::string> args;
    int exitCode;
    std::string configuration;
};

std::string loadSystem(int i) { return "LOAD" + std::to_string(i); }

// Writer w changes three services of one system (or one service globally)
// with values of its own.
std::vector<uint32_t> servicesOf(int w) {
    if (w >= kSystemWriters) return {static_cast<uint32_t>(7 + w - kSystemWriters)};
    const uint32_t first = w < kSystems ? 1 : 4;
    return {first, first + 1, first + 2};
}

std::string listOf(const std::vector<uint32_t>& ids) {
    std::string list;
    for (uint32_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
    return list;
}

TEST(StoreLoadRun, WritersAndReadersAtOnceLoseNothing) {
    StoreLocation location;
    std::vector<std::string> systems;
    for (int i = 0; i < kSystems; ++i) systems.push_back(loadSystem(i));
    ASSERT_TRUE(location.addEnvironment("Prod", systems, true));

    std::vector<Job> jobs;
    std::vector<std::string> expected;
    for (int w = 0; w < kSystemWriters + kGlobalWriters; ++w) {
        const bool global = w >= kSystemWriters;
        const std::string system = global ? "" : loadSystem(w % kSystems);
        Job job{{"/SVC:" + listOf(servicesOf(w)), "/SC:" + std::to_string(3000 + w) + ",100",
                 "/WSS:" + std::to_string(20000 + w)},
                static_cast<int>(servicesOf(w).size()),
                global ? "Global Settings" : "Prod - " + system};
        if (!global) job.args.push_back("/SYS:" + system);
        jobs.push_back(job);
        for (uint32_t id : servicesOf(w)) {
            PerfSettingsRecord record = defaultsOf(id);
            record.sendCacheSize = 3000 + w;
            record.sendThreshold = 100;
            record.sendBufferSize = 20000 + w;
            expected.push_back(overrideLine(system, id, record));
        }
    }
    for (int r = 0; r < kReaders; ++r)
        jobs.push_back({{"/SVC:1", "/SYS:" + loadSystem(r)}, 1, "Prod - " + loadSystem(r)});
    std::sort(expected.begin(), expected.end());

    std::vector<ToolRun> runs(jobs.size());
    std::vector<std::thread> threads;
    const ToolOptions options = location.runOptions();
    for (size_t j = 0; j < jobs.size(); ++j)
        threads.emplace_back([&, j] { runs[j] = runTool(jobs[j].args, options); });
    for (std::thread& t : threads) t.join();

    for (size_t j = 0; j < jobs.size(); ++j) {
        SCOPED_TRACE(jobs[j].args[0] + " " + jobs[j].args.back());
        EXPECT_EQ(runs[j].exitCode, jobs[j].exitCode);
        EXPECT_EQ(withoutWaitNotices(runs[j].err), "");
        EXPECT_EQ(lineStartingWith(runs[j].out, "Current Configuration: "),
                  "Current Configuration: " + jobs[j].configuration);
        EXPECT_EQ(serviceRows(runs[j].out).size(), 19u);
        EXPECT_NE(runs[j].out.find("NOTE: Not all services"), std::string::npos);
    }
    EXPECT_EQ(overrideLines(location.contents()), expected) << "readers wrote nothing";

    // A later run sees what the writers of one system left, beside the global.
    const ToolRun after = runTool({"/SVC:1", "/SYS:" + loadSystem(3)}, options);
    const std::vector<std::string> rows = serviceRows(after.out);
    ASSERT_EQ(rows.size(), 19u);
    EXPECT_EQ(rows[1].substr(kLevelColumn, 1), "S");
    EXPECT_EQ(rows[1].substr(kSendCacheMarker + 1, 6), "  3003");
    EXPECT_EQ(rows[6].substr(kSendCacheMarker + 1, 6), "  3011");
    EXPECT_EQ(rows[7].substr(kLevelColumn, 1), "G");
    EXPECT_EQ(rows[7].substr(kSendCacheMarker + 1, 6), "  3016");
    EXPECT_EQ(rows[9].substr(kLevelColumn, 1), " ");
}

// The first runs of a user may come at once, before the store or its folder
// exists: each makes what is missing or finds it made, and every change is
// stored. On POSIX the runs wait, started, for one signal (a file that
// appears), so that they reach the folders nearly at the same moment.
TEST(StoreLoadRun, FirstRunsAtOnceInAFolderNotYetMadeAllSucceed) {
    constexpr int kRounds = 4, kRuns = 16;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const StoreLocation location;
        ToolOptions options = location.runOptions();
        // Three folders deep, each one a race of its own.
        if (!runningOnWindows())
            options.env["VELOCAN_STORE"] = location.folder().file("a/b/c/store.db");
        const std::string go = location.folder().file("go");
        ToolOptions waiting = options;
        if (!runningOnWindows()) waiting.program = "sh";
        std::vector<ToolRun> runs(kRuns);
        std::vector<std::thread> threads;
        for (int i = 0; i < kRuns; ++i)
            threads.emplace_back([&, i] {
                std::vector<std::string> args = {"/SVC:" + std::to_string(i),
                                                 "/SC:" + std::to_string(1000 + i)};
                if (!runningOnWindows())
                    args.insert(args.begin(), {"-c",
                                               "while [ ! -e \"$1\" ]; do :; done; shift; exec "
                                               "\"$@\"",
                                               "sh", go, toolPath()});
                runs[i] = runTool(args, waiting);
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ofstream(go) << "go\n";
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < kRuns; ++i) {
            EXPECT_EQ(runs[i].exitCode, 1) << i << ": " << runs[i].err;
            EXPECT_EQ(withoutWaitNotices(runs[i].err), "") << i;
        }
        const ToolRun all = runTool({"/SVC:ALL"}, options);
        for (int i = 0; i < kRuns; ++i)
            EXPECT_EQ(lineStartingWith(all.out, (i < 10 ? " " : "") + std::to_string(i) + " ")
                          .substr(kSendCacheMarker + 1, 6),
                      "  " + std::to_string(1000 + i))
                << i;
    }
}

TEST(StoreLoadRun, ADozenWritersAtOnceLoseNothing) {
    constexpr int kWriters = 12, kSteps = 40;
    StoreLocation location;
    std::vector<ToolRun> runs(kWriters);
    std::vector<std::thread> threads;
    ToolOptions options = location.runOptions();
    options.program = programBeside("store_writer");
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            runs[w] = runTool({"w" + std::to_string(w), std::to_string(kSteps)}, options);
        });
    for (std::thread& t : threads) t.join();
    std::string error;
    const std::shared_ptr<OverrideStore> store = location.open(error);
    ASSERT_TRUE(store) << error;
    for (int w = 0; w < kWriters; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(runs[w].exitCode, 0) << runs[w].out;
        EXPECT_EQ(withoutWaitNotices(runs[w].err), "");
        const std::string prefix = "w" + std::to_string(w);
        for (uint32_t step = 0; step < kSteps; ++step) {
            StoredRecord record;
            bool found = false;
            ASSERT_EQ(
                store->readOverride(writerSystem(prefix, step), writerService(step), record, found),
                0u);
            ASSERT_TRUE(found) << step;
            EXPECT_EQ(record, writerRecord(prefix, step)) << step;
        }
    }
}

// Ways of naming one store that all reach it, and so share its lock.
struct Spellings {
    const char* what;
    std::vector<std::string> paths;  // empty: none on this platform
};

std::string asciiUpper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return text;
}

// On Windows the registry takes runs of backslashes as one, ignores a
// trailing one and letter case, in any script; a POSIX path has its own
// ways.
std::vector<Spellings> spellingsOf(const std::string& path) {
    const size_t last = path.find_last_of(runningOnWindows() ? '\\' : '/');
    const std::string folder = path.substr(0, last), name = path.substr(last + 1);
    if (!runningOnWindows())
        return {{"one file's paths", {path, folder + "//" + name, folder + "/./" + name}}};
    Spellings ascii{"ASCII case and backslashes",
                    {path, path + "\\", folder + "\\\\" + name, asciiUpper(path)}};
    // The same key under letters that differ in case beyond ASCII; none
    // where the ANSI code page has no byte for them.
    Spellings unicode{"letter case beyond ASCII", {}};
    for (const char16_t* spelt :
         {u"\u00C4pfel\u00D6l", u"\u00E4pfel\u00F6l", u"\u00C4PFEL\u00D6L", u"\u00E4PfEl\u00F6L"}) {
        const std::optional<std::string> text = runTextOf(spelt);
        if (!text) {
            unicode.paths.clear();
            break;
        }
        unicode.paths.push_back(path + "\\" + *text);
    }
    // A key whose full name, as the registry reports it, takes more than
    // the first room the store gives it.
    const std::string longer = path + "\\" + std::string(150, 'n');
    Spellings longName{"a long name", {longer, asciiUpper(longer), longer + "\\"}};
    return {ascii, unicode, longName};
}

// Runs at the same time, each changing another setting of one service, never
// undo each other's change: each run's read of the settings in force and its
// write of the whole record are one unit, also when they name the store in
// different ways, as a table of spellings. And each report, printed after its commit, shows its own
// change.
TEST(StoreLoadRun, RunsAtOnceChangingOneServiceKeepEveryChange) {
    struct Change {
        const char* setting;
        size_t column;      // where its value stands in the row of service 2
        const char* shown;  // the value's field
    };
    const Change changes[] = {
        {"/SMX:5000", kMaxSendMarker + 1, "  5000"},
        {"/WSS:1000", kSendBufferMarker + 1, "   1000"},
        {"/WSR:2000", kReceiveBufferMarker + 1, "   2000"},
        {"/ST:40", kSendTimeoutMarker + 1, "  40"},
        {"/RT:30", kReceiveTimeoutMarker + 1, "  30"},
        {"/SC:100,10", kThresholdMarker + 1, "    10"},
        {"/KA:1", kKeepaliveColumn, "1"},
        {"/NGL:0", kNagleColumn, "0"},
    };
    StoreLocation location;
    const int rounds = runningOnWindows() ? 3 : 12;
    for (const Spellings& spellings : spellingsOf(location.path())) {
        SCOPED_TRACE(spellings.what);
        if (spellings.paths.empty()) continue;
        ToolOptions first = location.runOptions();
        first.env["VELOCAN_STORE"] = spellings.paths.front();
        for (const int runs : {2, 8}) {
            for (int round = 0; round < rounds; ++round) {
                SCOPED_TRACE(std::to_string(runs) + " runs, round " + std::to_string(round));
                ASSERT_EQ(runTool({"/SVC:2", "/RMV"}, first).exitCode, 1);
                std::vector<ToolRun> results(runs);
                std::vector<std::thread> threads;
                for (int r = 0; r < runs; ++r)
                    threads.emplace_back([&, r] {
                        ToolOptions options = first;
                        options.env["VELOCAN_STORE"] = spellings.paths[r % spellings.paths.size()];
                        results[r] = runTool({"/SVC:2", changes[r].setting}, options);
                    });
                for (std::thread& t : threads) t.join();
                for (int r = 0; r < runs; ++r) {
                    const Change& c = changes[r];
                    EXPECT_EQ(results[r].exitCode, 1) << c.setting << results[r].err;
                    EXPECT_EQ(withoutWaitNotices(results[r].err), "") << c.setting;
                    const std::string row = lineStartingWith(results[r].out, " 2 ");
                    ASSERT_GT(row.size(), c.column + std::string(c.shown).size()) << c.setting;
                    EXPECT_EQ(row.substr(c.column, std::string(c.shown).size()), c.shown)
                        << c.setting << ": " << row;
                }
                const std::string row = lineStartingWith(runTool({"/SVC:2"}, first).out, " 2 ");
                for (int r = 0; r < runs; ++r) {
                    const Change& c = changes[r];
                    EXPECT_EQ(row.substr(c.column, std::string(c.shown).size()), c.shown)
                        << c.setting << " lost: " << row;
                }
            }
        }
    }
}

}  // namespace

// Exports of two stores into one file at once: each run writes a temporary
// file of its own and renames it over the file, so that every run says the
// file was written, and the file, read while they run and after, is always
// one whole document of the two, with no temporary file left beside it.
TEST(StoreLoadRun, ExportsIntoOneFileAtOnceLeaveOneWholeDocument) {
    constexpr int kRounds = 4, kRuns = 24;
    const StoreLocation stores[2];
    std::string documents[2];
    for (int s = 0; s < 2; ++s) {
        const ToolOptions options = stores[s].runOptions();
        ASSERT_EQ(
            runTool({"/SVC:" + std::to_string(4 + s), "/SC:" + std::to_string(5000 + s)}, options)
                .exitCode,
            1);
        const ToolRun exported = runTool({"/EXPORT"}, options);
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        documents[s] = exported.out;
    }
    ASSERT_NE(documents[0], documents[1]);
    const TempDir folder;
    const std::string path = folder.file("baseline.json");
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<ToolRun> runs(kRuns);
        std::vector<std::thread> threads;
        for (int i = 0; i < kRuns; ++i)
            threads.emplace_back(
                [&, i] { runs[i] = runTool({"/EXPORT:" + path}, stores[i % 2].runOptions()); });
        // A reader meanwhile sees no file yet or a whole document, never a
        // part. Not on Windows, where a reader's open file is one that no
        // rename may replace.
        std::atomic<bool> done{runningOnWindows()};
        std::vector<std::string> seen;
        std::thread reader([&] {
            while (!done) {
                const std::string text = readFile(path);
                if (!text.empty() && text != documents[0] && text != documents[1])
                    seen.push_back(text);
            }
        });
        for (std::thread& t : threads) t.join();
        done = true;
        reader.join();
        EXPECT_EQ(seen.size(), 0u) << (seen.empty() ? "" : seen.front());
        for (int i = 0; i < kRuns; ++i) {
            EXPECT_EQ(runs[i].exitCode, 0) << i << ": " << runs[i].err;
            EXPECT_EQ(runs[i].out, "Baseline written to " + path + ".\n") << i;
        }
        const std::string text = readFile(path);
        EXPECT_TRUE(text == documents[0] || text == documents[1]) << text;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"baseline.json"});
    }
}
