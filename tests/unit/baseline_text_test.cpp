// A baseline written a level at a time is, byte for byte, the document the
// JSON library writes whole, in both layouts: the indentation, the empty
// objects, the escapes, and the bytes of a name that is no UTF-8; and so is
// a run's JSON document that ends with one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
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

std::string writtenByLevel(const BaselineDocument& baseline, BaselineLayout layout) {
    std::ostringstream out;
    BaselineTextWriter writer(out, layout);
    writer.global(baseline.global);
    for (const BaselineLevelDocument& system : baseline.systems)
        writer.system(system.system, system.services);
    writer.end();
    return out.str();
}

const std::vector<BaselineServiceDocument> two{{"hubsrv", settings(1)}, {"dynsql", settings(2)}};

const struct {
    const char* name;
    BaselineDocument baseline;
} kCases[] = {
    {"a store without overrides gives empty levels", {}},
    {"the global level alone leaves the systems empty", {two, {}}},
    {"systems without a global level leave it empty", {{}, {{"HOSTA", two}, {"HOSTB", two}}}},
    {"names with quotes, controls and no UTF-8 are escaped as a whole document's",
     {two, {{"HOST\"A\\", two}, {std::string("HOST\x01\x7f", 6), two}, {"HOST\xff\xfe", two}}}},
};

TEST(BaselineText, WrittenALevelAtATimeItIsTheWholeDocumentsText) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        for (const BaselineLayout layout : {BaselineLayout::Indented, BaselineLayout::OneLine})
            EXPECT_EQ(writtenByLevel(c.baseline, layout), baselineText(c.baseline, layout));
    }
}

// The run's document as the library writes it whole: what a parser reads of
// it, written again on one line.
std::string wholeDocumentText(const std::string& text) {
    return nlohmann::ordered_json::parse(text).dump(-1, ' ', false,
                                                    nlohmann::json::error_handler_t::replace);
}

TEST(BaselineText, AnExportsDocumentEndsWithItsBaselineAsTheWholeDocumentWouldHoldIt) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RunDocument document;
        document.action = DocumentAction::Export;
        document.warnings = {"override of service \"42\" left out"};
        document.exported.baseline = [&c](const TakeBaselineLevel& take) {
            take(std::string(), c.baseline.global);
            for (const BaselineLevelDocument& system : c.baseline.systems)
                take(system.system, system.services);
        };
        const std::string text = jsonDocumentText(document, "1.2.3");
        EXPECT_EQ(text, wholeDocumentText(text));
        const std::string baseline = baselineText(c.baseline, BaselineLayout::OneLine);
        EXPECT_EQ(text.substr(text.size() - baseline.size() - 1), baseline + "}");
    }
}

TEST(BaselineText, AFailedExportsDocumentHoldsNoBaseline) {
    RunDocument document;
    document.action = DocumentAction::Export;
    document.errors.push_back({ErrorId::StoreUnusable, "the store is damaged", {}, {}, {}});
    document.exported.baseline = [](const TakeBaselineLevel& take) { take(std::string(), two); };
    const std::string text = jsonDocumentText(document, "1.2.3");
    EXPECT_EQ(text, wholeDocumentText(text));
    EXPECT_EQ(nlohmann::json::parse(text)["baseline"], nullptr) << text;
}

}  // namespace
