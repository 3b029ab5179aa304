#pragma once

class RODARCommandLine;
struct RunContext;

// After a confirmation, removes every override of every system of every
// environment, then the global ones.
void clearAllOverrides(RODARCommandLine& commandLine, RunContext& context);
