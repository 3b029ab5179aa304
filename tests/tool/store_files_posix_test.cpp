// The built tool against the SQLite store as files an administrator meets:
// a store the user may only read, a WAL the user cannot write, names that
// look like SQLite URIs, XDG's rules, and an output that goes away.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/keepalive_sysroot.h"
#include "support/report_text.h"
#include "support/sqlite_reading.h"
#include "support/store_location.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// A run of the tool as nobody, whom file permissions bind as they do a user.
ToolRun runAsNobody(const StoreLocation& location, const std::vector<std::string>& switches) {
    ToolOptions options = location.runOptions();
    options.program = "setpriv";
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                     toolPath()};
    args.insert(args.end(), switches.begin(), switches.end());
    return runTool(args, options);
}

// Lets nobody reach the store's folder, whose files keep their owners.
void openFolderTo(const StoreLocation& location) {
    fs::permissions(location.folder().path(), fs::perms(0755));
    fs::permissions(location.folder().file("velocan"), fs::perms(0755));
}

void checkpointAndClose(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

class StoreFiles : public ::testing::Test {
  protected:
    StoreLocation location;

    void SetUp() override {
        std::ofstream(location.folder().file("yes")) << "y\n";
        ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
        ASSERT_EQ(runTool({"/SVC:2,3", "/SC:100"}, location.runOptions()).exitCode, 2);
    }
};

// The report shows what the store holds, and no "*": nothing was stored.
void expectShownAsItIs(const ToolRun& r) {
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(lineStartingWith(r.out, " 2 ").substr(kLevelColumn, 21), "G10 |    100 |    100");
    EXPECT_EQ(markersIn(lineStartingWith(r.out, " 2 ")), "        ");
    EXPECT_EQ(markersIn(lineStartingWith(r.out, " 3 ")), "        ");
}

TEST_F(StoreFiles, AStoreTheUserMayOnlyReadIsShownAsItIsAndItsChangesRefused) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root, to run the tool as another user";
    openFolderTo(location);
    // With its WAL and index beside it, as runs leave them, and without, as
    // an sqlite3 session closing last leaves it.
    for (const bool walKept : {true, false}) {
        SCOPED_TRACE(walKept ? "with its WAL" : "without a WAL");
        if (!walKept) checkpointAndClose(location.path());
        const std::vector<std::string> before = location.contents();
        const ToolRun r = runAsNobody(location, {"/SVC:2,3", "/KA:1"});
        expectShownAsItIs(r);
        EXPECT_EQ(r.err,
                  "*ERROR* " + location.path() + ": the store can be read but not changed\n");
        EXPECT_EQ(location.contents(), before);
        const ToolRun clear = runAsNobody(location, {"/CLR"});
        EXPECT_EQ(location.contents(), before);
    }
}

TEST_F(StoreFiles, AWalTheUserCannotWriteIsReadAndTheChangesAreRefused) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root, to run the tool as another user";
    openFolderTo(location);
    const std::vector<std::string> before = location.contents();
    // Everything the user's own but the WAL, which a run as root created.
    // (SQLite run as root hands a WAL to the database's owner: the owners are
    // set after the last look.)
    ASSERT_TRUE(fs::exists(location.path() + "-wal"));
    for (const char* suffix : {"", "-shm"})
        ASSERT_EQ(chown((location.path() + suffix).c_str(), kNobody, kNobody), 0) << suffix;
    ASSERT_EQ(chown((location.path() + "-wal").c_str(), 0, 0), 0);
    ASSERT_EQ(chown(location.folder().file("velocan").c_str(), kNobody, kNobody), 0);
    const ToolRun r = runAsNobody(location, {"/SVC:2,3", "/KA:1"});
    expectShownAsItIs(r);
    EXPECT_EQ(r.err, "*ERROR* " + location.path() + ": attempt to write a readonly database\n");
    EXPECT_EQ(location.contents(), before);
}

// A store that can only be read and also holds a damaged record: the run
// says once, on one line, what stops it first, and shows no report.
TEST_F(StoreFiles, AStoreTheUserMayOnlyReadWithADamagedRecordGivesOneErrorLine) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root, to run the tool as another user";
    ASSERT_TRUE(location.putRawOverride("", "5", std::string(61, 'x')));
    openFolderTo(location);
    const std::vector<std::string> before = location.contents();
    for (const std::vector<std::string>& switches :
         {std::vector<std::string>{"/SVC:2,3", "/KA:1"}, std::vector<std::string>{"/SVC:2"}}) {
        SCOPED_TRACE(switches.back());
        const ToolRun r = runAsNobody(location, switches);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kBanner);
        EXPECT_EQ(r.err.rfind("*ERROR* " + location.path() + ": ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(location.contents(), before);
    }
}

