// Runs of the tool under strace, which injects the faults of the fault tests
// where they happen (it reaches the static tool, where a preloaded library
// cannot).
#pragma once

#include "support/tool_runner.h"

// A tool built with AddressSanitizer keeps its checks under strace but for
// its leak check, which cannot work under ptrace.
inline void allowTracing(ToolOptions& options) {
    options.env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0";
}
