// The built tool against the SQLite store as files an administrator meets:
// a store the user may only read, a WAL the user cannot write, names that
// look like SQLite URIs, XDG's rules, and an output that goes away.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/keepalive_sysroot.h"
#include "support/report_text.h"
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

void execute(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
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
            runTool({"-c", "ulimit -v 65536 && exec \"$0\" /SVC:3", toolPath()}, options);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kBanner);
        EXPECT_EQ(r.err, "*ERROR* " + location.path() +
                             ": the override of service 3 for the global level is damaged: " +
                             damage.reason + "\n");
    }
}

// A new store is its user's alone, in whatever folder it lies: the file, its
// WAL and index 0600, the folders the tool makes 0700.
TEST(StoreNames, ANewStoreIsItsUsersAlone) {
    TempDir home;
    ToolOptions options;
    options.env["VELOCAN_STORE"] = home.file("shared/velocan/store.db");
    ASSERT_EQ(runTool({"/SVC:4", "/KA:0"}, options).exitCode, 1);
    auto mode = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
    };
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(mode(home.file("shared/velocan/store.db") + suffix), 0600u) << suffix;
    for (const char* folder : {"shared", "shared/velocan"})
        EXPECT_EQ(mode(home.file(folder)), 0700u) << folder;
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
    ASSERT_EQ(runTool({"/SVC:4", "/KA:0"}, options).exitCode, 1);
    EXPECT_TRUE(fs::is_regular_file(home.file(".config/velocan/store.db")));
    EXPECT_FALSE(fs::exists("relative"));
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
