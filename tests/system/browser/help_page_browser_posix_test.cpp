// The help page as a real browser shows it: headless Chromium loads the page
// beside the built tool, and the document it builds must still hold every
// section and the whole table of defaults. Without Chromium the tests skip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/service_defaults.h"
#include "perf/service_catalog.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

// Returns the first executable chromium on PATH, or an empty string, which makes the tests skip.
std::string findChromium() {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin";
    // For "/a:/b" start takes the values 0 and 3, then 6 ends the loop. The <= lets an empty last
    // entry be tried as well; an empty entry means the current folder, as in a shell.
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / "chromium";
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

// Chromium with a profile, a home and caches of its own in a fresh folder, so
// that it reads and writes nothing of the user's and reaches no network.
class HeadlessChromium {
  public:
    explicit HeadlessChromium(std::string program) : program_(std::move(program)) {}

    // Runs the browser once on `page`, with `extra` choosing what it produces: with --dump-dom the
    // document arrives in `out`. Loads through the same object share one profile.
    ToolRun load(const std::vector<std::string>& extra, const std::string& page) const {
        std::vector<std::string> args = {"--headless",
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + profile_.file("profile")};
        // Chromium's sandbox refuses to start as root.
        if (geteuid() == 0) args.push_back("--no-sandbox");
        args.insert(args.end(), extra.begin(), extra.end());
        // `page` must be an absolute path; its leading slash is the third one of the file URL.
        args.push_back("file://" + page);
        ToolOptions options;
        options.program = program_;
        // The profile option alone does not cover settings and caches found through the
        // environment, so these point into the same folder.
        options.env["HOME"] = profile_.path();
        options.env["XDG_CONFIG_HOME"] = profile_.file("config");
        options.env["XDG_CACHE_HOME"] = profile_.file("cache");
        return runTool(args, options);
    }

  private:
    std::string program_;
    TempDir profile_;
};

// Gives each test a browser of its own with a fresh profile. A skip in SetUp() keeps the test body
// from running, so the bodies use browser_ without checking that it is set.
class HelpPageInBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string chromium = findChromium();
        if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
        browser_.emplace(chromium);
    }
    std::string page() const { return testBinaryDir() + "dravolin.htm"; }

    std::optional<HeadlessChromium> browser_;
};

// The text between `from` (after it) and the next `to`, searched from `at`.
std::string between(const std::string& text, const std::string& from, const std::string& to,
                    size_t at = 0) {
    // A missing mark gives an empty string, which then fails the caller's comparison. In "[x]"
    // with "[" and "]", start is 0 and end is 2, so one character from position 1 is returned.
    const size_t start = text.find(from, at);
    if (start == std::string::npos) return {};
    const size_t end = text.find(to, start + from.size());
    if (end == std::string::npos) return {};
    return text.substr(start + from.size(), end - start - from.size());
}

// Finds only cells whose opening tag has no attributes; a cell with one would be left out and the
// count checked by the caller would be short.
std::vector<std::string> cellsOf(const std::string& row, const std::string& tag) {
    std::vector<std::string> cells;
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    for (size_t at = row.find(open); at != std::string::npos; at = row.find(open, at + 1))
        cells.push_back(between(row, open, close, at));
    return cells;
}

// A section's anchor and its exact heading, which the contents list must repeat as the link's
// text.
struct Section {
    const char* id;
    const char* heading;
};

// Only sections listed here are checked, so a new section of the page needs a line here to be
// covered.
const Section kSections[] = {
    {"switches", "Switches"},
    {"services", "Service names"},
    {"examples", "Worked examples"},
    {"exit-codes", "Exit codes"},
    {"baselines", "Baselines: one document for many PCs"},
    {"store", "The override store and how to provision it"},
    {"keepalive", "Machine keepalive on each platform"},
    {"defaults", "Built-in defaults of each service"},
};

TEST_F(HelpPageInBrowser, TheRenderedPageHoldsEverySectionAndItsContentsLink) {
    const ToolRun r = browser_->load({"--dump-dom"}, page());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string& dom = r.out;
    EXPECT_NE(dom.find("<title>dravolin: Velocan communication power tool</title>"),
              std::string::npos);
    // The search for links is limited to the list after the Contents heading, so a link elsewhere
    // on the page cannot stand in for a missing one.
    const std::string contents = between(dom, "<h2 id=\"contents\">Contents</h2>", "</ul>");
    for (const Section& s : kSections) {
        const std::string id = s.id;
        EXPECT_EQ(between(dom, "<h2 id=\"" + id + "\">", "</h2>"), s.heading) << id;
        EXPECT_EQ(between(contents, "<a href=\"#" + id + "\">", "</a>"), s.heading) << id;
    }
}

TEST_F(HelpPageInBrowser, TheRenderedDefaultsTableHasARowForEachService) {
    const ToolRun r = browser_->load({"--dump-dom"}, page());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The browser's own document: the table as it parsed it, with its body.
    const std::string section = between(r.out, "<h2 id=\"defaults\">", "</body>");
    const std::string table = between(section, "<table>", "</table>");
    ASSERT_FALSE(table.empty());
    const std::string body = between(table, "<tbody>", "</tbody>");
    // The first row without attributes is the heading row, since the service rows carry a class.
    // It has as many columns as each row below.
    EXPECT_EQ(cellsOf(between(body, "<tr>", "</tr>"), "th").size(), 10u);
    std::vector<std::string> rows;
    // The marker stops before the end of the opening tag, so each stored row begins with the rest
    // of its attributes, where the id is checked.
    const std::string marker = "<tr class=\"service-default\"";
    for (size_t at = body.find(marker); at != std::string::npos; at = body.find(marker, at + 1))
        rows.push_back(between(body, marker, "</tr>", at));
    // This must be an ASSERT: the loop indexes `rows` by service number, and a short table would
    // be read past its end.
    ASSERT_EQ(rows.size(), kConfigurableServiceCount);
    for (uint32_t id = 0; id < kConfigurableServiceCount; ++id) {
        const std::vector<std::string> cells = cellsOf(rows[id], "td");
        ASSERT_EQ(cells.size(), 10u) << "service " << id;
        // The row's position, its id attribute and its first cell must all give the same number:
        // row 3 starts with id="svc-3" and shows 3.
        EXPECT_EQ(rows[id].substr(0, rows[id].find('>')), " id=\"svc-" + std::to_string(id) + "\"");
        EXPECT_EQ(cells[0], std::to_string(id));
        // The name is compared with the catalogue the program is built from, so a service renamed
        // in one place only fails here.
        EXPECT_EQ(cells[1], ServiceCatalog[id].name);
    }
}

TEST_F(HelpPageInBrowser, TheWholePageRendersToAScreenshot) {
    TempDir out;
    const std::string shot = out.file("page.png");
    const ToolRun r = browser_->load(
        {"--screenshot=" + shot, "--window-size=1280,4000", "--hide-scrollbars"}, page());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream png(shot, std::ios::binary);
    // The first 24 bytes of a PNG are enough: 8 of signature, 4 of length, the type IHDR at 12,
    // width at 16 and height at 20. A shorter file fails the read.
    std::string head(24, '\0');
    ASSERT_TRUE(png.read(&head[0], 24));
    EXPECT_EQ(head.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(head.substr(12, 4), "IHDR");
    // Width and height, big-endian, as asked for.
    EXPECT_EQ(head.substr(16, 8), std::string("\0\0\x05\x00\0\0\x0f\xa0", 8));
}

}  // namespace
