#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmdline/rodar_command_line.h"

// Builds the tool's command line from the arguments after the program name.
inline std::unique_ptr<RODARCommandLine> commandLineOf(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"dravolin"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return std::make_unique<RODARCommandLine>(static_cast<int>(args.size() + 1), argv.data());
}
