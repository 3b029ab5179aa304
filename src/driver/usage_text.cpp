#include "driver/usage_text.h"

#include <ostream>
#include <string>

#include "cmdline/switches.h"
#include "os/error_line.h"
#include "perf/service_catalog.h"
#include "services/run_context.h"

namespace {

struct UsageLine {
    const char* leadIn;  // nullptr marks an empty line
    const char* keyword;
    const char* tail;
};

const UsageLine kUsageLines[] = {
    {"dravolin [/", switches::kHelp, "]                   - this output"},
    {"         /", switches::kHelpDetails, "              - extensive help information (in html)"},
    {nullptr, nullptr, nullptr},
    {"dravolin /", switches::kMachineKeepalive,
     ":<freq.>,<start>      - machine KA, seconds: between, till start"},
    {"           [/", switches::kDefaults,
     "]                 - reset KA values to default (1,7200)"},
    {nullptr, nullptr, nullptr},
    {"dravolin /", switches::kService,
     ":<svc>,<svc>,..       - service(s) to affect (\"ALL\" affects all)"},
    {"            [/", switches::kSystem,
     ":<system>]        - system (in active environment) to affect"},
    {"            [/", switches::kRemove, "]                 - reset all options back to defaults"},
    {"            [/", switches::kSetTo,
     ":<svc>]         - sets /SVC services equivelent to <svc>"},
    {"            [/", switches::kSendCache, ":<cache>,<thresh>] - Velocan send cache,threshold"},
    {"            [/", switches::kMaxSend, ":<max size>]      - Velocan single max send amount"},
    {"            [/", switches::kKeepalive, ":(1-ON or 0-OFF)]  - TCP/IP KeepAlives"},
    {"            [/", switches::kNagle, ":(1-ON or 0-OFF)] - TCP/IP nagling"},
    {"            [/", switches::kSendBuffer,
     ":<cache size>]    - TCP/IP send buffer    (-1=use tcp default)"},
    {"            [/", switches::kReceiveBuffer,
     ":<cache size>]    - TCP/IP receive buffer (-1=use tcp default)"},
    {"            [/", switches::kReceiveTimeout,
     ":<timeout period>] - TCP/IP receive timeout (0=use tcp default)"},
    {"            [/", switches::kSendTimeout,
     ":<timeout period>] - TCP/IP send timeout    (0=use tcp default)"},
    {nullptr, nullptr, nullptr},
    {"dravolin /", switches::kClearAll, "                      - clear ALL performance settings"},
    {nullptr, nullptr, nullptr},
};

constexpr size_t kServiceIdWidth = 13;
constexpr unsigned kServicesPerLine = 3;

// Each line is made whole and passed on in one write, then flushed as
// std::endl flushes it: the stream's work for an insertion (its sentry, the
// field width) is paid once a line instead of once a piece, in every run
// that shows the usage.
void writeLine(std::ostream& out, std::string& line) {
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
    line.clear();
}

// `text` in a field of `width`, padded with spaces on the side `right`
// says; a longer text is kept whole.
void appendField(std::string& line, const char* text, size_t width, bool right) {
    const size_t length = std::char_traits<char>::length(text);
    const size_t padding = length < width ? width - length : 0;
    if (right) line.append(padding, ' ');
    line.append(text, length);
    if (!right) line.append(padding, ' ');
}

void printServiceList(std::ostream& out, std::string& line) {
    for (unsigned i = 0; i < kConfigurableServiceCount; ++i) {
        appendField(line, ServiceCatalog[i].idText, kServiceIdWidth, true);
        line += ' ';
        appendField(line, ServiceCatalog[i].name, kNameColumnWidth, false);
        if (i % kServicesPerLine == 0) writeLine(out, line);
    }
    writeLine(out, line);
}

}  // namespace

void printUsage(RunContext& context) {
    std::ostream& out = context.out;
    std::string line;
    line.reserve(128);
    for (const UsageLine& usage : kUsageLines) {
        if (usage.leadIn != nullptr)
            line.append(usage.leadIn).append(usage.keyword).append(usage.tail);
        writeLine(out, line);
    }
    line = "Possible names for configurable services: ";
    writeLine(out, line);
    printServiceList(out, line);
}

void reportInvalidSyntax(RunContext& context) {
    context.out << kErrorPrefix << "Invalid Syntax" << std::endl << std::endl;
    printUsage(context);
}
