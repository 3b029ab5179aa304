// Process entry: prepare the runtime, classify the command line, print the
// banner, run the one action of the mode and return its exit code.
#include <clocale>
#include <iostream>
#include <ostream>
#include <string>

#include "cmdline/rodar_command_line.h"
#include "driver/dispatch.h"
#include "os/standard_output.h"
#include "os/unsynced_streams.h"
#include "ostrel/diagnostics_scope.h"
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
// its own), and /VERSION's line is what `v=$(dravolin /VERSION)` takes as
// the version: no banner before either.
bool showsBanner(ToolMode mode) {
    return mode != ToolMode::Apply && mode != ToolMode::Export && mode != ToolMode::Version;
}

// Standard output through a StandardOutput for as long as the run writes,
// the runtime's own buffer given back before either goes away.
class CheckedOutput {
  public:
    CheckedOutput() : runtime_(std::cout.rdbuf()), checked_(*runtime_) {
        std::cout.rdbuf(&checked_);
    }
    ~CheckedOutput() { std::cout.rdbuf(runtime_); }
    CheckedOutput(const CheckedOutput&) = delete;
    CheckedOutput& operator=(const CheckedOutput&) = delete;

    // Whether what the run wrote did not all reach standard output.
    bool failed() {
        std::cout.flush();
        return checked_.failed();
    }

    // Why what the run wrote did not all reach standard output; empty when
    // it did.
    std::string failure() {
        std::cout.flush();
        return checked_.failure();
    }

  private:
    std::streambuf* runtime_;
    StandardOutput checked_;
};

// Whether the run sets the user's locale before its action. The start-up
// before it depends on no locale, nor does the command line's classification
// (a switch's name matches ASCII letters only, whatever the locale folds). A
// usage run writes the usage text alone, ASCII and the same bytes in every
// locale, and reads nothing: it spares itself the locale's files, and sets
// the locale only to word a failure of standard output, whose reason the
// locale translates.
bool setsLocaleFirst(ToolMode mode) { return mode != ToolMode::Usage; }

}  // namespace

int main(int argc, char** argv) {
    // The tool writes through its streams only, never through C's stdio, so
    // the streams need not pass every insertion on to stdio as it is made;
    // each line still leaves at its end, flushed.
    unsyncStandardStreams();
    PlatformServices services(readStartupEnvironment());
    RODARCommandLine commandLine(argc, argv, services.store());
    const bool localeFirst = setsLocaleFirst(commandLine.mode);
    if (localeFirst) std::setlocale(LC_ALL, "");
    if (commandLine.isDryRun()) services.makeDryRun();
    RunContext context = services.context();
    CheckedOutput output;
    const bool forScript = isForScript(commandLine);
    int32_t exitCode = 0;
    if (forScript) {
        exitCode = runForScript(commandLine, context);
    } else {
        if (showsBanner(commandLine.mode)) printBanner(context.out);
        exitCode = runForPerson(commandLine, context);
    }
    if (!localeFirst && output.failed()) std::setlocale(LC_ALL, "");
    return withOutputChecked(exitCode, forScript, output.failure(), context.err);
}
