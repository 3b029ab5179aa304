#include "os/process.h"

// Windows has no signal for it: a write to a closed pipe just fails.
void keepRunningWhenOutputCloses() {}
