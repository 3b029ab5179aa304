/*
 * Supplies the starting connection settings of each configurable service and turns them into a
 * settings record. The constant table holds what differs between services, with the reason for a
 * choice beside it. The fill function looks a row up by service id, copies its sizes, packs its
 * two switches into flag bits and adds the values that are the same for every service.
 */
#include "ostrel/service_defaults.h"

// The row's position is what counts, since lookup indexes the table by service id; keep the rows
// in id order without gaps, with the first column equal to the index.
const ServiceDefaults kServiceDefaults[kConfigurableServiceCount] = {
    {0, 8192, 1024, true, false, kNoMaxSendSize, ""},
    {1, 8192, 1024, true, true, kNoMaxSendSize,
     "keepalives: the sign-on connection stays open all day; a vanished host must be noticed"},
    {2, 32768, 8192, true, false, kNoMaxSendSize, "larger cache: documents move in large blocks"},
    {3, 32768, 8192, true, false, kNoMaxSendSize,
     "larger cache: spooled output moves in large blocks"},
    {4, 8192, 1024, false, true, kNoMaxSendSize,
     "no nagling: request and reply round trips stall behind delayed acknowledgements; "
     "keepalives: pooled connections sit idle for hours"},
    {5, 8192, 1024, false, true, kNoMaxSendSize, "as sqlhost, whose requests it carries"},
    {6, 8192, 1024, true, true, kNoMaxSendSize,
     "keepalives: the message pipe is idle most of the time"},
    {7, 8192, 1024, true, false, kNoMaxSendSize, ""},
    {8, 8192, 1024, true, false, kNoMaxSendSize, ""},
    {9, 8192, 1024, false, false, kNoMaxSendSize, "no nagling: one small request per record read"},
    {10, 8192, 1024, true, false, kNoMaxSendSize, ""},
    {11, 32768, 8192, true, false, kNoMaxSendSize,
     "larger cache: bulk transfers are throughput-bound"},
    {12, 8192, 1024, true, false, kNoMaxSendSize, ""},
    {13, 0, 0, false, true, kNoMaxSendSize,
     "no cache and no nagling: every keystroke goes out at once; keepalives: sessions idle"},
    {14, 8192, 1024, true, false, kNoMaxSendSize, ""},
    {15, 8192, 1024, true, true, kNoMaxSendSize,
     "keepalives: the monitor's connection is mostly idle"},
    {16, 8192, 1024, false, false, kNoMaxSendSize, "no nagling: interactive panel"},
    {17, 8192, 1024, false, false, kNoMaxSendSize, "no nagling: interactive panel"},
    {18, 8192, 1024, false, true, kNoMaxSendSize, "as sqlhost"},
};

bool fillServiceDefaults(uint32_t serviceId, PerfSettingsRecord& record) {
    if (serviceId >= kConfigurableServiceCount) return false;
    const ServiceDefaults& row = kServiceDefaults[serviceId];
    // Clears whatever the caller's record held, so fields not set below do not keep old values. An
    // id out of range has already returned false with the record untouched.
    record = PerfSettingsRecord{};
    record.storeWord0 = kRecordFormatMarker;
    record.sendCacheSize = row.sendCacheSize;
    record.sendThreshold = row.sendThreshold;
    record.sendBufferSize = kUseStackBuffer;
    record.receiveBufferSize = kUseStackBuffer;
    // Row 4 has nagling false and keepalives true, which gives kKeepaliveFlag alone; row 0 gives
    // kNagleFlag alone.
    record.optionFlags = (row.nagling ? kNagleFlag : 0) | (row.keepalives ? kKeepaliveFlag : 0);
    record.maxSendSize = row.maxSendSize;
    return true;
}
