#include "ostrel/qorl_command_line.h"

QorlCommandLine::QorlCommandLine(int argc, const char* const* argv) {
    // argv[0] names the program; it is neither a word nor a switch.
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr) break;
        if (arg[0] == '/')
            switchList.emplace_back(arg + 1);
        else
            wordList.emplace_back(arg);
    }
}

QorlCommandLine::~QorlCommandLine() = default;
