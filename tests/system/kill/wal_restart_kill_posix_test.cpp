// The SQLite store's WAL once a run has copied it back into the database: the
// built tool starts it again in place, so the file keeps its size and the
// next commit overwrites it from its beginning. Every case starts from the
// same store, just before a run whose commit copies the WAL back, and kills
// with SIGKILL where strace finds the call (it reaches the static tool): the
// store stays whole and holds the last committed values, whatever is left of
// older frames beyond the new ones.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "support/report_text.h"
#include "support/sqlite_reading.h"
#include "support/store_location.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "support/traced_run.h"

namespace fs = std::filesystem;

namespace {

const char* const kSuffixes[] = {"", "-wal", "-shm"};
constexpr uint32_t kCopyingValue = 801;  // stored by the run that copies back
constexpr uint32_t kNextValue = 802;     // by the changing run after it

uint32_t word(const std::string& bytes, size_t at) {
    uint32_t big = 0;
    for (size_t i = 0; i < 4; ++i) big = big << 8 | static_cast<uint8_t>(bytes[at + i]);
    return big;
}

// The frames at the WAL's beginning that carry its header's salts: those of
// its last start, which recovery may take. None when the header is not a
// WAL's (zeroed, or an empty file).
int framesOfTheWal(const std::string& path) {
    const std::string wal = readFile(path);
    if (wal.size() < 32 || (word(wal, 0) & 0xFFFFFFFE) != 0x377f0682) return 0;
    const size_t frame = 24 + word(wal, 8);
    int frames = 0;
    for (size_t at = 32; at + frame <= wal.size(); at += frame, ++frames)
        if (wal.compare(at + 8, 8, wal, 16, 8) != 0) break;
    return frames;
}

std::vector<std::string> changing(uint32_t value) {
    return {"/SVC:ALL", "/SC:" + std::to_string(value)};
}

// A run's calls of `syscalls` on the store's WAL and index (and with
// `database` set, on the database file too), as strace shows them; or, with
// `kill` set, the run killed on entering the `when`-th of `kill` among them
// (the calls before it are made, that one is not).
struct Traced {
    std::vector<std::string> calls;
    ToolRun run;
};
Traced traceRun(const StoreLocation& location, const std::vector<std::string>& switches,
                const std::string& syscalls, const std::string& kill = "", size_t when = 0,
                bool database = false) {
    const TempDir dir;
    ToolOptions options = location.runOptions();
    options.program = "strace";
    allowTracing(options);
    std::vector<std::string> args = {"-qq",
                                     "-o",
                                     dir.file("trace"),
                                     "-P",
                                     location.path() + "-wal",
                                     "-P",
                                     location.path() + "-shm",
                                     "-e",
                                     "trace=" + syscalls};
    if (database) {
        args.push_back("-P");
        args.push_back(location.path());
    }
    if (!kill.empty()) {
        args.push_back("-e");
        args.push_back("inject=" + kill + ":signal=KILL:when=" + std::to_string(when));
    }
    args.push_back(toolPath());
    args.insert(args.end(), switches.begin(), switches.end());
    Traced traced;
    traced.run = runTool(args, options);
    std::istringstream lines(readFile(dir.file("trace")));
    for (std::string line; std::getline(lines, line);)
        if (line.find('(') != std::string::npos) traced.calls.push_back(line);
    return traced;
}

bool isCall(const std::string& call, const std::string& name) {
    return call.rfind(name + "(", 0) == 0;
}

// How many calls named `name` are among `calls` up to `end`.
size_t countOf(const std::vector<std::string>& calls, const std::string& name, size_t end) {
    size_t count = 0;
    for (size_t i = 0; i < end && i < calls.size(); ++i) count += isCall(calls[i], name);
    return count;
}

// Where the WAL is started again in the run that copies it back: the last
// write or cut of the WAL.
size_t restartOf(const std::vector<std::string>& calls) {
    size_t last = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
        if (isCall(calls[i], "pwrite64") || isCall(calls[i], "ftruncate")) last = i;
    return last;
}

// A kill point: the call to kill on and which of them, from a whole run's
// calls (of pwrite64, ftruncate, fcntl and fdatasync on the WAL and index).
struct KillPoint {
    std::string syscall;
    size_t when;
};
using FindKill = std::function<KillPoint(const std::vector<std::string>& calls)>;

const FindKill kNoKill;
// On entering the call that starts the WAL again: the copy is made.
const FindKill kJustBeforeTheRestart = [](const std::vector<std::string>& calls) {
    const size_t at = restartOf(calls);
    const std::string name = isCall(calls[at], "ftruncate") ? "ftruncate" : "pwrite64";
    return KillPoint{name, countOf(calls, name, at + 1)};
};
// On entering the call after it, a lock of the index.
const FindKill kJustAfterTheRestart = [](const std::vector<std::string>& calls) {
    return KillPoint{"fcntl", countOf(calls, "fcntl", restartOf(calls)) + 1};
};
// The first commit on a WAL started again writes its header and syncs it,
// then writes its frames and syncs them.
const FindKill kAfterTheHeaderBeforeTheFrames = [](const std::vector<std::string>& calls) {
    size_t firstSync = 0;
    while (firstSync < calls.size() && !isCall(calls[firstSync], "fdatasync")) ++firstSync;
    return KillPoint{"pwrite64", countOf(calls, "pwrite64", firstSync) + 1};
};
const FindKill kAfterTheFramesBeforeTheirSync = [](const std::vector<std::string>& calls) {
    return KillPoint{"fdatasync", countOf(calls, "fdatasync", calls.size())};
};

const char kTraced[] = "pwrite64,ftruncate,fcntl,fdatasync";

class WalRestart : public ::testing::Test {
  protected:
    StoreLocation location;
    TempDir snapshot;

