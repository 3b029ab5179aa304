// The SQLite store as a file: where it lives, the product's tables, stores an
// administrator made, damaged stores, and a close that leaves the database
// whole.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "os/startup_environment.h"
#include "ostrel/override_store.h"
#include "ostrel/perf_config.h"
#include "ostrel/store_session.h"
#include "ostrel/system_list.h"
#include "support/records.h"
#include "support/store_location.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

const char* const kProductTables[] = {
    "CREATE TABLE environments(position INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE "
    "NOCASE,\n                          active INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE systems(environment TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE "
    "NOCASE,\n                     PRIMARY KEY(environment, name))",
    "CREATE TABLE overrides(system TEXT NOT NULL COLLATE NOCASE, service TEXT NOT NULL, record "
    "BLOB NOT NULL,\n                       PRIMARY KEY(system, service))",
};

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Every file below `folder` with its content.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[entry.path().string()] = entry.is_regular_file() ? readFile(entry.path()) : "<dir>";
    return files;
}

// Runs SQL through the sqlite3 command-line tool, as an administrator does.
ToolRun sqliteTool(const std::string& database, const std::string& sql) {
    ToolOptions options;
    options.program = "/usr/bin/sqlite3";
    options.input = sql;
    return runTool({database}, options);
}

std::string queryOne(const std::string& database, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                result += std::string(text ? text : "") + "\n";
            }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

std::unique_ptr<OverrideStore> openAt(const std::string& path, std::string& error) {
    return openPlatformStore(StoreSettings{path}, std::cerr, error);
}

// A session over the store at `path`, as a run of the tool has one.
struct SessionAt {
    explicit SessionAt(const std::string& path)
        : session(platformStoreOpener(StoreSettings{path}, err), err) {}
    std::ostringstream err;
    StoreSession session;
};

