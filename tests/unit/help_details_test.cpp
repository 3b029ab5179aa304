// The /HELPDETAILS action run in-process against a desktop whose answers the
// test sets: which page it looks for, when it hands the page on, and what it
// says when it cannot.
#include "driver/help_details.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/desktop.h"
#include "support/fake_context.h"
#include "support/tool_text.h"

namespace {

// `folder` and `name` joined with the platform's separator.
std::string in(const std::string& folder, const std::string& name) {
    return folder + pathSeparator() + name;
}

// The report gives the full path looked for, so a case also proves which folder was chosen: for
// the folder opt it names dravolin.htm inside opt.
std::string missing(const std::string& folder) {
    return in(folder, "dravolin.htm") + " could not be found!\n";
}

// A folder path of exactly `length` characters.
std::string folderOfLength(size_t length) {
    // Starts with the bare separator and fills up with d, so 1010 gives one separator and 1009
    // letters. A length below the separator's size would wrap the subtraction around.
    std::string folder = in("", "");
    return folder + std::string(length - folder.size(), 'd');
}

// One run: the desktop's state and the typed answer, then what must be printed and opened. An
// empty modulePath stands for an executable whose path is not known.
struct HelpCase {
    const char* what;
    std::string modulePath;
    std::string currentDirectory;
    std::vector<std::string> files;
    std::string answer;
    std::string out;  // after the prompt
    std::vector<std::string> opened;
};

// These strings are built at start-up in the order written, so they must stay above kCases, which
// copies them.
const std::string kTool = in(in("", "opt"), "dravolin.exe");
const std::string kPage = in(in("", "opt"), "dravolin.htm");
const std::string kHere = in("", "home");

// The lengths probe the edge of the buffer. With a one-character separator, folder 1010 plus 1
// plus the 12 of dravolin.htm makes 1023 characters, which is accepted; folder 1011 makes 1024,
// which is reported as missing. Folder 1020 makes the executable's own path 1029 characters, so
// that folder is dropped and the current directory is used instead.
const HelpCase kCases[] = {
    {"the page beside the executable goes to the viewer",
     kTool,
     kHere,
     {kPage},
     "y\n",
     "",
     {kPage}},
    {"any word starting with Y confirms", kTool, kHere, {kPage}, "  Yesterday", "", {kPage}},
    {"a missing page is named by the executable's folder",
     kTool,
     kHere,
     {},
     "y\n",
     missing(in("", "opt")),
     {}},
    {"with no executable's path the current directory is looked in",
     "",
     kHere,
     {in(kHere, "dravolin.htm")},
     "y\n",
     "",
     {in(kHere, "dravolin.htm")}},
    {"an executable's path without a separator counts as none",
     "dravolin.exe",
     kHere,
     {},
     "y\n",
     missing(kHere),
     {}},
    {"a folder whose page path just fits the buffer is looked in",
     in(folderOfLength(1010), "dravolin"),
     kHere,
     {in(folderOfLength(1010), "dravolin.htm")},
     "y\n",
     "",
     {in(folderOfLength(1010), "dravolin.htm")}},
    {"a page path longer than the buffer is reported, not cut, though the page is there",
     in(folderOfLength(1011), "dravolin"),
     kHere,
     {in(folderOfLength(1011), "dravolin.htm")},
     "y\n",
     missing(folderOfLength(1011)),
     {}},
    {"an executable's path longer than the buffer counts as none",
     in(folderOfLength(1020), "dravolin"),
     kHere,
     {in(folderOfLength(1020), "dravolin.htm")},
     "y\n",
     missing(kHere),
     {}},
    {"a declined answer opens nothing and says nothing more", kTool, kHere, {kPage}, "n\n", "", {}},
    {"an answer that is not Y declines", kTool, kHere, {kPage}, "ok\n", "", {}},
    {"no answer at all declines", kTool, kHere, {kPage}, "", "", {}},
    {"blank lines are no answer", kTool, kHere, {kPage}, "\n\n  \n", "", {}},
};

TEST(HelpDetails, LooksForThePageBesideTheExecutableAndOpensItOnlyWhenConfirmed) {
    for (const HelpCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // A new context for each case, so pages opened by one do not count in the next.
        FakeContext fake(c.answer);
        fake.desktop.modulePath = c.modulePath;
        fake.desktop.currentDirectory = c.currentDirectory;
        fake.desktop.files.insert(c.files.begin(), c.files.end());
        RunContext context = fake.context();
        openHelpDetails(context);
        EXPECT_EQ(fake.out.str(), kHelpPrompt + c.out);
        EXPECT_EQ(fake.desktop.opened, c.opened);
        // A missing page is reported on standard output, after the prompt, so standard error stays
        // empty in these cases too.
        EXPECT_EQ(fake.err.str(), "");
        EXPECT_FALSE(fake.storeOpened());
    }
}

}  // namespace
