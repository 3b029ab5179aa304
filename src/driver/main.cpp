// Process entry: prepare the runtime, classify the command line, print the
// banner, run the one action of the mode and return its exit code.
#include <clocale>
#include <ios>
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
// A /CLR whose store could not be cleared; the reason is on standard error.
constexpr int32_t kClearFailedExit = 1;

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
            return clearAllOverrides(commandLine, context) ? 0 : kClearFailedExit;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // The tool writes through its streams only, never through C's stdio, so
    // the streams need not pass every insertion on to stdio as it is made;
    // each line still leaves at its end, flushed.
    std::ios::sync_with_stdio(false);
    PlatformServices services(readStartupEnvironment());
    RunContext context = services.context();
    RODARCommandLine commandLine(argc, argv, context.store);
    printBanner(context.out);
    return runAction(commandLine, context);
}
