// The help page beside the executable: its table of built-in defaults says
// what the code's table says, and it needs nothing from outside.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ostrel/service_defaults.h"
#include "perf/service_catalog.h"
#include "support/tool_runner.h"

namespace {

std::string helpPage() {
    std::ifstream in(testBinaryDir() + "dravolin.htm", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string unescape(std::string text) {
    const std::pair<std::string, std::string> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities)
        for (size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + plain.size()))
            text.replace(at, entity.size(), plain);
    return text;
}

// The cells of every row marked as a service's defaults, in page order.
std::vector<std::vector<std::string>> defaultsRows(const std::string& page) {
    std::vector<std::vector<std::string>> rows;
    const std::string marker = "<tr class=\"service-default\"";
    for (size_t row = page.find(marker); row != std::string::npos;
         row = page.find(marker, row + 1)) {
        const size_t end = page.find("</tr>", row);
        std::vector<std::string> cells;
        for (size_t cell = page.find("<td>", row); cell < end; cell = page.find("<td>", cell)) {
            cell += 4;
            const size_t close = page.find("</td>", cell);
            cells.push_back(unescape(page.substr(cell, close - cell)));
        }
        rows.push_back(cells);
    }
    return rows;
}

std::string onOff(bool on) { return on ? "on" : "off"; }

TEST(HelpPage, DefaultsTableAgreesWithTheCode) {
    const auto rows = defaultsRows(helpPage());
    ASSERT_EQ(rows.size(), kConfigurableServiceCount);
    for (uint32_t id = 0; id < kConfigurableServiceCount; ++id) {
        const ServiceDefaults& d = kServiceDefaults[id];
        const std::string reason = *d.reason ? d.reason : "the common values";
        const std::vector<std::string> expected = {
            std::to_string(d.serviceId),
            ServiceCatalog[id].name,
            std::to_string(d.sendCacheSize),
            std::to_string(d.sendThreshold),
            onOff(d.nagling),
            onOff(d.keepalives),
            d.maxSendSize == kNoMaxSendSize ? "none" : std::to_string(d.maxSendSize),
            "stack",
            "stack",
            reason,
        };
        EXPECT_EQ(rows[id], expected) << "service " << id;
    }
}

TEST(HelpPage, NeedsNothingFromOutside) {
    const std::string page = helpPage();
    ASSERT_FALSE(page.empty());
    for (const char* outside : {"<script", "<link", "<img", "<iframe", "<object", "src=", "url(",
                                "@import", "href=\"http", "href=\"//"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
}

TEST(HelpPage, DescribesEverySwitch) {
    const std::string page = helpPage();
    for (const char* name :
         {"/HELP",  "/?",   "/HELPDETAILS", "/MKA",    "/DFLT",    "/SVC",    "/SYS",  "/RMV",
          "/SETTO", "/SC",  "/SMX",         "/KA",     "/NGL",     "/WSS",    "/WSR",  "/RT",
          "/ST",    "/CLR", "/FO",          "/WHATIF", "/VERSION", "/EXPORT", "/APPLY"})
        EXPECT_NE(page.find(std::string("<code>") + name), std::string::npos) << name;
}

}  // namespace
