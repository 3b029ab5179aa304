// A file written whole or not at all: the text goes into a temporary file
// beside it, of a name no other run uses and created exclusively, which is
// synced and then renamed over it, so that a reader (or a run killed
// half-way, or another run writing the same file) sees the old file or a
// new one, never a part.
#pragma once

#include <functional>
#include <ostream>
#include <string>

// Replaces the file at `path` with `text`, mode 0644 on POSIX; false with
// `reason` in words when it could not, the file then being as it was and no
// temporary file left. What exists at `path` and is not a regular file is
// never replaced: a character device (a console, the null device) is written
// through, failing as a write to it fails; anything else (a folder, a FIFO,
// a socket, a link to one) is refused. A link to a regular file is kept, and
// the file it names is replaced.
bool replaceFile(const std::string& path, const std::string& text, std::string& reason);

// What a file's text is made by, written into the stream it is handed.
using WriteText = std::function<void(std::ostream& out)>;

// The same, with the text written as `write` makes it, never held whole: a
// fleet's baseline is tens of megabytes. A write that fails fails the
// replacement as above.
bool replaceFile(const std::string& path, const WriteText& write, std::string& reason);
