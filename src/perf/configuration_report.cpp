#include "perf/configuration_report.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "cmdline/rodar_command_line.h"
#include "perf/report_row.h"
#include "perf/service_catalog.h"
#include "perf/settings_in_force.h"
#include "perf/stack_probe.h"
#include "platform/run_context.h"
#include "platform/socket_api.h"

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

void printCurrentConfiguration(RODARCommandLine& commandLine, std::ostream& out) {
    out << "Current Configuration: ";
    if (commandLine.systemExists()) {
        std::string environment;
        commandLine.perfConfig.getActiveEnvironmentName(environment);
        out << environment << " - " << commandLine.getSystemName() << std::endl;
    } else {
        out << "Global Settings" << std::endl;
    }
}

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

bool isSelected(uint32_t id, const uint32_t* selectedIds, uint32_t selectedCount) {
    return selectedIds != nullptr &&
           std::find(selectedIds, selectedIds + selectedCount, id) != selectedIds + selectedCount;
}

ChangeMarkers markersOf(const RODARCommandLine& commandLine) {
    ChangeMarkers markers;
    if (commandLine.hasRemove() || (commandLine.hasSetTo() && commandLine.isSetToValid())) {
        markers.optionGroup = markers.sendCache = markers.maxSend = markers.sendBuffer =
            markers.receiveBuffer = markers.sendTimeout = markers.receiveTimeout = true;
        return markers;
    }
    markers.optionGroup = (commandLine.hasNagle() && commandLine.isNagleValid()) ||
                          (commandLine.hasKeepalive() && commandLine.isKeepaliveValid());
    markers.sendCache = commandLine.hasSendCache() && commandLine.isSendCacheValid();
    markers.maxSend = commandLine.hasMaxSend();
    markers.sendBuffer = commandLine.hasSendBuffer();
    markers.receiveBuffer = commandLine.hasReceiveBuffer();
    markers.sendTimeout = commandLine.hasSendTimeout();
    markers.receiveTimeout = commandLine.hasReceiveTimeout();
    return markers;
}

void printServiceRow(RODARCommandLine& commandLine, uint32_t id, const ChangeMarkers& markers,
                     std::ostream& out) {
    ServiceRecords records;
    readSettingsInForce(commandLine.perfConfig, id, commandLine.getSystemName(), records);
    printReportRow(out, ServiceCatalog[id], records.inForce, records.level, markers);
}

void printStackRow(uint32_t id, int32_t family, RunContext& context) {
    PerfSettingsRecord record{};
    if (probeStackDefaults(family, &record, context) != 0) return;
    printReportRow(context.out, ServiceCatalog[id], record,
                   static_cast<uint32_t>(OverrideLevel::Default), ChangeMarkers{});
}

}  // namespace

void printConfigurationReport(RODARCommandLine& commandLine, const uint32_t* selectedIds,
                              uint32_t selectedCount, RunContext& context) {
    std::ostream& out = context.out;
    printLegend(out);
    printCurrentConfiguration(commandLine, out);
    printTableHead(out);
    const ChangeMarkers changed = markersOf(commandLine);
    for (uint32_t id = 0; id < kConfigurableServiceCount; ++id) {
        const bool selected = isSelected(id, selectedIds, selectedCount);
        printServiceRow(commandLine, id, selected ? changed : ChangeMarkers{}, out);
    }
    printStackRow(kIpv4StackRow, sock::kAfInet, context);
    printStackRow(kIpv6StackRow, sock::kAfInet6, context);
    printFoot(out);
}
