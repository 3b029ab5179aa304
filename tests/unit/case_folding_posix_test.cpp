// Letter case of the keywords in a Turkish locale, whose own rules make 'i'
// and 'I' no pair: ASCII letters still fold as ASCII, a byte above 127 folds
// by the locale, and none ever matches an ASCII letter.
#include <gtest/gtest.h>

#include "cmdline/case_folding.h"
#include "support/turkish_locale.h"

namespace {

class TurkishCase : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TurkishLocale::get().unavailable().empty())
            GTEST_SKIP() << TurkishLocale::get().unavailable();
        ASSERT_TRUE(locale.selected());
    }

    InTurkishLocale locale;
};

TEST_F(TurkishCase, AsciiLettersFoldByAsciiRules) {
    EXPECT_EQ(toUpperText("helpdetails"), "HELPDETAILS");
    EXPECT_EQ(toUpperText("dbbridge,ALL,svc"), "DBBRIDGE,ALL,SVC");
    const struct {
        const char* a;
        const char* b;
    } pairs[] = {
        {"i", "I"}, {"helpdetails", "HELPDETAILS"}, {"dbbridge", "DBBRIDGE"}, {"All", "aLL"}};
    for (const auto& p : pairs) {
        EXPECT_TRUE(equalsIgnoringCase(p.a, p.b)) << p.a << " " << p.b;
        EXPECT_TRUE(equalsIgnoringCase(p.b, p.a)) << p.b << " " << p.a;
    }
}

TEST_F(TurkishCase, BytesAboveAsciiFoldByTheLocaleButNeverIntoAnAsciiLetter) {
    // The dotted capital I and the dotless small i are the locale's own case
    // of 'i' and 'I', and 0xDD lower-cases to 'i' in it: no keyword letter.
    EXPECT_EQ(toUpperText("\xFD"), "\xFD");
    EXPECT_EQ(toUpperText("\xDD"), "\xDD");
    for (const char* keyword : {"i", "I"})
        for (const char* turkish : {"\xDD", "\xFD"}) {
            EXPECT_FALSE(equalsIgnoringCase(turkish, keyword)) << keyword;
            EXPECT_FALSE(equalsIgnoringCase(keyword, turkish)) << keyword;
        }
    EXPECT_FALSE(equalsIgnoringCase("helpdeta\xDDls", "HELPDETAILS"));
    EXPECT_FALSE(equalsIgnoringCase("HELPDETA\xFDLS", "helpdetails"));
    // Other letters above 127 keep the locale's case: c cedilla.
    EXPECT_EQ(toUpperText("\xE7"), "\xC7");
    EXPECT_TRUE(equalsIgnoringCase("\xE7", "\xC7"));
}

}  // namespace
