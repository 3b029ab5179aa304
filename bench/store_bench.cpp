// The SQLite override store, on a store in a fresh temporary folder, with
// its durability settings as shipped.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "ostrel/override_store.h"
#include "ostrel/perf_config.h"
#include "ostrel/store_session.h"

namespace {

// A fresh store for one benchmark, removed afterwards.
class BenchStore {
  public:
    // The process id keeps concurrent runs apart and the serial number keeps apart the stores of
    // one run. The session must exist before the config, which is built on it.
    BenchStore() {
        folder_ =
            std::filesystem::temp_directory_path() /
            ("dravolin-bench-" + std::to_string(::getpid()) + "-" + std::to_string(serial_++));
        std::filesystem::create_directories(folder_);
        session = std::make_unique<StoreSession>(
            platformStoreOpener(StoreSettings{(folder_ / "store.db").string()}), std::cerr);
        config = std::make_unique<PerfConfig>(*session);
    }
    ~BenchStore() {
        // Reverse order of construction: the config goes before the session it was built on, and
        // the folder is removed only when both are gone.
        config.reset();
        session.reset();
        std::filesystem::remove_all(folder_);
    }

    std::unique_ptr<StoreSession> session;
    std::unique_ptr<PerfConfig> config;

  private:
    static inline int serial_ = 0;
    std::filesystem::path folder_;
};

const char* const kIds[19] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8", "9",
                              "10", "11", "12", "13", "14", "15", "16", "17", "18"};

void BM_WriteOverride(benchmark::State& state) {
    BenchStore bench;
    uint8_t record[60] = {1, 2, 3};
    uint32_t n = 0;
    for (auto _ : state) {
        // System names repeat after 1,000 writes. As 1000 mod 256 is 232, this byte then differs
        // from the one last written for that system, so no write repeats the record it replaces.
        record[4] = static_cast<uint8_t>(n);
        const std::string system = "HOST" + std::to_string(n++ % 1000);
        benchmark::DoNotOptimize(bench.config->setOverride("4", system.c_str(), record, 60));
    }
}
BENCHMARK(BM_WriteOverride);

void BM_RemoveOverride(benchmark::State& state) {
    BenchStore bench;
    uint8_t record[60] = {};
    for (auto _ : state) {
        // The override is put back with the clock stopped, so that each timed removal has a record
        // to remove.
        state.PauseTiming();
        bench.config->setOverride("4", "HOST", record, 60);
        state.ResumeTiming();
        // A null record of length 0 is the call's form for a removal.
        benchmark::DoNotOptimize(bench.config->setOverride("4", "HOST", nullptr, 0));
    }
}
BENCHMARK(BM_RemoveOverride);

void BM_EffectiveRead(benchmark::State& state) {
    BenchStore bench;
    uint8_t record[60] = {}, defaults[60] = {};
    // Service 4 is stored with a null system only, while the 1,000 hosts hold overrides for
    // service 5. HOST7 therefore has no record of its own for the service that is read below.
    bench.config->setOverride("4", nullptr, record, 60);
    for (int s = 0; s < 1000; ++s)
        bench.config->setOverride("5", ("HOST" + std::to_string(s)).c_str(), record, 60);
    uint32_t level = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            bench.config->getEffectiveSettings("4", "HOST7", record, defaults, 60, &level));
}
BENCHMARK(BM_EffectiveRead);

// Clearing all overrides: for every system, the removal of services 0 to 18,
// half of the systems holding an override for each service.
void BM_ClearSweep(benchmark::State& state) {
    const int systems = static_cast<int>(state.range(0));
    BenchStore bench;
    uint8_t record[60] = {};
    for (auto _ : state) {
        state.PauseTiming();
        // The timed sweep empties the store, so it is refilled before each iteration. For 1,000
        // systems the even-numbered 500 get 19 records each: 9,500 records for 19,000 removals,
        // half of which find nothing.
        for (int s = 0; s < systems; s += 2)
            for (const char* id : kIds)
                bench.config->setOverride(id, ("SYS" + std::to_string(s)).c_str(), record, 60);
        state.ResumeTiming();
        for (int s = 0; s < systems; ++s) {
            const std::string system = "SYS" + std::to_string(s);
            for (const char* id : kIds) bench.config->setOverride(id, system.c_str(), nullptr, 0);
        }
    }
    // Rate and invert together turn the count into seconds per removal. Three iterations over
    // 1,000 systems divide the time by 57,000.
    state.counters["per_removal"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * systems * 19,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Real time includes waiting for the disk, which CPU time would leave out. The iteration count is
// fixed, so the library does not repeat the long refill while searching for one.
BENCHMARK(BM_ClearSweep)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
