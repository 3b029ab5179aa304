#pragma once

struct RunContext;

// The usage text: every switch, then the names of the configurable services.
void printUsage(RunContext& context);
// The syntax error line, an empty line, then the usage text.
void reportInvalidSyntax(RunContext& context);