// Whether the database file's header says WAL (read and write versions 2).
bool inWalMode(const std::string& path) {
    const std::string header = readFile(path).substr(0, 20);
    return header.size() == 20 && header[18] == 2 && header[19] == 2;
}

// The store's files, each with its size and a hash of its bytes, as they lie.
std::map<std::string, std::string> filesOf(const StoreLocation& location) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(location.folder().file("velocan"))) {
        const std::string bytes = readFile(entry.path().string());
        files[entry.path().filename().string()] = std::to_string(bytes.size()) + " bytes, hash " +
                                                  std::to_string(std::hash<std::string>{}(bytes));
    }
    return files;
}

// A run that only reads changes nothing in the files, whatever it finds: a
// store in the rollback journal (made with the DDL) is not switched to WAL,
// and a WAL store whose WAL or index is gone gets neither back. A run that
// may write switches, or creates them, within its wait bound.
TEST(StoreReadOnly, ARunThatOnlyReadsChangesNothingInTheFiles) {
    struct Start {
        const char* what;
        bool viaTool;  // a run of the tool has made it a WAL store
    };
    for (const Start start : {Start{"the DDL's store", false}, Start{"a WAL store after an "
                                                                     "sqlite3 session",
                                                                     true}}) {
        SCOPED_TRACE(start.what);
        StoreLocation location;
        ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
        if (start.viaTool) {
            ASSERT_EQ(runTool({"/SVC:2", "/SC:100"}, location.runOptions()).exitCode, 1);
            checkpointAndClose(location.path());
        }
        ASSERT_FALSE(fs::exists(location.path() + "-wal"));
        const std::map<std::string, std::string> before = filesOf(location);
        const ToolRun report = runTool({"/SVC:2"}, location.runOptions());
        EXPECT_EQ(report.exitCode, 1);
        EXPECT_EQ(report.err, "");
        EXPECT_EQ(lineStartingWith(report.out, " 2 ").substr(kLevelColumn, 1),
                  start.viaTool ? "G" : " ");
        EXPECT_EQ(filesOf(location), before);
        EXPECT_EQ(runTool({"/SVC:2", "/SC:200"}, location.runOptions()).exitCode, 1);
        EXPECT_TRUE(inWalMode(location.path()));
    }
}

void execute(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Less memory than the record of 120 MB below, which a run that read it whole
// would not have. AddressSanitizer's shadow memory and a checker that runs
// the tool (valgrind) need far more address space than that, so a tool built
// with the one or run under the other runs without the bound.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

std::string memoryBound() {
    if (kAddressSanitizer || std::getenv("DRAVOLIN_TOOL_WRAPPER") != nullptr) return "";
    return "ulimit -v 65536 && ";
}

// A record is checked for its type and size before it is read: a text is not
// a record whatever its length, and a huge value is refused without being
// read whole (the run may not have the memory it would take).
TEST_F(StoreFiles, ADamagedRecordIsNamedForWhatIsWrongWithIt) {
    struct Damage {
        const char* what;
        const char* value;
        const char* reason;
    };
    const Damage damages[] = {
        {"a text of 60 characters", "printf('%60s', 'x')", "not a binary value"},
        {"61 bytes", "zeroblob(61)", "61 bytes instead of 60"},
        {"a blob of 120 MB", "zeroblob(120000000)", "120000000 bytes instead of 60"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        execute(location.path(), std::string("UPDATE overrides SET record = ") + damage.value +
                                     " WHERE system = '' AND service = '3'");
        ToolOptions options = location.runOptions();
        options.program = "sh";
        const ToolRun r =
            runTool({"-c", memoryBound() + "exec \"$0\" /SVC:3", toolPath()}, options);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kBanner);
        EXPECT_EQ(r.err, "*ERROR* " + location.path() +
                             ": the override of service 3 for the global level is damaged: " +
                             damage.reason + "\n");
    }
}

// Where a run makes a store's files, and the umask it runs with.
struct NewFiles {
    const char* what;
    const char* umask;
    void (*prepare)(const std::string& path);  // nullptr: nothing is there yet
};

// A store of the user's whose WAL and index an sqlite3 session closing last
// removed: the next run makes them anew.
void walAndIndexRemoved(const std::string& path) {
    ToolOptions options;
    options.env["VELOCAN_STORE"] = path;
    ASSERT_EQ(runTool({"/SVC:4", "/KA:1"}, options).exitCode, 1);
    checkpointAndClose(path);
    ASSERT_FALSE(fs::exists(path + "-wal"));
}

// The DDL's store, which its administrator has kept to themselves, in the
// rollback journal: the run's switch to WAL makes the WAL and index.
void privateDdlStore(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    execute(path, kProductSchema);
    fs::permissions(path, fs::perms(0600));
}

const NewFiles kNewFiles[] = {
    {"a new store, with the usual umask", "022", nullptr},
    {"a new store, with a umask that lets everyone read and write", "0", nullptr},
    {"a new store, with a umask that keeps everything private", "077", nullptr},
    {"a WAL and index made anew, with a umask that lets everyone read and write", "0",
     walAndIndexRemoved},
    {"a WAL and index made by the switch to WAL, with a umask that lets everyone read and write",
     "0", privateDdlStore},
};

// A new store is its user's alone, in whatever folder it lies and whatever
// the umask: the file, its WAL and index 0600 (SQLite gives a WAL and index
// the mode of their database, which a store the tool makes has from the
// start), the folders the tool makes 0700.
TEST(StoreNames, ANewStoreIsItsUsersAlone) {
    auto mode = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
    };
    for (const NewFiles& files : kNewFiles) {
        SCOPED_TRACE(files.what);
        TempDir home;
        const std::string path = home.file("shared/velocan/store.db");
        if (files.prepare != nullptr) files.prepare(path);
        ToolOptions options;
        options.program = "sh";
        options.env["VELOCAN_STORE"] = path;
        const ToolRun r = runTool({"-c", std::string("umask ") + files.umask + "; exec \"$@\"",
                                   "sh", toolPath(), "/SVC:4", "/KA:0"},
                                  options);
        ASSERT_EQ(r.exitCode, 1) << r.err;
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(mode(path + suffix), 0600u) << suffix;
        if (files.prepare != nullptr) continue;
        for (const char* folder : {"shared", "shared/velocan"})
            EXPECT_EQ(mode(home.file(folder)), 0700u) << folder;
    }
}

