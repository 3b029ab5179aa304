/*
 * Ignores SIGPIPE, so writing to a closed pipe returns EPIPE.
 */
#include <csignal>

#include "process.h"

void keepRunningWhenOutputCloses() { std::signal(SIGPIPE, SIG_IGN); }
