#pragma once

#include <cstdint>

class RODARCommandLine;
struct RunContext;
struct RunOutput;

// Changes, copies or removes the overrides of the services named by /SVC,
// then prints the configuration report. Returns the number of services
// handled, which becomes the exit code.
int32_t applyServiceSettings(RODARCommandLine& commandLine, RunContext& context);
// The same, shown as `output` asks: in the JSON format the messages and the
// report go into its document.
int32_t applyServiceSettings(RODARCommandLine& commandLine, RunContext& context, RunOutput& output);
