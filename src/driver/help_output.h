#pragma once

// The usage text: every switch, then the names of the configurable services.
void printUsage();
// The syntax error line, an empty line, then the usage text.
void reportInvalidSyntax();
// Asks for confirmation, then opens the HTML help file beside the executable.
void openHelpDetails();
