/*
 * Holds the expected output texts as constants, builds those that carry values, and strips from
 * captured output what would disturb a comparison. afterBanner() serves standard output and
 * withoutWaitNotices() standard error; both return the remaining text unchanged.
 */
#include "support/tool_text.h"

const char kBanner[] = "\n\n\n\n";

std::string afterBanner(const std::string& out) {
    const std::string banner = kBanner;
    // Output shorter than the banner simply compares unequal. The added words make the test's own
    // comparison fail with a visible reason: "abc" becomes "(no banner) abc", while four line ends
    // and "abc" give "abc".
    if (out.compare(0, banner.size(), banner) != 0) return "(no banner) " + out;
    return out.substr(banner.size());
}

// Spelling, column spacing and the blanks at line ends are part of what is compared, so tidying
// this text breaks the tests.
const char kUsageText[] =
    "dravolin [/HELP]                   - this output\n"
    "         /HELPDETAILS              - extensive help information (in html)\n"
    "\n"
    "dravolin /MKA:<freq.>,<start>      - machine KA, seconds: between, till start\n"
    "           [/DFLT]                 - reset KA values to default (1,7200)\n"
    "\n"
    "dravolin /SVC:<svc>,<svc>,..       - service(s) to affect (\"ALL\" affects all)\n"
    "            [/SYS:<system>]        - system (in active environment) to affect\n"
    "            [/RMV]                 - reset all options back to defaults\n"
    "            [/SETTO:<svc>]         - sets /SVC services equivelent to <svc>\n"
    "            [/SC:<cache>,<thresh>] - Velocan send cache,threshold\n"
    "            [/SMX:<max size>]      - Velocan single max send amount\n"
    "            [/KA:(1-ON or 0-OFF)]  - TCP/IP KeepAlives\n"
    "            [/NGL:(1-ON or 0-OFF)] - TCP/IP nagling\n"
    "            [/WSS:<cache size>]    - TCP/IP send buffer    (-1=use tcp default)\n"
    "            [/WSR:<cache size>]    - TCP/IP receive buffer (-1=use tcp default)\n"
    "            [/RT:<timeout period>] - TCP/IP receive timeout (0=use tcp default)\n"
    "            [/ST:<timeout period>] - TCP/IP send timeout    (0=use tcp default)\n"
    "\n"
    "dravolin /CLR                      - clear ALL performance settings\n"
    "\n"
    "Possible names for configurable services: \n"
    "            0 reserved \n"
    "            1 hubsrv               2 docstore             3 spooler  \n"
    "            4 sqlhost              5 dbbridge             6 msgpipe  \n"
    "            7 jobexec              8 authsrv              9 recio    \n"
    "           10 mailgw              11 bulkxfer            12 sitemgr  \n"
    "           13 vtterm              14 opsmgr              15 statmon  \n"
    "           16 opspanel            17 vpanel              18 dynsql   \n"
    "\n";

const char kInvalidSyntaxLine[] = "*ERROR* Invalid Syntax\n\n";

const char kClearAllPrompt[] =
    "\nProceeding will remove all Velocan performance overrides on the system.  Proceed? (Y/N) "
    "\n";
const char kClearAllHeading[] = "Removed all performance overrides from the following: \n";
const char kGlobalOverridesLine[] = "  Global Server Overrides\n";

// `result` goes in as given: "5" gives a line that starts with "*ERROR* 5: An error".
std::string clearAllErrorLine(const std::string& result) {
    return "*ERROR* " + result +
           ": An error occured while removing overrides, operation may not have completed.\n";
}

const char kHelpPrompt[] =
    "This will launch the help file in your default web browser.  Proceed? (Y/N) \n";

const char kKeepaliveUpdated[] = "Machine keepalive settings Updated:\n";
const char kKeepaliveInvalid[] =
    "*ERROR* Invalid keepalive settings:           Both settings must be 1 or Greater\n";

// Both values are in seconds, in the order of /MKA: (1, 7200) shows 1 as Frequency and 7200 as
// Start After, then an empty line.
std::string keepaliveShown(uint32_t frequency, uint32_t start) {
    return "   Frequency:   " + std::to_string(frequency) + " second(s)\n" +
           "   Start After: " + std::to_string(start) + " second(s)\n\n";
}

const char kNoSuchSystem[] = "*ERROR* System named does not exist, no changes can be made.\n\n";

// Goes through `err` line by line and drops the notices about waiting for a lock, which depend on
// what else runs at the time. Everything else is kept in order.
std::string withoutWaitNotices(const std::string& err) {
    static const std::string notice = "Waiting for ";
    std::string kept;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        // Each line keeps its line end: "a\nb" is cut into "a\n" and "b", the last one ending at
        // the end of the text.
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(start, end - start);
        // rfind from position 0 asks whether the line starts with the notice. Both parts must
        // match, so another message starting with "Waiting for " stays.
        if (line.rfind(notice, 0) != 0 ||
            line.find(", which another program holds locked...") == std::string::npos)
            kept += line;
        start = end;
    }
    return kept;
}
