// The built tool in a Turkish locale, whose own case rules make 'i' and 'I'
// no pair: switch names and the catalog's names still match as they do in
// the C locale, so every run behaves as it does there.
#include <gtest/gtest.h>

#include "support/store_location.h"
#include "support/tool_runner.h"
#include "support/turkish_locale.h"

namespace {

struct LocaleCase {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    bool needsStore;
};

const LocaleCase kCases[] = {
    {"the help page's switch in lower case", {"/helpdetails"}, "n\n", false},
    {"a service by its lower-case name with a value switch", {"/svc:dbbridge", "/ka:1"}, "", true},
    {"the usage switch in mixed case", {"/Help"}, "", false},
};

TEST(TurkishLocaleRun, KeywordsMatchAsInTheCLocale) {
    const TurkishLocale& turkish = TurkishLocale::get();
    if (!turkish.unavailable().empty()) GTEST_SKIP() << turkish.unavailable();
    for (const LocaleCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each run has a fresh store of its own, so that both start alike.
        StoreLocation cStore, turkishStore;
        ToolOptions cOptions = c.needsStore ? cStore.runOptions() : ToolOptions();
        ToolOptions turkishOptions = c.needsStore ? turkishStore.runOptions() : ToolOptions();
        cOptions.input = turkishOptions.input = c.input;
        const ToolRun inC = runTool(c.args, inCLocale(cOptions));
        const ToolRun inTurkish = runTool(c.args, turkish.selectedIn(turkishOptions));
        EXPECT_NE(inC.exitCode, 20) << "the C locale reads the command line";
        EXPECT_EQ(inTurkish.exitCode, inC.exitCode);
        EXPECT_EQ(inTurkish.out, inC.out);
        EXPECT_EQ(inTurkish.err, inC.err);
        if (c.needsStore) {
            EXPECT_EQ(turkishStore.contents(), cStore.contents());
        }
    }
}

}  // namespace
