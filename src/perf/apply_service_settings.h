#pragma once

#include <cstdint>

class RODARCommandLine;
class SocketApi;

// Changes, copies or removes the overrides of the services named by /SVC,
// then prints the configuration report. Returns the number of services
// handled, which becomes the exit code.
int32_t applyServiceSettings(RODARCommandLine& commandLine);
// The same, with the report probing the stack through `sockets`.
int32_t applyServiceSettings(RODARCommandLine& commandLine, SocketApi& sockets);
