#include <csignal>

#include "os/process.h"

void keepRunningWhenOutputCloses() { std::signal(SIGPIPE, SIG_IGN); }
