// Formats report rows from arbitrary records, levels, markers and catalog
// rows, and checks each row against the layout rules and against a second
// rendering made with printf-style formatting.
//
// Input: 60 bytes of record, 4 bytes of level (little-endian), one byte of
// marker bits, one byte choosing the catalog row; missing bytes read as 0.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "ostrel/perf_record.h"
#include "perf/report_row.h"
#include "perf/service_catalog.h"

namespace {

// One decoded case, shared by the printer under test and by the second rendering, so both work
// from the same values. The level is kept as a full 32-bit number because values above 2 are cases
// to test too.
struct RowInput {
    PerfSettingsRecord record{};
    uint32_t level = 0;
    ChangeMarkers markers;
    uint32_t catalogRow = 0;
};

// Aborting makes libFuzzer report the input as a crash, and it also lets later checks rely on
// earlier ones. The brackets in the message make leading and trailing blanks of the row visible.
void check(bool condition, const char* what, const std::string& row) {
    if (condition) return;
    std::cerr << "invariant broken: " << what << "\n[" << row << "]" << std::endl;
    std::abort();
}

// Copying into a zeroed buffer of 60 + 4 + 1 + 1 bytes gives each input length a defined result:
// short input is padded with zeros, and bytes past the 66th are ignored.
RowInput decode(const uint8_t* data, size_t size) {
    uint8_t bytes[66] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    RowInput input;
    std::memcpy(&input.record, bytes, kPerfRecordLength);
    // Each byte is widened before its shift, since a byte of 0x80 or more moved up by 24 would not
    // fit a signed int. Bytes 00 01 00 00 give level 256.
    input.level = static_cast<uint32_t>(bytes[60]) | static_cast<uint32_t>(bytes[61]) << 8 |
                  static_cast<uint32_t>(bytes[62]) << 16 | static_cast<uint32_t>(bytes[63]) << 24;
    const uint8_t bits = bytes[64];
    ChangeMarkers& m = input.markers;
    m.optionGroup = bits & 0x01;
    m.sendCache = bits & 0x02;
    m.maxSend = bits & 0x04;
    m.sendBuffer = bits & 0x08;
    m.receiveBuffer = bits & 0x10;
    m.sendTimeout = bits & 0x20;
    m.receiveTimeout = bits & 0x40;
    // The remainder keeps the index inside the catalog for all byte values.
    input.catalogRow = bytes[65] % kCatalogSize;
    return input;
}

// The attribute has the compiler check the arguments against the format. Output is cut at 63
// characters, so this is for single fields and the row's short head, not for a whole row.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    char buffer[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// A level above 2 gives no character at all, not a blank, which makes the row one character
// shorter.
const char* levelLetter(uint32_t level) {
    return level == 0 ? " " : level == 1 ? "G" : level == 2 ? "S" : "";
}

const char* star(bool marked) { return marked ? "*" : " "; }

std::string bufferField(uint32_t size) {
    return size == 0xFFFFFFFFu ? formatted("%7s", "-") : formatted("%7u", size);
}

// Whole seconds, rounded down: 1500 ms shows as 1 and 999 ms as 0, while the dash is kept for
// exactly 0 ms.
std::string timeoutField(uint32_t ms) {
    return ms == 0 ? formatted("%4s", "-") : formatted("%4u", ms / 1000);
}

// The limit is 0x7FFFFFFF: 2147483646 is still written as digits, four more than the column holds,
// and anything from 2147483647 up becomes NoMax.
std::string maxSendField(uint32_t size) {
    return size < 0x7FFFFFFFu ? formatted("%6u", size) : formatted("%6s", "NoMax");
}

// The same row, built a second way.
std::string expectedRow(const RowInput& in) {
    const ServiceEntry& e = ServiceCatalog[in.catalogRow];
    const PerfSettingsRecord& r = in.record;
    const ChangeMarkers& m = in.markers;
    return formatted("%2s %-9s | ", e.idText, e.name) + levelLetter(in.level) +
           ((r.optionFlags & 0x2) ? "1" : "0") + ((r.optionFlags & 0x4) ? "1" : "0") +
           (m.optionGroup ? "*|" : " |") + star(m.sendCache) + formatted("%6u", r.sendCacheSize) +
           " |" + star(m.sendCache) + formatted("%6u", r.sendThreshold) + " |" + star(m.maxSend) +
           maxSendField(r.maxSendSize) + " |" + star(m.sendBuffer) + bufferField(r.sendBufferSize) +
           " |" + star(m.receiveBuffer) + bufferField(r.receiveBufferSize) + " |" +
           star(m.sendTimeout) + timeoutField(r.sendTimeout) + " |" + star(m.receiveTimeout) +
           timeoutField(r.receiveTimeout) + " |";
}

// A printf width is a minimum, so a longer number pushes the rest of the row right: 4294967295 in
// a column of 6 gives 4. The comparison comes first because the unsigned subtraction would wrap
// for a shorter field.
size_t overflowOf(const std::string& field, size_t width) {
    return field.size() > width ? field.size() - width : 0;
}

// How far wide numbers push the row past its 81 characters.
size_t widening(const PerfSettingsRecord& r) {
    return overflowOf(formatted("%u", r.sendCacheSize), 6) +
           overflowOf(formatted("%u", r.sendThreshold), 6) +
           overflowOf(maxSendField(r.maxSendSize), 6) +
           overflowOf(bufferField(r.sendBufferSize), 7) +
           overflowOf(bufferField(r.receiveBufferSize), 7) +
           overflowOf(timeoutField(r.sendTimeout), 4) +
           overflowOf(timeoutField(r.receiveTimeout), 4);
}

// The length is checked first, so the later reads at fixed offsets stay inside the row.
void checkLayout(const RowInput& in, const std::string& row) {
    const bool knownLevel = in.level <= 2;
    const size_t expectedLength = (knownLevel ? 81 : 80) + widening(in.record);
    check(row.size() == expectedLength, "row length from its fields", row);
    if (knownLevel) check(row.size() >= 81, "a row is at least 81 characters", row);
    check(row.compare(row.size() - 2, 2, " |") == 0, "a row ends in \" |\"", row);
    // A missing level letter or a wide number shifts what follows it, so the offsets below hold
    // only for a known level with no widening.
    if (!knownLevel || widening(in.record) != 0) return;
    // Every value fits: each separator stands at its fixed place.
    static const struct {
        size_t at;
        const char* text;
    } separators[] = {{2, " "},   {12, " | "}, {19, "|"},  {27, " |"}, {36, " |"},
                      {45, " |"}, {55, " |"},  {65, " |"}, {72, " |"}, {79, " |"}};
    for (const auto& s : separators)
        check(row.compare(s.at, std::strlen(s.text), s.text) == 0, "fixed separator", row);
    // Each value starts one place after its marker: the marker is at 38, the six characters at 39
    // to 44, and the separator at 45.
    const std::string maxSend = row.substr(39, 6);
    check((maxSend == " NoMax") == (in.record.maxSendSize >= 0x7FFFFFFFu), "NoMax rule", row);
    check((row.substr(48, 7) == "      -") == (in.record.sendBufferSize == 0xFFFFFFFFu),
          "send buffer dash rule", row);
    check((row.substr(58, 7) == "      -") == (in.record.receiveBufferSize == 0xFFFFFFFFu),
          "receive buffer dash rule", row);
    check((row.substr(68, 4) == "   -") == (in.record.sendTimeout == 0), "send timeout dash", row);
    check((row.substr(75, 4) == "   -") == (in.record.receiveTimeout == 0), "receive dash", row);
    const ChangeMarkers& m = in.markers;
    check((row[18] == '*') == m.optionGroup, "ONK marker", row);
    // One marker covers both the send cache and the send threshold, so the two columns must show
    // the same star.
    check((row[20] == '*') == m.sendCache && (row[29] == '*') == m.sendCache, "SC markers", row);
    check((row[38] == '*') == m.maxSend, "SndMax marker", row);
    check((row[47] == '*') == m.sendBuffer, "SndBuf marker", row);
    check((row[57] == '*') == m.receiveBuffer, "RcvBuf marker", row);
    check((row[67] == '*') == m.sendTimeout, "SndTO marker", row);
    check((row[74] == '*') == m.receiveTimeout, "RcvTO marker", row);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const RowInput input = decode(data, size);
    std::ostringstream out;
    printReportRow(out, ServiceCatalog[input.catalogRow], input.record, input.level, input.markers);
    const std::string text = out.str();
    // This must pass before the last character is cut off below, as the length of an empty text
    // minus 1 would wrap.
    check(!text.empty() && text.back() == '\n', "a row ends its line", text);
    const std::string row = text.substr(0, text.size() - 1);
    check(row.find('\n') == std::string::npos, "a row is one line", row);
    // The layout rules run before the full comparison, so a broken row is reported by the
    // particular rule it breaks where one applies.
    checkLayout(input, row);
    check(row == expectedRow(input), "row matches the printf rendering", row);
    return 0;
}
