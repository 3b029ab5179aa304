// The client library's diagnostics scope. It records nothing: the tool
// only opens it around the start-up banner and relies on no effect of it.
#pragma once

#include <string>

class DiagnosticsScope {
  public:
    explicit DiagnosticsScope(const char* component);
    ~DiagnosticsScope();

    DiagnosticsScope(const DiagnosticsScope&) = delete;
    DiagnosticsScope& operator=(const DiagnosticsScope&) = delete;

    // Stores `text`, converted from the ANSI code page, as the description.
    void setDescription(const char* text);
    int start();

    std::u16string description;

  private:
    std::string component_;
};
