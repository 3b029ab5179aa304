// The SQLite override store, with its durability settings as shipped, on a
// store in a fresh temporary folder: the units of work a run makes, and the
// whole /CLR run over a store of 1,000 and of 10,000 systems that hold an
// override for every service.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "ostrel/perf_config.h"
#include "ostrel/store_session.h"

extern char** environ;

namespace {

const char* const kIds[19] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8", "9",
                              "10", "11", "12", "13", "14", "15", "16", "17", "18"};

std::filesystem::path freshFolder() {
    static int serial = 0;
    const auto folder =
        std::filesystem::temp_directory_path() /
        ("dravolin-bench-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(folder);
    return folder;
}

// A store of the tool's own making in a fresh folder, removed afterwards.
class BenchStore {
  public:
    BenchStore() : folder_(freshFolder()) {
        StoreSettings settings;
        settings.location = (folder_ / "store.db").string();
        session =
            std::make_unique<StoreSession>(platformStoreOpener(settings, std::cerr), std::cerr);
        config = std::make_unique<PerfConfig>(*session);
    }
    ~BenchStore() {
        config.reset();
        session.reset();
        std::filesystem::remove_all(folder_);
    }

    std::unique_ptr<StoreSession> session;
    std::unique_ptr<PerfConfig> config;

  private:
    std::filesystem::path folder_;
};

// The unit of a /SVC:ALL run that changes a value: 18 records written and
// committed, with the one sync that makes them durable.
void BM_ChangingUnit(benchmark::State& state) {
    BenchStore bench;
    uint8_t record[60] = {1, 2, 3};
    for (auto _ : state) {
        ++record[4];
        bench.config->beginChanges();
        for (int id = 1; id < 19; ++id) bench.config->setOverride(kIds[id], "", record, 60);
        benchmark::DoNotOptimize(bench.config->commitChanges());
    }
}
BENCHMARK(BM_ChangingUnit)->Unit(benchmark::kMicrosecond);

// The reads of a report: the settings in force of 19 services in one unit.
void BM_ReadingUnit(benchmark::State& state) {
    BenchStore bench;
    uint8_t record[60] = {}, defaults[60] = {};
    for (int id = 0; id < 19; id += 2) bench.config->setOverride(kIds[id], "", record, 60);
    uint32_t level = 0;
    for (auto _ : state) {
        bench.config->beginReading();
        for (const char* id : kIds)
            bench.config->getEffectiveSettings(id, "HOST7", record, defaults, 60, &level);
        benchmark::DoNotOptimize(bench.config->commitChanges());
    }
}
BENCHMARK(BM_ReadingUnit)->Unit(benchmark::kMicrosecond);

// A store of `systems` systems in one environment, each with an override for
// every service, made with the sqlite3 library as an administrator would.
void provision(const std::string& path, int systems) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL;"
                 "CREATE TABLE environments(position INTEGER PRIMARY KEY, name TEXT NOT NULL "
                 "UNIQUE COLLATE NOCASE, active INTEGER NOT NULL DEFAULT 0);"
                 "CREATE TABLE systems(environment TEXT NOT NULL COLLATE NOCASE, name TEXT NOT "
                 "NULL COLLATE NOCASE, PRIMARY KEY(environment, name));"
                 "CREATE TABLE overrides(system TEXT NOT NULL COLLATE NOCASE, service TEXT NOT "
                 "NULL, record BLOB NOT NULL, PRIMARY KEY(system, service));"
                 "INSERT INTO environments VALUES(1, 'PROD', 1);"
                 "BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* system = nullptr;
    sqlite3_stmt* override = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO systems VALUES('PROD', ?1)", -1, &system, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO overrides VALUES(?1, ?2, zeroblob(60))", -1, &override,
                       nullptr);
    for (int s = 0; s < systems; ++s) {
        const std::string name = "SYS" + std::to_string(s);
        sqlite3_bind_text(system, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(system);
        sqlite3_reset(system);
        for (const char* id : kIds) {
            sqlite3_bind_text(override, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(override, 2, id, -1, SQLITE_STATIC);
            sqlite3_step(override);
            sqlite3_reset(override);
        }
    }
    sqlite3_finalize(system);
    sqlite3_finalize(override);
    sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

std::string folderOfThisProgram() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "./";
    const std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/') + 1);
}

// Runs `dravolin /CLR` on the store at `path`, answering yes, its output
// thrown away.
void runClear(const std::string& tool, const std::string& path, const std::string& answer) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, answer.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string store = "VELOCAN_STORE=" + path;
    char* const argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>("/CLR"), nullptr};
    char* const env[] = {const_cast<char*>(store.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, env) == 0)
        waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
}

// The whole /CLR run: 19 removals for each system, then the global ones and
// whatever is left, in one unit.
void BM_ClearRun(benchmark::State& state) {
    const int systems = static_cast<int>(state.range(0));
    const auto folder = freshFolder();
    const std::string original = (folder / "original.db").string();
    const std::string store = (folder / "store.db").string();
    const std::string answer = (folder / "answer").string();
    provision(original, systems);
    std::filesystem::remove(original + "-wal");
    std::filesystem::remove(original + "-shm");
    { std::ofstream(answer) << "y\n"; }
    const std::string tool = folderOfThisProgram() + "dravolin";
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(store + suffix);
        std::filesystem::copy_file(original, store);
        state.ResumeTiming();
        runClear(tool, store, answer);
    }
    state.counters["per_removal"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * systems * 19,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ClearRun)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
