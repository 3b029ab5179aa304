// Reading the configuration report that a /SVC run prints: its lines, its
// rows and columns, and the exact text expected around them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

std::vector<std::string> linesOf(const std::string& text);
// The first line of `text` that starts with `prefix`, or empty.
std::string lineStartingWith(const std::string& text, const std::string& prefix);
// The 19 service rows of the report in `text`, in order (fewer when cut).
std::vector<std::string> serviceRows(const std::string& text);
// The stack rows ("   IPv4 defs", "   IPv6 defs") that `text` shows.
std::vector<std::string> stackRows(const std::string& text);

// The whole report, from the legend to the empty line after the notes, with
// `configuration` after "Current Configuration: ".
std::string expectedReport(const std::string& configuration, const std::vector<std::string>& rows,
                           const std::vector<std::string>& stack);

// Where a row's O column and its change markers stand, as long as every
// value fits its field.
constexpr size_t kLevelColumn = 15;
constexpr size_t kNagleColumn = 16;
constexpr size_t kKeepaliveColumn = 17;
constexpr size_t kOnkMarker = 18;
constexpr size_t kSendCacheMarker = 20;
constexpr size_t kThresholdMarker = 29;
constexpr size_t kMaxSendMarker = 38;
constexpr size_t kSendBufferMarker = 47;
constexpr size_t kReceiveBufferMarker = 57;
constexpr size_t kSendTimeoutMarker = 67;
constexpr size_t kReceiveTimeoutMarker = 74;

// The eight marker places of `row` (ONK, SndCache, SndThold, SndMax, SndBuf,
// RcvBuf, SndTO, RcvTO), "?" for a place past its end.
std::string markersIn(const std::string& row);
// What `out` holds before the report's legend: the action's own messages.
std::string messagesOf(const std::string& out);

// `row` with `c` at each of `positions`.
std::string withAt(std::string row, const std::vector<size_t>& positions, char c);
// `row` with every change marker set, as RMV and SETTO show a selected row.
std::string withAllMarkers(const std::string& row);
