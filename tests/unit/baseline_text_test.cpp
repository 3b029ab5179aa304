// A baseline written a level at a time is, byte for byte, the document the
// JSON library writes whole: the indentation, the empty objects, the
// escapes, and the bytes of a name that is no UTF-8.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "script/json_document.h"
#include "script/run_document.h"

namespace {

SettingsFacts settings(uint32_t cache) {
    SettingsFacts s;
    s.sendCache = cache;
    s.sendThreshold = 4096;
    s.maxSend = 100000;
    s.nagle = true;
    s.receiveBuffer = 65536;
    return s;
}

std::string writtenByLevel(const BaselineDocument& baseline) {
    std::ostringstream out;
    BaselineTextWriter writer(out);
    writer.global(baseline.global);
    for (const BaselineLevelDocument& system : baseline.systems)
        writer.system(system.system, system.services);
    writer.end();
    return out.str();
}

TEST(BaselineText, WrittenALevelAtATimeItIsTheWholeDocumentsText) {
    const std::vector<BaselineServiceDocument> two{{"hubsrv", settings(1)},
                                                   {"dynsql", settings(2)}};
    const struct {
        const char* name;
        BaselineDocument baseline;
    } cases[] = {
        {"a store without overrides gives empty levels", {}},
        {"the global level alone leaves the systems empty", {two, {}}},
        {"systems without a global level leave it empty", {{}, {{"HOSTA", two}, {"HOSTB", two}}}},
        {"names with quotes, controls and no UTF-8 are escaped as a whole document's",
         {two, {{"HOST\"A\\", two}, {std::string("HOST\x01\x7f", 6), two}, {"HOST\xff\xfe", two}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writtenByLevel(c.baseline), baselineText(c.baseline));
    }
}

}  // namespace
