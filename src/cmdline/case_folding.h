// Letter case as the command line compares it: under the locale that
// start-up selected.
#pragma once

#include <string>

std::string toUpperText(const std::string& text);
bool equalsIgnoringCase(const std::string& a, const std::string& b);
// The same for the `length` characters at `a` and at `b`.
bool equalsIgnoringCase(const char* a, const char* b, size_t length);
