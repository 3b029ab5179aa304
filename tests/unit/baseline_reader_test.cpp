// The baseline document's reader and checker: the shared table of documents
// (the one the schema's test reads too), then the records a document gives,
// and the documents no table holds.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "baseline/baseline.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace {

// The table's run: Latin-1 as the code page, the store comparing names by
// ASCII case.
bool latin1Of(const std::string& utf8, std::string& runText) {
    runText.clear();
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            runText.push_back(utf8[i]);
        } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size()) {
            runText.push_back(static_cast<char>(((lead & 0x03) << 6) | (utf8[++i] & 0x3F)));
        } else {
            return false;
        }
    }
    return true;
}

bool sameByAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

const BaselineNames kNames{latin1Of, sameByAsciiCase};

std::string bytesOfHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The table keeps each document's key order: a second spelling is second.
std::string bytesOf(const nlohmann::ordered_json& c) {
    if (c.contains("text")) return c["text"].get<std::string>();
    if (c.contains("hex")) return bytesOfHex(c["hex"].get<std::string>());
    return c["document"].dump();
}

TEST(BaselineReader, EachDocumentOfTheTableGetsItsVerdictAndPlace) {
    std::ifstream in(testBinaryDir() + "baseline_documents.json", std::ios::binary);
    ASSERT_TRUE(in) << "baseline_documents.json beside the test program";
    const nlohmann::ordered_json table = nlohmann::ordered_json::parse(in);
    ASSERT_FALSE(table["cases"].empty());
    for (const nlohmann::ordered_json& c : table["cases"]) {
        const std::string says = c["says"];
        Baseline baseline;
        BaselineProblem problem{ErrorId::InvalidSyntax, "", ""};
        const bool holds = readBaseline(bytesOf(c), kNames, baseline, problem);
        if (c["place"].is_null()) {
            EXPECT_TRUE(holds) << says << ": " << baselineProblemText(problem, kNames);
            continue;
        }
        EXPECT_FALSE(holds) << says;
        EXPECT_EQ(problem.id, ErrorId::InvalidBaseline) << says;
        EXPECT_EQ(problem.place, c["place"].get<std::string>()) << says;
        if (c.contains("reason")) {
            EXPECT_EQ(problem.reason, c["reason"].get<std::string>()) << says;
        }
    }
}

TEST(BaselineReader, ADocumentGivesWholeRecordsByIdAndItsSystemsInOrder) {
    const std::string document = R"({"baseline": 1,
        "keepalive": {"start_s": 600, "frequency_s": 5},
        "overrides": {
          "systems": {"k\u00f6ln": {"JOBEXEC": {"nagle": false, "receive_timeout_ms": 500}},
                      "HOSTA": {}},
          "global": {"sqlhost": {"send_cache": 16384, "send_threshold": 4096, "max_send": 100,
                                 "send_buffer": 0},
                     "2": {"max_send": null}}}})";
    Baseline b;
    BaselineProblem problem{};
    ASSERT_TRUE(readBaseline(document, kNames, b, problem)) << baselineProblemText(problem, kNames);
    EXPECT_TRUE(b.hasOverrides);
    ASSERT_EQ(b.global.services.size(), 2u);
    const BaselineService& docstore = b.global.services[0];
    const BaselineService& sqlhost = b.global.services[1];
    EXPECT_EQ(docstore.id, 2u);                      // by id, whatever the document's order
    EXPECT_EQ(docstore.settings.sendCache, 32768u);  // the service's own default
    EXPECT_EQ(docstore.settings.sendThreshold, 8192u);
    EXPECT_TRUE(docstore.settings.nagle);
    EXPECT_FALSE(docstore.settings.keepalive);
    EXPECT_FALSE(docstore.settings.maxSend);
    EXPECT_EQ(sqlhost.id, 4u);
    EXPECT_EQ(sqlhost.settings.sendCache, 16384u);
    EXPECT_EQ(sqlhost.settings.sendThreshold, 4096u);
    EXPECT_EQ(sqlhost.settings.maxSend, 100u);
    EXPECT_EQ(sqlhost.settings.sendBuffer, 0u);
    EXPECT_FALSE(sqlhost.settings.receiveBuffer);
    EXPECT_FALSE(sqlhost.settings.nagle);     // sqlhost's default: no nagling
    EXPECT_TRUE(sqlhost.settings.keepalive);  // and keepalives
    EXPECT_FALSE(sqlhost.settings.sendTimeoutMs);
    ASSERT_EQ(b.systems.size(), 2u);
    EXPECT_EQ(b.systems[0].documentName, "k\xc3\xb6ln");
    EXPECT_EQ(b.systems[0].system, "k\xf6ln");  // in the run's code page
    ASSERT_EQ(b.systems[0].services.size(), 1u);
    EXPECT_EQ(b.systems[0].services[0].id, 7u);
    EXPECT_FALSE(b.systems[0].services[0].settings.nagle);
    EXPECT_EQ(b.systems[0].services[0].settings.receiveTimeoutMs, 500u);
    EXPECT_EQ(b.systems[1].system, "HOSTA");
    EXPECT_TRUE(b.systems[1].services.empty());
    ASSERT_TRUE(b.keepalive);
    EXPECT_FALSE(b.keepalive->defaults);
    EXPECT_EQ(b.keepalive->pair.frequencySeconds, 5u);
    EXPECT_EQ(b.keepalive->pair.startSeconds, 600u);

    ASSERT_TRUE(readBaseline(R"({"baseline": 1, "keepalive": "defaults"})", kNames, b, problem));
    EXPECT_FALSE(b.hasOverrides);
    ASSERT_TRUE(b.keepalive);
    EXPECT_TRUE(b.keepalive->defaults);
    ASSERT_TRUE(readBaseline(R"({"baseline": 1})", kNames, b, problem));
    EXPECT_FALSE(b.hasOverrides);
    EXPECT_FALSE(b.keepalive);
}

