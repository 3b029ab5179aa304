/*
 * Holds the id text and name that the report and the settings reads look up by number.
 */
#include "perf/service_catalog.h"

// The position is the id, so entry 9 must carry "9"; the two stack rows stay last, without an id.
const ServiceEntry ServiceCatalog[kCatalogSize] = {
    {"0", "reserved"}, {"1", "hubsrv"},    {"2", "docstore"}, {"3", "spooler"}, {"4", "sqlhost"},
    {"5", "dbbridge"}, {"6", "msgpipe"},   {"7", "jobexec"},  {"8", "authsrv"}, {"9", "recio"},
    {"10", "mailgw"},  {"11", "bulkxfer"}, {"12", "sitemgr"}, {"13", "vtterm"}, {"14", "opsmgr"},
    {"15", "statmon"}, {"16", "opspanel"}, {"17", "vpanel"},  {"18", "dynsql"}, {"", "IPv4 defs"},
    {"", "IPv6 defs"},
};
