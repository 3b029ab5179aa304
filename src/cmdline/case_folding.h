// Letter case as the command line compares it: under the locale that
// start-up selected.
#pragma once

#include <string>

std::string toUpperText(const std::string& text);
bool equalsIgnoringCase(const std::string& a, const std::string& b);
