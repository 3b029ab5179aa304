// src/perf: the services' settings (the catalog, the settings in force, the
// report and its rows, the stack probe) and the /SVC and /CLR actions. Tool
// logic: no OS header, no #if for the platform; it may use cmdline/,
// script/, services/run_context.h, ostrel/ and os/.
//
// The table of every configurable service's settings in force, beside the
// TCP/IP stack's own defaults, with a "*" beside what the run just changed.
#pragma once

#include <cstdint>
#include <string>

#include "ostrel/perf_record.h"
#include "perf/settings_in_force.h"
#include "script/run_document.h"

class RODARCommandLine;
struct RunContext;

// What the report shows of the store, read before anything is printed.
struct ReportView {
    std::string configuration;  // after "Current Configuration: "
    bool systemScope = false;   // the SYS value names a system of the active environment
    std::string environment;    // the active environment, when it does
    ServiceRecords services[kConfigurableServiceCount];
};

// Reads the view for the run's system; false when the store cannot be read.
bool readReportView(RODARCommandLine& commandLine, ReportView& view);

// `selectedIds` holds the `selectedCount` service ids (0 to 18) the action
// handled; their rows carry the change markers.
void printConfigurationReport(RODARCommandLine& commandLine, const uint32_t* selectedIds,
                              uint32_t selectedCount, const ReportView& view, RunContext& context);

// The same report as the JSON document holds it: the rows from the same
// records, each read by the functions that make the table's row. The stack
// probe's own lines go to standard error.
void describeConfigurationReport(RODARCommandLine& commandLine, const uint32_t* selectedIds,
                                 uint32_t selectedCount, const ReportView& view,
                                 RunContext& context, ServicesDocument& document);