// A system's services are held in a shorter form than the global level's:
// every entry must read back as the very record the global level holds.
TEST(BaselineReader, ASystemHoldsEachEntryAsTheGlobalLevelDoes) {
    const struct {
        const char* says;
        const char* entries;
    } cases[] = {
        {"Empty entries are every service's defaults", R"({"0": {}, "4": {}, "7": {}, "18": {}})"},
        {"Every setting away from its default, nulls among them",
         R"({"sqlhost": {"send_cache": 4294967295, "send_threshold": 1, "max_send": null,
             "nagle": true, "keepalive": false, "send_buffer": null, "receive_buffer": 0,
             "send_timeout_ms": 4294967295, "receive_timeout_ms": null},
             "0": {"max_send": 0, "send_buffer": 4294967294, "send_timeout_ms": 1}})"},
        {"Settings given as their defaults",
         R"({"docstore": {"send_cache": 32768, "send_threshold": 8192, "nagle": true}})"},
    };
    for (const auto& c : cases) {
        const std::string document = std::string(R"({"baseline": 1, "overrides": {"global": )") +
                                     c.entries + R"(, "systems": {"A": )" + c.entries +
                                     R"(, "B": {}, "C": )" + c.entries + "}}}";
        Baseline b;
        BaselineProblem problem{};
        ASSERT_TRUE(readBaseline(document, kNames, b, problem))
            << c.says << ": " << baselineProblemText(problem, kNames);
        ASSERT_EQ(b.systems.size(), 3u) << c.says;
        EXPECT_TRUE(b.systems[1].services.empty()) << c.says;
        for (const size_t system : {size_t{0}, size_t{2}}) {
            const std::vector<BaselineService> services = b.systems[system].services;
            ASSERT_EQ(services.size(), b.global.services.size()) << c.says;
            for (size_t i = 0; i < services.size(); ++i) {
                EXPECT_EQ(services[i].id, b.global.services[i].id) << c.says;
                EXPECT_TRUE(services[i].settings == b.global.services[i].settings) << c.says;
            }
        }
    }
}

TEST(BaselineReader, ThousandsOfSystemsOfOneShapeAreEachComparedAndTheLastTwinFound) {
    std::string document = R"({"baseline": 1, "overrides": {"systems": {)";
    for (int i = 0; i < 20000; ++i) document += "\"PC" + std::to_string(100000 + i) + "\": {},";
    document += R"("pc100007": {}}}})";
    Baseline b;
    BaselineProblem problem{};
    EXPECT_FALSE(readBaseline(document, kNames, b, problem));
    EXPECT_EQ(problem.place, "overrides.systems.pc100007");
    EXPECT_EQ(problem.reason, "the same system as PC100007");
}

