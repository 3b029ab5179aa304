// The switches' table against what the tool shows of it: the usage text
// names a switch exactly when its row says so, since the row's word is what
// the documents are held to.
#include "settings/switch_table.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "driver/usage_text.h"
#include "support/fake_context.h"

namespace {

TEST(SwitchTable, TheUsageTextNamesASwitchExactlyWhenItsRowSaysSo) {
    FakeContext fake;
    RunContext context = fake.context();
    printUsage(context);
    const std::string usage = fake.out.str();
    for (const SwitchRow& row : kSwitchRows) {
        SCOPED_TRACE(row.keyword);
        // "/SC:" names SC; "/SETTO" does not name ST.
        const std::string keyword = std::regex_replace(row.keyword, std::regex(R"([?])"), R"(\?)");
        const bool named = std::regex_search(usage, std::regex("/" + keyword + R"([:\] ])"));
        EXPECT_EQ(named, row.inUsage);
    }
}

}  // namespace
