#pragma once

#include <cstdint>
#include <optional>

class RODARCommandLine;
struct RunContext;

// Resets (/DFLT) or sets (/MKA) the machine's TCP keepalive timing and shows
// the values in force. Returns the first failed result of the deletions or
// writes, or 0; nothing when the values given were invalid.
std::optional<int32_t> setMachineKeepalive(RODARCommandLine& commandLine, RunContext& context);