TEST(BaselineReader, DeepNestingAndAnOversizedDocumentAreRefusedWithoutReadingThem) {
    Baseline b;
    BaselineProblem problem{};
    const std::string deep = R"({"baseline": 1, "overrides": )" + std::string(1000000, '[');
    EXPECT_FALSE(readBaseline(deep, kNames, b, problem));
    EXPECT_EQ(problem.place, "overrides");
    EXPECT_FALSE(readBaseline(std::string(kLargestBaselineBytes + 1, ' '), kNames, b, problem));
    EXPECT_EQ(problem.id, ErrorId::BaselineUnreadable);
    EXPECT_EQ(problem.place, "$");
}

TEST(BaselineReader, AFileIsReadByItsPathAndOneThatCannotBeIsUnreadable) {
    TempDir dir;
    const std::string good = dir.path() + "/b.json";
    std::ofstream(good, std::ios::binary) << R"({"baseline": 1, "keepalive": "defaults"})";
    const std::string big = dir.path() + "/big.json";
    {
        std::ofstream out(big, std::ios::binary);
        out << R"({"baseline": 1})";
        out << std::string(kLargestBaselineBytes, ' ');
    }
    const struct {
        std::string path;
        bool holds;
        ErrorId id;
        std::string reasonStart;
    } cases[] = {
        {good, true, ErrorId::InvalidBaseline, ""},
        {dir.path() + "/missing.json", false, ErrorId::BaselineUnreadable,
         dir.path() + "/missing.json cannot be read: "},
        {dir.path(), false, ErrorId::BaselineUnreadable,
         dir.path() + " cannot be read: "},  // a folder
        {big, false, ErrorId::BaselineUnreadable, "larger than 64 MiB"},
    };
    for (const auto& c : cases) {
        Baseline b;
        BaselineProblem problem{};
        EXPECT_EQ(loadBaseline(c.path, runBaselineNames(), b, problem), c.holds) << c.path;
        if (c.holds) continue;
        EXPECT_EQ(problem.id, c.id) << c.path;
        EXPECT_EQ(problem.place, "$") << c.path;
        EXPECT_EQ(problem.reason.rfind(c.reasonStart, 0), 0u) << c.path << ": " << problem.reason;
    }
}

}  // namespace

namespace {

TEST(BaselineReader, TheErrorTextIsThePlaceAndTheReasonInTheRunsCodePage) {
    const struct {
        std::string document;
        std::string text;
    } cases[] = {
        {R"({"baseline": 1, "overrides": {"global": {"sqlhost": {"send_cache": -1}}}})",
         "overrides.global.sqlhost.send_cache: not an integer from 0 to 4294967295"},
        {R"({"baseline": 1, "overrides": {"systems": {"K\u00f6ln": {"x": {}}}}})",
         "overrides.systems.K\xf6ln.x: no such service"},
        // What the code page cannot hold is written as JSON escapes it.
        {R"({"baseline": 1, "overrides": {"systems": {"\u0100": {}}}})",
         "overrides.systems.\\u0100: a system name that the run's code page cannot hold"},
        {R"({"baseline": 1, "\ud83d\ude00": 1})", "\\ud83d\\ude00: unknown key"},
    };
    for (const auto& c : cases) {
        Baseline b;
        BaselineProblem problem{};
        ASSERT_FALSE(readBaseline(c.document, kNames, b, problem)) << c.document;
        EXPECT_EQ(baselineProblemText(problem, kNames), c.text) << c.document;
    }
}

// A reason may end in a name, so the text's last character is escaped as
// any other is, whatever its length.
TEST(BaselineReader, ATextTheCodePageCannotHoldIsEscapedToItsLastCharacter) {
    const struct {
        const char* says;
        const char* reason;
        const char* text;
    } cases[] = {
        {"A two-byte character last", "the same system as \xc3\xa9",
         "\\u0100: the same system as \\u00e9"},
        {"A three-byte character last", "the same system as \xe2\x82\xac",
         "\\u0100: the same system as \\u20ac"},
        {"A four-byte character last", "the same system as \xf0\x9f\x98\x80",
         "\\u0100: the same system as \\ud83d\\ude00"},
    };
    for (const auto& c : cases) {
        const BaselineProblem problem{ErrorId::InvalidBaseline, "\xc4\x80", c.reason};
        EXPECT_EQ(baselineProblemText(problem, kNames), c.text) << c.says;
    }
}

}  // namespace
