// What the help action needs of the operating system: where the running
// program lives, the current directory, whether a file exists, and how to
// hand a document to the program the user reads it with.
#pragma once

#include <cstdint>

// The platform's path separator ('\\' on Windows, '/' elsewhere).
char pathSeparator();
// Full path of the module `moduleName` if one of that name is loaded, else of
// the running executable, into `buffer` of `size` characters. Returns false
// when no path fits; the buffer then holds an empty text.
bool getModulePath(const char* moduleName, char* buffer, uint32_t size);
bool getCurrentDirectory(char* buffer, uint32_t size);
bool fileExists(const char* path);
// Starts the user's viewer on `path` and does not wait for it.
void openDocument(const char* path);
