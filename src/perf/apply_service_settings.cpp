#include "perf/apply_service_settings.h"

#include "cmdline/rodar_command_line.h"

int32_t applyServiceSettings(RODARCommandLine&) { return 0; }
