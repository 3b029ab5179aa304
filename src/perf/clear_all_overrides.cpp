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
// False at the first that fails: the sweep ends there.
bool removeServiceOverrides(const Sweep& sweep, const char* systemName) {
    for (uint32_t id = 0; id < kConfigurableServiceCount; ++id)
        if (sweep.config.setOverride(ServiceCatalog[id].idText, systemName, nullptr, 0) != 0)
            return false;
    return true;
}

// Reads and clears every system of an open list; returns the result that
// ended the reading (kEndOfList when all went well). `removed` turns false
// when a removal failed.
uint32_t clearListedSystems(const Sweep& sweep, SystemListHandle list, bool& removed) {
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
        if (!removeServiceOverrides(sweep, systemName)) {
            removed = false;
            return results::kEndOfList;
        }
    }
}

// Lists and clears the systems of the environment at `index`; false when a
// removal failed.
bool clearEnvironment(const Sweep& sweep, uint32_t index) {
    char environmentName[kEnvironmentNameSize];
    std::memset(environmentName, 0, sizeof environmentName);
    uint32_t size = kEnvironmentNameSize;
    // Without a name there is nothing to show and no list to open: the
    // environment is reported and skipped rather than shown with stale text.
    if (const uint32_t result = sweep.systems.getEnvironmentName(environmentName, &size, index)) {
        reportListError(sweep, result);
        return true;
    }
    environmentName[kEnvironmentNameSize - 1] = '\0';
    sweep.out << "  " << environmentName << std::endl;

    SystemListHandle list = nullptr;
    uint32_t result = sweep.systems.openSystemList(&list, 0, environmentName);
    const bool opened = result == results::kOk;
    bool removed = true;
    if (opened) result = clearListedSystems(sweep, list, removed);
    if (result != results::kEndOfList) reportListError(sweep, result);
    if (opened) sweep.systems.closeSystemList(list);
    return removed;
}

// The sweep over every environment, then the global level, then whatever
// is left: the overrides of systems that no environment lists, which no
// other run could reach.
bool sweepStore(const Sweep& sweep) {
    uint32_t count = 0;
    sweep.config.getEnvironmentCount(&count);
    sweep.out << "Removed all performance overrides from the following: " << std::endl;
    for (uint32_t index = 0; index < count; ++index)
        if (!clearEnvironment(sweep, index)) return false;
    sweep.out << "  Global Server Overrides" << std::endl;
    return removeServiceOverrides(sweep, nullptr) && sweep.config.removeAllOverrides() == 0;
}

}  // namespace

// The sweep is one unit: the write lock is taken, waiting if it must, before
// the listing begins, so a run that cannot get the store lists nothing as
// removed, and the unit commits once at the end. A removal or a commit that
// fails ends it; the store then is as it was, as far as it can undo.
bool clearAllOverrides(RODARCommandLine& commandLine, RunContext& context) {
    context.out << std::endl
                << "Proceeding will remove all Velocan performance overrides on the system.  "
                   "Proceed? (Y/N) ";
    const bool confirmed = readConfirmation(context.in);
    context.out << std::endl;
    if (!confirmed) return true;

    PerfConfig& config = commandLine.perfConfig;
    if (config.beginChanges() != 0) return false;
    const Sweep sweep{config, context.systems, context.out, context.err};
    const bool swept = sweepStore(sweep);
    return config.commitChanges() == 0 && swept;
}
