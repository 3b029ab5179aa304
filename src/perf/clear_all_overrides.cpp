// The clear-all action: every system override of every environment, then the
// global ones, with a listing of what was visited.
#include "perf/clear_all_overrides.h"

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cmdline/confirmation.h"
#include "cmdline/rodar_command_line.h"
#include "os/error_line.h"
#include "ostrel/results.h"
#include "ostrel/system_list.h"
#include "perf/service_catalog.h"
#include "perf/unit_commit.h"
#include "script/run_document.h"
#include "services/run_context.h"

namespace {

constexpr uint32_t kEnvironmentNameSize = 51;
constexpr uint32_t kSystemNameSize = 256;

// The lines of a sweep, for standard output or standard error, each flushed
// at its end. The listing says what was removed. On a store whose changes
// wait for the commit it is held until the commit has stored the sweep, so
// that a run that fails or is killed before then lists no system; on one
// that stores each removal as it is made (the registry) each line leaves as
// the sweep reaches it.
// In the JSON format the listing goes into the document instead, taken in
// only once the sweep is stored; its error lines stay on standard error.
class Listing {
  public:
    Listing(std::ostream& out, std::ostream& err, bool held, ClearDocument* document)
        : out_(out), err_(err), held_(held || document != nullptr), document_(document) {}

    void add(std::string text) { put(false, std::move(text)); }
    void addError(std::string text) { put(true, std::move(text)); }
    void addEnvironment(const std::string& name) {
        add("  " + name);
        found_.environments.push_back({name, {}});
    }
    void addSystem(const std::string& name) {
        add("     " + name);
        if (!found_.environments.empty()) found_.environments.back().systems.push_back(name);
    }
    void addGlobal() {
        add("  Global Server Overrides");
        found_.global = true;
    }
    void setRemoved(size_t count) { found_.overridesRemoved = static_cast<uint32_t>(count); }
    // Writes what was held: all of it after a sweep that is stored, the error
    // lines alone after one that is not.
    void finish(bool swept) {
        for (const Line& line : heldLines_)
            if (line.isError || (swept && document_ == nullptr)) write(line);
        heldLines_.clear();
        if (document_ != nullptr && swept) {
            document_->environments = std::move(found_.environments);
            document_->global = found_.global;
            document_->overridesRemoved = found_.overridesRemoved;
        }
    }

  private:
    struct Line {
        bool isError;
        std::string text;
    };

    void put(bool isError, std::string text) {
        Line line{isError, std::move(text)};
        if (held_)
            heldLines_.push_back(std::move(line));
        else
            write(line);
    }
    void write(const Line& line) { (line.isError ? err_ : out_) << line.text << std::endl; }

    std::ostream& out_;
    std::ostream& err_;
    bool held_;
    ClearDocument* document_;
    ClearDocument found_;
    std::vector<Line> heldLines_;
};

// What one sweep works with: the store, the enumeration and its lines.
// `removesAtTheEnd`: the store keeps its changes back until the commit, so
// the one removal of every override that ends the sweep removes what each
// level's nineteen would, in one statement and the same unit; a store that
// stores each removal as it is made (the registry) has them made as the
// sweep reaches each level.
struct Sweep {
    PerfConfig& config;
    SystemEnumeration& systems;
    Listing& listing;
    RunOutput& output;
    bool removesAtTheEnd;
};

void reportListError(const Sweep& sweep, uint32_t result) {
    const std::string message =
        std::to_string(result) +
        ": An error occured while removing overrides, operation may not have completed.";
    sweep.listing.addError(kErrorPrefix + message);
    if (sweep.output.json)
        sweep.output.addError({ErrorId::EnumerationFailed, message, {}, {}, result});
}

// The nineteen removals of one level; a null system name is the global one.
// False at the first that fails: the sweep ends there.
bool removeServiceOverrides(const Sweep& sweep, const char* systemName) {
    if (sweep.removesAtTheEnd) return true;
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
        sweep.listing.addSystem(systemName);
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
    sweep.listing.addEnvironment(environmentName);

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
    sweep.listing.add("Removed all performance overrides from the following: ");
    for (uint32_t index = 0; index < count; ++index)
        if (!clearEnvironment(sweep, index)) return false;
    sweep.listing.addGlobal();
    return removeServiceOverrides(sweep, nullptr) && sweep.config.removeAllOverrides() == 0;
}

}  // namespace

// The sweep is one unit: the write lock is taken, waiting if it must, before
// anything is removed or listed, and the unit commits once at the end; only
// then is the listing written. A removal that fails ends it, and the store
// then is as it was, as far as it can undo. A dry run asks nothing: its removals are never stored.
// In the JSON format the prompt goes to standard error, beside the document.
bool clearAllOverrides(RODARCommandLine& commandLine, RunContext& context, RunOutput& output) {
    ClearDocument& document = output.document.clear;
    if (commandLine.isDryRun()) {
        document.confirmed = true;
    } else {
        std::ostream& prompt = output.json ? context.err : context.out;
        prompt << std::endl
               << "Proceeding will remove all Velocan performance overrides on the system.  "
                  "Proceed? (Y/N) ";
        document.confirmed = readConfirmation(context.in);
        prompt << std::endl;
        if (!document.confirmed) return true;
    }

    PerfConfig& config = commandLine.perfConfig;
    if (const uint32_t opened = config.beginChanges()) {
        if (output.json)
            output.addError(
                {opened == results::kLockTimeout ? ErrorId::StoreLocked : ErrorId::ClearFailed,
                 config.failureSaid(),
                 {},
                 {},
                 {}});
        return false;
    }
    Listing listing(context.out, context.err, config.undoesChanges(),
                    output.json ? &document : nullptr);
    // The sweep leaves no override, so what it removes is every record the
    // store holds as the unit begins: those of systems that no environment
    // lists and of any service text too, each once however many environments
    // list its system. The unit holds the store's lock: nothing comes or goes
    // in between.
    std::vector<OverrideKey> held;
    const bool counted = !output.json || config.overrideKeys(held) == 0;
    listing.setRemoved(held.size());
    const bool swept = counted && sweepStore(Sweep{config, context.systems, listing, output,
                                                   config.undoesChanges()});
    // A commit whose write to disk the store could not confirm is stored all
    // the same: the listing says what it removed, and the run still fails.
    const UnitCommit commit = commitOnce(config, swept);
    listing.finish(commit.stored());
    const bool cleared = commit.confirmed();
    if (!cleared && output.json) {
        if (!commit.stored()) {
            // Nothing the document lists was removed.
            document.environments.clear();
            document.global = false;
            document.overridesRemoved = 0;
        }
        output.addError({commit.errorId(ErrorId::ClearFailed), config.failureSaid(), {}, {}, {}});
    }
    return cleared;
}

bool clearAllOverrides(RODARCommandLine& commandLine, RunContext& context) {
    RunOutput table;
    return clearAllOverrides(commandLine, context, table);
}
