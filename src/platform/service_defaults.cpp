/*
 * Holds one row of defaults for each service and turns a row into the fifteen-word settings
 * record. The row index is the service id, so a lookup is a bounds check followed by a plain array
 * access. The two booleans of a row are packed into one flag word, while the reason text stays in
 * the table and never reaches the record.
 */
#include "platform/service_defaults.h"

#include <cstring>

namespace {

constexpr uint32_t kNoMax = 0x7FFFFFFFu;
constexpr uint32_t kStackDefaultBuffer = 0xFFFFFFFFu;
constexpr uint32_t kNaglingBit = 0x2;
constexpr uint32_t kKeepalivesBit = 0x4;

}  // namespace

// Rows must stay in id order without gaps, because the lookup never compares `serviceId`.
const ServiceDefaults kServiceDefaults[kDefaultsRowCount] = {
    {0, 8192, 1024, true, false, kNoMax, ""},
    {1, 8192, 1024, true, true, kNoMax,
     "keepalives: the sign-on connection stays open all day; a vanished host must be noticed"},
    {2, 32768, 8192, true, false, kNoMax, "larger cache: documents move in large blocks"},
    {3, 32768, 8192, true, false, kNoMax, "larger cache: spooled output moves in large blocks"},
    {4, 8192, 1024, false, true, kNoMax,
     "no nagling: request and reply round trips stall behind delayed acknowledgements; "
     "keepalives: pooled connections sit idle for hours"},
    {5, 8192, 1024, false, true, kNoMax, "as sqlhost, whose requests it carries"},
    {6, 8192, 1024, true, true, kNoMax, "keepalives: the message pipe is idle most of the time"},
    {7, 8192, 1024, true, false, kNoMax, ""},
    {8, 8192, 1024, true, false, kNoMax, ""},
    {9, 8192, 1024, false, false, kNoMax, "no nagling: one small request per record read"},
    {10, 8192, 1024, true, false, kNoMax, ""},
    {11, 32768, 8192, true, false, kNoMax, "larger cache: bulk transfers are throughput-bound"},
    {12, 8192, 1024, true, false, kNoMax, ""},
    {13, 0, 0, false, true, kNoMax,
     "no cache and no nagling: every keystroke goes out at once; keepalives: sessions idle"},
    {14, 8192, 1024, true, false, kNoMax, ""},
    {15, 8192, 1024, true, true, kNoMax, "keepalives: the monitor's connection is mostly idle"},
    {16, 8192, 1024, false, false, kNoMax, "no nagling: interactive panel"},
    {17, 8192, 1024, false, false, kNoMax, "no nagling: interactive panel"},
    {18, 8192, 1024, false, true, kNoMax, "as sqlhost"},
};

// `words` must have room for fifteen entries. An unknown id returns before anything is written.
bool fillServiceDefaults(uint32_t serviceId, uint32_t words[15]) {
    if (serviceId >= kDefaultsRowCount) return false;
    const ServiceDefaults& row = kServiceDefaults[serviceId];
    // Clears the words not assigned below, 3 and 10 to 14, so no stale caller data stays in the
    // record.
    std::memset(words, 0, 15 * sizeof(uint32_t));
    words[0] = kRecordFormatMarker;
    words[1] = row.sendCacheSize;
    words[2] = row.sendThreshold;
    words[4] = kStackDefaultBuffer;
    words[5] = kStackDefaultBuffer;
    // Row 1 has both settings on and gives 0x2 | 0x4 = 6; row 13 gives 4 and row 9 gives 0.
    words[6] = (row.nagling ? kNaglingBit : 0) | (row.keepalives ? kKeepalivesBit : 0);
    words[7] = 0;
    words[8] = 0;
    words[9] = row.maxSendSize;
    return true;
}
