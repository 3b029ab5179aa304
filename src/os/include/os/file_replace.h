// A file written whole or not at all: the text goes into a temporary file
// beside it, which is synced and then renamed over it, so that a reader (or
// a run killed half-way) sees the old file or the new one, never a part.
#pragma once

#include <string>

// Replaces the file at `path` with `text`, mode 0644 on POSIX; false with
// `reason` in words when it could not, the file then being as it was.
bool replaceFile(const std::string& path, const std::string& text, std::string& reason);
