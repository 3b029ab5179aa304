#include "driver/usage_text.h"

#include <iomanip>
#include <ostream>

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

constexpr int kServiceIdWidth = 13;
constexpr unsigned kServicesPerLine = 3;

void printServiceList(std::ostream& out) {
    for (unsigned i = 0; i < kConfigurableServiceCount; ++i) {
        out << std::right << std::setw(kServiceIdWidth) << ServiceCatalog[i].idText << ' '
            << std::left << std::setw(kNameColumnWidth) << ServiceCatalog[i].name;
        if (i % kServicesPerLine == 0) out << std::endl;
    }
    out << std::right << std::endl;
}

}  // namespace

void printUsage(RunContext& context) {
    std::ostream& out = context.out;
    for (const UsageLine& line : kUsageLines) {
        if (line.leadIn != nullptr) out << line.leadIn << line.keyword << line.tail;
        out << std::endl;
    }
    out << "Possible names for configurable services: " << std::endl;
    printServiceList(out);
}

void reportInvalidSyntax(RunContext& context) {
    context.out << kErrorPrefix << "Invalid Syntax" << std::endl << std::endl;
    printUsage(context);
}
