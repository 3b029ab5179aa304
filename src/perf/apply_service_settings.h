#pragma once

#include <cstdint>

class RODARCommandLine;
struct RunContext;

// Changes, copies or removes the overrides of the services named by /SVC,
// then prints the configuration report. Returns the number of services
// handled, which becomes the exit code.
int32_t applyServiceSettings(RODARCommandLine& commandLine, RunContext& context);
