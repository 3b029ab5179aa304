// src/driver: the program's start (main.cpp), the one action of a run, the
// usage text, the help page and the version. Tool logic, like cmdline/,
// perf/, keepalive/ and script/, which it may use: no OS header and no #if
// for the platform; below it, services/ (main alone builds the machine's),
// ostrel/ and os/.
//
// The one action of a run, in the table format or for a script.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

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
// and returns the exit code for scripts. The moment it starts is the run's
// time, which an apply's document gives.
int32_t runForScript(RODARCommandLine& commandLine, RunContext& context);

// The line that ends every dry run of the table format, on standard error,
// so that a person reading the table knows that nothing was written.
extern const char kDryRunNotice[];

// The table format's run: the action, then, for a dry run, its notice.
int32_t runForPerson(RODARCommandLine& commandLine, RunContext& context);

// The exit code of a run whose standard output failed with `failure` (empty:
// it did not): the failure is said on `err`; a script's run, whose document
// is lost, then exits 1, while the table format keeps its exit code.
int32_t withOutputChecked(int32_t exitCode, bool forScript, const std::string& failure,
                          std::ostream& err);