TEST(SqliteStore, CreatesFolderFileAndExactlyTheProductTables) {
    TempDir dir;
    const std::string path = dir.file("a/b/store.db");
    std::string error;
    auto store = openAt(path, error);
    ASSERT_TRUE(store) << error;
    store.reset();
    std::string expected;
    for (const char* table : kProductTables) expected += std::string(table) + "\n";
    EXPECT_EQ(queryOne(path, "SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
              expected);
    EXPECT_EQ(queryOne(path, "PRAGMA integrity_check"), "ok\n");
}

TEST(SqliteStore, ItsPlaceFollowsTheEnvironment) {
    TempDir dir;
    struct Case {
        std::optional<std::string> store, config, home;
        std::string expected;
    } cases[] = {
        {dir.file("explicit.db"), dir.file("xdg"), dir.path(), dir.file("explicit.db")},
        {"", dir.file("xdg"), dir.path(), dir.file("xdg") + "/velocan/store.db"},
        {std::nullopt, dir.file("xdg"), dir.path(), dir.file("xdg") + "/velocan/store.db"},
        {std::nullopt, std::nullopt, dir.file("home"),
         dir.file("home") + "/.config/velocan/store.db"},
        {std::nullopt, "", dir.file("home"), dir.file("home") + "/.config/velocan/store.db"},
        {std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        StartupEnvironment env;
        env.store = c.store;
        env.configHome = c.config;
        env.home = c.home;
        const StoreSettings settings = platformStoreSettings(env);
        EXPECT_EQ(settings.location, c.expected);
        std::string error;
        const bool opened = openPlatformStore(settings, std::cerr, error) != nullptr;
        EXPECT_EQ(opened, !c.expected.empty()) << error;
        if (opened) {
            EXPECT_TRUE(fs::is_regular_file(c.expected));
        } else {
            EXPECT_EQ(error,
                      "override store: neither VELOCAN_STORE, XDG_CONFIG_HOME nor HOME is set");
        }
    }
}

TEST(SqliteStore, AStoreMadeByTheSqliteToolWorksAsItStands) {
    if (!fs::exists("/usr/bin/sqlite3")) GTEST_SKIP() << "no sqlite3 tool";
    TempDir dir;
    const std::string path = dir.file("store.db");
    std::string sql;
    for (const char* table : kProductTables) sql += std::string(table) + ";\n";
    sql +=
        "INSERT INTO environments(position, name, active) VALUES(20, 'Test', 0), (10, 'Prod', 1);\n"
        "INSERT INTO systems VALUES('Prod', 'HOSTB'), ('Prod', 'HOSTA'), ('test', 'HOSTA');\n"
        "INSERT INTO overrides VALUES('hosta', '4', X'" +
        std::string(120, 'A') + "');\n";
    const ToolRun made = sqliteTool(path, sql);
    ASSERT_EQ(made.exitCode, 0) << made.err;

    auto run = std::make_unique<SessionAt>(path);
    PerfConfig config(run->session);
    uint32_t count = 0;
    EXPECT_EQ(config.getEnvironmentCount(&count), 0u);
    EXPECT_EQ(count, 2u);
    StoreEnumeration enumeration(run->session);
    char name[51];
    uint32_t size = 51;
    ASSERT_EQ(enumeration.getEnvironmentName(name, &size, 0), 0u);
    EXPECT_STREQ(name, "Prod") << "environments go by position";
    std::string active;
    EXPECT_EQ(config.getActiveEnvironmentName(active), 0u);
    EXPECT_EQ(active, "Prod");
    int32_t exists = 0;
    EXPECT_EQ(config.querySystemExists(nullptr, "HostA", &exists), 0u);
    EXPECT_NE(exists, 0);

    uint8_t defaults[60] = {}, record[60] = {};
    uint32_t level = 0;
    ASSERT_EQ(config.getEffectiveSettings("4", "HOSTA", record, defaults, 60, &level), 0u);
    EXPECT_EQ(level, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 60), std::string(60, '\xAA'));
    record[59] = 0x01;
    ASSERT_EQ(config.setOverride("4", "HOSTA", record, 60), 0u);
    ASSERT_EQ(config.setOverride("5", nullptr, record, 60), 0u);
    EXPECT_EQ(run->err.str(), "");
    run.reset();

    const ToolRun seen =
        sqliteTool(path, "SELECT system, service, hex(record) FROM overrides ORDER BY service;\n");
    EXPECT_EQ(seen.out,
              "hosta|4|" + std::string(118, 'A') + "01\n" + "|5|" + std::string(118, 'A') + "01\n");
}

// An empty file is a new store, given the tables by its first changing unit.
TEST(SqliteStore, AnEmptyFileIsANewStore) {
    TempDir dir;
    const std::string path = dir.file("store.db");
    writeFile(path, "");
    std::string error;
    std::shared_ptr<OverrideStore> store = openAt(path, error);
    ASSERT_TRUE(store) << error;
    ASSERT_EQ(store->begin(UnitKind::Changing), 0u) << store->lastFailure();
    EXPECT_EQ(store->writeOverride("", "1", patternRecord(7)), 0u);
    EXPECT_EQ(store->commit(), 0u);
    store.reset();
    EXPECT_EQ(queryOne(path, "SELECT count(*) FROM overrides"), "1\n");
}

struct Damage {
    const char* what;
    // Prepares the damage in `dir`; returns the store path to open.
    std::string (*make)(const TempDir& dir);
};

const Damage kDamages[] = {
    {"text file",
     [](const TempDir& dir) {
         writeFile(dir.file("store.db"), "this is not a database\n" + std::string(5000, 'x'));
         return dir.file("store.db");
     }},
    {"short file",
     [](const TempDir& dir) {
         writeFile(dir.file("store.db"), "SQLite");
         return dir.file("store.db");
     }},
    {"SQLite header, garbage after",
     [](const TempDir& dir) {
         std::string bytes("SQLite format 3\0", 16);
         for (int i = 0; i < 8192; ++i) bytes.push_back(static_cast<char>(i * 7919 % 251));
         writeFile(dir.file("store.db"), bytes);
         return dir.file("store.db");
     }},
    {"other schema",
     [](const TempDir& dir) {
         sqliteTool(dir.file("store.db"),
                    "CREATE TABLE overrides(system TEXT, service TEXT);\n"
                    "INSERT INTO overrides VALUES('a', 'b');\n");
         return dir.file("store.db");
     }},
    {"folder in place of the file",
     [](const TempDir& dir) {
         fs::create_directories(dir.file("store.db"));
         return dir.file("store.db");
     }},
    {"parent folder is a file",
     [](const TempDir& dir) {
         writeFile(dir.file("velocan"), "notes");
         return dir.file("velocan") + "/store.db";
     }},
    {"unreadable file",
     [](const TempDir& dir) {
         sqliteTool(dir.file("store.db"), "CREATE TABLE t(x);\n");
         chmod(dir.file("store.db").c_str(), 0);
         return dir.file("store.db");
     }},
};

TEST(SqliteStore, ADamagedStoreIsReportedAndLeftAsItWas) {
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        if (std::string(damage.what) == "unreadable file" && geteuid() == 0) continue;
        TempDir dir;
        const std::string path = damage.make(dir);
        const auto before = snapshot(dir.path());
        std::string error;
        EXPECT_FALSE(openAt(path, error));
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_GT(error.size(), path.size() + 2) << error;

        // A run says so once, whatever it asks of the store.
        SessionAt run(path);
        PerfConfig config(run.session);
        const StoredRecord record = patternRecord(1);
        for (const char* id : {"0", "1"})
            EXPECT_EQ(config.setOverride(id, "x", record.data(), kPerfRecordLength),
                      results::kStoreUnavailable);
        EXPECT_EQ(run.err.str(), "*ERROR* " + error + "\n");
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// The WAL stays between runs, so that no run creates or deletes a file, and
// is cut back often enough that every run's start, which reads it, is short.
TEST(SqliteStore, ManyCommitsLeaveAShortWalAndAWholeDatabase) {
    StoreLocation location;
    {
        SessionAt run(location.path());
        PerfConfig config(run.session);
        for (uint32_t n = 0; n < 100; ++n) {
            const StoredRecord record = patternRecord(static_cast<uint8_t>(n));
            ASSERT_EQ(config.setOverride(std::to_string(n % 19).c_str(),
                                         ("closed-" + std::to_string(n / 19)).c_str(),
                                         record.data(), kPerfRecordLength),
                      0u);
        }
    }
    ASSERT_TRUE(fs::exists(location.path() + "-wal"));
    const uint64_t frame = 24 + 4096;
    EXPECT_LE(fs::file_size(location.path() + "-wal"), 32 + 40 * frame);
    EXPECT_EQ(queryOne(location.path(), "SELECT count(*) FROM overrides"), "100\n");
    EXPECT_EQ(queryOne(location.path(), "PRAGMA integrity_check"), "ok\n");
}

// The store's file layer (registered with SQLite as "dravolin" once a store
// is opened) skips a WAL's sync only when nothing was written since its last
// sync that succeeded: a sync that fails is not taken as made, and the next
// one is made again. /dev/null stands in for a disk that takes the writes and
// fails the syncs (a device without a sync of its own, where fdatasync fails).
TEST(SqliteStoreFileLayer, ASyncOfTheWalAfterAFailedOneIsMadeAgain) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(openAt(dir.file("store.db"), error)) << error;
    sqlite3_vfs* vfs = sqlite3_vfs_find("dravolin");
    ASSERT_NE(vfs, nullptr);
    std::vector<char> memory(static_cast<size_t>(vfs->szOsFile));
    auto* file = reinterpret_cast<sqlite3_file*>(memory.data());
    int flags = 0;
    ASSERT_EQ(vfs->xOpen(vfs, "/dev/null", file, SQLITE_OPEN_WAL | SQLITE_OPEN_READWRITE, &flags),
              SQLITE_OK);
    const char frame[32] = {};
    ASSERT_EQ(file->pMethods->xWrite(file, frame, sizeof frame, 0), SQLITE_OK);
    EXPECT_EQ(file->pMethods->xSync(file, SQLITE_SYNC_NORMAL) & 0xFF, SQLITE_IOERR)
        << "the sync of the write fails";
    EXPECT_EQ(file->pMethods->xSync(file, SQLITE_SYNC_NORMAL) & 0xFF, SQLITE_IOERR)
        << "the next sync is made, and fails as well";
    file->pMethods->xClose(file);
}

}  // namespace
