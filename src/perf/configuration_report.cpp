#include "perf/configuration_report.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "cmdline/rodar_command_line.h"
#include "perf/perf_settings_record.h"
#include "perf/report_row.h"
#include "perf/service_catalog.h"
#include "perf/stack_probe.h"
#include "platform/socket_api.h"

namespace {

const char kRule[] =
    "=================================================================================";

void printLegend() {
    std::cout << " 'O' Performance Setting Override Level: ' '=Default 'S'=System 'G'=Global"
              << std::endl;
    std::cout << " 'N' Nagling  1=ON  0=OFF" << std::endl;
    std::cout << " 'K' KeepAlives" << std::endl;
    std::cout << " '*' denotes a value you just changed." << std::endl;
    std::cout << " '-' denotes a TCP/IP default will be used." << std::endl;
    std::cout << std::endl;
}

void printCurrentConfiguration(RODARCommandLine& commandLine) {
    std::cout << "Current Configuration: ";
    if (commandLine.systemExists()) {
        std::string environment;
        commandLine.perfConfig.getActiveEnvironmentName(environment);
        std::cout << environment << " - " << commandLine.getSystemName() << std::endl;
    } else {
        std::cout << "Global Settings" << std::endl;
    }
}

void printTableHead() {
    std::cout << kRule << std::endl;
    std::cout << "                **                               ***** TCP/IP Stack Options *****"
              << std::endl;
    std::cout << "   Service     ONK  SndCache SndThold  SndMax   SndBuf    RcvBuf   SndTO  RcvTO  "
              << std::endl;
    std::cout << "-------------+-----+--------+--------+--------+---------+---------+------+------+"
              << std::endl;
}

void printFoot() {
    std::cout << kRule << std::endl;
    std::cout << "NOTE: See the help file for the current Velocan default settings." << std::endl;
    std::cout << "NOTE: Not all services are applicable to all operating systems and releases.   "
              << std::endl;
    std::cout << std::endl;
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

// Each row starts from its own defaults, so a read that fails never shows
// another service's settings.
void printServiceRow(RODARCommandLine& commandLine, uint32_t id, const ChangeMarkers& markers) {
    PerfSettingsRecord defaults{};
    PerfSettingsRecord record{};
    uint32_t level = static_cast<uint32_t>(OverrideLevel::Default);
    commandLine.perfConfig.getServiceDefaults(id, &defaults, kPerfRecordLength);
    record = defaults;
    const std::string system = commandLine.getSystemName();
    commandLine.perfConfig.getEffectiveSettings(ServiceCatalog[id].idText, system.c_str(), &record,
                                                &defaults, kPerfRecordLength, &level);
    printReportRow(std::cout, ServiceCatalog[id], record, level, markers);
}

void printStackRow(uint32_t id, int32_t family, SocketApi& sockets) {
    PerfSettingsRecord record{};
    if (probeStackDefaults(family, &record, sockets) != 0) return;
    printReportRow(std::cout, ServiceCatalog[id], record,
                   static_cast<uint32_t>(OverrideLevel::Default), ChangeMarkers{});
}

}  // namespace

void printConfigurationReport(RODARCommandLine& commandLine, const uint32_t* selectedIds,
                              uint32_t selectedCount) {
    printConfigurationReport(commandLine, selectedIds, selectedCount, systemSocketApi());
}

void printConfigurationReport(RODARCommandLine& commandLine, const uint32_t* selectedIds,
                              uint32_t selectedCount, SocketApi& sockets) {
    printLegend();
    printCurrentConfiguration(commandLine);
    printTableHead();
    const ChangeMarkers changed = markersOf(commandLine);
    for (uint32_t id = 0; id < kConfigurableServiceCount; ++id) {
        const bool selected = isSelected(id, selectedIds, selectedCount);
        printServiceRow(commandLine, id, selected ? changed : ChangeMarkers{});
    }
    printStackRow(kIpv4StackRow, sock::kAfInet, sockets);
    printStackRow(kIpv6StackRow, sock::kAfInet6, sockets);
    printFoot();
}
