#include "perf/clear_all_overrides.h"

#include "cmdline/rodar_command_line.h"

void clearAllOverrides(RODARCommandLine&) {}
void clearAllOverrides(RODARCommandLine&, SystemEnumeration&) {}
