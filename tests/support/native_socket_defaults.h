// What the platform's own getsockopt says of a fresh TCP socket, read with
// the native calls, to hold the probe's answers against.
#pragma once

#include <cstdint>

struct NativeSocketDefaults {
    bool noDelay = false;
    uint32_t lingerOn = 0;
    uint32_t lingerSeconds = 0;
    uint32_t sendBuffer = 0;
    uint32_t receiveBuffer = 0;
    bool keepalive = false;
    uint32_t sendTimeoutMs = 0;
    uint32_t receiveTimeoutMs = 0;
};

// `ipv6` false: IPv4. Returns false when no such socket can be created.
bool readNativeSocketDefaults(bool ipv6, NativeSocketDefaults& out);
