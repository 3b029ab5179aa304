#pragma once

#include <cstdint>
#include <optional>

class RODARCommandLine;
struct RunContext;

// Resets (/DFLT) or sets (/MKA) the machine's TCP keepalive timing and shows
// the values in force. Returns the result of the interval write when new
// values were written, and nothing otherwise.
std::optional<int32_t> setMachineKeepalive(RODARCommandLine& commandLine, RunContext& context);
