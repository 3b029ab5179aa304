// A desktop whose answers a test sets: the running program's path, the
// current directory, the files that exist, and a log of the documents
// handed to the viewer.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "os/desktop.h"

class FakeDesktop : public Desktop {
  public:
    std::string modulePath;        // empty: no path can be had
    std::string currentDirectory;  // empty: none can be had
    std::set<std::string> files;
    std::vector<std::string> opened;

    bool getModulePath(const char* moduleName, char* buffer, uint32_t size) override;
    bool getCurrentDirectory(char* buffer, uint32_t size) override;
    bool fileExists(const char* path) override;
    void openDocument(const char* path) override;
};
