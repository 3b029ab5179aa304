// Reading and checking a fleet's baseline: 1,000 systems with every service
// and every setting, some 19,000 records in about 4 MB, the size that an
// apply must read, check and commit within 2 s in under 64 MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "baseline/baseline.h"

namespace {

constexpr int kSystems = 1000;

std::string fleetDocument() {
    const std::string entry =
        R"({"send_cache": 16384, "send_threshold": 4096, "max_send": null, "nagle": false,)"
        R"( "keepalive": true, "send_buffer": 65536, "receive_buffer": null,)"
        R"( "send_timeout_ms": 30000, "receive_timeout_ms": null})";
    std::string document = R"({"baseline": 1, "overrides": {"global": {}, "systems": {)";
    for (int system = 0; system < kSystems; ++system) {
        document += (system ? ",\n\"" : "\n\"") + std::string("WORKSTATION-") +
                    std::to_string(100000 + system) + "\": {";
        for (int service = 0; service < 19; ++service)
            document += (service ? ", \"" : "\"") + std::to_string(service) + "\": " + entry;
        document += "}";
    }
    return document + "}}, \"keepalive\": {\"frequency_s\": 5, \"start_s\": 600}}\n";
}

void BM_ReadFleetBaseline(benchmark::State& state) {
    const std::string document = fleetDocument();
    const BaselineNames names = runBaselineNames();
    size_t records = 0;
    for (auto _ : state) {
        Baseline baseline;
        BaselineProblem problem{};
        if (!readBaseline(document, names, baseline, problem)) {
            state.SkipWithError(baselineProblemText(problem, names).c_str());
            break;
        }
        records = 0;
        for (size_t i = 0; i < baseline.systems.size(); ++i)
            records += baseline.systems[i].services.size();
        benchmark::DoNotOptimize(baseline);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["records"] = static_cast<double>(records);
    state.counters["document_MB"] = static_cast<double>(document.size()) / 1e6;
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(document.size()));
}
BENCHMARK(BM_ReadFleetBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
