// The table of every configurable service's settings in force, beside the
// TCP/IP stack's own defaults, with a "*" beside what the run just changed.
#pragma once

#include <cstdint>

class RODARCommandLine;
class SocketApi;

// `selectedIds` holds the `selectedCount` service ids (0 to 18) the action
// handled; their rows carry the change markers.
void printConfigurationReport(RODARCommandLine& commandLine, const uint32_t* selectedIds,
                              uint32_t selectedCount);
// The same, probing the stack rows through `sockets`.
void printConfigurationReport(RODARCommandLine& commandLine, const uint32_t* selectedIds,
                              uint32_t selectedCount, SocketApi& sockets);
