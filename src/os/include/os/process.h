// How the process meets a reader that goes away.
#pragma once

// A run whose standard output is closed under it (`dravolin ... | head`) goes
// on and completes its unit of work; writes to the closed output fail
// quietly. Without this a POSIX process would die at its next write, between
// two steps of whatever it was doing.
void keepRunningWhenOutputCloses();
