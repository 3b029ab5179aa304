// Process entry: prepare the runtime, classify the command line, print the
// banner, run the one action of the mode and return its exit code.
#include <clocale>
#include <iostream>

#include "cmdline/rodar_command_line.h"
#include "driver/help_output.h"
#include "keepalive/machine_keepalive.h"
#include "perf/apply_service_settings.h"
#include "perf/clear_all_overrides.h"
#include "platform/diagnostics_scope.h"

namespace {

constexpr int32_t kInvalidSyntaxExit = 20;

void printBanner() {
    DiagnosticsScope scope("Communication");
    scope.setDescription("Communication power tool");
    scope.start();
    // The banner is three empty lines, then one more line end.
    std::cout << std::endl << std::endl << std::endl << std::endl;
}

int32_t runAction(RODARCommandLine& commandLine) {
    switch (commandLine.mode) {
        case ToolMode::Usage:
            printUsage();
            return 0;
        case ToolMode::HelpDetails:
            openHelpDetails();
            return 0;
        case ToolMode::InvalidSyntax:
            reportInvalidSyntax();
            return kInvalidSyntaxExit;
        case ToolMode::MachineKeepAlive:
            return setMachineKeepalive(commandLine).value_or(0);
        case ToolMode::ServiceSettings:
            return applyServiceSettings(commandLine);
        case ToolMode::ClearAll:
            clearAllOverrides(commandLine);
            return 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    RODARCommandLine commandLine(argc, argv);
    printBanner();
    return runAction(commandLine);
}
