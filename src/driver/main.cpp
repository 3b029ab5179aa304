// Process entry: prepare the runtime, classify the command line, print the
// banner, run the one action of the mode and return its exit code.
#include <clocale>
#include <ostream>

#include "cmdline/rodar_command_line.h"
#include "driver/help_details.h"
#include "driver/usage_text.h"
#include "keepalive/machine_keepalive.h"
#include "ostrel/diagnostics_scope.h"
#include "perf/apply_service_settings.h"
#include "perf/clear_all_overrides.h"
#include "platform/platform_services.h"

namespace {

constexpr int32_t kInvalidSyntaxExit = 20;

void printBanner(std::ostream& out) {
    DiagnosticsScope scope("Communication");
    scope.setDescription("Communication power tool");
    scope.start();
    // The banner is three empty lines, then one more line end.
    out << std::endl << std::endl << std::endl << std::endl;
}

int32_t runAction(RODARCommandLine& commandLine, RunContext& context) {
    switch (commandLine.mode) {
        case ToolMode::Usage:
            printUsage(context);
            return 0;
        case ToolMode::HelpDetails:
            openHelpDetails(context);
            return 0;
        case ToolMode::InvalidSyntax:
            reportInvalidSyntax(context);
            return kInvalidSyntaxExit;
        case ToolMode::MachineKeepAlive:
            return setMachineKeepalive(commandLine, context).value_or(0);
        case ToolMode::ServiceSettings:
            return applyServiceSettings(commandLine, context);
        case ToolMode::ClearAll:
            clearAllOverrides(commandLine, context);
            return 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    PlatformServices services(readStartupEnvironment());
    RunContext context = services.context();
    RODARCommandLine commandLine(argc, argv, context.store);
    printBanner(context.out);
    return runAction(commandLine, context);
}
