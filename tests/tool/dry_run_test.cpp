// The built tool's dry runs in the table format: each shows what the real
// run shows, then says on standard error, last, that nothing was written, so
// that a person reading the table knows; a real run and a script's dry run
// say nothing of the kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/keepalive_sysroot.h"
#include "support/store_location.h"
#include "support/tool_runner.h"

namespace {

const std::string kNotice = "dravolin: dry run (/WHATIF), nothing was written\n";

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct NoticeCase {
    std::vector<std::string> args;
    bool notice;
};

const NoticeCase kCases[] = {
    {{"/SVC:sqlhost", "/SC:8192,1024", "/WHATIF"}, true},
    {{"/SVC:1", "/WHATIF"}, true},
    {{"/CLR", "/WHATIF"}, true},
    {{"/MKA:5,600", "/WHATIF"}, true},
    {{"/MKA", "/WHATIF"}, true},
    {{"/MKA", "/DFLT", "/WHATIF"}, true},
    {{"/SVC:sqlhost", "/SC:8192,1024"}, false},
    {{"/SVC:1", "/WHATIF", "/FO:JSON"}, false},
    {{"/MKA:5,600", "/WHATIF", "/FO:JSON"}, false},
    {{"/VERSION", "/WHATIF"}, false},
    {{"/HELP", "/WHATIF"}, false},
};

TEST(DryRun, EveryDryRunOfTheTableEndsWithItsNoticeOnStandardError) {
    for (const NoticeCase& c : kCases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        StoreLocation store;
        KeepaliveSysroot sysroot;
        ToolOptions options = store.runOptions();
        options.env["VELOCAN_SYSROOT"] = sysroot.root();
        const ToolRun r = runTool(c.args, options);
        EXPECT_EQ(endsWith(r.err, kNotice), c.notice) << r.err;
        EXPECT_EQ(r.out.find("nothing was written"), std::string::npos);
        if (c.notice) {
            EXPECT_FALSE(store.exists()) << "a dry run creates no store";
        }
    }
}

}  // namespace
