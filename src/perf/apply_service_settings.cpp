#include "perf/apply_service_settings.h"

#include <ostream>
#include <string>

#include "cmdline/case_folding.h"
#include "cmdline/number_values.h"
#include "cmdline/rodar_command_line.h"
#include "cmdline/value_switches.h"
#include "os/error_line.h"
#include "ostrel/results.h"
#include "perf/configuration_report.h"
#include "perf/service_catalog.h"
#include "perf/settings_in_force.h"
#include "perf/unit_commit.h"
#include "script/run_document.h"
#include "services/run_context.h"
#include "settings/switch_table.h"

namespace {

struct ServiceList {
    uint32_t ids[kConfigurableServiceCount] = {};
    uint32_t count = 0;

    void append(uint32_t id) {
        if (count < kConfigurableServiceCount) ids[count++] = id;
    }
};

// Where the action's messages go: error lines on standard output in the
// table format, the document's errors in the JSON format.
struct Messages {
    std::ostream& out;
    RunOutput& output;

    void error(DocumentError error) const {
        if (output.json)
            output.addError(std::move(error));
        else
            out << kErrorPrefix << error.message << std::endl << std::endl;
    }
    void error(ErrorId id, std::string message) const {
        error({id, std::move(message), {}, {}, {}});
    }
};

bool resolveServiceName(const std::string& name, uint32_t& id) {
    for (uint32_t row = 0; row < kConfigurableServiceCount; ++row) {
        if (equalsIgnoringCase(name, ServiceCatalog[row].idText) ||
            equalsIgnoringCase(name, ServiceCatalog[row].name)) {
            id = row;
            return true;
        }
    }
    return false;
}

ServiceList resolveServiceList(const RODARCommandLine& commandLine, const Messages& say) {
    ServiceList list;
    std::string names[RODARCommandLine::kServiceNameSlots];
    uint32_t namesToHandle = commandLine.getServiceNames(names);
    if (names[0].empty()) {
        say.error(ErrorId::NoServiceList,
                  "Cannot set any values, list of services to configure is missing.");
        namesToHandle = 0;
    }
    if (namesToHandle > 0 && equalsIgnoringCase(names[0], "ALL")) {
        for (uint32_t id = 1; id < kConfigurableServiceCount; ++id) list.append(id);
        return list;
    }
    for (uint32_t i = 0; i < namesToHandle; ++i) {
        uint32_t id = 0;
        if (resolveServiceName(names[i], id))
            list.append(id);
        else
            say.error({ErrorId::NoSuchService,
                       "No such Service Exists:        " + names[i],
                       names[i],
                       {},
                       {}});
    }
    return list;
}

// The texts of a value its form refuses, in the order they are said.
struct InvalidValueReport {
    Switch which;
    ErrorId id;
    const char* message;
};

constexpr InvalidValueReport kInvalidValueReports[] = {
    {Switch::Nagle, ErrorId::InvalidNagle,
     "Invalid Nagle Value:                 0 or 1 : 0=OFF, 1=ON   "},
    {Switch::Keepalive, ErrorId::InvalidKeepalive,
     "Invalid Keepalive Value:             0 or 1 : 0=OFF, 1=ON   "},
    {Switch::SendCache, ErrorId::InvalidSendCache,
     "Invalid Send Cache/Threshold Value:  >= 0, >= 0 and <= cache"},
};

// A value switch whose form can refuse a value has the text that says so.
constexpr bool everyRefusalIsSaid() {
    for (const SwitchRow& row : kSwitchRows) {
        if (row.role != SwitchRole::Value || !formHasValidity(row.form)) continue;
        bool said = false;
        for (const InvalidValueReport& report : kInvalidValueReports)
            said = said || report.which == row.which;
        if (!said) return false;
    }
    return true;
}
static_assert(everyRefusalIsSaid(), "each value that can be refused has its text");

void reportInvalidValues(const RODARCommandLine& commandLine, const Messages& say) {
    for (const InvalidValueReport& report : kInvalidValueReports)
        if (!commandLine.isValueValid(report.which)) say.error(report.id, report.message);
    if (commandLine.hasSetTo() && !commandLine.isSetToValid())
        say.error(ErrorId::InvalidSetTo,
                  "Invalid Service Listed: 0 Through " + std::to_string(kHighestServiceId));
}

// Whether the switches may lead to a change: without one, a run only reads.
bool mayChange(const RODARCommandLine& commandLine) {
    return commandLine.hasRemove() || commandLine.hasSetTo() || hasValueSwitch(commandLine);
}

enum class Outcome { Unchanged, Changed, Refused, Unreadable };

// Reads what is in force for `id` at the run's system and makes the change
// the switches ask for. A service whose settings cannot be read is never
// written: the store is then unreadable and the run stops.
Outcome handleService(RODARCommandLine& commandLine, uint32_t id) {
    PerfConfig& store = commandLine.perfConfig;
    const std::string system = commandLine.getSystemName();
    ServiceRecords records;
    if (readSettingsInForce(store, id, system, records) != 0) return Outcome::Unreadable;
    uint32_t written = 0;
    if (commandLine.hasRemove()) {
        written = store.setOverride(ServiceCatalog[id].idText, system.c_str(), nullptr, 0);
    } else {
        if (commandLine.hasSetTo() && commandLine.isSetToValid()) {
            const uint32_t source = static_cast<uint32_t>(commandLine.getSetTo());
            if (readSettingsInForce(store, source, system, records) != 0)
                return Outcome::Unreadable;
        } else if (!applyValueSwitches(commandLine, records.inForce)) {
            return Outcome::Unchanged;
        }
        written = store.setOverride(ServiceCatalog[id].idText, system.c_str(), &records.inForce,
                                    kPerfRecordLength);
    }
    return written == 0 ? Outcome::Changed : Outcome::Refused;
}

// The services of the list by what became of them: `stood` those left
// unchanged (and, once the commit has stored them, those changed), `changed`
// those whose change waits for the commit; `refused` when a change failed,
// which ends the run's changes.
struct Handled {
    ServiceList stood;
    ServiceList changed;
    bool refused = false;
    UnitCommit commit;  // what the unit's one commit left
};

// The system check: with a SYS that names no system of the active
// environment, nothing is handled. False when the store cannot be read.
bool checkSystem(RODARCommandLine& commandLine, ServiceList& list, const Messages& say) {
    if (!commandLine.hasSystemName()) return true;
    bool exists = false;
    if (commandLine.querySystemExists(exists) != 0) return false;
    if (!exists) {
        say.error({ErrorId::NoSuchSystem,
                   "System named does not exist, no changes can be made.",
                   {},
                   commandLine.getSystemName(),
                   {}});
        list.count = 0;
    }
    return true;
}

// Handles the services in turn, up to the first refused change. False when
// the store cannot be read. In a run that asks for no change each service
// stands as the report's reading of it found it: its settings read again
// would be the same, from the unit's cache, and no switch changes them.
bool handleServices(RODARCommandLine& commandLine, const ServiceList& list, bool changing,
                    Handled& handled) {
    if (!changing) {
        handled.stood = list;
        return true;
    }
    for (uint32_t i = 0; i < list.count && !handled.refused; ++i) {
        const Outcome outcome = handleService(commandLine, list.ids[i]);
        if (outcome == Outcome::Unreadable) return false;
        handled.refused = outcome == Outcome::Refused;
        if (!handled.refused)
            (outcome == Outcome::Changed ? handled.changed : handled.stood).append(list.ids[i]);
    }
    return true;
}

// Ends the unit with its one commit; `view` then holds what the store holds.
// Read again inside the unit, the view is what the commit stores; after a
// refused change, a failed commit or one whose write to disk the store could
// not confirm (it is stored, as the store read afresh says) it is read again
// from the store. False when the store cannot be read.
bool commitUnit(RODARCommandLine& commandLine, Handled& handled, ReportView& view) {
    if (!handled.refused && !readReportView(commandLine, view)) return false;
    handled.commit = commitOnce(commandLine.perfConfig, !handled.refused);
    if (handled.commit.kept())
        for (uint32_t i = 0; i < handled.changed.count; ++i)
            handled.stood.append(handled.changed.ids[i]);
    return handled.commit.confirmed() || readReportView(commandLine, view);
}

// The store's failure, said on standard error, as the document's error.
void reportStoreFailure(RODARCommandLine& commandLine, const Messages& say, ErrorId id) {
    if (!say.output.json) return;
    say.error(id, commandLine.perfConfig.failureSaid());
}

ErrorId storeErrorOf(uint32_t opened) {
    return opened == results::kLockTimeout ? ErrorId::StoreLocked : ErrorId::StoreUnusable;
}

}  // namespace

