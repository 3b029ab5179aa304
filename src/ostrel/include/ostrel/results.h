// Result codes of the client library's functions. They are Windows error
// numbers on every platform, so that a script reads the same exit code for
// the same failure wherever the tool runs.
#pragma once

#include <cstdint>

namespace results {

constexpr uint32_t kOk = 0;
constexpr uint32_t kNotFound = 2;             // ERROR_FILE_NOT_FOUND
constexpr uint32_t kPathNotFound = 3;         // ERROR_PATH_NOT_FOUND
constexpr uint32_t kAccessDenied = 5;         // ERROR_ACCESS_DENIED
constexpr uint32_t kInvalidData = 13;         // ERROR_INVALID_DATA
constexpr uint32_t kGeneralFailure = 31;      // ERROR_GEN_FAILURE
constexpr uint32_t kInvalidParameter = 87;    // ERROR_INVALID_PARAMETER
constexpr uint32_t kDiskFull = 112;           // ERROR_DISK_FULL
constexpr uint32_t kBufferTooSmall = 122;     // ERROR_INSUFFICIENT_BUFFER
constexpr uint32_t kInvalidName = 123;        // ERROR_INVALID_NAME
constexpr uint32_t kStoreUnavailable = 1009;  // ERROR_BADDB: the store cannot be opened or read
// ERROR_IO_DEVICE: a commit whose changes are stored, as the store read afresh
// shows, but whose write to disk the store could not confirm.
constexpr uint32_t kUnconfirmed = 1117;
constexpr uint32_t kLockTimeout = 1460;  // ERROR_TIMEOUT: the store stayed locked
constexpr uint32_t kEndOfList = 6001;    // a system list has no further system

// A result can be a run's exit code, which a POSIX shell sees modulo 256: no
// failure may read there as success.
constexpr bool readsAsFailureModulo256(uint32_t result) { return result % 256 != 0; }
static_assert(readsAsFailureModulo256(kNotFound) && readsAsFailureModulo256(kPathNotFound) &&
              readsAsFailureModulo256(kAccessDenied) && readsAsFailureModulo256(kInvalidData) &&
              readsAsFailureModulo256(kGeneralFailure) &&
              readsAsFailureModulo256(kInvalidParameter) && readsAsFailureModulo256(kDiskFull) &&
              readsAsFailureModulo256(kBufferTooSmall) && readsAsFailureModulo256(kInvalidName) &&
              readsAsFailureModulo256(kStoreUnavailable) && readsAsFailureModulo256(kUnconfirmed) &&
              readsAsFailureModulo256(kLockTimeout) && readsAsFailureModulo256(kEndOfList));

}  // namespace results
