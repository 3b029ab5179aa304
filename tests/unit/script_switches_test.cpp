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

namespace {

struct BaselineCase {
    std::vector<std::string> args;
    ToolMode mode;
    bool dryRun;
    std::string applyPath;
    std::string exportPath;
};

TEST(ScriptSwitches, ABaselineSwitchStandsAloneBesideTheFormatAndTheDryRun) {
    using M = ToolMode;
    const BaselineCase cases[] = {
        {{"/APPLY:b.json"}, M::Apply, false, "b.json", ""},
        {{"/apply:-", "/fo:json"}, M::Apply, false, "-", ""},
        {{"/Apply:b.json", "/WHATIF"}, M::Apply, true, "b.json", ""},
        // The path is all the text after the first colon.
        {{"/APPLY:C:\\x.json"}, M::Apply, false, "C:\\x.json", ""},
        {{"/APPLY:\\\\server\\share\\b.json"}, M::Apply, false, "\\\\server\\share\\b.json", ""},
        {{"/APPLY:/tmp/a:b.json"}, M::Apply, false, "/tmp/a:b.json", ""},
        {{"/EXPORT"}, M::Export, false, "", ""},
        {{"/export:C:\\out.json", "/FO:TABLE"}, M::Export, false, "", "C:\\out.json"},
        {{"/EXPORT", "/WHATIF"}, M::Export, false, "", ""},  // nothing to dry-run
        // APPLY without a file, or EXPORT with an empty one, names nothing.
        {{"/APPLY"}, M::InvalidSyntax, false, "", ""},
        {{"/APPLY:"}, M::InvalidSyntax, false, "", ""},
        {{"/EXPORT:"}, M::InvalidSyntax, false, "", ""},
        // Beside another action or a value it would ignore, the line cannot be read.
        {{"/APPLY:b.json", "/EXPORT"}, M::InvalidSyntax, false, "b.json", ""},
        {{"/APPLY:b.json", "/MKA:5,600"}, M::InvalidSyntax, false, "b.json", ""},
        {{"/SVC:1", "/APPLY:b.json"}, M::InvalidSyntax, false, "b.json", ""},
        {{"/APPLY:b.json", "/CLR"}, M::InvalidSyntax, false, "b.json", ""},
        {{"/VERSION", "/EXPORT"}, M::InvalidSyntax, false, "", ""},
        {{"/APPLY:b.json", "/SYS:HOSTA"}, M::InvalidSyntax, false, "b.json", ""},
        {{"/EXPORT", "/SC:1,2"}, M::InvalidSyntax, false, "", ""},
        {{"/EXPORT", "/DFLT"}, M::InvalidSyntax, false, "", ""},
        {{"/APPLY:b.json", "/RMV"}, M::InvalidSyntax, false, "b.json", ""},
        {{"/APPLY:b.json", "/SETTO:2"}, M::InvalidSyntax, false, "b.json", ""},
        {{"/APPLY:b.json", "/NGL:1", "/KA:1", "/WSS:1", "/WSR:1", "/ST:1", "/RT:1", "/SMX:1"},
         M::InvalidSyntax,
         false,
         "b.json",
         ""},
        // At most once.
        {{"/APPLY:a.json", "/apply:b.json"}, M::InvalidSyntax, false, "a.json", ""},
        {{"/EXPORT", "/EXPORT:x"}, M::InvalidSyntax, false, "", ""},
        {{"/APPLY:b.json", "/FO:XML"}, M::InvalidSyntax, false, "b.json", ""},
        // Help still wins.
        {{"/APPLY:b.json", "/?"}, M::Usage, false, "b.json", ""},
    };
    for (const BaselineCase& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += "[" + a + "]";
        const auto commandLine = commandLineOf(c.args);
        EXPECT_EQ(commandLine->mode, c.mode) << label;
        EXPECT_EQ(commandLine->isDryRun(), c.dryRun) << label;
        EXPECT_EQ(commandLine->getApplyPath(), c.applyPath) << label;
        EXPECT_EQ(commandLine->getExportPath(), c.exportPath) << label;
    }
    EXPECT_TRUE(commandLineOf({"/APPLY:-"})->isApplyFromStandardInput());
    EXPECT_FALSE(commandLineOf({"/APPLY:-x"})->isApplyFromStandardInput());
}

}  // namespace
