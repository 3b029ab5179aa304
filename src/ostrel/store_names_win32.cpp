#include <windows.h>

#include "os/text_encoding.h"
#include "ostrel/store_names.h"

// The registry finds a key by its name ordinally, ignoring case by the
// operating system's own upper-case table: CompareStringOrdinal's rule.
bool isSameStoreSystem(const std::string& a, const std::string& b) {
    const std::u16string wideA = widenFromAnsi(a.c_str());
    const std::u16string wideB = widenFromAnsi(b.c_str());
    return CompareStringOrdinal(reinterpret_cast<LPCWCH>(wideA.data()),
                                static_cast<int>(wideA.size()),
                                reinterpret_cast<LPCWCH>(wideB.data()),
                                static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}
