#include "keepalive/machine_keepalive.h"

#include "cmdline/rodar_command_line.h"

std::optional<int32_t> setMachineKeepalive(RODARCommandLine&) { return std::nullopt; }
