// Runs a program and kills it with SIGKILL at a chosen moment (POSIX only):
// the kill tests' way of cutting a run short where it happens to be.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/tool_runner.h"

struct KilledRun {
    std::string out;  // standard output, its complete lines only
    bool killed = false;
    int exitCode = -1;  // when it ended by itself
};

// Starts `program` with `args`, the environment and standard input of
// `options`, and kills it `after` its start unless it has ended by then.
KilledRun runUntilKilled(const std::string& program, const std::vector<std::string>& args,
                         const ToolOptions& options, std::chrono::microseconds after);

// How long `run` takes here, for the kills' delays to fall inside it: the
// middle one of `count` whole runs, each after `prepare`, so that one slowed
// down by other work on the machine does not set the window alone.
template <typename Prepare, typename Run>
std::chrono::microseconds typicalLength(int count, Prepare prepare, Run run) {
    std::vector<std::chrono::microseconds> lengths;
    for (int i = 0; i < count; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        run();
        lengths.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start));
    }
    std::nth_element(lengths.begin(), lengths.begin() + count / 2, lengths.end());
    return lengths[count / 2];
}
