#include "perf/configuration_report.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cmdline/rodar_command_line.h"
#include "cmdline/value_switches.h"
#include "os/socket_api.h"
#include "perf/report_row.h"
#include "perf/service_catalog.h"
#include "perf/settings_in_force.h"
#include "perf/stack_probe.h"
#include "services/run_context.h"

namespace {

const char kRule[] =
    "=================================================================================";

void printLegend(std::ostream& out) {
    out << " 'O' Performance Setting Override Level: ' '=Default 'S'=System 'G'=Global"
        << std::endl;
    out << " 'N' Nagling  1=ON  0=OFF" << std::endl;
    out << " 'K' KeepAlives" << std::endl;
    out << " '*' denotes a value you just changed." << std::endl;
    out << " '-' denotes a TCP/IP default will be used." << std::endl;
    out << std::endl;
}

// Expects a freshly constructed view: when the system does not exist, only the heading is set, and
// systemScope and environment keep their initial false and empty values.
bool readConfiguration(RODARCommandLine& commandLine, ReportView& view) {
    std::string& configuration = view.configuration;
    bool exists = false;
    if (commandLine.querySystemExists(exists) != 0) return false;
    if (!exists) {
        configuration = "Global Settings";
        return true;
    }
    std::string environment;
    // The name query's result is not examined: the line shows what it gave.
    commandLine.perfConfig.getActiveEnvironmentName(environment);
    // Environment "PROD" and system "HOST1" give the heading "PROD - HOST1".
    configuration = environment + " - " + commandLine.getSystemName();
    view.systemScope = true;
    view.environment = environment;
    return true;
}

// The column widths must match what printReportRow writes: 13 characters for id and name, 5 for
// ONK, 8 for each of the three send columns, 9 for each buffer and 6 for each timeout, separators
// not counted.
void printTableHead(std::ostream& out) {
    out << kRule << std::endl;
    out << "                **                               ***** TCP/IP Stack Options *****"
        << std::endl;
    out << "   Service     ONK  SndCache SndThold  SndMax   SndBuf    RcvBuf   SndTO  RcvTO  "
        << std::endl;
    out << "-------------+-----+--------+--------+--------+---------+---------+------+------+"
        << std::endl;
}

void printFoot(std::ostream& out) {
    out << kRule << std::endl;
    out << "NOTE: See the help file for the current Velocan default settings." << std::endl;
    out << "NOTE: Not all services are applicable to all operating systems and releases.   "
        << std::endl;
    out << std::endl;
}

// A null list selects nothing and is tested before the pointer arithmetic; a count of 0 gives an
// empty range and so false as well.
bool isSelected(uint32_t id, const uint32_t* selectedIds, uint32_t selectedCount) {
    return selectedIds != nullptr &&
           std::find(selectedIds, selectedIds + selectedCount, id) != selectedIds + selectedCount;
}

// The settings the run changes: all of them when it removes or copies the
// overrides, else those its valid value switches set.
uint32_t settingsChangedBy(const RODARCommandLine& commandLine) {
    if (!commandLine.hasRemove() && !(commandLine.hasSetTo() && commandLine.isSetToValid()))
        return settingsOfValueSwitches(commandLine);
    uint32_t all = 0;
    for (const SettingRow& row : kSettingRows) all |= settingBit(row.setting);
    return all;
}

// The id only picks the row's label from the catalog; the values come from a socket of the given
// family. When that socket cannot be created the row is left out, so a machine without IPv6 shows
// no IPv6 line.
void printStackRow(uint32_t id, int32_t family, RunContext& context) {
    PerfSettingsRecord record{};
    if (probeStackDefaults(family, &record, context) != 0) return;
    printReportRow(context.out, ServiceCatalog[id], record,
                   static_cast<uint32_t>(OverrideLevel::Default), ChangeMarkers{});
}

// An empty result means the socket could not be created; failed option reads still give facts.
std::optional<SettingsFacts> probedFacts(int32_t family, RunContext& context) {
    PerfSettingsRecord record{};
    if (probeStackDefaults(family, &record, context) != 0) return std::nullopt;
    return settingsFactsOf(record);
}

}  // namespace

// Stops at the first failed read, leaving the later services at their initial values, so the view
// is usable only after true.
bool readReportView(RODARCommandLine& commandLine, ReportView& view) {
    if (!readConfiguration(commandLine, view)) return false;
    const std::string system = commandLine.getSystemName();
    for (uint32_t id = 0; id < kConfigurableServiceCount; ++id)
        if (readSettingsInForce(commandLine.perfConfig, id, system, view.services[id]) != 0)
            return false;
    return true;
}

void printConfigurationReport(RODARCommandLine& commandLine, const uint32_t* selectedIds,
                              uint32_t selectedCount, const ReportView& view, RunContext& context) {
    std::ostream& out = context.out;
    printLegend(out);
    out << "Current Configuration: " << view.configuration << std::endl;
    printTableHead(out);
    const ChangeMarkers changed = markersOf(settingsChangedBy(commandLine));
    for (uint32_t id = 0; id < kConfigurableServiceCount; ++id) {
        const bool selected = isSelected(id, selectedIds, selectedCount);
        const ServiceRecords& service = view.services[id];
        printReportRow(out, ServiceCatalog[id], service.inForce, service.level,
                       selected ? changed : ChangeMarkers{});
    }
    printStackRow(kIpv4StackRow, sock::kAfInet, context);
    printStackRow(kIpv6StackRow, sock::kAfInet6, context);
    printFoot(out);
}

void describeConfigurationReport(RODARCommandLine& commandLine, const uint32_t* selectedIds,
                                 uint32_t selectedCount, const ReportView& view,
                                 RunContext& context, ServicesDocument& document) {
    document.reported = true;
    document.systemScope = view.systemScope;
    document.environment = view.environment;
    document.system = commandLine.getSystemName();
    document.handled = selectedCount;
    const std::vector<ChangedSetting> changed = changedSettingsOf(settingsChangedBy(commandLine));
    document.services.clear();
    for (uint32_t id = 0; id < kConfigurableServiceCount; ++id) {
        const ServiceRecords& service = view.services[id];
        ServiceRowDocument row;
        row.id = id;
        row.name = ServiceCatalog[id].name;
        row.level = shownLevelOf(service.level);
        row.settings = settingsFactsOf(service.inForce);
        if (isSelected(id, selectedIds, selectedCount)) row.changed = changed;
        document.services.push_back(std::move(row));
    }
    // Standard output holds the document alone.
    RunContext probing{context.in,      context.err,      context.err,     context.store,
                       context.systems, context.registry, context.sockets, context.desktop};
    document.ipv4 = probedFacts(sock::kAfInet, probing);
    document.ipv6 = probedFacts(sock::kAfInet6, probing);
}
