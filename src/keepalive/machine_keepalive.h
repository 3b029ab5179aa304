// src/keepalive: the machine's TCP keepalive timing (/MKA, /DFLT). Tool
// logic: no OS header, no #if for the platform; it may use cmdline/,
// script/, services/run_context.h, ostrel/ and os/.
#pragma once

#include <cstdint>
#include <optional>

class RODARCommandLine;
struct RunContext;
struct RunOutput;

// Resets (/DFLT) or sets (/MKA) the machine's TCP keepalive timing and shows
// the values in force. Returns the first failed result of the deletions or
// writes, or 0; nothing when the values given were invalid.
std::optional<int32_t> setMachineKeepalive(RODARCommandLine& commandLine, RunContext& context);
// The same, shown as `output` asks. A dry run of /MKA with no value is the
// look: the Unchanged outcome with the values in force.
std::optional<int32_t> setMachineKeepalive(RODARCommandLine& commandLine, RunContext& context,
                                           RunOutput& output);

// A pair asked for by other means than the command line (a baseline).
struct KeepaliveTarget {
    bool defaults = false;  // as /MKA /DFLT
    int32_t frequency = 0;  // else as /MKA:frequency,start, in seconds
    int32_t start = 0;
};

// Brings the machine's pair to `target` as /MKA would, unless the values in
// force already hold it (then nothing is written), and shows it as /MKA
// does: the table's lines, or the run's keepalive document. `changed` tells
// whether a value was written or deleted. The result is /MKA's.
std::optional<int32_t> bringMachineKeepalive(const KeepaliveTarget& target, RunContext& context,
                                             RunOutput& output, bool& changed);