// The run's store work is one unit: a run that may change the store takes
// its write lock before the first read, reads what the report will show
// before and after its changes, commits once, and only then prints the
// report, which so shows committed data. A change that fails ends the changes
// of the run; a store that cannot be read ends the run with its error line,
// no change and no report.
int32_t applyServiceSettings(RODARCommandLine& commandLine, RunContext& context,
                             RunOutput& output) {
    // A word where a number belongs is read as the lookups read it, and said.
    for (const std::string& text : valuesNotNumbers(commandLine))
        output.addWarning(context.err, text);
    const Messages say{context.out, output};
    ServiceList list = resolveServiceList(commandLine, say);
    PerfConfig& store = commandLine.perfConfig;
    const bool changing = list.count > 0 && mayChange(commandLine);
    const uint32_t opened = changing ? store.beginChanges() : store.beginReading();
    if (opened != 0 && opened != results::kAccessDenied) {
        reportStoreFailure(commandLine, say, storeErrorOf(opened));
        return 0;
    }
    if (!checkSystem(commandLine, list, say)) {
        reportStoreFailure(commandLine, say, ErrorId::StoreUnusable);
        return 0;
    }
    if (list.count > 0) reportInvalidValues(commandLine, say);
    // All the run can read, before its first change: a store that cannot be
    // read is then left exactly as it was, also one that cannot undo.
    ReportView view;
    Handled handled;
    if (!readReportView(commandLine, view) ||
        !handleServices(commandLine, list, changing, handled) ||
        !commitUnit(commandLine, handled, view)) {
        reportStoreFailure(commandLine, say, ErrorId::StoreUnusable);
        return 0;
    }
    if (output.json) {
        if (!store.failureSaid().empty())
            say.error(opened == results::kAccessDenied
                          ? ErrorId::StoreReadOnly
                          : handled.commit.errorId(ErrorId::StoreWriteFailed),
                      store.failureSaid());
        describeConfigurationReport(commandLine, handled.stood.ids, handled.stood.count, view,
                                    context, output.document.services);
    } else {
        printConfigurationReport(commandLine, handled.stood.ids, handled.stood.count, view,
                                 context);
    }
    return static_cast<int32_t>(handled.stood.count);
}

int32_t applyServiceSettings(RODARCommandLine& commandLine, RunContext& context) {
    RunOutput table;
    return applyServiceSettings(commandLine, context, table);
}
