// Writes overrides through the library's store, one after another, and says
// so on standard output after each write has returned success:
//
//   store_writer PREFIX COUNT    COUNT writes, 0 for no end
//
// Step n writes writerRecord(PREFIX, n) as the override of service n % 19 for
// system PREFIX-(n / 19). A failed write is reported and the next one tried
// (with no end, the first failure ends the run); exits 1 when any failed.
//
//   store_writer --hold FILE     takes the store's write lock, as a run that
//                                changes it does, creates FILE once it holds
//                                it, and lets it go once FILE.release exists
//                                (or after two minutes, should a test fail)
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "os/startup_environment.h"
#include "ostrel/perf_config.h"
#include "ostrel/store_session.h"
#include "support/writer_record.h"

namespace {

int holdTheLock(PerfConfig& config, const std::string& file) {
    if (config.beginChanges() != 0) return 1;
    std::ofstream(file) << "held\n";
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!std::ifstream(file + ".release") && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return config.commitChanges() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool hold = argc == 3 && std::strcmp(argv[1], "--hold") == 0;
    if (argc != 3) {
        std::cerr << "usage: store_writer PREFIX COUNT | store_writer --hold FILE" << std::endl;
        return 2;
    }
    StoreSession session(
        platformStoreOpener(platformStoreSettings(readStartupEnvironment()), std::cerr), std::cerr);
    PerfConfig config(session);
    if (hold) return holdTheLock(config, argv[2]);
    const std::string prefix = argv[1];
    const uint32_t count = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    bool failed = false;
    for (uint32_t step = 0; count == 0 || step < count; ++step) {
        const StoredRecord record = writerRecord(prefix, step);
        const uint32_t rc =
            config.setOverride(writerService(step).c_str(), writerSystem(prefix, step).c_str(),
                               record.data(), static_cast<uint32_t>(record.size()));
        if (rc != 0) {
            std::cout << "failed " << step << " " << rc << std::endl;
            if (count == 0) return 1;
            failed = true;
            continue;
        }
        std::cout << "wrote " << step << std::endl;
    }
    return failed ? 1 : 0;
}
