// What the TCP/IP stack itself gives a new TCP connection, read from one
// fresh socket and laid out like a service's settings record.
#pragma once

#include <cstdint>

#include "ostrel/perf_record.h"

struct RunContext;

// Fills `record` from a stream socket of `addressFamily` (2 or 23, Winsock
// numbering) of the context's socket library. Returns 0 when the socket could
// be created, whatever the option reads gave; otherwise the library's error
// for the creation, after an error line unless the family is simply not
// supported.
int32_t probeStackDefaults(int32_t addressFamily, PerfSettingsRecord* record, RunContext& context);
