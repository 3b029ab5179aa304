#include "ostrel/diagnostics_scope.h"

#include "os/text_encoding.h"

DiagnosticsScope::DiagnosticsScope(const char* component)
    : component_(component ? component : "") {}

DiagnosticsScope::~DiagnosticsScope() = default;

void DiagnosticsScope::setDescription(const char* text) { description = widenFromAnsi(text); }

int DiagnosticsScope::start() { return 0; }
