#include "driver/dispatch.h"

#include <ostream>

#include "baseline/apply_baseline.h"
#include "baseline/export_baseline.h"
#include "cmdline/rodar_command_line.h"
#include "driver/help_details.h"
#include "driver/usage_text.h"
#include "driver/version.h"
#include "keepalive/machine_keepalive.h"
#include "os/clock.h"
#include "os/error_line.h"
#include "perf/apply_service_settings.h"
#include "perf/clear_all_overrides.h"
#include "script/json_document.h"
#include "script/run_document.h"
#include "services/run_context.h"

namespace {

constexpr int32_t kInvalidSyntaxExit = 20;
// A /CLR whose store could not be cleared; the reason is on standard error.
constexpr int32_t kClearFailedExit = 1;
// The text of the invalid-syntax error, as the table's error line has it.
constexpr char kInvalidSyntaxMessage[] = "Invalid Syntax";
// A script's run whose document could not be written.
constexpr int32_t kLostOutputExit = 1;

// The document's action for a mode; Usage and HelpDetails have none, and
// show their text whatever the format.
struct ModeAction {
    ToolMode mode;
    DocumentAction action;
};

// InvalidSyntax has no entry either, so its document keeps the action it was built with; a new
// mode that scripts can run needs a row here.
constexpr ModeAction kModeActions[] = {
    {ToolMode::ServiceSettings, DocumentAction::Services},
    {ToolMode::ClearAll, DocumentAction::Clear},
    {ToolMode::MachineKeepAlive, DocumentAction::Keepalive},
    {ToolMode::Version, DocumentAction::Version},
    {ToolMode::Apply, DocumentAction::Apply},
    {ToolMode::Export, DocumentAction::Export},
};

}  // namespace

// The header's extern declaration gives this const external linkage; without that include it would
// be private to this file.
const char kDryRunNotice[] = "dravolin: dry run (/WHATIF), nothing was written";

int32_t runForPerson(RODARCommandLine& commandLine, RunContext& context) {
    RunOutput table;
    const int32_t exitCode = runAction(commandLine, context, table);
    if (commandLine.isDryRun()) context.err << kDryRunNotice << std::endl;
    return exitCode;
}

int32_t withOutputChecked(int32_t exitCode, bool forScript, const std::string& failure,
                          std::ostream& err) {
    if (failure.empty()) return exitCode;
    err << kErrorPrefix << "standard output: " << failure << std::endl;
    return forScript ? kLostOutputExit : exitCode;
}

// In the JSON format standard output holds the document alone: no banner.
int32_t runForScript(RODARCommandLine& commandLine, RunContext& context) {
    RunOutput output;
    // Only an apply's document tells when it ran: the other runs spare
    // themselves the clock and its time zone.
    if (commandLine.mode == ToolMode::Apply)
        output.document.apply.time = iso8601Text(localTimeNow());
    output.json = true;
    output.document.dryRun = commandLine.isDryRun();
    for (const ModeAction& m : kModeActions)
        if (m.mode == commandLine.mode) output.document.action = m.action;
    if (commandLine.mode == ToolMode::InvalidSyntax)
        output.addError({ErrorId::InvalidSyntax, kInvalidSyntaxMessage, {}, {}, {}});
    else if (commandLine.mode != ToolMode::Version)
        runAction(commandLine, context, output);
    writeJsonDocument(context.out, output.document, toolVersion());
    return documentExitCode(output.document);
}

bool isForScript(const RODARCommandLine& commandLine) {
    return commandLine.getOutputFormat() == OutputFormat::Json &&
           commandLine.mode != ToolMode::Usage && commandLine.mode != ToolMode::HelpDetails;
}

int32_t runAction(RODARCommandLine& commandLine, RunContext& context, RunOutput& output) {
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
            // No value means no update was tried, as for a dry-run look or a setting outside 1 to
            // 4294967 seconds, and the run exits 0.
            return setMachineKeepalive(commandLine, context, output).value_or(0);
        case ToolMode::ServiceSettings:
            return applyServiceSettings(commandLine, context, output);
        case ToolMode::ClearAll:
            return clearAllOverrides(commandLine, context, output) ? 0 : kClearFailedExit;
        case ToolMode::Version:
            context.out << "dravolin " << toolVersion() << std::endl;
            return 0;
        case ToolMode::Apply:
            return applyBaseline(commandLine, context, output);
        case ToolMode::Export:
            return exportBaseline(commandLine, context, output);
    }
    // Each enumerator returns above, so this serves only a value outside them, such as 3; having
    // no default case lets a compiler warn when a new mode is left out.
    return 0;
}
