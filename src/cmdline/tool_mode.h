#pragma once

#include <cstdint>

// The one action a run performs, decided once by the command line. The
// values are the tool's long-standing numbering; 3 belongs to no mode.
enum class ToolMode : int32_t {
    Usage = 0,
    HelpDetails = 1,
    InvalidSyntax = 2,
    MachineKeepAlive = 4,
    ServiceSettings = 5,
    ClearAll = 6,
    Version = 7,
    // A baseline document brought to the store, or the store captured as one.
    Apply = 8,
    Export = 9,
};
