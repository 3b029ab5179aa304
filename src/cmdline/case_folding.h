// Letter case as the command line compares it. ASCII letters fold by ASCII
// rules whatever the user's locale, so the keywords (switch names, "ALL",
// the services' ids and names) match alike everywhere: in a Turkish locale
// "i" is still the lower case of "I". A byte above 127 folds by the locale
// that start-up selected, and never into an ASCII letter: no locale makes a
// non-ASCII letter match a keyword.
#pragma once

#include <cstddef>
#include <string>

std::string toUpperText(const std::string& text);
bool equalsIgnoringCase(const std::string& a, const std::string& b);
// The same for the `length` characters at `a` and at `b`.
bool equalsIgnoringCase(const char* a, const char* b, size_t length);
