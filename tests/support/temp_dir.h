#pragma once

#include <string>

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const;

  private:
    std::string path_;
};

// A name no other test run uses at the same time (for registry keys too).
std::string uniqueName(const std::string& prefix);

// The whole of the file at `path`, byte for byte; empty when it cannot be
// read.
std::string readFile(const std::string& path);
// Waits, for at most two minutes, until the file at `path` holds `text`, as
// a program that writes it while it runs gets there; false when it does not.
bool waitForFileText(const std::string& path, const std::string& text);
