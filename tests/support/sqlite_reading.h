// An SQLite store as other programs make and read it (POSIX only): the
// tables an administrator creates with sqlite3, and what the store holds
// after a run cut short.
#pragma once

#include <cstdint>
#include <set>
#include <string>

// The store's tables as the documents give them to administrators, word for
// word.
extern const char kProductSchema[];

// The send cache of every global override, as the store holds them (0 for a
// record that is not 60 bytes), and the words of SQLite's integrity check
// into `integrity` ("ok" for a whole store).
std::multiset<uint32_t> globalSendCaches(const std::string& path, std::string& integrity);
