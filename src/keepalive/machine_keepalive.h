// src/keepalive: the machine's TCP keepalive timing (/MKA, /DFLT). Tool
// logic: no OS header, no #if for the platform; it may use cmdline/,
// script/, services/run_context.h, ostrel/ and os/.
#pragma once

#include <cstdint>
#include <optional>

class RODARCommandLine;
struct RunContext;
struct RunOutput;

// What a run asks of the machine's keepalive pair: values in seconds, the
// operating system's defaults, or only a look at what is in force.
struct KeepaliveRequest {
    enum class Kind { Values, Defaults, Look };
    Kind kind = Kind::Look;
    int32_t frequency = 0;  // with Kind::Values, in seconds as given
    int32_t start = 0;
};

// The request of /MKA's command line.
KeepaliveRequest keepaliveRequestOf(RODARCommandLine& commandLine);
// Values that are not both 1 to 4294967 seconds change nothing.
bool isValidKeepaliveRequest(const KeepaliveRequest& request);

// Carries out `request` as one unit on the context's values and fills the
// keepalive part of `output`'s document: the pair after, the files that win
// at boot and, when `output.json` asks for the whole document, the pair
// before, the persisted pair and whether anything changed.
// Each failure is said on the context's standard error (and, in JSON, is an
// error of the document); so is each file that wins at boot over what the
// run leaves. Writes nothing on standard output. Returns the first failed
// result, 0, or nothing when no change was tried.
std::optional<int32_t> runKeepaliveRequest(const KeepaliveRequest& request, RunContext& context,
                                           RunOutput& output);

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
