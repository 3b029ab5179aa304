// The clear-all action: every system override of every environment, then the
// global ones, with a listing of what was visited.
#include "perf/clear_all_overrides.h"

#include <cstring>
#include <ostream>

#include "cmdline/confirmation.h"
#include "cmdline/rodar_command_line.h"
#include "ostrel/results.h"
#include "ostrel/system_list.h"
#include "perf/service_catalog.h"
#include "platform/error_line.h"
#include "platform/run_context.h"

namespace {

constexpr uint32_t kEnvironmentNameSize = 51;
constexpr uint32_t kSystemNameSize = 256;

// What one sweep works with: the store, the enumeration and the two streams.
struct Sweep {
    PerfConfig& config;
    SystemEnumeration& systems;
    std::ostream& out;
    std::ostream& err;
};

void reportListError(const Sweep& sweep, uint32_t result) {
    sweep.err << kErrorPrefix << result
              << ": An error occured while removing overrides, operation may not have completed."
              << std::endl;
}

// The nineteen removals of one level; a null system name is the global one.
void removeServiceOverrides(const Sweep& sweep, const char* systemName) {
    for (uint32_t id = 0; id < kConfigurableServiceCount; ++id)
        sweep.config.setOverride(ServiceCatalog[id].idText, systemName, nullptr, 0);
}

// Reads and clears every system of an open list; returns the result that
// ended the reading (kEndOfList when all went well).
uint32_t clearListedSystems(const Sweep& sweep, SystemListHandle list) {
    char systemName[kSystemNameSize];
    for (;;) {
        uint32_t size = kSystemNameSize;
        std::memset(systemName, 0, sizeof systemName);
        const uint32_t result =
            sweep.systems.readNextSystem(list, systemName, kSystemNameSize, &size);
        if (result != results::kOk) return result;
        // A name that filled the whole buffer is cut at its end, never read past it.
        systemName[kSystemNameSize - 1] = '\0';
        sweep.out << "     " << systemName << std::endl;
        removeServiceOverrides(sweep, systemName);
    }
}

void clearEnvironment(const Sweep& sweep, uint32_t index) {
    char environmentName[kEnvironmentNameSize];
    std::memset(environmentName, 0, sizeof environmentName);
    uint32_t size = kEnvironmentNameSize;
    // Without a name there is nothing to show and no list to open: the
    // environment is reported and skipped rather than shown with stale text.
    if (const uint32_t result = sweep.systems.getEnvironmentName(environmentName, &size, index)) {
        reportListError(sweep, result);
        return;
    }
    environmentName[kEnvironmentNameSize - 1] = '\0';
    sweep.out << "  " << environmentName << std::endl;

    SystemListHandle list = nullptr;
    uint32_t result = sweep.systems.openSystemList(&list, 0, environmentName);
    const bool opened = result == results::kOk;
    if (opened) result = clearListedSystems(sweep, list);
    if (result != results::kEndOfList) reportListError(sweep, result);
    if (opened) sweep.systems.closeSystemList(list);
}

}  // namespace

void clearAllOverrides(RODARCommandLine& commandLine, RunContext& context) {
    context.out << std::endl
                << "Proceeding will remove all Velocan performance overrides on the system.  "
                   "Proceed? (Y/N) ";
    const bool confirmed = readConfirmation(context.in);
    context.out << std::endl;
    if (!confirmed) return;

    const Sweep sweep{commandLine.perfConfig, context.systems, context.out, context.err};
    uint32_t count = 0;
    sweep.config.getEnvironmentCount(&count);
    context.out << "Removed all performance overrides from the following: " << std::endl;
    for (uint32_t index = 0; index < count; ++index) clearEnvironment(sweep, index);
    context.out << "  Global Server Overrides" << std::endl;
    removeServiceOverrides(sweep, nullptr);
}
