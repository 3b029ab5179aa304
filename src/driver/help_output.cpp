#include "driver/help_output.h"

#include <iomanip>
#include <iostream>

#include "cmdline/switches.h"
#include "perf/service_catalog.h"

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

void printServiceList() {
    for (unsigned i = 0; i < kConfigurableServiceCount; ++i) {
        std::cout << std::right << std::setw(kServiceIdWidth) << ServiceCatalog[i].idText << ' '
                  << std::left << std::setw(kNameColumnWidth) << ServiceCatalog[i].name;
        if (i % kServicesPerLine == 0) std::cout << std::endl;
    }
    std::cout << std::right << std::endl;
}

}  // namespace

void printUsage() {
    for (const UsageLine& line : kUsageLines) {
        if (line.leadIn != nullptr) std::cout << line.leadIn << line.keyword << line.tail;
        std::cout << std::endl;
    }
    std::cout << "Possible names for configurable services: " << std::endl;
    printServiceList();
}

void reportInvalidSyntax() {
    std::cout << "*ERROR* "
              << "Invalid Syntax" << std::endl
              << std::endl;
    printUsage();
}

void openHelpDetails() {}
