// How a Linux run sees a baseline's system names: the locale's character
// set, without a stand-in for a character it lacks, and the SQLite store's
// NOCASE rule.
#include <gtest/gtest.h>

#include "baseline/baseline.h"
#include "support/turkish_locale.h"

namespace {

struct RunTextCase {
    const char* utf8;
    bool converts;
    const char* runText;
};

void expectRunTexts(const BaselineNames& names, const RunTextCase (&cases)[5]) {
    for (const RunTextCase& c : cases) {
        std::string runText;
        EXPECT_EQ(names.toRunText(c.utf8, runText), c.converts) << c.utf8;
        if (c.converts) {
            EXPECT_EQ(runText, c.runText) << c.utf8;
        }
    }
}

TEST(BaselineNames, TheCLocaleHoldsAsciiAlone) {
    const RunTextCase cases[] = {
        {"HOSTA", true, "HOSTA"},    {"pc-01.lan", true, "pc-01.lan"},
        {"K\xc3\xb6ln", false, ""},  {"\xc4\xb0stanbul", false, ""},
        {"\xe2\x82\xac", false, ""},
    };
    expectRunTexts(runBaselineNames(), cases);
}

TEST(BaselineNames, ASingleByteLocaleHoldsItsOwnLettersAndNoLookAlike) {
    if (!TurkishLocale::get().unavailable().empty())
        GTEST_SKIP() << TurkishLocale::get().unavailable();
    InTurkishLocale locale;
    ASSERT_TRUE(locale.selected());
    const RunTextCase cases[] = {
        {"HOSTA", true, "HOSTA"},
        {"K\xc3\xb6ln", true, "K\xf6ln"},          // U+00F6 in ISO 8859-9
        {"\xc4\xb0stanbul", true, "\xddstanbul"},  // U+0130, the dotted capital I
        {"\xc4\x80", false, ""},                   // U+0100, no look-alike "A"
        {"\xe2\x82\xac", false, ""},               // the euro sign
    };
    expectRunTexts(runBaselineNames(), cases);
}

TEST(BaselineNames, TheSqliteStoreComparesNamesByAsciiCaseAlone) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"hosta", "HOSTA", true},     {"HostA", "hOSTa", true},      {"HOSTA", "HOSTB", false},
        {"HOSTA", "HOSTA ", false},   {"k\xf6ln", "K\xd6LN", false},  // 0xF6 and 0xD6 as themselves
        {"k\xf6ln", "K\xf6LN", true},
    };
    const BaselineNames names = runBaselineNames();
    for (const auto& c : cases) EXPECT_EQ(names.sameSystem(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
