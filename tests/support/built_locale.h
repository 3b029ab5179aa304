// Locales built for the tests with localedef into a temporary folder, which
// needs no root, and selected for a run with LOCPATH (POSIX only).
#pragma once

#include <string>

// Builds the locale `name` from localedef's source `source` and character
// map `charmap` into `folder`; false when localedef could not make it.
bool buildLocale(const std::string& folder, const char* source, const char* charmap,
                 const char* name);
