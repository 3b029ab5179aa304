// Decimal conversion with the reading rules of the C runtime's atoi (leading
// blanks, one optional sign, digits up to the first non-digit), except that a
// number beyond the 32-bit range saturates instead of being undefined.
#pragma once

#include <cstdint>
#include <string>

int32_t toInt32(const std::string& text);
