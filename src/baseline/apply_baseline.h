#pragma once

#include <cstdint>

class RODARCommandLine;
struct RunContext;
struct RunOutput;

// /APPLY (and, with /WHATIF, its check): brings the store's overrides, and
// the machine's keepalive pair when the document names one, to the baseline
// document the switch names. Returns the exit code: 0 when the store and the
// pair hold the document after the run, 1 after an error, 2 when a check
// finds changes to make.
int32_t applyBaseline(RODARCommandLine& commandLine, RunContext& context, RunOutput& output);
