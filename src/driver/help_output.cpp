#include "driver/help_output.h"

#include <cstring>
#include <iomanip>
#include <iostream>

#include "cmdline/confirmation.h"
#include "cmdline/error_line.h"
#include "cmdline/switches.h"
#include "perf/service_catalog.h"
#include "platform/shell.h"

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

constexpr uint32_t kPathBufferSize = 1024;
constexpr char kModuleName[] = "dravolin.exe";
constexpr char kHelpFileName[] = "dravolin.htm";

// Length of the folder part of the executable's path in `path`: up to its
// last separator. With no separator in it (or no path at all), the current
// directory is put into `path` instead and all of it is the folder.
size_t helpFolderIn(char (&path)[kPathBufferSize]) {
    getModulePath(kModuleName, path, kPathBufferSize);
    if (const char* last = std::strrchr(path, pathSeparator()))
        return static_cast<size_t>(last - path);
    getCurrentDirectory(path, kPathBufferSize);
    return std::strlen(path);
}

// Puts the separator and the file name behind the folder when the whole
// path fits the buffer; false leaves the buffer's folder as it was.
bool appendHelpFileName(char (&path)[kPathBufferSize], size_t folderLength) {
    const size_t nameLength = std::strlen(kHelpFileName);
    if (folderLength + 1 + nameLength >= kPathBufferSize) return false;
    path[folderLength] = pathSeparator();
    std::memcpy(path + folderLength + 1, kHelpFileName, nameLength + 1);
    return true;
}

void reportMissingHelpFile(const char* folder, size_t folderLength) {
    std::cout.write(folder, static_cast<std::streamsize>(folderLength));
    std::cout << pathSeparator() << kHelpFileName << " could not be found!" << std::endl;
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
    std::cout << kErrorPrefix << "Invalid Syntax" << std::endl << std::endl;
    printUsage();
}

void openHelpDetails() {
    std::cout << "This will launch the help file in your default web browser.  Proceed? (Y/N) "
              << std::endl;
    if (!readConfirmation()) return;

    char path[kPathBufferSize] = {};
    const size_t folderLength = helpFolderIn(path);
    // A path too long for the buffer cannot be handed on; it is reported as
    // not found, naming the whole path that would have been tried.
    if (appendHelpFileName(path, folderLength) && fileExists(path)) {
        openDocument(path);
        return;
    }
    reportMissingHelpFile(path, folderLength);
}
