// How a Windows run sees a baseline's system names: the ANSI code page
// (Windows-1252 here), without a best-fit stand-in for a character it
// lacks, and the registry's own rule, ordinal and case-insensitive.
#include <gtest/gtest.h>

#include "baseline/baseline.h"

namespace {

TEST(BaselineNames, TheAnsiCodePageHoldsItsOwnLettersAndNoBestFit) {
    const struct {
        const char* utf8;
        bool converts;
        const char* runText;
    } cases[] = {
        {"HOSTA", true, "HOSTA"},       {"K\xc3\xb6ln", true, "K\xf6ln"},
        {"\xe2\x82\xac", true, "\x80"},  // the euro sign, 0x80 in Windows-1252
        {"\xc4\x80", false, ""},         // U+0100, whose best fit would be "A"
        {"\xe4\xb8\xad", false, ""},     // a CJK character
    };
    for (const auto& c : cases) {
        std::string runText;
        EXPECT_EQ(runBaselineNames().toRunText(c.utf8, runText), c.converts) << c.utf8;
        if (c.converts) {
            EXPECT_EQ(runText, c.runText) << c.utf8;
        }
    }
}

TEST(BaselineNames, TheRegistryComparesNamesOrdinallyIgnoringCase) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"hosta", "HOSTA", true},
        {"HOSTA", "HOSTB", false},
        {"HOSTA", "HOSTA ", false},
        {"k\xf6ln", "K\xd6LN", true},  // o and O with umlaut fold, as the registry folds them
        {"stra\xdf"
         "e",
         "STRASSE", false},  // no expansion: ordinal, one character for one
    };
    const BaselineNames names = runBaselineNames();
    for (const auto& c : cases) EXPECT_EQ(names.sameSystem(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
