// The built tool's /APPLY document gives the moment the run started, in the
// machine's own time zone with its offset from UTC, so that logs gathered
// from PCs in many zones read as one.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace {

// The moment `text` names, in seconds since the epoch; -1 when it is not
// "YYYY-MM-DDThh:mm:ss+hh:mm".
long long secondsOf(const std::string& text, std::string& offset) {
    std::smatch m;
    static const std::regex form(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})([+-])(\d{2}):(\d{2})$)");
    if (!std::regex_match(text, m, form)) return -1;
    std::tm utc{};
    utc.tm_year = std::stoi(m[1]) - 1900;
    utc.tm_mon = std::stoi(m[2]) - 1;
    utc.tm_mday = std::stoi(m[3]);
    utc.tm_hour = std::stoi(m[4]);
    utc.tm_min = std::stoi(m[5]);
    utc.tm_sec = std::stoi(m[6]);
    const int sign = m[7] == "-" ? -1 : 1;
    offset = text.substr(text.size() - 6);
    return static_cast<long long>(timegm(&utc)) -
           sign * (std::stoll(m[8]) * 3600 + std::stoll(m[9]) * 60);
}

long long epochSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

TEST(ApplyTime, IsWhenTheRunStartedWithTheOffsetOfTheMachinesZone) {
    const struct {
        const char* what;
        const char* tz;  // POSIX zones, which need no zone files: the sign is west's
        const char* offset;
    } cases[] = {
        {"UTC is +00:00, never Z", "UTC0", "+00:00"},
        {"a zone east of Greenwich, with its quarter hours", "XST-05:45", "+05:45"},
        {"a zone west of Greenwich, with its half hour", "YST+03:30", "-03:30"},
    };
    TempDir folder;
    const std::string baseline = folder.file("baseline.json");
    std::ofstream(baseline) << R"({"baseline": 1, "overrides": {}})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ToolOptions options;
        options.env["VELOCAN_STORE"] = folder.file("store.db");
        options.env["TZ"] = c.tz;
        const auto before = std::chrono::system_clock::now();
        const ToolRun run = runTool({"/APPLY:" + baseline, "/FO:JSON"}, options);
        const auto after = std::chrono::system_clock::now();
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const nlohmann::json document = nlohmann::json::parse(run.out);
        std::string offset;
        const long long started = secondsOf(document["time"].get<std::string>(), offset);
        EXPECT_EQ(offset, c.offset) << document["time"];
        EXPECT_GE(started, epochSeconds(before));
        EXPECT_LE(started, epochSeconds(after));
    }
}

}  // namespace
