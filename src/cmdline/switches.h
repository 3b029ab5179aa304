// The tool's switch keywords. The parser, the bad-switch check and the usage
// text all use these constants, so a keyword is spelt in one place only.
#pragma once

namespace switches {

constexpr const char kHelp[] = "HELP";
constexpr const char kQuestion[] = "?";
constexpr const char kHelpDetails[] = "HELPDETAILS";
constexpr const char kMachineKeepalive[] = "MKA";
constexpr const char kDefaults[] = "DFLT";
constexpr const char kService[] = "SVC";
constexpr const char kSystem[] = "SYS";
constexpr const char kRemove[] = "RMV";
constexpr const char kSetTo[] = "SETTO";
constexpr const char kSendCache[] = "SC";
constexpr const char kMaxSend[] = "SMX";
constexpr const char kKeepalive[] = "KA";
constexpr const char kNagle[] = "NGL";
constexpr const char kSendBuffer[] = "WSS";
constexpr const char kReceiveBuffer[] = "WSR";
constexpr const char kReceiveTimeout[] = "RT";
constexpr const char kSendTimeout[] = "ST";
constexpr const char kClearAll[] = "CLR";
// For scripts: the output format, the dry run and the version.
constexpr const char kFormat[] = "FO";
constexpr const char kWhatIf[] = "WHATIF";
constexpr const char kVersion[] = "VERSION";
// Baselines: a document brought to the store, and the store written as one.
constexpr const char kApply[] = "APPLY";
constexpr const char kExport[] = "EXPORT";
// APPLY's value that names standard input instead of a file.
constexpr const char kStandardInputPath[] = "-";
// The values of FO.
constexpr const char kFormatTable[] = "TABLE";
constexpr const char kFormatJson[] = "JSON";

// Every name that may appear as a switch, HELP excepted: a help request has
// already decided the mode before this list is consulted.
constexpr const char* const kKnownSwitches[] = {
    kQuestion,   kHelpDetails,   kDefaults,       kMachineKeepalive, kSetTo,
    kKeepalive,  kService,       kSendCache,      kMaxSend,          kNagle,
    kSendBuffer, kReceiveBuffer, kReceiveTimeout, kSendTimeout,      kSystem,
    kRemove,     kClearAll,      kFormat,         kWhatIf,           kVersion,
    kApply,      kExport,
};

// The only switches a baseline action keeps company with: beside any other
// action or value it would be silently skipped or narrowed.
constexpr const char* const kBaselineCompanions[] = {kFormat, kWhatIf};

}  // namespace switches
