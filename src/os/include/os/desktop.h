// What the help action needs of the user's desktop: where the running
// program lives, the current directory, whether a file exists, and how to
// hand a document to the program the user reads it with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The platform's path separator ('\\' on Windows, '/' elsewhere).
char pathSeparator();

class Desktop {
  public:
    virtual ~Desktop() = default;
    // Full path of the module `moduleName` if one of that name is loaded,
    // else of the running executable, into `buffer` of `size` characters.
    // Returns false when no path fits; the buffer then holds an empty text.
    virtual bool getModulePath(const char* moduleName, char* buffer, uint32_t size) = 0;
    virtual bool getCurrentDirectory(char* buffer, uint32_t size) = 0;
    virtual bool fileExists(const char* path) = 0;
    // Starts the user's viewer on `path` and does not wait for it.
    virtual void openDocument(const char* path) = 0;
};

// The desktop of this machine. `browser` names the viewer where the platform
// lets the user choose one ($BROWSER on POSIX); empty: the platform's own.
std::unique_ptr<Desktop> platformDesktop(const std::string& browser);
