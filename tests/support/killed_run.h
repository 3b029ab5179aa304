// Runs a program and kills it with SIGKILL at a chosen moment (POSIX only):
// the kill tests' way of cutting a run short where it happens to be.
#pragma once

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
