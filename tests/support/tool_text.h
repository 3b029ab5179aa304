// Texts the tool prints, as tests at every level expect them byte for byte.
#pragma once

#include <cstdint>
#include <string>

// The start-up banner of every run.
extern const char kBanner[];
// What a run printed after its banner; a run without one shows as such.
std::string afterBanner(const std::string& out);
// The usage text of /HELP, and of a command line that cannot be read after
// its error line.
extern const char kUsageText[];
extern const char kInvalidSyntaxLine[];

// /CLR: the question with the line ends around it, then the listing's heading
// and last line.
extern const char kClearAllPrompt[];
extern const char kClearAllHeading[];
extern const char kGlobalOverridesLine[];
// The enumeration's error line for `result`, on standard error.
std::string clearAllErrorLine(const std::string& result);

// /HELPDETAILS: the question and its line end.
extern const char kHelpPrompt[];

// /MKA: the line before the values in force, the error line for values out
// of range, and the values in force in seconds.
extern const char kKeepaliveUpdated[];
extern const char kKeepaliveInvalid[];
std::string keepaliveShown(uint32_t frequency, uint32_t start);

// /SVC with /SYS naming no system of the active environment.
extern const char kNoSuchSystem[];
