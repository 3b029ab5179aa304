// The table of every configurable service's settings in force, beside the
// TCP/IP stack's own defaults, with a "*" beside what the run just changed.
#pragma once

#include <cstdint>

class RODARCommandLine;
struct RunContext;

// `selectedIds` holds the `selectedCount` service ids (0 to 18) the action
// handled; their rows carry the change markers.
void printConfigurationReport(RODARCommandLine& commandLine, const uint32_t* selectedIds,
                              uint32_t selectedCount, RunContext& context);
