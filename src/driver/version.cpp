/*
 * Gives the version text the build compiles in as DRAVOLIN_VERSION.
 */
#include "driver/version.h"

const char* toolVersion() { return DRAVOLIN_VERSION; }
