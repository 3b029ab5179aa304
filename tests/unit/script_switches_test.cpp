// The three switches for scripts: how they classify a command line, and what
// the accessors read from them.
#include <gtest/gtest.h>

#include "support/fake_context.h"

namespace {

struct ScriptCase {
    std::vector<std::string> args;
    ToolMode mode;
    OutputFormat format;
    bool dryRun;
};

TEST(ScriptSwitches, EachCommandLineGetsItsModeFormatAndDryRun) {
    using M = ToolMode;
    constexpr OutputFormat T = OutputFormat::Table;
    constexpr OutputFormat J = OutputFormat::Json;
    const ScriptCase cases[] = {
        {{"/VERSION"}, M::Version, T, false},
        {{"/version", "/fo:json"}, M::Version, J, false},
        {{"/VERSION", "/WHATIF"}, M::Version, T, false},  // nothing to dry-run
        {{"/CLR", "/VERSION"}, M::ClearAll, T, false},    // after the three in rank
        {{"/VERSION", "/MKA:1,2"}, M::MachineKeepAlive, T, false},
        {{"/SVC:1", "/FO:TABLE"}, M::ServiceSettings, T, false},
        {{"/SVC:1", "/Fo:jSoN", "/WhatIf"}, M::ServiceSettings, J, true},
        {{"/MKA", "/WHATIF"}, M::MachineKeepAlive, T, true},
        {{"/CLR", "/WHATIF", "/FO:JSON"}, M::ClearAll, J, true},
        // A value other than TABLE or JSON, none, or a repeat: the line cannot be read; it is
        // answered in JSON when /FO:JSON is among its switches.
        {{"/SVC:1", "/FO:XML"}, M::InvalidSyntax, T, false},
        {{"/SVC:1", "/FO"}, M::InvalidSyntax, T, false},
        {{"/SVC:1", "/FO:JSONX"}, M::InvalidSyntax, T, false},
        {{"/SVC:1", "/FO:JSON", "/FO:TABLE"}, M::InvalidSyntax, J, false},
        {{"/SVC:1", "/WHATIF", "/whatif"}, M::InvalidSyntax, T, false},
        {{"/VERSION", "/VERSION"}, M::InvalidSyntax, T, false},
        {{"/WHATIF"}, M::InvalidSyntax, T, false},
        {{"/FO:JSON"}, M::InvalidSyntax, J, false},
        {{"/WHATIF:x", "/SVC:1"}, M::ServiceSettings, T, true},  // a value never matters
        // Help and the help page ignore the format.
        {{"/HELP", "/FO:JSON"}, M::Usage, J, false},
        {{"/HELPDETAILS", "/FO:JSON", "/WHATIF"}, M::HelpDetails, J, false},
    };
    for (const ScriptCase& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += "[" + a + "]";
        const auto commandLine = commandLineOf(c.args);
        EXPECT_EQ(commandLine->mode, c.mode) << label;
        EXPECT_EQ(commandLine->getOutputFormat(), c.format) << label;
        EXPECT_EQ(commandLine->isDryRun(), c.dryRun) << label;
    }
}

}  // namespace
