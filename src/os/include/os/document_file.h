// A document the tool is handed whole (a baseline): a file by its path, or
// standard input, read as bytes, with no translation of line ends.
#pragma once

#include <cstddef>
#include <string>

// Reads the file at `path` (Windows: the path in the ANSI code page, so
// "C:\..." and "\\server\share\..." work) into `bytes`, stopping after
// `most` bytes; false, with the system's reason, when it cannot be read.
bool readDocumentFile(const std::string& path, size_t most, std::string& bytes,
                      std::string& reason);
// The same for the process's standard input, read to its end.
bool readDocumentStandardInput(size_t most, std::string& bytes, std::string& reason);
