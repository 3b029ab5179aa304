/*
 * Checks which single mode a whole command line is given, before any of its values matter. Each
 * row of one table holds the arguments and the expected ToolMode; the loop builds a command line
 * with commandLineOf and compares its mode. The rows with several switches fix the precedence: a
 * request for help wins over unknown or repeated switches, and /MKA wins over /SVC.
 */
#include <gtest/gtest.h>

#include "support/fake_context.h"

namespace {

struct ModeCase {
    std::vector<std::string> args;
    ToolMode mode;
};

// A hundred kilobytes in one argument, and twenty thousand list pieces.
const std::string kBig(100 * 1024, 'x');
// Joins 0 to 19999 with commas and no leading one, about 109,000 characters in all.
const std::string kPieces = [] {
    std::string pieces;
    for (int i = 0; i < 20000; ++i) pieces += (i ? "," : "") + std::to_string(i);
    return pieces;
}();

TEST(Classification, EachCommandLineGetsOneMode) {
    using M = ToolMode;
    // A switch that is valid beside another may be invalid alone: /DFLT needs /MKA here. Repeats
    // are found regardless of case, as /SVC:1 with /svc:2 shows.
    const ModeCase cases[] = {
        {{}, M::Usage},
        {{"word", "other"}, M::Usage},
        {{"/help"}, M::Usage},
        {{"/HELP:x", "/SVC:1"}, M::Usage},
        {{"/?"}, M::Usage},
        {{"HELP", "/SVC:1"}, M::Usage},
        {{"?", "/SVC:1"}, M::Usage},
        {{"help", "/SVC:1"}, M::ServiceSettings},  // the word test is case-sensitive
        {{"/?:x", "/SVC:1"}, M::ServiceSettings},
        {{"/HELPDETAILS", "/FOO"}, M::HelpDetails},
        {{"/helpdetails:x", "/SVC:1", "/svc:2"}, M::HelpDetails},
        {{"/HELP", "/HELPDETAILS"}, M::HelpDetails},
        {{"/FOO"}, M::InvalidSyntax},
        {{"/RMV"}, M::InvalidSyntax},
        {{"/DFLT"}, M::InvalidSyntax},
        {{"/MKA", "/DFLT"}, M::MachineKeepAlive},
        {{"/SVC:1", "/FOO"}, M::InvalidSyntax},
        {{"/SVC:1", "/svc:2"}, M::InvalidSyntax},
        {{"/SVC:1", "/SYS:A", "/sys:B"}, M::InvalidSyntax},
        {{"/MKA:60,7200", "/SVC:1"}, M::MachineKeepAlive},
        {{"/SVC:1", "/CLR"}, M::ServiceSettings},
        {{"/CLR", "/SYS:A"}, M::ClearAll},
        {{"/SVC"}, M::ServiceSettings},
        {{"/SVC:1", "stray"}, M::ServiceSettings},
        {{"/SVC:1", "/SC:1,2", "/SMX:3", "/KA:1", "/NGL:0", "/WSS:1", "/WSR:2", "/RT:3", "/ST:4",
          "/SETTO:2", "/RMV", "/SYS:x"},
         M::ServiceSettings},
        {{"/", "/SVC:1"}, M::InvalidSyntax},
        {{"/:", "/SVC:1"}, M::InvalidSyntax},
        {{"//", "/CLR"}, M::InvalidSyntax},
        {{"", "/CLR"}, M::ClearAll},
        {{"/SVC1"}, M::InvalidSyntax},
        // Hostile arguments are data like any other.
        {{"/SVC:" + kBig}, M::ServiceSettings},
        {{"/" + kBig}, M::InvalidSyntax},
        {{"/SVC:" + kPieces, "/SC:" + kPieces}, M::ServiceSettings},
        {{"/SVC:\xff\xfe\x80", "/SYS:\xe9t\xe9"}, M::ServiceSettings},
        {{"/\xff\xfe"}, M::InvalidSyntax},
    };
    for (const ModeCase& c : cases) {
        std::string label;
        // Cutting each argument to 20 characters keeps a failure message readable for the rows
        // with huge arguments.
        for (const auto& a : c.args) label += "[" + a.substr(0, 20) + "]";
        EXPECT_EQ(commandLineOf(c.args)->mode, c.mode) << label;
    }
}

}  // namespace
