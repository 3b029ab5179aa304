// How the override store compares system names, for code that must know
// whether two spellings are one system before the store sees them.
#pragma once

#include <string>

// Whether `a` and `b` (in the run's code page) name one system to the store:
// SQLite's NOCASE, ASCII letters folded, on Linux; the registry's own rule,
// ordinal and case-insensitive over the UTF-16 forms, on Windows.
bool isSameStoreSystem(const std::string& a, const std::string& b);
