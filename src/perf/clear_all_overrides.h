#pragma once

class RODARCommandLine;
struct RunContext;
struct RunOutput;

// After a confirmation, removes every override of every system of every
// environment, then the global ones, then any that is left. Returns false
// when the store could not be cleared; it is then as it was (SQLite), or
// keeps what was removed before the failure (the registry).
bool clearAllOverrides(RODARCommandLine& commandLine, RunContext& context);
// The same, shown as `output` asks; a dry run asks no confirmation and
// changes nothing.
bool clearAllOverrides(RODARCommandLine& commandLine, RunContext& context, RunOutput& output);
