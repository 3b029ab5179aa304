// What an SQLite store holds, read as another program reads it (POSIX only):
// for the tests that hold a store after a run cut short.
#pragma once

#include <cstdint>
#include <set>
#include <string>

// The send cache of every global override, as the store holds them (0 for a
// record that is not 60 bytes), and the words of SQLite's integrity check
// into `integrity` ("ok" for a whole store).
std::multiset<uint32_t> globalSendCaches(const std::string& path, std::string& integrity);
