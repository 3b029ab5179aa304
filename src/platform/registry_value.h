// The client library's registry value functions. Results are Windows error
// codes on every platform (0 success, 2 not found, 5 access denied, 87
// invalid parameter). A root of 1 stands for HKEY_LOCAL_MACHINE.
#pragma once

#include <cstdint>

constexpr uint32_t kRootLocalMachine = 1;
constexpr uint32_t kValueTypeDword = 1;

uint32_t readRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                           uint32_t* value);
uint32_t writeRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                            uint32_t value, uint32_t type);
uint32_t deleteRegistryValue(uint32_t root, const char* keyPath, const char* valueName);