// In a folder the user cannot write, a store is read as it is: in the
// rollback journal, or in WAL with its committed changes still in the WAL
// and no index beside it (as a copy or a backup leaves it), whose index
// SQLite then builds in memory. The report shows what it holds, a change is
// refused, and the files stay as they were.
TEST_F(StoreFiles, AStoreInAFolderTheUserCannotWriteShowsWhatItHolds) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root, to run the tool as another user";
    openFolderTo(location);
    for (const bool rollback : {false, true}) {
        SCOPED_TRACE(rollback ? "in the rollback journal" : "in WAL without its index");
        if (rollback) {
            checkpointAndClose(location.path());
            execute(location.path(), "PRAGMA journal_mode=DELETE");
            ASSERT_FALSE(inWalMode(location.path()));
            // The user's own file, in a folder that is not.
            ASSERT_EQ(chown(location.path().c_str(), kNobody, kNobody), 0);
        } else {
            ASSERT_GT(fs::file_size(location.path() + "-wal"), 0u);
            fs::remove(location.path() + "-shm");
        }
        const std::map<std::string, std::string> before = filesOf(location);
        const ToolRun report = runAsNobody(location, {"/SVC:2,3"});
        EXPECT_EQ(report.exitCode, 2);
        EXPECT_EQ(report.err, "");
        EXPECT_EQ(lineStartingWith(report.out, " 2 ").substr(kLevelColumn, 21),
                  "G10 |    100 |    100");
        const ToolRun change = runAsNobody(location, {"/SVC:2,3", "/KA:1"});
        expectShownAsItIs(change);
        // SQLite's own words where the switch to WAL is what is refused.
        EXPECT_EQ(change.err, "*ERROR* " + location.path() + ": " +
                                  (rollback ? "attempt to write a readonly database"
                                            : "the store can be read but not changed") +
                                  "\n");
        EXPECT_EQ(filesOf(location), before);
    }
}

// Names are files: SQLite reads "file:" names as URIs whatever it was built
// with, so such a name must still be a file of that very name.
TEST(StoreNames, ANameLikeAnSqliteUriIsAFileOfThatName) {
    TempDir folder;
    for (const std::string name : {"file:x.db?mode=memory", "file:y.db?nolock=1&vfs=unix-none"}) {
        SCOPED_TRACE(name);
        ToolOptions options;
        options.program = "sh";
        options.env["VELOCAN_STORE"] = name;
        const std::string script = "cd \"$1\" && shift && exec \"$@\"";
        ASSERT_EQ(
            runTool({"-c", script, "sh", folder.path(), toolPath(), "/SVC:4", "/SC:300"}, options)
                .exitCode,
            1);
        EXPECT_TRUE(fs::is_regular_file(folder.file(name)));
        const ToolRun again =
            runTool({"-c", script, "sh", folder.path(), toolPath(), "/SVC:4"}, options);
        EXPECT_EQ(lineStartingWith(again.out, " 4 ").substr(kLevelColumn, 21),
                  "G01 |    300 |    300");
    }
}

