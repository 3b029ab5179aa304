// The built tool, run as an administrator runs it: exact standard output and
// exit codes of the usage and syntax-error paths.
#include <gtest/gtest.h>

#include <sstream>

#include "support/tool_runner.h"

namespace {

// Four empty lines open both kinds of output checked here, the help text and the syntax error, so
// it is kept apart from kUsage and joined on in each comparison.
const char kBanner[] = "\n\n\n\n";

// Compared byte for byte, so the trailing blanks in the service rows count. A new option line also
// needs its dash in the shared column and a higher count in DescriptionDashStandsInColumn36.
const char kUsage[] =
    "dravolin [/HELP]                   - this output\n"
    "         /HELPDETAILS              - extensive help information (in html)\n"
    "\n"
    "dravolin /MKA:<freq.>,<start>      - machine KA, seconds: between, till start\n"
    "           [/DFLT]                 - reset KA values to default (1,7200)\n"
    "\n"
    "dravolin /SVC:<svc>,<svc>,..       - service(s) to affect (\"ALL\" affects all)\n"
    "            [/SYS:<system>]        - system (in active environment) to affect\n"
    "            [/RMV]                 - reset all options back to defaults\n"
    "            [/SETTO:<svc>]         - sets /SVC services equivelent to <svc>\n"
    "            [/SC:<cache>,<thresh>] - Velocan send cache,threshold\n"
    "            [/SMX:<max size>]      - Velocan single max send amount\n"
    "            [/KA:(1-ON or 0-OFF)]  - TCP/IP KeepAlives\n"
    "            [/NGL:(1-ON or 0-OFF)] - TCP/IP nagling\n"
    "            [/WSS:<cache size>]    - TCP/IP send buffer    (-1=use tcp default)\n"
    "            [/WSR:<cache size>]    - TCP/IP receive buffer (-1=use tcp default)\n"
    "            [/RT:<timeout period>] - TCP/IP receive timeout (0=use tcp default)\n"
    "            [/ST:<timeout period>] - TCP/IP send timeout    (0=use tcp default)\n"
    "\n"
    "dravolin /CLR                      - clear ALL performance settings\n"
    "\n"
    "Possible names for configurable services: \n"
    "            0 reserved \n"
    "            1 hubsrv               2 docstore             3 spooler  \n"
    "            4 sqlhost              5 dbbridge             6 msgpipe  \n"
    "            7 jobexec              8 authsrv              9 recio    \n"
    "           10 mailgw              11 bulkxfer            12 sitemgr  \n"
    "           13 vtterm              14 opsmgr              15 statmon  \n"
    "           16 opspanel            17 vpanel              18 dynsql   \n"
    "\n";

TEST(UsageRun, NoArgumentsPrintBannerAndUsageAndExitZero) {
    const ToolRun run = runTool({});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string(kBanner) + kUsage);
    EXPECT_EQ(run.err, "");
}

// The first argument settles these runs: a help switch in either case, even with a value attached,
// or a word without a slash gives the usage and exit code 0, whatever follows it.
TEST(UsageRun, HelpRequestsGiveTheSameText) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"/HELP"}, {"/help:x", "/SVC:1", "/SC:5"}, {"/?"}, {"HELP", "/SVC:1"}, {"plain"}}) {
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 0) << args[0];
        EXPECT_EQ(run.out, std::string(kBanner) + kUsage) << args[0];
    }
}

TEST(UsageRun, DescriptionDashStandsInColumn36) {
    std::istringstream lines(kUsage);
    std::string line;
    int described = 0;
    // Stops at the service table, whose rows have no dash to check.
    while (std::getline(lines, line) && line.rfind("Possible", 0) != 0) {
        if (line.empty()) continue;
        ++described;
        // find gives the zero-based offset of the blank before the dash: blank at 34, dash at 35,
        // which is column 36 counted from one.
        EXPECT_EQ(line.find(" - "), 34u) << line;
    }
    EXPECT_EQ(described, 17);
}

// Covers an unknown switch, /RMV without /SVC, /SVC given twice in different case, and switches
// with no name. The error line goes to standard output, between banner and usage.
TEST(InvalidSyntaxRun, ErrorLineThenUsageAndExit20) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"/FOO"}, {"/RMV"}, {"/SVC:1", "/svc:2"}, {"/"}, {"/:"}, {"//"}}) {
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 20) << args[0];
        EXPECT_EQ(run.out, std::string(kBanner) + "*ERROR* Invalid Syntax\n\n" + kUsage) << args[0];
    }
}

TEST(InvalidSyntaxRun, HostileArgumentsNeitherCrashNorChangeTheText) {
    // A Windows command line holds at most 32767 characters in all.
    const size_t longest = runningOnWindows() ? 15000 : 100 * 1024;
    std::string pieces;
    // Builds "0,1,2,..." and may overshoot slightly: a limit of 15000 gives 15004 characters. The
    // /SVC and /BAD case uses it twice, about 30018 characters, which still leaves room for the
    // program's path under 32767.
    for (int i = 0; pieces.size() < longest; ++i) pieces += (i ? "," : "") + std::to_string(i);
    // Each case holds at least one unknown switch, so exit code 20 is expected however the
    // oversized lists, numbers beyond 64 bits or bytes above 0x7f are read.
    const std::vector<std::vector<std::string>> cases = {
        {"", "/FOO"},
        {"/" + std::string(longest, 'Q')},
        {"/SVC:" + pieces, "/BAD:" + pieces},
        {"/\xff\xfe\x80\x81", "\xe9"},
        {"/SMX:99999999999999999999", "/MKA:-99999999999,99999999999", "/X"},
    };
    for (const auto& args : cases) {
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 20);
        EXPECT_EQ(run.out, std::string(kBanner) + "*ERROR* Invalid Syntax\n\n" + kUsage);
    }
}

// The other tests compare with plain "\n" and leave keepLineEnds unset; here the raw ends of the
// four banner lines are checked, 8 characters on Windows and 4 elsewhere.
TEST(UsageRun, LineEndsAreThePlatformsOwn) {
    ToolOptions options;
    options.keepLineEnds = true;
    const ToolRun run = runTool({}, options);
    const std::string lineEnd = runningOnWindows() ? "\r\n" : "\n";
    EXPECT_EQ(run.out.substr(0, 4 * lineEnd.size()), lineEnd + lineEnd + lineEnd + lineEnd);
}

}  // namespace
