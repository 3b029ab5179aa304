// src/driver: the program's start (main.cpp), the one action of a run, the
// usage text, the help page and the version. Tool logic, like cmdline/,
// perf/, keepalive/ and script/, which it may use: no OS header and no #if
// for the platform; below it, services/ (main alone builds the machine's),
// ostrel/ and os/.
//
// The one action of a run, in the table format or for a script.
#pragma once

#include <cstdint>

class RODARCommandLine;
struct RunContext;
struct RunOutput;

// Whether the run answers with a JSON document: /FO:JSON, for any mode but
// the usage text and the help page.
bool isForScript(const RODARCommandLine& commandLine);

// Runs the action of the mode, shown as `output` asks; returns the exit code
// of the table format.
int32_t runAction(RODARCommandLine& commandLine, RunContext& context, RunOutput& output);

// Runs the action into its document, writes the document on standard output
// and returns the exit code for scripts.
int32_t runForScript(RODARCommandLine& commandLine, RunContext& context);
