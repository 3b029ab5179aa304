// The clear-all action: every system override of every environment, then the
// global ones, with a listing of what was visited.
#include "perf/clear_all_overrides.h"

#include <cstring>
#include <iostream>

#include "cmdline/confirmation.h"
#include "cmdline/error_line.h"
#include "cmdline/rodar_command_line.h"
#include "perf/service_catalog.h"
#include "platform/system_list.h"

namespace {

constexpr uint32_t kEnvironmentNameSize = 51;
constexpr uint32_t kSystemNameSize = 256;

void reportListError(uint32_t result) {
    std::cerr << kErrorPrefix << result
              << ": An error occured while removing overrides, operation may not have completed."
              << std::endl;
}

// The nineteen removals of one level; a null system name is the global one.
void removeServiceOverrides(PerfConfig& config, const char* systemName) {
    for (uint32_t id = 0; id < kConfigurableServiceCount; ++id)
        config.setOverride(ServiceCatalog[id].idText, systemName, nullptr, 0);
}

// Reads and clears every system of an open list; returns the result that
// ended the reading (kEndOfList when all went well).
uint32_t clearListedSystems(PerfConfig& config, SystemEnumeration& enumeration,
                            SystemListHandle list) {
    char systemName[kSystemNameSize];
    for (;;) {
        uint32_t size = kSystemNameSize;
        std::memset(systemName, 0, sizeof systemName);
        const uint32_t result =
            enumeration.readNextSystem(list, systemName, kSystemNameSize, &size);
        if (result != 0) return result;
        // A name that filled the whole buffer is cut at its end, never read past it.
        systemName[kSystemNameSize - 1] = '\0';
        std::cout << "     " << systemName << std::endl;
        removeServiceOverrides(config, systemName);
    }
}

void clearEnvironment(PerfConfig& config, SystemEnumeration& enumeration, uint32_t index) {
    char environmentName[kEnvironmentNameSize];
    std::memset(environmentName, 0, sizeof environmentName);
    uint32_t size = kEnvironmentNameSize;
    // Without a name there is nothing to show and no list to open: the
    // environment is reported and skipped rather than shown with stale text.
    if (const uint32_t result = enumeration.getEnvironmentName(environmentName, &size, index)) {
        reportListError(result);
        return;
    }
    environmentName[kEnvironmentNameSize - 1] = '\0';
    std::cout << "  " << environmentName << std::endl;

    SystemListHandle list = nullptr;
    uint32_t result = enumeration.openSystemList(&list, 0, environmentName);
    const bool opened = result == 0;
    if (opened) result = clearListedSystems(config, enumeration, list);
    if (result != kEndOfList) reportListError(result);
    if (opened) enumeration.closeSystemList(list);
}

}  // namespace

void clearAllOverrides(RODARCommandLine& commandLine) {
    clearAllOverrides(commandLine, librarySystemEnumeration());
}

void clearAllOverrides(RODARCommandLine& commandLine, SystemEnumeration& enumeration) {
    std::cout << std::endl
              << "Proceeding will remove all Velocan performance overrides on the system.  "
                 "Proceed? (Y/N) ";
    const bool confirmed = readConfirmation();
    std::cout << std::endl;
    if (!confirmed) return;

    PerfConfig& config = commandLine.perfConfig;
    uint32_t count = 0;
    config.getEnvironmentCount(&count);
    std::cout << "Removed all performance overrides from the following: " << std::endl;
    for (uint32_t index = 0; index < count; ++index) clearEnvironment(config, enumeration, index);
    std::cout << "  Global Server Overrides" << std::endl;
    removeServiceOverrides(config, nullptr);
}
