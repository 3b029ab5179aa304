#pragma once

#include <cstdint>

class RODARCommandLine;
struct RunContext;
struct RunOutput;

// /EXPORT: the store's overrides as a baseline document, on standard output
// or in the file the switch names; read in one reading unit, and a store
// that does not exist reads as empty and is not created. Returns the exit
// code: 0, or 1 when the store or the file failed (said on standard error).
int32_t exportBaseline(RODARCommandLine& commandLine, RunContext& context, RunOutput& output);
