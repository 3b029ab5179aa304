// src/script: the record of a run's outcome and its JSON document, for
// scripts. Tool logic: no OS header, no #if for the platform; it may use
// ostrel/ and os/.
//
// The JSON document of a run, for a script.
#pragma once

#include <ostream>
#include <string>

#include "script/run_document.h"

// The whole document on one line, without its line end.
std::string jsonDocumentText(const RunDocument& document, const char* version);

// Writes the document and its line end.
void writeJsonDocument(std::ostream& out, const RunDocument& document, const char* version);

// A baseline as /EXPORT writes it: two-space indentation, keys in the
// documents' order, without its line end.
std::string baselineText(const BaselineDocument& baseline);
