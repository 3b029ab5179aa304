// The value switches whose value is not a number. Such a value is read as
// the lookups read it (a word gives the switch's default: /NGL:on turns
// nagling off), which keeps every run as it was; these texts say it, so
// that an administrator who typed a word sees what the run made of it.
#pragma once

#include <string>
#include <vector>

class RODARCommandLine;

// One text per value the /SVC action reads that is not a number, with what
// it is read as ("/NGL:on is not a number: read as 0"), in the order of the
// switches' table. An empty value is none: it asks for the default.
std::vector<std::string> valuesNotNumbers(const RODARCommandLine& commandLine);