// XDG_CONFIG_HOME names a place only when it is absolute; a relative one is
// as if unset, and the store is under $HOME/.config.
TEST(StoreNames, ARelativeXdgConfigHomeIsIgnored) {
    TempDir home;
    ToolOptions options;
    options.env["VELOCAN_STORE"] = std::nullopt;
    options.env["HOME"] = home.path();
    options.env["XDG_CONFIG_HOME"] = "relative/config";
    // Started in a folder of the test's own, which goes whatever the run made.
    options.workingDir = home.path();
    ASSERT_EQ(runTool({"/SVC:4", "/KA:0"}, options).exitCode, 1);
    EXPECT_TRUE(fs::is_regular_file(home.file(".config/velocan/store.db")));
    EXPECT_FALSE(fs::exists(home.file("relative")));
}

// VELOCAN_STORE unset and XDG_CONFIG_HOME absolute: the store is under it,
// not under $HOME.
TEST(StoreNames, AnAbsoluteXdgConfigHomeHoldsTheStore) {
    TempDir home, config;
    ToolOptions options;
    options.env["VELOCAN_STORE"] = std::nullopt;
    options.env["HOME"] = home.path();
    options.env["XDG_CONFIG_HOME"] = config.path();
    options.workingDir = home.path();
    ASSERT_EQ(runTool({"/SVC:4", "/KA:0"}, options).exitCode, 1);
    EXPECT_TRUE(fs::is_regular_file(config.file("velocan/store.db")));
    EXPECT_FALSE(fs::exists(home.file(".config")));
}

// The folders a run makes for a new store are the user's alone, whatever the
// user's umask lets others have.
TEST(StoreNames, TheFoldersARunMakesAreTheUsersAlone) {
    TempDir folder;
    ToolOptions options;
    options.program = "sh";
    options.env["VELOCAN_STORE"] = folder.file("a/b/store.db");
    ASSERT_EQ(runTool({"-c", "umask 0; exec \"$@\"", "sh", toolPath(), "/SVC:4", "/KA:0"}, options)
                  .exitCode,
              1);
    for (const char* made : {"a", "a/b"}) {
        struct stat st;
        ASSERT_EQ(stat(folder.file(made).c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
}

// A reader that goes away does not decide what the run changes: the run
// completes its unit, whether its output was closed before its first line
// (the banner, which comes before any change) or after its first byte.
TEST_F(StoreFiles, ARunWhoseOutputGoesAwayCompletesItsChange) {
    ToolOptions options = location.runOptions();
    options.program = "sh";
    struct Reader {
        const char* what;
        const char* writer;  // runs the tool, whose path is $1
        const char* reader;
    };
    const Reader readers[] = {
        {"closed before the first line", "sleep 0.3; exec", "(exec 0<&-; sleep 1)"},
        {"closed after one byte", "exec", "head -c 1 >/dev/null"},
    };
    int environments = 0;
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.what);
        const std::string value = std::to_string(1000 + environments);
        const ToolRun r = runTool({"-c",
                                   std::string("(") + reader.writer +
                                       " \"$1\" /SVC:ALL /SC:" + value + ") | " + reader.reader,
                                   "sh", toolPath()},
                                  options);
        EXPECT_EQ(r.err, "");
        const ToolRun check = runTool({"/SVC:18"}, location.runOptions());
        EXPECT_EQ(lineStartingWith(check.out, "18 ").substr(kSendCacheMarker + 1, 6),
                  std::string(6 - value.size(), ' ') + value);
        ASSERT_TRUE(location.addEnvironment("Env" + std::to_string(++environments), {"HOSTB"}));
        const ToolRun clear = runTool(
            {"-c", std::string("(") + reader.writer + " \"$1\" /CLR < \"$2\") | " + reader.reader,
             "sh", toolPath(), location.folder().file("yes")},
            options);
        EXPECT_EQ(clear.err, "");
        EXPECT_EQ(overrideLines(location.contents()), std::vector<std::string>{});
    }
}

}  // namespace