    std::string wal() const { return location.path() + "-wal"; }

    // Changing runs until one copies the WAL back, twice, so that the WAL
    // has been started again once and holds frames of two starts; the store
    // as it was before the second such run is kept to start every case from.
    void SetUp() override {
        ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
        int copies = 0;
        for (uint32_t value = 100; copies < 2; ++value) {
            ASSERT_LT(value, 300u) << "no run copied the WAL back";
            for (const char* suffix : kSuffixes)
                if (fs::exists(location.path() + suffix))
                    fs::copy_file(location.path() + suffix,
                                  snapshot.file(std::string("s") + suffix),
                                  fs::copy_options::overwrite_existing);
            const int before = framesOfTheWal(wal());
            ASSERT_EQ(runTool(changing(value), location.runOptions()).exitCode, 18);
            copies += before > 0 && framesOfTheWal(wal()) == 0;
        }
    }

    void restore() {
        for (const char* suffix : kSuffixes)
            fs::copy_file(snapshot.file(std::string("s") + suffix), location.path() + suffix,
                          fs::copy_options::overwrite_existing);
    }

    // A run of `switches`, killed where `find` says in a whole run of the
    // same from the same state (made again by `prepare`).
    void runKilled(const std::vector<std::string>& switches, const FindKill& find,
                   const std::function<void()>& prepare) {
        if (!find) {
            ASSERT_EQ(runTool(switches, location.runOptions()).exitCode, 18);
            return;
        }
        prepare();
        const Traced whole = traceRun(location, switches, kTraced);
        ASSERT_EQ(whole.run.exitCode, 18) << whole.run.err;
        const KillPoint point = find(whole.calls);
        SCOPED_TRACE("killed on " + point.syscall + " " + std::to_string(point.when));
        prepare();
        const Traced killed = traceRun(location, switches, kTraced, point.syscall, point.when);
        ASSERT_NE(killed.run.exitCode, 18) << "the run was not killed";
    }
};

// The readers after each case: the tool's report (on a store whose index
// is gone, in its case, which a run that only reads rebuilds in its own
// memory), SQLite's own read, and in its case the sqlite3 shell.
enum class Reader { Tool, ToolWithoutIndex, Sqlite3 };

TEST_F(WalRestart, AfterACopyBackEveryReaderFindsTheLastCommittedValues) {
    const struct {
        const char* what;
        FindKill copyKill;  // in the run that copies back
        bool nextRun;       // a changing run after it
        FindKill nextKill;  // in that run
        uint32_t expected;
        Reader reader;
    } cases[] = {
        {"a read-only run after the copy", kNoKill, false, kNoKill, kCopyingValue, Reader::Tool},
        {"a changing run after the copy", kNoKill, true, kNoKill, kNextValue, Reader::Tool},
        {"a read-only run after the copy, the index gone", kNoKill, false, kNoKill, kCopyingValue,
         Reader::ToolWithoutIndex},
        {"an sqlite3 read after the copy", kNoKill, false, kNoKill, kCopyingValue, Reader::Sqlite3},
        {"an sqlite3 read after the next commit", kNoKill, true, kNoKill, kNextValue,
         Reader::Sqlite3},
        {"a kill just before the WAL is started again", kJustBeforeTheRestart, false, kNoKill,
         kCopyingValue, Reader::Tool},
        {"a kill just after the WAL is started again", kJustAfterTheRestart, false, kNoKill,
         kCopyingValue, Reader::Tool},
        {"a kill just after the WAL is started again, then a changing run", kJustAfterTheRestart,
         true, kNoKill, kNextValue, Reader::Tool},
        {"a kill of the next commit after its header, before its frames", kNoKill, true,
         kAfterTheHeaderBeforeTheFrames, kCopyingValue, Reader::Tool},
        {"a kill of the next commit just after its frames, before their sync", kNoKill, true,
         kAfterTheFramesBeforeTheirSync, kNextValue, Reader::Sqlite3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restore();
        const auto walSize = fs::file_size(wal());
        runKilled(changing(kCopyingValue), c.copyKill, [&] { restore(); });
        if (!c.copyKill) {
            EXPECT_EQ(fs::file_size(wal()), walSize) << "the WAL keeps its size";
            EXPECT_EQ(framesOfTheWal(wal()), 0) << "the copy leaves the WAL no frame";
        }
        if (c.nextRun) {
            const TempDir copied;
            for (const char* suffix : kSuffixes)
                fs::copy_file(location.path() + suffix, copied.file(std::string("c") + suffix));
            runKilled(changing(kNextValue), c.nextKill, [&] {
                for (const char* suffix : kSuffixes)
                    fs::copy_file(copied.file(std::string("c") + suffix), location.path() + suffix,
                                  fs::copy_options::overwrite_existing);
            });
            if (!c.nextKill) {
                EXPECT_EQ(fs::file_size(wal()), walSize) << "the next commit overwrites the WAL";
                EXPECT_EQ(framesOfTheWal(wal()), 1) << "it starts at the WAL's beginning";
            }
        }
        if (HasFailure()) return;
        if (c.reader == Reader::ToolWithoutIndex) fs::remove(location.path() + "-shm");
        const ToolRun report = runTool({"/SVC:ALL"}, location.runOptions());
        EXPECT_EQ(report.err, "");
        const std::vector<std::string> rows = serviceRows(report.out);
        ASSERT_EQ(rows.size(), 19u) << report.out;
        EXPECT_EQ(rows[4].substr(kSendCacheMarker, 7), "    " + std::to_string(c.expected));
        if (c.reader == Reader::ToolWithoutIndex) {
            EXPECT_FALSE(fs::exists(location.path() + "-shm")) << "a run that only reads";
        }
        std::string integrity;
        const std::vector<uint32_t> eighteen(18, c.expected);
        EXPECT_EQ(globalSendCaches(location.path(), integrity),
                  std::multiset<uint32_t>(eighteen.begin(), eighteen.end()));
        EXPECT_EQ(integrity, "ok");
        if (c.reader == Reader::Sqlite3) {
            ToolOptions shell;
            shell.program = "sqlite3";
            const ToolRun read =
                runTool({location.path(),
                         "PRAGMA integrity_check; SELECT count(*), "
                         "min(hex(substr(record, 5, 4))), max(hex(substr(record, 5, 4))) "
                         "FROM overrides WHERE system = ''"},
                        shell);
            char hex[16];
            std::snprintf(hex, sizeof hex, "%02X%02X0000", c.expected & 0xFF, c.expected >> 8);
            EXPECT_EQ(read.out, "ok\n18|" + std::string(hex) + "|" + hex + "\n") << read.err;
        }
        // The next change works on the store as the case left it.
        EXPECT_EQ(runTool(changing(900), location.runOptions()).exitCode, 18);
        if (HasFailure()) return;
    }
}

// The copy back begins with a sync of the WAL, which the commit just before
// it has synced: the store's layer makes none, as nothing was written since.
// A WAL that was written is still synced: the next commit, on the WAL started
// again, syncs its new header and then its frames. A kill of the copying run
// on its database's sync, after the skipped one, loses nothing.
TEST_F(WalRestart, TheCopyMakesNoSyncOfAWalThatItsCommitSynced) {
    restore();
    const Traced copying = traceRun(location, changing(kCopyingValue), "fdatasync");
    ASSERT_EQ(copying.run.exitCode, 18) << copying.run.err;
    EXPECT_EQ(copying.calls.size(), 1u) << "the commit's sync alone";
    const Traced next = traceRun(location, changing(kNextValue), "fdatasync");
    ASSERT_EQ(next.run.exitCode, 18) << next.run.err;
    EXPECT_EQ(next.calls.size(), 2u) << "the new header's sync and the frames'";

    restore();
    const Traced whole = traceRun(location, changing(kCopyingValue), "fdatasync", "", 0, true);
    ASSERT_EQ(whole.calls.size(), 2u) << "the commit's sync of the WAL, the copy's of the database";
    restore();
    const Traced killed =
        traceRun(location, changing(kCopyingValue), "fdatasync", "fdatasync", 2, true);
    ASSERT_NE(killed.run.exitCode, 18) << "the run was not killed";
    const ToolRun report = runTool({"/SVC:ALL"}, location.runOptions());
    EXPECT_EQ(report.err, "");
    const std::vector<std::string> rows = serviceRows(report.out);
    ASSERT_EQ(rows.size(), 19u) << report.out;
    EXPECT_EQ(rows[4].substr(kSendCacheMarker, 7), "    " + std::to_string(kCopyingValue));
    std::string integrity;
    const std::vector<uint32_t> eighteen(18, kCopyingValue);
    EXPECT_EQ(globalSendCaches(location.path(), integrity),
              std::multiset<uint32_t>(eighteen.begin(), eighteen.end()));
    EXPECT_EQ(integrity, "ok");
}

// A WAL that one large unit grew far past the usual few dozen frames is cut
// to nothing by its copy, as SQLite cuts it, so that the store does not keep
// megabytes for nothing. Another program makes the large unit here (the
// tool's own commits are a page or two), leaving its WAL in place.
TEST(WalRestartLimit, AWalGrownPastAMebibyteIsCutByItsCopy) {
    StoreLocation location;
    ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
    ASSERT_EQ(runTool(changing(100), location.runOptions()).exitCode, 18);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(location.path().c_str(), &db), SQLITE_OK);
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(db,
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 20000) INSERT INTO overrides(system, service, record) "
                           "SELECT 'SYS' || i, '4', zeroblob(60) FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_GT(fs::file_size(location.path() + "-wal"), 1u << 20);
    ASSERT_EQ(runTool(changing(101), location.runOptions()).exitCode, 18);
    EXPECT_EQ(fs::file_size(location.path() + "-wal"), 0u);
    std::string integrity;
    const std::vector<uint32_t> eighteen(18, 101);
    EXPECT_EQ(globalSendCaches(location.path(), integrity),
              std::multiset<uint32_t>(eighteen.begin(), eighteen.end()));
    EXPECT_EQ(integrity, "ok");
}

}  // namespace
