// Process entry: prepare the runtime, classify the command line, print the
// banner, run the one action of the mode and return its exit code.
#include <clocale>
#include <ios>
#include <ostream>

#include "cmdline/rodar_command_line.h"
#include "driver/dispatch.h"
#include "ostrel/diagnostics_scope.h"
#include "script/run_document.h"
#include "services/platform_services.h"

namespace {

void printBanner(std::ostream& out) {
    DiagnosticsScope scope("Communication");
    scope.setDescription("Communication power tool");
    scope.start();
    // The banner is three empty lines, then one more line end.
    out << std::endl << std::endl << std::endl << std::endl;
}

// A baseline's output is data for the next run (an export is a document of
// its own): no banner before it.
bool showsBanner(ToolMode mode) { return mode != ToolMode::Apply && mode != ToolMode::Export; }

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // The tool writes through its streams only, never through C's stdio, so
    // the streams need not pass every insertion on to stdio as it is made;
    // each line still leaves at its end, flushed.
    std::ios::sync_with_stdio(false);
    PlatformServices services(readStartupEnvironment());
    RODARCommandLine commandLine(argc, argv, services.store());
    if (commandLine.isDryRun()) services.makeDryRun();
    RunContext context = services.context();
    if (isForScript(commandLine)) return runForScript(commandLine, context);
    if (showsBanner(commandLine.mode)) printBanner(context.out);
    RunOutput table;
    return runAction(commandLine, context, table);
}
