#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmdline/rodar_command_line.h"

// Builds the tool's command line from the arguments after the program name.
// With a store, the command line's PerfConfig uses it instead of the real one.
inline std::unique_ptr<RODARCommandLine> commandLineOf(
    const std::vector<std::string>& args, std::shared_ptr<OverrideStore> store = nullptr) {
    std::vector<const char*> argv{"dravolin"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size() + 1);
    if (store) return std::make_unique<RODARCommandLine>(argc, argv.data(), std::move(store));
    return std::make_unique<RODARCommandLine>(argc, argv.data());
}
