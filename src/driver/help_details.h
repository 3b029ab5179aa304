#pragma once

struct RunContext;

// Asks for confirmation, then opens the HTML help file beside the executable.
void openHelpDetails(RunContext& context);
