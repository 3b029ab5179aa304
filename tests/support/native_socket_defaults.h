// What the platform's own getsockopt says of a fresh TCP socket, read with
// the native calls, to hold the probe's answers against; and options set
// with the native calls, for the platform's socket layer to read back.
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

// Sets linger on for `lingerSeconds` and both timeouts to `timeoutMs` on the
// socket `handle` with the platform's own setsockopt, in its own forms.
bool setNativeLingerAndTimeouts(intptr_t handle, uint16_t lingerSeconds, uint32_t timeoutMs);
