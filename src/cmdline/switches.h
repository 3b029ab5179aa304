// The tool's switch keywords (the switches' table of settings/ spells them)
// and the values that some switches take. The parser, the bad-switch check
// and the usage text all use these constants, so a keyword is spelt in one
// place only.
#pragma once

#include "settings/switch_table.h"

namespace switches {

// APPLY's value that names standard input instead of a file.
constexpr const char kStandardInputPath[] = "-";
// The values of FO.
constexpr const char kFormatTable[] = "TABLE";
constexpr const char kFormatJson[] = "JSON";

}  // namespace switches
